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

// Whether the X display server named as DISPLAY names it takes a connection. Qt's X11 platform
// aborts the program when it cannot connect, so the start asks first.
bool canConnectToDisplay(const QByteArray& name);

} // namespace platform
