/*
 * Runs a survey question that is answered by typing. Layout places the box beside or below the
 * captions, prepare makes the control object, and showControls makes or moves the actual widget.
 * While the widget exists its text is the answer, copied into _cachedResponse on each read;
 * without it the cached text stands. validateResponse then holds a required answer to the masks,
 * the range and the character limits.
 */
#include "runtime/survey/TextboxItem.h"

#include "runtime/display/GraphicsBase.h"
#include "runtime/expressions/Expression.h"
#include "runtime/input/ResponseValues.h"
#include "runtime/model/AttributeSetting.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/NumberFormat.h"
#include "runtime/model/Property.h"
#include "runtime/model/VTExtent.h"
#include "runtime/selection/List.h"
#include "runtime/survey/ItemHelpers.h"
#include "runtime/survey/SurveyPage.h"
#include "runtime/survey/TextboxControl.h"

#include <algorithm>

namespace vortelan {
namespace survey {

namespace {

constexpr int kOrientationHorizontal = 0;

} // namespace

TextboxItem::TextboxItem(const QString& name, const QString& label) : SurveyItem(name, label, ElementType::textbox)
{
    initializeMembers();
}

TextboxItem::TextboxItem(Element* owner, const QString& name) : SurveyItem(owner, name, ElementType::textbox)
{
    initializeMembers();
}

TextboxItem::~TextboxItem()
{
    // A control still held when the item dies is freed here; after release the pointer is null and
    // this does nothing.
    delete control;
}

void TextboxItem::initializeMembers()
{
    // This width serves only when the item has no width of its own, and layoutControls caps it at
    // the space available.
    defaultBoxWidth = new Expression(this, 15.0, VTExtent::Pct);
    TextboxItem::registerProperties();
}

void TextboxItem::registerProperties()
{
    for (int id : {PropertyId::textboxheight, PropertyId::textboxwidth, PropertyId::maxvalue, PropertyId::minvalue,
                   PropertyId::maxchars, PropertyId::minchars, PropertyId::defaultresponse})
        registerProperty(id, false, -1, -1);
}

int TextboxItem::parseAttribute(AttributeSetting& setting)
{
    const QString& value = setting.value;
    switch (setting.id) {
    case AttributeId::mask: {
        // parseMask needs somewhere to put the keyboard kind, but this item keeps only the masks.
        int keyboardKind = 0;
        return parseMask(value, masks, keyboardKind);
    }
    case AttributeId::maxchars:
        // Character counts carry no unit, whereas the box size below is read in percent by
        // default.
        maximumCharacters = new Expression(this, value, VTExtent::None);
        return value.size();
    case AttributeId::minchars:
        minimumCharacters = new Expression(this, value, VTExtent::None);
        return value.size();
    case AttributeId::multiline:
        return parseBoolean(value, multiline);
    case AttributeId::range:
        return parseRange(value, minimumValue, maximumValue);
    case AttributeId::textboxsize:
        return parseSize(value, boxWidth, boxHeight, VTExtent::Pct);
    default:
        return SurveyItem::parseAttribute(setting);
    }
}

// ---- Layout ----

bool TextboxItem::layoutControls(bool nested)
{
    Rect line;
    // Measuring the whole alphabet in both cases gives a line height with room for tall letters
    // and descenders, whatever is typed later.
    if (!measureTextBlock(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"), responseFont(), line,
                          monitor, true))
        return false;
    // A given width is used as it stands, while the default is held to the layout width: a default
    // of 400 pixels in bounds 300 wide becomes 300.
    const int w = boxWidth ? boxWidth->evaluatePixels(monitor, false)
                           : std::min(defaultBoxWidth->evaluatePixels(monitor, false), layoutBounds.w);
    // Without a given height the box is one line plus 6 pixels, so a 20 pixel line makes a box 26
    // high.
    const int h = boxHeight ? boxHeight->evaluatePixels(monitor, true) : line.h + 6;
    const int gap = fontHeight();
    const int itemBottom = itemRect.y + itemRect.h;
    if (orientation == kOrientationHorizontal) {
        // This is the height from the top of the caption to the bottom of the subcaption, and it
        // decides how the box lines up. With a box 26 high, a block of 20 puts the box at the
        // item's top, while a block of 60 sets it level with the item's bottom.
        const int captionBlock = subcaptionRect.y + subcaptionRect.h - captionRect.y;
        boxRect = Rect{itemRect.x + itemRect.w + gap, captionBlock < h ? itemRect.y : itemBottom - h, gap + w, h};
        const int l = gap + w;
        // When the box would pass the right edge, the captions are laid out again in what the box
        // leaves: in bounds of 600 with l at 200 they get 400. The second test keeps that
        // remainder above zero.
        if (boxRect.x + boxRect.w > layoutBounds.x + layoutBounds.w && layoutBounds.w > l) {
            itemRect.w -= l;
            if (!layoutCaption(layoutBounds.w - l) || !layoutSubcaption(layoutBounds.w - l))
                return false;
            // Narrower captions may wrap and grow taller, so the box is placed afresh. The nested
            // flag allows a single repeat, which keeps the recursion from running on when the box
            // still does not fit.
            if (!nested)
                return layoutControls(true);
        }
    } else {
        boxRect = Rect{itemRect.x, itemBottom + gap, w, h};
    }
    // The item's rectangle grows to take in the box, so code that uses it sees the full extent of
    // the question.
    uniteRects(itemRect, boxRect);
    return true;
}

bool TextboxItem::prepare(SurveyPage* onPage, int questionNumber, int y)
{
    // Only the control object is made here, and one left from before is used again. Its widget
    // waits for showControls.
    if (!control)
        control = new TextboxControl(this, this);
    return SurveyItem::prepare(onPage, questionNumber, y);
}

bool TextboxItem::showControls()
{
    if (!control)
        return false;
    // Typing is filtered by the first mask alone, or by an empty expression when there is none;
    // the other masks count only in validateResponse.
    return control->create(multiline, boxRect, responseFont(), masks.isEmpty() ? QRegExp() : masks.first(),
                           maximumCharacters);
}

bool TextboxItem::draw()
{
    if (!SurveyItem::draw())
        return false;
    if (GraphicsBase* display = currentGraphics)
        display->eraseScreenRect(boxRect, monitor);
    return true;
}

bool TextboxItem::clearArea()
{
    // The result is that of the base clearing; filling the box area does not affect it.
    const bool cleared = SurveyItem::clearArea();
    if (GraphicsBase* display = currentGraphics)
        display->fillBackBufferRect(boxRect, scriptScreenColour(), monitor);
    return cleared;
}

bool TextboxItem::updateControls()
{
    // The widget is hidden, not deleted, so hasControl stays true and the answer can still be read
    // from it until release.
    if (control)
        control->hide();
    return true;
}

bool TextboxItem::resetLayout()
{
    SurveyItem::resetLayout();
    boxRect = Rect();
    return true;
}

bool TextboxItem::mapToScreen()
{
    SurveyItem::mapToScreen();
    if (GraphicsBase* display = currentGraphics)
        display->canvasToWindow(&boxRect, monitor);
    return true;
}

void TextboxItem::release()
{
    if (!prepared)
        return;
    SurveyItem::release();
    // From here on the widget's text is gone, and responseText returns what was last cached.
    delete control;
    control = nullptr;
}

bool TextboxItem::hasControl() const
{
    // Both tests are needed: the control object can exist before its widget is made, or after the
    // widget went with its parent window.
    return control && control->exists();
}

void TextboxItem::setFocus()
{
    if (control)
        control->setFocus();
}

void TextboxItem::setEnabled(bool on)
{
    if (GraphicsBase* display = currentGraphics)
        display->eraseScreenRect(boxRect, monitor);
    // The box is made or moved before it is enabled, because enabling has no effect while there is
    // no widget.
    showControls();
    enableControl(on);
}

void TextboxItem::enableControl(bool on)
{
    if (control)
        control->enable(on);
}

// ---- Answers ----

void TextboxItem::cacheResponses()
{
    if (!hasControl())
        return;
    // getText leaves its argument alone when the box is empty, so without this clearing an answer
    // the participant had deleted would come back from the cache.
    _cachedResponse.clear();
    control->getText(_cachedResponse);
}

QString TextboxItem::responseText(int)
{
    cacheResponses();
    return _cachedResponse;
}

void TextboxItem::setResponse(int, const QString& text)
{
    // With a live box the cache is not touched here; it catches up the next time the answer is
    // read.
    if (hasControl())
        control->setText(text);
    else
        _cachedResponse = text;
}

void TextboxItem::makeMonkeyResponse()
{
    // A script's own monkey responses are used when given, otherwise a fixed word. The text goes
    // in past the typing filter, so validateResponse may still refuse it.
    const QString text = monkeyResponse ? expandItemText(this, monkeyResponse->selectNext(false).toString())
                                        : QStringLiteral("monkey");
    if (control)
        control->setText(text);
}

bool TextboxItem::validateResponse()
{
    // An item that is not required passes at once, so its masks, range and limits are not applied,
    // even to an answer that was typed.
    if (!_fRequired)
        return true;
    if (admitsNoAnswer(this))
        return true;
    const QString answer = responseText(0);
    if (!masks.isEmpty()) {
        bool matched = false;
        for (const QRegExp& mask : qAsConst(masks)) {
            // Matching records its captures in the QRegExp object, so a copy keeps the stored mask
            // unchanged. The whole answer has to match, and one fitting mask out of several is
            // enough.
            QRegExp matcher(mask);
            if (matcher.exactMatch(answer)) {
                matched = true;
                break;
            }
        }
        if (!matched)
            return false;
    }
    // The range counts only when both bounds are set, and the bounds themselves are allowed: for 1
    // to 10, " 7 " and "10" pass, while "10.5" and "ten" are refused.
    if (minimumValue && maximumValue) {
        bool isNumber = false;
        const double number = readLocaleNumber(answer.trimmed(), &isNumber);
        if (!isNumber)
            return false;
        ExpressionValue low;
        ExpressionValue high;
        minimumValue->evaluate(low);
        maximumValue->evaluate(high);
        if (number < low.toDouble() || number > high.toDouble())
            return false;
    }
    ExpressionValue limit;
    // The answer's length is taken untrimmed, so with a minimum of 3 "ab" is refused and "ab "
    // passes. A limit that cannot be evaluated is not applied.
    if (minimumCharacters && minimumCharacters->evaluate(limit) && answer.size() < limit.toInt64())
        return false;
    if (maximumCharacters && maximumCharacters->evaluate(limit) && answer.size() > limit.toInt64())
        return false;
    return SurveyItem::validateResponse();
}

bool TextboxItem::checkOnLeave()
{
    // An empty caption rectangle, as before layout, leaves no area to repaint, so the check is
    // skipped and the answer passes for now.
    if (captionRect.w <= 0 || captionRect.h <= 0)
        return true;
    const bool valid = checkResponse();
    GraphicsBase* display = currentGraphics;
    if (display && page && page->surface) {
        // Only the caption's area is copied from the page's surface, which leaves the rest of the
        // picture as it was.
        page->showOnBackBuffer(captionRect);
        display->present(0);
    }
    return valid;
}

// ---- Properties ----

bool TextboxItem::getProperty(const Property& property, ExpressionValue& out)
{
    switch (property.id()) {
    case PropertyId::textboxheight:
        return readSetting(boxHeight, boxRect.h, out);
    case PropertyId::textboxwidth:
        return readSetting(boxWidth, boxRect.w, out);
    case PropertyId::maxvalue:
        return readSettingOrZero(maximumValue, out);
    case PropertyId::minvalue:
        return readSettingOrZero(minimumValue, out);
    case PropertyId::maxchars:
        return readSettingOrZero(maximumCharacters, out);
    case PropertyId::minchars:
        return readSettingOrZero(minimumCharacters, out);
    case PropertyId::defaultresponse:
        if (defaultResponse)
            return defaultResponse->evaluate(out);
        // An item without a default reads as an empty string, and the read still succeeds.
        out.setString(QString());
        return true;
    default:
        return SurveyItem::getProperty(property, out);
    }
}

bool TextboxItem::setProperty(const Property& property, const ExpressionValue& value)
{
    // The units passed match those in parseAttribute: percent for the box size, none for values
    // and character counts.
    switch (property.id()) {
    case PropertyId::textboxheight:
        return writeSetting(this, boxHeight, VTExtent::Pct, value);
    case PropertyId::textboxwidth:
        return writeSetting(this, boxWidth, VTExtent::Pct, value);
    case PropertyId::maxvalue:
        return writeSetting(this, maximumValue, VTExtent::None, value);
    case PropertyId::minvalue:
        return writeSetting(this, minimumValue, VTExtent::None, value);
    case PropertyId::maxchars:
        return writeSetting(this, maximumCharacters, VTExtent::None, value);
    case PropertyId::minchars:
        return writeSetting(this, minimumCharacters, VTExtent::None, value);
    case PropertyId::defaultresponse:
        // The expression is made on the first write and reused by later ones.
        if (!defaultResponse)
            defaultResponse = new Expression(this);
        return defaultResponse->setValue(value);
    default:
        return SurveyItem::setProperty(property, value);
    }
}

} // namespace survey
} // namespace vortelan
