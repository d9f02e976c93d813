/*
 * Holds the last pointer position set through setPosition and hands it to scripts as the x, y and
 * monitor properties. Values are stored as given and converted only when read.
 */
#include "runtime/input/Mouse.h"

#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"

namespace vortelan {

Mouse::Mouse() : InputObjectBase(QStringLiteral("mouse"), ElementType::mouse)
{
    Mouse::registerProperties();
}

void Mouse::registerProperties()
{
    for (int id : {int(PropertyId::x), int(PropertyId::y), int(PropertyId::monitor)})
        registerProperty(id, true, -1, -1);
}

bool Mouse::getProperty(const Property& property, ExpressionValue& out)
{
    switch (property.id()) {
    case PropertyId::x:
        out.setInt(x);
        return true;
    case PropertyId::y:
        out.setInt(y);
        return true;
    // The unrecorded -1 is passed on unchanged, since adding 1 would turn it into 0; a stored 0
    // reads as 1.
    case PropertyId::monitor:
        // Scripts count monitors from 1.
        out.setInt(monitor < 0 ? -1 : monitor + 1);
        return true;
    default:
        return false;
    }
}

void Mouse::setPosition(std::int32_t newX, std::int32_t newY, std::int32_t newMonitor)
{
    x = newX;
    y = newY;
    monitor = newMonitor;
}

} // namespace vortelan
