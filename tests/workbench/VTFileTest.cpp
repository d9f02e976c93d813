/*
 * Checks how a file gets its kind from its name and bytes, and how a password enciphers and
 * deciphers it. The kind starts from the extension; once deciphered, a .vtxc file that holds a
 * table counts as data. A VTFile keeps its bytes in memory, and encrypt and decrypt work on them
 * in place. Stored fixtures and direct calls of encryptData give the bytes to compare with.
 */
#include "workbench/VTFile.h"

#include "runtime/base/VTCrypt_win.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(VTFile, KindComesFromTheExtensionInAnyCase)
{
    // Only what follows the last dot of the file name counts: archive.tar.vtx is a script, while
    // the dot in the folder of /a.vtx/plain gives plain no extension.
    const std::pair<const char*, int> cases[] = {
        {"/a/b.vtx", ScriptDocument},     {"/a/B.VTX", ScriptDocument},     {"x.vtxc", ScriptDocument},
        {"x.exp", ScriptDocument},        {"x.VRT", ScriptDocument},        {"x.vtdat", DataDocument},
        {"x.VTDATC", DataDocument},       {"x.dat", DataDocument},          {"Vortelan.log", LogDocument},
        {"study.VTZIP", PackageDocument}, {"notes.txt", UnknownDocument},   {"/a/noextension", UnknownDocument},
        {"/a.vtx/plain", UnknownDocument}, {"archive.tar.vtx", ScriptDocument},
    };
    for (const auto& [path, kind] : cases)
        EXPECT_EQ(VTFile::kindOf(QString::fromLatin1(path)), kind) << path;
}

TEST(VTFile, DataIsFourLinesWithTheSameTabs)
{
    // A table needs four lines in a row with equally many tabs, each closed by a newline; a header
    // may stand above. The fifth case lacks only the last newline. In the seventh the first line
    // has two tabs and the other three have one, so the run is three.
    const std::pair<const char*, int> cases[] = {
        {"a\tb\nc\td\ne\tf\ng\th\n", DataDocument},
        {"header line\na\tb\nc\td\ne\tf\ng\th\n", DataDocument},
        {"a\tb\r\nc\td\r\ne\tf\r\ng\th\r\n", DataDocument},
        {"a\tb\nc\td\ne\tf\n", ScriptDocument},
        {"a\tb\nc\td\ne\tf\ng\th", ScriptDocument},
        {"a\tb\nno tabs\n", ScriptDocument},
        {"a\tb\tc\nc\td\ne\tf\ng\th\n", ScriptDocument},
        {"", ScriptDocument},
        {"<trial t>\n/validresponse = (\" \")\n</trial>\n", ScriptDocument},
    };
    for (const auto& [text, kind] : cases)
        EXPECT_EQ(detectDocumentType(QString::fromLatin1(text)), kind) << text;
}

namespace {

QByteArray cipherFixture(const char* name)
{
    return testsupport::readFile(QStringLiteral(VORTELAN_FIXTURES "/cipher/") + QLatin1String(name));
}

// An enciphered file of that name holding the bytes, as if loaded.
VTFilePtr loadedFile(const QString& name, const QByteArray& bytes)
{
    // The folder is deleted on return, so later calls work on the bytes that load() took into
    // memory, not on the disk.
    const QTemporaryDir dir;
    const QString path = dir.filePath(name);
    testsupport::writeFile(path, bytes);
    VTFilePtr file = VTFile::create(path);
    EXPECT_TRUE(file->load()) << name.toStdString();
    return file;
}

} // namespace

TEST(VTFile, EachPathGetsItsKindAndItsClassOfFile)
{
    enum Class { Plain, Encrypted, Package };
    const struct { const char* path; int kind; Class kindOfFile; } cases[] = {
        {"A.VTX", ScriptDocument, Plain},  {"b.VTDATC", DataDocument, Encrypted}, {"c.vrt", ScriptDocument, Encrypted},
        {"d.VTZIP", PackageDocument, Package}, {"e.log", LogDocument, Plain},  {"f.txt", UnknownDocument, Plain},
        {"noext", UnknownDocument, Plain},
    };
    for (const auto& c : cases) {
        const QString path = QString::fromLatin1(c.path);
        const VTFilePtr file = VTFile::create(path);
        EXPECT_EQ(file->documentType(), c.kind) << c.path;
        EXPECT_EQ(VTFile::kindOf(path), c.kind) << c.path;
        EXPECT_EQ(file->isEncrypted(), c.kindOfFile == Encrypted) << c.path;
        EXPECT_EQ(VTFile::isPackage(path), c.kindOfFile == Package) << c.path;
        EXPECT_TRUE(file->text().isEmpty()) << c.path;
        EXPECT_TRUE(file->password().isEmpty()) << c.path;
    }
}

