/*
 * Runs UnZipFile on archives built on the spot with the zip and zipnote programs, then compares
 * the extracted files or the exact error text. A test writes source files, packs them, may rename
 * an entry or change bytes, and then goes through open and extractAll. Extraction needs a
 * successful open before it, and after a failed extraction the archive has to be opened again.
 * Each test works in its own temporary folder, so no files are shared between tests.
 */
#include "runtime/base/UnZipFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vortelan;

namespace {

// Global because a Qt message handler is a plain function with no place for state of its own.
QStringList g_debugLines;

void collectDebug(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Only debug messages are kept, so a stray warning cannot upset the exact comparison of the
    // list.
    if (type == QtDebugMsg)
        g_debugLines << message;
}

// Packages are made by the real zip tools, as people make them.
class UnZipFileTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running without a usable folder.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    // Creates missing parent folders, so callers can name nested paths directly. A failed ASSERT
    // leaves only this helper: the failure is recorded, but the calling test goes on.
    void writeFile(const QString& relative, const QByteArray& bytes)
    {
        const QString full = path(relative);
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // A missing file and an empty one both give an empty array, so the tests compare against
    // content that is not empty.
    static QByteArray readFile(const QString& full)
    {
        QFile file(full);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Runs a tool to its end and fails the test if it is missing, hangs or returns an error. Both
    // output channels are merged so that the failure message holds whatever the tool printed.
    void run(const QString& program, const QStringList& arguments, const QString& workingDir,
             const QByteArray& input = QByteArray())
    {
        QProcess process;
        process.setWorkingDirectory(workingDir);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForStarted(10000)) << program.toStdString() << " is missing";
        if (!input.isEmpty())
            process.write(input);
        // Gives the tool its end of input; zipnote reads the new names from there and would
        // otherwise keep waiting.
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(30000));
        ASSERT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAll().constData();
    }

    // zip, run in `workingDir` (relative to the temporary folder).
    void zip(const QString& workingDir, const QStringList& arguments)
    {
        // The archive has to be given as a full path, since zip resolves a relative one against
        // the working folder and would put it among the sources.
        run(QStringLiteral("zip"), QStringList{QStringLiteral("-q")} + arguments, path(workingDir));
    }

    // Rewrites a name inside a finished archive, for names that zip would not store from a file on
    // disk. zipnote expects the old name after "@ " and the new one after "@=", so "@ b.txt"
    // followed by "@=dir\b.txt" moves b.txt under the new name.
    void renameEntry(const QString& archive, const QString& from, const QString& to)
    {
        run(QStringLiteral("zipnote"), {QStringLiteral("-w"), archive}, m_dir.path(),
            QStringLiteral("@ %1\n@=%2\n").arg(from, to).toUtf8());
    }

    // Deleted with its contents when the fixture goes; googletest makes a new fixture for each
    // test.
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(UnZipFileTest, ExtractsFoldersAndFiles)
{
    writeFile(QStringLiteral("src/sub/a.vtx"), "<trial t1>\n</trial>\n");
    zip(QStringLiteral("src"), {path(QStringLiteral("pkg.zip")), QStringLiteral("-r"), QStringLiteral("sub")});

    UnZipFile unzip;
    g_debugLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectDebug);
    const bool opened = unzip.open(path(QStringLiteral("pkg.zip")));
    // Restored before the assertion below, which may leave the test early and would then leave the
    // collector installed.
    qInstallMessageHandler(previous);
    ASSERT_TRUE(opened) << unzip.errorText().toStdString();
    // With -r, zip stores an entry for the folder sub/ besides sub/a.vtx, which makes two.
    // Comparing the whole list also shows that open logs just this one line.
    EXPECT_EQ(g_debugLines, QStringList{QStringLiteral("2 entries in the zip file \"%1\"")
                                            .arg(path(QStringLiteral("pkg.zip")))});

    // Neither out nor deeper exists yet, so extraction has to create the whole path.
    const QString out = path(QStringLiteral("out/deeper"));
    ASSERT_TRUE(unzip.extractAll(out)) << unzip.errorText().toStdString();
    EXPECT_TRUE(unzip.errorText().isEmpty());
    EXPECT_TRUE(QFileInfo(out + QStringLiteral("/sub")).isDir());
    EXPECT_EQ(readFile(out + QStringLiteral("/sub/a.vtx")), QByteArray("<trial t1>\n</trial>\n"));
    EXPECT_TRUE(unzip.close());
}

