// The automatic responder's timing: how late a planned answer of constant(50) reaches the run
// thread's queue over 1000 answers, and how long one respond() call (choose, draw, start the thread)
// takes. A plain program: it prints its figures and exits 1 when a target is missed.
//   cmake --build build --target bench_monkey_latency && build/bench/bench_monkey_latency

#include "BenchFigures.h"

#include "platform/system/Clock.h"
#include "platform/system/RunThreadQueue.h"
#include "runtime/input/Monkey.h"
#include "runtime/input/ResponseValues.h"
#include "runtime/input/InputMessage.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vortelan;

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    platform::RunThreadQueue& queue = platform::RunThreadQueue::instance();

    Monkey monkey;
    monkey.latencyModel = MonkeyBase::Constant;
    monkey.meanLatency = 50;
    CorrectResponseValues keys(nullptr);
    ResponseValues::parse(keys, QStringLiteral("*"), 5, false);
    InputDeviceSetting keyboard;
    keyboard.kind = 5;

    const int answers = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    std::vector<double> lateness;
    std::vector<double> respondCalls;
    for (int i = 0; i < answers; ++i) {
        const std::int64_t start = platform::clockTicks();
        monkey.respond(nullptr, keyboard, &keys);
        respondCalls.push_back(platform::ticksToMilliseconds(platform::clockTicks() - start));
        std::optional<platform::QueuedMessage> message;
        while (!(message = queue.takeFirstInRange(WM_MONKEY_MOUSE, WM_MONKEY_MOUSE)))
            queue.waitForMessage(100);
        lateness.push_back(platform::ticksToMilliseconds(message->time - start) - 50.0);
        message.reset();
        monkey.waitForResponder();
    }

    const double medianLate = percentile(lateness, 0.5);
    const double p99Late = percentile(lateness, 0.99);
    const double medianRespond = percentile(respondCalls, 0.5);
    std::printf("answers %d\n", answers);
    std::printf("delivered minus plan: median %.3f ms, p99 %.3f ms (targets 0.5, 2)\n", medianLate, p99Late);
    std::printf("respond(): median %.4f ms (target 0.2)\n", medianRespond);
    const bool met = medianLate <= 0.5 && p99Late <= 2.0 && medianRespond <= 0.2;
    std::printf("%s\n", met ? "targets met" : "TARGET MISSED");
    return met ? 0 : 1;
}
