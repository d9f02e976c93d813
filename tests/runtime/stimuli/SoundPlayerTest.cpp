// The sound player on SDL's disk driver: what it plays is read back sample by sample.
#include "SoundTestSupport.h"

#include "platform/audio/AudioOutput.h"
#include "runtime/stimuli/SoundPlayer.h"
#include "runtime/stimuli/Wave.h"

#include "support/DiskAudio.h"
#include "support/MessageRecorder.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QThread>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

using namespace soundtest;
using vortelan::SoundPlayer;

namespace {

// A sound none of whose samples is 0, so that every frame of it shows in the recording.
std::vector<std::int16_t> rampSamples(int frames)
{
    // Samples are interleaved, left then right, so a frame takes two entries.
    std::vector<std::int16_t> samples(std::size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        // The left channel climbs from 1000 to 7999 and the right mirrors it below zero, both
        // within 16 bits. Frame 7000 starts again at 1000. Neighbouring frames differ, so a
        // dropped or doubled one shows up in a comparison.
        samples[std::size_t(i) * 2] = std::int16_t(1000 + i % 7000);
        samples[std::size_t(i) * 2 + 1] = std::int16_t(-1000 - i % 7000);
    }
    return samples;
}

// Plays one file through a new player with that volume and pan and returns what the device played.
struct Played
{
    std::vector<std::int16_t> output;
    QStringList messages;
};

// Goes through the order a player needs: initialize, create the buffer, play, wait for the end.
// The audio device and the recorder are declared outside the inner block so that they outlive the
// player.
Played playOnce(const QString& path, int volume, int pan)
{
    testsupport::DiskAudio audio;
    testsupport::MessageRecorder recorder;
    Played played;
    {
        SoundPlayer player;
        EXPECT_TRUE(player.initialize(nullptr));
        std::int32_t id = -1;
        EXPECT_TRUE(player.createBuffer(id, path, volume, pan));
        EXPECT_TRUE(player.play(id));
        EXPECT_TRUE(waitWhilePlaying(player, id));
    }
    // The player is gone by now, so nothing can be added to the recording while it is read.
    played.output = audio.samples();
    played.messages = recorder.texts();
    return played;
}

} // namespace

TEST(SoundPlayer, IdsAreTheFirstFreeAtOrAfterTheCounterAndASecondInitializeStartsAfresh)
{
    testsupport::DiskAudio audio;
    const QString path = audio.folder() + QStringLiteral("/ramp.wav");
    testsupport::writeFile(path, stereoWave(rampSamples(480)));
    SoundPlayer player;
    // Constructing a player is enough to make it the global one; initialize is not needed for
    // that.
    EXPECT_EQ(vortelan::soundPlayer, &player);
    ASSERT_TRUE(player.initialize(nullptr));
    std::int32_t id = -1;
    for (int expected : {0, 1, 2, 3}) {
        ASSERT_TRUE(player.createBuffer(id, path, 0, 0));
        EXPECT_EQ(id, expected);
    }
    // Releasing works once per id. The freed 1 is not handed out next, because the search starts
    // at the counter, which has already moved on to 4.
    EXPECT_TRUE(player.releaseBuffer(1));
    EXPECT_FALSE(player.releaseBuffer(1));
    ASSERT_TRUE(player.createBuffer(id, path, 0, 0));
    EXPECT_EQ(id, 4);

    // Everything of the first initialize goes; the counter does not start over.
    ASSERT_TRUE(player.initialize(nullptr));
    EXPECT_EQ(player.bufferCount(), 0);
    // Id 1 is left out because it was released before. The others were live until the second
    // initialize and must now be refused by play, isPlaying and stop alike.
    for (std::int32_t old : {0, 2, 3, 4}) {
        EXPECT_FALSE(player.play(old));
        EXPECT_FALSE(player.isPlaying(old));
        EXPECT_FALSE(player.stop(old));
    }
    ASSERT_TRUE(player.createBuffer(id, path, 0, 0));
    EXPECT_EQ(id, 5);
}

