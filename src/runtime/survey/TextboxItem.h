#pragma once

#include "runtime/survey/SurveyItem.h"

namespace vortelan {
namespace survey {

// A text box of a survey page.
// Seam: "Survey items: captions, images, choices, lists, text boxes and sliders"
// Text boxes come with the surveys; this declares the item that an option item's /other makes
// or names.
class TextboxItem : public SurveyItem
{
public:
    TextboxItem(const QString& name, const QString& label);
    TextboxItem(Element* owner, const QString& name);
    ~TextboxItem() override;
};

} // namespace survey
} // namespace vortelan
