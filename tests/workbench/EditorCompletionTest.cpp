// The completion engine: what the popup and the Insert menu offer at the caret, and what typing a
// character does, in a real editor whose model follows its text.
#include "EditorTestSupport.h"
#include "support/TestSupport.h"

#include "runtime/model/ElementTypeTable.h"
#include "runtime/model/KeywordTables.h"
#include "workbench/catalog/LanguageCatalog.h"
#include "workbench/editor/ScriptAutoComplete.h"
#include "workbench/editor/ScriptContext.h"
#include "workbench/editor/VTSciAutoComplete.h"
#include "workbench/editor/VTSciTip.h"
#include "workbench/editor/VTScintilla.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace catalog = vortelan::catalog;

// An editor widget with its model, caret context and completion engine, as a script document has them.
struct CompletionHarness
{
    VTScintilla editor{nullptr};
    ScriptModel model;
    ScriptContext context{&editor, &model};
    ScriptAutoComplete engine{&context, &editor, &model};

    CompletionHarness()
    {
        editortest::ensureLanguageLookups();
        editor.resize(640, 400);
        model.setEditor(&editor);
    }

    void load(const QByteArray& text)
    {
        model.beginFullParse();
        editor.SendScintilla(QsciScintillaBase::SCI_CLEARALL);
        editor.SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, uintptr_t(0), text.constData());
    }
    QByteArray text() const { return editor.text().toUtf8(); }
    int length() const { return int(editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH)); }
    // The position just after the first occurrence of needle (-1 when there is none).
    int after(const QByteArray& needle) const
    {
        const int at = text().indexOf(needle);
        return at < 0 ? -1 : at + needle.size();
    }
    void caretAt(int pos) { editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, (unsigned long)pos); }
    int caret() const { return int(editor.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS)); }

    // The labels the popup offers with the caret at pos, in the list's order; empty when it shows none.
    QStringList popupAt(int pos)
    {
        caretAt(pos);
        engine.showAutoComplete();
        return shownLabels();
    }
    VTSciAutoCompleteView* view() const { return editor.autoCompleteView(); }
    bool listShown() const { return view() && view()->isVisible(); }
    // The rows the open list shows (narrowed by the typed or selected text).
    QStringList shownLabels() const
    {
        QStringList labels;
        if (!editor.isAutoCompleteActive())
            return labels;
        const QAbstractItemModel* rows = view()->model();
        for (int row = 0; row < rows->rowCount(); ++row)
            labels << rows->index(row, 0).data().toString();
        return labels;
    }
    // Types one character as the keyboard does, then lets the scheduled popup open.
    void type(char character)
    {
        QTest::keyClick(&editor, character);
        QCoreApplication::processEvents();
    }
    void typeKeys(const QByteArray& keys)
    {
        for (const char key : keys)
            type(key);
    }
    // The script loaded with the caret just after the first occurrence of needle.
    void loadWithCaretAfter(const QByteArray& script, const QByteArray& needle)
    {
        load(script);
        caretAt(after(needle));
    }
    // The text with the caret shown as "|".
    QByteArray textWithCaret() const
    {
        QByteArray shown = text();
        shown.insert(caret(), '|');
        return shown;
    }
};

QStringList sorted(QStringList list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// The catalogue's member labels of a type.
QStringList propertyAndFunctionLabels(int type)
{
    QStringList labels;
    const catalog::ElementDescriptor& row = catalog::elementDescriptor(type);
    for (int i = 0; i < row.propertyCount; ++i)
        labels << QLatin1String(vortelan::propertyNames[row.properties[i]->id]);
    for (int i = 0; i < row.functionCount; ++i)
        labels << QLatin1String(vortelan::functionNames[row.functions[i]->id]);
    return sorted(labels);
}

bool offers(const QStringList& labels, const char* label)
{
    return labels.contains(QLatin1String(label));
}

} // namespace

