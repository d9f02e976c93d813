/*
 * Derives an RC4 key from a password and runs data through the resulting key stream. The one-shot
 * call builds a fresh state each time, while the stream class keeps its state between calls, so
 * pieces must be passed in their order in the file. Both start through the same helper, which
 * keeps their outputs identical.
 */
#include "platform/crypto/PasswordCipher.h"

#include <nettle/arcfour.h>
#include <nettle/md5.h>

#include <algorithm>

namespace platform {

namespace {

void startKeyStream(arcfour_ctx& rc4, const QByteArray& password)
{
    const QByteArray key = passwordKey(password);
    arcfour_set_key(&rc4, static_cast<size_t>(key.size()), reinterpret_cast<const uint8_t*>(key.constData()));
}

// nettle allows `out` to be `in`.
void applyKeyStream(arcfour_ctx& rc4, const char* in, char* out, qint64 size)
{
    if (size > 0)
        arcfour_crypt(&rc4, static_cast<size_t>(size), reinterpret_cast<uint8_t*>(out),
                      reinterpret_cast<const uint8_t*>(in));
}

} // namespace

QByteArray passwordKey(const QByteArray& password)
{
    md5_ctx md5;
    md5_init(&md5);
    md5_update(&md5, static_cast<size_t>(password.size()), reinterpret_cast<const uint8_t*>(password.constData()));
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&md5, sizeof digest, digest);

    QByteArray key(kPasswordKeyBytes, '\0');
    // Only digest bytes 0 to 4 are copied; key bytes 5 to 15 keep the zeros from the constructor.
    std::copy(digest, digest + kPasswordKeyEffectiveBytes, key.begin());
    return key;
}

QByteArray applyPasswordCipher(const QByteArray& data, const QByteArray& password)
{
    arcfour_ctx rc4;
    startKeyStream(rc4, password);
    QByteArray out(data.size(), Qt::Uninitialized);
    applyKeyStream(rc4, data.constData(), out.data(), data.size());
    return out;
}

PasswordCipherStream::PasswordCipherStream(const QByteArray& password) : m_state(std::make_unique<arcfour_ctx>())
{
    startKeyStream(*m_state, password);
}

// Defined here because the header only forward-declares arcfour_ctx, and unique_ptr needs the
// complete type to delete it.
PasswordCipherStream::~PasswordCipherStream() = default;

QByteArray PasswordCipherStream::apply(const QByteArray& data)
{
    QByteArray out(data.size(), Qt::Uninitialized);
    applyKeyStream(*m_state, data.constData(), out.data(), data.size());
    m_position += data.size();
    return out;
}

QByteArray PasswordCipherStream::peek(const QByteArray& data) const
{
    // Enciphering advances the RC4 state, so it runs on a copy; m_state and m_position stay
    // unchanged.
    arcfour_ctx ahead = *m_state;
    QByteArray out(data.size(), Qt::Uninitialized);
    applyKeyStream(ahead, data.constData(), out.data(), data.size());
    return out;
}

void PasswordCipherStream::applyInPlace(char* data, qint64 size)
{
    // Returning early also keeps a negative size from moving m_position backwards.
    if (size <= 0)
        return;
    applyKeyStream(*m_state, data, data, size);
    m_position += size;
}

} // namespace platform
