/*
 * Runs the built program in child processes under controlled environments and judges it by exit
 * code, standard output, standard error and the log left in a temporary data folder. The first
 * group of tests starts it without a display, to check the version text, the log's opening lines,
 * the choice of data folder and the messages on standard error. The last two tests bring up Xvfb
 * servers, one to ask for screens that do not exist and one to see that a run survives a server
 * that resets. A temporary folder for each test keeps log lines, data files and crash reports from
 * being mixed with those of other runs.
 */
#include "support/TestSupport.h"

#include "platform/graphics/XvfbServer.h"
#include "runtime/base/SystemProbes.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <sys/utsname.h>

namespace {

// Matches the whole first log line, with tabs between the fields. The day of CompileDate may start
// with a space, so both "Jan  5 2024" and "Jan 15 2024" fit. The closing \r is part of the pattern
// because logLines splits at the line feed only.
const QRegularExpression headerLine(
    QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\tVortelanDesk\\t5\\.0\\.14\\.0\\t4291\\t64bit\\t"
                   "Release\\tCompileDate='[A-Z][a-z]{2} [ \\d]\\d \\d{4}'\\tCompileTime='\\d\\d:\\d\\d:\\d\\d'\\t"
                   "Initializing\\.\\.\\.\\r$"));

// Splitting at '\n' leaves the '\r' on each line and adds an empty last element when the file ends
// in a line feed, so a log of three lines gives four elements. An empty file still gives one empty
// element, which is why callers check the size before they index.
QList<QByteArray> logLines(const QString& path)
{
    return testsupport::readFile(path).split('\n');
}

} // namespace

TEST(Version, PrintsTheVersionAndLogsTheHeaderWithoutADisplay)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const auto result = testsupport::runVortelan({QStringLiteral("--version")},
                                                 {QStringLiteral("XDG_DATA_HOME=") + data.path()},
                                                 120000, {QStringLiteral("DISPLAY"), QStringLiteral("QT_QPA_PLATFORM")});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, QByteArray("Vortelan 5.0.14.0 (build 4291)\n"));
    const QList<QByteArray> lines = logLines(data.path() + QStringLiteral("/Vortelan/Logs/Vortelan.log"));
    // One header line plus the empty element after its line feed makes two. This is an ASSERT
    // because lines[0] is read next.
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(headerLine.match(QString::fromUtf8(lines[0])).hasMatch()) << lines[0].constData();
    EXPECT_TRUE(lines.last().isEmpty()); // every line ends in CR LF
}