TEST(EditorCompletion, OffersByTheCaretsContext)
{
    CompletionHarness h;
    h.load("<trial a>\n"
           "/ontrialbegin = [values.x = display.; trial.; trial.a.]\n"
           " /\n"
           "</trial>\n"
           "<trial b>\n"
           "/responsetrial = ()\n"
           "</trial>\n"
           "<likert l>\n</likert>\n"
           "<response r>\n</response>\n"
           "<text x>\n</text>\n"
           "<block bl>\n</block>\n"
           "<trial>\n</trial>\n"
           "<values>\n"
           "/v = (1, 2)\n"
           "</values>\n"
           "<picture p>\n"
           "/erase = true(255, 0, 0)\n"
           "</picture>\n");

    const QStringList atStart = h.popupAt(0);
    EXPECT_TRUE(offers(atStart, "trial") && offers(atStart, "block")) << atStart.join(' ').toStdString();
    for (const char* absent : {"clearscreen", "namingtrial", "variables"})
        EXPECT_FALSE(offers(atStart, absent)) << absent;

    EXPECT_EQ(h.popupAt(h.after("display.")), propertyAndFunctionLabels(vortelan::ElementType::display));
    // The instances by name; the trial without one offers none.
    EXPECT_EQ(h.popupAt(h.after("; trial.")), QStringList({"a", "b"}));
    EXPECT_EQ(h.popupAt(h.after("trial.a.")), propertyAndFunctionLabels(vortelan::ElementType::trial));

    // After "/" that follows a blank in a trial's body: the trial's attributes that are not hidden,
    // in code-unit order.
    const QStringList attributes = h.popupAt(h.after(" /"));
    EXPECT_EQ(attributes, sorted(attributes));
    EXPECT_TRUE(offers(attributes, "stimulusframes") && offers(attributes, "validresponse"));
    EXPECT_FALSE(offers(attributes, "blocktimeout")); // hidden
    EXPECT_EQ(h.engine.classify(false), ScriptAutoComplete::SACACT_ATTRIBUTE);

    // Only trial kinds and responses are offered for the trial that follows a response (the trial
    // declared without a name by its qualified name alone).
    EXPECT_EQ(h.popupAt(h.after("/responsetrial = (")),
              QStringList({"a", "b", "l", "likert.l", "r", "response.r", "trial", "trial.a", "trial.b"}));

    // In a parenthesised list: a boolean attribute with the call form offers no boolean list (its
    // colour list stays), and an expression offers neither conditionals nor global functions.
    const QStringList erase = h.popupAt(h.after("true("));
    EXPECT_FALSE(offers(erase, "true") || offers(erase, "true()") || offers(erase, "false"));
    EXPECT_TRUE(offers(erase, "red"));
    const QStringList valueList = h.popupAt(h.after("/v = ("));
    EXPECT_FALSE(offers(valueList, "if") || offers(valueList, "abs"));
    EXPECT_TRUE(offers(valueList, "true") && offers(valueList, "M_PI") && offers(valueList, "red"));
    // Outside the list, the same expression context offers both.
    const QStringList expression = h.popupAt(h.after("values.x = "));
    EXPECT_TRUE(offers(expression, "if") && offers(expression, "else if") && offers(expression, "abs"));
    // The conditionals' help page, which the main window completes with its folder and extension.
    const QAbstractItemModel* rows = h.view()->model();
    const int ifRow = expression.indexOf(QStringLiteral("if"));
    EXPECT_EQ(rows->index(ifRow, 0).data(VTSciAutoCompleteBase::HelpTopicRole).toString(),
              QStringLiteral("expressions/operators"));

    // "<" in an element that has no end tag yet: its type, to close it.
    h.load("<trial u>\n/timeout = 5\n<\n<text y>\n</text>\n");
    EXPECT_EQ(h.popupAt(h.after("5\n<")), QStringList({"trial"}));
}

TEST(EditorCompletion, SlashBlankInFreeAttributeElementsOffersValuesOnlyAfterTwentyOneCharacters)
{
    CompletionHarness h;
    h.load("<values>\n"
           "/a = 1\n"
           "/ \n"
           "/b = values.a + 1000000 / \n"
           "</values>\n");
    h.caretAt(h.after("/ "));
    EXPECT_EQ(h.engine.classify(false), ScriptAutoComplete::SACACT_ATTRIBUTE);
    h.caretAt(h.after("1000000 / "));
    EXPECT_EQ(h.engine.classify(false), ScriptAutoComplete::SACACT_VALUE);
    // A division in a member's expression: the expression's values.
    const QStringList values = h.popupAt(h.after("1000000 / "));
    EXPECT_TRUE(offers(values, "abs") && offers(values, "values")) << values.join(' ').toStdString();
}

