/*
 * Writes a length with its unit as text and reads such text back. Parsing splits the text at the
 * first character that cannot belong to the number, then looks the rest up as a unit.
 */
#include "runtime/VTExtent.h"

#include "runtime/KeywordTables.h"
#include "runtime/NumberFormat.h"

namespace vortelan {

QString VTExtent::toString() const
{
    QString text = formatNumber(value, 19);
    // A unit outside the name table adds no suffix, so the number stands alone.
    if (unit >= 0 && unit < unitNameCount)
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
        // "12.5%" splits after four characters and takes this branch.
        if (text.at(length) == QLatin1Char('%'))
            foundUnit = VTExtent::Pct;
        else
            foundUnit = findKeyword(text.mid(length).trimmed(), unitNames, unitNameCount);
    }
    bool ok = false;
    // Script lengths are written with a decimal point and no grouping, whatever the locale.
    const double number = text.leftRef(length).toDouble(&ok);
    // The scan checks characters, not their order: "1-2" passes it whole and fails here. The
    // outputs are written only after this test, so a failed parse leaves the caller's values
    // alone.
    if (!ok)
        return false;
    value = number;
    unit = foundUnit;
    return true;
}

} // namespace vortelan
