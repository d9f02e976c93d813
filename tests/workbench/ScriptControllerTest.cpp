// The script document: its commands, positions, tips and script-model answers, and how the runtime's
// messages of a run end up as markers and annotations on the script's lines.
#include "EditorTestSupport.h"
#include "FakeRuntime.h"
#include "InteractiveScope.h"
#include "SettingsStore.h"

#include "support/TestSupport.h"

#include "platform/ui/FileDialog.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/model/ElementTypeTable.h"
#include "runtime/model/KeywordTables.h"
#include "workbench/FileFilters.h"
#include "workbench/RuntimeCallbacks.h"
#include "workbench/SubjectCodeDialog.h"
#include "workbench/VTRuntimeProxy.h"
#include "workbench/VTFontDialog.h"
#include "workbench/WidgetHelpers.h"
#include "workbench/catalog/LanguageCatalog.h"
#include "workbench/editor/ExplorerDockWidget.h"
#include "workbench/editor/ScriptController.h"
#include "workbench/editor/VTSciAutoComplete.h"
#include "workbench/editor/VTSciTip.h"
#include "workbench/editor/VTScintilla.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QColorDialog>
#include <QHelpEvent>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest/QTest>

#include <Qsci/qscistyledtext.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

namespace catalog = vortelan::catalog;

// Each test gets its own controller in a shown window and works on it through the same calls the
// program uses. Offsets handed between the helpers are byte offsets into the UTF-8 text, as
// Scintilla counts them, while lines and column indexes count from 0.
struct ScriptControllerTest : ::testing::Test
{
    void SetUp() override
    {
        // An ASSERT that fails in SetUp makes gtest skip the test body, so no test goes on to use
        // a controller that was never created.
        editortest::ensureLanguageLookups();
        ASSERT_TRUE(dir.isValid());
        controller = std::make_unique<ScriptController>();
        // The window needs a size and has to be visible, because the tests ask for pixel
        // positions, keyboard focus, painting and a picture of it.
        controller->container()->resize(800, 500);
        controller->container()->show();
    }

    // As the opener loads a file: clear, the text, saved, loaded.
    void load(const QByteArray& text)
    {
        // The order matters. setSaved comes after setContent, so the loaded text counts as
        // unmodified, and contentLoaded comes last because it carries out a position that was
        // requested before the text was there.
        controller->clear();
        controller->setContent(QString::fromUtf8(text));
        controller->setSaved();
        controller->contentLoaded();
    }
    VTScintilla* editor() const { return controller->editor(); }
    // Searches the text the editor holds now, so an offset found before an edit may be stale after
    // it. A needle that does not occur gives -1, which the callers do not check. In "/color = X"
    // the needle "X" gives 9.
    int position(const QByteArray& needle, int from = 0) const
    {
        return editor()->text().toUtf8().indexOf(needle, from);
    }
    int lineOf(int position) const
    {
        // The cast picks the numeric overload of SendScintilla. The answer counts lines from 0,
        // one less than the line the status bar shows.
        return int(editor()->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, (unsigned long)position));
    }
    QPoint pointOf(int position) const
    {
        // These two messages take the position as their second argument and ignore the first, so a
        // zero goes in front. The result is in pixels of the editor's view, the form tipText and
        // the tool tip event expect.
        return QPoint(int(editor()->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0ul, long(position))),
                      int(editor()->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0ul, long(position))));
    }
    void focusEditor() const
    {
        // A widget has the keyboard focus only inside the active window, so the window is
        // activated first. The events are then processed so that hasFocus already holds when this
        // returns.
        QApplication::setActiveWindow(controller->container());
        editor()->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
    }
    QString selection() const { return editor()->selectedText(); }

    QTemporaryDir dir;
    // The tests destroy it early with controller.reset(), whereas controller->reset() is the
    // document's own reset and leaves the object alive.
    std::unique_ptr<ScriptController> controller;
};

// Runs the colour dialog of InsertColor with a colour chosen and OK pressed.
// Answers the subject and group dialog with these ids and Run (inside an InteractiveScope); any other
// modal window is closed.
void answerSubjectIds(const QString& subject, const QString& group)
{
    // This only arms the answer, so it has to be called before the command that opens the dialog.
    // The ids are captured by value because the callback runs later, when the arguments of this
    // function are gone.
    InteractiveScope::whenModal([subject, group](QWidget* modal) {
        if (auto* dialog = qobject_cast<SubjectCodeDialog*>(modal)) {
            dialog->subjectEdit->setText(subject);
            dialog->groupEdit->setText(group);
            dialog->runButton->click();
        } else {
            // Closing an unexpected window keeps its modal loop from blocking the test for good.
            modal->close();
        }
    });
}

// The answer is armed first, since apply comes back only once the dialog has ended. Its result is
// passed on, so a caller sees whether a colour was written.
bool insertColor(ScriptController& controller, const QColor& color)
{
    InteractiveScope scope;
    InteractiveScope::whenModal([color](QWidget* modal) {
        auto* dialog = qobject_cast<QColorDialog*>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        // Sets the colour and then accepts, which has the same effect as picking it and pressing
        // OK. The alpha goes along in the QColor.
        dialog->setCurrentColor(color);
        dialog->accept();
    });
    return controller.apply(DocumentController::InsertColor);
}

} // namespace

// The status bar names the caret's line as the file and the message list count it, from 1, and its
// column from 1 as well: the first character of a line is in column 1.
TEST_F(ScriptControllerTest, TheCaretsLineAndColumnAreCountedFromOne)
{
    load("<text t>\n/items = (\"a\")\n</text>\n");
    QSignalSpy positions(controller.get(), &DocumentController::cursorPositionChanged);
    // The lines come out of order so that each step moves the caret to a different line. Line
    // index 2 with column index 1 must be announced as 3 and 2, and line index 1 with column index
    // 0 as 2 and 1.
    for (const int line : {2, 0, 1}) {
        // Emptied before each move, so that the last entry belongs to this step and not to the one
        // before.
        positions.clear();
        editor()->setCursorPosition(line, line == 1 ? 0 : 1);
        // The component says where the caret went once it has painted.
        editor()->viewport()->repaint();
        QCoreApplication::processEvents();
        // An ASSERT, because last() may not be called on an empty list.
        ASSERT_FALSE(positions.isEmpty());
        EXPECT_EQ(positions.last().at(0).toInt(), line + 1);
        EXPECT_EQ(positions.last().at(1).toInt(), line == 1 ? 1 : 2);
    }
}

