// The workbench as a user meets it, under a private X server played by xdotool: started without a
// script or with a data file, edited from the keyboard, files opened, typed into and saved through its
// menus, left through its File menu or ended by the system.
#include "support/BinaryRunTest.h"
#include "support/ProgramProcess.h"
#include "support/PtyPair.h"
#include "support/SpokenWords.h"
#include "support/Tmpfs.h"
#include "support/peers/HttpPeer.h"

#include "platform/graphics/XvfbServer.h"
#include "workbench/EditorTestSupport.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QColor>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>


#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>

#include <signal.h>
#include <sys/stat.h>

namespace workbenchxvfb {

class WorkbenchXvfbEndToEnd : public testsupport::BinaryRunTest
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed";
        if (!startServer(QSize(1024, 768)))
            GTEST_SKIP() << "no Xvfb: " << server->error().toStdString();
        BinaryRunTest::SetUp();
        ASSERT_TRUE(temp.isValid());
    }

    // The private X server, with one screen of that size, in place of the one the test had.
    bool startServer(const QSize& screen)
    {
        server = std::make_unique<XvfbServer>(QStringList{QStringLiteral("-screen"), QStringLiteral("0"),
                                                          QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height())});
        return server->start();
    }

    // The output of the X client program on the private display, or a null string when it failed.
    QString onDisplay(const QString& program, const QStringList& arguments) const
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), server->display());
        tool.setProcessEnvironment(env);
        tool.start(program, arguments);
        if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
            return QString();
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed() + QLatin1Char(' ');
    }

    QString xdotool(const QStringList& arguments) const { return onDisplay(QStringLiteral("xdotool"), arguments); }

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

    // startWorkbench, then waits until the main window shows, focused; the test fails when it never does.
    void startMainWindow(testsupport::ProgramProcess& program, const QStringList& arguments = {},
                         const QStringList& extraEnvironment = {}, const QStringList& unsetEnvironment = {}) const
    {
        startWorkbench(program, arguments, extraEnvironment, unsetEnvironment);
        ASSERT_TRUE(program.waitForStarted(10000));
        ASSERT_FALSE(focusedWindow(program, QStringLiteral("Vortelan 5$")).isEmpty()) << "the main window never showed";
    }

    // The id of the shown window whose title matches the pattern, once it shows, focused and with
    // the pointer over it (no window manager gives the focus); empty when it never showed.
    QString focusedWindow(const testsupport::ProgramProcess& program, const QString& titlePattern,
                          int waitMs = 120000) const
    {
        QString window;
        QElapsedTimer waited;
        waited.start();
        while (window.isEmpty() && waited.elapsed() < waitMs && program.state() == QProcess::Running) {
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

    // The titles of the windows on the screen, one line each, sorted.
    QStringList shownWindows() const
    {
        QStringList titles;
        const QString ids =
            xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral(".")});
        for (const QString& id : ids.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            titles << xdotool({QStringLiteral("getwindowname"), id}).trimmed();
        titles.sort();
        return titles;
    }

    // Whether the program shows that many windows (its main window, and a popup list and its tip
    // while they are open), once it does; false when it never did.
    bool waitForShownWindows(const testsupport::ProgramProcess& program, int count) const
    {
        const QStringList search = {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                    QString::number(program.processId())};
        QElapsedTimer waited;
        waited.start();
        do {
            if (xdotool(search).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size() == count)
                return true;
            QThread::msleep(100);
        } while (waited.elapsed() < 30000 && program.state() == QProcess::Running);
        return false;
    }

    // File > Exit while a document is unsaved: the id of the question that comes up, focused; empty
    // when it never did. As in exitThroughFileMenu, the keys go again when the menu was not open yet.
    QString askToExit(const testsupport::ProgramProcess& program) const
    {
        for (int tries = 0; tries < 10 && program.state() == QProcess::Running; ++tries) {
            xdotool({QStringLiteral("key"), QStringLiteral("alt+f")});
            QThread::msleep(500);
            xdotool({QStringLiteral("key"), QStringLiteral("x")});
            QElapsedTimer waited;
            waited.start();
            const QStringList search = {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                        QStringLiteral("^Vortelan$")};
            while (waited.elapsed() < 5000) {
                if (!xdotool(search).isNull())
                    return focusedWindow(program, QStringLiteral("^Vortelan$"));
                QThread::msleep(100);
            }
        }
        return QString();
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

    // Puts the text on the display's clipboard, held there by a vtdev of its own as long as holder
    // runs (or until another program takes the clipboard); false when it could not.
    bool holdClipboard(QProcess& holder, const QString& text) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), server->display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        holder.setProcessEnvironment(env);
        holder.start(QStringLiteral(VORTELAN_VTDEV), {QStringLiteral("clipboard"), text});
        if (!holder.waitForStarted(10000))
            return false;
        QElapsedTimer waited;
        waited.start();
        while (holder.state() == QProcess::Running && !holder.canReadLine() && waited.elapsed() < 60000)
            holder.waitForReadyRead(1000);
        return holder.readLine().trimmed() == "holding" && waitForClipboard(text) == text;
    }

    // Sends the program SIGTERM (or another signal) and waits for it to end; empty, or what it was
    // doing when it did not.
    QString terminate(testsupport::ProgramProcess& program, int signal = SIGTERM) const
    {
        ::kill(pid_t(program.processId()), signal);
        return program.waitOrDescribeHang(testsupport::kRunTimeoutMs, xdg.path() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log"));
    }

    bool keys(const QString& sequence) const
    {
        return !xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50"), sequence}).isNull();
    }
    bool type(const QString& text) const
    {
        return !xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text}).isNull();
    }

    // The main window, once its title is exactly this (it names the current document and ends in "*"
    // while that is modified), focused; false when it never showed so.
    bool waitForTitle(const testsupport::ProgramProcess& program, const QString& title) const
    {
        QString pattern = title;
        pattern.replace(QRegularExpression(QStringLiteral("([.*+?()\\[\\]{}|^$\\\\])")), QStringLiteral("\\\\1"));
        return !focusedWindow(program, QLatin1Char('^') + pattern + QLatin1Char('$')).isEmpty();
    }

    // Types the path into the name field of the file dialog of that title and accepts it. The field's
    // completer may take the first Return for itself: Return goes again while the dialog stays. A busy
    // machine may take seconds to close a dialog that took its Return; a Return sent again meanwhile
    // would reach the main window's document instead, so the dialog is given that time first.
    void answerFileDialog(const testsupport::ProgramProcess& program, const QString& title, const QString& path) const
    {
        const QString pattern = QLatin1Char('^') + title + QLatin1Char('$');
        if (focusedWindow(program, pattern).isEmpty())
            return;
        keys(QStringLiteral("ctrl+a"));
        type(path);
        for (int tries = 0; tries < 5 && program.state() == QProcess::Running; ++tries) {
            keys(QStringLiteral("Return"));
            QElapsedTimer waited;
            waited.start();
            do {
                QThread::msleep(200);
                if (xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern})
                        .isNull())
                    return;
            } while (waited.elapsed() < 5000 && program.state() == QProcess::Running);
        }
    }

    // File > Open, the path typed into its file dialog.
    void openThroughTheFileMenu(const testsupport::ProgramProcess& program, const QString& path) const
    {
        keys(QStringLiteral("ctrl+o"));
        answerFileDialog(program, QStringLiteral("Select a file to open in Vortelan"), path);
    }

    // Starts the main window and opens the file in it; the test fails when its document never shows.
    void startWithDocument(testsupport::ProgramProcess& program, const QString& path) const
    {
        ASSERT_NO_FATAL_FAILURE(startMainWindow(program));
        openThroughTheFileMenu(program, path);
        ASSERT_TRUE(waitForTitle(program, QFileInfo(path).fileName() + QStringLiteral(" - Vortelan 5")));
    }

    // Types at the end of the current document, then closes what the typing may have opened.
    void typeAtTheEnd(const QString& text) const
    {
        keys(QStringLiteral("ctrl+End"));
        type(text);
        keys(QStringLiteral("Escape"));
    }

    // A script whose last element has no end tag.
    static QByteArray openEndedScript() { return "<text fix>\n/items = (\"+\")\n"; }

    // Opens the open-ended script as closing.vtx, begins an end tag at its very end and completes it
    // with Ctrl+Space and Return (the shot, when named, taken while Ctrl+Space's list shows). The list
    // of element types then opens again.
    void completeAnEndTagAtTheEnd(testsupport::ProgramProcess& program, const QString& shot = QString()) const
    {
        write(QStringLiteral("closing.vtx"), openEndedScript());
        ASSERT_NO_FATAL_FAILURE(startWithDocument(program, dir.filePath(QStringLiteral("closing.vtx"))));
        typeAtTheEnd(QStringLiteral("</"));
        keys(QStringLiteral("ctrl+space"));
        QThread::msleep(300);
        if (!shot.isEmpty()) {
            EXPECT_TRUE(screenshot(shot));
        }
        keys(QStringLiteral("Return"));
    }

    // Dismisses the error box, which must have come up.
    void dismissErrorBox(const testsupport::ProgramProcess& program, const QString& shot) const
    {
        const QString box = focusedWindow(program, QStringLiteral("^Vortelan Error$"));
        ASSERT_FALSE(box.isEmpty()) << "the failure said nothing";
        QThread::msleep(300);
        EXPECT_TRUE(screenshot(shot));
        keys(QStringLiteral("Return"));
    }

    // Opens stroop.vtx from folder, types a line and saves with Ctrl+S while the disk takes nothing:
    // the save says so, the file stays as it was, and the document stays modified. The program is
    // left running for the caller.
    void saveOnARefusingDisk(testsupport::ProgramProcess& program, const QString& folder, const QString& shot,
                             const QStringList& extraEnvironment = {})
    {
        const QString path = folder + QStringLiteral("/stroop.vtx");
        const QByteArray original = testsupport::readFile(path);
        ASSERT_FALSE(original.isEmpty());
        const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        ASSERT_NO_FATAL_FAILURE(startMainWindow(program, {}, extraEnvironment));
        openThroughTheFileMenu(program, path);
        ASSERT_TRUE(waitForTitle(program, QStringLiteral("stroop.vtx - Vortelan 5")));
        typeAtTheEnd(QStringLiteral("typed"));
        ASSERT_TRUE(waitForTitle(program, QStringLiteral("stroop.vtx* - Vortelan 5")));
        keys(QStringLiteral("ctrl+s"));
        dismissErrorBox(program, shot);
        EXPECT_EQ(testsupport::readFile(path), original);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), before) << "nothing is left beside the file";
        EXPECT_TRUE(waitForTitle(program, QStringLiteral("stroop.vtx* - Vortelan 5"))) << "the edit is still unsaved";
    }

    // Where the window is on the screen, and its size; empty when xwininfo could not say. (xdotool
    // counts a window manager's frame twice in the place.)
    QRect windowGeometry(const QString& window) const
    {
        const QString info = onDisplay(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
        const auto value = [&info](const char* key) {
            return QRegularExpression(QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(key))).match(info).captured(1).toInt();
        };
        return QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"));
    }

    // The window with the frame the window manager put around it (none without one).
    QRect framedGeometry(const QString& window) const
    {
        const QStringList extents = onDisplay(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS")})
                                        .section(QLatin1Char('='), 1)
                                        .split(QLatin1Char(','), Qt::SkipEmptyParts);
        const auto extent = [&extents](int i) { return extents.size() == 4 ? extents.at(i).trimmed().toInt() : 0; };
        return windowGeometry(window).adjusted(-extent(0), -extent(2), extent(1), extent(3));
    }

    // Starts openbox on the private display and waits until it manages windows; false when it is not
    // installed or never came up. It ends with the test, before the display.
    bool startWindowManager()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (program.isEmpty())
            return false;
        windowManager = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), server->display());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), xdg.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), xdg.path() + QStringLiteral("/cache"));
        env.remove(QStringLiteral("SESSION_MANAGER"));
        windowManager->setProcessEnvironment(env);
        windowManager->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        windowManager->start(program, {QStringLiteral("--sm-disable")});
        if (!windowManager->waitForStarted(10000))
            return false;
        QElapsedTimer waited;
        waited.start();
        while (windowManager->state() == QProcess::Running && waited.elapsed() < 30000) {
            if (onDisplay(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                    .contains(QStringLiteral("window id")))
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    // The window with everything the window manager put around it, as xwininfo measures the window's
    // outermost ancestor below the root; the window itself without a manager. Empty when it could not.
    QRect outerGeometry(const QString& window) const
    {
        QString outer = window;
        for (int depth = 0; depth < 10; ++depth) {
            const QString tree = onDisplay(QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"), outer});
            const QRegularExpressionMatch parent =
                QRegularExpression(QStringLiteral("Parent window id: (0x[0-9a-f]+)( \\(the root window\\))?")).match(tree);
            if (!parent.hasMatch())
                return QRect();
            if (!parent.captured(2).isEmpty())
                break;
            outer = parent.captured(1);
        }
        return windowGeometry(outer);
    }

    // Waits until the window manager has put its frame around the window and the window lies, with
    // it, inside the screen; the window with its frame as it is then.
    QRect waitForFramedInside(const QString& window, const QRect& screen) const
    {
        QRect outer;
        QElapsedTimer waited;
        waited.start();
        do {
            outer = outerGeometry(window);
            if (outer != windowGeometry(window) && screen.contains(outer))
                break;
            QThread::msleep(200);
        } while (waited.elapsed() < 30000);
        return outer;
    }

    // The smallest size the window asks the window manager for; empty when it asks for none.
    QSize smallestSize(const QString& window) const
    {
        const QRegularExpressionMatch hint =
            QRegularExpression(QStringLiteral("minimum size: (\\d+) by (\\d+)"))
                .match(onDisplay(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_NORMAL_HINTS")}));
        return hint.hasMatch() ? QSize(hint.captured(1).toInt(), hint.captured(2).toInt()) : QSize();
    }

    // Scripts of these names in dir, and Recent Files listing them in this order, all else gone.
    void writeRecentFiles(const QStringList& names) const
    {
        QSettings settings(xdg.path() + QStringLiteral("/config/Cobaltwerks/Vortelan.ini"), QSettings::IniFormat);
        settings.remove(QStringLiteral("5"));
        for (int i = 0; i < names.size(); ++i) {
            write(names.at(i), "<text t>\n/items = (\"a\")\n</text>\n");
            settings.setValue(QStringLiteral("5/File%1").arg(i + 1), dir.filePath(names.at(i)));
        }
    }

    // The window, with its frame, lies on the screen, and so would it at its smallest size.
    void expectOnTheScreen(const QString& window, const QRect& screen) const
    {
        const QRect framed = framedGeometry(window);
        EXPECT_TRUE(screen.contains(framed)) << framed.width() << 'x' << framed.height() << '+' << framed.x() << '+' << framed.y();
        const QSize frame = framed.size() - windowGeometry(window).size();
        const QSize smallest = smallestSize(window);
        EXPECT_TRUE(smallest.isValid());
        EXPECT_LE(smallest.height() + frame.height(), screen.height()) << smallest.width() << 'x' << smallest.height();
        EXPECT_LE(smallest.width() + frame.width(), screen.width()) << smallest.width() << 'x' << smallest.height();
    }

    // Takes the focus from the main window for a moment, with a file dialog that opens and is
    // cancelled: the window manager then activates the main window again.
    void activateAgain(const testsupport::ProgramProcess& program) const
    {
        keys(QStringLiteral("ctrl+o"));
        if (!focusedWindow(program, QStringLiteral("^Select a file to open in Vortelan$"), 30000).isEmpty())
            keys(QStringLiteral("Escape"));
    }

    // Whether the program shows no box or dialog while its main window is activated again a few
    // times.
    bool staysFree(const testsupport::ProgramProcess& program) const
    {
        for (int round = 0; round < 3; ++round) {
            activateAgain(program);
            QThread::msleep(1000);
            if (!xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                          QStringLiteral("^(Vortelan|Vortelan Error|Select a Language)$")})
                     .isNull())
                return false;
        }
        return program.state() == QProcess::Running;
    }

    // The ids of the windows as the window manager stacks them, bottom first, and of the active one.
    QStringList windowIds(const QStringList& property) const
    {
        QStringList ids;
        const QString listed = onDisplay(QStringLiteral("xprop"), property).section(QLatin1Char('#'), 1);
        for (const QString& id : listed.split(QLatin1Char(','), Qt::SkipEmptyParts))
            ids << QString::number(id.trimmed().toULongLong(nullptr, 16));
        return ids;
    }
    QStringList stacking() const { return windowIds({QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")}); }
    QString active() const { return windowIds({QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")}).value(0); }
    bool waitForActive(const QString& window) const
    {
        QElapsedTimer waited;
        waited.start();
        while (active() != window && waited.elapsed() < 30000)
            QThread::msleep(100);
        return active() == window;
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
    // Declared after the server, so that it ends before its display.
    std::unique_ptr<QProcess> windowManager;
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
        ASSERT_NO_FATAL_FAILURE(startMainWindow(program));
        exitThroughFileMenu(program);
    }
}

// Exit ends the whole workbench: the help window, which has no parent, and a floating dock used to
// stay on the screen with the program running idle. A question about an unsaved document comes
// first; cancelled, it keeps every window.
TEST_F(WorkbenchXvfbEndToEnd, FileExitTakesTheHelpAndFloatingDocksAlongAfterItsQuestion)
{
    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(startMainWindow(program));
    // A double click on the Message List's title floats it.
    const QString main = focusedWindow(program, QStringLiteral("Vortelan 5$"));
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), main, QStringLiteral("60"), QStringLiteral("453"),
             QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
             QStringLiteral("100"), QStringLiteral("1")});
    const QString dock = focusedWindow(program, QStringLiteral("^Message List$"));
    ASSERT_FALSE(dock.isEmpty()) << "the dock did not float";
    // Below the other windows, so that the screenshots show it.
    xdotool({QStringLiteral("windowmove"), dock, QStringLiteral("0"), QStringLiteral("650")});
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("Start Page - Vortelan 5")));
    keys(QStringLiteral("ctrl+n"));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("(new script) - Vortelan 5")));
    type(QStringLiteral("x"));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("(new script)* - Vortelan 5")));
    keys(QStringLiteral("F1"));
    ASSERT_FALSE(focusedWindow(program, QStringLiteral("^Vortelan Help$")).isEmpty()) << "F1 opened no help";
    const QStringList open = {QStringLiteral("(new script)* - Vortelan 5"), QStringLiteral("Message List"),
                              QStringLiteral("Vortelan Help")};
    EXPECT_EQ(shownWindows(), open);

    ASSERT_TRUE(waitForTitle(program, QStringLiteral("(new script)* - Vortelan 5")));
    xdotool({QStringLiteral("windowraise"), main});
    ASSERT_FALSE(askToExit(program).isEmpty()) << "Exit asked nothing about the unsaved script";
    EXPECT_TRUE(screenshot(QStringLiteral("exit-question.png")));
    keys(QStringLiteral("Escape"));
    QElapsedTimer waited;
    waited.start();
    while (shownWindows().contains(QStringLiteral("Vortelan")) && waited.elapsed() < 30000)
        QThread::msleep(100);
    QThread::msleep(500);
    EXPECT_EQ(shownWindows(), open) << "a cancelled question keeps everything open";
    EXPECT_TRUE(screenshot(QStringLiteral("exit-cancelled.png")));
    ASSERT_EQ(program.state(), QProcess::Running);

    ASSERT_TRUE(waitForTitle(program, QStringLiteral("(new script)* - Vortelan 5")));
    ASSERT_FALSE(askToExit(program).isEmpty());
    // No: the script is left unsaved, and the workbench ends.
    keys(QStringLiteral("n"));
    if (!program.waitForFinished(30000)) {
        ADD_FAILURE() << "the program stayed with these windows: "
                      << shownWindows().join(QStringLiteral(", ")).toStdString();
        EXPECT_TRUE(screenshot(QStringLiteral("exit-left-windows.png")));
        program.killGroup();
        return;
    }
    const QString err = QString::fromUtf8(program.readAllStandardError());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
    EXPECT_EQ(shownWindows(), QStringList());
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
    ASSERT_NO_FATAL_FAILURE(startMainWindow(program));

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

