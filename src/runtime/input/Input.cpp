#include "runtime/input/Input.h"

#include "platform/system/Clock.h"
#include "runtime/data/DataManager.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Script.h"
#include "runtime/input/Manager.h"
#include "runtime/base/Logger.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/input/Monkey.h"
#include "runtime/input/Response.h"
#include "runtime/input/ResponseValues.h"
#include "runtime/events/Trial.h"
#include "runtime/model/IEyeTrackerEngine.h"
#include "runtime/input/DeviceInput.h"
#include "runtime/input/InputMessage.h"
#include "runtime/input/Mouse.h"
#include "runtime/input/ParallelPort.h"
#include "runtime/input/SerialPort.h"
#include "runtime/display/RunWindow.h"
#include "runtime/input/ResponseFeedback.h"
#include "runtime/model/ElementTypeTable.h"
#include "runtime/base/Timing.h"
#include "runtime/stimuli/Text.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/stimuli/VisualStimulus.h"
#include "runtime/input/TcpIpListener.h"
#include "runtime/input/SpeechEngine.h"
#include "runtime/input/VoiceKeyEngine.h"

#include <algorithm>

#include <QFileInfo>
#include <QPoint>

#include <cmath>
#include <utility>

namespace vortelan {

Input* g_input = nullptr;

namespace {

const char kSource[] = "Input";

bool failed(const QString& call, int line)
{
    return reportAssertion(QStringLiteral("%1 failed").arg(call), line, QString::fromLatin1(kSource));
}

// The final recognition, unless the response element asks for provisional ones.
constexpr int defaultSpeechEvent = speechRecognitionEvent;

// A wait for a response sleeps on the run thread's queue: a key, a pointer or control event, a
// recogniser's result, a gaze sample, a joystick's or a line's change, a client of a listener and the
// responder's answer each end the sleep at once. The sleep is cut into pieces of at most this long,
// for anything that changes without a word to the queue.
constexpr double longestSleepMs = 50.0;
// Before the time limit the wait polls again, so that the limit is met to the millisecond.
constexpr double lastPollMs = 1.5;

// How long one step of a wait for a response may sleep: the device's kind, the time limit (or
// Input::noTimeout) and the time elapsed, in ms.
double waitBudgetMs(int kind, std::int64_t timeoutMs, std::int64_t elapsedMs)
{
    // The test clock moves only when told: a real sleep would wait for nothing.
    if (platform::isTestClockSet())
        return DeviceInputBase::waitPollBudgetMs;
    const double longest = kind == InputKind::Lpt || kind == InputKind::LptData ? DeviceInputBase::registerReadMs : longestSleepMs;
    if (timeoutMs == Input::noTimeout)
        return longest;
    const double left = double(timeoutMs - elapsedMs) - lastPollMs;
    return left <= DeviceInputBase::waitPollBudgetMs ? DeviceInputBase::waitPollBudgetMs : std::min(left, longest);
}

// The correct value of a response that an abort ended. A quit keeps the rule that its trial counts as
// correct; a trial cut short by a lost device was never answered, and scoring it right would raise
// every accuracy it enters.
bool abortedCorrect(bool deviceLost)
{
    return !deviceLost;
}

} // namespace

Input::Input() : m_random(std::make_unique<RandomGenerator>())
{
    m_record.clear();
    g_input = this;
}

Input::~Input()
{
    if (g_input == this)
        g_input = nullptr;
    delete speechEngine;
    delete voiceKeyEngine;
}

void Input::setRandom(std::unique_ptr<RandomGenerator> generator)
{
    if (generator)
        m_random = std::move(generator);
}

DeviceInputBase* Input::devices() const
{
    return m_devices ? m_devices : DeviceInput::instance();
}

std::int32_t Input::responseMode() const
{
    return m_settings ? m_settings->mode : -1;
}

bool Input::isMonkeyMode() const
{
    return currentScript && currentScript->monkeyMode >= Script::RunModeMonkey
        && currentScript->monkeyMode <= Script::RunModeScreenCapture;
}

bool Input::anyAbort() const
{
    return currentScript && currentScript->abortFlags.any();
}

std::int64_t Input::elapsedMs()
{
    return m_clock.elapsedMs();
}

// ---- Preparing, arming and disarming ------------------------------------------------------------

bool Input::prepare(Trial* event)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_event = event;
    m_parent = event ? event->parentEvent() : nullptr;
    m_settings = event ? event->responseSettings() : nullptr;
    m_device = event ? event->inputDevice : InputDeviceSetting();
    m_timeout = event ? event->responseTimeLimit(true) : noTimeout;
    m_latency = 0;
    m_time = 0;
    m_dragDuration = 0;
    m_dragStart = 0;
    m_windowHit = false;
    m_responseText.clear();
    m_record.clear();
    m_firstAnswer = true;
    // Feedback of an earlier event is not this one's to time or erase.
    m_feedback.clear();

    DeviceInputBase* input = devices();
    if (!input)
        return failed(QStringLiteral("DeviceInput"), __LINE__);
    if (!input->prepareDevice(m_device.kind, event ? event->validValues : nullptr,
                              event ? event->correctValues : nullptr))
        return false;

    const std::int32_t kind = m_device.kind;
    if (kind < 0 || kind == InputKind::Instruct || kind == InputKind::SurveyPage || kind > InputKind::Xid)
        return reportAssertion(QStringLiteral("Invalid input value"), __LINE__, QString::fromLatin1(kSource));
    if (kind == InputKind::Speech || kind == InputKind::Voice)
        m_record.text = lastRecognizedText();
    // A listener that cannot bind has said so; its arming then fails the trial's input.
    if (kind == InputKind::TcpIpListener) {
        if (TcpIpListener* listener = TcpIpListener::of(m_device))
            listener->reset();
    }
    activateEyeTrackerByDataStreams();
    return true;
}

