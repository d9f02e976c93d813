// Script documents in the main window with the real runtime behind them: a script file opened and a
// new script typed, saved, validated and run with the automatic responder from the Experiment menu.
#include "DocumentTestSupport.h"
#include "EditorTestSupport.h"
#include "SettingsStore.h"

#include "support/TestSupport.h"
#include "support/peers/HttpPeer.h"

#include "platform/ui/FileDialog.h"
#include "platform/ui/MessageBox.h"
#include "runtime/base/RuntimeHost.h"
#include "workbench/FileFilters.h"
#include "workbench/MainWindow.h"
#include "workbench/MessageListDockWidget.h"
#include "workbench/MessageListModel.h"
#include "workbench/RuntimeCallbacks.h"
#include "workbench/SubjectCodeDialog.h"
#include "workbench/VortelanApp.h"
#include "workbench/editor/ScriptController.h"
#include "workbench/editor/VTScintilla.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QDir>
#include <QJsonDocument>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

namespace {

const QByteArray tinyScript = "<text word>\n/items = (\"a\")\n</text>\n\n<trial t>\n/stimulusframes = [1 = word]\n"
                              "/validresponse = (\" \")\n/timeout = 200\n</trial>\n\n<block b>\n/trials = [1-3 = t]\n</block>\n";

struct ScriptDocumentRunTest : ::testing::Test
{
    void SetUp() override
    {
        // The program builds the language's name lookups at start; the script model needs them.
        editortest::ensureLanguageLookups();
        ASSERT_TRUE(dir.isValid());
        // As the program does first: the outline knows the language's words.
        editortest::ensureLanguageLookups();
        removeSettingsStore();
        vortelan::initializeHost(nullptr, VortelanApp::splashImage());
        vortelan::initializeHostSettings(&runtimeNotifyCallback, &runtimeDebugCallback);
        setLastDocumentDirectory(QDir(dir.path()));
        window = std::make_unique<MainWindow>();
        window->show();
    }
    void TearDown() override
    {
        window.reset();
        platform::setFileDialogRecorder({});
        vortelan::initializeHostSettings(nullptr, nullptr);
        setLastDocumentDirectory(QDir(QString()));
        removeSettingsStore();
    }

    QAction* action(const char* name) const { return window->findChild<QAction*>(QLatin1String(name)); }
    ScriptController* current() const { return qobject_cast<ScriptController*>(window->currentController()); }
    QString status() const { return window->statusBar()->currentMessage(); }
    // Triggers the action with someone at the subject dialog who gives the ids and presses Run.
    void triggerAnsweringIds(const char* name)
    {
        InteractiveScope scope;
        InteractiveScope::whenModal([](QWidget* modal) {
            if (auto* dialog = qobject_cast<SubjectCodeDialog*>(modal)) {
                dialog->subjectEdit->setText(QStringLiteral("7"));
                dialog->groupEdit->setText(QStringLiteral("1"));
                dialog->runButton->click();
            } else {
                modal->close();
            }
        });
        action(name)->trigger();
    }

    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
};

} // namespace

TEST_F(ScriptDocumentRunTest, AnOpenedAndANewScriptValidateAndRunFromTheExperimentMenu)
{
    // A script file opens in the script editor and runs with the automatic responder.
    const QString opened = dir.filePath(QStringLiteral("opened.vtx"));
    testsupport::writeFile(opened, tinyScript);
    window->openDocuments({opened}, true);
    ASSERT_NE(current(), nullptr);
    EXPECT_EQ(current()->documentPath(), opened);
    action("actionValidateScript")->trigger(); // asks for no ids
    EXPECT_EQ(status(), QStringLiteral("Validation succeeded. No errors were found."));
    triggerAnsweringIds("actionRunMonkey");
    EXPECT_EQ(status(), QStringLiteral("Run complete. No errors were encountered."));
    const testsupport::DataTable openedData = testsupport::readDataFile(dir.filePath(QStringLiteral("opened_raw.vtdat")));
    EXPECT_EQ(openedData.records.size(), 3);
    EXPECT_EQ(testsupport::columnOf(openedData.records, QStringLiteral("subject")), QStringList({QStringLiteral("7"), QStringLiteral("7"), QStringLiteral("7")}));

    // A new script is typed, saved where the save dialog says when it is first validated, and run.
    const QString typed = dir.filePath(QStringLiteral("typed.vtx"));
    QStringList dialogs;
    platform::setFileDialogRecorder([&](const platform::FileDialogRequest& request) {
        dialogs << request.caption;
        return QStringList{typed};
    });
    action("actionNewScript")->trigger();
    ScriptController* script = current();
    ASSERT_NE(script, nullptr);
    ASSERT_NE(script, window->findDocument(opened));
    script->editor()->setText(QString::fromUtf8(tinyScript));
    action("actionValidateScript")->trigger(); // asks for no ids
    EXPECT_EQ(dialogs.size(), 1);
    EXPECT_EQ(script->documentPath(), typed);
    EXPECT_EQ(status(), QStringLiteral("Validation succeeded. No errors were found."));
    triggerAnsweringIds("actionRunMonkey");
    EXPECT_EQ(status(), QStringLiteral("Run complete. No errors were encountered."));
    // Its elements can be gone to, as in an opened script.
    script->goToPosition(DocumentPosition::fromElement(script->documentHandle(), QStringLiteral("block.b"), QString()));
    EXPECT_EQ(script->editor()->selectedText(), QStringLiteral("<block b>"));
    const testsupport::DataTable typedData = testsupport::readDataFile(dir.filePath(QStringLiteral("typed_raw.vtdat")));
    EXPECT_EQ(typedData.records.size(), 3);
    EXPECT_EQ(testsupport::columnOf(typedData.records, QStringLiteral("trialcode")), QStringList({QStringLiteral("t"), QStringLiteral("t"), QStringLiteral("t")}));
    EXPECT_EQ(dialogs.size(), 1);
    EXPECT_TRUE(window->isVisible());
}

