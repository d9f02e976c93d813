// Ctrl+D during a participant's run under a private X server: the debug watch comes up (answered by
// itself here, as nobody is there), the run goes on, and no secret reaches the terminal or the log.
#include "support/BinaryRunTest.h"

#include "platform/graphics/XvfbServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Each test gets an X server of its own; the program runs on it as a child process, and xdotool
// types the keys from outside. The test follows the run through two channels: the log, polled to
// learn when the first frame is up, and standard error, collected to see the dialog dismissed.
// Both are searched for the secret at the end.
class DebugWatchEndToEnd : public testsupport::BinaryRunTest
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed";
        server = std::make_unique<XvfbServer>(QStringList{QStringLiteral("-screen"), QStringLiteral("0"),
                                                          QStringLiteral("800x600x24")});
        if (!server->start())
            GTEST_SKIP() << "no Xvfb: " << server->error().toStdString();
        BinaryRunTest::SetUp();
    }

    void TearDown() override
    {
        // TearDown also runs after a skip, when nothing was started, and after a failed ASSERT,
        // when the program may still be waiting in its trial.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    bool xdotool(const QStringList& arguments)
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Only the helper's environment is changed, so the key goes to the private server and not
        // to the host's display.
        env.insert(QStringLiteral("DISPLAY"), server->display());
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral("xdotool"), arguments);
        return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }

    std::unique_ptr<XvfbServer> server;
    // Declared after the server, so destroyed before it.
    QProcess process;
};

} // namespace

TEST_F(DebugWatchEndToEnd, CtrlDShowsTheWatchAndTheRunGoesOn)
{
    // The trial takes only the space bar and has a long timeout, so Ctrl+D is no response and the
    // run is still waiting when the watch has closed.
    write(QStringLiteral("watch.vtx"), "<data>\n/password = \"s3cret\"\n</data>\n"
                                       "<text prompt>\n/items = (\"wait\")\n</text>\n"
                                       "<trial waiting>\n/stimulustimes = [0 = prompt]\n/validresponse = (\" \")\n"
                                       "/timeout = 60000\n</trial>\n"
                                       "<block b>\n/trials = [1 = waiting]\n</block>\n");
    process.setProcessEnvironment(environment({QStringLiteral("DISPLAY=") + server->display(),
                                               QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("DEBUGVORTELANLOG=1")}));
    process.setWorkingDirectory(dir.path());
    process.start(QStringLiteral(VORTELAN_BINARY), {QStringLiteral("watch.vtx"), QStringLiteral("-s"), QStringLiteral("1"),
                                                    QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"),
                                                    QStringLiteral("human")});
    ASSERT_TRUE(process.waitForStarted(10000));
    QElapsedTimer waited;
    waited.start();
    // A key sent before the run window is up could be lost. The loop also stops if the program
    // exits early, and the assertion after it then prints the log.
    while (waited.elapsed() < 60000 && process.state() == QProcess::Running && !log().contains("First frame presented"))
        QThread::msleep(50);
    ASSERT_TRUE(log().contains("First frame presented")) << log().toStdString();

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+d")}));
    QByteArray err;
    waited.restart();
    while (waited.elapsed() < 30000 && !err.contains("Dismissed: Debug Watch Window")) {
        process.waitForReadyRead(200);
        // Each read empties the buffer, so the pieces are joined: the message may arrive split,
        // and the secret check needs the whole output.
        err += process.readAllStandardError();
    }
    EXPECT_TRUE(err.contains("Dismissed: Debug Watch Window")) << err.constData();
    EXPECT_FALSE(process.waitForFinished(500)) << "the run went on after the watch";

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")}));
    ASSERT_TRUE(process.waitForFinished(30000));
    err += process.readAllStandardError();
    // A run ended by the quit key counts as completed, which is exit code 1; 0 means no run took
    // place.
    EXPECT_EQ(process.exitCode(), 1) << err.constData();
    EXPECT_FALSE(err.contains("s3cret"));
    EXPECT_FALSE(log().contains("s3cret"));
}