bool Input::armKind()
{
    DeviceInputBase* input = devices();
    const std::int32_t kind = m_device.kind;
    switch (kind) {
    case InputKind::Keyboard:
    case InputKind::SurveyItem:
        return true;
    case InputKind::Likert:
    case InputKind::OpenEnded:
        return !m_event || m_event->showControls();
    case InputKind::Joystick:
        return input && input->pollJoystick();
    case InputKind::EyeTracker:
        // Armed by the tracker's activation, which comes before.
        return true;
    case InputKind::Speech:
    case InputKind::Voice:
        // A response that takes provisional results has the recogniser post them.
        if (speechEngine)
            speechEngine->reportHypotheses = m_settings && m_settings->recognizerId() == speechHypothesisEvent;
        if (m_event && !m_event->speechPhrases.isEmpty() && !(speechEngine && speechEngine->resume()))
            return failed(QStringLiteral("SpeechEngine::resume"), __LINE__);
        return true;
    case InputKind::VoiceKey:
    case InputKind::VoiceRecord: {
        if (!voiceKeyEngine)
            return failed(QStringLiteral("VoiceKeyEngine::start"), __LINE__);
        // A recording is kept only where the data file records the event.
        DataManager* data = currentScript ? currentScript->_defaultDataManager : nullptr;
        const bool record = kind == InputKind::VoiceRecord && m_event && data && data->isRecording(m_event);
        QString path;
        if (record && !m_event->makeVoiceRecordingPath(path))
            return false;
        // The responder gives the answer in these modes and nothing heard would count: no capture
        // device is opened, so that a machine without one runs them too; its answer is the recording.
        if (isMonkeyMode())
            return voiceKeyEngine->startWithoutDevice(record, path);
        return voiceKeyEngine->start(record, path);
    }
    case InputKind::Com:
    case InputKind::Xid:
        // Opened with the run; a port that did not open, or whose line has failed since, cannot answer.
        return m_device.device && m_device.device->isOpen();
    case InputKind::Lpt:
        return ParallelPort::instance()->canRead(m_device.port);
    case InputKind::LptData:
        return ParallelPort::instance()->enableDataInput(m_device.port);
    case InputKind::DragDrop:
    case InputKind::Mouse:
    case InputKind::MouseKey:
    case InputKind::MouseOver:
    case InputKind::TouchScreen:
        return true;
    case InputKind::TcpIpListener: {
        TcpIpListener* listener = TcpIpListener::of(m_device);
        return listener && listener->arm();
    }
    default: {
        // Any other kind cannot start, and the trial reports its failed activation.
        const QString word = kind >= 0 && kind < inputDeviceNameCount ? QString::fromLatin1(inputDeviceNames[kind])
                                                                     : QString::number(kind);
        return failed(QStringLiteral("%1 input").arg(word), __LINE__);
    }
    }
}

void Input::disarmKind()
{
    // The data lines go back to driving outputs.
    if (m_device.kind == InputKind::LptData)
        ParallelPort::instance()->write(m_device.port, 0, 2);
    switch (m_device.kind) {
    case InputKind::TcpIpListener:
        // Clients still waiting in the backlog are reset: their message belongs to no trial.
        if (TcpIpListener* listener = TcpIpListener::of(m_device))
            listener->disarm();
        break;
    case InputKind::Speech:
    case InputKind::Voice:
        if (m_event && !m_event->speechPhrases.isEmpty() && speechEngine)
            speechEngine->pause();
        break;
    case InputKind::VoiceKey:
    case InputKind::VoiceRecord:
        if (voiceKeyEngine)
            voiceKeyEngine->stop();
        break;
    case InputKind::Likert:
    case InputKind::OpenEnded:
        if (m_event)
            m_event->hideControls();
        break;
    default:
        // Keyboard, joystick and navigation buttons have nothing to disarm.
        break;
    }
}

bool Input::activate(std::int64_t fromTicks)
{
    if (m_armed)
        return true;
    m_simulatedAnswers = 0;
    if (responseMode() == ResponseMode::Window)
        computeWindowTimes();
    if (m_event && m_event->activatesInputWithFrames())
        resetDevices(fromTicks);
    if (m_device.kind == InputKind::EyeTracker && currentScript && currentScript->eyeTracker)
        currentScript->eyeTracker->activateTracker();
    if (!armKind())
        return false;
    setLastRecognizedText(QStringLiteral("0"));
    m_responseText.clear();
    m_timeout = m_event ? m_event->responseTimeLimit(true) : noTimeout;
    startClock(fromTicks);
    m_windowStage = 0;
    m_armed = true;
    return true;
}

void Input::startClock(std::int64_t fromTicks)
{
    // The box times its events from here.
    if (m_device.kind == InputKind::Xid && m_device.device)
        m_device.device->resetReactionTimer();
    m_clock.frequency = platform::clockFrequency();
    m_clock.msPerCount = 1000.0 / double(m_clock.frequency);
    const std::int64_t now = platform::clockTicks();
    m_clock.startReading = fromTicks > 0 && fromTicks <= now ? fromTicks : now;
    m_clock.lastReading = m_clock.startReading;
    m_lateLooks = 0;
    m_lateLooksGiven = false;
    if (speechEngine && m_event && !m_event->speechPhrases.isEmpty() && Manager::instance()
        && Manager::instance()->useSpeech)
        speechEngine->markStart(m_clock.startReading);
}

void Input::restartResponseClock()
{
    if (m_armed)
        startClock();
}

void Input::leaveOutOfResponseTime(std::int64_t fromTicks, std::int64_t toTicks)
{
    if (!m_armed)
        return;
    const std::int64_t from = std::max(fromTicks, m_clock.startReading);
    if (toTicks <= from)
        return;
    m_clock.startReading += toTicks - from;
    m_clock.lastReading = std::max(m_clock.lastReading, m_clock.startReading);
}

void Input::deactivate()
{
    if (!m_armed)
        return;
    m_simulatedAnswers = 0;
    if (currentScript && currentScript->eyeTracker && currentScript->eyeTracker->isActive())
        currentScript->eyeTracker->deactivateTracker();
    disarmKind();
    m_armed = false;
}

void Input::reset()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if ((m_device.kind == InputKind::VoiceKey || m_device.kind == InputKind::VoiceRecord) && voiceKeyEngine)
        voiceKeyEngine->finish(m_timeout == noTimeout ? VoiceKeyEngine::noTimeout : m_timeout);
    if (m_event && m_event->activatesInputWithFrames())
        resetDevices();
    m_event = nullptr;
    m_parent = nullptr;
    m_settings = nullptr;
    m_timeout = noTimeout;
    m_device = InputDeviceSetting();
    m_latency = 0;
    m_time = 0;
    m_dragDuration = 0;
    m_dragStart = 0;
    m_windowHit = false;
    m_responseText.clear();
    m_record.clear();
}

