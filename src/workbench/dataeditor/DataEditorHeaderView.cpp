/*
 * Extends a plain Qt header with a sort arrow and a filter button painted inside the section.
 * Size, painting and hit testing share one geometry, squares as wide as the header is high,
 * counted from the section's right edge, so a change to it concerns sectionSizeFromContents,
 * zoneAt and paintSection alike. A press stores its zone and column, and the later move or release
 * reads them to tell a column drag from a click on the arrow. Sort and filter state is asked of
 * the model when needed, not kept here.
 */
#include "workbench/dataeditor/DataEditorHeaderView.h"

#include "workbench/dataeditor/DataEditorFilterWidget.h"
#include "workbench/dataeditor/DataEditorModel.h"
#include "workbench/editor/VTSciTip.h"

#include <QApplication>
#include <QDrag>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

namespace {

const char kColumnsTopic[] = "attributes/columns";

} // namespace

DataEditorHeaderView::DataEditorHeaderView(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent)
{
}

DataEditorHeaderView::~DataEditorHeaderView() = default;

void DataEditorHeaderView::setModel(QAbstractItemModel* model)
{
    if (m_model)
        disconnect(m_model, &QAbstractItemModel::headerDataChanged, this, &DataEditorHeaderView::widenClippedSections);
    // Another kind of model leaves this null; the helpers below then report no sorting and no
    // filtering, and no decoration is drawn.
    m_model = qobject_cast<DataEditorModel*>(model);
    QHeaderView::setModel(model);
    // The model announces a change of the arrows and buttons as a change of the header's data.
    if (m_model)
        connect(m_model, &QAbstractItemModel::headerDataChanged, this, &DataEditorHeaderView::widenClippedSections);
}

bool DataEditorHeaderView::isSortColumn(int column) const
{
    return m_model && m_model->isSortColumn(column);
}

bool DataEditorHeaderView::filteringEnabled() const
{
    return m_model && m_model->isFilteringEnabled();
}

int DataEditorHeaderView::decorationCount(int column) const
{
    return (isSortColumn(column) ? 1 : 0) + (filteringEnabled() ? 1 : 0);
}

QSize DataEditorHeaderView::sectionSizeFromContents(int logicalIndex) const
{
    QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    const int n = decorationCount(logicalIndex);
    if (n == 0 || orientation() != Qt::Horizontal)
        return size;
    // What paintSection takes from the label's rectangle for n squares of the header's height.
    const int h = std::max(height(), size.height());
    // One square of 20 pixels costs 20 + 3 - 4 = 19, two cost 40 + 6 - 4 = 42, the same widths
    // paintSection cuts off the label.
    size.rwidth() += n * h + 3 * n - 4;
    return size;
}

void DataEditorHeaderView::widenClippedSections(Qt::Orientation orientation, int first, int last)
{
    if (orientation != this->orientation())
        return;
    // Clipped at both ends, since the announced range need not fit the sections the header has at
    // this moment.
    for (int column = std::max(first, 0); column <= last && column < count(); ++column) {
        const int hint = sectionSizeHint(column);
        if (sectionSize(column) < hint)
            resizeSection(column, hint);
    }
}

DataEditorHeaderView::HeaderZone DataEditorHeaderView::zoneAt(const QPoint& position) const
{
    const int column = logicalIndexAt(position.x());
    if (column < 0)
        return Label;
    // Worked example: a section at 100, 100 wide, with a grip of 4 and a height of 20, sorted and
    // filtered, has grips at 100 to 103 and 196 to 199, the filter button at 176 to 195 and the
    // arrow at 156 to 175.
    const int g = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
    const int h = height();
    const int p = sectionViewportPosition(column);
    const int s = sectionSize(column);
    const int x = position.x();
    const auto within = [x](int first, int last) { return x >= first && x <= last; };
    if (column != 0 && within(p, p + g - 1))
        return Grip;
    if (within(p + s - g, p + s - 1))
        return Grip;
    const bool filtering = filteringEnabled();
    if (filtering && within(p + s - g - h, p + s - g - 1))
        return FilterButton;
    if (isSortColumn(column)) {
        const int f = filtering ? h : 0;
        if (within(p + s - g - f - h, p + s - g - f - 1))
            return SortIndicator;
    }
    return Label;
}

