#include "DocumentTestSupport.h"
#include "EditorTestSupport.h"
#include "SettingsStore.h"

#include "support/TestSupport.h"

#include "workbench/MainWindow.h"
#include "workbench/editor/ScriptController.h"

#include "workbench/editor/ScriptBeautifier.h"
#include "workbench/editor/VTScintilla.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using editortest::EditorWithModel;

// The debug output of the code under test, while one is installed.
QStringList* debugLines = nullptr;

void recordDebug(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (debugLines && type == QtDebugMsg)
        *debugLines << message;
}

// A beautifier over a real editor and its model. Its steps go through a single-shot timer of the
// test's own, which writes down each delay asked for and fires at once: no test waits for or reads
// elapsed time.
struct ScriptBeautifierTest : ::testing::Test
{
    EditorWithModel h;
    QObject owner;
    QPointer<ScriptBeautifier> beautifier = new ScriptBeautifier(&h.editor, &owner);
    QList<int> delays;

    void SetUp() override { injectTimer(*beautifier); }

    void injectTimer(ScriptBeautifier& target)
    {
        target.setSingleShot([this](int delayMs, QObject* context, std::function<void()> shot) {
            delays << delayMs;
            QTimer::singleShot(0, context, std::move(shot));
        });
    }
    void load(const QByteArray& text)
    {
        h.load(text);
        h.styleTo(h.length());
        h.editor.SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    }
    // Runs a whole format; false when completed() did not come (a guard, not a measure).
    bool format(ScriptBeautifier& target)
    {
        QSignalSpy completed(&target, &ScriptBeautifier::completed);
        target.start();
        return completed.wait(30000) && completed.count() == 1;
    }
    // As a string: a failure then shows the text itself.
    QString text() const { return QString::fromUtf8(h.text()); }
    void undoOnce()
    {
        h.editor.undo();
    }

    int anchor() const { return int(h.editor.SendScintilla(QsciScintillaBase::SCI_GETANCHOR)); }
    int caret() const { return int(h.editor.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS)); }
    void select(int anchorAt, int caretAt)
    {
        h.editor.SendScintilla(QsciScintillaBase::SCI_SETSEL, (unsigned long)anchorAt, long(caretAt));
    }
    // The text with its selection written in: "@" at the anchor and "^" at the caret, or "^" alone
    // where nothing is selected.
    QString marked() const
    {
        QByteArray text = h.text();
        const int a = anchor();
        const int c = caret();
        text.insert(qMax(a, c), a > c ? "@" : "^");
        if (a != c)
            text.insert(qMin(a, c), a > c ? "^" : "@");
        return QString::fromUtf8(text);
    }
    // Loads a text marked so.
    void loadMarked(const QByteArray& markedText)
    {
        const int c = markedText.indexOf('^');
        const int a = markedText.indexOf('@');
        QByteArray text = markedText;
        text.remove(qMax(a, c), 1);
        if (a >= 0)
            text.remove(qMin(a, c), 1);
        const int caretAt = a >= 0 && a < c ? c - 1 : c;
        load(text);
        select(a < 0 ? caretAt : a > c ? a - 1 : a, caretAt);
    }
};

// A caret or an end of a selection at position of before, at to in after, the same text formatted:
// the non-blank text before it is the same, and so is a non-blank character right after it, or for
// the later end of a selection (which takes in no whitespace added there) right before it.
void expectOnTheSameText(const QByteArray& before, int position, const QByteArray& after, int to, const QString& what,
                         bool endsSelection = false)
{
    EXPECT_EQ(editortest::withoutBlanks(after.left(to)), editortest::withoutBlanks(before.left(position))) << qPrintable(what);
    const int next = endsSelection ? position - 1 : position;
    if (next >= 0 && next < before.size() && !QChar::fromLatin1(before[next]).isSpace()) {
        EXPECT_EQ(after.mid(endsSelection ? to - 1 : to, 1), before.mid(next, 1)) << qPrintable(what);
    }
}