TEST(Version, HeaderDescribesTheMachineAndItsKeyboard)
{
    struct utsname name {};
    ASSERT_EQ(::uname(&name), 0);
    // Only the first two numbers of the kernel release are kept: "6.8.0-45-generic" gives 6 and 8,
    // and with machine "x86_64" the expected platform text is "Linux 6.8; x86_64".
    const QRegularExpressionMatch release =
        QRegularExpression(QStringLiteral("^(\\d+)\\.(\\d+)")).match(QString::fromLocal8Bit(name.release));
    ASSERT_TRUE(release.hasMatch()) << name.release;
    const QString platform = QStringLiteral("Linux %1.%2; %3")
                                 .arg(release.captured(1), release.captured(2), QString::fromLocal8Bit(name.machine));

    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const auto result = testsupport::runVortelan({QStringLiteral("--version")},
                                                 {QStringLiteral("XDG_DATA_HOME=") + data.path()},
                                                 120000, {QStringLiteral("DISPLAY")});
    EXPECT_EQ(result.exitCode, 0);
    const QList<QByteArray> lines = logLines(data.path() + QStringLiteral("/Vortelan/Logs/Vortelan.log"));
    // The header, system and keyboard lines take indices 0 to 2, and the empty element after the
    // last line feed makes the fourth.
    ASSERT_GE(lines.size(), 4);

    // The platform text is escaped before it goes into the pattern, since its dots would otherwise
    // match any character. Groups 1 and 2 are available and total memory, and group 3 is the whole
    // IP address. The address groups are optional, so a machine without a network still matches,
    // with those fields empty.
    const QRegularExpression systemLine(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\tVortelanDesk\\t5\\.0\\.14\\.0\\t4291\\t"
                       "System Platform='%1'\\tMemAvail=(\\d+)\\tMemTotal=(\\d+)\\tCPUSpeed=\\d+\\t"
                       "TimerResolution=0\\.0001000000000000000\\t"
                       "IPAddress=((\\d{1,3}\\.){3}\\d{1,3})?\\t"
                       "MacAddress=(([0-9A-F]{2}-){5}[0-9A-F]{2})?\\r$")
            .arg(QRegularExpression::escape(platform)));
    const QRegularExpressionMatch system = systemLine.match(QString::fromUtf8(lines[1]));
    ASSERT_TRUE(system.hasMatch()) << lines[1].constData();
    EXPECT_GT(system.captured(2).toLongLong(), 0);
    EXPECT_LE(system.captured(1).toLongLong(), system.captured(2).toLongLong());
    // An absent address is captured as an empty string and passes too; what this rules out is
    // reporting the loopback address.
    EXPECT_NE(system.captured(3), QStringLiteral("127.0.0.1"));

    // The keyboard lines describe this machine, as its probes see it from here too.
    const bool hasKeyboard = vortelan::detectKeyboards();
    const QStringList keyboards = vortelan::keyboardReport();
    // Comparing the end of the line leaves out the timestamp, which can't be predicted. The flags
    // are turned into 1 or 0 to match the logged form.
    EXPECT_TRUE(QString::fromUtf8(lines[2]).endsWith(QStringLiteral("\t4291\tKeyboard:hasKeyboard=%1\tisTouch=%2\r")
                                                         .arg(hasKeyboard ? 1 : 0)
                                                         .arg(vortelan::isTabletDevice() ? 1 : 0)))
        << lines[2].constData();
    // The earlier check covers four elements only. With two keyboard entries the loop reads
    // lines[3] and lines[4], so five are needed.
    ASSERT_GE(lines.size(), 3 + keyboards.size());
    for (int i = 0; i < keyboards.size(); ++i) {
        EXPECT_TRUE(QString::fromUtf8(lines[3 + i]).endsWith(QStringLiteral("\t4291\t") + keyboards[i] + QLatin1Char('\r')))
            << lines[3 + i].constData();
    }
}

TEST(Version, UnsetXdgFoldersFallBackUnderHome)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // With the XDG variables gone, HOME alone decides where the data goes. Pointing it at the
    // temporary folder keeps the run out of the real home and makes the fallback path predictable.
    const auto result = testsupport::runVortelan(
        {QStringLiteral("--version")}, {QStringLiteral("HOME=") + home.path()}, 120000,
        {QStringLiteral("XDG_DATA_HOME"), QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("XDG_CACHE_HOME"),
         QStringLiteral("XDG_STATE_HOME"), QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("DISPLAY")});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, QByteArray("Vortelan 5.0.14.0 (build 4291)\n"));
    const QString log = home.path() + QStringLiteral("/.local/share/Vortelan/Logs/Vortelan.log");
    const QList<QByteArray> lines = logLines(log);
    ASSERT_GE(lines.size(), 2) << qPrintable(log);
    EXPECT_TRUE(headerLine.match(QString::fromUtf8(lines[0])).hasMatch()) << lines[0].constData();
    // The stand-in for the runtime folder is named in the log, once.
    EXPECT_EQ(testsupport::readFile(log).count("Runtime folder unavailable; using '"), 1);
}

TEST(Version, RelativeDataFolderIsIgnored)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // HOME is set along with the relative path, so the place the program falls back to lies inside
    // the temporary folder and can be checked.
    const auto result = testsupport::runVortelan(
        {QStringLiteral("--version")}, {QStringLiteral("HOME=") + home.path(), QStringLiteral("XDG_DATA_HOME=relative/data")},
        120000, {QStringLiteral("DISPLAY")});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(QFile::exists(home.path() + QStringLiteral("/.local/share/Vortelan/Logs/Vortelan.log")));
}

