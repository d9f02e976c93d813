/*
 * Shows sort keys as a horizontal strip of entries, left to right in key order, each with its
 * column number, order and label in item data roles and two buttons over its right end. Row
 * changes made by the user queue one deferred pass that completes new entries and emits the
 * resulting key list, while a toggled order runs that pass at once. Keys handed in from outside
 * rebuild the strip with that reaction switched off. A placeholder item stays in the list
 * throughout and is hidden while there are keys.
 */
#include "workbench/dataeditor/DataEditorSortWidget.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

namespace {

// Room for the two buttons drawn over the entry's right end.
const QString kButtonRoom = QStringLiteral("               ");

// Order 0 is ascending and gets the up arrow; other values get the down arrow. updateSortColumns
// reads the stored number the same way.
QIcon orderIcon(const QStyle* style, int order)
{
    return style->standardIcon(order == 0 ? QStyle::SP_ArrowUp : QStyle::SP_ArrowDown);
}

} // namespace

DataEditorSortWidget::DataEditorSortWidget(QWidget* parent) : QListWidget(parent)
{
    registerCellAtomTypes();
    setFixedHeight(32);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setDefaultDropAction(Qt::MoveAction);
    setAlternatingRowColors(true);
    setMovement(QListView::Snap);
    setFlow(QListView::LeftToRight);
    // The placeholder has no flags, so it can't be selected or dragged. It goes in before the row
    // signals are connected, so adding it queues no update.
    m_placeholder = new QListWidgetItem(tr("Drag columns here to sort"));
    m_placeholder->setFlags(Qt::NoItemFlags);
    addItem(m_placeholder);
    connect(model(), &QAbstractItemModel::rowsRemoved, this, &DataEditorSortWidget::onSortColumnsChanged);
    connect(model(), &QAbstractItemModel::rowsInserted, this, &DataEditorSortWidget::onSortColumnsChanged);
    // A move within the list may also arrive as one moved row.
    connect(model(), &QAbstractItemModel::rowsMoved, this, &DataEditorSortWidget::onSortColumnsChanged);
    connect(this, &QListWidget::itemDoubleClicked, this, &DataEditorSortWidget::onItemDoubleClicked);
}

DataEditorSortWidget::~DataEditorSortWidget() = default;

// Returns a separate list of pointers, so a caller may delete entries while walking it.
QList<QListWidgetItem*> DataEditorSortWidget::entries() const
{
    QList<QListWidgetItem*> result;
    for (int i = 0; i < count(); ++i) {
        if (item(i) != m_placeholder)
            result << item(i);
    }
    return result;
}

// Gives the first entry from the left with this column number, or null if there is none.
QListWidgetItem* DataEditorSortWidget::entryOf(int column) const
{
    for (QListWidgetItem* entry : entries()) {
        if (entry->data(ColumnRole).toInt() == column)
            return entry;
    }
    return nullptr;
}

QListWidgetItem* DataEditorSortWidget::itemOf(QObject* button)
{
    return button ? static_cast<QListWidgetItem*>(button->property("x-item").value<void*>()) : nullptr;
}

void DataEditorSortWidget::setLabel(int column, const CellAtom& label)
{
    QListWidgetItem* entry = entryOf(column);
    if (!entry)
        return;
    // The shown text is padded, while the tooltip and LabelRole keep the bare label.
    // updateSortColumns takes a valid LabelRole to mean that the padding is already there.
    entry->setData(Qt::DisplayRole, label.text() + kButtonRoom);
    entry->setData(Qt::ToolTipRole, label.text());
    entry->setData(LabelRole, label.value());
}

void DataEditorSortWidget::showSortColumns(const QList<QPair<int, Qt::SortOrder>>& sortColumns,
                                           const QStringList& labels)
{
    // Deleting and adding items emits row signals synchronously, so the flag must stay set until
    // the rebuild is done.
    m_showing = true;
    for (QListWidgetItem* entry : entries())
        delete entry;
    for (int i = 0; i < sortColumns.size(); ++i) {
        auto* entry = new QListWidgetItem;
        entry->setData(ColumnRole, sortColumns.at(i).first);
        entry->setData(SortOrderRole, int(sortColumns.at(i).second));
        // The entry must be in the list, with its column number set, before setLabel can find it
        // and before a widget can be attached to it.
        addItem(entry);
        setLabel(sortColumns.at(i).first, CellAtom(labels.value(i)));
        addItemButtons(entry, sortColumns.at(i).second);
    }
    setRowHidden(row(m_placeholder), !sortColumns.isEmpty());
    m_showing = false;
}

