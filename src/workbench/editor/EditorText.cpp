#include "workbench/editor/EditorText.h"

#include <Qsci/qsciscintillabase.h>

#include <algorithm>

QByteArray editorBytes(const QsciScintillaBase* editor, int start, int end)
{
    const int length = int(editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
    start = std::clamp(start, 0, length);
    end = std::clamp(end, start, length);
    if (end == start)
        return QByteArray();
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
