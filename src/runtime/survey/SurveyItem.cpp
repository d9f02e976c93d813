/*
 * Supplies what survey questions have in common: reading their settings, laying out and painting
 * the caption block, and judging the answer. prepare builds the layout in canvas coordinates from
 * the top down, growing itemRect as each part is placed, and ends by converting the rectangles for
 * the window. Drawing and checking use those rectangles and the expanded texts, so they need a
 * finished prepare. Controls and answers come from the item kinds through virtual operations such
 * as layoutControls and responseText. checkResponse leaves its result in captionMarked for later
 * drawing, and release caches the answer and empties the layout.
 */
#include "runtime/survey/SurveyItem.h"

#include "runtime/base/MessagePosting.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/display/RunWindow.h"
#include "runtime/display/VTFont.h"
#include "runtime/expressions/Expression.h"
#include "runtime/input/Input.h"
#include "runtime/input/ResponseRecord.h"
#include "runtime/input/ResponseValues.h"
#include "runtime/model/AttributeSetting.h"
#include "runtime/model/ColorValue.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"
#include "runtime/model/VTExtent.h"
#include "runtime/survey/ItemHelpers.h"
#include "runtime/survey/SurveyPage.h"

namespace vortelan {
namespace survey {

namespace {

bool isAutomaticResponder()
{
    // A range test with both ends included, so it depends on the order of the run mode
    // enumerators: a mode inserted between these two counts as automatic as well. Without a
    // current script the answer is false.
    return currentScript && currentScript->monkeyMode >= Script::RunModeMonkey
        && currentScript->monkeyMode <= Script::RunModeScreenCapture;
}

} // namespace

SurveyItem::SurveyItem(const QString& name, const QString& label, int type) : Element(name, label, type)
{
    initializeItem();
}

SurveyItem::SurveyItem(Element* owner, const QString& name, int type) : Element(owner, name, NameFromParent, type)
{
    initializeItem();
}

SurveyItem::~SurveyItem()
{
    // Members that were never set are null, which delete accepts. A page's font returned by
    // itemFont, responseFont or subcaptionFont is not stored in these members by those methods, so
    // the page keeps its own.
    delete font;
    delete ownFont;
    delete responseFontValue;
    delete ownResponseFont;
    delete subcaptionFontValue;
    delete ownSubcaptionFont;
    delete textColorValue;
}

void SurveyItem::initializeItem()
{
    captionGap = new Expression(this, 1.5, VTExtent::Pct);
    subcaptionGap = new Expression(this, 0.5, VTExtent::Pct);
    correctResponses = new CorrectResponseValues(this);
    // Linked to the correct set only once /correctresponse is given.
    validResponses = new ValidResponseValues(this, nullptr);
    // Runs during construction, when a derived kind's override cannot be reached yet; the
    // qualified name makes that plain. A kind with further properties has to register them from
    // its own constructor.
    SurveyItem::registerProperties();
}

// ---- Attributes and properties ------------------------------------------------------------------

int SurveyItem::parseAttribute(AttributeSetting& setting)
{
    const QString& value = setting.value;
    switch (setting.id) {
    case AttributeId::caption:
        return parseText(value, m_caption);
    case AttributeId::subcaption:
        return parseText(value, subcaption);
    case AttributeId::correctresponse:
        // The link is made before the value is parsed, so it is in place whatever parsing returns.
        validResponses->correctValues = correctResponses;
        return parseResponseValues(value, *correctResponses, InputKind::SurveyPage);
    case AttributeId::validresponse:
        return parseResponseValues(value, *validResponses, InputKind::SurveyPage);
    case AttributeId::defaultresponse:
        defaultResponse = new Expression(this, value.trimmed(), -1);
        return 0;
    case AttributeId::fontstyle:
        return parseFontStyle(value, monitor, font);
    case AttributeId::responsefontstyle:
        return parseFontStyle(value, monitor, responseFontValue);
    case AttributeId::subcaptionfontstyle:
        return parseFontStyle(value, monitor, subcaptionFontValue);
    case AttributeId::monkeyresponse:
        return parseMonkeyResponse(value, monkeyResponse);
    case AttributeId::orientation: {
        int index = -1;
        const int end = readKeywordSetting(value, 0, orientationNames, orientationNameCount, index);
        if (end < 0)
            return -1;
        // Only the option items lay their options out in equal columns.
        if (index == 1) {
            scriptErrorArg(QStringLiteral("'%1' is not a valid setting."), value.trimmed());
            return -1;
        }
        // Reached only with an accepted keyword, so a rejected one leaves the earlier orientation
        // as it was. Text after a good keyword affects the returned status, not the value stored
        // here.
        orientation = index;
        return checkTrailingText(value, end, -1);
    }
    case AttributeId::position:
        return parsePosition(value, positionX, positionY);
    case AttributeId::required:
        return parseBoolean(value, _fRequired);
    case AttributeId::size:
        return parseSize(value, sizeWidth, sizeHeight, VTExtent::Pct);
    case AttributeId::txcolor:
        return parseNewColor(value, textColorValue);
    default:
        return Element::parseAttribute(setting);
    }
}

void SurveyItem::registerProperties()
{
    // The ids listed here are the ones with a case of their own in getProperty and setProperty; a
    // new property needs its entry in all three places.
    for (int id : {PropertyId::caption, PropertyId::subcaption, PropertyId::fontheight, PropertyId::responsefontheight,
                   PropertyId::subcaptionfontheight, PropertyId::height, PropertyId::width, PropertyId::hposition,
                   PropertyId::vposition, PropertyId::required, PropertyId::response})
        registerProperty(id, false, -1, -1);
}

bool SurveyItem::getProperty(const Property& property, ExpressionValue& out)
{
    switch (property.id()) {
    case PropertyId::caption:
        out.setString(m_caption);
        return true;
    case PropertyId::subcaption:
        out.setString(subcaption);
        return true;
    case PropertyId::fontheight:
    case PropertyId::responsefontheight:
    case PropertyId::subcaptionfontheight: {
        // The effective font is read, not the item's own setting, so an item without /fontstyle
        // reports the height of the font it is really drawn with, which may be its page's.
        VTFontBase* current = property.id() == PropertyId::fontheight ? itemFont()
            : property.id() == PropertyId::responsefontheight          ? responseFont()
                                                                         : subcaptionFont();
        return readFontHeight(current, out);
    }
    case PropertyId::height:
        // itemRect holds the laid-out size and place. After prepare it has been through
        // mapToScreen, after measure it is still in canvas pixels, and after release it is an
        // empty rectangle.
        return readSetting(sizeHeight, itemRect.h, out);
    case PropertyId::width:
        return readSetting(sizeWidth, itemRect.w, out);
    case PropertyId::hposition:
        return readSetting(positionX, itemRect.x, out);
    case PropertyId::vposition:
        return readSetting(positionY, itemRect.y, out);
    case PropertyId::required:
        out.setBool(_fRequired);
        return true;
    case PropertyId::response:
        out.setString(responseText(0));
        return true;
    default:
        return Element::getProperty(property, out);
    }
}

bool SurveyItem::setProperty(const Property& property, const ExpressionValue& value)
{
    switch (property.id()) {
    case PropertyId::caption:
        // Goes through the virtual setCaption, so a kind that overrides it also sees captions
        // written by a script.
        setCaption(value.toString());
        return true;
    case PropertyId::subcaption:
        subcaption = value.toString();
        return true;
    case PropertyId::fontheight:
    case PropertyId::responsefontheight:
    case PropertyId::subcaptionfontheight: {
        const int id = property.id();
        // slot refers to the member itself and may be null, while current is the font in effect
        // and may belong to the page or to another setting. With only /fontstyle given, writing
        // responsefontheight passes a null responseFontValue as slot and font as current.
        VTFont*& slot = id == PropertyId::fontheight ? font
            : id == PropertyId::responsefontheight   ? responseFontValue
                                                     : subcaptionFontValue;
        VTFontBase* current = id == PropertyId::fontheight ? itemFont()
            : id == PropertyId::responsefontheight         ? responseFont()
                                                           : subcaptionFont();
        return writeFontHeight(this, slot, current, monitor, value);
    }
    // Lengths written without their attribute are made in percent, as the page's margins are.
    case PropertyId::height:
        return writeSetting(this, sizeHeight, VTExtent::Pct, value);
    case PropertyId::width:
        return writeSetting(this, sizeWidth, VTExtent::Pct, value);
    case PropertyId::hposition:
        return writeSetting(this, positionX, VTExtent::Pct, value);
    case PropertyId::vposition:
        return writeSetting(this, positionY, VTExtent::Pct, value);
    case PropertyId::required:
        _fRequired = value.toBool();
        return true;
    case PropertyId::response:
        setResponse(0, value.toString());
        return true;
    default:
        return Element::setProperty(property, value);
    }
}

// ---- Effective fonts and colour ---------------------------------------------------------------

VTFontBase* SurveyItem::itemFont()
{
    if (font)
        return font;
    if (page)
        return page->itemFont();
    // Made at the first request and kept, so repeated calls return the same font until the
    // destructor deletes it. Once the item has a page, the page's font is returned instead.
    if (!ownFont)
        ownFont = new VTFont(this, monitor);
    return ownFont;
}

VTFontBase* SurveyItem::responseFont()
{
    if (responseFontValue)
        return responseFontValue;
    // The item's general font comes before the page's response font: /fontstyle on an item also
    // changes its responses, even where the page has a response font of its own.
    if (font)
        return font;
    if (page)
        return page->responseFont();
    if (!ownResponseFont)
        ownResponseFont = new VTFont(this, monitor);
    return ownResponseFont;
}

VTFontBase* SurveyItem::subcaptionFont()
{
    if (subcaptionFontValue)
        return subcaptionFontValue;
    // Same order as in responseFont: the item's general font wins over the page's subcaption font.
    if (font)
        return font;
    if (page)
        return page->subcaptionFont();
    if (!ownSubcaptionFont)
        ownSubcaptionFont = new VTFont(this, monitor);
    return ownSubcaptionFont;
}

ColorValue SurveyItem::textColor()
{
    if (textColorValue)
        return *textColorValue;
    if (page)
        return page->textColor();
    return ColorValue(nullptr, 0xFF000000u);
}

int SurveyItem::pixels(Expression* expression, bool vertical) const
{
    // An unset length counts as 0 pixels, so a caller that wants another default, as
    // layoutPosition does for the width, must test the pointer itself.
    return expression ? expression->evaluatePixels(monitor, vertical) : 0;
}

// ---- Layout -----------------------------------------------------------------------------------

bool SurveyItem::prepare(SurveyPage* on, int questionNumber, int y)
{
    // Set before any layout step, because margins, question numbering and the fallback fonts are
    // all taken from page.
    page = on;
    captionMarked = false;
    // Both response sets have their codes refreshed on each preparation, as release clears the
    // sets.
    if (!correctResponses->refreshCodes(InputKind::SurveyPage) || !validResponses->refreshCodes(InputKind::SurveyPage))
        return false;
    if (!resetLayout() || !layoutPosition(y))
        return false;
    // numberCaption writes shownCaption from the stored caption and expandCaption then expands it
    // in place, so the two cannot be swapped: numbering last would put the unexpanded text back.
    if (!numberCaption(questionNumber) || !expandCaption())
        return false;
    // The caption goes first because the subcaption's top is worked out from the bottom of
    // captionRect.
    if (!layoutCaption(layoutBounds.w) || !layoutSubcaption(layoutBounds.w))
        return false;
    // The controls are placed from itemRect while it is still in canvas coordinates; mapping must
    // come after the last step that adds to the layout.
    if (!layoutControls(false) || !mapToScreen())
        return false;
    // Set only when all the steps have succeeded; release does nothing for an item without this
    // flag.
    prepared = true;
    return true;
}

void SurveyItem::measure(Rect& out, SurveyPage* on, int questionNumber, int y)
{
    // Measuring works on the item's real members: page, the shown texts and the rectangles are
    // overwritten, so a prepare has to follow before the item is drawn.
    page = on;
    // Measured as written: the embedded expressions may not be ready before a run.
    shownSubcaption = subcaption;
    if (resetLayout() && layoutPosition(y) && numberCaption(questionNumber) && layoutCaption(layoutBounds.w)
        && layoutSubcaption(layoutBounds.w))
        layoutControls(false);
    // The first step that fails ends the chain, and the caller then gets whatever itemRect had
    // taken in up to that point.
    out = itemRect;
}

bool SurveyItem::layoutPosition(int y)
{
    GraphicsBase* display = currentGraphics;
    int x = page ? page->leftMargin() : 0;
    // Both coordinates are needed to leave the page's flow; otherwise the left margin and the y
    // passed in are used.
    if (positionX && positionY) {
        x = pixels(positionX, false);
        y = pixels(positionY, true);
    }
    const int canvasWidth = display ? display->canvasWidth(monitor) : 0;
    // Without /size the item reaches to the right margin. On a canvas 1000 wide with margins of
    // 50, x = 50 gives 1000 - 50 - 50 = 900, and a /position at x = 200 gives 1000 - 200 - 50 =
    // 750.
    const int width = sizeWidth ? pixels(sizeWidth, false) : canvasWidth - x - (page ? page->rightMargin() : 0);
    const int height = sizeHeight ? pixels(sizeHeight, true) : 0;
    layoutBounds = Rect{x, y, width, height};
    // Starts without extent at the top left corner; the caption, the subcaption and the controls
    // are united into it in turn.
    itemRect = Rect{x, y, 0, 0};
    return true;
}

bool SurveyItem::layoutCaption(int width)
{
    // Set even when no caption is shown: its zero height lets layoutSubcaption start from the
    // item's top.
    captionRect = Rect{layoutBounds.x, layoutBounds.y, width, 0};
    if (!showsCaption || shownCaption.isEmpty())
        return true;
    if (!measureTextBlock(shownCaption, itemFont(), captionRect, monitor, true))
        return false;
    uniteRects(itemRect, captionRect);
    return true;
}

bool SurveyItem::layoutSubcaption(int width)
{
    subcaptionRect = Rect{layoutBounds.x, captionRect.y + captionRect.h, width, 0};
    if (!showsCaption || subcaption.isEmpty())
        return true;
    // The gap is added with or without a caption. For an item at y = 100 with a caption 40 high
    // and a gap of 5, the subcaption starts at 100 + 40 + 5 = 145; without the caption it starts
    // at 105.
    subcaptionRect.y += pixels(subcaptionGap, true);
    if (!measureTextBlock(shownSubcaption, subcaptionFont(), subcaptionRect, monitor, true))
        return false;
    uniteRects(itemRect, subcaptionRect);
    return true;
}

bool SurveyItem::numberCaption(int questionNumber)
{
    // An empty caption gets no number, even on a page that shows them. Otherwise question 3 with
    // the caption "Age?" becomes "3) Age?", and a questionNumber of -1 leaves the caption bare.
    // The caption is filled in last, so a "%1" inside it stays as written.
    if (m_caption.isEmpty())
        shownCaption.clear();
    else if (questionNumber != -1 && page && page->showsQuestionNumbers())
        shownCaption = QStringLiteral("%1) %2").arg(questionNumber).arg(m_caption);
    else
        shownCaption = m_caption;
    return true;
}

bool SurveyItem::expandCaption()
{
    QString expanded;
    expandEmbeddedExpressions(this, shownCaption, expanded, expressionCache);
    shownCaption = expanded;
    // One buffer serves both texts, so the caption's result is cleared before the subcaption is
    // expanded. The stored caption and subcaption keep their expressions, which are evaluated
    // afresh at the next preparation.
    expanded.clear();
    expandEmbeddedExpressions(this, subcaption, expanded, expressionCache);
    shownSubcaption = expanded;
    return true;
}

bool SurveyItem::mapToScreen()
{
    GraphicsBase* display = currentGraphics;
    if (!display)
        return true;
    // The rectangles are converted in place, so this belongs once after each layout; a second call
    // would convert values that are already in window coordinates.
    for (Rect* r : {&captionRect, &subcaptionRect, &itemRect, &layoutBounds})
        display->canvasToWindow(r, monitor);
    return true;
}

bool SurveyItem::resetLayout()
{
    captionRect = Rect();
    subcaptionRect = Rect();
    itemRect = Rect();
    layoutBounds = Rect();
    return true;
}

int SurveyItem::fontHeight()
{
    // Looks at the texts as written, so the result does not depend on numbering or expansion
    // having run.
    if (showsCaption && (!m_caption.isEmpty() || !subcaption.isEmpty()))
        return pixels(captionGap, true);
    return 0;
}

bool SurveyItem::isAutoPositioned() const
{
    return !positionX && !positionY;
}

Rect SurveyItem::rect() const
{
    return itemRect;
}

Rect SurveyItem::bounds() const
{
    return itemRect;
}

void SurveyItem::setPosition(int x, int y)
{
    // A missing setting is created in pixels, while an existing Expression is kept and given new
    // text. The rectangles do not move here: the new place counts from the next layoutPosition.
    const auto keep = [this](Expression*& slot, int value) {
        if (!slot)
            slot = new Expression(this, double(value), VTExtent::Px);
        else
            slot->setText(QString::number(value));
    };
    keep(positionX, x);
    keep(positionY, y);
}

// ---- Drawing ----------------------------------------------------------------------------------

bool SurveyItem::display()
{
    // The controls are not shown when drawing fails.
    return draw() && showControls();
}

bool SurveyItem::draw()
{
    return drawOnPage();
}

bool SurveyItem::drawOnPage()
{
    GraphicsBase* graphics = currentGraphics;
    // Tested before the graphics and the page, so an item without a caption block succeeds even
    // when neither is there.
    if (!showsCaption)
        return true;
    if (!graphics || !page)
        return false;
    // A failed check is remembered in captionMarked, so a page drawn again, as after a scroll,
    // keeps the mark.
    const ColorValue colour = captionMarked ? ColorValue(nullptr, 0xFF0000FFu) : textColor();
    const ColorValue none(nullptr, 0u);
    const bool rightToLeft = isRightToLeft();
    if (!shownCaption.isEmpty()
        && !graphics->drawText(shownCaption, colour, none, true, GraphicsBase::AlignLeading, itemFont(), captionRect,
                               &captionRect, rightToLeft, page->surface, monitor))
        return false;
    if (!shownSubcaption.isEmpty()
        && !graphics->drawText(shownSubcaption, colour, none, true, GraphicsBase::AlignLeading, subcaptionFont(),
                               subcaptionRect, &subcaptionRect, rightToLeft, page->surface, monitor))
        return false;
    return true;
}

bool SurveyItem::redraw()
{
    // Paints no text: the area of itemRect is filled with the screen colour and updateControls
    // follows only if that worked. The caption block comes back with the next drawOnPage.
    return clearArea() && updateControls();
}

bool SurveyItem::clearArea()
{
    GraphicsBase* graphics = currentGraphics;
    if (!graphics || !page)
        return false;
    return graphics->fillRect(page->surface, itemRect, scriptScreenColor(), monitor);
}

bool SurveyItem::updateControls()
{
    return true;
}

bool SurveyItem::highlightOptions()
{
    return true;
}

bool SurveyItem::checkResponse()
{
    const bool passed = validateResponse();
    // Validation has already run at this point, but its result is dropped: an automatic run is not
    // held up by an invalid answer, and captionMarked stays unchanged.
    if (isAutomaticResponder())
        return true;
    GraphicsBase* graphics = currentGraphics;
    if (graphics && page && showsCaption && !shownCaption.isEmpty()) {
        // The caption is drawn over itself: its area is filled first so that no earlier colour shows
        // through the glyphs' edges.
        graphics->fillRect(page->surface, captionRect, scriptScreenColor(), monitor);
        captionMarked = !passed;
        const ColorValue colour = passed ? textColor() : ColorValue(nullptr, 0xFF0000FFu);
        graphics->drawText(shownCaption, colour, ColorValue(nullptr, 0u), true, GraphicsBase::AlignLeading, itemFont(),
                           captionRect, &captionRect, isRightToLeft(), page->surface, monitor);
    }
    // The result does not depend on the drawing: without graphics, page or caption the check still
    // counts.
    return passed;
}

// ---- Answers ----------------------------------------------------------------------------------

void SurveyItem::release()
{
    // The flag also guards the cache: after one release, a second call returns here and does not
    // overwrite the cached answer. page is left set, so fonts and colour are still looked up there
    // afterwards.
    if (!prepared)
        return;
    correctResponses->clear();
    validResponses->clear();
    cacheResponses();
    resetLayout();
    prepared = false;
}

bool SurveyItem::hasResponse() const
{
    return true;
}

int SurveyItem::columnCount() const
{
    return 1;
}

void SurveyItem::setCaption(const QString& text)
{
    // Only the stored text changes; shownCaption follows when numberCaption runs at the next
    // prepare or measure.
    m_caption = text;
}

QString SurveyItem::caption() const
{
    return m_caption;
}

QString SurveyItem::columnName(int, SurveyPage* on)
{
    // An item "age" asked by two pages gives "demo_age" on the page "demo", which keeps the
    // columns apart; with pageCount below 2, or without a page, it is plain "age". Both names are
    // filled in by a single arg call, so a percent sign in the page's name cannot take up the
    // item's name.
    columnNameText = pageCount < 2 || !on ? name() : QStringLiteral("%1_%2").arg(on->name(), name());
    return columnNameText;
}

namespace {

ResponseRecord answerRecord(const QString& answer)
{
    // The response sets match against a record, so the answer is wrapped in one; fields other than
    // text keep their defaults.
    ResponseRecord record;
    record.text = answer;
    return record;
}

} // namespace

bool SurveyItem::validateResponse()
{
    const QString answer = responseText(0);
    // An optional question left empty passes before the response sets are consulted, even if they
    // would not accept an empty answer.
    if (!_fRequired && answer.isEmpty())
        return true;
    // With neither set defined, only a required question without an answer fails: required and ""
    // gives false, required and "x" gives true.
    if (!validResponses->isDefined() && !correctResponses->isDefined())
        return !_fRequired || !answer.isEmpty();
    return validResponses->matches(page, answerRecord(answer), InputKind::SurveyPage);
}

bool SurveyItem::isCorrect()
{
    // A question without correct responses counts as correct whatever the answer, including none.
    if (!correctResponses->isDefined())
        return true;
    return correctResponses->matches(page, answerRecord(responseText(0)), InputKind::SurveyPage);
}

} // namespace survey
} // namespace vortelan
