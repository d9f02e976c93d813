// Appending a run's messages to the visible message list: 10,000 messages, then the repaint they
// cause. Prints the median of five rounds in milliseconds; exits 1 when it exceeds the 500 ms target.
// Runs offscreen (QT_QPA_PLATFORM=offscreen is set when nothing else is).
#include "BenchFigures.h"

#include "runtime/base/DiagnosticMessage.h"
#include "workbench/MessageListDockWidget.h"
#include "workbench/MessageListModel.h"
#include "workbench/RuntimeMessage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTreeView>

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(vortelan);
    std::vector<double> rounds;
    for (int round = 0; round < 5; ++round) {
        QMainWindow window;
        auto* dock = new MessageListDockWidget(&window);
        window.addDockWidget(Qt::BottomDockWidgetArea, dock);
        window.resize(837, 628);
        window.show();
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 10000; ++i)
            dock->processMessage(RuntimeMessage(vortelan::DiagnosticMessage::create(
                vortelan::DiagnosticMessage::Message, QStringLiteral("message %1 of the run").arg(i))));
        dock->view()->repaint();
        QCoreApplication::processEvents();
        rounds.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const double median = percentile(rounds, 0.5);
    std::printf("message list: 10000 messages appended and shown, median of 5: %.1f ms (target 500 ms)\n", median);
    return median <= 500.0 ? 0 : 1;
}
