// The feedback response modes on the test clock and the virtual 60 Hz vertical blank: the response
// window's stages, hits and misses and what the screen shows for them; the correct mode's error and
// response messages until the right answer.
#include "TrialTestSupport.h"

#include "platform/system/Clock.h"
#include "runtime/base/Timing.h"
#include "runtime/display/Direct2DGraphics.h"
#include "runtime/input/Input.h"
#include "runtime/input/Response.h"
#include "runtime/stimuli/Stimulus.h"

#include <QImage>

using vortelan::Script;
using vortelan::Stimulus;

namespace modestest {

// Whole ticks in a ms. The counter's step is a tenth of this, again in whole numbers, so a value
// under 10 would make the step 0 and the test clock would stand still.
constexpr std::int64_t ticksPerMs = platform::kClockFrequency / 1000;

// What the clock does while a response phase runs: every reading moves it on by a tenth of a ms, and
// keys go down at set times after input was armed. Only waits that read the clock move it, so the
// waits here have a time limit.
struct Schedule
{
    // Kept in ascending time, as only the entry at pressed is looked at: an earlier time placed
    // later in the list would wait for the ones before it.
    QList<QPair<std::int64_t, int>> keys; // (ms after arming, scan code)
    int pressed = 0;
    // Below 0 while the input is not armed; the first armed reading sets the zero point for the ms
    // of keys, stages and during.
    std::int64_t armedAt = -1;
    int stage = 0;
    QList<QPair<int, std::int64_t>> stages; // (stage, ms when first seen)
    // Size of the input's feedback list just before the last key goes down; stays -1 if that key's
    // time never comes.
    int feedbackBeforeLastKey = -1;
    // Called with the ms since arming at each reading taken while the input is armed, after the
    // stage and key steps; may be empty.
    std::function<void(std::int64_t)> during;
    // Off: the real clock, for the responder, whose thread waits real time.
    bool advance = true;
};

// The counter reader is a plain function without a context argument, so it finds its schedule
// here.
Schedule* s_schedule = nullptr;

// Stands in for the clock reading and drives the test from inside it: moves the clock, notes a
// stage change, puts in a due key, then calls during. The code under test needs no second thread
// for this, since its own waiting brings the next key nearer.
std::int64_t scheduledCounter()
{
    Schedule* schedule = s_schedule;
    if (!schedule || schedule->advance)
        platform::advanceTestClock(ticksPerMs / 10);
    const std::int64_t now = platform::clockTicks();
    vortelan::Input* input = vortelan::g_input;
    if (!schedule || !input || !input->isArmed()) {
        // Disarming drops the zero point, so a later arming counts from 0 again. pressed is left
        // alone, so keys already put in are not repeated.
        if (schedule)
            schedule->armedAt = -1;
        return now;
    }
    if (schedule->armedAt < 0) {
        schedule->armedAt = now;
        schedule->stage = 0;
    }
    // Cut down to whole ms: with steps of a tenth, a key set for 250 goes in at the first reading
    // from 250.0 on, and 250.9 still counts as 250.
    const std::int64_t ms = (now - schedule->armedAt) / ticksPerMs;
    // Compared before the key goes in, so a stage noted in this reading was reached without that
    // key. A window that is already open at arming gives an entry at 0 ms, as the stage starts
    // from 0.
    if (input->windowStage() != schedule->stage) {
        schedule->stage = input->windowStage();
        schedule->stages.append(qMakePair(schedule->stage, ms));
    }
    // At most one key goes in per reading, so two keys with the same time arrive a tenth of a ms
    // apart on the test clock.
    if (schedule->pressed < schedule->keys.size() && ms >= schedule->keys.at(schedule->pressed).first) {
        if (schedule->pressed == schedule->keys.size() - 1)
            schedule->feedbackBeforeLastKey = int(input->feedbackList().size());
        vortelan::DeviceInput::instance()->insertKeyboardMessage(schedule->keys.at(schedule->pressed).second);
        ++schedule->pressed;
    }
    if (schedule->during)
        schedule->during(ms);
    return now;
}

// Installs the scheduled counter for one block. The schedule must outlive the scope, which holds
// only its address, and scopes do not nest: the end of an inner one would leave the outer one
// without reader and schedule.
class ScheduleScope
{
public:
    explicit ScheduleScope(Schedule& schedule)
    {
        // Set before the reader is installed and cleared after it is removed, so that no reading
        // through it misses the schedule.
        s_schedule = &schedule;
        vortelan::setCounterReader(&scheduledCounter);
    }
    ~ScheduleScope()
    {
        vortelan::setCounterReader(nullptr);
        s_schedule = nullptr;
    }
};

Stimulus* stimulusNamed(TrialWorld& world, const char* name)
{
    // Null when the entry under that name is no Stimulus.
    return dynamic_cast<Stimulus*>(world.script->stimulusMap.value(QLatin1String(name)));
}

// The response phase of the trial alone: prepared, armed, collected, disarmed.
bool collect(TrialWorld& world, const QString& name)
{
    vortelan::Trial* trial = world.trial(name);
    // The checks run in this order and stop at the first failure, so the input is armed only for a
    // trial that was prepared. On false nothing has been waited for.
    if (!trial || !trial->prepare() || !vortelan::g_input->activate())
        return false;
    vortelan::g_input->waitForResponse();
    trial->takeResponse();
    vortelan::g_input->deactivate();
    return true;
}

QImage screen()
{
    auto* display = vortelan::Direct2DGraphics::current();
    return display ? display->screenImage(0) : QImage();
}

// Whether the screen shows something other than its background inside the stimulus's rectangle.
bool onScreen(Stimulus* stimulus)
{
    const QImage image = screen();
    if (image.isNull())
        return false;
    const QRgb background = image.pixel(0, 0);
    // Clipped to the image so that the pixel reads stay in range. A rectangle wholly outside
    // leaves nothing to scan, which counts as not on screen.
    const QRect rect =
        QRect(stimulus->left, stimulus->top, stimulus->width, stimulus->height).intersected(image.rect());
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (image.pixel(x, y) != background)
                return true;
        }
    }
    return false;
}

