#pragma once

#include <QRegExp>

class QKeyEvent;
class QWidget;

namespace vortelan {

// Whether a box's text may stand while it is typed against the mask: it matches the mask whole, or
// it is the beginning of a match (the mask runs over all of it). An empty mask or text always may.
bool fitsMask(const QRegExp& mask, const QString& text);

// One keystroke into a typing box (a QLineEdit or a QPlainTextEdit), filtered: the box handles the
// key, and the result is kept only when it still fits the mask, holds at most charLimit characters
// (0: no limit); the box's width never refuses a key, since a single-line box scrolls its text
// sideways to keep the caret in view (a participant typing without watching would lose letters). A refused
// key puts back the text and selection as they were and beeps. Line breaks are dropped without a
// beep when dropLineBreaks is set. True when the text changed and was kept: the participant's
// change, which neither the box's initial text nor a restore ever is.
bool typeIntoBox(QWidget* box, QKeyEvent* event, const QRegExp& mask, int charLimit, bool dropLineBreaks);

} // namespace vortelan
