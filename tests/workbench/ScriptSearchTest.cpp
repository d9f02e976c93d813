// Find and replace in a script document, driven as the main window drives it: the search bar holds
// the term and the options, the document answers the bar's commands.
#include "DocumentTestSupport.h"
#include "EditorTestSupport.h"

#include "SettingsStore.h"

#include "support/TestSupport.h"
#include "workbench/MainWindow.h"
#include "workbench/SearchReplaceWidget.h"
#include "workbench/SearchResultsDockWidget.h"
#include "workbench/SearchResultsModel.h"
#include "workbench/editor/ScriptController.h"
#include "workbench/editor/ScriptModel.h"
#include "workbench/editor/VTScintilla.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

struct ScriptSearchTest : ::testing::Test
{
    void SetUp() override
    {
        editortest::ensureLanguageLookups();
        activeSearchReplaceWidget = &bar;
        controller = std::make_unique<ScriptController>();
        controller->container()->resize(800, 500);
        controller->container()->show();
    }
    void TearDown() override
    {
        controller.reset();
        activeSearchReplaceWidget = nullptr;
    }

    void load(const QByteArray& text)
    {
        controller->clear();
        controller->setContent(QString::fromUtf8(text));
        controller->setSaved();
        controller->contentLoaded();
        settle();
    }
    // The event loop turns between two presses: the caret notifications of the last one arrive.
    static void settle() { QApplication::processEvents(); }
    VTScintilla* editor() const { return controller->editor(); }
    int position(const QByteArray& needle, int from = 0) const
    {
        return editor()->text().toUtf8().indexOf(needle, from);
    }
    void placeCaret(int position)
    {
        editor()->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, (unsigned long)position);
        settle();
    }
    // The selection as [start, end) positions.
    std::pair<int, int> selection() const
    {
        return {int(editor()->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART)),
                int(editor()->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND))};
    }
    std::pair<int, int> match(const QByteArray& needle, int from = 0) const
    {
        const int start = position(needle, from);
        return {start, start + int(needle.size())};
    }
    // The start of every run of the highlight indicator.
    QList<int> marks() const
    {
        QList<int> starts;
        const int indicator = editor()->highlightIndicator();
        const int length = int(editor()->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
        int at = 0;
        while (at < length) {
            const int end = int(editor()->SendScintilla(QsciScintillaBase::SCI_INDICATOREND, indicator, at));
            if (editor()->SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, indicator, at))
                starts << at;
            if (end <= at)
                break;
            at = end;
        }
        return starts;
    }
    // Types the term into the bar letter by letter, as the bar's field reports each change.
    void type(const QString& term)
    {
        for (int i = 1; i <= term.size(); ++i) {
            bar.setSearchText(term.left(i));
            controller->searchParamsChanged();
            settle();
        }
    }
    void search(const QString& term, bool regExp = false)
    {
        bar.setSearchText(term);
        bar.setUseRegExp(regExp);
    }
    QStringList boxTitles() const
    {
        QStringList titles;
        for (const Answers::Box& box : answers.boxes)
            titles << box.title;
        return titles;
    }

    Answers answers;
    SearchReplaceWidget bar;
    std::unique_ptr<ScriptController> controller;
};

} // namespace

