// Sounds through the real binary on SDL's disk driver: what the run played is read back sample by
// sample beside the data file it wrote.
#include "runtime/stimuli/SoundTestSupport.h"
#include "support/DiskAudio.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <utility>
#include <vector>

namespace {

const QByteArray soundScript = "<sound tone>\n/items = (\"tone.wav\")\n/playthrough = true\n</sound>\n"
                               "<trial t>\n/stimulusframes = [1 = tone]\n/validresponse = (\" \")\n"
                               "/ontrialend = [sound.tone.volume = -2000]\n</trial>\n"
                               "<block b>\n/trials = [1-2 = t]\n</block>\n";

// A 1 kHz sine at -6 dBFS, a tenth of a second unless said, 48 kHz stereo, as sox makes it.
std::vector<std::int16_t> makeTone(const QString& path, const char* seconds = "0.1")
{
    QProcess sox;
    sox.start(QStringLiteral("sox"), {"-D", "-n", "-r", "48000", "-c", "2", "-b", "16", path, "synth", seconds, "sine",
                                      "1000", "gain", "-6"});
    if (!sox.waitForFinished(60000) || sox.exitCode() != 0)
        return {};
    const QByteArray file = testsupport::readFile(path);
    const QByteArray data = file.mid(file.indexOf("data") + 8);
    std::vector<std::int16_t> samples(std::size_t(data.size()) / 2);
    std::memcpy(samples.data(), data.constData(), samples.size() * 2);
    return samples;
}

QStringList runArguments(const QString& script)
{
    return {script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"),
            QStringLiteral("-m"), QStringLiteral("monkey")};
}

// The runs of sound in what the disk driver recorded, as (first frame, last frame): sounding frames
// apart by more than a tenth of a second of silence belong to different runs.
std::vector<std::pair<long, long>> soundingRuns(const std::vector<std::int16_t>& out)
{
    std::vector<std::pair<long, long>> runs;
    for (long f = 0; f < long(out.size() / 2); ++f) {
        if (out[std::size_t(f) * 2] == 0 && out[std::size_t(f) * 2 + 1] == 0)
            continue;
        if (runs.empty() || f - runs.back().second > 4800)
            runs.emplace_back(f, f);
        runs.back().second = f;
    }
    return runs;
}

// A 16-bit mono WAV's header for that many data bytes.
QByteArray monoHeader(int rate, std::uint32_t dataBytes)
{
    return QByteArray("RIFF") + soundtest::le32(dataBytes + 36) + QByteArray("WAVE")
        + soundtest::chunk("fmt ", soundtest::formatFields(1, 1, rate, 16)) + QByteArray("data")
        + soundtest::le32(dataBytes);
}

// A run of a script in dir whose sound goes to out.raw on the disk driver, its log below xdg.
struct SoundRun
{
    testsupport::ProcessResult result;
    std::vector<std::int16_t> out;
    QString log;
};

SoundRun runSoundScript(const QTemporaryDir& dir, const QByteArray& script)
{
    const QString path = dir.filePath(QStringLiteral("snd.vtx"));
    testsupport::writeFile(path, script);
    const QString raw = dir.filePath(QStringLiteral("out.raw"));
    QTemporaryDir xdg;
    SoundRun run;
    run.result = testsupport::runVortelan(
        runArguments(path), {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("SDL_AUDIODRIVER=disk"),
                             QStringLiteral("SDL_DISKAUDIOFILE=") + raw, QStringLiteral("XDG_DATA_HOME=") + xdg.path()});
    run.out = testsupport::DiskAudio::readSamples(raw);
    run.log = QString::fromUtf8(testsupport::readFile(xdg.path() + QStringLiteral("/Vortelan/Logs/Vortelan.log")));
    return run;
}

} // namespace

TEST(SoundEndToEnd, EverySampleOfALowRateSoundPlays)
{
    // One second of a 100 Hz cosine at each rate, which sounds from its first sample to its last.
    const int rates[] = {1000, 2000, 4000, 11025};
    QTemporaryDir dir;
    QByteArray script;
    QByteArray trials;
    int number = 0;
    for (const int rate : rates) {
        QByteArray data;
        for (int i = 0; i < rate; ++i)
            data += soundtest::le16(int(std::lround(16000 * std::cos(2 * M_PI * 100 * i / rate))));
        const QByteArray name = "r" + QByteArray::number(rate);
        testsupport::writeFile(dir.filePath(QString::fromLatin1(name + ".wav")), monoHeader(rate, std::uint32_t(data.size())) + data);
        script += "<sound " + name + "> /items = (\"" + name + ".wav\") /playthrough = true </sound>\n"
                  "<trial " + name + "> /stimulusframes = [1 = " + name + "] /validresponse = (\" \") "
                  "/posttrialpause = 300 </trial>\n";
        ++number;
        trials += (number > 1 ? "; " : "") + QByteArray::number(number) + " = " + name;
    }
    script += "<block b> /trials = [" + trials + "] </block>\n";
    const SoundRun run = runSoundScript(dir, script);
    ASSERT_EQ(run.result.exitCode, 1) << run.result.err.toStdString();
    const std::vector<std::pair<long, long>> runs = soundingRuns(run.out);
    ASSERT_EQ(runs.size(), std::size(rates));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(testing::Message() << rates[i] << " Hz");
        EXPECT_NEAR(runs[i].second - runs[i].first + 1, 48000, 48) << "one second at 48 kHz";
    }
}

