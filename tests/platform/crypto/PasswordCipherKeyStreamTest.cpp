/*
 * Compares the password cipher with nettle's RC4 over the same derived key. Data from patterned()
 * is enciphered by nettleCipher() for the expected bytes, then by the code under test: in one
 * call, in place, and through streams fed in pieces. Each comparison starts from a new stream,
 * because a stream carries its key position from one piece to the next.
 */
#include "platform/crypto/PasswordCipher.h"

#include <gtest/gtest.h>

#include <nettle/arcfour.h>

#include <vector>

namespace {

// RC4 run directly over the password's key, the reference that the whole, in-place and piecewise
// ways must each match byte for byte.
QByteArray nettleCipher(const QByteArray& data, const QByteArray& password)
{
    const QByteArray key = platform::passwordKey(password);
    arcfour_ctx rc4;
    arcfour_set_key(&rc4, size_t(key.size()), reinterpret_cast<const uint8_t*>(key.constData()));
    QByteArray out(data.size(), '\0');
    if (!data.isEmpty())
        arcfour_crypt(&rc4, size_t(data.size()), reinterpret_cast<uint8_t*>(out.data()),
                      reinterpret_cast<const uint8_t*>(data.constData()));
    return out;
}

// The factor 131 is odd, so 256 bytes in a row are all different, and i >> 9 shifts the pattern by
// one every 512 bytes: byte 0 is 0 and byte 512 is 1. A block put in the wrong place therefore
// shows.
QByteArray patterned(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char(i * 131 + (i >> 9));
    return data;
}

// Among them are the empty password, one with a byte above 127 and one of 300 bytes.
const QByteArray kPasswords[] = {"pw", QByteArray(), "caf\xe9", "6E21B5C8-D903-4b7e-9F14-2C8A05E7B6F1",
                                 QByteArray(300, 'k')};

TEST(PasswordCipherKeyStream, MatchesNettleForEveryKeyAndLength)
{
    for (const QByteArray& password : kPasswords) {
        // Lengths on both sides of 256, where RC4's index i wraps, besides the empty input and
        // longer runs.
        for (int size : {0, 1, 7, 255, 256, 257, 4097, 65537}) {
            const QByteArray data = patterned(size);
            const QByteArray expected = nettleCipher(data, password);
            EXPECT_EQ(platform::applyPasswordCipher(data, password), expected)
                << "password " << password.toHex().constData() << ", " << size << " bytes";

            QByteArray inPlace = data;
            platform::PasswordCipherStream(password).applyInPlace(inPlace.data(), inPlace.size());
            EXPECT_EQ(inPlace, expected) << "in place, " << size << " bytes";
        }
    }
}

TEST(PasswordCipherKeyStream, ChunksCarryTheStateOn)
{
    const QByteArray data = patterned(20000);
    const struct {
        const char* name;
        std::vector<int> pieces; // repeated until the data is used up
    } cases[] = {
        {"single bytes", {1}},
        {"odd sizes", {3, 255, 1, 4097, 13}},
        {"around a wrap of i", {255, 1, 256, 257}},
        {"an empty piece between", {100, 0, 999}},
    };
    for (const QByteArray& password : kPasswords) {
        const QByteArray expected = nettleCipher(data, password);
        for (const auto& c : cases) {
            platform::PasswordCipherStream copied(password);
            platform::PasswordCipherStream inPlace(password);
            QByteArray joined;
            QByteArray buffer = data;
            int at = 0;
            // The pieces are taken in a circle, so a case needs at least one that is not 0 or the
            // loop would not end.
            for (size_t p = 0; at < data.size(); p = (p + 1) % c.pieces.size()) {
                // The last piece is cut to what is left: with 100, 0, 999 the final one is 118
                // bytes.
                const int size = std::min(c.pieces[p], int(data.size()) - at);
                joined += copied.apply(data.mid(at, size));
                inPlace.applyInPlace(buffer.data() + at, size);
                at += size;
            }
            EXPECT_EQ(joined, expected) << c.name;
            EXPECT_EQ(buffer, expected) << c.name << ", in place";
        }
    }
}

} // namespace
