#include "platform/crypto/PasswordCipher.h"

#include <gtest/gtest.h>

namespace {

// Records enciphered as they come must give the very bytes of the whole text enciphered at once,
// however the text was cut: an encrypted data file is written record by record and read whole.
TEST(PasswordCipherStream, PiecesJoinToTheWholeBufferCipher)
{
    QByteArray text;
    for (int i = 0; i < 5000; ++i)
        text.append(char('a' + i % 26));
    const QByteArray whole = platform::applyPasswordCipher(text, "pw");

    for (int step : {1, 7, 256, 4999, 5000}) {
        platform::PasswordCipherStream stream("pw");
        QByteArray joined;
        for (int at = 0; at < text.size(); at += step)
            joined += stream.apply(text.mid(at, step));
        EXPECT_EQ(joined, whole) << "pieces of " << step;
        EXPECT_EQ(stream.position(), text.size());
    }

    platform::PasswordCipherStream empty("pw");
    EXPECT_TRUE(empty.apply(QByteArray()).isEmpty());
    EXPECT_EQ(empty.apply(text), whole);
}

} // namespace
