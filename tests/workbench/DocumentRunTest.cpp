/*
 * Runs, validates and loads documents against a fake runtime, then checks what the runtime was
 * handed, what the caller got back and which signals went out on the way. The fixture listens on
 * the runtime proxy for start, end and notify, while its document records the messages and run
 * ends that reach its own overrides, so a test can compare both sides. Dialogs are cancelled
 * unless a test holds an InteractiveScope and has queued its answer before the blocking call. The
 * last test puts the real runtime in place of the fake one.
 */
#include "DocumentTestSupport.h"
#include "FakeRuntime.h"

#include "runtime/base/RuntimeHost.h"
#include "support/TestSupport.h"
#include "workbench/RuntimeCallbacks.h"
#include "workbench/SubjectCodeDialog.h"

#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A test document that keeps what its runs hand it, as a script document does.
class RunningDocument : public TestDocumentController
{
public:
    RunningDocument() : TestDocumentController(ScriptDocument) {}

    // The type is the number of the DiagnosticMessage kind, so a ScriptWarning with the text "w"
    // is kept as "3:w" and a ScriptError "bad" as "2:bad".
    QStringList kept; // "<type>:<text>" of every message that passed through
    int ends = 0;
    // The container's cursor shape at each call of the runtime.
    QList<Qt::CursorShape> cursorsWhileBuilding;

    void processRuntimeMessage(RuntimeMessage& message) override
    {
        // The message comes by reference, so the handle set here is still on it when notify hands
        // it to the fixture. That is how a test can tell that this document saw the message first.
        kept << QStringLiteral("%1:%2").arg(message.type()).arg(message.text());
        message.setDocument(documentHandle());
    }
    void onEndRuntimeExecution() override { ++ends; }

    using DocumentController::RunConnections;
};

// Presses Run in the subject and group dialog once it comes up.
void pressRunInSubjectDialog()
{
    // Has to be called before the run, validation or load, because that call blocks while the
    // dialog is open. An ASSERT in the callback leaves only the callback, so a dialog of another
    // kind fails the test without being clicked.
    InteractiveScope::whenModal([](QWidget* modal) {
        auto* dialog = qobject_cast<SubjectCodeDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->runButton->click();
    });
}

// Gives each test a document with a path in a temporary folder and a log of the proxy's signals.
// The path names a file that SetUp doesn't write, so a run that passes has taken its text from the
// document.
class DocumentRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setLastDocumentDirectory(QDir(dir.path()));
        proxy = VTRuntimeProxy::instance();
        // These connections have no context object, so Qt would not drop them with the fixture.
        // Their handles are kept for TearDown.
        connections << QObject::connect(proxy, &VTRuntimeProxy::startRuntimeExecution, [this] { events << "start"; });
        connections << QObject::connect(proxy, &VTRuntimeProxy::endRuntimeExecution, [this] { events << "end"; });
        connections << QObject::connect(proxy, &VTRuntimeProxy::notify, [this](const RuntimeMessage& message) {
            notified << message;
        });
        document.content = QStringLiteral("<trial t>\n/ stimulusframes = [1 = x]\n</trial>\n");
        document.documentHandle()->setPath(dir.filePath(QStringLiteral("s.vtx")));
    }
    void TearDown() override
    {
        // The lambdas capture this fixture. Left connected, a signal during a later test would
        // write into a destroyed object.
        for (const auto& connection : qAsConst(connections))
            QObject::disconnect(connection);
        setLastDocumentDirectory(QDir(QString()));
    }

    // Declared before the document and so destroyed after it: the folder exists for as long as the
    // document does.
    QTemporaryDir dir;
    VTRuntimeProxy* proxy = nullptr;
    QList<QMetaObject::Connection> connections;
    QStringList events;
    QList<RuntimeMessage> notified;
    RunningDocument document;
};

} // namespace

