// The voice key and sound capture on the run thread: buffers handed straight to the engine with a
// clock of the test's own, and the capture device fed by SDL's disk driver from a silent file.
#include "runtime/input/SoundCapture.h"
#include "runtime/input/VoiceKeyEngine.h"
#include "runtime/model/Script.h"
#include "support/MessageRecorder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using vortelan::VoiceKeyEngine;
using vortelan::WaveInBuffer;

// QByteArray copies the bytes, so the buffer outlives the vector. Each sample takes two bytes in
// the machine's own byte order.
WaveInBuffer bufferOf(const std::vector<std::int16_t>& samples)
{
    return WaveInBuffer{QByteArray(reinterpret_cast<const char*>(samples.data()), int(samples.size() * 2))};
}

// A buffer of 128 equal samples, 256 bytes, the unit in which the recording tests count.
WaveInBuffer filled(std::int16_t value)
{
    return bufferOf(std::vector<std::int16_t>(128, value));
}

// Captures from the disk driver's silent input, so that start succeeds without a sound card.
class VoiceKeyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // SDL looks up its audio driver in the environment, so these must be set before a test
        // calls start.
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILEIN", "/dev/zero");
        qputenv("SDL_DISKAUDIOFILE", "/dev/null");
        // The engine takes this reading as the time elapsed, not as a stamp to subtract a start
        // from: the latency test restarts while clockMs is 60, sets it to 10 and expects 10.
        engine.clock = [this] { return clockMs; };
    }
    void TearDown() override
    {
        // The refusal is static and the variables belong to the process, so both would leak into
        // later tests. 0 lifts the refusal.
        vortelan::WaveInput::refuseFormatWith(0);
        qunsetenv("SDL_AUDIODRIVER");
        qunsetenv("SDL_DISKAUDIOFILEIN");
        qunsetenv("SDL_DISKAUDIOFILE");
    }

    // Passes a nonzero stream and a real buffer, which keeps it apart from the responder's message
    // of 0 and no buffer.
    bool feed(const WaveInBuffer& buffer) { return engine.onData(stream(), &buffer); }
    std::uint32_t stream() const { return 0xFFFFFFF0u; }

    VoiceKeyEngine engine;
    std::int64_t clockMs = 0;
};

TEST_F(VoiceKeyTest, ASampleTriggersWhenItsNegativeLevelReachesTheThreshold)
{
    struct Case
    {
        const char* name;
        double threshold;
        std::vector<std::int16_t> samples;
        bool triggers;
        // Samples passed before the triggering one, or the whole buffer if none triggers.
        std::int64_t scanned;
    };
    // The level is the negated sample as a percentage of 16-bit full scale: 1639 of 32768 is
    // 5.002, 1638 is 4.999. A positive sample has a negative level, so even 32000 stays below the
    // threshold. At threshold 0, 5 and 3 are passed over and the 0 at index 2 triggers.
    const std::vector<Case> cases = {
        {"all positive", 5, std::vector<std::int16_t>(128, 32000), false, 128},
        {"-1639 is level 5.002", 5, {0, 0, -1639}, true, 2},
        {"-1638 is level 4.999", 5, {0, 0, -1638}, false, 3},
        {"threshold 0 takes the first sample at or below 0", 0, {5, 3, 0, -4}, true, 2},
    };
    for (const Case& c : cases) {
        // A new engine for each case, so that the scanned count starts at 0.
        VoiceKeyEngine key;
        key.clock = [] { return 1000; };
        key.threshold = c.threshold;
        ASSERT_TRUE(key.start(false, QString())) << c.name;
        const WaveInBuffer buffer = bufferOf(c.samples);
        EXPECT_EQ(key.onData(0xFFFFFFF0u, &buffer) || false, c.triggers) << c.name;
        EXPECT_EQ(key.state() != VoiceKeyEngine::Listening, c.triggers) << c.name;
        EXPECT_EQ(key.samplesScanned(), c.scanned) << c.name;
        key.finish(VoiceKeyEngine::noTimeout);
    }
}

