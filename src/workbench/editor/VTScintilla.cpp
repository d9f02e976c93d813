#include "workbench/editor/VTScintilla.h"

#include "workbench/VTConfig.h"
#include "workbench/editor/ScriptController.h"
#include "workbench/editor/EditorText.h"
#include "workbench/editor/VTSciTip.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QStack>
#include <QVector>
#include <QStringList>

#include <Qsci/qscilexer.h>

namespace {

// The notifications the editor and the component itself act on: text changes (for the model and the
// completion) and fold changes (the fold margin). The component sends every other kind too unless
// told otherwise, one per styled run among them, which costs more the longer the script.
// Container notifications come only from the marks of quiet edits.
constexpr int kModificationMask = QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_MOD_DELETETEXT
                                  | QsciScintillaBase::SC_MOD_CHANGEFOLD | QsciScintillaBase::SC_MOD_CONTAINER;

// The undo action that opens and closes a quiet edit's step: whichever end an undo or a redo meets
// first, the rest of the step is replayed without notifications.
constexpr unsigned long kQuietEditMark = 0x51E7;

// The component aborts on a point that it measures as 800,000 blanks or more past its line's end,
// which a view scrolled to the end of a line of a megabyte makes of a point over a short line.
// Points further right than this are moved in; they select the line's end all the same.
constexpr int kVirtualSpaceLimit = 100000;

// The longest line whose width the view's fit measures: measuring lays out the whole line, which for
// a line of megabytes takes a second, after every edit.
constexpr int kMeasuredLineBytes = 20000;

} // namespace

struct VTScintilla::State
{
    // Guarded: the controller owns the editor, but deletes it first of all its parts.
    QPointer<ScriptController> controller;
    bool undoAvailable = false;
    bool redoAvailable = false;
    int highlightIndicator = -1;
    VTSciTip* tip = nullptr;
    VTSciAutoCompleteView* view = nullptr;
    VTSciAutoCompleteModel* model = nullptr;
    QSortFilterProxyModel* proxy = nullptr;
    // An edit may have shortened the longest line; the view is fitted once the edit is over.
    bool horizontalFitPending = false;
    // The notification mask while a quiet edit, or its undo or redo, has them off; -1 otherwise.
    long quietMask = -1;
    // The component's own scroll width, which the fit keeps as the least: an ordinary script keeps
    // the scroll bar it always had.
    int baseScrollWidth = 0;
    int startPosition = -1;
    // What was typed since the start, and its length in positions: the list's range in the document
    // is [startPosition, startPosition + typedLength].
    QString typedText;
    int typedLength = 0;
    bool active = false;
    // Closers the editor put after the caret itself while the opener was typed, innermost last. A
    // typed closer in front of one steps over it, so the user who types both ends of a pair gets one
    // pair; the record goes as soon as the caret leaves [from, at] or the text around it changes.
    struct InsertedCloser
    {
        int from; // where the caret stood after the insertion
        int at;   // the closer's position
        char character;
        // The closer went onto a line below the caret: the blanks and line breaks in front of it
        // are the editor's, and a closer typed at their start steps over them too.
        bool ownLine;
    };
    QVector<InsertedCloser> closers;
};

VTScintilla::VTScintilla(ScriptController* controller, QWidget* parent) : QsciScintilla(parent), d(std::make_unique<State>())
{
    d->controller = controller;
    d->undoAvailable = isUndoAvailable();
    d->redoAvailable = isRedoAvailable();
    setUtf8(true);
    SendScintilla(SCI_SETMODEVENTMASK, kModificationMask);
    d->baseScrollWidth = int(SendScintilla(SCI_GETSCROLLWIDTH));

    d->highlightIndicator = indicatorDefine(BoxIndicator);
    SendScintilla(SCI_INDICSETFORE, (unsigned long)d->highlightIndicator, QColor(Qt::darkYellow));
    SendScintilla(SCI_INDICSETALPHA, (unsigned long)d->highlightIndicator, 255L);

    SendScintilla(SCI_CALLTIPSETBACK, QColor(QStringLiteral("#FAFAFA")));
    SendScintilla(SCI_CALLTIPSETFOREHLT, QColor(QStringLiteral("#7f7f7f")));
    SendScintilla(SCI_CALLTIPSETFORE, QColor(Qt::black));

    setAnnotationDisplay(AnnotationHidden);
    setAutoCompletionFillupsEnabled(false);

    d->tip = new VTSciTip(this, editorFont());
    connect(d->tip, &VTSciTip::clicked, this, &VTScintilla::tipClicked);
    d->model = new VTSciAutoCompleteModel(this);
    d->proxy = new QSortFilterProxyModel(this);
    d->proxy->setSourceModel(d->model);

    VTConfig* config = VTConfig::instance();
    connect(config, &VTConfig::EnableLineNumbersChanged, this, &VTScintilla::enableLineNumbersChanged);
    connect(config, &VTConfig::ScriptEditorFontFamilyChanged, this, &VTScintilla::fontChanged);
    connect(config, &VTConfig::ScriptEditorFontSizeChanged, this, &VTScintilla::fontChanged);
    connect(config, &VTConfig::EnableFoldingChanged, this, &VTScintilla::onFoldingChanged);
    connect(config, &VTConfig::ViewWhiteSpaceChanged, this, &VTScintilla::onWhiteSpaceVisibilityChanged);
    connect(config, &VTConfig::ShowAnnotationsChanged, this, &VTScintilla::onShowAnnotationsChanged);

    enableLineNumbersChanged(config->value(VTConfig::EnableLineNumbers).toBool());
    fontChanged();
    onFoldingChanged(config->value(VTConfig::EnableFolding).toBool());
    onWhiteSpaceVisibilityChanged(config->value(VTConfig::ViewWhiteSpace).toBool());
    onShowAnnotationsChanged(config->value(VTConfig::ShowAnnotations).toBool());
    setAutoCompletionUseSingle(AcusNever);
    // These are read once: a change reaches the documents opened afterwards.
    setTabWidth(config->tabWidth());
    setAutoIndent(config->value(VTConfig::EnableIndent).toBool());
    setEolVisibility(config->value(VTConfig::ViewEOL).toBool());
    setIndentationGuides(config->value(VTConfig::ShowIndentationGuides).toBool());
    setWrapMode(config->value(VTConfig::WordWrap).toBool() ? WrapWord : WrapNone);

    connect(this, &QsciScintillaBase::SCN_MODIFIED, this, &VTScintilla::onModified);
    connect(this, &QsciScintillaBase::SCN_UPDATEUI, this, &VTScintilla::onUpdateUI);
    connect(this, &QsciScintillaBase::SCN_CHARADDED, this, &VTScintilla::charAdded);
}

