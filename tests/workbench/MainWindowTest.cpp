// The main window with test documents: actions and menus, tabs, recent files, commands and the
// start page.
#include "DocumentTestSupport.h"
#include "SettingsStore.h"
#include "support/MessageRecorder.h"
#include "support/TestSupport.h"

#include "platform/ui/DesktopLauncher.h"
#include "runtime/base/Logger.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/input/Manager.h"
#include "runtime/input/SpeechEngine.h"
#include "workbench/IScriptModelClient.h"
#include "workbench/MainWindow.h"
#include "workbench/MessageListDockWidget.h"
#include "workbench/MessageListModel.h"
#include "workbench/RecentFiles.h"
#include "workbench/SearchReplaceWidget.h"
#include "workbench/StartPageController.h"
#include "workbench/StartPageWidget.h"
#include "workbench/VTConfig.h"
#include "workbench/VortelanApp.h"
#include "workbench/DocumentHandle.h"
#include "workbench/RuntimeMessage.h"
#include "workbench/dataeditor/DataController.h"
#include "workbench/dataeditor/DataEditorModel.h"
#include "workbench/dataeditor/DataEditorView.h"
#include "workbench/editor/ScriptController.h"
#include "workbench/editor/VTScintilla.h"
#include "workbench/tools/HelpController.h"
#include "workbench/tools/HelpWindow.h"
#include "workbench/tools/LogViewDialog.h"

#include <QTextBrowser>
#include <QTextDocumentFragment>

#include <QDateTime>
#include <QDialog>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QShortcutEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QTreeView>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A document that records the commands it gets and offers the run and script-model interfaces.
class RecordingDocument : public TestDocumentController,
                          public DocumentController::IRuntimeSupport,
                          public DocumentController::IScriptModelSupport
{
public:
    RecordingDocument(int type, QObject* parent) : TestDocumentController(type, parent) {}

    QList<int> applied;
    bool applyAnswer = true;
    bool running = false;
    int stops = 0;
    int redos = 0;
    std::function<bool()> onRun;
    SearchResultList references;
    QString fileAttributePath;
    QList<DocumentPosition> positions;

    bool canRedo() const override { return true; }
    bool isCommandRunning(int) const override { return running; }
    bool stopCommand() override
    {
        ++stops;
        return true;
    }
    bool apply(DocumentController::Command command, const QVariant&) override
    {
        applied << command;
        return applyAnswer;
    }
    void redo() override { ++redos; }
    void goToPosition(const DocumentPosition& position) override { positions << position; }

    QString elementNameAt(int, bool) override { return QString(); }
    QList<ElementNode*> lookupElement(const QString&) override { return {}; }
    void elementAtCaret(int&, QString&) override {}
    bool runMonkey(int) override { return onRun ? onRun() : true; }
    bool runScript() override { return onRun ? onRun() : true; }
    bool runWithParameters(const QString&, const QString&, const QString&, const QString&, const QString&) override
    {
        return onRun ? onRun() : true;
    }
    bool validateScript() override { return true; }
    bool runElement(const QString&) override { return onRun ? onRun() : true; }

    QString resolveFileAttribute(int, int) override { return fileAttributePath; }
    QString elementNameAtCaret(bool) override { return QString(); }
    QString helpTopic() override { return QString(); }
    QString queryText() override { return QString(); }
    SearchResultList findReferences(const QString&) override { return references; }
    void fillInsertMenu(QMenu*) override {}
};

// A focused script view: what the caret is on.
class FocusedView : public QLineEdit, public IScriptModelClient
{
public:
    QString element;
    QString attribute;
    QString word;
    QString elementName(int) override { return element; }
    QString helpTopic() override { return QString(); }
    QString fileAttribute(int, int& first, int& second) override
    {
        first = 1;
        second = 2;
        return attribute;
    }
    QString wordAtCaret() override { return word; }
};

struct MainWindowTest : ::testing::Test
{
    void SetUp() override
    {
        removeSettingsStore();
        ASSERT_TRUE(dir.isValid());
        for (int type : {int(DataDocument), int(ScriptDocument)})
            DocumentController::setMaker(type, [type](QObject* parent) { return new RecordingDocument(type, parent); });
        platform::setLaunchRecorder([this](const platform::LaunchRequest& request) {
            launches << request;
            return true;
        });
        MainWindow::setConverterDirectory(QFileInfo(QStringLiteral(VORTELAN_BINARY)).absolutePath());
        window.reset(new MainWindow);
    }
    void TearDown() override
    {
        window.reset();
        platform::setLaunchRecorder({});
        MainWindow::setConverterDirectory(QString());
        MainWindow::setExportTimeoutMs(240000);
        DocumentController::setMaker(DataDocument, {});
        DocumentController::setMaker(ScriptDocument, {});
        removeSettingsStore();
    }

    QString file(const QString& name, const QByteArray& content = "<text t>\n/items = (\"a\")\n</text>\n") const
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        testsupport::writeFile(path, content);
        return path;
    }
    RecordingDocument* open(const QString& path)
    {
        window->openDocuments({path}, true);
        return dynamic_cast<RecordingDocument*>(window->findDocument(path));
    }
    QTabWidget* tabs() const { return window->findChild<QTabWidget*>(QStringLiteral("documentsTabWidget")); }
    QAction* action(const char* name) const { return window->findChild<QAction*>(QLatin1String(name)); }
    QStringList tabTexts() const
    {
        QStringList texts;
        for (int i = 0; i < tabs()->count(); ++i)
            texts << tabs()->tabText(i);
        return texts;
    }
    QStringList recentTexts() const
    {
        QStringList texts;
        for (QAction* entry : window->findChild<QMenu*>(QStringLiteral("menuRecent_Files"))->actions())
            texts << entry->text();
        return texts;
    }
    QString shownTitle() const
    {
        window->winId();
        return window->windowHandle()->title();
    }

    QTemporaryDir dir;
    Answers answers;
    QList<platform::LaunchRequest> launches;
    std::unique_ptr<MainWindow> window;
};

QStringList actionTexts(const QList<QAction*>& actions)
{
    QStringList texts;
    for (QAction* action : actions)
        texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
    return texts;
}

struct ActionRow
{
    const char* name;
    const char* text;
    const char* shortcut;
    const char* iconText;
    const char* toolTip;
    const char* statusTip;
};

const ActionRow actionRows[] = {
    {"actionNewScript", "&New", "Ctrl+N", "New\n", "New Script", "Create a new script"},
    {"actionOpenScript", "&Open", "Ctrl+O", "Open\n", "Open Script", "Open an existing script"},
    {"actionSaveScript", "&Save", "Ctrl+S", "Save\n", "Save Script", "Save changes to the script"},
    {"actionCutSelection", "Cu&t", "Ctrl+X", "Cut\n", "Cut Selection", "Cut selected text to the clipboard"},
    {"actionCopySelection", "&Copy", "Ctrl+C", "Copy\n", "Copy Selection", "Copy selected text to the clipboard"},
    {"actionPasteSelection", "&Paste", "Ctrl+V", "Paste\n", "Paste Selection", "Paste text from the clipboard to the cursor location"},
    {"actionValidateScript", "&Validate Script", "F7", "Validate\nScript", "Validate the script syntax", "Validate the script syntax"},
    {"actionRunScript", "&Run", "Ctrl+F5", "Run\n", "Run the script", "Run the script"},
    {"actionRunElement", "Run &Element", "F11", "Run\nElement", "Run the selected element", "Run the selected element"},
    {"actionRunMonkey", "Run &Monkey", "Alt+F5", "Run\nMonkey", "Run the script with the test monkey", "Run the script with the test monkey"},
    {"actionOpenInLanguage", "Open in Languag&e...", "Ctrl+Shift+O", nullptr, "Open an existing script in a different language", nullptr},
    {"actionMergeDataFiles", "&Merge Data Files", nullptr, nullptr, nullptr, nullptr},
    {"actionExportToExcel", "&Export Data to Excel", nullptr, nullptr, nullptr, nullptr},
    {"actionSaveAs", "Save &As...", "Ctrl+Shift+S", nullptr, nullptr, nullptr},
    {"actionPageSetup", "Page Set&up...", nullptr, nullptr, nullptr, nullptr},
    {"actionPrintPreview", "Print Pre&view", nullptr, nullptr, nullptr, nullptr},
    {"actionPrint", "&Print...", "Ctrl+P", nullptr, nullptr, nullptr},
    {"actionExit", "E&xit", nullptr, nullptr, nullptr, nullptr},
    {"actionUndo", "&Undo", "Ctrl+Z", nullptr, nullptr, nullptr},
    {"actionRedo", "&Redo", "Ctrl+Y", nullptr, nullptr, nullptr},
    {"actionDelete", "&Delete", "Del", nullptr, nullptr, nullptr},
    {"actionSelectAll", "Select &All", "Ctrl+A", nullptr, nullptr, nullptr},
    {"actionFind", "&Find...", "Ctrl+F", "Find\n", nullptr, nullptr},
    {"actionViewStartPage", "&Start Page", nullptr, nullptr, nullptr, nullptr},
    {"actionOpenDocumentFolder", "&Open Document Folder", nullptr, "Open\nFolder", nullptr, nullptr},
    {"actionParallelPortMonitor", "&Parallel Port Monitor...", nullptr, nullptr, nullptr, nullptr},
    {"actionSerialPortMonitor", "&Serial Port Monitor...", nullptr, nullptr, nullptr, nullptr},
    {"actionKeyboardScancodes", "&Keyboard Scancodes...", nullptr, nullptr, nullptr, nullptr},
    {"actionPreferences", "Pre&ferences...", nullptr, nullptr, nullptr, nullptr},
    {"actionMicrophoneWizard", "&Microphone Wizard...", nullptr, nullptr, nullptr, nullptr},
    {"actionSpeechTrainingWizard", "&Speech Training Wizard...", nullptr, nullptr, nullptr, nullptr},
    {"actionAnalyzeRecordedResponses", "&Analyze Recorded Responses...", nullptr, nullptr, nullptr, nullptr},
    {"actionSortData", "&Sort", nullptr, "Sort\n", "Sort data", "Show the sort dialog to sort data by one or more columns"},
    {"actionFilterData", "&Filter", nullptr, "Filter\n", "Enable filtering of rows", "Show the filter dropdowns to allow filtering of rows by cell values"},
    {"actionTransposeData", "&Transpose", nullptr, nullptr, nullptr, nullptr},
    {"actionHelpToc", "&Table of Contents...", nullptr, nullptr, nullptr, nullptr},
    {"actionHelpIndex", "&Index...", nullptr, nullptr, nullptr, nullptr},
    {"actionHelpSearch", "&Search...", nullptr, nullptr, nullptr, nullptr},
    {"actionGoToForums", "Go to User &Forums", nullptr, nullptr, nullptr, nullptr},
    {"actionAbout", "&About...", nullptr, nullptr, nullptr, nullptr},
    {"actionHelpContext", "Help", "F1", nullptr, "Contextual Help", nullptr},
    {"actionReplace", "&Replace...", "Ctrl+H", "Replace\n", "Replace", nullptr},
    {"actionAddRowAbove", "Add Row &Above", nullptr, nullptr, nullptr, nullptr},
    {"actionAddRowBelow", "Add Row &Below", nullptr, nullptr, nullptr, nullptr},
    {"actionDeleteRow", "Delete &Row", nullptr, nullptr, nullptr, nullptr},
    {"actionDeleteColumn", "&Delete Column", nullptr, nullptr, nullptr, nullptr},
    {"actionAddColumnBefore", "Add &Column Before", nullptr, nullptr, nullptr, nullptr},
    {"actionAddColumnAfter", "Add Column Aft&er", nullptr, nullptr, nullptr, nullptr},
    {"actionSysInfo", "System Information...", nullptr, nullptr, nullptr, nullptr},
    {"actionGoToDefinition", "&Go To Definition", nullptr, nullptr, nullptr, nullptr},
    {"actionCheckForUpdates", "Check for Updates...", nullptr, nullptr, "Checks if an updated version of Vortelan is available for download.", nullptr},
    {"actionCloseTab", "&Close Tab", "Ctrl+W", nullptr, nullptr, nullptr},
    {"actionViewLogFile", "View &Log File...", nullptr, nullptr, nullptr, nullptr},
    {"actionShowCompletions", "Show &Completions", "Meta+Space", nullptr, nullptr, nullptr},
    {"actionShowLineNumbers", "Show &Line Numbers", nullptr, nullptr, nullptr, nullptr},
    {"actionShowWhitespace", "Show &Whitespace", nullptr, nullptr, nullptr, nullptr},
    {"actionFold", "&Fold", "Ctrl+Alt+Left", nullptr, nullptr, nullptr},
    {"actionUnfold", "&Unfold", "Ctrl+Alt+Right", nullptr, nullptr, nullptr},
    {"actionToggleFoldAll", "&Toggle Fold All", "Meta+Ctrl+Alt+Left", nullptr, nullptr, nullptr},
    {"actionEnableOutlining", "&Enable Outlining", "Ctrl+M, Ctrl+P", nullptr, nullptr, nullptr},
    {"actionShowAnnotations", "Show &Annotations", nullptr, nullptr, nullptr, nullptr},
    {"actionClearAnnotations", "&Clear Annotations", nullptr, nullptr, nullptr, nullptr},
    {"actionGenerateScreenCaptures", "Generate Screen &Captures", nullptr, nullptr, nullptr, nullptr},
    {"actionFindNextSelected", "Find &Next Selected...", "Ctrl+F3", nullptr, nullptr, nullptr},
    {"actionFindPreviousSelected", "Find &Previous Selected...", "Ctrl+Shift+F3", nullptr, "Find Previous Selected", nullptr},
    {"actionFormatDocument", "&Format Document", "Ctrl+I", nullptr, nullptr, "Reformats the script to match the modern Vortelan script style."},
};

} // namespace

TEST_F(MainWindowTest, EveryActionHasItsTextsShortcutsAndTips)
{
    // The window writes these texts itself, from the document and the settings.
    const QStringList windowTexts = {"actionOpenDocumentFolder", "actionShowLineNumbers", "actionShowWhitespace",
                                     "actionEnableOutlining", "actionShowAnnotations"};
    for (const ActionRow& row : actionRows) {
        SCOPED_TRACE(row.name);
        QAction* entry = action(row.name);
        ASSERT_TRUE(entry);
        if (!windowTexts.contains(QLatin1String(row.name))) {
            EXPECT_EQ(entry->text(), QLatin1String(row.text));
        }
        if (row.iconText) {
            EXPECT_EQ(entry->iconText(), QString::fromUtf8(row.iconText));
        }
        if (row.toolTip) {
            EXPECT_EQ(entry->toolTip(), QString::fromUtf8(row.toolTip));
        }
        EXPECT_EQ(entry->statusTip(), row.statusTip ? QString::fromUtf8(row.statusTip) : QString());
        // Close Tab takes the platform's Close keys in place of its own.
        if (row.shortcut && QLatin1String(row.name) != QLatin1String("actionCloseTab")) {
            EXPECT_TRUE(entry->shortcuts().contains(QKeySequence(QLatin1String(row.shortcut))))
                << qPrintable(entry->shortcut().toString());
        } else if (!row.shortcut) {
            EXPECT_TRUE(entry->shortcuts().isEmpty());
        }
    }
    const auto keys = [](const QStringList& texts) {
        QList<QKeySequence> sequences;
        for (const QString& text : texts)
            sequences << QKeySequence(text);
        return sequences;
    };
    EXPECT_EQ(action("actionRedo")->shortcuts(), keys({QStringLiteral("Ctrl+Y"), QStringLiteral("Ctrl+Shift+Z")}));
    EXPECT_EQ(action("actionShowCompletions")->shortcuts(), keys({QStringLiteral("Ctrl+Space"), QStringLiteral("Meta+Space")}));
    EXPECT_EQ(action("actionToggleFoldAll")->shortcuts(),
              keys({QStringLiteral("Meta+Ctrl+Alt+Left"), QStringLiteral("Ctrl+M,Ctrl+L"), QStringLiteral("Meta+M,Meta+L"),
                    QStringLiteral("Meta+Ctrl+Alt+Right")}));
    EXPECT_EQ(action("actionCloseTab")->shortcuts(), QKeySequence::keyBindings(QKeySequence::Close));
    EXPECT_TRUE(action("actionSortData")->isCheckable());
    EXPECT_EQ(action("actionExit")->menuRole(), QAction::QuitRole);
    EXPECT_EQ(action("actionAbout")->menuRole(), QAction::AboutRole);
    EXPECT_EQ(action("actionPreferences")->menuRole(), QAction::PreferencesRole);

    for (const auto& toggle : {std::make_pair(VTConfig::EnableLineNumbers, "actionShowLineNumbers"),
                               std::make_pair(VTConfig::ViewWhiteSpace, "actionShowWhitespace"),
                               std::make_pair(VTConfig::EnableFolding, "actionEnableOutlining"),
                               std::make_pair(VTConfig::ShowAnnotations, "actionShowAnnotations")}) {
        const bool on = VTConfig::instance()->value(toggle.first).toBool();
        action(toggle.second)->trigger();
        EXPECT_EQ(VTConfig::instance()->value(toggle.first).toBool(), !on);
    }
    EXPECT_EQ(action("actionShowLineNumbers")->text(),
              VTConfig::instance()->value(VTConfig::EnableLineNumbers).toBool() ? "Hide &Line Numbers" : "Show &Line Numbers");
    EXPECT_EQ(action("actionShowWhitespace")->text(),
              VTConfig::instance()->value(VTConfig::ViewWhiteSpace).toBool() ? "Hide &Whitespace" : "Show &Whitespace");
    EXPECT_EQ(action("actionShowAnnotations")->text(),
              VTConfig::instance()->value(VTConfig::ShowAnnotations).toBool() ? "Hide &Annotations" : "Show &Annotations");
}

