/*
 * Maps an element type and an attribute to the code that parses the attribute's text, and runs it.
 * runTableParser looks the pair up in a sorted table, built at first use, and calls the entry's
 * runner. A runner finds or makes the objects the parse fills, calls the parse method, and
 * describes what was stored in a text returned beside the parse result. Attributes share runners,
 * so a runner tells its cases apart by the entry's attribute, keywords and bounds. Runs have side
 * effects: they can change the element, its counter or response, and currentScript.
 */
#include "runtime/parsers/ParserTable.h"

#include "runtime/ColorValue.h"
#include "runtime/Counter.h"
#include "runtime/ElementTypeTable.h"
#include "runtime/Event.h"
#include "runtime/Expression.h"
#include "runtime/ExpressionValue.h"
#include "runtime/KeywordTables.h"
#include "runtime/LatencyDistribution.h"
#include "runtime/List.h"
#include "runtime/Property.h"
#include "runtime/Response.h"
#include "runtime/ResponseFeedback.h"
#include "runtime/ResponseValues.h"
#include "runtime/Script.h"
#include "runtime/Stimulus.h"
#include "runtime/Trial.h"
#include "runtime/VTExtent.h"
#include "runtime/VTSet.h"
#include "runtime/VisualStimulus.h"
#include "runtime/parsers/ParserSupport.h"

#include <QStringList>

#include <algorithm>
#include <initializer_list>
#include <memory>

