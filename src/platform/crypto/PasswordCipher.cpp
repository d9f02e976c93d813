#include "platform/crypto/PasswordCipher.h"

#include <nettle/arcfour.h>
#include <nettle/md5.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace platform {

// The RC4 permutation and its two indexes. The entries are held as 32-bit words: the loop below uses
// every entry as an index, and byte entries measured a third slower for the extensions they need.
struct PasswordKeyStream {
    uint32_t s[256];
    uint32_t i;
    uint32_t j;
};

namespace {

using KeyStream = PasswordKeyStream;

// The key schedule is nettle's; only the key stream below is ours, because nettle's generic loop
// took most of the time of opening a large enciphered script.
void startKeyStream(KeyStream& stream, const QByteArray& password)
{
    const QByteArray key = passwordKey(password);
    arcfour_ctx rc4;
    arcfour_set_key(&rc4, static_cast<size_t>(key.size()), reinterpret_cast<const uint8_t*>(key.constData()));
    std::copy(rc4.S, rc4.S + 256, stream.s);
    stream.i = rc4.i;
    stream.j = rc4.j;
}

// out[k] = in[k] ^ next key byte, for `size` bytes; out may be in. Plain RC4 spends its time on one
// chain: j needs s[i], which must wait for the previous step's swap to be stored. Here s[i + 1] is
// read before the swap and replaced by the swapped value only when the swap wrote that very entry
// (j == i + 1, one step in 256), so j moves on by a register add and the branch is almost always
// predicted. The state is copied to the stack so the compiler knows the data cannot alias it. In place,
// one read-modify-write of each byte measured faster than a load and a store through two pointers.
template <bool inPlace>
void applyKeyStream(KeyStream& stream, const uint8_t* in, uint8_t* out, size_t size)
{
    if (size == 0)
        return;
    uint32_t s[256];
    std::memcpy(s, stream.s, sizeof s);
    uint32_t i = (stream.i + 1) & 255;
    uint32_t a = s[i];
    // j runs one step ahead and is masked where it is used; its low byte is the RC4 j.
    uint32_t j = stream.j + a;
    for (size_t k = 0; k < size; ++k) {
        const uint32_t jm = j & 255;
        const uint32_t b = s[jm];
        const uint32_t next = (i + 1) & 255;
        const uint32_t ahead = s[next];
        s[i] = b;
        s[jm] = a;
        const auto key = uint8_t(s[(a + b) & 255]);
        if (inPlace)
            out[k] ^= key;
        else
            out[k] = in[k] ^ key;
        const bool swappedAhead = uint8_t(j) == uint8_t(next);
        const uint32_t jWithA = j + a;
        const uint32_t jWithAhead = j + ahead;
        a = swappedAhead ? a : ahead;
        j = swappedAhead ? jWithA : jWithAhead;
        i = next;
    }
    std::memcpy(stream.s, s, sizeof s);
    // Undo the step taken ahead.
    stream.i = (i - 1) & 255;
    stream.j = (j - a) & 255;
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
    std::copy(digest, digest + kPasswordKeyEffectiveBytes, key.begin());
    return key;
}

QByteArray applyPasswordCipher(const QByteArray& data, const QByteArray& password)
{
    KeyStream stream;
    startKeyStream(stream, password);
    QByteArray out(data.size(), Qt::Uninitialized);
    applyKeyStream<false>(stream, reinterpret_cast<const uint8_t*>(data.constData()), reinterpret_cast<uint8_t*>(out.data()),
                   static_cast<size_t>(data.size()));
    return out;
}

PasswordCipherStream::PasswordCipherStream(const QByteArray& password) : m_state(std::make_unique<PasswordKeyStream>())
{
    startKeyStream(*m_state, password);
}

PasswordCipherStream::~PasswordCipherStream() = default;

QByteArray PasswordCipherStream::apply(const QByteArray& data)
{
    QByteArray out(data.size(), Qt::Uninitialized);
    applyKeyStream<false>(*m_state, reinterpret_cast<const uint8_t*>(data.constData()), reinterpret_cast<uint8_t*>(out.data()),
                   static_cast<size_t>(data.size()));
    m_position += data.size();
    return out;
}

void PasswordCipherStream::applyInPlace(char* data, qint64 size)
{
    if (size <= 0)
        return;
    applyKeyStream<true>(*m_state, reinterpret_cast<const uint8_t*>(data), reinterpret_cast<uint8_t*>(data),
                   static_cast<size_t>(size));
    m_position += size;
}

} // namespace platform