void DataEditorHeaderView::paintBaseSection(QPainter* painter, const QRect& rect, int logicalIndex, bool labelled) const
{
    // The base class fetches the label from the model while it paints, so the model is told to
    // withhold it for this column and the mark is taken back right after; left set, the label
    // would stay blank.
    painter->save();
    if (!labelled && m_model)
        m_model->setUnlabeledColumn(logicalIndex);
    QHeaderView::paintSection(painter, rect, logicalIndex);
    if (!labelled && m_model)
        m_model->setUnlabeledColumn(-1);
    painter->restore();
}

void DataEditorHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    const bool sorted = isSortColumn(logicalIndex);
    const bool filtering = filteringEnabled();
    const int n = decorationCount(logicalIndex);
    if (n == 0) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    const int h = rect.height();
    const int x2 = rect.right();
    const int y1 = rect.top();
    // Layers are painted over each other: the bare section, the part before the filter button,
    // then the labelled part. With the right edge at 199, a height of 20 and both decorations, the
    // front part ends at 180, the label at 157, the arrow covers 159 to 178 and the button 180 to
    // 199.
    paintBaseSection(painter, rect, logicalIndex, false);
    if (n == 2) {
        // The separator in front of the filter button.
        QRect front = rect;
        front.setRight(x2 - h + 1);
        paintBaseSection(painter, front, logicalIndex, false);
    }
    QRect label = rect;
    label.setRight(x2 - n * h - 3 * n + 4);
    paintBaseSection(painter, label, logicalIndex, true);

    if (sorted) {
        const QIcon arrow = style()->standardIcon(
            m_model->sortOrders().value(logicalIndex) == Qt::AscendingOrder ? QStyle::SP_ArrowUp : QStyle::SP_ArrowDown,
            nullptr, this);
        arrow.paint(painter, QRect(QPoint(x2 - n * h, y1 + 2), QPoint(x2 - n * h + h - 1, y1 + h - 3)),
                    Qt::AlignCenter);
    }
    if (filtering) {
        QStyleOption option;
        option.initFrom(this);
        option.rect = QRect(QPoint(x2 - h + 1, y1), QPoint(x2, y1 + h - 1));
        style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, painter, this);
    }
}

void DataEditorHeaderView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QHeaderView::mousePressEvent(event);
        return;
    }
    m_pressPosition = event->pos();
    m_pressedColumn = logicalIndexAt(event->pos().x());
    m_pressedZone = zoneAt(event->pos());
    // A press on a button, or on a label that may be dragged to the sort list, selects no column.
    const bool block = m_pressedZone == SortIndicator || m_pressedZone == FilterButton ||
                       (m_pressedZone == Label && m_model && m_model->isSortingEnabled() &&
                        !isSortColumn(m_pressedColumn));
    if (block) {
        // The base class still sees the press and keeps its own state in step, but its signals,
        // which an item view uses to select the column, go nowhere.
        const bool wasBlocked = blockSignals(true);
        QHeaderView::mousePressEvent(event);
        blockSignals(wasBlocked);
    } else {
        QHeaderView::mousePressEvent(event);
    }

    if (m_pressedZone == FilterButton && m_model && m_pressedColumn >= 0) {
        // The pop-up deletes itself on closing, which the guarded m_popup notices. The connection
        // drops the signal's third argument, the value list, because the slot takes two.
        auto* popup = new DataEditorFilterWidget(this);
        popup->setColumnValues(m_pressedColumn, m_model->filterForColumn(m_pressedColumn),
                               m_model->columnValues(m_pressedColumn));
        connect(popup, &DataEditorFilterWidget::filterChanged, m_model.data(), &DataEditorModel::setFilterForColumn);
        popup->move(viewport()->mapToGlobal(QPoint(sectionViewportPosition(m_pressedColumn), viewport()->height())));
        popup->setMinimumWidth(sectionSize(m_pressedColumn));
        m_popup = popup;
        popup->show();
    }
}

