// The data document: opening and merging, the Data menu's commands, the clipboard, context menus,
// printing, and find and replace with the search bar in table mode.
#include "DataEditorTestSupport.h"
#include "DocumentTestSupport.h"

#include "support/TestSupport.h"

#include "workbench/DocumentOpening.h"
#include "workbench/SearchReplaceWidget.h"
#include "workbench/VTLineEdit.h"
#include "workbench/dataeditor/DataController.h"
#include "workbench/dataeditor/DataEditorDelegate.h"
#include "workbench/dataeditor/DataEditorHeaderView.h"
#include "workbench/dataeditor/DataEditorMimeData.h"
#include "workbench/dataeditor/DataEditorSortWidget.h"
#include "workbench/dataeditor/DataEditorView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QStyle>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace dataeditortest;

namespace {

// Holds a shown data document and a search bar in table mode. Members are destroyed in reverse
// order, so the controller goes before the bar and the bar before the recorded answers. The global
// pointer to the bar is cleared in TearDown, since it would otherwise outlive the bar it points
// to.
struct DataControllerTest : ::testing::Test
{
    void SetUp() override
    {
        DocumentController::setMaker(DataDocument, {});
        bar.setMode(SearchReplaceWidget::TableMode);
        activeSearchReplaceWidget = &bar;
        // A fixed size and a shown window give the view a real layout, which the tests of cell
        // rectangles, visible rows and grabbed images rely on.
        controller.container()->resize(640, 360);
        controller.container()->show();
    }
    void TearDown() override
    {
        activeSearchReplaceWidget = nullptr;
        // The clipboard is shared by the whole process; clearing it keeps one test's copy from
        // being pasted in the next.
        QApplication::clipboard()->clear();
    }

    // Replaces the table and makes it the unmodified state. setSaved follows setContent so that
    // isModified() compares with the loaded text, and contentLoaded comes once the model holds it.
    // Tests count undo steps from here, so a load must leave none behind.
    void load(const QString& text)
    {
        controller.clear();
        controller.setContent(text);
        controller.setSaved();
        controller.contentLoaded();
    }
    DataEditorModel* model() const { return controller.dataModel(); }
    DataEditorView* view() const { return controller.dataView(); }
    // Takes inclusive bounds, with row 0 being the header row. The current cell is moved with
    // NoUpdate, so the second call alone decides what is selected.
    void select(int top, int left, int bottom, int right)
    {
        view()->selectionModel()->setCurrentIndex(model()->index(top, left), QItemSelectionModel::NoUpdate);
        view()->selectionModel()->select(block(*model(), top, left, bottom, right), QItemSelectionModel::ClearAndSelect);
    }
    // Unlike select(), this makes the one cell both current and the whole selection.
    void current(int row, int column)
    {
        view()->selectionModel()->setCurrentIndex(model()->index(row, column), QItemSelectionModel::ClearAndSelect);
    }
    QModelIndex currentIndex() const { return view()->selectionModel()->currentIndex(); }
    // Prints the document into a PDF file and reads its text back, laid out as on the page.
    QString printedText(const QString& pdf)
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        controller.print(&printer);
        // Needs the pdftotext program on the path; the final "-" sends its text to standard
        // output. If it cannot be started, waitForFinished returns false, the expectation fails
        // and the returned text is empty.
        QProcess pdftotext;
        pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        EXPECT_TRUE(pdftotext.waitForFinished(60000));
        return QString::fromUtf8(pdftotext.readAllStandardOutput());
    }
    // The search bar's options, then a new search.
    void search(const QString& text, std::initializer_list<QAction*> options = {}, const QString& replacement = QString())
    {
        // Options that are not listed are switched off, so none carries over from an earlier
        // search in the same test.
        for (QAction* option : {bar.actionCaseSensitive, bar.actionWholeWords, bar.actionUseRegExp, bar.actionWholeCells})
            option->setChecked(std::find(options.begin(), options.end(), option) != options.end());
        bar.actionSearchByColumns->setChecked(std::find(options.begin(), options.end(), bar.actionSearchByColumns) !=
                                              options.end());
        if (!bar.actionSearchByColumns->isChecked())
            bar.actionSearchByRows->setChecked(true);
        bar.findEdit->setText(text);
        bar.replaceEdit->setText(replacement);
        // Comes last, so that the new search sees the options and both texts.
        controller.searchParamsChanged();
    }

    // Records the message boxes raised during a test, so that it can check their title and text or
    // that there were none.
    Answers answers;
    SearchReplaceWidget bar;
    DataController controller;
};

// The rt values are out of order and cond holds "a" twice, so both a sort and a filter change the
// rows visibly. Line ends are LF here while text(0) gives CR LF, which is why comparisons with it
// convert them first.
const char* const kScores = "subject\trt\tcond\n1\t350\ta\n2\t410\tb\n3\t290\ta\n4\t500\tc";

} // namespace

TEST_F(DataControllerTest, OpenedAndMergedFilesAreUnmodifiedTables)
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("one.vtdat"));
    const QString second = dir.filePath(QStringLiteral("two.vtdat"));
    testsupport::writeFile(first, "subject\trt\n1\t350\n");
    testsupport::writeFile(second, "rt\tsubject\textra\n400\t2\tq\n");
    std::unique_ptr<DocumentController> opened(openDocumentFile(first, nullptr, QString(), true));
    ASSERT_TRUE(opened);
    auto* data = qobject_cast<DataController*>(opened.get());
    ASSERT_TRUE(data);
    EXPECT_FALSE(data->isModified());
    // text(0) joins the rows with CR LF whatever the file used, and puts nothing after the last
    // row.
    EXPECT_EQ(data->text(0), QStringLiteral("subject\trt\r\n1\t350"));
    EXPECT_EQ(data->commands(), (QList<int>{DocumentController::SortData, DocumentController::FilterData,
                                            DocumentController::InsertRowAbove, DocumentController::InsertRowBelow,
                                            DocumentController::InsertColumnBefore, DocumentController::InsertColumnAfter,
                                            DocumentController::DeleteRow, DocumentController::DeleteColumn}));

    std::unique_ptr<DocumentController> merged(mergeDataDocuments({first, second}, nullptr));
    ASSERT_TRUE(merged);
    auto* mergedData = qobject_cast<DataController*>(merged.get());
    EXPECT_EQ(horizontalLabels(*mergedData->dataModel()), (QStringList{"subject", "rt", "extra"}));
    // Columns are matched by label, not by place: the second file's row 400, 2, q has rt first and
    // lands as 2, 400, q. The first file has no extra column, so its row ends in a tab and an
    // empty cell.
    EXPECT_EQ(merged->text(0), QStringLiteral("subject\trt\textra\r\n1\t350\t\r\n2\t400\tq"));
    EXPECT_FALSE(merged->isModified());
    EXPECT_TRUE(answers.boxes.isEmpty());
}

