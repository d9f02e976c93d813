#pragma once

#include "workbench/DocumentController.h"
#include "workbench/SearchResult.h"

#include <QFileInfoList>
#include <functional>
#include <QList>
#include <QMargins>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <memory>

class HelpController;
class LoadIndicator;
class LogViewDialog;
class MessageListDockWidget;
class OutputDockWidget;
class PositionInfoWidget;
class QAction;
class QFileSystemWatcher;
class QMenu;
class QMimeData;
class QPrinter;
class SearchReplaceWidget;
class SearchResultsDockWidget;
class StartPageWidget;
class Ui_MainWindow;

// The workbench's one top-level window: a tab per open document, the menus, the tool bar, the search
// bar and the three bottom docks, all routed to whichever document is current.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Opens each file (an enciphered one with the password, when one is given and fits) and makes the
    // last one current.
    bool openDocuments(const QStringList& files, bool useLocaleEncoding, const QString& password = QString());
    // Looks at the settings store before anything writes to it and says in the message list what the
    // user must know of it: a copy kept of a file that could not be read whole, settings that cannot
    // be stored. Once per start.
    void checkSettingsStore();
    void connectController(DocumentController* controller);
    void setCurrentController(DocumentController* controller);
    DocumentController* findDocument(const QString& path) const;
    bool openDocumentForHandle(const DocumentHandleRef& handle);
    void newScript();
    void showStartPage();
    bool maybeSave(DocumentController* controller);
    bool saveDocument(DocumentController* controller);
    QPrinter* printer();
    // The printer, named for the current document (there must be one).
    QPrinter* printerForCurrentDocument();
    void addRecentFile(const QFileInfo& file);
    void updateRecentFilesMenu();
    bool runWithParameters(const QString& runMode, const QString& groupId, const QString& subjectId,
                           const QString& encryptionKey, const QString& finishPage);
    // Writes the data file's workbook beside it with the converter, which reads the file in the
    // encoding given (UTF-8, or UTF-16 with a byte-order mark, when it has no name); the boxes say how
    // it went.
    bool exportToExcel(const QString& dataPath, const vortelan::CodePageInfo& encoding = vortelan::CodePageInfo());

    DocumentController* currentController() const { return m_currentController; }
    QList<DocumentController*> documents() const;
    QFileInfoList recentFiles() const { return m_recentFiles; }
    StartPageWidget* startPageWidget() const;
    MessageListDockWidget* messageListDock() const { return m_messageListDock; }
    OutputDockWidget* outputDock() const { return m_outputDock; }
    SearchResultsDockWidget* searchResultsDock() const { return m_searchResultsDock; }
    SearchReplaceWidget* searchBar() const { return m_searchBar; }
    QMenu* scriptContextMenu() const { return m_scriptContextMenu; }
    QMenu* dataContextMenu() const { return m_dataContextMenu; }
    QAction* openFileAction() const { return m_openFileAction; }

    // The About box's text, with the real build date and time.
    static QString aboutText();
    // The converter that writes workbooks: beside the program.
    static QString converterPath();
    // Tests run the window inside their own binary, away from the program's folder.
    static void setConverterDirectory(const QString& directory);
    // How long an export may take before it is given up, in milliseconds.
    static int exportTimeoutMs();
    static void setExportTimeoutMs(int milliseconds);

public slots:
    void goToPosition(const DocumentPosition& position);
    void goToPositionInFile(const QString& scriptPath, const QString& elementKey, const QString& elementAttribute);
    void goToFile(const QString& path);
    void updateElementActions();
    void updateActionsStatus();
    void setStatusMessage(const QString& text);
    // A topic as documents name it ("elements/trial"), shown as "language/elements/trial.htm"; empty:
    // the help's main page.
    void showHelp(const QString& topic);
    HelpController* helpController() const { return m_help; }
    void onOpenScript();
    void onOpenScriptInLanguage();
    void onMergeDataFiles();
    void onExportToExcel();
    void onOpenRecentFile();
    void onSaveScript();
    void onSaveAs();
    void onNewScript();
    void onPageSetup();
    void onPrintPreview();
    void onPrint();
    void onUndo();
    void onRedo();
    void onCut();
    void onCopy();
    void onPaste();
    void onSelectAll();
    void onDelete();
    void onFind();
    void onFindNext();
    void onFindPrev();
    void onFindNextSelected();
    void onFindPrevSelected();
    void onFindAll();
    void onReplaceAndFindNext();
    void onReplaceAndFindPrev();
    void onReplaceAll();
    void onViewStartPage();
    void onOpenDocumentFolder();
    void onShowAutoComplete();
    void onToggleLineNumbers();
    void updateLineNumbers(bool);
    void onToggleWhitespace();
    void updateWhitespace(bool);
    void onToggleOutlining();
    void updateOutlining(bool);
    void onFold();
    void onUnfold();
    void onToggleFoldAll();
    void onToggleShowAnnotations();
    void updateShowAnnotations(bool);
    void onClearAnnotations();
    void onInsertColor();
    void onInsertFont();
    void onFormatDocument();
    void onInsertAboutToShow();
    void onRunScript();
    void onRunMonkey();
    void onRunMonkeyScreenCapture();
    void onValidateScript();
    void onRunElement();
    void onOpenFileAttribute();
    void onGoToDefinition();
    void onSortData(bool checked);
    void onFilterData(bool checked);
    void onTransposeData();
    void onInsertRowAbove();
    void onInsertRowBelow();
    void onInsertColumnBefore();
    void onInsertColumnAfter();
    void onDeleteRow();
    void onDeleteColumn();
    void onParallelPortMonitor();
    void onSerialPortMonitor();
    void onKeyboardScanCodes();
    void onMicrophoneWizard();
    void onSpeechTrainingWizard();
    void onAnalyzeRecordedResponses();
    void onSysInfo();
    void onPreferences();
    void onViewLogFile();
    void onHelpContext();
    void onAbout();
    void onCheckForUpdates();
    void onGoToForums();
    void onContextMenuRequested(const QPoint& pos, const QPoint& globalPos, int reason, int viewRole);
    void onScriptExplorerContextMenuRequested(const QPoint& globalPos);
    void onDocumentTitleChanged(const QString& title);
    void onDocumentPathChanged(const QString& path);
    void onSearchParamsChanged();
    void onSearchCanceled();
    void onSearchResults(const QList<SearchResult>& results);
    void onSearchTextFound(bool found);
    void onCanSaveChanged(bool canSave);
    void onCommandRunningChanged();
    void onCanUndoChanged(bool canUndo);
    void onCanRedoChanged(bool canRedo);
    void onCanCutChanged(bool canCut);
    void onCanCopyChanged(bool canCopy);
    void onCanPasteChanged(bool canPaste);
    void onCanSelectAllChanged(bool canSelectAll);
    void onCanDeleteSelectionChanged(bool canDeleteSelection);
    void onModificationChanged(bool modified);
    void onCursorPositionChanged(int row, int column, int position, int viewRole);
    void onSelectionChanged(int rows, int columns);
    void onCurrentTabChanged(int index);
    void onTabCloseRequested(int index);
    void onTabClose();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    // Save As of a document chose a file that another tab may hold: that tab goes once the user
    // agrees, or nothing is written.
    void onSaveTargetChosen(const QString& target, bool* proceed);