void DataEditorHeaderView::mouseReleaseEvent(QMouseEvent* event)
{
    QHeaderView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // A click counts when press and release both hit the arrow of one column; sliding off before
    // letting go cancels it.
    const int column = logicalIndexAt(event->pos().x());
    if (column >= 0 && column == m_pressedColumn && m_pressedZone == SortIndicator &&
        zoneAt(event->pos()) == SortIndicator)
        emit sortIconClicked(column);
    m_pressedZone = Label;
    m_pressedColumn = -1;
}

void DataEditorHeaderView::mouseMoveEvent(QMouseEvent* event)
{
    if ((event->buttons() & Qt::LeftButton) && m_pressedColumn >= 0 && m_pressedZone == Label && m_model &&
        m_model->isSortingEnabled() && !isSortColumn(m_pressedColumn) &&
        (m_pressPosition - event->pos()).manhattanLength() >= QApplication::startDragDistance()) {
        const int column = m_pressedColumn;
        // Forgotten before the drag starts, because the drag runs its own event loop and a later
        // move must not begin a second one from the same press.
        m_pressedColumn = -1;
        startColumnDrag(column, event->pos());
        return;
    }
    QHeaderView::mouseMoveEvent(event);
}

void DataEditorHeaderView::startColumnDrag(int column, const QPoint& position)
{
    auto* drag = new QDrag(this);
    drag->setMimeData(m_model->columnMimeData(column));
    QPixmap pixmap(sectionSize(column), viewport()->height());
    pixmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is handed to the drag.
        QPainter painter(&pixmap);
        paintSection(&painter, QRect(0, 0, pixmap.width() - 1, pixmap.height() - 1), column);
    }
    drag->setPixmap(pixmap);
    // Keeps the grabbed point under the pointer: with the section at 100 and the pointer at 130,
    // the hot spot lies 30 into the pixmap.
    drag->setHotSpot(QPoint(position.x() - sectionViewportPosition(column), position.y()));
    drag->exec(Qt::CopyAction);
}

bool DataEditorHeaderView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && showColumnTip(static_cast<QHelpEvent*>(event)))
        return true;
    return QHeaderView::event(event);
}

bool DataEditorHeaderView::viewportEvent(QEvent* event)
{
    // A pointer resting over the sections asks through the viewport.
    if (event->type() == QEvent::ToolTip && showColumnTip(static_cast<QHelpEvent*>(event)))
        return true;
    return QHeaderView::viewportEvent(event);
}

void DataEditorHeaderView::setTip(VTSciTip* tip)
{
    m_tip = tip;
}

VTSciTip* DataEditorHeaderView::tip() const
{
    return m_tip;
}

bool DataEditorHeaderView::showColumnTip(const QHelpEvent* help)
{
    const int column = logicalIndexAt(help->pos().x());
    // False passes the event on to the base class in both event handlers.
    if (column < 0 || !model() || !m_tip)
        return false;
    const QVariant tip = model()->headerData(column, orientation(), Qt::ToolTipRole);
    const QString text = tip.isValid()
                             ? tip.toString()
                             : tr("Columns are defined by the script in the <data> or <summarydata> /columns attribute.");
    m_tip->showTip(viewport()->mapToGlobal(QPoint(sectionViewportPosition(column), height() - 1)), text,
                   QString::fromLatin1(kColumnsTopic), QRect(), Qt::PlainText);
    return true;
}
