#pragma once

#include <QString>

#include <climits>
#include <optional>

namespace vortelan {

struct AttributeSetting;
class ColorValue;
class Element;
class Expression;
class ExpressionValue;
class VTFont;

namespace survey {

// The settings that a survey lends its pages and that a page may also set for itself: the same
// attributes and members in both. Where an operation takes the name of a setting, the member that
// holds it is named <setting>Value (a font, colour or text) or <setting>Expression. Nothing here is
// owned: the expressions belong to the Script, the fonts and the colour to a SurveySettings.
struct SurveySettingValues
{
    Expression* leftMarginExpression = nullptr;
    Expression* rightMarginExpression = nullptr;
    Expression* topMarginExpression = nullptr;
    Expression* itemSpacingExpression = nullptr;
    QString backLabelValue;
    QString nextLabelValue;
    QString finishLabelValue;
    Expression* navigationButtonWidthExpression = nullptr;
    Expression* navigationButtonHeightExpression = nullptr;
    Expression* nextButtonX = nullptr;
    Expression* nextButtonY = nullptr;
    Expression* backButtonX = nullptr;
    Expression* backButtonY = nullptr;
    // -1 when not given.
    int showBackButton = -1;
    int showQuestionNumbers = -1;
    int showPageNumbers = -1;
    VTFont* font = nullptr;
    VTFont* itemFontValue = nullptr;
    VTFont* responseFontValue = nullptr;
    VTFont* subcaptionFontValue = nullptr;
    VTFont* navigationButtonFontValue = nullptr;
    // /txcolor.
    ColorValue* textColorValue = nullptr;
};

// A survey's or a page's own settings, read from its attributes and written by its properties; it
// owns their fonts and colour.
class SurveySettings : public SurveySettingValues
{
public:
    // parseSetting's answer for an attribute that is not one of these.
    static constexpr int kNotASetting = INT_MIN;

    SurveySettings(const SurveySettings&) = delete;
    SurveySettings& operator=(const SurveySettings&) = delete;

    // One of the shared attributes, parsed as owner parses its values; kNotASetting for another.
    int parseSetting(Element& owner, const AttributeSetting& setting, int monitor);
    // A write to one of the labels, lengths or flags among the shared properties; nothing for
    // another property.
    std::optional<bool> setSetting(Element& owner, int propertyId, const ExpressionValue& value);

protected:
    SurveySettings() = default;
    ~SurveySettings();
};

} // namespace survey
} // namespace vortelan