TEST_F(ScriptBeautifierTest, LaysOutAttributesAndExpressionLists)
{
    struct Case
    {
        const char* input;
        const char* output;
    };
    const QByteArray trial = "<trial t>\n/ ontrialbegin = %1\n</trial>\n";
    const auto inTrial = [&](const char* list) { return QString::fromUtf8(QByteArray(trial).replace("%1", list)); };
    const Case cases[] = {
        {"[if (x) {a=1;b=2} else {a=3}]", "[\n\tif (x) {\n\t\ta=1;\n\t\tb=2\n\t} else {\n\t\ta=3\n\t}\n]"},
        {"[a=1;b=2]", "[\n\ta=1;\n\tb=2\n]"},
        {"[values.a = 1]", "[values.a = 1]"},
        {"[if (x) {}]", "[\n\tif (x) {}\n]"},
        {"[if (x) { }]", "[\n\tif (x) {\n\t}\n]"},
        {"[if (a) b=1 else if (c) b=2 else{b=3}]",
         "[\n\tif (a)\n\t\tb=1\n\telse if (c)\n\t\tb=2\n\telse {\n\t\tb=3\n\t}\n]"},
        // An "else" after two "if"s without braces belongs to the inner one, and a ";" ends both.
        {"[if (a) if (b) c=1 else c=2; d=3]", "[\n\tif (a)\n\t\tif (b)\n\t\t\tc=1\n\t\telse\n\t\t\tc=2;\n\td=3\n]"},
        // The form the language runs: a ";" before each "else". Each "else" still goes with the nearest
        // "if" that has none, and a ";" that no "else" follows ends the bodies.
        {"[if (1 > 2) if (values.x > 0) values.x = 1; else values.x = 2]",
         "[\n\tif (1 > 2)\n\t\tif (values.x > 0)\n\t\t\tvalues.x = 1;\n\t\telse\n\t\t\tvalues.x = 2\n]"},
        {"[if (a) if (b) c=1; else c=2; else c=3; d=4]",
         "[\n\tif (a)\n\t\tif (b)\n\t\t\tc=1;\n\t\telse\n\t\t\tc=2;\n\telse\n\t\tc=3;\n\td=4\n]"},
        // After a block, a ";" ends the chain: an "else" behind it belongs to no "if" (the language
        // refuses it) and stands at the depth of the statements.
        {"[if (x) if (a) {b=1}; else b=2]", "[\n\tif (x)\n\t\tif (a) {\n\t\t\tb=1\n\t\t};\n\telse\n\t\tb=2\n]"},
        {"[if (a) b=1; else if (c) b=2; else b=3]",
         "[\n\tif (a)\n\t\tb=1;\n\telse if (c)\n\t\tb=2;\n\telse\n\t\tb=3\n]"},
        {"[if (a) if (b) c=1; d=2]", "[\n\tif (a)\n\t\tif (b)\n\t\t\tc=1;\n\td=2\n]"},
        {"[if (a) x=1; else if (b) if (c) y=1; else y=2; else y=3]",
         "[\n\tif (a)\n\t\tx=1;\n\telse if (b)\n\t\tif (c)\n\t\t\ty=1;\n\t\telse\n\t\t\ty=2;\n\telse\n\t\ty=3\n]"},
        {"[if (a) {if (b) if (c) d=1 else d=2} else d=3]",
         "[\n\tif (a) {\n\t\tif (b)\n\t\t\tif (c)\n\t\t\t\td=1\n\t\t\telse\n\t\t\t\td=2\n\t} else\n\t\td=3\n]"},
        // The words in capitals, as the language takes them too.
        {"[IF (a) b=1; ELSE If (c) b=2; Else {b=3}]",
         "[\n\tIF (a)\n\t\tb=1;\n\tELSE If (c)\n\t\tb=2;\n\tElse {\n\t\tb=3\n\t}\n]"},
        {"[  a=1;   b=(\"(;\")]", "[\n\ta=1;\n\tb=(\"(;\")\n]"},
        {"[if (s == \"a)\") {t=1}]", "[\n\tif (s == \"a)\") {\n\t\tt=1\n\t}\n]"},
        // Text in UTF-8: a non-breaking space is whitespace like any other.
        {"[a=\"\xc3\xa9\";\xc2\xa0" "b=2]", "[\n\ta=\"\xc3\xa9\";\n\tb=2\n]"},
    };
    for (const Case& c : cases) {
        const QString input = inTrial(c.input);
        load(input.toUtf8());
        ASSERT_TRUE(format(*beautifier)) << c.input;
        EXPECT_EQ(text(), inTrial(c.output)) << c.input;
        // Formatted text stays as it is, and is not even marked as changed again.
        h.editor.setModified(false);
        ASSERT_TRUE(format(*beautifier));
        EXPECT_EQ(text(), inTrial(c.output)) << "second run of " << c.input;
        EXPECT_FALSE(h.editor.isModified()) << c.input;
        // One undo step for the whole first run.
        undoOnce();
        EXPECT_EQ(text(), input) << c.input;
    }

    const Case attributes[] = {
        // After other text on its line an attribute gets a line of its own; an "=" at a line's end
        // gets its value joined on.
        {"<list l>\nx /items=(1)\n</list>\n", "<list l>\nx\n/ items = (1)\n</list>\n"},
        {"<trial t> /timeout=10\n\n\n   /posttrialpause =\n 5\n</trial>\n",
         "<trial t>\n/ timeout = 10\n/ posttrialpause = 5\n</trial>\n"},
        // Blank lines above an attribute that starts its line stay.
        {"<trial t>\n\n\n/timeout    =  1\n</trial>\n", "<trial t>\n\n\n/ timeout = 1\n</trial>\n"},
        {"", ""},
        {"no elements at all\n", "no elements at all\n"},
        // The breaks it makes are the script's own.
        {"<list l>\r\nx /items=(1)\r\n</list>\r\n", "<list l>\r\nx\r\n/ items = (1)\r\n</list>\r\n"},
        {"<trial t>\r\n/ontrialend=[if (x) {a=1;b=2}]\r\n</trial>\r\n",
         "<trial t>\r\n/ ontrialend = [\r\n\tif (x) {\r\n\t\ta=1;\r\n\t\tb=2\r\n\t}\r\n]\r\n</trial>\r\n"},
    };
    for (const Case& c : attributes) {
        load(c.input);
        ASSERT_TRUE(format(*beautifier)) << c.input;
        EXPECT_EQ(text(), QString::fromUtf8(c.output)) << c.input;
    }
}

