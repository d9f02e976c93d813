#include "runtime/base/Path.h"

#include "runtime/base/DiagnosticMessage.h"
#include "runtime/base/MessagePosting.h"

#include "support/MessageRecorder.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <thread>

using namespace vortelan;
using testsupport::MessageRecorder;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Runs work on a thread of its own that obeys file permissions even when the tests run as root:
// capabilities belong to a thread, so only that thread gives up the right to override them.
bool runObeyingPermissions(const std::function<void()>& work)
{
    if (::geteuid() != 0) {
        work();
        return true;
    }
    bool dropped = false;
    std::thread worker([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (::syscall(SYS_capget, &header, data) != 0)
            return;
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
            data[capability / 32].effective &= ~(1u << (capability % 32));
        }
        if (::syscall(SYS_capset, &header, data) != 0)
            return;
        dropped = true;
        work();
    });
    worker.join();
    return dropped;
}

TEST(Path, LocationTypesFollowTheTextAsWritten)
{
    const struct {
        QString location;
        LocationType type;
        bool full;
    } cases[] = {
        {QStringLiteral("HTTP://h/a.vtx"), LocationType::Http, true},
        {QStringLiteral("https://h/a.vtx"), LocationType::Https, true},
        {QStringLiteral("Ftp://h/a.vtx"), LocationType::Ftp, true},
        {QStringLiteral("mailto:someone@h"), LocationType::MailTo, true},
        {QStringLiteral("\\\\server\\share\\a.vtx"), LocationType::UncPath, true},
        {QStringLiteral("//server/a"), LocationType::UncPath, true},
        {QStringLiteral("\\folder\\a.vtx"), LocationType::LocalPath, false},
        {QStringLiteral("data\\a.vtx"), LocationType::LocalPath, false},
        // A drive path names no file here, so it does not stand on its own.
        {QStringLiteral("a:b"), LocationType::LocalPath, false},
        {QStringLiteral("C:\\data\\a.vtx"), LocationType::LocalPath, false},
        {QStringLiteral("/home/u/a.vtx"), LocationType::LocalPath, true},
        {QStringLiteral("file:///home/u/a.vtx"), LocationType::LocalPath, true},
        {QString(), LocationType::Empty, false},
    };
    for (const auto& c : cases) {
        bool full = !c.full;
        EXPECT_EQ(locationType(c.location, &full), c.type) << c.location.toStdString();
        EXPECT_EQ(full, c.full) << c.location.toStdString();
    }
    EXPECT_EQ(locationType(QStringLiteral("/a"), nullptr), LocationType::LocalPath);
}

