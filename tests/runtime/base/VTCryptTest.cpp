#include "runtime/base/VTCrypt_win.h"

#include "CapturedMessages.h"
#include "support/TestSupport.h"
#include "support/peers/FtpPeer.h"
#include "support/peers/HttpPeer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vortelan;

namespace {

QString fixturePath(const char* name)
{
    return QStringLiteral(VORTELAN_FIXTURES "/cipher/") + QLatin1String(name);
}

void setDefaultPasswordSetting(const QVariant& value)
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Cobaltwerks"),
                       QStringLiteral("Vortelan"));
    const QString key = QStringLiteral("5/Security/DefaultPassword");
    if (value.isValid())
        settings.setValue(key, value);
    else
        settings.remove(key);
}

TEST(VTCrypt, ReadsFilesEncipheredByOpenssl)
{
    const struct {
        const char* file;
        QString password;
        QString text;
    } cases[] = {
        {"t.vtxc", QStringLiteral("pw"), QStringLiteral("abc")},
        {"inner-nul.vtxc", QStringLiteral("pw"), QStringLiteral("ab")},
        {"utf8.vtxc", QStringLiteral("pw"), QStringLiteral("caf\u00e9")},
        // Not UTF-8: one character per byte.
        {"latin1.vtxc", QStringLiteral("pw"), QStringLiteral("caf\u00e9")},
        // The legacy form is always one character per byte.
        {"utf8.vrt", QStringLiteral("pw"), QStringLiteral("caf\u00c3\u00a9")},
        // Writers hash the password's ISO 8859-1 bytes; a UTF-8 hash opens too.
        {"cafe-password.vtxc", QStringLiteral("caf\u00e9"), QStringLiteral("opened")},
        {"cafe-utf8-password.vtxc", QStringLiteral("caf\u00e9"), QStringLiteral("opened")},
        // No password given: the default one.
        {"default.vtxc", QString(), QStringLiteral("default ok")},
    };
    for (const auto& c : cases) {
        CapturedMessages captured;
        QString text = QStringLiteral("stale");
        EXPECT_TRUE(readScriptFile(text, fixturePath(c.file), c.password, QString(), QString())) << c.file;
        EXPECT_EQ(text, c.text) << c.file;
        EXPECT_TRUE(captured.texts().isEmpty()) << c.file << captured.texts().join('|').toStdString();
    }
}

TEST(VTCrypt, WrongPasswordIsReportedWithoutThePassword)
{
    for (const char* file : {"t.vtxc", "no-nul.vtxc"}) {
        for (const QString& password : {QStringLiteral("px"), QStringLiteral("pw")}) {
            if (QLatin1String(file) == QLatin1String("t.vtxc") && password == QLatin1String("pw"))
                continue;
            CapturedMessages captured;
            QString text;
            const QString location = fixturePath(file);
            EXPECT_FALSE(readScriptFile(text, location, password, QString(), QString())) << file;
            EXPECT_TRUE(text.isEmpty());
            EXPECT_EQ(captured.textsOfType(DiagnosticMessage::ExecutionError),
                      QStringList{QStringLiteral("Failed to read '%1'. The password is incorrect.").arg(location)})
                << file;
        }
    }

    CapturedMessages captured;
    QString text;
    EXPECT_FALSE(readScriptFile(text, fixturePath("t.vtxc"), QStringLiteral("Sup3r-Secret"), QString(), QString()));
    ASSERT_EQ(captured.texts().size(), 1);
    EXPECT_FALSE(captured.texts().first().contains(QStringLiteral("Sup3r")));
}

