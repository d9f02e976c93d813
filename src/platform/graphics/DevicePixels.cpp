/*
 * Converts points, rectangles and fonts between Qt's logical pixels and device pixels. The desktop
 * conversions scale only the offset from a screen's top-left, which is the same in both systems;
 * the widget overloads scale from the widget's own origin. Both toLogicalPixels forms divide
 * through one helper, and setDeviceGeometry picks the form by whether the widget is a window.
 */
#include "platform/graphics/DevicePixels.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace platform {

namespace {

// Both corners are rounded, so that rectangles side by side stay side by side.
QRect divided(const QRect& rect, QPoint origin, qreal ratio)
{
    const QPoint topLeft = rect.topLeft() - origin;
    const int left = qRound(topLeft.x() / ratio);
    const int top = qRound(topLeft.y() / ratio);
    // The edge is left plus width, as QRect::right() is one less. At ratio 1.5, two 5-wide
    // rectangles at x 0 and 5 become 0 to 3 and 3 to 7: they still touch, though their widths now
    // differ.
    const int right = qRound((topLeft.x() + rect.width()) / ratio);
    const int bottom = qRound((topLeft.y() + rect.height()) / ratio);
    return QRect(origin + QPoint(left, top), QSize(right - left, bottom - top));
}

QScreen* screenOfDevicePoint(const QPoint& device)
{
    if (!qGuiApp)
        return nullptr;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (deviceGeometry(screen).contains(device))
            return screen;
    }
    // A point on no screen, in a gap or off the desktop, is measured by the primary screen.
    return QGuiApplication::primaryScreen();
}

} // namespace

QRect deviceGeometry(const QScreen* screen)
{
    if (!screen)
        return QRect();
    const QRect logical = screen->geometry();
    const qreal ratio = screen->devicePixelRatio();
    return QRect(logical.topLeft(), QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio)));
}

QPoint toDevicePixels(const QPoint& logical)
{
    QScreen* screen = qGuiApp ? QGuiApplication::screenAt(logical) : nullptr;
    if (!screen && qGuiApp)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return logical;
    const qreal ratio = screen->devicePixelRatio();
    const QPoint origin = screen->geometry().topLeft();
    const QPoint offset = logical - origin;
    return origin + QPoint(qRound(offset.x() * ratio), qRound(offset.y() * ratio));
}

QRect toLogicalPixels(const QRect& device)
{
    QScreen* screen = screenOfDevicePoint(device.topLeft());
    if (!screen || screen->devicePixelRatio() == 1.0)
        return device;
    return divided(device, screen->geometry().topLeft(), screen->devicePixelRatio());
}

QPoint toDevicePixels(const QWidget* widget, const QPoint& local)
{
    const qreal ratio = widget ? widget->devicePixelRatioF() : 1.0;
    return QPoint(qRound(local.x() * ratio), qRound(local.y() * ratio));
}

QRect toLogicalPixels(const QWidget* widget, const QRect& local)
{
    const qreal ratio = widget ? widget->devicePixelRatioF() : 1.0;
    return ratio == 1.0 ? local : divided(local, QPoint(0, 0), ratio);
}

void setDeviceGeometry(QWidget* widget, const QRect& device)
{
    if (!widget)
        return;
    if (widget->isWindow())
        widget->setGeometry(toLogicalPixels(device));
    else
        widget->setGeometry(toLogicalPixels(widget->parentWidget() ? widget->parentWidget() : widget, device));
}

QFont deviceFont(const QWidget* widget, const QFont& font)
{
    const qreal ratio = widget ? widget->devicePixelRatioF() : 1.0;
    if (ratio == 1.0)
        return font;
    QFont scaled(font);
    // 15 pixels at ratio 1.5 become 10. At least 1 is kept, since Qt refuses a pixel size of 0;
    // point sizes may stay fractional.
    if (font.pixelSize() > 0)
        scaled.setPixelSize(qMax(1, qRound(font.pixelSize() / ratio)));
    else if (font.pointSizeF() > 0)
        scaled.setPointSizeF(font.pointSizeF() / ratio);
    return scaled;
}

QFont fontAt96Dpi(const QFont& font)
{
    // Qt gives a point size of -1 for a font sized in pixels.
    if (font.pixelSize() > 0 || font.pointSizeF() <= 0)
        return font;
    QFont sized(font);
    // 12 points become 16 pixels; 10 points give 13.33, rounded to 13.
    sized.setPixelSize(qMax(1, qRound(font.pointSizeF() * 96.0 / 72.0)));
    return sized;
}

} // namespace platform
