#pragma once

#include <QProcess>

#include <csignal>

#include <sys/types.h>
#include <unistd.h>

namespace testsupport {

// A child in a process group of its own, as a terminal starts a command: signalGroup reaches the
// child and everything it started in that group (what Ctrl+C does), and whatever of the group is
// left when the object goes is killed, so no run outlives its test.
class GroupProcess : public QProcess
{
public:
    ~GroupProcess() override
    {
        if (processId() > 0) {
            ::kill(-pid_t(processId()), SIGKILL);
            waitForFinished(10000);
        }
    }

    // The signal to every process of the child's group; false when it could not be sent.
    bool signalGroup(int signal) const { return processId() > 0 && ::kill(-pid_t(processId()), signal) == 0; }
    // The signal to the child alone.
    bool signalChild(int signal) const { return processId() > 0 && ::kill(pid_t(processId()), signal) == 0; }

protected:
    void setupChildProcess() override { ::setpgid(0, 0); }
};

} // namespace testsupport
