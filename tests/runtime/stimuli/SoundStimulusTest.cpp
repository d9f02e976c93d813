// The sound element: its items decoded at build, its buffer made at prepare and played by present.
#include "SoundTestSupport.h"

#include "runtime/script/BuildTestSupport.h"
#include "runtime/expressions/Expression.h"
#include "runtime/stimuli/Sound.h"
#include "runtime/stimuli/SoundPlayer.h"

#include "support/DiskAudio.h"
#include "support/MessageRecorder.h"

using namespace soundtest;
using vortelan::Sound;
using vortelan::SoundPlayer;

namespace {

// Runs small scripts holding a sound element against a real player whose output goes to a recorded
// disk driver. The fixture writes the wave files and starts the player before a test builds its
// script, because building already reads the files. Tests then drive the element through prepare,
// present, erase and release, and compare its state with the player's buffer count or with the
// recorded samples. The player outlives the scripts built during a test, so its buffer ids carry
// over from one build to the next.
std::vector<std::int16_t> constantSamples(int frames, std::int16_t value)
{
    return std::vector<std::int16_t>(std::size_t(frames) * 2, value);
}

// A script with one sound of two items on the disk driver: "one.wav", a second at 1000, and
// "two.wav", a tenth of a second at 2000.
class SoundStimulusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.write(QStringLiteral("one.wav"), stereoWave(constantSamples(48000, 1000)));
        folder.write(QStringLiteral("two.wav"), stereoWave(constantSamples(4800, 2000)));
        player = std::make_unique<SoundPlayer>();
        ASSERT_TRUE(player->initialize(nullptr));
    }

    // The script goes first, so its sounds are destroyed while the player still exists.
    void TearDown() override
    {
        built.reset();
        player.reset();
    }

    // Writes and builds a fresh script, which makes a Sound pointer from an earlier call dangle.
    // The result is null when the script has no stimulus "tone" or it is not a Sound, so callers
    // assert on it before use.
    Sound* build(const QString& attributes, const QString& items = QStringLiteral("\"one.wav\", \"two.wav\""))
    {
        const QString text = QStringLiteral("<sound tone>\n/items = (%1)\n%2</sound>\n").arg(items, attributes);
        // Without this reset the new script would be built while the old one is still alive, since
        // the assignment destroys the old build only afterwards.
        built.reset();
        built = std::make_unique<Build>(folder.write(QStringLiteral("s.vtx"), text.toUtf8()));
        return dynamic_cast<Sound*>(built->script->stimulusMap.value(QStringLiteral("tone")));
    }

    testsupport::DiskAudio audio;
    ScriptFolder folder;
    std::unique_ptr<SoundPlayer> player;
    std::unique_ptr<Build> built;
};

} // namespace

TEST_F(SoundStimulusTest, ItemsAreDecodedAtBuildAndListedAsMediaFiles)
{
    Sound* sound = build(QString());
    ASSERT_NE(sound, nullptr);
    EXPECT_TRUE(built->result) << built->lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(sound->isMedia());
    // The cache is shared by the whole process, so the exact count also needs it to hold nothing
    // from another script.
    EXPECT_EQ(vortelan::waveCache.size(), 2);
    EXPECT_EQ(built->script->mediaFiles,
              (QStringList{folder.path(QStringLiteral("one.wav")), folder.path(QStringLiteral("two.wav"))}));
}

