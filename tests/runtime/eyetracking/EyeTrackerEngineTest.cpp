// The eyetracker element's bookkeeping of gaze records (last values, pupil statistics, repeats) and
// its areas of interest, fed records directly as the input hook would.
#include "runtime/eyetracking/EyeTrackerEngine.h"

#include "platform/system/Clock.h"
#include "runtime/model/AttributeSetting.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/stimuli/Text.h"

#include "../data/DataTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using vortelan::EYETRACKERMSG;
using vortelan::EyeTrackerEngine;

// A gaze sample of both eyes at (x, y) with the given pupil sizes, valid.
EYETRACKERMSG gazeSample(std::int64_t timestamp, double x, double y, float leftPupil, float rightPupil)
{
    EYETRACKERMSG r;
    r.flags = 1;
    r.timestamp = timestamp;
    r.leftX = r.rightX = r.gazeX = x;
    r.leftY = r.rightY = r.gazeY = y;
    r.leftPupilWidth = r.leftPupilHeight = leftPupil;
    r.rightPupilWidth = r.rightPupilHeight = rightPupil;
    r.leftValidity = r.rightValidity = 0;
    r.valid = true;
    return r;
}

// A fixation sample at (x, y) that began ageMs before its time stamp.
EYETRACKERMSG fixationSample(std::int64_t timestampMs, double x, double y, std::int64_t ageMs = 0)
{
    EYETRACKERMSG r;
    r.flags = 2;
    r.timestamp = timestampMs * 1000;
    r.fixationX = r.leftFixationX = r.rightFixationX = x;
    r.fixationY = r.leftFixationY = r.rightFixationY = y;
    r.fixationStart = r.timestamp - ageMs * 1000;
    r.hasFixation = r.leftHasFixation = r.rightHasFixation = true;
    r.valid = true;
    return r;
}

class EyeTrackerEngineTest : public ::testing::Test
{
protected:
    EyeTrackerEngineTest() : engine(new EyeTrackerEngine)
    {
        // Statistics only: no gaze file.
        engine->recordData = false;
    }

    double real(const char* name)
    {
        vortelan::Property* property = engine->findOwnProperty(QLatin1String(name));
        EXPECT_NE(property, nullptr) << name;
        return property ? property->getValue().resolved().toDouble() : -1.0;
    }

    void parse(int attributeId, const QString& value)
    {
        vortelan::AttributeSetting setting;
        setting.id = attributeId;
        setting.name = QLatin1String(vortelan::attributeNames[attributeId]);
        setting.value = value;
        engine->parseAttribute(setting);
    }

    // A text stimulus standing at the rectangle, as areas of interest see it.
    vortelan::VisualStimulus* area(int left, int top, int width, int height)
    {
        auto* text = new vortelan::Text(QStringLiteral("a%1").arg(areas.size()), QString());
        text->left = left;
        text->top = top;
        text->width = width;
        text->height = height;
        areas.emplace_back(text);
        return text;
    }

    DataScript scene;
    std::unique_ptr<EyeTrackerEngine> engine;
    std::vector<std::unique_ptr<vortelan::Text>> areas;
};

TEST_F(EyeTrackerEngineTest, ARecordDifferingOnlyInItsPupilsIsARepeat)
{
    engine->processEyeTrackerMessage(gazeSample(1000, 512, 300, 3.0f, 3.0f));
    engine->processEyeTrackerMessage(gazeSample(1000, 512, 300, 9.0f, 9.0f));
    EXPECT_DOUBLE_EQ(real("maxleftpupilwidth"), 3.0);
    EXPECT_DOUBLE_EQ(real("meanleftpupilwidth"), 3.0);
    EXPECT_DOUBLE_EQ(real("lastleftpupilwidth"), 3.0);
}

