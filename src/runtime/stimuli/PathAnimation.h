#pragma once

#include "runtime/stimuli/PointsAnimation.h"

namespace vortelan {

// Moves the stimulus along a path interpolated between its points, back to the first point at the
// start of each loop.
class PathAnimation : public PointsAnimation
{
public:
    PathAnimation();
    ~PathAnimation() override;

protected:
    bool positionInLoop(std::int64_t o, std::int64_t length, int monitor, QPoint& out) const override;
};

} // namespace vortelan
