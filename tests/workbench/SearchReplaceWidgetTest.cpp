/*
 * Drives the search and replace bar and the position indicator, some tests on bare widgets, others
 * inside a shown main window where focus, key events and painted pixels are real. Nothing here
 * connects the bar to the document, so the tests play the document's part: they set or type a
 * term, then answer with setSearchTextFound. That answer, not the term alone, settles the field's
 * colour and which controls are enabled, so its place in each sequence matters. Signals are
 * counted with spies that must exist before the step they observe.
 */
#include "support/TestSupport.h"

#include "workbench/PositionInfoWidget.h"
#include "workbench/SearchReplaceWidget.h"
#include "workbench/VTDockWidget.h"
#include "workbench/VTLineEdit.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// A main window as the workbench lays it out: the document above the bar, the position indicator in
// the status bar, the bar's actions in the window's reach, two docks stacked as tabs below.
struct BarHarness
{
    // Every widget gets a parent inside the window, so the window deletes them all and the raw
    // pointers stay valid just as long as the harness lives.
    BarHarness()
    {
        auto* central = new QWidget(&window);
        auto* layout = new QVBoxLayout(central);
        layout->setContentsMargins(0, 0, 0, 0);
        document = new QPlainTextEdit(central);
        document->setPlainText(QStringLiteral("<trial t>\n/ stimulusframes = [1 = text]\n</trial>\n"));
        layout->addWidget(document);
        bar = new SearchReplaceWidget(central);
        layout->addWidget(bar);
        window.setCentralWidget(central);
        // Qt ignores the shortcut of an action whose widgets are all hidden. Adding the actions to
        // the window as well keeps them reachable while the bar is hidden.
        for (QAction* action : {bar->actionFindNext, bar->actionFindPrev, bar->actionFindAll,
                                bar->actionReplaceAndFindNext, bar->actionReplaceAndFindPrev, bar->actionReplaceAll})
            window.addAction(action);
        position = new PositionInfoWidget(&window);
        window.statusBar()->addPermanentWidget(position);
        // Plain filled pixmaps give the dock tabs two distinct icons without needing any resource
        // file.
        const auto dockIcon = [](Qt::GlobalColor colour) {
            QPixmap pixmap(16, 16);
            pixmap.fill(colour);
            return QIcon(pixmap);
        };
        messages = new VTDockWidget(dockIcon(Qt::red), QStringLiteral("Messages"), &window);
        messages->setWidget(new QLabel(QStringLiteral("0 errors"), messages));
        output = new VTDockWidget(dockIcon(Qt::blue), QStringLiteral("Output"), &window);
        output->setWidget(new QLabel(QStringLiteral("Run finished."), output));
        window.addDockWidget(Qt::BottomDockWidgetArea, messages);
        window.addDockWidget(Qt::BottomDockWidgetArea, output);
        // Both docks must already be in the window's layout before they can be tabbed. The second
        // argument ends up on top, so the output tab covers the messages.
        window.tabifyDockWidget(messages, output);
        window.resize(760, 420);
        // An explicit hide survives the later show of the window, which reveals only children that
        // were not hidden themselves. Tests therefore start with the bar closed and open it on
        // purpose.
        bar->hide();
    }

    // Returns false if the window does not become active before the wait times out. Callers assert
    // on it, since focus and key checks would mean nothing in an inactive window.
    bool showActive()
    {
        window.show();
        QApplication::setActiveWindow(&window);
        return QTest::qWaitForWindowActive(&window);
    }

    // Naming the Active group keeps the answer the same whether or not the window has the focus at
    // that moment. This is the palette's colour; the screenshot test looks at the painted pixel.
    QColor searchFieldColour() const { return bar->findEdit->palette().color(QPalette::Active, QPalette::Base); }

    QMainWindow window;
    QPlainTextEdit* document;
    SearchReplaceWidget* bar;
    PositionInfoWidget* position;
    VTDockWidget* messages;
    VTDockWidget* output;
};

