#pragma once

#include "runtime/base/TextEncoding.h"
#include "workbench/DocumentHandle.h"
#include "workbench/DocumentPosition.h"
#include "workbench/RuntimeMessage.h"
#include "workbench/SearchResult.h"
#include "workbench/VTFile.h"

#include <QFileInfoList>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class ElementNode;
class QMenu;
class QPrinter;

// The base of every document the workbench shows in a tab (a script, a data file, the start page):
// it owns the document's widgets, knows its file through a shared DocumentHandle, answers the main
// window's questions, runs the menus' editing commands and reports changes through its signals.
class DocumentController : public QObject
{
    Q_OBJECT

public:
    // The editing commands the main window sends through apply. Stored nowhere, but the main window
    // and the controllers agree on the numbers.
    enum Command {
        SortData = 0,
        FilterData = 1,
        TransposeData = 2,
        InsertColor = 3,
        InsertFont = 4,
        InsertRowAbove = 5,
        InsertRowBelow = 6,
        InsertColumnBefore = 7,
        InsertColumnAfter = 8,
        DeleteRow = 9,
        DeleteColumn = 10,
        ShowAutoComplete = 11,
        Fold = 12,
        Unfold = 13,
        ToggleFoldAll = 14,
        ClearFolds = 15,
        ClearAnnotations = 16,
        FormatDocument = 17,
    };
    Q_ENUM(Command)

    // What a document that can be run offers the main window's run commands.
    class IRuntimeSupport
    {
    public:
        virtual ~IRuntimeSupport() = default;
        // The element whose definition holds the position; with runnableOnly, only one that can run on
        // its own.
        virtual QString elementNameAt(int position, bool runnableOnly) = 0;
        // The script model's elements of that qualified name.
        virtual QList<ElementNode*> lookupElement(const QString& name) = 0;
        virtual void elementAtCaret(int& elementType, QString& elementName) = 0;
        virtual bool runMonkey(int runMode) = 0;
        virtual bool runScript() = 0;
        virtual bool runWithParameters(const QString& runMode, const QString& groupId, const QString& subjectId,
                                       const QString& encryptionKey, const QString& finishPage) = 0;
        virtual bool validateScript() = 0;
        virtual bool runElement(const QString& elementName) = 0;
    };

    // What a document with a script model offers the main window.
    class IScriptModelSupport
    {
    public:
        virtual ~IScriptModelSupport() = default;
        virtual QString resolveFileAttribute(int first, int second) = 0;
        virtual QString elementNameAtCaret(bool runnableOnly) = 0;
        virtual QString helpTopic() = 0;
        virtual QString queryText() = 0;
        virtual SearchResultList findReferences(const QString& name) = 0;
        virtual void fillInsertMenu(QMenu* menu) = 0;
    };

    explicit DocumentController(QObject* parent = nullptr);
    ~DocumentController() override;

    // A new, empty controller for the kind (DocumentType): data, script or start page; none for any
    // other kind, nor for a kind whose editor is not in this build.
    static DocumentController* create(int documentType, QObject* parent);
    // Where create takes a kind's controller from; an empty maker removes it. Tests give their own.
    using Maker = std::function<DocumentController*(QObject* parent)>;
    static void setMaker(int documentType, Maker maker);

    virtual bool isReadOnly() const = 0;
    virtual void setReadOnly(bool readOnly) = 0;
    virtual int documentType() const = 0;
    // 0 the main view, 1 a secondary view; none for other roles.
    virtual QWidget* view(int role) const = 0;
    virtual bool isModified() const = 0;
    virtual bool canSave() const;
    // command -1 asks about any command, a runtime command (run, validation) included.
    virtual bool isCommandRunning(int command) const;
    virtual bool isChecked(int command) const = 0;
    // format 0 the content as saved, 1 an HTML form for printing.
    virtual QString text(int format) const = 0;
    virtual QString helpTopic() const;
    virtual void setFileHistory(const QFileInfoList& files);
    virtual QString selectedText() const = 0;
    virtual bool canUndo() const = 0;
    virtual bool canRedo() const = 0;
    virtual bool canCut() const = 0;
    virtual bool canCopy() const = 0;
    virtual bool canPaste() const = 0;
    virtual bool canSelectAll() const = 0;
    virtual bool canDeleteSelection() const = 0;
    virtual QWidget* dialogParent() const;
    // Loading: clear, setContent once per text (several times for merged data), setSaved, contentLoaded.
    virtual bool setContent(const QString& text) = 0;
    virtual void setSaved() = 0;
    virtual void clear() = 0;
    virtual void contentLoaded() = 0;
    virtual void beginResetContent() = 0;
    virtual void endResetContent() = 0;