TEST_F(ScriptSearchTest, TypingATermSelectsTheNextMatchAfterTheCaretWrappingAndMarksEveryMatch)
{
    load("abc 1\nabc 2\nmid\nabc 3\nend\n");
    QSignalSpy found(controller.get(), &DocumentController::searchTextFound);
    placeCaret(position("mid"));

    type(QStringLiteral("ab"));
    EXPECT_EQ(selection(), match("ab", position("mid")));
    EXPECT_TRUE(marks().isEmpty()) << "two characters are found but not marked";

    type(QStringLiteral("abc"));
    EXPECT_EQ(selection(), match("abc", position("mid")));
    EXPECT_EQ(marks(), (QList<int>{position("abc 1"), position("abc 2"), position("abc 3")}));
    ASSERT_FALSE(found.isEmpty());
    EXPECT_TRUE(found.last().at(0).toBool());

    // With no match after the caret the search wraps to the first.
    placeCaret(position("end"));
    type(QStringLiteral("abc"));
    EXPECT_EQ(selection(), match("abc"));

    // A term that is nowhere: reported, and the marks go.
    type(QStringLiteral("abq"));
    EXPECT_FALSE(found.last().at(0).toBool());
    EXPECT_TRUE(marks().isEmpty());
    EXPECT_TRUE(answers.boxes.isEmpty()) << "typing shows no box";

    type(QStringLiteral("abc"));
    controller->searchCleared();
    EXPECT_TRUE(marks().isEmpty());
}

TEST_F(ScriptSearchTest, FindNextAndPreviousWrapAndSayWhenTheyAreBackAtTheFirstMatch)
{
    load("x\nabc\nabc\nabc\n");
    const int first = position("abc");
    const int second = position("abc", first + 1);
    const int third = position("abc", second + 1);
    search(QStringLiteral("abc"));

    controller->findNext(); // starts the search at the first match
    settle();
    EXPECT_EQ(selection().first, first);
    for (int expected : {second, third}) {
        controller->findNext();
        settle();
        EXPECT_EQ(selection().first, expected);
    }
    EXPECT_TRUE(answers.boxes.isEmpty());
    controller->findNext();
    settle();
    EXPECT_EQ(selection().first, first) << "wrapped";
    ASSERT_EQ(answers.boxes.size(), 1);
    EXPECT_EQ(answers.boxes[0].title, QStringLiteral("Find Next"));
    EXPECT_EQ(answers.boxes[0].text, QStringLiteral("You have reached the starting point of this search."));
    EXPECT_EQ(answers.boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(answers.boxes[0].parent, editor());

    // Backwards: the first press selects the current match again, then each moves back, wrapping.
    answers.boxes.clear();
    controller->findPrev();
    settle();
    EXPECT_EQ(selection().first, first);
    for (int expected : {third, second, first}) {
        controller->findPrev();
        settle();
        EXPECT_EQ(selection().first, expected);
    }
    EXPECT_EQ(boxTitles(), QStringList{QStringLiteral("Find Previous")});

    // Forwards again after going back: the search turns round at the current match.
    controller->findNext();
    settle();
    EXPECT_EQ(selection().first, second);
}

TEST_F(ScriptSearchTest, ReplaceAtTheFirstPressOnlyWhenTheSelectionIsTheTerm)
{
    load("abc abc abc\n");
    bar.setReplaceText(QStringLiteral("X"));

    // The term taken from the selection: the first press replaces it and finds the next.
    editor()->setSelection(0, 3);
    settle();
    bar.setSearchText(controller->selectedText());
    EXPECT_EQ(bar.searchText(), QStringLiteral("abc"));
    controller->replaceAndFindNext();
    settle();
    EXPECT_EQ(editor()->text(), QStringLiteral("X abc abc\n"));
    EXPECT_EQ(selection(), match("abc"));

    // Another selection: the first press only finds, the second replaces.
    load("abc abc abc\n");
    editor()->setSelection(0, 2);
    settle();
    search(QStringLiteral("abc"));
    controller->replaceAndFindNext();
    settle();
    EXPECT_EQ(editor()->text(), QStringLiteral("abc abc abc\n"));
    EXPECT_EQ(selection(), match("abc"));
    controller->replaceAndFindNext();
    settle();
    EXPECT_EQ(editor()->text(), QStringLiteral("X abc abc\n"));
    EXPECT_EQ(selection(), match("abc"));

    // After the caret moved, backwards the first press only finds as well.
    placeCaret(position("\n"));
    controller->replaceAndFindPrev();
    settle();
    EXPECT_EQ(editor()->text(), QStringLiteral("X abc abc\n"));
    EXPECT_EQ(selection(), match("abc", 3));
    EXPECT_TRUE(answers.boxes.isEmpty());

    // A line break one replacement writes is the document's own too.
    load("a; b; c\r\n");
    search(QStringLiteral("; "), true);
    bar.setReplaceText(QStringLiteral("\\n"));
    controller->replaceAndFindNext();
    controller->replaceAndFindNext();
    settle();
    EXPECT_EQ(editor()->text(), QStringLiteral("a\r\nb; c\r\n"));
}

TEST_F(ScriptSearchTest, AnEditBetweenTwoPressesStartsANewSearchFromTheCaret)
{
    load("abc abc abc\n");
    search(QStringLiteral("abc"));
    controller->findNext();
    settle();
    controller->findNext();
    settle();
    EXPECT_EQ(selection(), match("abc", 1));

    // The insertion leaves the caret behind the second match, without a selection. The old search
    // would go on from where it stood before the text moved; the new one starts at the caret.
    editor()->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, 0ul, "// ");
    settle();
    const int caret = selection().second;
    const std::pair<int, int> third = match("abc", caret);
    controller->findNext();
    settle();
    EXPECT_EQ(selection(), third);
    controller->findNext();
    settle();
    controller->findNext();
    settle();
    EXPECT_TRUE(answers.boxes.isEmpty());
    controller->findNext();
    settle();
    EXPECT_EQ(selection(), third);
    EXPECT_EQ(boxTitles(), QStringList{QStringLiteral("Find Next")}) << "the new search began at the third match";
}

