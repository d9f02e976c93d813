#pragma once

#include <cstdint>

namespace vortelan {

// A key combination that quits the script or skips the current block (/quitcommand, /skipcommand of
// the defaults element), registered as a global hot key for the run. Owned by the defaults element.
struct CommandKey
{
    // Modifier bits: the values the hot-key registration takes.
    enum Modifier : std::int32_t { Alt = 1, Ctrl = 2, Shift = 4, Win = 8 };

    std::int32_t modifiers = 0;
    // The upper-case character code of a key given as a quoted character; 0 when the key was given by
    // its scan code (the hot-key layer then maps the scan code).
    std::int32_t virtualKey = 0;
    // 1 to 255 for a key given by number (a set-1 scan code); 0 otherwise.
    std::int32_t scanCode = 0;
};

} // namespace vortelan
