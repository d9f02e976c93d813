/*
 * Pins the key derivation and the cipher to known bytes, and checks the round trip. Fixed digests
 * and stored fixtures are used, so a change that still deciphers its own output but no longer
 * reads existing files is caught.
 */
#include "platform/crypto/PasswordCipher.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

QByteArray fixture(const char* name)
{
    return testsupport::readFile(QStringLiteral(VORTELAN_FIXTURES "/cipher/") + QLatin1String(name));
}

// Stored files depend on this derivation: the first 5 MD5 bytes, then 11 zero bytes.
TEST(PasswordCipher, KeyIsFiveDigestBytesAndElevenZeros)
{
    // Ten hex digits are 5 bytes and 22 zeros are 11, a key of 16 bytes.
    EXPECT_EQ(platform::passwordKey("pw").toHex(), QByteArray("8fe4c11451") + QByteArray(22, '0'));
    // md5("") = d41d8cd98f00b204e9800998ecf8427e
    EXPECT_EQ(platform::passwordKey(QByteArray()).toHex(), QByteArray("d41d8cd98f") + QByteArray(22, '0'));
}

TEST(PasswordCipher, MatchesBytesMadeByOpenssl)
{
    // The explicit length keeps the final zero byte as part of the data.
    EXPECT_EQ(platform::applyPasswordCipher(QByteArray("abc\0", 4), "pw"), fixture("t.vtxc"));
    EXPECT_EQ(platform::applyPasswordCipher("hello", "pw"), fixture("hello-pw.bin"));
    EXPECT_EQ(platform::applyPasswordCipher(fixture("cafe-password.vtxc"), "caf\xe9"), QByteArray("opened\0", 7));
}

TEST(PasswordCipher, IsItsOwnInverseAndRestartsEveryCall)
{
    QByteArray data(100000, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    const QByteArray once = platform::applyPasswordCipher(data, "secret");
    EXPECT_EQ(once.size(), data.size());
    EXPECT_NE(once, data);
    // The same call again gives the same bytes, so no key position is kept between calls.
    EXPECT_EQ(platform::applyPasswordCipher(data, "secret"), once);
    EXPECT_EQ(platform::applyPasswordCipher(once, "secret"), data);
    EXPECT_TRUE(platform::applyPasswordCipher(QByteArray(), "secret").isEmpty());
}

} // namespace
