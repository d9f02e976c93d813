// The workbench as a user meets it, under a private X server played by xdotool: started without a
// script, and left through its File menu; a script opened, typed into and saved.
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

    // Starts the workbench on the private display, with the arguments.
    void startWorkbench(testsupport::ProgramProcess& program, const QStringList& arguments = {}) const
    {
        program.setProcessEnvironment(environment({QStringLiteral("DISPLAY=") + server->display(),
                                                   QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("TMPDIR=") + temp.path()},
                                                  {QStringLiteral("VORTELAN_NONINTERACTIVE")}));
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

    // Saves what the display shows into the artifacts folder; false when nothing was saved.
    bool screenshot(const QString& name) const
    {
        QProcess grab;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), server->display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        grab.setProcessEnvironment(env);
        grab.start(QStringLiteral(VORTELAN_VTDEV), {QStringLiteral("grab"), testsupport::artifactsFolder() + QLatin1Char('/') + name});
        return grab.waitForFinished(60000) && grab.exitStatus() == QProcess::NormalExit && grab.exitCode() == 0;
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
