#include "workbench/editor/ScriptBeautifier.h"

#include "workbench/editor/EditorText.h"
#include "workbench/editor/LexerStyle.h"
#include "workbench/editor/StyleDocument.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <cstring>

#include <Qsci/qsciscintilla.h>

namespace {

// States of a run.
enum State {
    Idle = 0,
    SpacingPending = 1,
    LinesPending = 2,
    ListsPending = 3,
    WrapUpPending = 4,
    WrappedUp = 5,
};

// Between the steps of a run: the workbench paints and takes commands meanwhile.
constexpr int stepGapMs = 50;
// How long the event processing after each token may take at most.
constexpr int sliceMs = 1;

QString makeIndent(int tabs)
{
    return QString(qMax(tabs, 0), QLatin1Char('\t'));
}

QString lineBreak(int tabs)
{
    return QLatin1Char('\n') + makeIndent(tabs);
}

// The words "if" and "else" are all the letters the lists' style-25 tokens hold.
bool isWordByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The editor's selections: a rectangle by its two corners, others each by its anchor and caret.
struct Selections
{
    bool rectangular = false;
    QVector<QPair<int, int>> ranges;
    int main = 0;
    int anchorVirtualSpace = 0;
    int caretVirtualSpace = 0;
};

Selections selectionsOf(const QsciScintilla& editor)
{
    Selections selections;
    if (editor.SendScintilla(QsciScintillaBase::SCI_SELECTIONISRECTANGLE)) {
        selections.rectangular = true;
        selections.ranges << qMakePair(int(editor.SendScintilla(QsciScintillaBase::SCI_GETRECTANGULARSELECTIONANCHOR)),
                                       int(editor.SendScintilla(QsciScintillaBase::SCI_GETRECTANGULARSELECTIONCARET)));
        selections.anchorVirtualSpace =
            int(editor.SendScintilla(QsciScintillaBase::SCI_GETRECTANGULARSELECTIONANCHORVIRTUALSPACE));
        selections.caretVirtualSpace =
            int(editor.SendScintilla(QsciScintillaBase::SCI_GETRECTANGULARSELECTIONCARETVIRTUALSPACE));
        return selections;
    }
    const int count = int(editor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONS));
    for (unsigned long i = 0; i < (unsigned long)count; ++i)
        selections.ranges << qMakePair(int(editor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONNANCHOR, i)),
                                       int(editor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONNCARET, i)));
    selections.main = int(editor.SendScintilla(QsciScintillaBase::SCI_GETMAINSELECTION));
    return selections;
}

void setSelections(QsciScintilla& editor, const Selections& selections)
{
    if (selections.ranges.isEmpty())
        return;
    if (selections.rectangular) {
        const QPair<int, int> corners = selections.ranges.first();
        editor.SendScintilla(QsciScintillaBase::SCI_SETRECTANGULARSELECTIONANCHOR, (unsigned long)corners.first);
        editor.SendScintilla(QsciScintillaBase::SCI_SETRECTANGULARSELECTIONCARET, (unsigned long)corners.second);
        editor.SendScintilla(QsciScintillaBase::SCI_SETRECTANGULARSELECTIONANCHORVIRTUALSPACE,
                             (unsigned long)selections.anchorVirtualSpace);
        editor.SendScintilla(QsciScintillaBase::SCI_SETRECTANGULARSELECTIONCARETVIRTUALSPACE,
                             (unsigned long)selections.caretVirtualSpace);
        return;
    }
    for (int i = 0; i < selections.ranges.size(); ++i) {
        editor.SendScintilla(QsciScintillaBase::SCI_SETSELECTIONNANCHOR, (unsigned long)i, long(selections.ranges[i].first));
        editor.SendScintilla(QsciScintillaBase::SCI_SETSELECTIONNCARET, (unsigned long)i, long(selections.ranges[i].second));
    }
    // Setting the main one through these (which leave the view where it is) also tells the
    // editor's listeners whether text is selected.
    const QPair<int, int> main = selections.ranges.value(selections.main, selections.ranges.first());
    editor.SendScintilla(QsciScintillaBase::SCI_SETANCHOR, (unsigned long)main.first);
    editor.SendScintilla(QsciScintillaBase::SCI_SETCURRENTPOS, (unsigned long)main.second);
}

} // namespace