// Regular expressions, once chosen, are what the next session's Find and Replace uses; the other
// options start unchecked again.
TEST_F(MainWindowTest, UseRegularExpressionsIsKeptForTheNextSession)
{
    const auto bar = [this] { return window->searchBar(); };
    EXPECT_FALSE(bar()->actionUseRegExp->isChecked());
    bar()->actionUseRegExp->trigger();
    bar()->actionCaseSensitive->trigger();
    EXPECT_TRUE(VTConfig().value(VTConfig::SearchUseRegExp).toBool()) << "written to the store at once";
    window.reset();
    window.reset(new MainWindow);
    EXPECT_TRUE(bar()->actionUseRegExp->isChecked());
    EXPECT_FALSE(bar()->actionCaseSensitive->isChecked());
    bar()->actionUseRegExp->trigger();
    window.reset();
    window.reset(new MainWindow);
    EXPECT_FALSE(bar()->actionUseRegExp->isChecked());
}

TEST_F(MainWindowTest, MenusAndToolBarHoldTheirEntriesInOrder)
{
    EXPECT_EQ(actionTexts(window->menuBar()->actions()),
              QStringList({"&File", "&Edit", "&View", "&Script", "E&xperiment", "&Data", "&Tools", "&Help"}));
    const auto menu = [this](const char* name) { return actionTexts(window->findChild<QMenu*>(QLatin1String(name))->actions()); };
    EXPECT_EQ(menu("menuFile"), QStringList({"&New", "&Open", "Open in Languag&e...", "&Save", "Save &As...", "&Close Tab", "|",
                                             "&Merge Data Files", "&Export Data to Excel", "|", "Page Set&up...", "Print Pre&view",
                                             "&Print...", "|", "&Recent Files", "|", "E&xit"}));
    const SearchReplaceWidget* bar = window->searchBar();
    EXPECT_EQ(window->findChild<QMenu*>(QStringLiteral("menuFindReplace"))->actions(),
              QList<QAction*>({action("actionFind"), window->findChild<QMenu*>(QStringLiteral("menuFindReplace"))->actions().at(1),
                               action("actionFindNextSelected"), action("actionFindPreviousSelected"),
                               window->findChild<QMenu*>(QStringLiteral("menuFindReplace"))->actions().at(4),
                               bar->actionCaseSensitive, bar->actionWholeWords, bar->actionWholeCells, bar->actionUseRegExp,
                               window->findChild<QMenu*>(QStringLiteral("menuFindReplace"))->actions().at(9),
                               bar->actionSearchByRows, bar->actionSearchByColumns,
                               window->findChild<QMenu*>(QStringLiteral("menuFindReplace"))->actions().at(12),
                               bar->actionFindNext, bar->actionFindPrev, bar->actionFindAll,
                               window->findChild<QMenu*>(QStringLiteral("menuFindReplace"))->actions().at(16),
                               action("actionReplace"), bar->actionReplaceAndFindNext, bar->actionReplaceAndFindPrev,
                               bar->actionReplaceAll}));
    EXPECT_EQ(menu("menuView").mid(0, 4), QStringList({"&Start Page", "|", "Open Current Folder", "|"}));
    EXPECT_EQ(menu("menuView").mid(4), QStringList({"&Message List", "O&utput", "Search &Results", "&ToolBar"}));
    EXPECT_EQ(menu("menuTools"), QStringList({"&Parallel Port Monitor...", "&Serial Port Monitor...", "|", "&Keyboard Scancodes...",
                                              "|", "Speech &Recognition", "|", "Pre&ferences...", "System Information...",
                                              "View &Log File..."}));
    EXPECT_EQ(menu("menuHelp"), QStringList({"&Table of Contents...", "&Index...", "&Search...", "|", "Go to User &Forums", "|",
                                             "&About...", "Check for Updates..."}));
    EXPECT_EQ(actionTexts(window->findChild<QToolBar*>(QStringLiteral("mainToolBar"))->actions()),
              QStringList({"&New", "&Open", "&Save", "|", "Open Current Folder", "|", "Cu&t", "&Copy", "&Paste", "|", "&Find...",
                           "&Replace...", "|", "&Validate Script", "&Run", "Run &Element", "Run &Monkey", "|", "&Sort", "&Filter"}));
    // On the start page the element run is out of sight everywhere.
    EXPECT_FALSE(action("actionRunElement")->isVisible());
    EXPECT_EQ(actionTexts(window->scriptContextMenu()->actions()).mid(0, 9),
              QStringList({"&Undo", "&Redo", "|", "Cu&t", "&Copy", "&Paste", "&Delete", "|", "Select &All"}));
    EXPECT_EQ(actionTexts(window->dataContextMenu()->actions()).last(), QStringLiteral("Help"));
}

// A data tab offers the Edit commands that act on its current cell, in the menu and in its context
// menu, also after another tab was current meanwhile; an undone column insert is redone by Ctrl+Y.
TEST_F(MainWindowTest, ADataTabOffersItsEditCommandsAndRedoesAnUndoneColumn)
{
    DocumentController::setMaker(DataDocument, {});
    const QString path = file(QStringLiteral("d.vtdat"), "a\tb\n1\t2\n");
    window->openDocuments({path}, true);
    auto* data = dynamic_cast<DataController*>(window->findDocument(path));
    ASSERT_TRUE(data);
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const QList<QAction*> cellCommands = {action("actionCutSelection"), action("actionCopySelection"), action("actionDelete")};
    const auto offered = [&] {
        QStringList texts;
        for (QAction* command : cellCommands)
            if (command->isEnabled() && window->dataContextMenu()->actions().contains(command))
                texts << command->text();
        return texts;
    };
    const QStringList all = {QStringLiteral("Cu&t"), QStringLiteral("&Copy"), QStringLiteral("&Delete")};
    data->dataView()->setCurrentIndex(data->dataModel()->index(0, 0));
    EXPECT_EQ(offered(), all);
    window->showStartPage();
    window->setCurrentController(data);
    EXPECT_EQ(offered(), all) << "the tab came back";

    const int columns = data->dataModel()->columnCount();
    action("actionAddColumnAfter")->trigger();
    ASSERT_EQ(data->dataModel()->columnCount(), columns + 1);
    EXPECT_FALSE(action("actionRedo")->isEnabled());
    action("actionUndo")->trigger();
    ASSERT_EQ(data->dataModel()->columnCount(), columns);
    EXPECT_TRUE(action("actionRedo")->isEnabled());
    QTest::keyClick(data->dataView(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(data->dataModel()->columnCount(), columns + 1);
    EXPECT_FALSE(action("actionRedo")->isEnabled());
}

// View > Message List gives the list the keys, and Return on a data file's row opens the file as a
// double click does.
TEST_F(MainWindowTest, TheMessageListIsReachedFromTheViewMenuAndReturnOpensARow)
{
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const QString data = file(QStringLiteral("r.vtdat"), "a\n1\n");
    DocumentHandleRef run(new DocumentHandle(nullptr));
    run->setPath(dir.filePath(QStringLiteral("s.vtx")));
    RuntimeMessage notice(vortelan::DiagnosticMessage::forPropertyBag(vortelan::DiagnosticMessage::Data, data, nullptr,
                                                                      run->path(), QString()));
    notice.setDocument(run);
    MessageListDockWidget* dock = window->messageListDock();
    dock->processMessage(notice);
    dock->hide();
    QAction* entry = dock->toggleViewAction();
    ASSERT_TRUE(window->findChild<QMenu*>(QStringLiteral("menuView"))->actions().contains(entry));
    EXPECT_EQ(entry->text(), QStringLiteral("&Message List"));
    entry->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == dock->view(); })) << "the list has no focus";
    QTest::keyClick(dock->view(), Qt::Key_Return);
    EXPECT_TRUE(window->findDocument(data)) << "Return opened nothing";
}

// Within each of these menus every entry has its own mnemonic letter, or none; the entries named here
// have one.
TEST_F(MainWindowTest, NoMenuGivesOneMnemonicTwice)
{
    QList<QMenu*> menus = {window->scriptContextMenu(), window->dataContextMenu()};
    for (const char* name : {"menuEdit", "menuView", "menuScript", "menuOutlining", "menuMessageAnnotations", "menuData", "menuTools"})
        menus << window->findChild<QMenu*>(QLatin1String(name));
    for (QMenu* menu : menus) {
        SCOPED_TRACE(qPrintable(menu->title() + menu->objectName()));
        QMap<QChar, QString> taken;
        for (QAction* entry : menu->actions()) {
            const QString text = entry->text();
            const int at = text.indexOf(QRegularExpression(QStringLiteral("&[^&]")));
            if (at < 0)
                continue;
            const QChar letter = text.at(at + 1).toLower();
            EXPECT_FALSE(taken.contains(letter)) << qPrintable(taken.value(letter) + QStringLiteral(" and ") + text);
            taken.insert(letter, text);
        }
    }
    const QStringList named = {QStringLiteral("&Outlining"), QStringLiteral("&Message Annotations"),
                               QStringLiteral("&Insert")};
    for (const QString& title : named)
        EXPECT_TRUE(actionTexts(window->findChild<QMenu*>(QStringLiteral("menuScript"))->actions()).contains(title)) << qPrintable(title);
}

TEST_F(MainWindowTest, ShortcutsRedoCompleteAndReachHelpFromADock)
{
    RecordingDocument* script = open(file(QStringLiteral("s.vtx")));
    ASSERT_TRUE(script);
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(window.get(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(script->redos, 2);
    QTest::keyClick(window.get(), Qt::Key_Space, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_Space, Qt::MetaModifier);
    EXPECT_EQ(script->applied, QList<int>({DocumentController::ShowAutoComplete, DocumentController::ShowAutoComplete}));

    QWidget* list = window->messageListDock()->widget();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_F1);
    ASSERT_TRUE(window->helpController()->window());
    EXPECT_TRUE(window->helpController()->window()->isVisible());
    EXPECT_TRUE(answers.boxTexts().isEmpty()) << qPrintable(answers.boxTexts().join('\n'));

    // The program's own pages lie beside it; a document's topic is a page of the language.
    window->showHelp(QString());
    EXPECT_EQ(window->helpController()->window()->currentTopic(), QStringLiteral("main.htm"));
    window->showHelp(QStringLiteral("expressions/operators.htm"));
    EXPECT_EQ(window->helpController()->window()->currentTopic(), QStringLiteral("expressions/operators.htm"));
    window->showHelp(QStringLiteral("elements/nosuchelement"));
    EXPECT_EQ(window->helpController()->window()->browser()->toPlainText(),
              QStringLiteral("Help page not found: language/elements/nosuchelement.htm"));
}

// Takes every shortcut event in place of the action or shortcut it is for, so that every key of the
// window can be typed without running a single command.
class ShortcutProbe : public QObject
{
public:
    struct Hit
    {
        QObject* receiver;
        bool ambiguous;
    };
    QList<Hit> hits;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Shortcut)
            return false;
        hits << Hit{watched, static_cast<QShortcutEvent*>(event)->isAmbiguous()};
        return true;
    }
};

QString describeWidget(const QWidget* widget)
{
    QStringList chain;
    for (const QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget())
        chain.prepend(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
    return chain.join(QLatin1Char('/'));
}

// Whether the widget takes the key itself before any shortcut, as Qt asks it first.
bool claimsKey(QWidget* widget, const QKeySequence& key)
{
    const int combined = key[0];
    QKeyEvent override(QEvent::ShortcutOverride, combined & ~int(Qt::KeyboardModifierMask),
                       Qt::KeyboardModifiers(combined & int(Qt::KeyboardModifierMask)));
    override.ignore();
    QApplication::sendEvent(widget, &override);
    return override.isAccepted();
}

// With the start page, a script and a data document current in turn, and the keyboard focus on
// each visible widget of the window that can take it, every key sequence that any action of the
// window holds is typed as Qt delivers keys: the focused widget may claim the key first (a shortcut
// override), otherwise Qt's shortcut map chooses among the enabled actions whose context holds the
// focus. No key may find two of them: Qt then triggers neither ("Ambiguous shortcut overload"). With
// the focus on the document's own view, each key of the window's table reaches its own action
// whenever that action is enabled, unless the view claims the key for its own editing.
TEST_F(MainWindowTest, EveryKeyFindsOneActionWhereverTheFocusIsInEveryKindOfDocument)
{
    DocumentController::setMaker(ScriptDocument, {});
    DocumentController::setMaker(DataDocument, {});
    window->resize(1000, 700);
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ShortcutProbe probe;
    qApp->installEventFilter(&probe);

    const struct
    {
        const char* kind;
        QString path;
        int type;
        QStringList claimedByTheView; // table keys the document's view takes for itself
    } kinds[] = {
        {"start page", QString(), StartPageDocument, {}},
        // The script editor edits its text itself, as the actions would have it do.
        {"script", file(QStringLiteral("s.vtx")), ScriptDocument,
         {QStringLiteral("Ctrl+X"), QStringLiteral("Ctrl+C"), QStringLiteral("Ctrl+V"), QStringLiteral("Del"), QStringLiteral("Ctrl+A")}},
        {"data", file(QStringLiteral("d.vtdat"), "a\tb\n1\t2\n"), DataDocument, {}},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.kind);
        if (kind.path.isEmpty())
            window->onViewStartPage();
        else
            window->openDocuments({kind.path}, true);
        ASSERT_EQ(window->currentController()->documentType(), kind.type);
        QApplication::processEvents();
        QWidget* view = QApplication::focusWidget();
        ASSERT_TRUE(view);

        QList<QKeySequence> keys;
        for (QAction* each : window->findChildren<QAction*>())
            for (const QKeySequence& key : each->shortcuts())
                if (!keys.contains(key))
                    keys << key;
        QList<QWidget*> places;
        for (QWidget* widget : window->findChildren<QWidget*>())
            if (widget->isVisible() && widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus && !widget->focusProxy())
                places << widget;
        ASSERT_TRUE(places.contains(view));
        ASSERT_TRUE(places.contains(window->messageListDock()->widget()));
        for (QWidget* place : qAsConst(places)) {
            place->setFocus(Qt::OtherFocusReason);
            if (QApplication::focusWidget() != place)
                continue;
            for (const QKeySequence& key : qAsConst(keys)) {
                probe.hits.clear();
                QTest::keySequence(place, key);
                for (const ShortcutProbe::Hit& hit : qAsConst(probe.hits)) {
                    QStringList holders;
                    for (QAction* each : window->findChildren<QAction*>())
                        if (each->isEnabled() && each->shortcuts().contains(key))
                            holders << each->objectName() + QLatin1Char('"') + each->text() + QLatin1Char('"');
                    EXPECT_FALSE(hit.ambiguous) << qPrintable(key.toString()) << " on " << qPrintable(describeWidget(place))
                                                << " is held by " << qPrintable(holders.join(QStringLiteral(", ")));
                }
            }
        }

        view->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), view);
        QStringList claimed;
        for (const ActionRow& row : actionRows) {
            QAction* entry = action(row.name);
            if (!entry->isEnabled() || !entry->isVisible())
                continue;
            for (const QKeySequence& key : entry->shortcuts()) {
                if (claimsKey(view, key)) {
                    claimed << key.toString();
                    continue;
                }
                probe.hits.clear();
                QTest::keySequence(view, key);
                ASSERT_EQ(probe.hits.size(), 1) << row.name << ' ' << qPrintable(key.toString());
                EXPECT_EQ(probe.hits.at(0).receiver, entry) << row.name << ' ' << qPrintable(key.toString());
                EXPECT_FALSE(probe.hits.at(0).ambiguous) << row.name << ' ' << qPrintable(key.toString());
            }
        }
        EXPECT_EQ(claimed, kind.claimedByTheView) << qPrintable(describeWidget(view));
    }
    qApp->removeEventFilter(&probe);
}

