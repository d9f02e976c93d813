// The single-run lock: one holder at a time across processes, let go when the holder dies, and a
// file nobody else can plant.
#include "platform/system/LastError.h"
#include "platform/system/SingleRunLock.h"
#include "platform/system/StandardFolders.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::SingleRunLock;

namespace {

// A child process that takes the lock file the way another run would and holds it until killed.
// It touches nothing but system calls between fork and exit.
pid_t holdInChild(const QByteArray& path, int* readyFd)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT, 0600);
        const char answer = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
        (void)!::write(fds[1], &answer, 1);
        for (;;)
            pause();
    }
    ::close(fds[1]);
    *readyFd = fds[0];
    return pid;
}

} // namespace

TEST(SingleRunLock, OneHolderAcrossProcessesUntilItDies)
{
    const QString name = QStringLiteral("Test-Lock");
    const QByteArray path = QFile::encodeName(SingleRunLock::pathFor(name));
    ASSERT_FALSE(path.isEmpty());
    int ready = -1;
    const pid_t child = holdInChild(path, &ready);
    ASSERT_GT(child, 0);
    char answer = 0;
    ASSERT_EQ(::read(ready, &answer, 1), 1);
    ::close(ready);
    ASSERT_EQ(answer, 'y');

    SingleRunLock lock(name);
    EXPECT_EQ(lock.acquire(), SingleRunLock::Result::HeldElsewhere);
    EXPECT_FALSE(lock.isHeld());

    // The kernel lets go of a killed holder's lock.
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(lock.acquire(), SingleRunLock::Result::Acquired);
    EXPECT_TRUE(lock.isHeld());
    EXPECT_EQ(QFileInfo(QString::fromLocal8Bit(path)).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser)
        << "the user's own file";

    // A second lock object of the same process is a second holder too.
    SingleRunLock second(name);
    EXPECT_EQ(second.acquire(), SingleRunLock::Result::HeldElsewhere);
    lock.release();
    EXPECT_EQ(second.acquire(), SingleRunLock::Result::Acquired);
}

TEST(SingleRunLock, ALinkInPlaceOfTheFileIsNeverFollowed)
{
    const QString name = QStringLiteral("Linked-Lock");
    const QString path = SingleRunLock::pathFor(name);
    const QString target = platform::runtimeFolder() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QFile::link(target, path));
    SingleRunLock lock(name);
    EXPECT_EQ(lock.acquire(), SingleRunLock::Result::Failed);
    EXPECT_EQ(platform::lastError(), ELOOP);
    EXPECT_FALSE(QFileInfo::exists(target)) << "nothing was made through the link";
}

// Without a runtime folder of the session, anyone may take the shared temporary folder's name first
// (another user's folder, or a link), and the temporary folder may be missing (Qt then names none, and
// the name would stand at the file system's root): the lock then lies in the user's own data folder,
// closed to everyone else, and is taken there.
TEST(SingleRunLock, AnUnusableSharedTemporaryFolderLeavesTheLockInTheUsersOwnFolder)
{
    for (const bool missing : {false, true}) {
        SCOPED_TRACE(missing ? "missing temporary folder" : "name taken by a link");
        QTemporaryDir temp;
        QTemporaryDir data;
        ASSERT_TRUE(temp.isValid() && data.isValid());
        // The variables come back as they were however the test ends.
        struct Saved {
            const char* name;
            QByteArray value = qgetenv(name);
            ~Saved() { value.isEmpty() ? (void)qunsetenv(name) : (void)qputenv(name, value); }
        } saved[] = {{"TMPDIR"}, {"XDG_RUNTIME_DIR"}, {"XDG_DATA_HOME"}};
        qputenv("TMPDIR", QFile::encodeName(missing ? temp.path() + QStringLiteral("/gone") : temp.path()));
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        if (!missing) {
            ASSERT_TRUE(QFile::link(data.path(), temp.path() + QStringLiteral("/vortelan-runtime-%1").arg(::geteuid())));
        }

        bool substituted = false;
        const QString folder = platform::runtimeFolder(&substituted);
        EXPECT_TRUE(substituted);
        EXPECT_EQ(folder, data.path() + QStringLiteral("/Vortelan/Runtime"));
        EXPECT_EQ(QFileInfo(folder).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                                                        | QFile::WriteUser | QFile::ExeUser);
        SingleRunLock lock(QStringLiteral("Own-Lock"));
        EXPECT_EQ(lock.acquire(), SingleRunLock::Result::Acquired);
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Own-Lock")));
        lock.release();
    }
}