TEST(EditorCompletion, InsertMenuIsDisabledWhereNothingIsOffered)
{
    CompletionHarness h;
    h.load("<shape s>\n"
           "/shape = circle\n"
           "</shape>\n");
    QMenu menu;

    h.caretAt(h.after("<sha"));
    EXPECT_FALSE(h.engine.fillInsertMenu(&menu));
    EXPECT_FALSE(menu.isEnabled());
    EXPECT_TRUE(menu.isEmpty());

    h.caretAt(h.after("/shape = "));
    EXPECT_TRUE(h.engine.fillInsertMenu(&menu));
    EXPECT_TRUE(menu.isEnabled());
    QStringList titles;
    QMenu* shapes = nullptr;
    for (QAction* action : menu.actions()) {
        titles << action->text();
        if (action->menu() && action->text() == QLatin1String("Shape"))
            shapes = action->menu();
    }
    ASSERT_TRUE(shapes) << titles.join(", ").toStdString();
    QStringList words;
    for (QAction* action : shapes->actions())
        words << action->text();
    EXPECT_EQ(words, QStringList({"circle", "rectangle", "triangle"}));

    // Choosing a word from the submenu replaces the selection with it.
    h.editor.SendScintilla(QsciScintillaBase::SCI_SETSEL, (unsigned long)h.after("/shape = "),
                           long(h.after("circle")));
    shapes->actions().at(2)->trigger();
    EXPECT_TRUE(h.text().contains("/shape = triangle\n")) << h.text().toStdString();
}

TEST(EditorCompletion, InsertMenuByTheCaretsContext)
{
    CompletionHarness h;
    h.load("<trial a>\n"
           "/ontrialbegin = [values.x = display.]\n"
           "/stimulusframes = [1 = x]\n"
           " /\n"
           "/ontrialend = [trial.]\n"
           "</trial>\n"
           "<trial open>\n"
           "<\n"
           "<text x>\n"
           "/txcolor = red\n"
           "/fontstyle = (\"Arial\", 2%)\n"
           "</text>\n");
    // caret -> the menu's entries (submenus by their titles), and the first entries of one of them.
    const struct
    {
        const char* what;
        int pos;
        QStringList entries;
        const char* submenu;
        QStringList firstEntries;
    } rows[] = {
        {"at 0", 0, {"Element"}, "Element", {"batch", "block", "caption"}},
        {"after \" /\"", h.after(" /"), {"Color...", "Font...", "Attribute"}, "Attribute", {"beginresponseframe"}},
        {"after display.", h.after("display."), {"Property", "Function"}, "Function", {"getmmx", "getmmy"}},
        {"a colour value", h.after("/txcolor = "), {"Color"}, "Color", {"Color...", "aliceblue"}},
        {"after trial.", h.after("[trial."), {"Property"}, "Property", {"a", "open"}},
        {"< in an element without an end tag", h.after("open>\n<"), {"trial"}, "", {}},
        {"in a fontstyle", h.after("(\"Arial\", "), {"Font..."}, "", {}},
        // Stimuli: the built-in ones and the script's, by name and qualified name, in code-unit order.
        {"names in an expression", h.after("[values.x = "), {"Element"}, "Element", {"a", "clearscreen"}},
        {"a stimulus frame", h.after("[1 = "), {"Element", "Selection Mode"}, "Element",
         {"clearscreen", "systembeep", "text.x", "x"}},
    };
    for (const auto& row : rows) {
        h.caretAt(row.pos);
        QMenu menu;
        EXPECT_TRUE(h.engine.fillInsertMenu(&menu)) << row.what;
        QStringList entries;
        QStringList firstEntries;
        for (QAction* action : menu.actions()) {
            entries << action->text();
            if (action->menu() && action->text() == QLatin1String(row.submenu)) {
                for (QAction* inner : action->menu()->actions().mid(0, row.firstEntries.size()))
                    firstEntries << inner->text();
            }
        }
        EXPECT_EQ(entries, row.entries) << row.what;
        EXPECT_EQ(firstEntries, row.firstEntries) << row.what;
    }
}

