/*
 * Plays the participant in automatic runs: it picks an answer for an event, draws a latency and
 * delivers the answer as a message when that time comes. MonkeyBase makes the choice on the run
 * thread, from the event's response list, its correct responses or its valid ones, and respond
 * hands the finished record to postResponse. Monkey implements the delivery with one thread that
 * sleeps until the answer is due and then posts it. The run thread and that thread share the
 * waiting record under a mutex, and an earlier answer is waited for before the next is planned.
 */
#include "runtime/input/Monkey.h"

#include "runtime/events/Event.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/KeyNames.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/input/LatencyDistribution.h"
#include "runtime/selection/List.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/TextEncoding.h"
#include "runtime/model/Property.h"
#include "runtime/base/RandomGenerator.h"
#include "runtime/input/Input.h"
#include "runtime/input/Response.h"
#include "runtime/input/ResponseSimulation.h"
#include "runtime/input/ResponseValues.h"
#include "runtime/base/ScopedRefCount.h"
#include "runtime/display/RunWindow.h"
#include "runtime/model/Script.h"
#include "runtime/stimuli/VisualStimulus.h"
#include "runtime/input/InputMessage.h"
#include "platform/system/Clock.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <system_error>

namespace vortelan {

namespace {

constexpr int surveyPageType = 42;

// Nested draws from /monkeyresponse lists, on the run thread only.
unsigned listDepth = 0;

// Atomic because the last reference to a record can go on the responder thread as well as on the
// run thread.
std::atomic<int> liveRecords{0};

int runMode()
{
    return currentScript ? currentScript->monkeyMode : Script::RunModeNone;
}

// A response event supplies its effective response, another event the one it holds itself; an
// element that is neither gives null.
Response* responseOf(Element* event)
{
    if (ResponseEvent* source = responseEventOf(event))
        return source->effectiveResponse();
    auto* plain = dynamic_cast<Event*>(event);
    return plain ? plain->response : nullptr;
}

// A record whose release is counted, so that every planned record is seen to be freed exactly once.
std::shared_ptr<SimulatedResponse> countedRecord(std::unique_ptr<SimulatedResponse> record)
{
    ++liveRecords;
    return std::shared_ptr<SimulatedResponse>(record.release(), [](SimulatedResponse* released) {
        delete released;
        --liveRecords;
    });
}

} // namespace

// ---- MonkeyBase ----

MonkeyBase::MonkeyBase() : Element(QString(), QString(), ElementType::monkey)
{
    MonkeyBase::registerProperties();
}

MonkeyBase::~MonkeyBase() = default;

void MonkeyBase::registerProperties()
{
    Element::registerProperties();
    registerProperty(PropertyId::monkeymode, true, -1, -1);
    registerProperty(PropertyId::percentcorrect, false, -1, -1);
    registerProperty(PropertyId::meanlatency, false, -1, -1);
    registerProperty(PropertyId::minlatency, false, -1, -1);
    registerProperty(PropertyId::maxlatency, false, -1, -1);
    registerProperty(PropertyId::sdlatency, false, -1, -1);
}

bool MonkeyBase::getProperty(const Property& property, ExpressionValue& out)
{
    switch (property.id()) {
    case PropertyId::monkeymode: {
        const int mode = runMode();
        // The range test depends on the order of the run mode values: a new responder mode has to
        // lie between these two to count.
        out.setBool(mode >= Script::RunModeMonkey && mode <= Script::RunModeScreenCapture);
        return true;
    }
    case PropertyId::percentcorrect:
        out.setInt(percentCorrect);
        return true;
    case PropertyId::meanlatency:
        out.setInt(meanLatency);
        return true;
    case PropertyId::minlatency:
        out.setInt(minLatency);
        return true;
    case PropertyId::maxlatency:
        out.setInt(maxLatency);
        return true;
    case PropertyId::sdlatency:
        out.setInt(sdLatency);
        return true;
    default:
        return Element::getProperty(property, out);
    }
}

bool MonkeyBase::setProperty(const Property& property, const ExpressionValue& value)
{
    const auto number = std::int32_t(value.toInt64());
    switch (property.id()) {
    case PropertyId::percentcorrect:
        percentCorrect = number;
        return true;
    case PropertyId::meanlatency:
        meanLatency = number;
        return true;
    case PropertyId::minlatency:
        minLatency = number;
        return true;
    case PropertyId::maxlatency:
        maxLatency = number;
        return true;
    case PropertyId::sdlatency:
        sdLatency = number;
        return true;
    default:
        return Element::setProperty(property, value);
    }
}

int MonkeyBase::parseAttribute(AttributeSetting& setting)
{
    const QString& value = setting.value;
    switch (setting.id) {
    case AttributeId::percentcorrect:
        return checkTrailingText(value, readIntegerInRange(value, 0, 0, 100, percentCorrect), -1);
    case AttributeId::latencydistribution: {
        LatencyDistribution distribution;
        // The parser starts from the current numbers, so a parameter that the chosen model does
        // not use keeps its value. Nothing is copied back unless the setting is accepted.
        distribution.meanLatency = meanLatency;
        distribution.sdLatency = sdLatency;
        distribution.minLatency = minLatency;
        distribution.maxLatency = maxLatency;
        // The refusal quotes the setting as written, without the blanks around it.
        const int result = parseLatencyDistribution(value.trimmed(), distribution);
        if (result >= 0) {
            latencyModel = distribution.kind;
            meanLatency = distribution.meanLatency;
            sdLatency = distribution.sdLatency;
            minLatency = distribution.minLatency;
            maxLatency = distribution.maxLatency;
        } else {
            // A refused exponential or poisson model stays named; it draws 1 ms.
            QString word;
            readToken(value, skipWhiteSpace(value, 0), word);
            const int kind = findKeyword(word, latencyDistributionNames, latencyDistributionNameCount);
            if (kind == Exponential || kind == Poisson)
                latencyModel = kind;
        }
        return result;
    }
    default:
        return Element::parseAttribute(setting);
    }
}

int MonkeyBase::drawR()
{
    RandomGenerator generator;
    return generator.uniform(0, 32767);
}

bool MonkeyBase::isCorrect()
{
    // The draw becomes a number from 1 to 100. With percentCorrect 80, a draw of 32079 gives 80
    // and counts as correct, while 32080 gives 81 and does not; 0 is never correct and 100 always
    // is.
    return percentCorrect >= (drawR() % 100) + 1;
}

// Draws the latency in ms from the model in latencyModel. The result is at least 1, so a normal
// draw that falls below zero becomes 1 ms, and it is capped to fit an int.
int MonkeyBase::drawLatency(Element* event)
{
    std::int64_t latency = 1;
    switch (latencyModel) {
    case Constant:
        latency = meanLatency;
        break;
    case Exponential:
    case Poisson:
        latency = 1;
        break;
    case Normal: {
        RandomGenerator generator;
        // The conversion cuts off the fraction: a draw of 412.9 becomes 412 ms.
        latency = std::int64_t(generator.normal(meanLatency, sdLatency));
        break;
    }
    case Uniform: {
        // Bounds in the wrong order draw between the two numbers all the same.
        RandomGenerator generator;
        latency = generator.uniform(minLatency, maxLatency);
        break;
    }
    default: {
        // The collector's model, with the time limit of the event it collects for: that limit holds
        // the trial's own /timeout (or /trialduration), which its response element does not.
        const bool collecting = g_input && g_input->collectsFor(event);
        Response* settings = collecting ? g_input->responseSettings() : responseOf(event);
        // Without a collector for this event and without a timeout on its response, the model
        // draws as if there were no time limit.
        std::int64_t limit = Input::noTimeout;
        if (collecting)
            limit = g_input->timeLimit();
        else if (settings && settings->timeout)
            limit = settings->timeoutValue();
        RandomGenerator generator;
        latency = Input::drawDefaultLatency(settings, limit, generator);
        break;
    }
    }
    return latency <= 0 ? 1 : int(std::min<std::int64_t>(latency, INT32_MAX));
}

bool MonkeyBase::chooseSurveyPageResponse(Element* page, SimulatedInputEvent& simulated)
{
    simulated = SimulatedInputEvent();
    simulated.code = std::int32_t(WM_NAVIGATION_BUTTON);
    ResponseEvent* source = responseEventOf(page);
    // Back now and then walks the page history too; a screen-capture run only moves forward.
    const bool back = source && source->showsBackButton() && runMode() != Script::RunModeScreenCapture
        && drawR() % 10 == 0;
    simulated.parameter = back ? 5006 : 5005;
    return true;
}

namespace {

// The responder types no more than a participant may.
void keepToCharLimit(ResponseEvent* source, const InputDeviceSetting& device, SimulatedInputEvent& simulated)
{
    // Only open-ended answers are limited, and a limit of 0 leaves the text as it is.
    const int limit = source && device.kind == InputKind::OpenEnded ? source->typedCharLimit() : 0;
    if (limit > 0 && simulated.text.size() > limit)
        simulated.text = leftWhole(simulated.text, limit);
}

} // namespace

// Fills in one answer for the event, or returns false when none is to be given. A survey page
// without valid responses of its own gets a navigation button. Otherwise the event's response list
// has the first say, and if it yields nothing the answer is drawn from the correct or the valid
// responses.
bool MonkeyBase::chooseResponse(ResponseValues* valid, const InputDeviceSetting& device, Element* event,
                                SimulatedInputEvent& simulated)
{
    ResponseEvent* source = responseEventOf(event);
    if (event && event->typeId() == surveyPageType && (!valid || !valid->isDefined()))
        return chooseSurveyPageResponse(event, simulated);

    if (source && source->monkeyResponseList()) {
        QString text;
        if (selectResponseFromList(source->monkeyResponseList(), device, event, simulated, text)) {
            keepToCharLimit(source, device, simulated);
            return true;
        }
    }

    ResponseValues* set = valid;
    if (event || runMode() != Script::RunModeScreenCapture) {
        simulated = SimulatedInputEvent();
        ResponseValues* correct = source ? source->correctResponses() : nullptr;
        // When the draw says not correct, the set stays the valid one, which may itself contain
        // correct answers. The share of correct answers can therefore be higher than
        // percentCorrect.
        if (isCorrect() && event && correct && correct->isDefined())
            set = correct;
    }
    if (!set)
        return false;

    int n = set->definedCount(event, device.kind);
    // An empty set is still passed on when it counts as defined or the event has its own check for
    // valid responses; index 0 is then used.
    if (n == 0 && !set->isDefined() && (!source || !source->hasValidResponseCheck()))
        return false;
    const bool noResponse = set->allowsNoResponse();
    if (noResponse)
        ++n;
    // Giving no response counts as one more choice, the last. With three responses n becomes 4 and
    // k runs from 0 to 3, where 3 means no answer; with none defined, k is 0 and there is never an
    // answer.
    const int k = n > 0 ? drawR() % n : 0;
    if (noResponse && k == n - 1)
        return false;

    QString text;
    set->makeMonkeyResponse(k, event, device.kind, simulated, text);
    // A drag with no source left to drop is no answer: the trial waits for its time limit.
    if (device.kind == InputKind::DragDrop && simulated.code == PointerCode::None)
        return false;
    // An empty text must not wipe one that makeMonkeyResponse may have put into the record
    // directly.
    if (!text.isEmpty())
        simulated.text = text;
    keepToCharLimit(source, device, simulated);
    if ((device.kind == InputKind::Speech || device.kind == InputKind::Voice) && event) {
        if (Response* response = responseOf(event))
            simulated.parameter = response->recognizerId();
    }
    return true;
}

// Draws one value from the list and turns it into input for the device. What the value means
// depends on the device: a stimulus to point at, a key, a number or a text. A false result sends
// chooseResponse on to the response sets.
bool MonkeyBase::selectResponseFromList(List* list, const InputDeviceSetting& device, Element* event,
                                        SimulatedInputEvent& simulated, QString& text)
{
    Util::ScopedRefCount<unsigned> depth(listDepth);
    // The drag case below calls this method again for a new draw. The first call runs at depth 1,
    // so the fourth gives up, and a list whose targets have nothing left to drag cannot recurse
    // without end.
    if (listDepth > 3) {
        scriptErrorArgNumber(
            QStringLiteral("Failed to find monkey response from list %1 after reentering selection %2 times."),
            list->qualifiedName(), listDepth);
        return false;
    }
    const ExpressionValue value = list->selectNext(false);
    const QString name = value.toString();
    Element* element = nullptr;
    // A value that is an element is used directly; anything else is taken as a name and looked up
    // among the script's stimuli.
    if (value.kind() == ExpressionValue::KindElement)
        element = dynamic_cast<Element*>(value.element());
    else if (Script* script = currentScript)
        element = findElement(script->stimulusLookup, script, name);
    auto* stimulus = dynamic_cast<VisualStimulus*>(element);
    ResponseEvent* source = responseEventOf(event);
    Rect bounds;
    const bool placed = stimulus && source && source->stimulusBounds(stimulus, bounds);

    switch (device.kind) {
    case InputKind::DragDrop: {
        if (!placed || bounds.w <= 0 || bounds.h <= 0)
            break;
        // Pointer and gaze answers aim at the middle of the stimulus: a left edge of 100 and a
        // width of 50 give x = 125.
        const int x = bounds.x + bounds.w / 2;
        const int y = bounds.y + bounds.h / 2;
        if (source->isDropTarget(stimulus)) {
            // The value names where the drop lands: a stimulus that may be dragged goes there.
            VisualStimulus* dragged = source->randomDragSource(stimulus);
            // Nothing is left that could be dropped on this target, so another value is drawn.
            if (!dragged)
                return selectResponseFromList(list, device, event, simulated, text);
            fillPointer(simulated, PointerCode::DragDrop, x, y, stimulus->monitor);
            simulated.dragged = dragged;
            simulated.target = stimulus;
        } else {
            // The value names the stimulus to drag, not a target, so the record holds a press on
            // it and no target.
            fillPointer(simulated, PointerCode::LButtonDown, x, y, stimulus->monitor);
            simulated.dragged = stimulus;
        }
        break;
    }
    case InputKind::EyeTracker:
        if (placed && bounds.w >= 1 && bounds.h >= 1)
            fillGaze(simulated, bounds.x + bounds.w / 2, bounds.y + bounds.h / 2, stimulus->monitor);
        break;
    case InputKind::Mouse:
    case InputKind::TouchScreen:
    case InputKind::MouseOver:
        if (placed && bounds.w >= 1 && bounds.h >= 1) {
            if (device.kind != InputKind::MouseOver)
                postDebugMessage(QStringLiteral("MonkeyBase::selectResponseFromList() pStimulus=") + stimulus->name());
            // Mouse-over is answered by moving onto the stimulus, the other two by pressing the
            // left button on it.
            const int code = device.kind == InputKind::MouseOver ? PointerCode::MouseMove : PointerCode::LButtonDown;
            fillPointer(simulated, code, bounds.x + bounds.w / 2, bounds.y + bounds.h / 2, stimulus->monitor);
        }
        break;
    case InputKind::MouseKey: {
        int x = 0;
        int y = 0;
        // The value names a mouse event, not a place, so the point is drawn at random.
        randomWindowPoint(x, y);
        fillPointer(simulated, findKeywordLinear(name, mouseEventNames, mouseEventNameCount), x, y, 0);
        break;
    }
    case InputKind::Joystick:
        simulated.code = findKeyword(name, joystickInputNames, joystickInputNameCount);
        break;
    case InputKind::Keyboard:
        // A string is a key name and is translated; a number is taken as the scan code itself. The
        // string "5" therefore means the key with that name, the number 5 scan code 5.
        if (value.kind() == ExpressionValue::KindString) {
            if (!name.isEmpty())
                simulated.code = scanCodeFromKeyName(name);
        } else {
            simulated.code = std::int32_t(value.toInt64());
        }
        break;
    case InputKind::Com:
    case InputKind::Lpt:
    case InputKind::LptData:
    case InputKind::Xid:
        simulated.code = std::int32_t(value.toInt64());
        break;
    case InputKind::Likert:
        simulated.code = std::int32_t(WM_LIKERT_BUTTON);
        simulated.parameter = value.toInt64();
        break;
    case InputKind::OpenEnded:
    case InputKind::Speech:
    case InputKind::TcpIpListener:
    case InputKind::Voice:
        text = name;
        simulated.text = name;
        break;
    case InputKind::VoiceKey:
    case InputKind::VoiceRecord:
        simulated.code = 1;
        break;
    case InputKind::Instruct:
    case InputKind::SurveyItem:
    case InputKind::SurveyPage:
        return false;
    default:
        break;
    }
    return true;
}

// Plans one answer: chooses it, draws its latency and passes the record on. When no answer is
// chosen nothing is posted. fromTicks is the clock reading the latency counts from.
void MonkeyBase::respond(Element* event, const InputDeviceSetting& device, ResponseValues* valid, std::int64_t fromTicks)
{
    SimulatedInputEvent simulated;
    if (!chooseResponse(valid, device, event, simulated))
        return;
    auto record = std::make_unique<SimulatedResponse>();
    record->event = std::move(simulated);
    record->targetType = event ? event->typeId() : 0;
    record->device = device;
    record->target = event;
    record->plannedFrom = fromTicks;
    // Drawn before the wait, because waiting pumps messages and these could change what the
    // collector is collecting for.
    const int latency = drawLatency(event);
    // A response still pending is waited for, not cancelled.
    waitForResponder();
    postResponse(std::move(record), latency);
}

// ---- Monkey ----

Monkey::Monkey() = default;

Monkey::~Monkey()
{
    // Destroying a std::thread that is still joinable ends the program, so the thread is joined
    // first.
    stop();
}

int Monkey::liveRecordCount()
{
    return liveRecords.load();
}

// Takes ownership of the record and starts the thread that posts it after latency ms.
void Monkey::postResponse(std::unique_ptr<SimulatedResponse> record, int latency)
{
    if (!record)
        return;
    // One responder at a time: a thread still held is waited for first.
    waitForResponder();
    // The latency counts from the response's start where the plan came after it; an answer whose
    // time has passed by the plan is given at once, with its time.
    const std::int64_t now = platform::clockTicks();
    const std::int64_t from = record->plannedFrom > 0 && record->plannedFrom <= now ? record->plannedFrom : now;
    // With a 10 MHz clock, 500 ms are 5,000,000 ticks. If the response started 300 ms ago, 200 ms
    // of waiting remain; with a latency of 200 ms the due time is already past, yet answeredAt
    // stays 200 ms after the start.
    record->answeredAt = from + std::int64_t(latency) * (platform::kClockFrequency / 1000);
    const auto due = std::chrono::steady_clock::now()
        + std::chrono::nanoseconds((record->answeredAt - now) * (1'000'000'000 / platform::kClockFrequency));
    std::shared_ptr<SimulatedResponse> counted = countedRecord(std::move(record));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopRequested = false;
        m_plannedTicks = counted->answeredAt;
        m_unposted = std::move(counted);
    }
    // Cleared before the thread starts. Doing it afterwards could overwrite the mark of a thread
    // that has already ended, and waitForResponder would then wait for ever.
    m_finished = false;
    m_thread = std::thread(&Monkey::run, this, due);
}

// The responder thread touches no runtime object: it waits, then hands the record to the run
// thread's queue, which frees it with the message whichever way the message ends.
void Monkey::run(std::chrono::steady_clock::time_point due)
{
    std::shared_ptr<SimulatedResponse> record;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The result is false only when the due time came with no stop request and the record
        // still in place. The condition is checked again after every wake-up, so a spurious one
        // posts nothing early.
        const bool stopped = m_stopSignal.wait_until(lock, due, [this] { return m_stopRequested || !m_unposted; });
        record = std::move(m_unposted);
        // Posting happens with the mutex held, so stop and takeUnpostedAnswer see the record
        // either still waiting or already posted, never in between.
        if (!stopped && record)
            postSimulatedResponse(std::move(record));
    }
    // Not posted: the last reference goes here.
    record.reset();
    // The thread's last act, so the join that follows in waitForResponder hardly waits.
    m_finished = true;
}

std::int64_t Monkey::plannedAnswerTicks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The time remains readable after the answer has been posted or taken; stop sets it to 0 and
    // the next plan replaces it.
    return m_plannedTicks;
}

