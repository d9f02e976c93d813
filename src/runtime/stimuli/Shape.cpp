/*
 * Draws a filled shape in place of an image file and tests points against its outline. It follows
 * the steps of Picture but replaces the content and the staging: the surface is made from the
 * size, the shape kind and the colour, with no image path involved. A shape has a single item, its
 * own name, which parse() adds and applyDefaults() selects. contains(), responsePoint() and
 * randomPoint() treat circles and triangles specially and leave rectangles to VisualStimulus.
 */
#include "runtime/stimuli/Shape.h"

#include "runtime/base/MessagePosting.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/AttributeSetting.h"
#include "runtime/model/Property.h"
#include "runtime/stimuli/ColorProperties.h"
#include "runtime/selection/Selector.h"

#include <cmath>

namespace vortelan {

namespace {

const QString kSource = QStringLiteral("Shape");

// Twice the signed area of the triangle spanned by the two vectors. The sign tells on which side
// of the first vector the second one lies; 64 bits keep the products of pixel distances from
// overflowing.
std::int64_t cross(std::int64_t ux, std::int64_t uy, std::int64_t vx, std::int64_t vy)
{
    return ux * vy - vx * uy;
}

} // namespace

Shape::Shape(const QString& name, const QString& label)
    : Picture(name, label, ElementType::shape), color(this, 0xFF000000u)
{
    // Needed in each constructor, because virtual calls made while the base classes are being
    // built do not reach this override.
    Shape::registerProperties();
}

Shape::Shape(Element* owner, const QString& name)
    : Picture(owner, name, NameFromParent, ElementType::shape), color(this, 0xFF000000u)
{
    Shape::registerProperties();
}

Shape::~Shape() = default;

void Shape::parse()
{
    // Data columns and onsets treat the shape like any stimulus: its one item is its name.
    if (itemCount() == 0)
        appendItem(name());
    Picture::parse();
}

// Comes after the base class's defaults so that the constant 1, the number of the one item,
// replaces whatever selection they set up.
void Shape::applyDefaults()
{
    Picture::applyDefaults();
    if (selector)
        selector->setConstant(ExpressionValue(1));
}

int Shape::parseAttribute(AttributeSetting& setting)
{
    const QString& value = setting.value;
    switch (setting.id) {
    case AttributeId::color:
        return checkTrailingText(value, readColor(value, 0, color), -1);
    case AttributeId::shape: {
        int index = -1;
        const int result =
            checkTrailingText(value, readKeywordSetting(value, 0, shapeNames, shapeNameCount, index), -1);
        // An unreadable keyword leaves the index at -1, and the shape kind then stays as it was.
        if (index >= 0)
            shapeKind = index;
        return result;
    }
    // Both settings are accepted and ignored, since the item and its selection are fixed.
    // Returning the full length marks the whole text as read.
    case AttributeId::items:
    case AttributeId::select:
        return value.size();
    default:
        return Picture::parseAttribute(setting);
    }
}

void Shape::validate()
{
    Picture::validate();
    // A shape has no image to take a size from, so both sides are required. The attribute is named
    // first because scriptError() is not given it.
    if (!widthExpression || !heightExpression) {
        currentAttribute = QStringLiteral("size");
        scriptError(QStringLiteral("Mandatory attribute is not defined."));
    }
}

// The surface has exactly the size that is drawn, so natural and destination sizes are equal and
// nothing is stretched. A side below one pixel succeeds without a surface.
bool Shape::initializeContent()
{
    const int w = canvasPixels(widthExpression, false, monitor);
    const int h = canvasPixels(heightExpression, true, monitor);
    destinationWidth = naturalWidth = w;
    destinationHeight = naturalHeight = h;
    if (w < 1 || h < 1)
        return true;
    GraphicsBase* display = currentGraphics;
    return display && display->createShapeSurface(w, h, shapeKind, color, color, &surface, &generation, monitor);
}

// Unlike Picture::stage(), the first failure ends the call, and a surface that can't be ensured is
// reported.
bool Shape::stage()
{
    if (skip)
        return true;
    if (!VisualStimulus::stage())
        return reportAssertion(QStringLiteral("Failed to stage visual stimulus %1!").arg(m_qualifiedName), 118, kSource);
    if (!surface)
        return true;
    if (!applyAnimations(false))
        return reportAssertion(QStringLiteral("Failed to apply animations to %1!").arg(m_qualifiedName), 121, kSource);
    GraphicsBase* display = currentGraphics;
    if (!display
        || !display->ensureShapeSurface(naturalWidth, naturalHeight, shapeKind, color, color, &surface, &generation,
                                        monitor))
        return reportAssertion(QStringLiteral("Failed to ensure shape surface %1!").arg(m_qualifiedName), 123, kSource);
    if (!display->drawSurface(rectangle(), surface, sourceRect, true, nullptr, monitor, spriteKind(), this))
        return reportAssertion(QStringLiteral("Failed to stage surface of %1!").arg(m_qualifiedName), 125, kSource);
    return true;
}

bool Shape::contains(int x, int y, int monitorIndex) const
{
    switch (shapeKind) {
    case Circle:
    case Triangle:
        // outlineContains() knows only pixels, so the monitor has to be compared here.
        return monitorIndex == monitor && outlineContains(rectangle(), x, y);
    default:
        return VisualStimulus::contains(x, y, monitorIndex);
    }
}

bool Shape::outlineContains(const Rect& bounds, int x, int y) const
{
    switch (shapeKind) {
    // Tests an ellipse with the edge included. In bounds of 100 by 50 at the origin the radii are
    // 50 and 25: the point (90, 45) gives 0.64 + 0.64 = 1.28 and is outside.
    case Circle: {
        const std::int64_t rx = std::lround(bounds.w * 0.5);
        const std::int64_t ry = std::lround(bounds.h * 0.5);
        if (rx <= 0 || ry <= 0)
            return false;
        const std::int64_t dx = x - (bounds.x + rx);
        const std::int64_t dy = y - (bounds.y + ry);
        return double(dx * dx) / double(rx * rx) + double(dy * dy) / double(ry * ry) <= 1.0;
    }
    // The corners are the middle of the top edge, bottom right and bottom left. The point is
    // inside or on an edge when none of the three cross products is negative relative to the area.
    // In bounds of 100 by 100 at the origin, (50, 50) gives 2500, 5000 and 2500, while (10, 10)
    // gives 4500, 9000 and -3500 and is outside.
    case Triangle: {
        const std::int64_t area = std::int64_t(bounds.w) * bounds.h;
        // Stops empty bounds before the divisions below.
        if (area == 0)
            return false;
        const std::int64_t ax = std::lround((2.0 * bounds.x + bounds.w) * 0.5);
        const std::int64_t ay = bounds.y;
        const std::int64_t lx = bounds.x;
        const std::int64_t ly = bounds.y + bounds.h;
        const std::int64_t rx = bounds.x + bounds.w;
        const std::int64_t ry = bounds.y + bounds.h;
        const double a = double(area);
        return double(cross(ax - x, ay - y, rx - x, ry - y)) / a >= 0
            && double(cross(rx - x, ry - y, lx - x, ly - y)) / a >= 0
            && double(cross(lx - x, ly - y, ax - x, ay - y)) / a >= 0;
    }
    default:
        return true;
    }
}

QPoint Shape::responsePoint(const Rect& bounds) const
{
    if (shapeKind == Circle || shapeKind == Triangle)
        return QPoint(bounds.x + bounds.w / 2, bounds.y + bounds.h / 2);
    return VisualStimulus::responsePoint(bounds);
}

// Circles and triangles give the centre of their box, which lies within both outlines; a random
// point of the box need not.
void Shape::randomPoint(QPoint& out) const
{
    switch (shapeKind) {
    case Circle:
    case Triangle:
        out = QPoint(left + width / 2, top + height / 2);
        break;
    case Rectangle:
        VisualStimulus::randomPoint(out);
        break;
    default:
        out = QPoint();
        break;
    }
}

void Shape::registerProperties()
{
    registerFillColorProperties();
}

// A negative result means that the property is not one of the fill colour's and goes on to
// Picture. Otherwise it was dealt with here, and only 1 counts as success.
bool Shape::getProperty(const Property& property, ExpressionValue& out)
{
    const int done = fillColorProperties.get(color, property.id(), out);
    return done < 0 ? Picture::getProperty(property, out) : done == 1;
}

bool Shape::setProperty(const Property& property, const ExpressionValue& value)
{
    const int done = fillColorProperties.set(color, property.id(), value);
    return done < 0 ? Picture::setProperty(property, value) : done == 1;
}

} // namespace vortelan
