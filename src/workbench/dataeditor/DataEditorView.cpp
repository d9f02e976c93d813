/*
 * Shows a data model as a table and holds its layout and current cell steady while the model
 * changes. Resets, inserted or removed rows, scrolling and resizing refit the columns on screen,
 * while the width of the row numbers follows the table's size and the font. The current cell is
 * noted before a reset and set again after it. Fonts come from the shared configuration, and cell
 * tips go through one tip window that the header uses too.
 */
#include "workbench/dataeditor/DataEditorView.h"

#include "workbench/VTConfig.h"
#include "workbench/dataeditor/DataEditorDelegate.h"
#include "workbench/dataeditor/DataEditorHeaderView.h"
#include "workbench/dataeditor/DataEditorModel.h"
#include "workbench/editor/VTSciTip.h"

#include <QDebug>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

DataEditorView::DataEditorView(QWidget* parent)
    : QTableView(parent),
      m_tip(new VTSciTip(this, font())),
      m_header(new DataEditorHeaderView(Qt::Horizontal, this)),
      m_delegate(new DataEditorDelegate(this))
{
    m_header->setSectionsClickable(true);
    m_header->setHighlightSections(true);
    m_header->setTip(m_tip);
    setHorizontalHeader(m_header);
    horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    verticalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    setItemDelegate(m_delegate);
    setCornerButtonEnabled(true);

    VTConfig* config = VTConfig::instance();
    // Only the family is new here; fontSizeChanged() then sets the size and keeps this family.
    // There is no model yet, so the row number fitting it calls returns at once.
    setFont(QFont(config->dataEditorFontFamily(), font().pointSize()));
    fontSizeChanged(config->value(VTConfig::DataEditorFontSize).toInt());
    connect(config, &VTConfig::DataEditorFontFamilyChanged, this, &DataEditorView::fontFamilyChanged);
    connect(config, &VTConfig::DataEditorFontSizeChanged, this, &DataEditorView::fontSizeChanged);
    connect(m_tip, &VTSciTip::clicked, this, &DataEditorView::showHelp);
    // After the view's own scrolling, so that the rows and columns shown are the new ones.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &DataEditorView::fitShownColumns);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &DataEditorView::fitShownColumns);
}

DataEditorView::~DataEditorView() = default;

void DataEditorView::setModel(QAbstractItemModel* model)
{
    // Without this the old model's signals would still reach the handlers below, which read
    // m_model and so the new model.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    // Null for any other kind of model: the table still shows it, but nothing below is connected.
    m_model = qobject_cast<DataEditorModel*>(model);
    m_delegate->setModel(m_model);
    // The base class connects its own reset handling here. Slots run in the order they were
    // connected, so the handlers below come after it; the other way round, the view's reset would
    // drop the cell just restored.
    QTableView::setModel(model);
    if (!m_model)
        return;
    // The model announces every edit as a reset, which would leave no current cell: typing would
    // lose its place and Tab would start over at the first cell. The current cell is kept, by its
    // table row where that row is still shown.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // Read before the reset, while view rows still map to the old table rows.
        const QModelIndex current = currentIndex();
        m_keptRow = current.isValid() ? m_model->tableRow(current.row()) : -1;
        m_keptViewRow = current.row();
        m_keptColumn = current.column();
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        if (m_keptRow < 0 || m_model->rowCount() == 0 || m_model->columnCount() == 0)
            return;
        // If table row 7 was current and visibleRows is now {2, 7, 9}, the cell moves to view row
        // 1. If row 7 is filtered out, the old view row is used, cut to the last one: 5 becomes 2
        // in a view of three rows.
        int row = m_model->table().visibleRows.indexOf(m_keptRow);
        if (row < 0)
            row = std::min(m_keptViewRow, m_model->rowCount() - 1);
        const int column = std::min(m_keptColumn, m_model->columnCount() - 1);
        m_keptRow = -1;
        selectionModel()->setCurrentIndex(m_model->index(row, column), QItemSelectionModel::ClearAndSelect);
    });
    const auto refit = [this] {
        fitRowNumbers();
        fitShownColumns();
    };
    connect(m_model, &QAbstractItemModel::modelReset, this, refit);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, refit);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, refit);
    // Setting a model sends no modelReset signal, so the first fitting is done by hand.
    fitRowNumbers();
}

void DataEditorView::fitRowNumbers()
{
    if (!m_model)
        return;
    QFont bold = verticalHeader()->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    // Digits may differ in width, so the widest one stands for them all.
    int digit = 0;
    for (char c = '0'; c <= '9'; ++c)
        digit = std::max(digit, metrics.horizontalAdvance(QLatin1Char(c)));
    // Counts the whole table rather than the visible rows, so filtering leaves the width alone.
    // 1200 rows give 4 digits: with digits 8 pixels wide and a margin of 4, the width is 4 * 8 + 2
    // * 4 + 4 = 44. An empty table counts as one digit.
    const int digits = QString::number(std::max(m_model->table().rowCount, 1)).size();
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, verticalHeader());
    verticalHeader()->setMinimumWidth(digits * digit + 2 * margin + 4);
}

