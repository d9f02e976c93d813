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

} // namespace

QString VTExtent::toString() const
{
    const bool hasUnit = unit >= 0 && unit < unitNameCount;
    if (std::fabs(value) < exactIntegerLimit && value == std::trunc(value)) {
        const long long whole = static_cast<long long>(value);
        if (QString shared = startingText(whole, hasUnit ? unit : int(None)); !shared.isNull())
            return shared;
        char text[32];
        char* end = std::to_chars(text, text + 20, whole).ptr;
        for (const char* name = hasUnit ? unitNames[unit] : ""; *name; ++name)
            *end++ = *name;
        return QString::fromLatin1(text, int(end - text));
    }
    QString text = formatNumber(value, 19);
    if (hasUnit)
        text += QLatin1String(unitNames[unit]);
    return text;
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
