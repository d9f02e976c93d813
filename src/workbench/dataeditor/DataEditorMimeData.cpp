/*
 * Offers copied rows of cells as the single format text/plain, building the text from the rows at
 * each request, not when the object is made; requests for other formats go to QMimeData.
 */
#include "workbench/dataeditor/DataEditorMimeData.h"

#include "workbench/dataeditor/Data.h"

#include <QDebug>

DataEditorMimeData::DataEditorMimeData(const QVector<CellAtomList>& rows) : rows(rows)
{
}

DataEditorMimeData::~DataEditorMimeData() = default;

QStringList DataEditorMimeData::formats() const
{
    static const QStringList plainText{QStringLiteral("text/plain")};
    return plainText;
}

QVariant DataEditorMimeData::retrieveData(const QString& format, QVariant::Type type) const
{
    qDebug() << "DataEditorMimeData::retrieveData" << format << type;
    if (format == QLatin1String("text/plain"))
        return QVariant(rowsToText(rows));
    return QMimeData::retrieveData(format, type);
}
