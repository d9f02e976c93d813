// Animated GIFs: the loader's reading of screens, tables, frames, delays and bad files, and the
// player's thread composing frames into its surface on the offscreen display.
#include "runtime/display/DrawingTestSupport.h"
#include "runtime/display/GifTestWriter.h"

#include "platform/graphics/Surface.h"
#include "platform/system/Clock.h"
#include "runtime/display/AnimatedGif.h"
#include "runtime/stimuli/AnimatedGIFPlayer.h"

#include "support/MessageRecorder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

using vortelan::AnimatedGif;
using vortelan::AnimatedGIFPlayer;

namespace {

const QVector<QRgb> kGifTable = {qRgb(255, 255, 255), qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 255, 0)};
enum GifIndex { GifWhite = 0, GifRed = 1, GifBlue = 2, GifGreen = 3 };

long peakResidentKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

class AnimatedGifTest : public DrawingTest
{
protected:
    void SetUp() override
    {
        DrawingTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        display->fillScreen(rgba(255, 255, 255), 0);
    }

    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }

    AnimatedGif* load(const QString& path)
    {
        if (!display->loadAnimatedGif(path))
            return nullptr;
        AnimatedGif* gif = nullptr;
        display->findAnimatedGif(path, &gif);
        return gif;
    }

    QImage surfaceOf(AnimatedGIFPlayer& player)
    {
        vortelan::GraphicsLock lock(display.get());
        return player.surface() ? player.surface()->image().copy() : QImage();
    }

    // Polls until the condition holds or 10 s have passed.
    template <typename F>
    bool waitFor(F condition)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > 10000)
                return false;
            QThread::msleep(1);
        }
        return true;
    }

    QTemporaryDir m_dir;
};

TEST_F(AnimatedGifTest, TheLoaderReadsFramesDelaysDisposalsAndTransparency)
{
    TestGifFrame first = solidTestGifFrame(0, 0, 4, 4, GifRed, 10);
    first.disposal = 2;
    TestGifFrame second = solidTestGifFrame(1, 2, 2, 2, GifBlue, 0);
    second.transparentIndex = GifGreen;
    second.pixels[0] = GifGreen;
    second.disposal = 3;
    TestGifFrame third = solidTestGifFrame(0, 0, 1, 1, GifWhite, 2);
    third.withControlBlock = false;
    const QString path = file(QStringLiteral("A.gif"), writeTestGif(4, 4, kGifTable, GifBlue, {first, second, third}));
    AnimatedGif* gif = load(path);
    ASSERT_NE(gif, nullptr);
    EXPECT_EQ(gif->width, 4);
    EXPECT_EQ(gif->frameCount, 3);
    EXPECT_EQ(gif->backgroundColor.toArgb(), rgba(0, 0, 255).toArgb());
    ASSERT_EQ(gif->frames.size(), 3);
    // Hundredths become ms, at least 5; a frame without a control block waits the least.
    EXPECT_EQ(gif->frames[0]->delay, 100);
    EXPECT_EQ(gif->frames[1]->delay, 5);
    EXPECT_EQ(gif->frames[2]->delay, 5);
    EXPECT_EQ(gif->frames[0]->disposal, 2);
    EXPECT_EQ(QRect(gif->frames[1]->left, gif->frames[1]->top, gif->frames[1]->width, gif->frames[1]->height),
              QRect(1, 2, 2, 2));
    EXPECT_FALSE(gif->frames[0]->transparent);
    EXPECT_TRUE(gif->frames[1]->transparent);
    EXPECT_EQ(gif->frames[1]->imageKey, path + QStringLiteral("-1"));

    const QImage opaque = display->imageCache.value(gif->frames[0]->imageKey);
    EXPECT_EQ(opaque.pixel(3, 3), qRgb(255, 0, 0)) << "no transparency: opaque";
    const QImage keyed = display->imageCache.value(gif->frames[1]->imageKey);
    EXPECT_EQ(qAlpha(keyed.pixel(0, 0)), 0);
    EXPECT_EQ(keyed.pixel(1, 1), qRgb(0, 0, 255));

    // A name differing only in case is another file with frames of its own.
    const QString lower = file(QStringLiteral("a.gif"), writeTestGif(2, 2, kGifTable, 0, {solidTestGifFrame(0, 0, 2, 2, GifGreen, 1)}));
    AnimatedGif* other = load(lower);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, gif);
    EXPECT_EQ(display->imageCache.value(lower + QStringLiteral("-0")).pixel(0, 0), qRgb(0, 255, 0));
    EXPECT_EQ(display->imageCache.value(path + QStringLiteral("-0")).pixel(0, 0), qRgb(255, 0, 0));
}

