#pragma once

#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QSizeF>
#include <QString>
#include <QVector>

class QWidget;

namespace platform {

// What the display layer knows about one screen. Colour depth and refresh rate are kept as the
// system reports them; rounding and fallbacks are the caller's business.
struct ScreenInfo {
    QString name;          // output name (QScreen::name()); may be empty or repeated
    QString model;         // monitor model as the platform reports it; matched against EDID names
    QRect geometry;        // desktop coordinates of the whole screen in device pixels, not the available area
    int depth = 0;         // bits per pixel
    double refreshRate = 0; // Hz
    QSizeF physicalSize;   // millimetres
    bool primary = false;
    QPointer<QScreen> screen; // null for stand-ins
};

// The screens of the desktop, primary first. Tests replace the list process-wide with stand-ins.
class ScreenSource {
public:
    // The current list: the stand-ins when set, else QGuiApplication::screens() with the primary
    // moved to the front (the rest keep the system's order).
    static QVector<ScreenInfo> screens();

    // The index in screens() of the screen that holds the widget's window, or -1. Stand-ins have
    // no QScreen, so a widget is on none of them.
    static int indexOfWidget(const QWidget* widget);

    // Name of the Qt platform plug-in ("xcb", "offscreen", ...).
    static QString platformName();

    // Test seam: a fixed list in place of the system's. The first entry is taken as the primary.
    static void setFixedScreens(const QVector<ScreenInfo>& screens);
    static void clearFixedScreens();
    static bool hasFixedScreens();

    static ScreenInfo describe(QScreen* screen, bool primary);
};

} // namespace platform
