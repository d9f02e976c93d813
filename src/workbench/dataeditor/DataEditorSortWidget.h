#pragma once

#include "workbench/dataeditor/CellAtom.h"

#include <QList>
#include <QListWidget>
#include <QPair>

// The strip above the data view listing the sort columns, primary first. Columns arrive by dragging
// their header label onto it; each entry flips its order or goes with its two buttons, and every
// change sends the whole list to the model.
class DataEditorSortWidget : public QListWidget
{
    Q_OBJECT

public:
    // The item data of an entry.
    enum { ColumnRole = Qt::UserRole + 1, SortOrderRole = Qt::UserRole + 2, LabelRole = Qt::UserRole + 3 };

    explicit DataEditorSortWidget(QWidget* parent = nullptr);
    ~DataEditorSortWidget() override;

    QListWidgetItem* placeholder() const { return m_placeholder; }
    // The entries, placeholder excluded, in list order.
    QList<QListWidgetItem*> entries() const;

signals:
    void sortColumnsChanged(const QList<QPair<int, Qt::SortOrder>>& sortColumns);

public slots:
    void setLabel(int column, const CellAtom& label);
    // The model's keys after they followed their columns: the entries become these, nothing sent.
    void showSortColumns(const QList<QPair<int, Qt::SortOrder>>& sortColumns, const QStringList& labels);
    void toggleSortOrder(int column);
    void onSortColumnsChanged();
    void updateSortColumns();
    void onItemDoubleClicked(QListWidgetItem* item);
    void onSortClicked();
    void onDeleteClicked();

private:
    void addItemButtons(QListWidgetItem* item, int order);
    void updateSortButton(QListWidgetItem* item, int order);
    QListWidgetItem* entryOf(int column) const;
    static QListWidgetItem* itemOf(QObject* button);

    QListWidgetItem* m_placeholder;
    bool m_updatePending = false;
    bool m_showing = false;
};
