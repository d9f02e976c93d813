#pragma once

#include "workbench/DocumentController.h"
#include "workbench/dataeditor/CellAtom.h"

#include <QItemSelection>
#include <QPointer>
#include <QRegExp>

class DataEditorModel;
class DataEditorSortWidget;
class DataEditorView;
class QModelIndex;

// The document of a data file: the sort strip above the table view, the table model with its undo
// history, the Data menu's commands, the document's text and printable form, the clipboard, and the
// search bar's find and replace, which mark matching values rather than text positions.
class DataController : public DocumentController
{
    Q_OBJECT

public:
    explicit DataController(QObject* parent = nullptr);
    ~DataController() override;

    using DocumentController::apply;

    bool isReadOnly() const override;
    void setReadOnly(bool readOnly) override;
    int documentType() const override;
    QWidget* view(int viewRole) const override;
    bool isModified() const override;
    bool isCommandRunning(int command) const override;
    bool isChecked(int command) const override;
    // 0 the table as saved, in stored row order; 1 the HTML table a print shows, rows as the view
    // shows them.
    QString text(int format) const override;
    QString helpTopic() const override;
    void setFileHistory(const QFileInfoList& files) override;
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
    // Whether the text the last setContent took began with a header row.
    bool lastContentHadHeader() const { return m_lastHadHeader; }
    void setSaved() override;
    void clear() override;
    void contentLoaded() override;
    void beginResetContent() override;
    void endResetContent() override;

    DataEditorModel* dataModel() const { return m_dataModel; }
    DataEditorView* dataView() const;
    DataEditorSortWidget* sortWidget() const;

    // What the search bar asks for, read from it at every use.
    struct SearchParameters
    {
        QString searchText;
        QString replaceText;
        bool caseSensitive = false;
        bool wholeWords = false;
        bool useRegExp = false;
        bool wholeCells = false;
        bool byRows = false;
        QRegExp regExp;
        CellAtom searchAtom;
        CellAtom replaceAtom;
    };
    static SearchParameters searchParameters();
    static bool matches(const QString& text, const SearchParameters& parameters);
    // The cell's text with the search replaced as the parameters say.
    static CellAtom replaceInCellText(const CellAtom& cell, const SearchParameters& parameters);

public slots:
    bool reset() override;
    bool apply(DocumentController::Command command, const QVariant& parameter) override;
    bool stopCommand() override;
    void setFocus() override;
    void closePopups() override;
    void goToPosition(const DocumentPosition& position) override;
    void updatePosition() override;
    void print(QPrinter* printer) override;
    void findNext() override;
    void findPrev() override;
    void findAll() override;
    void replaceAndFindNext() override;
    void replaceAndFindPrev() override;
    void replaceAll() override;
    void searchParamsChanged() override;
    void searchStarted() override;
    void searchCleared() override;
    void undo() override;
    void redo() override;
    void cut() override;
    void copy() override;
    void paste() override;
    void selectAll() override;
    void deleteSelection() override;
    // Replaces in the view's current cell.
    void replaceCurrent();

    void onClipboardDataChanged();
    void onCurrentChanged(const QModelIndex& current, const QModelIndex& previous);
    void onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void onDataViewContextMenuRequested(const QPoint& position);
    void onDataViewHHeaderContextMenuRequested(const QPoint& position);
    void onDataViewVHeaderContextMenuRequested(const QPoint& position);

protected:
    // The file's own text while the table is unchanged; else the table as text(0) gives it, in the
    // file's line ends and with a line end after the last row when the file had one.
    QString savedText() const override;
    // The current cell and the scrolled rows stay where they were: records appended to the file
    // come in below them.
    void reloadContent(const QString& text) override;

private:
    // The HTML table of text(1), each cell's text passed through the given step before it is escaped.
    QString tableHtml(QString (*cellText)(const QString&)) const;
    QModelIndex currentIndex() const;
    QItemSelection selection() const;
    // Walks the view's cells from the current one, forward or back, to the next marked cell.
    void find(bool forward);

    QPointer<DataEditorView> m_dataView;
    DataEditorModel* m_dataModel;
    QPointer<DataEditorSortWidget> m_sortWidget;
    // The line end of the file the table came from, which saves keep: CR LF (the runtime's own) for a
    // new table or a file without one.
    QString m_lineEnd = QStringLiteral("\r\n");
    bool m_endsInLineEnd = false;
    bool m_lastHadHeader = false;
    // The text of the one file the table holds as read or last saved, which an unchanged table saves
    // byte for byte (blank lines, a missing final line end and mixed line ends included); null for a
    // merge or a new table.
    QString m_fileText;
};
