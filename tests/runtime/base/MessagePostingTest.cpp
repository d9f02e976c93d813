/*
 * Posts messages through the helper functions and checks what arrives at the host, mostly through
 * a MessageRecorder. Two kinds of state steer the results: the suppression flag and the last error
 * detail, which each thread has for itself, and the platform's last error code, which a test sets
 * just before the call that reads it. The fixture resets all three after each test. Whether a
 * Script is current, and whether it is building, decides the type of a file error.
 */
#include "platform/system/LastError.h"
#include "runtime/base/Logger.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/model/Script.h"

#include "support/MessageRecorder.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

using vortelan::DiagnosticMessage;
using testsupport::MessageRecorder;

namespace {

// Resets the thread's flags that a test may leave behind.
struct PostingTest : ::testing::Test
{
    // Runs on the thread of the test body, so it resets that thread's values; what a test's worker
    // threads set needs no reset, as it does not reach this one.
    void TearDown() override
    {
        vortelan::suppressErrorMessages = false;
        vortelan::lastErrorDetail.clear();
        platform::setLastError(0);
    }
};

// The whole log as it stood at the latest call of notifyReadingTheLog.
QByteArray g_logAtNotify;

// Stands in as the host's message callback and reads the log file while the post is still in
// progress. A line found in that copy was written before the host was told. Logger::instance()
// must not be null at that moment.
void notifyReadingTheLog(const DiagnosticMessage&)
{
    g_logAtNotify = testsupport::readFile(vortelan::Logger::instance()->fileName());
}

} // namespace

TEST_F(PostingTest, SuppressionDropsErrorsAndWarningsOnly)
{
    MessageRecorder recorder;
    // Script errors, execution errors and warnings are dropped while the flag is set; debug
    // messages and notices still get through, in the order posted.
    vortelan::suppressErrorMessages = true;
    vortelan::postScriptWarning(QStringLiteral("warning"));
    vortelan::postExecutionError(QStringLiteral("error"));
    vortelan::postNewDiagnosticMessage(DiagnosticMessage::ScriptError, QStringLiteral("script error"));
    vortelan::postDebugMessage(QStringLiteral("debug"));
    vortelan::postNewDiagnosticMessage(DiagnosticMessage::Message, QStringLiteral("notice"));
    EXPECT_EQ(recorder.texts(), (QStringList{"debug", "notice"}));

    vortelan::suppressErrorMessages = false;
    vortelan::postScriptWarning(QStringLiteral("warning"));
    EXPECT_EQ(recorder.texts().last(), QStringLiteral("warning"));
}

TEST_F(PostingTest, SuppressionOnAWorkerLeavesTheGuiThreadDelivered)
{
    MessageRecorder recorder;
    // The worker sets the flag and never clears it. If threads shared the flag, the warning posted
    // after the join would be dropped as well.
    std::thread worker([] {
        vortelan::suppressErrorMessages = true;
        vortelan::postScriptWarning(QStringLiteral("from the update check"));
    });
    worker.join();
    vortelan::postScriptWarning(QStringLiteral("from the run"));
    EXPECT_EQ(recorder.texts(), QStringList{QStringLiteral("from the run")});
    EXPECT_FALSE(vortelan::suppressErrorMessages);
}

TEST_F(PostingTest, ExecutionErrorsAreLoggedBeforeTheHostSeesThem)
{
    // Installs the log-reading callback as the host, so this test looks at the file and not at
    // recorded texts.
    vortelan::initializeHostSettings(&notifyReadingTheLog, nullptr);
    vortelan::postExecutionError(QStringLiteral("logged first"));
    EXPECT_TRUE(g_logAtNotify.contains("\tExecutionError\tlogged first\r\n")) << g_logAtNotify.constData();

    // Every error and warning shown is in the log, the script's too: a misspelt attribute's warning is
    // what an experimenter looks for after a batch.
    vortelan::postNewDiagnosticMessage(DiagnosticMessage::ScriptError, QStringLiteral("a script error"));
    vortelan::postScriptWarning(QStringLiteral("a script warning"));
    const QByteArray log = testsupport::readFile(vortelan::Logger::instance()->fileName());
    EXPECT_TRUE(log.contains("\tScriptError\ta script error\r\n")) << log.constData();
    EXPECT_TRUE(log.contains("\tScriptWarning\ta script warning\r\n")) << log.constData();
    // Takes the callback out again, so that messages of later tests do not call it.
    vortelan::initializeHostSettings(nullptr, nullptr);
}