TEST_F(VoiceKeyTest, TheLatencyIsTheSmallerOfClockAndSampleCount)
{
    ASSERT_TRUE(engine.start(false, QString()));
    clockMs = 60;
    // The 1000th sample: 999 scanned before it, 999 x 2 x 1000 / 40100 = 49.8.
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE(feed(filled(0)));
    std::vector<std::int16_t> last(128, 0);
    // Seven full buffers hold 896 samples, so index 103 of the eighth is the 1000th sample. -2000
    // is level 6.1, above the threshold.
    last[999 - 7 * 128] = -2000;
    EXPECT_TRUE(feed(bufferOf(last)));
    // Without a recording the trigger ends the run at once; with one, the engine goes on to
    // Speech.
    EXPECT_EQ(engine.state(), VoiceKeyEngine::Done);
    // 40100 is the bytes per second, 20050 samples of two bytes. The 49.8 ms are cut to 49, which
    // is below the clock's 60.
    EXPECT_EQ(engine.latency(), 49);

    // A clock behind the samples wins.
    ASSERT_TRUE(engine.start(false, QString()));
    clockMs = 10;
    for (int i = 0; i < 7; ++i)
        feed(filled(0));
    feed(bufferOf(last));
    EXPECT_EQ(engine.latency(), 10);
    engine.finish(VoiceKeyEngine::noTimeout);
}

TEST_F(VoiceKeyTest, ARecordingEndsWithTheNinetySixthQuietBufferAfterTheSpeech)
{
    QTemporaryDir dir;
    // The subfolder does not exist yet; the file read back below shows that the engine creates it.
    const QString path = dir.filePath(QStringLiteral("voicerecord/take.wav"));
    ASSERT_TRUE(engine.start(true, path));
    EXPECT_FALSE(feed(filled(0)));
    // True comes back for the buffer that triggers and again for the one that ends the recording,
    // not for those between.
    EXPECT_TRUE(feed(filled(-4000)));
    EXPECT_EQ(engine.state(), VoiceKeyEngine::Speech);
    // Quiet is below half the threshold: -800 (level 2.4) is quiet at threshold 5.
    feed(filled(-800));
    EXPECT_EQ(engine.state(), VoiceKeyEngine::Silence);
    for (int i = 0; i < 49; ++i)
        feed(filled(0));
    // The -800 buffer only switched the state to Silence and is not counted, so 50 quiet buffers
    // read as 49.
    EXPECT_EQ(engine.quietBuffers(), 49);
    // A burst after 50 quiet buffers: speech again, and the silence counts from the start.
    feed(filled(-4000));
    EXPECT_EQ(engine.state(), VoiceKeyEngine::Speech);
    EXPECT_EQ(engine.quietBuffers(), 0);
    for (int i = 1; i <= 95; ++i) {
        feed(filled(0));
        ASSERT_EQ(engine.state(), VoiceKeyEngine::Silence) << "quiet buffer " << i;
    }
    EXPECT_TRUE(feed(filled(0)));
    EXPECT_EQ(engine.state(), VoiceKeyEngine::Done);
    // Buffers after the end are not kept.
    feed(filled(-4000));
    // The quiet buffer before the trigger is kept too: 2 up to the trigger, 1 at -800, 49 quiet, 1
    // burst and 96 quiet make 149. The one fed after the end is missing from the sum.
    EXPECT_EQ(engine.recordedBuffers().size(), 2 + 1 + 49 + 1 + 96);
    EXPECT_EQ(engine.state(), VoiceKeyEngine::Done);

    ASSERT_TRUE(engine.finish(VoiceKeyEngine::noTimeout));
    // A file that cannot be opened gives an empty array, so the size check below fails and nothing
    // is read past the end.
    const QByteArray file = [&] {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }();
    // 149 buffers of 256 bytes are 38144, plus the header. That header is two bytes longer than
    // the common 44, which puts the data tag at 38 and the samples at 46.
    ASSERT_EQ(file.size(), 46 + (2 + 1 + 49 + 1 + 96) * 256);
    EXPECT_EQ(file.mid(38, 4), QByteArray("data"));
}

