#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>

namespace vortelan {

// The nearest integer, halves rounded toward plus infinity (2.5 -> 3, -2.5 -> -2).
std::int64_t roundToInt(double x);

// Fixed-point text of x with at most `decimals` digits after the locale's decimal point; trailing
// zeros and a bare decimal point are dropped. Never an exponent or digit grouping.
QString formatNumber(double x, int decimals);
// formatNumber with the decimal mark given in place of the locale's: a data file's reals carry one
// ASCII mark ("." or ",") whatever the locale shows people.
QString formatDataNumber(double x, int decimals, QChar mark = QLatin1Char('.'));
// The decimal mark of the C library's numeric locale (LC_NUMERIC) where it is the comma, else the
// point: one ASCII byte, never a mark such as U+066B that no data reader takes.
QChar dataDecimalMark();

// The decimal mark of a data file's cell that holds a plain real as the program writes one (an
// optional minus, digits, the mark, digits): '.' or ','; 0 for any other cell. Data files and the
// converter, which reads them without the runtime, tell a file's mark by it.
inline char plainRealMark(const char* cell, int size)
{
    int i = size > 0 && cell[0] == '-' ? 1 : 0;
    const int digitsFrom = i;
    while (i < size && cell[i] >= '0' && cell[i] <= '9')
        ++i;
    if (i == digitsFrom || i + 1 >= size || (cell[i] != '.' && cell[i] != ','))
        return 0;
    const char mark = cell[i];
    for (int j = i + 1; j < size; ++j) {
        if (cell[j] < '0' || cell[j] > '9')
            return 0;
    }
    return mark;
}

// The bytes that tell a data file's mark: its head and its tail, where the records of a file begun by
// another version or on a machine of another locale, and those written last, are. Leaves `file` at
// its start.
inline QByteArray realMarkSample(QFile& file)
{
    constexpr qint64 span = 256 * 1024;
    QByteArray bytes = file.read(span);
    if (!file.atEnd() && file.size() > span && file.seek(qMax(span, file.size() - span)))
        bytes += '\n' + file.read(span);
    file.seek(0);
    return bytes;
}

// The mark of a file whose reals carry `points` points and `commas` commas (by plainRealMark): where
// they carry one mark, that mark; where they carry both or none, `fallback` (the locale's).
inline char decidedRealMark(int points, int commas, char fallback)
{
    if ((points == 0) == (commas == 0))
        return fallback;
    return commas > 0 ? ',' : '.';
}

// formatNumber, with the decimals cut back so that the integer part and the decimals fit `width`
// characters when the first text is longer. `text` becomes empty when the number cannot be read back.
void formatNumberToWidth(double x, QString& text, int width, int decimals);

// Reads a number written by a person or by formatNumber: the default locale first, then the C locale;
// neither with group separators.
double readLocaleNumber(const QString& text, bool* ok);

// n! for 0 <= n <= 12; 1 below 2; 2147483647 (the largest 32-bit value) above 12.
std::int32_t factorial(int n);

} // namespace vortelan
