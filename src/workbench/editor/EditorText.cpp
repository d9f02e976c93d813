/*
 * Reads byte ranges out of a Scintilla editor, finds which line ends a document uses, and rewrites
 * text to the editor's line ends. Offsets are byte positions, not QString indexes, so the
 * rewriting counts encoded bytes as it goes. The functions keep no state of their own; what they
 * know about the document comes from messages sent to the editor during the call.
 */
#include "workbench/editor/EditorText.h"

#include <Qsci/qsciscintillabase.h>

#include <algorithm>

QByteArray editorBytes(const QsciScintillaBase* editor, int start, int end)
{
    const int length = int(editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
    start = std::clamp(start, 0, length);
    // The lower bound is the start already clamped, so a reversed range comes out empty: in a text
    // of 10 bytes, [8, 3) becomes [8, 8).
    end = std::clamp(end, start, length);
    if (end == start)
        return QByteArray();
    // SCI_GETTEXTRANGE writes a closing NUL after the text, hence one byte more than the range,
    // cut off again below: [3, 7) needs five bytes and returns four.
    QByteArray bytes(end - start + 1, '\0');
    editor->SendScintilla(QsciScintillaBase::SCI_GETTEXTRANGE, long(start), long(end), bytes.data());
    bytes.chop(1);
    return bytes;
}

QString editorText(const QsciScintillaBase* editor, int start, int end)
{
    // By size: QString::fromUtf8(QByteArray) stops at a NUL, which a document may hold.
    const QByteArray bytes = editorBytes(editor, start, end);
    return QString::fromUtf8(bytes.constData(), bytes.size());
}

QString withEditorLineEnds(const QsciScintillaBase* editor, const QString& text, int* offset)
{
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    const long mode = long(editor->SendScintilla(QsciScintillaBase::SCI_GETEOLMODE));
    const QString lineEnd = mode == QsciScintillaBase::SC_EOL_CRLF ? QStringLiteral("\r\n")
                            : mode == QsciScintillaBase::SC_EOL_CR ? QStringLiteral("\r")
                                                                   : QStringLiteral("\n");
    const bool utf8 = editor->SendScintilla(QsciScintillaBase::SCI_GETCODEPAGE) == QsciScintillaBase::SC_CP_UTF8;
    QString result;
    result.reserve(text.size() + text.size() / 8);
    int position = 0;
    int moved = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r')) {
            result += c;
            // A pair of surrogates is one character of four bytes.
            if (!utf8) {
                position += 1;
            } else if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                position += 4;
                result += text.at(++i);
            } else {
                position += c.unicode() < 0x80 ? 1 : c.unicode() < 0x800 ? 2 : 3;
            }
            continue;
        }
        const int length = c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n') ? 2 : 1;
        // Both sides are positions in the text as passed in, so the shift is gathered in moved and
        // applied after the loop. Only a line end wholly before the offset counts: for "a\nb" with
        // offset 2 and CRLF, the break ends at 2, moved becomes 1 and the offset 3.
        if (offset && position + length <= *offset)
            moved += lineEnd.size() - length;
        result += lineEnd;
        position += length;
        i += length - 1;
    }
    if (offset)
        *offset += moved;
    return result;
}

int documentEolMode(const QsciScintillaBase* editor)
{
    const long lines = long(editor->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT));
    if (lines < 2)
        return int(editor->SendScintilla(QsciScintillaBase::SCI_GETEOLMODE));
    const long end = long(editor->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, 0ul));
    const QByteArray ending = editorBytes(editor, int(end), int(end) + 2);
    // CRLF is tested before CR, since a CRLF also starts with '\r'.
    if (ending.startsWith("\r\n"))
        return QsciScintillaBase::SC_EOL_CRLF;
    if (ending.startsWith('\r'))
        return QsciScintillaBase::SC_EOL_CR;
    return QsciScintillaBase::SC_EOL_LF;
}