void Input::resetDevices(std::int64_t keepFromTicks)
{
    m_dragArmed = false;
    if (voiceKeyEngine)
        voiceKeyEngine->reset();
    if (speechEngine)
        speechEngine->flushMessages();
    // The responder stops first: an answer it posted after the flush would reach the next event.
    if (isMonkeyMode() && currentScript->monkey)
        currentScript->monkey->stop();
    if (DeviceInputBase* input = devices())
        input->flush(keepFromTicks);
}

// ---- The response phase ---------------------------------------------------------------------------

bool Input::hasResponsePhase() const
{
    if (!m_event)
        return false;
    if (m_event->typeId() == ElementType::openended)
        return true;
    const std::int32_t mode = responseMode();
    if (mode == ResponseMode::NoResponse || mode == ResponseMode::AnyResponse)
        return true;
    if (m_timeout != noTimeout)
        return true;
    if (m_event->validValues && m_event->validValues->isDefined())
        return true;
    if (m_event->correctValues && m_event->correctValues->isDefined())
        return true;
    if (m_event->hasIsValidResponse() || m_event->hasIsCorrectResponse())
        return true;
    return m_device.kind == InputKind::VoiceKey || m_device.kind == InputKind::VoiceRecord;
}

bool Input::timedOut()
{
    if (m_timeout == noTimeout || elapsedMs() < m_timeout)
        return false;
    // A voice key times speech by its samples: a device that hands its sound over late (a busy machine)
    // must not end the response before the sound of the allowed time has been heard.
    const bool voice = m_device.kind == InputKind::VoiceKey || m_device.kind == InputKind::VoiceRecord;
    if (voice && voiceKeyEngine && !voiceKeyEngine->soundReached(m_timeout))
        return false;
    return !looksForPlannedAnswer();
}

bool Input::looksForPlannedAnswer()
{
    if (!m_lateLooksGiven) {
        m_lateLooksGiven = true;
        // A process held up (a crowded processor, a stop signal) wakes past the limit with the
        // responder's answer still in its thread or in the queue: planned before the limit, it is this
        // response's and is taken at its plan, however late the threads ran.
        MonkeyBase* monkey = isMonkeyMode() && currentScript ? currentScript->monkey : nullptr;
        const std::int64_t planned = monkey ? monkey->plannedAnswerTicks() : 0;
        const std::int64_t limit = m_clock.startReading + m_timeout * (platform::kClockFrequency / 1000);
        if (planned != 0 && planned >= m_clock.startReading && planned < limit) {
            if (std::shared_ptr<SimulatedResponse> answer = monkey->takeUnpostedAnswer())
                postSimulatedResponse(std::move(answer));
            // Enough for an answer that takes more than one record to arrive (the voice key's trigger).
            m_lateLooks = 8;
        }
    }
    return m_lateLooks > 0;
}

bool Input::pollDevice(double budgetMs)
{
    if (m_lateLooks > 0)
        --m_lateLooks;
    DeviceInputBase* input = devices();
    if (!input)
        return true;
    ResponseRecord& r = m_record;
    switch (m_device.kind) {
    case InputKind::Keyboard:
        return input->pollKeyboard(budgetMs, r.code);
    case InputKind::Joystick:
        return input->pollJoystickEvent(budgetMs, r.code);
    case InputKind::Com:
    case InputKind::Xid: {
        if (!input->pollCom(budgetMs, m_device.device, r.code))
            return false;
        // The responder's answer given at or after the time limit is not this response's, as on the
        // parallel port.
        const std::int64_t stamp = input->takenEventStamp();
        if (stamp != 0 && m_timeout != noTimeout && elapsedFromStart(stamp) >= m_timeout && !anyAbort()) {
            r.code = 0;
            return false;
        }
        return true;
    }
    case InputKind::Lpt:
    case InputKind::LptData: {
        if (!input->pollLpt(budgetMs, m_device.port, m_device.kind == InputKind::Lpt ? 2 : 1,
                            m_event ? m_event->inputMask : 0, r.code))
            return false;
        // An answer given at or after the time limit is not this response's: the limit came first,
        // however late the step that read it.
        const std::int64_t stamp = input->takenEventStamp();
        if (stamp != 0 && m_timeout != noTimeout && elapsedFromStart(stamp) >= m_timeout) {
            r.code = 0;
            return false;
        }
        return true;
    }
    case InputKind::Mouse:
    case InputKind::MouseKey:
    case InputKind::MouseOver:
    case InputKind::TouchScreen: {
        if (!input->pollMouse(budgetMs, m_device.kind, r.pointer))
            return false;
        // A move answers mousekey and touchscreen only where the event draws with it.
        if (r.pointer.event == PointerCode::MouseMove
            && (m_device.kind == InputKind::MouseKey || m_device.kind == InputKind::TouchScreen))
            return anyAbort() || (m_event && m_event->hasDrawing());
        return true;
    }
    case InputKind::EyeTracker:
        return input->pollEyeTracker(budgetMs, r.gaze);
    case InputKind::OpenEnded:
        return input->pollOpenEndedText(budgetMs, r.text);
    case InputKind::Speech:
    case InputKind::Voice:
        return input->pollSpeech(budgetMs, m_settings ? m_settings->recognizerId() : defaultSpeechEvent, r.text,
                                 m_speechLatency);
    case InputKind::SurveyItem:
        return input->pollNavigationButton(budgetMs, r.code);
    case InputKind::Likert:
        return input->pollLikertButton(budgetMs, r.code);
    case InputKind::VoiceKey:
    case InputKind::VoiceRecord:
        return input->pollVoiceKey(r.code, budgetMs);
    case InputKind::DragDrop:
        return input->pollDragDrop(budgetMs, r.pointer, r.text);
    case InputKind::TcpIpListener: {
        TcpIpListener* listener = TcpIpListener::of(m_device);
        if (listener)
            return listener->pollMessage(budgetMs, r.text);
        pumpOneMessage();
        return anyAbort();
    }
    default:
        pumpOneMessage();
        return anyAbort();
    }
}

