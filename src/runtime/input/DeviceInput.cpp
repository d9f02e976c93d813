#include "runtime/input/DeviceInput.h"

#include "platform/input/VirtualKeys.h"
#include "platform/system/Clock.h"
#include "platform/system/LastError.h"
#include "platform/system/RunThreadQueue.h"
#include "platform/ui/GlobalHotKeys.h"
#include "runtime/model/CommandKey.h"
#include "runtime/model/DefaultsSettings.h"
#include "runtime/input/Input.h"
#include "runtime/base/Logger.h"
#include "runtime/input/Manager.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/model/IEyeTrackerEngine.h"
#include "runtime/model/Script.h"
#include "runtime/events/Trial.h"
#include "runtime/input/HotKeys.h"
#include "runtime/input/InputMessage.h"
#include "runtime/input/Joystick.h"
#include "runtime/input/ResponseSimulation.h"
#include "runtime/input/ParallelPort.h"
#include "runtime/input/SerialPort.h"
#include "runtime/display/RunWindow.h"

#include <QCoreApplication>
#include <QWindow>

#include <climits>
#include <optional>

#include <cstdlib>

namespace vortelan {

namespace {

const char kSourceFile[] = "win\\DeviceInput";

DeviceInput* s_instance = nullptr;

bool isBuiltinCombination(const CommandKey& key)
{
    if (key.modifiers != CommandKey::Ctrl)
        return false;
    switch (key.virtualKey) {
    case 'Q':
    case 'B':
    case 'C':
    case 'D':
        return true;
    default:
        return false;
    }
}

} // namespace

DeviceInput::DeviceInput()
{
    s_instance = this;
    lendRunWindowInput();
    m_rearm.fill(1);
}

DeviceInput::~DeviceInput()
{
    if (s_instance == this)
        s_instance = nullptr;
    m_keySource.reset();
    m_joystick.reset();
    // The run unregisters the command keys when it ends; a run cut off before that must not leave
    // them behind for the next one.
    unregisterHotKey(m_quitCommand);
    unregisterHotKey(m_skipCommand);
    unregisterBuiltinHotKeys();
}

DeviceInput* DeviceInput::instance()
{
    return s_instance;
}

bool DeviceInput::initialize()
{
    if (!primaryRunWindow())
        return reportAssertion(QStringLiteral("primaryRunWindow failed"), __LINE__, QString::fromLatin1(kSourceFile));
    watchRunWindowKeys();
    const Manager* manager = Manager::instance();
    if (manager && manager->useJoystick && !createJoystick())
        return false;
    // Seam: "Mouse, touch, drag and drop, and the correct and window response modes"
    // The touch state comes with mouse and touch input.
    return registerBuiltinHotKeys();
}

void DeviceInput::watchRunWindowKeys()
{
    static bool logged = false;
    if (!logged) {
        logged = true;
        if (Logger* logger = Logger::instance())
            logger->log(platform::keyStampSourceText());
    }
    if (!m_keySource)
        m_keySource = std::make_unique<platform::KeyEventSource>(m_keyQueue);
    for (RunWindow* window : runWindows()) {
        if (window && window->windowHandle())
            m_keySource->watch(window->windowHandle());
    }
}

bool DeviceInput::createJoystick()
{
    static int virtualJoystick = -1;
    if (virtualJoystick < 0 && qEnvironmentVariableIntValue("VORTELAN_VIRTUAL_JOYSTICK") == 1) {
        virtualJoystick = platform::JoystickReader::attachVirtual();
        if (Logger* logger = Logger::instance())
            logger->log(virtualJoystick >= 0 ? QStringLiteral("Joystick: a virtual joystick stands in for a device.")
                                             : QStringLiteral("Joystick: the virtual joystick could not be attached."));
    }
    const DefaultsSettings* defaults = currentScript ? currentScript->defaultsSettings() : nullptr;
    const int deadZone = defaults ? defaults->joystickThreshold : 5000;
    auto reader = std::make_unique<platform::JoystickReader>();
    if (!reader->open(deadZone)) {
        postExecutionError(QStringLiteral("Unable to detect Joystick device"));
        return false;
    }
    m_joystick = std::move(reader);
    m_lastJoystickState = platform::JoystickState();
    return pollJoystick();
}

bool DeviceInput::isMonkeyMode() const
{
    return currentScript && currentScript->monkeyMode >= Script::RunModeMonkey
        && currentScript->monkeyMode <= Script::RunModeScreenCapture;
}

Joystick* DeviceInput::joystickObject() const
{
    if (m_joystickObject)
        return m_joystickObject;
    if (currentScript && currentScript->joystick)
        return currentScript->joystick;
    // Device input used without a Script (its own tests, a run window alone) moves a stick of its own.
    if (!m_ownJoystick)
        m_ownJoystick = std::make_unique<Joystick>();
    return m_ownJoystick.get();
}

void DeviceInput::takeSimulatedInput()
{
    // The input hook applies the responder's input too; taking it here first lets a poll see an answer
    // posted since the last pump, stamped with the time it was posted.
    platform::RunThreadQueue& queue = platform::RunThreadQueue::instance();
    while (std::optional<platform::QueuedMessage> message = queue.takeFirstInRange(WM_MONKEY_MOUSE, WM_MONKEY_MOUSE)) {
        if (std::shared_ptr<SimulatedResponse> response = simulatedResponse(*message))
            applySimulatedInput(*response, message->time);
    }
}

// ---- Keyboard ---------------------------------------------------------------------------------

bool DeviceInput::insertKeyboardMessage(int signedScanCode)
{
    return insertKeyboardMessage(signedScanCode, platform::clockTicks());
}

bool DeviceInput::insertKeyboardMessage(int signedScanCode, std::int64_t stamp)
{
    if (m_keyCount >= keyBufferSize) {
        return reportAssertion(QStringLiteral("keyboard buffer full: count %1, size %2, read position %3")
                                   .arg(m_keyCount)
                                   .arg(keyBufferSize)
                                   .arg(m_keyReadPosition),
                               __LINE__, QString::fromLatin1(kSourceFile));
    }
    KeyEntry& entry = m_keyBuffer[m_keyCount++];
    entry.scanCode = std::abs(signedScanCode);
    entry.data = signedScanCode > 0 ? 0x80 : 0;
    entry.stamp = stamp;
    return true;
}

void DeviceInput::refillKeyboardBuffer()
{
    m_keyReadPosition = 0;
    // The responder's run modes read only the keys inserted for it.
    if (isMonkeyMode())
        return;
    std::vector<platform::KeyEvent> events;
    m_keyQueue.take(events, int(keyBufferSize - m_keyCount));
    for (const platform::KeyEvent& event : events) {
        KeyEntry& entry = m_keyBuffer[m_keyCount++];
        entry.scanCode = event.scanCode;
        entry.data = event.down ? 0x80 : 0;
        entry.stamp = event.stamp;
    }
    if (m_keyQueue.takeOverflow() && !m_overflowReported) {
        m_overflowReported = true;
        reportDirectXError(diBufferOverflow, __LINE__);
    }
}

bool DeviceInput::pollKeyboard(double budgetMs, std::int32_t& code)
{
    if (pumpAndCheckAbort(budgetMs))
        return true;
    // What the responder posted during the wait, before the pump below can take it.
    takeSimulatedInput();
    if (m_keyReadPosition >= m_keyCount)
        refillKeyboardBuffer();
    if (m_keyReadPosition < m_keyCount) {
        const KeyEntry& entry = m_keyBuffer[m_keyReadPosition];
        code = (entry.data & 0x80) ? entry.scanCode : -entry.scanCode;
        m_takenStamp = entry.stamp;
        if (++m_keyReadPosition >= m_keyCount) {
            m_keyReadPosition = 0;
            m_keyCount = 0;
        }
        return true;
    }
    pumpOneMessage();
    return false;
}

// ---- Joystick ---------------------------------------------------------------------------------

namespace {

// Byte offsets of the controls in the 80-byte state: the re-arm flags are kept per offset.
constexpr int axisOffset(int axis) { return axis * 4; }
constexpr int povOffset(int pov) { return 32 + pov * 4; }
constexpr int buttonOffset(int button) { return 48 + button; }

// Words of the axes: below 0, above 0.
constexpr int kAxisCodes[8][2] = {
    {JoystickCode::Left, JoystickCode::Right},         {JoystickCode::Forward, JoystickCode::Back},
    {JoystickCode::Up, JoystickCode::Down},            {JoystickCode::RLeft, JoystickCode::RRight},
    {JoystickCode::RForward, JoystickCode::RBack},     {JoystickCode::RUp, JoystickCode::RDown},
    {JoystickCode::Slider1Left, JoystickCode::Slider1Right}, {JoystickCode::Slider2Left, JoystickCode::Slider2Right},
};

bool isCentred(std::uint32_t pov)
{
    return (pov & 0xFFFFu) == 0xFFFFu;
}

} // namespace

void DeviceInput::setRearmFlagsFrom(const platform::JoystickState& state)
{
    for (int axis = 0; axis < 8; ++axis)
        m_rearm[axisOffset(axis)] = state.axes[axis] == 0;
    for (int pov = 0; pov < 4; ++pov)
        m_rearm[povOffset(pov)] = isCentred(state.pov[pov]);
    for (int button = 0; button < 32; ++button)
        m_rearm[buttonOffset(button)] = !(state.buttons[button] & 0x80);
}

void DeviceInput::detectJoystickEvents(const platform::JoystickState& state, std::int64_t stamp)
{
    auto emitCode = [&](int offset, int code) {
        if (m_rearm[offset]) {
            m_joystickEvents.push_back({code, stamp});
            m_rearm[offset] = 0;
        }
    };
    for (int axis = 0; axis < 8; ++axis) {
        const std::int32_t value = state.axes[axis];
        if (value > 0)
            emitCode(axisOffset(axis), kAxisCodes[axis][1]);
        else if (value < 0)
            emitCode(axisOffset(axis), kAxisCodes[axis][0]);
        else
            m_rearm[axisOffset(axis)] = 1;
    }
    for (int pov = 0; pov < 4; ++pov) {
        const std::uint32_t value = state.pov[pov];
        const int back = JoystickCode::Pov1Back + 4 * pov;
        if (value <= 2250 || (value >= 29251 && value <= 36000))
            emitCode(povOffset(pov), back + 1);
        else if (value <= 11250)
            emitCode(povOffset(pov), back + 3);
        else if (value <= 20250)
            emitCode(povOffset(pov), back);
        else if (value <= 29250)
            emitCode(povOffset(pov), back + 2);
        else if (isCentred(value))
            m_rearm[povOffset(pov)] = 1;
    }
    for (int button = 0; button < 32; ++button) {
        if (state.buttons[button] & 0x80)
            emitCode(buttonOffset(button), JoystickCode::buttonCode(button + 1));
        else
            m_rearm[buttonOffset(button)] = 1;
    }
    m_joystickEvents.push_back({JoystickCode::Change, stamp});
}

void DeviceInput::applyJoystickState(const platform::JoystickState& state, std::int64_t stamp)
{
    if (state == m_lastJoystickState)
        return;
    if (Joystick* object = joystickObject())
        object->setState(state);
    m_lastJoystickState = state;
    detectJoystickEvents(state, stamp);
}

void DeviceInput::readJoystick()
{
    if (isMonkeyMode()) {
        Joystick* object = joystickObject();
        if (!object) {
            reportErrorLocation(__LINE__, QString::fromLatin1(kSourceFile));
            return;
        }
        applyJoystickState(object->state, m_simulatedJoystickStamp);
        return;
    }
    if (!m_joystick) {
        reportErrorLocation(__LINE__, QString::fromLatin1(kSourceFile));
        return;
    }
    for (const platform::StampedJoystickState& change : m_joystick->takeChanges())
        applyJoystickState(change.state, change.stamp);
}

bool DeviceInput::pollJoystickEvent(double budgetMs, std::int32_t& code)
{
    if (pumpAndCheckAbort(budgetMs))
        return true;
    takeSimulatedInput();
    if (m_joystickEvents.empty())
        readJoystick();
    if (m_joystickEvents.empty())
        return false;
    const JoystickEvent event = m_joystickEvents.front();
    m_joystickEvents.pop_front();
    code = event.code;
    m_takenStamp = event.stamp;
    return true;
}

bool DeviceInput::pollJoystick()
{
    if (isMonkeyMode()) {
        m_lastJoystickState = platform::JoystickState();
        if (Joystick* object = joystickObject())
            object->setState(platform::JoystickState());
        m_rearm.fill(1);
        return true;
    }
    if (!m_joystick) {
        reportErrorLocation(__LINE__, QString::fromLatin1(kSourceFile));
        return false;
    }
    // The changes before arming are history: the state now is the baseline.
    m_joystick->takeChanges();
    const platform::JoystickState state = m_joystick->currentState();
    setRearmFlagsFrom(state);
    applyJoystickState(state, platform::clockTicks());
    return true;
}

void DeviceInput::simulateJoystick(int code)
{
    Joystick* object = joystickObject();
    if (!object) {
        reportAssertion(QStringLiteral("Joystick::simulateInput failed"), __LINE__, QString::fromLatin1(kSourceFile));
        return;
    }
    object->simulateInput(code);
    m_simulatedJoystickStamp = platform::clockTicks();
}

// ---- Messages ---------------------------------------------------------------------------------

bool DeviceInput::nextMessage(platform::QueuedMessage& message, double budgetMs)
{
    // This is getNextMessage, except that the responder's input is applied here at once rather than
    // after the run window's filter, so that the poll that waits for it sees it in the same step.
    // Before the first run window the polls keep getNextMessage's blocking wait.
    if (!runWindowCreated())
        return getNextMessage(message, budgetMs);
    stageRunFrame();
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    platform::RunThreadQueue& queue = platform::RunThreadQueue::instance();
    std::optional<platform::QueuedMessage> record = queue.takeFirst();
    if (!record) {
        const int ms = budgetMs >= double(INT_MAX) ? INT_MAX : int(budgetMs);
        // A record that arrives while waiting is the next poll's.
        if (ms <= 0 || platform::RunThreadQueue::instance().waitHandlingEvents(ms))
            return false;
        record = queue.takeFirst();
        if (!record)
            return false;
    }
    if (record->message == WM_MONKEY_MOUSE) {
        if (std::shared_ptr<SimulatedResponse> response = simulatedResponse(*record))
            applySimulatedInput(*response, record->time);
        return false;
    }
    message = std::move(*record);
    RunWindow* primary = primaryRunWindow();
    return !(primary && !message.filtered && primary->preProcessMessage(message));
}

bool DeviceInput::pumpAndCheckAbort(double budgetMs)
{
    if (isRunAborted())
        return true;
    takeSimulatedInput();
    if (!primaryRunWindow())
        return false;
    platform::QueuedMessage message;
    if (!nextMessage(message, budgetMs))
        return false;
    // The primary's filter has seen it; what is left is the hot keys and the dispatch.
    message.filtered = true;
    return handleRunThreadMessage(message) && message.message == platform::WM_HOTKEY;
}

bool DeviceInput::takePollMessage(double budgetMs, platform::QueuedMessage& message, bool& result)
{
    takeSimulatedInput();
    result = false;
    if (!nextMessage(message, budgetMs))
        return false;
    result = true;
    if (isRunAborted())
        return false;
    return !(message.message == platform::WM_HOTKEY && processHotKey(message.wParam, message.lParam));
}

bool DeviceInput::pollMessage(double budgetMs, std::uint32_t wanted, int speechEventId, std::int32_t* code,
                              QString* text, std::int64_t* latency)
{
    platform::QueuedMessage message;
    bool decided = false;
    if (!takePollMessage(budgetMs, message, decided))
        return decided;
    const bool isWanted = message.message == wanted
        && (wanted != WM_SPEECH_RESULT || int(message.wParam) == speechEventId);
    if (isWanted) {
        if (code)
            *code = std::int32_t(message.wParam);
        if (text) {
            const QString* payload = messageText(message);
            *text = payload ? *payload : QString();
        }
        if (const SpeechResult* result = latency ? speechResult(message) : nullptr) {
            *latency = result->latency;
            m_takenStamp = result->stamp;
        }
        return true;
    }
    if (wanted != WM_SPEECH_RESULT && wanted != WM_INSTRUCT_BUTTON) {
        if (auto* trial = dynamic_cast<Trial*>(currentScript ? currentScript->currentTrial : nullptr))
            trial->handleWindowMessage(message);
    }
    message.filtered = true;
    handleRunThreadMessage(message);
    return false;
}

bool DeviceInput::waitMessage(std::uint32_t wanted, bool handlerTakes, std::int32_t* code, QString* text)
{
    for (;;) {
        stageRunFrame();
        platform::QueuedMessage message;
        // A short wait, so that the abort flags set elsewhere are seen without a message.
        if (!nextMessage(message, 10)) {
            if (isRunAborted())
                return true;
            continue;
        }
        if (isRunAborted())
            return true;
        if (message.message == platform::WM_HOTKEY && processHotKey(message.wParam, message.lParam))
            return true;
        if (message.message == wanted) {
            if (code)
                *code = std::int32_t(message.wParam);
            if (text) {
                const QString* payload = messageText(message);
                *text = payload ? *payload : QString();
            }
            return true;
        }
        bool taken = false;
        if (auto* trial = dynamic_cast<Trial*>(currentScript ? currentScript->currentTrial : nullptr))
            taken = trial->handleWindowMessage(message);
        if (taken && handlerTakes)
            continue;
        message.filtered = true;
        handleRunThreadMessage(message);
    }
}

bool DeviceInput::waitOpenEndedText(QString& text)
{
    return waitMessage(WM_OPENENDED_TEXT, false, nullptr, &text);
}

bool DeviceInput::waitLikertButton(std::int32_t& code)
{
    return waitMessage(WM_LIKERT_BUTTON, true, &code, nullptr);
}

bool DeviceInput::waitNavigationButton(std::int32_t& code)
{
    return waitMessage(WM_NAVIGATION_BUTTON, true, &code, nullptr);
}

bool DeviceInput::pollOpenEndedText(double budgetMs, QString& text)
{
    return pollMessage(budgetMs, WM_OPENENDED_TEXT, 0, nullptr, &text);
}

bool DeviceInput::pollSpeech(double budgetMs, int speechEventId, QString& text, std::int64_t& latency)
{
    m_takenStamp = 0;
    return pollMessage(budgetMs, WM_SPEECH_RESULT, speechEventId, nullptr, &text, &latency);
}

bool DeviceInput::pollLikertButton(double budgetMs, std::int32_t& code)
{
    return pollMessage(budgetMs, WM_LIKERT_BUTTON, 0, &code, nullptr);
}

bool DeviceInput::pollNavigationButton(double budgetMs, std::int32_t& code)
{
    return pollMessage(budgetMs, WM_NAVIGATION_BUTTON, 0, &code, nullptr);
}

bool DeviceInput::pollInstructButton(double budgetMs, std::int32_t& code)
{
    return pollMessage(budgetMs, WM_INSTRUCT_BUTTON, 0, &code, nullptr);
}

// ---- Devices of other parts -------------------------------------------------------------------

bool DeviceInput::seamPoll(double budgetMs, const char* call, bool& reported)
{
    if (pumpAndCheckAbort(budgetMs))
        return true;
    // Seam: "Mouse, touch, drag and drop, and the correct and window response modes"
    // The device's own issue brings this read; arming such a kind fails before a wait gets here,
    // so one report is enough. A wait on it must end here: nothing will ever arrive.
    if (!reported) {
        reported = true;
        reportAssertion(QStringLiteral("%1 failed").arg(QLatin1String(call)), __LINE__, QString::fromLatin1(kSourceFile));
    }
    pollCannotDeliver();
    return false;
}

bool DeviceInput::pollCom(double budgetMs, SerialPort* port, std::int32_t& code)
{
    if (isRunAborted())
        return true;
    // A byte already waiting is taken before the budget is spent on the message queue.
    if (port && port->isOpen() && port->read(code))
        return true;
    if (pumpAndCheckAbort(budgetMs))
        return true;
    if (port && port->read(code))
        return true;
    // A port that did not open, or whose line failed (it closes itself after saying so), never answers.
    if (!port || !port->isOpen())
        pollCannotDeliver();
    return false;
}

bool DeviceInput::pollLpt(double budgetMs, int lptNumber, int registerKind, int mask, std::int32_t& code)
{
    if (pumpAndCheckAbort(budgetMs))
        return true;
    std::uint8_t value = 0;
    // Register kind 2 is the status register (1), kind 1 the data register (0). A register can always
    // be read: a read that fails found no driver or address, and trying again would not change that.
    if ((registerKind != 1 && registerKind != 2)
        || !ParallelPort::instance()->read(lptNumber, value, registerKind == 2 ? 1 : 0, std::uint8_t(mask))) {
        pollCannotDeliver();
        return false;
    }
    code = value;
    return true;
}

bool DeviceInput::pollMouse(double budgetMs, int, PointerEvent&)
{
    return seamPoll(budgetMs, "DeviceInput::pollMouse", m_seamReported[2]);
}

bool DeviceInput::pollEyeTracker(double budgetMs, EYETRACKERMSG& gaze)
{
    platform::QueuedMessage message;
    bool decided = false;
    if (!takePollMessage(budgetMs, message, decided))
        return decided;
    const bool isSample = message.message == WM_EYETRACKER_SAMPLE;
    message.filtered = true;
    handleRunThreadMessage(message);
    if (!isSample)
        return false;
    // The input hook has given the sample to the eyetracker element and freed it; the response takes
    // the element's last record. Samples come as thread messages, which no run window records, so the
    // monitor is the last gaze monitor (the first unless a window saw one).
    if (currentScript && currentScript->eyeTracker)
        gaze = currentScript->eyeTracker->lastRecord();
    gaze.monitor = lastGazeMonitor;
    return true;
}

bool DeviceInput::pollDragDrop(double budgetMs, PointerEvent&, QString&)
{
    return seamPoll(budgetMs, "DeviceInput::pollDragDrop", m_seamReported[4]);
}

// ---- The responder's input --------------------------------------------------------------------

bool DeviceInput::applySimulatedInput(const SimulatedResponse& response, std::int64_t stamp)
{
    const SimulatedInputEvent& event = response.event;
    switch (response.device.kind) {
    case InputKind::Keyboard:
        return insertKeyboardMessage(event.code, stamp);
    case InputKind::Joystick:
        simulateJoystick(event.code);
        m_simulatedJoystickStamp = stamp;
        return true;
    case InputKind::Instruct:
        return postInputMessage(WM_INSTRUCT_BUTTON, platform::MessageWParam(event.parameter),
                                platform::MessageLParam(event.position));
    case InputKind::Likert:
        return postInputMessage(WM_LIKERT_BUTTON, platform::MessageWParam(event.parameter),
                                platform::MessageLParam(event.position));
    case InputKind::SurveyItem:
        return postInputMessage(WM_NAVIGATION_BUTTON, platform::MessageWParam(event.parameter),
                                platform::MessageLParam(event.position));
    case InputKind::OpenEnded:
        return postOpenEndedText(event.text);
    case InputKind::Speech:
    case InputKind::Voice:
        return postSpeechResult(int(event.parameter), event.text, 0, stamp);
    case InputKind::VoiceKey:
    case InputKind::VoiceRecord:
        // No device and no buffer: a trigger, stamped when the responder gave it.
        return platform::RunThreadQueue::instance().post(platform::MM_WIM_DATA, 0, platform::MessageLParam(stamp),
                                                         nullptr, primaryRunWindowId);
    case InputKind::EyeTracker:
        return event.gaze && postGazeSample(*event.gaze);
    case InputKind::SurveyPage:
        return true;
    case InputKind::Com:
    case InputKind::Xid:
        return response.device.device && response.device.device->setSimulatedByte(std::uint8_t(event.code & 0xFF));
    case InputKind::Lpt:
    case InputKind::LptData:
        ParallelPort::instance()->setSimulatedByte(std::uint8_t(event.code & 0xFF));
        return true;
    default:
        // Seam: "Mouse, touch, drag and drop, and the correct and window response modes"
        // The listener, drags and mouse messages take simulated input with their own issues.
        return reportAssertion(QStringLiteral("applySimulatedInput(%1) failed").arg(response.device.kind), __LINE__,
                               QString::fromLatin1(kSourceFile));
    }
}

// ---- The responder's events --------------------------------------------------------------------

namespace {

std::int64_t packedPosition(int x, int y)
{
    return std::int64_t(std::uint16_t(x)) | (std::int64_t(std::uint16_t(y)) << 16);
}

} // namespace

void DeviceInput::makeMouseEvent(Element*, int x, int y, int monitor, int pointerCode, SimulatedInputEvent& simulated)
{
    simulated.position = packedPosition(x, y);
    simulated.monitor = monitor;
    simulated.code = pointerCode;
}

void DeviceInput::makeMouseEventEx(Element* event, int x, int y, int monitor, int pointerCode, Stimulus* dragged,
                                   Stimulus* target, SimulatedInputEvent& simulated)
{
    makeMouseEvent(event, x, y, monitor, pointerCode, simulated);
    simulated.dragged = dragged;
    simulated.target = target;
}

void DeviceInput::makeInstructButtonEvent(Element*, int id, SimulatedInputEvent& simulated)
{
    simulated.parameter = id;
    simulated.code = std::int32_t(WM_INSTRUCT_BUTTON);
}

void DeviceInput::makeNavigationEvent(Element*, int id, SimulatedInputEvent& simulated)
{
    simulated.parameter = id;
    simulated.code = std::int32_t(WM_NAVIGATION_BUTTON);
}

void DeviceInput::makeGazeEvent(Element*, int x, int y, int monitor, SimulatedInputEvent& simulated)
{
    fillGaze(simulated, x, y, monitor);
}

void DeviceInput::makeVoiceKeyEvent(Element*, SimulatedInputEvent& simulated)
{
    simulated.code = std::int32_t(platform::MM_WIM_DATA);
}

bool DeviceInput::isResponseMessage(std::uint32_t message)
{
    switch (message) {
    case platform::WM_LBUTTONDOWN:
    case platform::WM_LBUTTONDBLCLK:
    case platform::WM_RBUTTONDOWN:
    case platform::WM_RBUTTONDBLCLK:
    case platform::WM_MBUTTONDOWN:
    case platform::WM_MBUTTONDBLCLK:
    case platform::WM_POINTERDOWN:
    case WM_EYETRACKER_SAMPLE:
        return true;
    default:
        return false;
    }
}

void DeviceInput::reportDirectXError(long result, int line)
{
    struct ErrorText
    {
        long code;
        const char* name;
        const char* description;
    };
    static const ErrorText texts[] = {
        {diBufferOverflow, "DI_BUFFEROVERFLOW", "The device buffer overflowed and some input was lost"},
        {eFail, "E_FAIL", "An undetermined error occurred"},
        {long(0x8007001Eu) - 0x100000000L, "DIERR_INPUTLOST", "Access to the input device has been lost"},
        {long(0x8007000Cu) - 0x100000000L, "DIERR_NOTACQUIRED", "The device is not acquired"},
    };
    QString name = QStringLiteral("Unknown");
    QString description = QStringLiteral("Unknown error");
    for (const ErrorText& text : texts) {
        if (text.code == result) {
            name = QString::fromLatin1(text.name);
            description = QString::fromLatin1(text.description);
        }
    }
    const std::int32_t signedResult = std::int32_t(result);
    const QString number = signedResult < 0 ? QStringLiteral("-") + QString::number(-std::int64_t(signedResult), 16)
                                            : QString::number(signedResult, 16);
    postExecutionError(QStringLiteral("DirectX Error %1 (%2): %3. \nLine %4, File %5")
                           .arg(name, number, description, QString::number(line), QString::fromLatin1(kSourceFile)));
}

void DeviceInput::flush()
{
    m_keyBuffer.fill(KeyEntry());
    m_keyReadPosition = 0;
    m_keyCount = 0;
    m_keyQueue.clear();
    m_joystickEvents.clear();
    platform::RunThreadQueue& queue = platform::RunThreadQueue::instance();
    if (std::optional<platform::QueuedMessage> hotKey = queue.takeFirstInRange(platform::WM_HOTKEY, platform::WM_HOTKEY)) {
        if (isRunAborted() || processHotKey(hotKey->wParam, hotKey->lParam))
            return;
    }
    if (isRunAborted())
        return;
    queue.removeRange(platform::WM_KEYFIRST, platform::WM_KEYLAST);
    queue.removeRange(platform::WM_MOUSEFIRST, platform::WM_MOUSEWHEEL);
    queue.removeRange(WM_OPENENDED_TEXT, WM_OPENENDED_TEXT);
    // A responder's answer posted for the event that just ended is cancelled with it, not delivered
    // to the next one with a latency of 0.
    queue.removeRange(WM_MONKEY_MOUSE, WM_MONKEY_MOUSE);
    if (Manager* manager = Manager::instance()) {
        for (SerialPort* port : qAsConst(manager->devices)) {
            if (port)
                port->flush();
        }
    }
}

bool DeviceInput::registerScriptHotkeys()
{
    const DefaultsSettings* defaults = currentScript ? currentScript->defaultsSettings() : nullptr;
    if (!defaults)
        return true;
    return registerCommandKeys(defaults->quitCommand(), defaults->skipCommand());
}

bool DeviceInput::unregisterScriptHotkeys()
{
    unregisterHotKey(m_quitCommand);
    unregisterHotKey(m_skipCommand);
    flush();
    return true;
}

bool DeviceInput::registerCommandKeys(const CommandKey* quitKey, const CommandKey* skipKey)
{
    return registerCommandKey(quitKey, quitCommandHotKeyName, QStringLiteral("quitcommand"), m_quitCommand)
        && registerCommandKey(skipKey, skipCommandHotKeyName, QStringLiteral("skipcommand"), m_skipCommand);
}

bool DeviceInput::registerCommandKey(const CommandKey* given, const char* atomName, const QString& commandName,
                                     RegisteredKey& registered)
{
    if (!given)
        return true;
    CommandKey key = *given;
    if (key.scanCode != 0) {
        key.virtualKey = platform::virtualKeyFromScanCode(key.scanCode);
        // A scan code without a key is the script's error, and the run's failed set-up says so.
        if (key.virtualKey == 0)
            return false;
    } else if (key.virtualKey == 0) {
        return true;
    }
    if (registered.atom != 0)
        unregisterHotKey(registered);
    registered.atom = platform::globalAddAtom(QString::fromLatin1(atomName));
    registered.modifiers = unsigned(key.modifiers) & platform::HotKeyModifier::Mask;
    registered.virtualKey = unsigned(key.virtualKey);
    if (platform::registerHotKey(registered.atom, registered.modifiers, registered.virtualKey))
        return true;

    const QString text = hotKeyText(key);
    if (isBuiltinCombination(key)) {
        postExecutionError(QStringLiteral("Can't register %1 that matches built-in hotkey %2!").arg(commandName, text));
        return false;
    }
    const int code = platform::lastError();
    const QString systemText = platform::lastErrorText(code, platform::hotKeyErrorModule()).trimmed();
    if (code == platform::errorHotKeyAlreadyRegistered) {
        postScriptWarning(QStringLiteral("Can't register virtual key %1: %2.").arg(text, systemText));
        return true;
    }
    postExecutionError(QStringLiteral("Can't register virtual key %1. System error: %2: %3\nLine %4, File %5.")
                           .arg(text, QString::number(code), systemText, QString::number(__LINE__),
                                QString::fromLatin1(kSourceFile)));
    return false;
}

bool DeviceInput::unregisterHotKey(RegisteredKey& key)
{
    if (key.atom == 0)
        return true;
    platform::unregisterHotKey(key.atom);
    platform::globalDeleteAtom(key.atom);
    key = RegisteredKey();
    return true;
}

QString DeviceInput::hotKeyText(const CommandKey& key)
{
    QString prefixes;
    if (key.modifiers & CommandKey::Alt)
        prefixes += QLatin1String("Alt+");
    if (key.modifiers & CommandKey::Ctrl)
        prefixes += QLatin1String("Ctrl+");
    if (key.modifiers & CommandKey::Shift)
        prefixes += QLatin1String("Shift+");
    if (key.modifiers & CommandKey::Win)
        prefixes += QLatin1String("Win+");
    return QStringLiteral("%1'%2'").arg(prefixes, QString(QChar(char16_t(key.virtualKey))));
}

} // namespace vortelan
