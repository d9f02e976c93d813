/*
 * Gives a trial its timers, its simple answers and its links to Event, while the steps of running
 * one go through notBuilt, which raises an assertion under the call's name. Methods such as
 * createSet and validate forward to Event unchanged. Others answer from the trial's own fields, or
 * with a fixed neutral value such as an empty list, zero or null. The constructors start both
 * timers, and the elapsed times are differences from the tick count stored by the last restart.
 */
#include "runtime/Trial.h"

#include "platform/system/Clock.h"
#include "runtime/MessagePosting.h"

namespace vortelan {

namespace {

// Observer and context belong together: the context is an opaque pointer kept beside the function
// it was registered with. Both are null until setFrameTimingObserver is called.
FrameTimingObserver g_frameTimingObserver = nullptr;
void* g_frameTimingContext = nullptr;

// Seam: a step of the trial that is not built yet reports itself and fails.
bool notBuilt(const char* call, int line)
{
    // The result of reportAssertion is passed on, so a bool step can report and return in one
    // statement. Each caller supplies its own __LINE__, which keeps the reported line that of the
    // step and not of this helper.
    return reportAssertion(QStringLiteral("%1 failed").arg(QLatin1String(call)), line, QStringLiteral("Trial"));
}

} // namespace

void setFrameTimingObserver(FrameTimingObserver observer, void* context)
{
    // Both values are replaced in one call, so a new observer does not inherit the context of the
    // one before. The context is only stored: whoever registers it keeps ownership and must keep
    // it alive while it is registered.
    g_frameTimingObserver = observer;
    g_frameTimingContext = context;
}

void TrialTimer::restart()
{
    // Nothing is running between calls; the timer is just this stored tick count, and restarting
    // simply overwrites it.
    start = platform::clockTicks();
}

std::int64_t TrialTimer::elapsedMs() const
{
    // Multiplying before dividing keeps the part below a whole second. At 10,000,000 ticks a
    // second, 25,000 ticks give 25,000,000 / 10,000,000, which is 2 ms after the fraction is
    // dropped.
    return (platform::clockTicks() - start) * 1000 / platform::clockFrequency();
}

std::int64_t TrialTimer::elapsedUs() const
{
    // The larger factor shortens the span that fits: a signed 64-bit product holds about 9.2e12
    // ticks times 1,000,000, which at 10,000,000 ticks a second is a little over ten days since
    // the restart.
    return (platform::clockTicks() - start) * 1000000 / platform::clockFrequency();
}

Trial::Trial(const QString& name, const QString& label, int type) : Event(name, label, type)
{
    initializeTrial();
}

Trial::Trial(Element* parent, const QString& name, ElementCreationKind kind, int type)
    : Event(parent, name, kind, type)
{
    initializeTrial();
}

Trial::~Trial() = default;

// Both constructors end here, so the two timers have a real start before anyone reads them. Until
// frameTimer is restarted, elapsedSinceFirstFrame therefore counts from the construction of the
// trial.
void Trial::initializeTrial()
{
    frameTimer.restart();
    endTimer.restart();
}

// Seam: the bodies below are filled in step by step; each fails loudly until then.
bool Trial::run(int, int) { return notBuilt("run()", __LINE__); }
// Returns a reference to the trial's own field, so the text a caller holds changes with the next
// response; copy it to keep it.
const QString& Trial::responseText() { return responseTextValue; }
int Trial::responseX() { return responseXValue; }
int Trial::responseY() { return responseYValue; }
// The stored monitor is 0-based and negative when there is none; the answer is 1-based. A stored 0
// gives 1, a stored 1 gives 2, and -3 gives -1.
int Trial::responseMonitor() { return responseMonitorValue < 0 ? -1 : responseMonitorValue + 1; }
Element* Trial::branchTarget() { notBuilt("branchTarget()", __LINE__); return nullptr; }
// The out pointer is cleared before the report, so a caller that ignores the result finds null and
// not a leftover element.
bool Trial::branchElement(Expression&, Element*& out) { out = nullptr; return notBuilt("branchElement()", __LINE__); }
// The Event:: qualifier in this and the other forwarding methods is needed: without it the call
// would resolve to the Trial method itself and recurse without end.
VTSet* Trial::createSet() { return Event::createSet(); }
bool Trial::addElement(Element* element) { return Event::addElement(element); }
void Trial::setEventSet(QList<VTSet*>& list, VTSet* set, int number) { Event::setEventSet(list, set, number); }
bool Trial::resizeEventSets(QList<VTSet*>& list, int count) { return Event::resizeEventSets(list, count); }
void Trial::setResponseMode(int mode) { Event::setResponseMode(mode); }
int Trial::selectedCount() { return 0; }
int Trial::unselectedCount() { return 0; }
int Trial::parseAttribute(AttributeSetting& setting) { return Event::parseAttribute(setting); }
void Trial::applyDefaults() { Event::applyDefaults(); }
void Trial::validate() { Event::validate(); }
void Trial::setName(const QString& name) { Event::setName(name); }
void Trial::collectSelectors(Element* into) { Event::collectSelectors(into); }
void Trial::collectStimuli(Element* into) { Event::collectStimuli(into); }
bool Trial::getProperty(const Property& property, ExpressionValue& out) { return Event::getProperty(property, out); }
bool Trial::setProperty(const Property& property, const ExpressionValue& value)
{
    return Event::setProperty(property, value);
}
int Trial::callFunction(int functionId, const QList<ExpressionValue>& arguments, ExpressionValue& result)
{
    return Event::callFunction(functionId, arguments, result);
}
void Trial::registerProperties() { Event::registerProperties(); }
QList<VisualStimulus*> Trial::shownStimuli() { return {}; }
bool Trial::stimulusBounds(VisualStimulus*, Rect&) { return notBuilt("stimulusBounds()", __LINE__); }
QStringList Trial::stimulusItems(Stimulus*) { return {}; }
QString Trial::currentItem(Stimulus*) { return {}; }
// Membership goes by pointer, so another stimulus with the same name does not count as a target.
bool Trial::isDropTarget(VisualStimulus* stimulus) { return dropTargets.contains(stimulus); }
Stimulus* Trial::randomDropTarget(VisualStimulus*) { return nullptr; }
ResponseValues* Trial::correctResponses() { return nullptr; }
Response* Trial::effectiveResponse() { return Event::response; }
void Trial::releaseResponseValues() {}
void Trial::endTrial() { notBuilt("endTrial()", __LINE__); }
// The argument makes no difference here: either value gets noTimeLimit.
std::int64_t Trial::responseTimeLimit(bool) { return noTimeLimit; }
bool Trial::presentFramesAndGetResponse() { return notBuilt("presentFramesAndGetResponse()", __LINE__); }
bool Trial::prepareResponseValues() { return notBuilt("prepareResponseValues()", __LINE__); }
bool Trial::prepare() { return notBuilt("prepare()", __LINE__); }
// A trial without a code of its own goes by its element name, so the answer is empty only if the
// name is empty too.
QString Trial::trialCode() { return trialCodeText.isEmpty() ? name() : trialCodeText; }
bool Trial::writeData() { return notBuilt("writeData()", __LINE__); }
bool Trial::isValidResponse(const ResponseRecord&) { return notBuilt("isValidResponse()", __LINE__); }
bool Trial::isCorrectResponse(const ResponseRecord&) { return notBuilt("isCorrectResponse()", __LINE__); }
bool Trial::updateMouseCursor() { return notBuilt("updateMouseCursor()", __LINE__); }
bool Trial::isKeyboardInput() { return inputDevice.kind == 5; }
// This and hasIsCorrectResponse only tell whether there are expressions to evaluate; they evaluate
// none, so they can be asked at any time without side effects.
bool Trial::hasIsValidResponse() { return !isValidExpressions.isEmpty(); }
bool Trial::hasIsCorrectResponse() { return !isCorrectExpressions.isEmpty(); }
bool Trial::evaluateIsValidResponse() { return notBuilt("evaluateIsValidResponse()", __LINE__); }
bool Trial::evaluateIsCorrectResponse() { return notBuilt("evaluateIsCorrectResponse()", __LINE__); }
bool Trial::hasDrawing() { return drawStimulus != nullptr; }
bool Trial::drawAt(int, int, bool) { return notBuilt("drawAt()", __LINE__); }
bool Trial::drawLine(int, int, int, int, bool) { return notBuilt("drawLine()", __LINE__); }
bool Trial::handleWindowMessage(platform::QueuedMessage&) { return false; }
void Trial::addDrawingPoint(int, int, int) { notBuilt("addDrawingPoint()", __LINE__); }
bool Trial::responseTargetName(const ResponseRecord&, QString& name)
{
    // The name is set before the report, so the caller's string holds "0" and not its old content
    // even though the step fails.
    name = QStringLiteral("0");
    return notBuilt("responseTargetName()", __LINE__);
}
VisualStimulus* Trial::stimulusAt(int, int, int) { notBuilt("stimulusAt()", __LINE__); return nullptr; }
void Trial::eraseFrameStimuli(bool, bool) { notBuilt("eraseFrameStimuli()", __LINE__); }
std::int64_t Trial::elapsedSinceFirstFrame() const { return frameTimer.elapsedMs(); }
bool Trial::activatesInputWithFrames() { return true; }
bool Trial::runFrameLoop() { return notBuilt("runFrameLoop()", __LINE__); }
bool Trial::pollFrameResponse(int, std::int64_t, bool, bool&) { return notBuilt("pollFrameResponse()", __LINE__); }
// The limit comes back unchanged, and responseBeginTime below answers 0, so the base adds no shift
// of its own to when responses begin.
std::int64_t Trial::responseBeginFrame(std::int64_t limit) { return limit; }
std::int64_t Trial::responseBeginTime() { return 0; }
bool Trial::isMediaPlaying() { return false; }
void Trial::waitPretrialPause(std::int64_t) { notBuilt("waitPretrialPause()", __LINE__); }
std::int64_t Trial::pretrialFrameAllowance() { return 0; }
bool Trial::waitForPortSignal(const InputDeviceSetting&, const PortSignal&) { return notBuilt("waitForPortSignal()", __LINE__); }
void Trial::showFeedback() { notBuilt("showFeedback()", __LINE__); }
void Trial::eraseFeedback(bool) { notBuilt("eraseFeedback()", __LINE__); }
void Trial::eraseUntimedFeedback() { notBuilt("eraseUntimedFeedback()", __LINE__); }
void Trial::updateStatistics() { notBuilt("updateStatistics()", __LINE__); }
void Trial::waitPosttrialPause(std::int64_t) { notBuilt("waitPosttrialPause()", __LINE__); }
void Trial::collectTrialStimuli(QList<Stimulus*>&, int) { notBuilt("collectTrialStimuli()", __LINE__); }
bool Trial::prepareDragDrop() { return notBuilt("prepareDragDrop()", __LINE__); }
bool Trial::endDragDrop() { return notBuilt("endDragDrop()", __LINE__); }
bool Trial::drawPendingStrokes() { return notBuilt("drawPendingStrokes()", __LINE__); }
bool Trial::undoDrawing() { return notBuilt("undoDrawing()", __LINE__); }
// Seam: the frame positions are the event list of the event base.
int Trial::frameCount() const { return 0; }
// Gives the end of a frame, not its start, in microseconds from the first frame, which is why one
// is added to the 0-based position. With a period of 16.667 ms, position 0 gives 16667 and
// position 2 gives 50001. Each deadline is computed from the position itself, so truncating to
// whole microseconds does not add up over many frames.
std::int64_t Trial::frameDeadlineUs(std::int64_t position) const
{
    return static_cast<std::int64_t>(static_cast<double>(position + 1) * framePeriodMs * 1000.0);
}
// Turns the bool into the int result this method answers with: true becomes 0, false becomes -1.
int Trial::parseTrialCode(const QString&) { return notBuilt("parseTrialCode()", __LINE__) ? 0 : -1; }
void Trial::setFirstFrameStimulus(Stimulus*) { notBuilt("setFirstFrameStimulus()", __LINE__); }
void Trial::createResponseValues() { notBuilt("createResponseValues()", __LINE__); }

} // namespace vortelan
