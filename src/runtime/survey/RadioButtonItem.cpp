/*
 * Reads a one-choice answer from the option buttons and puts one back. While the buttons exist
 * they are the source: cacheResponses() rebuilds the answer, the selection flags and the "other"
 * text from them. Without buttons the cached answer stands, and setResponse() writes straight to
 * it.
 */
#include "runtime/survey/RadioButtonItem.h"

#include "runtime/base/RandomGenerator.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/selection/List.h"
#include "runtime/survey/ItemHelpers.h"
#include "runtime/survey/OptionControl.h"
#include "runtime/survey/TextboxItem.h"

namespace vortelan {
namespace survey {

RadioButtonItem::RadioButtonItem(const QString& name, const QString& label)
    : OptionItem(name, label, ElementType::radiobuttons)
{
}

RadioButtonItem::~RadioButtonItem() = default;

OptionControl* RadioButtonItem::createOptionControl()
{
    return new RadioButtonControl(this);
}

QString RadioButtonItem::responseText(int index)
{
    cacheResponses();
    if (index == 0)
        return _cachedResponse;
    if (index == 1)
        return _otherText;
    return QString();
}

void RadioButtonItem::cacheResponses()
{
    // The cached answer must survive here, because without buttons a rebuild would wipe what
    // setResponse() stored.
    if (!hasControl())
        return;
    _cachedResponse.clear();
    _selectedFlags.clear();
    for (int p = 0; p < _controls.size(); ++p) {
        const bool checked = isControlChecked(p);
        if (checked)
            optionValueAt(p, _cachedResponse);
        _selectedFlags.append(checked);
    }
    if (hasOtherOption() && isControlChecked(_otherIndex))
        _otherText = _otherTextbox->responseText(0);
    else
        _otherText.clear();
}

void RadioButtonItem::setResponse(int index, const QString& text)
{
    if (index == 0) {
        const int k = indexOfValue(text);
        if (k == -1)
            return;
        if (!hasControl()) {
            _cachedResponse = text;
            return;
        }
        // indexOfValue() gives an option index, but the buttons stand in display order.
        const int p = positionOf(k);
        if (p >= 0 && p < _controls.size())
            _controls.at(p)->setChecked(true);
        return;
    }
    if (index == 1 && _otherTextbox) {
        _otherTextbox->setResponse(0, text);
        return;
    }
    // Index 1 without an "other" box ends here too, like any further index: the choice is cleared.
    if (hasControl()) {
        for (OptionControl* control : qAsConst(_controls))
            control->setChecked(false);
    } else {
        _cachedResponse.clear();
    }
}

void RadioButtonItem::makeMonkeyResponse()
{
    const int n = int(_options.size());
    if (n == 0)
        return;
    int position = 0;
    if (monkeyResponse) {
        // The match is on the option text, not on its value. Without a match, position stays 0,
        // the first option shown.
        const QString wanted = expandItemText(this, monkeyResponse->selectNext(false).toString());
        for (int i = 0; i < n; ++i) {
            if (optionText(i) == wanted) {
                position = positionOf(i);
                break;
            }
        }
    } else {
        RandomGenerator generator;
        // The remainder is already a display position, so positionOf() is not needed: a draw of 17
        // with 5 options gives position 2.
        position = generator.uniform(0, 32767) % n;
    }
    if (position >= 0 && position < _controls.size() && _controls.at(position))
        _controls.at(position)->setChecked(true);
}

} // namespace survey
} // namespace vortelan
