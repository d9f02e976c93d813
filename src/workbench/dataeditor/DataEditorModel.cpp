/*
 * Shows a table of cell atoms through a list of visible rows, so view rows and table rows are
 * different numbers and tableRow turns one into the other. Cell edits, paste, deletion, insertion,
 * removal and transposing push a command holding table coordinates onto the undo stack; it comes
 * back through redoCommand or undoCommand, where the table is changed and views are told. Filters
 * and sort columns are kept by column number and must be renumbered before the visible rows are
 * rebuilt. Loading text and clearing bypass the stack.
 */
#include "workbench/dataeditor/DataEditorModel.h"

#include "workbench/dataeditor/DataEditorMimeData.h"
#include "workbench/dataeditor/DataEditorUndoCommand.h"

#include <QColor>
#include <QDebug>
#include <QSet>
#include <QUndoStack>

#include <algorithm>
#include <map>
#include <set>

namespace {

// The distinct (view row, column) cells of a selection that lie inside the model.
std::set<std::pair<int, int>> selectedCells(const QItemSelection& selection, int rows, int columns)
{
    std::set<std::pair<int, int>> cells;
    for (const QItemSelectionRange& range : selection) {
        for (int r = std::max(range.top(), 0); r <= std::min(range.bottom(), rows - 1); ++r) {
            for (int c = std::max(range.left(), 0); c <= std::min(range.right(), columns - 1); ++c)
                cells.emplace(r, c);
        }
    }
    return cells;
}

} // namespace

DataEditorModel::DataEditorModel(QObject* parent) : QAbstractTableModel(parent), m_undoStack(new QUndoStack(this))
{
    registerCellAtomTypes();
    // The model listens to its own dataChanged so that a change in the header row also goes out as
    // a change of column labels.
    connect(this, &QAbstractItemModel::dataChanged, this, &DataEditorModel::onDataChanged);
    connect(m_undoStack, &QUndoStack::canUndoChanged, this, &DataEditorModel::canUndoChanged);
    connect(m_undoStack, &QUndoStack::canRedoChanged, this, &DataEditorModel::canRedochanged);
    connect(m_undoStack, &QUndoStack::cleanChanged, this, &DataEditorModel::onUndoStackCleanChanged);
    beginResetModel();
    m_table.rebuildVisibleRows(filtersInForce(), sortColumnsInForce());
    endResetModel();
}

DataEditorModel::~DataEditorModel()
{
    // The commands act on this model through a guarded pointer; they go first, with the stack.
    delete m_undoStack;
}

int DataEditorModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_table.visibleRowCount;
}

int DataEditorModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_table.columnCount;
}

int DataEditorModel::tableRow(int viewRow) const
{
    // With visible rows 0, 3, 1, view row 1 is table row 3 and view row 3 gives -1. A negative
    // result must not be used as an index into the rows.
    return viewRow >= 0 && viewRow < m_table.visibleRows.size() ? m_table.visibleRows.at(viewRow) : -1;
}

CellAtom DataEditorModel::cellAt(int viewRow, int column) const
{
    const int row = tableRow(viewRow);
    if (row < 0 || column < 0 || column >= m_table.columnCount)
        return CellAtom();
    return m_table.rows.at(row).at(column);
}

QVariant DataEditorModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return cellAt(index.row(), index.column()).value();
    case Qt::BackgroundRole:
        if (cellAt(index.row(), index.column()).searchMatch())
            return QColor(Qt::yellow);
        return QVariant();
    default:
        return QVariant();
    }
}

bool DataEditorModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    return setCell(index.row(), index.column(), CellAtom(value.toString()));
}

QVariant DataEditorModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= m_table.columnCount)
            return QVariant();
        if (role == Qt::DisplayRole) {
            if (section == m_unlabeledColumn)
                return QVariant();
            // A header row shorter than the table leaves its last columns to the letter labels.
            if (m_table.hasHeader && section < m_table.rows.first().size())
                return m_table.rows.first().at(section).value();
            return Data::columnLetters(section);
        }
        if (role == Qt::ForegroundRole && m_filteringEnabled && m_filters.contains(section))
            return QColor(Qt::blue);
        return QVariant();
    }
    // Row labels are table row numbers counted from 0, so a row keeps its number when sorting or
    // filtering moves it.
    if (role == Qt::DisplayRole)
        return QString::number(tableRow(section));
    return QVariant();
}

Qt::ItemFlags DataEditorModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (m_table.readOnly)
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
}