// Line breaks typed into a script, or put in by the editor as it completes a bracket, are written as
// the script's own line ends: a CRLF script stays CRLF throughout, an LF script LF.
TEST_F(ScriptControllerTest, TypedLineBreaksAreTheScriptsOwnLineEnds)
{
    // Six line ends, written as LF. The CRLF variant is made from the same text further down, so
    // both variants expect the same counts.
    const QByteArray script = "<trial t>\n/timeout = 1\n</trial>\n<block b>\n/trials = \n</block>\n";
    const struct
    {
        const char* what;
        const char* caretAfter;
        QByteArray keys; // '\r' stands for Return
        int added;       // line ends the keys add
    } rows[] = {
        {"Return at the end", "</block>\n", "\r", 1},
        {"Return in the middle of a line", "/time", "\r", 1},
        {"Return twice", "= 1", "\r\r", 2},
        {"a bracketed list completed", "/trials = ", "[", 2},
    };
    for (const bool crlf : {true, false}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (crlf ? " (CRLF)" : " (LF)"));
            QByteArray loaded = script;
            if (crlf)
                loaded.replace("\n", "\r\n");
            load(loaded);
            const int caret = position(row.caretAfter) + int(qstrlen(row.caretAfter))
                              + (crlf ? QByteArray(row.caretAfter).count('\n') : 0);
            editor()->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, (unsigned long)caret);
            for (const char key : row.keys) {
                if (key == '\r')
                    QTest::keyClick(editor(), Qt::Key_Return);
                else
                    QTest::keyClick(editor(), key);
                QCoreApplication::processEvents();
            }
            const QByteArray text = editor()->text().toUtf8();
            // The loaded text has 6 line ends in either variant, so "Return twice" must end with 8
            // and a single Return with 7.
            const int lineEnds = loaded.count('\n') + row.added;
            // The three counts work together. In a CRLF script all of them must be equal, which
            // leaves no room for a lone CR or a lone LF. In an LF script no CR may turn up at all.
            EXPECT_EQ(text.count('\n'), lineEnds) << text.toStdString();
            EXPECT_EQ(text.count("\r\n"), crlf ? lineEnds : 0) << text.toStdString();
            EXPECT_EQ(text.count('\r'), crlf ? lineEnds : 0) << text.toStdString();
        }
    }
}

TEST_F(ScriptControllerTest, InsertColorWritesTheFirstNameOrTheHexFormKeepingAlpha)
{
    // The colour 0, 255, 255 has two standard names, aqua and cyan, and aqua is the one expected.
    // A name is written only for an opaque colour: with alpha 128 the same colour becomes
    // #00ffff80. The alpha stands at the end of the hex form, unlike Qt's own #AARRGGBB, and is
    // left out when it is 255.
    const struct
    {
        QColor color;
        QString text;
    } cases[] = {
        {QColor(0, 255, 255, 255), QStringLiteral("aqua")},
        {QColor(1, 2, 3, 128), QStringLiteral("#01020380")},
        {QColor(0, 255, 255, 128), QStringLiteral("#00ffff80")},
        {QColor(1, 2, 3, 255), QStringLiteral("#010203")},
    };
    for (const auto& c : cases) {
        load("/color = X\n");
        // Selecting just the X makes the command replace the value, while the rest of the line has
        // to stay as it was.
        editor()->setSelection(position("X"), position("X") + 1);
        EXPECT_TRUE(insertColor(*controller, c.color)) << qPrintable(c.text);
        EXPECT_EQ(editor()->text(), QStringLiteral("/color = %1\n").arg(c.text));
    }
    // Nobody to answer: the dialog counts as cancelled, and nothing changes.
    load("x");
    EXPECT_FALSE(controller->apply(DocumentController::InsertColor));
    EXPECT_EQ(editor()->text(), QStringLiteral("x"));
}

TEST_F(ScriptControllerTest, InsertFontPutsTheFontTextOverTheSelection)
{
    load("/fontstyle = (OLD)\n");
    editor()->setSelection(position("OLD"), position("OLD") + 3);
    QFont chosen;
    // A start value that the dialog is expected to overwrite. If it is still -2 afterwards, the
    // callback never reached the font dialog or the dialog never learned its screen.
    int screen = -2;
    {
        InteractiveScope scope;
        // Capturing by reference works here because apply, called below in the same block, returns
        // only after the dialog has ended.
        InteractiveScope::whenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<VTFontDialog*>(modal);
            if (!dialog) {
                modal->close();
                return;
            }
            QFont font(QStringLiteral("Liberation Sans"), 20);
            font.setBold(true);
            dialog->setCurrentFont(font);
            // Read back from the dialog rather than reusing the font above, so the expected text
            // is built from the font the dialog really holds.
            chosen = dialog->currentFont();
            dialog->close();
            // The screen number is read after the close, which is when the dialog knows it. The
            // accept has to come last, so that the dialog ends as accepted whatever result the
            // close left behind.
            screen = dialog->screenNumber;
            dialog->accept();
        });
        controller->apply(DocumentController::InsertFont);
    }
    // The dialog closed with a close event knows its screen, which the text is measured against.
    EXPECT_NE(screen, -2);
    const QString text = editor()->text();
    // Compares the line with the shared formatting helper. The two checks after it spell out parts
    // of the text by hand, so a mistake inside the helper would still show. The single true among
    // the flags goes with the bold set above.
    EXPECT_EQ(text, QStringLiteral("/fontstyle = (%1)\n").arg(formatFontStyle(chosen, screen)));
    EXPECT_TRUE(text.startsWith(QStringLiteral("/fontstyle = (\"Liberation Sans\", "))) << qPrintable(text);
    EXPECT_TRUE(text.endsWith(QStringLiteral(", true, false, false, false, 5, 1)\n"))) << qPrintable(text);

    load("keep");
    // Outside an InteractiveScope the dialog counts as cancelled, so the command reports false and
    // the text stays.
    EXPECT_FALSE(controller->apply(DocumentController::InsertFont));
    EXPECT_EQ(editor()->text(), QStringLiteral("keep"));
}

TEST_F(ScriptControllerTest, AnElementPositionBeforeTheFirstPassIsCarriedOutAfterIt)
{
    const QByteArray text = "<text a>\n/items = (\"x\")\n</text>\n\n<trial t>\n/validresponse = (\" \")\n</trial>\n";
    // The steps of load are written out here because the request has to fall between the clear and
    // the arrival of the text.
    controller->clear();
    controller->goToPosition(DocumentPosition::fromElement(controller->documentHandle(), QStringLiteral("trial.t"),
                                                           QStringLiteral("validresponse")));
    // There is no text to search yet, so the request must be kept rather than dropped. Nothing may
    // be selected until contentLoaded.
    EXPECT_TRUE(selection().isEmpty());
    controller->setContent(QString::fromUtf8(text));
    controller->setSaved();
    controller->contentLoaded();
    // When the position names a setting, the whole setting is selected without its line end.
    // Without a setting name it is the element's opening tag, as the next check shows.
    EXPECT_EQ(selection(), QStringLiteral("/validresponse = (\" \")"));
    // Later element positions are carried out at once; one of another document never.
    controller->goToPosition(DocumentPosition::fromElement(controller->documentHandle(), QStringLiteral("text.a"), QString()));
    EXPECT_EQ(selection(), QStringLiteral("<text a>"));
    ScriptController other;
    // A position carries the handle of its document. The other controller's handle does not match,
    // so even an element name that exists in this script changes nothing.
    controller->goToPosition(DocumentPosition::fromElement(other.documentHandle(), QStringLiteral("trial.t"), QString()));
    EXPECT_EQ(selection(), QStringLiteral("<text a>"));
    // A position without a document and an element name the script lacks are both ignored, and the
    // old selection stays rather than being cleared.
    for (const DocumentPosition& ignored :
         {DocumentPosition(), DocumentPosition::fromElement(controller->documentHandle(), QStringLiteral("trial.none"), QString())}) {
        controller->goToPosition(ignored);
        EXPECT_EQ(selection(), QStringLiteral("<text a>"));
    }
}

