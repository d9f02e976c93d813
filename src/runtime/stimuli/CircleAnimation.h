#pragma once

#include "runtime/stimuli/AnimationBase.h"

namespace vortelan {

// Moves the stimulus round a circle, starting at an angle given in percent of a full turn; a negative
// start angle turns the other way.
class CircleAnimation : public AnimationBase
{
public:
    CircleAnimation();
    ~CircleAnimation() override;

    QPoint startPosition(int monitor) const override;

    ExpressionValue start;
    ExpressionValue centerX;
    ExpressionValue centerY;
    ExpressionValue radius;

protected:
    void updatePosition(VisualStimulus& stimulus) override;

private:
    QPoint pointAt(double angle, int monitor) const;
};

} // namespace vortelan
