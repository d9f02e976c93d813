// The search bar's commands on a script document: incremental search while the term is typed, find
// next and previous with wrap-around and a notice on coming back to the first match, replace, replace
// all as one undo step, and find all as a result list. QScintilla's find state carries a search from
// one press to the next; the flags below say when it must start afresh.
#include "workbench/editor/ScriptController.h"

#include "platform/ui/MessageBox.h"
#include "workbench/SearchReplaceWidget.h"
#include "workbench/editor/EditorText.h"
#include "workbench/editor/ScriptModel.h"
#include "workbench/editor/VTScintilla.h"

#include <QRegularExpression>

namespace {

// What the search bar holds when an operation starts; nothing to search without a bar.
struct SearchTerms
{
    QString text;
    QString replacement;
    bool regExp = false;
    bool caseSensitive = false;
    bool wholeWords = false;

    static SearchTerms read()
    {
        SearchTerms terms;
        if (SearchReplaceWidget* bar = activeSearchReplaceWidget) {
            terms.text = bar->searchText();
            terms.replacement = bar->replaceText();
            terms.regExp = bar->useRegExp();
            terms.caseSensitive = bar->caseSensitive();
            terms.wholeWords = bar->wholeWords();
        }
        return terms;
    }
};

const QRegularExpression& lineBreaks()
{
    static const QRegularExpression breaks(QStringLiteral("[\r\n]"));
    return breaks;
}

int caretPosition(const VTScintilla* editor)
{
    return int(editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
}

int selectionStart(const VTScintilla* editor)
{
    return int(editor->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART));
}

int selectionEnd(const VTScintilla* editor)
{
    return int(editor->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND));
}

int textLength(const VTScintilla* editor)
{
    return int(editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
}

// A search from the document's start to its end, without wrapping and without scrolling, as find
// all makes it. Regular expressions take their groups in plain parentheses, as most programs write them.
bool findFirstInDocument(VTScintilla* editor, const SearchTerms& terms)
{
    return editor->findFirst(terms.text, terms.regExp, terms.caseSensitive, terms.wholeWords, false, true, 0, 0,
                             false, terms.regExp, false);
}

// A replacement names a group as "$1" or as "\1"; the component knows the second form only.
QString withBackslashGroups(const QString& replacement)
{
    QString text = replacement;
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\\'))
            ++i;
        else if (text.at(i) == QLatin1Char('$') && text.at(i + 1).isDigit())
            text[i] = QLatin1Char('\\');
    }
    return text;
}

// A regular expression's replacement with each line break it writes (\n, \r or \r\n) written as
// the document's own, so that a replacement never mixes line ends into a script. Literal breaks
// (a replacement without regular expressions) take the editor's line ends the same way.
QString withDocumentLineEnds(const QsciScintillaBase* editor, const QString& replacement, bool regExp)
{
    if (!regExp)
        return withEditorLineEnds(editor, replacement);
    const int mode = documentEolMode(editor);
    const QString lineEnd = mode == QsciScintillaBase::SC_EOL_CRLF ? QStringLiteral("\\r\\n")
                            : mode == QsciScintillaBase::SC_EOL_CR ? QStringLiteral("\\r")
                                                                   : QStringLiteral("\\n");
    const auto escapeAt = [&](int i, QChar letter) {
        return i + 1 < replacement.size() && replacement.at(i) == QLatin1Char('\\') && replacement.at(i + 1) == letter;
    };
    QString text;
    for (int i = 0; i < replacement.size();) {
        if (escapeAt(i, QLatin1Char('r')) || escapeAt(i, QLatin1Char('n'))) {
            i += escapeAt(i, QLatin1Char('r')) && escapeAt(i + 2, QLatin1Char('n')) ? 4 : 2;
            text += lineEnd;
        } else if (replacement.at(i) == QLatin1Char('\\') && i + 1 < replacement.size()) {
            text += replacement.mid(i, 2);
            i += 2;
        } else {
            text += replacement.at(i++);
        }
    }
    return text;
}

// What replaces a match: groups as the component names them, line breaks as the document's.
QString replacementFor(const QsciScintillaBase* editor, const SearchTerms& terms)
{
    return withDocumentLineEnds(editor, terms.regExp ? withBackslashGroups(terms.replacement) : terms.replacement,
                                terms.regExp);
}

// Without a term every command does nothing at all: no search, no box.
bool hasTerm()
{
    return !SearchTerms::read().text.isEmpty();
}

void showStartingPointNotice(QWidget* parent, const QString& title)
{
    platform::MessageBoxRequest box;
    box.icon = QMessageBox::Information;
    box.title = title;
    box.text = QCoreApplication::translate("ScriptController", "You have reached the starting point of this search.");
    box.buttons = QMessageBox::Ok;
    box.parent = parent;
    platform::showMessageBox(box);
}

} // namespace

