// A 10 s 640x480 30 fps clip decoded, scaled to 1280x960 and drawn into a player's surface as the
// stimulus's queued draw, with the whole process on one core (offscreen platform). The pictures are
// taken as fast as the session decodes them, so the time between two pictures is what decoding and
// scaling one costs; drawing it is timed apart, under the display lock.
//   cmake --build build --target bench_video_decode && build/bench/bench_video_decode
// Exit 1 when a target is missed: decode + scale + draw median <= 2 ms per picture; display lock held
// median <= 0.5 ms, max <= 2 ms.
#include "BenchDisplay.h"
#include "support/ClipWriter.h"

#include "platform/graphics/Surface.h"
#include "platform/video/MediaSession.h"

#include <QApplication>
#include <QTemporaryDir>

#include <sched.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof(one), &one);
    preferOffscreenPlatform();
    QApplication app(argc, argv);
    BenchDisplay bench;
    if (!bench.startForStimuli())
        return 1;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.mkv"));
    testsupport::ClipSpec spec;
    spec.frames = 300;
    spec.toneHz = 0;
    if (!testsupport::writeTestClip(path, spec)) {
        std::fprintf(stderr, "the clip could not be written\n");
        return 1;
    }

    platform::mediaStartup();
    platform::MediaSession session(nullptr);
    if (platform::MediaStatus::failed(session.open(path, false)))
        return 1;
    session.setDestinationSize(1280, 960);
    vortelan::Direct2DGraphics* display = bench.display;
    platform::Surface* surface = nullptr;
    std::uint32_t generation = 0;
    const vortelan::ColorValue black(nullptr, 0xFF000000u);
    std::vector<double> perPicture;
    std::vector<double> holds;
    session.start(true);
    auto last = std::chrono::steady_clock::now();
    int pictures = 0;
    std::int64_t nextDueMs = 0;
    while (pictures < spec.frames) {
        platform::VideoFrame frame;
        // One picture at a time, none dropped: the next one is due a picture's time after the last.
        if (!session.takeFrame(nextDueMs, frame)) {
            if (!session.isRunning())
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            continue;
        }
        nextDueMs = frame.timeMs + 34;
        const double decoded = msSince(last);
        const auto drawStart = std::chrono::steady_clock::now();
        {
            vortelan::GraphicsLock lock(display);
            bool made = false;
            display->ensureOffScreenSurface(1280, 960, black, &surface, &generation, &made, 0);
            surface->beginDraw();
            surface->copyFrom(frame.image, QPointF(0, 0));
            surface->endDraw();
            display->drawSurface(vortelan::Rect{0, 0, 800, 600}, surface, vortelan::Rect{0, 0, 1280, 960}, false,
                                 nullptr, 0, vortelan::GraphicsBase::DrawQueued, nullptr);
        }
        const double drawn = msSince(drawStart);
        holds.push_back(drawn);
        // The first pictures were decoded while the session prerolled.
        if (pictures >= 6)
            perPicture.push_back(decoded + drawn);
        ++pictures;
        last = std::chrono::steady_clock::now();
    }
    session.close();
    platform::mediaShutdown();

    const double pictureMedian = median(perPicture);
    const double holdMedian = median(holds);
    const double holdMax = holds.empty() ? 0 : *std::max_element(holds.begin(), holds.end());
    std::printf("pictures %d\n", pictures);
    std::printf("decode+scale+draw per picture: median %.3f ms, p99 %.3f ms\n", pictureMedian,
                percentile(perPicture, 0.99));
    std::printf("display lock held per picture: median %.3f ms, max %.3f ms\n", holdMedian, holdMax);
    const bool met = pictures == spec.frames && pictureMedian <= 2.0 && holdMedian <= 0.5 && holdMax <= 2.0;
    return met ? 0 : 1;
}
