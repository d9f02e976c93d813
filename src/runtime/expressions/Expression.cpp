#include "runtime/expressions/Expression.h"

#include "platform/system/StackRoom.h"
#include "runtime/model/Element.h"
#include "runtime/model/ExpressionError.h"
#include "runtime/expressions/ExpressionNode.h"
#include "runtime/expressions/ExpressionParser.h"
#include "runtime/model/Function.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/model/Property.h"
#include "runtime/model/PropertyBag.h"
#include "runtime/base/ScopedRefCount.h"
#include "runtime/model/Script.h"
#include "runtime/selection/Selector.h"
#include "runtime/model/VTExtent.h"

#include <algorithm>
#include <vector>

namespace vortelan {

namespace {

// A nesting limit met anywhere below fails every evaluation that was reading through it, so that no
// value built on the cut-off part passes for a right one. The run thread is the only one that evaluates.
struct NestingLimit
{
    // Limits met so far, and the code of the last one.
    unsigned met = 0;
    int code = ExpressionOk;
    // The expression that said so where the last limit was met; null until one has.
    const Expression* reportedBy = nullptr;
    // Expression::evaluate calls under way.
    int evaluations = 0;
};

NestingLimit s_limit;

bool isNestingLimit(int code)
{
    return code == ExpressionRecursesInfinitely || code == ExpressionNestsTooDeeply;
}

int meetNestingLimit(int code, ExpressionValue& result)
{
    ++s_limit.met;
    s_limit.code = code;
    s_limit.reportedBy = nullptr;
    result.setString(QString());
    return code;
}

// The levels of nested node evaluations the tree takes by itself, the folded ones included. Walked
// without recursion: the tree may be as tall as the parser allows.
int treeHeight(const ExpressionNode* root)
{
    int height = 0;
    std::vector<std::pair<const ExpressionNode*, int>> open;
    if (root)
        open.emplace_back(root, 1);
    while (!open.empty()) {
        const auto [node, level] = open.back();
        open.pop_back();
        height = std::max(height, level + node->foldedHeight);
        for (const ExpressionNode* child : node->children) {
            if (child)
                open.emplace_back(child, level + 1);
        }
        for (const ExpressionNode* next : {node->source, node->body}) {
            if (next)
                open.emplace_back(next, level + 1);
        }
    }
    return height;
}

} // namespace

unsigned Expression::nestingLimitsMet()
{
    return s_limit.met;
}

Expression::Expression(PropertyBag* owner) : m_owner(owner)
{
    enterScript();
}

Expression::Expression(PropertyBag* owner, const ExpressionValue& value) : m_owner(owner), m_text(value.toExpressionText().trimmed())
{
    enterScript();
}

Expression::Expression(PropertyBag* owner, double number, int unit)
    : m_owner(owner), m_text(VTExtent(number, unit).toString(QLatin1Char('.'))), m_defaultUnit(unit)
{
    enterScript();
}

Expression::Expression(PropertyBag* owner, const QString& text, int defaultUnit)
    : m_owner(owner), m_text(text.trimmed()), m_defaultUnit(defaultUnit)
{
    enterScript();
}

Expression::Expression(PropertyBag* owner, const Expression& other, int defaultUnit)
    : m_owner(owner), m_text(other.m_text), m_defaultUnit(defaultUnit)
{
    enterScript();
}

Expression::~Expression()
{
    // Deleted by anyone but its Script, it must not stay in the list the Script deletes.
    if (m_script && !m_script->expressionsBeingReleased.empty()) {
        // An address found already marked belongs to an expression made since the release began,
        // which sits in expressionList.
        const std::vector<Expression*>& released = m_script->expressionsBeingReleased;
        const auto found = std::lower_bound(released.begin(), released.end(), this);
        if (found != released.end() && *found == this) {
            const auto at = static_cast<std::size_t>(found - released.begin());
            if (!m_script->expressionReleased[at]) {
                m_script->expressionReleased[at] = true;
                delete m_root;
                return;
            }
        }
    }
    if (m_script) {
        // Mostly the newest expressions go again, so the search starts at the end of a long list.
        QList<Expression*>& list = m_script->expressionList;
        const int at = list.lastIndexOf(this);
        if (at >= 0)
            list.removeAt(at);
    }
    delete m_root;
}

void Expression::enterScript()
{
    // The Script owns every expression made while it is current; without one the maker owns it.
    m_script = currentScript;
    if (m_script)
        m_script->expressionList.append(this);
    nameSetting();
}

void Expression::nameSetting()
{
    if (!m_owner || !m_owner->isElement())
        return;
    const Element* top = static_cast<Element*>(m_owner);
    while (top->parent())
        top = top->parent();
    // Compiled after the element has been read, an expression's errors still name its setting.
    m_setting = top->currentAttribute;
}

bool Expression::setText(const QString& text)
{
    // An element makes many of its expressions with their defaults before it reads its attributes, and
    // an attribute then gives one its text: from then on its errors are that attribute's.
    if (currentScript && currentScript->isBuilding && m_owner && m_owner->isElement()) {
        const QString previous = m_setting;
        nameSetting();
        if (m_setting.isEmpty())
            m_setting = previous;
    }
    if (!m_text.isEmpty() && m_text == text)
        return true;
    m_text = text.trimmed();
    m_compiled = false;
    return true;
}

bool Expression::setValue(const ExpressionValue& value)
{
    return setText(value.toExpressionText());
}

bool Expression::setNumber(double number)
{
    return setText(ExpressionValue(number).toExpressionText());
}

bool Expression::setExtent(const VTExtent& extent)
{
    return setText(extent.toString(QLatin1Char('.')));
}

int Expression::compile()
{
    m_compiled = true;
    resetTree();
    m_compileError = ExpressionParser::current()->parse(this);
    m_depthLimit = maxEvaluationDepth;
    if (m_compileError != ExpressionOk) {
        // Nothing of a broken text may ever run, so its partial tree goes.
        delete m_root;
        m_root = nullptr;
    } else {
        m_depthLimit = std::max(m_depthLimit, treeHeight(m_root));
    }
    return m_compileError;
}

std::size_t Expression::minimumStackRoom()
{
    const std::size_t size = platform::stackSize();
    return size == 0 ? largestStackRoom : std::min(largestStackRoom, size / 4);
}

std::size_t Expression::stepStackRoom()
{
    return std::max(smallestStepRoom, minimumStackRoom() / 4);
}

bool Expression::evaluate(ExpressionValue& result)
{
    int code = ExpressionOk;
    const unsigned limitsMet = s_limit.met;
    Util::ScopedRefCount<int> evaluating(s_limit.evaluations);
    // Only here does one expression nest in another (a property read, evaluate()); within one, the
    // depth limits of compiling and evaluating keep the stack it takes far below this room. Looked at
    // before compiling: a link first reached deep in a chain compiles there.
    if (platform::stackRoomLeft() < minimumStackRoom())
        code = meetNestingLimit(ExpressionNestsTooDeeply, result);
    else if (!m_compiled)
        code = compile();
    else if (m_compileError != ExpressionOk)
        code = ExpressionParsedUnsuccessfully;
    if (code == ExpressionOk)
        code = evaluateNode(m_root, result);
    if (code == ExpressionOk)
        return true;
    if (!isNestingLimit(code) || s_limit.met == limitsMet) {
        reportFailure(code);
    } else if (!s_limit.reportedBy) {
        // Said once where the limit was met, and once more by the outermost evaluation, the attribute
        // the script author wrote; the links between fail silently.
        s_limit.reportedBy = this;
        reportFailure(code);
    } else if (s_limit.evaluations == 1 && s_limit.reportedBy != this) {
        reportFailure(code);
    }
    return false;
}

void Expression::reportFailure(int code)
{
    reportOnSetting(QStringLiteral("Error evaluating '%1': %2").arg(m_text, expressionErrorText(code)));
}

void Expression::reportOnSetting(const QString& text)
{
    Element* top = m_owner && m_owner->isElement() ? static_cast<Element*>(m_owner) : nullptr;
    while (top && top->parent())
        top = top->parent();
    if (!top || m_setting.isEmpty()) {
        reportEvaluationFailure(m_owner, text);
        return;
    }
    // The element's attribute of the moment is whatever it read last: during a run a read names it
    // only for its own failure.
    const QString previous = top->currentAttribute;
    top->currentAttribute = m_setting;
    reportEvaluationFailure(m_owner, text);
    top->currentAttribute = previous;
}

QString Expression::evaluateString()
{
    evaluate(m_value);
    if (m_value.kind() == ExpressionValue::KindString) {
        const QString& text = m_value.text();
        if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
            m_value.setString(text.mid(1, text.size() - 2));
    }
    return m_value.toText();
}

int Expression::evaluatePixels(int monitor, bool vertical)
{
    evaluate(m_value);
    if (currentGraphics)
        return currentGraphics->valueToCanvasPixels(m_value, vertical, m_defaultUnit, monitor);
    reportAssertion(QStringLiteral("GraphicsBase::valueToCanvasPixels(%1) failed").arg(m_text), __LINE__,
                    QStringLiteral("Expression"));
    return 0;
}

void Expression::resetTree()
{
    delete m_root;
    m_root = new ExpressionNode;
}

int Expression::evaluateNode(ExpressionNode* node, ExpressionValue& result)
{
    Util::ScopedRefCount<std::uint16_t> nesting(m_depth);
    if (!node)
        return ExpressionNullPointer;
    if (m_depth > m_depthLimit)
        return meetNestingLimit(ExpressionRecursesInfinitely, result);
    if (platform::stackRoomLeft() < stepStackRoom())
        return meetNestingLimit(ExpressionNestsTooDeeply, result);
    const unsigned limitsMet = s_limit.met;
    const int code = evaluateNodeOfKind(node, result);
    if (s_limit.met == limitsMet)
        return code;
    // Something below was cut off by a limit: what it gave is no value of this expression either, and
    // every evaluation on the way out gives the empty string the limit gave.
    result.setString(QString());
    return code != ExpressionOk ? code : s_limit.code;
}

int Expression::evaluateNodeOfKind(ExpressionNode* node, ExpressionValue& result)
{
    switch (node->kind) {
    case ExpressionNode::KindLiteral:
    case ExpressionNode::KindString:
    case ExpressionNode::KindElement:
        if (node->foldedHeight > 0 && m_depth + node->foldedHeight > m_depthLimit)
            return meetNestingLimit(ExpressionRecursesInfinitely, result);
        result = node->value;
        return ExpressionOk;
    case ExpressionNode::KindProperty: {
        Property* property = node->value.property();
        if (!property)
            return ExpressionNullPointer;
        result = property->getValue();
        return ExpressionOk;
    }
    case ExpressionNode::KindPropertyName: {
        Property* property = findProperty(currentScript, node->value.text(), m_owner);
        if (property)
            result = property->getValue();
        else
            result.setString(QString());
        return ExpressionOk;
    }
    case ExpressionNode::KindSelector: {
        Selector* selector = node->value.selector();
        if (!selector)
            return ExpressionNullPointer;
        result = selector->selectNext(false);
        return ExpressionOk;
    }
    case ExpressionNode::KindCall: {
        if (!node->function)
            return ExpressionNullPointer;
        if (node->argumentsInUse) {
            QList<ExpressionValue> arguments;
            const int code = evaluateArguments(node, arguments);
            if (code != ExpressionOk)
                return code;
            return node->function->evaluate(this, node, arguments, result);
        }
        struct InUse
        {
            explicit InUse(bool& flag) : flag(flag) { flag = true; }
            ~InUse() { flag = false; }
            bool& flag;
        } inUse(node->argumentsInUse);
        QList<ExpressionValue>& arguments = node->arguments;
        const int count = int(node->children.size());
        if (arguments.size() != count) {
            arguments.clear();
            arguments.reserve(count);
            for (int i = 0; i < count; ++i)
                arguments.append(ExpressionValue());
        }
        for (int i = 0; i < count; ++i) {
            ExpressionValue& argument = arguments[i];
            argument.clear();
            const int code = evaluateNode(node->children[std::size_t(i)], argument);
            if (code != ExpressionOk)
                return code;
        }
        return node->function->evaluate(this, node, arguments, result);
    }
    case ExpressionNode::KindOperator:
        if (!node->callback)
            return ExpressionNullPointer;
        return node->callback(this, node, result);
    case ExpressionNode::KindAssignment: {
        Property* target = node->target;
        if (!target)
            return ExpressionNullPointer;
        // A right side that read a property whose value could not be had (its own expression failed)
        // has failed too: the target keeps what it held, as when the right side fails by itself.
        const unsigned failedReads = Property::failedReads();
        const int code = evaluateNode(node->source, result);
        if (code != ExpressionOk)
            return code;
        const ExpressionValue& value =
            result.kind() == ExpressionValue::KindProperty && result.property() ? result.property()->getValue() : result;
        if (Property::failedReads() == failedReads)
            target->setValue(value);
        return ExpressionOk;
    }
    default:
        return ExpressionUnknownError;
    }
}

int Expression::evaluateArguments(ExpressionNode* node, QList<ExpressionValue>& arguments)
{
    if (!node)
        return ExpressionNullPointer;
    arguments.reserve(int(node->children.size()));
    for (ExpressionNode* child : node->children) {
        ExpressionValue argument;
        const int code = evaluateNode(child, argument);
        if (code != ExpressionOk)
            return code;
        arguments.append(argument);
    }
    return ExpressionOk;
}

void evaluateExpressionList(const QList<Expression*>* list)
{
    if (!list)
        return;
    for (Expression* expression : *list) {
        if (!expression)
            continue;
        // The build compiles every expression; one made later is compiled here, once, so that its
        // statements run too. A text that does not compile never runs.
        if (!expression->isCompiled())
            expression->compile();
        if (expression->compileError() != ExpressionOk)
            continue;
        ExpressionValue discarded;
        expression->evaluateNode(expression->root(), discarded);
    }
}

int nextEmbeddedExpression(const QString& text, int start, QString& section)
{
    if (start == -1)
        return -1;
    const int open = text.indexOf(QLatin1String("<%"), qMax(0, start));
    if (open < 0)
        return text.size();
    const int close = text.indexOf(QLatin1String("%>"), open + 2);
    if (close < 0)
        return text.size();
    section = text.mid(open + 2, close - open - 2).trimmed();
    return close + 2;
}

} // namespace vortelan