// What a message, the log or a window shows of a location: a URL's account never, anything else as written.
TEST(Path, ShownLocationsCarryNoAccount)
{
    const struct {
        const char* location;
        const char* shown;
    } cases[] = {
        {"http://carol:ScriptPW77@127.0.0.1:8080/remote.vtx", "http://127.0.0.1:8080/remote.vtx"},
        {"HTTPS://bob@h/inc.vtx?x=1#top", "HTTPS://h/inc.vtx?x=1#top"},
        {"ftp://lab:secret@host/dir/x.vtdat", "ftp://host/dir/x.vtdat"},
        // A password with an "@" of its own, and one that makes the URL invalid, lose all of it.
        {"http://u:p@ss@h/a.vtx", "http://h/a.vtx"},
        {"http://u:p w@h:port/a.vtx", "http://h:port/a.vtx"},
        // A kind this program does not read still keeps its account out of sight.
        {"sftp://u:secret@h/a.vtx", "sftp://h/a.vtx"},
        {"http://h/a@b/c.vtx", "http://h/a@b/c.vtx"},
        {"mailto:someone@h", "mailto:someone@h"},
        {"/home/u:p@h/a.vtx", "/home/u:p@h/a.vtx"},
        {"//server/u:p@share/a.vtx", "//server/u:p@share/a.vtx"},
        {"data\\u@x.vtx", "data\\u@x.vtx"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shownLocation(QString::fromUtf8(c.location)), QString::fromUtf8(c.shown)) << c.location;
}

TEST(Path, RelativePathsResolveAgainstTheirBase)
{
    const struct {
        QString path;
        QString base;
        QString result;
    } cases[] = {
        {QStringLiteral("pics\\a.png"), QStringLiteral("http://h/exp"), QStringLiteral("http://h/exp/pics/a.png")},
        {QStringLiteral("pics\\a.png"), QStringLiteral("http://h/exp/"), QStringLiteral("http://h/exp/pics/a.png")},
        {QStringLiteral("pics\\a.png"), QStringLiteral("/exp"), QStringLiteral("/exp/pics/a.png")},
        {QStringLiteral("..\\a.png"), QStringLiteral("/exp/sub"), QStringLiteral("/exp/a.png")},
        {QStringLiteral("pics\\a.png"), QStringLiteral("C:\\exp"), QStringLiteral("C:/exp/pics/a.png")},
        {QStringLiteral("..\\a.png"), QStringLiteral("C:\\exp\\sub"), QStringLiteral("C:/exp/a.png")},
        {QStringLiteral("\\folder\\a.vtx"), QStringLiteral("/exp"), QStringLiteral("/exp/folder/a.vtx")},
        {QStringLiteral("pics/a.png"), QString(), QStringLiteral("pics/a.png")},
        {QStringLiteral("Pics\\A.PNG"), QStringLiteral("//server/share"), QStringLiteral("/server/share/Pics/A.PNG")},
        // Full paths ignore the base: local ones are cleaned, URLs come back as they are.
        {QStringLiteral("/x//y/../a.png"), QStringLiteral("http://h/exp"), QStringLiteral("/x/a.png")},
        {QStringLiteral("\\\\server\\share\\a.vtx"), QStringLiteral("/exp"), QStringLiteral("/server/share/a.vtx")},
        {QStringLiteral("http://other/A/../b.png"), QStringLiteral("/exp"), QStringLiteral("http://other/A/../b.png")},
        // A script at an ftp location finds its files beside it as a web script does.
        {QStringLiteral("pics\\a.png"), QStringLiteral("ftp://h/exp"), QStringLiteral("ftp://h/exp/pics/a.png")},
    };
    for (const auto& c : cases) {
        QString out = QStringLiteral("stale");
        EXPECT_TRUE(resolvePath(c.path, c.base, out)) << c.path.toStdString() << " | " << c.base.toStdString();
        EXPECT_EQ(out, c.result) << c.path.toStdString() << " | " << c.base.toStdString();
    }
    QString out;
    EXPECT_FALSE(resolvePath(QStringLiteral("a.png"), QStringLiteral("mailto:x@h"), out));
    EXPECT_FALSE(resolvePath(QString(), QStringLiteral("/exp"), out));
}

TEST(Path, JoiningAndSeparators)
{
    QString out;
    makeFilePath(out, QStringLiteral("C:\\exp"), QStringLiteral("data"), QStringLiteral("vtdat"));
    EXPECT_EQ(out, QStringLiteral("C:/exp/data.vtdat"));
    makeFilePath(out, QString(), QStringLiteral("a"), QString());
    EXPECT_EQ(out, QStringLiteral("a"));

    const struct {
        QString path;
        QString result;
    } separators[] = {
        {QStringLiteral("C:\\exp"), QStringLiteral("C:\\exp\\")},
        {QStringLiteral("C:\\exp\\"), QStringLiteral("C:\\exp\\")},
        {QStringLiteral("/exp"), QStringLiteral("/exp/")},
        {QStringLiteral("http://h/exp/"), QStringLiteral("http://h/exp/")},
        {QStringLiteral("exp"), QStringLiteral("exp")},
    };
    for (const auto& c : separators) {
        QString path = c.path;
        appendPathSeparator(path);
        EXPECT_EQ(path, c.result) << c.path.toStdString();
    }

    fileNameOf(QStringLiteral("C:\\exp\\a.tar.gz"), out);
    EXPECT_EQ(out, QStringLiteral("a.tar.gz"));
    baseNameOf(QStringLiteral("/exp/a.tar.gz"), out);
    EXPECT_EQ(out, QStringLiteral("a"));
    // A web name is its decoded text, still one name; a folder part of dots alone keeps its place.
    const struct {
        const char* location;
        const char* base;
    } webNames[] = {
        {"http://h/e/a%2Fb%5Cc.vtx", "a_b_c"},
        {"http://h/e/..%2Fmain.vtx", "___main"},
        {"https://h/e/..%5C..%5Cmain.vtx", "______main"},
        {"ftp://h/e/a%2F..%2Fb.vtx", "a____b"},
        {"http://h/e/a..b%2F.c.vtx", "a"},
    };
    for (const auto& c : webNames) {
        baseNameOf(QString::fromLatin1(c.location), out);
        EXPECT_EQ(out, QLatin1String(c.base)) << c.location;
    }
    EXPECT_TRUE(hasFileName(QStringLiteral("/exp/a")));
    EXPECT_FALSE(hasFileName(QStringLiteral("/exp/")));
}

TEST(Path, FolderOfALocation)
{
    const struct {
        QString location;
        QString folder;
    } cases[] = {
        {QStringLiteral("/exp/s.vtx"), QStringLiteral("/exp/")},
        {QStringLiteral("/exp/set1"), QStringLiteral("/exp/set1")},
        {QStringLiteral("/exp/set.1/data"), QStringLiteral("/exp/set.1/data")},
        {QStringLiteral("\\\\server\\share\\s.vtx"), QStringLiteral("/server/share/")},
        {QStringLiteral("http://h/e/s.vtx?x=1#f"), QStringLiteral("http://h/e/")},
        {QStringLiteral("https://h/e/set1?x=1"), QStringLiteral("https://h/e/set1")},
        {QStringLiteral("ftp://h/e/s.vtx"), QStringLiteral("ftp://h/e/")},
    };
    for (const auto& c : cases) {
        QString folder = QStringLiteral("stale");
        EXPECT_TRUE(directoryOfLocation(c.location, folder)) << c.location.toStdString();
        EXPECT_EQ(folder, c.folder) << c.location.toStdString();
    }

    MessageRecorder recorder;
    QString folder = QStringLiteral("stale");
    EXPECT_FALSE(directoryOfLocation(QStringLiteral("exp\\s.vtx"), folder));
    EXPECT_TRUE(folder.isEmpty());
    ASSERT_EQ(recorder.texts().size(), 1);
    EXPECT_TRUE(recorder.texts().first().startsWith(QStringLiteral("Vortelan Error: fIsFullPath failed, Line ")))
        << recorder.texts().first().toStdString();
    EXPECT_TRUE(recorder.texts().first().endsWith(QStringLiteral(", File Path. ")));

    recorder.clear();
    EXPECT_FALSE(directoryOfLocation(QStringLiteral("mailto:x@h"), folder));
    EXPECT_FALSE(directoryOfLocation(QString(), folder));
    EXPECT_TRUE(recorder.texts().isEmpty());
}

TEST(Path, ReadingFindsNamesWhateverTheirCase)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("pics/a.png")), "lower");
    writeFile(dir.filePath(QStringLiteral("Exact/B.png")), "exact");
    writeFile(dir.filePath(QStringLiteral("exact/b.png")), "other");

    MessageRecorder recorder;
    QByteArray bytes;
    EXPECT_TRUE(readLocation(bytes, dir.filePath(QStringLiteral("Pics/A.PNG")), QString(), QString(), 0, true));
    EXPECT_EQ(bytes, QByteArray("lower"));
    // Written the Windows way, relative to nothing but with the folder's own separators.
    EXPECT_TRUE(readLocation(bytes, QDir::toNativeSeparators(dir.path()) + QStringLiteral("\\PICS\\a.png"), QString(),
                             QString(), 0, true));
    EXPECT_EQ(bytes, QByteArray("lower"));
    // The exact spelling wins over another one that differs only in case.
    EXPECT_TRUE(readLocalFile(bytes, dir.filePath(QStringLiteral("exact/b.png")), 0));
    EXPECT_EQ(bytes, QByteArray("other"));
    EXPECT_TRUE(readLocalFile(bytes, dir.filePath(QStringLiteral("Exact/B.png")), 0));
    EXPECT_EQ(bytes, QByteArray("exact"));
    // At most maxBytes, and never more than the file holds.
    EXPECT_TRUE(readLocalFile(bytes, dir.filePath(QStringLiteral("pics/a.png")), 2));
    EXPECT_EQ(bytes, QByteArray("lo"));
    EXPECT_TRUE(readLocalFile(bytes, dir.filePath(QStringLiteral("pics/a.png")), 200));
    EXPECT_EQ(bytes, QByteArray("lower"));
    EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join('|').toStdString();
}

