#pragma once

#include "workbench/DocumentHandle.h"
#include "workbench/DocumentPosition.h"
#include "workbench/dataeditor/Data.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QItemSelection>
#include <QStringList>

class DataEditorMimeData;
class DataEditorUndoCommand;
class QMimeData;
class QUndoStack;

// The item model of one open data document. It owns the table, the column filters and sort keys that
// decide which rows a view shows, and the undo stack: every change of cells or shape is one pushed
// command, so the document is modified exactly while the stack is not clean. Model rows are view
// rows; undo records name table rows. A change of cells that leaves every row in its place reaches
// views as dataChanged of those cells; every other change as a model reset.
class DataEditorModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // The drag data of a column carries its number and its sort order in these roles; the sort list
    // reads them.
    enum { ColumnRole = Qt::UserRole + 1, SortOrderRole = Qt::UserRole + 2 };

    explicit DataEditorModel(QObject* parent = nullptr);
    ~DataEditorModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QMap<int, QVariant> itemData(const QModelIndex& index) const override;
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool insertColumns(int column, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeColumns(int column, int count, const QModelIndex& parent = QModelIndex()) override;

    // Loads the text into an empty table, or merges it into the loaded one by header text. Not undoable.
    // Whether the text began with a header row: without one on either side, a merge goes by position.
    bool appendDataFromCsv(const QString& text);
    // The whole table in stored row order, whatever the filters and sorting, in the table's own form.
    QString text() const;
    // What a save writes: text() with each row's line end as read (see Data::fileText).
    QString fileText(const QString& lineEnd, bool endLast) const;
    // Empties the table and the undo history; the filters, sort keys and their switches stay.
    void clear();

    const Data& table() const { return m_table; }
    bool isReadOnly() const { return m_table.readOnly; }
    void setReadOnly(bool readOnly);
    // The table row a view row shows; -1 outside the visible rows.
    int tableRow(int viewRow) const;
    CellAtom cellAt(int viewRow, int column) const;
    // The cell of a view row inside the model, without a copy of the handle: for walks over every cell.
    const CellAtom& cellRef(int viewRow, int column) const
    {
        return m_table.rows.at(m_table.visibleRows.at(viewRow)).at(column);
    }
    // False, and nothing pushed, when the cell already holds the value. Here and in pushCellChanges
    // a value holding tabs or line ends is stored as singleCellValue gives it.
    bool setCell(int viewRow, int column, const CellAtom& value);
    CellAtomList columnValues(int column) const;
    CellAtomSet filterForColumn(int column) const;
    void setFilteringEnabled(bool enabled);
    bool isFilteringEnabled() const { return m_filteringEnabled; }
    void setSortingEnabled(bool enabled);
    bool isSortingEnabled() const { return m_sortingEnabled; }
    SortColumns sortColumns() const { return m_sortColumns; }
    QHash<int, Qt::SortOrder> sortOrders() const { return m_sortOrders; }
    bool isSortColumn(int column) const { return m_sortingEnabled && m_sortOrders.contains(column); }
    // The column whose horizontal label is withheld (-1 for none): the header sets it while it paints
    // a section's background.
    void setUnlabeledColumn(int column) { m_unlabeledColumn = column; }
    int unlabeledColumn() const { return m_unlabeledColumn; }

    void transpose();
    // The bounding block of the selection, as atoms.
    DataEditorMimeData* copySelection(const QItemSelection& selection) const;
    // One undo step; the table never grows. A block copied in this process pastes from its atoms,
    // other data from its plain text.
    void paste(const QItemSelection& selection, const QString& text);
    void paste(const QItemSelection& selection, const QMimeData* data);
    void paste(const QItemSelection& selection, const QVector<CellAtomList>& block);
    // Clears the selected cells and removes the rows and columns it covers whole, as one step.
    void deleteSelection(const QItemSelection& selection);
    // Pushes one cell command with the records (none pushed for no record); the replace operations
    // of the search use it.
    void pushCellChanges(const CellChangeList& changes);
    void refresh();
    void setCellSizeHint(const QModelIndex& index, const QSize& size);
    // The drag data of a column: its label, number and sort order.
    QMimeData* columnMimeData(int column) const;
    DocumentPosition positionForIndex(const DocumentHandleRef& document, const QModelIndex& index) const;
    QModelIndex indexForPosition(const DocumentPosition& position) const;

    void undoCommand(DataEditorUndoCommand* command);
    void redoCommand(DataEditorUndoCommand* command);
    QUndoStack* undoStack() const { return m_undoStack; }

signals:
    void canUndoChanged(bool canUndo);
    // Spelled so because the document controller connects to it by this name.
    void canRedochanged(bool canRedo);
    void labelChanged(int column, const CellAtom& label);
    void modificationChanged(bool modified);
    // The sort keys followed their columns through a change of the table's columns (or went with
    // them); the labels are the keys' columns' labels now.
    void sortColumnsFollowed(const QList<QPair<int, Qt::SortOrder>>& sortColumns, const QStringList& labels);

public slots:
    void setFilterForColumn(int column, const CellAtomSet& values);
    void setSortColumns(const QList<QPair<int, Qt::SortOrder>>& sortColumns);
    void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void onUndoStackCleanChanged(bool clean);

private:
    ColumnFilters filtersInForce() const { return m_filteringEnabled ? m_filters : ColumnFilters(); }
    SortColumns sortColumnsInForce() const { return m_sortingEnabled ? m_sortColumns : SortColumns(); }
    void normalizeAndRefresh();
    void storeSortColumns(const SortColumns& sortColumns);
    // The filters and sort keys name columns, not places: they move with their columns when others
    // come or go, go with a removed column into the step that removed it, and come back with it.
    void insertColumnsOf(DataEditorUndoCommand* command, bool restoreCells = false);
    void removeColumnsOf(DataEditorUndoCommand* command);
    void takeColumnSettings(const QVector<int>& removed, ColumnSettings& taken);
    void giveColumnSettings(const QVector<int>& inserted, ColumnSettings& taken);
    void swapColumnSettings(ColumnSettings& other);
    void announceSortColumns(const SortColumns& before);
    // After cells took other atoms (as noted by Data::applyChanges): the index follows cell by cell,
    // a row whose new value a filter or a sort key looks at is hidden, shown or moved alone, and
    // views learn of those cells only. Costs the same in a table of any size, but for a sorted
    // table, where finding a row's place scans the shown rows once.
    void cellsChanged(const CellChangeList& changed);
    void placeChangedRow(int row, const ColumnFilters& filters, const SortColumns& sortColumns);
    void announceCells(const CellChangeList& changed, bool sorted);
    // A header label typed or restored reaches the sort list, which names its entries by them.
    void announceLabels(const CellChangeList& changes);
    // The header draws sort arrows and filter buttons from the model's state: a change of it is a
    // change of the header's data (the filter colour of a label among it).
    void announceHeaderDecorations();

    Data m_table;
    ColumnFilters m_filters;
    bool m_filteringEnabled = false;
    SortColumns m_sortColumns;
    QHash<int, Qt::SortOrder> m_sortOrders;
    bool m_sortingEnabled = false;
    int m_unlabeledColumn = -1;
    mutable bool m_columnDragActive = false;
    QUndoStack* m_undoStack;
};