VTScintilla::~VTScintilla() = default;

ScriptController* VTScintilla::controller() const
{
    return d->controller;
}

int VTScintilla::documentLength() const
{
    return int(SendScintilla(SCI_GETLENGTH));
}

bool VTScintilla::countsCharacters() const
{
    return isUtf8();
}

QString VTScintilla::text(int start, int end) const
{
    if (end == -1)
        end = documentLength();
    if (start < 0 || end <= start)
        return QString();
    const QByteArray bytes = editorBytes(this, start, end);
    // By size: the QByteArray forms stop at a NUL, which a document may hold.
    return isUtf8() ? QString::fromUtf8(bytes.constData(), bytes.size())
                    : QString::fromLatin1(bytes.constData(), bytes.size());
}

int VTScintilla::lineStartPosition(int position) const
{
    return int(SendScintilla(SCI_POSITIONFROMLINE, SendScintilla(SCI_LINEFROMPOSITION, (unsigned long)position)));
}

QString VTScintilla::wordAt(int position) const
{
    const int start = int(SendScintilla(SCI_WORDSTARTPOSITION, (unsigned long)position, 1L));
    const int end = int(SendScintilla(SCI_WORDENDPOSITION, (unsigned long)position, 1L));
    return text(start, end);
}

QPoint VTScintilla::pointBelow(int position) const
{
    const int line = int(SendScintilla(SCI_LINEFROMPOSITION, (unsigned long)position));
    return QPoint(int(SendScintilla(SCI_POINTXFROMPOSITION, 0UL, long(position))),
                  int(SendScintilla(SCI_POINTYFROMPOSITION, 0UL, long(position)))
                      + int(SendScintilla(SCI_TEXTHEIGHT, (unsigned long)line)));
}

QChar VTScintilla::decodeAt(int position) const
{
    if (position < 0 || position >= documentLength())
        return QChar();
    const uchar first = uchar(SendScintilla(SCI_GETCHARAT, (unsigned long)position));
    if (first < 0x80 || !countsCharacters())
        return QChar(first);
    const QString decoded = text(position, int(SendScintilla(SCI_POSITIONAFTER, (unsigned long)position)));
    return decoded.isEmpty() ? QChar() : decoded.at(0);
}

QChar VTScintilla::characterAt(int position, int offset, int* characterPosition) const
{
    const int length = documentLength();
    int target = -1;
    if (position >= 0 && position <= length) {
        if (!countsCharacters() || offset == 0) {
            target = position + offset;
        } else {
            target = int(SendScintilla(SCI_POSITIONRELATIVE, (unsigned long)position, long(offset)));
            // The component answers 0 for a move out of the document as well; 0 itself is reached
            // only by a backward move over exactly the characters before the position.
            if (target == 0
                && (offset > 0 || SendScintilla(SCI_COUNTCHARACTERS, 0UL, long(position)) != -offset))
                target = -1;
        }
        if (target > length)
            target = -1;
    }
    if (characterPosition)
        *characterPosition = target;
    return target < 0 ? QChar() : decodeAt(target);
}

int VTScintilla::nextCharacterPosition(int position) const
{
    if (!countsCharacters())
        return position + 1;
    return int(SendScintilla(SCI_POSITIONAFTER, (unsigned long)position));
}

QChar VTScintilla::skipWhitespace(int position, int limit, int offset, int* characterPosition, int* lastSpacePosition,
                                  bool forward) const
{
    const int step = forward ? 1 : -1;
    int at = characterPosition ? *characterPosition : -1;
    int lastSpace = at;
    QChar c = characterAt(position, offset + step, &at);
    while (at >= 0 && c.isSpace() && (forward ? at < limit : at >= limit)) {
        lastSpace = at;
        c = characterAt(at, step, &at);
    }
    if (characterPosition)
        *characterPosition = at;
    if (lastSpacePosition)
        *lastSpacePosition = lastSpace;
    return c;
}

void VTScintilla::insertTextAt(const QString& text, int position)
{
    const QByteArray bytes = isUtf8() ? text.toUtf8() : text.toLatin1();
    SendScintilla(SCI_INSERTTEXT, uintptr_t(position), bytes.constData());
}

void VTScintilla::revealLine(int line)
{
    SendScintilla(SCI_FOLDLINE, (unsigned long)line, long(SC_FOLDACTION_EXPAND));
    SendScintilla(SCI_ENSUREVISIBLE, (unsigned long)line);
}

