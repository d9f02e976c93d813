// Videos through the real binary: clips made for the test play to their end in a trial that waits
// for them, with their sound on SDL's disk driver and their pictures in the captured frames; a Flash
// movie fails with the system's own messages; a remote clip's copy is gone when the program ends.
#include "support/ClipWriter.h"
#include "support/DiskAudio.h"
#include "support/TestSupport.h"
#include "support/peers/HttpPeer.h"

#include "runtime/display/GifTestWriter.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QStringList videoRunArguments(const QString& script)
{
    return {script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"),
            QStringLiteral("-m"), QStringLiteral("monkey")};
}

QByteArray playthroughScript(const QByteArray& item)
{
    return "<video clip>\n/items = (\"" + item + "\")\n/playthrough = true\n</video>\n"
           "<values>\n/t0 = 0\n/t1 = 0\n</values>\n"
           "<trial t>\n/stimulusframes = [1 = clip]\n/validresponse = (\" \")\n"
           "/ontrialbegin = [values.t0 = script.elapsedtime]\n/ontrialend = [values.t1 = script.elapsedtime]\n</trial>\n"
           "<block b>\n/trials = [1-2 = t]\n</block>\n"
           "<data>\n/columns = (trialnum, stimulusitem, values.t0, values.t1)\n</data>\n";
}

// Upward zero crossings of one channel of interleaved stereo samples.
int upwardCrossings(const std::vector<std::int16_t>& samples, int channel)
{
    int count = 0;
    for (std::size_t i = 2 + std::size_t(channel); i < samples.size(); i += 2) {
        if (samples[i - 2] < 0 && samples[i] >= 0)
            ++count;
    }
    return count;
}

QStringList capturesIn(const QString& folder)
{
    QStringList found;
    for (QDirIterator it(folder, {QStringLiteral("*.bmp")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        found << it.next();
    found.sort();
    return found;
}

} // namespace

TEST(VideoEndToEnd, APlaythroughTrialWaitsForTheClipAndPlaysItsTone)
{
    QTemporaryDir dir;
    testsupport::ClipSpec spec;
    spec.frames = 60;
    ASSERT_TRUE(testsupport::writeTestClip(dir.filePath(QStringLiteral("clip.mkv")), spec));
    const QString script = dir.filePath(QStringLiteral("vid.vtx"));
    testsupport::writeFile(script, playthroughScript("clip.mkv"));
    const QString raw = dir.filePath(QStringLiteral("out.raw"));
    // The pictures follow the sound's clock: paced as sound, the clip takes its length.
    const testsupport::ProcessResult run = testsupport::runVortelan(
        videoRunArguments(script),
        QStringList{QStringLiteral("QT_QPA_PLATFORM=offscreen")} + testsupport::DiskAudio::pacedAsSound(raw));
    ASSERT_EQ(run.exitCode, 1) << run.err.toStdString() << run.out.toStdString();

    const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("vid_raw.vtdat")));
    ASSERT_EQ(data.records.size(), 2);
    for (const auto& record : data.records) {
        EXPECT_EQ(record.value(QStringLiteral("stimulusitem1")), QStringLiteral("clip.mkv"));
        const qint64 took = record.value(QStringLiteral("values.t1")).toLongLong()
            - record.value(QStringLiteral("values.t0")).toLongLong();
        // The trial waits at least until the clip's last picture, due 59/30 s after its first; the
        // ceiling only catches a trial that never ended with the clip (a busy machine is slow, not wrong).
        EXPECT_GE(took, 1950) << "the trial began at " << record.value(QStringLiteral("values.t0")).toStdString();
        EXPECT_LE(took, 20000);
    }
    // Two plays of two seconds of 440 Hz: 880 upward crossings each, on both channels.
    const std::vector<std::int16_t> out = testsupport::DiskAudio::readSamples(raw);
    for (int channel = 0; channel < 2; ++channel) {
        EXPECT_NEAR(upwardCrossings(out, channel), 1760, 18) << channel;
    }
}

