#pragma once

class RuntimeMessage;

// A runner started from a terminal shows its errors, warnings and debug output there.
// Seam: "The main window: actions, menus, tabs, commands, docks and the start page"
// The message list applies this rule once it exists; until then this sink does, connected to
// the runtime proxy's notify by the application object.
void writeMessageToConsole(const RuntimeMessage& message);
void connectConsoleSink();