TEST_F(MainWindowTest, EveryToolOpensItsOwnWindowAndTheWizardsSayThereIsNone)
{
    const struct
    {
        const char* action;
        QString title;
    } tools[] = {
        {"actionParallelPortMonitor", QStringLiteral("Parallel Port Monitor")},
        {"actionSerialPortMonitor", QStringLiteral("Serial Port Monitor")},
        {"actionKeyboardScancodes", QStringLiteral("Keyboard Scancodes")},
        {"actionSysInfo", QStringLiteral("System Information")},
        {"actionAnalyzeRecordedResponses", QStringLiteral("Analyze Recorded Responses")},
    };
    for (const auto& tool : tools) {
        answers.dialogs.clear();
        action(tool.action)->trigger();
        EXPECT_EQ(answers.dialogs, QStringList{tool.title}) << tool.action;
    }
    answers.dialogs.clear();
    action("actionViewLogFile")->trigger();
    ASSERT_EQ(answers.dialogs.size(), 1);
    EXPECT_TRUE(answers.dialogs.at(0).startsWith(QStringLiteral("Vortelan - Log Viewer"))) << qPrintable(answers.dialogs.at(0));

    const testsupport::MessageRecorder messages;
    action("actionSpeechTrainingWizard")->trigger();
    action("actionMicrophoneWizard")->trigger();
    // The box is the whole answer: no error goes to the message list, the console or the log.
    EXPECT_TRUE(messages.texts().filter(QStringLiteral("Speech Error")).isEmpty())
        << qPrintable(messages.texts().join('\n'));
    QStringList wizards;
    for (const Answers::Box& box : answers.boxes) {
        if (box.text.contains(QLatin1String("wizard"))) {
            wizards << box.text;
            EXPECT_EQ(box.title, QStringLiteral("Vortelan"));
            EXPECT_EQ(box.icon, QMessageBox::Information);
        }
    }
    EXPECT_EQ(wizards, (QStringList{QStringLiteral("The speech recognizer on this platform has no training wizard."),
                                    QStringLiteral("The speech recognizer on this platform has no microphone wizard.")}));
    EXPECT_FALSE(vortelan::Manager::instance());
    EXPECT_FALSE(vortelan::speechEngine);
}

TEST_F(MainWindowTest, PreferencesOpensTheSettingsAndOnlyTheApplicationsUpdaterChecks)
{
    action("actionPreferences")->trigger();
    EXPECT_EQ(answers.dialogs, QStringList{QStringLiteral("Settings")});
    // Outside the program's application object there is no updater: the command does nothing.
    action("actionCheckForUpdates")->trigger();
    EXPECT_TRUE(answers.boxes.isEmpty()) << qPrintable(answers.boxTexts().join('\n'));
}

TEST_F(MainWindowTest, AFileHasOneTabHoweverItIsNamedAndLetterCaseMakesAnotherFile)
{
    const QString a = file(QStringLiteral("A.vtx"));
    const QString lower = file(QStringLiteral("a.vtx"));
    ASSERT_TRUE(QFile::link(a, dir.filePath(QStringLiteral("link.vtx"))));
    window->openDocuments({a, a, dir.filePath(QStringLiteral("./link.vtx")), dir.filePath(QStringLiteral("sub/../A.vtx"))}, true);
    EXPECT_EQ(tabTexts(), QStringList({QStringLiteral("Start Page"), QStringLiteral("A.vtx")}));
    window->openDocuments({lower}, true);
    EXPECT_EQ(tabTexts(), QStringList({QStringLiteral("Start Page"), QStringLiteral("A.vtx"), QStringLiteral("a.vtx")}));
    EXPECT_EQ(window->findDocument(lower)->documentPath(), lower);
    // Documents without a file never stand in for each other or for the start page.
    EXPECT_EQ(window->findDocument(QString()), nullptr);
    EXPECT_EQ(window->findDocument(QStringLiteral("Start Page"))->documentType(), int(StartPageDocument));
}

TEST_F(MainWindowTest, TheLoneStartPageStaysAndTheLastDocumentBringsANewOne)
{
    window->onTabCloseRequested(0);
    EXPECT_EQ(tabTexts(), QStringList({QStringLiteral("Start Page")}));
    EXPECT_EQ(shownTitle(), QStringLiteral("Start Page - Vortelan 5"));

    RecordingDocument* script = open(file(QStringLiteral("x.vtx")));
    ASSERT_TRUE(script);
    window->onTabCloseRequested(0);
    EXPECT_EQ(tabTexts(), QStringList({QStringLiteral("x.vtx")}));
    EXPECT_EQ(window->startPageWidget(), nullptr);
    script->modified = true;
    emit script->modificationChanged(true);
    EXPECT_EQ(shownTitle(), QStringLiteral("x.vtx* - Vortelan 5"));

    // Asked, and Yes saves it.
    answers.boxAnswers.enqueue(QMessageBox::Yes);
    window->onTabClose();
    ASSERT_EQ(answers.boxes.size(), 1);
    EXPECT_EQ(answers.boxes.at(0).text, QStringLiteral("Save changes to x.vtx?"));
    EXPECT_EQ(answers.boxes.at(0).defaultButton, QMessageBox::Yes);
    EXPECT_EQ(answers.boxes.at(0).buttonTexts.value(QMessageBox::Cancel), QStringLiteral("&Cancel"));
    EXPECT_EQ(tabTexts(), QStringList({QStringLiteral("Start Page")}));
    EXPECT_TRUE(window->startPageWidget());
    EXPECT_EQ(window->currentController()->documentType(), int(StartPageDocument));
}

TEST_F(MainWindowTest, ActionsFollowTheKindOfTheCurrentDocument)
{
    struct Case
    {
        QString path;
        int type;
        QString folderText;
    };
    const QList<Case> cases = {{file(QStringLiteral("d.vtdat"), "a\tb\n1\t2\n"), DataDocument, QStringLiteral("Open Data Folder")},
                               {file(QStringLiteral("s.vtx")), ScriptDocument, QStringLiteral("Open Script Folder")},
                               {QStringLiteral("Start Page"), StartPageDocument, QStringLiteral("Open Current Folder")}};
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.path.toStdString());
        if (entry.type == StartPageDocument)
            window->onViewStartPage();
        else
            window->openDocuments({entry.path}, true);
        ASSERT_EQ(window->currentController()->documentType(), entry.type);
        const bool script = entry.type == ScriptDocument;
        const bool data = entry.type == DataDocument;
        EXPECT_EQ(action("actionOpenDocumentFolder")->text(), entry.folderText);
        EXPECT_EQ(action("actionRunElement")->isVisible(), script);
        EXPECT_EQ(action("actionExportToExcel")->isVisible(), data);
        EXPECT_EQ(action("actionRunScript")->isEnabled(), script);
        // The start page has no table and nothing to print.
        for (const char* name : {"actionSortData", "actionFilterData", "actionTransposeData", "actionAddRowAbove", "actionDeleteColumn"})
            EXPECT_EQ(action(name)->isEnabled(), data) << name;
        EXPECT_EQ(window->findChild<QMenu*>(QStringLiteral("menuData"))->menuAction()->isEnabled(), data);
        for (const char* name : {"actionPrint", "actionPrintPreview"})
            EXPECT_EQ(action(name)->isEnabled(), data || script) << name;
        EXPECT_EQ(window->searchBar()->mode(), script ? SearchReplaceWidget::TextMode : SearchReplaceWidget::TableMode);
    }
    EXPECT_EQ(tabTexts().count(QStringLiteral("Start Page")), 1);

    // The start page's folder is the current one, made absolute.
    action("actionOpenDocumentFolder")->trigger();
    ASSERT_EQ(launches.size(), 1);
    EXPECT_EQ(launches.at(0).path, QDir::currentPath());
}

// A print to a PDF file proposes a file named after the document it prints, beside the last PDF: the last
// document's file, proposed again, would have this document written over it.
TEST_F(MainWindowTest, PrintProposesAPdfNamedAfterTheDocumentItPrints)
{
    QStringList proposed;
    const auto print = [&](const QString& target) {
        answers.dialogActions.enqueue([&proposed, target](QWidget* modal) {
            auto* name = modal->findChild<QLineEdit*>(QStringLiteral("filename"));
            proposed << (name ? name->text() : QStringLiteral("(no file name field)"));
            if (name && !target.isEmpty()) {
                name->setText(target);
                qobject_cast<QDialog*>(modal)->accept();
            } else {
                qobject_cast<QDialog*>(modal)->reject();
            }
        });
        action("actionPrint")->trigger();
    };
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("out"))));
    ASSERT_NE(open(file(QStringLiteral("first.vtx"))), nullptr);
    print(dir.filePath(QStringLiteral("out/first.pdf")));
    ASSERT_NE(open(file(QStringLiteral("second.vtx"))), nullptr);
    print(QString());
    EXPECT_EQ(answers.dialogs, QStringList({QStringLiteral("Print Document"), QStringLiteral("Print Document")}));
    ASSERT_EQ(proposed.size(), 2);
    EXPECT_EQ(proposed.at(1), dir.filePath(QStringLiteral("out/second.pdf")));
}

// Without a test's maker, New Script opens the script editor and a data file the table editor, both
// without a box.
TEST_F(MainWindowTest, NewScriptsAndDataFilesOpenInTheBuiltInEditorsWithoutABox)
{
    DocumentController::setMaker(ScriptDocument, {});
    DocumentController::setMaker(DataDocument, {});
    action("actionNewScript")->trigger();
    auto* script = qobject_cast<ScriptController*>(window->currentController());
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->documentPath(), QString());
    EXPECT_EQ(tabTexts().last(), QStringLiteral("(new script)"));
    window->openDocuments({file(QStringLiteral("d.vtdat"), "a\tb\n1\t2\n")}, true);
    ASSERT_NE(window->currentController(), nullptr);
    EXPECT_EQ(window->currentController()->documentType(), int(DataDocument));
    EXPECT_TRUE(answers.boxes.isEmpty()) << qPrintable(answers.boxes.value(0).text);
}

TEST_F(MainWindowTest, ClosesFindTheirTabAfterReorderingAndWaitForRunningCommands)
{
    RecordingDocument* a = open(file(QStringLiteral("a.vtx")));
    RecordingDocument* b = open(file(QStringLiteral("b.vtx")));
    RecordingDocument* c = open(file(QStringLiteral("c.vtx")));
    ASSERT_TRUE(a && b && c);
    tabs()->findChild<QTabBar*>()->moveTab(1, 3);
    ASSERT_EQ(tabTexts(), QStringList({"Start Page", "b.vtx", "c.vtx", "a.vtx"}));
    window->onTabCloseRequested(3);
    EXPECT_EQ(tabTexts(), QStringList({"Start Page", "b.vtx", "c.vtx"}));

    QPointer<RecordingDocument> busy = b;
    b->running = true;
    window->onTabCloseRequested(1);
    EXPECT_EQ(b->stops, 1);
    EXPECT_EQ(tabTexts(), QStringList({"Start Page", "b.vtx", "c.vtx"}));
    b->running = false;
    emit b->isCommandRunningChanged();
    EXPECT_FALSE(busy);
    EXPECT_EQ(tabTexts(), QStringList({"Start Page", "c.vtx"}));

    // The window's own close waits too; refused at the prompt, it is over.
    window->show();
    c->running = true;
    c->modified = true;
    EXPECT_FALSE(window->close());
    EXPECT_EQ(c->stops, 1);
    c->running = false;
    emit c->isCommandRunningChanged();
    ASSERT_EQ(answers.boxes.size(), 1);
    EXPECT_TRUE(window->isVisible());
    emit c->isCommandRunningChanged();
    EXPECT_EQ(answers.boxes.size(), 1);
    EXPECT_TRUE(window->isVisible());
    c->modified = false;
}

// File > Exit while one document's command runs: the free documents are asked about, the command is
// ended, and the close that comes back after it asks only about the busy one. Each question once.
TEST_F(MainWindowTest, AnExitDuringACommandAsksAboutEachChangedDocumentOnce)
{
    RecordingDocument* a = open(file(QStringLiteral("a.vtx")));
    RecordingDocument* b = open(file(QStringLiteral("b.vtx")));
    RecordingDocument* c = open(file(QStringLiteral("c.vtx")));
    ASSERT_TRUE(a && b && c);
    for (RecordingDocument* document : {a, b, c})
        document->modified = true;
    c->running = true;
    window->show();
    for (int i = 0; i < 3; ++i)
        answers.boxAnswers.enqueue(QMessageBox::No);
    EXPECT_FALSE(window->close());
    EXPECT_EQ(c->stops, 1);
    EXPECT_EQ(answers.boxTexts(), (QStringList{QStringLiteral("Save changes to a.vtx?"), QStringLiteral("Save changes to b.vtx?")}));
    c->running = false;
    emit c->isCommandRunningChanged();
    EXPECT_EQ(answers.boxTexts(), (QStringList{QStringLiteral("Save changes to a.vtx?"), QStringLiteral("Save changes to b.vtx?"),
                                               QStringLiteral("Save changes to c.vtx?")}));
    EXPECT_FALSE(window->isVisible());
    for (RecordingDocument* document : {a, b, c})
        document->modified = false;
}

