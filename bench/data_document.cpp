// The data document on a generated data file as an experiment writes it: 100,000 rows x 25 columns,
// about 14 MB, most columns holding many distinct values (onsets, latencies, gaze positions).
// Each open runs in a fresh process of this program, so that its peak memory is the open's own.
// Targets (medians): File > Open to the first paint of the table 1 s; sorting by one column 300 ms;
// editing one cell and undoing it 50 ms each; searchParamsChanged 300 ms; find next from the top to
// a match in the last row 50 ms; the filter pop-up of a 10,000-value column 300 ms; Replace All over
// 10,000 marked cells, as one undo step, 1 s. Prints the medians and the peak memory, and exits 1
// when a target is missed. Beside them, the same file opened with the workbench's own File > Open in
// its main window on an X server (a private Xvfb, which shares the processor the benchmark is given):
// the time to the first paint, how long the window answers nothing, and the sort there.
//   bench_data_document [--rows N]        (default 100000; 1000000 makes a file of about 140 MB)
#include "BenchFigures.h"
#include "BenchProcess.h"
#include "BenchXvfb.h"

#include "platform/ui/FileDialog.h"
#include "platform/ui/MessageBox.h"
#include "workbench/DocumentOpening.h"
#include "workbench/MainWindow.h"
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
#include <QTextStream>
#include <QUndoStack>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

const int kResponseColumn = 12;
const int kCodeColumn = 20;
const int kOnsetColumn = 11;

// A data file as a reaction-time experiment with an eye tracker writes it. "response" holds "last"
// only in the last row; "code" holds 10,000 distinct values, ten rows each.
QByteArray generatedTable(int rowCount)
{
    QByteArray text = "date\ttime\tsubject\tgroup\tsession\tblocknum\tblockcode\ttrialnum\ttrialcode\tcondition\t"
                      "stimulus\tonset\tresponse\tcorrect\tlatency\tgazex\tgazey\tpupil\tfixations\tsaccades\t"
                      "code\tvalue1\tvalue2\tvalue3\tvalue4";
    text.reserve(qsizetype(rowCount) * 145);
    quint32 seed = 12345;
    const auto next = [&seed](quint32 range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    const char* const blocks[] = {"practice", "test"};
    const char* const trials[] = {"congruent", "incongruent", "neutral"};
    qint64 onset = 0;
    for (int row = 0; row < rowCount; ++row) {
        const int subject = row / 2000 + 1;
        const int trial = row % 200 + 1;
        onset += 1500 + next(900);
        const int seconds = 9 * 3600 + int(onset / 1000) % 30000;
        QByteArray line = "\n2026-03-";
        line += QByteArray::number(10 + subject % 20);
        line += '\t' + QByteArray::number(seconds / 3600) + ':' + QByteArray::number(seconds / 60 % 60 + 10) + ':' +
                QByteArray::number(seconds % 60 + 10);
        line += '\t' + QByteArray::number(subject) + '\t' + QByteArray::number(subject % 2 + 1) + '\t' +
                QByteArray::number(row / 1000 % 2 + 1) + '\t' + QByteArray::number(row % 2000 / 200 + 1) + '\t' +
                blocks[row % 2000 < 200 ? 0 : 1] + '\t' + QByteArray::number(trial) + '\t' + trials[trial % 3] +
                '\t' + QByteArray::number(next(8));
        line += "\ts" + QByteArray::number(next(600)) + ".png\t" + QByteArray::number(onset) + '\t' +
                (row == rowCount - 1 ? "last" : "key") + '\t' + QByteArray::number(next(10) ? 1 : 0);
        line += '\t' + QByteArray::number(250 + next(900)) + '.' + QByteArray::number(next(90) + 10);
        line += '\t' + QByteArray::number(next(1920)) + '.' + QByteArray::number(next(10)) + '\t' +
                QByteArray::number(next(1080)) + '.' + QByteArray::number(next(10)) + "\t3." +
                QByteArray::number(next(900) + 100) + '\t' + QByteArray::number(next(12)) + '\t' +
                QByteArray::number(next(9));
        line += "\tc" + QByteArray::number(row % 10000);
        for (int v = 0; v < 4; ++v)
            line += '\t' + QByteArray::number(next(5000));
        text += line;
    }
    return text;
}

// The figures one opening process writes for its parent, "name value" a line.
using Figures = std::map<QString, double>;

void writeFigures(const QString& path, const Figures& figures)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    QTextStream out(&file);
    for (const auto& figure : figures)
        out << figure.first << ' ' << figure.second << '\n';
}

