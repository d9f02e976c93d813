#pragma once

#include "platform/system/RunThreadQueue.h"
#include "platform/system/WindowMessages.h"

#include <QString>

#include <cstdint>

namespace vortelan {

// Names of the hot keys' atoms; the atoms' values are the hot-key ids that WM_HOTKEY carries.
extern const char* const ctrlQHotKeyName;
extern const char* const ctrlBHotKeyName;
extern const char* const ctrlDHotKeyName;
extern const char* const quitCommandHotKeyName;
extern const char* const skipCommandHotKeyName;

// The built-in hot keys Ctrl+Q (quits the experiment), Ctrl+B (ends the block) and Ctrl+D (opens the
// debug window), registered by device input when it starts and kept process-wide. False when an
// atom cannot be added (reported); a combination that cannot be registered is only a warning.
bool registerBuiltinHotKeys();
// In the order Ctrl+D, Ctrl+Q, Ctrl+B; each atom goes with its hot key.
void unregisterBuiltinHotKeys();
// The atom of a built-in hot key while it is registered, else 0.
std::uint16_t ctrlQHotKey();
std::uint16_t ctrlBHotKey();
std::uint16_t ctrlDHotKey();

// Posts Ctrl+Q to the run-thread queue as if it had been typed, so that the run quits the experiment
// at its next pump; false (nothing posted) while Ctrl+Q is not registered.
bool postCtrlQHotKey();

// Handles a WM_HOTKEY: Ctrl+B sets the current Script's block-quit flag, Ctrl+Q its experiment-quit
// flag, the script's quit command its abort flag and its skip command its skip flag; Ctrl+D opens
// the debug window. True when a flag was set. The modifiers must match exactly.
bool processHotKey(platform::MessageWParam wParam, platform::MessageLParam lParam);

// True when an abort flag is set, or the message is a hot key that processHotKey takes. For message
// loops of their own.
bool isAbortMessage(std::uint32_t message, platform::MessageWParam wParam, platform::MessageLParam lParam);

// The input hook, which the run window's filter calls for every message while device input exists.
// Takes the automatic responder's messages (their payloads are freed here) and the response
// keyboard's keys; gaze samples pass on with their sample freed. True when the message is consumed.
bool dispatchInputMessage(platform::QueuedMessage& message);

// Gives the run windows that filter and processHotKey (display/RunWindow.h: setRunWindowInput).
// Device input calls it when it starts, and registerBuiltinHotKeys when it registers.
void lendRunWindowInput();

} // namespace vortelan