// Save As onto a file another tab holds: the user is told, and replacing it closes that tab, so that
// no stale copy of the file is left to be saved over what Save As wrote.
TEST_F(MainWindowTest, SaveAsOntoAFileOpenInAnotherTabReplacesThatTabOnlyWhenTold)
{
    const QString bPath = file(QStringLiteral("b.vtx"), "old b");
    RecordingDocument* b = open(bPath);
    RecordingDocument* a = open(file(QStringLiteral("a.vtx"), "a"));
    ASSERT_TRUE(a && b);
    b->content = QStringLiteral("b typed");
    b->modified = true;
    a->content = QStringLiteral("a typed");
    QList<QString> currentAtBox;
    answers.onBox = [&](const platform::MessageBoxRequest&) { currentAtBox << window->currentController()->documentTitle(); };

    // Refused (Escape): nothing written, both tabs as they were.
    answers.fileAnswers.enqueue(bPath);
    EXPECT_FALSE(a->saveAs());
    ASSERT_EQ(answers.boxes.size(), 1);
    EXPECT_EQ(answers.boxes.at(0).text, QStringLiteral("'b.vtx' is open in another tab, with changes that are not saved. "
                                                       "Replace it, drop those changes and close that tab?"));
    EXPECT_EQ(answers.boxes.at(0).defaultButton, QMessageBox::No);
    EXPECT_EQ(currentAtBox, QList<QString>{QStringLiteral("b.vtx")}) << "the question shows the tab whose changes would go";
    EXPECT_EQ(window->currentController(), a);
    EXPECT_EQ(testsupport::readFile(bPath), QByteArray("old b"));
    EXPECT_EQ(tabTexts(), QStringList({"Start Page", "b.vtx", "a.vtx"}));

    // Yes: the file holds what Save As wrote, and one tab shows it.
    QPointer<RecordingDocument> replaced = b;
    answers.fileAnswers.enqueue(bPath);
    answers.boxAnswers.enqueue(QMessageBox::Yes);
    EXPECT_TRUE(a->saveAs());
    EXPECT_EQ(testsupport::readFile(bPath), QByteArray("a typed"));
    EXPECT_FALSE(replaced);
    EXPECT_EQ(tabTexts(), QStringList({"Start Page", "b.vtx"}));
    EXPECT_EQ(window->currentController(), a);
    EXPECT_EQ(answers.boxes.size(), 2) << "no question about saving the replaced tab";

    // A tab without changes is closed as well, after its own question.
    RecordingDocument* c = open(file(QStringLiteral("c.vtdat"), "c\t1\n"));
    ASSERT_TRUE(c);
    window->setCurrentController(a);
    answers.fileAnswers.enqueue(c->documentPath());
    answers.boxAnswers.enqueue(QMessageBox::Yes);
    EXPECT_TRUE(a->saveAs());
    EXPECT_EQ(answers.boxes.last().text, QStringLiteral("'c.vtdat' is open in another tab. Replace it and close that tab?"));
    EXPECT_EQ(tabTexts(), QStringList({"Start Page", "c.vtdat"}));
    EXPECT_EQ(testsupport::readFile(dir.filePath(QStringLiteral("c.vtdat"))), QByteArray("a typed"));
}

// "Save changes?" brings its document to the front: two tabs may show one name.
TEST_F(MainWindowTest, TheSaveQuestionShowsItsTab)
{
    RecordingDocument* x = open(file(QStringLiteral("x.vtx")));
    RecordingDocument* y = open(file(QStringLiteral("sub/x.vtx")));
    ASSERT_TRUE(x && y);
    x->modified = true;
    QList<DocumentController*> currentAtBox;
    answers.onBox = [&](const platform::MessageBoxRequest&) { currentAtBox << window->currentController(); };
    ASSERT_EQ(window->currentController(), y);
    window->onTabCloseRequested(tabs()->indexOf(x->container()));
    EXPECT_EQ(currentAtBox, QList<DocumentController*>{x});
    // Cancelled: the tab that was in front comes back.
    EXPECT_EQ(window->currentController(), y);
    EXPECT_EQ(tabTexts(), QStringList({"Start Page", "x.vtx", "x.vtx"}));

    answers.boxAnswers.enqueue(QMessageBox::No);
    window->onTabCloseRequested(tabs()->indexOf(x->container()));
    EXPECT_EQ(currentAtBox.size(), 2);
    EXPECT_EQ(window->currentController(), y);
    EXPECT_EQ(tabTexts(), QStringList({"Start Page", "x.vtx"}));
}

TEST_F(MainWindowTest, StatusMessagesStackAndOnlyTheCurrentDocumentSpeaks)
{
    RecordingDocument* a = open(file(QStringLiteral("a.vtx")));
    RecordingDocument* b = open(file(QStringLiteral("b.vtx")));
    ASSERT_TRUE(a && b);
    window->setStatusMessage(QStringLiteral("one"));
    window->setStatusMessage(QStringLiteral("two"));
    emit a->statusChanged(QStringLiteral("from a"));
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("two"));
    emit b->statusChanged(QString());
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("one"));
    window->setStatusMessage(QLatin1String(""));
    EXPECT_EQ(window->statusBar()->currentMessage(), QString());
}

TEST_F(MainWindowTest, RecentFilesKeepNineNumberedEntriesAndReopenPathsWithAmpersands)
{
    QStringList paths;
    for (int i = 0; i < 10; ++i)
        paths << file(QStringLiteral("f%1.vtx").arg(i));
    const QString ampersand = file(QStringLiteral("R&D/a.vtx"));
    window->openDocuments(paths, true);
    window->openDocuments({ampersand}, true);
    const QStringList texts = recentTexts();
    ASSERT_EQ(texts.size(), 9);
    EXPECT_EQ(texts.at(0), QStringLiteral("&1 ") + QString(ampersand).replace(QLatin1Char('&'), QLatin1String("&&")));
    EXPECT_EQ(texts.at(8), QStringLiteral("&9 ") + paths.at(2));
    EXPECT_EQ(window->startPageWidget()->recentFilesLayout->count(), 9);

    window->onTabCloseRequested(tabs()->indexOf(window->findDocument(ampersand)->container()));
    ASSERT_EQ(window->findDocument(ampersand), nullptr);
    window->findChild<QMenu*>(QStringLiteral("menuRecent_Files"))->actions().at(0)->trigger();
    ASSERT_TRUE(window->findDocument(ampersand));
    EXPECT_EQ(window->currentController()->documentPath(), ampersand);

    // A file deleted meanwhile is reported and leaves the menu and the store.
    ASSERT_TRUE(QFile::remove(paths.at(9)));
    window->findChild<QMenu*>(QStringLiteral("menuRecent_Files"))->actions().at(1)->trigger();
    EXPECT_EQ(answers.boxTexts(), QStringList({QStringLiteral("File '%1' does not exist.").arg(paths.at(9))}));
    EXPECT_FALSE(recentTexts().join('\n').contains(QStringLiteral("f9.vtx")));
    QFileInfoList stored;
    loadRecentFiles(stored);
    EXPECT_EQ(stored.size(), 8);

    // A folder or a pipe in a file's place: the box says what is there, the message list holds no
    // reader's internals, and the entry goes.
    const QString folder = paths.at(8);
    const QString pipe = paths.at(7);
    for (const QString& path : {folder, pipe})
        window->onTabCloseRequested(tabs()->indexOf(window->findDocument(path)->container()));
    ASSERT_TRUE(QFile::remove(folder) && QDir().mkdir(folder));
    ASSERT_TRUE(QFile::remove(pipe));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (const QString& path : {folder, pipe}) {
        SCOPED_TRACE(qPrintable(path));
        answers.boxes.clear();
        const testsupport::MessageRecorder messages;
        const QString shown = QStringLiteral("&2 ") + path;
        QAction* entry = nullptr;
        for (QAction* candidate : window->findChild<QMenu*>(QStringLiteral("menuRecent_Files"))->actions()) {
            if (candidate->text() == shown)
                entry = candidate;
        }
        ASSERT_NE(entry, nullptr) << qPrintable(recentTexts().join('\n'));
        entry->trigger();
        EXPECT_EQ(answers.boxTexts(), QStringList{QStringLiteral("Unable to open file '%1'. Not a regular file").arg(path)});
        EXPECT_TRUE(messages.texts().isEmpty()) << qPrintable(messages.texts().join('\n'));
        EXPECT_FALSE(recentTexts().join('\n').contains(path));
    }
    loadRecentFiles(stored);
    EXPECT_EQ(stored.size(), 6);

    // Another workbench of the user's stores a file meanwhile: the next file opened here joins it.
    QFileInfoList theOthers = stored;
    theOthers.prepend(QFileInfo(file(QStringLiteral("theirs.vtx"))));
    saveRecentFiles(theOthers);
    const QString late = file(QStringLiteral("late.vtx"));
    window->openDocuments({late}, true);
    loadRecentFiles(stored);
    ASSERT_EQ(stored.size(), 8);
    EXPECT_EQ(stored.at(0).absoluteFilePath(), late);
    EXPECT_EQ(stored.at(1).absoluteFilePath(), file(QStringLiteral("theirs.vtx")));
}

// Another program deletes the file of an open tab: the tab shows it, and a save asks before it makes
// the file again; once it is there the sign goes.
TEST_F(MainWindowTest, ATabWhoseFileWasDeletedSaysSoAndItsSaveAsks)
{
    const QString path = file(QStringLiteral("gone.vtx"));
    RecordingDocument* document = open(path);
    ASSERT_TRUE(document);
    const int index = tabs()->indexOf(document->container());
    EXPECT_TRUE(tabs()->tabIcon(index).isNull());
    ASSERT_TRUE(QFile::remove(path));
    document->followFileOnDisk();
    EXPECT_FALSE(tabs()->tabIcon(index).isNull());
    EXPECT_EQ(tabs()->tabToolTip(index), path + QStringLiteral("\nDeleted or moved away since it was opened."));
    EXPECT_EQ(window->statusBar()->currentMessage(),
              QStringLiteral("'gone.vtx' has been deleted or moved away since it was opened."));

    document->content = QStringLiteral("typed");
    document->modified = true;
    action("actionSaveScript")->trigger();
    EXPECT_EQ(answers.boxTexts(),
              QStringList{QStringLiteral("'gone.vtx' has been deleted or moved away since it was opened. Save it anew?")});
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(tabs()->tabIcon(index).isNull());
    answers.boxAnswers.enqueue(QMessageBox::Save);
    action("actionSaveScript")->trigger();
    EXPECT_EQ(testsupport::readFile(path), QByteArray("typed"));
    EXPECT_TRUE(tabs()->tabIcon(index).isNull());
    EXPECT_EQ(tabs()->tabToolTip(index), path);
}

// The sign of a deleted file shows on its tab while the tab is shown, without leaving it first.
TEST_F(MainWindowTest, ADeletedFilesSignShowsWhileItsTabIsShown)
{
    window->show();
    const QString path = file(QStringLiteral("shown.vtx"));
    RecordingDocument* document = open(path);
    ASSERT_TRUE(document);
    const int index = tabs()->indexOf(document->container());
    // The showing and the tab's own looks at its file are over before the file goes.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::qWait(500);
    EXPECT_TRUE(tabs()->tabIcon(index).isNull());
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tabs()->tabIcon(index).isNull(); }, 20000));
    EXPECT_EQ(tabs()->tabToolTip(index), path + QStringLiteral("\nDeleted or moved away since it was opened."));
    EXPECT_EQ(tabs()->currentIndex(), index);
}

// A settings file the store cannot read whole would lose what it could not read at the first write:
// before anything writes, a copy of it is kept beside it and the message list says so, once. A store
// that cannot be written is named with the reason. A file the store reads whole is left alone.
TEST_F(MainWindowTest, ASettingsFileThatCannotBeReadWholeIsKeptAndSaidOnce)
{
    QByteArray noise(4000, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 256);
    const QString store = settingsStoreFile();
    const QString copied = QStringLiteral("The settings file '%1' could not be read whole; a copy of it is kept as '%2'.");
    const struct
    {
        const char* what;
        QByteArray content;
        bool kept;
    } cases[] = {
        {"random bytes", noise, true},
        {"a binary line in a valid file", QByteArray("[5]\nTabWidth=8\nFile1=/tmp/a.vtx\n") + QByteArray("\x01\x02z\x00q", 5) + "\nFile2=/tmp/b.vtx\n", true},
        {"a line without a key", "[5]\nTabWidth=8\nthis line holds no setting\n", true},
        {"a value the store cannot decode", "[5]\nTabWidth=8\nMainFramePerspective=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x5)\n", true},
        {"a file the store wrote", "[5]\nFile1=/tmp/a.vtx\nTabWidth=8\n", false},
        {"a file edited by hand", "\xef\xbb\xbf; mine\r\n[5]\r\nTabWidth = 8\r\n\r\n", false},
        {"an empty file", "", false},
    };
    MessageListModel* list = window->messageListDock()->model();
    const auto notes = [list] {
        QStringList texts;
        for (int row = 0; row < list->rowCount(); ++row)
            texts << list->message(list->index(row, 0)).text();
        return texts;
    };
    const auto copies = [&store] {
        return QFileInfo(store).dir().entryList({QStringLiteral("Vortelan.ini.unreadable-*")}, QDir::Files);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeSettingsStore(c.content);
        for (const QString& old : copies())
            QFile::remove(QFileInfo(store).dir().filePath(old));
        list->clear();
        window->checkSettingsStore();
        const QStringList kept = copies();
        if (!c.kept) {
            EXPECT_TRUE(kept.isEmpty());
            EXPECT_EQ(notes(), QStringList());
            continue;
        }
        ASSERT_EQ(kept.size(), 1);
        const QString copy = QFileInfo(store).dir().filePath(kept.first());
        EXPECT_EQ(testsupport::readFile(copy), c.content) << "the copy holds the file as it was";
        EXPECT_EQ(notes(), QStringList{copied.arg(store, copy)});
        // The next start before anything was written finds the same file: the copy made then serves.
        list->clear();
        window->checkSettingsStore();
        EXPECT_EQ(copies(), kept);
        EXPECT_EQ(notes(), QStringList{copied.arg(store, copy)});
        // The first write (a recent file): the copy stays. Where the store rewrote the file, the next
        // start is quiet; where it refused to, the next start says so again, with the same copy.
        open(file(QStringLiteral("written.vtx")));
        EXPECT_EQ(testsupport::readFile(copy), c.content);
        const bool rewritten = testsupport::readFile(store) != c.content;
        list->clear();
        window->checkSettingsStore();
        EXPECT_EQ(notes(), rewritten ? QStringList() : QStringList{copied.arg(store, copy)});
        EXPECT_EQ(copies(), kept);
    }

    // A folder where the file should be: nothing can be stored, and the message list says why.
    removeSettingsStore();
    QDir().mkpath(store);
    list->clear();
    window->checkSettingsStore();
    EXPECT_EQ(notes(), QStringList{QStringLiteral("Settings cannot be saved to '%1': Is a directory.").arg(store)});
    EXPECT_TRUE(copies().isEmpty());

    // A file where its folder should be: the message names that folder.
    removeSettingsStore();
    const QString folder = QFileInfo(store).absolutePath();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    testsupport::writeFile(folder, "not a folder");
    list->clear();
    window->checkSettingsStore();
    EXPECT_EQ(notes(), QStringList{QStringLiteral("Settings cannot be saved to '%1': '%2' is not a folder.").arg(store, folder)});
    QFile::remove(folder);
}

