#pragma once

#include "runtime/survey/OptionItem.h"

namespace vortelan {
namespace survey {

// The checkboxes element: any number of answers. Each option has a column of its own, holding its
// value when checked; the answer joins the checked values with " & " in display order. /range
// bounds how many may be checked.
class CheckboxItem : public OptionItem
{
public:
    CheckboxItem(const QString& name, const QString& label);
    ~CheckboxItem() override;

    // PropertyBag
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;
    // Element
    int parseAttribute(AttributeSetting& setting) override;
    // OptionItem
    OptionControl* createOptionControl() override;
    void initializeOptions() override;
    // SurveyItem
    int columnCount() const override;
    QString columnName(int index, SurveyPage* page) override;
    QString responseText(int index) override;
    void cacheResponses() override;
    void setResponse(int index, const QString& text) override;
    void makeMonkeyResponse() override;
    bool validateResponse() override;

    // Both belong to the Script, as every expression.
    Expression* minimum = nullptr;
    Expression* maximum = nullptr;
    // By display position: the value of a checked option, empty for an unchecked one.
    QStringList optionAnswers;
};

} // namespace survey
} // namespace vortelan
