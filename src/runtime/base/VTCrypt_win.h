#pragma once

#include <QByteArray>
#include <QString>

namespace vortelan {

// Enciphered scripts ("vtxc", legacy "vrt") and data files ("vtdatc") are the RC4 ciphertext of the
// plain bytes followed by one NUL, with no header, salt or checksum: the ciphertext is exactly as long
// as that plaintext, and the trailing NUL is the only test of the password. Files made elsewhere must
// open, so neither the layout nor the key derivation (platform/crypto) may change.

// The password of files for which the user chose none. It is the setting Security/DefaultPassword,
// with the long-standing value as its default, so that a site can replace it.
QString defaultPassword();
// The key that signs uploads for the receiving service (setting Security/UploadSignatureKey, a GUID
// the service gives). No key is built in: empty, and uploads carry no signature.
QString uploadSignatureKey();

// data run through the password cipher; out has data's length. True on success; on failure out is
// not to be used.
bool encryptData(const QByteArray& data, const QByteArray& password, QByteArray& out);
bool decryptData(const QByteArray& data, const QByteArray& password, QByteArray& out);

// Deciphers enciphered file bytes where they are, so a large file needs no second buffer of its size:
// with the password's ISO 8859-1 bytes, which is what every writer hashes, then with its UTF-8 bytes
// when those differ. True when one of them reproduced the trailing NUL (which stays in bytes); on
// false the bytes are as they were, so another password may be tried. `empty` tells an empty file,
// which has nothing to decipher.
bool decipherScript(QByteArray& bytes, const QString& password, bool& empty);

// The bytes a password is hashed as when a file is enciphered: ISO 8859-1 when every character has
// one, else UTF-8 (decipherScript tries both), never a run of "?" that would make all such passwords
// of one length one key.
QByteArray passwordBytes(const QString& password);

// Upper-case hexadecimal of the enciphered ISO 8859-1 bytes of text; empty when text or password is
// empty. The password is taken as ISO 8859-1 bytes (characters above U+00FF become "?").
QString encryptText(const QString& text, const QString& password);
// The inverse: hexadecimal of either case (other characters are skipped), deciphered, up to the first
// NUL, one character per byte. Empty when an argument is empty or the cipher fails.
QString decryptText(const QString& cipherText, const QString& password);

// Why a script location gave no text: the message, naming the location as it may be shown, and
// whether it is the encoding's (no encoding fitted the bytes) rather than the reading's.
struct ScriptReadFailure
{
    QString text;
    bool encoding = false;
};

// Reads one script location into text: enciphered suffixes with `password` (empty: the default
// password), everything else decoded as text. user and userPassword are the location's own
// credentials. One attempt only; asking again for a password is the caller's business. Nothing is
// posted: on false, failure says why, for the caller to report as its own (an include reports on
// itself, so that its script fails to build).
bool readScriptText(QString& text, const QString& location, const QString& password, const QString& user,
                    const QString& userPassword, ScriptReadFailure& failure);
// readScriptText, its failure posted as an execution error.
bool readScriptFile(QString& text, const QString& location, const QString& password, const QString& user,
                    const QString& userPassword);

// Suffix tests, without the point and without regard to case.
bool isEncryptedSuffix(const QString& suffix);
bool isLegacySuffix(const QString& suffix);
bool isCurrentFormatSuffix(const QString& suffix);
bool isLegacyFormatFile(const QString& path);
bool isCurrentFormatFile(const QString& path);

} // namespace vortelan
