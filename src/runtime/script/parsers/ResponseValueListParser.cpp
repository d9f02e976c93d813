/*
 * Turns the script settings that tie responses to something else into stored entries: a bare list
 * of responses, a response with the trial it leads to, and a response with a stimulus and a
 * duration. The parentheses are located first, then the response text goes to
 * ResponseValues::parse with the device kind and a flag for quoting. The two trial parsers share
 * that head and afterwards resolve names through the current script's lookups, so the response has
 * already been handed on when a later name fails. Errors are reported where they are found and
 * come back as -1.
 */
#include "runtime/model/Element.h"

#include "runtime/model/ExpressionValue.h"
#include "runtime/input/ResponseFeedback.h"
#include "runtime/input/ResponseValues.h"
#include "runtime/model/Script.h"
#include "runtime/events/Trial.h"
#include "runtime/script/parsers/ParserSupport.h"

namespace vortelan {

namespace {

// An item in double quotes loses them and counts as quoted.
void addResponseItem(ResponseValues& values, QString item, int deviceKind)
{
    // The size test keeps a lone double quote from serving as both the opening and the closing
    // one.
    const bool quoted = item.size() >= 2 && item.startsWith(QLatin1Char('"')) && item.endsWith(QLatin1Char('"'));
    if (quoted)
        item = item.mid(1, item.size() - 2);
    ResponseValues::parse(values, item, deviceKind, quoted);
}

} // namespace

int Element::parseResponseValues(const QString& value, ResponseValues& values, int deviceKind)
{
    int open = -1;
    int close = -1;
    if (!findParentheses(*this, value, 0, open, close))
        return -1;

    int start = open + 1;
    ListNesting nesting;
    for (int i = open + 1; i < close; ++i) {
        const QChar c = value.at(i);
        // atTopLevel stands first in the condition so that the nesting tracker sees each character
        // in turn; a comma or blank inside a nested part separates nothing.
        if (!nesting.atTopLevel(c) || (c != QLatin1Char(',') && !c.isSpace()))
            continue;
        if (start < i) {
            addResponseItem(values, value.mid(start, i - start).trimmed(), deviceKind);
            start = i + 1;
        } else if (c.isSpace() || value.at(i - 1).isSpace()) {
            // Swallows blanks around a comma. In "(a , b)" the blank at 2 ends "a", and the comma
            // at 3 follows a blank, so the next item starts after it.
            start = i + 1;
        } else {
            // Reached by a comma right behind "(" or another comma, as in "(a,,b)".
            scriptErrorArg(parsertext::invalidSyntax(), value);
            return -1;
        }
    }
    // The last item has no separator behind it. In "(a,)" start equals close, so nothing is added.
    if (start < close)
        addResponseItem(values, value.mid(start, close - start).trimmed(), deviceKind);
    // A misspelt attribute on a later line does not end the setting, so it stands here, behind the list.
    return checkTrailingText(value, close + 1, -1);
}

namespace {

// The head the two trial parsers share: "(" and ")" found, the response read and handed on. Returns
// the position after the response, or -1.
int readTrialResponse(Trial& trial, const QString& value, ResponseValues* values, int& close)
{
    int open = -1;
    if (!findParentheses(trial, value, 0, open, close))
        return -1;
    if (!values)
        return parserInternalFailure(QStringLiteral("ResponseValues of %1").arg(trial.qualifiedName()), __LINE__);

    QString response;
    int pos = skipSeparators(value, open + 1);
    const bool quoted = pos < value.size() && value.at(pos) == QLatin1Char('"');
    pos = quoted ? readQuoted(value, pos, response) : readToken(value, pos, response);
    ResponseValues::parse(*values, response, trial.inputDevice.kind, quoted);
    return pos;
}

} // namespace

int Trial::parseResponseTrial(const QString& value, ResponseTrialEntry& entry)
{
    int close = -1;
    const int afterResponse = readTrialResponse(*this, value, entry.values, close);
    if (afterResponse < 0)
        return -1;
    QString name;
    const int pos = readToken(value, skipSeparators(value, afterResponse), name);
    Script* script = currentScript;
    entry.trial = script ? findElement(script->trialLookup, script, name) : nullptr;
    if (!entry.trial) {
        scriptErrorArgs(parsertext::couldNotLocate(), QStringLiteral("trial"), name);
        return -1;
    }
    return checkTrailingText(value, pos, close);
}

int Trial::parseResponseMessage(const QString& value, ResponseFeedback& feedback)
{
    int close = -1;
    const int afterResponse = readTrialResponse(*this, value, feedback.responseValues, close);
    if (afterResponse < 0)
        return -1;
    QString name;
    int pos = readToken(value, skipSeparators(value, afterResponse), name);
    Script* script = currentScript;
    feedback.stimulus = script ? findElement(script->stimulusLookup, script, name) : nullptr;
    if (!feedback.stimulus) {
        scriptErrorArgs(parsertext::couldNotLocate(), QStringLiteral("stimulus"), name);
        return -1;
    }

    QString word;
    pos = readToken(value, skipSeparators(value, pos), word);
    ExpressionValue duration;
    // A missing duration gets the same kind as an empty one, so both are refused below.
    const int kind = word.isEmpty() ? ExpressionValue::KindEmpty : duration.parse(word);
    if (kind == ExpressionValue::KindEmpty || kind == ExpressionValue::KindElement) {
        scriptErrorArg(parsertext::notValidSetting(), word);
        return -1;
    }
    // Written only once the word is accepted; the response and stimulus were set earlier.
    feedback.duration = duration;
    return checkTrailingText(value, pos, close);
}

} // namespace vortelan
