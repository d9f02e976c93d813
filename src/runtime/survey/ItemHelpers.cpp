/*
 * Holds the small rules that survey items share: expanding text, judging answers, placing
 * controls, choosing fonts and reading or writing optional settings. The functions keep no state
 * of their own; what is not passed in comes from currentScript, which may be null and then yields
 * a plain default. A null setting or font means "not set", so reads fall back on another value and
 * the first write creates the object in the owner's pointer.
 */
#include "runtime/survey/ItemHelpers.h"

#include "platform/graphics/DevicePixels.h"
#include "runtime/display/VTFont.h"
#include "runtime/expressions/Expression.h"
#include "runtime/input/Input.h"
#include "runtime/input/ResponseRecord.h"
#include "runtime/input/ResponseValues.h"
#include "runtime/model/DefaultsSettings.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Script.h"
#include "runtime/survey/SurveyControls.h"
#include "runtime/survey/SurveyItem.h"
#include "runtime/survey/SurveyPage.h"

#include <QWidget>

#include <cmath>

namespace vortelan {
namespace survey {

int roundHalfAway(double value)
{
    // 2.5 becomes 3 and -2.5 becomes -3.
    return int(std::round(value));
}

QString expandItemText(SurveyItem* item, const QString& text)
{
    if (!item || !hasEmbeddedExpression(text))
        return text;
    QString out;
    Element::expandEmbeddedExpressions(item, text, out, item->expressionCache);
    return out;
}

namespace {

// The set holds an empty value or is in the noresponse mode.
bool admitsEmpty(const ResponseValues* values)
{
    // An undefined set does not admit an empty answer, so a missing set and one never written
    // behave alike here.
    if (!values || !values->isDefined())
        return false;
    if (values->allowsNoResponse())
        return true;
    for (const QString& text : qAsConst(values->texts)) {
        if (text.isEmpty())
            return true;
    }
    for (const ExpressionValue& value : qAsConst(values->values)) {
        // Only a value of string kind can count as empty; a numeric 0 does not.
        if (value.kind() == ExpressionValue::KindString && value.toString().isEmpty())
            return true;
    }
    return false;
}

} // namespace

bool answerMatches(ResponseValues* values, SurveyPage* page, const QString& answer)
{
    if (!values)
        return false;
    // The sets read an empty text as no response; an empty value written in the set is one all the same.
    if (answer.isEmpty())
        return admitsEmpty(values);
    // The record carries nothing but the text; the input kind tells the set to read it as a survey
    // page answer.
    ResponseRecord record;
    record.text = answer;
    return values->matches(page, record, InputKind::SurveyPage);
}

bool admitsNoAnswer(SurveyItem* item)
{
    return item && admitsEmpty(item->validResponses);
}

void placeControl(QWidget* control, const Rect& canvas)
{
    if (!control)
        return;
    // The window gets its place and its stacking order before it is shown, so it does not appear
    // at an old position first.
    const Rect r = controlRect(canvas);
    platform::setDeviceGeometry(control, QRect(r.x, r.y, r.w, r.h));
    sendToBottom(control);
    control->show();
}

bool isRightToLeft()
{
    const DefaultsSettings* defaults = currentScript ? currentScript->defaultsSettings() : nullptr;
    return defaults && defaults->isBidirectional();
}

VTFontBase* firstFont(std::initializer_list<VTFont*> fonts)
{
    // The order of the list is the order of preference, and null entries are skipped. The result
    // can still be null when there is no script or it has no defaults, so callers must check it.
    for (VTFont* font : fonts) {
        if (font)
            return font;
    }
    const DefaultsSettings* defaults = currentScript ? currentScript->defaultsSettings() : nullptr;
    return defaults ? defaults->font() : nullptr;
}

ColorValue scriptScreenColour()
{
    return currentScript && currentScript->screenColor ? *currentScript->screenColor : ColorValue();
}

bool readSetting(Expression* setting, int laidOut, ExpressionValue& out)
{
    if (setting)
        return setting->evaluate(out);
    out.setInt(laidOut);
    return true;
}

bool readSettingOrZero(Expression* setting, ExpressionValue& out)
{
    if (setting)
        return setting->evaluate(out);
    out.setDouble(0.0);
    return true;
}

bool writeSetting(Element* owner, Expression*& setting, int unit, const ExpressionValue& value)
{
    // The pointer is taken by reference, so the new expression stays with the owner. Its 0.0 is
    // just a start value that setValue() is about to replace; the unit is what the creation
    // settles.
    if (!setting)
        setting = new Expression(owner, 0.0, unit);
    return setting->setValue(value);
}

bool readFontHeight(VTFontBase* effective, ExpressionValue& out)
{
    if (!effective)
        return false;
    out.setExtent(effective->size());
    return true;
}

bool writeFontHeight(Element* owner, VTFont*& own, VTFontBase* effective, int monitor, const ExpressionValue& value)
{
    // Without an effective font to copy, a plain font is made for the monitor. The owner keeps the
    // new font even if setSize() then fails.
    if (!own)
        own = effective ? new VTFont(owner, *effective, monitor) : new VTFont(owner, monitor);
    return own->setSize(value);
}

} // namespace survey
} // namespace vortelan
