// Filtering and sorting of a table's visible rows: the rows themselves never move.
#include "workbench/dataeditor/Data.h"

#include <QBitArray>
#include <QDebug>
#include <QElapsedTimer>
#include <QSet>

#include <algorithm>

namespace {

// The keys of columns the table still has; a key for a removed column is skipped, not an error.
SortColumns keysInTable(const SortColumns& sortColumns, int columnCount)
{
    SortColumns keys;
    for (const auto& key : sortColumns) {
        if (key.first >= 0 && key.first < columnCount)
            keys.append(key);
    }
    return keys;
}

} // namespace

void Data::rebuildVisibleRows(const ColumnFilters& filters, const SortColumns& sortColumns)
{
    QElapsedTimer total;
    total.start();
    QElapsedTimer step;
    step.start();

    if (filters.isEmpty()) {
        filteredRows.resize(rowCount);
        for (int r = 0; r < rowCount; ++r)
            filteredRows[r] = r;
        visibleRows = filteredRows;
        visibleRowCount = visibleRows.size();
        if (!sortColumns.isEmpty())
            updateSorting(sortColumns);
        return;
    }

    QVector<int> hiddenRows;
    const QList<int> columns = filters.uniqueKeys();
    for (int column : columns) {
        if (column < 0 || column >= columnIndex.size())
            continue;
        const ColumnIndex& index = columnIndex.at(column);
        for (auto value = filters.constFind(column); value != filters.constEnd() && value.key() == column; ++value) {
            const auto rows = index.constFind(value.value());
            if (rows != index.constEnd())
                rows.value().forEach([&hiddenRows](int row) { hiddenRows.append(row); });
        }
    }
    qDebug().noquote() << "1. ===> baseRows" << total.elapsed() << step.elapsed();
    step.restart();

    QBitArray shown(rowCount, true);
    for (int row : qAsConst(hiddenRows))
        shown.clearBit(row);
    if (hasHeader && rowCount > 0)
        shown.setBit(0);
    qDebug().noquote() << "2. ===> toSet   " << total.elapsed() << step.elapsed();
    step.restart();

    filteredRows.clear();
    filteredRows.reserve(rowCount - hiddenRows.size());
    for (int r = 0; r < rowCount; ++r) {
        if (shown.testBit(r))
            filteredRows.append(r);
    }
    visibleRows = filteredRows;
    visibleRowCount = visibleRows.size();
    qDebug().noquote() << "2. ===> toList  " << total.elapsed() << step.elapsed();
    step.restart();

    if (!sortColumns.isEmpty())
        updateSorting(sortColumns);
}

void Data::updateSorting(const SortColumns& sortColumns)
{
    if ((hasHeader && visibleRowCount <= 2) || (!hasHeader && visibleRowCount <= 1))
        return;
    visibleRows = filteredRows;
    QElapsedTimer timer;
    timer.start();
    const RowLessThan lessThan(*this, sortColumns);
    qDebug().noquote() << "Data::updateSorting() lt" << timer.elapsed();
    std::sort(visibleRows.begin() + (hasHeader ? 1 : 0), visibleRows.end(), lessThan);
    qDebug().noquote() << "Data::updateSorting()   " << timer.elapsed();
}

RowLessThan::RowLessThan(const Data& table, const SortColumns& sortColumns)
    : m_table(table), m_sortColumns(keysInTable(sortColumns, table.columnCount))
{
}

bool RowLessThan::operator()(int a, int b) const
{
    const CellAtomList& rowA = m_table.rows.at(a);
    const CellAtomList& rowB = m_table.rows.at(b);
    for (const auto& key : m_sortColumns) {
        const CellAtom& cellA = rowA.at(key.first);
        const CellAtom& cellB = rowB.at(key.first);
        if (cellA == cellB)
            continue;
        // Simple case folding, code unit by code unit: no collation and no numbers, so 10 sorts
        // before 9 and the empty text first.
        const int g = QString::compare(cellA.textRef(), cellB.textRef(), Qt::CaseInsensitive);
        if (g == 0)
            continue;
        return key.second == Qt::AscendingOrder ? g < 0 : g > 0;
    }
    return a < b;
}
