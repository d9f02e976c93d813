// Writing a file that someone else may have prepared the place of: a symbolic link as the file's own
// name is refused, whatever it points at; anything else is created or emptied and written.
#include "platform/system/FileWriting.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

class FileWriting : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    void writeFile(const QString& relative, const QByteArray& bytes)
    {
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QByteArray readFile(const QString& relative) const
    {
        QFile file(path(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    // Opens, writes and closes as one would; the first error number, 0 when all went well.
    static int writeWhole(const QString& full, const QByteArray& bytes)
    {
        int error = 0;
        const int fd = platform::openForWritingNoFollow(full, &error);
        if (fd < 0)
            return error;
        error = platform::writeAllToFile(fd, bytes.constData(), bytes.size());
        const int closed = platform::closeFile(fd);
        return error != 0 ? error : closed;
    }

    QTemporaryDir m_dir;
};

TEST_F(FileWriting, ALinkAsTheFileNameIsRefusedAndWhatItPointsAtStaysUntouched)
{
    writeFile(QStringLiteral("victim.txt"), "untouched");
    QDir().mkpath(path(QStringLiteral("folder")));
    struct Case
    {
        const char* link;
        const char* target; // relative to the temporary folder
    };
    for (const Case& c : {Case{"to-file", "victim.txt"}, Case{"to-nothing", "planted.txt"},
                          Case{"to-folder", "folder"}}) {
        SCOPED_TRACE(c.link);
        ASSERT_TRUE(QFile::link(path(QLatin1String(c.target)), path(QLatin1String(c.link))));
        int error = 0;
        EXPECT_EQ(platform::openForWritingNoFollow(path(QLatin1String(c.link)), &error), -1);
        EXPECT_EQ(error, ELOOP);
    }
    EXPECT_EQ(readFile(QStringLiteral("victim.txt")), QByteArray("untouched"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("planted.txt"))));
    EXPECT_TRUE(QDir(path(QStringLiteral("folder"))).isEmpty());
}

TEST_F(FileWriting, CreatesOrEmptiesTheFileAndWritesAllOfTheData)
{
    // Larger than one pipe or page buffer, so that a partial write would show.
    QByteArray large(3 * 65536 + 17, '\0');
    for (int i = 0; i < large.size(); ++i)
        large[i] = char(i * 7);
    EXPECT_EQ(writeWhole(path(QStringLiteral("new.bin")), large), 0);
    EXPECT_EQ(readFile(QStringLiteral("new.bin")), large);

    writeFile(QStringLiteral("old.txt"), "a much longer text than what replaces it");
    EXPECT_EQ(writeWhole(path(QStringLiteral("old.txt")), "short"), 0);
    EXPECT_EQ(readFile(QStringLiteral("old.txt")), QByteArray("short"));

    // Folders on the way are the caller's to check: a linked folder is followed.
    QDir().mkpath(path(QStringLiteral("real")));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("real")), path(QStringLiteral("linked"))));
    EXPECT_EQ(writeWhole(path(QStringLiteral("linked/inside.txt")), "through"), 0);
    EXPECT_EQ(readFile(QStringLiteral("real/inside.txt")), QByteArray("through"));
}

// The aside file of a replacement: a new name of its own each time, short whatever the names beside
// it, which then takes the place of the file it replaces.
TEST_F(FileWriting, AFileAsideHasAShortNewNameAndThenReplacesTheFile)
{
    const QString name = QString(251, QLatin1Char('n')) + QStringLiteral(".vtx");
    writeFile(name, "old");
    QStringList made;
    for (int i = 0; i < 2; ++i) {
        QString aside;
        int error = 0;
        const int fd = platform::createFileAside(m_dir.path(), 0600, &aside, &error);
        ASSERT_GE(fd, 0) << error;
        EXPECT_EQ(platform::writeAllToFile(fd, "new", 3), 0);
        EXPECT_EQ(platform::closeFile(fd), 0);
        EXPECT_EQ(QFileInfo(aside).path(), m_dir.path());
        EXPECT_TRUE(QFileInfo(aside).fileName().startsWith(QLatin1String(".vortelan-")));
        EXPECT_EQ(QFileInfo(aside).fileName().size(), 18);
        EXPECT_EQ(QFileInfo(aside).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        EXPECT_FALSE(made.contains(aside));
        made << aside;
    }
    EXPECT_EQ(platform::renameReplacing(made.last(), path(name)), 0);
    EXPECT_EQ(readFile(name), QByteArray("new"));
    EXPECT_FALSE(QFileInfo::exists(made.last()));

    QString aside;
    int error = 0;
    EXPECT_EQ(platform::createFileAside(path(QStringLiteral("missing")), 0600, &aside, &error), -1);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(platform::renameReplacing(path(QStringLiteral("missing")), path(name)), ENOENT);
    EXPECT_EQ(readFile(name), QByteArray("new"));
}

// A folder's test makes nothing anyone can see; a rename to a taken name fails without touching
// either file, and one that fails for another reason leaves no copy behind.
TEST_F(FileWriting, AFolderIsTestedWithoutANameAndARenameNeverReplacesOrCopies)
{
    EXPECT_EQ(platform::newFileError(m_dir.path()), 0);
    EXPECT_TRUE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(platform::newFileError(path(QStringLiteral("missing"))), ENOENT);

    writeFile(QStringLiteral("a"), "first");
    writeFile(QStringLiteral("b"), "second");
    EXPECT_EQ(platform::renameToFreeName(path(QStringLiteral("a")), path(QStringLiteral("b"))), EEXIST);
    EXPECT_EQ(readFile(QStringLiteral("a")), QByteArray("first"));
    EXPECT_EQ(readFile(QStringLiteral("b")), QByteArray("second"));
    EXPECT_EQ(platform::renameToFreeName(path(QStringLiteral("a")), path(QStringLiteral("no/c"))), ENOENT);
    EXPECT_EQ(platform::renameToFreeName(path(QStringLiteral("a")), path(QStringLiteral("c"))), 0);
    EXPECT_EQ(readFile(QStringLiteral("c")), QByteArray("first"));
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), (QStringList{"b", "c"}));
    EXPECT_FALSE(platform::isAppendOnlyFolder(m_dir.path()));
}

TEST_F(FileWriting, FailuresGiveTheSystemsErrorNumber)
{
    EXPECT_EQ(writeWhole(path(QStringLiteral("no/such/folder.txt")), "x"), ENOENT);
    EXPECT_EQ(writeWhole(m_dir.path(), "x"), EISDIR);
    EXPECT_EQ(platform::writeAllToFile(-1, "x", 1), EBADF);
    EXPECT_EQ(platform::closeFile(-1), EBADF);
}

} // namespace