void VTScintilla::indentNewLine(int position)
{
    const int line = int(SendScintilla(SCI_LINEFROMPOSITION, (unsigned long)position));
    int above = line - 1;
    while (above >= 0
           && SendScintilla(SCI_POSITIONFROMLINE, (unsigned long)above)
                  >= SendScintilla(SCI_GETLINEENDPOSITION, (unsigned long)above))
        --above;
    if (above < 0)
        return;
    const int indentation = int(SendScintilla(SCI_GETLINEINDENTATION, (unsigned long)above));
    if (indentation <= 0)
        return;
    const int before = int(SendScintilla(SCI_GETLINEINDENTPOSITION, (unsigned long)line));
    SendScintilla(SCI_SETLINEINDENTATION, (unsigned long)line, long(indentation));
    const int after = int(SendScintilla(SCI_GETLINEINDENTPOSITION, (unsigned long)line));
    int caret;
    if (before < after)
        caret = after + (position - before);
    else if (after == before || position < after)
        return;
    else
        caret = position >= before ? after + (position - before) : after;
    SendScintilla(SCI_SETEMPTYSELECTION, (unsigned long)caret);
}

int VTScintilla::highlightIndicator() const
{
    return d->highlightIndicator;
}

int VTScintilla::autoCompleteStartPosition() const
{
    return d->startPosition;
}

bool VTScintilla::isAutoCompleteActive() const
{
    return d->active;
}

QString VTScintilla::autoCompleteTypedText() const
{
    return d->typedText;
}

VTSciTip* VTScintilla::tip() const
{
    return d->tip;
}

VTSciAutoCompleteView* VTScintilla::autoCompleteView() const
{
    return d->view;
}

QSortFilterProxyModel* VTScintilla::autoCompleteProxy() const
{
    return d->proxy;
}

bool VTScintilla::showHelpTip(int anchorPosition, const QString& text, const QString& helpTopic)
{
    if (text.isEmpty()) {
        d->tip->hide();
        return false;
    }
    const QPoint point = viewport()->mapToGlobal(pointBelow(anchorPosition)) + QPoint(0, 1);
    // The help is the catalogue's own: marked-up help keeps its markup, plain help its line breaks.
    d->tip->showTip(point, wrapTipText(text), helpTopic, QRect(), Qt::AutoText);
    return true;
}

void VTScintilla::showAutoComplete(int startPosition, const VTSciAutoCompleteList& entries)
{
    const QPoint anchor = viewport()->mapToGlobal(pointBelow(startPosition)) + QPoint(0, 1);
    d->startPosition = startPosition;
    if (!d->view) {
        d->view = new VTSciAutoCompleteView(d->tip, this);
        d->view->setModel(d->proxy);
        connect(d->view, &VTSciAutoCompleteView::applyAutoComplete, this, &VTScintilla::onAutoCompleteApply);
    }
    if (d->view->isVisible())
        d->view->hide();
    d->active = false;
    d->typedText.clear();
    d->typedLength = 0;
    d->proxy->setFilterRegExp(QRegExp());
    d->model->setEntries(entries);
    if (entries.isEmpty())
        return;

    // The list filters by the word it opened for, which is selected, or by the keys typed since it
    // was asked for, which stand between its start and the caret; they are left as typed.
    const bool selected = hasSelectedText();
    const int caret = int(SendScintilla(SCI_GETCURRENTPOS));
    const QString typed = selected ? selectedText() : caret > startPosition ? text(startPosition, caret) : QString();
    if (!selected && !typed.isEmpty() && typed.at(0).isDigit()) {
        endAutoComplete();
        return;
    }
    d->view->move(anchor.x() - 1, anchor.y());
    d->view->show();
    d->active = true;
    d->typedLength = isUtf8() ? typed.toUtf8().size() : typed.size();
    filterAutoComplete(typed);
    // As while typing into an open list: one that the keys narrowed to a single entry or none hides.
    if (!selected && !typed.isEmpty() && d->proxy->rowCount() < 2)
        d->view->hide();
}

void VTScintilla::fitAutoCompleteView()
{
    // Wide enough for the longest label, as high as the rows left but at most ten.
    const int frame = 2 * d->view->frameWidth();
    const int rows = qBound(1, d->proxy->rowCount(), 10);
    const int rowHeight = qMax(d->view->sizeHintForRow(0), 1);
    const int width = d->view->sizeHintForColumn(0) + d->view->verticalScrollBar()->sizeHint().width() + frame + 8;
    d->view->resize(qBound(160, width, 480), rows * rowHeight + frame);
}

void VTScintilla::filterAutoComplete(const QString& text)
{
    d->typedText = text;
    d->proxy->setFilterRegExp(text.isEmpty() ? QRegExp() : QRegExp(text, Qt::CaseInsensitive, QRegExp::RegExp));
    const int rows = d->proxy->rowCount();
    int current = rows > 0 ? 0 : -1;
    if (!text.isEmpty() && rows > 1) {
        // The first exact match, else the first that only differs in case, else the first that starts
        // with the text, else the first that does so ignoring case.
        int best = 4;
        for (int row = 0; row < rows && best > 0; ++row) {
            const QString label = d->proxy->index(row, 0).data(Qt::DisplayRole).toString();
            int rank = 4;
            if (label == text)
                rank = 0;
            else if (label.compare(text, Qt::CaseInsensitive) == 0)
                rank = 1;
            else if (label.startsWith(text))
                rank = 2;
            else if (label.startsWith(text, Qt::CaseInsensitive))
                rank = 3;
            if (rank < best) {
                best = rank;
                current = row;
            }
        }
    }
    if (!d->view)
        return;
    fitAutoCompleteView();
    const QModelIndex index = d->proxy->index(current, 0);
    d->view->setCurrentIndex(index);
    if (index.isValid())
        d->view->scrollTo(index);
}

