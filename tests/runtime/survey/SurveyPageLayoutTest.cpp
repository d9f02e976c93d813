// How a survey page lays out its caption block and questions between the margins, numbers pages and
// questions, names columns, places its navigation buttons and sets the run window's scroll range.
#include "SurveyTestSupport.h"

#include "platform/system/RunThreadQueue.h"
#include "runtime/display/InputMessageNumbers.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/VTExtent.h"
#include "runtime/survey/NavigationButton.h"

#include <QAbstractButton>
#include <QTest>

#include <cmath>

using vortelan::Rect;
using vortelan::survey::SurveyPage;

namespace {

// Flattens a rectangle to text so that one comparison covers all four values and a mismatch prints
// them together, for example "(80, 48, 640, 0)".
QString layoutRectText(const Rect& r)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(r.x).arg(r.y).arg(r.w).arg(r.h);
}

// The first row below the rectangle, so a gap can be added to it directly: y 48 and h 20 give 68,
// and a gap of 6 puts the next rectangle at 74.
int layoutBottom(const Rect& r)
{
    return r.y + r.h;
}

// The navigation button size the labels give: the widest label + 40 %, the tallest + 50 %.
QSize measuredButtonSize()
{
    // Width and height take their maximum separately, because both buttons share one size even
    // when one label is the wider and the other the taller.
    int width = 0;
    int height = 0;
    for (const char* label : {"Continue", "Back"}) {
        int w = 0;
        int h = 0;
        // This goes through currentGraphics, so callers create their SurveyScene before they ask
        // for the size.
        EXPECT_TRUE(vortelan::currentGraphics->measureText(QString::fromLatin1(label), nullptr,
                                                           vortelan::GraphicsBase::AlignCentre, &w, &h, 0));
        width = qMax(width, w);
        height = qMax(height, h);
    }
    // Only the added share is rounded, half away from zero: a label of 61 x 17 gives 61 + 24
    // (24.4) = 85 and 17 + 9 (8.5) = 26.
    return QSize(width + int(std::round(width * 0.4)), height + int(std::round(height * 0.5)));
}

// The surface height the script would set from its tallest page, for the duration of a test.
struct TallSurface
{
    // The destructor sets the window's height, not the height found before, so nesting two of
    // these would lose the outer one's value. It still needs currentGraphics, so declare it after
    // the scene, which makes it go first.
    explicit TallSurface(int height) { vortelan::currentGraphics->setSurfaceHeight(0, height); }
    ~TallSurface() { vortelan::currentGraphics->setSurfaceHeight(0, vortelan::currentGraphics->windowHeight(0)); }
};

// The number goes in as text and the unit separately: 50 becomes "50" with Pct, which on the 600
// high display puts an item at y 300.
vortelan::Expression* percent(vortelan::survey::SurveyItem* owner, double value)
{
    return new vortelan::Expression(owner, QString::number(value), vortelan::VTExtent::Pct);
}

} // namespace