TEST_F(ScriptControllerTest, PositionsOfTheOtherKindsSelectWhatTheyName)
{
    load("<trial t>\n/validresponse = (\"a\")\n</trial>\n<text x>\n/items = (\"b\")\n</text>\n");
    const DocumentHandleRef handle = controller->documentHandle();
    // Line and columns count from 0 and the end column is exclusive. Column 0 holds the slash, so
    // 1 to 14 covers the 13 letters of validresponse.
    controller->goToPosition(DocumentPosition::fromLineSelection(handle, 1, 1, 14));
    EXPECT_EQ(selection(), QStringLiteral("validresponse"));
    // The second offset lies before the first, so the pair is not a plain start and end. What gets
    // selected is the setting that begins at the first offset, without its line end.
    controller->goToPosition(DocumentPosition::fromRange(handle, position("/items"), position("<text x>")));
    EXPECT_EQ(selection(), QStringLiteral("/items = (\"b\")"));
    // A line and column position only places the caret, and the selection of the step before has
    // to be gone afterwards. It counts from 0, unlike the numbers in cursorPositionChanged.
    controller->goToPosition(DocumentPosition::fromLineColumn(handle, 3, 2));
    int line = -1;
    int index = -1;
    editor()->getCursorPosition(&line, &index);
    EXPECT_EQ(line, 3);
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(editor()->hasSelectedText());
}

TEST_F(ScriptControllerTest, FindReferencesListsEachElementOfTheNameInTextOrderWithoutLineEnds)
{
    load("<block t>\r\n/trials = [1 = t]\r\n</block>\r\n<trial t>\r\n</trial>\r\n<text T>\r\n/items = (\"x\")\r\n</text>\r\n");
    // Names compare without regard to case, so "text T" is found for "t". The use of t inside
    // /trials is not listed, since the results are opening tags of elements with that name.
    const SearchResultList results = controller->findReferences(QStringLiteral("t"));
    // An ASSERT, because the loop below indexes three results.
    ASSERT_EQ(results.size(), 3);
    const QStringList texts = {QStringLiteral("<block t>"), QStringLiteral("<trial t>"), QStringLiteral("<text T>")};
    const int lines[] = {0, 3, 5};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(results[i].text, texts[i]);
        EXPECT_EQ(results[i].position.kind(), int(DocumentPosition::LineColumn));
        EXPECT_EQ(results[i].position.line(), lines[i]);
        EXPECT_EQ(results[i].position.column(), 0);
        EXPECT_EQ(results[i].position.document(), controller->documentHandle());
    }
    EXPECT_TRUE(controller->findReferences(QStringLiteral("none")).isEmpty());
}

TEST_F(ScriptControllerTest, TheTipShowsTheCataloguesHelpWithTheAttributesForms)
{
    load("<trial t>\n/validresponse = (\"a\")\n</trial>\n");
    // Both outputs start with values that are wrong on purpose. The checks for the unfocused
    // editor then prove that tipText resets them to -1 and an empty topic, rather than leaving
    // them alone.
    int anchor = 0;
    QString topic = QStringLiteral("x");
    // Only for a focused editor.
    EXPECT_EQ(controller->tipText(pointOf(position("validresponse") + 2), &anchor, &topic), QString());
    EXPECT_EQ(anchor, -1);
    EXPECT_EQ(topic, QString());
    focusEditor();
    // An ASSERT, because without focus every tip below would be empty and the failures would point
    // at the wrong cause.
    ASSERT_TRUE(editor()->hasFocus());

    // The offset of 2 puts the point well inside the word, away from its edge.
    const QString attributeTip = controller->tipText(pointOf(position("validresponse") + 2), &anchor, &topic);
    const catalog::ElementDescriptor& trial = catalog::elementDescriptor(vortelan::ElementType::trial);
    // The expected help is taken from the catalogue and not written out, so a change to the
    // catalogue's wording does not break this test. The trial's attributes are searched by the id
    // of the keyword.
    const int id = catalog::attributeKeywordIndex(QStringLiteral("validresponse"));
    const catalog::AttributeDescriptor* validresponse = nullptr;
    for (int i = 0; i < trial.attributeCount; ++i)
        if (trial.attributes[i]->id == id)
            validresponse = trial.attributes[i];
    ASSERT_NE(validresponse, nullptr);
    // The syntax text keeps its forms apart with character 8. Empty parts are skipped, so a
    // separator at the start or end does not count as a form.
    const QStringList forms = QString(validresponse->syntax).split(QChar(8), Qt::SkipEmptyParts);
    ASSERT_FALSE(forms.isEmpty());
    QStringList lines = attributeTip.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), forms.size());
    // The forms are taken from the end of the tip, one a line, because the help text before them
    // may itself run over several lines.
    const QStringList formLines = lines.mid(lines.size() - forms.size());
    for (int i = 0; i < forms.size(); ++i)
        EXPECT_EQ(formLines[i], QStringLiteral(" / validresponse = %1").arg(forms[i]));
    EXPECT_TRUE(attributeTip.startsWith(QString(validresponse->help))) << qPrintable(attributeTip);
    EXPECT_EQ(topic, QStringLiteral("attributes/validresponse"));
    // The anchor is the offset of the slash that begins the setting, not of the letter under the
    // mouse. Hovering elsewhere on the name should therefore give the same anchor.
    EXPECT_EQ(anchor, position("/validresponse"));

    const QString elementTip = controller->tipText(pointOf(position("trial") + 1), &anchor, &topic);
    // An element's tip is its description alone, with no forms below it. The tag stands first in
    // the text, so its anchor is 0.
    EXPECT_EQ(elementTip, QString(trial.description));
    EXPECT_FALSE(elementTip.isEmpty());
    EXPECT_EQ(topic, QStringLiteral("elements/trial"));
    EXPECT_EQ(anchor, 0);

    // A value is no place for help.
    EXPECT_EQ(controller->tipText(pointOf(position("\"a\"") + 1), &anchor, &topic), QString());

    // The editor's tool tip event shows the same help in its tip window, and the editor answers the
    // main window's questions from the controller.
    const QPoint hover = pointOf(position("validresponse") + 2);
    // The event is sent to the viewport, since the text is drawn there and the point is in its
    // coordinates. It carries the same spot in screen coordinates as well.
    QHelpEvent event(QEvent::ToolTip, hover, editor()->viewport()->mapToGlobal(hover));
    QApplication::sendEvent(editor()->viewport(), &event);
    ASSERT_NE(editor()->tip(), nullptr);
    EXPECT_TRUE(editor()->tip()->isVisible());
    EXPECT_EQ(editor()->tip()->helpTopic(), QStringLiteral("attributes/validresponse"));
    EXPECT_TRUE(editor()->tip()->text().contains(QStringLiteral(" / validresponse = "))) << qPrintable(editor()->tip()->text());
    // These two answers follow the caret and not the mouse, so the caret is put inside the
    // setting's name first.
    editor()->setCursorPosition(1, 3);
    EXPECT_EQ(editor()->elementName(1), QStringLiteral("trial.t"));
    EXPECT_EQ(editor()->helpTopic(), QStringLiteral("attributes/validresponse"));
}

TEST_F(ScriptControllerTest, TheTipOnTimeoutShowsItsWrittenHelp)
{
    load("<trial t>\n/timeout = 1000\n</trial>\n");
    focusEditor();
    int anchor = 0;
    QString topic;
    const QString tip = controller->tipText(pointOf(position("timeout") + 2), &anchor, &topic);
    EXPECT_EQ(topic, QStringLiteral("attributes/timeout"));
    // The test above compares the tip with the catalogue. Here the wording itself is pinned, so
    // rewriting the help for timeout means changing this text too.
    EXPECT_TRUE(tip.startsWith(QStringLiteral("The timeout attribute specifies a time limit in ms"))) << qPrintable(tip);
    EXPECT_TRUE(tip.contains(QStringLiteral("\n / timeout = integer expression"))) << qPrintable(tip);
}

