/*
 * Takes and releases the keyboard for a window through Qt, after judging from the platform's name
 * whether a grab is possible. No state is kept here, so releaseKeyboard asks about the platform
 * again.
 */
#include "platform/ui/KeyboardGrab.h"

#include <QGuiApplication>
#include <QWindow>

namespace platform {

KeyboardGrabSupport keyboardGrabSupport()
{
    const QString name = QGuiApplication::platformName();
    if (name == QLatin1String("xcb"))
        return KeyboardGrabSupport::Available;
    // A prefix test, because Qt also has platform names such as "wayland-egl".
    if (name.startsWith(QLatin1String("wayland")))
        return KeyboardGrabSupport::NotOnWayland;
    return KeyboardGrabSupport::NotOnPlatform;
}

bool grabKeyboard(QWindow* window, QString* reason)
{
    // The reason is optional, and is left untouched when the grab succeeds.
    auto refuse = [reason](const QString& text) {
        if (reason)
            *reason = text;
        return false;
    };
    switch (keyboardGrabSupport()) {
    case KeyboardGrabSupport::NotOnWayland:
        return refuse(QStringLiteral("Wayland lets no window grab the keyboard"));
    case KeyboardGrabSupport::NotOnPlatform:
        return refuse(QStringLiteral("the %1 platform has no keyboard grab").arg(QGuiApplication::platformName()));
    case KeyboardGrabSupport::Available:
        break;
    }
    // A null window is refused with the same reason as a hidden one.
    if (!window || !window->isVisible())
        return refuse(QStringLiteral("the window is not shown"));
    if (!window->setKeyboardGrabEnabled(true))
        return refuse(QStringLiteral("the X server refused the keyboard grab: another client holds the keyboard, "
                                     "or the window is not mapped"));
    return true;
}

void releaseKeyboard(QWindow* window)
{
    // On other platforms grabKeyboard never gets as far as a grab, so there is nothing to end.
    if (window && keyboardGrabSupport() == KeyboardGrabSupport::Available)
        window->setKeyboardGrabEnabled(false);
}

} // namespace platform
