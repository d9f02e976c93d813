/*
 * Runs the workbench window: it keeps a list of document controllers, each shown as a tab, and
 * routes menu actions, search, printing, export and script runs to the current one. A document
 * enters through connectController, which adds its tab and wires its signals, and becomes current
 * in setCurrentController, which refreshes actions, title and status bar. Most document signals
 * are ignored unless they come from the current document, so a tab switch reads the document's
 * state afresh. Closing goes through closeDocument or closeEvent, which put off the close while a
 * command runs and resume it from onCommandRunningChanged. Run commands pass through
 * runtimeCommand, which lets one run at a time.
 */
#include "workbench/MainWindow.h"

#include "platform/system/FileWriting.h"
#include "platform/system/Settings.h"
#include "platform/ui/DesktopLauncher.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowHints.h"
#include "runtime/base/Logger.h"
#include "runtime/base/Path.h"
#include "runtime/base/Path_win.h"
#include "runtime/base/ResponsiveLoad.h"
#include "runtime/input/Manager.h"
#include "runtime/input/SpeechEngine.h"
#include "runtime/input/VortelanElement.h"
#include "workbench/DocumentOpening.h"
#include "workbench/FileFilters.h"
#include "workbench/IScriptModelClient.h"
#include "workbench/LoadIndicator.h"
#include "workbench/MessageListDockWidget.h"
#include "workbench/OutputDockWidget.h"
#include "workbench/PositionInfoWidget.h"
#include "workbench/PreferencesDialog.h"
#include "workbench/RecentFiles.h"
#include "workbench/SearchReplaceWidget.h"
#include "workbench/SearchResultsDockWidget.h"
#include "workbench/SearchResultsModel.h"
#include "workbench/StartPageController.h"
#include "workbench/StartPageWidget.h"
#include "workbench/UpdaterDialog.h"
#include "workbench/VTConfig.h"
#include "workbench/VTRuntimeProxy.h"
#include "workbench/VortelanApp.h"
#include "workbench/WidgetHelpers.h"
#include "workbench/tools/AnalyzeRecordedResponsesDialog.h"
#include "workbench/tools/HelpController.h"
#include "workbench/tools/HelpWindow.h"
#include "workbench/tools/LogViewDialog.h"
#include "workbench/tools/ParallelPortMonitorDialog.h"
#include "workbench/tools/ScanCodesDialog.h"
#include "workbench/tools/SerialPortMonitorDialog.h"
#include "workbench/tools/SysInfoDialog.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileSystemWatcher>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace {

// Folder that holds the export converter; while it is empty, converterPath() uses the program's
// own folder. It belongs to the process, not to one window.
QString s_converterDirectory;
// How long exportToExcel waits for a started converter to finish: 240000 ms is four minutes. The
// waits for its start and for its end after a stop request are separate, fixed numbers.
int s_exportTimeoutMs = 240000;

// The Recent Files menu's paths and the title bar's document name keep this many characters: the menu
// and the window manager measure the text themselves, and at this length either stays well inside a
// 1,024-pixel screen.
constexpr int kShownNameCharacters = 80;
// A tab's document name keeps this many pixels of the tab bar's font, so that a long one leaves room
// for the other tabs.
constexpr int kTabNameWidth = 240;

// A path as a document is known by: the file itself when it exists (links and "." resolved), else the
// cleaned text, which is all a new document, the start page or a web location has.
QString documentIdentity(const QString& path)
{
    // An empty path has an empty identity, which findDocument and onDocumentPathChanged take as
    // "no match". Two new documents without a path are therefore never mistaken for one another.
    if (path.isEmpty())
        return QString();
    // A location with a scheme is compared as it stands. Treated as a file path, its double slash
    // would be cleaned like any repeated separator.
    if (path.contains(QLatin1String("://")))
        return path;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath() is empty for a file that does not exist, and then the text alone is
    // tidied: a missing "/d/./x/../a.vt" becomes "/d/a.vt". The identity of one path can therefore
    // change once its file is created or removed, so it is worked out at each comparison and not
    // stored.
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// A file a script names may be opened, never started: programs and launchers are refused.
bool isProgram(const QString& path)
{
    const QFileInfo info(path);
    // The execute permission is enough by itself, whatever the content: a picture with that bit
    // set is refused too. isFile() keeps folders out of this test, since on them the same bit
    // means that they may be entered.
    if (info.isFile() && info.isExecutable())
        return true;
    // These catch what the permission test lets through, such as a desktop entry or a shell script
    // without the execute bit. The list is built once and shared by later calls.
    static const QStringList programTypes = {QStringLiteral("application/x-desktop"), QStringLiteral("application/x-executable"),
                                             QStringLiteral("application/x-sharedlib"), QStringLiteral("application/x-shellscript")};
    // The default lookup considers the file's content as well as its name, so a shell script under
    // an unusual extension can still be recognised. inherits() below also accepts types derived
    // from the listed ones.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    for (const QString& program : programTypes)
        if (type.inherits(program))
            return true;
    return false;
}

} // namespace

// The order matters: ui's widgets come first, then the docks and the search bar that the menus and
// connections refer to, then the connections. The start page comes last, because showing it runs
// through connectController and setCurrentController, which use nearly everything built before.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui_MainWindow)
{
    loadRecentFiles(m_recentFiles);
    ui->setupUi(this);
    // The home folder is the fallback for file dialogs. Further down it gives way to the folder of
    // the newest recent file, if there is one.
    setLastDocumentDirectory(QDir::home());

    // Qt shows its modified mark in place of "[*]", and setWindowModified needs that placeholder
    // in the title. The "%1" stands here only until showStartPage, at the end of the constructor,
    // has setWindowTitleFor set a real title.
    setWindowTitle(QStringLiteral("%1[*] - Vortelan 5"));
    setAcceptDrops(true);

    ui->documentsTabWidget->setDocumentMode(true);
    ui->documentsTabWidget->setTabsClosable(true);
    ui->documentsTabWidget->setMovable(true);
    // The entries show their paths shortened; the tip has them whole.
    ui->menuRecent_Files->setToolTipsVisible(true);

    // Permanent widgets sit at the right of the status bar and are not covered by the passing
    // messages that setStatusMessage shows.
    m_positionInfo = new PositionInfoWidget(this);
    statusBar()->addPermanentWidget(m_positionInfo, 0);
    m_loadIndicator = new LoadIndicator(this);
    statusBar()->addPermanentWidget(m_loadIndicator, 0);
    // The lambda holds this window and reaches the indicator through it, so the destructor has to
    // take the observer away before the indicator goes.
    vortelan::setLoadObserver([this](bool loading) { m_loadIndicator->setLoading(loading); });

    // The bar takes the row below the documents and stays hidden until onFind opens it. It is also
    // published through activeSearchReplaceWidget, a pointer declared outside this class.
    m_searchBar = new SearchReplaceWidget(ui->centralwidget);
    ui->centralLayout->addWidget(m_searchBar, 1, 0);
    m_searchBar->hide();
    activeSearchReplaceWidget = m_searchBar;

    setDockNestingEnabled(true);
    setDocumentMode(true);
    // One watcher serves the whole window and is pointed at the current document's file by
    // watchCurrentFile, so background tabs are not watched.
    m_currentFileWatcher = new QFileSystemWatcher(this);
    connect(m_currentFileWatcher, &QFileSystemWatcher::fileChanged, this, &MainWindow::onWatchedFileChanged);
    m_messageListDock = new MessageListDockWidget(this);
    m_outputDock = new OutputDockWidget(this);
    m_searchResultsDock = new SearchResultsDockWidget(this);
    addDockWidget(Qt::BottomDockWidgetArea, m_messageListDock);
    addDockWidget(Qt::BottomDockWidgetArea, m_outputDock);
    addDockWidget(Qt::BottomDockWidgetArea, m_searchResultsDock);
    // The three docks share one place as tabs. Without the raise() below, the message list would
    // not be sure to be the one in front.
    tabifyDockWidget(m_messageListDock, m_outputDock);
    tabifyDockWidget(m_outputDock, m_searchResultsDock);
    m_messageListDock->raise();

    // Both docks get the same runtime messages, and both are emptied when a run starts, so what
    // they show belongs to the latest run.
    VTRuntimeProxy* proxy = VTRuntimeProxy::instance();
    connect(proxy, &VTRuntimeProxy::notify, m_outputDock, &OutputDockWidget::processMessage);
    connect(proxy, &VTRuntimeProxy::notify, m_messageListDock, &MessageListDockWidget::processMessage);
    connect(proxy, &VTRuntimeProxy::startRuntimeExecution, m_outputDock, &OutputDockWidget::clear);
    connect(proxy, &VTRuntimeProxy::startRuntimeExecution, m_messageListDock, &MessageListDockWidget::clear);
    connect(m_messageListDock, &MessageListDockWidget::goToPosition, this, &MainWindow::goToPosition);
    connect(m_messageListDock, &MessageListDockWidget::goToPositionInFile, this, &MainWindow::goToPositionInFile);
    connect(m_messageListDock, &MessageListDockWidget::goToFile, this, &MainWindow::goToFile);
    connect(m_searchResultsDock, &SearchResultsDockWidget::searchResultActivated, this, &MainWindow::goToPosition);

    VTConfig* config = VTConfig::instance();
    // The settings signal changes only, so the labels are set once by hand here. The argument does
    // not matter: these slots ignore it and read the value from the settings.
    updateLineNumbers(false);
    updateWhitespace(false);
    updateOutlining(false);
    updateShowAnnotations(false);
    connect(config, &VTConfig::EnableLineNumbersChanged, this, &MainWindow::updateLineNumbers);
    connect(config, &VTConfig::ViewWhiteSpaceChanged, this, &MainWindow::updateWhitespace);
    connect(config, &VTConfig::EnableFoldingChanged, this, &MainWindow::updateOutlining);
    connect(config, &VTConfig::ShowAnnotationsChanged, this, &MainWindow::updateShowAnnotations);

    ui->actionRedo->setShortcuts({QKeySequence(tr("Ctrl+Y")), QKeySequence(tr("Ctrl+Shift+Z"))});
    ui->actionShowCompletions->setShortcuts({QKeySequence(tr("Ctrl+Space")), QKeySequence(tr("Meta+Space"))});
    ui->actionToggleFoldAll->setShortcuts({QKeySequence(tr("Meta+Ctrl+Alt+Left")), QKeySequence(tr("Ctrl+M,Ctrl+L")),
                                           QKeySequence(tr("Meta+M,Meta+L")), QKeySequence(tr("Meta+Ctrl+Alt+Right"))});
    // The platform's own key bindings for closing are taken, which may be more than one;
    // setShortcut would keep a single one.
    ui->actionCloseTab->setShortcuts(QKeySequence::keyBindings(QKeySequence::Close));

    // These actions belong to the search bar, and the menu shows the very same objects. A tick or
    // a disabled state set on the bar is therefore seen in the menu without any code to keep them
    // alike.
    QMenu* findMenu = ui->menuFindReplace;
    findMenu->addAction(m_searchBar->actionCaseSensitive);
    findMenu->addAction(m_searchBar->actionWholeWords);
    findMenu->addAction(m_searchBar->actionWholeCells);
    findMenu->addAction(m_searchBar->actionUseRegExp);
    findMenu->addSeparator();
    findMenu->addAction(m_searchBar->actionSearchByRows);
    findMenu->addAction(m_searchBar->actionSearchByColumns);
    findMenu->addSeparator();
    findMenu->addAction(m_searchBar->actionFindNext);
    findMenu->addAction(m_searchBar->actionFindPrev);
    findMenu->addAction(m_searchBar->actionFindAll);
    findMenu->addSeparator();
    // Adding an action the menu holds already moves it here.
    findMenu->addAction(ui->actionReplace);
    findMenu->addAction(m_searchBar->actionReplaceAndFindNext);
    findMenu->addAction(m_searchBar->actionReplaceAndFindPrev);
    findMenu->addAction(m_searchBar->actionReplaceAll);

    // Both this action and m_help have to exist before connectActions() runs: the action stands in
    // its table, and the help controller receives three of its connections.
    m_openFileAction = new QAction(tr("Open "), this);
    m_help = new HelpController(this, this);
    connectActions();
    m_messageListDock->setMenuText(tr("&Message List"));
    m_outputDock->setMenuText(tr("O&utput"));
    m_searchResultsDock->setMenuText(tr("Search &Results"));
    ui->menuView->addAction(m_messageListDock->toggleViewAction());
    ui->menuView->addAction(m_outputDock->toggleViewAction());
    ui->menuView->addAction(m_searchResultsDock->toggleViewAction());
    ui->menuView->addAction(ui->mainToolBar->toggleViewAction());
    // A dock shown from the menu takes the keys, so that its rows are reached without the mouse.
    for (QDockWidget* dock : std::initializer_list<QDockWidget*>{m_messageListDock, m_outputDock, m_searchResultsDock})
        connect(dock->toggleViewAction(), &QAction::triggered, dock, [dock](bool shown) {
            // triggered comes when the user picks the entry, not when the program shows or hides
            // the dock, so a dock shown by code does not take the focus. On hiding there is
            // nothing to bring forward.
            if (!shown)
                return;
            // Showing a dock that shares its place with others does not by itself put its tab in
            // front.
            dock->raise();
            dock->widget()->setFocus(Qt::ShortcutFocusReason);
        });
    // F1 works wherever the focus is, though no menu shows the action.
    addAction(ui->actionHelpContext);
    // This has to be connected before the first tab is added: that tab becomes current at once,
    // and the window learns of it through this signal.
    connect(ui->documentsTabWidget, &QTabWidget::currentChanged, this, &MainWindow::onCurrentTabChanged);
    connect(ui->documentsTabWidget, &QTabWidget::tabCloseRequested, this, &MainWindow::onTabCloseRequested);
    if (auto* app = qobject_cast<VortelanApp*>(QCoreApplication::instance()))
        connect(app, &VortelanApp::permanentFocusChanged, this, &MainWindow::updateElementActions);
    connect(m_searchBar, &SearchReplaceWidget::findNext, this, &MainWindow::onFindNext);
    connect(m_searchBar, &SearchReplaceWidget::findPrev, this, &MainWindow::onFindPrev);
    connect(m_searchBar, &SearchReplaceWidget::findAll, this, &MainWindow::onFindAll);
    connect(m_searchBar, &SearchReplaceWidget::replaceAndFindNext, this, &MainWindow::onReplaceAndFindNext);
    connect(m_searchBar, &SearchReplaceWidget::replaceAndFindPrev, this, &MainWindow::onReplaceAndFindPrev);
    connect(m_searchBar, &SearchReplaceWidget::replaceAll, this, &MainWindow::onReplaceAll);
    connect(m_searchBar, &SearchReplaceWidget::caseSensitiveToggled, this, &MainWindow::onSearchParamsChanged);
    connect(m_searchBar, &SearchReplaceWidget::wholeWordsToggled, this, &MainWindow::onSearchParamsChanged);
    connect(m_searchBar, &SearchReplaceWidget::useRegExpToggled, this, &MainWindow::onSearchParamsChanged);
    // The choice of regular expressions outlives the session; the other options start afresh.
    m_searchBar->setUseRegExp(config->value(VTConfig::SearchUseRegExp).toBool());
    // Connected after the stored choice has been put on the bar, so that restoring it does not
    // write it straight back to the settings.
    connect(m_searchBar, &SearchReplaceWidget::useRegExpToggled, config, &VTConfig::setSearchUseRegExp);
    connect(m_searchBar, &SearchReplaceWidget::wholeCellsToggled, this, &MainWindow::onSearchParamsChanged);
    connect(m_searchBar, &SearchReplaceWidget::searchTextChanged, this, &MainWindow::onSearchParamsChanged);
    connect(m_searchBar, &SearchReplaceWidget::canceled, this, &MainWindow::onSearchCanceled);

    // The menus are filled before the first updateActionsStatus, which hides and shows the
    // separators and the Insert entry created there.
    fillContextMenus();

    if (!m_recentFiles.isEmpty())
        setLastDocumentDirectory(QDir(m_recentFiles.first().absolutePath()));

    // The start page has to exist before the list is built: updateRecentFilesMenu fills the menu
    // and the page's list in one pass, and showStartPage does not fill it itself.
    showStartPage();
    updateRecentFilesMenu();
    updateActionsStatus();
    setWindowModified(false);
}

