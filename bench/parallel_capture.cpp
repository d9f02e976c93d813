// The parallel-port capture loop on the simulated LPT1 for two seconds, with the data lines changing
// every 500 µs: passes per second, samples recorded, the longest gap between two passes, and whether
// the loop stayed within the room reserved before it (exit 1 when it allocated).
#include "platform/ports/ParallelPortDriver.h"
#include "platform/ports/ParallelPortNodes.h"
#include "platform/system/Clock.h"
#include "runtime/input/ParallelPort.h"
#include "workbench/tools/ParallelPortLogThread.h"

#include <QCoreApplication>
#include <QSharedPointer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    platform::simulateParallelPorts({1});
    const double seconds = 2.0;
    const std::int64_t start = platform::clockTicks();
    QVector<platform::SimulatedParallelChange> changes;
    const std::int64_t step = platform::clockFrequency() / 2000; // 500 µs
    for (std::int64_t t = 0; t < std::int64_t(seconds * 2000) + 200; ++t)
        changes.append({start + t * step, 0, std::uint8_t(t & 1)});
    platform::setSimulatedParallelTimeline(1, changes, 0);

    QSharedPointer<vortelan::ParallelPort> port(new vortelan::ParallelPort);
    port->registerPort(1, true);
    if (!port->loadDriver()) {
        std::fprintf(stderr, "no simulated port\n");
        return 2;
    }
    ParallelPortLogThread::Settings settings;
    settings.timeoutMs = seconds * 1000.0;
    settings.lptNumber = 1;
    settings.dataMask = 0xFF;
    settings.statusMask = 0xF8;
    ParallelPortLogThread thread(port.toWeakRef(), settings);
    thread.start(QThread::TimeCriticalPriority);
    thread.wait();

    const double passesPerSecond = double(thread.passCount()) / seconds;
    const bool allocated = thread.samples().capacity() != thread.reservedSamples();
    std::printf("passes per second: %.0f\nsamples recorded: %d\nlongest gap between passes: %.3f ms\n"
                "loop allocated: %s\n",
                passesPerSecond, int(thread.samples().size()), thread.longestGapMs(), allocated ? "yes" : "no");
    return allocated ? 1 : 0;
}