QMap<int, QVariant> DataEditorModel::itemData(const QModelIndex& index) const
{
    // The base class's mimeData writes what itemData returns, which is how a column drag gets a
    // label, a column number and a sort order into the payload in place of the cell's own roles.
    // An unsorted column counts as ascending.
    if (!m_columnDragActive)
        return QAbstractTableModel::itemData(index);
    QMap<int, QVariant> roles;
    roles.insert(Qt::DisplayRole, headerData(index.column(), Qt::Horizontal, Qt::DisplayRole));
    roles.insert(ColumnRole, index.column());
    roles.insert(SortOrderRole, int(m_sortOrders.value(index.column(), Qt::AscendingOrder)));
    return roles;
}

bool DataEditorModel::insertRows(int row, int count, const QModelIndex&)
{
    // The new rows go in front of the table row shown at that view row: with visible rows 0, 2, 5,
    // view row 1 means table row 2.
    int position;
    if (row < 0)
        position = m_table.visibleRowCount > 0 ? m_table.visibleRows.first() : 0;
    else if (row < rowCount())
        position = m_table.visibleRows.at(row);
    else
        // Past the last view row means after every table row: the count of visible rows would name a
        // row in the middle of a filtered or sorted table.
        position = m_table.rowCount;
    CellChangeList changes;
    for (int i = 0; i < count; ++i)
        changes.append(CellChange{position + i, 0, emptyAtom, emptyAtom});
    if (!changes.isEmpty())
        m_undoStack->push(new DataEditorUndoCommand(this, DataEditorUndoCommand::InsertRows, changes));
    return true;
}

bool DataEditorModel::insertColumns(int column, int count, const QModelIndex&)
{
    const int position = column < 0 ? 0 : std::min(column, m_table.columnCount);
    CellChangeList changes;
    for (int i = 0; i < count; ++i)
        changes.append(CellChange{0, position + i, emptyAtom, emptyAtom});
    if (!changes.isEmpty())
        m_undoStack->push(new DataEditorUndoCommand(this, DataEditorUndoCommand::InsertColumns, changes));
    return true;
}

bool DataEditorModel::removeRows(int row, int count, const QModelIndex&)
{
    // View rows that lie next to each other may be far apart in the table, so each is looked up.
    // Every cell of a removed row is recorded, because undo fills the row again from these old
    // values.
    CellChangeList changes;
    for (int viewRow = std::max(row, 0); viewRow < std::max(row, 0) + count; ++viewRow) {
        const int r = tableRow(viewRow);
        if (r < 0)
            continue;
        for (int c = 0; c < m_table.columnCount; ++c)
            changes.append(CellChange{r, c, m_table.rows.at(r).at(c), emptyAtom});
    }
    if (!changes.isEmpty())
        m_undoStack->push(new DataEditorUndoCommand(this, DataEditorUndoCommand::RemoveRows, changes));
    return true;
}

bool DataEditorModel::removeColumns(int column, int count, const QModelIndex&)
{
    CellChangeList changes;
    const int first = std::max(column, 0);
    for (int r = 0; r < m_table.rowCount; ++r) {
        for (int c = first; c < first + count && c < m_table.columnCount; ++c)
            changes.append(CellChange{r, c, m_table.rows.at(r).at(c), emptyAtom});
    }
    if (!changes.isEmpty())
        m_undoStack->push(new DataEditorUndoCommand(this, DataEditorUndoCommand::RemoveColumns, changes));
    return true;
}

bool DataEditorModel::appendDataFromCsv(const QString& text)
{
    Data loaded = Data::parse(text);
    const bool header = loaded.hasHeader;
    loaded.rebuildVisibleRows(filtersInForce(), sortColumnsInForce());
    beginResetModel();
    if (m_table.columnCount > 0) {
        m_table.appendData(loaded);
        // The appended rows were filtered by their own file's column numbers, which a merge by
        // header text may have moved: the lists are built again over the merged columns.
        if (!filtersInForce().isEmpty() || !sortColumnsInForce().isEmpty())
            m_table.rebuildVisibleRows(filtersInForce(), sortColumnsInForce());
    } else {
        // Being read-only belongs to the editor, not to the text loaded, so the flag is carried
        // over to the new table.
        const bool readOnly = m_table.readOnly;
        m_table = loaded;
        m_table.readOnly = readOnly;
    }
    endResetModel();
    qDebug().noquote() << "DataEditorModel::appendDataFromCsv atom count:" << CellAtom::atomCount();
    return header;
}

