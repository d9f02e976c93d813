/*
 * Passes undo and redo on to the data model, handing over the command itself so that the model can
 * read its kind and changes; once the model is gone, both do nothing.
 */
#include "workbench/dataeditor/DataEditorUndoCommand.h"

#include "workbench/dataeditor/DataEditorModel.h"

DataEditorUndoCommand::DataEditorUndoCommand(DataEditorModel* model, const CellChange& change)
    : m_model(model), m_kind(Cells), m_changes{change}
{
}

DataEditorUndoCommand::DataEditorUndoCommand(DataEditorModel* model, int kind, const CellChangeList& changes,
                                             QUndoCommand* parent)
    : QUndoCommand(parent), m_model(model), m_kind(kind), m_changes(changes)
{
}

DataEditorUndoCommand::~DataEditorUndoCommand() = default;

void DataEditorUndoCommand::undo()
{
    if (m_model)
        m_model->undoCommand(this);
}

// QUndoStack calls this on push as well, so a step is first applied here.
void DataEditorUndoCommand::redo()
{
    if (m_model)
        m_model->redoCommand(this);
}
