#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace vortelan {

// One text encoding the machine offers: a Qt text codec or a Windows code page.
struct CodePageInfo {
    enum Kind {
        QtCodec = 0,
        WindowsCodePage = 1,
    };

    int kind = QtCodec;
    int number = 0;       // the codec's MIB number, or the code-page number
    QString name;         // empty: no encoding at all (decodeText skips such a record)
    QStringList aliases;  // a codec's alias names; none for code pages

    bool decode(const QByteArray& bytes, QString& text) const;
    bool encode(const QString& text, QByteArray& bytes) const;
    // Whether the bytes survive a decode and re-encode. The two are compared aligned at their ends,
    // so that a byte-order mark (up to 4 bytes) may appear on one side only.
    bool canDecode(const QByteArray& bytes) const;
    // The label of the encoding list: the name, with the aliases in parentheses when there are any.
    QString displayName() const;

    // The conversions of a code-page record; invalid input is replaced, never reported.
    bool decodeCodePage(const QByteArray& bytes, QString& text) const;
    bool encodeCodePage(const QString& text, QByteArray& bytes) const;
};

// The order in which decodeText tries encodings. The values are stored by callers; keep them.
enum DecodeStrategy {
    Utf8Only = 0,
    LocaleOnly = 1,
    Utf8ThenLocaleThenAny = 2,
    LocaleThenAny = 3,
    LocaleThenUtf8ThenAny = 4,
};

// The system's code pages, then every Qt codec; built once per process.
const QList<CodePageInfo>& availableEncodings();
CodePageInfo utf8Encoding();
CodePageInfo localeEncoding();
// Every available encoding that round-trips the bytes, in list order; the one a byte-order mark
// names comes first.
QList<CodePageInfo> candidateEncodings(const QByteArray& bytes);

// The bytes the round trips of this process have converted so far: how much work telling encodings
// apart has cost, which grows with the bytes tried and not with the time a machine takes.
qint64 encodingTrialBytes();

// How many of the bytes are well-formed UTF-8 (RFC 3629: no overlong form, no surrogate, nothing above
// U+10FFFF), stopping at the first fault. Qt's decoder refuses at least these, and would run through a
// whole large legacy document before saying so.
int wellFormedUtf8Length(const QByteArray& bytes);

// Decodes a document by `strategy` (a DecodeStrategy). text is cleared first and stays empty when no
// encoding fits; an unknown strategy fails.
bool decodeText(const QByteArray& bytes, QString& text, int strategy);

// The Unicode encoding whose byte-order mark begins the bytes; a record without a name for none.
CodePageInfo markedEncoding(const QByteArray& bytes);
// The byte-order mark of a Unicode encoding (UTF-8, -16 or -32 of either order); empty for any other.
QByteArray byteOrderMark(const CodePageInfo& encoding);

// Decodes bytes that begin with a byte-order mark by the encoding the mark names, and by no other:
// bytes not valid in it are damaged, not text of another encoding. marked tells whether they begin
// with a mark; false with an empty text when they do not or when they are not valid in its encoding.
bool decodeMarkedText(const QByteArray& bytes, QString& text, bool& marked);

// At most units UTF-16 units of the text, never cutting a surrogate pair in two.
QString leftWhole(const QString& text, int units);

} // namespace vortelan