QString DataEditorModel::text() const
{
    return m_table.text();
}

QString DataEditorModel::fileText(const QString& lineEnd, bool endLast) const
{
    return m_table.fileText(lineEnd, endLast);
}

void DataEditorModel::clear()
{
    beginResetModel();
    const bool readOnly = m_table.readOnly;
    m_table = Data();
    m_table.readOnly = readOnly;
    endResetModel();
    // The steps name rows and columns of the table just dropped; undoing one now would aim at
    // cells that are gone. Filters and sort columns stay set.
    m_undoStack->clear();
}

void DataEditorModel::setReadOnly(bool readOnly)
{
    if (m_table.readOnly == readOnly)
        return;
    // The item flags of all cells depend on this, so views are made to read everything again.
    beginResetModel();
    m_table.readOnly = readOnly;
    endResetModel();
}

bool DataEditorModel::setCell(int viewRow, int column, const CellAtom& value)
{
    const int row = tableRow(viewRow);
    if (row < 0 || column < 0 || column >= m_table.columnCount || value.isNull())
        return false;
    const CellAtom& old = m_table.rows.at(row).at(column);
    // The comparison uses the value as it would be stored, so a text that differs from the old one
    // only before that conversion creates no undo step.
    const CellAtom stored = singleCellValue(value);
    if (old == stored)
        return false;
    m_undoStack->push(new DataEditorUndoCommand(this, CellChange{row, column, old, stored}));
    return true;
}

CellAtomList DataEditorModel::columnValues(int column) const
{
    return m_table.columnValues(column);
}

CellAtomSet DataEditorModel::filterForColumn(int column) const
{
    CellAtomSet values;
    // The map holds one entry for each hidden value, with the entries of one column side by side,
    // so the walk stops at the next column number.
    for (auto it = m_filters.constFind(column); it != m_filters.constEnd() && it.key() == column; ++it)
        values.insert(it.value());
    return values;
}

void DataEditorModel::setFilterForColumn(int column, const CellAtomSet& values)
{
    if (filterForColumn(column) == values)
        return;
    // The whole set is replaced, so an empty one removes the column's filter. It is kept even
    // while filtering is off and takes effect once that is turned on.
    m_filters.remove(column);
    for (const CellAtom& value : values)
        m_filters.insert(column, value);
    if (m_filteringEnabled)
        refresh();
}

void DataEditorModel::setSortColumns(const QList<QPair<int, Qt::SortOrder>>& sortColumns)
{
    if (sortColumns == m_sortColumns)
        return;
    storeSortColumns(sortColumns);
    // With sorting off the list is just remembered for setSortingEnabled; with it on, the new
    // arrows need room, which the header view makes when the header data is announced.
    if (m_sortingEnabled) {
        beginResetModel();
        m_table.updateSorting(m_sortColumns);
        endResetModel();
        announceHeaderDecorations();
    }
}

void DataEditorModel::storeSortColumns(const SortColumns& sortColumns)
{
    m_sortColumns = sortColumns;
    // This lookup by column must mirror the list, so both are written here together.
    m_sortOrders.clear();
    for (const auto& key : sortColumns)
        m_sortOrders.insert(key.first, key.second);
}

void DataEditorModel::takeColumnSettings(const QVector<int>& removed, ColumnSettings& taken)
{
    // With columns 1 and 3 removed, column 4 becomes 2, since two removed numbers lie below it,
    // column 0 stays, and 3 gives -1. The binary search needs the removed numbers in ascending
    // order.
    const auto numberAfter = [&removed](int column) {
        const auto at = std::lower_bound(removed.cbegin(), removed.cend(), column);
        return at != removed.cend() && *at == column ? -1 : column - int(at - removed.cbegin());
    };
    taken = ColumnSettings();
    ColumnFilters filters;
    for (auto value = m_filters.cbegin(); value != m_filters.cend(); ++value) {
        const int column = numberAfter(value.key());
        if (column < 0)
            taken.filters.insert(value.key(), value.value());
        else
            filters.insert(column, value.value());
    }
    SortColumns sortColumns;
    // For a removed sort column its place in the sort list is noted too, as its rank among the
    // keys cannot be told from the column number.
    for (int i = 0; i < m_sortColumns.size(); ++i) {
        const int column = numberAfter(m_sortColumns.at(i).first);
        if (column < 0) {
            taken.sortColumns.append(m_sortColumns.at(i));
            taken.sortPlaces.append(i);
        } else {
            sortColumns.append(qMakePair(column, m_sortColumns.at(i).second));
        }
    }
    m_filters = filters;
    storeSortColumns(sortColumns);
}