QString ScriptController::selectedText() const
{
    if (!m_editor)
        return QString();
    const QStringList parts = m_editor->selectedText().split(lineBreaks(), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QString();
    // The bar takes this text as its new term: the next find starts from it.
    searchRestart = true;
    return parts.first();
}

bool ScriptController::find(bool forward)
{
    searchStartPosition = -1;
    searchForward = forward;
    VTScintilla* editor = m_editor;
    const SearchTerms terms = SearchTerms::read();
    if (!editor || terms.text.isEmpty())
        return false;
    // From the selection's near end, so that a selected match is found again rather than skipped.
    if (editor->hasSelectedText())
        editor->SendScintilla(QsciScintillaBase::SCI_SETEMPTYSELECTION,
                              (unsigned long)(forward ? selectionStart(editor) : selectionEnd(editor)));
    caretMovedBySearch = true;
    const bool found = editor->findFirst(terms.text, terms.regExp, terms.caseSensitive, terms.wholeWords, true,
                                         forward, -1, -1, true, terms.regExp, false);
    if (found) {
        searchRestart = false;
        searchStartPosition = caretPosition(editor);
    } else {
        searchRestart = true;
    }
    return found;
}

bool ScriptController::findAndHighlight(bool forward)
{
    const bool found = find(forward);
    emit searchTextFound(found);
    if (VTScintilla* editor = m_editor) {
        if (found) {
            const SearchTerms terms = SearchTerms::read();
            editor->highlightMatches(terms.text, terms.regExp, terms.caseSensitive, terms.wholeWords);
        } else {
            // An empty term clears every mark and marks nothing.
            editor->highlightMatches(QString(), false, false, false);
        }
    }
    return found;
}

// An emptied field finds nothing and takes the marks away, without a box.
void ScriptController::searchParamsChanged()
{
    findAndHighlight(true);
}

void ScriptController::findNext()
{
    VTScintilla* editor = m_editor;
    if (!editor || !hasTerm())
        return;
    if (searchRestart) {
        showSearchNotFound(findAndHighlight(true));
        return;
    }
    if (!searchForward)
        findAndHighlight(true);
    caretMovedBySearch = true;
    const bool found = editor->findNext();
    emit searchTextFound(found);
    showSearchNotFound(found);
    if (found && caretPosition(editor) == searchStartPosition)
        showStartingPointNotice(editor, tr("Find Next"));
}

void ScriptController::findPrev()
{
    VTScintilla* editor = m_editor;
    if (!editor || !hasTerm())
        return;
    // After a forward search the first press selects the current match again; the next moves back.
    if (searchRestart || searchForward) {
        showSearchNotFound(findAndHighlight(false));
        return;
    }
    caretMovedBySearch = true;
    const bool found = editor->findNext();
    emit searchTextFound(found);
    showSearchNotFound(found);
    if (found && caretPosition(editor) == searchStartPosition)
        showStartingPointNotice(editor, tr("Find Previous"));
}

void ScriptController::replaceCurrent()
{
    VTScintilla* editor = m_editor;
    if (!editor)
        return;
    if (searchRestart) {
        showSearchNotFound(findAndHighlight(true));
        return;
    }
    caretMovedBySearch = true;
    replacing = true;
    const SearchTerms terms = SearchTerms::read();
    editor->replace(replacementFor(editor, terms));
    replacing = false;
}

void ScriptController::replaceAndFindNext()
{
    VTScintilla* editor = m_editor;
    if (!editor || !hasTerm())
        return;
    if (searchRestart) {
        // Only a selection that is exactly the term (say, taken into the bar from the editor) is
        // replaced at once; otherwise the first press only finds.
        const QString selected = editor->hasSelectedText() ? editor->selectedText() : QString();
        const bool found = findAndHighlight(true);
        showSearchNotFound(found);
        if (!found || selected != SearchTerms::read().text)
            return;
    }
    replaceCurrent();
    findNext();
}

void ScriptController::replaceAndFindPrev()
{
    if (!m_editor || !hasTerm())
        return;
    if (searchRestart) {
        showSearchNotFound(findAndHighlight(false));
        return;
    }
    replaceCurrent();
    findPrev();
}

void ScriptController::findAll()
{
    VTScintilla* editor = m_editor;
    const SearchTerms terms = SearchTerms::read();
    if (!editor || terms.text.isEmpty())
        return;

    const int firstVisibleLine = editor->firstVisibleLine();
    const bool hadSelection = editor->hasSelectedText();
    int selectionFromLine = 0;
    int selectionFromIndex = 0;
    int selectionToLine = 0;
    int selectionToIndex = 0;
    editor->getSelection(&selectionFromLine, &selectionFromIndex, &selectionToLine, &selectionToIndex);
    int caretLine = 0;
    int caretIndex = 0;
    editor->getCursorPosition(&caretLine, &caretIndex);

    if (!findFirstInDocument(editor, terms)) {
        showSearchNotFound(false);
        return;
    }
    SearchResultList results;
    int lastEnd = -1;
    do {
        const int start = selectionStart(editor);
        const int end = selectionEnd(editor);
        // A match that ends where the last one ended (an empty match: QScintilla resumes at its end
        // and finds it again) would be listed for ever.
        if (end <= lastEnd)
            break;
        lastEnd = end;
        int line = 0;
        int first = 0;
        int endLine = 0;
        int last = 0;
        editor->lineIndexFromPosition(start, &line, &first);
        editor->lineIndexFromPosition(end, &endLine, &last);
        results << SearchResult{DocumentPosition::fromLineSelection(documentHandle(), line, first, last),
                                editor->text(line).remove(lineBreaks())};
    } while (editor->findNext());

    if (hadSelection) {
        editor->setSelection(selectionFromLine, selectionFromIndex, selectionToLine, selectionToIndex);
        editor->setCursorPosition(caretLine, caretIndex);
        editor->setFirstVisibleLine(firstVisibleLine);
    }
    emit searchResults(results);
}

void ScriptController::replaceAll()
{
    VTScintilla* editor = m_editor;
    const SearchTerms terms = SearchTerms::read();
    if (!editor || terms.text.isEmpty())
        return;
    // Scintilla's target search neither selects nor scrolls: selecting each match would lay out its
    // line once a match, which on a line of a megabyte took minutes.
    const QByteArray term = terms.text.toUtf8();
    editor->setSearchOptions(terms.regExp, terms.caseSensitive, terms.wholeWords);
    int matchEnd = 0;
    int matchStart = textLength(editor) > 0 ? editor->searchInRange(term, 0, textLength(editor), &matchEnd) : -1;
    if (matchStart < 0) {
        showSearchNotFound(false);
        return;
    }

    // Thousands of replacements would otherwise each be a copy availability for the main window. Only
    // what was connected is connected again.
    const bool cutDropped = disconnect(editor, &QsciScintilla::copyAvailable, this, &DocumentController::canCutChanged);
    const bool copyDropped =
        disconnect(editor, &QsciScintilla::copyAvailable, this, &DocumentController::canCopyChanged);
    const bool deleteDropped =
        disconnect(editor, &QsciScintilla::copyAvailable, this, &DocumentController::canDeleteSelectionChanged);

    // One undo step, of which no change is told one by one: the script model reads the whole text
    // once at its end. The text changed, so the next find starts afresh.
    searchRestart = true;
    editor->beginQuietEdit();
    const QByteArray replacement = replacementFor(editor, terms).toUtf8();
    int count = 0;
    int replacedEnd = 0;
    for (;;) {
        replacedEnd = matchStart + editor->replaceMatch(replacement, terms.regExp);
        ++count;
        // The next search starts where this replacement ends. An empty match there (a pattern
        // matching the empty string) consumes nothing: replacing it would go on for ever, so it ends
        // the replacements; the first match is replaced even when empty.
        const int length = textLength(editor);
        if (replacedEnd >= length)
            break;
        const int start = editor->searchInRange(term, replacedEnd, length, &matchEnd);
        if (start < 0 || (start == replacedEnd && matchEnd == start))
            break;
        matchStart = start;
    }
    editor->endQuietEdit();

    if (cutDropped)
        connect(editor, &QsciScintilla::copyAvailable, this, &DocumentController::canCutChanged);
    if (copyDropped)
        connect(editor, &QsciScintilla::copyAvailable, this, &DocumentController::canCopyChanged);
    if (deleteDropped)
        connect(editor, &QsciScintilla::copyAvailable, this, &DocumentController::canDeleteSelectionChanged);

    // The last replacement selected and in view, as one search would leave it. Only once the model has
    // read the text (at the quiet edit's end): scrolled to before, a long line was measured as it was
    // not shown, and the view stopped short of the selection.
    editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, (unsigned long)matchStart, long(replacedEnd));

    platform::MessageBoxRequest box;
    box.icon = QMessageBox::Information;
    box.title = tr("Replace All");
    box.text = tr("%1 occurrence(s) replaced.").arg(count);
    box.buttons = QMessageBox::Ok;
    box.parent = editor;
    platform::showMessageBox(box);
}

void ScriptController::searchStarted() {}

void ScriptController::searchCleared()
{
    if (VTScintilla* editor = m_editor)
        editor->highlightMatches(QString(), false, false, false);
}
