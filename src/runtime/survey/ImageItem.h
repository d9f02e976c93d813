#pragma once

#include "runtime/survey/CaptionItem.h"

namespace vortelan {

class Expression;
class Picture;

namespace survey {

// The image element: a captioned picture on a survey page, at its natural size unless /imagesize
// gives a box, narrowed to the page, its aspect ratio kept.
class ImageItem : public CaptionItem
{
public:
    ImageItem(const QString& name, const QString& label);
    ~ImageItem() override;

    // PropertyBag
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;
    // Element
    int parseAttribute(AttributeSetting& setting) override;
    // SurveyItem
    bool drawOnPage() override;
    bool layoutControls(bool relayout) override;
    bool prepare(SurveyPage* page, int questionNumber, int y) override;
    void release() override;
    bool mapToScreen() override;

    // Both belong to the Script, as every expression.
    Expression* imageHeight = nullptr;
    Expression* imageWidth = nullptr;
    Rect imageRect;
    // An element of the script like every element, made with this item as its parent.
    Picture* picture = nullptr;
};

} // namespace survey
} // namespace vortelan