// The log viewer is read beside the work: the window goes on taking input while it is open, and
// asking for it again brings the same viewer forward.
TEST_F(MainWindowTest, TheLogViewerLeavesTheWindowUsable)
{
    action("actionViewLogFile")->trigger();
    const QList<LogViewDialog*> viewers = window->findChildren<LogViewDialog*>();
    ASSERT_EQ(viewers.size(), 1);
    EXPECT_TRUE(viewers.at(0)->isVisible());
    EXPECT_FALSE(viewers.at(0)->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    action("actionNewScript")->trigger();
    EXPECT_EQ(window->currentController()->documentPath(), QString());
    action("actionViewLogFile")->trigger();
    EXPECT_EQ(window->findChildren<LogViewDialog*>(), viewers);
    EXPECT_EQ(answers.dialogs.size(), 1);
}

// Files dropped on a script's text open as anywhere else in the window, and what cannot be opened says
// why; the text takes nothing of the drop.
TEST_F(MainWindowTest, FilesDroppedOnAScriptsTextOpenAsOnTheWindow)
{
    DocumentController::setMaker(ScriptDocument, {});
    DocumentController::setMaker(DataDocument, {});
    const QByteArray text = "<text t>\n/items = (\"a\")\n</text>\n";
    const QString target = file(QStringLiteral("target.vtx"), text);
    window->openDocuments({target}, true);
    auto* editor = window->findDocument(target)->container()->findChild<VTScintilla*>();
    ASSERT_NE(editor, nullptr);
    const QString pipe = dir.filePath(QStringLiteral("pipe.vtx"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString missing = dir.filePath(QStringLiteral("missing.vtx"));
    const QString data = file(QStringLiteral("d.vtdat"), "a\tb\n1\t2\n");
    const QString script = file(QStringLiteral("s.vtx"));
    const struct
    {
        const char* name;
        QStringList dropped;
        QStringList opened;
        QStringList boxes;
    } cases[] = {
        {"a script and a data file", {script, data}, {script, data}, {}},
        {"a folder beside a script", {dir.path(), script}, {script}, {}},
        {"a missing file", {missing}, {}, {QStringLiteral("Unable to open file '%1'. No such file or directory").arg(missing)}},
        {"a pipe", {pipe}, {}, {QStringLiteral("Unable to open file '%1'. Not a regular file").arg(pipe)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers.boxes.clear();
        for (const QString& path : c.opened) {
            if (DocumentController* open = window->findDocument(path))
                window->onTabCloseRequested(tabs()->indexOf(open->container()));
        }
        window->openDocuments({target}, true);
        QList<QUrl> urls;
        for (const QString& path : c.dropped)
            urls << QUrl::fromLocalFile(path);
        QMimeData mime;
        mime.setUrls(urls);
        const QPoint at = editor->viewport()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(editor->viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(editor->viewport(), &drop);
        for (const QString& path : c.opened)
            EXPECT_NE(window->findDocument(path), nullptr) << qPrintable(path);
        EXPECT_EQ(window->findDocument(missing), nullptr);
        EXPECT_EQ(window->findDocument(pipe), nullptr);
        if (!c.opened.isEmpty()) {
            EXPECT_EQ(window->currentController()->documentPath(), c.opened.last());
        }
        EXPECT_EQ(answers.boxTexts(), c.boxes);
        EXPECT_EQ(editor->text().toUtf8(), text);
        EXPECT_FALSE(editor->isModified());
    }
}

// A script with the longest name the file system takes used to widen the start page, and with it the
// window, by its whole name. Wherever the name shows it is shortened in its middle, and its whole path
// is in the tip of its place (the title bar has none).
TEST_F(MainWindowTest, ALongNameShowsShortenedInItsMiddleWithItsWholePathInTheTip)
{
    const int narrowest = window->startPageWidget()->minimumSizeHint().width();
    const QString name = QStringLiteral("first-") + QString(240, QLatin1Char('n')) + QStringLiteral("-last.vtx");
    const QString path = file(name);
    ASSERT_TRUE(open(path));
    EXPECT_EQ(window->startPageWidget()->minimumSizeHint().width(), narrowest);

    QAction* entry = window->findChild<QMenu*>(QStringLiteral("menuRecent_Files"))->actions().at(0);
    EXPECT_EQ(entry->statusTip(), path);
    EXPECT_TRUE(window->findChild<QMenu*>(QStringLiteral("menuRecent_Files"))->toolTipsVisible());
    auto* label = qobject_cast<QLabel*>(window->startPageWidget()->recentFilesLayout->itemAt(0)->widget());
    ASSERT_TRUE(label);
    struct Place
    {
        const char* what;
        QString shown;
        QString start;
        bool hasTip;
        QString tip;
    };
    const QList<Place> places = {
        {"Recent Files menu", entry->text(), QStringLiteral("&1 ") + path.left(20), true, entry->toolTip()},
        {"start page", QTextDocumentFragment::fromHtml(label->text()).toPlainText(), QStringLiteral("first-n"), true,
         label->toolTip()},
        {"tab", tabs()->tabText(1), QStringLiteral("first-n"), true, tabs()->tabToolTip(1)},
        {"title bar", shownTitle(), QStringLiteral("first-n"), false, QString()},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        EXPECT_TRUE(place.shown.startsWith(place.start)) << qPrintable(place.shown);
        EXPECT_TRUE(place.shown.contains(QStringLiteral("n-last.vtx"))) << qPrintable(place.shown);
        EXPECT_EQ(place.shown.count(QChar(0x2026)), 1) << qPrintable(place.shown);
        EXPECT_LT(place.shown.size(), 100) << qPrintable(place.shown);
        if (place.hasTip) {
            EXPECT_EQ(place.tip, path);
        }
    }
    // The store keeps the path whole.
    QFileInfoList stored;
    loadRecentFiles(stored);
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_EQ(stored.first().absoluteFilePath(), path);

    // A short name shows as it is, with its path in the tab's tip; the start page has no file.
    const QString shortPath = file(QStringLiteral("a.vtx"));
    ASSERT_TRUE(open(shortPath));
    EXPECT_EQ(tabTexts(), QStringList({QStringLiteral("Start Page"), tabs()->tabText(1), QStringLiteral("a.vtx")}));
    EXPECT_EQ(tabs()->tabToolTip(2), shortPath);
    EXPECT_EQ(tabs()->tabToolTip(0), QString());
    EXPECT_EQ(shownTitle(), QStringLiteral("a.vtx - Vortelan 5"));
}

// The last guard: a widget that still asks for more than the screen has cannot push the window, or
// its smallest size, past the screen's edges.
TEST_F(MainWindowTest, TheWindowStaysWithinTheScreenWhateverItsWidgetsAskFor)
{
    auto* wide = new QLabel(window->statusBar());
    wide->setMinimumWidth(5000);
    window->statusBar()->addWidget(wide);
    window->show();
    const QRect available = window->screen()->availableGeometry();
    const QRect framed = window->frameGeometry();
    EXPECT_TRUE(available.contains(framed)) << framed.width() << 'x' << framed.height() << '+' << framed.x() << '+' << framed.y()
                                            << " on " << available.width() << 'x' << available.height();
    EXPECT_LE(window->minimumWidth(), available.width());
}

TEST_F(MainWindowTest, ExportWritesTheWorkbookBesideTheDataAndSaysSo)
{
    const QString data = file(QStringLiteral("results.day.two.vtdat"), "subject\tresponse\tlatency\n7\tleft\t512.5\n");
    ASSERT_TRUE(open(data));
    window->onExportToExcel();
    const QString workbook = dir.filePath(QStringLiteral("results.day.two.xlsx"));
    ASSERT_EQ(answers.boxes.size(), 1) << qPrintable(answers.boxTexts().join('\n'));
    EXPECT_EQ(answers.boxes.at(0).title, QStringLiteral("Export to Excel complete"));
    EXPECT_EQ(answers.boxes.at(0).text, QStringLiteral("<html>The Vortelan data file was exported to '%1'</html>").arg(workbook));
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Export to Excel succeeded"));
    ASSERT_EQ(launches.size(), 1);
    EXPECT_EQ(launches.at(0).path, workbook);
    EXPECT_TRUE(QFile::exists(workbook));

    // Asked before it is replaced; No keeps it.
    const QDateTime written = QFileInfo(workbook).lastModified();
    answers.boxes.clear();
    window->onExportToExcel();
    ASSERT_EQ(answers.boxes.size(), 1);
    EXPECT_EQ(answers.boxes.at(0).text, QStringLiteral("'%1' already exists. Do you want to replace it?").arg(workbook));
    EXPECT_EQ(answers.boxes.at(0).defaultButton, QMessageBox::No);
    EXPECT_EQ(QFileInfo(workbook).lastModified(), written);
    EXPECT_EQ(launches.size(), 1);
}

// A cell cut to what a cell holds, or rid of characters a workbook cannot hold, is named in the message
// list as the converter names it, a line each; a table that lost nothing adds nothing there.
TEST_F(MainWindowTest, ExportNamesTheCellsThatLostCharactersInTheMessageList)
{
    const QByteArray lossy = "a\tb\n" + QByteArray(40000, 'x') + QByteArray("\tbe\0fore\n", 9);
    const struct
    {
        const char* name;
        QByteArray table;
        QStringList notes;
    } cases[] = {
        {"whole.vtdat", "a\tb\n1\ttwo\n", {}},
        {"lossy.vtdat", lossy,
         {QStringLiteral("Cell A2: only the first 32,767 of its 40,000 characters were kept; a cell holds 32,767."),
          QStringLiteral("Cell B2: characters that a workbook cannot hold (such as NUL) were left out.")}},
    };
    MessageListModel* list = window->findChild<MessageListDockWidget*>()->model();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        list->clear();
        answers.boxes.clear();
        EXPECT_TRUE(window->exportToExcel(file(QLatin1String(c.name), c.table)));
        ASSERT_EQ(answers.boxes.size(), 1);
        EXPECT_EQ(answers.boxes.at(0).title, QStringLiteral("Export to Excel complete"));
        QStringList notes;
        for (int row = 0; row < list->rowCount(); ++row) {
            const RuntimeMessage note = list->message(list->index(row, 0));
            EXPECT_EQ(note.type(), vortelan::DiagnosticMessage::ScriptWarning);
            notes << note.text();
        }
        EXPECT_EQ(notes, c.notes);
    }
}

TEST_F(MainWindowTest, ExportFailuresShowTheirBoxAndLeaveTheDataAlone)
{
    const QByteArray table = "a\tb\n1\t2\n";
    const QString data = file(QStringLiteral("d.vtdat"), table);
    const QString slow = file(QStringLiteral("slow/vortelan-dat2xlsx"), "#!/bin/sh\nexec sleep 30\n");
    const QString saved = file(QStringLiteral("saved.xlsx"), table);
    const QString linked = file(QStringLiteral("linked.vtdat"), table);
    ASSERT_TRUE(QFile::link(linked, dir.filePath(QStringLiteral("linked.xlsx"))));
    QFile::setPermissions(slow, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    struct Case
    {
        QString converterFolder;
        QString data;
        QString status;
        QString text; // the box text starts with it
        int timeoutMs;
    };
    const QList<Case> cases = {
        {dir.filePath(QStringLiteral("none")), data, QStringLiteral("Export to Excel failed"), QStringLiteral("<html>"), 240000},
        {QFileInfo(slow).path(), data, QStringLiteral("Export to Excel timed out."), QStringLiteral("<html>Export timed out</html>"), 300},
        {QFileInfo(QStringLiteral(VORTELAN_BINARY)).absolutePath(), file(QStringLiteral("e.vtdatc"), "\x01\x02"),
         QStringLiteral("Export to Excel failed"),
         QStringLiteral("<html>Encrypted data files cannot be exported: '%1'.</html>").arg(dir.filePath(QStringLiteral("e.vtdatc"))), 240000},
        // A workbook that is the data file itself, by name or through a link, is refused before the
        // question whether to replace it.
        {QFileInfo(QStringLiteral(VORTELAN_BINARY)).absolutePath(), saved, QStringLiteral("Export to Excel failed"),
         QStringLiteral("<html>The workbook would replace its own data file '%1'.</html>").arg(saved), 240000},
        {QFileInfo(QStringLiteral(VORTELAN_BINARY)).absolutePath(), linked, QStringLiteral("Export to Excel failed"),
         QStringLiteral("<html>The workbook would replace its own data file '%1'.</html>").arg(linked), 240000},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.status.toStdString());
        // Only the hanging converter meets the short limit: a real one may start slowly on a busy machine.
        MainWindow::setExportTimeoutMs(entry.timeoutMs);
        answers.boxes.clear();
        MainWindow::setConverterDirectory(entry.converterFolder);
        EXPECT_FALSE(window->exportToExcel(entry.data));
        ASSERT_EQ(answers.boxes.size(), 1);
        EXPECT_EQ(answers.boxes.at(0).title, QStringLiteral("Export to Excel failed"));
        EXPECT_TRUE(answers.boxes.at(0).text.startsWith(entry.text)) << qPrintable(answers.boxes.at(0).text);
        EXPECT_EQ(window->statusBar()->currentMessage(), entry.status);
    }
    for (const QString& kept : {data, saved, linked})
        EXPECT_EQ(testsupport::readFile(kept), table) << qPrintable(kept);
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("linked.xlsx"))).isSymLink());
    EXPECT_TRUE(launches.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("d.xlsx"))));
}

// The export replaces a workbook through the converter, so it keeps what the converter keeps: a pipe
// at the workbook's name is refused and stays a pipe; a link is written through, its file keeps its mode.
TEST_F(MainWindowTest, ExportRefusesAPipeAndWritesThroughALink)
{
    const QByteArray table = "a\tb\n1\t2\n";
    const QString piped = file(QStringLiteral("p.vtdat"), table);
    ASSERT_EQ(QProcess::execute(QStringLiteral("mkfifo"), {dir.filePath(QStringLiteral("p.xlsx"))}), 0);
    const QString linked = file(QStringLiteral("l.vtdat"), table);
    const QString book = file(QStringLiteral("books/l.xlsx"), "an older workbook");
    ASSERT_TRUE(QFile::setPermissions(book, QFile::ReadOwner | QFile::WriteOwner));
    ASSERT_TRUE(QFile::link(QStringLiteral("books/l.xlsx"), dir.filePath(QStringLiteral("l.xlsx"))));

    answers.boxAnswers << QMessageBox::Yes << QMessageBox::Ok << QMessageBox::Yes;
    EXPECT_FALSE(window->exportToExcel(piped));
    EXPECT_TRUE(window->exportToExcel(linked));
    ASSERT_EQ(answers.boxes.size(), 4) << qPrintable(answers.boxTexts().join('\n'));
    EXPECT_EQ(answers.boxes.at(1).title, QStringLiteral("Export to Excel failed"));
    EXPECT_EQ(answers.boxes.at(1).text,
              QStringLiteral("<html>Unable to write the workbook '%1': Not a regular file.</html>").arg(dir.filePath(QStringLiteral("p.xlsx"))));
    EXPECT_EQ(answers.boxes.at(3).title, QStringLiteral("Export to Excel complete"));
    struct stat pipe {};
    EXPECT_TRUE(::lstat(QFile::encodeName(dir.filePath(QStringLiteral("p.xlsx"))).constData(), &pipe) == 0 && S_ISFIFO(pipe.st_mode));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("l.xlsx"))).isSymLink());
    EXPECT_TRUE(testsupport::readFile(book).startsWith("PK\x03\x04"));
    struct stat written {};
    ASSERT_EQ(::stat(QFile::encodeName(book).constData(), &written), 0);
    EXPECT_EQ(written.st_mode & 0777, 0600u);
}

TEST_F(MainWindowTest, ANewDataDocumentCancelledAtSaveAsExportsNothing)
{
    DocumentController* fresh = DocumentController::create(DataDocument, window.get());
    window->connectController(fresh);
    window->setCurrentController(fresh);
    window->onExportToExcel();
    ASSERT_EQ(answers.fileDialogs.size(), 1);
    EXPECT_TRUE(answers.boxes.isEmpty());
    EXPECT_TRUE(launches.isEmpty());
}

TEST_F(MainWindowTest, AboutSaysLinuxAndTheBuildStampOfTheLogHeader)
{
    const QString text = MainWindow::aboutText();
    // The log header of a fresh start says when the program was built; the box says the same.
    const QString logFile = testsupport::processRoot() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log");
    QFile::remove(logFile);
    ASSERT_TRUE(vortelan::initializeHostSettings(nullptr, nullptr));
    const QRegularExpressionMatch header =
        QRegularExpression(QStringLiteral("CompileDate='([A-Z][a-z]{2} [ \\d]\\d \\d{4})'\\tCompileTime='(\\d\\d:\\d\\d:\\d\\d)'"))
            .match(QString::fromUtf8(testsupport::readFile(logFile)));
    ASSERT_TRUE(header.hasMatch());
    const vortelan::Logger::CompileStamp stamp{header.captured(1), header.captured(2)};
    for (const QString& part : {QStringLiteral("<b>Platform:</b></td><td>Linux<"),
                                QStringLiteral("<b>Version:</b></td><td>5.0.14.0 64bit (build 4291)<"),
                                QStringLiteral("<b>Build Date:</b></td><td>%1<").arg(stamp.date),
                                QStringLiteral("<b>Build Time:</b></td><td>%1<").arg(stamp.time)})
        EXPECT_TRUE(text.contains(part)) << qPrintable(part);
    window->onAbout();
    EXPECT_TRUE(answers.dialogs.contains(QStringLiteral("About Vortelan")));
}