Figures readFigures(const QString& path)
{
    Figures figures;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return figures;
    while (!file.atEnd()) {
        const QStringList words = QString::fromUtf8(file.readLine()).simplified().split(QLatin1Char(' '));
        if (words.size() == 2)
            figures[words.at(0)] = words.at(1).toDouble();
    }
    return figures;
}

// Notes the first paint of a widget.
class PaintWatch : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

void quietDebugOutput()
{
    // The table's phase timings go to the debug output; here they would only drown the figures.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
}

double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// One opening in this fresh process, as File > Open does it: the document alone offscreen, or
// (inWindow) through File > Open of the main window, whose command runs without a turn of the event
// loop until the document is open. Then a sort and a cell edit and its undo.
int openOnce(int argc, char** argv, const QString& path, const QString& figuresPath, bool inWindow)
{
    QApplication app(argc, argv);
    platform::setMessageBoxRecorder([](const platform::MessageBoxRequest&) { return QMessageBox::Ok; });
    Figures figures;
    QElapsedTimer timer;
    double cpu = 0;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<DocumentController> document;
    DataController* data = nullptr;
    if (inWindow) {
        window = std::make_unique<MainWindow>();
        window->resize(1200, 800);
        window->show();
        while (!window->windowHandle() || !window->windowHandle()->isExposed())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        QApplication::processEvents();
        platform::setFileDialogRecorder([path](const platform::FileDialogRequest&) { return QStringList{path}; });
        auto* open = window->findChild<QAction*>(QStringLiteral("actionOpenScript"));
        if (!open)
            return 2;
        timer.start();
        cpu = threadCpuMs();
        open->trigger();
        figures["frozen"] = msSince(timer);
        data = qobject_cast<DataController*>(window->currentController());
    } else {
        timer.start();
        cpu = threadCpuMs();
        document.reset(openDocumentFile(path, nullptr, QString(), true));
        data = qobject_cast<DataController*>(document.get());
        if (data) {
            document->container()->resize(1000, 700);
            document->container()->show();
        }
    }
    if (!data)
        return 2;
    PaintWatch watch;
    data->dataView()->viewport()->installEventFilter(&watch);
    while (!watch.painted)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    figures["firstPaint"] = msSince(timer);
    figures["firstPaintCpu"] = threadCpuMs() - cpu;

    DataEditorModel* model = data->dataModel();
    timer.restart();
    cpu = threadCpuMs();
    data->apply(DocumentController::SortData, true);
    model->setSortColumns({{kOnsetColumn, Qt::DescendingOrder}});
    QApplication::processEvents();
    figures["sort"] = msSince(timer);
    figures["sortCpu"] = threadCpuMs() - cpu;
    data->apply(DocumentController::SortData, false);
    QApplication::processEvents();

    const QModelIndex cell = model->index(model->rowCount() / 2, kResponseColumn);
    timer.restart();
    model->setData(cell, QStringLiteral("edited"));
    QApplication::processEvents();
    figures["edit"] = msSince(timer);
    timer.restart();
    data->undo();
    QApplication::processEvents();
    figures["undo"] = msSince(timer);
    writeFigures(figuresPath, figures);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The main window's icons and start page live in the workbench's static library.
    Q_INIT_RESOURCE(vortelan);
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    quietDebugOutput();
    if (argc == 4 && (qstrcmp(argv[1], "--open") == 0 || qstrcmp(argv[1], "--open-in-window") == 0))
        return openOnce(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                        qstrcmp(argv[1], "--open-in-window") == 0);
    int rowCount = 100000;
    if (argc == 3 && qstrcmp(argv[1], "--rows") == 0)
        rowCount = QByteArray(argv[2]).toInt();
    if (rowCount < 10000) {
        std::fprintf(stderr, "usage: bench_data_document [--rows N], N at least 10000\n");
        return 2;
    }

    // The X server of the openings in the main window; the benchmark itself stays offscreen.
    BenchXvfb xvfb;
    if (!xvfb.start("1280x1024x24", "bench_data_document"))
        xvfb.display.clear();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::setMessageBoxRecorder([](const platform::MessageBoxRequest&) { return QMessageBox::Ok; });
    BenchFolder folder;
    QString path;
    {
        const QByteArray bytes = generatedTable(rowCount);
        path = folder.write(QStringLiteral("table.vtdat"), bytes);
        std::printf("table: %d rows x 25 columns, %lld bytes\n", rowCount, qint64(bytes.size()));
    }

    bool ok = true;
    const QString figuresPath = folder.dir.filePath(QStringLiteral("figures.txt"));
    // Three openings, each in a fresh process: the figures of each by name, and the peak memories.
    const auto openThrice = [&](const QString& mode, const QStringList& environment,
                                std::map<QString, std::vector<double>>& opened, std::vector<double>& peaks) {
        for (int run = 0; run < 3; ++run) {
            QFile::remove(figuresPath);
            const ProcessFigures process = runMeasured(QCoreApplication::applicationFilePath(),
                                                       {mode, path, figuresPath}, folder.dir.path(), environment);
            const Figures figures = readFigures(figuresPath);
            if (process.exitCode != 0 || figures.empty()) {
                std::fprintf(stderr, "the opening process (%s) failed (exit code %d)\n", qPrintable(mode),
                             process.exitCode);
                return false;
            }
            for (const auto& figure : figures)
                opened[figure.first].push_back(figure.second);
            peaks.push_back(process.peakMb);
        }
        return true;
    };
    std::map<QString, std::vector<double>> opened;
    std::vector<double> peaks;
    if (!openThrice(QStringLiteral("--open"), {}, opened, peaks))
        return 2;
    // On a shared machine the wall time also counts waits for a core: the main thread's own processor
    // time is printed beside it.
    ok &= reportMedian("File > Open to the first paint", median(opened["firstPaint"]), 1000);
    std::printf("%-48s median %8.1f ms\n", "  of it the main thread's processor time", median(opened["firstPaintCpu"]));
    ok &= reportMedian("sort by one column (onsets, descending)", median(opened["sort"]), 300);
    std::printf("%-48s median %8.1f ms\n", "  of it the main thread's processor time", median(opened["sortCpu"]));
    ok &= reportMedian("edit one cell", median(opened["edit"]), 50);
    ok &= reportMedian("undo the edit", median(opened["undo"]), 50);
    std::printf("%-48s median %8.1f MB\n", "peak memory of the opening process", median(peaks));

    if (xvfb.display.isEmpty()) {
        std::printf("the main window on an X server: not measured (no Xvfb)\n");
    } else {
        std::map<QString, std::vector<double>> inWindow;
        std::vector<double> windowPeaks;
        if (!openThrice(QStringLiteral("--open-in-window"),
                        {QStringLiteral("DISPLAY=") + QString::fromLocal8Bit(xvfb.display),
                         QStringLiteral("QT_QPA_PLATFORM=xcb")},
                        inWindow, windowPeaks))
            return 2;
        const auto print = [](const char* what, double value, const char* unit) {
            std::printf("%-48s median %8.1f %s\n", what, value, unit);
        };
        print("main window: File > Open to the first paint", median(inWindow["firstPaint"]), "ms");
        print("  of it the main thread's processor time", median(inWindow["firstPaintCpu"]), "ms");
        print("  of it the window answering nothing", median(inWindow["frozen"]), "ms");
        print("main window: sort by one column", median(inWindow["sort"]), "ms");
        print("peak memory of the main window's process", median(windowPeaks), "MB");
    }

    std::unique_ptr<DocumentController> document(openDocumentFile(path, nullptr, QString(), true));
    auto* data = qobject_cast<DataController*>(document.get());
    if (!data)
        return 2;
    document->container()->resize(1000, 700);
    document->container()->show();
    QApplication::processEvents();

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
    if (selection->currentIndex().row() != rowCount)
        std::fprintf(stderr, "find next stopped at row %d\n", selection->currentIndex().row());

    std::unique_ptr<DataEditorFilterWidget> popup;
    ok &= reportMedian("the pop-up of a 10,000-value column", medianMs(5, [&] { popup.reset(); }, [&] {
                     popup.reset(new DataEditorFilterWidget);
                     popup->setColumnValues(kCodeColumn, data->dataModel()->filterForColumn(kCodeColumn),
                                            data->dataModel()->columnValues(kCodeColumn));
                     popup->show();
                     QApplication::processEvents();
                 }), 300);
    if (popup->filterListWidget->count() != 10000)
        std::fprintf(stderr, "the pop-up lists %d values\n", popup->filterListWidget->count());
    popup.reset();

    // c0 ... c9999 each stand in rowCount / 10,000 rows: the thousand values c1000 ... c1999 mark
    // 10,000 cells in the 100,000-row table.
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