TEST(EditorCompletion, TypingClosesQuotesAndBracketsAndIndents)
{
    // line + typed character -> the line afterwards with the caret shown as "|", and whether the
    // popup was asked for.
    const struct
    {
        const char* what;
        QByteArray script;
        const char* caretAfter;
        char typed;
        QByteArray expected;
        bool popup;
    } rows[] = {
        {"quote after a tilde", "<trial t>\n/x = ~\n</trial>\n", "~", '"', "/x = ~\"|\n", false},
        {"second quote of a pair", "<trial t>\n/x = \"a\n</trial>\n", "\"a", '"', "/x = \"a\"|\n", false},
        {"first quote", "<trial t>\n/trialcode = \n</trial>\n", "= ", '"', "/trialcode = \"|\"\n", false},
        {"<% at line start", "<page p>\n<\n</page>\n", "p>\n<", '%', "p>\n<%|\n", false},
        {"<% after = ", "<trial t>\n/trialcode = <\n</trial>\n", "= <", '%', "/trialcode = <%|%>\n", true},
        {"( with an unmatched )", "<trial t>\n/validresponse = )\n</trial>\n", "= ", '(', "/validresponse = (|)\n", true},
        {"( alone", "<trial t>\n/validresponse = \n</trial>\n", "= ", '(', "/validresponse = (|)\n", true},
        {"[ in a value without forms", "<data>\n/audit = \n</data>\n", "= ", '[', "/audit = [|]\n", true},
        {"[ in a bracketed list", "<block b>\n/trials = \n</block>\n", "= ", '[', "/trials = [\n\t|\n]\n", true},
        {"Return", "<trial t>\n\t/timeout = 1\n</trial>\n", "= 1", '\r', "\t/timeout = 1\n\t|\n", false},
        // Typed as the last character of the text.
        {"[ in a value without forms, at the end", "<data>\n/audit = ", "= ", '[', "/audit = [|]", true},
        {"[ in a bracketed list, at the end", "<block b>\n/trials = ", "= ", '[', "/trials = [\n\t|\n]", true},
        {"{ in an expression, at the end", "<trial t>\n/ontrialbegin = [if (true) ", "(true) ", '{',
         "[if (true) {\n\t|\n}", true},
    };
    for (const auto& row : rows) {
        CompletionHarness h;
        h.editor.setTabWidth(4);
        h.loadWithCaretAfter(row.script, row.caretAfter);
        h.type(row.typed);
        const QByteArray text = h.textWithCaret();
        EXPECT_TRUE(text.contains(row.expected)) << row.what << ": " << text.toStdString();
        EXPECT_EQ(h.engine.contextKind() != -1, row.popup) << row.what;
    }
}