TEST(VideoEndToEnd, TheClipIsDrawnCentredIntoTheCapturedFrameAndSoundOnlyDrawsNothing)
{
    QTemporaryDir dir;
    testsupport::ClipSpec spec;
    spec.frames = 90;
    ASSERT_TRUE(testsupport::writeTestClip(dir.filePath(QStringLiteral("clip.mkv")), spec));
    testsupport::ClipSpec soundOnly;
    soundOnly.videoSizes.clear();
    ASSERT_TRUE(testsupport::writeTestClip(dir.filePath(QStringLiteral("tone.mkv")), soundOnly));
    const QString script = dir.filePath(QStringLiteral("cap.vtx"));
    testsupport::writeFile(script, "<video clip>\n/items = (\"clip.mkv\", \"tone.mkv\")\n/select = sequence\n</video>\n"
                                   "<trial t>\n/stimulusframes = [1 = clip]\n/validresponse = (\" \")\n"
                                   "/screencapture = true\n</trial>\n"
                                   "<block b>\n/trials = [1-2 = t]\n</block>\n"
                                   "<monkey>\n/latencydistribution = constant(500)\n</monkey>\n"
                                   "<data>\n/columns = (trialnum, stimulusitem, latency)\n</data>\n");
    QTemporaryDir xdg;
    const testsupport::ProcessResult run = testsupport::runVortelan(
        videoRunArguments(script), {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("SDL_AUDIODRIVER=dummy"),
                                    QStringLiteral("XDG_DATA_HOME=") + xdg.path()});
    ASSERT_EQ(run.exitCode, 1) << run.err.toStdString() << run.out.toStdString();
    const QStringList captures = capturesIn(dir.path());
    ASSERT_EQ(captures.size(), 2);
    const QString log = QString::fromUtf8(testsupport::readFile(xdg.path() + QStringLiteral("/Vortelan/Logs/Vortelan.log")));
    EXPECT_EQ(log.count(QStringLiteral("\tVideo\tNo pictures: %1 has no video stream").arg(dir.filePath(QStringLiteral("tone.mkv")))), 1)
        << log.toStdString();
    EXPECT_EQ(log.count(QLatin1String("\tVideo\tNo pictures: ")), 1);

    // 640x480 centred on 800x600: (80, 60) to (719, 539), showing the picture of about 500 ms.
    const QImage video(captures.at(0));
    ASSERT_EQ(video.size(), QSize(800, 600));
    EXPECT_TRUE(testsupport::nearColour(video.pixel(719, 539), testsupport::kClipGreen));
    EXPECT_TRUE(testsupport::nearColour(video.pixel(715, 100), testsupport::kClipGreen));
    EXPECT_EQ(video.pixel(79, 300), qRgb(255, 255, 255));
    EXPECT_EQ(video.pixel(720, 300), qRgb(255, 255, 255));
    EXPECT_EQ(video.pixel(400, 59), qRgb(255, 255, 255));
    EXPECT_EQ(video.pixel(400, 540), qRgb(255, 255, 255));
    const int index = testsupport::clipIndexIn(video, QRect(80, 60, 640, 480));
    // The response came 500 ms after the clip was staged, whose clock starts once its first pictures
    // are decoded; on a busy machine that may take several pictures' time. What matters is that the clip
    // moved on from its first pictures and did not run ahead of the response.
    EXPECT_GE(index, 6);
    EXPECT_LE(index, 18);

    // Sound only: the screen stays as the screen colour.
    const QImage none(captures.at(1));
    EXPECT_EQ(none.pixel(400, 300), qRgb(255, 255, 255));
    EXPECT_EQ(none.pixel(100, 70), qRgb(255, 255, 255));
}