// An expression inside a quoted text, typed into a new script one key at a time: the "%>" and the
// quote the editor put after the caret are typed over, and the saved file holds the line as typed.
// Lists come up as the keys come: at a person's pace, and at a pace where several keys come in while
// a list is still coming up, on a busy machine all the more. Every key stays, in its order.
TEST_F(WorkbenchXvfbEndToEnd, AnExpressionTypedInsideAQuotedTextIsSavedAsTyped)
{
    const QByteArray line = "/subcaption = \"a <% values.n %> b\"";
    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(startMainWindow(program));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("Start Page - Vortelan 5")));
    for (const int delayMs : {300, 30, 5}) {
        SCOPED_TRACE(delayMs);
        const QString name = QStringLiteral("typed-%1.vtx").arg(delayMs);
        const QString path = dir.filePath(name);
        keys(QStringLiteral("ctrl+n"));
        ASSERT_TRUE(waitForTitle(program, QStringLiteral("(new script) - Vortelan 5")));
        ASSERT_FALSE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QString::number(delayMs),
                              QString::fromLatin1(line)})
                         .isNull());
        QThread::msleep(300);
        EXPECT_TRUE(screenshot(QStringLiteral("script-typed-expression-in-quotes-%1ms.png").arg(delayMs)));
        // A list the typing left open would take the save's keys.
        keys(QStringLiteral("Escape"));
        ASSERT_TRUE(waitForTitle(program, QStringLiteral("(new script)* - Vortelan 5")));
        keys(QStringLiteral("ctrl+s"));
        answerFileDialog(program, QStringLiteral("Save Vortelan script file"), path);
        EXPECT_TRUE(waitForTitle(program, name + QStringLiteral(" - Vortelan 5")));
        EXPECT_EQ(testsupport::readFile(path).toStdString(), line.toStdString());
    }
    exitThroughFileMenu(program);
}

// A settings file the workbench cannot read whole (random bytes): a copy of it, byte for byte, is kept
// beside it before the first write (the recent files of an opened script), and the message list
// says so at start.
TEST_F(WorkbenchXvfbEndToEnd, AnUnreadableSettingsFileIsCopiedBeforeItIsRewritten)
{
    QByteArray noise(4000, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 256);
    const QString store = xdg.path() + QStringLiteral("/config/Cobaltwerks/Vortelan.ini");
    QDir().mkpath(QFileInfo(store).path());
    testsupport::writeFile(store, noise);
    write(QStringLiteral("opened.vtx"), "<text t>\n/items = (\"a\")\n</text>\n");
    const QString path = dir.filePath(QStringLiteral("opened.vtx"));
    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(startMainWindow(program));
    const auto copies = [&store] {
        return QFileInfo(store).dir().entryList({QStringLiteral("Vortelan.ini.unreadable-*")}, QDir::Files);
    };
    QThread::msleep(500);
    EXPECT_TRUE(screenshot(QStringLiteral("settings-unreadable-message.png")));
    ASSERT_EQ(copies().size(), 1);
    const QString copy = QFileInfo(store).dir().filePath(copies().first());
    EXPECT_EQ(testsupport::readFile(copy), noise);

    openThroughTheFileMenu(program, path);
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("opened.vtx - Vortelan 5")));
    QElapsedTimer waited;
    waited.start();
    while (testsupport::readFile(store) == noise && waited.elapsed() < 30000)
        QThread::msleep(200);
    EXPECT_TRUE(testsupport::readFile(store).contains("opened.vtx")) << "the recent files were written";
    EXPECT_EQ(testsupport::readFile(copy), noise);
    EXPECT_EQ(copies().size(), 1);
    exitThroughFileMenu(program);
}

// A folder where the settings file should be: the workbench starts, names the store and the reason in
// its message list (the shot), and ends cleanly, leaving the folder as it was.
TEST_F(WorkbenchXvfbEndToEnd, ASettingsStoreThatCannotBeWrittenIsNamedAtStart)
{
    const QString store = xdg.path() + QStringLiteral("/config/Cobaltwerks/Vortelan.ini");
    ASSERT_TRUE(QDir().mkpath(store));
    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(startMainWindow(program));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("Start Page - Vortelan 5")));
    QThread::msleep(500);
    EXPECT_TRUE(screenshot(QStringLiteral("settings-unwritable-message.png")));
    exitThroughFileMenu(program);
    EXPECT_TRUE(QFileInfo(store).isDir());
    EXPECT_TRUE(QDir(store).isEmpty());
}

// An end tag begun at the very end of a script whose last element has none: Ctrl+Space offers that
// element's type, and Return completes the end tag.
TEST_F(WorkbenchXvfbEndToEnd, AnEndTagBegunAtTheEndOfAScriptIsCompleted)
{
    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(completeAnEndTagAtTheEnd(program, QStringLiteral("script-end-tag-completion.png")));
    QThread::msleep(300);
    // The list of element types that follows the completed end tag.
    keys(QStringLiteral("Escape"));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("closing.vtx* - Vortelan 5")));
    keys(QStringLiteral("ctrl+s"));
    EXPECT_TRUE(waitForTitle(program, QStringLiteral("closing.vtx - Vortelan 5")));
    EXPECT_EQ(testsupport::readFile(dir.filePath(QStringLiteral("closing.vtx"))).toStdString(),
              (openEndedScript() + "</text>\n").toStdString());
    exitThroughFileMenu(program);
}

// The list of element types opens again once the end tag is completed. It takes no key of the window's
// own commands: Ctrl+S, pressed with the list open, closes it and saves. Its own keys stay its own:
// Down and Return choose the second type of the next list.
TEST_F(WorkbenchXvfbEndToEnd, TheWindowsKeysActWhileTheCompletionListIsOpen)
{
    const QByteArray script = openEndedScript();
    const QString path = dir.filePath(QStringLiteral("closing.vtx"));
    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(completeAnEndTagAtTheEnd(program));
    ASSERT_TRUE(waitForShownWindows(program, 3)) << "no list after the end tag (the main window, the list, its tip)";
    EXPECT_TRUE(screenshot(QStringLiteral("script-list-open-before-save.png")));
    keys(QStringLiteral("ctrl+s"));
    EXPECT_TRUE(waitForShownWindows(program, 1)) << "the list stayed";
    EXPECT_TRUE(waitForTitle(program, QStringLiteral("closing.vtx - Vortelan 5")));
    EXPECT_EQ(testsupport::readFile(path).toStdString(), (script + "</text>\n").toStdString());
    EXPECT_TRUE(screenshot(QStringLiteral("script-saved-with-the-list-open.png")));

    keys(QStringLiteral("Return"));
    type(QStringLiteral("<"));
    ASSERT_TRUE(waitForShownWindows(program, 3)) << "no list of element types";
    keys(QStringLiteral("Down"));
    keys(QStringLiteral("Return"));
    EXPECT_TRUE(waitForShownWindows(program, 1)) << "the list stayed";
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("closing.vtx* - Vortelan 5")));
    keys(QStringLiteral("ctrl+s"));
    EXPECT_TRUE(waitForTitle(program, QStringLiteral("closing.vtx - Vortelan 5")));
    EXPECT_EQ(testsupport::readFile(path).toStdString(),
              (script + "</text>\n\n<block >\n\n</block>\n").toStdString());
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
    EXPECT_EQ(saved, QByteArray("a\tb\tc\r\n\t1\t3\r\n4\t\t6\r\n"));

    const QString hang = terminate(program);
    ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
    const QString err = QString::fromUtf8(program.readAllStandardError());
    EXPECT_FALSE(err.contains(QStringLiteral("Ambiguous shortcut"))) << err.toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
}

// Ctrl+Tab and Ctrl+Shift+Tab switch tabs from a data table as from a script: the table does not take
// them for Tab. Then the Edit menu, opened by its mnemonic, copies the current cell, and a column
// added from the Data menu is undone and redone by keys.
TEST_F(WorkbenchXvfbEndToEnd, TabKeysLeaveADataTableAndItsEditMenuCopies)
{
    write(QStringLiteral("d.vtdat"), "a\tb\r\n1\t2\r\n");
    write(QStringLiteral("s.vtx"), "<text t>\n/items = (\"a\")\n</text>\n");
    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(startWithDocument(program, dir.filePath(QStringLiteral("s.vtx"))));
    openThroughTheFileMenu(program, dir.filePath(QStringLiteral("d.vtdat")));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("d.vtdat - Vortelan 5")));
    const QString main = focusedWindow(program, QStringLiteral("^d\\.vtdat - Vortelan 5$"));
    // A click on a cell of the table gives it the focus.
    const auto intoTheTable = [&] {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), main, QStringLiteral("60"), QStringLiteral("175")});
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
    };
    // Tabs in order: the start page, the script, the table. Each key leaves the table for the tab it
    // leads to, and the other key comes back from the script or the start page.
    const struct
    {
        const char* key;
        const char* reached;
        const char* back;
    } cases[] = {
        {"ctrl+Tab", "Start Page - Vortelan 5", "ctrl+shift+Tab"},
        {"ctrl+shift+Tab", "s.vtx - Vortelan 5", "ctrl+Tab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        intoTheTable();
        keys(QLatin1String(c.key));
        EXPECT_TRUE(waitForTitle(program, QLatin1String(c.reached))) << "the key stayed in the table";
        keys(QLatin1String(c.back));
        ASSERT_TRUE(waitForTitle(program, QStringLiteral("d.vtdat - Vortelan 5")));
    }
    // Alt+E, C: the menu's Copy puts the current cell on the clipboard.
    intoTheTable();
    keys(QStringLiteral("ctrl+Home"));
    keys(QStringLiteral("Down"));
    keys(QStringLiteral("alt+e"));
    keys(QStringLiteral("c"));
    EXPECT_EQ(waitForClipboard(QStringLiteral("1")), QStringLiteral("1"));
    // Data > Add Column After by its mnemonic, undone and redone by their keys.
    const struct
    {
        QStringList keys;
        const char* title;
    } steps[] = {
        {{QStringLiteral("alt+d"), QStringLiteral("e")}, "d.vtdat* - Vortelan 5"},
        {{QStringLiteral("ctrl+z")}, "d.vtdat - Vortelan 5"},
        {{QStringLiteral("ctrl+y")}, "d.vtdat* - Vortelan 5"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(qPrintable(step.keys.join(QLatin1Char(' '))));
        for (const QString& key : step.keys)
            keys(key);
        EXPECT_TRUE(waitForTitle(program, QLatin1String(step.title)));
    }
    EXPECT_EQ(testsupport::readFile(dir.filePath(QStringLiteral("d.vtdat"))), QByteArray("a\tb\r\n1\t2\r\n"));
    const QString hang = terminate(program);
    ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
}

// A tab or a line end pasted into a cell's editor cannot reach the file, where it would split the
// cell or its row: each becomes a blank, and the saved table keeps its three columns and three rows.
TEST_F(WorkbenchXvfbEndToEnd, TextPastedIntoACellKeepsTheSavedTableInShape)
{
    write(QStringLiteral("cells.vtdat"), "h1\th2\th3\r\n1\t2\t3\r\n4\t5\t6\r\n");
    const QString path = dir.filePath(QStringLiteral("cells.vtdat"));
    testsupport::ProgramProcess program;
    startWorkbench(program, {path});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("cells.vtdat - Vortelan 5")))
        << "the data file's window never showed: " << program.readAllStandardError().toStdString();

    // To the cell from the top left; a letter opens its editor, whose text the clipboard's replaces.
    const auto pasteInto = [&](const QStringList& moves, const QString& clipboard) {
        QProcess holder;
        ASSERT_TRUE(holdClipboard(holder, clipboard));
        for (const QString& key : QStringList{QStringLiteral("ctrl+Home")} + moves)
            ASSERT_TRUE(keys(key));
        ASSERT_TRUE(type(QStringLiteral("z")));
        ASSERT_TRUE(keys(QStringLiteral("ctrl+a")));
        ASSERT_TRUE(keys(QStringLiteral("ctrl+v")));
        QThread::msleep(300);
        ASSERT_TRUE(keys(QStringLiteral("Return")));
        ASSERT_TRUE(waitForTitle(program, QStringLiteral("cells.vtdat* - Vortelan 5")));
        holder.kill();
        holder.waitForFinished(10000);
    };
    ASSERT_NO_FATAL_FAILURE(
        pasteInto({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Right")}, QStringLiteral("x\ty")));
    ASSERT_NO_FATAL_FAILURE(pasteInto({QStringLiteral("Down"), QStringLiteral("Right")}, QStringLiteral("p\nq")));
    EXPECT_TRUE(screenshot(QStringLiteral("data-cells-pasted.png")));
    keys(QStringLiteral("ctrl+s"));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("cells.vtdat - Vortelan 5")));
    exitThroughFileMenu(program);

    const QByteArray saved = testsupport::readFile(path);
    const QList<QByteArray> rows = saved.split('\n');
    ASSERT_EQ(rows.size(), 4) << saved.toStdString();
    EXPECT_EQ(rows.last(), QByteArray()) << "the last row keeps its line end";
    for (const QByteArray& row : rows.mid(0, 3)) {
        EXPECT_TRUE(row.endsWith('\r')) << row.toStdString();
        EXPECT_EQ(row.count('\t'), 2) << row.toStdString();
    }
    EXPECT_EQ(saved, QByteArray("h1\th2\th3\r\n1\tp q\t3\r\n4\tx y\t6\r\n"));
}