TEST(SoundEndToEnd, AVolumeOffTheScaleIsReportedAndPlaysAtFullVolume)
{
    const struct
    {
        const char* volume;
        double factor; // of the tone's peak
        bool reported;
    } cases[] = {
        {"0", 1.0, false}, {"-10001", 1.0, true}, {"-20000", 1.0, true}, {"500", 1.0, true}, {"-600", 0.501187, false},
    };
    QTemporaryDir dir;
    const std::vector<std::int16_t> tone = makeTone(dir.filePath(QStringLiteral("tone.wav")));
    ASSERT_EQ(tone.size(), 9600u);
    int peak = 0;
    for (const std::int16_t v : tone)
        peak = std::max(peak, std::abs(int(v)));
    QByteArray script;
    QByteArray trials;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const QByteArray name = "v" + QByteArray::number(int(i));
        script += "<sound " + name + "> /items = (\"tone.wav\") /volume = " + cases[i].volume
                  + " /playthrough = true </sound>\n<trial " + name + "> /stimulusframes = [1 = " + name
                  + "] /validresponse = (\" \") /posttrialpause = 300 </trial>\n";
        trials += (i ? "; " : "") + QByteArray::number(int(i) + 1) + " = " + name;
    }
    script += "<block b> /trials = [" + trials + "] </block>\n";
    const SoundRun run = runSoundScript(dir, script);
    // The messages make the run's exit code that of a run with errors; it still ran every trial.
    EXPECT_EQ(testsupport::readDataFile(dir.filePath(QStringLiteral("snd_raw.vtdat"))).records.size(), int(std::size(cases)));
    const std::vector<std::pair<long, long>> runs = soundingRuns(run.out);
    ASSERT_EQ(runs.size(), std::size(cases));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].volume);
        int loudest = 0;
        for (long f = runs[i].first; f <= runs[i].second; ++f)
            loudest = std::max({loudest, std::abs(int(run.out[std::size_t(f) * 2])), std::abs(int(run.out[std::size_t(f) * 2 + 1]))});
        EXPECT_NEAR(loudest, peak * cases[i].factor, 1);
        const QString message = QStringLiteral("The value '%1' is invalid for property 'volume'.").arg(QLatin1String(cases[i].volume));
        EXPECT_EQ(run.log.count(message), cases[i].reported ? 1 : 0) << run.log.toStdString();
    }
}

