#pragma once

#include "runtime/model/ColorValue.h"
#include "runtime/stimuli/Picture.h"

namespace vortelan {

// A filled rectangle, circle (ellipse) or triangle of a size and colour. Its one item is its own name,
// and pointer hits follow its outline. Prepared as a picture is; it has no image of its own.
class Shape : public Picture
{
public:
    // Indexes of shapeNames.
    enum Kind : int { Circle = 0, Rectangle = 1, Triangle = 2 };

    Shape(const QString& name, const QString& label);
    // A shape made by another element (a trial's drawing surface), named after its owner.
    Shape(Element* owner, const QString& name);
    ~Shape() override;

    // Element
    void parse() override;
    void applyDefaults() override;
    int parseAttribute(AttributeSetting& setting) override;
    void validate() override;
    void registerProperties() override;
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;

    // Stimulus
    bool stage() override;
    void loadItems() override {}
    bool initializeContent() override;

    // Edges included. Every shape compares the monitor, so a touch on another monitor never hits.
    bool contains(int x, int y, int monitor) const override;
    // Circles and triangles: the centre; rectangles: anywhere inside.
    void randomPoint(QPoint& out) const override;
    // Circles and triangles: within the ellipse or the triangle that fills bounds, edges included.
    bool outlineContains(const Rect& bounds, int x, int y) const override;
    QPoint responsePoint(const Rect& bounds) const override;

    ColorValue color;
    int shapeKind = Rectangle;
};

} // namespace vortelan
