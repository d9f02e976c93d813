#pragma once

#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QString>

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

} // namespace platform
