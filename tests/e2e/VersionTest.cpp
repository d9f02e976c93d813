#include "support/TestSupport.h"

#include "runtime/base/SystemProbes.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/utsname.h>

namespace {

const QRegularExpression headerLine(
    QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\tVortelanDesk\\t5\\.0\\.14\\.0\\t4291\\t64bit\\t"
                   "Release\\tCompileDate='[A-Z][a-z]{2} [ \\d]\\d \\d{4}'\\tCompileTime='\\d\\d:\\d\\d:\\d\\d'\\t"
                   "Initializing\\.\\.\\.\\r$"));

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
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(headerLine.match(QString::fromUtf8(lines[0])).hasMatch()) << lines[0].constData();
    EXPECT_TRUE(lines.last().isEmpty()); // every line ends in CR LF
}

TEST(Version, HeaderDescribesTheMachineAndItsKeyboard)
{
    struct utsname name {};
    ASSERT_EQ(::uname(&name), 0);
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
    ASSERT_GE(lines.size(), 4);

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
    EXPECT_NE(system.captured(3), QStringLiteral("127.0.0.1"));

    // The keyboard lines describe this machine, as its probes see it from here too.
    const bool hasKeyboard = vortelan::detectKeyboards();
    const QStringList keyboards = vortelan::keyboardReport();
    EXPECT_TRUE(QString::fromUtf8(lines[2]).endsWith(QStringLiteral("\t4291\tKeyboard:hasKeyboard=%1\tisTouch=%2\r")
                                                         .arg(hasKeyboard ? 1 : 0)
                                                         .arg(vortelan::isTabletDevice() ? 1 : 0)))
        << lines[2].constData();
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
    const auto result = testsupport::runVortelan({}, {QStringLiteral("XDG_DATA_HOME=") + data.path()}, 120000,
                                                 {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                                                  QStringLiteral("QT_QPA_PLATFORM")});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.err.contains("no display available")) << result.err.constData();
    EXPECT_TRUE(QFile::exists(data.path() + QStringLiteral("/Vortelan/Logs/Vortelan.log")));
}

// A display named but not there is said as plainly as none at all, for the workbench and for a run
// alike: one line naming it, the same exit code, and no crash report.
TEST(Version, AStartOnADisplayThatIsNotThereSaysSo)
{
    int number = 917;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
        ++number;
    const QString display = QStringLiteral(":%1").arg(number);
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    testsupport::writeFile(data.filePath(QStringLiteral("s.vtx")), "<text t>\n/items = (\"a\")\n</text>\n");
    const QStringList starts[] = {{}, {data.filePath(QStringLiteral("s.vtx")), QStringLiteral("-m"), QStringLiteral("monkey")}};
    for (const QStringList& arguments : starts) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        const auto result = testsupport::runVortelan(
            arguments,
            {QStringLiteral("DISPLAY=") + display, QStringLiteral("TMPDIR=") + temp.path(),
             QStringLiteral("XDG_DATA_HOME=") + data.path()},
            120000, {QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("DEBUGVORTELANLOG")});
        EXPECT_EQ(result.exitCode, 0) << result.err.constData();
        EXPECT_EQ(result.err, QByteArray("vortelan: no display available (display ") + display.toUtf8()
                                  + " cannot be reached); unset DISPLAY and use run.sh, which starts a virtual display, "
                                    "or set QT_QPA_PLATFORM=offscreen\n");
        EXPECT_EQ(QDir(temp.path()).entryList({QStringLiteral("Vortelan-crash-*")}, QDir::AllEntries), QStringList());
    }
}