// The rules are local to each token: elements written side by side on one long line come out as
// they do when each element has a line of its own, less the line breaks between the elements.
TEST_F(ScriptBeautifierTest, ALongOneLineScriptFormatsAsTheSameScriptWrittenOnLines)
{
    const QByteArray onLines = editortest::oneLineElements(200000, "\n");
    const QByteArray oneLine = QByteArray(onLines).replace("\n", "");
    ASSERT_EQ(oneLine.count('\n'), 0);
    load(onLines);
    ASSERT_TRUE(format(*beautifier));
    const QByteArray formattedOnLines = h.text();
    load(oneLine);
    ASSERT_TRUE(format(*beautifier));
    const QByteArray formatted = h.text();
    // The separators are the only line breaks before a "<".
    EXPECT_EQ(formatted, QByteArray(formattedOnLines).replace("\n<", "<"));
    EXPECT_EQ(formatted.left(200),
              QByteArray("<text t0>\n/ items = (\"word 0\")\n/ txcolor = blue</text><trial r0>\n/ stimulusframes = "
                         "[1=t0]\n/ validresponse = (\" \")\n/ ontrialend = [\n\tif (trial.r0.correct) {\n\t\tvalues.n"
                         "=values.n+1;\n\t\tvalues.m=\"ok\"\n\t} else\n\t\tvalues.n=0\n]\n/ timeout = 1000</trial>")
                  .left(200));
    // The model followed the one replacement of each pass: once the view has asked for the rest of
    // the text, reading it afresh finds the same.
    h.styleTo(h.length());
    const QString outline = editortest::outlineOf(h.model);
    h.model.refresh();
    EXPECT_EQ(editortest::outlineOf(h.model), outline);
    undoOnce();
    EXPECT_EQ(h.text(), oneLine);
}

TEST_F(ScriptBeautifierTest, AListWithoutItsEndIsLeftAloneAndSaysSo)
{
    // The list of t runs to the end of its element; the one of u, after it, is laid out as usual.
    const QByteArray unclosed = "<trial t>\n/ ontrialend = [a=1;b=2\n</trial>\n";
    const QByteArray input = unclosed + "<trial u>\n/ ontrialbegin = [a=1;b=2]\n</trial>\n";
    load(input);
    QStringList lines;
    debugLines = &lines;
    const QtMessageHandler previous = qInstallMessageHandler(recordDebug);
    const bool done = format(*beautifier);
    qInstallMessageHandler(previous);
    debugLines = nullptr;
    ASSERT_TRUE(done);
    EXPECT_EQ(lines.count(QStringLiteral("We didn't find an end for the current expression list! Punting!")), 1)
        << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(text(), QString::fromUtf8(unclosed + "<trial u>\n/ ontrialbegin = [\n\ta=1;\n\tb=2\n]\n</trial>\n"));
}

