// The data view's companions: the header's zones, painting and presses, the filter pop-up, the
// delegate's size cache, the sort strip and the view itself.
#include "DataEditorTestSupport.h"

#include "support/TestSupport.h"

#include "workbench/VTConfig.h"
#include "workbench/dataeditor/DataEditorDelegate.h"
#include "workbench/dataeditor/DataEditorFilterWidget.h"
#include "workbench/dataeditor/DataEditorHeaderView.h"
#include "workbench/dataeditor/DataEditorSortWidget.h"
#include "workbench/dataeditor/DataEditorView.h"
#include "workbench/editor/VTSciTip.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionHeader>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

using namespace dataeditortest;

namespace {

using SortList = QList<QPair<int, Qt::SortOrder>>;

// Records the header sections and filter arrows the style is asked to draw.
class RecordingStyle : public QProxyStyle
{
public:
    // The option a style receives lives only for the draw call, so rectangle and text are copied
    // out of it.
    struct Section
    {
        QRect rect;
        QString text;
    };
    // Mutable because the drawing functions of a style are const and still have to record.
    mutable QList<Section> sections;
    mutable QList<QRect> arrows;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        // The cast relies on the style convention that CE_Header comes with a QStyleOptionHeader.
        // The label and background that the base style draws in turn are other elements and are
        // not recorded.
        if (element == CE_Header)
            sections << Section{option->rect, static_cast<const QStyleOptionHeader*>(option)->text};
        // Recording does not replace drawing: the base style still paints, which the pixel check
        // in the painting test needs.
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        // Just the downward arrow counts as a filter arrow. A sort arrow drawn in any other way is
        // not in this list and has to be found by its pixels.
        if (element == PE_IndicatorArrowDown)
            arrows << option->rect;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

// A header that notes the column drags it would start, without a drag loop.
class DragNotingHeader : public DataEditorHeaderView
{
public:
    using DataEditorHeaderView::DataEditorHeaderView;
    QList<int> drags;

    // paintSection is protected in QHeaderView. This passes the call on, so a test can paint one
    // section into an image of its own.
    void paintSectionForTest(QPainter* painter, const QRect& rect, int column) const { paintSection(painter, rect, column); }

protected:
    // A real drag would run a nested event loop and block the test until a drop, so the column is
    // only noted.
    void startColumnDrag(int column, const QPoint&) override { drags << column; }
};

// Three columns over three data rows, with column 1 (rt) as the descending sort key and both
// sorting and filtering on. Each test starts from this state and switches off what it does not
// want.
struct DataEditorHeaderTest : ::testing::Test
{
    void SetUp() override
    {
        model.appendDataFromCsv(QStringLiteral("subject\trt\tcond\n1\t350\ta\n2\t410\tb\n3\t290\ta"));
        header = new DragNotingHeader(Qt::Horizontal, &view);
        // QTableView turns these two on only for the header it creates itself. Without them a
        // replacement header would not react to clicks by selecting columns.
        header->setSectionsClickable(true);
        header->setHighlightSections(true);
        view.setHorizontalHeader(header);
        // The sections exist only once the header has a model with columns, so the resizing below
        // has to come after this.
        view.setModel(&model);
        for (int c = 0; c < 3; ++c)
            header->resizeSection(c, 120);
        view.resize(420, 200);
        view.show();
        model.setSortingEnabled(true);
        model.setFilteringEnabled(true);
        model.setSortColumns({{1, Qt::DescendingOrder}});
    }
    // Geometry is asked for on each call instead of being stored, so a test that switches sorting
    // or filtering gets the current values.
    int g() const { return header->style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, header); }
    int h() const { return header->height(); }
    int p(int column) const { return header->sectionViewportPosition(column); }
    int s(int column) const { return header->sectionSize(column); }
    // The vertical middle of the header, so that x alone decides which zone is hit.
    QPoint at(int x) const { return QPoint(x, h() / 2); }

