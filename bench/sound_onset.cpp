// How late a sound starts after its picture: 200 trials on the paced 60 Hz vertical blank (offscreen
// platform), each presenting a 20 ms click in frame 1, played through SDL's disk driver (256 frames at
// 48 kHz, 5.33 ms). The click's first frame is found in the disk file; the mixer's record of every
// callback (device position and monotonic start) names the callback that wrote it, and the latency is
// that callback's start less the stamp of frame 1's own hand-over to the display. Prints median, p95, p99 and max, then the
// callback's mixing time with 16 sources playing.
//   cmake --build build --target bench_sound_onset && build/bench/bench_sound_onset
// Exit 1 when the median or the p95 exceeds one buffer.
#include "BenchFigures.h"
#include "BenchRun.h"
#include "BenchWave.h"
#include "platform/audio/AudioOutput.h"
#include "platform/system/Clock.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/base/VTCrypt_win.h"
#include "runtime/events/Trial.h"
#include "runtime/input/Manager.h"
#include "runtime/model/Script.h"
#include "runtime/stimuli/SoundPlayer.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kTrials = 200;
constexpr std::int64_t kNsPerTick = 1'000'000'000 / platform::kClockFrequency;

// Frame 2 makes the click's frame one before the trial's last.
const char* kScript = "<sound click> /items = (\"click.wav\") </sound>\n"
                      "<text dot> /items = (\".\") </text>\n"
                      "<trial t> /stimulusframes = [1 = click; 2 = dot] /validresponse = (\" \") /timeout = 150 </trial>\n";

std::vector<std::int64_t> presentStamps;

void onFrame(void*, vortelan::Trial*, int position, std::int64_t, std::int64_t stampNs)
{
    // The click belongs to frame 1, shown at position 0.
    if (position == 0)
        presentStamps.push_back(stampNs);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    prepareRunEnvironment("sound_onset");
    QTemporaryDir folder;
    const QString raw = folder.filePath(QStringLiteral("out.raw"));
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", raw.toLocal8Bit());
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    vortelan::initializeHostSettings(nullptr, nullptr);
    const QString path = folder.filePath(QStringLiteral("onset.vtx"));
    {
        QFile script(path);
        QFile click(folder.filePath(QStringLiteral("click.wav")));
        if (!script.open(QIODevice::WriteOnly) || !click.open(QIODevice::WriteOnly))
            return 2;
        script.write(kScript);
        click.write(constantWave(960, 12000));
    }
    BenchRun run;
    if (!run.start(path, QStringLiteral("t"), "sound_onset"))
        return 2;
    vortelan::Trial* trial = run.trial;
    platform::AudioOutput& output = platform::AudioOutput::instance();
    const int bufferFrames = output.bufferFrames();
    std::printf("sound_onset: %d trials, frame period %.3f ms, audio buffer %d frames at %d Hz\n", kTrials,
                trial->framePeriodMs, bufferFrames, output.sampleRate());

    output.setRecordingCallbacks(true);
    vortelan::setFrameTimingObserver(&onFrame, nullptr);
    for (int i = 0; i < kTrials; ++i)
        trial->run(1, i + 1);
    vortelan::setFrameTimingObserver(nullptr, nullptr);
    QThread::msleep(50);
    const std::vector<platform::AudioOutput::CallbackRecord> records = output.takeCallbackRecords();
    output.setRecordingCallbacks(false);

    // Mixing cost: 16 long sources at once.
    std::vector<double> mixMs;
    {
        const QString loud = folder.filePath(QStringLiteral("long.wav"));
        QFile file(loud);
        if (file.open(QIODevice::WriteOnly))
            file.write(constantWave(48000, 100));
        file.close();
        std::vector<std::int32_t> ids;
        for (int i = 0; i < 16; ++i) {
            std::int32_t id = 0;
            if (vortelan::soundPlayer->createBuffer(id, loud, -600, 1000))
                ids.push_back(id);
        }
        for (std::int32_t id : ids)
            vortelan::soundPlayer->play(id);
        output.setRecordingCallbacks(true);
        QThread::msleep(500);
        for (const auto& record : output.takeCallbackRecords())
            mixMs.push_back(double(record.endTicks - record.startTicks) * double(kNsPerTick) / 1e6);
        output.setRecordingCallbacks(false);
        for (std::int32_t id : ids)
            vortelan::soundPlayer->releaseBuffer(id);
    }
    run.manager->release();
    output.close();

    QFile rawFile(raw);
    if (!rawFile.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray bytes = rawFile.readAll();
    const auto* samples = reinterpret_cast<const std::int16_t*>(bytes.constData());
    const std::int64_t frames = bytes.size() / 4;
    std::vector<std::int64_t> onsets;
    bool sounding = false;
    // Only what the trials played: the mixing measure's sources come after.
    const std::int64_t trialsEnd = records.empty() ? 0 : records.back().framePosition + bufferFrames;
    for (std::int64_t f = 0; f < std::min(frames, trialsEnd); ++f) {
        const bool now = samples[2 * f] != 0 || samples[2 * f + 1] != 0;
        if (now && !sounding)
            onsets.push_back(f);
        sounding = now;
    }

    // Each click's first frame, as the start of the callback that wrote it.
    std::vector<std::int64_t> onsetNs;
    for (std::int64_t onset : onsets) {
        auto it = std::upper_bound(records.begin(), records.end(), onset,
                                   [](std::int64_t position, const platform::AudioOutput::CallbackRecord& r) {
                                       return position < r.framePosition;
                                   });
        if (it != records.begin())
            onsetNs.push_back(std::prev(it)->startTicks * kNsPerTick);
    }
    // A click is mixed only after its present: the first onset after a stamp (and before the next
    // stamp) is that trial's. A trial whose click never sounded is counted, not matched to another's.
    std::vector<double> latencyMs;
    int unmatched = 0;
    for (std::size_t i = 0; i < presentStamps.size(); ++i) {
        const std::int64_t next = i + 1 < presentStamps.size() ? presentStamps[i + 1] : INT64_MAX;
        auto it = std::lower_bound(onsetNs.begin(), onsetNs.end(), presentStamps[i]);
        if (it == onsetNs.end() || *it >= next)
            ++unmatched;
        else
            latencyMs.push_back(double(*it - presentStamps[i]) / 1e6);
    }
    const double median = percentile(latencyMs, 0.5);
    const double p95 = percentile(latencyMs, 0.95);
    std::printf("clicks found %zu of %zu presented; %d presents without a click\n", onsets.size(), presentStamps.size(),
                unmatched);
    std::printf("onset latency: median %.3f ms, p95 %.3f ms, p99 %.3f ms, max %.3f ms (one buffer %.3f ms)\n", median,
                p95, percentile(latencyMs, 0.99), latencyMs.empty() ? 0.0 : *std::max_element(latencyMs.begin(), latencyMs.end()),
                5.333);
    std::printf("mixing 16 sources: median %.4f ms, p99 %.4f ms per callback (%zu callbacks)\n", percentile(mixMs, 0.5),
                percentile(mixMs, 0.99), mixMs.size());
    const bool ok = unmatched == 0 && median <= 5.334 && p95 <= 5.334;
    std::printf("sound_onset: target (median and p95 within one buffer) %s\n", ok ? "met" : "missed");
    return ok ? 0 : 1;
}
