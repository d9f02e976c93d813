#pragma once

#include "runtime/stimuli/AnimationBase.h"

#include <QList>
#include <QString>

namespace vortelan {

// Moves the stimulus from point to point, each held for an equal share of the duration.
class PointsAnimation : public AnimationBase
{
public:
    struct Point
    {
        ExpressionValue x;
        ExpressionValue y;
    };

    PointsAnimation();
    ~PointsAnimation() override;

    // Appends the point when both texts are numeric values (numbers, extents, numeric references);
    // returns whether it did.
    bool addPoint(const QString& x, const QString& y);
    // The first point; the canvas centre without points.
    QPoint startPosition(int monitor) const override;

    QList<Point> points;

protected:
    explicit PointsAnimation(int kind);

    void updatePosition(VisualStimulus& stimulus) override;
    // Where the stimulus stands o ms into a loop of length ms; false leaves it where it is.
    virtual bool positionInLoop(std::int64_t o, std::int64_t length, int monitor, QPoint& out) const;
    // The point in canvas pixels (percent of the canvas without a unit).
    QPoint pointPixels(int index, int monitor) const;
    // Without two points there is nothing to move between: one point holds the stimulus there and
    // none leaves it alone. True when that settled the position.
    bool holdsStill(VisualStimulus& stimulus);
};

} // namespace vortelan
