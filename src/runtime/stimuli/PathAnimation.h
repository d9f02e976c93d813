#pragma once

#include "runtime/stimuli/PointsAnimation.h"

namespace vortelan {

// Moves the stimulus along a path interpolated between its points.
class PathAnimation : public PointsAnimation
{
public:
    PathAnimation();
    ~PathAnimation() override;
};

} // namespace vortelan