// SIGTERM, as at a logout or from a service manager, ends the workbench in order and at once: no
// prompt for the changed document (nobody could answer it), one line in the log, and nothing left
// in the temporary folder. So does SIGHUP, the loss of the terminal it was started from.
TEST_F(WorkbenchXvfbEndToEnd, SigtermEndsTheWorkbenchWithoutAPromptOrALeftoverFolder)
{
    for (int attempt = 1; attempt <= 4; ++attempt) {
        SCOPED_TRACE(attempt);
        const int signal = attempt <= 3 ? SIGTERM : SIGHUP;
        testsupport::ProgramProcess program;
        ASSERT_NO_FATAL_FAILURE(startMainWindow(program));
        // A new script with a change, which a close would ask about.
        ASSERT_FALSE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+n")}).isNull());
        ASSERT_FALSE(focusedWindow(program, QStringLiteral("^\\(new script\\) - Vortelan 5$")).isEmpty());
        ASSERT_FALSE(xdotool({QStringLiteral("type"), QStringLiteral("x")}).isNull());
        ASSERT_FALSE(focusedWindow(program, QStringLiteral("^\\(new script\\)\\* - Vortelan 5$")).isEmpty());

        const QString hang = terminate(program, signal);
        ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
        const QString err = QString::fromUtf8(program.readAllStandardError());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
        EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        EXPECT_EQ(log().count(QStringLiteral("Signal 15 received: the workbench ends as at a logout, without asking to save changes.")),
                  qMin(attempt, 3))
            << log().toStdString();
        EXPECT_EQ(log().count(QStringLiteral("Signal 1 received: the workbench ends as at a logout, without asking to save changes.")),
                  attempt - qMin(attempt, 3))
            << log().toStdString();
    }
}

// SIGTERM while a box or a dialog of the start waits for an answer (before the workbench's own loop
// runs): the box closes as cancelled, nothing else asks, and the workbench ends with 0.
TEST_F(WorkbenchXvfbEndToEnd, SigtermWhileABoxOrADialogWaitsClosesItAndEndsTheWorkbench)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("d.vtdat")));
    write(QStringLiteral("rt.vtx"), "<text word>\n/items = (\"a\")\n</text>\n");
    testsupport::setLinkSettings(xdg.path() + QStringLiteral("/config"), true, true);
    const struct
    {
        const char* title;
        const char* shot;
        QStringList arguments;
    } cases[] = {
        {"^Vortelan Error$", "sigterm-under-error-box.png", {QStringLiteral("d.vtdat")}},
        {"^Launch Script$", "sigterm-under-link-question.png", {QStringLiteral("vortelan://%1?SubjectId=3&GroupId=1&MonkeyMode=monkey").arg(dir.filePath(QStringLiteral("rt.vtx")))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const int logStart = log().size();
        testsupport::ProgramProcess program;
        startWorkbench(program, c.arguments);
        ASSERT_TRUE(program.waitForStarted(10000));
        ASSERT_FALSE(focusedWindow(program, QLatin1String(c.title)).isEmpty())
            << "the box never showed: " << program.readAllStandardError().toStdString();
        EXPECT_TRUE(screenshot(QLatin1String(c.shot)));

        const QString hang = terminate(program);
        ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
        const QString err = QString::fromUtf8(program.readAllStandardError());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
        EXPECT_TRUE(log().mid(logStart).contains(
            QStringLiteral("Signal 15 received: the workbench ends as at a logout, without asking to save changes.")))
            << log().mid(logStart).toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("Crash report"))) << err.toStdString();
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
    ASSERT_NO_FATAL_FAILURE(startMainWindow(program, {},
                                            {QStringLiteral("PATH=") + bin + QLatin1Char(':') + qEnvironmentVariable("PATH")},
                                            {QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("DEBUGVORTELANLOG")}));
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

// A box that comes up while the user is in another program is the workbench's all the same: after the
// Excel export, on a desktop with no program for workbooks, the box that says so is transient for the
// main window, above it and active, still so once the user clicks the main window, and answering it
// frees File > Open. (Owned by no window, it could land behind the main window and silently block it.)
TEST_F(WorkbenchXvfbEndToEnd, TheBoxAfterAnExportComesAboveTheMainWindowAndTakesTheKeys)
{
    if (!startWindowManager())
        GTEST_SKIP() << "no window manager (openbox) could be started";
    if (QStandardPaths::findExecutable(QStringLiteral("xmessage")).isEmpty())
        GTEST_SKIP() << "xmessage is not installed";
    const QString bin = dir.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    const QString asked = dir.filePath(QStringLiteral("asked.txt"));
    const QString answer = dir.filePath(QStringLiteral("answer"));
    // The desktop looks for a program for the workbook until the test lets it say that it has none.
    write(QStringLiteral("bin/xdg-open"),
          QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n"
                         "for i in $(seq 1200); do [ -e '%2' ] && break; sleep 0.1; done\nexit 3\n")
              .arg(asked, answer)
              .toUtf8());
    QFile::setPermissions(dir.filePath(QStringLiteral("bin/xdg-open")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    write(QStringLiteral("colours.vtdat"), "subject\ttrial\tresponse\n1\t1\tred\n1\t2\tblue\n");

    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(startMainWindow(program, {dir.filePath(QStringLiteral("colours.vtdat"))},
                                            {QStringLiteral("PATH=") + bin + QLatin1Char(':') + qEnvironmentVariable("PATH")}));
    const QString main = focusedWindow(program, QStringLiteral("^colours.vtdat - Vortelan 5$"));
    ASSERT_FALSE(main.isEmpty());

    // File > Export Data to Excel, the eighth entry; on a busy machine the menu may not be open yet
    // when the keys come, then they go again.
    QString exported;
    for (int tries = 0; tries < 5 && exported.isEmpty() && program.state() == QProcess::Running; ++tries) {
        keys(QStringLiteral("alt+f"));
        QThread::msleep(700);
        for (int down = 0; down < 7; ++down)
            keys(QStringLiteral("Down"));
        keys(QStringLiteral("Return"));
        exported = focusedWindow(program, QStringLiteral("^Export to Excel complete$"), 10000);
        if (exported.isEmpty()) {
            keys(QStringLiteral("Escape"));
            keys(QStringLiteral("Escape"));
        }
    }
    ASSERT_FALSE(exported.isEmpty()) << "the export never finished";
    keys(QStringLiteral("Return"));
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(asked) && waited.elapsed() < 30000)
        QThread::msleep(100);
    ASSERT_TRUE(QFileInfo::exists(asked)) << "the workbook was not handed to the desktop";

    // Meanwhile the user works in another program.
    QProcess other;
    QProcessEnvironment otherEnvironment = QProcessEnvironment::systemEnvironment();
    otherEnvironment.insert(QStringLiteral("DISPLAY"), server->display());
    other.setProcessEnvironment(otherEnvironment);
    other.start(QStringLiteral("xmessage"), {QStringLiteral("-geometry"), QStringLiteral("300x100+600+500"),
                                             QStringLiteral("another program")});
    QString otherWindow;
    waited.restart();
    while (otherWindow.isEmpty() && waited.elapsed() < 30000) {
        otherWindow = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^xmessage$")})
                          .trimmed();
        QThread::msleep(100);
    }
    ASSERT_FALSE(otherWindow.isEmpty()) << "the other program never showed";
    ASSERT_TRUE(waitForActive(otherWindow)) << "the other program never had the keys";

    // Now the desktop says that it has no program for the workbook.
    write(QStringLiteral("answer"), "");
    QString box;
    waited.restart();
    while (box.isEmpty() && waited.elapsed() < 30000 && program.state() == QProcess::Running) {
        box = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Vortelan$")})
                  .trimmed();
        QThread::msleep(100);
    }
    ASSERT_FALSE(box.isEmpty()) << "no box said that the workbook could not be opened";
    const QString transientFor = onDisplay(QStringLiteral("xprop"), {QStringLiteral("-id"), box, QStringLiteral("WM_TRANSIENT_FOR")});
    EXPECT_EQ(QString::number(transientFor.section(QLatin1Char('#'), 1).trimmed().toULongLong(nullptr, 16)), main)
        << transientFor.toStdString();
    EXPECT_TRUE(waitForActive(box)) << "active: " << active().toStdString();
    EXPECT_GT(stacking().indexOf(box), stacking().indexOf(main)) << stacking().join(QLatin1Char(' ')).toStdString();
    QThread::msleep(300);
    EXPECT_TRUE(screenshot(QStringLiteral("export-box-above-the-main-window.png")));

    // Back in the workbench, a click on its window leaves the box above it, with the keys.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), main, QStringLiteral("40"), QStringLiteral("420"),
             QStringLiteral("click"), QStringLiteral("1")});
    QThread::msleep(500);
    EXPECT_TRUE(waitForActive(box)) << "active: " << active().toStdString();
    EXPECT_GT(stacking().indexOf(box), stacking().indexOf(main)) << stacking().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(screenshot(QStringLiteral("export-box-after-a-click-on-the-main-window.png")));

    // Answered, it frees File > Open.
    keys(QStringLiteral("Return"));
    waited.restart();
    while (!xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Vortelan$")})
                .isNull()
           && waited.elapsed() < 30000)
        QThread::msleep(100);
    ASSERT_TRUE(waitForActive(main));
    keys(QStringLiteral("ctrl+o"));
    const QString open = focusedWindow(program, QStringLiteral("^Select a file to open in Vortelan$"), 30000);
    EXPECT_FALSE(open.isEmpty()) << "File > Open did not open";
    if (!open.isEmpty())
        keys(QStringLiteral("Escape"));
    other.kill();
    other.waitForFinished(10000);
    const QString hang = terminate(program);
    ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
}

// The workbench's tools, opened from its menus.
class WorkbenchToolsXvfb : public WorkbenchXvfbEndToEnd
{
protected:
    // Opens a dialog through the menu keys (Alt+T for Tools, then the entries' letters); on a busy
    // machine the menu may not be open yet when a letter comes, then the keys go again. The dialog's
    // id, focused and with the pointer over it; empty when it never showed.
    QString openFromMenu(const testsupport::ProgramProcess& program, const QStringList& keySequence,
                         const QString& titlePattern) const
    {
        const QStringList search{QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), titlePattern};
        for (int tries = 0; tries < 10 && program.state() == QProcess::Running; ++tries) {
            for (const QString& key : keySequence) {
                xdotool({QStringLiteral("key"), key});
                QThread::msleep(500);
            }
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 5000) {
                if (!xdotool(search).isNull())
                    return focusedWindow(program, titlePattern);
                QThread::msleep(100);
            }
            keys(QStringLiteral("Escape"));
        }
        return QString();
    }
    // Keys pressed one after another, as xdotool takes each key as an argument of its own.
    void press(const QString& sequence) const
    {
        for (const QString& key : sequence.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            keys(key);
    }
    // A click at a place of the window, counted from its top left corner.
    bool clickAt(const QString& window, int x, int y) const
    {
        return !xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x), QString::number(y),
                         QStringLiteral("click"), QStringLiteral("1")})
                    .isNull();
    }
    bool shown(const QString& titlePattern) const
    {
        return !xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), titlePattern}).isNull();
    }
    // The display's clipboard text once it has that many characters besides blanks, or what it
    // held last.
    QString clipboardOf(int characters) const
    {
        QString text;
        QElapsedTimer waited;
        waited.start();
        do {
            QByteArray output;
            text = vtdev({QStringLiteral("clipboard")}, &output) ? QString::fromUtf8(output) : QString();
            if (QString(text).remove(QLatin1Char(' ')).size() >= characters)
                break;
            QThread::msleep(200);
        } while (waited.elapsed() < 30000);
        return text;
    }
    // Ends the workbench as the system does; it must end cleanly.
    void endWorkbench(testsupport::ProgramProcess& program) const
    {
        const QString hang = terminate(program);
        ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
        const QString err = QString::fromUtf8(program.readAllStandardError());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("Crash report"))) << err.toStdString();
    }
};

// Tools > Speech Recognition > Analyze Recorded Responses over 400 recordings. While the analysis
// runs the window answers: Escape (the dialog's Cancel) stops it, the dialog stays with the results
// found so far, and Save... writes them. (It used to freeze until the end, then take the Escape as
// a close and throw the results away.)
TEST_F(WorkbenchToolsXvfb, TheResponseAnalysisAnswersWhileItRunsAndItsCancelKeepsWhatItFound)
{
    // The folder the dialog proposes: "voicerecord" in the last document folder.
    const QString voices = dir.filePath(QStringLiteral("voicerecord"));
    ASSERT_TRUE(QDir().mkpath(voices));
    const QString first = voices + QStringLiteral("/s_1_121526_101500_1_1.wav");
    ASSERT_TRUE(testsupport::speakWord(first, QStringLiteral("red"), 16000, 0.5, 0.5));
    const QByteArray wave = testsupport::readFile(first);
    constexpr int recordings = 400;
    for (int trial = 2; trial <= recordings; ++trial)
        testsupport::writeFile(voices + QStringLiteral("/s_1_121526_101500_1_%1.wav").arg(trial), wave);
    writeRecentFiles({QStringLiteral("recent.vtx")});

    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(startMainWindow(program));
    const QString title = QStringLiteral("^Analyze Recorded Responses$");
    const QString dialog = openFromMenu(program, {QStringLiteral("alt+t"), QStringLiteral("r"), QStringLiteral("a")}, title);
    ASSERT_FALSE(dialog.isEmpty()) << "the analysis dialog never showed";
    // From the folder field back over Cancel and the table to Analyze (Save is not yet enabled).
    press(QStringLiteral("shift+Tab shift+Tab shift+Tab space"));
    // The first result shows while the rest are being recognised: its row's play icon is on the screen.
    const QRect place = windowGeometry(dialog);
    QElapsedTimer waited;
    waited.start();
    bool firstRow = false;
    while (!firstRow && waited.elapsed() < 300000 && program.state() == QProcess::Running) {
        ASSERT_TRUE(screenshot(QStringLiteral("response-analysis-running.png")));
        const QImage shot(testsupport::artifactsFolder() + QStringLiteral("/response-analysis-running.png"));
        const QColor icon = shot.pixelColor(place.topLeft() + QPoint(23, 415));
        firstRow = icon.green() > 100 && icon.green() > icon.red() + 40 && icon.green() > icon.blue() + 40;
    }
    ASSERT_TRUE(firstRow) << "no result showed while the analysis ran";
    keys(QStringLiteral("Escape"));
    QThread::msleep(3000);
    ASSERT_TRUE(shown(title)) << "Escape closed the dialog instead of stopping the analysis";

    // Save... (the button left of Cancel at the bottom of the fixed-size dialog) writes the rows found.
    EXPECT_TRUE(screenshot(QStringLiteral("response-analysis-cancelled.png")));
    const QString saved = dir.filePath(QStringLiteral("found.vtdat"));
    // Save comes back once the recogniser has finished the file it was on and the rows queued before
    // the stop have been shown, which a busy machine takes its time over: it is clicked until its
    // file dialog shows.
    const QString saveTitle = QStringLiteral("^Save Recognition Results$");
    bool asked = false;
    waited.restart();
    while (!asked && waited.elapsed() < 120000 && program.state() == QProcess::Running) {
        ASSERT_TRUE(clickAt(dialog, 243, 588));
        QElapsedTimer click;
        click.start();
        while (!(asked = shown(saveTitle)) && click.elapsed() < 3000)
            QThread::msleep(200);
    }
    ASSERT_TRUE(asked) << "Save never opened its file dialog after the analysis stopped";
    answerFileDialog(program, QStringLiteral("Save Recognition Results"), saved);
    waited.restart();
    while (!QFileInfo::exists(saved) && waited.elapsed() < 30000)
        QThread::msleep(100);
    const QList<QByteArray> lines = testsupport::readFile(saved).split('\n');
    EXPECT_GT(lines.size() - 1, 0);
    EXPECT_LT(lines.size() - 1, recordings);
    EXPECT_TRUE(lines.value(0).startsWith("s_1_121526_101500_1_1.wav\t")) << lines.value(0).toStdString();

    // Now Escape closes it.
    focusedWindow(program, title);
    keys(QStringLiteral("Escape"));
    waited.restart();
    while (shown(title) && waited.elapsed() < 30000)
        QThread::msleep(100);
    EXPECT_FALSE(shown(title));
    endWorkbench(program);
}