TEST_F(ScriptSearchTest, ReplaceAllCountsItsReplacementsAndOneUndoTakesThemBack)
{
    struct Case
    {
        const char* text;
        const char* term;
        bool regExp;
        bool caseSensitive;
        bool wholeWords;
        const char* replacement;
        const char* result;
        int count;
        // The last replacement, selected afterwards.
        const char* selected;
    };
    const Case cases[] = {
        {"<trial abc>\n/ x = abc\n</trial>\nabc\n", "abc", false, false, false, "t", "<trial t>\n/ x = t\n</trial>\nt\n", 3,
         "t"},
        {"Word word WORD sword\n", "word", false, false, false, "w0rd", "w0rd w0rd w0rd sw0rd\n", 4, "w0rd"},
        {"Word word WORD sword\n", "word", false, true, false, "w0rd", "Word w0rd WORD sw0rd\n", 2, "w0rd"},
        {"Word word WORD sword words\n", "word", false, false, true, "w0rd", "w0rd w0rd w0rd sword words\n", 3, "w0rd"},
        // Groups in plain parentheses, put in again as $2 or \1; "\(" is a parenthesis.
        {"word1 sword22 w0rd3\n", "w(o)rd([0-9]+)", true, true, false, "$2\\1", "1o s22o w0rd3\n", 2, "22o"},
        {"f(x) f(y)\n", "f\\(([a-x])\\)", true, true, false, "g[$1]", "g[x] f(y)\n", 1, "g[x]"},
        // Replacements longer and shorter than their matches among characters of two and three bytes.
        {"\xc3\xa4\xe2\x86\x92\xc3\x9f \xc3\xa4\xc3\xa4 \xe2\x86\x92\n", "\xc3\xa4", false, true, false, "ae",
         "ae\xe2\x86\x92\xc3\x9f aeae \xe2\x86\x92\n", 3, "ae"},
        // A letter of two bytes is a letter of the word.
        {"gr\xc3\xbc\xc3\x9f""en \xc3\xbcgr\xc3\xbc\xc3\x9f""e gr\xc3\xbc\xc3\x9f""e!\n", "gr\xc3\xbc\xc3\x9f""e", false, true,
         true, "\xe2\x86\x92", "gr\xc3\xbc\xc3\x9f""en \xc3\xbcgr\xc3\xbc\xc3\x9f""e \xe2\x86\x92!\n", 1, "\xe2\x86\x92"},
        // A pattern that matches the empty string replaces once and ends.
        {"axb\n", "x*", true, false, false, "Y", "Yaxb\n", 1, "Y"},
        // Empty matches further on go on: every line start.
        {"a\nb\nc", "^", true, false, false, "# ", "# a\n# b\n# c", 3, "# "},
        // A line break the replacement writes is the document's own, however it is written; an
        // escaped backslash stays a backslash.
        {"<t>\r\n/x = [values.n = 1; values.m = 2]\r\n", "; ", true, false, false, "\\n",
         "<t>\r\n/x = [values.n = 1\r\nvalues.m = 2]\r\n", 1, "\r\n"},
        {"a; b\r\n", "; ", true, false, false, "\\r\\n", "a\r\nb\r\n", 1, "\r\n"},
        {"a; b\n", "; ", true, false, false, "\\r\\n\\r", "a\n\nb\n", 1, "\n\n"},
        {"a; b\r\n", "; ", true, false, false, "\\\\n", "a\\nb\r\n", 1, "\\n"},
    };
    for (const Case& c : cases) {
        load(c.text);
        answers.boxes.clear();
        search(QString::fromUtf8(c.term), c.regExp);
        bar.setCaseSensitive(c.caseSensitive);
        bar.setWholeWords(c.wholeWords);
        bar.setReplaceText(QString::fromUtf8(c.replacement));
        QSignalSpy refreshed(controller->scriptModel(), &ScriptModel::refreshed);
        QSignalSpy modified(editor(), &VTScintilla::textModified);
        QSignalSpy changedState(editor(), &QsciScintilla::modificationChanged);
        controller->replaceAll();
        settle();
        // The window's title and the Save command follow this.
        ASSERT_EQ(changedState.count(), 1) << c.term;
        EXPECT_TRUE(changedState.at(0).at(0).toBool());
        EXPECT_EQ(editor()->text(), QString::fromUtf8(c.result)) << c.term;
        EXPECT_EQ(editor()->selectedText(), QString::fromUtf8(c.selected)) << c.term;
        ASSERT_EQ(answers.boxes.size(), 1) << c.term;
        EXPECT_EQ(answers.boxes[0].title, QStringLiteral("Replace All"));
        EXPECT_EQ(answers.boxes[0].text, QStringLiteral("%1 occurrence(s) replaced.").arg(c.count)) << c.term;
        EXPECT_EQ(refreshed.count(), 1) << "the model reads the text once";
        EXPECT_TRUE(modified.isEmpty()) << "no change went out one by one";
        EXPECT_TRUE(controller->canUndo());

        // Undone and redone as one step, each read once more by the model and told no more one by one
        // than the replacements were.
        editor()->undo();
        settle();
        EXPECT_EQ(editor()->text(), QString::fromUtf8(c.text)) << c.term;
        EXPECT_FALSE(editor()->isUndoAvailable()) << "one step";
        EXPECT_EQ(refreshed.count(), 2) << c.term;
        ASSERT_EQ(changedState.count(), 2) << c.term;
        EXPECT_FALSE(changedState.at(1).at(0).toBool()) << "back at the saved text";
        editor()->redo();
        settle();
        EXPECT_EQ(editor()->text(), QString::fromUtf8(c.result)) << c.term;
        EXPECT_EQ(refreshed.count(), 3) << c.term;
        EXPECT_TRUE(modified.isEmpty()) << c.term;
        editor()->insert(QStringLiteral("z"));
        EXPECT_EQ(modified.count(), 1) << "changes are reported again";
    }

    // The selection's signals come back too.
    QSignalSpy canCopy(controller.get(), &DocumentController::canCopyChanged);
    editor()->selectAll(true);
    settle();
    EXPECT_FALSE(canCopy.isEmpty());
}