// Checks each rectangle against the one above it, not against fixed numbers, because text heights
// depend on the font. Only the margins and the placed question have absolute positions.
TEST(SurveyPageLayout, CaptionsAndQuestionsStackBetweenTheMargins)
{
    SurveyScene scene;
    SurveyPage* page = scene.page(QStringLiteral("p1"));
    page->caption = QStringLiteral("Intro");
    page->subcaption = QStringLiteral("About you");
    ProbeItem* first = scene.item(QStringLiteral("q1"));
    first->setCaption(QStringLiteral("How old?"));
    ProbeItem* second = scene.item(QStringLiteral("q2"));
    second->setCaption(QStringLiteral("Where from?"));
    second->subcaption = QStringLiteral("Your town");
    ProbeItem* placed = scene.item(QStringLiteral("q3"));
    placed->setCaption(QStringLiteral("Placed"));
    placed->positionX = percent(placed, 50);
    placed->positionY = percent(placed, 50);
    ProbeItem* fourth = scene.item(QStringLiteral("q4"));
    fourth->setCaption(QStringLiteral("Last"));
    // This item has a subcaption and no caption, the case in which itemRect and layoutBounds start
    // at different heights.
    ProbeItem* bare = scene.item(QStringLiteral("q5"));
    bare->subcaption = QStringLiteral("A subcaption alone");
    scene.ask(page, {first, second, placed, fourth, bare});

    ASSERT_TRUE(page->prepare()) << scene.world.recorder->texts().join(QLatin1Char('\n')).toStdString();
    // The left margin of 80 is taken off both sides, 800 - 2 x 80 = 640, and the top margin is 48.
    EXPECT_EQ(layoutRectText(page->pageRect), QStringLiteral("(80, 48, 640, 0)"));
    EXPECT_EQ(page->shownCaption, QStringLiteral("1) Intro"));
    EXPECT_EQ(page->captionRect.y, 48);
    // The height is measured from the numbered text at the full 640 width, since the "1) " takes
    // part in the line wrapping too.
    EXPECT_EQ(page->captionRect.h, measuredText(QStringLiteral("1) Intro"), page->pageFont(), 640).height());
    EXPECT_EQ(page->subcaptionRect.y, layoutBottom(page->captionRect) + 6) << "the page's subcaption gap";

    EXPECT_EQ(first->itemRect.y, layoutBottom(page->subcaptionRect) + 12);
    EXPECT_EQ(first->bandRect.y, layoutBottom(first->captionRect) + 9) << "the caption gap";
    EXPECT_EQ(second->itemRect.y, first->itemRect.y + first->itemRect.h + 30);
    EXPECT_EQ(second->subcaptionRect.y, layoutBottom(second->captionRect) + 3) << "the item's subcaption gap";
    EXPECT_EQ(placed->itemRect.x, 400);
    EXPECT_EQ(placed->itemRect.y, 300);
    // The fourth question is placed from the bottom of the second, since the one at 50 % / 50 % is
    // outside the stack.
    EXPECT_EQ(fourth->itemRect.y, second->itemRect.y + second->itemRect.h + 30) << "a placed question moves nothing";
    // The gap of 30 runs to layoutBounds, not to itemRect. The subcaption keeps its gap of 3 even
    // without a caption above it, so bounds at y 300 put both itemRect and subcaptionRect at 303.
    EXPECT_EQ(bare->layoutBounds.y, fourth->itemRect.y + fourth->itemRect.h + 30);
    EXPECT_EQ(bare->subcaptionRect.y, bare->itemRect.y) << "a subcaption without a caption stands at the top";
    EXPECT_EQ(bare->subcaptionRect.y, bare->layoutBounds.y + 3);
    EXPECT_EQ(bare->captionRect.h, 0);
}

