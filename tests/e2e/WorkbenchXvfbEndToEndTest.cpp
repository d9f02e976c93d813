// The workbench as a user meets it, under a private X server played by xdotool: started without a
// script, files opened, edited and saved through its menus, and left through its File menu.
#include "support/BinaryRunTest.h"
#include "support/ProgramProcess.h"

#include "platform/graphics/XvfbServer.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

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

    // Starts the workbench on the private display, with the arguments and the "NAME=value" additions
    // to its environment.
    void startWorkbench(testsupport::ProgramProcess& program, const QStringList& arguments = {},
                        const QStringList& extraEnvironment = {}) const
    {
        program.setProcessEnvironment(environment(QStringList{QStringLiteral("DISPLAY=") + server->display(),
                                                              QStringLiteral("QT_QPA_PLATFORM=xcb"),
                                                              QStringLiteral("TMPDIR=") + temp.path()}
                                                      + extraEnvironment,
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
    // completer may take the first Return for itself: Return goes again while the dialog stays.
    void answerFileDialog(const testsupport::ProgramProcess& program, const QString& title, const QString& path) const
    {
        const QString pattern = QLatin1Char('^') + title + QLatin1Char('$');
        if (focusedWindow(program, pattern).isEmpty())
            return;
        keys(QStringLiteral("ctrl+a"));
        type(path);
        for (int tries = 0; tries < 5 && program.state() == QProcess::Running; ++tries) {
            keys(QStringLiteral("Return"));
            QThread::msleep(500);
            if (xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern}).isNull())
                return;
        }
    }

    // File > Open, the path typed into its file dialog.
    void openThroughTheFileMenu(const testsupport::ProgramProcess& program, const QString& path) const
    {
        keys(QStringLiteral("ctrl+o"));
        answerFileDialog(program, QStringLiteral("Select a file to open in Vortelan"), path);
    }

    // Types at the end of the current document, then closes what the typing may have opened.
    void typeAtTheEnd(const QString& text) const
    {
        keys(QStringLiteral("ctrl+End"));
        type(text);
        keys(QStringLiteral("Escape"));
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
        startWorkbench(program, {}, extraEnvironment);
        ASSERT_TRUE(program.waitForStarted(10000));
        ASSERT_FALSE(focusedWindow(program, QStringLiteral("Vortelan 5$")).isEmpty()) << "the main window never showed";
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

namespace {

// A small tmpfs mounted for one test, unmounted with it.
class SmallTmpfs
{
public:
    explicit SmallTmpfs(const QString& folder) : m_folder(folder.toLocal8Bit())
    {
        m_mounted = ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, "size=256k") == 0;
        if (!m_mounted)
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallTmpfs()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
    QString m_error;
};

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
    SmallTmpfs tmpfs(folder);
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
// whose encoding the code-page dialog offers first. The UTF-16 script is saved as the current format
// is, in UTF-8.
TEST_F(WorkbenchXvfbEndToEnd, EverythingThatOpenedIsSavedWhole)
{
    const QString script = QStringLiteral("<text hello>\n/ items = (\"hi\")\n</text>\n");
    const QByteArray withNul =
        QByteArray("<text hello>\n// a note ") + '\0' + QByteArray(" in a comment\n/ items = (\"hi\")\n</text>\n");
    write(QStringLiteral("nul.vtx"), withNul);
    write(QStringLiteral("utf16.vtx"), QTextCodec::codecForName("UTF-16LE")->fromUnicode(QChar(QChar::ByteOrderMark) + script));

    testsupport::ProgramProcess program;
    startWorkbench(program);
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_FALSE(focusedWindow(program, QStringLiteral("Vortelan 5$")).isEmpty()) << "the main window never showed";

    openThroughTheFileMenu(program, dir.filePath(QStringLiteral("nul.vtx")));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("nul.vtx - Vortelan 5")));
    typeAtTheEnd(QStringLiteral("typed"));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("nul.vtx* - Vortelan 5")));
    keys(QStringLiteral("ctrl+s"));
    EXPECT_TRUE(waitForTitle(program, QStringLiteral("nul.vtx - Vortelan 5")));
    EXPECT_EQ(testsupport::readFile(dir.filePath(QStringLiteral("nul.vtx"))), withNul + "typed");

    openThroughTheFileMenu(program, dir.filePath(QStringLiteral("utf16.vtx")));
    ASSERT_FALSE(focusedWindow(program, QStringLiteral("^Select a Language$")).isEmpty())
        << "a .vtx file that is not UTF-8 asks for its encoding";
    QThread::msleep(300);
    EXPECT_TRUE(screenshot(QStringLiteral("save-utf16-encoding-choice.png")));
    keys(QStringLiteral("Return"));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("utf16.vtx - Vortelan 5")));
    typeAtTheEnd(QStringLiteral("typed"));
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("utf16.vtx* - Vortelan 5")));
    keys(QStringLiteral("ctrl+s"));
    EXPECT_TRUE(waitForTitle(program, QStringLiteral("utf16.vtx - Vortelan 5")));
    EXPECT_EQ(testsupport::readFile(dir.filePath(QStringLiteral("utf16.vtx"))), (script + QStringLiteral("typed")).toUtf8());
    exitThroughFileMenu(program);
}

// A Save As that fails leaves the document on its own file: the next Ctrl+S saves there.
TEST_F(WorkbenchXvfbEndToEnd, AFailedSaveAsKeepsTheDocumentOnItsFile)
{
    const QString path = dir.filePath(QStringLiteral("stroop.vtx"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VORTELAN_EXAMPLES "/stroop.vtx"), path));
    const QByteArray original = testsupport::readFile(path);
    testsupport::ProgramProcess program;
    startWorkbench(program);
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_FALSE(focusedWindow(program, QStringLiteral("Vortelan 5$")).isEmpty()) << "the main window never showed";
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
    startWorkbench(program);
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_FALSE(focusedWindow(program, QStringLiteral("Vortelan 5$")).isEmpty()) << "the main window never showed";
    openThroughTheFileMenu(program, data);
    ASSERT_TRUE(waitForTitle(program, QStringLiteral("rt_raw.vtdat - Vortelan 5")));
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