void VTScintilla::trackInsertion(int position, int length)
{
    const int offset = position - d->startPosition;
    if (offset < 0 || offset > d->typedLength) {
        endAutoComplete();
        return;
    }
    const int before = d->proxy->rowCount();
    d->typedLength += length;
    const QString typed = text(d->startPosition, d->startPosition + d->typedLength);
    // The list matches anywhere in a label, and labels hold digits (M_LOG10E holds 0, 1 and 10); a
    // number is no name's beginning: typing one closes the list, so that Return ends its line.
    if (!typed.isEmpty() && typed.at(0).isDigit()) {
        endAutoComplete();
        return;
    }
    filterAutoComplete(typed);
    const int after = d->proxy->rowCount();
    if (after > 1)
        return;
    if (after != before)
        d->view->hide();
    else
        endAutoComplete();
}

void VTScintilla::trackDeletion(int position, int length)
{
    const int offset = position - d->startPosition;
    if (offset < 0 || offset > d->typedLength) {
        endAutoComplete();
        return;
    }
    const int former = d->typedLength;
    d->typedLength -= qMin(length, former - offset);
    filterAutoComplete(text(d->startPosition, d->startPosition + d->typedLength));
    if (former - length < -1) {
        endAutoComplete();
        return;
    }
    if (d->proxy->rowCount() > 1 && !d->view->isVisible())
        d->view->show();
}

void VTScintilla::endAutoComplete()
{
    if (d->view && d->view->isVisible())
        d->view->hide();
    d->model->clear();
    d->active = false;
}

void VTScintilla::closeAutoComplete()
{
    if (d->tip->isVisible())
        d->tip->hide();
    endAutoComplete();
    SendScintilla(SCI_CALLTIPCANCEL);
    if (isListActive())
        cancelList();
}

void VTScintilla::onAutoCompleteApply(const QModelIndex& index)
{
    VTSciAutoCompleteBase* entry = index.data(VTSciAutoCompleteBase::EntryRole).value<VTSciAutoCompleteBase*>();
    // The entry may open the next list (after "<", a type and its attributes); that waits until the
    // edit is over and the list of this one is closed.
    if (entry && entry->apply(this, true) && entry->opensNextList()) {
        const int caret = int(SendScintilla(SCI_GETCURRENTPOS));
        QTimer::singleShot(0, this, [this, caret] { emit requestAutoComplete(caret); });
    }
    endAutoComplete();
}

bool VTScintilla::highlightMatches(const QString& text, bool regExp, bool caseSensitive, bool wholeWords)
{
    const int length = documentLength();
    SendScintilla(SCI_SETINDICATORCURRENT, (unsigned long)d->highlightIndicator);
    SendScintilla(SCI_INDICATORCLEARRANGE, 0UL, long(length));
    if (text.size() < 3 || length == 0)
        return false;
    setSearchOptions(regExp, caseSensitive, wholeWords);
    const QByteArray needle = text.toUtf8();
    bool found = false;
    int from = 0;
    while (from <= length) {
        int end = 0;
        const int at = searchInRange(needle, from, length, &end);
        if (at < 0)
            break;
        SendScintilla(SCI_INDICATORFILLRANGE, (unsigned long)at, long(end - at));
        found = true;
        if (end > at)
            from = end;
        else if (end < length)
            from = nextCharacterPosition(end);
        else
            break;
    }
    return found;
}

void VTScintilla::setSearchOptions(bool regExp, bool caseSensitive, bool wholeWords)
{
    int flags = 0;
    // Groups in plain parentheses, as Find takes them.
    if (regExp)
        flags |= SCFIND_REGEXP | SCFIND_POSIX;
    if (caseSensitive)
        flags |= SCFIND_MATCHCASE;
    if (wholeWords)
        flags |= SCFIND_WHOLEWORD;
    SendScintilla(SCI_SETSEARCHFLAGS, (unsigned long)flags);
}

int VTScintilla::searchInRange(const QByteArray& term, int from, int to, int* end)
{
    SendScintilla(SCI_SETTARGETSTART, (unsigned long)from);
    SendScintilla(SCI_SETTARGETEND, (unsigned long)to);
    // A bad pattern answers -2.
    const long at = SendScintilla(SCI_SEARCHINTARGET, (unsigned long)term.size(), term.constData());
    if (at < 0)
        return -1;
    *end = int(SendScintilla(SCI_GETTARGETEND));
    return int(at);
}

int VTScintilla::replaceMatch(const QByteArray& replacement, bool regExp)
{
    return int(SendScintilla(regExp ? SCI_REPLACETARGETRE : SCI_REPLACETARGET, (unsigned long)replacement.size(),
                             replacement.constData()));
}

QFont VTScintilla::editorFont() const
{
    VTConfig* config = VTConfig::instance();
    return QFont(config->scriptEditorFontFamily(), config->value(VTConfig::ScriptEditorFontSize).toInt());
}

QString VTScintilla::wrapTipText(const QString& text) const
{
    const QFontMetrics metrics(editorFont());
    const int room = window()->width() - 100;
    QStringList wrapped;
    for (QString rest : text.split(QLatin1Char('\n'))) {
        QString line;
        int k = 0;
        for (;;) {
            while (k + 2 <= rest.size() && metrics.horizontalAdvance(rest.left(k + 2)) <= room)
                ++k;
            if (k + 2 > rest.size())
                break;
            int cut = rest.lastIndexOf(QLatin1Char(' '), k + 1);
            if (cut <= 0)
                cut = k + 1;
            line += rest.left(cut) + QStringLiteral("\n    ");
            rest.remove(0, cut);
            if (rest.startsWith(QLatin1Char(' ')))
                rest.remove(0, 1);
        }
        wrapped << line + rest;
    }
    return wrapped.join(QLatin1Char('\n'));
}

