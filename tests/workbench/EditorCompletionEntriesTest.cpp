// The completion entries: what each kind shows, and what it inserts where, in a real editor whose
// script model has styled the text.
#include "EditorTestSupport.h"
#include "InteractiveScope.h"

#include "support/TestSupport.h"

#include "runtime/model/KeywordTables.h"
#include "workbench/VTColorDialog.h"
#include "workbench/VTFontDialog.h"
#include "workbench/WidgetHelpers.h"
#include "workbench/editor/VTAutoCompleteEntries.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace editortest;
namespace catalog = vortelan::catalog;

namespace {

// Looks a record up by its catalogue name, which can differ from the keyword shown:
// "items_counter" is a name of its own for a variant of items. An unknown name gives null, which
// the entries in these tests are not meant to receive.
const catalog::AttributeDescriptor* attributeRecord(const char* name)
{
    // Iterates by reference, because the address handed back must be that of the table's record.
    // The address of a loop copy would dangle.
    for (const catalog::AttributeDescriptor& record : catalog::attributeDescriptors) {
        if (record.name == QLatin1String(name))
            return &record;
    }
    return nullptr;
}

// The same search over the function table, again with null for a name that isn't there.
const catalog::FunctionDescriptor* functionRecord(const char* name)
{
    for (const catalog::FunctionDescriptor& record : catalog::functionDescriptors) {
        if (record.name == QLatin1String(name))
            return &record;
    }
    return nullptr;
}

// Elements are looked up by type number. The catalogue returns a reference, so unlike the two
// searches above there is no null result to tell a wrong type by.
const catalog::ElementDescriptor* elementRecord(int type)
{
    return &catalog::elementDescriptor(type);
}

// A script in an editor, styled by its model. In the text, "^" marks the anchor and "|" the caret
// (the anchor is the caret when there is no "^").
struct EntryEditor
{
    // Takes the markers out one at a time and corrects the other offset for each. In "/ ^time|"
    // the anchor is 2; without the "^" the caret is found at 6, and 2 to 6 is selected. With the
    // anchor last, "a|bc^" gives 4 for the anchor and 1 for the caret; removing the "|" moves the
    // anchor to 3, the end of "abc". Offsets are bytes, as Scintilla counts them.
    explicit EntryEditor(QByteArray marked)
    {
        int anchor = marked.indexOf('^');
        if (anchor >= 0)
            marked.remove(anchor, 1);
        const int caret = marked.indexOf('|');
        // Each marked text must have a "|"; only the "^" may be left out.
        marked.remove(caret, 1);
        if (anchor < 0)
            anchor = caret;
        else if (anchor > caret)
            --anchor;
        h.load(marked);
        // Styles the whole text before the selection is set, so an entry that looks at the styles
        // around the caret finds them complete.
        h.styleTo(h.length());
        h.editor.SendScintilla(QsciScintillaBase::SCI_SETSEL, anchor, caret);
    }

