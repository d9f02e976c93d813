#include "runtime/base/TextEncoding.h"
#include "runtime/base/WinUtil.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <random>
#include <string_view>

using namespace vortelan;

namespace {

const QByteArray kInvalidUtf8("\xc3\x28", 2);

TEST(TextEncoding, EmptyInputDecodesUnderEveryStrategyButUnknownOnes)
{
    for (int strategy = Utf8Only; strategy <= LocaleThenUtf8ThenAny; ++strategy) {
        QString text = QStringLiteral("stale");
        EXPECT_TRUE(decodeText(QByteArray(), text, strategy)) << strategy;
        EXPECT_TRUE(text.isEmpty()) << strategy;
    }
    QString text = QStringLiteral("stale");
    EXPECT_FALSE(decodeText(QByteArray("abc"), text, 5));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_FALSE(decodeText(QByteArray(), text, -1));
}

TEST(TextEncoding, Utf8OnlyDropsTheByteOrderMarkAndRefusesInvalidBytes)
{
    QString text;
    EXPECT_TRUE(decodeText(QByteArray("\xef\xbb\xbf" "caf\xc3\xa9"), text, Utf8Only));
    EXPECT_EQ(text, QStringLiteral("caf\u00e9"));

    EXPECT_FALSE(decodeText(kInvalidUtf8, text, Utf8Only));
    EXPECT_TRUE(text.isEmpty());
    // A sequence cut off at the end is invalid too, not silently dropped.
    EXPECT_FALSE(decodeText(QByteArray("ab\xc3"), text, Utf8Only));

    // Every well-formed sequence gives its own characters, the rare ones too; encoded surrogates,
    // overlong forms and code points past U+10FFFF are refused.
    using namespace std::string_view_literals;
    const struct {
        QByteArray bytes;
        bool decodes;
        std::u32string_view text;
    } cases[] = {
        {QByteArray("a\0b", 3), true, U"a\0b"sv},
        {QByteArray("\xef\xbf\xbe\xef\xbf\xbf\xef\xb7\x90"), true, U"\ufffe\uffff\ufdd0"sv},
        {QByteArray("\xed\x9f\xbf\xee\x80\x80"), true, U"\ud7ff\ue000"sv},
        {QByteArray("\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"), true, U"\U00010000\U0010ffff"sv},
        {QByteArray("\xed\xa0\x80"), false, {}},
        {QByteArray("\xc0\x80"), false, {}},
        {QByteArray("\xe0\x80\x80"), false, {}},
        {QByteArray("\xf4\x90\x80\x80"), false, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeText(c.bytes, text, Utf8Only), c.decodes) << c.bytes.toHex().constData();
        EXPECT_EQ(text, QString::fromUcs4(c.text.data(), int(c.text.size()))) << c.bytes.toHex().constData();
    }
}

TEST(TextEncoding, GuessingFallsBackToTheAnsiPageOfTheLanguage)
{
    // The tests run under C.UTF-8: the locale codec is UTF-8 and the language has the Western page.
    QString text;
    EXPECT_TRUE(decodeText(kInvalidUtf8, text, LocaleThenUtf8ThenAny));
    EXPECT_EQ(text, QStringLiteral("\u00c3("));
    EXPECT_TRUE(decodeText(QByteArray("Gr\xfc\xdf" "e"), text, Utf8ThenLocaleThenAny));
    EXPECT_EQ(text, QStringLiteral("Gr\u00fc\u00dfe"));
    // Valid UTF-8 is taken as such before any code page is tried.
    EXPECT_TRUE(decodeText(QByteArray("Gr\xc3\xbc\xc3\x9f" "e"), text, LocaleThenUtf8ThenAny));
    EXPECT_EQ(text, QStringLiteral("Gr\u00fc\u00dfe"));
    // Strategies without the walk stop after their own candidates.
    EXPECT_FALSE(decodeText(kInvalidUtf8, text, LocaleOnly));
}

// Runs in a child process with another locale (see below); skipped when run directly.
TEST(TextEncodingInChild, EnglishUtf8LocaleDecodesLegacyBytesAsWesternWindows)
{
    if (qEnvironmentVariableIsEmpty("VORTELAN_ENCODING_CHILD"))
        GTEST_SKIP() << "runs only as the child of TextEncoding.UnderAnEnglishUtf8Locale";
    ASSERT_EQ(qgetenv("LC_ALL"), QByteArray("en_US.UTF-8"));
    QString text;
    EXPECT_TRUE(decodeText(kInvalidUtf8, text, LocaleThenUtf8ThenAny));
    EXPECT_EQ(text, QStringLiteral("\u00c3("));
    ASSERT_FALSE(systemCodePages().isEmpty());
    EXPECT_EQ(systemCodePages().first().number, 1252);
}

TEST(TextEncoding, UnderAnEnglishUtf8Locale)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    environment.insert(QStringLiteral("VORTELAN_ENCODING_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=TextEncodingInChild.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
    EXPECT_FALSE(output.contains("SKIPPED")) << output.constData();
}

TEST(TextEncoding, CodePagesComeFirstWithTheAnsiPageAtTheirHead)
{
    const QList<CodePageInfo>& pages = systemCodePages();
    ASSERT_GT(pages.size(), 20);
    EXPECT_EQ(pages.first().number, 1252);
    EXPECT_EQ(pages.first().name, QStringLiteral("Western European (Windows)"));
    for (int i = 2; i < pages.size(); ++i)
        EXPECT_LT(pages[i - 1].number, pages[i].number);
    for (const CodePageInfo& page : pages) {
        EXPECT_EQ(page.kind, CodePageInfo::WindowsCodePage);
        EXPECT_TRUE(page.aliases.isEmpty());
        EXPECT_FALSE(page.name.isEmpty());
    }

    const QList<CodePageInfo>& all = availableEncodings();
    ASSERT_GT(all.size(), pages.size());
    for (int i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i].kind, i < pages.size() ? CodePageInfo::WindowsCodePage : CodePageInfo::QtCodec) << i;
}

TEST(TextEncoding, DisplayNameShowsAliasesOfCodecsOnly)
{
    CodePageInfo codec;
    codec.name = QStringLiteral("ISO-8859-1");
    codec.aliases = QStringList{QStringLiteral("latin1"), QStringLiteral("CP819")};
    EXPECT_EQ(codec.displayName(), QStringLiteral("ISO-8859-1 (latin1, CP819)"));
    EXPECT_EQ(systemCodePages().first().displayName(), QStringLiteral("Western European (Windows)"));
    EXPECT_EQ(utf8Encoding().name, QStringLiteral("UTF-8"));
    EXPECT_EQ(utf8Encoding().number, 106);
}

TEST(TextEncoding, CodePageConversionsReplaceRatherThanFail)
{
    CodePageInfo cyrillic;
    cyrillic.kind = CodePageInfo::WindowsCodePage;
    cyrillic.number = 1251;
    cyrillic.name = QStringLiteral("Cyrillic (Windows)");
    QString text;
    EXPECT_TRUE(cyrillic.decode(QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2"), text));
    EXPECT_EQ(text, QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442"));
    QByteArray bytes;
    EXPECT_TRUE(cyrillic.encode(text, bytes));
    EXPECT_EQ(bytes, QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2"));
    // A character the page lacks becomes its question mark.
    EXPECT_TRUE(cyrillic.encode(QStringLiteral("a\u00e9b"), bytes));
    EXPECT_EQ(bytes, QByteArray("a?b"));

    CodePageInfo western = cyrillic;
    western.number = 1252;
    // 0x81 has no character in the Western page: it becomes U+FFFD, and so does not round-trip.
    EXPECT_TRUE(western.decode(QByteArray("a\x81z"), text));
    EXPECT_EQ(text, QStringLiteral("a\ufffdz"));
    EXPECT_FALSE(western.canDecode(QByteArray("a\x81z")));

    CodePageInfo shiftJis = cyrillic;
    shiftJis.number = 932;
    EXPECT_TRUE(shiftJis.decode(QByteArray("\x93\xfa\x96\x7b"), text));
    EXPECT_EQ(text, QStringLiteral("\u65e5\u672c"));
    // A lead byte without its trail at the end.
    EXPECT_TRUE(shiftJis.decode(QByteArray("\x93\xfa\x96"), text));
    EXPECT_EQ(text, QStringLiteral("\u65e5\ufffd"));

    CodePageInfo unknown = cyrillic;
    unknown.number = 4242;
    EXPECT_FALSE(unknown.decode(QByteArray("abc"), text));
}

TEST(TextEncoding, RoundTripAllowsAByteOrderMarkOnOneSide)
{
    // Qt's UTF-16 codec consumes the mark when decoding and writes one when encoding.
    const CodePageInfo utf16{CodePageInfo::QtCodec, QTextCodec::codecForName("UTF-16")->mibEnum(),
                             QStringLiteral("UTF-16"), {}};
    EXPECT_TRUE(utf16.canDecode(QByteArray("\xff\xfeh\0i\0", 6)));
    EXPECT_TRUE(utf8Encoding().canDecode(QByteArray("\xef\xbb\xbfhi")));
    EXPECT_TRUE(utf8Encoding().canDecode(QByteArray()));
    EXPECT_FALSE(utf8Encoding().canDecode(kInvalidUtf8));

    const QList<CodePageInfo> candidates = candidateEncodings(kInvalidUtf8);
    ASSERT_FALSE(candidates.isEmpty());
    EXPECT_EQ(candidates.first().number, 1252);
    for (const CodePageInfo& candidate : candidates)
        EXPECT_NE(candidate.name, QStringLiteral("UTF-8"));
}

TEST(TextEncoding, AByteOrderMarkPutsItsEncodingFirstAmongTheCandidates)
{
    const struct {
        QByteArray bytes;
        const char* codec;
    } cases[] = {
        {QByteArray("\xef\xbb\xbfhi"), "UTF-8"},
        {QByteArray("\xff\xfeh\0i\0", 6), "UTF-16LE"},
        {QByteArray("\xfe\xff\0h\0i", 6), "UTF-16BE"},
        {QByteArray("\xff\xfe\0\0h\0\0\0i\0\0\0", 12), "UTF-32LE"},
        {QByteArray("\0\0\xfe\xff\0\0\0h\0\0\0i", 12), "UTF-32BE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codec);
        const QList<CodePageInfo> candidates = candidateEncodings(c.bytes);
        ASSERT_FALSE(candidates.isEmpty());
        EXPECT_EQ(candidates.first().name, QString::fromLatin1(c.codec));
        QString text;
        ASSERT_TRUE(candidates.first().decode(c.bytes, text));
        EXPECT_EQ(text, QStringLiteral("hi"));
    }
    // Without a mark the list keeps its order.
    EXPECT_EQ(candidateEncodings(kInvalidUtf8).first().number, 1252);
}

// The whole round trip as it is defined, done in one go: the reference for the trial in pieces.
bool wholeRoundTrip(const CodePageInfo& info, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return true;
    QString text;
    QByteArray back;
    if (!info.decode(bytes, text) || !info.encode(text, back))
        return false;
    const int n = qMin(bytes.size(), back.size());
    return n >= bytes.size() - 4 && bytes.right(n) == back.right(n);
}

QByteArray randomBytes(int size, unsigned seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    std::mt19937 generator(seed);
    for (char& byte : bytes)
        byte = char(generator());
    return bytes;
}

// The trial goes through the bytes in pieces: a sequence cut at a piece's end, a mark, a shift state,
// or a fault far behind the first piece are judged as over the whole.
TEST(TextEncoding, TheTrialInPiecesJudgesAsTheWholeRoundTrip)
{
    const QString line = QStringLiteral("\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8 abc\n");
    // A character beyond the first plane too, for the encodings that hold every character.
    const QString astral = QStringLiteral("\U0001F600 ");
    const struct {
        int kind;
        const char* name; // a code page's number, or a codec's name
        bool everyCharacter;
    } encodings[] = {
        {CodePageInfo::WindowsCodePage, "932", false},   {CodePageInfo::WindowsCodePage, "1200", true},
        {CodePageInfo::WindowsCodePage, "12001", true},  {CodePageInfo::WindowsCodePage, "50220", false},
        {CodePageInfo::WindowsCodePage, "54936", true},  {CodePageInfo::WindowsCodePage, "65000", true},
        {CodePageInfo::QtCodec, "Shift_JIS", false},     {CodePageInfo::QtCodec, "UTF-16", true},
        {CodePageInfo::QtCodec, "UTF-32", false},        {CodePageInfo::QtCodec, "ISO-2022-JP", false},
        {CodePageInfo::QtCodec, "GB18030", true},        {CodePageInfo::QtCodec, "UTF-8", true},
    };
    for (const auto& entry : encodings) {
        CodePageInfo info;
        info.kind = entry.kind;
        info.name = QString::fromLatin1(entry.name);
        if (entry.kind == CodePageInfo::WindowsCodePage) {
            info.number = info.name.toInt();
        } else {
            const QTextCodec* codec = QTextCodec::codecForName(entry.name);
            ASSERT_TRUE(codec) << entry.name;
            info.number = codec->mibEnum();
        }
        SCOPED_TRACE(entry.name);
        // Each shift puts other sequences across the ends of the pieces.
        for (int shift = 0; shift < 4; ++shift) {
            QByteArray bytes;
            const QString text = QString(line + (entry.everyCharacter ? astral : QString())).repeated(600);
            ASSERT_TRUE(info.encode(QString(shift, QLatin1Char('a')) + text, bytes));
            ASSERT_GT(bytes.size(), 8 * 1024);
            EXPECT_TRUE(info.canDecode(bytes)) << shift;
            EXPECT_EQ(info.canDecode(bytes), wholeRoundTrip(info, bytes)) << shift;
            QByteArray cut = bytes;
            cut.chop(1);
            EXPECT_EQ(info.canDecode(cut), wholeRoundTrip(info, cut)) << shift;
            QByteArray faulty = bytes;
            faulty[faulty.size() - 7] = '\xff';
            faulty[faulty.size() - 6] = '\xfe';
            EXPECT_EQ(info.canDecode(faulty), wholeRoundTrip(info, faulty)) << shift;
        }
    }

    // Every encoding, over bytes no encoding was made for, beyond the first few pieces.
    const QByteArray noise = randomBytes(40 * 1024, 7);
    for (const CodePageInfo& info : availableEncodings())
        EXPECT_EQ(info.canDecode(noise), wholeRoundTrip(info, noise)) << qPrintable(info.name);
}

// A file of random bytes opened by accident: each encoding that does not fit is told by its first
// bytes, so that finding the candidates reads little more than the file once for each candidate, and
// four times the bytes cost no more than four times the work.
TEST(TextEncoding, FindingTheEncodingsOfRandomBytesGrowsWithTheirSize)
{
    qint64 readForOne = 0;
    for (const int megabytes : {1, 4}) {
        SCOPED_TRACE(megabytes);
        const QByteArray bytes = randomBytes(megabytes << 20, 11);
        const qint64 before = encodingTrialBytes();
        const QList<CodePageInfo> candidates = candidateEncodings(bytes);
        const qint64 read = encodingTrialBytes() - before;
        EXPECT_GT(candidates.size(), 0);
        EXPECT_LT(candidates.size(), availableEncodings().size());
        // The encodings refused read less than one file between them.
        EXPECT_LE(read, qint64(candidates.size() + 1) * bytes.size()) << read;
        for (const CodePageInfo& candidate : candidates.mid(0, 3)) {
            QString text;
            EXPECT_TRUE(candidate.decode(bytes, text)) << qPrintable(candidate.name);
        }
        if (megabytes == 1)
            readForOne = read;
        else
            EXPECT_LE(read, 4 * readForOne + bytes.size()) << read << " against " << readForOne;
    }
}

} // namespace
