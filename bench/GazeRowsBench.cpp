// The cost of one gaze row: 20,000 records posted to the run thread's queue as a plug-in posts them,
// taken and handed to the eyetracker element, which writes each as a row of its gaze file (flushed;
// synced only when the response window ends). Prints the median, 99th percentile and maximum time from
// post to written; exits 1 when the median exceeds 0.1 ms or the 99th percentile 1 ms.
//
//   build/bench/bench_gaze_rows [folder]    default: the current folder

#include "BenchScript.h"
#include "platform/system/RunThreadQueue.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/eyetracking/EyeTrackerEngine.h"
#include "runtime/eyetracking/EyeTrackerHost.h"
#include "runtime/model/Script.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int recordCount = 20000;

void ignoreMessage(const vortelan::DiagnosticMessage&) {}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vortelan::RuntimeHost::notifyCallback = &ignoreMessage;
    const QString parent = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    BenchScript bench;
    if (!bench.create(parent, QStringLiteral("bench-gaze"), "<trial t>\n</trial>\n"))
        return 1;
    auto engine = std::make_unique<vortelan::EyeTrackerEngine>();
    engine->parse();
    vortelan::EyeTrackerHost host(engine.get());

    platform::RunThreadQueue& queue = platform::RunThreadQueue::instance();
    std::vector<double> times;
    times.reserve(recordCount);
    vortelan::EYETRACKERMSG record;
    record.flags = 3;
    record.valid = true;
    record.leftValidity = record.rightValidity = 0;
    for (int i = 0; i < recordCount; ++i) {
        record.timestamp = 1000 + i * 3333;
        record.gazeX = record.leftX = record.rightX = 400 + i % 200;
        record.gazeY = record.leftY = record.rightY = 300 + i % 100;
        record.leftPupilWidth = record.leftPupilHeight = 3.0f + float(i % 10) / 10.0f;
        QElapsedTimer timer;
        timer.start();
        host.postEvent(&record);
        std::optional<platform::QueuedMessage> message = queue.takeFirst();
        if (message)
            if (const vortelan::EYETRACKERMSG* sample = message->payloadAs<vortelan::EYETRACKERMSG>())
                engine->processEyeTrackerMessage(*sample);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    engine->saveFiles();

    const double median = percentile(times, 0.5);
    const double p99 = percentile(times, 0.99);
    const double max = *std::max_element(times.begin(), times.end());
    std::printf("gaze rows in %s: %d records, median %.4f ms, p99 %.4f ms, max %.4f ms\n", qPrintable(parent),
                recordCount, median, p99, max);
    return median <= 0.1 && p99 <= 1.0 ? 0 : 1;
}
