#pragma once

#include "workbench/dataeditor/DataEditorFilterWidget.h"

#include <QHeaderView>
#include <QPointer>

class DataEditorModel;
class QHelpEvent;
class VTSciTip;

// The horizontal header of the data view. Besides the labels it draws a sort arrow on every sort
// column and a filter button on every column while filtering is on, tells presses on them apart,
// opens the filter pop-up, drags a label onto the sort list, and shows where columns come from.
class DataEditorHeaderView : public QHeaderView
{
    Q_OBJECT

public:
    enum HeaderZone { Label = 0, SortIndicator = 1, FilterButton = 2, Grip = 3 };

    explicit DataEditorHeaderView(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~DataEditorHeaderView() override;

    void setModel(QAbstractItemModel* model) override;
    // The zone of a section under a point of the header.
    HeaderZone zoneAt(const QPoint& position) const;
    // The pop-up the last filter-button press opened; null once it closed.
    DataEditorFilterWidget* filterPopup() const { return m_popup; }
    // The tip window the column hints show in; without one the hints are the base class's.
    void setTip(VTSciTip* tip);
    VTSciTip* tip() const;

signals:
    void sortIconClicked(int column);

protected:
    // A label's room plus the sort arrow and the filter button the section shows.
    QSize sectionSizeFromContents(int logicalIndex) const override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    // Drags the column's label to the sort list; runs a drag loop until the drop.
    virtual void startColumnDrag(int column, const QPoint& position);

private:
    // Shows where the column under the point comes from; false outside the sections.
    bool showColumnTip(const QHelpEvent* help);
    bool isSortColumn(int column) const;
    bool filteringEnabled() const;
    // The sort arrow and the filter button a section shows: 0, 1 or 2 of them.
    int decorationCount(int column) const;
    // Sections narrower than their label and decorations grow to fit; wider ones keep their size.
    void widenClippedSections(Qt::Orientation orientation, int first, int last);
    void paintBaseSection(QPainter* painter, const QRect& rect, int logicalIndex, bool labelled) const;

    QPointer<DataEditorModel> m_model;
    QPoint m_pressPosition;
    int m_pressedColumn = -1;
    HeaderZone m_pressedZone = Label;
    QPointer<DataEditorFilterWidget> m_popup;
    QPointer<VTSciTip> m_tip;
};
