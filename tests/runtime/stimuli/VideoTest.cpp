// Videos on the offscreen display with the run thread's real queue: which player an item gets, the
// size and place of the picture, the session's states as its events are pumped, the pictures in the
// composed frame, the sound on SDL's disk driver, bad files, and the Flash movie's header.
#include "runtime/display/DrawingTestSupport.h"
#include "runtime/display/GifTestWriter.h"

#include "platform/system/Clock.h"
#include "platform/system/TimerSlack.h"
#include "platform/video/MediaSession.h"
#include "runtime/base/Path.h"
#include "runtime/display/RunWindow.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/VTExtent.h"
#include "runtime/stimuli/AnimatedGIFPlayer.h"
#include "runtime/stimuli/BitStream.h"
#include "runtime/stimuli/MediaFoundationPlayerControl.h"
#include "runtime/stimuli/ShockwaveFlash.h"
#include "runtime/stimuli/VTMFPlayerWnd.h"
#include "runtime/stimuli/Video.h"

#include "support/ClipWriter.h"
#include "support/DiskAudio.h"
#include "support/MessageRecorder.h"
#include "support/TestSupport.h"
#include "support/peers/HttpPeer.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <numeric>
#include <optional>
#include <thread>

using vortelan::MediaFoundationPlayerControl;
using vortelan::Video;
using vortelan::VTExtent;
using vortelan::VTMFPlayerWnd;

namespace {

// Bits written most significant first, as the SWF header stores its RECT.
class BitWriter
{
public:
    // Appends the low count bits of value straight after the bits already there, so a field may
    // straddle bytes. Putting 15 in 5 bits and then 0 in 3 bits gives 01111000, that is 0x78.
    void put(std::uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            // A new zero byte is opened just when the previous one is full. Zero bits therefore
            // need no write of their own, and the unused tail of the last byte stays zero.
            if (m_bits % 8 == 0)
                bytes.append('\0');
            if ((value >> i) & 1u)
                bytes[bytes.size() - 1] = char(std::uint8_t(bytes.back()) | (0x80u >> (m_bits % 8)));
            ++m_bits;
        }
    }
    QByteArray bytes;

private:
    // Counts bits over the whole output, not within the current byte; the remainder by 8 gives the
    // place of the next bit, counted from the top.
    int m_bits = 0;
};

// Builds the start of a Flash movie as far as its stage RECT: the three signature bytes, five
// bytes for version and file length, then the packed rectangle. With nbits 15 the RECT takes 5 + 4
// * 15 = 65 bits, so 9 bytes, and the whole header 17.
QByteArray swfHeader(const char* signature, int nbits, int xmax, int ymax)
{
    BitWriter rect;
    rect.put(std::uint32_t(nbits), 5);
    // The RECT's order is x minimum, x maximum, y minimum, y maximum. The fields are signed, so
    // nbits must leave the top bit clear: 11000 is below 16384 and fits in 15 bits.
    for (int value : {0, xmax, 0, ymax})
        rect.put(std::uint32_t(value), nbits);
    return QByteArray(signature) + QByteArray::fromHex("0a40000000") + rect.bytes;
}

} // namespace

TEST(SwfHeader, BitsAndStageSizesAreReadFromTheHeader)
{
    // The two bytes read 01111000 00000001, so the first five bits give 15 and bit 15, the last
    // one, gives 1.
    const std::uint8_t bytes[] = {0x78, 0x01};
    const vortelan::BitStream stream(bytes, 2);
    std::uint32_t value = 99;
    EXPECT_TRUE(stream.readBits(0, 5, value));
    EXPECT_EQ(value, 15u);
    EXPECT_TRUE(stream.readBits(15, 1, value));
    EXPECT_EQ(value, 1u);
    // Bits 12 to 16 are asked for while the data ends at bit 15. The read has to fail as a whole
    // and set value to 0, not hand back the four bits that exist.
    EXPECT_FALSE(stream.readBits(12, 5, value)) << "the last bit lies past the end";
    EXPECT_EQ(value, 0u);
    EXPECT_FALSE(stream.readBits(16, 1, value));

    struct Case {
        const char* name;
        QByteArray header;
        bool read;
        int width;
        int height;
    };
    // RECT units are twentieths of a pixel: 11000 / 20 = 550 and 8000 / 20 = 400. The rejected
    // headers expect -1, the value set before the call, so a failed read must leave both outputs
    // untouched.
    const Case cases[] = {
        {"uncompressed", swfHeader("FWS", 15, 11000, 8000), true, 550, 400},
        {"compressed", swfHeader("CWS", 15, 11000, 8000), false, -1, -1},
        {"seven bytes", QByteArray("FWS\x0a\x40\x00\x00", 7), false, -1, -1},
        {"a gif", QByteArray("GIF89a\x01\x00\x01\x00\x00\x00"), false, -1, -1},
    };
    for (const Case& c : cases) {
        int width = -1;
        int height = -1;
        EXPECT_EQ(vortelan::ShockwaveFlash::stageSizeOfHeader(c.header, width, height), c.read) << c.name;
        EXPECT_EQ(width, c.width) << c.name;
        EXPECT_EQ(height, c.height) << c.name;
    }
}

