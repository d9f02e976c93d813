/*
 * Drives the editor widget with Qt events and Scintilla messages, and checks the text, selection,
 * signals, geometry and printed pages that result. EditorWidgetTest shows a bare editor in a
 * window, and EditorCompletionHostTest extends it with an open completion list. Tests about
 * folding and the outline use an EditorWithModel, which brings a second editor of its own.
 * Positions are byte offsets into the UTF-8 text. Several effects arrive late, so a repaint or a
 * run of the event loop has to come before the check. VTConfig is one instance shared by the
 * tests, so those that change it set it back before they end.
 */
#include "EditorTestSupport.h"
#include "support/TestSupport.h"

#include "workbench/VTConfig.h"
#include "workbench/editor/VTSciTip.h"
#include "workbench/editor/VTScintilla.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// The editor widget alone, shown offscreen so that its geometry (points of positions, the window's
// width) is real.
struct EditorWidgetTest : ::testing::Test
{
    QWidget window;
    VTScintilla* editor = nullptr;

    void SetUp() override
    {
        // Done before the editor is built, since the lookups may not exist yet in a test process.
        editortest::ensureLanguageLookups();
        window.resize(800, 500);
        // The first argument is the controller, left null here; the window is the parent and owns
        // the editor.
        editor = new VTScintilla(nullptr, &window);
        editor->setGeometry(0, 0, 800, 500);
        window.show();
    }
    // Replaces the whole text and puts the caret at 0. The message reads up to the first NUL byte,
    // so a text with one inside would be cut there.
    void setText(const QByteArray& text)
    {
        editor->SendScintilla(QsciScintillaBase::SCI_SETTEXT, text.constData());
    }
    int caret() const { return int(editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS)); }
    // Equal to caret() when nothing is selected, which is how the tests check for an empty
    // selection.
    int anchor() const { return int(editor->SendScintilla(QsciScintillaBase::SCI_GETANCHOR)); }
    // The positions the highlight indicator covers, as "from-to" runs.
    QStringList highlighted() const
    {
        QStringList runs;
        const int indicator = editor->highlightIndicator();
        const int length = int(editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
        for (int at = 0; at < length;) {
            // Gives the end of the run that holds the position, whether marked or not, so the loop
            // steps over marked and unmarked stretches alike. With matches at 0-3 and 4-7 it
            // visits 0, 3 and 4, and notes the runs from 0 and 4.
            const int end = int(editor->SendScintilla(QsciScintillaBase::SCI_INDICATOREND, (unsigned long)indicator, long(at)));
            if (editor->SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, (unsigned long)indicator, long(at)))
                runs << QStringLiteral("%1-%2").arg(at).arg(end);
            // An end that does not lie past the position would repeat the same step forever, as
            // can happen when the indicator marks nothing.
            if (end <= at)
                break;
            at = end;
        }
        return runs;
    }
    // A right click at the point of a position, as the viewport receives it.
    void rightClickAt(int position)
    {
        // The small offsets move the point off the character's corner and into its cell, so that
        // it maps back to the same position.
        const QPoint point(int(editor->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, long(position))) + 1,
                           int(editor->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, long(position))) + 2);
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, editor->viewport()->mapToGlobal(point));
        QApplication::sendEvent(editor->viewport(), &event);
    }
};

TEST_F(EditorWidgetTest, EditsAreReportedAsRangesAndUndoAvailabilityAsItChanges)
{
    // The spies are set up before the first edit, so the undo spy also sees that edit make undo
    // available. Just the modified spy is cleared afterwards.
    QSignalSpy modified(editor, &VTScintilla::textModified);
    QSignalSpy undo(editor, &VTScintilla::undoAvailable);
    QSignalSpy redo(editor, &VTScintilla::redoAvailable);
    editor->insertTextAt(QStringLiteral("0123456789abcdefghij"), 0);
    modified.clear();

    editor->insertTextAt(QStringLiteral("xyz"), 10);
    editor->SendScintilla(QsciScintillaBase::SCI_DELETERANGE, 10UL, 3L);
    ASSERT_EQ(modified.count(), 2);
    // The arguments are the start and end of the replaced range before the edit, then the change
    // in bytes. Inserting three bytes at 10 replaces the empty range 10-10; deleting them covers
    // 10-13 and gives -3.
    EXPECT_EQ(modified.at(0), (QList<QVariant>{10, 10, 3}));
    EXPECT_EQ(modified.at(1), (QList<QVariant>{10, 13, -3}));
    // Only changes of availability are announced: the first edit made undo possible.
    EXPECT_EQ(undo, (QList<QList<QVariant>>{{true}}));
    // Redo was unavailable and stayed so, hence no signal.
    EXPECT_TRUE(redo.isEmpty());
    for (int i = 0; i < 3; ++i)
        editor->undo();
    // Three undos take back the deletion, the insertion of "xyz" and the first text. Undo turns
    // unavailable at the third, while redo turns available at the first and is announced that
    // once.
    EXPECT_EQ(undo, (QList<QList<QVariant>>{{true}, {false}}));
    EXPECT_EQ(redo, (QList<QList<QVariant>>{{true}}));
    EXPECT_EQ(modified.last(), (QList<QVariant>{0, 20, -20}));
    // Bytes, not characters: "é" is two.
    modified.clear();
    editor->insertTextAt(QStringLiteral("é"), 0);
    EXPECT_EQ(modified.last(), (QList<QVariant>{0, 0, 2}));
}

