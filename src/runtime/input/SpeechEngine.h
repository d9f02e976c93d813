#pragma once

#include "platform/speech/SpeechDecoder.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class QWidget;

namespace platform {
class SpeechListener;
}

namespace vortelan {

// One trial's rule: its qualified name and the phrases it accepts, as the script spells them.
struct SpeechRule
{
    QString name;
    QStringList phrases;
};

// The operations the run and the workbench's tools call on a speech recogniser.
class SpeechEngineBase
{
public:
    virtual ~SpeechEngineBase();
    // The response's start, in clock ticks (0: now).
    virtual void markStart(std::int64_t fromTicks = 0) = 0;
    virtual std::int64_t latency() const = 0;
    virtual bool resume() = 0;
    virtual bool pause() = 0;
    virtual bool activateRule(const QString& name) = 0;
    virtual bool deactivateRule(const QString& name) = 0;
    virtual bool setGrammar(const QString& ruleName, const QString& words) = 0;
    virtual bool loadScriptGrammar(const QList<SpeechRule>& rules) = 0;
    virtual bool load(bool notify, const QList<SpeechRule>& rules) = 0;
    virtual bool flushMessages() = 0;
};

// Speech recognition as a response device: one rule per trial with speech phrases, switched on and
// off trial by trial; while resumed, a recogniser thread decodes the microphone and posts each
// recognition (38) and, when asked, each new provisional result (39) to the run thread as
// WM_SPEECH_RESULT with its own text and latency. A closed grammar always answers something, so a
// result whose confidence against an open-vocabulary decoding of the same audio is below the
// rejection threshold is no recognition at all.
class SpeechEngine final : public SpeechEngineBase
{
public:
    static constexpr int recognitionEvent = 38;
    static constexpr int hypothesisEvent = 39;
    // The setting "5/Speech/RejectionThreshold" and its default.
    static const char rejectionSetting[];
    static const double defaultRejectionThreshold;

    // Becomes speechEngine; lastRecognizedText becomes "0".
    SpeechEngine();
    ~SpeechEngine() override;

    // Loads the recogniser (the model of setModel, else the installed one) and the rules. With notify
    // results are posted; without, only recognizeFile reads them.
    bool load(bool notify, const QList<SpeechRule>& rules = {}) override;
    bool loadScriptGrammar(const QList<SpeechRule>& rules) override;
    // One rule of the words, one a line; with no words, dictation.
    bool setGrammar(const QString& ruleName, const QString& words) override;
    // Empty name: dictation.
    bool activateRule(const QString& name) override;
    bool deactivateRule(const QString& name) override;
    // Opens the 16-kHz capture stream and listens; pause closes it and drops the open utterance.
    bool resume() override;
    bool pause() override;
    // Latencies count from here (clock ticks; 0: now): the stream's samples are placed on the clock
    // where its first one was taken.
    void markStart(std::int64_t fromTicks = 0) override;
    std::int64_t latency() const override { return m_latency.load(); }
    // Removes every waiting WM_SPEECH_RESULT.
    bool flushMessages() override;

    // Recognises a wave file with the named rule (empty: dictation), on its own: the files recognised
    // before it change nothing. text becomes "?" and stays so unless a phrase is recognised. problem,
    // when given, says why a file could not be heard at all (empty when it was heard).
    bool recognizeFile(const QString& path, const QString& ruleName, QString& text, QString* problem = nullptr);
    // This recogniser has no wizards: the question fails without an error message, since nothing went
    // wrong; the workbench tells the user so in a box of its own.
    bool showMicrophoneWizard(QWidget* parent);
    bool showTrainingWizard(QWidget* parent);

    // Hands one result to the run thread (not in the responder's run modes); false when the latency
    // is negative or posting failed.
    bool onRecognition(int eventId, const QString& text, std::int64_t latency);

    // The word sequences a rule was made of; empty for none.
    QList<QStringList> ruleWords(const QString& name) const;
    QString activeRule() const;
    bool hasDictation() const;
    bool isListening() const;
    double rejectionThreshold = defaultRejectionThreshold;
    // Post provisional results (39) as well.
    bool reportHypotheses = false;

    // Tests point the engine at another model folder; empty restores the installed one.
    static void setModel(const platform::SpeechModel& model);

private:
    bool addRule(const QString& name, const QStringList& phrases);
    // The script's spelling of decoded words under the active rule.
    QString spelling(const QString& rule, const QString& words) const;
    void handle(const platform::SpeechHypothesis& hypothesis);

    mutable std::mutex m_mutex;
    platform::SpeechDecoder m_decoder;
    std::unique_ptr<platform::SpeechListener> m_listener;
    QHash<QString, QHash<QString, QString>> m_spellings;
    QString m_activeRule;
    bool m_ruleActive = false;
    bool m_notify = false;
    bool m_dropResults = false;
    std::atomic<std::int64_t> m_markSample{0};
    std::atomic<std::int64_t> m_markTicks{0};
    std::atomic<std::int64_t> m_latency{0};
};

// The run's recogniser, or null.
extern SpeechEngine* speechEngine;

// "Speech Error %1: Speech Error. \nLine %2, File win\SpeechEngine".
void reportSpeechError(int code, int line);

} // namespace vortelan
