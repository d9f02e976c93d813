// Virtual keys of scan codes and of Qt's key events.
#include "platform/input/KeyboardLayout.h"
#include "platform/input/VirtualKeys.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Makes the US layout current for one scope. The destructor clears it however the test ends, so
// the choice doesn't leak into later tests.
class UsLayout
{
public:
    UsLayout() { setCurrentKeyboardLayout(KeyboardLayout::usStandIn()); }
    ~UsLayout() { setCurrentKeyboardLayout(nullptr); }
};

} // namespace

TEST(VirtualKeys, ScanCodesGiveTheirKeys)
{
    UsLayout us;
    // Letters and digits have their ASCII capitals and digits as virtual keys, and 128 + code
    // marks the extended keys. F1 to F10 run from 0x3B to 0x44 without a gap, so 0x44 is F1 + 9,
    // but F11 and F12 sit apart at 0x57 and 0x58. Left and right Shift share one virtual key, as
    // do keypad 4 (0x4B) and the Left arrow (128 + 0x4B).
    const struct {
        int scanCode;
        int virtualKey;
    } cases[] = {
        {0x10, 'Q'}, {0x30, 'B'}, {0x20, 'D'}, {0x2D, 'X'}, {0x02, '1'}, {0x0B, '0'},
        {0x01, VirtualKey::Escape}, {0x1C, VirtualKey::Return}, {0x39, VirtualKey::Space},
        {0x3B, VirtualKey::F1}, {0x44, VirtualKey::F1 + 9}, {0x57, VirtualKey::F1 + 10}, {0x58, VirtualKey::F1 + 11},
        {0x2A, VirtualKey::Shift}, {0x36, VirtualKey::Shift}, {0x1D, VirtualKey::Control},
        {128 + 0x1D, VirtualKey::Control}, {0x38, VirtualKey::Menu}, {0x27, VirtualKey::Oem1},
        {0x4B, VirtualKey::Left}, {128 + 0x4B, VirtualKey::Left}, {128 + 0x48, VirtualKey::Up},
        {128 + 0x5B, VirtualKey::LWin}, {128 + 0x5C, VirtualKey::RWin}, {128 + 0x35, VirtualKey::Divide},
        // No key: the scan codes that no key of the table has.
        {0, 0}, {0x54, 0}, {0x7F, 0}, {255, 0}, {128 + 0x10, 0}, {-3, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(virtualKeyFromScanCode(c.scanCode), c.virtualKey) << "scan code " << c.scanCode;
}

TEST(VirtualKeys, LettersFollowTheLayout)
{
    std::shared_ptr<const KeyboardLayout> german = KeyboardLayout::fromNames(QStringLiteral("de"));
    // The skip comes before the layout is set, so there is nothing to undo.
    if (!german)
        GTEST_SKIP() << "no xkb data for the German layout";
    setCurrentKeyboardLayout(german);
    // Key 0x15 types "z" on the German layout, so it gives 'Z' where the US layout would give 'Y'.
    // Key 0x27 types an umlaut there, which is no letter from A to Z, and falls back to its US
    // meaning. The checks are EXPECTs, so a failure still reaches the reset at the end.
    EXPECT_EQ(virtualKeyFromScanCode(0x15), 'Z') << "QWERTZ";
    EXPECT_EQ(virtualKeyFromScanCode(0x2C), 'Y');
    EXPECT_EQ(virtualKeyFromScanCode(0x10), 'Q');
    EXPECT_EQ(virtualKeyFromScanCode(0x27), VirtualKey::Oem1) << "a key typing no Latin letter keeps its US place";
    setCurrentKeyboardLayout(nullptr);
}

TEST(VirtualKeys, KeyEventsWithoutKeyCodesUseQtsKeyUnshifted)
{
    // Qt reports the shifted symbol, so Shift+1 arrives as Key_Exclam and must go back to '1',
    // with Shift told only by the modifiers. Shift+Tab likewise arrives as Key_Backtab and becomes
    // Tab.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        int virtualKey;
        unsigned hotKeyModifiers;
    } cases[] = {
        {Qt::Key_Q, Qt::ControlModifier, 'Q', HotKeyModifier::Control},
        {Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier, 'B', HotKeyModifier::Control | HotKeyModifier::Shift},
        {Qt::Key_X, Qt::AltModifier, 'X', HotKeyModifier::Alt},
        {Qt::Key_Exclam, Qt::ShiftModifier, '1', HotKeyModifier::Shift},
        {Qt::Key_F5, Qt::MetaModifier, VirtualKey::F1 + 4, HotKeyModifier::Win},
        {Qt::Key_Super_L, Qt::NoModifier, VirtualKey::LWin, 0},
        {Qt::Key_Super_R, Qt::NoModifier, VirtualKey::RWin, 0},
        {Qt::Key_Tab, Qt::NoModifier, VirtualKey::Tab, 0},
        {Qt::Key_Backtab, Qt::ShiftModifier, VirtualKey::Tab, HotKeyModifier::Shift},
        {Qt::Key_unknown, Qt::NoModifier, 0, 0},
    };
    for (const auto& c : cases) {
        // This constructor sets no native codes, so the virtual key can only come from Qt's key.
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(virtualKeyOfKeyEvent(event), c.virtualKey) << std::hex << c.key;
        EXPECT_EQ(hotKeyModifiersOfKeyEvent(event), c.hotKeyModifiers) << std::hex << c.key;
        EXPECT_EQ(scanCodeOfKeyEvent(event), 0) << "the offscreen platform gives no key codes";
    }
}
