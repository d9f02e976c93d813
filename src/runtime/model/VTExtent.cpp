#include "runtime/model/VTExtent.h"

#include "runtime/model/KeywordTables.h"
#include "runtime/model/NumberFormat.h"

#include <charconv>
#include <cmath>

namespace vortelan {

namespace {

// Every element starts with a few whole-number extents, and the conversion to 19 decimals is far
// slower than the element around it. Below 2^53 a whole number's digits are those of its integer, and
// without decimals neither the decimal point nor the locale shows.
constexpr double exactIntegerLimit = 9007199254740992.0;

// The extents elements start with, as static texts: every element copies them, and a copy of a
// static text does not even count a reference. Null for any other extent.
QString startingText(long long whole, int unit)
{
    if (unit == VTExtent::None) {
        if (whole == 0)
            return QStringLiteral("0");
        if (whole == 33)
            return QStringLiteral("33");
    } else if (unit == VTExtent::Pct) {
        if (whole == 0)
            return QStringLiteral("0pct");
        if (whole == 50)
            return QStringLiteral("50pct");
    }
    return QString();
}

// The text of a whole value, else null: no decimal mark shows in it.
QString wholeText(double value, int unit)
{
    if (!(std::fabs(value) < exactIntegerLimit && value == std::trunc(value)))
        return QString();
    const bool hasUnit = unit >= 0 && unit < unitNameCount;
    const long long whole = static_cast<long long>(value);
    if (QString shared = startingText(whole, hasUnit ? unit : int(VTExtent::None)); !shared.isNull())
        return shared;
    char text[32];
    char* end = std::to_chars(text, text + 20, whole).ptr;
    for (const char* name = hasUnit ? unitNames[unit] : ""; *name; ++name)
        *end++ = *name;
    return QString::fromLatin1(text, int(end - text));
}

QString withUnit(QString text, int unit)
{
    if (unit >= 0 && unit < unitNameCount)
        text += QLatin1String(unitNames[unit]);
    return text;
}

} // namespace

QString VTExtent::toString() const
{
    if (QString text = wholeText(value, unit); !text.isNull())
        return text;
    return withUnit(formatNumber(value, 19), unit);
}

QString VTExtent::toString(QChar mark) const
{
    if (QString text = wholeText(value, unit); !text.isNull())
        return text;
    return withUnit(formatDataNumber(value, 19, mark), unit);
}

bool parseExtent(const QString& text, double& value, int& unit)
{
    int length = 0;
    while (length < text.size()) {
        const QChar c = text.at(length);
        if (!c.isNumber() && c != QLatin1Char(',') && c != QLatin1Char('-') && c != QLatin1Char('.'))
            break;
        ++length;
    }
    if (length == 0)
        return false;

    int foundUnit = VTExtent::None;
    if (length < text.size()) {
        if (text.at(length) == QLatin1Char('%'))
            foundUnit = VTExtent::Pct;
        else
            foundUnit = findKeyword(text.mid(length).trimmed(), unitNames, unitNameCount);
    }
    bool ok = false;
    // Script lengths are written with a decimal point and no grouping, whatever the locale.
    const double number = text.leftRef(length).toDouble(&ok);
    if (!ok)
        return false;
    value = number;
    unit = foundUnit;
    return true;
}

} // namespace vortelan
