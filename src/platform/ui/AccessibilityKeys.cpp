/*
 * Reads and switches four XKB keyboard controls over X connections that are opened for one task
 * and closed again. saveAndClear reads what is enabled, switches the four off and keeps the
 * earlier set in s_saved and s_savedControls; restore switches that set back on. These two and
 * isSaved hold stateMutex throughout, while enabledControls and setEnabledControls go straight to
 * the server and leave the saved state alone.
 */
#include "platform/ui/AccessibilityKeys.h"

#include <QByteArray>
#include <QGuiApplication>

#include <cstdlib>
#include <mutex>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace platform {

namespace {

struct ControlBit {
    unsigned control;
    unsigned long xkbMask;
};

constexpr ControlBit kBits[] = {
    {AccessibilityKeys::StickyKeys, XkbStickyKeysMask},
    {AccessibilityKeys::SlowKeys, XkbSlowKeysMask},
    {AccessibilityKeys::BounceKeys, XkbBounceKeysMask},
    {AccessibilityKeys::AccessXKeys, XkbAccessXKeysMask},
};

unsigned long xkbMaskOf(unsigned controls)
{
    unsigned long mask = 0;
    for (const ControlBit& bit : kBits) {
        if (controls & bit.control)
            mask |= bit.xkbMask;
    }
    return mask;
}

// XKB bits outside the table are dropped, so a later restore touches none but these four. With
// sticky and bounce keys on, the result is 1 | 4 = 5.
unsigned controlsOf(unsigned long xkbMask)
{
    unsigned controls = 0;
    for (const ControlBit& bit : kBits) {
        if (xkbMask & bit.xkbMask)
            controls |= bit.control;
    }
    return controls;
}

// Only the display the program itself shows on: a program on another platform (a test on the
// offscreen platform, say) must not touch the settings of whatever X server DISPLAY names.
// The restore at exit runs after the application object is gone, so it trusts the saving call's check.
Display* openDisplay(bool checked = false)
{
    if (!checked && QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    int reason = 0;
    Display* display = XkbOpenDisplay(nullptr, nullptr, nullptr, &major, &minor, &reason);
    return reason == XkbOD_Success ? display : nullptr;
}

bool readEnabled(Display* display, unsigned long* enabled)
{
    XkbDescPtr description = XkbGetMap(display, 0, XkbUseCoreKbd);
    if (!description)
        return false;
    const bool ok = XkbGetControls(display, XkbAllControlsMask, description) == Success && description->ctrls;
    if (ok)
        *enabled = description->ctrls->enabled_ctrls;
    // This frees ctrls along with the description, so the enabled bits are copied out first.
    XkbFreeKeyboard(description, XkbAllComponentsMask, True);
    return ok;
}

bool change(unsigned controls, bool on, bool checked = false)
{
    Display* display = openDisplay(checked);
    if (!display)
        return false;
    const unsigned long mask = xkbMaskOf(controls);
    // The first mask picks the controls to alter and the second gives their new state, so controls
    // outside it keep theirs.
    const bool ok = XkbChangeEnabledControls(display, XkbUseCoreKbd, mask, on ? mask : 0) == True;
    // Waits until the server has handled the request before the connection closes.
    XSync(display, False);
    XCloseDisplay(display);
    return ok;
}

std::mutex& stateMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool s_saved = false;
unsigned s_savedControls = 0;

void restoreAtExit()
{
    AccessibilityKeys::restore();
}

} // namespace

bool AccessibilityKeys::saveAndClear()
{
    std::lock_guard<std::mutex> lock(stateMutex());
    if (s_saved)
        return true;
    Display* display = openDisplay();
    if (!display)
        return false;
    unsigned long enabled = 0;
    const bool read = readEnabled(display, &enabled);
    XCloseDisplay(display);
    // The state is recorded only after the switch succeeded, so a failure here leaves restore with
    // nothing to do. The display check already passed in openDisplay above.
    if (!read || !change(All, false, true))
        return false;
    s_savedControls = controlsOf(enabled);
    s_saved = true;
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(&restoreAtExit); });
    return true;
}

void AccessibilityKeys::restore()
{
    std::lock_guard<std::mutex> lock(stateMutex());
    if (!s_saved)
        return;
    // Cleared first, so a second call, such as the one at exit, does nothing.
    s_saved = false;
    // When none of the four was on, no connection is needed.
    if (s_savedControls != 0)
        change(s_savedControls, true, true);
}

bool AccessibilityKeys::isSaved()
{
    std::lock_guard<std::mutex> lock(stateMutex());
    return s_saved;
}

int AccessibilityKeys::enabledControls()
{
    Display* display = openDisplay();
    if (!display)
        return -1;
    unsigned long enabled = 0;
    const bool read = readEnabled(display, &enabled);
    XCloseDisplay(display);
    return read ? int(controlsOf(enabled)) : -1;
}

bool AccessibilityKeys::setEnabledControls(unsigned controls, bool on)
{
    return change(controls, on);
}

} // namespace platform