// Fixture for tests that need a display, a script and the run thread's queue. The queue is one
// shared instance, so it is emptied on both sides of a test: events left by one session must not
// be pumped into the next test.
class VideoTest : public DrawingTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, because the script and the display used below belong to it.
        DrawingTest::SetUp();
        script->createBuiltInElements();
        ASSERT_TRUE(m_dir.isValid());
        display->fillScreen(rgba(255, 255, 255), 0);
        platform::RunThreadQueue::instance().clear();
    }

    void TearDown() override
    {
        platform::RunThreadQueue::instance().clear();
        DrawingTest::TearDown();
    }

    // Writes a test clip into the fixture's temporary folder and returns its path. A failed write
    // is recorded as a test failure, yet the path is still returned. The initialisers in the tests
    // begin with the number of frames, the frame rate and the list of picture stream sizes; a tone
    // frequency of 0 stands for no sound.
    QString clip(const QString& name, const testsupport::ClipSpec& spec = {})
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(testsupport::writeTestClip(path, spec));
        return path;
    }

    // Makes an element with its own name (v1, v2 and so on) and loads its items, so remote items
    // are already fetched when it returns. A test that must change a setting before loading has to
    // build its element by hand.
    std::unique_ptr<Video> video(const QStringList& paths)
    {
        auto made = std::make_unique<Video>(QStringLiteral("v%1").arg(++m_count), QString());
        made->applyDefaults();
        for (const QString& path : paths)
            made->appendItem(path);
        made->loadItems();
        return made;
    }

    // Pumps the run thread's queue and stages frames until the condition holds (10 s at most).
    static bool pumpUntil(const std::function<bool()>& condition, int limitMs = 10000)
    {
        // The limit is measured in real time and checked after the condition. A condition that
        // already holds returns true without pumping, and one that stays false makes this a plain
        // pump for limitMs.
        QElapsedTimer timer;
        timer.start();
        // The condition runs once per pass, so the tests also use it to sample a player's state
        // between messages.
        while (!condition()) {
            if (timer.elapsed() > limitMs)
                return false;
            vortelan::pumpOneMessageWait(2);
            if (vortelan::currentGraphics)
                vortelan::currentGraphics->stageFrame(true);
        }
        return true;
    }

    // Counts a player that has no window as Closed, so the tests can ask at any point of its life.
    static VTMFPlayerWnd::State stateOf(MediaFoundationPlayerControl& player)
    {
        return player.window() ? player.window()->state() : VTMFPlayerWnd::Closed;
    }

    // A query that fails counts as not playing; the value it fills in matters just when the call
    // succeeds.
    static bool playing(vortelan::IVideoControl& player)
    {
        bool on = false;
        return player.isPlaying(on) && on;
    }

    QTemporaryDir m_dir;
    int m_count = 0;
};

TEST_F(VideoTest, EachKindOfItemHasOnePlayerThatLivesAsLongAsTheElement)
{
    // No items are needed: the player is picked from the path's text, and these paths need not
    // exist. The last suffix decides, in either case, so movie.backup.GIF goes to the GIF player.
    auto v = video({});
    vortelan::IVideoControl* media = v->playerFor(QStringLiteral("/x/Clip.MP4"));
    EXPECT_NE(dynamic_cast<MediaFoundationPlayerControl*>(media), nullptr);
    EXPECT_EQ(v->playerFor(QStringLiteral("/x/clip.mp4")), media);
    EXPECT_EQ(v->playerFor(QStringLiteral("/x/clip")), media) << "no suffix";
    vortelan::IVideoControl* gif = v->playerFor(QStringLiteral("/x/movie.backup.GIF"));
    EXPECT_NE(dynamic_cast<vortelan::AnimatedGIFPlayer*>(gif), nullptr);
    vortelan::IVideoControl* flash = v->playerFor(QStringLiteral("/x/a.swf"));
    EXPECT_NE(dynamic_cast<vortelan::ShockwaveFlash*>(flash), nullptr);
    EXPECT_EQ(v->playerFor(QStringLiteral("/x/b.swf")), flash);
    // Releasing the element must keep its players, so pointers handed out before it still match
    // the members.
    v->release();
    EXPECT_EQ(v->mediaFoundationPlayer, media);
    EXPECT_EQ(v->gifPlayer, gif);
    EXPECT_EQ(v->flashPlayer, flash);
}

