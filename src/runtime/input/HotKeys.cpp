/*
 * Turns hot keys and input records that reach the run thread into abort flags, response
 * bookkeeping and simulated input. Registration stores one atom per built-in combination in a
 * process-wide table, and a hot-key record is recognised by comparing its id with that atom. The
 * run windows are lent pointers to the handlers here, so their message filter can call them. A
 * record that a handler consumes stops there; one it declines goes on to the device polls.
 */
#include "runtime/input/HotKeys.h"

#include "platform/input/VirtualKeys.h"
#include "platform/system/LastError.h"
#include "platform/ui/GlobalHotKeys.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/model/Script.h"
#include "runtime/input/DeviceInput.h"
#include "runtime/input/Input.h"
#include "runtime/input/InputMessage.h"
#include "runtime/input/ResponseValues.h"
#include "runtime/input/VoiceKeyEngine.h"
#include "runtime/model/IEyeTrackerEngine.h"
#include "runtime/display/RunWindow.h"

namespace vortelan {

const char* const ctrlQHotKeyName = "Cobaltwerks.Vortelan5.Ctrl+Q";
const char* const ctrlBHotKeyName = "Cobaltwerks.Vortelan5.Ctrl+B";
const char* const ctrlDHotKeyName = "Cobaltwerks.Vortelan5.Ctrl+D";
const char* const quitCommandHotKeyName = "Cobaltwerks.Vortelan5.QuitCommand";
const char* const skipCommandHotKeyName = "Cobaltwerks.Vortelan5.SkipCommand";

namespace {

const char kSourceFile[] = "win\\DeviceInput";

struct BuiltinHotKey
{
    // Address of the name variable rather than of its characters, so registration dereferences it
    // once.
    const char* const* name;
    char key;
    // Zero marks an entry that holds no atom: registration skips nonzero entries and matching
    // refuses zero ones.
    std::uint16_t atom;
};

// In the order of registration; the Ctrl+D entry is unregistered first.
BuiltinHotKey s_builtins[] = {
    {&ctrlQHotKeyName, 'Q', 0},
    {&ctrlBHotKeyName, 'B', 0},
    {&ctrlDHotKeyName, 'D', 0},
};

// An unlisted key falls back to the Ctrl+Q entry, so a new built-in key needs its row in the table
// before anything looks it up here.
BuiltinHotKey& builtin(char key)
{
    for (BuiltinHotKey& entry : s_builtins) {
        if (entry.key == key)
            return entry;
    }
    return s_builtins[0];
}

bool isBuiltin(const BuiltinHotKey& entry, unsigned id, unsigned modifiers, unsigned key)
{
    // Without the zero test, a record with id 0 could match an entry that was never registered.
    // Modifiers are compared for equality, so Ctrl+Shift+Q is not Ctrl+Q. The letter serves as the
    // key code because virtual-key codes of A to Z equal their capitals ('Q' is 0x51).
    return entry.atom != 0 && id == entry.atom && modifiers == platform::HotKeyModifier::Control
        && key == unsigned(entry.key);
}

bool isCommand(const DeviceInput::RegisteredKey& command, unsigned id, unsigned modifiers, unsigned key)
{
    return command.atom != 0 && id == command.atom && modifiers == command.modifiers && key == command.virtualKey;
}

bool filterRunThreadRecord(platform::QueuedMessage& message)
{
    // With no device input the record is left alone and counts as not consumed.
    return DeviceInput::instance() && dispatchInputMessage(message);
}

} // namespace

// Safe to repeat: entries that already hold an atom are skipped. After a failed atom the earlier
// entries stay registered, and a later call carries on with the missing ones.
bool registerBuiltinHotKeys()
{
    lendRunWindowInput();
    for (BuiltinHotKey& entry : s_builtins) {
        if (entry.atom != 0)
            continue;
        entry.atom = platform::globalAddAtom(QString::fromLatin1(*entry.name));
        if (entry.atom == 0) {
            reportModuleError(platform::hotKeyErrorModule(), __LINE__, kSourceFile);
            return false;
        }
        // A refused combination, for example one another program holds, keeps its atom. A posted
        // Ctrl+Q therefore still matches, and later calls do not try the combination again.
        if (!platform::registerHotKey(entry.atom, platform::HotKeyModifier::Control, unsigned(entry.key))) {
            QString text;
            const unsigned code = lastErrorText(text, platform::hotKeyErrorModule());
            postScriptWarning(QStringLiteral("Failed to register Ctrl+%1 hotkey. Error code %2: '%3'")
                                  .arg(QChar::fromLatin1(entry.key), QString::number(code), text));
        }
    }
    return true;
}

void unregisterBuiltinHotKeys()
{
    for (char key : {'D', 'Q', 'B'}) {
        BuiltinHotKey& entry = builtin(key);
        if (entry.atom == 0)
            continue;
        // The atom is the id the hot key was registered under, so the key is released first, then
        // the atom, and zeroing comes last to allow a new registration.
        platform::unregisterHotKey(entry.atom);
        platform::globalDeleteAtom(entry.atom);
        entry.atom = 0;
    }
}

std::uint16_t ctrlQHotKey()
{
    return builtin('Q').atom;
}

std::uint16_t ctrlBHotKey()
{
    return builtin('B').atom;
}

std::uint16_t ctrlDHotKey()
{
    return builtin('D').atom;
}

bool postCtrlQHotKey()
{
    const std::uint16_t atom = builtin('Q').atom;
    if (atom == 0)
        return false;
    // Packed the way processHotKey unpacks it, modifiers in the low word and key in the high word,
    // so the record passes the same exact match as a typed Ctrl+Q.
    platform::RunThreadQueue::instance().post(platform::WM_HOTKEY, platform::MessageWParam(atom),
                                              platform::makeLParam(int(platform::HotKeyModifier::Control), 'Q'));
    return true;
}

bool processHotKey(platform::MessageWParam wParam, platform::MessageLParam lParam)
{
    const auto id = unsigned(wParam);
    const unsigned modifiers = platform::lowWord(lParam);
    const unsigned key = platform::highWord(lParam);
    Script* script = currentScript;

    // Stays false when a built-in key matches but no script is current: the key then changes
    // nothing.
    bool flagSet = false;
    if (isBuiltin(builtin('B'), id, modifiers, key)) {
        if (script) {
            script->abortFlags.blockQuit = true;
            flagSet = true;
        }
    } else if (isBuiltin(builtin('Q'), id, modifiers, key)) {
        if (script) {
            script->abortFlags.experimentQuit = true;
            flagSet = true;
        }
    } else if (isBuiltin(builtin('D'), id, modifiers, key)) {
        // Opening the debug window ends nothing, so the result is false and the response being
        // collected keeps its text.
        showDebugWindow();
        return false;
    } else if (script) {
        if (const DeviceInput* input = DeviceInput::instance()) {
            if (isCommand(input->quitCommand(), id, modifiers, key)) {
                script->abortFlags.abort = true;
                flagSet = true;
            } else if (isCommand(input->skipCommand(), id, modifiers, key)) {
                script->abortFlags.skip = true;
                flagSet = true;
            }
        }
    }
    // The response being collected is the abort's.
    if (flagSet && g_input)
        g_input->abortResponseText();
    return flagSet;
}

// Not a pure test: a matching hot key sets its flag here. Once the run is aborted, the message is
// not examined at all.
bool isAbortMessage(std::uint32_t message, platform::MessageWParam wParam, platform::MessageLParam lParam)
{
    if (isRunAborted())
        return true;
    return message == platform::WM_HOTKEY && processHotKey(wParam, lParam);
}

void lendRunWindowInput()
{
    setRunWindowInput({&filterRunThreadRecord, &processHotKey, &abortRunAfterDeviceLoss});
}

bool dispatchInputMessage(platform::QueuedMessage& message)
{
    // Every pointer position reaches the collector's bookkeeping; the message goes on for the polls.
    if (g_input) {
        DeviceInput* input = DeviceInput::instance();
        PointerEvent pointer;
        if (input
            && (input->mouseEventFromMessage(message, pointer, false)
                || input->pointerEventFromMessage(message, pointer, false))) {
            // Returning here skips the switch, so a pointer message is recorded once and stays
            // available to the poll that may answer with it.
            g_input->recordPointerResponse(pointer);
            return false;
        }
    }
    switch (message.message) {
    case platform::MM_WIM_DATA:
        // Sound capture's buffers go on to their own receiver.
        if (!voiceKeyEngine || !voiceKeyEngine->owns(message))
            return false;
        voiceKeyEngine->handleWaveMessage(message);
        message.payload.reset();
        return true;
    case WM_MONKEY_MOUSE:
        // A record without a response is consumed all the same, so it cannot reach a poll.
        if (std::shared_ptr<SimulatedResponse> response = simulatedResponse(message))
            applySimulatedInput(*response, message.time);
        message.payload.reset();
        return true;
    case WM_MONKEY_CONTROL:
        // The page answers its shown questions before the navigation response of the
        // WM_MONKEY_MOUSE that follows is checked; a page that has ended shows none.
        if (std::shared_ptr<SimulatedResponse> response = simulatedResponse(message)) {
            if (ResponseEvent* page = responseEventOf(response->target))
                page->fillMonkeyResponses();
        }
        message.payload.reset();
        return true;
    case WM_EYETRACKER_SAMPLE:
        // The eye-tracker poll that takes the message reads the element's last record, so the sample
        // is done with here; the message goes on for that poll.
        if (const EYETRACKERMSG* sample = gazeSample(message)) {
            if (g_input)
                g_input->recordGazeResponse(*sample);
            if (currentScript && currentScript->eyeTracker) {
                // The responder's gaze takes its own entry to the tracker, apart from samples the
                // device measured.
                if (isResponderGaze(message))
                    currentScript->eyeTracker->takeResponderGaze(*sample);
                else
                    currentScript->eyeTracker->processEyeTrackerMessage(*sample);
            }
        }
        // Released only after the last use of the sample, which was obtained from this message.
        message.payload.reset();
        return false;
    case WM_KEYBOARD_INSERT:
        if (DeviceInput* input = DeviceInput::instance())
            input->insertKeyboardMessage(int(static_cast<std::intptr_t>(message.wParam)));
        return true;
    default:
        return false;
    }
}

} // namespace vortelan