// A Replace All of thousands of matches is undone and redone, from the menu or with the editor's own keys,
// at the cost of doing it: the component reports none of its changes one by one (it answered each report
// by counting the characters in front of the change) and the model reads the text once.
TEST_F(ScriptSearchTest, UndoAndRedoOfAManyMatchReplaceAllCostWhatTheReplaceDid)
{
    const QByteArray script = editortest::generatedScript(500);
    const int lines = int(script.count('\n')) + 1;
    ASSERT_GT(lines, 5000);
    load(script);
    search(QStringLiteral("^"), true);
    bar.setReplaceText(QStringLiteral("#"));
    controller->replaceAll();
    settle();
    const QString replaced = editor()->text();
    ASSERT_GE(replaced.count(QStringLiteral("\n#")), lines - 2);

    // The component's own change notifications (a spy cannot take their arguments).
    int notifications = 0;
    const QMetaObject::Connection counted =
        QObject::connect(editor(), &QsciScintillaBase::SCN_MODIFIED, [&notifications] { ++notifications; });
    QSignalSpy refreshed(controller->scriptModel(), &ScriptModel::refreshed);
    QSignalSpy modified(editor(), &VTScintilla::textModified);
    const auto undoKeys = [&] { QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier); };
    const auto redoKeys = [&] { QTest::keyClick(editor(), Qt::Key_Y, Qt::ControlModifier); };
    struct Step
    {
        const char* what;
        std::function<void()> act;
        const QString& text;
    };
    const QString original = QString::fromUtf8(script);
    const Step steps[] = {
        {"Undo", [&] { controller->undo(); }, original},
        {"Redo", [&] { controller->redo(); }, replaced},
        {"the editor's undo key", undoKeys, original},
        {"the editor's redo key", redoKeys, replaced},
    };
    for (const Step& step : steps) {
        notifications = 0;
        refreshed.clear();
        step.act();
        settle();
        EXPECT_EQ(editor()->text(), step.text) << step.what;
        EXPECT_LE(notifications, 1) << step.what;
        EXPECT_EQ(refreshed.count(), 1) << step.what;
        EXPECT_TRUE(modified.isEmpty()) << step.what;
    }
    // Typing is reported as before.
    editor()->insert(QStringLiteral("z"));
    EXPECT_EQ(modified.count(), 1);
    EXPECT_GE(notifications, 1);
    QObject::disconnect(counted);
}