// numberCaption can be called without prepare, so the page captions are checked alone; question
// captions get their numbers during prepare.
TEST(SurveyPageLayout, PagesAndQuestionsAreNumberedAndColumnsNamed)
{
    SurveyScene scene;
    const struct {
        const char* caption;
        int showPageNumbers;
        const char* shown;
    } pageRows[] = {
        {"Intro", -1, "2) Intro"},
        {"Intro", 0, "Intro"},
        {"", -1, ""},
        {"", 0, ""},
    };
    for (const auto& row : pageRows) {
        // The second argument is the page's number in the survey, which is where the 2 in "2)
        // Intro" comes from.
        PageInSurvey* page = scene.pageInSurvey(QStringLiteral("p%1").arg(scene.pages.size() + 1), 2);
        page->caption = QString::fromLatin1(row.caption);
        page->showPageNumbers = row.showPageNumbers;
        ASSERT_TRUE(page->numberCaption());
        EXPECT_EQ(page->shownCaption, QString::fromLatin1(row.shown)) << row.caption << row.showPageNumbers;
    }
    SurveyPage* alone = scene.page(QStringLiteral("alone"));
    alone->numberCaption();
    EXPECT_EQ(alone->shownCaption, QString()) << "a page without a caption shows no number alone";

    // An item that answers nothing takes no number; the questions after it stay consecutive.
    for (const int showQuestionNumbers : {-1, 0}) {
        // The settings -1 and 0 become the suffixes "0" and "1", which keeps a minus sign out of
        // the names and the two rounds' items apart.
        const QString suffix = QString::number(showQuestionNumbers + 1);
        SurveyPage* page = scene.page(QStringLiteral("numbers") + suffix);
        page->showQuestionNumbers = showQuestionNumbers;
        ProbeItem* a = scene.item(QStringLiteral("a") + suffix);
        // The last argument makes this an item that answers nothing. It stands between a and b, so
        // a number wrongly spent on it would turn "2) Town?" into "3) Town?".
        ProbeItem* note = scene.item(QStringLiteral("note") + suffix, 20, 1, false);
        ProbeItem* b = scene.item(QStringLiteral("b") + suffix);
        ProbeItem* c = scene.item(QStringLiteral("c") + suffix);
        a->setCaption(QStringLiteral("Name?"));
        b->setCaption(QStringLiteral("Town?"));
        c->setCaption(QStringLiteral("How old?"));
        scene.ask(page, {a, note, b, c});
        ASSERT_TRUE(page->prepare());
        const bool numbered = showQuestionNumbers != 0;
        EXPECT_EQ(a->shownCaption, numbered ? QStringLiteral("1) Name?") : QStringLiteral("Name?"));
        EXPECT_EQ(b->shownCaption, numbered ? QStringLiteral("2) Town?") : QStringLiteral("Town?"));
        EXPECT_EQ(c->shownCaption, numbered ? QStringLiteral("3) How old?") : QStringLiteral("How old?"));
        // prepare sets the run window's content height for its page, so the page gives the window
        // back before the next one is prepared.
        page->releaseControls();
    }

    SurveyPage* p1 = scene.page(QStringLiteral("p1"));
    ProbeItem* shared = scene.item(QStringLiteral("q1"));
    ProbeItem* own = scene.item(QStringLiteral("q2"));
    // An item used on two pages would give two columns of the same name, so its column takes the
    // page's name in front; an item on one page keeps its plain name.
    shared->pageCount = 2;
    own->pageCount = 1;
    EXPECT_EQ(shared->columnName(0, p1), QStringLiteral("p1_q1"));
    EXPECT_EQ(own->columnName(0, p1), QStringLiteral("q2"));
}

