#include "support/TestSupport.h"
#include "platform/ui/FileDialog.h"
#include "runtime/base/Logger.h"
#include "workbench/tools/LogViewDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A data folder of the test's own, so that the log's folder can be taken away or blocked.
class LogViewer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        logFolder = data.filePath(QStringLiteral("Vortelan/Logs"));
        logFile = logFolder + QStringLiteral("/Vortelan.log");
    }
    void TearDown() override
    {
        platform::setFileDialogRecorder(nullptr);
        qputenv("XDG_DATA_HOME", saved);
    }
    static void append(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write(bytes);
    }

    QByteArray saved;
    QTemporaryDir data;
    QString logFolder;
    QString logFile;
};

TEST_F(LogViewer, ShowsFollowsAndSavesTheLogAsUtf8)
{
    QDir().mkpath(logFolder);
    testsupport::writeFile(logFile, "first line\nGr\xC3\xB6\xC3\x9F" "e\n");
    LogViewDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Vortelan - Log Viewer - Vortelan.log"));
    EXPECT_EQ(dialog.view()->toPlainText(), QStringLiteral("first line\nGröße"));
    EXPECT_EQ(QFileInfo(logFolder).permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                             | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);

    // A line written later shows, without an empty last line; a NUL shows as a mark and hides nothing.
    append(logFile, QByteArray("second line\ncut here\0hidden\n", 28));
    QElapsedTimer timer;
    timer.start();
    while (!dialog.view()->toPlainText().endsWith(QLatin1String("hidden")) && timer.elapsed() < 10000) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    EXPECT_EQ(dialog.view()->toPlainText(), QStringLiteral("first line\nGröße\nsecond line\ncut here\u2400hidden"));

    const QString copy = data.filePath(QStringLiteral("copy.log"));
    QStringList captions;
    platform::setFileDialogRecorder([&](const platform::FileDialogRequest& request) {
        captions << request.caption + QLatin1Char('|') + request.start + QLatin1Char('|') + request.filter;
        return QStringList{copy};
    });
    dialog.findChild<QPushButton*>(QStringLiteral("saveAsButton"))->click();
    EXPECT_EQ(captions, QStringList{QStringLiteral("Save Vortelan Log File As...|Vortelan.log|Log files (*.log);;Text files "
                                                   "(*.txt);;All files (*.*)")});
    EXPECT_EQ(testsupport::readFile(copy), QByteArray("first line\nGr\xC3\xB6\xC3\x9F" "e\nsecond line\ncut here\0hidden\n", 47));

    // A place that cannot be written says so in the status bar.
    testsupport::writeFile(data.filePath(QStringLiteral("plain")), "x");
    const QString blocked = data.filePath(QStringLiteral("plain/copy.log"));
    platform::setFileDialogRecorder([&](const platform::FileDialogRequest&) { return QStringList{blocked}; });
    dialog.findChild<QPushButton*>(QStringLiteral("saveAsButton"))->click();
    EXPECT_TRUE(dialog.statusBar()->currentMessage().startsWith(QStringLiteral("Failed to open '%1' for write! Error: ").arg(blocked)))
        << dialog.statusBar()->currentMessage().toStdString();

    QDir().mkpath(testsupport::artifactsFolder());
    dialog.grab().save(testsupport::artifactsFolder() + QStringLiteral("/log-viewer.png"));

    // Reopened, the whole file shows again from its start.
    dialog.reloadLog();
    EXPECT_TRUE(dialog.view()->toPlainText().startsWith(QStringLiteral("first line\nGröße\nsecond line\ncut here\u2400hidden")));
}

