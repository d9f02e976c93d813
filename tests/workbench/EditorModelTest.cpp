#include "EditorTestSupport.h"

#include "runtime/model/ElementTypeTable.h"
#include "runtime/model/KeywordTables.h"

#include <gtest/gtest.h>

namespace {

using editortest::EditorWithModel;
using editortest::ModelSignalLog;

const QByteArray threeElements = "<trial t1>\n/timeout = 10\n</trial>\n\n<trial t2>\n/timeout = 20\n</trial>\n\n"
                                 "<block b>\n/trials = [1 = t1; 2 = t2]\n</block>\n";

struct EditorModelTest : ::testing::Test
{
    EditorWithModel h;
    std::unique_ptr<ModelSignalLog> log;

    void SetUp() override
    {
        log = std::make_unique<ModelSignalLog>(h.model);
        h.load(threeElements);
    }
    // Draws the whole text, as the editor's styling requests would.
    void styleAll() { h.styleTo(h.length()); }
};

TEST_F(EditorModelTest, AFullParseAddsEveryElementAndCompletesOnce)
{
    EXPECT_EQ(h.model.elements().size(), 3);
    EXPECT_EQ(log->events.count(QStringLiteral("completed")), 1);
    EXPECT_EQ(log->about(QStringLiteral("added")),
              (QStringList{"added trial.t1", "added trial.t2", "added block.b"}));
    EXPECT_EQ(editortest::outlineOf(h.model),
              QStringLiteral("block.b@70-114[trials@81] trial.t1@0-32[timeout@12] trial.t2@35-67[timeout@47]"));
    // Another pass completes nothing further.
    h.insert(h.position("10"), "1");
    EXPECT_EQ(log->events.count(QStringLiteral("completed")), 1);
}

TEST_F(EditorModelTest, RetypingANameMovesTheElementToItsNewKey)
{
    log->events.clear();
    const int digit = h.position("t1>") + 1;
    h.remove(digit, 1);
    h.insert(digit, "3");
    styleAll();
    EXPECT_TRUE(h.model.elementsNamed(QStringLiteral("trial.t1")).isEmpty());
    ASSERT_EQ(h.model.elementsNamed(QStringLiteral("trial.t3")).size(), 1);
    const QStringList events = log->about(QStringLiteral("trial.t"));
    const int announced = events.indexOf(QStringLiteral("aboutToUpdate trial.t as t3"));
    ASSERT_GE(announced, 0) << events.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(events.value(announced + 1), QStringLiteral("updated trial.t3"));
    EXPECT_TRUE(log->about(QStringLiteral("removed")).isEmpty());
    EXPECT_TRUE(log->about(QStringLiteral("added")).isEmpty());
    EXPECT_EQ(h.model.elementsNamed(QStringLiteral("trial.t3")).first()->attributes().size(), 1);
}

TEST_F(EditorModelTest, DeletingAnElementRemovesIt)
{
    log->events.clear();
    const int start = h.position("<block b>");
    h.remove(start, h.length() - start);
    EXPECT_EQ(log->about(QStringLiteral("removed")), QStringList{"removed block.b"});
    EXPECT_TRUE(h.model.elementsNamed(QStringLiteral("block.b")).isEmpty());
    EXPECT_EQ(h.model.elements().size(), 2);
}

TEST_F(EditorModelTest, DeletingASettingsLineRemovesTheSetting)
{
    log->events.clear();
    const int start = h.position("/trials");
    h.remove(start, h.position("\n", start) + 1 - start);
    EXPECT_EQ(log->about(QStringLiteral("trials")), (QStringList{"aboutToRemove trials 0", "attributeRemoved trials 0"}));
    EXPECT_TRUE(h.model.elementsNamed(QStringLiteral("block.b")).first()->attributes().isEmpty());
}

TEST_F(EditorModelTest, TextInsertedBeforeAnElementMovesItWithoutASignal)
{
    ElementNode* block = h.model.elementsNamed(QStringLiteral("block.b")).first();
    const int start = block->start();
    const int end = block->end();
    const int setting = block->attributes().first()->position();
    log->events.clear();
    h.insert(start, "12345");
    EXPECT_EQ(block->start(), start + 5);
    EXPECT_EQ(block->end(), end + 5);
    // The settings move with their element, so that going to one still finds its line.
    EXPECT_EQ(block->attributes().first()->position(), setting + 5);
    EXPECT_TRUE(log->about(QStringLiteral("block.b")).isEmpty());
}

TEST_F(EditorModelTest, TwoDefinitionsOfOneNameAreBothKeptTheLaterFirst)
{
    h.load("<trial t>\n</trial>\n<trial t>\n/timeout = 1\n</trial>\n<trial u>\n</trial>\n<values>\n</values>\n");
    const QList<ElementNode*> both = h.model.elementsNamed(QStringLiteral("trial.t"));
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(both[0]->start(), 19);
    EXPECT_EQ(both[1]->start(), 0);
    EXPECT_EQ(h.model.elementsOfType(vortelan::ElementType::trial).size(), 3);
    EXPECT_EQ(h.model.elementsWithName(QStringLiteral("T")).size(), 2);
    // A single-instance element declared without a name is found by its type name alone.
    ASSERT_EQ(h.model.elementsOfType(vortelan::ElementType::values).size(), 1);
    EXPECT_EQ(h.model.elementsOfType(vortelan::ElementType::values).first()->qualifiedName(), QStringLiteral("values"));
}

TEST_F(EditorModelTest, AFileSettingIsKnownByItsOwnersType)
{
    h.load("<include>\n/file = \"more.vtx\"\n</include>\n<trial t>\n/timeout = 1\n</trial>\n");
    ASSERT_EQ(h.model.elementsNamed(QStringLiteral("include")).size(), 1);
    EXPECT_TRUE(h.model.elementsNamed(QStringLiteral("include")).first()->attributes().first()->isFileAttribute());
    EXPECT_FALSE(h.model.elementsNamed(QStringLiteral("trial.t")).first()->attributes().first()->isFileAttribute());
    EXPECT_TRUE(AttributeNode(QStringLiteral("file"), 0, nullptr).isFileAttribute());
    EXPECT_FALSE(AttributeNode(QStringLiteral("File"), 0, nullptr).isFileAttribute());
}

TEST_F(EditorModelTest, TypingAmongTheBlanksAfterTheMarkerKeepsTheElement)
{
    h.load("<   trial x>\n/timeout = 1\n</trial>\n");
    log->events.clear();
    h.insert(3, " ");
    EXPECT_TRUE(log->about(QStringLiteral("removed")).isEmpty()) << log->events.join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(h.model.elementsNamed(QStringLiteral("trial.x")).size(), 1);
    EXPECT_EQ(h.model.elementsNamed(QStringLiteral("trial.x")).first()->start(), 0);
}

TEST_F(EditorModelTest, APassAfterAStringBeforeATagStartsOutsideIt)
{
    h.load("<values v>\n/a = \"x\"\n<trial t>\n/timeout = 5\n</trial>\n");
    log->events.clear();
    h.insert(h.position("5\n"), "0");
    const int tag = h.position("<trial t>");
    const QByteArray styles = h.styles();
    EXPECT_EQ(editortest::styleRuns(styles.mid(tag, 9)), QStringLiteral("0:3 1-6:4 7:5 8:6"));
    EXPECT_EQ(h.model.elementsNamed(QStringLiteral("trial.t")).size(), 1);
    // The values element, left open before the tag, is not read again and stays too.
    EXPECT_TRUE(log->about(QStringLiteral("removed")).isEmpty()) << log->events.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(h.model.elementsNamed(QStringLiteral("values.v")).size(), 1);
}

// Malformed text styles without a crash or a hang, and reading it all again gives what the edits gave.
TEST(EditorModelBadInputTest, EditsAndAFreshReadAgree)
{
    const QByteArray megabyteLine = "<values v>\n/a = " + QByteArray(1 << 20, 'x').replace(1000, 1, "/") + "\n</values>\n";
    const struct { const char* name; QByteArray text; } rows[] = {
        {"NUL bytes", QByteArray("<trial t>\n/timeout = 1\0\0\n</trial>\n<trial u\0>\n", 45)},
        {"invalid UTF-8", "<trial t\xff\xfe>\n/a\x85 = \xc3\n</trial>\n<trial \xa0u>\n"},
        {"a 1 MB line", megabyteLine},
        {"< at the end", "<trial t>\n</trial>\n<"},
        {"open string", "<trial t>\n/validresponse = (\"a\n</trial>\n<trial u>\n</trial>\n"},
        {"open lists", "<trial t>\n/ontrialbegin = [values.a = (1\n<block b>\n/trials = [1 = t\n"},
        {"open block", "<trial t>\n/ontrialbegin = [{values.a = 1\n</trial>\n<trial u>\n"},
        {"open expression", "<values v>\n/a = <%values.b\n</values>\n<trial u>\n"},
        {"nested parentheses", "<values v>\n/a = " + QByteArray(10000, '(') + "\n</values>\n<trial u>\n"},
        {"nested braces", "<values v>\n/a = " + QByteArray(100000, '{') + "\n</values>\n<trial u>\n"},
        {"tag without >", "<trial t\n/timeout = 1\n</trial>\n<trial u"},
        {"elements side by side on one line", editortest::oneLineElements(300000) + "\n"},
    };
    for (const auto& row : rows) {
        EditorWithModel h;
        h.model.beginFullParse();
        h.append(row.text);
        // Type into the middle of the text and take it out again, then read everything afresh.
        const int middle = h.length() / 2;
        h.insert(middle, "<trial m>\n");
        h.remove(middle, 10);
        h.styleTo(h.length());
        const QByteArray incremental = h.styles();
        const QString outline = editortest::outlineOf(h.model);
        h.model.refresh();
        EXPECT_EQ(h.styles(), incremental) << row.name;
        EXPECT_EQ(editortest::outlineOf(h.model), outline) << row.name;
    }
    // A start tag without ">" is still reported.
    EditorWithModel h;
    h.load("<trial t\n/timeout = 1\n");
    EXPECT_EQ(h.model.elementsNamed(QStringLiteral("trial.t")).size(), 1);
}

// A keystroke reads again the element it changed and what the view shows after it, whether the
// script has a line for each setting or is one long line of elements side by side.
TEST(EditorModelCostTest, OneKeystrokeRestylesOnlyItsElementAndTheView)
{
    struct Case
    {
        const char* name;
        QByteArray script;
        QByteArray tag; // the edited element's start tag (its last occurrence)
        QByteArray value; // typed after: its first occurrence after the tag
    };
    const Case cases[] = {
        {"lines", editortest::generatedScript(1000), "<trial t500>", "/timeout = "},
        {"one line, at its end", editortest::oneLineElements(1 << 20) + "\n", "<trial r", "/timeout="},
    };
    for (const Case& c : cases) {
        EditorWithModel h;
        h.load(c.script);
        const int elements = h.model.elements().size();
        ASSERT_GT(elements, 1000) << c.name;
        const int tag = c.script.lastIndexOf(c.tag);
        const int value = c.script.indexOf(c.value, tag) + c.value.size();
        h.editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, (unsigned long)value);
        h.editor.show();
        h.styleView();
        h.model.parser()->takePassCounters();

        h.insert(value, "7");
        h.styleView();
        const ScriptModelParser::PassCounters counters = h.model.parser()->takePassCounters();
        EXPECT_GE(counters.passes, 2) << c.name;
        EXPECT_EQ(counters.firstStart, tag - 1) << c.name;
        EXPECT_LT(counters.bytesVisited, c.script.size() / 50) << c.name << ": " << counters.bytesVisited << " of "
                                                             << c.script.size();
        EXPECT_EQ(h.model.elements().size(), elements) << c.name;
    }
}

