#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

// Where the recogniser's model lives: acoustic model folder, pronouncing dictionary and the trigram
// model of dictation and of the rejection check.
struct SpeechModel
{
    QString acousticModel;
    QString dictionary;
    QString languageModel;

    // Debian's US English model.
    static SpeechModel installed();
};

// One decoded utterance or a change of its partial hypothesis.
struct SpeechHypothesis
{
    bool final = false;
    // The words as decoded (lower case, single spaces); empty when nothing was recognised.
    QString words;
    // Stream sample (16 kHz) where the first word begins.
    std::int64_t startSample = 0;
    // The phrase's acoustic score less that of the open-vocabulary decoding over the phrase's frames,
    // per frame.
    double confidence = 0.0;
};

// Recognition of 16-kHz mono speech with PocketSphinx: a voice-activity detector cuts the stream into
// utterances, each decoded by the active search (a grammar of phrases, or dictation) and, for the
// rejection check, with the whole vocabulary. Not thread-safe: the owner serialises every call.
class SpeechDecoder
{
public:
    static constexpr int sampleRate = 16000;
    static constexpr int samplesPerFrame = 160;
    static constexpr char dictationSearch[] = "dictation";

    SpeechDecoder();
    ~SpeechDecoder();
    SpeechDecoder(const SpeechDecoder&) = delete;
    SpeechDecoder& operator=(const SpeechDecoder&) = delete;

    // False with the reason (the missing file, or the library's refusal).
    bool load(const SpeechModel& model, QString* error);
    bool isLoaded() const;

    // Words the dictionary lacks get a pronunciation from the speech synthesiser; those still without
    // one are left out and named in missing. A phrase left without words is left out too. False when
    // no phrase is left or the library refused the grammar.
    bool addGrammar(const QString& name, const QStringList& phrases, QStringList* missing);
    // The phrases' word sequences of a grammar as it was made (lower case); empty for none.
    QList<QStringList> grammarWords(const QString& name) const;
    bool hasSearch(const QString& name) const;
    // The trigram model under dictationSearch.
    bool addDictation();
    bool setSearch(const QString& name);
    QString search() const { return m_search; }
    // The library's code of the last refusal (its return value), for error reports.
    int lastError() const { return m_lastError; }

    // A new stream: sample counting starts at 0 and no utterance is open. What the recogniser learnt of
    // the speaker and the room on earlier streams (the mean of the features) it keeps.
    void startStream();
    // A new stream heard as the first one after load: the learnt features' mean, the detector and the
    // dither's random sequence start again, so that the same samples give the same results whatever
    // was heard before. For recordings that each stand alone.
    void startFirstStream();
    // Feeds samples; results arrive through report in stream order. The final results (words,
    // confidence, start sample) depend on the samples alone, not on how they are divided between calls;
    // partial hypotheses come at most once a call.
    using Report = std::function<void(const SpeechHypothesis& hypothesis)>;
    void process(const std::int16_t* samples, int count, const Report& report);
    // Ends an open utterance: with report its final result, without it nothing.
    void endStream(const Report& report);
    // Samples handed to process since the stream started.
    std::int64_t samplesSeen() const { return m_samples; }
    bool inUtterance() const { return m_inUtterance; }
    // Partial hypotheses are reported only when asked for, and, when a threshold is given, only once
    // their confidence reaches it.
    bool reportPartials = false;
    std::optional<double> partialThreshold;

private:
    struct Library;

    bool pronounce(const QString& word);
    // The frame in m_frame through the detector and, in an utterance, the decoders.
    void processFrame(const Report& report);
    void reportPartial(const Report& report);
    void beginUtterance();
    void feedDecoders(const std::int16_t* samples, int count);
    void finishUtterance(const Report& report);
    std::int64_t phraseStart(void* segments) const;
    double confidence() const;
    // Frames of the words (not of silence and fillers) of a result.
    int wordFrames(void* segments) const;

    std::unique_ptr<Library> m_library;
    SpeechModel m_model;
    bool m_hasDictation = false;
    QString m_search;
    QHash<QString, QList<QStringList>> m_grammars;
    std::int64_t m_samples = 0;
    // Samples that have been through the detector: whole frames since the stream started.
    std::int64_t m_framedSamples = 0;
    // What the stream's next frame has so far.
    std::vector<std::int16_t> m_frame;
    std::int64_t m_utteranceStart = 0;
    bool m_inUtterance = false;
    bool m_vadWasSpeech = false;
    QString m_partial;
    int m_lastError = 0;
    // The recent stream, so that an utterance is decoded from before the detector's decision.
    std::vector<std::int16_t> m_history;
    // The open utterance's samples, for the onset of its first word.
    std::vector<std::int16_t> m_utterance;
};

// The phones of the acoustic model for a word the dictionary lacks, from the speech synthesiser's
// phonemes; empty when it has none.
QString synthesizerPronunciation(const QString& word);

} // namespace platform
