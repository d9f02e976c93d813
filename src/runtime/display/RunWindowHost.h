#pragma once

#include "runtime/model/ColorValue.h"

class QWidget;

namespace vortelan {

// What the display asks of the run window of a monitor: where frames are shown, the colour the
// screen was last filled with, and how far the content is scrolled.
//
// The run window (RunWindow) implements this interface and enters itself with registerRunWindowHost
// while it exists; the display reaches it through findRunWindowHost, so tests of the display can enter
// a plain widget instead.
class IRunWindowHost
{
public:
    virtual ~IRunWindowHost();

    virtual int monitorIndex() const = 0;
    // The widget frames are shown on: the controls layer when it exists, else the window itself.
    // Its font is the one text without a font of its own is set in.
    virtual QWidget* presenterHost() const = 0;
    virtual ColorValue screenColor() const = 0;
    virtual void setScreenColor(const ColorValue& colour) = 0;
    // Pixels the content is scrolled up by.
    virtual int scrollOffset() const = 0;
    // Repaints the scroll popup at once, when it exists.
    virtual void redrawScrollPopup() = 0;
};

void registerRunWindowHost(IRunWindowHost* host);
void unregisterRunWindowHost(IRunWindowHost* host);
// The first registered run window of that monitor, or null.
IRunWindowHost* findRunWindowHost(int monitor);

} // namespace vortelan