// A run whose data location refuses the upload (403): the message list says the data were saved only
// for the local copy that took them, and a double-click on that row opens the copy.
TEST_F(ScriptDocumentRunTest, ARefusedUploadIsListedAsSavedOnlyForItsLocalCopy)
{
    testsupport::HttpPeer peer;
    ASSERT_TRUE(peer.start(QJsonDocument::fromJson(R"({"/upload5.ashx": {"status": 403}})").object()))
        << peer.error().toStdString();
    const QString script = dir.filePath(QStringLiteral("up.vtx"));
    testsupport::writeFile(script, QStringLiteral("<data>\n/file = \"%1\"\n/userid = \"lab1\"\n/password = \"pw\"\n</data>\n")
                                           .arg(peer.url(QStringLiteral("/upload5.ashx")))
                                           .toUtf8()
                                       + tinyScript);
    window->openDocuments({script}, true);
    ASSERT_NE(current(), nullptr);
    triggerAnsweringIds("actionRunMonkey");
    EXPECT_EQ(peer.requests().size(), 3);
    const QStringList copies = QDir(dir.path()).entryList({QStringLiteral("up_raw*.vtdat")}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    const QString copy = dir.filePath(copies.first());

    MessageListModel* model = window->messageListDock()->model();
    QStringList saved;
    int copyRow = -1;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString text = model->data(model->index(row, 4), Qt::DisplayRole).toString();
        if (!text.startsWith(QStringLiteral("The data were saved to ")))
            continue;
        saved << text;
        if (model->message(model->index(row, 0)).text() == copy)
            copyRow = row;
    }
    EXPECT_EQ(saved, QStringList{MessageListModel::dataSavedText(copy)});
    ASSERT_GE(copyRow, 0);

    QTreeView* view = window->messageListDock()->view();
    const QModelIndex index = model->index(copyRow, 4);
    view->scrollTo(index);
    const QPoint point = view->visualRect(index).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    QApplication::processEvents();
    EXPECT_NE(window->findDocument(copy), nullptr);
}

namespace {

// Two trials that share a code, some lines apart: validation warns on each one's /trialcode line.
const QByteArray placesScript = "<text w>\n/items = (\"a\")\n</text>\n\n"
                                "<trial pword>\n/trialcode = \"x\"\n/stimulusframes = [1 = w]\n/validresponse = (\" \")\n</trial>\n\n"
                                + QByteArray("a line between the trials\n").repeated(12) +
                                "<trial pnonword>\n/trialcode = \"x\"\n/stimulusframes = [1 = w]\n/validresponse = (\" \")\n</trial>\n\n"
                                "<block b>\n/trials = [1-2 = noreplace(pword, pnonword)]\n</block>\n";

// The message list's row about the element, double-clicked as a user does.
void placesDoubleClickMessage(MainWindow& window, const QString& element)
{
    QTreeView* view = window.messageListDock()->view();
    MessageListModel* model = window.messageListDock()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->message(model->index(row, 0)).elementDisplayName() != element)
            continue;
        const QModelIndex index = model->index(row, 4);
        view->scrollTo(index);
        const QPoint point = view->visualRect(index).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        QApplication::processEvents();
        return;
    }
    ADD_FAILURE() << "no message about " << element.toStdString();
}