// Save As takes any name the file system takes; where the system refuses, the status bar gives its reason
// and a file already there stays as it was.
TEST_F(LogViewer, SaveAsTakesAnyNameTheFileSystemTakesOrSaysWhyNot)
{
    QDir().mkpath(logFolder);
    testsupport::writeFile(logFile, "the log\n");
    LogViewDialog dialog;
    const struct
    {
        const char* folder; // "missing" is not made
        int nameBytes;
        bool existing;        // a file of that name holds "old"
        bool fileSizeLimited; // stands in for a full disk
        const char* message;  // "%1" the chosen path; empty when the save succeeds
    } cases[] = {
        {"new", 255, false, false, ""},
        {"existing", 255, true, false, ""},
        {"long", 256, false, false, "Failed to write to '%1' for write! Error: File name too long"},
        {"missing", 5, false, false, "Failed to open '%1' for write! Error: No such file or directory"},
        {"full", 255, true, true, "Failed to write to '%1' for write! Error: File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const QString folder = data.filePath(QLatin1String(c.folder));
        if (qstrcmp(c.folder, "missing") != 0) {
            ASSERT_TRUE(QDir().mkpath(folder));
        }
        const QString name = QString(c.nameBytes - 4, QLatin1Char('n')) + QStringLiteral(".log");
        const QString path = folder + QLatin1Char('/') + name;
        if (c.existing)
            testsupport::writeFile(path, "old");
        platform::setFileDialogRecorder([&](const platform::FileDialogRequest&) { return QStringList{path}; });
        dialog.statusBar()->clearMessage();

        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = old;
        limited.rlim_cur = 1;
        if (c.fileSizeLimited) {
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        }
        dialog.findChild<QPushButton*>(QStringLiteral("saveAsButton"))->click();
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previousHandler);

        const bool saved = c.message[0] == '\0';
        EXPECT_EQ(dialog.statusBar()->currentMessage(), saved ? QString() : QString::fromLatin1(c.message).arg(path));
        // Nothing is left aside, and a file that was there is replaced whole or not at all.
        const QStringList expected = saved || c.existing ? QStringList{name} : QStringList();
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), expected);
        if (!expected.isEmpty()) {
            EXPECT_EQ(testsupport::readFile(path), saved ? QByteArray("the log\n") : QByteArray("old"));
        }
    }
}

// Save As writes the log as it was read, byte for byte: its carriage returns and the line end of its
// last line stay, so that a copy saved over the workbench's own log lets the next line begin a line.
// The view shows the lines without carriage returns, also when a read ends between the two
// characters of a line end.
TEST_F(LogViewer, SaveAsWritesTheLogByteForByte)
{
    QDir().mkpath(logFolder);
    const QByteArray first = "Vortelan 5 log\r\nfirst line\r\nsecond line\r";
    testsupport::writeFile(logFile, first);
    LogViewDialog dialog;
    EXPECT_EQ(dialog.view()->toPlainText(), QStringLiteral("Vortelan 5 log\nfirst line\nsecond line"));
    append(logFile, "\nthird line\r\n");
    QElapsedTimer timer;
    timer.start();
    while (!dialog.view()->toPlainText().endsWith(QLatin1String("third line")) && timer.elapsed() < 10000) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    EXPECT_EQ(dialog.view()->toPlainText(), QStringLiteral("Vortelan 5 log\nfirst line\nsecond line\nthird line"));

    const QByteArray whole = first + "\nthird line\r\n";
    EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("saveAsButton"))->text(), QStringLiteral("Save &As..."));
    for (const QString& path : {data.filePath(QStringLiteral("copy.log")), logFile}) {
        platform::setFileDialogRecorder([&](const platform::FileDialogRequest&) { return QStringList{path}; });
        dialog.findChild<QPushButton*>(QStringLiteral("saveAsButton"))->click();
        EXPECT_EQ(testsupport::readFile(path), whole) << path.toStdString();
        EXPECT_FALSE(dialog.statusBar()->currentMessage().startsWith(QStringLiteral("Failed")))
            << dialog.statusBar()->currentMessage().toStdString();
    }
}

