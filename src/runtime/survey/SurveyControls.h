#pragma once

#include "runtime/model/PropertyBag.h"

class QStyle;
class QWidget;

namespace vortelan {

class VTFontBase;

namespace survey {

class SurveyItem;

// The rules every survey control follows (option buttons, labels, navigation buttons, lists, text
// boxes and sliders): its parent, its id, its place under the scroll offset, its style, font and
// writing direction, the text colour of its item, and Escape eaten while hot keys still reach the
// run's hot-key handling.

// Ids of the survey controls: the counter goes back to firstControlId when a page is prepared and
// each new control takes the next value. Labels all take labelControlId.
constexpr int firstControlId = 5555;
constexpr int labelControlId = 0xffff;
void resetControlIds();
int nextControlId();
// The id a survey control was given; -1 for another widget.
int controlId(const QWidget* control);

// The primary run window's controls layer, else the primary run window; null without one.
QWidget* controlParent();
// The primary run window's current scroll offset.
int scrollOffset();
// A canvas rectangle where the control stands in its parent: y less the scroll offset.
Rect controlRect(const Rect& canvas);
// The one style of the survey controls, so that metrics and pixels are the same on every platform
// and on a desktop of any DPI.
QStyle* controlStyle();

// Gives a new control its id, style, writing direction, Escape filter and the text colour of its
// item (null: the run's text colour). Call before the control is shown.
void adoptControl(QWidget* control, int id, SurveyItem* item);
// The control goes to the bottom of the controls, but stays above the frame the run presents.
void sendToBottom(QWidget* control);
// The font for the survey's monitor 0; for a null font (or one without a face) the run window's own,
// in the pixels the page's texts are measured with.
void setControlFont(QWidget* control, VTFontBase* font);

} // namespace survey
} // namespace vortelan
