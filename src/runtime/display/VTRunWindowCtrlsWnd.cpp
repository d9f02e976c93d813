#include "runtime/display/VTRunWindowCtrlsWnd.h"

#include "runtime/display/RunWindow.h"

#include <QChildEvent>
#include <QEvent>
#include <QGestureEvent>

namespace vortelan {

VTRunWindowCtrlsWnd::VTRunWindowCtrlsWnd(RunWindow* runWindow, int monitorIndex)
    : QWidget(runWindow), m_runWindow(runWindow)
{
    setWindowTitle(QStringLiteral("Vortelan Controls Window %1").arg(monitorIndex));
    setObjectName(windowTitle());
    // Nothing of its own is painted: what shows between the controls is the frame below them.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    // A pan moves the content of a page taller than the window.
    grabGesture(Qt::PanGesture);
}

VTRunWindowCtrlsWnd::~VTRunWindowCtrlsWnd() = default;

bool VTRunWindowCtrlsWnd::event(QEvent* event)
{
    if (event->type() == QEvent::Gesture) {
        auto* gesture = static_cast<QGestureEvent*>(event);
        if (auto* pan = static_cast<QPanGesture*>(gesture->gesture(Qt::PanGesture))) {
            const int dy = int(pan->delta().y());
            if (dy != 0)
                m_runWindow->scrollTo(m_runWindow->scrollOffset() - dy);
            gesture->accept(pan);
            return true;
        }
    }
    if (event->type() == QEvent::ChildPolished) {
        if (auto* control = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            m_runWindow->colourControl(control);
    }
    return QWidget::event(event);
}

} // namespace vortelan
