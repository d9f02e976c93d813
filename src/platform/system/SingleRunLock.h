#pragma once

#include <QString>

namespace platform {

// Keeps something to one process of the user at a time: an exclusive lock on a file in the user's
// runtime folder (StandardFolders.h), which the kernel lets go when the holding process ends, however
// it ends. The file is the user's own (mode 0600) and never followed through a symbolic link, so no
// other user can hold, plant or redirect it.
class SingleRunLock
{
public:
    enum class Result {
        Acquired,
        HeldElsewhere, // another process, or another lock object of this one, holds it
        Failed,        // the file could not be opened or locked; the last error says why
    };

    explicit SingleRunLock(const QString& name);
    ~SingleRunLock(); // releases
    SingleRunLock(const SingleRunLock&) = delete;
    SingleRunLock& operator=(const SingleRunLock&) = delete;

    Result acquire();
    void release();
    bool isHeld() const { return m_fd >= 0; }

    // Where the lock of a name lives; empty without a runtime folder.
    static QString pathFor(const QString& name);

    // Where the last acquire took the lock instead of pathFor's place, which had no room for the file
    // or refused it (a full or read-only file system), and why; empty when it took it there.
    QString movedTo() const { return m_movedTo; }
    QString moveReason() const { return m_moveReason; }

    // Whether an acquire of this process found its lock held elsewhere since the last forget: what a
    // caller far from the lock (a run that could not start) needs to tell its user why.
    static bool refusedSinceForget();
    static void forgetRefusal();

private:
    QString m_name;
    QString m_movedTo;
    QString m_moveReason;
    int m_fd = -1;
};

} // namespace platform
