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

// What a table is filtered and sorted by. A step of the undo history that takes columns away keeps
// here what named them, to give it back with the columns; a transpose keeps the other table's.
struct ColumnSettings
{
    ColumnFilters filters;
    SortColumns sortColumns;
    // Where each of sortColumns stood among the keys when its column was taken away.
    QVector<int> sortPlaces;
};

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
    // The order of the rows of one value means nothing, so the last one fills the gap.
    void remove(int row)
    {
        if (first == row) {
            first = more.isEmpty() ? -1 : more.takeLast();
            return;
        }
        const int at = more.indexOf(row);
        if (at < 0)
            return;
        more[at] = more.last();
        more.removeLast();
    }
    bool isEmpty() const { return first < 0; }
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
    // How many cells each row had in its text (empty: every row is as wide as the table). The table
    // pads short rows for the view; the written text leaves a row's padding out until a cell of it
    // holds a value, so a row nobody changed is written as it was read.
    QVector<int> readWidths;
    // The line end each row had in its text (lineEndCode; empty: none known), so that a file of mixed
    // line ends is written as it was read. A row without one takes the file's line end.
    QByteArray readEnds;
    // The read widths and line ends of the table this one was transposed from: transposed back, its
    // rows are written as they were read again.
    QVector<int> transposedWidths;
    QByteArray transposedEnds;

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

    // With `changed`, each cell that took another atom is noted there as (row, column, the atom it
    // held, the atom it holds now), in the order of the change.
    bool applyChanges(const CellChangeList& changes, CellChangeList* changed = nullptr);
    bool revertChanges(const CellChangeList& changes, CellChangeList* changed = nullptr);
    // Brings the column index and the header flag up to date after the noted cell changes, touching
    // only those cells: an edit in a table of a million rows costs what it costs in ten. False when
    // the header row came or went, which moves every row in or out of the index: then normalize.
    bool reindexCells(const CellChangeList& changed);
    bool insertRows(const CellChangeList& changes);
    // With `columns`, the columns as they were put in (each its new number) or taken away (each its
    // old number), ascending: the column settings follow them.
    bool insertColumns(const CellChangeList& changes, QVector<int>* columns = nullptr);
    bool removeRows(const CellChangeList& changes);
    bool removeColumns(const CellChangeList& changes, QVector<int>* columns = nullptr);

    // Every value of a column's data rows with the rows that hold it; the header row is not in it,
    // and a column outside the table has an empty one. Made when first asked for (to filter the
    // column or list its values) and kept current from then on: a file opens without indexing
    // columns that nobody filters.
    const ColumnIndex& columnIndex(int column) const;
    // The distinct values of a column's data rows, in no defined order.
    CellAtomList columnValues(int column) const;

    // Filtering and sorting of the visible rows. Entries naming a column the table does not have
    // are skipped.
    void rebuildVisibleRows(const ColumnFilters& filters, const SortColumns& sortColumns);
    void updateSorting(const SortColumns& sortColumns);
    // A data row whose cells changed, placed anew without a rebuild: `from` is its view row before
    // (-1 while hidden) and `to` where it belongs now among the other visible rows (-1 when the
    // filters hide it). The lists are not changed; moveVisibleRow does that.
    struct RowPlace
    {
        int from = -1;
        int to = -1;
    };
    RowPlace placeOfChangedRow(int row, const ColumnFilters& filters, const SortColumns& sortColumns) const;
    void moveVisibleRow(int row, const RowPlace& place);

    // A, B, ..., Z, AA, ...: the labels of a table without a header row.
    static QString columnLetters(int column);

    // The written text form of the whole table (see rowsToText), each row no wider than it was read
    // unless a cell beyond holds a value.
    QString text() const;
    // text() as a save writes it: each row ended by the line end it was read with (else lineEnd), and
    // with endLast the last row too.
    QString fileText(const QString& lineEnd, bool endLast) const;

private:
    bool firstRowIsHeader() const;

    // Per column, its index once made; the flags say which are made.
    mutable QVector<ColumnIndex> m_columnIndex;
    mutable QVector<bool> m_columnIndexed;
};

// The written text form: cells joined by "\t", rows by "\r\n", no line end after the last row. With
// `widths`, row r ends after its last cell that holds a value or after widths[r] cells, whichever is
// later.
QString rowsToText(const QVector<CellAtomList>& rows, const QVector<int>& widths = {});
// The codes of readEnds: 0 none known, 1 CR LF, 2 LF, 3 CR.
char lineEndCode(const QString& end);
// The value as one cell can hold it: the written form keeps cells apart by tabs and rows by line
// ends, so each tab, CR, LF or CR LF typed or replaced into a value becomes one blank. The value
// itself when it holds none.
CellAtom singleCellValue(const CellAtom& value);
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
