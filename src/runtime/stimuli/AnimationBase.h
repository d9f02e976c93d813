#pragma once

#include "runtime/model/ExpressionValue.h"

#include <QPoint>

#include <cstdint>

namespace vortelan {

class VisualStimulus;

// A movement of a visual stimulus during its presentation (/animation): along a circle, along a path
// interpolated between points, or from point to point, driven by the script clock (ms). The stimulus
// owns its animations; an animation holds no pointer to its stimulus.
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

    // Starts the animation at now (ms of the script clock).
    void start(std::int64_t now);
    // Started, and endless (-1 loops) or not through its loops at t.
    bool isActive(std::int64_t t) const;
    // Moves the stimulus to where the animation has it now, then lays it out and maps it to the
    // screen; starts the animation first when it has not started.
    virtual bool animate(VisualStimulus& stimulus, bool redraw);
    // Where the stimulus stands before the animation moves it, in canvas pixels.
    virtual QPoint startPosition(int monitor) const = 0;

    // Both as written: numbers, extents or property references, read each time they are used.
    ExpressionValue duration;
    ExpressionValue loopCount;

    QPoint current;
    std::int64_t startTime = 0;
    // Apart from startTime, since a clock reading of 0 is a valid start.
    bool started = false;

protected:
    explicit AnimationBase(int kind);

    virtual void updatePosition(VisualStimulus& stimulus) = 0;
    std::int64_t durationMs() const { return duration.resolved().toInt64(); }
    // Endless (-1) until the script gives a count: the parser tells an unreadable count by a value
    // left empty.
    std::int64_t loops() const { return loopCount.isEmpty() ? -1 : loopCount.resolved().toInt64(); }
    // ms since the start, and whether the animation has run through its loops by then; false for a
    // duration of 0 or less, which leaves the stimulus where it is.
    bool elapsed(std::int64_t& d, std::int64_t& length) const;
    bool hasEnded(std::int64_t d, std::int64_t length) const;

private:
    int m_kind;
};

} // namespace vortelan