QString VTScintilla::elementName(int flag)
{
    return d->controller ? d->controller->elementNameAtCaret(flag != 0) : QString();
}

QString VTScintilla::helpTopic()
{
    return d->controller ? d->controller->helpTopic() : QString();
}

QString VTScintilla::fileAttribute(int, int&, int&)
{
    return QString();
}

QString VTScintilla::wordAtCaret()
{
    return wordAt(int(SendScintilla(SCI_GETCURRENTPOS)));
}

void VTScintilla::setCurrentPos(int position)
{
    SendScintilla(SCI_SETCURRENTPOS, (unsigned long)position);
}

void VTScintilla::setSelection(int start, int end)
{
    SendScintilla(SCI_SETSEL, (unsigned long)start, long(end));
}

void VTScintilla::selectLine(int line)
{
    const int last = int(SendScintilla(SCI_GETLINECOUNT)) - 1;
    line = qBound(0, line, last);
    const int start = int(SendScintilla(SCI_POSITIONFROMLINE, (unsigned long)line));
    if (line < last)
        setSelection(start, int(SendScintilla(SCI_POSITIONFROMLINE, (unsigned long)(line + 1))) - 1);
    else
        setSelection(start, start + lineLength(line));
}

void VTScintilla::setAutoCompletionAutohide(bool autohide)
{
    SendScintilla(SCI_AUTOCSETAUTOHIDE, (unsigned long)autohide);
}

void VTScintilla::setAutoCompletionCancelAtStart(bool cancel)
{
    SendScintilla(SCI_AUTOCSETCANCELATSTART, (unsigned long)cancel);
}

void VTScintilla::setAutoCompletionCaseSensitivity(Qt::CaseSensitivity sensitivity)
{
    QsciScintilla::setAutoCompletionCaseSensitivity(sensitivity == Qt::CaseSensitive);
}

void VTScintilla::setPrintMagnification(int magnification)
{
    SendScintilla(SCI_SETPRINTMAGNIFICATION, (unsigned long)magnification);
}

void VTScintilla::setPrintWrapMode(QsciScintilla::WrapMode mode)
{
    SendScintilla(SCI_SETPRINTWRAPMODE, (unsigned long)mode);
}

bool VTScintilla::print(QPrinter* printer)
{
    return print(printer, -1, -1);
}

bool VTScintilla::print(QPrinter* printer, int fromLine)
{
    return print(printer, fromLine, -1);
}

bool VTScintilla::print(QPrinter* printer, int fromLine, int toLine)
{
    if (!printer)
        return false;
    const QRect area(0, 0, printer->width(), printer->height());
    const int start = fromLine < 1 ? 0 : int(SendScintilla(SCI_POSITIONFROMLINE, (unsigned long)fromLine));
    int end = documentLength();
    // The component prints every line the range touches, the line the range's end starts included:
    // it is given the end of the last line asked for, and the loop stops at the start of the next.
    int formatEnd = end;
    if (toLine >= 0) {
        const long next = SendScintilla(SCI_POSITIONFROMLINE, (unsigned long)(toLine + 1));
        if (next >= 0 && next < end) {
            end = int(next);
            formatEnd = int(SendScintilla(SCI_GETLINEENDPOSITION, (unsigned long)toLine));
        }
    }
    if (start < 0 || end <= start)
        return false;

    QPainter painter(printer);
    const bool lastPageFirst = printer->pageOrder() == QPrinter::LastPageFirst;
    const int firstPage = printer->fromPage();
    const int lastPage = printer->toPage();
    bool printedAny = false;
    // Formats one page from position; answers where the next one starts.
    const auto format = [&](bool draw, int position) {
        return int(SendScintilla(SCI_FORMATRANGE, (unsigned long)draw, &painter, area, long(position), long(formatEnd)));
    };
    // Draws the page that starts at position on a printer page of its own; -1 when the printer could
    // not start one.
    const auto render = [&](int position) {
        if (printedAny && !printer->newPage())
            return -1;
        printedAny = true;
        return format(true, position);
    };
    for (int copy = 1; copy <= printer->copyCount(); ++copy) {
        QStack<int> pages;
        int position = start;
        for (int page = 1; position < end && (lastPage == 0 || page <= lastPage); ++page) {
            const bool wanted = page >= firstPage;
            int next;
            if (wanted && !lastPageFirst) {
                next = render(position);
                if (next < 0)
                    return false;
            } else {
                if (wanted)
                    pages.push(position);
                next = format(false, position);
            }
            // A page that takes no text (an area too small for one line) would repeat for ever.
            if (next <= position)
                break;
            position = next;
        }
        while (!pages.isEmpty()) {
            if (render(pages.pop()) < 0)
                return false;
        }
    }
    return true;
}

void VTScintilla::beginQuietEdit()
{
    beginUndoAction();
    // The mark leaves the save point, which the component tells of only at a change of the text: the
    // edits after it would find the document changed already and say nothing.
    const bool wasModified = SendScintilla(SCI_GETMODIFY) != 0;
    SendScintilla(SCI_ADDUNDOACTION, kQuietEditMark, 0L);
    if (!wasModified && SendScintilla(SCI_GETMODIFY) != 0)
        emit SCN_SAVEPOINTLEFT();
    silence();
}