// On a busy machine several keys may come in before a list that a typed character asked for opens.
// They stay in the text as typed, in order: the list opens where it was asked for and they filter
// it. Keys that left the word it was asked for open none.
TEST(EditorCompletion, KeysTypedBeforeTheListOpensStayAsTyped)
{
    const struct
    {
        const char* what;
        QByteArray before; // typed without letting the list open
        QByteArray after;  // typed one at a time, each list opening in between
        QByteArray line;
        bool listOpen;
    } rows[] = {
        {"an expression begun in a quoted text", "<% valu", "es.n", "/subcaption = \"a <% values.n|%>\"", true},
        {"a member typed after the point", "[values.", "", "/ontrialend = [\n\tvalues.|\n]", true},
        {"a name typed after the point", "[values.n", "", "/ontrialend = [\n\tvalues.n|\n]", true},
        {"past the word and on", "[values.n = 1", "", "/ontrialend = [\n\tvalues.n = 1|\n]", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CompletionHarness h;
        const bool quoted = QByteArray(row.before).startsWith("<%");
        h.loadWithCaretAfter(quoted ? "<values>\n/n = 1\n</values>\n<trial t>\n/subcaption = \"a \"\n</trial>\n"
                                    : "<values>\n/n = 1\n</values>\n<trial t>\n/ontrialend = \n</trial>\n",
                             quoted ? "\"a " : "/ontrialend = ");
        for (const char key : row.before)
            QTest::keyClick(&h.editor, key);
        QCoreApplication::processEvents();
        h.typeKeys(row.after);
        const QByteArray text = h.textWithCaret();
        EXPECT_TRUE(text.contains(row.line)) << text.toStdString();
        EXPECT_EQ(h.editor.selectedText(), QString());
        EXPECT_EQ(h.listShown(), row.listOpen) << h.shownLabels().join(QLatin1Char(',')).toStdString();
    }
}

TEST(EditorCompletion, TypedClosersStepOverTheOnesTheEditorPutThere)
{
    // Keys typed one at a time -> the line afterwards, the caret shown as "|".
    const struct
    {
        const char* what;
        QByteArray script;
        const char* caretAfter;
        QByteArray keys;
        QByteArray expected;
    } rows[] = {
        {"quoted text in a list", "<trial t>\n/validresponse = \n</trial>\n", "= ", "(\"x\")", "/validresponse = (\"x\")|\n"},
        {"empty quotes", "<trial t>\n/trialcode = \n</trial>\n", "= ", "\"\"", "/trialcode = \"\"|\n"},
        // The quote after a tilde steps over the closer; the one that ends the text finds the line
        // ending in an escaped quote and adds none.
        {"escaped quotes", "<trial t>\n/trialcode = \n</trial>\n", "= ", "\"say ~\"hi~\"\"", "/trialcode = \"say ~\"hi~\"\"|\n"},
        {"two items", "<trial t>\n/validresponse = \n</trial>\n", "= ", "(\"a\", \"b\")", "/validresponse = (\"a\", \"b\")|\n"},
        {"bracket in a value without forms", "<data>\n/audit = \n</data>\n", "= ", "[a]", "/audit = [a]|\n"},
        {"brace block in an expression", "<trial t>\n/ontrialbegin = [if (true) ]\n</trial>\n", "(true) ", "{b}",
         "[if (true) {\n\tb\n}|]\n"},
        {"bracketed list", "<block b>\n/trials = \n</block>\n", "= ", "[1 = t]", "/trials = [\n\t1 = t\n]|\n"},
        {"expression", "<trial t>\n/trialcode = \n</trial>\n", "= ", "<% x %>", "/trialcode = <% x %>|\n"},
        {"expression ending a quoted text", "<trial t>\n/trialcode = \n</trial>\n", "= ", "\"<% x %>\"",
         "/trialcode = \"<% x %>\"|\n"},
        {"expression inside a quoted text", "<values>\n/n = 1\n</values>\n<caption c>\n\n</caption>\n", "<caption c>\n",
         "/subcaption = \"a <% values.n %> b\"", "<caption c>\n/subcaption = \"a <% values.n %> b\"|\n</caption>"},
        // Nothing was put there by the editor: the typed closer goes in.
        {"braces in quoted text", "<trial t>\n/trialcode = \n</trial>\n", "= ", "\"{b}\"", "/trialcode = \"{b}\"|\n"},
        {"a parenthesis the user wrote", "<trial t>\n/validresponse = )\n</trial>\n", "= ", "()", "/validresponse = ()|)\n"},
        {"an expression's end the user wrote", "<trial t>\n/trialcode = \"<% x %>\"\n</trial>\n", "<% x ", "%>",
         "/trialcode = \"<% x %>|%>\"\n"},
        {"a quote the user wrote after an expression", "<trial t>\n/trialcode = \"<% x %>\" b\"\n</trial>\n", "%>", "\"",
         "/trialcode = \"<% x %>\"|\" b\"\n"},
    };
    for (const auto& row : rows) {
        CompletionHarness h;
        h.editor.setTabWidth(4);
        h.loadWithCaretAfter(row.script, row.caretAfter);
        h.typeKeys(row.keys);
        const QByteArray text = h.textWithCaret();
        EXPECT_TRUE(text.contains(row.expected)) << row.what << ": " << text.toStdString();
    }
}

TEST(EditorCompletion, ACloserIsSteppedOverOnlyWhileTheCaretStaysInside)
{
    CompletionHarness h;
    h.load("<trial t>\n/validresponse = \n</trial>\n");
    const int start = h.after("= ");
    const auto line = [&h] {
        const QByteArray text = h.textWithCaret();
        return text.mid(text.indexOf("/validresponse"), text.indexOf("\n</trial>") - text.indexOf("/validresponse"));
    };

    // Out of the pair and back: the closer is the user's own text now.
    h.caretAt(start);
    h.type('(');
    QTest::keyClick(&h.editor, Qt::Key_Left);
    QTest::keyClick(&h.editor, Qt::Key_Right);
    h.type(')');
    EXPECT_EQ(line(), QByteArray("/validresponse = ()|)"));

    // Moving inside the pair keeps it.
    h.load("<trial t>\n/validresponse = \n</trial>\n");
    h.caretAt(start);
    h.typeKeys("(ab");
    QTest::keyClick(&h.editor, Qt::Key_Left);
    QTest::keyClick(&h.editor, Qt::Key_Right);
    h.type(')');
    EXPECT_EQ(line(), QByteArray("/validresponse = (ab)|"));

    // An edit outside the pair drops it too.
    h.load("<trial t>\n/validresponse = \n</trial>\n");
    h.caretAt(start);
    h.type('(');
    h.editor.SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, 0UL, "\n");
    h.type(')');
    EXPECT_EQ(line(), QByteArray("/validresponse = ()|)"));

    // A selection is replaced, not stepped over.
    h.load("<trial t>\n/validresponse = \n</trial>\n");
    h.caretAt(start);
    h.type('(');
    h.type('a');
    h.editor.SendScintilla(QsciScintillaBase::SCI_SETSEL, (unsigned long)(start + 1), long(start + 2));
    h.type(')');
    EXPECT_EQ(line(), QByteArray("/validresponse = ()|)"));
}

