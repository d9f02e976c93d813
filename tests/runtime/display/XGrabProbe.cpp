/*
 * Tries to grab the keyboard over a separate X connection and releases it at once; the separate
 * client matters because a client's own grab does not make the server answer AlreadyGrabbed.
 */
#include "XGrabProbe.h"

#include <X11/Xlib.h>

GrabProbe tryGrabKeyboardElsewhere()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return GrabProbe::NoDisplay;
    const int status = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync,
                                     CurrentTime);
    GrabProbe result = GrabProbe::Failed;
    if (status == GrabSuccess) {
        result = GrabProbe::Free;
        XUngrabKeyboard(display, CurrentTime);
    } else if (status == AlreadyGrabbed) {
        result = GrabProbe::HeldByAnother;
    }
    XCloseDisplay(display);
    return result;
}
