/*
 * Runs calls to built-in functions of the expression language and reports those that fail. A
 * constructor settles the names once, from the id's entry in functionNames and, for member
 * functions, the owner's qualification. evaluate then prefers the callback, falls back on the
 * owner, and returns the result code, reporting any code but ExpressionOk first.
 */
#include "runtime/model/Function.h"

#include "runtime/base/DiagnosticMessage.h"
#include "runtime/base/Logger.h"
#include "runtime/model/Element.h"

#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionError.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/model/PropertyBag.h"
#include "runtime/model/Script.h"

namespace vortelan {

namespace {

QString builtInFunctionName(int functionId)
{
    // The id indexes functionNames directly, so a negative id or functionNameCount itself gives an
    // empty name instead of a read outside the table.
    if (functionId < 0 || functionId >= functionNameCount)
        return QString();
    return QString::fromLatin1(functionNames[functionId]);
}

} // namespace

void reportEvaluationFailure(PropertyBag* owner, const QString& text)
{
    if (owner)
        owner->reportProblem(text);
    else
        postScriptWarning(text);
}

Function::Function(PropertyBag* owner, int functionId) : m_functionId(functionId), m_owner(owner)
{
    if (m_owner)
        m_owner->qualifyFunctionName(builtInFunctionName(functionId), m_localName, m_fullName);
}

Function::Function(PropertyBag* owner, int functionId, FunctionCallback callback, bool global)
    : m_functionId(functionId), m_callback(callback), m_owner(owner), m_global(global)
{
    const QString name = builtInFunctionName(functionId);
    // Without an owner nothing can qualify the name, so a function not marked global also takes
    // the bare one here.
    if (m_global || !m_owner) {
        m_localName = name;
        m_fullName = name;
    } else {
        m_owner->qualifyFunctionName(name, m_localName, m_fullName);
    }
}

Function::~Function() = default;

int Function::evaluate(Expression* expression, ExpressionNode* node, const QList<ExpressionValue>& arguments,
                       ExpressionValue& result)
{
    // This code stands when there is neither a callback nor an owner, so such a call is reported
    // as a failure too.
    int code = ExpressionItemNotFound;
    if (m_callback)
        code = m_callback(expression, node, arguments, result);
    else if (m_owner)
        code = m_owner->callFunction(m_functionId, arguments, result);
    if (code == ExpressionOk)
        return code;
    // The expression whose evaluation stops here reports its own failure after this one.
    const QString text = QStringLiteral("Error evaluating function '%1': %2")
                             .arg(expression ? expression->text() : QString(), expressionErrorText(code));
    if (expression)
        expression->reportOnSetting(text);
    else
        reportEvaluationFailure(nullptr, text);
    return code;
}

} // namespace vortelan