TEST_F(DataControllerTest, ASavedTableKeepsTheFilesFormAndAnUnchangedOneItsBytes)
{
    QTemporaryDir dir;
    // TypedAndUndone arrives at the same table as Unchanged by way of an edit and its undo, and
    // must save the same bytes, with the blank line and the mixed line ends still in place.
    enum Edit { Unchanged, Typed, TypedAndUndone };
    const struct {
        const char* stored;
        Edit edit;
        const char* saved;
    } cases[] = {
        // The runtime's own form: it appends to the saved file as to one it wrote itself.
        {"subject\trt\r\n1\t350\r\n", Typed, "subject\trt\r\n1\t9\r\n"},
        {"subject\trt\n1\t350\n", Typed, "subject\trt\n1\t9\n"},
        // Without a final line end the file gets none.
        {"subject\trt\r1\t350", Typed, "subject\trt\r1\t9"},
        // Blank lines hold no row, so a changed table has none to write.
        {"subject\trt\r\n\r\n1\t350\r\n\r\n", Typed, "subject\trt\r\n1\t9\r\n"},
        // An unchanged table writes its file as it was.
        {"subject\trt", Unchanged, "subject\trt"},
        {"subject\trt\r\n\r\n1\t350\n2\t400", Unchanged, "subject\trt\r\n\r\n1\t350\n2\t400"},
        {"subject\trt\r\n\r\n1\t350\n2\t400", TypedAndUndone, "subject\trt\r\n\r\n1\t350\n2\t400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const QString path = dir.filePath(QStringLiteral("scores.vtdat"));
        testsupport::writeFile(path, c.stored);
        std::unique_ptr<DocumentController> opened(openDocumentFile(path, nullptr, QString(), true));
        auto* data = qobject_cast<DataController*>(opened.get());
        ASSERT_TRUE(data);
        if (c.edit != Unchanged) {
            // Row 0 is the header, so this is the 350 of each table.
            ASSERT_TRUE(data->dataModel()->setData(data->dataModel()->index(1, 1), QStringLiteral("9")));
        }
        if (c.edit == TypedAndUndone)
            data->undo();
        ASSERT_TRUE(data->save());
        EXPECT_EQ(testsupport::readFile(path), QByteArray(c.saved));
        EXPECT_FALSE(data->isModified());
        // Saved again unchanged, the file is what the first save wrote.
        ASSERT_TRUE(data->save());
        EXPECT_EQ(testsupport::readFile(path), QByteArray(c.saved));
    }
    // A table of one column: its records of an empty cell are rows, edited around and saved.
    for (const char* stored : {"values.x\r\na\r\n\r\nb\r\nc\r\n", "values.x\r\na\r\nb\r\nc\r\n\r\n"}) {
        SCOPED_TRACE(stored);
        const QString path = dir.filePath(QStringLiteral("x.vtdat"));
        testsupport::writeFile(path, stored);
        std::unique_ptr<DocumentController> opened(openDocumentFile(path, nullptr, QString(), true));
        auto* data = qobject_cast<DataController*>(opened.get());
        ASSERT_TRUE(data);
        // With a single column, a blank line cannot be told from a record whose cell is empty, so
        // it counts as a row. Both files give five: the header, a, b, c and one empty record, in
        // the middle or at the end.
        EXPECT_EQ(data->dataModel()->rowCount(), 5);
        ASSERT_TRUE(data->dataModel()->setData(data->dataModel()->index(1, 0), QStringLiteral("z")));
        ASSERT_TRUE(data->save());
        // The pattern includes the neighbouring line ends because the header "values.x" holds an
        // "a" as well, which must stay.
        EXPECT_EQ(testsupport::readFile(path), QByteArray(stored).replace("\na\r", "\nz\r"));
    }
    // A merge keeps the first file's line end.
    const QString first = dir.filePath(QStringLiteral("one.vtdat"));
    const QString second = dir.filePath(QStringLiteral("two.vtdat"));
    testsupport::writeFile(first, "subject\n1\n");
    testsupport::writeFile(second, "subject\r\n2\r\n");
    std::unique_ptr<DocumentController> merged(mergeDataDocuments({first, second}, nullptr));
    ASSERT_TRUE(merged);
    // The merged document is given a path of its own before it is saved, so a third file is
    // written and both sources stay as they are.
    merged->documentHandle()->setPath(dir.filePath(QStringLiteral("merged.vtdat")));
    ASSERT_TRUE(merged->save());
    EXPECT_EQ(testsupport::readFile(dir.filePath(QStringLiteral("merged.vtdat"))), QByteArray("subject\n1\n2\n"));
    EXPECT_TRUE(answers.boxes.isEmpty());

    // A file written without its header row beside one with it: merged by position, and said so.
    const QString bare = dir.filePath(QStringLiteral("bare.vtdat"));
    testsupport::writeFile(first, "subject\ttrialnum\tvalues.code\r\n1\t1\tA\r\n");
    testsupport::writeFile(bare, "007\t2\tB\r\n");
    std::unique_ptr<DocumentController> mixed(mergeDataDocuments({first, bare}, nullptr));
    ASSERT_TRUE(mixed);
    // The missing header does not stop the merge; the box just reports how the columns were
    // matched. The count is asserted because first() must not be called on an empty list.
    ASSERT_EQ(answers.boxes.size(), 1);
    EXPECT_EQ(answers.boxes.first().text,
              QStringLiteral("'%1' has no header row: its columns were merged by their position, the first under the "
                             "first column of the table.")
                  .arg(QDir::toNativeSeparators(bare)));
}

// A comma-separated file is one cell a line, but a value holding a tab (which the runtime keeps in
// that format) splits its line in two and widens the table. Saves after a replace, its undo and its
// column edits write every line the table did not change as it was read: no line gains the padding.
TEST_F(DataControllerTest, RowsShorterThanTheTableAreSavedAsTheyWereRead)
{
    QTemporaryDir dir;
    const QByteArray stored = "subject,values.num,values.text\r\n1,1.5,a\r\n2,2.5,b\tc\r\n3,3.5,old\r\n";
    const QString path = dir.filePath(QStringLiteral("comma.vtdat"));
    testsupport::writeFile(path, stored);
    std::unique_ptr<DocumentController> opened(openDocumentFile(path, nullptr, QString(), true));
    auto* data = qobject_cast<DataController*>(opened.get());
    ASSERT_TRUE(data);
    // Commas do not split a line here, the tab does: "2,2.5,b" and "c" are the two cells of row 2.
    // The other rows were read with one cell, so their second cell is padding.
    ASSERT_EQ(data->dataModel()->columnCount(), 2);

    bar.setMode(SearchReplaceWidget::TableMode);
    activeSearchReplaceWidget = &bar;
    // The bar is filled by hand because the fixture's search() starts the search on its own
    // controller, not on the document opened here.
    bar.findEdit->setText(QStringLiteral("old"));
    bar.replaceEdit->setText(QStringLiteral("new"));
    data->searchParamsChanged();
    data->replaceAll();
    ASSERT_TRUE(data->isModified());
    ASSERT_TRUE(data->save());
    EXPECT_EQ(testsupport::readFile(path), QByteArray(stored).replace("old", "new"));
    // The save before made the replaced text the saved state, so this undo is itself a change to
    // be written, and it must give back the bytes first read.
    data->undo();
    ASSERT_TRUE(data->save());
    EXPECT_EQ(testsupport::readFile(path), stored);

    // A value typed into a padded cell is written; a column put in among the cells and taken away
    // again leaves the rows as they were.
    ASSERT_TRUE(data->dataModel()->setData(data->dataModel()->index(3, 1), QStringLiteral("x")));
    ASSERT_TRUE(data->save());
    EXPECT_EQ(testsupport::readFile(path), QByteArray(stored).replace("3,3.5,old", "3,3.5,old\tx"));
    data->undo();
    ASSERT_TRUE(data->dataModel()->insertColumns(0, 1));
    ASSERT_TRUE(data->save());
    // An empty first column puts a tab before every line. The replace adds one after each CR LF
    // and prepend adds the one for the first line; chopped(1) takes off the tab after the final CR
    // LF, where no line follows.
    EXPECT_EQ(testsupport::readFile(path), QByteArray(stored).replace("\r\n", "\r\n\t").prepend('\t').chopped(1));
    data->undo();
    ASSERT_TRUE(data->save());
    EXPECT_EQ(testsupport::readFile(path), stored);
}

// A table turned over, saved, turned back and saved again is its file again: each row as wide as it
// was read and ended as it was, a short row without padding and a lone LF line among CR LF ones.
TEST_F(DataControllerTest, ATableTransposedAndBackIsSavedAsItWasRead)
{
    QTemporaryDir dir;
    // The third table mixes LF and CR and has no final line end, so a single line end remembered
    // for the whole file would not be enough to restore it.
    for (const QByteArray& stored : {QByteArray("a\tb\tc\td\r\n1\t1\r\n2\t2\t2\t2\r\n"),
                                     QByteArray("subject\trt\r\n1\t350\n2\t400\r\n3\t500\r\n"),
                                     QByteArray("x\ty\n1\t2\r3\t4")}) {
        SCOPED_TRACE(stored.constData());
        const QString path = dir.filePath(QStringLiteral("turned.vtdat"));
        testsupport::writeFile(path, stored);
        std::unique_ptr<DocumentController> opened(openDocumentFile(path, nullptr, QString(), true));
        auto* data = qobject_cast<DataController*>(opened.get());
        ASSERT_TRUE(data);
        ASSERT_TRUE(data->apply(DocumentController::TransposeData));
        ASSERT_TRUE(data->save());
        // Shows that the transposed table really was written; without this, the comparison after
        // the undo could pass on a file that had not been touched.
        EXPECT_NE(testsupport::readFile(path), stored);
        data->undo();
        // The saved state is now the transposed table, so turning back counts as a modification.
        ASSERT_TRUE(data->isModified());
        ASSERT_TRUE(data->save());
        EXPECT_EQ(testsupport::readFile(path), stored);
        // A value given to a cell of one row widens that row alone; the others stay as read.
        ASSERT_TRUE(data->dataModel()->setData(data->dataModel()->index(1, 1), QStringLiteral("9")));
        ASSERT_TRUE(data->save());
        // Splitting at LF puts the header first and the edited row second, and the rest must be
        // untouched. In the third table a CR parts the two data rows, so both stay in the second
        // piece and nothing is left to compare after it.
        const QList<QByteArray> before = stored.split('\n');
        const QList<QByteArray> after = testsupport::readFile(path).split('\n');
        ASSERT_EQ(after.size(), before.size());
        EXPECT_EQ(after.first(), before.first());
        EXPECT_EQ(after.mid(2), before.mid(2));
    }
}

TEST_F(DataControllerTest, SortAndFilterCommandsSwitchTheStripAndTheRows)
{
    load(QString::fromLatin1(kScores));
    // The key is set while sorting is off and waits there. Once SortData is switched on, the rt
    // values run 500, 410, 350, 290, with the header row staying on top.
    model()->setSortColumns({{1, Qt::DescendingOrder}});
    // Counts the model resets, so that switching on what is already on can be shown to do nothing.
    QSignalSpy resets(model(), &QAbstractItemModel::modelReset);
    EXPECT_TRUE(controller.apply(DocumentController::SortData, true));
    EXPECT_TRUE(controller.sortWidget()->isVisibleTo(controller.container()));
    EXPECT_TRUE(controller.isChecked(DocumentController::SortData));
    EXPECT_EQ(shownRows(*model()), QStringLiteral("subject,rt,cond|4,500,c|2,410,b|1,350,a|3,290,a"));
    EXPECT_TRUE(controller.apply(DocumentController::SortData, true));
    EXPECT_EQ(resets.count(), 1) << "the same value twice changes nothing";
    EXPECT_EQ(controller.text(0), QString::fromLatin1(kScores).replace(QLatin1Char('\n'), QStringLiteral("\r\n")))
        << "the saved text keeps the stored order";
    // Switching the sort off brings back the stored order, because sorting changes the rows shown
    // and not the table.
    EXPECT_TRUE(controller.apply(DocumentController::SortData, false));
    EXPECT_FALSE(controller.sortWidget()->isVisibleTo(controller.container()));
    EXPECT_EQ(shownRows(*model()), QStringLiteral("subject,rt,cond|1,350,a|2,410,b|3,290,a|4,500,c"));

    EXPECT_TRUE(controller.apply(DocumentController::FilterData, true));
    EXPECT_TRUE(controller.isChecked(DocumentController::FilterData));
    EXPECT_TRUE(controller.apply(DocumentController::FilterData, true));
    // A command that a data document does not offer is refused with false. Neither this nor the
    // sorting and filtering before it counts as a modification.
    EXPECT_FALSE(controller.apply(DocumentController::InsertColor));
    EXPECT_FALSE(controller.isModified());
}

TEST_F(DataControllerTest, FilteringWhileEditingKeepsTheTypedTextAsOneStep)
{
    load(QString::fromLatin1(kScores));
    // The set names the values to hide, not those to keep. No cell holds zz yet, so the filter
    // will have nothing to hide until the text typed below reaches the model.
    model()->setFilterForColumn(2, CellAtomSet{CellAtom(QStringLiteral("zz"))});
    current(1, 2);
    view()->edit(model()->index(1, 2));
    auto* editor = qobject_cast<QLineEdit*>(view()->delegate()->editor());
    ASSERT_TRUE(editor);
    editor->setText(QStringLiteral("zz"));
    // The editor is still open at this point. Its text has to be committed before the rows are
    // filtered, and that commit is the one undo step; switching the filter adds none.
    EXPECT_TRUE(controller.apply(DocumentController::FilterData, true));
    EXPECT_EQ(model()->undoStack()->count(), 1);
    EXPECT_TRUE(controller.isModified());
    EXPECT_EQ(shownRows(*model()), QStringLiteral("subject,rt,cond|2,410,b|3,290,a|4,500,c"))
        << "the typed value is filtered at once";
    controller.undo();
    EXPECT_FALSE(controller.isModified());
    // The undo gives the cell its "a" again, so the filter no longer hides the row: the header and
    // four rows are shown.
    EXPECT_EQ(model()->rowCount(), 5);
}

TEST_F(DataControllerTest, CopyCutAndPasteGoThroughTheClipboard)
{
    load(QString::fromLatin1(kScores));
    QSignalSpy selections(&controller, &DocumentController::selectionChanged);
    select(1, 0, 3, 1);
    ASSERT_FALSE(selections.isEmpty());
    // The signal carries the size of the selection, rows first: rows 1 to 3 and columns 0 to 1
    // make 3 and 2.
    EXPECT_EQ(selections.last(), (QList<QVariant>{3, 2}));
    EXPECT_TRUE(controller.canCopy());
    controller.copy();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("1\t350\r\n2\t410\r\n3\t290"));
    EXPECT_TRUE(controller.canPaste());
    select(2, 2, 2, 2);
    EXPECT_EQ(selections.last(), (QList<QVariant>{1, 1}));

    select(1, 0, 3, 1);
    controller.cut();
    // Six cells are emptied, yet one undo has to bring them all back.
    EXPECT_EQ(model()->undoStack()->count(), 1);
    EXPECT_EQ(shownRows(*model()), QStringLiteral("subject,rt,cond|,,a|,,b|,,a|4,500,c"));
    // The copy is this process's own: its rows paste back cell for cell.
    select(1, 0, 1, 0);
    // The one selected cell is just the top left corner: the copied block of three rows and two
    // columns spreads from there.
    controller.paste();
    EXPECT_EQ(shownRows(*model()), QStringLiteral("subject,rt,cond|1,350,a|2,410,b|3,290,a|4,500,c"));
    EXPECT_EQ(model()->undoStack()->count(), 2);

    QApplication::clipboard()->clear();
    // Pasting from an empty clipboard must not leave an empty step on the undo stack.
    controller.paste();
    EXPECT_EQ(model()->undoStack()->count(), 2) << "nothing to paste";
    EXPECT_FALSE(controller.canPaste());
}

