// The script beautifier on a generated 10,000-line script (1,000 trials with strings, expressions
// and lists, its attributes written without blanks around "=" so that every pass has work): from
// start() to completed(), with the real timer steps (four 50 ms gaps included). The event
// dispatcher's awake() marks every turn of the event loop (the format's own slices among them) and
// aboutToBlock() its idle waits; the longest busy stretch between two turns is how long the
// workbench went without looking at its events. Prints the medians and exits 1
// when the format misses its target (10 s). Runs offscreen (QT_QPA_PLATFORM=offscreen when unset).
#include "BenchFigures.h"
#include "EditorTestSupport.h"

#include "workbench/editor/ScriptBeautifier.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vortelan::catalog::LanguageLookupsScope lookups;
    const QByteArray script = editortest::generatedScript(1000).replace(" = ", "=");

    std::vector<double> formats;
    std::vector<double> gaps;
    std::vector<double> undos;
    QByteArray formatted;
    for (int round = 0; round < 5; ++round) {
        editortest::EditorWithModel h;
        h.load(script);
        h.styleTo(h.length());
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
        timer.start();
        turns.start();
        beautifier.start();
        loop.exec();
        formats.push_back(double(timer.nsecsElapsed()) / 1e6);
        QObject::disconnect(awake);
        QObject::disconnect(blocking);
        gaps.push_back(longestGap);
        formatted = h.text();
        // The whole format is one undo step.
        timer.restart();
        h.editor.undo();
        undos.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (h.text() != script)
            std::fprintf(stderr, "script format: one undo did not restore the script\n");
    }

    const double format = median(formats);
    std::printf("script format: %d-byte script of %d lines (%d after), start() to completed(), median of %zu: %.0f ms "
                "(target 10000 ms)\n",
                int(script.size()), int(script.count('\n')), int(formatted.count('\n')), formats.size(), format);
    std::printf("script format: longest gap between event-loop turns during a format, median of %zu: %.1f ms, "
                "worst %.1f ms\n",
                gaps.size(), median(gaps), *std::max_element(gaps.begin(), gaps.end()));
    std::printf("script format: one undo of the whole format, median of %zu: %.0f ms\n", undos.size(), median(undos));
    return format <= 10000 ? 0 : 1;
}
