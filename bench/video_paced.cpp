// A 10 s 640x480 clip of 30 pictures a second (no sound) played through in a trial on an Xvfb the
// benchmark starts itself, on the paced 60 Hz vertical blank. Every present is watched: the picture
// it shows is read from the composed frame (the clip draws its picture's index in blocks), so the
// record says which picture reached the screen at which blank. Picture i is due 2i blanks after the
// clip's start (two blanks to a picture at 60 Hz), on the grid the shows keep to; its show offset is
// its first present's stamp less that due blank.
//   cmake --build build --target bench_video_paced && build/bench/bench_video_paced
// Exit 1 when a target is missed: all 300 pictures shown at their due blanks (offset within half a
// period), in order, none dropped, and no trial deadline missed.
#include "BenchFigures.h"
#include "BenchRun.h"
#include "BenchXvfb.h"
#include "support/ClipWriter.h"

#include "platform/system/Clock.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/display/Direct2DGraphics.h"
#include "runtime/events/Trial.h"
#include "runtime/stimuli/MediaFoundationPlayerControl.h"
#include "runtime/stimuli/VTMFPlayerWnd.h"
#include "runtime/stimuli/Video.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kPictures = 300;
// Centred on the 800x600 screen.
const QRect kVideo(80, 60, 640, 480);

struct Show
{
    int index = -1;
    std::int64_t stamp = 0;
};

// The display as a run makes it, noting after each present the picture the composed frame holds.
class WatchedGraphics : public vortelan::Direct2DGraphics
{
public:
    bool present(int force) override
    {
        const bool presented = Direct2DGraphics::present(force);
        const std::int64_t stamp = platform::clockTicks();
        if (watching) {
            // The screen's white before the first picture reads as an index past the clip's end.
            const int index = testsupport::clipIndexIn(screenImage(0), kVideo);
            if (index >= 0 && index < kPictures && (shows.empty() || shows.back().index != index))
                shows.push_back(Show{index, stamp});
            if (video) {
                if (auto* player = dynamic_cast<vortelan::MediaFoundationPlayerControl*>(video->player)) {
                    if (player->window())
                        dropped = player->window()->droppedFrames();
                }
            }
        }
        return presented;
    }

    bool watching = false;
    vortelan::Video* video = nullptr;
    std::int64_t dropped = -1;
    std::vector<Show> shows;
};

} // namespace

int main(int argc, char** argv)
{
    BenchXvfb xvfb;
    if (!xvfb.start("800x600x24", "video_paced"))
        return 2;
    qputenv("SDL_AUDIODRIVER", "dummy");
    prepareRunEnvironment("video_paced");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    vortelan::initializeHostSettings(nullptr, nullptr);

    auto* display = new WatchedGraphics;
    QTemporaryDir folder;
    testsupport::ClipSpec spec;
    spec.frames = kPictures;
    spec.toneHz = 0;
    if (!testsupport::writeTestClip(folder.filePath(QStringLiteral("clip.mkv")), spec)) {
        std::fprintf(stderr, "video_paced: the clip could not be written\n");
        return 2;
    }
    const QString scriptPath = folder.filePath(QStringLiteral("video.vtx"));
    {
        QFile script(scriptPath);
        if (!script.open(QIODevice::WriteOnly))
            return 2;
        script.write("<video clip> /items = (\"clip.mkv\") /playthrough = true </video>\n"
                     "<trial t> /stimulusframes = [1 = clip] /validresponse = (noresponse) /timeout = 100 </trial>\n");
    }
    BenchRun run;
    if (!run.start(scriptPath, QStringLiteral("t"), "video_paced"))
        return 2;
    if (vortelan::currentGraphics != display) {
        std::fprintf(stderr, "video_paced: the run made a display of its own\n");
        return 2;
    }
    auto* video = dynamic_cast<vortelan::Video*>(run.script->stimulusMap.value(QStringLiteral("clip")));
    if (!video) {
        std::fprintf(stderr, "video_paced: the script has no video\n");
        return 2;
    }
    const double periodMs = run.trial->framePeriodMs;

    FrameErrors deadlines;
    vortelan::setFrameTimingObserver(&FrameErrors::onFrame, &deadlines);
    display->video = video;
    display->watching = true;
    run.trial->run(1, 1);
    display->watching = false;
    vortelan::setFrameTimingObserver(nullptr, nullptr);
    const std::int64_t dropped = display->dropped;

    const std::vector<Show>& shows = display->shows;
    int outOfOrder = 0;
    std::vector<bool> seen(kPictures, false);
    for (std::size_t i = 0; i < shows.size(); ++i) {
        if (i > 0 && shows[i].index <= shows[i - 1].index)
            ++outOfOrder;
        if (shows[i].index >= 0 && shows[i].index < kPictures)
            seen[std::size_t(shows[i].index)] = true;
    }
    const int shown = int(std::count(seen.begin(), seen.end(), true));
    std::vector<double> offsets;
    int offDue = 0;
    const double ticksPerMs = double(platform::kClockFrequency) / 1000.0;
    const bool first = !shows.empty() && shows.front().index == 0;
    if (first) {
        // The blank grid the pictures keep to: the median over the pictures of their show less their
        // place on it. The first picture is shown as soon as it is decoded, before the clock runs, so
        // it is no reference on its own.
        std::vector<double> origins;
        for (const Show& show : shows)
            origins.push_back(double(show.stamp) / ticksPerMs - double(show.index) * 2.0 * periodMs);
        const double origin = percentile(origins, 0.5, NAN);
        for (const Show& show : shows) {
            const double due = origin + double(show.index) * 2.0 * periodMs;
            const double offset = double(show.stamp) / ticksPerMs - due;
            offsets.push_back(offset);
            if (std::fabs(offset) >= periodMs / 2)
                ++offDue;
        }
    }
    const int missed = deadlines.missed(periodMs);
    std::printf("video_paced: %d pictures at 30 a second, 640x480, on the paced blank (period %.3f ms)\n", kPictures,
                periodMs);
    std::printf("  pictures shown %d/%d, out of order %d, first shown %d, dropped by the session %lld\n", shown,
                kPictures, outOfOrder, shows.empty() ? -1 : shows.front().index, static_cast<long long>(dropped));
    std::vector<double> lateness;
    for (double offset : offsets)
        lateness.push_back(std::fabs(offset));
    std::printf("  show offset from the due blank: |offset| median %.3f ms, p99 %.3f ms; first picture %.3f ms; off "
                "their blank %d\n",
                percentile(lateness, 0.5, NAN), percentile(lateness, 0.99, NAN), offsets.empty() ? NAN : offsets.front(), offDue);
    std::printf("  trial: %zu deadlines, missed %d\n", deadlines.errorMs.size(), missed);
    run.manager->release();
    const bool ok = first && shown == kPictures && outOfOrder == 0 && dropped == 0 && offDue == 0 && missed == 0;
    std::printf("video_paced: targets (every picture at its due blank, in order, none dropped, no missed deadline) %s\n",
                ok ? "met" : "missed");
    return ok ? 0 : 1;
}
