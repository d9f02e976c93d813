/*
 * Runs one attribute value through the parser that belongs to an element type and attribute, and
 * describes in text what was stored. buildTable lists these pairs, each with a runner and its
 * extra data; runTableParser finds the row, sets the element's current attribute and calls the
 * runner. A runner parses into local targets or the element's own members and packs the return
 * value and a description into a ParserOutcome. Some runners also read shared state, such as
 * currentScript, the Manager and the ParallelPort, which can carry over from one run to the next.
 */
#include "support/ParserTable.h"

#include "runtime/stimuli/AnimationBase.h"
#include "runtime/events/Batch.h"
#include "runtime/stimuli/CircleAnimation.h"
#include "runtime/model/ColorValue.h"
#include "runtime/model/CommandKey.h"
#include "runtime/selection/Counter.h"
#include "runtime/events/Defaults.h"
#include "runtime/model/ElementTypeTable.h"
#include "runtime/events/Event.h"
#include "runtime/events/NamingTrial.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/input/LatencyDistribution.h"
#include "runtime/selection/List.h"
#include "runtime/input/Manager.h"
#include "runtime/stimuli/PointsAnimation.h"
#include "runtime/model/Property.h"
#include "runtime/input/Response.h"
#include "runtime/input/ResponseFeedback.h"
#include "runtime/input/ResponseValues.h"
#include "runtime/model/Script.h"
#include "runtime/stimuli/Stimulus.h"
#include "runtime/events/Trial.h"
#include "runtime/model/VTExtent.h"
#include "runtime/selection/VTSet.h"
#include "runtime/expressions/VariableList.h"
#include "runtime/expressions/VariableManager.h"
#include "runtime/stimuli/VisualStimulus.h"
#include "runtime/script/parsers/ParserSupport.h"
#include "runtime/survey/TextboxItem.h"
#include "runtime/input/ParallelPort.h"
#include "runtime/input/SerialPort.h"
#include "runtime/base/VTCrypt_win.h"
#include "runtime/display/VTFont.h"

#include <QRegExp>
#include <QStringList>

#include <algorithm>
#include <initializer_list>
#include <memory>

