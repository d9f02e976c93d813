#include "workbench/editor/EditorText.h"

#include <QByteArray>

#include <Qsci/qsciscintillabase.h>

#include <algorithm>

QString editorText(const QsciScintillaBase* editor, int start, int end)
{
    const int length = int(editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
    start = std::clamp(start, 0, length);
    end = std::clamp(end, start, length);
    if (end == start)
        return QString();
    QByteArray bytes(end - start + 1, '\0');
    editor->SendScintilla(QsciScintillaBase::SCI_GETTEXTRANGE, long(start), long(end), bytes.data());
    bytes.chop(1);
    return QString::fromUtf8(bytes);
}
