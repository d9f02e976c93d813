#include "platform/input/VirtualKeys.h"

#include "platform/input/KeyTable.h"
#include "platform/input/KeyboardLayout.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace platform {

namespace {

struct ScanKey {
    int scanCode;
    int virtualKey;
};

// The keys of a US keyboard by scan code. Letter and digit keys are looked up in the current layout
// first, so a French or German keyboard gives the letters its keys are marked with.
constexpr ScanKey kScanKeys[] = {
    {0x01, VirtualKey::Escape}, {0x02, '1'}, {0x03, '2'}, {0x04, '3'}, {0x05, '4'}, {0x06, '5'},
    {0x07, '6'}, {0x08, '7'}, {0x09, '8'}, {0x0A, '9'}, {0x0B, '0'}, {0x0C, VirtualKey::OemMinus},
    {0x0D, VirtualKey::OemPlus}, {0x0E, VirtualKey::Back}, {0x0F, VirtualKey::Tab},
    {0x10, 'Q'}, {0x11, 'W'}, {0x12, 'E'}, {0x13, 'R'}, {0x14, 'T'}, {0x15, 'Y'}, {0x16, 'U'},
    {0x17, 'I'}, {0x18, 'O'}, {0x19, 'P'}, {0x1A, VirtualKey::Oem4}, {0x1B, VirtualKey::Oem6},
    {0x1C, VirtualKey::Return}, {0x1D, VirtualKey::Control},
    {0x1E, 'A'}, {0x1F, 'S'}, {0x20, 'D'}, {0x21, 'F'}, {0x22, 'G'}, {0x23, 'H'}, {0x24, 'J'},
    {0x25, 'K'}, {0x26, 'L'}, {0x27, VirtualKey::Oem1}, {0x28, VirtualKey::Oem7}, {0x29, VirtualKey::Oem3},
    {0x2A, VirtualKey::Shift}, {0x2B, VirtualKey::Oem5},
    {0x2C, 'Z'}, {0x2D, 'X'}, {0x2E, 'C'}, {0x2F, 'V'}, {0x30, 'B'}, {0x31, 'N'}, {0x32, 'M'},
    {0x33, VirtualKey::OemComma}, {0x34, VirtualKey::OemPeriod}, {0x35, VirtualKey::Oem2},
    {0x36, VirtualKey::Shift}, {0x37, VirtualKey::Multiply}, {0x38, VirtualKey::Menu},
    {0x39, VirtualKey::Space}, {0x3A, VirtualKey::Capital},
    {0x3B, 0x70}, {0x3C, 0x71}, {0x3D, 0x72}, {0x3E, 0x73}, {0x3F, 0x74}, {0x40, 0x75}, {0x41, 0x76},
    {0x42, 0x77}, {0x43, 0x78}, {0x44, 0x79}, {0x45, VirtualKey::NumLock}, {0x46, VirtualKey::Scroll},
    // The keypad without Num Lock, as the scan code alone says nothing about its state.
    {0x47, VirtualKey::Home}, {0x48, VirtualKey::Up}, {0x49, VirtualKey::Prior}, {0x4A, VirtualKey::Subtract},
    {0x4B, VirtualKey::Left}, {0x4C, VirtualKey::Clear}, {0x4D, VirtualKey::Right}, {0x4E, VirtualKey::Add},
    {0x4F, VirtualKey::End}, {0x50, VirtualKey::Down}, {0x51, VirtualKey::Next}, {0x52, VirtualKey::Insert},
    {0x53, VirtualKey::Delete}, {0x56, VirtualKey::Oem102}, {0x57, 0x7A}, {0x58, 0x7B},
    {0x64, 0x7C}, {0x65, 0x7D}, {0x66, 0x7E}, {0x67, 0x7F}, {0x68, 0x80}, {0x69, 0x81}, {0x6A, 0x82},
    {0x6B, 0x83}, {0x6C, 0x84}, {0x6D, 0x85}, {0x6E, 0x86}, {0x76, 0x87},
    {128 + 0x1C, VirtualKey::Return}, {128 + 0x1D, VirtualKey::Control}, {128 + 0x35, VirtualKey::Divide},
    {128 + 0x37, VirtualKey::Snapshot}, {128 + 0x38, VirtualKey::Menu}, {128 + 0x45, VirtualKey::Pause},
    {128 + 0x47, VirtualKey::Home}, {128 + 0x48, VirtualKey::Up}, {128 + 0x49, VirtualKey::Prior},
    {128 + 0x4B, VirtualKey::Left}, {128 + 0x4D, VirtualKey::Right}, {128 + 0x4F, VirtualKey::End},
    {128 + 0x50, VirtualKey::Down}, {128 + 0x51, VirtualKey::Next}, {128 + 0x52, VirtualKey::Insert},
    {128 + 0x53, VirtualKey::Delete}, {128 + 0x5B, VirtualKey::LWin}, {128 + 0x5C, VirtualKey::RWin},
    {128 + 0x5D, VirtualKey::Apps},
};

struct QtKey {
    int key;
    int virtualKey;
};

// Qt keys that are not letters or digits. Shifted punctuation is taken back to its key as on a US
// keyboard, which is all a platform without key codes can do.
constexpr QtKey kQtKeys[] = {
    {Qt::Key_Escape, VirtualKey::Escape}, {Qt::Key_Tab, VirtualKey::Tab}, {Qt::Key_Backtab, VirtualKey::Tab},
    {Qt::Key_Backspace, VirtualKey::Back}, {Qt::Key_Return, VirtualKey::Return}, {Qt::Key_Enter, VirtualKey::Return},
    {Qt::Key_Insert, VirtualKey::Insert}, {Qt::Key_Delete, VirtualKey::Delete}, {Qt::Key_Pause, VirtualKey::Pause},
    {Qt::Key_Print, VirtualKey::Snapshot}, {Qt::Key_Clear, VirtualKey::Clear}, {Qt::Key_Home, VirtualKey::Home},
    {Qt::Key_End, VirtualKey::End}, {Qt::Key_Left, VirtualKey::Left}, {Qt::Key_Up, VirtualKey::Up},
    {Qt::Key_Right, VirtualKey::Right}, {Qt::Key_Down, VirtualKey::Down}, {Qt::Key_PageUp, VirtualKey::Prior},
    {Qt::Key_PageDown, VirtualKey::Next}, {Qt::Key_Shift, VirtualKey::Shift}, {Qt::Key_Control, VirtualKey::Control},
    {Qt::Key_Alt, VirtualKey::Menu}, {Qt::Key_AltGr, VirtualKey::Menu}, {Qt::Key_Meta, VirtualKey::LWin},
    {Qt::Key_Super_L, VirtualKey::LWin}, {Qt::Key_Super_R, VirtualKey::RWin}, {Qt::Key_Menu, VirtualKey::Apps},
    {Qt::Key_CapsLock, VirtualKey::Capital}, {Qt::Key_NumLock, VirtualKey::NumLock},
    {Qt::Key_ScrollLock, VirtualKey::Scroll}, {Qt::Key_Space, VirtualKey::Space},
    {Qt::Key_Semicolon, VirtualKey::Oem1}, {Qt::Key_Colon, VirtualKey::Oem1}, {Qt::Key_Equal, VirtualKey::OemPlus},
    {Qt::Key_Plus, VirtualKey::OemPlus}, {Qt::Key_Comma, VirtualKey::OemComma}, {Qt::Key_Less, VirtualKey::OemComma},
    {Qt::Key_Minus, VirtualKey::OemMinus}, {Qt::Key_Underscore, VirtualKey::OemMinus},
    {Qt::Key_Period, VirtualKey::OemPeriod}, {Qt::Key_Greater, VirtualKey::OemPeriod},
    {Qt::Key_Slash, VirtualKey::Oem2}, {Qt::Key_Question, VirtualKey::Oem2}, {Qt::Key_QuoteLeft, VirtualKey::Oem3},
    {Qt::Key_AsciiTilde, VirtualKey::Oem3}, {Qt::Key_BracketLeft, VirtualKey::Oem4},
    {Qt::Key_BraceLeft, VirtualKey::Oem4}, {Qt::Key_Backslash, VirtualKey::Oem5}, {Qt::Key_Bar, VirtualKey::Oem5},
    {Qt::Key_BracketRight, VirtualKey::Oem6}, {Qt::Key_BraceRight, VirtualKey::Oem6},
    {Qt::Key_Apostrophe, VirtualKey::Oem7}, {Qt::Key_QuoteDbl, VirtualKey::Oem7},
    {Qt::Key_Exclam, '1'}, {Qt::Key_At, '2'}, {Qt::Key_NumberSign, '3'}, {Qt::Key_Dollar, '4'},
    {Qt::Key_Percent, '5'}, {Qt::Key_AsciiCircum, '6'}, {Qt::Key_Ampersand, '7'}, {Qt::Key_Asterisk, '8'},
    {Qt::Key_ParenLeft, '9'}, {Qt::Key_ParenRight, '0'},
};

bool isLetterOrDigitKey(int virtualKey)
{
    return (virtualKey >= 'A' && virtualKey <= 'Z') || (virtualKey >= '0' && virtualKey <= '9');
}

bool platformGivesKeyCodes()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace

int virtualKeyFromScanCode(int scanCode)
{
    int fixed = 0;
    for (const ScanKey& key : kScanKeys) {
        if (key.scanCode == scanCode) {
            fixed = key.virtualKey;
            break;
        }
    }
    if (fixed == 0 || scanCode >= 128)
        return fixed;
    // Keys that type a letter or a digit in the current layout are that letter or digit, wherever
    // they sit; the others keep their place on the US keyboard.
    if (std::shared_ptr<const KeyboardLayout> layout = currentKeyboardLayout()) {
        const QString text = layout->levelOneText(scanCode).toUpper();
        if (text.size() == 1 && text.at(0).unicode() < 128 && isLetterOrDigitKey(text.at(0).unicode()))
            return text.at(0).unicode();
    }
    return fixed;
}

int scanCodeOfKeyEvent(const QKeyEvent& event)
{
    if (!platformGivesKeyCodes() || event.nativeScanCode() <= 8)
        return 0;
    return scanCodeFromEvdevCode(int(event.nativeScanCode()) - 8);
}

int virtualKeyOfKeyEvent(const QKeyEvent& event)
{
    // The scan code of a keypad key says nothing about Num Lock; the key the layout gave does: with
    // Num Lock on the keypad types its digits and its decimal sign, which are keys of their own.
    if (event.modifiers() & Qt::KeypadModifier) {
        const int key = event.key();
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return VirtualKey::Numpad0 + (key - Qt::Key_0);
        if (key == Qt::Key_Period || key == Qt::Key_Comma)
            return VirtualKey::Decimal;
    }
    if (const int scanCode = scanCodeOfKeyEvent(event)) {
        if (const int virtualKey = virtualKeyFromScanCode(scanCode))
            return virtualKey;
    }
    const int key = event.key();
    if (isLetterOrDigitKey(key))
        return key;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VirtualKey::F1 + (key - Qt::Key_F1);
    for (const QtKey& entry : kQtKeys) {
        if (entry.key == key)
            return entry.virtualKey;
    }
    return VirtualKey::None;
}

unsigned hotKeyModifiersOfKeyEvent(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    unsigned bits = 0;
    if (modifiers & Qt::AltModifier)
        bits |= HotKeyModifier::Alt;
    if (modifiers & Qt::ControlModifier)
        bits |= HotKeyModifier::Control;
    if (modifiers & Qt::ShiftModifier)
        bits |= HotKeyModifier::Shift;
    if (modifiers & Qt::MetaModifier)
        bits |= HotKeyModifier::Win;
    return bits;
}

} // namespace platform