TEST_F(EyeTrackerEngineTest, EachKindOfRecordChangesOnlyItsOwnValues)
{
    engine->processEyeTrackerMessage(gazeSample(1000, 100, 200, 3.0f, 3.0f));

    // Fixation data only: the gaze stays, the fixation is taken.
    engine->processEyeTrackerMessage(fixationSample(2, 50, 60));
    EXPECT_DOUBLE_EQ(real("lastx"), 100.0);
    EXPECT_DOUBLE_EQ(real("lastleftpupilwidth"), 3.0);
    EXPECT_DOUBLE_EQ(real("lastfixationx"), 50.0);
    EXPECT_DOUBLE_EQ(real("lasthasfixation"), 1.0);

    // A sample the tracker could not use keeps the gaze and pupils, but tells its own time and
    // validities.
    EYETRACKERMSG invalid = gazeSample(3000, 999, 999, 8.0f, 8.0f);
    invalid.valid = false;
    invalid.leftValidity = invalid.rightValidity = 4;
    engine->processEyeTrackerMessage(invalid);
    EXPECT_DOUBLE_EQ(real("lastx"), 100.0);
    EXPECT_DOUBLE_EQ(real("lastleftpupilwidth"), 3.0);
    EXPECT_DOUBLE_EQ(real("lasttimestamp"), 3000.0);
    EXPECT_DOUBLE_EQ(real("lastrightvalidity"), 4.0);

    // An eye of validity 2 gives its last values but no statistics.
    EYETRACKERMSG unsure = gazeSample(4000, 110, 210, 7.0f, 3.0f);
    unsure.leftValidity = 2;
    engine->processEyeTrackerMessage(unsure);
    EXPECT_DOUBLE_EQ(real("lastleftpupilwidth"), 7.0);
    EXPECT_DOUBLE_EQ(real("lastleftvalidity"), 2.0);
    EXPECT_DOUBLE_EQ(real("maxleftpupilwidth"), 3.0);
    EXPECT_DOUBLE_EQ(real("meanrightpupilwidth"), 3.0);
}

TEST_F(EyeTrackerEngineTest, PupilStatisticsCombineTheEyesThatWereSeen)
{
    // The right eye is never found: its statistics stay 0.
    EYETRACKERMSG left = gazeSample(1000, 1, 1, 3.1f, 0.0f);
    left.rightValidity = 4;
    engine->processEyeTrackerMessage(left);
    EYETRACKERMSG bigger = gazeSample(2000, 2, 2, 5.1f, 0.0f);
    bigger.rightValidity = 4;
    engine->processEyeTrackerMessage(bigger);
    EXPECT_FLOAT_EQ(float(real("minpupilwidth")), 3.1f);
    EXPECT_FLOAT_EQ(float(real("maxpupilwidth")), 5.1f);
    EXPECT_DOUBLE_EQ(real("meanpupilheight"), real("meanleftpupilheight"));
    EXPECT_FLOAT_EQ(float(real("meanpupilheight")), 4.1f);
    EXPECT_DOUBLE_EQ(real("minrightpupilwidth"), 0.0);

    // Activation starts every statistic anew, the last validities too.
    engine->activateTracker();
    for (const char* name : {"meanpupilheight", "maxleftpupilwidth", "minpupilwidth", "lastx", "lastleftvalidity",
                             "lasttimestamp", "lastfixationx"})
        EXPECT_DOUBLE_EQ(real(name), 0.0) << name;
}

TEST_F(EyeTrackerEngineTest, WithoutAPluginTheFrameRateIsTheScriptsOwn)
{
    parse(vortelan::AttributeId::framerate, QStringLiteral(" 250"));
    EXPECT_DOUBLE_EQ(real("framerate"), 250.0);
    vortelan::Property* rates = engine->findOwnProperty(QStringLiteral("framerates"));
    ASSERT_NE(rates, nullptr);
    EXPECT_EQ(rates->getValue().resolved().kind(), vortelan::ExpressionValue::KindInteger);
    EXPECT_EQ(rates->getValue().resolved().toInt64(), 0);
    EXPECT_FALSE(engine->initializeTracker());
}

TEST_F(EyeTrackerEngineTest, AHitCountThresholdOfZeroIsReportedAndStillCounts)
{
    testsupport::MessageRecorder recorder;
    parse(vortelan::AttributeId::aoihitcountthreshold, QStringLiteral("0"));
    bool reported = false;
    for (const vortelan::DiagnosticMessage& message : recorder.messages())
        reported = reported || message.text() == QStringLiteral("0 is invalid. Value must greater than 1.");
    EXPECT_TRUE(reported);
    EXPECT_DOUBLE_EQ(real("aoihitcountthreshold"), 0.0);
    // Thresholds are set: a fixation without fixation data in its flags is no hit.
    EYETRACKERMSG r = fixationSample(1, 10, 10);
    r.flags = 1;
    EXPECT_FALSE(engine->isGazeInAreas({area(0, 0, 100, 100)}, r));
}

