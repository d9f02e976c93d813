// Trials run whole on the offscreen display with the paced 60 Hz vertical blank: the response, its
// timing, the onsets of the frames, feedback, and what a trial leaves for the block that runs it.
#include "TrialTestSupport.h"

#include "platform/graphics/Presenter.h"
#include "runtime/display/Direct2DGraphics.h"
#include "runtime/events/Block.h"
#include "runtime/input/Statistics.h"
#include "runtime/stimuli/Stimulus.h"

#include <QElapsedTimer>

#include <optional>

using vortelan::Script;
using vortelan::Stimulus;
using vortelan::Trial;

namespace {

Stimulus* stimulus(TrialWorld& world, const char* name)
{
    return dynamic_cast<Stimulus*>(world.script->stimulusMap.value(QLatin1String(name)));
}

} // namespace

TEST(TrialRunRunSerial, TheResponderAnswersTheThreeFrameTrial)
{
    // The time-out only ends the trial when the responder's answer never comes.
    TrialWorld world(threeFrameScript(QStringLiteral("/timeout = 3000")));
    ASSERT_TRUE(world.prepared);
    ASSERT_TRUE(world.run(QStringLiteral("t1")));

    EXPECT_EQ(world.number(QStringLiteral("trial.t1.correct")), 1);
    EXPECT_EQ(world.string(QStringLiteral("trial.t1.response")), QStringLiteral("57"));
    // Never sooner than the responder's latency; how close to it is bench_monkey_latency's figure.
    const qint64 latency = world.number(QStringLiteral("trial.t1.latency"));
    EXPECT_GE(latency, 300);
    EXPECT_LE(latency, 3000);

    // Presented before the input, in frame order, each no sooner than its frame's vertical blank (how
    // close to it is bench_frame_timing's figure).
    const struct {
        const char* name;
        qint64 low;
    } onsets[] = {{"a", 0}, {"b", 16}, {"c", 33}};
    qint64 previous = -1;
    for (const auto& expected : onsets) {
        const qint64 onset = world.number(QStringLiteral("text.%1.stimulusonset").arg(QLatin1String(expected.name)));
        EXPECT_GE(onset, expected.low - 2) << expected.name;
        EXPECT_GT(onset, previous) << expected.name;
        EXPECT_LE(onset, 10 * (expected.low + 17)) << expected.name;
        previous = onset;
    }
}

// Nobody answers: the time-out is the response, counted from the start of the trial.
TEST(TrialRunRunSerial, ATimeOutCountsFromTheStartOfTheTrial)
{
    TrialWorld world(QStringLiteral("<text a> /items = (\"A\") </text>\n"
                                    "<trial t1> /stimulusframes = [1 = a] /validresponse = (\" \") /timeout = 2000 "
                                    "/pretrialpause = 500 /beginresponseframe = 1 </trial>\n"
                                    "<trial t2> /stimulusframes = [1 = a] /validresponse = (\" \") /trialduration = 3000 "
                                    "/pretrialpause = 500 /posttrialpause = 1000 /beginresponseframe = 1 </trial>\n"),
                     Script::RunModeHuman);
    ASSERT_TRUE(world.prepared);
    qint64 before = world.script->elapsedMs();
    ASSERT_TRUE(world.run(QStringLiteral("t1")));
    EXPECT_EQ(world.number(QStringLiteral("trial.t1.latency")), 1500);
    EXPECT_EQ(world.string(QStringLiteral("trial.t1.response")), QStringLiteral("0"));
    EXPECT_GE(world.script->elapsedMs() - before, 1950);
    EXPECT_LE(world.script->elapsedMs() - before, 20000);

    // The post-trial pause only shortens the response time; the trial still lasts its duration.
    before = world.script->elapsedMs();
    ASSERT_TRUE(world.run(QStringLiteral("t2")));
    Trial* t2 = world.trial(QStringLiteral("t2"));
    EXPECT_EQ(t2->latency, 1500);
    EXPECT_EQ(t2->responseTimeLimit(true), 1500 - t2->firstFrameDelay);
    EXPECT_GE(world.script->elapsedMs() - before, 2950);
    EXPECT_LE(world.script->elapsedMs() - before, 30000);
}

namespace {

struct Stamp
{
    int position;
    qint64 deadlineNs;
    qint64 stampNs;
};

void recordStamp(void* context, Trial*, int position, std::int64_t deadlineNs, std::int64_t stampNs)
{
    static_cast<QList<Stamp>*>(context)->append(Stamp{position, deadlineNs, stampNs});
}

} // namespace

