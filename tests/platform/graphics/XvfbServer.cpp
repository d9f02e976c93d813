/*
 * Starts private X servers for tests and runs this same test executable against them as a child
 * process. start() spawns the server with a pipe on which it reports its display number, and the
 * destructor stops the process and removes its folder. runChildTests() points a child at a display
 * and collects its exit code and merged output, which ChildRun searches for gtest's skip text.
 * runChildTestsUnderXvfb() joins the two and turns a server that did not start into a skip.
 */
#include "XvfbServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

// posix_spawn takes the environment explicitly, so the server gets this process's own.
extern char** environ;

XvfbServer::XvfbServer(QStringList screenArguments, Reset reset) : m_arguments(std::move(screenArguments)), m_reset(reset) {}

XvfbServer::~XvfbServer()
{
    // m_pid is positive only after a successful spawn. The check matters because kill() with -1
    // would signal every process this user may signal.
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        // Reaps the server so that no zombie stays, and holds back the removal of the folder until
        // the process that logs there has gone.
        waitpid(m_pid, &status, 0);
    }
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

std::unique_ptr<XvfbServer> XvfbServer::xorgWithDummyOutputs()
{
    auto made = std::make_unique<XvfbServer>(QStringList());
    XvfbServer& server = *made;
    server.m_program = QStringLiteral("Xorg");
    const QString folder = QDir::temp().filePath(QStringLiteral("vortelan-xorg-XXXXXX"));
    // mkdtemp writes the real name over the six X's, so it needs a writable buffer of its own,
    // which is read back below.
    QByteArray pattern = QFile::encodeName(folder);
    if (!mkdtemp(pattern.data()))
        return made;
    // Set before the configuration is written, so the destructor removes the folder even when the
    // file cannot be opened.
    server.m_folder = QFile::decodeName(pattern);
    const QString config = server.m_folder + QStringLiteral("/xorg.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return made;
    file.write("Section \"Device\"\n  Identifier \"dummy\"\n  Driver \"dummy\"\n  VideoRam 64000\nEndSection\n"
               "Section \"Monitor\"\n  Identifier \"monitor\"\n  HorizSync 5.0 - 1000.0\n  VertRefresh 5.0 - 200.0\n"
               "  Option \"PreferredMode\" \"800x600\"\nEndSection\n"
               "Section \"Screen\"\n  Identifier \"screen\"\n  Device \"dummy\"\n  Monitor \"monitor\"\n"
               "  DefaultDepth 24\n  SubSection \"Display\"\n    Depth 24\n    Modes \"800x600\"\n"
               "    Virtual 3200 1200\n  EndSubSection\nEndSection\n");
    file.close();
    server.m_arguments = QStringList{QStringLiteral("-config"), config, QStringLiteral("-configdir"), server.m_folder,
                          QStringLiteral("-logfile"), server.m_folder + QStringLiteral("/xorg.log"),
                          QStringLiteral("-novtswitch"), QStringLiteral("-sharevts")};
    return made;
}

bool XvfbServer::start()
{
    // posix_spawn does not search PATH, so the full path is found here, which also tells a missing
    // program from one that fails to start.
    const QString program = QStandardPaths::findExecutable(m_program);
    if (program.isEmpty()) {
        m_error = m_program + QStringLiteral(" is not installed");
        return false;
    }
    if (m_program == QLatin1String("Xorg") && !QFile::exists(QStringLiteral("/usr/lib/xorg/modules/drivers/dummy_drv.so"))) {
        m_error = QStringLiteral("Xorg's dummy driver is not installed");
        return false;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        m_error = QStringLiteral("pipe failed");
        return false;
    }
    // Only the read end closes on exec. The server must inherit the write end, whose number it
    // gets through -displayfd.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);

    // Without auto-repeat ("-r"): on a loaded machine a test's key can stay down past the repeat delay
    // between its press and its release, and the server would add presses that nobody typed.
    QStringList arguments{QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-nolisten"),
                          QStringLiteral("tcp"), QStringLiteral("-r")};
    if (m_reset == Reset::Never)
        arguments << QStringLiteral("-noreset");
    arguments += m_arguments;
    // argv holds bare pointers into these byte arrays, so they are taken once the list is
    // complete, and the list must live until the spawn returns.
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const QString& a : arguments)
        storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends the server's stdout and stderr to /dev/null, which keeps its messages out of the test
    // output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With our copy of the write end closed, a server that exits early ends the read at once.
    // Otherwise the poll would sit out its full 10 s.
    close(fds[1]);
    if (rc != 0) {
        // The pid is unspecified after a failed spawn, and -1 keeps the destructor from signalling
        // some other process.
        m_pid = -1;
        close(fds[0]);
        m_error = m_program + QStringLiteral(" could not be started");
        return false;
    }

    QByteArray number;
    pollfd p{fds[0], POLLIN, 0};
    // The number may arrive in pieces, and the newline marks its end. A timeout, an error or a
    // closed pipe ends the loop early.
    while (!number.contains('\n')) {
        const int ready = poll(&p, 1, 10000);
        if (ready <= 0)
            break;
        char buffer[32];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        number.append(buffer, static_cast<int>(n));
    }
    close(fds[0]);
    bool ok = false;
    const int display = number.trimmed().toInt(&ok);
    // Nothing read also lands here, since an empty string is no number. m_pid stays set, so the
    // destructor still stops a server that is running but silent.
    if (!ok) {
        m_error = m_program + QStringLiteral(" did not report a display");
        return false;
    }
    m_display = QStringLiteral(":%1").arg(display);
    return true;
}