ScriptBeautifier::ScriptBeautifier(QsciScintilla* editor, QObject* parent) : QObject(parent), m_editor(editor)
{
    m_singleShot = [](int delayMs, QObject* context, std::function<void()> shot) {
        QTimer::singleShot(delayMs, context, std::move(shot));
    };
}

ScriptBeautifier::~ScriptBeautifier()
{
    // Gone mid-run (its owner went during a pass): the editor must not stay disabled with an open
    // undo group.
    if (m_state != Idle && m_state != WrappedUp) {
        writeBack();
        finishEditing();
    }
}

void ScriptBeautifier::setSingleShot(SingleShot singleShot)
{
    m_singleShot = std::move(singleShot);
}

void ScriptBeautifier::arm(int delayMs, std::function<void()> shot)
{
    m_singleShot(delayMs, this, std::move(shot));
}

void ScriptBeautifier::start()
{
    if (m_state != Idle)
        return;
    m_state = SpacingPending;
    const int run = ++m_run;
    if (m_editor) {
        // The window's focus, whether or not the window is the active one.
        QWidget* focus = m_editor->window()->focusWidget();
        m_hadFocus = focus && (focus == m_editor || m_editor->isAncestorOf(focus));
        m_editor->SendScintilla(QsciScintillaBase::SCI_SETCURSOR, long(QsciScintillaBase::SC_CURSORWAIT));
        m_editor->setEnabled(false);
        m_editor->beginUndoAction();
    }
    arm(0, [this, run] {
        if (m_run == run)
            startNextState();
    });
}

bool ScriptBeautifier::stop()
{
    if (m_state == Idle)
        return true;
    const bool wrappedUp = m_state == WrappedUp;
    m_state = Idle;
    // A pass in progress ends after its current token: what it did so far goes into the text.
    writeBack();
    if (!wrappedUp)
        finishEditing();
    arm(wrappedUp ? 1 : 5, [this] { emit completed(); });
    return true;
}

void ScriptBeautifier::finishEditing()
{
    if (!m_editor)
        return;
    m_editor->endUndoAction();
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETCURSOR, long(QsciScintillaBase::SC_CURSORNORMAL));
    m_editor->setEnabled(true);
    if (m_hadFocus) {
        m_hadFocus = false;
        m_editor->setFocus(Qt::OtherFocusReason);
        m_editor->ensureCursorVisible();
    }
}

void ScriptBeautifier::startNextState()
{
    const int run = m_run;
    QPointer<ScriptBeautifier> self(this);
    switch (m_state) {
    case SpacingPending:
        m_state = LinesPending;
        if (beginPass() && assignmentSpacing(run))
            writeBackAndBreathe(run);
        break;
    case LinesPending:
        m_state = ListsPending;
        if (beginPass() && attributeLines(run))
            writeBackAndBreathe(run);
        break;
    case ListsPending:
        m_state = WrapUpPending;
        if (beginPass() && expressionLists(run))
            writeBackAndBreathe(run);
        break;
    case WrapUpPending:
        m_state = WrappedUp;
        finishEditing();
        break;
    case WrappedUp:
        stop();
        return;
    default:
        return;
    }
    // The pass may have seen this object go, or the run stopped or replaced by another.
    if (!self || m_run != run || m_state == Idle)
        return;
    arm(stepGapMs, [this, run] {
        if (m_run == run)
            startNextState();
    });
}

bool ScriptBeautifier::breathe(int run)
{
    QPointer<ScriptBeautifier> self(this);
    QCoreApplication::processEvents(QEventLoop::AllEvents, sliceMs);
    if (!self)
        return false;
    // Stopped (the stop wrote the pass's edits back) or restarted; or the editor went with the text.
    if (m_run != run || m_state == Idle)
        return false;
    if (!m_editor) {
        m_passActive = false;
        return false;
    }
    return true;
}

void ScriptBeautifier::writeBackAndBreathe(int run)
{
    writeBack();
    // What a long text's replacement sets off in the views (their layouts, a refreshed outline) gets
    // its own turn of the event loop rather than one that follows the replacement's.
    breathe(run);
}

// ---- the pass's copy ----