TEST(EditorCompletion, ShowingTheListAfterATypedWordCompletesThatWord)
{
    // Keys typed, then the list asked for (Ctrl+Space) and Return: the word is the list's typed
    // text, and the chosen entry takes its place.
    const struct
    {
        const char* what;
        QByteArray script;
        const char* caretAfter;
        QByteArray keys;
        QString typed;
        QString current;
        QByteArray expected;
    } rows[] = {
        // A type with named instances: the caret goes where the name is typed.
        {"element", "<trial t>\n</trial>\n\n\n<text x>\n</text>\n", "</trial>\n\n", "<bl", "bl", "block",
         "</trial>\n\n<block |>\n\n</block>\n\n<text x>"},
        {"attribute", "<text x>\n\n</text>\n", "<text x>\n", "/ite", "ite", "items", "<text x>\n/ items = |\n</text>"},
    };
    for (const auto& row : rows) {
        CompletionHarness h;
        h.editor.show();
        h.loadWithCaretAfter(row.script, row.caretAfter);
        h.typeKeys(row.keys);
        h.engine.showAutoComplete();
        ASSERT_TRUE(h.editor.isAutoCompleteActive()) << row.what;
        EXPECT_EQ(h.editor.autoCompleteTypedText(), row.typed) << row.what;
        EXPECT_EQ(h.view()->currentIndex().data().toString(), row.current) << row.what;
        QTest::keyClick(&h.editor, Qt::Key_Return);
        const QByteArray text = h.textWithCaret();
        EXPECT_TRUE(text.contains(row.expected)) << row.what << ": " << text.toStdString();
    }
}

TEST(EditorCompletion, AnElementWithoutItsEndTagIsClosedWhereverTheEndTagIsBegun)
{
    // Keys typed in a text element that has no end tag, then Return on the list that typing opened
    // or on the one asked for (Ctrl+Space): its one entry, the element's own type, completes the end
    // tag, at the very end of the text as anywhere else.
    const QByteArray open = "<text fix>\n/items = (\"+\")";
    const QByteArray followed = open + "\n\n<trial x>\n</trial>\n";
    const struct
    {
        const char* what;
        QByteArray script;
        const char* caretAfter; // null: the end of the text
        QByteArray keys;
        bool askedFor;
        QByteArray expected;
    } rows[] = {
        {"</ at the end, on a line of its own", open + "\n", nullptr, "</", true, open + "\n</text>\n|"},
        {"</ at the end, as typed", open + "\n", nullptr, "</", false, open + "\n</text>\n|"},
        {"</ with another element after", followed, "\")\n", "</", true, open + "\n</text>\n|\n<trial x>\n</trial>\n"},
        {"</ with another element after, as typed", followed, "\")\n", "</", false,
         open + "\n</text>\n|\n<trial x>\n</trial>\n"},
        {"</ at the end of the setting's line", open, nullptr, "</", true, open + "</text>\n|"},
        {"</ after the start tag alone", "<text fix>\n", nullptr, "</", true, "<text fix>\n</text>\n|"},
        {"< at the end", open + "\n", nullptr, "<", true, open + "\n</text>\n|"},
        {"</te at the end", open + "\n", nullptr, "</te", true, open + "\n</text>\n|"},
        {"</te with another element after", followed, "\")\n", "</te", true, open + "\n</text>\n|\n<trial x>\n</trial>\n"},
    };
    for (const auto& row : rows) {
        CompletionHarness h;
        h.editor.show();
        h.load(row.script);
        h.caretAt(row.caretAfter ? h.after(row.caretAfter) : h.length());
        h.typeKeys(row.keys);
        if (row.askedFor)
            h.engine.showAutoComplete();
        EXPECT_EQ(h.shownLabels(), QStringList({"text"})) << row.what;
        QTest::keyClick(&h.editor, Qt::Key_Return);
        EXPECT_EQ(h.textWithCaret().toStdString(), row.expected.toStdString()) << row.what;
    }

    // A list that typing narrowed to one entry leaves Return to end the line.
    CompletionHarness h;
    h.editor.show();
    h.load("<text fix>\n");
    h.caretAt(h.length());
    h.typeKeys("/ite");
    ASSERT_EQ(h.shownLabels(), QStringList({"items"}));
    QTest::keyClick(&h.editor, Qt::Key_Return);
    EXPECT_EQ(h.textWithCaret().toStdString(), "<text fix>\n/ite\n|");
}