TEST(SoundEndToEnd, ASoundTooLongCutShortEmptyOrUnplayableIsRefusedAtLoadWithTheReason)
{
    QTemporaryDir dir;
    // Three frames at 2 Hz: converted for the device they would be 72,000 frames.
    testsupport::writeFile(dir.filePath(QStringLiteral("slow.wav")), monoHeader(2, 6) + QByteArray(6, '\x10'));
    testsupport::writeFile(dir.filePath(QStringLiteral("fast.wav")), monoHeader(1000000, 2000) + QByteArray(2000, '\x10'));
    // 64-bit floating-point samples, which no mixer here plays.
    testsupport::writeFile(dir.filePath(QStringLiteral("double.wav")),
                           soundtest::riffWave(soundtest::chunk("fmt ", soundtest::formatFields(3, 1, 48000, 64) + soundtest::le16(0))
                                               + soundtest::chunk("data", QByteArray(8 * 480, '\0'))));
    testsupport::writeFile(dir.filePath(QStringLiteral("nine.wav")),
                           soundtest::riffWave(soundtest::chunk("fmt ", soundtest::formatFields(1, 9, 8000, 16))
                                               + soundtest::chunk("data", QByteArray(18 * 80, '\0'))));
    for (const char* name : {"empty.wav", "empty.mp3", "empty.ogg"})
        testsupport::writeFile(dir.filePath(QLatin1String(name)), QByteArray());
    // 181 minutes at one sample a second; the limit is three hours.
    testsupport::writeFile(dir.filePath(QStringLiteral("long.wav")),
                           soundtest::riffWave(soundtest::chunk("fmt ", soundtest::formatFields(1, 1, 1, 8))
                                               + soundtest::chunk("data", QByteArray(181 * 60, char(0x80)))));
    testsupport::writeFile(dir.filePath(QStringLiteral("cut.wav")), monoHeader(8000, 16000) + QByteArray(8000, '\0'));
    // More than a file read whole can be: its silence costs the disk nothing.
    const QString huge = dir.filePath(QStringLiteral("huge.wav"));
    testsupport::writeFile(huge, monoHeader(48000, 2200000000u));
    {
        QFile file(huge);
        ASSERT_TRUE(file.resize(44 + qint64(2200000000)));
    }
    const SoundRun run = runSoundScript(
        dir, "<sound long> /items = (\"long.wav\") </sound>\n<sound cut> /items = (\"cut.wav\") </sound>\n"
             "<sound huge> /items = (\"huge.wav\") </sound>\n<sound slow> /items = (\"slow.wav\") </sound>\n"
             "<sound fast> /items = (\"fast.wav\") </sound>\n<sound double> /items = (\"double.wav\") </sound>\n"
             "<sound emptywav> /items = (\"empty.wav\") </sound>\n<sound emptymp3> /items = (\"empty.mp3\") </sound>\n"
             "<sound emptyogg> /items = (\"empty.ogg\") </sound>\n<sound nine> /items = (\"nine.wav\") </sound>\n"
             "<trial t> /stimulusframes = [1 = long, cut, huge, slow, fast, double, emptywav, emptymp3, emptyogg, nine] "
             "/validresponse = (\" \") </trial>\n"
             "<block b> /trials = [1 = t] </block>\n");
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err.toStdString();
    EXPECT_FALSE(run.result.err.contains("Vortelan-crash-")) << run.result.err.toStdString();
    const QString err = QString::fromUtf8(run.result.err);
    for (const auto& [file, reason] :
         {std::pair{"long.wav", "The sound is too long: it lasts 181.0 minutes, and a sound may last at most 180 minutes."},
          std::pair{"cut.wav", "The sound data is cut short: the file ends before its data chunk does."},
          std::pair{"huge.wav", "The file is larger than the limit of 2147483583 bytes."},
          std::pair{"slow.wav", "The sound's rate of 2 samples a second is not played: a sound's rate must lie between "
                                "1000 and 768000 samples a second."},
          std::pair{"fast.wav", "The sound's rate of 1000000 samples a second is not played: a sound's rate must lie "
                                "between 1000 and 768000 samples a second."},
          std::pair{"double.wav", "The sound's samples are 64-bit floating point, which is not played: floating-point "
                                  "samples are played at 32 bits."},
          std::pair{"empty.wav", "The file is empty."}, std::pair{"empty.mp3", "The file is empty."},
          std::pair{"empty.ogg", "The file is empty."},
          std::pair{"nine.wav", "The sound has 9 channels, and a sound may have at most 8."}}) {
        const QString path = dir.filePath(QLatin1String(file));
        EXPECT_TRUE(err.contains(QStringLiteral("Unable to open file '%1'. %2").arg(path, QLatin1String(reason)))) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("Unable to load the sound '%1'.").arg(path))) << err.toStdString();
    }
    // A refusal for the size is said in the sound's own words only: no internal file error with a line and a source.
    EXPECT_FALSE(err.contains(QStringLiteral("File error"))) << err.toStdString();
    // An empty file is only said to be empty: nothing about the header it does not have.
    EXPECT_FALSE(err.contains(QStringLiteral("Wave File Error"))) << err.toStdString();
    EXPECT_EQ(err.count(dir.filePath(QStringLiteral("empty.wav"))), 2) << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("snd_raw.vtdat"))));
}

