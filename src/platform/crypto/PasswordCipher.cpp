#include "platform/crypto/PasswordCipher.h"

#include <nettle/arcfour.h>
#include <nettle/md5.h>

#include <algorithm>

namespace platform {

QByteArray passwordKey(const QByteArray& password)
{
    md5_ctx md5;
    md5_init(&md5);
    md5_update(&md5, static_cast<size_t>(password.size()), reinterpret_cast<const uint8_t*>(password.constData()));
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&md5, sizeof digest, digest);

    QByteArray key(kPasswordKeyBytes, '\0');
    std::copy(digest, digest + kPasswordKeyEffectiveBytes, key.begin());
    return key;
}

QByteArray applyPasswordCipher(const QByteArray& data, const QByteArray& password)
{
    const QByteArray key = passwordKey(password);
    arcfour_ctx rc4;
    arcfour_set_key(&rc4, static_cast<size_t>(key.size()), reinterpret_cast<const uint8_t*>(key.constData()));

    QByteArray out(data.size(), Qt::Uninitialized);
    if (!data.isEmpty())
        arcfour_crypt(&rc4, static_cast<size_t>(data.size()), reinterpret_cast<uint8_t*>(out.data()),
                      reinterpret_cast<const uint8_t*>(data.constData()));
    return out;
}

PasswordCipherStream::PasswordCipherStream(const QByteArray& password) : m_state(std::make_unique<arcfour_ctx>())
{
    const QByteArray key = passwordKey(password);
    arcfour_set_key(m_state.get(), static_cast<size_t>(key.size()), reinterpret_cast<const uint8_t*>(key.constData()));
}

PasswordCipherStream::~PasswordCipherStream() = default;

QByteArray PasswordCipherStream::apply(const QByteArray& data)
{
    QByteArray out(data.size(), Qt::Uninitialized);
    if (!data.isEmpty())
        arcfour_crypt(m_state.get(), static_cast<size_t>(data.size()), reinterpret_cast<uint8_t*>(out.data()),
                      reinterpret_cast<const uint8_t*>(data.constData()));
    m_position += data.size();
    return out;
}

void PasswordCipherStream::applyInPlace(char* data, qint64 size)
{
    if (size <= 0)
        return;
    // nettle allows the output to be the input.
    arcfour_crypt(m_state.get(), static_cast<size_t>(size), reinterpret_cast<uint8_t*>(data),
                  reinterpret_cast<const uint8_t*>(data));
    m_position += size;
}

} // namespace platform
