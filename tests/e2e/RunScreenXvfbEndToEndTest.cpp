// What the participant's screen holds during a run, on a private X server: the run window alone until
// the last trial has ended; the window that shows the storing of the data may come only after it; the
// box of a run that finds another run on the screen, and how a signal closes it; the pictures of a
// playing GIF or video from their onset on, as the server has them.
#include "e2e/XvfbParticipantRun.h"
#include "support/ClipWriter.h"
#include "support/peers/HttpPeer.h"

#include "platform/graphics/ServerTime.h"
#include "runtime/display/GifTestWriter.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

namespace runscreenxvfb {

class RunScreenXvfbTest : public xvfbrun::XvfbParticipantRun
{
protected:
    // The ids of the visible top-level windows of the program, the root window left out.
    QStringList programWindows()
    {
        QString root;
        QString found;
        xdotool({QStringLiteral("search"), QStringLiteral("--maxdepth"), QStringLiteral("0"), QString()}, &root);
        xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                 QString::number(process.processId()), QString()},
                &found);
        QStringList windows = found.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        windows.removeAll(root.trimmed());
        return windows;
    }

    QSize windowSize(const QString& window)
    {
        QString shell;
        xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}, &shell);
        const QRegularExpressionMatch width = QRegularExpression(QStringLiteral("WIDTH=(\\d+)")).match(shell);
        const QRegularExpressionMatch height = QRegularExpression(QStringLiteral("HEIGHT=(\\d+)")).match(shell);
        return QSize(width.captured(1).toInt(), height.captured(1).toInt());
    }

    // The pictures the run's Timing line counts as never shown; -1 when the log has no such line.
    static int droppedPictures(const QString& log)
    {
        const QRegularExpressionMatch dropped = QRegularExpression(
            QStringLiteral("\tTiming\tFrames=\\d+\tLateFrames=\\d+\tWorst=[0-9.]+ ms\tDroppedPictures=(\\d+)")).match(log);
        return dropped.hasMatch() ? dropped.captured(1).toInt() : -1;
    }

    // The records the run has written so far (a line per trial, written when the trial ends).
    int recordsSoFar() const
    {
        const QByteArray text = testsupport::readFile(dir.filePath(QStringLiteral("ten_raw.vtdat")));
        return qMax(0, text.count('\n') - 1);
    }
};

// Watches a few pixels of the server's screen from a connection of its own, as fast as the server
// answers, and keeps every change of them with the time it was seen. Before each look it reads the
// server's own time: as the server handles a connection's requests in order, a change first seen in a
// look came between the time read before the look before it and the time read after it, however
// late this thread ran.
class ScreenWatch
{
public:
    // The pixels as the server had them between askedMs and ms.
    struct Sample {
        double ms;
        std::vector<QRgb> pixels;
        double askedMs;
        // When the look before this one was asked, which still saw the pixels before: a change came
        // after it.
        double previousAskedMs;
        // The server's ms between which the change came; -1 where the server's time cannot be read.
        std::int64_t serverFromMs = -1;
        std::int64_t serverToMs = -1;
    };

    ScreenWatch(const QString& display, std::vector<QPoint> points) : m_points(std::move(points))
    {
        m_connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_thread = std::thread([this] { run(); });
    }

    ~ScreenWatch()
    {
        stop();
        xcb_disconnect(m_connection);
    }

    bool watching() const { return m_thread.joinable(); }

    // The changes seen, the first sample included.
    std::vector<Sample> stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_samples;
    }

private:
    void run()
    {
        const auto start = std::chrono::steady_clock::now();
        double previousAsked = 0;
        std::int64_t previousServerMs = -1;
        bool toFollows = false;
        while (!m_stop) {
            const std::int64_t serverMs = platform::serverTimeMs(m_connection);
            if (std::exchange(toFollows, false))
                m_samples.back().serverToMs = serverMs;
            const double asked = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            std::vector<QRgb> pixels;
            for (const QPoint& point : m_points) {
                xcb_get_image_reply_t* reply = xcb_get_image_reply(
                    m_connection,
                    xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, std::int16_t(point.x()),
                                  std::int16_t(point.y()), 1, 1, ~0u),
                    nullptr);
                QRgb pixel = 0;
                if (reply && xcb_get_image_data_length(reply) >= 4) {
                    const std::uint8_t* bgrx = xcb_get_image_data(reply);
                    pixel = qRgb(bgrx[2], bgrx[1], bgrx[0]);
                }
                std::free(reply);
                pixels.push_back(pixel);
            }
            if (m_samples.empty() || m_samples.back().pixels != pixels) {
                m_samples.push_back(
                    {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                     pixels, asked, previousAsked, previousServerMs < 0 ? serverMs : previousServerMs, -1});
                toFollows = true;
            }
            previousAsked = asked;
            previousServerMs = serverMs;
        }
        if (toFollows)
            m_samples.back().serverToMs = platform::serverTimeMs(m_connection);
    }

    std::vector<QPoint> m_points;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::vector<Sample> m_samples;
};

} // namespace runscreenxvfb

using runscreenxvfb::RunScreenXvfbTest;
using runscreenxvfb::ScreenWatch;