TEST_F(DataControllerTest, HeadersShowTheMenuOnlyOverWholeColumnsOrRows)
{
    load(QString::fromLatin1(kScores));
    QSignalSpy menus(&controller, &DocumentController::customContextMenuRequested);
    // sendEvent delivers the event before it returns, so the signal count can be read right after
    // a click. The event goes to the viewport, where a scroll area receives its mouse events.
    const auto rightClick = [](QWidget* widget) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), widget->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(widget, &event);
    };
    // This block covers neither a whole column nor a whole row, so both headers stay silent, while
    // the cells themselves do ask for a menu.
    select(1, 1, 2, 2);
    rightClick(view()->horizontalHeader()->viewport());
    rightClick(view()->verticalHeader()->viewport());
    EXPECT_EQ(menus.count(), 0);
    rightClick(view()->viewport());
    ASSERT_EQ(menus.count(), 1);
    EXPECT_EQ(menus.last().at(0).toPoint(), QPoint(0, 0));
    EXPECT_EQ(menus.last().at(1).toPoint(), view()->viewport()->mapToGlobal(QPoint(5, 5)));
    view()->selectColumn(1);
    rightClick(view()->horizontalHeader()->viewport());
    EXPECT_EQ(menus.count(), 2);
    view()->selectRow(2);
    rightClick(view()->verticalHeader()->viewport());
    EXPECT_EQ(menus.count(), 3);
}