// Large scripts are deciphered where they were read: characters of several bytes throughout, the first
// NUL far into the file (also inside a character), a late byte that is not UTF-8, and a password whose
// second key fits (the first one's pass undone) must all read as they do in a small file.
TEST(VTCrypt, LargeScriptsReadLikeSmallOnes)
{
    QString body;
    while (body.size() < 160 * 1024)
        body += QStringLiteral("\u00e9\u20ac");
    const QByteArray utf8 = body.toUtf8();
    QByteArray withNul = utf8;
    withNul[150000] = '\0';
    // A NUL that cuts a character leaves bytes that are not UTF-8.
    QByteArray cutByNul = utf8;
    cutByNul[150001] = '\0';
    QByteArray notUtf8 = utf8;
    notUtf8[notUtf8.size() - 7] = char(0xFF);
    const QString cafe = QStringLiteral("caf\u00e9");

    const struct {
        const char* name;
        QByteArray plain;
        QByteArray key;
        QString expected;
    } cases[] = {
        {"utf8", utf8, "pw", body},
        {"inner NUL", withNul, "pw", QString::fromUtf8(withNul.constData(), 150000)},
        {"character cut by a NUL", cutByNul, "pw", QString::fromLatin1(cutByNul.constData(), 150001)},
        {"late invalid byte", notUtf8, "pw", QString::fromLatin1(notUtf8)},
        {"second key", utf8, cafe.toUtf8(), body},
    };
    const QTemporaryDir folder;
    for (const auto& c : cases) {
        QByteArray cipher;
        ASSERT_TRUE(encryptData(c.plain + '\0', c.key, cipher));
        const QString path = folder.filePath(QStringLiteral("large.vtxc"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(cipher), cipher.size());
        file.close();

        CapturedMessages captured;
        const QString password = c.key == "pw" ? QStringLiteral("pw") : cafe;
        QString text;
        EXPECT_TRUE(readScriptFile(text, path, password, QString(), QString())) << c.name;
        EXPECT_TRUE(text == c.expected) << c.name << " read " << text.size() << " characters";
        EXPECT_TRUE(captured.texts().isEmpty()) << c.name;

        EXPECT_FALSE(readScriptFile(text, path, QStringLiteral("px"), QString(), QString())) << c.name;
        EXPECT_EQ(captured.textsOfType(DiagnosticMessage::ExecutionError),
                  QStringList{QStringLiteral("Failed to read '%1'. The password is incorrect.").arg(path)});
    }
}

// An empty file has nothing to decipher, whatever the password: it fails and says so, rather than
// ending a run with nothing said.
TEST(VTCrypt, EmptyEncipheredFileFailsAndSaysItIsEmpty)
{
    CapturedMessages captured;
    QString text;
    EXPECT_FALSE(readScriptFile(text, fixturePath("empty.vtxc"), QStringLiteral("pw"), QString(), QString()));
    EXPECT_FALSE(readScriptFile(text, fixturePath("empty.vtxc"), QString(), QString(), QString()));
    const QString message = QStringLiteral("Unable to open file '%1'. The file is empty.").arg(fixturePath("empty.vtxc"));
    EXPECT_EQ(captured.texts(), (QStringList{message, message}));
}

TEST(VTCrypt, DefaultPasswordIsASetting)
{
    EXPECT_EQ(defaultPassword(), QStringLiteral("6E21B5C8-D903-4b7e-9F14-2C8A05E7B6F1"));
    setDefaultPasswordSetting(QStringLiteral("site password"));
    EXPECT_EQ(defaultPassword(), QStringLiteral("site password"));
    {
        CapturedMessages captured;
        QString text;
        EXPECT_FALSE(readScriptFile(text, fixturePath("default.vtxc"), QString(), QString(), QString()));
        EXPECT_EQ(captured.texts().size(), 1);
    }
    setDefaultPasswordSetting(QVariant());
    EXPECT_EQ(defaultPassword(), QStringLiteral("6E21B5C8-D903-4b7e-9F14-2C8A05E7B6F1"));
}

TEST(VTCrypt, SuffixInCapitalsCountsAsEnciphered)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString copy = folder.filePath(QStringLiteral("T.VTXC"));
    ASSERT_TRUE(QFile::copy(fixturePath("t.vtxc"), copy));
    QString text;
    EXPECT_TRUE(readScriptFile(text, copy, QStringLiteral("pw"), QString(), QString()));
    EXPECT_EQ(text, QStringLiteral("abc"));
}

