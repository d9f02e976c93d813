#include "runtime/base/TextEncoding.h"

#include "platform/system/CodePages.h"
#include "platform/system/FileNameBytes.h"
#include "runtime/base/WinUtil.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTextCodec>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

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

} // namespace

int wellFormedUtf8Length(const QByteArray& bytes)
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
            break;
        }
        if (end - at <= trail || at[1] < low || at[1] > high)
            break;
        int i = 2;
        while (i <= trail && at[i] >= 0x80 && at[i] <= 0xBF)
            ++i;
        if (i <= trail)
            break;
        at += trail + 1;
    }
    return int(at - reinterpret_cast<const uchar*>(bytes.constData()));
}

namespace {

// Whether the bytes after a byte-order mark are well-formed in the encoding it names. Qt's UTF-16 and
// UTF-32 decoders put a replacement character, counted as no fault, for an unpaired surrogate or a
// code point above U+10FFFF: such text would run with "?" where the script had its letter.
bool wellFormedAfterMark(int mib, const QByteArray& bytes)
{
    const auto* at = reinterpret_cast<const uchar*>(bytes.constData());
    const int size = bytes.size();
    switch (mib) {
    case 1013: // UTF-16BE
    case 1014: { // UTF-16LE
        if (size % 2 != 0)
            return false;
        const bool big = mib == 1013;
        bool highPending = false;
        for (int i = 2; i < size; i += 2) {
            const unsigned unit = big ? (unsigned(at[i]) << 8 | at[i + 1]) : (unsigned(at[i + 1]) << 8 | at[i]);
            const bool high = unit >= 0xD800 && unit <= 0xDBFF;
            const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
            if (highPending != low)
                return false;
            highPending = high;
        }
        return !highPending;
    }
    case 1018: // UTF-32BE
    case 1019: { // UTF-32LE
        if (size % 4 != 0)
            return false;
        const bool big = mib == 1018;
        for (int i = 4; i < size; i += 4) {
            const quint32 value = big ? (quint32(at[i]) << 24 | quint32(at[i + 1]) << 16 | quint32(at[i + 2]) << 8 | at[i + 3])
                                      : (quint32(at[i + 3]) << 24 | quint32(at[i + 2]) << 16 | quint32(at[i + 1]) << 8 | at[i]);
            if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
                return false;
        }
        return true;
    }
    default:
        return true;
    }
}

std::atomic<qint64> s_trialBytes{0};

// One encoding's conversions both ways, fed piece by piece: each keeps its state from one piece to
// the next, so that the pieces convert as the whole would.
class PieceConversion
{
public:
    explicit PieceConversion(const CodePageInfo& info)
    {
        if (info.kind == CodePageInfo::WindowsCodePage) {
            m_toText = std::make_unique<platform::CodePageStream>(info.number, platform::CodePageStream::ToText);
            m_fromText = std::make_unique<platform::CodePageStream>(info.number, platform::CodePageStream::FromText);
        } else {
            m_codec = QTextCodec::codecForMib(info.number);
        }
    }

    bool isValid() const { return m_codec || (m_toText && m_toText->isValid() && m_fromText->isValid()); }

    // The piece's text; false when the codec counted an invalid sequence (or, after the last piece,
    // one left unfinished). A code page replaces such sequences instead.
    bool toText(const char* bytes, int size, bool last, QString& text)
    {
        if (!m_codec) {
            m_toText->toText(bytes, size, last, text);
            return true;
        }
        text = m_codec->toUnicode(bytes, size, &m_toTextState);
        return m_toTextState.invalidChars == 0 && (!last || m_toTextState.remainingChars == 0);
    }

    bool fromText(const QString& text, bool last, QByteArray& bytes)
    {
        if (!m_codec) {
            m_fromText->fromText(text.constData(), text.size(), last, bytes);
            return true;
        }
        bytes = m_codec->fromUnicode(text.constData(), text.size(), &m_fromTextState);
        return m_fromTextState.invalidChars == 0;
    }

private:
    const QTextCodec* m_codec = nullptr;
    QTextCodec::ConverterState m_toTextState;
    QTextCodec::ConverterState m_fromTextState;
    std::unique_ptr<platform::CodePageStream> m_toText;
    std::unique_ptr<platform::CodePageStream> m_fromText;
};

// The bytes encoded back, piece by piece, against the original, aligned at their ends as the whole
// would be compared: the original may begin with up to 4 bytes the encoding back lacks (a byte-order
// mark the decoder took), the encoding back with a few the original lacks (one the encoder wrote).
// Each such difference of lengths stays possible until a byte contradicts it.
class EndAlignedComparison
{
public:
    explicit EndAlignedComparison(const QByteArray& original) : m_original(original)
    {
        for (int skew = -4; skew <= kLongestHead; ++skew)
            m_skews.push_back(skew);
    }

    // False once no difference of lengths is left under which the bytes so far are the original's.
    bool take(const QByteArray& piece)
    {
        const qint64 begin = m_produced;
        m_produced += piece.size();
        for (auto skew = m_skews.begin(); skew != m_skews.end();) {
            // Byte j of the encoding back stands for byte j - skew of the original.
            const qint64 first = qMax<qint64>(begin, *skew);
            const qint64 end = m_produced;
            bool same = end - *skew <= m_original.size();
            if (same && first < end)
                same = memcmp(piece.constData() + (first - begin), m_original.constData() + (first - *skew),
                              size_t(end - first)) == 0;
            skew = same ? skew + 1 : m_skews.erase(skew);
        }
        return !m_skews.empty();
    }

