#pragma once

#include "runtime/survey/IValidatable.h"
#include "runtime/survey/SurveyItem.h"

#include <QList>
#include <QRegExp>

namespace vortelan {

class Expression;

namespace survey {

class TextboxControl;

// The check a text box's control asks for when it is left, under a name of its own: every element
// already has a validate() of another kind.
class LeaveCheck : public IValidatable
{
public:
    bool validate() final { return checkOnLeave(); }

protected:
    virtual bool checkOnLeave() = 0;
};

// The textbox element: a typed answer, held to input masks, a number range and a length. It is also
// the box of an option item's "other" entry, made by the /other parser or named by it.
class TextboxItem : public SurveyItem, public LeaveCheck
{
public:
    TextboxItem(const QString& name, const QString& label);
    // The box of an "other" entry, named after its owner.
    TextboxItem(Element* owner, const QString& name);
    ~TextboxItem() override;

    // PropertyBag
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;
    // Element
    int parseAttribute(AttributeSetting& setting) override;
    // SurveyItem
    bool draw() override;
    bool showControls() override;
    bool layoutControls(bool nested) override;
    bool prepare(SurveyPage* page, int questionNumber, int y) override;
    void release() override;
    QString responseText(int index) override;
    void setFocus() override;
    bool clearArea() override;
    bool updateControls() override;
    bool resetLayout() override;
    void makeMonkeyResponse() override;
    void setResponse(int index, const QString& text) override;
    bool hasControl() const override;
    bool mapToScreen() override;
    bool validateResponse() override;
    void cacheResponses() override;

    virtual void setEnabled(bool on);
    virtual void enableControl(bool on);

    bool multiline = false;
    // The expressions belong to the Script, as every expression.
    Expression* boxHeight = nullptr;
    Expression* boxWidth = nullptr;
    Expression* maximumValue = nullptr;
    Expression* minimumValue = nullptr;
    Expression* minimumCharacters = nullptr;
    Expression* maximumCharacters = nullptr;
    Expression* defaultBoxWidth = nullptr;
    QList<QRegExp> masks;
    TextboxControl* control = nullptr;
    Rect boxRect;

protected:
    // The answer checked when the participant leaves the box, and the outcome shown on the caption.
    bool checkOnLeave() override;

private:
    void initializeMembers();
};

} // namespace survey
} // namespace vortelan
