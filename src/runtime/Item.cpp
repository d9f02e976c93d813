#include "runtime/Item.h"

#include "runtime/KeywordTables.h"

namespace vortelan {

Item::Item(const QString& name, const QString& label) : Element(name, label, ElementType::item) {}

Item::~Item() = default;

} // namespace vortelan
