// The frame grid on the test clock's vertical blank: deadlines (i + 1) x P from t0, truncated to µs,
// a late frame shown at once and the ones after it still on the grid; and the begin-response point
// and response time limit a trial gives the input collector.
#include "TrialTestSupport.h"

#include "platform/graphics/Presenter.h"
#include "runtime/base/Logger.h"
#include "runtime/display/Direct2DGraphics.h"
#include "runtime/display/RunWindow.h"

#include <QFile>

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
    } else if (position == 2) {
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

    ASSERT_EQ(record.presented.size(), 3);
    EXPECT_EQ(record.presented.at(0).deadlineUs, 16666);
    EXPECT_EQ(record.presented.at(1).deadlineUs, 33333);
    EXPECT_EQ(record.presented.at(2).deadlineUs, 50000);
    EXPECT_EQ(record.presented.at(0).stampUs, 16666);
    // Late: shown at once, not skipped; the next one waits for its own deadline again.
    EXPECT_EQ(record.presented.at(1).stampUs, 40000);
    EXPECT_EQ(record.presented.at(2).stampUs, 50000);
}

namespace {

// The presenter's canvas taking 20 ms (of the test clock) to paint the frame after the first one.
struct SlowSecondFrame : QObject
{
    Script* script = nullptr;
    QWidget* canvas = nullptr;
    bool armed = false;
    QList<Presented> presented;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (armed && watched == canvas && event->type() == QEvent::Paint) {
            armed = false;
            platform::advanceTestClock(20 * (platform::kClockFrequency / 1000));
        }
        return false;
    }
};

void onSlowFrame(void* context, Trial*, int position, std::int64_t deadlineNs, std::int64_t stampNs)
{
    auto* slow = static_cast<SlowSecondFrame*>(context);
    const qint64 t0Ns = deadlineNs - qint64(double(position + 1) * (1000.0 / 60.0) * 1000.0) * 1000;
    slow->presented << Presented{position, (deadlineNs - t0Ns) / 1000, (stampNs - t0Ns) / 1000};
    slow->armed = position == 0;
    if (position == 2)
        slow->script->abortFlags.trialQuit = true;
}

QByteArray logTail(qint64 from)
{
    QString path;
    if (!vortelan::logFilePath(path))
        return QByteArray();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
        return QByteArray();
    return file.readAll();
}

qint64 logSize()
{
    QString path;
    return vortelan::logFilePath(path) ? QFileInfo(path).size() : 0;
}

} // namespace