    QList<int> commands() const { return m_commands; }
    DocumentHandleRef documentHandle() const { return m_handle; }
    QString documentPath() const { return m_handle->path(); }
    QString documentTitle() const { return m_handle->title(); }
    // The password that deciphered the document's file, which later saves use; empty for none.
    QString password() const { return m_password; }
    void setPassword(const QString& password) { m_password = password; }
    // The encoding that decoded a legacy document, in which it is saved back.
    vortelan::CodePageInfo documentEncoding() const { return m_encoding; }
    void setDocumentEncoding(const vortelan::CodePageInfo& encoding)
    {
        m_encoding = encoding;
        m_writtenAsUtf8 = false;
    }
    // The encoding the document's file is in now, for a program that reads the file: the one that
    // decoded it, until the workbench writes it as UTF-8 in the current format. Empty for a file of
    // the current format that was read as UTF-8.
    vortelan::CodePageInfo fileEncoding() const { return m_writtenAsUtf8 ? vortelan::utf8Encoding() : m_encoding; }
    // The file began with a byte-order mark: it is saved in the encoding the mark named (the
    // document's encoding), mark and all, whatever its suffix.
    bool hasByteOrderMark() const { return m_byteOrderMark; }
    void setByteOrderMark(bool marked) { m_byteOrderMark = marked; }
    // Takes over a handle that positions and messages already hold (a reopened document); the
    // handle made by the constructor goes.
    void adoptHandle(const DocumentHandleRef& handle);
    // The page the main window shows; the subclass lays its views into it.
    QWidget* container() const { return m_container; }

    // The document's file as it was last read or written; the opener sets it, every save renews it.
    FileStamp diskStamp() const { return m_diskStamp; }
    void setDiskStamp(const FileStamp& stamp);
    // When the document's file was changed on disk by something else (a run appending records,
    // another editor): a document without changes takes the new content at once; one with changes
    // asks whether to reload it or keep them. Each change is asked or reported once: kept, cancelled or
    // unreadable (the file became a folder or a pipe), the document stays as it is until the file
    // changes again. A file deleted meanwhile is marked (isFileMissing) and the next save asks.
    void followFileOnDisk();
    // The document's file was found deleted or moved away since it was last read or written.
    bool isFileMissing() const { return m_fileMissing; }
    // Reads the document's file again, its changes dropped. False, the document as it was, when the
    // file cannot be read or a dialog on the way was cancelled.
    bool reload();

    // After a find: a warning box naming the search text when nothing was found.
    void showSearchNotFound(bool found);

    // Running the document's text through the runtime proxy, for the kinds whose text is a script.
    // The text as it stands runs, saved or not; a document without a path is saved first, and a
    // cancelled save dialog cancels (false, outcome untouched). An empty text "runs" at once (true).
    // While the runtime works the main window is hidden and the runtime's messages pass through
    // processRuntimeMessage; outcome receives the status text of the run's result. True for a
    // completed run and for one that opened the editor. The encryption key takes no part in a run.
    bool runDocument(const QString& runMode, QString& outcome, const QString& groupId, const QString& subjectId,
                     const QString& encryptionKey, const QString& finishPage);
    // Builds the text with the checks of a validation, the document's password deciphering the files
    // of its batches; true when it built without error. canceled (may be null) as for loadDocument.
    bool validateDocument(bool* canceled = nullptr);
    // Builds the text without running it, after asking for the subject and group ids; the built
    // script stays with the proxy for element runs until VTRuntimeProxy::deleteScript. The messages
    // reach this document only while its run connections stand (runDocument, validateDocument and a
    // subclass's element run make them). Shows the wait cursor over the document meanwhile.
    // canceled (may be null) tells a false that the user chose (the ids or a new document's file
    // not given) from a build that failed.
    bool loadDocument(bool validate, bool* canceled = nullptr);
    // The status text of a RunResult; empty for any other number.
    static QString runOutcomeText(int result);

public slots:
    virtual bool save();
    virtual bool saveAs();
    virtual bool reset();
    virtual bool apply(DocumentController::Command command, const QVariant& parameter) = 0;
    bool apply(DocumentController::Command command) { return apply(command, QVariant()); }
    virtual bool stopCommand();
    virtual void setFocus() = 0;
    virtual void closePopups();
    virtual void goToPosition(const DocumentPosition& position) = 0;
    virtual void updatePosition() = 0;
    virtual void print(QPrinter* printer) = 0;
    virtual void findNext() = 0;
    virtual void findPrev() = 0;
    virtual void findAll() = 0;
    virtual void replaceAndFindNext() = 0;
    virtual void replaceAndFindPrev() = 0;
    virtual void replaceAll() = 0;
    virtual void searchParamsChanged() = 0;
    virtual void searchStarted() = 0;
    virtual void searchCleared() = 0;
    virtual void undo() = 0;
    virtual void redo() = 0;
    virtual void cut() = 0;
    virtual void copy() = 0;
    virtual void paste() = 0;
    virtual void selectAll() = 0;
    virtual void deleteSelection() = 0;