// A log holds what the program and its libraries wrote, not always UTF-8: every line shows, a NUL as a
// visible mark and a byte that is no part of a UTF-8 character as its Latin-1 character, also when the
// log grows by pieces that cut a character or a line; Save As writes the bytes as they were read.
TEST_F(LogViewer, EveryByteShowsAndIsSavedAsRead)
{
    const struct
    {
        QByteArray bytes; // one line, without its line end
        QString shown;
    } lines[] = {
        {QByteArray("before\0after", 12), QStringLiteral("before\u2400after")},
        {QByteArray("\0\0", 2), QStringLiteral("\u2400\u2400")},
        {"caf\xE9 M\xFCller \xA9", QStringLiteral("caf\u00E9 M\u00FCller \u00A9")},
        {"Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x99\x82", QStringLiteral("Größe € \U0001F642")},
        // Overlong, stray continuation, surrogate, past U+10FFFF, cut short by another character.
        {"\xC0\xAF \x80 \xED\xB0\x81 \xF4\x90\x80\x80 \xE2\x82x",
         QStringLiteral("\u00C0\u00AF \u0080 \u00ED\u00B0\u0081 \u00F4\u0090\u0080\u0080 \u00E2\u0082x")},
        {"ends in a lead byte \xC3", QStringLiteral("ends in a lead byte \u00C3")},
    };
    QByteArray log;
    QStringList shown;
    for (const auto& line : lines) {
        log += line.bytes + "\r\n";
        shown << line.shown;
    }
    QDir().mkpath(logFolder);
    testsupport::writeFile(logFile, log);
    LogViewDialog dialog;
    EXPECT_EQ(dialog.view()->toPlainText().split(QLatin1Char('\n')), shown);

    // The log grows by pieces: a line's first half, then a character cut between two writes.
    const auto waitForView = [&](const QString& end) {
        QElapsedTimer timer;
        timer.start();
        while (!dialog.view()->toPlainText().endsWith(end) && timer.elapsed() < 10000) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        return dialog.view()->toPlainText().endsWith(end);
    };
    const QByteArray pieces[] = {"it costs 5 ", "\xE2\x82", QByteArray("\xAC" " and \0", 7), " more\n", "last\n"};
    const QString views[] = {QStringLiteral("\nit costs 5 "), QStringLiteral("\nit costs 5 "),
                             QStringLiteral("\nit costs 5 € and \u2400"), QStringLiteral("\nit costs 5 € and \u2400 more"),
                             QStringLiteral("\nit costs 5 € and \u2400 more\nlast")};
    for (int i = 0; i < 5; ++i) {
        append(logFile, pieces[i]);
        log += pieces[i];
        if (i == 1) {
            // Nothing new to show yet: the change is taken when it comes, and the view stays.
            QElapsedTimer settle;
            settle.start();
            while (settle.elapsed() < 300) {
                QCoreApplication::processEvents();
                QThread::msleep(5);
            }
        }
        EXPECT_TRUE(waitForView(views[i])) << i << ": " << dialog.view()->toPlainText().right(40).toStdString();
    }
    EXPECT_EQ(dialog.view()->toPlainText(), shown.join(QLatin1Char('\n')) + views[4]);

    const QString copy = data.filePath(QStringLiteral("copy.log"));
    platform::setFileDialogRecorder([&](const platform::FileDialogRequest&) { return QStringList{copy}; });
    dialog.findChild<QPushButton*>(QStringLiteral("saveAsButton"))->click();
    EXPECT_EQ(testsupport::readFile(copy), log);
    QDir().mkpath(testsupport::artifactsFolder());
    dialog.grab().save(testsupport::artifactsFolder() + QStringLiteral("/log-viewer-odd-bytes.png"));
}

// Copy puts the whole log on the clipboard as its lines are, no-break spaces (UTF-8 or Latin-1) and all.
// A large log opens at its end without being read whole; Save As still writes every byte of it.
TEST_F(LogViewer, ALargeLogShowsItsLastLinesAndIsSavedWhole)
{
    QDir().mkpath(logFolder);
    QByteArray log;
    for (int i = 0; log.size() < 24 * 1024 * 1024; ++i)
        log += "2026-12-18T08:00:00.000\tline " + QByteArray::number(i) + "\t" + QByteArray(80, 'x') + "\r\n";
    log += "the last line\n";
    testsupport::writeFile(logFile, log);
    LogViewDialog dialog;
    const QString shown = dialog.view()->toPlainText();
    EXPECT_TRUE(shown.endsWith(QLatin1String("\nthe last line")));
    EXPECT_LT(shown.size(), log.size() / 2) << "the whole log was read";
    EXPECT_TRUE(shown.startsWith(QLatin1String("2026-12-18T08:00:00.000\tline "))) << "the view starts inside a line";
    EXPECT_TRUE(log.contains("\r\n" + shown.section(QLatin1Char('\n'), 0, 0).toUtf8() + "\r\n"));
    EXPECT_FALSE(dialog.statusBar()->currentMessage().isEmpty());

    // A line written later still follows the shown ones.
    append(logFile, "one more\n");
    QElapsedTimer timer;
    timer.start();
    while (!dialog.view()->toPlainText().endsWith(QLatin1String("one more")) && timer.elapsed() < 20000) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    EXPECT_TRUE(dialog.view()->toPlainText().endsWith(QLatin1String("the last line\none more")));

    const QString copy = data.filePath(QStringLiteral("copy.log"));
    platform::setFileDialogRecorder([&](const platform::FileDialogRequest&) { return QStringList{copy}; });
    dialog.saveLogTextAs();
    QFile saved(copy);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll() == log + "one more\n");

    // A log cut short beneath the view no longer holds the part it skipped: the status bar says the
    // log could not be read, and nothing is written, not even aside.
    ASSERT_TRUE(QFile::resize(logFile, 1000));
    const QString cut = data.filePath(QStringLiteral("cut.log"));
    platform::setFileDialogRecorder([&](const platform::FileDialogRequest&) { return QStringList{cut}; });
    dialog.saveLogTextAs();
    EXPECT_EQ(dialog.statusBar()->currentMessage(),
              QStringLiteral("Failed to read '%1'. Error: Input/output error").arg(logFile));
    EXPECT_EQ(QDir(data.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("copy.log")});
}

