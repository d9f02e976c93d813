/*
 * Works out where a stimulus stands between two neighbouring points of a path. PointsAnimation
 * does the timing, the end of the last loop and the cases with fewer than two points.
 */
#include "runtime/stimuli/PathAnimation.h"

#include <cmath>

namespace vortelan {

PathAnimation::PathAnimation() : PointsAnimation(Path) {}

PathAnimation::~PathAnimation() = default;

bool PathAnimation::positionInLoop(std::int64_t o, std::int64_t length, int monitor, QPoint& out) const
{
    // Five points over 1000 ms make four segments of 250 ms. At 600 ms w is 2 and the fraction 100
    // / 250 = 0.4.
    const double segment = double(length) / double(points.size() - 1);
    const std::int64_t w = std::int64_t(std::floor(double(o) / segment));
    const double fraction = double(std::int64_t(double(o) - double(w) * segment)) / segment;
    if (w < 0 || w + 1 >= points.size())
        return false;
    const QPoint from = pointPixels(int(w), monitor);
    const QPoint to = pointPixels(int(w) + 1, monitor);
    out = QPoint(from.x() + int(std::lround((to.x() - from.x()) * fraction)),
                 from.y() + int(std::lround((to.y() - from.y()) * fraction)));
    return true;
}

} // namespace vortelan
