/*
 * Drives a pop-up hint from being shown to being hidden. showTip() stores the position, topic and
 * hover rectangle, sizes the label to its text, starts the application-wide event filter and arms
 * the expiry timer. From then on the tip goes away through either timer, through a press, wheel
 * turn or focus change seen by the filter, or through a click on a tip without a topic. Hiding by
 * any of these ends in the Hide event, which takes the filter off again until the next showTip().
 */
#include "workbench/editor/VTSciTip.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QTimerEvent>
#include <QWindow>

#include <algorithm>

// For example, 250 characters give 10000 + 40 * 150 = 16000 ms, while 100 or fewer stay at 10000
// ms.
int VTSciTip::displayTime(int textLength)
{
    return 10000 + 40 * std::max(0, textLength - 100);
}

VTSciTip::VTSciTip(QWidget* owner, const QFont& font)
    : QLabel(owner, Qt::ToolTip | Qt::BypassGraphicsProxyWidget), m_owner(owner)
{
    setFocusPolicy(Qt::NoFocus);
    QPalette tipPalette = owner ? owner->palette() : palette();
    tipPalette.setColor(QPalette::All, QPalette::Window, QColor(QStringLiteral("#FAFAFA")));
    tipPalette.setColor(QPalette::All, QPalette::Text, Qt::black);
    // A label draws its text in the window-text colour.
    tipPalette.setColor(QPalette::All, QPalette::WindowText, Qt::black);
    setPalette(tipPalette);
    setAlignment(Qt::AlignLeft);
    setMargin(5);
    setIndent(1);
    setFont(font);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(0);
    setMidLineWidth(0);
    setMouseTracking(true);
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
}

VTSciTip::~VTSciTip()
{
    setWatching(false);
}

void VTSciTip::showTip(const QPoint& position, const QString& text, const QString& helpTopic, const QRect& hoverRect,
                       Qt::TextFormat format)
{
    // The same tip asked for again is not laid out or moved anew; it only gets its full display
    // time back.
    if (isVisible() && this->text() == text && m_position == position && textFormat() == format) {
        restartExpireTimer();
        return;
    }
    if (text.isEmpty()) {
        hide();
        return;
    }
    m_position = position;
    m_helpTopic = helpTopic;
    m_hoverRect = hoverRect;
    setTextFormat(format);
    setText(text);
    QSize size = sizeHint() + QSize(1, 0);
    // Fonts of this ascent and descent lose the lowest pixel row of their descenders otherwise.
    const QFontMetrics metrics(font());
    if (metrics.descent() == 2 && metrics.ascent() >= 11)
        size.rheight() += 1;
    resize(size);
    setWatching(true);
    // This has to follow setText(), because the interval is computed from the label's current
    // text.
    restartExpireTimer();
    move(position.x() - indent(), position.y());
    show();
}

void VTSciTip::hideTip()
{
    // A running delay is not started again, so repeated calls cannot keep postponing the hide.
    if (!m_hideTimer.isActive())
        startHideTimer();
}

void VTSciTip::restartExpireTimer()
{
    m_expireInterval = displayTime(text().size());
    m_expireTimer.start(m_expireInterval, this);
    ++m_expireArmCount;
    // A delay left over from an earlier leave would otherwise hide the renewed tip within 300 ms.
    m_hideTimer.stop();
}

void VTSciTip::startHideTimer()
{
    m_hideInterval = hideDelay;
    m_hideTimer.start(m_hideInterval, this);
}

void VTSciTip::setWatching(bool on)
{
    // m_watching keeps installation and removal paired, and qApp is null once the application
    // object is gone.
    if (on == m_watching || !qApp)
        return;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
    m_watching = on;
}

void VTSciTip::timerEvent(QTimerEvent* e)
{
    // An inactive QBasicTimer has the id 0, which no timer event carries. Both timers are stopped
    // because a QBasicTimer repeats until told otherwise.
    if (e->timerId() == m_hideTimer.timerId() || e->timerId() == m_expireTimer.timerId()) {
        m_hideTimer.stop();
        m_expireTimer.stop();
        hide();
        return;
    }
    QLabel::timerEvent(e);
}

bool VTSciTip::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        if (!m_helpTopic.isEmpty())
            emit clicked(m_helpTopic);
        else
            hide();
        // The click was the tip's: a popup that handed it on stays open.
        QLabel::event(e);
        // Set after the base class has run, since QLabel may leave the event ignored.
        e->accept();
        return true;
    }
    case QEvent::Leave:
        if (!m_hideTimer.isActive())
            startHideTimer();
        break;
    case QEvent::Hide:
        setWatching(false);
        break;
    default:
        break;
    }
    return QLabel::event(e);
}

bool VTSciTip::eventFilter(QObject* watched, QEvent* e)
{
    if (!isVisible())
        return false;
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // A press on the tip reaches it through its window, or through the popup that holds the
        // mouse (the completion list hands such presses on to the tip).
        const bool onTip = watched == this || (windowHandle() && watched == windowHandle()) ||
                           frameGeometry().contains(static_cast<QMouseEvent*>(e)->globalPos());
        if (!onTip)
            hide();
        break;
    }
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::Wheel:
        hide();
        break;
    case QEvent::MouseMove: {
        // The owner's mouse moves reach it, or its viewport when it scrolls.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!m_owner || !widget || !(widget == m_owner || m_owner->isAncestorOf(widget)))
            break;
        // A delay that already runs is left alone, so further moves outside the rectangle do not
        // prolong it; moving back inside does not cancel it either.
        if (m_hoverRect.isNull() || m_hideTimer.isActive())
            break;
        const QPoint inOwner = m_owner->mapFromGlobal(static_cast<QMouseEvent*>(e)->globalPos());
        if (!m_hoverRect.contains(inOwner))
            startHideTimer();
        break;
    }
    default:
        break;
    }
    // The filter only observes: each event still reaches its receiver, even one that hid the tip.
    return false;
}