namespace vortelan {

ParserSubjects::~ParserSubjects() = default;

namespace {

// The largest 32-bit int, used as the upper bound of settings that have no limit of their own.
constexpr int noMaximum = 2147483647;

// ---- Describing what was stored ----

QString realText(double number)
{
    // Fifteen significant digits, with .0 added to whole numbers so that a double 3 reads 3.0 and
    // an integer 3 reads 3. A text with an exponent stays as it is, and so do inf and nan, which
    // the search for the letter n catches.
    QString text = QString::number(number, 'g', 15);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
        text += QLatin1String(".0");
    return text;
}

// Accepts null, so a runner can pass a target that the parser left unset.
QString nameOf(const PropertyBag* bag)
{
    return bag ? bag->qualifiedName() : QStringLiteral("none");
}

// Keeps the kind visible as well as the value: an integer 3 gives 3, a double gives 3.0 and a
// string gives 3 in quotes. References carry a word in front, so an element and a selector of the
// same name differ.
QString valueText(const ExpressionValue& value)
{
    switch (value.kind()) {
    case ExpressionValue::KindEmpty:
        return QStringLiteral("empty");
    case ExpressionValue::KindInteger:
        return QString::number(value.intValue());
    case ExpressionValue::KindDouble:
        return realText(value.doubleValue());
    case ExpressionValue::KindSelector:
        return QStringLiteral("selector ") + nameOf(value.selector());
    case ExpressionValue::KindProperty:
        return QStringLiteral("property ") + (value.property() ? value.property()->fullName() : QStringLiteral("none"));
    case ExpressionValue::KindElement:
        return QStringLiteral("element ") + nameOf(value.element());
    case ExpressionValue::KindString:
        return QLatin1Char('"') + value.text() + QLatin1Char('"');
    case ExpressionValue::KindExtent:
        return value.extent().toString();
    case ExpressionValue::KindColor:
        return value.color().toString();
    default:
        return QStringLiteral("?");
    }
}

// A null expression gives none, so half-filled pairs can be described too.
QString expressionText(const Expression* expression)
{
    return expression ? expression->text() : QStringLiteral("none");
}

// A unit outside the name table, negative ones included, gives no unit instead of reading past the
// array.
QString unitText(int unit)
{
    return unit >= 0 && unit < unitNameCount ? QString::fromLatin1(unitNames[unit]) : QStringLiteral("no unit");
}

// Lists the four channels in the order of their Channel numbers. A channel computed by an
// expression shows its text in parentheses, the others their byte, so a result may read 255 (x) 0
// 255.
QString colorText(const ColorValue& color)
{
    QStringList channels;
    for (int i = 0; i < 4; ++i) {
        const auto channel = ColorValue::Channel(i);
        if (const Expression* expression = color.channelExpression(channel))
            channels << QLatin1Char('(') + expression->text() + QLatin1Char(')');
        else
            channels << QString::number(color.channelByte(channel));
    }
    return channels.join(QLatin1Char(' '));
}

// The brackets stay for an empty list, and a null element inside the list shows as none.
QString elementNames(const QList<Element*>& elements)
{
    QStringList names;
    for (const Element* element : elements)
        names << nameOf(element);
    return QLatin1Char('[') + names.join(QLatin1Char(' ')) + QLatin1Char(']');
}

// An empty list gives none. The bar between the texts keeps them apart, since an expression may
// itself contain spaces and commas.
QString expressionTexts(const QList<Expression*>& expressions)
{
    QStringList texts;
    for (const Expression* expression : expressions)
        texts << expressionText(expression);
    return texts.isEmpty() ? QStringLiteral("none") : texts.join(QStringLiteral(" | "));
}

ParserOutcome outcome(int result, const QString& stored)
{
    ParserOutcome out;
    out.result = result;
    out.stored = stored;
    return out;
}

// The table's own description, then what the element recorded of the parse.
ParserOutcome outcomeWithElement(int result, QString stored, ParserSubjects& subjects, Element* element)
{
    // A null element has nothing recorded. The separator is added only when both parts have text,
    // so a runner may pass an empty description of its own.
    const QString recorded = element ? subjects.describeElement(element) : QString();
    if (!recorded.isEmpty())
        stored = stored.isEmpty() ? recorded : stored + QStringLiteral("; ") + recorded;
    return outcome(result, stored);
}

// For a runner whose element is not of the class it needs, or lacks the object it should fill. It
// reports an internal failure and returns -1; the text names the missing object, since the line
// number passed is the same for every caller.
ParserOutcome missingTarget(const QString& what, Element& element)
{
    parserInternalFailure(QStringLiteral("%1 of %2").arg(what, element.qualifiedName()), __LINE__);
    return outcome(-1, QStringLiteral("no %1").arg(what));
}

// ---- Runners, one per parser family ----

const VTHash<Element*>* eventListLookup(Script* script, int attribute)
{
    // Without a script there is nothing to look names up in; the caller turns the null into a
    // missing target.
    if (!script)
        return nullptr;
    // Trials and survey pages share one lookup. The frame attributes of a trial reach the default,
    // because what they list are stimuli.
    switch (attribute) {
    case AttributeId::trials:
    case AttributeId::pages:
        return &script->trialLookup;
    case AttributeId::blocks:
        return &script->blockLookup;
    case AttributeId::questions:
        return &script->surveyItemLookup;
    default:
        return &script->stimulusLookup;
    }
}

// Parses a list of trials, pages, blocks, questions or stimuli and describes the sets the parse
// created, with their mode, selector, items and places in the list.
ParserOutcome runEventList(const ParserTableEntry& entry, ParserSubjects& subjects, Element& element, const QString& value)
{
    auto* event = dynamic_cast<Event*>(&element);
    Script* script = currentScript;
    const VTHash<Element*>* map = eventListLookup(script, entry.attribute);
    if (!event || !map)
        return missingTarget(QStringLiteral("Event"), element);

    QList<VTSet*> list;
    // The script's set list may already hold sets from earlier parses, so its size is noted to
    // tell the new ones apart.
    const int setsBefore = script->setList.size();
    int result = 0;
    // As the event's own handler does: the list is sized first, and parsed only when that succeeds.
    if (event->resizeEventSets(list, event->countEvents(value, entry.attribute)))
        result = Event::parseEventList(event, list, value, *map);

    QStringList sets;
    // The sets are numbered from 1 within this parse, so the text does not depend on what the
    // script held before.
    const QList<VTSet*> made = script->setList.mid(setsBefore);
    for (int k = 0; k < made.size(); ++k) {
        const VTSet* set = made.at(k);
        QStringList positions;
        // One set can fill several places. With a list of A, B, A, the first set stands at 1,3 and
        // the second at 2.
        for (int i = 0; i < list.size(); ++i) {
            if (list.at(i) == set)
                positions << QString::number(i + 1);
        }
        QString text = QStringLiteral("set#%1 mode %2").arg(k + 1).arg(set->selectionMode);
        if (set->listSelector)
            text += QStringLiteral(" selector ") + nameOf(set->listSelector);
        QStringList items;
        for (const Element* item : set->items)
            items << (item ? item->name() : QStringLiteral("none"));
        // A set that was added to the script but fills no place in the list is shown at none.
        text += QStringLiteral(" [%1] at %2")
                    .arg(items.join(QLatin1Char(' ')),
                         positions.isEmpty() ? QStringLiteral("none") : positions.join(QLatin1Char(',')));
        sets << text;
    }
    return outcomeWithElement(result, sets.isEmpty() ? QStringLiteral("no sets") : sets.join(QStringLiteral("; ")),
                              subjects, &element);
}

// The branch attribute has a parser of its own. The rows for correcttarget and latencytarget share
// the legacy one, which is given the attribute id to tell them apart.
ParserOutcome runBranch(const ParserTableEntry& entry, ParserSubjects&, Element& element, const QString& value)
{
    QList<Expression*> branches;
    const int result = entry.attribute == AttributeId::branch
        ? element.parseBranch(value, branches)
        : element.parseLegacyTarget(entry.attribute, value, branches);
    return outcome(result, expressionTexts(branches));
}

// Looks the word up in the row's keyword table and shows its index there. The index starts at -1,
// so a parser that stores nothing is seen as such.
ParserOutcome runKeyword(const ParserTableEntry& entry, ParserSubjects&, Element& element, const QString& value)
{
    int index = -1;
    int result = element.readKeywordSetting(value, 0, entry.keywords, entry.keywordCount, index);
    // The position the read reached goes on to checkTrailingText, and what that returns is the
    // final result.
    result = element.checkTrailingText(value, result, -1);
    return outcome(result, QString::number(index));
}

// Like runKeyword, a read from position 0 followed by the check of what comes after the number.
ParserOutcome runNumber(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    double number = 0.0;
    const int result = element.checkTrailingText(value, element.readNumberSetting(value, 0, number), -1);
    return outcome(result, realText(number));
}

// The value's kind is decided by the parser, so the description shows the kind along with the
// content.
ParserOutcome runValue(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    ExpressionValue parsed;
    const int result = element.parseValue(value, parsed);
    return outcome(result, valueText(parsed));
}

// The number starts at 0, so a stored 0 and an untouched target look alike; the result has to tell
// them apart.
ParserOutcome runIntegerExpression(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    int number = 0;
    const int result = element.parseIntegerExpression(value, number);
    return outcome(result, QString::number(number));
}

// The input device kind that parseResponseValues is given. A trial uses the device it is set to,
// the survey items a fixed kind, and other elements, such as instruct and defaults, get -1.
int deviceKindOf(Element& element)
{
    if (auto* trial = dynamic_cast<Trial*>(&element))
        return trial->inputDevice.kind;
    switch (element.typeId()) {
    case ElementType::checkboxes:
    case ElementType::dropdown:
    case ElementType::listbox:
    case ElementType::radiobuttons:
    case ElementType::slider:
    case ElementType::textbox:
        return 15; // surveypage
    default:
        return -1;
    }
}

// Serves the correct and valid responses and the key settings of several types. Only
// correctresponse asks for the correct set; validresponse, validkeys, nextkey and prevkey fill the
// valid one.
ParserOutcome runResponseValues(const ParserTableEntry& entry, ParserSubjects& subjects, Element& element,
                                const QString& value)
{
    const bool correct = entry.attribute == AttributeId::correctresponse;
    ResponseValues* values = subjects.makeResponseValues(&element, correct);
    if (!values)
        return missingTarget(QStringLiteral("ResponseValues"), element);
    const int kind = deviceKindOf(element);
    // A naming trial's correct responses are also the ones it accepts.
    if (auto* naming = correct ? dynamic_cast<NamingTrial*>(&element) : nullptr) {
        // The naming trial's parser fills two sets from one value, so a second one is requested
        // and both are described.
        ResponseValues* valid = subjects.makeResponseValues(&element, false);
        if (!valid)
            return missingTarget(QStringLiteral("ResponseValues"), element);
        const int result = naming->parseCorrectResponses(value, *values, valid);
        return outcome(result, QStringLiteral("correct %1; valid %2")
                                   .arg(subjects.describeResponseValues(values), subjects.describeResponseValues(valid)));
    }
    const int result = element.parseResponseValues(value, *values, kind);
    return outcome(result, subjects.describeResponseValues(values));
}

// Handles responsetrial and responsemessage. Both parse a list of responses plus what follows from
// them, a trial for the first and a stimulus with a duration for the second.
ParserOutcome runResponseTrial(const ParserTableEntry& entry, ParserSubjects& subjects, Element& element,
                               const QString& value)
{
    auto* trial = dynamic_cast<Trial*>(&element);
    if (!trial)
        return missingTarget(QStringLiteral("Trial"), element);
    ResponseValues* values = subjects.makeResponseValues(&element, true);
    if (entry.attribute == AttributeId::responsetrial) {
        ResponseTrialEntry target;
        // The entry points at the same object as values, so what the parser adds through it shows
        // when values is described.
        target.values = values;
        const int result = trial->parseResponseTrial(value, target);
        return outcome(result, QStringLiteral("trial %1 responses %2")
                                   .arg(nameOf(target.trial), subjects.describeResponseValues(values)));
    }
    ResponseFeedback feedback;
    feedback.responseValues = values;
    const int result = trial->parseResponseMessage(value, feedback);
    return outcome(result, QStringLiteral("stimulus %1 duration %2 responses %3")
                               .arg(nameOf(feedback.stimulus), valueText(feedback.duration),
                                    subjects.describeResponseValues(values)));
}

// The event's own response goes without its name; a response element it names, with it.
QString responseText(const Response* response, const Element& event)
{
    if (!response)
        return QStringLiteral("no response");
    QString text = QStringLiteral("mode %1").arg(response->mode);
    // A response whose parent is the event is the event's own and goes unnamed.
    if (response->parent() != &event)
        text.prepend(nameOf(response) + QLatin1Char(' '));
    // The timeout is left out when it is not set, which keeps the text short for plain modes.
    if (response->timeout)
        text += QStringLiteral(" timeout ") + expressionText(response->timeout);
    if (const ResponseWindow* window = response->window) {
        // Every response has a window; it is worth showing once the mode or a stimulus uses it.
        if (response->mode == 6 || window->windowStimulus)
            text += QStringLiteral(" window %1 %2 %3")
                        .arg(expressionText(window->centerExpression), expressionText(window->widthExpression),
                             nameOf(window->windowStimulus));
    }
    return text;
}

// Parses into the event's own response pointer, so the event is changed. The description is made
// afterwards and shows whichever response the pointer then refers to.
ParserOutcome runResponseMode(const ParserTableEntry&, ParserSubjects& subjects, Element& element, const QString& value)
{
    auto* event = dynamic_cast<Event*>(&element);
    if (!event)
        return missingTarget(QStringLiteral("Event"), element);
    const int result = element.parseResponseMode(value, event->response);
    return outcomeWithElement(result, responseText(event->response, element), subjects, &element);
}

// Writes straight into the window of a response element. Three attributes set one of its stimulus
// pointers, and the other two fill one of its condition lists.
ParserOutcome runResponseWindow(const ParserTableEntry& entry, ParserSubjects&, Element& element, const QString& value)
{
    auto* response = dynamic_cast<Response*>(&element);
    ResponseWindow* window = response ? response->window : nullptr;
    if (!window)
        return missingTarget(QStringLiteral("ResponseWindow"), element);
    switch (entry.attribute) {
    case AttributeId::rwstimulus:
    case AttributeId::rwhitstimulus:
    case AttributeId::rwmissstimulus: {
        // A reference to the window's own pointer, so the parser stores the stimulus in place. If
        // it stores nothing, the stimulus set before is shown.
        Element*& slot = entry.attribute == AttributeId::rwstimulus ? window->windowStimulus
            : entry.attribute == AttributeId::rwhitstimulus        ? window->hitStimulus
                                                                   : window->missStimulus;
        const int result = element.parseStimulusReference(value, slot);
        return outcome(result, nameOf(slot));
    }
    default: {
        // Of the rows that reach this case, only rwinccondition fills the increments;
        // rwdeccondition fills the decrements.
        QList<ResponseWindowCondition>& list = entry.attribute == AttributeId::rwinccondition
            ? window->incrementConditions
            : window->decrementConditions;
        const int result = element.parseWindowConditions(value, list);
        QStringList conditions;
        // Each condition reads like 80% offset 10.
        for (const ResponseWindowCondition& condition : qAsConst(list))
            conditions << QStringLiteral("%1% offset %2").arg(condition.percentage).arg(condition.offset);
        return outcome(result, conditions.isEmpty() ? QStringLiteral("none") : conditions.join(QStringLiteral(", ")));
    }
    }
}

// The list starts as null and is whatever the parser hands back. It is passed on as the recorded
// element, and a null one simply adds nothing.
ParserOutcome runMonkeyResponse(const ParserTableEntry&, ParserSubjects& subjects, Element& element, const QString& value)
{
    List* list = nullptr;
    const int result = element.parseMonkeyResponse(value, list);
    return outcomeWithElement(result, QStringLiteral("list ") + nameOf(list), subjects, list);
}

// The counter is the element itself and has no place for a selector, hence the null. What was
// selected shows in the counter's own description.
ParserOutcome runCounterSelect(const ParserTableEntry&, ParserSubjects& subjects, Element& element, const QString& value)
{
    auto* counter = dynamic_cast<Counter*>(&element);
    if (!counter)
        return missingTarget(QStringLiteral("Counter"), element);
    const int result = element.parseSelect(counter, nullptr, value);
    return outcomeWithElement(result, QString(), subjects, counter);
}

// A stimulus keeps its selection in a counter of its own, so both the counter and the stimulus's
// selector pointer go to the parser, and the counter is the element described.
ParserOutcome runStimulusSelect(const ParserTableEntry&, ParserSubjects& subjects, Element& element, const QString& value)
{
    auto* stimulus = dynamic_cast<Stimulus*>(&element);
    if (!stimulus || !stimulus->counter)
        return missingTarget(QStringLiteral("Counter"), element);
    const int result = element.parseSelect(stimulus->counter, &stimulus->selector, value);
    return outcomeWithElement(result, QStringLiteral("selector ") + nameOf(stimulus->selector), subjects,
                              stimulus->counter);
}

// The settings of a list that change the list itself. Nothing is stored locally, so the outcome is
// entirely what describeElement reports about the list.
ParserOutcome runListSetting(const ParserTableEntry& entry, ParserSubjects& subjects, Element& element,
                             const QString& value)
{
    auto* list = dynamic_cast<List*>(&element);
    if (!list)
        return missingTarget(QStringLiteral("List"), element);
    int result = -1;
    switch (entry.attribute) {
    case AttributeId::itemprobabilities:
        result = element.parseItemProbabilities(list, value);
        break;
    case AttributeId::items:
        // items and not_ share one parser; the second argument tells whether the entries are added
        // as items or as exclusions.
        result = element.parseListItems(value, List::Items);
        break;
    case AttributeId::not_:
        result = element.parseListItems(value, List::Exclusions);
        break;
    default: // select, selectionmode
        result = element.parseSelectionMode(list, value);
        break;
    }
    return outcomeWithElement(result, QString(), subjects, list);
}

// The cast only checks the type. Both parsers are called on the element and change it directly.
ParserOutcome runCounterSetting(const ParserTableEntry& entry, ParserSubjects& subjects, Element& element,
                                const QString& value)
{
    if (!dynamic_cast<Counter*>(&element))
        return missingTarget(QStringLiteral("Counter"), element);
    const int result = entry.attribute == AttributeId::items ? element.parseCounterItems(value)
                                                             : element.parseNot(value, 0);
    return outcomeWithElement(result, QString(), subjects, &element);
}

// Parses the items and then shows where the stimulus takes them from.
ParserOutcome runStimulusItems(const ParserTableEntry&, ParserSubjects& subjects, Element& element, const QString& value)
{
    auto* stimulus = dynamic_cast<Stimulus*>(&element);
    if (!stimulus)
        return missingTarget(QStringLiteral("Stimulus"), element);
    const int result = element.parseStimulusItems(value, *stimulus);
    // The items are set up only after a successful parse; after a failed one the stimulus is
    // described as the parser left it.
    if (result >= 0)
        stimulus->initializeItems();
    return outcomeWithElement(result, QStringLiteral("source ") + nameOf(stimulus->itemSource), subjects, stimulus);
}

// The target starts as null, so draw none means that no stimulus was stored.
ParserOutcome runDraw(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    VisualStimulus* target = nullptr;
    const int result = element.parseDraw(value, target);
    return outcome(result, QStringLiteral("draw ") + nameOf(target));
}

// Parses a list of visual stimuli for dropsources or droptargets.
ParserOutcome runDragDrop(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    QList<VisualStimulus*> list;
    const int result = element.parseDragDropStimuli(value, list);
    // The pointers are copied one by one, because a QList of VisualStimulus pointers does not
    // convert to the QList of Element pointers that elementNames takes.
    QList<Element*> elements;
    for (VisualStimulus* stimulus : qAsConst(list))
        elements << stimulus;
    return outcome(result, elementNames(elements));
}

// The page parser is a method of Event, so the element must be one.
ParserOutcome runInstructionPages(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    auto* event = dynamic_cast<Event*>(&element);
    if (!event)
        return missingTarget(QStringLiteral("Event"), element);
    QList<Element*> pages;
    const int result = event->parseInstructionPages(value, pages);
    return outcome(result, elementNames(pages));
}

// A missing half shows as none, so a parse that stopped after the first value reads like (10,
// none).
QString pairText(const Expression* first, const Expression* second)
{
    return QStringLiteral("(%1, %2)").arg(expressionText(first), expressionText(second));
}

// Here the row's minimum is not a bound but the default unit for parseSize, put there by
// TableBuilder::size.
ParserOutcome runSize(const ParserTableEntry& entry, ParserSubjects&, Element& element, const QString& value)
{
    Expression* width = nullptr;
    Expression* height = nullptr;
    const int result = element.parseSize(value, width, height, entry.minimum);
    QString stored = pairText(width, height);
    // The unit is taken from the width alone and left out when no width was stored.
    if (width)
        stored += QLatin1Char(' ') + unitText(width->defaultUnit());
    return outcome(result, stored);
}

// Unlike a size, a position is shown without a unit.
ParserOutcome runPosition(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    Expression* x = nullptr;
    Expression* y = nullptr;
    const int result = element.parsePosition(value, x, y);
    return outcome(result, pairText(x, y));
}

// Each half of a drop position is either an alignment index or a value of its own, and the two
// halves need not be of the same sort.
ParserOutcome runDropPosition(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    int hAlign = -1;
    int vAlign = -1;
    ExpressionValue* hValue = nullptr;
    ExpressionValue* vValue = nullptr;
    const int result = element.parseDropPosition(value, hAlign, vAlign, hValue, vValue);
    // The parser hands over the values it allocates, so they are owned here and freed after the
    // text is made.
    const std::unique_ptr<ExpressionValue> ownedH(hValue);
    const std::unique_ptr<ExpressionValue> ownedV(vValue);
    // A value wins over the alignment. With neither stored, the half reads align -1.
    const auto half = [](int align, const ExpressionValue* half) {
        return half ? QStringLiteral("value ") + valueText(*half) : QStringLiteral("align %1").arg(align);
    };
    return outcome(result, QStringLiteral("(%1, %2)").arg(half(hAlign, hValue), half(vAlign, vValue)));
}

// Uses the plain number format, so a width of 4 shows as 4 and not as 4.0, as realText would give.
ParserOutcome runAspectRatio(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    double width = 0.0;
    double height = 0.0;
    const int result = element.parseAspectRatio(value, width, height);
    return outcome(result, QStringLiteral("(%1, %2)").arg(width).arg(height));
}

// Both limits are expressions. Either may stay null and then shows as none.
ParserOutcome runRange(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    Expression* minimum = nullptr;
    Expression* maximum = nullptr;
    const int result = element.parseRange(value, minimum, maximum);
    return outcome(result, pairText(minimum, maximum));
}

// The three ways a colour setting is parsed: into a new object the parser allocates, into an
// existing one, or by the lower-level read, which needs the check of trailing text after it.
enum ColorParser { ColorNew, ColorExisting, ColorRead };

// The way is a template argument because a ParserRunner has no room for it: each instance is an
// ordinary function with the common signature and can go into the table.
template <ColorParser kind>
ParserOutcome runColor(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    if (kind == ColorNew) {
        ColorValue* color = nullptr;
        const int result = element.parseNewColor(value, color);
        // The new colour belongs to this runner; it lives until the description has been built
        // from it.
        const std::unique_ptr<ColorValue> owned(color);
        return outcome(result, color ? colorText(*color) : QStringLiteral("none"));
    }
    // The colour starts from a fixed value, so channels the parser leaves alone show the same in
    // every run.
    ColorValue color(&element, 0xFF000000u);
    const int result = kind == ColorExisting ? element.parseColor(value, color)
                                             : element.checkTrailingText(value, element.readColor(value, 0, color), -1);
    return outcome(result, colorText(color));
}

// A sound has no colour to erase with, so its parser gets a null and the outcome names only the
// flag.
ParserOutcome runErase(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    int flag = 0;
    if (element.typeId() == ElementType::sound) {
        const int result = element.parseErase(value, flag, nullptr);
        return outcome(result, QStringLiteral("erase %1").arg(flag));
    }
    // A visual stimulus's erase colour starts as opaque white.
    ColorValue color(&element, 0xFFFFFFFFu);
    const int result = element.parseErase(value, flag, &color);
    return outcome(result, QStringLiteral("erase %1 color %2").arg(flag).arg(colorText(color)));
}

// Reads an integer within the bounds of the row. For a monitor or a reset interval it also carries
// out what follows from the setting, on the visual stimulus, the script or the stimulus's counter.
ParserOutcome runBoundedInteger(const ParserTableEntry& entry, ParserSubjects&, Element& element, const QString& value)
{
    int number = 0;
    // reached is the outcome of the range read alone. The effects below go by it and not by
    // result, so trailing text after a good number changes the result but does not stop them.
    const int reached = element.readIntegerInRange(value, 0, entry.minimum, entry.maximum, number);
    const int result = element.checkTrailingText(value, reached, -1);
    switch (entry.attribute) {
    case AttributeId::monitor: {
        auto* visual = dynamic_cast<VisualStimulus*>(&element);
        if (!visual)
            return missingTarget(QStringLiteral("VisualStimulus"), element);
        // Out of range, the number read stays as it is and the Script is not told.
        visual->monitor = reached < 0 ? number : number - 1;
        // The setting counts monitors from 1 and the script from 0: a value of 2 is passed on as
        // 1.
        if (reached >= 0 && currentScript)
            currentScript->useMonitor(visual, visual->monitor);
        return outcome(result, QStringLiteral("monitor %1").arg(visual->monitor));
    }
    case AttributeId::resetinterval:
        // An element that is no stimulus, or a stimulus without a counter, just has the number
        // reported.
        if (auto* stimulus = dynamic_cast<Stimulus*>(&element)) {
            if (reached >= 0 && stimulus->counter)
                stimulus->counter->setDefaultResetInterval(number);
        }
        return outcome(result, QString::number(number));
    default:
        return outcome(result, QString::number(number));
    }
}

// All five numbers are shown whatever the kind, so a field that the parsed kind does not set shows
// its initial value.
ParserOutcome runLatencyDistribution(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    LatencyDistribution distribution;
    const int result = element.parseLatencyDistribution(value, distribution);
    return outcome(result, QStringLiteral("kind %1 mean %2 sd %3 min %4 max %5")
                               .arg(distribution.kind)
                               .arg(distribution.meanLatency)
                               .arg(distribution.sdLatency)
                               .arg(distribution.minLatency)
                               .arg(distribution.maxLatency));
}

// ---- Runners of the settings with a syntax of their own ----

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// A size given by an expression is shown as its text, and it takes precedence over the fixed
// extent.
QString fontText(const VTFont* font)
{
    if (!font)
        return QStringLiteral("no font");
    const QString size = font->sizeExpression ? QStringLiteral("expression ") + font->sizeExpression->text()
                                              : font->sizeExtent.toString();
    return QStringLiteral("face \"%1\" size %2 weight %3 italic %4 underline %5 strikeout %6 charset %7 pitch %8")
        .arg(font->face, size)
        .arg(font->weight)
        .arg(flag(font->italic), flag(font->underline), flag(font->strikeOut))
        .arg(font->charSet)
        .arg(font->pitchAndFamily);
}

// The device a setting refers to: the Manager's port of that name, or the listener element.
QString deviceText(const InputDeviceSetting& setting)
{
    // Kind 16 is named by its listener element; every other setting, and kind 16 without a
    // listener, goes by the device pointer.
    if (setting.kind == 16 && setting.listener)
        return QStringLiteral("listener ") + nameOf(setting.listener);
    if (!setting.device)
        return QStringLiteral("no device");
    if (const Manager* manager = Manager::instance()) {
        // The Manager keeps its devices by name, so finding the name of a device takes a search
        // through all entries for the same pointer.
        for (auto it = manager->devices.constBegin(); it != manager->devices.constEnd(); ++it) {
            if (it.value() == setting.device)
                return QStringLiteral("device \"%1\"").arg(it.key());
        }
    }
    // Reached when a device is set but the Manager does not hold it, or there is no Manager.
    return QStringLiteral("unknown device");
}

// Describes a device setting in one line; runInputDevice, runPortSignal and the defaults use it,
// so a change here alters all their outcomes.
QString settingText(const InputDeviceSetting& setting)
{
    return QStringLiteral("kind %1 port %2 name \"%3\" %4")
        .arg(setting.kind)
        .arg(setting.port)
        .arg(setting.portName, deviceText(setting));
}

// The Manager's use flags a parse raised.
QString managerFlags()
{
    // The flags belong to the shared Manager and are only read here. One raised by an earlier
    // parse still shows unless something else lowers it.
    const Manager* manager = Manager::instance();
    if (!manager)
        return QString();
    QStringList flags;
    if (manager->useJoystick)
        flags << QStringLiteral("joystick");
    if (manager->useSpeech)
        flags << QStringLiteral("speech");
    if (manager->useVoiceKey)
        flags << QStringLiteral("voicekey");
    // Begins with its own separator, so callers append it directly, and an empty text leaves no
    // trace.
    return flags.isEmpty() ? QString() : QStringLiteral("; uses ") + flags.join(QLatin1Char(' '));
}

// Lists LPT1 to LPT9 as far as they are in use: registered for input or output, or given an
// address. Like the Manager's flags, this is shared state that earlier parses may have changed.
QString registeredPortsText()
{
    const ParallelPort* parallel = ParallelPort::instance();
    QStringList ports;
    for (int number = 1; number <= 9; ++number) {
        // A port is skipped only when both are missing, so an address alone is enough to show it,
        // and then without a direction.
        if (!parallel->isRegistered(number) && parallel->requestedAddress(number) == 0)
            continue;
        QString text = QStringLiteral("LPT%1").arg(number);
        if (parallel->isRegistered(number))
            text += parallel->isInputPort(number) ? QStringLiteral(" input") : QStringLiteral(" output");
        // Addresses are written in hexadecimal, so 888 appears as 0x378.
        if (parallel->requestedAddress(number) != 0)
            text += QStringLiteral(" address 0x%1").arg(parallel->requestedAddress(number), 0, 16);
        ports << text;
    }
    return ports.isEmpty() ? QString() : QStringLiteral("; parallel ") + ports.join(QStringLiteral(", "));
}

// Shows virtual key and scan code side by side, since a key may be stored by either.
QString commandKeyText(const CommandKey* key)
{
    if (!key)
        return QStringLiteral("no key");
    return QStringLiteral("modifiers %1 virtualkey %2 scancode %3").arg(key->modifiers).arg(key->virtualKey).arg(key->scanCode);
}

// Lists the serial ports that have a rate. Entry 0 belongs to COM1, and a rate of 0 means that
// none was set.
QString baudRatesText(const Defaults& defaults)
{
    QStringList rates;
    for (int i = 0; i < Defaults::comPortCount; ++i) {
        if (defaults.comBaudRates[std::size_t(i)] != 0)
            rates << QStringLiteral("COM%1 %2").arg(i + 1).arg(defaults.comBaudRates[std::size_t(i)]);
    }
    return rates.isEmpty() ? QStringLiteral("no rates") : rates.join(QStringLiteral(", "));
}

// The defaults' own handler, then what it holds for the attribute.
ParserOutcome runDefaultsSetting(const ParserTableEntry& entry, ParserSubjects&, Element& element, const QString& value)
{
    // The parser is the element's own handler, so what follows reads the stored state back from
    // the defaults instead of from a local target. After a failed parse it shows what was there
    // before, as far as the handler left it alone.
    auto* defaults = dynamic_cast<Defaults*>(&element);
    if (!defaults)
        return missingTarget(QStringLiteral("Defaults"), element);
    // The handler takes a whole setting, so id, name and value are put together here; the name
    // comes from the same table that the id indexes.
    AttributeSetting setting;
    setting.id = entry.attribute;
    setting.name = QString::fromLatin1(attributeNames[entry.attribute]);
    setting.value = value;
    const int result = defaults->parseGuarded(setting);
    switch (entry.attribute) {
    case AttributeId::blockfeedback:
        return outcome(result, QStringLiteral("latency %1 median %2 correct %3 window %4")
                                   .arg(flag(defaults->blockFeedbackLatency), flag(defaults->blockFeedbackMedianLatency),
                                        flag(defaults->blockFeedbackCorrect), flag(defaults->blockFeedbackWindow)));
    case AttributeId::com1baudrate:
    case AttributeId::com2baudrate:
    case AttributeId::combaudrates:
        // The two single-port settings and the combined one fill the same array, so each of them
        // shows all rates, those set earlier among them.
        return outcome(result, baudRatesText(*defaults));
    case AttributeId::finishpage:
        return outcome(result, QLatin1Char('"') + defaults->finishPage() + QLatin1Char('"'));
    case AttributeId::font:
    case AttributeId::fontstyle:
        return outcome(result, fontText(defaults->font()));
    // Parsing a device can also raise a use flag or register a port, so both are shown with the
    // setting itself.
    case AttributeId::inputdevice:
        return outcome(result, settingText(defaults->inputDevice) + managerFlags() + registeredPortsText());
    case AttributeId::joystickthreshold:
        return outcome(result, QString::number(defaults->joystickThreshold));
    case AttributeId::lptaddresses:
        // Drops the separator the text begins with, because nothing stands before it here. With no
        // ports, the text stays empty.
        return outcome(result, registeredPortsText().mid(2));
    case AttributeId::minimumversion:
        // Shows the stored version together with the result of comparing it.
        return outcome(result, QStringLiteral("\"%1\" meets %2")
                                   .arg(defaults->minimumVersion, flag(defaults->meetsMinimumVersion())));
    case AttributeId::quitcommand:
        return outcome(result, commandKeyText(defaults->quitCommand()));
    case AttributeId::skipcommand:
        return outcome(result, commandKeyText(defaults->skipCommand()));
    case AttributeId::resetinterval:
        // This interval is kept in a variable outside the defaults element, so a change made by
        // one script's defaults is seen here in the next run too unless it is reset.
        return outcome(result, QString::number(defaultResetInterval));
    case AttributeId::voicekeythreshold:
        return outcome(result, realText(defaults->voiceKeyThreshold));
    default:
        return outcome(result, QString());
    }
}

// The font attribute describes a whole font; the various style attributes all go through
// parseFontStyle.
ParserOutcome runFont(const ParserTableEntry& entry, ParserSubjects&, Element& element, const QString& value)
{
    VTFont* font = nullptr;
    const int result = entry.attribute == AttributeId::font ? element.parseFont(value, 0, font)
                                                            : element.parseFontStyle(value, 0, font);
    // The parser allocates the font, so it is freed here once it has been described.
    const std::unique_ptr<VTFont> owned(font);
    return outcome(result, fontText(font));
}

// A port element's port and the other elements' inputdevice fill the same kind of setting. The
// flags and registered ports are added because a parse can change them besides the setting.
ParserOutcome runInputDevice(const ParserTableEntry& entry, ParserSubjects&, Element& element, const QString& value)
{
    InputDeviceSetting setting;
    const int result = entry.attribute == AttributeId::port ? element.parsePort(value, setting)
                                                            : element.parseInputDevice(value, setting);
    return outcome(result, settingText(setting) + managerFlags() + registeredPortsText());
}

// The conditions are shown in the order they were read, and none means that the value held none.
ParserOutcome runStop(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    QList<Expression*> stops;
    const int result = element.parseStop(value, stops);
    return outcome(result, expressionTexts(stops));
}

// Shows the groups chosen and the total they are counted against: groups 1 and 2 of 4 read groups
// [1 2] of 4.
ParserOutcome runSubjects(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    QList<int> groups;
    int total = 0;
    const int result = element.parseSubjects(value, groups, total);
    QStringList numbers;
    for (int group : qAsConst(groups))
        numbers << QString::number(group);
    return outcome(result, QStringLiteral("groups [%1] of %2").arg(numbers.join(QLatin1Char(' '))).arg(total));
}

// Each text is quoted, so an empty one and one with spaces can still be told from its neighbours.
QString textsText(const QStringList& texts)
{
    QStringList quoted;
    for (const QString& text : texts)
        quoted << QLatin1Char('"') + text + QLatin1Char('"');
    return QLatin1Char('[') + quoted.join(QLatin1Char(' ')) + QLatin1Char(']');
}

// The names are reported as the parser stored them; whether they exist is not looked up here.
ParserOutcome runTrialData(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    QStringList names;
    const int result = element.parseTrialData(value, names);
    return outcome(result, textsText(names));
}

// One value yields both a device and the signal to send to it. The ports text comes last without a
// space because it brings its own separator.
ParserOutcome runPortSignal(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    InputDeviceSetting device;
    PortSignal signal;
    const int result = element.parsePortSignal(value, device, signal);
    return outcome(result, QStringLiteral("%1 signal %2 \"%3\"%4")
                               .arg(settingText(device))
                               .arg(signal.value)
                               .arg(signal.name, registeredPortsText()));
}

// Covers four settings that store different things: column names, the file format, encryption and,
// in the default case, the data streams of an event.
ParserOutcome runDataStream(const ParserTableEntry& entry, ParserSubjects&, Element& element, const QString& value)
{
    switch (entry.attribute) {
    case AttributeId::columns: {
        QStringList columns;
        const int result = element.parseDataColumns(value, columns);
        return outcome(result, textsText(columns));
    }
    case AttributeId::format: {
        // Starts as a word of its own, so a value that names no delimiter can be told from one
        // that sets it.
        QString delimiter = QStringLiteral("unchanged");
        int format = 0;
        const int result = element.parseDataFormat(value, delimiter, format);
        // A tab is written out as a backslash and a t, so it can be seen in the outcome.
        delimiter.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
        return outcome(result, QStringLiteral("format %1 delimiter \"%2\"").arg(format).arg(delimiter));
    }
    case AttributeId::encrypt: {
        // The -1 and the word in password are there to show whether the parser stored anything in
        // them.
        int encrypt = -1;
        QString password = QStringLiteral("unchanged");
        const int result = element.parseEncrypt(value, encrypt, password);
        // The default password is a secret of the installation: it is named, never shown.
        const QString shown = password == defaultPassword() ? QStringLiteral("the default password")
                                                            : QLatin1Char('"') + password + QLatin1Char('"');
        return outcome(result, QStringLiteral("encrypt %1 password %2").arg(encrypt).arg(shown));
    }
    // Reached by datastreams, whose streams the parser folds into a single code.
    default: {
        int code = 0;
        const int result = element.parseDataStreams(value, code);
        return outcome(result, QStringLiteral("code %1").arg(code));
    }
    }
}

// Unlike runStimulusItems this does not insist on a stimulus: the parser is called on the element
// in any case, and the source is shown only if there is one.
ParserOutcome runPortItems(const ParserTableEntry&, ParserSubjects& subjects, Element& element, const QString& value)
{
    auto* stimulus = dynamic_cast<Stimulus*>(&element);
    const int result = element.parsePortItems(value);
    if (result >= 0 && stimulus)
        stimulus->initializeItems();
    return outcomeWithElement(result, stimulus ? QStringLiteral("source ") + nameOf(stimulus->itemSource) : QString(),
                              subjects, &element);
}

// Ports and xid devices erase by sending a number, so there is an integer here where runErase has
// a colour.
ParserOutcome runPortErase(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    int flag = 0;
    int eraseValue = 0;
    const int result = element.parsePortErase(value, flag, eraseValue);
    return outcome(result, QStringLiteral("erase %1 value %2").arg(flag).arg(eraseValue));
}

// The stimuli are listed in the order in which the parser stored them.
ParserOutcome runBackgroundStimuli(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    QList<Element*> stimuli;
    const int result = element.parseBackgroundStimuli(value, stimuli);
    return outcome(result, elementNames(stimuli));
}

// The mask is one byte, printed as a decimal number: with the lowest three bits set it reads 7.
ParserOutcome runInputMask(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    std::uint8_t mask = 0;
    const int result = element.parseInputMask(value, mask);
    return outcome(result, QString::number(mask));
}

// The block's version of the setting goes into four local flags; the defaults keep theirs in
// members. Both are described in the same form, so their outcomes can be compared.
ParserOutcome runBlockFeedback(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    bool latency = false;
    bool median = false;
    bool correct = false;
    bool window = false;
    const int result = element.parseBlockFeedback(value, latency, median, correct, window);
    return outcome(result, QStringLiteral("latency %1 median %2 correct %3 window %4")
                               .arg(flag(latency), flag(median), flag(correct), flag(window)));
}

// The flag starts as false, so after a failed parse false does not mean that the value said so;
// the result has to be read with it.
ParserOutcome runBoolean(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    bool out = false;
    const int result = element.parseBoolean(value, out);
    return outcome(result, out ? QStringLiteral("true") : QStringLiteral("false"));
}

// A message may be switched on without a stimulus or duration, so the flag is shown beside them.
ParserOutcome runFeedbackMessage(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    ResponseFeedback feedback;
    const int result = element.parseFeedbackMessage(value, feedback);
    return outcome(result, QStringLiteral("enabled %1 stimulus %2 duration %3")
                               .arg(feedback.enabled)
                               .arg(nameOf(feedback.stimulus), valueText(feedback.duration)));
}

// Both settings write into the batch itself, and the lists are shown whole, with whatever they
// held before the parse.
ParserOutcome runBatchSetting(const ParserTableEntry& entry, ParserSubjects&, Element& element, const QString& value)
{
    auto* batch = dynamic_cast<Batch*>(&element);
    if (!batch)
        return missingTarget(QStringLiteral("Batch"), element);
    if (entry.attribute == AttributeId::directory) {
        // The directory parser is handed the batch's list, while the file parser below finds the
        // batch's files through the element it is called on.
        const int result = element.parseDirectory(value, batch->directories);
        return outcome(result, textsText(batch->directories));
    }
    const int result = element.parseBatchFile(value);
    QStringList files;
    for (const Batch::ScriptFile& file : qAsConst(batch->scriptFiles))
        files << file.path;
    return outcome(result, textsText(files));
}

// Serves option texts, option values and slider labels alike; none of them is converted to a
// number here.
ParserOutcome runTextList(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    QStringList texts;
    const int result = element.parseTextList(value, texts);
    return outcome(result, textsText(texts));
}

// The other option of checkboxes and radiobuttons brings a textbox, the index of the option and a
// list of texts. The box stays null when the value defines none.
ParserOutcome runOtherOption(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    survey::TextboxItem* box = nullptr;
    int index = -1;
    QStringList texts;
    const int result = element.parseOtherOption(value, box, index, texts);
    QString boxText = QStringLiteral("box ") + nameOf(box);
    // The caption is added only when it has text, so a box without one reads the same as before a
    // caption was parsed.
    if (box && !box->caption().isEmpty())
        boxText += QStringLiteral(" caption \"%1\"").arg(box->caption());
    return outcome(result, QStringLiteral("%1 index %2 options %3").arg(boxText).arg(index).arg(textsText(texts)));
}

// The starting word shows when the parser left the label alone, which an empty label could not.
ParserOutcome runButtonLabel(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    QString label = QStringLiteral("unchanged");
    const int result = element.parseButtonLabel(value, label);
    return outcome(result, QLatin1Char('"') + label + QLatin1Char('"'));
}

// One value can give several patterns as well as a keyboard kind, which stays -1 when none is
// chosen.
ParserOutcome runMask(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    QList<QRegExp> masks;
    int keyboardKind = -1;
    const int result = element.parseMask(value, masks, keyboardKind);
    QStringList patterns;
    for (const QRegExp& mask : qAsConst(masks))
        patterns << mask.pattern();
    return outcome(result, QStringLiteral("masks %1 keyboard %2").arg(textsText(patterns)).arg(keyboardKind));
}

// Parses a list of animations and shows for each the kind, duration and loops, then the details of
// a circle or a list of points. Other kinds show the common part alone.
ParserOutcome runAnimation(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    QList<AnimationBase*> animations;
    const int result = element.parseAnimation(value, animations);
    QStringList texts;
    for (const AnimationBase* animation : qAsConst(animations)) {
        // The kind is used directly as an index into the name table, so the two must be kept in
        // the same order.
        QString text = QStringLiteral("%1 duration %2 loops %3")
                           .arg(QLatin1String(animationTypeNames[animation->kind()]), valueText(animation->duration),
                                valueText(animation->loopCount));
        // The casts pick out the classes with fields of their own; a new animation class with more
        // to show needs a branch here.
        if (auto* circle = dynamic_cast<const CircleAnimation*>(animation)) {
            text += QStringLiteral(" start %1 center %2 %3 radius %4")
                        .arg(valueText(circle->start), valueText(circle->centerX), valueText(circle->centerY),
                             valueText(circle->radius));
        } else if (auto* points = dynamic_cast<const PointsAnimation*>(animation)) {
            QStringList pairs;
            for (const PointsAnimation::Point& point : points->points)
                pairs << QStringLiteral("(%1, %2)").arg(valueText(point.x), valueText(point.y));
            text += QStringLiteral(" points ") + (pairs.isEmpty() ? QStringLiteral("none") : pairs.join(QLatin1Char(' ')));
        }
        texts << text;
    }
    // The parser allocated the animations and this runner owns them. They can go now because texts
    // holds copies.
    qDeleteAll(animations);
    return outcome(result, texts.isEmpty() ? QStringLiteral("none") : texts.join(QStringLiteral("; ")));
}

// Anchors and button values are stored in the likert element, so the outcome consists of its own
// record.
ParserOutcome runLikertScale(const ParserTableEntry& entry, ParserSubjects& subjects, Element& element, const QString& value)
{
    const int result = entry.attribute == AttributeId::anchors ? element.parseAnchors(value)
                                                               : element.parseButtonValues(value);
    return outcomeWithElement(result, QString(), subjects, &element);
}

// Close to runSize, but parseTextArea takes no default unit, so the row carries none.
ParserOutcome runTextArea(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    Expression* width = nullptr;
    Expression* height = nullptr;
    const int result = element.parseTextArea(value, width, height);
    QString stored = pairText(width, height);
    if (width)
        stored += QLatin1Char(' ') + unitText(width->defaultUnit());
    return outcome(result, stored);
}

// Describes a table of variables and the groups it applies to, for example groups [1 2] of 4 (a=5
// b=7).
QString variableListText(const VariableList* list)
{
    if (!list)
        return QStringLiteral("none");
    QStringList groups;
    for (std::int32_t group : list->groupNumbers)
        groups << QString::number(group);
    QStringList names = list->variables.keys();
    // The names are sorted so that the text does not depend on the order in which the container
    // returns them.
    std::sort(names.begin(), names.end());
    QStringList entries;
    for (const QString& name : qAsConst(names))
        entries << QStringLiteral("%1=%2").arg(name, list->variables.value(name));
    QString text = QStringLiteral("(%1)").arg(entries.join(QLatin1Char(' ')));
    // A list without groups and without a total is shown as its variables alone, which is enough
    // for a default.
    if (!list->groupNumbers.isEmpty() || list->groupTotal != 0)
        text.prepend(QStringLiteral("groups [%1] of %2 ").arg(groups.join(QLatin1Char(' '))).arg(list->groupTotal));
    return text;
}

// Whichever of the two attributes is parsed, all group tables and the default are shown, so an
// unwanted change to the other one is noticed.
ParserOutcome runVariablesSetting(const ParserTableEntry& entry, ParserSubjects&, Element& element, const QString& value)
{
    auto* variables = dynamic_cast<VariableManager*>(&element);
    if (!variables)
        return missingTarget(QStringLiteral("VariableManager"), element);
    const int result = entry.attribute == AttributeId::group ? variables->parseGroup(value)
                                                             : variables->parseDefault(value);
    QStringList lists;
    for (const VariableList* list : qAsConst(variables->groups))
        lists << variableListText(list);
    return outcome(result, QStringLiteral("tables %1; default %2")
                               .arg(lists.isEmpty() ? QStringLiteral("none") : lists.join(QStringLiteral(", ")),
                                    variableListText(variables->defaultList)));
}

// ---- The table ----

using Types = std::initializer_list<int>;
using namespace ElementType;
namespace A = AttributeId;

// The trial types plus block, survey and expt. survey is qualified because the plain name also
// stands for the scope that holds TextboxItem.
const Types eventTypes = {trial, likert, namingtrial, openended, surveypage, block, ElementType::survey, expt};
const Types trialTypes = {trial, likert, namingtrial, openended, surveypage};
// The survey items that take an answer. caption and image are not among them and are named
// separately where a setting applies to them too.
const Types surveyItemTypes = {checkboxes, dropdown, listbox, radiobuttons, slider, textbox};
// The types drawn on the screen; sound, port and xid are listed beside them where all stimuli are
// meant.
const Types visualTypes = {clock, html, picture, shape, text, video};

// Gathers the rows of the table. Each call adds one row per type, so a setting shared by several
// types is written once.
class TableBuilder
{
public:
    // Keywords and bounds are left at null and zero for runners that do not read them.
    void add(Types types, int attribute, ParserRunner run, const char* const* keywords = nullptr, int keywordCount = 0,
             int minimum = 0, int maximum = 0)
    {
        for (int type : types)
            entries.push_back(ParserTableEntry{type, attribute, run, keywords, keywordCount, minimum, maximum});
    }
    void keyword(Types types, int attribute, const char* const* table, int count)
    {
        add(types, attribute, &runKeyword, table, count);
    }
    void bounded(Types types, int attribute, int minimum, int maximum)
    {
        add(types, attribute, &runBoundedInteger, nullptr, 0, minimum, maximum);
    }
    // Passes the default unit in the place of the minimum, where runSize picks it up. Changing one
    // side alone would give sizes the wrong unit.
    void size(Types types, int attribute, int unit) { add(types, attribute, &runSize, nullptr, 0, unit, 0); }

