// The data editor's table: interned cells, text to table and back, merging, filtering and sorting of
// the visible rows, and the clipboard block.
#include "DataEditorTestSupport.h"

#include "workbench/dataeditor/CellAtom.h"
#include "workbench/dataeditor/Data.h"
#include "workbench/dataeditor/DataEditorMimeData.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace dataeditortest;

TEST(CellAtomTest, HashIsTheFixedStringHash)
{
    // The hashes are written out as numbers, so any change to the hash function shows, not just a
    // mismatch between the two ways of asking. AB gives 65 * 16 + 66 = 1106.
    const struct { const char* text; uint hash; } cases[] = {{"A", 65}, {"AB", 1106}, {"", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(cellTextHash(QString::fromLatin1(c.text)), c.hash) << c.text;
        EXPECT_EQ(CellAtom(QString::fromLatin1(c.text)).hash(), c.hash) << c.text;
    }
    // A piece of a larger text hashes as the same text on its own.
    const QString larger = QStringLiteral("xABy");
    EXPECT_EQ(CellAtom(larger.midRef(1, 2)).hash(), 1106u);
}

TEST(CellAtomTest, EqualTextsAreOneAtomAndOthersAreNot)
{
    // Neither case nor a trailing blank is ignored in comparing atoms, although sorting ignores
    // case.
    EXPECT_NE(CellAtom(QStringLiteral("x")), CellAtom(QStringLiteral("X")));
    EXPECT_NE(CellAtom(QStringLiteral("x")), CellAtom(QStringLiteral("x ")));
    // The two tables are parsed separately and hold the text in different places, yet the cells
    // compare equal.
    const Data first = tableOf(QStringLiteral("name\nshared"));
    const Data second = tableOf(QStringLiteral("other\tshared"));
    EXPECT_EQ(first.rows.at(1).at(0), second.rows.at(0).at(1));
    // A piece and a whole string with the same text share their data.
    const QString text = QStringLiteral("left\tshared");
    // The piece starts behind the five characters of "left" and its tab.
    EXPECT_EQ(CellAtom(text.midRef(5)), first.rows.at(1).at(0));

    // Two tabs separate three cells, all of them empty.
    const Data tabs = tableOf(QStringLiteral("\t\t"));
    ASSERT_EQ(tabs.columnCount, 3);
    for (const CellAtom& cell : tabs.rows.at(0))
        EXPECT_EQ(cell, emptyAtom);
}

TEST(CellAtomTest, TheCountDropsWhenTheLastHolderGoes)
{
    const QString text = QStringLiteral("held-by-one-holder");
    // Each function puts the atom into one kind of owner and returns a closure that keeps this
    // owner alive: a table, a change record, a filter set and copied clipboard data. Destroying
    // the closure destroys the owner.
    const std::function<std::function<void()>(const CellAtom&)> holders[] = {
        [](const CellAtom& atom) {
            auto table = std::make_shared<Data>(tableOf(QStringLiteral("\t") + atom.text()));
            return std::function<void()>([table] {});
        },
        [](const CellAtom& atom) {
            auto record = std::make_shared<CellChange>(CellChange{0, 0, atom, emptyAtom});
            return std::function<void()>([record] {});
        },
        [](const CellAtom& atom) {
            auto filter = std::make_shared<CellAtomSet>(CellAtomSet{atom});
            return std::function<void()>([filter] {});
        },
        [](const CellAtom& atom) {
            auto copy = std::make_shared<DataEditorMimeData>(QVector<CellAtomList>{CellAtomList{atom}});
            return std::function<void()>([copy] {});
        },
    };
    int holder = 0;
    for (const auto& hold : holders) {
        // Taken anew for each holder, before the text has any atom, so that the differences below
        // belong to this holder.
        const int before = CellAtom::atomCount();
        std::function<void()> kept;
        {
            // This local atom ends with the block. After it the holder is the only one left, and
            // the count can show whether it really holds on.
            const CellAtom atom(text);
            // A const atom can be marked because the mark and the size belong to the shared entry
            // of the text and not to this one handle.
            atom.setSearchMatch(true);
            atom.setSizeHint(QSize(10, 20));
            kept = hold(atom);
        }
        EXPECT_EQ(CellAtom::atomCount(), before + 1) << "holder " << holder;
        kept = nullptr;
        EXPECT_EQ(CellAtom::atomCount(), before) << "holder " << holder;
        // Asking for the text again makes a new entry. It must not bring back the mark or the size
        // of the one that went.
        const CellAtom again(text);
        EXPECT_FALSE(again.searchMatch());
        EXPECT_FALSE(again.sizeHint().isValid());
        ++holder;
    }
}

TEST(CellAtomTest, AtomCountIsTheNumberOfDistinctTexts)
{
    const int before = CellAtom::atomCount();
    {
        // Six cells but three distinct texts. Nothing else may hold these texts at the time, or
        // the count would rise by less than 3.
        const Data table = tableOf(QStringLiteral("u-one\tu-two\nu-one\tu-three\nu-two\tu-one"));
        EXPECT_EQ(CellAtom::atomCount(), before + 3);
    }
    EXPECT_EQ(CellAtom::atomCount(), before);
}

TEST(DataTableTest, TextToTable)
{
    // A first row without a number is a header; one numeric cell makes it data, even with blanks
    // around the number. CR, LF and CR LF each end one line, while LF CR ends two, so "x\n\ry" has
    // an empty line in the middle. Empty lines are dropped before the first record and in tables
    // of several columns.
    const struct {
        const char* text;
        int rows;
        int columns;
        bool header;
    } cases[] = {
        {"a\tb\nc", 2, 2, true},
        // In a table of one column an empty line after the first row is a record of an empty cell.
        {"x\n\r\ny", 3, 1, true},
        {"a\n\n\nb\n", 4, 1, true},
        {"\n\nx\r\n\r\n", 2, 1, true},
        {"a\tb\n\nc\r\n\r\n", 2, 2, true},
        {"\t\t", 1, 3, true},
        {"name\trt\n1\t350", 2, 2, true},
        {"1\tx\n2\ty", 2, 2, false},
        {" 3 \tx\nq\tr", 2, 2, false},
        {"a\t\tb\n1\t2\t3", 2, 3, true},
        {"x\n\ry", 3, 1, true},
        {"a\rb\r\nc\nd", 4, 1, true},
        {"\r\n\n\r", 0, 0, false},
        {"", 0, 0, false},
    };
    for (const auto& c : cases) {
        const Data table = tableOf(QString::fromLatin1(c.text));
        EXPECT_EQ(table.rowCount, c.rows) << c.text;
        EXPECT_EQ(table.columnCount, c.columns) << c.text;
        EXPECT_EQ(table.hasHeader, c.header) << c.text;
        // The counts have to agree with the stored lists, and every row has to be as wide as the
        // table, because other code reaches cells by row and column directly.
        EXPECT_EQ(table.rows.size(), c.rows) << c.text;
        for (const CellAtomList& row : table.rows)
            EXPECT_EQ(row.size(), c.columns) << c.text;
        for (int column = 0; column < c.columns; ++column) {
            // Adds up the rows of all values in a column. Each data row has to be indexed exactly
            // once, empty cells included, and the header not at all: "name\trt\n1\t350" gives 2 -
            // 1 = 1.
            int indexed = 0;
            for (const ValueRows& rows : table.columnIndex(column))
                rows.forEach([&indexed](int) { ++indexed; });
            EXPECT_EQ(indexed, c.rows - (c.header ? 1 : 0)) << c.text << " column " << column;
        }
    }
    const Data padded = tableOf(QStringLiteral("a\tb\nc"));
    EXPECT_EQ(storedRows(padded), QStringLiteral("a,b|c,"));
    EXPECT_EQ(padded.rows.at(1).at(1), emptyAtom);
}

TEST(DataTableTest, HeaderDetectionReadsTheDefaultLocaleThenC)
{
    // A default-constructed QLocale is a copy of the current default.
    const QLocale saved;
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    // The results are stored first and checked after the default locale is back, so nothing below
    // runs under the German one.
    const bool germanHeader = tableOf(QStringLiteral("3,5\tx\nq\tr")).hasHeader;
    // This is no decimal number in German but is one under C, so the row still counts as data.
    const bool pointHeader = tableOf(QStringLiteral("3.5\tx\nq\tr")).hasHeader;
    const bool groupedHeader = tableOf(QStringLiteral("1.000,5\tx")).hasHeader;
    QLocale::setDefault(saved);
    EXPECT_FALSE(germanHeader);
    EXPECT_FALSE(pointHeader);
    EXPECT_TRUE(groupedHeader) << "a group separator makes no number";
    // Runs under the restored default and expects it to have no decimal comma.
    EXPECT_TRUE(tableOf(QStringLiteral("3,5\tx")).hasHeader) << "under C a comma is no decimal point";
}

TEST(DataTableTest, ColumnLetters)
{
    // There is no digit for zero in this numbering. The 26 single letters take 0 to 25 and the 26
    // * 26 = 676 pairs take 26 to 701, so the first name of three letters is 702.
    const struct { int column; const char* letters; } cases[] = {
        {0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {51, "AZ"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Data::columnLetters(c.column), QString::fromLatin1(c.letters)) << c.column;
}

TEST(DataTableTest, AppendMatchesHeadersAndElsePositions)
{
    // With headers on both sides the cells follow their names: in the first case 400 goes under rt
    // and 2 under subject, q opens a third column, and the old row is padded there. In the case of
    // repeated names, the third a finds no partner and becomes column 3, which leaves b empty in
    // the new row.
    const struct {
        const char* first;
        const char* second;
        const char* rows;
    } cases[] = {
        {"subject\trt\n1\t350", "rt\tsubject\textra\n400\t2\tq", "subject,rt,extra|1,350,|2,400,q"},
        // Only one header: by position, the appended header dropped, the narrower side padded.
        {"subject\trt\n1\t350", "2\t400\t9", "subject,rt,|1,350,|2,400,9"},
        {"1\t350\t7", "subject\trt\n2\t400", "1,350,7|2,400,"},
        // Names twice on both sides pair up first to first; a surplus name opens a column.
        {"a\ta\tb\n1\t2\t3", "a\ta\ta\n4\t5\t6", "a,a,b,a|1,2,3,|4,5,,6"},
        // A file of only its header adds its new columns and no row.
        {"subject\trt\n1\t350", "rt\tnew", "subject,rt,new|1,350,"},
        {"subject\trt\n1\t350", "", "subject,rt|1,350"},
        {"subject\trt\n1\t350", "\r\n\r\n", "subject,rt|1,350"},
    };
    for (const auto& c : cases) {
        Data table = tableOf(QString::fromLatin1(c.first));
        table.appendData(tableOf(QString::fromLatin1(c.second)));
        EXPECT_EQ(storedRows(table), QString::fromLatin1(c.rows)) << c.first << " + " << c.second;
        EXPECT_EQ(table.rowCount, table.rows.size());
        // storedRows reads the table itself and shownRows the visible order, so this catches
        // appended rows that are stored but not shown.
        EXPECT_EQ(shownRows(table), QString::fromLatin1(c.rows)) << "every row shown, in order";
    }
}

TEST(DataTableTest, RowsToTextAndBack)
{
    // Line breaks stand between rows and not after the last one, so one empty cell gives no text
    // at all and two give a single break.
    EXPECT_EQ(rowsToText({CellAtomList{emptyAtom}}), QString());
    EXPECT_EQ(rowsToText({CellAtomList{emptyAtom}, CellAtomList{emptyAtom}}), QStringLiteral("\r\n"));
    EXPECT_EQ(rowsToText({}), QString());
    // The way back is not character for character: the empty line was dropped in reading, and the
    // short row comes out with the tab of its padded cell.
    const Data table = tableOf(QStringLiteral("a\tb\n\nc\r\n"));
    EXPECT_EQ(rowsToText(table.rows), QStringLiteral("a\tb\r\nc\t"));
}

TEST(DataTableTest, TransposingTwiceRestoresEveryCell)
{
    // The short first data row is padded to three cells, which transposing turns into the empty
    // cell in the middle of the last row.
    const Data table = tableOf(QStringLiteral("name\trt\tok\n1\t350\n2\t400\tx"));
    const Data once = table.transpose();
    EXPECT_EQ(storedRows(once), QStringLiteral("name,1,2|rt,350,400|ok,,x"));
    EXPECT_FALSE(once.hasHeader) << "row 0 now holds numbers";
    // Without a header all three rows are ordinary ones, shown in stored order.
    EXPECT_EQ(once.visibleRows, (QVector<int>{0, 1, 2}));
    EXPECT_EQ(storedRows(once.transpose()), storedRows(table));
    // A table without rows has to come through without any cell being read.
    const Data empty = Data().transpose();
    EXPECT_EQ(empty.rowCount, 0);
    EXPECT_EQ(empty.columnCount, 0);
}

TEST(DataTableTest, InsertedRowsTakeTheirNamedPlacesAndGoAgain)
{
    Data table = tableOf(QStringLiteral("a\nb\nc\nd"));
    // The rows are named by their places in the finished table and are deliberately out of order.
    // Row 5 exists only once row 2 has been inserted into the four old rows, so the order of the
    // records must not matter.
    const CellChangeList records{{5, 0, emptyAtom, emptyAtom}, {2, 0, emptyAtom, emptyAtom}};
    ASSERT_TRUE(table.insertRows(records));
    EXPECT_EQ(storedRows(table), QStringLiteral("a|b||c|d|"));
    // The same records undo the insertion. Removing row 2 first would move the other new row from
    // 5 to 4, so the shift has to be allowed for.
    ASSERT_TRUE(table.removeRows(records));
    EXPECT_EQ(storedRows(table), QStringLiteral("a|b|c|d"));
    // An empty list of records changes nothing and is reported as false.
    EXPECT_FALSE(table.insertRows({}));

    // The same rule for columns: places 0 and 2 of the finished table, with the old column between
    // them.
    const CellChangeList columns{{0, 2, emptyAtom, emptyAtom}, {0, 0, emptyAtom, emptyAtom}};
    ASSERT_TRUE(table.insertColumns(columns));
    EXPECT_EQ(table.columnCount, 3);
    EXPECT_EQ(storedRows(table), QStringLiteral(",a,|,b,|,c,|,d,"));
    ASSERT_TRUE(table.removeColumns(columns));
    EXPECT_EQ(storedRows(table), QStringLiteral("a|b|c|d"));
}

namespace {

// A column index as "value:rows" entries, sorted, rows ascending: comparable whatever order it keeps.
QStringList indexOf(const Data& table)
{
    QStringList entries;
    for (int c = 0; c < table.columnCount; ++c) {
        const ColumnIndex& index = table.columnIndex(c);
        for (auto it = index.cbegin(); it != index.cend(); ++it) {
            QList<int> rows;
            it.value().forEach([&rows](int row) { rows << row; });
            // The order in which forEach visits the rows is not relied on.
            std::sort(rows.begin(), rows.end());
            QStringList numbers;
            for (int row : rows)
                numbers << QString::number(row);
            // The text and the rows are filled in by one call. Chained calls would take a percent
            // sign with a digit inside a cell's text for another place to fill.
            entries << QStringLiteral("%1 %2:%3").arg(c).arg(it.key().text(), numbers.join(QLatin1Char(',')));
        }
    }
    entries.sort();
    return entries;
}

} // namespace

TEST(DataTableTest, CellEditsKeepTheIndexAsANormalizeWouldMakeIt)
{
    Data table = tableOf(QStringLiteral("k\tv\na\t1\nb\t1\na\t2\nc\t1"));
    const auto atom = [](const char* text) { return CellAtom(QString::fromLatin1(text)); };
    // The steps build on each other: each change names the text its cell has after the steps
    // before it. A change holds row, column, old text and new text, and one step changes the same
    // cell twice.
    const struct {
        const char* what;
        CellChangeList changes;
        bool headerStays;
    } steps[] = {
        {"a repeated value moves", {{1, 1, atom("1"), atom("2")}, {4, 1, atom("1"), atom("3")}}, true},
        {"the last row of a value goes", {{2, 0, atom("b"), atom("a")}}, true},
        {"one cell twice", {{3, 0, atom("a"), atom("x")}, {3, 0, atom("x"), atom("y")}}, true},
        {"a label", {{0, 1, atom("v"), atom("w")}}, true},
        {"the header becomes a number", {{0, 0, atom("k"), atom("5")}}, false},
    };
    // The columns are indexed before the edits, as once a filter or its list asked for them.
    indexOf(table);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        CellChangeList changed;
        ASSERT_TRUE(table.applyChanges(step.changes, &changed));
        // False says that the edits changed whether row 0 is a header. Row 0 then joins or leaves
        // the indexed rows, and the table has to be normalized.
        EXPECT_EQ(table.reindexCells(changed), step.headerStays);
        if (!step.headerStays)
            table.normalize();
        // A copy indexed from scratch is the yardstick for the index that was only corrected.
        Data normalized = table;
        normalized.normalize();
        EXPECT_EQ(indexOf(table), indexOf(normalized));
        EXPECT_EQ(table.hasHeader, normalized.hasHeader);

        // Reverting notes the way back, and the index follows it too.
        Data reverted = table;
        // Reverting works on a copy, so that the next step still finds the edited table.
        CellChangeList back;
        ASSERT_TRUE(reverted.revertChanges(step.changes, &back));
        ASSERT_EQ(back.size(), changed.size());
        // Where undoing the step changes the header, the index needs a full rebuild and is not
        // compared.
        if (reverted.reindexCells(back)) {
            Data again = reverted;
            again.normalize();
            EXPECT_EQ(indexOf(reverted), indexOf(again));
        }
    }
    EXPECT_FALSE(table.hasHeader);
    // With the header gone, row 0 counts as well: the column now reads 5, a, a, y, c.
    EXPECT_EQ(table.columnValues(0).size(), 4) << "5, a, y and c";
}

TEST(DataTableTest, BadInputParsesWithoutLoss)
{
    QString nul = QStringLiteral("a\tb\nc\td");
    // The character is put in afterwards, since a NUL within a plain C string would end the text
    // there.
    nul[0] = QChar(0);
    const Data withNul = tableOf(nul);
    EXPECT_EQ(withNul.rowCount, 2);
    EXPECT_EQ(withNul.rows.at(0).at(0).text(), QString(QChar(0)));
    EXPECT_EQ(withNul.columnCount, 2);

    const QString longLine(10 * 1000 * 1000, QLatin1Char('x'));
    const Data long1 = tableOf(longLine + QStringLiteral("\nshort"));
    EXPECT_EQ(long1.rowCount, 2);
    // textRef gives the length without copying ten million characters.
    EXPECT_EQ(long1.rows.at(0).at(0).textRef().size(), longLine.size());

    QString wide = QStringLiteral("one\n");
    // 9999 tabs separate 10000 cells, and the two short rows around them have to be padded to that
    // width.
    wide += QString(9999, QLatin1Char('\t'));
    wide += QStringLiteral("\ntwo");
    const Data padded = tableOf(wide);
    EXPECT_EQ(padded.columnCount, 10000);
    for (const CellAtomList& row : padded.rows)
        EXPECT_EQ(row.size(), 10000);
}

// Texts of one column in view order.
static QString shownColumn(const Data& table, int column)
{
    // Walks the visible rows, so the texts come in the order and selection a user would see,
    // header first.
    QStringList texts;
    for (int r : table.visibleRows)
        texts << table.rows.at(r).at(column).text();
    return texts.join(QLatin1Char(','));
}

TEST(DataSortingTest, OrderIsByFoldedTextThenRowNumber)
{
    // Cells compare as text and not as numbers, so 10 comes before 9 and an empty cell before
    // both. Descending turns the comparison of the texts but not that of the rows: A and a tie,
    // and keep their row order both ways.
    const struct {
        const char* text;
        SortColumns keys;
        const char* shown; // column 0 in view order, or the rows when several columns
    } cases[] = {
        {"v\tw\n9\tx\n10\tx\n\tx", {{0, Qt::AscendingOrder}}, "v,,10,9"},
        {"v\tw\n9\tx\n10\tx\n\tx", {{0, Qt::DescendingOrder}}, "v,9,10,"},
        {"v\nb\nA\na", {{0, Qt::AscendingOrder}}, "v,A,a,b"},
        {"v\nb\nA\na", {{0, Qt::DescendingOrder}}, "v,b,A,a"},
        {"v\nb\na", {}, "v,b,a"},
        // One data row under a header is never reordered; without a header two rows are.
        {"v\nb", {{0, Qt::AscendingOrder}}, "v,b"},
        {"2\n1", {{0, Qt::AscendingOrder}}, "1,2"},
    };
    for (const auto& c : cases) {
        Data table = tableOf(QString::fromLatin1(c.text));
        table.updateSorting(c.keys);
        EXPECT_EQ(shownColumn(table, 0), QString::fromLatin1(c.shown)) << c.text;
    }
}

TEST(DataSortingTest, TiesGoToTheNextKeyAndThenToRowOrder)
{
    // Rows r1, r3, r4 and r5 tie in k because case is ignored. The second key, descending, puts
    // the 2s (r3, r5) before the 1s (r1, r4), and within each pair the row order decides.
    Data table = tableOf(QStringLiteral("k\tm\tid\na\t1\tr1\nb\t2\tr2\na\t2\tr3\nA\t1\tr4\na\t2\tr5"));
    table.updateSorting({{0, Qt::AscendingOrder}, {1, Qt::DescendingOrder}});
    EXPECT_EQ(shownColumn(table, 2), QStringLiteral("id,r3,r5,r1,r4,r2"));
    // Without keys the rows return to stored order, so nothing of the last sorting may stick.
    table.updateSorting({});
    EXPECT_EQ(shownColumn(table, 2), QStringLiteral("id,r1,r2,r3,r4,r5"));
}

TEST(DataSortingTest, SortedRowsFollowTheRowComparison)
{
    // Texts that tie without regard to case (also beyond ASCII and in surrogate pairs), texts that are
    // prefixes of others, digits and empty cells, in many rows each.
    const QStringList pool = {QString(), QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("ab"),
                              QStringLiteral("aB"), QStringLiteral("b"), QStringLiteral("10"), QStringLiteral("9"),
                              QStringLiteral("-2"), QStringLiteral("\u00e9t\u00e9"), QStringLiteral("\u00c9T\u00c9"),
                              QStringLiteral("stra\u00dfe"), QStringLiteral("\u03c3"), QStringLiteral("\u03a3"),
                              QStringLiteral("\u03c2"), QString::fromUcs4(U"\U00010400x"),
                              QString::fromUcs4(U"\U00010428X"),
                              QStringLiteral(" a"), QStringLiteral("a ")};
    // A fixed seed gives the same table on every run, so a failure can be repeated.
    quint32 seed = 7;
    const auto next = [&seed](int range) {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after a short period, so they are shifted out
        // before the remainder is taken.
        return int((seed >> 8) % quint32(range));
    };
    QString text = QStringLiteral("k\tm\tn");
    // The middle column draws only from the first five texts of the pool. This makes many ties,
    // which send the comparison on to the later keys.
    for (int row = 0; row < 600; ++row)
        text += QLatin1Char('\n') + pool.at(next(pool.size())) + QLatin1Char('\t') + pool.at(next(5)) +
                QLatin1Char('\t') + pool.at(next(pool.size()));
    Data table = tableOf(text);
    // The sorting below skips the first row as the header, so the test must not go on without one.
    ASSERT_TRUE(table.hasHeader);

    ColumnFilters hideSome;
    // Hides exactly the capital A in the middle column; rows with a small a stay.
    hideSome.insert(1, CellAtom(QStringLiteral("A")));
    // The last case has a key for column 7, which does not exist. The table and the comparison
    // both have to pass over it and go on to the next key.
    const struct {
        SortColumns keys;
        const ColumnFilters* filters;
    } cases[] = {
        {{{0, Qt::AscendingOrder}}, nullptr},
        {{{0, Qt::DescendingOrder}}, nullptr},
        {{{2, Qt::AscendingOrder}, {0, Qt::DescendingOrder}}, nullptr},
        {{{1, Qt::DescendingOrder}, {2, Qt::AscendingOrder}, {0, Qt::AscendingOrder}}, nullptr},
        {{{0, Qt::AscendingOrder}, {7, Qt::AscendingOrder}, {1, Qt::DescendingOrder}}, &hideSome},
    };
    for (const auto& c : cases) {
        table.rebuildVisibleRows(c.filters ? *c.filters : ColumnFilters(), c.keys);
        // filteredRows holds the rows left by the filter, the header among them at the front,
        // before any sorting.
        QVector<int> expected = table.filteredRows;
        // std::sort does not keep the order of equal elements, so the result is definite only
        // because the comparison ends with the row number and never leaves two rows equal.
        std::sort(expected.begin() + 1, expected.end(), RowLessThan(table, c.keys));
        EXPECT_EQ(table.visibleRows, expected) << "keys " << c.keys.size() << ", first " << c.keys.first().first;
    }
}

TEST(DataSortingTest, FiltersHideExactValuesOfTheirColumn)
{
    Data table = tableOf(QStringLiteral("a\tb\tx\n1\tx\tx\n2\ty\tX\n3\tx\ty\n4\tz\tx"));
    ColumnFilters filters;
    filters.insert(2, CellAtom(QStringLiteral("x")));
    // Rows 1 and 4 hold x in the third column and go. Row 2 holds a capital X, which is a
    // different value, and stays.
    table.rebuildVisibleRows(filters, {});
    EXPECT_EQ(shownColumn(table, 0), QStringLiteral("a,2,3")) << "the header stays first though it holds x";

    // A row is hidden as soon as one of its columns has a hidden value: row 2 now goes for its y
    // in the second column.
    filters.insert(1, CellAtom(QStringLiteral("y")));
    table.rebuildVisibleRows(filters, {{0, Qt::DescendingOrder}});
    EXPECT_EQ(shownColumn(table, 0), QStringLiteral("a,3"));

    // With no filters every row comes back, still sorted by the key given with the call.
    table.rebuildVisibleRows({}, {{0, Qt::DescendingOrder}});
    EXPECT_EQ(shownColumn(table, 0), QStringLiteral("a,4,3,2,1"));
}

TEST(DataSortingTest, KeysAndFiltersOfAMissingColumnAreSkipped)
{
    Data table = tableOf(QStringLiteral("a\tb\n2\tx\n1\ty"));
    ColumnFilters filters;
    filters.insert(5, CellAtom(QStringLiteral("x")));
    // The filter and the key both name column 5 of a table with two columns, so all rows stay, in
    // stored order.
    table.rebuildVisibleRows(filters, {{5, Qt::AscendingOrder}});
    EXPECT_EQ(shownColumn(table, 0), QStringLiteral("a,2,1"));
}

TEST(DataClipboardTest, BlockRendersAsTabbedLines)
{
    // Rows are joined with CR LF and have no break after the last one. Plain text is the only
    // format on offer, so asking for HTML gives nothing.
    DataEditorMimeData copy({CellAtomList::fromTexts({"a", "b", "c"}), CellAtomList::fromTexts({"d", "e", "f"})});
    EXPECT_EQ(copy.formats(), QStringList{QStringLiteral("text/plain")});
    EXPECT_TRUE(copy.hasText());
    EXPECT_EQ(copy.text(), QStringLiteral("a\tb\tc\r\nd\te\tf"));
    EXPECT_TRUE(copy.data(QStringLiteral("text/html")).isEmpty());
    EXPECT_FALSE(copy.hasHtml());
}

TEST(DataClipboardTest, PastedBlocksKeepInteriorEmptyLines)
{
    // Unlike a table read from a file, a pasted block keeps empty lines before the first text as
    // rows, so what follows lands at the right distance. A break after the last line opens no
    // further row, and short rows are padded as in a table.
    const struct { const char* text; const char* rows; } cases[] = {
        {"a\r\n\r\nb\r\n", "a||b"},
        {"a\r\n\r\nb", "a||b"},
        {"a\tb\nc", "a,b|c,"},
        {"\n\na", "||a"},
        {"\r\n\r\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        QStringList rows;
        for (const CellAtomList& row : Data::parseBlock(QString::fromLatin1(c.text)))
            rows << row.texts().join(QLatin1Char(','));
        EXPECT_EQ(rows.join(QLatin1Char('|')), QString::fromLatin1(c.rows)) << c.text;
    }
}
