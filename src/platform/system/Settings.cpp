#include "platform/system/Settings.h"

#include <QString>

namespace platform {

std::unique_ptr<QSettings> openSettings()
{
    // Stored files rely on these names: they decide the folder and the file name of the store.
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Cobaltwerks"),
                                       QStringLiteral("Vortelan"));
}

} // namespace platform