TEST(SoundPlayer, OneFileIsOneCachedWaveWhateverItIsCalledButNamesDifferingInCaseAreTwoFiles)
{
    testsupport::DiskAudio audio;
    const QString dir = audio.folder();
    // The two lengths tell the files apart later: 100 frames of two 16-bit samples are 400 bytes,
    // 200 frames are 800. As with the pictures, the file system has to distinguish case.
    testsupport::writeFile(dir + QStringLiteral("/Tone.wav"), stereoWave(rampSamples(100)));
    testsupport::writeFile(dir + QStringLiteral("/tone.wav"), stereoWave(rampSamples(200)));
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/Tone.wav"), dir + QStringLiteral("/link.wav")));
    {
        SoundPlayer player;
        ASSERT_TRUE(player.initialize(nullptr));
        std::int32_t a = -1;
        std::int32_t b = -1;
        std::int32_t c = -1;
        ASSERT_TRUE(player.createBuffer(a, dir + QStringLiteral("/Tone.wav"), 0, 0));
        ASSERT_TRUE(player.createBuffer(b, dir + QStringLiteral("/link.wav"), 0, 0));
        // Two buffers get two ids even though the link and its target share one cached wave.
        EXPECT_NE(a, b);
        EXPECT_EQ(vortelan::waveCache.size(), 1);
        ASSERT_TRUE(player.createBuffer(c, dir + QStringLiteral("/tone.wav"), 0, 0));
        ASSERT_EQ(vortelan::waveCache.size(), 2);
        EXPECT_EQ(vortelan::loadCachedWave(dir + QStringLiteral("/tone.wav"))->dataSize(), 800u);
        // The size of 400 shows that the link leads to Tone.wav, not to the file whose name
        // differs only in case.
        EXPECT_EQ(vortelan::loadCachedWave(dir + QStringLiteral("/link.wav"))->dataSize(), 400u);
    }
    EXPECT_TRUE(vortelan::waveCache.isEmpty()) << "the player's end empties the cache";
    EXPECT_EQ(vortelan::soundPlayer, nullptr);
}

TEST(SoundPlayer, APlayAfterAStopGoesOnAtTheNextSample)
{
    testsupport::DiskAudio audio;
    // One second of sound at 48 kHz, long enough for the stop below to fall inside it.
    const std::vector<std::int16_t> ramp = rampSamples(48000);
    const QString path = audio.folder() + QStringLiteral("/ramp.wav");
    testsupport::writeFile(path, stereoWave(ramp));
    {
        SoundPlayer player;
        ASSERT_TRUE(player.initialize(nullptr));
        std::int32_t id = -1;
        ASSERT_TRUE(player.createBuffer(id, path, 0, 0));
        ASSERT_TRUE(player.play(id));
        QThread::msleep(150);
        ASSERT_TRUE(player.stop(id));
        EXPECT_FALSE(player.isPlaying(id));
        // The pause lets the device write some silence, which splits the stopped and the resumed
        // part into separate runs.
        QThread::msleep(100);
        ASSERT_TRUE(player.play(id));
        ASSERT_TRUE(waitWhilePlaying(player, id));
        // At its end the buffer starts again from the beginning.
        ASSERT_TRUE(player.play(id));
        ASSERT_TRUE(waitWhilePlaying(player, id));
    }
    const std::vector<std::int16_t> out = audio.samples();
    // The sounding frames, in order, are the sound twice: the stop left no sample out and none twice.
    std::vector<std::int16_t> sounding;
    int runs = 0;
    bool inRun = false;
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
        // The ramp has no zero samples, so a frame of two zeros is the device's silence and never
        // part of the sound.
        const bool sounds = out[i] != 0 || out[i + 1] != 0;
        if (sounds) {
            sounding.push_back(out[i]);
            sounding.push_back(out[i + 1]);
        }
        // A run is counted at its first sounding frame, so a gap of any length between two runs
        // counts once.
        if (sounds && !inRun)
            ++runs;
        inRun = sounds;
    }
    std::vector<std::int16_t> twice = ramp;
    twice.insert(twice.end(), ramp.begin(), ramp.end());
    // The sizes are compared first, so a lost or repeated frame is reported as a count before the
    // contents are compared.
    ASSERT_EQ(sounding.size(), twice.size());
    EXPECT_TRUE(sounding == twice);
    EXPECT_EQ(runs, 3) << "played, stopped, played on, played again";
}

