// A clock with /format = "ss.zzz" updated 2000 times on an 800x600 canvas: its text changes at every
// update, so each one draws. Prints the median and exits 1 when it passes 0.5 ms:
//   cmake --build build --target bench_clock_update && QT_QPA_PLATFORM=offscreen build/bench/bench_clock_update
#include "BenchDisplay.h"

#include "runtime/expressions/Expression.h"
#include "runtime/model/VTExtent.h"
#include "runtime/stimuli/Clock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    preferOffscreenPlatform();
    QApplication app(argc, argv);
    BenchDisplay bench;
    if (!bench.startForStimuli())
        return 1;

    vortelan::Clock clock(QStringLiteral("bench"), QString());
    clock.applyDefaults();
    clock.mode = vortelan::Clock::StopwatchMode;
    clock.format = QStringLiteral("ss.zzz");
    clock.validate();
    if (!clock.prepare() || !clock.stage()) {
        std::fprintf(stderr, "prepare or stage failed\n");
        return 1;
    }
    std::vector<double> times;
    times.reserve(2000);
    for (int i = 0; i < 2000; ++i) {
        QThread::usleep(1100);
        QElapsedTimer timer;
        timer.start();
        clock.update();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    clock.release();
    const double middle = median(times);
    std::printf("clock update, ss.zzz: median %.3f ms (target 0.5)\n", middle);
    return middle <= 0.5 ? 0 : 1;
}
