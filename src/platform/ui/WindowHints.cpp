#include "platform/ui/WindowHints.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace platform {

bool requestCompositorBypass(QWindow* window)
{
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb") || !window->handle())
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Atom property = XInternAtom(display, "_NET_WM_BYPASS_COMPOSITOR", False);
    const long bypass = 1;
    XChangeProperty(display, Window(window->winId()), property, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&bypass), 1);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

void useDevicePixels()
{
    for (const char* variable : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                                 "QT_ENABLE_HIGHDPI_SCALING", "QT_SCALE_FACTOR_ROUNDING_POLICY"})
        qunsetenv(variable);
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling);
}

} // namespace platform
