#pragma once

#include "runtime/model/ExpressionValue.h"

#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace vortelan {

class ExpressionNode;
class PropertyBag;
class Script;
class VTExtent;

// An attribute's expression: its source text, compiled once (on first use or by the build) and
// evaluated as often as the run needs it. Every expression enters itself in the current Script's
// expression list, which owns it; elements only keep pointers.
class Expression
{
public:
    // Nested node evaluations of one expression above this fail with "The expression recurses
    // infinitely.". Each expression counts its own: one that reads another's value (a property, an
    // expression element, evaluate()) starts that one's count afresh. A tree that is itself taller (a
    // long sum, which the parser nests one term a level) is no recursion: its own height is its limit.
    static constexpr int maxEvaluationDepth = 500;
    // A chain of expressions reading one another may nest deeper than the stack holds, each within its
    // own limit: an evaluation that would start with less stack left than this fails with "The
    // expression nests too deeply." instead of crashing the program. One expression's own nesting
    // takes a small part of it. A quarter of the thread's stack, at most largestStackRoom: a small
    // stack that the program runs in keeps room for the expressions' first links.
    static std::size_t minimumStackRoom();
    static constexpr std::size_t largestStackRoom = 512 * 1024;
    // On a small stack one expression's own nesting may not fit in that room: each step of compiling
    // and evaluating that would start with less than this left (a quarter of the room, at least
    // smallestStepRoom) fails as the chain's links do.
    static std::size_t stepStackRoom();
    static constexpr std::size_t smallestStepRoom = 16 * 1024;

    explicit Expression(PropertyBag* owner);
    // The text is the value's literal form.
    Expression(PropertyBag* owner, const ExpressionValue& value);
    // The text is the number written as an extent in the unit (-1 none).
    Expression(PropertyBag* owner, double number, int unit);
    Expression(PropertyBag* owner, const QString& text, int defaultUnit);
    Expression(PropertyBag* owner, const Expression& other, int defaultUnit);
    ~Expression();

    Expression(const Expression&) = delete;
    Expression& operator=(const Expression&) = delete;

    PropertyBag* owner() const { return m_owner; }
    // The setting of its element the expression was written in, when it was made while the element
    // read one; empty otherwise. Its compile errors are filed under that setting.
    const QString& setting() const { return m_setting; }
    const QString& text() const { return m_text; }
    int defaultUnit() const { return m_defaultUnit; }
    const ExpressionValue& value() const { return m_value; }
    ExpressionNode* root() const { return m_root; }
    bool isCompiled() const { return m_compiled; }
    // The code of the last compilation (0 when it succeeded or has not been tried).
    int compileError() const { return m_compileError; }

    // Each returns true. The same (non-empty) text keeps the compiled tree; any other text is trimmed,
    // stored and compiled again on the next evaluation.
    bool setText(const QString& text);
    bool setValue(const ExpressionValue& value);
    bool setNumber(double number);
    bool setExtent(const VTExtent& extent);

    // Compiles when the text has not been compiled yet, evaluates into result and reports a failure
    // ("Error evaluating '%1': %2") on the owner; true on success.
    bool evaluate(ExpressionValue& result);
    // Reports a failure of this expression on its owner, filed under the setting it was written in.
    void reportOnSetting(const QString& text);
    // Evaluates into the cached value, unquotes a quoted string result there, and returns its text.
    QString evaluateString();
    // Evaluates into the cached value and converts it to canvas pixels of the monitor.
    int evaluatePixels(int monitor, bool vertical);

    // Compiles the current text now: the build's pass over every expression not compiled yet. A
    // failed compilation leaves no tree, and every later evaluation fails without running anything.
    int compile();

    // The walk over the tree, with the nesting limit; returns an expression error code.
    int evaluateNode(ExpressionNode* node, ExpressionValue& result);
    // Evaluates the children of a call node in order and appends them; stops at the first failure.
    int evaluateArguments(ExpressionNode* node, QList<ExpressionValue>& arguments);
    // Replaces the tree by one empty root node.
    void resetTree();

    // How many times a nesting limit has been met so far: a read that sees it change failed because
    // of one, already said where it was met.
    static unsigned nestingLimitsMet();

private:
    void enterScript();
    // The attribute being read of the expression's element, as its messages' setting.
    void nameSetting();
    int evaluateNodeOfKind(ExpressionNode* node, ExpressionValue& result);
    void reportFailure(int code);

    PropertyBag* m_owner = nullptr;
    QString m_setting;
    Script* m_script = nullptr;
    QString m_text;
    int m_defaultUnit = -1;
    ExpressionValue m_value;
    ExpressionNode* m_root = nullptr;
    std::uint16_t m_depth = 0;
    // maxEvaluationDepth, or the compiled tree's height where that is greater.
    int m_depthLimit = maxEvaluationDepth;
    bool m_compiled = false;
    int m_compileError = 0;
};

// Runs every expression of a statement list in order, discarding the values; a failing statement
// does not stop the ones after it, and evaluation failures are not reported.
void evaluateExpressionList(const QList<Expression*>* list);

// Finds the next "<%" ... "%>" section at or after start: the trimmed text between them goes to
// section and the position after "%>" is returned. Without a complete section the text's length
// is returned and section is left alone; a start of -1 returns -1.
int nextEmbeddedExpression(const QString& text, int start, QString& section);

} // namespace vortelan
