#include "runtime/display/VTRunWindowCtrlsWnd.h"

#include "runtime/display/RunWindow.h"

#include <QChildEvent>
#include <QEvent>

namespace vortelan {

VTRunWindowCtrlsWnd::VTRunWindowCtrlsWnd(RunWindow* runWindow, int monitorIndex)
    : QWidget(runWindow), m_runWindow(runWindow)
{
    setWindowTitle(QStringLiteral("Vortelan Controls Window %1").arg(monitorIndex));
    setObjectName(windowTitle());
    // Nothing of its own is painted: what shows between the controls is the frame below them.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

VTRunWindowCtrlsWnd::~VTRunWindowCtrlsWnd() = default;

bool VTRunWindowCtrlsWnd::event(QEvent* event)
{
    if (event->type() == QEvent::ChildPolished) {
        if (auto* control = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            m_runWindow->colourControl(control);
    }
    return QWidget::event(event);
}

} // namespace vortelan
