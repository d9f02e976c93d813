/*
 * Runs a test's program as leader of its own process group, so that one signal to the negative
 * group id ends it and its descendants in that group. The group id is recorded while the program
 * runs and kept afterwards, because killing must still work once the leader is gone. On a
 * time-out, evidence is gathered from /proc, standard error and the log first, and the group is
 * killed last, since the kill would erase the process states being reported.
 */
#include "support/ProgramProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStringList>

#include <cerrno>
#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace testsupport {

namespace {

// The fields of /proc/<pid>/stat after the name, which may hold blanks and parentheses itself.
struct ProcessStat
{
    QString name;
    QString state;
    long long group = -1;
    double cpuSeconds = 0;
};

// Returns false when the process has gone or the line is malformed, so callers can skip it. The
// name runs from the first opening to the last closing parenthesis: "42 (a (b) c) S 1 42" gives "a
// (b) c", and the fields after it start at S.
bool readStat(const QString& pid, ProcessStat& stat)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = file.readAll();
    const int open = line.indexOf('(');
    const int close = line.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    stat.name = QString::fromLocal8Bit(line.mid(open + 1, close - open - 1));
    // After the name: state, ppid, pgrp, session, tty, tpgid, flags, minflt, cminflt, majflt,
    // cmajflt, utime, stime.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 13)
        return false;
    stat.state = QString::fromLatin1(fields.at(0));
    stat.group = fields.at(2).toLongLong();
    const double ticks = double(sysconf(_SC_CLK_TCK));
    // User plus system time: 250 and 50 ticks at 100 ticks per second make 3.0 s.
    stat.cpuSeconds = double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / ticks;
    return true;
}

QString lastLines(const QByteArray& text, int count)
{
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() > count)
        lines = lines.mid(lines.size() - count);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

ProgramProcess::ProgramProcess(QObject* parent) : QProcess(parent), m_parent(getpid())
{
    // processId() is 0 again once the program has ended, so the id is saved on state changes while
    // it is still valid.
    connect(this, &QProcess::stateChanged, this, [this](QProcess::ProcessState) {
        if (processId() > 0)
            m_group = pid_t(processId());
    });
}

ProgramProcess::~ProgramProcess()
{
    killGroup();
}

void ProgramProcess::setupChildProcess()
{
    // In the child, between fork and exec: only async-signal-safe calls.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The test may have died before the line above: then nobody would ever end this run.
    if (::getppid() != m_parent)
        ::_exit(127);
}

void ProgramProcess::killGroup()
{
    // The check for a positive group matters: the initial -1 would negate to process 1, and 0
    // would signal the test's own group.
    if (processId() > 0)
        m_group = pid_t(processId());
    // The group lives as long as any member does, also after its leader has ended.
    if (m_group > 0)
        ::kill(-m_group, SIGKILL);
    if (state() != QProcess::NotRunning)
        waitForFinished(10000);
}

QString ProgramProcess::logPathFromEnvironment() const
{
    const QString data = processEnvironment().value(QStringLiteral("XDG_DATA_HOME"));
    return data.isEmpty() ? QString() : data + QStringLiteral("/Vortelan/Logs/Vortelan.log");
}

QString ProgramProcess::waitOrDescribeHang(int timeoutMs, const QString& logPath)
{
    if (state() == QProcess::NotRunning || waitForFinished(timeoutMs))
        return QString();
    const pid_t group = pid_t(processId());
    m_group = group;
    QString text = QStringLiteral("%1 %2 did not end within %3 s. Its processes:\n%4")
                       .arg(program(), arguments().join(QLatin1Char(' ')), QString::number(timeoutMs / 1000))
                       .arg(describeProcessGroup(group));
    const QProcess::ProcessChannel channel = readChannel();
    setReadChannel(QProcess::StandardError);
    // peek leaves the bytes buffered, and the read channel is put back, so the caller can still
    // read all output afterwards.
    const QByteArray errors = peek(1 << 20);
    setReadChannel(channel);
    text += QStringLiteral("\nThe end of its standard error:\n") + lastLines(errors, 20);
    const QString log = logPath.isEmpty() ? logPathFromEnvironment() : logPath;
    QFile file(log);
    if (!log.isEmpty() && file.open(QIODevice::ReadOnly))
        text += QStringLiteral("\nThe end of its log:\n") + lastLines(file.readAll(), 20);
    killGroup();
    return text;
}

QString describeProcessGroup(pid_t group)
{
    QStringList lines;
    // Names such as "self" are not numbers and are skipped. A process may end between the listing
    // and the read, in which case readStat fails and it is left out.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        entry.toLongLong(&number);
        ProcessStat stat;
        if (!number || !readStat(entry, stat) || stat.group != group)
            continue;
        lines << QStringLiteral("  %1 %2 state %3, %4 s of CPU")
                     .arg(entry, stat.name, stat.state, QString::number(stat.cpuSeconds, 'f', 1));
    }
    return lines.isEmpty() ? QStringLiteral("  (none left)") : lines.join(QLatin1Char('\n'));
}

} // namespace testsupport