TEST_F(EditorWidgetTest, TextAndCharacterServicesCountCharactersInUtf8)
{
    // "aé b\tc": a(0) é(1-2) ' '(3) b(4) '\t'(5) c(6), length 7.
    setText("a\xc3\xa9 b\tc");
    // An end of -1 stands for the end of the text.
    EXPECT_EQ(editor->text(0, -1), QStringLiteral("aé b\tc"));
    EXPECT_EQ(editor->text(1, 3), QStringLiteral("é"));
    // A negative start and an empty range both give an empty string.
    EXPECT_EQ(editor->text(-1, 3), QString());
    EXPECT_EQ(editor->text(3, 3), QString());

    // The position counts bytes and the offset counts characters; "at" is the byte position
    // reached, or -1 when the offset leads outside the text.
    struct Case {
        int position, offset;
        QChar character;
        int at;
    };
    const QList<Case> cases = {
        {0, 0, QLatin1Char('a'), 0},      // at 0
        {0, 1, QChar(0xe9), 1},           // onto a two-byte character
        {0, 2, QLatin1Char(' '), 3},      // over it: two characters, three bytes
        {3, -1, QChar(0xe9), 1},          // after it, backwards
        {3, -2, QLatin1Char('a'), 0},     // back to the very start
        {3, -3, QChar(), -1},             // before the start
        {6, 1, QChar(), 7},               // at the end: no character there
        {6, 2, QChar(), -1},              // past the end
    };
    for (const Case& c : cases) {
        // Starts at a value that no case expects, so a result that was not written would show.
        int at = -5;
        EXPECT_EQ(editor->characterAt(c.position, c.offset, &at), c.character) << c.position << " " << c.offset;
        EXPECT_EQ(at, c.at) << c.position << " " << c.offset;
    }
    // Steps over the two bytes of "é"; at the end of the text, 7, the position stays where it is.
    EXPECT_EQ(editor->nextCharacterPosition(1), 3);
    EXPECT_EQ(editor->nextCharacterPosition(7), 7);
    EXPECT_EQ(editor->lineStartPosition(5), 0);

    // Walking over the blanks between "b" and "c", and back from "c" to "b".
    int at = 4, lastSpace = -9;
    // The walk starts beyond the given position: from "b" at 4 it passes the tab at 5 and lands on
    // "c" at 6. lastSpace is the last blank passed.
    EXPECT_EQ(editor->skipWhitespace(4, 7, 0, &at, &lastSpace, true), QLatin1Char('c'));
    EXPECT_EQ(at, 6);
    EXPECT_EQ(lastSpace, 5);
    at = 6;
    // Backwards from "c" at 6 with the limit at 0: the tab at 5 is passed and "b" at 4 ends the
    // walk.
    EXPECT_EQ(editor->skipWhitespace(6, 0, 0, &at, &lastSpace, false), QLatin1Char('b'));
    EXPECT_EQ(at, 4);
    EXPECT_EQ(lastSpace, 5);
    // A limit stops the walk on a blank; nothing passed leaves the incoming position.
    at = 4;
    EXPECT_EQ(editor->skipWhitespace(4, 5, 0, &at, &lastSpace, true), QLatin1Char('\t'));
    EXPECT_EQ(at, 5);
    EXPECT_EQ(lastSpace, 4);

    setText("trial.t1 = x");
    // In "trial.t1 = x" the dot at 5 separates the words, so 2 lies in "trial" and 7 in "t1",
    // while 9 is the "=" and belongs to no word.
    EXPECT_EQ(editor->wordAt(2), QStringLiteral("trial"));
    EXPECT_EQ(editor->wordAt(7), QStringLiteral("t1"));
    EXPECT_EQ(editor->wordAt(9), QString());
    editor->setCurrentPos(7);
    EXPECT_EQ(editor->wordAtCaret(), QStringLiteral("t1"));
    // Without a controller there is no element or help topic to tell, and never a file attribute.
    int first = 1, second = 2;
    EXPECT_EQ(editor->elementName(0), QString());
    EXPECT_EQ(editor->helpTopic(), QString());
    EXPECT_EQ(editor->fileAttribute(1, first, second), QString());
}

TEST_F(EditorWidgetTest, SelectLineTakesTheLineWithoutItsBreakAndTheLastOneWhole)
{
    setText("a\nbc");
    const QList<QPair<int, QString>> cases = {{0, "a"}, {1, "bc"}, {7, "bc"}};
    for (const auto& c : cases) {
        editor->selectLine(c.first);
        EXPECT_EQ(editor->selectedText(), c.second) << c.first;
    }
}

TEST_F(EditorWidgetTest, HighlightMatchesMarksEveryMatchOfThreeCharactersOrMore)
{
    setText("abc ABC xabcx ab");
    // Two characters are too few: the call returns false and marks nothing although "ab" does
    // occur.
    EXPECT_FALSE(editor->highlightMatches(QStringLiteral("ab"), false, false, false));
    EXPECT_TRUE(highlighted().isEmpty());

    EXPECT_TRUE(editor->highlightMatches(QStringLiteral("abc"), false, false, false));
    EXPECT_EQ(highlighted(), (QStringList{"0-3", "4-7", "9-12"}));
    // The last two flags together ask for equal case and whole words, which rules out "ABC" at 4
    // and the "abc" inside "xabcx".
    EXPECT_TRUE(editor->highlightMatches(QStringLiteral("abc"), false, true, true));
    EXPECT_EQ(highlighted(), QStringList{"0-3"});
    // The first flag makes the text a regular expression. The "x" at 8 is followed by "abc", so
    // the match covers 8-12; the "x" at 12 has no letter from a to c after it.
    EXPECT_TRUE(editor->highlightMatches(QStringLiteral("x[a-c]+"), true, false, false));
    EXPECT_EQ(highlighted(), QStringList{"8-12"});
    // A search without a match clears the marks of the last one.
    EXPECT_FALSE(editor->highlightMatches(QStringLiteral("zzz"), false, false, false));
    EXPECT_TRUE(highlighted().isEmpty());
}

