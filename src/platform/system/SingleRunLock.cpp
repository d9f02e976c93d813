#include "platform/system/SingleRunLock.h"

#include "platform/system/LastError.h"
#include "platform/system/StandardFolders.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

SingleRunLock::SingleRunLock(const QString& name) : m_name(name) {}

SingleRunLock::~SingleRunLock()
{
    release();
}

namespace {

std::atomic<bool> s_refused{false};

} // namespace

bool SingleRunLock::refusedSinceForget()
{
    return s_refused.load();
}

void SingleRunLock::forgetRefusal()
{
    s_refused.store(false);
}

QString SingleRunLock::pathFor(const QString& name)
{
    const QString folder = runtimeFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

SingleRunLock::Result SingleRunLock::acquire()
{
    if (m_fd >= 0)
        return Result::Acquired;
    const QString path = pathFor(m_name);
    if (path.isEmpty()) {
        setLastError(ENOENT);
        return Result::Failed;
    }
    const auto openLock = [](const QString& file) {
        return ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    };
    m_movedTo.clear();
    m_moveReason.clear();
    int fd = openLock(path);
    // A runtime folder on a file system with no room for a new file, or one mounted read-only since it
    // was looked at: the user's own folder takes the lock, as where no runtime folder can be had. Every
    // run that finds the same lack goes there too; a lock file that exists is opened without room.
    if (fd < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EROFS)) {
        const int error = errno;
        const QString own = ownRuntimeFolder();
        const QString moved = own.isEmpty() ? QString() : own + QLatin1Char('/') + m_name;
        if (!moved.isEmpty() && moved != path) {
            fd = openLock(moved);
            if (fd >= 0) {
                m_movedTo = moved;
                m_moveReason = lastErrorText(error);
            }
        }
        if (fd < 0)
            errno = error;
    }
    if (fd < 0) {
        captureErrno();
        return Result::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            s_refused = true;
            return Result::HeldElsewhere;
        }
        setLastError(error);
        return Result::Failed;
    }
    m_fd = fd;
    return Result::Acquired;
}

void SingleRunLock::release()
{
    if (m_fd < 0)
        return;
    // Closing the only descriptor of the open file lets the lock go; the file stays for the next run.
    ::close(m_fd);
    m_fd = -1;
}

} // namespace platform