// Flattens a menu to its texts in order, with "-" for a separator and the "&" mnemonics kept, so
// one comparison covers entries, order and grouping together.
QStringList menuTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Goes from text mode to table mode, to table mode again, and back to text mode. The first menu
// check runs before any setMode call, which pins text mode as the starting state.
TEST(SearchReplaceWidgetTest, TableModeAddsTheCellAndDirectionOptions)
{
    SearchReplaceWidget bar;
    QSignalSpy modes(&bar, &SearchReplaceWidget::modeChanged);
    const QStringList textMenu{QStringLiteral("Find"), QStringLiteral("Replace"), QStringLiteral("-"),
                               QStringLiteral("&Case Sensitive"), QStringLiteral("&Whole Words Only"),
                               QStringLiteral("&Use Regular Expressions")};
    EXPECT_EQ(menuTexts(bar.optionsMenu()), textMenu);
    // The button shares the very same menu object, so the text checks on optionsMenu hold for what
    // the button pops up too.
    EXPECT_EQ(bar.findOptionsToolButton->menu(), bar.optionsMenu());

    bar.setMode(SearchReplaceWidget::TableMode);
    EXPECT_EQ(menuTexts(bar.optionsMenu()),
              QStringList({QStringLiteral("Find"), QStringLiteral("Replace"), QStringLiteral("-"),
                           QStringLiteral("&Case Sensitive"), QStringLiteral("&Whole Words Only"),
                           QStringLiteral("Whole Cells &Only"), QStringLiteral("&Use Regular Expressions"),
                           QStringLiteral("-"), QStringLiteral("Search By Rows"), QStringLiteral("Search By Columns")}));
    for (QAction* action : {bar.actionWholeCells, bar.actionSearchByRows, bar.actionSearchByColumns})
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    // Setting the current mode again must stay silent: the count remains 1. The assertion stops
    // the test there, because the next line reads the first recorded signal.
    bar.setMode(SearchReplaceWidget::TableMode);
    ASSERT_EQ(modes.count(), 1);
    EXPECT_EQ(modes.at(0).at(0).value<SearchReplaceWidget::Mode>(), SearchReplaceWidget::TableMode);

    bar.setMode(SearchReplaceWidget::TextMode);
    EXPECT_EQ(menuTexts(bar.optionsMenu()), textMenu);
    for (QAction* action : {bar.actionWholeCells, bar.actionSearchByRows, bar.actionSearchByColumns})
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    EXPECT_EQ(modes.count(), 2);
}

// Checks both directions: triggering an action changes the option, and calling a setter changes
// the action's check state. Search by rows corresponds to Qt::Horizontal and is the default,
// search by columns to Qt::Vertical.
TEST(SearchReplaceWidgetTest, OptionsAreTheActionsCheckStates)
{
    SearchReplaceWidget bar;
    bar.setMode(SearchReplaceWidget::TableMode);
    QSignalSpy orientation(&bar, &SearchReplaceWidget::searchOrientationChanged);
    QSignalSpy caseToggles(&bar, &SearchReplaceWidget::caseSensitiveToggled);
    EXPECT_TRUE(bar.actionSearchByRows->isChecked());

    bar.actionSearchByColumns->trigger();
    ASSERT_EQ(orientation.count(), 1);
    EXPECT_EQ(orientation.at(0).at(0).value<Qt::Orientation>(), Qt::Vertical);
    EXPECT_FALSE(bar.actionSearchByRows->isChecked());
    bar.setSearchOrientation(Qt::Horizontal);
    EXPECT_TRUE(bar.actionSearchByRows->isChecked());
    // Index 1 is the signal caused by the setter, as index 0 came from triggering the action; both
    // routes announce the change.
    EXPECT_EQ(orientation.at(1).at(0).value<Qt::Orientation>(), Qt::Horizontal);

    bar.actionCaseSensitive->trigger();
    EXPECT_TRUE(bar.caseSensitive());
    // The option is already on from the trigger above, so this call must add no second toggle
    // signal.
    bar.setCaseSensitive(true);
    EXPECT_EQ(caseToggles.count(), 1);
    bar.setWholeWords(true);
    bar.setUseRegExp(true);
    bar.setWholeCells(true);
    EXPECT_TRUE(bar.wholeWords() && bar.useRegExp() && bar.wholeCells());
    EXPECT_TRUE(bar.actionWholeWords->isChecked());
}