TEST_F(VoiceKeyTest, AMessageWithoutDeviceAndBufferIsTheRespondersTriggerInBothModes)
{
    for (const bool record : {false, true}) {
        VoiceKeyEngine key;
        QTemporaryDir dir;
        ASSERT_TRUE(key.start(record, dir.filePath(QStringLiteral("r.wav"))));
        EXPECT_TRUE(key.onData(0, nullptr, 12345));
        // Even without a recording the simulated trigger stops at Speech, where a real sample
        // would go straight to Done.
        EXPECT_EQ(key.state(), VoiceKeyEngine::Speech) << record;
        EXPECT_EQ(key.simulatedStamp(), 12345);
        key.finish(VoiceKeyEngine::noTimeout);
    }
}

TEST_F(VoiceKeyTest, ErrorsNameTheirCodeAndARefusedFormatSaysSo)
{
    testsupport::MessageRecorder recorder;
    // A refused format gives two messages, the coded error and the plain sentence; the missing
    // driver below gives one. With the direct report that makes four.
    vortelan::WaveInput::refuseFormatWith(32);
    EXPECT_FALSE(engine.start(false, QString()));
    qputenv("SDL_AUDIODRIVER", "nosuch");
    vortelan::WaveInput::refuseFormatWith(0);
    EXPECT_FALSE(engine.start(false, QString()));
    vortelan::reportSoundCaptureError(33, 7);
    const QStringList texts = recorder.texts();
    const QStringList expected = {
        QStringLiteral("Voice Key Error 32: Unspecified error.  Line "),
        QStringLiteral("Unable to activate microphone input. Wave format not supported."),
        QStringLiteral("Voice Key Error 6: No device driver present.  Line "),
        QStringLiteral("Sound Capture Error 33: There are still buffers in queue. Line 7, File win\\SoundCapture"),
    };
    ASSERT_EQ(texts.size(), expected.size()) << texts.join(QLatin1Char('|')).toStdString();
    // Only the beginnings are compared, because the source line number that follows would change
    // with edits to the engine.
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_TRUE(texts.at(i).startsWith(expected.at(i))) << texts.at(i).toStdString();
    EXPECT_TRUE(texts.at(0).endsWith(QStringLiteral(", File win\\VoiceKeyEngine")));
}

TEST_F(VoiceKeyTest, SoundCaptureWithAnEmptyPathStartsNothingAndItsStopWritesNothing)
{
    QTemporaryDir dir;
    vortelan::SoundCapture& capture = vortelan::SoundCapture::instance();
    EXPECT_TRUE(capture.start(QString()));
    EXPECT_TRUE(capture.stop());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    // The window exists even though nothing was started; the check guards the call below.
    ASSERT_NE(capture.window(), nullptr);
    EXPECT_FALSE(capture.window()->isCapturing());
}

// Timed: the disk driver delivers in real time, a buffer every 6 ms, a little faster than 20050 Hz.
class SoundCaptureRunSerial : public VoiceKeyTest
{
};

TEST_F(SoundCaptureRunSerial, ASecondOfCaptureHoldsASecondOfSamples)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("soundcaptures/one.wav"));
    vortelan::SoundCapture& capture = vortelan::SoundCapture::instance();
    ASSERT_TRUE(capture.start(path));
    vortelan::waitMsPumpingMessages(1000);
    ASSERT_TRUE(capture.stop());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The length field fills bytes 42 to 45, so a shorter file must stop the test before the copy.
    ASSERT_GE(bytes.size(), 46);
    EXPECT_EQ(bytes.mid(38, 4), QByteArray("data"));
    std::uint32_t data = 0;
    std::memcpy(&data, bytes.constData() + 42, 4);
    EXPECT_EQ(int(data), bytes.size() - 46);
    // Whole buffers of 128 samples; never more than the driver's pace allows, and a busy machine may
    // deliver fewer, though not half of them.
    EXPECT_EQ(data % 256, 0u);
    // One buffer each 6 ms is about 166 in the second, or 42496 bytes, which fits under this bound
    // of 44110.
    EXPECT_LE(data, 40100u * 11 / 10);
    EXPECT_GE(data, 40100u / 2);
}

} // namespace
