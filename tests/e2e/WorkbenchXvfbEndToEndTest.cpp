// The workbench as a user meets it, under a private X server played by xdotool: started without a
// script or with a data file, edited from the keyboard, left through its File menu or ended by the
// system.
#include "support/BinaryRunTest.h"
#include "support/ProgramProcess.h"

#include "platform/graphics/XvfbServer.h"

#include <QClipboard>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include <signal.h>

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

    // Starts the workbench on the private display and waits until a window whose title matches
    // titlePattern shows; that window gets the pointer and the keyboard focus. Its id, or an empty
    // text when it never showed.
    QString startWorkbench(testsupport::ProgramProcess& program, const QStringList& arguments, const QString& titlePattern,
                           const QStringList& extraEnvironment = {}, const QStringList& unsetEnvironment = {})
    {
        program.setProcessEnvironment(environment(QStringList{QStringLiteral("DISPLAY=") + server->display(),
                                                              QStringLiteral("QT_QPA_PLATFORM=xcb"),
                                                              QStringLiteral("TMPDIR=") + temp.path()}
                                                      + extraEnvironment,
                                                  QStringList{QStringLiteral("VORTELAN_NONINTERACTIVE")} + unsetEnvironment));
        program.setWorkingDirectory(dir.path());
        program.start(QStringLiteral(VORTELAN_BINARY), arguments);
        if (!program.waitForStarted(10000))
            return QString();
        const QString window = waitForWindow(program, titlePattern);
        if (window.isEmpty())
            return window;
        // No window manager gives the focus: the pointer over the window and the focus set by hand.
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("200"), QStringLiteral("200")});
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        return window;
    }

    QString waitForWindow(const QProcess& program, const QString& titlePattern) const
    {
        QString window;
        QElapsedTimer waited;
        waited.start();
        while (window.isEmpty() && waited.elapsed() < 120000 && program.state() == QProcess::Running) {
            window = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), titlePattern})
                         .section(QLatin1Char('\n'), 0, 0)
                         .trimmed();
            if (window.isEmpty())
                QThread::msleep(100);
        }
        return window;
    }

    // What the display's clipboard holds, read by a child of this test program on the same display
    // (null when it could not be read). With a file name, the child first saves the whole screen
    // there, in the artifacts folder.
    QString clipboard(const QString& screenshot = QString()) const
    {
        QStringList environment;
        if (!screenshot.isEmpty())
            environment << QStringLiteral("VORTELAN_SCREENSHOT=") + testsupport::artifactsFolder() + QLatin1Char('/') + screenshot;
        const ChildRun run =
            runChildTests(server->display(), QStringLiteral("WorkbenchXvfbChild.DISABLED_ShowsTheScreenAndTheClipboard"), environment);
        const QRegularExpressionMatch text = QRegularExpression(QStringLiteral("CLIPBOARD<([A-Za-z0-9+/=]*)>")).match(run.output);
        return text.hasMatch() ? QString::fromUtf8(QByteArray::fromBase64(text.captured(1).toLatin1())) : QString();
    }

    // Reads the clipboard until it holds the text (the keys may still be on their way); what it held last.
    QString waitForClipboard(const QString& expected, const QString& screenshot = QString()) const
    {
        QString text;
        QElapsedTimer waited;
        waited.start();
        do {
            text = clipboard(screenshot);
            if (text == expected)
                break;
            QThread::msleep(200);
        } while (waited.elapsed() < 60000);
        return text;
    }

    // Sends the program SIGTERM and waits for it to end; empty, or what it was doing when it did not.
    static QString terminate(testsupport::ProgramProcess& program, const QString& logPath)
    {
        ::kill(pid_t(program.processId()), SIGTERM);
        return program.waitOrDescribeHang(testsupport::kRunTimeoutMs, logPath);
    }

    QString logPath() const { return xdg.path() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log"); }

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

TEST(WorkbenchXvfbChild, DISABLED_ShowsTheScreenAndTheClipboard)
{
    if (!inXvfbChild())
        GTEST_SKIP() << "runs under the parent's Xvfb";
    const QString screenshot = qEnvironmentVariable("VORTELAN_SCREENSHOT");
    if (!screenshot.isEmpty())
        EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(screenshot));
    const QByteArray text = QGuiApplication::clipboard()->text().toUtf8().toBase64();
    std::printf("CLIPBOARD<%s>\n", text.constData());
    std::fflush(stdout);
}