TEST(VTCrypt, MissingFilesGiveTheReadersMessages)
{
    QTemporaryDir folder;
    const QString enciphered = folder.filePath(QStringLiteral("gone.vtxc"));
    const QString plain = folder.filePath(QStringLiteral("gone.vtx"));
    QString text;
    {
        CapturedMessages captured;
        EXPECT_FALSE(readScriptFile(text, enciphered, QStringLiteral("pw"), QString(), QString()));
        EXPECT_TRUE(captured.texts().contains(
            QStringLiteral("File not found. Please verify that the file path '%1' is correct.").arg(enciphered)));
    }
    {
        CapturedMessages captured;
        EXPECT_FALSE(readScriptFile(text, plain, QString(), QString(), QString()));
        EXPECT_EQ(captured.texts().last(),
                  QStringLiteral("Unable to open file '%1'. No such file or directory.").arg(plain));
    }
}

TEST(VTCrypt, PlainScriptsAreDecodedByTheirFormat)
{
    QTemporaryDir folder;
    const QString legacy = folder.filePath(QStringLiteral("old.exp"));
    {
        QFile file(legacy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Gr\xfc\xdf" "e");
    }
    CapturedMessages captured;
    QString text;
    EXPECT_TRUE(readScriptFile(text, legacy, QString(), QString(), QString()));
    EXPECT_EQ(text, QStringLiteral("Gr\u00fc\u00dfe"));
    EXPECT_TRUE(captured.texts().isEmpty());

    // A current-format script must be UTF-8: no guessing, and no success with an empty text. The
    // failure is an error, which fails the run and is logged.
    const QString e9 = fixturePath("e9.vtx");
    EXPECT_FALSE(readScriptFile(text, e9, QString(), QString(), QString()));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(captured.textsOfType(DiagnosticMessage::ExecutionError),
              QStringList{QStringLiteral("Could not find a valid encoding for: '%1'.").arg(e9)});
}

TEST(VTCrypt, ScriptsAreReadFromEveryKindOfLocation)
{
    // A name written in another case than the file's still finds it.
    QTemporaryDir folder;
    ASSERT_TRUE(QFile::copy(fixturePath("t.vtxc"), folder.filePath(QStringLiteral("t.vtxc"))));
    CapturedMessages captured;
    QString text;
    EXPECT_TRUE(readScriptFile(text, folder.filePath(QStringLiteral("T.vtxc")), QStringLiteral("pw"), QString(), QString()));
    EXPECT_EQ(text, QStringLiteral("abc"));

    testsupport::HttpPeer web;
    const QByteArray cipher = testsupport::readFile(fixturePath("t.vtxc"));
    ASSERT_TRUE(web.start(QJsonDocument::fromJson(QStringLiteral(R"({"/s/t.vtxc": {"body_b64": "%1"}})")
                                                      .arg(QString::fromLatin1(cipher.toBase64()))
                                                      .toUtf8())
                              .object()))
        << web.error().toStdString();
    text.clear();
    EXPECT_TRUE(readScriptFile(text, web.url(QStringLiteral("/s/t.vtxc")), QStringLiteral("pw"), QString(), QString()));
    EXPECT_EQ(text, QStringLiteral("abc"));
    EXPECT_TRUE(captured.texts().isEmpty()) << captured.texts().join('|').toStdString();

    // A missing file over the network: the readers' messages, with no account anywhere.
    const QString missing = QStringLiteral("http://u:secret@127.0.0.1:%1/s/gone.vtx").arg(web.port());
    EXPECT_FALSE(readScriptFile(text, missing, QString(), QString(), QString()));
    EXPECT_EQ(captured.texts(), (QStringList{
                                    QStringLiteral("Could not load file http://127.0.0.1:%1/s/gone.vtx. Not Found").arg(web.port()),
                                    QStringLiteral("Unable to open file 'http://127.0.0.1:%1/s/gone.vtx'. Not Found.").arg(web.port()),
                                }));

    testsupport::FtpPeer ftp;
    if (!ftp.start())
        GTEST_SKIP() << "vsftpd cannot run here: " << ftp.error().toStdString();
    ASSERT_TRUE(ftp.addFile(QStringLiteral("dir/t.vtxc"), cipher));
    captured.clear();
    text.clear();
    EXPECT_TRUE(readScriptFile(text, ftp.url(QStringLiteral("/dir/t.vtxc")), QStringLiteral("pw"),
                               QStringLiteral("anonymous"), QStringLiteral("guest@")));
    EXPECT_EQ(text, QStringLiteral("abc"));
    EXPECT_FALSE(readScriptFile(text, QStringLiteral("ftp://u:secret@127.0.0.1:%1/dir/t.vtxc").arg(ftp.port()),
                                QStringLiteral("pw"), QStringLiteral("u"), QStringLiteral("secret")));
    const QStringList texts = captured.texts();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.last(), QStringLiteral("File not found. Please verify that the file path "
                                           "'ftp://127.0.0.1:%1/dir/t.vtxc' is correct.")
                                .arg(ftp.port()));
    for (const QString& message : texts)
        EXPECT_FALSE(message.contains(QStringLiteral("secret"))) << message.toStdString();
}

