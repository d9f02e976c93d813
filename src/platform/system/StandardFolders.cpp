#include "platform/system/StandardFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool isAbsoluteSetting(const char* variable)
{
    const QString value = QFile::decodeName(qgetenv(variable));
    return !value.isEmpty() && QDir::isAbsolutePath(value);
}

// A folder we may keep private files in: ours, a real folder, closed to everyone else, and one we can
// make files in (a folder of ours on a file system mounted read-only is not).
bool isPrivateFolder(const QString& path)
{
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 0077) == 0
           && ::access(native.constData(), W_OK | X_OK) == 0;
}

} // namespace

QString dataHome()
{
    const QString setting = QFile::decodeName(qgetenv("XDG_DATA_HOME"));
    if (setting.isEmpty() || QDir::isAbsolutePath(setting))
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString home = QDir::homePath();
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        return QString();
    return home + QStringLiteral("/.local/share");
}

QString runtimeFolder(bool* substituted)
{
    if (substituted)
        *substituted = false;
    // Qt makes its own stand-in (with a warning) when the variable is missing; ask it only when set.
    if (isAbsoluteSetting("XDG_RUNTIME_DIR")) {
        // Qt puts a folder of its own in the place of one that others may enter (mode 755), without
        // a word in the log: that is no use of the user's setting, and is said as a stand-in.
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        const QString set = QFileInfo(QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"))).canonicalFilePath();
        if (!folder.isEmpty() && isPrivateFolder(folder) && QFileInfo(folder).canonicalFilePath() == set)
            return folder;
    }
    if (substituted)
        *substituted = true;
    // Qt gives the temporary folder as its canonical path, which is empty where TMPDIR names a folder
    // that is not there: the name would then stand at the file system's root.
    const QString temporary = QDir::tempPath();
    if (!temporary.isEmpty() && QDir::isAbsolutePath(temporary) && temporary != QStringLiteral("/")) {
        const QString folder = temporary + QStringLiteral("/vortelan-runtime-%1").arg(::geteuid());
        const QByteArray native = QFile::encodeName(folder);
        if ((::mkdir(native.constData(), 0700) == 0 || errno == EEXIST) && isPrivateFolder(folder))
            return folder;
    }
    // Someone else's folder of that name, or a link, is never used, nor one that cannot be written (a
    // temporary folder mounted read-only). Anyone may take a name in the shared temporary folder first,
    // but nobody else can make one in the user's own data folder.
    return ownRuntimeFolder();
}

QString ownRuntimeFolder()
{
    const QString data = dataHome();
    if (data.isEmpty())
        return QString();
    const QString own = data + QStringLiteral("/Vortelan/Runtime");
    if (!QDir().mkpath(own) || !QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return QString();
    return isPrivateFolder(own) ? own : QString();
}

} // namespace platform
