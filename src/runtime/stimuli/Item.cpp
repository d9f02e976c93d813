/*
 * Keeps an ordered list of texts, with the expressions embedded in them, and tells the stimuli in
 * users when texts come or go. The texts come from the element's settings or, at run time, from
 * property assignments and script functions. A change goes into texts first, then into the
 * expressions and numbered properties where these are affected, and reaches the stimuli last, so
 * that they find the list already up to date. Positions count from 0 inside the list but from 1 in
 * properties and functions, which subtract one on the way in.
 */
#include "runtime/stimuli/Item.h"

#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionError.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/Function.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/stimuli/Stimulus.h"

namespace vortelan {

Item::Item(const QString& name, const QString& label) : Element(name, label, ElementType::item)
{
    Item::registerProperties();
}

Item::Item(Stimulus* stimulus, const QString& name) : Element(stimulus, name, NameFromParent, ElementType::item)
{
    Item::registerProperties();
}

Item::~Item() = default;

// ---- Definition ----

bool Item::parseAttributes()
{
    // Checked in a pass of its own before anything is parsed: once such a setting is found, no
    // setting is read into items, and the method still answers true.
    for (AttributeSetting* setting : qAsConst(attributes)) {
        if (setting->id == AttributeId::items || setting->name.compare(QLatin1String("items"), Qt::CaseInsensitive) == 0) {
            currentAttribute = QStringLiteral("items");
            scriptWarning(QStringLiteral("This command is obsolete and will be ignored."));
            currentAttribute.clear();
            return true;
        }
    }
    // The setting names (normally the item numbers) are not used: the order of the settings is.
    for (AttributeSetting* setting : qAsConst(attributes)) {
        currentAttribute = setting->name.toLower();
        parseItems(setting->value);
        setting->handled = true;
    }
    currentAttribute.clear();
    return true;
}

// ---- Texts ----

void Item::registerEmbeddedExpressions(PropertyBag* owner, const QString& text)
{
    static const QString open = QStringLiteral("<%");
    static const QString close = QStringLiteral("%>");
    int start = text.indexOf(open);
    while (start >= 0) {
        const int end = text.indexOf(close, start + open.size());
        if (end < 0)
            break;
        // For "n=<% x %>" start is 2 and end is 7, so mid(4, 3) takes " x ", trimmed to "x"; the
        // next search begins at 9, behind the closing mark. A section that is never closed ends
        // the scan.
        const QString expressionText = text.mid(start + open.size(), end - start - open.size()).trimmed();
        const QString key = expressionText.toLower();
        // The lower-cased text is the key, so "<% A %>" after "<% a %>" adds nothing and the first
        // spelling and owner stay. Empty sections get no expression.
        if (!key.isEmpty() && !expressions.contains(key))
            expressions.insert(key, new Expression(owner, expressionText, -1));
        start = text.indexOf(open, end + close.size());
    }
}

// Leaves the stimuli in users untold; appendItem adds that step. The owner is what the new
// expressions are created with.
void Item::appendText(const QString& text, PropertyBag* owner)
{
    texts.append(text);
    registerEmbeddedExpressions(owner, text);
    registerIndexedProperties();
}

void Item::resetItems()
{
    // The list is emptied before the settings are parsed again, since clearing afterwards would
    // drop what they had just supplied.
    changedAtRunTime = false;
    clearItems();
    resetAttributeFlags();
    parseAttributes();
}

void Item::appendItem(const QString& text)
{
    appendText(text, this);
    for (Stimulus* stimulus : qAsConst(users)) {
        stimulus->registerItemProperties();
        // The text is already in the list, so count() is the new item's own number: 3 when two
        // were there before.
        stimulus->addItemToSelector(ExpressionValue(count()));
    }
}

void Item::insertText(int index, const QString& text, Stimulus* stimulus)
{
    // An index outside the list is clamped rather than refused: with three texts, -5 inserts at
    // the front and 99 at the end.
    texts.insert(qBound(0, index, texts.size()), text);
    registerEmbeddedExpressions(stimulus, text);
    registerIndexedProperties();
}

void Item::insertItem(int index, const QString& text)
{
    texts.insert(qBound(0, index, texts.size()), text);
    registerEmbeddedExpressions(this, text);
    registerIndexedProperties();
    for (Stimulus* stimulus : qAsConst(users)) {
        stimulus->registerItemProperties();
        // The selector gets the new highest number, not the place of the insertion: a text put at
        // the front of three adds 4.
        stimulus->addItemToSelector(ExpressionValue(count()));
    }
}

void Item::removeItem(int index)
{
    if (index < 0 || index >= texts.size())
        return;
    // The removed text's expressions stay, because another text may hold a section with the same
    // key.
    texts.removeAt(index);
    for (Stimulus* stimulus : qAsConst(users))
        stimulus->removeItemFromSelector(index);
}

bool Item::setItem(int index, const QString& text)
{
    if (index < 0 || index >= texts.size())
        return false;
    // The count does not change, so no numbered property has to be registered; expressions of the
    // replaced text stay in the table.
    texts[index] = text;
    registerEmbeddedExpressions(this, text);
    return true;
}

void Item::clearItems()
{
    // An already empty list returns here, without a call to the stimuli.
    if (texts.isEmpty())
        return;
    texts.clear();
    // The expressions stay with the Script's list, which deletes them.
    expressions.clear();
    for (Stimulus* stimulus : qAsConst(users))
        stimulus->clearItems();
}

// ---- Properties ----

void Item::registerProperties()
{
    aliasPropertyId = PropertyId::items;
    registerProperty(PropertyId::itemcount, true, -1, aliasPropertyId);
    registerProperty(PropertyId::item, false, -1, aliasPropertyId);
    registerProperty(PropertyId::items, false, -1, aliasPropertyId);
    for (int id : {FunctionId::appenditem, FunctionId::clearitems, FunctionId::insertitem, FunctionId::item,
                   FunctionId::removeitem, FunctionId::reset, FunctionId::setitem})
        registerMemberFunction(id);
    registerIndexedProperties();
}

void Item::registerIndexedProperties()
{
    // m_registeredCount only grows, so no number is registered twice. After three texts are
    // cleared and two appended, it is still 3 and the loop does nothing; item 3 stays registered
    // and reads as cleared until a third text comes.
    while (m_registeredCount < texts.size()) {
        const int n = ++m_registeredCount;
        registerProperty(PropertyId::item, false, n, aliasPropertyId);
        registerProperty(PropertyId::items, false, n, aliasPropertyId);
    }
}

bool Item::getProperty(const Property& property, ExpressionValue& out)
{
    switch (property.id()) {
    case PropertyId::itemcount:
        out.setInt(count());
        return true;
    case PropertyId::item:
    case PropertyId::items: {
        const int n = property.index();
        // A number outside the list is no error for a read: the value is cleared and the property
        // counts as handled.
        if (n < 1 || n > count())
            out.clear();
        else
            out.setString(texts.at(n - 1));
        return true;
    }
    default:
        return Element::getProperty(property, out);
    }
}

bool Item::setProperty(const Property& property, const ExpressionValue& value)
{
    switch (property.id()) {
    case PropertyId::item:
    case PropertyId::items: {
        const int n = property.index();
        // An assignment without an item number, which arrives as an index below 1, appends; a
        // number beyond the end makes setItem answer false.
        if (n < 1) {
            appendItem(value.toString());
            changedAtRunTime = true;
            return true;
        }
        return setItem(n - 1, value.toString());
    }
    default:
        return Element::setProperty(property, value);
    }
}

int Item::callFunction(int functionId, const QList<ExpressionValue>& arguments, ExpressionValue& result)
{
    // Positions stay 64 bits wide until their range is checked: 4294967297 cut to an int first
    // would pass as 1.
    const auto position = [&](int argument) { return arguments.at(argument).toInt64(); };
    result.setInt(0);
    switch (functionId) {
    case FunctionId::appenditem:
        if (arguments.size() != 1)
            return ExpressionWrongArgumentCount;
        appendItem(arguments.at(0).toString());
        changedAtRunTime = true;
        return ExpressionOk;
    case FunctionId::clearitems:
        clearItems();
        changedAtRunTime = true;
        return ExpressionOk;
    case FunctionId::insertitem: {
        if (arguments.size() != 2)
            return ExpressionWrongArgumentCount;
        const std::int64_t n = position(1);
        // One past the end is allowed, which appends: with three items, 1 to 4 are accepted, and 4
        // becomes index 3.
        if (n < 1 || n > std::int64_t(count()) + 1)
            return ExpressionOutOfRange;
        insertItem(int(n - 1), arguments.at(0).toString());
        changedAtRunTime = true;
        return ExpressionOk;
    }
    case FunctionId::item: {
        if (arguments.size() != 1)
            return ExpressionWrongArgumentCount;
        const std::int64_t n = position(0);
        if (n < 1 || n > count())
            return ExpressionOutOfRange;
        result.setString(texts.at(int(n - 1)));
        return ExpressionOk;
    }
    case FunctionId::removeitem: {
        if (arguments.size() != 1)
            return ExpressionWrongArgumentCount;
        const std::int64_t n = position(0);
        if (n < 1 || n > count())
            return ExpressionOutOfRange;
        removeItem(int(n - 1));
        changedAtRunTime = true;
        return ExpressionOk;
    }
    case FunctionId::reset:
        resetItems();
        return ExpressionOk;
    case FunctionId::setitem: {
        if (arguments.size() != 2)
            return ExpressionWrongArgumentCount;
        const std::int64_t n = position(1);
        if (n < 1 || n > count())
            return ExpressionOutOfRange;
        setItem(int(n - 1), arguments.at(0).toString());
        return ExpressionOk;
    }
    default:
        return Element::callFunction(functionId, arguments, result);
    }
}

} // namespace vortelan
