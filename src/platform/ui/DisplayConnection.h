#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace platform {

// Qt's X11 platform ends the process with exit code 1 ("completed" to whoever started a run) as soon
// as its connection to the display server breaks, right after it warns about it. Whoever must end
// otherwise when that happens (a run in progress: an abort, its data kept, its log told why) sets a
// handler here. It is called once, on the application's thread, with Qt's warning as the detail; it
// must not wait for anything the display gives. The process then ends with exitCode, without
// returning to Qt. A second break while the handler runs, or a break found on another thread, ends
// the process with exitCode at once. An empty handler gives the break back to Qt.
using DisplayLossHandler = std::function<void(const QString& detail)>;
void setDisplayLossHandler(int exitCode, DisplayLossHandler handler);

// Whether Qt's warning text is the one of a broken display connection.
bool isDisplayLossWarning(const QString& message);

// What the start finds of the X display named as DISPLAY names it. Qt's X11 platform aborts the
// program when it cannot connect, or when the server has no screen of the number the name gives, so
// the start asks first.
enum class DisplayCheck { Usable, Unreachable, NoSuchScreen };
DisplayCheck checkDisplay(const QByteArray& name);

// A server started without -noreset (as xvfb-run and many scripts start Xvfb) resets when its last
// client leaves, and refuses connections while it does: the connection that found the display usable
// stays open until Qt has its own, so that the check never takes the display away from Qt. Called
// once the application object exists; nothing happens when no connection is kept.
void endDisplayCheck();

} // namespace platform
