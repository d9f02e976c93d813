#pragma once

#include "runtime/model/KeywordTables.h"
#include "runtime/events/Trial.h"

#include <QString>

namespace vortelan {

// A rating-scale question: a trial whose response is one point of a scale.
// Seam: "Questions: likert, open-ended, naming trial, the response keyboard strip and the drag window"
// Likert questions come with the event engine; this declares the two operations the /anchors
// and /buttonvalues parsers call, which fail loudly until then.
class Likert : public Trial
{
public:
    Likert(const QString& name, const QString& label, int type = ElementType::likert);
    ~Likert() override;

    // One /anchors entry: the label shown at scale point `point` (1-based; -1 when the entry had no
    // number). Reports a missing part, a point beyond the scale and a point labelled twice.
    virtual void setAnchor(const QString& text, int point);
    // One /buttonvalues entry: the value recorded for scale point `point`.
    virtual void setButtonValue(const QString& text, int point);
};

} // namespace vortelan
