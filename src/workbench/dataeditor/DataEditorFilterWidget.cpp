/*
 * Lets the user tick which values of a column stay shown. A caller hands over the column, its
 * hidden values and its full value list before showing the window; from then on the check boxes
 * hold the state, and hiddenValues reads it back from them. A toggle by hand or a change through a
 * button ends in one filterChanged signal that carries the complete new hidden set, not a
 * difference. The window deletes itself on closing, so whoever keeps hold of it needs a guarded
 * pointer.
 */
#include "workbench/dataeditor/DataEditorFilterWidget.h"

#include "workbench/WidgetHelpers.h"

#include <QListWidget>
#include <QPushButton>
#include <QSizeGrip>
#include <QVBoxLayout>

DataEditorFilterWidget::DataEditorFilterWidget(QWidget* parent) : QWidget(parent)
{
    registerCellAtomTypes();
    setObjectName(QStringLiteral("DataEditorFilterWidget"));
    resize(87, 240);
    verticalLayout_2 = new QVBoxLayout(this);
    verticalLayout_2->setSpacing(0);
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    selectAllButton = new QPushButton(tr("Select &All"), this);
    selectAllButton->setObjectName(QStringLiteral("selectAllButton"));
    verticalLayout_2->addWidget(selectAllButton);
    revertSelectionButton = new QPushButton(tr("&Revert Selection"), this);
    revertSelectionButton->setObjectName(QStringLiteral("revertSelectionButton"));
    verticalLayout_2->addWidget(revertSelectionButton);
    filterListWidget = new QListWidget(this);
    filterListWidget->setObjectName(QStringLiteral("filterListWidget"));
    filterListWidget->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    filterListWidget->setAlternatingRowColors(true);
    filterListWidget->setSelectionMode(QAbstractItemView::NoSelection);
    filterListWidget->setUniformItemSizes(true);
    verticalLayout_2->addWidget(filterListWidget);
    setWindowTitle(tr("Column Filter"));
    QWidget::setTabOrder(filterListWidget, selectAllButton);
    QWidget::setTabOrder(selectAllButton, revertSelectionButton);

    setWindowFlags(Qt::Popup);
    // A Qt::Popup window closes at a click outside it, and this attribute then deletes the object,
    // so a plain pointer kept elsewhere would dangle.
    setAttribute(Qt::WA_DeleteOnClose);
    filterListWidget->setCornerWidget(new QSizeGrip(this));
    connect(filterListWidget, &QListWidget::itemChanged, this, &DataEditorFilterWidget::onItemChanged);
    connect(selectAllButton, &QPushButton::clicked, this, &DataEditorFilterWidget::onSelectAllClicked);
    connect(revertSelectionButton, &QPushButton::clicked, this, &DataEditorFilterWidget::onRevertSelectionClicked);
}

DataEditorFilterWidget::~DataEditorFilterWidget() = default;

void DataEditorFilterWidget::setColumnValues(int column, const CellAtomSet& hidden, const CellAtomList& values)
{
    m_column = column;
    m_values = values;
    // The earlier blocking state is put back afterwards instead of plain false, so a block set by
    // a caller outlives this call.
    const bool blocked = filterListWidget->blockSignals(true);
    filterListWidget->clear();
    for (const CellAtom& value : values) {
        auto* item = new QListWidgetItem(value.text());
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(hidden.contains(value) ? Qt::Unchecked : Qt::Checked);
        filterListWidget->addItem(item);
    }
    filterListWidget->blockSignals(blocked);
}

CellAtomSet DataEditorFilterWidget::hiddenValues() const
{
    CellAtomSet hidden;
    for (int i = 0; i < filterListWidget->count(); ++i) {
        const QListWidgetItem* item = filterListWidget->item(i);
        if (item->checkState() != Qt::Checked)
            hidden.insert(CellAtom(item->text()));
    }
    return hidden;
}

void DataEditorFilterWidget::onItemChanged(QListWidgetItem*)
{
    emit filterChanged(m_column, hiddenValues(), m_values);
}

void DataEditorFilterWidget::onSelectAllClicked()
{
    bool changed = false;
    // Each tick would otherwise reach onItemChanged and send its own filterChanged; with 500
    // unchecked values that is 500 signals, each after another walk over the whole list, instead
    // of one.
    const bool blocked = filterListWidget->blockSignals(true);
    for (int i = 0; i < filterListWidget->count(); ++i) {
        QListWidgetItem* item = filterListWidget->item(i);
        if (item->checkState() != Qt::Checked) {
            item->setCheckState(Qt::Checked);
            changed = true;
        }
    }
    filterListWidget->blockSignals(blocked);
    if (changed)
        emit filterChanged(m_column, hiddenValues(), m_values);
}

void DataEditorFilterWidget::onRevertSelectionClicked()
{
    // Every box flips: of the values A, B and C with B unchecked, the new hidden set is A and C.
    const bool blocked = filterListWidget->blockSignals(true);
    for (int i = 0; i < filterListWidget->count(); ++i) {
        QListWidgetItem* item = filterListWidget->item(i);
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
    filterListWidget->blockSignals(blocked);
    emit filterChanged(m_column, hiddenValues(), m_values);
}

void DataEditorFilterWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The size set in the constructor gives way to the layout's hint, but not below the minimum: a
    // hint 120 wide under a minimum width of 150 opens 150 wide.
    resize(sizeHint().expandedTo(minimumSize()));
    // Below a column at the right of a wide window, or one wider than the screen, the list would run
    // past the screen's edge, its check boxes or its scroll bar out of reach: it keeps to the screen.
    placeWithinScreen(this);
    filterListWidget->setFocus(Qt::PopupFocusReason);
}
