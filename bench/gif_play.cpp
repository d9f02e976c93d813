// A looping 320x240 animated GIF (20 frames of 20 ms) played beside a trial of 600 frames on the paced
// 60 Hz vertical blank (offscreen platform). The GIF's thread takes the display lock to compose each
// frame (and to clear at a disposal or the loop's wrap); the run thread presents under the same lock,
// so a long hold would delay a trial frame. Prints the GIF thread's hold per GIF frame (median, max,
// the holds of one frame added up) and the trial's missed deadlines (a frame late by a period or more).
//   cmake --build build --target bench_gif_play && build/bench/bench_gif_play
// Exit 1 when a target is missed: hold median <= 0.5 ms, max <= 2 ms, no missed deadline.
#include "BenchFigures.h"
#include "BenchRun.h"
#include "GifTestWriter.h"

#include "runtime/base/RuntimeHost.h"
#include "runtime/display/Direct2DGraphics.h"
#include "runtime/events/Trial.h"
#include "runtime/stimuli/AnimatedGIFPlayer.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kFrames = 600;
constexpr int kGifFrames = 20;
constexpr int kGifWidth = 320;
constexpr int kGifHeight = 240;

// The display as a run makes it, with the lock's holds by any thread but the run thread timed. Made
// before the run starts, so the run takes this one as its display.
class TimedLockGraphics : public vortelan::Direct2DGraphics
{
public:
    bool lock() override
    {
        const bool locked = Direct2DGraphics::lock();
        if (std::this_thread::get_id() != runThread && t_depth++ == 0)
            t_since = std::chrono::steady_clock::now();
        return locked;
    }

    bool unlock() override
    {
        if (std::this_thread::get_id() != runThread && --t_depth == 0)
            record(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t_since).count());
        return Direct2DGraphics::unlock();
    }

    // The holds added up per GIF frame: consecutive holds at the same frame index belong to one frame.
    std::vector<double> holdsPerFrame()
    {
        std::lock_guard<std::mutex> guard(m_holdsMutex);
        std::vector<double> perFrame;
        int last = -1;
        for (const auto& [index, ms] : m_holds) {
            if (index != last || perFrame.empty())
                perFrame.push_back(0);
            perFrame.back() += ms;
            last = index;
        }
        return perFrame;
    }

    const std::thread::id runThread = std::this_thread::get_id();
    vortelan::AnimatedGIFPlayer* player = nullptr;

private:
    void record(double ms)
    {
        std::lock_guard<std::mutex> guard(m_holdsMutex);
        m_holds.emplace_back(player ? player->currentFrame() : -1, ms);
    }

    static thread_local int t_depth;
    static thread_local std::chrono::steady_clock::time_point t_since;
    std::mutex m_holdsMutex;
    std::vector<std::pair<int, double>> m_holds;
};

thread_local int TimedLockGraphics::t_depth = 0;
thread_local std::chrono::steady_clock::time_point TimedLockGraphics::t_since;

// Full-screen frames of stripes shifted by the frame's number, so that every frame draws every pixel.
QByteArray loopingGif()
{
    const QVector<QRgb> table = {qRgb(255, 255, 255), qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 160, 0)};
    QList<TestGifFrame> frames;
    for (int f = 0; f < kGifFrames; ++f) {
        TestGifFrame frame = solidTestGifFrame(0, 0, kGifWidth, kGifHeight, 0, 2);
        for (int y = 0; y < kGifHeight; ++y)
            for (int x = 0; x < kGifWidth; ++x)
                frame.pixels[y * kGifWidth + x] = std::uint8_t((x / 16 + y / 16 + f) % table.size());
        frames << frame;
    }
    return writeTestGif(kGifWidth, kGifHeight, table, 0, frames);
}

QString trialScript()
{
    QString frames;
    for (int i = 1; i <= kFrames; ++i)
        frames += QStringLiteral("%1%2 = %3").arg(i > 1 ? "; " : "").arg(i).arg(i % 2 ? "a" : "b");
    return QStringLiteral("<text a> /items = (\"A\") </text>\n"
                          "<text b> /items = (\"B\") </text>\n"
                          "<trial t> /stimulusframes = [%1] /validresponse = (\" \") </trial>\n")
        .arg(frames);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    prepareRunEnvironment("gif_play");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    vortelan::initializeHostSettings(nullptr, nullptr);

    auto* display = new TimedLockGraphics;
    QTemporaryDir folder;
    const QString scriptPath = folder.filePath(QStringLiteral("gif.vtx"));
    const QString gifPath = folder.filePath(QStringLiteral("loop.gif"));
    {
        QFile script(scriptPath);
        QFile gif(gifPath);
        if (!script.open(QIODevice::WriteOnly) || !gif.open(QIODevice::WriteOnly))
            return 2;
        script.write(trialScript().toUtf8());
        gif.write(loopingGif());
    }
    BenchRun run;
    if (!run.start(scriptPath, QStringLiteral("t"), "gif_play"))
        return 2;
    if (vortelan::currentGraphics != display) {
        std::fprintf(stderr, "gif_play: the run made a display of its own\n");
        return 2;
    }
    const double periodMs = run.trial->framePeriodMs;

    // The first frames make the text surfaces and fonts; they are not what is measured.
    FrameErrors warmUp;
    warmUp.script = run.script.get();
    warmUp.endAt = 10;
    vortelan::setFrameTimingObserver(&FrameErrors::onFrame, &warmUp);
    run.trial->run(1, 1);

    vortelan::AnimatedGIFPlayer player(nullptr, 0, 0);
    if (!display->loadAnimatedGif(gifPath) || !player.load(gifPath, true)
        || !player.setRect(240, 180, kGifWidth, kGifHeight)) {
        std::fprintf(stderr, "gif_play: the GIF did not load\n");
        return 2;
    }
    display->player = &player;
    // The trial need not wait for a response after its last frame.
    FrameErrors sample;
    sample.script = run.script.get();
    sample.endAt = kFrames - 1;
    vortelan::setFrameTimingObserver(&FrameErrors::onFrame, &sample);
    player.play();
    run.trial->run(1, 2);
    player.stop();
    vortelan::setFrameTimingObserver(nullptr, nullptr);
    display->player = nullptr;
    player.shutdown();

    const std::vector<double> holds = display->holdsPerFrame();
    const double holdMedian = percentile(holds, 0.5);
    const double holdMax = holds.empty() ? 0 : *std::max_element(holds.begin(), holds.end());
    const int missed = sample.missed(periodMs);
    std::printf("gif_play: %dx%d GIF, %d frames of 20 ms, looping, beside a %d-frame trial (period %.3f ms)\n",
                kGifWidth, kGifHeight, kGifFrames, kFrames, periodMs);
    std::printf("  display lock held per GIF frame: %zu frames, median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                holds.size(), holdMedian, percentile(holds, 0.99), holdMax);
    std::printf("  trial: %zu deadlines, onset error median %.3f ms, max %.3f ms; missed %d\n", sample.errorMs.size(),
                percentile(sample.errorMs, 0.5),
                percentile(sample.errorMs, 1.0), missed);

    run.manager->release();
    // The trial's every position is a deadline: as many as it has frames.
    const bool ok = !holds.empty() && holdMedian <= 0.5 && holdMax <= 2.0 && missed == 0
        && sample.errorMs.size() >= size_t(kFrames);
    std::printf("gif_play: targets (hold median <= 0.5 ms, max <= 2 ms, no missed deadline) %s\n",
                ok ? "met" : "missed");
    return ok ? 0 : 1;
}
