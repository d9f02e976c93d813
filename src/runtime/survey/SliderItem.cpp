/*
 * Lays out, shows and reads a slider with a row or column of labels. Layout places the labels
 * first and derives from them the offset of the bar, so that the two line up. prepare() makes the
 * SliderControl, showControls() gives it a window at sliderRect, and release() deletes both. While
 * the window exists the answer comes from the thumb, and on a required item only once the changed
 * flag is set; without a window the cached text stands.
 */
#include "runtime/survey/SliderItem.h"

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
#include "runtime/survey/SliderControl.h"
#include "runtime/survey/ItemHelpers.h"
#include "runtime/survey/SurveyPage.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vortelan {
namespace survey {

namespace {

constexpr int kOrientationVertical = 2;

// A missing expression and one that fails to evaluate both give the fallback, so callers need not
// tell them apart.
int integerOf(Expression* expression, int fallback)
{
    if (!expression)
        return fallback;
    ExpressionValue value;
    if (!expression->evaluate(value))
        return fallback;
    return int(value.toInt64());
}

} // namespace

SliderItem::SliderItem(const QString& name, const QString& label) : SurveyItem(name, label, ElementType::slider)
{
    // parseAttribute() and the property methods use increment without a null check, so it must
    // exist from here on; minimum, maximum and the two sizes may be null.
    increment = new Expression(this, QStringLiteral("1"), VTExtent::None);
    _fRequired = false;
    SliderItem::registerProperties();
}

SliderItem::~SliderItem()
{
    delete control;
}

void SliderItem::registerProperties()
{
    for (int id : {PropertyId::increment, PropertyId::maxvalue, PropertyId::minvalue, PropertyId::showticks,
                   PropertyId::showtooltips, PropertyId::sliderheight, PropertyId::sliderwidth, PropertyId::label})
        registerProperty(id, false, -1, -1);
}

void SliderItem::registerLabelProperties()
{
    // Only indexes beyond those already registered are added: with 3 registered and 5 labels now,
    // 4 and 5. They stay registered when the list shrinks, and getProperty() and setProperty()
    // turn them down by their own range check.
    for (int i = m_registeredLabels + 1; i <= labels.size(); ++i)
        registerProperty(PropertyId::label, false, i, -1);
    m_registeredLabels = std::max(m_registeredLabels, int(labels.size()));
}

int SliderItem::parseAttribute(AttributeSetting& setting)
{
    const QString& value = setting.value;
    switch (setting.id) {
    case AttributeId::range:
        return parseRange(value, minimum, maximum);
    case AttributeId::increment:
        increment->setText(value);
        return value.size();
    case AttributeId::labels: {
        const int result = parseTextList(value, labels);
        registerLabelProperties();
        return result;
    }
    case AttributeId::showticks:
    case AttributeId::showtooltips: {
        bool on = false;
        const int result = parseBoolean(value, on);
        if (result >= 0)
            (setting.id == AttributeId::showticks ? showTicks : showToolTips) = on ? 1 : 0;
        return result;
    }
    case AttributeId::slidersize:
        return parseSize(value, sliderWidthSize, sliderHeightSize, VTExtent::Pct);
    default:
        return SurveyItem::parseAttribute(setting);
    }
}

int SliderItem::minimumValue()
{
    return integerOf(minimum, 0);
}

int SliderItem::maximumValue()
{
    return integerOf(maximum, 100);
}

int SliderItem::middleValue()
{
    // Added as doubles, so two large ints cannot overflow. The range 1 to 10 gives 5.5 and so 6,
    // which is also where SliderControl::create() first puts the thumb.
    return roundHalfAway((double(minimumValue()) + double(maximumValue())) / 2.0);
}

int SliderItem::sliderWidth()
{
    if (sliderWidthSize)
        return sliderWidthSize->evaluatePixels(monitor, false);
    return orientation == kOrientationVertical ? barThickness() : 200;
}

int SliderItem::sliderHeight()
{
    if (sliderHeightSize)
        return sliderHeightSize->evaluatePixels(monitor, true);
    return orientation == kOrientationVertical ? 200 : barThickness();
}

// ---- Layout ----

bool SliderItem::measureLabel(const QString& text, Rect& rect)
{
    const QString shown = expandItemText(this, text);
    // An empty label succeeds with the rectangle untouched; layoutLabels() relies on its height
    // still being 0.
    if (shown.isEmpty())
        return true;
    GraphicsBase* display = currentGraphics;
    if (!display)
        return false;
    int w = rect.w;
    int h = 0;
    // A rectangle of zeros asks for the natural size: the text is measured against the whole
    // canvas instead of a given width. layoutLabels() measures single words this way.
    if (rect.x == 0 && rect.y == 0 && rect.w == 0) {
        w = display->canvasWidth(monitor);
        h = display->canvasHeight(monitor);
    }
    if (!display->measureText(shown, responseFont(), 0, &w, &h, monitor))
        return false;
    rect.w = w;
    rect.h = h;
    return true;
}

bool SliderItem::layoutControls(bool)
{
    return orientation == kOrientationVertical ? layoutVertical() : layoutHorizontal();
}

bool SliderItem::layoutLabels(bool vertical, int barWidth, int barLength, int& offset)
{
    const int gap = fontHeight();
    const int itemBottom = itemRect.y + itemRect.h;
    const int boundsRight = layoutBounds.x + layoutBounds.w;
    labelRects.clear();
    labelArea = Rect();
    offset = 0;
    const int n = int(labels.size());
    if (n == 0) {
        labelArea = Rect{layoutBounds.x, itemBottom + gap, layoutBounds.w, itemRect.h + gap};
        return true;
    }
    // Each label is centred on its place along the bar, the first and the last 15 pixels in from its
    // ends; the bar moves along by half the first label, so that no label stands out before the item.
    // Side by side, a label wraps within its share of the bar, and one that still reaches into the
    // one before (a single long word) moves along past it: drawn over each other, each erased the end
    // of the one before.
    const double step = n > 1 ? double(barLength - 30) / (n - 1) : 0.0;
    constexpr int apart = 4;
    // With a 200 pixel bar and 5 labels the step is 170 / 4 = 42.5, and the share is 42 - 4 = 38
    // pixels. A share of 0, in a column or for a single label, leaves the label all the room up to
    // the right bound.
    const int share = !vertical && n > 1 ? std::max(1, int(step) - apart) : 0;
    int reach = std::numeric_limits<int>::min();
    for (int i = 0; i < n; ++i) {
        const int along = roundHalfAway(i * step);
        const int x = vertical ? layoutBounds.x + barWidth + 1 : layoutBounds.x + along;
        Rect r{x, vertical ? itemBottom + gap + along : itemBottom + 2, boundsRight - x, 0};
        if (share > 0) {
            // Wrapped between words only: a word wider than the share keeps its letters together.
            int widest = 0;
            for (const QString& word : labels.at(i).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                Rect one;
                if (!measureLabel(word, one))
                    return false;
                widest = std::max(widest, one.w);
            }
            r.w = std::min(r.w, std::max(share, widest));
        }
        if (!measureLabel(labels.at(i), r))
            return false;
        // The first label fixes the offset for the others and, as the out parameter, for the bar.
        // If it is 40 wide, the offset is 20; a second one 60 wide at 43 along starts at 43 + 20 -
        // 30 + 15 = 48. Its centre is then at 78, which is 58 pixels along a bar that starts at
        // 20.
        const int half = roundHalfAway((vertical ? r.h : r.w) / 2.0);
        if (i == 0)
            offset = half;
        (vertical ? r.y : r.x) += offset - half + 15;
        // An empty label is not measured: it takes no room.
        if (r.h > 0) {
            int& start = vertical ? r.y : r.x;
            // With the same numbers the first label runs from 15 to 55 and reach is 59, so the
            // second moves from 48 to 59.
            start = std::max(start, reach);
            reach = start + (vertical ? r.h + 1 : r.w + apart);
        }
        uniteRects(labelArea, r);
        // Empty labels are appended too, because drawOnPage() pairs rectangles and texts by index.
        labelRects.append(r);
    }
    return true;
}

bool SliderItem::layoutHorizontal()
{
    const int w = std::min(sliderWidth(), layoutBounds.w);
    const int h = sliderHeight();
    int f = 0;
    if (!layoutLabels(false, w, w, f))
        return false;
    // The bar stands below the labels, so they must be laid out first. layoutLabels() reads the
    // bottom of itemRect, which is why itemRect may grow only afterwards.
    const int top = labelArea.y + labelArea.h + fontHeight();
    sliderRect = Rect{layoutBounds.x + f, top, w, std::min(h, barThickness())};
    uniteRects(itemRect, Rect{layoutBounds.x + f, top, w, h});
    uniteRects(itemRect, labelArea);
    return true;
}

bool SliderItem::layoutVertical()
{
    const int h = sliderHeight();
    const int w = std::min(sliderWidth(), layoutBounds.w);
    const int itemBottom = itemRect.y + itemRect.h;
    int f = 0;
    if (!layoutLabels(true, w, h, f))
        return false;
    // f is half the first label's height, so the label places match the bar: at a height of 200
    // the last of several labels aims at 185 below the top of the bar.
    const int top = itemBottom + fontHeight() + f;
    sliderRect = Rect{layoutBounds.x, top, std::min(w, barThickness()), h};
    // The labels stand right of the bar and are not part of the item.
    uniteRects(itemRect, Rect{layoutBounds.x, top, w, h});
    return true;
}

// ---- Page life ----

bool SliderItem::prepare(SurveyPage* onPage, int questionNumber, int y)
{
    // The SliderControl has no window yet; until showControls() makes one, hasControl() is false
    // and setResponse() goes to the cache.
    if (!control)
        control = new SliderControl(this);
    return SurveyItem::prepare(onPage, questionNumber, y);
}

bool SliderItem::showControls()
{
    if (!control)
        return false;
    // The range and increment take effect only when the window is made. Later calls just place it,
    // check the ticks again and clear the changed flag.
    return control->create(sliderRect, responseFont(), orientation == kOrientationVertical, showTicks, showToolTips,
                           minimumValue(), maximumValue(), integerOf(increment, 1));
}

bool SliderItem::draw()
{
    // Expanded anew on each draw, and before the base class draws, since drawOnPage() takes its
    // texts from shownLabels.
    shownLabels.clear();
    for (const QString& label : qAsConst(labels))
        shownLabels.append(expandItemText(this, label));
    if (!SurveyItem::draw())
        return false;
    if (GraphicsBase* display = currentGraphics)
        display->eraseScreenRect(sliderRect, monitor);
    return true;
}

bool SliderItem::drawOnPage()
{
    if (!SurveyItem::drawOnPage())
        return false;
    GraphicsBase* display = currentGraphics;
    if (!display)
        return false;
    const bool rightToLeft = isRightToLeft();
    const ColorValue colour = textColor();
    const ColorValue background = scriptScreenColour();
    // A label appended after the last layout has a text but no rectangle, so the shorter list sets
    // the end.
    for (int i = 0; i < shownLabels.size() && i < labelRects.size(); ++i) {
        const QString& text = shownLabels.at(i);
        if (text.isEmpty())
            continue;
        const Rect& r = labelRects.at(i);
        if (!display->drawText(text, colour, background, false, 0, responseFont(), r, &r, rightToLeft,
                               page ? page->surface : nullptr, monitor))
            return false;
    }
    return true;
}

bool SliderItem::clearArea()
{
    const bool cleared = SurveyItem::clearArea();
    if (GraphicsBase* display = currentGraphics)
        display->fillBackBufferRect(sliderRect, scriptScreenColour(), monitor);
    return cleared;
}

bool SliderItem::updateControls()
{
    // Hidden, not deleted: the position of the thumb can still be read.
    if (control)
        control->hide();
    return true;
}

bool SliderItem::resetLayout()
{
    SurveyItem::resetLayout();
    sliderRect = Rect();
    labelArea = Rect();
    labelRects.clear();
    return true;
}

bool SliderItem::mapToScreen()
{
    SurveyItem::mapToScreen();
    if (GraphicsBase* display = currentGraphics) {
        // Converted in place: a second call without a fresh layout would map the same rectangles
        // twice.
        display->canvasToWindow(&labelArea, monitor);
        display->canvasToWindow(&sliderRect, monitor);
        for (Rect& r : labelRects)
            display->canvasToWindow(&r, monitor);
    }
    return true;
}

void SliderItem::release()
{
    if (!prepared)
        return;
    SurveyItem::release();
    // The window goes with the control. The null pointer lets prepare() make a new one, keeps the
    // destructor from deleting it twice, and leaves the cached answer as the one that counts.
    delete control;
    control = nullptr;
}

bool SliderItem::hasControl() const
{
    return control && control->exists();
}

void SliderItem::setFocus()
{
    if (control)
        control->setFocus();
}

// ---- Answers ----

void SliderItem::cacheResponses()
{
    if (!hasControl())
        return;
    _cachedResponse.clear();
    const auto flag = [](bool on) { return on ? "true" : "false"; };
    qDebug().noquote() << "SliderItem::cacheResponses() _fRequired=" << flag(_fRequired)
                       << " hasUserChangedValue=" << flag(control->changed);
    // The cache is already cleared, so a required slider that was not moved has an empty answer.
    // Otherwise the resting place counts: an untouched slider from 0 to 100 gives "50".
    if (_fRequired && !control->changed)
        return;
    const int p = control->position();
    _cachedResponse = QString::number(p);
    qDebug().noquote() << "\tposition=" << p << " _cachedResponse=" << QStringLiteral("\"%1\"").arg(_cachedResponse);
}

QString SliderItem::responseText(int)
{
    cacheResponses();
    return _cachedResponse;
}

void SliderItem::setResponse(int index, const QString& text)
{
    if (!hasControl()) {
        _cachedResponse = text;
        return;
    }
    bool isInteger = false;
    const int position = text.trimmed().toInt(&isInteger, 10);
    // Text that is no whole number, such as "7.5", and any index but 0 put the thumb in the
    // middle. setPosition() also clears the changed flag, so on a required item a position set
    // here is no answer until the participant moves the thumb.
    control->setPosition(index == 0 && isInteger ? position : middleValue());
}

void SliderItem::makeMonkeyResponse()
{
    if (!control)
        return;
    int position = 0;
    if (monkeyResponse) {
        bool isInteger = false;
        position = expandItemText(this, monkeyResponse->selectNext(false).toString()).trimmed().toInt(&isInteger, 10);
        if (!isInteger)
            position = 0;
    } else {
        // A maximum below the minimum draws between the two all the same.
        RandomGenerator generator;
        position = generator.uniform(minimumValue(), maximumValue());
    }
    control->setPosition(position);
    // Must follow setPosition(), which clears the flag; without it a required item would report no
    // answer.
    control->changed = true;
}

// ---- Properties ----

bool SliderItem::getProperty(const Property& property, ExpressionValue& out)
{
    const int index = property.index();
    switch (property.id()) {
    case PropertyId::increment:
        return increment->evaluate(out);
    case PropertyId::maxvalue:
        out.setInt(maximumValue());
        return true;
    case PropertyId::minvalue:
        out.setInt(minimumValue());
        return true;
    case PropertyId::showticks:
        out.setInt(showTicks);
        return true;
    case PropertyId::showtooltips:
        out.setInt(showToolTips);
        return true;
    // Reads back in pixels, whatever expression setProperty() stored.
    case PropertyId::sliderheight:
        out.setInt(sliderHeight());
        return true;
    case PropertyId::sliderwidth:
        out.setInt(sliderWidth());
        return true;
    case PropertyId::label:
        if (index < 0) {
            out.clear();
            return true;
        }
        // Label indexes start at 1; 0 and anything past the last label fail.
        if (index < 1 || index > labels.size())
            return false;
        out.setQuotedString(expandItemText(this, labels.at(index - 1)));
        return true;
    default:
        return SurveyItem::getProperty(property, out);
    }
}

bool SliderItem::setProperty(const Property& property, const ExpressionValue& value)
{
    const int index = property.index();
    switch (property.id()) {
    case PropertyId::increment:
        return increment->setValue(value);
    case PropertyId::maxvalue:
        return writeSetting(this, maximum, VTExtent::None, value);
    case PropertyId::minvalue:
        return writeSetting(this, minimum, VTExtent::None, value);
    case PropertyId::sliderheight:
        return writeSetting(this, sliderHeightSize, VTExtent::Pct, value);
    case PropertyId::sliderwidth:
        return writeSetting(this, sliderWidthSize, VTExtent::Pct, value);
    case PropertyId::showticks:
        // Any number is kept here, while the attribute stores 0 or 1; SliderControl takes all but
        // 0 as on.
        showTicks = int(value.toInt64());
        return true;
    case PropertyId::showtooltips:
        showToolTips = int(value.toInt64());
        return true;
    case PropertyId::label:
        if (index < 0) {
            labels.append(value.toString());
            registerLabelProperties();
            return true;
        }
        if (index < 1 || index > labels.size())
            return false;
        labels[index - 1] = value.toString();
        return true;
    default:
        return SurveyItem::setProperty(property, value);
    }
}

} // namespace survey
} // namespace vortelan
