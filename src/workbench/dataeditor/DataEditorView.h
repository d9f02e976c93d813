#pragma once

#include "workbench/dataeditor/DataEditorModel.h"

#include <QPointer>
#include <QTableView>

class DataEditorDelegate;
class DataEditorHeaderView;
class QHelpEvent;
class VTSciTip;

// The table view of a data document: its own header and delegate, the data-editor font settings,
// the current cell reported as row, column and cell number, and Tab or Backtab ending an edit
// without opening the next one.
class DataEditorView : public QTableView
{
    Q_OBJECT

public:
    explicit DataEditorView(QWidget* parent = nullptr);
    ~DataEditorView() override;

    void setModel(QAbstractItemModel* model) override;
    DataEditorModel* dataModel() const { return m_model; }
    DataEditorHeaderView* header() const { return m_header; }
    DataEditorDelegate* delegate() const { return m_delegate; }
    // The tip window the view and its header show their hints in; a click on it asks for its help.
    VTSciTip* tip() const { return m_tip; }
    // A cell editor is open.
    bool isEditing() const { return state() == EditingState; }
    // Announces the current cell again.
    void emitCurrentPosition();
    // Gives every row the height of the tallest row shown. A cell is one line of text (line ends
    // end rows, tabs end cells), so one height fits them all, and a file of a million rows is not
    // laid out row by row.
    void resizeRowsToShownContents();
    // Widens each column shown to the widest of its cells shown and its label: a column sized when
    // the file opened fits its first rows only, and a long file's later values would be elided.
    void fitShownColumns();

signals:
    void currentItemChanged(int row, int column, int cell);
    void showHelp(const QString& topic);
    void escapePressed();

public slots:
    void fontFamilyChanged(const QString& family);
    void fontSizeChanged(int size);

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

protected slots:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    // Shows a cell's tip, as plain text; false when there is none.
    bool showCellTip(const QHelpEvent* help, bool fromViewport);
    // Makes the row numbers' column as wide as the longest number in bold, as the current row's shows.
    void fitRowNumbers();

    QPointer<DataEditorModel> m_model;
    VTSciTip* m_tip;
    DataEditorHeaderView* m_header;
    DataEditorDelegate* m_delegate;
    // The current cell across a reset of the model: its table row, view row and column.
    int m_keptRow = -1;
    int m_keptViewRow = -1;
    int m_keptColumn = -1;
};
