// The data table model: what views read, and every edit as one undo step.
#include "DataEditorTestSupport.h"

#include "support/TestSupport.h"

#include "workbench/dataeditor/DataEditorMimeData.h"

#include <QColor>
#include <QDataStream>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <memory>

using namespace dataeditortest;

namespace {

// The first line reads as column labels and is row 0 of the table, so data rows count from 1. By
// rt the data rows run 3, 1, 2, 4 (290, 350, 410, 500), and cond "a" stands in rows 1 and 3. The
// expected strings below all rest on these values.
const char* const kTrials = "subject\trt\tcond\n1\t350\ta\n2\t410\tb\n3\t290\ta\n4\t500\tc";

// Builds a filter from the texts to hide, not those to keep: hidden({"a"}) on cond leaves rows 2
// and 4 of kTrials.
CellAtomSet hidden(std::initializer_list<const char*> texts)
{
    CellAtomSet set;
    for (const char* text : texts)
        set.insert(CellAtom(QString::fromLatin1(text)));
    return set;
}

} // namespace

TEST(DataEditorModelTest, TypingACellIsOneStepAndUndoMakesItCleanAgain)
{
    TestedModel t(QString::fromLatin1(kTrials));
    QSignalSpy modified(&t.model, &DataEditorModel::modificationChanged);
    // Cell (1, 1) already holds "350", so both ways of writing it refuse and push no step. A step
    // that changes nothing would make the table count as modified.
    EXPECT_FALSE(t.model.setData(t.model.index(1, 1), QStringLiteral("350")));
    EXPECT_FALSE(t.model.setCell(1, 1, CellAtom(QStringLiteral("350"))));
    EXPECT_EQ(t.model.undoStack()->count(), 0);
    // Only an edit under the default role is taken. Another role or an invalid index is refused.
    EXPECT_FALSE(t.model.setData(t.model.index(1, 1), QStringLiteral("x"), Qt::DisplayRole));
    EXPECT_FALSE(t.model.setData(QModelIndex(), QStringLiteral("x")));

    EXPECT_TRUE(t.model.setData(t.model.index(1, 1), QStringLiteral("351")));
    EXPECT_FALSE(t.model.undoStack()->isClean());
    EXPECT_EQ(t.model.index(1, 1).data().toString(), QStringLiteral("351"));
    t.model.undoStack()->undo();
    EXPECT_TRUE(t.model.undoStack()->isClean());
    EXPECT_EQ(t.model.index(1, 1).data().toString(), QStringLiteral("350"));
    // One signal for leaving the clean state and one for coming back to it. The four refused calls
    // above ran with the spy already listening and added none.
    ASSERT_EQ(modified.count(), 2);
    EXPECT_TRUE(modified.at(0).at(0).toBool());
    EXPECT_FALSE(modified.at(1).at(0).toBool());
}