TEST_F(UnZipFileTest, FileEntriesWithoutFolderEntriesGetTheirFolders)
{
    const QByteArray picture(10000, '\x89'); // larger than one read chunk
    writeFile(QStringLiteral("src/media/pic.png"), picture);
    writeFile(QStringLiteral("src/script.vtx"), "x");
    // -D leaves out the folder entries, so the folder media can only be derived from the name
    // media/pic.png.
    zip(QStringLiteral("src"), {path(QStringLiteral("pkg.zip")), QStringLiteral("-r"), QStringLiteral("-D"),
                                QStringLiteral("media"), QStringLiteral("script.vtx")});

    UnZipFile unzip;
    ASSERT_TRUE(unzip.open(path(QStringLiteral("pkg.zip"))));
    ASSERT_TRUE(unzip.extractAll(path(QStringLiteral("out")))) << unzip.errorText().toStdString();
    EXPECT_EQ(readFile(path(QStringLiteral("out/media/pic.png"))), picture);
    EXPECT_EQ(readFile(path(QStringLiteral("out/script.vtx"))), QByteArray("x"));
}

TEST_F(UnZipFileTest, OverwritesExistingFiles)
{
    writeFile(QStringLiteral("src/a.vtx"), "new");
    zip(QStringLiteral("src"), {path(QStringLiteral("pkg.zip")), QStringLiteral("a.vtx")});
    // The old content is 25 bytes and the new one 3, so a file that was not truncated would show
    // the old tail.
    writeFile(QStringLiteral("out/a.vtx"), "a much longer old content");

    UnZipFile unzip;
    ASSERT_TRUE(unzip.open(path(QStringLiteral("pkg.zip"))));
    ASSERT_TRUE(unzip.extractAll(path(QStringLiteral("out"))));
    EXPECT_EQ(readFile(path(QStringLiteral("out/a.vtx"))), QByteArray("new"));
}

TEST_F(UnZipFileTest, LongAndNonAsciiNames)
{
    // Longer than the first name buffer of 1024 bytes.
    QString longPath = QStringLiteral("src");
    // Five folders of 240 characters, from d... to h..., give an entry name of 1210 characters
    // with slashes and f.txt. Each part alone stays below the usual limit of 255 bytes for a file
    // name.
    for (int i = 0; i < 5; ++i)
        longPath += QLatin1Char('/') + QString(240, QLatin1Char('d' + i));
    writeFile(longPath + QStringLiteral("/f.txt"), "deep");
    // The literal is split because the b and e of "ber" are hex digits and would be read as part
    // of the escape before them.
    writeFile(QString::fromUtf8("src/\xC3\xBC" "ber.txt"), "umlaut");
    zip(QStringLiteral("src"), {path(QStringLiteral("pkg.zip")), QStringLiteral("-r"), QStringLiteral(".")});

    UnZipFile unzip;
    ASSERT_TRUE(unzip.open(path(QStringLiteral("pkg.zip"))));
    ASSERT_TRUE(unzip.extractAll(path(QStringLiteral("out")))) << unzip.errorText().toStdString();
    // mid(3) cuts off "src" but keeps the slash after it, so the rest fits directly behind "out".
    EXPECT_EQ(readFile(path(QStringLiteral("out") + longPath.mid(3) + QStringLiteral("/f.txt"))),
              QByteArray("deep"));
    EXPECT_EQ(readFile(path(QString::fromUtf8("out/\xC3\xBC" "ber.txt"))), QByteArray("umlaut"));
}

TEST_F(UnZipFileTest, BackslashesSeparateFolders)
{
    writeFile(QStringLiteral("src/b.txt"), "b");
    zip(QStringLiteral("src"), {path(QStringLiteral("pkg.zip")), QStringLiteral("b.txt")});
    // The backslash is put in afterwards, so the archive holds a single name with no folder entry,
    // and the folder dir must come from splitting that name.
    renameEntry(path(QStringLiteral("pkg.zip")), QStringLiteral("b.txt"), QStringLiteral("dir\\b.txt"));

    UnZipFile unzip;
    ASSERT_TRUE(unzip.open(path(QStringLiteral("pkg.zip"))));
    ASSERT_TRUE(unzip.extractAll(path(QStringLiteral("out")))) << unzip.errorText().toStdString();
    EXPECT_EQ(readFile(path(QStringLiteral("out/dir/b.txt"))), QByteArray("b"));
}

TEST_F(UnZipFileTest, ArchivesThatCannotBeOpened)
{
    writeFile(QStringLiteral("src/a.vtx"), QByteArray(5000, 'a'));
    zip(QStringLiteral("src"), {path(QStringLiteral("pkg.zip")), QStringLiteral("a.vtx")});
    const QByteArray whole = readFile(path(QStringLiteral("pkg.zip")));
    // A zip file keeps its directory at the end, so the first half alone has no list of entries to
    // open.
    writeFile(QStringLiteral("truncated.zip"), whole.left(whole.size() / 2));
    writeFile(QStringLiteral("text.zip"), "this is not a zip package\n");

    for (const char* name : {"missing.zip", "truncated.zip", "text.zip"}) {
        UnZipFile unzip;
        EXPECT_FALSE(unzip.open(path(QString::fromLatin1(name)))) << name;
        EXPECT_EQ(unzip.errorText(), QStringLiteral("Unable to open archive.")) << name;
        // A failed open leaves nothing to extract, and the second error replaces the text of the
        // first.
        EXPECT_FALSE(unzip.extractAll(path(QStringLiteral("out"))));
        EXPECT_EQ(unzip.errorText(), QStringLiteral("Can't unzip when no file has been opened!"));
    }
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("out"))));
}