TEST(VTCrypt, TextWrappersUseUpperCaseHexadecimal)
{
    const QByteArray openssl = testsupport::readFile(fixturePath("hello-pw.bin"));
    ASSERT_EQ(openssl.size(), 5);
    EXPECT_EQ(encryptText(QStringLiteral("hello"), QStringLiteral("pw")), QString::fromLatin1(openssl.toHex().toUpper()));
    EXPECT_EQ(decryptText(QString::fromLatin1(openssl.toHex()), QStringLiteral("pw")), QStringLiteral("hello"));
    // Other characters are skipped.
    EXPECT_EQ(decryptText(QStringLiteral("FD CA 59 27 F0"), QStringLiteral("pw")), QStringLiteral("hello"));

    EXPECT_TRUE(encryptText(QString(), QStringLiteral("pw")).isEmpty());
    EXPECT_TRUE(encryptText(QStringLiteral("hello"), QString()).isEmpty());
    EXPECT_TRUE(decryptText(QString(), QStringLiteral("pw")).isEmpty());
    EXPECT_TRUE(decryptText(QStringLiteral("FDCA"), QString()).isEmpty());

    // The plaintext ends at its first NUL; characters beyond ISO 8859-1 go in as "?".
    const QString withNul = encryptText(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"), QStringLiteral("k"));
    EXPECT_EQ(decryptText(withNul, QStringLiteral("k")), QStringLiteral("ab"));
    EXPECT_EQ(decryptText(encryptText(QStringLiteral("x\u20acy"), QStringLiteral("k")), QStringLiteral("k")),
              QStringLiteral("x?y"));
}

TEST(VTCrypt, DataCipherIsSymmetricAndLengthPreserving)
{
    const QByteArray data("some data\0with a NUL", 20);
    QByteArray enciphered;
    QByteArray deciphered;
    ASSERT_TRUE(encryptData(data, "pw", enciphered));
    EXPECT_EQ(enciphered.size(), data.size());
    QByteArray again;
    ASSERT_TRUE(encryptData(data, "pw", again));
    EXPECT_EQ(again, enciphered);
    ASSERT_TRUE(decryptData(enciphered, "pw", deciphered));
    EXPECT_EQ(deciphered, data);
}

TEST(VTCrypt, SuffixTests)
{
    const struct {
        const char* suffix;
        bool encrypted, legacy, current;
    } cases[] = {
        {"vtx", false, false, true},   {"vtxc", true, false, true},  {"VTXC", true, false, true},
        {"vtdat", false, false, true}, {"vtdatc", true, false, true}, {"vrt", true, true, false},
        {"exp", false, true, false},   {"DAT", false, true, false},   {"txt", false, false, false},
        {"", false, false, false},
    };
    for (const auto& c : cases) {
        const QString suffix = QString::fromLatin1(c.suffix);
        EXPECT_EQ(isEncryptedSuffix(suffix), c.encrypted) << c.suffix;
        EXPECT_EQ(isLegacySuffix(suffix), c.legacy) << c.suffix;
        EXPECT_EQ(isCurrentFormatSuffix(suffix), c.current) << c.suffix;
        EXPECT_EQ(isLegacyFormatFile(QStringLiteral("/d.x/a.") + suffix), c.legacy) << c.suffix;
        EXPECT_EQ(isCurrentFormatFile(QStringLiteral("/d.x/a.") + suffix), c.current) << c.suffix;
    }
    EXPECT_FALSE(isCurrentFormatFile(QStringLiteral("/exp.vtx/script")));
    EXPECT_TRUE(isCurrentFormatFile(QStringLiteral("/exp/s.tar.vtx")));
}

} // namespace