TEST(Path, MissingFilesAndDrivePathsGiveTheFileError)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("gone.vtx"));
    MessageRecorder recorder;
    lastErrorDetail.clear();
    QByteArray bytes = "stale";
    EXPECT_FALSE(readLocation(bytes, missing, QString(), QString(), 0, true));
    EXPECT_TRUE(bytes.isEmpty());
    ASSERT_EQ(recorder.texts().size(), 1);
    EXPECT_TRUE(recorder.texts().first().startsWith(
        QStringLiteral("File error No such file or directory (5) '%1' Line ").arg(missing)));
    EXPECT_EQ(lastErrorDetail, QStringLiteral("No such file or directory"));

    // A drive path is never looked for below the current folder, even when that holds it.
    QTemporaryDir cwd;
    writeFile(cwd.filePath(QStringLiteral("C:/exp/a.png")), "wrong file");
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(cwd.path()));
    recorder.clear();
    EXPECT_FALSE(readLocation(bytes, QStringLiteral("C:\\exp\\a.png"), QString(), QString(), 0, true));
    EXPECT_FALSE(locationExists(QStringLiteral("C:/exp/a.png"), QString(), QString()));
    EXPECT_FALSE(writeFileBytes(QStringLiteral("C:/exp/a.png"), "x"));
    QDir::setCurrent(previous);
    EXPECT_TRUE(bytes.isEmpty());
    ASSERT_EQ(recorder.texts().size(), 2);
    EXPECT_TRUE(recorder.texts().at(0).startsWith(
        QStringLiteral("File error No such file or directory (5) 'C:\\exp\\a.png' Line ")));
    EXPECT_TRUE(recorder.texts().at(1).startsWith(
        QStringLiteral("File error No such file or directory (5) 'C:/exp/a.png' Line ")));
    EXPECT_EQ(testsupport::readFile(cwd.filePath(QStringLiteral("C:/exp/a.png"))), QByteArray("wrong file"));

    // Nothing to read at all.
    EXPECT_FALSE(readLocation(bytes, QString(), QString(), QString(), 0, true));
    EXPECT_FALSE(readLocation(bytes, QStringLiteral("mailto:a@h"), QString(), QString(), 0, true));
}