// A frame's sounds are started one after another; a device callback between two starts must not
// put them a buffer apart. Sounds started while starts are held begin in the same callback, even
// with callbacks (seen in the output's own record) between their starts.
TEST(SoundPlayer, SoundsStartedTogetherBeginAtTheSameFrameWhateverCallbacksComeBetween)
{
    testsupport::DiskAudio audio;
    // Two levels, so that every frame of the output tells which of the two sounded in it.
    const QString low = audio.folder() + QStringLiteral("/low.wav");
    const QString high = audio.folder() + QStringLiteral("/high.wav");
    testsupport::writeFile(low, stereoWave(std::vector<std::int16_t>(4800 * 2, 1000)));
    testsupport::writeFile(high, stereoWave(std::vector<std::int16_t>(4800 * 2, 3000)));
    platform::AudioOutput& output = platform::AudioOutput::instance();
    {
        SoundPlayer player;
        ASSERT_TRUE(player.initialize(nullptr));
        std::int32_t first = -1;
        std::int32_t second = -1;
        ASSERT_TRUE(player.createBuffer(first, low, 0, 0));
        ASSERT_TRUE(player.createBuffer(second, high, 0, 0));
        {
            // Starts are held for as long as this object lives. The block closes before the waits
            // below, because a held sound has to be let go before it can be waited for.
            const platform::AudioOutput::StartsTogether together(output);
            ASSERT_TRUE(player.play(first));
            // Recording is switched on only after the first play, so the callbacks counted are
            // ones that came between the two starts.
            output.setRecordingCallbacks(true);
            QElapsedTimer waited;
            waited.start();
            std::size_t callbacks = 0;
            // Three callbacks are enough to have pulled the sounds apart. The limit of 20 seconds
            // turns a device that has stopped calling back into a failure instead of a hang.
            while (callbacks < 3 && waited.elapsed() < 20000) {
                QThread::msleep(2);
                callbacks += output.takeCallbackRecords().size();
            }
            output.setRecordingCallbacks(false);
            ASSERT_GE(callbacks, 3u) << "the device went on calling back";
            ASSERT_TRUE(player.play(second));
        }
        ASSERT_TRUE(waitWhilePlaying(player, first));
        ASSERT_TRUE(waitWhilePlaying(player, second));
    }
    const std::vector<std::int16_t> out = audio.samples();
    // Every sounding frame holds both sounds: their 4800 frames, from the same frame on.
    QMap<int, int> framesAt;
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
        if (out[i] != 0 || out[i + 1] != 0)
            ++framesAt[out[i]];
    }
    // Had the second sound begun 10 frames late, the map would hold 10 frames at 1000, 4790 at
    // 4000 and 10 at 3000.
    EXPECT_EQ(framesAt, (QMap<int, int>{{4000, 4800}})) << "frames of one sound alone: " << framesAt.value(1000) + framesAt.value(3000);
}

