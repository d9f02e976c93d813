/*
 * Turns elapsed time into a position on a list of points and moves the stimulus there.
 * updatePosition() deals with the timing, the end and short lists, then leaves the place within a
 * loop to positionInLoop(), which PathAnimation overrides. The member current holds the last
 * position set.
 */
#include "runtime/stimuli/PointsAnimation.h"

#include "runtime/display/GraphicsBase.h"
#include "runtime/model/VTExtent.h"
#include "runtime/stimuli/VisualStimulus.h"

namespace vortelan {

PointsAnimation::PointsAnimation() : AnimationBase(Points) {}

PointsAnimation::PointsAnimation(int kind) : AnimationBase(kind) {}

PointsAnimation::~PointsAnimation() = default;

bool PointsAnimation::addPoint(const QString& x, const QString& y)
{
    Point point;
    point.x.parse(x);
    point.y.parse(y);
    if (!point.x.isNumeric() || !point.y.isNumeric())
        return false;
    points.append(point);
    return true;
}

// Without a display or with an index outside the list the result is the point (0, 0). The true or
// false argument tells the vertical axis from the horizontal one.
QPoint PointsAnimation::pointPixels(int index, int monitor) const
{
    const GraphicsBase* display = currentGraphics;
    if (!display || index < 0 || index >= points.size())
        return QPoint();
    const int w = display->canvasWidth(monitor);
    const int h = display->canvasHeight(monitor);
    const Point& point = points.at(index);
    return QPoint(display->valueToPixels(point.x.resolved(), false, VTExtent::Pct, w, h, monitor),
                  display->valueToPixels(point.y.resolved(), true, VTExtent::Pct, w, h, monitor));
}

QPoint PointsAnimation::startPosition(int monitor) const
{
    const GraphicsBase* display = currentGraphics;
    if (!points.isEmpty())
        return pointPixels(0, monitor);
    if (!display)
        return QPoint();
    return QPoint(display->toCanvasPixels(50, false, VTExtent::Pct, monitor),
                  display->toCanvasPixels(50, true, VTExtent::Pct, monitor));
}

bool PointsAnimation::holdsStill(VisualStimulus& stimulus)
{
    if (points.size() >= 2)
        return false;
    if (points.size() == 1) {
        current = pointPixels(0, stimulus.monitor);
        stimulus.setPosition(current.x(), current.y(), stimulus.monitor);
    }
    return true;
}

void PointsAnimation::updatePosition(VisualStimulus& stimulus)
{
    std::int64_t d = 0;
    std::int64_t length = 0;
    if (!elapsed(d, length) || holdsStill(stimulus))
        return;
    if (hasEnded(d, length)) {
        // After the last loop the stimulus stays on the last point.
        const QPoint last = pointPixels(points.size() - 1, stimulus.monitor);
        // Once the last point is reached, later updates leave the stimulus alone unless that
        // point's pixels change.
        if (last != current) {
            current = last;
            stimulus.setPosition(current.x(), current.y(), stimulus.monitor);
        }
        return;
    }
    // The remainder is the time within the current loop: 2300 ms with loops of 1000 ms gives 300.
    // If positionInLoop() returns false, current keeps its old value and is set again.
    positionInLoop(d % length, length, stimulus.monitor, current);
    stimulus.setPosition(current.x(), current.y(), stimulus.monitor);
}

bool PointsAnimation::positionInLoop(std::int64_t o, std::int64_t length, int monitor, QPoint& out) const
{
    // Four points over 1000 ms hold for 250 ms each, so 600 ms gives index 2. The bounds below
    // keep a rounded quotient inside the list.
    const int index = int(double(o) / (double(length) / points.size()));
    out = pointPixels(qBound(0, index, int(points.size()) - 1), monitor);
    return true;
}

} // namespace vortelan
