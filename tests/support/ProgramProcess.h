#pragma once

#include <QProcess>
#include <QString>

#include <sys/types.h>

namespace testsupport {

// A program a test starts (vortelan, run.sh, a tool): a QProcess whose child leads a process group of
// its own, so that everything it starts (a web engine's renderers, a virtual display) can be ended
// with it. No run outlives its test: the group is killed when the object goes, when the test's
// process dies (the child gets SIGKILL then), and by the time-out helpers below.
class ProgramProcess : public QProcess
{
public:
    explicit ProgramProcess(QObject* parent = nullptr);
    ~ProgramProcess() override;

    // Kills every process of the group that is still there (SIGKILL), then reaps the program.
    void killGroup();

    // Waits up to timeoutMs for the program to end. When it does not, the answer says what the run
    // was doing (every process of its group with its state and CPU time, the end of its standard
    // error, and the end of the log named by logPath) and the group is killed. Empty when the
    // program ended in time.
    QString waitOrDescribeHang(int timeoutMs, const QString& logPath = QString());

    // The program's log below the XDG_DATA_HOME of its environment; empty when none is set.
    QString logPathFromEnvironment() const;

protected:
    void setupChildProcess() override;

private:
    pid_t m_parent;
    // The program's process id, kept after it has ended: the group may outlive its leader.
    pid_t m_group = -1;
};

// The processes of a group, one line each: pid, name, state and CPU seconds.
QString describeProcessGroup(pid_t group);

} // namespace testsupport
