// A data file written by a demo run, opened in the workbench's main window: sorted and filtered from
// the Data menu and searched with the bar in table mode.
#include "support/TestSupport.h"
#include "workbench/DocumentTestSupport.h"

#include "workbench/MainWindow.h"
#include "workbench/SearchReplaceWidget.h"
#include "workbench/VTLineEdit.h"
#include "workbench/dataeditor/DataController.h"
#include "workbench/dataeditor/DataEditorFilterWidget.h"
#include "workbench/dataeditor/DataEditorHeaderView.h"
#include "workbench/dataeditor/DataEditorModel.h"
#include "workbench/dataeditor/DataEditorSortWidget.h"
#include "workbench/dataeditor/DataEditorView.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

// The three stages share one window and build on each other: the filter works on the sorted table,
// and the search on what the filter left.
TEST(DataEditorDemoTest, ADemoRunsDataIsSortedFilteredAndSearchedInTheWindow)
{
    QTemporaryDir dir;
    QTemporaryDir xdg;
    // The run writes its data file beside the script, so a copy in a temporary folder keeps the
    // examples folder unchanged.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VORTELAN_EXAMPLES "/rt.vtx"), dir.filePath(QStringLiteral("rt.vtx"))));
    const testsupport::RunOutcome run = testsupport::runIn(
        dir.path(),
        {QStringLiteral("rt.vtx"), QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"),
         QStringLiteral("-m"), QStringLiteral("monkey")},
        testsupport::runEnvironment(xdg.path()));
    ASSERT_EQ(run.exitCode, 1) << qPrintable(run.err);
    const QString dataPath = dir.filePath(QStringLiteral("rt_raw.vtdat"));
    ASSERT_TRUE(QFileInfo::exists(dataPath));

    Answers answers;
    DocumentController::setMaker(DataDocument, {});
    MainWindow window;
    window.resize(1100, 700);
    window.show();
    ASSERT_TRUE(window.openDocuments({dataPath}, true));
    auto* data = qobject_cast<DataController*>(window.currentController());
    ASSERT_TRUE(data);
    DataEditorModel* model = data->dataModel();
    // Row 0 of the model is the header line of the data file, which is why the loops below start
    // at row 1.
    ASSERT_EQ(model->rowCount(), 11) << "a header and ten trials";
    const QStringList labels = [&] {
        QStringList list;
        for (int c = 0; c < model->columnCount(); ++c)
            list << model->headerData(c, Qt::Horizontal).toString();
        return list;
    }();
    // Columns are found by label, so their order may change. indexOf() returns -1 for a missing
    // label, which the assertions catch before it is used as a column.
    const int pause = labels.indexOf(QStringLiteral("pretrialpause"));
    const int response = labels.indexOf(QStringLiteral("response"));
    ASSERT_GE(pause, 0);
    ASSERT_GE(response, 0);

    // Sort from the Data menu, by the pause column dragged onto the strip.
    window.findChild<QAction*>(QStringLiteral("actionSortData"))->trigger();
    EXPECT_TRUE(data->sortWidget()->isVisible());
    std::unique_ptr<QMimeData> column(model->columnMimeData(pause));
    // Row -1 with an invalid parent is how Qt reports a drop on the free area of a view rather
    // than on or between items.
    data->sortWidget()->model()->dropMimeData(column.get(), Qt::CopyAction, -1, 0, QModelIndex());
    QApplication::processEvents();
    QStringList pauses;
    for (int r = 1; r < model->rowCount(); ++r)
        pauses << model->index(r, pause).data().toString();
    // The expected order is that of text, in which "1000" comes before "900"; it agrees with
    // numeric order only while the values have equally many digits.
    QStringList sorted = pauses;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(pauses, sorted);

    // Filter from the Data menu: the pop-up of the pause column hides its first value.
    window.findChild<QAction*>(QStringLiteral("actionFilterData"))->trigger();
    EXPECT_TRUE(data->isChecked(DocumentController::FilterData));
    DataEditorHeaderView* header = data->dataView()->header();
    // The column has to be scrolled into view first, because the click below uses its position in
    // the viewport.
    data->dataView()->scrollTo(model->index(0, pause));
    // Aims at the middle of a square, as wide as the header is high, that ends at the grip margin.
    // With position 200, width 100, margin 4 and height 24, x is 200 + 100 - 4 - 12 = 284 and y is
    // 12.
    const int x = header->sectionViewportPosition(pause) + header->sectionSize(pause) -
                  header->style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, header) - header->height() / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    QPointer<DataEditorFilterWidget> popup = header->filterPopup();
    ASSERT_TRUE(popup);
    QListWidgetItem* first = popup->filterListWidget->item(0);
    // The text is copied because the list items belong to the pop-up, which is closed before the
    // comparison.
    const QString hiddenPause = first->text();
    first->setCheckState(Qt::Unchecked);
    popup->close();
    for (int r = 1; r < model->rowCount(); ++r)
        EXPECT_NE(model->index(r, pause).data().toString(), hiddenPause);
    // The hidden value came from the column itself, so at least one of the ten trials must be
    // gone.
    EXPECT_LT(model->rowCount(), 11);

    // Search with the bar, which the window put in table mode for the table.
    SearchReplaceWidget* bar = window.searchBar();
    EXPECT_EQ(bar->mode(), SearchReplaceWidget::TableMode);
    window.findChild<QAction*>(QStringLiteral("actionFind"))->trigger();
    bar->actionWholeCells->setChecked(true);
    QTest::keyClicks(bar->findEdit, QStringLiteral("57"));
    // A newly made atom with the same text reports the match, so this state goes with the text and
    // not with a single cell.
    EXPECT_TRUE(CellAtom(QStringLiteral("57")).searchMatch());
    // The search needs a known starting point; from the top left cell the next match must be the
    // response in the first trial row.
    data->dataView()->selectionModel()->setCurrentIndex(model->index(0, 0), QItemSelectionModel::ClearAndSelect);
    emit bar->findNext();
    EXPECT_EQ(data->dataView()->currentIndex(), model->index(1, response));
    const QImage shot = window.grab().toImage();
    // save() returns false when the picture cannot be written, so the artifacts folder has to
    // exist and be writable.
    EXPECT_TRUE(shot.save(testsupport::artifactsFolder() + QStringLiteral("/data-editor-window.png")));
    EXPECT_TRUE(answers.boxes.isEmpty());
    data->searchCleared();
}