TEST(SearchReplaceWidgetTest, TheFieldShowsAMissedTermOnYellowAndAnEmptyTermDisablesTheSearch)
{
    BarHarness h;
    ASSERT_TRUE(h.showActive());
    h.bar->open(SearchReplaceWidget::FocusReplace);
    h.bar->setSearchText(QStringLiteral("zz"));
    h.bar->setSearchTextFound(false);
    EXPECT_EQ(h.searchFieldColour(), QColor(Qt::yellow));
    // A miss colours the field but leaves replacing available; only an empty term switches it off.
    EXPECT_TRUE(h.bar->replaceEdit->isEnabled());
    h.bar->setSearchTextFound(true);
    EXPECT_EQ(h.searchFieldColour(), QColor(Qt::white));

    h.bar->setSearchText(QString());
    // Same answer as for "zz", yet the field must stay white: with no term there is nothing to
    // have missed.
    h.bar->setSearchTextFound(false);
    EXPECT_EQ(h.searchFieldColour(), QColor(Qt::white));
    // The list type is spelled out because buttons and line edits have different pointer types,
    // from which a bare braced list could not deduce one.
    for (QWidget* control : std::initializer_list<QWidget*>{h.bar->findNextButton, h.bar->findPrevButton,
                                                            h.bar->findAllButton, h.bar->replaceFindButton,
                                                            h.bar->replaceAllButton, h.bar->replaceEdit})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    for (QAction* action : {h.bar->actionFindNext, h.bar->actionFindPrev, h.bar->actionFindAll,
                            h.bar->actionFindNextInternal, h.bar->actionFindPrevInternal,
                            h.bar->actionReplaceAndFindNext, h.bar->actionReplaceAndFindPrev,
                            h.bar->actionReplaceAll})
        EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
}

TEST(SearchReplaceWidgetTest, KeysAndButtonsAskForASearchOnlyWithATerm)
{
    BarHarness h;
    ASSERT_TRUE(h.showActive());
    QSignalSpy next(h.bar, &SearchReplaceWidget::findNext);
    QSignalSpy previous(h.bar, &SearchReplaceWidget::findPrev);
    QSignalSpy all(h.bar, &SearchReplaceWidget::findAll);
    h.bar->open(SearchReplaceWidget::FocusSearch);
    // Answering for the empty term puts the controls in their disabled state before any key is
    // sent.
    h.bar->setSearchTextFound(false);
    QTest::keyClick(h.bar->findEdit, Qt::Key_F3);
    QTest::keyClick(h.bar->findEdit, Qt::Key_G, Qt::ControlModifier);
    QTest::keyClick(h.bar->findEdit, Qt::Key_Return);
    QTest::keyClick(h.bar->findEdit, Qt::Key_F3, Qt::ShiftModifier);
    QTest::mouseClick(h.bar->findNextButton, Qt::LeftButton);
    QTest::mouseClick(h.bar->findAllButton, Qt::LeftButton);
    // A key's signal can arrive some time after the key, so a zero counted at once would prove
    // nothing. The pause gives a late signal time to show up.
    QTest::qWait(300);
    EXPECT_EQ(next.count() + previous.count() + all.count(), 0);

    // Typing alone changes no control: the document's answer does.
    QSignalSpy typed(h.bar, &SearchReplaceWidget::searchTextChanged);
    // One signal comes per typed character, hence two for "zz". The button stays disabled because
    // the last answer still belongs to the empty term.
    QTest::keyClicks(h.bar->findEdit, QStringLiteral("zz"));
    EXPECT_EQ(typed.count(), 2);
    EXPECT_FALSE(h.bar->findNextButton->isEnabled());
    h.bar->setSearchTextFound(false);
    EXPECT_TRUE(h.bar->findNextButton->isEnabled());

    // Each key presses the button, which says so once it has been pressed.
    for (const auto& key : {std::make_pair(Qt::Key_F3, Qt::NoModifier), std::make_pair(Qt::Key_G, Qt::ControlModifier),
                            std::make_pair(Qt::Key_Return, Qt::NoModifier)}) {
        // Counting from the current total makes each key account for exactly one new signal, and
        // waiting for it before the next key keeps the presses apart.
        const int before = next.count();
        QTest::keyClick(h.bar->findEdit, key.first, key.second);
        EXPECT_TRUE(QTest::qWaitFor([&] { return next.count() == before + 1; }, 5000)) << key.first;
    }
    QTest::keyClick(h.bar->findEdit, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return previous.count() == 1; }, 5000));

    QSignalSpy canceled(h.bar, &SearchReplaceWidget::canceled);
    QTest::keyClick(h.bar->findEdit, Qt::Key_Escape);
    EXPECT_EQ(canceled.count(), 1);
    // Created after Escape has been handled, so the single signal counted can only stem from the
    // hide call below.
    QSignalSpy hidden(h.bar, &SearchReplaceWidget::searchHidden);
    h.bar->hide();
    EXPECT_EQ(hidden.count(), 1);
    // Hidden, the bar still finds on with its term; everything else waits for it to show.
    EXPECT_TRUE(h.bar->actionFindNext->isEnabled());
    EXPECT_FALSE(h.bar->actionFindAll->isEnabled());
}

