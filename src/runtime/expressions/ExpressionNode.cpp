/*
 * Frees, reshapes and runs the nodes of a compiled expression tree. The operator callbacks ask
 * Expression::evaluateNode() for each operand and combine the values into result, so evaluation
 * passes back and forth between the expression and these functions. A callback returns an
 * operand's error code unchanged, and the unary and binary ones check the number of children
 * first. They keep no state of their own, which lets the parser run the pure ones on literals
 * while it compiles.
 */
#include "runtime/expressions/ExpressionNode.h"

#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionError.h"

namespace vortelan {

// Deletes the whole subtree recursively. function and target are left alone because the node does
// not own them.
ExpressionNode::~ExpressionNode()
{
    for (ExpressionNode* child : children)
        delete child;
    delete source;
    delete body;
}

// Growing the vector moves only pointers, so a child returned earlier stays valid when siblings
// are added.
ExpressionNode* ExpressionNode::addChildren(int n)
{
    ExpressionNode* last = nullptr;
    for (int i = 0; i < n; ++i) {
        last = new ExpressionNode;
        children.push_back(last);
    }
    return last;
}

// Only the child's contents move; this node keeps its address, so pointers to it stay right. The
// callback is not looked at: on a negation this would drop the minus, so it suits a node whose
// value is that of its only child, such as a sequence.
bool ExpressionNode::collapse()
{
    if (kind != KindOperator || children.size() != 1 || source || body)
        return false;
    ExpressionNode* child = children.front();
    // Without this the swap would give the child a list holding itself, and deleting it would free
    // it twice.
    children.clear();
    kind = child->kind;
    value = child->value;
    function = child->function;
    callback = child->callback;
    children.swap(child->children);
    target = child->target;
    source = child->source;
    body = child->body;
    foldedHeight = child->foldedHeight;
    // The child must let go of what was taken over, or its destructor would delete the source and
    // body this node now holds.
    child->source = nullptr;
    child->body = nullptr;
    delete child;
    return true;
}

// evaluateSequence and evaluateIfElse are not in the table, so their nodes are not folded. The
// parser folds a new operator only once it is listed here.
bool isPureOperator(OperatorCallback callback)
{
    static const OperatorCallback pure[] = {
        evaluateAdd,  evaluateSubtract, evaluateMultiply, evaluateDivide,   evaluateNegate,
        evaluateNot,  evaluateOr,       evaluateAnd,      evaluateEqual,    evaluateNotEqual,
        evaluateLess, evaluateGreater,  evaluateLessOrEqual, evaluateGreaterOrEqual,
    };
    for (OperatorCallback candidate : pure) {
        if (candidate == callback)
            return true;
    }
    return false;
}

namespace {

// Evaluates the two operands, left before right; the first failure is returned at once.
int evaluateOperands(Expression* expression, ExpressionNode* node, ExpressionValue& left, ExpressionValue& right)
{
    // Checked before either operand runs, so a malformed node has no side effects.
    if (node->children.size() != 2)
        return ExpressionWrongArgumentCount;
    int code = expression->evaluateNode(node->children[0], left);
    if (code != ExpressionOk)
        return code;
    code = expression->evaluateNode(node->children[1], right);
    return code;
}

// combine runs only after both operands have succeeded, so on a failure result keeps what it held.
template <typename Combine>
int evaluateBinary(Expression* expression, ExpressionNode* node, ExpressionValue& result, Combine combine)
{
    ExpressionValue left;
    ExpressionValue right;
    const int code = evaluateOperands(expression, node, left, right);
    if (code != ExpressionOk)
        return code;
    combine(left, right, result);
    return ExpressionOk;
}

// "or" and "and": a left operand of the deciding truth value is the result, and the right operand
// is not evaluated at all.
int evaluateShortCircuit(Expression* expression, ExpressionNode* node, ExpressionValue& result, bool deciding)
{
    if (node->children.size() != 2)
        return ExpressionWrongArgumentCount;
    ExpressionValue left;
    int code = expression->evaluateNode(node->children[0], left);
    if (code != ExpressionOk)
        return code;
    // For "or" deciding is true, so a true left value settles it; for "and" it is false, so a
    // false one does. Either way the result is a truth value, not the operand itself.
    if (left.toBool() == deciding) {
        result.setBool(deciding);
        return ExpressionOk;
    }
    ExpressionValue right;
    code = expression->evaluateNode(node->children[1], right);
    if (code != ExpressionOk)
        return code;
    result.setBool(right.toBool());
    return ExpressionOk;
}

// A value that is not numeric does not count as zero here, whatever its text.
bool isZero(const ExpressionValue& value)
{
    return value.isNumeric() && fuzzyEqual(value.toDouble(), 0.0, 1e-6);
}

} // namespace

// Gives the value of the last statement, or a default value when there are no children. After a
// failure the later statements do not run and result is untouched, but the effects of the earlier
// ones remain.
int evaluateSequence(Expression* expression, ExpressionNode* node, ExpressionValue& result)
{
    ExpressionValue last;
    for (ExpressionNode* child : node->children) {
        ExpressionValue statement;
        const int code = expression->evaluateNode(child, statement);
        if (code != ExpressionOk)
            return code;
        last = std::move(statement);
    }
    result = std::move(last);
    return ExpressionOk;
}

int evaluateAdd(Expression* expression, ExpressionNode* node, ExpressionValue& result)
{
    return evaluateBinary(expression, node, result,
                          [](const ExpressionValue& a, const ExpressionValue& b, ExpressionValue& r) { r = a + b; });
}

int evaluateSubtract(Expression* expression, ExpressionNode* node, ExpressionValue& result)
{
    return evaluateBinary(expression, node, result,
                          [](const ExpressionValue& a, const ExpressionValue& b, ExpressionValue& r) { r = a - b; });
}

int evaluateMultiply(Expression* expression, ExpressionNode* node, ExpressionValue& result)
{
    return evaluateBinary(expression, node, result,
                          [](const ExpressionValue& a, const ExpressionValue& b, ExpressionValue& r) { r = a * b; });
}

int evaluateDivide(Expression* expression, ExpressionNode* node, ExpressionValue& result)
{
    return evaluateBinary(expression, node, result, [](const ExpressionValue& a, const ExpressionValue& b, ExpressionValue& r) {
        // Division by zero, or by something too small to tell from it, is no error: it gives "".
        if (b.isReference()) {
            // Resolved first because isZero() tests the value's own kind. Resolving once also
            // makes the test and the division use the same divisor.
            const ExpressionValue divisor = b.resolved();
            if (isZero(divisor))
                r.setString(QString());
            else
                r = a / divisor;
        } else if (isZero(b)) {
            r.setString(QString());
        } else {
            r = a / b;
        }
    });
}

int evaluateNegate(Expression* expression, ExpressionNode* node, ExpressionValue& result)
{
    if (node->children.size() != 1)
        return ExpressionWrongArgumentCount;
    ExpressionValue operand;
    const int code = expression->evaluateNode(node->children[0], operand);
    if (code != ExpressionOk)
        return code;
    // The sign is changed by the value class's own multiplication, so that decides what happens to
    // operands that are not plain numbers.
    result = operand.multiply(std::int64_t(-1));
    return ExpressionOk;
}

int evaluateNot(Expression* expression, ExpressionNode* node, ExpressionValue& result)
{
    if (node->children.size() != 1)
        return ExpressionWrongArgumentCount;
    ExpressionValue operand;
    const int code = expression->evaluateNode(node->children[0], operand);
    if (code != ExpressionOk)
        return code;
    // This is the zero test, not toBool(): a value that is not numeric once resolved is not zero,
    // so "!" gives false for it.
    result.setBool(isZero(operand.isReference() ? operand.resolved() : operand));
    return ExpressionOk;
}

int evaluateOr(Expression* expression, ExpressionNode* node, ExpressionValue& result)
{
    return evaluateShortCircuit(expression, node, result, true);
}

int evaluateAnd(Expression* expression, ExpressionNode* node, ExpressionValue& result)
{
    return evaluateShortCircuit(expression, node, result, false);
}

// This and the comparisons below store a truth value; how operands of different kinds compare is
// decided by the operators of ExpressionValue.
int evaluateEqual(Expression* expression, ExpressionNode* node, ExpressionValue& result)
{
    return evaluateBinary(expression, node, result,
                          [](const ExpressionValue& a, const ExpressionValue& b, ExpressionValue& r) { r.setBool(a == b); });
}

int evaluateNotEqual(Expression* expression, ExpressionNode* node, ExpressionValue& result)
{
    return evaluateBinary(expression, node, result,
                          [](const ExpressionValue& a, const ExpressionValue& b, ExpressionValue& r) { r.setBool(a != b); });
}

int evaluateLess(Expression* expression, ExpressionNode* node, ExpressionValue& result)
{
    return evaluateBinary(expression, node, result,
                          [](const ExpressionValue& a, const ExpressionValue& b, ExpressionValue& r) { r.setBool(a < b); });
}

int evaluateGreater(Expression* expression, ExpressionNode* node, ExpressionValue& result)
{
    return evaluateBinary(expression, node, result,
                          [](const ExpressionValue& a, const ExpressionValue& b, ExpressionValue& r) { r.setBool(a > b); });
}

int evaluateLessOrEqual(Expression* expression, ExpressionNode* node, ExpressionValue& result)
{
    return evaluateBinary(expression, node, result,
                          [](const ExpressionValue& a, const ExpressionValue& b, ExpressionValue& r) { r.setBool(a <= b); });
}

int evaluateGreaterOrEqual(Expression* expression, ExpressionNode* node, ExpressionValue& result)
{
    return evaluateBinary(expression, node, result,
                          [](const ExpressionValue& a, const ExpressionValue& b, ExpressionValue& r) { r.setBool(a >= b); });
}

// Each child is a branch: its only child is the condition and its body the code to run, and a
// branch without children is the else. Conditions are tried in order, and those after the first
// true one are not evaluated.
int evaluateIfElse(Expression* expression, ExpressionNode* node, ExpressionValue& result)
{
    // Cleared up front, so that a chain in which no condition holds and no else stands succeeds
    // with a cleared value.
    result.clear();
    const std::size_t count = node->children.size();
    for (std::size_t i = 0; i < count; ++i) {
        ExpressionNode* branch = node->children[i];
        if (!branch || branch->children.size() > 1)
            return ExpressionInvalid;
        if (branch->children.empty()) {
            // An else branch is taken only as the last one.
            if (i + 1 != count)
                return ExpressionInvalid;
            return expression->evaluateNode(branch->body, result);
        }
        ExpressionValue condition;
        const int code = expression->evaluateNode(branch->children.front(), condition);
        if (code != ExpressionOk)
            return code;
        if (condition.toBool())
            return expression->evaluateNode(branch->body, result);
    }
    return ExpressionOk;
}

} // namespace vortelan
