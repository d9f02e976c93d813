/*
 * Supplies the base operations of a stimulus with bodies that report and do nothing else. Each
 * operation formats its own call text, with its argument or the element's qualified name filled in
 * where it has one, and passes it to stimulusSeam, which raises an assertion under the source name
 * Stimulus. Those with a bool result then answer false, so a caller sees a failed step. Items,
 * selector and counter stay untouched throughout.
 */
#include "runtime/Stimulus.h"

#include "runtime/MessagePosting.h"

namespace vortelan {

namespace {

void stimulusSeam(const QString& call)
{
    // __LINE__ expands here, so every report carries this same line number; the call text alone
    // tells which operation was reached.
    reportAssertion(QStringLiteral("Stimulus::%1 failed").arg(call), __LINE__, QStringLiteral("Stimulus"));
}

} // namespace

Stimulus::Stimulus(const QString& name, const QString& label, int type) : Element(name, label, type) {}

Stimulus::Stimulus(Element* parent, const QString& name, ElementCreationKind kind, int type)
    : Element(parent, name, kind, type)
{
}

Stimulus::~Stimulus() = default;

// Seam: item texts, their selector and their properties come with the stimuli.
void Stimulus::appendItem(const QString& text)
{
    stimulusSeam(QStringLiteral("appendItem(%1)").arg(text));
}

void Stimulus::registerItemProperties()
{
    stimulusSeam(QStringLiteral("registerItemProperties"));
}

void Stimulus::initializeItems()
{
    stimulusSeam(QStringLiteral("initializeItems"));
}

void Stimulus::setItemFormat(int format)
{
    stimulusSeam(QStringLiteral("setItemFormat(%1)").arg(format));
}

// Seam: staging, presenting, erasing and onsets come with the stimuli.
bool Stimulus::startAnimations(std::int64_t timeMs)
{
    stimulusSeam(QStringLiteral("startAnimations(%1)").arg(timeMs));
    return false;
}

bool Stimulus::stage()
{
    stimulusSeam(QStringLiteral("stage(%1)").arg(m_qualifiedName));
    return false;
}

bool Stimulus::present()
{
    stimulusSeam(QStringLiteral("present(%1)").arg(m_qualifiedName));
    return false;
}

bool Stimulus::erase()
{
    stimulusSeam(QStringLiteral("erase(%1)").arg(m_qualifiedName));
    return false;
}

bool Stimulus::isPlaying()
{
    stimulusSeam(QStringLiteral("isPlaying(%1)").arg(m_qualifiedName));
    // False is also the answer of a medium that has finished, so the result alone does not show
    // that the call failed.
    return false;
}

void Stimulus::addStimulusOnset(std::int64_t timeMs)
{
    stimulusSeam(QStringLiteral("addStimulusOnset(%1)").arg(timeMs));
}

} // namespace vortelan