TEST_F(ScriptControllerTest, AFileAttributeResolvesToItsOwnLocalValueOnly)
{
    const QString path = dir.filePath(QStringLiteral("s.vtx"));
    // The path is set once and has to outlast the clear inside each load, because the relative
    // names resolve against its folder. Neither the script nor the pictures are written to disk,
    // so the answers come from the names alone.
    controller->documentHandle()->setPath(path);
    // A relative name is joined to the script's folder and tidied, so sub/../b.png becomes b.png,
    // while an absolute path is returned as it is. Values with a scheme give nothing, even file:.
    // The unquoted a.png gives nothing either, and the quoted "b" of the setting after it must not
    // be taken in its place.
    const struct
    {
        QByteArray value;
        QString result;
    } cases[] = {
        {"/file = \"a.png\"", dir.filePath(QStringLiteral("a.png"))},
        {"/file = \"sub/../b.png\"", dir.filePath(QStringLiteral("b.png"))},
        {"/file = \"/abs/c.png\"", QStringLiteral("/abs/c.png")},
        {"/file = a.png /x = \"b\"", QString()},
        {"/file = \"http://h/y\"", QString()},
        {"/file = \"file:///etc/passwd\"", QString()},
        {"/file = \"ftp://h/z\"", QString()},
    };
    for (const auto& c : cases) {
        load("<data>\n" + c.value + "\n</data>\n");
        const int first = position("/file");
        // The 7 is the length of the closing tag, so the range reaches to the tag's end and takes
        // in anything else on the attribute's line.
        const int second = position("</data>") + 7;
        EXPECT_EQ(controller->resolveFileAttribute(first, second), c.result)
            << c.value.constData() << " " << qPrintable(editortest::styleRuns(EditorStyleDocument(editor()).styles(0, editor()->length())));
    }
    // A new document has no folder for a relative name.
    controller->documentHandle()->setPath(QString());
    load("<data>\n/file = \"a.png\"\n</data>\n");
    EXPECT_EQ(controller->resolveFileAttribute(position("/file"), position("</data>")), QString());
}

TEST_F(ScriptControllerTest, TheDocumentAnswersTheMainWindowsQuestions)
{
    load("<trial t>\n/validresponse = (\"a\")\n</trial>\n<data>\n</data>\n");
    EXPECT_EQ(controller->documentType(), 1);
    // The editor is view 0. Asking for a view the document does not have gives null, so callers
    // have to check.
    EXPECT_EQ(controller->view(0), editor());
    EXPECT_EQ(controller->view(2), nullptr);
    EXPECT_EQ(controller->text(1), QString());
    EXPECT_EQ(controller->queryText(), QString());
    EXPECT_FALSE(controller->isModified());
    // Lists compare in order, so moving a command within the list fails this check just as adding
    // or removing one does.
    EXPECT_EQ(controller->commands(), QList<int>({DocumentController::ShowAutoComplete, DocumentController::Fold,
                                                  DocumentController::Unfold, DocumentController::ToggleFoldAll,
                                                  DocumentController::ClearFolds, DocumentController::ClearAnnotations}));

    editor()->setCursorPosition(1, 3);
    EXPECT_EQ(controller->elementNameAtCaret(true), QStringLiteral("trial.t"));
    EXPECT_EQ(controller->elementNameAt(position("<data>") + 2, false), QStringLiteral("data"));
    // With true as the second argument only an element that has a name counts. The data element
    // has none, so the answer is empty, while false gives its type alone.
    EXPECT_EQ(controller->elementNameAt(position("<data>") + 2, true), QString());
    EXPECT_EQ(controller->lookupElement(QStringLiteral("trial.t")).size(), 1);
    // Starts at -2 because -1 is the controller's own answer for no element, as the test of the
    // empty script shows.
    int type = -2;
    QString name;
    controller->elementAtCaret(type, name);
    EXPECT_EQ(type, int(vortelan::ElementType::trial));
    EXPECT_EQ(name, QStringLiteral("t"));
    // One help topic for both questions.
    EXPECT_EQ(controller->helpTopic(), QStringLiteral("attributes/validresponse"));
    EXPECT_EQ(static_cast<const DocumentController*>(controller.get())->helpTopic(), QStringLiteral("attributes/validresponse"));

    // The spy is attached after the load, so the single signal it counts belongs to the insert.
    QSignalSpy modified(controller.get(), &DocumentController::modificationChanged);
    editor()->insert(QStringLiteral(" "));
    EXPECT_TRUE(controller->isModified());
    EXPECT_EQ(modified.count(), 1);
    // This is the document's own reset, reached through the arrow, not the pointer's. The
    // controller lives on with an empty, unmodified text.
    EXPECT_TRUE(controller->reset());
    EXPECT_EQ(controller->text(0), QString());
    EXPECT_FALSE(controller->isModified());
}

namespace {

// The run tests look up their lines in this text and depend on its shape. It needs an element
// called a, a trial called t with a validresponse setting, a monkey element, and a blank line
// between elements where the caret is inside none of them.
const QByteArray runScriptText = "<text a>\n/items = (\"x\")\n</text>\n\n<trial t>\n/stimulusframes = [1 = a]\n"
                                 "/validresponse = (\" \")\n</trial>\n\n<monkey>\n/latencydistribution = constant(10)\n"
                                 "</monkey>\n";

// A saved script document run through a stand-in runtime, with the status texts it set.
struct ScriptRunTest : ScriptControllerTest
{
    void SetUp() override
    {
        // The base has to run first, as it creates the controller. The status texts are connected
        // only after the load, so the list starts with what the commands under test report.
        ScriptControllerTest::SetUp();
        load(runScriptText);
        controller->documentHandle()->setPath(dir.filePath(QStringLiteral("s.vtx")));
        QObject::connect(controller.get(), &DocumentController::statusChanged,
                         [this](const QString& status) { statuses << status; });
    }
    // The recorder is set through a free function and not on the controller, so it would go on
    // answering the file dialogs of later tests if it were not taken out here.
    void TearDown() override { platform::setFileDialogRecorder({}); }