// Alone in its process: it bounds the memory that the runs this process started ever took.
TEST(LongSoundEndToEnd, AnHourAndAHalfSoundPlaysInMemoryBoundedByItsOwnSize)
{
    // Ninety minutes at 8 kHz: a tenth of a second of a 1 kHz tone, then silence that costs the disk
    // nothing. Converted for the device it would be 1 GB, twelve times the file.
    QTemporaryDir dir;
    const int rate = 8000;
    const std::uint32_t dataBytes = std::uint32_t(90 * 60 * rate * 2);
    QByteArray head = monoHeader(rate, dataBytes);
    for (int i = 0; i < rate / 10; ++i)
        head += soundtest::le16(int(std::lround(16000 * std::sin(2 * M_PI * 1000 * i / rate))));
    const QString wav = dir.filePath(QStringLiteral("long.wav"));
    testsupport::writeFile(wav, head);
    {
        QFile file(wav);
        ASSERT_TRUE(file.resize(44 + qint64(dataBytes)));
    }
    const SoundRun run = runSoundScript(
        dir, "<sound long> /items = (\"long.wav\") </sound>\n"
             "<trial t> /stimulusframes = [1 = long] /validresponse = (\" \") </trial>\n"
             "<block b> /trials = [1 = t] </block>\n<monkey> /latencydistribution = constant(500) </monkey>\n");
    ASSERT_EQ(run.result.exitCode, 1) << run.result.err.toStdString();
    EXPECT_FALSE(run.result.err.contains("Failed to create sound buffer")) << run.result.err.toStdString();
    EXPECT_EQ(testsupport::readDataFile(dir.filePath(QStringLiteral("snd_raw.vtdat"))).records.size(), 1);
    const std::vector<std::pair<long, long>> runs = soundingRuns(run.out);
    ASSERT_FALSE(runs.empty()) << "the tone at its start played";
    // A tenth of a second, and the resampler's filter sounding on past the tone's abrupt end for as
    // far as it reaches: 16 frames at 8 kHz, 96 at the device's rate.
    EXPECT_GE(runs.front().second - runs.front().first + 1, 4800 - 48);
    EXPECT_LE(runs.front().second - runs.front().first + 1, 4800 + 96 + 48);

    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const std::int64_t peak = std::int64_t(usage.ru_maxrss) * 1024;
    // The file's bytes and what the program takes without any sound: the sound is converted as it
    // plays, never held converted (which would be more than twice that).
    EXPECT_LT(peak, std::int64_t(dataBytes) * 3 / 2 + (std::int64_t(600) << 20)) << peak / (1 << 20) << " MB";
}

// Alone in its process: it bounds the memory that the runs this process started ever took.
TEST(StudySoundsEndToEnd, TenLongSoundsTakeTheirFilesSizeAndPlayConverted)
{
    // Ten different six-minute 44.1 kHz stereo sounds, as a study's are: each a tenth of a second of a
    // tone at its own pitch, then silence that costs the disk nothing.
    QTemporaryDir dir;
    const int rate = 44100;
    const std::uint32_t dataBytes = std::uint32_t(6 * 60 * rate * 4);
    QByteArray script;
    QByteArray frame;
    for (int i = 0; i < 10; ++i) {
        QByteArray head = QByteArray("RIFF") + soundtest::le32(dataBytes + 36) + QByteArray("WAVE")
            + soundtest::chunk("fmt ", soundtest::formatFields(1, 2, rate, 16)) + QByteArray("data")
            + soundtest::le32(dataBytes);
        for (int f = 0; f < rate / 10; ++f) {
            const int value = int(std::lround(1500 * std::sin(2 * M_PI * (500 + 100 * i) * f / rate)));
            head += soundtest::le16(value) + soundtest::le16(value);
        }
        const QByteArray name = "s" + QByteArray::number(i);
        const QString wav = dir.filePath(QString::fromLatin1(name + ".wav"));
        testsupport::writeFile(wav, head);
        QFile file(wav);
        ASSERT_TRUE(file.resize(44 + qint64(dataBytes)));
        script += "<sound " + name + "> /items = (\"" + name + ".wav\") </sound>\n";
        frame += (frame.isEmpty() ? "" : ", ") + name;
    }
    const std::int64_t sizes = std::int64_t(10) * (44 + dataBytes);
    const SoundRun run = runSoundScript(
        dir, script + "<trial t> /stimulusframes = [1 = " + frame + "] /validresponse = (\" \") </trial>\n"
                      "<block b> /trials = [1 = t] </block>\n<monkey> /latencydistribution = constant(500) </monkey>\n");
    ASSERT_EQ(run.result.exitCode, 1) << run.result.err.toStdString();
    EXPECT_EQ(testsupport::readDataFile(dir.filePath(QStringLiteral("snd_raw.vtdat"))).records.size(), 1);
    // The ten tones played together, converted to the device's rate: a tenth of a second of sound.
    const std::vector<std::pair<long, long>> runs = soundingRuns(run.out);
    ASSERT_FALSE(runs.empty());
    EXPECT_NEAR(runs.front().second - runs.front().first + 1, 4800, 48);

    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const std::int64_t peak = std::int64_t(usage.ru_maxrss) * 1024;
    // The files' bytes once, and what the program takes without any sound (70 MB); each sound held
    // twice (its file's bytes beside a converted copy) is 2.1 times their size.
    std::cout << "[ measured ] peak " << peak / (1 << 20) << " MB for sounds of " << sizes / (1 << 20) << " MB\n";
    EXPECT_LT(peak, sizes * 3 / 2 + (std::int64_t(250) << 20)) << peak / (1 << 20) << " MB";
}