TEST(EditorCompletion, ATypedNumberIsKeptAndReturnEndsTheLine)
{
    // A number is no name's beginning, though names hold digits ("M_LOG10E" holds 0, 1, 2 and 10):
    // typed after "= " in a setting whose value is an expression, Return keeps it and ends the line.
    for (const char* const number : {"0", "1", "2", "10", "3.5"}) {
        CompletionHarness h;
        h.editor.show();
        h.loadWithCaretAfter("<values>\n/pn\n</values>\n", "/pn");
        h.typeKeys(QByteArray(" = ") + number);
        EXPECT_TRUE(h.shownLabels().isEmpty()) << number << ": " << h.shownLabels().join(' ').toStdString();
        QTest::keyClick(&h.editor, Qt::Key_Return);
        EXPECT_EQ(h.textWithCaret().toStdString(), std::string("<values>\n/pn = ") + number + "\n|\n</values>\n");
    }

    // A name's part still completes, from anywhere in the name.
    const struct
    {
        QByteArray keys;
        QByteArray expected;
    } names[] = {
        {" = _LN", "/pn = M_LN2"},
        {" = M_LOG", "/pn = M_LOG2E"},
    };
    for (const auto& row : names) {
        CompletionHarness h;
        h.editor.show();
        h.loadWithCaretAfter("<values>\n/pn\n</values>\n", "/pn");
        h.typeKeys(row.keys);
        ASSERT_FALSE(h.shownLabels().isEmpty()) << row.keys.toStdString();
        QTest::keyClick(&h.editor, Qt::Key_Return);
        EXPECT_TRUE(h.text().contains(row.expected + "\n")) << h.text().toStdString();
    }
}

TEST(EditorCompletion, BraceInAnExpressionOpensAnIndentedBlock)
{
    // A line indented by one tab: its width decides the columns; the caret ends at the end of the
    // middle line's indentation whatever the width.
    for (const int tabWidth : {4, 8}) {
        CompletionHarness h;
        h.editor.setTabWidth(tabWidth);
        h.load("<trial t>\n\t/ontrialbegin = [if (true) ]\n</trial>\n");
        h.caretAt(h.after("(true) "));
        h.type('{');
        const int line = 1;
        EXPECT_EQ(h.editor.indentation(line + 1), tabWidth + 4) << tabWidth;
        EXPECT_EQ(h.editor.indentation(line + 2), tabWidth) << tabWidth;
        EXPECT_EQ(h.caret(), int(h.editor.SendScintilla(QsciScintillaBase::SCI_GETLINEINDENTPOSITION, line + 1)));
        EXPECT_EQ(h.caret(), int(h.editor.SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, line + 1)));
        EXPECT_TRUE(h.text().contains("[if (true) {\n")) << h.text().toStdString();
        EXPECT_TRUE(h.text().contains("}]\n")) << h.text().toStdString();
    }
}

TEST(EditorCompletion, CaretAtTheEdgesAndAfterMultiByteCharacters)
{
    CompletionHarness h;
    h.load("");
    EXPECT_TRUE(offers(h.popupAt(0), "trial"));

    // A document without a final line break, the caret at its very end.
    h.load("<trial t>\n/timeout = 1\n</trial>");
    h.popupAt(h.length());
    EXPECT_EQ(h.engine.position(), h.length());

    // After a character of two UTF-8 bytes: the line is read in characters.
    h.load("<trial t>\n/trialcode = \"\xc3\xa9\"\n/validresponse = \xc3\xa9\n</trial>\n");
    h.caretAt(h.after("\xc3\xa9\"\n/"));
    EXPECT_EQ(h.engine.classify(false), ScriptAutoComplete::SACACT_ATTRIBUTE);
    h.caretAt(h.after("= \xc3\xa9"));
    h.type('(');
    QByteArray text = h.textWithCaret();
    EXPECT_TRUE(text.contains("/validresponse = \xc3\xa9(|)\n")) << text.toStdString();
    // "<%" after a two-byte character: the "<" is found by characters, not bytes.
    h.load("<trial t>\n/trialcode = \xc3\xa9<\n</trial>\n");
    h.caretAt(h.after("\xc3\xa9<"));
    h.type('%');
    text = h.textWithCaret();
    EXPECT_TRUE(text.contains("/trialcode = \xc3\xa9<%|%>\n")) << text.toStdString();
}