// Tools > Serial Port Monitor receiving a stream of 40,000 bytes from the far end of a pty pair: the
// field keeps showing the newest ones and the dialog says how many of the oldest it let go. (It used
// to stop at 32,767 characters without a word.)
TEST_F(WorkbenchToolsXvfb, TheSerialMonitorKeepsShowingWhatArrives)
{
    testsupport::PtyPair pair(dir.path());
    ASSERT_TRUE(pair.isUp());
    {
        QSettings settings(xdg.path() + QStringLiteral("/config/Cobaltwerks/Vortelan.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("5/SerialPorts/COM7"), pair.near);
    }
    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(startMainWindow(program));
    const QString title = QStringLiteral("^Serial Port Monitor$");
    const QString dialog = openFromMenu(program, {QStringLiteral("alt+t"), QStringLiteral("s")}, title);
    ASSERT_FALSE(dialog.isEmpty()) << "the serial port monitor never showed";
    // The named ports follow the machine's own: COM7 is the last. Then Receive Byte, and Receive.
    press(QStringLiteral("alt+p End alt+v"));
    QThread::msleep(300);
    ASSERT_TRUE(clickAt(dialog, 344, 160));

    constexpr int total = 40000;
    QString expected;
    QByteArray bytes;
    for (int i = 0; i < total; ++i) {
        const int value = 33 + i % 31; // printable, never the blank
        bytes.append(char((~value & 0x3F) | 0xC0));
        expected += QChar(value);
    }
    {
        // The pty takes what the monitor has read: a write that finds it full goes again, for a while.
        testsupport::PtyPeer peer(pair.far);
        QElapsedTimer waited;
        waited.start();
        int at = 0;
        while (at < total && waited.elapsed() < 120000) {
            // A byte at a time: a write that finds the pty full takes nothing, never part.
            if (peer.send(bytes.mid(at, 1)))
                ++at;
            else
                QThread::msleep(5);
        }
        ASSERT_EQ(at, total) << "the monitor did not take the stream";
    }
    QThread::msleep(1000);
    EXPECT_TRUE(screenshot(QStringLiteral("serial-monitor-stream.png")));

    // What the field shows, copied: the newest bytes, as many as the dialog says it kept.
    press(QStringLiteral("shift+Tab ctrl+a ctrl+c"));
    const QString field = clipboardOf(1).remove(QLatin1Char(' '));
    ASSERT_FALSE(field.isEmpty());
    EXPECT_LT(field.size(), total);
    EXPECT_EQ(field, expected.right(field.size()));
    endWorkbench(program);
}

// Tools > View Log File, Save As: the copy is the log byte for byte, carriage returns and the last line
// end included, so that a copy saved over the log lets the next line begin a line of its own.
TEST_F(WorkbenchToolsXvfb, TheLogViewerSavesTheLogByteForByte)
{
    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(startMainWindow(program));
    const QString dialog =
        openFromMenu(program, {QStringLiteral("alt+t"), QStringLiteral("l")}, QStringLiteral("^Vortelan - Log Viewer - Vortelan.log$"));
    ASSERT_FALSE(dialog.isEmpty()) << "the log viewer never showed";
    QThread::msleep(500);
    EXPECT_TRUE(screenshot(QStringLiteral("log-viewer.png")));
    const QString copy = dir.filePath(QStringLiteral("copy.log"));
    // Save As..., between Copy and Close at the right of the button row.
    ASSERT_TRUE(clickAt(dialog, 667, 439));
    answerFileDialog(program, QStringLiteral("Save Vortelan Log File As..."), copy);
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(copy) && waited.elapsed() < 30000)
        QThread::msleep(100);
    const QByteArray saved = testsupport::readFile(copy);
    const QByteArray logged = log().toUtf8();
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_TRUE(saved.contains("\r\n"));
    EXPECT_TRUE(saved.endsWith('\n'));
    EXPECT_EQ(saved, logged.left(saved.size()));
    endWorkbench(program);
}

// Validation errors of an expt written without a name (the runtime's expt.1) and of a trial's
// /ontrialend are marked on the lines of their settings, and Go To (Ctrl+G) on each message in the list
// selects that line: a key typed then replaces the setting's line. (The expt's errors had no marker
// and led nowhere; the expression's was marked on the trial's first line.)
TEST_F(WorkbenchToolsXvfb, ValidationErrorsOfAnUnnamedExptAndAnEndExpressionLeadToTheirSettings)
{
    const QByteArray script = "<text w>\n/items = (\"a\")\n</text>\n\n"
                              "<trial t>\n/stimulusframes = [1 = w]\n/validresponse = (\" \")\n/ontrialend = [values.nothere = 1]\n"
                              "</trial>\n\n<block b>\n/trials = [1 = t]\n</block>\n\n"
                              "<expt>\n/blocks = [1 = b; 2 = missingblock]\n</expt>\n";
    write(QStringLiteral("unnamed.vtx"), script);
    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(startWithDocument(program, dir.filePath(QStringLiteral("unnamed.vtx"))));
    const QString main = focusedWindow(program, QStringLiteral("^unnamed.vtx - Vortelan 5$"));
    ASSERT_FALSE(main.isEmpty());
    // A validation asks for no ids.
    keys(QStringLiteral("F7"));
    QThread::msleep(5000);
    focusedWindow(program, QStringLiteral("^unnamed.vtx - Vortelan 5$"));
    EXPECT_TRUE(screenshot(QStringLiteral("validation-unnamed-expt.png")));

    // The list's second row is the trial's error: it leads to its setting's line. (The expt's rows are
    // followed in the workbench's own tests, which need no pointer.)
    ASSERT_TRUE(clickAt(main, 500, 560));
    keys(QStringLiteral("ctrl+g"));
    type(QStringLiteral("X"));
    press(QStringLiteral("Escape ctrl+s"));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("unnamed.vtx - Vortelan 5")));
    const QList<QByteArray> lines = testsupport::readFile(dir.filePath(QStringLiteral("unnamed.vtx"))).split('\n');
    EXPECT_EQ(lines.value(7), "X");
    endWorkbench(program);
}

namespace {

// A script whose text w comes from the web location, run in one trial.
QByteArray scriptIncluding(const QString& url)
{
    return "<include>\n/file = \"" + url.toUtf8() + "\"\n</include>\n\n"
           "<trial t>\n/stimulusframes = [1 = w]\n/validresponse = (\" \")\n</trial>\n\n"
           "<block b>\n/trials = [1 = t]\n</block>\n";
}

} // namespace

// Scripts whose include comes from a loopback web server: pieces.vtx's in pieces over 40 s, then at
// once; stalled.vtx's half sent and then nothing for two minutes.
class WebIncludeLoadsXvfb : public WorkbenchToolsXvfb
{
protected:
    void SetUp() override
    {
        WorkbenchToolsXvfb::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const QByteArray element = "<text w>\\n/items = (\\\"a\\\")\\n</text>\\n";
        const QByteArray routes = R"({"/pieces/s.vtx": [{"body": ")" + element + R"(", "trickle": [4, 5.0]}, {"body": ")" + element
                                  + R"("}], "/stalled/s.vtx": {"body": ")" + element + R"(", "stall": 120, "stall_bytes": 16}})";
        ASSERT_TRUE(peer.start(QJsonDocument::fromJson(routes).object())) << peer.error().toStdString();
        write(QStringLiteral("pieces.vtx"), scriptIncluding(peer.url(QStringLiteral("/pieces/s.vtx"))));
        write(QStringLiteral("stalled.vtx"), scriptIncluding(peer.url(QStringLiteral("/stalled/s.vtx"))));
    }

    int requestsTo(const QString& path) const
    {
        int count = 0;
        for (const testsupport::PeerRequest& request : peer.requests())
            count += request.target() == path ? 1 : 0;
        return count;
    }
    // Waits until the server has had that many requests for the path; false when it never had.
    bool waitForRequests(const QString& path, int count) const
    {
        QElapsedTimer waited;
        waited.start();
        while (requestsTo(path) < count && waited.elapsed() < 60000)
            QThread::msleep(100);
        return requestsTo(path) >= count;
    }
    static QString loadCancelled() { return QStringLiteral("The load was cancelled"); }
    int cancelsLogged() const { return log().count(loadCancelled()); }
    bool waitForCancelsLogged(int count) const
    {
        QElapsedTimer waited;
        waited.start();
        while (cancelsLogged() < count && waited.elapsed() < 60000)
            QThread::msleep(200);
        return cancelsLogged() >= count;
    }
    // Brings the script's tab to the front and gives the key of a command (F7, Alt+F5), answering the
    // subject and group box of a run (a validation asks for none); false when the tab or the box never
    // showed.
    bool startCommand(const testsupport::ProgramProcess& program, const QString& name, const QString& key) const
    {
        openThroughTheFileMenu(program, dir.filePath(name));
        if (!waitForTitle(program, name + QStringLiteral(" - Vortelan 5")))
            return false;
        if (key == QLatin1String("F7"))
            return keys(key);
        keys(key);
        if (focusedWindow(program, QStringLiteral("^Subject and Group Codes$")).isEmpty())
            return false;
        return keys(QStringLiteral("Return"));
    }

    testsupport::HttpPeer peer;
};

// Validate (F7) and Run Monkey while a script's include comes from a web server that sends it in pieces
// over 40 s, or half of it and then nothing: the window answers meanwhile (a key typed into another
// tab lands), the status bar shows the load with its Cancel, and Escape or the Cancel ends it, the
// message list saying why. The next load reads the include and the run writes its data, and File > Exit
// during a load ends it and the workbench. (The window used to freeze for the whole download, with
// nothing to end it.)
TEST_F(WebIncludeLoadsXvfb, TheWindowAnswersWhileAWebIncludeLoadsAndItsCancelEndsTheLoad)
{
    const QString cancelled = loadCancelled();
    write(QStringLiteral("other.vtx"), "<text o>\n/items = (\"o\")\n</text>\n");

    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(startWithDocument(program, dir.filePath(QStringLiteral("other.vtx"))));
    struct Case
    {
        const char* script;
        const char* route;
        bool byEscape;
    };
    int cancels = 0;
    for (const Case& c : {Case{"pieces.vtx", "/pieces/s.vtx", true}, Case{"stalled.vtx", "/stalled/s.vtx", false}}) {
        SCOPED_TRACE(c.script);
        const QString name = QLatin1String(c.script);
        const QString route = QLatin1String(c.route);
        const int before = requestsTo(route);
        ASSERT_TRUE(startCommand(program, name, QStringLiteral("F7")));
        ASSERT_TRUE(waitForRequests(route, before + 1));
        const QString main = focusedWindow(program, QStringLiteral(" - Vortelan 5$"));
        ASSERT_FALSE(main.isEmpty());
        EXPECT_TRUE(screenshot(QStringLiteral("web-include-loading-%1.png").arg(QFileInfo(name).baseName())));

        // Another tab takes a key, and gives it back, while the include loads.
        openThroughTheFileMenu(program, dir.filePath(QStringLiteral("other.vtx")));
        ASSERT_TRUE(waitForTitle(program, QStringLiteral("other.vtx - Vortelan 5")));
        press(QStringLiteral("ctrl+End 7"));
        EXPECT_TRUE(waitForTitle(program, QStringLiteral("other.vtx* - Vortelan 5"))) << "the key did not land";
        keys(QStringLiteral("ctrl+z"));
        EXPECT_TRUE(waitForTitle(program, QStringLiteral("other.vtx - Vortelan 5")));
        EXPECT_EQ(cancelsLogged(), cancels) << "the load ended before its cancel";

        if (c.byEscape) {
            keys(QStringLiteral("Escape"));
        } else {
            // The status bar's Cancel, at its right end.
            const QRect place = windowGeometry(main);
            ASSERT_TRUE(clickAt(main, place.width() - 65, place.height() - 15));
        }
        ASSERT_TRUE(waitForCancelsLogged(++cancels)) << log().toStdString();
        EXPECT_TRUE(log().contains(QStringLiteral("Unable to open file '%1'. %2.").arg(peer.url(route), cancelled)))
            << log().toStdString();
        QThread::msleep(500);
        EXPECT_TRUE(screenshot(QStringLiteral("web-include-cancelled-%1.png").arg(QFileInfo(name).baseName())));
        // A row of the message list says why, as Copy takes it: the second, below the display's warning,
        // or the first where there is none.
        const QString reason = QStringLiteral("Unable to open file '%1'. %2.").arg(peer.url(route), cancelled);
        QString copied;
        for (int row = 0; row < 2 && copied != reason; ++row) {
            ASSERT_TRUE(clickAt(main, 500, 540 - 37 * row));
            keys(QStringLiteral("ctrl+c"));
            QElapsedTimer waited;
            waited.start();
            do {
                QThread::msleep(200);
                QByteArray output;
                copied = vtdev({QStringLiteral("clipboard")}, &output) ? QString::fromUtf8(output) : QString();
            } while (copied != reason && waited.elapsed() < 3000);
        }
        EXPECT_EQ(copied, reason);
    }

    // Run Monkey of the stalled script: its loading window has the Cancel, and Escape takes it there too.
    ASSERT_TRUE(startCommand(program, QStringLiteral("stalled.vtx"), QStringLiteral("alt+F5")));
    ASSERT_TRUE(waitForRequests(QStringLiteral("/stalled/s.vtx"), 2));
    ASSERT_FALSE(focusedWindow(program, QStringLiteral("^Loading Vortelan Experiment")).isEmpty());
    QThread::msleep(500);
    EXPECT_TRUE(screenshot(QStringLiteral("web-include-loading-run.png")));
    keys(QStringLiteral("Escape"));
    ASSERT_TRUE(waitForCancelsLogged(++cancels)) << log().toStdString();
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("stalled.vtx - Vortelan 5"))) << "the window did not come back";
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("stalled*.vtdat")}, QDir::Files).isEmpty());

    // The workbench goes on as before: Run Monkey of the other script reads its include and runs.
    ASSERT_TRUE(startCommand(program, QStringLiteral("pieces.vtx"), QStringLiteral("alt+F5")));
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(dir.filePath(QStringLiteral("pieces_raw.vtdat"))) && waited.elapsed() < 120000)
        QThread::msleep(200);
    // The record is written at the trial's end; the program answers again once the run is over.
    EXPECT_TRUE(waitForTitle(program, QStringLiteral("pieces.vtx - Vortelan 5")));
    EXPECT_EQ(records(QStringLiteral("pieces_raw.vtdat")).size(), 1) << log().toStdString();
    EXPECT_EQ(requestsTo(QStringLiteral("/pieces/s.vtx")), 2);
    EXPECT_EQ(cancelsLogged(), cancels);

    // File > Exit while a script loads ends the load, then the workbench.
    ASSERT_TRUE(startCommand(program, QStringLiteral("stalled.vtx"), QStringLiteral("F7")));
    ASSERT_TRUE(waitForRequests(QStringLiteral("/stalled/s.vtx"), 3));
    ASSERT_FALSE(focusedWindow(program, QStringLiteral("^stalled.vtx - Vortelan 5$")).isEmpty());
    exitThroughFileMenu(program);
    EXPECT_EQ(cancelsLogged(), cancels + 1);
}

