#pragma once

#include "runtime/model/ExpressionValue.h"

#include <QList>

#include <vector>

namespace vortelan {

class Expression;
class ExpressionNode;
class Function;
class Property;

// Evaluator of an operator node; returns an ExpressionError code (0 ok).
using OperatorCallback = int (*)(Expression* expression, ExpressionNode* node, ExpressionValue& result);

// One node of a compiled expression tree. A node owns its children, its source and its body; the
// function and the referenced property, selector or element belong to the Script.
class ExpressionNode
{
public:
    enum Kind {
        KindEmpty = 0,        // made but never filled; fails when evaluated
        KindLiteral = 1,      // a number, an extent, a named constant or a colour
        KindString = 2,       // a quoted string, kept with its quotes
        KindElement = 3,      // an element reference
        KindProperty = 4,     // a property bound at compile time
        KindPropertyName = 5, // a numbered property looked up by name at every evaluation
        KindSelector = 6,     // a counter, list or stimulus: a new draw at every evaluation
        KindCall = 7,         // a function call; the children are the arguments
        KindOperator = 8,     // an operator callback over the children
        KindAssignment = 9,   // source assigned to the property in target
    };

    ExpressionNode() = default;
    ~ExpressionNode();

    ExpressionNode(const ExpressionNode&) = delete;
    ExpressionNode& operator=(const ExpressionNode&) = delete;

    // Appends n empty children and returns the last (null for 0).
    ExpressionNode* addChildren(int n);
    ExpressionNode* addChild() { return addChildren(1); }
    // An operator node with one child and neither source nor body takes over that child.
    bool collapse();
    // Turns the node into an operator node with the callback.
    void setOperator(OperatorCallback operatorCallback)
    {
        kind = KindOperator;
        callback = operatorCallback;
    }

    int kind = KindEmpty;
    ExpressionValue value;
    Function* function = nullptr;
    OperatorCallback callback = nullptr;
    std::vector<ExpressionNode*> children;
    // The property an assignment writes (owned by the Script). A long script compiles hundreds of
    // thousands of nodes, so a node keeps no full value for it.
    Property* target = nullptr;
    ExpressionNode* source = nullptr;
    ExpressionNode* body = nullptr;

    // A literal computed when the text was compiled from an operator over literals keeps the height of
    // the tree it replaces, so that the nesting limit still counts it.
    int foldedHeight = 0;
    // A call's argument list, kept between evaluations so that a call does not allocate one each time;
    // a call that is re-entered while its list is in use evaluates into a list of its own.
    QList<ExpressionValue> arguments;
    bool argumentsInUse = false;
};

// Whether the callback computes its result from its operands alone, with no effect elsewhere, so that
// it can be applied to literal operands once when the text is compiled.
bool isPureOperator(OperatorCallback callback);

int evaluateSequence(Expression* expression, ExpressionNode* node, ExpressionValue& result);
int evaluateAdd(Expression* expression, ExpressionNode* node, ExpressionValue& result);
int evaluateSubtract(Expression* expression, ExpressionNode* node, ExpressionValue& result);
int evaluateMultiply(Expression* expression, ExpressionNode* node, ExpressionValue& result);
int evaluateDivide(Expression* expression, ExpressionNode* node, ExpressionValue& result);
int evaluateNegate(Expression* expression, ExpressionNode* node, ExpressionValue& result);
int evaluateNot(Expression* expression, ExpressionNode* node, ExpressionValue& result);
int evaluateOr(Expression* expression, ExpressionNode* node, ExpressionValue& result);
int evaluateAnd(Expression* expression, ExpressionNode* node, ExpressionValue& result);
int evaluateEqual(Expression* expression, ExpressionNode* node, ExpressionValue& result);
int evaluateNotEqual(Expression* expression, ExpressionNode* node, ExpressionValue& result);
int evaluateLess(Expression* expression, ExpressionNode* node, ExpressionValue& result);
int evaluateGreater(Expression* expression, ExpressionNode* node, ExpressionValue& result);
int evaluateLessOrEqual(Expression* expression, ExpressionNode* node, ExpressionValue& result);
int evaluateGreaterOrEqual(Expression* expression, ExpressionNode* node, ExpressionValue& result);
int evaluateIfElse(Expression* expression, ExpressionNode* node, ExpressionValue& result);

} // namespace vortelan
