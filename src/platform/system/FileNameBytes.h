#pragma once

class QTextCodec;

namespace platform {

// A name on this file system is bytes, which need not be text in the locale's encoding: a Latin-1
// "M\xFCller" or the bytes FF FE under a UTF-8 locale. Qt turns names into text and back through the
// locale's codec, which makes such bytes U+FFFD, so the name would no longer open its file. Where the
// locale's codec is UTF-8 or cannot hold every byte, this installs in its place a UTF-8 codec that
// keeps each byte that is no part of valid UTF-8 as one character of its own (U+DC80 to U+DCFF) and
// writes it back as that byte. Valid UTF-8 reads and writes as before. Called once, before the
// application object is made; a locale whose codec holds every byte is left alone.
void keepFileNameBytes();

// The locale's own codec, for the text of documents, whatever keepFileNameBytes installed for names.
QTextCodec* localeTextCodec();

// Whether the codec is the one keepFileNameBytes installed (it is no encoding a document is in).
bool isFileNameCodec(const QTextCodec* codec);

} // namespace platform
