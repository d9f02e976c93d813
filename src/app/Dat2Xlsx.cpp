// vortelan-dat2xlsx: writes a data file's table into a one-sheet workbook.
//   vortelan-dat2xlsx /s:<data file> /x:<workbook>
// A cell becomes a number only when the sheet can show the number as the very text of the cell
// (see asNumber), with a number format that keeps the text's decimals; every other cell stays text.
// Exit 0 on success; otherwise one line on stderr and exit 1, and no workbook is left half-written.
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTextCodec>

#include <xlsxwriter.h>

#include <cmath>
#include <cstdio>

namespace {

int fail(const QString& text)
{
    const QByteArray bytes = (text + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    return 1;
}

// Data files are written as UTF-8, or as UTF-16 with a byte-order mark.
QString decode(const QByteArray& bytes)
{
    QTextCodec* codec = QTextCodec::codecForUtfText(bytes, QTextCodec::codecForName("UTF-8"));
    return codec->toUnicode(bytes);
}

// Excel refuses a number format with more decimals than this.
constexpr int maxDecimals = 30;

// Data files hold codes that only look like numbers: a date "010526", a response "+3", a padded " 12".
// Made numbers, they would lose their zeros and signs. So only plain decimal notation becomes a number:
// an optional minus, an integer part without a leading zero before other digits, then optionally a point
// and digits ("5." and ".5" stay text). A measurement's trailing zeros ("5.0", "-3.50") are kept by the
// cell's number format, which shows as many decimals as the text has (see decimalFormat). A sheet keeps
// 15 significant digits and shows at most maxDecimals decimals, so longer texts stay text, as do exponent
// forms and a negative zero ("-0", "-0.0"): as a number it would lose the minus the data file shows.
bool asNumber(const QString& cell, double& value, int& decimals)
{
    static const QRegularExpression plain(QStringLiteral("\\A-?(?:0|[1-9][0-9]*)(?:\\.([0-9]+))?\\z"));
    const QRegularExpressionMatch match = plain.match(cell);
    if (!match.hasMatch())
        return false;
    decimals = match.capturedLength(1);
    if (decimals > maxDecimals)
        return false;
    // Zeros before the first and after the last other digit only place the point: they cost a
    // spreadsheet no precision.
    int first = -1;
    int last = -1;
    int position = 0;
    for (const QChar c : cell) {
        if (c.isDigit()) {
            if (c != QLatin1Char('0')) {
                if (first < 0)
                    first = position;
                last = position;
            }
            ++position;
        }
    }
    if (first < 0 && cell.startsWith(QLatin1Char('-')))
        return false;
    if (last - first + 1 > 15)
        return false;
    bool ok = false;
    value = QLocale::c().toDouble(cell, &ok);
    return ok && std::isfinite(value);
}

// One format for each count of decimals, made when a cell first needs it, so that the styles part
// lists only the formats the sheet uses. An integer keeps the general format.
lxw_format* decimalFormat(lxw_workbook* workbook, int decimals, lxw_format* (&made)[maxDecimals + 1])
{
    if (decimals == 0)
        return nullptr;
    if (!made[decimals]) {
        made[decimals] = workbook_add_format(workbook);
        const QByteArray code = "0." + QByteArray(decimals, '0');
        format_set_num_format(made[decimals], code.constData());
    }
    return made[decimals];
}

} // namespace

int main(int argc, char** argv)
{
    QString source;
    QString target;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument.startsWith(QLatin1String("/s:")))
            source = argument.mid(3);
        else if (argument.startsWith(QLatin1String("/x:")))
            target = argument.mid(3);
    }
    if (source.isEmpty() || target.isEmpty())
        return fail(QStringLiteral("Usage: vortelan-dat2xlsx /s:<data file> /x:<workbook>"));
    if (QFileInfo(source).suffix().compare(QLatin1String("vtdatc"), Qt::CaseInsensitive) == 0)
        return fail(QStringLiteral("Encrypted data files cannot be exported: '%1'.").arg(source));
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Unable to open the data file '%1': %2.").arg(source, input.errorString()));
    const QString text = decode(input.readAll());
    input.close();

    // Written beside the workbook first, so that a failure leaves an existing workbook as it was.
    const QString partial = target + QStringLiteral(".part");
    lxw_workbook* workbook = workbook_new(QFile::encodeName(partial).constData());
    if (!workbook)
        return fail(QStringLiteral("Unable to create the workbook '%1'.").arg(target));
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    lxw_format* formats[maxDecimals + 1] = {};
    lxw_error status = LXW_NO_ERROR;
    for (int row = 0; row < lines.size() && status == LXW_NO_ERROR; ++row) {
        const QStringList cells = lines.at(row).split(QLatin1Char('\t'));
        for (int column = 0; column < cells.size() && status == LXW_NO_ERROR; ++column) {
            const QString& cell = cells.at(column);
            double number = 0;
            int decimals = 0;
            if (cell.isEmpty())
                continue;
            if (asNumber(cell, number, decimals))
                status = worksheet_write_number(sheet, lxw_row_t(row), lxw_col_t(column), number,
                                                decimalFormat(workbook, decimals, formats));
            else
                status = worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(column), cell.toUtf8().constData(), nullptr);
        }
    }
    const lxw_error closed = workbook_close(workbook);
    if (status == LXW_NO_ERROR)
        status = closed;
    if (status != LXW_NO_ERROR) {
        QFile::remove(partial);
        return fail(QStringLiteral("Unable to write the workbook '%1': %2.").arg(target, QString::fromUtf8(lxw_strerror(status))));
    }
    // One step that replaces an existing workbook: never a moment without one.
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(partial);
        return fail(QStringLiteral("Unable to write the workbook '%1'.").arg(target));
    }
    return 0;
}
