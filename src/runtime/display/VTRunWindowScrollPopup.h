#pragma once

#include "runtime/display/CXeScrollBar.h"

#include <QRect>

namespace vortelan {

class RunWindow;

// The thin scroll bar at the right edge of the primary run window: a child above the controls
// layer, see-through between its parts, never focused. Its notifications and the wheel go to the
// run window.
class VTRunWindowScrollPopup : public CXeScrollBar
{
    Q_OBJECT
public:
    explicit VTRunWindowScrollPopup(RunWindow* runWindow);
    ~VTRunWindowScrollPopup() override;

    // At rect (client coordinates of the run window), range 0..0, position 0, hidden.
    bool create(const QRect& rect);
    RunWindow* runWindow() const { return m_runWindow; }

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    RunWindow* m_runWindow;
};

// What the touch keyboard tells the run window: where it shows, and that it went. The run window
// scrolls the focused control clear of it.
class RuntimeInputPaneHandler
{
public:
    explicit RuntimeInputPaneHandler(RunWindow* runWindow);

    // The keyboard rectangle in the run window's client coordinates.
    bool Showing(const QRect& keyboardRect, bool ensureFocusedElementInView);
    bool Hiding(bool ensureFocusedElementInView);

    bool keyboardShowing = false;
    QRect keyboardRect;
    int keyboardHeight = 0;

private:
    RunWindow* m_runWindow;
};

} // namespace vortelan