    // Members are destroyed in reverse order, so the view and the tester go before the model they
    // look at. Keep the model first.
    DataEditorModel model;
    // Checks the model's signals and indexes during every test of the fixture; in fatal mode a
    // broken model contract ends the test program at once.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QTableView view;
    DragNotingHeader* header = nullptr;
};

} // namespace

TEST_F(DataEditorHeaderTest, ZonesOfASection)
{
    using Zone = DataEditorHeaderView::HeaderZone;
    const int column = 1;
    // Each border is probed on both of its sides. With a grip of 4, a height of 24 and a width of
    // 120, the offsets in column 1 are 0 to 3 grip, 4 to 67 label, 68 to 91 sort arrow, 92 to 115
    // filter button and 116 to 119 grip.
    const struct { int x; Zone zone; } cases[] = {
        {p(column), Zone::Grip},
        {p(column) + g() - 1, Zone::Grip},
        {p(column) + g(), Zone::Label},
        {p(column) + s(column) - g(), Zone::Grip},
        {p(column) + s(column) - 1, Zone::Grip},
        {p(column) + s(column) - g() - 1, Zone::FilterButton},
        {p(column) + s(column) - g() - h(), Zone::FilterButton},
        {p(column) + s(column) - g() - h() - 1, Zone::SortIndicator},
        {p(column) + s(column) - g() - 2 * h(), Zone::SortIndicator},
        {p(column) + s(column) - g() - 2 * h() - 1, Zone::Label},
        // Column 0 has no grip on its left; column 2 is no sort column.
        {p(0), Zone::Label},
        {p(2) + s(2) - g() - h() - 1, Zone::Label},
    };
    for (const auto& c : cases)
        EXPECT_EQ(header->zoneAt(at(c.x)), c.zone) << "x " << c.x;
    // Without the button the sort arrow moves to the right end, so the x that hit the button now
    // hits the arrow. With sorting off too, the same x belongs to the label.
    model.setFilteringEnabled(false);
    EXPECT_EQ(header->zoneAt(at(p(column) + s(column) - g() - 1)), Zone::SortIndicator);
    model.setSortingEnabled(false);
    EXPECT_EQ(header->zoneAt(at(p(column) + s(column) - g() - 1)), Zone::Label);
}

