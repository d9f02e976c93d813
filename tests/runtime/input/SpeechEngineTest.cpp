// The speech recogniser on real speech made by espeak-ng: grammars from the trials' phrases, files
// recognised against them, the latency counted in samples from the start mark, and the live path
// through SDL's disk capture at 16 kHz.
#include "platform/speech/SpeechDecoder.h"
#include "platform/system/RunThreadQueue.h"
#include "runtime/input/InputMessage.h"
#include "runtime/input/SpeechEngine.h"
#include "runtime/model/Script.h"
#include "support/MessageRecorder.h"
#include "support/SpokenWords.h"

#include <QElapsedTimer>
#include <QHash>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using vortelan::SpeechEngine;
using vortelan::SpeechRule;

// Checks speech recognition at three depths: the decoder fed with samples directly, the engine
// given whole files, and the engine listening to captured audio. Engine results arrive as messages
// in the run thread's queue, with 38 in wParam for a final recognition and 39 for a hypothesis,
// and a helper drains them for the checks. That queue is shared by the whole process, so the
// fixture empties it before and after each test. The tests of the engine's grammars use the rule
// below, whose phrases differ in case on purpose: matching is done on lower-case words, but the
// answer keeps the phrase's own spelling.
const QList<SpeechRule> yesNo = {SpeechRule{QStringLiteral("trial.answer"), {QStringLiteral("Yes"), QStringLiteral("no")}}};

// Finds the WAV file's data chunk and copies what follows its 8 bytes of name and size as 16-bit
// samples, so the chunk has to be the last one. With "data" at byte 36, a file of 32,044 bytes
// gives (32044 - 36 - 8) / 2 = 16,000 samples, one second at 16 kHz. A file that can't be opened
// gives an empty vector, which the callers assert against.
std::vector<std::int16_t> samplesOf(const QString& wavPath)
{
    QFile file(wavPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const int data = bytes.indexOf("data");
    std::vector<std::int16_t> samples(std::size_t(bytes.size() - data - 8) / 2);
    std::memcpy(samples.data(), bytes.constData() + data + 8, samples.size() * 2);
    return samples;
}

// Removes the speech results in the order they come off the queue and leaves other messages there.
// The range has the same message at both ends, so nothing else matches. A second call returns only
// what was posted since.
std::vector<platform::QueuedMessage> takeSpeechResults()
{
    std::vector<platform::QueuedMessage> taken;
    while (auto record = platform::RunThreadQueue::instance().takeFirstInRange(vortelan::WM_SPEECH_RESULT,
                                                                              vortelan::WM_SPEECH_RESULT))
        taken.push_back(std::move(*record));
    return taken;
}

class SpeechEngineRunSerial : public ::testing::Test
{
protected:
    void SetUp() override { platform::RunThreadQueue::instance().clear(); }
    // The variables are set by the listening test. Clearing them here and not at its end also
    // covers a test that stops at a failed ASSERT.
    void TearDown() override
    {
        qunsetenv("SDL_AUDIODRIVER");
        qunsetenv("SDL_DISKAUDIOFILEIN");
        qunsetenv("SDL_DISKAUDIOFILE");
        platform::RunThreadQueue::instance().clear();
    }
    // Makes a 16 kHz recording of the word with lead seconds of silence before it and trail
    // seconds after. The lead fixes where the word starts, which the latency tests rely on. A
    // failure is only recorded with EXPECT, since an ASSERT can't be used in a function that
    // returns a value.
    QString spoken(const QString& name, const QString& word, double lead = 1.0, double trail = 1.0)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(testsupport::speakWord(path, word, 16000, lead, trail)) << name.toStdString();
        return path;
    }

    QTemporaryDir dir;
};