// Runs through the button placement in turn: short content, the Back button, tall content with and
// without room on the surface, and sizes set by expression.
TEST(SurveyPageLayout, NavigationButtonsStandUnderShortContentAndBelowTallContent)
{
    SurveyScene scene;
    vortelan::RunWindow* window = vortelan::primaryRunWindow();
    ASSERT_NE(window, nullptr);
    const QSize size = measuredButtonSize();
    const int w = size.width();
    const int h = size.height();

    // Short content: side by side about the centre, 2 x 30 apart, bottoms at 540. A page in a
    // block shows no Back button.
    SurveyPage* page = scene.page(QStringLiteral("short"));
    scene.ask(page, {scene.item(QStringLiteral("q1"))});
    ASSERT_TRUE(page->prepare());
    // The centre is 400, so Next starts at 430 and Back ends at 370. With a width of 85 Back
    // covers 285 to 370 and Next 430 to 515.
    EXPECT_EQ(layoutRectText(page->nextButtonRect), layoutRectText(Rect{430, 540 - h, w, h}));
    EXPECT_EQ(layoutRectText(page->backButtonRect), layoutRectText(Rect{370 - w, 540 - h, w, h}));
    // The content height does not drop below the 600 of the display, however short the questions
    // are.
    EXPECT_EQ(page->contentHeight, 600);
    ASSERT_TRUE(page->showNavigationButtons());
    QAbstractButton* next = SurveyPage::nextButton->widget();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->text(), QStringLiteral("Continue"));
    EXPECT_EQ(next->geometry(), QRect(430, 540 - h, w, h));
    // The rectangle of the Back button is worked out above although the button is not created, so
    // a filled backButtonRect does not mean that Back shows.
    EXPECT_FALSE(SurveyPage::backButton->exists());
    // nextButton and backButton are static and shared by all pages, so one page releases them
    // before another shows its own.
    page->releaseControls();

    // From the second page of a survey on, Back shows.
    PageInSurvey* second = scene.pageInSurvey(QStringLiteral("second"), 2);
    PageInSurvey* first = scene.pageInSurvey(QStringLiteral("first"), 1);
    EXPECT_FALSE(first->showsBackButton());
    EXPECT_TRUE(second->showsBackButton());
    ASSERT_TRUE(second->prepare());
    ASSERT_TRUE(second->showNavigationButtons()) << scene.world.recorder->texts().join(QLatin1Char('\n')).toStdString();
    QAbstractButton* back = SurveyPage::backButton->widget();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->text(), QStringLiteral("Back"));
    EXPECT_EQ(back->geometry(), QRect(370 - w, 540 - h, w, h));
    second->releaseControls();

    // Tall content: both buttons under it, and the content grows by two buttons and the spacing,
    // as far as the surface goes.
    for (const int surfaceHeight : {2000, 1000}) {
        // Lives for one round of the loop, so each height is undone before the next is set.
        TallSurface surface(surfaceHeight);
        SurveyPage* tall = scene.page(QStringLiteral("tall%1").arg(surfaceHeight));
        ProbeItem* long_ = scene.item(QStringLiteral("long%1").arg(surfaceHeight), 800);
        // From y 100 an item of 800 ends at 900, which is where both buttons are expected.
        long_->setPosition(80, 100);
        scene.ask(tall, {long_});
        ASSERT_TRUE(tall->prepare());
        EXPECT_EQ(tall->nextButtonRect.y, 900);
        EXPECT_EQ(tall->backButtonRect.y, 900);
        // With a button height of 40 the content wants 900 + 80 + 30 = 1010: a surface of 2000
        // leaves that as it is, one of 1000 cuts it to 1000.
        EXPECT_EQ(tall->contentHeight, qMin(900 + 2 * h + 30, surfaceHeight)) << surfaceHeight;
        EXPECT_EQ(window->contentHeight(), tall->contentHeight);
        tall->releaseControls();
    }

    // A width without a height is no size: the labels are measured.
    SurveyPage* half = scene.page(QStringLiteral("half"));
    half->navigationButtonWidthExpression = new vortelan::Expression(half, QStringLiteral("50"), vortelan::VTExtent::Px);
    int measuredWidth = 0;
    int measuredHeight = 0;
    ASSERT_TRUE(half->navigationButtonSize(measuredWidth, measuredHeight));
    EXPECT_EQ(QSize(measuredWidth, measuredHeight), size);
    // With both expressions set the values are used as they are, without the 40 % and 50 % added
    // to measured labels.
    half->navigationButtonHeightExpression = new vortelan::Expression(half, QStringLiteral("20"), vortelan::VTExtent::Px);
    ASSERT_TRUE(half->navigationButtonSize(measuredWidth, measuredHeight));
    EXPECT_EQ(QSize(measuredWidth, measuredHeight), QSize(50, 20));
}

// The page is the second of its survey, because only then do both buttons exist to be clicked.
TEST(SurveyPageLayout, AClickOnAButtonQueuesItsCode)
{
    SurveyScene scene;
    PageInSurvey* page = scene.pageInSurvey(QStringLiteral("p2"), 2);
    ASSERT_TRUE(page->prepare());
    ASSERT_TRUE(page->showNavigationButtons());
    for (const auto& [button, code] : {std::pair<vortelan::survey::NavigationButton*, int>{SurveyPage::nextButton, 5005},
                                       {SurveyPage::backButton, 5006}}) {
        // Emptied before each click, so that a message left from the button before cannot pass for
        // this one's.
        platform::RunThreadQueue::instance().clear();
        QTest::mouseClick(button->widget(), Qt::LeftButton);
        std::optional<platform::QueuedMessage> posted = platform::RunThreadQueue::instance().takeFirstInRange(
            vortelan::WM_NAVIGATION_BUTTON, vortelan::WM_NAVIGATION_BUTTON);
        ASSERT_TRUE(posted.has_value()) << code;
        // The number is written out next to the constant used for the lookup, so a changed
        // constant fails here.
        EXPECT_EQ(posted->message, 1129u);
        EXPECT_EQ(posted->wParam, platform::MessageWParam(code));
        EXPECT_EQ(posted->lParam, 0);
    }
}