    int line(const QByteArray& needle) const { return lineOf(position(needle)); }
    QString annotation(int line) const { return editor()->annotation(line); }
    // The annotation styles of the line's text, one run a piece.
    QList<int> annotationStyles(int line) const
    {
        // Asked without a buffer, Scintilla returns just the length of the annotation in bytes.
        // The cast keeps the zero a number, so that the call does not match a pointer overload.
        const int length = int(editor()->SendScintilla(QsciScintillaBase::SCI_ANNOTATIONGETTEXT, (unsigned long)line, (long)0));
        // Scintilla writes one style byte for each byte of text, so the buffer must have its full
        // length before the call. A line without an annotation gives an empty buffer and an empty
        // list.
        QByteArray styles(length, '\0');
        editor()->SendScintilla(QsciScintillaBase::SCI_ANNOTATIONGETSTYLES, (unsigned long)line, styles.data());
        QList<int> runs;
        // Equal neighbours fold into one entry, so the styles 46, 46, 47 come out as 46, 47. The
        // cast to quint8 keeps styles above 127 from turning negative.
        for (int i = 0; i < styles.size(); ++i)
            if (i == 0 || styles[i] != styles[i - 1])
                runs << int(quint8(styles[i]));
        return runs;
    }
    // How often each marker sits on the line: deleting one copy at a time.
    QList<int> markerCounts(int line) const
    {
        // The line's marker mask has one bit for each marker number and cannot tell one copy from
        // several, hence the counting by deletion. Markers 0 and 1 are gone from the line
        // afterwards, so a test has to make its other marker checks first.
        QList<int> counts;
        for (int marker : {0, 1}) {
            int count = 0;
            while (editor()->markersAtLine(line) & (1u << marker)) {
                editor()->markerDelete(line, marker);
                ++count;
            }
            counts << count;
        }
        return counts;
    }
    int annotatedLines() const
    {
        int lines = 0;
        for (int i = 0; i < editor()->lines(); ++i)
            if (!annotation(i).isEmpty())
                ++lines;
        return lines;
    }
    int markedLines() const
    {
        int lines = 0;
        // The whole mask is tested, so a marker other than 0 and 1 would count here too.
        for (int i = 0; i < editor()->lines(); ++i)
            if (editor()->markersAtLine(i) != 0)
                ++lines;
        return lines;
    }

    FakeRuntime runtime;
    QStringList statuses;
};

using vortelan::DiagnosticMessage;

} // namespace

TEST_F(ScriptRunTest, TheRunCommandsRunInTheirModeWithTheirStatusTexts)
{
    const QString done = QStringLiteral("Run complete. No errors were encountered.");
    const QString running = QStringLiteral("Running the script...");
    const QString monkey = QStringLiteral("Running script with test monkey...");
    // A refused monkey mode is named in the status if it has a name, as 0 is human, and shown as
    // its number if not, as with 7. A refused mode never gets as far as the running text, so it
    // leaves one status instead of two.
    const struct
    {
        std::function<bool(ScriptController&)> call;
        bool answerDialog; // someone fills in the ids and presses Run
        bool ok;
        QString runMode; // empty: nothing ran
        QStringList statuses;
    } cases[] = {
        {[](ScriptController& c) { return c.runMonkey(0); }, false, false, QString(),
         {QStringLiteral("Can't run script monkey with invalid mode 'human'...")}},
        {[](ScriptController& c) { return c.runMonkey(7); }, false, false, QString(),
         {QStringLiteral("Can't run script monkey with invalid mode '7'...")}},
        {[](ScriptController& c) { return c.runMonkey(3); }, true, true, QStringLiteral("monkeysceencapture"), {monkey, done}},
        {[](ScriptController& c) { return c.runScript(); }, true, true, QStringLiteral("human"), {running, done}},
        // Nobody answers the subject dialog: the run is cancelled.
        {[](ScriptController& c) { return c.runScript(); }, false, false, QString(), {running, QStringLiteral("Run canceled.")}},
        // A link gives the ids itself.
        {[](ScriptController& c) { return c.runWithParameters(QString(), QStringLiteral("1"), QStringLiteral("2"), QString(), QString()); },
         false, true, QStringLiteral("human"), {running, done}},
        {[](ScriptController& c) {
             // FAST counts as a monkey mode for the status text, and reaches the runtime exactly
             // as the link spelled it.
             return c.runWithParameters(QStringLiteral("FAST"), QStringLiteral("1"), QStringLiteral("2"), QString(), QString());
         },
         false, true, QStringLiteral("FAST"), {monkey, done}},
        {[](ScriptController& c) {
             // A mode nobody knows is not refused here. It is passed on unchanged, and the status
             // is that of an ordinary run.
             return c.runWithParameters(QStringLiteral("sideways"), QStringLiteral("1"), QStringLiteral("2"), QString(), QString());
         },
         false, true, QStringLiteral("sideways"), {running, done}},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(i++);
        // The calls and the status texts are emptied for each row, so a row is judged only by what
        // its own command did.
        runtime.calls.clear();
        statuses.clear();
        bool ok = false;
        if (c.answerDialog) {
            // The scope exists only in this branch. Without one, a dialog counts as cancelled,
            // which is what the rows without an answer rely on.
            InteractiveScope scope;
            answerSubjectIds(QStringLiteral("5"), QStringLiteral("6"));
            ok = c.call(*controller);
        } else {
            ok = c.call(*controller);
        }
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(statuses, c.statuses);
        if (c.runMode.isEmpty()) {
            EXPECT_TRUE(runtime.calls.isEmpty());
            // Nothing was called, so the checks below would index an empty list.
            continue;
        }
        ASSERT_EQ(runtime.callNames(), QStringList{QStringLiteral("execute")});
        EXPECT_EQ(runtime.calls[0].runMode, c.runMode);
        EXPECT_EQ(runtime.calls[0].text, QString::fromUtf8(runScriptText));
        EXPECT_EQ(runtime.calls[0].path, dir.filePath(QStringLiteral("s.vtx")));
        if (c.answerDialog) {
            // The dialog was given 5 as the subject and 6 as the group. Joining them in that order
            // also catches the two being swapped.
            EXPECT_EQ(runtime.calls[0].subjectId + runtime.calls[0].groupId, QStringLiteral("56"));
        }
    }

    // A validation runs nothing and asks for no ids: with nobody at a dialog it still validates.
    runtime.calls.clear();
    statuses.clear();
    EXPECT_TRUE(controller->validateScript());
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("Validating script syntax..."),
                                     QStringLiteral("Validation succeeded. No errors were found.")}));
    // Checks only that execute is absent, since a validation may make other calls to the runtime.
    EXPECT_FALSE(runtime.callNames().contains(QStringLiteral("execute")));
}

