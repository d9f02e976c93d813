/*
 * Sets a function's local and full names at construction, by looking up its id and letting the
 * owning property bag qualify the result.
 */
#include "runtime/Function.h"

#include "runtime/KeywordTables.h"
#include "runtime/PropertyBag.h"

namespace vortelan {

namespace {

QString builtInFunctionName(int functionId)
{
    // Valid ids run from 0 to functionNameCount - 1; any other gives an empty name instead of a
    // read outside the table.
    if (functionId < 0 || functionId >= functionNameCount)
        return QString();
    return QString::fromLatin1(functionNames[functionId]);
}

} // namespace

Function::Function(PropertyBag* owner, int functionId) : m_owner(owner), m_functionId(functionId)
{
    if (m_owner)
        m_owner->qualifyFunctionName(builtInFunctionName(functionId), m_localName, m_fullName);
}

Function::Function(PropertyBag* owner, int functionId, FunctionCallback callback, bool global)
    : m_owner(owner), m_functionId(functionId), m_callback(callback), m_global(global)
{
    const QString name = builtInFunctionName(functionId);
    // A global function, or one without an owner, is not qualified, so both names are the plain
    // built-in name.
    if (m_global || !m_owner) {
        m_localName = name;
        m_fullName = name;
    } else {
        m_owner->qualifyFunctionName(name, m_localName, m_fullName);
    }
}

Function::~Function() = default;

} // namespace vortelan