TEST_F(PostingTest, HelpersFillTheirArgumentsInOnePass)
{
    MessageRecorder recorder;
    // The arguments contain place markers themselves. Filled one after the other, "gone" would
    // land in the %1 inside the file name and give '/x/agoneb.vtx', with %2 left over.
    vortelan::postExecutionErrorTexts(QStringLiteral("Unable to open file '%1'. %2"), QStringLiteral("/x/a%1b.vtx"),
                                      QStringLiteral("gone"));
    vortelan::postExecutionErrorWith(QStringLiteral("Missing '%1'"), QStringLiteral("a%2"));
    vortelan::postExecutionErrorWithNumber(QStringLiteral("%1 has %2 items"), QStringLiteral("list %1"), -3);
    // The largest 32-bit unsigned value must be printed as 4294967295 and not as -1.
    vortelan::postExecutionErrorCode(QStringLiteral("Internet error %1: %2."), 4294967295u, QStringLiteral("%1 down"));
    EXPECT_EQ(recorder.texts(), (QStringList{"Unable to open file '/x/a%1b.vtx'. gone", "Missing 'a%2'",
                                             "list %1 has -3 items", "Internet error 4294967295: %1 down."}));
    for (const DiagnosticMessage& message : recorder.messages()) {
        EXPECT_EQ(message.type(), DiagnosticMessage::ExecutionError);
        EXPECT_EQ(message.elementType(), -1);
    }
}

TEST_F(PostingTest, SystemErrorTexts)
{
    MessageRecorder recorder;
    platform::setLastError(0);
    // A last error of 0 still posts a message here, "Unknown system error.", and returns 0.
    // reportInternetError stays silent in the same situation.
    EXPECT_EQ(vortelan::reportSystemError(12, "F"), 0u);
    platform::setLastError(ENOENT);
    EXPECT_EQ(vortelan::reportSystemError(12, "F"), unsigned(ENOENT));
    EXPECT_EQ(recorder.texts(), (QStringList{"Unknown system error.  Line 12, File F",
                                             "System error 2: No such file or directory Line 12, File F"}));
    EXPECT_EQ(recorder.messages().back().type(), DiagnosticMessage::ExecutionError);

    // A module's own table first, then the system's texts; nothing posted for the text alone.
    platform::registerErrorTextModule(QStringLiteral("posting-test.dll"), [](int code) {
        return code == 12029 ? QStringLiteral("  A connection with the server could not be established\r\n") : QString();
    });
    platform::setLastError(12029);
    EXPECT_EQ(vortelan::systemErrorText(QStringLiteral("posting-test.dll")),
              QStringLiteral("System error 12029: A connection with the server could not be established"));
    platform::setLastError(EACCES);
    EXPECT_EQ(vortelan::systemErrorText(QStringLiteral("posting-test.dll")), QStringLiteral("System error 13: Permission denied"));
    // No text exists for this code, so the message is the number followed by a full stop, without
    // the colon.
    platform::setLastError(999999);
    EXPECT_EQ(vortelan::systemErrorText(QString()), QStringLiteral("System error 999999."));
    // The count is still the two from reportSystemError: systemErrorText returns its text and
    // posts nothing.
    EXPECT_EQ(recorder.texts().size(), 2);

    // With no error set, lastErrorText returns 0 and leaves the caller's string as it was, so a
    // caller must look at the result before using the text.
    QString text = QStringLiteral("unchanged");
    platform::setLastError(0);
    EXPECT_EQ(vortelan::lastErrorText(text, QString()), 0u);
    EXPECT_EQ(text, QStringLiteral("unchanged"));
}

TEST_F(PostingTest, ComErrorTexts)
{
    // Codes above 0x80040200 and up to 0x8004FFFF are shown as a number counted from 0x80040200:
    // 0x80040205 gives 5 and 0x8004FFFF gives 65535 - 512 = 65023. The start value itself is
    // outside that range. An unknown code is padded to eight digits in the plain text but not in
    // the posted one, as the 0x1234 row shows.
    const struct { quint32 code; const char* text; const char* posted; } cases[] = {
        {0x80040205u, "IDispatch error #5", "System error 80040205: IDispatch error #5 Line 4, File C"},
        {0x80040200u, "Unknown error 0x80040200", "System error 80040200: Unknown error 0x80040200 Line 4, File C"},
        {0x00001234u, "Unknown error 0x00001234", "System error 1234: Unknown error 0x1234 Line 4, File C"},
        {0x90000001u, "Unknown error 0x90000001", "System error 90000001: Unknown error 0x90000001 Line 4, File C"},
        {0x80004005u, "Unspecified error", "System error 80004005: Unspecified error Line 4, File C"},
        {0x8004FFFFu, "IDispatch error #65023", "System error 8004ffff: IDispatch error #65023 Line 4, File C"},
    };
    MessageRecorder recorder;
    for (const auto& c : cases) {
        QString text;
        // The cast through qint32 makes codes from 0x80000000 up negative, as an HRESULT is.
        // Straight to a 64-bit long they would stay positive.
        vortelan::comErrorText(long(qint32(c.code)), text);
        EXPECT_EQ(text, QString::fromLatin1(c.text)) << std::hex << c.code;
        // Cleared for each row, so that exactly one message is expected from each report.
        recorder.clear();
        vortelan::reportComError(long(qint32(c.code)), 4, "C");
        ASSERT_EQ(recorder.texts().size(), 1);
        EXPECT_EQ(recorder.texts().first(), QString::fromLatin1(c.posted));
    }
}

