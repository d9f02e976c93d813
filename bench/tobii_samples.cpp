// The Tobii plug-in at 300 samples a second from the simulated tracker for 60 s (or the seconds given):
// each sample goes from the simulator's emit through the plug-in (queued to the run thread, both
// fixation filters) and the run thread's queue to the eyetracker element, which writes its gaze row.
// Prints the median time of one processGazeData, the 99th percentile from emit to
// processEyeTrackerMessage, and the rows written against the distinct samples received; exits 1 when
// the median exceeds 20 us, the 99th percentile 2 ms, or a sample is lost.
//
//   build/bench/bench_tobii_samples [seconds] [folder]

#include "BenchScript.h"
#include "platform/eyetracking/tobii/TobiiSimulation.h"
#include "platform/system/RunThreadQueue.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/eyetracking/EyeTrackerEngine.h"
#include "runtime/eyetracking/EyeTrackerHost.h"
#include "runtime/eyetracking/tobii/TobiiEyeTracker.h"
#include "runtime/model/Script.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <vector>

namespace {

void ignoreMessage(const vortelan::DiagnosticMessage&) {}

std::int64_t nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int countRows(const QString& folder)
{
    const QStringList files = QDir(folder).entryList({QStringLiteral("*gaze*")}, QDir::Files);
    if (files.isEmpty())
        return 0;
    QFile file(QDir(folder).filePath(files.first()));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return int(file.readAll().count("\r\n")) - 1;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vortelan::RuntimeHost::notifyCallback = &ignoreMessage;
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const QString parent = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::currentPath();
    BenchScript bench;
    if (!bench.create(parent, QStringLiteral("bench-tobii"), "<trial t>\n</trial>\n"))
        return 1;
    auto engine = std::make_unique<vortelan::EyeTrackerEngine>();
    engine->parse();
    vortelan::EyeTrackerHost host(engine.get());

    platform::tobii::SimulationConfig config;
    config.frameRate = 300.0f;
    config.frameRates = {60.0f, 120.0f, 300.0f};
    platform::tobii::Simulation::instance().install(config);
    IVTEyeTracker* created = nullptr;
    if (!tobiiplugin::createEyeTracker(&created) || !created) {
        std::fprintf(stderr, "no plug-in\n");
        return 1;
    }
    auto* plugin = tobiiplugin::TobiiEyeTracker::instance;
    plugin->setHost(&host);
    plugin->setDisplayInfo(800, 600, 211.67, 158.75);
    if (!plugin->connect() || !plugin->activate("b", "t", 1)) {
        std::fprintf(stderr, "the simulated tracker did not connect\n");
        return 1;
    }

    // Live: emit to processEyeTrackerMessage.
    platform::RunThreadQueue& queue = platform::RunThreadQueue::instance();
    std::vector<double> latencies;
    std::set<std::int64_t> distinct;
    QElapsedTimer run;
    run.start();
    while (run.elapsed() < seconds * 1000LL) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        while (std::optional<platform::QueuedMessage> message = queue.takeFirst()) {
            if (const vortelan::EYETRACKERMSG* sample = message->payloadAs<vortelan::EYETRACKERMSG>()) {
                engine->processEyeTrackerMessage(*sample);
                latencies.push_back(double(nowUs() - sample->timestamp) / 1000.0);
                distinct.insert(sample->timestamp);
            }
        }
    }
    plugin->deactivate();
    engine->saveFiles();
    const int rows = countRows(bench.dir->path());

    // One processGazeData with both filters, on samples that keep both eyes fixating.
    std::vector<double> calls;
    for (int i = 0; i < 20000; ++i) {
        const platform::tobii::GazeDataItem::pointer_t item =
            platform::tobii::gazeItem(platform::tobii::circleGaze(std::int64_t(i) * 3333), std::uint64_t(i) * 3333);
        QElapsedTimer timer;
        timer.start();
        plugin->processGazeData(item);
        calls.push_back(double(timer.nsecsElapsed()) / 1000.0);
        queue.clear();
    }
    tobiiplugin::destroyEyeTracker(created);

    const double callMedian = percentile(calls, 0.5);
    const double p99 = percentile(latencies, 0.99);
    std::printf("tobii samples at 300 Hz for %d s: processGazeData median %.2f us; emit to processEyeTrackerMessage "
                "median %.3f ms, p99 %.3f ms, max %.3f ms; %d rows for %d distinct samples (%zu received)\n",
                seconds, callMedian, percentile(latencies, 0.5), p99,
                latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end()), rows,
                int(distinct.size()), latencies.size());
    return callMedian <= 20.0 && p99 <= 2.0 && rows == int(distinct.size()) ? 0 : 1;
}