bool ChildRun::skipped() const
{
    return output.contains(QLatin1String("[  SKIPPED ]"));
}

QString ChildRun::skipReason() const
{
    // gtest prints the skip message on the line before "[  SKIPPED ]".
    static const QRegularExpression reason(QStringLiteral("Skipped\\s*\\n(.*)\\n"));
    // The dot does not match a newline, so just the one line after "Skipped" is captured:
    // "Skipped\nXvfb is not installed\n" gives "Xvfb is not installed".
    const auto match = reason.match(output);
    return match.hasMatch() ? match.captured(1).trimmed() : QStringLiteral("skipped in the child");
}

ChildRun runChildTests(const QString& display, const QString& filter, const QStringList& extraEnvironment)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QString::fromLatin1(kXvfbChildVariable), QStringLiteral("1"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Applied last, so an entry can override the settings above. Each must have the form
    // NAME=value and is split at the first equals sign: "A=b=c" sets A to "b=c".
    for (const QString& entry : extraEnvironment) {
        const int eq = entry.indexOf(QLatin1Char('='));
        env.insert(entry.left(eq), entry.mid(eq + 1));
    }
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + filter, QStringLiteral("--gtest_also_run_disabled_tests")});
    ChildRun run;
    // After two minutes the child is killed and waited for, and its output so far is kept.
    // exitCode keeps its -1, so a hang does not look like a pass.
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        run.output = QString::fromLocal8Bit(child.readAll());
        return run;
    }
    run.output = QString::fromLocal8Bit(child.readAll());
    // A crashed child has no meaningful exit code and is reported as -1.
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return run;
}

ChildRun runChildTestsUnderXvfb(const QStringList& screenArguments, const QString& filter)
{
    XvfbServer server(screenArguments);
    if (!server.start()) {
        ChildRun run;
        // The default of -1 would read as a failed run, while a missing server should only skip.
        run.exitCode = 0;
        // The shape gtest gives a skip, so that skipped() and skipReason() read it alike.
        run.output = QStringLiteral("Skipped\n%1\n[  SKIPPED ]\n").arg(server.error());
        return run;
    }
    // The server is a local, so it keeps running until the child has finished and is stopped on
    // return.
    return runChildTests(server.display(), filter);
}