namespace vortelan {

ParserSubjects::~ParserSubjects() = default;

namespace {

// The largest 32-bit int, for settings that are bounded from below only.
constexpr int noMaximum = 2147483647;

// ---- Describing what was stored ----

QString realText(double number)
{
    QString text = QString::number(number, 'g', 15);
    // A whole number prints without a point, so 5 becomes 5.0 and differs from the text of the
    // integer 5. A number such as 1e+20 is already told apart by its e, and nan and inf by their
    // n.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
        text += QLatin1String(".0");
    return text;
}

// Accepts null, so runners can pass a slot or an output pointer that the parse left unset.
QString nameOf(const PropertyBag* bag)
{
    return bag ? bag->qualifiedName() : QStringLiteral("none");
}

// Each kind is written so that equal-looking values stay apart: the integer 3 gives 3, the double
// 3 gives 3.0, and the string 3 gives the digit in double quotes. A property or element that is
// null reads as none.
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

QString expressionText(const Expression* expression)
{
    return expression ? expression->text() : QStringLiteral("none");
}

// The range check guards the array index as well as choosing the text: VTExtent::None is -1 and
// must not reach unitNames.
QString unitText(int unit)
{
    return unit >= 0 && unit < unitNameCount ? QString::fromLatin1(unitNames[unit]) : QStringLiteral("no unit");
}

// Writes the four channels in the order of their numbers, separated by blanks. A channel driven by
// an expression shows the expression in parentheses, since its byte would not tell that it is
// computed; the others show their byte.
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

QString elementNames(const QList<Element*>& elements)
{
    QStringList names;
    for (const Element* element : elements)
        names << nameOf(element);
    return QLatin1Char('[') + names.join(QLatin1Char(' ')) + QLatin1Char(']');
}

// An empty list reads as none here, whereas elementNames writes an empty pair of brackets for one.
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
    // A null element adds nothing, so a runner may pass an output pointer that the parse did not
    // fill. The semicolon is put in only when both parts have text, which lets runners without a
    // description of their own pass an empty string.
    const QString recorded = element ? subjects.describeElement(element) : QString();
    if (!recorded.isEmpty())
        stored = stored.isEmpty() ? recorded : stored + QStringLiteral("; ") + recorded;
    return outcome(result, stored);
}

// For an element that is not of the class the runner needs, or lacks the part it needs. This is
// reported as an internal failure, not as a script error, because the table should not have led
// here. The line reported is the same for all callers, so the names in the message are what
// identify the case.
ParserOutcome missingTarget(const QString& what, Element& element)
{
    parserInternalFailure(QStringLiteral("%1 of %2").arg(what, element.qualifiedName()), __LINE__);
    return outcome(-1, QStringLiteral("no %1").arg(what));
}

// ---- Runners, one per parser family ----

const VTHash<Element*>* eventListLookup(Script* script, int attribute)
{
    if (!script)
        return nullptr;
    // The attribute decides which kind of element the names in the list refer to. The default
    // serves frames, stimulusframes and stimulustimes, which name stimuli; a new list attribute
    // that names something else needs its own case, or its names are looked up among the stimuli.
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

ParserOutcome runEventList(const ParserTableEntry& entry, ParserSubjects& subjects, Element& element, const QString& value)
{
    auto* event = dynamic_cast<Event*>(&element);
    Script* script = currentScript;
    const VTHash<Element*>* map = eventListLookup(script, entry.attribute);
    // The map is null exactly when there is no script, so this test also covers the uses of script
    // below.
    if (!event || !map)
        return missingTarget(QStringLiteral("Event"), element);

    QList<VTSet*> list;
    // The sets a parse makes are taken to be those appended to the script's list from here on.
    // Taking the size before parsing keeps sets of earlier settings out of the description.
    const int setsBefore = script->setList.size();
    // Stays 0, not -1, when the event's list cannot be sized and the parse is skipped.
    int result = 0;
    // As the event's own handler does: the list is sized first, and parsed only when that succeeds.
    if (event->resizeEventSets(list, event->countEvents(value, entry.attribute)))
        result = Event::parseEventList(event, list, value, *map);

    QStringList sets;
    const QList<VTSet*> made = script->setList.mid(setsBefore);
    for (int k = 0; k < made.size(); ++k) {
        const VTSet* set = made.at(k);
        QStringList positions;
        // Several places of the event can share one set, so the set is described once with all its
        // places. They count from 1: if the first and third entries of list point to it, the text
        // ends with "at 1,3". A set that was made but not placed reads "at none".
        for (int i = 0; i < list.size(); ++i) {
            if (list.at(i) == set)
                positions << QString::number(i + 1);
        }
        QString text = QStringLiteral("set#%1 mode %2").arg(k + 1).arg(set->selectionMode);
        if (set->selector)
            text += QStringLiteral(" selector ") + nameOf(set->selector);
        QStringList items;
        for (const Element* item : set->items)
            items << (item ? item->name() : QStringLiteral("none"));
        text += QStringLiteral(" [%1] at %2")
                    .arg(items.join(QLatin1Char(' ')),
                         positions.isEmpty() ? QStringLiteral("none") : positions.join(QLatin1Char(',')));
        sets << text;
    }
    return outcomeWithElement(result, sets.isEmpty() ? QStringLiteral("no sets") : sets.join(QStringLiteral("; ")),
                              subjects, &element);
}

ParserOutcome runBranch(const ParserTableEntry& entry, ParserSubjects&, Element& element, const QString& value)
{
    QList<Expression*> branches;
    // Only branch has the current syntax. The other attributes listed with this runner,
    // correcttarget and latencytarget, go through parseLegacyTarget, which needs the attribute to
    // tell them apart; both ways fill the same list of expressions.
    const int result = entry.attribute == AttributeId::branch
        ? element.parseBranch(value, branches)
        : element.parseLegacyTarget(entry.attribute, value, branches);
    return outcome(result, expressionTexts(branches));
}

ParserOutcome runKeyword(const ParserTableEntry& entry, ParserSubjects&, Element& element, const QString& value)
{
    int index = -1;
    int result = element.readKeywordSetting(value, 0, entry.keywords, entry.keywordCount, index);
    // Reading and checking are two steps: the first returns the position it reached, the second
    // looks at the rest of the value. A failed read needs no test in between, because
    // checkTrailingText returns a negative position as -1.
    result = element.checkTrailingText(value, result, -1);
    return outcome(result, QString::number(index));
}

ParserOutcome runNumber(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    double number = 0.0;
    const int result = element.checkTrailingText(value, element.readNumberSetting(value, 0, number), -1);
    // Described through realText, so a whole number shows its .0 here, unlike the numbers from
    // runIntegerExpression.
    return outcome(result, realText(number));
}

ParserOutcome runValue(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    ExpressionValue parsed;
    const int result = element.parseValue(value, parsed);
    return outcome(result, valueText(parsed));
}

ParserOutcome runIntegerExpression(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    int number = 0;
    const int result = element.parseIntegerExpression(value, number);
    return outcome(result, QString::number(number));
}

// The device whose responses the text is to be read as. A trial knows its own; the survey items
// listed here are not asked for one and get the fixed kind of a survey page. Other elements, such
// as instruct or defaults, give -1 unless they are trials.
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

ParserOutcome runResponseValues(const ParserTableEntry& entry, ParserSubjects& subjects, Element& element,
                                const QString& value)
{
    // Every other attribute listed with this runner fills the valid responses: validresponse,
    // validkeys, and also nextkey and prevkey of instruct.
    const bool correct = entry.attribute == AttributeId::correctresponse;
    ResponseValues* values = subjects.makeResponseValues(&element, correct);
    if (!values)
        return missingTarget(QStringLiteral("ResponseValues"), element);
    const int kind = deviceKindOf(element);
    int result = element.parseResponseValues(value, *values, kind);
    // Described before the second object is made below, so this text does not depend on what that
    // step does to the first one.
    QString stored = subjects.describeResponseValues(values);
    // A naming trial's correct responses are also the ones it accepts.
    if (correct && element.typeId() == ElementType::namingtrial) {
        ResponseValues* valid = subjects.makeResponseValues(&element, false);
        if (!valid)
            return missingTarget(QStringLiteral("ResponseValues"), element);
        // The same text is parsed a second time into the valid responses, so its messages can come
        // twice. The result of this second parse is the one returned.
        result = element.parseResponseValues(value, *valid, kind);
        stored = QStringLiteral("correct %1; valid %2").arg(stored, subjects.describeResponseValues(valid));
    }
    return outcome(result, stored);
}

ParserOutcome runResponseTrial(const ParserTableEntry& entry, ParserSubjects& subjects, Element& element,
                               const QString& value)
{
    auto* trial = dynamic_cast<Trial*>(&element);
    if (!trial)
        return missingTarget(QStringLiteral("Trial"), element);
    // Both attributes of this runner take their responses from the object for correct responses,
    // hence the true.
    ResponseValues* values = subjects.makeResponseValues(&element, true);
    if (entry.attribute == AttributeId::responsetrial) {
        ResponseTrialEntry target;
        // The response object has to be attached before the parse, which gets nothing but the
        // entry to fill. The same holds for the feedback below.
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
    // Comparing the parent is how the event's own response is told from a response element that
    // the script defines elsewhere.
    if (response->parent() != &event)
        text.prepend(nameOf(response) + QLatin1Char(' '));
    if (response->timeout)
        text += QStringLiteral(" timeout ") + expressionText(response->timeout);
    // A window is mentioned only if at least one of its centre, width or stimulus is set, because
    // a response can have a window object with nothing in it.
    if (const ResponseWindow* window = response->window) {
        if (window->centerExpression || window->widthExpression || window->windowStimulus)
            text += QStringLiteral(" window %1 %2 %3")
                        .arg(expressionText(window->centerExpression), expressionText(window->widthExpression),
                             nameOf(window->windowStimulus));
    }
    return text;
}

ParserOutcome runResponseMode(const ParserTableEntry&, ParserSubjects& subjects, Element& element, const QString& value)
{
    auto* event = dynamic_cast<Event*>(&element);
    if (!event)
        return missingTarget(QStringLiteral("Event"), element);
    // The response is read from the event again after the parse, so the text describes the one the
    // event then has, whether that is its own or a named one.
    const int result = element.parseResponseMode(value, event->response);
    return outcomeWithElement(result, responseText(event->response, element), subjects, &element);
}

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
        // A reference to the window's own field, not a copy of the pointer: what the parse assigns
        // through it stays in the window, and the text below reads it from there. The last
        // alternative is rwmissstimulus, as the case labels admit no other.
        Element*& slot = entry.attribute == AttributeId::rwstimulus ? window->windowStimulus
            : entry.attribute == AttributeId::rwhitstimulus        ? window->hitStimulus
                                                                   : window->missStimulus;
        const int result = element.parseStimulusReference(value, slot);
        return outcome(result, nameOf(slot));
    }
    default: {
        // Also a reference into the window, so the text lists all the conditions it holds after
        // the parse. Whatever is not rwinccondition counts as a decrement; an attribute added to
        // the table for this runner needs a case of its own above.
        QList<ResponseWindowCondition>& list = entry.attribute == AttributeId::rwinccondition
            ? window->incrementConditions
            : window->decrementConditions;
        const int result = element.parseWindowConditions(value, list);
        QStringList conditions;
        for (const ResponseWindowCondition& condition : qAsConst(list))
            conditions << QStringLiteral("%1% offset %2").arg(condition.percentage).arg(condition.offset);
        return outcome(result, conditions.isEmpty() ? QStringLiteral("none") : conditions.join(QStringLiteral(", ")));
    }
    }
}

