/*
 * Holds the behaviour that trials, blocks, expts and similar events have in common: settings,
 * branching, time limits, captures, counted results and the lists of what runs at each position.
 * Parsing comes first: countEvents finds how many positions a list needs, resizeEventSets makes
 * them empty, setEventSet fills them, and reportFirstUnassignedPosition finds a gap. While
 * running, an event asks its own settings and then its parent event, so the parent chain must be
 * linked by setParentEvent before inherited values are read. A setting of -1 means "not set here"
 * and is what sends the question on to the parent. Scripts see the results through getProperty and
 * change some of the same fields through setProperty.
 */
#include "runtime/events/Event.h"

#include "runtime/selection/Counter.h"
#include "runtime/data/DataFileBase.h"
#include "runtime/events/Defaults.h"
#include "runtime/script/ElementFactory.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/model/Property.h"
#include "runtime/input/Response.h"
#include "runtime/input/ResponseFeedback.h"
#include "runtime/input/SoundCapture.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/model/IEyeTrackerEngine.h"
#include "runtime/model/Script.h"
#include "runtime/input/Statistics.h"
#include "runtime/stimuli/Stimulus.h"
#include "runtime/selection/VTSet.h"
#include "runtime/script/parsers/ParserSupport.h"
#include "runtime/script/parsers/ValueReaders.h"

#include <QFile>

#include <limits>