TEST(Path, ExistenceTakesNamesLiterally)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("xy.avi")), "v");
    writeFile(dir.filePath(QStringLiteral("Media/Clip.AVI")), "v");
    MessageRecorder recorder;
    EXPECT_FALSE(locationExists(dir.filePath(QStringLiteral("x*.avi")), QString(), QString()));
    EXPECT_FALSE(locationExists(dir.filePath(QStringLiteral("x?.avi")), QString(), QString()));
    EXPECT_TRUE(locationExists(dir.filePath(QStringLiteral("xy.avi")), QString(), QString()));
    EXPECT_TRUE(locationExists(dir.filePath(QStringLiteral("media/clip.avi")), QString(), QString()));
    EXPECT_TRUE(locationExists(dir.filePath(QStringLiteral("MEDIA")), QString(), QString()));
    EXPECT_FALSE(locationExists(dir.filePath(QStringLiteral("media/other.avi")), QString(), QString()));
    EXPECT_FALSE(locationExists(QString(), QString(), QString()));
    EXPECT_TRUE(recorder.texts().isEmpty());
}

TEST(Path, FolderSearchListsEachMatchAndEndsInLinkLoops)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("b.VTX")), "b");
    writeFile(dir.filePath(QStringLiteral("A.vtx")), "a");
    writeFile(dir.filePath(QStringLiteral("sub/c.vtx")), "c");
    writeFile(dir.filePath(QStringLiteral("sub/notes.txt")), "n");
    // sub/loop points back at the top folder, and top/again at sub.
    ASSERT_TRUE(QFile::link(dir.path(), dir.filePath(QStringLiteral("sub/loop"))));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("sub")), dir.filePath(QStringLiteral("again"))));
    const QString top = QFileInfo(dir.path()).canonicalFilePath();

    QStringList found = {QStringLiteral("kept")};
    findFilesRecursive(dir.path(), {QStringLiteral("vtx"), QStringLiteral(".vtx")}, found);
    // Entries in name order, case aside: A.vtx, again (the sub folder, met first under this name), b.VTX,
    // then sub itself, already searched.
    const QStringList expected = {QStringLiteral("kept"), top + QStringLiteral("/A.vtx"), top + QStringLiteral("/A.vtx"),
                                  top + QStringLiteral("/sub/c.vtx"), top + QStringLiteral("/sub/c.vtx"),
                                  top + QStringLiteral("/b.VTX"), top + QStringLiteral("/b.VTX")};
    EXPECT_EQ(found.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());

    found.clear();
    findFilesRecursive(QString(), {QStringLiteral("vtx")}, found);
    EXPECT_TRUE(found.isEmpty());
}

