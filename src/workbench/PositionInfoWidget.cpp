/*
 * Lays out a one-row strip of labels and keeps their texts current. Two inner widgets sit side by
 * side: the selection count with its dividing line, and three pairs of caption and value. setMode
 * changes the captions, positionChanged the values and selectionChanged the selection part, so
 * after a change of mode the old numbers stay until the next position arrives.
 */
#include "workbench/PositionInfoWidget.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>

namespace {

// The parent widget owns the label; the layout only places it, in the order of the calls.
QLabel* makeLabel(QWidget* parent, QHBoxLayout* layout, const char* name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    layout->addWidget(label);
    return label;
}

// Passing the owner to the constructor installs the layout on it, so this is called once for a
// widget.
QHBoxLayout* rowLayout(QWidget* owner, const char* name)
{
    auto* layout = new QHBoxLayout(owner);
    layout->setObjectName(QLatin1String(name));
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

void addGap(QHBoxLayout* layout, int width)
{
    // The layout takes over the spacer and deletes it.
    layout->addItem(new QSpacerItem(width, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
}

} // namespace

PositionInfoWidget::PositionInfoWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PositionInfoWidget"));
    resize(496, 20);
    QHBoxLayout* outer = rowLayout(this, "horizontalLayout_3");
    addGap(outer, 5);

    // Label, count and line share one widget, so a single hide or show covers them together.
    selectionWidget = new QWidget(this);
    selectionWidget->setObjectName(QStringLiteral("selectionWidget"));
    QHBoxLayout* selection = rowLayout(selectionWidget, "horizontalLayout");
    selectionLabel = makeLabel(selectionWidget, selection, "selectionLabel", tr("Selected rows:"));
    selectedRowsLabel = makeLabel(selectionWidget, selection, "selectedRowsLabel", tr("00000"));
    auto* line = new QFrame(selectionWidget);
    line->setObjectName(QStringLiteral("selectionLine"));
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    selection->addWidget(line);
    outer->addWidget(selectionWidget);

    widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("widget"));
    QHBoxLayout* position = rowLayout(widget, "horizontalLayout_2");
    lineLabel = makeLabel(widget, position, "lineLabel", tr("Line"));
    linePosLabel = makeLabel(widget, position, "linePosLabel", QString());
    addGap(position, 10);
    columnLabel = makeLabel(widget, position, "columnLabel", tr("Col"));
    columnPosLabel = makeLabel(widget, position, "columnPosLabel", QString());
    addGap(position, 10);
    charLabel = makeLabel(widget, position, "charLabel", tr("Ch"));
    charPosLabel = makeLabel(widget, position, "charPosLabel", QString());
    addGap(position, 30);
    outer->addWidget(widget);
    // Comes last, because it writes into the three value labels created above.
    showNoPosition();
}

void PositionInfoWidget::showNoPosition()
{
    linePosLabel->setText(tr("00000"));
    columnPosLabel->setText(tr("00000"));
    charPosLabel->setText(tr("000000"));
}

void PositionInfoWidget::setMode(int mode)
{
    if (mode == 0) {
        lineLabel->setText(tr("Line"));
        columnLabel->setText(tr("Column"));
        charLabel->setText(tr("Ch"));
    } else if (mode == 1) {
        lineLabel->setText(tr("Row"));
        columnLabel->setText(tr("Column"));
        charLabel->setText(tr("Cell"));
    } else {
        lineLabel->clear();
        columnLabel->clear();
        charLabel->clear();
    }
    // Stays hidden until selectionChanged reports a selection.
    selectionWidget->hide();
}

void PositionInfoWidget::positionChanged(int row, int column, int position)
{
    // A table without a current cell reports -1 for both; its "cell" would read as a negative
    // count. The indicator then shows what it shows before any position is known.
    if (row < 0 || column < 0) {
        showNoPosition();
        return;
    }
    // The numbers are shown as received, with no offset added, so the sender decides whether
    // counting starts at 0 or 1.
    linePosLabel->setText(QString::number(row));
    columnPosLabel->setText(QString::number(column));
    charPosLabel->setText(QString::number(position));
}

void PositionInfoWidget::selectionChanged(int rows, int cols)
{
    // Columns count only for visibility: 0 rows with 2 columns shows the part with a 0, while 0
    // and 0 hides it.
    selectionWidget->setVisible(rows != 0 || cols != 0);
    selectedRowsLabel->setText(QString::number(rows));
}
