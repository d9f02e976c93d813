// WAV files as the system reads and writes them.
#include "SoundTestSupport.h"

#include "runtime/stimuli/Wave.h"

#include "support/MessageRecorder.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

using namespace soundtest;
using vortelan::Wave;

namespace {

// Reads four bytes with the lowest first, the byte order of RIFF files. Each byte passes through
// uint8_t because char may be signed: in 40138, stored as CA 9C 00 00, the byte CA would otherwise
// extend its sign into the upper bits. The caller must make sure that offset + 3 is inside the
// array.
std::uint32_t u32(const QByteArray& bytes, int offset)
{
    return std::uint32_t(std::uint8_t(bytes[offset])) | (std::uint32_t(std::uint8_t(bytes[offset + 1])) << 8)
        | (std::uint32_t(std::uint8_t(bytes[offset + 2])) << 16) | (std::uint32_t(std::uint8_t(bytes[offset + 3])) << 24);
}

// The two-byte counterpart of u32; the result is an int from 0 to 65535 and never negative.
int u16(const QByteArray& bytes, int offset)
{
    return std::uint8_t(bytes[offset]) | (std::uint8_t(bytes[offset + 1]) << 8);
}

// The recordings' format: PCM mono 16-bit at 20050 Hz, cbSize 0.
QByteArray recordingFormat()
{
    // The 16 bytes of format fields and the two of cbSize make the 18 bytes that the saved fmt
    // chunk must declare.
    return formatFields(1, 1, 20050, 16) + le16(0);
}

// Asks the soxi program, which has to be installed, for one header value of a file. If it cannot
// be started the result is an empty string, so the comparison in the test fails instead of being
// skipped. Trimming takes off the line end.
QString soxi(const QString& option, const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("soxi"), {option, path});
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

TEST(WaveFile, SavedRecordingsHaveTheStoredLayoutAndOtherProgramsReadThem)
{
    QTemporaryDir dir;
    const struct
    {
        // The header takes 46 bytes: 12 for RIFF and WAVE, 8 + 18 for the fmt chunk and 8 for the
        // data chunk's header. So 40100 bytes of data give 40146, and 3 bytes give 46 + 3 + 1 = 50
        // because an odd chunk is padded to an even length. The RIFF size leaves out its own first
        // 8 bytes: 40138 and 42.
        int dataBytes;
        qint64 fileSize;
        std::uint32_t riffSize;
    } cases[] = {{40100, 40146, 40138}, {3, 50, 42}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dataBytes);
        // A value other than zero keeps the samples distinguishable from the pad byte, which must
        // be zero.
        QByteArray data(c.dataBytes, '\x11');
        Wave wave(recordingFormat(), {data});
        const QString path = dir.filePath(QStringLiteral("r%1.wav").arg(c.dataBytes));
        testsupport::MessageRecorder recorder;
        ASSERT_TRUE(wave.save(path));
        EXPECT_TRUE(recorder.texts().isEmpty());
        const QByteArray file = testsupport::readFile(path);
        // Stops the test on a wrong size, because the reads below use fixed offsets and would run
        // past a file that is too short.
        ASSERT_EQ(file.size(), c.fileSize);
        EXPECT_EQ(file.left(4), "RIFF");
        EXPECT_EQ(u32(file, 4), c.riffSize);
        EXPECT_EQ(file.mid(8, 8), "WAVEfmt ");
        EXPECT_EQ(u32(file, 16), 18u);
        EXPECT_EQ(file.mid(20, 18), recordingFormat());
        EXPECT_EQ(u16(file, 36), 0) << "cbSize";
        EXPECT_EQ(file.mid(38, 4), "data");
        EXPECT_EQ(u32(file, 42), std::uint32_t(c.dataBytes)) << "the pad byte is not counted";
        EXPECT_EQ(file.mid(46, c.dataBytes), data);
        if (c.dataBytes & 1) {
            EXPECT_EQ(file.at(file.size() - 1), '\0');
        }
    }
    // The file from the first row of the table. Its 40100 bytes at 2 bytes a sample and 20050
    // samples a second last exactly one second, which is what soxi must report below.
    const QString second = dir.filePath(QStringLiteral("r40100.wav"));
    EXPECT_EQ(soxi(QStringLiteral("-r"), second), QStringLiteral("20050"));
    EXPECT_EQ(soxi(QStringLiteral("-c"), second), QStringLiteral("1"));
    EXPECT_EQ(soxi(QStringLiteral("-b"), second), QStringLiteral("16"));
    EXPECT_EQ(soxi(QStringLiteral("-D"), second), QStringLiteral("1.000000"));
}

