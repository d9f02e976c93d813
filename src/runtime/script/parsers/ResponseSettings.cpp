/*
 * Reads the attributes that govern responses: the response mode, a stimulus reference, the
 * conditions for a response window and the monkey response list. parseResponseMode either changes
 * the Response it is given or swaps it for a named one, then passes the resulting mode to the
 * element if that is an Event. Names are resolved through the current script's maps, and the other
 * values end up in Expression, ResponseWindowCondition or List objects. What was stored before an
 * error stays stored.
 */
#include "runtime/model/Element.h"

#include "runtime/events/Event.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/selection/List.h"
#include "runtime/input/Response.h"
#include "runtime/model/Script.h"
#include "runtime/script/parsers/ParserSupport.h"

namespace vortelan {

namespace {

// Replaces the text of an existing expression, or makes one for owner.
void setExpressionText(Expression*& expression, PropertyBag* owner, const QString& text)
{
    // An existing object is kept, so its address does not change and owner is not used.
    if (expression)
        expression->setText(text);
    else
        expression = new Expression(owner, text, -1);
}

} // namespace

int Element::parseResponseMode(const QString& value, Response*& response)
{
    Script* script = currentScript;
    QString word;
    int pos = readToken(value, 0, word);
    const QString lower = word.toLower();
    int skipAt = -1;

    // This list must hold each mode word tested below, since those branches write through response
    // without checking it. Any other word is taken as a response name, where a null response is
    // fine because it gets replaced.
    const bool modeWord = lower == QLatin1String("free") || lower == QLatin1String("correct")
        || lower == QLatin1String("noresponse") || lower == QLatin1String("anykey")
        || lower == QLatin1String("anyresponse") || lower == QLatin1String("timeout")
        || lower == QLatin1String("window");
    if (modeWord && !response)
        return parserInternalFailure(QStringLiteral("Response of %1").arg(m_qualifiedName), __LINE__);

    if (lower == QLatin1String("free")) {
        response->mode = 3;
    } else if (lower == QLatin1String("correct")) {
        response->mode = 2;
    } else if (lower == QLatin1String("noresponse")) {
        response->mode = 4;
    } else if (lower == QLatin1String("anykey") || lower == QLatin1String("anyresponse")) {
        response->mode = 1;
    } else if (lower == QLatin1String("timeout") || lower == QLatin1String("window")) {
        const bool timeout = lower == QLatin1String("timeout");
        response->mode = timeout ? 5 : 6;
        int open = -1;
        int close = -1;
        if (!findParentheses(*this, value, pos, open, close))
            return -1;
        // Words without parentheses leave skipAt at -1; here checkTrailingText is told where the
        // closing one stands.
        skipAt = close;
        if (timeout) {
            QString limit;
            pos = readToken(value, open + 1, limit);
            // timeout(2000) gives mode 5 and the expression text 2000.
            response->timeout = new Expression(response, limit, -1);
        } else {
            ResponseWindow* window = response->window;
            if (!window)
                return parserInternalFailure(QStringLiteral("Response::initialize"), __LINE__);
            QString center;
            QString width;
            QString stimulusName;
            pos = readToken(value, open + 1, center);
            pos = readToken(value, skipSeparators(value, pos), width);
            pos = readToken(value, skipSeparators(value, pos), stimulusName);
            setExpressionText(window->centerExpression, response, center);
            setExpressionText(window->widthExpression, response, width);
            ExpressionValue widthValue;
            window->widthExpression->evaluate(widthValue);
            // Both texts are in place before this comparison. With a center of 500 a width of 1000
            // passes, as the window then begins at 500 - 1000 / 2 = 0; 1001 is refused, with the
            // new texts and mode 6 already stored.
            if (widthValue.toInt64() > 2 * window->center()) {
                scriptError(QStringLiteral("Invalid setting. Window width must not be greater than twice the window center."));
                return -1;
            }
            Element* stimulus = script ? findElement(script->stimulusLookup, script, stimulusName) : nullptr;
            if (!stimulus) {
                scriptErrorArgs(parsertext::couldNotLocate(), QStringLiteral("stimulus"), stimulusName);
                return -1;
            }
            window->windowStimulus = stimulus;
        }
    } else {
        // The name is looked up in the case it was written in; only the mode words are compared in
        // lower case.
        Element* found = script ? findElementWithPrefix(script->responseMap, script, word, QStringLiteral("response."))
                                : nullptr;
        if (!found) {
            scriptErrorArg(parsertext::notValidSetting(), word);
            return -1;
        }
        auto* named = dynamic_cast<Response*>(found);
        if (!named)
            return parserInternalFailure(QStringLiteral("Response %1").arg(found->qualifiedName()), __LINE__);
        response = named;
    }

    // response is set on each path that gets here: mode words were refused without one, and the
    // lookup has just assigned it. A named response passes on its own mode.
    if (auto* event = dynamic_cast<Event*>(this))
        event->setResponseMode(response->mode);
    return checkTrailingText(value, pos, skipAt);
}

int Element::parseStimulusReference(const QString& value, Element*& slot)
{
    Script* script = currentScript;
    QString name;
    const int end = readToken(value, 0, name);
    Element* stimulus = script ? findElement(script->stimulusLookup, script, name) : nullptr;
    if (!stimulus) {
        scriptErrorArgs(parsertext::couldNotLocate(), QStringLiteral("stimulus"), name);
        return -1;
    }
    // Set only once the stimulus is found, so a bad name leaves slot as it was.
    slot = stimulus;
    return checkTrailingText(value, end, -1);
}

int Element::parseWindowConditions(const QString& value, QList<ResponseWindowCondition>& list)
{
    int open = -1;
    int close = -1;
    if (!findBrackets(*this, value, open, close))
        return -1;
    // Blanks are skipped first, so that [ ] is accepted and adds no condition.
    int pos = skipWhiteSpace(value, open + 1);
    while (pos < close) {
        const int pairOpen = findUnquotedChar(value, pos, QLatin1Char('('));
        if (pairOpen < 0) {
            scriptErrorArg(parsertext::missing(), QStringLiteral("("));
            return -1;
        }
        int percentage = -1;
        pos = readInteger(value, pairOpen + 1, percentage);
        // A position at the end means that no usable number was read, since ")" and "]" must still
        // follow. The range of 0 to 100 also lets the percentage fit std::uint8_t unchanged.
        if (pos >= value.size() || percentage < 0 || percentage > 100) {
            scriptErrorArg(parsertext::notValidSetting(), value);
            return -1;
        }
        int offset = -1;
        pos = readInteger(value, skipSeparators(value, pos), offset);
        if (pos >= value.size()) {
            scriptErrorArg(parsertext::notValidSetting(), value);
            return -1;
        }
        const int pairClose = findUnquotedChar(value, pos, QLatin1Char(')'));
        if (pairClose < 0) {
            scriptErrorArg(parsertext::missing(), QStringLiteral(")"));
            return -1;
        }
        // [(50, 20) (90, 40)] adds percentage 50 with offset 20, then 90 with 40.
        ResponseWindowCondition condition;
        condition.offset = offset;
        condition.percentage = std::uint8_t(percentage);
        list.append(condition);
        pos = skipSeparators(value, pairClose + 1);
    }
    return checkTrailingText(value, pos, close);
}

int Element::parseMonkeyResponse(const QString& value, List*& slot)
{
    auto* list = new List(this, QStringLiteral("monkeyResponse"));
    list->setSelectionMode(12); // replace
    list->setSelectionRate(0);  // always
    // The list is handed over before its items are read, so slot points to it even if
    // parseListItems fails.
    slot = list;
    return list->parseListItems(value, List::Items);
}

} // namespace vortelan