TEST(DocumentRunOutcome, EachRunResultHasItsStatusText)
{
    // Results 0 to 3 have a text. The 4 and the -1 stand just outside that range on either side
    // and must give an empty one.
    const std::pair<int, const char*> cases[] = {{0, "Run complete. No errors were encountered."},
                                                 {1, "Run complete. Errors were encountered."},
                                                 {2, "Run canceled."},
                                                 {3, "Editor opened."},
                                                 {4, ""},
                                                 {-1, ""}};
    for (const auto& [result, text] : cases)
        EXPECT_EQ(DocumentController::runOutcomeText(result), QString::fromLatin1(text)) << result;
}

TEST_F(DocumentRunTest, ARunHandsTheTextOverAndItsMessagesPassThroughTheDocumentWhileItLasts)
{
    struct Case
    {
        // The mode goes to runDocument and builds to the fake runtime. The outcome and ok are what
        // must come back, as the status text and as the return value.
        const char* mode;
        bool builds;
        const char* outcome;
        bool ok;
    };
    const Case cases[] = {
        {"human", true, "Run complete. No errors were encountered.", true},
        // The editor is where the run came from: a failed run says so, whatever the mode.
        {"human", false, "Run complete. Errors were encountered.", false},
        {"monkey", false, "Run complete. Errors were encountered.", false},
        {"fast", true, "Run complete. No errors were encountered.", true},
    };
    for (const Case& c : cases) {
        // A new fake for each case, so its calls and its script counts start from nothing.
        FakeRuntime runtime;
        runtime.builds = c.builds;
        runtime.messages << FakeRuntime::message(vortelan::DiagnosticMessage::ScriptWarning, QStringLiteral("w"),
                                                 QStringLiteral("trial"), QStringLiteral("t"));
        document.kept.clear();
        document.ends = 0;
        events.clear();
        notified.clear();
        // A text that no result gives, so the check below fails if the run leaves the outcome
        // unwritten.
        QString outcome = QStringLiteral("before");
        // The third argument must arrive as the group id and the fourth as the subject id. They
        // differ, 2 and 7, so that a swap shows.
        EXPECT_EQ(document.runDocument(QString::fromLatin1(c.mode), outcome, QStringLiteral("2"), QStringLiteral("7"),
                                       QStringLiteral("secret"), QStringLiteral("https://h/done")),
                  c.ok)
            << c.mode;
        EXPECT_EQ(outcome, QString::fromLatin1(c.outcome)) << c.mode;
        // An ASSERT and not an EXPECT, because the next line reads the first call.
        ASSERT_EQ(runtime.calls.size(), 1) << c.mode;
        const FakeRuntime::Call& call = runtime.calls[0];
        EXPECT_EQ(call.what, QStringLiteral("execute"));
        EXPECT_EQ(call.path, dir.filePath(QStringLiteral("s.vtx")));
        EXPECT_EQ(call.text, document.content);
        EXPECT_EQ(call.groupId, QStringLiteral("2")) << "both ids given: no prompt";
        EXPECT_EQ(call.subjectId, QStringLiteral("7"));
        EXPECT_EQ(call.runMode, QString::fromLatin1(c.mode));
        EXPECT_EQ(call.finishPage, QStringLiteral("https://h/done"));
        EXPECT_EQ(document.kept, QStringList{QStringLiteral("3:w")}) << c.mode;
        EXPECT_EQ(document.ends, 1) << c.mode;
        EXPECT_EQ(events, (QStringList{"start", "end"})) << c.mode;
        ASSERT_EQ(notified.size(), 1);
        EXPECT_EQ(notified[0].document(), document.documentHandle()) << "stamped before it went out";
        // Compares the two counts with each other and not with a fixed number, so the check holds
        // for the failed build as well.
        EXPECT_EQ(runtime.scriptsDeleted, runtime.scriptsMade) << "the run's script is gone";

        // The run's connections went with it.
        RuntimeMessage later(FakeRuntime::message(vortelan::DiagnosticMessage::ScriptError, QStringLiteral("later")));
        // Emitted by hand, with no run in progress. The fixture's own connection still logs this
        // end, which is why events is cleared at the top of each round and isn't checked again
        // here.
        emit proxy->decorate(later);
        emit proxy->endRuntimeExecution();
        EXPECT_EQ(document.kept.size(), 1) << c.mode;
        EXPECT_EQ(document.ends, 1) << c.mode;
    }
}

