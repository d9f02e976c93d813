#pragma once

#include "runtime/PointsAnimation.h"

namespace vortelan {

// Moves the stimulus along a path interpolated between its points.
class PathAnimation : public PointsAnimation
{
public:
    PathAnimation();
    ~PathAnimation() override;
};

} // namespace vortelan
