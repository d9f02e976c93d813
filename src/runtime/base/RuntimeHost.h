#pragma once

#include "runtime/base/DiagnosticMessage.h"

#include <QByteArray>
#include <QString>

namespace vortelan {

class RunWindow;
class Script;
class VTEyeTrackerBuiltinLoader;

using NotifyCallback = void (*)(const DiagnosticMessage& message);
using DebugCallback = void (*)(RunWindow* runWindow, Script* script);
// The program's built-in eye-tracker plug-ins; null when it offers none.
using BuiltinEyeTrackerLoaderCallback = VTEyeTrackerBuiltinLoader* (*)();
// The program's module, from which native windows would take their icon; unused on this platform.
using ModuleHandle = void*;

// Kinds of host program; only the desktop program exists.
enum HostKind : int { HostKindDesktop = 0 };

// The process-wide host record: which program runs the runtime, its version, and where messages
// and debug requests go. Filled once at start-up, before any other thread exists; read without a lock.
struct RuntimeHost
{
    static ModuleHandle moduleHandle;
    static int iconResourceId;
    static QByteArray splashImage;
    static int hostKind;
    static char version[24];
    static NotifyCallback notifyCallback;
    static DebugCallback debugCallback;
    static BuiltinEyeTrackerLoaderCallback builtinEyeTrackerLoaderCallback;
};

// The desktop program's start-up call: fills the record, installs the workbench's callbacks and makes
// the log, which writes its header.
bool initializeHost(ModuleHandle module, const QByteArray& splashImage);
bool initializeHostSettings(NotifyCallback notify, DebugCallback debug);

QString hostApplicationName();
QString hostPlatformName();
QString hostUserAgentToken();

// Used when the host gives no notify callback: warnings and debug texts go to Qt's debug output.
void defaultMessageSink(const DiagnosticMessage& message);

// Whether the run window can be drawn: a GUI application with a screen (offscreen counts). Otherwise
// reports to the host and shows a box, and the script is not loaded.
bool checkDirect2DSupport();

} // namespace vortelan