    // The text with the caret as "|" and, when something is selected, its anchor as "^".
    QString marked() const
    {
        QByteArray text = h.text();
        const int caret = int(h.editor.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
        const int anchor = int(h.editor.SendScintilla(QsciScintillaBase::SCI_GETANCHOR));
        if (anchor == caret) {
            text.insert(caret, '|');
        } else {
            // The later marker goes in first, because inserting the earlier one would shift the
            // later offset. With "abc", anchor 1 and caret 3, the text becomes "abc|" and then
            // "a^bc|".
            text.insert(std::max(anchor, caret), anchor > caret ? '^' : '|');
            text.insert(std::min(anchor, caret), anchor > caret ? '|' : '^');
        }
        return QString::fromUtf8(text);
    }

    // Applies the entry as the Insert menu does, and gives the marked text.
    QString apply(VTSciAutoCompleteBase& entry)
    {
        // The return value is kept next to the text, since an entry that refuses and one that
        // happens to change nothing leave the same text.
        applied = entry.apply(&h.editor, false);
        return marked();
    }

    EditorWithModel h;
    bool applied = false;
};

// One insertion: the marked script before, the entry to apply, and the marked text after. The
// entry is a factory and not an object, because each case runs twice and each run needs an entry
// with a parent of its own.
struct InsertionCase
{
    const char* what;
    QByteArray script;
    std::function<VTSciAutoCompleteBase*(QObject*)> entry;
    QString expected;
};

// Checks text and caret together by comparing marked texts, so a right insertion with a misplaced
// caret fails as well.
TEST(EditorCompletionEntries, EachKindInsertsItsTextAndPlacesTheCaret)
{
    ensureLanguageLookups();
    namespace T = vortelan::ElementType;
    // These helpers return factories that keep only the name pointer. That is enough because the
    // names passed are string literals, which live as long as the program.
    auto attribute = [](const char* name) {
        return [name](QObject* parent) { return new VTAutoCompleteAttribute(attributeRecord(name), parent); };
    };
    auto element = [](int type) {
        return [type](QObject* parent) { return new VTAutoCompleteElement(elementRecord(type), parent); };
    };
    auto function = [](const char* name) {
        return [name](QObject* parent) { return new VTAutoCompleteFunction(functionRecord(name), parent); };
    };
    auto color = [](const char* name) {
        return [name](QObject* parent) { return new VTAutoCompleteColor(name, parent); };
    };
    // An attribute gets a line of its own: after "/ timeout = 1 / " the slash moves down and the
    // space before it stays. The caret lands where the value is to be typed, inside the quotes,
    // parentheses or brackets if the attribute has them. An element closes the open one if there
    // is one, and otherwise writes a whole new one. A colour replaces the whole value, even from
    // within a list of channels. A function's arguments come selected, ready to be typed over,
    // while one without arguments leaves the caret after its parentheses.
    const QList<InsertionCase> cases = {
        {"an attribute after \"/ \" at the start of a line", "<trial t>\n/ |\n</trial>\n", attribute("fontstyle"),
         "<trial t>\n/ fontstyle = (|)\n</trial>\n"},
        {"an attribute after a \"/\" that follows a value", "<trial t>\n/ timeout = 1 / |\n</trial>\n",
         attribute("fontstyle"), "<trial t>\n/ timeout = 1 \n/ fontstyle = (|)\n</trial>\n"},
        {"an attribute on an empty body line", "<text t>\n|\n</text>\n", attribute("caption"),
         "<text t>\n/ caption = \"|\"\n</text>\n"},
        {"an attribute after a setting on its line", "<text t>\n/ width = 10 |\n</text>\n", attribute("txcolor"),
         "<text t>\n/ width = 10 \n/ txcolor = |\n</text>\n"},
        {"an attribute on the name of one that starts its line", "<text t>\n/ fo|ntstyle = (\"a\")\n</text>\n",
         attribute("caption"), "<text t>\n/ caption = \"|\"\n/ fontstyle = (\"a\")\n</text>\n"},
        {"an attribute on the \"/\" right after the start tag", "<text t>|/ width = 1\n</text>\n",
         attribute("height"), "<text t>\n/ height = |\n/ width = 1\n</text>\n"},
        {"an attribute on an end tag", "<text t>\n/ width = 1\n|</text>\n", attribute("items"),
         "<text t>\n/ width = 1\n/ items = |\n</text>\n"},
        {"a sequence attribute", "<block b>\n|\n</block>\n", attribute("trials"),
         "<block b>\n/ trials = [|]\n</block>\n"},
        {"a statements attribute", "<trial t>\n|\n</trial>\n", attribute("ontrialbegin"),
         "<trial t>\n/ ontrialbegin = [\n\t|\n]\n</trial>\n"},
        {"an attribute replacing the typed prefix", "<trial t>\n/ ^time|\n</trial>\n", attribute("timeout"),
         "<trial t>\n/ timeout = |\n</trial>\n"},
        {"an element after \"</\" in an unclosed element", "<trial t>\n/ timeout = 1\n</|\n", element(T::trial),
         "<trial t>\n/ timeout = 1\n</trial>\n|\n"},
        {"an element after \"<\" in an unclosed element", "<trial t>\n/ timeout = 1\n<|\n", element(T::trial),
         "<trial t>\n/ timeout = 1\n</trial>\n|\n"},
        {"an element after \"<\" outside elements", "<|\n", element(T::trial),
         "<trial |>\n/ validresponse = (\" \")\n</trial>\n\n"},
        {"an element at position 0", "|", element(T::block), "<block |>\n\n</block>\n"},
        {"an element without instance names, its first placeholder selected", "|", element(T::eyetracker),
         "<eyetracker>\n/ plugin = \"^tobii|\"\n</eyetracker>\n"},
        {"an element inside an expression", "<expressions>\n/ a = ^tri|\n</expressions>\n", element(T::trial),
         "<expressions>\n/ a = trial|\n</expressions>\n"},
        {"a colour over a plain value", "<text t>\n/ txcolor = gre|en\n</text>\n", color("blue"),
         "<text t>\n/ txcolor = blue|\n</text>\n"},
        {"a colour inside a list of channels", "<text t>\n/ txcolor = (255, |0, 0)\n</text>\n", color("blue"),
         "<text t>\n/ txcolor = blue|\n</text>\n"},
        {"a colour on the list's parenthesis", "<text t>\n/ txcolor = |(255, 0, 0)\n</text>\n", color("blue"),
         "<text t>\n/ txcolor = blue|\n</text>\n"},
        {"a function with optional arguments", "<list l>\n/ items = (<%^so|%>)\n</list>\n", function("sort"),
         "<list l>\n/ items = (<%sort(^ascending (optional), alphabetic (optional)|)%>)\n</list>\n"},
        {"a function with one", "<expressions>\n/ a = |\n</expressions>\n", function("abs"),
         "<expressions>\n/ a = abs(^argument|)\n</expressions>\n"},
        {"a function without arguments", "<expressions>\n/ a = |\n</expressions>\n", function("pause"),
         "<expressions>\n/ a = pause()|\n</expressions>\n"},
        {"a conditional", "<expressions>\n/ a = [|]\n</expressions>\n",
         [](QObject* parent) { return new VTAutoCompleteConditional(QStringLiteral("else if"), QStringLiteral("Else if"),
                                                                           QStringLiteral("expressions/operators"), parent); },
         "<expressions>\n/ a = [else if (|)]\n</expressions>\n"},
        {"a call keyword", "<counter c>\n/ select = |\n</counter>\n",
         [](QObject* parent) { return new VTAutoCompleteParamType(QStringLiteral("noreplace"), QIcon(), parent); },
         "<counter c>\n/ select = noreplace(|)\n</counter>\n"},
        {"a plain entry after a multi-byte character", "<text t>\n/ items = (\"é|\")\n</text>\n",
         [](QObject* parent) { return new VTSciAutoCompleteEntry(QStringLiteral("ü"), QString(), QIcon(), parent, true); },
         "<text t>\n/ items = (\"éü|\")\n</text>\n"},
    };
    // In a script with CRLF line ends the same, every line end written as CRLF.
    for (const bool crlf : {false, true}) {
        for (const InsertionCase& c : cases) {
            // Parent of the entry made in this round, which is deleted with it.
            QObject owner;
            QByteArray script = c.script;
            QString expected = c.expected;
            if (crlf) {
                // Changes the script and the expected text alike. The markers are part of the
                // text, so they keep their places between the characters.
                script.replace("\n", "\r\n");
                expected.replace(QLatin1String("\n"), QLatin1String("\r\n"));
            }
            EntryEditor editor(script);
            // The mode governs line ends inserted from now on and converts none that are there,
            // which is why the script had to be converted first.
            editor.h.editor.setEolMode(crlf ? QsciScintilla::EolWindows : QsciScintilla::EolUnix);
            VTSciAutoCompleteBase* entry = c.entry(&owner);
            EXPECT_EQ(editor.apply(*entry), expected) << c.what << (crlf ? " (CRLF)" : "");
            EXPECT_TRUE(editor.applied) << c.what;
        }
    }
}

// Goes the way of a user: open the list, type to narrow it, press Return. The typed characters
// must be gone afterwards, replaced by the entry.
TEST(EditorCompletionEntries, AnEntryChosenFromTheListReplacesWhatWasTypedSinceItsStart)
{
    ensureLanguageLookups();
    struct Case
    {
        QByteArray script; // "|": where the list opens
        QString typed;
        std::function<VTSciAutoCompleteList(QObject*)> entries;
        QString expected;
        // The distance from where the list opened to the final caret. "fontstyle = (" is 9
        // characters and 4 more, 13 in all. "abçd" is 5, because the ç takes two bytes in UTF-8; a
        // caret placed by characters would stop at 4, before the d.
        int caretAfterStart; // in bytes
    };
    const QList<Case> cases = {
        {"<trial t>\n/ |\n</trial>\n", QStringLiteral("fo"),
         [](QObject* parent) {
             return VTSciAutoCompleteList{new VTAutoCompleteAttribute(attributeRecord("fontstyle"), parent),
                                          new VTAutoCompleteAttribute(attributeRecord("font"), parent)};
         },
         QStringLiteral("<trial t>\n/ fontstyle = (|)\n</trial>\n"), 13},
        // A label of four characters, one of them two bytes long.
        {"<expressions>\n/ a = é |\n</expressions>\n", QStringLiteral("ab"),
         [](QObject* parent) {
             return VTSciAutoCompleteList{
                 new VTSciAutoCompleteEntry(QStringLiteral("abçd"), QString(), QIcon(), parent, true),
                 new VTSciAutoCompleteEntry(QStringLiteral("abx"), QString(), QIcon(), parent, true)};
         },
         QStringLiteral("<expressions>\n/ a = é abçd|\n</expressions>\n"), 5},
    };
    for (const Case& c : cases) {
        QObject owner;
        EntryEditor editor(c.script);
        // The list can only be visible over an editor that is itself shown.
        editor.h.editor.show();
        // Read before anything is typed. It is both the start of the text to be replaced and the
        // zero for the distance checked at the end.
        const int start = int(editor.h.editor.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
        editor.h.editor.showAutoComplete(start, c.entries(&owner));
        VTSciAutoCompleteView* view = editor.h.editor.autoCompleteView();
        ASSERT_TRUE(view && view->isVisible());
        // Picks out the fontstyle case by its distance, as the only one with a help topic to check
        // and a picture to take.
        if (c.caretAfterStart == 13) {
            // The window as a person sees it: the editor, the list under the caret, the help beside it.
            VTSciTip* tip = editor.h.editor.tip();
            EXPECT_TRUE(tip->isVisible());
            EXPECT_EQ(tip->helpTopic(), QStringLiteral("attributes/fontstyle"));
            QImage shot = editor.h.editor.grab().toImage();
            QPainter painter(&shot);
            // The list and the tip are windows of their own, so a grab of the editor doesn't
            // include them. Subtracting the editor's global origin puts each where it stood on the
            // screen.
            const QPoint origin = editor.h.editor.mapToGlobal(QPoint(0, 0));
            painter.drawPixmap(view->pos() - origin, view->grab());
            painter.drawPixmap(tip->pos() - origin, tip->grab());
            // Ends painting before the image is saved, while the painter is still in scope.
            painter.end();
            shot.save(testsupport::artifactsFolder() + QStringLiteral("/editor-completion-popup.png"));
        }
        QTest::keyClicks(view, c.typed);
        // Both entries begin with the typed text, so the filter must keep both. Return then takes
        // the first one given: fontstyle, although font matches too.
        ASSERT_EQ(view->model()->rowCount(), 2) << c.typed.toStdString();
        QTest::keyClick(view, Qt::Key_Return);
        EXPECT_EQ(editor.marked(), c.expected);
        EXPECT_EQ(int(editor.h.editor.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS)) - start,
                  c.caretAfterStart);
        EXPECT_FALSE(editor.h.editor.isAutoCompleteActive());
    }
}

TEST(EditorCompletionEntries, AttributesGoNowhereOutsideElements)
{
    ensureLanguageLookups();
    VTAutoCompleteAttribute entry(attributeRecord("timeout"), nullptr);
    // One caret before the first element and one after the last, the second with a typed prefix
    // selected. An entry that removed the prefix before finding out that it can't insert would
    // lose it here.
    for (const QByteArray& script : {QByteArray("|<trial t>\n</trial>\n"), QByteArray("<trial t>\n</trial>\n^ti|")}) {
        EntryEditor editor(script);
        const QByteArray before = editor.h.text();
        EXPECT_FALSE(entry.apply(&editor.h.editor, false)) << script.constData();
        EXPECT_EQ(editor.h.text(), before) << "the typed text stays";
    }
}

TEST(EditorCompletionEntries, CatalogueEntriesReadTheirTextsFromTheirRecords)
{
    ensureLanguageLookups();
    namespace T = vortelan::ElementType;
    // The entries in this test are never applied, and they have no parent because they live on the
    // stack.
    VTAutoCompleteElement trial(elementRecord(T::trial), nullptr);
    EXPECT_EQ(trial.text(), QStringLiteral("trial"));
    EXPECT_EQ(trial.helpTopic(), QStringLiteral("elements/trial"));
    EXPECT_EQ(trial.description(), QString(elementRecord(T::trial)->description));
    EXPECT_EQ(trial.descriptionFormat(), Qt::AutoText) << "catalogue help keeps its markup";

    // A variant keeps the keyword as its label and names its own page.
    VTAutoCompleteAttribute items(attributeRecord("items_counter"), nullptr);
    EXPECT_EQ(items.text(), QStringLiteral("items"));
    EXPECT_EQ(items.helpTopic(), QStringLiteral("attributes/items_counter"));
    VTAutoCompleteAttribute txcolor(attributeRecord("txcolor"), nullptr);
    // The description is the record's help text followed by the ways to write the attribute, each
    // on a new line. txcolor has three: channels, a name or a value.
    EXPECT_EQ(txcolor.description(), QString(attributeRecord("txcolor")->help) +
                                         QStringLiteral("\n / txcolor = (red value, green value, blue value)"
                                                        "\n / txcolor = color name\n / txcolor = color value"));

    VTAutoCompleteFunction sort(functionRecord("sort"), nullptr);
    // The signature marks each optional argument, in the same wording that the insertion puts into
    // the script.
    EXPECT_EQ(sort.description(), QStringLiteral("Sorts the items in a list.\n sort(ascending (optional), alphabetic (optional))"));
    EXPECT_EQ(sort.helpTopic(), QStringLiteral("functions/sort"));
    VTAutoCompleteFunction select(functionRecord("select"), nullptr);
    EXPECT_TRUE(select.description().endsWith(QStringLiteral("\n select(x, negative, zero, positive (optional))")));

    VTAutoCompleteColor red("red", nullptr);
    EXPECT_EQ(red.description(), QStringLiteral("Inserts the color red."));
    EXPECT_EQ(red.helpTopic(), QStringLiteral("colors"));
    const QIcon swatch = red.icon().value<QIcon>();
    EXPECT_EQ(swatch.availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
    // Samples near the middle of the 16 by 16 swatch, so a frame around the edge wouldn't matter.
    EXPECT_EQ(swatch.pixmap(16).toImage().pixelColor(8, 8), QColor(255, 0, 0));
    VTAutoCompleteColor unknown("nocolor", nullptr);
    // A name that is no colour still gives an icon, filled with white.
    EXPECT_EQ(unknown.icon().value<QIcon>().pixmap(16).toImage().pixelColor(8, 8), QColor(Qt::white));

    VTAutoCompleteColorDialog colorDialog(nullptr);
    VTAutoCompleteFontDialog fontDialog(nullptr);
    EXPECT_EQ(colorDialog.text(), QStringLiteral("Color..."));
    EXPECT_EQ(colorDialog.description(), QStringLiteral("Displays a color dialog."));
    EXPECT_EQ(fontDialog.text(), QStringLiteral("Font..."));
    EXPECT_EQ(fontDialog.description(), QStringLiteral("Displays a font dialog."));
    EXPECT_TRUE(fontDialog.helpTopic().isEmpty());
    VTAutoCompleteParamType call(QStringLiteral("noreplace"), QIcon(), nullptr);
    // A call keyword shows its parentheses in the label, though it was made from the bare word.
    EXPECT_EQ(call.text(), QStringLiteral("noreplace()"));
    EXPECT_EQ(call.description(), QStringLiteral("noreplace()"));
}

// Answers the next modal dialog: the check sees it first, then it is accepted.
void answerDialog(const std::function<void(QDialog*)>& check)
{
    // Queue this before applying the entry, which blocks until its dialog closes. The check may
    // capture the test's locals by reference, because it runs during that call while they are
    // still alive.
    InteractiveScope::whenModal([check](QWidget* modal) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        ASSERT_TRUE(dialog);
        check(dialog);
        // An ASSERT that fails within the check returns from the check alone, so the dialog is
        // accepted all the same and the test isn't left hanging.
        dialog->accept();
    });
}

TEST(EditorCompletionEntries, TheColourDialogWritesNamesAndKeepsAlpha)
{
    ensureLanguageLookups();
    struct Case
    {
        QColor chosen;
        QString text;
    };
    // A name is written for an opaque colour that has one; the same red at alpha 128 falls back to
    // digits. Alpha comes last: (1, 2, 3, 4) gives #01020304 and 128 gives the final 80. That is
    // not the order of Qt's own eight-digit form, which puts alpha first. A colour with all four
    // parts at zero is written as transparent.
    const QList<Case> cases = {
        {QColor(255, 0, 0, 255), QStringLiteral("red")},
        {QColor(1, 2, 3, 255), QStringLiteral("#010203")},
        {QColor(1, 2, 3, 4), QStringLiteral("#01020304")},
        {QColor(255, 0, 0, 128), QStringLiteral("#ff000080")},
        {QColor(0, 0, 0, 0), QStringLiteral("transparent")},
    };
    InteractiveScope interactive;
    for (const Case& c : cases) {
        // The caret is within the second channel, yet the dialog must open with all three, and its
        // answer must replace the whole parenthesis.
        EntryEditor editor("<text t>\n/ txcolor = (10, |20, 30)\n</text>\n");
        VTAutoCompleteColorDialog entry(nullptr);
        QColor initial;
        QString title;
        answerDialog([&](QDialog* dialog) {
            auto* colors = qobject_cast<VTColorDialog*>(dialog);
            ASSERT_TRUE(colors);
            // Read before the new colour is set, or it would show the answer and not what the
            // dialog opened with.
            initial = colors->currentColor();
            title = colors->windowTitle();
            EXPECT_TRUE(colors->testOption(QColorDialog::ShowAlphaChannel));
            colors->setCurrentColor(c.chosen);
        });
        EXPECT_EQ(editor.apply(entry), QStringLiteral("<text t>\n/ txcolor = %1|\n</text>\n").arg(c.text));
        EXPECT_EQ(initial, QColor(10, 20, 30));
        EXPECT_EQ(title, QStringLiteral("Choose a color"));
    }

    // The initial colour: a named value, else white for anything that is not three channels.
    struct Start
    {
        QByteArray script;
        QColor initial;
    };
    // White stands for a value that can't be read: two channels in place of three, a channel of
    // 300, which is above 255, letters for numbers, or an unknown name. For navy the caret splits
    // the word, so the whole word around it has to be read.
    const QList<Start> starts = {
        {"<text t>\n/ txcolor = na|vy\n</text>\n", QColor(0, 0, 128)},
        {"<text t>\n/ txcolor = (1, 2|)\n</text>\n", QColor(Qt::white)},
        {"<text t>\n/ txcolor = (1, 2, 300|)\n</text>\n", QColor(Qt::white)},
        {"<text t>\n/ txcolor = (a, b, c|)\n</text>\n", QColor(Qt::white)},
        {"<text t>\n/ txcolor = nonsense|\n</text>\n", QColor(Qt::white)},
    };
    for (const Start& s : starts) {
        EntryEditor editor(s.script);
        VTAutoCompleteColorDialog entry(nullptr);
        QColor initial;
        answerDialog([&](QDialog* dialog) {
            initial = static_cast<QColorDialog*>(dialog)->currentColor();
            static_cast<QColorDialog*>(dialog)->setCurrentColor(QColor(0, 0, 255));
        });
        // The answer replaces the value whether or not it could be read at first.
        EXPECT_TRUE(editor.apply(entry).contains(QStringLiteral("txcolor = blue|\n"))) << s.script.constData();
        EXPECT_EQ(initial, s.initial) << s.script.constData();
    }

    // As a whole attribute: a color setting where the caret is.
    EntryEditor editor("<text t>\n/ width = 1\n|\n</text>\n");
    VTAutoCompleteColorDialog whole(nullptr);
    // With this set the entry writes a complete setting, and the attribute is color, not the
    // txcolor of the cases above.
    whole.insertAttribute = true;
    answerDialog([](QDialog* dialog) { static_cast<QColorDialog*>(dialog)->setCurrentColor(QColor(Qt::yellow)); });
    EXPECT_EQ(editor.apply(whole), QStringLiteral("<text t>\n/ width = 1\n/ color = yellow|\n</text>\n"));
}

TEST(EditorCompletionEntries, CancelledDialogsChangeNothing)
{
    ensureLanguageLookups();
    // Nobody answers here: both dialogs behave as cancelled.
    const QByteArray script = "<text t>\n/ fontstyle = (\"Arial\", 2|cm)\n/ txcolor = red\n</text>\n";
    // The caret is inside a fontstyle that can be read, so it is the cancelled dialog and not a
    // missing font that keeps the text as it was.
    EntryEditor editor(script);
    const QString before = editor.marked();
    VTAutoCompleteColorDialog color(nullptr);
    VTAutoCompleteFontDialog font(nullptr);
    font.insertAttribute = true;
    // Compares marked texts, so a moved caret or a changed selection would count as a change too.
    EXPECT_EQ(editor.apply(color), before);
    EXPECT_FALSE(editor.applied);
    EXPECT_EQ(editor.apply(font), before);
    EXPECT_FALSE(editor.applied);
}

TEST(EditorCompletionEntries, TheFontDialogStartsFromTheFontstyleAtTheCaret)
{
    ensureLanguageLookups();
    EntryEditor editor("<text t>\n/ fontstyle = (\"Arial\", 2cm, tr|ue, false, true)\n</text>\n");
    QFont read;
    int from = -1;
    int to = -1;
    // Fills in the font and the byte range of the value. The caret may be anywhere inside the
    // parentheses, here in the middle of the third argument.
    ASSERT_TRUE(VTAutoCompleteFontDialog::fontAtCaret(&editor.h.editor, read, from, to));
    EXPECT_EQ(read.family(), QStringLiteral("Arial"));
    // Two centimetres are 2 / 2.54 * 72 = 56.693 points.
    EXPECT_NEAR(read.pointSizeF(), 56.693, 0.001);
    EXPECT_TRUE(read.bold());
    EXPECT_FALSE(read.italic());
    EXPECT_TRUE(read.underline());
    // The range covers the inside of the parentheses without the parentheses themselves, which is
    // the part the dialog's answer replaces.
    EXPECT_EQ(editor.h.text().mid(from, to - from), QByteArray("\"Arial\", 2cm, true, false, true"));

    // Sizes in other units; a fontstyle without family, or with a bad size, gives no font.
    struct Case
    {
        QByteArray value;
        // A 0 means that no font is to be found, and -1 that the size is given in pixels. A QFont
        // holds its size in one unit or the other, so a pixel font has no point size to compare.
        double points;
        int pixels;
    };
    // An inch is 72 points, and 10 mm are 10 / 25.4 * 72 = 28.3465. The last three fail for
    // different reasons: an empty family, a size without a number and an unknown unit.
    const QList<Case> cases = {
        {"\"Serif\", 1in", 72, -1},         {"\"Serif\", 10mm", 28.3465, -1}, {"\"Serif\", 9pt", 9, -1},
        {"\"Serif\", 30px", -1, 30},
        {"\"\", 2cm", 0, 0},                {"\"Serif\", big", 0, 0},          {"\"Serif\", 2furlongs", 0, 0},
    };
    for (const Case& c : cases) {
        EntryEditor other("<text t>\n/ fontstyle = (" + c.value + "|)\n</text>\n");
        QFont font;
        const bool found = VTAutoCompleteFontDialog::fontAtCaret(&other.h.editor, font, from, to);
        EXPECT_EQ(found, c.points != 0) << c.value.constData();
        if (c.points > 0) {
            EXPECT_NEAR(font.pointSizeF(), c.points, 0.001) << c.value.constData();
        }
        if (c.pixels > 0) {
            EXPECT_EQ(font.pixelSize(), c.pixels) << c.value.constData();
        }
        // The range is reported even when the font can't be read, so a bad value can still be
        // replaced.
        EXPECT_GE(from, 0) << "the value is still found: " << c.value.constData();
    }

    // A height in percent is read back as the font it was written of.
    for (const int pixels : {9, 14, 30, 61}) {
        QFont written(QStringLiteral("DejaVu Sans"));
        // The sizes are set in pixels, and the value that formatFontStyle writes for them is a
        // percentage.
        written.setPixelSize(pixels);
        const QString value = formatFontStyle(written, -1);
        // Reads each value twice, as written and with the percent sign taken out: a bare number
        // must mean the same as a percentage.
        for (const QString& text : {value, QString(value).replace(QLatin1Char('%'), QString())}) {
            EntryEditor other("<text t>\n/ fontstyle = (" + text.toUtf8() + "|)\n</text>\n");
            QFont font;
            ASSERT_TRUE(VTAutoCompleteFontDialog::fontAtCaret(&other.h.editor, font, from, to)) << text.toStdString();
            EXPECT_EQ(formatFontStyle(font, -1), value);
            // The height of the line is compared as well as the text, because it is the size the
            // reader gets on screen that must survive the round trip.
            EXPECT_EQ(QFontMetrics(font).height(), QFontMetrics(written).height()) << text.toStdString();
        }
    }

    // The dialog opens at that font (of a family it lists); its answer replaces the inside of the
    // parentheses.
    InteractiveScope interactive;
    EntryEditor dialogEditor("<text t>\n/ fontstyle = (\"DejaVu Sans\", 2cm, tr|ue)\n</text>\n");
    VTAutoCompleteFontDialog entry(nullptr);
    QFont shown;
    answerDialog([&](QDialog* dialog) {
        auto* fonts = qobject_cast<VTFontDialog*>(dialog);
        ASSERT_TRUE(fonts);
        // Taken before the dialog is given its new font, so it shows what the caret's value was
        // read as.
        shown = fonts->currentFont();
        QFont chosen(QStringLiteral("DejaVu Sans"), 20);
        chosen.setBold(true);
        fonts->setCurrentFont(chosen);
    });
    const QString result = dialogEditor.apply(entry);
    EXPECT_EQ(shown.family(), QStringLiteral("DejaVu Sans"));
    EXPECT_TRUE(shown.bold());
    // A wider tolerance than for fontAtCaret, since the size has been through the dialog here.
    EXPECT_NEAR(shown.pointSizeF(), 56.69, 0.5);
    // Only the start and the end of the result are checked. The size between them is left open, as
    // are its digits in the next check.
    EXPECT_TRUE(result.startsWith(QStringLiteral("<text t>\n/ fontstyle = (\"DejaVu Sans\", "))) << result.toStdString();
    EXPECT_TRUE(result.endsWith(QStringLiteral(", true, false, false, false, 5, 1|)\n</text>\n"))) << result.toStdString();

    // As a whole attribute, on a line of its own.
    EntryEditor blank("<text t>\n/ width = 1\n|\n</text>\n");
    VTAutoCompleteFontDialog whole(nullptr);
    // Here the caret ends up behind the closing parenthesis, since the setting is complete; when
    // only the value is replaced it stays in front of it.
    whole.insertAttribute = true;
    QFont untouched;
    // Accepts the dialog without choosing, so the family depends on the machine's default font and
    // the checks below look only at the text around it.
    answerDialog([&](QDialog* dialog) { untouched = static_cast<QFontDialog*>(dialog)->currentFont(); });
    const QString inserted = blank.apply(whole);
    EXPECT_TRUE(inserted.startsWith(QStringLiteral("<text t>\n/ width = 1\n/ fontstyle = (\""))) << inserted.toStdString();
    EXPECT_TRUE(inserted.endsWith(QStringLiteral(")|\n</text>\n"))) << inserted.toStdString();
}

} // namespace
