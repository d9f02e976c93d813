#pragma once

#include "workbench/IScriptModelClient.h"
#include "workbench/editor/VTSciAutoComplete.h"

#include <QChar>
#include <QFont>
#include <QPoint>
#include <QString>

#include <Qsci/qsciscintilla.h>

#include <memory>

class QDragEnterEvent;
class QEvent;
class QKeyEvent;
class QModelIndex;
class QPrinter;
class QSortFilterProxyModel;
class VTSciTip;
class ScriptController;

// The text widget of a script document. It follows the editor settings, reports every text change
// as a position range (for the script model) and the availability of undo and redo, hands on typed
// characters, Escape and context-menu requests, prints, and offers the text and position services the
// completion, the beautifier, the caret context and the controller build on. It neither parses nor
// colours the script: the script model installs its lexer.
//
// Positions are the component's byte positions throughout; in UTF-8 mode a character may span
// several of them.
class VTScintilla : public QsciScintilla, public IScriptModelClient
{
    Q_OBJECT

public:
    // The controller owns the editor; without one (tests) the editor answers no element or help topic
    // and leaves tool tips to the component.
    explicit VTScintilla(ScriptController* controller, QWidget* parent = nullptr);
    ~VTScintilla() override;

    ScriptController* controller() const;

    // The text of [start, end) (end -1: the document's end), decoded as UTF-8 in UTF-8 mode, else as
    // Latin-1; empty for a negative start or an empty range.
    QString text(int start, int end) const;
    using QsciScintilla::text;
    int lineStartPosition(int position) const;
    // The word characters around the position; empty when there are none.
    QString wordAt(int position) const;
    // The character `offset` characters (not bytes, in UTF-8 mode) after the position, backwards for
    // a negative offset, and its position. Past either end of the document: a null character at
    // position -1; exactly at the end: a null character at the end's position.
    QChar characterAt(int position, int offset, int* characterPosition) const;
    int nextCharacterPosition(int position) const;
    // Walks from the character at `offset` one character at a time (backwards or forwards) while the
    // characters are blanks within the limit (backwards: at or above it, forwards: below it), and
    // answers the first character that stops the walk. characterPosition receives the position of the
    // last character looked at; lastSpacePosition the last blank passed (else its incoming value of
    // characterPosition).
    QChar skipWhitespace(int position, int limit, int offset, int* characterPosition, int* lastSpacePosition,
                         bool forward) const;
    void insertTextAt(const QString& text, int position);
    // Unfolds the line and scrolls it into view.
    void revealLine(int line);
    // After a line break at position: indents its line like the nearest non-empty line above and keeps
    // the caret on the same character.
    void indentNewLine(int position);
    // Marks every match of the text (at least three characters) with the highlight indicator, after
    // clearing the marks of an earlier search; true when something matched.
    bool highlightMatches(const QString& text, bool regExp, bool caseSensitive, bool wholeWords);
    // Scintilla's target search, which neither selects nor scrolls: the options take effect for the
    // searches and replacements that follow (regular expressions are Scintilla's own, as the find
    // commands' are). searchInRange answers the first match's start in [from, to), its end in *end, or
    // -1 when there is none (a bad pattern included); replaceMatch replaces that match (with the
    // pattern's groups substituted when regExp) and answers the replacement's length.
    void setSearchOptions(bool regExp, bool caseSensitive, bool wholeWords);
    int searchInRange(const QByteArray& term, int from, int to, int* end);
    int replaceMatch(const QByteArray& replacement, bool regExp);
    // Many edits as one undo step with the change notifications off (Replace All): the component
    // answers each notification by counting the characters in front of the change, so thousands of
    // them took seconds. Nothing is reported one change at a time, neither between the two calls nor
    // when the step is undone or redone; quietlyModified() says once, after each of them, that the
    // text may have changed anywhere.
    void beginQuietEdit();
    void endQuietEdit();
    void undo() override;
    void redo() override;
    // Lines wider than the top-level window less 100 pixels are broken at their last blank (or, when
    // there is none, at the widest prefix that fits); continuation lines start with four blanks.
    QString wrapTipText(const QString& text) const;
    // The font the editor shows the script in, as the settings give it; the tip uses it too.
    QFont editorFont() const;
    int highlightIndicator() const;

