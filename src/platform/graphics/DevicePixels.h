#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>

class QScreen;
class QWidget;

namespace platform {

// A run keeps one script pixel to one device pixel, even when Qt scales the program's widgets (a
// run started from a workbench on a high-density screen). The run's coordinates are device pixels;
// Qt's widget coordinates are scaled ("logical") ones. Without scaling these are all the identity.

// The screen in device pixels: a scaled screen keeps its top-left where the device has it and
// divides its size.
QRect deviceGeometry(const QScreen* screen);

// Desktop coordinates, between the screen under them in Qt's terms and device pixels.
QPoint toDevicePixels(const QPoint& logical);
QRect toLogicalPixels(const QRect& device);

// Coordinates inside one widget, scaled by the widget's own ratio.
QPoint toDevicePixels(const QWidget* widget, const QPoint& local);
QRect toLogicalPixels(const QWidget* widget, const QRect& local);

// A widget placed by device pixels: inside its parent, or on the desktop when it is a window.
void setDeviceGeometry(QWidget* widget, const QRect& device);

// The font as a widget must have it to show the device pixel size the font was made with.
QFont deviceFont(const QWidget* widget, const QFont& font);

// The font with a size in points made a size in pixels as at 96 DPI, where a point is 4/3 of a pixel,
// whatever DPI the desktop gives (Xft.dpi): a run's text keeps the pixels it was laid out in on every
// desktop, as a script's own fonts do. A font sized in pixels stays as it is.
QFont fontAt96Dpi(const QFont& font);

} // namespace platform
