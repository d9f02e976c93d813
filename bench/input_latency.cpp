// Response input, timed (a plain program; exits 1 when a target is missed):
//  1. a key event delivered to a watched window while the collector waits for it: from the post to
//     the collector's return (target: median <= 0.2 ms, p99 <= 1 ms);
//  2. a virtual joystick's axis moved by this program: the reader's stamp against the moment it was
//     moved (target: p99 <= 1.5 ms);
//  3. the reader thread's processor time while it polls at 1 kHz (target: <= 2 % of a core).
#include "BenchFigures.h"

#include "platform/input/Joystick.h"
#include "platform/input/KeyEvents.h"
#include "platform/system/Clock.h"
#include "runtime/input/Input.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/input/Response.h"
#include "runtime/model/Script.h"
#include "runtime/events/Trial.h"
#include "runtime/input/DeviceInput.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <thread>
#include <vector>

using namespace vortelan;

namespace {

constexpr double ticksPerMs = double(platform::kClockFrequency) / 1000.0;

// A trial that takes any key.
class AnyKeyTrial : public Trial
{
public:
    AnyKeyTrial() : Trial(QStringLiteral("bench"), QString(), ElementType::trial)
    {
        settings = new Response(this, QStringLiteral("response"), NameFromParent);
        settings->mode = ResponseMode::Free;
        inputDevice.kind = InputKind::Keyboard;
    }
    bool isValidResponse(const ResponseRecord& record) override { return record.code > 0; }
    bool isCorrectResponse(const ResponseRecord&) override { return true; }
    std::int64_t responseTimeLimit(bool) override { return noTimeLimit; }
    Response* responseSettings() override { return settings; }
    bool hasIsValidResponse() override { return true; }
    Response* settings = nullptr;
};

struct Figures
{
    double median = 0;
    double p99 = 0;
    double max = 0;
};

Figures figuresOf(const std::vector<double>& values)
{
    Figures figures;
    figures.median = percentile(values, 0.5);
    figures.p99 = percentile(values, 0.99);
    figures.max = percentile(values, 1.0);
    return figures;
}

// The processor time of a thread that only wakes every millisecond for two seconds: the floor under
// any 1 kHz reader on this machine (a virtualised kernel makes each wake-up dear).
double bareWakeUpPercent()
{
    double percent = 0;
    std::thread sleeper([&percent] {
        timespec start{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        const std::int64_t wallStart = platform::monotonicClockTicks();
        std::int64_t deadline = wallStart;
        for (int i = 0; i < 2000; ++i) {
            deadline += platform::kClockFrequency / 1000;
            timespec ts{};
            ts.tv_sec = time_t(deadline / platform::kClockFrequency);
            ts.tv_nsec = long(deadline % platform::kClockFrequency) * 100;
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        }
        timespec end{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        const double cpuNs = double(end.tv_sec - start.tv_sec) * 1e9 + double(end.tv_nsec - start.tv_nsec);
        const double wallNs = double(platform::monotonicClockTicks() - wallStart) * 100.0;
        percent = 100.0 * cpuNs / wallNs;
    });
    sleeper.join();
    return percent;
}

void sleepMs(double ms)
{
    std::this_thread::sleep_for(std::chrono::microseconds(std::int64_t(ms * 1000)));
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    auto script = std::make_unique<Script>();
    auto* devices = new DeviceInput;
    auto* input = new Input;
    bool ok = true;

    // 1. Key to collector.
    {
        QWindow window;
        window.create();
        platform::KeyEventSource source(devices->keyQueue());
        source.watch(&window);
        AnyKeyTrial trial;
        const int rounds = 2000;
        std::vector<double> delays;
        std::mt19937 random(7);
        std::uniform_real_distribution<double> pause(0.5, 2.0);
        for (int round = 0; round < rounds; ++round) {
            input->deactivate();
            input->prepare(&trial);
            input->activate();
            std::atomic<std::int64_t> posted{0};
            const double wait = pause(random);
            std::thread poster([&] {
                sleepMs(wait);
                auto* press = new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, 57 + 8, 0, 0);
                posted = platform::clockTicks();
                QCoreApplication::postEvent(&window, press);
            });
            input->waitForResponse();
            const std::int64_t taken = platform::clockTicks();
            poster.join();
            if (input->record().code != 57) {
                std::printf("round %d: code %d\n", round, input->record().code);
                ok = false;
            }
            delays.push_back(double(taken - posted.load()) / ticksPerMs);
            // The key goes up again, as a finger lifts: a press of a key still down would be a repeat.
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, 57 + 8, 0, 0);
            QCoreApplication::sendEvent(&window, &release);
            devices->keyQueue().clear();
            input->reset();
        }
        const Figures figures = figuresOf(delays);
        std::printf("key at the window -> taken by a waiting collector (%d keys): median %.3f ms, p99 %.3f ms, "
                    "max %.3f ms\n",
                    rounds, figures.median, figures.p99, figures.max);
        if (figures.median > 0.2 || figures.p99 > 1.0)
            ok = false;
    }

    // 2. and 3. The joystick reader.
    const int device = platform::JoystickReader::attachVirtual();
    if (device < 0) {
        std::printf("no virtual joystick: joystick figures skipped\n");
    } else if (!devices->createJoystick()) {
        std::printf("the virtual joystick could not be opened\n");
        ok = false;
    } else {
        platform::JoystickReader* reader = devices->joystickReader();
        const std::int64_t cpuBefore = reader->threadCpuTicks();
        const std::int64_t wallBefore = platform::clockTicks();
        const int moves = 1000;
        std::vector<double> errors;
        std::mt19937 random(11);
        std::uniform_real_distribution<double> pause(2.0, 4.0);
        for (int move = 0; move < moves; ++move) {
            sleepMs(pause(random));
            const std::int64_t moved = platform::clockTicks();
            platform::JoystickReader::setVirtualAxis(device, 0, move % 2 ? 0 : 32767);
            std::int32_t code = 0;
            // The first word of this move: "right", or "change" when the stick went back. The stamp is
            // the reader's, so this thread need not spin for it (a spinning thread is the first to be
            // preempted on a busy machine, between reading the clock and moving the stick).
            while (!devices->pollJoystickEvent(0, code))
                sleepMs(0.05);
            errors.push_back(double(devices->takenEventStamp() - moved) / ticksPerMs);
            while (devices->pollJoystickEvent(0, code)) {
            }
        }
        const double wallMs = double(platform::clockTicks() - wallBefore) / ticksPerMs;
        const double cpuMs = double(reader->threadCpuTicks() - cpuBefore) / ticksPerMs;
        const Figures figures = figuresOf(errors);
        std::printf("joystick stamp against the move (%d moves): median %.3f ms, p99 %.3f ms, max %.3f ms\n", moves,
                    figures.median, figures.p99, figures.max);
        std::printf("reader thread: %.2f %% of a core over %.0f ms (a thread that only wakes every ms: %.2f %%)\n",
                    100.0 * cpuMs / wallMs, wallMs, bareWakeUpPercent());
        if (figures.p99 > 1.5 || 100.0 * cpuMs / wallMs > 2.0)
            ok = false;
    }

    delete input;
    delete devices;
    platform::JoystickReader::releaseVirtualHandles();
    if (device >= 0)
        platform::JoystickReader::detachVirtual(device);
    script.reset();
    std::printf(ok ? "all targets met\n" : "a target was missed\n");
    return ok ? 0 : 1;
}