TEST_F(SpeechEngineRunSerial, EachTrialWithPhrasesGetsOneRuleAndOnlyNewLinesLoadDictation)
{
    SpeechEngine engine;
    ASSERT_TRUE(engine.load(false, yesNo));
    // Each phrase becomes its own list of lower-case words, so "Yes" is stored as "yes".
    EXPECT_EQ(engine.ruleWords(QStringLiteral("trial.answer")),
              (QList<QStringList>{{QStringLiteral("yes")}, {QStringLiteral("no")}}));
    EXPECT_FALSE(engine.hasDictation());
    // A text of nothing but line breaks asks for free dictation: the grammar is accepted but its
    // rule has no words.
    ASSERT_TRUE(engine.setGrammar(QStringLiteral("free"), QStringLiteral("\n\n")));
    EXPECT_TRUE(engine.hasDictation());
    EXPECT_TRUE(engine.ruleWords(QStringLiteral("free")).isEmpty());

    // A word the dictionary lacks is said as the synthesiser says it; a phrase without words is none.
    testsupport::MessageRecorder recorder;
    // Three lines give two phrases. "%%%" holds no word and is dropped without failing the grammar
    // or reporting a message.
    ASSERT_TRUE(engine.setGrammar(QStringLiteral("odd"), QStringLiteral("blorptang\ngreen apple\n%%%")));
    EXPECT_EQ(engine.ruleWords(QStringLiteral("odd")),
              (QList<QStringList>{{QStringLiteral("blorptang")}, {QStringLiteral("green"), QStringLiteral("apple")}}));
    EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(SpeechEngineRunSerial, FilesAnswerTheirPhraseAndWordsOutsideItOrNoiseAreRejected)
{
    SpeechEngine engine;
    ASSERT_TRUE(engine.load(false, yesNo));
    const QString noise = dir.filePath(QStringLiteral("noise.wav"));
    ASSERT_TRUE(testsupport::makeNoise(noise, 16000, 1.0));
    // A rejected recording is still a successful recognition: the call returns true and the text
    // is "?". "Yes" comes back with its capital, as the rule spells it.
    const struct
    {
        QString file;
        QString expected;
    } cases[] = {
        {spoken(QStringLiteral("yes.wav"), QStringLiteral("yes")), QStringLiteral("Yes")},
        {spoken(QStringLiteral("no.wav"), QStringLiteral("no")), QStringLiteral("no")},
        {spoken(QStringLiteral("blue.wav"), QStringLiteral("blue")), QStringLiteral("?")},
        {noise, QStringLiteral("?")},
    };
    for (const auto& c : cases) {
        QString text;
        EXPECT_TRUE(engine.recognizeFile(c.file, QStringLiteral("trial.answer"), text)) << c.file.toStdString();
        EXPECT_EQ(text, c.expected) << c.file.toStdString();
    }
    // Nothing of it reaches the run thread.
    EXPECT_TRUE(takeSpeechResults().empty());
}

TEST_F(SpeechEngineRunSerial, TheLatencyCountsSamplesFromTheMarkToThePhrasesFirstSound)
{
    platform::SpeechDecoder decoder;
    QString error;
    ASSERT_TRUE(decoder.load(platform::SpeechModel::installed(), &error)) << error.toStdString();
    // The decoder is used without the engine here, so its steps are taken by hand: load the model,
    // add a grammar, select it by name, then start the stream.
    ASSERT_TRUE(decoder.addGrammar(QStringLiteral("g"), {QStringLiteral("yes"), QStringLiteral("no")}, nullptr));
    ASSERT_TRUE(decoder.setSearch(QStringLiteral("g")));
    const std::vector<std::int16_t> samples = samplesOf(spoken(QStringLiteral("late.wav"), QStringLiteral("no"), 1.5, 0.8));
    ASSERT_FALSE(samples.empty());
    decoder.startStream();
    std::vector<platform::SpeechHypothesis> heard;
    // Fed in blocks of 256 samples as a device would deliver them; the last block is cut to what
    // is left.
    for (std::size_t at = 0; at < samples.size(); at += 256)
        decoder.process(samples.data() + at, int(std::min<std::size_t>(256, samples.size() - at)),
                        [&](const platform::SpeechHypothesis& h) { heard.push_back(h); });
    // The stream is never ended, so the 0.8 seconds of silence after the word must be enough to
    // close the phrase.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].words, QStringLiteral("no"));
    // Samples are turned into milliseconds: 24,000 at 16 kHz is 1500, the length of the lead. The
    // tolerance of 30 ms is 480 samples.
    EXPECT_NEAR(double(heard[0].startSample) * 1000.0 / 16000.0, 1500.0, 30.0);
}

// A file at once, a device's buffers, single frames: what is heard must not change with the division.
TEST_F(SpeechEngineRunSerial, TheSameSamplesGiveTheSameResultInBuffersOfAnySize)
{
    for (const char* word : {"yes", "blue"}) {
        const std::vector<std::int16_t> samples =
            samplesOf(spoken(QStringLiteral("%1.wav").arg(QLatin1String(word)), QLatin1String(word), 1.0, 1.0));
        ASSERT_FALSE(samples.empty()) << word;
        // From a single frame up to the whole recording in one call. The first size gives the
        // reference for the other three.
        const int blocks[] = {platform::SpeechDecoder::samplesPerFrame, 256, 4096, int(samples.size())};
        std::vector<platform::SpeechHypothesis> firstHeard;
        for (const int block : blocks) {
            // Loaded afresh: the model adapts to what it has heard before.
            platform::SpeechDecoder decoder;
            QString error;
            ASSERT_TRUE(decoder.load(platform::SpeechModel::installed(), &error)) << error.toStdString();
            ASSERT_TRUE(decoder.addGrammar(QStringLiteral("g"), {QStringLiteral("yes"), QStringLiteral("no")}, nullptr));
            ASSERT_TRUE(decoder.setSearch(QStringLiteral("g")));
            decoder.startStream();
            std::vector<platform::SpeechHypothesis> heard;
            for (std::size_t at = 0; at < samples.size(); at += std::size_t(block))
                decoder.process(samples.data() + at, int(std::min<std::size_t>(std::size_t(block), samples.size() - at)),
                                [&](const platform::SpeechHypothesis& h) { heard.push_back(h); });
            // Ending the stream can deliver a hypothesis too, so it goes into the same list. With
            // the largest block this comes straight after the only process call.
            decoder.endStream([&](const platform::SpeechHypothesis& h) { heard.push_back(h); });
            const std::string said = std::string(word) + " in buffers of " + std::to_string(block);
            if (block == blocks[0]) {
                firstHeard = heard;
            } else {
                // The counts must agree before the loop indexes both lists, hence an ASSERT.
                ASSERT_EQ(heard.size(), firstHeard.size()) << said;
                for (std::size_t i = 0; i < heard.size(); ++i) {
                    EXPECT_EQ(heard[i].words, firstHeard[i].words) << said;
                    // Compared for equality and not within a tolerance: the division into buffers
                    // must not change the score at all.
                    EXPECT_EQ(heard[i].confidence, firstHeard[i].confidence) << said;
                    EXPECT_EQ(heard[i].startSample, firstHeard[i].startSample) << said;
                }
            }
        }
        // An answer needs a final hypothesis whose confidence reaches the engine's threshold. The
        // decoder may well hear something in "blue", which is not in the grammar; it only has to
        // stay below that threshold.
        bool answered = false;
        for (const platform::SpeechHypothesis& h : firstHeard)
            answered = answered || (h.final && h.confidence >= SpeechEngine::defaultRejectionThreshold);
        if (QLatin1String(word) == QLatin1String("yes")) {
            ASSERT_EQ(firstHeard.size(), 1u);
            EXPECT_EQ(firstHeard[0].words, QStringLiteral("yes"));
            EXPECT_TRUE(answered) << firstHeard[0].confidence;
            // The word begins a second (16,000 samples) into the recording.
            EXPECT_NEAR(double(firstHeard[0].startSample), 16000.0, 480.0);
        } else {
            EXPECT_FALSE(answered) << word;
        }
    }
}

// Recordings that each stand alone: what a first stream hears depends on its samples alone, not on the
// streams the decoder heard before (whose features it learns from) nor on the dither's place in its
// random sequence. The same "blue" first, after itself, and after other words and noise gives the same
// words, score and onset each time.
TEST_F(SpeechEngineRunSerial, AFirstStreamHearsTheSameWhateverCameBefore)
{
    const QString noise = dir.filePath(QStringLiteral("noise.wav"));
    ASSERT_TRUE(testsupport::makeNoise(noise, 16000, 1.0));
    const QHash<QString, std::vector<std::int16_t>> recordings = {
        {QStringLiteral("blue"), samplesOf(spoken(QStringLiteral("blue.wav"), QStringLiteral("blue"), 0.6, 0.6))},
        {QStringLiteral("red"), samplesOf(spoken(QStringLiteral("red.wav"), QStringLiteral("red"), 0.3, 1.5))},
        {QStringLiteral("yellow"), samplesOf(spoken(QStringLiteral("yellow.wav"), QStringLiteral("yellow"), 1.0, 0.2))},
        {QStringLiteral("noise"), samplesOf(noise)},
    };
    // One decoder for all the streams, unlike the test above: what it has learnt from earlier ones
    // is just what must not show in the results.
    platform::SpeechDecoder decoder;
    QString error;
    ASSERT_TRUE(decoder.load(platform::SpeechModel::installed(), &error)) << error.toStdString();
    ASSERT_TRUE(decoder.addGrammar(QStringLiteral("g"),
                                   {QStringLiteral("red"), QStringLiteral("green"), QStringLiteral("yellow"), QStringLiteral("blue")},
                                   nullptr));
    ASSERT_TRUE(decoder.setSearch(QStringLiteral("g")));
    // "blue" comes 1st, 2nd, 5th and 11th: fresh, right after itself, after other words, and after
    // noise as well. The other recordings are repeated too, each after a different past.
    const QStringList streams{QStringLiteral("blue"),  QStringLiteral("blue"),  QStringLiteral("red"),
                              QStringLiteral("yellow"), QStringLiteral("blue"),  QStringLiteral("noise"),
                              QStringLiteral("red"),   QStringLiteral("red"),   QStringLiteral("noise"),
                              QStringLiteral("yellow"), QStringLiteral("blue")};
    QHash<QString, std::vector<platform::SpeechHypothesis>> first;
    for (int i = 0; i < streams.size(); ++i) {
        const QString& name = streams.at(i);
        const std::vector<std::int16_t>& samples = recordings.value(name);
        ASSERT_FALSE(samples.empty()) << name.toStdString();
        std::vector<platform::SpeechHypothesis> heard;
        const auto take = [&](const platform::SpeechHypothesis& h) { heard.push_back(h); };
        // Begins each recording as a first stream, where the tests above call startStream. The
        // equality checked below depends on this call.
        decoder.startFirstStream();
        for (std::size_t at = 0; at < samples.size(); at += 256)
            decoder.process(samples.data() + at, int(std::min<std::size_t>(256, samples.size() - at)), take);
        decoder.endStream(take);
        // The first hearing of a recording becomes its reference, and later ones are compared with
        // it.
        if (!first.contains(name)) {
            first.insert(name, heard);
            continue;
        }
        const std::vector<platform::SpeechHypothesis>& expected = first.value(name);
        const std::string said = name.toStdString() + " as stream " + std::to_string(i + 1);
        ASSERT_EQ(heard.size(), expected.size()) << said;
        for (std::size_t h = 0; h < heard.size(); ++h) {
            EXPECT_EQ(heard[h].words, expected[h].words) << said;
            EXPECT_EQ(heard[h].confidence, expected[h].confidence) << said;
            EXPECT_EQ(heard[h].startSample, expected[h].startSample) << said;
        }
    }
    // Two empty lists would compare as equal, so without this check a decoder that hears nothing
    // would pass.
    EXPECT_FALSE(first.value(QStringLiteral("blue")).empty()) << "nothing was heard of blue";
}

TEST_F(SpeechEngineRunSerial, ResultsTravelWithTheirOwnTextAndLatencyAndFlushingDropsThem)
{
    SpeechEngine engine;
    // Recognitions are handed in directly, without audio: the kind, the text and the latency. Both
    // are queued before either is read, to show that the second doesn't overwrite the first.
    ASSERT_TRUE(engine.onRecognition(38, QStringLiteral("yes"), 410));
    ASSERT_TRUE(engine.onRecognition(38, QStringLiteral("no"), 820));
    // This text is shared and holds just the latest recognition, so a reader of the queue has to
    // use the text in each message.
    EXPECT_EQ(vortelan::lastRecognizedText(), QStringLiteral("no"));
    std::vector<platform::QueuedMessage> results = takeSpeechResults();
    ASSERT_EQ(results.size(), 2u);
    const vortelan::SpeechResult* first = vortelan::speechResult(results[0]);
    const vortelan::SpeechResult* second = vortelan::speechResult(results[1]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->text, QStringLiteral("yes"));
    EXPECT_EQ(first->latency, 410);
    EXPECT_EQ(second->text, QStringLiteral("no"));
    EXPECT_EQ(second->latency, 820);

    // A negative latency is no result.
    ASSERT_TRUE(engine.onRecognition(38, QStringLiteral("late"), -5));
    ASSERT_TRUE(engine.onRecognition(39, QStringLiteral("ye"), 300));
    // The hypothesis posted just before is dropped by the flush, so it never reaches a reader of
    // the queue.
    EXPECT_TRUE(engine.flushMessages());
    EXPECT_TRUE(takeSpeechResults().empty());

    // The responder's run modes have their own answers.
    vortelan::Script script;
    // With a script in the monkey mode the call still returns true, but the recognition is not
    // queued.
    script.monkeyMode = vortelan::Script::RunModeMonkey;
    EXPECT_TRUE(engine.onRecognition(38, QStringLiteral("yes"), 100));
    EXPECT_TRUE(takeSpeechResults().empty());
}

TEST_F(SpeechEngineRunSerial, AMissingModelFailsTheLoadNamingItsPath)
{
    testsupport::MessageRecorder recorder;
    platform::SpeechModel model = platform::SpeechModel::installed();
    model.acousticModel = dir.filePath(QStringLiteral("none"));
    // The model is set for the class, so it must be in place before the load and applies to later
    // engines as well.
    SpeechEngine::setModel(model);
    SpeechEngine engine;
    // An EXPECT and not an ASSERT, so that the next line restores the model even when this check
    // fails.
    EXPECT_FALSE(engine.load(true, yesNo));
    // An empty model takes the place of the broken one, so the tests that follow don't load from
    // the missing folder.
    SpeechEngine::setModel(platform::SpeechModel());
    // Exactly one message, and it names the file looked for inside the model's folder, not only
    // the folder.
    EXPECT_EQ(recorder.texts(),
              QStringList{QStringLiteral("Failed to load the Microsoft Speech Recognition Engine. Make sure the engine is "
                                         "installed. Internal error message: The speech model file '%1/mdef' is missing.")
                              .arg(model.acousticModel)});
    // And the wizards this recogniser does not have: nothing went wrong, so nothing is reported.
    EXPECT_FALSE(engine.showMicrophoneWizard(nullptr));
    EXPECT_FALSE(engine.showTrainingWizard(nullptr));
    EXPECT_EQ(recorder.texts().size(), 1) << recorder.texts().join(QLatin1Char('\n')).toStdString();
}

// The live path: "yes" 1.2 s into what the disk driver captures.
TEST_F(SpeechEngineRunSerial, ListeningPostsOneRecognitionWithItsLatencyAndHypothesesFirstWhenAsked)
{
    // The whole path runs twice, with a new engine each time: first with final results only, then
    // with hypotheses as well.
    for (const bool hypotheses : {false, true}) {
        const QString raw = dir.filePath(QStringLiteral("in.raw"));
        ASSERT_TRUE(testsupport::speakWord(raw, QStringLiteral("yes"), 16000, 1.2, 1.0));
        // SDL takes these from the environment when its audio is opened, so they are set before
        // the engine loads. The disk driver then reads the file in place of a microphone, and
        // anything played goes to /dev/null.
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILEIN", raw.toLocal8Bit());
        qputenv("SDL_DISKAUDIOFILE", "/dev/null");
        SpeechEngine engine;
        engine.reportHypotheses = hypotheses;
        ASSERT_TRUE(engine.load(true, yesNo));
        // Loading doesn't yet listen for the rule: it is activated first, then listening is
        // resumed, and the mark comes last because the latency is counted from it.
        ASSERT_TRUE(engine.activateRule(QStringLiteral("trial.answer")));
        ASSERT_TRUE(engine.resume());
        engine.markStart();
        std::vector<platform::QueuedMessage> results;
        QElapsedTimer waited;
        waited.start();
        // Generous: the capture is paced in real time and the machine may be busy.
        while (waited.elapsed() < 30000) {
            for (platform::QueuedMessage& m : takeSpeechResults())
                results.push_back(std::move(m));
            // Only a final recognition ends the wait. A hypothesis is kept and the loop goes on;
            // without a final one it gives up after 30 seconds.
            if (!results.empty() && results.back().wParam == 38)
                break;
            QThread::msleep(20);
        }
        // Listening stops before the checks, so the results are judged as they were collected.
        engine.pause();
        ASSERT_FALSE(results.empty()) << hypotheses;
        const platform::QueuedMessage& last = results.back();
        EXPECT_EQ(last.wParam, 38u);
        ASSERT_NE(vortelan::speechResult(last), nullptr);
        EXPECT_EQ(vortelan::speechResult(last)->text, QStringLiteral("Yes"));
        // The mark is set right after the capture starts, so the latency is close to the 1.2
        // seconds of silence before the word, and not the time when the result was posted.
        EXPECT_NEAR(double(vortelan::speechResult(last)->latency), 1200.0, 30.0);
        // Counted over all results, because with hypotheses on the list holds other messages
        // besides the final one.
        int finals = 0;
        for (const auto& m : results)
            finals += m.wParam == 38 ? 1 : 0;
        EXPECT_EQ(finals, 1);
        if (hypotheses) {
            // When asked for, at least one hypothesis comes before the final result; otherwise the
            // final result is the only message.
            EXPECT_EQ(results.front().wParam, 39u);
        } else {
            EXPECT_EQ(results.size(), 1u);
        }
    }
}

} // namespace