TEST_F(DataEditorHeaderTest, PaintingClipsTheLabelBeforeArrowAndButton)
{
    RecordingStyle style;
    // QWidget::setStyle takes no ownership; the style stays a local of this test.
    header->setStyle(&style);
    const struct { bool sorting; bool filtering; } cases[] = {{true, true}, {true, false}, {false, true}};
    for (const auto& c : cases) {
        model.setSortingEnabled(c.sorting);
        model.setFilteringEnabled(c.filtering);
        const int height = h();
        const QRect rect(0, 0, 120, height);
        // QRect::right() is the last pixel inside the rectangle, 119 for a width of 120, and the
        // sums below build on that.
        const int x2 = rect.right();
        // With a height of 24 the label ends at 119 - 48 - 2 = 69 beside two squares and at 119 -
        // 24 + 1 = 96 beside one.
        const int labelRight = c.sorting && c.filtering ? x2 - 2 * height - 2 : x2 - height + 1;
        QImage image(rect.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        // Drops what the previous case recorded, so that the counts below belong to this case
        // alone.
        style.sections.clear();
        style.arrows.clear();
        {
            // The painter has to end before the image is read, hence the block around it.
            QPainter painter(&image);
            header->paintSectionForTest(&painter, rect, 1);
        }
        QStringList labelled;
        for (const auto& section : style.sections) {
            // A section may be painted in several pieces. Pieces without text are passed over, and
            // the one with the label has to stop at labelRight.
            if (!section.text.isEmpty()) {
                EXPECT_EQ(section.rect.right(), labelRight);
                labelled << section.text;
            }
        }
        EXPECT_EQ(labelled, QStringList{QStringLiteral("rt")}) << "the label is painted once";
        EXPECT_EQ(style.arrows.size(), c.filtering ? 1 : 0);
        if (c.filtering) {
            EXPECT_EQ(style.arrows.first(), QRect(QPoint(x2 - height + 1, 0), QPoint(x2, height - 1)));
        }
        // The sort arrow's pixels stand in its own square, left of the button.
        const int n = (c.sorting ? 1 : 0) + (c.filtering ? 1 : 0);
        // With a height of 24 the arrow's square starts at 119 - 48 = 71 beside the button and at
        // 119 - 24 = 95 on its own. Without sorting the place left of the button is searched,
        // where nothing dark may be found.
        const int square = c.sorting ? x2 - n * height : x2 - 2 * height;
        bool arrowPixels = false;
        // The loops stay a few pixels inside the square, so that lines along its edges are not
        // taken for an arrow. Any pixel darker than a lightness of 160 counts.
        for (int x = square + 2; x < square + height - 2; ++x) {
            for (int y = 3; y < height - 3; ++y)
                arrowPixels = arrowPixels || image.pixelColor(x, y).lightness() < 160;
        }
        EXPECT_EQ(arrowPixels, c.sorting);
    }
    // The header outlives this test body, and the local style does not. Without the reset the
    // header would be left with a dangling style.
    header->setStyle(nullptr);
}

TEST_F(DataEditorHeaderTest, PressesOnTheSortArrowAndTheLabel)
{
    QSignalSpy clicks(header, &DataEditorHeaderView::sortIconClicked);
    // The middle of the arrow's square: with a grip of 4, a height of 24 and a width of 120 the
    // offset is 120 - 4 - 24 - 12 = 80.
    const int arrow = p(1) + s(1) - g() - h() - h() / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at(arrow));
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.first().at(0).toInt(), 1);
    // Two broken-off clicks: one is released on the label of the same column, the other on a
    // different column.
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, at(arrow));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, at(p(1) + 20));
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, at(arrow));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, at(p(2) + 20));
    EXPECT_EQ(clicks.count(), 1) << "a release elsewhere emits nothing";

    // The label of a column that is not sorted does not select it, and starts a drag only past the
    // start-drag distance.
    const QPoint label = at(p(2) + 20);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, label);
    // The move is built by hand so that it carries the held left button and an exact distance,
    // here one pixel short of the limit.
    QMouseEvent shortMove(QEvent::MouseMove, label + QPoint(QApplication::startDragDistance() - 1, 0), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &shortMove);
    EXPECT_TRUE(header->drags.isEmpty());
    QMouseEvent longMove(QEvent::MouseMove, label + QPoint(QApplication::startDragDistance() + 1, 0), Qt::LeftButton,
                         Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &longMove);
    EXPECT_EQ(header->drags, QList<int>{2});
    // The drag was only noted, so the press is still open and has to be released before the next
    // gesture.
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, label);
    EXPECT_TRUE(view.selectionModel()->selectedColumns().isEmpty());

    // A sort column's label never starts a drag.
    const QPoint sorted = at(p(1) + 20);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, sorted);
    // 40 pixels is well past the usual start-drag distance of 10, so a list that still holds just
    // the earlier 2 shows that the column was refused, not that the move was too short.
    QMouseEvent sortedMove(QEvent::MouseMove, sorted + QPoint(40, 0), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &sortedMove);
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, sorted + QPoint(40, 0));
    EXPECT_EQ(header->drags, QList<int>{2});

    // Without sorting a label click selects its column as in any table.
    model.setSortingEnabled(false);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, label);
    EXPECT_EQ(view.selectionModel()->selectedColumns().size(), 1);
}