TEST_F(EyeTrackerEngineTest, AreasOfInterest)
{
    platform::TestClockScope clock;
    engine->activateTracker();
    vortelan::VisualStimulus* box = area(100, 100, 50, 50);

    // Without thresholds: all four edges are inside, and no fixation is never inside.
    EXPECT_TRUE(engine->isGazeInAreas({box}, fixationSample(1, 150, 150)));
    EXPECT_TRUE(engine->isGazeInAreas({box}, fixationSample(1, 100.9, 100)));
    EXPECT_FALSE(engine->isGazeInAreas({box}, fixationSample(1, 151, 120)));
    EYETRACKERMSG noFixation = fixationSample(1, 120, 120);
    noFixation.hasFixation = false;
    EXPECT_FALSE(engine->isGazeInAreas({box}, noFixation));

    // The third inside sample in a row hits; one outside sample starts the count again. A trial asks
    // about each sample once for its valid, once for its correct responses and once more for their
    // fallback: a sample counts once, and each question gets the same answer.
    parse(vortelan::AttributeId::aoihitcountthreshold, QStringLiteral("3"));
    engine->activateTracker();
    const bool expected[] = {false, false, false, false, false, true};
    const double xs[] = {120, 120, 10, 120, 120, 120};
    for (int i = 0; i < 6; ++i) {
        for (int question = 0; question < 3; ++question)
            EXPECT_EQ(engine->isGazeInAreas({box}, fixationSample(i + 1, xs[i], 120)), expected[i]) << i << " " << question;
    }
}

TEST_F(EyeTrackerEngineTest, ADwellCountsFromTheStartOfTheFixation)
{
    const struct
    {
        const char* threshold;
        // When the first sample is tested (ms after the activation), and the fixation's age then.
        std::int64_t firstAtMs;
        std::int64_t ageMs;
        // The second sample, this much later, ends the dwell.
        std::int64_t laterMs;
    } rows[] = {
        // The fixation began 400 ms before the first sample tested.
        {"500", 0, 400, 100},
        // It began at the activation: its first hit is back-dated to 0 ms and counts as one.
        {"100", 50, 50, 50},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.threshold);
        platform::TestClockScope clock;
        parse(vortelan::AttributeId::aoidurationthreshold, QString::fromLatin1(row.threshold));
        engine->activateTracker();
        vortelan::VisualStimulus* box = area(0, 0, 200, 200);
        platform::advanceTestClock(platform::clockFrequency() * row.firstAtMs / 1000);
        EXPECT_FALSE(engine->isGazeInAreas({box}, fixationSample(1000, 50, 50, row.ageMs)));
        platform::advanceTestClock(platform::clockFrequency() * row.laterMs / 1000);
        EXPECT_TRUE(engine->isGazeInAreas({box}, fixationSample(1000 + row.laterMs, 50, 50, row.ageMs + row.laterMs)));
    }
}

TEST_F(EyeTrackerEngineTest, OverlappingAreasCountApart)
{
    platform::TestClockScope clock;
    parse(vortelan::AttributeId::aoihitcountthreshold, QStringLiteral("2"));
    engine->activateTracker();
    vortelan::VisualStimulus* a = area(0, 0, 100, 100);
    vortelan::VisualStimulus* b = area(50, 0, 100, 100);
    EXPECT_FALSE(engine->isGazeInAreas({a, b}, fixationSample(1, 75, 50)));  // both 1
    EXPECT_TRUE(engine->isGazeInAreas({a, b}, fixationSample(2, 25, 50)));   // a 2, b reset
    EXPECT_FALSE(engine->isGazeInAreas({a, b}, fixationSample(3, 125, 50))); // a reset, b 1
    EXPECT_TRUE(engine->isGazeInAreas({a, b}, fixationSample(4, 75, 50)));   // a 1, b 2
}

TEST_F(EyeTrackerEngineTest, TheGazeFileNamesItsSubjectWithoutAFolder)
{
    scene.script->subjectId = QStringLiteral("../x");
    EXPECT_EQ(engine->defaultFileName(), QStringLiteral("s_gaze_.._x_") + DataScript::timeStamp());
}

} // namespace

namespace {

TEST(EyeTrackerGazeFileTest, EachRowIsInTheFileAsSoonAsItsRecordIsTaken)
{
    DataScript scene;
    EyeTrackerEngine engine;
    engine.parse();
    ASSERT_NE(engine.dataFile, nullptr);
    const QString path = scene.path(QStringLiteral("s_gaze_7_") + DataScript::timeStamp() + QStringLiteral(".vtdat"));
    for (int i = 1; i <= 3; ++i) {
        engine.processEyeTrackerMessage(gazeSample(1000 * i, 100 + i, 200, 3.0f, 3.0f));
        // Flushed at once, though synced only when the window ends: the header and i rows.
        EXPECT_EQ(testsupport::readFile(path).count("\r\n"), i + 1) << i;
    }
    EXPECT_TRUE(engine.saveFiles());
}

} // namespace