TEST(VTFile, EncipheringAppendsOneNulAndDecipheringTakesItAway)
{
    const VTFilePtr file = VTFile::create(QStringLiteral("x.vtxc"));
    file->setBytes("hello");
    ASSERT_TRUE(file->encrypt(QStringLiteral("pw")));
    // Holds only while the same bytes and password give the same cipher each time; a random part
    // would break it.
    EXPECT_EQ(file->bytes(), cipherFixture("hello-nul-pw.bin"));

    EXPECT_EQ(file->decrypt(QStringLiteral("pw")), 0);
    EXPECT_EQ(file->bytes(), QByteArray("hello"));
    EXPECT_EQ(file->password(), QStringLiteral("pw"));

    // A plain .vtx has no enciphered form: encrypt refuses it, and decrypt answers 1, apart from
    // the 2 for bytes that did not open.
    EXPECT_FALSE(VTFile::create(QStringLiteral("x.vtx"))->encrypt(QStringLiteral("pw")));
    EXPECT_EQ(VTFile::create(QStringLiteral("x.vtx"))->decrypt(QStringLiteral("pw")), 1);
}

TEST(VTFile, OnlyBytesEndingInNulAreAcceptedAsDeciphered)
{
    // The explicit length 6 keeps the NUL in the expected bytes: two-nul.vtxc loses one NUL and
    // keeps the other.
    const struct { const char* fixture; const char* password; int result; QByteArray bytes; int kind; } cases[] = {
        {"two-nul.vtxc", "pw", 0, QByteArray("hello\0", 6), ScriptDocument},
        {"empty.vtxc", "anything", 0, QByteArray(), ScriptDocument},
        {"no-nul.vtxc", "pw", 2, QByteArray(), ScriptDocument},
        {"table.vtxc", "pw", 0, QByteArray("a\tb\n1\t2\n3\t4\n5\t6\n"), DataDocument},
        {"cafe-password.vtxc", "caf\xc3\xa9", 0, QByteArray("opened"), ScriptDocument},
        {"latin1.vtxc", "pw", 0, QByteArray("caf\xe9"), ScriptDocument},
    };
    for (const auto& c : cases) {
        const QByteArray cipher = cipherFixture(c.fixture);
        const VTFilePtr file = loadedFile(QString::fromLatin1(c.fixture), cipher);
        EXPECT_EQ(file->decrypt(QString::fromUtf8(c.password)), c.result) << c.fixture;
        EXPECT_EQ(file->bytes(), c.result == 0 ? c.bytes : cipher) << c.fixture;
        EXPECT_EQ(file->documentType(), c.kind) << c.fixture;
    }
}

TEST(VTFile, AWrongPasswordLeavesTheBytesForTheNextTry)
{
    // encryptData adds no NUL of its own, so the test appends the one decrypt looks for and
    // enciphers 4097 bytes.
    QByteArray plain(4096, 'x');
    plain.append('\0');
    QByteArray cipher;
    ASSERT_TRUE(vortelan::encryptData(plain, "right", cipher));
    const VTFilePtr file = loadedFile(QStringLiteral("big.vtdatc"), cipher);
    EXPECT_EQ(file->decrypt(QStringLiteral("wrong")), 2);
    EXPECT_EQ(file->bytes(), cipher);
    EXPECT_TRUE(file->text().isEmpty());
    EXPECT_TRUE(file->password().isEmpty());
    // The second try uses the same object without a new load, which would fail had the first
    // overwritten the cipher.
    EXPECT_EQ(file->decrypt(QStringLiteral("right")), 0);
    EXPECT_EQ(file->bytes(), QByteArray(4096, 'x'));
}

TEST(VTFile, APasswordBeyondLatin1IsHashedAsUtf8AndOpensAgain)
{
    const QString password = QStringLiteral("пароль");
    // Six letters like the first password, and none of either in Latin-1: a conversion that put
    // the same substitute for each letter would make both one key, and the wrong password would
    // open the file.
    const QString other = QStringLiteral("парол\u044f");
    const VTFilePtr file = VTFile::create(QStringLiteral("x.vtdatc"));
    file->setBytes("secret");
    ASSERT_TRUE(file->encrypt(password));
    QByteArray direct;
    // Length 7 takes in the literal's closing NUL after the six letters, the byte that encrypt
    // adds by itself.
    ASSERT_TRUE(vortelan::encryptData(QByteArray("secret", 7), password.toUtf8(), direct));
    EXPECT_EQ(file->bytes(), direct);
    EXPECT_EQ(file->decrypt(other), 2) << "two passwords of one length are two keys";
    EXPECT_EQ(file->decrypt(password), 0);
    EXPECT_EQ(file->bytes(), QByteArray("secret"));
}