TEST_F(RunScreenXvfbTest, AGifOrAVideoChangesPictureFromItsOnsetThroughTheFramesAndTheResponseWait)
{
    // The medium from the first frame, a blue square from 2.5 s, the trial's end 3 s later without a
    // response (the time-out counts the pre-trial pause). Watched: a spot that tells the medium's pictures apart, and the square's spot. The
    // medium must show from its onset and keep changing before the square's frame (the frames
    // before the last) and after it (the response wait). How many of its pictures a busy machine
    // gets to the screen is its own affair; the run's log counts those that never did.
    QList<TestGifFrame> frames;
    for (int i = 0; i < 40; ++i)
        frames << solidTestGifFrame(0, 0, 64, 64, i % 2, 3);
    testsupport::writeFile(dir.filePath(QStringLiteral("fast.gif")),
                           writeTestGif(64, 64, {qRgb(255, 0, 0), qRgb(0, 160, 0)}, 0, frames));
    testsupport::ClipSpec spec;
    spec.frames = 180;
    spec.toneHz = 0;
    ASSERT_TRUE(testsupport::writeTestClip(dir.filePath(QStringLiteral("clip.mkv")), spec));
    struct Case {
        const char* item;
        // Where the medium's pictures differ: the GIF's centre; the clip's frame-number blocks (80, 60
        // its top left corner at 640 x 480 centred on 800 x 600).
        std::vector<QPoint> spots;
    };
    // 30 ms pictures (the GIF), 33.3 ms (the clip): at 60 Hz each has a blank of its own.
    const Case cases[] = {
        {"fast.gif", {{400, 300}}},
        {"clip.mkv", {{100, 80}, {140, 80}, {180, 80}, {220, 80}, {260, 80}, {300, 80}, {340, 80}, {380, 80},
                      {420, 80}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        write(QStringLiteral("media.vtx"),
              QByteArray("<video medium>\n/items = (\"") + c.item + "\")\n/loop = true\n</video>\n"
                  "<shape square>\n/shape = rectangle\n/color = blue\n/size = (40px, 40px)\n"
                  "/position = (5%, 95%)\n</shape>\n"
                  "<trial t>\n/stimulustimes = [0 = medium; 2500 = square]\n/validresponse = (57)\n"
                  "/pretrialpause = 1500\n/timeout = 7000\n</trial>\n"
                  "<block b>\n/trials = [1 = t]\n</block>\n");
        ASSERT_TRUE(start(QStringLiteral("media.vtx"))) << logText().toStdString();
        std::vector<QPoint> points = c.spots;
        points.push_back({40, 570});
        ScreenWatch watch(server->display(), points);
        ASSERT_TRUE(watch.watching());
        ASSERT_TRUE(process.waitForFinished(60000)) << logText().toStdString();
        const std::vector<ScreenWatch::Sample> samples = watch.stop();

        // The square's first sighting splits the trial; the medium's onset is its first change after
        // the run window showed.
        double squareAt = -1;
        for (const ScreenWatch::Sample& sample : samples) {
            if (squareAt < 0 && sample.pixels.back() == qRgb(0, 0, 255))
                squareAt = sample.ms;
        }
        ASSERT_GE(squareAt, 0) << "the square never showed";
        const std::vector<QRgb> screen = samples.front().pixels;
        double onset = -1;
        int before = 0;
        int after = 0;
        std::vector<QRgb> last;
        for (const ScreenWatch::Sample& sample : samples) {
            const std::vector<QRgb> medium(sample.pixels.begin(), sample.pixels.end() - 1);
            if (onset < 0) {
                if (medium == std::vector<QRgb>(screen.begin(), screen.end() - 1))
                    continue;
                onset = sample.ms;
            } else if (medium != last) {
                if (sample.ms < squareAt)
                    ++before;
                else if (sample.ms < squareAt + 2000)
                    ++after;
            }
            last = medium;
        }
        ASSERT_GE(onset, 0) << "the medium never showed";
        RecordProperty(std::string(c.item) + "_changes_before_square", before);
        RecordProperty(std::string(c.item) + "_changes_in_2s_after_square", after);
        RecordProperty(std::string(c.item) + "_onset_before_square_ms", int(squareAt - onset));
        const QString log = logText();
        RecordProperty(std::string(c.item) + "_dropped_pictures", droppedPictures(log));
        // The medium came before the square.
        EXPECT_LT(onset, squareAt);
        // One picture a refresh at most (60 Hz), in the frames and in the response wait alike.
        EXPECT_LE(before, int((squareAt - onset) * 60 / 1000) + 2);
        EXPECT_LE(after, 122);
        // It changed picture again and again before the square and after it: more often than the
        // trial's frames, which could change it once each, would.
        EXPECT_GE(before, 2) << "in the frames before the last";
        EXPECT_GE(after, 2) << "in the first 2 s of the response wait";
        EXPECT_GE(droppedPictures(log), 0) << "the run's log has no Timing line";
        EXPECT_EQ(process.exitCode(), 1) << log.toStdString();
    }
}

// A GIF of 10 ms pictures alone in a trial that waits for its response: the display takes one picture
// a refresh (60 Hz), at the refresh, and the rest count as dropped in the run's Timing line.
TEST_F(RunScreenXvfbTest, AGifOfTenMsPicturesWaitingForTheResponseReachesTheDisplayOnceARefresh)
{
    // Forty pictures of forty colours: every picture shown is a change of the watched spot.
    QVector<QRgb> colours;
    QList<TestGifFrame> frames;
    for (int i = 0; i < 40; ++i) {
        colours << qRgb(40 + i * 5, 200 - i * 4, (i * 37) % 256);
        frames << solidTestGifFrame(0, 0, 64, 64, i, 1);
    }
    testsupport::writeFile(dir.filePath(QStringLiteral("fast.gif")), writeTestGif(64, 64, colours, 0, frames));
    write(QStringLiteral("gif.vtx"), "<video medium>\n/items = (\"fast.gif\")\n/loop = true\n</video>\n"
                                     "<trial t>\n/stimulusframes = [1 = medium]\n/validresponse = (57)\n"
                                     "/pretrialpause = 1000\n/timeout = 4000\n</trial>\n"
                                     "<block b>\n/trials = [1 = t]\n</block>\n");
    ASSERT_TRUE(start(QStringLiteral("gif.vtx"))) << logText().toStdString();
    ScreenWatch watch(server->display(), {{400, 300}});
    ASSERT_TRUE(watch.watching());
    ASSERT_TRUE(process.waitForFinished(60000)) << logText().toStdString();
    const std::vector<ScreenWatch::Sample> samples = watch.stop();

    // The 2 s from 0.5 s after the GIF's first picture: the response wait.
    double onset = -1;
    for (const ScreenWatch::Sample& sample : samples) {
        if (onset < 0 && colours.contains(sample.pixels.front()))
            onset = sample.ms;
    }
    ASSERT_GE(onset, 0) << "the GIF never showed";
    int changes = 0;
    for (const ScreenWatch::Sample& sample : samples) {
        if (sample.ms >= onset + 500 && sample.ms < onset + 2500)
            ++changes;
    }
    // The pictures the GIF went through from its first sighting to its last, told by their colours (a
    // watch held up for forty of them and more counts fewer), and the time they took at most.
    int previous = -1;
    int passed = 0;
    double firstAsked = -1;
    double lastSeen = -1;
    for (const ScreenWatch::Sample& sample : samples) {
        const int index = colours.indexOf(sample.pixels.front());
        if (index < 0)
            continue;
        if (previous < 0)
            firstAsked = sample.askedMs;
        else
            passed += (index - previous + colours.size()) % colours.size();
        previous = index;
        lastSeen = sample.ms;
    }
    const int refreshes = int((lastSeen - firstAsked) * 60 / 1000) + 2;
    const QString log = logText();
    const int dropped = droppedPictures(log);
    RecordProperty("changes_in_2s", changes);
    RecordProperty("pictures_passed", passed);
    RecordProperty("dropped_pictures", dropped);
    // 120 refreshes in 2 s, and one change each at most; it kept changing all the while.
    EXPECT_LE(changes, 122);
    EXPECT_GE(changes, 2);
    // Of the pictures the GIF went through, the display showed one a refresh at most; the run counts
    // every other one as dropped (100 pictures a second for a display of 60: some 40 a second, fewer
    // when a busy machine draws fewer).
    ASSERT_GE(dropped, 0) << log.toStdString();
    EXPECT_GE(dropped, passed - refreshes) << log.toStdString();
    EXPECT_EQ(process.exitCode(), 1) << log.toStdString();
}

// A GIF's last picture leaves the screen when its trial ends, as a text's does: its area shows the
// screen's colour again through the post-trial pause, not only once the next trial paints (here a
// square elsewhere, after 3 s of pauses), whether the GIF loops or stopped at its last picture. A
// trial's duration counts its pre-trial pause: the GIF shows for 2.5 s and the square for 2.5 s
// whatever the responder does, so that a busy watcher still sees both pictures.
TEST_F(RunScreenXvfbTest, AGifLeavesTheScreenWhenItsTrialEnds)
{
    QList<TestGifFrame> frames;
    for (int i = 0; i < 20; ++i)
        frames << solidTestGifFrame(0, 0, 64, 64, i % 2, 3);
    testsupport::writeFile(dir.filePath(QStringLiteral("thirty.gif")),
                           writeTestGif(64, 64, {qRgb(255, 0, 0), qRgb(0, 160, 0)}, 0, frames));
    for (const char* loop : {"true", "false"}) {
        SCOPED_TRACE(loop);
        write(QStringLiteral("gone.vtx"),
              QByteArray("<video medium>\n/items = (\"thirty.gif\")\n/loop = ") + loop + "\n</video>\n"
                  "<shape square>\n/shape = rectangle\n/color = blue\n/size = (40px, 40px)\n"
                  "/position = (5%, 95%)\n</shape>\n"
                  "<trial gif>\n/stimulusframes = [1 = medium]\n/validresponse = (57)\n/pretrialpause = 500\n"
                  "/trialduration = 3000\n/posttrialpause = 1500\n</trial>\n"
                  "<trial next>\n/stimulusframes = [1 = square]\n/validresponse = (57)\n/pretrialpause = 1500\n"
                  "/trialduration = 4000\n</trial>\n"
                  "<block b>\n/trials = [1 = gif; 2 = next]\n</block>\n");
        // Watching before the program starts: a watcher that began once the window was found could
        // come after the GIF on a busy machine.
        ScreenWatch watch(server->display(), {{400, 300}, {40, 570}});
        ASSERT_TRUE(watch.watching());
        ASSERT_TRUE(start(QStringLiteral("gone.vtx"))) << logText().toStdString();
        ASSERT_TRUE(process.waitForFinished(60000)) << logText().toStdString();
        const std::vector<ScreenWatch::Sample> samples = watch.stop();
        EXPECT_EQ(process.exitCode(), 1) << logText().toStdString();

        const auto isGif = [](QRgb pixel) { return pixel == qRgb(255, 0, 0) || pixel == qRgb(0, 160, 0); };
        double gifFirst = -1;
        double gifLast = -1;
        double squareAt = -1;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (squareAt < 0 && samples[i].pixels.at(1) == qRgb(0, 0, 255))
                squareAt = samples[i].ms;
            if (squareAt < 0 && isGif(samples[i].pixels.at(0))) {
                if (gifFirst < 0)
                    gifFirst = samples[i].ms;
                // Until the sample that shows something else.
                gifLast = i + 1 < samples.size() ? samples[i + 1].ms : samples[i].ms;
            }
        }
        ASSERT_GE(gifFirst, 0) << "the GIF never showed";
        ASSERT_GE(squareAt, 0) << "the next trial never showed";
        RecordProperty(std::string("loop_") + loop + "_gif_gone_before_square_ms", int(squareAt - gifLast));
        // Gone with its trial, in a look before the one that showed the next trial's picture: not left for
        // that picture to paint over (the pauses between them last three seconds).
        EXPECT_LT(gifLast, squareAt) << "the GIF's picture stayed until " << gifLast << " ms, the square came at "
                                     << squareAt << " ms";
        // Its area shows the run window's colour, as before the GIF.
        std::vector<QRgb> atSquare;
        for (const ScreenWatch::Sample& sample : samples) {
            if (sample.ms <= squareAt)
                atSquare = sample.pixels;
        }
        EXPECT_EQ(atSquare.at(0), qRgb(255, 255, 255));
    }
}

// A millisecond clock redraws at nearly every refresh; a redraw replaced before the screen showed it
// is no dropped picture, which the run's log counts for videos and GIFs alone.
TEST_F(RunScreenXvfbTest, AMillisecondClockCountsNoDroppedPictures)
{
    write(QStringLiteral("clock.vtx"), "<clock sw>\n/mode = stopwatch\n/format = \"ss.zzz\"\n/position = (50%, 50%)\n"
                                       "/txcolor = black\n/txbgcolor = white\n/fontstyle = (\"Arial\", 10%)\n</clock>\n"
                                       "<trial t>\n/stimulusframes = [1 = sw]\n/validresponse = (57)\n"
                                       "/timeout = 2000\n</trial>\n"
                                       "<block b>\n/trials = [1-2 = t]\n</block>\n");
    ASSERT_TRUE(start(QStringLiteral("clock.vtx"))) << logText().toStdString();
    // A row across the clock's digits: their strokes change as the time runs.
    std::vector<QPoint> row;
    for (int x = 330; x <= 470; x += 4)
        row.push_back({x, 300});
    ScreenWatch watch(server->display(), row);
    ASSERT_TRUE(watch.watching());
    ASSERT_TRUE(process.waitForFinished(60000)) << logText().toStdString();
    const std::vector<ScreenWatch::Sample> samples = watch.stop();
    const QString log = logText();
    EXPECT_EQ(process.exitCode(), 1) << log.toStdString();
    RecordProperty("clock_changes_seen", int(samples.size()));
    // The clock ran on the screen: far more changes than the two trials' frames could make.
    EXPECT_GE(samples.size(), 20u);
    EXPECT_EQ(droppedPictures(log), 0) << log.toStdString();
    // No trial's Timing line names dropped pictures either.
    EXPECT_FALSE(QRegularExpression(QStringLiteral("Trial=t\\t[^\\n]*DroppedPictures=")).match(log).hasMatch())
        << log.toStdString();
}

// A video's first picture is decoded when its trial prepares it, and reaches the screen with its
// frame: the video's spot goes from the screen's colour straight to the clip's green, never to the
// black of a picture not yet decoded, and the video's onset is its frame's, the square's beside it.
TEST_F(RunScreenXvfbTest, AVideosFirstPictureShowsWithItsFrame)
{
    struct Case {
        const char* name;
        const char* encoder;
        QSize size;
    };
    const Case cases[] = {
        {"h264_640.mkv", "libx264", {640, 480}},
        {"h264_1920.mkv", "libx264", {1920, 1080}},
        {"vp9_640.webm", "libvpx-vp9", {640, 480}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ClipSpec spec;
        spec.frames = 90;
        spec.toneHz = 0;
        spec.encoder = c.encoder;
        spec.videoSizes = QList<QSize>() << c.size;
        QString error;
        ASSERT_TRUE(testsupport::writeTestClip(dir.filePath(QLatin1String(c.name)), spec, &error)) << error.toStdString();
        write(QStringLiteral("first.vtx"),
              QByteArray("<video clip>\n/items = (\"") + c.name + "\")\n</video>\n"
                  "<shape square>\n/shape = rectangle\n/color = blue\n/size = (40px, 40px)\n"
                  "/position = (5%, 95%)\n</shape>\n"
                  "<text x>\n/items = (\"X\")\n/position = (90%, 95%)\n</text>\n"
                  "<trial t>\n/stimulustimes = [0 = clip, square; 1500 = x]\n/validresponse = (57)\n"
                  "/pretrialpause = 500\n/timeout = 2000\n</trial>\n"
                  "<block b>\n/trials = [1-2 = t]\n</block>\n"
                  "<data>\n/columns = (trialnum, stimulusonset, stimulusonset, stimulusonset)\n</data>\n");
        QFile::remove(dir.filePath(QStringLiteral("first_raw.vtdat")));
        ASSERT_TRUE(start(QStringLiteral("first.vtx"))) << logText().toStdString();
        // The picture's field below the frame-number blocks, whatever the clip's size on the screen.
        ScreenWatch watch(server->display(), {{400, 320}});
        ASSERT_TRUE(watch.watching());
        ASSERT_TRUE(process.waitForFinished(60000)) << logText().toStdString();
        const std::vector<ScreenWatch::Sample> samples = watch.stop();
        EXPECT_EQ(process.exitCode(), 1) << logText().toStdString();

        // From the run window's white to the clip's last picture.
        std::size_t first = samples.size();
        std::size_t last = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const QRgb pixel = samples[i].pixels.front();
            if (first == samples.size() && pixel == qRgb(255, 255, 255))
                first = i;
            if (first < i && testsupport::nearColour(pixel, testsupport::kClipGreen))
                last = i;
        }
        ASSERT_LT(first, last) << "the clip never showed";
        for (std::size_t i = first; i <= last; ++i)
            EXPECT_NE(samples[i].pixels.front(), qRgb(0, 0, 0)) << "black at " << samples[i].ms << " ms";
        const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("first_raw.vtdat")));
        ASSERT_EQ(data.records.size(), 2);
        for (const auto& record : data.records) {
            EXPECT_EQ(record.value(QStringLiteral("stimulusonset1")), record.value(QStringLiteral("stimulusonset2")));
            RecordProperty(std::string(c.name) + "_onset_ms", record.value(QStringLiteral("stimulusonset1")).toStdString());
        }
    }
}

