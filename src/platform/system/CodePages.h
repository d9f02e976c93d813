#pragma once

#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QString>

#include <memory>

namespace platform {

// Windows code pages, converted by the C library's iconv under their Windows numbers. The runtime
// offers them as encodings of legacy files, so a page is listed only when it converts both ways here.
struct CodePage {
    int number = 0;
    QString description; // English, as the encoding list shows it
};

// The Windows ANSI code page of the locale's language: 1250-1258, 874, 932, 936, 949 or 950, and
// 1252 for every language without a page of its own.
int ansiCodePage(const QLocale& locale);

// Every listed page that converts here, `first` at the head (when it converts), the rest by number.
QList<CodePage> convertibleCodePages(int first);

// Bytes in code page `number` to text. Invalid or truncated input becomes U+FFFD; false only for an
// unknown page, or when non-empty bytes gave no text at all.
bool codePageToText(int number, const QByteArray& bytes, QString& text);

// Text to bytes in code page `number`; a character the page lacks becomes its "?". False only for an
// unknown page, or when non-empty text gave no bytes at all.
bool textToCodePage(int number, const QString& text, QByteArray& bytes);

// A conversion from code page `number` to text, or back, fed piece by piece as the conversion of the
// whole would go: a sequence cut off at the end of a piece is completed by the next. Replaces as
// codePageToText and textToCodePage do; a sequence still open after the last piece is replaced.
class CodePageStream
{
public:
    enum Direction { ToText, FromText };

    CodePageStream(int number, Direction direction);
    ~CodePageStream();
    CodePageStream(const CodePageStream&) = delete;
    CodePageStream& operator=(const CodePageStream&) = delete;

    // False for an unknown page, or one that does not convert here.
    bool isValid() const;
    // The text of the next piece of bytes (a ToText stream); last: no piece follows. A byte-order mark
    // that begins the bytes of a Unicode page is taken, not given as a character.
    void toText(const char* bytes, int size, bool last, QString& text);
    // The bytes of the next piece of text (a FromText stream).
    void fromText(const QChar* units, int size, bool last, QByteArray& bytes);
    // How many sequences the stream has replaced so far: a reader that must not change its text tells
    // invalid input by it.
    qint64 replaced() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
