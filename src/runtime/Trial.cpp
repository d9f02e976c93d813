#include "runtime/Trial.h"

namespace vortelan {

Trial::Trial(const QString& name, const QString& label, int type) : Event(name, label, type) {}

Trial::Trial(Element* parent, const QString& name, ElementCreationKind kind, int type)
    : Event(parent, name, kind, type)
{
}

Trial::~Trial() = default;

} // namespace vortelan
