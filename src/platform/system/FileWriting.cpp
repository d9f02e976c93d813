/*
 * Turns Linux file calls into small steps for replacing, locking and examining files, with
 * failures mostly handed back as errno numbers. A save can follow the links to the real file,
 * create a file aside in that file's folder, write the data, copy the old file's owner and mode,
 * close it and rename it over the old one. The owner and mode must be copied before the rename,
 * since they are read from the path being replaced. No state is shared between calls; only a lock
 * object holds a descriptor.
 */
#include "platform/system/FileWriting.h"

#include "platform/system/LastError.h"
#include "platform/system/SystemRandom.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int openForWritingNoFollow(const QString& path, int* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          0666);
    if (fd < 0 && error)
        *error = errno;
    return fd;
}

int writeAllToFile(int fileDescriptor, const char* data, std::int64_t size)
{
    while (size > 0) {
        // The system may take fewer bytes than asked: 4096 taken of 10000 moves data on and leaves
        // 5904 for the next round.
        const ssize_t written = ::write(fileDescriptor, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        size -= written;
    }
    return 0;
}

int createFileAside(const QString& folder, unsigned mode, QString* createdPath, int* error)
{
    static const char symbols[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // An empty folder means the current one; without the dot the path would start at the root.
    const QString prefix = (folder.isEmpty() ? QStringLiteral(".") : folder) + QStringLiteral("/.vortelan-");
    // A name already taken is only bad luck: another one is drawn.
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[8];
        if (!systemRandomBytes(random, sizeof random)) {
            if (error)
                *error = lastError();
            return -1;
        }
        QString candidate = prefix;
        // sizeof counts the closing zero, so the divisor is 36: byte 35 gives '9', byte 36 gives
        // 'a' again.
        for (const unsigned char byte : random)
            candidate += QLatin1Char(symbols[byte % (sizeof symbols - 1)]);
        // O_EXCL checks and creates in one step and refuses even a symbolic link, so an existing
        // file is never opened here.
        const int fd =
            ::open(QFile::encodeName(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode));
        if (fd >= 0) {
            if (createdPath)
                *createdPath = candidate;
            return fd;
        }
        if (errno != EEXIST) {
            if (error)
                *error = errno;
            return -1;
        }
    }
    if (error)
        *error = EEXIST;
    return -1;
}

int fileBehindLinks(const QString& path, QString* file)
{
    QFileInfo info(path);
    QString behind = path;
    // symLinkTarget gives an absolute path, so a relative link is resolved from its own folder. A
    // missing target is no link and ends the loop; links in a circle use up the 128 steps.
    for (int depth = 0; depth < 128 && info.isSymLink(); ++depth) {
        info.setFile(info.symLinkTarget());
        behind = info.filePath();
    }
    if (info.isSymLink())
        return ELOOP;
    if (file)
        *file = behind;
    return 0;
}

int takeOwnerAndMode(int fileDescriptor, const QString& path)
{
    struct stat old {};
    struct stat made {};
    if (::stat(QFile::encodeName(path).constData(), &old) != 0 || ::fstat(fileDescriptor, &made) != 0)
        return errno;
    // Only the nine permission bits are taken over; set-user-ID, set-group-ID and sticky bits are
    // dropped.
    mode_t mode = old.st_mode & 0777;
    // Only a privileged process may give a file away; anybody may give it one of their own groups.
    bool groupKept = made.st_gid == old.st_gid;
    if (made.st_uid != old.st_uid || !groupKept) {
        // When owner and group together are refused, the group is tried alone; uid -1 leaves the
        // owner as it is.
        if (::fchown(fileDescriptor, old.st_uid, old.st_gid) == 0
            || (!groupKept && ::fchown(fileDescriptor, uid_t(-1), old.st_gid) == 0))
            groupKept = true;
    }
    // The group bits become a copy of the others' bits: 0664 turns into 0644, and 0660 into 0600.
    if (!groupKept)
        mode = (mode & 0707) | ((mode & 07) << 3);
    return ::fchmod(fileDescriptor, mode) == 0 ? 0 : errno;
}

int renameReplacing(const QString& from, const QString& to)
{
    // Both names must be on one file system, otherwise this fails with EXDEV.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 ? 0 : errno;
}

int writeAccessError(const QString& path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0 ? 0 : errno;
}

int newFileError(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    const int fd = ::open(path.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    const int error = errno;
    // File systems without nameless files (network shares) say so in one of these ways.
    if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL)
        return error;
    // A new name in a folder needs both write and search permission, tested for the effective user
    // as open does.
    return ::faccessat(AT_FDCWD, path.constData(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

int renameToFreeName(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system that cannot keep the name free in the same step: checked just before.
    struct stat taken;
    // lstat looks at the name itself, so a link whose target is missing also counts as taken.
    if (::lstat(target.constData(), &taken) == 0)
        return EEXIST;
    return ::rename(source.constData(), target.constData()) == 0 ? 0 : errno;
}

bool isAppendOnlyFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    // A file system that does not know this request counts as not append-only.
    const bool read = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    return read && (flags & FS_APPEND_FL) != 0;
}

bool isOthersFileInStickyFolder(const QString& path)
{
    struct stat file;
    struct stat folder;
    // The file is not followed if it is a link, because removing or renaming acts on the link; the
    // folder is followed.
    if (::lstat(QFile::encodeName(path).constData(), &file) != 0
        || ::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &folder) != 0)
        return false;
    const uid_t user = ::geteuid();
    return (folder.st_mode & S_ISVTX) != 0 && file.st_uid != user && folder.st_uid != user;
}

bool isSameFile(const QString& first, const QString& second)
{
    struct stat one;
    struct stat other;
    if (::stat(QFile::encodeName(first).constData(), &one) != 0
        || ::stat(QFile::encodeName(second).constData(), &other) != 0)
        return false;
    // Inode numbers are unique only within one device, so both must match.
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

bool namesOpenFile(const QString& path, int fileDescriptor)
{
    struct stat open {};
    struct stat named {};
    if (::fstat(fileDescriptor, &open) != 0)
        return false;
    if (::stat(QFile::encodeName(path).constData(), &named) != 0)
        // A folder on the way that cannot be searched says nothing about the file.
        return errno != ENOENT && errno != ENOTDIR;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

QString currentPathOfOpenFile(int fileDescriptor)
{
    struct stat open {};
    // Without this check a deleted file's link would read as its old path with " (deleted)"
    // appended.
    if (::fstat(fileDescriptor, &open) != 0 || open.st_nlink == 0)
        return QString();
    const QByteArray link = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fileDescriptor);
    QByteArray target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(link.constData(), target.data(), size_t(target.size()));
    // readlink cuts a long path without saying so, so a completely filled buffer is not trusted to
    // be whole.
    if (length <= 0 || length >= target.size())
        return QString();
    target.truncate(int(length));
    // The name read may be stale by now: it counts only when it still leads to this very file.
    const QString path = QFile::decodeName(target);
    // namesOpenFile also answers true when the lookup was refused, so exists must confirm the
    // path.
    return namesOpenFile(path, fileDescriptor) && QFile::exists(path) ? path : QString();
}

std::int64_t fileOffset(int fileDescriptor)
{
    const off_t offset = ::lseek(fileDescriptor, 0, SEEK_CUR);
    return offset < 0 ? -1 : std::int64_t(offset);
}

ExclusiveFileLock::ExclusiveFileLock(int fileDescriptor)
{
    if (fileDescriptor < 0)
        return;
    // A flock belongs to the open file that both descriptors share, so it survives closing the
    // caller's one.
    const int fd = ::fcntl(fileDescriptor, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return;
    int result = 0;
    do
        result = ::flock(fd, LOCK_EX);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd);
        return;
    }
    // Set only once the lock is taken, so isHeld and the destructor can rely on it.
    m_fd = fd;
}

// The explicit unlock matters while the caller's descriptor is still open: closing the duplicate
// alone would leave the lock in place.
ExclusiveFileLock::~ExclusiveFileLock()
{
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
}

int closeFile(int fileDescriptor)
{
    // Not repeated after EINTR: Linux has freed the number by then, and another thread may already
    // have it.
    return ::close(fileDescriptor) == 0 ? 0 : errno;
}

} // namespace platform
