#include "runtime/base/VTCrypt_win.h"

#include "platform/crypto/PasswordCipher.h"
#include "platform/system/Settings.h"
#include "runtime/base/BuildContext.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/base/TextEncoding.h"

#include <QSettings>
#include <QTextCodec>

#include <cstring>
#include <memory>

namespace vortelan {

namespace {

const QString kSourceName = QStringLiteral("win\\VTCrypt_win");
constexpr int kUtf8Mib = 106;

// Written into files everywhere the user chose no password; files made with it must keep opening.
const char kBuiltInDefaultPassword[] = "6E21B5C8-D903-4b7e-9F14-2C8A05E7B6F1";

QString suffixOf(const QString& path)
{
    return suffixOfLocation(path);
}

// The bytes as UTF-8 (a byte-order mark dropped) when they are valid UTF-8; false otherwise.
bool decodeValidUtf8(const char* data, int size, QString& text)
{
    QTextCodec::ConverterState state;
    text = QTextCodec::codecForMib(kUtf8Mib)->toUnicode(data, size, &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// Whether deciphered bytes are a script's text: a wrong password gives bytes that end in NUL about once
// in 256 tries, and those would run as a script without elements. The text, up to its first NUL, holds
// no control character but those of plain text (tab, line and page breaks, and the end-of-file mark old
// editors left), which random bytes almost never lack.
bool isDecipheredText(const QByteArray& bytes, int length)
{
    const char* data = bytes.constData();
    for (int i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r' && c != 0x1A)
            return false;
    }
    return true;
}

} // namespace

bool decipherScript(QByteArray& bytes, const QString& password, bool& empty)
{
    empty = bytes.isEmpty();
    if (empty)
        return false;
    const QByteArray latin1 = password.toLatin1();
    const QByteArray utf8 = password.toUtf8();
    char* data = bytes.data();
    const qint64 size = bytes.size();
    for (const QByteArray* key : {&latin1, &utf8}) {
        if (key == &utf8 && utf8 == latin1)
            break;
        platform::PasswordCipherStream(*key).applyInPlace(data, size);
        if (data[size - 1] == '\0')
            return true;
        // RC4 is its own inverse: the same key stream again gives the cipher text back, for the next
        // key or for the caller, who may try another password on the same bytes.
        platform::PasswordCipherStream(*key).applyInPlace(data, size);
    }
    return false;
}

QByteArray passwordBytes(const QString& password)
{
    for (const QChar c : password) {
        if (c.unicode() > 0xFF)
            return password.toUtf8();
    }
    return password.toLatin1();
}

QString defaultPassword()
{
    const std::unique_ptr<QSettings> settings = platform::openSettings();
    settings->beginGroup(QStringLiteral("5"));
    return settings->value(QStringLiteral("Security/DefaultPassword"), QString::fromLatin1(kBuiltInDefaultPassword))
        .toString();
}

QString uploadSignatureKey()
{
    const std::unique_ptr<QSettings> settings = platform::openSettings();
    settings->beginGroup(QStringLiteral("5"));
    return settings->value(QStringLiteral("Security/UploadSignatureKey")).toString();
}

bool encryptData(const QByteArray& data, const QByteArray& password, QByteArray& out)
{
    out = platform::applyPasswordCipher(data, password);
    return out.size() == data.size();
}

bool decryptData(const QByteArray& data, const QByteArray& password, QByteArray& out)
{
    out = platform::applyPasswordCipher(data, password);
    return out.size() == data.size();
}

QString encryptText(const QString& text, const QString& password)
{
    if (text.isEmpty() || password.isEmpty())
        return QString();
    QByteArray cipher;
    if (!encryptData(text.toLatin1(), password.toLatin1(), cipher))
        return QString();
    return QString::fromLatin1(cipher.toHex().toUpper());
}

QString decryptText(const QString& cipherText, const QString& password)
{
    if (cipherText.isEmpty() || password.isEmpty())
        return QString();
    QByteArray plain;
    if (!decryptData(QByteArray::fromHex(cipherText.toLatin1()), password.toLatin1(), plain))
        return QString();
    const int end = plain.indexOf('\0');
    return QString::fromLatin1(plain.constData(), end < 0 ? plain.size() : end);
}

bool readScriptText(QString& text, const QString& location, const QString& password, const QString& user,
                    const QString& userPassword, ScriptReadFailure& failure)
{
    text.clear();
    failure = ScriptReadFailure();
    const QString suffix = suffixOf(location);
    const QString shown = shownLocation(location);
    QByteArray bytes;
    const auto fail = [&](const QString& message, bool encoding = false) {
        failure.text = message;
        failure.encoding = encoding;
        return false;
    };
    const auto unreadable = [&](const QString& detail) {
        return fail(unableToOpenText(shown, detail));
    };

    const auto wrongPassword = [&] { return fail(QStringLiteral("Failed to read '%1'. The password is incorrect.").arg(shown)); };

    if (isEncryptedSuffix(suffix)) {
        const QString filePassword = password.isEmpty() ? defaultPassword() : password;
        if (!readScriptLocation(bytes, location, user, userPassword)) {
            // A server that answered, but with nothing or with part of the file, did find it: its
            // reason says what was wrong.
            const LocationType type = locationType(location);
            if ((type == LocationType::Http || type == LocationType::Https) && !lastErrorDetail.isEmpty())
                return unreadable(lastErrorDetail);
            return fail(QStringLiteral("File not found. Please verify that the file path '%1' is correct.").arg(shown));
        }
        bool empty = false;
        if (!decipherScript(bytes, filePassword, empty)) {
            if (empty)
                return unreadable(emptyFileDetail());
            return wrongPassword();
        }
        // The text ends at the first NUL; the deciphered bytes end with one. memchr, unlike the
        // byte array's own search, scans a word at a time.
        const auto* end = static_cast<const char*>(std::memchr(bytes.constData(), '\0', size_t(bytes.size())));
        const int length = int(end - bytes.constData());
        if (!isDecipheredText(bytes, length))
            return wrongPassword();
        // The workbench writes current-format files as UTF-8; the legacy form and anything that is
        // not valid UTF-8 are taken one character per byte.
        if (!isCurrentFormatSuffix(suffix) || !decodeValidUtf8(bytes.constData(), length, text))
            text = QString::fromLatin1(bytes.constData(), length);
        return true;
    }

    if (!readScriptLocation(bytes, location, user, userPassword))
        return unreadable(lastErrorDetail);
    // A byte-order mark decides the encoding whatever the suffix: UTF-16 guessed at byte by byte would
    // run as a script without elements that passes. A NUL is no character of a script either: text
    // that holds one was read in the wrong encoding (UTF-16 without its mark reads as valid UTF-8
    // with a NUL after every letter).
    bool marked = false;
    const bool decoded = decodeMarkedText(bytes, text, marked)
        || (!marked && decodeText(bytes, text, isCurrentFormatSuffix(suffix) ? Utf8Only : LocaleThenUtf8ThenAny));
    if (!decoded || text.contains(QChar(0))) {
        text.clear();
        return fail(QStringLiteral("Could not find a valid encoding for: '%1'.").arg(shown), true);
    }
    return true;
}

bool readScriptFile(QString& text, const QString& location, const QString& password, const QString& user,
                    const QString& userPassword)
{
    ScriptReadFailure failure;
    {
        // The failure's own message below quotes the reason.
        const FileErrorsNotedOnly noted;
        if (readScriptText(text, location, password, user, userPassword, failure))
            return true;
    }
    // Text that no encoding fits fails the run as much as a file that is missing, and is logged as
    // an include's is: a warning would leave the log silent about why nothing ran.
    postExecutionError(failure.text);
    return false;
}

bool isEncryptedSuffix(const QString& suffix)
{
    return suffix.compare(QLatin1String("vrt"), Qt::CaseInsensitive) == 0
           || suffix.compare(QLatin1String("vtxc"), Qt::CaseInsensitive) == 0
           || suffix.compare(QLatin1String("vtdatc"), Qt::CaseInsensitive) == 0;
}

bool isLegacySuffix(const QString& suffix)
{
    return suffix.compare(QLatin1String("vrt"), Qt::CaseInsensitive) == 0
           || suffix.compare(QLatin1String("exp"), Qt::CaseInsensitive) == 0
           || suffix.compare(QLatin1String("dat"), Qt::CaseInsensitive) == 0;
}

bool isCurrentFormatSuffix(const QString& suffix)
{
    return suffix.compare(QLatin1String("vtx"), Qt::CaseInsensitive) == 0
           || suffix.compare(QLatin1String("vtxc"), Qt::CaseInsensitive) == 0
           || suffix.compare(QLatin1String("vtdat"), Qt::CaseInsensitive) == 0
           || suffix.compare(QLatin1String("vtdatc"), Qt::CaseInsensitive) == 0;
}

bool isLegacyFormatFile(const QString& path)
{
    return isLegacySuffix(suffixOf(path));
}

bool isCurrentFormatFile(const QString& path)
{
    return isCurrentFormatSuffix(suffixOf(path));
}

} // namespace vortelan
