#pragma once

#include <QString>

class QWindow;

namespace platform {

// How the run keeps keys from leaving the program: the run window grabs the keyboard, so every key
// of the display, the system's short-cut keys included, goes to it whatever has the focus.
// Only X11 lets a window do this; Wayland compositors keep their short-cuts to themselves.
enum class KeyboardGrabSupport { Available, NotOnWayland, NotOnPlatform };
KeyboardGrabSupport keyboardGrabSupport();

// Grabs the keyboard for a shown top-level window. False with the reason when the platform has no
// grab or the display refused it (another client holds the keyboard, or the window is not mapped).
bool grabKeyboard(QWindow* window, QString* reason);
// Ends a grab of this window; nothing when it holds none.
void releaseKeyboard(QWindow* window);

} // namespace platform
