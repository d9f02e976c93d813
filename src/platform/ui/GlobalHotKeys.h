#pragma once

#include <QString>

#include <cstdint>

namespace platform {

// Error codes of the hot-key and atom calls, with their texts under the module "user32.dll"
// (lastErrorText).
constexpr int errorNotEnoughMemory = 8;
constexpr int errorInvalidParameter = 87;
constexpr int errorHotKeyAlreadyRegistered = 1409;
constexpr int errorHotKeyNotRegistered = 1419;
QString hotKeyErrorModule();

// Global atoms: a process-wide table of names, each with a 16-bit id from 0xC000 up, counted by
// adds and deletes. An atom names a hot key for as long as somebody holds it.
// The id of the name, adding it or counting one more use; 0 (last error set) for an empty name or a
// full table. Names are compared without regard to case.
std::uint16_t globalAddAtom(const QString& name);
// One use less; the name goes with its last use. 0 on success, else the atom (last error set).
std::uint16_t globalDeleteAtom(std::uint16_t atom);
// The name of an atom in use; empty otherwise.
QString globalAtomName(std::uint16_t atom);

// Hot keys of the application: a key combination (exact modifier bits of HotKeyModifier, and the
// unshifted virtual key) that no window of the program sees. Pressing it, whatever window of the
// program has the focus, posts WM_HOTKEY to the run thread's queue: wParam the id, lParam the
// modifiers in the low and the virtual key in the high 16 bits.
//
// False, with the last error errorHotKeyAlreadyRegistered, when the combination is taken; an id may
// hold several combinations. Run (GUI) thread only.
bool registerHotKey(int id, unsigned modifiers, unsigned virtualKey);
// Every combination of the id; false (errorHotKeyNotRegistered) when it holds none.
bool unregisterHotKey(int id);
// The id of a registered combination, or 0.
int hotKeyFor(unsigned modifiers, unsigned virtualKey);

} // namespace platform
