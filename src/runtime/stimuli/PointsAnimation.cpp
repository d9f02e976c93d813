#include "runtime/stimuli/PointsAnimation.h"

namespace vortelan {

PointsAnimation::PointsAnimation() : AnimationBase(Points) {}

PointsAnimation::PointsAnimation(int kind) : AnimationBase(kind) {}

PointsAnimation::~PointsAnimation() = default;

bool PointsAnimation::addPoint(const QString& x, const QString& y)
{
    Point point;
    point.x.parse(x);
    point.y.parse(y);
    if (!point.x.isNumeric() || !point.y.isNumeric())
        return false;
    points.append(point);
    return true;
}

} // namespace vortelan