void DataEditorSortWidget::toggleSortOrder(int column)
{
    if (QListWidgetItem* entry = entryOf(column))
        onItemDoubleClicked(entry);
}

void DataEditorSortWidget::onSortColumnsChanged()
{
    // A drop or a move inserts one row and removes another: one update for the burst. The model's
    // own keys being shown are no change to send it.
    if (m_updatePending || m_showing)
        return;
    m_updatePending = true;
    // A dropped row is inserted before its data is filled in, so the roles can be read only once
    // control is back in the event loop.
    QTimer::singleShot(0, this, &DataEditorSortWidget::updateSortColumns);
}

void DataEditorSortWidget::updateSortColumns()
{
    m_updatePending = false;
    QList<QPair<int, Qt::SortOrder>> sortColumns;
    for (QListWidgetItem* entry : entries()) {
        const int order = entry->data(SortOrderRole).toInt();
        // An entry dropped from a column has no LabelRole yet: its plain text becomes the label
        // and is then padded. An entry moved within the list brings the role along and isn't
        // padded twice.
        if (!entry->data(LabelRole).isValid()) {
            const QString label = entry->text();
            entry->setData(LabelRole, label);
            entry->setText(label + kButtonRoom);
        }
        // Item widgets don't travel with the data of a moved row, so an entry recreated by a drop
        // gets new buttons.
        if (itemWidget(entry))
            updateSortButton(entry, order);
        else
            addItemButtons(entry, order);
        sortColumns.append(qMakePair(entry->data(ColumnRole).toInt(), order == 0 ? Qt::AscendingOrder : Qt::DescendingOrder));
    }
    setRowHidden(row(m_placeholder), !sortColumns.isEmpty());
    emit sortColumnsChanged(sortColumns);
}

void DataEditorSortWidget::onItemDoubleClicked(QListWidgetItem* item)
{
    if (!item || item == m_placeholder)
        return;
    // Changing a role adds or removes no row, so the update has to be called directly. A stored 1
    // becomes 0, which is sent as ascending.
    item->setData(SortOrderRole, item->data(SortOrderRole).toInt() == 0 ? 1 : 0);
    updateSortColumns();
}

void DataEditorSortWidget::onSortClicked()
{
    onItemDoubleClicked(itemOf(sender()));
}

void DataEditorSortWidget::onDeleteClicked()
{
    QListWidgetItem* item = itemOf(sender());
    // Deleting the item takes its row out of the list, and rowsRemoved then queues the update.
    if (item && item != m_placeholder)
        delete item;
}

void DataEditorSortWidget::addItemButtons(QListWidgetItem* item, int order)
{
    auto* buttons = new QWidget;
    auto* layout = new QHBoxLayout(buttons);
    layout->setSpacing(1);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addStretch();
    auto* sortButton = new QToolButton(buttons);
    sortButton->setObjectName(QStringLiteral("sortButton"));
    sortButton->setIcon(orderIcon(style(), order));
    sortButton->setAutoRaise(true);
    // The button keeps a bare pointer to its entry, which itemOf casts back, so property name and
    // pointer type must match there.
    sortButton->setProperty("x-item", QVariant::fromValue(static_cast<void*>(item)));
    layout->addWidget(sortButton);
    auto* deleteButton = new QToolButton(buttons);
    deleteButton->setObjectName(QStringLiteral("deleteButton"));
    deleteButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    deleteButton->setAutoRaise(true);
    deleteButton->setProperty("x-item", QVariant::fromValue(static_cast<void*>(item)));
    layout->addWidget(deleteButton);
    connect(sortButton, &QToolButton::clicked, this, &DataEditorSortWidget::onSortClicked);
    // The view releases an entry's buttons later, so a button may delete its own entry.
    connect(deleteButton, &QToolButton::clicked, this, &DataEditorSortWidget::onDeleteClicked);
    setItemWidget(item, buttons);
}

void DataEditorSortWidget::updateSortButton(QListWidgetItem* item, int order)
{
    if (QWidget* buttons = itemWidget(item)) {
        if (auto* sortButton = buttons->findChild<QToolButton*>(QStringLiteral("sortButton")))
            sortButton->setIcon(orderIcon(style(), order));
    }
}
