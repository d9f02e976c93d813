#pragma once

#include "runtime/model/ExpressionValue.h"
#include "runtime/base/MessagePosting.h"

#include <QString>

#include <cstdint>

namespace vortelan {

class VisualStimulus;

// A movement of a visual stimulus during its presentation (/animation): along a circle, along a path
// interpolated between points, or from point to point. The stimulus owns its animations.
// Seam: "Pictures, shapes, animations, clocks and animated GIFs"
// Moving the stimulus frame by frame comes with the visual stimuli; these are the values the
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

    // Starts the animation at now (ms of the script clock): its duration and repetitions are read.
    virtual void start(std::int64_t now)
    {
        startTime = now;
        durationMs = duration.isEmpty() ? 0 : duration.resolved().toInt64();
        repetitions = loopCount.isEmpty() ? 1 : loopCount.resolved().toInt64();
    }
    // Started, and endless (-1 repetitions) or not through its repetitions at t.
    virtual bool isActive(std::int64_t t) const
    {
        return startTime != 0 && (repetitions == -1 || t - startTime < durationMs * repetitions);
    }
    // Moves the stimulus to where the animation has it now (setPosition, then layout and mapping).
    // Seam: "Pictures, shapes, animations, clocks and animated GIFs"
    // The movements along a circle, a path or points come with the animations.
    virtual bool animate(VisualStimulus& stimulus, bool redraw)
    {
        Q_UNUSED(stimulus)
        Q_UNUSED(redraw)
        return reportAssertion(QStringLiteral("AnimationBase::animate(%1) failed").arg(m_kind), __LINE__,
                               QStringLiteral("AnimationBase"));
    }

    std::int64_t startTime = 0;
    std::int64_t durationMs = 0;
    std::int64_t repetitions = 1;

protected:
    explicit AnimationBase(int kind);

private:
    int m_kind;
};

} // namespace vortelan
