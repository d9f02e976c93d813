/*
 * Checks the process-wide record that the host initialisation fills, the log it writes and the
 * output of the default message sink. initializeHostSettings installs that sink and writes a
 * header to the log; messages from the posting functions then reach the sink. Because the record
 * outlives a test, the test of the default sink initialises again first.
 */
#include "platform/ui/MessageBox.h"
#include "runtime/Logger.h"
#include "runtime/MessagePosting.h"
#include "runtime/RuntimeHost.h"

#include "support/MessageRecorder.h"
#include "support/TestSupport.h"

#include <QLocale>

#include <gtest/gtest.h>

using vortelan::DiagnosticMessage;

namespace {

// Global because a Qt message handler is a plain function and can carry no state.
QStringList g_qtOutput;

void captureQtOutput(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_qtOutput << text;
}

QString logFile()
{
    return testsupport::processRoot() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log");
}

} // namespace

TEST(RuntimeHost, EachInitialisationMakesANewLogWithAHeader)
{
    // Starts without a file, so the counts below come from the two initialisations here: each adds
    // one header and one Initializing line to the same file.
    QFile::remove(logFile());
    ASSERT_TRUE(vortelan::initializeHostSettings(nullptr, nullptr));
    const vortelan::Logger* first = vortelan::Logger::instance();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(vortelan::initializeHostSettings(nullptr, nullptr));
    EXPECT_NE(vortelan::Logger::instance(), nullptr);

    const QByteArray log = testsupport::readFile(logFile());
    EXPECT_EQ(log.count("\tVortelanDesk\t5.0.14.0\t4291\t64bit\tRelease\tCompileDate='"), 2) << log.constData();
    EXPECT_EQ(log.count("\tInitializing...\r\n"), 2);
    EXPECT_EQ(vortelan::RuntimeHost::hostKind, vortelan::HostKindDesktop);
    EXPECT_STREQ(vortelan::RuntimeHost::version, "5.0.14.0");
    EXPECT_EQ(vortelan::RuntimeHost::notifyCallback, &vortelan::defaultMessageSink);
    EXPECT_EQ(QLocale(), QLocale::system());
}

TEST(RuntimeHost, InitializeHostFillsTheRecord)
{
    const QByteArray splash("picture bytes");
    // Only the address of this local matters; it serves as a distinct handle to find again in the
    // record.
    int module = 0;
    ASSERT_TRUE(vortelan::initializeHost(&module, splash));
    EXPECT_EQ(vortelan::RuntimeHost::moduleHandle, &module);
    EXPECT_EQ(vortelan::RuntimeHost::iconResourceId, 101);
    EXPECT_EQ(vortelan::RuntimeHost::splashImage, splash);
    EXPECT_NE(vortelan::RuntimeHost::notifyCallback, nullptr);
}

TEST(RuntimeHost, DefaultSinkPrintsWarningsAndDebugTextOnly)
{
    vortelan::initializeHostSettings(nullptr, nullptr);
    g_qtOutput.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureQtOutput);
    vortelan::postScriptWarning(QStringLiteral("w"));
    vortelan::postDebugMessage(QStringLiteral("d"));
    vortelan::postNewDiagnosticMessage(DiagnosticMessage::DebugTrace, QStringLiteral("t"));
    vortelan::postExecutionError(QStringLiteral("not printed"));
    vortelan::postNewDiagnosticMessage(DiagnosticMessage::Message, QStringLiteral("nor this"));
    qInstallMessageHandler(previous);
    // The quotes around the texts are part of the output. Five messages are posted and three come
    // out: the execution error and the plain message are left out.
    EXPECT_EQ(g_qtOutput, (QStringList{"SW:  \"w\"", "D :  \"d\"", "DT:  \"t\""}));
}

TEST(RuntimeHost, Words)
{
    EXPECT_EQ(vortelan::hostUserAgentToken(), QStringLiteral("Vortelan/5.0.14.0"));
    EXPECT_EQ(vortelan::hostPlatformName(), QStringLiteral("desktop"));
    EXPECT_EQ(vortelan::hostApplicationName(), QStringLiteral("VortelanDesk"));
}

TEST(RuntimeHost, Direct2DCheckPassesWithAScreen)
{
    testsupport::MessageRecorder recorder;
    int boxes = 0;
    // Answers for a box should the check open one, so the test counts it instead of waiting.
    platform::setMessageBoxRecorder([&boxes](const platform::MessageBoxRequest&) {
        ++boxes;
        return QMessageBox::Ok;
    });
    EXPECT_TRUE(vortelan::checkDirect2DSupport());
    platform::setMessageBoxRecorder(nullptr);
    EXPECT_EQ(boxes, 0);
    EXPECT_TRUE(recorder.texts().isEmpty());
}