TEST_F(DataControllerTest, PrintingListsTheHeaderTwiceAndCellsAsText)
{
    // The cells hold characters that mean something in HTML. The document is printed as a table of
    // text, so they must come out as typed and not act as markup.
    load(QStringLiteral("name\tnote\nx\ta<b\ny\t<img src=\"x.png\">"));
    controller.documentHandle()->setPath(QStringLiteral("/data/a&b.vtdat"));
    // text(1) is the HTML form of the table, where text(0) is the tab-separated one.
    const QString html = controller.text(1);
    EXPECT_TRUE(html.startsWith(QStringLiteral("<html>\n<head><title>a&amp;b.vtdat</title></head>\n<body>\n")));
    EXPECT_TRUE(html.contains(QStringLiteral("\t<thead><tr>\n\t\t<th>name</th>\n\t\t<th>note</th>\n\t</tr></thead>\n"
                                             "\t<tr>\n\t\t<td>name</td>\n\t\t<td>note</td>\n\t</tr>\n")));
    EXPECT_TRUE(html.contains(QStringLiteral("<td>a&lt;b</td>")));
    EXPECT_TRUE(html.endsWith(QStringLiteral("</table>\n</body>\n</html>")));

    QTemporaryDir dir;
    const QString text = printedText(dir.filePath(QStringLiteral("table.pdf")));
    // Counts two because the labels stand in the table's head and again as its first row.
    EXPECT_EQ(text.count(QStringLiteral("name")), 2) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("a<b"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("<img src=\"x.png\">"))) << qPrintable(text);

    // A document with no text must still print without failing; the file's existence is checked,
    // not its contents.
    load(QString());
    printedText(dir.filePath(QStringLiteral("empty.pdf")));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("empty.pdf"))));
}

// Cells wider together than the page neither break inside a value nor run off the paper: the table
// wraps between words only and is printed smaller.
TEST_F(DataControllerTest, PrintingAWideTableKeepsEveryValueWhole)
{
    QStringList lines;
    QStringList header;
    // The numbers are padded to two digits, so the labels run from latency00 to latency23 and have
    // the same length.
    for (int column = 0; column < 24; ++column)
        header << QStringLiteral("latency%1").arg(column, 2, 10, QLatin1Char('0'));
    header << QStringLiteral("response");
    lines << header.join(QLatin1Char('\t'));
    QStringList values = header;
    for (int row = 0; row < 5; ++row) {
        QStringList cells;
        // Narrow and wide numbers alternate: in the first row, column 0 holds 2818 and column 1
        // holds 121527. Together with the long labels they need more width than the page has.
        for (int column = 0; column < 24; ++column)
            cells << QString::number(column % 2 ? 121526 + 1111 * row + column : 2818 + row * 100 + column);
        cells << QStringLiteral("left hand");
        values << cells;
        lines << cells.join(QLatin1Char('\t'));
    }
    load(lines.join(QLatin1Char('\n')));

    QTemporaryDir dir;
    const QString text = printedText(dir.filePath(QStringLiteral("wide.pdf")));
    // A value broken inside a cell comes back as two pieces, and neither equals the whole, so
    // looking for whole words finds the break. Values with a blank, such as "left hand", are
    // looked up word by word, because a wrap between words is allowed.
    const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QStringList broken;
    for (const QString& value : values)
        for (const QString& word : value.split(QLatin1Char(' ')))
            if (!words.contains(word))
                broken << word;
    // Comparing the list with an empty one makes a failure print the broken values themselves.
    EXPECT_EQ(broken, QStringList()) << qPrintable(text);
    // The header row prints in the table's head and again as the first row.
    EXPECT_EQ(words.count(QStringLiteral("latency23")), 2) << qPrintable(text);
}