TEST_F(DataEditorHeaderTest, TheFilterPopUpListsTheColumnsValues)
{
    // Aims at the middle of the filter button, half a header height left of the right grip.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at(p(2) + s(2) - g() - h() / 2));
    // A QPointer, because the pop-up deletes itself on closing and the pointer then turns null,
    // which the end of this part checks.
    QPointer<DataEditorFilterWidget> popup = header->filterPopup();
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->windowTitle(), QStringLiteral("Column Filter"));
    EXPECT_EQ(popup->selectAllButton->text(), QStringLiteral("Select &All"));
    EXPECT_EQ(popup->revertSelectionButton->text(), QStringLiteral("&Revert Selection"));
    EXPECT_GE(popup->width(), s(2));
    QStringList values;
    for (int i = 0; i < popup->filterListWidget->count(); ++i) {
        values << popup->filterListWidget->item(i)->text();
        EXPECT_EQ(popup->filterListWidget->item(i)->checkState(), Qt::Checked);
    }
    // Sorted here because the order of the list is not part of what is tested.
    values.sort();
    EXPECT_EQ(values, (QStringList{"a", "b"}));
    EXPECT_TRUE(popup->grab().save(testsupport::artifactsFolder() + QStringLiteral("/data-filter-popup.png")));

    QSignalSpy changes(popup.data(), &DataEditorFilterWidget::filterChanged);
    // Every value is checked already, so selecting all changes nothing and must not be reported.
    popup->selectAllButton->click();
    EXPECT_EQ(changes.count(), 0);
    // Reverting unchecks both values, yet it is reported as one change and not as one for each
    // item.
    popup->revertSelectionButton->click();
    ASSERT_EQ(changes.count(), 1);
    // A column's filter holds the values that are hidden, not those that are shown.
    EXPECT_EQ(model.filterForColumn(2), (CellAtomSet{CellAtom(QStringLiteral("a")), CellAtom(QStringLiteral("b"))}));
    EXPECT_EQ(model.rowCount(), 1) << "only the header row is left";
    popup->filterListWidget->item(0)->setCheckState(Qt::Checked);
    EXPECT_EQ(changes.count(), 2);
    // The item's value decides the count, as the list order is left open: a stands in two rows and
    // gives 3 with the header row, b stands in one and gives 2.
    EXPECT_EQ(model.rowCount(), 1 + (popup->filterListWidget->item(0)->text() == QLatin1String("a") ? 2 : 1));
    // A column with an active filter has its label in blue.
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::ForegroundRole).value<QColor>(), QColor(Qt::blue));
    popup->close();
    QApplication::processEvents();
    // processEvents leaves deferred deletions alone when it is not called from a running event
    // loop, so they are delivered explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(popup) << "a closed pop-up deletes itself";

    // A list without values still reports a revert, and the set it sends as second argument is
    // empty.
    DataEditorFilterWidget empty;
    QSignalSpy emptyChanges(&empty, &DataEditorFilterWidget::filterChanged);
    empty.setColumnValues(4, CellAtomSet(), CellAtomList());
    empty.onRevertSelectionClicked();
    ASSERT_EQ(emptyChanges.count(), 1);
    EXPECT_TRUE(emptyChanges.first().at(1).value<CellAtomSet>().isEmpty());
}

// The fixture's plain QTableView hands the header no tip window. The header then has to stay
// silent and must not fall back on Qt's own tool tip.
TEST_F(DataEditorHeaderTest, WithoutATipWindowTheHeaderShowsNoHint)
{
    const QPoint position = at(p(1) + 20);
    QHelpEvent help(QEvent::ToolTip, position, header->viewport()->mapToGlobal(position));
    QApplication::sendEvent(header->viewport(), &help);
    EXPECT_EQ(header->tip(), nullptr);
    EXPECT_FALSE(QToolTip::isVisible());
}