bool ScriptBeautifier::beginPass()
{
    if (!m_editor)
        return false;
    // Whatever is not styled yet is styled now: the passes know tokens only by their styles.
    const long endStyled = long(m_editor->SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED));
    m_editor->SendScintilla(QsciScintillaBase::SCI_COLOURISE, (unsigned long)endStyled, -1L);
    const int size = int(m_editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
    m_original = editorBytes(m_editor, 0, size);
    m_text.assign(m_original, EditorStyleDocument(m_editor).styles(0, size));
    m_utf8 = m_editor->isUtf8();
    const int firstBreak = m_original.indexOf('\n');
    m_crlf = firstBreak > 0 ? m_original.at(firstBreak - 1) == '\r' : m_editor->eolMode() == QsciScintilla::EolWindows;
    m_listClose = -1;
    m_edits.clear();
    m_passActive = true;
    return true;
}

void ScriptBeautifier::writeBack()
{
    if (!m_passActive)
        return;
    m_passActive = false;
    const QByteArray text = m_text.text();
    m_text.clear();
    if (!m_editor || text == m_original) {
        m_edits.clear();
        return;
    }
    // Read now rather than when the pass began: whatever moved them meanwhile (the editor takes no
    // keys, but a click in the explorer goes to an element) is where the user wants them.
    Selections selections = selectionsOf(*m_editor);
    for (QPair<int, int>& range : selections.ranges) {
        // A selection takes in no whitespace that is only added at its ends.
        const bool backwards = range.second < range.first;
        range = qMakePair(mapThroughEdits(range.first, backwards),
                          mapThroughEdits(range.second, range.first < range.second));
    }
    m_edits.clear();
    // Only the span between the first and the last difference is replaced.
    const int oldSize = m_original.size();
    const int newSize = text.size();
    int prefix = 0;
    while (prefix < oldSize && prefix < newSize && m_original[prefix] == text[prefix])
        ++prefix;
    int suffix = 0;
    while (suffix < oldSize - prefix && suffix < newSize - prefix
           && m_original[oldSize - 1 - suffix] == text[newSize - 1 - suffix])
        ++suffix;
    const QByteArray middle = text.mid(prefix, newSize - prefix - suffix);
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, (unsigned long)prefix, long(oldSize - suffix));
    m_editor->SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, (unsigned long)middle.size(), middle.constData());
    m_original.clear();
    setSelections(*m_editor, selections);
}

// A position in whitespace that an edit replaces keeps its distance from the text before it, as far
// as the new whitespace reaches; one right before the text after it stays right before that text. So
// a caret at a token stays at it, and a selection keeps the tokens it held. Where whitespace is only
// inserted, the position goes after it unless it ends a selection.
int ScriptBeautifier::mapThroughEdits(int position, bool endsSelection) const
{
    for (const Edit& edit : m_edits) {
        const int end = edit.start + edit.removed;
        if (position < edit.start || (endsSelection && position == edit.start))
            continue;
        if (position >= end)
            position += edit.inserted - edit.removed;
        else
            position = edit.start + qMin(position - edit.start, edit.inserted);
    }
    return position;
}

int ScriptBeautifier::styleAt(int position) const
{
    return position >= 0 && position < length() ? quint8(m_text.styleAt(position)) & ScriptStyle::mask : 0;
}

char ScriptBeautifier::byteAt(int position) const
{
    return position >= 0 && position < length() ? m_text.byteAt(position) : '\0';
}

int ScriptBeautifier::characterLength(int position) const
{
    const uchar lead = uchar(byteAt(position));
    int n = 1;
    if (m_utf8 && lead >= 0xC0)
        n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return qMin(n, qMax(1, length() - position));
}

QChar ScriptBeautifier::characterAt(int position) const
{
    if (position < 0 || position >= length())
        return QChar();
    const uchar lead = uchar(m_text.byteAt(position));
    if (!m_utf8 || lead < 0x80)
        return QChar(lead);
    const QString decoded = QString::fromUtf8(m_text.mid(position, characterLength(position)));
    return decoded.size() == 1 ? decoded[0] : QChar();
}

bool ScriptBeautifier::isLineBreakAt(int position) const
{
    const char c = byteAt(position);
    return c == '\n' || c == '\r';
}

int ScriptBeautifier::spaceRunEnd(int position) const
{
    int end = position;
    while (end < length() && characterAt(end).isSpace())
        end += characterLength(end);
    return end;
}

int ScriptBeautifier::spaceRunStart(int position) const
{
    int start = position;
    while (start > 0) {
        int before = start - 1;
        while (m_utf8 && before > 0 && start - before < 4 && (uchar(m_text.byteAt(before)) & 0xC0) == 0x80)
            --before;
        if (!characterAt(before).isSpace())
            break;
        start = before;
    }
    return start;
}

