// vortelan-dat2xlsx: writes a data file's table into a one-sheet workbook.
//   vortelan-dat2xlsx /s:<data file> /x:<workbook> [/e:<encoding>]
// The data file is read as UTF-8, or as UTF-16 with a byte-order mark; /e: names the encoding it is in
// instead: a Windows code page by its number ("1252", "932"), or a text codec by its name ("Shift_JIS").
// A cell in plain decimal notation becomes a number (see asNumber), shown with the text's decimals where
// the sheet can show them; every other cell stays text.
// A workbook that is a link is written through it; one that is replaced keeps its owner and mode.
// Exit 0 on success, with one line on stderr for each cell that lost characters a workbook cannot hold
// or that a cell is too short for; otherwise one line on stderr and exit 1, and no workbook is left
// half-written.
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTextCodec>

#include "platform/system/CodePages.h"
#include "platform/system/FileSync.h"
#include "platform/system/FileWriting.h"
#include "platform/system/LastError.h"
#include "runtime/model/NumberFormat.h"

#include <unzip.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <signal.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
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

// The library's text for an error, which ends with its own period: the messages add theirs.
QString libraryText(lxw_error error)
{
    QString text = QString::fromUtf8(lxw_strerror(error));
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

// What a sheet holds: the rows, the columns and the characters (UTF-16 units, as a spreadsheet program
// counts them) of a cell.
constexpr qint64 sheetRows = LXW_ROW_MAX;
constexpr qint64 sheetColumns = LXW_COL_MAX;
constexpr int cellCharacters = 32767;

QString counted(qint64 count)
{
    return QLocale(QLocale::English).toString(count);
}

// A data file's text, decoded a piece at a time: a file of any size is read without one block that
// holds it all. Text that is not valid in the encoding fails rather than reaching the workbook
// with replacement characters.
class DataText
{
public:
    // False, with the reason, for an encoding this machine does not know.
    bool setEncoding(const QString& name, QString* reason)
    {
        m_name = name;
        if (name.isEmpty())
            return true;
        bool number = false;
        const int page = name.toInt(&number);
        if (number) {
            m_page = std::make_unique<platform::CodePageStream>(page, platform::CodePageStream::ToText);
            if (m_page->isValid()) {
                m_name = QStringLiteral("code page %1").arg(page);
                return true;
            }
        } else if ((m_codec = QTextCodec::codecForName(name.toLatin1()))) {
            // A codec that cannot hold U+FFFD puts it only where it met bytes it cannot decode; most
            // codecs count no invalid input themselves.
            QTextCodec::ConverterState state;
            const QByteArray encoded = m_codec->fromUnicode(QStringLiteral("\uFFFD"));
            m_holdsReplacement = m_codec->toUnicode(encoded.constData(), encoded.size(), &state) == QStringLiteral("\uFFFD");
            return true;
        }
        *reason = QStringLiteral("Unknown encoding '%1'.").arg(name);
        return false;
    }

    // The text of the next piece of bytes; last: none follows. False once the bytes so far are not
    // valid in the encoding.
    bool decode(const char* bytes, int size, bool last, QString& text)
    {
        if (m_page) {
            m_page->toText(bytes, size, last, text);
            return m_page->replaced() == 0;
        }
        if (!m_codec) {
            // Data files are written as UTF-8, or as UTF-16 with a byte-order mark.
            m_codec = QTextCodec::codecForUtfText(QByteArray::fromRawData(bytes, size), QTextCodec::codecForName("UTF-8"));
            m_holdsReplacement = true;
            m_name = QString::fromLatin1(m_codec->name());
        }
        text = m_codec->toUnicode(bytes, size, &m_state);
        return m_state.invalidChars == 0 && (!last || m_state.remainingChars == 0)
               && (m_holdsReplacement || !text.contains(QChar(QChar::ReplacementCharacter)));
    }

    // The encoding, as a reader knows it.
    QString name() const { return m_name; }

private:
    QString m_name;
    std::unique_ptr<platform::CodePageStream> m_page;
    QTextCodec* m_codec = nullptr;
    QTextCodec::ConverterState m_state;
    bool m_holdsReplacement = true;
};

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
           || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// A text cell as the workbook holds it. Spreadsheet programs read "_xHHHH_" (four hex digits) in a
// cell's text as the character of that code: a control character, which XML cannot hold, is written
// so, and an underscore that begins "x" and four hex digits is written as "_x005F_", the format's own
// escape for it, so that a text which only looks like an escape reads back as written.
QByteArray workbookText(const QString& kept)
{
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

// One cell of the data file as it is read, character by character. NUL, the noncharacters U+FFFE and
// U+FFFF and half a surrogate pair are no text a sheet holds: they are left out, so that what they
// separated is escaped as it then reads. Of the rest, a cell keeps the first cellCharacters, never
// half a pair: a cell of any length takes no more memory than that.
class CellText
{
public:
    void add(QChar c)
    {
        if (m_high != 0) {
            const char16_t high = m_high;
            m_high = 0;
            if (c.isLowSurrogate()) {
                keep(QChar(high), c);
                return;
            }
            m_leftOut = true;
        }
        if (c.isHighSurrogate())
            m_high = c.unicode();
        else if (c.unicode() == 0 || c.unicode() == 0xfffe || c.unicode() == 0xffff || c.isSurrogate())
            m_leftOut = true;
        else
            keep(c, QChar());
    }

    // The cell ends here.
    void finish()
    {
        if (m_high != 0)
            m_leftOut = true;
        m_high = 0;
    }

    void clear()
    {
        m_kept.clear();
        m_length = 0;
        m_high = 0;
        m_leftOut = false;
    }

    const QString& kept() const { return m_kept; }
    // Its characters but those left out, kept or not.
    qint64 length() const { return m_length; }
    bool cut() const { return m_length > m_kept.size(); }
    bool leftOut() const { return m_leftOut; }

private:
    void keep(QChar c, QChar low)
    {
        const int units = low.isNull() ? 1 : 2;
        // Once a character is cut, every later one is too: the cell keeps the text's beginning.
        if (m_length == m_kept.size() && m_kept.size() + units <= cellCharacters) {
            m_kept += c;
            if (units == 2)
                m_kept += low;
        }
        m_length += units;
    }

    QString m_kept;
    qint64 m_length = 0;
    char16_t m_high = 0;
    bool m_leftOut = false;
};

// Excel refuses a number format with more decimals than this.
constexpr int maxDecimals = 30;

// A data file's reals carry one mark, the comma where the run that wrote them had a locale that writes
// decimals with one. Told by the file's first and last records (those of a file begun elsewhere, and
// those written last): where its reals carry one mark, that mark decides; where they carry both or
// none, the converter's own locale decides, where a participant typed them.
bool commaMarked = false;

void takeDecimalMarkOfFile(QFile& input)
{
    const QByteArray bytes = vortelan::realMarkSample(input);
    int points = 0;
    int commas = 0;
    for (const QByteArray& line : bytes.split('\n')) {
        for (QByteArray cell : line.split('\t')) {
            if (cell.endsWith('\r'))
                cell.chop(1);
            const char mark = vortelan::plainRealMark(cell.constData(), int(cell.size()));
            points += mark == '.';
            commas += mark == ',';
        }
    }
    const char localeMark = QLocale::system().decimalPoint() == QLatin1Char(',') ? ',' : '.';
    commaMarked = vortelan::decidedRealMark(points, commas, localeMark) == ',';
}

// The cell with a point for its decimal comma, where the file's reals carry the comma (see
// commaMarked). Data files hold no digit grouping, so one comma between digits is a decimal mark. The
// Arabic decimal separator (U+066B), which the program once wrote under Arabic locales, is a decimal
// mark in every locale: it is nothing else.
QString withDecimalPoint(const QString& cell)
{
    static const QChar arabicMark(0x066B);
    if (cell.count(arabicMark) == 1 && !cell.contains(QLatin1Char('.')) && !cell.contains(QLatin1Char(','))) {
        QString pointed = cell;
        pointed.replace(arabicMark, QLatin1Char('.'));
        return pointed;
    }
    if (!commaMarked || cell.contains(QLatin1Char('.')) || cell.count(QLatin1Char(',')) != 1)
        return cell;
    QString pointed = cell;
    pointed.replace(QLatin1Char(','), QLatin1Char('.'));
    return pointed;
}

// Data files hold codes that only look like numbers: a date "010526", a response "+3", a padded " 12",
// an id "12345678901234567". Made numbers, they would lose their zeros, signs and digits. So only plain
// decimal notation becomes a number: an optional minus, an integer part without a leading zero before
// other digits, then optionally a decimal point (see withDecimalPoint) and digits; the integer part
// may be left out before a fraction (".5", "-.25"), and "5." stays text. Exponent forms stay text, as
// does a negative zero ("-0", "-0.0"): as a number it would lose the minus the data file shows.
// A whole number of more than 15 significant digits stays text: a sheet keeps 15, and the lost digits
// of an id or a phone number would make it another one. A fraction is a measurement, whatever program
// wrote it with however many digits (the shortest exact form of a double has up to 17, the runtime's
// reals up to 19 decimals): its cell holds the nearest double. *decimals is the count of decimals that
// its number format shows (see decimalFormat): the text's own, so that trailing zeros ("5.0", "-3.50")
// stay, when the sheet can show them all (15 significant digits, maxDecimals decimals); else 0, the
// General format, which shows the number as far as a sheet keeps it.
bool asNumber(const QString& written, double& value, int& decimals)
{
    const QString cell = withDecimalPoint(written);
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

void removePartials()
{
    for (const char* name : partialsForSignal) {
        if (name[0] != '\0')
            ::unlink(name);
    }
}

extern "C" void removePartialsAndEnd(int)
{
    removePartials();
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

// A new file beside the workbook, remembered for the signal in the same step: a SIGTERM between its
// creation and its name being kept would leave it behind.
int createRememberedAside(int slot, const QString& folder, unsigned mode, QString* path, int* error)
{
    sigset_t term;
    sigset_t before;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, &before);
    const int descriptor = platform::createFileAside(folder, mode, path, error);
    if (descriptor >= 0)
        rememberPartial(slot, *path);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return descriptor;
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

// The numbers whose 16-digit form names another double, each with its place among the sheet's number
// cells, in the order the cells were written. A file holds them, so that a table of any size costs
// no memory for them.
class ExactNumbers
{
public:
    ExactNumbers() = default;
    ExactNumbers(const ExactNumbers&) = delete;
    ExactNumbers& operator=(const ExactNumbers&) = delete;
    ~ExactNumbers()
    {
        if (m_file)
            std::fclose(m_file);
    }

    // False when the file could not take it.
    bool add(quint64 place, double value)
    {
        if (!m_file && !(m_file = std::tmpfile()))
            return false;
        ++m_count;
        return std::fwrite(&place, sizeof place, 1, m_file) == 1 && std::fwrite(&value, sizeof value, 1, m_file) == 1;
    }
    bool empty() const { return m_count == 0; }
    bool rewind() { return !m_file || (std::fflush(m_file) == 0 && std::fseek(m_file, 0, SEEK_SET) == 0); }
    // The next, in the order added; false after the last.
    bool next(quint64& place, double& value)
    {
        return m_file && std::fread(&place, sizeof place, 1, m_file) == 1 && std::fread(&value, sizeof value, 1, m_file) == 1;
    }

private:
    std::FILE* m_file = nullptr;
    quint64 m_count = 0;
};

// A text whose escaped form is longer than the library lets a cell's text be, though the cell's own
// characters fit, is first written as a placeholder: U+FFFF, which no cell holds, around its index.
QByteArray longTextPlaceholder(std::size_t index)
{
    return "\xef\xbf\xbf" + QByteArray::number(qulonglong(index)) + "\xef\xbf\xbf";
}

// The sheet's XML as it is inflated, a piece at a time, rewritten where the library could not write a
// cell as it must be: a number of the exact list takes the shortest form that names its double, a
// long text's placeholder the text. Only whole cells are rewritten; the rest of a piece waits for the
// next one.
class ExactSheet
{
public:
    ExactSheet(ExactNumbers& numbers, const std::vector<QByteArray>& longTexts) : m_numbers(numbers), m_longTexts(longTexts)
    {
        m_haveNumber = m_numbers.rewind() && m_numbers.next(m_place, m_value);
    }

    // The XML ready to be written once the piece is added; false for a sheet not as the library writes it.
    bool add(const char* bytes, int size, QByteArray& ready)
    {
        m_pending.append(bytes, size);
        const int end = m_pending.lastIndexOf("</c>");
        if (end < 0)
            return true;
        const bool ok = rewrite(end + 4, ready);
        m_pending.remove(0, end + 4);
        return ok;
    }

    // The rest; false when a number or a long text of the lists was not met.
    bool finish(QByteArray& ready)
    {
        const bool ok = rewrite(m_pending.size(), ready);
        m_pending.clear();
        return ok && !m_haveNumber && m_nextText == m_longTexts.size();
    }

private:
    bool rewrite(int until, QByteArray& ready)
    {
        static const QByteArray placeholderText = "<is><t>\xef\xbf\xbf";
        ready.clear();
        const QByteArray& xml = m_pending;
        int from = 0;
        for (int cell = xml.indexOf("<c ", from); cell >= 0 && cell < until; cell = xml.indexOf("<c ", from)) {
            const int tagEnd = xml.indexOf('>', cell);
            if (tagEnd < 0 || tagEnd >= until)
                return false;
            if (xml.at(tagEnd - 1) == '/') {
                ready.append(xml.constData() + from, tagEnd + 1 - from);
                from = tagEnd + 1;
                continue;
            }
            const int cellEnd = xml.indexOf("</c>", tagEnd);
            if (cellEnd < 0 || cellEnd >= until)
                return false;
            // A text cell carries its type; a number cell none.
            if (QByteArray::fromRawData(xml.constData() + cell, tagEnd - cell).contains(" t=\"")) {
                if (cellEnd - tagEnd - 1 < placeholderText.size()
                    || std::memcmp(xml.constData() + tagEnd + 1, placeholderText.constData(), size_t(placeholderText.size())) != 0) {
                    ready.append(xml.constData() + from, cellEnd + 4 - from);
                    from = cellEnd + 4;
                    continue;
                }
                const QByteArray placeholder = longTextPlaceholder(m_nextText);
                if (m_nextText >= m_longTexts.size() || xml.mid(tagEnd + 1 + 7, placeholder.size()) != placeholder)
                    return false;
                QByteArray text = m_longTexts[m_nextText++];
                text.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
                ready.append(xml.constData() + from, tagEnd + 1 - from);
                ready += "<is><t xml:space=\"preserve\">" + text + "</t></is></c>";
                from = cellEnd + 4;
                continue;
            }
            const int valueStart = tagEnd + 4;
            const int valueEnd = xml.indexOf("</v>", valueStart);
            if (valueStart > cellEnd || std::memcmp(xml.constData() + tagEnd + 1, "<v>", 3) != 0 || valueEnd < 0 || valueEnd > cellEnd)
                return false;
            const quint64 place = m_numberCells++;
            if (m_haveNumber && place == m_place) {
                ready.append(xml.constData() + from, valueStart - from);
                ready.append(QString::number(m_value, 'g', QLocale::FloatingPointShortest).toLatin1());
                from = valueEnd;
                m_haveNumber = m_numbers.next(m_place, m_value);
            } else {
                ready.append(xml.constData() + from, cellEnd + 4 - from);
                from = cellEnd + 4;
            }
        }
        ready.append(xml.constData() + from, until - from);
        return true;
    }

    ExactNumbers& m_numbers;
    const std::vector<QByteArray>& m_longTexts;
    QByteArray m_pending;
    quint64 m_numberCells = 0;
    quint64 m_place = 0;
    double m_value = 0;
    bool m_haveNumber = false;
    std::size_t m_nextText = 0;
};

// Copies the workbook at from to the file at to, every part as it is but the sheet, which is rewritten
// as ExactSheet says. Each part goes through a piece at a time. An empty text, or why it failed.
QString copyWithExactParts(const QByteArray& from, const QByteArray& to, ExactNumbers& numbers,
                           const std::vector<QByteArray>& longTexts)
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
        // The rewritten sheet grows by a digit a number and by the long texts' escapes.
        const bool large = info.uncompressed_size >= 0x7fffffffu;
        ok = sheet ? zipOpenNewFileInZip64(out, name, &stamp, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                           Z_DEFAULT_COMPRESSION, large) == ZIP_OK
                   : zipOpenNewFileInZip2_64(out, name, &stamp, nullptr, 0, nullptr, 0, nullptr, method, level, 1, large) == ZIP_OK;
        std::optional<ExactSheet> exact;
        if (sheet)
            exact.emplace(numbers, longTexts);
        QByteArray ready;
        char buffer[65536];
        int read = 0;
        while (ok && (read = unzReadCurrentFile(in, buffer, sizeof buffer)) > 0) {
            if (!sheet) {
                ok = zipWriteInFileInZip(out, buffer, unsigned(read)) == ZIP_OK;
                continue;
            }
            ok = exact->add(buffer, read, ready) && zipWriteInFileInZip(out, ready.constData(), unsigned(ready.size())) == ZIP_OK;
        }
        ok = ok && read == 0 && unzCloseCurrentFile(in) == UNZ_OK;
        if (sheet)
            ok = ok && exact->finish(ready) && zipWriteInFileInZip(out, ready.constData(), unsigned(ready.size())) == ZIP_OK
                 && zipCloseFileInZip(out) == ZIP_OK;
        else
            ok = ok && zipCloseFileInZipRaw64(out, info.uncompressed_size, info.crc) == ZIP_OK;
    }
    ok = ok && status == UNZ_END_OF_LIST_OF_FILE;
    const QString why = ok ? QString() : reason();
    ok = zipClose(out, nullptr) == ZIP_OK && ok;
    unzClose(in);
    return ok ? QString() : (why.isEmpty() ? reason() : why);
}

// Converts as main says; target is set as soon as it is known.
int convert(int argc, char** argv, QString& target)
{
    QString source;
    QString encoding;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument.startsWith(QLatin1String("/s:")))
            source = argument.mid(3);
        else if (argument.startsWith(QLatin1String("/x:")))
            target = argument.mid(3);
        else if (argument.startsWith(QLatin1String("/e:")))
            encoding = argument.mid(3);
    }
    if (source.isEmpty() || target.isEmpty())
        return fail(QStringLiteral("Usage: vortelan-dat2xlsx /s:<data file> /x:<workbook> [/e:<encoding>]"));
    if (QFileInfo(source).suffix().compare(QLatin1String("vtdatc"), Qt::CaseInsensitive) == 0)
        return fail(QStringLiteral("Encrypted data files cannot be exported: '%1'.").arg(source));
    DataText reading;
    QString unknown;
    if (!reading.setEncoding(encoding, &unknown))
        return fail(QStringLiteral("Unable to read the data file '%1': %2").arg(source, unknown));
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
    takeDecimalMarkOfFile(input);

    // Written beside the workbook first, so that a failure leaves an existing workbook as it was, into a
    // new file of a name nobody can guess: a link or a file planted under a known name would take the
    // workbook elsewhere, or be lost.
    std::signal(SIGTERM, removePartialsAndEnd);
    QString partial;
    int error = 0;
    int descriptor = createRememberedAside(0, existing.path(), mode, &partial, &error);
    if (descriptor < 0)
        return fail(QStringLiteral("Unable to create the workbook '%1': %2.").arg(target, platform::lastErrorText(error)));
    const auto failWriting = [&](const QString& reason) {
        platform::closeFile(descriptor);
        QFile::remove(partial);
        rememberPartial(0, QString());
        return fail(QStringLiteral("Unable to write the workbook '%1': %2.").arg(target, reason));
    };
    // Each row goes to the file as the next one begins: a table of any length holds one row in memory,
    // its texts written in their cells rather than gathered into one list.
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* workbook = workbook_new_opt(descriptorName(descriptor).constData(), &options);
    if (!workbook) {
        platform::closeFile(descriptor);
        QFile::remove(partial);
        return fail(QStringLiteral("Unable to create the workbook '%1'.").arg(target));
    }
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format* formats[maxDecimals + 1] = {};
    lxw_error status = LXW_NO_ERROR;
    ExactNumbers exactNumbers;
    quint64 numberCells = 0;
    std::vector<QByteArray> longTexts;
    bool exactNumbersKept = true;
    // What the cells lost, said once the workbook is written: a failure is one line.
    QString notes;
    // Where the cell being read goes, and how far the cells that hold text reach.
    qint64 row = 0;
    qint64 column = 0;
    qint64 rowsNeeded = 0;
    qint64 columnsNeeded = 0;
    CellText cell;
    const auto endCell = [&] {
        cell.finish();
        if (cell.length() > 0) {
            rowsNeeded = std::max(rowsNeeded, row + 1);
            columnsNeeded = std::max(columnsNeeded, column + 1);
        }
        // Past a sheet's last row or column the conversion fails: the rest is only counted.
        if (status == LXW_NO_ERROR && rowsNeeded <= sheetRows && columnsNeeded <= sheetColumns
            && (cell.length() > 0 || cell.leftOut())) {
            char name[LXW_MAX_CELL_NAME_LENGTH];
            lxw_rowcol_to_cell(name, lxw_row_t(row), lxw_col_t(column));
            if (cell.leftOut())
                notes += QStringLiteral("Cell %1: characters that a workbook cannot hold (such as NUL) were left out.\n")
                             .arg(QLatin1String(name));
            if (cell.cut())
                notes += QStringLiteral("Cell %1: only the first %2 of its %3 characters were kept; a cell holds %4.\n")
                             .arg(QLatin1String(name), counted(cell.kept().size()), counted(cell.length()), counted(cellCharacters));
            double number = 0;
            int decimals = 0;
            if (cell.length() == 0) {
            } else if (!cell.cut() && !cell.leftOut() && asNumber(cell.kept(), number, decimals)) {
                status = worksheet_write_number(sheet, lxw_row_t(row), lxw_col_t(column), number,
                                                decimalFormat(workbook, decimals, formats));
                // A text of 15 digits or fewer names a double that 16 digits name again.
                if (cell.kept().size() > 15 && !sixteenDigitsKeep(number))
                    exactNumbersKept = exactNumbers.add(numberCells, number) && exactNumbersKept;
                ++numberCells;
            } else {
                QByteArray held = workbookText(cell.kept());
                // The library counts the escapes into a cell's length, which a sheet does not.
                if (lxw_utf8_strlen(held.constData()) > size_t(cellCharacters)) {
                    longTexts.push_back(held);
                    held = longTextPlaceholder(longTexts.size() - 1);
                }
                status = worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(column), held.constData(), nullptr);
            }
        }
        cell.clear();
        ++column;
    };

    constexpr int pieceSize = 1 << 20;
    QByteArray piece(pieceSize, Qt::Uninitialized);
    bool valid = true;
    bool lineBegun = false;
    bool afterReturn = false;
    bool atStart = true;
    QString text;
    // The program writes its cells apart by tabs, or by commas in the comma format, whose header line
    // then holds commas and no tab, and each record as many commas as the header. The first two lines
    // are held until their ends say which: a header text of one column may hold commas of its own.
    QChar separator;
    QString heldLines;
    int heldLineEnds = 0;
    constexpr int heldLinesLimit = 1 << 20;
    const auto takeCharacter = [&](QChar c) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            endCell();
            ++row;
            column = 0;
            lineBegun = false;
        } else if (c == separator) {
            endCell();
            lineBegun = true;
        } else {
            cell.add(c);
            lineBegun = true;
        }
    };
    // A file of one column, without a header, whose first cell is a number with a decimal comma (as a
    // run under such a locale writes tab-separated reals) is no comma-separated file.
    static const QRegularExpression oneDecimal(QStringLiteral("\\A-?[0-9]*,[0-9]+\\z"));
    const auto decideSeparator = [&] {
        const int end = heldLines.indexOf(QLatin1Char('\n'));
        const QString firstLine = end < 0 ? heldLines : heldLines.left(end);
        const QString secondLine = end < 0 ? QString() : heldLines.mid(end + 1);
        const bool commaHeader = !firstLine.contains(QLatin1Char('\t')) && firstLine.contains(QLatin1Char(','))
                                 && !oneDecimal.match(firstLine).hasMatch();
        // A record with a tab, or with another number of commas, belongs to a file of tabs.
        const bool recordAgrees = secondLine.isEmpty()
                                  || (!secondLine.contains(QLatin1Char('\t'))
                                      && secondLine.count(QLatin1Char(',')) == firstLine.count(QLatin1Char(',')));
        separator = commaHeader && recordAgrees ? QLatin1Char(',') : QLatin1Char('\t');
        for (const QChar held : qAsConst(heldLines))
            takeCharacter(held);
        heldLines = QString();
    };
    for (bool last = false; !last && valid && status == LXW_NO_ERROR;) {
        const qint64 read = input.read(piece.data(), pieceSize);
        if (read < 0) {
            lxw_workbook_free(workbook);
            platform::closeFile(descriptor);
            QFile::remove(partial);
            return fail(QStringLiteral("Unable to read the data file '%1': %2.").arg(source, input.errorString()));
        }
        last = read == 0;
        valid = reading.decode(piece.constData(), int(read), last, text);
        for (const QChar c : qAsConst(text)) {
            // A byte-order mark is no text of the table.
            if (atStart) {
                atStart = false;
                if (c.unicode() == 0xfeff)
                    continue;
            }
            if (c == QLatin1Char('\n') && afterReturn) {
                afterReturn = false;
                continue;
            }
            afterReturn = c == QLatin1Char('\r');
            if (separator.isNull()) {
                const bool lineEnd = c == QLatin1Char('\n') || c == QLatin1Char('\r');
                if (lineEnd && ++heldLineEnds < 2 && heldLines.size() < heldLinesLimit) {
                    heldLines += QLatin1Char('\n');
                    continue;
                }
                if (!lineEnd)
                    heldLines += c;
                if (lineEnd || heldLines.size() >= heldLinesLimit)
                    decideSeparator();
                if (!lineEnd)
                    continue;
            }
            takeCharacter(c);
        }
    }
    if (separator.isNull())
        decideSeparator();
    // The last line may end without a line break.
    if (lineBegun)
        endCell();
    input.close();
    if (!valid) {
        lxw_workbook_free(workbook);
        platform::closeFile(descriptor);
        QFile::remove(partial);
        rememberPartial(0, QString());
        return fail(QStringLiteral("Unable to read the data file '%1': It is not text in %2.").arg(source, reading.name()));
    }
    if (rowsNeeded > sheetRows || columnsNeeded > sheetColumns) {
        lxw_workbook_free(workbook);
        return failWriting(rowsNeeded > sheetRows
                               ? QStringLiteral("The data file has %1 rows; a worksheet holds %2").arg(counted(rowsNeeded), counted(sheetRows))
                               : QStringLiteral("The data file has %1 columns; a worksheet holds %2")
                                     .arg(counted(columnsNeeded), counted(sheetColumns)));
    }
    const lxw_error closed = workbook_close(workbook);
    if (status == LXW_NO_ERROR)
        status = closed;
    if (status != LXW_NO_ERROR)
        return failWriting(libraryText(status));
    if (!exactNumbersKept)
        return failWriting(platform::lastErrorText(errno != 0 ? errno : EIO));
    if (!exactNumbers.empty() || !longTexts.empty()) {
        QString exact;
        const int copy = createRememberedAside(1, existing.path(), mode, &exact, &error);
        if (copy < 0)
            return failWriting(platform::lastErrorText(error));
        const QString failed = copyWithExactParts(descriptorName(descriptor), descriptorName(copy), exactNumbers, longTexts);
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
    std::fputs(notes.toLocal8Bit().constData(), stderr);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QString target;
    try {
        return convert(argc, argv, target);
    } catch (const std::bad_alloc&) {
        // A data file whose table does not fit in memory: no half-written workbook is left behind.
        removePartials();
        return fail(QStringLiteral("Unable to write the workbook '%1': Not enough memory for the data file's table.").arg(target));
    }
}
