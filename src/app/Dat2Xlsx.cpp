// vortelan-dat2xlsx: writes a data file's table into a one-sheet workbook.
//   vortelan-dat2xlsx /s:<data file> /x:<workbook>
// A cell becomes a number only when the number shows in the sheet as the very text of the cell
// (see asNumber); every other cell stays text. Exit 0 on success;
// otherwise one line on stderr and exit 1, and no workbook is left half-written.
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

// Data files hold codes that only look like numbers: a date "010526", a response "+3", a version
// "1.50". Made numbers, they would lose their zeros and signs. So the text must be exactly the number's
// own form: plain decimal digits, shortest round trip, no exponent, no sign but a minus, and no more
// than the 15 significant digits a spreadsheet keeps and shows (so "-0", "1e5", " 12", "007" stay text).
bool asNumber(const QString& cell, double& value)
{
    bool ok = false;
    value = QLocale::c().toDouble(cell, &ok);
    if (!ok || !std::isfinite(value))
        return false;
    if (QString::number(value, 'g', 15).toDouble() != value)
        return false;
    return cell == QString::number(value, 'f', QLocale::FloatingPointShortest);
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
    lxw_error status = LXW_NO_ERROR;
    for (int row = 0; row < lines.size() && status == LXW_NO_ERROR; ++row) {
        const QStringList cells = lines.at(row).split(QLatin1Char('\t'));
        for (int column = 0; column < cells.size() && status == LXW_NO_ERROR; ++column) {
            const QString& cell = cells.at(column);
            double number = 0;
            if (cell.isEmpty())
                continue;
            if (asNumber(cell, number))
                status = worksheet_write_number(sheet, lxw_row_t(row), lxw_col_t(column), number, nullptr);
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
