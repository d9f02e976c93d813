/*
 * Checks what ScriptContext reports about positions in a script: the kind of place, the element's
 * type and name, the help topic, quoted texts and the lines of definitions. The fixture loads a
 * shared script into an editor with its model, and the tests compare the answers with tables or
 * literal values. Some calls take a position, while others read the caret or selection, which has
 * to be set first. A last test, without the fixture, lists the element types that can be run.
 */
#include "EditorTestSupport.h"

#include "runtime/model/KeywordTables.h"
#include "workbench/editor/ScriptContext.h"

#include <gtest/gtest.h>

namespace {

// Positions are looked up by the first occurrence of a piece of text, so an earlier "100" or "5\n"
// would move what the tests check, and an added line changes the line numbers they expect. The
// trial named open has no end tag before the values element starts, which gives the unfinished
// cases.
const QByteArray contextScript = "<trial t>\n"                              // line 0
                                 "/timeout = 100\n"                         // 1
                                 "/validresponse = (\"a\", \"\")\n"        // 2
                                 "/ontrialbegin = [values.n = abs(1)]\n"    // 3
                                 "</trial>\n"                               // 4
                                 "\n"                                       // 5
                                 "<list l>\n"                               // 6
                                 "/items = (1, 2)\n"                        // 7
                                 "</list>\n"                                // 8
                                 "<trial open>\n"                           // 9
                                 "/timeout = 5\n"                           // 10
                                 "<values>\n"                               // 11
                                 "/n = 1\n"                                 // 12
                                 "</values>\n"                              // 13
                                 "<text spaced  >\n"                        // 14
                                 "</text>\n";                               // 15

struct EditorContextTest : ::testing::Test
{
    editortest::EditorWithModel h;
    // Holds addresses inside h, so h has to stay declared first: members are built in order of
    // declaration and destroyed in reverse.
    ScriptContext context{&h.editor, &h.model};

    void SetUp() override { h.load(contextScript); }
    int at(const char* needle, int offset = 0, int from = 0) const { return h.position(needle, from) + offset; }
    void caretAt(int pos) { h.editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, (unsigned long)pos); }
};

TEST_F(EditorContextTest, KindsTypesAndHelpTopicsAtTheCaret)
{
    const struct { const char* what; int pos; bool full; int kind; int type; const char* topic; } rows[] = {
        {"between elements", at("\n\n", 1), false, 2, -1, ""},
        {"value of a closed trial", at("100", 1), false, 0, 47, "attributes/timeout"},
        {"value without an end tag", at("5\n"), false, 1, 47, "attributes/timeout"},
        {"string, not full", at("\"a\"", 1), false, 5, 99, "attributes/validresponse"},
        {"string, full", at("\"a\"", 1), true, 5, 47, "attributes/validresponse"},
        {"function name", at("abs"), false, -1, 99, "attributes/ontrialbegin"},
        {"expression list", at("values.n", 7), false, 6, 47, "attributes/ontrialbegin"},
        {"end tag", at("</trial>", 3), false, 4, 47, "elements/trial"},
        {"after /timeout", at("/timeout", 8), false, 0, 47, "attributes/timeout"},
        {"start tag", at("<list", 2), false, 3, 24, "elements/list"},
        {"value list", at("(1, 2)", 1), false, 8, 24, "attributes/items_list"},
    };
    for (const auto& row : rows) {
        // 99 shows when contextKind leaves type unwritten, as the rows for the function name and
        // the string that is not full expect; -1 is a value it does write, between elements.
        int type = 99;
        int style = -1;
        EXPECT_EQ(context.contextKind(type, style, row.pos, row.full), row.kind) << row.what;
        EXPECT_EQ(type, row.type) << row.what;
        caretAt(row.pos);
        EXPECT_EQ(context.helpTopic(), QLatin1String(row.topic)) << row.what;
        int plainStyle = -1;
        // This function gets the editor but no model, and answers 0 where the context answers 1,
        // as in the trial without an end tag. Other kinds and the style have to agree.
        EXPECT_EQ(contextKindAt(&h.editor, plainStyle, row.pos), row.kind == 1 ? 0 : row.kind) << row.what;
        EXPECT_EQ(plainStyle, style) << row.what;
    }
}

TEST_F(EditorContextTest, TheEndOfTheTextBelongsToWhatItsLastCharacterLeavesOpen)
{
    // Nothing follows the caret at the end of the text: it is where the last character leaves it.
    const struct { const char* text; int kind; int type; const char* topic; const char* name; } rows[] = {
        {"<trial t>\n/timeout = 5\n", 1, 47, "attributes/timeout", "trial.t"},
        {"<trial t>\n/timeout = 5", 1, 47, "attributes/timeout", "trial.t"},
        {"<trial t>\n/validresponse = (\"a\",", 8, 47, "attributes/validresponse", "trial.t"},
        {"<trial t>", 1, 47, "elements/trial", "trial.t"},
        {"<trial t>\n</trial>", 2, -1, "", ""},
        {"<trial t>\n</trial>\n", 2, -1, "", ""},
    };
    for (const auto& row : rows) {
        h.load(row.text);
        const int end = h.length();
        int type = 99;
        int style = -1;
        EXPECT_EQ(context.contextKind(type, style, end, false), row.kind) << row.text;
        EXPECT_EQ(type, row.type) << row.text;
        int plainStyle = -1;
        EXPECT_EQ(contextKindAt(&h.editor, plainStyle, end), row.kind == 1 ? 0 : row.kind) << row.text;
        caretAt(end);
        EXPECT_EQ(context.helpTopic(), QLatin1String(row.topic)) << row.text;
        EXPECT_EQ(context.nameAt(end, false), QLatin1String(row.name)) << row.text;
    }
}