void Input::waitDevice()
{
    DeviceInputBase* input = devices();
    if (!input)
        return;
    ResponseRecord& r = m_record;
    switch (m_device.kind) {
    case InputKind::Keyboard:
        input->waitKeyboard(r.code);
        return;
    case InputKind::Joystick:
        input->waitJoystickEvent(r.code);
        return;
    case InputKind::Com:
    case InputKind::Xid:
        input->waitCom(m_device.device, r.code);
        return;
    case InputKind::Lpt:
    case InputKind::LptData:
        input->waitLpt(m_device.port, m_device.kind == InputKind::Lpt ? 2 : 1, m_event ? m_event->inputMask : 0,
                       r.code);
        return;
    case InputKind::Mouse:
    case InputKind::MouseKey:
    case InputKind::MouseOver:
    case InputKind::TouchScreen:
        input->waitMouse(m_device.kind, r.pointer);
        return;
    case InputKind::EyeTracker:
        input->waitEyeTracker(r.gaze);
        return;
    case InputKind::OpenEnded:
        input->waitOpenEndedText(r.text);
        return;
    case InputKind::Speech:
    case InputKind::Voice:
        input->waitSpeech(m_settings ? m_settings->recognizerId() : defaultSpeechEvent, r.text, m_speechLatency);
        return;
    case InputKind::SurveyItem:
        input->waitNavigationButton(r.code);
        return;
    case InputKind::Likert:
        input->waitLikertButton(r.code);
        return;
    case InputKind::VoiceKey:
    case InputKind::VoiceRecord:
        input->waitVoiceKey(r.code);
        return;
    case InputKind::DragDrop:
        input->waitDragDrop(r.pointer, r.text);
        return;
    case InputKind::TcpIpListener:
        if (TcpIpListener* listener = TcpIpListener::of(m_device)) {
            listener->waitForMessage(waitBudgetMs(m_device.kind, noTimeout, 0), r.text);
            return;
        }
        break;
    default:
        break;
    }
    while (!pollDevice(waitBudgetMs(m_device.kind, m_timeout, elapsedMs()))) {
    }
}

void Input::stampResponse(std::int64_t stampTicks)
{
    switch (m_device.kind) {
    case InputKind::Instruct:
    case InputKind::SurveyPage:
        return;
    case InputKind::Speech:
    case InputKind::Voice:
        // The recogniser's own latency; the responder's answers count from when it gave them.
        m_latency = stampTicks != 0 ? elapsedFromStart(stampTicks) : m_speechLatency;
        m_time = elapsedMs();
        break;
    case InputKind::VoiceKey:
    case InputKind::VoiceRecord:
        if (voiceKeyEngine)
            m_latency = voiceKeyEngine->simulatedStamp() != 0 ? elapsedFromStart(voiceKeyEngine->simulatedStamp())
                                                               : voiceKeyEngine->latency();
        m_time = elapsedMs();
        break;
    case InputKind::Keyboard:
    case InputKind::Joystick:
    case InputKind::Mouse:
    case InputKind::MouseKey:
    case InputKind::MouseOver:
    case InputKind::TouchScreen:
        if (stampTicks != 0) {
            // From when the key, the stick or the pointer moved, not from when the run thread read it.
            // A key that was down before input was armed counts as at once.
            m_latency = elapsedFromStart(stampTicks);
            m_time = m_latency;
            m_clock.elapsedMs();
            break;
        }
        m_latency = elapsedMs();
        m_time = m_latency;
        break;
    case InputKind::Com:
    case InputKind::Lpt:
    case InputKind::LptData:
        // The responder's byte counts from when it gave it; a read of the lines from the read.
        m_time = elapsedMs();
        m_latency = stampTicks != 0 ? elapsedFromStart(stampTicks) : m_time;
        break;
    case InputKind::Xid:
        // The box's own clock, from its reaction-timer reset at arming; the responder's answers have
        // no box time, and neither has a wait ended by a quit or a lost box: its box time is that of an
        // earlier event.
        m_time = elapsedMs();
        m_latency = isMonkeyMode() || !m_device.device || anyAbort()
            ? m_time
            : plausibleBoxTime(m_device.device->lastEventTime(), m_device.device->lineQuietAt());
        break;
    default:
        m_latency = elapsedMs();
        m_time = m_latency;
        break;
    }
    if (m_device.kind == InputKind::DragDrop && currentScript)
        m_dragDuration = currentScript->elapsedMs() - m_dragStart;
    if (m_event)
        m_event->latency = m_latency;
}

std::int64_t Input::plausibleBoxTime(std::int32_t boxMs, std::int64_t lineQuietTicks)
{
    // The box counts from the reset sent at arming, so its time is at most what the computer waited
    // until it read the event, and at least when the computer last found the line without it (a run
    // busy with a frame reads late, so that look, not the read, bounds it from below), give or take
    // the two clocks' steps and the transfer. A time outside that (a box that missed its reset, a
    // garbled packet) would go into the data unnoticed.
    constexpr std::int64_t marginMs = 50;
    const std::int64_t quietMs = lineQuietTicks > m_clock.startReading ? elapsedFromStart(lineQuietTicks) : 0;
    if (boxMs >= 0 && boxMs <= m_time + marginMs && boxMs >= quietMs - marginMs)
        return boxMs;
    if (!std::exchange(m_boxTimeReplaced, true)) {
        if (Logger* logger = Logger::instance())
            logger->log(QStringLiteral("The response box gave the time %1 ms for a response the computer saw after %2 ms: "
                                       "this run records the computer's time for every box time that cannot be, and keeps "
                                       "the box's plausible times.")
                            .arg(boxMs)
                            .arg(m_time));
    }
    return m_time;
}

std::int64_t Input::elapsedFromStart(std::int64_t stampTicks) const
{
    return stampTicks <= m_clock.startReading ? 0 : elapsedWholeMs(m_clock.startReading, stampTicks);
}

