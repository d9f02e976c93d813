#pragma once

#include <QByteArray>
#include <QString>

class QsciScintillaBase;

// The editor's bytes of [start, end) (byte positions), the range clamped to the text.
QByteArray editorBytes(const QsciScintillaBase* editor, int start, int end);
// The editor's text of [start, end) (UTF-8 byte positions), decoded; the range is clamped to the text.
QString editorText(const QsciScintillaBase* editor, int start, int end);