    std::vector<ParserTableEntry> entries;
};

// Adds the rows grouped by subject, drops those whose type does not know the attribute, and sorts
// the rest by type and attribute for the binary search in findParserEntry. A new setting can
// therefore be added at any place, but it takes effect only if the attribute is valid for its
// type.
std::vector<ParserTableEntry> buildTable()
{
    TableBuilder t;

    // Event lists, branches and instruction pages.
    t.add({block}, A::trials, &runEventList);
    t.add({ElementType::survey}, A::pages, &runEventList);
    t.add({expt}, A::blocks, &runEventList);
    t.add({surveypage}, A::questions, &runEventList);
    // These three trial attributes list stimuli, so eventListLookup resolves their names through
    // its default case.
    t.add(trialTypes, A::frames, &runEventList);
    t.add(trialTypes, A::stimulusframes, &runEventList);
    t.add(trialTypes, A::stimulustimes, &runEventList);
    t.add(eventTypes, A::branch, &runBranch);
    // These older targets reach parseLegacyTarget in runBranch and not parseBranch.
    t.add({block, ElementType::survey}, A::correcttarget, &runBranch);
    t.add({block}, A::latencytarget, &runBranch);
    t.add({block, expt}, A::preinstructions, &runInstructionPages);
    t.add({block, expt}, A::postinstructions, &runInstructionPages);

    // One-word keywords.
    t.keyword({defaults, clock, html, picture, shape, text, video}, A::halign, horizontalAlignmentNames,
              horizontalAlignmentNameCount);
    t.keyword({defaults, clock, html, picture, shape, text, video}, A::valign, verticalAlignmentNames,
              verticalAlignmentNameCount);
    // Justification uses the same words as alignment, so it shares the name tables of halign and
    // valign.
    t.keyword({text}, A::hjustify, horizontalAlignmentNames, horizontalAlignmentNameCount);
    t.keyword({text}, A::vjustify, verticalAlignmentNames, verticalAlignmentNameCount);
    // The settings in this group that take booleanNames report an index into that table; those
    // given to runBoolean further down report true or false.
    t.keyword({defaults}, A::bidirectional, booleanNames, booleanNameCount);
    t.keyword(eventTypes, A::showmousecursor, booleanNames, booleanNameCount);
    t.keyword({data, summarydata}, A::separatefiles, booleanNames, booleanNameCount);
    t.keyword({list}, A::replace, booleanNames, booleanNameCount);
    t.keyword({slider}, A::showticks, booleanNames, booleanNameCount);
    t.keyword({slider}, A::showtooltips, booleanNames, booleanNameCount);
    t.keyword({trial}, A::responseinterrupt, responseInterruptNames, responseInterruptNameCount);
    t.keyword({expt, batch, variables}, A::groupassignment, groupAssignmentNames, groupAssignmentNameCount);
    t.keyword({clock}, A::mode, clockModeNames, clockModeNameCount);
    t.keyword({clock}, A::resetrate, selectionRateNames, selectionRateNameCount);
    t.keyword({counter, list, html, picture, port, shape, sound, text, video, xid}, A::selectionrate, selectionRateNames,
              selectionRateNameCount);
    t.keyword({port}, A::subport, portRegisterNames, portRegisterNameCount);
    t.keyword({response}, A::mode, responseModeNames, responseModeNameCount);
    t.keyword({response}, A::rwlatencymetric, latencyMetricNames, latencyMetricNameCount);
    t.keyword({response}, A::srsignal, speechSignalNames, speechSignalNameCount);
    t.keyword({shape}, A::shape, shapeNames, shapeNameCount);
    t.keyword({ElementType::survey, surveypage, caption, checkboxes, dropdown, image, listbox, radiobuttons, slider, textbox},
              A::orientation, orientationNames, orientationNameCount);
    // This count sets how many of the names are searched, which need not be the whole table.
    t.keyword({checkboxes, dropdown, listbox, radiobuttons}, A::order, selectionModeNames, selectionModeSearchCount);
    t.keyword({xid}, A::product, xidProductNames, xidProductNameCount);

    // Numbers and values.
    t.add({eyetracker}, A::framerate, &runNumber);
    t.add({clock, picture, shape, text, video}, A::dropsource, &runValue);
    t.add({clock, picture, shape, text, video}, A::droptarget, &runValue);
    t.add({list}, A::poolsize, &runIntegerExpression);
    t.add({list}, A::maxrunsize, &runIntegerExpression);
    // For counters and lists the reset interval is an integer expression. The stimuli take a
    // bounded integer and the defaults use their own handler, both added below.
    t.add({counter, list}, A::resetinterval, &runIntegerExpression);

    // Responses.
    t.add({trial, likert, namingtrial, openended}, A::correctresponse, &runResponseValues);
    // namingtrial is left out here, since its correctresponse fills the valid set as well.
    t.add({trial, likert, openended, surveypage}, A::validresponse, &runResponseValues);
    t.add({trial}, A::validkeys, &runResponseValues);
    t.add(surveyItemTypes, A::correctresponse, &runResponseValues);
    t.add(surveyItemTypes, A::validresponse, &runResponseValues);
    // An instruct page's keys are parsed like valid responses, as their attribute is not
    // correctresponse.
    t.add({instruct}, A::nextkey, &runResponseValues);
    t.add({instruct}, A::prevkey, &runResponseValues);
    t.add({defaults}, A::correctresponse, &runResponseValues);
    t.add({defaults}, A::validresponse, &runResponseValues);
    t.add({defaults}, A::validkeys, &runResponseValues);
    t.add({trial, likert, namingtrial, openended}, A::responsetrial, &runResponseTrial);
    t.add({trial, likert, namingtrial, openended}, A::responsemessage, &runResponseTrial);
    t.add(eventTypes, A::response, &runResponseMode);
    // response and responsemode are two names for one setting and run the same parser.
    t.add(eventTypes, A::responsemode, &runResponseMode);
    t.add({response}, A::rwstimulus, &runResponseWindow);
    t.add({response}, A::rwhitstimulus, &runResponseWindow);
    t.add({response}, A::rwmissstimulus, &runResponseWindow);
    t.add({response}, A::rwinccondition, &runResponseWindow);
    t.add({response}, A::rwdeccondition, &runResponseWindow);
    t.add({trial, likert, openended, checkboxes, dropdown, listbox, radiobuttons, slider, textbox}, A::monkeyresponse,
          &runMonkeyResponse);

    // Selectors.
    t.add({counter}, A::select, &runCounterSelect);
    // These types select through the counter they own, so they need another runner than the
    // counter itself.
    t.add({html, picture, port, shape, sound, text, video, xid}, A::select, &runStimulusSelect);
    t.add({counter}, A::items, &runCounterSetting);
    t.add({counter}, A::not_, &runCounterSetting);
    t.add({list}, A::select, &runListSetting);
    t.add({list}, A::selectionmode, &runListSetting);
    t.add({list}, A::items, &runListSetting);
    t.add({list}, A::not_, &runListSetting);
    t.add({list}, A::itemprobabilities, &runListSetting);

    // Stimulus items and references.
    t.add({html, picture, sound, text, video}, A::items, &runStimulusItems);
    t.add({trial}, A::draw, &runDraw);
    t.add({trial}, A::dropsources, &runDragDrop);
    t.add({trial}, A::droptargets, &runDragDrop);

    // Pairs.
    t.size(visualTypes, A::size, VTExtent::Px);
    t.size({openended}, A::size, VTExtent::Px);
    // Survey elements get percent as the default unit, where the visual stimuli and openended
    // above get pixels.
    t.size({caption, checkboxes, dropdown, image, listbox, radiobuttons, slider, textbox}, A::size, VTExtent::Pct);
    t.size({dropdown, listbox}, A::listsize, VTExtent::Pct);
    t.size({image}, A::imagesize, VTExtent::Pct);
    t.size({textbox}, A::textboxsize, VTExtent::Pct);
    t.size({slider}, A::slidersize, VTExtent::Pct);
    t.size({ElementType::survey, surveypage}, A::navigationbuttonsize, VTExtent::Pct);
    t.size({instruct}, A::windowsize, VTExtent::Px);
    t.size({defaults}, A::canvassize, VTExtent::Pct);
    t.size({defaults}, A::windowsize, VTExtent::Pct);
    t.add(visualTypes, A::position, &runPosition);
    t.add({likert, openended, caption, checkboxes, dropdown, image, listbox, radiobuttons, slider, textbox}, A::position,
          &runPosition);
    t.add({ElementType::survey, surveypage}, A::backbuttonposition, &runPosition);
    t.add({ElementType::survey, surveypage}, A::nextbuttonposition, &runPosition);
    t.add({defaults}, A::canvasposition, &runPosition);
    t.add({clock, picture, shape, text, video}, A::dropposition, &runDropPosition);
    t.add({defaults}, A::canvasaspectratio, &runAspectRatio);
    t.add({defaults}, A::windowaspectratio, &runAspectRatio);
    t.add({openended, textbox, checkboxes, slider}, A::range, &runRange);

    // Colours.
    t.add({ElementType::survey, surveypage, caption, checkboxes, dropdown, image, listbox, radiobuttons, slider, textbox}, A::txcolor,
          &runColor<ColorNew>);
    // The same attribute can need a different way for another type: txcolor makes a new colour for
    // the survey types, fills an existing one here, and is read directly for text.
    t.add({instruct, block, defaults}, A::screencolor, &runColor<ColorExisting>);
    t.add({instruct, clock, defaults}, A::txcolor, &runColor<ColorExisting>);
    t.add({clock, text, defaults}, A::txbgcolor, &runColor<ColorExisting>);
    t.add({defaults}, A::color, &runColor<ColorExisting>);
    t.add({shape, text}, A::color, &runColor<ColorRead>);
    t.add({text}, A::txcolor, &runColor<ColorRead>);
    t.add({picture}, A::transparentcolor, &runColor<ColorRead>);
    t.add({clock, html, picture, shape, text, video, sound}, A::erase, &runErase);

    // Bounded integers and the responder's latencies.
    t.bounded({instruct}, A::wait, 0, noMaximum);
    t.bounded({eyetracker}, A::aoidurationthreshold, 0, noMaximum);
    t.bounded({eyetracker}, A::aoihitcountthreshold, 1, noMaximum);
    t.bounded(trialTypes, A::numframes, 1, noMaximum);
    // A scale needs at least one point and stops at 256.
    t.bounded({likert}, A::numpoints, 1, 256);
    t.bounded({openended}, A::charlimit, 1, noMaximum);
    t.bounded({openended}, A::linelength, 1, noMaximum);
    t.bounded({openended}, A::numlines, 1, noMaximum);
    t.bounded({tcpiplistener}, A::port, 0, 32767);
    t.bounded({xid}, A::pulseduration, 0, 255);
    t.bounded({monkey}, A::percentcorrect, 0, 100);
    // Starts at 1 because runBoundedInteger subtracts one to get the stored monitor.
    t.bounded(visualTypes, A::monitor, 1, noMaximum);
    t.bounded({html, picture, port, shape, sound, text, video, xid}, A::resetinterval, 0, noMaximum);
    t.add({monkey}, A::latencydistribution, &runLatencyDistribution);

    // The defaults element's own settings, through its own handler.
    for (int attribute : {A::blockfeedback, A::com1baudrate, A::com2baudrate, A::combaudrates, A::finishpage, A::font,
                          A::fontstyle, A::inputdevice, A::joystickthreshold, A::lptaddresses, A::minimumversion,
                          A::quitcommand, A::resetinterval, A::skipcommand, A::voicekeythreshold})
        t.add({defaults}, attribute, &runDefaultsSetting);

    // Fonts.
    const Types fontTypes = {instruct, clock, text, likert, openended, ElementType::survey, surveypage, caption,
                             checkboxes, dropdown, image, listbox, radiobuttons, slider, textbox};
    // Every type is combined with every font attribute, although no row is needed where a type
    // lacks the attribute; the check at the end removes those.
    for (int attribute : {A::fontstyle, A::itemfontstyle, A::navigationbuttonfontstyle, A::pagefontstyle,
                          A::responsefontstyle, A::subcaptionfontstyle, A::font})
        t.add(fontTypes, attribute, &runFont);

    // Devices, ports and events.
    t.add({trial, likert, namingtrial, openended, surveypage, instruct}, A::inputdevice, &runInputDevice);
    // This port names a device; the one of tcpiplistener above is a plain number within bounds.
    t.add({port}, A::port, &runInputDevice);
    t.add(eventTypes, A::stop, &runStop);
    t.add({expt, batch}, A::subjects, &runSubjects);
    t.add({trial}, A::trialdata, &runTrialData);
    t.add(trialTypes, A::pretrialsignal, &runPortSignal);
    t.add(trialTypes, A::posttrialsignal, &runPortSignal);
    t.add(eventTypes, A::correctmessage, &runFeedbackMessage);
    t.add(eventTypes, A::errormessage, &runFeedbackMessage);
    t.add({block}, A::bgstim, &runBackgroundStimuli);
    // A block parses this into local flags; the defaults have a row of their own that goes through
    // their handler.
    t.add({block}, A::blockfeedback, &runBlockFeedback);
    t.add({trial}, A::inputmask, &runInputMask);

    // Data streams.
    t.add({data, summarydata}, A::columns, &runDataStream);
    t.add({data, summarydata}, A::format, &runDataStream);
    t.add({data, summarydata, ElementType::survey}, A::encrypt, &runDataStream);
    // An event's streams share the runner of the data files, where they end up in its default
    // case.
    t.add(eventTypes, A::datastreams, &runDataStream);

    // Flags.
    t.add(eventTypes, A::recorddata, &runBoolean);
    t.add({data, summarydata}, A::audit, &runBoolean);
    // On the data elements labels is a flag; on a slider, further down, the same attribute is a
    // list of texts.
    t.add({data, summarydata}, A::labels, &runBoolean);
    t.add({openended, textbox}, A::multiline, &runBoolean);
    t.add({openended, textbox}, A::required, &runBoolean);
    t.add({likert, openended}, A::mouse, &runBoolean);

    // Port and xid stimuli, batches and variables.
    t.add({port, xid}, A::items, &runPortItems);
    // The erase of these two carries a number; the other stimuli have theirs among the colours
    // above.
    t.add({port, xid}, A::erase, &runPortErase);
    t.add({batch}, A::file, &runBatchSetting);
    t.add({batch}, A::directory, &runBatchSetting);
    t.add({variables}, A::group, &runVariablesSetting);
    t.add({variables}, A::default_, &runVariablesSetting);

    // Texts, masks, animations and areas.
    t.add({checkboxes, dropdown, listbox, radiobuttons}, A::options, &runTextList);
    t.add({checkboxes, dropdown, listbox, radiobuttons}, A::optionvalues, &runTextList);
    t.add({slider}, A::labels, &runTextList);
    t.add({checkboxes, radiobuttons}, A::other, &runOtherOption);
    for (int attribute : {A::nextlabel, A::prevlabel, A::finishlabel, A::lastlabel})
        t.add({instruct}, attribute, &runButtonLabel);
    t.add({openended, textbox}, A::mask, &runMask);
    t.add(visualTypes, A::animation, &runAnimation);
    t.add({likert}, A::anchors, &runLikertScale);
    t.add({likert}, A::buttonvalues, &runLikertScale);
    t.add({text}, A::area, &runTextArea);

    // Types whose attribute index lacks an attribute named here do not read it.
    std::vector<ParserTableEntry> valid;
    for (const ParserTableEntry& entry : t.entries) {
        if (isValidAttribute(entry.type, QString::fromLatin1(attributeNames[entry.attribute])))
            valid.push_back(entry);
    }
    // findParserEntry relies on this order, so its comparison has to match. The sort is stable: if
    // a pair were added twice, the row added first would be the one found.
    std::stable_sort(valid.begin(), valid.end(), [](const ParserTableEntry& a, const ParserTableEntry& b) {
        return a.type != b.type ? a.type < b.type : a.attribute < b.attribute;
    });
    return valid;
}

} // namespace

// Built on the first call and kept unchanged, so pointers to its rows stay valid.
const std::vector<ParserTableEntry>& parserTable()
{
    static const std::vector<ParserTableEntry> table = buildTable();
    return table;
}

// Finds the row by binary search and returns null when the type has no parser for the attribute.
// The pointer refers into the shared table and is not to be freed.
const ParserTableEntry* findParserEntry(int type, int attributeId)
{
    const std::vector<ParserTableEntry>& table = parserTable();
    const auto found = std::lower_bound(table.begin(), table.end(), std::make_pair(type, attributeId),
                                        [](const ParserTableEntry& entry, const std::pair<int, int>& key) {
                                            return entry.type != key.first ? entry.type < key.first
                                                                           : entry.attribute < key.second;
                                        });
    // The search stops at the first row that is not before the key, which may belong to another
    // pair or be the end, so the match is checked.
    if (found == table.end() || found->type != type || found->attribute != attributeId)
        return nullptr;
    return &*found;
}

// Runs a value through the parser of the element's type. A pair without a row gives -1 and the
// text no parser, and the element is left untouched.
ParserOutcome runTableParser(ParserSubjects& subjects, Element& element, int attributeId, const QString& value)
{
    const ParserTableEntry* entry = findParserEntry(element.typeId(), attributeId);
    if (!entry)
        return outcome(-1, QStringLiteral("no parser"));
    // The element carries the attribute's name while its parser runs. The lookup comes first, so
    // the name table is indexed only with an id that has a row.
    element.currentAttribute = QString::fromLatin1(attributeNames[attributeId]);
    ParserOutcome result = entry->run(*entry, subjects, element, value);
    // Cleared after a failed parse as well, so the name does not stick to whatever the element
    // does next.
    element.currentAttribute.clear();
    return result;
}

} // namespace vortelan