// The file reads, so no reason of a file error belongs to it: not even one that a file missing
// earlier in the same script left behind.
TEST_F(SoundStimulusTest, AnItemThatIsNoWaveFileIsTheSoundsScriptErrorWithoutAnotherFailuresReason)
{
    folder.write(QStringLiteral("bell.oga"), QByteArray("OggS\0\2") + QByteArray(64, '\x11'));
    const QString path = folder.path(QStringLiteral("bell.oga"));
    // The first pass builds the sound alone; the second puts a failing include before it, so an
    // error reason is already around when the sound fails.
    for (const QString& before : {QString(), QStringLiteral("<include>\n/file = \"gone.vtx\"\n</include>\n")}) {
        SCOPED_TRACE(before.toStdString());
        built.reset();
        built = std::make_unique<Build>(folder.write(
            QStringLiteral("s.vtx"), (before + QStringLiteral("<sound tone>\n/items = (\"bell.oga\")\n</sound>\n")).toUtf8()));
        EXPECT_FALSE(built->result);
        QStringList errors;
        for (const QString& line : built->lines) {
            // A line is tab-separated: kind, element, attribute, message. Field 1 picks the
            // sound's own lines, and everything from field 3 on is the message.
            if (line.section(QLatin1Char('\t'), 1, 1) == QLatin1String("sound.tone"))
                errors << line.section(QLatin1Char('\t'), 3);
        }
        // This has to be fatal, as the list is indexed up to 2 below.
        ASSERT_EQ(errors.size(), 3) << built->lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(errors[0], QStringLiteral("\"%1\" is not a wav file.").arg(path));
        EXPECT_EQ(errors[1], QStringLiteral("Unable to open file '%1'.").arg(path));
        EXPECT_EQ(errors[2], QStringLiteral("Unable to load the sound '%1'.").arg(path));
        // Shows that the include did fail with a system reason; otherwise the second pass would
        // test the same as the first.
        if (!before.isEmpty()) {
            EXPECT_TRUE(built->lines.join(QLatin1Char('\n')).contains(QStringLiteral("No such file or directory")))
                << "the include failed first: " << built->lines.join(QLatin1Char('\n')).toStdString();
        }
    }
}

TEST_F(SoundStimulusTest, SkippedItLeavesThePlayerAlone)
{
    Sound* sound = build(QString());
    ASSERT_NE(sound, nullptr);
    // With the flag set, the calls still report success but make no buffer, so a skipped sound
    // does not count as a failure.
    sound->skip = true;
    EXPECT_TRUE(sound->prepare());
    EXPECT_TRUE(sound->present());
    EXPECT_FALSE(sound->isPlaying());
    EXPECT_TRUE(sound->erase());
    sound->release();
    EXPECT_EQ(player->bufferCount(), 0);
    EXPECT_FALSE(sound->holdsBuffer());
}

TEST_F(SoundStimulusTest, EraseStopsItUnlessEraseIsFalseAndReleaseAlwaysDoes)
{
    for (const bool eraseFalse : {false, true}) {
        SCOPED_TRACE(eraseFalse);
        // Selecting in sequence makes "one.wav" the item drawn. Its 48000 frames at 48000 Hz last
        // a second, long enough to be still playing when the checks after present and erase run.
        Sound* sound = build(eraseFalse ? QStringLiteral("/erase = false\n/select = sequence\n")
                                        : QStringLiteral("/select = sequence\n"));
        ASSERT_NE(sound, nullptr);
        ASSERT_TRUE(sound->prepare());
        EXPECT_EQ(player->bufferCount(), 1);
        // The first pass gets id 0 and the second id 1, although release has brought the buffer
        // count back to 0 in between.
        EXPECT_EQ(sound->buffer(), eraseFalse ? 1 : 0) << "ids count on in the one player";
        ASSERT_TRUE(sound->present());
        EXPECT_TRUE(sound->isPlaying());
        EXPECT_TRUE(sound->erase());
        EXPECT_EQ(sound->isPlaying(), eraseFalse);
        sound->release();
        EXPECT_FALSE(sound->isPlaying());
        EXPECT_FALSE(sound->holdsBuffer());
        EXPECT_EQ(player->bufferCount(), 0);
    }
}

