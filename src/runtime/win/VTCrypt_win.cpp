#include "runtime/win/VTCrypt_win.h"

#include "platform/crypto/PasswordCipher.h"
#include "runtime/MessagePosting.h"
#include "runtime/Path.h"
#include "runtime/TextEncoding.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTextCodec>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>

namespace vortelan {

namespace {

const QString kSourceName = QStringLiteral("win\\VTCrypt_win");
constexpr int kUtf8Mib = 106;

// Written into files everywhere the user chose no password; files made with it must keep opening.
const char kBuiltInDefaultPassword[] = "6E21B5C8-D903-4b7e-9F14-2C8A05E7B6F1";

bool isUrlLocation(const QString& location)
{
    static const QRegularExpression scheme(QStringLiteral("^(?:[A-Za-z][A-Za-z0-9+.-]+://|mailto:)"),
                                           QRegularExpression::CaseInsensitiveOption);
    return scheme.match(location).hasMatch();
}

// A location as messages quote it: a URL keeps everything but its password.
QString locationForMessage(const QString& location)
{
    if (!isUrlLocation(location))
        return location;
    const QUrl url(location);
    if (!url.isValid() || url.password().isEmpty())
        return location;
    return url.toString(QUrl::RemovePassword);
}

QString suffixOf(const QString& path)
{
    return QFileInfo(path).suffix();
}

// Below this size a script is deciphered and decoded in turn; above it the two overlap.
constexpr qint64 kOverlapBytes = 1 << 20;
constexpr qint64 kPieceBytes = 256 << 10;

// Runs the key stream of `key` over the bytes where they are, handing each deciphered piece to
// `consume(from, to)` in order. RC4 cannot be split, but the text it yields can be decoded while the
// rest is still deciphered: for a large script a worker thread runs the cipher and this thread the
// consumer, so the decoding costs next to nothing on top of the cipher. The worker touches nothing
// but the bytes.
template <typename Consume>
void decipherInPieces(char* data, qint64 size, const QByteArray& key, Consume consume)
{
    if (size < kOverlapBytes || QThread::idealThreadCount() < 2) {
        platform::PasswordCipherStream(key).applyInPlace(data, size);
        consume(qint64(0), size);
        return;
    }
    std::mutex mutex;
    std::condition_variable progressed;
    qint64 deciphered = 0;
    QThread* worker = QThread::create([&] {
        platform::PasswordCipherStream stream(key);
        for (qint64 at = 0; at < size; at += kPieceBytes) {
            const qint64 length = std::min(kPieceBytes, size - at);
            stream.applyInPlace(data + at, length);
            {
                const std::lock_guard<std::mutex> lock(mutex);
                deciphered = at + length;
            }
            progressed.notify_one();
        }
    });
    worker->start();
    if (!worker->isRunning() && !worker->isFinished()) {
        // No thread to be had: the same work in turn.
        delete worker;
        platform::PasswordCipherStream(key).applyInPlace(data, size);
        consume(qint64(0), size);
        return;
    }
    qint64 consumed = 0;
    while (consumed < size) {
        qint64 ready;
        {
            std::unique_lock<std::mutex> lock(mutex);
            progressed.wait(lock, [&] { return deciphered > consumed; });
            ready = deciphered;
        }
        consume(consumed, ready);
        consumed = ready;
    }
    worker->wait();
    delete worker;
}

// The text of a deciphered script, up to its first NUL, taken piece by piece as the cipher yields it:
// UTF-8 for the current format while the bytes are valid UTF-8 (a byte-order mark dropped), else one
// character per byte.
class ScriptTextDecoder
{
public:
    ScriptTextDecoder(const char* data, bool utf8) : m_data(data), m_utf8(utf8)
    {
        if (m_utf8)
            m_codec = QTextCodec::codecForMib(kUtf8Mib);
    }