// The allowance of one frame is taken off a pre-trial pause of at least a frame, so that the first frame
// still shows when the pause ends.
TEST(TrialRunRunSerial, ThePretrialPauseEndsWithTheFirstFrame)
{
    TrialWorld world(QStringLiteral("<text a> /items = (\"A\") </text>\n"
                                    "<trial long> /stimulusframes = [1 = a; 2 = a] /validresponse = (\" \") /timeout = 600 "
                                    "/pretrialpause = 500 </trial>\n"
                                    "<trial short> /stimulusframes = [1 = a] /validresponse = (\" \") /timeout = 100 "
                                    "/pretrialpause = 10 </trial>\n"),
                     Script::RunModeHuman);
    ASSERT_TRUE(world.prepared);
    Trial* trial = world.trial(QStringLiteral("long"));
    // Never before the pause ends; how soon after it is bench_frame_timing's figure.
    QList<Stamp> stamps;
    vortelan::setFrameTimingObserver(&recordStamp, &stamps);
    ASSERT_TRUE(world.run(QStringLiteral("long")));
    vortelan::setFrameTimingObserver(nullptr, nullptr);
    ASSERT_EQ(stamps.size(), 2) << "two frames";
    EXPECT_EQ(trial->pretrialFrameAllowance(), 16);
    const qint64 startNs = (world.script->runTimer->startReading) * 100 + trial->startTime * 1000000;
    const double afterStartMs = double(stamps.first().stampNs - startNs) / 1e6;
    EXPECT_GE(afterStartMs, 500.0);
    EXPECT_LE(afterStartMs, 5190.0);

    Trial* shortPause = world.trial(QStringLiteral("short"));
    ASSERT_TRUE(world.run(QStringLiteral("short")));
    EXPECT_EQ(shortPause->pretrialFrameAllowance(), 0);
}

namespace {

// Presses the space bar as the second frame shows, so that the third frame's wait reads it.
void pressAtSecondFrame(void*, Trial*, int position, std::int64_t, std::int64_t)
{
    if (position == 1)
        vortelan::DeviceInput::instance()->insertKeyboardMessage(57);
}

// Presses the space bar as the first frame shows, once the input is armed.
void pressAtFirstFrame(void*, Trial*, int position, std::int64_t, std::int64_t)
{
    if (position == 0)
        vortelan::DeviceInput::instance()->insertKeyboardMessage(57);
}

} // namespace

// A response in the third of five frames: immediate stops the frames, frames still shows them all.
TEST(TrialRunRunSerial, TheResponseInterruptDecidesWhetherTheFramesGoOn)
{
    const QString frames = QStringLiteral(
        "<text a> /items = (\"A\") </text> <text b> /items = (\"B\") </text> <text c> /items = (\"C\") </text>\n"
        "<text d> /items = (\"D\") </text> <text e> /items = (\"E\") </text>\n"
        "<trial t1> /stimulusframes = [1 = a; 2 = b; 3 = c; 4 = d; 5 = e] /validresponse = (\" \") "
        "/beginresponseframe = 1 /timeout = 2000 /responseinterrupt = %1 </trial>\n");
    for (const char* mode : {"immediate", "frames"}) {
        SCOPED_TRACE(mode);
        TrialWorld world(frames.arg(QLatin1String(mode)), Script::RunModeHuman);
        ASSERT_TRUE(world.prepared);
        vortelan::setFrameTimingObserver(&pressAtSecondFrame, nullptr);
        const bool ran = world.run(QStringLiteral("t1"));
        vortelan::setFrameTimingObserver(nullptr, nullptr);
        ASSERT_TRUE(ran);
        EXPECT_EQ(world.string(QStringLiteral("trial.t1.response")), QStringLiteral("57"));
        QList<qint64> onsets;
        for (const char* name : {"a", "b", "c", "d", "e"})
            onsets << world.number(QStringLiteral("text.%1.stimulusonset").arg(QLatin1String(name)));
        if (QByteArray(mode) == "immediate") {
            // The frames up to the response are shown, none after it (c too, unless its deadline had
            // passed before the key could be read: a late frame is not polled).
            EXPECT_GE(onsets.at(0), 0);
            EXPECT_GE(onsets.at(1), 0);
            EXPECT_EQ(onsets.at(4), -1);
            const int firstHidden = int(onsets.indexOf(-1));
            for (int i = firstHidden; i >= 0 && i < onsets.size(); ++i)
                EXPECT_EQ(onsets.at(i), -1) << i;
        } else {
            for (int i = 0; i < onsets.size(); ++i) {
                EXPECT_GE(onsets.at(i), 0) << i;
                if (i > 0) {
                    EXPECT_GE(onsets.at(i), onsets.at(i - 1)) << i;
                }
            }
        }
    }
}