TEST_F(ScriptRunTest, TheRunsMessagesBecomeMarkersAndAnnotationsOnTheirLines)
{
    // The mix covers each way a message can end up. Warnings and errors go to their element's
    // opening line, and a message that names a setting goes to the setting's line. Debug and text
    // output leave no mark. An element the script lacks, or no element at all, leaves no line to
    // mark.
    runtime.messages = {
        FakeRuntime::message(DiagnosticMessage::ScriptWarning, QStringLiteral("a"), QStringLiteral("trial"), QStringLiteral("t")),
        FakeRuntime::message(DiagnosticMessage::Debug, QStringLiteral("debug"), QStringLiteral("trial"), QStringLiteral("t")),
        FakeRuntime::message(DiagnosticMessage::ScriptWarning, QStringLiteral("b"), QStringLiteral("trial"), QStringLiteral("t")),
        FakeRuntime::message(DiagnosticMessage::Text, QStringLiteral("text"), QStringLiteral("text"), QStringLiteral("a")),
        FakeRuntime::message(DiagnosticMessage::ScriptError, QStringLiteral("c"), QStringLiteral("trial"), QStringLiteral("t")),
        FakeRuntime::message(DiagnosticMessage::Message, QStringLiteral("m"), QStringLiteral("trial"), QStringLiteral("t"),
                             QStringLiteral("validresponse")),
        FakeRuntime::message(DiagnosticMessage::ExecutionError, QStringLiteral("lost"), QStringLiteral("trial"), QStringLiteral("gone")),
        FakeRuntime::message(DiagnosticMessage::ScriptError, QStringLiteral("nowhere")),
    };
    runtime.builds = false;
    QList<DocumentHandleRef> stamped;
    // The connection is kept so that it can be cut again below. The proxy is shared and outlives
    // this test, while the lambda refers to a local list.
    const QMetaObject::Connection seen = QObject::connect(
        VTRuntimeProxy::instance(), &VTRuntimeProxy::notify,
        [&stamped](const RuntimeMessage& message) { stamped << message.document(); });
    EXPECT_FALSE(controller->runWithParameters(QStringLiteral("monkey"), QStringLiteral("1"), QStringLiteral("1"), QString(), QString()));
    QObject::disconnect(seen);
    EXPECT_EQ(statuses.last(), QStringLiteral("Run complete. Errors were encountered."));
    // The messages that leave no mark are counted here as well: all eight must pass through the
    // proxy carrying this document's handle.
    ASSERT_EQ(stamped.size(), runtime.messages.size());
    for (const DocumentHandleRef& handle : stamped)
        EXPECT_EQ(handle, controller->documentHandle());

    const int trial = line("<trial t>");
    const int setting = line("/validresponse");
    // Messages for the same line share one annotation, a line of text for each, in the order they
    // arrived. The debug message between the two warnings leaves no gap.
    EXPECT_EQ(annotation(trial), QStringLiteral(" warning: a\n warning: b\n error: c"));
    // The two warnings share style 46 and stand next to each other, so they make one run, followed
    // by the error's 47. A plain message has style 45.
    EXPECT_EQ(annotationStyles(trial), QList<int>({46, 47}));
    EXPECT_EQ(annotation(setting), QStringLiteral(" message: m"));
    EXPECT_EQ(annotationStyles(setting), QList<int>({45}));
    EXPECT_EQ(annotatedLines(), 2);
    // A plain message is annotated but gets no marker. That is why two lines are annotated and
    // just one is marked.
    EXPECT_EQ(editor()->markersAtLine(setting), 0u);
    EXPECT_EQ(markedLines(), 1);

    // A picture of the marks, with the annotations shown and the outline in its type view.
    editor()->onShowAnnotationsChanged(true);
    for (QToolButton* button : controller->explorer()->findChildren<QToolButton*>())
        if (button->text() == QStringLiteral("Type"))
            button->click();
    QApplication::processEvents();
    const QString shot = testsupport::artifactsFolder() + QStringLiteral("/ScriptController-annotations.png");
    EXPECT_TRUE(controller->container()->grab().save(shot)) << qPrintable(shot);

    // Marker 0 is set once for each of the two warnings and marker 1 once for the error. The count
    // removes them, so it comes after the other marker checks and the picture.
    EXPECT_EQ(markerCounts(trial), QList<int>({2, 1}));

    // A clean run takes every mark away.
    runtime.messages.clear();
    runtime.builds = true;
    // The count above has taken the markers off the line, so one is put back to give the clean run
    // something to remove. The annotations are still there.
    editor()->markerAdd(trial, 0);
    EXPECT_TRUE(controller->runWithParameters(QStringLiteral("monkey"), QStringLiteral("1"), QStringLiteral("1"), QString(), QString()));
    EXPECT_EQ(statuses.last(), QStringLiteral("Run complete. No errors were encountered."));
    EXPECT_EQ(annotatedLines(), 0);
    EXPECT_EQ(markedLines(), 0);
}

TEST_F(ScriptRunTest, AnElementRunRunsTheElementAtTheCaretOrTheWholeScriptForTheMonkey)
{
    // The named element, else the one around the caret.
    const struct
    {
        QString name;
        QByteArray caretAt;
        QStringList calls;
        QString runMode;
        int elementType;
        QString elementName;
    } cases[] = {
        {QStringLiteral("text.a"), "<trial t>", {QStringLiteral("load"), QStringLiteral("runElement")}, QString(),
         int(vortelan::ElementType::text), QStringLiteral("a")},
        {QString(), "/validresponse", {QStringLiteral("load"), QStringLiteral("runElement")}, QString(),
         int(vortelan::ElementType::trial), QStringLiteral("t")},
        {QStringLiteral("trial.unknown"), "/stimulusframes", {QStringLiteral("load"), QStringLiteral("runElement")}, QString(),
         int(vortelan::ElementType::trial), QStringLiteral("t")},
        {QString(), "/latencydistribution", {QStringLiteral("execute")}, QStringLiteral("monkey"), -1, QString()},
        // Outside any element nothing runs.
        {QString(), "\n\n<trial", {}, QString(), -1, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caretAt.constData());
        runtime.calls.clear();
        statuses.clear();
        int caretLine = 0;
        int caretIndex = 0;
        // One byte past the start of the needle puts the caret inside the word. For the needle
        // that begins with two line ends it is the blank line between the text and the trial,
        // which belongs to no element.
        editor()->lineIndexFromPosition(position(c.caretAt) + 1, &caretLine, &caretIndex);
        editor()->setCursorPosition(caretLine, caretIndex);
        InteractiveScope scope;
        answerSubjectIds(QStringLiteral("1"), QStringLiteral("1"));
        const bool ok = controller->runElement(c.name);
        // An element run makes two calls, load and then runElement, so its details are in
        // calls[1]. The monkey element runs the whole script in a single execute, found in
        // calls[0].
        EXPECT_EQ(runtime.callNames(), c.calls);
        EXPECT_EQ(ok, !c.calls.isEmpty());
        // This text is set before it is known whether there is an element to run. When there is
        // none, an empty status follows and clears it.
        EXPECT_EQ(statuses.value(0), QStringLiteral("Running selected element..."));
        if (c.calls.isEmpty()) {
            EXPECT_EQ(statuses.last(), QString());
            // Whatever the modal check armed: nothing asked, so close it ourselves.
            QApplication::processEvents();
            continue;
        }
        if (!c.runMode.isEmpty()) {
            EXPECT_EQ(runtime.calls[0].runMode, c.runMode);
        } else {
            EXPECT_EQ(runtime.calls[1].elementType, c.elementType);
            EXPECT_EQ(runtime.calls[1].elementName, c.elementName);
        }
        EXPECT_EQ(statuses.last(), QStringLiteral("Run complete. No errors were encountered."));
    }
}

TEST_F(ScriptRunTest, ANewDocumentWhoseSaveIsCancelledRunsNothing)
{
    // Without a path the document counts as new, so the commands have to ask for a file name
    // before they can run.
    controller->documentHandle()->setPath(QString());
    // An empty list is the answer of a file dialog that was cancelled.
    platform::setFileDialogRecorder([](const platform::FileDialogRequest&) { return QStringList(); });
    editor()->setCursorPosition(lineOf(position("/validresponse")), 1);
    const std::function<bool()> commands[] = {
        [this] { return controller->runWithParameters(QString(), QStringLiteral("1"), QStringLiteral("1"), QString(), QString()); },
        [this] { return controller->validateScript(); },
        [this] { return controller->runElement(QStringLiteral("trial.t")); },
    };
    for (const auto& command : commands) {
        statuses.clear();
        EXPECT_FALSE(command());
        ASSERT_FALSE(statuses.isEmpty());
        // A cancelled save is not reported as a cancelled run, nor as a complete one.
        EXPECT_NE(statuses.last(), QStringLiteral("Run canceled."));
        EXPECT_FALSE(statuses.last().startsWith(QStringLiteral("Run complete")));
    }
    EXPECT_TRUE(runtime.calls.isEmpty());
    // An empty document "runs" at once, without a dialog.
    load("");
    EXPECT_TRUE(controller->runWithParameters(QString(), QStringLiteral("1"), QStringLiteral("1"), QString(), QString()));
    EXPECT_TRUE(runtime.calls.isEmpty());
}

