#include "platform/system/CodePages.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(CodePages, AnsiPageFollowsTheLanguage)
{
    const struct {
        const char* locale;
        int page;
    } cases[] = {
        {"C", 1252},     {"en_US", 1252}, {"de_DE", 1252}, {"pl_PL", 1250}, {"cs_CZ", 1250},
        {"ru_RU", 1251}, {"uk_UA", 1251}, {"sr_RS", 1251}, {"sr_Latn_RS", 1250}, {"el_GR", 1253},
        {"tr_TR", 1254}, {"he_IL", 1255}, {"ar_EG", 1256}, {"fa_IR", 1256}, {"lt_LT", 1257},
        {"vi_VN", 1258}, {"th_TH", 874},  {"ja_JP", 932},  {"zh_CN", 936}, {"zh_TW", 950},
        {"zh_HK", 950},  {"ko_KR", 949},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::ansiCodePage(QLocale(QLatin1String(c.locale))), c.page) << c.locale;
}

TEST(CodePages, ListStartsWithTheChosenPageThenGoesByNumber)
{
    const QList<platform::CodePage> pages = platform::convertibleCodePages(1250);
    ASSERT_GT(pages.size(), 20);
    EXPECT_EQ(pages.first().number, 1250);
    EXPECT_EQ(pages.first().description, QStringLiteral("Central European (Windows)"));
    for (int i = 2; i < pages.size(); ++i)
        EXPECT_LT(pages[i - 1].number, pages[i].number);
    for (int number : {1251, 1252, 932, 936, 949, 950, 28591, 65001}) {
        EXPECT_TRUE(std::any_of(pages.begin(), pages.end(),
                                [number](const platform::CodePage& page) { return page.number == number; }))
            << number;
    }
    // A page this machine's iconv lacks is simply not listed; an unknown number converts nothing.
    QString text;
    EXPECT_FALSE(platform::codePageToText(4242, QByteArray("x"), text));
}

TEST(CodePages, SingleAndMultiBytePagesAgreeWithIconvRules)
{
    QString text;
    QByteArray bytes;
    // EBCDIC: letters live elsewhere, and so does its question mark.
    EXPECT_TRUE(platform::codePageToText(37, QByteArray("\xc8\x89"), text));
    EXPECT_EQ(text, QStringLiteral("Hi"));
    EXPECT_TRUE(platform::textToCodePage(37, QStringLiteral("H\u4e00"), bytes));
    EXPECT_EQ(bytes, QByteArray("\xc8\x6f"));
    // A character outside the basic plane is one missing character, so one question mark.
    EXPECT_TRUE(platform::textToCodePage(1252, QStringLiteral("a") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("b"),
                                         bytes));
    EXPECT_EQ(bytes, QByteArray("a?b"));
    // The Vietnamese page combines a letter with the accent that follows it.
    EXPECT_TRUE(platform::codePageToText(1258, QByteArray("a\xec"), text));
    EXPECT_EQ(text, QStringLiteral("\u00e1"));
    // Multi-byte pages: a lead byte without its trail becomes U+FFFD.
    EXPECT_TRUE(platform::codePageToText(936, QByteArray("\xc4\xe3\xba"), text));
    EXPECT_EQ(text, QStringLiteral("\u4f60\ufffd"));
    EXPECT_TRUE(platform::textToCodePage(65001, QStringLiteral("\u00e9"), bytes));
    EXPECT_EQ(bytes, QByteArray("\xc3\xa9"));
    // Empty in, empty out, and success.
    EXPECT_TRUE(platform::codePageToText(1252, QByteArray(), text));
    EXPECT_TRUE(text.isEmpty());
}

TEST(CodePages, AUnicodePageTakesTheByteOrderMarkThatBeginsTheBytes)
{
    // The mark of each page, then "a", the mark once more (a character now), and "b".
    const struct
    {
        int number;
        QByteArray mark;
        QByteArray a;
        QByteArray b;
    } pages[] = {
        {1200, QByteArray("\xff\xfe", 2), QByteArray("a\0", 2), QByteArray("b\0", 2)},
        {1201, QByteArray("\xfe\xff", 2), QByteArray("\0a", 2), QByteArray("\0b", 2)},
        {12000, QByteArray("\xff\xfe\0\0", 4), QByteArray("a\0\0\0", 4), QByteArray("b\0\0\0", 4)},
        {12001, QByteArray("\0\0\xfe\xff", 4), QByteArray("\0\0\0a", 4), QByteArray("\0\0\0b", 4)},
        {65001, QByteArray("\xef\xbb\xbf"), QByteArray("a"), QByteArray("b")},
    };
    const QString expected = QStringLiteral("a\ufeffb");
    for (const auto& page : pages) {
        const QByteArray bytes = page.mark + page.a + page.mark + page.b;
        QString text;
        EXPECT_TRUE(platform::codePageToText(page.number, bytes, text)) << page.number;
        EXPECT_EQ(text, expected) << page.number;
        // Fed a byte at a time, as a long document goes through in pieces.
        platform::CodePageStream stream(page.number, platform::CodePageStream::ToText);
        QString pieces;
        for (int i = 0; i < bytes.size(); ++i) {
            QString piece;
            stream.toText(bytes.constData() + i, 1, i + 1 == bytes.size(), piece);
            pieces += piece;
        }
        EXPECT_EQ(pieces, expected) << page.number;
    }
    // A page that is not Unicode keeps its bytes' characters: "\xef\xbb\xbf" is three of them in 1252.
    QString text;
    EXPECT_TRUE(platform::codePageToText(1252, QByteArray("\xef\xbb\xbf" "a"), text));
    EXPECT_EQ(text, QStringLiteral("\u00ef\u00bb\u00bfa"));
}

} // namespace