    void operator()(qint64 from, qint64 to)
    {
        if (m_end >= 0)
            return;
        const char* piece = m_data + from;
        qint64 length = to - from;
        if (const void* nul = std::memchr(piece, '\0', size_t(length))) {
            length = static_cast<const char*>(nul) - piece;
            m_end = from + length;
        }
        if (m_utf8 && length > 0 && m_state.invalidChars == 0)
            m_text += m_codec->toUnicode(piece, int(length), &m_state);
    }

    // The bytes up to the first NUL, decoded; end() is where that NUL is, -1 without one.
    qint64 end() const { return m_end; }
    QString text()
    {
        if (m_utf8 && m_state.invalidChars == 0 && m_state.remainingChars == 0)
            return std::move(m_text);
        return QString::fromLatin1(m_data, int(m_end));
    }

private:
    const char* m_data;
    bool m_utf8;
    QTextCodec* m_codec = nullptr;
    QTextCodec::ConverterState m_state;
    QString m_text;
    qint64 m_end = -1;
};

// Deciphers the bytes where they are with the password's ISO 8859-1 bytes, which is what every writer
// hashes, then with its UTF-8 bytes when those differ, until one of them reproduces the trailing NUL,
// and decodes the text. False when neither key fits; `empty` tells an empty file.
bool decipherScript(QByteArray& bytes, const QString& password, bool utf8, QString& text, bool& empty)
{
    empty = bytes.isEmpty();
    if (empty)
        return false;
    const QByteArray latin1 = password.toLatin1();
    const QByteArray utf8Password = password.toUtf8();
    char* data = bytes.data();
    const qint64 size = bytes.size();
    for (const QByteArray* key : {&latin1, &utf8Password}) {
        if (key == &utf8Password && utf8Password == latin1)
            break;
        ScriptTextDecoder decoder(data, utf8);
        decipherInPieces(data, size, *key, std::ref(decoder));
        if (data[size - 1] == '\0') {
            text = decoder.text();
            return true;
        }
        // RC4 is its own inverse: the same key stream again gives the cipher text back for the next key.
        if (key == &latin1 && utf8Password != latin1)
            platform::PasswordCipherStream(*key).applyInPlace(data, size);
    }
    return false;
}

} // namespace

QString defaultPassword()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Cobaltwerks"),
                       QStringLiteral("Vortelan"));
    settings.beginGroup(QStringLiteral("5"));
    return settings.value(QStringLiteral("Security/DefaultPassword"), QString::fromLatin1(kBuiltInDefaultPassword))
        .toString();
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

bool readScriptFile(QString& text, const QString& location, const QString& password, const QString& user,
                    const QString& userPassword)
{
    text.clear();
    const QString suffix = suffixOf(location);
    QByteArray bytes;

    if (isEncryptedSuffix(suffix)) {
        const QString filePassword = password.isEmpty() ? defaultPassword() : password;
        if (!readLocation(bytes, location, user, userPassword, 0, true)) {
            postExecutionErrorWith(
                QStringLiteral("File not found. Please verify that the file path '%1' is correct."),
                locationForMessage(location));
            return false;
        }
        bool empty = false;
        // The workbench writes current-format files as UTF-8; the legacy form and anything that is
        // not valid UTF-8 are taken one character per byte.
        if (!decipherScript(bytes, filePassword, isCurrentFormatSuffix(suffix), text, empty)) {
            if (!empty)
                postExecutionErrorWith(QStringLiteral("Failed to read '%1'. The password is incorrect."),
                                       locationForMessage(location));
            return false;
        }
        return true;
    }

    if (!readLocation(bytes, location, user, userPassword, 0, true)) {
        postExecutionErrorTexts(QStringLiteral("Unable to open file '%1'. %2"), locationForMessage(location),
                                lastErrorDetail);
        return false;
    }
    if (!decodeText(bytes, text, isCurrentFormatSuffix(suffix) ? Utf8Only : LocaleThenUtf8ThenAny)) {
        postScriptWarning(QStringLiteral("Could not find a valid encoding for: '%1'.").arg(locationForMessage(location)));
        return false;
    }
    return true;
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
