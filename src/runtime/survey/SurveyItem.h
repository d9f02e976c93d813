#pragma once

#include "runtime/model/Element.h"

#include <QString>

namespace vortelan {
namespace survey {

// Base of the items of a survey page (captions, text boxes, option lists, sliders, images).
// Seam: "Survey items: captions, images, choices, lists, text boxes and sliders"
// Survey items come with the surveys; this declares what the attribute parsers use of them.
class SurveyItem : public Element
{
public:
    SurveyItem(const QString& name, const QString& label, int type);
    // An item made by another element (the text box of an option item's "other" entry), named after
    // its owner.
    SurveyItem(Element* owner, const QString& name, int type);
    ~SurveyItem() override;

    // The text shown with the item.
    virtual void setCaption(const QString& text);

    const QString& caption() const { return m_caption; }

private:
    QString m_caption;
};

} // namespace survey
} // namespace vortelan
