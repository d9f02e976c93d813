#include "runtime/display/MaskedTyping.h"

#include "platform/system/Beep.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextCursor>

namespace vortelan {

namespace {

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
        line->cursorForward(true, state.position - state.anchor);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(box)) {
        plain->setPlainText(state.text);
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
    if (after.text == before.text)
        return false;
    const bool fits = fitsMask(mask, after.text) && (charLimit <= 0 || after.text.size() <= charLimit);
    if (fits)
        return true;
    const QSignalBlocker quiet(box);
    restore(box, before);
    box->setFocus();
    platform::beep();
    return false;
}

} // namespace vortelan