TEST_F(EditorContextTest, NamesAtPositionsAndSelections)
{
    // With forRun set, the list gives no name, as list is not a runnable type. An element without
    // a name gives its type alone, with no dot, and blanks before the closing mark stay part of
    // the name.
    const struct { const char* what; int pos; bool forRun; const char* name; } rows[] = {
        {"trial, to run", at("100"), true, "trial.t"},
        {"list, to run", at("(1, 2)"), true, ""},
        {"list", at("(1, 2)"), false, "list.l"},
        {"between elements", at("\n\n", 1), false, ""},
        {"unnamed single instance", at("/n"), false, "values"},
        {"blanks before >", at("</text>"), false, "text.spaced  "},
    };
    for (const auto& row : rows)
        EXPECT_EQ(context.nameAt(row.pos, row.forRun), QLatin1String(row.name)) << row.what;

    // SCI_SETSEL takes the anchor, then the caret. This selection runs from the trial into the
    // list, so no single element holds it.
    h.editor.SendScintilla(QsciScintillaBase::SCI_SETSEL, (unsigned long)at("100"), long(at("(1, 2)")));
    EXPECT_EQ(context.elementNameAtCaret(false), QString());
    // Here the anchor comes after the caret: the selection runs backwards from just behind the
    // trial's end tag and still counts as inside the trial.
    h.editor.SendScintilla(QsciScintillaBase::SCI_SETSEL, (unsigned long)at("\n\n"), long(at("/ontrial")));
    EXPECT_EQ(context.elementNameAtCaret(false), QStringLiteral("trial.t"));
    caretAt(at("100"));
    EXPECT_EQ(context.elementNameAtCaret(true), QStringLiteral("trial.t"));

    int type = 0;
    QString name;
    context.elementAtCaret(type, name);
    EXPECT_EQ(type, 47);
    EXPECT_EQ(name, QStringLiteral("t"));
    // type and name still hold 47 and "t" at this point, so the checks below show that both are
    // reset in a trial without an end tag.
    caretAt(at("5\n"));
    context.elementAtCaret(type, name);
    EXPECT_EQ(type, -1);
    EXPECT_EQ(name, QString());
}

TEST_F(EditorContextTest, QuotedTextsDefinitionsAndPositions)
{
    EXPECT_EQ(context.quotedTextAt(at("\"a\""), at("\"a\"", 3)), QStringLiteral("a"));
    EXPECT_EQ(context.quotedTextAt(at("\"\""), at("\"\"", 2)), QString());
    EXPECT_EQ(context.quotedTextAt(at("100"), at("100", 3)), QString());

    int line = -1;
    int contextLine = -1;
    ASSERT_TRUE(context.definitionLines(QStringLiteral("trial.t"), -1, QStringLiteral("timeout"), line, contextLine));
    EXPECT_EQ(line, 1);
    EXPECT_EQ(contextLine, 0);
    // Given a position and no setting name, both results are the line of that position.
    ASSERT_TRUE(context.definitionLines(QStringLiteral("trial.t"), at("/ontrial"), QString(), line, contextLine));
    EXPECT_EQ(line, 3);
    EXPECT_EQ(contextLine, 3);
    // A name that is not a setting of the element is searched for in its text.
    ASSERT_TRUE(context.definitionLines(QStringLiteral("trial.t"), -1, QStringLiteral("values.n"), line, contextLine));
    EXPECT_EQ(line, 3);
    EXPECT_EQ(contextLine, 3);
    EXPECT_FALSE(context.definitionLines(QStringLiteral("trial.none"), -1, QString(), line, contextLine));

    // After a line is inserted above it, the setting is found on its new line.
    h.insert(0, "\n");
    ASSERT_TRUE(context.definitionLines(QStringLiteral("trial.open"), -1, QStringLiteral("timeout"), line, contextLine));
    EXPECT_EQ(line, 11);
    EXPECT_EQ(contextLine, 10);

    // The name matches whatever its case, and the inserted line break has moved the trial's start
    // from 0 to 1.
    EXPECT_EQ(context.elementPositions(QStringLiteral("T")), QList<int>{1});
    EXPECT_EQ(context.elementTypeAt(at("(1, 2)")), 24);
}

TEST(EditorContextRunnableTest, ExactlyTheNineteenRunnableTypes)
{
    QStringList runnable;
    // Both ends lie outside the name table: -1 and the count itself have to be refused, because a
    // type that is accepted goes on to index the table.
    for (int type = -1; type <= vortelan::elementTypeNameCount; ++type) {
        if (isRunnableElementType(type))
            runnable << QString::fromLatin1(vortelan::elementTypeNames[type]);
    }
    EXPECT_EQ(runnable.join(QLatin1Char(' ')),
              QStringLiteral("block clock expt html htmlpage likert monkey openended page picture port shape sound "
                             "survey surveypage text trial video xid"));
}

} // namespace
