// The workbench as a user meets it, under a private X server played by xdotool: started without a
// script, files opened, edited and saved through its menus, and left through its File menu.
#include "support/BinaryRunTest.h"
#include "support/ProgramProcess.h"

#include "platform/graphics/XvfbServer.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace workbenchxvfb {

class WorkbenchXvfbEndToEnd : public testsupport::BinaryRunTest
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed";
        ASSERT_TRUE(frames.isValid());
        // The screen's pixels stay in a file there (XWD), for the screenshots.
        server = std::make_unique<XvfbServer>(QStringList{QStringLiteral("-screen"), QStringLiteral("0"),
                                                          QStringLiteral("1024x768x24"), QStringLiteral("-fbdir"),
                                                          frames.path()});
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

    // The first visible window whose name matches the pattern, waited for while the program runs.
    QString waitForWindow(const QString& pattern, const QProcess& program, int timeoutMs = 60000) const
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs && program.state() == QProcess::Running) {
            const QString found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                           pattern})
                                      .section(QLatin1Char('\n'), 0, 0)
                                      .trimmed();
            if (!found.isEmpty())
                return found;
            QThread::msleep(100);
        }
        return QString();
    }

    bool keys(const QString& sequence) const { return !xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50"), sequence}).isNull(); }
    bool type(const QString& text) const { return !xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text}).isNull(); }

    // Gives a window the pointer and the keyboard: no window manager does it here.
    bool focus(const QString& window) const
    {
        return !xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("200"), QStringLiteral("200")})
                    .isNull()
               && !xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}).isNull();
    }

    // Starts the workbench as a person would, answering its own dialogs, and waits for its main window.
    QString startWorkbench(testsupport::ProgramProcess& program, const QStringList& extra = {}) const
    {
        program.setProcessEnvironment(environment(QStringList{QStringLiteral("DISPLAY=") + server->display(),
                                                              QStringLiteral("QT_QPA_PLATFORM=xcb"),
                                                              QStringLiteral("TMPDIR=") + temp.path()}
                                                      + extra,
                                                  {QStringLiteral("VORTELAN_NONINTERACTIVE")}));
        program.setWorkingDirectory(dir.path());
        program.start(QStringLiteral(VORTELAN_BINARY), QStringList());
        if (!program.waitForStarted(10000))
            return QString();
        const QString window = waitForWindow(QStringLiteral("Vortelan 5$"), program, 120000);
        if (!window.isEmpty())
            focus(window);
        return window;
    }

    // File > Open with the path typed into the file dialog; the main window then names the file.
    QString openThroughTheFileMenu(const QString& path, const QProcess& program) const
    {
        keys(QStringLiteral("ctrl+o"));
        answerFileDialog(QStringLiteral("Select a file to open in Vortelan"), path, program);
        return QFileInfo(path).fileName();
    }

    // Types the path into the name field of the file dialog of that title and accepts it. The field's
    // completer may take the first Return for itself: Return goes again while the dialog stays.
    void answerFileDialog(const QString& title, const QString& path, const QProcess& program) const
    {
        const QString dialog = waitForWindow(QLatin1Char('^') + title + QLatin1Char('$'), program);
        if (dialog.isEmpty())
            return;
        focus(dialog);
        keys(QStringLiteral("ctrl+a"));
        type(path);
        for (int tries = 0; tries < 5 && program.state() == QProcess::Running; ++tries) {
            keys(QStringLiteral("Return"));
            QThread::msleep(500);
            if (xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                         QLatin1Char('^') + title + QLatin1Char('$')})
                    .isNull())
                return;
        }
    }

    // Types at the end of the current document (after its last line end), then closes what the
    // typing may have opened.
    void typeAtTheEnd(const QString& mainWindow, const QString& text) const
    {
        focus(mainWindow);
        keys(QStringLiteral("ctrl+End"));
        type(text);
        keys(QStringLiteral("Escape"));
    }

    // Opens stroop.vtx from folder, types a line and saves with Ctrl+S while the disk takes nothing:
    // the save says so, the file stays as it was, and the document stays modified. The program is
    // left running for the caller, its main window in mainWindow.
    void saveOnARefusingDisk(testsupport::ProgramProcess& program, const QString& folder, const QString& shot,
                             const QStringList& extra, QString& mainWindow)
    {
        const QString path = folder + QStringLiteral("/stroop.vtx");
        const QByteArray original = testsupport::readFile(path);
        ASSERT_FALSE(original.isEmpty());
        const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        const QString main = startWorkbench(program, extra);
        ASSERT_FALSE(main.isEmpty()) << "the main window never showed";
        mainWindow = main;
        openThroughTheFileMenu(path, program);
        ASSERT_TRUE(waitForTitle(QStringLiteral("stroop.vtx - Vortelan 5"), program));
        typeAtTheEnd(main, QStringLiteral("typed"));
        ASSERT_TRUE(waitForTitle(QStringLiteral("stroop.vtx* - Vortelan 5"), program));
        keys(QStringLiteral("ctrl+s"));
        const QString box = waitForWindow(QStringLiteral("^Vortelan Error$"), program);
        EXPECT_FALSE(box.isEmpty()) << "the failed save said nothing";
        QThread::msleep(300);
        screenshot(shot);
        EXPECT_EQ(testsupport::readFile(path), original);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), before) << "nothing is left beside the file";
        if (!box.isEmpty()) {
            focus(box);
            keys(QStringLiteral("Return"));
        }
        EXPECT_TRUE(waitForTitle(QStringLiteral("stroop.vtx* - Vortelan 5"), program)) << "the edit is still unsaved";
    }

    // Waits for the main window's title, which names the current document and marks it modified.
    bool waitForTitle(const QString& title, const QProcess& program, int timeoutMs = 30000) const
    {
        QString pattern = title;
        pattern.replace(QRegularExpression(QStringLiteral("([.*+?()\\[\\]{}|^$\\\\])")), QStringLiteral("\\\\1"));
        return !waitForWindow(QLatin1Char('^') + pattern + QLatin1Char('$'), program, timeoutMs).isEmpty();
    }

    // The screen as Xvfb keeps it (an XWD file, 32 bits a pixel), saved as a PNG among the test artifacts.
    void screenshot(const QString& name) const
    {
        const QByteArray xwd = testsupport::readFile(frames.filePath(QStringLiteral("Xvfb_screen0")));
        ASSERT_GE(xwd.size(), 100);
        const auto field = [&xwd](int index) { return qFromBigEndian<quint32>(xwd.constData() + 4 * index); };
        const quint32 headerSize = field(0);
        const int width = int(field(4));
        const int height = int(field(5));
        const quint32 bitsPerPixel = field(11);
        const quint32 bytesPerLine = field(12);
        const quint32 colours = field(19);
        const qint64 pixels = qint64(headerSize) + 12 * qint64(colours);
        ASSERT_EQ(bitsPerPixel, 32u);
        ASSERT_GE(xwd.size(), pixels + qint64(bytesPerLine) * height);
        const QImage frame(reinterpret_cast<const uchar*>(xwd.constData() + pixels), width, height, int(bytesPerLine),
                           QImage::Format_RGB32);
        EXPECT_TRUE(frame.copy().save(testsupport::artifactsFolder() + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

    // Ends the workbench without asking about its unsaved documents.
    static void end(testsupport::ProgramProcess& program)
    {
        program.killGroup();
    }

    std::unique_ptr<XvfbServer> server;
    QTemporaryDir temp;
    QTemporaryDir frames;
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
                     << "); DiskRefusingEveryWrite covers the same save";
    const QString path = folder + QStringLiteral("/stroop.vtx");
    ASSERT_TRUE(QFile::copy(QStringLiteral(VORTELAN_EXAMPLES "/stroop.vtx"), path));
    fillUp(folder + QStringLiteral("/filler"));

    testsupport::ProgramProcess program;
    QString main;
    saveOnARefusingDisk(program, folder, QStringLiteral("save-on-full-disk"), {}, main);
    // With room again the same Ctrl+S writes the edit.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/filler")));
    focus(main);
    keys(QStringLiteral("ctrl+s"));
    EXPECT_TRUE(waitForTitle(QStringLiteral("stroop.vtx - Vortelan 5"), program));
    const QByteArray saved = testsupport::readFile(path);
    EXPECT_TRUE(saved.startsWith(testsupport::readFile(QStringLiteral(VORTELAN_EXAMPLES "/stroop.vtx"))));
    EXPECT_TRUE(saved.endsWith("typed")) << saved.right(40).toStdString();
    end(program);
}

// The same refusal where no file system can be mounted: every write into the folder fails as on a
// full disk (through the test's preloaded failing-disk layer).
TEST_F(WorkbenchXvfbEndToEnd, ASaveToADiskRefusingEveryWriteKeepsTheFile)
{
    const QString folder = QFileInfo(dir.filePath(QStringLiteral("refusing"))).absoluteFilePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    ASSERT_TRUE(QFile::copy(QStringLiteral(VORTELAN_EXAMPLES "/stroop.vtx"), canonical + QStringLiteral("/stroop.vtx")));
    testsupport::ProgramProcess program;
    QString main;
    saveOnARefusingDisk(program, canonical, QStringLiteral("save-refused-by-disk"),
                        {QStringLiteral("LD_PRELOAD=" VORTELAN_SLOW_SYNC_SHIM), QStringLiteral("SLOW_SYNC_MS=0"),
                         QStringLiteral("FULL_DISK_FOLDER=") + canonical},
                        main);
    end(program);
}

// What opened is saved whole: a NUL byte in a script, and a script in UTF-16 with its byte-order mark,
// whose encoding the code-page dialog offers first. The UTF-16 script is saved as the current format
// is, in UTF-8.
TEST_F(WorkbenchXvfbEndToEnd, EverythingThatOpenedIsSavedWhole)
{
    const QString script = QStringLiteral("<text hello>\n/ items = (\"hi\")\n</text>\n");
    const QByteArray withNul =
        QByteArray("<text hello>\n// a note ") + '\0' + QByteArray(" in a comment\n/ items = (\"hi\")\n</text>\n");
    ASSERT_EQ(withNul.count('\0'), 1);
    write(QStringLiteral("nul.vtx"), withNul);
    write(QStringLiteral("utf16.vtx"), QTextCodec::codecForName("UTF-16LE")->fromUnicode(QChar(QChar::ByteOrderMark) + script));

    testsupport::ProgramProcess program;
    const QString main = startWorkbench(program);
    ASSERT_FALSE(main.isEmpty()) << "the main window never showed";

    openThroughTheFileMenu(dir.filePath(QStringLiteral("nul.vtx")), program);
    ASSERT_TRUE(waitForTitle(QStringLiteral("nul.vtx - Vortelan 5"), program));
    typeAtTheEnd(main, QStringLiteral("typed"));
    ASSERT_TRUE(waitForTitle(QStringLiteral("nul.vtx* - Vortelan 5"), program));
    keys(QStringLiteral("ctrl+s"));
    EXPECT_TRUE(waitForTitle(QStringLiteral("nul.vtx - Vortelan 5"), program));
    EXPECT_EQ(testsupport::readFile(dir.filePath(QStringLiteral("nul.vtx"))), withNul + "typed");

    openThroughTheFileMenu(dir.filePath(QStringLiteral("utf16.vtx")), program);
    const QString languages = waitForWindow(QStringLiteral("^Select a Language$"), program);
    ASSERT_FALSE(languages.isEmpty()) << "a .vtx file that is not UTF-8 asks for its encoding";
    QThread::msleep(300);
    screenshot(QStringLiteral("save-utf16-encoding-choice"));
    focus(languages);
    keys(QStringLiteral("Return"));
    ASSERT_TRUE(waitForTitle(QStringLiteral("utf16.vtx - Vortelan 5"), program));
    typeAtTheEnd(main, QStringLiteral("typed"));
    ASSERT_TRUE(waitForTitle(QStringLiteral("utf16.vtx* - Vortelan 5"), program));
    keys(QStringLiteral("ctrl+s"));
    EXPECT_TRUE(waitForTitle(QStringLiteral("utf16.vtx - Vortelan 5"), program));
    EXPECT_EQ(testsupport::readFile(dir.filePath(QStringLiteral("utf16.vtx"))), (script + QStringLiteral("typed")).toUtf8());
    end(program);
}

// A Save As that fails leaves the document on its own file: the next Ctrl+S saves there.
TEST_F(WorkbenchXvfbEndToEnd, AFailedSaveAsKeepsTheDocumentOnItsFile)
{
    const QString path = dir.filePath(QStringLiteral("stroop.vtx"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VORTELAN_EXAMPLES "/stroop.vtx"), path));
    const QByteArray original = testsupport::readFile(path);
    testsupport::ProgramProcess program;
    const QString main = startWorkbench(program);
    ASSERT_FALSE(main.isEmpty()) << "the main window never showed";
    openThroughTheFileMenu(path, program);
    ASSERT_TRUE(waitForTitle(QStringLiteral("stroop.vtx - Vortelan 5"), program));
    typeAtTheEnd(main, QStringLiteral("typed"));
    ASSERT_TRUE(waitForTitle(QStringLiteral("stroop.vtx* - Vortelan 5"), program));

    keys(QStringLiteral("ctrl+shift+s"));
    answerFileDialog(QStringLiteral("Save Vortelan script file"), dir.filePath(QStringLiteral("missing/x.vtx")), program);
    const QString box = waitForWindow(QStringLiteral("^Vortelan Error$"), program);
    EXPECT_FALSE(box.isEmpty()) << "the failed Save As said nothing";
    QThread::msleep(300);
    screenshot(QStringLiteral("save-as-failed"));
    if (!box.isEmpty()) {
        focus(box);
        keys(QStringLiteral("Return"));
    }
    EXPECT_TRUE(waitForTitle(QStringLiteral("stroop.vtx* - Vortelan 5"), program));
    EXPECT_EQ(testsupport::readFile(path), original);

    focus(main);
    keys(QStringLiteral("ctrl+s"));
    EXPECT_TRUE(waitForTitle(QStringLiteral("stroop.vtx - Vortelan 5"), program));
    EXPECT_EQ(testsupport::readFile(path), original + "typed");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("missing"))));
    end(program);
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
    const QString main = startWorkbench(program);
    ASSERT_FALSE(main.isEmpty()) << "the main window never showed";
    openThroughTheFileMenu(data, program);
    ASSERT_TRUE(waitForTitle(QStringLiteral("rt_raw.vtdat - Vortelan 5"), program));
    // The last row's last cell takes a new value.
    focus(main);
    keys(QStringLiteral("ctrl+End"));
    type(QStringLiteral("7"));
    keys(QStringLiteral("Return"));
    ASSERT_TRUE(waitForTitle(QStringLiteral("rt_raw.vtdat* - Vortelan 5"), program));
    keys(QStringLiteral("ctrl+s"));
    ASSERT_TRUE(waitForTitle(QStringLiteral("rt_raw.vtdat - Vortelan 5"), program));
    screenshot(QStringLiteral("save-data-file"));
    end(program);
    const QByteArray saved = testsupport::readFile(data);
    EXPECT_TRUE(saved.endsWith("\t7\r\n")) << saved.right(40).toStdString();

    const testsupport::RunOutcome second = runHere(run);
    ASSERT_EQ(second.exitCode, 1) << second.err.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.altered.*")}, QDir::Files), QStringList());
    EXPECT_FALSE(log().contains(QStringLiteral("Found invalid line termination")));
    EXPECT_GE(records(QStringLiteral("rt_raw.vtdat")).size(), 2 * rows) << "the second run's records follow the first's";
}
