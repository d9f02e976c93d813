// One frame of a trial, as the run thread pays for it: a back-buffer fill, 30 queued draws of
// surfaces made once (20 texts, 10 shapes) and the present, on a 1920x1080 X screen with the raster
// presenter. The target is a median of at most 4 ms of the run thread's CPU time over 300 frames.
//
// Starts its own Xvfb unless VORTELAN_BENCH_DISPLAY names a display to use.
//   cmake --build build --target bench_present_frame && build/bench/bench_present_frame
#include "BenchDisplay.h"

#include "BenchXvfb.h"

#include "platform/graphics/Surface.h"
#include "runtime/display/VTFont.h"

#include <QApplication>

#include <cstdio>
#include <memory>

namespace {

constexpr int kFrames = 300;
constexpr double kTargetMs = 4.0;

vortelan::ColorValue colour(quint32 abgr)
{
    return vortelan::ColorValue(nullptr, abgr);
}

} // namespace

int main(int argc, char** argv)
{
    BenchXvfb xvfb;
    if (!xvfb.start("1920x1080x24", "present_frame"))
        return 2;
    QApplication app(argc, argv);

    int result = 1;
    {
        BenchDisplay started;
        if (!started.start(true)) {
            std::fprintf(stderr, "present_frame: the display did not start\n");
            return 2;
        }
        vortelan::Direct2DGraphics* graphics = started.display;
        vortelan::VTFont font(nullptr, 0);
        std::vector<platform::Surface*> surfaces;
        for (int i = 0; i < 20; ++i) {
            platform::Surface* surface = nullptr;
            graphics->createTextSurface(300, 40, QStringLiteral("Stimulus text number %1").arg(i), colour(0xFF000000u),
                                        colour(0xFFFFFFFFu), true, 0, &font, nullptr, false, &surface, nullptr, 0);
            surfaces.push_back(surface);
        }
        for (int i = 0; i < 10; ++i) {
            platform::Surface* surface = nullptr;
            graphics->createShapeSurface(120, 120, i % 3, colour(0xFF0000FFu + (quint32(i) << 12)), colour(0),
                                         &surface, nullptr, 0);
            surfaces.push_back(surface);
        }
        const vortelan::Rect window = graphics->windowRect(0);
        std::vector<double> frameMs;
        int failures = 0;
        for (int frame = 0; frame < kFrames + 10; ++frame) {
            const double start = threadCpuMs();
            graphics->fillBackBufferRect(window, colour(frame % 2 ? 0xFF808080u : 0xFF7F7F7Fu), 0);
            for (int i = 0; i < int(surfaces.size()); ++i) {
                platform::Surface* s = surfaces[size_t(i)];
                const int x = (i % 6) * 310 + frame % 7;
                const int y = (i / 6) * 160 + 40;
                graphics->drawSurface(vortelan::Rect{x, y, s->width(), s->height()}, s,
                                      vortelan::Rect{0, 0, s->width(), s->height()}, false, nullptr, 0, 2, nullptr);
            }
            if (!graphics->present(0))
                ++failures;
            const double spent = threadCpuMs() - start;
            if (frame >= 10) // the first frames warm caches and the X connection
                frameMs.push_back(spent);
        }
        for (platform::Surface* s : surfaces)
            graphics->releaseSurface(s);
        const double m = median(frameMs);
        std::printf("present_frame: %d frames, run-thread CPU per frame median %.3f ms (target <= %.1f ms), "
                    "min %.3f, max %.3f, failed presents %d\n",
                    kFrames, m, kTargetMs, *std::min_element(frameMs.begin(), frameMs.end()),
                    *std::max_element(frameMs.begin(), frameMs.end()), failures);
        result = (m <= kTargetMs && failures == 0) ? 0 : 1;
    }
    return result;
}