// Its children going at the end used to reach the window's own actions after they were gone.
TEST_F(WorkbenchXvfbEndToEnd, FileExitEndsTheWorkbenchCleanlyEveryTime)
{
    for (int attempt = 1; attempt <= 10; ++attempt) {
        SCOPED_TRACE(attempt);
        testsupport::ProgramProcess program;
        const QString window = startWorkbench(program, QStringList(), QStringLiteral("Vortelan 5$"));
        ASSERT_FALSE(window.isEmpty()) << "the main window never showed";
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

// Select All, Copy, Cut, Paste and Delete from the keyboard on a data file's grid: the keys are the
// Edit menu's, with nothing in the window holding them twice.
TEST_F(WorkbenchXvfbEndToEnd, CopyCutPasteAndDeleteKeysActOnTheDataGrid)
{
    write(QStringLiteral("d.vtdat"), "a\tb\tc\r\n1\t2\t3\r\n4\t5\t6\r\n");
    testsupport::ProgramProcess program;
    const QString window = startWorkbench(program, {QStringLiteral("d.vtdat")}, QStringLiteral("^d\\.vtdat - Vortelan 5$"));
    ASSERT_FALSE(window.isEmpty()) << "the data file's window never showed: "
                                   << program.readAllStandardError().toStdString();
    const auto keys = [&](const QStringList& names) {
        for (const QString& name : names)
            ASSERT_FALSE(xdotool({QStringLiteral("key"), name}).isNull()) << qPrintable(name);
    };

    keys({QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")});
    EXPECT_EQ(waitForClipboard(QStringLiteral("a\tb\tc\r\n1\t2\t3\r\n4\t5\t6"), QStringLiteral("data-grid-copied.png")),
              QStringLiteral("a\tb\tc\r\n1\t2\t3\r\n4\t5\t6"));
    // The 1 under a is cut, pasted over the 2 beside it, and the 5 under that deleted.
    keys({QStringLiteral("ctrl+Home"), QStringLiteral("Down"), QStringLiteral("ctrl+x")});
    EXPECT_EQ(waitForClipboard(QStringLiteral("1")), QStringLiteral("1"));
    keys({QStringLiteral("Right"), QStringLiteral("ctrl+v"), QStringLiteral("Down"), QStringLiteral("Delete"),
          QStringLiteral("ctrl+s")});
    QByteArray saved;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000) {
        saved = testsupport::readFile(dir.filePath(QStringLiteral("d.vtdat")));
        if (saved.contains("4\t\t6"))
            break;
        QThread::msleep(200);
    }
    clipboard(QStringLiteral("data-grid-edited.png"));
    EXPECT_EQ(saved, QByteArray("a\tb\tc\r\n\t1\t3\r\n4\t\t6"));

    const QString hang = terminate(program, logPath());
    ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
    const QString err = QString::fromUtf8(program.readAllStandardError());
    EXPECT_FALSE(err.contains(QStringLiteral("Ambiguous shortcut"))) << err.toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
}

// SIGTERM, as at a logout or from a service manager, ends the workbench in order and at once: no
// prompt for the changed document (nobody could answer it), one line in the log, and nothing left
// in the temporary folder.
TEST_F(WorkbenchXvfbEndToEnd, SigtermEndsTheWorkbenchWithoutAPromptOrALeftoverFolder)
{
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        testsupport::ProgramProcess program;
        const QString window = startWorkbench(program, QStringList(), QStringLiteral("Vortelan 5$"));
        ASSERT_FALSE(window.isEmpty()) << "the main window never showed";
        // A new script with a change, which a close would ask about.
        ASSERT_FALSE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+n")}).isNull());
        ASSERT_FALSE(waitForWindow(program, QStringLiteral("^\\(new script\\) - Vortelan 5$")).isEmpty());
        ASSERT_FALSE(xdotool({QStringLiteral("type"), QStringLiteral("x")}).isNull());
        ASSERT_FALSE(waitForWindow(program, QStringLiteral("^\\(new script\\)\\* - Vortelan 5$")).isEmpty());

        const QString hang = terminate(program, logPath());
        ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
        const QString err = QString::fromUtf8(program.readAllStandardError());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
        EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        EXPECT_EQ(log().count(QStringLiteral("Signal 15 received: the workbench ends as at a logout, without asking to save changes.")),
                  attempt)
            << log().toStdString();
    }
}

// A link the desktop cannot open (no browser here) is named in a box; the opener's complaints stay
// off the console, and so do Qt's own notices (a root session without XDG_RUNTIME_DIR).
TEST_F(WorkbenchXvfbEndToEnd, AForumsLinkNothingCanOpenIsNamedInABoxAndTheConsoleStaysClean)
{
    const QString bin = dir.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    const QString asked = dir.filePath(QStringLiteral("asked.txt"));
    write(QStringLiteral("bin/xdg-open"),
          QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n"
                         "for i in $(seq 18); do echo \"/usr/bin/xdg-open: 882: www-browser: not found\" >&2; done\n"
                         "exit 3\n")
              .arg(asked)
              .toUtf8());
    QFile::setPermissions(dir.filePath(QStringLiteral("bin/xdg-open")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    testsupport::ProgramProcess program;
    const QString window =
        startWorkbench(program, QStringList(), QStringLiteral("Vortelan 5$"),
                       {QStringLiteral("PATH=") + bin + QLatin1Char(':') + qEnvironmentVariable("PATH")},
                       {QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("DEBUGVORTELANLOG")});
    ASSERT_FALSE(window.isEmpty()) << "the main window never showed";
    // Help opens on Alt+H, and its forums entry is Go to User &Forums; on a busy machine the menu
    // may not be open yet when the f comes, then the keys go again.
    QString box;
    for (int tries = 0; tries < 10 && box.isEmpty() && program.state() == QProcess::Running; ++tries) {
        xdotool({QStringLiteral("key"), QStringLiteral("alt+h")});
        QThread::msleep(500);
        xdotool({QStringLiteral("key"), QStringLiteral("f")});
        QElapsedTimer waited;
        waited.start();
        while (box.isEmpty() && waited.elapsed() < 10000) {
            box = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Vortelan$")})
                      .trimmed();
            if (box.isEmpty())
                QThread::msleep(100);
        }
    }
    ASSERT_FALSE(box.isEmpty()) << "no box said that the link could not be opened";
    clipboard(QStringLiteral("forums-link-not-opened.png"));
    const QStringList addresses = QString::fromUtf8(testsupport::readFile(asked)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(addresses.size(), 1);
    EXPECT_TRUE(addresses.at(0).endsWith(QStringLiteral("/community/forums/12.aspx"))) << addresses.at(0).toStdString();
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});

    const QString hang = terminate(program, logPath());
    ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
    const QString err = QString::fromUtf8(program.readAllStandardError());
    EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
    for (const char* noise : {"www-browser", "xdg-open", "XDG_RUNTIME_DIR", "QStandardPaths"})
        EXPECT_FALSE(err.contains(QLatin1String(noise))) << noise << '\n' << err.toStdString();
}