TEST_F(ScriptSearchTest, FindAllListsEachMatchAsALineSelectionAndLeavesTheCaretWhereItWas)
{
    load("a\r\nb\r\nx abc\r\nc\r\nd\r\nabc y abc\r\n");
    editor()->setSelection(0, 1);
    settle();
    QSignalSpy results(controller.get(), &DocumentController::searchResults);
    search(QStringLiteral("abc"));
    controller->findAll();
    ASSERT_EQ(results.count(), 1);
    const auto list = results[0][0].value<QList<SearchResult>>();
    struct Expected
    {
        int line;
        int first;
        int last;
        const char* text;
    };
    const Expected expected[] = {{2, 2, 5, "x abc"}, {5, 0, 3, "abc y abc"}, {5, 6, 9, "abc y abc"}};
    ASSERT_EQ(list.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const DocumentPosition& at = list[i].position;
        EXPECT_EQ(at.kind(), DocumentPosition::LineSelection) << i;
        EXPECT_EQ(at.document(), controller->documentHandle());
        EXPECT_EQ(at.selectionLine(), expected[i].line) << i;
        EXPECT_EQ(at.selectionStart(), expected[i].first) << i;
        EXPECT_EQ(at.selectionEnd(), expected[i].last) << i;
        EXPECT_EQ(list[i].text, QString::fromLatin1(expected[i].text)) << i;
    }
    int line = -1;
    int index = -1;
    editor()->getCursorPosition(&line, &index);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(answers.boxes.isEmpty());

    // A pattern matching the empty string is found where the search stands, again and again: the
    // list ends with that one match.
    search(QStringLiteral("x*"), true);
    controller->findAll();
    ASSERT_EQ(results.count(), 2);
    EXPECT_EQ(results[1][0].value<QList<SearchResult>>().size(), 1);
}

