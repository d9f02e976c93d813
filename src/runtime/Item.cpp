#include "runtime/Item.h"

#include "runtime/KeywordTables.h"
#include "runtime/MessagePosting.h"

namespace vortelan {

Item::Item(const QString& name, const QString& label) : Element(name, label, ElementType::item) {}

Item::~Item() = default;

// Seam: the item texts, their properties and the notification of the stimuli come with the stimuli.
void Item::appendItem(const QString& text)
{
    reportAssertion(QStringLiteral("Item::appendItem(%1) failed").arg(text), __LINE__, QStringLiteral("Item"));
}

} // namespace vortelan
