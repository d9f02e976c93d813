/*
 * Drives a real Logger against a log file under the test process's own root folder and reads the
 * file back. The fixture replaces the logger and removes the file before each test; seed puts a
 * prepared log in place before the first line is logged, which is when the logger deals with its
 * size. Some tests change state of the whole process, such as the file-size limit, an environment
 * variable or the data folder, and must put it back for those that follow.
 */
#include "runtime/model/KeywordTables.h"
#include "runtime/base/Logger.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/RuntimeHost.h"

#include "support/MessageRecorder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

using vortelan::DiagnosticMessage;
using vortelan::Logger;

namespace {

// Matches local-style date and time with three decimals, the part of a line that differs on each
// run. expectLine sets it in front of the pattern it is given.
const char* const stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})";

// Spelled out here instead of being asked of the logger, so that the tests compare against an
// independent path; LogPathFollowsTheDataFolder checks that the two agree.
QString logFolder()
{
    return testsupport::processRoot() + QStringLiteral("/data/Vortelan/Logs");
}

QString logFile()
{
    return logFolder() + QStringLiteral("/Vortelan.log");
}

// Each test starts with a new logger and no log file; the logger is left to the next test to replace.
struct LoggerTest : ::testing::Test
{
    // The old logger goes first, so that it no longer holds the file when that is removed. The new
    // one need not be passed on, as Logger::instance() finds it.
    void SetUp() override
    {
        delete Logger::instance();
        QFile::remove(logFile());
        logger = new Logger;
    }
    void TearDown() override
    {
        delete Logger::instance();
        logger = nullptr;
    }

    // Splits at LF only, so each line keeps its CR and the expected patterns end in \r. The empty
    // piece after the last LF is dropped; a missing or empty file gives an empty list.
    QList<QByteArray> lines() const
    {
        QList<QByteArray> result = testsupport::readFile(logFile()).split('\n');
        if (!result.isEmpty() && result.last().isEmpty())
            result.removeLast();
        return result;
    }

    Logger* logger = nullptr;
};

// The pattern is a regular expression, so dots and other special characters in the expected text
// must be escaped. Both arguments go in with one arg call, which leaves any %1 inside the pattern
// alone.
void expectLine(const QByteArray& line, const QString& pattern)
{
    const QRegularExpression expression(QStringLiteral("^%1\\t%2$").arg(QLatin1String(stamp), pattern));
    EXPECT_TRUE(expression.match(QString::fromUtf8(line)).hasMatch()) << line.constData();
}