TEST(VideoEndToEnd, AClipCutShortPlaysWhatItHoldsAndTheLogSaysWhereItBrokeOff)
{
    QTemporaryDir dir;
    testsupport::ClipSpec spec;
    spec.frames = 60;
    const QString whole = dir.filePath(QStringLiteral("clip.mkv"));
    ASSERT_TRUE(testsupport::writeTestClip(whole, spec));
    const QByteArray bytes = testsupport::readFile(whole);
    testsupport::writeFile(dir.filePath(QStringLiteral("cut.mkv")), bytes.left(bytes.size() * 2 / 5));
    const QString script = dir.filePath(QStringLiteral("cut.vtx"));
    testsupport::writeFile(script, "<video clip>\n/items = (\"clip.mkv\", \"cut.mkv\")\n/select = sequence\n/playthrough = true\n</video>\n"
                                   "<trial t>\n/stimulusframes = [1 = clip]\n/validresponse = (\" \")\n</trial>\n"
                                   "<block b>\n/trials = [1-2 = t]\n</block>\n");
    QTemporaryDir xdg;
    const testsupport::ProcessResult run = testsupport::runVortelan(
        videoRunArguments(script), {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("SDL_AUDIODRIVER=dummy"),
                                    QStringLiteral("XDG_DATA_HOME=") + xdg.path()});
    ASSERT_EQ(run.exitCode, 1) << run.err.toStdString() << run.out.toStdString();
    EXPECT_EQ(testsupport::readDataFile(dir.filePath(QStringLiteral("cut_raw.vtdat"))).records.size(), 2);
    const QString log = QString::fromUtf8(testsupport::readFile(xdg.path() + QStringLiteral("/Vortelan/Logs/Vortelan.log")));
    const QString said = QStringLiteral("\tVideo\tCut short: %1 ends at ").arg(dir.filePath(QStringLiteral("cut.mkv")));
    EXPECT_EQ(log.count(said), 1) << log.toStdString();
    EXPECT_EQ(log.count(QLatin1String("\tVideo\tCut short: ")), 1) << "the whole clip is not cut short";
}

TEST(VideoEndToEnd, GifPicturesAreInTheCapturedFrame)
{
    // An animated GIF played through (red and green in turn, ending on green) and two single-frame
    // GIFs beside it, each 64 x 64, centred at a quarter, a half and three quarters of the 800 x 600
    // screen's width; the capture follows the response, after the animation ended.
    QTemporaryDir dir;
    const QVector<QRgb> table = {qRgb(255, 0, 0), qRgb(0, 160, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)};
    QList<TestGifFrame> frames;
    for (int i = 0; i < 6; ++i)
        frames << solidTestGifFrame(0, 0, 64, 64, i % 2, 10);
    testsupport::writeFile(dir.filePath(QStringLiteral("anim.gif")), writeTestGif(64, 64, table, 0, frames));
    testsupport::writeFile(dir.filePath(QStringLiteral("blue.gif")),
                           writeTestGif(64, 64, table, 0, {solidTestGifFrame(0, 0, 64, 64, 2, 0)}));
    testsupport::writeFile(dir.filePath(QStringLiteral("yellow.gif")),
                           writeTestGif(64, 64, table, 0, {solidTestGifFrame(0, 0, 64, 64, 3, 0)}));
    const QString script = dir.filePath(QStringLiteral("gifs.vtx"));
    testsupport::writeFile(script, "<video anim>\n/items = (\"anim.gif\")\n/playthrough = true\n/position = (25%, 50%)\n</video>\n"
                                   "<video blue>\n/items = (\"blue.gif\")\n/position = (50%, 50%)\n</video>\n"
                                   "<video yellow>\n/items = (\"yellow.gif\")\n/position = (75%, 50%)\n</video>\n"
                                   "<trial t>\n/stimulusframes = [1 = anim, blue, yellow]\n/validresponse = (\" \")\n"
                                   "/screencapture = true\n</trial>\n"
                                   "<block b>\n/trials = [1 = t]\n</block>\n"
                                   "<monkey>\n/latencydistribution = constant(50)\n</monkey>\n");
    const testsupport::ProcessResult run = testsupport::runVortelan(
        videoRunArguments(script), {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("SDL_AUDIODRIVER=dummy")});
    ASSERT_EQ(run.exitCode, 1) << run.err.toStdString() << run.out.toStdString();
    const QStringList captures = capturesIn(dir.path());
    ASSERT_EQ(captures.size(), 1);
    const QImage shown(captures.at(0));
    ASSERT_EQ(shown.size(), QSize(800, 600));
    shown.save(testsupport::artifactsFolder() + QStringLiteral("/VideoEndToEnd-gifs-captured.png"));
    struct Spot {
        QPoint at;
        QRgb colour;
    };
    const Spot spots[] = {{{200, 300}, qRgb(0, 160, 0)},    {{169, 269}, qRgb(0, 160, 0)}, {{230, 330}, qRgb(0, 160, 0)},
                          {{400, 300}, qRgb(0, 0, 255)},    {{600, 300}, qRgb(255, 255, 0)},
                          {{160, 300}, qRgb(255, 255, 255)}, {{400, 260}, qRgb(255, 255, 255)},
                          {{640, 300}, qRgb(255, 255, 255)}};
    for (const Spot& spot : spots)
        EXPECT_EQ(shown.pixel(spot.at), spot.colour) << spot.at.x() << "," << spot.at.y();
}