void DataEditorModel::giveColumnSettings(const QVector<int>& inserted, ColumnSettings& taken)
{
    // Each inserted number is the new column's place in the finished table, ascending.
    const auto numberAfter = [&inserted](int column) {
        // The reverse of the renumbering in takeColumnSettings: with 1 and 3 inserted, column 2
        // first becomes 3, then 4, because the second comparison uses the number already moved.
        for (int place : inserted) {
            if (place <= column)
                ++column;
        }
        return column;
    };
    ColumnFilters filters;
    for (auto value = m_filters.cbegin(); value != m_filters.cend(); ++value)
        filters.insert(numberAfter(value.key()), value.value());
    for (auto value = taken.filters.cbegin(); value != taken.filters.cend(); ++value)
        filters.insert(value.key(), value.value());
    SortColumns sortColumns;
    for (const auto& key : qAsConst(m_sortColumns))
        sortColumns.append(qMakePair(numberAfter(key.first), key.second));
    // Keys go back in rising order of place, so each finds the earlier ones already there: with
    // places 0 and 2 and one key left, the first goes in front and the second after both. Taking
    // the smaller of place and length keeps the insertion inside a list that is shorter than
    // expected.
    for (int i = 0; i < taken.sortColumns.size(); ++i)
        sortColumns.insert(std::min(taken.sortPlaces.value(i, sortColumns.size()), int(sortColumns.size())),
                           taken.sortColumns.at(i));
    m_filters = filters;
    storeSortColumns(sortColumns);
    taken = ColumnSettings();
}

void DataEditorModel::swapColumnSettings(ColumnSettings& other)
{
    // No places are noted, because the lists change hands whole. A second call with the same
    // argument brings the first state back.
    ColumnSettings mine{m_filters, m_sortColumns, {}};
    m_filters = other.filters;
    storeSortColumns(other.sortColumns);
    other = mine;
}

void DataEditorModel::announceSortColumns(const SortColumns& before)
{
    if (m_sortColumns == before)
        return;
    // Labels are read from the header as it stands now, so callers come here after the table has
    // been rebuilt; the list they pass is the one from before the change.
    QStringList labels;
    for (const auto& key : qAsConst(m_sortColumns))
        labels << headerData(key.first, Qt::Horizontal, Qt::DisplayRole).toString();
    emit sortColumnsFollowed(m_sortColumns, labels);
}

void DataEditorModel::announceHeaderDecorations()
{
    if (m_table.columnCount > 0)
        emit headerDataChanged(Qt::Horizontal, 0, m_table.columnCount - 1);
}

void DataEditorModel::setFilteringEnabled(bool enabled)
{
    if (enabled == m_filteringEnabled)
        return;
    m_filteringEnabled = enabled;
    // Rows change only if a filter exists, but the filter buttons appear or vanish in every
    // section, so the header is announced either way.
    if (!m_filters.isEmpty())
        refresh();
    announceHeaderDecorations();
}

void DataEditorModel::setSortingEnabled(bool enabled)
{
    if (enabled == m_sortingEnabled)
        return;
    m_sortingEnabled = enabled;
    if (!m_sortColumns.isEmpty()) {
        beginResetModel();
        m_table.updateSorting(sortColumnsInForce());
        endResetModel();
        announceHeaderDecorations();
    }
}

void DataEditorModel::transpose()
{
    m_undoStack->push(new DataEditorUndoCommand(this, DataEditorUndoCommand::Transpose, CellChangeList()));
}

DataEditorMimeData* DataEditorModel::copySelection(const QItemSelection& selection) const
{
    int top = rowCount();
    int left = columnCount();
    int bottom = 0;
    int right = 0;
    // Takes the rectangle around all ranges, so cells between two separate ranges are copied too.
    // Rows go in view order and hidden ones are left out. An empty selection yields no rows.
    for (const QItemSelectionRange& range : selection) {
        top = std::min(top, range.top());
        left = std::min(left, range.left());
        bottom = std::max(bottom, range.bottom());
        right = std::max(right, range.right());
    }
    QVector<CellAtomList> rows;
    for (int viewRow = std::max(top, 0); viewRow <= bottom; ++viewRow) {
        const int r = tableRow(viewRow);
        if (r < 0)
            continue;
        const CellAtomList& source = m_table.rows.at(r);
        if (left <= 0 && right >= source.size() - 1) {
            // A whole row is shared, not copied cell by cell.
            rows.append(source);
            continue;
        }
        CellAtomList row;
        row.reserve(right - left + 1);
        for (int c = std::max(left, 0); c <= right && c < source.size(); ++c)
            row.append(source.at(c));
        rows.append(row);
    }
    return new DataEditorMimeData(rows);
}