TEST_F(ScriptBeautifierTest, ARunIsAZeroShotThenFourStepsFiftyApartWithTheEditorLockedMeanwhile)
{
    load("<trial t>\n/timeout=1\n</trial>\n");
    QSignalSpy completed(beautifier.data(), &ScriptBeautifier::completed);
    // Idle: a stop does nothing and says nothing.
    EXPECT_TRUE(beautifier->stop());

    QList<bool> enabledAtSteps;
    beautifier->setSingleShot([&](int delayMs, QObject* context, std::function<void()> shot) {
        delays << delayMs;
        enabledAtSteps << h.editor.isEnabled();
        QTimer::singleShot(0, context, std::move(shot));
    });
    beautifier->start();
    EXPECT_TRUE(beautifier->isRunning());
    EXPECT_FALSE(h.editor.isEnabled());
    EXPECT_EQ(h.editor.SendScintilla(QsciScintillaBase::SCI_GETCURSOR), QsciScintillaBase::SC_CURSORWAIT);
    beautifier->start(); // ignored while running
    ASSERT_TRUE(completed.wait(30000));
    EXPECT_EQ(completed.count(), 1);
    EXPECT_FALSE(beautifier->isRunning());
    // 0 ms to the first pass, 50 ms before each of the other three steps and before the last, which
    // announces the end 1 ms later.
    EXPECT_EQ(delays, (QList<int>{0, 50, 50, 50, 50, 1}));
    EXPECT_EQ(enabledAtSteps, (QList<bool>{false, false, false, false, true, true}));
    EXPECT_TRUE(h.editor.isEnabled());
    EXPECT_EQ(h.editor.SendScintilla(QsciScintillaBase::SCI_GETCURSOR), QsciScintillaBase::SC_CURSORNORMAL);
    EXPECT_EQ(text(), QStringLiteral("<trial t>\n/ timeout = 1\n</trial>\n"));
    // The outline followed the edits.
    EXPECT_EQ(h.model.elementsNamed(QStringLiteral("trial.t")).first()->attributes().first()->position(),
              h.position("timeout"));
    QCoreApplication::processEvents();
    EXPECT_EQ(completed.count(), 1);
}

// The passes only move whitespace: the caret stays at the text it was at, and a selection holds the
// same text, whichever way it was made.
TEST_F(ScriptBeautifierTest, TheCaretAndTheSelectionStayOnTheirText)
{
    struct Case
    {
        const char* input;
        const char* output;
    };
    const Case cases[] = {
        {"^<trial t> /timeout=10\n</trial>\n", "^<trial t>\n/ timeout = 10\n</trial>\n"},
        // Right after a token, and right before one where a line break comes between them.
        {"<trial t>^ /timeout=10\n</trial>\n", "<trial t>^\n/ timeout = 10\n</trial>\n"},
        {"<trial t> ^/timeout=10\n</trial>\n", "<trial t>\n^/ timeout = 10\n</trial>\n"},
        {"<trial t>^/timeout=10\n</trial>\n", "<trial t>\n^/ timeout = 10\n</trial>\n"},
        {"<trial t> /time^out=10\n</trial>\n", "<trial t>\n/ time^out = 10\n</trial>\n"},
        {"<trial t> /timeout    ^=  10\n</trial>\n", "<trial t>\n/ timeout ^= 10\n</trial>\n"},
        {"<trial t> /timeout  ^  =  10\n</trial>\n", "<trial t>\n/ timeout^ = 10\n</trial>\n"},
        {"<trial t> /timeout=10\n</trial>\n^", "<trial t>\n/ timeout = 10\n</trial>\n^"},
        // From the end of an element's first line into the next one.
        {"<monkey>@\n/latency^distribution=normal(650, 120)\n</monkey>\n",
         "<monkey>@\n/ latency^distribution = normal(650, 120)\n</monkey>\n"},
        {"<trial t>\n/ontrialend=[@a=1;b=2^]\n</trial>\n", "<trial t>\n/ ontrialend = [\n\t@a=1;\n\tb=2^\n]\n</trial>\n"},
        {"<trial t>\n/ontrialend=[if (x) {a=1} else ^b=2@]\n</trial>\n",
         "<trial t>\n/ ontrialend = [\n\tif (x) {\n\t\ta=1\n\t} else\n\t\t^b=2@\n]\n</trial>\n"},
        // Whitespace added at the ends of a selection stays out of it.
        {"<list l>\n/@items^=(1)\n</list>\n", "<list l>\n/ @items^ = (1)\n</list>\n"},
        // Backwards, over all the elements.
        {"^<trial t>\n/ontrialend=[if (x) {a=1} else b=2]\n</trial>\n<list l>\nx /items=(1)@\n</list>\n",
         "^<trial t>\n/ ontrialend = [\n\tif (x) {\n\t\ta=1\n\t} else\n\t\tb=2\n]\n</trial>\n<list l>\nx\n/ items = "
         "(1)@\n</list>\n"},
        {"@<trial t> /timeout=10\n</trial>\n^", "@<trial t>\n/ timeout = 10\n</trial>\n^"},
        // Whitespace alone, of which less is left.
        {"<trial t> /timeout@    ^=  10\n</trial>\n", "<trial t>\n/ timeout@ ^= 10\n</trial>\n"},
    };
    for (const Case& c : cases) {
        loadMarked(c.input);
        ASSERT_EQ(marked(), QString::fromUtf8(c.input));
        ASSERT_TRUE(format(*beautifier)) << c.input;
        EXPECT_EQ(marked(), QString::fromUtf8(c.output)) << c.input;
    }
}

