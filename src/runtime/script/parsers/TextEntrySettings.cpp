/*
 * Reads the settings of text entry and survey elements: quoted option lists, the extra "other"
 * option, button labels, input masks and command keys. Most readers locate quotes or parentheses
 * first, report what is missing and return -1, and otherwise append to or fill what the caller
 * passed in. The mask readers work as a pair: a known mask name selects a ready pattern and
 * keyboard, and other text is compiled as a regular expression of the script's own.
 */
#include "runtime/model/Element.h"

#include "runtime/model/CommandKey.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Script.h"
#include "runtime/script/parsers/ParserSupport.h"
#include "runtime/survey/TextboxItem.h"

#include <QRegExp>

namespace vortelan {

int Element::parseTextList(const QString& value, QStringList& texts)
{
    int open = -1;
    int close = -1;
    if (!findParentheses(*this, value, 0, open, close))
        return -1;
    int pos = skipWhiteSpace(value, open + 1);
    // The list must open with a quoted text, so "()" is refused as well. For "(a "b")" the message
    // names "a", the text before the first quote.
    if (pos >= value.size() || value.at(pos) != QLatin1Char('"')) {
        const int quote = value.indexOf(QLatin1Char('"'), pos);
        const QString before = quote < 0 ? QString() : value.mid(pos, quote - pos).trimmed();
        scriptErrorArg(QStringLiteral("Missing double quotes before '%1'."), before);
        return -1;
    }
    while (pos < close) {
        QString text;
        pos = readQuotedText(value, pos, text);
        // Texts read before the faulty one stay in the list.
        if (pos < 0)
            return -1;
        pos = skipSeparators(value, pos);
        texts.append(text);
    }
    return checkTrailingText(value, pos, close);
}

int Element::parseOtherOption(const QString& value, survey::TextboxItem*& otherBox, int& otherIndex,
                              QStringList& optionTexts)
{
    int end = -1;
    // A double quote anywhere in the value selects the caption form; without one the value names
    // an existing textbox.
    if (!value.contains(QLatin1Char('"'))) {
        Script* script = currentScript;
        QString name;
        end = readToken(value, 0, name);
        Element* item = script ? findElement(script->surveyItemLookup, script, name) : nullptr;
        if (!item) {
            scriptErrorArgs(parsertext::couldNotLocate(), QStringLiteral("element"), groupSubstitutedName(script, name));
            return -1;
        }
        // Tested before the cast, so that naming another kind of item is a script error and only a
        // mismatch between type id and class counts as an internal failure.
        if (item->typeId() != ElementType::textbox) {
            scriptErrorArgs(parsertext::couldNotLocate(), QStringLiteral("textbox"), groupSubstitutedName(script, name));
            return -1;
        }
        auto* textbox = dynamic_cast<survey::TextboxItem*>(item);
        if (!textbox)
            return parserInternalFailure(QStringLiteral("TextboxItem %1").arg(item->qualifiedName()), __LINE__);
        otherBox = textbox;
        // A named textbox brings no text in this setting, so the option is listed under a fixed
        // word.
        optionTexts.append(QStringLiteral("other"));
    } else {
        const int open = value.indexOf(QLatin1Char('"'));
        const int close = value.indexOf(QLatin1Char('"'), open + 1);
        if (close < 0) {
            scriptErrorArg(QStringLiteral("Setting has invalid text '%1'."), QString());
            return -1;
        }
        const QString text = value.mid(open + 1, close - open - 1);
        // The caption form makes its own textbox, with this element as parent and the quoted text
        // as both caption and option text.
        auto* textbox = new survey::TextboxItem(this, QStringLiteral("other"));
        textbox->setCaption(text);
        otherBox = textbox;
        optionTexts.append(text);
        end = close + 1;
    }
    // Points at the text just appended: with two options already listed, the new one gets index 2.
    otherIndex = optionTexts.size() - 1;
    return checkTrailingText(value, end, -1);
}

int Element::parseButtonLabel(const QString& value, QString& label)
{
    const int open = value.indexOf(QLatin1Char('"'));
    // A missing opening quote is folded into -1, so one test below covers both quotes.
    const int close = open < 0 ? -1 : value.indexOf(QLatin1Char('"'), open + 1);
    if (close < 0) {
        scriptError(QStringLiteral("Missing double quotes."));
        return -1;
    }
    label = value.mid(open + 1, close - open - 1);
    const int parenthesis = value.indexOf(QLatin1Char('('), close + 1);
    if (parenthesis < 0)
        return close + 1;
    // The parenthesised part after the label is accepted and not used.
    const int closing = value.indexOf(QLatin1Char(')'), parenthesis + 1);
    if (closing < 0) {
        scriptErrorArg(parsertext::missing(), QStringLiteral(")"));
        return -1;
    }
    return checkTrailingText(value, closing + 1, -1);
}

int Element::parseRegularExpressionMask(const QString& value, QList<QRegExp>& masks)
{
    // The whole value, blanks at its ends removed, is one case-sensitive pattern; it is appended
    // only if it compiles.
    const QRegExp expression(value.trimmed(), Qt::CaseSensitive, QRegExp::RegExp);
    if (!expression.isValid()) {
        scriptErrorArg(QStringLiteral("Invalid regular expression: %1."), expression.errorString());
        return -1;
    }
    masks.append(expression);
    return value.size();
}

int Element::parseMask(const QString& value, QList<QRegExp>& masks, int& keyboardKind)
{
    // Reset before anything can fail, so a pattern written in the script leaves the kind at 0.
    keyboardKind = 0;
    QString word;
    const int end = readToken(value, 0, word);
    // One index serves inputMaskNames, inputMaskPatterns and inputMaskKeyboardKinds, so an entry
    // added to one table needs its partner at the same place in the others.
    const int index = findKeyword(word, inputMaskNames, inputMaskNameCount);
    if (index < 0)
        return parseRegularExpressionMask(value, masks);
    const QRegExp expression(QString::fromLatin1(inputMaskPatterns[index]), Qt::CaseSensitive, QRegExp::RegExp);
    if (!expression.isValid()) {
        scriptErrorArg(QStringLiteral("Invalid regular expression: %1."), expression.errorString());
        return -1;
    }
    masks.append(expression);
    keyboardKind = inputMaskKeyboardKinds[index];
    return checkTrailingText(value, end, -1);
}

int Element::parseCommandKey(const QString& value, CommandKey& commandKey)
{
    int open = -1;
    int close = -1;
    if (!findParentheses(*this, value, 0, open, close))
        return -1;
    const int start = skipSeparators(value, open + 1);
    const int end = value.indexOf(QLatin1Char(')'), start);
    if (end < 0) {
        scriptErrorArg(parsertext::invalidSyntax(), value);
        return -1;
    }
    const QString text = value.mid(start, end - start).trimmed();
    const QStringList parts = text.split(QLatin1Char('+'), Qt::SkipEmptyParts);
    // At least one modifier and a key are needed. Empty parts are dropped by the split, so "ctrl+"
    // yields one part and is refused.
    if (parts.size() < 2) {
        scriptErrorArg(parsertext::notValidSetting(), text);
        return -1;
    }
    // The parts are not trimmed: "ctrl " is no modifier. Bits set before a wrong part stay set.
    for (int i = 0; i < parts.size() - 1; ++i) {
        const int modifier = findKeyword(parts.at(i), modifierKeyNames, modifierKeyNameCount);
        if (modifier < 0) {
            scriptErrorArg(parsertext::notValidSetting(), parts.at(i));
            return -1;
        }
        // The table index is the bit number: index 2 adds 4. Because the bits are combined with
        // OR, naming a modifier twice changes nothing.
        commandKey.modifiers |= 1 << modifier;
    }
    const QString& key = parts.last();
    // A quoted character has three characters with its quotes: 'a' is raised to A and stored as 65
    // in virtualKey, so the case written in the script does not matter.
    if (key.size() == 3 && (key.at(0) == QLatin1Char('"') || key.at(0) == QLatin1Char('\''))) {
        const QChar character = key.at(1).toUpper();
        if (!character.isNull())
            commandKey.virtualKey = character.unicode();
    } else {
        bool ok = false;
        // An unquoted key is a decimal scan code from 1 to 255; virtualKey is left as it was.
        const int scanCode = key.toInt(&ok, 10);
        if (!ok || scanCode < 1 || scanCode > 255) {
            scriptErrorArg(parsertext::notValidSetting(), key);
            return -1;
        }
        commandKey.scanCode = scanCode;
    }
    return checkTrailingText(value, end, end);
}

} // namespace vortelan