void VTScintilla::endQuietEdit()
{
    SendScintilla(SCI_ADDUNDOACTION, kQuietEditMark, 0L);
    endUndoAction();
    speakAgain();
}

void VTScintilla::undo()
{
    QsciScintilla::undo();
    speakAgain();
}

void VTScintilla::redo()
{
    QsciScintilla::redo();
    speakAgain();
}

void VTScintilla::silence()
{
    if (d->quietMask >= 0)
        return;
    d->quietMask = long(SendScintilla(SCI_GETMODEVENTMASK));
    SendScintilla(SCI_SETMODEVENTMASK, 0UL);
}

void VTScintilla::speakAgain()
{
    if (d->quietMask < 0)
        return;
    SendScintilla(SCI_SETMODEVENTMASK, (unsigned long)d->quietMask);
    d->quietMask = -1;
    // A modification of no kind: the undo and redo availability is compared with what was last
    // reported, and the view is fitted to lines that may have got shorter.
    onModified(0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0);
    emit quietlyModified();
}

void VTScintilla::onModified(int position, int modificationType, const char*, int length, int linesAdded, int line,
                             int foldLevelNow, int foldLevelPrev, int token, int)
{
    if (modificationType & SC_MOD_CONTAINER) {
        // An undo or a redo came to a quiet edit's mark: its other changes go by unreported. It ends
        // where it began (the keys of the component's own key map included), so the notifications
        // come back once the event loop turns, if the undo() or redo() here did not bring them back.
        if (token == long(kQuietEditMark) && d->quietMask < 0
            && (modificationType & (SC_PERFORMED_UNDO | SC_PERFORMED_REDO))) {
            silence();
            QTimer::singleShot(0, this, &VTScintilla::speakAgain);
        }
        return;
    }
    if ((modificationType & SC_MOD_CHANGEFOLD) && (foldLevelPrev & SC_FOLDLEVELHEADERFLAG)
        && !(foldLevelNow & SC_FOLDLEVELHEADERFLAG))
        showLinesOfLostFold(line);

    // A modification of no kind stands for edits made while the notifications were off (Replace
    // All), which may have shortened any line.
    const bool shortening = (modificationType & SC_MOD_DELETETEXT) || modificationType == 0
                            || ((modificationType & SC_MOD_INSERTTEXT) && linesAdded != 0);
    if (shortening && !d->horizontalFitPending) {
        // The component never narrows its view of a line that got shorter: after a long line was
        // broken up or cut, it could stay scrolled far past the end of every line left.
        d->horizontalFitPending = true;
        QTimer::singleShot(0, this, &VTScintilla::fitHorizontalView);
    }

    if (modificationType & SC_MOD_DELETETEXT) {
        if (d->active)
            trackDeletion(position, length);
        moveInsertedClosers(position, -length);
        emit textModified(position, position + length, -length);
    } else if (modificationType & SC_MOD_INSERTTEXT) {
        if (d->active)
            trackInsertion(position, length);
        moveInsertedClosers(position, length);
        emit textModified(position, position, length);
    }

    const bool undo = isUndoAvailable();
    const bool redo = isRedoAvailable();
    if (undo != d->undoAvailable) {
        d->undoAvailable = undo;
        emit undoAvailable(undo);
    }
    if (redo != d->redoAvailable) {
        d->redoAvailable = redo;
        emit redoAvailable(redo);
    }
}

void VTScintilla::fitHorizontalView()
{
    if (!d->horizontalFitPending)
        return;
    d->horizontalFitPending = false;
    if (wrapMode() != WrapNone)
        return;
    const int lineCount = int(SendScintilla(SCI_GETLINECOUNT));
    const int firstShown = int(SendScintilla(SCI_GETFIRSTVISIBLELINE));
    const int shown = int(SendScintilla(SCI_LINESONSCREEN)) + 1;
    const auto xOf = [this](int position) { return int(SendScintilla(SCI_POINTXFROMPOSITION, 0UL, long(position))); };
    const int xOffset = int(SendScintilla(SCI_GETXOFFSET));
    const int textStart = textAreaStart();
    const int page = qMax(0, viewport()->width() - textStart);
    int widest = 0;
    for (int display = firstShown; display < firstShown + shown; ++display) {
        const int line = int(SendScintilla(SCI_DOCLINEFROMVISIBLE, (unsigned long)display));
        if (line >= lineCount)
            break;
        const int start = int(SendScintilla(SCI_POSITIONFROMLINE, (unsigned long)line));
        const int end = int(SendScintilla(SCI_GETLINEENDPOSITION, (unsigned long)line));
        // A longer line counts as reaching the view's right edge: the view stays where it is.
        widest = qMax(widest, end - start > kMeasuredLineBytes ? xOffset + page : xOf(end) - xOf(start));
    }
    // Scrolled past the end of every line shown, the view comes back as far as the widest of them
    // lets it, unless that would take the caret out of view: where the caret is, the user works, at
    // the end of a line that just got shorter perhaps.
    const int fitted = qMax(0, widest - page);
    int newOffset = xOffset;
    if (xOffset > fitted) {
        // Every line shown was measured, the caret's among them if it is shown.
        const int caret = int(SendScintilla(SCI_GETCURRENTPOS));
        const int caretLine =
            int(SendScintilla(SCI_VISIBLEFROMDOCLINE, SendScintilla(SCI_LINEFROMPOSITION, (unsigned long)caret)));
        const bool caretLineShown = caretLine >= firstShown && caretLine < firstShown + shown;
        const int caretAt = caretLineShown ? xOf(caret) - textStart + xOffset : 0;
        const int caretWidth = int(SendScintilla(SCI_GETCARETWIDTH)) + 1;
        const auto caretShownAt = [&](int offset) {
            return caretLineShown && caretAt >= offset && caretAt + caretWidth <= offset + page;
        };
        if (caretShownAt(fitted) || !caretShownAt(xOffset)) {
            newOffset = fitted;
            SendScintilla(SCI_SETXOFFSET, (unsigned long)newOffset);
        }
    }
    // As wide as the component itself makes it when it scrolls: the view's right edge stays on it.
    // The component widens it again when the caret goes further.
    SendScintilla(SCI_SETSCROLLWIDTH, (unsigned long)qMax(d->baseScrollWidth, qMax(widest, newOffset + page)));
}

