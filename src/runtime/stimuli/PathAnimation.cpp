#include "runtime/stimuli/PathAnimation.h"

namespace vortelan {

PathAnimation::PathAnimation() : PointsAnimation(Path) {}

PathAnimation::~PathAnimation() = default;

} // namespace vortelan