// A frame reaches the display when the presenter has shown it, not at its deadline: the onset, the
// observer and the count of late frames all take the presenter's stamp.
TEST(TrialFrames, OnsetIsThePresentersStampAndALateFrameIsCounted)
{
    platform::TestClockScope clock;
    std::unique_ptr<vortelan::Logger> logger;
    if (!vortelan::Logger::instance())
        logger = std::make_unique<vortelan::Logger>();
    TrialWorld world(threeFrameScript(), Script::RunModeHuman, 60);
    ASSERT_TRUE(world.prepared);
    auto* display = vortelan::Direct2DGraphics::current();
    ASSERT_NE(display, nullptr);
    ASSERT_TRUE(display->monitorRecord(0)->presenter);
    SlowSecondFrame slow;
    slow.script = world.script;
    slow.canvas = display->monitorRecord(0)->presenter->canvas();
    slow.canvas->installEventFilter(&slow);
    const qint64 logStart = logSize();
    vortelan::resetRunFrameTiming();
    vortelan::setFrameTimingObserver(&onSlowFrame, &slow);
    world.trial(QStringLiteral("t1"))->run(1, 1);
    vortelan::setFrameTimingObserver(nullptr, nullptr);

    ASSERT_GE(slow.presented.size(), 3);
    EXPECT_EQ(slow.presented.at(0).stampUs, 16666);
    EXPECT_EQ(slow.presented.at(1).deadlineUs, 33333);
    EXPECT_EQ(slow.presented.at(1).stampUs, 53333);
    // Frames before the input count from the first frame's deadline: (stamp - t0) ms less one period.
    EXPECT_EQ(world.number(QStringLiteral("text.a.stimulusonset")), 0);
    EXPECT_EQ(world.number(QStringLiteral("text.b.stimulusonset")), (53333 - 16666) / 1000);
    // The third frame, due 3.3 ms before the second came, comes late behind it: a frame a whole ms
    // late is counted, however far from a refresh.
    ASSERT_GE(slow.presented.at(2).stampUs - slow.presented.at(2).deadlineUs, 1000);
    Trial* t1 = world.trial(QStringLiteral("t1"));
    EXPECT_EQ(t1->lateFrames, 2);
    EXPECT_EQ(t1->worstLateUs, 20000);
    EXPECT_EQ(vortelan::runFrameTiming().lateFrames, 2);
    EXPECT_TRUE(logTail(logStart).contains("Timing\tTrial=t1\tLateFrames=2\tWorst=20.0 ms"))
        << logTail(logStart).toStdString();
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

namespace {

// A player whose pictures the frame observer makes: one during the wait of the position after
// `drawAfter`, shown at that position's deadline though no frame of the trial is there.
struct MediaPictures : vortelan::IUpdatable
{
    Script* script = nullptr;
    int pending = 0;
    QList<std::int64_t> shownNs;
    struct Position {
        int position;
        std::int64_t deadlineNs;
        std::int64_t stampNs;
    };
    QList<Position> presented;

    bool update() override
    {
        if (pending == 0)
            return false;
        --pending;
        // A new picture makes the display compose, as the players' queued draws do.
        vortelan::Direct2DGraphics::current()->beginDraw(0);
        return true;
    }
    void shownAt(std::int64_t ticks) override { shownNs << ticks * (1'000'000'000 / platform::kClockFrequency); }
};

void onMediaFrame(void* context, Trial*, int position, std::int64_t deadlineNs, std::int64_t stampNs)
{
    auto* media = static_cast<MediaPictures*>(context);
    media->presented << MediaPictures::Position{position, deadlineNs, stampNs};
    if (position == 1) {
        media->pending = 1;
        // Two pictures the player replaced before the run thread took them.
        vortelan::currentGraphics->countDroppedPictures(2);
    } else if (position == 4) {
        media->script->abortFlags.trialQuit = true;
    }
}

} // namespace

// Frames at the first and the fifth position: a picture of a playing medium that comes between them
// reaches the display at the next deadline, and the pictures the player dropped are in the Timing lines.
TEST(TrialFrames, AMediaPictureBetweenFramesIsHandedOverAtTheNextDeadline)
{
    platform::TestClockScope clock;
    std::unique_ptr<vortelan::Logger> logger;
    if (!vortelan::Logger::instance())
        logger = std::make_unique<vortelan::Logger>();
    TrialWorld world(QStringLiteral("<text a> /items = (\"A\") </text>\n"
                                    "<trial t1> /stimulusframes = [1 = a; 5 = a] /validresponse = (\" \") </trial>\n"),
                     Script::RunModeHuman, 60);
    ASSERT_TRUE(world.prepared);
    MediaPictures media;
    media.script = world.script;
    vortelan::currentGraphics->addUpdatable(&media);
    const qint64 logStart = logSize();
    vortelan::resetRunFrameTiming();
    vortelan::setFrameTimingObserver(&onMediaFrame, &media);
    world.trial(QStringLiteral("t1"))->run(1, 1);
    vortelan::setFrameTimingObserver(nullptr, nullptr);
    vortelan::currentGraphics->removeUpdatable(&media);

    ASSERT_GE(media.presented.size(), 3);
    ASSERT_EQ(media.shownNs.size(), 1);
    EXPECT_EQ(media.presented.at(2).position, 2);
    EXPECT_EQ(media.shownNs.at(0), media.presented.at(2).stampNs);
    EXPECT_EQ(media.presented.at(2).stampNs / 1000, media.presented.at(2).deadlineNs / 1000);
    EXPECT_EQ(world.trial(QStringLiteral("t1"))->droppedPictures, 2);
    EXPECT_EQ(vortelan::runFrameTiming().droppedPictures, 2);
    EXPECT_EQ(world.trial(QStringLiteral("t1"))->lateFrames, 0);
    EXPECT_TRUE(logTail(logStart).contains("Timing\tTrial=t1\tLateFrames=0\tWorst=0.0 ms\tDroppedPictures=2"))
        << logTail(logStart).toStdString();
}

namespace {

// A key press stamped `afterMs` after the picture of the frame at `position`, put in the keyboard
// buffer as that frame is handed over: before the input is armed, as a press in the first refresh
// after the picture is.
struct PressAfterPicture
{
    int position = 0;
    int afterMs = 0;
    QList<Presented> presented;
};

void onPressFrame(void* context, Trial*, int position, std::int64_t deadlineNs, std::int64_t stampNs)
{
    auto* press = static_cast<PressAfterPicture*>(context);
    const qint64 t0Ns = deadlineNs - qint64(double(position + 1) * (1000.0 / 60.0) * 1000.0) * 1000;
    press->presented << Presented{position, (deadlineNs - t0Ns) / 1000, (stampNs - t0Ns) / 1000};
    if (position == press->position) {
        const std::int64_t stampTicks = stampNs / (1'000'000'000 / platform::kClockFrequency);
        vortelan::DeviceInput::instance()->insertKeyboardMessage(
            57, stampTicks + std::int64_t(press->afterMs) * (platform::kClockFrequency / 1000));
    }
}

} // namespace

// A response time runs from the picture of the frame at which the response begins, in every layout:
// frames before the response, responses during the frames, a begin-response frame, one frame. Every
// frame, the last one of a response phase too, reaches the display at its own deadline.
TEST(TrialFrames, TheResponseTimeCountsFromThePictureOfTheFrameThatBeginsTheResponse)
{
    const struct {
        const char* frames;
        const char* settings;
        int pressPosition; // the frame whose picture the press follows
        int afterMs;
        int latency;
    } cases[] = {
        {"1 = a; 31 = b", "", 30, 300, 300},
        {"1 = a; 31 = b", "", 30, 5, 5},
        {"1 = a; 2 = b; 3 = a", "", 2, 1, 1},
        // Responses during the frames: from the first frame's picture; the last frame is on time.
        {"1 = a; 31 = b", "/beginresponsetime = 0", 30, 7, 500 + 7},
        {"1 = a; 2 = b; 3 = a; 4 = b; 5 = a", "/beginresponseframe = 2", 4, 20, 3 * 1000 / 60 + 20},
        {"1 = a", "", 0, 7, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.frames) + " " + c.settings + " +" + std::to_string(c.afterMs));
        platform::TestClockScope clock;
        TrialWorld world(QStringLiteral("<text a> /items = (\"A\") </text>\n"
                                        "<text b> /items = (\"B\") </text>\n"
                                        "<trial t1> /stimulusframes = [%1] /validresponse = (\" \") /timeout = 2000 %2 "
                                        "</trial>\n")
                             .arg(QLatin1String(c.frames), QLatin1String(c.settings)),
                         Script::RunModeHuman, 60);
        ASSERT_TRUE(world.prepared);
        Trial* t1 = world.trial(QStringLiteral("t1"));
        PressAfterPicture press;
        press.position = c.pressPosition;
        press.afterMs = c.afterMs;
        vortelan::setFrameTimingObserver(&onPressFrame, &press);
        world.run(QStringLiteral("t1"));
        vortelan::setFrameTimingObserver(nullptr, nullptr);

        EXPECT_EQ(world.number(QStringLiteral("trial.t1.response")), 57);
        EXPECT_EQ(world.number(QStringLiteral("trial.t1.latency")), c.latency);
        ASSERT_FALSE(press.presented.isEmpty());
        for (const Presented& frame : press.presented)
            EXPECT_EQ(frame.stampUs, frame.deadlineUs) << "position " << frame.position;
        EXPECT_EQ(press.presented.last().position, t1->frameCount() - 1);
        // The onsets count from the first frame's picture in either phase.
        EXPECT_EQ(world.number(QStringLiteral("text.a.stimulusonset")), 0);
    }
}

namespace {

// A player of 10 ms pictures on the test clock: each pump that finds a new one takes it; those made
// between two pumps' looks replace each other and are dropped, as a player's are.
struct TenMsPictures : vortelan::IUpdatable
{
    static constexpr std::int64_t pictureTicks = platform::kClockFrequency / 100;
    std::int64_t start = 0;
    int made = 0;
    QList<std::int64_t> shown;

    bool update() override
    {
        const std::int64_t now = platform::clockTicks();
        if (start == 0)
            start = now;
        const int due = int((now - start) / pictureTicks) + 1;
        if (due == made)
            return false;
        vortelan::currentGraphics->countDroppedPictures(due - made - 1);
        made = due;
        vortelan::Direct2DGraphics::current()->beginDraw(0);
        return true;
    }
    void shownAt(std::int64_t ticks) override { shown << ticks; }
};

} // namespace

// A medium of 10 ms pictures while the trial waits for its response, on a 60 Hz display: one picture
// a refresh reaches the display, handed over at the refresh, and the pictures it never took count as
// dropped. The test clock moves a quarter of a millisecond at each turn of the run thread's events.
TEST(TrialFrames, MediaPicturesDuringTheResponseWaitGoOneARefreshAtTheRefresh)
{
    platform::TestClockScope clock;
    TrialWorld world(QStringLiteral("<text a> /items = (\"A\") </text>\n"
                                    "<trial t1> /stimulusframes = [1 = a] /validresponse = (\" \") </trial>\n"),
                     Script::RunModeHuman, 60);
    ASSERT_TRUE(world.prepared);
    TenMsPictures media;
    vortelan::currentGraphics->addUpdatable(&media);
    constexpr std::int64_t ms = platform::kClockFrequency / 1000;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        platform::advanceTestClock(ms / 4);
        if (media.start != 0 && platform::clockTicks() - media.start >= 2000 * ms)
            world.script->abortFlags.trialQuit = true;
    });
    ticker.start();
    world.trial(QStringLiteral("t1"))->run(1, 1);
    ticker.stop();
    vortelan::currentGraphics->removeUpdatable(&media);

    // 2 s of a 60 Hz display.
    ASSERT_GE(media.shown.size(), 100);
    EXPECT_LE(media.shown.size(), 121);
    const double period = double(platform::kClockFrequency) / 60;
    for (int i = 0; i < media.shown.size(); ++i) {
        const std::int64_t stamp = media.shown.at(i);
        // A frame's deadline is whole µs: up to a µs before the blank it is handed over for.
        const std::int64_t blank = vortelan::currentGraphics->nextBlankAfter(stamp + ms / 100) - std::int64_t(period + 0.5);
        EXPECT_LE(stamp - blank, ms) << "picture " << i << " went " << (stamp - blank) / double(ms)
                                     << " ms after its refresh";
        if (i > 0) {
            EXPECT_GE(stamp - media.shown.at(i - 1), std::int64_t(period) - ms) << "two pictures in a refresh at " << i;
        }
    }
    Trial* t1 = world.trial(QStringLiteral("t1"));
    EXPECT_NEAR(double(t1->droppedPictures + media.shown.size()), double(media.made), 1.0);
    EXPECT_GE(t1->droppedPictures, 60);
}

namespace {

// Two presses that the run thread gets to only after the picture of the frame at `position` armed the
// input: one stamped 5 ms before that picture (pressed as the target was on its way), then one 30 ms
// after it.
struct LatePresses
{
    bool mouse = false;
    int position = 0;
};

void onLatePressFrame(void* context, Trial*, int position, std::int64_t, std::int64_t stampNs)
{
    const auto* presses = static_cast<const LatePresses*>(context);
    if (position != presses->position)
        return;
    constexpr std::int64_t ms = platform::kClockFrequency / 1000;
    const std::int64_t picture = stampNs / (1'000'000'000 / platform::kClockFrequency);
    const bool mouse = presses->mouse;
    QTimer::singleShot(0, [mouse, picture] {
        if (mouse) {
            const int monitor = vortelan::primaryRunWindow()->monitorIndex();
            vortelan::insertMouseMessage(vortelan::PointerCode::RButtonDown, 10, 10, monitor, picture - 5 * ms);
            vortelan::insertMouseMessage(vortelan::PointerCode::LButtonDown, 10, 10, monitor, picture + 30 * ms);
        } else {
            platform::KeyQueue& keys = vortelan::DeviceInput::instance()->keyQueue();
            keys.push({30, true, picture - 5 * ms});
            keys.push({57, true, picture + 30 * ms});
        }
    });
}

} // namespace

// A press made before the picture the response counts from is not the response, however late the run
// thread gets to it (a busy run thread takes the window system's events only after handing the picture
// over): the press after the picture is, timed from its own stamp.
TEST(TrialFrames, APressFromBeforeThePictureTheResponseCountsFromIsNotTakenWhenReadAfterIt)
{
    const struct {
        bool mouse;
        const char* frames;
        int position;
        const char* device;
        const char* valid;
        const char* response;
    } cases[] = {
        {true, "1 = a", 0, "/inputdevice = mouse", "(lbuttondown, rbuttondown)", "lbuttondown"},
        {true, "1 = a; 31 = b", 30, "/inputdevice = mouse", "(lbuttondown, rbuttondown)", "lbuttondown"},
        {false, "1 = a; 31 = b", 30, "", "(\"a\", \" \")", "57"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.frames) + " " + c.device);
        platform::TestClockScope clock;
        TrialWorld world(QStringLiteral("<text a> /items = (\"A\") </text>\n"
                                        "<text b> /items = (\"B\") </text>\n"
                                        "<trial t1> /stimulusframes = [%1] %2 /validresponse = %3 /timeout = 2000 "
                                        "</trial>\n")
                             .arg(QLatin1String(c.frames), QLatin1String(c.device), QLatin1String(c.valid)),
                         Script::RunModeHuman, 60);
        ASSERT_TRUE(world.prepared);
        LatePresses presses{c.mouse, c.position};
        vortelan::setFrameTimingObserver(&onLatePressFrame, &presses);
        world.run(QStringLiteral("t1"));
        vortelan::setFrameTimingObserver(nullptr, nullptr);

        EXPECT_EQ(world.string(QStringLiteral("trial.t1.response")).toStdString(), c.response);
        EXPECT_EQ(world.number(QStringLiteral("trial.t1.latency")), 30);
    }
}