// Typing on a long line, with the styling requests the view makes after each key, leaves the styles,
// the outline and the fold levels that reading the whole text afresh gives.
TEST(EditorModelLongLineTest, TypingOnALongLineStylesAsAFreshRead)
{
    EditorWithModel h;
    // An element left without its end tag at the start of the line makes the line a fold header.
    const QByteArray line = "<values v>/a = 1 " + editortest::oneLineElements(200000);
    h.load(line + "\n<trial last>\n/timeout = 1\n</trial>\n");
    ASSERT_TRUE(h.foldLevel(0) & 0x2000);
    h.editor.show();
    h.styleView();
    // At the start a blank after a tag's "<"; in the middle an open string and a list that run on,
    // and their closing again; at the end of the line a new element and a setting.
    const struct { int at; QByteArray text; } keys[] = {
        {1, " "},
        {line.size() / 2, "\"<["},
        {line.size() / 2 + 3, "]\""},
        {line.size() + 5, "<text added>/items=(\"x\") /txcolor=red"},
    };
    for (const auto& key : keys) {
        for (int i = 0; i < key.text.size(); ++i) {
            h.insert(key.at + i, key.text.mid(i, 1));
            h.editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, (unsigned long)(key.at + i + 1));
            h.styleView();
        }
    }
    h.styleTo(h.length());
    const QByteArray styles = h.styles();
    const QString outline = editortest::outlineOf(h.model);
    const QList<int> folds = {h.foldLevel(0), h.foldLevel(1), h.foldLevel(2)};
    h.model.refresh();
    EXPECT_EQ(h.styles(), styles);
    EXPECT_EQ(editortest::outlineOf(h.model), outline);
    EXPECT_EQ((QList<int>{h.foldLevel(0), h.foldLevel(1), h.foldLevel(2)}), folds);
    EXPECT_FALSE(h.model.elementsNamed(QStringLiteral("text.added")).isEmpty());
}

} // namespace
