#include "runtime/events/Likert.h"

#include "runtime/base/MessagePosting.h"

namespace vortelan {

Likert::Likert(const QString& name, const QString& label, int type) : Trial(name, label, type) {}

Likert::~Likert() = default;

// Seam: "Questions: likert, open-ended, naming trial, the response keyboard strip and the drag window"
// The scale, its anchors and its button values come with the event engine.
void Likert::setAnchor(const QString& text, int point)
{
    reportAssertion(QStringLiteral("Likert::setAnchor(%1, %2) failed").arg(text).arg(point), __LINE__,
                    QStringLiteral("Likert"));
}

void Likert::setButtonValue(const QString& text, int point)
{
    reportAssertion(QStringLiteral("Likert::setButtonValue(%1, %2) failed").arg(text).arg(point), __LINE__,
                    QStringLiteral("Likert"));
}

} // namespace vortelan