    // While a run of this document lasts, each runtime message passes here before it goes out (the
    // proxy's decorate), and each end of a runtime execution arrives here. A kind that shows the
    // messages on its text keeps them and turns them into marks; the base keeps nothing, so a run of
    // any other kind just runs.
    virtual void processRuntimeMessage(RuntimeMessage& message);
    virtual void onEndRuntimeExecution();

signals:
    void searchTextFound(bool found);
    void searchResults(QList<SearchResult> results);
    void escapePressed();
    void statusChanged(QString statusMessage);
    void showHelp(QString topic);
    void canUndoChanged(bool canUndo);
    void canRedoChanged(bool canRedo);
    void canCutChanged(bool canCut);
    void canCopyChanged(bool canCopy);
    void canPasteChanged(bool canPaste);
    void canSelectAllChanged(bool canSelectAll);
    void canDeleteSelectionChanged(bool canDeleteSelection);
    void documentPathChanged(QString documentPath);
    void documentTitleChanged(QString documentTitle);
    void customContextMenuRequested(QPoint pos, QPoint globalPos, int reason, int viewRole = 0);
    void modificationChanged(bool modified);
    void cursorPositionChanged(int row, int col, int pos = 0, int viewRole = 0);
    void selectionChanged(int rows, int cols);
    void canSaveChanged(bool canSave);
    void isCommandRunningChanged();
    // Save As chose this file: a receiver that holds it open elsewhere may set proceed to false, and
    // nothing is written.
    void saveTargetChosen(const QString& target, bool* proceed);
    void fileMissingChanged(bool missing);

protected:
    // The file a save writes through, made for the path.
    virtual VTFilePtr newFile(const QString& path) const;
    // The bytes' text a save writes: text(0), unless the kind's file form differs from it.
    virtual QString savedText() const;
    // Puts the text read again from the document's file in place of its content, as saved. A kind
    // whose view has a place to keep (the caret, the current cell, the scrolled rows) keeps it.
    virtual void reloadContent(const QString& text);

    // The proxy's decorate and endRuntimeExecution tied to this document's two slots above for as
    // long as it lives; element runs of a subclass hold one too.
    class RunConnections;
    // Marks the document busy with a runtime command (a run, a load or validation) for as long as it
    // lives: a close then waits for it, and stopCommand cancels its load. Made once a pathless
    // document has been saved: the save is part of the command's start.
    class RuntimeCommand
    {
    public:
        explicit RuntimeCommand(DocumentController* document);
        ~RuntimeCommand();
        RuntimeCommand(const RuntimeCommand&) = delete;
        RuntimeCommand& operator=(const RuntimeCommand&) = delete;

    private:
        QPointer<DocumentController> m_document;
    };

    QList<int> m_commands;

private:
    bool encodeForSave(const QString& path, const QString& text, QByteArray& bytes);
    // Encodes, enciphers (asking for a password when password is empty, which then receives it) and
    // writes the document to path; a failure has been shown to the user.
    bool writeDocument(const QString& path, QString& password);
    // Before a save writes to path: true when there is no file, or the document's own file is as the
    // document last read or wrote it, or is gone and askIfMissing is false, or the user chose to
    // overwrite its new content or to save the gone file anew; false when the user reloaded it or
    // cancelled, or when something other than a file (a folder, a pipe) is there, said in a box, and
    // nothing may be written.
    bool mayWriteOver(const QString& path, bool askIfMissing);
    // Overwrite, Reload or Cancel for a file changed on disk, Save or Cancel for one deleted or moved
    // away: the button chosen (Cancel for any way out), with Reload done and Cancel said.
    int askToWriteOver(const QString& path, bool missing);
    // True, said in a box, when something other than a file (a folder, a pipe) is at path.
    bool refusesTarget(const QString& path);
    void setFileMissing(bool missing);
    // Remembers the file's present change as one the user knows of and keeps the document's over.
    void keepChangeOnDisk();

    QString m_password;
    FileStamp m_diskStamp;
    // What was at the document's path when its last change on disk was asked about or reported (kept,
    // cancelled, unreadable), so that the same change is not asked about again.
    std::optional<DiskEntry> m_knownChange;
    // Whether reading that change failed (or a dialog on the way was cancelled), rather than the user
    // keeping the document's changes over it.
    bool m_knownUnread = false;
    bool m_followingDisk = false;
    bool m_fileMissing = false;
    bool m_runtimeBusy = false;
    DocumentHandleRef m_handle;
    QPointer<QWidget> m_container;
    vortelan::CodePageInfo m_encoding;
    bool m_writtenAsUtf8 = false;
    bool m_byteOrderMark = false;
};

// Ties a connection to a scope: the destructor disconnects what its maker connected just before.
// It makes no connection itself: connect first, then record.
struct ScopedConnection
{
    ScopedConnection(QObject* sender, const char* signal, QObject* receiver, const char* slot)
        : sender(sender), signal(signal), receiver(receiver), slot(slot)
    {
    }
    ~ScopedConnection() { QObject::disconnect(sender, signal, receiver, slot); }
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;

    QObject* sender;
    const char* signal;
    QObject* receiver;
    const char* slot;
};

class DocumentController::RunConnections
{
public:
    explicit RunConnections(DocumentController* document);
    RunConnections(const RunConnections&) = delete;
    RunConnections& operator=(const RunConnections&) = delete;

private:
    std::optional<ScopedConnection> m_decorate;
    std::optional<ScopedConnection> m_end;
};