// Wherever the caret is, alone or with a selection over the characters before or after it, it is on
// the same text after a format.
TEST_F(ScriptBeautifierTest, FromEveryPositionTheCaretAndTheSelectionKeepTheirText)
{
    const QByteArray script = "<trial t> /timeout=10\n/ontrialend=[if (x) {a=1;b=2} else b=3]\n</trial>\n"
                              "<list l>\nx /items=(1)\n</list>\n";
    for (int position = 0; position <= script.size(); ++position) {
        for (const int span : {0, 9, -9}) {
            const int other = qBound(0, position + span, int(script.size()));
            load(script);
            select(other, position);
            ASSERT_TRUE(format(*beautifier));
            const QByteArray after = h.text();
            const QString what = QStringLiteral("caret %1, anchor %2: %3").arg(position).arg(other).arg(marked());
            expectOnTheSameText(script, position, after, caret(), what, position > other);
            expectOnTheSameText(script, other, after, anchor(), what, other > position);
        }
    }
}

// Several selections each keep their text, and a rectangle its corners.
TEST_F(ScriptBeautifierTest, SeveralSelectionsAndARectangleStayOnTheirText)
{
    const QByteArray script = "<list l>\n/items=(1)\n/select=noreplace\n</list>\n";
    load(script);
    const int items = h.position("items");
    const int replace = h.position("replace");
    h.editor.SendScintilla(QsciScintillaBase::SCI_SETSELECTION, (unsigned long)items, long(items + 5));
    h.editor.SendScintilla(QsciScintillaBase::SCI_ADDSELECTION, (unsigned long)(replace + 7), long(replace));
    ASSERT_TRUE(format(*beautifier));
    ASSERT_EQ(text(), QStringLiteral("<list l>\n/ items = (1)\n/ select = noreplace\n</list>\n"));
    ASSERT_EQ(h.editor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONS), 2);
    QStringList selected;
    for (unsigned long i = 0; i < 2; ++i) {
        const int start = int(h.editor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONNSTART, i));
        const int end = int(h.editor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONNEND, i));
        selected << QString::fromUtf8(h.text().mid(start, end - start));
    }
    EXPECT_EQ(selected, (QStringList{"items", "replace"}));
    EXPECT_EQ(h.editor.SendScintilla(QsciScintillaBase::SCI_GETMAINSELECTION), 1);
    EXPECT_EQ(caret(), h.position("replace") + 7);

    load(script);
    const int corner = h.position("/select") + 4;
    h.editor.SendScintilla(QsciScintillaBase::SCI_SETRECTANGULARSELECTIONANCHOR, (unsigned long)items);
    h.editor.SendScintilla(QsciScintillaBase::SCI_SETRECTANGULARSELECTIONCARET, (unsigned long)corner);
    ASSERT_TRUE(format(*beautifier));
    ASSERT_TRUE(h.editor.SendScintilla(QsciScintillaBase::SCI_SELECTIONISRECTANGLE));
    const auto rectangle = [this](int message) { return int(h.editor.SendScintilla(message)); };
    expectOnTheSameText(script, items, h.text(), rectangle(QsciScintillaBase::SCI_GETRECTANGULARSELECTIONANCHOR), "anchor");
    expectOnTheSameText(script, corner, h.text(), rectangle(QsciScintillaBase::SCI_GETRECTANGULARSELECTIONCARET), "caret",
                        true);
}

