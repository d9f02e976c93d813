/*
 * Joins a table view, its model and a sort strip into one document: text enters through
 * setContent, changes go onto the model's undo stack, and text leaves through savedText, the
 * clipboard or a print. Whether that stack is clean decides if the document counts as modified,
 * and so whether a save can hand back the file's own text or must build it from the table.
 * setContent notes the file's text and line ends, savedText reads them, and setSaved renews the
 * text before it marks the stack clean. Commands and clipboard actions take their target from the
 * view's selection model; currentIndex and selection give empty values once the view is gone.
 */
#include "workbench/dataeditor/DataController.h"

#include "workbench/dataeditor/DataEditorDelegate.h"
#include "workbench/dataeditor/DataEditorHeaderView.h"
#include "workbench/dataeditor/DataEditorMimeData.h"
#include "workbench/dataeditor/DataEditorModel.h"
#include "workbench/dataeditor/DataEditorSortWidget.h"
#include "workbench/dataeditor/DataEditorView.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMimeData>
#include <QPrinter>
#include <QScrollBar>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextOption>
#include <QUndoStack>
#include <QVBoxLayout>

namespace {

// The line end of a text: the first one in it, CR LF when it has none.
QString firstLineEnd(const QString& text)
{
    // The scan stops at whichever character comes first, so in "a\r\nb" the CR at 1 is met before
    // the LF at 2 and the pair is recognised as one line end. A CR that is the last character has
    // no successor to look at and counts as a lone CR.
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\n'))
            return QStringLiteral("\n");
        if (text.at(i) == QLatin1Char('\r'))
            return i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n') ? QStringLiteral("\r\n")
                                                                               : QStringLiteral("\r");
    }
    return QStringLiteral("\r\n");
}

// Qt's line breaking also breaks inside a word: after the first point of a version number, after
// each slash of a path. A latency, a date or a build broken over two lines reads as two values on
// paper, so a word joiner goes wherever a break would fall anywhere but after a blank.
QString breakingAtBlanksOnly(const QString& text)
{
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    QString joined;
    int from = 0;
    // toNextBoundary gives -1 when no boundary is left, and the end of the text is itself a
    // boundary; both end the loop, so no joiner is put after the last character.
    for (int at = breaks.toNextBoundary(); at > 0 && at < text.size(); at = breaks.toNextBoundary()) {
        // Skipping leaves "from" where it was, so the piece up to this blank is copied together
        // with the next one. If "a/b c" may break at 2 and 4, the joiner goes in at 2 and the
        // break at 4 stays.
        if (text.at(at - 1).isSpace())
            continue;
        joined += text.midRef(from, at - from);
        joined += QChar(0x2060);
        from = at;
    }
    // Still 0 means that no joiner was needed, and the text is returned as it came.
    if (from == 0)
        return text;
    joined += text.midRef(from);
    return joined;
}

// Cells that may not break can make the table wider than the page, and the print would cut it off at
// the paper's edge; such a table is printed smaller as a whole instead. A document given a page size
// is drawn scaled from that page onto the printer's; its margins are chosen to come out as the 2 cm
// that QTextDocument::print gives a table that fits.
void scaleToPageWidth(QTextDocument& document, QPrinter& printer)
{
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    layout->setPaintDevice(&printer);
    const qreal page = printer.width();
    const qreal margin = 2 / 2.54 * printer.logicalDpiX();
    // With 254 dots per inch the margin is 200 dots; a page 2100 dots wide then leaves 1700 for
    // the table.
    const qreal usable = page - 2 * margin;
    if (usable <= 0)
        return;
    document.setDocumentMargin(0);
    document.setTextWidth(usable);
    // The layout is asked to fit the usable width, but cells that cannot break push the document
    // wider, so a size above that width is the table's true minimum. This needs the HTML to be in
    // the document already.
    const qreal table = document.size().width();
    if (table <= usable)
        return;
    const qreal scale = usable / table;
    // The printer's layout counts frame margins in the screen's pixels and scales them to its own
    // resolution; an empty document shows by how much.
    QTextDocument probe;
    // With no text and a text width of 0, the probe's width is just its two margins of 100 as the
    // layout scales them: a width of 600 gives a factor of 3.
    probe.documentLayout()->setPaintDevice(&printer);
    probe.setDocumentMargin(100);
    probe.setTextWidth(0);
    const qreal marginScale = probe.size().width() / 200;
    // A table of 3400 dots on 1700 usable ones gives a scale of 0.5. The margin becomes 400 and
    // the page 4200 wide, which leaves exactly 3400 for the table; drawn at half size the margin
    // is 200 again. Dividing by the factor cancels the layout's own scaling of margins.
    document.setDocumentMargin(margin / scale / marginScale);
    document.setPageSize(QSizeF(page / scale, printer.height() / scale));
}

} // namespace