ParserOutcome runMonkeyResponse(const ParserTableEntry&, ParserSubjects& subjects, Element& element, const QString& value)
{
    List* list = nullptr;
    const int result = element.parseMonkeyResponse(value, list);
    // The list stays null if the parse yields none. It then reads as none, and outcomeWithElement
    // leaves out the element's record.
    return outcomeWithElement(result, QStringLiteral("list ") + nameOf(list), subjects, list);
}

ParserOutcome runCounterSelect(const ParserTableEntry&, ParserSubjects& subjects, Element& element, const QString& value)
{
    auto* counter = dynamic_cast<Counter*>(&element);
    if (!counter)
        return missingTarget(QStringLiteral("Counter"), element);
    // A counter is itself what gets selected from, so there is no selector slot to fill;
    // runStimulusSelect passes one.
    const int result = element.parseSelect(counter, nullptr, value);
    return outcomeWithElement(result, QString(), subjects, counter);
}

ParserOutcome runStimulusSelect(const ParserTableEntry&, ParserSubjects& subjects, Element& element, const QString& value)
{
    auto* stimulus = dynamic_cast<Stimulus*>(&element);
    // A stimulus selects through its counter, so one without a counter is reported here before the
    // parse can use it.
    if (!stimulus || !stimulus->counter)
        return missingTarget(QStringLiteral("Counter"), element);
    // The parse gets the address of the stimulus's selector so that it can set it. The record
    // added below is the counter's, while the selector is named from the stimulus.
    const int result = element.parseSelect(stimulus->counter, &stimulus->selector, value);
    return outcomeWithElement(result, QStringLiteral("selector ") + nameOf(stimulus->selector), subjects,
                              stimulus->counter);
}

