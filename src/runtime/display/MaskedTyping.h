#pragma once

#include <QRegExp>

class QKeyEvent;
class QWidget;

namespace vortelan {

// Whether a box's text may stand while it is typed against the mask: it matches the mask whole, or
// it is the beginning of a match (the mask runs over all of it). An empty mask or text always may.
bool fitsMask(const QRegExp& mask, const QString& text);

// How a single-line box treats a text wider than itself: it scrolls the text sideways to keep the caret
// in view, or it takes no more than it can show at once.
enum class LineWidth { Scrolls, Bounded };

// One keystroke into a typing box (a QLineEdit or a QPlainTextEdit), filtered: the box handles the
// key, and the result is kept only when it still fits the mask, holds at most charLimit characters
// (0: no limit) and, in a single-line box whose width is Bounded, fits the box's width. A refused
// key puts back the text and selection as they were and beeps. Line breaks are dropped without a
// beep when dropLineBreaks is set. True when the text changed and was kept: the participant's
// change, which neither the box's initial text nor a restore ever is.
bool typeIntoBox(QWidget* box, QKeyEvent* event, const QRegExp& mask, int charLimit, bool dropLineBreaks,
                 LineWidth width);

} // namespace vortelan
