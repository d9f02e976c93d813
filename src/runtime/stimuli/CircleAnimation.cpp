/*
 * Turns elapsed time into an angle, and the angle into a pixel position for the stimulus. Centre
 * and radius are resolved again on each pointAt call, so they may change while the stimulus moves.
 * Without a display the point is (0, 0).
 */
#include "runtime/stimuli/CircleAnimation.h"

#include "runtime/display/GraphicsBase.h"
#include "runtime/model/VTExtent.h"
#include "runtime/stimuli/VisualStimulus.h"

#include <cmath>

namespace vortelan {

namespace {

constexpr double kTurn = 2.0 * 3.14159265358979323846;

} // namespace

CircleAnimation::CircleAnimation() : AnimationBase(Circle) {}

CircleAnimation::~CircleAnimation() = default;

QPoint CircleAnimation::pointAt(double angle, int monitor) const
{
    const GraphicsBase* display = currentGraphics;
    if (!display)
        return QPoint();
    const int w = display->canvasWidth(monitor);
    const int h = display->canvasHeight(monitor);
    const int cx = display->valueToPixels(centerX.resolved(), false, VTExtent::Px, w, h, monitor);
    const int cy = display->valueToPixels(centerY.resolved(), true, VTExtent::Px, w, h, monitor);
    // One conversion for both axes keeps a circle given in percent round.
    const int r = display->valueToPixels(radius.resolved(), true, VTExtent::Px, w, h, monitor);
    return QPoint(cx + int(std::lround(r * std::cos(angle))), cy + int(std::lround(r * std::sin(angle))));
}

QPoint CircleAnimation::startPosition(int monitor) const
{
    return pointAt(start.resolved().toDouble() * 0.01 * kTurn, monitor);
}

void CircleAnimation::updatePosition(VisualStimulus& stimulus)
{
    std::int64_t d = 0;
    std::int64_t length = 0;
    // elapsed must come first, as it rules out the zero length hasEnded would divide by. Once
    // ended, the stimulus stays where it was last put.
    if (!elapsed(d, length) || hasEnded(d, length))
        return;
    const double startAngle = start.resolved().toDouble();
    const std::int64_t direction = start.resolved().toInt64() < 0 ? -1 : 1;
    // With length 1000, d 250 and start 25 this is a quarter turn plus a quarter turn; start -25
    // gives the same half turn backwards.
    const double angle = double((d * direction) % length) / double(length) * kTurn + startAngle * 0.01 * kTurn;
    current = pointAt(angle, stimulus.monitor);
    stimulus.setPosition(current.x(), current.y(), stimulus.monitor);
}

} // namespace vortelan