// Reports on the settings file in the message list, so it can be called only once the constructor
// has built that dock. The trouble of reading and the trouble of writing are independent: one call
// can add no message, one or two.
void MainWindow::checkSettingsStore()
{
    const platform::SettingsStoreCheck check = platform::checkSettingsStore();
    // The texts take the form of script warnings so that the message list accepts them like any
    // runtime message.
    const auto say = [this](const QString& text) {
        m_messageListDock->processMessage(
            RuntimeMessage(vortelan::DiagnosticMessage::create(vortelan::DiagnosticMessage::ScriptWarning, text)));
    };
    const QString file = QDir::toNativeSeparators(check.file);
    // The kept copy is named if there is one; otherwise the reason why it could not be made is
    // given, so the user knows whether the old content can still be recovered.
    if (check.unreadable && !check.keptCopy.isEmpty())
        say(tr("The settings file '%1' could not be read whole; a copy of it is kept as '%2'.")
                .arg(file, QDir::toNativeSeparators(check.keptCopy)));
    else if (check.unreadable)
        say(tr("The settings file '%1' could not be read whole, and no copy of it could be kept: %2")
                .arg(file, check.copyError));
    if (!check.unwritableReason.isEmpty())
        say(VTConfig::unsavedText(check.unwritableReason));
}

// The order here is: cut the connections from outside, cut those from the children, then delete
// the controllers. A controller that is already gone reads as null through its QPointer, and
// deleting null does nothing, so the last loop needs no check.
MainWindow::~MainWindow()
{
    // From here on nothing may call into this window: its members go before its children, and while
    // the children go they still signal (a focus change reaches the application, whose signal called
    // updateElementActions on actions already gone; a removed tab changes the current one). The
    // application and the settings outlive the window; the children go with it.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->disconnect(this);
    // An empty observer takes the place of the lambda that holds this window; a load that starts
    // or ends later then has nothing here to call.
    vortelan::setLoadObserver({});
    VTConfig::instance()->disconnect(this);
    for (QObject* child : findChildren<QObject*>())
        child->disconnect(this);
    // The documents' widgets live in the tab widget, which goes with ui's widgets: the controllers
    // go first.
    for (const QPointer<DocumentController>& document : m_documents)
        delete document.data();
}

// Connects the window's actions to their slots. It must run once: a second call would connect each
// pair again, and one click would then run the command twice.
void MainWindow::connectActions()
{
    // The table holds slots that take no argument; the checked flag of triggered is dropped for
    // them. Find and Replace share onFind, which tells them apart by the sender. To add a plain
    // command, add a row here.
    const QList<QPair<QAction*, void (MainWindow::*)()>> plain = {
        {ui->actionNewScript, &MainWindow::onNewScript},
        {ui->actionOpenScript, &MainWindow::onOpenScript},
        {ui->actionSaveScript, &MainWindow::onSaveScript},
        {ui->actionCutSelection, &MainWindow::onCut},
        {ui->actionCopySelection, &MainWindow::onCopy},
        {ui->actionPasteSelection, &MainWindow::onPaste},
        {ui->actionValidateScript, &MainWindow::onValidateScript},
        {ui->actionRunScript, &MainWindow::onRunScript},
        {ui->actionRunElement, &MainWindow::onRunElement},
        {ui->actionRunMonkey, &MainWindow::onRunMonkey},
        {ui->actionOpenInLanguage, &MainWindow::onOpenScriptInLanguage},
        {ui->actionMergeDataFiles, &MainWindow::onMergeDataFiles},
        {ui->actionExportToExcel, &MainWindow::onExportToExcel},
        {ui->actionSaveAs, &MainWindow::onSaveAs},
        {ui->actionPageSetup, &MainWindow::onPageSetup},
        {ui->actionPrintPreview, &MainWindow::onPrintPreview},
        {ui->actionPrint, &MainWindow::onPrint},
        {ui->actionUndo, &MainWindow::onUndo},
        {ui->actionRedo, &MainWindow::onRedo},
        {ui->actionDelete, &MainWindow::onDelete},
        {ui->actionSelectAll, &MainWindow::onSelectAll},
        {ui->actionFind, &MainWindow::onFind},
        {ui->actionReplace, &MainWindow::onFind},
        {ui->actionViewStartPage, &MainWindow::onViewStartPage},
        {ui->actionOpenDocumentFolder, &MainWindow::onOpenDocumentFolder},
        {ui->actionParallelPortMonitor, &MainWindow::onParallelPortMonitor},
        {ui->actionSerialPortMonitor, &MainWindow::onSerialPortMonitor},
        {ui->actionKeyboardScancodes, &MainWindow::onKeyboardScanCodes},
        {ui->actionPreferences, &MainWindow::onPreferences},
        {ui->actionMicrophoneWizard, &MainWindow::onMicrophoneWizard},
        {ui->actionSpeechTrainingWizard, &MainWindow::onSpeechTrainingWizard},
        {ui->actionAnalyzeRecordedResponses, &MainWindow::onAnalyzeRecordedResponses},
        {ui->actionTransposeData, &MainWindow::onTransposeData},
        {ui->actionGoToForums, &MainWindow::onGoToForums},
        {ui->actionAbout, &MainWindow::onAbout},
        {ui->actionHelpContext, &MainWindow::onHelpContext},
        {ui->actionAddRowAbove, &MainWindow::onInsertRowAbove},
        {ui->actionAddRowBelow, &MainWindow::onInsertRowBelow},
        {ui->actionDeleteRow, &MainWindow::onDeleteRow},
        {ui->actionDeleteColumn, &MainWindow::onDeleteColumn},
        {ui->actionAddColumnBefore, &MainWindow::onInsertColumnBefore},
        {ui->actionAddColumnAfter, &MainWindow::onInsertColumnAfter},
        {ui->actionSysInfo, &MainWindow::onSysInfo},
        {ui->actionGoToDefinition, &MainWindow::onGoToDefinition},
        {ui->actionCheckForUpdates, &MainWindow::onCheckForUpdates},
        {ui->actionCloseTab, &MainWindow::onTabClose},
        {ui->actionViewLogFile, &MainWindow::onViewLogFile},
        {ui->actionShowCompletions, &MainWindow::onShowAutoComplete},
        {ui->actionShowLineNumbers, &MainWindow::onToggleLineNumbers},
        {ui->actionShowWhitespace, &MainWindow::onToggleWhitespace},
        {ui->actionFold, &MainWindow::onFold},
        {ui->actionUnfold, &MainWindow::onUnfold},
        {ui->actionToggleFoldAll, &MainWindow::onToggleFoldAll},
        {ui->actionEnableOutlining, &MainWindow::onToggleOutlining},
        {ui->actionShowAnnotations, &MainWindow::onToggleShowAnnotations},
        {ui->actionClearAnnotations, &MainWindow::onClearAnnotations},
        {ui->actionGenerateScreenCaptures, &MainWindow::onRunMonkeyScreenCapture},
        {ui->actionFindNextSelected, &MainWindow::onFindNextSelected},
        {ui->actionFindPreviousSelected, &MainWindow::onFindPrevSelected},
        {ui->actionFormatDocument, &MainWindow::onFormatDocument},
        {m_openFileAction, &MainWindow::onOpenFileAttribute},
    };
    for (const auto& entry : plain)
        connect(entry.first, &QAction::triggered, this, entry.second);
    // Sorting and filtering are switches and need the checked flag, so their slots do not fit the
    // table's type.
    connect(ui->actionSortData, &QAction::triggered, this, &MainWindow::onSortData);
    connect(ui->actionFilterData, &QAction::triggered, this, &MainWindow::onFilterData);
    // Both sides of the help controller's overloads share a name; QOverload<> picks the one
    // without arguments.
    connect(ui->actionHelpToc, &QAction::triggered, m_help, QOverload<>::of(&HelpController::showToc));
    connect(ui->actionHelpIndex, &QAction::triggered, m_help, QOverload<>::of(&HelpController::showIndex));
    connect(ui->actionHelpSearch, &QAction::triggered, m_help, QOverload<>::of(&HelpController::showSearch));
    connect(ui->menuScript, &QMenu::aboutToShow, this, &MainWindow::onInsertAboutToShow);
}