void DataEditorModel::paste(const QItemSelection& selection, const QString& text)
{
    paste(selection, Data::parseBlock(text));
}

void DataEditorModel::paste(const QItemSelection& selection, const QMimeData* data)
{
    if (!data)
        return;
    if (const auto* own = qobject_cast<const DataEditorMimeData*>(data))
        paste(selection, own->rows);
    else if (data->hasText())
        paste(selection, data->text());
}

void DataEditorModel::paste(const QItemSelection& selection, const QVector<CellAtomList>& block)
{
    const int blockRows = block.size();
    const int blockColumns = blockRows > 0 ? block.first().size() : 0;
    if (blockRows == 0 || blockColumns == 0)
        return;
    // The first row sets the block's width; shorter rows are filled up with empty cells and longer
    // ones are cut.
    const auto blockCell = [&](int i, int j) { return block.at(i).value(j, emptyAtom); };

    CellChangeList changes;
    // More than one selected cell is filled by repeating the block; a single cell, or none, is
    // just the top left corner where the block lands.
    const bool tiling = selection.size() > 1 ||
                        (selection.size() == 1 && (selection.first().height() > 1 || selection.first().width() > 1));
    if (tiling) {
        // The pattern starts at the top left of all ranges together, so separate ranges continue
        // one tiling. A block of two rows over view rows 4 to 7 gives block rows 0, 1, 0, 1.
        int r0 = rowCount();
        int c0 = columnCount();
        for (const QItemSelectionRange& range : selection) {
            r0 = std::min(r0, range.top());
            c0 = std::min(c0, range.left());
        }
        for (const QItemSelectionRange& range : selection) {
            for (int r = std::max(range.top(), 0); r <= range.bottom() && r < rowCount(); ++r) {
                const int row = tableRow(r);
                for (int c = std::max(range.left(), 0); c <= range.right() && c < columnCount(); ++c)
                    changes.append(CellChange{row, c, m_table.rows.at(row).at(c),
                                              blockCell((r - r0) % blockRows, (c - c0) % blockColumns)});
            }
        }
    } else {
        const int anchorRow = selection.isEmpty() ? 0 : selection.first().top();
        const int anchorColumn = selection.isEmpty() ? 0 : selection.first().left();
        if (anchorRow < 0 || anchorColumn < 0)
            return;
        // What reaches past the table is dropped, as pasting adds no rows or columns: five rows
        // pasted at view row 8 of 10 change two.
        const int rows = std::min(blockRows, rowCount() - anchorRow);
        const int columns = std::min(blockColumns, columnCount() - anchorColumn);
        for (int i = 0; i < rows; ++i) {
            const int row = tableRow(anchorRow + i);
            for (int j = 0; j < columns; ++j)
                changes.append(
                    CellChange{row, anchorColumn + j, m_table.rows.at(row).at(anchorColumn + j), blockCell(i, j)});
        }
    }
    // Changes hold table rows, so the step stays valid when sorting or filtering reorders the view
    // afterwards.
    pushCellChanges(changes);
}

void DataEditorModel::pushCellChanges(const CellChangeList& changes)
{
    if (changes.isEmpty())
        return;
    // Shared until a value has to change, which only a replacement holding a tab or a line end makes.
    CellChangeList stored = changes;
    for (int i = 0; i < stored.size(); ++i) {
        const CellAtom value = singleCellValue(stored.at(i).newValue);
        if (value != stored.at(i).newValue)
            stored[i].newValue = value;
    }
    m_undoStack->push(new DataEditorUndoCommand(this, DataEditorUndoCommand::Cells, stored));
}