TEST_F(DocumentRunTest, AnEmptyTextRunsAtOnceAndAPathlessDocumentIsSavedFirst)
{
    // With no file answer queued, a file dialog is recorded and then answered as cancelled.
    Answers answers;
    FakeRuntime runtime;
    RunningDocument fresh;
    QString outcome = QStringLiteral("untouched");
    // An empty text counts as success without reaching the runtime: the outcome keeps its old
    // value, and the calls are still empty when they are checked further down.
    EXPECT_TRUE(fresh.runDocument(QStringLiteral("human"), outcome, QString(), QString(), QString(), QString()));
    EXPECT_TRUE(fresh.validateDocument());
    EXPECT_EQ(outcome, QStringLiteral("untouched"));
    EXPECT_TRUE(answers.fileDialogs.isEmpty()) << "nothing to save";

    // Cancelled save dialog: each driver gives false, runs nothing and leaves the outcome alone.
    fresh.content = QStringLiteral("<text x>\n</text>\n");
    EXPECT_FALSE(fresh.runDocument(QStringLiteral("human"), outcome, QStringLiteral("1"), QStringLiteral("1"),
                                   QString(), QString()));
    bool canceled = false;
    EXPECT_FALSE(fresh.validateDocument(&canceled));
    EXPECT_TRUE(canceled);
    EXPECT_FALSE(fresh.loadDocument(false));
    EXPECT_EQ(outcome, QStringLiteral("untouched"));
    // One dialog for each of the run, the validation and the load, and none from the two empty
    // calls before them.
    EXPECT_EQ(answers.fileDialogs.size(), 3);
    EXPECT_TRUE(runtime.calls.isEmpty());
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(fresh.documentPath().isEmpty());

    // Saved under the chosen name, then run from there.
    answers.fileAnswers.enqueue(dir.filePath(QStringLiteral("new.vtx")));
    EXPECT_TRUE(fresh.runDocument(QStringLiteral("human"), outcome, QStringLiteral("1"), QStringLiteral("1"),
                                  QString(), QString()));
    EXPECT_EQ(testsupport::readFile(dir.filePath(QStringLiteral("new.vtx"))), QByteArray("<text x>\n</text>\n"));
    ASSERT_EQ(runtime.calls.size(), 1);
    EXPECT_EQ(runtime.calls[0].path, dir.filePath(QStringLiteral("new.vtx")));
    EXPECT_EQ(outcome, QStringLiteral("Run complete. No errors were encountered."));
}

TEST_F(DocumentRunTest, UnsavedChangesRunWithoutBeingSaved)
{
    FakeRuntime runtime;
    // The disk holds "old" and the document "new", so the text that reaches the runtime shows
    // where it was read from, and the file read back shows that nothing was written.
    testsupport::writeFile(document.documentPath(), "<trial old>\n</trial>\n");
    document.content = QStringLiteral("<trial new>\n</trial>\n");
    document.modified = true;
    QString outcome;
    EXPECT_TRUE(document.runDocument(QStringLiteral("human"), outcome, QStringLiteral("1"), QStringLiteral("1"),
                                     QString(), QString()));
    ASSERT_EQ(runtime.calls.size(), 1);
    EXPECT_EQ(runtime.calls[0].text, QStringLiteral("<trial new>\n</trial>\n"));
    EXPECT_EQ(testsupport::readFile(document.documentPath()), QByteArray("<trial old>\n</trial>\n"));
    // The file check alone would miss a save that the test document only counts.
    EXPECT_EQ(document.savedCount, 0);
}

