#include "runtime/base/TextEncoding.h"

#include "runtime/base/WinUtil.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTextCodec>

namespace vortelan {

namespace {

CodePageInfo recordOf(const QTextCodec* codec)
{
    CodePageInfo info;
    if (!codec)
        return info;
    info.kind = CodePageInfo::QtCodec;
    info.number = codec->mibEnum();
    info.name = QString::fromLatin1(codec->name());
    const QList<QByteArray> aliases = codec->aliases();
    for (const QByteArray& alias : aliases)
        info.aliases.append(QString::fromLatin1(alias));
    return info;
}

bool decodeWithCodec(int mib, const QByteArray& bytes, QString& text)
{
    text.clear();
    const QTextCodec* codec = QTextCodec::codecForMib(mib);
    if (!codec)
        return false;
    QTextCodec::ConverterState state;
    text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    // A sequence cut off at the end is as invalid as a wrong one: it would otherwise vanish silently.
    return state.invalidChars == 0 && state.remainingChars == 0;
}

bool encodeWithCodec(int mib, const QString& text, QByteArray& bytes)
{
    bytes.clear();
    const QTextCodec* codec = QTextCodec::codecForMib(mib);
    if (!codec)
        return false;
    QTextCodec::ConverterState state;
    bytes = codec->fromUnicode(text.constData(), text.size(), &state);
    return state.invalidChars == 0;
}

constexpr int kUtf8Mib = 106;

// Whether bytes are well-formed UTF-8 (RFC 3629), stopping at the first fault. Qt's decoder refuses at
// least these, and would run through a whole large legacy document before saying so.
bool isWellFormedUtf8(const QByteArray& bytes)
{
    const uchar* at = reinterpret_cast<const uchar*>(bytes.constData());
    const uchar* const end = at + bytes.size();
    while (at < end) {
        const uchar lead = *at;
        if (lead < 0x80) {
            ++at;
            continue;
        }
        int trail;
        uchar low = 0x80;
        uchar high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            trail = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trail = 2;
            if (lead == 0xE0)
                low = 0xA0; // overlong
            else if (lead == 0xED)
                high = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trail = 3;
            if (lead == 0xF0)
                low = 0x90; // overlong
            else if (lead == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        if (end - at <= trail || at[1] < low || at[1] > high)
            return false;
        for (int i = 2; i <= trail; ++i) {
            if (at[i] < 0x80 || at[i] > 0xBF)
                return false;
        }
        at += trail + 1;
    }
    return true;
}

// canDecode, keeping the decoded text so that decodeText need not convert a large document twice.
bool roundTrips(const CodePageInfo& info, const QByteArray& bytes, QString& decoded)
{
    decoded.clear();
    if (bytes.isEmpty())
        return true;
    if (info.kind == CodePageInfo::QtCodec && info.number == kUtf8Mib) {
        // Well-formed UTF-8 is exactly the encoding of the text it decodes to: encoding that text again
        // to compare would prove nothing and cost a large file's size once more.
        if (isWellFormedUtf8(bytes) && info.decode(bytes, decoded))
            return true;
        decoded.clear();
        return false;
    }
    QByteArray encoded;
    if (!info.decode(bytes, decoded) || !info.encode(decoded, encoded)) {
        decoded.clear();
        return false;
    }
    const int n = qMin(bytes.size(), encoded.size());
    const bool same = n >= bytes.size() - 4
                      && memcmp(bytes.constData() + bytes.size() - n, encoded.constData() + encoded.size() - n,
                                size_t(n)) == 0;
    if (!same)
        decoded.clear();
    return same;
}

} // namespace

bool CodePageInfo::decode(const QByteArray& bytes, QString& text) const
{
    if (kind == WindowsCodePage)
        return decodeCodePage(bytes, text);
    return decodeWithCodec(number, bytes, text);
}

bool CodePageInfo::encode(const QString& text, QByteArray& bytes) const
{
    if (kind == WindowsCodePage)
        return encodeCodePage(text, bytes);
    return encodeWithCodec(number, text, bytes);
}

bool CodePageInfo::canDecode(const QByteArray& bytes) const
{
    QString decoded;
    return roundTrips(*this, bytes, decoded);
}

QString CodePageInfo::displayName() const
{
    if (aliases.isEmpty())
        return name;
    return QStringLiteral("%1 (%2)").arg(name, aliases.join(QStringLiteral(", ")));
}

const QList<CodePageInfo>& availableEncodings()
{
    static QMutex mutex;
    static QList<CodePageInfo> encodings;
    QMutexLocker lock(&mutex);
    if (encodings.isEmpty()) {
        QList<CodePageInfo> built = systemCodePages();
        const QList<int> mibs = QTextCodec::availableMibs();
        for (int mib : mibs) {
            const CodePageInfo info = recordOf(QTextCodec::codecForMib(mib));
            if (!info.name.isEmpty())
                built.append(info);
        }
        encodings = built;
    }
    return encodings;
}

CodePageInfo utf8Encoding()
{
    static const CodePageInfo utf8 = recordOf(QTextCodec::codecForName("UTF-8"));
    return utf8;
}

CodePageInfo localeEncoding()
{
    static const CodePageInfo locale = recordOf(QTextCodec::codecForLocale());
    return locale;
}

namespace {

// The MIB number of the Unicode codec whose byte-order mark begins the bytes; 0 for none.
int byteOrderMarkMib(const QByteArray& bytes)
{
    // The four-byte marks first: UTF-32LE's begins with UTF-16LE's.
    static const struct {
        const char* mark;
        int length;
        int mib;
    } marks[] = {
        {"\xFF\xFE\x00\x00", 4, 1019}, // UTF-32LE
        {"\x00\x00\xFE\xFF", 4, 1018}, // UTF-32BE
        {"\xEF\xBB\xBF", 3, kUtf8Mib},
        {"\xFF\xFE", 2, 1014}, // UTF-16LE
        {"\xFE\xFF", 2, 1013}, // UTF-16BE
    };
    for (const auto& mark : marks) {
        if (bytes.startsWith(QByteArray::fromRawData(mark.mark, mark.length)))
            return mark.mib;
    }
    return 0;
}

} // namespace

QList<CodePageInfo> candidateEncodings(const QByteArray& bytes)
{
    QList<CodePageInfo> candidates;
    const int marked = byteOrderMarkMib(bytes);
    for (const CodePageInfo& info : availableEncodings()) {
        if (!info.canDecode(bytes))
            continue;
        // A byte-order mark names the file's encoding: that one is offered first.
        if (marked != 0 && info.kind == CodePageInfo::QtCodec && info.number == marked)
            candidates.prepend(info);
        else
            candidates.append(info);
    }
    return candidates;
}

bool decodeText(const QByteArray& bytes, QString& text, int strategy)
{
    text.clear();
    CodePageInfo first;
    CodePageInfo second;
    bool thenAny = true;
    switch (strategy) {
    case Utf8Only:
        first = utf8Encoding();
        thenAny = false;
        break;
    case LocaleOnly:
        first = localeEncoding();
        thenAny = false;
        break;
    case Utf8ThenLocaleThenAny:
        first = utf8Encoding();
        second = localeEncoding();
        break;
    case LocaleThenAny:
        first = localeEncoding();
        break;
    case LocaleThenUtf8ThenAny:
        first = localeEncoding();
        second = utf8Encoding();
        break;
    default:
        return false;
    }

    for (const CodePageInfo* candidate : {&first, &second}) {
        if (!candidate->name.isEmpty() && roundTrips(*candidate, bytes, text))
            return true;
    }
    if (thenAny) {
        for (const CodePageInfo& info : availableEncodings()) {
            if (roundTrips(info, bytes, text))
                return true;
        }
    }
    text.clear();
    return false;
}

} // namespace vortelan
