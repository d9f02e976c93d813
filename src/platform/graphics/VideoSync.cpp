/*
 * Picks the vertical-blank source for the primary screen and then builds it. A forced test setting
 * wins, then the platform name decides, then a trial times buffer swaps on a probe window; a
 * failed step ends in a paced choice that carries its reason. detectVideoSync puts a cache in
 * front of that decision, and createVBlankSource turns the choice into an object. One mutex guards
 * the forced setting and the cache, and it is not held while swaps are timed.
 */
#include "platform/graphics/VideoSync.h"

#include "platform/graphics/GlxSupport.h"
#include "platform/graphics/PacedVBlankSource.h"
#include "platform/graphics/RealVBlankSource.h"
#include "platform/graphics/ScreenSource.h"
#include "platform/graphics/VirtualVBlankSource.h"
#include "platform/system/Clock.h"

#include <QGuiApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QScreen>

#include <algorithm>

namespace platform {

namespace {

constexpr int kCalibrationSwaps = 60;

struct Forced {
    bool set = false;
    double hz = 0;
    int failAtWait = 0;
};

QMutex stateMutex;
Forced forced;
bool cacheValid = false;
QString cacheKey;
VideoSyncChoice cachedChoice;

double primaryRefreshRate()
{
    const QVector<ScreenInfo> screens = ScreenSource::screens();
    return screens.isEmpty() ? 0.0 : screens.first().refreshRate;
}

// Joins the platform name with each screen's name, geometry and rate, as in
// "xcb|DP-1,0,0,1920,1080,60", so a change in any of them misses the cache. Seventeen significant
// digits keep two close but different rates apart.
QString screensKey(const QString& platformName)
{
    QString key = platformName;
    for (const ScreenInfo& s : ScreenSource::screens()) {
        key += QStringLiteral("|%1,%2").arg(s.name, QStringLiteral("%1,%2,%3,%4,%5")
                                                         .arg(s.geometry.x())
                                                         .arg(s.geometry.y())
                                                         .arg(s.geometry.width())
                                                         .arg(s.geometry.height())
                                                         .arg(s.refreshRate, 0, 'g', 17));
    }
    return key;
}

VideoSyncChoice paced(double hz, const QString& reason)
{
    VideoSyncChoice choice;
    choice.kind = VBlankKind::Paced;
    // The period comes from the adjusted rate, not from hz: an unknown rate of 0 becomes 60 Hz,
    // giving 16.667 ms instead of a division by zero.
    choice.refreshRate = pacingRefreshRate(hz);
    choice.periodMs = 1000.0 / choice.refreshRate;
    choice.reason = reason;
    return choice;
}

} // namespace

QString VideoSyncChoice::logText() const
{
    return QStringLiteral("Graphics\tVBlankSource=%1\tPeriod=%2\tReason=%3")
        .arg(vblankKindName(kind))
        .arg(periodMs, 0, 'f', 3)
        .arg(reason);
}

// Takes its own copy of the intervals because it sorts them. At 60 Hz the median must lie between
// 12.5 and 20.83 ms, so a few late swaps do not spoil the result. Without intervals or a positive
// period, the result stays at not pacing with median 0.
SwapCalibration judgeSwapIntervals(QVector<double> intervalsMs, double periodMs)
{
    SwapCalibration result;
    if (intervalsMs.isEmpty() || !(periodMs > 0))
        return result;
    std::sort(intervalsMs.begin(), intervalsMs.end());
    const int n = intervalsMs.size();
    result.medianMs = (n % 2) ? intervalsMs[n / 2] : (intervalsMs[n / 2 - 1] + intervalsMs[n / 2]) / 2.0;
    // After sorting, the first entry is the smallest, so this one test finds any zero interval;
    // the median is still reported.
    if (intervalsMs.first() <= 0.0)
        return result;
    result.paces = result.medianMs >= periodMs * 0.75 && result.medianMs <= periodMs * 1.25;
    return result;
}

VideoSyncChoice chooseVideoSync(const QString& platformName, double refreshRate)
{
    {
        // The lock ends with this block, before the probe: 60 swaps at 60 Hz take about a second,
        // and other callers would wait that long.
        QMutexLocker lock(&stateMutex);
        if (forced.set) {
            VideoSyncChoice choice;
            choice.kind = VBlankKind::Virtual;
            choice.refreshRate = pacingRefreshRate(forced.hz > 0 ? forced.hz : refreshRate);
            choice.periodMs = 1000.0 / choice.refreshRate;
            choice.reason = QStringLiteral("test");
            choice.failAtWait = forced.failAtWait;
            return choice;
        }
    }
    if (platformName == QLatin1String("offscreen") || platformName == QLatin1String("minimal"))
        return paced(refreshRate, QStringLiteral("offscreen platform"));

    const double hz = pacingRefreshRate(refreshRate);
    RealVBlankSource probe(hz, qGuiApp ? QGuiApplication::primaryScreen() : nullptr,
                           RealVBlankSource::Mode::SwapsOnly);
    if (!probe.open())
        return paced(refreshRate, QStringLiteral("no OpenGL context"));
    if (!GlxCapabilities::fromExtensionString(probe.glxExtensions()).swapControl)
        return paced(refreshRate, QStringLiteral("no GLX swap control"));

    // The first swaps settle the window; they are not measured.
    for (int i = 0; i < 3; ++i) {
        if (!probe.wait())
            return paced(refreshRate, QStringLiteral("no OpenGL context"));
    }
    QVector<double> intervals;
    intervals.reserve(kCalibrationSwaps);
    // Taken after the settling swaps, so the first interval spans one whole wait like the others.
    std::int64_t previous = monotonicClockTicks();
    for (int i = 0; i < kCalibrationSwaps; ++i) {
        if (!probe.wait())
            return paced(refreshRate, QStringLiteral("no OpenGL context"));
        const std::int64_t now = monotonicClockTicks();
        intervals.append(ticksToMilliseconds(now - previous));
        previous = now;
    }
    const SwapCalibration calibration = judgeSwapIntervals(intervals, 1000.0 / hz);
    if (!calibration.paces) {
        VideoSyncChoice choice = paced(refreshRate,
            QStringLiteral("swaps do not pace (median %1 ms)").arg(calibration.medianMs, 0, 'f', 3));
        choice.calibrationMedianMs = calibration.medianMs;
        return choice;
    }
    VideoSyncChoice choice;
    choice.kind = VBlankKind::Real;
    choice.refreshRate = hz;
    choice.periodMs = 1000.0 / hz;
    choice.reason = QStringLiteral("calibrated");
    choice.calibrationMedianMs = calibration.medianMs;
    return choice;
}

VideoSyncChoice detectVideoSync()
{
    const QString platformName = ScreenSource::platformName();
    {
        QMutexLocker lock(&stateMutex);
        if (forced.set) {
            // chooseVideoSync locks the same non-recursive mutex, so holding it here would
            // deadlock. A forced answer returns without being stored in the cache.
            lock.unlock();
            return chooseVideoSync(platformName, primaryRefreshRate());
        }
    }
    const QString key = screensKey(platformName);
    {
        QMutexLocker lock(&stateMutex);
        if (cacheValid && cacheKey == key)
            return cachedChoice;
    }
    const VideoSyncChoice choice = chooseVideoSync(platformName, primaryRefreshRate());
    QMutexLocker lock(&stateMutex);
    cacheValid = true;
    cacheKey = key;
    cachedChoice = choice;
    return choice;
}

void clearVideoSyncCache()
{
    QMutexLocker lock(&stateMutex);
    cacheValid = false;
}

std::unique_ptr<IVBlankSource> createVBlankSource(const VideoSyncChoice& choice, QString* error)
{
    switch (choice.kind) {
    case VBlankKind::Virtual: {
        auto source = std::make_unique<VirtualVBlankSource>(choice.refreshRate);
        source->setFailAtWait(choice.failAtWait);
        return source;
    }
    case VBlankKind::Paced:
        return std::make_unique<PacedVBlankSource>(choice.refreshRate);
    case VBlankKind::Real: {
        auto source = std::make_unique<RealVBlankSource>(
            choice.refreshRate, qGuiApp ? QGuiApplication::primaryScreen() : nullptr);
        // Only a real source can fail here, and only this call is handed error; the caller must
        // expect null.
        if (!source->open(error))
            return nullptr;
        return source;
    }
    }
    return nullptr;
}

void forceVirtualVideoSync(double hz, int failAtWait)
{
    QMutexLocker lock(&stateMutex);
    forced.set = true;
    forced.hz = hz;
    forced.failAtWait = failAtWait;
}

// Leaves the cache alone, so a choice stored before the forcing is returned again while the
// screens are unchanged.
void clearForcedVideoSync()
{
    QMutexLocker lock(&stateMutex);
    forced = Forced{};
}

} // namespace platform