// A batch run from the workbench (Run Monkey) whose stalled.vtx waits for its include: that script's
// loading window comes in front, above the plain window that stands between the batch's scripts, takes
// the keys, and Escape there ends the load and the batch, whether the stalled script follows another
// or comes first. (The loading window stayed behind the plain window, or came without its Cancel, and
// nothing ended the load.)
TEST_F(WebIncludeLoadsXvfb, ABatchsStalledIncludeIsCancelledByEscapeOnItsLoadingWindow)
{
    if (!startWindowManager())
        GTEST_SKIP() << "no window manager (openbox) could be started";
    write(QStringLiteral("local.vtx"), "<text w>\n/items = (\"a\")\n</text>\n\n<trial t>\n/stimulusframes = [1 = w]\n"
                                       "/validresponse = (\" \")\n</trial>\n\n<block b>\n/trials = [1 = t]\n</block>\n");
    write(QStringLiteral("after.vtx"), "<batch main>\n/file = \"local.vtx\"\n/file = \"stalled.vtx\"\n</batch>\n");
    write(QStringLiteral("first.vtx"), "<batch main>\n/file = \"stalled.vtx\"\n/file = \"local.vtx\"\n</batch>\n");
    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(startMainWindow(program));
    const QString route = QStringLiteral("/stalled/s.vtx");
    const QString loadingTitle = QStringLiteral("^Loading Vortelan Experiment");
    struct Case
    {
        const char* batch;
        int localRecords; // of both runs so far
    };
    int cancels = 0;
    for (const Case& c : {Case{"after.vtx", 1}, Case{"first.vtx", 1}}) {
        SCOPED_TRACE(c.batch);
        const QString name = QLatin1String(c.batch);
        const int before = requestsTo(route);
        ASSERT_TRUE(startCommand(program, name, QStringLiteral("alt+F5")));
        ASSERT_TRUE(waitForRequests(route, before + 1));
        QString loading;
        QElapsedTimer waited;
        waited.start();
        while (loading.isEmpty() && waited.elapsed() < 30000) {
            loading = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), loadingTitle})
                          .section(QLatin1Char('\n'), 0, 0)
                          .trimmed();
            QThread::msleep(100);
        }
        ASSERT_FALSE(loading.isEmpty()) << "the loading window never showed";
        // In front of everything, with the keys, as the window manager has it: no click or focus from here.
        EXPECT_TRUE(waitForActive(loading)) << "active: " << active().toStdString();
        EXPECT_EQ(stacking().value(stacking().size() - 1), loading) << stacking().join(QLatin1Char(' ')).toStdString();
        QThread::msleep(500);
        EXPECT_TRUE(screenshot(QStringLiteral("batch-loading-%1.png").arg(QFileInfo(name).baseName())));
        keys(QStringLiteral("Escape"));
        ASSERT_TRUE(waitForCancelsLogged(++cancels)) << log().toStdString();
        EXPECT_TRUE(waitForTitle(program, name + QStringLiteral(" - Vortelan 5"))) << "the window did not come back";
        EXPECT_EQ(records(QStringLiteral("local_raw.vtdat")).size(), c.localRecords);
        EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("stalled*.vtdat")}, QDir::Files).isEmpty());
    }
    endWorkbench(program);
}

// File > Exit while a script's include stalls, with a file and a new script changed: each is asked
// about once (No), the load ends, and so does the workbench. (Each question came twice: once before
// the load was ended and again after it.)
TEST_F(WebIncludeLoadsXvfb, AnExitDuringALoadAsksAboutEachChangedDocumentOnce)
{
    write(QStringLiteral("other.vtx"), "<text o>\n/items = (\"o\")\n</text>\n");
    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(startWithDocument(program, dir.filePath(QStringLiteral("other.vtx"))));
    typeAtTheEnd(QStringLiteral("x"));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("other.vtx* - Vortelan 5")));
    keys(QStringLiteral("ctrl+n"));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("(new script) - Vortelan 5")));
    type(QStringLiteral("x"));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("(new script)* - Vortelan 5")));
    ASSERT_TRUE(startCommand(program, QStringLiteral("stalled.vtx"), QStringLiteral("F7")));
    ASSERT_TRUE(waitForRequests(QStringLiteral("/stalled/s.vtx"), 1));
    ASSERT_FALSE(focusedWindow(program, QStringLiteral("^stalled.vtx - Vortelan 5$")).isEmpty());

    // Every question is answered No, and counted, until the program has ended.
    ASSERT_FALSE(askToExit(program).isEmpty()) << "Exit asked nothing about the changed documents";
    QStringList questions;
    QElapsedTimer waited;
    waited.start();
    while (program.state() == QProcess::Running && waited.elapsed() < 120000) {
        const QString box = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                     QStringLiteral("^Vortelan$")})
                                .section(QLatin1Char('\n'), 0, 0)
                                .trimmed();
        if (!box.isEmpty() && !focusedWindow(program, QStringLiteral("^Vortelan$"), 5000).isEmpty()) {
            if (!questions.contains(box))
                questions << box;
            keys(QStringLiteral("n"));
        }
        program.waitForFinished(500);
    }
    EXPECT_EQ(questions.size(), 2) << questions.join(QLatin1Char(' ')).toStdString();
    const QString hang = program.waitOrDescribeHang(testsupport::kRunTimeoutMs);
    ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(cancelsLogged(), 1) << log().toStdString();
    EXPECT_EQ(testsupport::readFile(dir.filePath(QStringLiteral("other.vtx"))), "<text o>\n/items = (\"o\")\n</text>\n");
}

// The workbench open with its log viewer while a run from a terminal cuts the log, grown past 1 MiB,
// as a new file: the workbench's next line (the viewer's failed save, which Qt's debug output brings
// to the log) goes to the file at the log's path, and the open viewer shows that file and saves it.
// (The workbench's lines went to the old file, which nothing could open any more, and the viewer stayed
// at the old file's last line.)
TEST_F(WorkbenchToolsXvfb, AfterAnotherRunCutsTheLogTheWorkbenchAndItsViewerFollowTheFileAtThePath)
{
    write(QStringLiteral("short.vtx"), "<text w>\n/items = (\"a\")\n</text>\n\n<trial t>\n/stimulusframes = [1 = w]\n"
                                       "/validresponse = (\" \")\n</trial>\n\n<block b>\n/trials = [1 = t]\n</block>\n");
    const QString logPath = xdg.path() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log");
    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(startMainWindow(program, {}, {QStringLiteral("DEBUGVORTELANLOG=2")}));
    const QString dialog =
        openFromMenu(program, {QStringLiteral("alt+t"), QStringLiteral("l")}, QStringLiteral("^Vortelan - Log Viewer - Vortelan.log$"));
    ASSERT_FALSE(dialog.isEmpty()) << "the log viewer never showed";
    {
        QFile file(logPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        const QByteArray line = QByteArray(600, 'g') + "\r\n";
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(file.write(line), line.size());
    }
    const testsupport::RunOutcome run =
        runHere({dir.filePath(QStringLiteral("short.vtx")), QStringLiteral("-s"), QStringLiteral("2"), QStringLiteral("-g"),
                 QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("monkey")});
    ASSERT_NE(run.exitCode, -1000) << run.err.toStdString();
    ASSERT_LT(QFileInfo(logPath).size(), 1048576) << "the run did not cut the log";
    const QString runLine = QStringLiteral("short.vtx'\tGroupID=1\tSubjectID=2\tScript starting...");
    ASSERT_TRUE(log().contains(runLine)) << log().right(2000).toStdString();

    // Save As... (between Copy and Close) into a folder that is not there.
    const QString failed = QStringLiteral("Failed to open ");
    ASSERT_TRUE(clickAt(dialog, 667, 439));
    answerFileDialog(program, QStringLiteral("Save Vortelan Log File As..."), dir.filePath(QStringLiteral("missing/copy.log")));
    QElapsedTimer waited;
    waited.start();
    while (!log().contains(failed) && waited.elapsed() < 30000)
        QThread::msleep(200);
    EXPECT_TRUE(log().contains(failed)) << "the workbench's line is not in the file at the log's path";

    // The viewer saves the file at the path, with the run's line and the workbench's. Saved again while
    // the viewer has not yet read the newest line.
    const QString copy = dir.filePath(QStringLiteral("copy.log"));
    QByteArray saved;
    waited.restart();
    while (!saved.contains(failed.toUtf8()) && waited.elapsed() < 60000 && program.state() == QProcess::Running) {
        QFile::remove(copy);
        focusedWindow(program, QStringLiteral("^Vortelan - Log Viewer - Vortelan.log$"));
        ASSERT_TRUE(clickAt(dialog, 667, 439));
        answerFileDialog(program, QStringLiteral("Save Vortelan Log File As..."), copy);
        QElapsedTimer written;
        written.start();
        while (!QFileInfo::exists(copy) && written.elapsed() < 10000)
            QThread::msleep(100);
        saved = testsupport::readFile(copy);
    }
    EXPECT_TRUE(saved.contains(failed.toUtf8())) << saved.right(2000).constData();
    EXPECT_TRUE(saved.contains(runLine.toUtf8()));
    EXPECT_EQ(saved, testsupport::readFile(logPath).left(saved.size()));
    endWorkbench(program);
}

namespace {

// Fills the file system that holds path until it takes nothing more.
void fillUp(const QString& path)
{
    QFile filler(path);
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size()) {
    }
    // The last blocks of a tmpfs go a byte at a time.
    while (filler.write("f", 1) == 1) {
    }
}

} // namespace

// A script saved on a full disk: small enough to sit in the save's buffer until the end, it used to
// be renamed into place empty, the original gone and the tab marked saved.
TEST_F(WorkbenchXvfbEndToEnd, ASaveOnAFullDiskSaysSoAndKeepsTheFileAndTheEdit)
{
    const QString folder = dir.filePath(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkpath(folder));
    testsupport::Tmpfs tmpfs(folder);
    if (!tmpfs.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here (" << tmpfs.error().toStdString()
                     << "); ASaveToADiskRefusingEveryWriteKeepsTheFile covers the same save";
    const QString path = folder + QStringLiteral("/stroop.vtx");
    ASSERT_TRUE(QFile::copy(QStringLiteral(VORTELAN_EXAMPLES "/stroop.vtx"), path));
    fillUp(folder + QStringLiteral("/filler"));

    testsupport::ProgramProcess program;
    saveOnARefusingDisk(program, folder, QStringLiteral("save-on-full-disk.png"));
    // With room again the same Ctrl+S writes the edit.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/filler")));
    keys(QStringLiteral("ctrl+s"));
    EXPECT_TRUE(waitForTitle(program, QStringLiteral("stroop.vtx - Vortelan 5")));
    const QByteArray saved = testsupport::readFile(path);
    EXPECT_TRUE(saved.startsWith(testsupport::readFile(QStringLiteral(VORTELAN_EXAMPLES "/stroop.vtx"))));
    EXPECT_TRUE(saved.endsWith("typed")) << saved.right(40).toStdString();
    exitThroughFileMenu(program);
}

// The same refusal where no file system can be mounted: every write into the folder fails as on a
// full disk (through the test's preloaded failing-disk layer).
TEST_F(WorkbenchXvfbEndToEnd, ASaveToADiskRefusingEveryWriteKeepsTheFile)
{
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("refusing"))));
    const QString folder = QFileInfo(dir.filePath(QStringLiteral("refusing"))).canonicalFilePath();
    ASSERT_TRUE(QFile::copy(QStringLiteral(VORTELAN_EXAMPLES "/stroop.vtx"), folder + QStringLiteral("/stroop.vtx")));
    testsupport::ProgramProcess program;
    saveOnARefusingDisk(program, folder, QStringLiteral("save-refused-by-disk.png"),
                        {QStringLiteral("LD_PRELOAD=" VORTELAN_SLOW_SYNC_SHIM), QStringLiteral("SLOW_SYNC_MS=0"),
                         QStringLiteral("FULL_DISK_FOLDER=") + folder});
    // The edit can go nowhere: the program is ended without its question about unsaved documents.
    program.killGroup();
}

// What opened is saved whole: a NUL byte in a script, and a script in UTF-16 with its byte-order mark,
// which names its encoding: it opens without a question and is saved in UTF-16, mark and all.
TEST_F(WorkbenchXvfbEndToEnd, EverythingThatOpenedIsSavedWhole)
{
    const QString script = QStringLiteral("<text hello>\n/ items = (\"hi\")\n</text>\n");
    const QByteArray withNul =
        QByteArray("<text hello>\n// a note ") + '\0' + QByteArray(" in a comment\n/ items = (\"hi\")\n</text>\n");
    write(QStringLiteral("nul.vtx"), withNul);
    const auto utf16 = [](const QString& text) {
        return QByteArray("\xff\xfe", 2) + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    };
    write(QStringLiteral("utf16.vtx"), utf16(script));

    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(startMainWindow(program));

    openThroughTheFileMenu(program, dir.filePath(QStringLiteral("nul.vtx")));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("nul.vtx - Vortelan 5")));
    typeAtTheEnd(QStringLiteral("typed"));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("nul.vtx* - Vortelan 5")));
    keys(QStringLiteral("ctrl+s"));
    EXPECT_TRUE(waitForTitle(program, QStringLiteral("nul.vtx - Vortelan 5")));
    EXPECT_EQ(testsupport::readFile(dir.filePath(QStringLiteral("nul.vtx"))), withNul + "typed");

    openThroughTheFileMenu(program, dir.filePath(QStringLiteral("utf16.vtx")));
    // Opened with no key pressed: no question stood in the way.
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("utf16.vtx - Vortelan 5")));
    typeAtTheEnd(QStringLiteral("typed"));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("utf16.vtx* - Vortelan 5")));
    keys(QStringLiteral("ctrl+s"));
    EXPECT_TRUE(waitForTitle(program, QStringLiteral("utf16.vtx - Vortelan 5")));
    EXPECT_EQ(testsupport::readFile(dir.filePath(QStringLiteral("utf16.vtx"))), utf16(script + QStringLiteral("typed")));
    exitThroughFileMenu(program);
}

// A Save As that fails leaves the document on its own file: the next Ctrl+S saves there.
TEST_F(WorkbenchXvfbEndToEnd, AFailedSaveAsKeepsTheDocumentOnItsFile)
{
    const QString path = dir.filePath(QStringLiteral("stroop.vtx"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VORTELAN_EXAMPLES "/stroop.vtx"), path));
    const QByteArray original = testsupport::readFile(path);
    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(startMainWindow(program));
    openThroughTheFileMenu(program, path);
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("stroop.vtx - Vortelan 5")));
    typeAtTheEnd(QStringLiteral("typed"));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("stroop.vtx* - Vortelan 5")));

    keys(QStringLiteral("ctrl+shift+s"));
    answerFileDialog(program, QStringLiteral("Save Vortelan script file"), dir.filePath(QStringLiteral("missing/x.vtx")));
    dismissErrorBox(program, QStringLiteral("save-as-failed.png"));
    EXPECT_TRUE(waitForTitle(program, QStringLiteral("stroop.vtx* - Vortelan 5")));
    EXPECT_EQ(testsupport::readFile(path), original);

    keys(QStringLiteral("ctrl+s"));
    EXPECT_TRUE(waitForTitle(program, QStringLiteral("stroop.vtx - Vortelan 5")));
    EXPECT_EQ(testsupport::readFile(path), original + "typed");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("missing"))));
    exitThroughFileMenu(program);
}