namespace vortelan {

namespace {

// Stands for "no time limit". The smallest value is used because a remaining time may be zero or
// negative when a limit has passed, so neither of those could carry this meaning.
constexpr std::int64_t noTime = std::numeric_limits<std::int64_t>::min();

// The test is by identity against the three shared default elements, so an ordinary element is not
// matched by its name or type. Null is not a placeholder.
bool isPlaceholderEvent(const Element* element)
{
    return element && (element == defaultTrial || element == defaultBlock || element == defaultExpt);
}

// One boolean keyword into a -1/0/1 switch; the switch keeps its value after a bad word.
int readSwitch(Element& element, const QString& value, std::int32_t& target)
{
    int index = -1;
    // The index is filled in by the inner call before the trailing text is checked. A recognised
    // word is therefore stored even when the text after it makes the result an error.
    const int result = element.checkTrailingText(
        value, element.readKeywordSetting(value, 0, booleanNames, booleanNameCount, index), -1);
    if (index >= 0)
        target = index;
    return result;
}

} // namespace

Event::Event(const QString& name, const QString& label, int type) : Element(name, label, type)
{
    initialize(name);
}

Event::Event(Element* parent, const QString& name, ElementCreationKind kind, int type)
    : Element(parent, name, kind, type)
{
    initialize(name);
}

// Shared by both constructors. The response element is made only for events with a real name, so
// code that uses ownResponse has to test it for null first.
void Event::initialize(const QString& name)
{
    // The Script owns the response element, as every element it registers. The hidden default events
    // never run and must leave no element or property of their own in the Script's maps.
    if (name != hiddenEventName) {
        // Both pointers start at the same element. Later response may point to another one, while
        // ownResponse stays and carries the mode that tells responseSettings whether this event
        // made a choice.
        ownResponse = new Response(this, QStringLiteral("response"), NameFromParent);
        response = ownResponse;
    }
    errorFeedback = new ResponseFeedback(this);
    correctFeedback = new ResponseFeedback(this);
    statistics = new Statistics;
    totalStatistics = new Statistics;
    // The qualified call runs this class's version. Inside a constructor a virtual call would not
    // reach a derived class either, so a derived class must register its additional properties
    // itself.
    Event::registerProperties();
}

// Frees just the four objects that initialize made for this event alone. The response element must
// not be deleted here, because the Script owns it and would be left with a dangling pointer.
Event::~Event()
{
    delete errorFeedback;
    delete correctFeedback;
    delete statistics;
    delete totalStatistics;
}

// responseText returns a reference, so the empty text has to outlive the call; a local string
// would be gone by the time the caller reads it.
const QString& Event::emptyText()
{
    static const QString empty;
    return empty;
}

// ---- Running -------------------------------------------------------------------------------------

bool Event::run(int blockNumber, int trialNumber)
{
    // The base has nothing to run. A call that lands here is reported as an assertion with its
    // block and trial numbers, and is answered as a failure.
    reportAssertion(QStringLiteral("%1 run(%2, %3) failed").arg(qualifiedName()).arg(blockNumber).arg(trialNumber),
                    __LINE__, QStringLiteral("Event"));
    return false;
}

const QString& Event::responseText()
{
    return emptyText();
}

// The value -1 tells a script that there is no response position, since 0 is a possible
// coordinate. responseY and responseMonitor follow the same rule.
int Event::responseX()
{
    return -1;
}

int Event::responseY()
{
    return -1;
}

int Event::responseMonitor()
{
    return -1;
}

// Time in milliseconds on the running Script's clock, the same scale as startTime. Without a
// Script it is 0.
std::int64_t Event::scriptClock()
{
    const Script* script = currentScript;
    return script ? script->elapsedMs() : 0;
}

// Evaluates for the side effects alone: the values are dropped, and a failed expression does not
// keep the later ones from being evaluated.
void Event::evaluateExpressions(const QList<Expression*>& expressions)
{
    for (Expression* expression : expressions) {
        if (!expression)
            continue;
        ExpressionValue ignored;
        expression->evaluate(ignored);
    }
}

// Stops at the first true expression, so the ones after it are not evaluated and their side
// effects do not happen. A failed evaluation counts as false, and an empty list gives false.
bool Event::anyTrue(const QList<Expression*>& expressions)
{
    for (Expression* expression : expressions) {
        if (!expression)
            continue;
        ExpressionValue value;
        if (expression->evaluate(value) && value.toBool())
            return true;
    }
    return false;
}

// Runs this event's expressions first and then passes the same id outward, so a trial's ending
// also runs the /ontrialend expressions of the events around it. An event without such expressions
// still passes the id on.
void Event::fireEvent(int attributeId)
{
    if (attributeId == AttributeId::ontrialbegin)
        evaluateExpressions(beginExpressions);
    else if (attributeId == AttributeId::ontrialend)
        evaluateExpressions(endExpressions);
    if (m_parentEvent)
        m_parentEvent->fireEvent(attributeId);
}

// The first expression that settles the matter wins. An element found is kept and returned without
// evaluating again, so the branch stays the same until cachedBranchTarget is reset. A null outcome
// is not remembered: the next call evaluates the expressions once more.
Element* Event::branchTarget()
{
    if (cachedBranchTarget)
        return cachedBranchTarget;
    for (Expression* expression : qAsConst(branchExpressions)) {
        if (!expression)
            continue;
        Element* target = nullptr;
        // True with a null target is a valid outcome, meaning that a placeholder was named. The
        // search must end here rather than go on to a later /branch.
        if (branchElement(*expression, target)) {
            cachedBranchTarget = target;
            return target;
        }
    }
    return nullptr;
}

// A branch stays on its own level: blocks and surveys may lead to each other, an expt only to
// another expt, and other events only to the trial-like types. Without this a trial could name a
// block as its successor.
bool Event::acceptsBranchType(int type) const
{
    switch (m_typeId) {
    case ElementType::block:
    case ElementType::survey:
        return type == ElementType::block || type == ElementType::survey;
    case ElementType::expt:
        return type == ElementType::expt;
    default:
        return type == ElementType::likert || type == ElementType::namingtrial || type == ElementType::openended
            || type == ElementType::surveypage || type == ElementType::trial;
    }
}

// Returns false for "no decision, try the next expression" and true for "decided". The target is
// cleared first, so it is null after a false return and also when a placeholder was named.
bool Event::branchElement(Expression& expression, Element*& target)
{
    target = nullptr;
    ExpressionValue value;
    if (!expression.evaluate(value))
        return false;
    auto* element = dynamic_cast<Element*>(value.element());
    // An expression that yields a plain value instead of an element, such as a condition that came
    // out false, is not an error; it merely makes no decision.
    if (!element)
        return false;
    // The type is checked before the placeholder test, so a placeholder too has to be of a type
    // this event accepts.
    if (!acceptsBranchType(element->typeId())) {
        postExecutionErrorTexts(
            QStringLiteral("Element '%1' named by /branch '%2' is not of a type this event can run."),
            element->qualifiedName(), expression.text());
        return false;
    }
    // notrial, noblock and noexpt: no branch, and the search ends here.
    if (!isPlaceholderEvent(element))
        target = element;
    return true;
}

bool Event::checkSkip()
{
    return anyTrue(skipExpressions);
}

// Unlike checkSkip and checkStop, which look at this event alone, quitting is also decided by the
// events around it: a true /quit on a block ends its trials too. The parent's expressions are not
// evaluated when this event already quits.
bool Event::checkQuit()
{
    if (anyTrue(quitExpressions))
        return true;
    return m_parentEvent && m_parentEvent->checkQuit();
}

bool Event::checkStop()
{
    return anyTrue(stopExpressions);
}

// Reports one gap at most and returns true if there was one. With the second of three slots null
// and the kind "Trial", the message is "Trial 2 is unassigned.", as positions count from 1.
bool Event::reportFirstUnassignedPosition(const QString& attribute, const QString& kind)
{
    for (int i = 0; i < eventSets.size(); ++i) {
        if (!eventSets.at(i)) {
            // The error is posted under the current attribute, so the list's own attribute is put
            // in place for the message and the previous one restored, or later errors would name
            // the wrong attribute.
            const QString previous = currentAttribute;
            currentAttribute = attribute;
            scriptErrorArgNumber(QStringLiteral("%1 %2 is unassigned."), kind, i + 1);
            currentAttribute = previous;
            return true;
        }
    }
    return false;
}

// The parent is borrowed and not deleted here. The chain must end in null: the inherited lookups
// walk it to the top and would not finish on a loop.
void Event::setParentEvent(Event* parent)
{
    m_parentEvent = parent;
}

Event* Event::parentEvent() const
{
    return m_parentEvent;
}

// The shortest time left among this event and the events around it. With a timeout of 5000, a
// start at 2000 and the clock at 3500, 3500 ms are left; a parent with 1200 left makes the result
// 1200. The result can be negative once a limit has passed.
std::int64_t Event::remainingTime()
{
    std::int64_t own = noTime;
    if (timeoutExpression) {
        ExpressionValue value;
        // The timeout is evaluated anew on each call, so a changed expression takes effect at
        // once. If it fails, this event sets no limit and the parent's still counts.
        if (timeoutExpression->evaluate(value))
            own = value.toInt64() - (scriptClock() - startTime);
    }
    const std::int64_t inherited = m_parentEvent ? m_parentEvent->remainingTime() : noTime;
    // The "no limit" value has to be sorted out before the minimum is taken, since it is smaller
    // than any real time and would win the comparison. It is returned when neither side has a
    // limit.
    if (own == noTime)
        return inherited;
    if (inherited == noTime)
        return own;
    return qMin(own, inherited);
}

// Compares with the stored timeoutMs rather than evaluating the expression, so timeoutMs must be
// up to date whenever timeoutExpression is set. Reaching the limit exactly counts as timed out,
// and an outer event's timeout ends this one too.
bool Event::isTimedOut()
{
    if (timeoutExpression && scriptClock() - startTime >= timeoutMs)
        return true;
    return m_parentEvent && m_parentEvent->isTimedOut();
}

std::int64_t Event::elapsedTime() const
{
    return scriptClock() - startTime;
}

// ---- Inherited settings --------------------------------------------------------------------------

ResponseFeedback* Event::errorMessage()
{
    // The nearest event with its own /errormessage setting decides, even when that setting turns
    // the message off. Only the outermost event falls back to the Defaults, and to its own unset
    // feedback when there are none. The pointer stays owned by the event or the Defaults, so
    // callers must not delete it.
    if (errorFeedback && errorFeedback->enabled != -1)
        return errorFeedback;
    if (m_parentEvent)
        return m_parentEvent->errorMessage();
    const Script* script = currentScript;
    return script && script->defaults ? &script->defaults->errorFeedback : errorFeedback;
}

// Follows the same order as errorMessage: this event, its parents, then the Defaults.
ResponseFeedback* Event::correctMessage()
{
    if (correctFeedback && correctFeedback->enabled != -1)
        return correctFeedback;
    if (m_parentEvent)
        return m_parentEvent->correctMessage();
    const Script* script = currentScript;
    return script && script->defaults ? &script->defaults->correctFeedback : correctFeedback;
}

Response* Event::responseSettings()
{
    // /response with a response element points the slot at it and copies its mode here, so a set
    // mode means the slot holds the event's choice.
    if (ownResponse && ownResponse->mode != -1 && response)
        return response;
    if (m_parentEvent)
        return m_parentEvent->responseSettings();
    const Script* script = currentScript;
    Response* fallback = script && script->defaults ? script->defaults->response() : nullptr;
    // Reached when neither this event nor a parent made a choice. The result can be null for a
    // hidden default event, which has no response element of its own.
    return fallback ? fallback : response;
}

// Gives -1 when nothing in the chain sets it, leaving the choice to the caller, whereas
// dataStreamsSetting answers 0 in that case.
int Event::showMouseCursor()
{
    if (showMouseCursorSetting != -1)
        return showMouseCursorSetting;
    return m_parentEvent ? m_parentEvent->showMouseCursor() : -1;
}

int Event::dataStreamsSetting() const
{
    for (const Event* event = this; event; event = event->m_parentEvent) {
        if (event->dataStreams != -1)
            return event->dataStreams;
    }
    return 0;
}

// Setting a mode other than -1 also marks the response as chosen here, so responseSettings stops
// at this event instead of asking the parent.
void Event::setResponseMode(int mode)
{
    if (ownResponse)
        ownResponse->mode = mode;
}

// ---- Capture -------------------------------------------------------------------------------------

bool Event::captureScreen()
{
    // An unset switch hands the whole decision to the parent, while 0 is a decision of its own and
    // hides a parent's 1. The result is true when no capture was wanted, so false means a failed
    // one.
    if (screenCaptureSetting == -1 && m_parentEvent)
        return m_parentEvent->captureScreen();
    const Script* script = currentScript;
    const bool monkeyCapture = script && script->monkeyMode == Script::RunModeScreenCapture;
    // Three cases remain: 0 never captures, 1 always does, and -1 on an outermost event captures
    // only while the monkey runs in its screen capture mode.
    if (screenCaptureSetting == 0 || (screenCaptureSetting != 1 && !monkeyCapture))
        return true;
    QString path;
    bool madeFile = false;
    if (!makeCaptureFilePath(path, QStringLiteral("screencaptures"), QStringLiteral("bmp"), true, &madeFile))
        return false;
    GraphicsBase* display = currentGraphics;
    // A file is removed only if this call made it, so a failed capture does not delete a file that
    // was there before.
    if (!display || !display->captureScreen(path)) {
        // The empty file only held the name for this capture.
        if (madeFile)
            QFile::remove(path);
        return false;
    }
    // The eye tracker is given the path only after the picture was written, as it has to find the
    // image there.
    if (script && script->eyeTracker && script->eyeTracker->hasPlugin())
        script->eyeTracker->showImage(path);
    return true;
}

bool Event::capturePhoto()
{
    if (photoCaptureSetting == -1 && m_parentEvent)
        return m_parentEvent->capturePhoto();
    // The monkey's mode plays no part here: an event with the switch unset and no parent takes no
    // photo, and that counts as success.
    if (photoCaptureSetting != 1)
        return true;
    QString path;
    if (!makeCaptureFilePath(path, QStringLiteral("photocaptures"), QStringLiteral("jpg")))
        return false;
    // This system has no video capture device interface: the capture always fails (the script was
    // warned when it set /photocapture).
    return false;
}

bool Event::startSoundCapture()
{
    if (soundCaptureSetting == -1 && m_parentEvent)
        return m_parentEvent->startSoundCapture();
    if (soundCaptureSetting != 1)
        return true;
    QString path;
    if (!makeCaptureFilePath(path, QStringLiteral("soundcaptures"), QStringLiteral("wav")))
        return false;
    // The recorder is a single shared instance. This call only starts it; ending the recording is
    // not done here.
    if (SoundCapture::instance().start(path))
        return true;
    reportAssertion(QStringLiteral("SoundCapture::start(%1) failed").arg(path), __LINE__, QStringLiteral("Event"));
    return false;
}

// No switch is consulted, unlike the captures above: the caller has already decided to record and
// needs only the file's path.
bool Event::makeVoiceRecordingPath(QString& path)
{
    return makeCaptureFilePath(path, QStringLiteral("voicerecord"), QStringLiteral("wav"));
}

// ---- Members and event lists ---------------------------------------------------------------------

VTSet* Event::createSet()
{
    return new VTSet;
}

// Looks at the survey pages named at every position, whether or not they will be selected, so one
// height can serve the whole event. Gives 0 when there are none.
int Event::maxSurveyPageHeight()
{
    int largest = 0;
    for (const VTSet* set : qAsConst(eventSets)) {
        if (!set)
            continue;
        for (Element* element : set->items) {
            if (element && element->typeId() == ElementType::surveypage)
                largest = qMax(largest, element->surveyPageHeight(this));
        }
    }
    return largest;
}

bool Event::addElement(Element*)
{
    // Trials, blocks and expts keep their members; other events take every element.
    return true;
}

int Event::selectedCount()
{
    int count = 0;
    for (Stimulus* stimulus : qAsConst(stimuli))
        count += stimulus ? stimulus->selectedCount() : 0;
    return count;
}

int Event::unselectedCount()
{
    int count = 0;
    for (Stimulus* stimulus : qAsConst(stimuli))
        count += stimulus ? stimulus->unselectedCount() : 0;
    return count;
}

// Finds the highest position a list names, so that its slots can be made before the entries are
// parsed. In "[1,3-5=a; 7=b]" the first entry gives 1, 3 and 5 and the second gives 7, so the
// count is 7. Errors are reported here and give 0, a count that resizeEventSets refuses; a valid
// list gives at least 1.
int Event::countEvents(const QString& value, int attributeId)
{
    // The opening bracket is looked for first, as the list's parser does: a value without either
    // lacks its "[".
    const int open = value.indexOf(QLatin1Char('['));
    if (open < 0) {
        scriptErrorArg(parsertext::missing(), QStringLiteral("["));
        return 0;
    }
    const int close = value.indexOf(QLatin1Char(']'));
    if (close < 0) {
        scriptErrorArg(parsertext::missing(), QStringLiteral("]"));
        return 0;
    }

    // Digits beyond the position limit need not be read on: the value is refused either way.
    const std::int64_t ceiling = maxNumberRangeSpan * 1000;
    // Starting at 0 means that negative numbers leave it alone: "[-3=a]" still gets one slot, and
    // setEventSet later refuses the position itself.
    std::int64_t largest = 0;
    int pos = open + 1;
    const int size = value.size();
    while (pos < size) {
        // Only text in front of a "=" is searched for numbers. What follows the last one names
        // elements, and digits there are not positions.
        const int equals = value.indexOf(QLatin1Char('='), pos);
        if (equals < 0)
            break;
        // Numbers of the entry: a "-" is a sign only where a number starts; between numbers it
        // separates a range, as "," and ";" separate the others.
        while (pos < equals) {
            const QChar c = value.at(pos);
            const bool signedNumber = c == QLatin1Char('-') && pos + 1 < equals && value.at(pos + 1).isDigit();
            if (!c.isDigit() && !signedNumber) {
                ++pos;
                continue;
            }
            if (signedNumber)
                ++pos;
            std::int64_t number = 0;
            while (pos < equals && value.at(pos).isDigit()) {
                // A number takes another digit only while it is below the ceiling, so it stays
                // under ten times the ceiling however many digits follow. The remaining digits are
                // still stepped over, or they would be read as a new number.
                if (number < ceiling)
                    number = number * 10 + value.at(pos).digitValue();
                ++pos;
            }
            largest = qMax(largest, signedNumber ? -number : number);
            // Eats the separators after a number, including the "-" of a range. In "3-5" the 5 is
            // therefore read as positive 5 and not as -5.
            while (pos < equals
                   && (value.at(pos).isSpace() || value.at(pos) == QLatin1Char(',') || value.at(pos) == QLatin1Char(';')
                       || value.at(pos) == QLatin1Char('-')))
                ++pos;
        }
        // The next entry begins after the first ";" behind the "=". In "[1=item20; 2=b]" the 20 is
        // skipped in this way and the count is 2, not 20.
        const int semicolon = value.indexOf(QLatin1Char(';'), equals);
        if (semicolon < 0)
            break;
        pos = semicolon + 1;
    }

    std::int64_t count = largest;
    // Here the numbers are times in milliseconds and the slots are display frames. Time 0 needs a
    // slot as well, hence the added one: a latest time that converts to 30 frames needs 31 slots,
    // 0 to 30. Without a display the times are taken as frames.
    if (attributeId == AttributeId::stimulustimes) {
        GraphicsBase* display = currentGraphics;
        count = (display ? display->msToFrames(qMin(largest, ceiling)) : largest) + 1;
    }
    // Every position is allocated before the entries are read, so the count is bounded as the
    // ranges of one entry are, and the positions of all lists together as the script's ranges are.
    if (count > maxNumberRangeSpan || (currentScript && !currentScript->chargeGeneratedEntries(qMax<std::int64_t>(count, 1)))) {
        scriptErrorArg(parsertext::notValidSetting(), value.trimmed());
        return 0;
    }
    return int(qMax<std::int64_t>(count, 1));
}

// Null is what setEventSet and reportFirstUnassignedPosition take as "unassigned", so each slot
// starts that way. A refused count leaves the list as it was.
bool Event::resizeEventSets(QList<VTSet*>& list, int count)
{
    if (count < 1 || count > maxNumberRangeSpan)
        return false;
    list.clear();
    list.reserve(count);
    for (int i = 0; i < count; ++i)
        list.append(nullptr);
    return true;
}

// Places a set at a position counted from 1: number 3 goes to index 2. Slots must exist already,
// as this does not make the list longer; a number outside it is reported and the list stays
// unchanged.
void Event::setEventSet(QList<VTSet*>& list, VTSet* set, int number)
{
    if (number > list.size()) {
        scriptErrorNumbers(QStringLiteral("Invalid reference to event %1: Element has only %2 events."), number,
                           list.size());
        return;
    }
    if (number < 1) {
        scriptError(QStringLiteral("Event number must be greater than 0"));
        return;
    }
    // A reference into the list, so that assigning to it below fills the slot itself and not a
    // copy of the pointer.
    VTSet*& slot = list[number - 1];
    if (!slot) {
        slot = set;
        // The slot now holds the set, so its use is counted. In the merging case below only the
        // items are taken over, and the incoming set gets no use from this list.
        if (set)
            set->addUse();
        return;
    }
    const auto plainOrSequence = [](const VTSet* s) {
        return s && (s->selectionMode == Counter::ModeConstant || s->selectionMode == Counter::ModeSequence);
    };
    // Merging is limited to the constant and sequence modes: "1=a; 1=b" becomes a sequence of a
    // and b. A set with another selection mode would lose its meaning when joined, so it is
    // reported as a redefinition, as is the same set given twice, which would otherwise append its
    // items to themselves.
    if (slot != set && plainOrSequence(slot) && plainOrSequence(set)) {
        // Two entries for one position show everything they name together.
        slot->selectionMode = Counter::ModeSequence;
        slot->appendItems(*set);
        return;
    }
    scriptErrorNumber(QStringLiteral("Redefinition of event %1."), number);
}

// ---- Attributes ----------------------------------------------------------------------------------

int Event::parseAttribute(AttributeSetting& setting)
{
    const QString& value = setting.value;
    switch (setting.id) {
    case AttributeId::timeout:
    case AttributeId::blocktimeout:
        // Both attributes fill the same field, so the later one in the script counts. The
        // expression is only made here; its value is worked out when the time is needed.
        timeoutExpression = new Expression(this, value.trimmed(), -1);
        return 0;
    case AttributeId::branch:
        return parseBranch(value, branchExpressions);
    case AttributeId::correctmessage:
        return parseFeedbackMessage(value, *correctFeedback);
    case AttributeId::errormessage:
        return parseFeedbackMessage(value, *errorFeedback);
    case AttributeId::datastreams:
        return parseDataStreams(value, dataStreams);
    case AttributeId::ontrialbegin:
        return parseExpressionList(value, beginExpressions);
    case AttributeId::ontrialend:
        return parseExpressionList(value, endExpressions);
    case AttributeId::photocapture: {
        const int result = readSwitch(*this, value, photoCaptureSetting);
        // No camera interface exists here; the capture would fail without a word at every trial.
        if (photoCaptureSetting == 1)
            scriptWarning(QStringLiteral("Photo capture is not supported on this system."));
        return result;
    }
    case AttributeId::quit:
        return parseExpressionList(value, quitExpressions);
    case AttributeId::recorddata:
        return parseBoolean(value, recordData);
    case AttributeId::response:
    case AttributeId::responsemode:
        return parseResponseMode(value, response);
    case AttributeId::screencapture: {
        const int result = readSwitch(*this, value, screenCaptureSetting);
        if (screenCaptureSetting == 1 && RuntimeHost::hostKind != HostKindDesktop) {
            // Set to 0 and not to -1: unset would let the parent or the monkey's mode turn the
            // capture on again.
            screenCaptureSetting = 0;
            scriptWarning(QStringLiteral("Screen capture is supported only in the desktop edition."));
        }
        return result;
    }
    case AttributeId::showmousecursor:
        return readSwitch(*this, value, showMouseCursorSetting);
    case AttributeId::skip:
        return parseExpressionList(value, skipExpressions);
    case AttributeId::soundcapture:
        return readSwitch(*this, value, soundCaptureSetting);
    case AttributeId::stop:
        return parseStop(value, stopExpressions);
    default:
        // Attributes not handled here go to the base class, so a case added above takes that
        // attribute away from Element.
        return Element::parseAttribute(setting);
    }
}

// ---- Properties ----------------------------------------------------------------------------------

void Event::registerProperties()
{
    Element::registerProperties();
    // These ids have no case in setProperty. A new property needs its id in one of the two lists
    // and a way to be read in getProperty; a writable one has to be handled in setProperty as
    // well.
    static const int readOnly[] = {
        PropertyId::correct, PropertyId::correctcount, PropertyId::numcorrect, PropertyId::correctstreak,
        PropertyId::count, PropertyId::elapsedtime, PropertyId::error, PropertyId::errorcount,
        PropertyId::errorstreak, PropertyId::inwindow, PropertyId::inwindowcount, PropertyId::numinwindow,
        PropertyId::inwindowstreak, PropertyId::latency, PropertyId::maxlatency, PropertyId::minlatency,
        PropertyId::meanlatency, PropertyId::medianlatency, PropertyId::sdlatency, PropertyId::varlatency,
        PropertyId::sumlatency, PropertyId::next, PropertyId::notinwindow, PropertyId::notinwindowcount,
        PropertyId::notinwindowstreak, PropertyId::percentcorrect, PropertyId::percentinwindow,
        PropertyId::response, PropertyId::responsex, PropertyId::responsey, PropertyId::responsemonitor,
        PropertyId::selectedcount, PropertyId::unselectedcount, PropertyId::timestamp, PropertyId::trialcount,
        PropertyId::totalcorrectcount, PropertyId::totalnumcorrect, PropertyId::totalcount,
        PropertyId::totalerrorcount, PropertyId::totalinwindowcount, PropertyId::totalnuminwindow,
        PropertyId::totalnotinwindowcount, PropertyId::totalmeanlatency, PropertyId::totalmedianlatency,
        PropertyId::totalminlatency, PropertyId::totalmaxlatency, PropertyId::totalpercentcorrect,
        PropertyId::totalpercentinwindow, PropertyId::totalsdlatency, PropertyId::totalsumlatency,
        PropertyId::totaltrialcount, PropertyId::totalvarlatency};
    static const int writable[] = {
        PropertyId::photocapture,      PropertyId::screencapture,      PropertyId::soundcapture,
        PropertyId::showmousecursor,   PropertyId::recorddata,         PropertyId::timeout,
        PropertyId::windowcenter,      PropertyId::windowwidth,        PropertyId::windowhitduration,
        PropertyId::windowmincenter,   PropertyId::windowmaxcenter,    PropertyId::windowincunit,
        PropertyId::windowdecunit,     PropertyId::windowincthreshold, PropertyId::windowdecthreshold,
        PropertyId::windowonset};
    for (int id : readOnly)
        registerProperty(id, true, -1, -1);
    for (int id : writable)
        registerProperty(id, false, -1, -1);
}

bool Event::getProperty(const Property& property, ExpressionValue& out)
{
    // Two sets of results are read below: the current one for the plain names and the total one
    // for the names beginning with "total".
    const Statistics& current = *statistics;
    const Statistics& total = *totalStatistics;
    switch (property.id()) {
    case PropertyId::correct:
        out.setBool(current.lastCorrect);
        return true;
    case PropertyId::correctcount:
    case PropertyId::numcorrect:
        out.setInt64(current.correctCount);
        return true;
    case PropertyId::correctstreak:
        // The streaks are the exception among the plain names: all four are read from the total
        // statistics.
        out.setInt64(total.correctStreak);
        return true;
    case PropertyId::count:
        out.setInt64(current.runCount);
        return true;
    case PropertyId::elapsedtime:
        out.setInt64(elapsedTime());
        return true;
    case PropertyId::error:
        out.setBool(current.lastError);
        return true;
    case PropertyId::errorcount:
        out.setInt64(current.errorCount());
        return true;
    case PropertyId::errorstreak:
        out.setInt64(total.errorStreak);
        return true;
    case PropertyId::inwindow:
        out.setBool(current.lastInWindow);
        return true;
    case PropertyId::inwindowcount:
    case PropertyId::numinwindow:
        out.setInt64(current.inWindowCount);
        return true;
    case PropertyId::inwindowstreak:
        out.setInt64(total.inWindowStreak);
        return true;
    case PropertyId::latency:
        out.setInt64(current.lastLatency);
        return true;
    case PropertyId::maxlatency:
        out.setInt64(current.maxLatency);
        return true;
    case PropertyId::minlatency:
        out.setInt64(current.minLatency);
        return true;
    case PropertyId::meanlatency:
        out.setDouble(current.meanLatency);
        return true;
    case PropertyId::medianlatency:
        out.setInt64(current.medianLatency);
        return true;
    case PropertyId::sdlatency:
        out.setDouble(current.sdLatency);
        return true;
    case PropertyId::varlatency:
        out.setDouble(current.varLatency);
        return true;
    case PropertyId::sumlatency:
        out.setInt64(current.sumLatency);
        return true;
    case PropertyId::next:
        // Reading this property can settle the branch, as branchTarget evaluates the /branch
        // expressions and keeps the element it finds. The element is null when there is no branch.
        out.setElement(branchTarget());
        return true;
    case PropertyId::notinwindow:
        // Simply the opposite of inwindow, so it is true whenever lastInWindow is false, whatever
        // the reason.
        out.setBool(!current.lastInWindow);
        return true;
    case PropertyId::notinwindowcount:
        out.setInt64(current.notInWindowCount());
        return true;
    case PropertyId::notinwindowstreak:
        out.setInt64(total.notInWindowStreak);
        return true;
    case PropertyId::percentcorrect:
        out.setInt64(current.percentCorrect);
        return true;
    case PropertyId::percentinwindow:
        out.setInt64(current.percentInWindow);
        return true;
    case PropertyId::photocapture:
        // Shows this event's own switch only: unset and off both read as false, even if a parent
        // turns the capture on. The other switches below do the same.
        out.setBool(photoCaptureSetting == 1);
        return true;
    case PropertyId::screencapture:
        out.setBool(screenCaptureSetting == 1);
        return true;
    case PropertyId::soundcapture:
        out.setBool(soundCaptureSetting == 1);
        return true;
    case PropertyId::showmousecursor:
        out.setBool(showMouseCursorSetting == 1);
        return true;
    case PropertyId::recorddata:
        out.setBool(recordData);
        return true;
    case PropertyId::response: {
        // Always enclosed once, so that reading it back gives the response exactly as it came: an
        // answer that is itself in double quotes (the responder's "monkey") keeps them.
        const QString text = responseText();
        // An empty response stays empty; in quotes it would be a text of two characters and a
        // script could not compare it with an empty one.
        out.setString(text.isEmpty() ? text : QLatin1Char('"') + text + QLatin1Char('"'));
        return true;
    }
    case PropertyId::responsex:
        out.setInt(responseX());
        return true;
    case PropertyId::responsey:
        out.setInt(responseY());
        return true;
    case PropertyId::responsemonitor:
        out.setInt(responseMonitor());
        return true;
    case PropertyId::selectedcount:
        out.setInt(selectedCount());
        return true;
    case PropertyId::unselectedcount:
        out.setInt(unselectedCount());
        return true;
    case PropertyId::timeout:
        if (timeoutExpression)
            return timeoutExpression->evaluate(out);
        // No timeout reads as 0, the same as an expression whose value is 0, though only the
        // latter makes isTimedOut compare times.
        out.setDouble(0.0);
        return true;
    case PropertyId::timestamp:
        out.setInt64(startTime);
        return true;
    case PropertyId::trialcount:
        out.setInt64(current.trialCount);
        return true;
    case PropertyId::totalcorrectcount:
    case PropertyId::totalnumcorrect:
        out.setInt64(total.correctCount);
        return true;
    case PropertyId::totalcount:
        out.setInt64(total.runCount);
        return true;
    case PropertyId::totalerrorcount:
        out.setInt64(total.errorCount());
        return true;
    case PropertyId::totalinwindowcount:
    case PropertyId::totalnuminwindow:
        out.setInt64(total.inWindowCount);
        return true;
    case PropertyId::totalnotinwindowcount:
        out.setInt64(total.notInWindowCount());
        return true;
    case PropertyId::totalmeanlatency:
        out.setDouble(total.meanLatency);
        return true;
    case PropertyId::totalmedianlatency:
        out.setInt64(total.medianLatency);
        return true;
    case PropertyId::totalminlatency:
        out.setInt64(total.minLatency);
        return true;
    case PropertyId::totalmaxlatency:
        out.setInt64(total.maxLatency);
        return true;
    case PropertyId::totalpercentcorrect:
        out.setInt64(total.percentCorrect);
        return true;
    case PropertyId::totalpercentinwindow:
        out.setInt64(total.percentInWindow);
        return true;
    case PropertyId::totalsdlatency:
        out.setDouble(total.sdLatency);
        return true;
    case PropertyId::totalsumlatency:
        out.setInt64(total.sumLatency);
        return true;
    case PropertyId::totaltrialcount:
        out.setInt64(total.trialCount);
        return true;
    case PropertyId::totalvarlatency:
        out.setDouble(total.varLatency);
        return true;
    case PropertyId::windowcenter:
        // Looks at this event's own response element, not at one inherited through
        // responseSettings. Without a window there is nothing to report and the read fails.
        if (!ownResponse || !ownResponse->window)
            return false;
        out.setInt64(ownResponse->window->center());
        return true;
    default:
        break;
    }
    // The remaining window properties are found by their id: the window returns null for an id it
    // has no expression for, and the search goes on to the base class.
    if (ownResponse && ownResponse->window) {
        if (Expression* expression = ownResponse->window->expression(property.id()))
            return expression->evaluate(out);
    }
    return Element::getProperty(property, out);
}

bool Event::setProperty(const Property& property, const ExpressionValue& value)
{
    // Writing false stores 0, not -1, so from then on the event no longer inherits the parent's
    // value. A script cannot return the switch to unset this way.
    const auto truth = [&](std::int32_t& target) {
        target = value.toBool() ? 1 : 0;
        return true;
    };
    switch (property.id()) {
    case PropertyId::photocapture:
        return truth(photoCaptureSetting);
    case PropertyId::screencapture:
        return truth(screenCaptureSetting);
    case PropertyId::soundcapture:
        return truth(soundCaptureSetting);
    case PropertyId::showmousecursor:
        return truth(showMouseCursorSetting);
    case PropertyId::recorddata:
        recordData = value.toBool();
        return true;
    case PropertyId::timeout:
        // The first write makes the expression from the value; later writes change the existing
        // one, so pointers to it stay valid.
        if (!timeoutExpression) {
            timeoutExpression = new Expression(this, value);
            return true;
        }
        return timeoutExpression->setValue(value);
    default:
        break;
    }
    // Every window property, windowonset included, writes the expression behind it.
    if (ownResponse && ownResponse->window) {
        if (Expression* expression = ownResponse->window->expression(property.id()))
            return expression->setValue(value);
    }
    return Element::setProperty(property, value);
}

} // namespace vortelan
