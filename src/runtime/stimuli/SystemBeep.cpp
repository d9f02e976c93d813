#include "runtime/stimuli/SystemBeep.h"

#include "platform/audio/ToneOutput.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/model/Property.h"
#include "runtime/stimuli/SoundPlayer.h"

#include <QFileInfo>

namespace vortelan {

namespace {

// The system's own answer to a frequency it cannot sound.
constexpr int invalidParameterError = 87;
// The audio output did not take the tone.
constexpr int audioOutputError = 1;

void postSystemError(int code, const QString& text, int line)
{
    postExecutionError(QStringLiteral("System error %1: %2\nLine %3, File %4")
                           .arg(code)
                           .arg(text)
                           .arg(line)
                           .arg(QFileInfo(QStringLiteral(__FILE__)).completeBaseName()));
}

} // namespace

// Named by its type alone, as the script knows it: systembeep.frequency.
SystemBeepBase::SystemBeepBase() : Stimulus(QString(), QString(), ElementType::systembeep)
{
    setImplicit(true);
    frequency = new Expression(this, QStringLiteral("750"), -1);
    duration = new Expression(this, QStringLiteral("250"), -1);
    SystemBeepBase::registerProperties();
}

SystemBeepBase::~SystemBeepBase()
{
    delete frequency;
    delete duration;
}

void SystemBeepBase::registerProperties()
{
    registerProperty(PropertyId::frequency, false, -1, aliasPropertyId);
    registerProperty(PropertyId::duration, false, -1, aliasPropertyId);
}

bool SystemBeepBase::getProperty(const Property& property, ExpressionValue& out)
{
    switch (property.id()) {
    case PropertyId::frequency:
        return frequency->evaluate(out);
    case PropertyId::duration:
        return duration->evaluate(out);
    default:
        return Stimulus::getProperty(property, out);
    }
}

bool SystemBeepBase::setProperty(const Property& property, const ExpressionValue& value)
{
    switch (property.id()) {
    case PropertyId::frequency:
        return frequency->setValue(value);
    case PropertyId::duration:
        return duration->setValue(value);
    default:
        return Stimulus::setProperty(property, value);
    }
}

SystemBeep::SystemBeep() = default;

bool SystemBeep::toneParameters(std::uint32_t& frequencyHz, std::uint32_t& durationMs)
{
    ExpressionValue value;
    duration->evaluate(value);
    // A negative duration would wrap to weeks of tone.
    durationMs = std::uint32_t(qMax<std::int64_t>(0, qMin<std::int64_t>(value.toInt64(), 0xFFFFFFFFll)));
    frequency->evaluate(value);
    const std::int64_t hz = value.toInt64();
    if (hz < 37 || hz > 32767) {
        postSystemError(invalidParameterError, QStringLiteral("The parameter is incorrect."), __LINE__);
        return false;
    }
    frequencyHz = std::uint32_t(hz);
    return true;
}

bool SystemBeep::prepare()
{
    if (m_prepared || skip)
        return true;
    QString error;
    if (!openAudioOutput(&error))
        postSystemError(audioOutputError, error, __LINE__);
    return Stimulus::prepare();
}

bool SystemBeep::present()
{
    std::uint32_t hz = 0;
    std::uint32_t ms = 0;
    if (!toneParameters(hz, ms))
        return true;
    // The audio output plays the queued samples on its own thread: the frames never wait for the tone,
    // and a second tone follows the first.
    QString error;
    if (!platform::ToneOutput::instance().play(hz, ms, &error))
        postSystemError(audioOutputError, error, __LINE__);
    return true;
}

} // namespace vortelan