// No sound device (SDL has no such driver): a GIF and a clip without a sound track play and their
// trials are recorded; a clip with sound still keeps the run from starting with the sound output's
// message. The GIF and the silent clip used to fail the same way.
TEST(VideoEndToEnd, WithoutASoundDeviceOnlyMediaWithSoundKeepTheRunFromStarting)
{
    QTemporaryDir dir;
    const QVector<QRgb> table = {qRgb(255, 0, 0), qRgb(0, 160, 0)};
    testsupport::writeFile(dir.filePath(QStringLiteral("a.gif")),
                           writeTestGif(32, 32, table, 0, {solidTestGifFrame(0, 0, 32, 32, 0, 10), solidTestGifFrame(0, 0, 32, 32, 1, 10)}));
    testsupport::ClipSpec silent;
    silent.frames = 15;
    silent.toneHz = 0;
    ASSERT_TRUE(testsupport::writeTestClip(dir.filePath(QStringLiteral("silent.mkv")), silent));
    testsupport::ClipSpec sounding;
    sounding.frames = 15;
    ASSERT_TRUE(testsupport::writeTestClip(dir.filePath(QStringLiteral("sound.mkv")), sounding));
    const struct
    {
        const char* item;
        bool runs;
    } rows[] = {{"a.gif", true}, {"silent.mkv", true}, {"sound.mkv", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.item);
        const QString script = dir.filePath(QStringLiteral("g.vtx"));
        testsupport::writeFile(script, QByteArray("<video g>\n/items = (\"") + row.item + "\")\n</video>\n"
                                       "<trial t>\n/stimulusframes = [1 = g]\n/validresponse = (\" \")\n</trial>\n"
                                       "<block b>\n/trials = [1-2 = t]\n</block>\n"
                                       "<monkey>\n/latencydistribution = constant(50)\n</monkey>\n"
                                       "<data>\n/columns = (trialnum, stimulusitem, response)\n</data>\n");
        QFile::remove(dir.filePath(QStringLiteral("g_raw.vtdat")));
        QTemporaryDir xdg;
        const testsupport::ProcessResult run = testsupport::runVortelan(
            videoRunArguments(script), {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("SDL_AUDIODRIVER=nosuch"),
                                        QStringLiteral("XDG_DATA_HOME=") + xdg.path()});
        const QString log = QString::fromUtf8(testsupport::readFile(xdg.path() + QStringLiteral("/Vortelan/Logs/Vortelan.log")));
        const bool soundError = log.contains(QLatin1String("DirectSound Error -2005401480: No sound driver is available for use.. "));
        if (row.runs) {
            EXPECT_EQ(run.exitCode, 1) << run.err.toStdString() << log.toStdString();
            EXPECT_FALSE(soundError) << log.toStdString();
            const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("g_raw.vtdat")));
            ASSERT_EQ(data.records.size(), 2) << log.toStdString();
            for (const auto& record : data.records) {
                EXPECT_EQ(record.value(QStringLiteral("stimulusitem1")), QString::fromLatin1(row.item));
                EXPECT_EQ(record.value(QStringLiteral("response")), QStringLiteral("57"));
            }
        } else {
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
            EXPECT_TRUE(soundError) << log.toStdString();
            EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("g_raw.vtdat"))));
        }
    }
}

