#pragma once

#include "workbench/dataeditor/CellAtom.h"

#include <QMimeData>
#include <QVector>

// The cells copied from a data table, kept as atoms: the text is made only when the clipboard or a
// paste asks for it, and a paste within this process takes the rows cell for cell.
class DataEditorMimeData : public QMimeData
{
    Q_OBJECT

public:
    explicit DataEditorMimeData(const QVector<CellAtomList>& rows = {});
    ~DataEditorMimeData() override;

    QVector<CellAtomList> rows;

    QStringList formats() const override;

protected:
    QVariant retrieveData(const QString& format, QVariant::Type type) const override;
};
