// The data document on a generated file of 100,000 rows x 20 columns. Targets (medians): open and
// show, with contentLoaded's resizing, 3 s; searchParamsChanged 300 ms; find next from the top to a
// match in the last row 50 ms; the filter pop-up of a 10,000-value column 300 ms; Replace All over
// 10,000 marked cells, as one undo step, 1 s. Prints the medians and exits 1 when a target is missed.
//   QT_QPA_PLATFORM=offscreen bench_data_document
#include "BenchFigures.h"

#include "platform/ui/MessageBox.h"
#include "workbench/DocumentOpening.h"
#include "workbench/SearchReplaceWidget.h"
#include "workbench/VTLineEdit.h"
#include "workbench/dataeditor/DataController.h"
#include "workbench/dataeditor/DataEditorFilterWidget.h"
#include "workbench/dataeditor/DataEditorModel.h"
#include "workbench/dataeditor/DataEditorView.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QUndoStack>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

QByteArray generatedTable()
{
    QString text = QStringLiteral("subject\tgroup\tblock\ttrial\tcondition\tstimulus\tresponse\tcorrect\tlatency\tcode");
    for (int c = 10; c < 20; ++c)
        text += QStringLiteral("\tvalue%1").arg(c);
    text.reserve(100000 * 120);
    for (int row = 0; row < 100000; ++row) {
        // "code" holds 10,000 distinct values; "response" holds "last" only in the last row.
        text += QStringLiteral("\n%1\t%2\t%3\t%4\tcond_%5\tpicture_%6.png\t%7\t%8\t%9\tc%10")
                    .arg(row / 500 + 1).arg(row % 2 + 1).arg(row % 500 / 100 + 1).arg(row % 100 + 1)
                    .arg(row * 7 % 10).arg(row % 60).arg(row == 99999 ? QStringLiteral("last") : QStringLiteral("key"))
                    .arg(row % 5 ? 1 : 0).arg(250 + row * 37 % 900).arg(row % 10000);
        for (int c = 10; c < 20; ++c)
            text += QStringLiteral("\t%1").arg((row * (c + 3)) % (c * 50));
    }
    return text.toUtf8();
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
    platform::setMessageBoxRecorder([](const platform::MessageBoxRequest&) { return QMessageBox::Ok; });
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("table.vtdat"));
    {
        QFile out(path);
        const QByteArray bytes = generatedTable();
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return 2;
        std::printf("table: %d bytes\n", bytes.size());
    }

    bool ok = true;
    std::unique_ptr<DocumentController> document;
    ok &= reportMedian("open and show", medianMs(3, [&] { document.reset(); }, [&] {
                     document.reset(openDocumentFile(path, nullptr, QString(), true));
                     document->container()->resize(1000, 700);
                     document->container()->show();
                     QApplication::processEvents();
                 }), 3000);
    auto* data = qobject_cast<DataController*>(document.get());
    if (!data)
        return 2;

    SearchReplaceWidget bar;
    bar.setMode(SearchReplaceWidget::TableMode);
    activeSearchReplaceWidget = &bar;
    bar.actionWholeCells->setChecked(true);
    bar.findEdit->setText(QStringLiteral("last"));
    ok &= reportMedian("searchParamsChanged", medianMs(5, [] {}, [&] { data->searchParamsChanged(); }), 300);
    QItemSelectionModel* selection = data->dataView()->selectionModel();
    ok &= reportMedian("find next from top to bottom", medianMs(5, [&] {
                     selection->setCurrentIndex(data->dataModel()->index(0, 0), QItemSelectionModel::ClearAndSelect);
                 }, [&] { data->findNext(); }), 50);
    if (selection->currentIndex().row() != 100000)
        std::fprintf(stderr, "find next stopped at row %d\n", selection->currentIndex().row());

    const int codeColumn = 9;
    std::unique_ptr<DataEditorFilterWidget> popup;
    ok &= reportMedian("the pop-up of a 10,000-value column", medianMs(5, [&] { popup.reset(); }, [&] {
                     popup.reset(new DataEditorFilterWidget);
                     popup->setColumnValues(codeColumn, data->dataModel()->filterForColumn(codeColumn),
                                            data->dataModel()->columnValues(codeColumn));
                     popup->show();
                     QApplication::processEvents();
                 }), 300);
    if (popup->filterListWidget->count() != 10000)
        std::fprintf(stderr, "the pop-up lists %d values\n", popup->filterListWidget->count());
    popup.reset();

    // c0 ... c9999 each stand in ten rows: the thousand values c1000 ... c1999 mark 10,000 cells.
    bar.actionWholeCells->setChecked(true);
    bar.actionUseRegExp->setChecked(true);
    bar.findEdit->setText(QStringLiteral("c1\\d\\d\\d"));
    bar.replaceEdit->setText(QStringLiteral("replaced"));
    data->searchParamsChanged();
    ok &= reportMedian("Replace All over 10,000 marked cells", medianMs(5, [&] {
                     if (data->canUndo())
                         data->undo();
                 }, [&] { data->replaceAll(); }), 1000);
    const int steps = data->dataModel()->undoStack()->index();
    if (steps != 1)
        std::fprintf(stderr, "Replace All left %d steps\n", steps);
    activeSearchReplaceWidget = nullptr;
    return ok ? 0 : 1;
}