TEST_F(ScriptRunTest, TheLinksKeyReachesNoStatusNoMessageAndNoSetting)
{
    runtime.messages = {FakeRuntime::message(DiagnosticMessage::ScriptWarning, QStringLiteral("w"), QStringLiteral("trial"),
                                             QStringLiteral("t"))};
    // The fourth argument is the link's key and the fifth its finish page. The warning set up
    // above gives the run a message to deal with too.
    EXPECT_TRUE(controller->runWithParameters(QStringLiteral("monkey"), QStringLiteral("1"), QStringLiteral("1"),
                                              QStringLiteral("s3cret-key"), QStringLiteral("done.htm")));
    for (const QString& status : qAsConst(statuses))
        EXPECT_FALSE(status.contains(QStringLiteral("s3cret"))) << qPrintable(status);
    ASSERT_EQ(runtime.calls.size(), 1);
    const FakeRuntime::Call& call = runtime.calls[0];
    // The key may not turn up in any field of the recorded call, the password included. The finish
    // page must arrive, which shows that the link's other values are still passed on.
    for (const QString& part : {call.path, call.text, call.groupId, call.subjectId, call.runMode, call.finishPage, call.password})
        EXPECT_FALSE(part.contains(QStringLiteral("s3cret")));
    EXPECT_EQ(call.finishPage, QStringLiteral("done.htm"));
    // Reads the settings file from disk as raw text, so the key would be found under whatever
    // setting it had been stored.
    EXPECT_FALSE(testsupport::readFile(settingsStoreFile()).contains("s3cret"));
    EXPECT_FALSE(controller->password().contains(QStringLiteral("s3cret")));
}

// The real runtime builds the script; the ids it asks for are given in its dialog.
TEST_F(ScriptControllerTest, ValidationWithTheRuntimeMarksTheLineOfAnUnknownAttribute)
{
    // The runtime's messages reach the proxy as in the program.
    vortelan::initializeHostSettings(&runtimeNotifyCallback, &runtimeDebugCallback);
    // A shared_ptr built with a deleter runs it even when the pointer is null, which a unique_ptr
    // would not do. It works as a guard that removes the callbacks however the test ends, so that
    // later tests do not get this runtime's messages.
    const std::shared_ptr<void> uninstall(nullptr, [](void*) { vortelan::initializeHostSettings(nullptr, nullptr); });
    // A path has to be set, because a document without one asks to be saved before it validates.
    controller->documentHandle()->setPath(dir.filePath(QStringLiteral("v.vtx")));
    QStringList statuses;
    QObject::connect(controller.get(), &DocumentController::statusChanged,
                     [&statuses](const QString& status) { statuses << status; });
    const auto validate = [this] {
        return controller->validateScript();
    };

    // A bare name at the end of an element's body is an unknown setting, which fails the build.
    load("<text a>\n/items = (\"x\")\n</text>\n<trial t>\n/stimulusframes = [1 = a]\n/validresponse = (\" \")\n</trial>\n");
    EXPECT_TRUE(validate());
    EXPECT_EQ(statuses, QStringList({QStringLiteral("Validating script syntax..."),
                                     QStringLiteral("Validation succeeded. No errors were found.")}));

    statuses.clear();
    // A bare name at the end of an element's body is an unknown setting, which fails the build.
    load("<text a>\n/items = (\"x\")\n</text>\n<trial t>\n/stimulusframes = [1 = a]\n/validresponse = (\" \")\n"
         "</trial>\n<block b>\n/nosuchsetting\n</block>\n");
    EXPECT_FALSE(validate());
    EXPECT_EQ(statuses.last(), QStringLiteral("Validation failed. The script contains errors."));
    bool annotated = false;
    for (int line = 0; line < editor()->lines(); ++line) {
        if (editor()->annotation(line).isEmpty())
            continue;
        annotated = true;
        EXPECT_EQ(line, 8) << qPrintable(editor()->annotation(line));
        EXPECT_TRUE(editor()->annotation(line).startsWith(QStringLiteral(" error: "))) << qPrintable(editor()->annotation(line));
        EXPECT_NE(editor()->markersAtLine(line), 0u);
    }
    // Without this the loop would also pass if no line were annotated.
    EXPECT_TRUE(annotated);
}

namespace {

// The controller's signals about a running command, in order.
QStringList* logCommandSignals(ScriptController& controller, QStringList& log)
{
    // All three signals write to one list, which lets a test check their order among each other as
    // well as their number. The bool is written as a digit, so "canSave 0" means that saving is
    // blocked.
    QObject::connect(&controller, &DocumentController::isCommandRunningChanged, [&log] { log << QStringLiteral("running"); });
    QObject::connect(&controller, &DocumentController::canSaveChanged,
                     [&log](bool can) { log << QStringLiteral("canSave %1").arg(can); });
    QObject::connect(&controller, &DocumentController::statusChanged, [&log](const QString& text) { log << text; });
    return &log;
}

} // namespace

TEST_F(ScriptControllerTest, FormattingAnnouncesItselfAndEndsBeautifiedOrStopped)
{
    const QByteArray text = "<trial t>\n/ontrialbegin = [a=1;b=2]\n</trial>\n";
    load(text);
    QStringList log;
    logCommandSignals(*controller, log);
    // The command returns while the format is still running. The first three signals have come by
    // then, and the other three arrive through the event loop.
    EXPECT_TRUE(controller->apply(DocumentController::FormatDocument));
    EXPECT_EQ(log, QStringList({QStringLiteral("running"), QStringLiteral("canSave 0"), QStringLiteral("Formatting Script...")}));
    // The argument -1 asks whether any command is running, and a command's number asks for that
    // one alone.
    EXPECT_TRUE(controller->isCommandRunning(-1));
    EXPECT_TRUE(controller->isCommandRunning(DocumentController::FormatDocument));
    EXPECT_FALSE(controller->canSave());
    // A second start while it runs changes nothing.
    EXPECT_TRUE(controller->apply(DocumentController::FormatDocument));
    // Still the three entries of the first start, so the second call answered true without
    // announcing anything.
    EXPECT_EQ(log.size(), 3);
    // Three entries from the start and three from the end make six. The wait runs the event loop,
    // which the format needs to go on, and a timeout prints what had arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.size() == 6; }, 20000)) << qPrintable(log.join(QLatin1Char('|')));
    // Saving is allowed again before the closing status appears, and the change of the running
    // state comes last.
    EXPECT_EQ(log.mid(3), QStringList({QStringLiteral("canSave 1"), QStringLiteral("Script Format Beautified."),
                                       QStringLiteral("running")}));
    EXPECT_FALSE(controller->isCommandRunning(-1));
    EXPECT_EQ(editor()->text(), QStringLiteral("<trial t>\n/ ontrialbegin = [\n\ta=1;\n\tb=2\n]\n</trial>\n"));

    // Stopped, a format says so rather than that it beautified; one undo gives the text back.
    load(text);
    log.clear();
    controller->apply(DocumentController::FormatDocument);
    EXPECT_TRUE(controller->stopCommand());
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.size() == 6; }, 20000)) << qPrintable(log.join(QLatin1Char('|')));
    EXPECT_EQ(log.mid(3), QStringList({QStringLiteral("canSave 1"), QStringLiteral("Script formatting stopped."),
                                       QStringLiteral("running")}));
    editor()->undo();
    EXPECT_EQ(editor()->text(), QString::fromUtf8(text));
    // Idle, the stop command has nothing to stop.
    log.clear();
    EXPECT_TRUE(controller->stopCommand());
    QApplication::processEvents();
    EXPECT_TRUE(log.isEmpty());
}