ParserOutcome runListSetting(const ParserTableEntry& entry, ParserSubjects& subjects, Element& element,
                             const QString& value)
{
    auto* list = dynamic_cast<List*>(&element);
    if (!list)
        return missingTarget(QStringLiteral("List"), element);
    // Each case below assigns a result, so the -1 is only the starting value.
    int result = -1;
    switch (entry.attribute) {
    case AttributeId::itemprobabilities:
        result = element.parseItemProbabilities(list, value);
        break;
    case AttributeId::items:
        result = element.parseListItems(value, List::Items);
        break;
    // The underscore is needed because not is an operator word in C++.
    case AttributeId::not_:
        result = element.parseListItems(value, List::Exclusions);
        break;
    default: // select, selectionmode
        result = element.parseSelectionMode(list, value);
        break;
    }
    return outcomeWithElement(result, QString(), subjects, list);
}

ParserOutcome runCounterSetting(const ParserTableEntry& entry, ParserSubjects& subjects, Element& element,
                                const QString& value)
{
    // The cast is only a check. The two parse methods are called on the element itself and get no
    // counter, so another type must be stopped here.
    if (!dynamic_cast<Counter*>(&element))
        return missingTarget(QStringLiteral("Counter"), element);
    const int result = entry.attribute == AttributeId::items ? element.parseCounterItems(value)
                                                             : element.parseNot(value, 0);
    return outcomeWithElement(result, QString(), subjects, &element);
}

ParserOutcome runStimulusItems(const ParserTableEntry&, ParserSubjects& subjects, Element& element, const QString& value)
{
    auto* stimulus = dynamic_cast<Stimulus*>(&element);
    if (!stimulus)
        return missingTarget(QStringLiteral("Stimulus"), element);
    const int result = element.parseStimulusItems(value, *stimulus);
    // The items are set up only after a parse that succeeded, and before the description is made,
    // so the record shows the stimulus as it is after that step.
    if (result >= 0)
        stimulus->initializeItems();
    return outcomeWithElement(result, QStringLiteral("source ") + nameOf(stimulus->itemSource), subjects, stimulus);
}

ParserOutcome runDraw(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    VisualStimulus* target = nullptr;
    const int result = element.parseDraw(value, target);
    return outcome(result, QStringLiteral("draw ") + nameOf(target));
}

ParserOutcome runDragDrop(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    QList<VisualStimulus*> list;
    const int result = element.parseDragDropStimuli(value, list);
    // A list of VisualStimulus pointers does not convert to a list of Element pointers, so the
    // entries are copied one by one for elementNames.
    QList<Element*> elements;
    for (VisualStimulus* stimulus : qAsConst(list))
        elements << stimulus;
    return outcome(result, elementNames(elements));
}

ParserOutcome runInstructionPages(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    auto* event = dynamic_cast<Event*>(&element);
    if (!event)
        return missingTarget(QStringLiteral("Event"), element);
    QList<Element*> pages;
    const int result = event->parseInstructionPages(value, pages);
    return outcome(result, elementNames(pages));
}

QString pairText(const Expression* first, const Expression* second)
{
    return QStringLiteral("(%1, %2)").arg(expressionText(first), expressionText(second));
}

// The entry's minimum is no bound here: it carries the unit number that TableBuilder::size put
// there, and goes to parseSize as the last argument. For a picture's size that is VTExtent::Px,
// which is 5. The unit shown is taken from the width alone, and left out when there is no width.
ParserOutcome runSize(const ParserTableEntry& entry, ParserSubjects&, Element& element, const QString& value)
{
    Expression* width = nullptr;
    Expression* height = nullptr;
    const int result = element.parseSize(value, width, height, entry.minimum);
    QString stored = pairText(width, height);
    if (width)
        stored += QLatin1Char(' ') + unitText(width->defaultUnit());
    return outcome(result, stored);
}