// A data file edited in the data editor and saved stays one the runtime appends to: its last row
// keeps its CR LF, and the next run adds its records instead of setting the file aside.
TEST_F(WorkbenchXvfbEndToEnd, ADataFileSavedInTheEditorTakesTheNextRunsRecords)
{
    ASSERT_TRUE(QFile::copy(QStringLiteral(VORTELAN_EXAMPLES "/rt.vtx"), dir.filePath(QStringLiteral("rt.vtx"))));
    const QStringList run = {QStringLiteral("rt.vtx"), QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"),
                             QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("monkey")};
    const testsupport::RunOutcome first = runHere(run);
    ASSERT_EQ(first.exitCode, 1) << first.err.toStdString();
    const QString data = dir.filePath(QStringLiteral("rt_raw.vtdat"));
    const int rows = records(QStringLiteral("rt_raw.vtdat")).size();
    ASSERT_GT(rows, 0);

    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(startWithDocument(program, data));
    // The last row's last cell takes a new value.
    keys(QStringLiteral("ctrl+End"));
    type(QStringLiteral("7"));
    keys(QStringLiteral("Return"));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("rt_raw.vtdat* - Vortelan 5")));
    keys(QStringLiteral("ctrl+s"));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("rt_raw.vtdat - Vortelan 5")));
    EXPECT_TRUE(screenshot(QStringLiteral("save-data-file.png")));
    exitThroughFileMenu(program);
    const QByteArray saved = testsupport::readFile(data);
    EXPECT_TRUE(saved.endsWith("\t7\r\n")) << saved.right(40).toStdString();

    const testsupport::RunOutcome second = runHere(run);
    ASSERT_EQ(second.exitCode, 1) << second.err.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.altered.*")}, QDir::Files), QStringList());
    EXPECT_FALSE(log().contains(QStringLiteral("Found invalid line termination")));
    EXPECT_GE(records(QStringLiteral("rt_raw.vtdat")).size(), 2 * rows) << "the second run's records follow the first's";
}

// Another program appends a record to a data file while its tab has an edit: Ctrl+S asks before it
// writes the tab's older table over it. Escape keeps both (the file its record, the tab its edit);
// Reload brings the record into the tab; the next edit then saves every record.
TEST_F(WorkbenchXvfbEndToEnd, ASaveAsksBeforeWritingOverARecordAppendedToItsFile)
{
    const QByteArray table = "subject\tlatency\r\n1\t300\r\n1\t310\r\n";
    write(QStringLiteral("w.vtdat"), table);
    const QString path = dir.filePath(QStringLiteral("w.vtdat"));
    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(startWithDocument(program, path));
    keys(QStringLiteral("ctrl+End"));
    type(QStringLiteral("7"));
    keys(QStringLiteral("Return"));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("w.vtdat* - Vortelan 5")));
    QFile appending(path);
    ASSERT_TRUE(appending.open(QIODevice::Append));
    appending.write("2\t290\r\n");
    appending.close();
    const QByteArray appended = table + "2\t290\r\n";

    keys(QStringLiteral("ctrl+s"));
    ASSERT_FALSE(focusedWindow(program, QStringLiteral("^Vortelan$")).isEmpty()) << "the save asked nothing";
    QThread::msleep(300);
    EXPECT_TRUE(screenshot(QStringLiteral("changed-on-disk-save-question.png")));
    keys(QStringLiteral("Escape"));
    EXPECT_TRUE(waitForTitle(program, QStringLiteral("w.vtdat* - Vortelan 5"))) << "the tab keeps its edit";
    QThread::msleep(500);
    EXPECT_EQ(testsupport::readFile(path), appended);
    EXPECT_TRUE(screenshot(QStringLiteral("changed-on-disk-save-cancelled.png")));

    // Asked again; Reload this time: the tab shows the file, the record in its last row.
    keys(QStringLiteral("ctrl+s"));
    ASSERT_FALSE(focusedWindow(program, QStringLiteral("^Vortelan$")).isEmpty()) << "the second save asked nothing";
    QThread::msleep(300);
    keys(QStringLiteral("r"));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("w.vtdat - Vortelan 5")));
    QThread::msleep(500);
    EXPECT_TRUE(screenshot(QStringLiteral("changed-on-disk-reloaded.png")));
    EXPECT_EQ(testsupport::readFile(path), appended);

    keys(QStringLiteral("ctrl+End"));
    type(QStringLiteral("5"));
    keys(QStringLiteral("Return"));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("w.vtdat* - Vortelan 5")));
    keys(QStringLiteral("ctrl+s"));
    EXPECT_TRUE(waitForTitle(program, QStringLiteral("w.vtdat - Vortelan 5")));
    EXPECT_EQ(testsupport::readFile(path), table + "2\t5\r\n");
    exitThroughFileMenu(program);
}

// A script rewritten by another editor, its tab without changes: Ctrl+S asks too, and Escape keeps the
// other editor's text. The tab then shows that text: what is typed next is saved after it.
TEST_F(WorkbenchXvfbEndToEnd, AScriptChangedByAnotherEditorIsNotOverwrittenByAnUnchangedTab)
{
    const QByteArray mine = "<text mine>\n/items = (\"a\")\n</text>\n";
    const QByteArray theirs = "<text theirs>\n/items = (\"b\")\n</text>\n";
    write(QStringLiteral("s.vtx"), mine);
    const QString path = dir.filePath(QStringLiteral("s.vtx"));
    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(startWithDocument(program, path));
    // The window is active before the other editor writes: its activation, which a busy machine may
    // deliver late, would show the unchanged tab the new text at once, and the save would have nothing
    // to ask.
    ASSERT_FALSE(focusedWindow(program, QStringLiteral("^s\\.vtx - Vortelan 5$")).isEmpty());
    QThread::msleep(500);
    testsupport::writeFile(path, theirs);
    keys(QStringLiteral("ctrl+s"));
    // Either way the other editor's text stays: asked, Escape keeps it; else the tab had followed it.
    if (!focusedWindow(program, QStringLiteral("^Vortelan$"), 15000).isEmpty())
        keys(QStringLiteral("Escape"));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("s.vtx - Vortelan 5")));
    QThread::msleep(800);
    EXPECT_EQ(testsupport::readFile(path), theirs);
    EXPECT_TRUE(screenshot(QStringLiteral("changed-on-disk-script-reloaded.png")));
    typeAtTheEnd(QStringLiteral("x"));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("s.vtx* - Vortelan 5")));
    keys(QStringLiteral("ctrl+s"));
    EXPECT_TRUE(waitForTitle(program, QStringLiteral("s.vtx - Vortelan 5")));
    EXPECT_EQ(testsupport::readFile(path), theirs + "x");
    exitThroughFileMenu(program);
}

// The workbench's own Run Monkey appends its records to a data file open in another tab: the tab shows
// them when it is next shown, and an edit saved there keeps every record of both runs.
TEST_F(WorkbenchXvfbEndToEnd, RecordsOfTheWorkbenchsOwnRunAreKeptByASaveFromTheDataTab)
{
    ASSERT_TRUE(QFile::copy(QStringLiteral(VORTELAN_EXAMPLES "/rt.vtx"), dir.filePath(QStringLiteral("rt.vtx"))));
    const testsupport::RunOutcome first = runHere({QStringLiteral("rt.vtx"), QStringLiteral("-s"), QStringLiteral("1"),
                                                    QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"),
                                                    QStringLiteral("monkey")});
    ASSERT_EQ(first.exitCode, 1) << first.err.toStdString();
    const QString data = dir.filePath(QStringLiteral("rt_raw.vtdat"));
    const int rows = records(QStringLiteral("rt_raw.vtdat")).size();
    ASSERT_GT(rows, 0);

    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(startWithDocument(program, data));
    openThroughTheFileMenu(program, dir.filePath(QStringLiteral("rt.vtx")));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("rt.vtx - Vortelan 5")));
    // Run Monkey, its ids as they are offered.
    keys(QStringLiteral("alt+F5"));
    ASSERT_FALSE(focusedWindow(program, QStringLiteral("^Subject and Group Codes$")).isEmpty()) << "no ids asked for";
    keys(QStringLiteral("Return"));
    QElapsedTimer waited;
    waited.start();
    while (records(QStringLiteral("rt_raw.vtdat")).size() < 2 * rows && waited.elapsed() < 120000)
        QThread::msleep(500);
    ASSERT_EQ(records(QStringLiteral("rt_raw.vtdat")).size(), 2 * rows) << "the run wrote no records";
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("rt.vtx - Vortelan 5"))) << "the window did not come back";

    // The data tab, shown again, holds both runs; its last cell edited and saved.
    openThroughTheFileMenu(program, data);
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("rt_raw.vtdat - Vortelan 5")))
        << shownWindows().join(QStringLiteral(" | ")).toStdString();
    QThread::msleep(800);
    keys(QStringLiteral("ctrl+End"));
    EXPECT_TRUE(screenshot(QStringLiteral("changed-on-disk-run-records-shown.png")));
    type(QStringLiteral("7"));
    keys(QStringLiteral("Return"));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("rt_raw.vtdat* - Vortelan 5")));
    keys(QStringLiteral("ctrl+s"));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("rt_raw.vtdat - Vortelan 5"))) << "the save asked or failed";
    exitThroughFileMenu(program);
    EXPECT_EQ(records(QStringLiteral("rt_raw.vtdat")).size(), 2 * rows);
    const QByteArray saved = testsupport::readFile(data);
    EXPECT_TRUE(saved.endsWith("\t7\r\n")) << saved.right(40).toStdString();
}

// The data file open in the only tab becomes a folder or a pipe while the workbench is in the
// background. Under a window manager, which activates the window again whenever a box closes, the
// question (a tab with an edit) or the failure to read (a tab without) comes once; then the window is
// free, and Save As elsewhere writes what the tab holds.
TEST_F(WorkbenchXvfbEndToEnd, AFileThatBecameAFolderOrAPipeAsksOnceAndLeavesTheWindowFree)
{
    if (!startWindowManager())
        GTEST_SKIP() << "no window manager (openbox) could be started";
    const QByteArray table = "subject\tlatency\r\n1\t300\r\n";
    const struct
    {
        const char* name;
        bool pipe;
        bool edited;
    } cases[] = {
        {"folder-edited", false, true},
        {"pipe-edited", true, true},
        {"folder", false, false},
        {"pipe", true, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        write(QStringLiteral("g.vtdat"), table);
        const QString path = dir.filePath(QStringLiteral("g.vtdat"));
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.vtdat"));
        testsupport::ProgramProcess program;
        ASSERT_NO_FATAL_FAILURE(startWithDocument(program, path));
        if (entry.edited) {
            keys(QStringLiteral("ctrl+End"));
            type(QStringLiteral("7"));
            keys(QStringLiteral("Return"));
            ASSERT_TRUE(waitForTitle(program, QStringLiteral("g.vtdat* - Vortelan 5")));
        }
        const QString window = focusedWindow(program, QStringLiteral("^g\\.vtdat\\*? - Vortelan 5$"));
        ASSERT_FALSE(window.isEmpty());
        ASSERT_TRUE(QFile::remove(path));
        if (entry.pipe)
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            ASSERT_TRUE(QDir().mkdir(path));

        activateAgain(program);
        const QString box = focusedWindow(program, entry.edited ? QStringLiteral("^Vortelan$") : QStringLiteral("^Vortelan Error$"), 30000);
        ASSERT_FALSE(box.isEmpty()) << "nothing was asked or reported";
        QThread::msleep(300);
        EXPECT_TRUE(screenshot(QStringLiteral("file-became-%1.png").arg(QLatin1String(entry.name))));
        // Keep (Escape) for the question, OK for the failure.
        keys(entry.edited ? QStringLiteral("Escape") : QStringLiteral("Return"));
        EXPECT_TRUE(staysFree(program)) << "asked or reported again";
        EXPECT_TRUE(screenshot(QStringLiteral("file-became-%1-free.png").arg(QLatin1String(entry.name))));

        keys(QStringLiteral("ctrl+shift+s"));
        answerFileDialog(program, QStringLiteral("Save Vortelan data file"), elsewhere);
        EXPECT_TRUE(waitForTitle(program, QStringLiteral("elsewhere.vtdat - Vortelan 5")));
        EXPECT_EQ(testsupport::readFile(elsewhere),
                  entry.edited ? QByteArray("subject\tlatency\r\n1\t7\r\n") : table);
        exitThroughFileMenu(program);
        ASSERT_TRUE(QFile::remove(elsewhere));
        if (entry.pipe)
            ASSERT_TRUE(QFile::remove(path));
        else
            ASSERT_TRUE(QDir().rmdir(path));
    }
}

// A megabyte of random bytes opened by mistake as a data file: "Select a Language" comes without the
// window being held for long (how long is printed), and Cancel leaves the window as it was.
TEST_F(WorkbenchXvfbEndToEnd, AMegabyteOfRandomBytesIsAskedAboutSoon)
{
    QByteArray noise(1 << 20, Qt::Uninitialized);
    quint32 state = 2463534242u;
    for (char& byte : noise) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = char(state);
    }
    write(QStringLiteral("x.vtdat"), noise);
    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(startMainWindow(program));
    // Timed from the Return that accepts the file dialog; the field's completer may take the first.
    keys(QStringLiteral("ctrl+o"));
    const QString open = QStringLiteral("^Select a file to open in Vortelan$");
    ASSERT_FALSE(focusedWindow(program, open).isEmpty());
    keys(QStringLiteral("ctrl+a"));
    type(dir.filePath(QStringLiteral("x.vtdat")));
    QElapsedTimer waited;
    waited.start();
    QString dialog;
    for (int tries = 0; tries < 5 && dialog.isEmpty(); ++tries) {
        if (!xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), open}).isNull())
            keys(QStringLiteral("Return"));
        dialog = focusedWindow(program, QStringLiteral("^Select a Language$"), 1000 + tries * 30000);
    }
    ASSERT_FALSE(dialog.isEmpty()) << "no language was asked for";
    std::printf("\"Select a Language\" came %lld ms after the file dialog closed\n", waited.elapsed());
    QThread::msleep(300);
    EXPECT_TRUE(screenshot(QStringLiteral("random-bytes-language.png")));
    keys(QStringLiteral("Escape"));
    const QString window = focusedWindow(program, QStringLiteral("Vortelan 5$"));
    ASSERT_FALSE(window.isEmpty());
    EXPECT_FALSE(xdotool({QStringLiteral("getwindowname"), window}).contains(QStringLiteral("x.vtdat")));
    exitThroughFileMenu(program);
}

// Save As from a new script onto a file open and changed in another tab: after the file dialog's own
// question, the workbench says the file is open there; Yes replaces it and closes that tab, so one tab
// shows the file and no stale copy is left to be saved over it.
TEST_F(WorkbenchXvfbEndToEnd, SaveAsOntoAFileOpenInAnotherTabLeavesOneTab)
{
    write(QStringLiteral("b.vtx"), "<text b>\n</text>\n");
    const QString path = dir.filePath(QStringLiteral("b.vtx"));
    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(startWithDocument(program, path));
    typeAtTheEnd(QStringLiteral("stale"));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("b.vtx* - Vortelan 5")));
    keys(QStringLiteral("ctrl+n"));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("(new script) - Vortelan 5")));
    type(QStringLiteral("chosen"));
    keys(QStringLiteral("Escape"));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("(new script)* - Vortelan 5")));

    keys(QStringLiteral("ctrl+shift+s"));
    const QString title = QStringLiteral("^Save Vortelan script file$");
    const QString fileDialog = focusedWindow(program, title);
    ASSERT_FALSE(fileDialog.isEmpty()) << "no Save As dialog";
    QThread::msleep(300);
    keys(QStringLiteral("ctrl+a"));
    type(path);
    QThread::msleep(300);
    keys(QStringLiteral("Return"));
    // The file dialog's own "already exists" question, under the dialog's title, is answered Yes; the
    // workbench's follows. Return goes again when the name field's completer took the first.
    QString asked;
    QElapsedTimer waited;
    waited.start();
    while (asked.isEmpty() && waited.elapsed() < 30000 && program.state() == QProcess::Running) {
        QThread::msleep(500);
        if (!xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                      QStringLiteral("^Vortelan$")}).trimmed().isEmpty()) {
            asked = focusedWindow(program, QStringLiteral("^Vortelan$"));
            break;
        }
        QString replaceQuestion;
        const QString ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title});
        for (const QString& id : ids.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
            if (id != fileDialog)
                replaceQuestion = id;
        }
        if (!replaceQuestion.isEmpty()) {
            xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), replaceQuestion});
            keys(QStringLiteral("y"));
        } else if (!ids.trimmed().isEmpty()) {
            keys(QStringLiteral("Return"));
        }
    }
    ASSERT_FALSE(asked.isEmpty()) << "the workbench did not say the file is open in another tab";
    QThread::msleep(300);
    EXPECT_TRUE(screenshot(QStringLiteral("save-as-onto-open-tab-question.png")));
    keys(QStringLiteral("y"));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("b.vtx - Vortelan 5")));
    QThread::msleep(500);
    EXPECT_TRUE(screenshot(QStringLiteral("save-as-onto-open-tab-one-tab.png")));
    EXPECT_EQ(testsupport::readFile(path), QByteArray("chosen"));
    // No tab is left with changes: Exit asks nothing.
    exitThroughFileMenu(program);
    EXPECT_EQ(testsupport::readFile(path), QByteArray("chosen"));
}