namespace {

// The region of a widget that was painted since the last take.
class PaintedRegion : public QObject
{
public:
    // The filter sees each paint event before the widget does. Only paints that really reach the
    // widget are noted, not mere update requests.
    explicit PaintedRegion(QWidget* widget) { widget->installEventFilter(this); }
    // Returns what has gathered and starts again from an empty region, so two calls never report
    // the same paint.
    QRegion take() { return std::exchange(m_region, QRegion()); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            m_region += static_cast<QPaintEvent*>(event)->region();
        // Returning true would swallow the event, and the widget would not paint.
        return false;
    }

private:
    QRegion m_region;
};

} // namespace

TEST(DataEditorHeaderSizeTest, ColumnsMakeRoomForTheLabelTheArrowAndTheButton)
{
    TestedModel t(QStringLiteral("blocknum\ttrialnum\tresponse\tcol\n1\t1\t1\t1\n2\t12\t3\t4"));
    DataEditorView view;
    view.setModel(&t.model);
    view.resize(700, 200);
    view.show();
    // Paint events come only to an exposed window, and the repaint check further down depends on
    // them.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The widths are fitted while sorting and filtering are still off, so any room for the squares
    // has to come from the switches below.
    view.resizeColumnsToContents();
    DataEditorHeaderView* header = view.header();
    const int columns = t.model.columnCount();
    // A label's text with the style's margins on both sides, in the bold font headers are measured in.
    QFont bold = header->font();
    bold.setBold(true);
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    QVector<int> labelOnly;
    for (int c = 0; c < columns; ++c) {
        // One margin on each side of the text. The same sum serves as the lower limit again once
        // the squares are there.
        labelOnly << QFontMetrics(bold).horizontalAdvance(t.model.headerData(c, Qt::Horizontal).toString()) + 2 * margin;
        EXPECT_GE(header->sectionSize(c), labelOnly.at(c)) << c;
    }
    const int h = header->height();
    // What paintSection leaves the label of a section with n squares at its right end.
    const auto labelRoom = [&](int c, int n) { return header->sectionSize(c) - (n == 0 ? 0 : n * h + 3 * n - 4); };

    PaintedRegion painted(header->viewport());
    t.model.setSortingEnabled(true);
    t.model.setSortColumns({{1, Qt::AscendingOrder}});
    t.model.setFilteringEnabled(true);
    for (int c = 0; c < columns; ++c) {
        // Column 1 is the sort column and carries arrow and button; the others carry the button
        // alone.
        const int n = c == 1 ? 2 : 1;
        EXPECT_GE(header->sectionSizeHint(c), labelOnly.at(c) + n * h + 3 * n - 4) << c;
        EXPECT_GE(labelRoom(c, n), labelOnly.at(c)) << "the label of column " << c << " is whole";
    }

    // Switched off, the columns keep their widths; switched on again, every section shows its
    // button at once, though no column had to grow.
    QVector<int> widths;
    t.model.setFilteringEnabled(false);
    for (int c = 0; c < columns; ++c)
        widths << header->sectionSize(c);
    // Paints still pending from switching off are run and thrown away, so that the next take holds
    // only what switching on caused.
    QApplication::processEvents();
    painted.take();
    t.model.setFilteringEnabled(true);
    QApplication::processEvents();
    const QRegion repainted = painted.take();
    for (int c = 0; c < columns; ++c) {
        EXPECT_EQ(header->sectionSize(c), widths.at(c)) << c;
        const QRect section(header->sectionViewportPosition(c), 0, header->sectionSize(c), h);
        // Subtracting the painted region leaves nothing only if every pixel of the section was
        // covered; a repaint of just the button's square would fail.
        EXPECT_TRUE((QRegion(section) - repainted).isEmpty()) << "column " << c << " was not repainted whole";
    }
}