TEST(SoundEndToEnd, ATrialPlaysItsSoundAndTheNextPrepareTakesTheNewVolume)
{
    QTemporaryDir dir;
    const std::vector<std::int16_t> tone = makeTone(dir.filePath(QStringLiteral("tone.wav")));
    ASSERT_EQ(tone.size(), 9600u);
    const QString script = dir.filePath(QStringLiteral("snd.vtx"));
    testsupport::writeFile(script, soundScript);
    const QString raw = dir.filePath(QStringLiteral("out.raw"));
    QTemporaryDir xdg;
    const testsupport::ProcessResult run = testsupport::runVortelan(
        runArguments(script), {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("SDL_AUDIODRIVER=disk"),
                               QStringLiteral("SDL_DISKAUDIOFILE=") + raw, QStringLiteral("XDG_DATA_HOME=") + xdg.path()});
    ASSERT_EQ(run.exitCode, 1) << run.err.toStdString();
    const QString log = QString::fromUtf8(testsupport::readFile(xdg.path() + QStringLiteral("/Vortelan/Logs/Vortelan.log")));
    EXPECT_EQ(log.count(QLatin1String("\tAudio\tDriver=disk\tRate=48000\tChannels=2\tFormat=S16LSB\tBuffer=256")), 1)
        << log.toStdString();

    const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("snd_raw.vtdat")));
    EXPECT_EQ(testsupport::columnOf(data.records, QStringLiteral("stimulusitem1")),
              (QStringList{QStringLiteral("tone.wav"), QStringLiteral("tone.wav")}));

    const std::vector<std::int16_t> out = testsupport::DiskAudio::readSamples(raw);
    const std::size_t frames = tone.size() / 2;
    long toneFirst = 0;
    while (tone[std::size_t(toneFirst) * 2] == 0 && tone[std::size_t(toneFirst) * 2 + 1] == 0)
        ++toneFirst;
    // Each playing is found from its first sounding frame; everything outside the two is silence.
    std::vector<bool> covered(out.size() / 2, false);
    int played = 0;
    for (std::size_t f = 0; f < out.size() / 2 && played < 3; ++f) {
        if (covered[f] || (out[f * 2] == 0 && out[f * 2 + 1] == 0))
            continue;
        ++played;
        ASSERT_LE(played, 2) << "a third sound at frame " << f;
        const double factor = played == 1 ? 1.0 : 0.1;
        const std::size_t start = f - std::size_t(toneFirst);
        int mismatches = 0;
        for (std::size_t i = 0; i < frames && start + i < covered.size(); ++i) {
            covered[start + i] = true;
            for (int ch = 0; ch < 2; ++ch) {
                const int expected = int(std::lround(tone[i * 2 + std::size_t(ch)] * factor));
                const int got = out[(start + i) * 2 + std::size_t(ch)];
                mismatches += played == 1 ? got != expected : std::abs(got - expected) > 1;
            }
        }
        EXPECT_EQ(mismatches, 0) << "playing " << played;
    }
    EXPECT_EQ(played, 2);
}

// A sound of N frames at a rate with no simple ratio to the device's plays N x 48000 / rate frames,
// and its signal runs on without a step where the converter's pieces meet (each ~85 ms): a 440 Hz
// tone over an offset, which sounds from its first sample to its last, against the tone computed at
// the device's rate.
TEST(SoundEndToEnd, ASoundAtAnyRatePlaysItsWholeLengthWithoutAStepWherePiecesMeet)
{
    const struct
    {
        int rate;
        int frames;
    } rows[] = {{44056, 3 * 44056}, {44101, 44101}, {44100, 44100}, {22050, 22050}, {11025, 11025}};
    const auto tone = [](double seconds) { return 8000.0 + 4000.0 * std::sin(2 * M_PI * 440 * seconds); };
    QTemporaryDir dir;
    QByteArray script;
    QByteArray trials;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        QByteArray data;
        for (int f = 0; f < rows[i].frames; ++f)
            data += soundtest::le16(int(std::lround(tone(double(f) / rows[i].rate))));
        const QByteArray name = "r" + QByteArray::number(rows[i].rate);
        testsupport::writeFile(dir.filePath(QString::fromLatin1(name + ".wav")),
                               monoHeader(rows[i].rate, std::uint32_t(data.size())) + data);
        script += "<sound " + name + "> /items = (\"" + name + ".wav\") /playthrough = true </sound>\n"
                  "<trial " + name + "> /stimulusframes = [1 = " + name + "] /validresponse = (\" \") "
                  "/posttrialpause = 300 </trial>\n";
        trials += (i ? "; " : "") + QByteArray::number(int(i) + 1) + " = " + name;
    }
    script += "<block b> /trials = [" + trials + "] </block>\n";
    const SoundRun run = runSoundScript(dir, script);
    ASSERT_EQ(run.result.exitCode, 1) << run.result.err.toStdString();
    const std::vector<std::pair<long, long>> runs = soundingRuns(run.out);
    ASSERT_EQ(runs.size(), std::size(rows));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(testing::Message() << rows[i].rate << " Hz");
        const double exact = double(rows[i].frames) * 48000 / rows[i].rate;
        const long played = runs[i].second - runs[i].first + 1;
        EXPECT_LE(std::abs(double(played) - exact), 1.0) << played << " frames of " << exact;
        // Away from its two ends, where the filter meets the silence around the sound; a half-sample
        // step in time is an error of up to 125 here.
        double worst = 0;
        long worstAt = 0;
        for (long k = 96; k < played - 96; ++k) {
            const double error = std::abs(run.out[std::size_t(runs[i].first + k) * 2] - tone(double(k) / 48000));
            if (error > worst) {
                worst = error;
                worstAt = k;
            }
        }
        EXPECT_LE(worst, 8.0) << "at frame " << worstAt;
    }
}

