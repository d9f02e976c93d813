/*
 * Links the run window to its scroll bar and to the touch keyboard. The bar hands its notification
 * codes on and starts empty and hidden, while the handler records where the keyboard is and then
 * scrolls the window. Its public fields are set before the window is called, so whatever reads
 * them during those calls sees the new state.
 */
#include "runtime/display/VTRunWindowScrollPopup.h"

#include "runtime/display/RunWindow.h"
#include "runtime/display/VTResponseKeyboardWnd.h"

#include <QApplication>
#include <QDebug>
#include <QWheelEvent>

namespace vortelan {

VTRunWindowScrollPopup::VTRunWindowScrollPopup(RunWindow* runWindow)
    : CXeScrollBar(false, runWindow), m_runWindow(runWindow)
{
    setObjectName(QStringLiteral("VTRunWindowScrollPopup"));
    setFocusPolicy(Qt::NoFocus);
    setSeeThrough(true);
    setOwner([this](int code, int) { m_runWindow->onVScroll(code); });
}

VTRunWindowScrollPopup::~VTRunWindowScrollPopup() = default;

bool VTRunWindowScrollPopup::create(const QRect& rect)
{
    setGeometry(rect);
    setRange(0, 0, false);
    setPos(0, false);
    hide();
    return true;
}

void VTRunWindowScrollPopup::wheelEvent(QWheelEvent* event)
{
    // The run window took the wheel when its window saw it.
    event->accept();
}

// ---- Touch keyboard ----

namespace {

QString rectText(const QRect& rect)
{
    // QRect's right and bottom are the last pixels inside, so one is added: a rectangle at (0,600)
    // of 800 by 200 reads (0,600,800,800).
    return QStringLiteral("(%1,%2,%3,%4)").arg(rect.left()).arg(rect.top()).arg(rect.right() + 1).arg(rect.bottom() + 1);
}

} // namespace

RuntimeInputPaneHandler::RuntimeInputPaneHandler(RunWindow* runWindow) : m_runWindow(runWindow) {}

bool RuntimeInputPaneHandler::Showing(const QRect& rect, bool ensureFocusedElementInView)
{
    // Showing may come again with another rectangle; the bar is resized only on the change from
    // hidden to shown, but the scroll offset is worked out each time.
    const bool wasShowing = keyboardShowing;
    keyboardShowing = true;
    keyboardRect = rect;
    keyboardHeight = rect.height();
    int offset = 0;
    bool intersects = false;
    QRect focusRect;
    QWidget* focused = QApplication::focusWidget();
    // mapTo needs the run window to be an ancestor of the focused widget; without such a widget
    // the offset stays 0.
    if (focused && focused != m_runWindow && m_runWindow->isAncestorOf(focused)) {
        // Both in the run window's client coordinates.
        focusRect = QRect(focused->mapTo(m_runWindow, QPoint(0, 0)), focused->size());
        intersects = focusRect.intersects(rect);
        // A keyboard starting at 600 over a control from 580 to 620 gives the smaller of 600 and
        // 620, so 600.
        if (intersects)
            offset = qMin(rect.top(), focusRect.bottom() + 1);
    }
    if (!wasShowing)
        m_runWindow->resizeScrollPopup();
    m_runWindow->scrollTo(offset);
    qDebug().noquote() << QStringLiteral("RuntimeInputPaneHandler::Showing(%1) keyboardRect=%2 focusRect=%3 intersects=%4 yOffset=%5")
                              .arg(ensureFocusedElementInView ? 1 : 0)
                              .arg(rectText(rect), rectText(focusRect), intersects ? QStringLiteral("true") : QStringLiteral("false"))
                              .arg(offset);
    return true;
}

bool RuntimeInputPaneHandler::Hiding(bool ensureFocusedElementInView)
{
    qDebug().noquote() << QStringLiteral("RuntimeInputPaneHandler::Hiding(%1)").arg(ensureFocusedElementInView ? 1 : 0);
    const bool wasShowing = keyboardShowing;
    keyboardShowing = false;
    keyboardRect = QRect();
    keyboardHeight = 0;
    m_runWindow->scrollTo(0);
    // A Hiding without a Showing before it still clears the fields and scrolls to the top, but
    // leaves bar and strip alone.
    if (wasShowing) {
        m_runWindow->resizeScrollPopup();
        // The touch keyboard covered the strip; it comes back on top.
        if (VTResponseKeyboardWnd* strip = m_runWindow->responseKeyboard())
            strip->raise();
    }
    return true;
}

} // namespace vortelan