ParserOutcome runPosition(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    Expression* x = nullptr;
    Expression* y = nullptr;
    const int result = element.parsePosition(value, x, y);
    return outcome(result, pairText(x, y));
}

ParserOutcome runDropPosition(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    int hAlign = -1;
    int vAlign = -1;
    ExpressionValue* hValue = nullptr;
    ExpressionValue* vValue = nullptr;
    const int result = element.parseDropPosition(value, hAlign, vAlign, hValue, vValue);
    // The parse hands over the two values it allocated, and the runner owns them from here. Both
    // pointers are wrapped before the text is built, so they are freed when the function returns;
    // a null one is harmless.
    const std::unique_ptr<ExpressionValue> ownedH(hValue);
    const std::unique_ptr<ExpressionValue> ownedV(vValue);
    // Each half is either a value or an alignment. A pointer that is set decides for the value;
    // otherwise the alignment number is shown, which is -1 if nothing was assigned.
    const auto half = [](int align, const ExpressionValue* half) {
        return half ? QStringLiteral("value ") + valueText(*half) : QStringLiteral("align %1").arg(align);
    };
    return outcome(result, QStringLiteral("(%1, %2)").arg(half(hAlign, hValue), half(vAlign, vValue)));
}

ParserOutcome runAspectRatio(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    double width = 0.0;
    double height = 0.0;
    const int result = element.parseAspectRatio(value, width, height);
    return outcome(result, QStringLiteral("(%1, %2)").arg(width).arg(height));
}

ParserOutcome runRange(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    Expression* minimum = nullptr;
    Expression* maximum = nullptr;
    const int result = element.parseRange(value, minimum, maximum);
    return outcome(result, pairText(minimum, maximum));
}

// The three ways a colour setting is parsed: into a new object that parseNewColor returns, into an
// existing colour by parseColor, or by readColor followed by the check for trailing text.
enum ColorParser { ColorNew, ColorExisting, ColorRead };

// A template and not a parameter, because the table stores plain function pointers of one
// signature. Each kind thus becomes a runner of its own that fits in an entry.
template <ColorParser kind>
ParserOutcome runColor(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    if (kind == ColorNew) {
        ColorValue* color = nullptr;
        const int result = element.parseNewColor(value, color);
        // The colour came from the parse and belongs to this function, so it must be read for the
        // text before it goes out of scope. It can be null, in which case the text is none.
        const std::unique_ptr<ColorValue> owned(color);
        return outcome(result, color ? colorText(*color) : QStringLiteral("none"));
    }
    // The existing colour is stood for by a local one that belongs to the element. Its starting
    // value is what the text shows if the parse leaves it alone.
    ColorValue color(&element, 0xFF000000u);
    // parseColor is called alone, while readColor returns a position that still has to pass
    // through checkTrailingText.
    const int result = kind == ColorExisting ? element.parseColor(value, color)
                                             : element.checkTrailingText(value, element.readColor(value, 0, color), -1);
    return outcome(result, colorText(color));
}

ParserOutcome runErase(const ParserTableEntry&, ParserSubjects&, Element& element, const QString& value)
{
    int flag = 0;
    // A sound has nothing drawn to paint over, so the parse gets a null colour and only the flag
    // is described. The other types with this attribute are visual and go on below.
    if (element.typeId() == ElementType::sound) {
        const int result = element.parseErase(value, flag, nullptr);
        return outcome(result, QStringLiteral("erase %1").arg(flag));
    }
    // A visual stimulus's erase colour starts as opaque white.
    ColorValue color(&element, 0xFFFFFFFFu);
    const int result = element.parseErase(value, flag, &color);
    return outcome(result, QStringLiteral("erase %1 color %2").arg(flag).arg(colorText(color)));
}

