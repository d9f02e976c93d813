#pragma once

#include <QString>

namespace platform {

// The user's data folder (XDG_DATA_HOME through QStandardPaths). A relative setting is ignored, as the
// XDG rules require, and the standard ~/.local/share stands in. Empty when there is no home either.
QString dataHome();

// The user's runtime folder (XDG_RUNTIME_DIR). When it is unset, relative or unusable, a private 0700
// folder under the temporary folder, named with the user id, stands in and substituted is set; where
// another user or a link holds that name, where it cannot be written, or where the temporary folder is
// missing (or is the root), the folder "Vortelan/Runtime" of the user's data folder (made 0700). Empty
// when none can be had.
QString runtimeFolder(bool* substituted = nullptr);

// The last of those: "Vortelan/Runtime" of the user's data folder, made 0700; empty when it cannot be
// had. Also where a file that the runtime folder has no room for goes.
QString ownRuntimeFolder();

} // namespace platform