void VTScintilla::showLinesOfLostFold(int line)
{
    // The component expands a contracted header that stops being one only while the lines it folded
    // still have their deeper levels; the parser may level them first, which would leave them hidden
    // under a line that folds nothing, with no margin mark to open them.
    if (SendScintilla(SCI_GETFOLDEXPANDED, (unsigned long)line))
        return;
    SendScintilla(SCI_SETFOLDEXPANDED, (unsigned long)line, 1L);
    const int lines = int(SendScintilla(SCI_GETLINECOUNT));
    for (int next = line + 1; next < lines && !SendScintilla(SCI_GETLINEVISIBLE, (unsigned long)next); ++next) {
        SendScintilla(SCI_SHOWLINES, (unsigned long)next, long(next));
        // A contracted fold inside keeps its own lines hidden.
        const int level = int(SendScintilla(SCI_GETFOLDLEVEL, (unsigned long)next));
        if ((level & SC_FOLDLEVELHEADERFLAG) && !SendScintilla(SCI_GETFOLDEXPANDED, (unsigned long)next))
            next = qMax(next, int(SendScintilla(SCI_GETLASTCHILD, (unsigned long)next, -1L)));
    }
}

void VTScintilla::onUpdateUI(int updated)
{
    if (!(updated & SC_UPDATE_SELECTION))
        return;
    forgetClosersAwayFromCaret();
    if (!d->active)
        return;
    const int caret = int(SendScintilla(SCI_GETCURRENTPOS));
    if (caret < d->startPosition || caret > d->startPosition + d->typedLength)
        endAutoComplete();
}

void VTScintilla::enableLineNumbersChanged(bool on)
{
    setMarginLineNumbers(0, on);
    if (on)
        setMarginWidth(0, QStringLiteral("000000"));
    else
        setMarginWidth(0, 0);
}

void VTScintilla::fontChanged()
{
    if (QsciLexer* current = lexer())
        current->setFont(editorFont(), -1);
    d->tip->setFont(editorFont());
}

void VTScintilla::onFoldingChanged(bool on)
{
    setFolding(on ? PlainFoldStyle : NoFoldStyle, 2);
}

void VTScintilla::onWhiteSpaceVisibilityChanged(bool on)
{
    setWhitespaceVisibility(on ? WsVisible : WsInvisible);
}

void VTScintilla::onShowAnnotationsChanged(bool on)
{
    setAnnotationDisplay(on ? AnnotationBoxed : AnnotationHidden);
}

bool VTScintilla::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip && d->controller) {
        int anchor = -1;
        QString topic;
        // The component hands tool tips over from its viewport, in the viewport's coordinates. An
        // empty text lets the component have the event.
        const QString text = d->controller->tipText(static_cast<QHelpEvent*>(e)->pos(), &anchor, &topic);
        if (showHelpTip(anchor, text, topic))
            return true;
    }
    return QsciScintilla::event(e);
}

bool VTScintilla::viewportEvent(QEvent* e)
{
    if (e->type() == QEvent::ToolTip && d->controller)
        return event(e);
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        // The pointer may arrive before the fit that an edit asked for.
        fitHorizontalView();
        if (handOnWithinVirtualSpace(e))
            return true;
        break;
    default:
        break;
    }
    return QsciScintilla::viewportEvent(e);
}

int VTScintilla::textAreaStart() const
{
    // From the margins' widths: the point of a position would lay out its whole line.
    int start = int(SendScintilla(SCI_GETMARGINLEFT));
    const int margins = int(SendScintilla(SCI_GETMARGINS));
    for (int margin = 0; margin < margins; ++margin)
        start += int(SendScintilla(SCI_GETMARGINWIDTHN, (unsigned long)margin));
    return start;
}

bool VTScintilla::handOnWithinVirtualSpace(QEvent* e)
{
    auto* mouse = static_cast<QMouseEvent*>(e);
    const long xOffset = SendScintilla(SCI_GETXOFFSET);
    // No blank is narrower than a pixel: a view this close to the start measures no point as far.
    if (wrapMode() != WrapNone || xOffset + viewport()->width() < kVirtualSpaceLimit)
        return false;
    const QPoint point = mouse->pos();
    const long nearest = SendScintilla(SCI_POSITIONFROMPOINT, (unsigned long)point.x(), long(point.y()));
    const long lineEnd = SendScintilla(SCI_GETLINEENDPOSITION, SendScintilla(SCI_LINEFROMPOSITION, (unsigned long)nearest));
    const long endX = SendScintilla(SCI_POINTXFROMPOSITION, 0UL, lineEnd);
    const long lastStyle = SendScintilla(SCI_GETSTYLEAT, (unsigned long)qMax(0L, lineEnd - 1)) & 0xff;
    const long blank = qMax(1L, SendScintilla(SCI_TEXTWIDTH, (unsigned long)lastStyle, " "));
    const long limit = endX + kVirtualSpaceLimit * blank;
    if (point.x() <= limit)
        return false;
    // Left of the text area but not over the margins, where a click folds or selects lines.
    const long textStart = textAreaStart();
    const long x = limit >= 0 && limit < textStart ? -1 : limit;
    const QPointF moved(qreal(x), mouse->localPos().y());
    QMouseEvent inside(mouse->type(), moved, mouse->windowPos() + (moved - mouse->localPos()),
                       mouse->screenPos() + (moved - mouse->localPos()), mouse->button(), mouse->buttons(),
                       mouse->modifiers(), mouse->source());
    inside.setTimestamp(mouse->timestamp());
    QsciScintilla::viewportEvent(&inside);
    e->setAccepted(inside.isAccepted());
    return true;
}

