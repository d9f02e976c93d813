// Filtering and sorting of a table's visible rows: the rows themselves never move.
#include "workbench/dataeditor/Data.h"

#include <QBitArray>
#include <QDebug>
#include <QElapsedTimer>
#include <QSet>
#include <QStringView>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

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

// The place of each text of a column among the column's texts in the order RowLessThan gives them:
// texts equal without regard to case share a rank. Indexed by row number; only the given rows are
// ranked. Each distinct text is compared with others, not each row: in a column of few values a sort
// compares numbers almost only, and in a column of distinct values the texts are reached through one
// list of them rather than through every row.
QVector<int> textRanks(const Data& table, QVector<int>::const_iterator first, QVector<int>::const_iterator last,
                       int column)
{
    // An interned text is one string, so its address names it: each cell as (its text, its row).
    using Cell = std::pair<const QString*, int>;
    std::vector<Cell> cells;
    cells.reserve(size_t(last - first));
    for (auto row = first; row != last; ++row)
        cells.emplace_back(&table.rows.at(*row).at(column).textRef(), *row);
    std::sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
        return a.first != b.first ? std::less<const QString*>()(a.first, b.first) : a.second < b.second;
    });
    // The distinct texts, and for each cell the number of its text among them. The texts are compared
    // through views kept side by side, each one step from its characters.
    std::vector<QStringView> texts;
    // Whether case folding leaves the text as it is: ASCII without capitals, as numbers, dates and
    // times are. Two such texts compare without folding, which gives the same answer at less cost.
    std::vector<char> unfolded;
    std::vector<int> textOfCell(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i == 0 || cells[i].first != cells[i - 1].first) {
            const QStringView text(*cells[i].first);
            texts.push_back(text);
            unfolded.push_back(std::all_of(text.cbegin(), text.cend(), [](QChar c) {
                return c.unicode() < 0x80 && !(c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
            }));
        }
        textOfCell[i] = int(texts.size()) - 1;
    }
    std::vector<int> order(texts.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    const auto compare = [&texts, &unfolded](int a, int b) {
        const bool fold = !unfolded[size_t(a)] || !unfolded[size_t(b)];
        return texts[size_t(a)].compare(texts[size_t(b)], fold ? Qt::CaseInsensitive : Qt::CaseSensitive);
    };
    std::sort(order.begin(), order.end(), [&compare](int a, int b) { return compare(a, b) < 0; });
    std::vector<int> rankOfText(texts.size());
    int rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && compare(order[i - 1], order[i]) != 0)
            ++rank;
        rankOfText[size_t(order[i])] = rank;
    }
    QVector<int> ranks(table.rowCount, 0);
    for (size_t i = 0; i < cells.size(); ++i)
        ranks[cells[i].second] = rankOfText[size_t(textOfCell[i])];
    return ranks;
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
        const ColumnIndex& index = columnIndex(column);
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
    // The order of RowLessThan, with each key's texts ranked once beforehand.
    const auto first = visibleRows.begin() + (hasHeader ? 1 : 0);
    const SortColumns keys = keysInTable(sortColumns, columnCount);
    std::vector<std::pair<QVector<int>, bool>> ranks;
    for (const auto& key : keys)
        ranks.emplace_back(textRanks(*this, first, visibleRows.cend(), key.first), key.second == Qt::DescendingOrder);
    qDebug().noquote() << "Data::updateSorting() lt" << timer.elapsed();
    std::sort(first, visibleRows.end(), [&ranks](int a, int b) {
        for (const auto& key : ranks) {
            const int rankA = key.first.at(a);
            const int rankB = key.first.at(b);
            if (rankA != rankB)
                return key.second ? rankA > rankB : rankA < rankB;
        }
        return a < b;
    });
    qDebug().noquote() << "Data::updateSorting()   " << timer.elapsed();
}

Data::RowPlace Data::placeOfChangedRow(int row, const ColumnFilters& filters, const SortColumns& sortColumns) const
{
    RowPlace place;
    place.from = sortColumns.isEmpty() ? -1 : visibleRows.indexOf(row);
    const auto inFiltered = std::lower_bound(filteredRows.cbegin(), filteredRows.cend(), row);
    const int filteredAt = int(inFiltered - filteredRows.cbegin());
    if (sortColumns.isEmpty() && inFiltered != filteredRows.cend() && *inFiltered == row)
        place.from = filteredAt;
    const CellAtomList& cells = rows.at(row);
    for (auto hidden = filters.cbegin(); hidden != filters.cend(); ++hidden) {
        if (hidden.key() >= 0 && hidden.key() < columnCount && cells.at(hidden.key()) == hidden.value())
            return place;
    }
    if (sortColumns.isEmpty()) {
        // Unsorted, the visible rows are the filtered rows in row order.
        place.to = filteredAt;
        return place;
    }
    // A binary search over the other visible rows, which keep their order.
    const RowLessThan lessThan(*this, sortColumns);
    const auto other = [&](int i) { return visibleRows.at(place.from >= 0 && i >= place.from ? i + 1 : i); };
    int low = hasHeader ? 1 : 0;
    int high = visibleRows.size() - (place.from >= 0 ? 1 : 0);
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (lessThan(other(middle), row))
            low = middle + 1;
        else
            high = middle;
    }
    place.to = low;
    return place;
}

void Data::moveVisibleRow(int row, const RowPlace& place)
{
    if (place.from >= 0)
        visibleRows.remove(place.from);
    if (place.to >= 0)
        visibleRows.insert(place.to, row);
    const auto inFiltered = std::lower_bound(filteredRows.begin(), filteredRows.end(), row);
    const bool wasFiltered = inFiltered != filteredRows.end() && *inFiltered == row;
    if (wasFiltered && place.to < 0)
        filteredRows.erase(inFiltered);
    else if (!wasFiltered && place.to >= 0)
        filteredRows.insert(inFiltered, row);
    visibleRowCount = visibleRows.size();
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