// The folder may not exist yet, hence mkpath. The ASSERTs leave only this function, not the test
// that called it, although the failure is still recorded.
void seed(const QByteArray& bytes)
{
    QDir().mkpath(logFolder());
    QFile file(logFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Lines of equal length with CR LF ends, the first one padded so that the whole has the given size.
QByteArray seededLog(int lines, qint64 bytes)
{
    // The division drops a remainder, which the first line takes up. For 2000 lines and 1048577
    // bytes each line gets 524 bytes, 522 of them before CR LF, and the first gets the missing 577
    // more.
    const int length = int(bytes / lines) - 2;
    QByteArray result;
    for (int i = 0; i < lines; ++i) {
        QByteArray line = QByteArray::number(i).leftJustified(length, 'x');
        if (i == 0)
            line += QByteArray(int(bytes - qint64(lines) * (length + 2)), 'p');
        result += line + "\r\n";
    }
    return result;
}

} // namespace

TEST_F(LoggerTest, ExecutionErrorLineWithContext)
{
    // The message is posted, not handed to the logger, so the test also covers the way from
    // posting to the file. Context fields come before the message's own, which follow as type,
    // element, attribute and text.
    logger->setContext(QStringLiteral("/e/s.vtx"), QStringLiteral("2"), QStringLiteral("7"));
    vortelan::postDiagnosticMessage(DiagnosticMessage::create(DiagnosticMessage::ExecutionError, QStringLiteral("boom"),
                                                              vortelan::ElementType::trial, QStringLiteral("t1"),
                                                              QStringLiteral("stimulusframes")));
    const auto written = lines();
    ASSERT_EQ(written.size(), 1);
    expectLine(written[0], QStringLiteral("VortelanDesk\\t5\\.0\\.14\\.0\\t4291\\tScript='/e/s\\.vtx'\\tGroupID=2\\t"
                                          "SubjectID=7\\tExecutionError\\ttrial\\.t1\\tstimulusframes\\tboom\\r"));
}

TEST_F(LoggerTest, ContextFieldsAppearOnlyWhenSet)
{
    // An unset field disappears together with its tab and leaves no empty column, so a reader of
    // the log cannot count on a fixed number of fields.
    const struct { const char* script; const char* group; const char* subject; const char* prefix; } cases[] = {
        {"", "", "7", "SubjectID=7\t"},
        {"", "2", "", "GroupID=2\t"},
        {"/e/s.vtx", "", "7", "Script='/e/s.vtx'\tSubjectID=7\t"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        logger->setContext(QString::fromLatin1(c.script), QString::fromLatin1(c.group), QString::fromLatin1(c.subject));
        logger->log(QStringLiteral("event"));
    }
    logger->clearContext();
    // The fifth line has neither context nor element, so the type is followed directly by the
    // text.
    logger->logMessage(DiagnosticMessage::executionError(QStringLiteral("plain")));
    const auto written = lines();
    ASSERT_EQ(written.size(), 5);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(written[i].endsWith(QByteArray("\t4291\t") + cases[i].prefix + "event\r")) << written[i].constData();
    }
    EXPECT_TRUE(written[4].endsWith("\t4291\tExecutionError\tplain\r")) << written[4].constData();
}

TEST_F(LoggerTest, OversizedLogKeepsItsLast999Lines)
{
    // One byte over 1 MiB, the smallest size that gets the log cut.
    const QByteArray original = seededLog(2000, 1048577);
    ASSERT_EQ(original.size(), 1048577);
    seed(original);
    // The logger was made before the file was seeded, so the size has to be looked at when a line
    // is logged, not only at construction.
    logger->log(QStringLiteral("after the cut"));
    const QByteArray after = testsupport::readFile(logFile());
    const QList<QByteArray> originalLines = original.split('\n');
    QByteArray kept;
    for (int i = 1001; i < 2000; ++i)
        kept += originalLines[i] + '\n';
    ASSERT_TRUE(after.startsWith(kept));
    const QByteArray added = after.mid(kept.size());
    // Only the LF is taken off; the pattern still expects the CR.
    expectLine(added.chopped(1), QStringLiteral("VortelanDesk\\t5\\.0\\.14\\.0\\t4291\\tafter the cut\\r"));
    EXPECT_EQ(after.count('\n'), 1000);
}

// Another process cuts the log while this one holds it open, which leaves a new file at the path (or
// none for a moment): the next line goes to the file at the path, where the log viewer and the next
// process read it, not to the old file that nothing can open any more.
TEST_F(LoggerTest, AfterAnotherProcessReplacesTheLogTheNextLineGoesToTheFileAtItsPath)
{
    const struct
    {
        const char* how;
        bool renamed; // a new file renamed over the log; else the log deleted
    } cases[] = {{"replaced", true}, {"deleted", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        delete Logger::instance();
        QFile::remove(logFile());
        logger = new Logger;
        // Makes the logger write to the first file before that file is taken away. Without this
        // line the logger would have no old file to go on using, and the test would prove nothing.
        logger->log(QStringLiteral("before"));
        ASSERT_TRUE(testsupport::readFile(logFile()).endsWith("\tbefore\r\n"));
        // On Unix a removed file lives on for whoever has it open, so writes to it would still
        // succeed unseen. The removal is needed for the renamed case too, as QFile::rename does
        // not overwrite an existing file.
        QFile::remove(logFile());
        if (c.renamed) {
            const QString aside = logFolder() + QStringLiteral("/cut.tmp");
            testsupport::writeFile(aside, "kept by the other process\r\n");
            ASSERT_TRUE(QFile::rename(aside, logFile()));
        }
        logger->log(QStringLiteral("after"));
        const QList<QByteArray> written = lines();
        // The line "before" is gone in both cases. What remains is the other process's line and
        // the new one, or the new one alone.
        ASSERT_EQ(written.size(), c.renamed ? 2 : 1) << testsupport::readFile(logFile()).constData();
        if (c.renamed) {
            EXPECT_EQ(written.first(), "kept by the other process\r");
        }
        expectLine(written.last(), QStringLiteral("VortelanDesk\\t5\\.0\\.14\\.0\\t4291\\tafter\\r"));
    }
}

TEST_F(LoggerTest, LogsAtOrBelowTheCapAndFewLinesAreKept)
{
    // Each row fails one of the two conditions for a cut: the first is exactly 1 MiB and not over
    // it, the second is one byte over but has only 500 lines, fewer than the 999 that a cut would
    // keep.
    const struct { int lines; qint64 bytes; } cases[] = {{2000, 1048576}, {500, 1048577}};
    for (const auto& c : cases) {
        delete Logger::instance();
        logger = new Logger;
        const QByteArray original = seededLog(c.lines, c.bytes);
        seed(original);
        logger->log(QStringLiteral("appended"));
        const QByteArray after = testsupport::readFile(logFile());
        EXPECT_TRUE(after.startsWith(original)) << c.lines << " lines, " << c.bytes << " bytes";
        EXPECT_TRUE(after.endsWith("\tappended\r\n"));
        EXPECT_EQ(after.count('\n'), c.lines + 1);
    }
}

TEST_F(LoggerTest, UnmakeableFolderLeavesTheProgramWithoutALog)
{
    testsupport::MessageRecorder recorder;
    // A plain file now stands where the folder should be, so the Logs folder below it cannot be
    // made, whatever rights the user has.
    const QString blocker = testsupport::processRoot() + QStringLiteral("/data/Vortelan");
    QDir(blocker).removeRecursively();
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    logger->log(QStringLiteral("first"));
    logger->log(QStringLiteral("second"));
    // After the failure busy stays set, and the second line is dropped without another attempt.
    // That is why two calls leave just one message.
    EXPECT_TRUE(logger->busy);
    EXPECT_EQ(recorder.texts(), QStringList{QStringLiteral("Failed to create log directory: '%1'").arg(logFolder())});
    EXPECT_EQ(recorder.messages().front().type(), DiagnosticMessage::ScriptWarning);
    // The plain file must go, or later tests could not make their log folder.
    QFile::remove(blocker);
}

TEST_F(LoggerTest, OversizedLogThatCannotBeRewrittenIsLeftIntact)
{
    testsupport::MessageRecorder recorder;
    const QByteArray original = seededLog(2000, 1048577);
    // The log of about 1 MiB must be written before the limit of 4096 bytes is set, which would
    // stop this write too.
    seed(original);

    // A file-size limit makes every write of the cut fail, also for a privileged user.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the logger can report. It is therefore ignored before the
    // limit is set and restored after the limit is lifted.
    auto* previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    logger->log(QStringLiteral("not written"));
    // Both settings are put back before anything is checked, so a failing ASSERT below cannot
    // leave the limit on for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousSignal);

    EXPECT_EQ(testsupport::readFile(logFile()), original);
    ASSERT_FALSE(recorder.texts().isEmpty());
    const QString report = recorder.texts().first();
    EXPECT_TRUE(report.startsWith(QLatin1String("File error "))) << qPrintable(report);
    EXPECT_TRUE(report.endsWith(QLatin1String(", File Logger"))) << qPrintable(report);
    EXPECT_TRUE(logger->busy);
    // The log must be the only file in the folder: a temporary file from the failed cut would be
    // listed here.
    const QStringList leftovers = QDir(logFolder()).entryList(QDir::Files);
    EXPECT_EQ(leftovers, QStringList{QStringLiteral("Vortelan.log")});
}

TEST_F(LoggerTest, DebugVariableRoutesQtMessages)
{
    struct Case { const char* value; bool debugMode; bool hook; };
    // Setting the variable to anything, even to an empty text, turns debugMode on, but among these
    // values only "2" also sends Qt's messages to the log.
    const Case cases[] = {{"2", true, true}, {"abc", true, false}, {"", true, false}, {"1", true, false}, {nullptr, false, false}};
    for (const Case& c : cases) {
        delete Logger::instance();
        QFile::remove(logFile());
        if (c.value)
            qputenv("DEBUGVORTELANLOG", c.value);
        else
            qunsetenv("DEBUGVORTELANLOG");
        // The variable has to be set before this line, because debugMode is checked right after
        // construction with nothing logged in between.
        logger = new Logger;
        EXPECT_EQ(logger->debugMode, c.debugMode) << (c.value ? c.value : "unset");
        qWarning("x");
        // Only a fatal message may end the process; a critical one is logged and the run goes on.
        qCritical("c");
        const QByteArray log = testsupport::readFile(logFile());
        EXPECT_EQ(log.contains("\t4291\tQWarning: x\r\n"), c.hook) << (c.value ? c.value : "unset");
        EXPECT_EQ(log.contains("\t4291\tQCritical: c\r\n"), c.hook) << (c.value ? c.value : "unset");
        // Once the logger is gone, Qt's messages must no longer reach the file, also in the row
        // that had them routed there.
        delete Logger::instance();
        logger = nullptr;
        qWarning("after the logger");
        EXPECT_FALSE(testsupport::readFile(logFile()).contains("after the logger"));
    }
    // Left set, the variable would put the loggers of later tests into debug mode.
    qunsetenv("DEBUGVORTELANLOG");
}

TEST_F(LoggerTest, LogPathFollowsTheDataFolder)
{
    QString path;
    ASSERT_TRUE(vortelan::logFilePath(path));
    EXPECT_EQ(path, logFile());
    EXPECT_TRUE(QFileInfo(logFolder()).isDir());
}
