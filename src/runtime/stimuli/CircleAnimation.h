#pragma once

#include "runtime/stimuli/AnimationBase.h"

namespace vortelan {

// Moves the stimulus round a circle, starting at an angle.
class CircleAnimation : public AnimationBase
{
public:
    CircleAnimation();
    ~CircleAnimation() override;

    ExpressionValue start;
    ExpressionValue centerX;
    ExpressionValue centerY;
    ExpressionValue radius;
};

} // namespace vortelan