// Keys typed into the editor one by one, the view drawn between them; Escape then closes a list
// the typing opened.
void placesType(VTScintilla* editor, const QString& keys)
{
    for (const QChar c : keys) {
        if (c == QLatin1Char('\n'))
            QTest::keyClick(editor, Qt::Key_Return);
        else
            QTest::keyClicks(editor, QString(c));
        QApplication::processEvents();
    }
    QTest::keyClick(editor, Qt::Key_Escape);
    QApplication::processEvents();
}

// Where the needle begins in the text, searched from the anchor's first place.
int placesFind(VTScintilla* editor, const char* anchor, const char* needle)
{
    const QByteArray text = editor->text().toUtf8();
    return text.indexOf(needle, text.indexOf(anchor));
}

// The caret just after the needle found from the anchor.
void placesCaretAfter(VTScintilla* editor, const char* anchor, const char* needle)
{
    editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, (unsigned long)(placesFind(editor, anchor, needle) + int(strlen(needle))));
}

// Selects from the needle found from the anchor up to the end of the next `to`, and deletes it with
// the Delete key; where the deletion began.
int placesDelete(VTScintilla* editor, const char* anchor, const char* needle, const char* to)
{
    const int start = placesFind(editor, anchor, needle);
    const int end = editor->text().toUtf8().indexOf(to, start) + int(strlen(to));
    editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, (unsigned long)start, long(end));
    QTest::keyClick(editor, Qt::Key_Delete);
    QApplication::processEvents();
    return start;
}

// The whole line of the text that holds that position, without its line end.
QString placesLineAt(VTScintilla* editor, int position)
{
    const int line = int(editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, (unsigned long)position));
    return editor->text(line).remove(QLatin1Char('\n'));
}

} // namespace

// A message's place is its element's attribute in the text as it is now, whatever was typed before,
// inside or after it since the validation; when the attribute or the element is gone, the caret goes
// to where it was and nothing is selected, so that the next key replaces nothing.
TEST_F(ScriptDocumentRunTest, AMessageLeadsToItsAttributeLineInTheTextAsItIsNow)
{
    const char* const own = "<trial pnonword>";
    const struct
    {
        const char* edit;
        // Makes the edit; where the place's text was removed from, or -1 when it is still there.
        std::function<int(MainWindow&, VTScintilla*)> apply;
    } cases[] = {
        {"none", [](MainWindow&, VTScintilla*) { return -1; }},
        // As a user did: the other message's line, selected by its double-click, typed over longer.
        {"the other message's line retyped longer",
         [](MainWindow& window, VTScintilla* editor) {
             placesDoubleClickMessage(window, QStringLiteral("trial.pword"));
             EXPECT_EQ(editor->selectedText(), QStringLiteral("/trialcode = \"x\""));
             placesType(editor, QStringLiteral("/trialcode = pwordcode"));
             // Drawn by a view whose last line is the other element's start tag, as it scrolls.
             const int header = placesFind(editor, "", "<trial pnonword>");
             editor->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0ul, long(header + 17));
             EXPECT_TRUE(editor->text().contains(QStringLiteral("<trial pword>\n/trialcode = pwordcode\n/stimulus")));
             return -1;
         }},
        {"lines typed at the top",
         [](MainWindow&, VTScintilla* editor) {
             editor->SendScintilla(QsciScintillaBase::SCI_DOCUMENTSTART);
             placesType(editor, QStringLiteral("a note\nand another\n\n"));
             return -1;
         }},
        {"a setting typed in the element before the place",
         [own](MainWindow&, VTScintilla* editor) {
             placesCaretAfter(editor, own, own);
             placesType(editor, QStringLiteral("\n/timeout = 2000"));
             return -1;
         }},
        {"the place's own value made longer",
         [own](MainWindow&, VTScintilla* editor) {
             placesCaretAfter(editor, own, "\"x");
             placesType(editor, QStringLiteral("yz"));
             return -1;
         }},
        {"a setting typed after the place",
         [own](MainWindow&, VTScintilla* editor) {
             placesCaretAfter(editor, own, "(\" \")");
             placesType(editor, QStringLiteral("\n/timeout = 2000"));
             return -1;
         }},
        {"lines typed at the end",
         [](MainWindow&, VTScintilla* editor) {
             editor->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
             placesType(editor, QStringLiteral("\na last note"));
             return -1;
         }},
        {"the place's setting removed",
         [own](MainWindow&, VTScintilla* editor) { return placesDelete(editor, own, "/trialcode", "\n"); }},
        {"the place's element removed",
         [own](MainWindow&, VTScintilla* editor) { return placesDelete(editor, own, own, "</trial>\n"); }},
        {"the place's element renamed",
         [own](MainWindow&, VTScintilla* editor) {
             placesCaretAfter(editor, own, "pnonword");
             placesType(editor, QStringLiteral("2"));
             return placesFind(editor, "<trial pnonword2>", "/trialcode");
         }},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit);
        const QString path = dir.filePath(QStringLiteral("places%1.vtx").arg(i++));
        testsupport::writeFile(path, placesScript);
        window->openDocuments({path}, true);
        ScriptController* script = current();
        ASSERT_NE(script, nullptr);
        ASSERT_EQ(script->documentPath(), path);
        VTScintilla* editor = script->editor();
        action("actionValidateScript")->trigger(); // asks for no ids
        placesDoubleClickMessage(*window, QStringLiteral("trial.pnonword"));
        ASSERT_EQ(editor->selectedText(), QStringLiteral("/trialcode = \"x\""));
        editor->SendScintilla(QsciScintillaBase::SCI_DOCUMENTSTART);

        const int removedAt = c.apply(*window, editor);
        const QString edited = editor->text();
        placesDoubleClickMessage(*window, QStringLiteral("trial.pnonword"));
        if (removedAt < 0) {
            const int setting = placesFind(editor, own, "/trialcode");
            EXPECT_EQ(editor->selectedText(), placesLineAt(editor, setting));
            EXPECT_EQ(int(editor->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART)), setting);
        } else {
            EXPECT_FALSE(editor->hasSelectedText()) << qPrintable(editor->selectedText());
            EXPECT_EQ(int(editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS)), removedAt);
        }
        // The next key takes the place of what is selected, and of nothing else.
        const QString selected = editor->selectedText();
        const int from = int(editor->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART));
        QTest::keyClicks(editor, QStringLiteral("Q"));
        EXPECT_EQ(editor->text(), QString(edited).replace(from, selected.size(), QStringLiteral("Q")));
        script->setSaved();
    }
}