QString ScriptBeautifier::conditionalWordAt(int position) const
{
    QByteArray word;
    for (int p = position; styleAt(p) == ScriptStyle::Conditional && isWordByte(byteAt(p)); ++p)
        word += byteAt(p);
    return QString::fromLatin1(word).toLower();
}

// Inserted text has no style yet (0), as in the editor until its lexer comes by.
void ScriptBeautifier::replace(int start, int end, const QString& text)
{
    QByteArray bytes = m_utf8 ? text.toUtf8() : text.toLatin1();
    if (m_crlf)
        bytes.replace("\n", "\r\n");
    if (m_text.mid(start, end - start) == bytes)
        return;
    m_text.replace(start, end, bytes);
    m_edits.append({start, end - start, int(bytes.size())});
    if (start < m_listClose)
        m_listClose += bytes.size() - (end - start);
}

// One space after the token that ends before position: a space already there stays and any further
// whitespace goes; other whitespace becomes one space; none gets one.
void ScriptBeautifier::oneSpaceAfter(int position)
{
    const int end = spaceRunEnd(position);
    if (end > position && byteAt(position) == ' ')
        replace(position + 1, end, QString());
    else
        replace(position, end, QStringLiteral(" "));
}

// The mirror image, before the token at position.
void ScriptBeautifier::oneSpaceBefore(int position)
{
    const int start = spaceRunStart(position);
    if (start < position && byteAt(position - 1) == ' ')
        replace(start, position - 1, QString());
    else
        replace(start, position, QStringLiteral(" "));
}

// ---- the pass's copy with its gap ----

void ScriptBeautifier::PassText::assign(const QByteArray& text, const QByteArray& styles)
{
    m_text = text;
    m_styles = styles;
    m_styles.resize(m_text.size());
    m_gapStart = m_text.size();
    m_gapLength = 0;
}

void ScriptBeautifier::PassText::clear()
{
    m_text.clear();
    m_styles.clear();
    m_gapStart = m_gapLength = 0;
}

QByteArray ScriptBeautifier::PassText::mid(int start, int length) const
{
    start = qBound(0, start, size());
    length = qBound(0, length, size() - start);
    if (start + length <= m_gapStart)
        return m_text.mid(start, length);
    if (start >= m_gapStart)
        return m_text.mid(start + m_gapLength, length);
    return m_text.mid(start, m_gapStart - start) + m_text.mid(m_gapStart + m_gapLength, start + length - m_gapStart);
}

QByteArray ScriptBeautifier::PassText::text() const
{
    return mid(0, size());
}

void ScriptBeautifier::PassText::replace(int start, int end, const QByteArray& bytes)
{
    growGap(bytes.size() - (end - start));
    moveGap(end);
    // The replaced bytes join the gap, and the new ones are taken from its start.
    m_gapStart = start;
    m_gapLength += end - start;
    std::copy(bytes.cbegin(), bytes.cend(), m_text.begin() + start);
    std::fill_n(m_styles.begin() + start, bytes.size(), '\0');
    m_gapStart += bytes.size();
    m_gapLength -= bytes.size();
}

void ScriptBeautifier::PassText::moveGap(int position)
{
    char* text = m_text.data();
    char* styles = m_styles.data();
    if (position < m_gapStart) {
        const int count = m_gapStart - position;
        std::memmove(text + position + m_gapLength, text + position, size_t(count));
        std::memmove(styles + position + m_gapLength, styles + position, size_t(count));
    } else if (position > m_gapStart) {
        const int count = position - m_gapStart;
        std::memmove(text + m_gapStart, text + m_gapStart + m_gapLength, size_t(count));
        std::memmove(styles + m_gapStart, styles + m_gapStart + m_gapLength, size_t(count));
    }
    m_gapStart = position;
}

void ScriptBeautifier::PassText::growGap(int needed)
{
    if (needed <= m_gapLength)
        return;
    // Grown by a share of the text, so that a pass that inserts all along moves the text after the
    // gap a few times only.
    const int added = qMax(needed - m_gapLength, size() / 8 + 4096);
    const int after = int(m_text.size()) - m_gapStart - m_gapLength;
    m_text.resize(m_text.size() + added);
    m_styles.resize(m_styles.size() + added);
    char* text = m_text.data();
    char* styles = m_styles.data();
    const int from = m_gapStart + m_gapLength;
    std::memmove(text + from + added, text + from, size_t(after));
    std::memmove(styles + from + added, styles + from, size_t(after));
    m_gapLength += added;
}