TEST(SearchReplaceWidgetTest, OpeningFocusesTheFieldTheUserAskedFor)
{
    BarHarness h;
    ASSERT_TRUE(h.showActive());
    h.bar->setSearchText(QStringLiteral("text"));
    h.bar->open(SearchReplaceWidget::FocusSearch);
    // The answer for a term that is not empty enables the replace field, without which the next
    // open could not give it the focus.
    h.bar->setSearchTextFound(true);
    h.bar->open(SearchReplaceWidget::FocusReplace);
    EXPECT_TRUE(h.bar->actionReplaceMode->isChecked());
    EXPECT_TRUE(h.bar->replaceEdit->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == h.bar->replaceEdit; }, 5000));

    h.bar->open(SearchReplaceWidget::FocusSearch);
    EXPECT_FALSE(h.bar->replaceEdit->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == h.bar->findEdit; }, 5000));
    // The old term comes up selected, so typing replaces it at once.
    EXPECT_EQ(h.bar->findEdit->selectedText(), QStringLiteral("text"));

    // Builds a stale state in steps: the empty term's answer disables the replace field, the focus
    // moves away to the document, and then a new term is set without an answer. Qt gives no focus
    // to a disabled widget, so open has to choose the other field.
    h.bar->setSearchText(QString());
    h.bar->setSearchTextFound(false);
    h.document->setFocus();
    h.bar->setSearchText(QStringLiteral("stale"));
    h.bar->open(SearchReplaceWidget::FocusReplace);
    // The replace field is still disabled from the empty term: the search field takes the focus.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == h.bar->findEdit; }, 5000));
    EXPECT_EQ(h.bar->findEdit->selectedText(), QStringLiteral("stale"));
}

