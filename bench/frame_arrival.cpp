// What the participant sees: a trial of 600 frames at 60 Hz, 50 lines of text changing every frame, on
// an Xvfb of 1280x1024 that the benchmark starts itself (unless VORTELAN_BENCH_DISPLAY names one). A
// watcher thread on its own X connection follows the server's DAMAGE events on the root window and
// stamps each frame's arrival (held to the server's own time in the event where the watcher took it
// late); the frame-timing observer gives each frame's deadline. Prints, for an
// idle machine and with one busy loop per processor, each at normal and at real-time priority:
// arrival - deadline (median, p99, SD), late frames (half a period or more) as the watcher and as the
// program counted them, and the run thread's CPU per frame. Then loaded again with the display
// server it started at real-time priority as well. Last, the whole script run as the program runs it,
// idle, where any window of the run's own that came up over the frames would make them late.
//   cmake --build build --target bench_frame_arrival && build/bench/bench_frame_arrival
// With FRAME_ARRIVAL_DEBUG set it lists the frames that only one of the two counts found late.
// Exit 1 when the idle targets (median <= 0.8 ms, p99 <= 1.5 ms) are missed or the program missed a
// frame that the watcher saw late.
#include "BenchFigures.h"
#include "BenchRun.h"
#include "BenchXvfb.h"

#include "platform/graphics/ServerTime.h"
#include "platform/system/Clock.h"
#include "platform/system/RealTimeScheduling.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/events/Trial.h"
#include "runtime/model/Script.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kFrames = 600;
constexpr int kLines = 50;

std::int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Two sets of 50 lines of the same size, shown in turn: every frame changes every line.
QByteArray scriptText()
{
    QByteArray text = "<defaults>\n/screencolor = black\n/txbgcolor = black\n/txcolor = white\n</defaults>\n";
    for (const char set : {'a', 'b'}) {
        for (int line = 1; line <= kLines; ++line) {
            text += QStringLiteral("<text %1%2>\n/items = (\"%3 line %2: the quick brown fox jumps over the lazy dog\")\n"
                                   "/position = (50%, %4%)\n</text>\n")
                        .arg(QChar::fromLatin1(set))
                        .arg(line, 2, 10, QLatin1Char('0'))
                        .arg(set == 'a' ? QStringLiteral("AAAA") : QStringLiteral("BBBB"))
                        .arg(1.0 + (line - 1) * 1.96, 0, 'f', 2)
                        .toUtf8();
        }
    }
    text += "<trial frames>\n/validresponse = (\" \")\n/stimulusframes = [";
    for (int frame = 1; frame <= kFrames; ++frame) {
        if (frame > 1)
            text += "; ";
        text += QByteArray::number(frame) + " = ";
        for (int line = 1; line <= kLines; ++line) {
            if (line > 1)
                text += ", ";
            text += (frame % 2 ? "a" : "b") + QString::number(line).rightJustified(2, QLatin1Char('0')).toLatin1();
        }
    }
    text += "]\n</trial>\n";
    return text;
}

// Stamps every damage the X server reports on the root window, from a connection of its own.
class DamageWatcher
{
public:
    bool start(const QByteArray& display)
    {
        m_connection = xcb_connect(display.constData(), nullptr);
        if (!m_connection || xcb_connection_has_error(m_connection))
            return false;
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(m_connection, &xcb_damage_id);
        if (!extension || !extension->present)
            return false;
        m_firstEvent = extension->first_event;
        std::free(xcb_damage_query_version_reply(m_connection, xcb_damage_query_version(m_connection, 1, 1), nullptr));
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const xcb_damage_damage_t damage = xcb_generate_id(m_connection);
        xcb_damage_create(m_connection, damage, root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        xcb_flush(m_connection);
        m_thread = std::thread([this] { run(); });
        return true;
    }
    ~DamageWatcher()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    std::vector<std::int64_t> take()
    {
        std::vector<std::int64_t> stamps;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            stamps = std::exchange(m_stamps, {});
        }
        std::sort(stamps.begin(), stamps.end());
        return stamps;
    }

private:
    void run()
    {
        // The instrument must not be what is late: it takes real-time priority where it may.
        sched_param param{};
        param.sched_priority = 20;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        while (!m_stop) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                const std::int64_t now = monotonicNs();
                if ((event->response_type & 0x7f) == m_firstEvent + XCB_DAMAGE_NOTIFY) {
                    // The instrument can be held up too: a damage taken late is held to the time
                    // the server itself gave it (whole ms of the same clock).
                    const auto* damage = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
                    const std::int64_t nsPerTick = 1'000'000'000 / platform::kClockFrequency;
                    const std::int64_t stamp = platform::boundByServerTime(damage->timestamp, now / nsPerTick, platform::serverClockSlackMs()) * nsPerTick;
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_stamps.push_back(std::min(now, stamp));
                }
                std::free(event);
            }
            poll(&descriptor, 1, 50);
        }
    }

    xcb_connection_t* m_connection = nullptr;
    std::uint8_t m_firstEvent = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::int64_t> m_stamps;
};

