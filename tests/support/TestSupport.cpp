/*
 * Starts the program and its tools as child processes for the tests, and turns files and settings
 * into values the tests can compare. A run goes from an environment through a start to a wait
 * whose text is empty when the run ended; only then are exit code and output collected, so a hang
 * keeps the default code of -1000. Everything private to the process hangs on the environment
 * variables the test main sets before the tests run: the settings path that is put back, the
 * locale folder and the environments that children inherit.
 */
#include "support/TestSupport.h"

#include "support/ProgramProcess.h"

#include "workbench/VTConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace testsupport {

QString processRoot()
{
    return QString::fromLocal8Bit(qgetenv("VORTELAN_TEST_ROOT"));
}

QString artifactsFolder()
{
    QString folder = QString::fromLocal8Bit(qgetenv("VORTELAN_TEST_ARTIFACTS"));
    // A variable set to the empty string counts as unset; the fallback is the build's macro of the
    // same name.
    if (folder.isEmpty())
        folder = QStringLiteral(VORTELAN_TEST_ARTIFACTS);
    QDir().mkpath(folder);
    return folder;
}

void setLinkSettings(const QString& configHome, bool enable, bool prompt)
{
    // The store's folder is fixed per process; for this moment it is the other program's.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configHome);
    {
        // QSettings takes the path at construction, so the config is made after the switch, and
        // the block ends its life before the path goes back.
        VTConfig config;
        EXPECT_TRUE(config.setLocalURLLaunchEnable(enable));
        EXPECT_TRUE(config.setLocalURLLaunchPrompt(prompt));
    }
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QFile::decodeName(qgetenv("XDG_CONFIG_HOME")));
}

namespace {

// The program's environment: this process's, non-interactive, less the unset names, then the
// "NAME=value" entries of extra.
QProcessEnvironment childEnvironment(QProcessEnvironment env, const QStringList& extra, const QStringList& unset)
{
    env.insert(QStringLiteral("VORTELAN_NONINTERACTIVE"), QStringLiteral("1"));
    if (!env.contains(QStringLiteral("VT5SERVICEHOST")))
        env.insert(QStringLiteral("VT5SERVICEHOST"), QLatin1String(kClosedServiceHost));
    // Removal comes after the defaults and before extra: unset can take out even the
    // non-interactive mark, and a name in both lists ends with extra's value.
    for (const QString& name : unset)
        env.remove(name);
    for (const QString& entry : extra) {
        const int eq = entry.indexOf(QLatin1Char('='));
        // Splits at the first '=', so "A=b=c" sets A to "b=c". An entry without '=' (-1) or
        // without a name (0) is skipped.
        if (eq > 0)
            env.insert(entry.left(eq), entry.mid(eq + 1));
    }
    return env;
}

} // namespace

ProcessResult runVortelan(const QStringList& arguments, const QStringList& extraEnvironment, int timeoutMs,
                          const QStringList& unsetEnvironment)
{
    ProcessResult result;
    ProgramProcess process;
    process.setProcessEnvironment(
        childEnvironment(QProcessEnvironment::systemEnvironment(), extraEnvironment, unsetEnvironment));
    process.start(QStringLiteral(VORTELAN_BINARY), arguments);
    if (!process.waitForStarted(10000))
        return result;
    const QString hang = process.waitOrDescribeHang(timeoutMs);
    if (!hang.isEmpty()) {
        result.err = hang.toUtf8();
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    // exitCode() means something only after a normal exit. A crash thus shares -1000 with a hang,
    // but keeps the output it had written.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1000;
    return result;
}

QProcessEnvironment runEnvironment(const QString& xdgRoot, const QStringList& extra, const QStringList& unset)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set before childEnvironment() so that extra can still choose another platform or folder. The
    // other XDG folders stay those of the test process.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), xdgRoot + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), xdgRoot + QStringLiteral("/config"));
    return childEnvironment(env, extra, unset);
}

RunOutcome runIn(const QString& folder, const QStringList& arguments, const QProcessEnvironment& environment,
                 int timeoutMs, const QString& program)
{
    ProgramProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.start(program.isEmpty() ? QStringLiteral(VORTELAN_BINARY) : program, arguments);
    RunOutcome outcome;
    if (!process.waitForStarted(10000)) {
        // Unlike runVortelan(), a failed start leaves its reason in err.
        outcome.err = QStringLiteral("%1 did not start: %2").arg(process.program(), process.errorString());
        return outcome;
    }
    const QString hang = process.waitOrDescribeHang(timeoutMs);
    if (!hang.isEmpty()) {
        outcome.err = hang;
        return outcome;
    }
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1000;
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

double childCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    // Seconds and microseconds are summed apart and need no carry: 1 s + 2 s with 600000 + 700000
    // µs gives 3 + 1.3 = 4.3.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // ASSERT_TRUE returns from this function only: the caller's test is marked failed but runs on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write(bytes);
}

