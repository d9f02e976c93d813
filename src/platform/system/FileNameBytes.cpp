#include "FileNameBytes.h"

#include <QByteArray>
#include <QString>
#include <QTextCodec>

#include <clocale>

namespace platform {

namespace {

// A byte that is no part of valid UTF-8 becomes the character kEscape + byte (a lone low surrogate,
// which valid UTF-8 never yields), and that character becomes the byte again.
constexpr char16_t kEscape = 0xDC00;

// The length of the valid UTF-8 sequence that s begins with (n bytes remain); 0 when it is invalid,
// -1 when the bytes end inside a sequence that is valid so far.
int sequenceLength(const unsigned char* s, int n)
{
    const unsigned char lead = s[0];
    if (lead < 0x80)
        return 1;
    int continuation = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        continuation = 1;
    else if (lead >= 0xE0 && lead <= 0xEF)
        continuation = 2;
    else if (lead >= 0xF0 && lead <= 0xF4)
        continuation = 3;
    else
        return 0;
    for (int k = 1; k <= continuation; ++k) {
        if (k >= n)
            return -1;
        const unsigned char c = s[k];
        if ((c & 0xC0) != 0x80)
            return 0;
        // Overlong forms, the surrogates' code points and those above U+10FFFF are no UTF-8.
        if (k == 1
            && ((lead == 0xE0 && c < 0xA0) || (lead == 0xED && c > 0x9F) || (lead == 0xF0 && c < 0x90)
                || (lead == 0xF4 && c > 0x8F)))
            return 0;
    }
    return continuation + 1;
}

class FileNameCodec : public QTextCodec
{
public:
    static constexpr int kMib = 0x5F4E0001;

    QByteArray name() const override { return QByteArrayLiteral("UTF-8 with byte escapes"); }
    int mibEnum() const override { return kMib; }

protected:
    QString convertToUnicode(const char* in, int length, ConverterState* state) const override
    {
        // Bytes of a sequence that the previous chunk ended inside wait in the state.
        QByteArray bytes;
        if (state && state->remainingChars > 0) {
            for (int i = 0; i < state->remainingChars; ++i)
                bytes.append(char(state->state_data[i]));
            state->remainingChars = 0;
        }
        bytes.append(in, length);
        const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
        const int n = bytes.size();
        QString text;
        text.reserve(n);
        int validStart = 0;
        int i = 0;
        const auto flushValid = [&] {
            if (i > validStart)
                text += QString::fromUtf8(bytes.constData() + validStart, i - validStart);
        };
        while (i < n) {
            const int size = sequenceLength(s + i, n - i);
            if (size > 0) {
                i += size;
                continue;
            }
            if (size < 0 && state) {
                flushValid();
                state->remainingChars = n - i;
                for (int k = 0; i + k < n; ++k)
                    state->state_data[k] = s[i + k];
                return text;
            }
            flushValid();
            text += QChar(char16_t(kEscape + s[i]));
            ++i;
            validStart = i;
        }
        flushValid();
        return text;
    }

    QByteArray convertFromUnicode(const QChar* in, int length, ConverterState* state) const override
    {
        QString chars;
        if (state && state->remainingChars > 0) {
            chars += QChar(char16_t(state->state_data[0]));
            state->remainingChars = 0;
        }
        chars += QString::fromRawData(in, length);
        if (state && !chars.isEmpty() && chars.at(chars.size() - 1).isHighSurrogate()) {
            state->state_data[0] = chars.at(chars.size() - 1).unicode();
            state->remainingChars = 1;
            chars.chop(1);
        }
        QByteArray bytes;
        bytes.reserve(chars.size());
        int runStart = 0;
        for (int i = 0; i < chars.size(); ++i) {
            const char16_t c = chars.at(i).unicode();
            const bool escaped = c >= kEscape + 0x80 && c <= kEscape + 0xFF
                && !(i > 0 && chars.at(i - 1).isHighSurrogate());
            if (!escaped)
                continue;
            bytes += chars.midRef(runStart, i - runStart).toUtf8();
            bytes += char(c - kEscape);
            runStart = i + 1;
        }
        bytes += chars.midRef(runStart).toUtf8();
        return bytes;
    }
};

QTextCodec* s_localeCodec = nullptr;
FileNameCodec* s_fileNameCodec = nullptr;

// Whether the codec gives every single byte a character that it writes back as that byte.
bool holdsEveryByte(QTextCodec* codec)
{
    for (int b = 0x80; b <= 0xFF; ++b) {
        const QByteArray one(1, char(b));
        if (codec->fromUnicode(codec->toUnicode(one)) != one)
            return false;
    }
    return true;
}

} // namespace

void keepFileNameBytes()
{
    if (s_fileNameCodec)
        return;
    // The codec follows the C library's locale, which the application object would take only later.
    std::setlocale(LC_ALL, "");
    QTextCodec* locale = QTextCodec::codecForLocale();
    s_localeCodec = locale;
    if (locale && locale->mibEnum() != 106 && holdsEveryByte(locale))
        return;
    // Qt owns every codec once it is made, and deletes it at exit.
    s_fileNameCodec = new FileNameCodec;
    QTextCodec::setCodecForLocale(s_fileNameCodec);
}

QTextCodec* localeTextCodec()
{
    return s_localeCodec ? s_localeCodec : QTextCodec::codecForLocale();
}

bool isFileNameCodec(const QTextCodec* codec)
{
    return codec && codec->mibEnum() == FileNameCodec::kMib;
}

} // namespace platform
