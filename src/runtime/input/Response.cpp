/*
 * Holds an element's response settings and its adaptive response window. parseAttribute and
 * setProperty write the settings as expressions, which are evaluated each time a value is wanted,
 * so a result can change during the run. adapt moves the window by changing only the adjustment;
 * center adds that adjustment to the written centre and applies the bounds, and the windowcenter
 * property reads the result. The window is made in initialize, before anything can parse or read a
 * setting, and the code relies on it being there.
 */
#include "runtime/input/Response.h"

#include "runtime/model/ColorValue.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"
#include "runtime/input/Statistics.h"

#include <cmath>

namespace vortelan {

namespace {

// A missing expression counts as 0, which center takes as "no bound".
std::int64_t integerOf(Expression* expression)
{
    if (!expression)
        return 0;
    ExpressionValue value;
    expression->evaluate(value);
    return value.toInt64();
}

// Halves go away from zero here, unlike the language's round().
std::int64_t roundHalfAway(double value)
{
    return std::int64_t(std::round(value));
}

} // namespace

ResponseWindow::ResponseWindow(Response* owner)
{
    // The incrementing and decrementing units start at 33, so adaptation moves the centre even
    // when the script sets neither.
    const auto make = [owner](double number) { return new Expression(owner, number, -1); };
    centerExpression = make(0);
    widthExpression = make(0);
    onsetExpression = make(0);
    offsetExpression = make(0);
    hitDurationExpression = make(0);
    minCenterExpression = make(0);
    maxCenterExpression = make(0);
    incrementUnitExpression = make(33);
    decrementUnitExpression = make(33);
    incrementThresholdExpression = make(0);
    decrementThresholdExpression = make(0);
    hitColor = new ColorValue(owner, 0xFF0000FFu);
}

ResponseWindow::~ResponseWindow()
{
    // The expressions are not freed here, because the window does not own them.
    delete hitColor;
}

// The maximum is applied before the minimum, so the minimum wins when the two conflict. Because
// the adjustment is not clamped, an excess has to be undone before the centre moves again: with
// /rwcenter 400, a maximum of 500 and an adjustment of 150 the centre is 500, and after a step of
// -33 the sum is 517 and the centre still 500.
std::int64_t ResponseWindow::center()
{
    std::int64_t c = integerOf(centerExpression) + adjustment;
    const std::int64_t maximum = integerOf(maxCenterExpression);
    if (maximum > 0)
        c = std::min(c, maximum);
    const std::int64_t minimum = integerOf(minCenterExpression);
    c = std::max(c, minimum > 0 ? minimum : 0);
    return c;
}

// Gives the expression as written. For windowcenter that is the value without adjustment or
// bounds, so a reader who wants the current centre has to call center instead.
Expression* ResponseWindow::expression(int propertyId)
{
    switch (propertyId) {
    case PropertyId::windowcenter:
        return centerExpression;
    case PropertyId::windowwidth:
        return widthExpression;
    case PropertyId::windowonset:
        return onsetExpression;
    case PropertyId::windowoffset:
        return offsetExpression;
    case PropertyId::windowhitduration:
        return hitDurationExpression;
    case PropertyId::windowmaxcenter:
        return maxCenterExpression;
    case PropertyId::windowmincenter:
        return minCenterExpression;
    case PropertyId::windowincunit:
        return incrementUnitExpression;
    case PropertyId::windowdecunit:
        return decrementUnitExpression;
    case PropertyId::windowincthreshold:
        return incrementThresholdExpression;
    case PropertyId::windowdecthreshold:
        return decrementThresholdExpression;
    default:
        return nullptr;
    }
}

void ResponseWindow::adapt(const Statistics& statistics)
{
    std::int64_t latency = 0;
    switch (latencyMetric) {
    case MetricMax:
        latency = statistics.maxLatency;
        break;
    case MetricMedian:
        latency = statistics.medianLatency;
        break;
    case MetricMin:
        latency = statistics.minLatency;
        break;
    default:
        // An unset metric also lands here. A mean of 500.5 becomes 501, which can decide the
        // comparisons below.
        latency = roundHalfAway(statistics.meanLatency);
        break;
    }
    // Whole percent, truncated: 5 of 9 correct is 55, not 56. Without trials it is 0, which also
    // avoids a division by zero.
    const std::int64_t percent =
        statistics.trialCount > 0 ? statistics.correctCount * 100 / statistics.trialCount : 0;

    if (incrementConditions.isEmpty() && decrementConditions.isEmpty()) {
        const std::int64_t c = center();
        // The default rule, used when the script gives no conditions of its own. With a centre of
        // 400, 7 of 12 correct is 58 percent: a latency of 501 raises the centre, one of 500
        // leaves it. At 80 percent or more a latency up to 500 lowers it. Scores from 66 to 79
        // change nothing.
        if (percent <= 55 || (percent >= 56 && percent <= 65 && latency > c + 100))
            adjustment += integerOf(incrementUnitExpression);
        else if (percent >= 80 && latency <= c + 100)
            adjustment -= integerOf(decrementUnitExpression);
        return;
    }

    // The conditions compare with the /rwcenter value alone, as the script author wrote them.
    const std::int64_t reference = integerOf(centerExpression);
    // A condition of 60 percent and offset 50 with /rwcenter 400 holds at 60 percent or less and a
    // latency of 450 or more. The break adds the unit once, however many conditions hold.
    for (const ResponseWindowCondition& condition : qAsConst(incrementConditions)) {
        if (percent <= condition.percentage && latency >= reference + condition.offset) {
            adjustment += integerOf(incrementUnitExpression);
            break;
        }
    }
    // Tested whether or not an increment was made, so one step can apply both units.
    for (const ResponseWindowCondition& condition : qAsConst(decrementConditions)) {
        if (percent >= condition.percentage && latency <= reference + condition.offset) {
            adjustment -= integerOf(decrementUnitExpression);
            break;
        }
    }
}

Response::Response(const QString& name, const QString& label) : Element(name, label, ElementType::response)
{
    initialize();
}

Response::Response(Element* parent, const QString& name, ElementCreationKind kind)
    : Element(parent, name, kind, ElementType::response)
{
    initialize();
}

Response::~Response()
{
    // timeout is left alone: the Script's expression list owns it.
    delete window;
}

void Response::initialize()
{
    mode = -1;
    window = new ResponseWindow(this);
    timeout = nullptr;
    speechSignal = 1;
    // An override in a derived class is not reached from here, since this runs inside the
    // constructor.
    Response::registerProperties();
}

void Response::registerProperties()
{
    Element::registerProperties();
    static const int ids[] = {PropertyId::windowcenter,       PropertyId::windowwidth,        PropertyId::windowonset,
                              PropertyId::windowoffset,       PropertyId::windowhitduration,  PropertyId::windowmaxcenter,
                              PropertyId::windowmincenter,    PropertyId::windowincunit,      PropertyId::windowdecunit,
                              PropertyId::windowincthreshold, PropertyId::windowdecthreshold, PropertyId::timeout};
    for (int id : ids)
        registerProperty(id, false, -1, -1);
}

bool Response::getProperty(const Property& property, ExpressionValue& out)
{
    const int id = property.id();
    if (id == PropertyId::timeout) {
        if (timeout)
            return timeout->evaluate(out);
        out.setInt(-1);
        return true;
    }
    // Has to come before the general lookup below, which would return the centre without its
    // adjustment and bounds.
    if (id == PropertyId::windowcenter) {
        out.setInt(window->center());
        return true;
    }
    if (Expression* expression = window->expression(id))
        return expression->evaluate(out);
    return Element::getProperty(property, out);
}

bool Response::setProperty(const Property& property, const ExpressionValue& value)
{
    const int id = property.id();
    if (id == PropertyId::timeout) {
        // A response without /timeout gets one: the script asked for a limit.
        if (!timeout)
            timeout = new Expression(this, value);
        else
            timeout->setValue(value);
        return true;
    }
    // Writing windowcenter replaces the base value and keeps the adjustment: with an adjustment of
    // 33 and no bounds, writing 400 reads back as 433.
    if (Expression* expression = window->expression(id))
        return expression->setValue(value);
    return Element::setProperty(property, value);
}

void Response::collectSelectors(Element* into)
{
    // The window's stimuli hand their selectors to this element first, so that the merge below
    // passes them on together with its own.
    for (Element* stimulus : {window->windowStimulus, window->hitStimulus, window->missStimulus}) {
        if (stimulus)
            stimulus->collectSelectors(this);
    }
    // Without another element to fill, the work ends with this element's own list.
    if (!into || into == this)
        return;
    for (Element* selector : qAsConst(selectors)) {
        if (!into->selectors.contains(selector))
            into->selectors.append(selector);
    }
}

int Response::parseAttribute(AttributeSetting& setting)
{
    const QString& value = setting.value;
    // The target is overwritten even when the word is not recognised, so a bad setting does not
    // leave the earlier one in force.
    const auto keyword = [&](const char* const* table, int count, std::int32_t& target) {
        int index = -1;
        const int result = checkTrailingText(value, readKeywordSetting(value, 0, table, count, index), -1);
        target = index;
        return result;
    };
    const auto stimulus = [&](Element*& slot) {
        // Cleared first, so a reference that fails leaves no stimulus instead of the one set
        // before.
        slot = nullptr;
        Element* found = nullptr;
        const int result = parseStimulusReference(value, found);
        // Only a stimulus can be shown while the window is open, hit or missed.
        if (found && !found->isStimulus()) {
            scriptErrorArgs(QStringLiteral("Could not locate %1 '%2'."), QStringLiteral("stimulus"), value.trimmed());
            return -1;
        }
        slot = found;
        return result;
    };
    switch (setting.id) {
    case AttributeId::mode: {
        const int result = keyword(responseModeNames, responseModeNameCount, mode);
        if (mode == 0)
            mode = 1; // anykey is stored as anyresponse
        return result;
    }
    case AttributeId::timeout:
        timeout = new Expression(this, value.trimmed(), -1);
        return value.size();
    case AttributeId::rwcenter:
        // Here and in the cases below, success reports the whole text as read and -1 reports a
        // text the expression refused.
        return window->centerExpression->setText(value) ? value.size() : -1;
    case AttributeId::rwwidth:
        return window->widthExpression->setText(value) ? value.size() : -1;
    case AttributeId::rwhitduration:
        return window->hitDurationExpression->setText(value) ? value.size() : -1;
    case AttributeId::rwincunit:
        return window->incrementUnitExpression->setText(value) ? value.size() : -1;
    case AttributeId::rwdecunit:
        return window->decrementUnitExpression->setText(value) ? value.size() : -1;
    case AttributeId::rwmincenter:
        return window->minCenterExpression->setText(value) ? value.size() : -1;
    case AttributeId::rwmaxcenter:
        return window->maxCenterExpression->setText(value) ? value.size() : -1;
    case AttributeId::rwstimulus:
        return stimulus(window->windowStimulus);
    case AttributeId::rwhitstimulus:
        return stimulus(window->hitStimulus);
    case AttributeId::rwmissstimulus:
        return stimulus(window->missStimulus);
    case AttributeId::rwinccondition:
        return parseWindowConditions(value, window->incrementConditions);
    case AttributeId::rwdeccondition:
        return parseWindowConditions(value, window->decrementConditions);
    case AttributeId::rwlatencymetric:
        return keyword(latencyMetricNames, latencyMetricNameCount, window->latencyMetric);
    case AttributeId::srsignal:
        return keyword(speechSignalNames, speechSignalNameCount, speechSignal);
    case AttributeId::srautogain:
    case AttributeId::srthreshold:
    case AttributeId::srtimeout:
        // Returning the full length keeps the old command from counting as a parse error.
        scriptWarning(QStringLiteral("This command is obsolete and will be ignored."));
        return value.size();
    default:
        return Element::parseAttribute(setting);
    }
}

void Response::validate()
{
    // Only mode 6 needs a window, so for the other modes nothing here is checked.
    if (mode != 6)
        return;
    const QString saved = currentAttribute;
    // Switches currentAttribute so that the error names the missing attribute; it is restored once
    // at the end, after all reports.
    const auto missing = [this](const char* attribute) {
        currentAttribute = QString::fromLatin1(attribute);
        scriptError(QStringLiteral("Mandatory attribute is not defined."));
    };
    // The width starts at 0, so an unset /rwwidth is caught by the same test as one written as 0.
    // The miss stimulus is optional and not tested.
    if (integerOf(window->widthExpression) <= 0)
        missing("rwwidth");
    if (integerOf(window->centerExpression) < 0)
        missing("rwcenter");
    if (!window->windowStimulus)
        missing("rwstimulus");
    if (!window->hitStimulus)
        missing("rwhitstimulus");
    currentAttribute = saved;
}

std::int64_t Response::timeoutValue()
{
    return timeout ? integerOf(timeout) : -1;
}

int Response::recognizerId()
{
    switch (speechSignal) {
    case 0:
    case 2:
    case 3:
    case 4:
    case 5:
        return 39;
    // Also taken by -1, the value after an unknown word.
    default:
        return 38;
    }
}

} // namespace vortelan