// A session that lost text: typed at the top of the stroop example, the monkey element gone to from
// the explorer and copied, End and Shift+Down from its first line, Format Document, then Delete. The
// format keeps the selection on the text it held, so the Delete takes that and nothing else.
TEST_F(ScriptControllerTest, AfterAFormatTheNextKeyReplacesOnlyWhatWasSelected)
{
    load(testsupport::readFile(QStringLiteral(VORTELAN_SOURCE_DIR "/examples/stroop.vtx")));
    focusEditor();
    editor()->SendScintilla(QsciScintillaBase::SCI_DOCUMENTSTART);
    QTest::keyClicks(editor(), QStringLiteral(".o"));
    QTest::keyClick(editor(), Qt::Key_Backspace);
    QTest::keyClicks(editor(), QStringLiteral("%>i%"));
    QTest::keyClick(editor(), Qt::Key_Backspace);
    // Looked up after the typing, because the text typed at the top has moved everything behind
    // it.
    const int monkey = position("<monkey>");
    controller->goToPosition(DocumentPosition::fromRange(controller->documentHandle(), monkey, monkey));
    ASSERT_EQ(selection(), QStringLiteral("<monkey>"));
    controller->copy();
    // End puts the caret behind the tag and drops the selection. Shift+Down then keeps the column:
    // the tag is 8 characters long, so the selection takes in the line end and the 8 characters of
    // "/latency".
    QTest::keyClick(editor(), Qt::Key_End);
    QTest::keyClick(editor(), Qt::Key_Down, Qt::ShiftModifier);
    ASSERT_EQ(selection(), QStringLiteral("\n/latency"));

    ASSERT_TRUE(controller->apply(DocumentController::FormatDocument));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isCommandRunning(-1); }, 30000));
    const QString formatted = editor()->text();
    // Compared without blanks, because the format may change the spaces around the selected text
    // but not the text itself.
    EXPECT_EQ(editortest::withoutBlanks(selection().toUtf8()), QByteArray("/latency"));
    EXPECT_EQ(lineOf(int(editor()->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS))), lineOf(position("latencydistribution")));
    // The offsets are read before the key press, as Delete removes the selection.
    const int start = int(editor()->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART));
    const int end = int(editor()->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND));
    QTest::keyClick(editor(), Qt::Key_Delete);
    // Scintilla's offsets count bytes, so the range is cut from the UTF-8 form of the formatted
    // text and the rest turned back into a string.
    EXPECT_EQ(editor()->text(), QString::fromUtf8(formatted.toUtf8().remove(start, end - start)));
    // A text with n line ends has n + 1 lines. The selection held exactly one line end, so after
    // the Delete the number of lines equals the line ends counted before it.
    EXPECT_EQ(editor()->lines(), formatted.count(QLatin1Char('\n')));
}

TEST_F(ScriptControllerTest, ADocumentClosedWhileItFormatsTakesTheFormatWithIt)
{
    load(editortest::generatedScript(30));
    controller->apply(DocumentController::FormatDocument);
    // Into the passes, then the document goes.
    QTest::qWait(120);
    // Here it is the pointer's own reset, which destroys the controller in the middle of its
    // command.
    controller.reset();
    // The event loop runs on for a while, so that any step of the format still queued gets its
    // chance to touch the destroyed document. Getting through this without a crash is the whole
    // test.
    QTest::qWait(200);
    SUCCEED();
}

TEST_F(ScriptControllerTest, AnEmptyScriptAnswersNothingAndPositionsElsewhereLeaveTheFocusAlone)
{
    load("");
    // Both outputs start with values that are not the expected ones, so the checks prove that
    // elementAtCaret sets them even when it finds nothing.
    int type = 0;
    QString name = QStringLiteral("x");
    controller->elementAtCaret(type, name);
    EXPECT_EQ(type, -1);
    EXPECT_EQ(name, QString());
    for (const QString& answer : {controller->elementNameAtCaret(false), controller->elementNameAt(0, false), controller->helpTopic(),
                                  controller->queryText(), editor()->elementName(1), editor()->helpTopic(), controller->text(0)})
        EXPECT_EQ(answer, QString());
    EXPECT_TRUE(controller->findReferences(QStringLiteral("t")).isEmpty());
    EXPECT_TRUE(controller->lookupElement(QStringLiteral("trial.t")).isEmpty());

    // A position that names nothing here neither moves the caret nor takes the focus.
    load("<trial t>\n</trial>\n");
    // The line edit sits in the same window as the editor, so the focus can move between the two
    // without the active window changing.
    QLineEdit elsewhere(controller->container());
    elsewhere.show();
    QApplication::setActiveWindow(controller->container());
    elsewhere.setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(elsewhere.hasFocus());
    ScriptController other;
    for (const DocumentPosition& position :
         {DocumentPosition(), DocumentPosition::fromLineColumn(other.documentHandle(), 1, 0),
          DocumentPosition::fromElement(controller->documentHandle(), QStringLiteral("trial.none"), QString())}) {
        controller->goToPosition(position);
        EXPECT_TRUE(elsewhere.hasFocus());
        EXPECT_FALSE(editor()->hasSelectedText());
    }
    // The counterpart to the loop: a position that does name something takes the focus. It shows
    // that the checks above could have failed.
    controller->goToPosition(DocumentPosition::fromElement(controller->documentHandle(), QStringLiteral("trial.t"), QString()));
    EXPECT_TRUE(editor()->hasFocus());
}

TEST_F(ScriptControllerTest, TheInsertMenuAndTheCompletionListOfferWhatFitsTheCaret)
{
    load("<trial t>\n\n</trial>\n");
    // The caret goes to the empty line between the tags, inside the trial but on none of its
    // settings.
    editor()->setCursorPosition(1, 0);
    QMenu menu;
    controller->fillInsertMenu(&menu);
    // Inside a trial: the trial's attributes, under their own submenu.
    QStringList texts;
    // Entries of a submenu are collected as "submenu/entry", so the check also proves which
    // submenu an attribute is in. Only one level is followed.
    for (QAction* action : menu.actions()) {
        texts << action->text();
        if (action->menu())
            for (QAction* entry : action->menu()->actions())
                texts << action->text() + QLatin1Char('/') + entry->text();
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("Attribute/validresponse"))) << qPrintable(texts.join(QLatin1Char('|')));

    focusEditor();
    EXPECT_TRUE(controller->apply(DocumentController::ShowAutoComplete));
    // An ASSERT, because the pointer is used right after. Closing the popups only hides the list,
    // and the editor can still be asked for it.
    ASSERT_NE(editor()->autoCompleteView(), nullptr);
    EXPECT_TRUE(editor()->autoCompleteView()->isVisible());
    controller->closePopups();
    EXPECT_FALSE(editor()->autoCompleteView()->isVisible());
}