TEST_F(EditorWidgetTest, IndentNewLineFollowsTheNearestLineWithTextAndKeepsTheCaretOnItsCharacter)
{
    // Indents with blanks, so that the expected texts can be compared byte for byte.
    editor->setIndentationsUseTabs(false);
    struct Case {
        QByteArray text;
        QByteArray at;  // the position is the start of this text's last occurrence
        QByteArray result;
        int caretFromEnd;  // the caret's distance from the end afterwards
    };
    const QList<Case> cases = {
        {"    x\n\ny", "y", "    x\n\n    y", 1},       // over an empty line; the caret stays before y
        {"    x\n  y", "y", "    x\n    y", 1},         // less indented: moved out
        {"  x\n      y", "y", "  x\n  y", 1},           // more indented: moved in
        {"x\n  y", "y", "x\n  y", 1},                   // nothing to follow
    };
    for (const Case& c : cases) {
        setText(c.text);
        const int position = c.text.lastIndexOf(c.at);
        // The caret goes to the very position handed to indentNewLine(), which is what the check
        // on the caret relies on.
        editor->SendScintilla(QsciScintillaBase::SCI_SETEMPTYSELECTION, (unsigned long)position);
        editor->indentNewLine(position);
        EXPECT_EQ(editor->text(0, -1).toUtf8(), c.result) << c.text.constData();
        // Measured from the end because the absolute position moves with the indent. In the third
        // case the caret goes from 10 of 11 bytes to 6 of 7, one byte before the end both times.
        EXPECT_EQ(int(editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH)) - caret(), c.caretFromEnd)
            << c.text.constData();
        EXPECT_EQ(anchor(), caret());
    }
}

TEST_F(EditorWidgetTest, EscapeIsReportedUnlessTheComponentsOwnListIsOpen)
{
    QSignalSpy escape(editor, &VTScintilla::escapePressed);
    setText("al");
    editor->setCurrentPos(2);
    // The 2 tells the component how many characters of the word are already typed, here "al"; the
    // entries are separated by blanks.
    editor->SendScintilla(QsciScintillaBase::SCI_AUTOCSHOW, 2UL, "alpha also");
    ASSERT_TRUE(editor->isListActive());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(editor, &press);
    EXPECT_EQ(escape.count(), 0);
    // The component closed its list on that key; the next one is the editor's.
    EXPECT_FALSE(editor->isListActive());
    // The same key event again, now with no list open, so it reaches the editor's own handling and
    // is reported.
    QApplication::sendEvent(editor, &press);
    EXPECT_EQ(escape.count(), 1);
}

TEST_F(EditorWidgetTest, ARightClickKeepsTheSelectionItLandsInAndDropsAnother)
{
    // QWidget has a signal of the same name with one argument, so the overload has to be named.
    QSignalSpy requested(editor, qOverload<const QPoint&, const QPoint&, int>(&VTScintilla::customContextMenuRequested));
    setText("first words here\nsecond line\n");
    // Selects bytes 6 to 11, the word "words"; the click at 8 then lands inside it.
    editor->setSelection(6, 11);
    rightClickAt(8);
    EXPECT_EQ(editor->selectedText(), QStringLiteral("words"));
    ASSERT_EQ(requested.count(), 1);
    EXPECT_EQ(requested.first().at(2).toInt(), int(QContextMenuEvent::Mouse));

    // The text is plain ASCII, so the character index serves as the byte position: 17 bytes for
    // the first line and 7 for "second " give 24.
    const int second = editor->text(0, -1).indexOf(QStringLiteral("line"));
    // Outside the selection: it is dropped and the caret moves to the clicked position, so the
    // menu acts on what was clicked.
    rightClickAt(second);
    EXPECT_FALSE(editor->hasSelectedText());
    EXPECT_EQ(caret(), second);
    ASSERT_EQ(requested.count(), 2);

    // From the keyboard: the point lies below the caret's line.
    QContextMenuEvent keyboard(QContextMenuEvent::Keyboard, QPoint(), QPoint());
    // The event carries null points, so the point that is reported has to come from the caret,
    // which the click before left on "line".
    QApplication::sendEvent(editor, &keyboard);
    ASSERT_EQ(requested.count(), 3);
    const QPoint point = requested.last().at(0).toPoint();
    EXPECT_GT(point.y(), int(editor->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, long(second))));
    // The second argument is the first one in screen coordinates, and the two must agree.
    EXPECT_EQ(requested.last().at(1).toPoint(), editor->viewport()->mapToGlobal(point));
    EXPECT_EQ(requested.last().at(2).toInt(), int(QContextMenuEvent::Keyboard));
}

TEST_F(EditorWidgetTest, WrappingATipBreaksAtBlanksAndLosesNoCharacter)
{
    const QString word = QString(500, QLatin1Char('w'));
    const QString wrapped = editor->wrapTipText(word);
    EXPECT_GT(wrapped.count(QLatin1Char('\n')), 1);
    // A break inside a word adds a line feed and four blanks. Taking these out must give back the
    // 500 characters, which shows that none was lost or doubled.
    EXPECT_EQ(QString(wrapped).remove(QStringLiteral("\n    ")), word);
    // Lines are measured in the editor's font against the window's width less 100 pixels, here
    // 700. The indent of continued lines is trimmed off and does not count.
    const QFontMetrics metrics(editor->editorFont());
    for (const QString& line : wrapped.split(QLatin1Char('\n')))
        EXPECT_LE(metrics.horizontalAdvance(line.trimmed()), window.width() - 100);

    // Words are kept whole, the blank at a break dropped; short lines and empty ones stay.
    QStringList words;
    for (int i = 0; i < 60; ++i)
        words << QStringLiteral("word%1").arg(i);
    const QString sentence = words.join(QLatin1Char(' '));
    const QString text = QStringLiteral("short\n\n") + sentence;
    const QStringList lines = editor->wrapTipText(text).split(QLatin1Char('\n'));
    ASSERT_GT(lines.size(), 3);
    // The first two entries are the short line and the empty one; what follows them is the wrapped
    // sentence.
    EXPECT_EQ(lines.mid(0, 2), (QStringList{"short", ""}));
    QStringList rejoined;
    for (const QString& line : lines.mid(2)) {
        EXPECT_FALSE(line.endsWith(QLatin1Char(' '))) << qPrintable(line);
        rejoined << line.trimmed();
    }
    // Joining the trimmed lines with one blank gives the sentence back, so a break took the place
    // of exactly one blank and split no word.
    EXPECT_EQ(rejoined.join(QLatin1Char(' ')), sentence);

    const QString huge = QString(20000, QLatin1Char('x'));
    // A single word of 20000 characters takes a great many breaks, and still none of its
    // characters may go missing.
    EXPECT_EQ(editor->wrapTipText(huge).remove(QStringLiteral("\n    ")), huge);
}