TEST_F(RunScreenXvfbTest, NoOtherWindowOfTheProgramShowsBeforeTheLastTrialEnds)
{
    // Five trials of two seconds each, unanswered: ten seconds of the run window.
    write(QStringLiteral("ten.vtx"), "<text plus> /items = (\"+\") </text>\n"
                                     "<trial t> /stimulusframes = [1 = plus] /validresponse = (57) /timeout = 2000 </trial>\n"
                                     "<block b> /trials = [1-5 = t] </block>\n"
                                     "<data> /columns = (trialnum, latency) </data>\n");
    ASSERT_TRUE(start(QStringLiteral("ten.vtx"))) << logText().toStdString();
    int looksDuringTrials = 0;
    QStringList early;
    while (process.state() == QProcess::Running) {
        const QStringList windows = programWindows();
        QStringList others;
        for (const QString& window : windows) {
            const QSize size = windowSize(window);
            if (size.isValid() && size != QSize(800, 600))
                others << QStringLiteral("%1 (%2x%3)").arg(window).arg(size.width()).arg(size.height());
        }
        // Read after the windows: a window seen while fewer than five records are written came
        // before the last trial ended.
        const int records = recordsSoFar();
        if (records < 5) {
            ++looksDuringTrials;
            if (!others.isEmpty())
                early << QStringLiteral("after %1 trials: %2").arg(records).arg(others.join(QLatin1Char(' ')));
        }
        process.waitForFinished(200);
    }
    EXPECT_EQ(process.exitCode(), 1) << logText().toStdString();
    EXPECT_EQ(recordsSoFar(), 5);
    // The look went on through the trials, not only after them.
    EXPECT_GE(looksDuringTrials, 3);
    EXPECT_TRUE(early.isEmpty()) << early.join(QLatin1Char('\n')).toStdString();
}

// Data sent to a server that answers late: the storing window is on the screen while the run waits
// for the answer (before, its clock could not run while the run waited, and the participant saw the
// plain run window for as long).
TEST_F(RunScreenXvfbTest, TheStoringWindowShowsWhileASlowServerTakesTheData)
{
    testsupport::HttpPeer peer;
    ASSERT_TRUE(peer.start(QJsonDocument::fromJson(R"({"/up": {"status": 200, "delay": 4}})").object()))
        << peer.error().toStdString();
    write(QStringLiteral("ten.vtx"), QStringLiteral("<data>\n/file = \"%1\"\n/userid = \"lab1\"\n/password = \"pw\"\n</data>\n"
                                                    "<trial t>\n/validresponse = (57)\n/timeout = 100\n</trial>\n"
                                                    "<block b>\n/trials = [1-2 = t]\n</block>\n")
                                         .arg(peer.url(QStringLiteral("/up")))
                                         .toUtf8());
    ASSERT_TRUE(start(QStringLiteral("ten.vtx"), QStringLiteral("monkey"))) << logText().toStdString();
    QStringList storing;
    while (process.state() == QProcess::Running && storing.isEmpty()) {
        for (const QString& window : programWindows()) {
            const QSize size = windowSize(window);
            if (size.isValid() && size != QSize(800, 600))
                storing << window;
        }
        if (storing.isEmpty())
            process.waitForFinished(100);
    }
    if (!storing.isEmpty())
        screenshot(QStringLiteral("storing-while-uploading.png"));
    process.waitForFinished(testsupport::kRunTimeoutMs);
    EXPECT_FALSE(storing.isEmpty()) << "no storing window while the server held the data";
    EXPECT_EQ(process.exitCode(), 1) << logText().toStdString();
    EXPECT_EQ(peer.requests().size(), 1);
}

// Another program on the participant's screen, on a connection of its own: a window it opens, a
// name it gives it, and the compositing selection it may take as a compositor does.
class OtherProgram
{
public:
    explicit OtherProgram(const QString& display)
    {
        m_connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_window = xcb_generate_id(m_connection);
        // Black, so that a screenshot shows it where it is not covered.
        const uint32_t black = 0;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, m_root, 0, 0, 800, 600, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, &black);
        const QByteArray name = "other program";
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(name.size()), name.constData());
        xcb_flush(m_connection);
    }
    ~OtherProgram() { xcb_disconnect(m_connection); }

    bool connected() const { return m_window != 0; }

    // Above every other window, as a newly opened one comes.
    void map()
    {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(m_connection, m_window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_map_window(m_connection, m_window);
        xcb_flush(m_connection);
    }
    void unmap()
    {
        xcb_unmap_window(m_connection, m_window);
        xcb_flush(m_connection);
    }

    // Owns the compositing selection of screen 0, as a compositor does while it runs.
    bool ownCompositingSelection()
    {
        const char* name = "_NET_WM_CM_S0";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        if (!atom)
            return false;
        xcb_set_selection_owner(m_connection, m_window, atom->atom, XCB_CURRENT_TIME);
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, atom->atom), nullptr);
        const bool owned = owner && owner->owner == m_window;
        std::free(owner);
        std::free(atom);
        return owned;
    }

    // Whether the window is above the other (both children of the root), in the server's stacking order.
    bool isAbove(xcb_window_t upper, xcb_window_t lower)
    {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
        if (!tree)
            return false;
        // Bottom to top.
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        int upperAt = -1;
        int lowerAt = -1;
        for (int i = 0; i < count; ++i) {
            if (children[i] == upper)
                upperAt = i;
            if (children[i] == lower)
                lowerAt = i;
        }
        std::free(tree);
        return upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;
    }

    xcb_window_t window() const { return m_window; }

    // A new 300x300 window above every other, as a notice opens; closed by close.
    xcb_window_t open()
    {
        const xcb_window_t window = xcb_generate_id(m_connection);
        const uint32_t black = 0;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, 250, 150, 300, 300, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, &black);
        xcb_map_window(m_connection, window);
        xcb_flush(m_connection);
        return window;
    }
    void close(xcb_window_t window)
    {
        xcb_destroy_window(m_connection, window);
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_window_t m_window = 0;
};

// Another program's window that raises itself each time another window is put over it: the contest a
// window manager that keeps a window above wages with the run, as fast as the X server goes.
class RaisingWindow
{
public:
    explicit RaisingWindow(const QString& display)
    {
        m_connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, root, XCB_CW_EVENT_MASK, &mask);
        m_window = xcb_generate_id(m_connection);
        const uint32_t black = 0;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, root, 250, 150, 300, 300, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, &black);
        xcb_map_window(m_connection, m_window);
        xcb_flush(m_connection);
        m_thread = std::thread([this] { run(); });
    }
    ~RaisingWindow()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        xcb_disconnect(m_connection);
    }

    bool running() const { return m_thread.joinable(); }

