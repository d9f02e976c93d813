#pragma once

#include "runtime/win/DeviceInputBase.h"

#include <QString>

#include <cstdint>

namespace vortelan {

struct CommandKey;

// The process's device input, made by the Manager when a run is prepared and deleted after it.
// It owns the script's quit and skip keys as hot keys for the run; the built-in hot keys live from
// initialize to the destructor.
class DeviceInput : public DeviceInputBase
{
public:
    // A command key as it was registered: its atom (0 when not registered) and the combination that
    // WM_HOTKEY must carry to count as the key.
    struct RegisteredKey
    {
        std::uint16_t atom = 0;
        unsigned modifiers = 0;
        unsigned virtualKey = 0;
    };

    DeviceInput();
    ~DeviceInput() override;

    // The one device input, or null.
    static DeviceInput* instance();

    void flush() override;
    // The current Script's /quitcommand and /skipcommand (registerCommandKeys).
    bool registerScriptHotkeys() override;
    bool unregisterScriptHotkeys() override;
    bool initialize() override;
    bool insertKeyboardMessage(int signedScanCode) override;

    // The quit key, then the skip key; null for one the script does not give. A key given by scan
    // code takes the virtual key of that code and fails quietly without one; a key that matches a
    // built-in hot key or cannot be registered for another reason than being registered already
    // fails with an execution error; a key registered already is a warning and the run goes on.
    bool registerCommandKeys(const CommandKey* quitKey, const CommandKey* skipKey);
    // Unregisters the hot key of a nonzero atom, deletes the atom and clears it; true.
    bool unregisterHotKey(RegisteredKey& key);

    const RegisteredKey& quitCommand() const { return m_quitCommand; }
    const RegisteredKey& skipCommand() const { return m_skipCommand; }

    // "Ctrl+'Q'": the modifier prefixes Alt+, Ctrl+, Shift+, Win+ and the virtual key as a character.
    static QString hotKeyText(const CommandKey& key);

private:
    bool registerCommandKey(const CommandKey* key, const char* atomName, const QString& commandName,
                            RegisteredKey& registered);

    RegisteredKey m_quitCommand;
    RegisteredKey m_skipCommand;
};

} // namespace vortelan
