#include "runtime/stimuli/Shape.h"

namespace vortelan {

Shape::Shape(const QString& name, const QString& label) : Picture(name, label, ElementType::shape) {}

Shape::Shape(Element* owner, const QString& name) : Picture(owner, name, NameFromParent, ElementType::shape) {}

Shape::~Shape() = default;

} // namespace vortelan