TEST(Version, DebugVariableWithoutANumberTurnsOnTheCopyOnly)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const auto result = testsupport::runVortelan(
        {QStringLiteral("--version")},
        {QStringLiteral("XDG_DATA_HOME=") + data.path(), QStringLiteral("DEBUGVORTELANLOG=abc")}, 120000,
        {QStringLiteral("DISPLAY")});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.err.contains("Logger found DEBUGVORTELANLOG= \"abc\"\n")) << result.err.constData();
    EXPECT_FALSE(result.err.contains("Setting message hook"));
    // The debugger copy of the header goes to stderr.
    EXPECT_TRUE(result.err.contains("\tInitializing..."));
}

TEST(Version, GuiStartWithoutADisplaySaysSo)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    // The empty argument list asks for the GUI. WAYLAND_DISPLAY and QT_QPA_PLATFORM go as well as
    // DISPLAY, because either could still give Qt a platform to start on.
    const auto result = testsupport::runVortelan({}, {QStringLiteral("XDG_DATA_HOME=") + data.path()}, 120000,
                                                 {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                                                  QStringLiteral("QT_QPA_PLATFORM")});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.err.contains("no display available")) << result.err.constData();
    EXPECT_TRUE(QFile::exists(data.path() + QStringLiteral("/Vortelan/Logs/Vortelan.log")));
}

// A display named but not there, or a screen its server does not have, is said as plainly as no
// display at all, for the workbench and for a run alike: one line naming it, the same exit code, and
// no crash report.
TEST(Version, AStartOnADisplayOrAScreenThatIsNotThereSaysSo)
{
    // X servers put a socket named after their display number in this folder, so the search climbs
    // past numbers in use: if X917 exists, 918 is tried next.
    int absent = 917;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(absent)))
        ++absent;
    struct Case {
        QString display;
        QByteArray why;
    };
    QList<Case> cases = {{QStringLiteral(":%1").arg(absent), "cannot be reached"}};
    // A live server of one screen.
    XvfbServer server({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("320x240x24")});
    // A server that fails to start does not end the test: the unreachable display is still
    // checked, and the skip is reported only at the end.
    const bool live = server.start();
    if (live) {
        // Dropping the leading colon turns ":99" into "99", from which ":99.5" and "unix:99.3" are
        // built. The server has screen 0 only, so neither screen exists, and the two spellings
        // exercise both forms of a local display name.
        const QString number = server.display().mid(1);
        cases << Case{QLatin1Char(':') + number + QStringLiteral(".5"), "names a screen its server does not have"}
              << Case{QStringLiteral("unix:") + number + QStringLiteral(".3"), "names a screen its server does not have"};
    }
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    testsupport::writeFile(data.filePath(QStringLiteral("s.vtx")), "<text t>\n/items = (\"a\")\n</text>\n");
    const QStringList starts[] = {{}, {data.filePath(QStringLiteral("s.vtx")), QStringLiteral("-m"), QStringLiteral("monkey")}};
    for (const Case& c : cases) {
        for (const QStringList& arguments : starts) {
            SCOPED_TRACE((c.display + QLatin1Char(' ') + arguments.join(QLatin1Char(' '))).toStdString());
            // A new TMPDIR for each start ties any crash report found below to that start.
            QTemporaryDir temp;
            ASSERT_TRUE(temp.isValid());
            // DEBUGVORTELANLOG is removed because it makes the program write more to standard
            // error, which is compared as a whole below.
            const auto result = testsupport::runVortelan(
                arguments,
                {QStringLiteral("DISPLAY=") + c.display, QStringLiteral("TMPDIR=") + temp.path(),
                 QStringLiteral("XDG_DATA_HOME=") + data.path()},
                120000, {QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("DEBUGVORTELANLOG")});
            EXPECT_EQ(result.exitCode, 0) << result.err.constData();
            EXPECT_EQ(result.err, QByteArray("vortelan: no display available (display ") + c.display.toUtf8() + ' ' + c.why
                                      + "); unset DISPLAY and use run.sh, which starts a virtual display, "
                                        "or set QT_QPA_PLATFORM=offscreen\n");
            EXPECT_EQ(QDir(temp.path()).entryList({QStringLiteral("Vortelan-crash-*")}, QDir::AllEntries), QStringList());
        }
    }
    // Failures recorded in the loop still count, as GoogleTest reports a test that both failed and
    // skipped as failed.
    if (!live)
        GTEST_SKIP() << "no Xvfb for the screens that are not there: " << server.error().toStdString();
}