void DataEditorModel::deleteSelection(const QItemSelection& selection)
{
    // Each cell once, however the ranges overlap: a row or column counts as full only when every one
    // of its cells was selected.
    std::map<int, std::set<int>> columnsOfRow;
    std::map<int, std::set<int>> rowsOfColumn;
    for (const auto& cell : selectedCells(selection, rowCount(), columnCount())) {
        const int row = tableRow(cell.first);
        columnsOfRow[row].insert(cell.second);
        rowsOfColumn[cell.second].insert(row);
    }
    std::set<int> fullColumns;
    for (const auto& column : rowsOfColumn) {
        // Measured against all table rows, not the shown ones: while a filter hides a row, a
        // column selected from top to bottom is not full and stays in the table.
        if (int(column.second.size()) == m_table.rowCount)
            fullColumns.insert(column.first);
    }
    CellChangeList clearList;
    CellChangeList columnList;
    CellChangeList rowList;
    std::set<int> fullRows;
    for (const auto& row : columnsOfRow) {
        if (int(row.second.size()) == m_table.columnCount) {
            fullRows.insert(row.first);
            continue;
        }
        for (int column : row.second)
            clearList.append(CellChange{row.first, column, m_table.rows.at(row.first).at(column), emptyAtom});
    }
    for (int column : fullColumns) {
        for (int r = 0; r < m_table.rowCount; ++r)
            columnList.append(CellChange{r, column, m_table.rows.at(r).at(column), emptyAtom});
    }
    for (int row : fullRows) {
        // The columns are gone by the time the rows are removed, so the row changes use the
        // numbers left by then: with column 1 of four removed, columns 0, 2 and 3 are recorded as
        // 0, 1 and 2. If every column is full, no row change remains and the column removal does
        // it all.
        int shift = 0;
        for (int c = 0; c < m_table.columnCount; ++c) {
            if (fullColumns.count(c)) {
                ++shift;
                continue;
            }
            rowList.append(CellChange{row, c - shift, m_table.rows.at(row).at(c), emptyAtom});
        }
    }
    if (clearList.isEmpty() && columnList.isEmpty() && rowList.isEmpty())
        return;
    // The children belong to the parent and run in the order they are made, and backwards on undo,
    // so the whole deletion is one step and the column numbers fit both ways.
    auto* parent = new QUndoCommand;
    if (!clearList.isEmpty())
        new DataEditorUndoCommand(this, DataEditorUndoCommand::Cells, clearList, parent);
    if (!columnList.isEmpty())
        new DataEditorUndoCommand(this, DataEditorUndoCommand::RemoveColumns, columnList, parent);
    if (!rowList.isEmpty())
        new DataEditorUndoCommand(this, DataEditorUndoCommand::RemoveRows, rowList, parent);
    m_undoStack->push(parent);
}

void DataEditorModel::refresh()
{
    beginResetModel();
    m_table.rebuildVisibleRows(filtersInForce(), sortColumnsInForce());
    endResetModel();
}

void DataEditorModel::normalizeAndRefresh()
{
    m_table.normalize();
    refresh();
}

void DataEditorModel::setCellSizeHint(const QModelIndex& index, const QSize& size)
{
    if (index.isValid())
        cellAt(index.row(), index.column()).setSizeHint(size);
}

QMimeData* DataEditorModel::columnMimeData(int column) const
{
    // Switches itemData to the column's description while the base class encodes the index. Row 0
    // merely supplies an index, since that description uses the column alone.
    m_columnDragActive = true;
    QMimeData* mime = QAbstractTableModel::mimeData({index(0, column)});
    m_columnDragActive = false;
    return mime;
}

DocumentPosition DataEditorModel::positionForIndex(const DocumentHandleRef& document, const QModelIndex& index) const
{
    return DocumentPosition::fromLineColumn(document, tableRow(index.row()), index.column());
}

QModelIndex DataEditorModel::indexForPosition(const DocumentPosition& position) const
{
    // A row hidden by a filter is not in the list, so its position has no index.
    const int viewRow = m_table.visibleRows.indexOf(position.line());
    if (viewRow < 0 || position.line() < 0)
        return QModelIndex();
    return index(viewRow, position.column());
}