TEST_F(MainWindowTest, CommandsReachTheCurrentDocument)
{
    RecordingDocument* script = open(file(QStringLiteral("s.vtx")));
    ASSERT_TRUE(script);

    // Runs hide About, Exit and Preferences for their length.
    QList<bool> visibleDuringRun;
    script->onRun = [&] {
        for (const char* name : {"actionAbout", "actionExit", "actionPreferences"})
            visibleDuringRun << action(name)->isVisible();
        return true;
    };
    action("actionRunScript")->trigger();
    EXPECT_EQ(visibleDuringRun, QList<bool>({false, false, false}));
    EXPECT_TRUE(action("actionAbout")->isVisible() && action("actionExit")->isVisible() && action("actionPreferences")->isVisible());

    // Outlining switched off opens every fold once; switched on it folds nothing.
    VTConfig::instance()->setEnableFolding(true);
    action("actionEnableOutlining")->trigger();
    EXPECT_EQ(script->applied, QList<int>({DocumentController::ClearFolds}));
    EXPECT_EQ(action("actionEnableOutlining")->text(), QStringLiteral("Enable &Outlining"));
    EXPECT_FALSE(action("actionFold")->isEnabled());
    action("actionEnableOutlining")->trigger();
    EXPECT_EQ(script->applied.size(), 1);
    EXPECT_EQ(action("actionEnableOutlining")->text(), QStringLiteral("Disable &Outlining"));

    // Go To Definition shows a missing word as written.
    FocusedView view;
    view.word = QStringLiteral("a<b");
    VortelanApp::permanentFocusWidget = &view;
    window->updateElementActions();
    action("actionGoToDefinition")->trigger();
    ASSERT_EQ(answers.boxes.size(), 1);
    EXPECT_EQ(answers.boxes.at(0).title, QStringLiteral("Definition Not Found"));
    EXPECT_EQ(answers.boxes.at(0).text,
              QStringLiteral("<html>The definition for the following element was not found:<br/><br/><b>a&lt;b</b><br/></html>"));
    VortelanApp::permanentFocusWidget = nullptr;

    // A refused sort takes its check mark back.
    RecordingDocument* data = open(file(QStringLiteral("d.vtdat"), "a\n1\n"));
    ASSERT_TRUE(data);
    data->applyAnswer = false;
    action("actionSortData")->trigger();
    EXPECT_EQ(data->applied, QList<int>({DocumentController::SortData}));
    EXPECT_FALSE(action("actionSortData")->isChecked());
}

TEST_F(MainWindowTest, AFileAScriptNamesOpensWithTheChooserButAProgramIsNotStarted)
{
    RecordingDocument* script = open(file(QStringLiteral("s.vtx")));
    ASSERT_TRUE(script);
    const QString notes = file(QStringLiteral("notes.txt"), "plain\n");
    const QString program = file(QStringLiteral("tool.sh"), "#!/bin/sh\necho hi\n");
    const QString launcher = file(QStringLiteral("tool.desktop"), "[Desktop Entry]\nType=Application\nExec=sh\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
    FocusedView view;
    view.attribute = QStringLiteral("x");
    VortelanApp::permanentFocusWidget = &view;
    for (const QString& path : {program, launcher, notes}) {
        script->fileAttributePath = path;
        window->updateElementActions();
        EXPECT_EQ(window->openFileAction()->text(), QStringLiteral("Open ") + QFileInfo(path).fileName());
        window->openFileAction()->trigger();
    }
    VortelanApp::permanentFocusWidget = nullptr;
    ASSERT_EQ(launches.size(), 1);
    EXPECT_EQ(launches.at(0).path, notes);
    EXPECT_EQ(launches.at(0).kind, platform::LaunchRequest::OpenWith);
    EXPECT_EQ(window->statusBar()->currentMessage(),
              QStringLiteral("'%1' was not opened: Vortelan does not start programs named in a script.").arg(launcher));
}

TEST_F(MainWindowTest, TheStartPageOffersItsLinksAndRefusesEveryCommand)
{
    StartPageWidget* page = window->startPageWidget();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->windowTitle(), QStringLiteral("Vortelan 5 Start Page"));
    EXPECT_EQ(page->startLabel->text(), QStringLiteral("Start"));
    EXPECT_EQ(page->recentLabel->text(), QStringLiteral("Recent Files"));
    QSignalSpy opens(page, &StartPageWidget::openScript);
    QSignalSpy news(page, &StartPageWidget::newScript);
    emit page->openTestLabel->linkActivated(QStringLiteral("openTest"));
    EXPECT_EQ(opens.size(), 1);
    EXPECT_EQ(news.size(), 0);
    ASSERT_EQ(answers.fileDialogs.size(), 1);
    EXPECT_EQ(answers.fileDialogs.at(0).caption, QStringLiteral("Select a file to open in Vortelan"));
    emit page->newTestLabel->linkActivated(QStringLiteral("newTest"));
    EXPECT_EQ(news.size(), 1);
    EXPECT_EQ(window->currentController()->documentType(), int(ScriptDocument));
    EXPECT_EQ(window->currentController()->documentTitle(), QStringLiteral("(new script)"));

    QAction entry(nullptr);
    QSignalSpy triggered(&entry, &QAction::triggered);
    page->clearRecentFiles();
    page->addRecentFile(&entry, QStringLiteral("/t/<b>x.vtx"), 0);
    auto* label = qobject_cast<QLabel*>(page->recentFilesLayout->itemAt(0)->widget());
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->text().contains(QStringLiteral(">&lt;b&gt;x.vtx</a>"))) << qPrintable(label->text());
    EXPECT_EQ(label->toolTip(), QStringLiteral("/t/<b>x.vtx"));
    emit label->linkActivated(QStringLiteral("ignored"));
    EXPECT_EQ(triggered.size(), 1);

    StartPageController controller;
    EXPECT_EQ(controller.documentPath(), QStringLiteral("Start Page"));
    EXPECT_EQ(controller.documentType(), int(StartPageDocument));
    EXPECT_FALSE(controller.isModified());
    EXPECT_FALSE(controller.canSave());
    for (int command = DocumentController::SortData; command <= DocumentController::FormatDocument; ++command)
        EXPECT_FALSE(controller.apply(DocumentController::Command(command), QVariant(true)));
}

// The desktop's opener, played by a script first on PATH: it says where it was asked to go, writes
// the kind of noise the real one writes when it finds no program, and answers with its exit code.
TEST_F(MainWindowTest, WhatTheDesktopCannotOpenIsNamedInABox)
{
    const QString bin = dir.filePath(QStringLiteral("bin"));
    const QString asked = dir.filePath(QStringLiteral("asked.txt"));
    const QString opener = file(QStringLiteral("bin/xdg-open"),
                                QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n"
                                               "for i in 1 2 3 4 5 6; do echo \"/usr/bin/xdg-open: 869: www-browser: not found\" >&2; done\n"
                                               "exit \"${OPENER_EXIT:-3}\"\n")
                                    .arg(asked)
                                    .toUtf8());
    QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ':' + path);
    platform::setLaunchRecorder({});
    platform::routeDesktopLinksThroughOpener();
    const auto askedFor = [&] { return QString::fromUtf8(testsupport::readFile(asked)).split('\n', Qt::SkipEmptyParts); };

    const QString data = file(QStringLiteral("results.vtdat"), "subject\tresponse\n7\tleft\n");
    const QString workbook = dir.filePath(QStringLiteral("results.xlsx"));
    const QString forums = StartPageWidget::siteUrl(QStringLiteral("community/forums/12.aspx")).toString();
    const struct
    {
        const char* what;
        std::function<void()> command;
        QString target;
        QString box;
    } cases[] = {
        {"the exported workbook", [&] { window->exportToExcel(data); }, workbook,
         QStringLiteral("'%1' could not be opened: the desktop has no program for it.").arg(workbook)},
        {"the user forums", [&] { action("actionGoToForums")->trigger(); }, forums,
         QStringLiteral("The link '%1' could not be opened: the desktop has no program for it.").arg(forums)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        answers.boxes.clear();
        testsupport::writeFile(asked, QByteArray());
        c.command();
        EXPECT_TRUE(QTest::qWaitFor([&] { return answers.boxTexts().contains(c.box); }, 60000))
            << qPrintable(answers.boxTexts().join('\n'));
        EXPECT_EQ(askedFor(), QStringList{c.target});
        for (const Answers::Box& box : answers.boxes) {
            if (box.text == c.box) {
                EXPECT_EQ(box.title, QStringLiteral("Vortelan"));
                EXPECT_EQ(box.icon, QMessageBox::Warning);
            }
        }
    }

    // An opener that succeeds says nothing.
    qputenv("OPENER_EXIT", "0");
    answers.boxes.clear();
    testsupport::writeFile(asked, QByteArray());
    action("actionGoToForums")->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !askedFor().isEmpty(); }, 60000));
    QTest::qWait(500);
    EXPECT_TRUE(answers.boxes.isEmpty()) << qPrintable(answers.boxTexts().join('\n'));

    qunsetenv("OPENER_EXIT");
    qputenv("PATH", path);
    for (const char* scheme : {"http", "https", "mailto", "file"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

TEST(Dat2Xlsx, WritesNumbersAsNumbersAndFailsWithAReason)
{
    QTemporaryDir dir;
    const QString converter = QFileInfo(QStringLiteral(VORTELAN_BINARY)).absolutePath() + QStringLiteral("/vortelan-dat2xlsx");
    const QString data = dir.filePath(QStringLiteral("results.day.two.vtdat"));
    testsupport::writeFile(data, "subject\tresponse\tlatency\n7\tleft\t512.5\n8\t1e3x\t-2\n");
    // A workbook already there is replaced whole.
    const QString workbook = dir.filePath(QStringLiteral("results.day.two.xlsx"));
    testsupport::writeFile(workbook, "an older workbook");
    QProcess run;
    run.start(converter, {QStringLiteral("/s:") + data, QStringLiteral("/x:") + workbook});
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().constData();
    EXPECT_FALSE(QFile::exists(workbook + QStringLiteral(".part")));

    QProcess read;
    read.start(testsupport::pythonProgram(),
               {QStringLiteral("-c"),
                QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                               "print(sorted(n for n in z.namelist() if n.startswith('xl/worksheets/')))\n"
                               "sys.stdout.write(z.read('xl/worksheets/sheet1.xml').decode())\n"),
                workbook});
    ASSERT_TRUE(read.waitForFinished(60000));
    const QString xml = QString::fromUtf8(read.readAllStandardOutput());
    EXPECT_TRUE(xml.startsWith(QStringLiteral("['xl/worksheets/sheet1.xml']"))) << qPrintable(xml);
    for (const QString& number : {QStringLiteral("<c r=\"A2\"><v>7</v></c>"), QStringLiteral("<c r=\"C2\" s=\"1\"><v>512.5</v></c>"),
                                  QStringLiteral("<c r=\"C3\"><v>-2</v></c>")})
        EXPECT_TRUE(xml.contains(number)) << qPrintable(number);
    for (const QString& text : {QStringLiteral("<t>subject</t>"), QStringLiteral("<t>latency</t>"), QStringLiteral("<t>1e3x</t>")})
        EXPECT_TRUE(xml.contains(text)) << qPrintable(text);

    QProcess missing;
    missing.start(converter, {QStringLiteral("/s:") + dir.filePath(QStringLiteral("gone.vtdat")),
                              QStringLiteral("/x:") + dir.filePath(QStringLiteral("gone.xlsx"))});
    ASSERT_TRUE(missing.waitForFinished(60000));
    EXPECT_EQ(missing.exitCode(), 1);
    EXPECT_TRUE(QString::fromLocal8Bit(missing.readAllStandardError()).contains(dir.filePath(QStringLiteral("gone.vtdat"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("gone.xlsx"))));

    // A workbook the file system takes only in part (a file size limit here): the library's reason
    // ends the line with its one period, and nothing is left behind.
    QByteArray rows;
    for (int row = 0; row < 20000; ++row)
        rows += QByteArray::number(row) + "\trow" + QByteArray::number(row) + '\n';
    QTemporaryDir limited;
    testsupport::writeFile(limited.filePath(QStringLiteral("d.vtdat")), rows);
    QProcess cut;
    cut.setWorkingDirectory(limited.path());
    cut.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; ulimit -f 8; exec \"$0\" /s:d.vtdat /x:d.xlsx"),
                                          QFileInfo(QStringLiteral(VORTELAN_BINARY)).absolutePath() + QStringLiteral("/vortelan-dat2xlsx")});
    ASSERT_TRUE(cut.waitForFinished(60000));
    EXPECT_EQ(cut.exitCode(), 1);
    const QStringList said = QString::fromLocal8Bit(cut.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(said.isEmpty());
    EXPECT_TRUE(said.last().startsWith(QStringLiteral("Unable to write the workbook 'd.xlsx': ")) && said.last().endsWith(QLatin1Char('.'))
                && !said.last().endsWith(QLatin1String("..")))
        << qPrintable(said.last());
    EXPECT_EQ(QDir(limited.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("d.vtdat")});
}

