#pragma once

#include <QString>

namespace platform {

// The console a runner was started from is its standard error. Colours are written only when that is
// a terminal, so redirected output stays plain text.
enum class ConsoleColour {
    BrightRed,
    BrightYellow,
    DarkYellow,
};

// Writes text and a line end to standard error, in the colour when standard error is a terminal.
void writeConsoleLine(const QString& text, ConsoleColour colour);

// The writer behind writeConsoleLine; tests put their own in its place. Returns the previous one.
using ConsoleWriter = void (*)(const QString& text, ConsoleColour colour);
ConsoleWriter setConsoleWriter(ConsoleWriter writer);

} // namespace platform
