// A three-frame trial run 200 times on the paced 60 Hz vertical blank (offscreen platform), first on an
// idle machine, then with one busy loop per processor. For every presented position the onset error is
// the moment its stimuli were presented less t0 + deadline(i) (the wait of position N's extra deadline
// included); a frame late by a period or more is missed. Prints median, p90, p99 and max of the error,
// the missed frames and the run thread's CPU time per frame, with the scheduling policy in force.
//   cmake --build build --target bench_frame_timing && build/bench/bench_frame_timing [--realtime]
//       [--gaze <folder of the test build's vtreplay.so>]
// With --gaze the trial also records gaze: the replay plug-in posts 300 records a second throughout.
// Exit 1 when the idle targets (median <= 0.2 ms, p99 <= 1 ms, no missed frame) are not met.
#include "BenchFigures.h"
#include "BenchRun.h"
#include "platform/system/Clock.h"
#include "runtime/events/Defaults.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/model/Script.h"
#include "runtime/events/Trial.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int kRuns = 200;
constexpr int kFrames = 3;

const char* kScript = "<text a> /items = (\"A\") </text>\n"
                      "<text b> /items = (\"B\") </text>\n"
                      "<text c> /items = (\"C\") </text>\n"
                      "<trial t1> /stimulusframes = [1 = a; 2 = b; 3 = c] /validresponse = (\" \")%1 </trial>\n%2";
const char* kGazeSetting = " /datastreams = eyetracker";
const char* kGazeElement = "<eyetracker> /plugin = \"vtreplay\" /replayfile = \"gaze.csv\" /replayrate = 300 </eyetracker>\n";

// Two seconds of records at 300 Hz, more than a trial lasts; each activation replays from the first.
QByteArray gazeRecords()
{
    QByteArray text = "flags,timestamp,gazeX,gazeY,leftPupilWidth,leftValidity,rightValidity,valid\n";
    for (int i = 0; i < 600; ++i)
        text += QByteArray::number(1) + ',' + QByteArray::number(1000 + i * 3333) + ',' + QByteArray::number(400 + i % 50)
            + ",300,3.5,0,0,1\n";
    return text;
}

const char* policyName()
{
    switch (sched_getscheduler(0)) {
    case SCHED_OTHER:
        return "SCHED_OTHER";
    case SCHED_FIFO:
        return "SCHED_FIFO";
    case SCHED_RR:
        return "SCHED_RR";
    case SCHED_BATCH:
        return "SCHED_BATCH";
    case SCHED_IDLE:
        return "SCHED_IDLE";
    default:
        return "unknown";
    }
}

struct Result
{
    double median = 0, p90 = 0, p99 = 0, max = 0;
    int missed = 0;
    double cpuPerFrameMs = 0;
};

Result measure(vortelan::Script* script, vortelan::Trial* trial, double periodMs)
{
    // The last frame: the trial need not wait for a response.
    FrameErrors sample;
    sample.script = script;
    sample.endAt = kFrames - 1;
    vortelan::setFrameTimingObserver(&FrameErrors::onFrame, &sample);
    const double cpuBefore = threadCpuMs();
    for (int i = 0; i < kRuns; ++i)
        trial->run(1, i + 1);
    const double cpu = threadCpuMs() - cpuBefore;
    vortelan::setFrameTimingObserver(nullptr, nullptr);

    Result result;
    result.median = percentile(sample.errorMs, 0.5);
    result.p90 = percentile(sample.errorMs, 0.9);
    result.p99 = percentile(sample.errorMs, 0.99);
    result.max = percentile(sample.errorMs, 1.0);
    result.missed = sample.missed(periodMs);
    result.cpuPerFrameMs = sample.errorMs.empty() ? 0 : cpu / double(sample.errorMs.size());
    std::printf("  %zu frames: onset error median %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms; missed %d; "
                "run-thread CPU %.3f ms per frame\n",
                sample.errorMs.size(), result.median, result.p90, result.p99, result.max, result.missed,
                result.cpuPerFrameMs);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    prepareRunEnvironment("frame_timing");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bool realtime = false;
    QByteArray gazeFolder;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--realtime")
            realtime = true;
        else if (QByteArray(argv[i]) == "--gaze" && i + 1 < argc)
            gazeFolder = argv[++i];
    }
    if (!gazeFolder.isEmpty())
        qputenv("VTEYETRACKERS", gazeFolder);
    if (realtime) {
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0)
            std::fprintf(stderr, "frame_timing: SCHED_FIFO refused (no permission); going on with %s\n", policyName());
    }

    vortelan::initializeHostSettings(nullptr, nullptr);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("frames.vtx"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 2;
        const bool gaze = !gazeFolder.isEmpty();
        file.write(QString::fromLatin1(kScript)
                       .arg(QLatin1String(gaze ? kGazeSetting : ""), QLatin1String(gaze ? kGazeElement : ""))
                       .toUtf8());
        QFile records(folder.filePath(QStringLiteral("gaze.csv")));
        if (gaze && records.open(QIODevice::WriteOnly))
            records.write(gazeRecords());
    }
    BenchRun run;
    if (!run.start(path, QStringLiteral("t1"), "frame_timing"))
        return 2;
    vortelan::Trial* trial = run.trial;
    vortelan::Script* script = run.script.get();
    const double periodMs = trial->framePeriodMs;
    std::printf("frame_timing: %d runs of a %d-frame trial, period %.3f ms, policy %s\n", kRuns, kFrames, periodMs,
                policyName());

    // The first runs make the text surfaces and fonts; they are not what is measured.
    for (int i = 0; i < 10; ++i) {
        FrameErrors warmUp;
        warmUp.script = script;
        warmUp.endAt = kFrames - 1;
        vortelan::setFrameTimingObserver(&FrameErrors::onFrame, &warmUp);
        trial->run(1, i + 1);
    }
    vortelan::setFrameTimingObserver(nullptr, nullptr);

    std::printf("idle machine:\n");
    const Result idle = measure(script, trial, periodMs);

    {
        const BusyCores busy;
        std::printf("all %u cores busy:\n", busy.count());
        measure(script, trial, periodMs);
    }

    run.manager->release();
    const bool ok = idle.median <= 0.2 && idle.p99 <= 1.0 && idle.missed == 0;
    std::printf("frame_timing: idle targets (median <= 0.2 ms, p99 <= 1 ms, no missed frame) %s\n",
                ok ? "met" : "missed");
    return ok ? 0 : 1;
}