TEST(DataEditorDelegateTest, EqualTextsAreMeasuredOnce)
{
    TestedModel t(QStringLiteral("v\tw\nmeasured-once\tmeasured-once\nother\tmeasured-once"));
    DataEditorDelegate delegate;
    delegate.setModel(&t.model);
    QStyleOptionViewItem option;
    // Row 0 of the model is the header row, so the data cells start at row 1. Three cells in two
    // columns share one text and cost a single measurement; the other text adds the second.
    const QSize first = delegate.sizeHint(option, t.model.index(1, 0));
    EXPECT_EQ(delegate.sizeHint(option, t.model.index(1, 1)), first);
    EXPECT_EQ(delegate.sizeHint(option, t.model.index(2, 1)), first);
    EXPECT_EQ(delegate.measuredCount(), 1);
    delegate.sizeHint(option, t.model.index(2, 0));
    EXPECT_EQ(delegate.measuredCount(), 2);
}

namespace {

struct DataEditorSortWidgetTest : ::testing::Test
{
    void SetUp() override
    {
        model.appendDataFromCsv(QStringLiteral("subject\tcond\trt\n1\ta\t350\n2\tb\t410"));
        strip.resize(500, 32);
        strip.show();
    }
    // The caller owns the mime data that columnMimeData returns. Pending events are run before
    // returning, so that whatever the strip puts off is done when a test counts its signals.
    void drop(int column, int row = -1)
    {
        std::unique_ptr<QMimeData> mime(model.columnMimeData(column));
        strip.model()->dropMimeData(mime.get(), Qt::CopyAction, row, 0, QModelIndex());
        QApplication::processEvents();
    }
    // Needs at least one emission, since last() on an empty spy is not allowed.
    SortList lastList() const { return emitted.last().at(0).value<SortList>(); }

    DataEditorModel model;
    DataEditorSortWidget strip;
    // Has to stay below the strip: members are set up in the order of declaration, and the spy
    // connects to the strip at once.
    QSignalSpy emitted{&strip, &DataEditorSortWidget::sortColumnsChanged};
};

} // namespace

TEST_F(DataEditorSortWidgetTest, DroppedColumnsBecomeEntriesWithButtons)
{
    EXPECT_EQ(strip.height(), 32);
    EXPECT_EQ(strip.placeholder()->text(), QStringLiteral("Drag columns here to sort"));
    EXPECT_EQ(strip.placeholder()->flags(), Qt::NoItemFlags);
    EXPECT_FALSE(strip.isRowHidden(strip.row(strip.placeholder())));

    drop(2);
    ASSERT_EQ(emitted.count(), 1);
    EXPECT_EQ(lastList(), (SortList{{2, Qt::AscendingOrder}}));
    ASSERT_EQ(strip.entries().size(), 1);
    QListWidgetItem* entry = strip.entries().first();
    // The shown text is padded with blanks behind the label, while LabelRole keeps the label bare.
    // Compare labels through the role.
    EXPECT_EQ(entry->text(), QStringLiteral("rt               "));
    EXPECT_EQ(entry->data(DataEditorSortWidget::LabelRole).toString(), QStringLiteral("rt"));
    QWidget* buttons = strip.itemWidget(entry);
    ASSERT_TRUE(buttons);
    EXPECT_TRUE(buttons->findChild<QToolButton*>(QStringLiteral("sortButton")));
    EXPECT_TRUE(buttons->findChild<QToolButton*>(QStringLiteral("deleteButton")));
    EXPECT_TRUE(strip.isRowHidden(strip.row(strip.placeholder())));
    EXPECT_TRUE(strip.grab().save(testsupport::artifactsFolder() + QStringLiteral("/data-sort-strip.png")));

    // Each way of flipping the order flips it once and sends the list once.
    const std::function<void()> flips[] = {
        [&] { emit strip.itemDoubleClicked(entry); },
        [&] { buttons->findChild<QToolButton*>(QStringLiteral("sortButton"))->click(); },
        [&] { strip.toggleSortOrder(2); },
    };
    // The expected order is flipped along with each step: descending after the first, ascending
    // after the second, descending after the third.
    Qt::SortOrder order = Qt::AscendingOrder;
    for (const auto& flip : flips) {
        const int before = emitted.count();
        flip();
        QApplication::processEvents();
        order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
        EXPECT_EQ(emitted.count(), before + 1);
        EXPECT_EQ(lastList(), (SortList{{2, order}}));
    }

    // No entry for the column: nothing changes, and the placeholder stays as it is.
    const int before = emitted.count();
    strip.toggleSortOrder(0);
    strip.setLabel(0, CellAtom(QStringLiteral("renamed")));
    QApplication::processEvents();
    EXPECT_EQ(emitted.count(), before);
    EXPECT_EQ(strip.placeholder()->text(), QStringLiteral("Drag columns here to sort"));
    strip.setLabel(2, CellAtom(QStringLiteral("latency")));
    EXPECT_EQ(entry->text(), QStringLiteral("latency               "));
    EXPECT_EQ(entry->toolTip(), QStringLiteral("latency"));

    // This removes the entry, so neither entry nor buttons may be used from here on.
    buttons->findChild<QToolButton*>(QStringLiteral("deleteButton"))->click();
    QApplication::processEvents();
    EXPECT_TRUE(strip.entries().isEmpty());
    EXPECT_EQ(lastList(), SortList());
    EXPECT_FALSE(strip.isRowHidden(strip.row(strip.placeholder())));
}

