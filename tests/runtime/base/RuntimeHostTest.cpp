/*
 * Checks what initialising the host leaves behind, which messages the default sink prints, and how
 * the Direct2D check behaves with and without a screen. The host record, the log, the Qt message
 * handler and the message box recorder are shared by the whole process, so the tests set up what
 * they need and put the handlers back. A process has only one application object, so the case
 * without a screen runs in a child: one test starts this executable again, filtered to the test
 * meant for it.
 */
#include "platform/ui/MessageBox.h"
#include "runtime/base/Logger.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/RuntimeHost.h"

#include "support/MessageRecorder.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QLocale>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using vortelan::DiagnosticMessage;

namespace {

// Global because qInstallMessageHandler takes a plain function pointer, which cannot carry a
// captured list.
QStringList g_qtOutput;

void captureQtOutput(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_qtOutput << text;
}

QString hostLogFile()
{
    return testsupport::processRoot() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log");
}

} // namespace

TEST(RuntimeHost, EachInitialisationMakesANewLogWithAHeader)
{
    // Removed first so that the counts below cover just the two initialisations of this test.
    QFile::remove(hostLogFile());
    ASSERT_TRUE(vortelan::initializeHostSettings(nullptr, nullptr));
    const vortelan::Logger* first = vortelan::Logger::instance();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(vortelan::initializeHostSettings(nullptr, nullptr));
    EXPECT_NE(vortelan::Logger::instance(), nullptr);

    const QByteArray log = testsupport::readFile(hostLogFile());
    // Two headers in one file: the second initialisation adds to the log and does not overwrite
    // what the first wrote. The log is tab-separated and its lines end in CR LF.
    EXPECT_EQ(log.count("\tVortelanDesk\t5.0.14.0\t4291\t64bit\tRelease\tCompileDate='"), 2) << log.constData();
    EXPECT_EQ(log.count("\tInitializing...\r\n"), 2);
    EXPECT_EQ(vortelan::RuntimeHost::hostKind, vortelan::HostKindDesktop);
    EXPECT_STREQ(vortelan::RuntimeHost::version, "5.0.14.0");
    // Both arguments were null, and the callback is then the default sink.
    EXPECT_EQ(vortelan::RuntimeHost::notifyCallback, &vortelan::defaultMessageSink);
    EXPECT_EQ(QLocale(), QLocale::system());
}

TEST(RuntimeHost, InitializeHostFillsTheRecord)
{
    const QByteArray splash("picture bytes");
    // Only the address matters here; it stands for a module handle and is compared as a pointer.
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
    // Cleared and hooked after the initialisation, so that nothing printed by it gets into the
    // list.
    g_qtOutput.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureQtOutput);
    vortelan::postScriptWarning(QStringLiteral("w"));
    vortelan::postDebugMessage(QStringLiteral("d"));
    vortelan::postNewDiagnosticMessage(DiagnosticMessage::DebugTrace, QStringLiteral("t"));
    vortelan::postExecutionError(QStringLiteral("not printed"));
    vortelan::postNewDiagnosticMessage(DiagnosticMessage::Message, QStringLiteral("nor this"));
    // Restored before the comparison, so that Qt output of later tests goes its usual way. No
    // event loop has run since the posts, so the sink must have printed within the calls
    // themselves.
    qInstallMessageHandler(previous);
    // Comparing the whole list checks the order of the three prints and also that the error and
    // the plain message left nothing.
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
    // The recorder answers in place of a real box, so the test cannot block on one. It refers to a
    // local variable and has to be taken out before that goes out of scope.
    platform::setMessageBoxRecorder([&boxes](const platform::MessageBoxRequest&) {
        ++boxes;
        return QMessageBox::Ok;
    });
    EXPECT_TRUE(vortelan::checkDirect2DSupport());
    platform::setMessageBoxRecorder(nullptr);
    EXPECT_EQ(boxes, 0);
    EXPECT_TRUE(recorder.texts().isEmpty());
}

// Runs only in the child below, which has no GUI application and therefore no screen.
TEST(RuntimeHostWithoutScreen, Direct2DCheckReportsAndShowsItsBox)
{
    // In an ordinary run of the whole suite the variable is not set, and the test skips itself.
    if (qgetenv("VORTELAN_TEST_CORE_APP") != "1")
        GTEST_SKIP() << "runs in a child without a GUI";
    vortelan::initializeHostSettings(nullptr, nullptr);
    testsupport::MessageRecorder recorder;
    vortelan::suppressErrorMessages = true; // the report bypasses suppression and the log
    QStringList boxes;
    platform::setMessageBoxRecorder([&boxes](const platform::MessageBoxRequest& request) {
        // Title, text and the modal flag are joined into one string, so that one comparison covers
        // the number of boxes and their content. A system-modal box ends in 1.
        boxes << request.title + QLatin1Char('|') + request.text + QLatin1Char('|')
                + QString::number(request.systemModal);
        return QMessageBox::Ok;
    });
    EXPECT_FALSE(vortelan::checkDirect2DSupport());
    platform::setMessageBoxRecorder(nullptr);
    vortelan::suppressErrorMessages = false;
    // Asserted, because the next line reads element 0.
    ASSERT_EQ(recorder.messages().size(), 1u);
    EXPECT_EQ(recorder.messages()[0].type(), DiagnosticMessage::ExecutionError);
    // The report is the box's title and text joined by an exclamation mark and a space, with a
    // full stop added; the text already ends in an exclamation mark, hence the two marks at the
    // end.
    EXPECT_EQ(recorder.texts().first(),
              QStringLiteral("Direct2D support is missing! Required components are unexpectedly missing!."));
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Direct2D support is missing|Required components are unexpectedly missing!|1")});
    EXPECT_FALSE(testsupport::readFile(hostLogFile()).contains("Direct2D"));
}

TEST(RuntimeHost, Direct2DCheckFailsWithoutAScreen)
{
    QProcess child;
    // Starts from a copy of the current environment, so the child keeps everything else it needs
    // to run.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VORTELAN_TEST_CORE_APP"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=RuntimeHostWithoutScreen.Direct2DCheckReportsAndShowsItsBox")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAllStandardOutput();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    // The exit code is not enough: a run in which the test was skipped, or the filter matched
    // nothing, also ends with 0 but reports 0 tests as passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}
