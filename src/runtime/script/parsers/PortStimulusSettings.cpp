/*
 * Reads the items of port and xid stimuli, and the setting that says whether and with which value
 * they are erased. Items come either from a named item element, through parseStimulusItems, or
 * from a list in parentheses that holds eight-character bit patterns or decimal numbers. List
 * items go to the stimulus as text, one by one, so those read before an error stay.
 */
#include "runtime/model/Element.h"

#include "runtime/model/KeywordTables.h"
#include "runtime/stimuli/Stimulus.h"
#include "runtime/script/parsers/ParserSupport.h"

namespace vortelan {

namespace {

// The largest 32-bit signed integer, so as an upper limit it turns away no int.
constexpr int noMaximum = 2147483647;
// Stimulus::setItemFormat: item texts that are decimal numbers.
constexpr int decimalItemFormat = 2;

QString eightBitsText()
{
    return QStringLiteral("Item values must specificy exactly 8 bits: '%1'.");
}

} // namespace

int Element::parsePortItems(const QString& value)
{
    if (m_typeId != ElementType::port && m_typeId != ElementType::xid) {
        scriptErrorArg(parsertext::notValidSetting(), value);
        return -1;
    }
    auto* stimulus = dynamic_cast<Stimulus*>(this);
    if (!stimulus)
        return parserInternalFailure(QStringLiteral("Stimulus %1").arg(qualifiedName()), __LINE__);
    // An item element's name: the items are that element's, as for any stimulus.
    if (!value.contains(QLatin1Char('(')))
        return parseStimulusItems(value, *stimulus);

    int open = -1;
    int close = -1;
    if (!findParentheses(*this, value, 0, open, close))
        return -1;
    int pos = skipWhiteSpace(value, open + 1);
    // The first item settles the form for the whole list: after a quote here each item is read as
    // quoted text, otherwise each is read as a number.
    if (pos < close && value.at(pos) == QLatin1Char('"')) {
        // Bit patterns, sent as they are; which characters they may hold is the port's business.
        while (pos < close) {
            QString bits;
            pos = readQuotedText(value, pos, bits);
            if (pos < 0)
                return -1;
            if (bits.size() != 8) {
                scriptErrorArg(eightBitsText(), bits);
                return -1;
            }
            stimulus->appendItem(bits);
            pos = skipSeparators(value, pos);
        }
    } else {
        while (pos < close) {
            int number = 0;
            pos = readIntegerInRange(value, pos, 0, noMaximum, number);
            if (pos < 0)
                return -1;
            stimulus->appendItem(QString::number(number));
            // Set along with each number, so an empty list leaves the format alone.
            stimulus->setItemFormat(decimalItemFormat);
            pos = skipSeparators(value, pos);
        }
    }
    return checkTrailingText(value, pos, close);
}

// Accepts false, true(value) or a bare value. eraseFlag is set before the value is read, so it
// holds even when the value fails; false leaves eraseValue alone.
int Element::parsePortErase(const QString& value, int& eraseFlag, int& eraseValue)
{
    QString word;
    const int afterWord = readToken(value, 0, word);
    const int index = findKeyword(word, booleanNames, booleanNameCount);
    // A value without a word erases with that value.
    eraseFlag = index < 0 ? 1 : index;
    if (index == 0)
        return checkTrailingText(value, afterWord, -1);

    // A bare value is read again from the start, as its first token was only tested as a keyword;
    // for true(255) reading starts after the parenthesis, at 255.
    int start = 0;
    int end = value.size();
    if (index == 1) {
        int open = -1;
        if (!findParentheses(*this, value, afterWord, open, end))
            return -1;
        start = open + 1;
    }
    start = skipWhiteSpace(value, start);
    if (start < end && value.at(start) == QLatin1Char('"')) {
        const int closeQuote = value.indexOf(QLatin1Char('"'), start + 1);
        if (closeQuote < 0) {
            scriptError(QStringLiteral("Missing double quotes."));
            return -1;
        }
        const QString bits = value.mid(start + 1, closeQuote - start - 1);
        // Eight binary digits reach at most 255, the limit passed below: "00000101" gives 5.
        if (bits.size() != 8) {
            scriptErrorArg(eightBitsText(), bits);
            return -1;
        }
        // A conversion that fails has been reported; what it gave is stored all the same.
        eraseValue = toIntegerSetting(bits, 2, 255);
        return closeQuote + 1;
    }
    QString number;
    const int afterNumber = readToken(value, start, number);
    eraseValue = toIntegerSetting(number, 10, noMaximum);
    return afterNumber;
}

} // namespace vortelan
