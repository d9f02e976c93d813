#pragma once

#include <QList>
#include <QString>

namespace vortelan {

class Expression;
class ExpressionNode;
class ExpressionValue;
class PropertyBag;

// Evaluator of a built-in function. The arguments arrive evaluated, in call order; node is the call
// site, for functions that keep state per call. Returns an ExpressionError code (0 ok).
using FunctionCallback = int (*)(Expression* expression, ExpressionNode* node, const QList<ExpressionValue>& arguments,
                                 ExpressionValue& result);

// Reports a failed evaluation (text) on owner, which may be null: as owner->reportProblem (an error
// while the script is built, a warning while it runs), or a script warning without an owner.
void reportEvaluationFailure(PropertyBag* owner, const QString& text);

// A function of the expression language, owned by the Script's function map once registered.
class Function
{
public:
    // A member function: the evaluator dispatches to the owner's callFunction with the id.
    Function(PropertyBag* owner, int functionId);
    // Named functionNames[functionId], evaluated by the callback; a global one takes the bare name.
    Function(PropertyBag* owner, int functionId, FunctionCallback callback, bool global);
    virtual ~Function();

    Function(const Function&) = delete;
    Function& operator=(const Function&) = delete;

    // Runs the function; a failure is reported on the expression's owner ("Error evaluating function
    // '%1': %2") and its code returned, for the expression to report its own failure as well.
    virtual int evaluate(Expression* expression, ExpressionNode* node, const QList<ExpressionValue>& arguments,
                         ExpressionValue& result);
    virtual const QString& fullName() const { return m_fullName; }
    virtual const QString& localName() const { return m_localName; }

    PropertyBag* owner() const { return m_owner; }
    int functionId() const { return m_functionId; }
    FunctionCallback callback() const { return m_callback; }
    bool isGlobal() const { return m_global; }

private:
    int m_functionId;
    FunctionCallback m_callback = nullptr;
    PropertyBag* m_owner;
    QString m_fullName;
    QString m_localName;
    bool m_global = false;
};

} // namespace vortelan
