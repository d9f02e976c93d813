// Device input's hot keys: the built-in ones it registers, the script's quit and skip keys with
// their conflicts, their texts, and the flush of queued input.
#include "RunWindowInputFixture.h"

#include "platform/input/VirtualKeys.h"
#include "platform/system/RunThreadQueue.h"
#include "platform/ui/GlobalHotKeys.h"
#include "runtime/model/CommandKey.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/model/Script.h"
#include "runtime/input/DeviceInput.h"
#include "runtime/input/Input.h"
#include "runtime/input/HotKeys.h"
#include "runtime/input/InputMessage.h"
#include "runtime/display/RunWindow.h"

#include "support/MessageRecorder.h"

#include <gtest/gtest.h>

using namespace vortelan;
using platform::QueuedMessage;
using platform::RunThreadQueue;

namespace {

// The scan code defaults to 0, so the usual case names a key by its virtual key. Passing 0 as the
// virtual key and a scan code instead makes the hot key code work out the key itself.
CommandKey key(int modifiers, int virtualKey, int scanCode = 0)
{
    CommandKey made;
    made.modifiers = modifiers;
    made.virtualKey = virtualKey;
    made.scanCode = scanCode;
    return made;
}

using DeviceInputTest = RunWindowInputTest;

} // namespace

TEST(DeviceInputText, HotKeyTextNamesModifiersAndTheKey)
{
    EXPECT_EQ(DeviceInput::hotKeyText(key(CommandKey::Ctrl, 'Q')), QStringLiteral("Ctrl+'Q'"));
    EXPECT_EQ(DeviceInput::hotKeyText(key(CommandKey::Alt, 'X')), QStringLiteral("Alt+'X'"));
    // The modifiers are bits, Alt 1, Ctrl 2, Shift 4 and Win 8, so 15 holds all four. The text
    // lists them in that fixed order.
    EXPECT_EQ(DeviceInput::hotKeyText(key(15, '7')), QStringLiteral("Alt+Ctrl+Shift+Win+'7'"));
    EXPECT_EQ(DeviceInput::hotKeyText(key(0, 'Z')), QStringLiteral("'Z'"));
}

// A plain TEST without the fixture has no run window, so initialize fails with a single error and
// registers nothing, which leaves the Ctrl+Q atom at 0. The instance pointer is already set at
// that point, by construction alone.
TEST(DeviceInputStart, NeedsThePrimaryRunWindow)
{
    testsupport::MessageRecorder recorder;
    DeviceInput input;
    EXPECT_EQ(DeviceInput::instance(), &input);
    EXPECT_FALSE(input.initialize());
    ASSERT_EQ(recorder.texts().size(), 1);
    EXPECT_TRUE(recorder.texts().first().startsWith(QStringLiteral("Vortelan Error: primaryRunWindow failed")));
    EXPECT_EQ(ctrlQHotKey(), 0);
}

TEST_F(DeviceInputTest, BuiltinHotKeysLiveFromInitializeToTheDestructor)
{
    // Another part of the program holds Ctrl+B already: a warning, and the run goes on.
    ASSERT_TRUE(platform::registerHotKey(0xC0F0, platform::HotKeyModifier::Control, 'B'));
    testsupport::MessageRecorder recorder;
    ASSERT_TRUE(input->initialize());
    // Only Ctrl+B is missing after this warning; Ctrl+Q and Ctrl+D get their atoms below, because
    // one refused key does not make initialize fail.
    EXPECT_EQ(recorder.textsOfType(DiagnosticMessage::ScriptWarning),
              QStringList{QStringLiteral("Failed to register Ctrl+B hotkey. Error code 1409: 'Hot key is already registered.'")});
    EXPECT_NE(ctrlQHotKey(), 0);
    EXPECT_NE(ctrlDHotKey(), 0);
    EXPECT_EQ(platform::hotKeyFor(platform::HotKeyModifier::Control, 'Q'), ctrlQHotKey());
    EXPECT_EQ(platform::globalAtomName(ctrlQHotKey()), QStringLiteral("Cobaltwerks.Vortelan5.Ctrl+Q"));
    EXPECT_EQ(platform::globalAtomName(ctrlDHotKey()), QStringLiteral("Cobaltwerks.Vortelan5.Ctrl+D"));

    delete input;
    // The pointer belongs to the fixture and outlives the object, so it is nulled here; a later
    // delete of a null pointer does nothing.
    input = nullptr;
    EXPECT_EQ(ctrlQHotKey(), 0);
    EXPECT_EQ(ctrlBHotKey(), 0);
    EXPECT_EQ(ctrlDHotKey(), 0);
    EXPECT_EQ(platform::hotKeyFor(platform::HotKeyModifier::Control, 'Q'), 0);
    EXPECT_EQ(platform::hotKeyFor(platform::HotKeyModifier::Control, 'B'), 0xC0F0) << "not ours to drop";
    // The destructor left this registration in place, so the test must take it back itself, or
    // Ctrl+B would stay held for later tests in the process.
    platform::unregisterHotKey(0xC0F0);
}

