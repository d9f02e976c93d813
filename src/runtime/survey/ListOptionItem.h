#pragma once

#include "runtime/survey/OptionItem.h"

namespace vortelan {

class Expression;

namespace survey {

// What the drop-down list and the list box share: one control that shows every option as a row,
// a list area sized by /listsize or by the stacked options, and an answer that is the value of the
// chosen row's option. Neither takes /other or "horizontalequal".
class ListOptionItem : public OptionItem
{
public:
    ListOptionItem(const QString& name, const QString& label, int type);
    ~ListOptionItem() override;

    // PropertyBag
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;
    // Element
    int parseAttribute(AttributeSetting& setting) override;
    // OptionItem
    int optionSpacing() const override { return 1; }
    OptionControl* createOptionControl() override { return nullptr; }
    // SurveyItem
    bool draw() override;
    bool showControls() override;
    bool layoutControls(bool nested) override;
    bool prepare(SurveyPage* page, int questionNumber, int y) override;
    void release() override;
    QString responseText(int index) override;
    bool clearArea() override;
    bool updateControls() override;
    bool hasControl() const override;
    void makeMonkeyResponse() override;
    void setResponse(int index, const QString& text) override;

    // Both belong to the Script, as every expression.
    Expression* listHeight = nullptr;
    Expression* listWidth = nullptr;

protected:
    bool acceptsOtherOption() const override { return false; }
    // The control of each kind.
    virtual void newControl() = 0;
    virtual void deleteControl() = 0;
    virtual bool controlExists() const = 0;
    virtual bool createControl(const QStringList& texts, const QStringList& values) = 0;
    virtual bool selectRow(int row) = 0;
    virtual void hideControl() = 0;
    // The height the page keeps for the list beside its caption.
    virtual int besideCaptionHeight() = 0;
    // After the stacked options: a drop-down list no higher than the screen, and what the page keeps
    // for it.
    virtual void fitListArea() {}
    virtual void reserveListArea() { uniteRects(itemRect, _optionsArea); }
};

} // namespace survey
} // namespace vortelan
