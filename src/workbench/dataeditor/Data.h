#pragma once

#include "workbench/dataeditor/CellAtom.h"

#include <QList>
#include <QMultiHash>
#include <QPair>
#include <QString>
#include <QVector>

// One cell change of an undo record: a table row (never a view row), a column, and the atoms before
// and after.
struct CellChange
{
    int row = 0;
    int column = 0;
    CellAtom oldValue;
    CellAtom newValue;
};

using CellChangeList = QVector<CellChange>;

// Column number to the values whose rows are hidden; an empty map hides nothing.
using ColumnFilters = QMultiHash<int, CellAtom>;
// The sort keys, primary first.
using SortColumns = QList<QPair<int, Qt::SortOrder>>;

// The rows of one value in one column. Most values of a data file repeat, so the first row is kept
// in place and only further rows take a list.
struct ValueRows
{
    int first = -1;
    QVector<int> more;

    void add(int row)
    {
        if (first < 0)
            first = row;
        else
            more.append(row);
    }
    template <typename Each>
    void forEach(Each each) const
    {
        if (first >= 0)
            each(first);
        for (int row : more)
            each(row);
    }
};

// Per column, each distinct value of the data rows with the rows that hold it.
using ColumnIndex = QHash<CellAtom, ValueRows>;

// The table of one open data document: rows of atoms in file order, whether row 0 is a header, and
// beside the rows the lists of the rows a view shows and in which order, so that filtering and
// sorting never reorder the file. Emits nothing and knows no views; the table model drives it.
class Data
{
public:
    int rowCount = 0;
    int columnCount = 0;
    QVector<CellAtomList> rows;
    // Row 0 labels the columns; it is shown like any row but never filtered or sorted.
    bool hasHeader = false;
    bool readOnly = false;
    int visibleRowCount = 0;
    // The rows that pass the column filters, ascending.
    QVector<int> filteredRows;
    // The filtered rows in display order: view row i shows table row visibleRows[i].
    QVector<int> visibleRows;
    // Per column, every value of the data rows with its rows; the header row is not in it.
    QVector<ColumnIndex> columnIndex;

    // Tab-delimited text to a table (lines end at CR LF, CR or LF; empty lines are dropped; every TAB
    // separates). The row lists stay empty until rebuildVisibleRows.
    static Data parse(const QString& text);
    // A block to paste: unlike a file, an interior empty line is a row of one empty cell and one
    // final line end is ignored; a text of only line ends is no block. Rows are padded to the
    // widest.
    static QVector<CellAtomList> parseBlock(const QString& text);

    // Detects the header row, pads the rows and rebuilds the column index.
    void normalize();
    // Appends another table, whose row lists are already built; columns are matched by header
    // text when both tables have a header row, else by position.
    void appendData(const Data& other);
    Data transpose() const;

    bool applyChanges(const CellChangeList& changes);
    bool revertChanges(const CellChangeList& changes);
    bool insertRows(const CellChangeList& changes);
    bool insertColumns(const CellChangeList& changes);
    bool removeRows(const CellChangeList& changes);
    bool removeColumns(const CellChangeList& changes);

    // The distinct values of a column's data rows, in no defined order.
    CellAtomList columnValues(int column) const;

    // Filtering and sorting of the visible rows. Entries naming a column the table no longer has
    // are skipped (they stay stored with the model and apply again once the column is back).
    void rebuildVisibleRows(const ColumnFilters& filters, const SortColumns& sortColumns);
    void updateSorting(const SortColumns& sortColumns);

    // A, B, ..., Z, AA, ...: the labels of a table without a header row.
    static QString columnLetters(int column);
};

// The written text form: cells joined by "\t", rows by "\r\n", no line end after the last row.
QString rowsToText(const QVector<CellAtomList>& rows);
// True when no cell of the row reads as a number.
bool isHeaderRow(const CellAtomList& row);

// The order of a sort: the keys in turn, by case-folded text, then the row number.
class RowLessThan
{
public:
    RowLessThan(const Data& table, const SortColumns& sortColumns);
    bool operator()(int a, int b) const;

private:
    const Data& m_table;
    SortColumns m_sortColumns;
};
