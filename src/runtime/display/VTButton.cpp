#include "runtime/display/VTButton.h"

#include "platform/graphics/DevicePixels.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/model/DefaultsSettings.h"
#include "runtime/model/Script.h"
#include "runtime/display/RunWindowHost.h"
#include "runtime/display/VTFont.h"

#include <QDebug>
#include <QMouseEvent>
#include <QTouchEvent>

namespace vortelan {

namespace {

// The parent of the run's controls: the primary run window's controls layer, or the window itself.
QWidget* controlsLayer()
{
    IRunWindowHost* host = findRunWindowHost(0);
    return host ? host->presenterHost() : nullptr;
}

bool rightToLeft()
{
    const DefaultsSettings* defaults = currentScript ? currentScript->defaultsSettings() : nullptr;
    return defaults && defaults->isBidirectional();
}

int scrollOffset()
{
    IRunWindowHost* host = findRunWindowHost(0);
    return host ? host->scrollOffset() : 0;
}

} // namespace

VTButton::VTButton(QWidget* parent) : QPushButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_AcceptTouchEvents);
    QPushButton::hide();
}

VTButton::~VTButton() = default;

bool VTButton::place(const QString& text, const Rect& rect, int controlId, QWidget* parent, VTFont* font)
{
    if (!parent)
        return false;
    setParent(parent);
    setLayoutDirection(rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    QPushButton::setText(text);
    m_controlId = controlId;
    const int offset = scrollOffset();
    // On the run window a script's rectangle and font are device pixels; the keyboard strip lays its
    // keys out in its own.
    const bool onRunWindow = parent == controlsLayer();
    const QRect placed(rect.x, rect.y - offset, rect.w, rect.h);
    if (onRunWindow)
        platform::setDeviceGeometry(this, placed);
    else
        setGeometry(placed);
    if (font) {
        if (const QFont* handle = font->handle())
            setFont(onRunWindow ? platform::deviceFont(this, *handle) : *handle);
    } else if (onRunWindow) {
        // The run window's own font, which the desktop's DPI would grow, in the pixels it has at 96 DPI:
        // the label keeps the size the page around it is laid out for, and that it was measured in.
        setFont(platform::deviceFont(this, platform::fontAt96Dpi(parent->font())));
    }
    m_rect = rect;
    m_created = true;
    QPushButton::show();
    return true;
}

bool VTButton::create(const QString& text, const Rect& rect, int controlId, VTFont* font, bool raised)
{
    setFlat(!raised);
    return place(text, rect, controlId, controlsLayer(), font);
}

bool VTButton::createPush(const QString& text, const Rect& rect, int controlId, QWidget* parent, VTFont* font)
{
    m_forwarding = true;
    qDebug().noquote() << QStringLiteral("VTButton::createPush text='%1' id=%2").arg(text, QString::number(controlId));
    setFlat(false);
    return place(text, rect, controlId, parent ? parent : controlsLayer(), font);
}

bool VTButton::redraw()
{
    if (!m_created)
        return false;
    repaint();
    return true;
}

bool VTButton::isCreated() const
{
    return m_created;
}

Rect VTButton::rect() const
{
    return m_rect;
}

void VTButton::setText(const QString& text)
{
    QPushButton::setText(text);
}

bool VTButton::show()
{
    const bool wasVisible = isVisible();
    QPushButton::show();
    return wasVisible;
}

void VTButton::hide()
{
    QPushButton::hide();
}

void VTButton::destroyWindow()
{
    QPushButton::hide();
    // Out of the controls layer, so that the layer's end never takes the button object with it.
    setParent(nullptr);
    setDown(false);
    m_pressed = false;
    m_created = false;
}

void VTButton::notify(int code)
{
    emit buttonNotify(m_controlId, code);
}

void VTButton::mousePressEvent(QMouseEvent* event)
{
    // Mouse events that stand for a touch are told by the touch itself.
    if (m_forwarding && event->button() == Qt::LeftButton && event->source() == Qt::MouseEventNotSynthesized
        && !m_pressed) {
        m_pressed = true;
        notify(Pushed);
    }
    QPushButton::mousePressEvent(event);
}

void VTButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_forwarding && event->button() == Qt::LeftButton && event->source() == Qt::MouseEventNotSynthesized
        && m_pressed) {
        m_pressed = false;
        notify(Unpushed);
    }
    QPushButton::mouseReleaseEvent(event);
}

bool VTButton::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        handleTouch(static_cast<QTouchEvent*>(event));
        return true;
    default:
        return QPushButton::event(event);
    }
}

void VTButton::handleTouch(QTouchEvent* event)
{
    // The button takes the touch, so that it sees the whole of it; the press and release that the
    // first point stands for then go through the mouse handlers, marked as synthesised, and click.
    auto synthesise = [this](QEvent::Type type, const QTouchEvent::TouchPoint& point) {
        QMouseEvent mouse(type, point.pos(), point.scenePos(), point.screenPos(), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier,
                          Qt::MouseEventSynthesizedByApplication);
        if (type == QEvent::MouseButtonPress)
            mousePressEvent(&mouse);
        else
            mouseReleaseEvent(&mouse);
    };

    if (event->type() == QEvent::TouchCancel) {
        const bool wasPressed = m_pressed;
        m_pointerId = 0;
        if (wasPressed) {
            m_pressed = false;
            if (m_forwarding)
                notify(Unpushed);
            setDown(false);
        }
        event->accept();
        return;
    }
    for (const QTouchEvent::TouchPoint& point : event->touchPoints()) {
        const auto id = std::uint16_t(point.id());
        if (point.state() == Qt::TouchPointPressed) {
            if (m_pressed)
                continue; // a second pointer while one holds the button
            m_pointerId = id;
            m_pressed = true;
            if (m_forwarding)
                notify(Pushed);
            synthesise(QEvent::MouseButtonPress, point);
        } else if (point.state() == Qt::TouchPointReleased) {
            if (!m_pressed || id != m_pointerId)
                continue;
            m_pressed = false;
            m_pointerId = 0;
            if (m_forwarding)
                notify(Unpushed);
            synthesise(QEvent::MouseButtonRelease, point);
        }
    }
    event->accept();
}

} // namespace vortelan
