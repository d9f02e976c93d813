#pragma once

#include <QString>

#include <cstdint>

namespace platform {

enum class VBlankKind { Real, Paced, Virtual };

// "real", "paced" or "virtual": the names the start-up log uses.
QString vblankKindName(VBlankKind kind);

// The refresh rate that pacing uses: the given one inside 2 to 499 Hz, otherwise 60 Hz.
double pacingRefreshRate(double hz);

// Vertical blanks at t0 + n * period (n >= 1), t0 being the start of the schedule. Every deadline
// is computed from t0, so waking late never shifts the ones after it.
class VBlankSchedule {
public:
    VBlankSchedule(std::int64_t t0Ticks, double hz);
    std::int64_t t0() const { return m_t0; }
    double hz() const { return m_hz; }
    double periodMs() const { return 1000.0 / m_hz; }
    std::int64_t deadline(std::int64_t n) const;
    // The first deadline strictly after `now`.
    std::int64_t nextAfter(std::int64_t now) const;

private:
    std::int64_t m_t0;
    double m_hz;
};

// Where every wait for the vertical blank goes. One source per process, chosen at display start
// (see detectVideoSync); used from the run thread only, except nextBlankAfter, which any thread may ask.
class IVBlankSource {
public:
    virtual ~IVBlankSource() = default;
    virtual VBlankKind kind() const = 0;
    virtual double periodMs() const = 0;
    // Blocks until the next vertical blank. False when the blank cannot be waited for.
    virtual bool wait() = 0;
    // Clock ticks (platform/system/Clock) of the blank that the last successful wait ended on.
    virtual std::int64_t lastBlankTicks() const = 0;
    // Any thread: the clock ticks of the first blank strictly after `now` as far as the source can
    // tell (the real source counts periods on from the last blank it saw).
    virtual std::int64_t nextBlankAfter(std::int64_t now) const = 0;
};

} // namespace platform
