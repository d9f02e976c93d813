// What a trial is configured with and how it judges a response: its attributes, the defaults it
// starts from, the checks made when the script is loaded, its properties and stimulus-frame functions,
// the validity and correctness tests and the /responsetrial branch.
#include "runtime/events/Trial.h"

#include "runtime/selection/Counter.h"
#include "runtime/events/Defaults.h"
#include "runtime/model/ElementTypeTable.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionError.h"
#include "runtime/events/Frame.h"
#include "runtime/model/Function.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/input/Input.h"
#include "runtime/input/Manager.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/input/Monkey.h"
#include "runtime/model/Property.h"
#include "runtime/input/Response.h"
#include "runtime/input/ResponseFeedback.h"
#include "runtime/input/ResponseRecord.h"
#include "runtime/model/Script.h"
#include "runtime/stimuli/Stimulus.h"
#include "runtime/events/TrialCodeIndex.h"
#include "runtime/stimuli/VisualStimulus.h"
#include "runtime/script/parsers/ParserSupport.h"
#include "runtime/script/parsers/ValueReaders.h"

namespace vortelan {

namespace {

// Accepts the element types whose objects are cast to Trial in trialOfEntry. A type not listed
// here gives null there, so its trial code is never compared with the others.
bool isTrialFamily(int type)
{
    return type == ElementType::trial || type == ElementType::likert || type == ElementType::namingtrial
        || type == ElementType::openended || type == ElementType::surveypage;
}

// Null in gives null out, as does an element that is not a stimulus. addElement, collectStimuli
// and callFunction rely on this and test only the result.
Stimulus* stimulusOf(Element* element)
{
    return element && element->isStimulus() ? dynamic_cast<Stimulus*>(element) : nullptr;
}

// The code a trial of the script goes by, also before its own settings are parsed: trials defined
// later in the text are compared by what their /trialcode says.
QString declaredTrialCode(Trial* trial)
{
    // setName copies the trial's name into trialCodeText, so a text equal to the name may only
    // mean that no code has been parsed yet. In that case the raw attribute settings are searched
    // instead.
    if (!trial->trialCodeText.isEmpty() && trial->trialCodeText != trial->name())
        return trial->trialCodeText;
    for (const AttributeSetting* setting : qAsConst(trial->attributes)) {
        if (setting->id != AttributeId::trialcode)
            continue;
        const QString value = setting->value.trimmed();
        const int open = value.indexOf(QLatin1Char('"'));
        const int close = value.lastIndexOf(QLatin1Char('"'));
        // Takes what lies between the first and the last quote. For "abc" in quotes, open is 0 and
        // close is 4, so mid(1, 3) gives abc. A lone quote has close equal to open and is passed
        // over, while an empty pair of quotes returns an empty code.
        if (open >= 0 && close > open)
            return value.mid(open + 1, close - open - 1);
    }
    return trial->trialCode();
}

// The element must not be null, since its type is read before anything else.
Trial* trialOfEntry(Element* element)
{
    return isTrialFamily(element->typeId()) ? dynamic_cast<Trial*>(element) : nullptr;
}

// With no current graphics object there is no frame rate to convert by, and any time becomes 0,
// the first position.
std::int64_t msToFrames(std::int64_t ms)
{
    return currentGraphics ? currentGraphics->msToFrames(ms) : 0;
}

// Every frame position a function or the frame list may create lies below the event-list limit.
bool isPositionInRange(std::int64_t position)
{
    // The upper bound is exclusive. insertFrameStimulus grows the list to position + 1 entries, so
    // the highest position allowed gives a list of exactly maxNumberRangeSpan entries.
    return position >= 0 && position < maxNumberRangeSpan;
}

} // namespace

// ---- Defaults and attributes ---------------------------------------------------------------------

void Trial::applyDefaults()
{
    Script* script = currentScript;
    Defaults* defaults = script ? script->defaults : nullptr;
    // Both pause expressions are created here even without defaults, with the text 0, because
    // parseAttribute calls setText on them without testing for null. This must therefore run
    // before the trial's own settings are parsed.
    preTrialPauseExpression = new Expression(this, defaults && defaults->preTrialPause ? defaults->preTrialPause->text()
                                                                                       : QStringLiteral("0"),
                                             -1);
    postTrialPauseExpression = new Expression(
        this, defaults && defaults->postTrialPause ? defaults->postTrialPause->text() : QStringLiteral("0"), -1);
    takeFramePeriod();
    if (defaults) {
        // Response sets that already exist are kept; the defaults only fill the gaps. The correct
        // set comes before the valid one because the valid set takes it as a constructor argument.
        if (!correctValues && defaults->correctResponses)
            correctValues = new CorrectResponseValues(*defaults->correctResponses, this);
        if (!validValues && defaults->validResponses)
            validValues = new ValidResponseValues(*defaults->validResponses, this, correctValues);
        inputDevice = defaults->inputDevice;
    }
    if (!correctValues)
        correctValues = new CorrectResponseValues(this);
    if (!validValues)
        validValues = new ValidResponseValues(this, correctValues);
    // If the defaults had valid responses but no correct ones, validValues was built while
    // correctValues could still be null. Linking again here makes both members agree on one
    // correct set in every case.
    validValues->correctValues = correctValues;
}

// Starts both sets afresh, the correct one first because the valid one is linked to it.
void Trial::createResponseValues()
{
    correctValues = new CorrectResponseValues(this);
    validValues = new ValidResponseValues(this, correctValues);
}

// The order in which settings arrive matters. Response values are read for the input device known
// at that moment, and parseFrames uses the frame count and the response begin expressions set so
// far. Settings kept as expression text return 0 at once; the others pass on the result of their
// reader, or -1 for an error found here.
int Trial::parseAttribute(AttributeSetting& setting)
{
    const QString& value = setting.value;
    switch (setting.id) {
    case AttributeId::beginresponseframe:
    case AttributeId::responseframe:
        beginResponseFrameExpression = new Expression(this, value.trimmed(), -1);
        return 0;
    case AttributeId::beginresponsetime:
    case AttributeId::responsetime:
        beginResponseTimeExpression = new Expression(this, value.trimmed(), -1);
        return 0;
    case AttributeId::correctresponse:
        // A new set is made so that the trial's own setting replaces the inherited correct
        // responses instead of adding to them. validValues has to be pointed at the new set, or it
        // would go on using the previous one.
        correctValues = new CorrectResponseValues(this);
        if (validValues)
            validValues->correctValues = correctValues;
        return parseResponseValues(value, *correctValues, inputDevice.kind);
    case AttributeId::draw:
        return parseDraw(value, drawStimulus);
    case AttributeId::dropsources:
        return parseDragDropStimuli(value, dropSources);
    case AttributeId::droptargets:
        return parseDragDropStimuli(value, dropTargets);
    case AttributeId::stimulusframes:
    case AttributeId::stimulustimes:
    case AttributeId::frames:
        // The three attribute names fill the same frame list, so a second one of any of them is
        // refused and the first stays in force.
        if (framesDefined) {
            scriptError(QStringLiteral("Stimulus sequence already defined."));
            return -1;
        }
        framesDefined = true;
        // The text and the attribute are stored before parsing because parseFrames and setEventSet
        // read them from the members. The text also lets resetstimulusframes build the list again
        // later.
        framesText = value;
        framesAttribute = setting.id;
        return parseFrames();
    case AttributeId::inputdevice: {
        Script* script = currentScript;
        const int result = parseInputDevice(value, inputDevice);
        // Inherited response sets were made for the default device. If the trial uses another
        // kind, they are replaced by empty ones; without defaults the kind compared with is -1.
        // Response settings parsed before this point are dropped by the same step.
        const int defaultKind = script && script->defaults ? script->defaults->inputDevice.kind : -1;
        if (inputDevice.kind != defaultKind)
            createResponseValues();
        return result;
    }
    case AttributeId::inputmask:
        return parseInputMask(value, inputMask);
    case AttributeId::iscorrectresponse:
        return parseExpressionList(value, isCorrectExpressions);
    case AttributeId::isvalidresponse:
        return parseExpressionList(value, isValidExpressions);
    case AttributeId::undodraw:
        return parseExpressionList(value, undoDrawExpressions);
    case AttributeId::monkeyresponse:
        return parseMonkeyResponse(value, monkeyResponses);
    case AttributeId::numframes: {
        int number = numFrames;
        const int result = readIntegerInRange(value, 0, 1, 2147483647, number);
        if (result < 0)
            return result;
        // Every position is made before the frames are read.
        if (number > maxNumberRangeSpan) {
            scriptErrorArg(parsertext::notValidSetting(), value.trimmed());
            return -1;
        }
        // Assigned only after both checks, so a setting that is refused leaves the earlier count
        // in place.
        numFrames = number;
        return result;
    }
    case AttributeId::pretrialpause:
        preTrialPauseExpression->setText(value);
        return 0;
    case AttributeId::posttrialpause:
        postTrialPauseExpression->setText(value);
        return 0;
    case AttributeId::pretrialsignal:
        return parsePortSignal(value, _preTrialSignalDevice, _preTrialSignal);
    case AttributeId::posttrialsignal:
        return parsePortSignal(value, _postTrialSignalDevice, _postTrialSignal);
    case AttributeId::responseinterrupt: {
        int index = -1;
        const int result =
            checkTrailingText(value, readKeywordSetting(value, 0, responseInterruptNames, responseInterruptNameCount, index), -1);
        // false, frames, immediate, trial, true
        static const std::int32_t modes[] = {InterruptFrames, InterruptFrames, InterruptImmediate, InterruptTrial,
                                             InterruptImmediate};
        // The table is indexed by the keyword's place in responseInterruptNames, so the two must
        // keep the same order: trial is index 3 and gives InterruptTrial. If no keyword was found,
        // index is still -1 and the mode stays as it was.
        if (index >= 0)
            responseInterrupt = modes[index];
        return result;
    }
    case AttributeId::responsemessage: {
        auto* feedback = new ResponseFeedback(this);
        // Appended before its text is parsed, so the entry is in the list even when parsing fails.
        // collectStimuli copes with an entry whose stimulus is null.
        responseMessages.append(feedback);
        return parseResponseMessage(value, *feedback);
    }
    case AttributeId::responsetrial: {
        ResponseTrialEntry entry;
        entry.values = new CorrectResponseValues(this);
        const int result = parseResponseTrial(value, entry);
        // The entry is added whatever the parse result. branchTarget skips entries that have no
        // trial.
        responseTrials.append(entry);
        return result;
    }
    case AttributeId::trialcode:
        return parseTrialCode(value);
    case AttributeId::trialdata:
        return parseTrialData(value, trialData);
    case AttributeId::trialduration:
        trialDurationExpression = new Expression(this, value.trimmed(), -1);
        return 0;
    case AttributeId::validkeys:
    case AttributeId::validresponse:
        // As with the correct responses, a new set drops the inherited values; it is linked to the
        // correct set in force at this point.
        validValues = new ValidResponseValues(this, correctValues);
        return parseResponseValues(value, *validValues, inputDevice.kind);
    default:
        return Event::parseAttribute(setting);
    }
}

int Trial::parseTrialCode(const QString& value)
{
    QString text;
    const int end = readQuotedText(value, 0, text);
    if (end < 0)
        return -1;
    // Stored before the rest of the value is checked, so the code stays set even if text after the
    // closing quote is reported.
    trialCodeText = text;
    return checkTrailingText(value, end, -1);
}

int Trial::parseFrames()
{
    // A zero-based position for the start of responding. The value -1 stands for no setting and
    // makes begin + 1 equal to 0, which leaves the frame count below unchanged.
    std::int64_t begin = -1;
    ExpressionValue number;
    // A begin frame takes precedence over a begin time; the time is used only if there is no frame
    // expression or it fails to evaluate. Script frames count from 1, so frame 5 becomes position
    // 4, and 0 or less is held at position 0. A time needs no such shift because msToFrames
    // already gives a position.
    if (beginResponseFrameExpression && beginResponseFrameExpression->evaluate(number))
        begin = qMax<std::int64_t>(number.toInt64() - 1, 0);
    else if (beginResponseTimeExpression && beginResponseTimeExpression->evaluate(number))
        begin = msToFrames(number.toInt64());
    std::int64_t count = numFrames;
    // A positive numFrames is taken as it is, and only otherwise are the events in the text
    // counted. Since numFrames is overwritten below, a second parse would reuse the old count
    // unless it is first set back to 0.
    if (count <= 0) {
        count = countEvents(framesText, framesAttribute);
        // The pre-scan has reported what is wrong with the list.
        if (count <= 0)
            return -1;
    }
    // The list must reach the frame where responding begins. With three events and
    // beginresponseframe 5, begin is 4 and the count becomes max(3, 5) = 5, so position 4 exists.
    count = qMax<std::int64_t>(count, begin + 1);
    if (count > maxNumberRangeSpan) {
        scriptErrorArg(parsertext::notValidSetting(), framesText.trimmed());
        return -1;
    }
    numFrames = int(count);
    // Empties the list and makes one null slot per frame, so anything put there earlier is gone
    // before the text is read.
    resizeEventSets(eventSets, numFrames);
    Script* script = currentScript;
    if (!script)
        return -1;
    return parseEventList(this, eventSets, framesText, script->stimulusLookup);
}

void Trial::setEventSet(QList<VTSet*>& list, VTSet* set, int number)
{
    // In a stimulustimes list the numbers are milliseconds. They are turned into frame numbers
    // counting from 1, hence the + 1: a time that converts to position 0 is handed on as frame 1.
    // Negative numbers pass through unconverted.
    if (framesAttribute == AttributeId::stimulustimes && number >= 0)
        number = int(msToFrames(number) + 1);
    Event::setEventSet(list, set, number);
}

bool Trial::resizeEventSets(QList<VTSet*>& list, int count)
{
    // A count over the limit leaves the list untouched. Otherwise the old contents are not carried
    // over: every slot starts as null, which stands for a frame without stimuli.
    if (count > maxNumberRangeSpan)
        return false;
    list.clear();
    for (int i = 0; i < count; ++i)
        list.append(nullptr);
    return true;
}

VTSet* Trial::createSet()
{
    // Used by insertFrameStimulus for slots that are still empty, so frames added while the script
    // runs have the same type as other sets made through this method.
    return new Frame;
}

bool Trial::addElement(Element* element)
{
    // Each stimulus is recorded once however many frames use it. Other elements are ignored, yet
    // the result is still true.
    if (Stimulus* stimulus = stimulusOf(element)) {
        if (!memberStimuli.contains(stimulus))
            memberStimuli.append(stimulus);
    }
    return true;
}

void Trial::setResponseMode(int mode)
{
    Event::setResponseMode(mode);
    if (!validValues)
        return;
    // The valid set keeps its own copy of the mode, which validate reads. Modes 0 and 1 let it
    // accept any response; mode 4 lets it accept any response as well as none.
    validValues->responseMode = mode;
    if (mode == 0 || mode == 1)
        validValues->anyResponse = true;
    else if (mode == 4) {
        validValues->noResponse = true;
        validValues->anyResponse = true;
    }
}

void Trial::setName(const QString& name)
{
    Event::setName(name);
    // The name serves as the code until a trialcode setting replaces it. declaredTrialCode depends
    // on this to tell an unparsed code from a parsed one.
    trialCodeText = name;
}

void Trial::validate()
{
    Event::validate();
    Script* script = currentScript;
    const QString code = trialCode();
    currentAttribute = QStringLiteral("trialcode");
    if (script) {
        // Every trial compared with every other would make a long script's build quadratic; the
        // index, made once a build, finds the trials with this code in the order of the map.
        TrialCodeIndex*& index = script->trialCodeIndex;
        // The index hangs on the script and is shared by its trials. It is made anew when there is
        // none yet or when it was built for a different state of the trial map.
        if (!index || !index->isFor(script->trialMap)) {
            delete index;
            TrialCodeIndex::Reader reader;
            reader.trialOf = trialOfEntry;
            reader.codeOf = declaredTrialCode;
            index = new TrialCodeIndex(script->trialMap, reader);
        }
        // This trial's code may differ from the one indexed earlier, so its entry is brought up to
        // date before the lookup.
        index->refresh(this);
        for (Trial* trial : index->sharing(code, this)) {
            // The codes are compared again as they stand now, ignoring case, so "Block" and
            // "block" count as the same. A shared code gives a warning and not an error.
            if (declaredTrialCode(trial).compare(code, Qt::CaseInsensitive) == 0)
                scriptWarningArg(QStringLiteral("This code is also used by trial '%1'."), trial->name());
        }
    }
    currentAttribute.clear();

    const int mode = ownResponse ? ownResponse->mode : -1;
    // Only one way of limiting the trial's time may be used: timeout, trialduration or
    // responsemode=timeout. The checks are chained, so a trial that uses all three gets just the
    // first message.
    if (timeoutExpression && trialDurationExpression)
        scriptError(QStringLiteral("Timeout and trialduration can not both be specified."));
    else if (timeoutExpression && mode == 5)
        scriptError(QStringLiteral("Timeout and responsemode=timeout can not both be specified."));
    else if (trialDurationExpression && mode == 5)
        scriptError(QStringLiteral("Trialduration and responsemode=timeout can not both be specified."));

    // Catches a trial that would have no way to end. It is reported when the valid set does not
    // accept any response and either expects none or defines none, no expression judges the
    // response, and neither a timeout nor a trial duration is set. Open-ended trials and an own
    // response of mode 4 are exempt.
    if (validValues && !validValues->acceptsAny()
        && (validValues->noResponse || validValues->responseMode == 4
            || validValues->definedCount(this, inputDevice.kind) == 0)
        && isValidExpressions.isEmpty() && isCorrectExpressions.isEmpty() && !timeoutExpression
        && !trialDurationExpression && !(ownResponse && ownResponse->timeout) && mode != 4
        && m_typeId != ElementType::openended)
        scriptError(QStringLiteral("'No response' can not be specified unless the trial has a timeout."));

    if (m_typeId == ElementType::namingtrial && mode == 1)
        scriptError(QStringLiteral("'Anyreseponse' is not a valid setting for a namingtrial."));

    // Cleared first so that validating again does not keep phrases of earlier settings. When
    // speech is in use, the texts and values of both response sets are merged, leaving out blank
    // and repeated phrases.
    speechPhrases.clear();
    if (Manager::instance() && Manager::instance()->useSpeech) {
        for (ResponseValues* set : {static_cast<ResponseValues*>(validValues), static_cast<ResponseValues*>(correctValues)}) {
            if (!set)
                continue;
            QStringList phrases = set->texts;
            for (const ExpressionValue& value : qAsConst(set->values))
                phrases.append(value.toString());
            for (const QString& phrase : qAsConst(phrases)) {
                if (!phrase.trimmed().isEmpty() && !speechPhrases.contains(phrase))
                    speechPhrases.append(phrase);
            }
        }
    }
    currentAttribute = QStringLiteral("dropsources");
    for (VisualStimulus* source : qAsConst(dropSources)) {
        if (source && source->hasAnimations())
            scriptErrorArg(QStringLiteral("Stimulus '%1' can not be a drag/drop source because it is animated."),
                           source->name());
    }
    currentAttribute.clear();
}

// Works in two steps. The trial's own response and each member stimulus first gather their
// selectors into themselves, and these are merged into this trial's list. That list is then merged
// into the receiver, unless it is null or this trial. A selector shared by several stimuli is
// listed once.
void Trial::collectSelectors(Element* into)
{
    QList<Element*> sources;
    if (ownResponse)
        sources << ownResponse;
    for (Stimulus* stimulus : qAsConst(memberStimuli))
        sources << stimulus;
    for (Element* source : qAsConst(sources)) {
        source->collectSelectors(source);
        for (Element* selector : qAsConst(source->selectors)) {
            if (!selectors.contains(selector))
                selectors.append(selector);
        }
    }
    if (into && into != this) {
        for (Element* selector : qAsConst(selectors)) {
            if (!into->selectors.contains(selector))
                into->selectors.append(selector);
        }
    }
}

// Passes the member stimuli and those of the response messages to the enclosing event, each once.
// Nothing happens if the receiver is not an event or is this trial itself.
void Trial::collectStimuli(Element* into)
{
    auto* event = dynamic_cast<Event*>(into);
    if (!event || event == this)
        return;
    const auto add = [&](Element* element) {
        if (Stimulus* stimulus = stimulusOf(element)) {
            if (!event->stimuli.contains(stimulus))
                event->stimuli.append(stimulus);
        }
    };
    for (Stimulus* stimulus : qAsConst(memberStimuli))
        add(stimulus);
    for (ResponseFeedback* feedback : qAsConst(responseMessages))
        add(feedback->stimulus);
}

int Trial::selectedCount()
{
    // Summed over member stimuli and not over frames, so a stimulus shown in several frames is
    // counted once.
    int count = 0;
    for (Stimulus* stimulus : qAsConst(memberStimuli))
        count += stimulus->selectedCount();
    return count;
}

int Trial::unselectedCount()
{
    int count = 0;
    for (Stimulus* stimulus : qAsConst(memberStimuli))
        count += stimulus->unselectedCount();
    return count;
}

// ---- Response checks -----------------------------------------------------------------------------

bool Trial::evaluateIsValidResponse()
{
    // Without expressions there is no objection, so the answer is true. Otherwise one true
    // expression is enough, and one that fails to evaluate counts as false.
    if (isValidExpressions.isEmpty())
        return true;
    bool any = false;
    for (Expression* expression : qAsConst(isValidExpressions)) {
        ExpressionValue value;
        // The loop does not stop at the first true result, so every expression is evaluated for
        // each response.
        if (expression && expression->evaluate(value) && value.toBool())
            any = true;
    }
    return any;
}

bool Trial::evaluateIsCorrectResponse()
{
    // An empty list gives false here, unlike in evaluateIsValidResponse. isCorrectResponse
    // therefore asks hasIsCorrectResponse before it lets this result count.
    bool any = false;
    for (Expression* expression : qAsConst(isCorrectExpressions)) {
        ExpressionValue value;
        if (expression && expression->evaluate(value) && value.toBool())
            any = true;
    }
    return any;
}

bool Trial::isValidResponse(const ResponseRecord& record)
{
    const bool defined = (validValues && validValues->isDefined()) || (correctValues && correctValues->isDefined());
    const bool valid = evaluateIsValidResponse();
    // Its result plays no part in validity; the call only makes sure the iscorrectresponse
    // expressions run for a response that may be rejected below.
    evaluateIsCorrectResponse();
    // With neither defined values nor expressions, the valid set alone decides, which lets its
    // accept-any and no-response settings take effect.
    if (!defined && !hasIsValidResponse() && !hasIsCorrectResponse())
        return validValues && validValues->matches(this, record, inputDevice.kind);
    Script* script = currentScript;
    const bool monkeyMode = script && script->monkeyMode >= Script::RunModeMonkey;
    Response* settings = responseSettings();
    // In a monkey run, a response turned down by the isvalidresponse expressions makes the monkey
    // respond again. This is left out when the effective response mode is 4.
    if (monkeyMode && !valid && !(settings && settings->mode == 4) && script->monkey)
        script->monkey->respond(this, inputDevice, validValues);
    // Defined values and expressions must both agree. If only expressions are given, this test is
    // skipped and they decide alone.
    if (defined && !(validValues && validValues->matches(this, record, inputDevice.kind)))
        return false;
    return valid;
}

bool Trial::isCorrectResponse(const ResponseRecord& record)
{
    // With no correct values defined, the expressions decide; with no expressions either, no
    // response is correct.
    if (!correctValues || !correctValues->isDefined())
        return hasIsCorrectResponse() && evaluateIsCorrectResponse();
    const bool matched = correctValues->matches(this, record, inputDevice.kind);
    if (!hasIsCorrectResponse())
        return matched;
    // The expressions stand first so that they are evaluated even when the values did not match.
    // Both must hold for a correct response.
    return evaluateIsCorrectResponse() && matched;
}

bool Trial::isKeyboardInput()
{
    return inputDevice.kind == InputKind::Keyboard;
}

bool Trial::hasIsValidResponse()
{
    return !isValidExpressions.isEmpty();
}

bool Trial::hasIsCorrectResponse()
{
    return !isCorrectExpressions.isEmpty();
}

Element* Trial::branchTarget()
{
    // A /branch result takes precedence over /responsetrial.
    if (Element* target = Event::branchTarget())
        return target;
    // A /branch that ended the search with notrial leaves no target and no /responsetrial either.
    if (branchSearchEnded)
        return nullptr;
    Input* input = g_input;
    if (!input)
        return nullptr;
    for (const ResponseTrialEntry& entry : qAsConst(responseTrials)) {
        // Entries are tried in the order they were added and the first match wins. The target is
        // also stored in cachedBranchTarget.
        if (entry.trial && entry.values && entry.values->matches(this, input->record(), inputDevice.kind)) {
            cachedBranchTarget = entry.trial;
            return entry.trial;
        }
    }
    return nullptr;
}

// Success without an element means that a branch applied but named no trial. The flag tells
// branchTarget to stop there and not go on to the /responsetrial entries.
bool Trial::branchElement(Expression& expression, Element*& out)
{
    const bool result = Event::branchElement(expression, out);
    if (result && !out)
        branchSearchEnded = true;
    return result;
}

// ---- ResponseEvent -------------------------------------------------------------------------------

QList<VisualStimulus*> Trial::shownStimuli()
{
    QList<VisualStimulus*> shown;
    for (Stimulus* stimulus : qAsConst(trialStimuli)) {
        auto* visual = dynamic_cast<VisualStimulus*>(stimulus);
        // Stimuli that are not visual, or that have no width or height, take up no area and are
        // left out.
        if (visual && visual->width > 0 && visual->height > 0)
            shown << visual;
    }
    return shown;
}

bool Trial::stimulusBounds(VisualStimulus* stimulus, Rect& bounds)
{
    // On false, bounds keeps whatever the caller had in it.
    if (!stimulus)
        return false;
    bounds = stimulus->rectangle();
    return true;
}

QStringList Trial::stimulusItems(Stimulus* stimulus)
{
    QStringList items;
    if (!stimulus)
        return items;
    for (int i = 0; i < stimulus->itemCount(); ++i) {
        QString text;
        // Items that can not be read are skipped, so a place in the returned list need not equal
        // the item's number in the stimulus.
        if (stimulus->getItem(i, text))
            items << text;
    }
    return items;
}

QString Trial::currentItem(Stimulus* stimulus)
{
    QString text;
    if (stimulus)
        stimulus->currentItem(text);
    return text;
}

Stimulus* Trial::randomDropTarget(VisualStimulus* dragged)
{
    // Candidates come from the droptargets setting and from member stimuli marked as drop targets
    // themselves. The contains test keeps a stimulus found in both from being drawn twice as
    // often, and the dragged stimulus is never its own target.
    QList<VisualStimulus*> targets;
    for (VisualStimulus* target : qAsConst(dropTargets)) {
        if (target && target != dragged)
            targets << target;
    }
    for (Stimulus* stimulus : qAsConst(memberStimuli)) {
        auto* visual = dynamic_cast<VisualStimulus*>(stimulus);
        if (visual && visual != dragged && visual->isDropTarget() && !targets.contains(visual))
            targets << visual;
    }
    // Must come before the draw, since the remainder by a size of 0 is undefined.
    if (targets.isEmpty())
        return nullptr;
    return targets.at(MonkeyBase::drawR() % targets.size());
}

VisualStimulus* Trial::randomDragSource(VisualStimulus* target)
{
    QList<VisualStimulus*> sources;
    const auto add = [&](VisualStimulus* source) {
        // Leaves out the target itself, a source already listed and one that already lies over the
        // target, which would not need dragging there.
        if (source && source != target && !sources.contains(source) && !source->isOver(target))
            sources << source;
    };
    for (VisualStimulus* source : qAsConst(dropSources))
        add(source);
    for (Stimulus* stimulus : qAsConst(memberStimuli)) {
        auto* visual = dynamic_cast<VisualStimulus*>(stimulus);
        if (visual && visual->dropSourceSetting())
            add(visual);
    }
    if (sources.isEmpty())
        return nullptr;
    return sources.at(MonkeyBase::drawR() % sources.size());
}

ResponseValues* Trial::correctResponses()
{
    return correctValues;
}

Response* Trial::effectiveResponse()
{
    return responseSettings();
}

// ---- Properties and functions --------------------------------------------------------------------

void Trial::registerProperties()
{
    Event::registerProperties();
    // The properties registered with true have no case in setProperty, while those registered with
    // false below can be both read and written. A property moved between the groups needs its case
    // there added or removed.
    for (int id : {PropertyId::altlatency, PropertyId::correct, PropertyId::error, PropertyId::inwindow,
                   PropertyId::lastdroplatency, PropertyId::lastdropsource, PropertyId::lastdroptarget,
                   PropertyId::latency})
        registerProperty(id, true, -1, -1);
    for (int id : {PropertyId::beginresponseframe, PropertyId::beginresponsetime, PropertyId::inputmask,
                   PropertyId::posttrialpause, PropertyId::pretrialpause, PropertyId::trialduration,
                   PropertyId::trialcode})
        registerProperty(id, false, -1, -1);
    // Each of these ids has a case in callFunction, and a new function needs an entry in both
    // places.
    for (int id : {FunctionId::clearstimulusframes, FunctionId::insertstimulusframe, FunctionId::insertstimulustime,
                   FunctionId::removestimulusframe, FunctionId::removestimulustime, FunctionId::resetstimulusframes,
                   FunctionId::setstimulusframe, FunctionId::setstimulustime, FunctionId::stimulusframe,
                   FunctionId::stimulustime})
        registerMemberFunction(id);
}

bool Trial::getProperty(const Property& property, ExpressionValue& out)
{
    // An expression that was never set reads as 0 and counts as success. Otherwise the caller
    // learns whether the evaluation succeeded.
    const auto expressionValue = [&](Expression* expression) {
        if (expression)
            return expression->evaluate(out);
        out.setInt(0);
        return true;
    };
    switch (property.id()) {
    case PropertyId::altlatency:
        out.setInt64(altLatency);
        return true;
    case PropertyId::beginresponseframe:
        // The stored position counts from 0 while scripts count frames from 1.
        out.setInt64(responseBeginFrame(-1) + 1);
        return true;
    case PropertyId::beginresponsetime:
        out.setInt64(responseBeginTime());
        return true;
    case PropertyId::correct:
        out.setBool(correct);
        return true;
    case PropertyId::error:
        out.setBool(!correct);
        return true;
    case PropertyId::inputmask:
        out.setInt(inputMask);
        return true;
    case PropertyId::inwindow:
        out.setBool(inWindow);
        return true;
    case PropertyId::lastdroplatency:
        out.setInt64(g_input ? g_input->dragDuration() : 0);
        return true;
    case PropertyId::lastdropsource:
        out.setQuotedString(lastDropSource ? lastDropSource->name() : QString());
        return true;
    case PropertyId::lastdroptarget:
        out.setQuotedString(lastDropTarget ? lastDropTarget->name() : QString());
        return true;
    case PropertyId::latency:
        out.setInt64(latency);
        return true;
    case PropertyId::posttrialpause:
        return expressionValue(postTrialPauseExpression);
    case PropertyId::pretrialpause:
        return expressionValue(preTrialPauseExpression);
    case PropertyId::trialduration:
        return expressionValue(trialDurationExpression);
    case PropertyId::trialcode:
        // Falls back to the display name and then to the name, so the property is not left empty
        // when a script sets the code to an empty text.
        out.setQuotedString(!trialCodeText.isEmpty() ? trialCodeText
                                                      : (displayName().isEmpty() ? name() : displayName()));
        return true;
    default:
        return Event::getProperty(property, out);
    }
}

bool Trial::setProperty(const Property& property, const ExpressionValue& value)
{
    // Takes the pointer by reference so that an expression made here ends up in the trial's
    // member. An existing one is given the new value and stays the same object.
    const auto write = [&](Expression*& expression) {
        if (!expression) {
            expression = new Expression(this, value);
            return true;
        }
        return expression->setValue(value);
    };
    switch (property.id()) {
    case PropertyId::beginresponseframe:
        return write(beginResponseFrameExpression);
    case PropertyId::beginresponsetime: {
        write(beginResponseTimeExpression);
        // The begin time is also written as a frame because parseFrames asks the frame expression
        // first, and a frame set earlier would otherwise override the new time.
        const ExpressionValue frames(ExpressionValue().setInt64(msToFrames(value.toInt64())));
        if (!beginResponseFrameExpression) {
            beginResponseFrameExpression = new Expression(this, frames);
            return true;
        }
        return beginResponseFrameExpression->setValue(frames);
    }
    case PropertyId::inputmask:
        // Keeps the low eight bits only: 257 is stored as 1 and -1 as 255.
        inputMask = std::uint8_t(value.toInt64() & 0xFF);
        return true;
    case PropertyId::posttrialpause:
        return write(postTrialPauseExpression);
    case PropertyId::pretrialpause:
        return write(preTrialPauseExpression);
    case PropertyId::trialduration:
        return write(trialDurationExpression);
    case PropertyId::trialcode:
        trialCodeText = value.toString();
        return true;
    default:
        return Event::setProperty(property, value);
    }
}

bool Trial::insertFrameStimulus(Stimulus* stimulus, std::int64_t position)
{
    // The position counts from 0. The check also bounds how far the list can grow below and keeps
    // the casts to int within range.
    if (!isPositionInRange(position))
        return false;
    // Fills the gap up to the position with empty frames. With two frames and position 4, three
    // null slots are added and the size becomes 5.
    while (eventSets.size() <= position)
        eventSets.append(nullptr);
    VTSet*& slot = eventSets[int(position)];
    if (!slot) {
        slot = createSet();
        slot->selectionMode = Counter::ModeConstant;
    } else if (slot->selectionMode != Counter::ModeConstant && slot->selectionMode != Counter::ModeSequence) {
        // A frame that drew one item of several now shows all of them.
        slot->selectionMode = Counter::ModeSequence;
    }
    slot->appendItem(stimulus);
    // A slot made above starts in constant mode with one stimulus. A second stimulus switches it
    // to sequence, so that both are shown.
    if (slot->items.size() > 1 && slot->selectionMode == Counter::ModeConstant)
        slot->selectionMode = Counter::ModeSequence;
    // A frame of several stimuli walks them from its first when the trial is prepared.
    if (!slot->currentItem && slot->selectionMode != Counter::ModeSequence)
        slot->currentItem = stimulus;
    // Makes the stimulus a member, so the selector, stimulus and count methods include it. The
    // remove and clear functions only touch the frames and leave this membership in place.
    if (!memberStimuli.contains(stimulus))
        memberStimuli.append(stimulus);
    return true;
}

// Serves the frame and the time form of each function with the same code, which differ only in how
// positionOf reads the number. The result is 0 unless a function sets it, and the return value
// tells whether the arguments were usable.
int Trial::callFunction(int functionId, const QList<ExpressionValue>& arguments, ExpressionValue& result)
{
    result.setInt(0);
    const bool byTime = functionId == FunctionId::insertstimulustime || functionId == FunctionId::removestimulustime
        || functionId == FunctionId::setstimulustime || functionId == FunctionId::stimulustime;
    // A frame number n stands at position n - 1, a time t at position msToFrames(t); -1 for one below
    // the first position.
    const auto positionOf = [&](const ExpressionValue& value) -> std::int64_t {
        const std::int64_t number = value.toInt64();
        if (byTime)
            return number < 0 ? -1 : msToFrames(number);
        return number < 1 ? -1 : number - 1;
    };
    switch (functionId) {
    case FunctionId::clearstimulusframes:
        // Only the frames go; framesText is kept, so resetstimulusframes can bring the scripted
        // sequence back.
        eventSets.clear();
        return ExpressionOk;
    case FunctionId::insertstimulusframe:
    case FunctionId::insertstimulustime:
    case FunctionId::setstimulusframe:
    case FunctionId::setstimulustime: {
        if (arguments.size() != 2)
            return ExpressionWrongArgumentCount;
        Stimulus* stimulus = stimulusOf(dynamic_cast<Element*>(arguments.at(0).element()));
        if (!stimulus)
            return ExpressionInvalidArgument;
        const std::int64_t position = positionOf(arguments.at(1));
        if (!isPositionInRange(position))
            return ExpressionOutOfRange;
        // The set functions empty the slot first, the insert functions add to it. If a frame holds
        // B and C, setting A leaves only A, while inserting A gives B, C, A. Past the end of the
        // list there is nothing to empty, and insertFrameStimulus extends it.
        if ((functionId == FunctionId::setstimulusframe || functionId == FunctionId::setstimulustime)
            && position < eventSets.size())
            eventSets[int(position)] = nullptr;
        return insertFrameStimulus(stimulus, position) ? ExpressionOk : ExpressionOutOfRange;
    }
    case FunctionId::removestimulusframe:
    case FunctionId::removestimulustime: {
        if (arguments.size() != 1)
            return ExpressionWrongArgumentCount;
        const std::int64_t position = positionOf(arguments.at(0));
        // The slot is set to null and not taken out of the list, so later frames keep their
        // positions. Removing a frame that does not exist is no error.
        if (position >= 0 && position < eventSets.size())
            eventSets[int(position)] = nullptr;
        return ExpressionOk;
    }
    case FunctionId::resetstimulusframes:
        eventSets.clear();
        framesDefined = false;
        // With 0 here, parseFrames counts the events in the text again and does not reuse the
        // count of the earlier parse. framesDefined is set again only if there is a text to parse.
        numFrames = 0;
        if (!framesText.isEmpty()) {
            framesDefined = true;
            parseFrames();
        }
        return ExpressionOk;
    case FunctionId::stimulusframe:
    case FunctionId::stimulustime: {
        if (arguments.size() != 1)
            return ExpressionWrongArgumentCount;
        const std::int64_t position = positionOf(arguments.at(0));
        Element* first = nullptr;
        // A position outside the list, an empty slot and a set without items all give a null
        // element and still return ExpressionOk. For a frame of several stimuli the first one is
        // returned.
        if (position >= 0 && position < eventSets.size()) {
            if (VTSet* set = eventSets.at(int(position)))
                first = set->items.isEmpty() ? nullptr : set->items.first();
        }
        result.setElement(first);
        return ExpressionOk;
    }
    default:
        return Event::callFunction(functionId, arguments, result);
    }
}

void Trial::setFirstFrameStimulus(Stimulus* stimulus)
{
    // The first frame must exist and still be empty. Otherwise a script error is reported and the
    // frames stay as they are, so a stimulus from the frame list is never overwritten here.
    if (eventSets.isEmpty()) {
        scriptErrorNumbers(QStringLiteral("Illegal reference to event %1: Element has only %2 events."), 1, 0);
        return;
    }
    if (eventSets.at(0)) {
        scriptErrorNumber(QStringLiteral("Redefinition of event %1."), 1);
        return;
    }
    insertFrameStimulus(stimulus, 0);
}

} // namespace vortelan
