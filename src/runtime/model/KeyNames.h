#pragma once

#include <QString>

namespace vortelan {

// Scripts name keys by word ("space", "esc"), by a single character typed on the current keyboard
// layout, or by an escape ("~n", "~t"); the runtime works with scan codes (set-1, extended keys + 128).

// The scan code of a key named in a script: 0 when the name is not a key, -1 when a single
// character has no key on the current layout.
int scanCodeFromKeyName(const QString& name);

// The name people read for a scan code (instruction pages, response values, the scan-code tool);
// empty, with a warning on Qt's output, when no name is known.
QString keyNameFromScanCode(unsigned scanCode);

} // namespace vortelan