// Values of points, dashes, slashes and colons under short labels: a printed cell breaks at blanks
// only, whether the table fits the page or is printed smaller to fit it.
TEST_F(DataControllerTest, PrintingNeverBreaksAValueAtItsPunctuation)
{
    const QStringList values{QStringLiteral("5.0.14.0"), QStringLiteral("2026-12-15"), QStringLiteral("09:31:07"),
                             QStringLiteral("a/b/c")};
    // Four columns fit the page as they are; with thirty more, the table has to be printed
    // smaller.
    for (int extraColumns : {0, 30}) {
        SCOPED_TRACE(extraColumns);
        QStringList header{QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("t"), QStringLiteral("p")};
        QStringList row = values;
        for (int column = 0; column < extraColumns; ++column) {
            header << QStringLiteral("x");
            // The column number leads each filler value, as in 3.21 for column 3, so no two of
            // them are alike and the counts below stay exact.
            row << QStringLiteral("%1.%2").arg(column).arg(column * 7);
        }
        // The row is written twice, so a value that survives whole occurs as a word exactly twice.
        load(header.join(QLatin1Char('\t')) + QStringLiteral("\n") + row.join(QLatin1Char('\t')) + QStringLiteral("\n") +
             row.join(QLatin1Char('\t')));
        // The file is kept in the artifacts folder, where it can be looked at afterwards. The
        // column count in its name, 4 or 34, keeps the two passes from overwriting each other.
        const QString text = printedText(
            testsupport::artifactsFolder() + QStringLiteral("/print-values-%1-columns.pdf").arg(header.size()));
        const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        for (const QString& value : row)
            EXPECT_EQ(words.count(value), 2) << qPrintable(value) << "\n" << qPrintable(text);
    }
}

TEST_F(DataControllerTest, RowAndColumnCommandsFollowTheCurrentCell)
{
    load(QString::fromLatin1(kScores));
    const QString stored = controller.text(0);
    // A freshly loaded table has no current cell, so the commands have nothing to act on: they
    // return false and leave the table unmodified.
    EXPECT_FALSE(controller.apply(DocumentController::DeleteRow));
    EXPECT_FALSE(controller.apply(DocumentController::DeleteColumn));
    EXPECT_EQ(controller.text(0), stored);
    EXPECT_FALSE(controller.isModified());

    current(2, 1);
    // Row 2 of the model is subject 2, as the header is row 0. The insert that follows goes after
    // column 1, so the new column with its empty label stands between rt and cond.
    EXPECT_TRUE(controller.apply(DocumentController::DeleteRow));
    EXPECT_EQ(shownRows(*model()), QStringLiteral("subject,rt,cond|1,350,a|3,290,a|4,500,c"));
    EXPECT_TRUE(controller.apply(DocumentController::InsertColumnAfter));
    EXPECT_EQ(horizontalLabels(*model()), (QStringList{"subject", "rt", "", "cond"}));
    EXPECT_TRUE(controller.apply(DocumentController::TransposeData));
    // The four columns subject, rt, the unnamed one and cond have become four rows.
    EXPECT_EQ(model()->rowCount(), 4);
    QSignalSpy modified(&controller, &DocumentController::modificationChanged);
    // Takes back the transpose, the insert and the delete, down to the table as loaded. That is
    // the saved state, so the last modification signal must carry false.
    while (controller.canUndo())
        controller.undo();
    EXPECT_EQ(controller.text(0), stored);
    EXPECT_FALSE(controller.isModified());
    ASSERT_FALSE(modified.isEmpty());
    EXPECT_FALSE(modified.last().at(0).toBool());
}

TEST_F(DataControllerTest, PositionsLeadBackToTheirCells)
{
    load(QString::fromLatin1(kScores));
    QSignalSpy positions(&controller, &DocumentController::cursorPositionChanged);
    controller.goToPosition(DocumentPosition::fromLineColumn(controller.documentHandle(), 3, 2));
    EXPECT_EQ(currentIndex(), model()->index(3, 2));
    ASSERT_FALSE(positions.isEmpty());
    EXPECT_EQ(positions.last().mid(0, 3), (QList<QVariant>{3, 2, 11}));
    EXPECT_EQ(controller.selectedText(), QStringLiteral("a"));
    model()->setFilterForColumn(2, CellAtomSet{CellAtom(QStringLiteral("b"))});
    controller.apply(DocumentController::FilterData, true);
    current(0, 0);
    controller.goToPosition(DocumentPosition::fromLineColumn(controller.documentHandle(), 2, 1));
    EXPECT_EQ(currentIndex(), model()->index(0, 0)) << "a filtered-out row is not gone to";
}

TEST_F(DataControllerTest, SearchMarksWholeWordsCellsAndExpressions)
{
    // A whole word is bounded by blanks or the ends of the cell, not by punctuation, so "ab," and
    // "(ab)" do not count. An expression that does not compile, such as "[", marks nothing, not
    // even the same character in a cell, and neither does an empty search.
    const struct {
        const char* search;
        QList<QAction*> options;
        QStringList marked;
        QStringList unmarked;
    } cases[] = {
        {"ab", {bar.actionWholeWords}, {"ab", "x ab", "ab y"}, {"xab", "ab,", "(ab)"}},
        {"abc", {bar.actionWholeCells}, {"ABC", "abc"}, {"abcd"}},
        {"abc", {bar.actionWholeCells, bar.actionCaseSensitive}, {"abc"}, {"ABC"}},
        {"1.*", {bar.actionUseRegExp, bar.actionWholeCells}, {"1", "10", "1x"}, {"21"}},
        {"b", {}, {"abc", "B"}, {"xyz"}},
        {"b", {bar.actionCaseSensitive}, {"abc"}, {"B"}},
        {"[", {bar.actionUseRegExp}, {}, {"[", "a"}},
        {"", {}, {}, {"a", ""}},
    };
    for (const auto& c : cases) {
        const QStringList cells = c.marked + c.unmarked;
        load(QStringLiteral("value\n") + cells.join(QLatin1Char('\n')));
        QSignalSpy found(&controller, &DocumentController::searchTextFound);
        for (QAction* option : {bar.actionCaseSensitive, bar.actionWholeWords, bar.actionUseRegExp, bar.actionWholeCells})
            option->setChecked(c.options.contains(option));
        bar.findEdit->setText(QString::fromLatin1(c.search));
        controller.searchParamsChanged();
        // The mark belongs to the value and not to a cell: a CellAtom made here from the same text
        // sees it.
        for (const QString& text : c.marked)
            EXPECT_TRUE(CellAtom(text).searchMatch()) << c.search << " should mark " << text.toStdString();
        for (const QString& text : c.unmarked)
            EXPECT_FALSE(CellAtom(text).searchMatch()) << c.search << " should not mark " << text.toStdString();
        ASSERT_EQ(found.count(), 1);
        EXPECT_EQ(found.last().at(0).toBool(), !c.marked.isEmpty());
        // Marks stay on their values after the table is gone, so they are taken off before the
        // next case loads its cells.
        controller.searchCleared();
        for (const QString& text : c.marked)
            EXPECT_FALSE(CellAtom(text).searchMatch());
    }
}

