#include "platform/graphics/IVBlankSource.h"

#include "platform/system/Clock.h"

#include <cmath>

namespace platform {

QString vblankKindName(VBlankKind kind)
{
    switch (kind) {
    case VBlankKind::Real: return QStringLiteral("real");
    case VBlankKind::Paced: return QStringLiteral("paced");
    case VBlankKind::Virtual: return QStringLiteral("virtual");
    }
    return QString();
}

double pacingRefreshRate(double hz)
{
    // NaN fails both comparisons and so falls back as well.
    if (hz >= 2.0 && hz <= 499.0)
        return hz;
    return 60.0;
}

VBlankSchedule::VBlankSchedule(std::int64_t t0Ticks, double hz)
    : m_t0(t0Ticks), m_hz(pacingRefreshRate(hz))
{
}

std::int64_t VBlankSchedule::deadline(std::int64_t n) const
{
    // n * frequency / hz in one expression: at whole rates a whole second of blanks is exact.
    return m_t0 + std::llround(static_cast<double>(n) * static_cast<double>(kClockFrequency) / m_hz);
}

std::int64_t VBlankSchedule::nextAfter(std::int64_t now) const
{
    const double periodTicks = static_cast<double>(kClockFrequency) / m_hz;
    std::int64_t n = static_cast<std::int64_t>(std::floor(static_cast<double>(now - m_t0) / periodTicks)) + 1;
    if (n < 1)
        n = 1;
    // Rounding of the division may land one off either way; the deadline itself decides.
    while (n > 1 && deadline(n - 1) > now)
        --n;
    while (deadline(n) <= now)
        ++n;
    return deadline(n);
}

} // namespace platform