// Errors of an expt written without a name (the runtime calls it expt.1) and of an expression in a
// trial's /ontrialend: each is marked on the line of its setting, names that setting in the message
// list, and a double-click there leads to it.
TEST_F(ScriptDocumentRunTest, ErrorsOfAnUnnamedExptAndOfAnEndExpressionAreMarkedOnTheirSettings)
{
    const QString path = dir.filePath(QStringLiteral("unnamed.vtx"));
    testsupport::writeFile(path, "<text w>\n/items = (\"a\")\n</text>\n\n"
                                 "<trial t>\n/stimulusframes = [1 = w]\n/validresponse = (\" \")\n/ontrialend = [values.nothere = 1]\n"
                                 "</trial>\n\n<block b>\n/trials = [1 = t]\n</block>\n\n"
                                 "<expt>\n/blocks = [1 = b; 2 = missingblock]\n</expt>\n");
    window->openDocuments({path}, true);
    ScriptController* script = current();
    ASSERT_NE(script, nullptr);
    VTScintilla* editor = script->editor();
    action("actionValidateScript")->trigger(); // asks for no ids
    EXPECT_EQ(status(), QStringLiteral("Validation failed. The script contains errors."));

    const struct
    {
        const char* element;
        const char* attribute;
        const char* line;
    } places[] = {
        {"trial.t", "ontrialend", "/ontrialend = [values.nothere = 1]"},
        {"expt.1", "blocks", "/blocks = [1 = b; 2 = missingblock]"},
    };
    MessageListModel* model = window->messageListDock()->model();
    QDir().mkpath(testsupport::artifactsFolder());
    window->grab().save(testsupport::artifactsFolder() + QStringLiteral("/unnamed-expt-errors.png"));
    for (const auto& place : places) {
        SCOPED_TRACE(place.element);
        QStringList attributes;
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->message(model->index(row, 0)).elementDisplayName() == QLatin1String(place.element))
                attributes << model->index(row, 3).data().toString();
        }
        ASSERT_FALSE(attributes.isEmpty());
        EXPECT_EQ(attributes.filter(QLatin1String(place.attribute)).size(), attributes.size()) << attributes.join('|').toStdString();
        const int line = int(editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION,
                                                   (unsigned long)placesFind(editor, "", place.line)));
        EXPECT_NE(editor->markersAtLine(line), 0u) << "no marker on " << place.line;
        placesDoubleClickMessage(*window, QLatin1String(place.element));
        EXPECT_EQ(editor->selectedText(), QLatin1String(place.line));
    }
}

