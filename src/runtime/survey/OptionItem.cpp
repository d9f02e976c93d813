/*
 * Runs a question answered by picking from a list of options, with an optional text box beside one
 * "other" entry. Parsing fills the texts and values, prepare() creates one control per option,
 * layoutControls() fixes the display order and the rectangles, and showControls() places the
 * buttons. Two numberings run through the code: the list index of an option and its position on
 * the page, linked by _displayOrder, where the entry at a position is the list index shown there.
 * Controls and selection flags go by position, texts and values by list index.
 */
#include "runtime/survey/OptionItem.h"

#include "runtime/display/GraphicsBase.h"
#include "runtime/model/AttributeSetting.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/selection/Counter.h"
#include "runtime/survey/ItemHelpers.h"
#include "runtime/survey/OptionControl.h"
#include "runtime/survey/SurveyPage.h"
#include "runtime/survey/TextboxControl.h"
#include "runtime/survey/TextboxItem.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <algorithm>
#include <cmath>

namespace vortelan {
namespace survey {

namespace {

// These are the indexes readKeywordSetting() finds in orientationNames, so they must stay in step
// with the order of that table.
constexpr int kOrientationHorizontal = 0;
constexpr int kOrientationHorizontalEqual = 1;
constexpr int kOrientationVertical = 2;

// An empty text counts as one character: the average character width must not divide by zero.
int characterCount(const QString& text)
{
    return std::max(1, int(text.size()));
}

} // namespace

OptionItem::OptionItem(const QString& name, const QString& label, int type) : SurveyItem(name, label, type)
{
    // The qualified call runs this class's version even where a subclass has one of its own.
    OptionItem::registerProperties();
}

OptionItem::~OptionItem()
{
    // After release() the list is already empty and this does nothing; it matters for an item
    // destroyed while it still has controls.
    deleteControls();
}

void OptionItem::registerProperties()
{
    // The two properties registered with false are the ones setProperty() handles in this class;
    // those registered with true are only read here.
    for (int id : {PropertyId::option, PropertyId::optionvalue})
        registerProperty(id, false, -1, -1);
    for (int id : {PropertyId::selected, PropertyId::checked, PropertyId::selectedcount, PropertyId::selectedcaption,
                   PropertyId::selectedvalue})
        registerProperty(id, true, -1, -1);
}

// Indexes are the script's, counted from 1, and both ends are included: three options need the
// call (1, 3). getProperty() takes the 1 off again.
void OptionItem::registerOptionProperties(int from, int to)
{
    for (int i = from; i <= to; ++i) {
        registerProperty(PropertyId::selected, true, i, -1);
        registerProperty(PropertyId::checked, true, i, -1);
        registerProperty(PropertyId::option, false, i, -1);
        registerProperty(PropertyId::optionvalue, false, i, -1);
    }
}

// ---- Parsing ----

int OptionItem::parseAttribute(AttributeSetting& setting)
{
    const QString& value = setting.value;
    switch (setting.id) {
    case AttributeId::options: {
        // The old list goes before parsing, so a second setting replaces the first instead of
        // adding to it. initializeOptions() runs whatever the result, on the entries parsed so
        // far.
        _options.clear();
        const int result = parseTextList(value, _options);
        initializeOptions();
        return result;
    }
    case AttributeId::optionvalues:
        _optionValues.clear();
        return parseTextList(value, _optionValues);
    case AttributeId::order:
        return readKeywordSetting(value, 0, selectionModeNames, selectionModeSearchCount, _orderMode);
    case AttributeId::orientation: {
        int index = -1;
        const int result = readKeywordSetting(value, 0, orientationNames, orientationNameCount, index);
        if (result < 0)
            return result;
        // Checked before anything is stored, so a refused setting leaves orientation and
        // _unequalWidths as they were.
        if (index == kOrientationHorizontalEqual && !acceptsOtherOption()) {
            scriptErrorArg(QStringLiteral("'%1' is not a valid setting."), value.trimmed());
            return -1;
        }
        orientation = index;
        // Only the plain horizontal layout lets each option keep its own width; measureOptions()
        // reads this flag.
        _unequalWidths = index == kOrientationHorizontal;
        return result;
    }
    case AttributeId::other:
        // An item type without an "other" entry hands the attribute straight to Element, past
        // SurveyItem.
        if (!acceptsOtherOption())
            return Element::parseAttribute(setting);
        return parseOtherOption(value, _otherTextbox, _otherIndex, _options);
    default:
        return SurveyItem::parseAttribute(setting);
    }
}

void OptionItem::validate()
{
    SurveyItem::validate();
    if (_options.isEmpty()) {
        currentAttribute = QStringLiteral("options");
        scriptError(QStringLiteral("Mandatory attribute is not defined."));
    }
    // No values at all is allowed, since orderOptions() then uses the texts as values. A partial
    // list is an error because values and texts are matched by index.
    if (!_optionValues.isEmpty() && _optionValues.size() != _options.size()) {
        currentAttribute = QStringLiteral("optionvalues");
        scriptError(QStringLiteral("The number of option values must be equal to the number of options."));
    }
    // Cleared at the end so that the name of an attribute checked here does not stay behind for
    // later messages.
    currentAttribute.clear();
}

void OptionItem::initializeOptions()
{
    // An empty option becomes a single blank. Texts set later through setProperty() do not pass
    // here, which is why characterCount() has its own floor of one.
    for (QString& text : _options) {
        if (text.isEmpty())
            text = QStringLiteral(" ");
    }
    registerOptionProperties(1, int(_options.size()));
}

// ---- Order and lookups ----

void OptionItem::orderOptions()
{
    // This is a copy, taken only while there are no values. From here on the answer to an option
    // without a value of its own is its text.
    if (_optionValues.isEmpty())
        _optionValues = _options;
    _displayOrder.clear();
    const int n = int(_options.size());
    // Without random order position and list index are the same. The test for zero options also
    // keeps the counter from getting the range 0 to -1.
    if (_orderMode != Counter::ModeRandom || n == 0) {
        for (int p = 0; p < n; ++p)
            _displayOrder.append(p);
        return;
    }
    // The counter belongs to the Script, as every element.
    auto* counter = new Counter(this, QStringLiteral("temp"), ElementCreationKind(2));
    // Drawing without replacement gives each index from 0 to n - 1 once in n draws, so the result
    // is a permutation. For three options it may be 2, 0, 1: the third option stands first, then
    // the first, then the second.
    counter->setSelectionMode(Counter::ModeNoReplace);
    counter->setSelectionRate(0);
    counter->setRange(0, n - 1);
    for (int i = 0; i < n; ++i)
        _displayOrder.append(int(counter->selectNext(false).toInt64()));
}

// The reverse of optionIndexAt(). With the order 2, 0, 1, option 2 is at position 0 and option 0
// at position 1. An index not found in the order comes back unchanged, so before orderOptions()
// has run the two numberings agree.
int OptionItem::positionOf(int optionIndex) const
{
    if (optionIndex >= _displayOrder.size())
        return optionIndex;
    const int position = _displayOrder.indexOf(optionIndex);
    return position < 0 ? optionIndex : position;
}

int OptionItem::optionIndexAt(int position) const
{
    if (position < 0 || position >= _displayOrder.size())
        return position;
    return _displayOrder.at(position);
}

bool OptionItem::getOptionText(int optionIndex, QString& out)
{
    // Cleared before the range check, so a failed call leaves an empty text and not the caller's
    // old one. optionText() relies on the empty text alone, as it drops the result.
    out.clear();
    if (optionIndex < 0 || optionIndex >= _options.size())
        return false;
    out = expandItemText(this, _options.at(optionIndex));
    return true;
}

QString OptionItem::optionText(int optionIndex)
{
    QString text;
    getOptionText(optionIndex, text);
    return text;
}

bool OptionItem::getOptionValue(int optionIndex, QString& out)
{
    out.clear();
    if (optionIndex >= 0 && optionIndex < _optionValues.size()) {
        out = expandItemText(this, _optionValues.at(optionIndex));
        return true;
    }
    // An option with no value at its index answers with its text, so this works before
    // orderOptions() has filled the values.
    if (optionIndex >= 0 && optionIndex < _options.size()) {
        out = expandItemText(this, _options.at(optionIndex));
        return true;
    }
    return false;
}

QString OptionItem::optionValue(int optionIndex)
{
    QString value;
    getOptionValue(optionIndex, value);
    return value;
}

namespace {

// The option index shown at a display position; -1 when there is none.
int indexShownAt(const QList<int>& order, int position)
{
    // Stricter than optionIndexAt(): a position past the end of a known order gives -1 instead of
    // itself. With no order yet the position passes through, and getOptionText() or
    // getOptionValue() does the upper range check.
    if (position < 0)
        return -1;
    if (order.isEmpty())
        return position;
    if (position >= order.size())
        return -1;
    return order.at(position);
}

} // namespace

bool OptionItem::optionTextAt(int position, QString& out)
{
    const int index = indexShownAt(_displayOrder, position);
    if (index < 0) {
        out.clear();
        return false;
    }
    return getOptionText(index, out);
}

bool OptionItem::optionValueAt(int position, QString& out)
{
    const int index = indexShownAt(_displayOrder, position);
    if (index < 0) {
        out.clear();
        return false;
    }
    return getOptionValue(index, out);
}

int OptionItem::indexOfValue(const QString& text) const
{
    // Values win over texts. With the options "1", "2" and the values "2", "1", the text "2" finds
    // index 0 by value, not index 1 by text. Among duplicates the first is found, and -1 means
    // neither list has it.
    const int value = _optionValues.indexOf(text);
    return value >= 0 ? value : int(_options.indexOf(text));
}

bool OptionItem::hasOtherOption() const
{
    return _otherTextbox && _otherIndex != -1;
}

bool OptionItem::isControlChecked(int position) const
{
    if (position < 0 || position >= _controls.size())
        return false;
    // The live state of the button, unlike isOptionSelected(), which goes by the cached responses.
    // A control whose window is gone counts as not checked.
    const OptionControl* control = _controls.at(position);
    return control && control->exists() && control->isChecked();
}

bool OptionItem::isOptionSelected(int position)
{
    cacheResponses();
    return position >= 0 && position < _selectedFlags.size() && _selectedFlags.at(position);
}

int OptionItem::selectedCount()
{
    cacheResponses();
    return int(std::count(_selectedFlags.begin(), _selectedFlags.end(), true));
}

// ---- Layout ----

int OptionItem::rowHeight()
{
    // The whole alphabet in both cases is measured, so the height does not depend on which letters
    // the options happen to use. A failed measurement gives -1.
    Rect block{layoutBounds.x, 0, layoutBounds.w, 0};
    if (!measureTextBlock(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"), responseFont(), block,
                          monitor, true))
        return -1;
    return block.h + optionSpacing();
}

// Appends one rectangle per option in list order, with only the size filled in; the layout methods
// set x and y. _optionRects must be empty on entry, which resetLayout() sees to, or a second
// layout would double the list.
bool OptionItem::measureOptions()
{
    GraphicsBase* display = currentGraphics;
    if (!display)
        return false;
    int limitWidth = layoutBounds.w;
    int limitHeight = 0;
    if (limitWidth == 0) {
        limitWidth = display->canvasWidth(monitor);
        limitHeight = display->canvasHeight(monitor);
    }
    const bool equal = orientation == kOrientationHorizontalEqual;
    int widest = 0;
    for (const QString& text : qAsConst(_options)) {
        int w = equal ? 0 : limitWidth;
        int h = equal ? 0 : limitHeight;
        if (!display->measureText(text, responseFont(), 0, &w, &h, monitor))
            return false;
        if (equal) {
            // The 25 added to the height matches OptionControl::place(), which puts a button up to
            // 22 high and a gap of 3 above the label. A text 30 by 14 gives 30 by 39, and the
            // label gets its 14 back.
            w = std::max(w, 25);
            h += 25;
        } else {
            if (orientation != kOrientationVertical)
                h = std::max(h + 2, 16);
            // One average character and 27 more are added to the text width. "Yes" measured 30
            // wide and 14 high becomes 30 + 10 + 27 = 67 wide and, in the horizontal layout,
            // max(14 + 2, 16) = 16 high.
            w += int(std::ceil(double(w) / characterCount(text))) + 27;
        }
        widest = std::max(widest, w);
        _optionRects.append(Rect{0, 0, w, h});
    }
    if (_unequalWidths)
        return true;
    for (Rect& r : _optionRects) {
        // Rectangles are measured by list index but filled by position, so under random order one
        // may receive another option's text. Each therefore takes the widest width: 67 and 90 both
        // become 90.
        if (_orderMode == Counter::ModeRandom) {
            r.w = widest;
            r.h = std::max(r.h, 16);
        } else if (equal) {
            r.w = widest;
        } else {
            r.h = std::max(r.h, 16);
        }
    }
    return true;
}

bool OptionItem::layoutControls(bool)
{
    // A first caption for the box, from the last option. Where the box has a place in the list,
    // the layout methods replace it with the text of that option.
    if (_otherTextbox && !_options.isEmpty())
        _otherTextbox->setCaption(_options.last());
    // The order is drawn only once. resetLayout() leaves _displayOrder alone, so laying the page
    // out again does not reshuffle the options under the participant.
    if (_displayOrder.isEmpty())
        orderOptions();
    measureOptions();
    const bool placed = orientation == kOrientationHorizontal || orientation == kOrientationHorizontalEqual
        ? layoutHorizontal()
        : layoutVertical();
    if (!placed)
        return false;
    uniteRects(itemRect, _optionsArea);
    return true;
}

bool OptionItem::layoutHorizontal()
{
    int x = layoutBounds.x;
    // The row starts one font height below what the item has used so far: an item at y 100 with
    // height 20 and a font height of 18 puts it at 138. All options share this one row; nothing
    // here starts a second.
    const int top = itemRect.y + itemRect.h + fontHeight();
    for (int i = 0; i < _optionRects.size(); ++i) {
        Rect& r = _optionRects[i];
        r.x = x;
        r.y = top;
        uniteRects(_optionsArea, r);
        x = r.x + r.w + optionSpacing();
        if (hasOtherOption() && i == _otherIndex) {
            _otherTextbox->setCaption(_options.at(i));
            if (!layoutOtherTextbox(i))
                return false;
            uniteRects(_optionsArea, _otherRect);
            const Rect box = _otherTextbox->bounds();
            // The next option starts after the box and not after the "other" button, or the two
            // would overlap.
            x = box.x + box.w + optionSpacing();
        }
    }
    return true;
}

bool OptionItem::layoutVertical()
{
    int y = itemRect.y + itemRect.h + fontHeight();
    for (int i = 0; i < _optionRects.size(); ++i) {
        Rect& r = _optionRects[i];
        r.x = itemRect.x;
        r.y = y;
        uniteRects(_optionsArea, r);
        if (!(hasOtherOption() && i == _otherIndex)) {
            y = r.y + r.h + optionSpacing();
            continue;
        }
        _otherTextbox->setCaption(_options.at(i));
        if (!layoutOtherTextbox(i))
            return false;
        uniteRects(_optionsArea, _otherRect);
        const Rect box = _otherTextbox->bounds();
        // The row of the "other" entry is as tall as the lower of its two parts. With the option
        // ending at 160, the box at 170 and a spacing of 5, the next option starts at 175.
        y = std::max(r.y + r.h, box.y + box.h) + optionSpacing();
    }
    return true;
}

bool OptionItem::layoutOtherTextbox(int index)
{
    if (index < 0 || index >= _optionRects.size())
        return false;
    const Rect r = _optionRects.at(index);
    // The option's text is measured again without the extra width from measureOptions(), because
    // the box is placed from where the text itself ends.
    Rect label{r.x, r.y, r.w, 0};
    if (!measureTextBlock(_options.at(index), responseFont(), label, monitor, true))
        return false;
    const int tw = label.w;
    const int th = label.h;
    const int average = roundHalfAway(double(tw) / characterCount(_options.at(index)));
    // The box measures its own caption in this item's page, then gets its own page back.
    SurveyPage* ownPage = _otherTextbox->page;
    _otherTextbox->page = page;
    Rect caption;
    int hb = 0;
    if (measureTextBlock(_otherTextbox->caption(), _otherTextbox->responseFont(), caption, _otherTextbox->monitor, true))
        hb = caption.h + 6;
    _otherTextbox->page = ownPage;
    // A box lower than the text is centred on it: a text height of 20 and a box height of 14 move
    // the box down by 3. A box as tall or taller starts level with the option.
    const int top = hb < th ? r.y + roundHalfAway((th - hb) / 2.0) : r.y;
    // The option button already shows this text beside the box.
    _otherTextbox->showsCaption = false;
    // With r.x 50, a text 60 wide, an average character of 5 and a spacing of 10, the box starts
    // at 50 + 60 + 5 + 10 + 25 = 150.
    _otherTextbox->setPosition(r.x + tw + average + optionSpacing() + 25, top);
    if (!_otherTextbox->prepare(page, -1, top))
        return false;
    _otherRect = _otherTextbox->bounds();
    return true;
}

// ---- Page life ----

bool OptionItem::prepare(SurveyPage* onPage, int questionNumber, int y)
{
    // A prepared item keeps its controls; release() has to come before they are made anew.
    if (prepared)
        return true;
    const int n = int(_options.size());
    // These objects have no window yet. OptionControl::place() makes it when showControls() first
    // runs.
    for (int i = 0; i < n; ++i) {
        if (OptionControl* control = createOptionControl())
            _controls.append(control);
    }
    if (_otherTextbox && !_otherTextbox->prepare(onPage, questionNumber, y))
        return false;
    return SurveyItem::prepare(onPage, questionNumber, y);
}

bool OptionItem::showControls()
{
    VTFontBase* font = responseFont();
    for (int p = 0; p < _controls.size(); ++p) {
        QString text;
        QString value;
        if (!optionTextAt(p, text) || !optionValueAt(p, value))
            return false;
        const Rect r = p < _optionRects.size() ? _optionRects.at(p) : Rect();
        // The loop index is a position, so text and value were looked up through the display
        // order. Position 0 starts a new button group, which the later buttons join; placing them
        // in another order would put them in the group of a different item.
        if (!_controls.at(p)->place(text, value, r, font, _otherTextbox, p == _otherIndex, p == 0,
                                    orientation == kOrientationHorizontalEqual))
            return false;
    }
    // The "other" entry's box was laid out beside its option; it is shown with the buttons, so that
    // its answer can be typed and put back.
    if (hasOtherOption() && !_otherTextbox->showControls())
        return false;
    // Has to follow the showing of the box, since chooseOnTyping() gives up when the box has no
    // widget. It remembers the box it connected to, so repeated calls do not connect twice.
    if (hasOtherOption() && _otherIndex >= 0 && _otherIndex < _controls.size())
        _controls.at(_otherIndex)->chooseOnTyping();
    return true;
}

void OptionItem::release()
{
    if (!prepared)
        return;
    SurveyItem::release();
    deleteControls();
    if (_otherTextbox)
        _otherTextbox->release();
}

void OptionItem::deleteControls()
{
    qDeleteAll(_controls);
    // Emptied at once, so that release() followed by the destructor does not delete the controls
    // twice.
    _controls.clear();
}

bool OptionItem::resetLayout()
{
    SurveyItem::resetLayout();
    _optionsArea = Rect();
    _otherRect = Rect();
    _optionRects.clear();
    return true;
}

// The rectangles are converted in place, so a second call without a new layout in between would
// convert them again.
bool OptionItem::mapToScreen()
{
    SurveyItem::mapToScreen();
    if (GraphicsBase* display = currentGraphics) {
        display->canvasToWindow(&_optionsArea, monitor);
        display->canvasToWindow(&_otherRect, monitor);
        for (Rect& r : _optionRects)
            display->canvasToWindow(&r, monitor);
    }
    return true;
}

bool OptionItem::clearArea()
{
    const bool cleared = SurveyItem::clearArea();
    if (_otherTextbox)
        _otherTextbox->clearArea();
    // Only the base class's result is reported; that of the text box is dropped.
    return cleared;
}

bool OptionItem::updateControls()
{
    // The buttons are only hidden. Their windows stay, and the next place() moves and shows them
    // again.
    for (OptionControl* control : qAsConst(_controls)) {
        if (control)
            control->hide();
    }
    if (_otherTextbox)
        _otherTextbox->updateControls();
    return true;
}

void OptionItem::setFocus()
{
    // The option chosen, when the page comes back with one (after Back), else the first.
    for (const auto& control : qAsConst(_controls)) {
        if (control && control->widget() && control->isChecked()) {
            control->widget()->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    if (!_controls.isEmpty() && _controls.first() && _controls.first()->widget())
        _controls.first()->widget()->setFocus(Qt::OtherFocusReason);
}

bool OptionItem::hasControl() const
{
    // An item without controls has none to show for itself, and one missing window is enough to
    // answer false.
    if (_controls.isEmpty())
        return false;
    for (OptionControl* control : qAsConst(_controls)) {
        if (!control || !control->exists())
            return false;
    }
    return true;
}

bool OptionItem::highlightOptions()
{
    GraphicsBase* display = currentGraphics;
    // Without a display or a page there is nothing to paint on, which counts as success.
    if (!display || !page)
        return true;
    ColorValue highlight;
    highlight.setBytes(224, 255, 79, 255);
    for (const Rect& r : qAsConst(_optionRects))
        display->fillRect(page->surface, r, highlight, monitor);
    return true;
}

// ---- Answers ----

int OptionItem::columnCount() const
{
    // The second column holds the text typed into the "other" box; readSelectedOption() reads it
    // as response 1.
    return _otherTextbox ? 2 : 1;
}

QString OptionItem::columnName(int index, SurveyPage* onPage)
{
    if (index == 0)
        return SurveyItem::columnName(index, onPage);
    if (index == 1)
        return QStringLiteral("%1other").arg(SurveyItem::columnName(index, onPage));
    return QString();
}

bool OptionItem::validateResponse()
{
    if (!SurveyItem::validateResponse())
        return false;
    // The box is checked only while its own entry is chosen, so its rules cannot hold up a
    // participant who picked another option.
    if (_otherTextbox && _otherIndex != -1 && isControlChecked(_otherIndex))
        return _otherTextbox->validateResponse();
    return true;
}

// Turns the stored answer into the caption or value of its option. With the options "Yes", "No"
// and the values "1", "2", the answer "2" has index 1 and the caption "No". If the first column is
// empty, the typed "other" text serves for both. When it returns false, out is left as it was.
bool OptionItem::readSelectedOption(bool wantCaption, ExpressionValue& out)
{
    QString answer = responseText(0);
    if (answer.isEmpty()) {
        const QString other = responseText(1);
        if (!other.isEmpty()) {
            out.setQuotedString(other);
            return true;
        }
        return false;
    }
    const int k = indexOfValue(answer);
    const QStringList& list = wantCaption ? _options : _optionValues;
    if (k < 0 || k >= list.size())
        return false;
    out.setQuotedString(list.at(k));
    return true;
}

// ---- Properties ----

bool OptionItem::getProperty(const Property& property, ExpressionValue& out)
{
    const int index = property.index();
    const int n = int(_options.size());
    switch (property.id()) {
    case PropertyId::option:
    case PropertyId::optionvalue: {
        // A property used without an index reads as empty and is not an error.
        if (index < 0) {
            out.clear();
            return true;
        }
        if (index < 1 || index > n)
            return false;
        QString text;
        // The script's index counts positions on the page from 1, so under random order option 1
        // is the one shown first, not the first in the list.
        if (property.id() == PropertyId::option ? !optionTextAt(index - 1, text) : !optionValueAt(index - 1, text))
            return false;
        out.setQuotedString(text);
        return true;
    }
    case PropertyId::selected:
    case PropertyId::checked:
        if (index < 0) {
            out.clear();
            return true;
        }
        if (index < 1 || index > n)
            return false;
        out.setInt(isOptionSelected(index - 1) ? 1 : 0);
        return true;
    case PropertyId::selectedcount:
        out.setInt(selectedCount());
        return true;
    case PropertyId::selectedcaption:
        // The result is dropped: having no selected option is not a failed read.
        readSelectedOption(true, out);
        return true;
    case PropertyId::selectedvalue:
        readSelectedOption(false, out);
        return true;
    default:
        return SurveyItem::getProperty(property, out);
    }
}

bool OptionItem::setProperty(const Property& property, const ExpressionValue& value)
{
    const int index = property.index();
    switch (property.id()) {
    case PropertyId::option:
        // Without an index the text is added at the end, and the new 1-based index is registered
        // so that scripts can reach it: a third option registers 3.
        if (index < 0) {
            _options.append(value.toString());
            const int n = int(_options.size());
            registerProperty(PropertyId::option, false, n, -1);
            registerProperty(PropertyId::selected, true, n, -1);
            registerProperty(PropertyId::checked, true, n, -1);
            return true;
        }
        if (index < 1 || index > _options.size())
            return false;
        // Writing goes by place in the list, while getProperty() reads by position on the page.
        _options[index - 1] = value.toString();
        return true;
    case PropertyId::optionvalue:
        if (index < 0) {
            _optionValues.append(value.toString());
            return true;
        }
        // The limit is the number of values, not of options: until values exist, writing by index
        // fails and only appending works.
        if (index < 1 || index > _optionValues.size())
            return false;
        _optionValues[index - 1] = value.toString();
        return true;
    default:
        return SurveyItem::setProperty(property, value);
    }
}

} // namespace survey
} // namespace vortelan