TEST_F(VideoTest, TheSizeFitsTheBoxAndTheLayoutIsPlacedInWindowPixels)
{
    // The three clips differ in their streams: one picture stream with a tone, two picture streams
    // of different shape, and a tone alone.
    const QString plain = clip(QStringLiteral("plain.mkv"), {10, 30, {QSize(640, 480)}, 440, 0});
    const QString twoStreams = clip(QStringLiteral("two.mkv"), {10, 30, {QSize(640, 480), QSize(320, 720)}, 0, 0});
    const QString soundOnly = clip(QStringLiteral("tone.mkv"), {10, 30, {}, 440, 0});
    struct Case {
        QString path;
        double width; // 0: no setting
        double height;
        QSize shown;
    };
    // The smaller scale wins: 640x480 in a 1280 box may grow by 2 across and 2.67 down, so it
    // becomes 1280x960. With one side unset the natural size stays. Two streams give the larger of
    // each side, max(640, 320) by max(480, 720), and sound alone gives no area.
    const Case cases[] = {
        {plain, 1280, 1280, QSize(1280, 960)}, {plain, 320, 320, QSize(320, 240)}, {plain, 320, 0, QSize(640, 480)},
        {soundOnly, 320, 320, QSize(0, 0)},    {twoStreams, 0, 0, QSize(640, 720)},
    };
    for (const Case& c : cases) {
        auto v = video({c.path});
        if (c.width > 0)
            v->widthExpression = new vortelan::Expression(v.get(), c.width, VTExtent::Px);
        if (c.height > 0)
            v->heightExpression = new vortelan::Expression(v.get(), c.height, VTExtent::Px);
        ASSERT_TRUE(v->prepare()) << c.path.toStdString();
        EXPECT_EQ(QSize(v->width, v->height), c.shown) << c.path.toStdString() << " " << c.width;
        int x = 0, y = 0, w = 0, h = 0;
        ASSERT_TRUE(v->player->rect(x, y, w, h));
        // The player must have been given the same rectangle that the element reports for itself.
        EXPECT_EQ(QRect(x, y, w, h), QRect(v->left, v->top, v->width, v->height));
        v->release();
    }

    // A square canvas on 800x600 starts at x 100: the centred 640 wide picture starts at window x 80.
    display->setCanvasAspectRatio(1.0, 1.0);
    ASSERT_TRUE(display->initializeLayoutRects(0));
    auto v = video({plain});
    ASSERT_TRUE(v->prepare());
    ASSERT_TRUE(v->updateLayout());
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(v->player->rect(x, y, w, h));
    // Measured from the canvas's left edge the picture starts at (600 - 640) / 2 = -20, and adding
    // the canvas offset of 100 gives 80. The height is unaffected: (600 - 480) / 2 = 60.
    EXPECT_EQ(QRect(x, y, w, h), QRect(80, 60, 640, 480));
    v->release();
}

TEST_F(VideoTest, TheSessionMovesThroughItsStatesAsItsEventsArePumped)
{
    // Declared before the player, so it is destroyed after it and the sound set-up outlasts the
    // session.
    testsupport::DiskAudio audio("dummy");
    const QString path = clip(QStringLiteral("c.mkv"), {15, 30, {QSize(640, 480)}, 440, 0});
    MediaFoundationPlayerControl player(0);
    ASSERT_TRUE(player.initialize());
    ASSERT_TRUE(player.setRect(80, 60, 640, 480));
    ASSERT_TRUE(player.load(path, false));
    // Loading returns while the open is still pending, but the player must already report that it
    // plays. Code that polls for the end would otherwise take a clip that is still opening for a
    // finished one.
    EXPECT_EQ(stateOf(player), VTMFPlayerWnd::OpenPending);
    EXPECT_TRUE(playing(player));
    ASSERT_TRUE(player.showWindow());
    ASSERT_TRUE(player.play());
    EXPECT_EQ(stateOf(player), VTMFPlayerWnd::StartPending);
    bool alwaysPlaying = true;
    // Samples the playing flag on each pass up to Started, so a short drop between two events is
    // caught as well as a wrong final state.
    ASSERT_TRUE(pumpUntil([&] {
        alwaysPlaying = alwaysPlaying && playing(player);
        return stateOf(player) == VTMFPlayerWnd::Started;
    }));
    EXPECT_TRUE(alwaysPlaying);
    // Half a second of pictures, then the end.
    ASSERT_TRUE(pumpUntil([&] { return !playing(player); }));
    EXPECT_EQ(stateOf(player), VTMFPlayerWnd::Stopped);
    EXPECT_TRUE(player.stop()) << "an ended session stops";
    ASSERT_TRUE(player.shutdown());

    // Stopped while the start is pending: the ready that follows starts nothing.
    ASSERT_TRUE(player.initialize());
    ASSERT_TRUE(player.load(path, false));
    ASSERT_TRUE(player.play());
    ASSERT_TRUE(player.stop());
    EXPECT_EQ(stateOf(player), VTMFPlayerWnd::Stopped);
    // Drains the events that the stopped start left in the queue. Stopped is checked before and
    // after, because a late ready event could otherwise start the session again.
    pumpUntil([] { return platform::RunThreadQueue::instance().isEmpty(); });
    EXPECT_EQ(stateOf(player), VTMFPlayerWnd::Stopped);
    EXPECT_FALSE(playing(player));

    // Looping: past the end the first picture comes again and the session stays started.
    ASSERT_TRUE(player.load(path, true));
    ASSERT_TRUE(player.play());
    std::int64_t latest = -1;
    bool wrapped = false;
    // The last of 15 pictures is due at 14 * 1000 / 30 = 466 ms. Having seen 400 ms or more and
    // then a smaller time proves the jump back to the start. Negative times mean that no picture
    // is shown and do not count as a jump.
    ASSERT_TRUE(pumpUntil([&] {
        const std::int64_t shown = player.window()->shownFrameMs();
        wrapped = wrapped || (latest >= 400 && shown >= 0 && shown < latest);
        latest = std::max(latest, shown);
        return wrapped && shown >= 0;
    }));
    EXPECT_EQ(stateOf(player), VTMFPlayerWnd::Started);
    EXPECT_TRUE(playing(player));
    ASSERT_TRUE(player.stop());
    EXPECT_EQ(stateOf(player), VTMFPlayerWnd::Stopped);
    EXPECT_TRUE(player.shutdown());
    // Each initialize above was paired with a shutdown, so the count of media users must be back
    // at zero.
    EXPECT_EQ(platform::mediaUsers(), 0);
}

