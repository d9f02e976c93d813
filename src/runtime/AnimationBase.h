#pragma once

#include "runtime/ExpressionValue.h"

namespace vortelan {

// A movement of a visual stimulus during its presentation (/animation): along a circle, along a path
// interpolated between points, or from point to point. The stimulus owns its animations.
// Seam: moving the stimulus frame by frame comes with the visual stimuli; these are the values the
// /animation parser fills.
class AnimationBase
{
public:
    // The ids of animationTypeNames.
    enum Kind : int { Circle = 0, Path = 1, Points = 2 };

    virtual ~AnimationBase();

    AnimationBase(const AnimationBase&) = delete;
    AnimationBase& operator=(const AnimationBase&) = delete;

    // A new animation of that kind; null for any other number.
    static AnimationBase* create(int kind);

    int kind() const { return m_kind; }

    // Both as written: numbers, extents or property references, read when the animation starts.
    ExpressionValue duration;
    ExpressionValue loopCount;

protected:
    explicit AnimationBase(int kind);

private:
    int m_kind;
};

} // namespace vortelan