TEST_F(PostingTest, FileErrorsAreDebugWhileBuildingAndErrorsAfterwards)
{
    MessageRecorder recorder;
    const QString name = testsupport::processRoot() + QStringLiteral("/missing/none.vtx");
    QFile file(name);
    // The open has to fail, as this is what gives the QFile the reason and code that the report
    // quotes.
    ASSERT_FALSE(file.open(QIODevice::ReadOnly));
    {
        vortelan::Script script;
        // The same failure is reported twice, with only this flag changed between the calls. The
        // text stays the same and the type goes from Debug to ExecutionError.
        script.isBuilding = true;
        vortelan::reportFileError(file, 7, QStringLiteral("T"));
        script.isBuilding = false;
        vortelan::reportFileError(file, 7, QStringLiteral("T"));
    }
    const auto messages = recorder.messages();
    ASSERT_EQ(messages.size(), 2u);
    const QString expected = QStringLiteral("File error No such file or directory (5) '%1' Line 7, File T").arg(name);
    EXPECT_EQ(messages[0].type(), DiagnosticMessage::Debug);
    EXPECT_EQ(messages[0].text(), expected);
    EXPECT_EQ(messages[1].type(), DiagnosticMessage::ExecutionError);
    EXPECT_EQ(messages[1].text(), expected);
    // The reason alone: Qt's code (5 here) is the same for most failures.
    EXPECT_EQ(vortelan::lastErrorDetail, QStringLiteral("No such file or directory"));

    // Without a current script the failure is an execution error too; a file without an error still
    // names itself.
    QFile fine(name);
    // The file object fine was never opened and so carries no error; reason and code are left out
    // of the text, but the name and the location stay.
    recorder.clear();
    vortelan::reportFileError(fine, 8, QStringLiteral("U"));
    ASSERT_EQ(recorder.messages().size(), 1u);
    EXPECT_EQ(recorder.messages()[0].type(), DiagnosticMessage::ExecutionError);
    EXPECT_EQ(recorder.texts().first(), QStringLiteral("File error '%1' Line 8, File U").arg(name));
    EXPECT_FALSE(vortelan::lastErrorDetail.contains(QLatin1String("Error code")));
}

TEST_F(PostingTest, LastErrorDetailBelongsToItsThread)
{
    vortelan::lastErrorDetail = QStringLiteral("main");
    // Starts with a text of its own, so that an empty string afterwards can only have come from
    // the worker.
    QString seen = QStringLiteral("unset");
    std::thread([&seen] { seen = vortelan::lastErrorDetail; }).join();
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_EQ(vortelan::lastErrorDetail, QStringLiteral("main"));
}

TEST_F(PostingTest, AssertionsAndErrorLocations)
{
    MessageRecorder recorder;
    // The fixed results, false here and -1 from reportErrorLocation, do not depend on the
    // arguments shown. The assertion is posted as an execution error, the location only as a debug
    // message.
    EXPECT_FALSE(vortelan::reportAssertion(QStringLiteral("x failed"), 3, QStringLiteral("f")));
    EXPECT_EQ(vortelan::reportErrorLocation(9, QStringLiteral("g")), -1);
    const auto messages = recorder.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].type(), DiagnosticMessage::ExecutionError);
    EXPECT_EQ(messages[0].text(), QStringLiteral("Vortelan Error: x failed, Line 3, File f. "));
    EXPECT_EQ(messages[1].type(), DiagnosticMessage::Debug);
    EXPECT_EQ(messages[1].text(), QStringLiteral("Vortelan Error: Line 9, File g. "));
}

TEST_F(PostingTest, InternetErrorsNameTheNetworkFailureAndStaySilentWithoutOne)
{
    MessageRecorder recorder;
    // Without an error code nothing is posted and the result is 0, so a caller can ask after any
    // transfer without causing a message.
    platform::setLastError(0);
    EXPECT_EQ(vortelan::reportInternetError(), 0u);
    EXPECT_TRUE(recorder.texts().isEmpty());

    platform::setLastError(7); // libcurl: the connection was refused
    EXPECT_EQ(vortelan::reportInternetError(), 7u);
    EXPECT_EQ(recorder.texts(), QStringList{QStringLiteral("Internet error 7: Couldn't connect to server.")});
    platform::setLastError(0);
}
