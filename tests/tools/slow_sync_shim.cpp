// Loaded with LD_PRELOAD by an end-to-end test only: every fdatasync takes SLOW_SYNC_MS (default 200)
// longer, and its begin and end are appended to the file SLOW_SYNC_LOG as
// "<begin|end> <wall-clock ms> <thread id> <process id>". With SLOW_SYNC_FAIL set every sync fails
// with EIO, as a failing disk's would. With FULL_DISK_FOLDER set every write to a file in that folder
// fails with ENOSPC, as on a full disk, wherever the program's buffers reach it; with
// FULL_DISK_AFTER_WRITES set too, only the writes after that many there do (a disk that fills). With NO_LOCK_FOLDER
// set, flock on a file in that folder fails with ENOLCK, as on a network share that takes no locks,
// and each time a descriptor of a ".vtdat" file there that is open for writing is closed, the line
// NO_LOCK_LINE is first appended to the file when it is not empty: another run's record, written
// without a lock at that very moment. With PAUSE_CHECK_FOLDER set, the first file made without a name
// in that folder (O_TMPFILE), once it is made, or else the first unlink of a file directly in that
// folder, first writes the path (the folder's, or the file's) to the file PAUSE_CHECK_SAID, then waits
// until the file PAUSE_CHECK_GO exists, as a slow network share holds up a folder's check: a test lets
// another run act in between, or kills the run there.
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

void note(const char* what)
{
    const char* path = getenv("SLOW_SYNC_LOG");
    if (!path)
        return;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    char line[128];
    const int length = snprintf(line, sizeof line, "%s %lld %ld %ld\n", what,
                                static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000,
                                static_cast<long>(syscall(SYS_gettid)), static_cast<long>(getpid()));
    const int out = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (out < 0)
        return;
    if (write(out, line, size_t(length)) != length) {
        // Nothing to tell it to: the test finds the line missing.
    }
    close(out);
}

// Whether fd is a file directly in the folder that the environment variable names; its path in target.
bool inFolder(int fd, const char* variable, char (&target)[4096])
{
    const char* folder = getenv(variable);
    if (!folder || !*folder)
        return false;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return false;
    target[length] = '\0';
    const size_t folderLength = strlen(folder);
    return strncmp(target, folder, folderLength) == 0 && target[folderLength] == '/'
           && !strchr(target + folderLength + 1, '/');
}

bool onFullDisk(int fd)
{
    char target[4096];
    if (!inFolder(fd, "FULL_DISK_FOLDER", target))
        return false;
    static int writes = 0;
    const char* room = getenv("FULL_DISK_AFTER_WRITES");
    return !room || ++writes > atoi(room);
}

ssize_t realWrite(int fd, const void* buffer, size_t count)
{
    static auto real = reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(dlsym(RTLD_NEXT, "write"));
    return real ? real(fd, buffer, count) : -1;
}

int realClose(int fd)
{
    static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "close"));
    return real ? real(fd) : -1;
}

// Another run's record, appended to a begun data file in NO_LOCK_FOLDER as fd of this one closes.
void appendOtherRunsLine(int fd)
{
    const char* line = getenv("NO_LOCK_LINE");
    char target[4096];
    if (!line || !*line || !inFolder(fd, "NO_LOCK_FOLDER", target))
        return;
    const size_t length = strlen(target);
    const int mode = fcntl(fd, F_GETFL);
    if (length < 6 || strcmp(target + length - 6, ".vtdat") != 0 || mode < 0 || (mode & O_ACCMODE) == O_RDONLY)
        return;
    const int other = open(target, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (other < 0)
        return;
    struct stat info;
    if (fstat(other, &info) == 0 && info.st_size > 0 && realWrite(other, line, strlen(line)) < 0) {
        // The test finds the line missing.
    }
    realClose(other);
}

// Whether path names a file directly in the folder that the environment variable names.
bool pathInFolder(const char* path, const char* variable)
{
    const char* folder = getenv(variable);
    if (!folder || !*folder || !path)
        return false;
    const size_t folderLength = strlen(folder);
    return strncmp(path, folder, folderLength) == 0 && path[folderLength] == '/' && !strchr(path + folderLength + 1, '/');
}

// The folder PAUSE_CHECK_FOLDER names itself.
bool isCheckedFolder(const char* path)
{
    const char* folder = getenv("PAUSE_CHECK_FOLDER");
    return folder && *folder && path && strcmp(path, folder) == 0;
}

void pauseForCheck(const char* path)
{
    static bool paused = false;
    if (paused)
        return;
    paused = true;
    const char* said = getenv("PAUSE_CHECK_SAID");
    const char* go = getenv("PAUSE_CHECK_GO");
    if (said) {
        const int out = open(said, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out >= 0) {
            if (realWrite(out, path, strlen(path)) < 0) {
                // The test finds the path missing.
            }
            realClose(out);
        }
    }
    struct stat info;
    while (go && stat(go, &info) != 0)
        usleep(10000);
}

} // namespace

extern "C" int unlink(const char* path)
{
    static auto real = reinterpret_cast<int (*)(const char*)>(dlsym(RTLD_NEXT, "unlink"));
    const int kept = errno;
    if (pathInFolder(path, "PAUSE_CHECK_FOLDER"))
        pauseForCheck(path);
    errno = kept;
    return real ? real(path) : -1;
}

namespace {

int openAndPause(const char* path, int flags, mode_t mode)
{
    static auto real = reinterpret_cast<int (*)(const char*, int, ...)>(dlsym(RTLD_NEXT, "open"));
    const int fd = real ? real(path, flags, mode) : -1;
    if (fd >= 0 && (flags & O_TMPFILE) == O_TMPFILE && isCheckedFolder(path)) {
        const int kept = errno;
        pauseForCheck(path);
        errno = kept;
    }
    return fd;
}

mode_t modeArgument(int flags, va_list arguments)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(arguments, int)) : 0;
}

} // namespace

extern "C" int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return openAndPause(path, flags, mode);
}


extern "C" ssize_t write(int fd, const void* buffer, size_t count)
{
    static auto real = reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(dlsym(RTLD_NEXT, "write"));
    if (count > 0 && onFullDisk(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return real ? real(fd, buffer, count) : -1;
}

extern "C" int flock(int fd, int operation)
{
    static auto real = reinterpret_cast<int (*)(int, int)>(dlsym(RTLD_NEXT, "flock"));
    char target[4096];
    if (inFolder(fd, "NO_LOCK_FOLDER", target)) {
        errno = ENOLCK;
        return -1;
    }
    return real ? real(fd, operation) : -1;
}

extern "C" int close(int fd)
{
    const int kept = errno;
    appendOtherRunsLine(fd);
    errno = kept;
    return realClose(fd);
}

extern "C" int fdatasync(int fd)
{
    static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
    note("begin");
    const char* ms = getenv("SLOW_SYNC_MS");
    usleep(useconds_t(ms ? atoi(ms) : 200) * 1000);
    int result = real ? real(fd) : -1;
    note("end");
    if (getenv("SLOW_SYNC_FAIL")) {
        errno = EIO;
        result = -1;
    }
    return result;
}