DataController::DataController(QObject* parent)
    : DocumentController(parent),
      m_dataView(new DataEditorView(container())),
      m_dataModel(new DataEditorModel(this)),
      m_sortWidget(new DataEditorSortWidget(container()))
{
    auto* layout = new QVBoxLayout(container());
    m_sortWidget->hide();
    m_dataView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_sortWidget, 0);
    layout->addWidget(m_dataView, 1);

    m_dataView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::AnyKeyPressed);
    m_dataView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Qt emits customContextMenuRequested only under this policy; the view's menu slot connected
    // below depends on it.
    m_dataView->setContextMenuPolicy(Qt::CustomContextMenu);
    // Must come before the connections to selectionModel() below: setModel gives the view a new
    // selection model, and connections to an earlier one would not follow.
    m_dataView->setModel(m_dataModel);

    connect(m_dataView, &DataEditorView::currentItemChanged, this,
            [this](int row, int column, int cell) { emit cursorPositionChanged(row, column, cell); });
    connect(m_dataModel, &DataEditorModel::modificationChanged, this, &DocumentController::modificationChanged);
    // A header click goes to the sort strip and not to the model, which takes its sort columns
    // from the strip's sortColumnsChanged. In return the model tells the strip about labels and
    // about sort columns that have moved.
    connect(m_dataView->header(), &DataEditorHeaderView::sortIconClicked, m_sortWidget.data(),
            &DataEditorSortWidget::toggleSortOrder);
    connect(m_sortWidget.data(), &DataEditorSortWidget::sortColumnsChanged, m_dataModel,
            &DataEditorModel::setSortColumns);
    connect(m_dataModel, &DataEditorModel::labelChanged, m_sortWidget.data(), &DataEditorSortWidget::setLabel);
    connect(m_dataModel, &DataEditorModel::sortColumnsFollowed, m_sortWidget.data(),
            &DataEditorSortWidget::showSortColumns);
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &DataController::onClipboardDataChanged);
    connect(m_dataView->selectionModel(), &QItemSelectionModel::currentChanged, this, &DataController::onCurrentChanged);
    connect(m_dataView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DataController::onSelectionChanged);
    connect(m_dataModel, &DataEditorModel::canUndoChanged, this, &DocumentController::canUndoChanged);
    connect(m_dataModel, &DataEditorModel::canRedochanged, this, &DocumentController::canRedoChanged);
    connect(m_dataView, &QWidget::customContextMenuRequested, this, &DataController::onDataViewContextMenuRequested);
    connect(m_dataView->horizontalHeader(), &QWidget::customContextMenuRequested, this,
            &DataController::onDataViewHHeaderContextMenuRequested);
    connect(m_dataView->verticalHeader(), &QWidget::customContextMenuRequested, this,
            &DataController::onDataViewVHeaderContextMenuRequested);
    connect(m_dataView, &DataEditorView::showHelp, this, &DocumentController::showHelp);
    connect(m_dataView, &DataEditorView::escapePressed, this, &DocumentController::escapePressed);

    m_commands << SortData << FilterData << InsertRowAbove << InsertRowBelow << InsertColumnBefore << InsertColumnAfter
               << DeleteRow << DeleteColumn;
}

DataController::~DataController()
{
    // Deletes the view while the model, a child of this object, still exists, since children go
    // later in the QObject destructor. If the container has already destroyed the view, the
    // QPointer is null and the delete does nothing.
    delete m_dataView.data();
}

DataEditorView* DataController::dataView() const
{
    return m_dataView;
}

DataEditorSortWidget* DataController::sortWidget() const
{
    return m_sortWidget;
}

bool DataController::isReadOnly() const
{
    return m_dataModel->isReadOnly();
}

void DataController::setReadOnly(bool readOnly)
{
    m_dataModel->setReadOnly(readOnly);
}

int DataController::documentType() const
{
    return DataDocument;
}

QWidget* DataController::view(int viewRole) const
{
    return viewRole == 0 ? m_dataView.data() : nullptr;
}

