#include "platform/system/CodePages.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

#include <iconv.h>

namespace platform {

namespace {

struct PageEntry {
    int number;
    const char* iconvName;
    const char* description;
};

// The pages a Windows system enumerates as valid, under the names glibc's iconv knows them by.
// Pages iconv lacks on a given machine drop out of the list when it is built.
const PageEntry kPages[] = {
    {37, "IBM037", "IBM EBCDIC (US-Canada)"},
    {437, "CP437", "OEM United States"},
    {500, "IBM500", "IBM EBCDIC (International)"},
    {708, "ISO-8859-6", "Arabic (ASMO 708)"},
    {720, "CP720", "Arabic (DOS)"},
    {737, "CP737", "Greek (DOS)"},
    {775, "CP775", "Baltic (DOS)"},
    {850, "CP850", "Western European (DOS)"},
    {852, "CP852", "Central European (DOS)"},
    {855, "CP855", "OEM Cyrillic"},
    {857, "CP857", "Turkish (DOS)"},
    {858, "CP858", "OEM Multilingual Latin I"},
    {860, "CP860", "Portuguese (DOS)"},
    {861, "CP861", "Icelandic (DOS)"},
    {862, "CP862", "Hebrew (DOS)"},
    {863, "CP863", "French Canadian (DOS)"},
    {864, "CP864", "Arabic (864)"},
    {865, "CP865", "Nordic (DOS)"},
    {866, "CP866", "Cyrillic (DOS)"},
    {869, "CP869", "Greek, Modern (DOS)"},
    {870, "IBM870", "IBM EBCDIC (Multilingual Latin-2)"},
    {874, "CP874", "Thai (Windows)"},
    {875, "IBM875", "IBM EBCDIC (Greek Modern)"},
    {932, "CP932", "Japanese (Shift-JIS)"},
    {936, "CP936", "Chinese Simplified (GB2312)"},
    {949, "CP949", "Korean"},
    {950, "CP950", "Chinese Traditional (Big5)"},
    {1026, "IBM1026", "IBM EBCDIC (Turkish Latin-5)"},
    {1047, "IBM1047", "IBM Latin-1"},
    {1140, "IBM1140", "IBM EBCDIC (US-Canada-Euro)"},
    {1141, "IBM1141", "IBM EBCDIC (Germany-Euro)"},
    {1142, "IBM1142", "IBM EBCDIC (Denmark-Norway-Euro)"},
    {1143, "IBM1143", "IBM EBCDIC (Finland-Sweden-Euro)"},
    {1144, "IBM1144", "IBM EBCDIC (Italy-Euro)"},
    {1145, "IBM1145", "IBM EBCDIC (Spain-Euro)"},
    {1146, "IBM1146", "IBM EBCDIC (UK-Euro)"},
    {1147, "IBM1147", "IBM EBCDIC (France-Euro)"},
    {1148, "IBM1148", "IBM EBCDIC (International-Euro)"},
    {1149, "IBM1149", "IBM EBCDIC (Icelandic-Euro)"},
    {1200, "UTF-16LE", "Unicode"},
    {1201, "UTF-16BE", "Unicode (Big-Endian)"},
    {1250, "CP1250", "Central European (Windows)"},
    {1251, "CP1251", "Cyrillic (Windows)"},
    {1252, "CP1252", "Western European (Windows)"},
    {1253, "CP1253", "Greek (Windows)"},
    {1254, "CP1254", "Turkish (Windows)"},
    {1255, "CP1255", "Hebrew (Windows)"},
    {1256, "CP1256", "Arabic (Windows)"},
    {1257, "CP1257", "Baltic (Windows)"},
    {1258, "CP1258", "Vietnamese (Windows)"},
    {1361, "JOHAB", "Korean (Johab)"},
    {10000, "MACINTOSH", "Western European (Mac)"},
    {10007, "MAC-CYRILLIC", "Cyrillic (Mac)"},
    {10017, "MAC-UK", "Ukrainian (Mac)"},
    {10029, "MAC-CENTRALEUROPE", "Central European (Mac)"},
    {10079, "MAC-IS", "Icelandic (Mac)"},
    {12000, "UTF-32LE", "Unicode (UTF-32)"},
    {12001, "UTF-32BE", "Unicode (UTF-32 Big-Endian)"},
    {20127, "ASCII", "US-ASCII"},
    {20866, "KOI8-R", "Cyrillic (KOI8-R)"},
    {21866, "KOI8-U", "Cyrillic (KOI8-U)"},
    {28591, "ISO-8859-1", "Western European (ISO)"},
    {28592, "ISO-8859-2", "Central European (ISO)"},
    {28593, "ISO-8859-3", "Latin 3 (ISO)"},
    {28594, "ISO-8859-4", "Baltic (ISO)"},
    {28595, "ISO-8859-5", "Cyrillic (ISO)"},
    {28596, "ISO-8859-6", "Arabic (ISO)"},
    {28597, "ISO-8859-7", "Greek (ISO)"},
    {28598, "ISO-8859-8", "Hebrew (ISO-Visual)"},
    {28599, "ISO-8859-9", "Turkish (ISO)"},
    {28603, "ISO-8859-13", "Estonian (ISO)"},
    {28605, "ISO-8859-15", "Latin 9 (ISO)"},
    {38598, "ISO-8859-8", "Hebrew (ISO-Logical)"},
    {50220, "ISO-2022-JP", "Japanese (JIS)"},
    {50225, "ISO-2022-KR", "Korean (ISO)"},
    {51932, "EUC-JP", "Japanese (EUC)"},
    {51936, "EUC-CN", "Chinese Simplified (EUC)"},
    {51949, "EUC-KR", "Korean (EUC)"},
    {54936, "GB18030", "Chinese Simplified (GB18030)"},
    {65000, "UTF-7", "Unicode (UTF-7)"},
    {65001, "UTF-8", "Unicode (UTF-8)"},
};

const char* hostUtf16()
{
    return QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";
}

const PageEntry* findPage(int number)
{
    for (const PageEntry& page : kPages) {
        if (page.number == number)
            return &page;
    }
    return nullptr;
}

// One iconv conversion descriptor, closed when it goes out of scope.
class Converter
{
public:
    Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (isValid())
            iconv_close(cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool isValid() const { return cd != reinterpret_cast<iconv_t>(-1); }
    void reset() { iconv(cd, nullptr, nullptr, nullptr, nullptr); }
    size_t raw(char** in, size_t* inLeft, char** out, size_t* outLeft) { return iconv(cd, in, inLeft, out, outLeft); }
    // How many replacements convert has written.
    qint64 replaced() const { return replacements; }

    // Converts input; appends the output to `out`. At an input sequence the target cannot take (or
    // that is invalid), appends `replacement` and skips `skip(position)` bytes. Unless the input is the
    // last, a sequence cut off at its end is left for the next call: the bytes left are returned.
    template <typename Skip>
    size_t convert(const char* input, size_t length, QByteArray& out, const QByteArray& replacement, Skip skip,
                   bool last = true)
    {
        char* in = const_cast<char*>(input);
        size_t inLeft = length;
        char buffer[16384];
        // After the last input, one call without input lets a stateful page write its closing shift.
        bool flushing = last && inLeft == 0;
        for (;;) {
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            const size_t result = flushing ? iconv(cd, nullptr, nullptr, &outPtr, &outLeft)
                                           : iconv(cd, &in, &inLeft, &outPtr, &outLeft);
            const int error = result == size_t(-1) ? errno : 0;
            out.append(buffer, int(sizeof buffer - outLeft));
            if (result != size_t(-1)) {
                if (flushing || !last)
                    return 0;
                flushing = true;
                continue;
            }
            if (error == E2BIG)
                continue;
            if (flushing)
                return 0;
            if (error == EINVAL && !last)
                return inLeft;
            out.append(replacement);
            ++replacements;
            if (error == EILSEQ) {
                const size_t step = std::min(inLeft, std::max<size_t>(1, skip(in, inLeft)));
                in += step;
                inLeft -= step;
            } else {
                // A truncated sequence at the end, or an error iconv has no name for: nothing more to read.
                inLeft = 0;
            }
            if (inLeft == 0 && !last)
                return 0;
            flushing = inLeft == 0;
        }
    }

private:
    iconv_t cd;
    qint64 replacements = 0;
};

bool convertsBothWays(const char* name)
{
    return Converter(hostUtf16(), name).isValid() && Converter(name, hostUtf16()).isValid();
}

// Most pages map each byte to one character on its own. For those, a table made once from iconv
// converts large documents several times faster than iconv itself, with the same result.
struct SingleByteTable {
    char16_t toText[256];
    bool defined[256];
    // Filled on the first encode: the byte of each character, -1 for none.
    mutable std::vector<qint16> toByte;
    mutable QMutex toByteMutex;
    char question = '?';
};

// Null when the page is not a plain single-byte page: a byte that starts a longer sequence, gives
// more than one unit, or is held back to combine with the next (glibc's 1255 and 1258 compose).
std::unique_ptr<SingleByteTable> probeSingleByte(const char* iconvName)
{
    Converter converter(hostUtf16(), iconvName);
    if (!converter.isValid())
        return nullptr;
    auto table = std::make_unique<SingleByteTable>();
    for (int b = 0; b < 256; ++b) {
        char byte = char(b);
        char* in = &byte;
        size_t inLeft = 1;
        char16_t unit[4];
        char* out = reinterpret_cast<char*>(unit);
        size_t outLeft = sizeof unit;
        converter.reset();
        const size_t result = converter.raw(&in, &inLeft, &out, &outLeft);
        const size_t produced = sizeof unit - outLeft;
        if (result == size_t(-1)) {
            if (errno != EILSEQ)
                return nullptr;
            table->toText[b] = 0xFFFD;
            table->defined[b] = false;
            continue;
        }
        if (produced != sizeof(char16_t) || QChar::isSurrogate(unit[0]))
            return nullptr;
        table->toText[b] = unit[0];
        table->defined[b] = true;
    }
    converter.reset();
    const auto mark = std::find(std::begin(table->toText), std::end(table->toText), u'?');
    if (mark != std::end(table->toText))
        table->question = char(mark - std::begin(table->toText));
    return table;
}

const SingleByteTable* singleByteTable(const PageEntry& page)
{
    static QMutex mutex;
    static std::map<int, std::unique_ptr<SingleByteTable>> tables;
    QMutexLocker lock(&mutex);
    auto found = tables.find(page.number);
    if (found == tables.end())
        found = tables.emplace(page.number, probeSingleByte(page.iconvName)).first;
    return found->second.get();
}

// The count of bytes the page does not define, each replaced.
qint64 decodeWithTable(const SingleByteTable& table, const QByteArray& bytes, QString& text)
{
    text.resize(bytes.size());
    QChar* out = text.data();
    const uchar* in = reinterpret_cast<const uchar*>(bytes.constData());
    qint64 undefined = 0;
    for (int i = 0; i < bytes.size(); ++i) {
        out[i] = QChar(table.toText[in[i]]);
        undefined += table.defined[in[i]] ? 0 : 1;
    }
    return undefined;
}

void encodeWithTable(const SingleByteTable& table, const QString& text, QByteArray& bytes)
{
    {
        QMutexLocker lock(&table.toByteMutex);
        if (table.toByte.empty()) {
            table.toByte.assign(65536, -1);
            for (int b = 255; b >= 0; --b) {
                if (table.defined[b])
                    table.toByte[table.toText[b]] = qint16(b);
            }
        }
    }
    bytes.resize(text.size());
    char* out = bytes.data();
    int written = 0;
    const QChar* in = text.constData();
    for (int i = 0; i < text.size(); ++i) {
        const char16_t unit = in[i].unicode();
        const qint16 byte = table.toByte[unit];
        if (byte >= 0) {
            out[written++] = char(byte);
            continue;
        }
        // One question mark per character the page lacks, a surrogate pair being one character.
        out[written++] = table.question;
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && in[i + 1].isLowSurrogate())
            ++i;
    }
    bytes.resize(written);
}

} // namespace

int ansiCodePage(const QLocale& locale)
{
    switch (locale.language()) {
    case QLocale::Albanian:
    case QLocale::Bosnian:
    case QLocale::Croatian:
    case QLocale::Czech:
    case QLocale::Hungarian:
    case QLocale::Polish:
    case QLocale::Romanian:
    case QLocale::Slovak:
    case QLocale::Slovenian:
    case QLocale::Turkmen:
        return 1250;
    case QLocale::Serbian:
        return locale.script() == QLocale::CyrillicScript ? 1251 : 1250;
    case QLocale::Bashkir:
    case QLocale::Belarusian:
    case QLocale::Bulgarian:
    case QLocale::Kazakh:
    case QLocale::Kirghiz:
    case QLocale::Macedonian:
    case QLocale::Mongolian:
    case QLocale::Russian:
    case QLocale::Tajik:
    case QLocale::Tatar:
    case QLocale::Ukrainian:
        return 1251;
    case QLocale::Greek:
        return 1253;
    case QLocale::Azerbaijani:
    case QLocale::Turkish:
    case QLocale::Uzbek:
        return 1254;
    case QLocale::Hebrew:
    case QLocale::Yiddish:
        return 1255;
    case QLocale::Arabic:
    case QLocale::Persian:
    case QLocale::Urdu:
        return 1256;
    case QLocale::Estonian:
    case QLocale::Latvian:
    case QLocale::Lithuanian:
        return 1257;
    case QLocale::Vietnamese:
        return 1258;
    case QLocale::Thai:
        return 874;
    case QLocale::Japanese:
        return 932;
    case QLocale::Korean:
        return 949;
    case QLocale::Chinese:
        if (locale.script() == QLocale::TraditionalChineseScript)
            return 950;
        if (locale.script() == QLocale::SimplifiedChineseScript)
            return 936;
        switch (locale.country()) {
        case QLocale::Taiwan:
        case QLocale::HongKong:
        case QLocale::Macau:
            return 950;
        default:
            return 936;
        }
    default:
        return 1252;
    }
}

QList<CodePage> convertibleCodePages(int first)
{
    // Opening every converter costs a little; the set of convertible pages never changes.
    static QMutex mutex;
    static QList<CodePage> convertible;
    static bool probed = false;
    QMutexLocker lock(&mutex);
    if (!probed) {
        for (const PageEntry& page : kPages) {
            if (convertsBothWays(page.iconvName))
                convertible.append(CodePage{page.number, QString::fromLatin1(page.description)});
        }
        probed = true;
    }

    QList<CodePage> ordered = convertible;
    const auto head = std::find_if(ordered.begin(), ordered.end(),
                                   [first](const CodePage& page) { return page.number == first; });
    if (head != ordered.end())
        std::rotate(ordered.begin(), head, head + 1);
    return ordered;
}

struct CodePageStream::Private {
    const PageEntry* page = nullptr;
    const SingleByteTable* table = nullptr;
    std::unique_ptr<Converter> converter;
    // What a sequence cut off at the end of the last piece holds so far.
    QByteArray pending;
    QByteArray replacement;
    // What the table replaced; the converter counts its own.
    qint64 replacedByTable = 0;
    // Whether a leading byte-order mark may still come: true for the Unicode pages until their first
    // character is out.
    bool markMayCome = false;

