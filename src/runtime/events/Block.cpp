/*
 * Runs one block and holds its state. run() calls prepare() to reset statistics and selections,
 * then walks the positions of eventSets, asking nextTrial() for a trial on each turn, and leaves
 * through endBlock(), which fires the end expressions, shows the feedback and releases the
 * background stimuli. listPosition, trialCount, currentTrial and lastTrial link these steps, while
 * the abort flags and the current block are kept in the Script. The collecting methods gather the
 * selectors and stimuli of the response, the background and the member trials, and have to run
 * before the selections are reset.
 */
#include "runtime/events/Block.h"

#include "runtime/selection/Counter.h"
#include "runtime/events/Defaults.h"
#include "runtime/events/EventInstructions.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/model/Property.h"
#include "runtime/input/Response.h"
#include "runtime/model/Script.h"
#include "runtime/selection/Selector.h"
#include "runtime/input/Statistics.h"
#include "runtime/stimuli/ColorProperties.h"
#include "runtime/stimuli/Stimulus.h"
#include "runtime/events/Trial.h"
#include "runtime/selection/VTSet.h"
#include "runtime/display/RunWindow.h"
#include "runtime/display/WebBrowser.h"

namespace vortelan {

namespace {

// Passed with the line number in the assertion and run-failure reports below, so that they share
// one source name.
const QString blockFile = QStringLiteral("BlockElement");

// Gathers the selectors of source by two routes: collectSelectors() may put them straight into the
// target, or into the source's own list, which is then copied. Null is accepted on both sides, so
// callers pass an unset response untested.
void appendSelectorsOf(Element* source, Element* into)
{
    if (!source || !into)
        return;
    source->collectSelectors(into);
    // Stimuli collect into their own list; take theirs over as well.
    if (source == into)
        return;
    // A selector may already have come in by the first route. It must stay single, as
    // resetSelections() counts one draw for each entry of the list.
    for (Element* selector : qAsConst(source->selectors)) {
        if (selector && !into->selectors.contains(selector))
            into->selectors.append(selector);
    }
}

// Null is ignored, so callers can pass the result of a failed dynamic_cast directly, and a
// stimulus used in several places is listed once.
void appendStimulus(Event* into, Stimulus* stimulus)
{
    if (into && stimulus && !into->stimuli.contains(stimulus))
        into->stimuli.append(stimulus);
}

// A response element has no stimuli of its own but those of its response window.
void appendResponseStimuli(Event* into, const Response* response)
{
    if (!response || !response->window)
        return;
    const ResponseWindow* window = response->window;
    // An empty slot, or an element that is no stimulus, becomes null in the cast and is dropped by
    // appendStimulus().
    for (Element* element : {window->windowStimulus, window->hitStimulus, window->missStimulus})
        appendStimulus(into, dynamic_cast<Stimulus*>(element));
}

} // namespace

Block::Block(const QString& name, const QString& label, int type) : Event(name, label, type)
{
    initialize();
}

Block::Block(Element* parent, const QString& name, ElementCreationKind kind, int type)
    : Event(parent, name, kind, type)
{
    initialize();
}

Block::~Block() = default;

void Block::initialize()
{
    screenColor = ColorValue(this, 0xFFFFFFFFu);
    // Inside a constructor the call ends at Block's version in either spelling, so a derived class
    // has to register its own properties itself.
    Block::registerProperties();
}

// ---- Running -------------------------------------------------------------------------------------

bool Block::isAborted()
{
    // Without a current script there are no flags to read and the block counts as not aborted.
    // run() asks after the pre-instructions and after each pick that gives a trial.
    const Script* script = currentScript;
    if (!script)
        return false;
    const Script::AbortFlags& flags = script->abortFlags;
    return flags.abort || flags.skip || flags.experimentQuit || flags.blockQuit;
}

// The result turns false when prepare() or a trial fails, but the block still goes on; only a
// missing Script stops it at once. An aborted block returns true.
bool Block::run(int runBlockNumber, int)
{
    Script* script = currentScript;
    if (!script)
        return reportAssertion(QStringLiteral("currentScript failed"), __LINE__, blockFile);

    startTime = scriptClock();
    script->currentBlock = this;
    // A quit left over from an earlier block would otherwise end this one before its first trial.
    script->abortFlags.blockQuit = false;
    blockNumber = runBlockNumber;
    trialCount = 0;
    writeAuditEntry();

    // The Script gets a pointer to the member, not a copy, so a screen colour set by property
    // during the run is seen through it too.
    script->screenColor = &screenColor;
    clearAllScreens();

    bool result = true;
    if (!prepare()) {
        reportAssertion(QStringLiteral("prepare() failed"), __LINE__, blockFile);
        result = false;
    }
    // The pages come after prepare(), when the begin expressions have been evaluated.
    if (!preInstructions.isEmpty())
        instructionPages()->runPages(preInstructions);

    // An abort before the first trial ends the block as one inside the loop does, so that it does not
    // stay prepared with its selections and background stimuli of this run.
    const auto endAborted = [&]() {
        endBlock();
        currentTrial = nullptr;
        script->currentBlock = nullptr;
        return true;
    };
    if (isAborted())
        return endAborted();

    showBackgroundStimuli();

    listPosition = 1;
    // listPosition is 1-based, and a block without sets skips the loop. Say position 1 has a
    // non-sequence set and position 2 another: the first turn draws trial A, the second gets null
    // because A is current, which moves listPosition to 2, and the third draws from position 2
    // with no current trial. After the last position the increment passes eventSets.size() and
    // ends the loop.
    while (!eventSets.isEmpty()) {
        Trial* trial = nextTrial(currentTrial);
        currentTrial = trial;
        if (!trial) {
            ++listPosition;
            if (listPosition > eventSets.size())
                break;
            continue;
        }
        // The trial just picked is not run, though nextTrial() has already counted it.
        if (isAborted())
            return endAborted();
        // A skipped trial stays currentTrial, so the next call of nextTrial() treats it like one
        // that ran and a non-sequence position moves on instead of drawing again. The time-out and
        // stop tests below are passed over for it.
        if (trial->checkSkip())
            continue;
        lastTrial = trial;
        trial->positionInParent = std::int32_t(listPosition);
        if (!trial->run(blockNumber, trialCount)) {
            WebBrowser::reportRunFailure(
                QStringLiteral("_currentTrial->run(_nCurrentBlockNumber, _nCurrentTrialNumber) failed"), __LINE__,
                blockFile);
            // A failed trial marks the result, but the loop goes on with the next pick.
            result = false;
        }
        // Tested only after a trial has run, so a stop condition that already holds at the start
        // still lets one trial through.
        if (isTimedOut() || checkStop() || (m_parentEvent && m_parentEvent->checkStop()))
            break;
    }
    // After a break this still points at the trial that ran. With it cleared, the expressions
    // fired by endBlock() read the responses through lastTrial.
    currentTrial = nullptr;

    endBlock();
    // Counted after endBlock(), so the end expressions and the feedback see the run count without
    // this run. A block left through endAborted is not counted.
    ++statistics->runCount;
    ++totalStatistics->runCount;
    if (!postInstructions.isEmpty())
        instructionPages()->runPages(postInstructions);

    script->screenColor = script->defaults ? &script->defaults->screenColor : nullptr;
    clearAllScreens();
    script->currentBlock = nullptr;
    return result;
}

// Three cases: a cached branch target goes first, then a current trial continues only a sequence
// position, and with no current trial the position is drawn from afresh. Null tells run() to move
// to the next position.
Trial* Block::nextTrial(Trial* current)
{
    Trial* found = nullptr;
    if (current && current->cachedBranchTarget) {
        found = dynamic_cast<Trial*>(current->cachedBranchTarget);
        // A target is used once. The same trial object may be picked again later and would
        // otherwise repeat its old branch. A target that is not a trial gives null, which ends the
        // position.
        current->cachedBranchTarget = nullptr;
    } else if (current) {
        const VTSet* set = currentSet();
        if (!set || set->selectionMode != Counter::ModeSequence) {
            // Kept here because run() overwrites currentTrial with the null returned next.
            lastTrial = current;
            return nullptr;
        }
        found = selectFromList();
    } else {
        found = selectFromList();
    }
    if (!found)
        return nullptr;
    // Both counters step on each successful pick, before the abort and skip tests in run();
    // backUp() takes both back together.
    ++trialCount;
    if (Script* script = currentScript)
        ++script->trialNumber;
    // prepare() has already adopted the member trials. This catches a branch target from outside
    // them, and a member that another event has taken over since; its figures restart so that
    // those of two parents do not mix.
    if (found->parentEvent() != this) {
        found->setParentEvent(this);
        found->statistics->reset();
    }
    return found;
}

VTSet* Block::currentSet() const
{
    // With three sets, positions 1 to 3 give indexes 0 to 2, while 0 and 4 give null.
    if (listPosition < 1 || listPosition > eventSets.size())
        return nullptr;
    return eventSets.at(int(listPosition - 1));
}

Trial* Block::selectFromList()
{
    VTSet* set = currentSet();
    if (!set)
        return nullptr;
    Element* element = nullptr;
    // A false result is an error of the script. A true result without an element is none: it ends
    // the position quietly.
    if (!set->next(element)) {
        scriptError(QStringLiteral("The /trials command selected an element that was not a type of trial."));
        return nullptr;
    }
    if (!element || !element->isTrial())
        return nullptr;
    return dynamic_cast<Trial*>(element);
}

bool Block::prepare()
{
    // endBlock() clears the flag, so a second call within one run neither fires the begin
    // expressions again nor resets the figures.
    if (prepared)
        return true;
    // A survey has fired it already, before its abort test, so that it fires once per run.
    if (typeId() != ElementType::survey)
        fireEvent(AttributeId::onblockbegin);

    // Comes after the begin expressions, which can therefore still read the figures of the
    // previous run.
    statistics->reset();
    for (Trial* trial : qAsConst(memberTrials)) {
        trial->setParentEvent(this);
        trial->statistics->reset();
    }
    // Has to precede resetSelections(), which walks the selectors list filled here.
    collectSelectors(this);
    collectStimuli(this);
    resetSelections();

    bool result = true;
    for (int i = 0; i < backgroundStimuli.size(); ++i) {
        // Background elements are stored as named, so one of the wrong kind shows up only here.
        // The remaining ones are still prepared.
        auto* stimulus = dynamic_cast<Stimulus*>(backgroundStimuli.at(i));
        if (!stimulus || !stimulus->prepare()) {
            reportAssertion(QStringLiteral("_backgroundStimuli.at(i)->prepare() failed"), __LINE__, blockFile);
            result = false;
        }
    }

    currentTrial = nullptr;
    cachedBranchTarget = nullptr;
    // The time-out is evaluated once a run; it stays 0 without an expression or when the
    // evaluation fails.
    timeoutMs = 0;
    if (timeoutExpression) {
        ExpressionValue value;
        if (timeoutExpression->evaluate(value))
            timeoutMs = value.toInt64();
    }
    // Set even after a failed stimulus, so that endBlock() finds a prepared block to undo.
    prepared = true;
    return result;
}

void Block::resetSelections()
{
    for (VTSet* set : qAsConst(eventSets)) {
        if (set)
            set->restart();
    }
    // The trials' own sets restart as well, so that a trial does not carry its frame selections
    // over from an earlier run.
    for (Trial* trial : qAsConst(memberTrials)) {
        for (VTSet* set : qAsConst(trial->eventSets)) {
            if (set)
                set->restart();
        }
    }
    const Script* script = currentScript;
    // This is the Script's block count, not the blockNumber this block was run with.
    const int blockCount = script ? script->blockNumber : 0;
    for (Element* element : qAsConst(selectors)) {
        if (auto* selector = dynamic_cast<Selector*>(element))
            selector->countDraw(blockCount);
    }
}

// Ends a run on both the normal and the aborted way. The end expressions go first, so that the
// branching and the feedback after them can use what they set, and the response window adapts
// last, while the statistics of this run still stand.
void Block::endBlock()
{
    prepared = false;
    fireEvent(AttributeId::onblockend);
    branchTarget();
    clearAllScreens();
    showBlockFeedback();
    clearAllScreens();
    for (Element* element : qAsConst(backgroundStimuli)) {
        if (auto* stimulus = dynamic_cast<Stimulus*>(element))
            stimulus->release();
    }
    adaptResponseWindow();
}

void Block::showBackgroundStimuli()
{
    clearAllScreens();
    QList<Stimulus*> shown;
    for (Element* element : qAsConst(backgroundStimuli)) {
        if (auto* stimulus = dynamic_cast<Stimulus*>(element)) {
            stimulus->stage();
            stimulus->present();
            // Remembered for the redraw below, should presenting fail.
            shown.append(stimulus);
        }
    }
    // Without a display the stimuli have still been presented, which matters for those that are
    // not visual.
    GraphicsBase* display = currentGraphics;
    if (!display)
        return;
    if (!display->present(0) && display->recoverFromPresentFailure()) {
        clearAllScreens();
        for (Stimulus* stimulus : qAsConst(shown)) {
            // Only visual stimuli are repeated after a recovery; presenting a sound again would
            // play it twice.
            if (stimulus->isVisualStimulus()) {
                stimulus->stage();
                stimulus->present();
            }
        }
        display->present(0);
    }
    display->saveDrawingState();
}

QString Block::blockFeedbackText() const
{
    QString text;
    if (feedbackCorrect)
        text += QStringLiteral("\n\nPercent of Correct Responses:   %1%.\n\n\n").arg(statistics->percentCorrect);
    if (feedbackWindow)
        text += QStringLiteral("Percent of Responses in Window:   %1%.\n\n\n").arg(statistics->percentInWindow);
    // The 'g' format keeps six significant digits: 512.3456 is shown as 512.346.
    if (feedbackMeanLatency)
        text += QStringLiteral("Average Response Time:   %1 milliseconds.\n\n\n")
                    .arg(QString::number(statistics->meanLatency, 'g'));
    if (feedbackMedianLatency)
        text += QStringLiteral("Median Response Time:   %1 milliseconds.").arg(statistics->medianLatency);
    return text;
}

void Block::showBlockFeedback()
{
    // With no flag set the text would be empty, and an empty page would be run.
    if (!feedbackCorrect && !feedbackWindow && !feedbackMeanLatency && !feedbackMedianLatency)
        return;
    // A block cut short by an abort shows no summary: nobody is there to read it.
    const Script* script = currentScript;
    if (script && script->abortFlags.any())
        return;
    instructionPages()->runTextPage(blockFeedbackText());
}

void Block::adaptResponseWindow()
{
    constexpr int windowMode = 6;
    Response* chosen = nullptr;
    // The block's own response wins. The parent's is looked at only when the block has none set,
    // so a block response in another mode leaves the parent's window alone.
    if (ownResponse && ownResponse->mode != -1)
        chosen = response;
    else if (m_parentEvent && m_parentEvent->ownResponse && m_parentEvent->ownResponse->mode != -1)
        chosen = m_parentEvent->response;
    if (chosen && chosen->mode == windowMode && chosen->window)
        chosen->window->adapt(*statistics);
}

bool Block::backUp(bool* selected)
{
    if (selected)
        *selected = false;
    Script* script = currentScript;
    // Falls to 0 without a Script, which also keeps the branch below from using a null pointer.
    const std::int32_t scriptTrial = script ? script->trialNumber : 0;
    if (trialCount > 0 && scriptTrial > 0) {
        // The position moves before currentSet() is read, so it is the set stepped back to that is
        // asked for its previous item. From position 3 with 5 trials picked, this gives position 2
        // and 4 trials; position 1 stays 1.
        if (listPosition > 1)
            --listPosition;
        --script->trialNumber;
        --trialCount;
        VTSet* set = currentSet();
        const bool stepped = set && set->previous();
        if (selected)
            *selected = stepped;
        return true;
    }
    if (trialCount > 0)
        postScriptWarning(QStringLiteral("Attempt to backup when script current trial is %1").arg(scriptTrial));
    else
        postScriptWarning(QStringLiteral("Attempt to backup when current trial is %1").arg(trialCount));
    return false;
}

void Block::fireEvent(int attributeId)
{
    if (attributeId == AttributeId::onblockbegin)
        evaluateExpressions(blockBeginExpressions);
    else if (attributeId == AttributeId::onblockend)
        evaluateExpressions(blockEndExpressions);
    // The block's own expressions come first; other event ids go straight to the base class.
    Event::fireEvent(attributeId);
}

// ---- Responses of the trials ---------------------------------------------------------------------

Trial* Block::responseTrial() const
{
    return currentTrial ? currentTrial : lastTrial;
}

const QString& Block::responseText()
{
    Trial* trial = responseTrial();
    // The method returns a reference, so the fallback must be a string that outlives the call.
    return trial ? trial->responseText() : emptyText();
}

int Block::responseX()
{
    Trial* trial = responseTrial();
    // Without a trial to ask, the coordinates and the monitor read as -1.
    return trial ? trial->responseX() : -1;
}

int Block::responseY()
{
    Trial* trial = responseTrial();
    return trial ? trial->responseY() : -1;
}

int Block::responseMonitor()
{
    Trial* trial = responseTrial();
    return trial ? trial->responseMonitor() : -1;
}

// ---- Members and settings ------------------------------------------------------------------------

bool Block::addElement(Element* element)
{
    // A trial named at several positions is entered once, so prepare() resets it once. Other
    // elements are ignored without failing.
    if (auto* trial = dynamic_cast<Trial*>(element)) {
        if (!memberTrials.contains(trial))
            memberTrials.append(trial);
    }
    return true;
}

void Block::setEventSet(QList<VTSet*>& list, VTSet* set, int number)
{
    Event::setEventSet(list, set, number);
    if (!set)
        return;
    // A trial at several positions draws its frames' random orders for all of them.
    for (Element* element : qAsConst(set->items)) {
        // A trial listed at positions 1 and 3 passes here twice, and each of its frame sets counts
        // two uses.
        if (auto* trial = dynamic_cast<Trial*>(element)) {
            for (VTSet* frameSet : qAsConst(trial->eventSets)) {
                if (frameSet)
                    frameSet->addUse();
            }
        }
    }
}

void Block::collectSelectors(Element* into)
{
    if (!into)
        return;
    appendSelectorsOf(ownResponse, into);
    if (m_parentEvent)
        appendSelectorsOf(m_parentEvent->ownResponse, into);
    for (Element* stimulus : qAsConst(backgroundStimuli))
        appendSelectorsOf(stimulus, into);
    for (Trial* trial : qAsConst(memberTrials))
        appendSelectorsOf(trial, into);
}

void Block::collectStimuli(Element* into)
{
    auto* target = dynamic_cast<Event*>(into);
    // Only an event has a stimuli list to fill.
    if (!target)
        return;
    appendResponseStimuli(target, ownResponse);
    if (m_parentEvent)
        appendResponseStimuli(target, m_parentEvent->ownResponse);
    for (Element* element : qAsConst(backgroundStimuli))
        appendStimulus(target, dynamic_cast<Stimulus*>(element));
    for (Trial* trial : qAsConst(memberTrials))
        trial->collectStimuli(into);
}

void Block::applyDefaults()
{
    const Script* script = currentScript;
    const Defaults* defaults = script ? script->defaults : nullptr;
    if (!defaults)
        return;
    screenColor.assign(defaults->screenColor);
    // Marks the colour as taken over; parsing /screencolor clears the mark. Defaults have to be
    // applied before the attributes are parsed, or they would overwrite what the script set.
    screenColorFromDefaults = true;
    feedbackCorrect = defaults->blockFeedbackCorrect;
    feedbackWindow = defaults->blockFeedbackWindow;
    feedbackMeanLatency = defaults->blockFeedbackLatency;
    feedbackMedianLatency = defaults->blockFeedbackMedianLatency;
}

int Block::parseAttribute(AttributeSetting& setting)
{
    const QString& value = setting.value;
    switch (setting.id) {
    case AttributeId::bgstim:
        return parseBackgroundStimuli(value, backgroundStimuli);
    case AttributeId::blockfeedback:
        return parseBlockFeedback(value, feedbackMeanLatency, feedbackMedianLatency, feedbackCorrect, feedbackWindow);
    case AttributeId::correcttarget:
    case AttributeId::latencytarget:
        return parseLegacyTarget(setting.id, value, branchExpressions);
    case AttributeId::onblockbegin:
        return parseExpressionList(value, blockBeginExpressions);
    case AttributeId::onblockend:
        return parseExpressionList(value, blockEndExpressions);
    case AttributeId::postinstructions:
        return parseInstructionPages(value, postInstructions);
    case AttributeId::preinstructions:
        return parseInstructionPages(value, preInstructions);
    case AttributeId::screencolor:
        // Cleared before parsing, so even a colour that fails to parse counts as given.
        screenColorFromDefaults = false;
        return parseColor(value, screenColor);
    case AttributeId::trials: {
        Script* script = currentScript;
        // The list gets its full length first, so that the parser can fill sets in by position
        // number.
        if (!script || !resizeEventSets(eventSets, countEvents(value, setting.id)))
            return -1;
        return parseEventList(this, eventSets, value, script->trialLookup);
    }
    default:
        return Event::parseAttribute(setting);
    }
}

void Block::validate()
{
    Event::validate();
    // At run time a position without a set is merely passed over, so the gap has to be reported
    // here.
    reportFirstUnassignedPosition(QStringLiteral("trials"), QStringLiteral("trial"));
}

// ---- Properties ----------------------------------------------------------------------------------

void Block::registerProperties()
{
    Event::registerProperties();
    for (int id : {PropertyId::trialscount, PropertyId::currenttrialnumber, PropertyId::currentblocknumber})
        registerProperty(id, true, -1, -1);
    for (int id : {PropertyId::screencolor, PropertyId::screencolorred, PropertyId::screencolorgreen,
                   PropertyId::screencolorblue})
        registerProperty(id, false, -1, -1);
}

bool Block::getProperty(const Property& property, ExpressionValue& out)
{
    switch (property.id()) {
    case PropertyId::trialscount:
        out.setInt(eventSets.size());
        return true;
    case PropertyId::currenttrialnumber:
        out.setInt(trialCount);
        return true;
    case PropertyId::currentblocknumber:
        out.setInt(blockNumber);
        return true;
    default: {
        // A negative result means the id is no screen colour property and the base class is asked.
        // Otherwise 1 is success, and 0 fails without asking further.
        const int done = screenColorProperties.get(screenColor, property.id(), out);
        return done < 0 ? Event::getProperty(property, out) : done == 1;
    }
    }
}

bool Block::setProperty(const Property& property, const ExpressionValue& value)
{
    const int done = screenColorProperties.set(screenColor, property.id(), value);
    return done < 0 ? Event::setProperty(property, value) : done == 1;
}

} // namespace vortelan