// ---- the passes ----

// Pass 1: each attribute's "=" (the last character of a style-10 run) gets one space on each side.
bool ScriptBeautifier::assignmentSpacing(int run)
{
    int pos = length() - 1;
    while (pos > 0) {
        if (styleAt(pos) != ScriptStyle::AttributeEquals) {
            --pos;
            continue;
        }
        int next = pos - 1;
        if (byteAt(pos) == '=') {
            const int spaceStart = spaceRunStart(pos);
            oneSpaceAfter(pos + 1);
            oneSpaceBefore(pos);
            next = spaceStart - 1;
        }
        while (next > 0 && styleAt(next) == ScriptStyle::AttributeEquals)
            --next;
        pos = next;
        if (!breathe(run))
            return false;
    }
    return true;
}

// Pass 2: each attribute's "/" gets one space after it and starts a line of its own.
bool ScriptBeautifier::attributeLines(int run)
{
    int pos = length() - 1;
    while (pos > 0) {
        if (styleAt(pos) != ScriptStyle::AttributeSlash || byteAt(pos) != '/') {
            --pos;
            continue;
        }
        oneSpaceAfter(pos + 1);
        int resume = pos;
        if (!isLineBreakAt(pos - 1)) {
            if (spaceRunStart(pos) < pos) {
                // Indentation and blank lines above an attribute that does not start its line go.
                resume = spaceRunStart(pos);
                replace(resume, pos, QStringLiteral("\n"));
            } else {
                replace(pos, pos, QStringLiteral("\n"));
            }
        }
        pos = resume - 1;
        if (!breathe(run))
            return false;
    }
    return true;
}

// Pass 3: each expression list from its "[" to the first "]" after it.
bool ScriptBeautifier::expressionLists(int run)
{
    const int passLength = length();
    int bound = passLength;
    int pos = passLength - 1;
    while (pos > 0) {
        if (styleAt(pos) != ScriptStyle::ExpressionListOpen || byteAt(pos) != '[') {
            --pos;
            continue;
        }
        const int open = pos;
        int close = -1;
        for (int p = open + 1; p < bound; ++p) {
            if (styleAt(p) == ScriptStyle::ExpressionListClose && byteAt(p) == ']') {
                close = p;
                break;
            }
        }
        if (close < 0)
            qDebug().noquote() << "We didn't find an end for the current expression list! Punting!";
        else if (!layOutList(run, open, close))
            return false;
        // Lists do not nest: the next one (before this) ends before this one begins.
        bound = open;
        if (!breathe(run))
            return false;
        pos = open - 1;
        while (pos > 0 && styleAt(pos) == ScriptStyle::ExpressionListOpen)
            --pos;
    }
    return true;
}

