#pragma once

#include "platform/graphics/IVBlankSource.h"

#include <QString>
#include <QVector>

#include <memory>

namespace platform {

// Which vertical-blank source the display uses, and why.
struct VideoSyncChoice {
    VBlankKind kind = VBlankKind::Paced;
    // "calibrated", "offscreen platform", "no OpenGL context", "no GLX swap control",
    // "swaps do not pace (median %1 ms)" or "test".
    QString reason;
    double refreshRate = 60.0; // Hz the source runs at
    double periodMs = 1000.0 / 60.0;
    double calibrationMedianMs = 0; // 0 when no calibration ran
    int failAtWait = 0;             // virtual source only (test switch)

    // "Graphics\tVBlankSource=%1\tPeriod=%2\tReason=%3", the period in ms with three decimals.
    QString logText() const;
};

// Result of timing swaps on the calibration window.
struct SwapCalibration {
    bool paces = false;
    double medianMs = 0;
};

// Swaps pace when the median interval lies within 25 % of the period. An interval of 0 (a swap that
// did not wait at all, or a clock that did not move) fails the measurement.
SwapCalibration judgeSwapIntervals(QVector<double> intervalsMs, double periodMs);

// Chooses the source for the primary screen (ScreenSource::screens().first()), the period being
// 1000 / its refresh rate (60 Hz when outside 2 to 499):
//   forced test source -> virtual, "test";
//   offscreen/minimal platform -> paced; no GL context -> paced; no GLX swap control -> paced;
//   else about 60 swaps on a small temporary GL window: median within 25 % of the period -> real.
// The answer is kept per process while the platform and the screens stay the same.
VideoSyncChoice detectVideoSync();
// The same without the cache, for a given platform and refresh rate.
VideoSyncChoice chooseVideoSync(const QString& platformName, double refreshRate);
void clearVideoSyncCache();

// Makes the source that a choice names. A real source that cannot open its window gives null.
std::unique_ptr<IVBlankSource> createVBlankSource(const VideoSyncChoice& choice, QString* error = nullptr);

// Test switch: detectVideoSync answers a virtual source ("test") at `hz` (0 = the primary's rate,
// with the 60 Hz fallback), whose wait number `failAtWait` fails (0 = none).
void forceVirtualVideoSync(double hz, int failAtWait = 0);
void clearForcedVideoSync();

} // namespace platform
