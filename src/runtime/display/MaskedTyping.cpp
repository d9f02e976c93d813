/*
 * Judges the text a key produces, not the key itself, so typing, deleting and pasting by shortcut
 * all pass the same test. typeIntoBox records the box with stateOf, lets the box handle the key,
 * records it again and asks fitsMask about the new text; restore rolls a refused change back. A
 * widget of neither supported type yields two empty states, which compare equal, so it reports no
 * change.
 */
#include "runtime/display/MaskedTyping.h"

#include "platform/system/Beep.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextCursor>

#include <algorithm>

namespace vortelan {

namespace {

// The caret stands at position and the selection's other end at anchor; they are equal when
// nothing is selected.
struct BoxState
{
    QString text;
    int anchor = 0;
    int position = 0;
};

BoxState stateOf(QWidget* box)
{
    BoxState state;
    if (auto* line = qobject_cast<QLineEdit*>(box)) {
        state.text = line->text();
        state.position = line->cursorPosition();
        // QLineEdit does not report an anchor, so it is derived. With characters 1 to 4 selected,
        // a caret at 1 equals the selection start and gives 1 + 3 = 4; a caret at 4 gives the
        // start, 1.
        state.anchor = line->hasSelectedText() ? (line->selectionStart() == state.position
                                                      ? state.position + line->selectedText().size()
                                                      : line->selectionStart())
                                               : state.position;
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(box)) {
        const QTextCursor cursor = plain->textCursor();
        state.text = plain->toPlainText();
        state.anchor = cursor.anchor();
        state.position = cursor.position();
    }
    return state;
}

void restore(QWidget* box, const BoxState& state)
{
    if (auto* line = qobject_cast<QLineEdit*>(box)) {
        line->setText(state.text);
        line->setCursorPosition(state.anchor);
        // A negative count marks backwards: anchor 4 and position 1 give -3, which leaves the
        // caret at the left end again.
        line->cursorForward(true, state.position - state.anchor);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(box)) {
        // Only what the key changed is put back, as an edit of the document: setting the whole text
        // anew empties and refills it, and a box then scrolled past its first line showed nothing at
        // all, whatever the caret did next.
        const QString now = plain->toPlainText();
        const int common = std::min(now.size(), state.text.size());
        int head = 0;
        while (head < common && now.at(head) == state.text.at(head))
            ++head;
        // The tail may not overlap the head. Going from "aaa" back to "aa", head is 2 and tail
        // stays 0, so characters 2 to 3 are removed; an unbounded tail of 2 would put the end of
        // the range before its start.
        int tail = 0;
        while (tail < common - head && now.at(now.size() - 1 - tail) == state.text.at(state.text.size() - 1 - tail))
            ++tail;
        QTextCursor edit(plain->document());
        edit.setPosition(head);
        edit.setPosition(now.size() - tail, QTextCursor::KeepAnchor);
        edit.insertText(state.text.mid(head, state.text.size() - head - tail));
        QTextCursor cursor = plain->textCursor();
        cursor.setPosition(state.anchor);
        cursor.setPosition(state.position, QTextCursor::KeepAnchor);
        plain->setTextCursor(cursor);
    }
}

} // namespace

bool fitsMask(const QRegExp& mask, const QString& text)
{
    if (mask.isEmpty() || text.isEmpty())
        return true;
    QRegExp matcher(mask);
    if (matcher.exactMatch(text))
        return true;
    // After a failed exactMatch, matchedLength tells how far the partial match got. With the mask
    // \d{3}, "12" is matched over its full length of 2 and may stand, while "1a" stops at the
    // letter and may not.
    return matcher.matchedLength() == text.size();
}

bool typeIntoBox(QWidget* box, QKeyEvent* event, const QRegExp& mask, int charLimit, bool dropLineBreaks)
{
    if (!box || !event)
        return false;
    if (dropLineBreaks
        && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->text().contains(QLatin1Char('\r'))
            || event->text().contains(QLatin1Char('\n'))))
        return false;
    const BoxState before = stateOf(box);
    // The box's own handling, past the event filter that called this.
    static_cast<QObject*>(box)->event(event);
    const BoxState after = stateOf(box);
    // Keys that just move the caret or the selection end here, and their effect stays.
    if (after.text == before.text)
        return false;
    const bool fits = fitsMask(mask, after.text) && (charLimit <= 0 || after.text.size() <= charLimit);
    if (fits)
        return true;
    // The box's own signals are blocked until the function returns, so the rollback does not look
    // like an edit to those listening to the box.
    const QSignalBlocker quiet(box);
    restore(box, before);
    box->setFocus();
    platform::beep();
    return false;
}

} // namespace vortelan