bool hasRed(const QImage& image)
{
    // Every second row and column is enough: a solid red patch of 2 by 2 pixels has one sampled
    // pixel wherever it lies. Only pure red counts, so blended glyph edges are passed over.
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            if (image.pixel(x, y) == qRgb(255, 0, 0))
                return true;
        }
    }
    return false;
}

// %1 is the window's width around the centre of 300 ms, %2 an optional miss stimulus. The texts
// stand at different heights, so the rectangle of one can be checked without the others showing in
// it.
const char windowScript[] =
    "<text a> /items = (\"A\") /position = (50%, 20%) </text>\n"
    "<text w> /items = (\"W\") /position = (50%, 40%) </text>\n"
    "<text hit> /items = (\"H\") /position = (50%, 60%) </text>\n"
    "<text miss> /items = (\"M\") /position = (50%, 80%) </text>\n"
    "<response rw> /mode = window /rwcenter = 300 /rwwidth = %1 /rwstimulus = w /rwhitstimulus = hit %2 </response>\n"
    "<trial t> /stimulusframes = [1 = a] /validresponse = (\" \") /correctresponse = (\" \") /response = rw "
    "/timeout = 2000 </trial>\n";

} // namespace modestest

using namespace modestest;

TEST(TrialResponseModesRunSerial, TheResponseWindowMarksHitsAndMisses)
{
    const struct {
        std::int64_t keyAt;
        bool hit;
        // Null for the early key: at 100 ms the window has not opened, and neither the hit nor the
        // miss stimulus gets an onset.
        const char* shown; // what receives an onset after the key
    } rows[] = {{250, true, "hit"}, {100, false, nullptr}, {500, false, "miss"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.keyAt);
        platform::TestClockScope clock;
        TrialWorld world(QString::fromLatin1(windowScript)
                             .arg(QStringLiteral("200"), QStringLiteral("/rwmissstimulus = miss")),
                         Script::RunModeHuman, 60);
        ASSERT_TRUE(world.prepared);
        Schedule schedule;
        schedule.keys = {{row.keyAt, 57}};
        // Read before the phase is prepared, so the time measured includes the preparation and can
        // only be compared with a lower bound.
        const std::int64_t before = platform::clockTicks();
        {
            ScheduleScope scope(schedule);
            ASSERT_TRUE(collect(world, QStringLiteral("t")));
        }
        const std::int64_t lasted = (platform::clockTicks() - before) / ticksPerMs;
        // Half the width on each side of the centre: 300 - 100 = 200 and 300 + 100 = 400.
        EXPECT_EQ(vortelan::g_input->windowOpenTime(), 200);
        EXPECT_EQ(vortelan::g_input->windowCloseTime(), 400);
        EXPECT_EQ(vortelan::g_input->hitDisplayTime(), 300);
        EXPECT_EQ(world.number(QStringLiteral("trial.t.inwindow")), row.hit ? 1 : 0);
        EXPECT_EQ(world.number(QStringLiteral("trial.t.latency")), row.keyAt);
        // The screen holds the feedback for the hit display time before the phase ends.
        EXPECT_GE(lasted, row.keyAt + 300);
        Stimulus* hit = stimulusNamed(world, "hit");
        Stimulus* miss = stimulusNamed(world, "miss");
        EXPECT_EQ(hit->onsets().size(), row.hit ? 1 : 0);
        EXPECT_EQ(miss->onsets().size(), row.keyAt > 400 ? 1 : 0);
        if (row.shown) {
            EXPECT_FALSE(onScreen(stimulusNamed(world, row.shown))) << "erased after the hit display";
        }
        if (!row.hit && row.keyAt < 200) {
            EXPECT_TRUE(world.trial(QStringLiteral("t"))->framesErased);
        }
        // The stages change at most once per step: open after 200 ms, closed after 400 ms.
        for (const auto& seen : schedule.stages) {
            if (seen.first == 1) {
                // Strictly greater, because ms are cut down: a stage first seen at 200.9 would be
                // noted as 200 and fail. A row that noted no stage checks nothing here.
                EXPECT_GT(seen.second, 200);
            }
            if (seen.first == 2) {
                EXPECT_GT(seen.second, 400);
            }
        }
        // The input is global and outlives the row's world, so it is reset before the next row,
        // after its values have been read.
        vortelan::g_input->reset();
    }
}

