// The data editor's table on a generated file of 100,000 rows x 20 columns (subject ids, conditions,
// latencies). Targets (medians of five runs): parse, normalize and visible rows 1.5 s; sort by one
// text column 300 ms; by two keys 400 ms; hide one value of a 10-value column 50 ms; copy the whole
// table 200 ms; render the copy as text 1 s. Prints the medians and exits 1 when a target is missed.
//   QT_QPA_PLATFORM=offscreen bench_data_table
#include "BenchFigures.h"

#include "workbench/dataeditor/Data.h"
#include "workbench/dataeditor/DataEditorMimeData.h"
#include "workbench/dataeditor/DataEditorModel.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

QString generatedTable()
{
    QStringList header{QStringLiteral("subject"), QStringLiteral("group"), QStringLiteral("block"),
                       QStringLiteral("trial"), QStringLiteral("condition"), QStringLiteral("stimulus"),
                       QStringLiteral("response"), QStringLiteral("correct"), QStringLiteral("latency")};
    for (int c = header.size(); c < 20; ++c)
        header << QStringLiteral("value%1").arg(c);
    QString text = header.join(QLatin1Char('\t'));
    text.reserve(100000 * 120);
    for (int row = 0; row < 100000; ++row) {
        text += QStringLiteral("\n%1\t%2\t%3\t%4\tcond_%5\tpicture_%6.png\tkey_%7\t%8\t%9")
                    .arg(row / 500 + 1).arg(row % 2 + 1).arg(row % 500 / 100 + 1).arg(row % 100 + 1)
                    .arg(row * 7 % 10).arg(row % 60).arg(row % 4).arg(row % 5 ? 1 : 0).arg(250 + row * 37 % 900);
        for (int c = 9; c < 20; ++c)
            text += QStringLiteral("\t%1").arg((row * (c + 3)) % (c * 50));
    }
    return text;
}


} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    // The table's phase timings go to the debug output; here they would only drown the figures.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    QApplication app(argc, argv);
    const QString text = generatedTable();
    std::printf("table: %d characters\n", text.size());

    bool ok = true;
    Data table;
    ok &= reportMedian("parse, normalize and visible rows", medianMs(5, [&] { table = Data(); }, [&] {
                     table = Data::parse(text);
                     table.rebuildVisibleRows(ColumnFilters(), SortColumns());
                 }), 1500);
    ok &= reportMedian("sort by one text column", medianMs(5, [] {}, [&] { table.updateSorting({{5, Qt::AscendingOrder}}); }),
                 300);
    ok &= reportMedian("sort by two keys", medianMs(5, [] {}, [&] {
                     table.updateSorting({{4, Qt::AscendingOrder}, {8, Qt::DescendingOrder}});
                 }), 400);
    ColumnFilters filters;
    filters.insert(4, CellAtom(QStringLiteral("cond_3")));
    ok &= reportMedian("hide one value of a 10-value column",
                 medianMs(5, [] {}, [&] { table.rebuildVisibleRows(filters, SortColumns()); }), 50);
    if (table.visibleRowCount != 90001)
        std::fprintf(stderr, "the filter shows %d rows\n", table.visibleRowCount);

    DataEditorModel model;
    model.appendDataFromCsv(text);
    const QItemSelection all(model.index(0, 0), model.index(model.rowCount() - 1, model.columnCount() - 1));
    std::unique_ptr<DataEditorMimeData> copy;
    ok &= reportMedian("copy the whole table", medianMs(5, [&] { copy.reset(); }, [&] { copy.reset(model.copySelection(all)); }),
                 200);
    QString rendered;
    ok &= reportMedian("render the copy as text", medianMs(5, [&] { rendered.clear(); }, [&] { rendered = copy->text(); }), 1000);
    if (rendered.size() < text.size())
        std::fprintf(stderr, "the rendering is short: %d characters\n", rendered.size());
    return ok ? 0 : 1;
}
