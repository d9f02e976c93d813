/*
 * Turns a set of check boxes into one joined answer plus one answer per display position. Reading
 * an answer first rebuilds the cache from the controls; once there are none, the last cached
 * answers are served instead. Columns, properties and validation all go through that same read, so
 * they agree on what is checked. The optional text box adds a last column after those of the
 * options.
 */
#include "runtime/survey/CheckboxItem.h"

#include "runtime/base/RandomGenerator.h"
#include "runtime/expressions/Expression.h"
#include "runtime/input/ResponseRecord.h"
#include "runtime/input/ResponseValues.h"
#include "runtime/model/AttributeSetting.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/model/VTExtent.h"
#include "runtime/selection/List.h"
#include "runtime/survey/ItemHelpers.h"
#include "runtime/survey/OptionControl.h"
#include "runtime/survey/TextboxItem.h"

namespace vortelan {
namespace survey {

CheckboxItem::CheckboxItem(const QString& name, const QString& label) : OptionItem(name, label, ElementType::checkboxes)
{
    // A virtual call made here could not reach a further derived class; the qualified name says so
    // openly.
    CheckboxItem::registerProperties();
}

CheckboxItem::~CheckboxItem() = default;

void CheckboxItem::registerProperties()
{
    registerProperty(PropertyId::maxvalue, false, -1, -1);
    registerProperty(PropertyId::minvalue, false, -1, -1);
}

int CheckboxItem::parseAttribute(AttributeSetting& setting)
{
    // One attribute fills both limits, which validateResponse later evaluates and the minvalue and
    // maxvalue properties expose.
    if (setting.id == AttributeId::range)
        return parseRange(setting.value, minimum, maximum);
    return OptionItem::parseAttribute(setting);
}

void CheckboxItem::initializeOptions()
{
    // The base goes first because the loop needs the final option count. Indexes start at 1, as
    // scripts give them; getProperty subtracts one to reach the zero-based answer.
    OptionItem::initializeOptions();
    for (int i = 1; i <= _options.size(); ++i)
        registerProperty(PropertyId::response, true, i, -1);
}

OptionControl* CheckboxItem::createOptionControl()
{
    return new CheckBoxControl(this);
}

int CheckboxItem::columnCount() const
{
    // Four options with a text box give five columns: 0 to 3 for the options, 4 for the typed
    // text.
    return int(_options.size()) + (_otherTextbox ? 1 : 0);
}

QString CheckboxItem::columnName(int index, SurveyPage* onPage)
{
    const int n = int(_options.size());
    // Column indexes are zero-based but the names count from one, so index 0 ends in "option1".
    if (index >= 0 && index < n)
        return QStringLiteral("%1option%2").arg(SurveyItem::columnName(index, onPage), QString::number(index + 1));
    if (index == n && _otherTextbox && _otherIndex != -1)
        return QStringLiteral("%1other").arg(SurveyItem::columnName(index, onPage));
    return QString();
}

QString CheckboxItem::responseText(int index)
{
    // Refreshing first means a caller never has to call cacheResponses itself. Index -1 asks for
    // the joined answer, and an index that fits no column falls back to it too, unless nothing has
    // been cached per option yet, which gives an empty string.
    cacheResponses();
    if (index == -1)
        return _cachedResponse;
    if (optionAnswers.isEmpty())
        return QString();
    if (index >= 0 && index < optionAnswers.size())
        return optionAnswers.at(index);
    if (index == _options.size() && _otherTextbox && _otherIndex != -1)
        return _otherText;
    return _cachedResponse;
}

void CheckboxItem::cacheResponses()
{
    // Leaving before the clears is what lets answers outlive their controls: without this, reading
    // a response after the controls are gone would wipe it.
    if (!hasControl())
        return;
    _cachedResponse.clear();
    _selectedFlags.clear();
    optionAnswers.clear();
    // Each control appends exactly one entry to both lists, checked or not, so a position in them
    // is a display position. With values A, B, C and the first and third checked, the joined
    // answer is "A & C" and the list holds A, an empty string, C.
    for (int p = 0; p < _controls.size(); ++p) {
        if (!isControlChecked(p)) {
            optionAnswers.append(QString());
            _selectedFlags.append(false);
            continue;
        }
        QString value;
        optionValueAt(p, value);
        if (!_cachedResponse.isEmpty())
            _cachedResponse += QStringLiteral(" & ");
        _cachedResponse += value;
        optionAnswers.append(value);
        _selectedFlags.append(true);
    }
    // Typed text counts only while its own option is checked; otherwise it is cleared so that an
    // earlier entry does not linger in the column.
    if (_otherTextbox && isControlChecked(_otherIndex))
        _otherText = _otherTextbox->responseText(0);
    else
        _otherText.clear();
}

void CheckboxItem::setResponse(int index, const QString& text)
{
    if (index < 0 || index >= _controls.size())
        return;
    if (!hasControl()) {
        _cachedResponse = text;
        return;
    }
    QString shown;
    QString value;
    optionTextAt(index, shown);
    optionValueAt(index, value);
    // Either the option's value or its shown text checks the box, and any other text unchecks it.
    // The other boxes keep their state.
    _controls.at(index)->setChecked(text == value || text == shown);
}

void CheckboxItem::makeMonkeyResponse()
{
    if (monkeyResponse) {
        // Every value of the list, each once: drawn with replacement as often as the list is long,
        // one value could come twice and another not at all.
        QStringList drawn;
        // Items are read by position rather than drawn, and their expanded text is compared with
        // the options' shown text, not their values.
        const int count = monkeyResponse->itemCount();
        for (int i = 0; i < count; ++i) {
            ExpressionValue value;
            if (monkeyResponse->getItem(i, value))
                drawn.append(expandItemText(this, value.toString()));
        }
        for (int p = 0; p < _controls.size(); ++p) {
            QString text;
            optionTextAt(p, text);
            // Boxes not in the list are unchecked here, so nothing from an earlier response
            // remains.
            if (_controls.at(p))
                _controls.at(p)->setChecked(drawn.contains(text));
        }
        return;
    }
    for (OptionControl* control : qAsConst(_controls)) {
        RandomGenerator generator;
        // Multiples of three make up about a third of the range, so each box has roughly a one in
        // three chance, and none may end up checked.
        if (control)
            control->setChecked(generator.uniform(0, 32767) % 3 == 0);
    }
}

bool CheckboxItem::validateResponse()
{
    const int checked = selectedCount();
    // Every column has to match, so an unchecked box is tested too, with its empty answer.
    if (validResponses->isDefined()) {
        for (int i = 0; i < columnCount(); ++i) {
            if (!answerMatches(validResponses, page, responseText(i)))
                return false;
        }
    }
    if (_fRequired && !admitsNoAnswer(this) && checked == 0)
        return false;
    if (_otherTextbox && _otherIndex != -1 && isControlChecked(_otherIndex) && !_otherTextbox->validateResponse())
        return false;
    // The limits apply only when both are set, and are evaluated at each validation, so they may
    // change during a run. Both ends are allowed: with 1 and 3, one to three checked boxes pass,
    // while none or four fail.
    if (minimum && maximum) {
        ExpressionValue low;
        ExpressionValue high;
        minimum->evaluate(low);
        maximum->evaluate(high);
        if (checked < low.toInt64() || checked > high.toInt64())
            return false;
    }
    return true;
}

bool CheckboxItem::getProperty(const Property& property, ExpressionValue& out)
{
    const int index = property.index();
    switch (property.id()) {
    case PropertyId::maxvalue:
        return readSettingOrZero(maximum, out);
    case PropertyId::minvalue:
        return readSettingOrZero(minimum, out);
    case PropertyId::response:
        if (index < 0) {
            out.setQuotedString(responseText(-1));
            return true;
        }
        // An index beyond the options leaves the output as the caller passed it, yet the property
        // still counts as handled.
        if (index >= 1 && index <= _options.size())
            out.setQuotedString(responseText(index - 1));
        return true;
    case PropertyId::selectedcaption:
    case PropertyId::selectedvalue:
        out.setQuotedString(responseText(-1));
        return true;
    default:
        return OptionItem::getProperty(property, out);
    }
}

bool CheckboxItem::setProperty(const Property& property, const ExpressionValue& value)
{
    switch (property.id()) {
    case PropertyId::maxvalue:
        return writeSetting(this, maximum, VTExtent::None, value);
    case PropertyId::minvalue:
        return writeSetting(this, minimum, VTExtent::None, value);
    default:
        return OptionItem::setProperty(property, value);
    }
}

} // namespace survey
} // namespace vortelan