// Disabled while it runs, the editor loses the keyboard focus to the next widget of its window. The
// editor that had it has it back at the end or after a stop, its caret in view; a focus that was
// elsewhere at the start stays there.
TEST_F(ScriptBeautifierTest, TheEditorThatHadTheFocusHasItBackWithItsCaretInView)
{
    struct Case
    {
        const char* name;
        bool editorFocused;
        bool stopped;
    };
    const Case cases[] = {
        {"a run to its end", true, false},
        {"a run stopped at once", true, true},
        {"the focus on another widget", false, false},
    };
    for (const Case& c : cases) {
        QWidget window;
        window.resize(640, 400);
        auto* editor = new VTScintilla(nullptr, &window);
        editor->setGeometry(0, 0, 640, 360);
        auto* other = new QLineEdit(&window);
        other->setGeometry(0, 370, 640, 30);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        editor->SendScintilla(QsciScintillaBase::SCI_SETTEXT, editortest::generatedScript(40).constData());
        editor->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
        editor->setFirstVisibleLine(0);
        QWidget* focused = c.editorFocused ? static_cast<QWidget*>(editor) : other;
        focused->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), focused) << c.name;
        ScriptBeautifier run(editor);
        injectTimer(run);
        QSignalSpy completed(&run, &ScriptBeautifier::completed);
        run.start();
        ASSERT_NE(window.focusWidget(), editor) << c.name << ": the disabled editor kept the focus";
        if (c.stopped)
            run.stop();
        ASSERT_TRUE(completed.wait(30000)) << c.name;
        const int caretLine = int(editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION,
                                                        editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS)));
        const int firstShown = editor->firstVisibleLine();
        const bool caretShown = caretLine >= firstShown
                                && caretLine < firstShown + int(editor->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN));
        if (c.editorFocused) {
            EXPECT_EQ(QApplication::focusWidget(), editor) << c.name;
            EXPECT_TRUE(caretShown) << c.name;
        } else {
            EXPECT_EQ(QApplication::focusWidget(), other) << c.name;
            EXPECT_EQ(firstShown, 0) << c.name;
        }
    }
}

// A script long enough that its first pass handles hundreds of tokens, each followed by a slice of
// event processing. A zero-interval timer started with the run fires in those slices; its tenth
// shot, well inside the first pass, does what the case asks.
struct ScriptBeautifierInterruptTest : ScriptBeautifierTest
{
    QByteArray script = editortest::generatedScript(40).replace(" = ", "=");
    QString input = QString::fromUtf8(script);
    QTimer ticker;
    int ticks = 0;

    void startThenDuringTheFirstPass(ScriptBeautifier& target, std::function<void()> action)
    {
        ticks = 0;
        ticker.setInterval(0);
        QObject::disconnect(&ticker, nullptr, nullptr, nullptr);
        QObject::connect(&ticker, &QTimer::timeout, [this, action] {
            if (++ticks == 10) {
                ticker.stop();
                action();
            }
        });
        target.start();
        ticker.start();
    }
};

TEST_F(ScriptBeautifierInterruptTest, AStopMidwayKeepsTheEditsAsOneUndoStepAndEndsTheRun)
{
    load(script);
    QSignalSpy completed(beautifier.data(), &ScriptBeautifier::completed);
    startThenDuringTheFirstPass(*beautifier, [this] { EXPECT_TRUE(beautifier->stop()); });
    ASSERT_TRUE(completed.wait(30000));
    EXPECT_FALSE(beautifier->isRunning());
    // Stopped in the first pass: no further step was armed, only the end's announcement (5 ms).
    EXPECT_EQ(delays, (QList<int>{0, 5}));
    const QString partly = text();
    EXPECT_NE(partly, input);
    EXPECT_TRUE(h.editor.isEnabled());
    QCoreApplication::processEvents();
    EXPECT_EQ(completed.count(), 1);
    EXPECT_EQ(text(), partly);
    undoOnce();
    EXPECT_EQ(text(), input);
}