TEST_F(DataControllerTest, WholeWordReplacesTakeEachOccurrence)
{
    // In the first case the middle "ab" follows an x and is left alone. In the second the
    // replacement is longer than the match, so the walk has to go on behind the inserted text. In
    // the third, x* matches nothing at all between the two blanks of "a  b", and the dash goes in
    // there.
    const struct { const char* cell; const char* search; const char* replacement; bool regExp; const char* result; } cases[] = {
        {"ab xab ab", "ab", "cd", false, "cd xab cd"},
        {"ab ab", "ab", "wxyz", false, "wxyz wxyz"},
        // An empty match between two blanks is a whole word: the walk moves on past it.
        {"a  b", "x*", "-", true, "a - b"},
        {"a  b", "x*", "", true, "a  b"},
    };
    for (const auto& c : cases) {
        // replaceInCellText takes everything it needs from this structure, so it can be tested
        // without a table or a search bar. The expression is filled in for the plain cases too,
        // where useRegExp is false.
        DataController::SearchParameters parameters;
        parameters.searchText = QString::fromLatin1(c.search);
        parameters.replaceText = QString::fromLatin1(c.replacement);
        parameters.wholeWords = true;
        parameters.useRegExp = c.regExp;
        parameters.regExp = QRegExp(parameters.searchText, Qt::CaseInsensitive);
        parameters.replaceAtom = CellAtom(parameters.replaceText);
        EXPECT_EQ(DataController::replaceInCellText(CellAtom(QString::fromLatin1(c.cell)), parameters).text(),
                  QString::fromLatin1(c.result))
            << c.cell;
    }
}

TEST_F(DataControllerTest, FindWalksByRowsOrColumnsAndWraps)
{
    // The header row takes part in the search: a, b and c are row 0. The walk treats the table as
    // a ring, so the step after the last cell is the first one, in both orders.
    load(QStringLiteral("a\tb\tc\nm\tx\tx\nx\ty\tm"));
    const struct {
        bool byColumns;
        bool forward;
        int row, column;     // the current cell; -1 for none
        int toRow, toColumn; // the cell found
    } cases[] = {
        {false, true, 0, 2, 1, 0},  // end of a row: the next row's first cell
        {true, true, 0, 2, 1, 2},   // by columns: the next cell down
        {false, true, 2, 2, 0, 0},  // the bottom-right cell wraps to the top-left
        {true, true, 2, 2, 0, 0},
        {true, false, 0, 0, 2, 2},  // back by columns from the top of the first column
        {false, false, 0, 0, 2, 2},
        {false, true, -1, -1, 0, 0}, // no current cell: from the first cell itself
        {false, false, -1, -1, 2, 2},
    };
    for (const auto& c : cases) {
        for (const QString& value : {QStringLiteral("a"), QStringLiteral("m"), QStringLiteral("b"), QStringLiteral("c")})
            CellAtom(value).setSearchMatch(false);
        // Marks values by hand, as a search for several of them would.
        for (const QString& value : {QStringLiteral("a"), QStringLiteral("m"), QStringLiteral("c"), QStringLiteral("x")})
            CellAtom(value).setSearchMatch(true);
        bar.actionSearchByColumns->setChecked(c.byColumns);
        bar.actionSearchByRows->setChecked(!c.byColumns);
        // clear() drops the current cell along with the selection. The walk then begins with the
        // first or last cell itself instead of the one next to it.
        if (c.row < 0)
            view()->selectionModel()->clear();
        else
            current(c.row, c.column);
        c.forward ? controller.findNext() : controller.findPrev();
        EXPECT_EQ(currentIndex(), model()->index(c.toRow, c.toColumn))
            << "from " << c.row << "," << c.column << (c.byColumns ? " by columns" : " by rows")
            << (c.forward ? " forward" : " back");
    }
    // Takes off the marks set by hand, which would otherwise stay on these values for later tests.
    for (const QString& value : {QStringLiteral("a"), QStringLiteral("m"), QStringLiteral("c"), QStringLiteral("x")})
        CellAtom(value).setSearchMatch(false);
    EXPECT_TRUE(answers.boxes.isEmpty());
}

TEST_F(DataControllerTest, TheOnlyMatchIsFoundFromItselfAndNothingSaysSo)
{
    load(QString::fromLatin1(kScores));
    search(QStringLiteral("410"));
    current(2, 1);
    QSignalSpy found(&controller, &DocumentController::searchTextFound);
    // The walk goes all the way round and tries its starting cell last, so the one cell with 410
    // is found again and no box says that the search failed.
    controller.findNext();
    EXPECT_EQ(currentIndex(), model()->index(2, 1));
    EXPECT_TRUE(found.last().at(0).toBool());
    controller.findPrev();
    EXPECT_EQ(currentIndex(), model()->index(2, 1));
    EXPECT_TRUE(answers.boxes.isEmpty());

    // An empty search marks nothing, so the next step finds no cell, signals false and raises the
    // box.
    search(QString());
    controller.findNext();
    EXPECT_FALSE(found.last().at(0).toBool());
    ASSERT_EQ(answers.boxes.size(), 1);
    EXPECT_EQ(answers.boxes.first().title, QStringLiteral("Search Not Found"));
}

TEST_F(DataControllerTest, ReplacingIsUndoableAndSkipsHiddenRows)
{
    // Even values of i give "hide" and odd ones "keep", fifty of each. The header is row 0, so the
    // value for i stands in row i + 1.
    QString text = QStringLiteral("v\tw");
    for (int i = 0; i < 100; ++i)
        text += QStringLiteral("\nold\t%1").arg(i % 2 ? QStringLiteral("keep") : QStringLiteral("hide"));
    load(text);
    search(QStringLiteral("old"), {}, QStringLiteral("new"));
    controller.replaceAll();
    EXPECT_EQ(model()->undoStack()->count(), 1);
    // The list holds the distinct values below the header, so a single "new" shows that all
    // hundred cells were replaced. They make one undo step.
    EXPECT_EQ(model()->columnValues(0), CellAtomList{CellAtom(QStringLiteral("new"))});
    controller.undo();
    EXPECT_FALSE(controller.isModified());

    // A marked value in a filtered-out row is not found, listed or replaced.
    model()->setFilterForColumn(1, CellAtomSet{CellAtom(QStringLiteral("hide"))});
    controller.apply(DocumentController::FilterData, true);
    search(QStringLiteral("hide"), {}, QStringLiteral("gone"));
    QSignalSpy results(&controller, &DocumentController::searchResults);
    controller.findAll();
    ASSERT_EQ(results.count(), 1);
    EXPECT_TRUE(results.last().at(0).value<QList<SearchResult>>().isEmpty());
    controller.replaceAll();
    EXPECT_FALSE(controller.canUndo()) << "nothing marked is shown: no empty step";
    // Drops whatever boxes the steps before have raised, so the one counted next belongs to
    // findNext.
    answers.boxes.clear();
    controller.findNext();
    EXPECT_EQ(answers.boxes.size(), 1);

    search(QStringLiteral("keep"), {}, QStringLiteral("kept"));
    controller.findAll();
    const QList<SearchResult> listed = results.last().at(0).value<QList<SearchResult>>();
    ASSERT_EQ(listed.size(), 50);
    EXPECT_EQ(listed.first().position.line(), 2);
    EXPECT_EQ(listed.first().position.column(), 1);
    EXPECT_EQ(listed.first().text, QStringLiteral("keep"));
}

