#include "platform/speech/SpeechDecoder.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>
#include <sphinxbase/genrand.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

namespace platform {

namespace {

// What the detector has heard before it decides on speech (0.5 s) is decoded with the utterance.
constexpr std::size_t kHistorySamples = 8000;
// Whole frames, so that the decoders' frames lie on the stream's grid of frames.
static_assert(kHistorySamples % SpeechDecoder::samplesPerFrame == 0);
constexpr int kCepstraFrames = 64;
// 100 ms.
constexpr int kShortestWordFrames = 10;

// The seed of the dither, which is one random sequence for the whole library.
constexpr unsigned long kDitherSeed = 1;

cmd_ln_t* makeConfig(const SpeechModel& model, bool removeSilence)
{
    const QByteArray hmm = model.acousticModel.toLocal8Bit();
    const QByteArray dict = model.dictionary.toLocal8Bit();
    const QByteArray seed = QByteArray::number(qulonglong(kDitherSeed));
    // Dither keeps exact digital silence from upsetting the features; a fixed seed keeps results
    // the same from run to run.
    return cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict", dict.constData(), "-logfn",
                       "/dev/null", "-remove_silence", removeSilence ? "yes" : "no", "-dither", "yes", "-seed",
                       seed.constData(), static_cast<const char*>(nullptr));
}

// A decoder's running mean of the features, which it moves towards what it hears, utterance by
// utterance: the state it had at some moment, to give it back later.
struct Normalisation
{
    std::vector<mfcc_t> mean;
    std::vector<mfcc_t> variance;
    std::vector<mfcc_t> sum;
    int32 frames = 0;

    static Normalisation of(ps_decoder_t* decoder)
    {
        Normalisation state;
        const cmn_t* cmn = ps_get_feat(decoder)->cmn_struct;
        if (!cmn)
            return state;
        const auto copy = [cmn](const mfcc_t* values) {
            return values ? std::vector<mfcc_t>(values, values + cmn->veclen) : std::vector<mfcc_t>();
        };
        state.mean = copy(cmn->cmn_mean);
        state.variance = copy(cmn->cmn_var);
        state.sum = copy(cmn->sum);
        state.frames = cmn->nframe;
        return state;
    }

    void restore(ps_decoder_t* decoder) const
    {
        cmn_t* cmn = ps_get_feat(decoder)->cmn_struct;
        if (!cmn)
            return;
        const auto put = [cmn](const std::vector<mfcc_t>& values, mfcc_t* into) {
            if (into && values.size() == std::size_t(cmn->veclen))
                std::copy(values.begin(), values.end(), into);
        };
        put(mean, cmn->cmn_mean);
        put(variance, cmn->cmn_var);
        put(sum, cmn->sum);
        cmn->nframe = frames;
    }
};

// What the speaker said when it was none of the phrases: the same audio decoded with the whole
// vocabulary and the trigram model, through the same acoustic model. Measured against a loop of
// phones and against the model's phone-bigram search, this competitor separates out-of-set words
// from the phrases best, and it still decodes faster than real time without its second passes.
bool setOpenVocabulary(ps_decoder_t* decoder, const QString& languageModel)
{
    const QByteArray path = languageModel.toLocal8Bit();
    return ps_set_lm_file(decoder, "open", path.constData()) >= 0 && ps_set_search(decoder, "open") >= 0;
}

// The acoustic score a path spent inside the frames [from, to].
double spanScore(ps_seg_t* segment, int from, int to)
{
    double score = 0.0;
    for (; segment; segment = ps_seg_next(segment)) {
        int start = 0;
        int end = 0;
        ps_seg_frames(segment, &start, &end);
        const int overlap = std::min(end, to) - std::max(start, from) + 1;
        if (overlap <= 0)
            continue;
        int32 acoustic = 0;
        int32 language = 0;
        int32 lback = 0;
        ps_seg_prob(segment, &acoustic, &language, &lback);
        score += double(acoustic) * overlap / double(end - start + 1);
    }
    return score;
}

bool isFiller(const char* word)
{
    return !word || word[0] == '<' || word[0] == '[' || word[0] == '+';
}

} // namespace

