#include "runtime/VisualStimulus.h"

#include "runtime/MessagePosting.h"

namespace vortelan {

VisualStimulus::VisualStimulus(const QString& name, const QString& label, int type) : Stimulus(name, label, type) {}

VisualStimulus::VisualStimulus(Element* parent, const QString& name, ElementCreationKind kind, int type)
    : Stimulus(parent, name, kind, type)
{
}

VisualStimulus::~VisualStimulus() = default;

// Seam: desktop positions are turned into the stimulus's position by the visual stimuli.
void VisualStimulus::setDesktopPosition(int x, int y)
{
    reportAssertion(QStringLiteral("VisualStimulus::setDesktopPosition(%1, %2) failed").arg(x).arg(y), __LINE__,
                    QStringLiteral("VisualStimulus"));
}

} // namespace vortelan
