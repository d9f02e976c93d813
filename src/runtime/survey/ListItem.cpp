/*
 * Puts one ListboxControl behind the control hooks of ListOptionItem and turns its selected rows
 * into the item's answer. cacheResponses() rebuilds the answer text, the flags and the values by
 * row from the live control. Property reads go through responseText(), which refreshes that cache
 * first, so they follow the current choice.
 */
#include "runtime/survey/ListItem.h"

#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/survey/ListboxControl.h"

namespace vortelan {
namespace survey {

ListItem::ListItem(const QString& name, const QString& label) : ListOptionItem(name, label, ElementType::listbox) {}

ListItem::~ListItem()
{
    // The base destructor could no longer reach this class's deleteControl(), so the control is
    // deleted here; a null pointer does no harm.
    delete control;
}

void ListItem::newControl()
{
    control = new ListboxControl(this);
}

void ListItem::deleteControl()
{
    delete control;
    control = nullptr;
}

bool ListItem::controlExists() const
{
    return control && control->exists();
}

bool ListItem::createControl(const QStringList& texts, const QStringList& values)
{
    return control && control->create(_optionsArea, responseFont(), texts, values);
}

bool ListItem::selectRow(int row)
{
    return controlExists() && control->select(row);
}

void ListItem::hideControl()
{
    if (control)
        control->hide();
}

void ListItem::setFocus()
{
    if (control)
        control->setFocus();
}

void ListItem::cacheResponses()
{
    // Without a window the earlier answer is kept, since clearing first would lose it once the
    // control is gone.
    if (!controlExists())
        return;
    _cachedResponse.clear();
    _selectedFlags.clear();
    optionAnswers.clear();
    for (int i = 0; i < _options.size(); ++i) {
        // Unselected rows add an empty entry, which keeps optionAnswers and _selectedFlags aligned
        // with the rows.
        if (!control->isSelected(i)) {
            optionAnswers.append(QString());
            _selectedFlags.append(false);
            continue;
        }
        QString value;
        optionValueAt(i, value);
        if (!_cachedResponse.isEmpty())
            _cachedResponse += QStringLiteral(" & ");
        _cachedResponse += value;
        optionAnswers.append(value);
        _selectedFlags.append(true);
    }
    // The value stored in the control replaces the joined text when a row is chosen; with no
    // choice the call leaves the empty text alone.
    control->selectedValue(_cachedResponse);
}

bool ListItem::getProperty(const Property& property, ExpressionValue& out)
{
    switch (property.id()) {
    case PropertyId::selectedcaption:
    case PropertyId::selectedvalue: {
        const QString answer = responseText(0);
        if (answer.isEmpty()) {
            out.setString(QString());
            return true;
        }
        // The index counts options, not displayed rows, so it fits both lists whatever the display
        // order.
        const int k = indexOfValue(answer);
        const QStringList& list = property.id() == PropertyId::selectedcaption ? _options : _optionValues;
        if (k >= 0 && k < list.size())
            out.setQuotedString(list.at(k));
        return true;
    }
    default:
        return ListOptionItem::getProperty(property, out);
    }
}

} // namespace survey
} // namespace vortelan