struct SpeechDecoder::Library
{
    cmd_ln_t* vadConfig = nullptr;
    fe_t* vad = nullptr;
    mfcc_t** cepstra = nullptr;
    ps_decoder_t* grammar = nullptr;
    ps_decoder_t* open = nullptr;
    // As load left them, for a first stream.
    Normalisation loadedGrammar;
    Normalisation loadedOpen;

    ~Library()
    {
        if (cepstra)
            ckd_free_2d(cepstra);
        if (vad)
            fe_free(vad);
        if (vadConfig)
            cmd_ln_free_r(vadConfig);
        if (grammar)
            ps_free(grammar);
        if (open)
            ps_free(open);
    }
};

SpeechModel SpeechModel::installed()
{
    const QString root = QStringLiteral("/usr/share/pocketsphinx/model/en-us");
    return SpeechModel{root + QStringLiteral("/en-us"), root + QStringLiteral("/cmudict-en-us.dict"),
                       root + QStringLiteral("/en-us.lm.bin")};
}

SpeechDecoder::SpeechDecoder() = default;

SpeechDecoder::~SpeechDecoder() = default;

bool SpeechDecoder::load(const SpeechModel& model, QString* error)
{
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        m_library.reset();
        return false;
    };
    for (const QString& path : {model.acousticModel + QStringLiteral("/mdef"), model.dictionary, model.languageModel}) {
        if (!QFileInfo(path).isFile())
            return fail(QStringLiteral("The speech model file '%1' is missing.").arg(path));
    }
    m_model = model;
    m_library = std::make_unique<Library>();
    Library& lib = *m_library;
    lib.vadConfig = makeConfig(model, true);
    cmd_ln_t* grammarConfig = makeConfig(model, false);
    cmd_ln_t* openConfig = makeConfig(model, false);
    if (openConfig) {
        cmd_ln_set_boolean_r(openConfig, "-fwdflat", FALSE);
        cmd_ln_set_boolean_r(openConfig, "-bestpath", FALSE);
    }
    if (!lib.vadConfig || !grammarConfig || !openConfig) {
        cmd_ln_free_r(grammarConfig);
        cmd_ln_free_r(openConfig);
        return fail(QStringLiteral("The speech recogniser refused its settings."));
    }
    lib.grammar = ps_init(grammarConfig);
    lib.open = ps_init(openConfig);
    cmd_ln_free_r(grammarConfig);
    cmd_ln_free_r(openConfig);
    if (!lib.grammar || !lib.open)
        return fail(QStringLiteral("The speech model in '%1' could not be loaded.").arg(model.acousticModel));
    if (!setOpenVocabulary(lib.open, model.languageModel))
        return fail(QStringLiteral("The language model '%1' could not be loaded.").arg(model.languageModel));
    lib.vad = fe_init_auto_r(lib.vadConfig);
    if (!lib.vad)
        return fail(QStringLiteral("The speech recogniser's voice-activity detector could not start."));
    lib.cepstra = static_cast<mfcc_t**>(ckd_calloc_2d(kCepstraFrames, fe_get_output_size(lib.vad), sizeof(mfcc_t)));
    lib.loadedGrammar = Normalisation::of(lib.grammar);
    lib.loadedOpen = Normalisation::of(lib.open);
    m_grammars.clear();
    m_search.clear();
    startStream();
    return true;
}

bool SpeechDecoder::isLoaded() const
{
    return m_library != nullptr;
}

bool SpeechDecoder::pronounce(const QString& word)
{
    const QByteArray text = word.toUtf8();
    if (char* known = ps_lookup_word(m_library->grammar, text.constData())) {
        std::free(known);
        return true;
    }
    const QByteArray phones = synthesizerPronunciation(word).toLatin1();
    if (phones.isEmpty())
        return false;
    return ps_add_word(m_library->grammar, text.constData(), phones.constData(), TRUE) >= 0;
}

