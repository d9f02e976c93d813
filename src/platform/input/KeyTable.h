#pragma once

#include <QString>

namespace platform {

// The runtime numbers keys by their PC set-1 scan code, with 128 added for keys sent with the E0
// prefix (the up arrow is 200). Scripts store these numbers and data files show them, so the
// numbering is fixed: evdev codes 1-88 are the set-1 codes themselves, the rest come from a table.

// The runtime's scan code of a Linux input (evdev) key code; 0 when the key has none.
int scanCodeFromEvdevCode(int evdevCode);
// The evdev key code of a runtime scan code; 0 when no key has that code.
int evdevCodeFromScanCode(int scanCode);

// English names of the keys that type no character ("Esc", "Enter", "Num 7", "Page Up"), as a
// US Windows keyboard names them; empty for character keys and unknown codes.
QString nonCharacterKeyName(int scanCode);

} // namespace platform