TEST_F(EditorWidgetTest, HelpShowsInTheTipUnderItsLineAndAClickAsksForItsPage)
{
    setText("<trial t>\n/timeout = 10\n</trial>\n");
    QSignalSpy clicked(editor, &VTScintilla::tipClicked);
    const QString help = QStringLiteral("Presents stimuli and collects a response.\nTimes are in milliseconds.")
                         + QString(300, QLatin1Char('x'));
    // The first line, "<trial t>" with its line feed, takes 10 bytes, so 10 is where the second
    // line starts.
    const int secondLine = 10;
    ASSERT_TRUE(editor->showHelpTip(secondLine, help, QStringLiteral("elements/trial")));
    VTSciTip* tip = editor->tip();
    ASSERT_TRUE(tip->isVisible());
    // The tip shows the wrapped form of the help, not the text as it was passed in.
    EXPECT_EQ(tip->text(), editor->wrapTipText(help));
    EXPECT_EQ(tip->font().family(), editor->editorFont().family());
    EXPECT_EQ(tip->font().pointSize(), editor->editorFont().pointSize());
    const QPoint lineStart = editor->viewport()->mapToGlobal(
        QPoint(int(editor->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, long(secondLine))),
               int(editor->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, long(secondLine)))));
    // One line height and one pixel below the start of the line, so the tip does not cover the
    // text it explains.
    EXPECT_EQ(tip->shownPosition(), lineStart + QPoint(0, editor->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 1UL) + 1));

    QTest::mouseClick(tip, Qt::LeftButton);
    // The editor passes the tip's click on as a signal of its own, with the topic as argument, and
    // leaves the tip open.
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.value(0).value(0).toString(), QStringLiteral("elements/trial"));
    EXPECT_TRUE(tip->isVisible());

    // Empty help returns false and also takes down the tip still showing from the call before.
    EXPECT_FALSE(editor->showHelpTip(secondLine, QString(), QString()));
    EXPECT_FALSE(tip->isVisible());
}

TEST_F(EditorWidgetTest, SettingsApplyAtOnceAndFollowTheirChanges)
{
    // The settings object is shared by the whole process, so what is changed here would carry over
    // to later tests if it were not set back at the end.
    VTConfig* config = VTConfig::instance();
    EXPECT_EQ(editor->marginWidth(0), 0);
    EXPECT_EQ(editor->folding(), QsciScintilla::PlainFoldStyle);
    EXPECT_EQ(editor->tabWidth(), config->tabWidth());
    EXPECT_EQ(editor->autoCompletionUseSingle(), QsciScintilla::AcusNever);
    EXPECT_EQ(editor->annotationDisplay(), QsciScintilla::AnnotationHidden);

    config->setEnableLineNumbers(true);
    config->setEnableFolding(false);
    config->setViewWhiteSpace(true);
    config->setShowAnnotations(true);
    // The setters run after the editor was built, so these checks show that it follows the change
    // signals and does not just read the settings at its start.
    EXPECT_GT(editor->marginWidth(0), 0);
    EXPECT_EQ(editor->folding(), QsciScintilla::NoFoldStyle);
    EXPECT_EQ(editor->whitespaceVisibility(), QsciScintilla::WsVisible);
    EXPECT_EQ(editor->annotationDisplay(), QsciScintilla::AnnotationBoxed);
    // Read once: a later editor takes a new tab width, this one keeps its own.
    config->setTabWidth(7);
    EXPECT_NE(editor->tabWidth(), 7);
    // A temporary editor built after the change; it lives just for this comparison.
    EXPECT_EQ(VTScintilla(nullptr).tabWidth(), 7);

    // The font of the settings reaches the lexer once there is one, and follows its changes.
    config->setScriptEditorFontSize(15);
    ScriptModel model;
    // Attaching the model gives the editor its lexer, and the size of 15 set before must already
    // be in it.
    model.setEditor(editor);
    EXPECT_EQ(editor->lexer()->font(0).pointSize(), 15);
    EXPECT_EQ(editor->lexer()->font(0).family(), config->scriptEditorFontFamily());
    // Changed while the lexer is in place: its font has to follow without the model being attached
    // again.
    config->setScriptEditorFontSize(17);
    EXPECT_EQ(editor->lexer()->font(0).pointSize(), 17);

    // From here the settings are put back for the tests that follow.
    config->setEnableLineNumbers(false);
    config->setEnableFolding(true);
    config->setViewWhiteSpace(false);
    config->setShowAnnotations(false);
    config->setTabWidth(4);
    config->setScriptEditorFontSize(11);
    // Switching the numbers off brings the margin back to nothing, so the setting works in both
    // directions.
    EXPECT_EQ(editor->marginWidth(0), 0);
}