ParserOutcome runBoundedInteger(const ParserTableEntry& entry, ParserSubjects&, Element& element, const QString& value)
{
    int number = 0;
    // The outcome of the read is kept apart from the result on purpose: the cases below test
    // reached to decide whether the number may be stored, so trailing text that brings a warning
    // does not keep a good number from being used.
    const int reached = element.readIntegerInRange(value, 0, entry.minimum, entry.maximum, number);
    const int result = element.checkTrailingText(value, reached, -1);
    switch (entry.attribute) {
    case AttributeId::monitor: {
        auto* visual = dynamic_cast<VisualStimulus*>(&element);
        if (!visual)
            return missingTarget(QStringLiteral("VisualStimulus"), element);
        // Out of range, the number read stays as it is and the Script is not told.
        visual->monitor = reached < 0 ? number : number - 1;
        // The script counts from 1 and the stored index from 0, so monitor 1 is stored as 0. The
        // script is told only after a read that succeeded, with the index already reduced.
        if (reached >= 0 && currentScript)
            currentScript->useMonitor(visual, visual->monitor);
        return outcome(result, QStringLiteral("monitor %1").arg(visual->monitor));
    }
    case AttributeId::joystickthreshold:
        // The threshold is kept in hundredths of a percent of the number written, so 45 gives
        // 4500. The product is widened first because a number out of range can remain here, and
        // 30000000 times 100 does not fit in 32 bits.
        return outcome(result, QString::number(std::int64_t(number) * 100));
    case AttributeId::resetinterval:
        // Serves two sorts of element: a stimulus passes the interval on to its counter, if it has
        // one and the read succeeded, while for defaults the number is only described.
        if (auto* stimulus = dynamic_cast<Stimulus*>(&element)) {
            if (reached >= 0 && stimulus->counter)
                stimulus->counter->setDefaultResetInterval(number);
        }
        return outcome(result, QString::number(number));
    default:
        return outcome(result, QString::number(number));
    }
}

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

// ---- The table ----

using Types = std::initializer_list<int>;
using namespace ElementType;
namespace A = AttributeId;

// Named groups of types for the lists below. At namespace scope the arrays behind them last as
// long as the program, so passing a group by value, which copies no elements, is sound.
const Types eventTypes = {trial, likert, namingtrial, openended, surveypage, block, ElementType::survey, expt};
const Types trialTypes = {trial, likert, namingtrial, openended, surveypage};
const Types surveyItemTypes = {checkboxes, dropdown, listbox, radiobuttons, slider, textbox};
const Types visualTypes = {clock, html, picture, shape, text, video};

// Collects entries in the order they are written. That order need not be sorted, as buildTable
// filters and sorts them at the end.
class TableBuilder
{
public:
    void add(Types types, int attribute, ParserRunner run, const char* const* keywords = nullptr, int keywordCount = 0,
             int minimum = 0, int maximum = 0)
    {
        // One entry for each type, all with the same runner and data: the five trialTypes with
        // frames give five entries. The lookup can then go by an exact pair and needs no notion of
        // groups.
        for (int type : types)
            entries.push_back(ParserTableEntry{type, attribute, run, keywords, keywordCount, minimum, maximum});
    }
    void keyword(Types types, int attribute, const char* const* table, int count)
    {
        add(types, attribute, &runKeyword, table, count);
    }
    // Both bounds reach readIntegerInRange unchanged, so they are in the units the script writes,
    // before a runner converts the number.
    void bounded(Types types, int attribute, int minimum, int maximum)
    {
        add(types, attribute, &runBoundedInteger, nullptr, 0, minimum, maximum);
    }
    // Stores the unit in the entry's minimum, where runSize picks it up. Reading that field as a
    // bound would be wrong for these entries.
    void size(Types types, int attribute, int unit) { add(types, attribute, &runSize, nullptr, 0, unit, 0); }

    std::vector<ParserTableEntry> entries;
};

