// A participant under a private X server, played by xdotool: Ctrl+Q during a long hit display of the
// response window, and a text dragged onto its target with the mouse.
#include "support/ProgramProcess.h"
#include "support/BinaryRunTest.h"
#include "e2e/PointerScripts.h"

#include "platform/graphics/XvfbServer.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

namespace pointerxvfb {

class PointerXvfbRunSerial : public testsupport::BinaryRunTest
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
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    bool xdotool(const QStringList& arguments)
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), server->display());
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral("xdotool"), arguments);
        return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }

    // Starts the run and answers once its run window shows (the loading window comes first).
    bool start(const QString& script)
    {
        process.setProcessEnvironment(
            environment({QStringLiteral("DISPLAY=") + server->display(), QStringLiteral("QT_QPA_PLATFORM=xcb")}));
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(VORTELAN_BINARY),
                      {script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"),
                       QStringLiteral("-m"), QStringLiteral("human")});
        if (!process.waitForStarted(10000))
            return false;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60000 && process.state() == QProcess::Running) {
            if (xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                         QStringLiteral("^Vortelan$")}))
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    QString logText()
    {
        QString text = QString::fromUtf8(process.readAllStandardError());
        QDirIterator found(xdg.path(), {QStringLiteral("Vortelan.log")}, QDir::Files, QDirIterator::Subdirectories);
        while (found.hasNext()) {
            QFile log(found.next());
            if (log.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(log.readAll());
        }
        return text;
    }

    std::unique_ptr<XvfbServer> server;
    testsupport::ProgramProcess process;
};

} // namespace pointerxvfb

using pointerxvfb::PointerXvfbRunSerial;

// Timed, so it runs alone.
TEST_F(PointerXvfbRunSerial, CtrlQEndsALongHitDisplayAtOnce)
{
    write(QStringLiteral("rw.vtx"), "<text a> /items = (\"A\") </text>\n"
                                    "<text w> /items = (\"+\") /position = (50%, 70%) </text>\n"
                                    "<text hit> /items = (\"hit\") /position = (50%, 30%) </text>\n"
                                    "<response rw> /mode = window /rwcenter = 1000 /rwwidth = 2000 "
                                    "/rwhitduration = 60000 /rwstimulus = w /rwhitstimulus = hit </response>\n"
                                    "<trial t> /stimulusframes = [1 = a] /validresponse = (\" \") /response = rw </trial>\n"
                                    "<block b> /trials = [1 = t] </block>\n");
    ASSERT_TRUE(start(QStringLiteral("rw.vtx"))) << logText().toStdString();
    // Keys at about 500 ms into the trial, one of which lands inside the window and starts the minute
    // of hit display.
    for (int i = 0; i < 4; ++i) {
        QThread::msleep(300);
        xdotool({QStringLiteral("key"), QStringLiteral("space")});
    }
    QThread::msleep(300);
    ASSERT_EQ(process.state(), QProcess::Running) << "the hit display holds the run";
    QElapsedTimer sinceQuit;
    sinceQuit.start();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")}));
    const QString hang = process.waitOrDescribeHang(testsupport::kRunTimeoutMs);
    ASSERT_TRUE(hang.isEmpty()) << "the hit display did not end on Ctrl+Q: " << hang.toStdString();
    const qint64 took = sinceQuit.elapsed();
    // Far below the minute of hit display (bounded loosely; the machine may be busy).
    EXPECT_LT(took, 5000);
    RecordProperty("msFromCtrlQToExit", int(took));
    EXPECT_TRUE(logText().contains(QStringLiteral("Script had Experiment Quit."))) << logText().toStdString();
}

TEST_F(PointerXvfbRunSerial, TheParticipantDragsATextOntoItsTarget)
{
    // One trial: a dropped stimulus keeps its new place in the next trial, where A then lies on B and
    // a drag from A's first place has nothing to take.
    write(QStringLiteral("dd.vtx"),
          QByteArray(pointere2e::dragScript).replace("/trials = [1-2 = t]", "/trials = [1 = t]"));
    ASSERT_TRUE(start(QStringLiteral("dd.vtx"))) << logText().toStdString();
    // The screen is 800 x 600: A's centre is at (200, 300), B's at (600, 300). A press waits for a move
    // over A before it drags, so the pointer goes there first and then on in small steps; a gesture
    // made before the trial listens is lost, so it is made again until the run ends.
    QStringList gesture = {QStringLiteral("mousemove"), QStringLiteral("200"), QStringLiteral("300"),
                           QStringLiteral("mousedown"), QStringLiteral("1")};
    for (int x = 205; x <= 600; x += 15)
        gesture << QStringLiteral("mousemove") << QString::number(x) << QStringLiteral("300")
                << QStringLiteral("sleep") << QStringLiteral("0.03");
    gesture << QStringLiteral("mousemove") << QStringLiteral("600") << QStringLiteral("300") << QStringLiteral("mouseup")
            << QStringLiteral("1");
    for (int attempt = 0; attempt < 20 && process.state() == QProcess::Running; ++attempt) {
        xdotool(gesture);
        process.waitForFinished(3000);
    }
    ASSERT_EQ(process.state(), QProcess::NotRunning) << "the drag never ended the trial: " << logText().toStdString();
    EXPECT_EQ(process.exitCode(), 1) << logText().toStdString();
    const QList<QHash<QString, QString>> rows = testsupport::readDataFile(dir.filePath(QStringLiteral("dd_raw.vtdat"))).records;
    ASSERT_EQ(rows.size(), 1) << logText().toStdString();
    for (const QHash<QString, QString>& row : rows) {
        EXPECT_EQ(row.value(QStringLiteral("response")), QStringLiteral("tgt"));
        bool recorded = false;
        row.value(QStringLiteral("latency")).toInt(&recorded);
        EXPECT_TRUE(recorded) << "a latency is written: " << row.value(QStringLiteral("latency")).toStdString();
        EXPECT_NEAR(QString(row.value(QStringLiteral("text.src.hposition"))).remove(QStringLiteral("px")).toDouble(), 600, 1)
            << row.value(QStringLiteral("text.src.hposition")).toStdString();
    }
}