// The converter never loses the data it reads nor writes where it was not asked to: a workbook that
// names the data file itself (in any spelling, or through a link) is refused before anything is
// written; the workbook is written aside under a new name nobody can plant a link or a file under,
// removed when the conversion fails; a pipe, a device or a folder is refused at once, as the data file
// or as the workbook (also behind a link), and stays what it was.
TEST(Dat2Xlsx, NeverWritesOverItsDataNorThroughAPlantedName)
{
    QTemporaryDir dir;
    const QString converter = QFileInfo(QStringLiteral(VORTELAN_BINARY)).absolutePath() + QStringLiteral("/vortelan-dat2xlsx");
    const QByteArray table = "subject\tlevel\n1\t3.7999999999999998224\n";
    testsupport::writeFile(dir.filePath(QStringLiteral("w.vtdat")), table);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    ASSERT_TRUE(QFile::link(QStringLiteral("w.vtdat"), dir.filePath(QStringLiteral("linked.xlsx"))));
    ASSERT_EQ(QProcess::execute(QStringLiteral("ln"), {dir.filePath(QStringLiteral("w.vtdat")), dir.filePath(QStringLiteral("hard.xlsx"))}), 0);
    ASSERT_EQ(QProcess::execute(QStringLiteral("mkfifo"), {dir.filePath(QStringLiteral("pipe.vtdat"))}), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("pipe.vtdat"), dir.filePath(QStringLiteral("piped.xlsx"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("loop.xlsx"), dir.filePath(QStringLiteral("loop.xlsx"))));
    const auto convert = [&](const QString& source, const QString& workbook) {
        QProcess run;
        run.setWorkingDirectory(dir.path());
        run.start(converter, {QStringLiteral("/s:") + source, QStringLiteral("/x:") + workbook});
        // A pipe would be waited on for ever: a minute is ample for a refusal on a busy machine.
        EXPECT_TRUE(run.waitForFinished(60000)) << qPrintable(source);
        if (run.state() != QProcess::NotRunning) {
            run.kill();
            run.waitForFinished();
        }
        return std::make_pair(run.exitCode(), QString::fromLocal8Bit(run.readAllStandardError()));
    };
    const auto listing = [&] {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    };
    const QStringList before = listing();

    const struct
    {
        QString source;
        QString workbook;
        QString error;
    } refused[] = {
        {QStringLiteral("w.vtdat"), QStringLiteral("w.vtdat"), QStringLiteral("The workbook would replace its own data file 'w.vtdat'.")},
        {QStringLiteral("w.vtdat"), QStringLiteral("./w.vtdat"), QStringLiteral("The workbook would replace its own data file 'w.vtdat'.")},
        {QStringLiteral("w.vtdat"), dir.filePath(QStringLiteral("sub/../w.vtdat")),
         QStringLiteral("The workbook would replace its own data file 'w.vtdat'.")},
        {dir.filePath(QStringLiteral("w.vtdat")), QStringLiteral("linked.xlsx"),
         QStringLiteral("The workbook would replace its own data file '%1'.").arg(dir.filePath(QStringLiteral("w.vtdat")))},
        {QStringLiteral("w.vtdat"), QStringLiteral("hard.xlsx"), QStringLiteral("The workbook would replace its own data file 'w.vtdat'.")},
        {QStringLiteral("pipe.vtdat"), QStringLiteral("pipe.xlsx"),
         QStringLiteral("Unable to open the data file 'pipe.vtdat': Not a regular file.")},
        {QStringLiteral("/dev/null"), QStringLiteral("null.xlsx"), QStringLiteral("Unable to open the data file '/dev/null': Not a regular file.")},
        {QStringLiteral("sub"), QStringLiteral("sub.xlsx"), QStringLiteral("Unable to open the data file 'sub': Not a regular file.")},
        {QStringLiteral("w.vtdat"), QStringLiteral("sub"), QStringLiteral("Unable to write the workbook 'sub': Not a regular file.")},
        {QStringLiteral("w.vtdat"), QStringLiteral("pipe.vtdat"),
         QStringLiteral("Unable to write the workbook 'pipe.vtdat': Not a regular file.")},
        {QStringLiteral("w.vtdat"), QStringLiteral("piped.xlsx"),
         QStringLiteral("Unable to write the workbook 'piped.xlsx': Not a regular file.")},
        {QStringLiteral("w.vtdat"), QStringLiteral("loop.xlsx"),
         QStringLiteral("Unable to write the workbook 'loop.xlsx': Too many levels of symbolic links.")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(qPrintable(c.source + QStringLiteral(" -> ") + c.workbook));
        const auto [code, error] = convert(c.source, c.workbook);
        EXPECT_EQ(code, 1);
        EXPECT_EQ(error, c.error + QLatin1Char('\n'));
        EXPECT_EQ(testsupport::readFile(dir.filePath(QStringLiteral("w.vtdat"))), table);
        EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("linked.xlsx"))).isSymLink());
        EXPECT_EQ(listing(), before);
        EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("sub"))).isEmpty());
        struct stat pipe {};
        EXPECT_TRUE(::lstat(QFile::encodeName(dir.filePath(QStringLiteral("pipe.vtdat"))).constData(), &pipe) == 0
                    && S_ISFIFO(pipe.st_mode));
        EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("piped.xlsx"))).isSymLink());
    }

    // A link planted under the name a temporary file once had leads nowhere now, and an ordinary file
    // of that name is somebody's: both stay as they are, beside the new workbook.
    testsupport::writeFile(dir.filePath(QStringLiteral("victim.txt")), "not to be written\n");
    ASSERT_TRUE(QFile::link(QStringLiteral("victim.txt"), dir.filePath(QStringLiteral("out.xlsx.part"))));
    testsupport::writeFile(dir.filePath(QStringLiteral("other.xlsx.part")), "somebody's\n");
    for (const QString& workbook : {QStringLiteral("out.xlsx"), QStringLiteral("other.xlsx")}) {
        const auto [code, error] = convert(QStringLiteral("w.vtdat"), workbook);
        EXPECT_EQ(code, 0) << qPrintable(error);
        EXPECT_TRUE(testsupport::readFile(dir.filePath(workbook)).startsWith("PK\x03\x04")) << qPrintable(workbook);
    }
    EXPECT_EQ(testsupport::readFile(dir.filePath(QStringLiteral("victim.txt"))), QByteArray("not to be written\n"));
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("out.xlsx.part"))).symLinkTarget(), dir.filePath(QStringLiteral("victim.txt")));
    EXPECT_EQ(testsupport::readFile(dir.filePath(QStringLiteral("other.xlsx.part"))), QByteArray("somebody's\n"));
    QStringList expected = before + QStringList{QStringLiteral("other.xlsx"), QStringLiteral("other.xlsx.part"),
                                                QStringLiteral("out.xlsx"), QStringLiteral("out.xlsx.part"),
                                                QStringLiteral("victim.txt")};
    expected.sort();
    EXPECT_EQ(listing(), expected);
    EXPECT_EQ(testsupport::readFile(dir.filePath(QStringLiteral("w.vtdat"))), table);

    // Ended by the workbench when an export takes too long, it takes its half-written file along.
    QByteArray large = "a\tb\tc\n";
    for (int row = 0; row < 200000; ++row)
        large += QByteArray::number(row) + "\t0.30000000000000004\tx" + QByteArray::number(row) + '\n';
    testsupport::writeFile(dir.filePath(QStringLiteral("large.vtdat")), large);
    const QStringList ready = listing();
    QProcess run;
    run.setWorkingDirectory(dir.path());
    run.start(converter, {QStringLiteral("/s:large.vtdat"), QStringLiteral("/x:large.xlsx")});
    bool begun = false;
    for (int i = 0; i < 600000 && !begun && run.state() != QProcess::NotRunning; ++i) {
        begun = !QDir(dir.path()).entryList({QStringLiteral(".vortelan-*")}, QDir::Files | QDir::Hidden).isEmpty();
        if (!begun)
            QThread::usleep(100);
    }
    ASSERT_TRUE(begun) << "the workbook was never begun, or was finished first";
    run.terminate();
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), 1);
    EXPECT_EQ(listing(), ready);
}

// Reads column A of a workbook as a spreadsheet program shows it, every "_xHHHH_" taken as the
// character of that code: a JSON object of the cells by name.
QJsonObject workbookColumnA(const QString& workbook)
{
    QProcess read;
    read.start(testsupport::pythonProgram(), {QStringLiteral("-c"), QString::fromUtf8(R"py(
import json, re, sys, zipfile, xml.etree.ElementTree as ET
m = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
z = zipfile.ZipFile(sys.argv[1])
unescape = lambda t: re.sub('_x([0-9A-Fa-f]{4})_', lambda h: chr(int(h.group(1), 16)), t)
strings = [unescape(''.join(t.text or '' for t in si.iter(m + 't')))
           for si in ET.fromstring(z.read('xl/sharedStrings.xml')).findall(m + 'si')] if 'xl/sharedStrings.xml' in z.namelist() else []
cells = {}
for c in ET.fromstring(z.read('xl/worksheets/sheet1.xml')).iter(m + 'c'):
    if c.get('r').startswith('A'):
        if c.get('t') == 's':
            cells[c.get('r')] = strings[int(c.find(m + 'v').text)]
        elif c.get('t') == 'inlineStr':
            cells[c.get('r')] = unescape(''.join(t.text or '' for t in c.iter(m + 't')))
        else:
            cells[c.get('r')] = '? ' + str(c.get('t'))
sys.stdout.write(json.dumps(cells))
)py"), workbook});
    EXPECT_TRUE(read.waitForFinished(60000));
    EXPECT_EQ(read.exitCode(), 0) << read.readAllStandardError().constData();
    return QJsonDocument::fromJson(read.readAllStandardOutput()).object();
}

// Converts a data file whose column A holds the cases' cells, one a row (column B holds "x"), into the
// workbook in the folder that it returns; run is the finished converter.
template <typename Cases>
QString convertColumn(const QTemporaryDir& dir, const Cases& cases, QProcess& run)
{
    const QString data = dir.filePath(QStringLiteral("cells.vtdat"));
    const QString workbook = dir.filePath(QStringLiteral("cells.xlsx"));
    QByteArray lines;
    for (const auto& c : cases)
        lines += QByteArray(c.cell) + "\tx\n";
    testsupport::writeFile(data, lines);
    run.start(QFileInfo(QStringLiteral(VORTELAN_BINARY)).absolutePath() + QStringLiteral("/vortelan-dat2xlsx"),
              {QStringLiteral("/s:") + data, QStringLiteral("/x:") + workbook});
    EXPECT_TRUE(run.waitForFinished(60000));
    return workbook;
}

// A workbook that is replaced keeps who may read it: its mode and its owner. A link at the workbook's
// name is written through: the file it names takes the workbook, in its own folder, and the link stays.
TEST(Dat2Xlsx, AReplacedWorkbookKeepsItsModeAndOwnerAndALinkItsPlace)
{
    QTemporaryDir dir;
    const QString converter = QFileInfo(QStringLiteral(VORTELAN_BINARY)).absolutePath() + QStringLiteral("/vortelan-dat2xlsx");
    const QString data = dir.filePath(QStringLiteral("d.vtdat"));
    testsupport::writeFile(data, "subject\tresponse\n1\tleft\n");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("real")));
    const struct
    {
        QString workbook;   // given at /x:
        QString linkedTo;   // the link's text when the name is a link
        QString file;       // where the workbook lands
        unsigned mode;      // of the file already there, 0 for none
    } cases[] = {
        {QStringLiteral("private.xlsx"), QString(), QStringLiteral("private.xlsx"), 0600},
        {QStringLiteral("linked.xlsx"), QStringLiteral("real/book.xlsx"), QStringLiteral("real/book.xlsx"), 0640},
        {QStringLiteral("ahead.xlsx"), QStringLiteral("real/new.xlsx"), QStringLiteral("real/new.xlsx"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.workbook));
        const QByteArray file = QFile::encodeName(dir.filePath(c.file));
        struct stat before {};
        if (c.mode != 0) {
            testsupport::writeFile(dir.filePath(c.file), "an older workbook");
            ASSERT_EQ(::chmod(file.constData(), c.mode), 0);
            // Only a privileged run can give the old workbook to somebody else.
            if (::geteuid() == 0) {
                ASSERT_EQ(::chown(file.constData(), 65534, 65534), 0);
            }
            ASSERT_EQ(::stat(file.constData(), &before), 0);
        }
        if (!c.linkedTo.isEmpty()) {
            ASSERT_TRUE(QFile::link(c.linkedTo, dir.filePath(c.workbook)));
        }
        QProcess run;
        run.setWorkingDirectory(dir.path());
        run.start(converter, {QStringLiteral("/s:d.vtdat"), QStringLiteral("/x:") + c.workbook});
        ASSERT_TRUE(run.waitForFinished(60000));
        EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().constData();
        EXPECT_TRUE(testsupport::readFile(dir.filePath(c.file)).startsWith("PK\x03\x04"));
        if (!c.linkedTo.isEmpty()) {
            EXPECT_EQ(QFile::symLinkTarget(dir.filePath(c.workbook)), dir.filePath(c.linkedTo));
        }
        struct stat after {};
        ASSERT_EQ(::stat(file.constData(), &after), 0);
        if (c.mode != 0) {
            EXPECT_EQ(after.st_mode & 07777, c.mode);
            EXPECT_EQ(after.st_uid, before.st_uid);
            EXPECT_EQ(after.st_gid, before.st_gid);
        }
    }
    const QStringList left = QDir(dir.path()).entryList({QStringLiteral(".vortelan-*")}, QDir::Files | QDir::Hidden)
                             + QDir(dir.filePath(QStringLiteral("real"))).entryList({QStringLiteral(".vortelan-*")}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << qPrintable(left.join(' '));
}

// Every character of a text cell reaches the workbook, as a spreadsheet program reads it back: a
// control character and a text that looks like the format's escape "_xHHHH_" alike. NUL and the
// noncharacters, which a workbook cannot hold, are left out, and the cell is named once on stderr.
TEST(Dat2Xlsx, TextCellsReadBackAsWrittenButForWhatAWorkbookCannotHold)
{
    const struct
    {
        QByteArray cell;
        QString read; // as a spreadsheet program reads the cell; empty when no cell is written
        bool named;   // on stderr, for characters left out
    } cases[] = {
        {QByteArray("1\0002", 3), QStringLiteral("12"), true},
        {QByteArray("x\000y\000", 4), QStringLiteral("xy"), true},
        {QByteArray("\000", 1), QString(), true},
        {"_x0041_", QStringLiteral("_x0041_"), false},
        {"_x005F_x0041_", QStringLiteral("_x005F_x0041_"), false},
        {"a_x00e9_b _X0041_ _x41_ _x0041", QStringLiteral("a_x00e9_b _X0041_ _x41_ _x0041"), false},
        {"a\001b\033c\037", QStringLiteral("a\001b\033c\037"), false},
        // An escape the converter writes for a control character cannot join the text before it.
        {"_x0041\001", QStringLiteral("_x0041\001"), false},
        // Nor can the text on either side of a character left out.
        {QByteArray("_x00\00041_", 8), QStringLiteral("_x0041_"), true},
        {"\xef\xbf\xbez\xef\xbf\xbf", QStringLiteral("z"), true},
        {"caf\xc3\xa9 \xf0\x9f\x99\x82 _", QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x99\x82 _"), false},
    };
    QTemporaryDir dir;
    QProcess run;
    const QString workbook = convertColumn(dir, cases, run);
    const QString errors = QString::fromLocal8Bit(run.readAllStandardError());
    ASSERT_EQ(run.exitCode(), 0) << qPrintable(errors);
    QString named;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        if (cases[i].named)
            named += QStringLiteral("Cell A%1: characters that a workbook cannot hold (such as NUL) were left out.\n").arg(i + 1);
    }
    EXPECT_EQ(errors, named);

    // The parts parse as XML, and each cell of column A is read as a spreadsheet program reads it,
    // every "_xHHHH_" taken as the character of that code.
    const QJsonObject cells = workbookColumnA(workbook);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const QString name = QStringLiteral("A%1").arg(i + 1);
        if (cases[i].read.isEmpty()) {
            EXPECT_FALSE(cells.contains(name)) << qPrintable(name);
        } else {
            EXPECT_EQ(cells.value(name).toString(), cases[i].read) << qPrintable(name);
        }
    }
}

// The data file is read in the encoding /e: names (a code page by its number, a codec by its name),
// else as UTF-8 or UTF-16 with a byte-order mark, and its text reaches the workbook as it reads. Bytes
// that are not text in that encoding fail the conversion in one line naming the file: no workbook
// with replacement characters.
TEST(Dat2Xlsx, ReadsTheGivenEncodingAndRefusesTextNotValidInIt)
{
    const QByteArray sjis("\x93\xfa\x96\x7b\x8c\xea");
    const QByteArray next("\tx\n2\n"); // a second row: a file is read to its end before it is judged
    const struct
    {
        QByteArray bytes;     // the whole data file
        const char* encoding; // the /e: argument, none when null
        QString read;         // cell A1; empty when the conversion fails
        const char* notIn;    // the encoding named when it fails
    } cases[] = {
        {"caf\xc3\xa9 \xe6\x97\xa5" + next, nullptr, QString::fromUtf8("caf\xc3\xa9 \xe6\x97\xa5"), nullptr},
        {"\xef\xbb\xbf" "caf\xc3\xa9" + next, nullptr, QString::fromUtf8("caf\xc3\xa9"), nullptr},
        {QByteArray("\xff\xfe" "c\0a\0f\0\xe9\0\t\0x\0", 14), nullptr, QString::fromUtf8("caf\xc3\xa9"), nullptr},
        {"\xef\xbb\xbf" "caf\xc3\xa9" + next, "65001", QString::fromUtf8("caf\xc3\xa9"), nullptr},
        {"caf\xe9 na\xefve" + next, "1252", QString::fromUtf8("caf\xc3\xa9 na\xc3\xafve"), nullptr},
        {"caf\xe9 na\xefve" + next, "windows-1252", QString::fromUtf8("caf\xc3\xa9 na\xc3\xafve"), nullptr},
        {sjis + next, "932", QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"), nullptr},
        {sjis + next, "Shift_JIS", QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"), nullptr},
        {"caf\xe9" + next, nullptr, QString(), "UTF-8"},
        {"caf\xc3\xa9" + next + "caf\xc3", nullptr, QString(), "UTF-8"},
        {"caf\xc3\xa9 \x81" + next, "1252", QString(), "code page 1252"},
        {sjis + next + "\xff", "932", QString(), "code page 932"},
        {sjis + "\xff" + next, "Shift_JIS", QString(), "Shift_JIS"},
    };
    const QString converter = QFileInfo(QStringLiteral(VORTELAN_BINARY)).absolutePath() + QStringLiteral("/vortelan-dat2xlsx");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toHex(' ').toStdString() + " /e:" + (c.encoding ? c.encoding : "-"));
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("d.vtdat"));
        const QString workbook = dir.filePath(QStringLiteral("d.xlsx"));
        testsupport::writeFile(data, c.bytes);
        QStringList arguments = {QStringLiteral("/s:") + data, QStringLiteral("/x:") + workbook};
        if (c.encoding)
            arguments << QStringLiteral("/e:") + QLatin1String(c.encoding);
        QProcess run;
        run.start(converter, arguments);
        ASSERT_TRUE(run.waitForFinished(60000));
        const QString errors = QString::fromLocal8Bit(run.readAllStandardError());
        if (c.notIn) {
            EXPECT_EQ(run.exitCode(), 1);
            EXPECT_EQ(errors, QStringLiteral("Unable to read the data file '%1': It is not text in %2.\n").arg(data, QLatin1String(c.notIn)));
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("d.vtdat")});
            continue;
        }
        ASSERT_EQ(run.exitCode(), 0) << qPrintable(errors);
        EXPECT_EQ(errors, QString());
        EXPECT_EQ(workbookColumnA(workbook).value(QStringLiteral("A1")).toString(), c.read);
    }

    QProcess unknown;
    unknown.start(converter, {QStringLiteral("/s:d.vtdat"), QStringLiteral("/x:d.xlsx"), QStringLiteral("/e:klingon")});
    ASSERT_TRUE(unknown.waitForFinished(60000));
    EXPECT_EQ(unknown.exitCode(), 1);
    EXPECT_EQ(unknown.readAllStandardError(), QByteArray("Unable to read the data file 'd.vtdat': Unknown encoding 'klingon'.\n"));
}

