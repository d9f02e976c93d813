#pragma once

#include "runtime/model/ColorValue.h"
#include "runtime/model/PropertyBag.h"

#include <QString>

#include <initializer_list>

class QWidget;

namespace vortelan {

class Element;
class Expression;
class ExpressionValue;
class ResponseValues;
class VTFont;
class VTFontBase;

namespace survey {

class SurveyItem;
class SurveyPage;

// Half away from zero, as the item layouts round.
int roundHalfAway(double value);
// The text with its "<%" … "%>" parts replaced by their current values, through the item's own
// compiled expressions.
QString expandItemText(SurveyItem* item, const QString& text);
// Whether a typed or chosen answer belongs to the set, as the survey page's input kind reads it.
bool answerMatches(ResponseValues* values, SurveyPage* page, const QString& answer);
// A defined valid set that holds an empty value or is in the noresponse mode: no answer is an answer.
bool admitsNoAnswer(SurveyItem* item);
// A control's window at its canvas rectangle less the scroll offset, at the bottom of the controls
// (above the frame), shown.
void placeControl(QWidget* control, const Rect& canvas);
// The script reads right to left (/bidirectional of the defaults): texts and controls are laid out so.
bool isRightToLeft();
// The first of the fonts that is set, else the script defaults' font.
VTFontBase* firstFont(std::initializer_list<VTFont*> fonts);
// The script's screen colour, which fills where a control stands in the back buffer.
ColorValue scriptScreenColour();

// ---- Property reads and writes of the settings that surveys, pages and items hold as expressions
// and fonts ----

// The setting's value, else the laid-out size it stands for.
bool readSetting(Expression* setting, int laidOut, ExpressionValue& out);
// The setting's value, else 0: a bound or size that nothing set.
bool readSettingOrZero(Expression* setting, ExpressionValue& out);
// A write to a setting that has no expression yet makes one of the owner's, in unit.
bool writeSetting(Element* owner, Expression*& setting, int unit, const ExpressionValue& value);
// The effective font's height; false without a font.
bool readFontHeight(VTFontBase* effective, ExpressionValue& out);
// A height written to an owner without a font of its own gives it a copy of the effective font
// first, so that the font it falls back on stays as it is.
bool writeFontHeight(Element* owner, VTFont*& own, VTFontBase* effective, int monitor, const ExpressionValue& value);

} // namespace survey
} // namespace vortelan