TEST_F(VideoTest, TheSessionClockStartsOnTheDisplaysBlankGrid)
{
    // The clock stands still: the media time read once the session runs is how far its start was
    // put back to the last blank, so a picture's change falls on a blank, not between two.
    std::optional<platform::TestClockScope> frozen;
    // Freezes the clock unless a test clock is already in place. The optional keeps the scope
    // alive to the end of the test, and the time read below stays the same throughout.
    if (!platform::isTestClockSet())
        frozen.emplace();
    const std::int64_t now = platform::clockTicks();
    const std::int64_t ticksPerMs = platform::kClockFrequency / 1000;
    const std::int64_t period = 20 * ticksPerMs;
    const QString path = clip(QStringLiteral("grid.mkv"), {30, 30, {QSize(64, 48)}, 0, 0});
    // The sessions here are used without a player, so the test itself brackets them with startup
    // and shutdown.
    platform::mediaStartup();
    // Both offsets lie inside one 20 ms period and differ from 0, which lets the wait below take
    // position 0 as not yet running.
    for (const std::int64_t sinceBlankMs : {6, 19}) {
        const std::int64_t firstBlank = now - sinceBlankMs * ticksPerMs;
        platform::MediaSession session(nullptr);
        ASSERT_EQ(session.open(path, false), platform::MediaStatus::Ok);
        // Gives the first blank strictly after the ticks passed in. With the last blank 6 ms ago,
        // 6 / 20 is 0, plus 1 gives one period after that blank, which is 14 ms from now. The grid
        // has to be set before the start that uses it.
        session.setBlankGrid([&](std::int64_t ticks) {
            return firstBlank + ((ticks - firstBlank) / period + 1) * period;
        });
        ASSERT_EQ(session.start(true), platform::MediaStatus::Ok);
        QElapsedTimer waited;
        waited.start();
        // The wait is timed by QElapsedTimer and a real sleep, since the frozen clock would not
        // reach a limit.
        while (session.positionMs() == 0 && waited.elapsed() < 10000)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(session.positionMs(), sinceBlankMs);
        session.close();
    }
    platform::mediaShutdown();
}

TEST_F(VideoTest, ReorderedPicturesComeInOrderEachAtItsTimeWhateverTheContainer)
{
    // H.264 with pictures between the ones they refer to: Matroska keeps their presentation times,
    // AVI only the order they are decoded in.
    const struct
    {
        const char* container;
        const char* file;
    } cases[] = {{"avi", "reordered.avi"}, {"matroska", "reordered.mkv"}};
    platform::mediaStartup();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.container);
        testsupport::ClipSpec spec;
        spec.frames = 30;
        spec.toneHz = 0;
        spec.encoder = "libx264";
        spec.container = c.container;
        // Two pictures in a row may refer to a later one, so the decoding order differs from the
        // order of display.
        spec.bFrames = 2;
        platform::MediaSession session(nullptr);
        ASSERT_EQ(session.open(clip(QLatin1String(c.file), spec), false), platform::MediaStatus::Ok);
        ASSERT_EQ(session.start(true), platform::MediaStatus::Ok);
        // Each picture is asked for at its own time (to the ms): it alone is due then.
        std::vector<int> shown;
        QElapsedTimer waited;
        waited.start();
        // The next picture is asked for after the last one was taken, so a slow decoder delays the
        // test without skipping pictures. After 20 s the list stays short and the comparison fails
        // instead of hanging.
        while (shown.size() < std::size_t(spec.frames) && waited.elapsed() < 20000) {
            platform::VideoFrame frame;
            // The division rounds down and 1 ms is added to get past the exact time. At 30
            // pictures a second, picture 1 is due at 33.3 ms and is asked for at 34, well before
            // picture 2 at 66.7.
            if (session.takeFrame(std::int64_t(shown.size()) * 1000 / spec.fps + 1, frame))
                shown.push_back(testsupport::clipIndexIn(frame.image, frame.image.rect()));
            else
                std::this_thread::yield();
        }
        std::vector<int> expected(std::size_t(spec.frames));
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(session.droppedFrames(), 0);
        session.close();
    }
    platform::mediaShutdown();
}

