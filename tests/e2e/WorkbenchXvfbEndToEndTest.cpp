// The workbench as a user meets it, under a private X server played by xdotool: started without a
// script, and left through its File menu.
#include "support/BinaryRunTest.h"
#include "support/ProgramProcess.h"

#include "platform/graphics/XvfbServer.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace workbenchxvfb {

class WorkbenchXvfbEndToEnd : public testsupport::BinaryRunTest
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed";
        server = std::make_unique<XvfbServer>(QStringList{QStringLiteral("-screen"), QStringLiteral("0"),
                                                          QStringLiteral("1024x768x24")});
        if (!server->start())
            GTEST_SKIP() << "no Xvfb: " << server->error().toStdString();
        BinaryRunTest::SetUp();
        ASSERT_TRUE(temp.isValid());
    }

    // xdotool's output, or a null string when it failed.
    QString xdotool(const QStringList& arguments) const
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), server->display());
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
            return QString();
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed() + QLatin1Char(' ');
    }

    // The crash reports the program left in its temporary folder.
    QStringList crashReports() const
    {
        QStringList found;
        QDirIterator it(temp.path(), {QStringLiteral("*.dmp")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

    std::unique_ptr<XvfbServer> server;
    QTemporaryDir temp;
};

} // namespace workbenchxvfb

using workbenchxvfb::WorkbenchXvfbEndToEnd;

// Its children going at the end used to reach the window's own actions after they were gone.
TEST_F(WorkbenchXvfbEndToEnd, FileExitEndsTheWorkbenchCleanlyEveryTime)
{
    for (int attempt = 1; attempt <= 10; ++attempt) {
        SCOPED_TRACE(attempt);
        testsupport::ProgramProcess program;
        program.setProcessEnvironment(environment({QStringLiteral("DISPLAY=") + server->display(),
                                                   QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("TMPDIR=") + temp.path()},
                                                  {QStringLiteral("VORTELAN_NONINTERACTIVE")}));
        program.setWorkingDirectory(dir.path());
        program.start(QStringLiteral(VORTELAN_BINARY), QStringList());
        ASSERT_TRUE(program.waitForStarted(10000));

        QString window;
        QElapsedTimer waited;
        waited.start();
        while (window.isEmpty() && waited.elapsed() < 120000 && program.state() == QProcess::Running) {
            window = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                              QStringLiteral("Vortelan 5$")})
                         .section(QLatin1Char('\n'), 0, 0)
                         .trimmed();
            if (window.isEmpty())
                QThread::msleep(100);
        }
        ASSERT_FALSE(window.isEmpty()) << "the main window never showed";
        // No window manager gives the focus: the pointer over the window and the focus set by hand.
        ASSERT_FALSE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("200"),
                              QStringLiteral("200")})
                         .isNull());
        ASSERT_FALSE(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}).isNull());
        // File opens on Alt+F, and its Exit is E&xit. On a busy machine the menu may not be open yet
        // when the x comes: then the keys go again.
        for (int tries = 0; tries < 10 && program.state() == QProcess::Running; ++tries) {
            ASSERT_FALSE(xdotool({QStringLiteral("key"), QStringLiteral("alt+f")}).isNull());
            QThread::msleep(500);
            ASSERT_FALSE(xdotool({QStringLiteral("key"), QStringLiteral("x")}).isNull());
            program.waitForFinished(5000);
        }
        const QString hang = program.waitOrDescribeHang(testsupport::kRunTimeoutMs);
        ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
        const QString err = QString::fromUtf8(program.readAllStandardError());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("Crash report"))) << err.toStdString();
        EXPECT_EQ(crashReports(), QStringList());
    }
}
