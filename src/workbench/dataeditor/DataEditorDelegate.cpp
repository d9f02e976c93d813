/*
 * Measures a cell once and stores the size through the model, so that later size hints come from
 * the cell, and keeps track of the editor last created so that its content can be committed from
 * outside.
 */
#include "workbench/dataeditor/DataEditorDelegate.h"

#include "workbench/dataeditor/DataEditorModel.h"

DataEditorDelegate::DataEditorDelegate(QObject* parent) : QStyledItemDelegate(parent)
{
}

DataEditorDelegate::~DataEditorDelegate() = default;

QSize DataEditorDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!m_model)
        return QStyledItemDelegate::sizeHint(option, index);
    const CellAtom cell = m_model->cellAt(index.row(), index.column());
    const QSize cached = cell.sizeHint();
    // A size not yet measured is negative, as a default QSize is; zero counts as measured.
    if (cached.width() >= 0 && cached.height() >= 0)
        return cached;
    const QSize size = QStyledItemDelegate::sizeHint(option, index);
    ++m_measured;
    m_model->setCellSizeHint(index, size);
    return size;
}

QWidget* DataEditorDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const
{
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    m_editor = editor;
    return editor;
}

void DataEditorDelegate::commitAndCloseEditor()
{
    if (!m_editor)
        return;
    QWidget* editor = m_editor;
    // Committing comes first, since closing lets the view dispose of the editor.
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
}