TEST_F(DataControllerTest, ReplacingTheCurrentCell)
{
    load(QStringLiteral("v\nabc\nxyz\nab"));
    // Whole cells: a cell that did not match is left alone, and the walk finds the next match.
    search(QStringLiteral("abc"), {bar.actionWholeCells}, QStringLiteral("R"));
    current(2, 0);
    // "xyz" does not match, so nothing is replaced. The walk goes on past "ab", which is not the
    // whole of "abc", wraps round and stops at row 1. The second call finds a match in the current
    // cell and replaces it.
    controller.replaceAndFindNext();
    EXPECT_EQ(shownRows(*model()), QStringLiteral("v|abc|xyz|ab"));
    EXPECT_EQ(currentIndex(), model()->index(1, 0));
    controller.replaceAndFindNext();
    EXPECT_EQ(shownRows(*model()), QStringLiteral("v|R|xyz|ab"));
    EXPECT_EQ(model()->undoStack()->count(), 1);

    // Without whole cells every occurrence in the current cell is replaced.
    search(QStringLiteral("b"), {}, QStringLiteral("B"));
    current(3, 0);
    controller.replaceCurrent();
    EXPECT_EQ(model()->cellAt(3, 0).text(), QStringLiteral("aB"));
    // Without a current cell the replace does nothing, so the stack keeps its two steps, one for
    // "R" and one for "aB".
    view()->selectionModel()->clear();
    controller.replaceCurrent();
    EXPECT_EQ(model()->undoStack()->count(), 2);
}

// The written form has no way to hold a tab or a line end inside a cell: typed into a cell or put
// there by a replace, each becomes one blank, and the saved table keeps its rows and columns. Pasted
// into the grid, the same text still spreads over cells.
TEST_F(DataControllerTest, ACellTakesTabsAndLineEndsAsBlanks)
{
    // A CR LF pair counts as one line end, but LF followed by CR counts as two. In the last case
    // the tab gives one blank, each of the two CR LF pairs gives one, and the final LF and CR give
    // two, hence " a  b  ".
    const struct
    {
        const char* typed;
        const char* stored;
    } cases[] = {
        {"x\ty", "x y"}, {"p\nq", "p q"}, {"p\r\nq", "p q"}, {"p\rq", "p q"}, {"\ta\r\n\r\nb\n\r", " a  b  "},
    };
    const QString table = QStringLiteral("h1\th2\th3\r\n1\t2\t3\r\n4\t5\t6");
    for (const auto& c : cases) {
        const QString typed = QString::fromLatin1(c.typed);
        const QString stored = QString::fromLatin1(c.stored);
        SCOPED_TRACE(c.typed);
        // Compares the rows on screen and the text to be saved with one description, where ","
        // parts cells and "|" parts rows. This works because no cell in these cases holds either
        // character.
        const auto expectShape = [&](const QString& cells) {
            EXPECT_EQ(shownRows(*model()), cells);
            EXPECT_EQ(controller.text(0).split(QStringLiteral("\r\n")),
                      cells.split(QLatin1Char('|')).replaceInStrings(QStringLiteral(","), QStringLiteral("\t")));
        };

        load(table);
        EXPECT_TRUE(model()->setData(model()->index(2, 1), typed));
        expectShape(QStringLiteral("h1,h2,h3|1,2,3|4,%1,6").arg(stored));
        // The typed text was stored with its blanks, so setting the blank form is no change and
        // returns false.
        EXPECT_FALSE(model()->setData(model()->index(2, 1), stored)) << "the cell already holds it";

        load(table);
        search(QStringLiteral("5"), {}, typed);
        current(2, 1);
        controller.replaceCurrent();
        expectShape(QStringLiteral("h1,h2,h3|1,2,3|4,%1,6").arg(stored));

        load(table);
        // The pattern takes cells of exactly one digit, so the labels h1 to h3 stay. "\1" keeps
        // the digit and the typed text follows it: with "x", a tab and "y", the cell 1 becomes "1x
        // y".
        search(QStringLiteral("^(\\d)$"), {bar.actionUseRegExp}, QStringLiteral("\\1") + typed);
        controller.replaceAll();
        expectShape(QStringLiteral("h1,h2,h3|1%1,2%1,3%1|4%1,5%1,6%1").arg(stored));
        EXPECT_EQ(model()->undoStack()->count(), 1);
    }

    load(table);
    select(1, 0, 1, 0);
    model()->paste(view()->selectionModel()->selection(), QStringLiteral("x\ty\r\np\tq"));
    EXPECT_EQ(shownRows(*model()), QStringLiteral("h1,h2,h3|x,y,3|p,q,6"));
}

TEST_F(DataControllerTest, TheDocumentWithItsStripArrowsButtonsAndMarks)
{
    load(QString::fromLatin1(kScores));
    controller.apply(DocumentController::SortData, true);
    controller.apply(DocumentController::FilterData, true);
    // The caller owns the returned data. Dropping it on the strip's model does what dragging the
    // column's header there would do.
    std::unique_ptr<QMimeData> column(model()->columnMimeData(1));
    controller.sortWidget()->model()->dropMimeData(column.get(), Qt::CopyAction, -1, 0, QModelIndex());
    // Lets queued events run before the order is read and the window is grabbed.
    QApplication::processEvents();
    EXPECT_EQ(model()->sortColumns(), (SortColumns{{1, Qt::AscendingOrder}}));
    EXPECT_EQ(shownRows(*model()), QStringLiteral("subject,rt,cond|3,290,a|1,350,a|2,410,b|4,500,c"));
    search(QStringLiteral("a"), {bar.actionWholeCells});
    const QImage shot = controller.container()->grab().toImage();
    EXPECT_TRUE(shot.save(testsupport::artifactsFolder() + QStringLiteral("/data-document.png")));
    // The cell holds a marked "a". The pixel is taken a third of the width to the right of the
    // centre, so that it hits the background and not the letter, and it is mapped to the container
    // because that is what was grabbed.
    const QRect marked = view()->visualRect(model()->index(1, 2));
    EXPECT_EQ(shot.pixelColor(view()->viewport()->mapTo(controller.container(), marked.center() + QPoint(marked.width() / 3, 0))),
              QColor(Qt::yellow));
    controller.searchCleared();
}

