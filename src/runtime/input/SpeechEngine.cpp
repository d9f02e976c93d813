#include "runtime/input/SpeechEngine.h"

#include "platform/audio/AudioOutput.h"
#include "platform/speech/SpeechListener.h"
#include "platform/system/Clock.h"
#include "platform/system/Settings.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/input/InputMessage.h"
#include "runtime/model/Script.h"
#include "runtime/stimuli/Wave.h"

#include <QRegularExpression>
#include <QSettings>

namespace vortelan {

SpeechEngine* speechEngine = nullptr;

const char SpeechEngine::rejectionSetting[] = "5/Speech/RejectionThreshold";
// Measured on espeak-ng's seven English voices at two speeds against a four-word grammar: at 0 about
// seven in ten out-of-set words are rejected and one in five in-set words with them; lower it to
// reject fewer of both. By list size (bench_speech_rejection), a correct recognition scores from
// about -18 up, and words outside the list score as low or lower: no setting keeps every correct one
// and still rejects them.
const double SpeechEngine::defaultRejectionThreshold = 8.0;

namespace {

const QString kSourceFile = QStringLiteral("win\\SpeechEngine");

// The library's code for a request it cannot serve.
constexpr int kNotSupported = -1;

platform::SpeechModel& modelInUse()
{
    static platform::SpeechModel model = platform::SpeechModel::installed();
    return model;
}

QString wordKey(const QString& phrase)
{
    static const QRegularExpression separators(QStringLiteral("[^\\w']+"));
    return phrase.toLower().split(separators, Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

// Why samples of the format cannot be heard, in a few words for a person.
QString soundFormatProblem(const QByteArray& waveFormat, const QString& reason)
{
    const auto u16 = [&waveFormat](int at) {
        return waveFormat.size() >= at + 2 ? int(std::uint8_t(waveFormat[at]) | (std::uint8_t(waveFormat[at + 1]) << 8)) : 0;
    };
    if (u16(2) == 0)
        return QStringLiteral("The format has no channels.");
    if (u16(14) == 0)
        return QStringLiteral("The format has no bits per sample.");
    if (u16(4) == 0 && u16(6) == 0)
        return QStringLiteral("The format has no sample rate.");
    return QStringLiteral("The format (tag %1, %2 channels, %3 bits) cannot be read: %4")
        .arg(u16(0))
        .arg(u16(2))
        .arg(u16(14))
        .arg(reason);
}

bool isAutomaticRunMode()
{
    return currentScript && currentScript->monkeyMode >= Script::RunModeMonkey
        && currentScript->monkeyMode <= Script::RunModeScreenCapture;
}

} // namespace

SpeechEngineBase::~SpeechEngineBase() = default;

void reportSpeechError(int code, int line)
{
    postExecutionError(QStringLiteral("Speech Error %1: %2. \nLine %3, File %4")
                           .arg(code)
                           .arg(QStringLiteral("Speech Error"))
                           .arg(line)
                           .arg(kSourceFile));
}

void SpeechEngine::setModel(const platform::SpeechModel& model)
{
    modelInUse() = model.acousticModel.isEmpty() ? platform::SpeechModel::installed() : model;
}

SpeechEngine::SpeechEngine()
{
    const std::unique_ptr<QSettings> settings = platform::openSettings();
    bool ok = false;
    const double threshold = settings->value(QLatin1String(rejectionSetting)).toDouble(&ok);
    if (ok)
        rejectionThreshold = threshold;
    setLastRecognizedText(QStringLiteral("0"));
    speechEngine = this;
}

SpeechEngine::~SpeechEngine()
{
    m_listener.reset();
    if (speechEngine == this)
        speechEngine = nullptr;
}

bool SpeechEngine::load(bool notify, const QList<SpeechRule>& rules)
{
    QString reason;
    bool loaded = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        loaded = m_decoder.load(modelInUse(), &reason);
    }
    if (!loaded) {
        postExecutionError(QStringLiteral("Failed to load the Microsoft Speech Recognition Engine. Make sure the engine "
                                          "is installed.\nInternal error message: %1")
                               .arg(reason));
        return false;
    }
    m_notify = notify;
    m_listener = std::make_unique<platform::SpeechListener>(m_decoder, m_mutex);
    return loadScriptGrammar(rules);
}

bool SpeechEngine::addRule(const QString& name, const QStringList& phrases)
{
    QStringList missing;
    bool added = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        added = m_decoder.addGrammar(name, phrases, &missing);
        if (added) {
            QHash<QString, QString>& spellings = m_spellings[name];
            spellings.clear();
            for (const QString& phrase : phrases)
                spellings.insert(wordKey(phrase), phrase);
        }
    }
    for (const QString& word : qAsConst(missing))
        postScriptWarning(QStringLiteral("No pronunciation for the speech response '%1'.").arg(word));
    if (!added && missing.isEmpty()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        reportSpeechError(m_decoder.lastError(), __LINE__);
    }
    return added || !missing.isEmpty();
}

bool SpeechEngine::loadScriptGrammar(const QList<SpeechRule>& rules)
{
    for (const SpeechRule& rule : rules) {
        if (rule.phrases.isEmpty())
            continue;
        if (!addRule(rule.name, rule.phrases))
            return false;
    }
    return true;
}

bool SpeechEngine::setGrammar(const QString& ruleName, const QString& words)
{
    const QStringList phrases = words.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (phrases.isEmpty()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_decoder.addDictation()) {
            reportSpeechError(m_decoder.lastError(), __LINE__);
            return false;
        }
        return true;
    }
    if (!addRule(ruleName, phrases))
        return false;
    return activateRule(ruleName);
}

