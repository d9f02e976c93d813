#include "runtime/stimuli/CircleAnimation.h"

namespace vortelan {

CircleAnimation::CircleAnimation() : AnimationBase(Circle) {}

CircleAnimation::~CircleAnimation() = default;

} // namespace vortelan