private:
    void run()
    {
        const int fd = xcb_get_file_descriptor(m_connection);
        while (!m_stop && !xcb_connection_has_error(m_connection)) {
            pollfd ready = {fd, POLLIN, 0};
            ::poll(&ready, 1, 50);
            bool other = false;
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                const std::uint8_t type = event->response_type & 0x7f;
                if (type == XCB_CONFIGURE_NOTIFY)
                    other = other || reinterpret_cast<xcb_configure_notify_event_t*>(event)->window != m_window;
                else if (type == XCB_MAP_NOTIFY)
                    other = other || reinterpret_cast<xcb_map_notify_event_t*>(event)->window != m_window;
                std::free(event);
            }
            if (other) {
                const uint32_t above = XCB_STACK_MODE_ABOVE;
                xcb_configure_window(m_connection, m_window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
                xcb_flush(m_connection);
            }
        }
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

// A manager of the screen that the test starts on the private server, stopped by its own process id:
// a compositing manager (xcompmgr, which redirects every window) or a window manager (openbox), each
// up once it owns the screen's selection of its kind.
class ScreenManager
{
public:
    ScreenManager(const QString& display, const QString& program, const QStringList& arguments, const char* selection)
        : m_display(display), m_program(program), m_arguments(arguments), m_selection(selection)
    {
    }
    ~ScreenManager()
    {
        if (m_manager.state() != QProcess::NotRunning) {
            m_manager.terminate();
            m_manager.waitForFinished(5000);
        }
    }

    // Whether it runs and owns its selection; the reason in why where not.
    bool start(QString* why)
    {
        if (QStandardPaths::findExecutable(m_program).isEmpty()) {
            *why = m_program + QStringLiteral(" is not installed");
            return false;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.remove(QStringLiteral("SESSION_MANAGER"));
        m_manager.setProcessEnvironment(env);
        m_manager.start(m_program, m_arguments);
        if (!m_manager.waitForStarted(10000)) {
            *why = m_program + QStringLiteral(" did not start");
            return false;
        }
        xcb_connection_t* connection = xcb_connect(m_display.toLocal8Bit().constData(), nullptr);
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(m_selection)), m_selection), nullptr);
        bool owned = false;
        for (int i = 0; i < 600 && atom && !owned && m_manager.state() == QProcess::Running; ++i) {
            xcb_get_selection_owner_reply_t* owner =
                xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
            owned = owner && owner->owner != XCB_WINDOW_NONE;
            std::free(owner);
            if (!owned)
                m_manager.waitForFinished(50);
        }
        std::free(atom);
        xcb_disconnect(connection);
        if (!owned)
            *why = m_program + QStringLiteral(" did not take ") + QLatin1String(m_selection) + QStringLiteral(": ")
                + QString::fromLocal8Bit(m_manager.readAllStandardError());
        return owned;
    }

private:
    QString m_display;
    QString m_program;
    QStringList m_arguments;
    const char* m_selection;
    QProcess m_manager;
};

// A window of another program that opens over the run: the run window is above it again, the trials
// go on, and the log says when the run window was covered, for how long and in which trial; under a
// compositing manager (which sends no news of what is visible) as without one. A window that raises
// itself again and again is put under each time, and the log has a few lines of it, not one a time.
TEST_F(RunScreenXvfbTest, AnotherProgramsWindowOverTheRunIsCoveredAgainAndTheLogSaysSo)
{
    write(QStringLiteral("ten.vtx"), "<text plus> /items = (\"+\") </text>\n"
                                     "<trial target> /stimulusframes = [1 = plus] /validresponse = (57) /timeout = 500 </trial>\n"
                                     "<block b> /trials = [1-20 = target] </block>\n"
                                     "<data> /columns = (trialnum, latency) </data>\n");
    struct Case
    {
        const char* name;
        bool composited;
        // The other window raises itself every 50 ms for the rest of the run.
        bool insistent;
    };
    const Case cases[] = {
        {"plain", false, false},
        {"xcompmgr", true, false},
        {"raising itself", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDirIterator logs(xdg.path(), {QStringLiteral("Vortelan.log")}, QDir::Files, QDirIterator::Subdirectories);
        while (logs.hasNext())
            QFile::remove(logs.next());
        QFile::remove(dir.filePath(QStringLiteral("ten_raw.vtdat")));
        ScreenManager compositor(server->display(), QStringLiteral("xcompmgr"), {}, "_NET_WM_CM_S0");
        if (c.composited) {
            QString why;
            ASSERT_TRUE(compositor.start(&why)) << why.toStdString();
        }
        OtherProgram other(server->display());
        ASSERT_TRUE(other.connected());
        ASSERT_TRUE(start(QStringLiteral("ten.vtx"))) << logText().toStdString();
        QString found;
        ASSERT_TRUE(xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                             QStringLiteral("^Vortelan$")},
                            &found));
        const xcb_window_t runWindow = xcb_window_t(found.split(QLatin1Char('\n')).constFirst().toULong());
        // Into the trials.
        while (process.state() == QProcess::Running && recordsSoFar() < 2)
            process.waitForFinished(50);
        ASSERT_LT(recordsSoFar(), 20);
        other.map();
        if (c.insistent) {
            while (process.state() == QProcess::Running) {
                other.map();
                process.waitForFinished(50);
            }
        }
        bool above = false;
        for (int i = 0; i < 200 && !above && process.state() == QProcess::Running; ++i) {
            above = other.isAbove(runWindow, other.window());
            if (!above)
                process.waitForFinished(20);
        }
        const int recordsWhenAbove = recordsSoFar();
        if (!c.insistent) {
            screenshot(QStringLiteral("run-window-above-another-%1.png").arg(QString::fromLatin1(c.name).section(QLatin1Char(' '), 0, 0)));
            EXPECT_TRUE(above) << "the other program's window stayed over the run";
        }
        process.waitForFinished(testsupport::kRunTimeoutMs);
        other.unmap();
        const QString text = logText();
        EXPECT_EQ(process.exitCode(), 1) << text.toStdString();
        EXPECT_EQ(recordsSoFar(), 20);
        const QRegularExpression line(
            QStringLiteral("\tGraphics\tRunWindowCovered=(\\d+) ms\tFrom=\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\tTrial=target\r?\n"));
        const QRegularExpressionMatch covered = line.match(text);
        EXPECT_TRUE(covered.hasMatch()) << text.toStdString();
        RecordProperty(std::string(c.name) + "_covered_ms", covered.captured(1).toStdString());
        const int lines = text.count(QStringLiteral("RunWindowCovered="));
        if (c.insistent) {
            // Put under each of the 20 times a second it comes back, for the whole run (most of
            // which it would cover otherwise), and the log says so in a few lines, not in one a time.
            EXPECT_LE(lines, 10) << text.toStdString();
            RecordProperty("raising_itself_lines", lines);
            std::int64_t coveredMs = 0;
            int times = 0;
            QRegularExpressionMatchIterator each = QRegularExpression(
                QStringLiteral("RunWindowCovered=(\\d+) ms[^\r\n]*?(?:\tTimes=(\\d+))?\r?\n")).globalMatch(text);
            while (each.hasNext()) {
                const QRegularExpressionMatch one = each.next();
                coveredMs += one.captured(1).toLongLong();
                times += one.captured(2).isEmpty() ? 1 : one.captured(2).toInt();
            }
            // A bound per run would leave it over the run after its first few dozen times; the 18
            // trials of 500 ms it raises itself in take 9 s at least.
            EXPECT_GT(times, 60) << text.toStdString();
            RecordProperty("raising_itself_covered_ms", int(coveredMs));
        } else {
            EXPECT_LT(recordsWhenAbove, 20);
            EXPECT_EQ(lines, 1) << text.toStdString();
        }
    }
}

// Notices over a long run, one after another: each of 60 windows is put under as it comes, the 60th as
// the first, and each has its line. Then a window that fights the run for the top as fast as the X
// server lets it is put under as often as a window may be in a second, no more; its many coverings
// make a few lines, and a signal that ends the run meanwhile finds them logged before the run's last
// line, with the records the run had.
TEST_F(RunScreenXvfbTest, EveryWindowOfALongRunIsPutUnderAndAContestIsBoundedPerWindowAndSecond)
{
    write(QStringLiteral("ten.vtx"), "<text plus> /items = (\"+\") </text>\n"
                                     "<trial target> /stimulusframes = [1 = plus] /validresponse = (57) /timeout = 500 </trial>\n"
                                     "<block b> /trials = [1-1000 = target] </block>\n"
                                     "<data> /columns = (trialnum, latency) </data>\n");
    OtherProgram other(server->display());
    ASSERT_TRUE(other.connected());
    ASSERT_TRUE(start(QStringLiteral("ten.vtx"))) << logText().toStdString();
    QString found;
    ASSERT_TRUE(xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                         QStringLiteral("^Vortelan$")},
                        &found));
    const xcb_window_t runWindow = xcb_window_t(found.split(QLatin1Char('\n')).constFirst().toULong());
    while (process.state() == QProcess::Running && recordsSoFar() < 1)
        process.waitForFinished(50);
    const QRegularExpression line(QStringLiteral("\tGraphics\tRunWindowCovered=(\\d+) ms\tFrom=[^\r\n]*"));
    auto lines = [this, &line] {
        QStringList all;
        QRegularExpressionMatchIterator each = line.globalMatch(logText());
        while (each.hasNext())
            all << each.next().captured(0);
        return all;
    };
    for (int i = 0; i < 60 && process.state() == QProcess::Running; ++i) {
        SCOPED_TRACE(i);
        const xcb_window_t notice = other.open();
        // The program says when it had the run window above again (the notice is still open, so the line
        // is its putting under, not its closing); lines that come thick are held for a second, and a
        // window left over the run has none.
        QElapsedTimer waited;
        waited.start();
        while (lines().size() <= i && process.state() == QProcess::Running && waited.elapsed() < 20000)
            process.waitForFinished(10);
        const QStringList now = lines();
        ASSERT_EQ(now.size(), i + 1) << "the window stayed over the run";
        EXPECT_FALSE(other.isAbove(notice, runWindow));
        EXPECT_FALSE(now.constLast().contains(QStringLiteral("Times="))) << now.constLast().toStdString();
        other.close(notice);
    }
    const int records = recordsSoFar();
    ASSERT_LT(records, 1000);
    QElapsedTimer contest;
    contest.start();
    {
        RaisingWindow raising(server->display());
        ASSERT_TRUE(raising.running());
        while (process.state() == QProcess::Running && recordsSoFar() < records + 6)
            process.waitForFinished(50);
        ASSERT_EQ(::kill(pid_t(process.processId()), SIGTERM), 0);
        ASSERT_TRUE(process.waitForFinished(testsupport::kRunTimeoutMs));
    }
    const double seconds = contest.elapsed() / 1000.0;
    const QString text = logText();
    const QStringList all = lines();
    ASSERT_GE(all.size(), 61) << text.toStdString();
    const QStringList ofTheContest = all.mid(60);
    EXPECT_LE(ofTheContest.size(), 8) << ofTheContest.join(QLatin1Char('\n')).toStdString();
    int times = 0;
    for (const QString& one : ofTheContest) {
        const QRegularExpressionMatch held = QRegularExpression(QStringLiteral("\tTimes=(\\d+)$")).match(one);
        times += held.hasMatch() ? held.captured(1).toInt() : 1;
    }
    // At most 150 a second for one window (the program's bound), however fast the contest goes; the
    // test's seconds are more than the run's.
    EXPECT_GT(times, 6) << ofTheContest.join(QLatin1Char('\n')).toStdString();
    EXPECT_LE(times, 150 * (int(seconds) + 2)) << ofTheContest.join(QLatin1Char('\n')).toStdString();
    const int lastCovering = text.lastIndexOf(QStringLiteral("RunWindowCovered="));
    const int runEnd = std::max({text.lastIndexOf(QStringLiteral("Script completed successfully.")),
                                 text.lastIndexOf(QStringLiteral("Script aborted!")),
                                 text.lastIndexOf(QStringLiteral("Script failed!"))});
    ASSERT_GE(runEnd, 0) << text.toStdString();
    EXPECT_LT(lastCovering, runEnd) << text.toStdString();
    EXPECT_GE(recordsSoFar(), records + 6);
}

