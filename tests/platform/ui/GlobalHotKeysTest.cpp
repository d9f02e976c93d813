// Atoms, hot-key registration and the application-wide filter that turns a registered combination
// into WM_HOTKEY.
#include "platform/system/LastError.h"
#include "platform/system/RunThreadQueue.h"
#include "platform/system/WindowMessages.h"
#include "platform/ui/GlobalHotKeys.h"
#include "platform/input/VirtualKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace platform;

// An atom is a reference count under a name. Each add of the same name, whatever its case, gives
// the same number and raises the count, and each delete lowers it, so two adds take two deletes
// before the name is gone. A successful delete returns 0 and a failed one returns the atom it was
// given.
TEST(GlobalAtoms, AreCountedAndNamedWithoutCase)
{
    const std::uint16_t atom = globalAddAtom(QStringLiteral("Cobaltwerks.Test.One"));
    // String atoms start at 0xC000, with the integer atoms below them. A result of 0 means
    // failure, so this also catches a failed add.
    ASSERT_GE(atom, 0xC000);
    EXPECT_EQ(globalAddAtom(QStringLiteral("cobaltwerks.test.ONE")), atom);
    const std::uint16_t other = globalAddAtom(QStringLiteral("Cobaltwerks.Test.Two"));
    EXPECT_NE(other, atom);
    // The second add spelt the name differently, but the atom keeps the spelling of the first.
    EXPECT_EQ(globalAtomName(atom), QStringLiteral("Cobaltwerks.Test.One"));

    // Two adds, two deletes: the name stays until the last.
    EXPECT_EQ(globalDeleteAtom(atom), 0);
    EXPECT_EQ(globalAtomName(atom), QStringLiteral("Cobaltwerks.Test.One"));
    EXPECT_EQ(globalDeleteAtom(atom), 0);
    EXPECT_TRUE(globalAtomName(atom).isEmpty());
    EXPECT_EQ(globalDeleteAtom(atom), atom) << "no longer in use";
    EXPECT_EQ(lastError(), errorInvalidParameter);
    EXPECT_EQ(globalDeleteAtom(other), 0);

    EXPECT_EQ(globalAddAtom(QString()), 0);
    EXPECT_EQ(lastError(), errorInvalidParameter);
}

TEST(GlobalHotKeys, ACombinationIsTakenOnce)
{
    ASSERT_TRUE(registerHotKey(0xC101, HotKeyModifier::Control, 'Q'));
    EXPECT_EQ(hotKeyFor(HotKeyModifier::Control, 'Q'), 0xC101);
    EXPECT_EQ(hotKeyFor(HotKeyModifier::Control | HotKeyModifier::Shift, 'Q'), 0);

    // Clears the error first, so that the code read after the call can only come from the refused
    // registration and not from an earlier one.
    setLastError(0);
    EXPECT_FALSE(registerHotKey(0xC102, HotKeyModifier::Control, 'Q'));
    EXPECT_EQ(lastError(), errorHotKeyAlreadyRegistered);
    EXPECT_EQ(lastErrorText(lastError(), hotKeyErrorModule()), QStringLiteral("Hot key is already registered."));

    // One id may hold several combinations, and unregistering drops them all.
    ASSERT_TRUE(registerHotKey(0xC101, HotKeyModifier::Alt, 'X'));
    EXPECT_TRUE(unregisterHotKey(0xC101));
    EXPECT_EQ(hotKeyFor(HotKeyModifier::Control, 'Q'), 0);
    EXPECT_EQ(hotKeyFor(HotKeyModifier::Alt, 'X'), 0);
    // The call above dropped both combinations of the id, so nothing is left to drop.
    EXPECT_FALSE(unregisterHotKey(0xC101));
    EXPECT_EQ(lastError(), errorHotKeyNotRegistered);
    EXPECT_EQ(lastErrorText(lastError(), hotKeyErrorModule()), QStringLiteral("Hot key is not registered."));

    EXPECT_FALSE(registerHotKey(0xC103, HotKeyModifier::Control, 0)) << "no key";
    EXPECT_EQ(lastError(), errorInvalidParameter);
}

TEST(GlobalHotKeys, ARegisteredKeyIsEatenAndPostedWhereverTheFocusIs)
{
    RunThreadQueue& queue = RunThreadQueue::instance();
    // The queue is a single instance shared with other tests; a message left in it would be taken
    // as the first one below.
    queue.clear();
    ASSERT_TRUE(registerHotKey(0xC111, HotKeyModifier::Control, 'Q'));

    QLineEdit edit;
    edit.show();
    QApplication::setActiveWindow(&edit);
    edit.setFocus();
    // A shortcut of the program on the same keys must not act either.
    QShortcut shortcut(QKeySequence(Qt::CTRL + Qt::Key_Q), &edit, nullptr, nullptr, Qt::ApplicationShortcut);
    QSignalSpy activated(&shortcut, &QShortcut::activated);

    QKeyEvent press(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, QStringLiteral("\x11"));
    QApplication::sendEvent(&edit, &press);
    std::optional<QueuedMessage> posted = queue.takeFirst();
    ASSERT_TRUE(posted.has_value());
    EXPECT_EQ(posted->message, WM_HOTKEY);
    EXPECT_EQ(posted->wParam, 0xC111u);
    // Packed as WM_HOTKEY has it: the low word holds the modifiers, 0x0002 for Control, and the
    // high word the key, 0x51 for 'Q'.
    EXPECT_EQ(posted->lParam, 0x00510002);
    // takeFirst removed the message, so an empty queue shows that one press posted exactly one.
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_TRUE(edit.text().isEmpty());
    EXPECT_EQ(activated.count(), 0);

    // Only the exact modifiers: Ctrl+Shift+Q, Alt+Q and a plain Q go where they were going.
    for (Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier),
                                            Qt::KeyboardModifiers(Qt::AltModifier), Qt::KeyboardModifiers()}) {
        QKeyEvent other(QEvent::KeyPress, Qt::Key_Q, modifiers, QStringLiteral("q"));
        QApplication::sendEvent(&edit, &other);
        EXPECT_TRUE(queue.isEmpty()) << int(modifiers);
    }
    // Looks only at the end, because the two presses with modifiers carry the text q as well.
    EXPECT_TRUE(edit.text().endsWith(QLatin1Char('q'))) << "the plain key reached the edit";

    EXPECT_TRUE(unregisterHotKey(0xC111));
    QApplication::sendEvent(&edit, &press);
    EXPECT_TRUE(queue.isEmpty()) << "unregistered keys are the windows' again";
    queue.clear();
}
