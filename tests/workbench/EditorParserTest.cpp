#include "EditorTestSupport.h"

#include <gtest/gtest.h>

namespace {

using editortest::parseInMemory;

TEST(EditorParserTest, StartTagsAreStyledAndReported)
{
    const struct { const char* text; const char* runs; const char* report; } rows[] = {
        {"<trial t>", "0:3 1-6:4 7:5 8:6", "element trial t 0 5"},
        {"<TRIAL T>", "0:3 1-6:4 7:5 8:6", "element trial T 0 5"},
        {"<  trial t>", "0-2:3 3-8:4 9:5 10:6", "element trial t 0 7"},
        {"<values>", "0:3 1-6:4 7:6", "element values  0 6"},
        // Only the name's first character is the tag's when ">" is missing; the rest is text.
        {"<trial t1\nx<", "0:3 1-6:4 7:5 8-11:0", "element trial t1 0 5"},
    };
    for (const auto& row : rows) {
        const auto parsed = parseInMemory(row.text);
        EXPECT_EQ(editortest::styleRuns(parsed->styles), QLatin1String(row.runs)) << row.text;
        ASSERT_FALSE(parsed->reports.isEmpty()) << row.text;
        EXPECT_EQ(parsed->reports.first(), QLatin1String(row.report)) << row.text;
    }
}

TEST(EditorParserTest, TextThatIsNoElementStaysDefaultAndIsNotReported)
{
    for (const char* text : {"<clearscreen>", "<mouse m>", "<trials t>", "<tr>", "\"<trial t>\"", "~<trial t>", "<"}) {
        const auto parsed = parseInMemory(text);
        EXPECT_EQ(parsed->styles, QByteArray(int(qstrlen(text)), '\0')) << text;
        EXPECT_TRUE(parsed->reports.isEmpty()) << text << parsed->reports.join(QLatin1Char(';')).toStdString();
    }
}

// Each row: the text of an element, then pieces of it in order, each with the one style it takes.
struct StyledPieces
{
    const char* text;
    std::vector<std::pair<const char*, int>> pieces;
};

void expectPieces(const StyledPieces& row)
{
    const auto parsed = parseInMemory(row.text);
    const QByteArray text(row.text);
    int from = 0;
    for (const auto& [piece, style] : row.pieces)
        EXPECT_EQ(editortest::stylesOfText(text, parsed->styles, piece, from), QList<int>{style})
            << row.text << " / " << piece << " : " << editortest::styleRuns(parsed->styles).toStdString();
}

TEST(EditorParserTest, SettingsValuesAndEndTags)
{
    const StyledPieces rows[] = {
        {"<trial t>\n/validresponse = x\n</trial>",
         {{"\n", 7}, {"/", 8}, {"validresponse", 9}, {" =", 10}, {" x\n", 11}, {"</", 12}, {"trial", 13}, {">", 14}}},
        {"<trial t>\n/timeout = display.width\n</trial>", {{"display", 41}, {".", 11}, {"width", 43}}},
        {"<values v>\n/a = abs(1)\n</values>", {{"abs", 49}, {"(", 29}, {"1", 30}, {")", 31}}},
        {"<values v>\n/a = <%abs(1)%>\n</values>", {{"<%", 16}, {"abs", 48}, {"(1)", 17}, {"%>", 18}}},
        {"<values v>\n/a = abs (1)\n</values>", {{"abs", 11}}},
        // A keyword followed by "." is no constant; a one-character keyword never is one.
        {"<values v>\n/a = true; true.x 0 red\n</values>", {{"true", 44}, {";", 25}, {"true", 11}, {"0", 11}, {"red", 44}}},
        {"<block b>\n/trials = [1 = t]\n</block>", {{"[", 26}, {"1 = t", 27}, {"]", 28}, {"\n", 7}}},
        {"<trial t>\n/ontrialbegin = [values.a = 1; values.b = 2]\n</trial>",
         {{"[", 19}, {"values", 41}, {".", 20}, {"a", 43}, {" = 1", 20}, {";", 25}, {"]", 21}}},
        {"<trial t>\n/ontrialbegin = [if (a) {b} else c]\n</trial>",
         {{"if", 25}, {"{", 22}, {"b", 23}, {"}", 24}, {"else", 25}}},
        {"<values v>\n/a = ((1,2),3) x\n</values>", {{"(", 29}, {"(1,2),3", 30}, {")", 31}, {" x", 11}}},
        {"<values v>\n/a = x~<trial u> ~\"q\n</values>", {{"x~<", 11}, {"trial", 44}, {" u> ~\"q\n", 11}, {"</", 12}}},
        {"<trial t>\n/foo = 1\n</trial>", {{"\n/foo = 1\n", 7}, {"</", 12}}},
        {"<trial t>\n/timeout = trial.t.timeout\n</trial>", {{"timeout", 9}, {"trial", 41}, {".", 11}, {"t", 42}, {".", 11}, {"timeout", 43}}},
        {"<trial t>\n/stimulusframes = [1 = \"a]\"]\n</trial>", {{"\"a]\"", 15}, {"]", 28}}},
        // The item element takes "/items" as the runtime does, to warn about it.
        {"<item i>\n/items = x\n</item>", {{"/", 8}, {"items", 9}}},
        // A string's closing quote right after an embedded expression still closes it.
        {"<values v>\n/a = \"<%v%>\" b\n</values>", {{"\"", 15}, {"<%", 16}, {"%>", 18}, {"\"", 15}, {" b\n", 11}}},
        // Decoded characters: U+00E0 is a letter, not two bytes that could be blanks.
        {"<trial voilà>", {{"<", 3}, {"trial ", 4}, {"voilà", 5}, {">", 6}}},
        // End tags as the runtime reads them: blanks after "<", after "/" and before ">".
        {"<trial t>\n</trial >x", {{"</", 12}, {"trial ", 13}, {">", 14}, {"x", 0}}},
        {"<trial t>\n< / trial>x", {{"< / ", 12}, {"trial", 13}, {">", 14}, {"x", 0}}},
        {"<usermanual>\nany 1 < 2 and <% x\n</usermanual>", {{"\nany 1 < 2 and <% x\n", 1}, {"</", 12}}},
    };
    for (const auto& row : rows)
        expectPieces(row);
}

TEST(EditorParserTest, ReportsOfSettingsAndEnds)
{
    const struct { const char* text; const char* reports; } rows[] = {
        {"<trial t>\n/validresponse = x\n</trial>", "element trial t 0 5;attribute validresponse 11;end 36"},
        {"<trial t>\n/foo = 1\n</trial>", "element trial t 0 5;end 26"},
        {"<trial voilà>", "element trial voilà 0 5"},
        {"<trial t>\n</trial >", "element trial t 0 5;end 18"},
        {"<trial t>\n< / trial>", "element trial t 0 5;end 19"},
        // A list that meets a start tag ends the element there.
        {"<values v>\n/a = (1\n<trial t>", "element values v 0 6;attribute a 12;end 19;element trial t 19 24"},
        {"<item i>\n/items = x\n</item>", "element item i 0 4;attribute items 10;end 26"},
    };
    for (const auto& row : rows) {
        const auto parsed = parseInMemory(row.text);
        EXPECT_EQ(parsed->reports.join(QLatin1Char(';')), QString::fromUtf8(row.reports)) << row.text;
    }
}

TEST(EditorParserTest, FoldLevelsFollowElements)
{
    const struct { const char* text; std::vector<int> levels; } rows[] = {
        {"<block b>\n/trials = [1 = t]\n</block>\n", {0x2400, 0x401, 0x401, 0x400}},
        // Blanks after "<" open no level of their own; the end tag closes the one fold.
        {"<  trial t>\n</trial>\n<trial u>\n</trial>\n", {0x2400, 0x401, 0x2400, 0x401, 0x400}},
        {"<trial t>\n</trial >\nx\n", {0x2400, 0x401, 0x400, 0x400}},
    };
    for (const auto& row : rows) {
        const auto parsed = parseInMemory(row.text);
        std::vector<int> levels;
        for (int line = 0; line < parsed->document.lineCount(); ++line)
            levels.push_back(parsed->document.foldLevel(line));
        EXPECT_EQ(levels, row.levels) << row.text;
    }
}

TEST(EditorParserTest, DeepNestingNeitherOverflowsNorHangs)
{
    const QByteArray braces = "<values v>\n/a = " + QByteArray(100000, '{') + "\n</values>";
    const auto blocks = parseInMemory(braces);
    EXPECT_EQ(blocks->styles[16], char(22));
    // Past the nesting limit a "{" is plain block text.
    EXPECT_EQ(blocks->styles[16 + 5000], char(23));

    const QByteArray parentheses = "<values v>\n/a = " + QByteArray(10000, '(') + "1" + QByteArray(10000, ')') + " x";
    const auto lists = parseInMemory(parentheses);
    EXPECT_EQ(lists->styles[16], char(29));
    EXPECT_EQ(lists->styles[16 + 20000], char(31));
    EXPECT_EQ(lists->styles[16 + 20002], char(11));

    const QByteArray mixed = "<values v>\n/a = " + QByteArray(3000, '{').replace("{{", "{(") + "\n<trial t>";
    const auto alternating = parseInMemory(mixed);
    EXPECT_TRUE(alternating->reports.contains(QStringLiteral("element trial t %1 %2").arg(mixed.size() - 9).arg(mixed.size() - 4)));
}

} // namespace
