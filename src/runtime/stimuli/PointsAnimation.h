#pragma once

#include "runtime/stimuli/AnimationBase.h"

#include <QList>
#include <QString>

namespace vortelan {

// Moves the stimulus from point to point.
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

    QList<Point> points;

protected:
    explicit PointsAnimation(int kind);
};

} // namespace vortelan
