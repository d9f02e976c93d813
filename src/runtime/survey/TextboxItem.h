#pragma once

#include "runtime/survey/SurveyItem.h"

namespace vortelan {
namespace survey {

// A text box of a survey page.
// Seam: "Survey items: captions, images, choices, lists, text boxes and sliders"
// Text boxes come with the survey items; this declares the item that an option item's /other makes
// or names, and every operation of it reports its missing body.
class TextboxItem : public SurveyItem
{
public:
    TextboxItem(const QString& name, const QString& label);
    TextboxItem(Element* owner, const QString& name);
    ~TextboxItem() override;

    bool showControls() override;
    bool layoutControls(bool relayout) override;
    QString responseText(int column) override;
    void setFocus() override;
    void makeMonkeyResponse() override;
    void setResponse(int column, const QString& text) override;
    bool hasControl() const override;
    void cacheResponses() override;
    // The option item's "other" entry enables its text box while it is chosen.
    void setEnabled(bool enabled);
};

} // namespace survey
} // namespace vortelan
