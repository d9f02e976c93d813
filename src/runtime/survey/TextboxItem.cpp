#include "runtime/survey/TextboxItem.h"

#include "runtime/model/KeywordTables.h"

namespace vortelan {
namespace survey {

TextboxItem::TextboxItem(const QString& name, const QString& label) : SurveyItem(name, label, ElementType::textbox) {}

TextboxItem::TextboxItem(Element* owner, const QString& name) : SurveyItem(owner, name, ElementType::textbox) {}

TextboxItem::~TextboxItem() = default;

} // namespace survey
} // namespace vortelan
