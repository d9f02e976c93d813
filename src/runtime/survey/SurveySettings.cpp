/*
 * Reads and writes the settings that a survey and its pages have in common. Attribute text comes
 * in through parseSetting and property writes through setSetting, and both store into the same
 * members. Each has a separate answer for a setting it does not know, so the owner can call it
 * first and then turn to its own cases.
 */
#include "runtime/survey/SurveySettings.h"

#include "runtime/display/VTFont.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/AttributeSetting.h"
#include "runtime/model/ColorValue.h"
#include "runtime/model/Element.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/VTExtent.h"
#include "runtime/survey/ItemHelpers.h"

#include <utility>

namespace vortelan {
namespace survey {

// Only the fonts and the colour are deleted here, and those never set are null, which delete
// ignores. Deleting the expressions too would free them twice, as the Script owns them.
SurveySettings::~SurveySettings()
{
    delete font;
    delete itemFontValue;
    delete responseFontValue;
    delete subcaptionFontValue;
    delete navigationButtonFontValue;
    delete textColorValue;
}

// The owner does the parsing, so errors and expressions are tied to the survey or page that
// carries the attribute. The result is the owner's parse result, or kNotASetting.
int SurveySettings::parseSetting(Element& owner, const AttributeSetting& setting, int monitor)
{
    const QString& value = setting.value;
    switch (setting.id) {
    case AttributeId::backlabel:
        return owner.parseQuotedString(value, backLabelValue);
    case AttributeId::nextlabel:
        return owner.parseQuotedString(value, nextLabelValue);
    case AttributeId::finishlabel:
        return owner.parseQuotedString(value, finishLabelValue);
    case AttributeId::backbuttonposition:
        return owner.parsePosition(value, backButtonX, backButtonY);
    case AttributeId::nextbuttonposition:
        return owner.parsePosition(value, nextButtonX, nextButtonY);
    case AttributeId::navigationbuttonsize:
        return owner.parseSize(value, navigationButtonWidthExpression, navigationButtonHeightExpression,
                               VTExtent::Pct);
    case AttributeId::itemspacing:
        itemSpacingExpression = new Expression(&owner, value, VTExtent::Pct);
        // The whole text belongs to the expression, so its full length is reported as read: "2.5%"
        // returns 4.
        return value.size();
    case AttributeId::fontstyle:
        return owner.parseFontStyle(value, monitor, font);
    case AttributeId::itemfontstyle:
        return owner.parseFontStyle(value, monitor, itemFontValue);
    case AttributeId::responsefontstyle:
        return owner.parseFontStyle(value, monitor, responseFontValue);
    case AttributeId::subcaptionfontstyle:
        return owner.parseFontStyle(value, monitor, subcaptionFontValue);
    case AttributeId::navigationbuttonfontstyle:
        return owner.parseFontStyle(value, monitor, navigationButtonFontValue);
    case AttributeId::showbackbutton:
    case AttributeId::showpagenumbers:
    case AttributeId::showquestionnumbers: {
        bool flag = false;
        const int result = owner.parseBoolean(value, flag);
        int& member = setting.id == AttributeId::showbackbutton    ? showBackButton
                      : setting.id == AttributeId::showpagenumbers ? showPageNumbers
                                                                   : showQuestionNumbers;
        // The stored 1 or 0 replaces the initial -1, which is how an explicit false differs from a
        // flag that was not given.
        member = flag ? 1 : 0;
        return result;
    }
    case AttributeId::txcolor:
        return owner.parseNewColor(value, textColorValue);
    default:
        return kNotASetting;
    }
}

// The optional keeps two answers apart: empty means the property belongs to someone else, while
// false means it was recognised but the write failed.
std::optional<bool> SurveySettings::setSetting(Element& owner, int propertyId, const ExpressionValue& value)
{
    // Lengths written before anything set them are made in percent, as the attributes make them.
    static const std::pair<int, Expression* SurveySettingValues::*> lengths[] = {
        {PropertyId::itemspacing, &SurveySettingValues::itemSpacingExpression},
        {PropertyId::leftmargin, &SurveySettingValues::leftMarginExpression},
        {PropertyId::rightmargin, &SurveySettingValues::rightMarginExpression},
        {PropertyId::topmargin, &SurveySettingValues::topMarginExpression},
        {PropertyId::navigationbuttonwidth, &SurveySettingValues::navigationButtonWidthExpression},
        {PropertyId::navigationbuttonheight, &SurveySettingValues::navigationButtonHeightExpression},
    };
    // Each entry points to a member, so writeSetting receives the member itself by reference and
    // can fill it when it is still null. The margins appear only in this table; parseSetting
    // answers kNotASetting for them.
    for (const auto& [id, length] : lengths) {
        if (id == propertyId)
            return writeSetting(&owner, this->*length, VTExtent::Pct, value);
    }
    switch (propertyId) {
    // The conditional yields the label member itself, not a copy, so the assignment changes the
    // setting.
    case PropertyId::backlabel:
    case PropertyId::nextlabel:
    case PropertyId::finishlabel:
        (propertyId == PropertyId::backlabel   ? backLabelValue
         : propertyId == PropertyId::nextlabel ? nextLabelValue
                                               : finishLabelValue) = value.toString();
        return true;
    // The number is stored without being reduced to 0 or 1, so a written 5 stays 5, and writing -1
    // brings back the state of a flag that was not given.
    case PropertyId::showbackbutton:
    case PropertyId::showpagenumbers:
    case PropertyId::showquestionnumbers:
        (propertyId == PropertyId::showbackbutton    ? showBackButton
         : propertyId == PropertyId::showpagenumbers ? showPageNumbers
                                                     : showQuestionNumbers) = int(value.toInt64());
        return true;
    default:
        return std::nullopt;
    }
}

} // namespace survey
} // namespace vortelan
