/*
 * Translates key numbers between Linux evdev codes and the runtime's scan codes, and names the
 * keys that type no character. Both directions share one rule: codes 1 to 88 are the same in
 * either numbering, and the others are looked up in one pair table. The tables are constant and
 * nothing is cached, so the functions can be called from any thread in any order.
 */
#include "KeyTable.h"

#include <linux/input-event-codes.h>

#include <iterator>

namespace platform {

namespace {

// Each code stands in one pair only, on either side; a duplicate would be shadowed by the first
// match and break the round trip.
struct CodePair {
    int evdev;
    int scanCode;
};

// Keys beyond evdev 88. E0-prefixed keys carry 128 on their set-1 code (Home is E0 47 -> 199). Any
// other key gives no event: scripts have no number for it.
constexpr CodePair kExtraCodes[] = {
    {KEY_RO, 0x73},
    {KEY_KPENTER, 128 + 0x1C},
    {KEY_RIGHTCTRL, 128 + 0x1D},
    {KEY_KPSLASH, 128 + 0x35},
    {KEY_SYSRQ, 128 + 0x37},
    {KEY_RIGHTALT, 128 + 0x38},
    {KEY_HOME, 128 + 0x47},
    {KEY_UP, 128 + 0x48},
    {KEY_PAGEUP, 128 + 0x49},
    {KEY_LEFT, 128 + 0x4B},
    {KEY_RIGHT, 128 + 0x4D},
    {KEY_END, 128 + 0x4F},
    {KEY_DOWN, 128 + 0x50},
    {KEY_PAGEDOWN, 128 + 0x51},
    {KEY_INSERT, 128 + 0x52},
    {KEY_DELETE, 128 + 0x53},
    {KEY_KPEQUAL, 0x59},
    {KEY_PAUSE, 128 + 0x45},
    {KEY_LEFTMETA, 128 + 0x5B},
    {KEY_RIGHTMETA, 128 + 0x5C},
    {KEY_COMPOSE, 128 + 0x5D},
    {KEY_F13, 0x64},
    {KEY_F14, 0x65},
    {KEY_F15, 0x66},
    {KEY_F16, 0x67},
    {KEY_F17, 0x68},
    {KEY_F18, 0x69},
    {KEY_F19, 0x6A},
};

struct KeyName {
    int scanCode;
    const char* name;
};

// Keyed by runtime scan code, not evdev code: the right Ctrl is 128 + 29 = 157 here, while its
// evdev code is 97.
constexpr KeyName kKeyNames[] = {
    {1, "Esc"}, {14, "Backspace"}, {15, "Tab"}, {28, "Enter"}, {29, "Ctrl"}, {42, "Shift"},
    {54, "Right Shift"}, {55, "Num *"}, {56, "Alt"}, {57, "Space"}, {58, "Caps Lock"},
    {59, "F1"}, {60, "F2"}, {61, "F3"}, {62, "F4"}, {63, "F5"}, {64, "F6"}, {65, "F7"},
    {66, "F8"}, {67, "F9"}, {68, "F10"}, {69, "Num Lock"}, {70, "Scroll Lock"},
    {71, "Num 7"}, {72, "Num 8"}, {73, "Num 9"}, {74, "Num -"}, {75, "Num 4"}, {76, "Num 5"},
    {77, "Num 6"}, {78, "Num +"}, {79, "Num 1"}, {80, "Num 2"}, {81, "Num 3"}, {82, "Num 0"},
    {83, "Num Del"}, {84, "Sys Req"}, {87, "F11"}, {88, "F12"},
    {0x64, "F13"}, {0x65, "F14"}, {0x66, "F15"}, {0x67, "F16"}, {0x68, "F17"}, {0x69, "F18"},
    {0x6A, "F19"}, {0x6B, "F20"}, {0x6C, "F21"}, {0x6D, "F22"}, {0x6E, "F23"}, {0x76, "F24"},
    {128 + 0x1C, "Num Enter"}, {128 + 0x1D, "Right Ctrl"}, {128 + 0x35, "Num /"},
    {128 + 0x37, "Prnt Scrn"}, {128 + 0x38, "Right Alt"}, {128 + 0x45, "Pause"},
    {128 + 0x47, "Home"}, {128 + 0x48, "Up"}, {128 + 0x49, "Page Up"}, {128 + 0x4B, "Left"},
    {128 + 0x4D, "Right"}, {128 + 0x4F, "End"}, {128 + 0x50, "Down"}, {128 + 0x51, "Page Down"},
    {128 + 0x52, "Insert"}, {128 + 0x53, "Delete"}, {128 + 0x5B, "Left Windows"},
    {128 + 0x5C, "Right Windows"}, {128 + 0x5D, "Application"},
};

} // namespace

int scanCodeFromEvdevCode(int evdevCode)
{
    if (evdevCode >= 1 && evdevCode <= 88)
        return evdevCode;
    for (const CodePair& pair : kExtraCodes) {
        if (pair.evdev == evdevCode)
            return pair.scanCode;
    }
    // KeyEvents.cpp relies on 0 meaning no key: it drops such events and leaves such keys out of
    // the held ones.
    return 0;
}

int evdevCodeFromScanCode(int scanCode)
{
    if (scanCode >= 1 && scanCode <= 88)
        return scanCode;
    // The same pairs read backwards, so 157 gives 97 again and a new pair serves both directions.
    for (const CodePair& pair : kExtraCodes) {
        if (pair.scanCode == scanCode)
            return pair.evdev;
    }
    return 0;
}

QString nonCharacterKeyName(int scanCode)
{
    for (const KeyName& key : kKeyNames) {
        if (key.scanCode == scanCode)
            return QString::fromLatin1(key.name);
    }
    // A null string tells the caller that the table has no name for the code, as for 30, the A
    // key.
    return QString();
}

} // namespace platform
