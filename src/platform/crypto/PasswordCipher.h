#pragma once

#include <QByteArray>

#include <memory>

struct arcfour_ctx;

namespace platform {

// The password cipher of enciphered scripts and data files: RC4 keyed from the MD5 digest of the
// password bytes. The key is the digest's first 5 bytes followed by 11 zero bytes, which is what a
// 40-bit key with salt looks like to RC4; files written on other systems rely on exactly this, so
// it must never change. RC4 is its own inverse, so the one call both enciphers and deciphers.
constexpr int kPasswordKeyBytes = 16;
constexpr int kPasswordKeyEffectiveBytes = 5;

// The 16-byte RC4 key for `password` (an empty password hashes zero bytes).
QByteArray passwordKey(const QByteArray& password);

// `data` run through the key stream of `password`, started afresh: same length as `data`.
QByteArray applyPasswordCipher(const QByteArray& data, const QByteArray& password);

// The same cipher over data that arrives in pieces: one key stream, started when the object is made
// and carried on from piece to piece. The pieces' outputs joined are byte for byte what
// applyPasswordCipher gives for the pieces joined, so a file written record by record reads back
// like one written whole.
class PasswordCipherStream
{
public:
    explicit PasswordCipherStream(const QByteArray& password);
    ~PasswordCipherStream();
    PasswordCipherStream(const PasswordCipherStream&) = delete;
    PasswordCipherStream& operator=(const PasswordCipherStream&) = delete;

    // The next data.size() bytes of the key stream applied to data.
    QByteArray apply(const QByteArray& data);
    // The next `size` bytes of the key stream applied to the bytes at `data`, where they are: a large
    // file is deciphered without a second buffer of its size.
    void applyInPlace(char* data, qint64 size);
    // What apply(data) would give now, leaving the stream where it is: the mark that ends a file which
    // may still grow, and which the next piece then takes the place of.
    QByteArray peek(const QByteArray& data) const;
    // Bytes run through the stream so far.
    qint64 position() const { return m_position; }

private:
    std::unique_ptr<arcfour_ctx> m_state;
    qint64 m_position = 0;
};

} // namespace platform