bool ScriptBeautifier::layOutList(int run, int open, int close)
{
    enum Token { None, Semicolon, If, Else, OpenBrace, CloseBrace };

    m_listClose = close;
    const QHash<int, TokenDepth> depths = unbracedDepths(open, close);
    // The break before the token at next, which closes a block or the list, or starts a statement at
    // the depth given.
    const auto breakBefore = [&](int next, int level, int statementDepth) {
        const char c = byteAt(next);
        if (c == ']')
            return lineBreak(level - 1);
        if (c == '}')
            return lineBreak(level - 1 + depths.value(next).before);
        return lineBreak(level + statementDepth);
    };
    int level = 1;
    bool started = false;
    int pos = close - 1;
    while (pos > open) {
        const int style = styleAt(pos);
        const char c = byteAt(pos);
        Token token = None;
        int tokenStart = pos;
        if (style == ScriptStyle::BlockOpen && c == '{') {
            token = OpenBrace;
        } else if (style == ScriptStyle::BlockClose && c == '}') {
            token = CloseBrace;
        } else if (style == ScriptStyle::Conditional && c == ';') {
            token = Semicolon;
        } else if (style == ScriptStyle::Conditional && isWordByte(c)) {
            while (tokenStart - 1 > open && styleAt(tokenStart - 1) == ScriptStyle::Conditional
                   && isWordByte(byteAt(tokenStart - 1)))
                --tokenStart;
            // The language reads "IF" and "Else" as it reads "if" and "else".
            const QByteArray word = m_text.mid(tokenStart, pos + 1 - tokenStart).toLower();
            token = word == "if" ? If : word == "else" ? Else : None;
        }
        if (token == None) {
            pos = tokenStart - 1;
            continue;
        }

        if (!started) {
            started = true;
            if (!isLineBreakAt(m_listClose - 1))
                replace(m_listClose, m_listClose, QStringLiteral("\n"));
        }

        const int tokenEnd = pos + 1;
        const TokenDepth depth = depths.value(tokenStart);
        int resume = tokenStart;
        switch (token) {
        case Semicolon: {
            const int end = spaceRunEnd(tokenEnd);
            if (end > tokenEnd)
                replace(tokenEnd, end, breakBefore(end, level, depth.after));
            else
                replace(tokenEnd, tokenEnd, lineBreak(level + depth.after));
            break;
        }
        case If: {
            const int end = spaceRunEnd(tokenEnd);
            if (end > tokenEnd || byteAt(tokenEnd) == '(') {
                replace(tokenEnd, end, QStringLiteral(" "));
                layOutCondition(tokenEnd + 1, level + depth.before);
            }
            const int spaceStart = spaceRunStart(tokenStart);
            if (spaceStart < tokenStart) {
                const bool afterElse = spaceStart - 1 > open && styleAt(spaceStart - 1) == ScriptStyle::Conditional
                                       && byteAt(spaceStart - 1) == 'e';
                replace(spaceStart, tokenStart, afterElse ? QStringLiteral(" ") : lineBreak(level + depth.before));
                resume = spaceStart;
            } else {
                replace(tokenStart, tokenStart, lineBreak(level + depth.before));
            }
            break;
        }
        case Else: {
            const int end = spaceRunEnd(tokenEnd);
            const bool joined = byteAt(end) == '{' || conditionalWordAt(end) == QLatin1String("if");
            replace(tokenEnd, end, joined ? QStringLiteral(" ") : lineBreak(level + 1 + depth.before));
            const int spaceStart = spaceRunStart(tokenStart);
            const bool afterBrace = spaceStart > 0 && byteAt(spaceStart - 1) == '}';
            replace(spaceStart, tokenStart, afterBrace ? QStringLiteral(" ") : lineBreak(level + depth.before));
            resume = spaceStart;
            break;
        }
        case OpenBrace: {
            const int end = spaceRunEnd(tokenEnd);
            const char next = byteAt(end);
            // An empty block written "{}" stays together.
            if (end > tokenEnd || next != '}')
                replace(tokenEnd, end, breakBefore(end, level, depth.after));
            --level;
            break;
        }
        case CloseBrace: {
            if (byteAt(tokenEnd) != ';') {
                const int end = spaceRunEnd(tokenEnd);
                if (conditionalWordAt(end) == QLatin1String("else")) {
                    replace(tokenEnd, end, QStringLiteral(" "));
                } else if (styleAt(end) != ScriptStyle::Conditional) {
                    replace(tokenEnd, end, breakBefore(end, level, depth.after));
                }
            }
            const int spaceStart = spaceRunStart(tokenStart);
            if (spaceStart < tokenStart) {
                replace(spaceStart, tokenStart, lineBreak(level + depth.before));
                resume = spaceStart;
            } else if (!(styleAt(tokenStart - 1) == ScriptStyle::BlockOpen && byteAt(tokenStart - 1) == '{')) {
                replace(tokenStart, tokenStart, lineBreak(level + depth.before));
            }
            ++level;
            break;
        }
        case None:
            break;
        }
        pos = resume - 1;
        if (!breathe(run))
            return false;
    }

    if (started) {
        // The list's first line is indented by exactly one tab.
        replace(open + 1, spaceRunEnd(open + 1), QStringLiteral("\n\t"));
    }
    return true;
}

// The end of the condition after an "if": the position after the ")" that closes its "(", strings and "~"
// escapes skipped; -1 without one before the list's end.
int ScriptBeautifier::conditionEnd(int open) const
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (int p = open; p < m_listClose; ++p) {
        const char c = byteAt(p);
        if (c == '~') {
            escaped = !escaped;
        } else if (c == '"') {
            if (escaped)
                escaped = false;
            else
                inString = !inString;
        } else if (c == '(' || c == ')') {
            if (inString || escaped)
                escaped = false;
            else if (c == '(')
                ++depth;
            else if (--depth == 0)
                return p + 1;
        }
    }
    return -1;
}

