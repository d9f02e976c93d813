#pragma once

#include <QString>

namespace platform {

// The thread's last error code, set by our layers right after a failing call (an errno value,
// or one of the layer's own codes for the module named in lastErrorText). 0 means none.
int lastError();
void setLastError(int code);
// Takes errno as the thread's last error; returns it.
int captureErrno();

// Text of an error code. An empty module means the system's own texts (strerror_r); a layer with its
// own codes registers a table under its module name (for instance the network layer's "wininet.dll").
// Returns an empty text when the code has no text.
QString lastErrorText(int code, const QString& module = QString());

using ErrorTextFunction = QString (*)(int code);
void registerErrorTextModule(const QString& module, ErrorTextFunction lookup);

} // namespace platform