// The correct message is erased a whole number of frames after it showed; under response mode correct
// it shows after every run, a time-out included.
TEST(TrialRunRunSerial, TheCorrectMessageShowsAfterEveryRunAndIsErasedOnTime)
{
    const QString text = QStringLiteral("<text a> /items = (\"A\") </text> <text ok> /items = (\"ok\") </text>\n"
                                        "<trial t1> /stimulusframes = [1 = a] /validresponse = (\" \") "
                                        "/correctresponse = (\" \") %1 /timeout = 300 "
                                        "/correctmessage = true(ok, 300) /beginresponseframe = 1 </trial>\n");
    {
        TrialWorld world(text.arg(QString()), Script::RunModeHuman);
        ASSERT_TRUE(world.prepared);
        Stimulus* ok = stimulus(world, "ok");
        ASSERT_NE(ok, nullptr);
        vortelan::setFrameTimingObserver(&pressAtFirstFrame, nullptr);
        const bool ran = world.run(QStringLiteral("t1"));
        vortelan::setFrameTimingObserver(nullptr, nullptr);
        ASSERT_TRUE(ran);
        EXPECT_EQ(world.string(QStringLiteral("trial.t1.response")), QStringLiteral("57"));
        ASSERT_EQ(ok->onsets().size(), 1);
        // 300 ms is 18 frames of 16.67 ms: 300 ms.
        EXPECT_GE(world.script->elapsedMs() - ok->timestamp(), 300);
        EXPECT_LE(world.script->elapsedMs() - ok->timestamp(), 3400);

        // A time-out is no correct response: no message.
        ASSERT_TRUE(world.run(QStringLiteral("t1")));
        EXPECT_EQ(world.string(QStringLiteral("trial.t1.response")), QStringLiteral("0"));
        EXPECT_TRUE(ok->onsets().isEmpty());
    }

    TrialWorld world(text.arg(QStringLiteral("/responsemode = correct")), Script::RunModeHuman);
    ASSERT_TRUE(world.prepared);
    Stimulus* ok = stimulus(world, "ok");
    ASSERT_TRUE(world.trial(QStringLiteral("t1"))->run(1, 1));
    EXPECT_EQ(world.string(QStringLiteral("trial.t1.response")), QStringLiteral("0"));
    EXPECT_EQ(ok->onsets().size(), 1);
}

namespace {

// Ctrl+Q's effect, the moment the screen is painted with the trial answered: the feedback is on it.
struct AbortOnceAnswered : QObject
{
    Trial* trial = nullptr;
    QWidget* canvas = nullptr;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == canvas && event->type() == QEvent::Paint && trial->correct)
            vortelan::currentScript->abortFlags.abort = true;
        return false;
    }
};

} // namespace

// An abort while a message shows ends its time there, on the test clock that would otherwise be moved
// on by the whole of it.
TEST(TrialRunRunSerial, AnAbortEndsAFeedbackMessagesTime)
{
    platform::TestClockScope clock;
    TrialWorld world(QStringLiteral("<text a> /items = (\"A\") </text> <text ok> /items = (\"ok\") </text>\n"
                                    "<trial t1> /stimulusframes = [1 = a] /validresponse = (\" \") /correctresponse = (\" \") "
                                    "/correctmessage = true(ok, 99999999) /beginresponseframe = 1 </trial>\n"),
                     Script::RunModeHuman, 60);
    ASSERT_TRUE(world.prepared);
    auto* display = vortelan::Direct2DGraphics::current();
    ASSERT_TRUE(display && display->monitorRecord(0)->presenter);
    AbortOnceAnswered abort;
    abort.trial = world.trial(QStringLiteral("t1"));
    abort.canvas = display->monitorRecord(0)->presenter->canvas();
    abort.canvas->installEventFilter(&abort);
    const std::int64_t before = platform::clockTicks();
    vortelan::setFrameTimingObserver(&pressAtFirstFrame, nullptr);
    world.run(QStringLiteral("t1"));
    vortelan::setFrameTimingObserver(nullptr, nullptr);
    abort.canvas->removeEventFilter(&abort);
    const std::int64_t lastedMs = (platform::clockTicks() - before) / (platform::kClockFrequency / 1000);
    EXPECT_EQ(world.string(QStringLiteral("trial.t1.response")), QStringLiteral("57"));
    EXPECT_EQ(stimulus(world, "ok")->onsets().size(), 1);
    EXPECT_TRUE(world.script->abortFlags.abort);
    EXPECT_LT(lastedMs, 1000);
}

