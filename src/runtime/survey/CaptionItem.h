#pragma once

#include "runtime/survey/SurveyItem.h"

namespace vortelan {
namespace survey {

// The caption element: a caption and a subcaption among the questions of a page. It asks nothing:
// no controls, no answer, no data columns and no question number.
class CaptionItem : public SurveyItem
{
public:
    CaptionItem(const QString& name, const QString& label, int type);
    ~CaptionItem() override;

    // Element
    int parseAttribute(AttributeSetting& setting) override;
    // SurveyItem
    bool showControls() override { return true; }
    bool layoutControls(bool) override { return true; }
    bool numberCaption(int questionNumber) override;
    QString responseText(int) override { return QString(); }
    bool hasResponse() const override { return false; }
    int columnCount() const override { return 0; }
    bool hasControl() const override { return false; }
    bool validateResponse() override { return true; }
    bool highlightOptions() override { return true; }
    void setFocus() override {}
    void setResponse(int, const QString&) override {}
    void makeMonkeyResponse() override {}
    void cacheResponses() override {}
};

} // namespace survey
} // namespace vortelan
