#include "platform/system/ProcessLimits.h"

#include <QStringList>

#include <csignal>
#include <malloc.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {

namespace {

ProcessLimits s_limits;

long long raiseSoftLimit(int resource)
{
    struct rlimit limit = {};
    if (::getrlimit(resource, &limit) != 0)
        return -1;
    if (limit.rlim_cur != limit.rlim_max) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // Refused for descriptors when the hard limit is above what the kernel gives a process.
        if (::setrlimit(resource, &raised) == 0)
            limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? -1 : static_cast<long long>(limit.rlim_cur);
}

bool below(long long limit, long long needed)
{
    return limit >= 0 && limit < needed;
}

} // namespace

void openClosedStandardStreams()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) != -1)
            continue;
        // open takes the lowest free number, which is this one: those below it are open.
        const int opened = ::open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != descriptor) {
            ::dup2(opened, descriptor);
            ::close(opened);
        }
    }
}

void makeRefusedWritesFail()
{
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

ProcessLimits raiseProcessLimits()
{
    const long long space = raiseSoftLimit(RLIMIT_AS);
    s_limits.addressSpaceKb = space < 0 ? -1 : space / 1024;
    // Each thread that allocates would get an arena of its own, which reserves 64 MB of address space
    // or more: under a limit of it, a few threads then leave no room for the next thread's stack, and
    // what waits for that thread waits for ever. Two arenas serve a program of few busy threads.
    if (space >= 0)
        ::mallopt(M_ARENA_MAX, 2);
    s_limits.openFiles = raiseSoftLimit(RLIMIT_NOFILE);
    struct rlimit stack = {};
    if (::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY)
        s_limits.stackKb = static_cast<long long>(stack.rlim_cur / 1024);
    // The kernel does not hold the superuser to it.
    s_limits.processes = ::geteuid() == 0 ? -1 : raiseSoftLimit(RLIMIT_NPROC);
    return s_limits;
}

void returnFreedMemory()
{
    ::malloc_trim(0);
}

ProcessLimits processLimits()
{
    return s_limits;
}

QString tooLowLimits(const ProcessLimits& limits, bool withPages)
{
    QStringList low;
    const QString run = withPages ? QStringLiteral("a run with web pages") : QStringLiteral("a run");
    const long long files = withPages ? kPageOpenFiles : kRunOpenFiles;
    if (below(limits.openFiles, files))
        low << QStringLiteral("the limit of open files (ulimit -n) is %1, and %2 needs at least %3")
                   .arg(limits.openFiles)
                   .arg(run)
                   .arg(files);
    const long long processes = withPages ? kPageProcesses : kRunProcesses;
    if (below(limits.processes, processes))
        low << QStringLiteral("the limit of processes (ulimit -u) is %1, and %2 needs at least %3")
                   .arg(limits.processes)
                   .arg(run)
                   .arg(processes);
    const long long space = withPages ? kPageAddressSpaceKb : kRunAddressSpaceKb;
    if (below(limits.addressSpaceKb, space))
        low << QStringLiteral("the limit of address space (ulimit -v) is %1 kB, and %2 needs at least %3 kB")
                   .arg(limits.addressSpaceKb)
                   .arg(run)
                   .arg(space);
    if (below(limits.stackKb, kRunStackKb))
        low << QStringLiteral("the limit of stack (ulimit -s) is %1 kB, and a run needs at least %2 kB")
                   .arg(limits.stackKb)
                   .arg(kRunStackKb);
    return low.join(QStringLiteral("; "));
}

} // namespace platform
