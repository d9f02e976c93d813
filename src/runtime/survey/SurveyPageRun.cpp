#include "runtime/survey/SurveyPage.h"

#include "runtime/base/MessagePosting.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/display/RunWindow.h"
#include "runtime/input/Input.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/survey/SurveyItem.h"

namespace vortelan {
namespace survey {

// Seam: "Survey pages and the survey element"
// The page's run, its attributes and properties and its answer checks come with survey pages. Until
// then the factory makes no survey page, the page takes only the trial's attributes and properties,
// and a run of it reports that its presentation is missing.

namespace {

const QString kRunSource = QStringLiteral("survey\\SurveyPage");

bool isQuestionType(int type)
{
    switch (type) {
    case ElementType::caption:
    case ElementType::checkboxes:
    case ElementType::dropdown:
    case ElementType::image:
    case ElementType::listbox:
    case ElementType::radiobuttons:
    case ElementType::slider:
    case ElementType::textbox:
        return true;
    default:
        return false;
    }
}

} // namespace

void SurveyPage::registerProperties()
{
    Trial::registerProperties();
}

bool SurveyPage::getProperty(const Property& property, ExpressionValue& out)
{
    return Trial::getProperty(property, out);
}

bool SurveyPage::setProperty(const Property& property, const ExpressionValue& value)
{
    return Trial::setProperty(property, value);
}

void SurveyPage::applyDefaults()
{
    Trial::applyDefaults();
    // Pages answer through their navigation buttons only.
    InputDeviceSetting device;
    device.kind = InputKind::SurveyItem;
    inputDevice = device;
}

int SurveyPage::parseAttribute(AttributeSetting& setting)
{
    return Trial::parseAttribute(setting);
}

void SurveyPage::validate()
{
    Trial::validate();
}

bool SurveyPage::addElement(Element* element)
{
    if (!element || !isQuestionType(element->typeId()))
        return Trial::addElement(element);
    auto* question = dynamic_cast<SurveyItem*>(element);
    if (question && !questionMembers.contains(question))
        questionMembers.append(question);
    return true;
}

void SurveyPage::endTrial()
{
    if (!prepared)
        return;
    Trial::endTrial();
    for (SurveyItem* question : qAsConst(_selectedQuestions))
        question->updateControls();
    releaseControls();
    pageRect = Rect();
    captionRect = Rect();
    subcaptionRect = Rect();
    if (surface && currentGraphics)
        currentGraphics->releaseSurface(surface);
    surface = nullptr;
    surfaceGeneration = 0;
    surfaceRect = Rect();
}

bool SurveyPage::presentFramesAndGetResponse()
{
    return reportAssertion(QStringLiteral("%1 failed").arg(QStringLiteral("SurveyPage::presentFramesAndGetResponse")),
                           __LINE__, kRunSource);
}

bool SurveyPage::isValidResponse(const ResponseRecord& record)
{
    responseRecord = record;
    return reportAssertion(QStringLiteral("%1 failed").arg(QStringLiteral("SurveyPage::isValidResponse")), __LINE__,
                           kRunSource);
}

bool SurveyPage::isCorrectResponse(const ResponseRecord&)
{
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
        if (question->hasControl())
            question->makeMonkeyResponse();
    }
}

} // namespace survey
} // namespace vortelan
