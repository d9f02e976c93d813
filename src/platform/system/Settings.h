#pragma once

#include <QSettings>

#include <memory>

namespace platform {

// The one settings store of the program: the INI file Cobaltwerks/Vortelan.ini in the user's config
// folder (XDG_CONFIG_HOME, ~/.config when it is unset or empty). The runtime's readers and the
// workbench all open it here, so that every setting of a user lands in the same file.
std::unique_ptr<QSettings> openSettings();

} // namespace platform
