/*
 * Presents a survey page as a trial: captions and questions are drawn on one surface, copied to
 * the back buffer, and then the live controls and navigation buttons are put over the picture.
 * Attributes and property writes go first to the settings shared with the survey, then to the
 * cases here, and last to Trial. While the frame loop runs, isValidResponse asks the selected
 * questions whether the page may be left. endTrial then wipes the picture, hides the controls and
 * drops the surface, so the drawing rectangles and the surface hold good only between preparation
 * and that call.
 */
#include "runtime/survey/SurveyPage.h"

#include "runtime/base/MessagePosting.h"
#include "runtime/display/VTFont.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/AttributeSetting.h"
#include "runtime/model/ColorValue.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"
#include "runtime/model/VTExtent.h"
#include "runtime/selection/VTSet.h"
#include "runtime/survey/ItemHelpers.h"
#include "runtime/survey/NavigationButton.h"
#include "runtime/survey/Survey.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/display/RunWindow.h"
#include "runtime/input/Input.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/survey/SurveyItem.h"

#include <QApplication>

namespace vortelan {
namespace survey {

namespace {

const QString kRunSource = QStringLiteral("survey\\SurveyPage");

} // namespace

void SurveyPage::registerProperties()
{
    Trial::registerProperties();
    // These two values are computed by the page and have no case in setProperty or setSetting;
    // each id in the loop below can be written through one or the other.
    for (int id : {PropertyId::currentquestionnumber, PropertyId::selectedcount})
        registerProperty(id, true, -1, -1);
    for (int id : {PropertyId::backlabel, PropertyId::nextlabel, PropertyId::finishlabel, PropertyId::caption,
                   PropertyId::fontheight, PropertyId::itemfontheight, PropertyId::responsefontheight,
                   PropertyId::subcaptionfontheight, PropertyId::itemspacing, PropertyId::leftmargin,
                   PropertyId::rightmargin, PropertyId::topmargin, PropertyId::navigationbuttonwidth,
                   PropertyId::navigationbuttonheight, PropertyId::showbackbutton, PropertyId::showpagenumbers,
                   PropertyId::showquestionnumbers})
        registerProperty(id, false, -1, -1);
}

// Labels, fonts, margins and spacing are read through the page's accessor methods, while the
// caption, the question number and the back button flag come straight from its members.
bool SurveyPage::getProperty(const Property& property, ExpressionValue& out)
{
    switch (property.id()) {
    case PropertyId::backlabel:
        out.setQuotedString(backLabel());
        return true;
    case PropertyId::nextlabel:
        out.setQuotedString(nextLabel());
        return true;
    case PropertyId::finishlabel:
        out.setQuotedString(finishLabel());
        return true;
    case PropertyId::caption:
        out.setQuotedString(caption);
        return true;
    case PropertyId::currentquestionnumber:
        out.setInt(currentQuestionNumber);
        return true;
    case PropertyId::selectedcount: {
        // The sum runs over the members of the page, not just the questions selected for this run.
        // A question without the property adds nothing: three questions giving 2, no property and
        // 1 make 3.
        std::int64_t sum = 0;
        for (SurveyItem* question : qAsConst(questionMembers)) {
            Property* count = question->findOwnProperty(PropertyId::selectedcount);
            ExpressionValue value;
            if (count && question->getProperty(*count, value))
                sum += value.toInt64();
        }
        out.setInt64(sum);
        return true;
    }
    case PropertyId::fontheight:
    case PropertyId::itemfontheight:
    case PropertyId::responsefontheight:
    case PropertyId::subcaptionfontheight: {
        // The height reported is that of the font the accessor returns, which need not be a font
        // the page owns.
        VTFontBase* effective = property.id() == PropertyId::fontheight       ? pageFont()
                                : property.id() == PropertyId::itemfontheight ? itemFont()
                                : property.id() == PropertyId::responsefontheight ? responseFont()
                                                                                  : subcaptionFont();
        return readFontHeight(effective, out);
    }
    case PropertyId::itemspacing:
        out.setInt(itemSpacing());
        return true;
    case PropertyId::leftmargin:
        out.setInt(leftMargin());
        return true;
    case PropertyId::rightmargin:
        out.setInt(rightMargin());
        return true;
    case PropertyId::topmargin:
        out.setInt(topMargin());
        return true;
    case PropertyId::navigationbuttonwidth:
        return readSettingOrZero(navigationButtonWidth(), out);
    case PropertyId::navigationbuttonheight:
        return readSettingOrZero(navigationButtonHeight(), out);
    case PropertyId::showbackbutton:
        // The stored number is returned as it is, so a page that was never given the flag reads
        // -1; the next two cases return booleans.
        out.setInt(showBackButton);
        return true;
    case PropertyId::showpagenumbers:
        out.setBool(showsPageNumbers());
        return true;
    case PropertyId::showquestionnumbers:
        out.setBool(showsQuestionNumbers());
        return true;
    default:
        return Trial::getProperty(property, out);
    }
}

bool SurveyPage::setProperty(const Property& property, const ExpressionValue& value)
{
    // An empty optional means the property is not a shared one and the search goes on. A contained
    // false is a failed write and has to be returned, or the same property would be offered to
    // Trial as well.
    if (const std::optional<bool> shared = setSetting(*this, property.id(), value))
        return *shared;
    // The page's own pointer goes in by reference, so the write can give the page a font of its
    // own, with the font now in effect passed beside it.
    const auto setFont = [&](VTFont*& own, VTFontBase* effective) {
        return writeFontHeight(this, own, effective, monitor, value);
    };
    switch (property.id()) {
    case PropertyId::caption:
        caption = value.toString();
        return true;
    case PropertyId::fontheight:
        return setFont(font, pageFont());
    case PropertyId::itemfontheight:
        return setFont(itemFontValue, itemFont());
    case PropertyId::responsefontheight:
        return setFont(responseFontValue, responseFont());
    case PropertyId::subcaptionfontheight:
        return setFont(subcaptionFontValue, subcaptionFont());
    default:
        return Trial::setProperty(property, value);
    }
}

void SurveyPage::applyDefaults()
{
    // The base defaults come first, so the device assigned below is the one that stays.
    Trial::applyDefaults();
    // Pages answer through their navigation buttons only.
    InputDeviceSetting device;
    device.kind = InputKind::SurveyItem;
    inputDevice = device;
}

int SurveyPage::parseAttribute(AttributeSetting& setting)
{
    // A result of -1 is a real answer, a parse error, and must go back to the caller. Only
    // kNotASetting, which is INT_MIN and cannot be mistaken for a position or an error, lets the
    // switch below run.
    const int shared = parseSetting(*this, setting, monitor);
    if (shared != kNotASetting)
        return shared;
    const QString& value = setting.value;
    switch (setting.id) {
    case AttributeId::questions: {
        Script* script = currentScript;
        // The sets are sized from a count of the entries before any is parsed, because
        // parseEventList fills slots that must already be there. Without a current script there is
        // no lookup to resolve question names.
        if (!script || !resizeEventSets(questionSets, countEvents(value, setting.id)))
            return -1;
        const int result = parseEventList(this, questionSets, value, script->surveyItemLookup);
        for (SurveyItem* question : qAsConst(questionMembers))
            ++question->pageCount;
        return result;
    }
    case AttributeId::caption:
        return parseQuotedString(value, caption);
    case AttributeId::subcaption:
        return parseQuotedString(value, subcaption);
    case AttributeId::orientation: {
        const int end = readKeywordSetting(value, 0, orientationNames, orientationNameCount, orientation);
        // Keyword 1 is in the shared table but is not allowed on a page. The member goes back to
        // -1 before the error is reported, so the refused value is not left behind.
        if (orientation == 1) {
            orientation = -1;
            scriptErrorArg(QStringLiteral("'%1' is not a valid setting."), value.trimmed());
            return -1;
        }
        return checkTrailingText(value, end, -1);
    }
    // A page waits for its navigation buttons alone and takes its pauses from the defaults.
    case AttributeId::beginresponseframe:
    case AttributeId::beginresponsetime:
    case AttributeId::correctkeys:
    case AttributeId::correctresponse:
    case AttributeId::inputdevice:
    case AttributeId::iscorrectresponse:
    case AttributeId::isvalidresponse:
    case AttributeId::monkeyresponse:
    case AttributeId::posttrialpause:
    case AttributeId::posttrialsignal:
    case AttributeId::pretrialpause:
    case AttributeId::pretrialsignal:
    case AttributeId::responseframe:
    case AttributeId::responseinterrupt:
    case AttributeId::responsemessage:
    case AttributeId::trialdata:
    case AttributeId::trialduration:
    case AttributeId::validkeys:
    case AttributeId::validresponse:
        // Going straight to Element passes over Trial's own parsing, so a page never takes these
        // as trial settings.
        return Element::parseAttribute(setting);
    default:
        return Trial::parseAttribute(setting);
    }
}

void SurveyPage::validate()
{
    Trial::validate();
    // A slot still null after parsing has no question to show. The search stops at the first one,
    // and the message counts from one: an empty slot at index 2 is reported as "question 3 is
    // unassigned."
    for (int i = 0; i < questionSets.size(); ++i) {
        if (!questionSets.at(i)) {
            // The attribute name is set just for this message and put back afterwards, so later
            // errors are not reported against "questions".
            const QString previous = currentAttribute;
            currentAttribute = QStringLiteral("questions");
            scriptErrorArgNumber(QStringLiteral("%1 %2 is unassigned."), QStringLiteral("question"), i + 1);
            currentAttribute = previous;
            break;
        }
    }
}

int SurveyPage::surveyPageHeight(Element* parent)
{
    // A parent that is not an Event becomes null in the cast, and the layout is then made without
    // one.
    return layoutPage(dynamic_cast<Event*>(parent));
}

bool SurveyPage::addElement(Element* element)
{
    // Every question kind is a survey item; whatever else a page names is the trial's.
    auto* question = dynamic_cast<SurveyItem*>(element);
    if (!question)
        return Trial::addElement(element);
    // A question named in several sets is kept once, so loops over the members visit it a single
    // time. A repeat still counts as success.
    if (!questionMembers.contains(question))
        questionMembers.append(question);
    return true;
}

void SurveyPage::endTrial()
{
    // A page that was not prepared has no picture, controls or surface to take down.
    if (!prepared)
        return;
    Trial::endTrial();
    if (GraphicsBase* display = currentGraphics) {
        const ColorValue colour = scriptScreenColor();
        bool made = false;
        // Wiping needs the surface and the caption rectangles, so it comes before both are reset
        // below. If the surface cannot be had the wiping is skipped, but the rest of the teardown
        // still runs.
        if (ensureBandSurface(&made)) {
            display->fillRect(surface, captionRect, colour, monitor);
            display->fillRect(surface, subcaptionRect, colour, monitor);
            for (SurveyItem* question : qAsConst(_selectedQuestions))
                question->clearArea();
            clearPage();
            showOnBackBuffer(surfaceRect);
            display->present(0);
        }
        // The band is cleared for good: a scroll from here on shows the screen colour.
        if (display->scrolledContent() == this)
            display->setScrolledContent(nullptr);
    }
    // This runs even without a display, since the controls are widgets apart from the drawn
    // picture; a text box hides itself here.
    for (SurveyItem* question : qAsConst(_selectedQuestions))
        question->updateControls();
    releaseControls();
    pageRect = Rect();
    captionRect = Rect();
    subcaptionRect = Rect();
    // The surface is handed back before the pointer is cleared, as the pointer is the page's only
    // means of naming it.
    if (surface && currentGraphics)
        currentGraphics->releaseSurface(surface);
    surface = nullptr;
    surfaceGeneration = 0;
    surfaceRect = Rect();
}

// The order is picture first, controls second: the captions and questions are presented before any
// control is shown, and the frame loop starts once the buttons are up. Any failing step ends the
// trial's presentation with false.
bool SurveyPage::presentFramesAndGetResponse()
{
    GraphicsBase* display = currentGraphics;
    RunWindow* window = primaryRunWindow();
    if (!display)
        return reportAssertion(QStringLiteral("currentGraphics failed"), __LINE__, kRunSource);
    // Tab and Backtab move between the answers while the page waits.
    if (window)
        window->dialogNavigation = true;
    // Once dialogNavigation is on, every return has to go through this lambda; a plain return
    // would leave Tab handling switched on after the page is gone.
    const auto leave = [window](bool result) {
        if (window)
            window->dialogNavigation = false;
        return result;
    };

    bool made = false;
    if (!ensureBandSurface(&made))
        return leave(false);
    // The page stays registered as the scrolled content after this method returns; endTrial takes
    // the registration back.
    display->setScrolledContent(this);
    if (!drawCaptions())
        return leave(false);
    for (SurveyItem* question : qAsConst(_selectedQuestions)) {
        if (!question->draw())
            return leave(false);
    }
    eraseNavigationButtons();
    if (!showOnBackBuffer(surfaceRect) || !display->present(0))
        return leave(false);

    if (!showQuestionControls())
        return leave(false);
    if (!showNavigationButtons())
        return leave(false);
    RunWindow::answersFromNow();
    return leave(runFrameLoop());
}

bool SurveyPage::drawCaptions()
{
    GraphicsBase* display = currentGraphics;
    if (!display)
        return false;
    const ColorValue transparent(nullptr, 0u);
    const ColorValue colour = textColor();
    // An empty text is skipped and counts as drawn. The rectangle goes in as the place to draw and
    // is also passed by pointer, so the call can change it for later users such as endTrial.
    if (!shownCaption.isEmpty()
        && !display->drawText(shownCaption, colour, transparent, true, GraphicsBase::AlignLeading, pageFont(),
                              captionRect, &captionRect, isRightToLeft(), surface, monitor))
        return false;
    return shownSubcaption.isEmpty()
        || display->drawText(shownSubcaption, colour, transparent, true, GraphicsBase::AlignLeading, subcaptionFont(),
                             subcaptionRect, &subcaptionRect, isRightToLeft(), surface, monitor);
}

bool SurveyPage::isValidResponse(const ResponseRecord& record)
{
    // The record is kept before any check, so it holds the latest press even when that press is
    // refused.
    responseRecord = record;
    // Back is never refused: the participant may leave a page with missing answers.
    if (record.code == SurveyBack)
        return true;
    // Every question refused is marked, and the first of them is brought into view with the focus: on
    // a tall page the mark could stand far above the Continue that was pressed.
    SurveyItem* firstRefused = nullptr;
    for (SurveyItem* question : qAsConst(_selectedQuestions)) {
        // checkResponse stands first in the condition so that it runs for every question; with the
        // operands swapped, questions after the first refusal would not be checked or marked. If
        // the second and fourth fail, both are marked and the second gets the focus.
        if (!question->checkResponse() && !firstRefused)
            firstRefused = question;
    }
    GraphicsBase* display = currentGraphics;
    // The marks are made on the surface, so it has to be copied and presented again before the
    // participant can see them.
    if (display && !_selectedQuestions.isEmpty() && surface) {
        showOnBackBuffer(surfaceRect);
        display->present(0);
    }
    if (firstRefused) {
        // The focus must move before the window is asked to scroll, because the widget to show is
        // looked up as the one that has the focus.
        firstRefused->setFocus();
        if (RunWindow* window = primaryRunWindow())
            window->showFocusedControl(QApplication::focusWidget());
    }
    return !firstRefused;
}

bool SurveyPage::isCorrectResponse(const ResponseRecord&)
{
    // One wrong answer makes the whole page wrong, and a page with no selected questions counts as
    // correct. The record is not consulted.
    for (SurveyItem* question : qAsConst(_selectedQuestions)) {
        if (!question->isCorrect())
            return false;
    }
    return true;
}

bool SurveyPage::updateMouseCursor()
{
    if (RunWindow* window = primaryRunWindow())
        window->setCursor(true, true);
    return true;
}

void SurveyPage::fillMonkeyResponses()
{
    for (SurveyItem* question : qAsConst(_selectedQuestions)) {
        // Questions without a live control are passed over, since there is nothing on the page to
        // fill in.
        if (question->hasControl())
            question->makeMonkeyResponse();
    }
}

} // namespace survey
} // namespace vortelan