struct Frames
{
    vortelan::Script* script = nullptr;
    std::vector<std::int64_t> deadlines;
    std::vector<std::int64_t> stamps;
};

void onFrame(void* context, vortelan::Trial*, int position, std::int64_t deadlineNs, std::int64_t stampNs)
{
    auto* frames = static_cast<Frames*>(context);
    if (position < kFrames) {
        frames->deadlines.push_back(deadlineNs);
        frames->stamps.push_back(stampNs);
    } else {
        frames->script->abortFlags.trialQuit = true;
    }
}

struct Figures
{
    double median = 0, p99 = 0, sd = 0;
    int watcherLate = 0, programLate = 0, unmatched = 0;
    // Frames the two judged alike or not; the program's late frames among those the watcher missed.
    int bothLate = 0, onlyProgram = 0, onlyWatcher = 0, lateUnseen = 0;
};

// The trial alone, or (wholeScript) the whole script's run as the program makes it: its windows, its
// devices and its data files, with the trial as the script's only event.
Figures measure(vortelan::Script* script, vortelan::Trial* trial, DamageWatcher& watcher, const char* label,
                bool wholeScript = false)
{
    Frames frames;
    frames.script = script;
    vortelan::setFrameTimingObserver(&onFrame, &frames);
    watcher.take();
    const double cpuBefore = threadCpuMs();
    if (wholeScript)
        script->run();
    else
        trial->run(1, 1);
    const double cpu = threadCpuMs() - cpuBefore;
    vortelan::setFrameTimingObserver(nullptr, nullptr);
    QThread::msleep(100);
    const std::vector<std::int64_t> damages = watcher.take();

    // A frame reaches the server as one put per changed part, all sent after its deadline. The
    // program hands frame k+1 over only after it stamped frame k, composed frame k+1 (milliseconds
    // for these 50 lines) and reached deadline k+1, so every damage of frame k comes before that
    // point and none of frame k+1 does. A damage held to the server's time may be stamped up to
    // the server's slack (2 ms at most) after the program's own stamp of the same moment: the point
    // is taken that much later.
    // The damages between two such points are one frame's, and the last of them is when the whole
    // frame was there. A frame without any damage is counted apart; the frames after it keep theirs.
    constexpr std::int64_t kServerTimeSlackNs = 2'000'000;
    const double periodMs = trial->framePeriodMs;
    const size_t count = frames.deadlines.size();
    std::vector<std::int64_t> arrivals(count, 0);
    size_t next = 0;
    int unmatched = 0;
    for (size_t k = 0; k < count; ++k) {
        const std::int64_t from = frames.deadlines[k];
        // After the last frame the screen is cleared: only what came by its stamp is the frame's.
        const std::int64_t upTo = k + 1 < count
            ? std::max(frames.stamps[k] + kServerTimeSlackNs, frames.deadlines[k + 1])
            : frames.stamps[k] + kServerTimeSlackNs;
        while (next < damages.size() && damages[next] < from)
            ++next;
        while (next < damages.size() && damages[next] <= upTo)
            arrivals[k] = damages[next++];
        if (arrivals[k] == 0)
            ++unmatched;
    }
    Figures figures;
    std::vector<double> arrival;
    figures.unmatched = unmatched;
    for (size_t i = 0; i < arrivals.size(); ++i) {
        if (arrivals[i] == 0)
            continue;
        const double ms = double(arrivals[i] - frames.deadlines[i]) / 1e6;
        arrival.push_back(ms);
        if (ms >= periodMs / 2)
            ++figures.watcherLate;
    }
    if (qEnvironmentVariableIsSet("FRAME_ARRIVAL_DEBUG")) {
        for (size_t i = 0; i < arrivals.size(); ++i) {
            if (arrivals[i] == 0) {
                std::printf("  frame %zu: no damage\n", i);
                continue;
            }
            const double a = double(arrivals[i] - frames.deadlines[i]) / 1e6;
            const double p = double(frames.stamps[i] - frames.deadlines[i]) / 1e6;
            if ((a >= periodMs / 2) != (p >= periodMs / 2))
                std::printf("  frame %zu: damage %.3f stamp %.3f\n", i, a, p);
        }
    }
    for (size_t i = 0; i < arrivals.size(); ++i) {
        const bool programLate = double(frames.stamps[i] - frames.deadlines[i]) / 1e6 >= periodMs / 2;
        if (arrivals[i] == 0) {
            figures.lateUnseen += programLate;
            continue;
        }
        const bool watcherLate = double(arrivals[i] - frames.deadlines[i]) / 1e6 >= periodMs / 2;
        figures.bothLate += watcherLate && programLate;
        figures.onlyProgram += programLate && !watcherLate;
        figures.onlyWatcher += watcherLate && !programLate;
    }
    figures.programLate = trial->lateFrames;
    figures.median = percentile(arrival, 0.5);
    figures.p99 = percentile(arrival, 0.99);
    double mean = 0;
    for (double a : arrival)
        mean += a;
    mean /= std::max<size_t>(1, arrival.size());
    double variance = 0;
    for (double a : arrival)
        variance += (a - mean) * (a - mean);
    figures.sd = std::sqrt(variance / std::max<size_t>(1, arrival.size()));
    std::vector<double> stampMs;
    for (size_t i = 0; i < frames.stamps.size(); ++i)
        stampMs.push_back(double(frames.stamps[i] - frames.deadlines[i]) / 1e6);
    std::printf("%-22s %zu frames: arrival - deadline median %.3f ms, p99 %.3f ms, SD %.3f ms; late frames: "
                "watcher %d, program %d; frames without damage %d; program's stamp - deadline median %.3f ms; run-thread CPU %.3f ms per "
                "frame\n",
                label, frames.deadlines.size(), figures.median, figures.p99, figures.sd, figures.watcherLate,
                figures.programLate, figures.unmatched,
                percentile(stampMs, 0.5), cpu / std::max<size_t>(1, frames.deadlines.size()));
    std::printf("%-22s late by both %d, by the program only %d, by the watcher only %d; late by the program "
                "among the frames without damage %d\n",
                "", figures.bothLate, figures.onlyProgram, figures.onlyWatcher, figures.lateUnseen);
    return figures;
}

