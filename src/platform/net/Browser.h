#pragma once

#include <QString>

namespace platform {

// Shows a web page in the desktop's browser through QDesktopServices::openUrl (no shell is involved).
// Only http and https URLs with a host, and existing local .htm/.html files (a full path or a file:
// URL, also after resolving symbolic links) are handed on; anything else fails without starting
// anything. Returns whether the desktop accepted the page.
bool openUrlInBrowser(const QString& location);

} // namespace platform