TEST_F(EditorWidgetTest, PrintingWritesEveryPageAndRefusesNothingToPrint)
{
    QByteArray script;
    for (int i = 1; i <= 150; ++i)
        script += "/line" + QByteArray::number(i) + " = " + QByteArray::number(i * 7) + "\n";
    setText(script);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("script.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    ASSERT_TRUE(editor->print(&printer));

    QProcess pdftotext;
    // Needs pdftotext on the path; "-" sends the text to standard output. If the program cannot be
    // started, waitForFinished() returns false and the test stops there.
    pdftotext.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(pdftotext.waitForFinished(60000));
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("/line1 = 7\n"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("/line150 = 1050"))) << qPrintable(text);
    // pdftotext puts a form feed at the end of a page, so the count is the number of pages.
    EXPECT_GE(text.count(QLatin1Char('\f')), 3) << "pages";

    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_TRUE(info.waitForFinished(60000));
    // Takes what follows the "Pages:" label; the first line of that is the count.
    const QString pages = QString::fromUtf8(info.readAllStandardOutput()).section(QStringLiteral("Pages:"), 1).trimmed();
    EXPECT_GE(pages.section(QLatin1Char('\n'), 0, 0).toInt(), 3);

    // A range of lines: only those.
    QPrinter part(QPrinter::HighResolution);
    part.setOutputFormat(QPrinter::PdfFormat);
    part.setOutputFileName(dir.filePath(QStringLiteral("part.pdf")));
    // The lines count from 0 and both ends are included: 9 and 10 print "/line10" and "/line11",
    // and neither neighbour.
    ASSERT_TRUE(editor->print(&part, 9, 10));
    pdftotext.start(QStringLiteral("pdftotext"), {dir.filePath(QStringLiteral("part.pdf")), QStringLiteral("-")});
    ASSERT_TRUE(pdftotext.waitForFinished(60000));
    const QString partText = QString::fromUtf8(pdftotext.readAllStandardOutput());
    EXPECT_TRUE(partText.contains(QStringLiteral("/line10 = 70"))) << qPrintable(partText);
    EXPECT_TRUE(partText.contains(QStringLiteral("/line11 = 77"))) << qPrintable(partText);
    EXPECT_FALSE(partText.contains(QStringLiteral("/line9 "))) << qPrintable(partText);
    EXPECT_FALSE(partText.contains(QStringLiteral("/line12 "))) << qPrintable(partText);

    // Printing returns false for a missing printer, for a range past the last line and for an
    // empty text.
    EXPECT_FALSE(editor->print(nullptr));
    EXPECT_FALSE(editor->print(&part, 500, 600));
    setText("");
    EXPECT_FALSE(editor->print(&part));
}

TEST_F(EditorWidgetTest, AFoldedElementThatStopsBeingOneShowsItsLinesAgain)
{
    // Has an editor and a model of its own; the fixture's editor plays no part here.
    editortest::EditorWithModel h;
    h.load("<trial t>\n/timeout = 10\n/posttrialpause = 5\n</trial>\n\n<block b>\n/trials = [1 = t]\n</block>\n");
    // Fold levels are set along with the styles, so the text has to be styled before a line can be
    // folded.
    h.styleTo(h.length());
    const auto visible = [&h](int line) { return h.editor.SendScintilla(QsciScintillaBase::SCI_GETLINEVISIBLE, line) != 0; };
    ASSERT_TRUE(h.foldLevel(0) & QsciScintillaBase::SC_FOLDLEVELHEADERFLAG);
    h.editor.SendScintilla(QsciScintillaBase::SCI_FOLDLINE, 0UL, long(QsciScintillaBase::SC_FOLDACTION_CONTRACT));
    EXPECT_FALSE(visible(1));
    EXPECT_FALSE(visible(2));

    // An end tag now: nothing may stay hidden under a line that folds nothing.
    h.insert(1, "/");
    // The edit alone does not renew the levels; styling again takes the header flag away, and the
    // hidden lines must come back with it.
    h.styleTo(h.length());
    EXPECT_FALSE(h.foldLevel(0) & QsciScintillaBase::SC_FOLDLEVELHEADERFLAG);
    EXPECT_TRUE(visible(1));
    EXPECT_TRUE(visible(2));
    // The block after it keeps its own fold.
    const int block = int(h.editor.SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, h.position("<block")));
    EXPECT_TRUE(h.foldLevel(block) & QsciScintillaBase::SC_FOLDLEVELHEADERFLAG);
}

TEST_F(EditorWidgetTest, AModelFollowsTheWidgetsEditsAndTheWidgetDrawsIt)
{
    editortest::EditorWithModel h;
    h.editor.setParent(&window);
    h.editor.setGeometry(0, 0, 800, 500);
    VTConfig::instance()->setEnableLineNumbers(true);
    h.load("<trial t>\n/timeout = 10\n</trial>\n\n<text hello>\n/items = (\"hello\")\n</text>\n");
    // "t>" is found at 7, so the text goes in at 8, behind the "t", and the element's name grows
    // from "t" to "trial".
    h.insert(h.position("t>") + 1, "rial");
    // Makes the styling request that a paint would make, so the outline is read after the edit has
    // been taken in.
    h.styleView();
    // Ends are the position of the closing ">", and an attribute's position is that of its name
    // behind the slash. The trial's first line takes 14 bytes, so "timeout" stands at 15 and the
    // element ends at 35.
    EXPECT_EQ(editortest::outlineOf(h.model),
              QStringLiteral("text.hello@38-76[items@52] trial.trial@0-35[timeout@15]"));
    h.editor.highlightMatches(QStringLiteral("hello"), false, false, false);
    h.editor.show();
    const QImage shot = h.editor.grab().toImage();
    VTConfig::instance()->setEnableLineNumbers(false);
    EXPECT_TRUE(shot.save(testsupport::artifactsFolder() + QStringLiteral("/script-editor.png")));
    // The editor is a member of h and not allocated on its own, so the window must not be left as
    // its owner.
    h.editor.setParent(nullptr);
}

// The editor with a list of plain entries open at the end of "x = ", the caret there.
struct EditorCompletionHostTest : EditorWidgetTest
{
    // The length in bytes of "x = ", and so the position where the typed text begins.
    static constexpr int kStart = 4;