Figures measureAt(bool realtime, vortelan::Script* script, vortelan::Trial* trial, DamageWatcher& watcher,
                  const char* label)
{
    if (!realtime)
        return measure(script, trial, watcher, label);
    const platform::RealTimeScheduling priority(10);
    if (!priority.granted())
        std::printf("%-22s real-time priority refused: %s\n", label, std::strerror(priority.error()));
    return measure(script, trial, watcher, label);
}

} // namespace

int main(int argc, char** argv)
{
    BenchXvfb xvfb;
    if (!xvfb.start("1280x1024x24", "frame_arrival"))
        return 2;
    prepareRunEnvironment("frame_arrival");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    vortelan::initializeHostSettings(nullptr, nullptr);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("arrival.vtx"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 2;
        file.write(scriptText());
    }
    BenchRun run;
    if (!run.start(path, QStringLiteral("frames"), "frame_arrival"))
        return 2;
    vortelan::Trial* trial = run.trial;
    vortelan::Script* script = run.script.get();
    if (trial->frameCount() != kFrames) {
        std::fprintf(stderr, "frame_arrival: the script has no trial of %d frames\n", kFrames);
        return 2;
    }
    DamageWatcher watcher;
    if (!watcher.start(xvfb.display)) {
        std::fprintf(stderr, "frame_arrival: the X server offers no DAMAGE\n");
        return 2;
    }
    std::printf("frame_arrival: %d frames of %d changing lines, period %.3f ms, display %s\n", kFrames, kLines,
                trial->framePeriodMs, xvfb.display.constData());

    // The first run makes the text surfaces; it is not what is measured.
    measure(script, trial, watcher, "warm-up");
    const Figures idle = measureAt(false, script, trial, watcher, "idle, normal:");
    const Figures idleRt = measureAt(true, script, trial, watcher, "idle, real-time:");

    auto busy = std::make_unique<BusyCores>();
    const Figures loaded = measureAt(false, script, trial, watcher, "loaded, normal:");
    const Figures loadedRt = measureAt(true, script, trial, watcher, "loaded, real-time:");
    // What the display server needs as well: it is starved like any other process, and the frame
    // is only there once it has drawn it.
    if (xvfb.server) {
        sched_param fifo{};
        fifo.sched_priority = 10;
        if (sched_setscheduler(xvfb.server->pid(), SCHED_FIFO, &fifo) == 0)
            measureAt(true, script, trial, watcher, "loaded, rt + server rt:");
        else
            std::printf("the display server's real-time priority was refused: %s\n", std::strerror(errno));
    }
    busy.reset();
    // The run as a participant has it, on an idle machine: nothing but the frames may reach the screen
    // while they run (the window that shows the storing of the data comes after them).
    const Figures whole = measure(script, trial, watcher, "whole script, idle:", true);
    run.manager->release();

    // The program may call a frame late that the server had a little earlier (its answer came
    // late); it must never miss one the watcher saw late.
    int missed = 0, extra = 0;
    for (const Figures* f : {&idle, &idleRt, &loaded, &loadedRt}) {
        missed += f->onlyWatcher;
        extra += f->onlyProgram;
    }
    const bool ok = idle.median <= 0.8 && idle.p99 <= 1.5 && missed == 0;
    std::printf("frame_arrival: idle targets (median <= 0.8 ms, p99 <= 1.5 ms) %s; late frames the program "
                "missed: %d, late by the program only: %d; loaded at real-time priority: %d late; whole script "
                "run, idle: %d late\n",
                idle.median <= 0.8 && idle.p99 <= 1.5 ? "met" : "missed", missed, extra, loadedRt.programLate,
                whole.programLate);
    return ok ? 0 : 1;
}