TEST_F(AnimatedGifTest, InterlacedRowsAndLocalTablesComeOutInPlace)
{
    TestGifFrame frame;
    frame.width = 1;
    frame.height = 10;
    frame.interlaced = true;
    frame.localTable = kGifTable;
    for (int y = 0; y < 10; ++y)
        frame.pixels << std::uint8_t(y % 4);
    AnimatedGif* gif = load(file(QStringLiteral("i.gif"), writeTestGif(1, 10, {}, 0, {frame})));
    ASSERT_NE(gif, nullptr);
    EXPECT_EQ(gif->backgroundColor.toArgb(), 0u) << "no global table: a transparent background";
    const QImage image = display->imageCache.value(gif->frames[0]->imageKey);
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(image.pixel(0, y), kGifTable[y % 4]) << y;
}

TEST_F(AnimatedGifTest, BadFilesFailTheLoadWithTheirCodesAndNothingHuge)
{
    testsupport::MessageRecorder recorder;
    TestGifFrame pastTable = solidTestGifFrame(0, 0, 1, 1, 0, 1);
    pastTable.localTable = {qRgb(1, 2, 3), qRgb(4, 5, 6)};
    pastTable.transparentIndex = 7;
    const QByteArray good = writeTestGif(8, 8, kGifTable, 0, {solidTestGifFrame(0, 0, 8, 8, GifRed, 1)});
    TestGifFrame wide = solidTestGifFrame(0, 0, 20000, 1, 0, 1);
    struct Case
    {
        const char* name;
        QByteArray bytes;
        const char* code; // empty: a failure without a WIC code
    };
    const Case cases[] = {
        {"text.gif", QByteArray("this is no picture at all"), "88982f50"},
        {"cut.gif", good.left(good.size() - 12), "88982f60"},
        {"huge.gif", writeTestGif(60000, 60000, kGifTable, 0, {solidTestGifFrame(0, 0, 1, 1, 0, 1)}), "8007000e"},
        {"wide.gif", writeTestGif(8, 8, kGifTable, 0, {wide}), "8007000e"},
        {"past.gif", writeTestGif(4, 4, {}, 0, {pastTable}), "88982f60"},
    };
    const long before = peakResidentKb();
    for (const Case& c : cases) {
        recorder.clear();
        EXPECT_EQ(load(file(QLatin1String(c.name), c.bytes)), nullptr) << c.name;
        const QString posted = recorder.texts().join(QLatin1Char('\n'));
        EXPECT_TRUE(posted.contains(QStringLiteral("WIC Error: 0x%1").arg(QLatin1String(c.code)))) << c.name << ": "
                                                                                                 << posted.toStdString();
        EXPECT_TRUE(posted.contains(QStringLiteral("File win\\AnimatedGifLoader"))) << posted.toStdString();
    }
    EXPECT_LT(peakResidentKb() - before, 100 * 1024) << "declared sizes are never allocated";
    EXPECT_LT(cases[2].bytes.size(), 400);
}