TEST_F(VideoTest, PicturesAreDrawnIntoTheComposedFrameUntilErased)
{
    testsupport::DiskAudio audio("dummy");
    auto v = video({clip(QStringLiteral("c.mkv"), {45, 30, {QSize(640, 480)}, 0, 0})});
    ASSERT_TRUE(v->prepare());
    EXPECT_EQ(QRect(v->left, v->top, v->width, v->height), QRect(80, 60, 640, 480));
    // Preparing alone must draw nothing; the picture area stays white until the element is staged.
    ASSERT_TRUE(display->present(1));
    EXPECT_EQ(frame().pixel(400, 300), kWhite) << "nothing before the stage";
    ASSERT_TRUE(v->stage());
    // The frame's onset, before the clip has a picture: it moves to the show of the first one.
    QElapsedTimer sinceFrame;
    sinceFrame.start();
    v->addStimulusOnset(0);
    auto* player = dynamic_cast<MediaFoundationPlayerControl*>(v->player);
    ASSERT_NE(player, nullptr);
    // By 300 ms picture 9 is due (9 * 1000 / 30), which is the lowest index accepted from the
    // composed frame below.
    ASSERT_TRUE(pumpUntil([&] { return player->window()->shownFrameMs() >= 300; }));
    ASSERT_TRUE(display->stageFrame(true));
    // Settling comes after a frame with a picture has been staged. The onset must have moved on
    // from 0, but not beyond the time since the timer was started just before it was added.
    v->settleOnset();
    EXPECT_GT(v->stimulusOnset(0), 0);
    EXPECT_LE(v->stimulusOnset(0), sinceFrame.elapsed());
    ASSERT_TRUE(display->present(1));
    const QImage shown = frame();
    // The picture covers x 80 to 719 and y 60 to 539. Its edge pixels are compared with some
    // tolerance, while the pixels just outside must be exactly white, which shows a shift of one
    // pixel.
    EXPECT_TRUE(testsupport::nearColour(shown.pixel(719, 539), testsupport::kClipGreen));
    EXPECT_TRUE(testsupport::nearColour(shown.pixel(80, 300), testsupport::kClipGreen));
    EXPECT_EQ(shown.pixel(79, 300), kWhite);
    EXPECT_EQ(shown.pixel(720, 539), kWhite);
    EXPECT_GE(testsupport::clipIndexIn(shown, QRect(80, 60, 640, 480)), 9);

    // Erasing shows with the next presented frame, so one is presented before the pixel is read.
    ASSERT_TRUE(v->erase());
    ASSERT_TRUE(display->present(1));
    EXPECT_EQ(frame().pixel(400, 300), kWhite);
    v->release();
}

TEST_F(VideoTest, TheSoundTrackPlaysThroughTheMixer)
{
    const QString withPicture = clip(QStringLiteral("c.mkv"), {60, 30, {QSize(320, 240)}, 440, 0});
    const QString soundOnly = clip(QStringLiteral("s.mkv"), {60, 30, {}, 440, 0});
    for (const QString& path : {withPicture, soundOnly}) {
        // A new recording for each clip, so the samples counted below come from this clip alone.
        testsupport::DiskAudio audio;
        MediaFoundationPlayerControl player(0);
        ASSERT_TRUE(player.initialize());
        ASSERT_TRUE(player.load(path, false));
        ASSERT_TRUE(player.play());
        ASSERT_TRUE(pumpUntil([&] { return !playing(player); }));
        ASSERT_TRUE(player.shutdown());
        // Read after the player is shut down, when it adds no more sound.
        const std::vector<std::int16_t> out = audio.samples();
        for (int channel = 0; channel < 2; ++channel) {
            int crossings = 0;
            // The samples are interleaved in pairs, so a channel's previous sample lies two places
            // back and the loop starts at its second one. Each rise through zero counts one cycle:
            // 60 frames at 30 a second last 2 s, and 2 * 440 = 880. Silence before the tone adds
            // nothing.
            for (std::size_t i = 2 + std::size_t(channel); i < out.size(); i += 2)
                crossings += out[i - 2] < 0 && out[i] >= 0 ? 1 : 0;
            EXPECT_NEAR(crossings, 880, 9) << path.toStdString() << " channel " << channel;
        }
    }
}