// A sound set at run time to a file the script did not load is read as its trial prepares, which
// starts that trial late: the log says so, with the trial and the sound, and only for that one.
TEST(SoundEndToEnd, ASoundSetAtRunTimeIsLoadedAsItsTrialPreparesAndTheLogSaysTheTrialStartedLate)
{
    QTemporaryDir dir;
    ASSERT_FALSE(makeTone(dir.filePath(QStringLiteral("tone.wav"))).empty());
    ASSERT_FALSE(makeTone(dir.filePath(QStringLiteral("later.wav")), "2").empty());
    const SoundRun run = runSoundScript(
        dir, "<sound s> /items = (\"tone.wav\") /select = values.item </sound>\n<values> /item = 1 </values>\n"
             "<trial t> /ontrialbegin = [if (trial.t.trialcount == 1) { sound.s.item = \"later.wav\"; values.item = 2 }] "
             "/stimulusframes = [1 = s] /validresponse = (\" \") /trialduration = 500 </trial>\n"
             "<block b> /trials = [1-3 = t] </block>\n<monkey> /latencydistribution = constant(100) </monkey>\n"
             "<data> /columns = (trialnum, stimulusitem, trialduration) </data>\n");
    ASSERT_EQ(run.result.exitCode, 1) << run.result.err.toStdString();
    const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("snd_raw.vtdat")));
    EXPECT_EQ(testsupport::columnOf(data.records, QStringLiteral("stimulusitem1")),
              (QStringList{QStringLiteral("tone.wav"), QStringLiteral("later.wav"), QStringLiteral("later.wav")}));
    EXPECT_EQ(run.log.count(QLatin1String("\tLateStart=")), 1) << run.log.toStdString();
    const QRegularExpression line(QStringLiteral("\tTiming\tTrial=t\tLateStart=\\d+ ms\tSound=%1\tLoaded as the trial "
                                                 "prepared: the item was set at run time")
                                      .arg(QRegularExpression::escape(dir.filePath(QStringLiteral("later.wav")))));
    EXPECT_TRUE(line.match(run.log).hasMatch()) << run.log.toStdString();
}

TEST(SoundEndToEnd, WithoutASoundDriverTheRunDoesNotStart)
{
    QTemporaryDir dir;
    ASSERT_FALSE(makeTone(dir.filePath(QStringLiteral("tone.wav"))).empty());
    const QString script = dir.filePath(QStringLiteral("snd.vtx"));
    testsupport::writeFile(script, soundScript);
    QTemporaryDir xdg;
    const testsupport::ProcessResult run = testsupport::runVortelan(
        runArguments(script), {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("SDL_AUDIODRIVER=nosuch"),
                               QStringLiteral("XDG_DATA_HOME=") + xdg.path()});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString log = QString::fromUtf8(testsupport::readFile(xdg.path() + QStringLiteral("/Vortelan/Logs/Vortelan.log")));
    EXPECT_TRUE(log.contains(QLatin1String("DirectSound Error -2005401480: No sound driver is available for use.. ")))
        << log.toStdString();
    // Once on the console, as posted: not again as a quoted string.
    EXPECT_EQ(run.err.count("DirectSound Error"), 1) << run.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("snd_raw.vtdat"))));
}

