/*
 * Turns a name from script text into a lower-case key, after group substitution, and looks it up
 * in an element map. The prefixed lookups share one template that tries the whole name first and
 * then the name without its prefix.
 */
#include "runtime/model/Script.h"

#include "runtime/expressions/VariableManager.h"

// Elements by the names a script writes: a name may be a group variable, which stands for the name it
// holds in the current group.

namespace vortelan {

namespace {

QString substitutedName(Script* script, const QString& name)
{
    return substituteGroupName(script, name).toLower();
}

Element* valueOfLower(const VTHash<Element*>& map, const QString& lowerKey)
{
    return map.valueLower(lowerKey);
}

// QMap compares keys case-sensitively, so only entries stored under lower-case keys are found; a
// missing key gives null.
Element* valueOfLower(const QMap<QString, Element*>& map, const QString& lowerKey)
{
    return map.value(lowerKey);
}

template <typename Map>
Element* findWithPrefix(const Map& map, Script* script, const QString& name, const QString& prefix)
{
    const QString key = substitutedName(script, name);
    if (Element* element = valueOfLower(map, key))
        return element;
    // The prefix must be passed in lower case to match. With prefix "trial." and no group
    // variable, "Trial.Foo" is tried as "trial.foo", then as "foo".
    const QString lower = name.toLower();
    if (!lower.startsWith(prefix))
        return nullptr;
    // Substituted anew, because a group variable may stand behind the prefix.
    return valueOfLower(map, substitutedName(script, lower.mid(prefix.size())));
}

} // namespace

Element* findElement(const VTHash<Element*>& map, Script* script, const QString& name)
{
    return map.valueLower(substitutedName(script, name));
}

Element* findElementWithPrefix(const VTHash<Element*>& map, Script* script, const QString& name,
                               const QString& prefix)
{
    return findWithPrefix(map, script, name, prefix);
}

Element* findElementWithPrefix(const QMap<QString, Element*>& map, Script* script, const QString& name,
                               const QString& prefix)
{
    return findWithPrefix(map, script, name, prefix);
}

} // namespace vortelan