TEST(SurveyPageLayout, ATallPageScrollsAndGivesTheWindowBackWhenReleased)
{
    SurveyScene scene;
    vortelan::RunWindow* window = vortelan::primaryRunWindow();
    ASSERT_NE(window, nullptr);
    // The surface is higher than the 1000 the page will need, so its limit plays no part in this
    // test.
    TallSurface surface(1200);
    const int h = measuredButtonSize().height();
    SurveyPage* page = scene.page(QStringLiteral("tall"));
    // Its content ends at 1,000 once the buttons and the spacing are under it.
    ProbeItem* long_ = scene.item(QStringLiteral("long"), 1000 - 2 * h - 30 - 100);
    long_->setPosition(80, 100);
    scene.ask(page, {long_});
    ASSERT_TRUE(page->prepare());
    EXPECT_EQ(page->contentHeight, 1000);
    // The scroll range is what does not fit: 1000 of content less 600 visible.
    EXPECT_EQ(window->contentHeight() - window->visibleHeight(), 400);
    EXPECT_TRUE(window->isScrollShown());

    page->releaseControls();
    EXPECT_EQ(window->contentHeight(), 600);
    EXPECT_EQ(window->visibleHeight(), 600);
    EXPECT_FALSE(window->isScrollShown());
}

// layoutPage returns the height without preparing the page. It counts the button height once,
// where the content height of a prepared tall page counts it twice plus 30.
TEST(SurveyPageLayout, TheHeightOfAPageIsMeasuredBeforeARun)
{
    SurveyScene scene;
    SurveyPage* page = scene.page(QStringLiteral("p1"));
    ProbeItem* a = scene.item(QStringLiteral("a"), 100);
    ProbeItem* b = scene.item(QStringLiteral("b"), 50);
    scene.ask(page, {a, b});
    const int h = measuredButtonSize().height();
    // Nothing has prepared the page here, so the caption to show is settled before the layout is
    // asked for.
    page->numberCaption();
    // No caption: no number alone above the questions either.
    const int top = 48 + 12;
    // In sequence: 100 + 30 + 50, then the button height.
    EXPECT_EQ(page->layoutPage(nullptr), top + 100 + 30 + 50 + h);

    // Of a random entry only one shows: the entry takes the height of its tallest element.
    auto* set = page->questionSets.first();
    // scene.ask put both items into one set, so changing its mode turns the whole sequence into a
    // random choice.
    set->selectionMode = vortelan::Counter::ModeNoReplace;
    EXPECT_EQ(page->layoutPage(nullptr), top + 100 + h);
}

// A question that cannot be prepared does not fail the page: prepare still returns true, the error
// is posted, and the next question is laid out as usual.
TEST(SurveyPageLayout, AQuestionThatFailsIsReportedAndThePageGoesOn)
{
    SurveyScene scene;
    SurveyPage* page = scene.page(QStringLiteral("p1"));
    ProbeItem* broken = scene.item(QStringLiteral("broken"));
    broken->failsLayout = true;
    ProbeItem* fine = scene.item(QStringLiteral("fine"));
    scene.ask(page, {broken, fine});
    ASSERT_TRUE(page->prepare());
    // The message quotes the failing expression, so renaming a variable in it changes the expected
    // text. The text stops at "Line ", before the number, which moves with edits.
    EXPECT_TRUE(scene.world.posted(
        QStringLiteral("Vortelan Error: _selectedQuestions.at(i)->prepare(this, qnumber, y) failed, Line ")))
        << scene.world.recorder->texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(scene.world.posted(QStringLiteral("File survey\\SurveyPage.")));
    EXPECT_TRUE(fine->prepared);
    // 20 is the height a probe item gets when the test names none.
    EXPECT_EQ(fine->bandRect.h, 20);
}
