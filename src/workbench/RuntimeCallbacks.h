#pragma once

namespace vortelan {
class DiagnosticMessage;
class RunWindow;
class Script;
class VTEyeTrackerBuiltinLoader;
} // namespace vortelan

// The workbench's callbacks, set into the runtime host record at start-up.

// Wraps the message and hands it to the runtime proxy: at once on the GUI thread, queued from any
// other thread. Before the application object exists the host's default sink shows it.
void runtimeNotifyCallback(const vortelan::DiagnosticMessage& message);
// Opens the debug-watch view for the run window and script.
void runtimeDebugCallback(vortelan::RunWindow* runWindow, vortelan::Script* script);
// The runtime proxy's built-in eye-tracker plug-in loader (made with the proxy on first use).
vortelan::VTEyeTrackerBuiltinLoader* runtimeBuiltinEyeTrackerLoader();