std::vector<ParserTableEntry> buildTable()
{
    TableBuilder t;

    // Event lists, branches and instruction pages.
    t.add({block}, A::trials, &runEventList);
    t.add({ElementType::survey}, A::pages, &runEventList);
    t.add({expt}, A::blocks, &runEventList);
    t.add({surveypage}, A::questions, &runEventList);
    // The three trial attributes here have no case in eventListLookup and so use its default, the
    // stimuli.
    t.add(trialTypes, A::frames, &runEventList);
    t.add(trialTypes, A::stimulusframes, &runEventList);
    t.add(trialTypes, A::stimulustimes, &runEventList);
    t.add(eventTypes, A::branch, &runBranch);
    // These older attributes share the runner with branch, which separates them by the attribute
    // number.
    t.add({block, ElementType::survey}, A::correcttarget, &runBranch);
    t.add({block}, A::latencytarget, &runBranch);
    t.add({block, expt}, A::preinstructions, &runInstructionPages);
    t.add({block, expt}, A::postinstructions, &runInstructionPages);

    // One-word keywords.
    t.keyword({defaults, clock, html, picture, shape, text, video}, A::halign, horizontalAlignmentNames,
              horizontalAlignmentNameCount);
    t.keyword({defaults, clock, html, picture, shape, text, video}, A::valign, verticalAlignmentNames,
              verticalAlignmentNameCount);
    // Justification uses the same words as alignment, so a change to either name table affects
    // both attributes.
    t.keyword({text}, A::hjustify, horizontalAlignmentNames, horizontalAlignmentNameCount);
    t.keyword({text}, A::vjustify, verticalAlignmentNames, verticalAlignmentNameCount);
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
    // The count is selectionModeSearchCount, so the search covers that many entries of
    // selectionModeNames and a word beyond them is not found for order.
    t.keyword({checkboxes, dropdown, listbox, radiobuttons}, A::order, selectionModeNames, selectionModeSearchCount);
    t.keyword({xid}, A::product, xidProductNames, xidProductNameCount);

    // Numbers and values.
    t.add({eyetracker}, A::framerate, &runNumber);
    t.add({clock, picture, shape, text, video}, A::dropsource, &runValue);
    t.add({clock, picture, shape, text, video}, A::droptarget, &runValue);
    t.add({list}, A::poolsize, &runIntegerExpression);
    t.add({list}, A::maxrunsize, &runIntegerExpression);
    // For a counter or list the interval is parsed as an integer expression. The same attribute of
    // defaults and of the stimulus types is a bounded integer further down, so the type decides
    // the parser.
    t.add({counter, list}, A::resetinterval, &runIntegerExpression);

    // Responses.
    t.add({trial, likert, namingtrial, openended}, A::correctresponse, &runResponseValues);
    t.add({trial, likert, openended, surveypage}, A::validresponse, &runResponseValues);
    t.add({trial}, A::validkeys, &runResponseValues);
    t.add(surveyItemTypes, A::correctresponse, &runResponseValues);
    t.add(surveyItemTypes, A::validresponse, &runResponseValues);
    t.add({instruct}, A::nextkey, &runResponseValues);
    // The two keys of instruct go the same way as valid responses. Instruct has no case in
    // deviceKindOf, so they are parsed without a device kind of their own.
    t.add({instruct}, A::prevkey, &runResponseValues);
    t.add({defaults}, A::correctresponse, &runResponseValues);
    t.add({defaults}, A::validresponse, &runResponseValues);
    t.add({defaults}, A::validkeys, &runResponseValues);
    t.add({trial, likert, namingtrial, openended}, A::responsetrial, &runResponseTrial);
    t.add({trial, likert, namingtrial, openended}, A::responsemessage, &runResponseTrial);
    t.add(eventTypes, A::response, &runResponseMode);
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
    // Same attribute as for the counter above, but a stimulus needs a runner that goes through its
    // counter and fills its selector.
    t.add({html, picture, port, shape, sound, text, video, xid}, A::select, &runStimulusSelect);
    // The attribute items has three runners, one each for counters, lists and stimuli, as each
    // type stores its items differently. A type put in the wrong group ends in missingTarget,
    // because the runner's cast fails.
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
    // Survey items and openended differ in the default unit: percent for the former, pixels for
    // the latter.
    t.size({caption, checkboxes, dropdown, image, listbox, radiobuttons, slider, textbox}, A::size, VTExtent::Pct);
    t.size({dropdown, listbox}, A::listsize, VTExtent::Pct);
    t.size({image}, A::imagesize, VTExtent::Pct);
    t.size({textbox}, A::textboxsize, VTExtent::Pct);
    t.size({slider}, A::slidersize, VTExtent::Pct);
    t.size({ElementType::survey, surveypage}, A::navigationbuttonsize, VTExtent::Pct);
    t.size({instruct}, A::windowsize, VTExtent::Px);
    t.size({defaults}, A::canvassize, VTExtent::Pct);
    // The attribute windowsize stands twice with different units: pixels for instruct above and
    // percent for defaults here.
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
    // The attribute txcolor is parsed in three ways depending on the type: as a new colour for
    // surveys, their pages and items, as an existing one for instruct, clock and defaults, and by
    // reading alone for text.
    t.add({instruct, block, defaults}, A::screencolor, &runColor<ColorExisting>);
    t.add({instruct, clock, defaults}, A::txcolor, &runColor<ColorExisting>);
    t.add({clock, text, defaults}, A::txbgcolor, &runColor<ColorExisting>);
    t.add({defaults}, A::color, &runColor<ColorExisting>);
    // Unlike the color of defaults in the line above, which goes through parseColor.
    t.add({shape, text}, A::color, &runColor<ColorRead>);
    t.add({text}, A::txcolor, &runColor<ColorRead>);
    t.add({picture}, A::transparentcolor, &runColor<ColorRead>);
    t.add({clock, html, picture, shape, text, video, sound}, A::erase, &runErase);

    // Bounded integers and the responder's latencies.
    t.bounded({instruct}, A::wait, 0, noMaximum);
    t.bounded({defaults}, A::com1baudrate, 1, noMaximum);
    t.bounded({defaults}, A::com2baudrate, 1, noMaximum);
    // Bounded as written, from 0 to 100; the runner's factor of 100 then gives 0 to 10000.
    t.bounded({defaults}, A::joystickthreshold, 0, 100);
    t.bounded({defaults}, A::voicekeythreshold, 0, 100);
    t.bounded({defaults}, A::resetinterval, 0, noMaximum);
    t.bounded({eyetracker}, A::aoidurationthreshold, 0, noMaximum);
    t.bounded({eyetracker}, A::aoihitcountthreshold, 1, noMaximum);
    t.bounded(trialTypes, A::numframes, 1, noMaximum);
    t.bounded({likert}, A::numpoints, 1, 256);
    t.bounded({openended}, A::charlimit, 1, noMaximum);
    t.bounded({openended}, A::linelength, 1, noMaximum);
    t.bounded({openended}, A::numlines, 1, noMaximum);
    t.bounded({tcpiplistener}, A::port, 0, 32767);
    t.bounded({xid}, A::pulseduration, 0, 255);
    t.bounded({monkey}, A::percentcorrect, 0, 100);
    // The minimum is 1 because the script numbers monitors from 1; after the runner's subtraction
    // the lowest index is 0.
    t.bounded(visualTypes, A::monitor, 1, noMaximum);
    t.bounded({html, picture, port, shape, sound, text, video, xid}, A::resetinterval, 0, noMaximum);
    t.add({monkey}, A::latencydistribution, &runLatencyDistribution);

    // Types whose attribute index lacks an attribute named here do not read it.
    std::vector<ParserTableEntry> valid;
    // The groups above are generous, and this filter drops the pairs that isValidAttribute
    // refuses. A dropped pair is then not found by findParserEntry, and runTableParser answers "no
    // parser". The attribute numbers must be valid indexes of attributeNames, as its text is what
    // gets checked.
    for (const ParserTableEntry& entry : t.entries) {
        if (isValidAttribute(entry.type, QString::fromLatin1(attributeNames[entry.attribute])))
            valid.push_back(entry);
    }
    // Sorted by type and then by attribute, the order findParserEntry's binary search relies on;
    // changing one comparison without the other makes lookups miss. Being stable, the sort would
    // keep two entries for one pair in the order written, and the search would find the first.
    std::stable_sort(valid.begin(), valid.end(), [](const ParserTableEntry& a, const ParserTableEntry& b) {
        return a.type != b.type ? a.type < b.type : a.attribute < b.attribute;
    });
    return valid;
}

} // namespace

