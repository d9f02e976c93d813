#pragma once

#include "workbench/dataeditor/CellAtom.h"

#include <QWidget>

class QListWidget;
class QListWidgetItem;
class QPushButton;
class QVBoxLayout;

// The pop-up of a column's filter button: every distinct value of the column with a check box;
// an unchecked value hides its rows.
class DataEditorFilterWidget : public QWidget
{
    Q_OBJECT

public:
    explicit DataEditorFilterWidget(QWidget* parent = nullptr);
    ~DataEditorFilterWidget() override;

    void setColumnValues(int column, const CellAtomSet& hidden, const CellAtomList& values);
    // The values of every item that is not checked.
    CellAtomSet hiddenValues() const;
    int column() const { return m_column; }

    QVBoxLayout* verticalLayout_2;
    QPushButton* selectAllButton;
    QPushButton* revertSelectionButton;
    QListWidget* filterListWidget;

signals:
    void filterChanged(int column, const CellAtomSet& hidden, const CellAtomList& values);

public slots:
    void onItemChanged(QListWidgetItem* item);
    void onSelectAllClicked();
    void onRevertSelectionClicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    int m_column = -1;
    CellAtomList m_values;
};