// A compositing manager on the screen (the owner of its compositing selection) is named on the log's
// Graphics line; without one the line says nothing of it.
TEST_F(RunScreenXvfbTest, TheGraphicsLineSaysWhenACompositorRuns)
{
    write(QStringLiteral("short.vtx"), "<text plus> /items = (\"+\") </text>\n"
                                       "<trial t> /stimulusframes = [1 = plus] /validresponse = (57) /timeout = 300 </trial>\n"
                                       "<block b> /trials = [1-8 = t] </block>\n");
    OtherProgram compositor(server->display());
    ASSERT_TRUE(compositor.connected());
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited);
        if (composited) {
            ASSERT_TRUE(compositor.ownCompositingSelection());
        }
        QDirIterator logs(xdg.path(), {QStringLiteral("Vortelan.log")}, QDir::Files, QDirIterator::Subdirectories);
        while (logs.hasNext())
            QFile::remove(logs.next());
        // Unanswered trials: long enough for the run window to be seen.
        ASSERT_TRUE(start(QStringLiteral("short.vtx"))) << logText().toStdString();
        process.waitForFinished(testsupport::kRunTimeoutMs);
        const QString text = logText();
        EXPECT_EQ(process.exitCode(), 1) << text.toStdString();
        const QRegularExpressionMatch line =
            QRegularExpression(QStringLiteral("\tGraphics\tVBlankSource=[^\r\n]*")).match(text);
        ASSERT_TRUE(line.hasMatch()) << text.toStdString();
        if (composited) {
            EXPECT_TRUE(line.captured(0).endsWith(QStringLiteral("\tCompositor=yes (other program)"))) << text.toStdString();
        } else {
            EXPECT_FALSE(line.captured(0).contains(QStringLiteral("Compositor"))) << text.toStdString();
        }
    }
}

// In the human mode too: the workbench that a failed run of that mode opens is not for a run that a
// signal ended, and the runner ends with the run's code instead of staying on.
TEST_F(RunScreenXvfbTest, ASignalClosesTheAlreadyRunningBoxAndTheRunnerEndsWithZero)
{
    // Another run holds the screen: the test holds the run window's lock in a runtime folder of its own.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QByteArray lockPath = QFile::encodeName(runtime.filePath(QStringLiteral("Vortelan-Runwindow-Lock")));
    const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    write(QStringLiteral("second.vtx"), "<text plus> /items = (\"+\") </text>\n"
                                        "<trial t> /stimulusframes = [1 = plus] /validresponse = (57) </trial>\n"
                                        "<block b> /trials = [1 = t] </block>\n");
    for (const char* mode : {"monkey", "human"}) {
        SCOPED_TRACE(mode);
        QFile::remove(xdg.path() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log"));
        process.setProcessEnvironment(environment({QStringLiteral("DISPLAY=") + server->display(),
                                                   QStringLiteral("QT_QPA_PLATFORM=xcb"),
                                                   QStringLiteral("VORTELAN_NONINTERACTIVE=0"),
                                                   QStringLiteral("XDG_RUNTIME_DIR=") + runtime.path()}));
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(VORTELAN_BINARY), {QStringLiteral("second.vtx"), QStringLiteral("-s"), QStringLiteral("1"),
                                                       QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"),
                                                       QLatin1String(mode)});
        ASSERT_TRUE(process.waitForStarted(10000));
        bool boxShown = false;
        for (int i = 0; i < 600 && !boxShown && process.state() == QProcess::Running; ++i) {
            boxShown = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                QStringLiteral("^Vortelan Experiment$")});
            if (!boxShown)
                QThread::msleep(100);
        }
        ASSERT_TRUE(boxShown) << logText().toStdString();
        screenshot(QStringLiteral("already-running-box-%1.png").arg(QLatin1String(mode)));

        ASSERT_EQ(::kill(pid_t(process.processId()), SIGTERM), 0);
        // Within seconds; without the box closing, the runner waited for an answer that never came,
        // and with the workbench open it stayed until a second signal.
        QStringList workbench;
        for (int i = 0; i < 300 && process.state() == QProcess::Running; ++i) {
            QString found;
            xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                     QStringLiteral(" - Vortelan")},
                    &found);
            if (!found.trimmed().isEmpty() && workbench.isEmpty()) {
                workbench << found.trimmed();
                screenshot(QStringLiteral("after-signal-%1.png").arg(QLatin1String(mode)));
            }
            process.waitForFinished(100);
        }
        EXPECT_EQ(process.state(), QProcess::NotRunning) << "the runner went on after the signal";
        EXPECT_TRUE(workbench.isEmpty()) << "the workbench opened: " << workbench.join(QLatin1Char(' ')).toStdString();
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
        const QString text = logText();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << text.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Signal 15 received: the run ends as on Ctrl+Q."))) << text.toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("second_raw.vtdat"))));
    }
    ::close(lock);
}

namespace runscreenxvfb {

// The display's server dies while a trial waits for its answer: the run ends as for a lost monitor, the
// trial before it kept, the trial it cut recorded "devicelost" and wrong, the loss named in the log.
TEST_F(RunScreenXvfbTest, ADisplayThatDiesMidTrialKeepsTheRecordsBeforeAndRecordsTheCutTrialLost)
{
    write(QStringLiteral("ten.vtx"),
          "<text word> /items = (\"word\") </text>\n"
          "<trial first> /stimulusframes = [1 = word] /validresponse = (57) /timeout = 100 </trial>\n"
          "<trial waits> /stimulusframes = [1 = word] /validresponse = (57) /correctresponse = (57) </trial>\n"
          "<block b> /trials = [1 = first; 2 = waits] </block>\n"
          "<data> /columns = (trialnum, trialcode, response, correct) </data>\n");
    ASSERT_TRUE(start(QStringLiteral("ten.vtx"))) << logText().toStdString();
    // The first trial's record is written when it ends: the second, which nobody answers, then waits.
    while (process.state() == QProcess::Running && recordsSoFar() < 1)
        process.waitForFinished(50);
    ASSERT_EQ(recordsSoFar(), 1) << logText().toStdString();
    ASSERT_EQ(::kill(server->pid(), SIGKILL), 0);
    const bool ended = process.waitForFinished(120000);
    const QString text = logText();
    ASSERT_TRUE(ended) << "the run went on without its display: " << text.right(2000).toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << text.right(4000).toStdString();
    EXPECT_EQ(text.count(QStringLiteral("The display connection was lost (")), 1) << text.right(4000).toStdString();
    const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("ten_raw.vtdat")));
    ASSERT_EQ(data.records.size(), 2) << text.right(4000).toStdString();
    EXPECT_EQ(testsupport::columnOf(data.records, QStringLiteral("trialcode")), (QStringList{QStringLiteral("first"), QStringLiteral("waits")}));
    EXPECT_EQ(testsupport::columnOf(data.records, QStringLiteral("response")), (QStringList{QStringLiteral("0"), QStringLiteral("devicelost")}));
    EXPECT_EQ(data.records.last().value(QStringLiteral("correct")), QStringLiteral("0"));
}

// The server's own root is black, so that anything of another colour on the screen is the program's.
class RunScreenBlackRootTest : public RunScreenXvfbTest
{
protected:
    QStringList serverArguments() const override
    {
        return RunScreenXvfbTest::serverArguments() << QStringLiteral("-br");
    }

    struct ColourRun {
        QRgb pixel;
        double ms; // when the watch first saw it
        // The server's ms between which it came.
        std::int64_t fromMs, toMs;
    };

    // The watched spot's colours in the order they showed.
    static std::vector<ColourRun> colourRuns(const std::vector<ScreenWatch::Sample>& samples, int spot = 0)
    {
        std::vector<ColourRun> runs;
        for (const ScreenWatch::Sample& sample : samples) {
            const QRgb pixel = sample.pixels.at(std::size_t(spot));
            if (runs.empty() || runs.back().pixel != pixel)
                runs.push_back({pixel, sample.ms, sample.serverFromMs, sample.serverToMs});
        }
        return runs;
    }

    // How far (ms) a time the run recorded between two pictures lies outside what the server's times of
    // the two allow; 0 within. Whole ms are recorded, and the server's own ms may be one behind.
    static double outsideTheScreensSpan(double recorded, const ColourRun& first, const ColourRun& second)
    {
        const double tolerance = 1.0 + platform::serverClockSlackMs();
        const double shortest = double(second.fromMs - first.toMs) - tolerance;
        const double longest = double(second.toMs - first.fromMs) + tolerance;
        return recorded < shortest ? shortest - recorded : recorded > longest ? recorded - longest : 0.0;
    }

    static QString colourName(QRgb pixel) { return QColor(pixel).name(); }
};

} // namespace runscreenxvfb

using runscreenxvfb::RunScreenBlackRootTest;

