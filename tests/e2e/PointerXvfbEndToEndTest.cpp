// A participant under a private X server, played by xdotool: a drag with the real mouse, and Ctrl+Q
// during a long hit display of the response window.
#include "support/TestSupport.h"

#include "platform/graphics/XvfbServer.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace pointerxvfb {

class PointerXvfbRunSerial : public ::testing::Test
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
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(xdg.isValid());
    }

    void TearDown() override
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    void write(const QString& name, const QByteArray& text)
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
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

    // Starts the run and answers once its window shows.
    bool start(const QString& script)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), server->display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("VORTELAN_NONINTERACTIVE"), QStringLiteral("1"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), xdg.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), xdg.path() + QStringLiteral("/config"));
        process.setProcessEnvironment(env);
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
                         QStringLiteral(".")}))
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    QList<QHash<QString, QString>> records(const QString& name)
    {
        return testsupport::readDataFile(dir.filePath(name)).records;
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
    QTemporaryDir dir;
    QTemporaryDir xdg;
    QProcess process;
};

} // namespace pointerxvfb

using pointerxvfb::PointerXvfbRunSerial;

TEST_F(PointerXvfbRunSerial, AParticipantDragsATextWithTheMouse)
{
    write(QStringLiteral("dd.vtx"), "<text src> /items = (\"A\") /position = (25%, 50%) </text>\n"
                                    "<text tgt> /items = (\"B\") /position = (75%, 50%) </text>\n"
                                    "<trial t> /stimulusframes = [1 = src, tgt] /inputdevice = dragdrop "
                                    "/dropsources = (src) /droptargets = (tgt) /validresponse = (tgt) </trial>\n"
                                    "<block b> /trials = [1 = t] </block>\n"
                                    "<data> /columns = (trialnum, response, latency, text.src.hposition) </data>\n");
    ASSERT_TRUE(start(QStringLiteral("dd.vtx"))) << logText().toStdString();
    // A drag made before the trial took input is dropped with it; the participant tries again.
    for (int attempt = 0; attempt < 8 && process.state() == QProcess::Running; ++attempt) {
        QThread::msleep(500);
        xdotool({QStringLiteral("mousemove"), QStringLiteral("200"), QStringLiteral("300")});
        xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int x = 230; x <= 600; x += 50)
            xdotool({QStringLiteral("mousemove"), QString::number(std::min(x, 600)), QStringLiteral("300")});
        xdotool({QStringLiteral("mousemove"), QStringLiteral("600"), QStringLiteral("300")});
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        process.waitForFinished(1500);
    }
    ASSERT_TRUE(process.waitForFinished(20000)) << logText().toStdString();
    EXPECT_EQ(process.exitCode(), 1) << logText().toStdString();
    const QList<QHash<QString, QString>> rows = records(QStringLiteral("dd_raw.vtdat"));
    ASSERT_EQ(rows.size(), 1) << logText().toStdString();
    EXPECT_EQ(rows.first().value(QStringLiteral("response")), QStringLiteral("tgt"));
    EXPECT_GT(rows.first().value(QStringLiteral("latency")).toLongLong(), 0);
    const double x = QString(rows.first().value(QStringLiteral("text.src.hposition"))).remove(QStringLiteral("px")).toDouble();
    EXPECT_NEAR(x, 600, 1);
}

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
    ASSERT_TRUE(process.waitForFinished(30000)) << "the hit display did not end on Ctrl+Q";
    const qint64 took = sinceQuit.elapsed();
    // Far below the minute of hit display (bounded loosely; the machine may be busy).
    EXPECT_LT(took, 5000);
    RecordProperty("msFromCtrlQToExit", int(took));
    EXPECT_TRUE(logText().contains(QStringLiteral("Script had Experiment Quit."))) << logText().toStdString();
}