// Builds the two right-click menus out of the menu bar's own actions. Enabling or renaming an
// action therefore shows in the menu bar and here alike, and no second set of states has to be
// kept.
void MainWindow::fillContextMenus()
{
    m_scriptContextMenu = new QMenu(this);
    m_scriptContextMenu->addAction(ui->actionUndo);
    m_scriptContextMenu->addAction(ui->actionRedo);
    m_scriptContextMenu->addSeparator();
    m_scriptContextMenu->addAction(ui->actionCutSelection);
    m_scriptContextMenu->addAction(ui->actionCopySelection);
    m_scriptContextMenu->addAction(ui->actionPasteSelection);
    m_scriptContextMenu->addAction(ui->actionDelete);
    m_scriptContextMenu->addSeparator();
    m_scriptContextMenu->addAction(ui->actionSelectAll);
    // The separators and the submenu's entry are remembered because updateActionsStatus hides them
    // for documents that are not scripts.
    m_insertSeparator = m_scriptContextMenu->addSeparator();
    m_insertMenuAction = m_scriptContextMenu->addMenu(ui->menuInsert);
    m_scriptContextMenu->addMenu(ui->menuOutlining);
    m_scriptContextMenu->addMenu(ui->menuMessageAnnotations);
    m_runSeparator = m_scriptContextMenu->addSeparator();
    m_scriptContextMenu->addAction(ui->actionRunElement);
    m_scriptContextMenu->addAction(ui->actionGoToDefinition);
    m_scriptContextMenu->addAction(ui->actionHelpContext);
    // The Insert menu is a submenu here too, so it is filled when this menu is about to open, as
    // it is for the Script menu.
    connect(m_scriptContextMenu, &QMenu::aboutToShow, this, &MainWindow::onInsertAboutToShow);

    m_dataContextMenu = new QMenu(this);
    m_dataContextMenu->addAction(ui->actionUndo);
    m_dataContextMenu->addAction(ui->actionRedo);
    m_dataContextMenu->addSeparator();
    m_dataContextMenu->addAction(ui->actionCutSelection);
    m_dataContextMenu->addAction(ui->actionCopySelection);
    m_dataContextMenu->addAction(ui->actionPasteSelection);
    m_dataContextMenu->addAction(ui->actionDelete);
    m_dataContextMenu->addSeparator();
    m_dataContextMenu->addAction(ui->actionSelectAll);
    m_dataContextMenu->addSeparator();
    m_dataContextMenu->addAction(ui->actionHelpContext);
}

// Gives a copy of the list without the entries whose controller is gone. Callers may close
// documents while they walk the copy, as onDocumentPathChanged does, since closeDocument changes
// m_documents and not their list.
QList<DocumentController*> MainWindow::documents() const
{
    QList<DocumentController*> list;
    for (const QPointer<DocumentController>& document : m_documents)
        if (document)
            list << document.data();
    return list;
}

// ---- documents and tabs ----

bool MainWindow::openDocuments(const QStringList& files, bool useLocaleEncoding, const QString& password)
{
    if (files.isEmpty())
        return true;
    // The document that ends up in front is the last one that opened or was open already. With
    // files a, b and c, where b is open already and c fails, a gets a new tab and b is shown.
    DocumentController* last = nullptr;
    for (const QString& file : files) {
        // A file that is open already is not loaded a second time, so the encoding and password
        // given here have no effect on it.
        if (DocumentController* open = findDocument(file)) {
            last = open;
            continue;
        }
        // A null result means that this file did not open; the remaining files are still tried.
        DocumentController* controller = openDocumentFile(file, this, password, useLocaleEncoding);
        if (!controller)
            continue;
        last = controller;
        connectController(controller);
        // Called by hand because the controller got its path before its signals were connected.
        // This puts the file on the recent list and makes its folder the last one used.
        onDocumentPathChanged(controller->documentPath());
    }
    // The switch is made once, after the loop, so the documents before it do not each become
    // current in turn.
    if (last) {
        setCurrentController(last);
        // A file opened again that was open already shows what it holds now.
        followFileOnDiskSoon();
    }
    // The result is true even when no file opened. A caller that needs the document itself asks
    // findDocument afterwards, as goToPositionInFile does.
    return true;
}

// Takes a new controller into the window: list, tab and signals. It neither records a recent file
// nor switches to the document by itself; callers do that next, with onDocumentPathChanged and
// setCurrentController. Calling it twice for one controller would double its connections.
void MainWindow::connectController(DocumentController* controller)
{
    // Listed before the tab is added: the first tab of an empty tab widget becomes current inside
    // addTab, and onCurrentTabChanged looks for its controller in this list.
    m_documents << controller;
    ui->documentsTabWidget->addTab(controller->container(), QString());
    showOnTab(controller);
    m_positionInfo->setMode(controller->documentType() == ScriptDocument ? 0 : 1);

    connect(controller, &DocumentController::documentTitleChanged, this, &MainWindow::onDocumentTitleChanged);
    connect(controller, &DocumentController::documentPathChanged, this, &MainWindow::onDocumentPathChanged);
    connect(controller, &DocumentController::searchTextFound, this, &MainWindow::onSearchTextFound);
    connect(controller, &DocumentController::searchResults, this, &MainWindow::onSearchResults);
    connect(controller, &DocumentController::escapePressed, this, &MainWindow::onSearchCanceled);

    showEditActionsOf(controller);

    connect(controller, &DocumentController::canCutChanged, this, &MainWindow::onCanCutChanged);
    connect(controller, &DocumentController::canCopyChanged, this, &MainWindow::onCanCopyChanged);
    connect(controller, &DocumentController::canPasteChanged, this, &MainWindow::onCanPasteChanged);
    connect(controller, &DocumentController::canSelectAllChanged, this, &MainWindow::onCanSelectAllChanged);
    connect(controller, &DocumentController::canDeleteSelectionChanged, this, &MainWindow::onCanDeleteSelectionChanged);
    connect(controller, &DocumentController::canSaveChanged, this, &MainWindow::onCanSaveChanged);
    connect(controller, &DocumentController::isCommandRunningChanged, this, &MainWindow::onCommandRunningChanged);
    connect(controller, &DocumentController::canUndoChanged, this, &MainWindow::onCanUndoChanged);
    connect(controller, &DocumentController::canRedoChanged, this, &MainWindow::onCanRedoChanged);
    connect(controller, &DocumentController::customContextMenuRequested, this, &MainWindow::onContextMenuRequested);
    connect(controller, &DocumentController::modificationChanged, this, &MainWindow::onModificationChanged);
    connect(controller, &DocumentController::cursorPositionChanged, this, &MainWindow::onCursorPositionChanged);
    connect(controller, &DocumentController::selectionChanged, this, &MainWindow::onSelectionChanged);
    connect(controller, &DocumentController::statusChanged, this, &MainWindow::setStatusMessage);
    connect(controller, &DocumentController::showHelp, this, &MainWindow::showHelp);
    connect(controller, &DocumentController::saveTargetChosen, this, &MainWindow::onSaveTargetChosen);
    // A weak pointer is captured, so the lambda neither keeps the controller alive nor follows a
    // dangling pointer. The file going missing concerns the tab even when it is in the background,
    // hence no check for the current document.
    QPointer<DocumentController> shown = controller;
    connect(controller, &DocumentController::fileMissingChanged, this, [this, shown] {
        if (shown)
            showOnTab(shown);
    });
}

// Reads the states of the edit actions from the document in one go. The can-changed slots carry
// single changes of the current document; this covers the switch, when changes signalled in the
// background have been passed over. Save and Save As share one state.
void MainWindow::showEditActionsOf(DocumentController* controller)
{
    ui->actionCutSelection->setEnabled(controller->canCut());
    ui->actionCopySelection->setEnabled(controller->canCopy());
    ui->actionPasteSelection->setEnabled(controller->canPaste());
    ui->actionSelectAll->setEnabled(controller->canSelectAll());
    ui->actionSaveScript->setEnabled(controller->canSave());
    ui->actionSaveAs->setEnabled(controller->canSave());
    ui->actionDelete->setEnabled(controller->canDeleteSelection());
    ui->actionUndo->setEnabled(controller->canUndo());
    ui->actionRedo->setEnabled(controller->canRedo());
}

// The one place that changes m_currentController. Null and the document that is current already
// are turned away, and that second case also ends the loop described below.
void MainWindow::setCurrentController(DocumentController* controller)
{
    if (!controller || controller == m_currentController)
        return;
    // The old document's popups are closed while it is still the current one.
    if (m_currentController)
        m_currentController->closePopups();
    // Set before the tab changes: setCurrentWidget below emits currentChanged, which returns here
    // through onCurrentTabChanged. By then the controller counts as current, so that inner call
    // ends at the first check.
    m_currentController = controller;
    // What the status bar says is what the document before said of itself ("Script Format
    // Beautified."): it does not stand under another one.
    if (!m_statusStack.isEmpty() || !statusBar()->currentMessage().isEmpty()) {
        // The stack is dropped with the text shown; otherwise a null message from the new document
        // would bring back a text of the old one.
        m_statusStack.clear();
        statusBar()->clearMessage();
    }
    ui->documentsTabWidget->setCurrentWidget(controller->container());
    controller->setFocus();
    // What the document said while another tab was current was not shown.
    showEditActionsOf(controller);
    m_positionInfo->setMode(controller->documentType() == ScriptDocument ? 0 : 1);
    updateActionsStatus();
    // setChecked does not emit triggered, so showing the document's sort and filter state does not
    // run onSortData or onFilterData.
    ui->actionSortData->setChecked(controller->isChecked(DocumentController::SortData));
    ui->actionFilterData->setChecked(controller->isChecked(DocumentController::FilterData));
    setWindowTitleFor(controller->documentTitle());
    setWindowModified(controller->isModified());
    controller->updatePosition();
    refitStartPage();
    followFileOnDiskSoon();
}

void MainWindow::followFileOnDiskSoon()
{
    // Queued: a tab switch or an activation is in the middle of its own handling, and the question a
    // changed file may ask is better shown after it.
    if (m_followQueued)
        return;
    // Several requests before the event loop runs again come down to one look at the file.
    // followCurrentFileOnDisk clears the flag.
    m_followQueued = true;
    QTimer::singleShot(0, this, &MainWindow::followCurrentFileOnDisk);
}

// Makes the watcher follow the current document's file and no other. If exactly that file is
// watched already nothing happens; otherwise the old paths go first and the new one is added.
void MainWindow::watchCurrentFile()
{
    const QString path = m_currentController ? m_currentController->documentPath() : QString();
    const QStringList watched = m_currentFileWatcher->files();
    if (watched.size() == 1 && watched.first() == path)
        return;
    if (!watched.isEmpty())
        m_currentFileWatcher->removePaths(watched);
    // The start page, a new script and a deleted file have nothing on disk to watch. A file put in
    // place by a rename can have dropped out of the watcher, and then it is added again here.
    if (!path.isEmpty() && QFileInfo(path).isFile())
        m_currentFileWatcher->addPath(path);
}

void MainWindow::onWatchedFileChanged(const QString& path)
{
    // Only a deletion is taken at once: a changed file is looked at when its tab is next shown or
    // the window next activated, as always. A file written anew by a rename is watched again.
    if (!QFileInfo::exists(path))
        followFileOnDiskSoon();
    else
        watchCurrentFile();
}

void MainWindow::followCurrentFileOnDisk()
{
    // Cleared first, so that a request made while the file is being looked at queues a new look
    // and is not lost.
    m_followQueued = false;
    watchCurrentFile();
    // A question already open (a save question showing its tab) or a run that hid the window: the
    // next activation looks again.
    if (!isVisible() || QApplication::activeModalWidget() || !m_currentController)
        return;
    m_currentController->followFileOnDisk();
}

void MainWindow::changeEvent(QEvent* event)
{
    // The base class goes first with its own handling. The event tells of gaining and of losing
    // activation; the isActiveWindow() check keeps the gain.
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        followFileOnDiskSoon();
}

void MainWindow::setWindowTitleFor(const QString& title)
{
    // Only the document's name is shortened. The "[*]" and the program's name are added after it
    // and stay whole, so the modified mark still has its place.
    setWindowTitle(QStringLiteral("%1[*] - Vortelan 5").arg(elideMiddle(title, kShownNameCharacters)));
}

void MainWindow::showOnTab(DocumentController* controller)
{
    const int index = ui->documentsTabWidget->indexOf(controller->container());
    // indexOf gives -1 for a page that is not in the tab widget, and then there is no tab to
    // label.
    if (index < 0)
        return;
    ui->documentsTabWidget->setTabText(
        index, elideMiddle(controller->documentTitle(), ui->documentsTabWidget->tabBar()->fontMetrics(), kTabNameWidth));
    // The start page, a new script and a web location have no file to name.
    const QString path = controller->documentPath();
    // A web address does not begin with a slash and so counts as relative, like the empty path;
    // both leave the tip empty.
    QString tip = QFileInfo(path).isAbsolute() ? QDir::toNativeSeparators(path) : QString();
    // A tab whose file is gone says so before a save would make the file again.
    const bool missing = controller->isFileMissing();
    if (missing)
        tip = tr("%1\nDeleted or moved away since it was opened.").arg(tip);
    // The empty icon matters as much as the warning: it takes the sign away again once the file is
    // back.
    ui->documentsTabWidget->setTabIcon(index, missing ? style()->standardIcon(QStyle::SP_MessageBoxWarning) : QIcon());
    ui->documentsTabWidget->setTabToolTip(index, tip);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The native window behind windowHandle() is there once the window is shown, which is why this
    // is not in the constructor. If the watch could not be set up, the next show event tries
    // again; once it is, later shows do not add a second one.
    if (!m_frameWatched)
        m_frameWatched = platform::watchFrameExtents(windowHandle(), [this] { refitToFrame(); });
    keepWithinScreen();
}