// A cell's limit counts its own characters, not the escapes the workbook writes for them: a cell of
// control characters or of text that looks like an escape is written whole up to 32,767 characters.
// A longer cell keeps its first 32,767 (never half a surrogate pair, never half an escape), is named
// on stderr, and the rest of the workbook is written. A table larger than a sheet fails in one line
// that says what the file has and what a sheet holds.
TEST(Dat2Xlsx, ACellKeepsWhatASheetHoldsAndALargerTableSaysWhy)
{
    const QByteArray pair("\xf0\x9f\x98\x80");
    const struct
    {
        QByteArray cell;
        QString read;
        QString note; // on stderr, after "Cell An: "
    } cases[] = {
        {QByteArray(5000, '\x01'), QString(5000, QChar(1)), QString()},
        {QByteArray("_x0041_").repeated(4000), QStringLiteral("_x0041_").repeated(4000), QString()},
        {QByteArray("&<>").repeated(5000) + QByteArray(3000, '\x02'), QStringLiteral("&<>").repeated(5000) + QString(3000, QChar(2)), QString()},
        {QByteArray(32767, 'a'), QString(32767, QLatin1Char('a')), QString()},
        {QByteArray(32768, 'a'), QString(32767, QLatin1Char('a')),
         QStringLiteral("only the first 32,767 of its 32,768 characters were kept; a cell holds 32,767.")},
        {QByteArray(32766, 'b') + pair, QString(32766, QLatin1Char('b')),
         QStringLiteral("only the first 32,766 of its 32,768 characters were kept; a cell holds 32,767.")},
        {QByteArray(32766, 'c') + "\x01_x0041_", QString(32766, QLatin1Char('c')) + QChar(1),
         QStringLiteral("only the first 32,767 of its 32,774 characters were kept; a cell holds 32,767.")},
        {"z", QStringLiteral("z"), QString()},
    };
    QTemporaryDir dir;
    QProcess run;
    const QString workbook = convertColumn(dir, cases, run);
    const QString errors = QString::fromLocal8Bit(run.readAllStandardError());
    ASSERT_EQ(run.exitCode(), 0) << qPrintable(errors);
    QString notes;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        if (!cases[i].note.isEmpty())
            notes += QStringLiteral("Cell A%1: %2\n").arg(i + 1).arg(cases[i].note);
    }
    EXPECT_EQ(errors, notes);
    const QJsonObject cells = workbookColumnA(workbook);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const QString read = cells.value(QStringLiteral("A%1").arg(i + 1)).toString();
        EXPECT_EQ(read.size(), cases[i].read.size()) << "A" << i + 1;
        EXPECT_TRUE(read == cases[i].read) << "A" << i + 1 << ": " << qPrintable(read.left(40));
    }

    // Past a sheet's last row or column: one line, and no workbook. Cells left empty there hold nothing
    // a sheet must place.
    const struct
    {
        QByteArray table;
        QString error; // empty for none
    } tables[] = {
        {QByteArray("1\n").repeated(1048577), QStringLiteral("The data file has 1,048,577 rows; a worksheet holds 1,048,576.")},
        {QByteArray(16384, '\t') + "x\n", QStringLiteral("The data file has 16,385 columns; a worksheet holds 16,384.")},
        {QByteArray(16383, '\t') + "x\t\t\n" + QByteArray("\n").repeated(1048577), QString()},
    };
    const QString converter = QFileInfo(QStringLiteral(VORTELAN_BINARY)).absolutePath() + QStringLiteral("/vortelan-dat2xlsx");
    for (const auto& t : tables) {
        SCOPED_TRACE(qPrintable(t.error));
        QTemporaryDir folder;
        testsupport::writeFile(folder.filePath(QStringLiteral("t.vtdat")), t.table);
        QProcess large;
        large.setWorkingDirectory(folder.path());
        large.start(converter, {QStringLiteral("/s:t.vtdat"), QStringLiteral("/x:t.xlsx")});
        ASSERT_TRUE(large.waitForFinished(240000));
        const QString said = QString::fromLocal8Bit(large.readAllStandardError());
        if (t.error.isEmpty()) {
            EXPECT_EQ(large.exitCode(), 0) << qPrintable(said);
            EXPECT_EQ(said, QString());
            continue;
        }
        EXPECT_EQ(large.exitCode(), 1);
        EXPECT_EQ(said, QStringLiteral("Unable to write the workbook 't.xlsx': %1\n").arg(t.error));
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("t.vtdat")});
    }
}

// A data file larger than a text block can be (1.1 GB of NUL here) is read piece by piece: the
// converter stays within a few hundred megabytes and the cell is named for what it left out.
TEST(Dat2Xlsx, AFileOfAnySizeIsReadWithoutOneBlockForIt)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("big.vtdat"));
    {
        QFile big(data);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.write("a\tb\n") == 4 && big.resize(1100LL * 1024 * 1024));
    }
    const QString converter = QFileInfo(QStringLiteral(VORTELAN_BINARY)).absolutePath() + QStringLiteral("/vortelan-dat2xlsx");
    QProcess run;
    run.setWorkingDirectory(dir.path());
    // Address space for the program and its libraries, far less than the file.
    run.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("ulimit -v 600000; exec \"$0\" /s:big.vtdat /x:big.xlsx"), converter});
    ASSERT_TRUE(run.waitForFinished(600000));
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_EQ(run.readAllStandardError(), QByteArray("Cell A2: characters that a workbook cannot hold (such as NUL) were left out.\n"));
    const QJsonObject cells = workbookColumnA(dir.filePath(QStringLiteral("big.xlsx")));
    EXPECT_EQ(cells.keys(), QStringList{QStringLiteral("A1")});
    QFile::remove(data);
}

// The export reads a data file in the language its tab shows it in (a code page or a codec chosen in
// "Select a Language"), so the workbook holds the tab's text. Once the workbench has saved a file of
// the current format it is UTF-8, and read so; a legacy file is saved in its language and read in it.
TEST_F(MainWindowTest, ExportReadsTheDataFileInTheLanguageItsTabShows)
{
    const struct
    {
        const char* name;
        QByteArray bytes;
        const char* language; // as "Select a Language" lists it
        QString shown;
    } cases[] = {
        {"w.vtdat", "name\ncaf\xe9 na\xefve\n", "Western European (Windows)", QString::fromUtf8("caf\xc3\xa9 na\xc3\xafve")},
        {"l.dat", "name\ncaf\xe9 na\xefve\n", "Western European (Windows)", QString::fromUtf8("caf\xc3\xa9 na\xc3\xafve")},
        {"j.vtdat", "name\n\x93\xfa\x96\x7b\x8c\xea\n", "Shift_JIS", QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(QString::fromLatin1(c.name), c.bytes);
        const QString workbook = dir.filePath(QFileInfo(path).completeBaseName() + QStringLiteral(".xlsx"));
        QStringList labels;
        answers.dialogActions.enqueue(chooseEncoding(QString::fromLatin1(c.language), &labels));
        ASSERT_TRUE(window->openDocuments({path}, false));
        auto* document = dynamic_cast<RecordingDocument*>(window->findDocument(path));
        ASSERT_TRUE(document);
        ASSERT_EQ(document->content, QStringLiteral("name\n") + c.shown + QLatin1Char('\n'));
        answers.boxes.clear();
        window->onExportToExcel();
        ASSERT_EQ(answers.boxes.size(), 1);
        EXPECT_EQ(answers.boxes.at(0).title, QStringLiteral("Export to Excel complete")) << qPrintable(answers.boxes.at(0).text);
        EXPECT_EQ(workbookColumnA(workbook).value(QStringLiteral("A2")).toString(), c.shown);

        // Edited, the document is saved before the export, and the workbook holds the edit.
        const QString edited = c.shown + QStringLiteral(" 2");
        document->content = QStringLiteral("name\n") + edited + QLatin1Char('\n');
        document->modified = true;
        answers.boxes.clear();
        answers.boxAnswers << QMessageBox::Yes;
        window->onExportToExcel();
        ASSERT_EQ(answers.boxes.size(), 2) << qPrintable(answers.boxTexts().join('\n'));
        EXPECT_EQ(answers.boxes.at(1).title, QStringLiteral("Export to Excel complete")) << qPrintable(answers.boxes.at(1).text);
        EXPECT_EQ(workbookColumnA(workbook).value(QStringLiteral("A2")).toString(), edited);
        const bool currentFormat = QFileInfo(path).suffix() == QLatin1String("vtdat");
        EXPECT_EQ(testsupport::readFile(path), currentFormat ? "name\n" + edited.toUtf8() + '\n' : c.bytes.chopped(1) + " 2\n");
    }
}

// A cell in plain decimal notation becomes a number whose format shows the text's decimals, so the
// sheet shows the data file's text and computes with its value. A fraction with more digits than a sheet
// keeps (the shortest exact form of a double, the runtime's 19-decimal reals) is a number too, in the
// General format. Codes that merely parse as numbers (dates with a leading zero, signed answers,
// padded or exponent forms, whole numbers with more digits than a sheet keeps, a negative zero whose
// minus a number would drop) keep their text.
TEST(Dat2Xlsx, PlainDecimalsBecomeNumbersShownWithTheirDecimals)
{
    const char* const text = nullptr;
    const char* const general = "General";
    const struct
    {
        const char* cell;
        const char* format; // the number's format code, or text for a text cell
    } cases[] = {
        {"2818", general}, {"0", general}, {"42", general}, {"100000", general},
        {"123456789012345", general}, {"100000000000000000000", general},
        {"0.0", "0.0"}, {"5.0", "0.0"}, {"10.0", "0.0"}, {"12.8", "0.0"}, {"1.5", "0.0"}, {"-2.5", "0.0"},
        {"500.00", "0.00"}, {"-3.50", "0.00"}, {"1.50", "0.00"}, {"3.14", "0.00"}, {"-0.75", "0.00"},
        {"0.0000001", "0.0000000"}, {"12345678901234.50", "0.00"},
        {"1.000000000000000000", "0.000000000000000000"},
        {"0.000000000000000000000000000001", "0.000000000000000000000000000000"},
        {".5", "0.0"}, {"-.25", "0.00"}, {".0", "0.0"},
        // More digits than a sheet keeps, or more decimals than a format shows.
        {"6.916666666666667", general}, {"0.30000000000000004", general}, {"1234567890123.456", general},
        {"3.7999999999999998224", general}, {"-22.6666666666666678509", general}, {"0.1000000000000000055511", general},
        {"12345678901234567.5", general}, {".12345678901234567", general}, {"0.0000000000000000000000000000001", general},
        {"007", text}, {"010526", text}, {"00501", text}, {"00.5", text}, {"-05", text}, {"-00.5", text},
        {"-0", text}, {"-0.0", text}, {"-0.00", text}, {"-.0", text},
        {"+5", text}, {"+3", text}, {"+.5", text}, {"1e3", text}, {"1e5", text}, {"1E+20", text}, {".5e1", text},
        {" 5", text}, {" 12", text}, {"12 ", text}, {" .5", text},
        {"1234567890123456", text}, {"12345678901234567", text}, {"-12345678901234567", text},
        {"5.", text}, {".", text}, {"-.", text}, {"-", text}, {"--5", text}, {"1.2.3", text}, {"..5", text}, {"1,000", text},
        {"0x10", text}, {"nan", text}, {"inf", text}, {"\xe2\x88\x92" "5", text},
    };
    QTemporaryDir dir;
    QProcess run;
    const QString workbook = convertColumn(dir, cases, run);
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().constData();

    // Column A's cells as lines: "s text" for a text cell, "n value<TAB>format code" for a number, its
    // style followed from the cell's s index through cellXfs to its numFmtId. The styles part's counts
    // must match its lists, and every format a style names must be declared, or a spreadsheet
    // program calls the workbook damaged.
    QProcess read;
    read.start(testsupport::pythonProgram(), {QStringLiteral("-c"), QString::fromUtf8(R"py(
import sys, zipfile, xml.etree.ElementTree as ET
sys.stdout.reconfigure(encoding='utf-8')
m = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
z = zipfile.ZipFile(sys.argv[1])
styles = ET.fromstring(z.read('xl/styles.xml'))
codes = {0: 'General'}
numFmts = styles.find(m + 'numFmts')
if numFmts is not None:
    assert int(numFmts.get('count')) == len(numFmts), 'numFmts count'
    for f in numFmts:
        assert int(f.get('numFmtId')) >= 164 and int(f.get('numFmtId')) not in codes, f.attrib
        codes[int(f.get('numFmtId'))] = f.get('formatCode')
xfs = styles.find(m + 'cellXfs')
assert int(xfs.get('count')) == len(xfs), 'cellXfs count'
for xf in xfs:
    assert int(xf.get('numFmtId')) in codes, xf.attrib
strings = [''.join(t.text or '' for t in si.iter(m + 't'))
           for si in ET.fromstring(z.read('xl/sharedStrings.xml')).findall(m + 'si')] if 'xl/sharedStrings.xml' in z.namelist() else []
for c in ET.fromstring(z.read('xl/worksheets/sheet1.xml')).iter(m + 'c'):
    if c.get('r').startswith('A'):
        kind = c.get('t')
        if kind == 's':
            print('s ' + strings[int(c.find(m + 'v').text)])
        elif kind == 'inlineStr':
            print('s ' + ''.join(t.text or '' for t in c.iter(m + 't')))
        elif kind in (None, 'n'):
            print('n ' + c.find(m + 'v').text + '\t' + codes[int(xfs[int(c.get('s', '0'))].get('numFmtId'))])
        else:
            print('? ' + kind)
)py"), workbook});
    ASSERT_TRUE(read.waitForFinished(60000));
    ASSERT_EQ(read.exitCode(), 0) << read.readAllStandardError().constData();
    const QStringList cells = QString::fromUtf8(read.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(cells.size(), int(std::size(cases)));
    for (int i = 0; i < cells.size(); ++i) {
        const QString cell = QString::fromUtf8(cases[i].cell);
        if (!cases[i].format) {
            EXPECT_EQ(cells.at(i), QLatin1String("s ") + cell) << cases[i].cell;
            continue;
        }
        const QStringList number = cells.at(i).mid(2).split(QLatin1Char('\t'));
        ASSERT_TRUE(cells.at(i).startsWith(QLatin1String("n ")) && number.size() == 2)
            << cases[i].cell << " became " << qPrintable(cells.at(i));
        // The workbook stores the number in its own notation; its value is the double nearest the cell's text.
        EXPECT_EQ(number.at(0).toDouble(), cell.toDouble()) << cases[i].cell << " stored as " << qPrintable(number.at(0));
        EXPECT_EQ(number.at(1), QString::fromLatin1(cases[i].format)) << cases[i].cell;
    }
}