TEST_F(VideoTest, BadItemsAreReportedAndLeaveTheSessionClosed)
{
    testsupport::DiskAudio audio("dummy");
    const QString missing = m_dir.filePath(QStringLiteral("missing.mkv"));
    const QString text = m_dir.filePath(QStringLiteral("text.mp4"));
    testsupport::writeFile(text, "this is no video\n");
    struct Case {
        QString path;
        QString reason;
    };
    const Case cases[] = {
        {missing, QStringLiteral("The system cannot find the file specified.")},
        {text, QStringLiteral("Media Foundation: This byte stream is not supported. ")},
    };
    for (const Case& c : cases) {
        // A new recorder for each item, so the three messages counted belong to this item.
        testsupport::MessageRecorder recorder;
        auto v = video({c.path});
        EXPECT_FALSE(v->prepare());
        const QStringList texts = recorder.texts();
        ASSERT_EQ(texts.size(), 3) << texts.join(QLatin1Char('|')).toStdString();
        // The source line number in the message is matched as digits, so it may change. The reason
        // is escaped because its full stops would otherwise match any character.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Vortelan Media Error: %1 line \\d+: file "
                                                      "win\\\\MediaFoundationPlayerControl$")
                                           .arg(QRegularExpression::escape(c.reason)))
                        .match(texts.at(0))
                        .hasMatch())
            << texts.at(0).toStdString();
        EXPECT_EQ(texts.at(1), QStringLiteral("Unable to the load media file '%1'.").arg(c.path));
        EXPECT_EQ(texts.at(2), texts.at(1));
        // The failed item still leaves its player selected, so the state can be asked of it.
        auto* player = dynamic_cast<MediaFoundationPlayerControl*>(v->player);
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(stateOf(*player), VTMFPlayerWnd::Closed);
        EXPECT_FALSE(v->isPlaying());
        v->release();
    }

    // A clip cut off half-way plays what it has and ends.
    const QString whole = clip(QStringLiteral("whole.mkv"), {30, 30, {QSize(320, 240)}, 0, 0});
    QByteArray bytes = testsupport::readFile(whole);
    const QString cut = m_dir.filePath(QStringLiteral("cut.mkv"));
    // Half the bytes keep the container's beginning, so the load succeeds and the data runs out
    // during play. That must end like a normal clip, in Stopped.
    testsupport::writeFile(cut, bytes.left(bytes.size() / 2));
    MediaFoundationPlayerControl player(0);
    ASSERT_TRUE(player.initialize());
    ASSERT_TRUE(player.load(cut, false));
    ASSERT_TRUE(player.play());
    ASSERT_TRUE(pumpUntil([&] { return !playing(player); }));
    EXPECT_EQ(stateOf(player), VTMFPlayerWnd::Stopped);
    ASSERT_TRUE(player.shutdown());

    // No item at the current number.
    testsupport::MessageRecorder recorder;
    auto v = video({whole});
    // The locations are removed after loading, so the current number 1 points at nothing. Item
    // numbers count from 1, the list from 0.
    v->itemLocations.clear();
    EXPECT_FALSE(v->prepare());
    EXPECT_TRUE(recorder.texts().contains(QStringLiteral("Item 1 is not defined."))) << recorder.texts().join('|').toStdString();
}

class VideoRemoteTest : public VideoTest
{
protected:
    // Describes one answer of the test server. The clip's bytes travel as base64 because JSON text
    // cannot hold raw bytes; headers and close are added just when asked for.
    static QJsonObject route(const QByteArray& body, const QJsonArray& headers = {}, bool close = false)
    {
        QJsonObject answer{{QStringLiteral("body_b64"), QString::fromLatin1(body.toBase64())}};
        if (!headers.isEmpty())
            answer.insert(QStringLiteral("headers"), headers);
        if (close)
            answer.insert(QStringLiteral("close"), true);
        return answer;
    }

    // Counts the GET requests for exactly this target; requests with other verbs are left out.
    int getsOf(const testsupport::HttpPeer& peer, const QString& target) const
    {
        int count = 0;
        for (const testsupport::PeerRequest& request : peer.requests())
            count += request.verb() == QLatin1String("GET") && request.target() == target ? 1 : 0;
        return count;
    }
};

TEST_F(VideoRemoteTest, RemoteItemsAreCopiedOncePerLocationOrStreamed)
{
    testsupport::DiskAudio audio("dummy");
    // The two clips differ in size, so the size read after opening tells which copy was played
    // although both are served under the same file name.
    const QByteArray large = testsupport::readFile(clip(QStringLiteral("a.mkv"), {10, 30, {QSize(640, 480)}, 0, 0}));
    const QByteArray small = testsupport::readFile(clip(QStringLiteral("b.mkv"), {10, 30, {QSize(320, 240)}, 0, 0}));
    testsupport::HttpPeer peer;
    ASSERT_TRUE(peer.start(QJsonObject{{QStringLiteral("/a/clip.mkv"), route(large)},
                                       {QStringLiteral("/b/clip.mkv"), route(small)},
                                       {QStringLiteral("/s/clip.mkv"), route(small)}}))
        << peer.error().toStdString();

    // Two elements naming one location share one download.
    auto first = video({peer.url(QStringLiteral("/a/clip.mkv"))});
    auto second = video({peer.url(QStringLiteral("/a/clip.mkv")), peer.url(QStringLiteral("/b/clip.mkv"))});
    // Counted before anything is prepared: the download belongs to loading the items, and the
    // second element must reuse the first one's copy.
    EXPECT_EQ(getsOf(peer, QStringLiteral("/a/clip.mkv")), 1);
    EXPECT_EQ(getsOf(peer, QStringLiteral("/b/clip.mkv")), 1);
    ASSERT_EQ(second->itemLocations.size(), 2);
    EXPECT_EQ(first->itemLocations.value(0), second->itemLocations.at(0));
    EXPECT_NE(second->itemLocations.at(0), second->itemLocations.at(1));
    for (const QString& copy : second->itemLocations) {
        EXPECT_EQ(QFileInfo(copy).path(), vortelan::privateTempFolder());
        EXPECT_TRUE(copy.endsWith(QStringLiteral("-clip.mkv")));
    }
    // Each copy plays its own clip.
    ASSERT_TRUE(first->prepare());
    EXPECT_EQ(QSize(first->videoWidth, first->videoHeight), QSize(640, 480));
    first->release();
    // Selects the second item, which is entry 1 of the locations.
    second->currentItemNumber = 2;
    ASSERT_TRUE(second->openCurrentItem());
    EXPECT_EQ(QSize(second->videoWidth, second->videoHeight), QSize(320, 240));
    second->release();

    // Streamed: no copy, the location itself plays to its end.
    auto streamed = std::make_unique<Video>(QStringLiteral("streamed"), QString());
    streamed->applyDefaults();
    // Must be set before the items are loaded, since loading decides between copying and
    // streaming. The fixture's helper loads at once and so cannot be used here.
    streamed->stream = true;
    streamed->appendItem(peer.url(QStringLiteral("/s/clip.mkv")));
    streamed->loadItems();
    EXPECT_EQ(streamed->itemLocations.value(0), peer.url(QStringLiteral("/s/clip.mkv")));
    EXPECT_EQ(getsOf(peer, QStringLiteral("/s/clip.mkv")), 0);
    ASSERT_TRUE(streamed->prepare());
    ASSERT_TRUE(streamed->stage());
    ASSERT_TRUE(pumpUntil([&] { return !streamed->isPlaying(); }));
    auto* player = dynamic_cast<MediaFoundationPlayerControl*>(streamed->player);
    ASSERT_NE(player, nullptr);
    // The last of the 10 pictures is due at 300 ms. Reaching 200 shows that the stream really
    // played, with room for a last picture or two that was not drawn.
    EXPECT_GE(player->window()->shownFrameMs(), 200);
    streamed->release();
}