TEST_F(ScriptSearchTest, AnEmptyTermDoesNothingAndABadPatternIsNotFound)
{
    load("abc abc\n");
    QSignalSpy results(controller.get(), &DocumentController::searchResults);
    search(QString());
    bar.setReplaceText(QStringLiteral("X"));
    for (auto operation : {&ScriptController::findNext, &ScriptController::findPrev, &ScriptController::findAll,
                           &ScriptController::replaceAll, &ScriptController::replaceAndFindNext,
                           &ScriptController::searchParamsChanged})
        (controller.get()->*operation)();
    EXPECT_FALSE(controller->find(true));
    EXPECT_EQ(editor()->text(), QStringLiteral("abc abc\n"));
    EXPECT_TRUE(answers.boxes.isEmpty());
    EXPECT_TRUE(results.isEmpty());

    // Without a search bar there is no term either.
    activeSearchReplaceWidget = nullptr;
    controller->findAll();
    controller->findNext();
    EXPECT_TRUE(answers.boxes.isEmpty());
    activeSearchReplaceWidget = &bar;

    // An unmatched bracket is no pattern: nothing is found, and the box says so, for every command.
    search(QStringLiteral("[ab"), true);
    controller->findNext();
    controller->findAll();
    controller->replaceAll();
    EXPECT_EQ(boxTitles(), (QStringList{"Search Not Found", "Search Not Found", "Search Not Found"}));
    EXPECT_TRUE(answers.boxes[0].text.contains(QStringLiteral("<b>[ab</b>")));
    EXPECT_EQ(editor()->text(), QStringLiteral("abc abc\n"));
    EXPECT_TRUE(results.isEmpty());
}

TEST(ScriptSearchInTheMainWindow, TheSearchBarDrivesTheScriptDocument)
{
    editortest::ensureLanguageLookups();
    removeSettingsStore();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.vtx"));
    testsupport::writeFile(path, "<trial abc>\n/ x = 1\n</trial>\n<text abc>\n/ items = (\"abc\")\n</text>\n");
    Answers answers;
    {
        MainWindow window;
        window.show();
        window.openDocuments({path}, true);
        auto* script = qobject_cast<ScriptController*>(window.currentController());
        ASSERT_NE(script, nullptr);
        SearchReplaceWidget* bar = activeSearchReplaceWidget;
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->mode(), SearchReplaceWidget::TextMode);
        bar->open(SearchReplaceWidget::FocusSearch);

        QTest::keyClicks(bar->findEdit, QStringLiteral("abc"));
        QApplication::processEvents();
        EXPECT_EQ(script->editor()->selectedText(), QStringLiteral("abc"));
        int line = -1;
        int index = -1;
        script->editor()->getCursorPosition(&line, &index);
        EXPECT_EQ(line, 0);

        bar->findAllButton->click();
        auto* results = window.findChild<SearchResultsDockWidget*>();
        ASSERT_NE(results, nullptr);
        EXPECT_EQ(results->model()->rowCount(), 3);

        bar->setReplaceText(QStringLiteral("t"));
        bar->replaceAllButton->click();
        EXPECT_EQ(script->text(0), QStringLiteral("<trial t>\n/ x = 1\n</trial>\n<text t>\n/ items = (\"t\")\n</text>\n"));
        EXPECT_EQ(answers.boxTexts(), QStringList{QStringLiteral("3 occurrence(s) replaced.")});
        EXPECT_EQ(script->scriptModel()->elementsNamed(QStringLiteral("trial.t")).size(), 1)
            << "the outline read the replaced text";
    }
    removeSettingsStore();
}
