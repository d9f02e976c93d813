/*
 * Lays out, scrolls and records one page of survey questions. prepare() works downwards in canvas
 * pixels from caption to subcaption, questions and navigation buttons, then converts the page's
 * rects to window coordinates and makes an off-screen surface. That surface holds the texts for
 * the band of the page in view, and drawBand() refills it after a scroll. Settings come from the
 * page first, then from the survey found through the parent event, then from defaults. Answers
 * either go into named columns that the survey collects, or are written as one data record per
 * question column. releaseControls() drops the run's selection and buttons.
 */
#include "runtime/survey/SurveyPage.h"

#include "runtime/base/MessagePosting.h"
#include "runtime/data/DataManager.h"
#include "runtime/data/DataStream.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/display/RunWindow.h"
#include "runtime/display/VTFont.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ColorValue.h"
#include "runtime/model/DefaultsSettings.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/input/Input.h"
#include "runtime/model/Script.h"
#include "runtime/model/VTExtent.h"
#include "runtime/selection/Counter.h"
#include "runtime/selection/VTSet.h"
#include "runtime/survey/ItemHelpers.h"
#include "runtime/survey/NavigationButton.h"
#include "runtime/survey/SurveyControls.h"
#include "runtime/survey/Survey.h"
#include "runtime/survey/SurveyItem.h"

#include "platform/graphics/Surface.h"


