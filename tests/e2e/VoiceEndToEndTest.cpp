// Voice key, sound capture and speech through the real binary: SDL's disk driver captures files of
// espeak-ng speech, and the data files, recordings and log of the run are read back.
#include "support/SpokenWords.h"
#include "support/BinaryRunTest.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using VoiceOutcome = testsupport::RunOutcome;

std::vector<std::int16_t> rawSamples(const QString& path)
{
    const QByteArray bytes = testsupport::readFile(path);
    std::vector<std::int16_t> samples(std::size_t(bytes.size()) / 2);
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    return samples;
}

// A data record as its cells, for failure messages.
std::string recordText(const QHash<QString, QString>& row)
{
    QStringList columns = row.keys();
    columns.sort();
    QStringList cells;
    for (const QString& column : columns)
        cells << column + QLatin1Char('=') + row.value(column);
    return cells.join(QLatin1Char(' ')).toStdString();
}

// The stamps (ns of the monotonic clock) of the pictures of the frames at position 0, by trial, in the
// order the frame timing file has them.
std::vector<std::int64_t> firstPictures(const QString& path)
{
    std::vector<std::int64_t> stamps;
    for (const QString& line : QString::fromUtf8(testsupport::readFile(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList cells = line.split(QLatin1Char('\t'));
        if (cells.size() >= 4 && cells.at(1) == QLatin1String("0"))
            stamps.push_back(cells.at(3).toLongLong());
    }
    return stamps;
}

// When each capture stream's first sample was taken (ns), as the capture timing file has them.
std::vector<std::int64_t> captureStarts(const QString& path)
{
    std::vector<std::int64_t> stamps;
    for (const QString& line : QString::fromUtf8(testsupport::readFile(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        stamps.push_back(line.toLongLong());
    return stamps;
}

// Whole ms from the picture to the sample at index of a stream of rate whose first sample was taken
// at start (all in ns).
std::int64_t msFromPicture(std::int64_t picture, std::int64_t start, std::int64_t index, int rate)
{
    return (start + index * 1'000'000'000 / rate - picture) / 1'000'000;
}

class VoiceEndToEndRunSerial : public testsupport::BinaryRunTest
{
protected:
    // The run, capturing from input (a raw file; silence when empty).
    VoiceOutcome run(const QString& script, const QString& mode, const QString& input, const QStringList& extra = {})
    {
        return runHere({script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"),
                        QStringLiteral("-m"), mode},
                       QStringList{QStringLiteral("SDL_AUDIODRIVER=disk"), QStringLiteral("SDL_DISKAUDIOFILE=/dev/null"),
                                   QStringLiteral("SDL_DISKAUDIOFILEIN=") + (input.isEmpty() ? QStringLiteral("/dev/zero") : input)}
                           + extra,
                       {}, 180000);
    }
    QStringList files(const QString& folder)
    {
        return QDir(dir.filePath(folder)).entryList(QDir::Files, QDir::Name);
    }
    // A capture device that takes 50 ms to start, and the files that place the pictures and the
    // captures' first samples on the monotonic clock.
    QStringList lateCaptureTimed() const
    {
        return {QStringLiteral("VORTELAN_SIMULATED_CAPTURE_START_MS=50"),
                QStringLiteral("VORTELAN_FRAME_TIMING_FILE=") + dir.filePath(QStringLiteral("frames.txt")),
                QStringLiteral("VORTELAN_CAPTURE_TIMING_FILE=") + dir.filePath(QStringLiteral("captures.txt"))};
    }
};

// A valid 16-bit mono WAV of 20050 Hz with the 46-byte header; its data size.
int checkedWaveData(const QString& path)
{
    const QByteArray wav = testsupport::readFile(path);
    EXPECT_GE(wav.size(), 46) << path.toStdString();
    if (wav.size() < 46)
        return -1;
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bits = 0;
    std::uint32_t data = 0;
    std::memcpy(&channels, wav.constData() + 22, 2);
    std::memcpy(&rate, wav.constData() + 24, 4);
    std::memcpy(&bits, wav.constData() + 34, 2);
    std::memcpy(&data, wav.constData() + 42, 4);
    EXPECT_EQ(wav.mid(0, 4), QByteArray("RIFF"));
    EXPECT_EQ(wav.mid(38, 4), QByteArray("data"));
    EXPECT_EQ(rate, 20050u);
    EXPECT_EQ(channels, 1u);
    EXPECT_EQ(bits, 16u);
    EXPECT_EQ(int(data), wav.size() - 46);
    return int(data);
}

// What a recording of the samples keeps at threshold 5: every buffer up to the 96th quiet one after
// the last loud one; 0 when the sound never ends so.
std::size_t buffersRecorded(const std::vector<std::int16_t>& samples)
{
    const int threshold = 1639;
    int state = 0;
    int quiet = 0;
    std::size_t buffers = 0;
    for (std::size_t at = 0; at + 128 <= samples.size() && state != 3; at += 128) {
        ++buffers;
        bool loud = false;
        bool notQuiet = false;
        for (std::size_t i = at; i < at + 128; ++i) {
            loud = loud || samples[i] <= -threshold;
            notQuiet = notQuiet || samples[i] * -100.0 / 32767.0 >= 2.5;
        }
        if (state == 0 && loud)
            state = 1;
        else if (state == 1 && !notQuiet)
            state = 2;
        else if (state == 2 && !notQuiet && quiet > 93)
            state = 3;
        else if (state == 2 && !notQuiet)
            ++quiet;
        else if (state == 2)
            state = 1, quiet = 0;
    }
    return state == 3 ? buffers : 0;
}

TEST_F(VoiceEndToEndRunSerial, TheVoiceKeyTimesTheWordAndRecordsItUpToTheSilenceAfter)
{
    const QString input = dir.filePath(QStringLiteral("go.raw"));
    ASSERT_TRUE(testsupport::speakWord(input, QStringLiteral("go"), 20050, 1.0, 2.0));
    const std::vector<std::int16_t> samples = rawSamples(input);
    std::size_t first = 0;
    while (first < samples.size() && samples[first] > -1639)
        ++first;
    ASSERT_LT(first, samples.size());
    const std::int64_t bySamples = std::int64_t(first) * 2 * 1000 / 40100;

    const std::size_t buffers = buffersRecorded(samples);
    ASSERT_GT(buffers, 0u);

    write(QStringLiteral("vk.vtx"), "<text a>\n/items = (\"say it\")\n</text>\n"
                                    "<trial key>\n/stimulusframes = [1 = a]\n/inputdevice = voicekey\n/timeout = 8000\n</trial>\n"
                                    "<trial rec>\n/stimulusframes = [1 = a]\n/inputdevice = voicerecord\n/timeout = 8000\n</trial>\n"
                                    "<block b>\n/trials = [1 = key; 2 = rec]\n</block>\n");
    // A microphone hands a buffer over only once its sound has passed; the disk driver's own pace (6 ms
    // for 6.4 ms of sound) would run ahead of the run's clock. Paced a quarter slower, the clock never
    // counts less than the samples, and the smaller of the two is the samples' place on the clock. The
    // device starts 50 ms late.
    const VoiceOutcome outcome = run(QStringLiteral("vk.vtx"), QStringLiteral("human"), input,
                                     QStringList{QStringLiteral("SDL_DISKAUDIODELAY=8")} + lateCaptureTimed());
    ASSERT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    const QList<QHash<QString, QString>> rows = records(QStringLiteral("vk_raw.vtdat"));
    ASSERT_EQ(rows.size(), 2);
    const std::vector<std::int64_t> pictures = firstPictures(dir.filePath(QStringLiteral("frames.txt")));
    const std::vector<std::int64_t> starts = captureStarts(dir.filePath(QStringLiteral("captures.txt")));
    ASSERT_EQ(pictures.size(), 2u);
    ASSERT_EQ(starts.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // The word starts bySamples into the input, and each trial listens from the input's start: the
        // response counts from the picture, the time before the capture's first sample included.
        const QHash<QString, QString>& row = rows[int(i)];
        const std::int64_t latency = row.value(QStringLiteral("latency")).toLongLong();
        const std::int64_t expected = msFromPicture(pictures[i], starts[i], std::int64_t(first), 20050);
        EXPECT_NEAR(double(latency), double(expected), 1.0)
            << "the word's first sample at or below -1639 is sample " << first << " of the input at 20050 per second ("
            << bySamples << " ms); the record: " << recordText(row);
        EXPECT_GE(latency, bySamples + 50) << "the record: " << recordText(row);
    }
    EXPECT_EQ(rows[0].value(QStringLiteral("response")), QStringLiteral("1"));
    const QStringList recordings = files(QStringLiteral("voicerecord"));
    ASSERT_EQ(recordings.size(), 1);
    EXPECT_EQ(rows[1].value(QStringLiteral("response")), recordings.first());
    const QString recording = dir.filePath(QStringLiteral("voicerecord/") + recordings.first());
    EXPECT_EQ(checkedWaveData(recording), int(buffers * 256));
    EXPECT_EQ(testsupport::readFile(recording).mid(46), QByteArray(reinterpret_cast<const char*>(samples.data()), int(buffers * 256)));
    EXPECT_TRUE(log().contains(QStringLiteral("Wrote VoiceKeyFile='%1'.").arg(recording))) << log().toStdString();
}

// A device that hands its sound over late, as on a busy machine (here at a quarter of its pace): the
// time-out is the sound's own time, so the recording keeps the whole word and the silence after it,
// though the run's clock passes the time-out long before the device has handed all of it over.
TEST_F(VoiceEndToEndRunSerial, ARecordingFromASlowDeviceEndsWithItsSoundNotWithTheClock)
{
    const QString input = dir.filePath(QStringLiteral("go.raw"));
    ASSERT_TRUE(testsupport::speakWord(input, QStringLiteral("go"), 20050, 0.3, 2.0));
    const std::vector<std::int16_t> samples = rawSamples(input);
    const std::size_t buffers = buffersRecorded(samples);
    ASSERT_GT(buffers, 0u);
    // The sound up to the recording's end takes well under the time-out; at 25 ms a buffer of 6.4 ms
    // its handing over takes well over it.
    ASSERT_LT(buffers * 128 * 1000 / 20050, 2000u);
    ASSERT_GT(buffers * 25, 3000u * 5 / 4);
    write(QStringLiteral("slow.vtx"), "<text a>\n/items = (\"say it\")\n</text>\n"
                                      "<trial rec>\n/stimulusframes = [1 = a]\n/inputdevice = voicerecord\n/timeout = 3000\n</trial>\n"
                                      "<block b>\n/trials = [1 = rec]\n</block>\n");
    const VoiceOutcome outcome =
        run(QStringLiteral("slow.vtx"), QStringLiteral("human"), input, {QStringLiteral("SDL_DISKAUDIODELAY=25")});
    ASSERT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    const QStringList recordings = files(QStringLiteral("voicerecord"));
    ASSERT_EQ(recordings.size(), 1);
    const QList<QHash<QString, QString>> rows = records(QStringLiteral("slow_raw.vtdat"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value(QStringLiteral("response")), recordings.first());
    const QString recording = dir.filePath(QStringLiteral("voicerecord/") + recordings.first());
    EXPECT_EQ(checkedWaveData(recording), int(buffers * 256));
    EXPECT_EQ(testsupport::readFile(recording).mid(46), QByteArray(reinterpret_cast<const char*>(samples.data()), int(buffers * 256)));
}

// A device that hands its sound over late, so that the run's clock passes the trial's time-out before
// the word, spoken well inside it, has been handed over: the time-out is where the sound reaches, so
// the word is taken, timed by its samples, and not recorded as a miss at the time-out.
TEST_F(VoiceEndToEndRunSerial, AWordInTimeFromALaggingDeviceIsTakenNotTimedOut)
{
    const QString input = dir.filePath(QStringLiteral("go.raw"));
    ASSERT_TRUE(testsupport::speakWord(input, QStringLiteral("go"), 20050, 0.4, 2.0));
    const std::vector<std::int16_t> samples = rawSamples(input);
    std::size_t first = 0;
    while (first < samples.size() && samples[first] > -1639)
        ++first;
    ASSERT_LT(first, samples.size());
    const std::int64_t bySamples = std::int64_t(first) * 1000 / 20050;
    // At 30 ms a buffer of 128 samples the word's first buffer is handed over well after the time-out.
    const std::int64_t timeout = 1500;
    ASSERT_LT(bySamples, timeout);
    ASSERT_GT(std::int64_t(first / 128 + 1) * 30, timeout * 5 / 4);
    write(QStringLiteral("lag.vtx"), "<text a>\n/items = (\"say it\")\n</text>\n"
                                     "<trial rec>\n/stimulusframes = [1 = a]\n/inputdevice = voicerecord\n/timeout = 1500\n</trial>\n"
                                     "<block b>\n/trials = [1 = rec]\n</block>\n");
    const VoiceOutcome outcome =
        run(QStringLiteral("lag.vtx"), QStringLiteral("human"), input, {QStringLiteral("SDL_DISKAUDIODELAY=30")});
    ASSERT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    const QStringList recordings = files(QStringLiteral("voicerecord"));
    ASSERT_EQ(recordings.size(), 1);
    const QList<QHash<QString, QString>> rows = records(QStringLiteral("lag_raw.vtdat"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value(QStringLiteral("response")), recordings.first()) << recordText(rows[0]);
    const std::int64_t latency = rows[0].value(QStringLiteral("latency")).toLongLong();
    EXPECT_GE(latency, bySamples) << recordText(rows[0]);
    EXPECT_LT(latency, timeout) << recordText(rows[0]);
}

// Without a capture device a voicerecord trial records nothing: no file, and no line saying one was
// written.
TEST_F(VoiceEndToEndRunSerial, ARecordingWithoutACaptureDeviceWritesNoFile)
{
    write(QStringLiteral("nodev.vtx"), "<text a>\n/items = (\"say it\")\n</text>\n"
                                       "<trial rec>\n/stimulusframes = [1 = a]\n/inputdevice = voicerecord\n/timeout = 1000\n</trial>\n"
                                       "<block b>\n/trials = [1 = rec]\n</block>\n");
    // The disk driver cannot open its capture without its input file.
    const VoiceOutcome outcome =
        run(QStringLiteral("nodev.vtx"), QStringLiteral("human"), dir.filePath(QStringLiteral("missing.raw")));
    EXPECT_TRUE(outcome.err.contains(QStringLiteral("Voice Key Error 6: No device driver present."))) << outcome.err.toStdString();
    EXPECT_TRUE(files(QStringLiteral("voicerecord")).isEmpty());
    EXPECT_FALSE(log().contains(QStringLiteral("VoiceKeyFile"))) << log().toStdString();
}

// The responder gives the spoken answers: a machine on which the sound library finds no device at all
// runs naming, voice key and voice recording trials as it runs keyboard trials; the voice recording
// trial records the responder's answer.
TEST_F(VoiceEndToEndRunSerial, VoiceTrialsNeedNoCaptureDeviceWhenTheResponderAnswers)
{
    write(QStringLiteral("nodevice.vtx"), "<monkey> /latencydistribution = constant(300) </monkey>\n"
                                          "<namingtrial nt> /correctresponse = (\"yes\") /timeout = 500 </namingtrial>\n"
                                          "<trial key> /inputdevice = voicekey /timeout = 2000 </trial>\n"
                                          "<trial rec> /inputdevice = voicerecord /timeout = 2000 </trial>\n"
                                          "<block b> /trials = [1-2 = nt; 3 = key; 4 = rec] </block>\n");
    const VoiceOutcome outcome = runHere({QStringLiteral("nodevice.vtx"), QStringLiteral("-s"), QStringLiteral("1"),
                                          QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"),
                                          QStringLiteral("monkey")},
                                         {QStringLiteral("SDL_AUDIODRIVER=nosuchdriver")});
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    EXPECT_FALSE(outcome.err.contains(QStringLiteral("Speech Error"))) << outcome.err.toStdString();
    EXPECT_FALSE(outcome.err.contains(QStringLiteral("Voice Key Error"))) << outcome.err.toStdString();
    const QList<QHash<QString, QString>> rows = records(QStringLiteral("nodevice_raw.vtdat"));
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(testsupport::columnOf(rows, QStringLiteral("trialcode")), (QStringList{"nt", "nt", "key", "rec"}));
    // The voice key's answer is the responder's trigger, at its plan.
    EXPECT_EQ(rows[2].value(QStringLiteral("response")), QStringLiteral("1")) << recordText(rows[2]);
    EXPECT_EQ(rows[2].value(QStringLiteral("latency")), QStringLiteral("300")) << recordText(rows[2]);
    const QStringList recordings = files(QStringLiteral("voicerecord"));
    ASSERT_EQ(recordings.size(), 1);
    EXPECT_EQ(rows[3].value(QStringLiteral("response")), recordings.first()) << recordText(rows[3]);
}

TEST_F(VoiceEndToEndRunSerial, TheRespondersVoiceAndSpeechAnswersAndTheCapturesOfARun)
{
    write(QStringLiteral("nt.vtx"),
          "<monkey>\n/latencydistribution = constant(300)\n</monkey>\n"
          "<text a>\n/items = (\"say it\")\n</text>\n"
          "<namingtrial naming>\n/stimulusframes = [1 = a]\n/correctresponse = (\"yes\", \"no\")\n/timeout = 5000\n</namingtrial>\n"
          "<trial key>\n/stimulusframes = [1 = a]\n/inputdevice = voicekey\n/timeout = 5000\n/photocapture = true\n</trial>\n"
          "<trial rec>\n/stimulusframes = [1 = a]\n/inputdevice = voicerecord\n/timeout = 3000\n</trial>\n"
          "<block b>\n/soundcapture = true\n/trials = [1-2 = naming; 3 = key; 4 = rec]\n</block>\n");
    // The capture devices take 50 ms to start: none of it goes into the responder's answers.
    const VoiceOutcome outcome = run(QStringLiteral("nt.vtx"), QStringLiteral("monkey"), QString(),
                                     {QStringLiteral("VORTELAN_SIMULATED_CAPTURE_START_MS=50")});
    ASSERT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    const QList<QHash<QString, QString>> rows = records(QStringLiteral("nt_raw.vtdat"));
    ASSERT_EQ(rows.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const QString response = rows[i].value(QStringLiteral("response"));
        if (i < 2) {
            EXPECT_TRUE(response == QLatin1String("yes") || response == QLatin1String("no")) << "the record: " << recordText(rows[i]);
        } else if (i == 2) {
            EXPECT_EQ(response, QStringLiteral("1")) << "the record: " << recordText(rows[i]);
        }
        // The answer is recorded at its plan, counted from the response's start, however long the
        // device took to start and however late the responder's thread posts it (on the test clock:
        // MonkeyThread.AnAnswerKeepsItsLatencyHoweverLateItsThreadPostsIt).
        EXPECT_EQ(rows[i].value(QStringLiteral("latency")), QStringLiteral("300")) << "the record: " << recordText(rows[i]);
    }
    EXPECT_TRUE(files(QStringLiteral("photocaptures")).isEmpty());

    // The responder's voice answers open no capture device; the recording holds its answer: silence up
    // to the answer's plan, then sound that the voice key takes from its first sample, then the
    // silence that ends a recording (96 buffers of 128 samples).
    const QStringList recordings = files(QStringLiteral("voicerecord"));
    ASSERT_EQ(recordings.size(), 1);
    EXPECT_EQ(rows[3].value(QStringLiteral("response")), recordings.first()) << recordText(rows[3]);
    const QString recording = dir.filePath(QStringLiteral("voicerecord/") + recordings.first());
    const int bytes = checkedWaveData(recording);
    const QByteArray wav = testsupport::readFile(recording);
    std::vector<std::int16_t> samples(std::size_t(std::max(0, bytes)) / 2);
    if (!samples.empty())
        std::memcpy(samples.data(), wav.constData() + 46, samples.size() * 2);
    std::size_t first = 0;
    while (first < samples.size() && samples[first] == 0)
        ++first;
    ASSERT_LT(first, samples.size());
    // The first sound at the answer's 300 ms, a half-scale trough or deeper.
    EXPECT_EQ(std::int64_t(first) * 1000 / 20050, 300);
    EXPECT_LE(samples[first], -16383);
    std::size_t last = samples.size();
    while (last > first && samples[last - 1] == 0)
        --last;
    EXPECT_GE(samples.size() - last, std::size_t(96 * 128));
    EXPECT_TRUE(log().contains(QStringLiteral("Wrote VoiceKeyFile='"))) << log().toStdString();
    EXPECT_TRUE(log().contains(recordings.first() + QStringLiteral("'."))) << log().toStdString();
    const QStringList captures = files(QStringLiteral("soundcaptures"));
    ASSERT_EQ(captures.size(), 4);
    for (const QString& capture : captures)
        checkedWaveData(dir.filePath(QStringLiteral("soundcaptures/") + capture));
    EXPECT_TRUE(log().contains(QStringLiteral("Wrote Sound Capture File='"))) << log().toStdString();
}

// The word's first sample of real sound: the first that reaches a tenth of its loudest.
std::int64_t wordOnset(const std::vector<std::int16_t>& samples)
{
    int peak = 0;
    for (std::int16_t s : samples)
        peak = std::max(peak, std::abs(int(s)));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (peak > 0 && std::abs(int(samples[i])) * 10 >= peak)
            return std::int64_t(i);
    }
    return -1;
}

// A spoken listed word is recognised and counts from the picture, the capture's late start included; a
// word outside the list is no answer.
TEST_F(VoiceEndToEndRunSerial, ASpokenAnswerIsRecognisedWithItsLatencyFromThePicture)
{
    const struct
    {
        const char* word;
        const char* response;
        int correct;
    } cases[] = {{"yes", "yes", 1}, {"blue", "0", 0}};
    for (const auto& c : cases) {
        const QString input = dir.filePath(QStringLiteral("%1.raw").arg(QLatin1String(c.word)));
        ASSERT_TRUE(testsupport::speakWord(input, QLatin1String(c.word), 16000, 1.0, 6.0));
        write(QStringLiteral("say.vtx"), "<text a>\n/items = (\"say it\")\n</text>\n"
                                         "<trial naming>\n/stimulusframes = [1 = a]\n/inputdevice = speech\n"
                                         "/correctresponse = (\"yes\", \"no\")\n"
                                         "/timeout = 5000\n</trial>\n<block b>\n/trials = [1 = naming]\n</block>\n");
        QFile::remove(dir.filePath(QStringLiteral("say_raw.vtdat")));
        const VoiceOutcome outcome = run(QStringLiteral("say.vtx"), QStringLiteral("human"), input, lateCaptureTimed());
        ASSERT_EQ(outcome.exitCode, 1) << c.word << outcome.err.toStdString();
        const QList<QHash<QString, QString>> rows = records(QStringLiteral("say_raw.vtdat"));
        ASSERT_EQ(rows.size(), 1) << c.word;
        const std::string said = std::string("\"") + c.word + "\" spoken; the record: " + recordText(rows[0]);
        EXPECT_EQ(rows[0].value(QStringLiteral("response")), QLatin1String(c.response)) << said;
        EXPECT_EQ(rows[0].value(QStringLiteral("correct")).toInt(), c.correct) << said;
        const std::int64_t latency = rows[0].value(QStringLiteral("latency")).toLongLong();
        if (c.correct == 0) {
            EXPECT_EQ(latency, 5000) << said;
            continue;
        }
        const std::vector<std::int64_t> pictures = firstPictures(dir.filePath(QStringLiteral("frames.txt")));
        const std::vector<std::int64_t> starts = captureStarts(dir.filePath(QStringLiteral("captures.txt")));
        ASSERT_EQ(pictures.size(), 1u) << said;
        ASSERT_EQ(starts.size(), 1u) << said;
        const std::int64_t onset = wordOnset(rawSamples(input));
        EXPECT_NEAR(double(latency), double(msFromPicture(pictures[0], starts[0], onset, 16000)), 1.0)
            << said << "; the word's onset is sample " << onset << " of the input at 16000 per second";
        EXPECT_GE(latency, onset * 1000 / 16000 + 50) << said;
    }
}

// Every /srsignal takes a spoken listed word: identify the final recognition, the other five the
// recogniser's provisional result, which it posts as it forms one. They waited for provisional results
// that were never posted, and timed out.
TEST_F(VoiceEndToEndRunSerial, EverySpeechSignalTakesASpokenListedWord)
{
    const QStringList signalNames = {QStringLiteral("hypothesis"), QStringLiteral("identify"), QStringLiteral("phrase"),
                                     QStringLiteral("sound"),      QStringLiteral("speech"),   QStringLiteral("utterance")};
    QByteArray script = "<text a>\n/items = (\"say it\")\n</text>\n";
    QStringList trials;
    for (int i = 0; i < signalNames.size(); ++i) {
        const QByteArray name = signalNames.at(i).toLatin1();
        script += "<response r" + name + ">\n/mode = free\n/srsignal = " + name + "\n</response>\n"
                  "<trial t" + name + ">\n/stimulusframes = [1 = a]\n/inputdevice = speech\n"
                  "/correctresponse = (\"yes\", \"no\")\n/timeout = 4000\n/response = r" + name + "\n</trial>\n";
        trials << QStringLiteral("%1 = t%2").arg(i + 1).arg(signalNames.at(i));
    }
    script += "<block b>\n/trials = [" + trials.join(QStringLiteral("; ")).toLatin1() + "]\n</block>\n"
              "<data>\n/columns = (trialnum, trialcode, response, correct, latency)\n</data>\n";
    write(QStringLiteral("signals.vtx"), script);
    for (const char* word : {"yes", "no"}) {
        SCOPED_TRACE(word);
        // Each trial opens the capture anew, which hears the input from its start.
        const QString input = dir.filePath(QStringLiteral("%1.raw").arg(QLatin1String(word)));
        ASSERT_TRUE(testsupport::speakWord(input, QLatin1String(word), 16000, 0.6, 1.5));
        QFile::remove(dir.filePath(QStringLiteral("signals_raw.vtdat")));
        const VoiceOutcome outcome = run(QStringLiteral("signals.vtx"), QStringLiteral("human"), input);
        ASSERT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
        const QList<QHash<QString, QString>> rows = records(QStringLiteral("signals_raw.vtdat"));
        ASSERT_EQ(rows.size(), signalNames.size());
        for (int i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].value(QStringLiteral("trialcode")), QStringLiteral("t") + signalNames.at(i));
            EXPECT_EQ(rows[i].value(QStringLiteral("response")), QLatin1String(word)) << "the record: " << recordText(rows[i]);
            EXPECT_EQ(rows[i].value(QStringLiteral("correct")), QStringLiteral("1")) << "the record: " << recordText(rows[i]);
        }
    }
}

} // namespace
