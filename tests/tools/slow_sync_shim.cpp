// Loaded with LD_PRELOAD by an end-to-end test only: every fdatasync takes SLOW_SYNC_MS (default 200)
// longer, and its begin and end are appended to the file SLOW_SYNC_LOG as
// "<begin|end> <wall-clock ms> <thread id> <process id>". With SLOW_SYNC_FAIL set every sync fails
// with EIO, as a failing disk's would.
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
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

} // namespace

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
