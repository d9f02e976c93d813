/*
 * Converts short settings into lists, flags and numbers that the caller owns. The two
 * parenthesized readers walk token by token from "(" to ")" and write results as they go, so what
 * was read before a wrong word stays in place when they return -1. The mask and boolean readers
 * handle a single value.
 */
#include "runtime/model/Element.h"

#include "runtime/model/KeywordTables.h"
#include "runtime/model/Script.h"
#include "runtime/script/parsers/ParserSupport.h"

namespace vortelan {

int Element::parseBackgroundStimuli(const QString& value, QList<Element*>& stimuli)
{
    Script* script = currentScript;
    int open = -1;
    int close = -1;
    if (!findParentheses(*this, value, 0, open, close))
        return -1;
    int pos = open + 1;
    while (pos < close) {
        pos = skipWhiteSpace(value, pos);
        const int end = findTokenEnd(value, pos);
        const QString name = value.mid(pos, end - pos);
        Element* stimulus = script ? findElement(script->stimulusLookup, script, name) : nullptr;
        if (!stimulus) {
            scriptErrorArgs(parsertext::couldNotLocate(), QStringLiteral("stimulus"), groupSubstitutedName(script, name));
            return -1;
        }
        // An empty pair "()" skips the loop and adds nothing; names are appended in script order,
        // duplicates included.
        stimuli.append(stimulus);
        pos = skipSeparators(value, end);
    }
    return checkTrailingText(value, pos, close);
}

int Element::toIntegerSetting(const QString& text, int base, int maximum)
{
    bool ok = false;
    const int number = text.toInt(&ok, base);
    // A report does not change the result: "300" with a maximum of 255 still returns 300, and text
    // that is no number returns 0.
    if (!ok || number < 0 || number > maximum)
        scriptErrorArg(parsertext::notValidSetting(), text);
    return number;
}

int Element::parseInputMask(const QString& value, std::uint8_t& mask)
{
    QString text;
    const int result = parseQuotedString(value, text);
    if (result < 0)
        return -1;
    // The text holds binary digits, so "101" gives 5. The masking keeps an already reported
    // number, such as 256, within the byte.
    mask = std::uint8_t(toIntegerSetting(text, 2, 255) & 0xFF);
    return result;
}

// Flags are only ever raised here; one whose word is absent keeps the caller's value.
int Element::parseBlockFeedback(const QString& value, bool& latency, bool& medianLatency, bool& correct, bool& window)
{
    int open = -1;
    int close = -1;
    if (!findParentheses(*this, value, 0, open, close))
        return -1;
    int pos = open + 1;
    while (pos < close) {
        pos = skipWhiteSpace(value, pos);
        const int end = findTokenEnd(value, pos);
        const QString word = value.mid(pos, end - pos).toLower();
        if (word == QLatin1String("meanlatency") || word == QLatin1String("latency")) {
            latency = true;
        } else if (word == QLatin1String("medianlatency")) {
            medianLatency = true;
        } else if (word == QLatin1String("correct")) {
            correct = true;
        } else if (word == QLatin1String("window")) {
            window = true;
        } else {
            scriptErrorArg(parsertext::notValidSetting(), value.mid(pos, end - pos));
            return -1;
        }
        pos = skipSeparators(value, end);
    }
    return checkTrailingText(value, pos, close);
}

int Element::parseBoolean(const QString& value, bool& out)
{
    int index = -1;
    const int end = readKeywordSetting(value, 0, booleanNames, booleanNameCount, index);
    // Index 1 is the true entry of the table; an index still at -1 gives false.
    out = index == 1;
    return checkTrailingText(value, end, 0);
}

} // namespace vortelan
