#pragma once

#include <QString>

#include <cstdint>

namespace vortelan {

// A length or position with its unit, as a script writes it (50%, 2.5cm, 12pt). The unit numbers
// are the indexes of unitNames, which stored settings rely on.
class VTExtent
{
public:
    enum Unit { None = -1, Cm = 0, In = 1, Mm = 2, Pct = 3, Pt = 4, Px = 5 };

    VTExtent() = default;
    VTExtent(double value, int unit) : value(value), unit(unit) {}

    VTExtent addInteger(std::int64_t n) const { return VTExtent(value + double(n), unit); }
    VTExtent addDouble(double x) const { return VTExtent(value + x, unit); }
    VTExtent subtractInteger(std::int64_t n) const { return VTExtent(value - double(n), unit); }
    VTExtent subtractDouble(double x) const { return VTExtent(value - x, unit); }
    VTExtent multiplyInteger(std::int64_t n) const { return VTExtent(value * double(n), unit); }
    VTExtent multiplyDouble(double x) const { return VTExtent(value * x, unit); }
    VTExtent divideDouble(double x) const { return VTExtent(value / x, unit); }

    // The number with up to 19 decimals and the unit's word directly after it (nothing for no unit),
    // its decimal mark the locale's: the text people are shown.
    QString toString() const;
    // The same with the decimal mark given: a text that an expression or a data file reads back
    // takes the point (or the file's mark) whatever the locale shows people.
    QString toString(QChar mark) const;

    double value = 0.0;
    int unit = None;
};

// Splits a text into its leading number and unit: "%" is pct, a unit word after the number (blanks
// around it allowed) its unit, anything else no unit. Fails without a leading number or when the
// number does not read; value and unit are then left alone.
bool parseExtent(const QString& text, double& value, int& unit);

} // namespace vortelan
