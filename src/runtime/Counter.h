#pragma once

#include "runtime/Selector.h"

namespace vortelan {

class Stimulus;

// Seam: counters come with the selectors; this declares what the attribute parsers call, and each of
// these operations fails loudly until then.
class Counter : public Selector
{
public:
    Counter(const QString& name, const QString& label);
    Counter(Element* parent, const QString& name, ElementCreationKind kind);
    ~Counter() override;

    // A counter whose current value this counter must not select.
    virtual void addNotSelector(Counter* counter);
    // A stimulus whose current item this counter must not select.
    virtual void addNotValue(Stimulus* stimulus);
    // The counter or list (or the stimulus) that a current, linked or next counter follows.
    virtual void setLinkedSelector(Element* selector);
    virtual void setLinkedStimulus(Element* stimulus);
};

} // namespace vortelan