bool SpeechDecoder::addGrammar(const QString& name, const QStringList& phrases, QStringList* missing)
{
    if (!m_library)
        return false;
    static const QRegularExpression separators(QStringLiteral("[^\\w']+"));
    QList<QStringList> kept;
    QStringList alternatives;
    for (const QString& phrase : phrases) {
        const QStringList words = phrase.toLower().split(separators, Qt::SkipEmptyParts);
        bool complete = !words.isEmpty();
        for (const QString& word : words) {
            if (!pronounce(word)) {
                complete = false;
                if (missing && !missing->contains(word))
                    missing->append(word);
            }
        }
        if (!complete || kept.contains(words))
            continue;
        kept.append(words);
        alternatives.append(QStringLiteral("( %1 )").arg(words.join(QLatin1Char(' '))));
    }
    if (kept.isEmpty())
        return false;
    const QByteArray grammar = QStringLiteral("#JSGF V1.0;\ngrammar responses;\npublic <phrase> = %1;\n")
                                   .arg(alternatives.join(QStringLiteral(" | ")))
                                   .toUtf8();
    if (m_inUtterance)
        endStream(nullptr);
    const QByteArray key = name.toUtf8();
    const int result = ps_set_jsgf_string(m_library->grammar, key.constData(), grammar.constData());
    if (result < 0) {
        m_lastError = result;
        return false;
    }
    m_grammars.insert(name, kept);
    return true;
}

QList<QStringList> SpeechDecoder::grammarWords(const QString& name) const
{
    return m_grammars.value(name);
}

bool SpeechDecoder::hasSearch(const QString& name) const
{
    return m_grammars.contains(name) || (name == QLatin1String(dictationSearch) && m_hasDictation);
}

bool SpeechDecoder::addDictation()
{
    if (!m_library)
        return false;
    if (m_hasDictation)
        return true;
    if (m_inUtterance)
        endStream(nullptr);
    const QByteArray path = m_model.languageModel.toLocal8Bit();
    const int result = ps_set_lm_file(m_library->grammar, dictationSearch, path.constData());
    if (result < 0) {
        m_lastError = result;
        return false;
    }
    m_hasDictation = true;
    return true;
}

bool SpeechDecoder::setSearch(const QString& name)
{
    if (!m_library)
        return false;
    if (m_inUtterance)
        endStream(nullptr);
    const QByteArray key = name.toUtf8();
    const int result = ps_set_search(m_library->grammar, key.constData());
    if (result < 0) {
        m_lastError = result;
        return false;
    }
    m_search = name;
    return true;
}

void SpeechDecoder::startStream()
{
    if (m_inUtterance)
        endStream(nullptr);
    m_samples = 0;
    m_framedSamples = 0;
    m_vadWasSpeech = false;
    m_frame.clear();
    m_history.clear();
    m_utterance.clear();
    if (m_library) {
        fe_start_stream(m_library->vad);
        fe_start_utt(m_library->vad);
    }
}

void SpeechDecoder::startFirstStream()
{
    if (m_inUtterance)
        endStream(nullptr);
    if (m_library) {
        Library& lib = *m_library;
        lib.loadedGrammar.restore(lib.grammar);
        lib.loadedOpen.restore(lib.open);
        // The detector afresh: its estimate of the background noise is what it learnt of the streams
        // before.
        if (fe_t* vad = fe_init_auto_r(lib.vadConfig)) {
            fe_free(lib.vad);
            lib.vad = vad;
        }
        genrand_seed(kDitherSeed);
    }
    startStream();
}