// Three 10 ms tones a trial, each in a frame with a text: the first frame, a middle one and the last,
// once with the frames shown before the response is armed and once with them polling it. The trials'
// end leaves a tone that plays to its end, however soon the responder answers.
const QByteArray frameSoundScript =
    "<sound first> /items = (\"tone.wav\") </sound>\n<sound middle> /items = (\"tone.wav\") </sound>\n"
    "<sound last> /items = (\"tone.wav\") </sound>\n"
    "<text one> /items = (\"1\") </text>\n<text two> /items = (\"2\") </text>\n<text three> /items = (\"3\") </text>\n"
    "<trial shown> /stimulusframes = [1 = first, one; 4 = middle, two; 7 = last, three] /responseinterrupt = trial "
    "/validresponse = (\" \") </trial>\n"
    "<trial polled> /stimulusframes = [1 = first, one; 4 = middle, two; 7 = last, three] /beginresponseframe = 1 "
    "/responseinterrupt = trial /validresponse = (\" \") </trial>\n"
    "<block b> /trials = [1-2 = shown; 3-4 = polled] </block>\n";

QList<QStringList> tabbedLines(const QString& path)
{
    QList<QStringList> lines;
    for (const QByteArray& line : testsupport::readFile(path).split('\n')) {
        if (!line.isEmpty())
            lines << QString::fromUtf8(line).split(QLatin1Char('\t'));
    }
    return lines;
}

// Alone on the machine: it times the sound device's blocks, which other runs' load would move.
TEST(SoundOnsetRunSerial, AFramesSoundStartsWithinABlockOfItsPicturesHandOver)
{
    QTemporaryDir dir;
    ASSERT_EQ(makeTone(dir.filePath(QStringLiteral("tone.wav")), "0.01").size(), 960u);
    const QString script = dir.filePath(QStringLiteral("frames.vtx"));
    testsupport::writeFile(script, frameSoundScript);
    const QString raw = dir.filePath(QStringLiteral("out.raw"));
    const QString frames = dir.filePath(QStringLiteral("frames.tsv"));
    const QString buffers = dir.filePath(QStringLiteral("buffers.tsv"));
    QTemporaryDir xdg;
    const testsupport::ProcessResult run = testsupport::runVortelan(
        runArguments(script),
        {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("SDL_AUDIODRIVER=disk"),
         QStringLiteral("SDL_DISKAUDIOFILE=") + raw, QStringLiteral("XDG_DATA_HOME=") + xdg.path(),
         QStringLiteral("VORTELAN_FRAME_TIMING_FILE=") + frames, QStringLiteral("VORTELAN_AUDIO_TIMING_FILE=") + buffers});
    ASSERT_EQ(run.exitCode, 1) << run.err.toStdString();

    // The hand-over stamp of every frame with a tone (positions 0, 3 and 6), in the order shown.
    std::vector<qint64> handOvers;
    for (const QStringList& line : tabbedLines(frames)) {
        if (line.size() >= 4 && (line[1] == QLatin1String("0") || line[1] == QLatin1String("3") || line[1] == QLatin1String("6")))
            handOvers.push_back(line[3].toLongLong());
    }
    ASSERT_EQ(handOvers.size(), 12u);
    // Each buffer the device was given: its first frame and when its filling began.
    std::vector<std::pair<qint64, qint64>> filled;
    for (const QStringList& line : tabbedLines(buffers)) {
        ASSERT_EQ(line.size(), 4);
        filled.emplace_back(line[0].toLongLong(), line[1].toLongLong());
    }
    ASSERT_FALSE(filled.empty());
    const qint64 block = 256;

    // The tones' first sounding frames: runs of sound apart by more than 5 ms of silence (a tone has
    // none inside it; a frame a busy machine shows late brings its tone closer to the next one).
    const std::vector<std::int16_t> out = testsupport::DiskAudio::readSamples(raw);
    std::vector<qint64> onsets;
    qint64 lastSounding = -100000;
    for (qint64 f = 0; f < qint64(out.size() / 2); ++f) {
        if (out[std::size_t(f) * 2] == 0 && out[std::size_t(f) * 2 + 1] == 0)
            continue;
        if (f - lastSounding > 240)
            onsets.push_back(f);
        lastSounding = f;
    }
    // Each picture's tone begins in the block after the one playing at its hand-over, or in that one
    // when the block waited for the tone's start; one block more for a run thread held up. A tone a
    // refresh late is three blocks and more later. A busy machine can hand two pictures over so close
    // together that their tones sound as one run (a 10 ms tone, less than 5 ms of silence between):
    // a picture handed over within 30 ms of the one before may find its tone inside that run.
    std::size_t next = 0;
    for (std::size_t i = 0; i < handOvers.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "picture " << i);
        // The device's block while the picture was handed over: the last one begun by then.
        const auto begun = std::upper_bound(filled.begin(), filled.end(), handOvers[i],
                                            [](qint64 at, const std::pair<qint64, qint64>& b) { return at < b.second; });
        ASSERT_NE(begun, filled.begin());
        const qint64 pictureBlock = std::prev(begun)->first / block;
        if (next < onsets.size() && onsets[next] / block >= pictureBlock && onsets[next] / block <= pictureBlock + 2) {
            ++next;
            continue;
        }
        EXPECT_TRUE(i > 0 && handOvers[i] - handOvers[i - 1] < 30'000'000)
            << "no tone begins within two blocks of block " << pictureBlock << "; the next begins in block "
            << (next < onsets.size() ? onsets[next] / block : -1);
    }
    EXPECT_EQ(next, onsets.size()) << "a tone without its picture";
}

