/*
 * Lets a caption sit among a page's questions unnumbered, with attribute parsing that sends
 * question settings to Element.
 */
#include "runtime/survey/CaptionItem.h"

#include "runtime/model/AttributeSetting.h"
#include "runtime/model/KeywordTables.h"

namespace vortelan {
namespace survey {

CaptionItem::CaptionItem(const QString& name, const QString& label, int type) : SurveyItem(name, label, type) {}

CaptionItem::~CaptionItem() = default;

int CaptionItem::parseAttribute(AttributeSetting& setting)
{
    // These five skip SurveyItem's parsing and go straight to Element's; every other attribute
    // takes the usual survey route.
    switch (setting.id) {
    case AttributeId::correctresponse:
    case AttributeId::orientation:
    case AttributeId::required:
    case AttributeId::responsefontstyle:
    case AttributeId::validresponse:
        return Element::parseAttribute(setting);
    default:
        return SurveyItem::parseAttribute(setting);
    }
}

bool CaptionItem::numberCaption(int)
{
    // The number is ignored, so the caption is shown exactly as written.
    shownCaption = caption();
    return true;
}

} // namespace survey
} // namespace vortelan