// An X server that starts afresh whenever its last client leaves (Xvfb without -noreset, as xvfb-run
// starts it) refuses connections while it does. The start's check that the display is there must not
// be such a last client: every start on a new server of that kind runs its one-trial script. A
// processor kept busy beside each run, which then gets half of it, spreads the start out as a loaded
// machine does.
TEST(Version, EveryStartOnADisplayThatResetsWhenItsLastClientLeavesRuns)
{
    const QString taskset = QStandardPaths::findExecutable(QStringLiteral("taskset"));
    if (taskset.isEmpty())
        GTEST_SKIP() << "taskset is not installed";
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    // Takes the first processor this process may use, since processor 0 can lie outside the
    // allowed set: with 2 and 3 allowed, the result is 2.
    int processor = 0;
    while (processor < CPU_SETSIZE && !CPU_ISSET(processor, &allowed))
        ++processor;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString script = folder.filePath(QStringLiteral("one.vtx"));
    const QString data = folder.filePath(QStringLiteral("one_raw.vtdat"));
    testsupport::writeFile(script, "<text t>\n/items = (\"a\")\n</text>\n"
                                   "<trial x>\n/stimulusframes = [1 = t]\n/validresponse = (57)\n/timeout = 200\n</trial>\n"
                                   "<block b>\n/trials = [1 = x]\n</block>\n");

    std::atomic<bool> stop{false};
    // The thread pins itself, so the test's main thread keeps its own affinity. Relaxed loads are
    // enough because the flag guards no other data.
    std::thread busy([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(processor, &one);
        pthread_setaffinity_np(pthread_self(), sizeof(one), &one);
        while (!stop.load(std::memory_order_relaxed)) {
        }
    });
    for (int start = 0; start < 6; ++start) {
        SCOPED_TRACE(start);
        XvfbServer server({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("640x480x24")},
                          XvfbServer::Reset::WhenLastClientLeaves);
        // Breaking out of the loop still reaches the stop and join below, which a running
        // std::thread needs before it is destroyed.
        if (!server.start()) {
            ADD_FAILURE() << "no Xvfb: " << server.error().toStdString();
            break;
        }
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        // Every start writes the same data file, so an old one would let a run that recorded
        // nothing pass the count below.
        QFile::remove(data);
        // The program started is taskset, which runs the binary on the processor the busy thread
        // occupies. The xcb platform makes Qt connect to the X server, which the offscreen one
        // would not do.
        const testsupport::RunOutcome outcome = testsupport::runIn(
            folder.path(),
            {QStringLiteral("-c"), QString::number(processor), QStringLiteral(VORTELAN_BINARY), script, QStringLiteral("-s"),
             QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("monkey")},
            testsupport::runEnvironment(folder.path(),
                                        {QStringLiteral("DISPLAY=") + server.display(), QStringLiteral("QT_QPA_PLATFORM=xcb"),
                                         QStringLiteral("TMPDIR=") + temp.path()},
                                        {QStringLiteral("WAYLAND_DISPLAY")}),
            testsupport::kRunTimeoutMs, taskset);
        // A completed run exits with 1, whereas the starts refused for want of a display in the
        // tests above exit with 0.
        EXPECT_EQ(outcome.exitCode, 1) << qPrintable(outcome.err);
        EXPECT_FALSE(outcome.err.contains(QStringLiteral("platform plugin"))) << qPrintable(outcome.err);
        EXPECT_EQ(testsupport::readDataFile(data).records.size(), 1) << qPrintable(outcome.err);
        EXPECT_EQ(QDir(temp.path()).entryList({QStringLiteral("Vortelan-crash-*")}, QDir::AllEntries), QStringList());
    }
    stop = true;
    busy.join();
}
