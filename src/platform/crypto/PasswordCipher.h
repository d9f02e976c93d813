#pragma once

#include <QByteArray>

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

} // namespace platform
