/*
 * Reads branch attributes into expressions on the caller's list. A value in today's form goes
 * straight to the expression parser, while the older parenthesised forms are first rewritten as
 * "if (condition) target" text, so that both end up as the same kind of object. The element that
 * owns the attribute decides what sort of target a name can mean.
 */
#include "runtime/model/Element.h"

#include "runtime/expressions/Expression.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Script.h"
#include "runtime/script/parsers/ParserSupport.h"

namespace vortelan {

namespace {

// What a legacy /branch names by the kind of the element that branches: an element of the same
// family, or the keyword that stands for none.
QString legacyBranchTarget(int type, const QString& name)
{
    Script* script = currentScript;
    switch (type) {
    case ElementType::block:
    case ElementType::survey:
        // Without a script, or when the name is not found, the keyword is returned and no error is
        // reported, so a legacy branch to an unknown block becomes a branch to noblock.
        if (Element* block = script ? findElement(script->blockLookup, script, name) : nullptr)
            return block->qualifiedName();
        return QStringLiteral("noblock");
    case ElementType::expt:
        if (Element* expt = script ? findElementWithPrefix(script->exptMap, script, name, QStringLiteral("expt."))
                                   : nullptr)
            return expt->qualifiedName();
        return QStringLiteral("noexpt");
    default:
        if (Element* trial = script ? findElement(script->trialLookup, script, name) : nullptr)
            return trial->qualifiedName();
        return QStringLiteral("notrial");
    }
}

} // namespace

// The first character that is not white space decides the form: an opening parenthesis means the
// legacy one. A new-style value must therefore not start with a parenthesis, or it is read as
// legacy.
int Element::parseBranch(const QString& value, QList<Expression*>& branchList)
{
    const int start = skipWhiteSpace(value, 0);
    if (start < value.size() && value.at(start) == QLatin1Char('('))
        return parseLegacyBranch(value, branchList);
    return parseExpressionList(value, branchList);
}

int Element::parseLegacyBranch(const QString& value, QList<Expression*>& branchList)
{
    // The closing parenthesis is located before the parts are read because the trailing-text check
    // at the end starts just behind it. The search passes over quoted text, so a ")" inside quotes
    // does not end the value.
    const int close = findUnquotedChar(value, 0, QLatin1Char(')'));
    if (close < 0) {
        scriptErrorArg(parsertext::missing(), QStringLiteral(")"));
        return -1;
    }
    QString condition;
    const int afterCondition = readLegacyCondition(value, condition);

    QString target;
    const int afterTarget = readToken(value, skipSeparators(value, afterCondition), target);
    // The closing parenthesis has to come after the target, so a target that runs to the end of
    // the text is refused.
    if (afterTarget >= value.size()) {
        scriptErrorArg(parsertext::notValidSetting(), target);
        return -1;
    }
    // Both parts are filled in by one arg call, so a "%2" inside the condition text is not itself
    // replaced. A trial whose target is not found gives "if (condition) notrial".
    const QString text = QStringLiteral("if (%1) %2").arg(condition, legacyBranchTarget(m_typeId, target));
    branchList.append(new Expression(this, text, -1));
    return checkTrailingText(value, close + 1, -1);
}

// Expects an operand, a goal and an optional maximum inside the parentheses. The expression built
// from them names this element itself as the target, so meeting the comparison leads back to it.
int Element::parseLegacyTarget(int attributeId, const QString& value, QList<Expression*>& branchList)
{
    int open = -1;
    int close = -1;
    if (!findParentheses(*this, value, 0, open, close))
        return -1;

    const int operandStart = skipWhiteSpace(value, open + 1);
    const int operandEnd = findTokenEnd(value, operandStart);
    const QString operand = value.mid(operandStart, operandEnd - operandStart);
    const char* symbol = comparisonOperators[attributeId == AttributeId::latencytarget ? 2 : 4];

    double goal = 0.0;
    int pos = readNumber(value, skipSeparators(value, operandEnd), goal);
    const QString targetText = QStringLiteral("if ( %1 %2 %3 ) %4")
                                   .arg(operand, QLatin1String(symbol), fixedSixDecimals(goal), m_qualifiedName);
    double maximum = 0.0;
    pos = readNumber(value, skipSeparators(value, pos), maximum);

    // Without a maximum the reader gives -1, which is not 0: only an explicit 0 leaves the limit out.
    if (maximum != 0.0)
        branchList.append(new Expression(
            this, QStringLiteral("if ( totalcount >= %1 ) noblock").arg(fixedSixDecimals(maximum)), -1));
    // Added after the limit, so the limit stands first in the list. A maximum of 20 gives two
    // expressions, a maximum of 0 just this one.
    branchList.append(new Expression(this, targetText, -1));
    return checkTrailingText(value, close + 1, -1);
}

} // namespace vortelan
