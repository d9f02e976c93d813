// The workbench as a user meets it, under a private X server played by xdotool: started without a
// script or with a data file, edited from the keyboard, left through its File menu or ended by the
// system; a script opened, typed into and saved.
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

#include <csignal>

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

    // Starts the workbench on the private display, with the arguments, and the environment less the
    // unset names and with the extra "NAME=value" entries.
    void startWorkbench(testsupport::ProgramProcess& program, const QStringList& arguments = {},
                        const QStringList& extraEnvironment = {}, const QStringList& unsetEnvironment = {}) const
    {
        program.setProcessEnvironment(environment(QStringList{QStringLiteral("DISPLAY=") + server->display(),
                                                              QStringLiteral("QT_QPA_PLATFORM=xcb"),
                                                              QStringLiteral("TMPDIR=") + temp.path()}
                                                      + extraEnvironment,
                                                  QStringList{QStringLiteral("VORTELAN_NONINTERACTIVE")} + unsetEnvironment));
        program.setWorkingDirectory(dir.path());
        program.start(QStringLiteral(VORTELAN_BINARY), arguments);
    }

    // The id of the shown window whose title matches the pattern, once it shows, focused and with
    // the pointer over it (no window manager gives the focus); empty when it never showed.
    QString focusedWindow(const testsupport::ProgramProcess& program, const QString& titlePattern) const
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
        if (window.isEmpty() ||
            xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("200"),
                     QStringLiteral("200")}).isNull() ||
            xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}).isNull())
            return QString();
        return window;
    }

    // File opens on Alt+F, and its Exit is E&xit. On a busy machine the menu may not be open yet
    // when the x comes: then the keys go again.
    void exitThroughFileMenu(testsupport::ProgramProcess& program) const
    {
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

    // Runs vtdev on the private display; false when it failed. output receives what it printed.
    bool vtdev(const QStringList& arguments, QByteArray* output = nullptr) const
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), server->display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral(VORTELAN_VTDEV), arguments);
        const bool done = tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
        if (output)
            *output = tool.readAllStandardOutput();
        return done;
    }

    // Saves what the display shows into the artifacts folder; false when nothing was saved.
    bool screenshot(const QString& name) const
    {
        return vtdev({QStringLiteral("grab"), testsupport::artifactsFolder() + QLatin1Char('/') + name});
    }

    // Reads the display's clipboard until it holds the text (the keys may still be on their way);
    // what it held last.
    QString waitForClipboard(const QString& expected) const
    {
        QString text;
        QElapsedTimer waited;
        waited.start();
        do {
            QByteArray output;
            text = vtdev({QStringLiteral("clipboard")}, &output) ? QString::fromUtf8(output) : QString();
            if (text == expected)
                break;
            QThread::msleep(200);
        } while (waited.elapsed() < 60000);
        return text;
    }

    // Sends the program SIGTERM and waits for it to end; empty, or what it was doing when it did not.
    QString terminate(testsupport::ProgramProcess& program) const
    {
        ::kill(pid_t(program.processId()), SIGTERM);
        return program.waitOrDescribeHang(testsupport::kRunTimeoutMs, xdg.path() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log"));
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
        startWorkbench(program);
        ASSERT_TRUE(program.waitForStarted(10000));
        ASSERT_FALSE(focusedWindow(program, QStringLiteral("Vortelan 5$")).isEmpty()) << "the main window never showed";
        exitThroughFileMenu(program);
    }
}

// Column labels used to lose their first letters to the filter buttons, and only the headers that
// happened to repaint showed their buttons.
TEST_F(WorkbenchXvfbEndToEnd, DataFilterShowsEveryButtonBesideWholeLabels)
{
    QByteArray table = "blocknum\ttrialnum\tresponse\tcol\tlatency\n";
    for (int row = 1; row <= 40; ++row)
        table += QByteArray::number(row / 10 + 1) + '\t' + QByteArray::number(row) + "\t1\t" +
                 QByteArray::number(row % 3) + '\t' + QByteArray::number(300 + row * 7) + '\n';
    write(QStringLiteral("trials.vtdat"), table);
    const QString path = dir.filePath(QStringLiteral("trials.vtdat"));

    testsupport::ProgramProcess program;
    startWorkbench(program, {path});
    ASSERT_TRUE(program.waitForStarted(10000));
    const QString window = focusedWindow(program, QStringLiteral("^trials.vtdat - Vortelan 5$"));
    ASSERT_FALSE(window.isEmpty()) << "the data document never showed";
    QThread::msleep(1000);
    EXPECT_TRUE(screenshot(QStringLiteral("data-headers-opened.png")));
    // Data opens on Alt+D, and its Filter is &Filter.
    ASSERT_FALSE(xdotool({QStringLiteral("key"), QStringLiteral("alt+d")}).isNull());
    QThread::msleep(500);
    ASSERT_FALSE(xdotool({QStringLiteral("key"), QStringLiteral("f")}).isNull());
    QThread::msleep(1000);
    EXPECT_TRUE(screenshot(QStringLiteral("data-headers-filtering.png")));
    exitThroughFileMenu(program);
}