private:
    bool fromCurrent() const;
    // The Edit commands (and Save) enabled as the document says it can do them now.
    void showEditActionsOf(DocumentController* controller);
    DocumentController* documentAtTab(int index) const;
    // With ask, the save question comes first for a modified document; without, its changes go.
    void closeDocument(DocumentController* controller, bool ask = true);
    // The current document looks at its file on disk once the window is free to ask (no dialog open,
    // shown): it takes another program's changes or asks about them.
    void followFileOnDiskSoon();
    // The current tab's file is watched, so that its deletion is marked on the tab while it is shown.
    void watchCurrentFile();
    void onWatchedFileChanged(const QString& path);
    void followCurrentFileOnDisk();
    DocumentController::IRuntimeSupport* runtimeSupport() const;
    DocumentController::IScriptModelSupport* scriptModelSupport() const;
    // Searches on for the selection, which becomes the search term.
    void findSelected(void (MainWindow::*find)());
    void applyCommand(DocumentController::Command command, const QVariant& parameter = QVariant());
    // Runs a script from the window with About, Exit and Preferences out of the menus meanwhile.
    bool runHidingActions(const std::function<bool()>& run);
    // Validating, loading or running a script: one at a time, its actions disabled meanwhile; false
    // without running it while another is under way.
    bool runtimeCommand(const std::function<bool()>& command);
    void disableRuntimeActionsWhileBusy();
    void setRunHiddenActionsVisible(bool visible);
    // The speech recogniser's training (or microphone) wizard, through a Manager and a speech engine
    // made for it and gone again before the slot returns.
    void showSpeechWizard(bool training);
    void updateViewToggle(QAction* action, int setting, const char* onText, const char* offText);
    QStringList knownLocalFiles(const QMimeData* data) const;
    void setWindowTitleFor(const QString& title);
    // The document's name on its tab, shortened when long, and its file's whole path in the tab's tip.
    void showOnTab(DocumentController* controller);
    // Fits the start page's list, then the window and its smallest size, into the screen's available
    // area, the window manager's frame counted.
    void keepWithinScreen();
    // The start page's recent list cut to the height the screen leaves it: it scrolls to the rest.
    void fitStartPageToScreen();
    // fitStartPageToScreen once the window shows, and the window back on the screen when the list
    // grew it past the screen's edge.
    void refitStartPage();
    // keepWithinScreen again once the window shows in another frame than it was fitted for.
    void refitToFrame();
    void fillContextMenus();
    void connectActions();

    std::unique_ptr<Ui_MainWindow> ui;
    QFileInfoList m_recentFiles;
    QPointer<DocumentController> m_currentController;
    QList<QPointer<DocumentController>> m_documents;
    QMenu* m_scriptContextMenu = nullptr;
    QMenu* m_dataContextMenu = nullptr;
    PositionInfoWidget* m_positionInfo = nullptr;
    LoadIndicator* m_loadIndicator = nullptr;
    SearchReplaceWidget* m_searchBar = nullptr;
    std::unique_ptr<QPrinter> m_cachedPrinter;
    QAction* m_insertSeparator = nullptr;
    QAction* m_runSeparator = nullptr;
    QAction* m_insertMenuAction = nullptr;
    QAction* m_openFileAction = nullptr;
    OutputDockWidget* m_outputDock = nullptr;
    MessageListDockWidget* m_messageListDock = nullptr;
    SearchResultsDockWidget* m_searchResultsDock = nullptr;
    QPointer<StartPageWidget> m_startPageWidget;
    QPointer<LogViewDialog> m_logView;
    // The window manager's frame the window was last fitted for.
    QMargins m_fittedFrame;
    bool m_frameWatched = false;
    QStringList m_statusStack;
    HelpController* m_help = nullptr;
    QList<QPointer<DocumentController>> m_pendingCloses;
    bool m_closePending = false;
    // The documents a pending close has asked about already: asked once, not again when the close
    // comes back once the busy documents' commands have ended.
    QList<QPointer<DocumentController>> m_closeAsked;
    bool m_runtimeBusy = false;
    bool m_followQueued = false;
    QFileSystemWatcher* m_currentFileWatcher = nullptr;
};