const std::vector<ParserTableEntry>& parserTable()
{
    // Built on the first call and kept until the program ends. The language makes sure that this
    // happens once, even if several threads arrive together. The table is const afterwards, so
    // pointers to its entries stay valid.
    static const std::vector<ParserTableEntry> table = buildTable();
    return table;
}

// Returns a pointer into the table, which the caller must not free, or null when the pair has no
// parser.
const ParserTableEntry* findParserEntry(int type, int attributeId)
{
    const std::vector<ParserTableEntry>& table = parserTable();
    const auto found = std::lower_bound(table.begin(), table.end(), std::make_pair(type, attributeId),
                                        [](const ParserTableEntry& entry, const std::pair<int, int>& key) {
                                            return entry.type != key.first ? entry.type < key.first
                                                                           : entry.attribute < key.second;
                                        });
    // The search returns the first entry that is not below the pair, which may be the next
    // attribute, the next type or the end. The test for the end comes first because that position
    // must not be read.
    if (found == table.end() || found->type != type || found->attribute != attributeId)
        return nullptr;
    return &*found;
}

ParserOutcome runTableParser(ParserSubjects& subjects, Element& element, int attributeId, const QString& value)
{
    const ParserTableEntry* entry = findParserEntry(element.typeId(), attributeId);
    // Comes before attributeNames is indexed below: a number that is not in the table returns here
    // and is not used as an index.
    if (!entry)
        return outcome(-1, QStringLiteral("no parser"));
    // Set before the run so that the element has the attribute's name while its parsers work and
    // report.
    element.currentAttribute = QString::fromLatin1(attributeNames[attributeId]);
    ParserOutcome result = entry->run(*entry, subjects, element, value);
    // Cleared after every run, as checkTrailingText may have put the name of an invalid attribute
    // there in the meantime. Without this a later message could be tied to the wrong attribute.
    element.currentAttribute.clear();
    return result;
}

} // namespace vortelan
