// Script documents in the main window with the real runtime behind them: a script file opened and a
// new script typed, saved, validated and run with the automatic responder from the Experiment menu.
#include "DocumentTestSupport.h"
#include "SettingsStore.h"

#include "support/TestSupport.h"

#include "platform/ui/FileDialog.h"
#include "platform/ui/MessageBox.h"
#include "runtime/base/RuntimeHost.h"
#include "workbench/FileFilters.h"
#include "workbench/MainWindow.h"
#include "workbench/RuntimeCallbacks.h"
#include "workbench/SubjectCodeDialog.h"
#include "workbench/VortelanApp.h"
#include "workbench/editor/ScriptController.h"
#include "workbench/editor/VTScintilla.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QDir>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QByteArray tinyScript = "<text word>\n/items = (\"a\")\n</text>\n\n<trial t>\n/stimulusframes = [1 = word]\n"
                              "/validresponse = (\" \")\n/timeout = 200\n</trial>\n\n<block b>\n/trials = [1-3 = t]\n</block>\n";

struct ScriptDocumentRunTest : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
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
    triggerAnsweringIds("actionValidateScript");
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
    triggerAnsweringIds("actionValidateScript");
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