    // Starts over with a new text each time, so a test can open several lists in a row. The caret
    // has to stand at kStart before the list is shown, since the typed text runs from there.
    void open(const QStringList& labels)
    {
        setText("x = ");
        editor->setFocus();
        editor->SendScintilla(QsciScintillaBase::SCI_SETEMPTYSELECTION, (unsigned long)kStart);
        VTSciAutoCompleteList entries;
        for (const QString& label : labels)
            entries << new VTSciAutoCompleteEntry(label, QStringLiteral("The entry <b>%1</b>.").arg(label), QIcon(), nullptr, true);
        editor->showAutoComplete(kStart, entries);
    }
    QStringList rows() const
    {
        // Read from the proxy, so these are the rows left by the filter, in the order shown.
        QStringList labels;
        for (int row = 0; row < editor->autoCompleteProxy()->rowCount(); ++row)
            labels << editor->autoCompleteProxy()->index(row, 0).data().toString();
        return labels;
    }
    QString current() const { return editor->autoCompleteView()->currentIndex().data().toString(); }
    // The view is checked for null first, so this can be asked when no list has been made yet.
    bool listShown() const { return editor->autoCompleteView() && editor->autoCompleteView()->isVisible(); }
    void type(const QString& keys) { QTest::keyClicks(editor, keys); }
    void press(Qt::Key key) { QTest::keyClick(editor, key); }
};

TEST_F(EditorCompletionHostTest, TheTypedTextIsAPatternThatIgnoresCaseAndPicksTheBestEntry)
{
    open({"ABC", "AXC", "abd", "xyz"});
    ASSERT_TRUE(listShown());
    EXPECT_TRUE(editor->isAutoCompleteActive());
    EXPECT_EQ(editor->autoCompleteStartPosition(), kStart);
    EXPECT_EQ(current(), QStringLiteral("ABC"));

    type(QStringLiteral("a.c"));
    // The typed text is what stands between the start position and the caret in the document; the
    // keys go into the text as usual.
    EXPECT_EQ(editor->autoCompleteTypedText(), QStringLiteral("a.c"));
    // The dot stands for any character and case is ignored, so "ABC" and "AXC" match and "abd"
    // does not.
    EXPECT_EQ(rows(), (QStringList{"ABC", "AXC"}));
    EXPECT_TRUE(listShown());
    EXPECT_TRUE(editor->isAutoCompleteActive());

    // Preference: exact, then equal ignoring case, then a prefix, then a prefix ignoring case.
    const QList<QPair<QString, QString>> picks = {
        {"ab", "abd"}, {"AB", "ABC"}, {"abc", "ABC"}, {"a", "abd"}, {"X", "xyz"}, {"", "ABC"}};
    for (const auto& pick : picks) {
        // Filters without typing, so the text stays as it is. "ab" picks "abd", a prefix in equal
        // case, although "ABC" comes first; "X" picks "xyz", which begins with it, and not "AXC";
        // an empty pattern picks the first row.
        editor->filterAutoComplete(pick.first);
        EXPECT_EQ(current(), pick.second) << qPrintable(pick.first);
    }
    // Not an expression: nothing matches, and the completion goes on.
    editor->filterAutoComplete(QStringLiteral("("));
    // A lone "(" is no valid regular expression. Someone typing one may go on, so the list empties
    // but the completion stays active.
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(editor->isAutoCompleteActive());
}

TEST_F(EditorCompletionHostTest, TheListHidesAtOneEntryComesBackOnDeletionAndEndsWhenTypingChangesNothing)
{
    open({"alpha", "alpine", "beta"});
    type(QStringLiteral("alp"));
    EXPECT_EQ(rows(), (QStringList{"alpha", "alpine"}));
    EXPECT_TRUE(listShown());

    type(QStringLiteral("h"));
    // With one entry left the list hides, but the completion stays active so that a deletion can
    // bring the list back.
    EXPECT_EQ(rows(), QStringList{"alpha"});
    EXPECT_FALSE(listShown());
    EXPECT_TRUE(editor->isAutoCompleteActive());

    press(Qt::Key_Backspace);
    EXPECT_EQ(editor->autoCompleteTypedText(), QStringLiteral("alp"));
    EXPECT_TRUE(listShown());
    EXPECT_TRUE(editor->isAutoCompleteActive());

    type(QStringLiteral("h"));
    EXPECT_FALSE(listShown());
    // "alph" and "alpha" leave the same single row. As this key changed nothing in the list, the
    // completion ends, where the "h" before had merely hidden it.
    type(QStringLiteral("a"));
    EXPECT_FALSE(editor->isAutoCompleteActive());
    EXPECT_FALSE(listShown());
    EXPECT_EQ(editor->text(0, -1), QStringLiteral("x = alpha"));
}

TEST_F(EditorCompletionHostTest, TypedCharactersOfSeveralBytesStayInsideTheList)
{
    open({QStringLiteral("çalpha"), QStringLiteral("çalpine"), QStringLiteral("beta")});
    // Sent as an event with its own text, because the character lies outside ASCII. In the
    // document it takes two bytes, 4 and 5.
    QKeyEvent cedilla(QEvent::KeyPress, Qt::Key_Ccedilla, Qt::NoModifier, QStringLiteral("ç"));
    QApplication::sendEvent(editor, &cedilla);
    type(QStringLiteral("a"));
    EXPECT_TRUE(editor->isAutoCompleteActive());
    EXPECT_EQ(editor->autoCompleteTypedText(), QStringLiteral("ça"));
    EXPECT_EQ(rows(), (QStringList{"çalpha", "çalpine"}));
    press(Qt::Key_Left);
    press(Qt::Key_Left);
    editor->viewport()->repaint();
    // After "ça" the caret is at 7. The first Left goes to 6, the second over both bytes of "ç" to
    // 4, which is the start and still inside the typed text.
    EXPECT_EQ(caret(), kStart);
    EXPECT_TRUE(editor->isAutoCompleteActive());
    press(Qt::Key_Delete);
    // Delete removes the whole character, both bytes, and the typed text is read again from the
    // same start.
    EXPECT_EQ(editor->autoCompleteTypedText(), QStringLiteral("a"));
    EXPECT_TRUE(listShown());
}