void SpeechDecoder::beginUtterance()
{
    Library& lib = *m_library;
    m_utteranceStart = m_framedSamples - std::int64_t(m_history.size());
    m_partial.clear();
    ps_start_stream(lib.grammar);
    ps_start_utt(lib.grammar);
    ps_start_stream(lib.open);
    ps_start_utt(lib.open);
    m_inUtterance = true;
    m_utterance = m_history;
    if (!m_history.empty()) {
        ps_process_raw(lib.grammar, m_history.data(), m_history.size(), FALSE, FALSE);
        ps_process_raw(lib.open, m_history.data(), m_history.size(), FALSE, FALSE);
    }
}

void SpeechDecoder::feedDecoders(const std::int16_t* samples, int count)
{
    ps_process_raw(m_library->grammar, samples, std::size_t(count), FALSE, FALSE);
    ps_process_raw(m_library->open, samples, std::size_t(count), FALSE, FALSE);
    m_utterance.insert(m_utterance.end(), samples, samples + count);
}

void SpeechDecoder::process(const std::int16_t* samples, int count, const Report& report)
{
    if (!m_library || count <= 0)
        return;
    m_samples += count;
    // The detector is asked once a frame, on the stream's own grid of frames, whatever the caller's
    // buffers: asked once a buffer, it would place an utterance's beginning and end, and so what is
    // recognised, by how the caller happens to divide the stream.
    while (count > 0) {
        const int take = std::min(count, samplesPerFrame - int(m_frame.size()));
        m_frame.insert(m_frame.end(), samples, samples + take);
        samples += take;
        count -= take;
        if (int(m_frame.size()) == samplesPerFrame) {
            processFrame(report);
            m_frame.clear();
        }
    }
    if (m_inUtterance)
        reportPartial(report);
}

void SpeechDecoder::processFrame(const Report& report)
{
    Library& lib = *m_library;
    const std::int16_t* in = m_frame.data();
    std::size_t left = m_frame.size();
    while (left > 0) {
        int32 frames = kCepstraFrames;
        if (fe_process_frames(lib.vad, &in, &left, lib.cepstra, &frames, nullptr) < 0)
            break;
    }
    const bool speech = fe_get_vad_state(lib.vad) != 0;
    m_history.insert(m_history.end(), m_frame.begin(), m_frame.end());
    if (m_history.size() > kHistorySamples)
        m_history.erase(m_history.begin(), m_history.end() - std::ptrdiff_t(kHistorySamples));
    m_framedSamples += std::int64_t(m_frame.size());
    if (!m_inUtterance) {
        if (speech && !m_vadWasSpeech)
            beginUtterance();
    } else {
        feedDecoders(m_frame.data(), int(m_frame.size()));
    }
    if (m_inUtterance && !speech && m_vadWasSpeech) {
        reportPartial(report);
        finishUtterance(report);
    }
    m_vadWasSpeech = speech;
}

void SpeechDecoder::reportPartial(const Report& report)
{
    if (!reportPartials || !report)
        return;
    const char* words = ps_get_hyp(m_library->grammar, nullptr);
    const QString partial = words ? QString::fromUtf8(words).simplified() : QString();
    if (partial.isEmpty() || partial == m_partial)
        return;
    // A provisional result is one the recogniser has formed: words heard for as long as a word takes,
    // scored against the open-vocabulary decoding as a final result is. Until then it is not posted,
    // and is looked at again with the next samples.
    if (wordFrames(ps_seg_iter(m_library->grammar)) < kShortestWordFrames)
        return;
    SpeechHypothesis hypothesis;
    hypothesis.words = partial;
    hypothesis.confidence = confidence();
    if (partialThreshold && !(hypothesis.confidence >= *partialThreshold))
        return;
    m_partial = partial;
    hypothesis.startSample = phraseStart(ps_seg_iter(m_library->grammar));
    report(hypothesis);
}

void SpeechDecoder::endStream(const Report& report)
{
    if (!m_inUtterance)
        return;
    // The stream's last samples, short of a frame, end the utterance too; they stay for the
    // detector's next frame should the stream go on.
    if (!m_frame.empty())
        feedDecoders(m_frame.data(), int(m_frame.size()));
    if (report) {
        finishUtterance(report);
        return;
    }
    ps_end_utt(m_library->grammar);
    ps_end_utt(m_library->open);
    m_inUtterance = false;
    m_utterance.clear();
}