// Stopped midway, the format has written back the edits it made so far, from the end of the script
// (the spaces around the last attribute's "=", at least): a selection from right after that "=" to
// the script's end, written backwards, is on its text all the same.
TEST_F(ScriptBeautifierInterruptTest, AStopMidwayLeavesTheSelectionOnItsText)
{
    load(script);
    const int from = h.position("/trials=") + 8;
    const int end = h.length();
    select(end, from);
    QSignalSpy completed(beautifier.data(), &ScriptBeautifier::completed);
    startThenDuringTheFirstPass(*beautifier, [this] { beautifier->stop(); });
    ASSERT_TRUE(completed.wait(30000));
    const QByteArray after = h.text();
    ASSERT_NE(after, script);
    expectOnTheSameText(script, from, after, caret(), "caret");
    expectOnTheSameText(script, end, after, anchor(), "anchor", true);
}

TEST_F(ScriptBeautifierInterruptTest, TheOwnerOrTheEditorGoingDuringAPassEndsItSafely)
{
    // The owner goes: the editor is left enabled with its undo group closed.
    load(script);
    startThenDuringTheFirstPass(*beautifier, [this] { delete beautifier.data(); });
    for (int i = 0; i < 50 && beautifier; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_FALSE(beautifier);
    EXPECT_TRUE(h.editor.isEnabled());
    const QString partly = text();
    EXPECT_NE(partly, input);
    undoOnce();
    EXPECT_EQ(text(), input);

    // The editor goes: the remaining steps run without it and the run still completes.
    auto* editor = new VTScintilla(nullptr);
    ScriptModel model;
    model.setEditor(editor);
    editor->SendScintilla(QsciScintillaBase::SCI_SETTEXT, script.constData());
    ScriptBeautifier other(editor);
    injectTimer(other);
    QSignalSpy completed(&other, &ScriptBeautifier::completed);
    startThenDuringTheFirstPass(other, [editor] { delete editor; });
    ASSERT_TRUE(completed.wait(30000));
    EXPECT_EQ(completed.count(), 1);
    EXPECT_FALSE(other.isRunning());
}

// Closing a script's tab while it formats stops the format; the tab closes once the stop has
// ended the command (nothing asks the tab to close again).
TEST(ScriptFormatCloseTest, AStopDuringADeferredCloseClosesTheTab)
{
    editortest::ensureLanguageLookups();
    removeSettingsStore();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("s.vtx"));
    testsupport::writeFile(path, editortest::generatedScript(40).replace(" = ", "="));
    Answers answers;
    answers.boxAnswers.enqueue(QMessageBox::No); // the partly formatted text is not saved
    auto window = std::make_unique<MainWindow>();
    ASSERT_TRUE(window->openDocuments({path}, true));
    QPointer<DocumentController> document = window->findDocument(path);
    ASSERT_TRUE(qobject_cast<ScriptController*>(document));
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("documentsTabWidget"));
    const int tabsBefore = tabs->count();
    QStringList statuses;
    QObject::connect(document, &DocumentController::statusChanged, [&statuses](const QString& text) { statuses << text; });

    ASSERT_TRUE(document->apply(DocumentController::FormatDocument));
    // Into the passes: the first one has written its edits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return document->isModified(); }, 20000));
    ASSERT_TRUE(document->isCommandRunning(-1));
    window->onTabClose();
    EXPECT_TRUE(document) << "the close waits for the format to end";

    ASSERT_TRUE(QTest::qWaitFor([&] { return !document; }, 20000));
    EXPECT_EQ(tabs->count(), tabsBefore - 1);
    EXPECT_EQ(statuses, (QStringList{"Formatting Script...", "Script formatting stopped."}));
    ASSERT_EQ(answers.boxes.size(), 1);
    EXPECT_EQ(answers.boxes[0].text, QStringLiteral("Save changes to s.vtx?"));
    EXPECT_EQ(testsupport::readFile(path), editortest::generatedScript(40).replace(" = ", "="));
    window.reset();
    removeSettingsStore();
}

} // namespace
