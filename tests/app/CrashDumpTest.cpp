/*
 * Checks what a crash leaves behind by letting a second process crash in place of the test
 * process. Each CrashDump test makes an empty temporary folder and calls runChild, which starts
 * this same binary filtered down to the CrashDumpChild test and waits for it to end. The way to
 * crash and the folder travel in two environment variables; without the first, as in an ordinary
 * run, the child test skips itself. The parent then judges the wait status, the captured stderr
 * and what findReport and modeOf see in the folder.
 */
#include "app/CrashDump.h"

#include "platform/system/CrashHandler.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// The crashing child. It runs this test binary again with a filter, so that the handler and the
// crash never touch the test process itself.
TEST(CrashDumpChild, CrashesAsTold)
{
    const QByteArray mode = qgetenv("VORTELAN_CRASH_CHILD");
    if (mode.isEmpty())
        GTEST_SKIP() << "runs only as the child of the CrashDump tests";
    // The report folder goes where the parent looks; no core file is wanted from the crash.
    qputenv("TMPDIR", qgetenv("VORTELAN_CRASH_CHILD_TMPDIR"));
    const rlimit noCore {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // TMPDIR has to be set before this call, since the folder the handler holds is compared with
    // QDir::tempPath() below. A failed ASSERT leaves the test at once and makes the child exit
    // with a nonzero code, which UnusableTemporaryFolderMeansNoHandler relies on.
    ASSERT_TRUE(vortelan::installCrashDumpHandler());
    ASSERT_TRUE(vortelan::installCrashDumpHandler()); // a second call changes nothing
    ASSERT_EQ(platform::CrashHandler::temporaryFolder(), QDir::tempPath());
    // Nothing is made before a crash.
    ASSERT_TRUE(QDir(QDir::tempPath()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

    if (mode == "null") {
        // Both volatiles matter: the outer one hides from the compiler that the pointer is null,
        // the inner one keeps the store. Otherwise the write could be dropped or become a trap
        // that raises another signal than SIGSEGV.
        volatile int* volatile nowhere = nullptr;
        *nowhere = 1;
    } else if (mode == "abort-on-thread") {
        // abort() raises SIGABRT on the calling thread, so the crashing thread's id differs from
        // the process id.
        std::thread([] { std::abort(); }).join();
    } else if (mode == "term") {
        std::raise(SIGTERM);
    }
    // "exit": a normal end of the process.
}

namespace {

// Status is the raw value from waitpid, to be read with the WIF macros. Its initial 0 would read
// as a normal exit with code 0, so callers check pid before they look at it.
struct ChildResult
{
    pid_t pid = -1;
    int status = 0;
    QByteArray err;
    QDateTime started;
    QDateTime ended;
};

// posix_spawn rather than QProcess: the test needs the child's pid and the signal that ended it.
ChildResult runChild(const QByteArray& mode, const QString& tempFolder)
{
    ChildResult result;
    // A folder apart from tempFolder: a stderr file in there would break the checks that
    // tempFolder is empty. It is deleted on return, after its text has been read.
    QTemporaryDir errDir;
    const QByteArray errPath = QFile::encodeName(errDir.filePath(QStringLiteral("stderr")));
    const QByteArray binary = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray filter = "--gtest_filter=CrashDumpChild.CrashesAsTold";

    std::vector<QByteArray> environment;
    for (char** entry = environ; *entry; ++entry) {
        const QByteArray text(*entry);
        // The prefix also matches VORTELAN_CRASH_CHILD_TMPDIR, so neither variable can appear
        // twice once the new values are added.
        if (!text.startsWith("VORTELAN_CRASH_CHILD"))
            environment.push_back(text);
    }
    environment.push_back("VORTELAN_CRASH_CHILD=" + mode);
    environment.push_back("VORTELAN_CRASH_CHILD_TMPDIR=" + QFile::encodeName(tempFolder));
    // These pointers lead into the strings that environment owns, so that list must be complete
    // here and stay unchanged until posix_spawn has returned.
    std::vector<char*> envp;
    for (QByteArray& text : environment)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(binary.constData()), const_cast<char*>(filter.constData()), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    result.started = QDateTime::currentDateTime();
    const int spawned = posix_spawn(&result.pid, binary.constData(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error instead of setting errno. Returning here also keeps waitpid
    // from being called with a pid that names no child of this call.
    if (spawned != 0)
        return result;
    ::waitpid(result.pid, &result.status, 0);
    result.ended = QDateTime::currentDateTime();
    QFile err(QFile::decodeName(errPath));
    if (err.open(QIODevice::ReadOnly))
        result.err = err.readAll();
    return result;
}

unsigned modeOf(const QString& path)
{
    // lstat does not follow a symbolic link, so a link in place of the report would show its own
    // mode. The mask keeps the setuid, setgid and sticky bits, so an expected 0700 also demands
    // that those are clear. The 0 for a failure matches no mode the tests expect.
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

struct Report
{
    QString folder;
    QString path;
    QString name;
};

// The one report folder and the one report in it; empty texts when there are other counts.
Report findReport(const QString& tempFolder)
{
    Report report;
    const QStringList folders = QDir(tempFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    const QStringList crashFolders = folders.filter(QRegularExpression(QStringLiteral("^Vortelan-crash-.{6}$")));
    if (crashFolders.size() != 1)
        return report;
    report.folder = tempFolder + QLatin1Char('/') + crashFolders.first();
    const QStringList files = QDir(report.folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // A second file, even a hidden one, counts as a failure. The folder is already filled in at
    // this point while path and name stay empty, so the tests check path.
    if (files.size() != 1)
        return report;
    report.name = files.first();
    report.path = report.folder + QLatin1Char('/') + report.name;
    return report;
}

} // namespace

TEST(CrashDump, WriteThroughNullLeavesAPrivateReportAndDiesOfTheSignal)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const ChildResult child = runChild("null", temp.path());
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(WIFSIGNALED(child.status)) << "status " << child.status << ": " << child.err.constData();
    EXPECT_EQ(WTERMSIG(child.status), SIGSEGV);

    const Report report = findReport(temp.path());
    ASSERT_FALSE(report.path.isEmpty()) << qPrintable(QDir(temp.path()).entryList().join(QLatin1Char(' ')));
    EXPECT_EQ(modeOf(report.folder), 0700u);
    EXPECT_EQ(modeOf(report.path), 0600u);

    const QRegularExpressionMatch name =
        QRegularExpression(QStringLiteral("^5\\.0\\.14\\.0-(\\d{8}-\\d{6})-(\\d+)-(\\d+)\\.dmp$")).match(report.name);
    ASSERT_TRUE(name.hasMatch()) << qPrintable(report.name);
    EXPECT_EQ(name.captured(2).toLongLong(), child.pid);
    // On Linux the main thread's id equals the process id.
    EXPECT_EQ(name.captured(3).toLongLong(), child.pid); // the main thread crashed
    const QDateTime stamp = QDateTime::fromString(name.captured(1), QStringLiteral("yyyyMMdd-HHmmss"));
    ASSERT_TRUE(stamp.isValid());
    // The stamp holds whole seconds of local time, and secsTo drops fractions. A crash at 10.9 s
    // is stamped 10; if the child's end is seen at 11.1 s, the difference is 1.1 s and counts as
    // 1, within the limit of 2.
    EXPECT_GE(stamp.secsTo(child.ended), 0) << qPrintable(name.captured(1));
    EXPECT_LE(stamp.secsTo(child.ended), 2) << qPrintable(name.captured(1));

    QFile file(report.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    EXPECT_TRUE(content.startsWith("Vortelan 5.0.14.0 crash report\nSignal: 11 (SIGSEGV)\nFault address: 0x0000000000000000\n"))
        << content.constData();
    EXPECT_TRUE(content.contains(QByteArray("\nProcess: ") + QByteArray::number(child.pid) + "\n"));
    EXPECT_TRUE(content.contains("\nBacktrace:\n"));
    // Text lines only: no memory is copied into the report.
    for (char c : content)
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int(c);

    EXPECT_TRUE(child.err.contains("Crash report written to " + QFile::encodeName(report.path) + "\n"))
        << child.err.constData();
}

TEST(CrashDump, AbortOnAnotherThreadNamesThatThread)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const ChildResult child = runChild("abort-on-thread", temp.path());
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(WIFSIGNALED(child.status)) << "status " << child.status;
    EXPECT_EQ(WTERMSIG(child.status), SIGABRT);

    const Report report = findReport(temp.path());
    ASSERT_FALSE(report.path.isEmpty());
    const QRegularExpressionMatch name =
        QRegularExpression(QStringLiteral("^5\\.0\\.14\\.0-\\d{8}-\\d{6}-(\\d+)-(\\d+)\\.dmp$")).match(report.name);
    ASSERT_TRUE(name.hasMatch()) << qPrintable(report.name);
    EXPECT_EQ(name.captured(1).toLongLong(), child.pid);
    // Date and time are not captured in this pattern, so group 1 is the process and group 2 the
    // thread.
    EXPECT_NE(name.captured(2).toLongLong(), child.pid);
    QFile file(report.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // Process follows the signal line directly: a report of an abort has no fault address line.
    EXPECT_TRUE(content.startsWith("Vortelan 5.0.14.0 crash report\nSignal: 6 (SIGABRT)\nProcess: ")) << content.constData();
    EXPECT_TRUE(content.contains(QByteArray("\nThread: ") + name.captured(2).toLatin1() + "\n"));
}

// Only a crash makes the report folder: an exit or a signal that is no crash leaves nothing.
TEST(CrashDump, AnEndThatIsNoCrashLeavesNoFolder)
{
    const struct
    {
        QByteArray mode;
        int signal; // 0: a normal exit with code 0
    } cases[] = {{"exit", 0}, {"term", SIGTERM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode.constData());
        // A new folder for each case, so that nothing left by one can show up in the next.
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        const ChildResult child = runChild(c.mode, temp.path());
        ASSERT_GT(child.pid, 0);
        if (c.signal == 0) {
            ASSERT_TRUE(WIFEXITED(child.status)) << "status " << child.status;
            EXPECT_EQ(WEXITSTATUS(child.status), 0) << child.err.constData();
        } else {
            ASSERT_TRUE(WIFSIGNALED(child.status)) << "status " << child.status << ": " << child.err.constData();
            EXPECT_EQ(WTERMSIG(child.status), c.signal);
        }
        EXPECT_TRUE(QDir(temp.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            << qPrintable(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(QLatin1Char(' ')));
    }
}

TEST(CrashDump, UnusableTemporaryFolderMeansNoHandler)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // The folder is never created. Mode "exit" causes no crash, so a nonzero exit code can come
    // only from a failed check in the child.
    const ChildResult child = runChild("exit", temp.path() + QStringLiteral("/missing"));
    ASSERT_TRUE(WIFEXITED(child.status));
    // The child's own check of the install fails; nothing is made anywhere.
    EXPECT_NE(WEXITSTATUS(child.status), 0);
    EXPECT_TRUE(QDir(temp.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}