TEST(TrialResponseModesRunSerial, AWideWindowOpensAtZero)
{
    platform::TestClockScope clock;
    TrialWorld world(QString::fromLatin1(windowScript).arg(QStringLiteral("700"), QString()), Script::RunModeHuman, 60);
    ASSERT_TRUE(world.prepared);
    Schedule schedule;
    schedule.keys = {{100, 57}};
    {
        ScheduleScope scope(schedule);
        ASSERT_TRUE(collect(world, QStringLiteral("t")));
    }
    // 300 - 350 would be -50, so the opening is held at 0; the close is 300 + 350 = 650. The key
    // at 100 ms, too early for the window of 200, is a hit here.
    EXPECT_EQ(vortelan::g_input->windowOpenTime(), 0);
    EXPECT_EQ(vortelan::g_input->windowCloseTime(), 650);
    EXPECT_EQ(world.number(QStringLiteral("trial.t.inwindow")), 1);
    vortelan::g_input->reset();
}

TEST(TrialResponseModesRunSerial, AHitOnATextWindowStimulusShowsItRedForTheHitDisplay)
{
    platform::TestClockScope clock;
    TrialWorld world(QString::fromLatin1(windowScript).arg(QStringLiteral("200"), QString()), Script::RunModeHuman, 60);
    ASSERT_TRUE(world.prepared);
    // Built with a hit stimulus, which the response element requires, and run without one.
    vortelan::Response* settings = world.trial(QStringLiteral("t"))->responseSettings();
    ASSERT_TRUE(settings && settings->window);
    // Cleared after preparation of the world and before the phase runs, so the hit has only the
    // window stimulus w to show itself on.
    settings->window->hitStimulus = nullptr;
    Schedule schedule;
    schedule.keys = {{250, 57}};
    bool redDuring = false;
    schedule.during = [&](std::int64_t ms) {
        // The hit at 250 ms is displayed for 300 ms, until 550, so 400 to 500 lies well inside.
        // Once red was seen the screen is not fetched again.
        if (!redDuring && ms > 400 && ms < 500)
            redDuring = hasRed(screen());
    };
    {
        ScheduleScope scope(schedule);
        ASSERT_TRUE(collect(world, QStringLiteral("t")));
    }
    EXPECT_TRUE(redDuring);
    EXPECT_EQ(world.number(QStringLiteral("trial.t.inwindow")), 1);
    // The red must also be gone once the phase has ended.
    EXPECT_FALSE(hasRed(screen()));
    vortelan::g_input->reset();
}

namespace modestest {

// Only the space is correct. The a key brings both err and msg, the b key err alone; %1 takes the
// time-out.
const char correctScript[] =
    "<text a> /items = (\"A\") /position = (50%, 20%) </text>\n"
    "<text err> /items = (\"wrong\") /position = (50%, 50%) </text>\n"
    "<text msg> /items = (\"not a\") /position = (50%, 80%) </text>\n"
    "<trial t> /stimulusframes = [1 = a] /validresponse = (\" \", \"a\", \"b\") /correctresponse = (\" \") "
    "/responsemode = correct /errormessage = true(err, 0) /responsemessage = (\"a\", msg, 0) %1 </trial>\n"
    "<monkey> /latencydistribution = constant(100) /percentcorrect = 0 </monkey>\n";

} // namespace modestest