bool SpeechEngine::activateRule(const QString& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const QString search = name.isEmpty() ? QString::fromLatin1(platform::SpeechDecoder::dictationSearch) : name;
    if (name.isEmpty() && !m_decoder.addDictation()) {
        reportSpeechError(m_decoder.lastError(), __LINE__);
        return false;
    }
    if (!m_decoder.setSearch(search)) {
        reportSpeechError(m_decoder.lastError(), __LINE__);
        return false;
    }
    m_activeRule = name;
    m_ruleActive = true;
    return true;
}

bool SpeechEngine::deactivateRule(const QString& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_activeRule == name)
        m_ruleActive = false;
    return true;
}

bool SpeechEngine::resume()
{
    // The responder gives the answers in these modes and nothing heard would count: the capture
    // device is not opened, so that a machine without one runs them too.
    m_dropResults = isAutomaticRunMode();
    if (m_dropResults)
        return true;
    if (!m_listener) {
        reportSpeechError(kNotSupported, __LINE__);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_decoder.reportPartials = reportHypotheses;
        // A provisional result under a rule passes the rejection a final one does.
        m_decoder.partialThreshold =
            m_activeRule.isEmpty() ? std::optional<double>() : std::optional<double>(rejectionThreshold);
    }
    const int code = m_listener->start([this](const platform::SpeechHypothesis& hypothesis) { handle(hypothesis); });
    if (code != 0) {
        reportSpeechError(code, __LINE__);
        return false;
    }
    return true;
}

bool SpeechEngine::pause()
{
    if (m_listener)
        m_listener->stop();
    return true;
}

bool SpeechEngine::isListening() const
{
    return m_listener && m_listener->isRunning();
}

void SpeechEngine::markStart(std::int64_t fromTicks)
{
    m_markSample = m_listener ? m_listener->samplesCaptured() : 0;
    m_markTicks = fromTicks > 0 ? fromTicks : platform::clockTicks();
    m_latency = 0;
}

bool SpeechEngine::flushMessages()
{
    platform::RunThreadQueue::instance().removeRange(WM_SPEECH_RESULT, WM_SPEECH_RESULT);
    return true;
}

QString SpeechEngine::spelling(const QString& rule, const QString& words) const
{
    return m_spellings.value(rule).value(words, words);
}

