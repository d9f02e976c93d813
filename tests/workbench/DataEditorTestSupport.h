#pragma once

#include "support/TestSupport.h"
#include "workbench/dataeditor/Data.h"
#include "workbench/dataeditor/DataEditorModel.h"

#include <QAbstractItemModelTester>
#include <QStringList>

#include <memory>

namespace dataeditortest {

// The table of a text, its lists built with no filter and no sort.
inline Data tableOf(const QString& text)
{
    Data table = Data::parse(text);
    table.rebuildVisibleRows(ColumnFilters(), SortColumns());
    return table;
}

// The stored rows, "a,b|c,d".
inline QString storedRows(const Data& table)
{
    QStringList rows;
    for (const CellAtomList& row : table.rows)
        rows << row.texts().join(QLatin1Char(','));
    return rows.join(QLatin1Char('|'));
}

// The rows as a view shows them, "a,b|c,d".
inline QString shownRows(const Data& table)
{
    QStringList rows;
    for (int r : table.visibleRows)
        rows << table.rows.at(r).texts().join(QLatin1Char(','));
    return rows.join(QLatin1Char('|'));
}

inline QString shownRows(const QAbstractItemModel& model)
{
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model.columnCount(); ++c)
            cells << model.index(r, c).data().toString();
        rows << cells.join(QLatin1Char(','));
    }
    return rows.join(QLatin1Char('|'));
}

inline QStringList horizontalLabels(const QAbstractItemModel& model)
{
    QStringList labels;
    for (int c = 0; c < model.columnCount(); ++c)
        labels << model.headerData(c, Qt::Horizontal).toString();
    return labels;
}

// A model under a fatal tester, which fails the process on any inconsistency it sees.
struct TestedModel
{
    DataEditorModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};

    explicit TestedModel(const QString& text = QString())
    {
        if (!text.isNull())
            model.appendDataFromCsv(text);
    }
};

inline QItemSelection block(const QAbstractItemModel& model, int top, int left, int bottom, int right)
{
    return QItemSelection(model.index(top, left), model.index(bottom, right));
}

} // namespace dataeditortest
