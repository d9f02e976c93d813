/*
 * Reads the settings that decide how an element chooses among its items. For a Counter the first
 * word settles the matter: a mode keyword hands the rest of the text to the counter's own parsers
 * or links it to another element, while another word is tried as a number, a known name and
 * finally an expression. For a List a keyword picks a ready-made order or distribution, and other
 * text is taken as an expression or as a list of probabilities. A null Counter or List counts as
 * an internal failure, not as a script error.
 */
#include "runtime/model/Element.h"

#include "runtime/selection/Counter.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/selection/List.h"
#include "runtime/model/Script.h"
#include "runtime/stimuli/Stimulus.h"
#include "runtime/script/parsers/ParserSupport.h"

namespace vortelan {

int Element::parseSelect(Counter* selector, Selector** stimulusSelector, const QString& value)
{
    if (!selector)
        return parserInternalFailure(QStringLiteral("Counter of %1").arg(m_qualifiedName), __LINE__);
    Element* reporter = selector->selectorElement();
    Script* script = currentScript;

    QString word;
    // Kept because readNumber later reads the same word again from its start.
    const int wordStart = skipWhiteSpace(value, 0);
    int pos = readToken(value, 0, word);
    int mode = findKeyword(word, selectionModeNames, selectionModeSearchCount);
    switch (mode) {
    case 10: // not
        // A bare "not" means exclusion without replacement, so 10 is stored as 9 and shares that
        // path.
        mode = 9;
        Q_FALLTHROUGH();
    case 9:  // noreplacenot
    case 14: // replacenot
        selector->setSelectionMode(mode);
        return selector->parseNot(value, pos);
    case 11: // random
    case 16: // serial
        // "random" is stored as 5 (noreplace) and "serial" as 15 (sequence), so the counter does
        // not receive the two synonyms from here.
        mode = mode == 11 ? 5 : 15;
        Q_FALLTHROUGH();
    case 0:  // constant
    case 2:  // expression
    case 5:  // noreplace
    case 6:  // noreplacecorrect
    case 7:  // noreplaceerror
    case 8:  // noreplacenorepeat
    case 12: // replace
    case 13: // replacenorepeat
    case 15: // sequence
        selector->setSelectionMode(mode);
        return selector->parseSelectionValues(value, pos);
    case 1: // current
    case 3: // linked
    case 4: { // next
        selector->setSelectionMode(mode);
        int open = -1;
        int close = -1;
        if (!findParentheses(*reporter, value, pos, open, close))
            return -1;
        QString name;
        const int afterName = readToken(value, open + 1, name);
        // Selectors are searched before stimuli, so a name known to both links to the selector.
        if (Element* linked = script ? findElement(script->selectorLookup, script, name) : nullptr) {
            selector->setLinkedSelector(linked);
        } else if (Element* stimulus = script ? findElement(script->stimulusLookup, script, name) : nullptr) {
            selector->setLinkedStimulus(stimulus);
        } else {
            reporter->scriptErrorArgs(parsertext::couldNotLocate(), QStringLiteral("element"),
                                      groupSubstitutedName(script, name));
            return -1;
        }
        const int rest = skipWhiteSpace(value, afterName);
        // Just one name may stand between the parentheses. In "next(a b)" the position after "a"
        // leads to "b" instead of ")", and the message quotes from there up to the next slash or
        // the end.
        if (rest != close) {
            const int slash = value.indexOf(QLatin1Char('/'), rest);
            reporter->scriptErrorArg(parsertext::notValidSetting(),
                                     value.mid(rest, slash < 0 ? -1 : slash - rest));
            return -1;
        }
        return checkTrailingText(value, close, close);
    }
    default:
        break;
    }

    // The whole word must be a number: "3" becomes a constant, "3x" goes on to the name lookups.
    bool isNumber = false;
    word.toDouble(&isNumber);
    if (isNumber) {
        double number = 0.0;
        pos = readNumber(value, wordStart, number);
        selector->setConstant(ExpressionValue(number));
    } else if (!stimulusSelector) {
        // Without a selector pointer to redirect, a name cannot mean sharing, so the word becomes
        // an expression.
        selector->setSelectExpression(word);
    } else if (Element* named = script ? findElement(script->selectorLookup, script, word) : nullptr) {
        // Sharing redirects the caller's pointer to the found selector; the counter passed in is
        // not set up on this path.
        auto* other = dynamic_cast<Selector*>(named);
        if (!other)
            return parserInternalFailure(QStringLiteral("Selector %1").arg(named->qualifiedName()), __LINE__);
        *stimulusSelector = other;
    } else if (Element* stimulus = script ? findElement(script->stimulusLookup, script, word) : nullptr) {
        auto* other = dynamic_cast<Stimulus*>(stimulus);
        if (!other)
            return parserInternalFailure(QStringLiteral("Stimulus %1").arg(stimulus->qualifiedName()), __LINE__);
        // Both stimuli then draw their items together.
        *stimulusSelector = other->selector;
    } else {
        selector->setSelectExpression(word);
    }
    return checkTrailingText(value, pos, -1);
}

int Element::parseSelectionMode(List* list, const QString& value)
{
    if (!list)
        return parserInternalFailure(QStringLiteral("List of %1").arg(m_qualifiedName), __LINE__);
    QString word;
    const int end = readToken(value, 0, word);
    const int kind = findKeyword(word, selectionOrderNames, selectionOrderNameCount);
    if (kind >= 0) {
        list->setSelectionKind(kind);
        return checkTrailingText(value, end, -1);
    }
    // The expression takes the whole value, including the word already read, and so the end of the
    // value is returned.
    list->setSelectExpression(value);
    return value.size();
}

int Element::parseItemProbabilities(List* list, const QString& value)
{
    if (!list)
        return parserInternalFailure(QStringLiteral("List of %1").arg(m_qualifiedName), __LINE__);
    QString word;
    // The word is only peeked at; its end position is dropped because the default branch parses
    // the value from the start.
    readToken(value, 0, word);
    switch (findKeyword(word, latencyDistributionNames, latencyDistributionNameCount)) {
    case 2: // normal
        list->setProbabilityDistribution(2);
        return value.size();
    case 4: // uniform: the list's own equal chances
        return value.size();
    default:
        list->setProbabilityDistribution(5);
        return list->parseListItems(value, List::ItemProbabilities);
    }
}

} // namespace vortelan