// The condition after an "if": the statement after it goes on its own, deeper line, or a "{" joins it
// on the same one; without a closing ")" before the list's end nothing changes.
void ScriptBeautifier::layOutCondition(int open, int level)
{
    const int after = conditionEnd(open);
    if (after < 0 || byteAt(after) == ';')
        return;
    const int end = spaceRunEnd(after);
    if (byteAt(end) == ';')
        return;
    replace(after, end, byteAt(end) == '{' ? QStringLiteral(" ") : lineBreak(level + 1));
}

// An "if" or "else" without braces nests what follows it one step deeper, however many come in a row,
// and an "else" belongs to the nearest "if" before it that has none: these depths, which the braces do
// not show, by the position of each token that starts or ends a line.
QHash<int, ScriptBeautifier::TokenDepth> ScriptBeautifier::unbracedDepths(int open, int close) const
{
    struct Frame
    {
        int base = 0;
        int current = 0;
        QVector<std::pair<bool, int>> bodies; // (is an "if", its depth) for each open body without braces
    };
    QHash<int, TokenDepth> depths;
    QVector<Frame> frames(1);
    int braceOwner = -1;
    int closedOwner = -1;
    int semicolonBeforeElse = -1;
    for (int pos = open + 1; pos < close; ++pos) {
        const int style = styleAt(pos);
        const char c = byteAt(pos);
        if (QChar::isSpace(uchar(c)))
            continue;
        Frame& frame = frames.last();
        const int closedBefore = closedOwner;
        closedOwner = -1;
        const int semicolonBefore = semicolonBeforeElse;
        semicolonBeforeElse = -1;
        if (style == ScriptStyle::BlockOpen && c == '{') {
            Frame inner;
            inner.base = inner.current = braceOwner >= 0 ? braceOwner : frame.current;
            braceOwner = -1;
            depths.insert(pos, {inner.base, inner.base});
            frames.append(inner);
        } else if (style == ScriptStyle::BlockClose && c == '}') {
            if (frames.size() == 1)
                continue;
            const int base = frame.base;
            frames.removeLast();
            depths.insert(pos, {base, frames.last().current});
            closedOwner = base;
        } else if (style == ScriptStyle::Conditional && c == ';') {
            // A ";" ends the bodies without braces, but an "else" straight after it still belongs to
            // the nearest "if" among them, as the language runs it: they stay open for that "else".
            // After a block ("}; else") the ";" ends the whole chain: the language refuses that "else",
            // which belongs to no "if".
            if (closedBefore < 0 && conditionalWordAt(spaceRunEnd(pos + 1)) == QLatin1String("else"))
                semicolonBeforeElse = pos;
            else
                frame.bodies.clear();
            frame.current = frame.base;
            depths.insert(pos, {frame.base, frame.base});
        } else if (style == ScriptStyle::Conditional && isWordByte(c)) {
            int end = pos;
            while (end + 1 < close && styleAt(end + 1) == ScriptStyle::Conditional && isWordByte(byteAt(end + 1)))
                ++end;
            const QByteArray word = m_text.mid(pos, end + 1 - pos).toLower();
            int depth = frame.current;
            int body = -1;
            if (word == "if") {
                body = conditionEnd(end + 1);
            } else if (word == "else") {
                if (closedBefore >= 0) {
                    depth = closedBefore;
                } else {
                    while (!frame.bodies.isEmpty() && !frame.bodies.last().first)
                        frame.bodies.removeLast();
                    if (!frame.bodies.isEmpty()) {
                        depth = frame.bodies.last().second;
                        frame.bodies.removeLast();
                    }
                }
                // The line after that ";" is this "else"'s own.
                if (semicolonBefore >= 0)
                    depths[semicolonBefore].after = depth;
                body = end + 1;
            }
            depths.insert(pos, {depth, depth + 1});
            if (body >= 0) {
                const int next = spaceRunEnd(body);
                if (byteAt(next) == '{') {
                    braceOwner = depth;
                } else if (word == "else" && conditionalWordAt(next) == QLatin1String("if")) {
                    frame.current = depth;
                } else {
                    frame.bodies.append({word == "if", depth});
                    frame.current = depth + 1;
                }
            }
            pos = end;
        }
    }
    return depths;
}
