#include "runtime/input/Input.h"

#include "platform/system/Clock.h"
#include "runtime/data/DataManager.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/input/Manager.h"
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

#include <cmath>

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
    // Seam: "Voice key, sound capture and speech recognition"
    // The speech engine and the voice key made for the run are deleted here once they exist;
    // createRecognitionEngines makes none until then.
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

    DeviceInputBase* input = devices();
    if (!input)
        return failed(QStringLiteral("DeviceInput"), __LINE__);
    if (!input->prepareDevice(m_device.kind, event ? event->validValues : nullptr,
                              event ? event->correctValues : nullptr))
        return false;

    const std::int32_t kind = m_device.kind;
    if (kind < 0 || kind == InputKind::Instruct || kind == InputKind::SurveyPage || kind > InputKind::Xid)
        return reportAssertion(QStringLiteral("Invalid input value"), __LINE__, QString::fromLatin1(kSource));
    const std::int32_t mode = responseMode();
    if (mode == ResponseMode::Correct || mode == ResponseMode::Window) {
        // Seam: "Mouse, touch, drag and drop, and the correct and window response modes"
        // The feedback modes correct and window come with their own issue.
        return failed(QStringLiteral("Input::prepare(%1)").arg(QLatin1String(responseModeNames[mode])), __LINE__);
    }
    if (kind == InputKind::Speech || kind == InputKind::Voice)
        m_record.text = lastRecognizedText();
    // Seam: "The TCP/IP listener and data upload"
    // The listener's reset (kind tcpiplistener) comes with the listener, which cannot be armed before then.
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
        if (m_event && !m_event->speechPhrases.isEmpty()) {
            // Seam: "Voice key, sound capture and speech recognition"
            // The speech engine resumes here once it exists.
            return failed(QStringLiteral("SpeechEngine::resume"), __LINE__);
        }
        return true;
    case InputKind::Com:
    case InputKind::Xid:
        // Opened with the run; a port that did not open, or whose line has failed since, cannot answer.
        return m_device.device && m_device.device->isOpen();
    case InputKind::Lpt:
        return ParallelPort::instance()->canRead(m_device.port);
    case InputKind::LptData:
        return ParallelPort::instance()->enableDataInput(m_device.port);
    default: {
        // Seam: "Mouse, touch, drag and drop, and the correct and window response modes"
        // The other devices are armed and read with their own issues; until then their input
        // cannot start, and the trial reports its failed activation.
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
    if ((m_device.kind == InputKind::Likert || m_device.kind == InputKind::OpenEnded) && m_event)
        m_event->hideControls();
    // Seam: "Voice key, sound capture and speech recognition"
    // The speech engine pauses here once it exists; keyboard, joystick and navigation buttons have
    // nothing to disarm.
}