void Input::recordResponse()
{
    if (anyAbort()) {
        abortResponseText();
        return;
    }
    const std::int32_t code = m_record.code;
    switch (m_device.kind) {
    case InputKind::Com:
    case InputKind::Keyboard:
    case InputKind::Lpt:
    case InputKind::LptData:
    case InputKind::VoiceKey:
    case InputKind::Xid:
        m_responseText = QString::number(code);
        break;
    case InputKind::Joystick:
        m_responseText = code >= 0 && code < joystickInputNameCount ? QString::fromLatin1(joystickInputNames[code])
                                                                   : QStringLiteral("0");
        break;
    case InputKind::Likert:
    case InputKind::OpenEnded:
        m_responseText = m_event ? m_event->controlResponseText(m_record)
                                 : (m_device.kind == InputKind::Likert ? QString::number(code) : m_record.text);
        break;
    case InputKind::Speech:
    case InputKind::Voice:
        // A time-out, or words outside the trial's set, leave nothing recognised.
        m_responseText = m_record.text.isEmpty() ? QStringLiteral("0") : m_record.text;
        break;
    case InputKind::SurveyItem:
        m_responseText.clear();
        break;
    case InputKind::VoiceRecord:
        m_responseText = voiceKeyEngine ? QFileInfo(voiceKeyEngine->recordingPath()).fileName() : QString();
        break;
    case InputKind::TcpIpListener:
        m_responseText = m_record.text;
        break;
    case InputKind::Instruct:
    case InputKind::SurveyPage:
        break;
    case InputKind::EyeTracker:
        m_responseText = QStringLiteral("0");
        if (m_event && m_event->validValues)
            m_event->validValues->stimulusUnderFixation(m_event, m_record.gaze, m_responseText);
        break;
    case InputKind::DragDrop:
        if (m_record.pointer.event == PointerCode::DragDrop) {
            m_responseText = m_record.text;
            break;
        }
        m_responseText = QStringLiteral("0");
        stimulusUnderPointer();
        break;
    case InputKind::Mouse: {
        m_responseText = QStringLiteral("0");
        const int valueKind = m_event && m_event->validValues ? m_event->validValues->valueKind() : 0;
        if (valueKind == ResponseValues::KindCodes)
            pointerEventName();
        else if (valueKind == ResponseValues::KindStimuli)
            stimulusUnderPointer();
        else if (m_event)
            m_event->responseTargetName(m_record, m_responseText);
        break;
    }
    case InputKind::MouseKey:
        m_responseText = QStringLiteral("0");
        pointerEventName();
        break;
    case InputKind::MouseOver:
    case InputKind::TouchScreen:
        m_responseText = QStringLiteral("0");
        stimulusUnderPointer();
        break;
    default:
        m_responseText = QStringLiteral("0");
        break;
    }
    if (m_event)
        m_event->responseTextValue = m_responseText;
}

void Input::pointerEventName()
{
    const std::int32_t event = m_record.pointer.event;
    if (event >= 0 && event <= PointerCode::DragDrop)
        m_responseText = QString::fromLatin1(mouseEventNames[event]);
}

void Input::stimulusUnderPointer()
{
    const PointerEvent& pointer = m_record.pointer;
    if (m_event && m_event->validValues)
        m_event->validValues->stimulusUnderPoint(m_event, pointer.x, pointer.y, pointer.monitor, m_responseText);
}

void Input::takeResponse()
{
    DeviceInputBase* input = devices();
    stampResponse(input ? input->takenEventStamp() : 0);
    recordResponse();
}

bool Input::judgeValid()
{
    const bool valid = m_event ? m_event->isValidResponse(m_record) : true;
    if (!valid)
        refuseMessage();
    return valid;
}

void Input::refuseMessage()
{
    // A listener's client hears back only of a message the trial takes.
    if (m_device.kind == InputKind::TcpIpListener) {
        if (TcpIpListener* listener = TcpIpListener::of(m_device))
            listener->refuse();
    }
}

bool Input::judgeCorrect()
{
    return m_event ? m_event->isCorrectResponse(m_record) : false;
}

void Input::recordTimeout()
{
    m_latency = m_event ? m_event->responseTimeLimit(false) : m_timeout;
    if (m_event)
        m_event->latency = m_latency;
    m_record.clear();
    recordResponse();
    m_correct = anyAbort() ? abortedCorrect(m_deviceLost) : judgeCorrect();
}

bool Input::checkTimeout()
{
    if (!timedOut())
        return false;
    recordTimeout();
    return true;
}

Input::Step Input::stepDefault(double budgetMs)
{
    if (!pollDevice(budgetMs))
        return Step::Nothing;
    takeResponse();
    if (anyAbort()) {
        m_correct = abortedCorrect(m_deviceLost);
        return Step::Over;
    }
    if (!judgeValid())
        return Step::Nothing;
    m_correct = judgeCorrect();
    return Step::Over;
}

Input::Step Input::stepAnyResponse(double budgetMs)
{
    if (!pollDevice(budgetMs))
        return Step::Nothing;
    takeResponse();
    m_correct = anyAbort() ? abortedCorrect(m_deviceLost) : judgeCorrect();
    return Step::Over;
}

void Input::pollUntilOverOrTimedOut(Step (Input::*step)(double))
{
    for (;;) {
        if (timedOut()) {
            recordTimeout();
            return;
        }
        if ((this->*step)(waitBudgetMs(m_device.kind, m_timeout, elapsedMs())) == Step::Over)
            return;
    }
}

void Input::waitDefault()
{
    if (m_timeout != noTimeout) {
        pollUntilOverOrTimedOut(&Input::stepDefault);
        return;
    }
    for (;;) {
        waitDevice();
        takeResponse();
        if (anyAbort()) {
            m_correct = abortedCorrect(m_deviceLost);
            return;
        }
        if (judgeValid()) {
            m_correct = judgeCorrect();
            return;
        }
        m_latency = 0;
    }
}

void Input::waitAnyResponse()
{
    if (m_timeout != noTimeout) {
        pollUntilOverOrTimedOut(&Input::stepAnyResponse);
        return;
    }
    waitDevice();
    takeResponse();
    if (anyAbort()) {
        m_correct = abortedCorrect(m_deviceLost);
        return;
    }
    // The event's /isvalidresponse runs for what it does; its answer does not hold the phase open.
    judgeValid();
    m_correct = judgeCorrect();
}

void Input::waitNoResponse()
{
    m_record.clear();
    recordResponse();
    m_latency = 0;
    m_correct = false;
    m_dragDuration = 0;
    m_dragStart = 0;
}

void Input::endPhase()
{
    if (m_device.kind == InputKind::TcpIpListener) {
        if (TcpIpListener* listener = TcpIpListener::of(m_device))
            listener->answer();
    }
    if ((m_device.kind == InputKind::Xid || m_device.kind == InputKind::Com) && m_device.device)
        m_device.device->reportStrayInput();
    logResponse();
    if (currentScript && currentScript->eyeTracker)
        currentScript->eyeTracker->response(m_responseText, m_correct);
}

