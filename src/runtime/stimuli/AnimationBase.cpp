#include "runtime/stimuli/AnimationBase.h"

#include "runtime/stimuli/CircleAnimation.h"
#include "runtime/stimuli/PathAnimation.h"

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

} // namespace vortelan