TEST_F(EditorCompletionHostTest, EditsAndCaretMovesOutsideTheTypedTextEndTheCompletion)
{
    // Typing before the start.
    open({"alpha", "alpine"});
    type(QStringLiteral("a"));
    // An insertion at 0 shifts the text behind it, so the start at 4 would no longer be where the
    // typed text begins.
    editor->insertTextAt(QStringLiteral("y"), 0);
    EXPECT_FALSE(editor->isAutoCompleteActive());
    EXPECT_FALSE(listShown());

    // Arrows inside the typed text keep the list; past its start they end it. The component tells of
    // caret moves when it next paints.
    open({"alpha", "alpine"});
    type(QStringLiteral("al"));
    press(Qt::Key_Left);
    press(Qt::Key_Left);
    editor->viewport()->repaint();
    // Two steps back from 6 reach 4, the start itself, which still counts as inside; the third
    // step, to 3, leaves it.
    EXPECT_TRUE(editor->isAutoCompleteActive());
    press(Qt::Key_Left);
    editor->viewport()->repaint();
    EXPECT_FALSE(editor->isAutoCompleteActive());
    EXPECT_FALSE(listShown());

    // A backspace at the start.
    open({"alpha", "alpine"});
    press(Qt::Key_Backspace);
    // Nothing was typed, so the key takes the blank in front of the start and the completion has
    // lost its place.
    EXPECT_EQ(editor->text(0, -1), QStringLiteral("x ="));
    EXPECT_FALSE(editor->isAutoCompleteActive());

    // Closing everything: the list, the tip and the component's own list.
    open({"alpha", "alpine"});
    // Put up by the test itself, so that closing is known to have a visible tip to hide.
    editor->tip()->showTip(QPoint(10, 10), QStringLiteral("help"), QString(), QRect());
    editor->closeAutoComplete();
    EXPECT_FALSE(editor->isAutoCompleteActive());
    EXPECT_FALSE(editor->tip()->isVisible());
    EXPECT_FALSE(listShown());

    // No entries: no list.
    open({});
    EXPECT_FALSE(editor->isAutoCompleteActive());
    EXPECT_FALSE(listShown());
}

TEST_F(EditorCompletionHostTest, ChoosingAnEntryReplacesTheTypedTextAndAsksForTheNextList)
{
    QSignalSpy next(editor, &VTScintilla::requestAutoComplete);
    open({"alpha", "alpine", "beta"});
    // Leaves "alpine" alone, which hides the list; the Backspace then widens the match to two
    // entries and shows it again.
    type(QStringLiteral("alpi"));
    EXPECT_FALSE(listShown());
    press(Qt::Key_Backspace);
    ASSERT_TRUE(listShown());
    // Both entries begin with "alp", so neither is the better match and the first one is current.
    EXPECT_EQ(current(), QStringLiteral("alpha"));
    press(Qt::Key_Down);
    EXPECT_EQ(current(), QStringLiteral("alpine"));
    press(Qt::Key_Return);
    EXPECT_EQ(editor->text(0, -1), QStringLiteral("x = alpine"));
    // The typed "alp" is replaced, not added to: the entry starts at 4 and is six bytes long, so
    // the caret ends at 10.
    EXPECT_EQ(caret(), 10);
    EXPECT_FALSE(editor->isAutoCompleteActive());
    EXPECT_FALSE(listShown());
    // Only once the edit is over.
    EXPECT_EQ(next.count(), 0);
    // The request for the next list is delivered by the event loop, so it is absent until the
    // events are processed.
    QCoreApplication::processEvents();
    EXPECT_EQ(next.count(), 1);

    // A row whose entry is gone ends the completion and inserts nothing.
    open({"alpha", "alpine"});
    // Destroys the entry behind the first row while the row itself stays in the model, then
    // applies that row.
    delete editor->autoCompleteProxy()->index(0, 0).data(VTSciAutoCompleteBase::EntryRole).value<VTSciAutoCompleteBase*>();
    editor->onAutoCompleteApply(editor->autoCompleteProxy()->index(0, 0));
    EXPECT_EQ(editor->text(0, -1), QStringLiteral("x = "));
    EXPECT_FALSE(editor->isAutoCompleteActive());
}

TEST_F(EditorCompletionHostTest, TheListOpensUnderItsStartWithTheTipOfItsEntryBeside)
{
    open({"correctresponse", "timeout", "trialduration", "validresponse"});
    // Leaves three rows: "correctresponse" has a "t" inside, "timeout" and "trialduration" begin
    // with one, and "validresponse" has none.
    type(QStringLiteral("t"));
    ASSERT_TRUE(listShown());
    VTSciAutoCompleteView* view = editor->autoCompleteView();
    const QPoint start = editor->viewport()->mapToGlobal(
        QPoint(int(editor->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, long(kStart))),
               int(editor->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, long(kStart)))));
    EXPECT_EQ(view->pos().x(), start.x() - 1);
    EXPECT_GT(view->pos().y(), start.y());
    // "correctresponse" comes first in the list, but an entry that begins with the typed text is
    // preferred to one that just contains it.
    EXPECT_EQ(current(), QStringLiteral("timeout"));
    VTSciTip* tip = editor->tip();
    ASSERT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->text(), QStringLiteral("The entry <b>timeout</b>."));
    // The tip stands to the right of the list and may overlap its edge by two pixels.
    EXPECT_GE(tip->pos().x(), view->pos().x() + view->width() - 2);
    // As high as the three rows left.
    EXPECT_LT(view->height(), 4 * view->sizeHintForRow(0));
    EXPECT_GE(view->height(), 3 * view->sizeHintForRow(0));

    // The window with the list and its tip over it.
    QImage shot = window.grab().toImage();
    {
        // The list and the tip do not appear in a grab of the window, so they are painted over it
        // at their places. The block ends the painter before the image is saved.
        QPainter painter(&shot);
        painter.drawPixmap(window.mapFromGlobal(view->pos()), view->grab());
        painter.drawPixmap(window.mapFromGlobal(tip->pos()), tip->grab());
    }
    EXPECT_TRUE(shot.save(testsupport::artifactsFolder() + QStringLiteral("/script-editor-completion.png")));
    editor->closeAutoComplete();
}


