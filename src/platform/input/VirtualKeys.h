#pragma once

class QKeyEvent;

namespace platform {

// Virtual-key codes: the key numbers that hot keys, key messages and the script's command keys
// compare. Letters and digits are their upper-case character codes; the rest keep the numbers the
// runtime was written against.
namespace VirtualKey {
enum : int {
    None = 0x00,
    Back = 0x08,
    Tab = 0x09,
    Clear = 0x0C,
    Return = 0x0D,
    Shift = 0x10,
    Control = 0x11,
    Menu = 0x12, // Alt
    Pause = 0x13,
    Capital = 0x14,
    Escape = 0x1B,
    Space = 0x20,
    Prior = 0x21,
    Next = 0x22,
    End = 0x23,
    Home = 0x24,
    Left = 0x25,
    Up = 0x26,
    Right = 0x27,
    Down = 0x28,
    Snapshot = 0x2C,
    Insert = 0x2D,
    Delete = 0x2E,
    LWin = 0x5B,
    RWin = 0x5C,
    Apps = 0x5D,
    Numpad0 = 0x60,
    Multiply = 0x6A,
    Add = 0x6B,
    Subtract = 0x6D,
    Decimal = 0x6E,
    Divide = 0x6F,
    F1 = 0x70,
    F24 = 0x87,
    NumLock = 0x90,
    Scroll = 0x91,
    Oem1 = 0xBA,      // ;
    OemPlus = 0xBB,   // =
    OemComma = 0xBC,
    OemMinus = 0xBD,
    OemPeriod = 0xBE,
    Oem2 = 0xBF,      // /
    Oem3 = 0xC0,      // `
    Oem4 = 0xDB,      // [
    Oem5 = 0xDC,      // backslash
    Oem6 = 0xDD,      // ]
    Oem7 = 0xDE,      // '
    Oem102 = 0xE2,    // the extra key of 102-key keyboards
};
} // namespace VirtualKey

// Modifier bits of hot keys and command keys.
namespace HotKeyModifier {
enum : unsigned { Alt = 1, Control = 2, Shift = 4, Win = 8, Mask = 0xF };
} // namespace HotKeyModifier

// The virtual key of a runtime scan code (KeyTable.h), left and right keys alike, as the current
// keyboard layout places letters and digits; 0 when the code is no key. Extended keys (code + 128)
// map to their own keys: 200 is the up arrow.
int virtualKeyFromScanCode(int scanCode);

// The runtime scan code of a key event: from the platform's key code where it gives one (X: the
// evdev code + 8), else 0.
int scanCodeOfKeyEvent(const QKeyEvent& event);

// The virtual key of a key event, unshifted: Shift+1 is the key '1'. From the scan code when the
// platform gives one, else from Qt's key, whose letter and digit codes equal the virtual keys.
int virtualKeyOfKeyEvent(const QKeyEvent& event);

// The hot-key modifier bits of a key event.
unsigned hotKeyModifiersOfKeyEvent(const QKeyEvent& event);

} // namespace platform