bool DataController::isModified() const
{
    // Goes by the undo stack's clean mark, so undoing back to the saved state makes the document
    // unmodified again.
    return !m_dataModel->undoStack()->isClean();
}

bool DataController::isCommandRunning(int) const
{
    return false;
}

bool DataController::isChecked(int command) const
{
    if (command == SortData)
        return m_dataModel->isSortingEnabled();
    if (command == FilterData)
        return m_dataModel->isFilteringEnabled();
    return false;
}

QString DataController::text(int format) const
{
    if (format == 0)
        return m_dataModel->text();
    if (format != 1)
        return QString();
    // The step leaves cells as they are. A lambda passed here may not capture anything, because
    // tableHtml takes a plain function pointer.
    return tableHtml([](const QString& cell) { return cell; });
}

QString DataController::tableHtml(QString (*cellText)(const QString&)) const
{
    // The title and the cells are escaped: a cell holding markup prints as the text it is, and a
    // print never loads what a data file names.
    const QAbstractItemModel& model = *m_dataModel;
    const int rows = model.rowCount();
    const int columns = model.columnCount();
    const auto cell = [&model, cellText](int row, int column) {
        // The step runs before the escaping so that it sees the cell's real characters. The other
        // way round, line breaks would be looked for inside entities such as &lt;.
        return cellText(model.index(row, column).data().toString()).toHtmlEscaped();
    };
    QString html = QStringLiteral("<html>\n<head><title>%1</title></head>\n<body>\n<table width='100%' border='1'>\n")
                       .arg(documentTitle().toHtmlEscaped());
    html += QLatin1String("\t<thead><tr>\n");
    for (int i = 0; i < columns; ++i)
        html += QStringLiteral("\t\t<th>%1</th>\n").arg(cell(0, i));
    html += QLatin1String("\t</tr></thead>\n");
    for (int j = 0; j < rows; ++j) {
        QString row;
        for (int k = 0; k < columns; ++k)
            row += QStringLiteral("\t\t<td>%1</td>\n").arg(cell(j, k));
        // Cell text enters as an argument of arg() and never becomes part of a pattern, so a cell
        // that holds "%1" is printed as such.
        html += QStringLiteral("\t<tr>\n%1\t</tr>\n").arg(row);
    }
    html += QLatin1String("</table>\n</body>\n</html>");
    return html;
}

QString DataController::helpTopic() const
{
    return QStringLiteral("attributes/columns");
}

void DataController::setFileHistory(const QFileInfoList&)
{
}

QModelIndex DataController::currentIndex() const
{
    return m_dataView && m_dataView->selectionModel() ? m_dataView->selectionModel()->currentIndex() : QModelIndex();
}

QItemSelection DataController::selection() const
{
    return m_dataView && m_dataView->selectionModel() ? m_dataView->selectionModel()->selection() : QItemSelection();
}

QString DataController::selectedText() const
{
    const QModelIndex current = currentIndex();
    // Gives the current cell's text alone, however many cells are selected.
    return current.isValid() ? current.data().toString() : QString();
}

bool DataController::canUndo() const
{
    return m_dataModel->undoStack()->canUndo();
}

bool DataController::canRedo() const
{
    return m_dataModel->undoStack()->canRedo();
}

bool DataController::canCut() const
{
    // Goes by the current cell, as canCopy and canDeleteSelection do; onCurrentChanged announces
    // all three on the same condition, so a change to one of these tests has to be made there too.
    return currentIndex().isValid();
}

bool DataController::canCopy() const
{
    return currentIndex().isValid();
}

bool DataController::canPaste() const
{
    const QMimeData* data = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
    return data && data->hasText();
}

bool DataController::canSelectAll() const
{
    return true;
}

bool DataController::canDeleteSelection() const
{
    return currentIndex().isValid();
}

QWidget* DataController::dialogParent() const
{
    return m_dataView ? m_dataView->window() : QApplication::activeWindow();
}

// Can be called several times in a row: the first text fills the empty table and later ones are
// appended to it, which is how files are merged.
bool DataController::setContent(const QString& text)
{
    // The first text's line ends are the file's; merged files follow them.
    if (m_dataModel->rowCount() == 0) {
        m_lineEnd = firstLineEnd(text);
        m_endsInLineEnd = text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'));
        m_fileText = text;
    } else {
        // After a merge no single file's text matches the table, so savedText has to build it from
        // the rows.
        m_fileText = QString();
    }
    m_lastHadHeader = m_dataModel->appendDataFromCsv(text);
    return true;
}