TEST_F(SoundStimulusTest, ItemNumberZeroPlaysTheFirstItem)
{
    Sound* sound = build(QStringLiteral("/select = 2\n"));
    ASSERT_NE(sound, nullptr);
    // Set by hand, and the buffer is then made directly rather than through prepare, so that no
    // selection replaces the zero. The script selects item 2, so a recording of "two.wav" would
    // show that the zero was not used.
    sound->currentItemNumber = 0;
    ASSERT_TRUE(sound->createSoundBuffer());
    ASSERT_TRUE(sound->present());
    // The recording is complete only once the buffer has played out.
    ASSERT_TRUE(waitWhilePlaying(*player, sound->buffer()));
    const std::vector<std::int16_t> out = audio.samples();
    int ones = 0;
    int twos = 0;
    for (std::int16_t v : out) {
        // Only exact values are counted, so silence around the sound does not matter. The 48000
        // stereo frames of "one.wav" give 96000 samples of 1000.
        ones += v == 1000;
        twos += v == 2000;
    }
    EXPECT_EQ(ones, 96000);
    EXPECT_EQ(twos, 0);
}

TEST_F(SoundStimulusTest, AFormatThePlayerRefusesFailsTheLoadAndThePrepare)
{
    // The format chunk is 20 bytes: the 16 common ones, a 16-bit count of 2, and the two extra
    // bytes it announces.
    folder.write(QStringLiteral("adpcm.wav"),
                 riffWave(chunk("fmt ", formatFields(2, 1, 8000, 4) + le16(2) + QByteArray(2, 'x'))
                          + chunk("data", QByteArray(64, 'x'))));
    Sound* sound = build(QString(), QStringLiteral("\"adpcm.wav\""));
    // The failed load makes the build fail, yet the element exists and can still be asked to
    // prepare.
    ASSERT_NE(sound, nullptr);
    EXPECT_FALSE(built->result);
    const QString refused = QStringLiteral("Unable to open file '%1'. The sound's format is not played: format tag 2 "
                                           "with 4-bit samples.")
                                .arg(folder.path(QStringLiteral("adpcm.wav")));
    EXPECT_TRUE(built->lines.join(QLatin1Char('\n')).contains(refused)) << built->lines.join(QLatin1Char('\n')).toStdString();
    // Created after the build, so it holds the messages of prepare alone.
    testsupport::MessageRecorder recorder;
    EXPECT_FALSE(sound->prepare());
    const QStringList texts = recorder.texts();
    ASSERT_EQ(texts.size(), 2) << texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(texts[0], refused);
    // The line number inside the message is left open: the text before it and the file after it
    // are checked separately.
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("Vortelan Error: Failed to create sound buffer '%1'!, Line ")
                                        .arg(folder.path(QStringLiteral("adpcm.wav")))));
    EXPECT_TRUE(texts[1].contains(QLatin1String(", File Sound.")));
}

TEST_F(SoundStimulusTest, VolumeAndPanAreReadAtPrepareAndWrittenAsProperties)
{
    Sound* sound = build(QStringLiteral("/volume = -100 * 6\n/pan = 2000\n"));
    ASSERT_NE(sound, nullptr);
    vortelan::ExpressionValue value;
    ASSERT_TRUE(sound->volume->evaluate(value));
    // The setting is an expression: -100 * 6 evaluates to -600.
    EXPECT_EQ(value.toInt64(), -600);
    vortelan::Expression set(sound, QStringLiteral("sound.tone.volume = -2000"), -1);
    ASSERT_TRUE(set.evaluate(value));
    vortelan::Expression get(sound, QStringLiteral("sound.tone.volume"), -1);
    ASSERT_TRUE(get.evaluate(value));
    EXPECT_EQ(value.toInt64(), -2000);
    vortelan::Expression pan(sound, QStringLiteral("sound.tone.pan"), -1);
    // Pan still reads 2000, so assigning the volume has left it alone.
    ASSERT_TRUE(pan.evaluate(value));
    EXPECT_EQ(value.toInt64(), 2000);
}