ElementMessages elementMessages(const QString& scriptPath, const QStringList& arguments, const QStringList& environment)
{
    ProgramProcess process;
    if (!environment.isEmpty()) {
        QProcessEnvironment entries = QProcessEnvironment::systemEnvironment();
        // Here an entry without '=' sets the variable to an empty value, where childEnvironment()
        // would skip it.
        for (const QString& entry : environment)
            entries.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        process.setProcessEnvironment(entries);
    }
    process.start(QStringLiteral(VORTELAN_VTDEV), QStringList{QStringLiteral("messages")} + arguments + QStringList{scriptPath});
    ElementMessages result;
    const QString hang = process.waitOrDescribeHang(kRunTimeoutMs);
    if (!hang.isEmpty()) {
        ADD_FAILURE() << hang.toStdString();
        return result;
    }
    // -1 marks a crash, apart from the -1000 that a hang leaves.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const QStringList all = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    const int parsing = all.indexOf(QStringLiteral("ScriptBold\t\t\tParsing elements... "));
    // Does not stop the function: without the heading, parsing is -1, the loop starts at 0 and
    // every non-empty line is returned.
    EXPECT_GE(parsing, 0) << all.join(QLatin1Char('\n')).toStdString();
    for (int i = parsing + 1; i < all.size(); ++i) {
        if (!all.at(i).isEmpty())
            result.lines.append(all.at(i));
    }
    return result;
}

QString generatedLocales(QString& reason)
{
    static QString folder;
    static QString failure;
    static bool tried = false;
    if (!tried) {
        // Marked before the work, so a failure is remembered too: later calls give the same reason
        // at once and do not run localedef again.
        tried = true;
        const QString root = processRoot() + QStringLiteral("/locales");
        QDir().mkpath(root);
        const struct {
            const char* name;
            const char* charset;
        } wanted[] = {{"de_DE", "UTF-8"}, {"fr_FR", "UTF-8"}, {"ar_EG", "UTF-8"}, {"de_DE", "ISO-8859-1"}};
        for (const auto& [name, charset] : wanted) {
            // A target with a slash makes localedef write a folder there instead of adding to the
            // system's locale archive.
            const QString target = QStringLiteral("%1/%2.%3").arg(root, QLatin1String(name), QLatin1String(charset));
            QProcess localedef;
            // -c: a locale's definition may draw warnings and is still usable.
            localedef.start(QStringLiteral("localedef"), {QStringLiteral("-c"), QStringLiteral("-i"), QLatin1String(name),
                                                          QStringLiteral("-f"), QLatin1String(charset), target});
            localedef.waitForFinished(120000);
            // Judged by a file it must leave, since localedef also exits non-zero when it only
            // warned.
            if (!QFileInfo::exists(target + QStringLiteral("/LC_NUMERIC"))) {
                failure = QStringLiteral("localedef could not make %1 here: %2")
                              .arg(QLatin1String(name), QString::fromLocal8Bit(localedef.readAllStandardError()).trimmed());
                reason = failure;
                return QString();
            }
        }
        // Set only after all are made, so a partial set is never handed out.
        folder = root;
    }
    reason = failure;
    return folder;
}

QStringList localeEnvironment(const QString& locale, const QString& folder)
{
    // LC_ALL outranks LANG and the child inherits the test main's, so LANG alone would change
    // nothing.
    return {QStringLiteral("LC_ALL=") + locale, QStringLiteral("LANG=") + locale, QStringLiteral("LOCPATH=") + folder};
}

DataTable readDataFile(const QString& path)
{
    DataTable table;
    if (!QFileInfo(path).isFile()) {
        ADD_FAILURE() << "no data file " << path.toStdString();
        return table;
    }
    const QStringList lines = QString::fromUtf8(readFile(path)).split(QRegularExpression(QStringLiteral("\\r?\\n")),
                                                                     Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return table;
    table.columns = lines.first().split(QLatin1Char('\t'));
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines.at(i).split(QLatin1Char('\t'));
        QHash<QString, QString> record;
        // Stops at the shorter of the two: under columns a, b, c a row "1, 2" has no entry for c,
        // and surplus cells are dropped. Of two columns with one name, the later cell stays.
        for (int c = 0; c < table.columns.size() && c < cells.size(); ++c)
            record.insert(table.columns.at(c), cells.at(c));
        table.records << record;
    }
    return table;
}

QStringList columnOf(const QList<QHash<QString, QString>>& records, const QString& name)
{
    QStringList values;
    for (const auto& record : records)
        values << record.value(name);
    return values;
}

} // namespace testsupport