QString DataController::savedText() const
{
    if (!isModified() && !m_fileText.isNull())
        return m_fileText;
    // Each row ends as it did in the file (a row put in, with the file's first line end); the last
    // row ends as the file's did: the runtime appends its next records only to a file whose last line
    // is ended, and a file without one keeps the table's own form.
    return m_dataModel->fileText(m_lineEnd, m_endsInLineEnd);
}

void DataController::reloadContent(const QString& text)
{
    if (!m_dataView) {
        DocumentController::reloadContent(text);
        return;
    }
    // Position and scroll values are read as plain numbers before the base class reloads, because
    // model indexes do not outlive a change of the table's content.
    const QModelIndex current = currentIndex();
    const int row = current.row();
    const int column = current.column();
    const int down = m_dataView->verticalScrollBar()->value();
    const int across = m_dataView->horizontalScrollBar()->value();
    DocumentController::reloadContent(text);
    // Without a current cell row and column are both -1, which gives an invalid index, and no cell
    // is made current. The same happens when the new text no longer has that cell.
    const QModelIndex again = m_dataModel->index(row, column);
    if (again.isValid())
        m_dataView->setCurrentIndex(again);
    // Comes after setCurrentIndex, which may itself scroll the view to the cell. A scroll bar
    // limits the value to its range, so a shorter table ends up at its last position.
    m_dataView->verticalScrollBar()->setValue(down);
    m_dataView->horizontalScrollBar()->setValue(across);
}

void DataController::setSaved()
{
    // What a save just wrote is the file's text from now on.
    if (isModified())
        m_fileText = savedText();
    // Must stay after the call to savedText: on a clean stack that would return the old file text,
    // and the change just saved would be missing from the next save.
    m_dataModel->undoStack()->setClean();
}

void DataController::clear()
{
    // The fields below go back to what a new table starts with; a file text left behind would be
    // returned by savedText for the next unmodified table.
    m_dataModel->clear();
    m_lineEnd = QStringLiteral("\r\n");
    m_endsInLineEnd = false;
    m_fileText = QString();
}

void DataController::contentLoaded()
{
    if (!m_dataView)
        return;
    // Columns come first because the height of a row with wrapped text depends on how wide its
    // columns are.
    m_dataView->resizeColumnsToContents();
    m_dataView->resizeRowsToShownContents();
}

void DataController::beginResetContent()
{
}

void DataController::endResetContent()
{
    m_dataModel->clear();
}

bool DataController::reset()
{
    const bool result = DocumentController::reset();
    m_dataModel->clear();
    return result;
}

// Switching sorting or filtering and transposing report true; inserting and deleting pass on the
// model's own answer, and a command without a case here gives false.
bool DataController::apply(DocumentController::Command command, const QVariant& parameter)
{
    const QModelIndex current = currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    const int column = current.isValid() ? current.column() : -1;
    switch (command) {
    case SortData:
        m_sortWidget->setVisible(parameter.toBool());
        m_dataModel->setSortingEnabled(parameter.toBool());
        return true;
    case FilterData:
        // What is being typed becomes an ordinary cell change before the rows change under it.
        if (m_dataView->isEditing())
            m_dataView->delegate()->commitAndCloseEditor();
        m_dataModel->setFilteringEnabled(parameter.toBool());
        return true;
    case TransposeData:
        m_dataModel->transpose();
        return true;
    case InsertRowAbove:
        return m_dataModel->insertRows(row, 1);
    case InsertRowBelow:
        // With row 4 current, inserting above asks for position 4 and below for 5. Without a
        // current cell row is -1, so this asks for position 0, the front of the table;
        // InsertColumnAfter works the same way.
        return m_dataModel->insertRows(row + 1, 1);
    case InsertColumnBefore:
        return m_dataModel->insertColumns(column, 1);
    case InsertColumnAfter:
        return m_dataModel->insertColumns(column + 1, 1);
    case DeleteRow:
        // Without a current cell there is no row to delete: the header row is not a default.
        return current.isValid() && m_dataModel->removeRows(row, 1);
    case DeleteColumn:
        return current.isValid() && m_dataModel->removeColumns(column, 1);
    default:
        return false;
    }
}

bool DataController::stopCommand()
{
    return true;
}

void DataController::setFocus()
{
    if (m_dataView)
        m_dataView->setFocus(Qt::OtherFocusReason);
}