TEST(WaveFile, ASaveThatCannotBeDoneLeavesNoFile)
{
    QTemporaryDir dir;
    // Any format but PCM: refused before anything is written, and without a word.
    {
        Wave adpcm(formatFields(2, 1, 22050, 4) + le16(2) + QByteArray("\x01\x02", 2), {QByteArray(10, 'x')});
        const QString path = dir.filePath(QStringLiteral("adpcm.wav"));
        testsupport::MessageRecorder recorder;
        EXPECT_FALSE(adpcm.save(path));
        EXPECT_TRUE(recorder.texts().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(path));
    }
    // A write that fails half-way (the file-size limit stands in for a full disk): no half-written
    // file, and a file that was there stays as it was.
    const QString path = dir.filePath(QStringLiteral("kept.wav"));
    // Written before the limit is lowered, so that the old content is surely there when the save
    // fails.
    testsupport::writeFile(path, "before");
    // With its header this comes to 40146 bytes, far beyond the 4096 allowed below, so the write
    // breaks off after it has begun.
    Wave big(recordingFormat(), {QByteArray(40100, 'x')});
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write return an error, which is
    // the path to be tested.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit goes down; the hard limit stays, so the process may raise the soft one
    // again afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testsupport::MessageRecorder recorder;
    // The result is stored and checked only after the limit and the signal handler are back, so
    // that no check runs, or leaves the test, while files are still limited.
    const bool saved = big.save(path);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(saved);
    EXPECT_EQ(testsupport::readFile(path), "before");
    // The whole folder is listed to show that no temporary file stays behind either.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.wav")});
    ASSERT_EQ(recorder.texts().size(), 1);
    // Only the beginning and the end of the message are compared, since the line number between
    // them changes with the source.
    EXPECT_TRUE(recorder.texts().first().startsWith(QLatin1String("Wave File Error 262: Cannot write..  Line ")))
        << recorder.texts().first().toStdString();
    EXPECT_TRUE(recorder.texts().first().endsWith(QLatin1String(", File win\\Wave")));
}

TEST(WaveFile, ReaderTakesWhatWaveFilesHold)
{
    QTemporaryDir dir;
    // Made by sox: 8-bit, 16-bit and float.
    const struct
    {
        const char* name;
        QStringList encoding;
        int tag;
        int bits;
    } made[] = {{"u8.wav", {"-b", "8"}, 1, 8},
                {"s16.wav", {"-b", "16"}, 1, 16},
                {"f32.wav", {"-e", "floating-point", "-b", "32"}, 3, 32}};
    for (const auto& m : made) {
        SCOPED_TRACE(m.name);
        const QString path = dir.filePath(QLatin1String(m.name));
        // Sox generates the tone itself (-n means no input file): 0.1 seconds at 8000 Hz are 800
        // samples in one channel.
        ASSERT_TRUE(sox(QStringList{"-n", "-r", "8000", "-c", "1"} + m.encoding
                        + QStringList{path, "synth", "0.1", "sine", "440"}));
        Wave wave(nullptr, path);
        testsupport::MessageRecorder recorder;
        ASSERT_TRUE(wave.load(nullptr, path)) << recorder.texts().join(QLatin1Char('\n')).toStdString();
        // Sox may write the float file with the extensible tag 0xFFFE, which is counted as 3 here.
        // The two integer files pass only with the plain tag 1.
        EXPECT_EQ(wave.formatTag() == 0xFFFE ? 3 : wave.formatTag(), m.tag);
        // The bits per sample are the last of the 16 bytes of basic format fields, at offset 14.
        EXPECT_EQ(u16(wave.format(), 14), m.bits);
        // 800 samples give 800, 1600 and 3200 bytes for 8, 16 and 32 bits.
        EXPECT_EQ(int(wave.dataSize()), 800 * m.bits / 8);
    }

    const QByteArray pcm = formatFields(1, 1, 8000, 16);
    const QByteArray samples("\x01\x02\x03\x04", 4);
    const QByteArray floatFormat = formatFields(3, 1, 8000, 32);
    // The length of these six bytes is written in front of them as cbSize, so the chunk is
    // consistent and the reader has no reason to cut or refuse it.
    const QByteArray adpcmExtra("\x20\x00\x04\x00\xAA\xBB", 6);
    const struct
    {
        const char* name;
        QByteArray file;
        // What the reader must return, which is not always what the file holds: a 16-byte fmt
        // chunk comes back with a cbSize of 0 added, so that callers find at least 18 bytes.
        QByteArray format;
        QByteArray data;
    } odd[] = {
        {"list between", riffWave(chunk("fmt ", pcm) + chunk("LIST", QByteArray("INFOISFT\x03\x00\x00\x00sox\x00", 16))
                                  + chunk("data", samples)),
         pcm + le16(0), samples},
        {"data first", riffWave(chunk("data", samples) + chunk("fmt ", pcm)), pcm + le16(0), samples},
        // A 16-byte chunk has no cbSize, whatever its tag: the data chunk's header is not taken for one.
        {"float, 16-byte fmt", riffWave(chunk("fmt ", floatFormat) + chunk("data", samples)), floatFormat + le16(0),
         samples},
        {"adpcm keeps its extra bytes",
         riffWave(chunk("fmt ", formatFields(2, 1, 8000, 4) + le16(adpcmExtra.size()) + adpcmExtra)
                  + chunk("data", samples)),
         formatFields(2, 1, 8000, 4) + le16(adpcmExtra.size()) + adpcmExtra, samples},
    };
    for (const auto& o : odd) {
        SCOPED_TRACE(o.name);
        // One name serves all rows; each row overwrites the file of the one before.
        const QString path = dir.filePath(QStringLiteral("odd.wav"));
        testsupport::writeFile(path, o.file);
        Wave wave(nullptr, path);
        testsupport::MessageRecorder recorder;
        ASSERT_TRUE(wave.load(nullptr, path)) << recorder.texts().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(wave.format(), o.format);
        EXPECT_EQ(wave.data(), o.data);
        // Unusual but valid files must load silently; a warning would count as a failure here.
        EXPECT_TRUE(recorder.texts().isEmpty());
    }
}

