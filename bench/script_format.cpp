// The script beautifier on a generated 10,000-line script (1,000 trials with strings, expressions
// and lists, its attributes written without blanks around "=" so that every pass has work): from
// start() to completed(), with the real timer steps (four 50 ms gaps included). The event
// dispatcher's awake() marks every turn of the event loop (the format's own slices among them) and
// aboutToBlock() its idle waits; the longest busy stretch between two turns is how long the
// workbench went without looking at its events. Prints the medians and exits 1
// when the format misses its target (10 s). Then the same for a script of text and trial elements
// side by side on one line of 5 MB (the size in MB may be given as the first argument; target 5 s).
// Last, that line formatted as in the workbench: the editor shown beside the script explorer, which
// follows the script model, once in each of its views (Alphabetic, Position, Type); target 10 s with
// no stretch longer than 1 s between two turns of the event loop.
// Runs offscreen (QT_QPA_PLATFORM=offscreen when unset).
#include "BenchFigures.h"
#include "EditorTestSupport.h"

#include "workbench/DocumentHandle.h"
#include "workbench/editor/ExplorerDockWidget.h"
#include "workbench/editor/ScriptBeautifier.h"
#include "workbench/editor/ScriptExplorerModels.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vortelan::catalog::LanguageLookupsScope lookups;
    const QByteArray script = editortest::generatedScript(1000).replace(" = ", "=");

    // One format from start() to completed() (shown: in an editor on the screen, which paints between
    // the slices): its time, the longest gap between event-loop turns, the
    // time of one undo of it, and the text it gave.
    struct Run
    {
        double format;
        double cpu;
        double gap;
        double undo;
        QByteArray formatted;
    };
    // explorerView: none (-1), or the explorer shown beside the editor in that view (its button's name).
    const auto formatOnce = [](const QByteArray& text, bool shown, const char* explorerView = nullptr) {
        Run r{};
        editortest::EditorWithModel h;
        std::unique_ptr<ExplorerDockWidget> explorer;
        if (explorerView) {
            explorer = std::make_unique<ExplorerDockWidget>(DocumentHandleRef(new DocumentHandle));
            explorer->setScriptModel(&h.model);
            explorer->findChild<QToolButton*>(QLatin1String(explorerView))->click();
            explorer->show();
        }
        h.load(text);
        h.styleTo(h.length());
        if (shown)
            h.editor.show();
        if (explorer)
            explorer->treeView()->expandToDepth(0);
        ScriptBeautifier beautifier(&h.editor);

        QEventLoop loop;
        QObject::connect(&beautifier, &ScriptBeautifier::completed, &loop, &QEventLoop::quit);
        QElapsedTimer turns;
        double longestGap = 0;
        bool idle = false;
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        const QMetaObject::Connection awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] {
            if (!idle)
                longestGap = std::max(longestGap, double(turns.nsecsElapsed()) / 1e6);
            idle = false;
            turns.restart();
        });
        const QMetaObject::Connection blocking =
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] {
                longestGap = std::max(longestGap, double(turns.nsecsElapsed()) / 1e6);
                idle = true;
            });

        QElapsedTimer timer;
        const double cpuBefore = threadCpuMs();
        timer.start();
        turns.start();
        beautifier.start();
        loop.exec();
        r.format = double(timer.nsecsElapsed()) / 1e6;
        r.cpu = threadCpuMs() - cpuBefore;
        QObject::disconnect(awake);
        QObject::disconnect(blocking);
        r.gap = longestGap;
        r.formatted = h.text();
        if (explorer) {
            // What the explorer shows afterwards, once the text is styled to its end (the outline's last
            // element ends there), is the outline a fresh read of the formatted text gives.
            h.styleTo(h.length());
            editortest::EditorWithModel fresh;
            fresh.load(r.formatted);
            fresh.styleTo(fresh.length());
            if (explorer->positionModel()->rowCount() != fresh.model.elements().size()
                || editortest::outlineOf(h.model) != editortest::outlineOf(fresh.model))
                std::fprintf(stderr, "script format: the explorer's outline differs from a fresh read\n");
            explorer.reset();
        }
        // The whole format is one undo step.
        timer.restart();
        h.editor.undo();
        r.undo = double(timer.nsecsElapsed()) / 1e6;
        if (h.text() != text)
            std::fprintf(stderr, "script format: one undo did not restore the script\n");
        return r;
    };

    std::vector<double> formats;
    std::vector<double> gaps;
    std::vector<double> undos;
    QByteArray formatted;
    for (int round = 0; round < 5; ++round) {
        const Run r = formatOnce(script, false);
        formats.push_back(r.format);
        gaps.push_back(r.gap);
        undos.push_back(r.undo);
        formatted = r.formatted;
    }

    // Text and trial elements side by side on one line of 5 MB (or the first argument's size in MB).
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 5.0;
    const QByteArray oneLine = editortest::oneLineElements(int(megabytes * 1024 * 1024)) + "\n";
    std::vector<double> longFormats;
    std::vector<double> longGaps;
    std::vector<double> longCpu;
    int longLines = 0;
    for (int round = 0; round < 3; ++round) {
        const Run r = formatOnce(oneLine, true);
        longFormats.push_back(r.format);
        longGaps.push_back(r.gap);
        longCpu.push_back(r.cpu);
        longLines = int(r.formatted.count('\n'));
    }
    // Without a shown editor nothing is painted: the longest gap is then ours alone, not the
    // component's layout of the long line.
    const Run unshown = formatOnce(oneLine, false);
    const double format = median(formats);
    std::printf("script format: %d-byte script of %d lines (%d after), start() to completed(), median of %zu: %.0f ms "
                "(target 10000 ms)\n",
                int(script.size()), int(script.count('\n')), int(formatted.count('\n')), formats.size(), format);
    std::printf("script format: longest gap between event-loop turns during a format, median of %zu: %.1f ms, "
                "worst %.1f ms\n",
                gaps.size(), median(gaps), *std::max_element(gaps.begin(), gaps.end()));
    std::printf("script format: one undo of the whole format, median of %zu: %.0f ms\n", undos.size(), median(undos));
    std::printf("script format: %d-byte script on one line (%d lines after), start() to completed(), median of %zu: "
                "%.0f ms (target a few seconds)\n",
                int(oneLine.size()), longLines, longFormats.size(), median(longFormats));
    std::printf("script format: the same format's processor time, median: %.0f ms\n", median(longCpu));
    std::printf("script format: longest gap between event-loop turns while formatting it, median: %.1f ms, worst %.1f ms\n",
                median(longGaps), *std::max_element(longGaps.begin(), longGaps.end()));
    std::printf("script format: the same with the editor not shown (no paints), format %.0f ms, longest gap %.1f ms\n",
                unshown.format, unshown.gap);
    std::fflush(stdout);

    // In the workbench's arrangement, once a view of the explorer.
    struct View
    {
        const char* name;
        const char* button;
    };
    const View views[] = {{"Alphabetic", "alphabeticViewButton"},
                          {"Position", "positionViewButton"},
                          {"Type", "typeViewButton"}};
    bool workbenchMet = true;
    for (const View& view : views) {
        const Run r = formatOnce(oneLine, true, view.button);
        std::printf("script format: the line in the workbench's arrangement, explorer in its %s view: format %.0f ms "
                    "(processor %.0f ms), longest gap between event-loop turns %.1f ms, one undo %.0f ms "
                    "(targets 10000 ms and 1000 ms)\n",
                    view.name, r.format, r.cpu, r.gap, r.undo);
        std::fflush(stdout);
        workbenchMet = workbenchMet && r.format <= 10000 && r.gap <= 1000;
    }

    return format <= 10000 && median(longFormats) <= 5000 && workbenchMet ? 0 : 1;
}