// Pairs typed one key at a time into a script: the closer the editor put after the caret is stepped
// over when the user types it, so the saved file holds every pair once.
TEST_F(WorkbenchXvfbEndToEnd, TypedPairsAreSavedOnce)
{
    write(QStringLiteral("typing.vtx"), "<text words>\n/items = \n</text>\n<data>\n/audit = \n</data>\n"
                                        "<trial t>\n/ontrialbegin = [if (true) ]\n</trial>\n");
    const QString path = dir.filePath(QStringLiteral("typing.vtx"));
    testsupport::ProgramProcess program;
    startWorkbench(program);
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_FALSE(focusedWindow(program, QStringLiteral("Vortelan 5$")).isEmpty()) << "the main window never showed";

    // File, Open: the file name typed into the dialog.
    ASSERT_FALSE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+o")}).isNull());
    ASSERT_FALSE(focusedWindow(program, QStringLiteral("Select a file to open")).isEmpty()) << "no open dialog";
    QThread::msleep(500);
    ASSERT_FALSE(xdotool({QStringLiteral("type"), path}).isNull());
    ASSERT_FALSE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}).isNull());
    ASSERT_FALSE(focusedWindow(program, QStringLiteral("^typing.vtx")).isEmpty()) << "the script never opened";
    QThread::msleep(1000);

    // To the end of a line, the pair typed, and Escape for a list the typing may have opened (it
    // would take the next keys).
    const auto typeAt = [this](const QStringList& moves, const QString& keys) {
        const QStringList home{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"),
                               QStringLiteral("ctrl+Home")};
        ASSERT_FALSE(xdotool(home + moves).isNull());
        ASSERT_FALSE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("150"), keys}).isNull());
        QThread::msleep(300);
        ASSERT_FALSE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}).isNull());
        QThread::msleep(300);
    };
    const QString down = QStringLiteral("Down");
    const QString end = QStringLiteral("End");
    typeAt({down, end}, QStringLiteral("(\"x\")"));
    typeAt({down, down, down, down, end}, QStringLiteral("[a]"));
    typeAt({down, down, down, down, down, down, down, end, QStringLiteral("Left")}, QStringLiteral("{b}"));
    EXPECT_TRUE(screenshot(QStringLiteral("script-typed-pairs.png")));

    const QByteArray expected = "<text words>\n/items = (\"x\")\n</text>\n<data>\n/audit = [a]\n</data>\n"
                                "<trial t>\n/ontrialbegin = [if (true) {\n\tb\n}]\n</trial>\n";
    ASSERT_FALSE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+s")}).isNull());
    QByteArray saved;
    QElapsedTimer waited;
    waited.start();
    while (saved != expected && waited.elapsed() < 30000) {
        QThread::msleep(200);
        saved = testsupport::readFile(path);
    }
    EXPECT_EQ(saved.toStdString(), expected.toStdString());
    exitThroughFileMenu(program);
}

// Select All, Copy, Cut, Paste and Delete from the keyboard on a data file's grid: the keys are the
// Edit menu's, with nothing in the window holding them twice.
TEST_F(WorkbenchXvfbEndToEnd, CopyCutPasteAndDeleteKeysActOnTheDataGrid)
{
    write(QStringLiteral("d.vtdat"), "a\tb\tc\r\n1\t2\t3\r\n4\t5\t6\r\n");
    testsupport::ProgramProcess program;
    startWorkbench(program, {QStringLiteral("d.vtdat")});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_FALSE(focusedWindow(program, QStringLiteral("^d\\.vtdat - Vortelan 5$")).isEmpty())
        << "the data file's window never showed: " << program.readAllStandardError().toStdString();
    const auto keys = [&](const QStringList& names) {
        for (const QString& name : names)
            ASSERT_FALSE(xdotool({QStringLiteral("key"), name}).isNull()) << qPrintable(name);
    };

    keys({QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")});
    EXPECT_EQ(waitForClipboard(QStringLiteral("a\tb\tc\r\n1\t2\t3\r\n4\t5\t6")), QStringLiteral("a\tb\tc\r\n1\t2\t3\r\n4\t5\t6"));
    EXPECT_TRUE(screenshot(QStringLiteral("data-grid-copied.png")));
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
    EXPECT_TRUE(screenshot(QStringLiteral("data-grid-edited.png")));
    EXPECT_EQ(saved, QByteArray("a\tb\tc\r\n\t1\t3\r\n4\t\t6"));

    const QString hang = terminate(program);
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
        startWorkbench(program);
        ASSERT_TRUE(program.waitForStarted(10000));
        ASSERT_FALSE(focusedWindow(program, QStringLiteral("Vortelan 5$")).isEmpty()) << "the main window never showed";
        // A new script with a change, which a close would ask about.
        ASSERT_FALSE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+n")}).isNull());
        ASSERT_FALSE(focusedWindow(program, QStringLiteral("^\\(new script\\) - Vortelan 5$")).isEmpty());
        ASSERT_FALSE(xdotool({QStringLiteral("type"), QStringLiteral("x")}).isNull());
        ASSERT_FALSE(focusedWindow(program, QStringLiteral("^\\(new script\\)\\* - Vortelan 5$")).isEmpty());

        const QString hang = terminate(program);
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
    startWorkbench(program, {}, {QStringLiteral("PATH=") + bin + QLatin1Char(':') + qEnvironmentVariable("PATH")},
                   {QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("DEBUGVORTELANLOG")});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_FALSE(focusedWindow(program, QStringLiteral("Vortelan 5$")).isEmpty()) << "the main window never showed";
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
    EXPECT_TRUE(screenshot(QStringLiteral("forums-link-not-opened.png")));
    const QStringList addresses = QString::fromUtf8(testsupport::readFile(asked)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(addresses.size(), 1);
    EXPECT_TRUE(addresses.at(0).endsWith(QStringLiteral("/community/forums/12.aspx"))) << addresses.at(0).toStdString();
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});

    const QString hang = terminate(program);
    ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
    const QString err = QString::fromUtf8(program.readAllStandardError());
    EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
    for (const char* noise : {"www-browser", "xdg-open", "XDG_RUNTIME_DIR", "QStandardPaths"})
        EXPECT_FALSE(err.contains(QLatin1String(noise))) << noise << '\n' << err.toStdString();
}