TEST_F(VideoRemoteTest, AStreamThatBreaksOffEndsWithTheMediaErrorAndASelfSignedServerIsRefused)
{
    testsupport::DiskAudio audio("dummy");
    const QByteArray bytes = testsupport::readFile(clip(QStringLiteral("a.mkv"), {60, 30, {QSize(320, 240)}, 0, 0}));
    testsupport::HttpPeer peer;
    // Announces the full length while the route sends half the bytes and closes, so the client can
    // tell a broken transfer from a complete one.
    const QJsonArray length{QJsonArray{QStringLiteral("Content-Length"), QString::number(bytes.size())}};
    ASSERT_TRUE(peer.start(QJsonObject{{QStringLiteral("/cut.mkv"), route(bytes.left(bytes.size() / 2), length, true)}}))
        << peer.error().toStdString();
    testsupport::MessageRecorder recorder;
    MediaFoundationPlayerControl player(0);
    ASSERT_TRUE(player.initialize());
    ASSERT_TRUE(player.load(peer.url(QStringLiteral("/cut.mkv")), true));
    ASSERT_TRUE(player.play());
    ASSERT_TRUE(pumpUntil([&] { return !playing(player); }));
    EXPECT_EQ(stateOf(player), VTMFPlayerWnd::Stopped);
    // Looping would start again; a broken stream does not.
    pumpUntil([] { return false; }, 300);
    EXPECT_FALSE(playing(player));
    ASSERT_FALSE(recorder.texts().isEmpty());
    // The error is raised during play, after load and play have both succeeded, so it has to
    // arrive through the recorder.
    EXPECT_TRUE(recorder.texts().last().startsWith(QStringLiteral("Vortelan Media Error: "))) << recorder.texts().join('|').toStdString();
    ASSERT_TRUE(player.shutdown());

    testsupport::HttpPeer secure;
    ASSERT_TRUE(secure.start(QJsonObject{{QStringLiteral("/a.mkv"), route(bytes)}}, true)) << secure.error().toStdString();
    ASSERT_TRUE(player.initialize());
    EXPECT_FALSE(player.load(secure.url(QStringLiteral("/a.mkv")), false));
    EXPECT_EQ(stateOf(player), VTMFPlayerWnd::Closed);
    // The refusal must come while the connection is set up, so no request may have reached the
    // server.
    EXPECT_EQ(getsOf(secure, QStringLiteral("/a.mkv")), 0) << "the handshake failed before any request";
    ASSERT_TRUE(player.shutdown());
}

TEST_F(VideoTest, AGifItemPlaysThroughTheGifPlayer)
{
    const QString path = m_dir.filePath(QStringLiteral("anim.gif"));
    const QVector<QRgb> table = {qRgb(255, 0, 0), qRgb(0, 0, 255)};
    // One red picture followed by one blue one, both filling the 8x8 area.
    testsupport::writeFile(path, writeTestGif(8, 8, table, 0,
                                              {solidTestGifFrame(0, 0, 8, 8, 0, 2), solidTestGifFrame(0, 0, 8, 8, 1, 2)}));
    auto v = video({path});
    ASSERT_TRUE(v->prepare());
    ASSERT_NE(dynamic_cast<vortelan::AnimatedGIFPlayer*>(v->player), nullptr);
    EXPECT_EQ(QSize(v->videoWidth, v->videoHeight), QSize(8, 8));
    ASSERT_TRUE(v->stage());
    EXPECT_TRUE(v->isPlaying());
    // The centre pixel lies inside the 8x8 picture. Waiting for blue proves that the animation
    // moved past its first picture. The condition presents a frame itself, because the pump just
    // stages them.
    ASSERT_TRUE(pumpUntil([&] {
        display->present(1);
        return frame().pixel(400, 300) == qRgb(0, 0, 255);
    }));
    ASSERT_TRUE(v->erase());
    v->release();
}

