#pragma once

#include "platform/graphics/IVBlankSource.h"

namespace platform {

// Vertical blanks on the test clock (platform/system/Clock): a wait never sleeps, it moves the test
// clock to the next t0 + n * period. Sets the test clock at construction if nobody has yet; the
// clock stays set after the source is gone (whoever set it clears it).
class VirtualVBlankSource : public IVBlankSource {
public:
    explicit VirtualVBlankSource(double hz);

    VBlankKind kind() const override { return VBlankKind::Virtual; }
    double periodMs() const override { return m_schedule.periodMs(); }
    bool wait() override;
    std::int64_t lastBlankTicks() const override { return m_last; }
    std::int64_t nextBlankAfter(std::int64_t now) const override { return m_schedule.nextAfter(now); }

    // Test switch: the wait with this 1-based number fails (0 = none).
    void setFailAtWait(int waitNumber) { m_failAt = waitNumber; }
    int waitCount() const { return m_waits; }

private:
    static std::int64_t startClock();
    VBlankSchedule m_schedule;
    std::int64_t m_last = 0;
    int m_failAt = 0;
    int m_waits = 0;
};

} // namespace platform