// The strip names its keys and the header marks its sorted and filtered columns by what the rows
// are ordered and filtered by, through an undone column insert and a transpose and its undo.
TEST_F(DataControllerTest, TheStripAndTheHeaderFollowTheirColumnsThroughUndoAndTranspose)
{
    load(QString::fromLatin1(kScores));
    controller.apply(DocumentController::SortData, true);
    controller.apply(DocumentController::FilterData, true);
    // The new column takes index 1 and moves rt to 2 and cond to 3. The sort key and the filter
    // below are therefore set on 2 and 3.
    current(1, 1);
    ASSERT_TRUE(controller.apply(DocumentController::InsertColumnBefore));
    std::unique_ptr<QMimeData> column(model()->columnMimeData(2));
    controller.sortWidget()->model()->dropMimeData(column.get(), Qt::CopyAction, -1, 0, QModelIndex());
    QApplication::processEvents();
    model()->setFilterForColumn(3, {CellAtom(QStringLiteral("b"))});
    ASSERT_EQ(shownRows(*model()), QStringLiteral("subject,,rt,cond|3,,290,a|1,,350,a|4,,500,c"));

    // Describes each key in the strip by label and column, such as rt@1, so a key that kept an
    // outdated column number would show.
    const auto strip = [this] {
        QStringList keys;
        for (QListWidgetItem* entry : controller.sortWidget()->entries())
            keys << QStringLiteral("%1@%2").arg(entry->data(DataEditorSortWidget::LabelRole).toString(),
                                                entry->data(DataEditorSortWidget::ColumnRole).toString());
        return keys;
    };
    // A column counts as filtered when its header has a foreground colour of its own, so this
    // reads what the header shows and not the filter itself.
    const auto filtered = [this] {
        QStringList labels;
        for (int c = 0; c < model()->columnCount(); ++c) {
            if (model()->headerData(c, Qt::Horizontal, Qt::ForegroundRole).isValid())
                labels << model()->headerData(c, Qt::Horizontal).toString();
        }
        return labels;
    };
    const QString before = QStringLiteral("subject,rt,cond|3,290,a|1,350,a|4,500,c");
    // Sorting and filtering are not undo steps, so this takes back the column insert made before
    // them. Both move with their columns: the key from 2 to 1, the filter from 3 to 2.
    controller.undo();
    QApplication::processEvents();
    EXPECT_EQ(shownRows(*model()), before);
    EXPECT_EQ(strip(), QStringList{QStringLiteral("rt@1")});
    EXPECT_EQ(model()->sortColumns(), (SortColumns{{1, Qt::AscendingOrder}}));
    EXPECT_TRUE(model()->isSortColumn(1));
    EXPECT_EQ(filtered(), QStringList{QStringLiteral("cond")});

    // The table's columns become its rows: nothing sorts or filters them until it turns back.
    controller.apply(DocumentController::TransposeData);
    QApplication::processEvents();
    // The values stand in stored order, 350, 410, 290, 500, and the row that was filtered out is
    // back as a column: neither the sort nor the filter acts on the turned table.
    EXPECT_EQ(shownRows(*model()), QStringLiteral("subject,1,2,3,4|rt,350,410,290,500|cond,a,b,a,c"));
    EXPECT_TRUE(strip().isEmpty());
    // With no keys left, the strip shows its placeholder again.
    EXPECT_FALSE(controller.sortWidget()->isRowHidden(controller.sortWidget()->row(controller.sortWidget()->placeholder())));
    EXPECT_TRUE(model()->sortColumns().isEmpty());
    EXPECT_TRUE(filtered().isEmpty());
    const QImage transposed = controller.container()->grab().toImage();
    EXPECT_TRUE(transposed.save(testsupport::artifactsFolder() + QStringLiteral("/data-transposed.png")));

    controller.undo();
    QApplication::processEvents();
    // The undo restores the sort and the filter along with the table, without their being set
    // anew.
    EXPECT_EQ(shownRows(*model()), before);
    EXPECT_EQ(strip(), QStringList{QStringLiteral("rt@1")});
    EXPECT_EQ(filtered(), QStringList{QStringLiteral("cond")});
    const QImage back = controller.container()->grab().toImage();
    EXPECT_TRUE(back.save(testsupport::artifactsFolder() + QStringLiteral("/data-transposed-back.png")));
}

// Columns sized when the file opened fit its first rows; values that widen further down, and the
// current row's number in bold, are shown whole once scrolled to.
TEST_F(DataControllerTest, ColumnsAndRowNumbersFitTheRowsScrolledTo)
{
    const int rows = 12000;
    QString text = QStringLiteral("n\tcode");
    for (int r = 0; r < rows; ++r)
        text += QStringLiteral("\n%1\tx%2").arg(r).arg(r);
    load(text);
    const QFontMetrics metrics(view()->font());
    // Qt's item delegates leave the focus frame margin plus one pixel on both sides of a text, so
    // a column must be this much wider than its text.
    const int itemMargin = 2 * (view()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view()) + 1);
    // Guards the test itself: if the column already had room for 11999, the checks after scrolling
    // would pass without any widening.
    ASSERT_LT(view()->columnWidth(0), metrics.horizontalAdvance(QString::number(rows - 1)) + itemMargin)
        << "the first rows already need the widest value";

    current(0, 0);
    // Ctrl+End makes the last cell current and scrolls it into view, as a user would.
    QTest::keyClick(view(), Qt::Key_End, Qt::ControlModifier);
    QApplication::processEvents();
    ASSERT_EQ(currentIndex().row(), model()->rowCount() - 1);
    // rowAt turns the viewport's top and bottom pixels into the first and last visible rows, so
    // just the rows on screen are checked.
    for (int row = view()->rowAt(0); row >= 0 && row <= view()->rowAt(view()->viewport()->height() - 1); ++row) {
        for (int column = 0; column < 2; ++column) {
            const QString shown = model()->index(row, column).data().toString();
            EXPECT_GE(view()->columnWidth(column), metrics.horizontalAdvance(shown) + itemMargin) << qPrintable(shown);
        }
    }
    // The current row's number is drawn bold and needs more room than the others, so the header's
    // width is measured with a bold font.
    QFont bold = view()->verticalHeader()->font();
    bold.setBold(true);
    const int headerMargin = view()->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, view()->verticalHeader());
    const QString number = model()->headerData(model()->rowCount() - 1, Qt::Vertical).toString();
    EXPECT_GE(view()->verticalHeader()->width(), QFontMetrics(bold).horizontalAdvance(number) + 2 * headerMargin) << qPrintable(number);
}

TEST_F(DataControllerTest, RowsTakeOneHeightFromTheRowsShown)
{
    // Three thousand rows of four columns make 12000 cells. The limit at the end is half of that,
    // 6000 measured cells, so laying out every row would go over it.
    const int rows = 3000;
    QString text = QStringLiteral("subject\tonset\tlatency\tcode");
    for (int r = 1; r <= rows; ++r)
        text += QStringLiteral("\n%1\t%2\t%3.%4\tc%5").arg(r).arg(1000 + 7 * r).arg(200 + r % 700).arg(r % 97).arg(r);
    load(text);
    const int height = view()->rowHeight(0);
    EXPECT_GE(height, view()->fontMetrics().height());
    // Takes rows from the top, the middle and the end, the last being row 3000 because the header
    // is row 0.
    for (int r : {1, 2, rows / 2, rows})
        EXPECT_EQ(view()->rowHeight(r), height) << r;
    // The column widths look at a sample of rows; the rows are not laid out one by one.
    EXPECT_LT(view()->delegate()->measuredCount(), rows * 4 / 2);
}