TEST(PositionInfoWidgetTest, CaptionsFollowTheDocumentKindAndTheSelectionShowsWhenThereIsOne)
{
    PositionInfoWidget info;
    info.show();
    // Mode 7 has no captions and must blank all three labels. Returning to 0 afterwards shows that
    // the captions come back.
    const struct { int mode; const char* line; const char* column; const char* ch; } modes[] = {
        {0, "Line", "Column", "Ch"}, {1, "Row", "Column", "Cell"}, {7, "", "", ""}, {0, "Line", "Column", "Ch"}};
    for (const auto& m : modes) {
        // Makes a selection first, so that the hidden check below proves setMode clears it away
        // rather than finding it never shown.
        info.selectionChanged(2, 1);
        info.setMode(m.mode);
        EXPECT_EQ(info.lineLabel->text(), QLatin1String(m.line)) << m.mode;
        EXPECT_EQ(info.columnLabel->text(), QLatin1String(m.column)) << m.mode;
        EXPECT_EQ(info.charLabel->text(), QLatin1String(m.ch)) << m.mode;
        EXPECT_TRUE(info.selectionWidget->isHidden()) << m.mode;
    }
    // The order matters: the zeros must replace the real position 12 5 310 shown just before. A
    // negative row alone is enough for them, as in the last entry, whereas 0 0 0 is a valid
    // position and is shown without padding.
    const struct { int row; int column; int position; const char* shown; } positions[] = {
        {12, 5, 310, "12 5 310"},
        // A table with no current cell (right after it opened) reads as before any position.
        {-1, -1, -26, "00000 00000 000000"},
        {0, 0, 0, "0 0 0"},
        {-1, 3, 0, "00000 00000 000000"},
    };
    for (const auto& p : positions) {
        info.positionChanged(p.row, p.column, p.position);
        EXPECT_EQ(QStringList({info.linePosLabel->text(), info.columnPosLabel->text(), info.charPosLabel->text()})
                      .join(QLatin1Char(' ')),
                  QLatin1String(p.shown));
    }

    info.selectionChanged(0, 0);
    EXPECT_TRUE(info.selectionWidget->isHidden());
    info.selectionChanged(3, 0);
    EXPECT_FALSE(info.selectionWidget->isHidden());
    EXPECT_EQ(info.selectionLabel->text(), QStringLiteral("Selected rows:"));
    EXPECT_EQ(info.selectedRowsLabel->text(), QStringLiteral("3"));
    // Either count being above zero shows the selection, so columns alone still display it, with a
    // row count of 0.
    info.selectionChanged(0, 4);
    EXPECT_FALSE(info.selectionWidget->isHidden());
    EXPECT_EQ(info.selectedRowsLabel->text(), QStringLiteral("0"));
}

TEST(SearchReplaceWidgetTest, ScreenshotsOfTheBarInBothModes)
{
    BarHarness h;
    ASSERT_TRUE(h.showActive());
    // The indicator takes its mode as a plain number, so each entry pairs it with the bar's mode:
    // 0 with text, 1 with table.
    const struct { SearchReplaceWidget::Mode mode; int positionMode; const char* file; } shots[] = {
        {SearchReplaceWidget::TextMode, 0, "searchbar-text.png"},
        {SearchReplaceWidget::TableMode, 1, "searchbar-table.png"},
    };
    for (const auto& shot : shots) {
        h.bar->setMode(shot.mode);
        h.bar->setSearchText(QStringLiteral("zz"));
        h.bar->open(SearchReplaceWidget::FocusReplace);
        h.bar->setSearchTextFound(false);
        h.position->setMode(shot.positionMode);
        h.position->positionChanged(2, 14, 31);
        if (shot.mode == SearchReplaceWidget::TableMode)
            h.position->selectionChanged(3, 2);
        // Lets pending layout and paint events run before the window is grabbed.
        QApplication::processEvents();
        const QImage image = h.window.grab().toImage();
        ASSERT_FALSE(image.isNull());
        const QString file = testsupport::artifactsFolder() + QLatin1Char('/') + QLatin1String(shot.file);
        EXPECT_TRUE(image.save(file)) << file.toStdString();
        // The missed term shows on yellow in the picture itself.
        const QPoint inField = h.bar->findEdit->mapTo(&h.window, QPoint(h.bar->findEdit->width() - 40,
                                                                         h.bar->findEdit->height() / 2));
        // The grabbed image is measured in device pixels while widget positions are logical. At a
        // ratio of 2, the point (100, 50) is read at (200, 100). The point lies 40 from the
        // field's right edge, clear of the short term at the left.
        const qreal ratio = image.devicePixelRatio();
        EXPECT_EQ(image.pixelColor(int(inField.x() * ratio), int(inField.y() * ratio)), QColor(Qt::yellow)) << shot.file;
    }
}

} // namespace
