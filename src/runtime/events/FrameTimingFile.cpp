#include "runtime/events/FrameTimingFile.h"

#include "platform/system/Clock.h"
#include "runtime/events/Trial.h"

#include <QFile>

#include <cstdio>

namespace vortelan {

namespace {

void writeFrame(void* context, Trial* trial, int position, std::int64_t deadlineNs, std::int64_t stampNs)
{
    auto* file = static_cast<std::FILE*>(context);
    const std::int64_t t0Ns = trial->frameTimer.start * (1'000'000'000 / platform::kClockFrequency);
    std::fprintf(file, "%s\t%d\t%lld\t%lld\t%lld\n", trial->name().toUtf8().constData(), position,
                 static_cast<long long>(deadlineNs), static_cast<long long>(stampNs), static_cast<long long>(t0Ns));
    // A run may end in a way that skips the buffers' flush at exit.
    std::fflush(file);
}

} // namespace

void installFrameTimingFileFromEnvironment()
{
    const QByteArray path = qgetenv("VORTELAN_FRAME_TIMING_FILE");
    if (path.isEmpty())
        return;
    // Kept open for the life of the process, as the observer is.
    if (std::FILE* file = std::fopen(QFile::encodeName(QString::fromLocal8Bit(path)).constData(), "w"))
        setFrameTimingObserver(&writeFrame, file);
}

} // namespace vortelan