void SpeechEngine::handle(const platform::SpeechHypothesis& hypothesis)
{
    // On the recogniser thread, with the decoder's lock held.
    if (!m_notify || m_dropResults || !m_ruleActive)
        return;
    if (hypothesis.final && !m_activeRule.isEmpty() && hypothesis.confidence < rejectionThreshold)
        return;
    if (!hypothesis.final && !reportHypotheses)
        return;
    std::int64_t latency = (hypothesis.startSample - m_markSample.load()) * 1000 / platform::SpeechDecoder::sampleRate;
    // From the response's start: the stream is placed on the clock where its first sample was taken,
    // so that the time before the capture began is counted in.
    const std::int64_t first = m_listener ? m_listener->firstSampleTicks() : 0;
    if (first > 0 && m_markTicks.load() > 0) {
        const std::int64_t onset =
            first + hypothesis.startSample * platform::kClockFrequency / platform::SpeechDecoder::sampleRate;
        const std::int64_t ticks = onset - m_markTicks.load();
        latency = ticks >= 0 ? ticks / (platform::kClockFrequency / 1000) : -1;
    }
    onRecognition(hypothesis.final ? recognitionEvent : hypothesisEvent, spelling(m_activeRule, hypothesis.words), latency);
}

bool SpeechEngine::onRecognition(int eventId, const QString& text, std::int64_t latency)
{
    if (isAutomaticRunMode())
        return true;
    m_latency = latency;
    if (latency < 0)
        return true;
    return postSpeechResult(eventId, text.isEmpty() ? QStringLiteral("0") : text, latency);
}

bool SpeechEngine::recognizeFile(const QString& path, const QString& ruleName, QString& text, QString* problem)
{
    text = QStringLiteral("?");
    const auto unheard = [problem](const QString& why) {
        if (problem)
            *problem = why;
        return false;
    };
    unheard(QString());
    Wave wave(nullptr, path);
    if (!wave.load(nullptr, path))
        return unheard(wave.problem());
    std::vector<std::int16_t> samples;
    QString reason;
    const platform::SampleFormat format = platform::sampleFormatOfWaveFormat(wave.format());
    // The file's row says why it was not heard; the recording is no fault of the program to report.
    if (!platform::convertSamples(format, wave.data(), 1, platform::SpeechDecoder::sampleRate, samples, &reason))
        return unheard(soundFormatProblem(wave.format(), reason));
    if (wave.data().isEmpty())
        return unheard(QStringLiteral("The data chunk is empty: the file holds no sound."));
    if (!activateRule(ruleName))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    QString recognised;
    const auto take = [&](const platform::SpeechHypothesis& hypothesis) {
        if (!hypothesis.final || (!ruleName.isEmpty() && hypothesis.confidence < rejectionThreshold))
            return;
        recognised = spelling(ruleName, hypothesis.words);
    };
    // Each recording on its own: what the recogniser made of one must not depend on those before it.
    m_decoder.startFirstStream();
    // In the capture device's buffers, so that a file is heard as the microphone would be, then a
    // second of silence, which ends an utterance still open at the file's end.
    constexpr int step = 256;
    for (std::size_t at = 0; at < samples.size(); at += step)
        m_decoder.process(samples.data() + at, int(std::min<std::size_t>(step, samples.size() - at)), take);
    const std::vector<std::int16_t> silence(step, 0);
    for (int i = 0; i < platform::SpeechDecoder::sampleRate / step && m_decoder.inUtterance(); ++i)
        m_decoder.process(silence.data(), step, take);
    m_decoder.endStream(take);
    m_ruleActive = false;
    if (!recognised.isEmpty())
        text = recognised;
    return true;
}

bool SpeechEngine::showMicrophoneWizard(QWidget*)
{
    return false;
}

bool SpeechEngine::showTrainingWizard(QWidget*)
{
    return false;
}

QList<QStringList> SpeechEngine::ruleWords(const QString& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_decoder.grammarWords(name);
}

bool SpeechEngine::hasDictation() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_decoder.hasSearch(QString::fromLatin1(platform::SpeechDecoder::dictationSearch));
}

QString SpeechEngine::activeRule() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ruleActive ? m_activeRule : QString();
}

} // namespace vortelan