void MainWindow::fitStartPageToScreen()
{
    // The room the screen offers the window; an invalid size means that it is not known, and the
    // list then keeps its height.
    const QSize room = roomOnScreen(this);
    // A hidden page's layouts tell its parents nothing: it is fitted when it shows.
    if (!m_startPageWidget || !m_startPageWidget->isVisible() || !room.isValid())
        return;
    // The layouts from the list up to the window answer at once, not after their posted requests,
    // so that the window's smallest height below is the one with the list's present height. Each
    // widget tells its parent of its new size itself: the tab widget has no layout to, and a page
    // that was hidden told nothing while it was.
    const auto settle = [this] {
        // Walks from the recent-files list up through its parents to the window, since a change of
        // the list's height has to pass through each level before the window's minimumSizeHint()
        // shows it.
        for (QWidget* widget = m_startPageWidget->recentFilesArea; widget; widget = widget->parentWidget()) {
            if (QLayout* layout = widget->layout())
                layout->activate();
            widget->updateGeometry();
        }
    };
    settle();
    // The list is what grows with the user's files: the rest of the window keeps its height, and
    // the list has what the screen leaves.
    const int rest = minimumSizeHint().height() - m_startPageWidget->recentFilesArea->minimumHeight();
    // The list may have what remains after the rest of the window. If the smallest window is 700
    // high with a list of 300, the rest is 400, and a room of 768 leaves the list 368.
    m_startPageWidget->setRecentFilesHeightLimit(room.height() - rest);
    // Settled again so that the new limit has reached the window's size before the callers compare
    // sizes or place the window.
    settle();
}

void MainWindow::refitStartPage()
{
    if (!isVisible())
        return;
    // A longer list may have grown the window past the screen's edge.
    const QSize before = size();
    fitStartPageToScreen();
    // The window is moved only if fitting changed its size. This runs on each tab switch too, and
    // a window of unchanged size stays where the user put it.
    if (size() != before)
        placeWithinScreen(this);
}

void MainWindow::keepWithinScreen()
{
    // The frame is noted before the fitting, so refitToFrame can tell a new frame from one the
    // window has been fitted for. Without it, each notice about the frame would place the window
    // again.
    m_fittedFrame = windowFrame(this);
    fitStartPageToScreen();
    placeWithinScreen(this);
}

void MainWindow::refitToFrame()
{
    // The window manager may put its frame around the window after the window showed, or change it
    // later: the window was fitted for another frame, which could leave its title bar or its bottom
    // past the screen's edge.
    if (isVisible() && windowFrame(this) != m_fittedFrame)
        keepWithinScreen();
}

// Looks for an open document by identity, not by the text of the path: if "/d/link.vt" is a link
// to "/d/a.vt", either name finds the tab that holds a.vt. Null means that it is not open, or that
// the path is empty.
DocumentController* MainWindow::findDocument(const QString& path) const
{
    const QString wanted = documentIdentity(path);
    if (wanted.isEmpty())
        return nullptr;
    for (const QPointer<DocumentController>& document : m_documents)
        if (document && documentIdentity(document->documentPath()) == wanted)
            return document.data();
    return nullptr;
}

// Tabs can be dragged, so a tab's index says nothing about the place in m_documents. The page
// widget is what joins the two. An index of -1 has no page and gives null.
DocumentController* MainWindow::documentAtTab(int index) const
{
    QWidget* page = ui->documentsTabWidget->widget(index);
    if (!page)
        return nullptr;
    for (const QPointer<DocumentController>& document : m_documents)
        if (document && document->container() == page)
            return document.data();
    return nullptr;
}

// Sets which commands are offered, by the type of the current document. It is called after a
// switch, after a runtime command and at the end of the constructor. Without a current document
// the type is UnknownDocument, which leaves the script and data commands disabled.
void MainWindow::updateActionsStatus()
{
    const int type = m_currentController ? m_currentController->documentType() : UnknownDocument;
    const bool script = type == ScriptDocument;
    for (QAction* action : {ui->menuScript->menuAction(), ui->menuInsert->menuAction(), ui->menuExperiment->menuAction(),
                            ui->actionShowCompletions, ui->actionValidateScript, ui->actionFormatDocument, ui->actionRunScript,
                            ui->actionRunMonkey, ui->actionGenerateScreenCaptures})
        action->setEnabled(script);
    // The start page has no table to sort and nothing to print: a command that would do nothing there
    // is not offered.
    const bool data = type == DataDocument;
    for (QAction* action : {ui->menuData->menuAction(), ui->actionSortData, ui->actionFilterData, ui->actionTransposeData,
                            ui->actionAddRowAbove, ui->actionAddRowBelow, ui->actionAddColumnBefore, ui->actionAddColumnAfter,
                            ui->actionDeleteRow, ui->actionDeleteColumn})
        action->setEnabled(data);
    for (QAction* action : {ui->actionPrint, ui->actionPrintPreview})
        action->setEnabled(data || script);
    // These exist once fillContextMenus has run, hence the check for null.
    for (QAction* action : {m_insertSeparator, m_insertMenuAction, m_runSeparator, ui->actionRunElement})
        if (action)
            action->setVisible(script);
    // This has to follow the loops above: for a script they have just enabled the run actions, and
    // while a command runs those must be off again.
    disableRuntimeActionsWhileBusy();
    ui->actionExportToExcel->setVisible(type == DataDocument);
    const bool canSave = m_currentController && m_currentController->canSave();
    ui->actionSaveScript->setEnabled(canSave);
    ui->actionSaveAs->setEnabled(canSave);
    // Other types leave the text as it was; the entry itself is not disabled here.
    if (type == DataDocument)
        ui->actionOpenDocumentFolder->setText(tr("Open Data Folder"));
    else if (script)
        ui->actionOpenDocumentFolder->setText(tr("Open Script Folder"));
    else if (type == StartPageDocument)
        ui->actionOpenDocumentFolder->setText(tr("Open Current Folder"));
    m_searchBar->setMode(script ? SearchReplaceWidget::TextMode : SearchReplaceWidget::TableMode);
}

void MainWindow::onCurrentTabChanged(int index)
{
    // The tab widget reports -1 when its last tab goes. documentAtTab then gives null and the
    // current controller is left alone.
    if (DocumentController* document = documentAtTab(index))
        setCurrentController(document);
}

// Works only inside a slot that a signal has called, because sender() is not the document
// otherwise. A slot guarded by it does nothing when it is called as an ordinary function.
bool MainWindow::fromCurrent() const
{
    return sender() && sender() == m_currentController.data();
}

void MainWindow::onDocumentTitleChanged(const QString& title)
{
    if (!fromCurrent())
        return;
    setWindowTitleFor(title);
    showOnTab(m_currentController);
}

// Runs in two ways: as a slot when a document gets a new path, and by direct call after a document
// was opened. The first part serves both; closing other tabs is for the signal alone.
void MainWindow::onDocumentPathChanged(const QString& path)
{
    const QFileInfo file(path);
    // Empty and relative paths are refused by addRecentFile itself, so a new script or the start
    // page adds nothing.
    addRecentFile(file);
    if (!path.isEmpty() && !file.isRelative())
        setLastDocumentDirectory(QDir(file.absolutePath()));
    // A document saved onto a file another tab held (the user agreed, onSaveTargetChosen): that tab
    // shows what the file no longer holds, and a save from it would write it back. One file, one tab.
    auto* saved = qobject_cast<DocumentController*>(sender());
    const QString identity = documentIdentity(path);
    // After a direct call the sender is not a document, or not the one with this path, and the
    // work ends here. An empty identity must not go on either, for it would match other documents
    // without a path.
    if (!saved || identity.isEmpty() || saved->documentPath() != path)
        return;
    // The other tab is closed without a save question, since its text must not reach the file
    // again. The loop runs over a copy, because closeDocument removes the document from
    // m_documents.
    for (DocumentController* document : documents()) {
        if (document != saved && documentIdentity(document->documentPath()) == identity)
            closeDocument(document, false);
    }
}

// Called while a document is saving under a chosen name, before it writes. The answer goes back
// through proceed, which is written only when another tab holds that file; otherwise the caller's
// own value stands. The other tab is not closed here but in onDocumentPathChanged, after the save.
void MainWindow::onSaveTargetChosen(const QString& target, bool* proceed)
{
    auto* saving = qobject_cast<DocumentController*>(sender());
    DocumentController* other = findDocument(target);
    if (!saving || !other || other == saving)
        return;
    const QString name = QFileInfo(target).fileName();
    // A busy document cannot be closed at once, so the save is refused without offering a choice.
    if (other->isCommandRunning(-1)) {
        showErrorMessage(tr("'%1' is open in another tab, which is busy. Save it under another name.").arg(name),
                         QString(), this);
        *proceed = false;
        return;
    }
    platform::MessageBoxRequest box;
    box.icon = QMessageBox::Question;
    box.title = tr("Vortelan");
    box.text = other->isModified()
                   ? tr("'%1' is open in another tab, with changes that are not saved. Replace it, drop those "
                        "changes and close that tab?").arg(name)
                   : tr("'%1' is open in another tab. Replace it and close that tab?").arg(name);
    box.buttons = QMessageBox::Yes | QMessageBox::No;
    box.defaultButton = QMessageBox::No;
    box.parent = this;
    // The tab whose changes would go is shown while the question is open.
    QPointer<DocumentController> back = saving;
    // This makes the other document current for the time of the question. A tab without unsaved
    // changes loses nothing and is not brought forward.
    if (other->isModified())
        setCurrentController(other);
    *proceed = platform::showMessageBox(box) == QMessageBox::Yes;
    // The question runs its own event loop, during which the saving document may go; the weak
    // pointer then reads as null and the tab stays as it is.
    if (back)
        setCurrentController(back);
}

void MainWindow::onModificationChanged(bool modified)
{
    if (fromCurrent())
        setWindowModified(modified);
}

// Puts a file at the head of the recent list, in the settings, the menu and the start page. Adding
// C to A, B, C gives C, A, B; adding a new D gives D, A, B, C, and the oldest drop off beyond
// kMaxRecentFiles.
void MainWindow::addRecentFile(const QFileInfo& file)
{
    if (file.fileName().isEmpty() || file.isRelative())
        return;
    // Another workbench of the user's may have stored files since this one read the list: they stay.
    loadRecentFiles(m_recentFiles);
    for (int i = 0; i < m_recentFiles.size(); ++i) {
        // The comparison is by absolute path as text, so a link and the file it points to can both
        // be on the list. One match is enough: a file added through here is on the list once.
        if (m_recentFiles.at(i).absoluteFilePath() == file.absoluteFilePath()) {
            m_recentFiles.removeAt(i);
            break;
        }
    }
    m_recentFiles.prepend(file);
    while (m_recentFiles.size() > kMaxRecentFiles)
        m_recentFiles.removeLast();
    saveRecentFiles(m_recentFiles);
    updateRecentFilesMenu();
}

void MainWindow::updateRecentFilesMenu()
{
    // A recent-file action may be the one being triggered: it goes once its signal has returned.
    for (QAction* action : ui->menuRecent_Files->actions()) {
        // The entry leaves the menu at once, though the object lives on until control is back in
        // the event loop.
        ui->menuRecent_Files->removeAction(action);
        action->deleteLater();
    }
    if (m_startPageWidget)
        m_startPageWidget->clearRecentFiles();
    for (int i = 0; i < m_recentFiles.size(); ++i) {
        const QFileInfo& file = m_recentFiles.at(i);
        const QString path = QDir::toNativeSeparators(file.absoluteFilePath());
        // The menu would take a single "&" in the path for a mnemonic; the action keeps the path itself.
        QString shownPath = elideMiddle(path, kShownNameCharacters);
        // "R&D.vt" becomes "R&&D.vt", which the menu shows with one "&". This is done after the
        // shortening, which could otherwise cut a doubled sign in two.
        shownPath.replace(QLatin1Char('&'), QLatin1String("&&"));
        // The number gives the mnemonic: the first entry has "&1", the ninth "&9" and the tenth
        // "&0". Both texts go into one arg() call, which fills the places in a single pass; with
        // two calls in a row, a "%2" in a path could be taken for a place.
        QAction* action = ui->menuRecent_Files->addAction(QStringLiteral("&%1 %2").arg(QString::number((i + 1) % 10), shownPath));
        action->setData(file.absoluteFilePath());
        action->setToolTip(path);
        action->setStatusTip(path);
        connect(action, &QAction::triggered, this, &MainWindow::onOpenRecentFile);
        // The page's entry works through the same action, so a click on either runs
        // onOpenRecentFile with the path from the action's data.
        if (m_startPageWidget)
            m_startPageWidget->addRecentFile(action, path, i);
    }
    // The list may have become longer or shorter, so its height limit and the window's place are
    // worked out again.
    refitStartPage();
}