// Run-time failures of a trial's own attributes, of one of several lines of a setting written more than
// once, and of the first of two expressions elements: each is marked on the line that holds the text
// that failed, and no other line is marked.
TEST_F(ScriptDocumentRunTest, ARunTimeFailureIsMarkedOnTheLineThatHoldsItsText)
{
    const QString path = dir.filePath(QStringLiteral("marks.vtx"));
    testsupport::writeFile(path, "<expressions>\n/a = log(0)\n</expressions>\n"
                                 "<expressions>\n/b = 1\n/c = 2\n</expressions>\n"
                                 "<values>\n/r = 0\n</values>\n"
                                 "<trial t>\n/pretrialpause = ln(-1)\n/posttrialpause = log(0)\n/timeout = acos(2)\n"
                                 "/ontrialbegin = [values.r = 1]\n/ontrialbegin = [values.r = ln(0)]\n"
                                 "/ontrialbegin = [values.r = 2]\n/ontrialend = [values.r = expressions.a]\n"
                                 "/validresponse = (\" \")\n</trial>\n"
                                 "<block b>\n/trials = [1 = t]\n</block>\n"
                                 "<monkey>\n/latencydistribution = constant(10)\n</monkey>\n");
    window->openDocuments({path}, true);
    ScriptController* script = current();
    ASSERT_NE(script, nullptr);
    VTScintilla* editor = script->editor();
    triggerAnsweringIds("actionRunMonkey");
    const auto lineOf = [editor](const char* text) {
        return int(editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION,
                                         (unsigned long)placesFind(editor, "", text)));
    };
    QList<int> expected;
    for (const char* text : {"/a = log(0)", "/pretrialpause = ln(-1)", "/posttrialpause = log(0)", "/timeout = acos(2)",
                             "/ontrialbegin = [values.r = ln(0)]"})
        expected << lineOf(text);
    QList<int> marked;
    for (int line = 0; line < editor->lines(); ++line) {
        if (editor->markersAtLine(line) != 0)
            marked << line;
    }
    std::sort(expected.begin(), expected.end());
    QStringList said;
    for (const int line : marked)
        said << QString::number(line) + QLatin1Char(':') + editor->annotation(line);
    EXPECT_EQ(marked, expected) << said.join(QLatin1Char('\n')).toStdString();
}

namespace {

// The process's resident bytes now, and the most it held since the last resetPeakResident.
qint64 residentBytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

bool resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace

// A validation builds the whole script and lets it go: the memory it held goes back to the system
// rather than staying with the workbench until it exits.
TEST_F(ScriptDocumentRunTest, AValidatedScriptGivesBackTheMemoryItsBuildHeld)
{
    QByteArray script;
    for (int i = 0; i < 4000; ++i)
        script += QStringLiteral("<text w%1>\n/items = (\"word %1\", \"other %1\")\n</text>\n\n<trial t%1>\n"
                                 "/stimulusframes = [1 = w%1]\n/validresponse = (\" \")\n</trial>\n\n")
                      .arg(i)
                      .toUtf8();
    script += "<block b>\n/trials = [1 = t0]\n</block>\n";
    // A small script first: the language's tables and the runtime's own lasting state are made.
    const QString small = dir.filePath(QStringLiteral("small.vtx"));
    testsupport::writeFile(small, tinyScript);
    window->openDocuments({small}, true);
    action("actionValidateScript")->trigger(); // asks for no ids
    ASSERT_EQ(status(), QStringLiteral("Validation succeeded. No errors were found."));
    const QString path = dir.filePath(QStringLiteral("large.vtx"));
    testsupport::writeFile(path, script);
    window->openDocuments({path}, true);
    ASSERT_EQ(current()->documentPath(), path);
    const qint64 before = residentBytes("VmRSS:");
    if (!resetPeakResident() || before <= 0)
        GTEST_SKIP() << "the process's resident memory cannot be read here";
    action("actionValidateScript")->trigger(); // asks for no ids
    ASSERT_EQ(status(), QStringLiteral("Validation succeeded. No errors were found."));
    const qint64 peak = residentBytes("VmHWM:");
    const qint64 after = residentBytes("VmRSS:");
    ASSERT_GT(peak, before);
    EXPECT_LT(after - before, (peak - before) / 2) << "before " << before << ", peak " << peak << ", after " << after;
}