    // Whether the whole encoding back, now taken, ends as the original does.
    bool matches() const
    {
        const qint64 skew = m_produced - m_original.size();
        return std::find(m_skews.begin(), m_skews.end(), skew) != m_skews.end();
    }

private:
    // The longest mark or header an encoder writes before the text (UTF-32's mark is 4 bytes).
    static constexpr int kLongestHead = 16;

    const QByteArray& m_original;
    qint64 m_produced = 0;
    std::vector<int> m_skews;
};

// canDecode, keeping the decoded text (when asked for) so that decodeText need not convert a large
// document twice. The bytes go through in pieces, small at first: an encoding that does not fit is
// most often told by its first bytes, and no trial holds more than a piece beside the text.
bool roundTrips(const CodePageInfo& info, const QByteArray& bytes, QString* decoded)
{
    if (decoded)
        decoded->clear();
    if (bytes.isEmpty())
        return true;
    const bool utf8 = info.kind == CodePageInfo::QtCodec && info.number == kUtf8Mib;
    if (utf8) {
        // Well-formed UTF-8 is exactly the encoding of the text it decodes to: encoding that text again
        // to compare would prove nothing and cost a large file's size once more.
        const int wellFormed = wellFormedUtf8Length(bytes);
        s_trialBytes += wellFormed;
        if (wellFormed != bytes.size())
            return false;
        if (decoded) {
            if (info.decode(bytes, *decoded))
                return true;
            decoded->clear();
            return false;
        }
    }
    PieceConversion conversion(info);
    if (!conversion.isValid())
        return false;
    EndAlignedComparison comparison(bytes);
    constexpr int kFirstPiece = 1024;
    constexpr int kLargestPiece = 256 * 1024;
    bool anyText = false;
    bool anyBytes = false;
    int piece = kFirstPiece;
    for (int at = 0; at < bytes.size(); at += piece, piece = qMin(piece * 2, kLargestPiece)) {
        const int size = qMin(piece, bytes.size() - at);
        const bool last = at + size == bytes.size();
        s_trialBytes += size;
        QString text;
        QByteArray back;
        // Well-formed UTF-8 only has to decode: it is not encoded back.
        if (!conversion.toText(bytes.constData() + at, size, last, text)
            || (!utf8 && (!conversion.fromText(text, last, back) || !comparison.take(back)))) {
            if (decoded)
                decoded->clear();
            return false;
        }
        anyText = anyText || !text.isEmpty();
        anyBytes = anyBytes || !back.isEmpty();
        if (decoded)
            decoded->append(text);
    }
    if (utf8)
        return true;
    // A code page that made no text of the bytes, or no bytes of the text, failed outright.
    const bool failed = info.kind == CodePageInfo::WindowsCodePage && (!anyText || !anyBytes);
    if (!failed && comparison.matches())
        return true;
    if (decoded)
        decoded->clear();
    return false;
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
    return roundTrips(*this, bytes, nullptr);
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
            QTextCodec* codec = QTextCodec::codecForMib(mib);
            if (platform::isFileNameCodec(codec))
                continue;
            const CodePageInfo info = recordOf(codec);
            if (!info.name.isEmpty())
                built.append(info);
        }
        encodings = built;
    }
    return encodings;
}

qint64 encodingTrialBytes()
{
    return s_trialBytes;
}

CodePageInfo utf8Encoding()
{
    static const CodePageInfo utf8 = recordOf(QTextCodec::codecForName("UTF-8"));
    return utf8;
}

CodePageInfo localeEncoding()
{
    static const CodePageInfo locale = recordOf(platform::localeTextCodec());
    return locale;
}

namespace {

// The byte-order marks, the four-byte ones first: UTF-32LE's begins with UTF-16LE's.
const struct ByteOrderMark
{
    const char* mark;
    int length;
    int mib;
} kByteOrderMarks[] = {
    {"\xFF\xFE\x00\x00", 4, 1019}, // UTF-32LE
    {"\x00\x00\xFE\xFF", 4, 1018}, // UTF-32BE
    {"\xEF\xBB\xBF", 3, kUtf8Mib},
    {"\xFF\xFE", 2, 1014}, // UTF-16LE
    {"\xFE\xFF", 2, 1013}, // UTF-16BE
};

// The MIB number of the Unicode codec whose byte-order mark begins the bytes; 0 for none.
int byteOrderMarkMib(const QByteArray& bytes)
{
    for (const auto& mark : kByteOrderMarks) {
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

CodePageInfo markedEncoding(const QByteArray& bytes)
{
    const int mib = byteOrderMarkMib(bytes);
    return mib != 0 ? recordOf(QTextCodec::codecForMib(mib)) : CodePageInfo();
}

QByteArray byteOrderMark(const CodePageInfo& encoding)
{
    if (encoding.kind != CodePageInfo::QtCodec)
        return QByteArray();
    for (const auto& mark : kByteOrderMarks) {
        if (mark.mib == encoding.number)
            return QByteArray(mark.mark, mark.length);
    }
    return QByteArray();
}

bool decodeMarkedText(const QByteArray& bytes, QString& text, bool& marked)
{
    text.clear();
    const int mib = byteOrderMarkMib(bytes);
    marked = mib != 0;
    if (marked && wellFormedAfterMark(mib, bytes) && decodeWithCodec(mib, bytes, text))
        return true;
    text.clear();
    return false;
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
        if (!candidate->name.isEmpty() && roundTrips(*candidate, bytes, &text))
            return true;
    }
    if (thenAny) {
        for (const CodePageInfo& info : availableEncodings()) {
            if (roundTrips(info, bytes, &text))
                return true;
        }
    }
    text.clear();
    return false;
}

QString leftWhole(const QString& text, int units)
{
    if (units < 0 || units >= text.size())
        return text;
    int end = units;
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

} // namespace vortelan