void DataEditorModel::redoCommand(DataEditorUndoCommand* command)
{
    const CellChangeList& changes = command->changes();
    switch (command->kind()) {
    case DataEditorUndoCommand::Cells: {
        CellChangeList changed;
        if (m_table.applyChanges(changes, &changed))
            cellsChanged(changed);
        break;
    }
    case DataEditorUndoCommand::Transpose: {
        const SortColumns before = m_sortColumns;
        beginResetModel();
        const bool readOnly = m_table.readOnly;
        m_table = m_table.transpose();
        m_table.readOnly = readOnly;
        // The columns are rows now: what named them waits in the step until the table turns back.
        swapColumnSettings(command->columnSettings());
        m_table.rebuildVisibleRows(filtersInForce(), sortColumnsInForce());
        endResetModel();
        announceSortColumns(before);
        break;
    }
    case DataEditorUndoCommand::InsertRows:
        if (m_table.insertRows(changes))
            normalizeAndRefresh();
        break;
    case DataEditorUndoCommand::InsertColumns:
        insertColumnsOf(command);
        break;
    case DataEditorUndoCommand::RemoveRows:
        if (m_table.removeRows(changes))
            normalizeAndRefresh();
        break;
    case DataEditorUndoCommand::RemoveColumns:
        removeColumnsOf(command);
        break;
    default:
        break;
    }
}

void DataEditorModel::undoCommand(DataEditorUndoCommand* command)
{
    const CellChangeList& changes = command->changes();
    switch (command->kind()) {
    case DataEditorUndoCommand::Cells: {
        CellChangeList changed;
        if (m_table.revertChanges(changes, &changed))
            cellsChanged(changed);
        break;
    }
    case DataEditorUndoCommand::Transpose:
        // Turning the table a second time gives the first layout, and the swap of settings is its
        // own reverse, so undo is the same as redo.
        redoCommand(command);
        break;
    case DataEditorUndoCommand::InsertRows:
        if (m_table.removeRows(changes))
            normalizeAndRefresh();
        break;
    case DataEditorUndoCommand::InsertColumns:
        removeColumnsOf(command);
        break;
    case DataEditorUndoCommand::RemoveRows:
        // The rows are put back first and then take their old values from the recorded changes;
        // both happen before the refresh, which sorts and filters by those values.
        if (m_table.insertRows(changes)) {
            m_table.revertChanges(changes);
            normalizeAndRefresh();
        }
        break;
    case DataEditorUndoCommand::RemoveColumns:
        insertColumnsOf(command, true);
        break;
    default:
        break;
    }
}

void DataEditorModel::insertColumnsOf(DataEditorUndoCommand* command, bool restoreCells)
{
    const SortColumns before = m_sortColumns;
    QVector<int> columns;
    if (!m_table.insertColumns(command->changes(), &columns))
        return;
    if (restoreCells)
        m_table.revertChanges(command->changes());
    // Filters and sort columns get their new numbers, and a returning column its own settings,
    // before the refresh reads them; the other way round, rows would be filtered by the wrong
    // column.
    giveColumnSettings(columns, command->columnSettings());
    normalizeAndRefresh();
    announceSortColumns(before);
}

void DataEditorModel::removeColumnsOf(DataEditorUndoCommand* command)
{
    const SortColumns before = m_sortColumns;
    QVector<int> columns;
    if (!m_table.removeColumns(command->changes(), &columns))
        return;
    // Settings of the removed columns move into the command, where undo finds them again through
    // insertColumnsOf.
    takeColumnSettings(columns, command->columnSettings());
    normalizeAndRefresh();
    announceSortColumns(before);
}

void DataEditorModel::cellsChanged(const CellChangeList& changed)
{
    const ColumnFilters filters = filtersInForce();
    const SortColumns sortColumns = sortColumnsInForce();
    const auto isSortKey = [&sortColumns](int column) {
        return std::any_of(sortColumns.cbegin(), sortColumns.cend(),
                           [column](const QPair<int, Qt::SortOrder>& key) { return key.first == column; });
    };
    // The data rows that a changed value may hide, show or move.
    std::set<int> replaced;
    for (const CellChange& change : changed) {
        // Row 0 is left out when it holds the labels; a change in a column that neither filters
        // nor sorts cannot move its row.
        if (change.row >= (m_table.hasHeader ? 1 : 0) && (filters.contains(change.column) || isSortKey(change.column)))
            replaced.insert(change.row);
    }
    // With more than one such row the index update is skipped altogether, since the rebuild covers
    // it. The rebuild resets the model and sends no dataChanged, so changed labels are announced
    // by hand.
    if (replaced.size() > 1 || !m_table.reindexCells(changed)) {
        // A header row that came or went, or many rows to place: they are placed anew, all at once.
        normalizeAndRefresh();
        announceLabels(changed);
        return;
    }
    // The row moves first, because announceCells looks up view rows in the list as it is after the
    // move.
    if (!replaced.empty())
        placeChangedRow(*replaced.begin(), filters, sortColumns);
    announceCells(changed, !sortColumns.isEmpty());
}