// A script with the longest name the file system takes, opened once, used to make every later start's
// window 2,411 pixels wide through its entry on the start page, the explorer and the docks' buttons
// off the screen for good. The window keeps the size it has without it, the name shows shortened in
// its middle, and the settings keep the whole path.
TEST_F(WorkbenchXvfbEndToEnd, AScriptsLongNameLeavesTheWindowOnTheScreenAndShowsShortened)
{
    const QString head = QStringLiteral("first-");
    const QString tail = QStringLiteral("-last.vtx");
    const QString name = head + QString(255 - head.size() - tail.size(), QLatin1Char('n')) + tail;
    ASSERT_EQ(name.toUtf8().size(), 255);
    write(name, "<text t>\n/items = (\"a\")\n</text>\n");
    const QString path = QFileInfo(dir.filePath(name)).canonicalFilePath();
    ASSERT_FALSE(path.isEmpty()) << "the file system took no file of that name";
    const QRect screen(0, 0, 1024, 768);

    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(startMainWindow(program));
    const QRect plain = windowGeometry(focusedWindow(program, QStringLiteral("Vortelan 5$")));
    ASSERT_TRUE(screen.contains(plain)) << plain.width() << 'x' << plain.height() << '+' << plain.x() << '+' << plain.y();
    openThroughTheFileMenu(program, path);
    const QString window = focusedWindow(program, QStringLiteral("^first-n+.+n+-last\\.vtx - Vortelan 5$"));
    ASSERT_FALSE(window.isEmpty()) << "the script never opened";
    const QString title = xdotool({QStringLiteral("getwindowname"), window}).trimmed();
    EXPECT_TRUE(title.contains(QChar(0x2026))) << title.toStdString();
    EXPECT_LT(title.size(), name.size()) << title.toStdString();
    QThread::msleep(500);
    EXPECT_EQ(windowGeometry(window).size(), plain.size()) << "the open script grew the window";
    EXPECT_TRUE(screenshot(QStringLiteral("long-name-open.png")));
    exitThroughFileMenu(program);
    const QSettings settings(xdg.path() + QStringLiteral("/config/Cobaltwerks/Vortelan.ini"), QSettings::IniFormat);
    EXPECT_EQ(settings.value(QStringLiteral("5/File1")).toString(), path) << "the settings keep the whole path";

    testsupport::ProgramProcess again;
    ASSERT_NO_FATAL_FAILURE(startMainWindow(again));
    const QString restartedWindow = focusedWindow(again, QStringLiteral("Vortelan 5$"));
    const QRect restarted = windowGeometry(restartedWindow);
    EXPECT_EQ(restarted.size(), plain.size()) << restarted.width() << 'x' << restarted.height();
    EXPECT_TRUE(screen.contains(restarted)) << restarted.width() << 'x' << restarted.height() << '+' << restarted.x() << '+'
                                            << restarted.y();
    QThread::msleep(500);
    EXPECT_TRUE(screenshot(QStringLiteral("long-name-start-page.png")));
    // The pointer on the start page's entry, below the heading: its tip.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), restartedWindow, QStringLiteral("200"), QStringLiteral("437")});
    QThread::msleep(1500);
    EXPECT_TRUE(screenshot(QStringLiteral("long-name-start-page-tip.png")));
    // File opens on Alt+F, and its Recent Files on R.
    keys(QStringLiteral("alt+f"));
    QThread::msleep(500);
    keys(QStringLiteral("r"));
    QThread::msleep(800);
    EXPECT_TRUE(screenshot(QStringLiteral("long-name-recent-menu.png")));
    keys(QStringLiteral("Escape"));
    keys(QStringLiteral("Escape"));
    QThread::msleep(300);
    exitThroughFileMenu(again);
}

namespace {

// The lines of link text (the start page's royal blue) in the part of a screenshot, top to bottom:
// each as the box of its link pixels. Narrower marks, such as the docks' tab icons, are left out.
QList<QRect> linkLines(const QImage& shot, const QRect& part)
{
    const auto isLink = [](QRgb pixel) { return qBlue(pixel) > 150 && qBlue(pixel) - qRed(pixel) > 60; };
    QList<QRect> lines;
    QRect line;
    for (int y = part.top(); y <= part.bottom() + 1; ++y) {
        QRect row;
        if (y <= part.bottom())
            for (int x = part.left(); x <= part.right(); ++x)
                if (isLink(shot.pixel(x, y)))
                    row |= QRect(x, y, 1, 1);
        if (!row.isNull()) {
            line |= row;
        } else if (!line.isNull()) {
            if (line.width() >= 24)
                lines << line;
            line = QRect();
        }
    }
    return lines;
}

} // namespace

// Ten scripts in Recent Files made the start page ask for 804 pixels, and the main window as many on a
// 768-pixel screen: its status bar and the docks' bottom lay below the screen. The window, its frame
// and its smallest size now fit the screen; the list shows the entries that fit, and scrolls to the
// rest, where its last entry opens its script. A screen with the room shows the whole list, as ever.
TEST_F(WorkbenchXvfbEndToEnd, ManyRecentFilesLeaveTheWindowOnTheScreenAndScrollToTheLast)
{
    QStringList shortNames;
    for (int i = 1; i <= 10; ++i)
        shortNames << QStringLiteral("s%1.vtx").arg(i);
    QStringList longNames;
    for (int i = 1; i <= 5; ++i) {
        const QString head = QStringLiteral("first%1-").arg(i);
        const QString tail = QStringLiteral("-last.vtx");
        longNames << head + QString(255 - head.size() - tail.size(), QLatin1Char('n')) + tail;
    }
    struct Case
    {
        const char* what;
        QSize screen;
        QStringList names;
        // The title of the last entry's script.
        QString lastTitle;
        bool scrolls;
    };
    const QList<Case> cases = {
        {"ten short names", QSize(1024, 768), shortNames, QStringLiteral("^s9\\.vtx - Vortelan 5$"), true},
        {"five long names", QSize(1024, 768), longNames, QStringLiteral("^first5-n+.+n+-last\\.vtx - Vortelan 5$"), false},
        {"ten short names on a tall screen", QSize(1280, 1024), shortNames, QStringLiteral("^s9\\.vtx - Vortelan 5$"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString shot = QString::fromLatin1(c.what).replace(QLatin1Char(' '), QLatin1Char('-'));
        ASSERT_TRUE(startServer(c.screen)) << server->error().toStdString();
        writeRecentFiles(c.names);
        testsupport::ProgramProcess program;
        ASSERT_NO_FATAL_FAILURE(startMainWindow(program));
        const QString window = focusedWindow(program, QStringLiteral("Vortelan 5$"));
        expectOnTheScreen(window, QRect(QPoint(0, 0), c.screen));

        // The start page's left half, below the tool bar.
        const QRect geometry = windowGeometry(window);
        const QRect page(geometry.left() + 20, geometry.top() + 140, geometry.width() / 2 - 20, geometry.height() - 140);
        const QString away = QString::number(geometry.right() - 5);
        const auto entries = [&](const QString& name) {
            // The pointer off the list, so that no entry's tip covers it.
            xdotool({QStringLiteral("mousemove"), away, QString::number(geometry.top() + 60)});
            QThread::msleep(500);
            EXPECT_TRUE(screenshot(name));
            return linkLines(QImage(testsupport::artifactsFolder() + QLatin1Char('/') + name), page);
        };
        const QList<QRect> shown = entries(QStringLiteral("recent-%1.png").arg(shot));
        // The page's three links above the list, and at least an entry.
        ASSERT_GE(shown.size(), 4);
        const QPoint lowest = shown.last().center();
        xdotool({QStringLiteral("mousemove"), QString::number(lowest.x()), QString::number(lowest.y()), QStringLiteral("click"),
                 QStringLiteral("--repeat"), QStringLiteral("20"), QStringLiteral("--delay"), QStringLiteral("50"), QStringLiteral("5")});
        const QList<QRect> scrolled = entries(QStringLiteral("recent-%1-scrolled.png").arg(shot));
        ASSERT_GE(scrolled.size(), 4);
        EXPECT_EQ(scrolled != shown, c.scrolls);
        if (!c.scrolls) {
            EXPECT_EQ(shown.size(), 3 + qMin(int(c.names.size()), 9)) << "every entry shows";
        }
        const QPoint last = scrolled.last().center();
        xdotool({QStringLiteral("mousemove"), QString::number(last.x()), QString::number(last.y()), QStringLiteral("click"),
                 QStringLiteral("1")});
        EXPECT_FALSE(focusedWindow(program, c.lastTitle).isEmpty()) << "the last entry opened nothing";
        exitThroughFileMenu(program);
    }
}

// Seven recent files fit the screen whole; two more, opened while a script is in front, lengthen the
// list behind it. Back in front, the start page takes no more than the screen leaves it.
TEST_F(WorkbenchXvfbEndToEnd, AListThatGrewBehindAScriptLeavesTheWindowOnTheScreen)
{
    QStringList names;
    for (int i = 1; i <= 9; ++i)
        names << QStringLiteral("s%1.vtx").arg(i);
    writeRecentFiles(names.mid(0, 7));
    write(names.at(7), "<text t>\n/items = (\"a\")\n</text>\n");
    write(names.at(8), "<text t>\n/items = (\"a\")\n</text>\n");
    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(startWithDocument(program, dir.filePath(names.at(7))));
    openThroughTheFileMenu(program, dir.filePath(names.at(8)));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("s9.vtx - Vortelan 5")));
    // The start page's tab is the first.
    const QString window = focusedWindow(program, QStringLiteral("Vortelan 5$"));
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("40"), QStringLiteral("121"),
             QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("Start Page - Vortelan 5")));
    QThread::msleep(500);
    expectOnTheScreen(window, QRect(0, 0, 1024, 768));
    EXPECT_TRUE(screenshot(QStringLiteral("recent-grew-behind-a-script.png")));
    exitThroughFileMenu(program);
}

// Under a window manager whose frame adds a title bar of 20 pixels, ten recent files made the window
// as tall as the 768-pixel screen and its frame 20 pixels taller: the status bar lay below the
// screen, and as its smallest height was the screen's, maximising could not bring it back. The
// window with its frame now lies inside the screen, and maximised it fills it. A file opened in a
// language, its name as long as the file system takes, asks in a dialog that lies inside the screen too.
TEST_F(WorkbenchXvfbEndToEnd, UnderAWindowManagerTheWindowAndItsDialogsStayOnTheScreen)
{
    if (!startWindowManager())
        GTEST_SKIP() << "no window manager (openbox) could be started";
    const QRect screen(0, 0, 1024, 768);
    QStringList names;
    for (int i = 1; i <= 10; ++i)
        names << QStringLiteral("s%1.vtx").arg(i);
    writeRecentFiles(names);
    const QString head = QStringLiteral("first-");
    const QString tail = QStringLiteral("-last.exp");
    const QString longName = head + QString(255 - head.size() - tail.size(), QLatin1Char('n')) + tail;
    write(longName, "<text t>\n/items = (\"caf\xe9\")\n</text>\n");

    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(startMainWindow(program));
    const QString window = focusedWindow(program, QStringLiteral("Vortelan 5$"));
    const QRect framed = waitForFramedInside(window, screen);
    const QRect inner = windowGeometry(window);
    EXPECT_TRUE(screen.contains(framed)) << framed.width() << 'x' << framed.height() << '+' << framed.x() << '+' << framed.y();
    EXPECT_GT(inner.top() - framed.top(), 10) << "no title bar above the window";
    expectOnTheScreen(window, screen);
    QThread::msleep(500);
    EXPECT_TRUE(screenshot(QStringLiteral("window-manager-start-page.png")));

    // The title bar's double click maximises.
    xdotool({QStringLiteral("mousemove"), QString::number(framed.center().x()), QString::number(framed.top() + 8),
             QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
             QStringLiteral("80"), QStringLiteral("1")});
    QRect maximised;
    QElapsedTimer waited;
    waited.start();
    do {
        QThread::msleep(200);
        maximised = outerGeometry(window);
    } while (maximised != screen && waited.elapsed() < 30000);
    EXPECT_EQ(maximised, screen) << maximised.width() << 'x' << maximised.height() << '+' << maximised.x() << '+'
                                 << maximised.y();
    EXPECT_EQ(windowGeometry(window).bottom(), screen.bottom()) << "the status bar is at the screen's bottom";
    EXPECT_TRUE(screenshot(QStringLiteral("window-manager-maximised.png")));

    // File > Open in Language.
    keys(QStringLiteral("ctrl+shift+o"));
    answerFileDialog(program, QStringLiteral("Select a file to open in Vortelan"), dir.filePath(longName));
    const QString dialog = focusedWindow(program, QStringLiteral("^Select a Language$"));
    ASSERT_FALSE(dialog.isEmpty()) << "no language was asked for";
    const QRect dialogFramed = waitForFramedInside(dialog, screen);
    EXPECT_TRUE(screen.contains(dialogFramed))
        << dialogFramed.width() << 'x' << dialogFramed.height() << '+' << dialogFramed.x() << '+' << dialogFramed.y();
    QThread::msleep(500);
    EXPECT_TRUE(screenshot(QStringLiteral("window-manager-language.png")));
    keys(QStringLiteral("Escape"));
    exitThroughFileMenu(program);
}