TEST(Path, WritingReplacesTheFileOrKeepsTheOldOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.vtdat"));
    MessageRecorder recorder;
    EXPECT_FALSE(writeFileBytes(path, QByteArray()));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(writeFileBytes(QString(), "x"));
    EXPECT_TRUE(recorder.texts().isEmpty());

    EXPECT_TRUE(writeFileBytes(path, "old"));
    EXPECT_TRUE(writeFileBytes(dir.path() + QStringLiteral("\\data.vtdat"), "new"));
    EXPECT_EQ(testsupport::readFile(path), QByteArray("new"));

    // No folder is made.
    EXPECT_FALSE(writeFileBytes(dir.filePath(QStringLiteral("none/data.vtdat")), "x"));
    EXPECT_EQ(recorder.texts().size(), 1);

    // A write that breaks off part-way (here at the file-size limit) leaves the old content whole: a
    // large one fails at its write, a small one only when the buffer it sat in reaches the disk.
    for (const int size : {1568, 64 * 1024}) {
        SCOPED_TRACE(size);
        rlimit previous{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        rlimit small = previous;
        small.rlim_cur = 1024;
        const sighandler_t oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        recorder.clear();
        const bool written = writeFileBytes(path, QByteArray(size, 'x'));
        ::setrlimit(RLIMIT_FSIZE, &previous);
        ::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(written);
        EXPECT_EQ(testsupport::readFile(path), QByteArray("new"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("data.vtdat")});
        ASSERT_EQ(recorder.texts().size(), 1);
        EXPECT_TRUE(recorder.texts().first().startsWith(QStringLiteral("File error File too large")))
            << recorder.texts().first().toStdString();
    }

    // A folder that takes no new files, holding a file that may not be written: the write fails, the old
    // content stays, and nothing is left beside it.
    QTemporaryDir locked;
    const QString kept = locked.filePath(QStringLiteral("kept.vtdat"));
    writeFile(kept, "old content");
    QFile::setPermissions(kept, QFileDevice::ReadOwner);
    QFile::setPermissions(locked.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    recorder.clear();
    bool written = true;
    const bool obeyed = runObeyingPermissions([&] { written = writeFileBytes(kept, "new content"); });
    QFile::setPermissions(locked.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!obeyed)
        GTEST_SKIP() << "cannot give up the right to override file permissions";
    EXPECT_FALSE(written);
    EXPECT_EQ(testsupport::readFile(kept), QByteArray("old content"));
    EXPECT_EQ(QDir(locked.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("kept.vtdat")});
    ASSERT_EQ(recorder.texts().size(), 1);
    EXPECT_TRUE(recorder.texts().first().startsWith(QStringLiteral("File error "))) << recorder.texts().first().toStdString();
    EXPECT_TRUE(recorder.texts().first().contains(kept));
}

// The prefix of a copy's name: the first 16 hex digits of the SHA-1 of the whole location.
static QString copyHashOf(const QString& location)
{
    return QString::fromLatin1(QCryptographicHash::hash(location.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

TEST(Path, TemporaryCopiesStayInAPrivateFolder)
{
    const QString folder = privateTempFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                                | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    EXPECT_TRUE(QFileInfo(folder).permissions().testFlag(QFileDevice::WriteOwner));
    EXPECT_TRUE(folder.startsWith(QDir::tempPath() + QLatin1Char('/')));

    QString out;
    ASSERT_TRUE(tempFilePathFor(QStringLiteral("C:\\media\\clip.avi"), out));
    EXPECT_EQ(out, folder + QLatin1Char('/') + copyHashOf(QStringLiteral("C:\\media\\clip.avi")) + QStringLiteral("-clip.avi"));
    const QString url = QStringLiteral("http://h/media/my%20clip.avi?x=1#f");
    ASSERT_TRUE(tempFilePathFor(url, out));
    EXPECT_EQ(out, folder + QLatin1Char('/') + copyHashOf(url) + QStringLiteral("-my clip.avi"));
    // One location always gets one copy; two that end alike never share one.
    QString again;
    ASSERT_TRUE(tempFilePathFor(url, again));
    EXPECT_EQ(again, out);
    QString a, b;
    ASSERT_TRUE(tempFilePathFor(QStringLiteral("http://h/a/clip.mkv"), a));
    ASSERT_TRUE(tempFilePathFor(QStringLiteral("http://h/b/clip.mkv"), b));
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.endsWith(QStringLiteral("-clip.mkv")));

    // Names that would leave the folder, or name it, are replaced; a plain suffix survives.
    for (const QString& hostile : {QStringLiteral("http://h/a/..%2F..%2Fetc%2Fevil.avi"), QStringLiteral("http://h/a/%2E%2E"),
                                   QStringLiteral("http://h/a/"), QStringLiteral("http://h/a/x%5C..%5Cy.mp4"),
                                   QStringLiteral("http://h/a/b%00.avi"), QStringLiteral("ftp://h/%2e")}) {
        ASSERT_TRUE(tempFilePathFor(hostile, out)) << hostile.toStdString();
        EXPECT_EQ(QFileInfo(out).path(), folder) << hostile.toStdString();
        const QString name = QFileInfo(out).fileName();
        EXPECT_EQ(name.left(17), copyHashOf(hostile) + QLatin1Char('-'));
        EXPECT_TRUE(name.mid(17).startsWith(QStringLiteral("copy"))) << hostile.toStdString() << " " << name.toStdString();
        EXPECT_FALSE(name.contains(QChar(0)));
    }
    ASSERT_TRUE(tempFilePathFor(QStringLiteral("http://h/a/..%2Fevil.avi"), out));
    EXPECT_TRUE(out.endsWith(QStringLiteral(".avi")));
}

TEST(Path, SavingATemporaryCopy)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("clip.avi")), "frames");
    MessageRecorder recorder;
    QString copy;
    ASSERT_TRUE(saveTempCopy(dir.filePath(QStringLiteral("CLIP.avi")), copy, QString(), QString()));
    EXPECT_EQ(copy, privateTempFolder() + QLatin1Char('/') + copyHashOf(dir.filePath(QStringLiteral("CLIP.avi")))
                        + QStringLiteral("-CLIP.avi"));
    EXPECT_EQ(testsupport::readFile(copy), QByteArray("frames"));
    EXPECT_TRUE(recorder.texts().isEmpty());

    // A failed read leaves nothing to save, so both messages appear and no file is made.
    const QString missing = dir.filePath(QStringLiteral("gone.avi"));
    EXPECT_FALSE(saveTempCopy(missing, copy, QString(), QString()));
    EXPECT_FALSE(QFileInfo::exists(copy));
    const QStringList texts = recorder.texts();
    ASSERT_EQ(texts.size(), 3) << texts.join('|').toStdString();
    EXPECT_EQ(texts.at(1), QStringLiteral("Unable to open file '%1'. No such file or directory.").arg(missing));
    EXPECT_EQ(texts.at(2), QStringLiteral("Unable to save temporary file '%1'. No such file or directory")
                               .arg(privateTempFolder() + QLatin1Char('/') + copyHashOf(missing) + QStringLiteral("-gone.avi")));
    EXPECT_FALSE(saveTempCopy(QString(), copy, QString(), QString()));
}

TEST(Path, CommandLinePathsBecomeAbsolute)
{
    const QString cwd = QDir::currentPath();
    EXPECT_EQ(absoluteCommandLinePath(QStringLiteral("examples/rt.vtx")), cwd + QStringLiteral("/examples/rt.vtx"));
    EXPECT_EQ(absoluteCommandLinePath(QStringLiteral("examples\\..\\rt.vtx")), cwd + QStringLiteral("/rt.vtx"));
    for (const QString& unchanged : {QStringLiteral("/exp/rt.vtx"), QStringLiteral("http://h/rt.vtx"),
                                     QStringLiteral("\\\\server\\rt.vtx"), QStringLiteral("C:\\exp\\rt.vtx"), QString()}) {
        EXPECT_EQ(absoluteCommandLinePath(unchanged), unchanged) << unchanged.toStdString();
    }
}

TEST(Path, WebTextsNameTheProductAndTheSystem)
{
    utsname system{};
    ASSERT_EQ(::uname(&system), 0);
    const QStringList release = QString::fromLatin1(system.release).split(QLatin1Char('.'));
    ASSERT_GE(release.size(), 2);
    const QString expected = QStringLiteral("Mozilla/5.0 (compatible; Vortelan/5.0.14.0; Linux %1.%2; %3)")
                                 .arg(release.at(0).toInt())
                                 .arg(release.at(1).toInt())
                                 .arg(QString::fromLatin1(system.machine));
    EXPECT_EQ(userAgent(), expected);
    EXPECT_EQ(productHomeUrl(), QStringLiteral("https://www.%1/VortelanDesk").arg(productDomain()));
    EXPECT_EQ(productDomain(), QStringLiteral("vortelan.example"));

    const QString own = QStringLiteral("http://www.%1/A/B.vtx").arg(productDomain());
    EXPECT_EQ(normalizeUrl(own), QStringLiteral("http://www.%1/a/b.vtx").arg(productDomain()));
    EXPECT_EQ(normalizeUrl(QStringLiteral("https://%1/Exp/A.vtx?Q=1").arg(productDomain())),
              QStringLiteral("https://%1/exp/a.vtx?Q=1").arg(productDomain()));
    for (const QString& unchanged : {QStringLiteral("http://h/A/B.vtx"), QStringLiteral("http://not%1/A.vtx").arg(productDomain()),
                                     QStringLiteral("ftp://www.%1/A.vtx").arg(productDomain()), QStringLiteral("/A/B.vtx")}) {
        EXPECT_EQ(normalizeUrl(unchanged), unchanged) << unchanged.toStdString();
    }
}

} // namespace

