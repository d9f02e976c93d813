#include "runtime/events/FrameTimingFile.h"

#include "platform/audio/AudioCapture.h"
#include "platform/audio/AudioOutput.h"
#include "platform/system/Clock.h"
#include "runtime/events/Trial.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace vortelan {

namespace {

constexpr std::int64_t nsPerTick = 1'000'000'000 / platform::kClockFrequency;

QByteArray g_audioTimingPath;
QByteArray g_captureTimingPath;

// When each capture stream's first sample was taken, one a line, in ns of the monotonic clock.
void writeCaptureStarts()
{
    std::FILE* file = std::fopen(g_captureTimingPath.constData(), "w");
    if (!file)
        return;
    for (const std::int64_t ticks : platform::AudioCapture::takeRecordedStarts())
        std::fprintf(file, "%lld\n", static_cast<long long>(ticks * nsPerTick));
    std::fclose(file);
}

// Written once the run is over: the audio thread itself never waits for a file.
void writeAudioBuffers()
{
    std::FILE* file = std::fopen(g_audioTimingPath.constData(), "w");
    if (!file)
        return;
    for (const platform::AudioOutput::CallbackRecord& record : platform::AudioOutput::instance().takeCallbackRecords())
        std::fprintf(file, "%lld\t%lld\t%lld\t%d\n", static_cast<long long>(record.framePosition),
                     static_cast<long long>(record.startTicks * nsPerTick),
                     static_cast<long long>(record.endTicks * nsPerTick), record.conversions);
    std::fclose(file);
}

void writeFrame(void* context, Trial* trial, int position, std::int64_t deadlineNs, std::int64_t stampNs)
{
    auto* file = static_cast<std::FILE*>(context);
    const std::int64_t t0Ns = trial->frameTimer.start * nsPerTick;
    std::fprintf(file, "%s\t%d\t%lld\t%lld\t%lld\n", trial->name().toUtf8().constData(), position,
                 static_cast<long long>(deadlineNs), static_cast<long long>(stampNs), static_cast<long long>(t0Ns));
    // A run may end in a way that skips the buffers' flush at exit.
    std::fflush(file);
}

} // namespace

void installFrameTimingFileFromEnvironment()
{
    const QByteArray audioPath = qgetenv("VORTELAN_AUDIO_TIMING_FILE");
    if (!audioPath.isEmpty()) {
        g_audioTimingPath = QFile::encodeName(QString::fromLocal8Bit(audioPath));
        // The output exists before the handler is registered, so that it is still there when the
        // handler runs at exit.
        platform::AudioOutput::instance().setRecordingCallbacks(true);
        std::atexit(&writeAudioBuffers);
    }
    const QByteArray capturePath = qgetenv("VORTELAN_CAPTURE_TIMING_FILE");
    if (!capturePath.isEmpty()) {
        g_captureTimingPath = QFile::encodeName(QString::fromLocal8Bit(capturePath));
        platform::AudioCapture::setRecordingStarts(true);
        std::atexit(&writeCaptureStarts);
    }
    const QByteArray path = qgetenv("VORTELAN_FRAME_TIMING_FILE");
    if (path.isEmpty())
        return;
    // Kept open for the life of the process, as the observer is.
    if (std::FILE* file = std::fopen(QFile::encodeName(QString::fromLocal8Bit(path)).constData(), "w"))
        setFrameTimingObserver(&writeFrame, file);
}

} // namespace vortelan
