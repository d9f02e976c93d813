// The SR Research plug-in's polling thread against the simulated EyeLink tracker at 500 Hz, for 10 s
// of recording: distinct gaze records a second that reach the host (the run drops repeats), how late
// each poll period's record comes after its deadline on a grid of 1000/60 ms (median, p99, max), and
// the process's CPU time while only the polling thread works, as a share of one core. It starts
// from a thread at the run's real-time priority and inherits it, as it does during a run.
//   cmake --build build --target bench_eyelink_polling && build/bench/bench_eyelink_polling [--normal-priority]
// Exit 1 when the rate leaves 60 +- 1 a second, the p99 lateness exceeds 2 ms or the CPU share 20 %.
#include "BenchFigures.h"

#include "platform/system/Clock.h"
#include "platform/system/RealTimeScheduling.h"
#include "runtime/eyetracking/srresearch/SRResearchEyeTracker.h"

#include <QCoreApplication>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <vector>

namespace {

constexpr int kSeconds = 10;

class TimingHost final : public IVTEyeTrackerHost
{
public:
    void postMessage(int type, const char* text) override { std::fprintf(stderr, "message %d: %s\n", type, text); }
    int postEvent(const vortelan::EYETRACKERMSG* record) override
    {
        const std::int64_t now = platform::monotonicClockTicks();
        QMutexLocker lock(&mutex);
        // Every poll period posts its newest sample, repeated or not: the n-th post is period n's.
        if (record->flags & 1) {
            posts.push_back(now);
            seen.insert(record->timestamp);
        }
        return 1;
    }
    QMutex mutex;
    std::set<std::int64_t> seen;
    std::vector<std::int64_t> posts;
};

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("sim.ini"));
    QFile file(ini);
    file.open(QIODevice::WriteOnly);
    file.write("[tracker]\nsampling_rate = 500\n[fixations]\ninterval = 0\n");
    file.close();
    qputenv("VORTELAN_EYELINK_SIMULATION", ini.toUtf8());

    // The run thread's priority during a run (ScriptRun's), where the system grants it; with
    // --normal-priority the scheduling of a thread of the desktop, for comparison.
    const bool normal = argc > 1 && std::strcmp(argv[1], "--normal-priority") == 0;
    std::unique_ptr<platform::RealTimeScheduling> runPriority;
    if (!normal)
        runPriority = std::make_unique<platform::RealTimeScheduling>(10);
    std::printf("run priority: %s\n", runPriority && runPriority->granted() ? "realtime" : "normal");
    TimingHost host;
    srresearch::SRResearchEyeTracker tracker;
    tracker.setHost(&host);
    tracker.initialize(dir.filePath(QStringLiteral("bench.vtx")).toUtf8().constData(), "1", "BENCH", "bench");
    if (!tracker.connect() || !tracker.activate("b", "t", 1)) {
        std::fprintf(stderr, "the simulated tracker did not start recording\n");
        return 1;
    }
    const double cpuBefore = processCpuMs();
    QThread::sleep(kSeconds);
    const double cpuMs = processCpuMs() - cpuBefore;
    tracker.deactivate();

    std::vector<std::int64_t> posts;
    {
        QMutexLocker lock(&host.mutex);
        posts = host.posts;
    }
    if (posts.size() < 2) {
        std::fprintf(stderr, "no samples reached the host\n");
        return 1;
    }
    const double tickMs = 1000.0 / double(platform::clockFrequency());
    const double period = 1000.0 / 60.0;
    // Post times in ms from the first post; the earliest post against its period's start places the
    // periods' grid (a period takes the newest sample there is when it wakes).
    std::vector<double> since;
    double origin = 1e300;
    for (std::size_t i = 0; i < posts.size(); ++i) {
        since.push_back(double(posts[i] - posts.front()) * tickMs);
        origin = std::min(origin, since.back() - double(i) * period);
    }
    std::vector<double> lateness;
    for (std::size_t i = 0; i < since.size(); ++i)
        lateness.push_back(since[i] - (origin + double(i) * period));
    std::size_t distinct = 0;
    {
        QMutexLocker lock(&host.mutex);
        distinct = host.seen.size();
    }
    // The run drops repeated records: only distinct samples reach it.
    const double rate = double(distinct) / kSeconds;
    const double p99 = percentile(lateness, 0.99);
    const double cpuShare = cpuMs / (kSeconds * 1000.0) * 100.0;
    std::printf("records a second: %.1f\n", rate);
    std::printf("period lateness ms: median %.3f p99 %.3f max %.3f\n", percentile(lateness, 0.5), p99,
                percentile(lateness, 1.0));
    std::printf("polling CPU: %.1f %% of a core\n", cpuShare);
    return std::fabs(rate - 60.0) <= 1.0 && p99 <= 2.0 && cpuShare <= 20.0 ? 0 : 1;
}