void MainWindow::onTabCloseRequested(int index)
{
    closeDocument(documentAtTab(index));
}

void MainWindow::onTabClose()
{
    if (m_currentController)
        onTabCloseRequested(ui->documentsTabWidget->indexOf(m_currentController->container()));
}

// Closes one tab, asking about unsaved changes unless ask is false. Null is accepted. A busy
// document is not closed now: its command is told to stop, and onCommandRunningChanged calls this
// again when it has ended.
void MainWindow::closeDocument(DocumentController* document, bool ask)
{
    if (!document)
        return;
    if (document->isCommandRunning(-1)) {
        document->stopCommand();
        // A second click on the close button while the command is still stopping must not list the
        // document twice.
        if (!m_pendingCloses.contains(document))
            m_pendingCloses << document;
        return;
    }
    // The save question brings its tab to the front; the tab that was there comes back after it.
    const QPointer<DocumentController> previous = m_currentController;
    // maybeSave has made the document current for its question. If the close is refused, the tab
    // the user was on before comes back.
    if (ask && !maybeSave(document)) {
        if (previous && previous != document)
            setCurrentController(previous);
        return;
    }
    QList<DocumentController*> open = documents();
    // The start page as the last tab stays; closing it would only make a new one.
    if (open.size() == 1 && document->documentType() == StartPageDocument)
        return;
    // The place is taken before the removal and used after it, so it points to the next document.
    // Closing B of A, B, C gives place 1 and so C; closing C gives place 2, which is past the end,
    // and so the last one, B. The order is that of opening, not that of the tabs.
    const int position = open.indexOf(document);
    m_documents.removeAll(document);
    open.removeAll(document);
    // The window moves to another document before this one is deleted, so the removal of the tab
    // does not choose the next one.
    if (document == m_currentController) {
        if (open.isEmpty()) {
            showStartPage();
            updateRecentFilesMenu();
        } else if (previous && previous != document && open.contains(previous.data())) {
            // This case comes up when the save question brought a background tab forward: the tab
            // shown before it returns, not the neighbour.
            setCurrentController(previous);
        } else {
            setCurrentController(open.value(position, open.last()));
        }
    }
    // The page widget lives in this controller's container and goes with it. updateRecentFilesMenu
    // and fitStartPageToScreen test this pointer before they use it.
    if (document->documentType() == StartPageDocument)
        m_startPageWidget = nullptr;
    delete document;
}

// True means that the document may be closed: it was unmodified, was saved, or its changes are
// given up. Cancel and a dismissed box give false. It may leave another tab current, which
// closeDocument puts right for itself.
bool MainWindow::maybeSave(DocumentController* controller)
{
    if (!controller->isModified())
        return true;
    // Which document the question is about: two may have one name.
    setCurrentController(controller);
    platform::MessageBoxRequest box;
    box.icon = QMessageBox::Question;
    box.title = tr("Vortelan");
    box.text = tr("Save changes to %1?").arg(controller->documentTitle());
    box.buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    box.buttonTexts = {{QMessageBox::Cancel, tr("&Cancel")}};
    box.defaultButton = QMessageBox::Yes;
    box.parent = this;
    switch (platform::showMessageBox(box)) {
    case QMessageBox::Yes:
        // A save that fails or is cancelled counts as a refusal, so the document stays open with
        // its changes.
        return saveDocument(controller);
    case QMessageBox::No:
        return true;
    default:
        return false;
    }
}

bool MainWindow::saveDocument(DocumentController* controller)
{
    const QString path = controller->documentPath();
    // No path or a relative one means that there is no file of its own to write to; this covers
    // web locations as well, so these ask for a name.
    if (path.isEmpty() || QFileInfo(path).isRelative())
        return controller->saveAs();
    return controller->save();
}

void MainWindow::onCommandRunningChanged()
{
    auto* document = qobject_cast<DocumentController*>(sender());
    // The signal comes at the start of a command too; the closes that were put off wait for the
    // end.
    if (document && document->isCommandRunning(-1))
        return;
    // A waiting document may have been deleted by another route in the meantime. Its weak pointer
    // is null then and must not hold back the window's close.
    m_pendingCloses.removeAll(nullptr);
    // With no single tab waiting, a window close that had to wait for commands is tried again;
    // closeEvent decides whether others are still busy.
    if (m_pendingCloses.isEmpty()) {
        if (m_closePending)
            close();
        return;
    }
    if (document && m_pendingCloses.contains(document)) {
        // Taken off the list before the close, so the close starts afresh and can list the
        // document again if it has become busy once more.
        m_pendingCloses.removeAll(document);
        closeDocument(document);
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The documents that are free are asked about first; a refusal leaves the busy ones' commands
    // running. Those are then ended, and the close comes back once they have: only the documents
    // not asked about yet are asked then.
    if (!m_closePending)
        m_closeAsked.clear();
    // An example with A free and B running: A is asked about, B is told to stop, and the event is
    // ignored. When B ends, close() brings a second event, in which A is passed over, B is asked
    // about if it has changes, and the window closes.
    QList<DocumentController*> busy;
    for (DocumentController* document : documents()) {
        if (document->isCommandRunning(-1)) {
            busy << document;
            continue;
        }
        // Answered in an earlier round of this same close. A document whose changes were given up
        // is still modified and would otherwise be asked about again.
        if (m_closeAsked.contains(document))
            continue;
        if (!maybeSave(document)) {
            // A refused close is over: the next command's end must not close the window after all.
            m_closePending = false;
            m_closeAsked.clear();
            event->ignore();
            return;
        }
        // Noted for the rounds to come, whether the document was saved, given up or had no
        // changes.
        m_closeAsked << document;
    }
    if (!busy.isEmpty()) {
        for (DocumentController* document : qAsConst(busy))
            document->stopCommand();
        // onCommandRunningChanged reads this flag and calls close() when a command has ended.
        m_closePending = true;
        event->ignore();
        return;
    }
    m_closePending = false;
    m_closeAsked.clear();
    event->accept();
    // The workbench ends with this window. The help window has no parent, and floating docks and
    // dialogs of this window stand apart on the screen: they go with it, and with the last of them
    // gone the program ends.
    for (QWidget* child : findChildren<QWidget*>()) {
        // findChildren also gives the ordinary widgets inside this window; isWindow() keeps those
        // that stand as windows of their own.
        if (child->isWindow() && child->isVisible())
            child->close();
    }
    if (QWidget* help = m_help->window())
        help->close();
}

// Picks from a drag the local files of a kind that the workbench knows, in their given order.
// Other entries are left out without a message, so a mixed drop opens what it can.
QStringList MainWindow::knownLocalFiles(const QMimeData* data) const
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls()) {
        if (!url.isValid())
            continue;
        const QString path = urlToLocalFile(url);
        if (!path.isEmpty() && VTFile::kindOf(path) != UnknownDocument)
            files << path;
    }
    return files;
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Without acceptProposedAction here no drop event would follow; the cursor also shows that the
    // window does not take the data.
    if (!knownLocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QStringList files = knownLocalFiles(event->mimeData());
    if (files.isEmpty())
        return;
    openDocuments(files, true);
    event->acceptProposedAction();
}

void MainWindow::goToPosition(const DocumentPosition& position)
{
    const DocumentHandleRef handle = position.document();
    // A position whose document is closed and never had a path leads nowhere: there is neither a
    // tab to show nor a file to open again.
    if (!handle || (!handle->controller() && handle->path().isEmpty()))
        return;
    if (DocumentController* controller = handle->controller())
        setCurrentController(controller);
    else if (!openDocumentForHandle(handle))
        return;
    // Both branches above have made the right document current, whether it was open or has just
    // been loaded.
    if (m_currentController)
        m_currentController->goToPosition(position);
}

// Shows the document of a handle, opening it if need be. It returns true once that document is
// current.
bool MainWindow::openDocumentForHandle(const DocumentHandleRef& handle)
{
    if (!handle || handle->path().isEmpty())
        return false;
    // The handle's own controller is gone, but the same file may have been opened again since
    // under a new one; that tab is used.
    if (DocumentController* open = findDocument(handle->path())) {
        setCurrentController(open);
        return true;
    }
    DocumentController* controller = reopenDocument(handle, this);
    if (!controller)
        return false;
    connectController(controller);
    onDocumentPathChanged(controller->documentPath());
    setCurrentController(controller);
    return true;
}

void MainWindow::goToPositionInFile(const QString& scriptPath, const QString& elementKey, const QString& elementAttribute)
{
    if (scriptPath.isEmpty())
        return;
    openDocuments({scriptPath}, true);
    // Looked up again because openDocuments does not say whether this file opened. The element can
    // be turned into a position only with the open document's handle.
    if (DocumentController* document = findDocument(scriptPath))
        goToPosition(DocumentPosition::fromElement(document->documentHandle(), elementKey, elementAttribute));
}

void MainWindow::goToFile(const QString& path)
{
    if (!path.isEmpty())
        openDocuments({path}, true);
}

// Made at the first use and then kept by the window, so what is chosen in Page Setup holds for
// later previews and prints.
QPrinter* MainWindow::printer()
{
    if (!m_cachedPrinter)
        m_cachedPrinter.reset(new QPrinter(QPrinter::HighResolution));
    return m_cachedPrinter.get();
}

// Needs a current document; its two callers check for one first.
QPrinter* MainWindow::printerForCurrentDocument()
{
    QPrinter* shared = printer();
    const QString title = m_currentController->documentTitle();
    // The printer keeps its page setup from one document to the next, but not the file a print to
    // PDF went to: proposed again for another document, it would write that one over the first PDF.
    // The next document's file goes beside it, named after the document.
    const QString previous = shared->outputFileName();
    // After "a.vt" went to "/out/a.pdf", a print of "b.vt" is offered "/out/b.pdf". The same title
    // keeps the file name as it is, so printing one document again proposes the same PDF.
    if (!previous.isEmpty() && shared->docName() != title)
        shared->setOutputFileName(QFileInfo(previous).dir().filePath(QFileInfo(title).completeBaseName()
                                                                     + QLatin1String(".pdf")));
    shared->setDocName(title);
    return shared;
}

void MainWindow::onPageSetup()
{
    if (platform::dismissDialogIfNonInteractive(tr("Page Setup"), QString()))
        return;
    QPageSetupDialog dialog(printer(), this);
    dialog.exec();
}

void MainWindow::onPrintPreview()
{
    if (!m_currentController || platform::dismissDialogIfNonInteractive(tr("Print Preview"), QString()))
        return;
    QPrintPreviewDialog dialog(printerForCurrentDocument(), this);
    // The preview asks for the pages again whenever its settings change, and each time the
    // document draws them onto the printer passed along.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, m_currentController.data(), &DocumentController::print);
    dialog.exec();
}

void MainWindow::onPrint()
{
    if (!m_currentController || platform::dismissDialogIfNonInteractive(tr("Print Document"), QString()))
        return;
    QPrintDialog dialog(printerForCurrentDocument(), this);
    // The document is checked again because the dialog ran its own event loop. printer() gives the
    // same object that the dialog has just set up.
    if (dialog.exec() == QDialog::Accepted && m_currentController)
        m_currentController->print(printer());
}

// Shows a text in the status bar and remembers the one it covers. With "Ready" showing, a new
// "Sorting" puts "Ready" on the stack, and a null text then brings it back. Texts from a document
// that is not current are dropped; calls by the window itself pass.
void MainWindow::setStatusMessage(const QString& text)
{
    auto* document = qobject_cast<DocumentController*>(sender());
    if (document && document != m_currentController)
        return;
    // isNull() and not isEmpty(): a text that is empty but not null does not count as the request
    // to go back.
    if (text.isNull() && !m_statusStack.isEmpty()) {
        statusBar()->showMessage(m_statusStack.takeLast());
        return;
    }
    const QString shown = statusBar()->currentMessage();
    if (!shown.isEmpty())
        m_statusStack << shown;
    statusBar()->showMessage(text);
}