// Hands the waiting answer to the caller in place of its message. Null means there is none, for
// instance because it has been posted already. The thread then ends without posting but still has
// to be joined.
std::shared_ptr<SimulatedResponse> Monkey::takeUnpostedAnswer()
{
    std::shared_ptr<SimulatedResponse> record;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        record = std::move(m_unposted);
    }
    // The thread has nothing left to wait for.
    m_stopSignal.notify_all();
    return record;
}

void Monkey::waitForResponder()
{
    if (!m_thread.joinable())
        return;
    while (!m_finished.load()) {
        // The run thread keeps handling messages while it waits, so the run does not freeze until
        // the answer is due.
        pumpOneMessageNapping();
        // A run that is ending (Ctrl+Q, a signal) waits for no answer: the one still to come is
        // cancelled, however far off it was planned.
        if (isRunAborted()) {
            stop();
            return;
        }
    }
    m_thread.join();
}

// Cancels an answer that is still waiting and joins the thread. An answer already posted stays in
// the queue. Calling it with no thread running only clears the planned time.
void Monkey::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_plannedTicks = 0;
    }
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex so that the thread cannot miss it between testing its condition and
        // going to sleep.
        m_stopRequested = true;
    }
    m_stopSignal.notify_all();
    try {
        // The mutex must be free here, because the thread needs it again to wake from its wait.
        m_thread.join();
    } catch (const std::system_error& error) {
        errno = error.code().value();
        reportSystemError(__LINE__, "win\\Monkey");
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // With the thread gone, the state is cleared so that the next plan starts without an old stop
    // request or record.
    m_stopRequested = false;
    m_plannedTicks = 0;
    m_unposted.reset();
}

} // namespace vortelan
