#pragma once

#include <QByteArray>
#include <QString>

class QsciScintillaBase;

// The editor's bytes of [start, end) (byte positions), the range clamped to the text.
QByteArray editorBytes(const QsciScintillaBase* editor, int start, int end);
// The editor's text of [start, end) (UTF-8 byte positions), decoded; the range is clamped to the text.
QString editorText(const QsciScintillaBase* editor, int start, int end);
// The text with each of its line ends ("\r\n", "\r" or "\n") written as the editor's own end-of-line
// mode, so that what the editor inserts never mixes line ends into a document. A document position
// within the text given in offset moves along with the characters that adds or removes.
QString withEditorLineEnds(const QsciScintillaBase* editor, const QString& text, int* offset = nullptr);
// The end-of-line mode of the document's first line end; the editor's current mode when it has none.
int documentEolMode(const QsciScintillaBase* editor);
