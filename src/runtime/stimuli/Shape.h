#pragma once

#include "runtime/stimuli/Picture.h"

namespace vortelan {

// Seam: "Pictures, shapes, animations, clocks and animated GIFs"
// Shapes come with the stimuli; this declares the owned shape that /draw = true makes.
class Shape : public Picture
{
public:
    Shape(const QString& name, const QString& label);
    // A shape made by another element (a trial's drawing surface), named after its owner.
    Shape(Element* owner, const QString& name);
    ~Shape() override;
};

} // namespace vortelan