TEST_F(UnZipFileTest, ExtractNeedsAnOpenArchive)
{
    writeFile(QStringLiteral("src/a.vtx"), "a");
    zip(QStringLiteral("src"), {path(QStringLiteral("pkg.zip")), QStringLiteral("a.vtx")});

    UnZipFile unzip;
    EXPECT_FALSE(unzip.extractAll(path(QStringLiteral("out"))));
    EXPECT_EQ(unzip.errorText(), QStringLiteral("Can't unzip when no file has been opened!"));

    ASSERT_TRUE(unzip.open(path(QStringLiteral("pkg.zip"))));
    // A successful open clears the text left by the failed extraction above.
    EXPECT_TRUE(unzip.errorText().isEmpty());
    EXPECT_TRUE(unzip.close());
    // Closing again with nothing open still counts as success.
    EXPECT_TRUE(unzip.close());
    EXPECT_FALSE(unzip.extractAll(path(QStringLiteral("out"))));
    EXPECT_EQ(unzip.errorText(), QStringLiteral("Can't unzip when no file has been opened!"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("out"))));
}

TEST_F(UnZipFileTest, EncryptedEntriesAreRefused)
{
    writeFile(QStringLiteral("src/a.vtx"), "secret script");
    // -P encrypts the entry and -0 stores it without compression.
    zip(QStringLiteral("src"), {QStringLiteral("-P"), QStringLiteral("secret"), QStringLiteral("-0"),
                                path(QStringLiteral("locked.zip")), QStringLiteral("a.vtx")});
    zip(QStringLiteral("src"), {path(QStringLiteral("plain.zip")), QStringLiteral("a.vtx")});

    // The right password does not help, and a password given for a plain archive is refused as
    // well: all three cases end in the same error.
    const struct {
        const char* archive;
        const char* password;
    } cases[] = {{"locked.zip", ""}, {"locked.zip", "secret"}, {"plain.zip", "secret"}};
    for (const auto& c : cases) {
        UnZipFile unzip;
        // Opening succeeds in every case; the refusal comes only when extraction reaches the
        // entry.
        ASSERT_TRUE(unzip.open(path(QString::fromLatin1(c.archive)), QString::fromLatin1(c.password)));
        EXPECT_FALSE(unzip.extractAll(path(QStringLiteral("out"))));
        EXPECT_EQ(unzip.errorText(), QStringLiteral("Failed to open file 'a.vtx' from archive. Error: -102"))
            << c.archive << " " << c.password;
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("out/a.vtx"))));
        // The failure closed the archive.
        EXPECT_FALSE(unzip.extractAll(path(QStringLiteral("out"))));
        EXPECT_EQ(unzip.errorText(), QStringLiteral("Can't unzip when no file has been opened!"));
    }
}

TEST_F(UnZipFileTest, EntryNamesLeavingTheFolderRefuseTheArchive)
{
    writeFile(QStringLiteral("evil.txt"), "evil");
    writeFile(QStringLiteral("a/b/good.txt"), "good");
    // Zipped from a subfolder, the name keeps its "../../".
    zip(QStringLiteral("a/b"), {path(QStringLiteral("up.zip")), QStringLiteral("good.txt"),
                                QStringLiteral("../../evil.txt")});

    // An absolute name that still lies inside the temporary folder, so a file written there would
    // be seen and cleaned up.
    const QString absolute = path(QStringLiteral("escaped/abs.txt"));
    // The names cover a plain climb, an absolute path, a climb with a backslash, a drive prefix
    // without any slash, and a path that enters a folder before climbing out past it.
    const struct {
        bool renamed; // false: the name as zipped
        QString expectedName;
    } cases[] = {
        {false, QStringLiteral("../../evil.txt")},
        {true, absolute},
        {true, QStringLiteral("..\\x.txt")},
        {true, QStringLiteral("C:x.txt")},
        {true, QStringLiteral("sub/../../x.txt")},
    };
    int number = 0;
    for (const auto& c : cases) {
        const QString archive = path(QStringLiteral("case%1.zip").arg(number++));
        // Renaming changes the archive in place, so each case starts from a fresh copy in which
        // the entry still has its first name.
        ASSERT_TRUE(QFile::copy(path(QStringLiteral("up.zip")), archive));
        if (c.renamed)
            renameEntry(archive, QStringLiteral("../../evil.txt"), c.expectedName);

        UnZipFile unzip;
        ASSERT_TRUE(unzip.open(archive));
        // The target lies deep enough that the climbing names would land under x: "../../evil.txt"
        // would become x/evil.txt and "..\x.txt" would become x/y/x.txt. One look for x therefore
        // covers them as well as the target.
        EXPECT_FALSE(unzip.extractAll(path(QStringLiteral("x/y/out"))));
        // The message quotes the name as stored, with its backslash unchanged.
        EXPECT_EQ(unzip.errorText(), QStringLiteral("Unsafe file name '%1' in archive.").arg(c.expectedName));
        // Nothing at all was written: not the safe entry, not even the target folder.
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("x")))) << c.expectedName.toStdString();
        EXPECT_FALSE(QFileInfo::exists(absolute));
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("x.txt"))));
        EXPECT_EQ(readFile(path(QStringLiteral("evil.txt"))), QByteArray("evil"));
    }
}

