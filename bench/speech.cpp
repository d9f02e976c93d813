// Speech recognition against a four-word grammar: words spoken by espeak-ng in seven voices at two
// speeds, and inputs outside the set, fed in the capture device's buffers. Prints, per voice and
// speed, how many in-set words are recognised at the default rejection threshold, the rejection of
// out-of-set inputs beside the false rejection of in-set words over a range of thresholds, and the
// time from the detector's end-of-utterance decision to the posted record, with the trailing
// silence the detector needed before it decided. Exits 1 when a target is missed.
#include "BenchFigures.h"

#include "platform/speech/SpeechDecoder.h"
#include "platform/system/RunThreadQueue.h"
#include "runtime/input/InputMessage.h"
#include "runtime/input/SpeechEngine.h"
#include "support/SpokenWords.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

namespace {

// Synthesises every word once per voice and speed, adds noise and silence, and runs each input
// once through one shared decoder. The results go into a list parallel to the inputs, entry i of
// one belonging to entry i of the other, and all the tables are computed from that list without
// decoding again. Whether an input counts as in-set is decided by looking its word up in the
// grammar's list, so noise and silence, whose word is empty, fall in with the words outside. Setup
// failures exit with 2, missed targets with 1.
const QStringList kWords = {QStringLiteral("yes"), QStringLiteral("no"), QStringLiteral("red"), QStringLiteral("green")};
const QStringList kOutside = {QStringLiteral("blue"), QStringLiteral("hello"), QStringLiteral("maybe")};
const QStringList kVoices = {QStringLiteral("en-us"),          QStringLiteral("en-gb"),         QStringLiteral("en-gb-scotland"),
                             QStringLiteral("en-gb-x-gbclan"), QStringLiteral("en-gb-x-rp"),    QStringLiteral("en-gb-x-gbcwmd"),
                             QStringLiteral("en-029")};
const int kSpeeds[] = {140, 200};
constexpr int kBuffer = 128;

struct Input
{
    QString word; // empty: noise or silence
    QString label;
    QString voice;
    int speed = 0;
    std::vector<std::int16_t> samples;
};

// The defaults describe an input for which no final hypothesis came: no words, a confidence below
// any finite threshold, and -1 in the two times, which the timing summary uses to leave it out.
struct Outcome
{
    QString heard; // empty: nothing
    double confidence = -std::numeric_limits<double>::infinity();
    double decisionToRecordMs = -1;
    double trailingSilenceMs = -1;
};

std::vector<std::int16_t> readRaw(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // Two bytes make one sample, so an odd last byte is dropped by the division. The samples are
    // copied in the machine's own byte order.
    std::vector<std::int16_t> samples(std::size_t(bytes.size()) / 2);
    std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    return samples;
}

// The sample after the last one that reaches a hundredth of the loudest.
std::size_t soundEnd(const std::vector<std::int16_t>& samples)
{
    int peak = 0;
    for (std::int16_t s : samples)
        peak = std::max(peak, std::abs(int(s)));
    for (std::size_t i = samples.size(); i > 0; --i) {
        // With a peak of 12000, the last sample of magnitude 120 or more ends the sound. In an
        // all-zero input the peak is 0 and the very last sample already passes, so the end is the
        // input's full length. Widening to int first keeps the magnitude of -32768 and the product
        // with 100 in range.
        if (std::abs(int(samples[i - 1])) * 100 >= peak)
            return i;
    }
    return 0;
}

// Feeds one input to the decoder buffer by buffer and stops at the first final hypothesis. The
// callback fills in the outcome and hands the words to the engine while process is still running,
// so the time read after process returns covers the decision and the posting of the record.
Outcome recognise(platform::SpeechDecoder& decoder, vortelan::SpeechEngine& engine, const Input& input)
{
    Outcome outcome;
    decoder.startStream();
    QElapsedTimer clock;
    std::vector<std::int16_t> samples = input.samples;
    // A second of silence after the input, as the microphone goes on after the word.
    samples.resize(samples.size() + platform::SpeechDecoder::sampleRate, 0);
    for (std::size_t at = 0; at < samples.size(); at += kBuffer) {
        bool decided = false;
        // The detector decides inside this call; what follows it is the end of the utterance.
        clock.start();
        decoder.process(samples.data() + at, int(std::min<std::size_t>(kBuffer, samples.size() - at)),
                        [&](const platform::SpeechHypothesis& h) {
                            // Partial hypotheses are passed over, and decided keeps a second final
                            // one in the same buffer from overwriting the first.
                            if (!h.final || decided)
                                return;
                            decided = true;
                            outcome.heard = h.words;
                            outcome.confidence = h.confidence;
                            engine.onRecognition(vortelan::SpeechEngine::recognitionEvent, h.words, 0);
                        });
        if (decided) {
            outcome.decisionToRecordMs = double(clock.nsecsElapsed()) / 1e6;
            // Both counts become signed before the subtraction, since a decision that came before
            // the sound's end would otherwise wrap round to a huge number. At 16000 samples a
            // second, 8000 samples past the end make 500 ms.
            outcome.trailingSilenceMs =
                double(std::int64_t(decoder.samplesSeen()) - std::int64_t(soundEnd(input.samples))) * 1000.0 /
                platform::SpeechDecoder::sampleRate;
            break;
        }
    }
    decoder.endStream(nullptr);
    // Nothing in this program runs the queued records, so they are dropped after each input and do
    // not pile up over the run.
    platform::RunThreadQueue::instance().clear();
    return outcome;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    std::vector<Input> inputs;
    auto add = [&](const QString& word, const QString& voice, int speed) {
        const QString path = dir.filePath(QStringLiteral("%1-%2-%3.raw").arg(word, voice).arg(speed));
        if (!testsupport::speakWord(path, word, platform::SpeechDecoder::sampleRate, 0.5, 0.0, voice, speed)) {
            std::fprintf(stderr, "espeak-ng or sox failed for %s\n", qPrintable(path));
            std::exit(2);
        }
        inputs.push_back(Input{word, word, voice, speed, readRaw(path)});
    };
    for (const QString& voice : kVoices) {
        for (int speed : kSpeeds) {
            for (const QString& word : kWords + kOutside)
                add(word, voice, speed);
        }
    }
    const QString noise = dir.filePath(QStringLiteral("noise.wav"));
    testsupport::makeNoise(noise, platform::SpeechDecoder::sampleRate, 1.5);
    QFile noiseFile(noise);
    noiseFile.open(QIODevice::ReadOnly);
    const QByteArray noiseBytes = noiseFile.readAll();
    // In a WAV file the samples follow the four-byte tag "data" and a four-byte length, hence the
    // 8: a tag at byte 36 puts the first sample at byte 44. Everything from there to the end of
    // the file is taken as samples.
    const int data = noiseBytes.indexOf("data") + 8;
    std::vector<std::int16_t> noiseSamples(std::size_t(noiseBytes.size() - data) / 2);
    std::memcpy(noiseSamples.data(), noiseBytes.constData() + data, noiseSamples.size() * 2);
    inputs.push_back(Input{QString(), QStringLiteral("white noise"), QString(), 0, noiseSamples});
    // One and a half seconds of zeros, as long as the noise.
    inputs.push_back(Input{QString(), QStringLiteral("silence"), QString(), 0,
                           std::vector<std::int16_t>(std::size_t(platform::SpeechDecoder::sampleRate) * 3 / 2, 0)});

    platform::SpeechDecoder decoder;
    QString error;
    if (!decoder.load(platform::SpeechModel::installed(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    // The grammar has to be in the decoder under this name before setSearch can select it. It
    // stays selected for all the inputs.
    decoder.addGrammar(QStringLiteral("bench"), kWords, nullptr);
    decoder.setSearch(QStringLiteral("bench"));
    vortelan::SpeechEngine engine;
    const double threshold = vortelan::SpeechEngine::defaultRejectionThreshold;

    std::vector<Outcome> outcomes;
    for (const Input& input : inputs)
        outcomes.push_back(recognise(decoder, engine, input));

    std::printf("Default rejection threshold %.1f\n\n", threshold);
    std::printf("In-set words recognised (accepted and right), per voice and speed:\n");
    int inSet = 0;
    int inSetRight = 0;
    for (const QString& voice : kVoices) {
        for (int speed : kSpeeds) {
            int right = 0;
            int total = 0;
            QStringList wrong;
            for (std::size_t i = 0; i < inputs.size(); ++i) {
                // Noise and silence carry an empty voice and so match no row here; words outside
                // the grammar are left out by the last test.
                if (inputs[i].voice != voice || inputs[i].speed != speed || !kWords.contains(inputs[i].word))
                    continue;
                ++total;
                // The word must be both the one spoken and at or above the threshold. A right word
                // with too low a confidence is listed among the wrong ones, with its confidence
                // showing why.
                if (outcomes[i].heard == inputs[i].word && outcomes[i].confidence >= threshold)
                    ++right;
                else
                    wrong << QStringLiteral("%1->%2(%3)")
                                 .arg(inputs[i].word, outcomes[i].heard.isEmpty() ? QStringLiteral("-") : outcomes[i].heard)
                                 .arg(outcomes[i].confidence, 0, 'f', 1);
            }
            inSet += total;
            inSetRight += right;
            std::printf("  %-16s %3d wpm  %d/%d  %s\n", qPrintable(voice), speed, right, total,
                        qPrintable(wrong.join(QLatin1Char(' '))));
        }
    }
    const double inSetPercent = 100.0 * inSetRight / std::max(1, inSet);
    std::printf("  all: %d/%d (%.1f %%; target 95 %%)\n\n", inSetRight, inSet, inSetPercent);

    std::printf("Over thresholds: in-set right / in-set falsely rejected / out-of-set rejected\n");
    // Steps of 1 from -10 to 10 are exact in a double, so the comparison that prints the star
    // finds a whole-number default in this range.
    for (double t = -10; t <= 10; t += 1) {
        int right = 0;
        int falseRejects = 0;
        int rejected = 0;
        int outside = 0;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const Outcome& o = outcomes[i];
            const bool accepted = !o.heard.isEmpty() && o.confidence >= t;
            if (kWords.contains(inputs[i].word)) {
                right += accepted && o.heard == inputs[i].word;
                // Counts whatever was heard but fell below the threshold, even if it was the wrong
                // word. A word for which nothing was heard is in neither this column nor the one
                // before it.
                falseRejects += !o.heard.isEmpty() && !accepted;
            } else {
                ++outside;
                rejected += !accepted;
            }
        }
        std::printf("  %s%5.1f  %2d/%d  %2d  %2d/%d\n", t == threshold ? "*" : " ", t, right, inSet, falseRejects,
                    rejected, outside);
    }
    std::printf("\nOut-of-set inputs at the default threshold:\n");
    std::map<QString, std::pair<int, int>> byLabel;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (kWords.contains(inputs[i].word))
            continue;
        // The first use of a label creates its pair with both counts at 0. The references then
        // update the map's entry in place.
        auto& [rejected, total] = byLabel[inputs[i].label];
        ++total;
        rejected += outcomes[i].heard.isEmpty() || outcomes[i].confidence < threshold;
    }
    for (const auto& [label, counts] : byLabel)
        std::printf("  %-12s rejected %d/%d\n", qPrintable(label), counts.first, counts.second);

    std::vector<double> decision;
    std::vector<double> silence;
    for (const Outcome& o : outcomes) {
        // Inputs that never reached a decision still hold -1 and would pull the medians down.
        // Those outside the grammar do count here when the detector decided on them.
        if (o.decisionToRecordMs >= 0) {
            decision.push_back(o.decisionToRecordMs);
            silence.push_back(o.trailingSilenceMs);
        }
    }
    const double medianDecision = percentile(decision, 0.5, NAN);
    std::printf("\nEnd-of-utterance decision to the record: median %.2f ms, p95 %.2f ms (target median 20 ms)\n",
                medianDecision, percentile(decision, 0.95, NAN));
    std::printf("Trailing silence before the decision: median %.0f ms, p95 %.0f ms\n", percentile(silence, 0.5, NAN),
                percentile(silence, 0.95, NAN));
    // Four words in seven voices at two speeds make 56 in-set inputs, so 54 right (96.4 %) passes
    // and 53 (94.6 %) does not. A NAN median compares false and gives 1.
    return medianDecision <= 20.0 && inSetPercent >= 95.0 ? 0 : 1;
}