    // The piece converted after what the last one left open; about `outPerIn` bytes out for each in.
    template <typename Skip>
    QByteArray convert(const char* data, int size, bool last, double outPerIn, Skip skip)
    {
        QByteArray input = pending;
        input.append(data, size);
        QByteArray out;
        out.reserve(int(input.size() * outPerIn));
        const size_t left = converter->convert(input.constData(), size_t(input.size()), out, replacement, skip, last);
        pending = input.right(int(left));
        return out;
    }
};

CodePageStream::CodePageStream(int number, Direction direction) : d(new Private)
{
    d->page = findPage(number);
    if (!d->page)
        return;
    d->table = singleByteTable(*d->page);
    if (d->table)
        return;
    if (direction == ToText) {
        // iconv keeps the mark of a page that names its byte order as a character; it names the
        // encoding, as a decoder that takes it does, and is no part of the text.
        static const int unicodePages[] = {1200, 1201, 12000, 12001, 65001};
        d->markMayCome = std::find(std::begin(unicodePages), std::end(unicodePages), number) != std::end(unicodePages);
        d->converter = std::make_unique<Converter>(hostUtf16(), d->page->iconvName);
        const char16_t replacementChar = 0xFFFD;
        d->replacement = QByteArray(reinterpret_cast<const char*>(&replacementChar), sizeof replacementChar);
    } else {
        d->converter = std::make_unique<Converter>(d->page->iconvName, hostUtf16());
        // The page's own question mark stands in for a character it cannot hold.
        Converter question(d->page->iconvName, hostUtf16());
        const char16_t mark = u'?';
        question.convert(reinterpret_cast<const char*>(&mark), sizeof mark, d->replacement, QByteArray(),
                         [](const char*, size_t) { return size_t(2); });
    }
    if (!d->converter->isValid())
        d->converter.reset();
}

CodePageStream::~CodePageStream() = default;

bool CodePageStream::isValid() const
{
    return d->table || d->converter;
}

void CodePageStream::toText(const char* bytes, int size, bool last, QString& text)
{
    text.clear();
    if (d->table) {
        d->replacedByTable += decodeWithTable(*d->table, QByteArray::fromRawData(bytes, size), text);
        return;
    }
    if (!d->converter)
        return;
    const QByteArray utf16 = d->convert(bytes, size, last, 2.0, [](const char*, size_t) { return size_t(1); });
    text = QString(reinterpret_cast<const QChar*>(utf16.constData()), utf16.size() / 2);
    if (d->markMayCome && !text.isEmpty()) {
        d->markMayCome = false;
        if (text.at(0) == QChar(QChar::ByteOrderMark))
            text.remove(0, 1);
    }
}

void CodePageStream::fromText(const QChar* units, int size, bool last, QByteArray& bytes)
{
    bytes.clear();
    if (d->table) {
        encodeWithTable(*d->table, QString::fromRawData(units, size), bytes);
        return;
    }
    if (!d->converter)
        return;
    bytes = d->convert(reinterpret_cast<const char*>(units), size * 2, last, 0.5, [](const char* at, size_t left) {
        const char16_t unit = *reinterpret_cast<const char16_t*>(at);
        const bool pair = QChar::isHighSurrogate(unit) && left >= 4
                          && QChar::isLowSurrogate(*reinterpret_cast<const char16_t*>(at + 2));
        return size_t(pair ? 4 : 2);
    });
}

qint64 CodePageStream::replaced() const
{
    return d->replacedByTable + (d->converter ? d->converter->replaced() : 0);
}

bool codePageToText(int number, const QByteArray& bytes, QString& text)
{
    text.clear();
    CodePageStream stream(number, CodePageStream::ToText);
    if (!stream.isValid())
        return false;
    if (bytes.isEmpty())
        return true;
    stream.toText(bytes.constData(), bytes.size(), true, text);
    return !text.isEmpty();
}

bool textToCodePage(int number, const QString& text, QByteArray& bytes)
{
    bytes.clear();
    CodePageStream stream(number, CodePageStream::FromText);
    if (!stream.isValid())
        return false;
    if (text.isEmpty())
        return true;
    stream.fromText(text.constData(), text.size(), true, bytes);
    return !bytes.isEmpty();
}

} // namespace platform