TEST_F(DataEditorSortWidgetTest, ReorderingSendsOneList)
{
    drop(2);
    drop(0);
    EXPECT_EQ(lastList(), (SortList{{2, Qt::AscendingOrder}, {0, Qt::AscendingOrder}}));
    const int before = emitted.count();
    // A move within the list, as the view performs it: the entry dropped at its new place, then the
    // old one removed.
    QListWidgetItem* moved = strip.entries().last();
    // The clone carries the label and the order along. For a moment the strip holds the column
    // twice, and that state must not be sent out.
    strip.insertItem(0, moved->clone());
    // Deleting a QListWidgetItem also takes it out of its list.
    delete moved;
    QApplication::processEvents();
    EXPECT_EQ(emitted.count(), before + 1);
    EXPECT_EQ(lastList(), (SortList{{0, Qt::AscendingOrder}, {2, Qt::AscendingOrder}}));
}

TEST(DataEditorViewTest, FontSettingsChangeOnePartEach)
{
    // The configuration is shared by the whole program. The old family and size are kept here and
    // put back at the end, or later tests would start with a changed font.
    VTConfig* config = VTConfig::instance();
    const QString family = config->dataEditorFontFamily();
    const int size = config->value(VTConfig::DataEditorFontSize).toInt();
    DataEditorView view;
    EXPECT_EQ(view.font().family(), QFont(family).family());
    EXPECT_EQ(view.font().pointSize(), size);
    config->setDataEditorFontSize(21);
    EXPECT_EQ(view.font().pointSize(), 21);
    EXPECT_EQ(view.font().family(), QFont(family).family());
    config->setDataEditorFontFamily(QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(view.font().family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(view.font().pointSize(), 21);
    config->setDataEditorFontFamily(family);
    config->setDataEditorFontSize(size);
}

TEST(DataEditorViewTest, HintsShowInTheTipWindowWhoseClickAsksForHelp)
{
    TestedModel t(QStringLiteral("a\tb\n1\t2"));
    DataEditorView view;
    view.setModel(&t.model);
    view.resize(400, 200);
    view.show();
    VTSciTip* tip = view.tip();
    ASSERT_TRUE(tip);
    // View and header share one tip window, so a hint from one replaces that of the other.
    EXPECT_EQ(view.header()->tip(), tip);
    QSignalSpy help(&view, &DataEditorView::showHelp);

    // Over a column label: where columns come from, as text, with the page about them.
    DataEditorHeaderView* header = view.header();
    const QPoint label(header->sectionViewportPosition(1) + 10, header->height() / 2);
    QHelpEvent overLabel(QEvent::ToolTip, label, header->viewport()->mapToGlobal(label));
    EXPECT_TRUE(QApplication::sendEvent(header->viewport(), &overLabel));
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->text(),
              QStringLiteral("Columns are defined by the script in the <data> or <summarydata> /columns attribute."));
    EXPECT_EQ(tip->textFormat(), Qt::PlainText) << "<data> is shown, not read as markup";
    EXPECT_EQ(tip->helpTopic(), QStringLiteral("attributes/columns"));
    // The hint for a label hangs at the lower left corner of its section, wherever in the section
    // the mouse is.
    EXPECT_EQ(tip->shownPosition(),
              header->viewport()->mapToGlobal(QPoint(header->sectionViewportPosition(1), header->height() - 1)));
    tip->grab().save(testsupport::artifactsFolder() + QStringLiteral("/data-editor-column-tip.png"));
    // The click asks for the page of the current hint and leaves the tip open.
    QTest::mouseClick(tip, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    ASSERT_EQ(help.count(), 1);
    EXPECT_EQ(help.first().at(0).toString(), QStringLiteral("attributes/columns"));
    EXPECT_TRUE(tip->isVisible());

    // Cells carry no hint, so resting over one lets a tip left open go shortly; the view's own tool
    // tip shows when it has one.
    const QPoint cell = view.visualRect(t.model.index(0, 0)).center();
    QHelpEvent overCell(QEvent::ToolTip, cell, view.viewport()->mapToGlobal(cell));
    QApplication::sendEvent(view.viewport(), &overCell);
    EXPECT_TRUE(tip->isHideTimerActive());
    view.setToolTip(QStringLiteral("<i>raw</i>"));
    EXPECT_TRUE(QApplication::sendEvent(view.viewport(), &overCell));
    EXPECT_EQ(tip->text(), QStringLiteral("<i>raw</i>"));
    // The topic of the column hint must not linger, or a click on this tip would open a page that
    // has nothing to do with it.
    EXPECT_EQ(tip->helpTopic(), QString());
    EXPECT_EQ(tip->shownPosition(), view.viewport()->mapToGlobal(cell));
}

TEST(DataEditorViewTest, CurrentCellAndTabThroughAnEditor)
{
    TestedModel t(QStringLiteral("a\tb\tc\td\te\n1\t2\t3\t4\t5\n6\t7\t8\t9\t0"));
    DataEditorView view;
    view.setModel(&t.model);
    view.resize(500, 200);
    view.show();
    QSignalSpy cells(&view, &DataEditorView::currentItemChanged);
    view.setCurrentIndex(t.model.index(2, 3));
    ASSERT_FALSE(cells.isEmpty());
    // Row, column and the running number of the cell: with five columns, row 2 and column 3 give 2
    // * 5 + 3 = 13.
    EXPECT_EQ(cells.last(), (QList<QVariant>{2, 3, 13}));

    view.setCurrentIndex(t.model.index(1, 1));
    view.edit(t.model.index(1, 1));
    auto* editor = qobject_cast<QLineEdit*>(view.delegate()->editor());
    ASSERT_TRUE(editor);
    editor->setText(QStringLiteral("typed"));
    // Tab commits the text, closes the editor and moves on to the next cell without opening an
    // editor there.
    QTest::keyClick(editor, Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_EQ(t.model.index(1, 1).data().toString(), QStringLiteral("typed"));
    EXPECT_EQ(view.currentIndex(), t.model.index(1, 2));
    EXPECT_FALSE(view.isEditing());
    // The editor may still exist after closing, so it passes if it is either gone or hidden.
    EXPECT_FALSE(view.delegate()->editor() && view.delegate()->editor()->isVisible());
    // The whole edit is one step to undo.
    EXPECT_EQ(t.model.undoStack()->count(), 1);

    QSignalSpy escapes(&view, &DataEditorView::escapePressed);
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(escapes.count(), 1);
}
