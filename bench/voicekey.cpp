// The voice key, timed (a plain program; exits 1 when the target is missed): a buffer holding a loud
// sample is posted to the run thread's queue as the capture device posts its buffers, while the
// device goes on feeding silence from SDL's disk driver; from the post to the first pollVoiceKey that
// answers true (target: median <= 1 ms).
#include "BenchFigures.h"
#include "BenchRun.h"

#include "platform/system/Clock.h"
#include "platform/system/RunThreadQueue.h"
#include "runtime/input/DeviceInput.h"
#include "runtime/input/VoiceKeyEngine.h"
#include "runtime/input/WaveInput.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

using namespace vortelan;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILEIN", "/dev/zero");
    qputenv("SDL_DISKAUDIOFILE", "/dev/null");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vk.vtx"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("<text a> /items = (\"say it\") </text>\n"
                   "<trial t> /stimulusframes = [1 = a] /inputdevice = voicekey </trial>\n"
                   "<block b> /trials = [1 = t] </block>\n");
    }
    BenchRun run;
    if (!run.start(path, QStringLiteral("t"), "bench_voicekey"))
        return 2;
    DeviceInput* devices = DeviceInput::instance();
    if (!voiceKeyEngine || !devices) {
        std::fprintf(stderr, "bench_voicekey: the run has no voice key\n");
        return 2;
    }
    platform::RunThreadQueue& queue = platform::RunThreadQueue::instance();
    const double ticksPerMs = double(platform::kClockFrequency) / 1000.0;
    std::vector<std::int16_t> loud(WaveInput::bufferSamples, 0);
    loud[WaveInput::bufferSamples / 2] = -20000;
    std::mt19937 random(5);
    std::uniform_int_distribution<int> pause(2, 8);
    std::vector<double> delays;
    const int rounds = 500;
    for (int round = 0; round < rounds; ++round) {
        if (!voiceKeyEngine->start(false, QString())) {
            std::fprintf(stderr, "bench_voicekey: the voice key did not start\n");
            return 2;
        }
        // The device's own buffers name the recording; the injected one joins them.
        std::optional<platform::QueuedMessage> own;
        while (!own) {
            queue.waitHandlingEvents(50);
            own = queue.takeFirstInRange(platform::MM_WIM_DATA, platform::MM_WIM_DATA);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        const std::int64_t posted = platform::clockTicks();
        queue.post(platform::MM_WIM_DATA, own->wParam, 0,
                   platform::makePayload<WaveInBuffer>(
                       WaveInBuffer{QByteArray(reinterpret_cast<const char*>(loud.data()), int(loud.size() * 2))}),
                   own->window);
        std::int32_t code = 0;
        while (!devices->pollVoiceKey(code)) {
        }
        delays.push_back(double(platform::clockTicks() - posted) / ticksPerMs);
        voiceKeyEngine->finish(VoiceKeyEngine::noTimeout);
        voiceKeyEngine->reset();
    }
    const double median = percentile(delays, 0.5);
    std::printf("injected buffer -> pollVoiceKey true (%d buffers): median %.3f ms, p99 %.3f ms, max %.3f ms "
                "(target median 1 ms)\n",
                rounds, median, percentile(delays, 0.99), percentile(delays, 1.0));
    return median <= 1.0 ? 0 : 1;
}