TEST(SoundPlayer, VolumeAndPanScaleTheSamples)
{
    QTemporaryDir dir;
    const QString sine = dir.filePath(QStringLiteral("sine.wav"));
    // The -D option turns off sox's dithering, and the gain leaves headroom. A tenth of a second
    // at 48 kHz is 4800 frames, hence the 9600 samples checked below.
    ASSERT_TRUE(sox({"-D", "-n", "-r", "48000", "-c", "2", "-b", "16", sine, "synth", "0.1", "sine", "1000", "gain", "-6"}));
    const std::vector<std::int16_t> source = dataSamples(testsupport::readFile(sine));
    ASSERT_EQ(source.size(), 9600u);
    // A sine can begin with a zero sample, so the first frame heard need not be the file's first.
    // This offset is taken out again when the recording is lined up.
    const long sourceFirst = firstSoundingFrame(source);

    // Volumes are in hundredths of a decibel, so -600 is -6 dB, or 10 to the power -0.3.
    const double attenuated = std::pow(10.0, -600 / 2000.0); // 0.501187
    const struct
    {
        int volume;
        int pan;
        // Pan turns down the side it moves away from: 2000 scales the left by 10 to the power -1,
        // which is 0.1, and leaves the right exact. Volumes above 0 or below -10000 are reported
        // and the sound plays unscaled; a pan of 10001 also plays unscaled but without a message.
        double left; // factor, or -1 for exact
        double right;
        bool message;
    } cases[] = {
        {0, 0, -1, -1, false},       {-600, 0, attenuated, attenuated, false}, {0, -10000, -1, 0, false},
        {0, 2000, 0.1, -1, false},   {-10000, 0, 0, 0, false},                 {-10001, 0, -1, -1, true},
        {-20000, 0, -1, -1, true},   {500, 0, -1, -1, true},                   {0, 10001, -1, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << ", pan " << c.pan);
        const Played played = playOnce(sine, c.volume, c.pan);
        if (c.message) {
            ASSERT_EQ(played.messages.size(), 1);
            EXPECT_EQ(played.messages.first(),
                      QStringLiteral("The value '%1' is invalid for property 'volume'.").arg(c.volume));
        } else {
            EXPECT_TRUE(played.messages.isEmpty()) << played.messages.join(QLatin1Char('\n')).toStdString();
        }
        const std::vector<std::int16_t>& out = played.output;
        // Total silence has no first sounding frame to line up with, so finding none is the whole
        // check.
        if (c.left == 0 && c.right == 0) {
            EXPECT_EQ(firstSoundingFrame(out), -1);
            continue;
        }
        const long first = firstSoundingFrame(out);
        ASSERT_GE(first, 0);
        // The recorded frame that holds the file's frame 0. If sound is first heard at frame 5000
        // and the file's first nonzero frame is 1, start is 4999.
        const long start = first - sourceFirst;
        int mismatches = 0;
        // The loop covers the whole recording and not just the sound, so noise before or after it
        // also counts as a mismatch.
        for (long f = 0; f < long(out.size() / 2); ++f) {
            const long s = f - start;
            for (int ch = 0; ch < 2; ++ch) {
                const int got = out[std::size_t(f) * 2 + std::size_t(ch)];
                if (s < 0 || s >= long(source.size() / 2)) {
                    mismatches += got != 0;
                    continue;
                }
                const int sample = source[std::size_t(s) * 2 + std::size_t(ch)];
                const double factor = ch == 0 ? c.left : c.right;
                if (factor < 0)
                    mismatches += got != sample;
                else if (factor == 0)
                    mismatches += got != 0;
                else
                    mismatches += std::abs(got - int(std::lround(sample * factor))) > 1;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(SoundPlayer, OtherFormatsAreConvertedToTheDevicesAndLoudSoundsClamp)
{
    testsupport::DiskAudio audio;
    const QString tone = audio.folder() + QStringLiteral("/tone22.wav");
    // One channel at 22050 Hz, so both the rate and the channel count have to be converted.
    ASSERT_TRUE(sox({"-n", "-r", "22050", "-c", "1", "-b", "16", tone, "synth", "0.5", "sine", "440"}));
    const QString up = audio.folder() + QStringLiteral("/up.wav");
    const QString down = audio.folder() + QStringLiteral("/down.wav");
    {
        SoundPlayer player;
        ASSERT_TRUE(player.initialize(nullptr));
        std::int32_t id = -1;
        ASSERT_TRUE(player.createBuffer(id, tone, 0, 0));
        ASSERT_TRUE(player.play(id));
        ASSERT_TRUE(waitWhilePlaying(player, id));
    }
    std::vector<std::int16_t> out = audio.samples();
    const long first = firstSoundingFrame(out);
    const long last = lastSoundingFrame(out);
    ASSERT_GE(first, 0);
    EXPECT_NEAR(last - first + 1, 24000, 256) << "half a second at 48 kHz, within one buffer";
    int unequal = 0;
    for (long f = first; f <= last; ++f)
        unequal += out[std::size_t(f) * 2] != out[std::size_t(f) * 2 + 1];
    EXPECT_EQ(unequal, 0) << "mono plays on both channels alike";
    // Each cycle crosses zero upward once. In 4800 frames, a tenth of a second, 440 Hz makes 44
    // cycles; the count may be one off depending on where in a cycle the window falls.
    int upward = 0;
    for (long f = first + 1; f < first + 4800; ++f)
        upward += out[std::size_t(f - 1) * 2] < 0 && out[std::size_t(f) * 2] >= 0;
    EXPECT_NEAR(upward, 44, 1) << "440 Hz stays 440 Hz";

    // Two 0 dBFS sounds at once, started back to back: clamped at the ends of the scale, never wrapped
    // round (a wrapped sum of two highs would be low, of two lows high).
    testsupport::DiskAudio again;
    testsupport::writeFile(up, stereoWave(std::vector<std::int16_t>(9600, 32767)));
    testsupport::writeFile(down, stereoWave(std::vector<std::int16_t>(9600, -32768)));
    {
        SoundPlayer player;
        ASSERT_TRUE(player.initialize(nullptr));
        // The loud pair ends before the low pair starts. The count below relies on this order when
        // it rejects a positive sample after the first negative one.
        for (const QString& path : {up, down}) {
            std::int32_t first = -1;
            std::int32_t second = -1;
            ASSERT_TRUE(player.createBuffer(first, path, 0, 0));
            ASSERT_TRUE(player.createBuffer(second, path, 0, 0));
            ASSERT_TRUE(player.play(first));
            ASSERT_TRUE(player.play(second));
            ASSERT_TRUE(waitWhilePlaying(player, first));
            ASSERT_TRUE(waitWhilePlaying(player, second));
        }
    }
    out = again.samples();
    int high = 0;
    int low = 0;
    int other = 0;
    bool lowSeen = false;
    for (std::int16_t v : out) {
        high += v == 32767;
        low += v == -32768;
        // Clamped sound holds nothing but the two extremes and silence. Two highs that wrapped
        // would give 32767 + 32767 = 65534, which is -2 in 16 bits, and be counted here.
        other += v != 0 && v != 32767 && v != -32768;
        lowSeen = lowSeen || v < 0;
        other += lowSeen && v > 0;
    }
    EXPECT_EQ(other, 0);
    // Each pair sounded for less than two sounds' length: they overlapped.
    EXPECT_GE(high, 9600);
    EXPECT_LT(high, 2 * 9600);
    EXPECT_GE(low, 9600);
    EXPECT_LT(low, 2 * 9600);
}

// A sound is made playable once, while it loads, over the file's own bytes and never a copy of them:
// a file in the device's format plays from them as they are, another is converted as it plays. Every
// buffer, for every trial, plays that one, and plays it whole.
TEST(SoundPlayer, ASoundIsMadePlayableOnceAtLoadAndEveryBufferSharesIt)
{
    testsupport::DiskAudio audio;
    const std::vector<std::int16_t> ramp = rampSamples(4800);
    const QString native = audio.folder() + QStringLiteral("/native.wav");
    testsupport::writeFile(native, stereoWave(ramp));
    const QString other = audio.folder() + QStringLiteral("/other.wav");
    // Half the device's rate, so the same 4800 frames must last for 9600 at the device.
    testsupport::writeFile(other, stereoWave(ramp, 24000));
    {
        SoundPlayer player;
        ASSERT_TRUE(player.initialize(nullptr));
        const struct
        {
            // A reference suffices because the two strings are declared outside the block and
            // outlive the table.
            const QString& path;
            bool asStored;
            std::size_t frames;
        } rows[] = {{native, true, 4800}, {other, false, 9600}};
        for (const auto& row : rows) {
            SCOPED_TRACE(row.path.toStdString());
            vortelan::Wave* wave = vortelan::loadCachedWave(row.path);
            ASSERT_NE(wave, nullptr);
            const std::shared_ptr<const platform::DeviceSound> sound = wave->deviceSound();
            ASSERT_TRUE(sound) << "made with the load, not with the first buffer";
            // Comparing addresses, not contents, is what proves there is no copy.
            EXPECT_EQ(sound->fileData().constData(), wave->data().constData()) << "the file's bytes, not a copy";
            // In the device's own format the playable samples are the file's bytes themselves; the
            // converted file must have its samples read from elsewhere.
            EXPECT_EQ(sound->samples() == reinterpret_cast<const std::int16_t*>(wave->data().constData()), row.asStored);
            EXPECT_EQ(sound->frames(), row.frames);
            // The count already includes this test's own pointer and whatever the wave holds, so
            // only the increase of two says something about the buffers.
            const long before = sound.use_count();
            std::int32_t first = -1;
            std::int32_t second = -1;
            ASSERT_TRUE(player.createBuffer(first, row.path, 0, 0));
            ASSERT_TRUE(player.createBuffer(second, row.path, 0, 0));
            EXPECT_EQ(wave->deviceSound(), sound);
            EXPECT_EQ(sound.use_count(), before + 2) << "both buffers play the one sound";
            EXPECT_TRUE(player.releaseBuffer(first));
            EXPECT_TRUE(player.releaseBuffer(second));
        }
        // The files are played one after the other, native first, and the recording is taken apart
        // in that order below.
        for (const QString& path : {native, other}) {
            std::int32_t id = -1;
            ASSERT_TRUE(player.createBuffer(id, path, 0, 0));
            ASSERT_TRUE(player.play(id));
            ASSERT_TRUE(waitWhilePlaying(player, id));
        }
    }
    // The file's own bytes, played bit for bit and to their end; then the converted sound, as long as
    // the file's at the device's rate, twice as long.
    const std::vector<std::int16_t> out = audio.samples();
    const long first = firstSoundingFrame(out);
    ASSERT_GE(first, 0);
    // Makes sure the recording is long enough, because std::equal would otherwise read past its
    // end.
    ASSERT_GE(out.size(), std::size_t(first) * 2 + ramp.size());
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), out.begin() + first * 2));
    // What follows the native sound's last sample. A native sound that ran on too long would be
    // found here as the start of the second and spoil its length.
    std::vector<std::int16_t> rest(out.begin() + first * 2 + std::ptrdiff_t(ramp.size()), out.end());
    const long second = firstSoundingFrame(rest);
    ASSERT_GE(second, 0);
    EXPECT_NEAR(lastSoundingFrame(rest) - second + 1, 9600, 2);
}

TEST(SoundPlayer, WithoutADriverInitializeSaysSoAndFails)
{
    // A driver name that does not exist makes opening the device fail.
    testsupport::DiskAudio audio("nosuch");
    testsupport::MessageRecorder recorder;
    SoundPlayer player;
    EXPECT_FALSE(player.initialize(nullptr));
    ASSERT_EQ(recorder.texts().size(), 1);
    // Only the beginning and the end of the message are compared, which leaves the line number
    // between them free to change.
    EXPECT_TRUE(recorder.texts().first().startsWith(
        QLatin1String("DirectSound Error -2005401480: No sound driver is available for use..  Line ")))
        << recorder.texts().first().toStdString();
    EXPECT_TRUE(recorder.texts().first().endsWith(QLatin1String(", File win\\SoundPlayer")));
    std::int32_t id = -1;
    // A player that failed to initialize must refuse to play instead of crashing.
    EXPECT_FALSE(player.play(id));
}

TEST(SoundPlayer, FormatsItCannotPlayAreRefusedWhenTheyLoad)
{
    testsupport::DiskAudio audio;
    const QString path = audio.folder() + QStringLiteral("/adpcm.wav");
    // A well-formed file with format tag 2 and 4-bit samples, so the refusal is due to the format
    // and not to broken chunks. The payload is filler that is never played.
    testsupport::writeFile(path, riffWave(chunk("fmt ", formatFields(2, 1, 8000, 4) + le16(2) + QByteArray(2, 'x'))
                                          + chunk("data", QByteArray(64, 'x'))));
    SoundPlayer player;
    ASSERT_TRUE(player.initialize(nullptr));
    // Created after initialize, so the single message expected belongs to createBuffer.
    testsupport::MessageRecorder recorder;
    std::int32_t id = -1;
    EXPECT_FALSE(player.createBuffer(id, path, 0, 0));
    ASSERT_EQ(recorder.texts().size(), 1);
    EXPECT_EQ(recorder.texts().first(),
              QStringLiteral("Unable to open file '%1'. The sound's format is not played: format tag 2 with 4-bit samples.")
                  .arg(path));
    // A refused sound leaves nothing behind, neither a buffer nor an entry in the wave cache.
    EXPECT_EQ(player.bufferCount(), 0);
    EXPECT_EQ(vortelan::waveCache.size(), 0);
}

TEST(SoundPlayerRunSerial, PlayAndWaitReturnsOnceTheRecordingHasEnded)
{
    testsupport::DiskAudio audio;
    const QString path = audio.folder() + QStringLiteral("/rec.wav");
    ASSERT_TRUE(sox({"-n", "-r", "20050", "-c", "1", "-b", "16", path, "synth", "2.5", "sine", "300"}));
    vortelan::Wave wave(nullptr, path);
    // The wave is loaded before the timer starts, so reading the file does not count towards the
    // time measured.
    ASSERT_TRUE(wave.load(nullptr, path));
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(wave.playAndWait(nullptr));
    const qint64 elapsed = timer.elapsed();
    // The test creates no player itself, so the global one left by the playback is deleted here,
    // while the audio device still exists. Deleting a null pointer would do nothing.
    delete vortelan::soundPlayer;
    // Played within 2.5 s, seen to have ended at the third look, a second apart.
    EXPECT_GE(elapsed, 3000);
    // The upper limit is 32 seconds, wide enough for a slow machine while still catching a wait
    // that goes on long after the sound.
    EXPECT_LT(elapsed, 3200 * 10);
}
