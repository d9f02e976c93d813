#include "runtime/survey/SurveyItem.h"

namespace vortelan {
namespace survey {

SurveyItem::SurveyItem(const QString& name, const QString& label, int type) : Element(name, label, type) {}

SurveyItem::SurveyItem(Element* owner, const QString& name, int type) : Element(owner, name, NameFromParent, type) {}

SurveyItem::~SurveyItem() = default;

void SurveyItem::setCaption(const QString& text)
{
    m_caption = text;
}

} // namespace survey
} // namespace vortelan
