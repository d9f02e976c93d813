#pragma once

#include "workbench/dataeditor/Data.h"

#include <QPointer>
#include <QUndoCommand>

class DataEditorModel;

// One step of a data document's undo history. It carries no text and never merges; its model does
// the work of both directions.
class DataEditorUndoCommand : public QUndoCommand
{
public:
    enum Kind {
        Cells = 0,
        Transpose = 1,
        InsertRows = 2,
        InsertColumns = 3,
        RemoveRows = 4,
        RemoveColumns = 5,
    };

    DataEditorUndoCommand(DataEditorModel* model, const CellChange& change);
    DataEditorUndoCommand(DataEditorModel* model, int kind, const CellChangeList& changes,
                          QUndoCommand* parent = nullptr);
    ~DataEditorUndoCommand() override;

    void undo() override;
    void redo() override;

    int kind() const { return m_kind; }
    const CellChangeList& changes() const { return m_changes; }
    // The filters and sort keys of the columns this step took away, or of the other side of a
    // transpose, until the step is undone or redone.
    ColumnSettings& columnSettings() { return m_columnSettings; }

private:
    QPointer<DataEditorModel> m_model;
    int m_kind;
    CellChangeList m_changes;
    ColumnSettings m_columnSettings;
};