TEST_F(UnZipFileTest, SymbolicLinksInTheTargetAreNotFollowed)
{
    writeFile(QStringLiteral("src/sub/a.vtx"), "script");
    writeFile(QStringLiteral("src/b.vtx"), "other");
    // Only the file is named, so the archive has no entry for sub itself and the link is met as a
    // parent folder of a.vtx.
    zip(QStringLiteral("src"), {path(QStringLiteral("folder.zip")), QStringLiteral("sub/a.vtx")});
    zip(QStringLiteral("src"), {path(QStringLiteral("file.zip")), QStringLiteral("b.vtx")});
    writeFile(QStringLiteral("outside/victim.txt"), "untouched");
    QDir().mkpath(path(QStringLiteral("out")));
    // QFile::link takes the existing file first and the link second, so out/sub points to outside,
    // and out/b.vtx to the victim file.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("outside")), path(QStringLiteral("out/sub"))));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("outside/victim.txt")), path(QStringLiteral("out/b.vtx"))));

    UnZipFile unzip;
    ASSERT_TRUE(unzip.open(path(QStringLiteral("folder.zip"))));
    EXPECT_FALSE(unzip.extractAll(path(QStringLiteral("out"))));
    // A link among the parent folders is reported as an unsafe name, while a link in place of the
    // file itself, below, fails when it is opened for writing.
    EXPECT_EQ(unzip.errorText(), QStringLiteral("Unsafe file name 'sub/a.vtx' in archive."));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("outside/a.vtx"))));

    // The same object can open another archive after a failed extraction.
    ASSERT_TRUE(unzip.open(path(QStringLiteral("file.zip"))));
    EXPECT_FALSE(unzip.extractAll(path(QStringLiteral("out"))));
    // Only the start is compared, because the rest of the text depends on the error reported.
    EXPECT_TRUE(unzip.errorText().startsWith(
        QStringLiteral("Failed to open '%1' for write! Error: ").arg(path(QStringLiteral("out/b.vtx")))))
        << unzip.errorText().toStdString();
    EXPECT_EQ(readFile(path(QStringLiteral("outside/victim.txt"))), QByteArray("untouched"));
}

TEST_F(UnZipFileTest, DamagedDataIsAReadFailure)
{
    const QByteArray content("The quick brown fox jumps over the lazy dog, twice over.");
    writeFile(QStringLiteral("src/a.txt"), content);
    // Stored without compression, the content appears in the archive byte for byte, so indexOf can
    // find it.
    zip(QStringLiteral("src"), {QStringLiteral("-0"), path(QStringLiteral("pkg.zip")), QStringLiteral("a.txt")});
    QByteArray bytes = readFile(path(QStringLiteral("pkg.zip")));
    const int at = bytes.indexOf(content);
    ASSERT_GE(at, 0);
    // Turns the b of "brown" into X. The length and all offsets stay as they were, so the archive
    // still opens and only the entry's checksum reveals the change.
    bytes[at + 10] = 'X';
    writeFile(QStringLiteral("pkg.zip"), bytes);

    UnZipFile unzip;
    ASSERT_TRUE(unzip.open(path(QStringLiteral("pkg.zip"))));
    EXPECT_FALSE(unzip.extractAll(path(QStringLiteral("out"))));
    EXPECT_EQ(unzip.errorText(), QStringLiteral("Failure while reading 'a.txt'"));
    // The read failure closed the archive, so a second try finds nothing open.
    EXPECT_FALSE(unzip.extractAll(path(QStringLiteral("out"))));
    EXPECT_EQ(unzip.errorText(), QStringLiteral("Can't unzip when no file has been opened!"));
}
