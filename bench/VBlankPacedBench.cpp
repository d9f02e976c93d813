// Paced vertical-blank waits of the display at 60 Hz: 60 waits take one second (1000 ms +- 20 ms)
// and the run thread wakes at most 0.2 ms (median) after each deadline, over 600 waits.
//   cmake --build build --target bench_vblank_paced && build/bench/bench_vblank_paced
#include "BenchDisplay.h"

#include "platform/graphics/IVBlankSource.h"
#include "platform/system/Clock.h"

#include <QApplication>

#include <cmath>
#include <cstdio>

// Takes both figures from one loop of ten runs: each run gives one total time and 60 wake
// latenesses. Exits 2 when the display or a paced source within 0.01 ms of 16.667 ms is not there,
// and 1 when a target is missed. The latest wake is printed but does not decide the result.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchDisplay started;
    if (!started.start(false) || !started.display->vblankSource()) {
        std::fprintf(stderr, "vblank_paced: the display did not start\n");
        return 2;
    }
    vortelan::Direct2DGraphics* graphics = started.display;
    platform::IVBlankSource* source = graphics->vblankSource();
    if (source->kind() != platform::VBlankKind::Paced || std::fabs(source->periodMs() - 1000.0 / 60) > 0.01) {
        std::fprintf(stderr, "vblank_paced: expected a paced 60 Hz source\n");
        return 2;
    }
    const double tickMs = 1000.0 / double(platform::clockFrequency());
    std::vector<double> lateness;
    std::vector<double> secondMs;
    // An uncounted wait, so that the first run starts just after a blank; started mid-period, its
    // first wait would be cut short.
    graphics->waitForVerticalBlank();
    for (int run = 0; run < 10; ++run) {
        const std::int64_t start = platform::monotonicClockTicks();
        for (int i = 0; i < 60; ++i) {
            graphics->waitForVerticalBlank();
            const std::int64_t woke = platform::monotonicClockTicks();
            lateness.push_back(double(woke - source->lastBlankTicks()) * tickMs);
        }
        secondMs.push_back(double(platform::monotonicClockTicks() - start) * tickMs);
    }
    bool ok = true;
    for (double ms : secondMs) {
        std::printf("vblank_paced: 60 waits took %.3f ms\n", ms);
        // Each run must pass by itself: one period too many (about 1016.7 ms) still does, two
        // (1033.3 ms) do not.
        ok = ok && std::fabs(ms - 1000.0) <= 20.0;
    }
    const double late = median(lateness);
    std::printf("vblank_paced: wake lateness over %zu waits: median %.4f ms (target <= 0.2 ms), max %.4f ms\n",
                lateness.size(), late, *std::max_element(lateness.begin(), lateness.end()));
    ok = ok && late <= 0.2;
    return ok ? 0 : 1;
}