// A prime of one frame, a mask, a target, full screen and without a pause before the trial: in the
// first trial too the prime stays one refresh on the screen, as the data's onsets say, on an idle
// machine and with a busy loop on the run's processor (where the first frame once reached the screen
// a refresh before its time, and stayed two).
TEST_F(RunScreenBlackRootTest, AOneFramePrimeWithoutAPauseStaysOneRefreshInTheFirstTrialToo)
{
    write(QStringLiteral("prime.vtx"),
          "<defaults> /screencolor = black </defaults>\n"
          "<shape prime> /shape = rectangle /color = (255, 0, 0) /size = (100%, 100%) </shape>\n"
          "<shape mask> /shape = rectangle /color = (0, 255, 0) /size = (100%, 100%) </shape>\n"
          "<shape target> /shape = rectangle /color = (0, 0, 255) /size = (100%, 100%) </shape>\n"
          "<trial t> /stimulusframes = [1 = prime; 2 = mask; 8 = target] /validresponse = (57) /timeout = 400 </trial>\n"
          "<block b> /trials = [1-2 = t] </block>\n"
          "<data> /columns = (trialnum, stimulusonset, stimulusonset, stimulusonset) </data>\n");
    const QRgb red = qRgb(255, 0, 0);
    const QRgb green = qRgb(0, 255, 0);
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "busy" : "idle");
        if (busy && setpriv.isEmpty())
            GTEST_SKIP() << "setpriv is not installed";
        // The run, and a loop that keeps busy the one processor it may use.
        cpu_set_t all;
        CPU_ZERO(&all);
        ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
        int cpu = -1;
        for (int i = 0; i < CPU_SETSIZE; ++i) {
            if (CPU_ISSET(i, &all))
                cpu = i;
        }
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        std::atomic<bool> spin{busy};
        std::thread loop;
        if (busy) {
            loop = std::thread([&spin, one] {
                sched_setaffinity(0, sizeof one, &one);
                volatile std::uint64_t count = 0;
                while (spin.load(std::memory_order_relaxed))
                    count = count + 1;
            });
        }
        // Runs of which the first trial is looked at: the data against the server's times of the pictures.
        const int runs = busy ? 6 : 3;
        std::vector<double> outside;
        QStringList spans;
        for (int run = 0; run < runs; ++run) {
            SCOPED_TRACE(run + 1);
            QFile::remove(dir.filePath(QStringLiteral("prime_raw.vtdat")));
            ScreenWatch watch(server->display(), {{400, 300}});
            ASSERT_TRUE(watch.watching());
            if (busy)
                sched_setaffinity(0, sizeof one, &one);
            // Busy, the run has no real-time priority either (as where the rtprio limit grants none),
            // so that the loop takes its share of the processor.
            if (busy)
                launcher = QStringList{setpriv, QStringLiteral("--bounding-set"), QStringLiteral("-sys_nice")};
            const bool started = start(QStringLiteral("prime.vtx"));
            launcher.clear();
            sched_setaffinity(0, sizeof all, &all);
            ASSERT_TRUE(started) << logText().toStdString();
            ASSERT_TRUE(process.waitForFinished(60000)) << logText().toStdString();
            const std::vector<ScreenWatch::Sample> samples = watch.stop();
            const QString text = logText();
            EXPECT_EQ(process.exitCode(), 1) << text.toStdString();
            if (busy) {
                EXPECT_TRUE(text.contains(QStringLiteral("\tTiming\tPriority=normal"))) << text.toStdString();
            }
            // The first trial's prime and mask as the screen showed them.
            const std::vector<ColourRun> colours = colourRuns(samples);
            QStringList seen;
            std::size_t prime = colours.size();
            for (std::size_t i = 0; i < colours.size(); ++i) {
                seen << QStringLiteral("%1@%2..%3").arg(colourName(colours[i].pixel)).arg(colours[i].fromMs).arg(colours[i].toMs);
                if (prime == colours.size() && colours[i].pixel == red && i + 1 < colours.size() && colours[i + 1].pixel == green)
                    prime = i;
            }
            ASSERT_LT(prime, colours.size()) << seen.join(QLatin1Char(' ')).toStdString();
            ASSERT_GE(colours[prime].fromMs, 0) << "the server's time cannot be read";
            const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("prime_raw.vtdat")));
            ASSERT_EQ(data.records.size(), 2);
            const auto& record = data.records.first();
            const double recorded = record.value(QStringLiteral("stimulusonset2")).toDouble()
                - record.value(QStringLiteral("stimulusonset1")).toDouble();
            RecordProperty(QStringLiteral("prime_on_screen_ms_%1_%2").arg(busy ? "busy" : "idle").arg(run + 1).toStdString(),
                           QString::number(colours[prime + 1].ms - colours[prime].ms, 'f', 1).toStdString());
            // Whatever the machine let the watch see, the screen never had the prime a refresh longer
            // than the data say (a crowded machine may make it longer, honestly recorded).
            const double shortest = double(colours[prime + 1].fromMs - colours[prime].toMs) - 1.0 - platform::serverClockSlackMs();
            EXPECT_LT(shortest - recorded, 0.5 * 1000.0 / 60) << "recorded " << recorded << " ms; seen "
                                                   << seen.join(QLatin1Char(' ')).toStdString();
            outside.push_back(outsideTheScreensSpan(recorded, colours[prime], colours[prime + 1]));
            spans << QStringLiteral("recorded %1 ms; seen %2").arg(recorded).arg(seen.join(QLatin1Char(' ')));
        }
        spin = false;
        if (loop.joinable())
            loop.join();
        // The recorded onsets say one refresh; the server showed the same (the fault was a whole
        // refresh more). One run in three may have had its picture stamped late by a crowded machine.
        std::sort(outside.begin(), outside.end());
        QStringList outsideMs;
        for (const double ms : outside)
            outsideMs << QString::number(ms);
        EXPECT_EQ(outside[outside.size() * 2 / 3 - 1], 0.0)
            << "ms outside the server's span, by run, least first: " << outsideMs.join(QLatin1Char(' ')).toStdString()
            << "\n" << spans.join(QLatin1Char('\n')).toStdString();
    }
}

// With a screen colour of its own, the run window shows that colour and the trial's pictures, and
// nothing else, from the moment it appears until it is gone.
TEST_F(RunScreenBlackRootTest, TheRunWindowShowsOnlyTheScreenColourAndTheTrialsFromFirstToLast)
{
    struct Case {
        const char* name;
        const char* colour;
        QRgb screen;
    };
    const Case cases[] = {
        {"black", "black", qRgb(0, 0, 0)},
        {"navy", "(0, 0, 128)", qRgb(0, 0, 128)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(QStringLiteral("screen.vtx"),
              QByteArray("<defaults> /screencolor = ") + c.colour + " </defaults>\n"
                  "<shape square> /shape = rectangle /color = (255, 0, 0) /size = (100px, 100px) </shape>\n"
                  "<trial t> /stimulusframes = [1 = square] /validresponse = (57) /timeout = 300 </trial>\n"
                  "<block b> /trials = [1-2 = t] </block>\n");
        // The square's middle, the screen's corners and edges.
        const std::vector<QPoint> spots = {{400, 300}, {5, 5}, {794, 5}, {5, 594}, {794, 594}, {400, 5}, {5, 300}};
        ScreenWatch watch(server->display(), spots);
        ASSERT_TRUE(watch.watching());
        ASSERT_TRUE(start(QStringLiteral("screen.vtx"))) << logText().toStdString();
        ASSERT_TRUE(process.waitForFinished(60000)) << logText().toStdString();
        // The window is gone a moment after the program.
        QThread::msleep(300);
        const std::vector<ScreenWatch::Sample> samples = watch.stop();
        EXPECT_EQ(process.exitCode(), 1) << logText().toStdString();

        const QList<QRgb> allowed = {qRgb(0, 0, 0), c.screen, qRgb(255, 0, 0)};
        // The loading window comes before the run window (its blue in the middle); the look starts after it.
        const QRgb loading = qRgb(0x37, 0x5f, 0xa3);
        std::size_t from = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (samples[i].pixels.front() == loading)
                from = i + 1;
        }
        QStringList others;
        bool squareSeen = false;
        for (const ScreenWatch::Sample& sample : std::vector<ScreenWatch::Sample>(samples.begin() + std::ptrdiff_t(from), samples.end())) {
            squareSeen = squareSeen || sample.pixels.front() == qRgb(255, 0, 0);
            for (std::size_t i = 0; i < sample.pixels.size(); ++i) {
                if (!allowed.contains(sample.pixels[i]))
                    others << QStringLiteral("%1 at (%2, %3) at %4 ms")
                                  .arg(colourName(sample.pixels[i]))
                                  .arg(spots[i].x())
                                  .arg(spots[i].y())
                                  .arg(sample.ms, 0, 'f', 1);
            }
        }
        EXPECT_TRUE(squareSeen);
        EXPECT_TRUE(others.isEmpty()) << others.mid(0, 20).join(QLatin1Char('\n')).toStdString();
        // The screen ends as the server's own black, the run window gone.
        EXPECT_EQ(samples.back().pixels, std::vector<QRgb>(spots.size(), qRgb(0, 0, 0)));
    }
}