    // The completion list: where the completed word starts (-1 before the first list) and whether a
    // list is active (it may be hidden while the typed text leaves fewer than two entries).
    int autoCompleteStartPosition() const;
    bool isAutoCompleteActive() const;
    // What has been typed since the start of the list.
    QString autoCompleteTypedText() const;
    // Opens the list of the entries under startPosition, filtered by the selected text; a new list
    // replaces an open one. No entries: no list.
    void showAutoComplete(int startPosition, const VTSciAutoCompleteList& entries);
    // Narrows the list to the entries whose label matches the typed text, taken as a regular
    // expression that ignores case, and picks the best of them.
    void filterAutoComplete(const QString& text);
    void endAutoComplete();
    // The completion engine put the closing character at `at` after the caret, which it left at
    // `from`. While the caret stays between them, typing that character in front of the closer moves
    // over it instead of adding a second one. A closer of several characters ("%>") is recorded one
    // character at a time, all from the same `from`: each is stepped over once the caret reaches it.
    void trackInsertedCloser(int from, int at);
    // Hides the tip, ends the completion and closes the component's own call tip and list.
    void closeAutoComplete();
    VTSciTip* tip() const;
    // Shows catalogue help in the tip window under the line of anchorPosition, wrapped to the window;
    // an empty text hides the tip instead. True when shown.
    bool showHelpTip(int anchorPosition, const QString& text, const QString& helpTopic);
    // Null until the first list.
    VTSciAutoCompleteView* autoCompleteView() const;
    QSortFilterProxyModel* autoCompleteProxy() const;

    using QsciScintilla::setAutoCompletionCaseSensitivity;
    using QsciScintilla::setSelection;

    // IScriptModelClient
    QString elementName(int flag) override;
    QString helpTopic() override;
    QString fileAttribute(int flag, int& first, int& second) override;
    QString wordAtCaret() override;

signals:
    void undoAvailable(bool available);
    void redoAvailable(bool available);
    // (p, p, n) for n bytes inserted at p, (p, p + n, -n) for n bytes removed at p.
    void textModified(int start, int end, int delta);
    // After a quiet edit, its undo or its redo: the text changed where no textModified said.
    void quietlyModified();
    void escapePressed();
    // The point in the viewport, the global point and the QContextMenuEvent reason.
    void customContextMenuRequested(const QPoint& point, const QPoint& globalPoint, int reason);
    void charAdded(int character);
    void tipClicked(const QString& helpTopic);
    // An entry chosen from the list opens the next one: asked for at the caret the entry left.
    void requestAutoComplete(int position);

public slots:
    void setCurrentPos(int position);
    void setSelection(int start, int end);
    void selectLine(int line);
    void setAutoCompletionAutohide(bool autohide);
    void setAutoCompletionCancelAtStart(bool cancel);
    void setAutoCompletionCaseSensitivity(Qt::CaseSensitivity sensitivity);
    void setPrintMagnification(int magnification);
    void setPrintWrapMode(QsciScintilla::WrapMode mode);
    // Prints lines fromLine to toLine (-1: from the start, to the end); false without a printer, for
    // an empty range, or when the printer could not start a new page.
    bool print(QPrinter* printer, int fromLine, int toLine);
    bool print(QPrinter* printer, int fromLine);
    bool print(QPrinter* printer);
    void onModified(int position, int modificationType, const char* text, int length, int linesAdded, int line,
                    int foldLevelNow, int foldLevelPrev, int token, int annotationLinesAdded);
    void onUpdateUI(int updated);
    void enableLineNumbersChanged(bool on);
    void fontChanged();
    void onFoldingChanged(bool on);
    void onWhiteSpaceVisibilityChanged(bool on);
    void onShowAnnotationsChanged(bool on);
    void onAutoCompleteApply(const QModelIndex& index);

protected:
    bool event(QEvent* e) override;
    // Tool-tip events arrive at the viewport, the widget under the pointer; they are handled as the
    // editor's own.
    bool viewportEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;

private:
    // After an edit that may have shortened the longest line: scrolled past every line on the
    // screen, the view comes back to them, and the scroll width follows the lines shown (no less
    // than the component's own).
    void fitHorizontalView();
    // Turns the change notifications off, or back on with one notification of no kind (which catches
    // up with what the edits changed) and quietlyModified().
    void silence();
    void speakAgain();
    // A mouse event whose point lies so far right of its line's end that the component would take
    // it for more virtual space than it accepts, moved left to a point that means the same to it.
    bool handOnWithinVirtualSpace(QEvent* e);
    // Where the text area begins in the viewport: past the margins.
    int textAreaStart() const;
    int documentLength() const;
    // Whether positions move by characters rather than bytes.
    bool countsCharacters() const;
    // The character that starts at the position (a null one at or past the end).
    QChar decodeAt(int position) const;
    // The point of the position in the viewport, moved down by its line's height.
    QPoint pointBelow(int position) const;
    void fitAutoCompleteView();
    // Shows what a contracted fold hid once its line no longer starts a fold.
    void showLinesOfLostFold(int line);
    void trackInsertion(int position, int length);
    void trackDeletion(int position, int length);
    void moveInsertedClosers(int position, int delta);
    void forgetClosersAwayFromCaret();
    bool stepOverInsertedCloser(const QKeyEvent* e);
    bool chooseOnlyEntry(const QKeyEvent* e);

    struct State;
    std::unique_ptr<State> d;
};