TEST_F(LogViewer, CopyKeepsEveryCharacterOfTheLog)
{
    QDir().mkpath(logFolder);
    testsupport::writeFile(logFile, "no\xC2\xA0" "break \xA0\r\nnext line\r\n");
    LogViewDialog dialog;
    dialog.findChild<QPushButton*>(QStringLiteral("copyButton"))->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("no\u00A0break \u00A0\nnext line"));
}

// Another process cuts the log while the viewer shows it: as a new file renamed over the old one, or
// in place. The view then shows the file at the log's path from its start and follows it, and Save As
// writes that file, not the text of the one that was cut.
TEST_F(LogViewer, FollowsTheFileAtThePathWhenAnotherProcessCutsTheLog)
{
    const struct
    {
        const char* how;
        bool renamed;
    } cases[] = {{"renamed over", true}, {"cut in place", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        QDir().mkpath(logFolder);
        testsupport::writeFile(logFile, "old 1\r\nold 2\r\nold 3\r\n");
        LogViewDialog dialog;
        ASSERT_EQ(dialog.view()->toPlainText(), QStringLiteral("old 1\nold 2\nold 3"));
        const auto waitForView = [&](const QString& text) {
            QElapsedTimer timer;
            timer.start();
            while (dialog.view()->toPlainText() != text && timer.elapsed() < 10000) {
                QCoreApplication::processEvents();
                QThread::msleep(5);
            }
            return dialog.view()->toPlainText();
        };
        if (c.renamed) {
            const QString aside = logFolder + QStringLiteral("/cut.tmp");
            testsupport::writeFile(aside, "old 3\r\n");
            ASSERT_EQ(std::rename(QFile::encodeName(aside).constData(), QFile::encodeName(logFile).constData()), 0);
        } else {
            testsupport::writeFile(logFile, "old 3\r\n");
        }
        EXPECT_EQ(waitForView(QStringLiteral("old 3")), QStringLiteral("old 3"));
        append(logFile, "next\r\n");
        EXPECT_EQ(waitForView(QStringLiteral("old 3\nnext")), QStringLiteral("old 3\nnext"));

        const QString copy = data.filePath(QStringLiteral("copy.log"));
        platform::setFileDialogRecorder([&](const platform::FileDialogRequest&) { return QStringList{copy}; });
        dialog.findChild<QPushButton*>(QStringLiteral("saveAsButton"))->click();
        EXPECT_EQ(testsupport::readFile(copy), "old 3\r\nnext\r\n");
    }
}

TEST_F(LogViewer, WithoutALogFolderTheViewIsEmpty)
{
    // A file where the program's data folder would be.
    testsupport::writeFile(data.filePath(QStringLiteral("Vortelan")), "in the way");
    LogViewDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Vortelan - Log Viewer"));
    EXPECT_EQ(dialog.statusBar()->currentMessage(), QStringLiteral("Unable to find log file!"));
    EXPECT_TRUE(dialog.view()->toPlainText().isEmpty());
    EXPECT_FALSE(dialog.findChild<QPushButton*>(QStringLiteral("copyButton"))->isEnabled());
}

TEST(LogFilePermissions, TheLoggerKeepsItsFileToTheUser)
{
    QTemporaryDir data;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    delete vortelan::Logger::instance();
    auto* logger = new vortelan::Logger;
    logger->log(QStringLiteral("a line"));
    const QString path = data.filePath(QStringLiteral("Vortelan/Logs/Vortelan.log"));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(QFileInfo(path).permissions() & 0x7777,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    delete logger;
    qputenv("XDG_DATA_HOME", saved);
}

} // namespace
