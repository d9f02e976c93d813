// Sounds through the real binary on SDL's disk driver: what the run played is read back sample by
// sample beside the data file it wrote.
#include "support/DiskAudio.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

const QByteArray soundScript = "<sound tone>\n/items = (\"tone.wav\")\n/playthrough = true\n</sound>\n"
                               "<trial t>\n/stimulusframes = [1 = tone]\n/validresponse = (\" \")\n"
                               "/ontrialend = [sound.tone.volume = -2000]\n</trial>\n"
                               "<block b>\n/trials = [1-2 = t]\n</block>\n";

// A tenth of a second of a 1 kHz sine at -6 dBFS, 48 kHz stereo, as sox makes it.
std::vector<std::int16_t> makeTone(const QString& path)
{
    QProcess sox;
    sox.start(QStringLiteral("sox"), {"-D", "-n", "-r", "48000", "-c", "2", "-b", "16", path, "synth", "0.1", "sine",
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

} // namespace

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
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("snd_raw.vtdat"))));
}