// A GIF of 30 ms pictures alone in a trial: each picture stays its delay rounded to refreshes, two
// at 60 Hz, and none comes before its time counted from the first.
TEST_F(RunScreenBlackRootTest, AGifOfThirtyMsPicturesShowsNoPictureBeforeItsTime)
{
    constexpr int kPictures = 12;
    QVector<QRgb> colours;
    QList<TestGifFrame> frames;
    for (int i = 0; i < kPictures; ++i) {
        colours << qRgb(40 + i * 15, 200 - i * 12, (i * 67) % 256);
        frames << solidTestGifFrame(0, 0, 64, 64, i, 3);
    }
    testsupport::writeFile(dir.filePath(QStringLiteral("thirty.gif")), writeTestGif(64, 64, colours, 0, frames));
    write(QStringLiteral("gif.vtx"), "<defaults> /screencolor = black </defaults>\n"
                                     "<video medium> /items = (\"thirty.gif\") </video>\n"
                                     "<trial t> /stimulusframes = [1 = medium] /validresponse = (57) "
                                     "/pretrialpause = 300 /timeout = 1200 </trial>\n"
                                     "<block b> /trials = [1-3 = t] </block>\n");
    ScreenWatch watch(server->display(), {{400, 300}});
    ASSERT_TRUE(watch.watching());
    ASSERT_TRUE(start(QStringLiteral("gif.vtx"))) << logText().toStdString();
    ASSERT_TRUE(process.waitForFinished(60000)) << logText().toStdString();
    const std::vector<ScreenWatch::Sample> samples = watch.stop();
    EXPECT_EQ(process.exitCode(), 1) << logText().toStdString();

    const QString log = logText();
    // At 60 Hz a delay of 30 ms is two refreshes; a picture that a busy machine shows late is shorter,
    // but never as short as the one refresh of a picture sent to the refresh before its time. The watch
    // only bounds when a picture came: after the last look that still saw the one before, and no later
    // than the first look that saw it. A picture is early only where those bounds prove it, so a watch
    // that a busy machine delays sees less but never blames the program for its own lateness.
    const double period = 1000.0 / 60.0;
    const double least = period * 1.25;
    struct Arrival
    {
        QRgb colour;
        double earliest;
        double latest;
    };
    std::vector<Arrival> runs;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const QRgb pixel = samples[k].pixels.front();
        if (runs.empty() || runs.back().colour != pixel)
            runs.push_back({pixel, samples[k].previousAskedMs, samples[k].ms});
    }
    // A picture missing from what the watch saw is one the program dropped (a late machine drops
    // pictures and counts them in its Timing line), or one that came and went while the watch itself
    // was held up for longer than the picture's two refreshes.
    int missing = 0;
    QStringList unseen;
    int trials = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // A trial's pictures begin where the black before them ends.
        if (!colours.contains(runs[i].colour) || (i > 0 && colours.contains(runs[i - 1].colour)))
            continue;
        ++trials;
        SCOPED_TRACE(trials);
        QStringList seen;
        const int first = colours.indexOf(runs[i].colour);
        int picture = -1;
        std::size_t j = i;
        for (; j < runs.size() && colours.indexOf(runs[j].colour) > picture; ++j) {
            const int before = picture;
            picture = colours.indexOf(runs[j].colour);
            seen << QStringLiteral("%1@%2..%3")
                        .arg(picture)
                        .arg(runs[j].earliest - runs[i].latest, 0, 'f', 1)
                        .arg(runs[j].latest - runs[i].earliest, 0, 'f', 1);
            const int skipped = picture - before - 1;
            if (skipped > 0 && runs[j].latest - runs[j].earliest < least * skipped) {
                missing += skipped;
                unseen << QStringLiteral("%1 in trial %2").arg(before + 1).arg(trials);
            }
            if (j == i)
                continue;
            // Counted from the first picture seen, none before the delays before it; each its own two
            // refreshes.
            EXPECT_GE(runs[j].latest - runs[i].earliest, (picture - first) * 30.0 - period / 2)
                << seen.join(QLatin1Char(' ')).toStdString();
            if (skipped == 0 && runs[j].latest - runs[j - 1].earliest < least) {
                // A picture the run thread took so late that the next was already due is one the run
                // counts as dropped: the next follows it on time. Any other short picture is early.
                const bool late = runs[j - 1].earliest - runs[i].latest > (before - first) * 30.0 + period;
                EXPECT_TRUE(late) << "picture " << picture << " held its predecessor short: "
                                  << seen.join(QLatin1Char(' ')).toStdString();
                if (late) {
                    ++missing;
                    unseen << QStringLiteral("%1 in trial %2, shown late and short").arg(before).arg(trials);
                }
            }
        }
        // The last picture stays until the trial ends: a sequence cut short is a picture missing.
        const int skipped = kPictures - 1 - picture;
        if (skipped > 0 && (j >= runs.size() || runs[j].latest - runs[j].earliest < least * skipped)) {
            missing += skipped;
            unseen << QStringLiteral("%1 (the last) in trial %2").arg(picture + 1).arg(trials);
        }
        RecordProperty(QStringLiteral("pictures_%1").arg(trials).toStdString(), seen.join(QLatin1Char(' ')).toStdString());
    }
    EXPECT_EQ(trials, 3);
    EXPECT_LE(missing, qMax(0, droppedPictures(log)))
        << "pictures neither seen nor counted as dropped: " << unseen.join(QStringLiteral(", ")).toStdString() << "\n"
        << log.toStdString();
}

// The feedback of an answer: its onset in the data counts from the same zero as the frames' and says
// when the screen showed it, for the correct and the error message alike.
TEST_F(RunScreenBlackRootTest, FeedbackOnsetsInTheDataAreWhenTheScreenShowedThem)
{
    // The responder mostly answers right: the second case gives error messages too.
    struct Case {
        const char* name;
        const char* correct;
    };
    const Case cases[] = {
        {"correct message", "57"},
        {"error message", "30"},
    };
    std::vector<double> outside;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(dir.filePath(QStringLiteral("feedback_raw.vtdat")));
        write(QStringLiteral("feedback.vtx"),
              QByteArray("<defaults> /screencolor = black </defaults>\n"
                         "<shape fix> /shape = rectangle /color = (255, 0, 0) /size = (100%, 100%) </shape>\n"
                         "<shape cue> /shape = rectangle /color = (0, 255, 0) /size = (100%, 100%) </shape>\n"
                         "<shape ok> /shape = rectangle /color = (255, 255, 0) /size = (200px, 200px) </shape>\n"
                         "<shape oops> /shape = rectangle /color = (255, 0, 255) /size = (200px, 200px) </shape>\n"
                         "<trial t> /stimulustimes = [0 = fix; 300 = cue] /validresponse = (57) /correctresponse = (")
                  + c.correct
                  + ") /correctmessage = true(ok, 150) /errormessage = true(oops, 150) /pretrialpause = 200 "
                    "/timeout = 3000 </trial>\n"
                    "<block b> /trials = [1-3 = t] </block>\n"
                    "<data> /columns = (trialnum, response, stimulusonset, stimulusonset, stimulusonset) </data>\n");
        ScreenWatch watch(server->display(), {{400, 300}});
        ASSERT_TRUE(watch.watching());
        ASSERT_TRUE(start(QStringLiteral("feedback.vtx"), QStringLiteral("monkey"))) << logText().toStdString();
        ASSERT_TRUE(process.waitForFinished(60000)) << logText().toStdString();
        const std::vector<ScreenWatch::Sample> samples = watch.stop();
        EXPECT_EQ(process.exitCode(), 1) << logText().toStdString();

        // Per trial: the fixation's picture and the feedback's after it.
        std::vector<std::pair<ColourRun, ColourRun>> shown;
        QStringList seen;
        std::optional<ColourRun> fixation;
        for (const ColourRun& run : colourRuns(samples)) {
            seen << QStringLiteral("%1@%2..%3").arg(colourName(run.pixel)).arg(run.fromMs).arg(run.toMs);
            if (run.pixel == qRgb(255, 0, 0))
                fixation = run;
            else if ((run.pixel == qRgb(255, 255, 0) || run.pixel == qRgb(255, 0, 255)) && fixation) {
                shown.emplace_back(*fixation, run);
                fixation.reset();
            }
        }
        const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("feedback_raw.vtdat")));
        ASSERT_EQ(data.records.size(), 3);
        ASSERT_EQ(shown.size(), 3u) << seen.join(QLatin1Char(' ')).toStdString();
        for (int trial = 0; trial < 3; ++trial) {
            SCOPED_TRACE(trial + 1);
            const auto& record = data.records.at(trial);
            const double recorded = record.value(QStringLiteral("stimulusonset3")).toDouble()
                - record.value(QStringLiteral("stimulusonset1")).toDouble();
            const auto& [fixationRun, feedbackRun] = shown[std::size_t(trial)];
            ASSERT_GE(fixationRun.fromMs, 0) << "the server's time cannot be read";
            RecordProperty(QStringLiteral("%1_%2_screen_less_data_ms").arg(QString::fromLatin1(c.name).section(QLatin1Char(' '), 0, 0)).arg(trial + 1).toStdString(),
                           QString::number(feedbackRun.ms - fixationRun.ms - recorded, 'f', 1).toStdString());
            outside.push_back(outsideTheScreensSpan(recorded, fixationRun, feedbackRun));
        }
    }
    // The server's times of the two pictures allow what the data say (the fault was a whole refresh on
    // every trial); a crowded machine may have stamped one picture in six late.
    std::sort(outside.begin(), outside.end());
    ASSERT_EQ(outside.size(), 6u);
    EXPECT_EQ(outside[4], 0.0) << "ms outside the server's span: " << outside[4] << ", " << outside[5];
}

// A stimulus inserted into a frame at the trial's beginning shows with the frame's own stimuli, in the
// same picture, in every trial: by time or by frame number, into a frame of one stimulus or of two, at
// the first frame or a later one. The frame's first stimulus was once left out while the data gave it
// an onset (a stop signal at a delay of 0 hid the go arrow).
// The responder answers 150 ms after the frame: its own model answers within a ms now and then (a
// drawn latency below zero), and the frame's picture is then on the screen for a ms. The watch reads
// its spots one after the other, and on a busy machine a look takes longer than that: it saw such a
// picture by halves (the inserted stimulus without the frame's) or not at all.
TEST_F(RunScreenBlackRootTest, AnInsertedStimulusShowsWithTheFramesOwnStimuli)
{
    struct Case {
        const char* name;
        const char* frames;
        const char* insert;
        // The frame's own stimuli besides go.
        bool other;
    };
    const Case cases[] = {
        {"by time into one", "/stimulustimes = [0 = go]", "insertstimulustime(shape.stop, 0)", false},
        {"by frame into one", "/stimulusframes = [1 = go]", "insertstimulusframe(shape.stop, 1)", false},
        {"by time into two", "/stimulustimes = [0 = go, other]", "insertstimulustime(shape.stop, 0)", true},
        {"into a later frame", "/stimulustimes = [0 = other; 100 = go]", "insertstimulustime(shape.stop, 100)", false},
    };
    const QRgb green = qRgb(0, 255, 0), red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(dir.filePath(QStringLiteral("insert_raw.vtdat")));
        write(QStringLiteral("insert.vtx"),
              QByteArray("<defaults> /screencolor = black </defaults>\n"
                         "<shape go> /shape = rectangle /color = (0, 255, 0) /size = (100px, 100px) /position = (30%, 50%) </shape>\n"
                         "<shape stop> /shape = rectangle /color = (255, 0, 0) /size = (100px, 100px) /position = (70%, 50%) </shape>\n"
                         "<shape other> /shape = rectangle /color = (0, 0, 255) /size = (100px, 100px) /position = (50%, 20%) </shape>\n"
                         "<trial t> /ontrialbegin = [trial.t.resetstimulusframes(); trial.t.")
                  + c.insert + "] " + c.frames
                  + " /validresponse = (57) /pretrialpause = 200 /timeout = 600 </trial>\n"
                    "<block b> /trials = [1-3 = t] </block>\n"
                    "<monkey> /latencydistribution = constant(150) </monkey>\n"
                    "<data> /columns = (trialnum, stimulusonset, stimulusonset, stimulusonset) </data>\n");
        ScreenWatch watch(server->display(), {{240, 300}, {560, 300}, {400, 120}});
        ASSERT_TRUE(watch.watching());
        ASSERT_TRUE(start(QStringLiteral("insert.vtx"), QStringLiteral("monkey"))) << logText().toStdString();
        ASSERT_TRUE(process.waitForFinished(60000)) << logText().toStdString();
        const std::vector<ScreenWatch::Sample> samples = watch.stop();
        EXPECT_EQ(process.exitCode(), 1) << logText().toStdString();
        // The pictures that showed go and the inserted stimulus together, the frame's other one as well
        // where it belongs to their frame: one run of them a trial.
        int together = 0;
        bool before = false;
        QStringList seen;
        for (const ScreenWatch::Sample& sample : samples) {
            seen << QStringLiteral("%1/%2/%3@%4")
                        .arg(colourName(sample.pixels[0]), colourName(sample.pixels[1]), colourName(sample.pixels[2]))
                        .arg(sample.ms, 0, 'f', 1);
            const bool both = sample.pixels[0] == green && sample.pixels[1] == red && (!c.other || sample.pixels[2] == blue);
            together += both && !before ? 1 : 0;
            before = both;
        }
        EXPECT_EQ(together, 3) << seen.join(QLatin1Char(' ')).toStdString();
        const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("insert_raw.vtdat")));
        ASSERT_EQ(data.records.size(), 3) << logText().toStdString();
    }
}