// Opens a start page in a new tab. Its recent-files list is still empty afterwards: callers run
// updateRecentFilesMenu next.
void MainWindow::showStartPage()
{
    auto* controller = qobject_cast<StartPageController*>(DocumentController::create(StartPageDocument, this));
    if (!controller)
        return;
    auto* widget = new StartPageWidget(controller->container());
    widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(controller->container());
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(widget, 1);
    // Set before setCurrentController, whose refitStartPage works on this pointer.
    m_startPageWidget = widget;
    connect(widget, &StartPageWidget::openScript, this, &MainWindow::onOpenScript);
    connect(widget, &StartPageWidget::newScript, this, &MainWindow::onNewScript);
    connectController(controller);
    setCurrentController(controller);
}

void MainWindow::newScript()
{
    DocumentController* controller = DocumentController::create(ScriptDocument, this);
    if (!controller)
        return;
    // Loaded as an empty file is: its outline starts complete, so that places in it (a message's
    // element, an outline row) can be gone to as soon as it has text.
    controller->clear();
    // After the clear, so that the new tab starts unmodified and can be closed without a question.
    controller->setSaved();
    controller->contentLoaded();
    connectController(controller);
    setCurrentController(controller);
}

// ---- the can-changed slots ----

void MainWindow::onCanSaveChanged(bool canSave)
{
    if (!fromCurrent())
        return;
    ui->actionSaveScript->setEnabled(canSave);
    ui->actionSaveAs->setEnabled(canSave);
}

// Writes one slot that passes a document's state on to its menu action. Signals from background
// tabs are ignored; setCurrentController reads their state when they come to the front. The macro
// is undefined again right after its last use.
#define MAINWINDOW_CAN_SLOT(slot, action)                                                                                    \
    void MainWindow::slot(bool enabled)                                                                                      \
    {                                                                                                                        \
        if (fromCurrent())                                                                                                   \
            ui->action->setEnabled(enabled);                                                                                 \
    }
MAINWINDOW_CAN_SLOT(onCanUndoChanged, actionUndo)
MAINWINDOW_CAN_SLOT(onCanRedoChanged, actionRedo)
MAINWINDOW_CAN_SLOT(onCanCutChanged, actionCutSelection)
MAINWINDOW_CAN_SLOT(onCanCopyChanged, actionCopySelection)
MAINWINDOW_CAN_SLOT(onCanPasteChanged, actionPasteSelection)
MAINWINDOW_CAN_SLOT(onCanSelectAllChanged, actionSelectAll)
MAINWINDOW_CAN_SLOT(onCanDeleteSelectionChanged, actionDelete)
#undef MAINWINDOW_CAN_SLOT

void MainWindow::onCursorPositionChanged(int row, int column, int position, int)
{
    if (!fromCurrent())
        return;
    m_positionInfo->positionChanged(row, column, position);
    // Moving the caret can change the element, file name or word under it, on which the Run, Open
    // and Go To Definition actions depend.
    updateElementActions();
}

void MainWindow::onSelectionChanged(int rows, int columns)
{
    if (fromCurrent())
        m_positionInfo->selectionChanged(rows, columns);
}

// ---- file commands ----

void MainWindow::onOpenScript()
{
    const QStringList files = platform::getOpenFileNames(this, tr("Select a file to open in Vortelan"),
                                                         lastDocumentDirectory().absolutePath(), openFileFilter());
    if (!files.isEmpty())
        openDocuments(files, true);
}

void MainWindow::onOpenScriptInLanguage()
{
    const QStringList files = platform::getOpenFileNames(this, tr("Select a file to open in Vortelan"),
                                                         lastDocumentDirectory().absolutePath(), openFileFilter());
    // The false is the one difference from onOpenScript: the files are opened without the locale's
    // encoding. A file that is open already is only brought to the front.
    if (!files.isEmpty())
        openDocuments(files, false);
}

void MainWindow::onMergeDataFiles()
{
    const QStringList files = platform::getOpenFileNames(this, tr("Select data files to merge"),
                                                         lastDocumentDirectory().absolutePath(), mergeFileFilter());
    if (files.isEmpty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Lets the wait cursor appear before the merge keeps the window from handling events.
    QCoreApplication::processEvents();
    // The first chosen name that is a real file decides the folder the next file dialog starts in.
    for (const QString& file : files) {
        if (QFileInfo(file).isFile()) {
            setLastDocumentDirectory(QDir(QFileInfo(file).absolutePath()));
            break;
        }
    }
    if (DocumentController* controller = mergeDataDocuments(files, this)) {
        // The merged document takes the same three steps as an opened one: connected, its path
        // recorded, made current.
        connectController(controller);
        onDocumentPathChanged(controller->documentPath());
        setCurrentController(controller);
    }
    // Reached whether or not the merge gave a document; the override cursor is a stack, and a
    // missing restore would leave the wait cursor on.
    QApplication::restoreOverrideCursor();
}

// Serves the menu and the start page alike, since both use the same actions; the path comes from
// the action's data and not from its shortened text.
void MainWindow::onOpenRecentFile()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    const QString path = action->data().toString();
    const QFileInfo there(path);
    if (there.isFile()) {
        openDocuments({path}, true);
        return;
    }
    // A folder or a pipe in the file's place is no longer the file the entry stood for: the open
    // says why it fails, and the entry goes as a missing file's does.
    if (there.exists())
        openDocuments({path}, true);
    else
        showErrorMessage(tr("File '%1' does not exist.").arg(QDir::toNativeSeparators(path)), QString(), this);
    // The list is read afresh before the entry is taken out, so files added by another running
    // workbench are not lost when it is stored.
    loadRecentFiles(m_recentFiles);
    removeRecentFile(m_recentFiles, QFileInfo(path));
    saveRecentFiles(m_recentFiles);
    updateRecentFilesMenu();
}

void MainWindow::onSaveScript()
{
    if (m_currentController)
        saveDocument(m_currentController);
}

void MainWindow::onSaveAs()
{
    if (m_currentController)
        m_currentController->saveAs();
}

void MainWindow::onNewScript()
{
    // Moves the current document's file to the head of the recent list. Documents without an
    // absolute path are refused by addRecentFile.
    if (m_currentController)
        addRecentFile(QFileInfo(m_currentController->documentPath()));
    newScript();
}

void MainWindow::onViewStartPage()
{
    // A start page that is open already is shown again, so this command does not make a second
    // one.
    for (DocumentController* document : documents()) {
        if (document->documentType() == StartPageDocument) {
            setCurrentController(document);
            return;
        }
    }
    showStartPage();
    updateRecentFilesMenu();
}

void MainWindow::onOpenDocumentFolder()
{
    if (!m_currentController)
        return;
    const QString path = m_currentController->documentHandle()->path();
    // For "/d/exp/a.vt" this gives "/d/exp"; a document that has no path yet gives the folder last
    // used.
    QString folder = path.isEmpty() ? lastDocumentDirectory().absolutePath() : QFileInfo(path).path();
    // The start page's "." would otherwise be taken from wherever the desktop's handler runs.
    folder = vortelan::absoluteCommandLinePath(folder);
    platform::openLocalFile(folder);
}

void MainWindow::onExportToExcel()
{
    DocumentController* document = m_currentController;
    if (!document)
        return;
    const QString path = document->documentPath();
    // The converter reads the file and not the tab, so the text must be on disk first. A document
    // without a file is given a name, a modified one is saved, and if either fails there is no
    // export.
    if (path.isEmpty() || QFileInfo(path).isRelative()) {
        if (!document->saveAs())
            return;
    } else if (document->isModified() && !document->save()) {
        return;
    }
    // The workbook holds the text the tab shows: the file is read in the language it was opened in.
    exportToExcel(document->documentPath(), document->fileEncoding());
}

// Gives the converter's full path without checking that it exists; a missing one shows when
// exportToExcel tries to start it.
QString MainWindow::converterPath()
{
    const QString folder = s_converterDirectory.isEmpty() ? QCoreApplication::applicationDirPath() : s_converterDirectory;
    return folder + QStringLiteral("/vortelan-dat2xlsx");
}

void MainWindow::setConverterDirectory(const QString& directory)
{
    s_converterDirectory = directory;
}

int MainWindow::exportTimeoutMs()
{
    return s_exportTimeoutMs;
}

void MainWindow::setExportTimeoutMs(int milliseconds)
{
    s_exportTimeoutMs = milliseconds;
}

// Writes the workbook beside the data file by running the converter and waiting for it. The checks
// that can stop the export come before the process is started. False means failed or declined; a
// failure is reported here, so callers need not show anything.
bool MainWindow::exportToExcel(const QString& dataPath, const vortelan::CodePageInfo& encoding)
{
    const QFileInfo data(dataPath);
    // completeBaseName() drops the last extension only: "/d/run.1.dat" gives "/d/run.1.xlsx".
    const QString workbook = data.path() + QLatin1Char('/') + data.completeBaseName() + QStringLiteral(".xlsx");
    // Shows the failure and returns false, so each error path below is a single return. The text
    // is shown as rich text, so whatever comes from a path or from the converter has to be escaped
    // by the caller.
    const auto failed = [this](const QString& status, const QString& text) {
        setStatusMessage(status);
        platform::MessageBoxRequest box;
        box.icon = QMessageBox::Warning;
        box.title = tr("Export to Excel failed");
        box.text = text;
        box.textFormat = Qt::RichText;
        box.parent = this;
        platform::showMessageBox(box);
        return false;
    };
    // A data file saved under the workbook's name, or that name linked to the data file: replacing
    // the workbook would lose the data.
    if (platform::isSameFile(dataPath, workbook))
        return failed(tr("Export to Excel failed"),
                      tr("<html>The workbook would replace its own data file '%1'.</html>").arg(dataPath.toHtmlEscaped()));
    // No is the default button, so pressing Enter without reading does not replace a workbook.
    if (QFileInfo::exists(workbook)) {
        platform::MessageBoxRequest box;
        box.icon = QMessageBox::Question;
        box.title = tr("Export Data to Excel");
        box.text = tr("'%1' already exists. Do you want to replace it?").arg(QDir::toNativeSeparators(workbook));
        box.buttons = QMessageBox::Yes | QMessageBox::No;
        box.defaultButton = QMessageBox::No;
        box.parent = this;
        if (platform::showMessageBox(box) != QMessageBox::Yes)
            return false;
    }
    // No shell and no quotes: each path reaches the converter as one argument, whatever it holds.
    QStringList arguments = {QStringLiteral("/s:") + dataPath, QStringLiteral("/x:") + workbook};
    // The converter takes a Windows code page by its number, a codec by its name.
    if (!encoding.name.isEmpty())
        arguments << QStringLiteral("/e:")
                         + (encoding.kind == vortelan::CodePageInfo::WindowsCodePage ? QString::number(encoding.number) : encoding.name);
    // From here on each way out has to restore the cursor, and does so before a message box opens,
    // which would otherwise show under the wait cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QCoreApplication::processEvents();
    QProcess converter;
    converter.start(converterPath(), arguments, QIODevice::ReadWrite);
    // False comes when the program is missing or cannot be run, and also if it has not started
    // within 30 seconds.
    if (!converter.waitForStarted(30000)) {
        QApplication::restoreOverrideCursor();
        return failed(tr("Export to Excel failed"), QStringLiteral("<html>%1</html>").arg(converter.errorString().toHtmlEscaped()));
    }
    if (!converter.waitForFinished(s_exportTimeoutMs)) {
        // A converter left running would hold the workbook open for good. Asked first, it removes its
        // half-written file as it ends.
        converter.terminate();
        // Five seconds to end by itself after the request; then it is killed, and another wait
        // lets the process be collected before the QProcess object goes.
        if (!converter.waitForFinished(5000)) {
            converter.kill();
            converter.waitForFinished(5000);
        }
        QApplication::restoreOverrideCursor();
        return failed(tr("Export to Excel timed out."), tr("<html>Export timed out</html>"));
    }
    // A crash has no meaningful exit code, so the way the process ended is tested before the code.
    if (converter.exitStatus() != QProcess::NormalExit || converter.exitCode() != 0) {
        QByteArray error = converter.readAllStandardError();
        // The message ends at the first zero byte, if there is one; what follows is not shown.
        const int zero = error.indexOf('\0');
        if (zero >= 0)
            error.truncate(zero);
        QApplication::restoreOverrideCursor();
        return failed(tr("Export to Excel failed"),
                      QStringLiteral("<html>%1</html>").arg(QString::fromLocal8Bit(error).trimmed().toHtmlEscaped()));
    }
    QApplication::restoreOverrideCursor();
    // A workbook made all the same names, a line each, the cells that lost characters; they are what
    // the user must know of the export, so they go to the message list as the converter wrote them.
    const QStringList notes = QString::fromLocal8Bit(converter.readAllStandardError()).split(QLatin1Char('\n'));
    // Each note is a copy, so that a carriage return at its end can be cut off. Output that ends
    // with a line break leaves an empty last piece, which is skipped.
    for (QString note : notes) {
        if (note.endsWith(QLatin1Char('\r')))
            note.chop(1);
        if (!note.isEmpty())
            m_messageListDock->processMessage(
                RuntimeMessage(vortelan::DiagnosticMessage::create(vortelan::DiagnosticMessage::ScriptWarning, note)));
    }
    setStatusMessage(tr("Export to Excel succeeded"));
    platform::MessageBoxRequest box;
    box.icon = QMessageBox::Information;
    box.title = tr("Export to Excel complete");
    box.text = tr("<html>The Vortelan data file was exported to '%1'</html>").arg(workbook.toHtmlEscaped());
    box.textFormat = Qt::RichText;
    box.parent = this;
    platform::showMessageBox(box);
    // Opened after the user has dismissed the box, in the desktop's program for the file type.
    // Whether that succeeds does not change the result: the workbook is there.
    platform::openLocalFile(workbook);
    return true;
}