TEST(TrialResponseModesRunSerial, CorrectModeGoesOnUntilTheRightAnswer)
{
    // Scan codes, the form in which the schedule puts keys in and the trial reports its response.
    const int a = 30;
    const int b = 48;
    const int space = 57;
    {
        SCOPED_TRACE("a wrong key, then the right one");
        platform::TestClockScope clock;
        TrialWorld world(QString::fromLatin1(correctScript).arg(QStringLiteral("/timeout = 5000")), Script::RunModeHuman,
                         60);
        ASSERT_TRUE(world.prepared);
        Schedule schedule;
        schedule.keys = {{50, b}, {120, space}};
        {
            ScheduleScope scope(schedule);
            ASSERT_TRUE(collect(world, QStringLiteral("t")));
        }
        EXPECT_EQ(world.string(QStringLiteral("trial.t.response")), QStringLiteral("57"));
        // The wrong first answer decides: the trial stays incorrect although the response reported
        // is the right key.
        EXPECT_EQ(world.number(QStringLiteral("trial.t.correct")), 0);
        Stimulus* err = stimulusNamed(world, "err");
        EXPECT_EQ(err->onsets().size(), 1);
        EXPECT_FALSE(onScreen(err));
        EXPECT_TRUE(stimulusNamed(world, "msg")->onsets().isEmpty());
        vortelan::g_input->reset();
    }
    {
        SCOPED_TRACE("two wrong keys of one message");
        platform::TestClockScope clock;
        TrialWorld world(QString::fromLatin1(correctScript).arg(QStringLiteral("/timeout = 5000")), Script::RunModeHuman,
                         60);
        ASSERT_TRUE(world.prepared);
        Schedule schedule;
        schedule.keys = {{50, a}, {100, a}, {150, space}};
        {
            ScheduleScope scope(schedule);
            ASSERT_TRUE(collect(world, QStringLiteral("t")));
        }
        // Read just before the space at 150 ms: err and msg from the first a, with nothing added
        // by the second. The single onset of err shows the same.
        EXPECT_EQ(schedule.feedbackBeforeLastKey, 2);
        EXPECT_EQ(stimulusNamed(world, "err")->onsets().size(), 1);
        EXPECT_EQ(world.string(QStringLiteral("trial.t.response")), QStringLiteral("57"));
        vortelan::g_input->reset();
    }
    {
        SCOPED_TRACE("a time-out after a wrong key");
        platform::TestClockScope clock;
        TrialWorld world(QString::fromLatin1(correctScript).arg(QStringLiteral("/timeout = 400")), Script::RunModeHuman,
                         60);
        ASSERT_TRUE(world.prepared);
        Schedule schedule;
        schedule.keys = {{50, a}};
        {
            ScheduleScope scope(schedule);
            ASSERT_TRUE(collect(world, QStringLiteral("t")));
        }
        // A time-out reports 0 and replaces the wrong key as the response.
        EXPECT_EQ(world.string(QStringLiteral("trial.t.response")), QStringLiteral("0"));
        // The two messages end differently: the error message is taken off when the phase ends,
        // the response message stays.
        EXPECT_FALSE(onScreen(stimulusNamed(world, "err")));
        EXPECT_TRUE(onScreen(stimulusNamed(world, "msg")));
        vortelan::g_input->reset();
    }
}

TEST(TrialResponseModesRunSerial, TheResponderAnswersAgainAfterAWrongAnswer)
{
    // Only the wrong key is valid, so the responder never gets it right; the time-out ends it.
    TrialWorld world(QStringLiteral("<text a> /items = (\"A\") </text>\n"
                                    "<text err> /items = (\"wrong\") </text>\n"
                                    "<trial t> /stimulusframes = [1 = a] /validresponse = (\"a\") "
                                    "/correctresponse = (\" \") /responsemode = correct /errormessage = true(err, 0) "
                                    "/timeout = 1000 </trial>\n"
                                    "<monkey> /latencydistribution = constant(100) /percentcorrect = 0 </monkey>\n"),
                     Script::RunModeMonkey);
    ASSERT_TRUE(world.prepared);
    Stimulus* err = stimulusNamed(world, "err");
    int answersAfterFirstWrong = -1;
    Schedule schedule;
    // No keys are scheduled either; the counter only serves to call during while the responder
    // works.
    schedule.advance = false;
    schedule.during = [&](std::int64_t) {
        // Keeps the count from the first reading that finds err shown, as later answers would
        // raise it. It stays -1 if err never shows, which fails the check below.
        if (answersAfterFirstWrong < 0 && !err->onsets().isEmpty())
            answersAfterFirstWrong = vortelan::g_input->simulatedAnswers();
    };
    {
        ScheduleScope scope(schedule);
        ASSERT_TRUE(collect(world, QStringLiteral("t")));
    }
    // The first wrong answer and one more, already counted when the error message is first seen.
    EXPECT_EQ(answersAfterFirstWrong, 2);
    vortelan::g_input->reset();
}