TEST_F(DeviceInputTest, CommandKeysThatMatchABuiltinHotKeyStopTheRun)
{
    ASSERT_TRUE(input->initialize());
    // Each row is a quit key, a skip key, the expected return value and the expected error, where
    // an empty error means that no execution error may be recorded. In the second row the quit key
    // Alt+X is free, so only the skip key can cause the failure.
    const struct {
        CommandKey quit;
        CommandKey skip;
        bool result;
        QString error;
    } cases[] = {
        {key(CommandKey::Ctrl, 'Q'), key(0, 0), false,
         QStringLiteral("Can't register quitcommand that matches built-in hotkey Ctrl+'Q'!")},
        {key(CommandKey::Alt, 'X'), key(CommandKey::Ctrl, 'D'), false,
         QStringLiteral("Can't register skipcommand that matches built-in hotkey Ctrl+'D'!")},
        // Ctrl+C is refused by name only when its registration fails; it is free here.
        {key(CommandKey::Ctrl, 'C'), key(0, 0), true, QString()},
    };
    for (const auto& c : cases) {
        testsupport::MessageRecorder recorder;
        EXPECT_EQ(input->registerCommandKeys(&c.quit, &c.skip), c.result) << c.error.toStdString();
        EXPECT_EQ(recorder.textsOfType(DiagnosticMessage::ExecutionError),
                  c.error.isEmpty() ? QStringList() : QStringList{c.error});
        // Script keys registered by one row must not still be held when the next row registers its
        // own.
        input->unregisterScriptHotkeys();
    }
}

TEST_F(DeviceInputTest, ASkipKeyEqualToTheQuitKeyIsOnlyAWarning)
{
    ASSERT_TRUE(input->initialize());
    const CommandKey quit = key(CommandKey::Alt, 'X');
    // The skip key given as the scan code of X.
    const CommandKey skip = key(CommandKey::Alt, 0, 0x2D);
    testsupport::MessageRecorder recorder;
    EXPECT_TRUE(input->registerCommandKeys(&quit, &skip));
    // The skip key gave only a scan code, yet the warning names Alt+'X': the code is turned into a
    // virtual key before registration, which is where the clash shows. The call still returns true
    // because the quit key works.
    EXPECT_EQ(recorder.textsOfType(DiagnosticMessage::ScriptWarning),
              QStringList{QStringLiteral("Can't register virtual key Alt+'X': Hot key is already registered..")});
    EXPECT_TRUE(recorder.textsOfType(DiagnosticMessage::ExecutionError).isEmpty());

    // Alt+X is the quit key: it aborts the run.
    const std::uint16_t quitAtom = input->quitCommand().atom;
    ASSERT_NE(quitAtom, 0);
    EXPECT_EQ(platform::globalAtomName(quitAtom), QStringLiteral("Cobaltwerks.Vortelan5.QuitCommand"));
    // A hot key message carries the atom in wParam, and in lParam the modifiers in the low word
    // and the virtual key in the high word. Here the 1 is Alt.
    RunThreadQueue::instance().post(platform::WM_HOTKEY, quitAtom, platform::makeLParam(1, 'X'));
    EXPECT_TRUE(pumpOneMessage());
    EXPECT_TRUE(script->abortFlags.abort);
    EXPECT_FALSE(script->abortFlags.skip);
}