// The filter list of the last column of a wide table, in the maximised window, ran past the screen's
// right edge; it keeps to the screen, below its column.
TEST_F(WorkbenchXvfbEndToEnd, TheFilterListOfTheRightmostColumnStaysOnTheScreen)
{
    if (!startWindowManager())
        GTEST_SKIP() << "no window manager (openbox) could be started";
    const QRect screen(0, 0, 1024, 768);
    QByteArray table;
    for (int column = 1; column <= 12; ++column)
        table += "column" + QByteArray::number(column).rightJustified(2, '0') + (column < 12 ? '\t' : '\n');
    for (int row = 0; row < 30; ++row)
        for (int column = 0; column < 12; ++column)
            table += QByteArray::number(row * 100 + column) + (column < 11 ? '\t' : '\n');
    write(QStringLiteral("wide.vtdat"), table);

    testsupport::ProgramProcess program;
    startWorkbench(program, {dir.filePath(QStringLiteral("wide.vtdat"))});
    ASSERT_TRUE(program.waitForStarted(10000));
    const QString window = focusedWindow(program, QStringLiteral("^wide.vtdat - Vortelan 5$"));
    ASSERT_FALSE(window.isEmpty()) << "the data document never showed";
    const QRect framed = waitForFramedInside(window, screen);
    xdotool({QStringLiteral("mousemove"), QString::number(framed.center().x()), QString::number(framed.top() + 8),
             QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
             QStringLiteral("80"), QStringLiteral("1")});
    QElapsedTimer waited;
    waited.start();
    while (outerGeometry(window) != screen && waited.elapsed() < 30000)
        QThread::msleep(200);
    ASSERT_EQ(outerGeometry(window), screen) << "the window was not maximised";
    // Data opens on Alt+D, and its Filter is &Filter; Ctrl+End shows the last column at the right.
    keys(QStringLiteral("alt+d"));
    QThread::msleep(500);
    keys(QStringLiteral("f"));
    QThread::msleep(800);
    keys(QStringLiteral("ctrl+End"));
    QThread::msleep(800);
    // The last column's filter button: at the right of its header, left of the vertical scroll bar.
    const QRect inner = windowGeometry(window);
    xdotool({QStringLiteral("mousemove"), QString::number(inner.right() - 28), QString::number(inner.top() + 150),
             QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(waitForShownWindows(program, 2)) << "no filter list opened";
    QRect list;
    for (const QString& id : xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                      QStringLiteral("^Column Filter$")})
                                 .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        list = windowGeometry(id);
    QThread::msleep(300);
    EXPECT_TRUE(screenshot(QStringLiteral("filter-list-rightmost.png")));
    ASSERT_FALSE(list.isEmpty());
    EXPECT_TRUE(screen.contains(list)) << list.width() << 'x' << list.height() << '+' << list.x() << '+' << list.y();
    EXPECT_GT(list.right(), inner.right() - 60) << "the list is not below its column";
    keys(QStringLiteral("Escape"));
    exitThroughFileMenu(program);
}

namespace workbenchxvfb {

// The workbench's format in a main window under the private X server: Ctrl+I on the open script, then
// a wait for the end of the format. The title tells when the first pass has written its edits; the
// end shows in the status bar, and in Save, which the format refuses until it has ended: Ctrl+S goes
// until the title loses its "*".
class FormatDocumentXvfb : public WorkbenchXvfbEndToEnd
{
protected:
    void formatDocument(const testsupport::ProgramProcess& program, const QString& fileName) const
    {
        keys(QStringLiteral("ctrl+i"));
        ASSERT_TRUE(waitForTitle(program, fileName + QStringLiteral("* - Vortelan 5"))) << "the format changed nothing";
        const QString saved = QLatin1Char('^') + QRegularExpression::escape(fileName + QStringLiteral(" - Vortelan 5")) + QLatin1Char('$');
        const auto savedTitleShown = [&] {
            return !xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), saved})
                        .trimmed()
                        .isEmpty();
        };
        QElapsedTimer waited;
        waited.start();
        while (!savedTitleShown() && waited.elapsed() < 240000 && program.state() == QProcess::Running) {
            keys(QStringLiteral("ctrl+s"));
            for (int look = 0; look < 10 && !savedTitleShown(); ++look)
                QThread::msleep(200);
        }
        ASSERT_TRUE(savedTitleShown()) << "the format never ended";
    }

    // The main window's geometry on the screen (no window manager moves it).
    QRect mainWindowGeometry() const
    {
        return windowGeometry(xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                       QStringLiteral("Vortelan 5$")})
                                  .section(QLatin1Char('\n'), 0, 0)
                                  .trimmed());
    }

    // The script editor takes the window's upper left, beside the explorer and above the message list:
    // a point at these fractions of that part.
    QPoint editorPoint(double across, double down) const
    {
        const QRect window = mainWindowGeometry();
        return window.topLeft() + QPoint(int(window.width() * (0.05 + 0.5 * across)), int(window.height() * (0.25 + 0.4 * down)));
    }

    void clickInEditor(double across, double down) const
    {
        const QPoint point = editorPoint(across, down);
        xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()), QStringLiteral("click"),
                 QStringLiteral("1")});
        QThread::msleep(500);
    }

    // The pixels of that part of the screenshot that are text, not the editor's white page.
    int inkInEditor(const QString& shot) const
    {
        const QImage image(testsupport::artifactsFolder() + QLatin1Char('/') + shot);
        const QRect part(editorPoint(0, 0), editorPoint(1, 1));
        int ink = 0;
        for (int y = part.top(); y < part.bottom(); ++y) {
            for (int x = part.left(); x < part.right(); ++x)
                ink += qGray(image.pixel(x, y)) < 160 ? 1 : 0;
        }
        return ink;
    }

    // Ctrl+S, then the file's content once it holds the text (or what it held last).
    QByteArray saveAndRead(const testsupport::ProgramProcess& program, const QString& path, const QByteArray& part) const
    {
        keys(QStringLiteral("ctrl+s"));
        EXPECT_TRUE(waitForTitle(program, QFileInfo(path).fileName() + QStringLiteral(" - Vortelan 5")));
        QByteArray saved;
        QElapsedTimer waited;
        waited.start();
        do {
            saved = testsupport::readFile(path);
            if (saved.contains(part))
                break;
            QThread::msleep(200);
        } while (waited.elapsed() < 30000);
        return saved;
    }
};

} // namespace workbenchxvfb

using workbenchxvfb::FormatDocumentXvfb;

// After Format Document the keys go to the editor again, without a click.
TEST_F(FormatDocumentXvfb, AfterAFormatTheKeysGoToTheEditor)
{
    QByteArray script;
    for (int i = 1; i <= 7; ++i)
        script += "<trial t" + QByteArray::number(i) + ">\n/timeout=10\n/validresponse=(\" \")\n</trial>\n";
    write(QStringLiteral("keys.vtx"), script);
    const QString path = dir.filePath(QStringLiteral("keys.vtx"));
    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(startWithDocument(program, path));

    ASSERT_NO_FATAL_FAILURE(formatDocument(program, QStringLiteral("keys.vtx")));
    for (const char* key : {"ctrl+Home", "Down", "End"})
        keys(QLatin1String(key));
    type(QStringLiteral(" typed"));
    keys(QStringLiteral("Escape"));
    QThread::msleep(300);
    EXPECT_TRUE(screenshot(QStringLiteral("format-keys.png")));
    QByteArray formatted = script;
    formatted.replace("/timeout=10", "/ timeout = 10").replace("/validresponse=(", "/ validresponse = (");
    // At the end of the second line.
    formatted.insert(formatted.indexOf('\n', formatted.indexOf('\n') + 1), " typed");
    EXPECT_EQ(saveAndRead(program, path, "typed").toStdString(), formatted.toStdString());
    exitThroughFileMenu(program);
}

// Format on the form the language runs, a ";" before the "else": the "else" goes with the inner
// "if", as the run binds it, and a script with CRLF line ends keeps them.
TEST_F(FormatDocumentXvfb, AnElseAfterASemicolonIsLaidWithItsOwnIf)
{
    const QByteArray script = "<values>\r\n/x = 0\r\n</values>\r\n<trial t>\r\n"
                              "/ontrialend = [if (1 > 2) if (values.x > 0) values.x = 1; else values.x = 2]\r\n"
                              "/timeout = 10\r\n</trial>\r\n";
    write(QStringLiteral("else.vtx"), script);
    const QString path = dir.filePath(QStringLiteral("else.vtx"));
    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(startWithDocument(program, path));
    ASSERT_NO_FATAL_FAILURE(formatDocument(program, QStringLiteral("else.vtx")));
    EXPECT_TRUE(screenshot(QStringLiteral("format-else-after-semicolon.png")));
    const QByteArray expected = "<values>\r\n/ x = 0\r\n</values>\r\n<trial t>\r\n/ ontrialend = [\r\n\tif (1 > 2)\r\n"
                                "\t\tif (values.x > 0)\r\n\t\t\tvalues.x = 1;\r\n\t\telse\r\n\t\t\tvalues.x = 2\r\n]\r\n"
                                "/ timeout = 10\r\n</trial>\r\n";
    EXPECT_EQ(testsupport::readFile(path).toStdString(), expected.toStdString());
    exitThroughFileMenu(program);
}

// Returns typed into a script with CRLF line ends (at its end, twice, in the middle of a line, and a
// bracketed list the editor completes) are saved as CRLF: no line of the file ends in a bare LF.
TEST_F(FormatDocumentXvfb, LineBreaksTypedIntoACrlfScriptAreSavedAsCrlf)
{
    const QByteArray script = "<trial t>\r\n/timeout = 10\r\n</trial>\r\n<block b>\r\n/trials = \r\n</block>\r\n";
    write(QStringLiteral("crlf.vtx"), script);
    const QString path = dir.filePath(QStringLiteral("crlf.vtx"));
    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(startWithDocument(program, path));
    keys(QStringLiteral("ctrl+End"));
    keys(QStringLiteral("Return"));
    keys(QStringLiteral("Return"));
    for (const char* key : {"ctrl+Home", "Down", "End", "Left", "Left", "Return"})
        keys(QLatin1String(key));
    for (const char* key : {"ctrl+Home", "Down", "Down", "Down", "Down", "Down", "End"})
        keys(QLatin1String(key));
    type(QStringLiteral("["));
    QThread::msleep(500);
    keys(QStringLiteral("Escape"));
    type(QStringLiteral("1 = t"));
    keys(QStringLiteral("Escape"));
    QThread::msleep(300);
    EXPECT_TRUE(screenshot(QStringLiteral("crlf-typed-line-breaks.png")));
    const QByteArray saved = saveAndRead(program, path, "1 = t");
    const QByteArray expected = "<trial t>\r\n/timeout = \r\n10\r\n</trial>\r\n<block b>\r\n/trials = [\r\n\t1 = t\r\n]\r\n"
                                "</block>\r\n\r\n\r\n";
    EXPECT_EQ(saved.toStdString(), expected.toStdString());
    EXPECT_EQ(saved.count('\n'), saved.count("\r\n"));
    exitThroughFileMenu(program);
}

// A session that lost text, through the workbench: typed at the top of the stroop example, End and
// Shift+Down from the first line of its monkey element, Format Document, then a key. The key takes
// the place of the text selected before the format, and nothing else goes.
TEST_F(FormatDocumentXvfb, AKeyAfterAFormatReplacesOnlyTheTextSelectedBefore)
{
    write(QStringLiteral("stroop.vtx"), testsupport::readFile(QStringLiteral(VORTELAN_EXAMPLES "/stroop.vtx")));
    const QString path = dir.filePath(QStringLiteral("stroop.vtx"));
    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(startWithDocument(program, path));
    keys(QStringLiteral("ctrl+Home"));
    type(QStringLiteral(".o"));
    keys(QStringLiteral("BackSpace"));
    type(QStringLiteral("%>i%"));
    keys(QStringLiteral("BackSpace"));
    keys(QStringLiteral("Escape"));
    // The script ends in a line break: its monkey element begins three lines above its end.
    for (const char* key : {"ctrl+End", "Up", "Up", "Up", "End", "shift+Down"})
        keys(QLatin1String(key));
    ASSERT_NO_FATAL_FAILURE(formatDocument(program, QStringLiteral("stroop.vtx")));
    const QByteArray formatted = testsupport::readFile(path);
    ASSERT_TRUE(formatted.contains("<monkey>\n/ latencydistribution")) << formatted.toStdString();
    EXPECT_TRUE(screenshot(QStringLiteral("format-selection.png")));
    type(QStringLiteral("Z"));
    keys(QStringLiteral("Escape"));
    EXPECT_EQ(saveAndRead(program, path, "<monkey>Z").toStdString(),
              QByteArray(formatted).replace("<monkey>\n/ latency", "<monkey>Z").toStdString());
    exitThroughFileMenu(program);
}

// A script of one line of a megabyte, formatted with the caret at its end: the view comes back from
// the far end of the line to the formatted lines, clicks over them are taken, and an undo and a redo
// of the format leave a workbench that still takes clicks and keys.
TEST_F(FormatDocumentXvfb, AFormattedLongLineStaysInViewAndTakesClicks)
{
    write(QStringLiteral("long.vtx"), editortest::oneLineOfWords(1024 * 1024));
    const QString path = dir.filePath(QStringLiteral("long.vtx"));
    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(startWithDocument(program, path));
    keys(QStringLiteral("ctrl+End"));
    QThread::msleep(1000);
    EXPECT_TRUE(screenshot(QStringLiteral("format-long-line-before.png")));

    // The formatted lines shown in the editor (their text in the screenshot; the line before the
    // format is the editor's first and only), then two clicks in the editor.
    const auto textShownAndClicked = [&](const QString& shot, bool formatted) {
        // The text may not be painted yet when the title has changed.
        ASSERT_TRUE(screenshot(shot));
        for (int look = 0; formatted && look < 60 && inkInEditor(shot) <= 2000; ++look) {
            QThread::msleep(500);
            ASSERT_TRUE(screenshot(shot));
        }
        if (formatted) {
            EXPECT_GT(inkInEditor(shot), 2000) << shot.toStdString() << ": the editor shows no text";
        }
        clickInEditor(0.3, 0.4);
        clickInEditor(0.5, 0.6);
        ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
    };
    ASSERT_NO_FATAL_FAILURE(formatDocument(program, QStringLiteral("long.vtx")));
    ASSERT_NO_FATAL_FAILURE(textShownAndClicked(QStringLiteral("format-long-line-formatted.png"), true));
    // The formatted text was saved: the undo takes the document away from its file, the redo back.
    keys(QStringLiteral("ctrl+z"));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("long.vtx* - Vortelan 5")));
    ASSERT_NO_FATAL_FAILURE(textShownAndClicked(QStringLiteral("format-long-line-undone.png"), false));
    keys(QStringLiteral("ctrl+y"));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("long.vtx - Vortelan 5")));
    ASSERT_NO_FATAL_FAILURE(textShownAndClicked(QStringLiteral("format-long-line-redone.png"), true));
    keys(QStringLiteral("ctrl+Home"));
    type(QStringLiteral("typed "));
    keys(QStringLiteral("Escape"));
    EXPECT_TRUE(saveAndRead(program, path, "typed ").startsWith("typed <text t0>\n"));
    exitThroughFileMenu(program);
}

namespace workbenchxvfb {

// Replace All on the long line of the format tests, with their helpers for the editor and the save.
class ReplaceAllXvfb : public FormatDocumentXvfb
{
protected:
    // The pixels in the shot of the selection's colour on the editor's first line (the upper left of
    // the window, above the search bar).
    int selectedOnFirstLine(const QString& shot) const
    {
        const QImage image(testsupport::artifactsFolder() + QLatin1Char('/') + shot);
        const QRect window = mainWindowGeometry();
        const QRect line(window.left(), window.top() + int(window.height() * 0.2), int(window.width() * 0.63),
                         int(window.height() * 0.1));
        int selected = 0;
        for (int y = line.top(); y < line.bottom(); ++y) {
            for (int x = line.left(); x < line.right(); ++x)
                selected += image.pixel(x, y) == qRgb(48, 140, 198) ? 1 : 0;
        }
        return selected;
    }
};

} // namespace workbenchxvfb

using workbenchxvfb::ReplaceAllXvfb;

// A script of one line of a megabyte, its thousands of matches replaced from the search bar's keys:
// the count comes up while the workbench still answers, the last replacement is selected in the
// editor's view, and the saved file holds the replacement wherever it held the term.
TEST_F(ReplaceAllXvfb, AllTheMatchesOfALineOfAMegabyteAreReplacedAndSaved)
{
    const QByteArray line = editortest::oneLineOfWords(1024 * 1024);
    write(QStringLiteral("long.vtx"), line);
    const QString path = dir.filePath(QStringLiteral("long.vtx"));
    testsupport::ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(startWithDocument(program, path));

    // Ctrl+H opens the bar at its replacement; the term goes into the find field before it.
    keys(QStringLiteral("ctrl+f"));
    type(QStringLiteral("word"));
    keys(QStringLiteral("ctrl+h"));
    type(QStringLiteral("w0rd"));
    QThread::msleep(500);
    EXPECT_TRUE(screenshot(QStringLiteral("replace-all-long-line-bar.png")));
    // The bar's All button, by its mnemonic.
    keys(QStringLiteral("alt+l"));
    ASSERT_FALSE(focusedWindow(program, QStringLiteral("^Replace All$")).isEmpty()) << "the count never came up";
    QThread::msleep(300);
    EXPECT_TRUE(screenshot(QStringLiteral("replace-all-long-line-count.png")));
    keys(QStringLiteral("Return"));

    ASSERT_TRUE(waitForTitle(program, QStringLiteral("long.vtx* - Vortelan 5")));
    QThread::msleep(500);
    ASSERT_TRUE(screenshot(QStringLiteral("replace-all-long-line-after.png")));
    EXPECT_GT(selectedOnFirstLine(QStringLiteral("replace-all-long-line-after.png")), 100)
        << "the last replacement is not selected in view";
    QByteArray expected = line;
    expected.replace("word", "w0rd");
    const QByteArray saved = saveAndRead(program, path, "w0rd");
    EXPECT_EQ(saved.count("word"), 0);
    EXPECT_EQ(saved.count("w0rd"), line.count("word"));
    EXPECT_TRUE(saved == expected) << "the saved file differs from the line with every term replaced";
    exitThroughFileMenu(program);
}
