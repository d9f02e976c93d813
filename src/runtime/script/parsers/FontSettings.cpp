#include "runtime/model/Element.h"

#include "runtime/expressions/Expression.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/VTExtent.h"
#include "runtime/script/parsers/ParserSupport.h"
#include "runtime/display/VTFont.h"

namespace vortelan {

namespace {

constexpr int noMaximum = 2147483647;

// The items of both forms are read one after another from after the face; each reader takes the
// position and returns where it stopped, or -1 after a report that ends the parse.

void setSizeExtent(VTFont& font, double value, int unit)
{
    // A size given as a number replaces a size expression given before.
    delete font.sizeExpression;
    font.sizeExpression = nullptr;
    font.sizeExtent = VTExtent(value, unit);
    font.stale = true;
}

void setSizeExpression(Element& owner, VTFont& font, const QString& text)
{
    delete font.sizeExpression;
    font.sizeExpression = new Expression(&owner, text, VTExtent::None);
    font.stale = true;
}

} // namespace

// "(" ... ")" and the face between the first two double quotes after "("; the font is made once the
// opening quote is found. Returns the position after the face's closing quote, or -1.
static int readFontFace(Element& element, const QString& value, int monitor, VTFont*& font, int& close)
{
    int open = -1;
    if (!findParentheses(element, value, 0, open, close))
        return -1;
    const int firstQuote = value.indexOf(QLatin1Char('"'), open + 1);
    if (firstQuote < 0 || firstQuote > close) {
        element.scriptError(QStringLiteral("Missing double quotes."));
        return -1;
    }
    if (!font)
        font = new VTFont(&element, monitor);
    const int secondQuote = value.indexOf(QLatin1Char('"'), firstQuote + 1);
    if (secondQuote < 0 || secondQuote > close) {
        element.scriptError(QStringLiteral("Missing double quotes."));
        return -1;
    }
    font->face = value.mid(firstQuote + 1, secondQuote - firstQuote - 1);
    return secondQuote + 1;
}

// One true/false item: the flag is set only by true; any other word counts as false and ends the
// parse after the keyword reader's report.
static int readFontFlag(Element& element, const QString& value, int pos, bool& flag)
{
    int index = -1;
    const int end = element.readKeywordSetting(value, pos, booleanNames, booleanNameCount, index);
    flag = index == 1;
    return end;
}

int Element::parseFontStyle(const QString& value, int monitor, VTFont*& font)
{
    int close = -1;
    int pos = readFontFace(*this, value, monitor, font, close);
    if (pos < 0)
        return -1;

    enum Item { Size, Bold, Italic, Underline, Strikeout, Quality, CharSet, Done };
    for (int item = Size; item < Done; ++item) {
        pos = skipSeparators(value, pos);
        if (pos >= close)
            break;
        switch (item) {
        case Size: {
            QString word;
            pos = readToken(value, pos, word);
            double number = 0.0;
            int unit = VTExtent::None;
            if (parseExtent(word, number, unit))
                setSizeExtent(*font, number, unit);
            else
                setSizeExpression(*this, *font, word);
            break;
        }
        case Bold: {
            bool bold = false;
            pos = readFontFlag(*this, value, pos, bold);
            font->weight = bold ? 700 : 400;
            break;
        }
        case Italic:
            pos = readFontFlag(*this, value, pos, font->italic);
            break;
        case Underline:
            pos = readFontFlag(*this, value, pos, font->underline);
            break;
        case Strikeout:
            pos = readFontFlag(*this, value, pos, font->strikeOut);
            break;
        case Quality: {
            // Checked only: the platform renders every font the same way.
            int quality = 0;
            pos = readIntegerInRange(value, pos, 0, 5, quality);
            break;
        }
        case CharSet: {
            int charSet = 0;
            pos = readIntegerInRange(value, pos, 0, 255, charSet);
            // The number read is kept even when it is out of range.
            font->charSet = std::uint8_t(charSet);
            break;
        }
        default:
            break;
        }
        if (item != Quality)
            font->stale = true;
        if (pos < 0)
            return -1;
    }
    return checkTrailingText(value, pos, close);
}

int Element::parseFont(const QString& value, int monitor, VTFont*& font)
{
    int close = -1;
    int pos = readFontFace(*this, value, monitor, font, close);
    if (pos < 0)
        return -1;

    double height = 0.0;
    pos = readNumber(value, skipSeparators(value, pos), height);
    setSizeExtent(*font, height, VTExtent::Px);

    // Every number is required; a missing or negative one is reported and stored as read (-1 for a
    // missing one), and the next is read all the same.
    auto readRequired = [&](int& target) {
        const int start = skipSeparators(value, pos);
        readIntegerInRange(value, start, 0, noMaximum, target);
        int read = 0;
        pos = readInteger(value, start, read);
        font->stale = true;
    };
    int weight = 0;
    int charSet = 0;
    int pitchAndFamily = 0;
    readRequired(weight);
    font->weight = weight;
    readRequired(charSet);
    font->charSet = std::uint8_t(charSet);
    readRequired(pitchAndFamily);
    font->pitchAndFamily = std::uint8_t(pitchAndFamily);
    return checkTrailingText(value, pos, close);
}

} // namespace vortelan
