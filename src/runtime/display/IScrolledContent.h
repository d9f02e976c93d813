#pragma once

#include "runtime/model/PropertyBag.h"

namespace vortelan {

// Content taller than the run window (a survey page) that draws itself again on demand. The display
// keeps only the window's band of it, so after the band moves (a scroll) it asks the content for
// the band's rows; nothing else of the content is kept as pixels.
class IScrolledContent
{
public:
    virtual ~IScrolledContent() = default;
    // Draws the rows of the monitor's band into its back buffer, without a present; false on a
    // failed draw.
    virtual bool drawBand(int monitor) = 0;
    // What to bring into view with a control at the rectangle (content pixels) when it takes the
    // focus: the control and what belongs with it. The control alone by default.
    virtual Rect areaShownWith(const Rect& control) const { return control; }
};

} // namespace vortelan
