#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable failure output for texts. gtest looks for it beside QString, so it is outside any namespace.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace testsupport {

// The web-service host of every test process and of the programs they start, unless a test names
// one: a loopback port where nothing listens, so a request is refused at once and never leaves the
// machine.
constexpr const char* kClosedServiceHost = "https://127.0.0.1:1";

// The private folder the test main made for this process; XDG_* folders and TMPDIR lie below it.
QString processRoot();

// The system's Python (a package of the set-up) for peers and reference computations; a shim on PATH
// (pyenv and the like) can take seconds to start on a busy machine.
inline QString pythonProgram()
{
    const QString system = QStringLiteral("/usr/bin/python3");
    return QFileInfo(system).isExecutable() ? system : QStringLiteral("python3");
}

// The folder for screenshots a person may look at: $VORTELAN_TEST_ARTIFACTS, by default the build
// folder's test-artifacts/. Made when missing.
QString artifactsFolder();

// Turns web links on or off for a program started with XDG_CONFIG_HOME=configHome, through the
// workbench's own setters, as the preferences dialog does.
void setLinkSettings(const QString& configHome, bool enable, bool prompt);

// How long a test lets a run of the program go before it counts as hung: a guard, not a measure. Runs
// take seconds; on a small machine under load several times that.
constexpr int kRunTimeoutMs = 300000;

// Runs the vortelan binary with the given arguments and environment additions; returns its exit code
// (or -1000 when it could not be started or timed out) and fills stdout/stderr. A run that timed out
// has its processes killed and says in err what it was doing.
struct ProcessResult {
    int exitCode = -1000;
    QByteArray out;
    QByteArray err;
};
ProcessResult runVortelan(const QStringList& arguments, const QStringList& extraEnvironment = {},
                          int timeoutMs = kRunTimeoutMs, const QStringList& unsetEnvironment = {});

// The environment of a run as a participant starts one in a folder of their own: this process's,
// non-interactive on the offscreen platform, with the program's data and settings (its log among
// them) below xdgRoot's "data" and "config"; less the unset names, then the "NAME=value" entries of
// extra.
QProcessEnvironment runEnvironment(const QString& xdgRoot, const QStringList& extra = {},
                                   const QStringList& unset = {});

// What a run left: its exit code (-1000 when it did not start, did not end within the time or did
// not exit normally) and its standard error; for a run that did not end, what it was doing.
struct RunOutcome {
    int exitCode = -1000;
    QString err;
};

// Runs program (the vortelan binary unless another is named) with the arguments in folder.
RunOutcome runIn(const QString& folder, const QStringList& arguments, const QProcessEnvironment& environment,
                 int timeoutMs = kRunTimeoutMs, const QString& program = QString());

// Processor seconds (user and system) used by the child processes this process has waited for so far:
// the difference around a run is what that run cost.
double childCpuSeconds();

// Reads a whole file as bytes (empty when missing).
QByteArray readFile(const QString& path);

// Writes a whole file (the test fails when it cannot).
void writeFile(const QString& path, const QByteArray& bytes);

// vtdev messages on a script, the tool's arguments first: its exit code (-1000 when it did not end),
// and the lines after "Parsing elements... ", where the elements' own messages begin.
struct ElementMessages {
    int exitCode = -1000;
    QStringList lines;
};
// environment: entries ("NAME=value") added to the test's own.
ElementMessages elementMessages(const QString& scriptPath, const QStringList& arguments = {},
                                const QStringList& environment = {});

// Locales that this machine may not have (de_DE, fr_FR and ar_EG in UTF-8, de_DE in ISO-8859-1):
// generated once per test process into a folder of its own, which a run then names in LOCPATH.
// Empty, with the reason, where they cannot be made.
QString generatedLocales(QString& reason);
// The environment entries of a run under the locale (one of the generated ones, or C.UTF-8).
QStringList localeEnvironment(const QString& locale, const QString& folder);

// A tab-separated data file as written by a run: its header's column names, and each later line as
// its cells by column name (a header written twice shows as a record). A missing file fails the test.
struct DataTable {
    QStringList columns;
    QList<QHash<QString, QString>> records;
};
DataTable readDataFile(const QString& path);
// One column's cells, record by record.
QStringList columnOf(const QList<QHash<QString, QString>>& records, const QString& name);

} // namespace testsupport
