#pragma once

#include "platform/graphics/IVBlankSource.h"

namespace platform {

// Vertical blanks simulated on the monotonic clock: each wait sleeps to the first t0 + n * period
// after now with an absolute deadline. Used where swaps do not pace (Xvfb, offscreen, remote).
class PacedVBlankSource : public IVBlankSource {
public:
    explicit PacedVBlankSource(double hz);

    VBlankKind kind() const override { return VBlankKind::Paced; }
    double periodMs() const override { return m_schedule.periodMs(); }
    bool wait() override;
    std::int64_t lastBlankTicks() const override { return m_last; }
    std::int64_t nextBlankAfter(std::int64_t now) const override { return m_schedule.nextAfter(now); }

    const VBlankSchedule& schedule() const { return m_schedule; }

private:
    VBlankSchedule m_schedule;
    std::int64_t m_last = 0;
};

} // namespace platform