// Forty different sounds, none in the device's format, started in one frame: the device's callback
// only copies what was converted ahead of it, however many start at once, and every sound plays
// through without a dropout.
TEST(SoundConversionRunSerial, FortySoundsStartedInOneFrameAreConvertedAheadOfTheDevice)
{
    QTemporaryDir dir;
    const int rate = 44100;
    const int frames = 4 * rate;
    QByteArray script;
    QByteArray frame;
    for (int i = 0; i < 40; ++i) {
        // Quiet enough that the forty together never clamp; each at its own pitch.
        QByteArray data;
        data.reserve(frames * 4);
        for (int f = 0; f < frames; ++f) {
            const QByteArray value = soundtest::le16(int(std::lround(300 + 100 * std::sin(2 * M_PI * (200 + 37 * i) * f / rate))));
            data += value + value;
        }
        const QByteArray name = "s" + QByteArray::number(i);
        testsupport::writeFile(dir.filePath(QString::fromLatin1(name + ".wav")),
                               soundtest::riffWave(soundtest::chunk("fmt ", soundtest::formatFields(1, 2, rate, 16))
                                                   + soundtest::chunk("data", data)));
        script += "<sound " + name + "> /items = (\"" + name + ".wav\") /playthrough = true </sound>\n";
        frame += (frame.isEmpty() ? "" : ", ") + name;
    }
    script += "<trial t> /stimulusframes = [1 = " + frame + "] /validresponse = (\" \") </trial>\n"
              "<block b> /trials = [1 = t] </block>\n";
    const QString path = dir.filePath(QStringLiteral("forty.vtx"));
    testsupport::writeFile(path, script);
    const QString raw = dir.filePath(QStringLiteral("out.raw"));
    const QString buffers = dir.filePath(QStringLiteral("buffers.tsv"));
    QTemporaryDir xdg;
    const testsupport::ProcessResult run = testsupport::runVortelan(
        runArguments(path), {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("SDL_AUDIODRIVER=disk"),
                             QStringLiteral("SDL_DISKAUDIOFILE=") + raw, QStringLiteral("XDG_DATA_HOME=") + xdg.path(),
                             QStringLiteral("VORTELAN_AUDIO_TIMING_FILE=") + buffers});
    ASSERT_EQ(run.exitCode, 1) << run.err.toStdString();

    const std::vector<std::pair<long, long>> runs = soundingRuns(testsupport::DiskAudio::readSamples(raw));
    ASSERT_EQ(runs.size(), 1u) << "a dropout of a tenth of a second or more";
    const long played = runs.front().second - runs.front().first + 1;
    // Four seconds at the device's rate; the forty may start a device buffer apart, and a sound that
    // waited for its conversion would end later still.
    EXPECT_GE(played, 4 * 48000);
    EXPECT_LE(played, 4 * 48000 + 2 * 256);

    // Each callback: its first frame, when it began and ended, and the pieces it converted itself.
    long callbacks = 0;
    long converting = 0;
    long overTwoBuffers = 0;
    qint64 longest = 0;
    qint64 previousStart = 0;
    for (const QStringList& line : tabbedLines(buffers)) {
        ASSERT_EQ(line.size(), 4);
        if (line[0].toLongLong() < runs.front().first || line[0].toLongLong() > runs.front().second)
            continue;
        ++callbacks;
        converting += line[3].toInt() > 0;
        longest = std::max(longest, line[2].toLongLong() - line[1].toLongLong());
        overTwoBuffers += previousStart > 0 && line[1].toLongLong() - previousStart > 2 * 256 * 1'000'000'000LL / 48000;
        previousStart = line[1].toLongLong();
    }
    EXPECT_GE(callbacks, played / 256 - 1);
    EXPECT_EQ(converting, 0) << "callbacks that converted sound themselves";
    std::cout << "[ measured ] " << callbacks << " callbacks, " << overTwoBuffers
              << " begun more than two buffers after the one before, the longest " << longest / 1000 << " us\n";
}