namespace vortelan {
namespace survey {

namespace {

const QString kSource = QStringLiteral("survey\\SurveyPage");

// Gives 0 when no display exists, so callers can compute a layout without checking for one first.
int percentOfCanvas(double pct, bool vertical)
{
    GraphicsBase* display = currentGraphics;
    return display ? display->toCanvasPixels(pct, vertical, VTExtent::Pct, 0) : 0;
}

const DefaultsSettings* defaultsSettings()
{
    return currentScript ? currentScript->defaultsSettings() : nullptr;
}

int bottomOf(const Rect& rect)
{
    return rect.y + rect.h;
}

} // namespace

NavigationButton* SurveyPage::nextButton = nullptr;
NavigationButton* SurveyPage::backButton = nullptr;

SurveyPage::SurveyPage(const QString& name, const QString& label) : Trial(name, label, ElementType::surveypage)
{
    initializePage();
}

SurveyPage::~SurveyPage()
{
    // The display keeps a plain pointer to the page it scrolls, so the page must withdraw itself
    // before it is gone; a later scroll would otherwise call drawBand() on a deleted object.
    if (currentGraphics && currentGraphics->scrolledContent() == this)
        currentGraphics->setScrolledContent(nullptr);
    qDeleteAll(questionSets);
    // Surfaces are handed back through the display, so this step is skipped when the display has
    // already gone.
    if (surface && currentGraphics)
        currentGraphics->releaseSurface(surface);
}

void SurveyPage::initializePage()
{
    createResponseValues();
    // Any navigation press answers the response sets, and the collector waits on until the page's
    // answer check lets a press through (under anyresponse it would take the first press).
    setResponseMode(ResponseMode::AnyKey);
    // These three expressions always exist after construction, unlike the margins and item
    // spacing, which stay null until set and then fall through to the survey or a percentage.
    questionsOffset = new Expression(this, 2.0, VTExtent::Pct);
    buttonGap = new Expression(this, 5.0, VTExtent::Pct);
    subcaptionOffset = new Expression(this, 1.0, VTExtent::Pct);
    SurveyPage::registerProperties();
}

int SurveyPage::pixels(Expression* expression, bool vertical)
{
    return expression ? expression->evaluatePixels(0, vertical) : 0;
}

// ---- Effective settings -------------------------------------------------------------------------

int SurveyPage::length(Expression* own, Expression* inherited, double defaultPct, bool vertical)
{
    // The page's expression wins even if it evaluates to 0; being set is what counts, not its
    // value. For example, a page margin of 0 does not fall back to the survey's margin.
    if (own)
        return pixels(own, vertical);
    if (inherited)
        return pixels(inherited, vertical);
    return percentOfCanvas(defaultPct, vertical);
}

int SurveyPage::leftMargin()
{
    return length(leftMarginExpression, surveyDefaults().leftMarginExpression, 10, false);
}

int SurveyPage::rightMargin()
{
    return length(rightMarginExpression, surveyDefaults().rightMarginExpression, 10, false);
}

int SurveyPage::topMargin()
{
    return length(topMarginExpression, surveyDefaults().topMarginExpression, 8, true);
}

int SurveyPage::itemSpacing()
{
    return length(itemSpacingExpression, surveyDefaults().itemSpacingExpression, 5, true);
}

VTFontBase* SurveyPage::pageFont()
{
    const SurveyDefaults inherited = surveyDefaults();
    // The candidates are listed in order of preference. The survey's page font comes before its
    // general font, so a survey can style captions apart from the rest.
    return firstFont({font, inherited.pageFont, inherited.font});
}

VTFontBase* SurveyPage::itemFont()
{
    return firstFont({itemFontValue, surveyDefaults().itemFontValue, font});
}

VTFontBase* SurveyPage::responseFont()
{
    return firstFont({responseFontValue, surveyDefaults().responseFontValue, itemFontValue, font});
}

VTFontBase* SurveyPage::subcaptionFont()
{
    // A subcaption without a font of its own takes the page's item font before the page font, so
    // it follows the questions rather than the caption.
    return firstFont({subcaptionFontValue, surveyDefaults().subcaptionFontValue, itemFontValue, font});
}

ColorValue SurveyPage::textColor()
{
    if (textColorValue)
        return *textColorValue;
    if (ColorValue* inherited = surveyDefaults().textColorValue)
        return *inherited;
    if (const DefaultsSettings* defaults = defaultsSettings())
        return defaults->textColor;
    return ColorValue(nullptr, 0xFF000000u);
}

bool SurveyPage::showsPageNumbers()
{
    // The flag has three states: -1 is unset, 0 is off and 1 is on. With both page and survey
    // unset, as for a page outside a survey, numbers are shown.
    if (showPageNumbers != -1)
        return showPageNumbers == 1;
    const int inherited = surveyDefaults().showPageNumbers;
    return inherited == -1 || inherited == 1;
}

bool SurveyPage::showsQuestionNumbers()
{
    if (showQuestionNumbers != -1)
        return showQuestionNumbers == 1;
    const int inherited = surveyDefaults().showQuestionNumbers;
    return inherited != 0;
}

int SurveyPage::pageNumber()
{
    const SurveyDefaults inherited = surveyDefaults();
    return inherited.inSurvey ? inherited.currentPageNumber : 1;
}

Survey* SurveyPage::survey() const
{
    Event* parent = parentEvent();
    // The cast below is static, so this type check is what makes it valid: a page run from a block
    // has a parent of another type and must count as having no survey.
    if (!parent || parent->typeId() != ElementType::survey)
        return nullptr;
    return static_cast<Survey*>(parent);
}

SurveyDefaults SurveyPage::surveyDefaults() const
{
    Survey* owner = survey();
    return owner ? owner->pageDefaults() : SurveyDefaults();
}

// ---- Layout -------------------------------------------------------------------------------------

bool measureTextBlock(const QString& text, VTFontBase* font, Rect& rect, int monitor, bool wrap)
{
    GraphicsBase* display = currentGraphics;
    if (!display)
        return false;
    if (rect.x == 0 && rect.y == 0 && rect.w == 0 && rect.h == 0) {
        rect.w = display->canvasWidth(monitor);
        rect.h = display->canvasHeight(monitor);
    }
    // Success without measuring. A rect that came in all zero has the canvas size by now, while
    // any other rect is unchanged, which is how an empty caption keeps a height of 0.
    if (text.isEmpty())
        return true;
    int width = wrap ? rect.w : 0;
    int height = wrap ? rect.h : 0;
    if (!display->measureText(text, font, GraphicsBase::AlignLeading, &width, &height, monitor))
        return false;
    rect.w = width;
    rect.h = height;
    return true;
}

// Rebuilds the shown texts from the stored ones. On page 3 the caption "About you" becomes "3)
// About you". The number is filled in before the caption, so a marker such as %1 inside the
// caption text is not replaced.
bool SurveyPage::numberCaption()
{
    const bool numbered = showsPageNumbers();
    const int number = pageNumber();
    // A page without a caption shows no number alone: a bare "1" over the questions read as one.
    if (!caption.isEmpty())
        shownCaption = numbered ? QStringLiteral("%1) %2").arg(number).arg(caption) : caption;
    else
        shownCaption.clear();
    shownSubcaption = subcaption;
    return true;
}

// Must follow numberCaption(), which resets both shown texts. Only these copies are replaced;
// caption and subcaption keep their embedded expressions, so the next run evaluates them afresh.
bool SurveyPage::expandCaptions()
{
    QString expanded;
    expandEmbeddedExpressions(this, shownCaption, expanded, expressionCache);
    shownCaption = expanded;
    expanded.clear();
    expandEmbeddedExpressions(this, shownSubcaption, expanded, expressionCache);
    shownSubcaption = expanded;
    return true;
}

bool SurveyPage::layoutCaption()
{
    // The height starts at 0 and stays so for an empty caption, which puts the subcaption right at
    // the top of the page.
    captionRect = Rect{pageRect.x, pageRect.y, pageRect.w, 0};
    if (shownCaption.isEmpty())
        return true;
    return measureTextBlock(shownCaption, pageFont(), captionRect, monitor, true);
}

bool SurveyPage::placeSubcaption()
{
    // Reads the bottom of captionRect, so layoutCaption() must have run. The offset is added just
    // for a non-empty text: a caption at y 60 with height 40 and an offset of 10 puts the
    // subcaption at 110, while an empty one takes no room.
    subcaptionRect = Rect{pageRect.x, bottomOf(captionRect), pageRect.w, 0};
    if (shownSubcaption.isEmpty())
        return true;
    subcaptionRect.y += pixels(subcaptionOffset, true);
    return measureTextBlock(shownSubcaption, subcaptionFont(), subcaptionRect, monitor, true);
}

bool SurveyPage::prepare()
{
    // A prepared page keeps its layout and its selection of questions; nothing below runs twice
    // for the same preparation.
    if (prepared)
        return true;
    GraphicsBase* display = currentGraphics;
    if (!display)
        return false;
    if (!Trial::prepare())
        return false;
    responseRecord.clear();

    const int left = leftMargin();
    // Canvas coordinates. A canvas 1000 wide with margins of 100 on both sides leaves a width of
    // 800. The height stays 0, as the page's extent is tracked in contentHeight.
    pageRect = Rect{left, topMargin(), display->canvasWidth(monitor) - left - rightMargin(), 0};
    numberCaption();
    expandCaptions();
    if (!layoutCaption() || !placeSubcaption())
        return false;
    resetControlIds();

    const SurveyDefaults inherited = surveyDefaults();
    // Inside a survey the shared counter carries the numbering from page to page. Outside one the
    // page's own counter is used, which releaseControls() sets back to 0 so that each run starts
    // at 1.
    int* questionCounter = inherited.questionCounter ? inherited.questionCounter : &currentQuestionNumber;
    // Questions are drawn from their sets only when no selection stands. An existing selection
    // also keeps its firstQuestionNumber, so drawing again here would both change the questions
    // and advance the numbering.
    if (_selectedQuestions.isEmpty()) {
        firstQuestionNumber = ++*questionCounter;
        for (VTSet* set : qAsConst(questionSets)) {
            Element* element = nullptr;
            // A set in sequence mode is drawn from until it yields no element, so all it yields
            // are shown together. In any other mode the loop body runs once and the set
            // contributes at most one question.
            do {
                set->next(element);
                if (auto* question = dynamic_cast<SurveyItem*>(element))
                    _selectedQuestions.append(question);
            } while (element && set->selectionMode == Counter::ModeSequence);
        }
    }

    int y = bottomOf(subcaptionRect) + pixels(questionsOffset, true);
    contentHeight = y;
    const int spacing = itemSpacing();
    // Starts one below the first number, so a page on which nothing takes an answer puts the
    // counter back where it was.
    int questionNumber = firstQuestionNumber - 1;
    int answering = 0;
    for (int i = 0; i < _selectedQuestions.size(); ++i) {
        SurveyItem* question = _selectedQuestions.at(i);
        // Only questions that take an answer use up a number; the others are passed the number
        // reached so far. With firstQuestionNumber 5 and the order answer, text, answer, the
        // numbers are 5, 5, 6, and the next page starts at 7.
        if (question->hasResponse())
            questionNumber = firstQuestionNumber + answering++;
        // The page still runs with the questions that could be laid out.
        if (!question->prepare(this, questionNumber, y))
            reportAssertion(QStringLiteral("%1 failed").arg(QStringLiteral("_selectedQuestions.at(i)->prepare(this, qnumber, y)")),
                            __LINE__, kSource);
        const Rect r = question->rect();
        // A question with a position of its own does not push the following ones down, but it
        // still counts towards contentHeight, so the page can be scrolled to it.
        if (question->isAutoPositioned())
            y += r.h + spacing;
        contentHeight = qMax(contentHeight, bottomOf(r));
    }
    *questionCounter = questionNumber;

    // The order matters: the buttons are placed from the final contentHeight and may extend it,
    // and they are computed in canvas coordinates, which mapToScreen() then converts together with
    // the other rects.
    if (!layoutNavigationButtons() || !mapToScreen())
        return false;

    // Uses pageRect after its conversion, so the width reaches from the window's left edge to the
    // right end of the page.
    surfaceRect = Rect{0, 0, pageRect.x + pageRect.w, display->surfaceHeight(monitor)};
    // Dropping the old surface makes the call below start from none, so nothing of an earlier
    // layout can remain on it.
    if (surface) {
        display->releaseSurface(surface);
        surface = nullptr;
    }
    if (!ensureBandSurface(nullptr))
        return false;

    const int windowHeight = display->windowHeight(monitor);
    // A page that scrolls gets one more item spacing below its end, limited by the surface height;
    // a shorter page takes the full window. With a window of 800 and spacing 40, content of 1000
    // gives 1040 and content of 700 gives 800.
    if (contentHeight > windowHeight)
        contentHeight = qMin(contentHeight + spacing, surfaceRect.h);
    else
        contentHeight = windowHeight;
    if (RunWindow* window = primaryRunWindow())
        window->setContentHeight(contentHeight);
    prepared = true;
    return true;
}

// Converts the rects in place, so it must run once per layout: a second call would convert window
// coordinates as if they were canvas ones. Question rects are not touched here.
bool SurveyPage::mapToScreen()
{
    if (GraphicsBase* display = currentGraphics) {
        for (Rect* r : {&captionRect, &subcaptionRect, &pageRect, &nextButtonRect, &backButtonRect})
            display->canvasToWindow(r, monitor);
    }
    return true;
}

// Measures without selecting questions or advancing any counter. The parent is attached for the
// duration so that survey settings are found, and the page has no parent afterwards. Embedded
// expressions in the captions are not expanded, so the height is that of the raw texts.
int SurveyPage::layoutPage(Event* parent)
{
    GraphicsBase* display = currentGraphics;
    if (!display)
        return 0;
    if (parent)
        setParentEvent(parent);
    // A lambda, so that its early returns of 0 still pass through the clean-up of rects and parent
    // below.
    const auto measured = [&]() -> int {
        const int left = leftMargin();
        pageRect = Rect{left, topMargin(), display->canvasWidth(monitor) - left - rightMargin(), 0};
        numberCaption();
        int buttonWidth = 0;
        int buttonHeight = 0;
        if (!layoutCaption() || !placeSubcaption() || !navigationButtonSize(buttonWidth, buttonHeight))
            return 0;
        const int spacing = itemSpacing();
        int y = bottomOf(subcaptionRect) + pixels(questionsOffset, true);
        int height = y;
        int number = 1;
        for (VTSet* set : qAsConst(questionSets)) {
            // Items of a sequence are stacked, while items of other sets are alternatives measured
            // at the same y, with room kept for the tallest. From y 100 with spacing 20, items of
            // 50 and 80 move y to 270 in a sequence, but to 200 otherwise.
            const bool sequence = set->selectionMode == Counter::ModeSequence;
            int next = y;
            for (Element* element : qAsConst(set->items)) {
                auto* question = dynamic_cast<SurveyItem*>(element);
                if (!question)
                    continue;
                Rect r;
                question->measure(r, this, number++, y);
                height = qMax(height, bottomOf(r));
                if (!question->isAutoPositioned())
                    continue;
                if (sequence)
                    y += r.h + spacing;
                else
                    next = qMax(next, y + r.h + spacing);
            }
            if (!sequence)
                y = next;
        }
        // Leaves room for a row of buttons below the questions. Buttons with a given position can
        // reach further down, so each of them may raise the height again.
        height += buttonHeight;
        int x = 0;
        int positionY = 0;
        if (nextButtonPosition(x, positionY))
            height = qMax(height, positionY + buttonHeight);
        if (backButtonPosition(x, positionY))
            height = qMax(height, positionY + buttonHeight);
        return height;
    };
    const int height = measured();
    pageRect = Rect();
    captionRect = Rect();
    subcaptionRect = Rect();
    if (parent)
        setParentEvent(nullptr);
    return height;
}

bool SurveyPage::showQuestionControls()
{
    bool result = true;
    for (int i = 0; i < _selectedQuestions.size(); ++i) {
        SurveyItem* question = _selectedQuestions.at(i);
        // One question that fails does not keep the others from appearing; the failure is reported
        // and returned at the end. If the first one fails, no question is given the focus here.
        if (!question->showControls()) {
            reportAssertion(QStringLiteral("%1 failed").arg(QStringLiteral("pQuestion->showControls()")), __LINE__,
                            kSource);
            result = false;
            continue;
        }
        if (i == 0)
            question->setFocus();
        for (int column = 0; column < question->columnCount(); ++column) {
            // Looks up the answer stored under the column's name, such as "age_response" for the
            // column "age", so a page shown again in a survey brings back what was recorded. An
            // empty stored answer gives way to the default response.
            const QString name = question->columnName(column, this) + QStringLiteral("_response");
            QString answer;
            for (const SurveyColumn& entry : qAsConst(surveyColumns)) {
                if (entry.name == name) {
                    answer = entry.value;
                    break;
                }
            }
            if (answer.isEmpty() && question->defaultResponse)
                answer = question->defaultResponse->evaluateString();
            question->setResponse(column, answer);
        }
    }
    return result;
}

void SurveyPage::releaseControls()
{
    RunWindow* window = primaryRunWindow();
    if (window)
        window->dialogNavigation = false;
    for (SurveyItem* question : qAsConst(_selectedQuestions))
        question->release();
    // An empty list is what tells the next prepare() to draw questions again. It must come after
    // the release loop, which needs the list.
    _selectedQuestions.clear();
    removeNavigationButtons();
    currentQuestionNumber = 0;
    // Content as tall as the window leaves no range to scroll for whatever is shown next.
    if (window && currentGraphics)
        window->setContentHeight(currentGraphics->windowHeight(window->monitorIndex()));
}

// ---- Navigation buttons ---------------------------------------------------------------------------

QString SurveyPage::nextLabel()
{
    if (!nextLabelValue.isEmpty())
        return nextLabelValue;
    const QString inherited = surveyDefaults().nextLabelValue;
    return inherited.isEmpty() ? QStringLiteral("Continue") : inherited;
}

QString SurveyPage::finishLabel()
{
    if (!finishLabelValue.isEmpty())
        return finishLabelValue;
    const QString inherited = surveyDefaults().finishLabelValue;
    return inherited.isEmpty() ? QStringLiteral("Continue") : inherited;
}

QString SurveyPage::backLabel()
{
    if (!backLabelValue.isEmpty())
        return backLabelValue;
    const QString inherited = surveyDefaults().backLabelValue;
    return inherited.isEmpty() ? QStringLiteral("Back") : inherited;
}

Expression* SurveyPage::navigationButtonWidth()
{
    return navigationButtonWidthExpression ? navigationButtonWidthExpression
                                           : surveyDefaults().navigationButtonWidthExpression;
}

Expression* SurveyPage::navigationButtonHeight()
{
    return navigationButtonHeightExpression ? navigationButtonHeightExpression
                                            : surveyDefaults().navigationButtonHeightExpression;
}

VTFont* SurveyPage::navigationButtonFont()
{
    return navigationButtonFontValue ? navigationButtonFontValue : surveyDefaults().navigationButtonFontValue;
}

bool SurveyPage::buttonPosition(Expression* ownX, Expression* ownY, Expression* inheritedX, Expression* inheritedY,
                                int& x, int& y)
{
    // The coordinates count as a pair: a page that sets just X uses both survey values, not its X
    // with the survey's Y.
    if (!ownX || !ownY) {
        ownX = inheritedX;
        ownY = inheritedY;
    }
    // x and y are left untouched here. layoutNavigationButtons() relies on it, as it passes in the
    // automatic position and keeps it when this returns false.
    if (!ownX || !ownY)
        return false;
    x = pixels(ownX, false);
    y = pixels(ownY, true);
    return true;
}

bool SurveyPage::nextButtonPosition(int& x, int& y)
{
    const SurveyDefaults inherited = surveyDefaults();
    return buttonPosition(nextButtonX, nextButtonY, inherited.nextButtonX, inherited.nextButtonY, x, y);
}

bool SurveyPage::backButtonPosition(int& x, int& y)
{
    const SurveyDefaults inherited = surveyDefaults();
    return buttonPosition(backButtonX, backButtonY, inherited.backButtonX, inherited.backButtonY, x, y);
}

bool SurveyPage::showsBackButton()
{
    const SurveyDefaults inherited = surveyDefaults();
    // The first page has nothing to go back to, so this comes before either setting is looked at.
    if (!inherited.inSurvey || inherited.currentPageNumber <= 1)
        return false;
    if (showBackButton != -1)
        return showBackButton == 1;
    return inherited.showBackButton != 0;
}

bool SurveyPage::isLastPage()
{
    Survey* owner = survey();
    // Outside a survey the page counts as the last one, so its button carries the finish label.
    if (!owner || !owner->_currentPage)
        return true;
    const int entries = int(owner->eventSets.size());
    // listPosition is 1-based. With three entries, positions 1 and 2 are never last, and position
    // 3 goes on to the sequence check.
    if (listPosition < entries)
        return false;
    // A sequence entry shows several pages; only its final one finishes the survey.
    const VTSet* set = listPosition >= 1 && listPosition <= entries ? owner->eventSets.at(listPosition - 1) : nullptr;
    if (set && set->selectionMode == Counter::ModeSequence && !set->items.isEmpty())
        return set->currentItem == set->items.last();
    return true;
}

bool SurveyPage::navigationButtonSize(int& width, int& height)
{
    Expression* w = navigationButtonWidth();
    Expression* h = navigationButtonHeight();
    // Given sizes are used only when both are set; a lone width or height is ignored and the
    // labels are measured instead.
    if (w && h) {
        width = pixels(w, false);
        height = pixels(h, true);
        return true;
    }
    GraphicsBase* display = currentGraphics;
    if (!display)
        return false;
    VTFontBase* buttonFont = navigationButtonFont();
    width = 0;
    height = 0;
    // All three labels are measured, whichever will be shown, so both buttons share one size and
    // it stays the same when the next label changes to the finish label.
    for (const QString& label : {backLabel(), nextLabel(), finishLabel()}) {
        int lw = 0;
        int lh = 0;
        if (!display->measureText(label, buttonFont, GraphicsBase::AlignCentre, &lw, &lh, monitor))
            return false;
        width = qMax(width, lw);
        height = qMax(height, lh);
    }
    // Padding around the text: a largest label of 100 by 20 gives a button of 140 by 30.
    width += roundHalfAway(width * 0.4);
    height += roundHalfAway(height * 0.5);
    return true;
}

bool SurveyPage::layoutNavigationButtons()
{
    GraphicsBase* display = currentGraphics;
    int w = 0;
    int h = 0;
    if (!display || !navigationButtonSize(w, h))
        return false;
    if (!nextButton)
        nextButton = new NavigationButton();
    if (!backButton)
        backButton = new NavigationButton();
    const int gap = pixels(buttonGap, true);
    const int centre = percentOfCanvas(50, false);
    // Content that fills the window pushes automatic buttons below it; otherwise their bottom edge
    // sits at 90 percent of the canvas height.
    const bool belowContent = contentHeight >= display->windowHeight(monitor);
    const int automaticY = belowContent ? contentHeight : percentOfCanvas(90, true) - h;

    // Automatic buttons stand either side of the centre. With centre 500, gap 50 and width 140,
    // Next starts at 550 and Back covers 310 to 450.
    int nextX = centre + gap;
    int nextY = automaticY;
    const bool nextGiven = nextButtonPosition(nextX, nextY);
    int backX = centre - gap - w;
    int backY = automaticY;
    const bool backGiven = backButtonPosition(backX, backY);
    // Adds the button row and an equal blank strip beneath it: with content of 1000 and a height
    // of 30, the buttons end at 1030 and the content at 1060. When both positions are given, no
    // row is needed.
    if (belowContent && (!nextGiven || !backGiven))
        contentHeight += 2 * h;
    nextButtonRect = Rect{nextX, nextY, w, h};
    backButtonRect = Rect{backX, backY, w, h};
    return true;
}

bool SurveyPage::showNavigationButtons()
{
    // Both buttons exist only between layoutNavigationButtons() and removeNavigationButtons(), so
    // the page has to be laid out first.
    if (!nextButton || !backButton)
        return false;
    VTFont* buttonFont = navigationButtonFont();
    if (!nextButton->place(isLastPage() ? finishLabel() : nextLabel(), nextButtonRect, buttonFont, SurveyNext))
        return false;
    if (showsBackButton())
        return backButton->place(backLabel(), backButtonRect, buttonFont, SurveyBack);
    return backButton->hide();
}

bool SurveyPage::eraseNavigationButtons()
{
    GraphicsBase* display = currentGraphics;
    if (!display)
        return false;
    bool result = display->eraseScreenRect(nextButtonRect, 0);
    // The erase call stands before "&& result" so that it still runs when the first one has
    // failed.
    if (showsBackButton())
        result = display->eraseScreenRect(backButtonRect, 0) && result;
    return result;
}

// Fills the two button areas and no others, the back button's even when that button is not shown.
// The first result is kept in a variable so that a failure does not skip the second fill.
bool SurveyPage::clearPage()
{
    GraphicsBase* display = currentGraphics;
    if (!display)
        return false;
    const ColorValue colour = scriptScreenColor();
    const bool next = display->fillBackBufferRect(nextButtonRect, colour, 0);
    return display->fillBackBufferRect(backButtonRect, colour, 0) && next;
}

bool SurveyPage::ensureBandSurface(bool* made)
{
    GraphicsBase* display = currentGraphics;
    if (!display)
        return false;
    // As tall as the window: the page's texts below it are drawn when a scroll shows them.
    if (!display->ensureOffScreenSurface(surfaceRect.w, qMin(surfaceRect.h, display->windowHeight(monitor)),
                                         scriptScreenColor(), &surface, &surfaceGeneration, made, monitor))
        return false;
    // Set again on each call because the band's origin moves with scrolling even if the surface is
    // kept. Drawing code can then use page coordinates: with the origin at 1000, page row 1300
    // lands on surface row 300.
    if (surface)
        surface->setTranslation(0, -display->bandOrigin(monitor));
    return true;
}

bool SurveyPage::showOnBackBuffer(const Rect& area)
{
    GraphicsBase* display = currentGraphics;
    if (!display || !surface)
        return false;
    const int origin = display->bandOrigin(monitor);
    // Clips the area to the rows the band holds. With an origin of 1000 and a surface 800 tall, an
    // area from 900 to 1200 is cut to 1000 to 1200 and read from surface row 0. An area wholly
    // outside the band is a success with nothing to copy.
    const QRect shown = QRect(area.x, area.y, area.w, area.h) & QRect(0, origin, surface->width(), surface->height());
    if (shown.isEmpty())
        return true;
    const Rect to{shown.x(), shown.y(), shown.width(), shown.height()};
    return display->drawSurface(to, surface, Rect{to.x, to.y - origin, to.w, to.h}, false, nullptr, monitor,
                                GraphicsBase::DrawNow, nullptr);
}

bool SurveyPage::drawBand(int)
{
    GraphicsBase* display = currentGraphics;
    bool made = false;
    if (!display || !ensureBandSurface(&made))
        return false;
    // A new surface comes already cleared. A kept one still holds the rows of the previous band
    // and must be wiped before the texts are drawn at their new place.
    if (!made)
        display->fillRect(surface, surfaceRect, scriptScreenColor(), monitor);
    if (!drawCaptions())
        return false;
    for (SurveyItem* question : qAsConst(_selectedQuestions)) {
        if (!question->drawOnPage())
            return false;
    }
    // Reached only when everything was drawn, so a failed redraw leaves the back buffer as it was.
    return showOnBackBuffer(surfaceRect);
}

Rect SurveyPage::areaShownWith(const Rect& control) const
{
    // The question the control's middle stands in: an option, a box or a slider of it.
    const Rect middle{control.x + control.w / 2, control.y + control.h / 2, 0, 0};
    for (SurveyItem* question : qAsConst(_selectedQuestions)) {
        Rect area = question->rect();
        if (area.w > 0 && area.h > 0 && area.contains(middle)) {
            // The control may stick out of its question's rect, so the result covers both. A
            // control whose middle lies in no question is returned by itself.
            uniteRects(area, control);
            return area;
        }
    }
    return control;
}

bool SurveyPage::removeNavigationButtons()
{
    // Both go even when a fill fails, so that no button of this page is left for the next.
    delete nextButton;
    nextButton = nullptr;
    delete backButton;
    backButton = nullptr;
    GraphicsBase* display = currentGraphics;
    if (!display)
        return false;
    const ColorValue colour = scriptScreenColor();
    if (!display->fillBackBufferRect(nextButtonRect, colour, 0))
        return false;
    return display->fillBackBufferRect(backButtonRect, colour, 0);
}

// ---- Data ---------------------------------------------------------------------------------------

QString cleanDataValue(const QString& value)
{
    if (value.isEmpty())
        return value;
    return DataStream::cleanValue(value, QStringLiteral("\t"));
}

bool SurveyPage::writeData()
{
    // In a survey nothing is written here; answers go into surveyColumns for columnValues() to
    // read. Both paths walk questionMembers rather than the current selection, so questions not
    // drawn in this run are recorded too.
    if (surveyDefaults().inSurvey) {
        for (SurveyItem* question : qAsConst(questionMembers)) {
            for (int column = 0; column < question->columnCount(); ++column)
                recordColumnValue(question->columnName(column, this), question->responseText(column), latency);
        }
        return true;
    }
    if (questionMembers.isEmpty())
        return Trial::writeData();
    DataManager* data = currentScript ? currentScript->_defaultDataManager : nullptr;
    const QString ownCode = trialCodeText;
    for (SurveyItem* question : qAsConst(questionMembers)) {
        for (int column = 0; column < question->columnCount(); ++column) {
            // While recordItem is set, trialCode() and responseText() answer for this question and
            // column, which lets the data manager write the page as an ordinary trial. A question
            // with two columns gives two records.
            recordItem = question;
            recordColumn = column;
            correct = question->isCorrect();
            trialCodeText = question->columnName(column, this);
            m_recordedResponse = question->responseText(column);
            if (data)
                data->writeTrialData(this);
        }
    }
    // Ends the recording state; otherwise trialCode() would go on returning the last question's
    // column name. The page's own code is put back as well.
    recordItem = nullptr;
    trialCodeText = ownCode;
    return true;
}

const QString& SurveyPage::responseText()
{
    if (recordItem)
        return m_recordedResponse;
    // Outside recording, the page's response is the first column of its last question, or empty
    // when it has no questions.
    m_recordedResponse = questionMembers.isEmpty() ? QString() : questionMembers.last()->responseText(0);
    return m_recordedResponse;
}

QString SurveyPage::trialCode()
{
    if (recordItem)
        return recordItem->columnName(recordColumn, this);
    return Trial::trialCode();
}

void SurveyPage::buildColumns()
{
    if (columnsBuilt)
        return;
    // Set before the referenced pages are visited, so pages that refer to each other do not
    // recurse forever and no column is added twice.
    columnsBuilt = true;
    for (SurveyItem* question : qAsConst(questionMembers)) {
        for (int column = 0; column < question->columnCount(); ++column) {
            const QString name = question->columnName(column, this);
            surveyColumns.append(SurveyColumn{name + QStringLiteral("_response"), QString()});
            surveyColumns.append(SurveyColumn{name + QStringLiteral("_latency"), QString()});
        }
    }
    for (Element* element : qAsConst(referencedElements)) {
        if (auto* page = dynamic_cast<SurveyPage*>(element))
            page->buildColumns();
    }
}

// Fills in columns that buildColumns() has made; a name without an entry is ignored. Recording
// again overwrites the old value, so the latest answer stands.
void SurveyPage::recordColumnValue(const QString& column, const QString& answer, std::int64_t latencyMs)
{
    const QString response = column + QStringLiteral("_response");
    const QString latencyName = column + QStringLiteral("_latency");
    for (SurveyColumn& entry : surveyColumns) {
        if (entry.name == response)
            entry.value = answer;
        else if (entry.name == latencyName)
            entry.value = QString::number(latencyMs);
    }
}

// Gives each column name a trailing tab, then adds the referenced pages. columnValues() must walk
// in the same order for values to stand under their names, and each of the two needs its own list,
// since a page already listed yields nothing.
QString SurveyPage::columnHeader(QList<SurveyPage*>& written)
{
    if (written.contains(this))
        return QString();
    written.append(this);
    QString line;
    for (const SurveyColumn& entry : qAsConst(surveyColumns))
        line += entry.name + QLatin1Char('\t');
    for (Element* element : qAsConst(referencedElements)) {
        if (auto* page = dynamic_cast<SurveyPage*>(element))
            line += page->columnHeader(written);
    }
    return line;
}

QString SurveyPage::columnValues(QList<SurveyPage*>& written)
{
    if (written.contains(this))
        return QString();
    written.append(this);
    QString line;
    // Values are cleaned because a tab inside an answer would shift all the columns after it. An
    // empty value still gets its tab and keeps its place.
    for (const SurveyColumn& entry : qAsConst(surveyColumns))
        line += cleanDataValue(entry.value) + QLatin1Char('\t');
    for (Element* element : qAsConst(referencedElements)) {
        if (auto* page = dynamic_cast<SurveyPage*>(element))
            line += page->columnValues(written);
    }
    return line;
}

} // namespace survey
} // namespace vortelan