void SpeechDecoder::finishUtterance(const Report& report)
{
    Library& lib = *m_library;
    ps_end_utt(lib.grammar);
    ps_end_utt(lib.open);
    m_inUtterance = false;
    const char* words = ps_get_hyp(lib.grammar, nullptr);
    SpeechHypothesis hypothesis;
    hypothesis.final = true;
    hypothesis.words = words ? QString::fromUtf8(words).simplified() : QString();
    if (!hypothesis.words.isEmpty()) {
        hypothesis.confidence = confidence();
        hypothesis.startSample = phraseStart(ps_seg_iter(lib.grammar));
        // Noise that the search fits a word to leaves it a few frames; no word is said that fast.
        if (wordFrames(ps_seg_iter(lib.grammar)) < kShortestWordFrames)
            hypothesis.confidence = -std::numeric_limits<double>::infinity();
    }
    m_utterance.clear();
    if (report && !hypothesis.words.isEmpty())
        report(hypothesis);
}

double SpeechDecoder::confidence() const
{
    // Acoustic scores over the phrase's own frames: the silence around it scores alike on both paths
    // and would dilute the difference by the length of the pauses.
    int from = -1;
    int to = -1;
    for (ps_seg_t* segment = ps_seg_iter(m_library->grammar); segment; segment = ps_seg_next(segment)) {
        if (isFiller(ps_seg_word(segment)))
            continue;
        int start = 0;
        int end = 0;
        ps_seg_frames(segment, &start, &end);
        if (from < 0)
            from = start;
        to = end;
    }
    if (from < 0)
        return -std::numeric_limits<double>::infinity();
    return (spanScore(ps_seg_iter(m_library->grammar), from, to) - spanScore(ps_seg_iter(m_library->open), from, to))
        / double(std::max(1, to - from + 1));
}

int SpeechDecoder::wordFrames(void* segments) const
{
    int frames = 0;
    for (auto* segment = static_cast<ps_seg_t*>(segments); segment; segment = ps_seg_next(segment)) {
        if (isFiller(ps_seg_word(segment)))
            continue;
        int start = 0;
        int end = 0;
        ps_seg_frames(segment, &start, &end);
        frames += end - start + 1;
    }
    return frames;
}

std::int64_t SpeechDecoder::phraseStart(void* segments) const
{
    auto* segment = static_cast<ps_seg_t*>(segments);
    int first = -1;
    int last = -1;
    for (; segment; segment = ps_seg_next(segment)) {
        if (isFiller(ps_seg_word(segment)))
            continue;
        int start = 0;
        int end = 0;
        ps_seg_frames(segment, &start, &end);
        first = start;
        last = end;
        ps_seg_free(segment);
        break;
    }
    if (first < 0)
        return m_utteranceStart;
    // The search puts a word's boundary a few frames off; its first sample of real sound is where
    // the word begins: the first one, from a little before the boundary, that reaches a tenth of the
    // word's loudest.
    const std::int64_t from = std::max<std::int64_t>(0, std::int64_t(first - 8) * samplesPerFrame);
    const std::int64_t wordFrom = std::int64_t(first) * samplesPerFrame;
    const std::int64_t to = std::min<std::int64_t>(std::int64_t(m_utterance.size()), std::int64_t(last + 1) * samplesPerFrame);
    int peak = 0;
    for (std::int64_t i = wordFrom; i < to; ++i)
        peak = std::max(peak, std::abs(int(m_utterance[std::size_t(i)])));
    std::int64_t onset = wordFrom;
    if (peak > 0) {
        for (std::int64_t i = from; i < to; ++i) {
            if (std::abs(int(m_utterance[std::size_t(i)])) * 10 >= peak) {
                onset = i;
                break;
            }
        }
    }
    return m_utteranceStart + onset;
}

} // namespace platform
