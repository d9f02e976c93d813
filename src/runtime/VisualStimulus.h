#pragma once

#include "runtime/Stimulus.h"

namespace vortelan {

// Base of the stimuli that are drawn (clearscreen, clock, html, picture, shape, text, video).
// Seam: what the attribute parsers use of them; the operations fail loudly until the visual
// stimuli land.
class VisualStimulus : public Stimulus
{
public:
    VisualStimulus(const QString& name, const QString& label, int type);
    VisualStimulus(Element* parent, const QString& name, ElementCreationKind kind, int type);
    ~VisualStimulus() override;

    bool isVisualStimulus() const override { return true; }

    // Places the stimulus at a point of the desktop, in pixels.
    virtual void setDesktopPosition(int x, int y);

    // 0-based, from /monitor.
    int monitor = 0;
};

} // namespace vortelan