void VTScintilla::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && !isListActive())
        emit escapePressed();
    if (stepOverInsertedCloser(e) || chooseOnlyEntry(e))
        return;
    QsciScintilla::keyPressEvent(e);
    // The component reports caret moves only when it paints; a key that moved the caret away must
    // not leave a closer to be stepped over when the caret comes back before that.
    forgetClosersAwayFromCaret();
}

bool VTScintilla::chooseOnlyEntry(const QKeyEvent* e)
{
    // A list of one entry hands the choosing keys on to the editor, so that the line can be ended
    // once the typing has narrowed the list to the word just typed. A list nothing was typed into
    // is there to be chosen from, as a longer one is; so is one opened for the word before the caret:
    // that word is selected, and the key would replace it by a line break or a tab.
    const int key = e->key();
    if (!d->active || (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) ||
        (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Tab) || d->proxy->rowCount() != 1)
        return false;
    const int selectionStart = int(SendScintilla(SCI_GETSELECTIONSTART));
    const int selectionEnd = int(SendScintilla(SCI_GETSELECTIONEND));
    if (selectionStart != d->startPosition || selectionEnd != d->startPosition + d->typedLength)
        return false;
    onAutoCompleteApply(d->proxy->index(0, 0));
    return true;
}

void VTScintilla::trackInsertedCloser(int from, int at)
{
    if (from < 0 || at < from || at >= documentLength())
        return;
    const char character = char(SendScintilla(SCI_GETCHARAT, (unsigned long)at));
    const QString between = text(from, at);
    const bool ownLine = between.contains(QLatin1Char('\n')) || between.contains(QLatin1Char('\r'));
    d->closers.append({from, at, character, ownLine});
}

void VTScintilla::moveInsertedClosers(int position, int delta)
{
    // Typing between the opener and the closer moves the closer; any other change of the text
    // ends the promise that the closer is the editor's own.
    for (int i = d->closers.size() - 1; i >= 0; --i) {
        State::InsertedCloser& closer = d->closers[i];
        const bool inside = delta > 0 ? position >= closer.from && position <= closer.at
                                      : position >= closer.from && position - delta <= closer.at;
        if (inside)
            closer.at += delta;
        else
            d->closers.remove(i);
    }
}

void VTScintilla::forgetClosersAwayFromCaret()
{
    if (d->closers.isEmpty())
        return;
    const int caret = int(SendScintilla(SCI_GETCURRENTPOS));
    for (int i = d->closers.size() - 1; i >= 0; --i) {
        if (caret < d->closers[i].from || caret > d->closers[i].at)
            d->closers.remove(i);
    }
}

bool VTScintilla::stepOverInsertedCloser(const QKeyEvent* e)
{
    if (d->closers.isEmpty() || e->text().size() != 1 ||
        (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    const char typed = e->text().at(0).toLatin1();
    const int caret = int(SendScintilla(SCI_GETCURRENTPOS));
    if (caret != int(SendScintilla(SCI_GETANCHOR)))
        return false;
    forgetClosersAwayFromCaret();
    for (int i = d->closers.size() - 1; i >= 0; --i) {
        const State::InsertedCloser closer = d->closers[i];
        if (closer.character != typed)
            continue;
        const bool reached = closer.at == caret ||
                             (closer.ownLine && text(caret, closer.at).trimmed().isEmpty());
        if (!reached)
            continue;
        d->closers.remove(i);
        SendScintilla(SCI_GOTOPOS, (unsigned long)(closer.at + 1));
        forgetClosersAwayFromCaret();
        return true;
    }
    return false;
}

void VTScintilla::dragEnterEvent(QDragEnterEvent* e)
{
    // Dropped files open as they do anywhere else in the window: left to the editor, they would be
    // taken and handed to no one, and the text never takes a link either.
    if (e->mimeData() && e->mimeData()->hasUrls()) {
        e->ignore();
        return;
    }
    QsciScintilla::dragEnterEvent(e);
}

void VTScintilla::contextMenuEvent(QContextMenuEvent* e)
{
    QPoint point;
    QPoint globalPoint;
    if (e->reason() == QContextMenuEvent::Mouse) {
        const int clicked = int(SendScintilla(SCI_POSITIONFROMPOINT, (unsigned long)e->pos().x(), long(e->pos().y())));
        const int selectionStart = int(SendScintilla(SCI_GETSELECTIONSTART));
        const int selectionEnd = int(SendScintilla(SCI_GETSELECTIONEND));
        if (clicked < selectionStart || clicked > selectionEnd) {
            setCurrentPos(clicked);
            selectAll(false);
        }
        point = e->pos();
        globalPoint = e->globalPos();
    } else {
        ensureCursorVisible();
        point = pointBelow(int(SendScintilla(SCI_GETCURRENTPOS)));
        globalPoint = viewport()->mapToGlobal(point);
    }
    e->accept();
    emit customContextMenuRequested(point, globalPoint, int(e->reason()));
}
