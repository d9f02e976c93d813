// The frame grid on the test clock's vertical blank: deadlines (i + 1) x P from t0, truncated to µs,
// a late frame shown at once and the ones after it still on the grid; and the begin-response point
// and response time limit a trial gives the input collector.
#include "TrialTestSupport.h"

using vortelan::Script;
using vortelan::Trial;

namespace {

struct Presented
{
    int position;
    qint64 deadlineUs; // after t0
    qint64 stampUs;    // after t0
};

struct GridRecord
{
    Script* script = nullptr;
    QList<Presented> presented;
};

void onFrame(void* context, Trial*, int position, std::int64_t deadlineNs, std::int64_t stampNs)
{
    auto* record = static_cast<GridRecord*>(context);
    // The observer's times are monotonic ns; the deadline of a position is (i + 1) x P after t0.
    const qint64 t0Ns = deadlineNs - qint64(double(position + 1) * (1000.0 / 60.0) * 1000.0) * 1000;
    record->presented << Presented{position, (deadlineNs - t0Ns) / 1000, (stampNs - t0Ns) / 1000};
    if (position == 0) {
        // A stall of the run thread until 40 ms after t0.
        platform::setTestClock(t0Ns / 100 + 40 * 10000);
    } else if (position == 3) {
        record->script->abortFlags.trialQuit = true;
    }
}

} // namespace

TEST(TrialFrames, DeadlinesStayOnTheGridAfterALateFrame)
{
    platform::TestClockScope clock;
    TrialWorld world(threeFrameScript(), Script::RunModeHuman, 60);
    ASSERT_TRUE(world.prepared);
    GridRecord record;
    record.script = world.script;
    vortelan::setFrameTimingObserver(&onFrame, &record);
    world.trial(QStringLiteral("t1"))->run(1, 1);
    vortelan::setFrameTimingObserver(nullptr, nullptr);

    ASSERT_EQ(record.presented.size(), 4);
    EXPECT_EQ(record.presented.at(0).deadlineUs, 16666);
    EXPECT_EQ(record.presented.at(1).deadlineUs, 33333);
    EXPECT_EQ(record.presented.at(2).deadlineUs, 50000);
    EXPECT_EQ(record.presented.at(0).stampUs, 16666);
    // Late: shown at once, not skipped; the next one waits for its own deadline again.
    EXPECT_EQ(record.presented.at(1).stampUs, 40000);
    EXPECT_EQ(record.presented.at(2).stampUs, 50000);
    // One more period for the last frame's sounds and ports.
    EXPECT_EQ(record.presented.at(3).deadlineUs, 66666);
    EXPECT_EQ(record.presented.at(3).stampUs, 66666);
}

// Where input begins and how long it may take, for a trial of five 60 Hz frames.
TEST(TrialFrames, BeginResponsePointAndTimeLimit)
{
    const QString text = QStringLiteral("<text a> /items = (\"A\") </text>\n"
                                        "<trial t1> /stimulusframes = [1 = a; 5 = a] /validresponse = (\" \") %1 "
                                        "</trial>\n");
    const struct {
        const char* settings;
        qint64 beginFrame;   // responseBeginFrame(N - 1)
        qint64 beginTime;    // responseBeginTime()
        qint64 limit;        // responseTimeLimit(false) without a parent
        bool withFrames;     // activatesInputWithFrames()
    } cases[] = {
        {"", 4, 67, Trial::noTimeLimit, true},
        {"/beginresponseframe = 2 /timeout = 2000", 1, 17, 2000 - 16, true},
        {"/beginresponsetime = 50 /timeout = 1000 /pretrialpause = 500", 3, 50, 1000 - 500 - 50, true},
        {"/beginresponsetime = -1", 0, 0, Trial::noTimeLimit, false},
        {"/trialduration = 3000 /pretrialpause = 500 /posttrialpause = 1000 /beginresponseframe = 1", 0, 0, 1500,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        TrialWorld world(text.arg(QLatin1String(c.settings)), Script::RunModeHuman);
        Trial* t1 = world.trial(QStringLiteral("t1"));
        ASSERT_NE(t1, nullptr);
        ASSERT_EQ(t1->frameCount(), 5);
        // The pauses and the duration are taken when the trial prepares.
        t1->preTrialPauseMs = world.number(QStringLiteral("trial.t1.pretrialpause"));
        t1->postTrialPauseMs = world.number(QStringLiteral("trial.t1.posttrialpause"));
        t1->trialDurationMs = world.number(QStringLiteral("trial.t1.trialduration"));
        EXPECT_EQ(t1->responseBeginFrame(4), c.beginFrame);
        EXPECT_EQ(t1->responseBeginTime(), c.beginTime);
        EXPECT_EQ(t1->responseTimeLimit(false), c.limit);
        EXPECT_EQ(t1->activatesInputWithFrames(), c.withFrames);
    }
}