TEST(WaveFile, UnreadableFilesSayWhyInOrder)
{
    QTemporaryDir dir;
    const QByteArray pcm = formatFields(1, 1, 8000, 16);
    const struct
    {
        const char* name;
        QByteArray file;
        // The beginnings of the messages in the order in which they must appear, with %1 for the
        // path. Truncated data and a missing data chunk get one message with the reason, while
        // content that is no wav file gets a general message after the specific one. In the row
        // with data longer than the file, the chunk claims 4000 bytes but only 8 follow; in the
        // last row cbSize claims 40 and only 2 follow.
        QStringList starts;
    } cases[] = {
        {"empty", QByteArray(), {"Unable to open file '%1'. The file is empty."}},
        {"five bytes", QByteArray("RIFF\x01", 5),
         {"Wave File Error 265: Chunk not found..  Line ", "\"%1\" is not a wav file.", "Unable to open file '%1'."}},
        {"text", QByteArray("<trial t>\n/stimulusframes = [1 = x]\n</trial>\n"),
         {"\"%1\" is not a wav file.", "Unable to open file '%1'."}},
        {"data longer than the file",
         riffWave(chunk("fmt ", pcm) + chunk("data", QByteArray(8, 'x'), 4000)),
         {"Unable to open file '%1'. The sound data is cut short: the file ends before its data chunk does."}},
        {"no data", riffWave(chunk("fmt ", pcm)),
         {"Unable to open file '%1'. The file has no data chunk within its RIFF chunk."}},
        {"cbSize past the chunk",
         riffWave(chunk("fmt ", formatFields(2, 1, 8000, 4) + le16(40) + QByteArray(2, 'x')) + chunk("data", "ab")),
         {"\"%1\" is not a wav file.", "Unable to open file '%1'."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QLatin1String(c.name) + QStringLiteral(".wav"));
        testsupport::writeFile(path, c.file);
        Wave wave(nullptr, path);
        testsupport::MessageRecorder recorder;
        EXPECT_FALSE(wave.load(nullptr, path));
        // A failed load leaves no format behind, even where the fmt chunk itself was readable, as
        // in the rows without complete data.
        EXPECT_TRUE(wave.format().isEmpty());
        const QStringList texts = recorder.texts();
        // Equal counts are required before the loop, which uses the same index for both lists.
        ASSERT_EQ(texts.size(), c.starts.size()) << texts.join(QLatin1Char('\n')).toStdString();
        // The path is filled in only where a placeholder exists, because QString::arg prints a
        // warning when there is none to replace.
        for (int i = 0; i < texts.size(); ++i)
            EXPECT_TRUE(texts[i].startsWith(c.starts[i].contains(QLatin1String("%1")) ? c.starts[i].arg(path) : c.starts[i])) << texts[i].toStdString();
    }
}

TEST(WaveFile, ARecordingHoldsTheBuffersUpToTheFirstEmptyOne)
{
    const QByteArray a(512, 'a');
    const QByteArray b(512, 'b');
    // The empty third buffer ends the recording, so the 512 bytes of 'c' behind it are dropped and
    // 2 * 512 = 1024 remain.
    Wave wave(recordingFormat(), {a, b, QByteArray(), QByteArray(512, 'c')});
    EXPECT_EQ(wave.dataSize(), 1024u);
    EXPECT_EQ(wave.data(), a + b);
    EXPECT_EQ(wave.format(), recordingFormat());
    // A wave built from buffers has no file behind it, hence no path.
    EXPECT_TRUE(wave.path().isEmpty());
}