TEST_F(DocumentRunTest, CancelInTheSubjectDialogCancelsTheRunWhileAValidationAsksForNoIds)
{
    // Nobody answers here (VORTELAN_NONINTERACTIVE=1): the dialog counts as Cancel.
    FakeRuntime runtime;
    QString outcome;
    // Both ids are empty, which brings up the dialog. The cancel comes before the proxy announces
    // a start, so neither the event log nor the document sees an end.
    EXPECT_FALSE(document.runDocument(QStringLiteral("human"), outcome, QString(), QString(), QString(), QString()));
    EXPECT_EQ(outcome, QStringLiteral("Run canceled."));
    EXPECT_TRUE(runtime.calls.isEmpty());
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(document.ends, 0);
    // A validation runs nothing: it asks for no ids, and is made.
    bool canceled = false;
    document.validateDocument(&canceled);
    EXPECT_FALSE(canceled);
    EXPECT_FALSE(runtime.calls.isEmpty());
}

TEST_F(DocumentRunTest, AValidationBuildsWithTheDocumentsPasswordUnderTheWaitCursor)
{
    FakeRuntime runtime;
    // Runs from inside the runtime call, the one moment when the cursor of the build can be seen.
    // The list isn't cleared between the rounds, so two rounds leave two entries.
    runtime.during = [this](const FakeRuntime::Call&) {
        document.cursorsWhileBuilding << document.container()->cursor().shape();
    };
    // Set once for both rounds. The first round therefore succeeds although an error message
    // passes through: the return value follows builds, not the messages.
    runtime.messages << FakeRuntime::message(vortelan::DiagnosticMessage::ScriptError, QStringLiteral("bad"),
                                             QStringLiteral("trial"), QStringLiteral("t"), QStringLiteral("x"));
    document.setPassword(QStringLiteral("pw"));
    // A shape other than the default arrow, so that a restored cursor can be told from one that
    // was merely unset.
    document.container()->setCursor(Qt::IBeamCursor);

    struct Case
    {
        bool builds;
        bool ok;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        runtime.builds = c.builds;
        runtime.calls.clear();
        document.kept.clear();
        events.clear();
        // Lives for one round only. After the loop dialogs are cancelled again, which the load at
        // the end of this test relies on.
        InteractiveScope interactive;
        pressRunInSubjectDialog();
        EXPECT_EQ(document.validateDocument(), c.ok);
        ASSERT_EQ(runtime.calls.size(), 1);
        EXPECT_EQ(runtime.calls[0].what, QStringLiteral("validate"));
        EXPECT_EQ(runtime.calls[0].password, QStringLiteral("pw"));
        EXPECT_EQ(runtime.calls[0].subjectId, QStringLiteral("1")) << "the dialog's proposal";
        EXPECT_EQ(runtime.calls[0].groupId, QStringLiteral("1"));
        EXPECT_EQ(events, (QStringList{"start", "end"}));
        EXPECT_EQ(document.kept, QStringList{QStringLiteral("2:bad")});
        EXPECT_EQ(runtime.scriptsDeleted, runtime.scriptsMade);
    }
    EXPECT_EQ(document.cursorsWhileBuilding, (QList<Qt::CursorShape>{Qt::WaitCursor, Qt::WaitCursor}));
    EXPECT_EQ(document.container()->cursor().shape(), Qt::IBeamCursor) << "the document's own cursor comes back";

    // A document without a cursor of its own gets none back, on the cancelled way out as well.
    RunningDocument fresh;
    fresh.content = QStringLiteral("<trial t>\n</trial>\n");
    EXPECT_FALSE(fresh.loadDocument(true));
    EXPECT_EQ(fresh.container()->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(DocumentRunTest, ALoadedScriptRunsItsElementsUntilItIsDeleted)
{
    FakeRuntime runtime;
    // The opposite of the 1 that runElement returns without a script, so the two answers can't be
    // confused.
    runtime.elementResult = 0;
    EXPECT_EQ(proxy->runElement(47, QStringLiteral("t")), 1) << "nothing loaded yet";
    EXPECT_TRUE(runtime.calls.isEmpty());

    events.clear();
    {
        // Held by hand here so that the document stays connected over both the load and the
        // element. The inner braces end it before the counts are checked. Its name hides the
        // fixture's list within the block.
        const RunningDocument::RunConnections connections(&document);
        InteractiveScope interactive;
        pressRunInSubjectDialog();
        ASSERT_TRUE(document.loadDocument(false));
        EXPECT_EQ(proxy->runElement(47, QStringLiteral("t")), 0);
        proxy->deleteScript();
    }
    EXPECT_EQ(runtime.callNames(), (QStringList{"load", "runElement"}));
    EXPECT_EQ(runtime.calls[1].elementType, 47);
    EXPECT_EQ(runtime.calls[1].elementName, QStringLiteral("t"));
    // The load and the element each give a start and an end. Deleting the script gives neither.
    EXPECT_EQ(events, (QStringList{"start", "end", "start", "end"}));
    EXPECT_EQ(document.ends, 2) << "once after the load, once after the element";
    EXPECT_EQ(runtime.scriptsDeleted, 1);
    EXPECT_EQ(proxy->runElement(47, QStringLiteral("t")), 1) << "the script went with deleteScript";
    // Still two calls: without a script the proxy answers by itself and doesn't ask the runtime.
    EXPECT_EQ(runtime.calls.size(), 2);
}

TEST_F(DocumentRunTest, ADocumentWithoutItsOwnRunSlotsRunsAndKeepsNothing)
{
    FakeRuntime runtime;
    runtime.messages << FakeRuntime::message(vortelan::DiagnosticMessage::ScriptWarning, QStringLiteral("w"));
    // The base test document, without the overrides that keep and stamp messages, so the message
    // must arrive with a null document handle.
    TestDocumentController plain(DataDocument);
    plain.content = QStringLiteral("<text x>\n</text>\n");
    plain.documentHandle()->setPath(dir.filePath(QStringLiteral("p.vtx")));
    QString outcome;
    EXPECT_TRUE(plain.runDocument(QStringLiteral("human"), outcome, QStringLiteral("1"), QStringLiteral("1"),
                                  QString(), QString()));
    EXPECT_EQ(outcome, QStringLiteral("Run complete. No errors were encountered."));
    ASSERT_EQ(notified.size(), 1) << "the message still reaches the message list";
    EXPECT_FALSE(notified[0].document());
}

TEST_F(DocumentRunTest, TheRealRuntimeValidatesATinyScriptAndReportsABadAttribute)
{
    // No FakeRuntime exists in this test. The callbacks carry the real runtime's messages to the
    // proxy, and from there to the document.
    vortelan::initializeHostSettings(&runtimeNotifyCallback, &runtimeDebugCallback);
    struct Case
    {
        const char* text;
        bool ok;
    };
    // The scripts differ by one line. A fontstyle of 5 lacks the parenthesis that its list opens
    // with, and the error must say so.
    const Case cases[] = {
        {"<text hello>\n/ items = (\"hello\")\n</text>\n", true},
        {"<text hello>\n/ items = (\"hello\")\n/ fontstyle = 5\n</text>\n", false},
    };
    for (const Case& c : cases) {
        document.content = QString::fromLatin1(c.text);
        document.kept.clear();
        InteractiveScope interactive;
        pressRunInSubjectDialog();
        EXPECT_EQ(document.validateDocument(), c.ok) << document.kept.join('\n').toStdString();
        EXPECT_EQ(vortelan::currentScript, nullptr) << "the validation's script is gone";
        if (!c.ok) {
            // Searches all kept messages, since the bad attribute may give more than one. The "2:"
            // limits the match to script errors.
            EXPECT_TRUE(std::any_of(document.kept.cbegin(), document.kept.cend(), [](const QString& kept) {
                return kept.startsWith(QStringLiteral("2:")) && kept.contains(QStringLiteral("Missing '('"));
            })) << document.kept.join('\n').toStdString();
        }
    }
    // Takes the callbacks out again, so that tests which follow don't get messages from this
    // setup.
    vortelan::initializeHostSettings(nullptr, nullptr);
}