TEST_F(DeviceInputTest, TheSkipKeySkipsAndTheKeysGoAtTheEndOfTheRun)
{
    ASSERT_TRUE(input->initialize());
    const CommandKey quit = key(CommandKey::Alt, 'X');
    const CommandKey skip = key(CommandKey::Ctrl | CommandKey::Shift, 'S');
    ASSERT_TRUE(input->registerCommandKeys(&quit, &skip));
    const std::uint16_t skipAtom = input->skipCommand().atom;
    // 6 is Ctrl 2 plus Shift 4, the same number that the lParam values below must carry.
    EXPECT_EQ(platform::hotKeyFor(6, 'S'), skipAtom);
    {
        // The response being collected takes the abort's text.
        Input collector;
        // The handler is called directly, without the queue, so the response text and the flags
        // below come from this one call.
        EXPECT_TRUE(processHotKey(skipAtom, platform::makeLParam(6, 'S')));
        EXPECT_EQ(collector.responseText(), QStringLiteral("skipcommand"));
    }
    EXPECT_TRUE(script->abortFlags.skip);
    EXPECT_FALSE(script->abortFlags.abort);
    script->abortFlags.clear();
    // The atom is right but 2 is Ctrl without Shift, so the message is refused: the atom and the
    // combination must both match.
    EXPECT_FALSE(processHotKey(skipAtom, platform::makeLParam(2, 'S'))) << "another combination";

    EXPECT_TRUE(input->unregisterScriptHotkeys());
    EXPECT_EQ(input->quitCommand().atom, 0);
    EXPECT_EQ(input->skipCommand().atom, 0);
    EXPECT_EQ(platform::hotKeyFor(1, 'X'), 0);
    EXPECT_TRUE(platform::globalAtomName(skipAtom).isEmpty());
    // This atom was copied before the keys were unregistered, as a message still waiting in the
    // queue would hold it. It must no longer be taken for the skip key.
    EXPECT_FALSE(processHotKey(skipAtom, platform::makeLParam(6, 'S')));
}

TEST_F(DeviceInputTest, AScanCodeWithoutAKeyFailsQuietlyAndAnEmptyKeyIsSkipped)
{
    ASSERT_TRUE(input->initialize());
    testsupport::MessageRecorder recorder;
    // No virtual key belongs to this scan code, so registration returns false. It reports nothing,
    // which the recorder check at the end of the test confirms.
    const CommandKey noKey = key(CommandKey::Alt, 0, 0x54);
    EXPECT_FALSE(input->registerCommandKeys(&noKey, nullptr));
    // With neither a virtual key nor a scan code there is nothing to register, even though a
    // modifier is set. That counts as success and leaves the atom at 0, the same result as a null
    // pointer.
    const CommandKey empty = key(CommandKey::Alt, 0, 0);
    EXPECT_TRUE(input->registerCommandKeys(&empty, &empty));
    EXPECT_EQ(input->quitCommand().atom, 0);
    EXPECT_TRUE(input->registerCommandKeys(nullptr, nullptr));
    EXPECT_TRUE(input->registerScriptHotkeys()) << "no /quitcommand or /skipcommand";
    EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join(QLatin1Char('\n')).toStdString();
}

TEST_F(DeviceInputTest, FlushDropsQueuedInputButAHotKeyEndsIt)
{
    ASSERT_TRUE(input->initialize());
    RunThreadQueue& queue = RunThreadQueue::instance();
    // Six messages go in and two stay. The key press, the mouse move, the button press and the
    // open-ended text are dropped; the Likert button stays although its number, 1125, is just
    // below the text's 1126.
    queue.post(platform::WM_KEYDOWN, 'A');
    queue.post(platform::WM_MOUSEMOVE);
    queue.post(platform::WM_LBUTTONDOWN);
    ASSERT_TRUE(postOpenEndedText(QStringLiteral("answer")));
    queue.post(WM_LIKERT_BUTTON, 3);
    queue.post(platform::WM_XBUTTONDOWN);
    input->flush();
    ASSERT_EQ(queue.size(), 2);
    EXPECT_EQ(queue.takeFirst()->message, std::uint32_t(WM_LIKERT_BUTTON));
    // WM_XBUTTONDOWN is 0x20B, one past WM_MOUSEWHEEL at 0x20A, where the flushed mouse range
    // ends.
    EXPECT_EQ(queue.takeFirst()->message, platform::WM_XBUTTONDOWN) << "beyond the wheel";

    // A waiting Ctrl+Q is handled first, and the flush stops there.
    queue.post(platform::WM_KEYDOWN, 'A');
    queue.post(platform::WM_HOTKEY, ctrlQHotKey(), platform::makeLParam(2, 'Q'));
    input->flush();
    EXPECT_TRUE(script->abortFlags.experimentQuit);
    // The message left is the key press. It was posted first, but the hot key was taken ahead of
    // it and ended the flush before any input was dropped.
    EXPECT_EQ(queue.size(), 1);
    queue.clear();
}
