#include "runtime/model/NumberFormat.h"

#include <QLocale>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>

namespace vortelan {

std::int64_t roundToInt(double x)
{
    // The casts below are undefined outside the 64-bit range; clamp first (NaN becomes 0).
    constexpr double limit = 9223372036854775807.0;
    if (std::isnan(x))
        return 0;
    if (x >= limit)
        return std::numeric_limits<std::int64_t>::max();
    if (x <= -limit)
        return std::numeric_limits<std::int64_t>::min();

    const double t = std::trunc(x);
    auto result = static_cast<std::int64_t>(t);
    if (x >= 0) {
        if (x >= t + 0.5)
            ++result;
    } else if (x < t - 0.5) {
        --result;
    }
    return result;
}

namespace {

QString fixedText(double x, int decimals, QChar point)
{
    QString text = QString::number(x, 'f', decimals);
    if (point != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), point);
    if (text.contains(point)) {
        int end = text.size();
        while (end > 0 && text.at(end - 1) == QLatin1Char('0'))
            --end;
        while (end > 0 && text.at(end - 1) == point)
            --end;
        text.truncate(end);
    }
    return text;
}

} // namespace

QString formatNumber(double x, int decimals)
{
    return fixedText(x, decimals, QLocale().decimalPoint());
}

QString formatDataNumber(double x, int decimals, QChar mark)
{
    return fixedText(x, decimals, mark);
}

QChar dataDecimalMark()
{
    // What the C library's numeric locale reads and writes (R, pandas and every C program take it from
    // there). A mark of another byte or of several bytes (a locale that writes U+066B) has no reader
    // that takes it as one; the point stands in for it.
    const std::lconv* conventions = std::localeconv();
    const char* point = conventions ? conventions->decimal_point : nullptr;
    return point && std::strcmp(point, ",") == 0 ? QLatin1Char(',') : QLatin1Char('.');
}

void formatNumberToWidth(double x, QString& text, int width, int decimals)
{
    text = formatNumber(x, decimals);
    if (width <= 0 || text.size() <= width)
        return;

    bool ok = false;
    const double value = readLocaleNumber(text, &ok);
    if (!ok) {
        text.clear();
        return;
    }
    const int pointPosition = text.indexOf(QLocale().decimalPoint());
    const int shortened = qMax(0, width - pointPosition);
    text = formatNumber(value, shortened);
}

double readLocaleNumber(const QString& text, bool* ok)
{
    // A group separator is never read: under a locale that groups with "." the literal 1.375 would
    // otherwise be a thousand times too large.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    bool read = false;
    double value = locale.toDouble(text, &read);
    if (!read) {
        QLocale c = QLocale::c();
        c.setNumberOptions(c.numberOptions() | QLocale::RejectGroupSeparator);
        value = c.toDouble(text, &read);
    }
    if (ok)
        *ok = read;
    return read ? value : 0.0;
}

std::int32_t factorial(int n)
{
    // 13! no longer fits in 32 bits; saturating keeps the result ordered and the arithmetic defined.
    if (n > 12)
        return std::numeric_limits<std::int32_t>::max();
    std::int32_t result = 1;
    for (int i = 2; i <= n; ++i)
        result *= i;
    return result;
}

} // namespace vortelan
