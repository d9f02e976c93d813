/*
 * Runs an experiment by walking its event list: a position yields at most one block, or a whole
 * series in sequence mode, and a block can pass control to another through its branch target.
 * run() drives this: prepare() links the blocks to the expt and gathers their stimuli,
 * selectFromList() supplies the next block, and endRun() closes a run that was not aborted.
 * Parsing has to fill the event list first. currentBlock is shared state, moved by the loop and
 * read by the response getters. Settings not handled here fall through to Event.
 */
#include "runtime/events/Expt.h"

#include "runtime/events/Block.h"
#include "runtime/selection/Counter.h"
#include "runtime/events/EventInstructions.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/model/Property.h"
#include "runtime/input/Response.h"
#include "runtime/model/Script.h"
#include "runtime/input/Statistics.h"
#include "runtime/stimuli/Stimulus.h"
#include "runtime/selection/VTSet.h"

namespace vortelan {

namespace {

const QString exptFile = QStringLiteral("Expt");

} // namespace

Expt::Expt(const QString& name, const QString& label) : Event(name, label, ElementType::expt)
{
    initialize();
}

Expt::Expt(Element* parent, const QString& name, ElementCreationKind kind)
    : Event(parent, name, kind, ElementType::expt)
{
    initialize();
}

Expt::~Expt() = default;

void Expt::initialize()
{
    m_groups.method = SubjectGroups::SubjectNumber;
    // Qualified because virtual dispatch does not reach a subclass during construction; a subclass
    // has to register its own additions itself.
    Expt::registerProperties();
}

// ---- Running -------------------------------------------------------------------------------------

bool Expt::isAborted() const
{
    const Script* script = currentScript;
    if (!script)
        return false;
    const Script::AbortFlags& flags = script->abortFlags;
    return flags.abort || flags.experimentQuit || flags.skip;
}

bool Expt::prepare()
{
    // Fired ahead of the prepared check, so the begin expressions run even when the rest is
    // already done, and ahead of the time-out's evaluation, which can therefore use values they
    // set.
    fireEvent(AttributeId::onexptbegin);
    if (prepared)
        return true;
    // Linked before any block runs, since blocks inherit unset settings through their parent.
    for (Block* block : qAsConst(memberBlocks))
        block->setParentEvent(this);
    collectStimuli(this);
    collectSelectors(this);
    // Zeroed first, so a missing or failing expression leaves 0 and not the limit of an earlier
    // run.
    timeoutMs = 0;
    if (timeoutExpression) {
        ExpressionValue value;
        if (timeoutExpression->evaluate(value))
            timeoutMs = value.toInt64();
    }
    prepared = true;
    currentBlock = nullptr;
    cachedBranchTarget = nullptr;
    return true;
}

bool Expt::run(int startBlock, int)
{
    Script* script = currentScript;
    if (!script)
        return reportAssertion(QStringLiteral("currentScript failed"), __LINE__, exptFile);

    startTime = scriptClock();
    // experimentQuit is not cleared here, so a quit set before this run still counts in
    // isAborted().
    script->abortFlags.abort = false;
    script->abortFlags.skip = false;
    script->currentExpt = this;

    bool result = true;
    if (!prepare()) {
        reportAssertion(QStringLiteral("prepare() failed"), __LINE__, exptFile);
        result = false;
    }
    if (startBlock == 1 && !preInstructions.isEmpty())
        instructionPages()->runPages(preInstructions);

    currentBlock = nullptr;
    blockCount = 0;
    for (listPosition = 1; listPosition <= eventSets.size(); ++listPosition) {
        currentBlock = selectFromList();
        while (currentBlock) {
            // Tested before each block, branch targets included. A stop leaves out the
            // post-instructions but still fires the end expressions through endRun().
            if (checkStop()) {
                endRun();
                return result;
            }
            if (!currentBlock->checkSkip()) {
                // A skipped block gets no number. Counting comes before the start test: with
                // startBlock 3, the first two unskipped blocks raise both counters without
                // running, and the third runs as number 3.
                ++blockCount;
                ++script->blockNumber;
                if (blockCount >= startBlock && !currentBlock->run(blockCount, 0)) {
                    reportAssertion(QStringLiteral("_currentBlock->run(_nCurrentBlockNumber, 0) failed"), __LINE__,
                                    exptFile);
                    result = false;
                }
                // An abort ends the expt here: no post-instructions, no /onexptend.
                if (isAborted())
                    return true;
                // Cleared before it is followed, so that one branch is taken only once.
                // listPosition stays put, and the target goes through the stop and skip tests like
                // a selected block. A target that is no block is dropped and selection goes on.
                if (Element* target = currentBlock->cachedBranchTarget) {
                    currentBlock->cachedBranchTarget = nullptr;
                    if (auto* block = dynamic_cast<Block*>(target)) {
                        // The target need not be named in /blocks, so prepare() may not have
                        // linked it.
                        block->setParentEvent(this);
                        currentBlock = block;
                        continue;
                    }
                }
            }
            // The set is looked up by position, not by block, so a sequence interrupted by a
            // branch resumes with its next item. Other modes leave the position after one
            // selection. With the sequence a, b, c at position 1, all three get their turn before
            // listPosition becomes 2.
            const VTSet* set = eventSets.at(int(listPosition - 1));
            currentBlock = set && set->selectionMode == Counter::ModeSequence ? selectFromList() : nullptr;
        }
    }

    if (!postInstructions.isEmpty())
        instructionPages()->runPages(postInstructions);
    endRun();
    return result;
}

void Expt::endRun()
{
    // Makes the next run collect stimuli and evaluate the time-out again.
    prepared = false;
    fireEvent(AttributeId::onexptend);
    // Called for its side effect: the target found stays cached for whatever ran this expt. Coming
    // after the end expressions, /branch sees the values they set.
    branchTarget();
}

Block* Expt::selectFromList()
{
    if (listPosition < 1 || listPosition > eventSets.size())
        return nullptr;
    VTSet* set = eventSets.at(int(listPosition - 1));
    if (!set)
        return nullptr;
    Element* element = nullptr;
    // A false return is the error case; success with a null element ends the position without a
    // message.
    if (!set->next(element)) {
        scriptError(QStringLiteral("The /blocks command selected an element that was not a type of block."));
        return nullptr;
    }
    if (!element || !element->isBlock())
        return nullptr;
    return dynamic_cast<Block*>(element);
}

void Expt::fireEvent(int attributeId)
{
    switch (attributeId) {
    case AttributeId::onblockbegin:
        evaluateExpressions(blockBeginExpressions);
        break;
    case AttributeId::onblockend:
        evaluateExpressions(blockEndExpressions);
        break;
    case AttributeId::onexptbegin:
        evaluateExpressions(exptBeginExpressions);
        break;
    case AttributeId::onexptend:
        evaluateExpressions(exptEndExpressions);
        break;
    default:
        break;
    }
    // Reached for every id, handled above or not; the trial ids depend on it.
    Event::fireEvent(attributeId);
}

// ---- Responses of the blocks ---------------------------------------------------------------------

const QString& Expt::responseText()
{
    // currentBlock is null once the list is finished, so end expressions that read the response
    // after a full run get the empty text, and -1 from the numeric getters.
    return currentBlock ? currentBlock->responseText() : emptyText();
}

int Expt::responseX()
{
    return currentBlock ? currentBlock->responseX() : -1;
}

int Expt::responseY()
{
    return currentBlock ? currentBlock->responseY() : -1;
}

int Expt::responseMonitor()
{
    return currentBlock ? currentBlock->responseMonitor() : -1;
}

// ---- Members and settings ------------------------------------------------------------------------

bool Expt::addElement(Element* element)
{
    if (auto* block = dynamic_cast<Block*>(element)) {
        if (!memberBlocks.contains(block))
            memberBlocks.append(block);
    }
    return true;
}

void Expt::collectSelectors(Element* into)
{
    if (!into)
        return;
    // Lets the source gather from below first, then adds its own selectors, skipping those already
    // present so that shared ones appear once.
    const auto take = [into](Element* source) {
        if (!source)
            return;
        source->collectSelectors(into);
        for (Element* selector : qAsConst(source->selectors)) {
            if (selector && !into->selectors.contains(selector))
                into->selectors.append(selector);
        }
    };
    take(ownResponse);
    for (Block* block : qAsConst(memberBlocks))
        take(block);
}

void Expt::collectStimuli(Element* into)
{
    // The response window's stimuli belong to no block, so they are added here, and only when the
    // receiver is an Event with a stimulus list.
    if (auto* target = dynamic_cast<Event*>(into); target && ownResponse && ownResponse->window) {
        const ResponseWindow* window = ownResponse->window;
        for (Element* element : {window->windowStimulus, window->hitStimulus, window->missStimulus}) {
            auto* stimulus = dynamic_cast<Stimulus*>(element);
            if (stimulus && !target->stimuli.contains(stimulus))
                target->stimuli.append(stimulus);
        }
    }
    for (Block* block : qAsConst(memberBlocks)) {
        // Each block keeps its own list too: its selectedcount reads it.
        block->collectStimuli(block);
        block->collectStimuli(into);
    }
}

int Expt::parseAttribute(AttributeSetting& setting)
{
    const QString& value = setting.value;
    switch (setting.id) {
    case AttributeId::blocks: {
        Script* script = currentScript;
        // The list is sized before parsing because entries are stored by position number: "[1-2 =
        // a; 5 = b]" needs five positions.
        if (!script || !resizeEventSets(eventSets, countEvents(value, setting.id)))
            return -1;
        return parseEventList(this, eventSets, value, script->blockLookup);
    }
    case AttributeId::groupassignment: {
        int index = -1;
        const int result = checkTrailingText(
            value, readKeywordSetting(value, 0, groupAssignmentNames, groupAssignmentNameCount, index), -1);
        // An unmatched keyword leaves index at -1 and the earlier method in force. The index
        // doubles as the method, so groupAssignmentNames must keep the order of the SubjectGroups
        // method values.
        if (index >= 0) {
            groupAssignment = index;
            m_groups.method = index;
        }
        return result;
    }
    case AttributeId::onblockbegin:
        return parseExpressionList(value, blockBeginExpressions);
    case AttributeId::onblockend:
        return parseExpressionList(value, blockEndExpressions);
    case AttributeId::onexptbegin:
        return parseExpressionList(value, exptBeginExpressions);
    case AttributeId::onexptend:
        return parseExpressionList(value, exptEndExpressions);
    case AttributeId::postinstructions:
        return parseInstructionPages(value, postInstructions);
    case AttributeId::preinstructions:
        return parseInstructionPages(value, preInstructions);
    case AttributeId::subjects:
        return parseSubjects(value, m_groups.groups, m_groups.groupCount);
    default:
        return Event::parseAttribute(setting);
    }
}

void Expt::validate()
{
    Event::validate();
    // Gaps can be judged only after parsing: with positions 1, 2 and 5 filled, block 3 is the one
    // reported.
    reportFirstUnassignedPosition(QStringLiteral("blocks"), QStringLiteral("block"));
}

// ---- Properties ----------------------------------------------------------------------------------

void Expt::registerProperties()
{
    Event::registerProperties();
    for (int id : {PropertyId::blockcount, PropertyId::blockscount, PropertyId::currentblocknumber,
                   PropertyId::currentgroupnumber, PropertyId::currenttrialnumber, PropertyId::groupcount})
        registerProperty(id, true, -1, -1);
}

bool Expt::getProperty(const Property& property, ExpressionValue& out)
{
    switch (property.id()) {
    case PropertyId::blockcount:
    case PropertyId::blockscount:
        // Counts list positions, not blocks: one position holding a sequence of three gives 1
        // here, while currentblocknumber can reach 3.
        out.setInt(eventSets.size());
        return true;
    case PropertyId::currentblocknumber:
        out.setInt(blockCount);
        return true;
    case PropertyId::currentgroupnumber:
        out.setInt(currentGroupNumber());
        return true;
    case PropertyId::currenttrialnumber:
        out.setInt64(statistics->trialCount);
        return true;
    case PropertyId::groupcount:
        out.setInt(groupCount());
        return true;
    default:
        return Event::getProperty(property, out);
    }
}

} // namespace vortelan