namespace runscreenxvfb {

// One X screen of two outputs, as a lab's participant's and experimenter's monitors: Xorg's dummy
// driver, whose outputs xrandr turns on, places and mirrors.
class RunScreenTwoOutputsTest : public RunScreenXvfbTest
{
protected:
    std::unique_ptr<XvfbServer> makeServer() const override { return XvfbServer::xorgWithDummyOutputs(); }

    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xrandr")).isEmpty())
            GTEST_SKIP() << "xrandr is not installed";
        RunScreenXvfbTest::SetUp();
    }

    // Turns DUMMY1 on with the xrandr arguments that place it; whether the server then has two monitors.
    bool secondOutput(const QStringList& placement)
    {
        xrandr({QStringLiteral("--addmode"), QStringLiteral("DUMMY1"), QStringLiteral("800x600")});
        if (!xrandr(QStringList{QStringLiteral("--output"), QStringLiteral("DUMMY1")} + placement))
            return false;
        QString monitors;
        xrandr({QStringLiteral("--listmonitors")}, &monitors);
        return monitors.startsWith(QLatin1String("Monitors: 2"));
    }
};

} // namespace runscreenxvfb

using runscreenxvfb::RunScreenTwoOutputsTest;

// Two outputs that show the same place of the screen (mirrored, as a lab mirrors the participant's
// screen to the experimenter, or one smaller at the same corner): the run windows of monitors 1 and 2
// lie over each other, and neither takes the other for a foreign window. The run ends with its data
// and no covering in the log; a signal ends a longer run as it ends any.
TEST_F(RunScreenTwoOutputsTest, RunWindowsOfMirroredOrOverlappingMonitorsLeaveEachOtherAlone)
{
    struct Case
    {
        const char* name;
        QStringList placement;
    };
    const Case cases[] = {
        {"mirrored", {QStringLiteral("--mode"), QStringLiteral("800x600"), QStringLiteral("--same-as"), QStringLiteral("DUMMY0")}},
        {"overlapping", {QStringLiteral("--mode"), QStringLiteral("640x480"), QStringLiteral("--pos"), QStringLiteral("0x0")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(secondOutput(c.placement));
        for (const bool signalled : {false, true}) {
            SCOPED_TRACE(signalled ? "SIGTERM" : "to its end");
            QDirIterator logs(xdg.path(), {QStringLiteral("Vortelan.log")}, QDir::Files, QDirIterator::Subdirectories);
            while (logs.hasNext())
                QFile::remove(logs.next());
            QFile::remove(dir.filePath(QStringLiteral("ten_raw.vtdat")));
            write(QStringLiteral("ten.vtx"),
                  QByteArray("<shape sq> /shape = rectangle /color = red /size = (100px, 100px) /monitor = 2 </shape>\n"
                             "<trial t> /stimulusframes = [1 = sq] /validresponse = (57) /timeout = 1000 </trial>\n"
                             "<block b> /trials = [")
                      + (signalled ? "1-30" : "1") + " = t] </block>\n<data> /columns = (trialnum, response) </data>\n");
            ASSERT_TRUE(start(QStringLiteral("ten.vtx"))) << logText().toStdString();
            if (signalled) {
                while (process.state() == QProcess::Running && recordsSoFar() < 1)
                    process.waitForFinished(50);
                ASSERT_EQ(::kill(pid_t(process.processId()), SIGTERM), 0);
            }
            const bool ended = process.waitForFinished(120000);
            const QString text = logText();
            ASSERT_TRUE(ended) << "the run went on: " << text.right(2000).toStdString();
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process.exitCode(), 1) << text.right(4000).toStdString();
            if (signalled) {
                EXPECT_GE(recordsSoFar(), 1);
                EXPECT_LT(recordsSoFar(), 30);
            } else {
                EXPECT_EQ(recordsSoFar(), 1);
            }
            EXPECT_EQ(text.count(QStringLiteral("RunWindowCovered=")), 0) << text.right(4000).toStdString();
        }
    }
}

// The participant's monitor goes away during a run on two (its output turned off, as a DisplayPort
// monitor that sleeps): the run ends as for any device it lost, failed, the trial it cut short
// recorded as "devicelost", and the log names the monitor in one line; no presentation error follows.
TEST_F(RunScreenTwoOutputsTest, AMonitorLostDuringTheRunEndsItAndIsNamed)
{
    ASSERT_TRUE(secondOutput({QStringLiteral("--mode"), QStringLiteral("800x600"), QStringLiteral("--right-of"), QStringLiteral("DUMMY0")}));
    write(QStringLiteral("ten.vtx"),
          "<shape one> /shape = rectangle /color = green /size = (100px, 100px) </shape>\n"
          "<shape two> /shape = rectangle /color = red /size = (100px, 100px) /monitor = 2 </shape>\n"
          "<trial t> /stimulusframes = [1 = one, two] /validresponse = (57) /timeout = 1000 </trial>\n"
          "<block b> /trials = [1-30 = t] </block>\n<data> /columns = (trialnum, response) </data>\n");
    ASSERT_TRUE(start(QStringLiteral("ten.vtx"))) << logText().toStdString();
    while (process.state() == QProcess::Running && recordsSoFar() < 1)
        process.waitForFinished(50);
    ASSERT_TRUE(xrandr({QStringLiteral("--output"), QStringLiteral("DUMMY1"), QStringLiteral("--off")}));
    const bool ended = process.waitForFinished(120000);
    const QString text = logText();
    ASSERT_TRUE(ended) << "the run went on: " << text.right(2000).toStdString();
    EXPECT_EQ(process.exitCode(), 0) << text.right(4000).toStdString();
    EXPECT_EQ(text.count(QStringLiteral("The device monitor 2 'DUMMY1' was lost during the run: the run is aborted.")), 1)
        << text.right(4000).toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("presentation error"))) << text.right(4000).toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Failed to restore from backup"))) << text.right(4000).toStdString();
    const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("ten_raw.vtdat")));
    ASSERT_GE(data.records.size(), 2) << text.right(4000).toStdString();
    ASSERT_LT(data.records.size(), 30);
    EXPECT_EQ(data.records.last().value(QStringLiteral("response")), QStringLiteral("devicelost"));
}

// A window manager on the screen of two outputs (openbox, which maps a new window on the first monitor
// and then moves a full-screen one to its own): a run that shows on monitor 2 completes, with no
// presentation error, run after run, and the log says nothing of a place the windows were only on
// their way through.
TEST_F(RunScreenTwoOutputsTest, ARunOnTheSecondMonitorUnderAWindowManagerCompletes)
{
    ASSERT_TRUE(secondOutput({QStringLiteral("--mode"), QStringLiteral("800x600"), QStringLiteral("--right-of"), QStringLiteral("DUMMY0")}));
    ScreenManager manager(server->display(), QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}, "WM_S0");
    QString why;
    ASSERT_TRUE(manager.start(&why)) << why.toStdString();
    write(QStringLiteral("ten.vtx"),
          "<shape one> /shape = rectangle /color = green /size = (100px, 100px) </shape>\n"
          "<shape two> /shape = rectangle /color = red /size = (100px, 100px) /monitor = 2 </shape>\n"
          "<trial t> /stimulusframes = [1 = one, two] /validresponse = (57) /timeout = 300 </trial>\n"
          "<block b> /trials = [1-3 = t] </block>\n<data> /columns = (trialnum, response) </data>\n");
    for (int run = 1; run <= 4; ++run) {
        SCOPED_TRACE(run);
        QFile::remove(dir.filePath(QStringLiteral("ten_raw.vtdat")));
        QDirIterator logs(xdg.path(), {QStringLiteral("Vortelan.log")}, QDir::Files, QDirIterator::Subdirectories);
        while (logs.hasNext())
            QFile::remove(logs.next());
        ASSERT_TRUE(start(QStringLiteral("ten.vtx"), QStringLiteral("monkey"))) << logText().toStdString();
        ASSERT_TRUE(process.waitForFinished(120000)) << logText().toStdString();
        const QString text = logText();
        EXPECT_EQ(process.exitCode(), 1) << text.right(4000).toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("presentation error"))) << text.right(4000).toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("Run window of monitor"))) << text.right(4000).toStdString();
        EXPECT_EQ(recordsSoFar(), 3);
    }
}
