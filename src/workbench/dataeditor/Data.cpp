/*
 * Turns tab-delimited text into rows of shared cell atoms, edits those rows, and writes them back
 * with the row widths and line ends they were read with. Parsing splits text into lines and cells,
 * then normalize pads the rows, detects the header and drops the column indexes, which are rebuilt
 * on demand. Cell edits can go through applyChanges or revertChanges and then reindexCells.
 * Inserting or removing rows and columns leaves the header flag, the indexes and the visible row
 * lists as they were, so the caller must bring those up to date afterwards. Read widths and line
 * ends count only while there is one for each row.
 */
#include "workbench/dataeditor/Data.h"

#include <QLocale>
#include <QSet>

#include <algorithm>
#include <utility>

namespace {

bool isLineEnd(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// Every line of the text with its line end removed (CR LF being one end); empty lines included.
// The last piece is what follows the last line end (empty when the text ends with one).
QVector<QStringRef> splitAllLines(const QString& text)
{
    // The pieces point into the caller's string, which must outlive them. "a\r\nb\r" gives "a",
    // "b" and an empty last piece; an empty text gives one empty piece, so the result is never
    // empty.
    QVector<QStringRef> lines;
    const QChar* data = text.constData();
    const int size = text.size();
    int start = 0;
    for (int i = 0; i < size; ++i) {
        if (!isLineEnd(data[i]))
            continue;
        lines.append(QStringRef(&text, start, i - start));
        // Steps over the LF of a pair, which would otherwise end a second, empty line.
        if (data[i] == QLatin1Char('\r') && i + 1 < size && data[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    lines.append(QStringRef(&text, start, size - start));
    return lines;
}

// The cells of a line, one atom per piece between tabs: the pieces are looked up in place, and only a
// text no atom holds yet is copied. A piece equal to the cell above it (subject numbers, conditions,
// blocks repeat row after row) takes that cell's atom without a look-up.
CellAtomList splitCells(const QStringRef& line, const CellAtomList* above = nullptr, int expected = 0)
{
    CellAtomList cells;
    cells.reserve(expected);
    // The number of cells so far is the column of the piece about to be added. Equal texts share
    // one atom, so taking the atom above gives the same result as looking the piece up.
    const auto append = [&](const QStringRef& piece) {
        const int column = cells.size();
        if (above && column < above->size() && above->at(column).textRef() == piece)
            cells.append(above->at(column));
        else
            cells.append(CellAtom(piece));
    };
    const QChar* data = line.unicode();
    int start = 0;
    for (int i = 0; i < line.size(); ++i) {
        if (data[i] == QLatin1Char('\t')) {
            append(line.mid(start, i - start));
            start = i + 1;
        }
    }
    // The piece after the last tab is a cell too, even when empty: "a\t" has two cells, and an
    // empty line has one.
    append(line.mid(start));
    return cells;
}

// Tries the user's locale first and then the C locale, so "1.5" is a number even where the decimal
// sign is a comma. Both refuse group separators, so "1,234" stays text under an English locale. A
// blank cell is no number.
bool readsAsNumber(const QString& cell)
{
    const QString trimmed = cell.trimmed();
    if (trimmed.isEmpty())
        return false;
    bool ok = false;
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    locale.toDouble(trimmed, &ok);
    if (ok)
        return true;
    QLocale c = QLocale::c();
    c.setNumberOptions(c.numberOptions() | QLocale::RejectGroupSeparator);
    c.toDouble(trimmed, &ok);
    return ok;
}

// The distinct numbers of the records' rows (or columns), ascending.
template <typename Member>
QVector<int> distinctNumbers(const CellChangeList& changes, Member member)
{
    // The member pointer chooses between row and column. Changes name single cells, so a whole row
    // arrives as several records with the same number and must count once; the callers also rely
    // on the ascending order.
    QVector<int> numbers;
    numbers.reserve(changes.size());
    for (const CellChange& change : changes)
        numbers.append(change.*member);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

} // namespace

Data Data::parse(const QString& text)
{
    Data table;
    const QVector<QStringRef> lines = splitAllLines(text);
    table.rows.reserve(lines.size());
    // Blank lines make no row, but in a table of one column an empty line after the first row is a
    // record whose only cell is empty: it has no tab to tell it from a blank line, and dropping it
    // would lose it at the next save. What follows the final line end is no line.
    const auto hasTab = [](const QStringRef& line) { return line.contains(QLatin1Char('\t')); };
    // "a\n\nb\n" has no tab, so it makes three rows, the middle one empty; "a\tb\n\nc\td" makes
    // two, because there the empty line is only a blank line.
    const bool oneColumn = std::none_of(lines.cbegin(), lines.cend(), hasTab);
    const int lineCount = lines.size() > 1 && lines.last().isEmpty() ? lines.size() - 1 : lines.size();
    for (int i = 0; i < lineCount; ++i) {
        const QStringRef& line = lines.at(i);
        if (line.isEmpty() && (!oneColumn || table.rows.isEmpty()))
            continue;
        // The last row serves as the row above, and the widest row so far as the size to reserve.
        // The new row is appended only after the split, so the pointer stays good while it is in
        // use.
        CellAtomList cells = splitCells(line, table.rows.isEmpty() ? nullptr : &table.rows.last(), table.columnCount);
        table.columnCount = std::max(table.columnCount, int(cells.size()));
        table.readWidths.append(cells.size());
        // The piece's position is its offset in the whole text, so this is the index of the
        // character that ended the line. Only a last line without a line end reaches the size of
        // the text, and it gets code 0.
        const int end = line.position() + line.size();
        const bool pair = end + 1 < text.size() && text.at(end) == QLatin1Char('\r') && text.at(end + 1) == QLatin1Char('\n');
        table.readEnds.append(end >= text.size() ? char(0) : lineEndCode(pair ? QStringLiteral("\r\n") : QString(text.at(end))));
        table.rows.append(std::move(cells));
    }
    table.rowCount = table.rows.size();
    // The counts must be set before this, since normalize sizes the padding and the index by
    // columnCount. A text without rows stays a table of 0 by 0.
    if (table.rowCount != 0)
        table.normalize();
    return table;
}

QVector<CellAtomList> Data::parseBlock(const QString& text)
{
    QVector<QStringRef> lines = splitAllLines(text);
    // An empty text or "\n\n" gives no block, while "a\n\nb\n" gives three rows, the middle one
    // holding a single empty cell before padding.
    if (std::all_of(lines.cbegin(), lines.cend(), [](const QStringRef& line) { return line.isEmpty(); }))
        return {};
    // What follows the final line end is no row.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    QVector<CellAtomList> block;
    block.reserve(lines.size());
    int width = 0;
    for (const QStringRef& line : lines) {
        block.append(splitCells(line));
        width = std::max(width, int(block.last().size()));
    }
    for (CellAtomList& row : block) {
        while (row.size() < width)
            row.append(emptyAtom);
    }
    return block;
}

bool Data::firstRowIsHeader() const
{
    // A row without cells would pass isHeaderRow, because nothing in it is a number, so it is
    // ruled out first. A row of empty cells does count as a header.
    return rowCount > 0 && !rows.isEmpty() && !rows.first().isEmpty() && isHeaderRow(rows.first());
}

void Data::normalize()
{
    // Padding cells are empty and never read as numbers, so they could not change this answer.
    // Rows are only widened here, never cut, and both counts must already be right.
    hasHeader = firstRowIsHeader();
    for (CellAtomList& row : rows) {
        if (row.size() < columnCount) {
            row.reserve(columnCount);
            while (row.size() < columnCount)
                row.append(emptyAtom);
        }
    }
    // Drops what was indexed, since rows or columns may have moved. References handed out by
    // columnIndex end here.
    m_columnIndex = QVector<ColumnIndex>(columnCount);
    m_columnIndexed = QVector<bool>(columnCount, false);
}

const ColumnIndex& Data::columnIndex(int column) const
{
    static const ColumnIndex none;
    if (column < 0 || column >= m_columnIndex.size())
        return none;
    // The index is filled from a const method through mutable members. Each row must already be
    // padded to columnCount, because the cell is read without a width check.
    ColumnIndex& index = m_columnIndex[column];
    if (!m_columnIndexed.at(column)) {
        for (int r = hasHeader ? 1 : 0; r < rowCount; ++r)
            index[rows.at(r).at(column)].add(r);
        m_columnIndexed[column] = true;
    }
    return index;
}

void Data::appendData(const Data& other)
{
    if (other.columnCount == 0)
        return;
    // A working copy, since the rows may need padding and the other table must stay unchanged.
    QVector<CellAtomList> otherRows = other.rows;
    QVector<int> columnMap;
    // Columns are matched by name. With a header of "id", "rt" here and "rt", "id", "acc" there,
    // the map becomes 1, 0, 2, and "acc" is added as a new column.
    if (hasHeader && other.hasHeader) {
        QMultiHash<QString, int> names;
        const CellAtomList& header = rows.first();
        for (int c = 0; c < header.size(); ++c)
            names.insert(header.at(c).text(), c);
        QStringList newNames;
        for (int i = 0; i < other.columnCount; ++i) {
            const QString name = other.rows.first().value(i, emptyAtom).text();
            const QList<int> candidates = names.values(name);
            if (!candidates.isEmpty()) {
                // The leftmost free column of that name is taken and then struck off, so two
                // columns of the same name in the other table never land in one column here.
                const int target = *std::min_element(candidates.cbegin(), candidates.cend());
                names.remove(name, target);
                columnMap.append(target);
            } else {
                columnMap.append(columnCount + newNames.size());
                newNames.append(name);
            }
        }
        if (!newNames.isEmpty()) {
            for (const QString& name : qAsConst(newNames))
                rows[0].append(CellAtom(name));
            // The new names went into row 0; the rows below get empty cells so that the table
            // stays rectangular.
            for (int r = 1; r < rows.size(); ++r) {
                for (int n = 0; n < newNames.size(); ++n)
                    rows[r].append(emptyAtom);
            }
            columnCount += newNames.size();
        }
    } else if (other.columnCount > columnCount) {
        for (CellAtomList& row : rows) {
            while (row.size() < other.columnCount)
                row.append(emptyAtom);
        }
        columnCount = other.columnCount;
    } else if (columnCount > other.columnCount) {
        for (CellAtomList& row : otherRows) {
            while (row.size() < columnCount)
                row.append(emptyAtom);
        }
    }

    // Taken before anything is appended: the row numbers of the other table are shifted by it
    // below.
    const int oldRowCount = rows.size();
    // Two files merged make a table of their own, written with every row whole.
    readWidths.clear();
    readEnds.clear();
    if (columnMap.isEmpty()) {
        rows.reserve(oldRowCount + otherRows.size());
        // Without a name map the columns go by position, and a header row of the other table is
        // left out.
        for (int r = other.hasHeader ? 1 : 0; r < otherRows.size(); ++r)
            rows.append(otherRows.at(r));
    } else {
        rows.reserve(oldRowCount + otherRows.size() - 1);
        // Starting from a blank row of the full new width leaves the columns that the other table
        // lacks empty.
        const CellAtomList blank(QVector<CellAtom>(columnCount, emptyAtom));
        for (int r = 1; r < otherRows.size(); ++r) {
            CellAtomList row = blank;
            const CellAtomList& source = otherRows.at(r);
            for (int i = 0; i < columnMap.size() && i < source.size(); ++i)
                row[columnMap.at(i)] = source.at(i);
            rows.append(row);
        }
    }

    // Carries the other table's row numbers over. Its header was not appended, so row 0 is skipped
    // and the rest move up by one: after 10 old rows, its row 3 becomes row 12, or row 13 if it
    // had no header. The appended rows follow the old ones in view order and are not sorted in
    // among them.
    const auto shifted = [&](const QVector<int>& numbers, QVector<int>& into) {
        for (int n : numbers) {
            if (other.hasHeader) {
                if (n != 0)
                    into.append(oldRowCount + n - 1);
            } else {
                into.append(oldRowCount + n);
            }
        }
    };
    shifted(other.filteredRows, filteredRows);
    shifted(other.visibleRows, visibleRows);
    visibleRowCount = visibleRows.size();
    rowCount = rows.size();
    normalize();
}

Data Data::transpose() const
{
    Data result;
    result.rows.reserve(columnCount);
    for (int j = 0; j < columnCount; ++j) {
        CellAtomList row;
        row.reserve(rowCount);
        for (int k = 0; k < rowCount; ++k)
            row.append(rows.at(k).value(j, emptyAtom));
        result.rows.append(row);
    }
    result.columnCount = rowCount;
    result.rowCount = columnCount;
    result.readOnly = false;
    // The two pairs trade places, so a second transpose brings the first table's widths and line
    // ends back. After a first transpose of a parsed table they are empty, and the rows are
    // written whole.
    result.readWidths = transposedWidths;
    result.readEnds = transposedEnds;
    result.transposedWidths = readWidths;
    result.transposedEnds = readEnds;
    result.normalize();
    result.rebuildVisibleRows(ColumnFilters(), SortColumns());
    return result;
}

bool Data::applyChanges(const CellChangeList& changes, CellChangeList* changed)
{
    // Rows and columns are not range-checked, so they must lie inside the table. Comparing atoms
    // compares pointers, and a change that alters nothing is neither noted nor counted.
    bool any = false;
    for (const CellChange& change : changes) {
        CellAtom& cell = rows[change.row][change.column];
        if (cell != change.newValue) {
            // Noted before the assignment, because cell refers to the table's own cell and would
            // already hold the new value.
            if (changed)
                changed->append(CellChange{change.row, change.column, cell, change.newValue});
            cell = change.newValue;
            any = true;
        }
    }
    return any;
}

bool Data::revertChanges(const CellChangeList& changes, CellChangeList* changed)
{
    bool any = false;
    // Goes backwards so that a cell changed twice ends at its first value: after a to b and b to
    // c, undoing gives b and then a, where going forwards would stop at b.
    for (auto it = changes.crbegin(); it != changes.crend(); ++it) {
        CellAtom& cell = rows[it->row][it->column];
        if (cell != it->oldValue) {
            if (changed)
                changed->append(CellChange{it->row, it->column, cell, it->oldValue});
            cell = it->oldValue;
            any = true;
        }
    }
    return any;
}

bool Data::reindexCells(const CellChangeList& changed)
{
    // Expects the cells to be changed already, as the header test reads the table. It returns
    // before touching any index, so the caller can still normalize.
    const bool headerTouched =
        std::any_of(changed.cbegin(), changed.cend(), [](const CellChange& change) { return change.row == 0; });
    if (headerTouched && hasHeader != firstRowIsHeader())
        return false;
    const int first = hasHeader ? 1 : 0;
    for (const CellChange& change : changed) {
        // The header row is in no index, and a column not indexed yet will be built from the
        // current cells when asked for.
        if (change.row < first || change.column >= m_columnIndex.size() || !m_columnIndexed.at(change.column))
            continue;
        ColumnIndex& index = m_columnIndex[change.column];
        // Notes are taken in order, so a cell noted twice leaves the value the first note gave it
        // before it gets the last.
        const auto held = index.find(change.oldValue);
        if (held != index.end()) {
            held->remove(change.row);
            // A value no data row holds any more is no value of the column (nor of its filter list).
            if (held->isEmpty())
                index.erase(held);
        }
        index[change.newValue].add(change.row);
    }
    return true;
}

bool Data::insertRows(const CellChangeList& changes)
{
    // Puts in blank rows only; the values in the changes are not written. Each number is a
    // position in the finished table: going upwards, inserting 2 and then 3 leaves both where they
    // were asked for. A number past the end appends.
    const QVector<int> numbers = distinctNumbers(changes, &CellChange::row);
    if (numbers.isEmpty())
        return false;
    const CellAtomList blank(QVector<CellAtom>(columnCount, emptyAtom));
    // Compared before the first insertion, which changes the number of rows.
    const bool widthsKnown = readWidths.size() == rows.size();
    const bool endsKnown = readEnds.size() == rows.size();
    for (int number : numbers) {
        const int at = std::min(number, int(rows.size()));
        rows.insert(at, blank);
        // A new row is written whole: an empty line would be no row when the file is read again.
        if (widthsKnown)
            readWidths.insert(at, columnCount);
        // It takes the file's line end.
        if (endsKnown)
            readEnds.insert(at, char(0));
    }
    if (!widthsKnown)
        readWidths.clear();
    if (!endsKnown)
        readEnds.clear();
    rowCount += numbers.size();
    return true;
}

bool Data::insertColumns(const CellChangeList& changes, QVector<int>* columns)
{
    const QVector<int> numbers = distinctNumbers(changes, &CellChange::column);
    if (numbers.isEmpty())
        return false;
    for (CellAtomList& row : rows) {
        for (int number : numbers)
            row.insert(std::min(number, int(row.size())), emptyAtom);
    }
    // A column put in among a row's read cells widens it; one beyond them is padding.
    if (readWidths.size() == rows.size()) {
        for (int& width : readWidths) {
            // The width grows as the numbers are taken in turn: with 3 read cells and new columns
            // 1 and 3, the first makes it 4, and so 3 also falls inside and makes it 5.
            for (int number : numbers) {
                if (number < width)
                    ++width;
            }
        }
    } else {
        readWidths.clear();
    }
    if (columns) {
        columns->clear();
        // Reports where each column really went. In a table of 3 columns, the numbers 7 and 9
        // become 3 and 4. This needs the old columnCount, so it comes before the count is raised.
        for (int number : numbers)
            columns->append(std::max(0, std::min(number, columnCount + columns->size())));
    }
    columnCount += numbers.size();
    return true;
}

bool Data::removeRows(const CellChangeList& changes)
{
    const QVector<int> numbers = distinctNumbers(changes, &CellChange::row);
    if (numbers.isEmpty())
        return false;
    const bool widthsKnown = readWidths.size() == rows.size();
    const bool endsKnown = readEnds.size() == rows.size();
    // Goes from the highest number down, so that a removal does not shift the rows still to be
    // removed. Numbers outside the table are skipped, which is why rowCount is read from the rows
    // afterwards.
    for (auto it = numbers.crbegin(); it != numbers.crend(); ++it) {
        if (*it >= 0 && *it < rows.size()) {
            rows.remove(*it);
            if (widthsKnown)
                readWidths.remove(*it);
            if (endsKnown)
                readEnds.remove(*it, 1);
        }
    }
    if (!widthsKnown)
        readWidths.clear();
    if (!endsKnown)
        readEnds.clear();
    rowCount = rows.size();
    return true;
}

bool Data::removeColumns(const CellChangeList& changes, QVector<int>* columns)
{
    const QVector<int> numbers = distinctNumbers(changes, &CellChange::column);
    if (numbers.isEmpty())
        return false;
    // The old numbers are listed while columnCount still describes the table before the removal.
    if (columns) {
        columns->clear();
        for (int number : numbers) {
            if (number >= 0 && number < columnCount)
                columns->append(number);
        }
    }
    int removed = 0;
    const bool widthsKnown = readWidths.size() == rows.size();
    if (!widthsKnown)
        readWidths.clear();
    for (auto it = numbers.crbegin(); it != numbers.crend(); ++it) {
        if (*it < 0 || *it >= columnCount)
            continue;
        for (int r = 0; r < rows.size(); ++r) {
            CellAtomList& row = rows[r];
            if (*it < row.size())
                row.remove(*it);
            // Only a column among the cells the row was read with narrows it; taking away padding
            // leaves the width alone.
            if (widthsKnown && *it < readWidths.at(r))
                --readWidths[r];
        }
        ++removed;
    }
    columnCount -= removed;
    return true;
}

CellAtomList Data::columnValues(int column) const
{
    return CellAtomList(columnIndex(column).keys().toVector());
}

QString Data::columnLetters(int column)
{
    QString label;
    // Letters come from the right. The 1 is taken off because there is no letter for zero: 25 is
    // "Z", 26 is "AA", 27 is "AB" and 701 is "ZZ".
    while (column > 25) {
        label.prepend(QChar(QLatin1Char('A').unicode() + column % 26));
        column = column / 26 - 1;
    }
    label.prepend(QChar(QLatin1Char('A').unicode() + column));
    return label;
}

char lineEndCode(const QString& end)
{
    if (end == QLatin1String("\r\n"))
        return 1;
    if (end == QLatin1String("\n"))
        return 2;
    if (end == QLatin1String("\r"))
        return 3;
    return 0;
}

QString Data::text() const
{
    return rowsToText(rows, readWidths.size() == rows.size() ? readWidths : QVector<int>());
}

QString Data::fileText(const QString& lineEnd, bool endLast) const
{
    const QString text = this->text();
    // A table of one empty cell is an empty file.
    if (text.isEmpty())
        return text;
    // If the line ends no longer match the rows and CR LF is wanted, the text already has the
    // right form and needs no rewriting.
    const bool endsKnown = readEnds.size() == rows.size();
    if (!endsKnown && lineEnd == QLatin1String("\r\n"))
        return endLast && !rows.isEmpty() ? text + lineEnd : text;
    // Each row's own line end in place of the CR LF that rowsToText puts after it: no cell holds a
    // line end, so every CR LF of the text is one.
    static const QString ends[] = {QString(), QStringLiteral("\r\n"), QStringLiteral("\n"), QStringLiteral("\r")};
    // The codes index the array above, so both must keep the order of lineEndCode. Code 0 or one
    // out of range falls back to lineEnd.
    const auto endOf = [&](int r) {
        const int code = endsKnown ? readEnds.at(r) : 0;
        return code > 0 && code < 4 ? ends[code] : lineEnd;
    };
    QString ended;
    ended.reserve(text.size() + 2);
    int row = 0;
    int from = 0;
    // The nth CR LF found belongs to row n. For "a\nb\r\nc" the codes are 2, 1 and 0, so the first
    // becomes LF, the second stays, and c gets lineEnd only with endLast.
    for (int at = text.indexOf(QLatin1String("\r\n")); at >= 0; at = text.indexOf(QLatin1String("\r\n"), from)) {
        ended += text.midRef(from, at - from);
        ended += endOf(row++);
        from = at + 2;
    }
    ended += text.midRef(from);
    if (endLast && !rows.isEmpty())
        ended += endOf(rows.size() - 1);
    return ended;
}

QString rowsToText(const QVector<CellAtomList>& rows, const QVector<int>& widths)
{
    // Looks from the right for a value beyond the read width. A row read with 2 cells in a table
    // of 5 is written with 2, or with 4 once column 3 holds a value.
    const auto writtenCells = [&](int r) {
        const CellAtomList& row = rows.at(r);
        if (r >= widths.size())
            return int(row.size());
        int cells = std::min(widths.at(r), int(row.size()));
        for (int c = row.size() - 1; c >= cells; --c) {
            if (!row.at(c).textRef().isEmpty())
                return c + 1;
        }
        return cells;
    };
    // Counts one tab per cell and a line end per row, a little more than needed, so the text is
    // built without growing again.
    int size = 0;
    for (const CellAtomList& row : rows) {
        for (const CellAtom& cell : row)
            size += cell.textRef().size() + 1;
        size += 2;
    }
    QString text;
    text.reserve(size);
    for (int r = 0; r < rows.size(); ++r) {
        if (r > 0)
            text += QLatin1String("\r\n");
        const CellAtomList& row = rows.at(r);
        const int cells = writtenCells(r);
        for (int c = 0; c < cells; ++c) {
            if (c > 0)
                text += QLatin1Char('\t');
            text += row.at(c).textRef();
        }
    }
    return text;
}

CellAtom singleCellValue(const CellAtom& value)
{
    const QString& text = value.textRef();
    const auto isBreak = [](QChar c) { return c == QLatin1Char('\t') || isLineEnd(c); };
    if (std::none_of(text.cbegin(), text.cend(), isBreak))
        return value;
    QString single;
    single.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The CR of a pair is dropped and its LF becomes the blank, so "a\r\nb\tc" gives "a b c".
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            continue;
        single += isBreak(c) ? QLatin1Char(' ') : c;
    }
    return CellAtom(single);
}

bool isHeaderRow(const CellAtomList& row)
{
    // One number is enough to make the row data.
    return std::none_of(row.cbegin(), row.cend(), [](const CellAtom& cell) { return readsAsNumber(cell.textRef()); });
}