void Input::activateEyeTrackerByDataStreams()
{
    Script* script = currentScript;
    if (!script || !script->eyeTracker)
        return;
    Element* running = script->currentTrial ? script->currentTrial
                                            : script->currentBlock ? script->currentBlock : script->currentExpt;
    auto* event = dynamic_cast<Event*>(running);
    if (event && (event->dataStreamsSetting() & 1))
        script->eyeTracker->activateTracker();
}

bool Input::pollResponse(double budgetMs)
{
    if (!hasResponsePhase() || checkTimeout())
        return true;
    // No step sleeps past the time limit, nor longer than its device waits between looks (a
    // parallel port's register wakes nobody).
    budgetMs = std::min(budgetMs, waitBudgetMs(m_device.kind, m_timeout, elapsedMs()));
    Step step;
    switch (responseMode()) {
    case ResponseMode::NoResponse:
        return true;
    case ResponseMode::AnyResponse:
        step = stepAnyResponse(budgetMs);
        break;
    case ResponseMode::Correct:
        step = stepCorrect(budgetMs);
        break;
    case ResponseMode::Window:
        step = stepWindow(budgetMs);
        break;
    default:
        step = stepDefault(budgetMs);
        break;
    }
    if (step == Step::Nothing)
        return false;
    endPhase();
    return true;
}

ResponseRecord& Input::waitForResponse()
{
    const std::int32_t mode = responseMode();
    if (isMonkeyMode() && mode != ResponseMode::NoResponse && m_simulatedAnswers == 0 && currentScript->monkey) {
        currentScript->monkey->respond(m_event, m_device, m_event ? m_event->validValues : nullptr,
                                       m_armed ? m_clock.startReading : 0);
        ++m_simulatedAnswers;
    }
    if (hasResponsePhase()) {
        switch (mode) {
        case ResponseMode::NoResponse:
            waitNoResponse();
            break;
        case ResponseMode::AnyResponse:
            waitAnyResponse();
            break;
        case ResponseMode::Correct:
            waitCorrect();
            break;
        case ResponseMode::Window:
            waitWindow();
            break;
        default:
            waitDefault();
            break;
        }
        endPhase();
    }
    return m_record;
}

// ---- Texts, audit and the responder ---------------------------------------------------------------

QString Input::abortText(const Script::AbortFlags& flags)
{
    if (flags.abort)
        return QStringLiteral("quitcommand");
    if (flags.skip)
        return QStringLiteral("skipcommand");
    if (flags.blockQuit)
        return QStringLiteral("Ctrl+'B'");
    if (flags.experimentQuit)
        return QStringLiteral("Ctrl+'Q'");
    if (flags.trialQuit)
        return QStringLiteral("quittrial");
    return QStringLiteral("0");
}

void abortRunAfterDeviceLoss(const QString& device)
{
    Script* script = currentScript;
    if (!script || !g_input || g_input->deviceLost())
        return;
    if (Logger* logger = Logger::instance())
        logger->log(QStringLiteral("The device %1 was lost during the run: the run is aborted.").arg(device));
    markRunDeviceLost();
}

void markRunDeviceLost()
{
    Script* script = currentScript;
    if (!script || !g_input || g_input->m_deviceLost)
        return;
    g_input->m_deviceLost = true;
    script->abortFlags.abort = true;
    // The trial it cut short records the loss wherever it was cut: its response, a trigger it
    // waited for before its frames, its tracker's start.
    g_input->abortResponseText();
}

void Input::abortResponseText()
{
    if (m_deviceLost) {
        m_responseText = QStringLiteral("devicelost");
        // A trial cut before its wait (its tracker's start, its trigger) never reads its answer, and
        // would keep the last trial's verdict.
        m_correct = abortedCorrect(m_deviceLost);
    } else {
        m_responseText = currentScript ? abortText(currentScript->abortFlags) : QStringLiteral("0");
    }
    if (m_event)
        m_event->responseTextValue = m_responseText;
}

void Input::logResponse()
{
    DataManager* data = currentScript ? currentScript->_defaultDataManager : nullptr;
    if (!data || !data->audit)
        return;
    m_auditLine = QStringLiteral("%1 %2 %3")
                      .arg(QStringLiteral("input"), QStringLiteral("response"),
                           QString::number(currentScript->elapsedMs()));
    data->auditEntries.append(m_auditLine);
}

std::int32_t Input::simulatedLatencyOfDeviate(double deviate)
{
    // Halves away from zero on both sides: -0.5 is -1, which becomes 1.
    const std::int64_t rounded = std::llround(deviate);
    if (rounded < 0)
        return 1;
    return std::int32_t(std::min<std::int64_t>(rounded, std::numeric_limits<std::int32_t>::max()));
}

bool Input::collectsFor(const Element* event) const
{
    return event && m_event && static_cast<const Element*>(m_event) == event;
}

std::int32_t Input::drawSimulatedLatency()
{
    return drawDefaultLatency(m_settings, m_timeout, *m_random);
}

std::int32_t Input::drawDefaultLatency(Response* settings, std::int64_t timeLimit, RandomGenerator& random)
{
    const std::int32_t mode = settings ? settings->mode : -1;
    if (mode == ResponseMode::AnyKey || mode == ResponseMode::NoResponse)
        return 0;
    double mean = 40.0;
    double sd = 10.0;
    if (mode == ResponseMode::Window && settings->window) {
        ResponseWindow* window = settings->window;
        std::int64_t width = 0;
        ExpressionValue value;
        if (window->widthExpression && window->widthExpression->evaluate(value))
            width = value.toInt64();
        mean = double(window->center());
        sd = double(width / 2);
    } else if (timeLimit != noTimeout && timeLimit <= 5000) {
        mean = double(timeLimit - 100);
        sd = 100.0;
    }
    NormalDistribution distribution(mean, sd);
    return simulatedLatencyOfDeviate(distribution(random));
}

