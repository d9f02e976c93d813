/*
 * Gives the built-in objects their defaults: setting a property is refused and a function call
 * reports ExpressionItemNotFound, unless a derived class overrides them.
 */
#include "runtime/input/InputObjects.h"

#include "runtime/model/ExpressionError.h"

#include <utility>

namespace vortelan {

InputObjectBase::InputObjectBase(QString objectName, int typeId) : m_name(std::move(objectName)), m_typeId(typeId) {}

bool InputObjectBase::setProperty(const Property&, const ExpressionValue&)
{
    return false;
}

int InputObjectBase::callFunction(int, const QList<ExpressionValue>&, ExpressionValue&)
{
    return ExpressionItemNotFound;
}

} // namespace vortelan