// Branch, quit and begin expressions as the block loop sees them after the trial.
TEST(TrialRunRunSerial, BranchQuitAndBeginExpressions)
{
    TrialWorld world(QStringLiteral(
        "<values> /log = \"\" </values>\n"
        "<text a> /items = (\"A\") </text>\n"
        "<trial t1> /stimulusframes = [1 = a] /validresponse = (\" \") /timeout = 20 /branch = [notrial] "
        "/branch = [trial.t2] /ontrialbegin = [values.log = concat(values.log, \"t\")] </trial>\n"
        "<trial t2> /stimulusframes = [1 = a] /validresponse = (\" \") /timeout = 20 /quit = [true] "
        "/posttrialpause = 2000 </trial>\n"
        "<block b> /ontrialbegin = [values.log = concat(values.log, \"b\")] </block>\n"),
        Script::RunModeHuman);
    ASSERT_TRUE(world.prepared);
    auto* block = dynamic_cast<vortelan::Event*>(world.script->blockMap.value(QStringLiteral("b")));
    ASSERT_NE(block, nullptr);
    Trial* t1 = world.trial(QStringLiteral("t1"));
    t1->setParentEvent(block);
    ASSERT_TRUE(world.run(QStringLiteral("t1")));
    EXPECT_EQ(world.string(QStringLiteral("values.log")), QStringLiteral("tb"));
    EXPECT_EQ(t1->branchTarget(), nullptr) << "notrial ends the search";
    EXPECT_FALSE(world.script->abortFlags.abort);

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(world.run(QStringLiteral("t2")));
    EXPECT_TRUE(world.script->abortFlags.abort);
    EXPECT_LT(clock.elapsed(), 2000) << "the post-trial pause of 2000 ms ends at once";
}

// Without frames the feedback onsets still count from this run, not from an earlier one.
TEST(TrialRunRunSerial, AFramelessTrialTimesItsFeedbackFromItsOwnRun)
{
    TrialWorld world(QStringLiteral("<text ok> /items = (\"ok\") </text>\n"
                                    "<trial t1> /validresponse = (\" \") /correctresponse = (\" \") /timeout = 30 "
                                    "/errormessage = true(ok, 0) </trial>\n"),
                     Script::RunModeHuman);
    ASSERT_TRUE(world.prepared);
    Trial* t1 = world.trial(QStringLiteral("t1"));
    // As if its last frames were shown 5 s ago.
    t1->frameTimer.start -= 5 * platform::kClockFrequency;
    ASSERT_TRUE(world.run(QStringLiteral("t1")));
    Stimulus* ok = stimulus(world, "ok");
    ASSERT_NE(ok, nullptr);
    ASSERT_EQ(ok->onsets().size(), 1);
    EXPECT_LT(ok->onsets().first(), 1000) << "counted from the run 5 s ago";
}

// Each run counts in the trial's statistics and its block's, unless the trial was quit.
TEST(TrialRunRunSerial, StatisticsCountEachRunUnlessTheTrialWasQuit)
{
    TrialWorld world(QStringLiteral("<text a> /items = (\"A\") </text>\n"
                                    "<trial t1> /stimulusframes = [1 = a] /validresponse = (\" \") /timeout = 20 "
                                    "/beginresponseframe = 1 </trial>\n"
                                    "<block b> </block>\n"),
                     Script::RunModeHuman);
    ASSERT_TRUE(world.prepared);
    auto* block = dynamic_cast<vortelan::Event*>(world.script->blockMap.value(QStringLiteral("b")));
    ASSERT_NE(block, nullptr);
    Trial* t1 = world.trial(QStringLiteral("t1"));
    t1->setParentEvent(block);
    ASSERT_TRUE(world.run(QStringLiteral("t1")));
    TrialWorld::pressKeyAfter(5);
    ASSERT_TRUE(world.run(QStringLiteral("t1")));
    EXPECT_EQ(world.number(QStringLiteral("trial.t1.count")), 2);
    EXPECT_EQ(world.number(QStringLiteral("trial.t1.trialcount")), 2);
    EXPECT_EQ(block->statistics->trialCount, 2);
    EXPECT_EQ(block->totalStatistics->trialCount, 2);

    // Ctrl+B and the like during the frames: nothing is counted.
    QTimer::singleShot(5, [&world] { world.script->abortFlags.trialQuit = true; });
    ASSERT_TRUE(world.run(QStringLiteral("t1")));
    EXPECT_EQ(world.number(QStringLiteral("trial.t1.trialcount")), 2);
    EXPECT_EQ(block->statistics->trialCount, 2);
}