// ---- edit and search ----

void MainWindow::onUndo() { if (m_currentController) m_currentController->undo(); }
void MainWindow::onRedo() { if (m_currentController) m_currentController->redo(); }
void MainWindow::onCut() { if (m_currentController) m_currentController->cut(); }
void MainWindow::onCopy() { if (m_currentController) m_currentController->copy(); }
void MainWindow::onPaste() { if (m_currentController) m_currentController->paste(); }
void MainWindow::onSelectAll() { if (m_currentController) m_currentController->selectAll(); }
void MainWindow::onDelete() { if (m_currentController) m_currentController->deleteSelection(); }

// Serves Find and Replace: the bar opens the same way, and the sender decides which field gets the
// focus.
void MainWindow::onFind()
{
    if (!m_currentController)
        return;
    const QString selected = m_currentController->selectedText();
    // A selection becomes the search term and is marked as found at once, since it stands in the
    // document. Without a selection the bar keeps its earlier term.
    if (!selected.isEmpty()) {
        m_searchBar->setSearchText(selected);
        m_searchBar->setSearchTextFound(true);
    }
    m_searchBar->open(sender() == ui->actionReplace ? SearchReplaceWidget::FocusReplace : SearchReplaceWidget::FocusSearch);
    m_currentController->searchStarted();
}

// Searches for the selected text in the direction of the slot that is passed in. Without a
// selection nothing happens, and the last search term is kept.
void MainWindow::findSelected(void (MainWindow::*find)())
{
    if (!m_currentController)
        return;
    const QString selected = m_currentController->selectedText();
    if (selected.isEmpty())
        return;
    // Repeating the command on the same term leaves the running search alone; a new term has to
    // start one first.
    if (selected != m_searchBar->searchText()) {
        m_searchBar->setSearchText(selected);
        m_searchBar->setSearchTextFound(true);
        m_currentController->searchStarted();
    }
    // After the bar has taken the new term.
    QTimer::singleShot(0, this, find);
}

void MainWindow::onFindNextSelected()
{
    findSelected(&MainWindow::onFindNext);
}

void MainWindow::onFindPrevSelected()
{
    findSelected(&MainWindow::onFindPrev);
}

void MainWindow::onFindNext() { if (m_currentController) m_currentController->findNext(); }
void MainWindow::onFindPrev() { if (m_currentController) m_currentController->findPrev(); }
void MainWindow::onFindAll() { if (m_currentController) m_currentController->findAll(); }
void MainWindow::onReplaceAndFindNext() { if (m_currentController) m_currentController->replaceAndFindNext(); }
void MainWindow::onReplaceAndFindPrev() { if (m_currentController) m_currentController->replaceAndFindPrev(); }
void MainWindow::onReplaceAll() { if (m_currentController) m_currentController->replaceAll(); }
void MainWindow::onSearchParamsChanged() { if (m_currentController) m_currentController->searchParamsChanged(); }

// Ends a search, whether it was given up on the bar or by Escape in a document. The bar is hidden
// even when there is no document; with one, its marks are cleared and its first view gets the keys
// back.
void MainWindow::onSearchCanceled()
{
    m_searchBar->hide();
    if (!m_currentController)
        return;
    m_currentController->searchCleared();
    if (QWidget* view = m_currentController->view(0))
        view->setFocus();
}

void MainWindow::onSearchResults(const QList<SearchResult>& results)
{
    // Results from a document that is no longer current would be listed beside another document's
    // text, so they are dropped.
    if (!fromCurrent())
        return;
    m_searchResultsDock->model()->setSearchResults(results);
    m_searchResultsDock->raise();
}

void MainWindow::onSearchTextFound(bool found)
{
    if (fromCurrent())
        m_searchBar->setSearchTextFound(found);
}

// ---- view settings ----

void MainWindow::updateViewToggle(QAction* action, int setting, const char* onText, const char* offText)
{
    // The label names what a click will do, not the present state: with the setting on, the entry
    // reads "Hide". The texts arrive as plain strings marked with QT_TR_NOOP, which lets the
    // translation tools find them although tr() gets a variable.
    action->setText(VTConfig::instance()->value(setting).toBool() ? tr(onText) : tr(offText));
}

void MainWindow::onToggleLineNumbers()
{
    // Changes the setting and nothing else. The label follows through the change signal connected
    // in the constructor, and so also follows a change made elsewhere.
    VTConfig::instance()->setEnableLineNumbers(!VTConfig::instance()->value(VTConfig::EnableLineNumbers).toBool());
}

void MainWindow::updateLineNumbers(bool)
{
    updateViewToggle(ui->actionShowLineNumbers, VTConfig::EnableLineNumbers, QT_TR_NOOP("Hide &Line Numbers"),
                     QT_TR_NOOP("Show &Line Numbers"));
}

void MainWindow::onToggleWhitespace()
{
    VTConfig::instance()->setViewWhiteSpace(!VTConfig::instance()->value(VTConfig::ViewWhiteSpace).toBool());
}

void MainWindow::updateWhitespace(bool)
{
    updateViewToggle(ui->actionShowWhitespace, VTConfig::ViewWhiteSpace, QT_TR_NOOP("Hide &Whitespace"),
                     QT_TR_NOOP("Show &Whitespace"));
}

void MainWindow::onToggleOutlining()
{
    const bool on = !VTConfig::instance()->value(VTConfig::EnableFolding).toBool();
    VTConfig::instance()->setEnableFolding(on);
    // With outlining off the fold commands are disabled, so folded lines in the current document
    // are opened here.
    if (!on && m_currentController)
        m_currentController->apply(DocumentController::ClearFolds);
}

void MainWindow::updateOutlining(bool)
{
    updateViewToggle(ui->actionEnableOutlining, VTConfig::EnableFolding, QT_TR_NOOP("Disable &Outlining"),
                     QT_TR_NOOP("Enable &Outlining"));
    // Read from the settings, because the call from the constructor passes a plain false and not
    // the real value.
    const bool on = VTConfig::instance()->value(VTConfig::EnableFolding).toBool();
    ui->actionFold->setEnabled(on);
    ui->actionUnfold->setEnabled(on);
    ui->actionToggleFoldAll->setEnabled(on);
}

void MainWindow::onToggleShowAnnotations()
{
    VTConfig::instance()->setShowAnnotations(!VTConfig::instance()->value(VTConfig::ShowAnnotations).toBool());
}

void MainWindow::updateShowAnnotations(bool)
{
    updateViewToggle(ui->actionShowAnnotations, VTConfig::ShowAnnotations, QT_TR_NOOP("Hide &Annotations"),
                     QT_TR_NOOP("Show &Annotations"));
}

// ---- script and data commands ----

void MainWindow::applyCommand(DocumentController::Command command, const QVariant& parameter)
{
    // The short slots below come down to this call. With no current document the command is
    // dropped, as is the result of apply().
    if (m_currentController)
        m_currentController->apply(command, parameter);
}

void MainWindow::onShowAutoComplete() { applyCommand(DocumentController::ShowAutoComplete); }
void MainWindow::onFold() { applyCommand(DocumentController::Fold); }
void MainWindow::onUnfold() { applyCommand(DocumentController::Unfold); }
void MainWindow::onToggleFoldAll() { applyCommand(DocumentController::ToggleFoldAll); }
void MainWindow::onClearAnnotations() { applyCommand(DocumentController::ClearAnnotations); }
void MainWindow::onInsertColor() { applyCommand(DocumentController::InsertColor); }
void MainWindow::onInsertFont() { applyCommand(DocumentController::InsertFont); }
void MainWindow::onFormatDocument() { applyCommand(DocumentController::FormatDocument); }
void MainWindow::onTransposeData() { applyCommand(DocumentController::TransposeData); }
void MainWindow::onInsertRowAbove() { applyCommand(DocumentController::InsertRowAbove); }
void MainWindow::onInsertRowBelow() { applyCommand(DocumentController::InsertRowBelow); }
void MainWindow::onInsertColumnBefore() { applyCommand(DocumentController::InsertColumnBefore); }
void MainWindow::onInsertColumnAfter() { applyCommand(DocumentController::InsertColumnAfter); }
void MainWindow::onDeleteRow() { applyCommand(DocumentController::DeleteRow); }
void MainWindow::onDeleteColumn() { applyCommand(DocumentController::DeleteColumn); }

void MainWindow::onSortData(bool checked)
{
    // The click has ticked the entry already. If there is no document or it refuses, the tick is
    // taken back; setChecked does not emit triggered, so this slot is not called again.
    if (!m_currentController || !m_currentController->apply(DocumentController::SortData, checked))
        ui->actionSortData->setChecked(false);
}

void MainWindow::onFilterData(bool checked)
{
    if (!m_currentController || !m_currentController->apply(DocumentController::FilterData, checked))
        ui->actionFilterData->setChecked(false);
}

// Asks the current document whether it can run scripts. The cast gives null for a document type
// without that interface and for no document at all, so callers test the result instead of the
// document type.
DocumentController::IRuntimeSupport* MainWindow::runtimeSupport() const
{
    return dynamic_cast<DocumentController::IRuntimeSupport*>(m_currentController.data());
}

DocumentController::IScriptModelSupport* MainWindow::scriptModelSupport() const
{
    return dynamic_cast<DocumentController::IScriptModelSupport*>(m_currentController.data());
}

void MainWindow::onInsertAboutToShow()
{
    // The menu is filled when it is about to open, by the current document; other types of
    // document leave it as it is.
    if (DocumentController::IScriptModelSupport* support = scriptModelSupport())
        support->fillInsertMenu(ui->menuInsert);
}

void MainWindow::setRunHiddenActionsVisible(bool visible)
{
    ui->actionAbout->setVisible(visible);
    ui->actionExit->setVisible(visible);
    ui->actionPreferences->setVisible(visible);
}

// Runs a command with About, Exit and Preferences out of the menus. They are hidden inside
// runtimeCommand, so a command that is refused because another one runs does not touch them.
bool MainWindow::runHidingActions(const std::function<bool()>& run)
{
    return runtimeCommand([this, &run] {
        setRunHiddenActionsVisible(false);
        const bool result = run();
        setRunHiddenActionsVisible(true);
        return result;
    });
}

// Runs one command on the runtime with the run actions disabled, and passes on its result. False
// can also mean that the command was not started because another one is still running.
bool MainWindow::runtimeCommand(const std::function<bool()>& command)
{
    // The window answers while a script loads: a second command would replace the script that the
    // first is still building.
    if (m_runtimeBusy)
        return false;
    m_runtimeBusy = true;
    // Called by hand because updateActionsStatus runs here only once the command is over; if it
    // runs during the command, it applies the same rule.
    disableRuntimeActionsWhileBusy();
    bool result = false;
    try {
        result = command();
    } catch (...) {
        // The flag has to fall even when the command throws; otherwise later commands would be
        // refused for the rest of the session.
        m_runtimeBusy = false;
        throw;
    }
    m_runtimeBusy = false;
    // After the flag is down, since both calls read it. The first enables the run actions again by
    // document type; the second corrects Run Element, which also depends on the element at the
    // caret.
    updateActionsStatus();
    updateElementActions();
    return result;
}

void MainWindow::disableRuntimeActionsWhileBusy()
{
    if (!m_runtimeBusy)
        return;
    for (QAction* action : {ui->actionValidateScript, ui->actionRunScript, ui->actionRunMonkey,
                            ui->actionGenerateScreenCaptures, ui->actionRunElement})
        action->setEnabled(false);
}