void DataEditorView::fitShownColumns()
{
    if (!model() || model()->rowCount() == 0)
        return;
    const int firstColumn = std::max(columnAt(0), 0);
    // columnAt() gives -1 where the columns end before the viewport's right edge; the last column
    // is then the model's last.
    int lastColumn = columnAt(viewport()->width() - 1);
    if (lastColumn < 0)
        lastColumn = model()->columnCount() - 1;
    for (int column = firstColumn; column <= lastColumn; ++column) {
        if (isColumnHidden(column))
            continue;
        // The view's hint measures the rows shown.
        const int hint = std::max(sizeHintForColumn(column), horizontalHeader()->sectionSizeHint(column));
        // Columns only grow here, so a width the user has enlarged stays.
        if (columnWidth(column) < hint)
            setColumnWidth(column, hint);
    }
}

void DataEditorView::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    fitShownColumns();
}

void DataEditorView::resizeRowsToShownContents()
{
    if (!model() || model()->rowCount() == 0)
        return;
    const int first = std::max(rowAt(0), 0);
    // -1 when the rows end above the viewport's bottom edge. Then up to 51 rows from the first are
    // measured, or fewer if the model ends sooner.
    int last = rowAt(viewport()->height() - 1);
    if (last < first)
        last = std::min(first + 50, model()->rowCount() - 1);
    int height = 0;
    for (int row = first; row <= last; ++row)
        height = std::max(height, sizeHintForRow(row));
    verticalHeader()->setDefaultSectionSize(height);
}

void DataEditorView::fontFamilyChanged(const QString& family)
{
    setFont(QFont(family, font().pointSize()));
    fitRowNumbers();
}

void DataEditorView::fontSizeChanged(int size)
{
    // A setting that is missing or not a number converts to 0 and leaves the size as it is.
    if (size > 0)
        setFont(QFont(font().family(), size));
    fitRowNumbers();
}

void DataEditorView::emitCurrentPosition()
{
    const QModelIndex current = selectionModel() ? selectionModel()->currentIndex() : QModelIndex();
    const int columns = model() ? model()->columnCount() : 0;
    // Cells are numbered row by row from 0: row 2, column 3 of a table with 5 columns is 13. With
    // no current cell, row and column are -1 and the number is negative.
    emit currentItemChanged(current.row(), current.column(), current.row() * columns + current.column());
}

void DataEditorView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    const int columns = model() ? model()->columnCount() : 0;
    emit currentItemChanged(current.row(), current.column(), current.row() * columns + current.column());
}

void DataEditorView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (hint != QAbstractItemDelegate::EditNextItem && hint != QAbstractItemDelegate::EditPreviousItem) {
        QTableView::closeEditor(editor, hint);
        return;
    }
    // The base class would open an editor on the next cell if it got the original hint, so it only
    // closes this one and the move is made here.
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    const QModelIndex next = moveCursor(hint == QAbstractItemDelegate::EditNextItem ? MoveNext : MovePrevious,
                                        Qt::NoModifier);
    if (next.isValid())
        selectionModel()->setCurrentIndex(next, QItemSelectionModel::ClearAndSelect);
}

void DataEditorView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        qDebug() << "escapePressed()";
        emit escapePressed();
    }
    // Ctrl+Tab and Ctrl+Shift+Tab switch the window's tabs, from a table as from a script: the table
    // would take them for Tab and move its current cell.
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) && (event->modifiers() & Qt::ControlModifier)) {
        // An ignored key event travels on to the parent widget, where the tab switch can pick it
        // up.
        event->ignore();
        return;
    }
    QTableView::keyPressEvent(event);
}

bool DataEditorView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && showCellTip(static_cast<QHelpEvent*>(event), false))
        return true;
    return QTableView::event(event);
}

bool DataEditorView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && showCellTip(static_cast<QHelpEvent*>(event), true))
        return true;
    return QTableView::viewportEvent(event);
}

bool DataEditorView::showCellTip(const QHelpEvent* help, bool fromViewport)
{
    // Tip events sent to the viewport carry its coordinates. Those sent to the view itself count
    // from the corner of the whole widget, headers included, so they are mapped from the global
    // position.
    const QPoint position = fromViewport ? help->pos() : viewport()->mapFromGlobal(help->globalPos());
    const QModelIndex index = indexAt(position);
    QString text = index.isValid() ? index.data(Qt::ToolTipRole).toString() : QString();
    // A cell without a tip of its own, or a place with no cell, falls back to the widget's tip.
    if (text.isEmpty())
        text = toolTip();
    if (text.isEmpty()) {
        // A tip left open over the table goes shortly.
        m_tip->hideTip();
        return false;
    }
    m_tip->showTip(help->globalPos(), text, QString(), QRect(), Qt::PlainText);
    return true;
}