// A view scrolled to the end of a long line, and an edit that leaves only short lines: the view comes
// back to the text, and its scroll bar reaches no further than the lines shown.
TEST_F(EditorWidgetTest, AViewScrolledAlongALongLineFollowsTheTextWhenTheLineGetsShorter)
{
    using B = QsciScintillaBase;
    // Elements side by side on one line; broken up, every line fits the view.
    QByteArray line;
    for (int i = 0; line.size() < 100000; ++i) {
        const QByteArray n = QByteArray::number(i);
        line += "<text t" + n + "> /items = (\"word" + n + "\") </text> <trial r" + n + "> /stimulustimes = [0 = t" + n
                + "] /validresponse = (\" \") </trial> ";
    }
    // Breaks the line before each attribute and between elements; the rest of the text is the
    // same.
    const QByteArray lines = QByteArray(line).replace(" /", "\n/").replace("> <", ">\n<");
    const auto send = [this](unsigned int message, unsigned long w = 0, long l = 0) {
        return editor->SendScintilla(message, w, l);
    };
    // Replaces by way of the target range, which needs no selection.
    const auto replaceAll = [&](const QByteArray& text) {
        send(B::SCI_SETTARGETRANGE, 0, long(send(B::SCI_GETLENGTH)));
        editor->SendScintilla(B::SCI_REPLACETARGET, (unsigned long)text.size(), text.constData());
    };
    struct Case
    {
        // Names the case in the messages of the checks.
        const char* name;
        QByteArray text;
        std::function<void()> before; // ahead of the scroll to the end
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a replacement of the whole text", line, [] {}, [&] { replaceAll(lines); }},
        {"a paste over the selected text", line, [] {},
         [&] {
             QApplication::clipboard()->setText(QString::fromUtf8(lines));
             editor->selectAll();
             editor->paste();
         }},
        {"a redo of a replacement that broke the line up", line,
         [&] {
             // Replaces and takes it back, so that the long line is there again and a redo is
             // available for the change under test.
             replaceAll(lines);
             editor->undo();
         },
         [&] { editor->redo(); }},
        {"an undo of a replacement that joined the lines", lines, [&] { replaceAll(line); }, [&] { editor->undo(); }},
        // As Replace All does it: edits while the notifications are off, then one of no kind.
        {"edits made unnoticed, then told of", line, [] {},
         [&] {
             // The mask is saved and set to 0, so the replacement sends no notification. The call
             // to onModified() after it is the editor's one chance to learn that the text changed.
             const long mask = send(B::SCI_GETMODEVENTMASK);
             send(B::SCI_SETMODEVENTMASK, 0);
             replaceAll(lines);
             send(B::SCI_SETMODEVENTMASK, (unsigned long)mask);
             editor->onModified(0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0);
         }},
    };
    for (const Case& c : cases) {
        setText(c.text);
        c.before();
        // Scrolls to the end of the long line, after the case's preparation has put that line in
        // place.
        send(B::SCI_DOCUMENTEND);
        QApplication::processEvents();
        // Makes sure that the view really is far along the line; otherwise the check for 0
        // afterwards would prove nothing.
        ASSERT_GT(send(B::SCI_GETXOFFSET), 100000) << c.name;
        c.change();
        // The event loop runs before the check, so work put off until after the edit is included.
        QApplication::processEvents();
        EXPECT_EQ(send(B::SCI_GETXOFFSET), 0) << c.name;
        // Every line left fits in the view: the scroll bar is as wide as for any short script.
        EXPECT_EQ(send(B::SCI_GETSCROLLWIDTH), 2000) << c.name;
    }

    // The caret at the end of a long line that gets shorter there: the view stays on the caret.
    setText(line);
    send(B::SCI_DOCUMENTEND);
    // Takes one character off a line that stays far longer than the view. Going back to the start
    // here would lose the caret from sight, so its x must still lie within the viewport.
    send(B::SCI_DELETEBACK);
    QApplication::processEvents();
    const long caretX = send(B::SCI_POINTXFROMPOSITION, 0, long(caret()));
    EXPECT_GT(caretX, 0);
    EXPECT_LT(caretX, editor->viewport()->width());
}

// Scrolled to the end of a line of a megabyte, the view puts the pointer over a short line a million
// blanks past that line's end, more than the component takes: it would abort.
TEST_F(EditorWidgetTest, APointFarPastItsLinesEndSelectsTheLinesEnd)
{
    using B = QsciScintillaBase;
    setText(editortest::oneLineElements(1 << 20) + "\nshort\n");
    editor->SendScintilla(B::SCI_LINEEND);
    QApplication::processEvents();
    // The offset alone exceeds a million pixels, so a pointer at x = 300 lies that far to the
    // right in the text.
    ASSERT_GT(editor->SendScintilla(B::SCI_GETXOFFSET), 1000000);
    const int shortLineY = int(editor->SendScintilla(B::SCI_POINTYFROMPOSITION, 0UL,
                                                     long(editor->SendScintilla(B::SCI_POSITIONFROMLINE, 1UL)))) + 2;
    // A move and then a click, since both have to turn the far point into a position.
    QTest::mouseMove(editor->viewport(), QPoint(300, shortLineY));
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(300, shortLineY));
    // The caret lands behind the last character of "short", with nothing selected.
    EXPECT_EQ(caret(), int(editor->SendScintilla(B::SCI_GETLINEENDPOSITION, 1UL)));
    EXPECT_EQ(anchor(), caret());
}

} // namespace