void Input::recordPointerResponse(const PointerEvent& pointer)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_event)
        return;
    m_record.pointer = pointer;
    GraphicsBase* display = currentGraphics;
    const bool active = display && display->isValidMonitor(pointer.monitor) && display->isMonitorActive(pointer.monitor);
    QPoint canvas(pointer.x, pointer.y);
    if (active)
        display->windowToCanvas(&canvas, pointer.monitor);
    if (currentScript && currentScript->mouse)
        currentScript->mouse->setPosition(canvas.x(), canvas.y(), pointer.monitor);
    // The trial takes window pixels and converts them itself.
    m_event->addDrawingPoint(pointer.x, pointer.y, pointer.monitor);

    DeviceInput* input = DeviceInput::instance();
    if (m_device.kind != InputKind::DragDrop || isMonkeyMode() || !input || input->isDragging())
        return;
    switch (pointer.event) {
    case PointerCode::LButtonDown:
        m_dragArmed = true;
        break;
    case PointerCode::LButtonUp:
        m_dragArmed = false;
        break;
    case PointerCode::MouseMove:
        if (m_dragArmed && active) {
            if (VisualStimulus* stimulus = display->stimulusAt(pointer.x, pointer.y, pointer.monitor)) {
                m_dragArmed = false;
                m_dragStart = currentScript ? currentScript->elapsedMs() : 0;
                input->beginDrag(stimulus, pointer);
            }
        }
        break;
    default:
        break;
    }
}

void Input::recordGazeResponse(const EYETRACKERMSG& gaze)
{
    m_record.gaze = gaze;
}

InputDeviceSetting Input::deviceSetting() const
{
    return m_device;
}

bool createRecognitionEngines()
{
    const Manager* manager = Manager::instance();
    if (!manager)
        return true;
    if (manager->useSpeech) {
        QList<SpeechRule> rules;
        if (currentScript) {
            for (Element* element : qAsConst(currentScript->trialMap)) {
                auto* trial = dynamic_cast<Trial*>(element);
                if (trial && !trial->speechPhrases.isEmpty())
                    rules.append(SpeechRule{trial->qualifiedName(), trial->speechPhrases});
            }
        }
        auto* engine = speechEngine ? speechEngine : new SpeechEngine;
        if (!engine->load(true, rules))
            return false;
    }
    if (manager->useVoiceKey && !voiceKeyEngine)
        new VoiceKeyEngine;
    return true;
}

// ---- The feedback modes: correct and window ----------------------------------------------------

namespace {

// A hit display of 0 ms would show nothing.
constexpr std::int64_t defaultHitDisplayMs = 300;

Stimulus* stimulusOf(Element* element)
{
    return dynamic_cast<Stimulus*>(element);
}

bool isVisual(const Stimulus* stimulus)
{
    return stimulus && isVisualStimulusType(stimulus->typeId());
}

std::int64_t integerOf(Expression* expression)
{
    ExpressionValue value;
    if (expression && expression->evaluate(value))
        return value.toInt64();
    return 0;
}

std::int64_t roundedToFrames(std::int64_t ms)
{
    GraphicsBase* display = currentGraphics;
    return display ? display->roundToFrames(int(ms)) : ms;
}

// Presents the staged frame; true when it failed and the display, restored, wants it staged and
// presented again.
bool presentAsksAgain()
{
    GraphicsBase* display = currentGraphics;
    if (!display || display->present(0))
        return false;
    return display->recoverFromPresentFailure();
}

void presentWithRecovery()
{
    presentAsksAgain();
}

void presentAgain()
{
    if (GraphicsBase* display = currentGraphics)
        display->present(0);
}

void stageAndPresent(Stimulus* stimulus)
{
    if (!stimulus)
        return;
    stimulus->stage();
    stimulus->present();
}

} // namespace

// ---- window ------------------------------------------------------------------------------------

void Input::computeWindowTimes()
{
    ResponseWindow* window = m_settings ? m_settings->window : nullptr;
    const std::int64_t width = window ? integerOf(window->widthExpression) : 0;
    const std::int64_t centre = window ? window->center() : 0;
    std::int64_t close = centre + width / 2;
    if (close < 1)
        close = 0;
    m_windowClose = roundedToFrames(close);
    std::int64_t open = centre - width / 2;
    if (open < 1)
        open = 0;
    m_windowOpen = roundedToFrames(open);
    const std::int64_t hit = window ? integerOf(window->hitDurationExpression) : 0;
    m_hitDisplayTime = roundedToFrames(hit != 0 ? hit : defaultHitDisplayMs);
}

void Input::holdHitDisplay()
{
    // The screen stays as it is for the whole time, yet the run's messages keep moving: Ctrl+Q and
    // the quit command end the hold at once rather than after it.
    waitMsPumpingMessagesUntilAborted(m_hitDisplayTime);
}

Input::Step Input::stepWindow(double budgetMs)
{
    ResponseWindow* window = m_settings ? m_settings->window : nullptr;
    Stimulus* windowStimulus = window ? stimulusOf(window->windowStimulus) : nullptr;
    Stimulus* hitStimulus = window ? stimulusOf(window->hitStimulus) : nullptr;
    Stimulus* missStimulus = window ? stimulusOf(window->missStimulus) : nullptr;

    const std::int64_t elapsed = elapsedMs();
    const std::int64_t beforePresent = platform::clockTicks();
    if (m_windowStage == 0 && elapsed > m_windowOpen) {
        stageAndPresent(windowStimulus);
        if (presentAsksAgain() && windowStimulus) {
            windowStimulus->stage();
            presentAgain();
        }
        if (windowStimulus && m_event)
            windowStimulus->addStimulusOnset(m_event->onsetOfPresentSince(beforePresent));
        m_windowStage = 1;
    } else if (m_windowStage == 1 && elapsed > m_windowClose) {
        if (windowStimulus)
            windowStimulus->erase();
        stageAndPresent(missStimulus);
        if (presentAsksAgain()) {
            if (windowStimulus)
                windowStimulus->erase();
            if (missStimulus)
                missStimulus->stage();
            presentAgain();
        }
        if (missStimulus && m_event)
            missStimulus->addStimulusOnset(m_event->onsetOfPresentSince(beforePresent));
        m_windowStage = 2;
    }

    if (!pollDevice(budgetMs))
        return Step::Nothing;
    takeResponse();
    if (anyAbort()) {
        m_correct = abortedCorrect(m_deviceLost);
    } else {
        if (!judgeValid())
            return Step::Nothing;
        m_correct = judgeCorrect();
    }

    switch (m_windowStage) {
    case 0:
        m_windowHit = false;
        if (m_event)
            m_event->eraseFrameStimuli(false, true);
        holdHitDisplay();
        break;
    case 1: {
        m_windowHit = true;
        Stimulus* shown = hitStimulus;
        const std::int64_t beforeHit = platform::clockTicks();
        if (hitStimulus) {
            stageAndPresent(hitStimulus);
            if (presentAsksAgain() && isVisual(hitStimulus)) {
                hitStimulus->stage();
                presentAgain();
            }
            if (m_event)
                hitStimulus->addStimulusOnset(m_event->onsetOfPresentSince(beforeHit));
        } else if (auto* text = dynamic_cast<Text*>(windowStimulus);
                   text && text->typeId() == ElementType::text) {
            shown = text;
            text->renderText(window->hitColor);
            text->present();
            text->stage();
            presentWithRecovery();
            if (m_event)
                text->addStimulusOnset(m_event->onsetOfPresentSince(beforeHit));
            text->renderText(nullptr);
        } else {
            shown = windowStimulus;
        }
        holdHitDisplay();
        if (shown) {
            shown->erase();
            presentWithRecovery();
        }
        break;
    }
    default:
        m_windowHit = false;
        if (m_event)
            m_event->eraseFrameStimuli(false, true);
        holdHitDisplay();
        if (missStimulus) {
            missStimulus->erase();
            presentWithRecovery();
        }
        break;
    }
    return Step::Over;
}