TEST(VideoEndToEnd, AFlashMovieFailsWithTheSystemsMessages)
{
    QTemporaryDir dir;
    QByteArray movie("FWS");
    movie += QByteArray::fromHex("0a2000000078000555f000009c40");
    testsupport::writeFile(dir.filePath(QStringLiteral("movie.swf")), movie);
    const QString script = dir.filePath(QStringLiteral("swf.vtx"));
    testsupport::writeFile(script, playthroughScript("movie.swf"));
    QTemporaryDir xdg;
    const testsupport::ProcessResult run = testsupport::runVortelan(
        videoRunArguments(script), {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("SDL_AUDIODRIVER=dummy"),
                                    QStringLiteral("XDG_DATA_HOME=") + xdg.path()});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
    const QString log = QString::fromUtf8(testsupport::readFile(xdg.path() + QStringLiteral("/Vortelan/Logs/Vortelan.log")));
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to load the Macromedia Shockwave Flash Control. Make sure the "
                                            "control is installed. Internal error message: ")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Unable to the load media file '%1'.").arg(dir.filePath(QStringLiteral("movie.swf")))))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Script failed!"))) << log.toStdString();
}

TEST(VideoEndToEnd, ARemoteClipIsCopiedOnceAndTheCopyIsGoneAtExit)
{
    QTemporaryDir dir;
    testsupport::ClipSpec spec;
    spec.frames = 15;
    spec.toneHz = 0;
    const QString clip = dir.filePath(QStringLiteral("clip.mkv"));
    ASSERT_TRUE(testsupport::writeTestClip(clip, spec));
    testsupport::HttpPeer peer;
    ASSERT_TRUE(peer.start(QJsonObject{{QStringLiteral("/a/clip.mkv"),
                                        QJsonObject{{QStringLiteral("body_b64"),
                                                     QString::fromLatin1(testsupport::readFile(clip).toBase64())}}}}))
        << peer.error().toStdString();
    const QString script = dir.filePath(QStringLiteral("remote.vtx"));
    testsupport::writeFile(script, playthroughScript(peer.url(QStringLiteral("/a/clip.mkv")).toUtf8()));
    // The run's temporary files go to a folder of the test's own, to be looked at after the exit.
    QTemporaryDir temporary;
    const testsupport::ProcessResult run = testsupport::runVortelan(
        videoRunArguments(script), {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("SDL_AUDIODRIVER=dummy"),
                                    QStringLiteral("TMPDIR=") + temporary.path()});
    ASSERT_EQ(run.exitCode, 1) << run.err.toStdString() << run.out.toStdString();
    int gets = 0;
    for (const testsupport::PeerRequest& request : peer.requests())
        gets += request.verb() == QLatin1String("GET") && request.target() == QLatin1String("/a/clip.mkv") ? 1 : 0;
    EXPECT_EQ(gets, 1) << "two trials play one copy";
    EXPECT_EQ(testsupport::readDataFile(dir.filePath(QStringLiteral("remote_raw.vtdat"))).records.size(), 2);
    QStringList left;
    for (QDirIterator it(temporary.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString entry = it.next();
        if (entry.contains(QLatin1String("vortelan-")) || entry.endsWith(QLatin1String("-clip.mkv")))
            left << entry;
    }
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
}

namespace {

// A silent clip made with libx264 in an MP4 file, as a phone or ffmpeg writes one. False only when
// the libraries here have no such encoder (the caller skips); any other failure fails the test.
bool writeH264Clip(const QString& path, testsupport::ClipSpec spec)
{
    spec.encoder = "libx264";
    spec.container = "mp4";
    spec.toneHz = 0;
    QString error;
    const bool written = testsupport::writeTestClip(path, spec, &error);
    EXPECT_TRUE(written || error == QLatin1String("no libx264 encoder")) << error.toStdString();
    return written;
}

} // namespace

// Widths that are not a multiple of the converter's block of pixels: its optimised code writes whole
// blocks, past the end of each line and, on the last line, past the picture. Each clip plays through
// the binary and its picture is in the captured frame at the screen's centre, where the clip is.
TEST(VideoEndToEnd, H264ClipsOfEverySizePlayAndShowTheirPicture)
{
    const struct
    {
        QSize size;
        QRgb centre; // the clip's picture at its own centre: its field, or the corner of its first block
    } rows[] = {{QSize(1080, 1920), testsupport::kClipGreen},
                {QSize(360, 640), testsupport::kClipGreen},
                {QSize(300, 200), testsupport::kClipGreen},
                {QSize(344, 200), testsupport::kClipGreen},
                {QSize(24, 16), qRgb(0, 0, 0)},
                {QSize(2, 2), qRgb(0, 0, 0)}};
    for (const auto& row : rows) {
        const QString label = QStringLiteral("%1x%2").arg(row.size.width()).arg(row.size.height());
        SCOPED_TRACE(label.toStdString());
        QTemporaryDir dir;
        testsupport::ClipSpec spec;
        spec.frames = 20;
        spec.videoSizes = QList<QSize>() << row.size;
        if (!writeH264Clip(dir.filePath(QStringLiteral("p.mp4")), spec))
            GTEST_SKIP() << "the libraries here have no libx264 encoder to make an H.264 clip with";
        const QString script = dir.filePath(QStringLiteral("p.vtx"));
        testsupport::writeFile(script, "<video v>\n/items = (\"p.mp4\")\n</video>\n"
                                       "<trial t>\n/stimulusframes = [1 = v]\n/validresponse = (\" \")\n"
                                       "/screencapture = true\n</trial>\n"
                                       "<block b>\n/trials = [1-2 = t]\n</block>\n"
                                       "<monkey>\n/latencydistribution = constant(200)\n</monkey>\n"
                                       "<data>\n/columns = (trialnum, stimulusitem, response)\n</data>\n");
        const testsupport::ProcessResult run = testsupport::runVortelan(
            videoRunArguments(script),
            {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("SDL_AUDIODRIVER=dummy")});
        ASSERT_EQ(run.exitCode, 1) << run.err.toStdString() << run.out.toStdString();
        const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("p_raw.vtdat")));
        ASSERT_EQ(data.records.size(), 2);
        for (const auto& record : data.records)
            EXPECT_EQ(record.value(QStringLiteral("stimulusitem1")), QStringLiteral("p.mp4"));
        const QStringList captures = capturesIn(dir.path());
        ASSERT_EQ(captures.size(), 2);
        const QImage shown(captures.at(0));
        ASSERT_EQ(shown.size(), QSize(800, 600));
        shown.save(testsupport::artifactsFolder() + QStringLiteral("/VideoEndToEnd-h264-%1.png").arg(label));
        EXPECT_TRUE(testsupport::nearColour(shown.pixel(400, 300), row.centre, 40))
            << std::hex << shown.pixel(400, 300);
    }
}