TEST(EditorCompletion, TextThatIsNoPatternNarrowsTheListToNothingAndTheCompletionStays)
{
    for (const char* typed : {"(", "["}) {
        CompletionHarness h;
        h.editor.show();
        h.load("<text x>\n/txcolor = \n</text>\n");
        const int start = h.after("/txcolor = ");
        h.popupAt(start);
        ASSERT_TRUE(h.listShown()) << typed;
        const int rows = h.view()->model()->rowCount();
        h.editor.SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, (unsigned long)start, typed);
        h.caretAt(start + 1);
        EXPECT_FALSE(h.listShown()) << typed;
        EXPECT_EQ(h.view()->model()->rowCount(), 0) << typed;
        // Still active: taking the character back shows the whole list again.
        h.editor.SendScintilla(QsciScintillaBase::SCI_DELETERANGE, (unsigned long)start, 1L);
        EXPECT_TRUE(h.listShown()) << typed;
        EXPECT_EQ(h.view()->model()->rowCount(), rows) << typed;
    }
}

TEST(EditorCompletion, ScreenshotOfThePopupWithItsTip)
{
    CompletionHarness h;
    h.editor.resize(700, 420);
    h.editor.show();
    h.load("<trial t>\n/ontrialbegin = [values.x = display.]\n</trial>\n");
    h.popupAt(h.after("display."));
    ASSERT_TRUE(h.listShown());
    VTSciAutoCompleteView* view = h.view();
    view->setCurrentIndex(view->model()->index(1, 0));
    view->showTipFor(view->currentIndex());
    ASSERT_TRUE(view->tip() && view->tip()->isVisible());
    EXPECT_FALSE(view->tip()->text().isEmpty());

    // The popup and the tip are windows of their own: the shot puts them where the screen shows them.
    const QList<QWidget*> windows = {&h.editor, view, view->tip()};
    QRect area;
    for (QWidget* window : windows)
        area |= QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
    QImage shot(area.size(), QImage::Format_ARGB32);
    shot.fill(Qt::white);
    QPainter painter(&shot);
    for (QWidget* window : windows)
        painter.drawPixmap(window->mapToGlobal(QPoint(0, 0)) - area.topLeft(), window->grab());
    painter.end();
    EXPECT_TRUE(shot.save(testsupport::artifactsFolder() + QStringLiteral("/script-completion.png")));
}

TEST(EditorCompletion, ASelectionBecomesTheTypedTextOfTheList)
{
    CompletionHarness h;
    h.editor.show();
    h.load("<shape s>\n/shape = circle\n</shape>\n");
    const int start = h.after("/shape = ");
    // Selected from its end back to its start: the list starts at the start, the caret goes to the end.
    h.editor.SendScintilla(QsciScintillaBase::SCI_SETSEL, (unsigned long)(start + 4), long(start));
    h.engine.showAutoComplete();
    EXPECT_EQ(h.editor.autoCompleteStartPosition(), start);
    EXPECT_EQ(int(h.editor.SendScintilla(QsciScintillaBase::SCI_GETANCHOR)), start);
    EXPECT_EQ(h.caret(), start + 4);
    EXPECT_EQ(h.editor.autoCompleteTypedText(), QStringLiteral("circ"));
    EXPECT_EQ(h.shownLabels(), QStringList({"circle"}));
}

TEST(EditorCompletion, AResponseListChosenFromTheListIsLeftEmptyForTheAuthor)
{
    // attribute typed -> whether the list opens by itself once Return took the attribute.
    const struct
    {
        QByteArray keys;
        QByteArray inserted;
        bool nextList;
    } rows[] = {
        {"/validr", "/ validresponse = (|)", false},
        {"/correctr", "/ correctresponse = (|)", false},
        {"/response", "/ response = |", true},
    };
    for (const auto& row : rows) {
        CompletionHarness h;
        QObject::connect(&h.editor, &VTScintilla::requestAutoComplete, &h.engine, &ScriptAutoComplete::showAutoComplete);
        h.editor.show();
        h.loadWithCaretAfter("<trial t>\n\n</trial>\n", "<trial t>\n");
        h.typeKeys(row.keys);
        ASSERT_FALSE(h.shownLabels().isEmpty()) << row.keys.constData();
        QTest::keyClick(&h.editor, Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_TRUE(h.textWithCaret().contains(row.inserted)) << h.textWithCaret().constData();
        EXPECT_EQ(!h.shownLabels().isEmpty(), row.nextList) << row.keys.constData();
        EXPECT_EQ(h.shownLabels().contains(QStringLiteral("vortelan")), false) << row.keys.constData();
        if (row.nextList)
            continue;
        // Return goes on to the next line, inside the parentheses, with no value put there.
        QTest::keyClick(&h.editor, Qt::Key_Return);
        EXPECT_TRUE(h.text().contains(QByteArray(row.inserted).replace("|", "\n"))) << h.text().constData();
    }
}