bool Input::activate()
{
    if (m_armed)
        return true;
    m_simulatedAnswers = 0;
    if (m_event && m_event->activatesInputWithFrames())
        resetDevices();
    if (m_device.kind == InputKind::EyeTracker && currentScript && currentScript->eyeTracker)
        currentScript->eyeTracker->activateTracker();
    if (!armKind())
        return false;
    setLastRecognizedText(QStringLiteral("0"));
    m_responseText.clear();
    // The box times its events from here.
    if (m_device.kind == InputKind::Xid && m_device.device)
        m_device.device->resetReactionTimer();
    m_timeout = m_event ? m_event->responseTimeLimit(true) : noTimeout;
    m_clock.frequency = platform::clockFrequency();
    m_clock.msPerCount = 1000.0 / double(m_clock.frequency);
    m_clock.startReading = platform::clockTicks();
    m_clock.lastReading = m_clock.startReading;
    m_windowStage = 0;
    m_armed = true;
    return true;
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
    // Seam: "Voice key, sound capture and speech recognition"
    // The voice key writes its recording here (kinds voicekey and voicerecord) once it exists.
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

void Input::resetDevices()
{
    m_dragArmed = false;
    // Seam: "Voice key, sound capture and speech recognition"
    // The voice key and the speech engine are reset here once they exist.
    // The responder stops first: an answer it posted after the flush would reach the next event.
    if (isMonkeyMode() && currentScript->monkey)
        currentScript->monkey->stop();
    if (DeviceInputBase* input = devices())
        input->flush();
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
    return m_timeout != noTimeout && elapsedMs() >= m_timeout;
}

bool Input::pollDevice(double budgetMs)
{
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
    case InputKind::Xid:
        return input->pollCom(budgetMs, m_device.device, r.code);
    case InputKind::Lpt:
    case InputKind::LptData:
        return input->pollLpt(budgetMs, m_device.port, m_device.kind == InputKind::Lpt ? 2 : 1,
                              m_event ? m_event->inputMask : 0, r.code);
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
        return input->pollSpeech(budgetMs, m_settings ? m_settings->recognizerId() : defaultSpeechEvent, r.text);
    case InputKind::SurveyItem:
        return input->pollNavigationButton(budgetMs, r.code);
    case InputKind::Likert:
        return input->pollLikertButton(budgetMs, r.code);
    case InputKind::VoiceKey:
    case InputKind::VoiceRecord:
        return input->pollVoiceKey(r.code);
    case InputKind::DragDrop:
        return input->pollDragDrop(budgetMs, r.pointer, r.text);
    default:
        // Seam: "The TCP/IP listener and data upload"
        // The listener's messages come with the listener; it cannot be armed before then.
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
        input->waitSpeech(m_settings ? m_settings->recognizerId() : defaultSpeechEvent, r.text);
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
    default:
        while (!pollDevice(DeviceInputBase::waitPollBudgetMs)) {
        }
        return;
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
    case InputKind::VoiceKey:
    case InputKind::VoiceRecord:
        // Seam: "Voice key, sound capture and speech recognition"
        // The speech engine's and the voice key's own latencies come with them; without an
        // engine the latency stays as it is.
        m_time = elapsedMs();
        break;
    case InputKind::Keyboard:
    case InputKind::Joystick:
        if (stampTicks != 0) {
            // From when the key or the stick moved, not from when the run thread read it. A key that
            // was down before input was armed counts as at once.
            m_latency = stampTicks <= m_clock.startReading ? 0 : elapsedWholeMs(m_clock.startReading, stampTicks);
            m_time = m_latency;
            m_clock.elapsedMs();
            break;
        }
        m_latency = elapsedMs();
        m_time = m_latency;
        break;
    case InputKind::Xid:
        // The box's own clock, from its reaction-timer reset at arming; the responder's answers have
        // no box time.
        m_time = elapsedMs();
        m_latency = isMonkeyMode() || !m_device.device ? m_time : m_device.device->lastEventTime();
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
        m_responseText = m_record.text;
        break;
    case InputKind::SurveyItem:
        m_responseText.clear();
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
            m_event->validValues->stimulusUnderPoint(m_event, int(m_record.gaze.fixationX), int(m_record.gaze.fixationY),
                                                     m_record.gaze.monitor, m_responseText);
        break;
    default:
        // Seam: "Mouse, touch, drag and drop, and the correct and window response modes"
        // Pointer and recording texts come with their devices, which cannot be armed yet.
        m_responseText = QStringLiteral("0");
        break;
    }
    if (m_event)
        m_event->responseTextValue = m_responseText;
}

void Input::takeResponse()
{
    DeviceInputBase* input = devices();
    stampResponse(input ? input->takenEventStamp() : 0);
    recordResponse();
}

bool Input::judgeValid()
{
    return m_event ? m_event->isValidResponse(m_record) : true;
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
    m_correct = anyAbort() ? true : judgeCorrect();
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
        m_correct = true;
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
    m_correct = anyAbort() ? true : judgeCorrect();
    return Step::Over;
}

void Input::pollUntilOverOrTimedOut(Step (Input::*step)(double))
{
    for (;;) {
        if (timedOut()) {
            recordTimeout();
            return;
        }
        if ((this->*step)(DeviceInputBase::waitPollBudgetMs) == Step::Over)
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
            m_correct = true;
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
        m_correct = true;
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
    Step step;
    switch (responseMode()) {
    case ResponseMode::NoResponse:
        return true;
    case ResponseMode::AnyResponse:
        step = stepAnyResponse(budgetMs);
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
        currentScript->monkey->respond(m_event, m_device, m_event ? m_event->validValues : nullptr);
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

void Input::abortResponseText()
{
    m_responseText = currentScript ? abortText(currentScript->abortFlags) : QStringLiteral("0");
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
    m_record.pointer = pointer;
    // Seam: "Mouse, touch, drag and drop, and the correct and window response modes"
    // The drag bookkeeping and the drawing points come with mouse and touch input.
    if (currentScript && currentScript->mouse)
        currentScript->mouse->setPosition(pointer.x, pointer.y, pointer.monitor);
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
    // Seam: "Voice key, sound capture and speech recognition"
    // The speech engine and the voice key come with their own issues.
    if (manager && (manager->useSpeech || manager->useVoiceKey))
        return failed(QStringLiteral("createRecognitionEngines()"), __LINE__);
    return true;
}

} // namespace vortelan
