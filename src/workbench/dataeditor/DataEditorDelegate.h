#pragma once

#include "workbench/dataeditor/DataEditorModel.h"

#include <QPointer>
#include <QStyledItemDelegate>


// The item delegate of the data view: standard editing, a size hint measured once per distinct cell
// text (kept in the text's atom), and the editor it opened last, which the document commits before
// it filters.
class DataEditorDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit DataEditorDelegate(QObject* parent = nullptr);
    ~DataEditorDelegate() override;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    void setModel(DataEditorModel* model) { m_model = model; }
    // Null once the editor is gone.
    QWidget* editor() const { return m_editor; }
    // Writes the open editor's text to the model (an ordinary undoable cell change) and closes it.
    void commitAndCloseEditor();
    // How many sizes were measured rather than read from an atom.
    int measuredCount() const { return m_measured; }

private:
    mutable QPointer<QWidget> m_editor;
    QPointer<DataEditorModel> m_model;
    mutable int m_measured = 0;
};
