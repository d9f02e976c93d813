/*
 * Binds the platform's crash handler to the system's temporary folder and this program's version.
 */
#include "CrashDump.h"

#include "platform/system/CrashHandler.h"

#include <QByteArray>
#include <QDir>

namespace vortelan {

bool installCrashDumpHandler()
{
    return platform::CrashHandler::install(QDir::tempPath(), QByteArrayLiteral(VORTELAN_VERSION_TEXT));
}

} // namespace vortelan
