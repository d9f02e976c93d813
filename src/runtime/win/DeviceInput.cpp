/*
 * Registers a script's quit and skip keys as system hot keys for a run, next to the built-in ones,
 * and empties the run thread's input queue. registerScriptHotkeys takes the keys from the current
 * Script and passes them down to registerCommandKey, which records each in a RegisteredKey. The
 * atom in that record doubles as the hot key's id and as the mark that there is something to
 * release. unregisterHotKey undoes one record, both at the end of a run and in the destructor.
 */
#include "runtime/win/DeviceInput.h"

#include "platform/input/VirtualKeys.h"
#include "platform/system/LastError.h"
#include "platform/system/RunThreadQueue.h"
#include "platform/ui/GlobalHotKeys.h"
#include "runtime/CommandKey.h"
#include "runtime/Defaults.h"
#include "runtime/MessagePosting.h"
#include "runtime/Script.h"
#include "runtime/win/HotKeys.h"
#include "runtime/win/InputMessage.h"
#include "runtime/win/RunWindow.h"

namespace vortelan {

namespace {

const char kSourceFile[] = "win\\DeviceInput";

DeviceInput* s_instance = nullptr;

// The modifiers must be Ctrl alone: Ctrl+Q matches, Ctrl+Shift+Q does not.
bool isBuiltinCombination(const CommandKey& key)
{
    if (key.modifiers != CommandKey::Ctrl)
        return false;
    switch (key.virtualKey) {
    case 'Q':
    case 'B':
    case 'C':
    case 'D':
        return true;
    default:
        return false;
    }
}

} // namespace

DeviceInput::DeviceInput()
{
    s_instance = this;
}

DeviceInput::~DeviceInput()
{
    // Another instance may have taken the pointer since, and it must stay reachable.
    if (s_instance == this)
        s_instance = nullptr;
    // The run unregisters the command keys when it ends; a run cut off before that must not leave
    // them behind for the next one.
    unregisterHotKey(m_quitCommand);
    unregisterHotKey(m_skipCommand);
    unregisterBuiltinHotKeys();
}

DeviceInput* DeviceInput::instance()
{
    return s_instance;
}

bool DeviceInput::initialize()
{
    if (!primaryRunWindow())
        return reportAssertion(QStringLiteral("primaryRunWindow failed"), __LINE__, QString::fromLatin1(kSourceFile));
    // Seam: the keyboard and joystick devices and the touch state come with response collection; their
    // polls report themselves failed until then.
    return registerBuiltinHotKeys();
}

bool DeviceInput::insertKeyboardMessage(int signedScanCode)
{
    Q_UNUSED(signedScanCode);
    // Seam: the keyboard buffer comes with response collection.
    return reportAssertion(QStringLiteral("insertKey failed"), __LINE__, QString::fromLatin1(kSourceFile));
}

void DeviceInput::flush()
{
    // Seam: the keyboard buffer, the joystick's events and the ports of the Manager come with response
    // collection and the port devices; until then nothing is buffered outside the queue.
    platform::RunThreadQueue& queue = platform::RunThreadQueue::instance();
    // Taken out before the clearing below, so that a pending hot key is acted on rather than lost.
    // At most one is handled per call, and when processHotKey returns true the rest of the queue
    // is left as it is.
    if (std::optional<platform::QueuedMessage> hotKey = queue.takeFirstInRange(platform::WM_HOTKEY, platform::WM_HOTKEY)) {
        if (isRunAborted() || processHotKey(hotKey->wParam, hotKey->lParam))
            return;
    }
    // Also reached when no hot key was queued, so an aborted run keeps its messages in either
    // case.
    if (isRunAborted())
        return;
    queue.removeRange(platform::WM_KEYFIRST, platform::WM_KEYLAST);
    queue.removeRange(platform::WM_MOUSEFIRST, platform::WM_MOUSEWHEEL);
    queue.removeRange(WM_OPENENDED_TEXT, WM_OPENENDED_TEXT);
}

bool DeviceInput::registerScriptHotkeys()
{
    // Without a Script or its defaults there are no keys to register, which counts as success.
    const Defaults* defaults = currentScript ? currentScript->defaults : nullptr;
    if (!defaults)
        return true;
    return registerCommandKeys(defaults->quitCommand(), defaults->skipCommand());
}

bool DeviceInput::unregisterScriptHotkeys()
{
    // Both keys are released before the flush, so no new press of them can be queued behind it.
    unregisterHotKey(m_quitCommand);
    unregisterHotKey(m_skipCommand);
    flush();
    return true;
}

bool DeviceInput::registerCommandKeys(const CommandKey* quitKey, const CommandKey* skipKey)
{
    // A quit key that fails stops here and the skip key is not tried. A skip key that fails leaves
    // the quit key registered until it is released.
    return registerCommandKey(quitKey, quitCommandHotKeyName, QStringLiteral("quitcommand"), m_quitCommand)
        && registerCommandKey(skipKey, skipCommandHotKeyName, QStringLiteral("skipcommand"), m_skipCommand);
}

bool DeviceInput::registerCommandKey(const CommandKey* given, const char* atomName, const QString& commandName,
                                     RegisteredKey& registered)
{
    if (!given)
        return true;
    // A copy, so the virtual key found below is not written back into the script's own setting.
    CommandKey key = *given;
    // The scan code wins when both codes are set.
    if (key.scanCode != 0) {
        key.virtualKey = platform::virtualKeyFromScanCode(key.scanCode);
        // A scan code without a key is the script's error, and the run's failed set-up says so.
        if (key.virtualKey == 0)
            return false;
    } else if (key.virtualKey == 0) {
        // Neither code is set: treated like a key not given, and an earlier registration stays.
        return true;
    }
    // The old atom would be overwritten below and could then no longer be released.
    if (registered.atom != 0)
        unregisterHotKey(registered);
    registered.atom = platform::globalAddAtom(QString::fromLatin1(atomName));
    registered.modifiers = unsigned(key.modifiers) & platform::HotKeyModifier::Mask;
    registered.virtualKey = unsigned(key.virtualKey);
    if (platform::registerHotKey(registered.atom, registered.modifiers, registered.virtualKey))
        return true;

    const QString text = hotKeyText(key);
    // Looked at only once registration has failed, to name the clash in the script's own terms.
    if (isBuiltinCombination(key)) {
        postExecutionError(QStringLiteral("Can't register %1 that matches built-in hotkey %2!").arg(commandName, text));
        return false;
    }
    const int code = platform::lastError();
    const QString systemText = platform::lastErrorText(code, platform::hotKeyErrorModule()).trimmed();
    // The record keeps its atom here as after the other failures, so unregisterHotKey still
    // deletes it.
    if (code == platform::errorHotKeyAlreadyRegistered) {
        postScriptWarning(QStringLiteral("Can't register virtual key %1: %2.").arg(text, systemText));
        return true;
    }
    postExecutionError(QStringLiteral("Can't register virtual key %1. System error: %2: %3\nLine %4, File %5.")
                           .arg(text, QString::number(code), systemText, QString::number(__LINE__),
                                QString::fromLatin1(kSourceFile)));
    return false;
}

bool DeviceInput::unregisterHotKey(RegisteredKey& key)
{
    // Makes a repeated call do nothing, as when the destructor follows unregisterScriptHotkeys.
    if (key.atom == 0)
        return true;
    // The atom identifies the hot key, so it is deleted and cleared only after this call.
    platform::unregisterHotKey(key.atom);
    platform::globalDeleteAtom(key.atom);
    key = RegisteredKey();
    return true;
}

QString DeviceInput::hotKeyText(const CommandKey& key)
{
    // The prefix order is fixed, whatever the script wrote: Shift and Alt with virtual key 65 give
    // "Alt+Shift+'A'".
    QString prefixes;
    if (key.modifiers & CommandKey::Alt)
        prefixes += QLatin1String("Alt+");
    if (key.modifiers & CommandKey::Ctrl)
        prefixes += QLatin1String("Ctrl+");
    if (key.modifiers & CommandKey::Shift)
        prefixes += QLatin1String("Shift+");
    if (key.modifiers & CommandKey::Win)
        prefixes += QLatin1String("Win+");
    return QStringLiteral("%1'%2'").arg(prefixes, QString(QChar(char16_t(key.virtualKey))));
}

} // namespace vortelan
