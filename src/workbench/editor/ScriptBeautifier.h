#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <functional>

class QsciScintilla;

// Reformats the whole script of an editor in place: every attribute on a line of its own with
// single spaces around its "/" and "=", and expression lists laid out one statement a line, with
// "if"/"else" branches and "{ }" blocks indented by tabs. Tokens are known only by the styles the
// script's lexer wrote; nothing is parsed here.
//
// The work runs as timer steps on the GUI thread (three passes, then the wrap-up), and every token
// handled is followed by a short slice of event processing, so the workbench keeps painting and the
// user can stop it. All edits of a run form one undo step. While it runs, the editor is disabled and
// shows the wait cursor; an editor that had the keyboard focus when the run began has it back when
// the run ends, with its caret in view.
//
// A pass edits a copy of the editor's text and styles, and writes what it changed back in one
// replacement when it ends or is stopped. The component reports every single edit at a cost that
// grows with the text (and records it for undo): tens of thousands of small edits of a long script
// would take minutes to make and to undo.
//
// The passes only insert and remove whitespace, so the caret and the selections stay on the text
// they were on: each written-back pass puts them where its edits moved that text. The component
// itself would collapse what lies inside the replaced span to its start, leaving a selection that
// reaches from there to wherever its other end went, which the next key would replace.
class ScriptBeautifier : public QObject
{
    Q_OBJECT

public:
    // How the driver arms its next step: (delay in ms, context object, what to call). By default a
    // single-shot QTimer bound to the context; tests put their own in to see the delays.
    using SingleShot = std::function<void(int delayMs, QObject* context, std::function<void()> shot)>;

    explicit ScriptBeautifier(QsciScintilla* editor, QObject* parent = nullptr);
    // A run still going leaves the editor enabled and its undo group closed.
    ~ScriptBeautifier() override;

    // Starts a run when idle; does nothing while one runs.
    void start();
    // Ends a run: its edits so far stay (one undo step), the editor is enabled again, and completed()
    // follows shortly. Idle, it does nothing. Always true: the stop has taken effect.
    bool stop();
    bool isRunning() const { return m_state != 0; }

    void setSingleShot(SingleShot singleShot);

signals:
    // Once per run, at its end or after a stop.
    void completed();

public slots:
    // The step driver: one pass (or the wrap-up) per call.
    void startNextState();

private:
    void arm(int delayMs, std::function<void()> shot);
    // The short event-processing slice after each token. False when the pass must end at once: the
    // run was stopped or restarted, the editor went, or this object itself was deleted (the caller
    // then touches nothing of it).
    bool breathe(int run);
    void finishEditing();

    // The three passes; each walks the text from its end towards its start.
    bool assignmentSpacing(int run);
    bool attributeLines(int run);
    bool expressionLists(int run);
    // One expression list, from its "]" back to its "[".
    bool layOutList(int run, int open, int close);
    void layOutCondition(int open, int level);
    int conditionEnd(int open) const;
    // The depth that "if" and "else" without braces add to a token's line (before) and to the line after
    // it (after), by the token's position in the list between open and close.
    struct TokenDepth
    {
        int before;
        int after;
    };
    QHash<int, TokenDepth> unbracedDepths(int open, int close) const;

    // A pass's copy of the editor's text: taken when it begins, written back when it ends or stops.
    bool beginPass();
    void writeBack();
    // Where a position of the text the pass began with is in the pass's copy, through its edits;
    // endsSelection for the later end of a selection.
    int mapThroughEdits(int position, bool endsSelection) const;
    // At the end of a pass, whose edits may still be in progress in the views.
    void writeBackAndBreathe(int run);

    // What the passes read and write, in the copy.
    int length() const { return m_text.size(); }
    int styleAt(int position) const;
    char byteAt(int position) const;
    int characterLength(int position) const;
    QChar characterAt(int position) const;
    bool isLineBreakAt(int position) const;
    // The end of the whitespace run starting at position, and the start of the one ending there.
    int spaceRunEnd(int position) const;
    int spaceRunStart(int position) const;
    // The style-25 word ("if", "else") that begins at position, or empty.
    QString conditionalWordAt(int position) const;
    // Replaces [start, end) by text; an edit that would write what is there already is left out.
    void replace(int start, int end, const QString& text);
    void oneSpaceAfter(int position);
    void oneSpaceBefore(int position);

    // The pass's copy of the text with one style byte a position, and a gap (unused bytes) at the
    // place of the last edit. A pass edits from the end of the text towards its start, so an edit
    // moves the gap only as far as the pass got since the last one; replacing in one plain array
    // would move all the text after the edit, every time, which on a long script is quadratic.
    class PassText
    {
    public:
        void assign(const QByteArray& text, const QByteArray& styles);
        void clear();
        int size() const { return int(m_text.size()) - m_gapLength; }
        // position in [0, size()).
        char byteAt(int position) const { return m_text[physical(position)]; }
        char styleAt(int position) const { return m_styles[physical(position)]; }
        QByteArray mid(int start, int length) const;
        QByteArray text() const;
        // Replaces [start, end) by bytes, which take style 0.
        void replace(int start, int end, const QByteArray& bytes);

    private:
        int physical(int position) const { return position < m_gapStart ? position : position + m_gapLength; }
        void moveGap(int position);
        void growGap(int needed);

        QByteArray m_text;
        QByteArray m_styles;
        int m_gapStart = 0;
        int m_gapLength = 0;
    };

    QPointer<QsciScintilla> m_editor;
    // 0 idle; 1 to 3 a pass pending; 4 the wrap-up pending; 5 wrap-up done, completion pending.
    int m_state = 0;
    // Counts runs: a shot or a pass of an earlier run does nothing in a later one.
    int m_run = 0;
    // The "]" of the list being laid out, kept up to date as the edits before it move it.
    int m_listClose = -1;
    // Disabled, the editor lost the focus to whatever came next; only the editor that had it gets it
    // back, so that a focus the user had put elsewhere stays there.
    bool m_hadFocus = false;
    // The pass's copy (text and one style byte a position) and the text it was taken from.
    bool m_passActive = false;
    bool m_utf8 = true;
    // The script's own line break, which every break the passes make takes.
    bool m_crlf = false;
    PassText m_text;
    QByteArray m_original;
    // The pass's edits in the order made, each in the coordinates of the text it was made on.
    struct Edit
    {
        int start;
        int removed;
        int inserted;
    };
    QVector<Edit> m_edits;
    SingleShot m_singleShot;
};