// Clips whose streams say to turn or mirror their pictures (a phone's portrait recording is landscape
// pictures turned 90 degrees, a front camera's is mirrored too) show as their display matrices say:
// the first pictures' black band, stored along the top, and the red mark, stored in the bottom-left
// corner, are where the matrix takes them, and the clip's outline is turned with it. A matrix that is
// neither a quarter turn nor a mirror of one shows the pictures as stored, and the log says so; so does
// one that only scales them, which is not applied either. The clips are 160 x 120.
TEST(VideoEndToEnd, ClipsShowTurnedAndMirroredAsTheirStreamsSay)
{
    const struct
    {
        const char* name;
        int rotation;
        bool mirrorLeftRight;
        bool mirrorUpDown;
        QPoint centre;
        QPoint band;     // from the clip's centre: inside its black band
        QPoint opposite; // inside the green field on the other side
        QPoint mark;     // inside the red mark
        bool quarter;    // turned a quarter: 120 wide and 160 high
        double scale = 1;
    } rows[] = {
        {"r0", 0, false, false, {100, 150}, {0, -50}, {0, 50}, {-60, 40}, false},
        {"r90", 90, false, false, {300, 150}, {50, 0}, {-50, 0}, {-40, -60}, true},
        {"r180", 180, false, false, {500, 150}, {0, 50}, {0, -50}, {60, -40}, false},
        {"r270", 270, false, false, {700, 150}, {-50, 0}, {50, 0}, {40, 60}, true},
        {"leftright", 0, true, false, {100, 450}, {0, -50}, {0, 50}, {60, 40}, false},
        {"updown", 0, false, true, {300, 450}, {0, 50}, {0, -50}, {-60, -40}, false},
        {"r90leftright", 90, true, false, {500, 450}, {-50, 0}, {50, 0}, {40, -60}, true},
        {"r30", 30, false, false, {700, 450}, {0, -50}, {0, 50}, {-60, 40}, false},
        {"x2", 0, false, false, {400, 300}, {0, -50}, {0, 50}, {-60, 40}, false, 2},
    };
    QTemporaryDir dir;
    QByteArray elements;
    QByteArray frame;
    for (const auto& row : rows) {
        testsupport::ClipSpec spec;
        spec.frames = 30;
        spec.videoSizes = QList<QSize>() << QSize(160, 120);
        spec.rotation = row.rotation;
        spec.mirrorLeftRight = row.mirrorLeftRight;
        spec.mirrorUpDown = row.mirrorUpDown;
        spec.matrixScale = row.scale;
        spec.cornerMark = true;
        const QByteArray name = row.name;
        if (!writeH264Clip(dir.filePath(QString::fromLatin1(name + ".mp4")), spec))
            GTEST_SKIP() << "the libraries here have no libx264 encoder to make an H.264 clip with";
        elements += "<video " + name + ">\n/items = (\"" + name + ".mp4\")\n/position = ("
                    + QByteArray::number(row.centre.x()) + "px, " + QByteArray::number(row.centre.y()) + "px)\n</video>\n";
        frame += (frame.isEmpty() ? "" : ", ") + name;
    }
    const QString script = dir.filePath(QStringLiteral("turn.vtx"));
    testsupport::writeFile(script, elements + "<trial t>\n/stimulusframes = [1 = " + frame
                                       + "]\n/validresponse = (\" \")\n/screencapture = true\n</trial>\n"
                                         "<block b>\n/trials = [1 = t]\n</block>\n"
                                         "<monkey>\n/latencydistribution = constant(300)\n</monkey>\n");
    QTemporaryDir xdg;
    const testsupport::ProcessResult run = testsupport::runVortelan(
        videoRunArguments(script), {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("SDL_AUDIODRIVER=dummy"),
                                    QStringLiteral("XDG_DATA_HOME=") + xdg.path()});
    ASSERT_EQ(run.exitCode, 1) << run.err.toStdString() << run.out.toStdString();
    const QStringList captures = capturesIn(dir.path());
    ASSERT_EQ(captures.size(), 1);
    const QImage shown(captures.at(0));
    ASSERT_EQ(shown.size(), QSize(800, 600));
    shown.save(testsupport::artifactsFolder() + QStringLiteral("/VideoEndToEnd-turned.png"));
    const QRgb white = qRgb(255, 255, 255);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QPoint centre = row.centre;
        EXPECT_TRUE(testsupport::nearColour(shown.pixel(centre + row.band), qRgb(0, 0, 0))) << std::hex << shown.pixel(centre + row.band);
        EXPECT_TRUE(testsupport::nearColour(shown.pixel(centre + row.opposite), testsupport::kClipGreen))
            << std::hex << shown.pixel(centre + row.opposite);
        EXPECT_TRUE(testsupport::nearColour(shown.pixel(centre + row.mark), qRgb(255, 0, 0), 40))
            << std::hex << shown.pixel(centre + row.mark);
        // Upright the clip is 160 wide and 120 high; turned a quarter, 120 wide and 160 high.
        const bool quarter = row.quarter;
        EXPECT_EQ(shown.pixel(centre + QPoint(0, quarter ? 70 : 55)) == white, false);
        EXPECT_EQ(shown.pixel(centre + QPoint(quarter ? 65 : 75, 0)) == white, quarter);
        EXPECT_EQ(shown.pixel(centre + QPoint(0, quarter ? 85 : 65)) == white, true);
    }
    // The matrices not applied are said, once each; those applied are not.
    const QString log = QString::fromUtf8(testsupport::readFile(xdg.path() + QStringLiteral("/Vortelan/Logs/Vortelan.log")));
    EXPECT_EQ(log.count(QLatin1String("Video\tAs stored: ")), 2) << log.toStdString();
    for (const char* clip : {"r30.mp4", "x2.mp4"}) {
        EXPECT_EQ(log.count(QStringLiteral("Video\tAs stored: %1 has a display matrix that is neither a quarter turn nor a "
                                           "mirror; its pictures show as stored")
                                .arg(dir.filePath(QLatin1String(clip)))),
                  1)
            << clip << log.toStdString();
    }
}