void DataController::closePopups()
{
}

void DataController::goToPosition(const DocumentPosition& position)
{
    const QModelIndex index = m_dataModel->indexForPosition(position);
    if (!index.isValid() || !m_dataView)
        return;
    m_dataView->setCurrentIndex(index);
    m_dataView->scrollTo(index, QAbstractItemView::EnsureVisible);
}

void DataController::updatePosition()
{
    if (m_dataView)
        m_dataView->emitCurrentPosition();
    // The slot ignores its arguments and reads the whole selection afresh, so empty ones are
    // enough to have the counts emitted again.
    onSelectionChanged(QItemSelection(), QItemSelection());
}

void DataController::print(QPrinter* printer)
{
    QTextDocument document;
    QTextOption wrapping = document.defaultTextOption();
    // With WordWrap a word too long for its column widens the table instead of being split
    // anywhere. Together with the joiners this keeps values whole, and scaleToPageWidth then deals
    // with the extra width.
    wrapping.setWrapMode(QTextOption::WordWrap);
    document.setDefaultTextOption(wrapping);
    document.setHtml(tableHtml(breakingAtBlanksOnly));
    scaleToPageWidth(document, *printer);
    document.print(printer);
}

void DataController::undo()
{
    m_dataModel->undoStack()->undo();
}

void DataController::redo()
{
    m_dataModel->undoStack()->redo();
}

void DataController::cut()
{
    // The copy has to come first, as it reads the cells that deleteSelection is about to change.
    copy();
    deleteSelection();
}

void DataController::copy()
{
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    // The clipboard takes ownership of the object it is given, so copySelection has to return a
    // new one on each call, and it must not be deleted here.
    clipboard->setMimeData(m_dataModel->copySelection(selection()));
}

void DataController::paste()
{
    const QMimeData* data = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
    // The clipboard may have no data at all, hence the null test; the data remains the clipboard's
    // and is valid only for the duration of this call.
    if (!data || !data->hasText())
        return;
    m_dataModel->paste(selection(), data);
}

void DataController::selectAll()
{
    if (m_dataView)
        m_dataView->selectAll();
}

void DataController::deleteSelection()
{
    m_dataModel->deleteSelection(selection());
}

void DataController::onClipboardDataChanged()
{
    emit canPasteChanged(canPaste());
}

void DataController::onCurrentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // Moving from one cell to another changes nothing for these actions; signals go out only when
    // a current cell appears or disappears.
    if (current.isValid() == previous.isValid())
        return;
    emit canCutChanged(current.isValid());
    emit canCopyChanged(current.isValid());
    emit canDeleteSelectionChanged(current.isValid());
}

void DataController::onSelectionChanged(const QItemSelection&, const QItemSelection&)
{
    // The signal carries just what was added and removed, so the counts come from the full
    // selection. Sets are needed because ranges can share rows: rows 1 to 3 in column 0 with rows
    // 2 to 4 in column 5 make 4 rows and 2 columns, where adding up the ranges would give 6 rows.
    QSet<int> rows;
    QSet<int> columns;
    for (const QItemSelectionRange& range : selection()) {
        for (int r = range.top(); r <= range.bottom(); ++r)
            rows.insert(r);
        for (int c = range.left(); c <= range.right(); ++c)
            columns.insert(c);
    }
    emit selectionChanged(rows.size(), columns.size());
}

void DataController::onDataViewContextMenuRequested(const QPoint& position)
{
    // A scroll area reports this position relative to its viewport; mapping it from the view
    // itself would shift the menu by the size of the headers.
    emit customContextMenuRequested(QPoint(0, 0), m_dataView->viewport()->mapToGlobal(position), 0, 0);
}

void DataController::onDataViewHHeaderContextMenuRequested(const QPoint& position)
{
    // selectedColumns lists only columns selected from top to bottom, so a selection of single
    // cells opens no menu here. The row header applies the same rule to rows.
    if (m_dataView->selectionModel()->selectedColumns().isEmpty())
        return;
    emit customContextMenuRequested(QPoint(0, 0), m_dataView->horizontalHeader()->mapToGlobal(position), 0, 0);
}

void DataController::onDataViewVHeaderContextMenuRequested(const QPoint& position)
{
    if (m_dataView->selectionModel()->selectedRows().isEmpty())
        return;
    emit customContextMenuRequested(QPoint(0, 0), m_dataView->verticalHeader()->mapToGlobal(position), 0, 0);
}