void Input::waitWindow()
{
    for (;;) {
        if (timedOut()) {
            m_latency = m_event ? m_event->responseTimeLimit(false) : m_timeout;
            if (m_event)
                m_event->latency = m_latency;
            m_windowHit = false;
            m_record.clear();
            recordResponse();
            m_correct = anyAbort() ? abortedCorrect(m_deviceLost) : judgeCorrect();
            return;
        }
        // Asleep until the window opens or closes, or the time-out: those change the screen.
        std::int64_t next = m_timeout;
        if (m_windowStage < 2) {
            const std::int64_t change = (m_windowStage == 0 ? m_windowOpen : m_windowClose) + 1;
            next = next == noTimeout ? change : std::min(next, change);
        }
        if (stepWindow(waitBudgetMs(m_device.kind, next, elapsedMs())) == Step::Over)
            return;
    }
}

// ---- correct -----------------------------------------------------------------------------------

Input::Step Input::stepCorrect(double budgetMs)
{
    if (!pollDevice(budgetMs))
        return Step::Nothing;
    takeResponse();
    bool verdict = true;
    if (!anyAbort()) {
        if (!judgeValid())
            return Step::Nothing;
        verdict = judgeCorrect();
    }
    // The record keeps the verdict of the first valid answer.
    if (m_firstAnswer)
        m_correct = anyAbort() ? abortedCorrect(m_deviceLost) : verdict;
    if (verdict) {
        if (!m_firstAnswer)
            eraseFeedback();
        m_firstAnswer = true;
        return Step::Over;
    }
    // The wait goes on for the correct answer: this one ends nothing.
    refuseMessage();
    showFeedback();
    if (isMonkeyMode() && currentScript->monkey) {
        currentScript->monkey->respond(m_event, m_device, m_event ? m_event->validValues : nullptr);
        ++m_simulatedAnswers;
    }
    m_firstAnswer = false;
    return Step::Nothing;
}

void Input::waitCorrect()
{
    for (;;) {
        if (timedOut())
            break;
        if (stepCorrect(waitBudgetMs(m_device.kind, m_timeout, elapsedMs())) == Step::Over)
            return;
    }
    m_latency = m_event ? m_event->responseTimeLimit(false) : m_timeout;
    if (m_event)
        m_event->latency = m_latency;
    ResponseFeedback* error = m_event ? m_event->errorMessage() : nullptr;
    if (!m_firstAnswer && error && error->enabled == 1) {
        // The response messages stay: they say what the answers were.
        if (Stimulus* stimulus = stimulusOf(error->stimulus))
            stimulus->erase();
        presentWithRecovery();
    }
    m_record.clear();
    recordResponse();
    m_correct = anyAbort() ? abortedCorrect(m_deviceLost) : judgeCorrect();
}

void Input::showFeedback()
{
    if (!m_event)
        return;
    const std::int64_t beforePresent = platform::clockTicks();
    QList<Stimulus*> matched;
    for (ResponseFeedback* entry : qAsConst(m_event->responseMessages)) {
        if (!entry || !entry->responseValues || !entry->responseValues->matches(m_event, m_record, m_device.kind))
            continue;
        Stimulus* stimulus = stimulusOf(entry->stimulus);
        if (!stimulus)
            continue;
        stageAndPresent(stimulus);
        m_feedback.append(stimulus);
        matched.append(stimulus);
    }
    ResponseFeedback* error = m_event->errorMessage();
    Stimulus* errorStimulus = m_firstAnswer && error && error->enabled == 1 ? stimulusOf(error->stimulus) : nullptr;
    stageAndPresent(errorStimulus);
    if (presentAsksAgain()) {
        bool restaged = false;
        for (Stimulus* stimulus : qAsConst(matched)) {
            if (isVisual(stimulus)) {
                stimulus->stage();
                restaged = true;
            }
        }
        if (isVisual(errorStimulus)) {
            errorStimulus->stage();
            presentAgain();
        } else if (restaged) {
            presentAgain();
        }
    }
    const std::int64_t onset = m_event->onsetOfPresentSince(beforePresent);
    for (Stimulus* stimulus : qAsConst(m_feedback))
        stimulus->addStimulusOnset(onset);
    if (errorStimulus)
        errorStimulus->addStimulusOnset(onset);
}

void Input::eraseFeedback()
{
    ResponseFeedback* error = m_event ? m_event->errorMessage() : nullptr;
    const bool errorOn = error && error->enabled == 1;
    if (!m_feedback.isEmpty() || errorOn) {
        for (Stimulus* stimulus : qAsConst(m_feedback))
            stimulus->erase();
        if (errorOn) {
            if (Stimulus* stimulus = stimulusOf(error->stimulus))
                stimulus->erase();
        }
        presentWithRecovery();
    }
    m_feedback.clear();
}

} // namespace vortelan