void MainWindow::onRunScript()
{
    if (DocumentController::IRuntimeSupport* support = runtimeSupport())
        runHidingActions([support] { return support->runScript(); });
}

void MainWindow::onRunMonkey()
{
    if (DocumentController::IRuntimeSupport* support = runtimeSupport())
        runHidingActions([support] { return support->runMonkey(1); });
}

void MainWindow::onRunMonkeyScreenCapture()
{
    if (DocumentController::IRuntimeSupport* support = runtimeSupport())
        runHidingActions([support] { return support->runMonkey(3); });
}

void MainWindow::onValidateScript()
{
    // Validation uses the runtime as a run does and so passes the same gate, but About, Exit and
    // Preferences stay in the menus.
    if (DocumentController::IRuntimeSupport* support = runtimeSupport())
        runtimeCommand([support] { return support->validateScript(); });
}

void MainWindow::onRunElement()
{
    DocumentController::IRuntimeSupport* support = runtimeSupport();
    // The element comes from the view that the application holds as its lasting focus, and the run
    // goes to the current document; both are needed.
    auto* view = dynamic_cast<IScriptModelClient*>(VortelanApp::permanentFocusWidget.data());
    if (!support || !view)
        return;
    // The name is taken before the run and copied into the lambda, so it does not depend on the
    // view during the run.
    const QString name = view->elementName(1);
    if (!name.isEmpty())
        runHidingActions([support, name] { return support->runElement(name); });
}

bool MainWindow::runWithParameters(const QString& runMode, const QString& groupId, const QString& subjectId,
                                   const QString& encryptionKey, const QString& finishPage)
{
    DocumentController::IRuntimeSupport* support = runtimeSupport();
    if (!support)
        return false;
    // Capturing by reference is enough, because the command is carried out before this call
    // returns.
    return runHidingActions([&] { return support->runWithParameters(runMode, groupId, subjectId, encryptionKey, finishPage); });
}

// Brings the actions that depend on the place of the caret up to date: Run Element, Open and Go To
// Definition. It follows caret moves, focus changes and finished commands. Without a script view
// each of the three is disabled.
void MainWindow::updateElementActions()
{
    auto* view = dynamic_cast<IScriptModelClient*>(VortelanApp::permanentFocusWidget.data());
    const QString element = view ? view->elementName(1) : QString();
    // The busy check is repeated here because a caret move during a load would otherwise enable
    // the action again.
    ui->actionRunElement->setEnabled(!element.isEmpty() && !m_runtimeBusy);
    ui->actionRunElement->setText(element.isEmpty() ? tr("Run element") : tr("Run ") + element);

    int first = 0;
    int second = 0;
    // The view also fills first and second, which resolveFileAttribute below needs to turn the
    // attribute into a path.
    const QString attribute = view ? view->fileAttribute(1, first, second) : QString();
    m_openFileAction->setEnabled(!attribute.isEmpty());
    QString path;
    if (!attribute.isEmpty())
        if (DocumentController::IScriptModelSupport* support = scriptModelSupport())
            path = support->resolveFileAttribute(first, second);
    m_openFileAction->setText(path.isEmpty() ? QString() : tr("Open ") + QFileInfo(path).fileName());
    // The action carries the whole path and onOpenFileAttribute reads it from here; the label
    // shows the file name alone. It is empty when nothing could be resolved.
    m_openFileAction->setData(path);

    const QString word = view ? view->wordAtCaret() : QString();
    ui->actionGoToDefinition->setEnabled(!word.isEmpty());
    // onGoToDefinition looks up this stored word and does not ask the view again.
    ui->actionGoToDefinition->setData(word);
}

void MainWindow::onContextMenuRequested(const QPoint&, const QPoint& globalPos, int, int viewRole)
{
    if (!fromCurrent())
        return;
    // Role 1 is the script explorer, whose menu is put together anew each time; role 0 gets the
    // fixed menu of the document's type. Other roles, and the start page, have no menu.
    if (viewRole == 1) {
        onScriptExplorerContextMenuRequested(globalPos);
        return;
    }
    if (viewRole != 0)
        return;
    const int type = m_currentController->documentType();
    if (type == DataDocument)
        m_dataContextMenu->popup(globalPos);
    else if (type == ScriptDocument)
        m_scriptContextMenu->popup(globalPos);
}

void MainWindow::onScriptExplorerContextMenuRequested(const QPoint& globalPos)
{
    // The menu below lists enabled actions only, so their state has to fit the present selection
    // first.
    updateElementActions();
    QList<QAction*> actions;
    for (QAction* action : {ui->actionRunElement, m_openFileAction})
        if (action->isEnabled())
            actions << action;
    if (!actions.isEmpty())
        QMenu::exec(actions, globalPos, nullptr, this);
}

void MainWindow::onGoToDefinition()
{
    const QString word = ui->actionGoToDefinition->data().toString();
    DocumentController::IScriptModelSupport* support = scriptModelSupport();
    if (word.isEmpty() || !support)
        return;
    const SearchResultList results = support->findReferences(word);
    // The number of hits decides: none gives a message, one is jumped to, and several are listed
    // in the search results for the user to choose from.
    if (results.isEmpty()) {
        platform::MessageBoxRequest box;
        box.icon = QMessageBox::Warning;
        box.title = tr("Definition Not Found");
        // The word comes from the script and the box shows rich text, so it is escaped; "<b>"
        // would otherwise be read as markup.
        box.text = tr("<html>The definition for the following element was not found:<br/><br/><b>%1</b><br/></html>")
                       .arg(word.toHtmlEscaped());
        box.textFormat = Qt::RichText;
        box.parent = this;
        platform::showMessageBox(box);
    } else if (results.size() == 1) {
        m_currentController->goToPosition(results.first().position);
    } else {
        m_searchResultsDock->model()->setSearchResults(results);
        m_searchResultsDock->raise();
    }
}

void MainWindow::onOpenFileAttribute()
{
    const QString path = m_openFileAction->data().toString();
    // Empty when updateElementActions found no file for the attribute; the action can still be
    // enabled then.
    if (path.isEmpty())
        return;
    // A script is outside input: what it names is opened for the user to look at, never run.
    if (isProgram(path)) {
        // The refusal appears in the status bar and not in a box.
        setStatusMessage(tr("'%1' was not opened: Vortelan does not start programs named in a script.")
                             .arg(QDir::toNativeSeparators(path)));
        return;
    }
    platform::openLocalFileWith(path);
}

// ---- tools and help ----

void MainWindow::onParallelPortMonitor()
{
    ParallelPortMonitorDialog dialog(this);
    dialog.exec();
}

void MainWindow::onSerialPortMonitor()
{
    SerialPortMonitorDialog dialog(this);
    dialog.exec();
}

void MainWindow::onKeyboardScanCodes()
{
    ScanCodesDialog dialog(this);
    dialog.exec();
}

void MainWindow::showSpeechWizard(bool training)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The manager is set up before the engine, which lives in the inner block and is therefore
    // gone before the manager is reset below.
    auto manager = std::make_unique<vortelan::Manager>();
    if (manager->initialize()) {
        vortelan::SpeechEngine engine;
        if (engine.load(true))
            training ? engine.showTrainingWizard(this) : engine.showMicrophoneWizard(this);
    }
    // Released before the message box opens, so the manager is not held while the box waits for
    // the user.
    manager.reset();
    QApplication::restoreOverrideCursor();
    // This platform's recogniser has no wizards: the user is told so, as information.
    platform::MessageBoxRequest box;
    box.title = tr("Vortelan");
    box.text = training ? tr("The speech recognizer on this platform has no training wizard.")
                        : tr("The speech recognizer on this platform has no microphone wizard.");
    box.icon = QMessageBox::Information;
    box.parent = this;
    platform::showMessageBox(box);
}

void MainWindow::onMicrophoneWizard()
{
    showSpeechWizard(false);
}

void MainWindow::onSpeechTrainingWizard()
{
    showSpeechWizard(true);
}

void MainWindow::onAnalyzeRecordedResponses()
{
    AnalyzeRecordedResponsesDialog dialog(this);
    // The dialog starts with the "voicerecord" folder inside the folder last used; whether it
    // exists is not checked here.
    dialog.setFolder(QDir::toNativeSeparators(lastDocumentDirectory().filePath(QStringLiteral("voicerecord"))));
    dialog.exec();
}

void MainWindow::onSysInfo()
{
    SysInfoDialog dialog(this);
    dialog.exec();
}

void MainWindow::onViewLogFile()
{
    // The log is read beside the work it tells about: the window goes on taking clicks meanwhile,
    // and one viewer serves them all.
    if (m_logView) {
        m_logView->raise();
        m_logView->activateWindow();
        return;
    }
    auto* dialog = new LogViewDialog(this);
    // The dialog is made on the heap and deletes itself on closing, because this slot returns
    // while it is still open.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_logView = dialog;
    dialog->showModeless();
}

void MainWindow::onPreferences()
{
    PreferencesDialog dialog(this);
    dialog.exec();
}

void MainWindow::onCheckForUpdates()
{
    // The runner path makes no updater, and neither does a window shown outside the application.
    const auto* app = qobject_cast<VortelanApp*>(QCoreApplication::instance());
    if (app && app->updater)
        app->updater->checkForUpdates();
}

void MainWindow::showHelp(const QString& topic)
{
    // Documents name a topic as "elements/trial"; a page's own name ("expressions/operators.htm") is
    // not wrapped twice.
    QString page;
    // "elements/trial" becomes "language/elements/trial.htm", while "expressions/operators.htm" is
    // passed on as it is. An empty topic leaves the page empty.
    if (!topic.isEmpty())
        page = topic.endsWith(QLatin1String(".htm")) ? topic : QStringLiteral("language/%1.htm").arg(topic);
    m_help->showTopic(page, this);
}

void MainWindow::onHelpContext()
{
    showHelp(m_currentController ? m_currentController->helpTopic() : QString());
}

void MainWindow::onGoToForums()
{
    vortelan::openInBrowser(StartPageWidget::siteUrl(QStringLiteral("community/forums/12.aspx")).toString());
}

// Builds the text of the About box as two HTML tables, apart from the box itself, so it can be had
// without opening one. The row template is filled anew for each line.
QString MainWindow::aboutText()
{
    const vortelan::Logger::CompileStamp stamp = vortelan::Logger::compileStamp();
    const QString row = QStringLiteral("<tr><td align=\"right\"><b>%1</b></td><td>%2</td></tr>");
    const QString site = StartPageWidget::siteUrl(QString()).toString();
    return QStringLiteral("<table><tr><td><img src=\":/images/aboutLogo.png\"></td>"
                          "<td>Cobaltwerks<br/><a href=\"%1\">%1</a></td></tr></table>")
               .arg(site.toHtmlEscaped())
           + QStringLiteral("<table>")
           + row.arg(tr("Platform:"), QStringLiteral("Linux"))
           + row.arg(tr("Version:"), QStringLiteral("%1 %2bit (build %3)")
                                          .arg(QLatin1String(vortelan::VortelanElement::version))
                                          .arg(QT_POINTER_SIZE * 8)
                                          .arg(QLatin1String(vortelan::VortelanElement::build)))
           + row.arg(tr("Build Date:"), stamp.date) + row.arg(tr("Build Time:"), stamp.time) + QStringLiteral("</table>");
}

void MainWindow::onAbout()
{
    const QString title = tr("About Vortelan");
    const QString text = aboutText();
    // The text is complete by now, so it can be handed on when no dialog may be shown.
    if (platform::dismissDialogIfNonInteractive(title, text))
        return;
    auto* box = new QMessageBox(QMessageBox::NoIcon, title, text, QMessageBox::Ok, this, Qt::Dialog);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::RichText);
    // The layout keeps the box at the size of its content, so the user cannot resize it.
    box->layout()->setSizeConstraint(QLayout::SetFixedSize);
    QPalette palette = box->palette();
    // Set for the three colour groups, so that the background does not change when the box loses
    // the focus.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Window, Qt::white);
    box->setPalette(palette);
    // The links leave through the browser check, http(s) only.
    for (QLabel* label : box->findChildren<QLabel*>()) {
        // With this on, Qt would open a link by itself and linkActivated would not be emitted, so
        // the handler below would not be reached.
        label->setOpenExternalLinks(false);
        connect(label, &QLabel::linkActivated, box, [](const QString& link) { vortelan::openInBrowser(link); });
    }
    box->exec();
}

// Null while no start page is open; the pointer is good until that page's tab is closed, so it
// should not be kept.
StartPageWidget* MainWindow::startPageWidget() const
{
    return m_startPageWidget;
}