// Timed on the wall clock: these run alone.
class VideoTimingRunSerial : public VideoTest
{
};

TEST_F(VideoTimingRunSerial, EachPictureHoldsTwoBlanksAtSixtyHertzAndTheEndIsSeenAtOnce)
{
    testsupport::DiskAudio audio("dummy");
    MediaFoundationPlayerControl player(0);
    ASSERT_TRUE(player.initialize());
    ASSERT_TRUE(player.setRect(80, 60, 640, 480));
    // 120 frames last 4 s. Sampling begins at about 0.3 s and takes 3 s, so it is over before the
    // clip ends.
    ASSERT_TRUE(player.load(clip(QStringLiteral("c.mkv"), {120, 30, {QSize(640, 480)}, 0, 0}), false));
    ASSERT_TRUE(player.showWindow());
    ASSERT_TRUE(player.play());
    // Past the start, where the decoder's threads are still coming up.
    ASSERT_TRUE(pumpUntil([&] { return player.window()->shownFrameMs() >= 300; }));

    // What the presenter would show at each blank of the paced 60 Hz source, for three seconds: the
    // composed frame half-way to the blank, where the picture due at it has been drawn.
    QList<int> shown;
    // One 120th of a second, half of a 60 Hz period.
    const std::int64_t halfPeriod = platform::kClockFrequency / 120;
    while (shown.size() < 180) {
        // Each pass waits for the middle of the period that follows the next blank, which gives
        // one sample per blank as long as drawing keeps up.
        platform::sleepUntilTicks(display->nextBlankAfter(platform::clockTicks()) + halfPeriod);
        display->stageFrame(true);
        shown << testsupport::clipIndexIn(frame(), QRect(80, 60, 640, 480));
    }
    // Samples without a readable picture are dropped at the front alone. One in the middle would
    // break the rising order checked below.
    while (!shown.isEmpty() && shown.first() < 0)
        shown.removeFirst();
    ASSERT_GT(shown.size(), 150);
    // Runs of one index, in order. A picture holds two blanks; on a busy machine the decoder or the
    // render thread may be late now and then, which shortens a picture or skips a few, but never
    // shows one out of order.
    QList<QPair<int, int>> runs;
    // Joins equal neighbours: 9, 9, 10, 10, 11 becomes 9x2, 10x2, 11x1.
    for (int index : shown) {
        if (!runs.isEmpty() && runs.last().first == index)
            ++runs.last().second;
        else
            runs.append({index, 1});
    }
    QStringList seen;
    for (const auto& run : runs)
        seen << QStringLiteral("%1x%2").arg(run.first).arg(run.second);
    int twos = 0;
    for (int i = 1; i < runs.size(); ++i) {
        EXPECT_GT(runs.at(i).first, runs.at(i - 1).first) << seen.join(' ').toStdString();
        // The first and last runs are left out of the count, since the sampling window may cut
        // them short.
        if (i + 1 < runs.size())
            twos += runs.at(i).second == 2 ? 1 : 0;
    }
    // At least half of the inner runs must last two blanks. 180 samples of an even clip give about
    // 90 runs, so some 44 of 88 would be enough.
    EXPECT_GE(twos * 2, runs.size() - 2) << seen.join(' ').toStdString();
    ASSERT_TRUE(player.shutdown());

    // Without a loop the end is seen soon after the last picture's end: within 100 ms on an idle
    // machine, bounded ten times looser for a busy one.
    ASSERT_TRUE(player.initialize());
    ASSERT_TRUE(player.load(clip(QStringLiteral("d.mkv"), {30, 30, {QSize(320, 240)}, 0, 0}), false));
    ASSERT_TRUE(player.play());
    QElapsedTimer clock;
    clock.start();
    // The last picture (966 ms) holds for one picture's time; then the session has ended.
    qint64 lastShown = -1;
    // Notes the first pass on which the last picture is seen (29 * 1000 / 30 = 966), then asks
    // whether the player has ended, so both can fall in one pass.
    ASSERT_TRUE(pumpUntil([&] {
        if (lastShown < 0 && player.window()->shownFrameMs() >= 966)
            lastShown = clock.elapsed();
        return !playing(player);
    }));
    // Without this check a last picture that was not seen would leave -1 in the subtraction below.
    ASSERT_GE(lastShown, 0);
    // One picture's time of 33 ms plus the allowed 100, ten times over: 1330 ms.
    EXPECT_LE(clock.elapsed() - lastShown, (33 + 100) * 10);
    ASSERT_TRUE(player.shutdown());
}