TEST(TrialRunRunSerial, AKeyboardSignalHoldsTheTrialUntilItsKeyArrives)
{
    TrialWorld world(QStringLiteral("<trial t> /validresponse = (\" \") /timeout = 100 /pretrialsignal = (keyboard, 57) "
                                    "</trial>\n"),
                     Script::RunModeHuman);
    ASSERT_TRUE(world.prepared);
    // Another key does not end the wait; the space bar does, and the trial then times out as usual.
    TrialWorld::pressKeyAfter(50, 30);
    TrialWorld::pressKeyAfter(300, 57);
    const qint64 before = world.script->elapsedMs();
    ASSERT_TRUE(world.run(QStringLiteral("t")));
    EXPECT_GE(world.script->elapsedMs() - before, 300 + 100);
    EXPECT_EQ(world.string(QStringLiteral("trial.t.response")), QStringLiteral("0"));
    EXPECT_FALSE(world.posted(QStringLiteral("waitForPortSignal")));
}

// A pause, duration or time-out is a wait from a clock reading: a negative one of any size is no
// wait (on the real clock, where an overflowed deadline lies far ahead and the guard would have to end
// the run), and a huge one waits without overflowing its deadline (on the test clock, which jumps ahead).
TEST(TrialRunRunSerial, APauseOfAnySizeMakesASoundDeadline)
{
    const struct {
        const char* attributes;
        bool waits;
        const char* response = "57"; // "0": no time was left to answer in
    } cases[] = {
        {"/pretrialpause = -1", false},
        {"/pretrialpause = -5000", false},
        {"/pretrialpause = -2147483649", false},
        {"/pretrialpause = -inf", false},
        {"/pretrialpause = -9223372036854775808", false},
        {"/pretrialpause = -1e300", false},
        {"/pretrialpause = list.pauses.nextvalue", false},
        {"/posttrialpause = -inf", false},
        {"/posttrialpause = -9223372036854775809", false},
        {"/posttrialpause = list.pauses.nextvalue", false},
        {"/trialduration = -inf", false, "0"},
        {"/trialduration = -9223372036854775808", false, "0"},
        {"/pretrialpause = 500 /timeout = -inf", false, "0"},
        {"/pretrialpause = inf", true},
        {"/posttrialpause = 1e300", true},
        {"/trialduration = 9223372036854775807", true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.attributes);
        std::optional<platform::TestClockScope> clock;
        if (row.waits)
            clock.emplace();
        // The answer comes with the first frame: a response's wait does not move the test clock.
        TrialWorld world(QStringLiteral("<text a> /items = (\"A\") </text>\n"
                                        "<list pauses> /items = (-inf) </list>\n"
                                        "<trial t1> /stimulusframes = [1 = a] /validresponse = (\" \") "
                                        "/beginresponseframe = 1 %1 </trial>\n")
                             .arg(QLatin1String(row.attributes)),
                         Script::RunModeHuman, row.waits ? 60 : 0);
        ASSERT_TRUE(world.prepared);
        const std::int64_t before = platform::clockTicks();
        vortelan::setFrameTimingObserver(&pressAtFirstFrame, nullptr);
        const bool ran = world.run(QStringLiteral("t1"));
        vortelan::setFrameTimingObserver(nullptr, nullptr);
        ASSERT_TRUE(ran);
        EXPECT_FALSE(world.script->abortFlags.abort) << "the wait ended by itself";
        EXPECT_EQ(world.string(QStringLiteral("trial.t1.response")), QLatin1String(row.response));
        if (row.waits) {
            const std::int64_t lastedMs = (platform::clockTicks() - before) / (platform::kClockFrequency / 1000);
            EXPECT_GE(lastedMs, std::int64_t(24 * 3600 * 1000)) << "a huge pause still waits";
        }
    }
}
