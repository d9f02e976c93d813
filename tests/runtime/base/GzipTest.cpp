/*
 * Packs and unpacks byte arrays in memory and checks both the bytes and the messages posted on the
 * way. Each test puts a CapturedMessages in place before the calls whose messages it checks, since
 * a failed gzUncompress shows as an empty result plus a warning. The size bound comes from the
 * caller or, without one, from a user setting that setLimitSetting writes and removes.
 */
#include "runtime/base/Gzip.h"

#include "CapturedMessages.h"

#include <QSettings>

#include <gtest/gtest.h>

using namespace vortelan;

namespace {

// Makes the same bytes on every run, because the generator starts from a fixed state. Blocks of
// 4096 bytes alternate, letters first: a size of 5000 gives 4096 letters and then 904 bytes of
// noise.
QByteArray sampleBytes(int size)
{
    QByteArray data(size, '\0');
    quint32 state = 12345;
    for (int i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        // Half text, half noise, so deflate has work on both kinds.
        data[i] = (i / 4096) % 2 ? char(state >> 24) : char('a' + (state >> 24) % 26);
    }
    return data;
}

// An invalid QVariant removes the key, which brings the built-in default back; any other value is
// stored.
void setLimitSetting(const QVariant& value)
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Cobaltwerks"),
                       QStringLiteral("Vortelan"));
    const QString key = QStringLiteral("5/Transfer/MaxUncompressedBytes");
    if (value.isValid())
        settings.setValue(key, value);
    else
        settings.remove(key);
}

TEST(Gzip, RoundTripLargerThanOneBuffer)
{
    CapturedMessages captured;
    const QByteArray data = sampleBytes(200 * 1024);
    const QByteArray packed = gzCompress(data);
    // A gzip member has a header of at least 10 bytes and a trailer of 8, so no valid result is
    // shorter than 18.
    ASSERT_GE(packed.size(), 18);
    // A gzip member: magic 1f 8b, method deflate.
    EXPECT_EQ(packed.left(3), QByteArray("\x1f\x8b\x08"));
    EXPECT_EQ(gzUncompress(packed), data);
    EXPECT_TRUE(captured.texts().isEmpty());
}

TEST(Gzip, CompressingNothingGivesNothingQuietly)
{
    CapturedMessages captured;
    EXPECT_TRUE(gzCompress(QByteArray()).isEmpty());
    EXPECT_TRUE(captured.texts().isEmpty());
}

TEST(Gzip, InflatesStreamsMadeElsewhere)
{
    CapturedMessages captured;
    // printf hello | gzip -n
    const QByteArray gzip = QByteArray::fromHex("1f8b0800000000000003cb48cdc9c9070086a6103605000000");
    EXPECT_EQ(gzUncompress(gzip), QByteArray("hello"));
    // A zlib stream (qCompress puts a 4-byte length in front of one).
    const QByteArray zlib = qCompress(QByteArray("zlib wrapped text")).mid(4);
    EXPECT_EQ(gzUncompress(zlib), QByteArray("zlib wrapped text"));
    EXPECT_TRUE(captured.texts().isEmpty());
}

TEST(Gzip, BrokenInputIsReportedWithZlibsReason)
{
    // Empty input is an error here, although gzCompress turns nothing into nothing without a
    // message. The stream cut in half also gives an empty result, not the part that could still be
    // inflated.
    const QByteArray packed = gzCompress(sampleBytes(5000));
    const struct {
        const char* what;
        QByteArray input;
        const char* message;
    } cases[] = {
        {"empty", QByteArray(), "gzUncompress: Ran out of output buffer for writing compressed bytes."},
        {"cut short", packed.left(packed.size() / 2), "gzUncompress: Unknown error code 0."},
        {"not compressed", QByteArray("plain text, no header"),
         "gzUncompress: The deflate data was invalid or incomplete."},
    };
    for (const auto& c : cases) {
        // A new recorder for each row keeps the warnings of earlier rows out of the comparison.
        CapturedMessages captured;
        EXPECT_TRUE(gzUncompress(c.input).isEmpty()) << c.what;
        EXPECT_EQ(captured.textsOfType(DiagnosticMessage::ScriptWarning), QStringList{QString::fromLatin1(c.message)})
            << c.what;
    }
}

TEST(Gzip, OutputPastTheBoundIsRefused)
{
    const QByteArray zeros(300000, '\0');
    const QByteArray packed = gzCompress(zeros);
    {
        CapturedMessages captured;
        // The bound is inclusive: 300000 bytes fit a limit of 300000, and a limit of 299999
        // refuses them. The single message recorded comes from the second call.
        EXPECT_EQ(gzUncompress(packed, zeros.size()), zeros);
        EXPECT_TRUE(gzUncompress(packed, zeros.size() - 1).isEmpty());
        EXPECT_EQ(captured.texts(),
                  QStringList{QStringLiteral("gzUncompress: Ran out of output buffer for writing compressed bytes.")});
    }
    {
        // A caller that refuses in its own words gets the bound's worth and the word, quietly.
        CapturedMessages captured;
        // Starts as true so that the check after the first call proves that the call clears it.
        bool overLimit = true;
        EXPECT_EQ(gzUncompress(packed, zeros.size(), &overLimit), zeros);
        EXPECT_FALSE(overLimit);
        EXPECT_EQ(gzUncompress(packed, 1000, &overLimit), QByteArray(1000, '\0'));
        EXPECT_TRUE(overLimit);
        EXPECT_TRUE(captured.texts().isEmpty());
    }

    // Without a bound from the caller, the setting decides.
    EXPECT_EQ(gzUncompressDefaultLimit(), qint64(1) << 30);
    // The packed data inflates to 300000 bytes, three times this setting, so the call without a
    // bound is refused with one message.
    setLimitSetting(100000);
    CapturedMessages captured;
    EXPECT_EQ(gzUncompressDefaultLimit(), 100000);
    EXPECT_TRUE(gzUncompress(packed).isEmpty());
    EXPECT_EQ(captured.texts().size(), 1);
    // Removing the key lets the default of 1 GiB apply again, here and in later tests. The checks
    // before it are EXPECTs, which do not leave the test, so this line is reached even when one of
    // them fails.
    setLimitSetting(QVariant());
    EXPECT_EQ(gzUncompress(packed), zeros);
}

} // namespace