void DataEditorModel::placeChangedRow(int row, const ColumnFilters& filters, const SortColumns& sortColumns)
{
    // A negative place stands for hidden: from -1 to 4 shows the row, from 4 to -1 hides it, and
    // equal places need nothing, hidden both times included.
    const Data::RowPlace place = m_table.placeOfChangedRow(row, filters, sortColumns);
    if (place.from == place.to)
        return;
    // From 2 to 5 the target passed to Qt is 6, from 5 to 2 it is 2; the list itself changes
    // between the begin and end calls, as QAbstractItemModel demands.
    if (place.from >= 0 && place.to >= 0) {
        // Counted in the rows before the move: below its old place, the row goes one further down.
        beginMoveRows(QModelIndex(), place.from, place.from, QModelIndex(), place.to > place.from ? place.to + 1 : place.to);
        m_table.moveVisibleRow(row, place);
        endMoveRows();
    } else if (place.from >= 0) {
        beginRemoveRows(QModelIndex(), place.from, place.from);
        m_table.moveVisibleRow(row, place);
        endRemoveRows();
    } else {
        beginInsertRows(QModelIndex(), place.to, place.to);
        m_table.moveVisibleRow(row, place);
        endInsertRows();
    }
}

void DataEditorModel::announceCells(const CellChangeList& changed, bool sorted)
{
    // Views repaint the changed cells, row by row, and keep their current cell.
    std::map<int, std::pair<int, int>> columnsOfRow;
    // Each row keeps its lowest and highest changed column, so changes in columns 1 and 4 go out
    // as one signal for 1 to 4, unchanged cells between included.
    for (const CellChange& change : changed) {
        auto found = columnsOfRow.find(change.row);
        if (found == columnsOfRow.end())
            columnsOfRow.emplace(change.row, std::make_pair(change.column, change.column));
        else
            found->second = {std::min(found->second.first, change.column), std::max(found->second.second, change.column)};
    }
    QVector<int> viewRowOf;
    // In a sorted table a row has to be searched for from the start of the list; for more than 16
    // rows one pass that builds the reverse list, -1 for hidden, replaces the many searches.
    if (sorted && columnsOfRow.size() > 16) {
        viewRowOf.fill(-1, m_table.rowCount);
        for (int viewRow = 0; viewRow < m_table.visibleRows.size(); ++viewRow)
            viewRowOf[m_table.visibleRows.at(viewRow)] = viewRow;
    }
    for (const auto& row : columnsOfRow) {
        int viewRow;
        if (!viewRowOf.isEmpty()) {
            viewRow = viewRowOf.at(row.first);
        } else if (sorted) {
            viewRow = m_table.visibleRows.indexOf(row.first);
        } else {
            // Unsorted, the shown rows are in table order.
            const auto at = std::lower_bound(m_table.visibleRows.cbegin(), m_table.visibleRows.cend(), row.first);
            viewRow = at != m_table.visibleRows.cend() && *at == row.first ? int(at - m_table.visibleRows.cbegin()) : -1;
        }
        if (viewRow >= 0)
            emit dataChanged(index(viewRow, row.second.first), index(viewRow, row.second.second),
                             {Qt::DisplayRole, Qt::EditRole});
    }
}

void DataEditorModel::announceLabels(const CellChangeList& changes)
{
    if (!m_table.hasHeader || rowCount() == 0)
        return;
    int first = -1;
    int last = -1;
    for (const CellChange& change : changes) {
        if (change.row != 0 || change.column >= m_table.columnCount)
            continue;
        first = first < 0 ? change.column : std::min(first, change.column);
        last = std::max(last, change.column);
    }
    // The slot is called directly, without dataChanged, because the reset before this already made
    // views read the cells again.
    if (first >= 0)
        onDataChanged(index(0, first), index(0, last));
}

void DataEditorModel::onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    // View row 0 carries the labels when the table has a header, so a change that starts lower
    // leaves them alone.
    if (!m_table.hasHeader || topLeft.row() != 0)
        return;
    const CellAtomList& header = m_table.rows.first();
    for (int c = topLeft.column(); c <= bottomRight.column() && c < header.size(); ++c)
        emit labelChanged(c, header.at(c));
    // This also lets the header view widen a section whose new label no longer fits.
    emit headerDataChanged(Qt::Horizontal, topLeft.column(), bottomRight.column());
}

void DataEditorModel::onUndoStackCleanChanged(bool clean)
{
    emit modificationChanged(!clean);
}
