/*
 * Reads colours written as a name, a property, a single value in parentheses or three computed
 * channels. The reading step returns the position behind the colour or -1, and the attribute
 * parsers around it add the check for trailing text. The result goes into a ColorValue that the
 * caller supplies, or into a fresh one that replaces the caller's.
 */
#include "runtime/model/Element.h"

#include "runtime/model/ColorValue.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Script.h"
#include "runtime/script/parsers/ParserSupport.h"

namespace vortelan {

namespace {

// A channel expression receives the text (an existing one keeps its object) or is made for the
// colour's owner.
void setChannelText(ColorValue& color, ColorValue::Channel channel, const QString& text)
{
    if (Expression* expression = color.channelExpression(channel))
        expression->setText(text);
    else
        color.setChannelExpression(channel, new Expression(color.owner(), text, -1));
}

} // namespace

// The search for "(" starts at the given position, so parentheses before it do not count. Without
// one, the word is tried as a colour first and as a property second: a colour name wins over a
// property of the same name.
int Element::readColor(const QString& value, int position, ColorValue& color)
{
    if (value.indexOf(QLatin1Char('('), qMax(0, position)) < 0) {
        QString word;
        const int end = readToken(value, position, word);
        if (color.setFromText(word))
            return end;
        if (Property* property = findProperty(currentScript, word, nullptr)) {
            ExpressionValue current;
            current.setProperty(property);
            if (current.toColor(color))
                return end;
        }
        scriptErrorArg(parsertext::notValidSetting(), word);
        return -1;
    }

    int open = -1;
    int close = -1;
    if (!findParentheses(*this, value, position, open, close))
        return -1;
    QString red;
    int pos = readToken(value, open + 1, red);
    // The parentheses may hold one complete colour, as in (white), so the first token is tried as
    // a whole before it is taken for the red channel.
    if (color.setFromText(red))
        return close + 1;
    // A "#" text that was refused as a colour must stop here, or it would be stored as the red
    // channel's expression.
    if (red.startsWith(QLatin1Char('#'))) {
        scriptErrorArg(parsertext::notValidSetting(), red);
        return -1;
    }
    // Channels that scripts compute: evaluated each time the colour is used, not checked here.
    QString green;
    QString blue;
    pos = readToken(value, skipSeparators(value, pos), green);
    readToken(value, skipSeparators(value, pos), blue);
    setChannelText(color, ColorValue::Red, red);
    setChannelText(color, ColorValue::Green, green);
    setChannelText(color, ColorValue::Blue, blue);
    // Three channels say nothing about alpha, so it is set to 255 even where the colour already
    // had an alpha expression from an earlier value.
    if (Expression* alpha = color.channelExpression(ColorValue::Alpha))
        alpha->setValue(ExpressionValue(255));
    else
        color.setChannelExpression(ColorValue::Alpha, new Expression(color.owner(), ExpressionValue(255)));
    return close + 1;
}

int Element::parseColor(const QString& value, ColorValue& color)
{
    return checkTrailingText(value, readColor(value, 0, color), -1);
}

// The pointer must be null or own its object, because the old colour is deleted first. The new one
// is in place before parsing, so the caller holds a valid object even when the text is wrong.
int Element::parseNewColor(const QString& value, ColorValue*& color)
{
    delete color;
    color = new ColorValue(this, 0xFF000000u);
    return parseColor(value, *color);
}

// "false" gives flag 0 and leaves the colour alone. "true(white)" gives flag 1 and reads the
// colour from position 4, behind the word. "white" gives flag 1 and is read from position 0. With
// a null colour just the flag is set.
int Element::parseErase(const QString& value, int& eraseFlag, ColorValue* color)
{
    QString word;
    const int end = readToken(value, 0, word);
    int pos = 0;
    switch (findKeyword(word, booleanNames, booleanNameCount)) {
    case 0: // false
        eraseFlag = 0;
        return checkTrailingText(value, end, -1);
    case 1: // true: a colour follows, as in true(white)
        eraseFlag = 1;
        pos = end;
        break;
    default: // the value is the colour itself
        eraseFlag = 1;
        break;
    }
    if (color)
        pos = readColor(value, pos, *color);
    return checkTrailingText(value, pos, -1);
}

} // namespace vortelan
