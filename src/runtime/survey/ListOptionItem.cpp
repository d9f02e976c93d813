/*
 * Runs the life of a list-like control for the item kinds that supply the control itself through
 * virtual hooks. prepare() makes a new control object, layoutControls() sizes and places the list
 * area, showControls() fills the control, and release() drops it. Rows follow the display order
 * while answers are looked up by option index, so positionOf() has to translate between them.
 * While no control exists, _cachedResponse stands in for the answer.
 */
#include "runtime/survey/ListOptionItem.h"

#include "runtime/base/RandomGenerator.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/AttributeSetting.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"
#include "runtime/model/VTExtent.h"
#include "runtime/selection/List.h"
#include "runtime/survey/ItemHelpers.h"

namespace vortelan {
namespace survey {

namespace {

constexpr int kOrientationHorizontal = 0;

} // namespace

ListOptionItem::ListOptionItem(const QString& name, const QString& label, int type) : OptionItem(name, label, type)
{
    ListOptionItem::registerProperties();
}

ListOptionItem::~ListOptionItem() = default;

void ListOptionItem::registerProperties()
{
    registerProperty(PropertyId::listheight, false, -1, -1);
    registerProperty(PropertyId::listwidth, false, -1, -1);
}

int ListOptionItem::parseAttribute(AttributeSetting& setting)
{
    if (setting.id == AttributeId::listsize)
        return parseSize(setting.value, listWidth, listHeight, VTExtent::Pct);
    return OptionItem::parseAttribute(setting);
}

bool ListOptionItem::prepare(SurveyPage* onPage, int questionNumber, int y)
{
    // A new preparation starts with a new control object, because a used one may still hold the
    // rows of the last showing. Repeated calls on a prepared item keep the control and with it the
    // choice.
    if (!prepared) {
        deleteControl();
        newControl();
    }
    return OptionItem::prepare(onPage, questionNumber, y);
}

void ListOptionItem::release()
{
    if (!prepared)
        return;
    // The base releases first, while the control still exists; after deleteControl() the answer
    // can come only from the cache.
    OptionItem::release();
    deleteControl();
}

bool ListOptionItem::layoutControls(bool nested)
{
    // The order is settled once, so a second run, or the nested one below, does not reshuffle the
    // options.
    if (_displayOrder.isEmpty())
        orderOptions();
    // Each run stacks fresh rectangles: a second run must not grow the list by the first one's.
    _optionRects.clear();
    _optionsArea = Rect();
    measureOptions();
    if (!layoutVertical())
        return false;
    // The written size counts only when both width and height are set; with one alone the area
    // measured from the stacked options is used.
    if (listWidth && listHeight) {
        _optionsArea.w = listWidth->evaluatePixels(monitor, false);
        _optionsArea.h = listHeight->evaluatePixels(monitor, true);
    } else {
        fitListArea();
    }
    if (orientation == kOrientationHorizontal) {
        const int gap = fontHeight();
        const int h = besideCaptionHeight();
        const int captionBlock = subcaptionRect.y + subcaptionRect.h - captionRect.y;
        _optionsArea.x = itemRect.x + itemRect.w + gap;
        // A caption block lower than the list lines both up at the top; otherwise the list sits at
        // the bottom. For an item at y 100, 80 high, a list height of 28 gives y 152.
        _optionsArea.y = captionBlock < h ? itemRect.y : itemRect.y + itemRect.h - h;
        const int f = _optionsArea.w + gap;
        const int boundsRight = layoutBounds.x + layoutBounds.w;
        // When the list would pass the right bound, the caption is wrapped narrower and the layout
        // is run again. With bounds 800 wide from 0, an item 700 wide, a list of 150 and a gap of
        // 20, f is 170 and the list would end at 870. The item shrinks to x 170, width 360, and
        // the captions get 630. The test against f keeps that width positive.
        if (!nested && _optionsArea.x + _optionsArea.w > boundsRight && layoutBounds.w > f) {
            // Taking f off both sides would make the width negative here, so the rectangle
            // collapses to its middle instead.
            if (itemRect.w < 2 * f) {
                itemRect.x += itemRect.w / 2;
                itemRect.w = 0;
            } else {
                itemRect.x += f;
                itemRect.w -= 2 * f;
            }
            if (!layoutCaption(layoutBounds.w - f) || !layoutSubcaption(layoutBounds.w - f))
                return false;
            // Passing true rules out another narrowing, so the recursion goes one level deep at
            // most.
            return layoutControls(true);
        }
        uniteRects(itemRect, _optionsArea);
        return true;
    }
    reserveListArea();
    return true;
}

bool ListOptionItem::showControls()
{
    QStringList texts;
    QStringList values;
    // The rows are gathered by display position, which is what lets setResponse() and
    // makeMonkeyResponse() pass a position to selectRow().
    for (int p = 0; p < _options.size(); ++p) {
        QString text;
        QString value;
        if (!optionTextAt(p, text) || !optionValueAt(p, value))
            return false;
        texts.append(text);
        values.append(value);
    }
    // A control that cannot be made leaves the item with its cached answer.
    createControl(texts, values);
    return true;
}

bool ListOptionItem::draw()
{
    if (!SurveyItem::draw())
        return false;
    if (GraphicsBase* display = currentGraphics)
        display->eraseScreenRect(_optionsArea, monitor);
    return true;
}

bool ListOptionItem::clearArea()
{
    const bool cleared = SurveyItem::clearArea();
    if (GraphicsBase* display = currentGraphics)
        display->fillBackBufferRect(_optionsArea, scriptScreenColour(), monitor);
    return cleared;
}

bool ListOptionItem::updateControls()
{
    hideControl();
    return true;
}

bool ListOptionItem::hasControl() const
{
    return controlExists();
}

QString ListOptionItem::responseText(int)
{
    // The cache is refreshed from the control on each call, so the answer is current even if
    // nothing else asked for it.
    cacheResponses();
    return _cachedResponse;
}

void ListOptionItem::setResponse(int index, const QString& text)
{
    if (index != 0)
        return;
    // A text that is not the value of an option is ignored and the present choice stays.
    const int k = indexOfValue(text);
    if (k == -1)
        return;
    // With no window to select in, the text is kept as the answer; a later cacheResponses() leaves
    // it alone until a control exists.
    if (!controlExists()) {
        _cachedResponse = text;
        return;
    }
    const int p = positionOf(k);
    if (p >= 0 && p < _options.size())
        selectRow(p);
}

void ListOptionItem::makeMonkeyResponse()
{
    const int n = int(_options.size());
    if (n == 0)
        return;
    int row = 0;
    if (monkeyResponse) {
        // The wanted text is compared with the options' captions, not their values. If none
        // matches, row stays 0 and the first row is chosen.
        const QString wanted = expandItemText(this, monkeyResponse->selectNext(false).toString());
        for (int i = 0; i < n; ++i) {
            if (optionText(i) == wanted) {
                row = positionOf(i);
                break;
            }
        }
    } else {
        RandomGenerator generator;
        // The remainder brings the draw into the rows: with 5 options, a draw of 13 selects row 3.
        row = generator.uniform(0, 32767) % n;
    }
    selectRow(row);
}

bool ListOptionItem::getProperty(const Property& property, ExpressionValue& out)
{
    switch (property.id()) {
    case PropertyId::listheight:
        return readSetting(listHeight, _optionsArea.h, out);
    case PropertyId::listwidth:
        return readSetting(listWidth, _optionsArea.w, out);
    default:
        return OptionItem::getProperty(property, out);
    }
}

bool ListOptionItem::setProperty(const Property& property, const ExpressionValue& value)
{
    switch (property.id()) {
    case PropertyId::listheight:
        // A size first written as a property carries no unit, unlike /listsize, which hands pct to
        // parseSize().
        return writeSetting(this, listHeight, VTExtent::None, value);
    case PropertyId::listwidth:
        return writeSetting(this, listWidth, VTExtent::None, value);
    default:
        return OptionItem::setProperty(property, value);
    }
}

} // namespace survey
} // namespace vortelan
