/*
 * Creates the animation for a kind and keeps the timing that animations share. The first animate
 * call starts it on the script clock; later calls measure from that start, let updatePosition
 * place the stimulus, then redo its layout and screen mapping.
 */
#include "runtime/stimuli/AnimationBase.h"

#include "runtime/model/Script.h"
#include "runtime/stimuli/CircleAnimation.h"
#include "runtime/stimuli/PathAnimation.h"
#include "runtime/stimuli/VisualStimulus.h"

namespace vortelan {

AnimationBase::AnimationBase(int kind) : m_kind(kind) {}

AnimationBase::~AnimationBase() = default;

AnimationBase* AnimationBase::create(int kind)
{
    switch (kind) {
    case Circle:
        return new CircleAnimation;
    case Path:
        return new PathAnimation;
    case Points:
        return new PointsAnimation;
    default:
        return nullptr;
    }
}

void AnimationBase::start(std::int64_t now)
{
    startTime = now;
    started = true;
}

bool AnimationBase::isActive(std::int64_t t) const
{
    if (!started)
        return false;
    const std::int64_t count = loops();
    // With 500 ms and 2 loops it is active at 999 ms and over at 1000; -1 never runs out.
    return count == -1 || t - startTime < durationMs() * count;
}

bool AnimationBase::animate(VisualStimulus& stimulus, bool)
{
    if (!started)
        start(currentScript ? currentScript->elapsedMs() : 0);
    updatePosition(stimulus);
    return stimulus.updateLayout() && stimulus.mapToScreen();
}

bool AnimationBase::elapsed(std::int64_t& d, std::int64_t& length) const
{
    length = durationMs();
    d = (currentScript ? currentScript->elapsedMs() : 0) - startTime;
    // False for a length of 0, so callers stop before hasEnded divides by it.
    return length > 0;
}

bool AnimationBase::hasEnded(std::int64_t d, std::int64_t length) const
{
    const std::int64_t count = loops();
    return count != -1 && count <= d / length;
}

} // namespace vortelan
