#pragma once

#include "runtime/model/KeywordTables.h"
#include "runtime/stimuli/VisualStimulus.h"

namespace vortelan {

// Seam: "Pictures, shapes, animations, clocks and animated GIFs"
// Pictures come with the stimuli; this declares what the attribute parsers call.
class Picture : public VisualStimulus
{
public:
    Picture(const QString& name, const QString& label, int type = ElementType::picture);
    Picture(Element* parent, const QString& name, ElementCreationKind kind, int type = ElementType::picture);
    ~Picture() override;

    // Sets the width and height expressions from numbers in a unit (an index of unitNames).
    virtual void setSize(double width, double height, int unit);
};

} // namespace vortelan
