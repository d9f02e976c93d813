#pragma once

#include "workbench/DocumentController.h"
#include "workbench/DocumentPosition.h"
#include "workbench/RuntimeMessage.h"

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <memory>

class AttributeNode;
class ElementNode;
class ExplorerDockWidget;
class QSplitter;
class ScriptAutoComplete;
class ScriptBeautifier;
class ScriptContext;
class ScriptModel;
class VTScintilla;

// The document of a script: an editor with its outline beside it. The main window reaches it only
// through the DocumentController slots and signals and the two run and script-model interfaces; the
// editor, the model, its context, completion, the beautifier and the explorer hang off it and live
// exactly as long as its tab.
class ScriptController : public DocumentController,
                         public DocumentController::IRuntimeSupport,
                         public DocumentController::IScriptModelSupport
{
    Q_OBJECT

public:
    explicit ScriptController(QObject* parent = nullptr);
    ~ScriptController() override;

    VTScintilla* editor() const;
    ExplorerDockWidget* explorer() const;
    ScriptModel* scriptModel() const { return m_model.get(); }

    // DocumentController
    bool isReadOnly() const override;
    void setReadOnly(bool readOnly) override;
    int documentType() const override;
    QWidget* view(int role) const override;
    bool isModified() const override;
    bool isCommandRunning(int command) const override;
    bool isChecked(int command) const override;
    QString text(int format) const override;
    // The same answer for the main window's help command and for its script-model questions.
    QString helpTopic() const override;
    QString selectedText() const override;
    bool canUndo() const override;
    bool canRedo() const override;
    bool canCut() const override;
    bool canCopy() const override;
    bool canPaste() const override;
    bool canSelectAll() const override;
    bool canDeleteSelection() const override;
    QWidget* dialogParent() const override;
    bool setContent(const QString& text) override;
    void setSaved() override;
    void clear() override;
    void contentLoaded() override;
    void beginResetContent() override;
    void endResetContent() override;

    // IRuntimeSupport
    QString elementNameAt(int position, bool runnableOnly) override;
    QList<ElementNode*> lookupElement(const QString& name) override;
    void elementAtCaret(int& elementType, QString& elementName) override;
    bool runMonkey(int runMode) override;
    bool runScript() override;
    // A run from a launch link. The link's key only opened the document; it takes no part here and
    // is dropped at once, so that no status, log or setting ever sees it.
    bool runWithParameters(const QString& runMode, const QString& groupId, const QString& subjectId,
                           const QString& encryptionKey, const QString& finishPage) override;
    bool validateScript() override;
    bool runElement(const QString& elementName) override;

    // IScriptModelSupport
    // The local file a file attribute in [first, second) names: only its own value, only a local
    // path (a value with a scheme gives ""), a relative one taken from the document's folder.
    QString resolveFileAttribute(int first, int second) override;
    QString elementNameAtCaret(bool runnableOnly) override;
    QString helpTopic() override;
    QString queryText() override;
    SearchResultList findReferences(const QString& name) override;
    void fillInsertMenu(QMenu* menu) override;

    // The editor's tool tip for a help event at point: the catalogue's help on the element or the
    // attribute there; anchorPosition is where the tip is anchored and helpTopic its help page.
    QString tipText(const QPoint& point, int* anchorPosition, QString* helpTopic) const;

    using DocumentController::apply;

public slots:
    bool reset() override;
    bool apply(DocumentController::Command command, const QVariant& parameter) override;
    bool stopCommand() override;
    void setFocus() override;
    void closePopups() override;
    void goToPosition(const DocumentPosition& position) override;
    void updatePosition() override;
    void showAutoComplete();
    void print(QPrinter* printer) override;
    void undo() override;
    void redo() override;
    void cut() override;
    void copy() override;
    void paste() override;
    void selectAll() override;
    void deleteSelection() override;

    void onCursorPositionChanged(int line, int index);
    void onTextChanged();
    void onScriptBeautified();
    // Keeps each message of a run, stamped with this document, for the annotations at its end.
    void processRuntimeMessage(RuntimeMessage& message) override;
    // Turns the kept messages into markers and annotations on the lines they concern.
    void onEndRuntimeExecution() override;
    void onLexColoriseComplete();
    void onScriptExplorerContextMenuRequested(const QPoint& point);
    void onScriptExplorerCurrentChanged();

    // ---- Search and replace (the search bar's commands); defined in ScriptControllerSearch.cpp ----
public slots:
    void findNext() override;
    void findPrev() override;
    void findAll() override;
    void replaceAndFindNext() override;
    void replaceAndFindPrev() override;
    void replaceAll() override;
    void searchParamsChanged() override;
    void searchStarted() override;
    void searchCleared() override;

public:
    // Starts a search from the caret (from the selection's start or end when there is one).
    bool find(bool forward);
    // find, then marks every match or removes the marks.
    bool findAndHighlight(bool forward);
    // Replaces the current match.
    void replaceCurrent();

private:
    // Takes the line ends of the loaded text as the editor's own.
    void adoptLineEnds();
    // The next find starts a new search instead of continuing the last one.
    mutable bool searchRestart = true;
    bool searchForward = true;
    // The caret after the first match of the last started search.
    int searchStartPosition = -1;
    // The next caret notification comes from a search, not from the user.
    bool caretMovedBySearch = false;
    // A replacement is being written: its text changes do not restart the search.
    bool replacing = false;
    // ---- end of search and replace ----

protected:
    // The caret and the first shown line stay where they were.
    void reloadContent(const QString& text) override;

private:
    // Applies text to the editor's selection (at the caret when nothing is selected).
    void replaceSelection(const QString& text);
    bool insertColor();
    bool insertFont();
    // The status outcome of a run or an element run goes out only when a run happened.
    void setStatus(const QString& text);
    void foldCaretLine(int action);
    int lineOfPosition(int position) const;
    // Lets the model read whatever text the view has not styled yet. A pass after an edit ends where
    // the view's drawing ends; an element it ended in lacks, until the view draws the rest, the
    // settings that come after that end.
    void readPendingText();
    // The setting of a message's attribute in the element as the model reads it now: of that name, in
    // any letter case, or another name of the same attribute; null when there is none.
    const AttributeNode* messageSetting(const ElementNode* element, const QString& attribute) const;
    // Where the last run annotated the message of that element and attribute, as moved by the edits
    // since; -1 when it annotated none.
    int messagePlace(const QString& elementKey, const QString& attribute) const;
    // Moves the places of the last run's messages with an edit (textModified's arguments).
    void moveMessagePlaces(int start, int end, int delta);

    QPointer<VTScintilla> m_editor;
    std::unique_ptr<ScriptModel> m_model;
    std::unique_ptr<ScriptContext> m_context;
    std::unique_ptr<ScriptBeautifier> m_beautifier;
    QPointer<ExplorerDockWidget> m_explorer;
    QPointer<ScriptAutoComplete> m_autoComplete;
    QSplitter* m_splitter = nullptr;

    QList<RuntimeMessage> pendingMessages;
    // Where each message of the last run was annotated, moved with every edit since: the nearest
    // place to go to once its element or attribute is gone.
    struct MessagePlace
    {
        QString elementKey;
        QString attribute;
        int position;
    };
    QList<MessagePlace> m_messagePlaces;
    int m_warningMarker = -1;
    int m_errorMarker = -1;

    bool contentLoading = false;
    // Set by the model's first completed pass: element positions can be found from then on.
    bool stylingComplete = false;
    // A stop asked for by the user ends the format without "beautified".
    bool m_formatStopped = false;
    // An element-key position asked for before the first pass; carried out after it.
    DocumentPosition pendingPosition;
};
