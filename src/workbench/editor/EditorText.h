#pragma once

#include <QString>

class QsciScintillaBase;

// The editor's text of [start, end) (UTF-8 byte positions), decoded; the range is clamped to the text.
QString editorText(const QsciScintillaBase* editor, int start, int end);
