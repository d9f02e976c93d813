// vortelan-dat2xlsx: writes a data file's table into a one-sheet workbook.
//   vortelan-dat2xlsx /s:<data file> /x:<workbook>
// A cell in plain decimal notation becomes a number (see asNumber), shown with the text's decimals where
// the sheet can show them; every other cell stays text.
// A workbook that is a link is written through it; one that is replaced keeps its owner and mode.
// Exit 0 on success, with one line on stderr for each cell that lost characters a workbook cannot hold;
// otherwise one line on stderr and exit 1, and no workbook is left half-written.
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTextCodec>

#include "platform/system/FileSync.h"
#include "platform/system/FileWriting.h"
#include "platform/system/LastError.h"

#include <unzip.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace {

void say(const QString& text)
{
    const QByteArray bytes = (text + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

int fail(const QString& text)
{
    say(text);
    return 1;
}

// Data files are written as UTF-8, or as UTF-16 with a byte-order mark.
QString decode(const QByteArray& bytes)
{
    QTextCodec* codec = QTextCodec::codecForUtfText(bytes, QTextCodec::codecForName("UTF-8"));
    return codec->toUnicode(bytes);
}

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
           || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// A text cell as the workbook holds it. Spreadsheet programs read "_xHHHH_" (four hex digits) in a
// cell's text as the character of that code: a control character, which XML cannot hold, is written
// so, and an underscore that begins "x" and four hex digits is written as "_x005F_", the format's own
// escape for it, so that a text which only looks like an escape reads back as written. NUL, the
// noncharacters U+FFFE and U+FFFF and half a surrogate pair are no text a sheet holds: they are left
// out first, so that what they separated is escaped as it then reads, and *leftOut is set.
QByteArray workbookText(const QString& cell, bool* leftOut)
{
    QString kept;
    kept.reserve(cell.size());
    for (int i = 0; i < cell.size(); ++i) {
        const QChar c = cell.at(i);
        if (c.isHighSurrogate() && i + 1 < cell.size() && cell.at(i + 1).isLowSurrogate()) {
            kept += c;
            kept += cell.at(++i);
        } else if (c.unicode() == 0 || c.unicode() == 0xfffe || c.unicode() == 0xffff || c.isSurrogate()) {
            *leftOut = true;
        } else {
            kept += c;
        }
    }
    QString text;
    text.reserve(kept.size());
    for (int i = 0; i < kept.size(); ++i) {
        const QChar c = kept.at(i);
        if (c.unicode() < 0x20) {
            text += QString::asprintf("_x%04X_", unsigned(c.unicode()));
        } else if (c == QLatin1Char('_') && i + 5 < kept.size() && kept.at(i + 1) == QLatin1Char('x')
                   && isHexDigit(kept.at(i + 2)) && isHexDigit(kept.at(i + 3)) && isHexDigit(kept.at(i + 4))
                   && isHexDigit(kept.at(i + 5))) {
            text += QLatin1String("_x005F_");
        } else {
            text += c;
        }
    }
    return text.toUtf8();
}

// Excel refuses a number format with more decimals than this.
constexpr int maxDecimals = 30;

// Data files hold codes that only look like numbers: a date "010526", a response "+3", a padded " 12",
// an id "12345678901234567". Made numbers, they would lose their zeros, signs and digits. So only plain
// decimal notation becomes a number: an optional minus, an integer part without a leading zero before
// other digits, then optionally a point and digits; the integer part may be left out before a fraction
// (".5", "-.25"), and "5." stays text. Exponent forms stay text, as does a negative zero ("-0", "-0.0"):
// as a number it would lose the minus the data file shows.
// A whole number of more than 15 significant digits stays text: a sheet keeps 15, and the lost digits
// of an id or a phone number would make it another one. A fraction is a measurement, whatever program
// wrote it with however many digits (the shortest exact form of a double has up to 17, the runtime's
// reals up to 19 decimals): its cell holds the nearest double. *decimals is the count of decimals that
// its number format shows (see decimalFormat): the text's own, so that trailing zeros ("5.0", "-3.50")
// stay, when the sheet can show them all (15 significant digits, maxDecimals decimals); else 0, the
// General format, which shows the number as far as a sheet keeps it.
bool asNumber(const QString& cell, double& value, int& decimals)
{
    static const QRegularExpression plain(QStringLiteral("\\A-?(0|[1-9][0-9]*)?(?:\\.([0-9]+))?\\z"));
    const QRegularExpressionMatch match = plain.match(cell);
    if (!match.hasMatch())
        return false;
    const int fraction = match.capturedLength(2);
    if (match.capturedLength(1) == 0 && fraction == 0)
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
    const int significant = first < 0 ? 0 : last - first + 1;
    if (fraction == 0 && significant > 15)
        return false;
    bool ok = false;
    value = QLocale::c().toDouble(cell, &ok);
    // A fraction too small for a double would show as a zero it is not.
    if (!ok || !std::isfinite(value) || (value == 0 && first >= 0))
        return false;
    decimals = significant <= 15 && fraction <= maxDecimals ? fraction : 0;
    return true;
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

// The files the workbook is being written into, for an end by SIGTERM, which the workbench sends when
// an export takes too long: the half-written files go too. A name is whole before its first byte is set.
char partialsForSignal[2][4096];

extern "C" void removePartialsAndEnd(int)
{
    for (const char* name : partialsForSignal) {
        if (name[0] != '\0')
            ::unlink(name);
    }
    ::_exit(1);
}

void rememberPartial(int slot, const QString& path)
{
    char* kept = partialsForSignal[slot];
    kept[0] = '\0';
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty() || size_t(name.size()) >= sizeof partialsForSignal[slot])
        return;
    std::memcpy(kept + 1, name.constData() + 1, size_t(name.size()));
    std::atomic_signal_fence(std::memory_order_seq_cst);
    kept[0] = name.at(0);
}

// The library writes a number with 16 significant digits, which does not always name the double
// (0.30000000000000004 would come back as 0.3); a sheet's numbers that need 17 are written again.
bool sixteenDigitsKeep(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.16G", value);
    return std::strtod(text, nullptr) == value;
}

// The descriptor's file by a name that reaches the very file, even when its own name has been swapped
// for a link meanwhile: the libraries open the workbook by name.
QByteArray descriptorName(int descriptor)
{
    return "/proc/self/fd/" + QByteArray::number(descriptor);
}

// The sheet's XML with the value of each number cell, in order, in the shortest form that names its
// double exactly; the cells as the library wrote them when they do not match the numbers.
QByteArray withExactNumbers(const QByteArray& xml, const std::vector<double>& numbers)
{
    QByteArray exact;
    exact.reserve(xml.size() + xml.size() / 8);
    std::size_t next = 0;
    int from = 0;
    for (int cell = xml.indexOf("<c ", from); cell >= 0; cell = xml.indexOf("<c ", from)) {
        const int tagEnd = xml.indexOf('>', cell);
        if (tagEnd < 0)
            return xml;
        // A text cell carries its type; a number cell none.
        if (xml.at(tagEnd - 1) == '/' || QByteArray::fromRawData(xml.constData() + cell, tagEnd - cell).contains(" t=\"")) {
            exact.append(xml.constData() + from, tagEnd + 1 - from);
            from = tagEnd + 1;
            continue;
        }
        const int valueStart = tagEnd + 4;
        const int valueEnd = xml.indexOf("</v>", valueStart);
        if (xml.mid(tagEnd + 1, 3) != "<v>" || valueEnd < 0 || next >= numbers.size())
            return xml;
        exact.append(xml.constData() + from, valueStart - from);
        exact.append(QString::number(numbers[next++], 'g', QLocale::FloatingPointShortest).toLatin1());
        from = valueEnd;
    }
    if (next != numbers.size())
        return xml;
    exact.append(xml.constData() + from, xml.size() - from);
    return exact;
}

// Copies the workbook at from to the file at to, every part as it is but the sheet's, whose numbers
// take their exact form. An empty text, or why it failed.
QString copyWithExactNumbers(const QByteArray& from, const QByteArray& to, const std::vector<double>& numbers)
{
    const auto reason = [] { return platform::lastErrorText(errno != 0 ? errno : EIO); };
    errno = 0;
    unzFile in = unzOpen64(from.constData());
    if (!in)
        return reason();
    zipFile out = zipOpen64(to.constData(), APPEND_STATUS_CREATE);
    if (!out) {
        const QString why = reason();
        unzClose(in);
        return why;
    }
    bool ok = true;
    int status = unzGoToFirstFile(in);
    for (; ok && status == UNZ_OK; status = unzGoToNextFile(in)) {
        unz_file_info64 info;
        char name[512];
        if (unzGetCurrentFileInfo64(in, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
            ok = false;
            break;
        }
        zip_fileinfo stamp;
        std::memset(&stamp, 0, sizeof stamp);
        stamp.tmz_date.tm_sec = info.tmu_date.tm_sec;
        stamp.tmz_date.tm_min = info.tmu_date.tm_min;
        stamp.tmz_date.tm_hour = info.tmu_date.tm_hour;
        stamp.tmz_date.tm_mday = info.tmu_date.tm_mday;
        stamp.tmz_date.tm_mon = info.tmu_date.tm_mon;
        stamp.tmz_date.tm_year = info.tmu_date.tm_year;
        stamp.dosDate = info.dosDate;
        stamp.internal_fa = info.internal_fa;
        stamp.external_fa = info.external_fa;
        // Every other part is copied as it is stored, without inflating it.
        const bool sheet = std::strcmp(name, "xl/worksheets/sheet1.xml") == 0;
        int method = 0;
        int level = 0;
        if (unzOpenCurrentFile2(in, &method, &level, sheet ? 0 : 1) != UNZ_OK) {
            ok = false;
            break;
        }
        QByteArray bytes;
        char buffer[65536];
        int read = 0;
        while ((read = unzReadCurrentFile(in, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, read);
        ok = read == 0 && unzCloseCurrentFile(in) == UNZ_OK;
        const int large = info.uncompressed_size >= 0xffffffffu ? 1 : 0;
        if (ok && sheet) {
            bytes = withExactNumbers(bytes, numbers);
            ok = zipOpenNewFileInZip64(out, name, &stamp, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                       Z_DEFAULT_COMPRESSION, bytes.size() >= 0x7fffffff ? 1 : large) == ZIP_OK
                 && zipWriteInFileInZip(out, bytes.constData(), unsigned(bytes.size())) == ZIP_OK
                 && zipCloseFileInZip(out) == ZIP_OK;
        } else if (ok) {
            ok = zipOpenNewFileInZip2_64(out, name, &stamp, nullptr, 0, nullptr, 0, nullptr, method, level, 1, large) == ZIP_OK
                 && zipWriteInFileInZip(out, bytes.constData(), unsigned(bytes.size())) == ZIP_OK
                 && zipCloseFileInZipRaw64(out, info.uncompressed_size, info.crc) == ZIP_OK;
        }
    }
    ok = ok && status == UNZ_END_OF_LIST_OF_FILE;
    const QString why = ok ? QString() : reason();
    ok = zipClose(out, nullptr) == ZIP_OK && ok;
    unzClose(in);
    return ok ? QString() : (why.isEmpty() ? reason() : why);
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
    // A pipe or a device would be read for ever, a folder not at all.
    const QFileInfo sourceInfo(source);
    if (sourceInfo.exists() && !sourceInfo.isFile())
        return fail(QStringLiteral("Unable to open the data file '%1': Not a regular file.").arg(source));
    if (platform::isSameFile(source, target))
        return fail(QStringLiteral("The workbook would replace its own data file '%1'.").arg(source));
    // A link is followed to the file it names, which the workbook replaces in that file's own folder.
    QString file;
    if (const int loop = platform::fileBehindLinks(target, &file))
        return fail(QStringLiteral("Unable to write the workbook '%1': %2.").arg(target, platform::lastErrorText(loop)));
    // A pipe, a device or a folder would be lost to the workbook that took its name.
    const QFileInfo existing(file);
    if (existing.exists() && !existing.isFile())
        return fail(QStringLiteral("Unable to write the workbook '%1': Not a regular file.").arg(target));
    // Private until it has the old workbook's owner and mode.
    const unsigned mode = existing.exists() ? 0600 : 0666;
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Unable to open the data file '%1': %2.").arg(source, input.errorString()));
    const QString text = decode(input.readAll());
    input.close();

    // Written beside the workbook first, so that a failure leaves an existing workbook as it was, into a
    // new file of a name nobody can guess: a link or a file planted under a known name would take the
    // workbook elsewhere, or be lost.
    std::signal(SIGTERM, removePartialsAndEnd);
    QString partial;
    int error = 0;
    int descriptor = platform::createFileAside(existing.path(), mode, &partial, &error);
    if (descriptor < 0)
        return fail(QStringLiteral("Unable to create the workbook '%1': %2.").arg(target, platform::lastErrorText(error)));
    rememberPartial(0, partial);
    const auto failWriting = [&](const QString& reason) {
        platform::closeFile(descriptor);
        QFile::remove(partial);
        return fail(QStringLiteral("Unable to write the workbook '%1': %2.").arg(target, reason));
    };
    lxw_workbook* workbook = workbook_new(descriptorName(descriptor).constData());
    if (!workbook) {
        platform::closeFile(descriptor);
        QFile::remove(partial);
        return fail(QStringLiteral("Unable to create the workbook '%1'.").arg(target));
    }
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    lxw_format* formats[maxDecimals + 1] = {};
    lxw_error status = LXW_NO_ERROR;
    std::vector<double> numbers;
    bool sixteenDigitsEnough = true;
    for (int row = 0; row < lines.size() && status == LXW_NO_ERROR; ++row) {
        const QStringList cells = lines.at(row).split(QLatin1Char('\t'));
        for (int column = 0; column < cells.size() && status == LXW_NO_ERROR; ++column) {
            const QString& cell = cells.at(column);
            double number = 0;
            int decimals = 0;
            if (cell.isEmpty())
                continue;
            if (asNumber(cell, number, decimals)) {
                status = worksheet_write_number(sheet, lxw_row_t(row), lxw_col_t(column), number,
                                                decimalFormat(workbook, decimals, formats));
                numbers.push_back(number);
                sixteenDigitsEnough = sixteenDigitsEnough && sixteenDigitsKeep(number);
            } else {
                bool leftOut = false;
                const QByteArray held = workbookText(cell, &leftOut);
                if (leftOut) {
                    char name[LXW_MAX_CELL_NAME_LENGTH];
                    lxw_rowcol_to_cell(name, lxw_row_t(row), lxw_col_t(column));
                    say(QStringLiteral("Cell %1: characters that a workbook cannot hold (such as NUL) were left out.")
                            .arg(QLatin1String(name)));
                }
                if (!held.isEmpty())
                    status = worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(column), held.constData(), nullptr);
            }
        }
    }
    const lxw_error closed = workbook_close(workbook);
    if (status == LXW_NO_ERROR)
        status = closed;
    if (status != LXW_NO_ERROR)
        return failWriting(QString::fromUtf8(lxw_strerror(status)));
    if (!sixteenDigitsEnough) {
        QString exact;
        const int copy = platform::createFileAside(existing.path(), mode, &exact, &error);
        if (copy < 0)
            return failWriting(platform::lastErrorText(error));
        rememberPartial(1, exact);
        const QString failed = copyWithExactNumbers(descriptorName(descriptor), descriptorName(copy), numbers);
        platform::closeFile(descriptor);
        QFile::remove(partial);
        rememberPartial(0, QString());
        descriptor = copy;
        partial = exact;
        if (!failed.isEmpty())
            return failWriting(failed);
    }
    // Where the system refuses that, the new workbook stays private: never more open than the old one.
    if (existing.exists())
        platform::takeOwnerAndMode(descriptor, file);
    // On the disk before it takes the workbook's name: a power cut then leaves the old workbook or the
    // new one. A file system that cannot sync (EINVAL) still holds what was written.
    error = platform::syncFileData(descriptor);
    if (error != 0 && error != EINVAL)
        return failWriting(platform::lastErrorText(error));
    if ((error = platform::closeFile(descriptor)) != 0) {
        QFile::remove(partial);
        return fail(QStringLiteral("Unable to write the workbook '%1': %2.").arg(target, platform::lastErrorText(error)));
    }
    // One step that replaces an existing workbook: never a moment without one.
    if ((error = platform::renameReplacing(partial, file)) != 0) {
        QFile::remove(partial);
        return fail(QStringLiteral("Unable to write the workbook '%1': %2.").arg(target, platform::lastErrorText(error)));
    }
    rememberPartial(0, QString());
    rememberPartial(1, QString());
    return 0;
}