TEST(DataEditorModelTest, PasteTilesASelectionAndClipsASingleCell)
{
    // Sixteen different letters, so a cell that is overwritten by mistake or lands in the wrong
    // place shows up in the expected string.
    const char* const grid = "a\tb\tc\td\ne\tf\tg\th\ni\tj\tk\tl\nm\tn\to\tp";
    const struct {
        const char* text;
        int top, left, bottom, right; // the selection; -1 for none
        const char* rows;
    } cases[] = {
        {"Z", 0, 0, 2, 3, "Z,Z,Z,Z|Z,Z,Z,Z|Z,Z,Z,Z|m,n,o,p"},
        {"1\t2\r\n3\t4", 1, 1, 3, 3, "a,b,c,d|e,1,2,1|i,3,4,3|m,1,2,1"},
        {"1\t2\r\n3\t4", 3, 3, 3, 3, "a,b,c,d|e,f,g,h|i,j,k,l|m,n,o,1"},
        {"1\t2\t3\t4\t5\n6\n7\n8\n9", -1, -1, -1, -1, "1,2,3,4|6,,,|7,,,|8,,,"},
        // Mend: an interior empty line is a row; one final line end is not.
        {"x\r\n\r\ny\r\n", 0, 1, 0, 1, "a,x,c,d|e,,g,h|i,y,k,l|m,n,o,p"},
    };
    // A clip is repeated to fill a larger selection: 2x2 over 3x3 wraps, so the third row is 1,2,1
    // again. From a single cell it is laid down once and cut at the table's edge, so at (3, 3)
    // only the 1 fits. With no selection it starts at the top left, the fifth column and fifth row
    // are dropped, and short lines are filled with empty cells, which is why f, g and h vanish.
    for (const auto& c : cases) {
        TestedModel t(QString::fromLatin1(grid));
        const QItemSelection selection =
            c.top < 0 ? QItemSelection() : block(t.model, c.top, c.left, c.bottom, c.right);
        t.model.paste(selection, QString::fromLatin1(c.text));
        EXPECT_EQ(shownRows(t.model), QString::fromLatin1(c.rows)) << c.text;
        EXPECT_EQ(t.model.undoStack()->count(), 1) << c.text;
        t.model.undoStack()->undo();
        // The table writes its lines with CRLF whatever the input used, so the LF of the grid is
        // converted before comparing.
        EXPECT_EQ(t.model.text(), QString::fromLatin1(grid).replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
    }
}

TEST(DataEditorModelTest, AnOwnCopyPastesBackCellForCell)
{
    TestedModel t(QStringLiteral("a\tx\n\ty\nb\tz"));
    // The caller owns the returned mime data. The paste below gets only the bare pointer, so the
    // test still frees it.
    std::unique_ptr<DataEditorMimeData> copy(t.model.copySelection(block(t.model, 0, 0, 2, 0)));
    ASSERT_EQ(copy->rows.size(), 3);
    EXPECT_EQ(copy->text(), QStringLiteral("a\r\n\r\nb")) << "as text the middle row is an empty line";
    // The target is one cell, yet all three rows go in from there downwards. The empty middle cell
    // is pasted as well and overwrites the y.
    t.model.paste(QItemSelection(t.model.index(0, 1), t.model.index(0, 1)), copy.get());
    EXPECT_EQ(shownRows(t.model), QStringLiteral("a,a|,|b,b"));

    QMimeData external;
    // Plain text from elsewhere has only its line ends to go by: the empty line between p and q
    // counts as a row, the line end after q does not. Column 0 becomes p, empty, q.
    external.setText(QStringLiteral("p\r\n\r\nq\r\n"));
    t.model.paste(QItemSelection(t.model.index(0, 0), t.model.index(0, 0)), &external);
    EXPECT_EQ(shownRows(t.model), QStringLiteral("p,a|,|q,b"));
}

TEST(DataEditorModelTest, OperationsThatChangeNothingPushNothing)
{
    TestedModel t(QString::fromLatin1(kTrials));
    // Text made of line ends alone counts as nothing to paste. It does not blank the cells at the
    // top left.
    t.model.paste(QItemSelection(), QStringLiteral("\r\n\n"));
    t.model.paste(QItemSelection(), QString());
    t.model.paste(QItemSelection(), static_cast<const QMimeData*>(nullptr));
    // The table has five rows and three columns, so both ranges lie wholly outside it.
    t.model.removeRows(40, 2);
    t.model.removeColumns(9, 1);
    t.model.deleteSelection(QItemSelection());
    t.model.pushCellChanges({});
    EXPECT_EQ(t.model.undoStack()->count(), 0);
    EXPECT_TRUE(t.model.undoStack()->isClean());

    // A null string makes TestedModel skip loading, which leaves a table without rows or columns.
    // The braces matter: with QString() in parentheses the line would declare a function.
    TestedModel empty(QString{});
    empty.model.paste(QItemSelection(), QStringLiteral("a\tb"));
    EXPECT_EQ(empty.model.undoStack()->count(), 0);
    EXPECT_EQ(empty.model.rowCount(), 0);
}

// The number of distinct selected cells decides what happens: a row or column selected in full is
// removed, and other selected cells are only emptied. When every cell is selected the columns go
// and the rows stay, so three empty rows print as "||".
TEST(DataEditorModelTest, DeletingASelectionRemovesWholeRowsAndColumns)
{
    const char* const grid = "h1\th2\th3\n1\t2\t3\n4\t5\t6";
    const struct {
        QList<QList<int>> ranges; // top, left, bottom, right
        const char* rows;
    } cases[] = {
        {{{1, 0, 1, 2}}, "h1,h2,h3|4,5,6"},
        {{{1, 0, 1, 1}}, "h1,h2,h3|,,3|4,5,6"},
        {{{0, 1, 2, 1}}, "h1,h3|1,3|4,6"},
        {{{0, 0, 2, 2}}, "||"},
        // A whole row and a whole column at once, with a lone cell beside them.
        {{{1, 0, 1, 2}, {0, 2, 2, 2}, {2, 0, 2, 0}}, "h1,h2|,5"},
        // Overlapping ranges count each cell once: row 1 is not whole.
        {{{1, 0, 1, 1}, {1, 1, 1, 1}}, "h1,h2,h3|,,3|4,5,6"},
    };
    for (const auto& c : cases) {
        TestedModel t(QString::fromLatin1(grid));
        QItemSelection selection;
        // Appending keeps the ranges just as given, overlaps included. In the last case the ranges
        // hold 2 + 1 = 3 cells, as many as a row has, but only two different ones. Adding up range
        // sizes would wrongly remove row 1.
        for (const QList<int>& r : c.ranges)
            selection.append(QItemSelectionRange(t.model.index(r[0], r[1]), t.model.index(r[2], r[3])));
        t.model.deleteSelection(selection);
        EXPECT_EQ(shownRows(t.model), QString::fromLatin1(c.rows));
        EXPECT_EQ(t.model.undoStack()->count(), 1);
        t.model.undoStack()->undo();
        EXPECT_EQ(shownRows(t.model), QStringLiteral("h1,h2,h3|1,2,3|4,5,6"));
        // Redo must give the same table again, including the cases where rows, columns and single
        // cells change together in the one step.
        t.model.undoStack()->redo();
        EXPECT_EQ(shownRows(t.model), QString::fromLatin1(c.rows));
    }
}

TEST(DataEditorModelTest, DeletingEverythingKeepsTheRows)
{
    TestedModel t(QStringLiteral("a\tb\nc\td"));
    t.model.deleteSelection(block(t.model, 0, 0, 1, 1));
    EXPECT_EQ(t.model.columnCount(), 0);
    EXPECT_EQ(t.model.rowCount(), 2);
    // Two rows without cells are two empty lines, so the text is the single line end between them.
    EXPECT_EQ(t.model.text(), QStringLiteral("\r\n"));
}

TEST(DataEditorModelTest, HeadersShowLabelsRowNumbersAndFilteredColumns)
{
    TestedModel t(QString::fromLatin1(kTrials));
    EXPECT_EQ(horizontalLabels(t.model), (QStringList{"subject", "rt", "cond"}));
    EXPECT_EQ(t.model.headerData(1, Qt::Vertical).toString(), QStringLiteral("1"));
    t.model.setSortingEnabled(true);
    t.model.setSortColumns({{1, Qt::DescendingOrder}});
    QStringList numbers;
    for (int r = 0; r < t.model.rowCount(); ++r)
        numbers << t.model.headerData(r, Qt::Vertical).toString();
    // The vertical header gives the number of the table row behind each view row, not the view
    // position. Row 0, the labels, stays on top, and rt descending (500, 410, 350, 290) gives 4,
    // 2, 1, 3.
    EXPECT_EQ(numbers, (QStringList{"0", "4", "2", "1", "3"}));

    t.model.setFilterForColumn(2, hidden({"b"}));
    // A stored filter does not colour its label until filtering is switched on.
    EXPECT_FALSE(t.model.headerData(2, Qt::Horizontal, Qt::ForegroundRole).isValid());
    t.model.setFilteringEnabled(true);
    EXPECT_EQ(t.model.headerData(2, Qt::Horizontal, Qt::ForegroundRole).value<QColor>(), QColor(Qt::blue));
    EXPECT_FALSE(t.model.headerData(1, Qt::Horizontal, Qt::ForegroundRole).isValid());
    // At most one column is named here as having no label, and -1 names none. It is set back
    // before the table goes out of use.
    t.model.setUnlabeledColumn(1);
    EXPECT_FALSE(t.model.headerData(1, Qt::Horizontal).isValid());
    t.model.setUnlabeledColumn(-1);

    // The first line is numeric, so it is data and not labels: the columns fall back to letters,
    // and the row is still numbered 0.
    TestedModel plain(QStringLiteral("1\t2\n3\t4"));
    EXPECT_EQ(plain.model.headerData(0, Qt::Vertical).toString(), QStringLiteral("0"));
    EXPECT_EQ(horizontalLabels(plain.model), (QStringList{"A", "B"}));
}

TEST(DataEditorModelTest, FiltersWaitForFilteringAndSortListsResetOnce)
{
    TestedModel t(QString::fromLatin1(kTrials));
    QSignalSpy resets(&t.model, &QAbstractItemModel::modelReset);
    t.model.setFilterForColumn(2, hidden({"a"}));
    EXPECT_EQ(t.model.rowCount(), 5) << "nothing changes while filtering is off";
    t.model.setFilteringEnabled(true);
    EXPECT_EQ(shownRows(t.model), QStringLiteral("subject,rt,cond|2,410,b|4,500,c"));
    t.model.setFilterForColumn(2, hidden({"a"}));

    t.model.setSortingEnabled(true);
    // Switching filtering and sorting on is not what is counted, so earlier resets are dropped. Of
    // the two equal sort lists that follow, only the first may reset the model.
    resets.clear();
    t.model.setSortColumns({{1, Qt::DescendingOrder}});
    t.model.setSortColumns({{1, Qt::DescendingOrder}});
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(shownRows(t.model), QStringLiteral("subject,rt,cond|4,500,c|2,410,b"));
    t.model.setSortingEnabled(false);
    // With sorting off the rows return to table order, while the filter goes on hiding rows 1 and
    // 3.
    EXPECT_EQ(shownRows(t.model), QStringLiteral("subject,rt,cond|2,410,b|4,500,c"));
    EXPECT_EQ(t.model.filterForColumn(2), hidden({"a"}));
}

TEST(DataEditorModelTest, ColumnDragDataCarriesLabelNumberAndOrder)
{
    TestedModel t(QString::fromLatin1(kTrials));
    t.model.setSortColumns({{1, Qt::DescendingOrder}});
    for (int column : {1, 2}) {
        std::unique_ptr<QMimeData> mime(t.model.columnMimeData(column));
        // This is the format Qt's item views use for dragged items: row, column, then a map of
        // roles. The reads must follow that order, or the values after them come out wrong.
        QByteArray encoded = mime->data(QStringLiteral("application/x-qabstractitemmodeldatalist"));
        QDataStream stream(&encoded, QIODevice::ReadOnly);
        int row = -1;
        int col = -1;
        QMap<int, QVariant> roles;
        stream >> row >> col >> roles;
        EXPECT_EQ(col, column);
        EXPECT_EQ(roles.value(Qt::DisplayRole).toString(), column == 1 ? QStringLiteral("rt") : QStringLiteral("cond"));
        EXPECT_EQ(roles.value(DataEditorModel::ColumnRole).toInt(), column);
        // Qt::DescendingOrder is 1, so column 1 reports its order although sorting was never
        // switched on. Column 2 has no key and reads as 0.
        EXPECT_EQ(roles.value(DataEditorModel::SortOrderRole).toInt(), column == 1 ? 1 : 0);
    }
    EXPECT_EQ(t.model.itemData(t.model.index(1, 1)).value(DataEditorModel::ColumnRole), QVariant())
        << "outside a drag, the ordinary item data";
}

TEST(DataEditorModelTest, PositionsNameTableRows)
{
    TestedModel t(QString::fromLatin1(kTrials));
    t.model.setSortingEnabled(true);
    t.model.setSortColumns({{1, Qt::AscendingOrder}});
    const DocumentHandleRef document(new DocumentHandle);
    const QModelIndex cell = t.model.index(1, 2);
    const DocumentPosition position = t.model.positionForIndex(document, cell);
    // Ascending by rt, view row 1 shows table row 3 (290). The position carries the table row, so
    // it still names the same cell after the view is sorted another way.
    EXPECT_EQ(position.line(), 3) << "the row of 290";
    EXPECT_EQ(position.column(), 2);
    EXPECT_EQ(t.model.indexForPosition(position), cell);
    t.model.setFilterForColumn(2, hidden({"a"}));
    t.model.setFilteringEnabled(true);
    // The position's row has cond "a" and is now hidden, so no view index exists for it. A line
    // beyond the table gives an invalid index too.
    EXPECT_FALSE(t.model.indexForPosition(position).isValid());
    EXPECT_FALSE(t.model.indexForPosition(DocumentPosition::fromLineColumn(document, 99, 0)).isValid());
}

TEST(DataEditorModelTest, TransposeSetsFiltersAndKeysAsideUntilItIsUndone)
{
    TestedModel t(QStringLiteral("k\tv\nb\t2\na\t1\nc\t3"));
    t.model.setFilterForColumn(0, hidden({"b"}));
    t.model.setFilteringEnabled(true);
    t.model.setSortingEnabled(true);
    t.model.setSortColumns({{1, Qt::DescendingOrder}});
    const QString before = shownRows(t.model);
    EXPECT_EQ(before, QStringLiteral("k,v|c,3|a,1"));
    t.model.transpose();
    // The whole table is transposed in stored order, not what the view shows. The hidden row b is
    // there, and the rows run b, a, c rather than the view's c, a.
    EXPECT_EQ(t.model.text(), QStringLiteral("k\tb\ta\tc\r\nv\t2\t1\t3"));
    EXPECT_EQ(shownRows(t.model), QStringLiteral("k,b,a,c|v,2,1,3"));
    EXPECT_TRUE(t.model.filterForColumn(0).isEmpty());
    EXPECT_TRUE(t.model.sortColumns().isEmpty());
    // What is set on the transposed table is its own, and comes back with it.
    t.model.setFilterForColumn(1, hidden({"2"}));
    const QString transposed = shownRows(t.model);
    // One undo takes back the transpose itself, although a filter was set after it: setting a
    // filter pushes no step.
    t.model.undoStack()->undo();
    EXPECT_EQ(t.model.text(), QStringLiteral("k\tv\r\nb\t2\r\na\t1\r\nc\t3"));
    EXPECT_EQ(shownRows(t.model), before);
    EXPECT_EQ(t.model.filterForColumn(0), hidden({"b"}));
    // The filter set on the transposed table must not leak into the restored one, where column 1
    // is v and hiding "2" would mean something else.
    EXPECT_TRUE(t.model.filterForColumn(1).isEmpty());
    t.model.undoStack()->redo();
    EXPECT_EQ(shownRows(t.model), transposed);
    EXPECT_EQ(t.model.filterForColumn(1), hidden({"2"}));
}

// A column inserted, a key and a filter set on columns right of it, then the insert undone and
// redone, and a keyed column removed and brought back.
TEST(DataEditorModelTest, FiltersAndKeysFollowTheirColumnsWhenOthersComeAndGo)
{
    TestedModel t(QStringLiteral("block\ttrial\tcond\nx\t3\tstroop\ny\t1\tflanker\nz\t2\tflanker\nw\t0\tstroop"));
    t.model.setSortingEnabled(true);
    t.model.setFilteringEnabled(true);
    t.model.insertColumns(1, 1);
    t.model.setSortColumns({{2, Qt::AscendingOrder}});
    t.model.setFilterForColumn(3, hidden({"stroop"}));
    const QString inserted = QStringLiteral("block,,trial,cond|y,,1,flanker|z,,2,flanker");
    // The key is on trial (now column 2) and the filter on cond (now column 3). Hiding stroop
    // leaves y and z, ordered 1, 2.
    EXPECT_EQ(shownRows(t.model), inserted);
    QSignalSpy followed(&t.model, &DataEditorModel::sortColumnsFollowed);

    t.model.undoStack()->undo();
    EXPECT_EQ(shownRows(t.model), QStringLiteral("block,trial,cond|y,1,flanker|z,2,flanker"));
    // Taking out the inserted column 1 moves all to its right one to the left: the key from 2 to
    // 1, the filter from 3 to 2. The signal also carries the key's label, "trial".
    EXPECT_EQ(t.model.sortColumns(), (SortColumns{{1, Qt::AscendingOrder}}));
    EXPECT_EQ(t.model.filterForColumn(2), hidden({"stroop"}));
    ASSERT_EQ(followed.count(), 1);
    EXPECT_EQ(followed.at(0).at(1).toStringList(), QStringList{QStringLiteral("trial")});
    t.model.undoStack()->redo();
    EXPECT_EQ(shownRows(t.model), inserted);

    // A removed column takes its key and its filter along, and its undo gives them back in place.
    t.model.setSortColumns({{0, Qt::DescendingOrder}, {3, Qt::AscendingOrder}, {2, Qt::DescendingOrder}});
    const QString keyed = shownRows(t.model);
    t.model.removeColumns(3, 1);
    // Column 3 goes with its key and filter. Keys 0 and 2 lie left of it and keep their numbers,
    // and with the filter gone the rows x and w show again.
    EXPECT_EQ(t.model.sortColumns(), (SortColumns{{0, Qt::DescendingOrder}, {2, Qt::DescendingOrder}}));
    EXPECT_TRUE(t.model.filterForColumn(2).isEmpty());
    EXPECT_EQ(shownRows(t.model), QStringLiteral("block,,trial|z,,2|y,,1|x,,3|w,,0"));
    t.model.undoStack()->undo();
    // The restored key returns to the middle of the list, not the end, since the order of the keys
    // is their priority.
    EXPECT_EQ(t.model.sortColumns(), (SortColumns{{0, Qt::DescendingOrder}, {3, Qt::AscendingOrder}, {2, Qt::DescendingOrder}}));
    EXPECT_EQ(shownRows(t.model), keyed);
    // Deleting a whole column is a removal too (with no filter hiding rows, which would keep it).
    t.model.setFilteringEnabled(false);
    t.model.deleteSelection(block(t.model, 0, 0, t.model.rowCount() - 1, 0));
    // Removing column 0 drops the first key and shifts the others, 3 to 2 and 2 to 1, in unchanged
    // priority. The filter on cond shifts too, although filtering is off.
    EXPECT_EQ(t.model.sortColumns(), (SortColumns{{2, Qt::AscendingOrder}, {1, Qt::DescendingOrder}}));
    EXPECT_EQ(t.model.filterForColumn(2), hidden({"stroop"}));
}

TEST(DataEditorModelTest, RowsAndColumnsGoInAtTablePositions)
{
    TestedModel t(QStringLiteral("k\tv\nb\t2\na\t1\nc\t3"));
    t.model.setSortingEnabled(true);
    t.model.setSortColumns({{0, Qt::DescendingOrder}});
    t.model.setFilterForColumn(0, hidden({"c"}));
    t.model.setFilteringEnabled(true);
    // Past the last view row: after the last table row, not at row number rowCount().
    t.model.insertRows(t.model.rowCount(), 1);
    // The view shows k, b and a, so rowCount() is 3. Taken as a table row, 3 would put the new row
    // above the hidden c instead of after it.
    EXPECT_EQ(t.model.text(), QStringLiteral("k\tv\r\nb\t2\r\na\t1\r\nc\t3\r\n\t"));
    t.model.undoStack()->undo();
    // Above a view row: above the table row it shows.
    t.model.insertRows(2, 1);
    EXPECT_EQ(t.model.text(), QStringLiteral("k\tv\r\nb\t2\r\n\t\r\na\t1\r\nc\t3"));
    t.model.undoStack()->undo();
    // Column positions outside the table are pulled to the nearer edge: 9 adds both columns after
    // the last, and -3 below adds one before the first.
    t.model.insertColumns(9, 2);
    EXPECT_EQ(t.model.columnCount(), 4);
    t.model.undoStack()->undo();
    t.model.insertColumns(-3, 1);
    EXPECT_EQ(t.model.text().left(5), QStringLiteral("\tk\tv\r"));

    TestedModel empty(QString{});
    empty.model.insertRows(-1, 1);
    EXPECT_EQ(empty.model.rowCount(), 1);
}

TEST(DataEditorModelTest, RemovedSortedAndFilteredColumnComesBackWithItsOrder)
{
    TestedModel t(QStringLiteral("k\tv\nb\t2\na\t1\nc\t3"));
    t.model.setFilterForColumn(1, hidden({"2"}));
    t.model.setFilteringEnabled(true);
    t.model.setSortingEnabled(true);
    t.model.setSortColumns({{1, Qt::DescendingOrder}});
    EXPECT_EQ(shownRows(t.model), QStringLiteral("k,v|c,3|a,1"));
    t.model.removeColumns(1, 1);
    // With the filtered and sorted column gone, nothing hides or orders the rows, so b is back and
    // they stand in table order.
    EXPECT_EQ(shownRows(t.model), QStringLiteral("k|b|a|c"));
    EXPECT_TRUE(t.model.sortColumns().isEmpty()) << "the key went with its column";
    EXPECT_TRUE(t.model.filterForColumn(1).isEmpty());
    t.model.undoStack()->undo();
    EXPECT_EQ(shownRows(t.model), QStringLiteral("k,v|c,3|a,1"));

    // View row 1 is c, which is table row 3. That row must go, not table row 1 (the hidden b), and
    // undo must put it back last.
    t.model.removeRows(1, 1);
    EXPECT_EQ(shownRows(t.model), QStringLiteral("k,v|a,1"));
    t.model.undoStack()->undo();
    EXPECT_EQ(t.model.text(), QStringLiteral("k\tv\r\nb\t2\r\na\t1\r\nc\t3"));
}

TEST(DataEditorModelTest, MergingFilesMatchesColumnsByName)
{
    TestedModel t(QStringLiteral("subject\trt\n1\t350"));
    t.model.setFilterForColumn(0, hidden({"2"}));
    t.model.setFilteringEnabled(true);
    // The columns come in another order and one is new. Values go by label, so 400 lands under rt
    // and 2 under subject, where the filter hides that row. Row 1 gets an empty cell under extra.
    t.model.appendDataFromCsv(QStringLiteral("rt\tsubject\textra\n400\t2\tq\n410\t3\tr"));
    EXPECT_EQ(horizontalLabels(t.model), (QStringList{"subject", "rt", "extra"}));
    EXPECT_EQ(shownRows(t.model), QStringLiteral("subject,rt,extra|1,350,|3,410,r"))
        << "the appended rows are filtered by the merged columns";
    EXPECT_EQ(t.model.undoStack()->count(), 0);
    // Clearing empties the table but leaves the filtering switch as it was.
    t.model.clear();
    EXPECT_EQ(t.model.rowCount(), 0);
    EXPECT_TRUE(t.model.isFilteringEnabled());
}

// Most of the checking is done by the fatal tester in TestedModel, which watches each signal while
// edits run on a table both sorted and filtered. The end of the test only compares the text.
TEST(DataEditorModelTest, AScriptedSessionKeepsTheTesterSilent)
{
    TestedModel t(QString::fromLatin1(kTrials));
    t.model.appendDataFromCsv(QStringLiteral("cond\tsubject\n d\t5"));
    t.model.setFilterForColumn(2, hidden({"b"}));
    t.model.setFilteringEnabled(true);
    t.model.setSortingEnabled(true);
    t.model.setSortColumns({{2, Qt::AscendingOrder}, {0, Qt::DescendingOrder}});
    // Taken after the append, because loading is not an undo step: undoing everything leads back
    // to this text and not to kTrials.
    const QString text = t.model.text();
    t.model.setData(t.model.index(2, 1), QStringLiteral("999"));
    t.model.paste(block(t.model, 1, 0, 2, 1), QStringLiteral("p\tq"));
    t.model.deleteSelection(block(t.model, 3, 0, 3, 2));
    t.model.insertRows(1, 2);
    t.model.insertColumns(1, 1);
    t.model.removeColumns(0, 1);
    t.model.transpose();
    t.model.setSortingEnabled(false);
    t.model.setFilteringEnabled(false);
    // Sorting and filtering are off by now, though the steps were made with both on. Undo must not
    // depend on the view being as it was at the time of the edit.
    while (t.model.undoStack()->canUndo())
        t.model.undoStack()->undo();
    EXPECT_EQ(t.model.text(), text);
    EXPECT_TRUE(t.model.undoStack()->isClean());
}

TEST(DataEditorModelTest, ASortedFilteredTableInAPlainView)
{
    TestedModel t(QString::fromLatin1(kTrials));
    t.model.setFilterForColumn(2, hidden({"b"}));
    t.model.setFilteringEnabled(true);
    t.model.setSortingEnabled(true);
    t.model.setSortColumns({{1, Qt::DescendingOrder}});
    // The mark is set through a temporary atom and taken back through another of the same text
    // once the picture is taken, so that it does not outlast the grab.
    CellAtom(QStringLiteral("a")).setSearchMatch(true);
    QTableView view;
    view.setModel(&t.model);
    view.resize(360, 200);
    view.show();
    const QImage shot = view.grab().toImage();
    CellAtom(QStringLiteral("a")).setSearchMatch(false);
    // Only the saving is checked, and the picture is there to be looked at. The row order is
    // checked through the model below.
    EXPECT_TRUE(shot.save(testsupport::artifactsFolder() + QStringLiteral("/data-table-sorted-filtered.png")));
    EXPECT_EQ(shownRows(t.model), QStringLiteral("subject,rt,cond|4,500,c|1,350,a|3,290,a"));
}

namespace {

// What one change told the views: the cells of each dataChanged, "row,column-row,column", and the
// number of resets.
struct Announcements
{
    // The spies record from here on, so this must be made after the table is loaded, or the
    // loading is counted as well.
    explicit Announcements(QAbstractItemModel& model)
        : changed(&model, &QAbstractItemModel::dataChanged), resets(&model, &QAbstractItemModel::modelReset)
    {
    }
    QStringList cells()
    {
        QStringList ranges;
        for (const QList<QVariant>& signal : changed) {
            const auto topLeft = signal.at(0).value<QModelIndex>();
            const auto bottomRight = signal.at(1).value<QModelIndex>();
            ranges << QStringLiteral("%1,%2-%3,%4").arg(topLeft.row()).arg(topLeft.column()).arg(bottomRight.row()).arg(bottomRight.column());
        }
        // Reading empties the spy, so the next call reports only what came since. The edit, undo
        // and redo checks rely on that.
        changed.clear();
        return ranges;
    }
    int takeResets()
    {
        const int count = resets.count();
        resets.clear();
        return count;
    }
    QSignalSpy changed;
    QSignalSpy resets;
};

// A table of the given number of data rows, every cell text its own.
QString numberedTable(int rows)
{
    QString text = QStringLiteral("subject\trt\tcond");
    // Row r has 200 + r under rt, so row 5 holds the 205 expected after an undo.
    for (int r = 1; r <= rows; ++r)
        text += QStringLiteral("\n%1\t%2\tc%3").arg(r).arg(200 + r).arg(r % 3);
    return text;
}

} // namespace

TEST(DataEditorModelTest, AnEditAndItsUndoAnnounceTheCellAloneWhateverTheTableSize)
{
    // The same expectations hold for both sizes, so a change that announced the whole table or
    // reset the model would fail at either.
    for (int rows : {10, 20000}) {
        SCOPED_TRACE(rows);
        TestedModel t(numberedTable(rows));
        Announcements told(t.model);
        ASSERT_TRUE(t.model.setData(t.model.index(5, 1), QStringLiteral("999")));
        EXPECT_EQ(told.cells(), QStringList{"5,1-5,1"});
        t.model.undoStack()->undo();
        EXPECT_EQ(told.cells(), QStringList{"5,1-5,1"});
        EXPECT_EQ(t.model.index(5, 1).data().toString(), QStringLiteral("205"));
        t.model.undoStack()->redo();
        EXPECT_EQ(told.cells(), QStringList{"5,1-5,1"});
        EXPECT_EQ(told.takeResets(), 0);

        // Pasting a block announces its rows, each once.
        t.model.paste(block(t.model, 2, 0, 3, 1), QStringLiteral("x\ty"));
        EXPECT_EQ(told.cells(), (QStringList{"2,0-2,1", "3,0-3,1"}));
        EXPECT_EQ(told.takeResets(), 0);
    }
}

TEST(DataEditorModelTest, AnEditThatHidesShowsOrMovesARowMovesThatRowAlone)
{
    const struct {
        const char* what;
        bool sort;
        bool filter;
        int row;
        int column;
        const char* text;
        // The structural signals joined by ";", or "cells" if there were none. A move's target is
        // counted before the row leaves, as Qt does: "moved 1 to 5" is the end of a five-row view.
        const char* told;
        const char* shown;
    } cases[] = {
        {"a sorted table, another column", true, false, 1, 2, "q", "cells", "subject,rt,cond|3,290,q|1,350,a|2,410,b|4,500,c"},
        {"a sorted table, the key column", true, false, 1, 1, "600", "moved 1 to 5", "subject,rt,cond|1,350,a|2,410,b|4,500,c|3,600,a"},
        {"a sorted table, a key keeping its place", true, false, 2, 1, "360", "cells", "subject,rt,cond|3,290,a|1,360,a|2,410,b|4,500,c"},
        {"a filtered table, another column", false, true, 1, 0, "9", "cells", "subject,rt,cond|9,410,b|4,500,c"},
        {"a filtered table, the filtered column", false, true, 1, 2, "a", "removed 1", "subject,rt,cond|4,500,c"},
        {"sorted and filtered", true, true, 2, 1, "100", "moved 2 to 1", "subject,rt,cond|4,100,c|2,410,b"},
        {"the header row reads as numbers", false, false, 0, 0, "7", "reset", "7,rt,cond|1,350,a|2,410,b|3,290,a|4,500,c"},
        {"a label", false, false, 0, 1, "latency", "cells", "subject,latency,cond|1,350,a|2,410,b|3,290,a|4,500,c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestedModel t(QString::fromLatin1(kTrials));
        t.model.setSortingEnabled(c.sort);
        // Key and filter are set in every case, and the two switches alone decide whether they
        // act.
        t.model.setSortColumns({{1, Qt::AscendingOrder}});
        t.model.setFilterForColumn(2, hidden({"a"}));
        t.model.setFilteringEnabled(c.filter);
        const QString before = shownRows(t.model);
        // The edited column's index is made, as a filter pop-up or a filter makes it.
        t.model.columnValues(c.column);
        QStringList told;
        // Connected only after the set-up, so that the resets of sorting and filtering are not
        // recorded.
        QObject::connect(&t.model, &QAbstractItemModel::rowsMoved, [&told](const QModelIndex&, int first, int, const QModelIndex&, int to) {
            told << QStringLiteral("moved %1 to %2").arg(first).arg(to);
        });
        QObject::connect(&t.model, &QAbstractItemModel::rowsRemoved,
                         [&told](const QModelIndex&, int first, int) { told << QStringLiteral("removed %1").arg(first); });
        QObject::connect(&t.model, &QAbstractItemModel::rowsInserted,
                         [&told](const QModelIndex&, int first, int) { told << QStringLiteral("inserted %1").arg(first); });
        QObject::connect(&t.model, &QAbstractItemModel::modelReset, [&told] { told << QStringLiteral("reset"); });
        QSignalSpy labels(&t.model, &DataEditorModel::labelChanged);
        ASSERT_TRUE(t.model.setData(t.model.index(c.row, c.column), QString::fromLatin1(c.text)));
        EXPECT_EQ(told.isEmpty() ? QStringLiteral("cells") : told.join(QLatin1Char(';')), QLatin1String(c.told));
        EXPECT_EQ(shownRows(t.model), QString::fromLatin1(c.shown));
        // A label change is announced only when row 0 is edited and still reads as labels. Typing
        // 7 there turns the row into data, which is a reset instead.
        EXPECT_EQ(labels.count(), c.row == 0 && QLatin1String(c.told) == QLatin1String("cells") ? 1 : 0);
        // The column index follows: the filter list offers what the column holds now.
        EXPECT_EQ(t.model.columnValues(c.column).contains(CellAtom(QString::fromLatin1(c.text))),
                  c.row != 0 || QLatin1String(c.told) == QLatin1String("reset"));
        told.clear();
        t.model.undoStack()->undo();
        EXPECT_EQ(shownRows(t.model), before);
        // Undoing the edit that hid a row must insert that row again at its old view position, not
        // reset the model.
        if (QLatin1String(c.told) == QLatin1String("removed 1")) {
            EXPECT_EQ(told, QStringList{"inserted 1"});
        }
    }
}