// A name longer than the file systems take loses characters at the end of the part that may be cut,
// never inside a character of four bytes, and keeps the rest; one that fits is left alone, and so is
// one that is too long without any of that part.
TEST(Path, FittedFileNamesCutTheirIdToWhatTheFileSystemTakes)
{
    const QString tail = QStringLiteral("_2026-12-17-10-11-12-123.vtdat");
    const QString kept = QStringLiteral("exp_raw_");
    EXPECT_EQ(fittedFileName(kept, QStringLiteral("P12"), tail), kept + QStringLiteral("P12") + tail);
    // 255 bytes are taken as they are.
    const QString full(255 - kept.size() - tail.size(), QLatin1Char('p'));
    EXPECT_EQ(fittedFileName(kept, full, tail), kept + full + tail);
    QString emoji;
    for (int i = 0; i < 100; ++i)
        emoji += QString::fromUtf8("\xF0\x9F\x98\x80");
    for (const QString& id : {QString(100000, QLatin1Char('p')), emoji}) {
        const QString fitted = fittedFileName(kept, id, tail);
        EXPECT_TRUE(fitted.startsWith(kept));
        EXPECT_TRUE(fitted.endsWith(tail));
        EXPECT_TRUE(id.startsWith(fitted.mid(kept.size(), fitted.size() - kept.size() - tail.size())));
        EXPECT_LE(QFile::encodeName(fitted).size(), 255 - 8);
        EXPECT_GT(QFile::encodeName(fitted).size(), 255 - 8 - 4);
        EXPECT_FALSE(fitted.at(fitted.size() - tail.size() - 1).isHighSurrogate());
        EXPECT_FALSE(isFileNameTooLong(fitted));
    }
    const QString longKept(250, QLatin1Char('s'));
    EXPECT_EQ(fittedFileName(longKept, QStringLiteral("7"), tail), longKept + QStringLiteral("7") + tail);
    EXPECT_TRUE(isFileNameTooLong(QString(256, QLatin1Char('a'))));
}
