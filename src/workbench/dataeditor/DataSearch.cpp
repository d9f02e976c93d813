// Find and replace in a data document. A search marks every distinct value that matches, in its
// atom, so that all cells holding it are marked at once; finding walks the view's cells and reads
// the marks, and replacing goes through the undo stack.
#include "workbench/dataeditor/DataController.h"

#include "workbench/SearchReplaceWidget.h"
#include "workbench/dataeditor/DataEditorModel.h"
#include "workbench/dataeditor/DataEditorView.h"

#include <QAction>
#include <QSet>

namespace {

// The next occurrence from a position, and its length: the expression's match, or the search text.
int nextOccurrence(const QString& text, int from, const DataController::SearchParameters& parameters, int& length)
{
    // Ends a walk that has stepped past the end after an empty match there. A start exactly at the
    // end is allowed, since an expression can still match the empty text.
    if (from > text.size())
        return -1;
    if (parameters.useRegExp) {
        if (!parameters.regExp.isValid())
            return -1;
        const int position = parameters.regExp.indexIn(text, from);
        // QRegExp keeps the length of its latest match, so it must be read straight after
        // indexIn(). It is -1 when nothing matched, and callers use it only with a position of 0
        // or more.
        length = parameters.regExp.matchedLength();
        return position;
    }
    length = parameters.searchText.size();
    return text.indexOf(parameters.searchText, from,
                        parameters.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

// Only white space and the ends of the text bound a word; punctuation does not. In "a cat, cat"
// the "cat" at 2 fails because a comma follows it, while the one at 7 passes.
bool isWholeWord(const QString& text, int position, int length)
{
    const int end = position + length;
    return (position == 0 || text.at(position - 1).isSpace()) && (end >= text.size() || text.at(end).isSpace());
}

} // namespace

DataController::SearchParameters DataController::searchParameters()
{
    SearchParameters parameters;
    // Without an active bar the parameters keep their defaults.
    if (SearchReplaceWidget* bar = activeSearchReplaceWidget) {
        parameters.searchText = bar->searchText();
        parameters.replaceText = bar->replaceText();
        parameters.caseSensitive = bar->actionCaseSensitive->isChecked();
        parameters.wholeWords = bar->actionWholeWords->isChecked();
        parameters.useRegExp = bar->actionUseRegExp->isChecked();
        parameters.wholeCells = bar->actionWholeCells->isChecked();
        parameters.byRows = bar->actionSearchByRows->isChecked();
    }
    // Built whether or not expressions are switched on; the users of it check useRegExp first. The
    // expression and both atoms derive from the texts, so they come after the bar has been read.
    parameters.regExp = QRegExp(parameters.searchText,
                                parameters.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive, QRegExp::RegExp);
    parameters.searchAtom = CellAtom(parameters.searchText);
    parameters.replaceAtom = CellAtom(parameters.replaceText);
    return parameters;
}

// Decides one value on its own. Whole cells takes precedence over whole words, and an empty search
// text matches nothing.
bool DataController::matches(const QString& text, const SearchParameters& parameters)
{
    if (parameters.searchText.isEmpty())
        return false;
    const Qt::CaseSensitivity sensitivity = parameters.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    if (parameters.wholeCells) {
        // exactMatch() wants the expression to cover the entire text, where indexIn() would accept
        // a part of it.
        if (parameters.useRegExp)
            return parameters.regExp.isValid() && parameters.regExp.exactMatch(text);
        if (parameters.caseSensitive)
            return text == parameters.searchAtom.textRef();
        return QString::compare(text, parameters.searchText, Qt::CaseInsensitive) == 0;
    }
    if (parameters.wholeWords) {
        int length = 0;
        // The first occurrence may sit inside a longer word while a later one stands alone, so the
        // walk tries them all. It moves on by one character rather than by the match's length, so
        // overlapping occurrences are tried too.
        for (int position = nextOccurrence(text, 0, parameters, length); position >= 0;
             position = nextOccurrence(text, position + 1, parameters, length)) {
            if (isWholeWord(text, position, length))
                return true;
        }
        return false;
    }
    if (parameters.useRegExp)
        return parameters.regExp.isValid() && parameters.regExp.indexIn(text) >= 0;
    return text.contains(parameters.searchText, sensitivity);
}

// Builds the new value and leaves the cell alone; the callers put it into the table. The branches
// follow the order of matches(), so that what is replaced is what was marked.
CellAtom DataController::replaceInCellText(const CellAtom& cell, const SearchParameters& parameters)
{
    if (parameters.wholeCells)
        return parameters.replaceAtom;
    QString text = cell.text();
    if (parameters.wholeWords) {
        int length = 0;
        int position = nextOccurrence(text, 0, parameters, length);
        while (position >= 0) {
            // An occurrence inside a longer word is passed over by one character. After a
            // replacement the walk goes on behind the inserted text, so that text is not searched
            // again: replacing "ab" by "abab" in "ab ab" continues at 4, finds the second "ab" at
            // 5 and ends with "abab abab".
            int next = position + 1;
            if (isWholeWord(text, position, length)) {
                text.replace(position, length, parameters.replaceText);
                // After an empty match the walk moves on by one more character, or it would find
                // the same empty match again.
                next = position + parameters.replaceText.size() + (length == 0 ? 1 : 0);
            }
            position = nextOccurrence(text, next, parameters, length);
        }
        return CellAtom(text);
    }
    // QString::replace() with a QRegExp fills in captured texts: with "(\d+)mm" and "\1 cm",
    // "12mm" becomes "12 cm". The whole-word branch above inserts the replacement as it stands.
    if (parameters.useRegExp) {
        if (parameters.regExp.isValid())
            text.replace(parameters.regExp, parameters.replaceText);
        return CellAtom(text);
    }
    if (parameters.searchText.isEmpty())
        return cell;
    text.replace(parameters.searchText, parameters.replaceText,
                 parameters.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
    return CellAtom(text);
}

void DataController::searchStarted()
{
    searchParamsChanged();
}

void DataController::searchParamsChanged()
{
    const SearchParameters parameters = searchParameters();
    // One value can turn up in several columns, and its mark belongs to the value, so it is
    // matched only once.
    QSet<CellAtom> decided;
    bool found = false;
    for (int column = 0; column < m_dataModel->columnCount(); ++column) {
        for (const CellAtom& value : m_dataModel->columnValues(column)) {
            if (decided.contains(value))
                continue;
            decided.insert(value);
            // The result is written even when it is false, which removes the mark an earlier
            // search left.
            const bool match = matches(value.textRef(), parameters);
            value.setSearchMatch(match);
            found = found || match;
        }
    }
    emit searchTextFound(found);
    // The marks are set on the values and not through the model, so the view has to be told to
    // repaint.
    if (m_dataView)
        m_dataView->viewport()->update();
}

void DataController::searchCleared()
{
    for (int column = 0; column < m_dataModel->columnCount(); ++column) {
        for (const CellAtom& value : m_dataModel->columnValues(column))
            value.setSearchMatch(false);
    }
    if (m_dataView)
        m_dataView->viewport()->update();
}

// Moves to the nearest marked cell in the given direction, wrapping at the ends of the table. Only
// the order of the walk is read from the bar here; what counts as a match was settled when the
// marks were set.
void DataController::find(bool forward)
{
    const SearchParameters parameters = searchParameters();
    const int rows = m_dataModel->rowCount();
    const int columns = m_dataModel->columnCount();
    const QModelIndex current = currentIndex();
    int r = 0;
    int c = 0;
    // The walk starts one cell beyond the current one, which may lie outside the table; the loop
    // brings it back in. With no current cell it starts at the first cell, or at the last one when
    // going backwards.
    if (current.isValid()) {
        r = current.row();
        c = current.column();
        if (parameters.byRows)
            c += forward ? 1 : -1;
        else
            r += forward ? 1 : -1;
    } else if (!forward) {
        r = rows - 1;
        c = columns - 1;
    }
    // Every cell once; the current cell comes last, so a match that is the only one is still found.
    const qint64 steps = qint64(rows) * columns;
    QModelIndex found;
    for (qint64 step = 0; step < steps && !found.isValid(); ++step) {
        // The inner index wraps first and carries into the outer one, which then wraps itself.
        // With 2 rows and 3 columns, forward by rows from (0, 2), c becomes 3, which turns into
        // (1, 0); after (1, 2) comes row 2, which wraps to (0, 0), and the sixth step is (0, 2)
        // again.
        if (parameters.byRows) {
            if (forward && c >= columns) {
                c = 0;
                ++r;
            } else if (!forward && c < 0) {
                c = columns - 1;
                --r;
            }
            if (r >= rows)
                r = 0;
            else if (r < 0)
                r = rows - 1;
        } else {
            if (forward && r >= rows) {
                r = 0;
                ++c;
            } else if (!forward && r < 0) {
                r = rows - 1;
                --c;
            }
            if (c >= columns)
                c = 0;
            else if (c < 0)
                c = columns - 1;
        }
        // The position moves only when the cell is not a match, so the loop ends with r and c on
        // the match.
        if (m_dataModel->cellRef(r, c).searchMatch())
            found = m_dataModel->index(r, c);
        else if (parameters.byRows)
            c += forward ? 1 : -1;
        else
            r += forward ? 1 : -1;
    }
    if (found.isValid() && m_dataView) {
        m_dataView->selectionModel()->setCurrentIndex(found, QItemSelectionModel::ClearAndSelect);
        m_dataView->scrollTo(found, QAbstractItemView::EnsureVisible);
        emit searchTextFound(true);
        return;
    }
    emit searchTextFound(false);
    showSearchNotFound(false);
}

void DataController::findNext()
{
    find(true);
}

void DataController::findPrev()
{
    find(false);
}

// Lists the marked cells in view order, row by row whatever the bar's search direction, and leaves
// the current cell where it is. Filtered-out rows are not visited.
void DataController::findAll()
{
    SearchResultList results;
    for (int r = 0; r < m_dataModel->rowCount(); ++r) {
        for (int c = 0; c < m_dataModel->columnCount(); ++c) {
            const CellAtom& cell = m_dataModel->cellRef(r, c);
            if (cell.searchMatch())
                results.append(
                    SearchResult{m_dataModel->positionForIndex(documentHandle(), m_dataModel->index(r, c)), cell.text()});
        }
    }
    emit searchResults(results);
    showSearchNotFound(!results.isEmpty());
}

void DataController::replaceCurrent()
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    const SearchParameters parameters = searchParameters();
    const CellAtom cell = m_dataModel->cellAt(current.row(), current.column());
    // A whole-cell replace overwrites only a cell that matched; on any other it just finds on.
    if (parameters.wholeCells && !cell.searchMatch())
        return;
    // Outside whole-cell mode the mark is not asked for: a text without an occurrence comes back
    // from replaceInCellText() with the same text.
    m_dataModel->setCell(current.row(), current.column(), replaceInCellText(cell, parameters));
}

void DataController::replaceAndFindNext()
{
    // The replacement comes first because the search starts from the current cell and moves off
    // it.
    replaceCurrent();
    findNext();
}

void DataController::replaceAndFindPrev()
{
    replaceCurrent();
    findPrev();
}

void DataController::replaceAll()
{
    const SearchParameters parameters = searchParameters();
    // The changes are gathered first and applied after the walk. Changing cells on the way could
    // re-sort or filter the rows, and the view rows being counted would then stand for other
    // cells.
    CellChangeList changes;
    for (int r = 0; r < m_dataModel->rowCount(); ++r) {
        // A change records the table row, which stays the same however the view is sorted or
        // filtered; r is only the place in the view.
        const int row = m_dataModel->tableRow(r);
        for (int c = 0; c < m_dataModel->columnCount(); ++c) {
            const CellAtom& cell = m_dataModel->cellRef(r, c);
            if (!cell.searchMatch())
                continue;
            const CellAtom replaced = replaceInCellText(cell, parameters);
            // A replacement that gives the same value, such as "a" by "a", adds no change.
            if (replaced != cell)
                changes.append(CellChange{row, c, cell, replaced});
        }
    }
    m_dataModel->pushCellChanges(changes);
}