TEST_F(AnimatedGifTest, ThePlayerDisposesToTheBackgroundAndLetsTheScreenShowThrough)
{
    TestGifFrame first = solidTestGifFrame(0, 0, 4, 4, GifRed, 1);
    first.disposal = 2;
    const TestGifFrame second = solidTestGifFrame(0, 0, 2, 2, GifBlue, 1000);
    AnimatedGif* gif = load(file(QStringLiteral("d.gif"), writeTestGif(4, 4, kGifTable, GifGreen, {first, second})));
    ASSERT_NE(gif, nullptr);
    AnimatedGIFPlayer player(nullptr, 0, 0);
    ASSERT_TRUE(player.load(gif->path, false));
    ASSERT_TRUE(player.setRect(0, 0, 4, 4));
    ASSERT_TRUE(player.play());
    ASSERT_TRUE(waitFor([&] { return player.currentFrame() == 1; }));
    QThread::msleep(50);
    const QImage composed = surfaceOf(player);
    EXPECT_EQ(composed.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(composed.pixel(3, 3), qRgb(0, 255, 0)) << "the first frame's rectangle went back to the background";
    ASSERT_TRUE(player.shutdown());

    // Without a global table the background is transparent: around a small frame the screen shows.
    TestGifFrame small = solidTestGifFrame(0, 0, 2, 2, GifRed, 1);
    small.localTable = kGifTable;
    AnimatedGif* bare = load(file(QStringLiteral("bare.gif"), writeTestGif(4, 4, {}, 0, {small})));
    ASSERT_NE(bare, nullptr);
    AnimatedGIFPlayer shown(nullptr, 0, 0);
    ASSERT_TRUE(shown.load(bare->path, false));
    ASSERT_TRUE(shown.setRect(100, 100, 40, 40));
    ASSERT_TRUE(shown.play());
    bool playing = true;
    ASSERT_TRUE(waitFor([&] { return shown.isPlaying(playing) && !playing; }));
    EXPECT_TRUE(display->stageFrame(true)) << "a frame waits, so the step presents";
    const QImage screen = frame();
    EXPECT_EQ(screen.pixel(105, 105), qRgb(255, 0, 0));
    EXPECT_EQ(screen.pixel(135, 135), kWhite);
    EXPECT_EQ(shown.currentFrame(), 0) << "without loop the last frame stays";
}

TEST_F(AnimatedGifTest, ADestinationPastTheCanvasIsClippedAndTheSourceShrinks)
{
    TestGifFrame halves = solidTestGifFrame(0, 0, 100, 100, GifRed, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 50; x < 100; ++x)
            halves.pixels[y * 100 + x] = GifBlue;
    AnimatedGif* gif = load(file(QStringLiteral("h.gif"), writeTestGif(100, 100, kGifTable, 0, {halves})));
    ASSERT_NE(gif, nullptr);
    AnimatedGIFPlayer player(nullptr, 0, 0);
    ASSERT_TRUE(player.load(gif->path, false));
    ASSERT_TRUE(player.setRect(700, 500, 200, 200));
    ASSERT_TRUE(player.play());
    ASSERT_TRUE(waitFor([&] { return player.update(); }));
    ASSERT_TRUE(display->present(0));
    const QImage screen = frame();
    // Only the left half of the source fits, drawn at twice its size.
    EXPECT_EQ(screen.pixel(790, 550), qRgb(255, 0, 0));
    EXPECT_EQ(screen.pixel(705, 505), qRgb(255, 0, 0));
    EXPECT_EQ(screen.pixel(695, 505), kWhite);
    ASSERT_TRUE(player.shutdown());
}

TEST_F(AnimatedGifTest, ALoopStartsEachRoundFromTheBackground)
{
    const TestGifFrame corner = solidTestGifFrame(2, 2, 2, 2, GifRed, 60);
    const TestGifFrame other = solidTestGifFrame(0, 0, 2, 2, GifBlue, 1);
    AnimatedGif* gif = load(file(QStringLiteral("l.gif"), writeTestGif(4, 4, kGifTable, GifWhite, {corner, other})));
    ASSERT_NE(gif, nullptr);
    AnimatedGIFPlayer player(nullptr, 0, 0);
    ASSERT_TRUE(player.load(gif->path, true));
    ASSERT_TRUE(player.setRect(0, 0, 4, 4));
    ASSERT_TRUE(player.play());
    ASSERT_TRUE(waitFor([&] { return player.currentFrame() == 1; }));
    ASSERT_TRUE(waitFor([&] { return player.currentFrame() == 0; }));
    QThread::msleep(20);
    const QImage composed = surfaceOf(player);
    EXPECT_EQ(composed.pixel(3, 3), qRgb(255, 0, 0));
    EXPECT_EQ(composed.pixel(0, 0), qRgb(255, 255, 255)) << "the wrap cleared the second frame";
    bool playing = false;
    ASSERT_TRUE(player.isPlaying(playing));
    EXPECT_TRUE(playing);
    ASSERT_TRUE(player.stop());
    ASSERT_TRUE(player.isPlaying(playing));
    EXPECT_FALSE(playing);
}

// The cases that time the player's thread run alone.
class AnimatedGifTimingRunSerial : public AnimatedGifTest
{
};

TEST_F(AnimatedGifTimingRunSerial, FramesWaitTheirDelays)
{
    AnimatedGif* gif = load(file(QStringLiteral("t.gif"),
                                 writeTestGif(2, 2, kGifTable, 0,
                                              {solidTestGifFrame(0, 0, 2, 2, GifRed, 10), solidTestGifFrame(0, 0, 2, 2, GifBlue, 0),
                                               solidTestGifFrame(0, 0, 2, 2, GifGreen, 2), solidTestGifFrame(0, 0, 2, 2, GifRed, 100)})));
    ASSERT_NE(gif, nullptr);
    AnimatedGIFPlayer player(nullptr, 0, 0);
    ASSERT_TRUE(player.load(gif->path, false));
    ASSERT_TRUE(player.setRect(0, 0, 2, 2));
    // On the test clock, moved a millisecond at each look: a change is read off as the milliseconds
    // since play(). The thread may take a few looks to notice a step, which only makes a change later.
    constexpr std::int64_t ticksPerMs = platform::kClockFrequency / 1000;
    platform::TestClockScope clock;
    const std::int64_t start = platform::clockTicks();
    ASSERT_TRUE(player.play());
    std::int64_t changes[3] = {0, 0, 0};
    for (int index = 1; index <= 3; ++index) {
        ASSERT_TRUE(waitFor([&] {
            if (player.currentFrame() >= index)
                return true;
            platform::advanceTestClock(ticksPerMs);
            return false;
        })) << "frame " << index << " never came";
        changes[index - 1] = (platform::clockTicks() - start) / ticksPerMs;
    }
    // Each frame stays its delay (a delay of 0 stays 5 ms), so each change comes no sooner than the
    // delays before it, less two refreshes (60 Hz): a frame is composed a refresh ahead of its own,
    // which is the refresh nearest its time. Far later would be a delay counted in the wrong unit.
    const std::int64_t expected[3] = {100, 5, 20};
    std::int64_t due = 0;
    for (int i = 0; i < 3; ++i) {
        due += expected[i];
        EXPECT_GE(changes[i] + 34, due) << "change " << i + 1 << " came at " << changes[i] << " ms";
        EXPECT_LT(changes[i], due * 10) << "change " << i + 1 << " came at " << changes[i] << " ms";
    }
    ASSERT_TRUE(player.shutdown());
}

TEST_F(AnimatedGifTimingRunSerial, StopEndsALongDelayAtOnceAndPlayResumesThere)
{
    AnimatedGif* gif = load(file(QStringLiteral("s.gif"),
                                 writeTestGif(2, 2, kGifTable, 0,
                                              {solidTestGifFrame(0, 0, 2, 2, GifRed, 1), solidTestGifFrame(0, 0, 2, 2, GifBlue, 1000)})));
    ASSERT_NE(gif, nullptr);
    AnimatedGIFPlayer player(nullptr, 0, 0);
    ASSERT_TRUE(player.load(gif->path, false));
    ASSERT_TRUE(player.setRect(0, 0, 2, 2));
    ASSERT_TRUE(player.play());
    ASSERT_TRUE(waitFor([&] { return player.currentFrame() == 1; }));
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(player.stop());
    // The delay is 10 s; a stop that waited for it would take that long.
    EXPECT_LT(timer.elapsed(), 500);
    EXPECT_EQ(player.currentFrame(), 1);
    ASSERT_TRUE(player.play());
    QThread::msleep(20);
    EXPECT_EQ(player.currentFrame(), 1) << "a new play resumes where the last stopped";
    ASSERT_TRUE(player.shutdown());
    EXPECT_EQ(player.currentFrame(), 0);
}

// The run thread of a busy machine takes a picture and shows it late, past the refresh it was
// composed for: the next picture still waits its delay from when the late one really came, and is
// not composed before then (it would follow the late one at the next refresh). Taken before its
// refresh had passed (a 30 ms picture), or only after (a 100 ms one).
TEST_F(AnimatedGifTimingRunSerial, APictureShownLateIsHeldItsDelayFromWhenItCame)
{
    struct Case {
        int delayMs;
        int takenAtMs;
        int shownAtMs;
    };
    // The 30 ms picture is shown within the time the player waits for a taken picture's word (its
    // refresh and its delay after), which a picture whose word never comes does not outlast.
    const Case cases[] = {{30, 0, 45}, {100, 50, 60}};
    constexpr std::int64_t ticksPerMs = platform::kClockFrequency / 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delayMs);
        AnimatedGif* gif = load(file(QStringLiteral("late%1.gif").arg(c.delayMs),
                                     writeTestGif(2, 2, kGifTable, 0,
                                                  {solidTestGifFrame(0, 0, 2, 2, GifRed, c.delayMs / 10),
                                                   solidTestGifFrame(0, 0, 2, 2, GifBlue, 100)})));
        ASSERT_NE(gif, nullptr);
        AnimatedGIFPlayer player(nullptr, 0, 0);
        ASSERT_TRUE(player.load(gif->path, false));
        ASSERT_TRUE(player.setRect(0, 0, 2, 2));
        platform::TestClockScope clock;
        const std::int64_t start = platform::clockTicks();
        const std::int64_t blank = display->nextBlankAfter(start);
        const std::int64_t period = display->nextBlankAfter(blank + 1) - blank;
        const auto msSinceStart = [&] { return (platform::clockTicks() - start) / ticksPerMs; };
        ASSERT_TRUE(player.play());
        ASSERT_TRUE(waitFor([&] { return surfaceOf(player).pixel(0, 0) == qRgb(255, 0, 0); }));
        // The run thread is busy elsewhere until it takes the first picture, and shows it later still.
        while (msSinceStart() < c.takenAtMs) {
            platform::advanceTestClock(ticksPerMs);
            QThread::msleep(1);
        }
        ASSERT_TRUE(waitFor([&] { return player.update(); }));
        while (msSinceStart() < c.shownAtMs) {
            platform::advanceTestClock(ticksPerMs);
            QThread::msleep(1);
            ASSERT_FALSE(player.update()) << "the next picture came at " << msSinceStart()
                                          << " ms, before the first was shown";
        }
        const std::int64_t shown = platform::clockTicks();
        player.shownAt(shown);
        // The next picture is composed just after the refresh before the one nearest its time, counted
        // from the refresh that showed the late one.
        const std::int64_t shownRefresh = display->nextBlankAfter(shown - period);
        std::int64_t next = -1;
        for (int step = 0; step < c.delayMs + 200 && next < 0; ++step) {
            if (player.update())
                next = platform::clockTicks();
            platform::advanceTestClock(ticksPerMs);
            QThread::msleep(1);
        }
        ASSERT_GE(next, 0) << "the next picture never came";
        EXPECT_GE(next - shownRefresh, c.delayMs * ticksPerMs - period * 3 / 2)
            << "the next picture came " << (next - shownRefresh) / ticksPerMs << " ms after the refresh of the late one";
        ASSERT_TRUE(player.shutdown());
    }
}
