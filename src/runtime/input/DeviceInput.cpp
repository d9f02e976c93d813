/*
 * Collects a run's input from keyboard, joystick, pointer, ports and the run thread's message
 * queue, and hands it to the waiting response one answer per poll. A poll checks for an aborted
 * run, applies simulated answers that are queued, waits up to its budget for a message and then
 * looks for an answer. A true result ends the wait, and it can mean an abort or a handled hot key
 * as well as an answer. The time of an answer, where one is known, is left in m_takenStamp. flush
 * sets m_inputFromTicks, and the key, joystick and mouse paths compare stamps with it so that
 * earlier input doesn't count.
 */
#include "runtime/input/DeviceInput.h"

#include "platform/graphics/DevicePixels.h"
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
#include "runtime/input/TcpIpListener.h"
#include "runtime/display/RunWindow.h"
#include "runtime/display/VTDragItemWnd.h"
#include "runtime/display/WebBrowser.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/VTExtent.h"
#include "runtime/stimuli/VisualStimulus.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPoint>
#include <QtDebug>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <optional>
#include <utility>

#include <cstdlib>

namespace vortelan {

namespace {

const char kSourceFile[] = "win\\DeviceInput";

// The object constructed last. It isn't owned here; the constructor sets it and the destructor
// clears it.
DeviceInput* s_instance = nullptr;

// Asked only after a registration has failed, to choose the error text. The comparison is exact,
// so Ctrl+Q matches but Ctrl+Shift+Q doesn't.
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
    // A flag of 1 means the control may report its next move. All start armed, so the first
    // deflection of a stick gives a word.
    m_rearm.fill(1);
}

DeviceInput::~DeviceInput()
{
    // A newer object may have taken over the pointer, and destroying the older one must not clear
    // it.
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

// Needs the primary run window, whose keys are watched from here on. The built-in hot keys come
// last, so a failure before them returns without having registered any.
bool DeviceInput::initialize()
{
    if (!primaryRunWindow())
        return reportAssertion(QStringLiteral("primaryRunWindow failed"), __LINE__, QString::fromLatin1(kSourceFile));
    watchRunWindowKeys();
    const Manager* manager = Manager::instance();
    if (manager && manager->useJoystick && !createJoystick())
        return false;
    // Touch contacts of an earlier run are over.
    m_contactSlots.fill(-1);
    m_pointerSlots.clear();
    m_pointerHistory.clear();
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
    // The source is made once and kept, so a repeated call only goes through the windows again.
    // One without a native window handle is passed over.
    if (!m_keySource) {
        m_keySource = std::make_unique<platform::KeyEventSource>(m_keyQueue);
        // What a page's text field or dialog edits is typed, not answered.
        m_keySource->setLeftToFocus([](const QKeyEvent& key) { return WebBrowser::pageTakesKey(key); });
    }
    for (RunWindow* window : runWindows()) {
        if (window && window->windowHandle())
            m_keySource->watch(window->windowHandle());
    }
}

bool DeviceInput::createJoystick()
{
    // Kept for the life of the process. A failed attach leaves the value negative, so the next
    // call tries again; after a success the same virtual stick serves later calls too.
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
    // The reader replaces the member only once it has opened, so after a failure m_joystick is
    // still what it was.
    m_joystick = std::move(reader);
    m_lastJoystickState = platform::JoystickState();
    // Takes the baseline: changes from before now are discarded, and controls held at this moment
    // are disarmed.
    return pollJoystick();
}

// A range test on the enumeration: each mode from RunModeMonkey to RunModeScreenCapture counts, so
// a value added between them changes the answer here. Without a script the result is false.
bool DeviceInput::isMonkeyMode() const
{
    return currentScript && currentScript->monkeyMode >= Script::RunModeMonkey
        && currentScript->monkeyMode <= Script::RunModeScreenCapture;
}

// An explicitly set stick wins over the script's, and the last resort is created on first use. The
// caller doesn't own the result.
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
    // Only records with this number are taken, so the others keep their place in the queue. A
    // record that carries no response is dropped.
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

// The sign carries the direction: 30 is stored as scan code 30 with data 0x80, a press, and -30 as
// scan code 30 with data 0, a release. pollKeyboard turns the pair back into the signed form. When
// the buffer is full nothing is stored and nothing is overwritten.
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

// pollKeyboard calls this once all entries have been read, when both counters stand at 0. New
// entries are appended at m_keyCount.
void DeviceInput::refillKeyboardBuffer()
{
    m_keyReadPosition = 0;
    // The responder's run modes read only the keys inserted for it.
    if (isMonkeyMode())
        return;
    std::vector<platform::KeyEvent> events;
    // The free space is the most that is asked for, because the loop below writes to the buffer
    // without a bounds check of its own.
    m_keyQueue.take(events, int(keyBufferSize - m_keyCount));
    for (const platform::KeyEvent& event : events) {
        // A key pressed before the flush can reach the queue after it, so the stamp has to be
        // tested here as well as in flush.
        if (event.stamp < m_inputFromTicks)
            continue;
        KeyEntry& entry = m_keyBuffer[m_keyCount++];
        entry.scanCode = event.scanCode;
        entry.data = event.down ? 0x80 : 0;
        entry.stamp = event.stamp;
    }
    // takeOverflow stands first so that it is called on each refill, reported or not. The flag
    // then keeps a long overflow from giving one error after another.
    if (m_keyQueue.takeOverflow() && !m_overflowReported) {
        m_overflowReported = true;
        reportDirectXError(diBufferOverflow, __LINE__);
    }
}

// Gives one key per call: a positive code for a press, a negative one for a release. On an abort
// it returns true with code and m_takenStamp untouched.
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
        // Both counters return to 0 as soon as the last entry is read. The buffer therefore needs
        // no wrap-around, and insertKeyboardMessage has its full length again.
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
// The eight axes take bytes 0 to 31, the four POVs 32 to 47 and the 32 buttons 48 to 79. POV 2 is
// thus at 40 and button index 5 at 53, and no two controls share a flag.
constexpr int povOffset(int pov) { return 32 + pov * 4; }
constexpr int buttonOffset(int button) { return 48 + button; }

// Words of the axes: below 0, above 0.
constexpr int kAxisCodes[8][2] = {
    {JoystickCode::Left, JoystickCode::Right},         {JoystickCode::Forward, JoystickCode::Back},
    {JoystickCode::Up, JoystickCode::Down},            {JoystickCode::RLeft, JoystickCode::RRight},
    {JoystickCode::RForward, JoystickCode::RBack},     {JoystickCode::RUp, JoystickCode::RDown},
    {JoystickCode::Slider1Left, JoystickCode::Slider1Right}, {JoystickCode::Slider2Left, JoystickCode::Slider2Right},
};

// Only the low 16 bits decide, so both 0xFFFF and 0xFFFFFFFF are centred.
bool isCentred(std::uint32_t pov)
{
    return (pov & 0xFFFFu) == 0xFFFFu;
}

} // namespace

// Arms the controls that are at rest and disarms those that are held. A disarmed control gives no
// word until detectJoystickEvents has seen it return to rest.
void DeviceInput::setRearmFlagsFrom(const platform::JoystickState& state)
{
    for (int axis = 0; axis < 8; ++axis)
        m_rearm[axisOffset(axis)] = state.axes[axis] == 0;
    for (int pov = 0; pov < 4; ++pov)
        m_rearm[povOffset(pov)] = isCentred(state.pov[pov]);
    for (int button = 0; button < 32; ++button)
        m_rearm[buttonOffset(button)] = !(state.buttons[button] & 0x80);
}

// Turns a state into words, one for each time a control leaves rest. If armed axis 0 reads 6000,
// 8000, 0 and -7000 in turn, the words are Right for the first and Left for the last: 8000 finds
// the flag cleared, and 0 only sets it again. An axis that swings from plus to minus without a
// reading of 0 gives no second word.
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
        // Each POV has four consecutive words starting at its Back word, so POV index 1 uses
        // Pov1Back + 4 to Pov1Back + 7.
        const int back = JoystickCode::Pov1Back + 4 * pov;
        // The sectors are 9000 wide, with borders at 2250, 11250, 20250 and 29250, and the first
        // one wraps past 36000 to 0. A diagonal goes with the next higher main direction: 4500
        // gives the same word as 9000, and 31500 the same as 0.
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
    // The top bit of the byte means pressed. The array counts from 0 but buttonCode from 1, so
    // index 0 asks for buttonCode(1).
    for (int button = 0; button < 32; ++button) {
        if (state.buttons[button] & 0x80)
            emitCode(buttonOffset(button), JoystickCode::buttonCode(button + 1));
        else
            m_rearm[buttonOffset(button)] = 1;
    }
    // Added once per state, even if no control gave a word. It goes in last, so the words of the
    // same change are read before it.
    m_joystickEvents.push_back({JoystickCode::Change, stamp});
}

// A state equal to the last one gives nothing, not even a Change. A new state reaches the joystick
// object even when it is too old to be an answer, so the object follows the stick while the events
// follow the response.
void DeviceInput::applyJoystickState(const platform::JoystickState& state, std::int64_t stamp)
{
    if (state == m_lastJoystickState)
        return;
    if (Joystick* object = joystickObject())
        object->setState(state);
    m_lastJoystickState = state;
    // A move made before the picture the response counts from is no answer, however late it is read:
    // it only sets where the stick stands, so that a control held since then gives nothing until it
    // is let go and moved again, as at arming.
    if (stamp < m_inputFromTicks) {
        setRearmFlagsFrom(state);
        return;
    }
    detectJoystickEvents(state, stamp);
}

// In the simulated modes there is one state to compare, the object's present one, stamped with the
// time of the last simulated move. A real device gives its changes in order, each with its own
// stamp, so a short press between two polls isn't lost.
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

// Gives one queued event per call. An axis and a button that move in the same change take three
// calls: two words, then the Change. On an abort it returns true with code untouched.
bool DeviceInput::pollJoystickEvent(double budgetMs, std::int32_t& code)
{
    if (isRunAborted())
        return true;
    takeSimulatedInput();
    // A change already read is taken before the budget is spent asleep; the reader wakes the sleep
    // with the next one.
    if (m_joystickEvents.empty())
        readJoystick();
    if (m_joystickEvents.empty()) {
        if (pumpAndCheckAbort(budgetMs))
            return true;
        takeSimulatedInput();
        // Without a device the first readJoystick has already reported the error; the test keeps
        // the same poll from reporting it twice.
        if (m_joystick || isMonkeyMode())
            readJoystick();
    }
    if (m_joystickEvents.empty())
        return false;
    const JoystickEvent event = m_joystickEvents.front();
    m_joystickEvents.pop_front();
    code = event.code;
    m_takenStamp = event.stamp;
    return true;
}

// Gives no event to the caller, despite its name: it sets the baseline for the events that follow.
// In the simulated modes that is a stick at rest with all controls armed.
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
    // The flags are set before the state is applied, so a control already held gives no word. If
    // the state differs from the last one, a Change is still queued.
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
    // Only the object's state changes here. The events arise later, when readJoystick compares
    // that state with the last one.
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
    // Qt's events run before the queue is read, because their handlers can post records that
    // takeFirst then finds without waiting. processEvents needs an application object, hence the
    // test.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    platform::RunThreadQueue& queue = platform::RunThreadQueue::instance();
    std::optional<platform::QueuedMessage> record = queue.takeFirst();
    if (!record) {
        // Converting a double beyond the range of int is undefined, so large budgets are cut to
        // INT_MAX. Fractions are dropped: 12.7 waits 12 ms and 0.9 doesn't sleep at all.
        const int ms = budgetMs >= double(INT_MAX) ? INT_MAX : int(budgetMs);
        // A record that arrives while waiting is the next poll's.
        if (ms < 0 || platform::RunThreadQueue::instance().waitHandlingEvents(ms))
            return false;
        // One more look, for a record that came in just as the wait ran out.
        record = queue.takeFirst();
        if (!record)
            return false;
    }
    // The simulated input now lies in a buffer or has been posted as a message of its own. There
    // is nothing to hand to the caller, so the result is the same as for no message.
    if (record->message == WM_MONKEY_MOUSE) {
        if (std::shared_ptr<SimulatedResponse> response = simulatedResponse(*record))
            applySimulatedInput(*response, record->time);
        return false;
    }
    message = std::move(*record);
    RunWindow* primary = primaryRunWindow();
    // A message that the primary window's filter consumes is reported as none, although the
    // caller's variable has been overwritten by then. One already marked as filtered doesn't go
    // through the filter again.
    return !(primary && !message.filtered && primary->preProcessMessage(message));
}

// True tells the poll to stop: the run is aborted, or a hot key was handled. At most one message
// is taken per call, so a poll that gets false can look at its device between messages.
bool DeviceInput::pumpAndCheckAbort(double budgetMs)
{
    if (isRunAborted())
        return true;
    takeSimulatedInput();
    if (!primaryRunWindow()) {
        // Nothing to filter without the run window: the records wait for the pumps, and a wait only
        // sleeps until one of them (or a key) arrives.
        if (budgetMs >= 1.0)
            platform::RunThreadQueue::instance().waitHandlingEvents(int(budgetMs));
        return false;
    }
    platform::QueuedMessage message;
    if (!nextMessage(message, budgetMs))
        return false;
    // The primary's filter has seen it; what is left is the hot keys and the dispatch.
    message.filtered = true;
    // Other messages are dispatched too, but only a handled hot key ends the caller's wait.
    return handleRunThreadMessage(message) && message.message == platform::WM_HOTKEY;
}

// True means that the message is the caller's to examine and pass on. False means that the caller
// returns result at once: true for an aborted run or a hot key that was acted on, false when no
// message came in the budget.
bool DeviceInput::takePollMessage(double budgetMs, platform::QueuedMessage& message, bool& result)
{
    // A run ended where no message comes (a tracker that could not start its trial's recording, a
    // stop signal) ends the wait without one: a gaze trial of a silent tracker would wait for ever.
    result = true;
    if (isRunAborted())
        return false;
    takeSimulatedInput();
    result = false;
    if (!nextMessage(message, budgetMs)) {
        result = isRunAborted();
        return false;
    }
    // Set again for the two exits below, which both end the wait. A hot key that processHotKey
    // declines goes to the caller as an ordinary message.
    result = true;
    if (isRunAborted())
        return false;
    return !(message.message == platform::WM_HOTKEY && processHotKey(message.wParam, message.lParam));
}

// Looks at one message. If it is the wanted one, its wParam becomes the code and its payload the
// text, empty when it has none. Anything else is passed on and gives false, so the caller polls
// again.
bool DeviceInput::pollMessage(double budgetMs, std::uint32_t wanted, int speechEventId, std::int32_t* code,
                              QString* text, std::int64_t* latency)
{
    platform::QueuedMessage message;
    bool decided = false;
    if (!takePollMessage(budgetMs, message, decided))
        return decided;
    // A speech result has to carry the id of the event that waits for it; a result for another
    // event is passed on like an unwanted message.
    const bool isWanted = message.message == wanted
        && (wanted != WM_SPEECH_RESULT || int(message.wParam) == speechEventId);
    if (isWanted) {
        if (code)
            *code = std::int32_t(message.wParam);
        if (text) {
            const QString* payload = messageText(message);
            *text = payload ? *payload : QString();
        }
        // Looked up only when the caller asked for a latency. Without a result the latency and
        // m_takenStamp stay as they were.
        if (const SpeechResult* result = latency ? speechResult(message) : nullptr) {
            *latency = result->latency;
            m_takenStamp = result->stamp;
        }
        return true;
    }
    if (wanted != WM_SPEECH_RESULT && wanted != WM_INSTRUCT_BUTTON) {
        // Only a Trial has this handler. The cast gives null for another kind of element, and for
        // no element at all.
        if (auto* trial = dynamic_cast<Trial*>(currentScript ? currentScript->currentTrial : nullptr))
            trial->handleWindowMessage(message);
    }
    message.filtered = true;
    handleRunThreadMessage(message);
    return false;
}

// Blocks until the wanted message, an abort or a hot key that was acted on. All three return true,
// and in the last two code and text are untouched. handlerTakes decides whether a message that the
// trial's handler took is still dispatched afterwards.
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
    // With false, an unwanted message is dispatched even when the trial's handler has taken it.
    // The two button waits below pass true and stop at the handler.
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
    // Cleared first, so that the stamp of an earlier answer can't be taken for this one's if no
    // result comes.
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

bool DeviceInput::pollCom(double budgetMs, SerialPort* port, std::int32_t& code)
{
    // Stays 0 unless this read takes the responder's byte, the one byte here with a known time of
    // its own.
    m_takenStamp = 0;
    if (isRunAborted())
        return true;
    // A line that fails under a read has said so and closed itself: the device is gone, and the run
    // ends with it rather than wait on a line that can never answer.
    const auto readOrLose = [&]() {
        // Noted before the read, because a failing line closes itself during it. Only a port that
        // went from open to closed counts as lost; one that was closed before is dealt with at the
        // end of the poll.
        const bool wasOpen = port->isOpen();
        // The responder's byte counts from when it was given, as on the parallel port.
        const bool answered = isMonkeyMode() && port->simulatedByte() != 0;
        if (port->read(code)) {
            // The byte was there before the read and is gone after it, so this read took it and
            // the code gets the time of that answer. Otherwise the code came from the line and
            // keeps the stamp 0.
            if (answered && port->simulatedByte() == 0)
                m_takenStamp = m_comAnswerStamp;
            return true;
        }
        if (!wasOpen || port->isOpen())
            return false;
        // The run's abort state is returned rather than a plain true, so the poll ends only if the
        // loss really has ended the run.
        abortRunAfterDeviceLoss(port->portName().toUpper());
        return isRunAborted();
    };
    // A byte already waiting is taken before the budget is spent on the message queue.
    if (port && port->isOpen() && readOrLose())
        return true;
    if (pumpAndCheckAbort(budgetMs))
        return true;
    // The responder's answer ended the sleep as a byte on the line does: it is read in the same step,
    // not when the next sleep runs out.
    takeSimulatedInput();
    if (port && readOrLose())
        return true;
    // A port that did not open never answers.
    if (!port || !port->isOpen())
        pollCannotDeliver();
    return false;
}

bool DeviceInput::pollLpt(double budgetMs, int lptNumber, int registerKind, int mask, std::int32_t& code)
{
    m_takenStamp = 0;
    if (pumpAndCheckAbort(budgetMs))
        return true;
    // The responder's answer that ended the sleep is on the lines now, not after the next sleep.
    takeSimulatedInput();
    // The responder's byte counts from when it was given, as a key of its does; a read takes it.
    const bool answered = isMonkeyMode() && ParallelPort::instance()->simulatedByte() != 0;
    std::uint8_t value = 0;
    // Register kind 2 is the status register (1), kind 1 the data register (0). A register can always
    // be read: a read that fails found no driver or address, and trying again would not change that.
    if ((registerKind != 1 && registerKind != 2)
        || !ParallelPort::instance()->read(lptNumber, value, registerKind == 2 ? 1 : 0, std::uint8_t(mask))) {
        pollCannotDeliver();
        return false;
    }
    // A successful read ends the poll whatever the value, 0 included. The caller gets the present
    // level of the lines, not only changes.
    code = value;
    if (answered)
        m_takenStamp = m_lptAnswerStamp;
    return true;
}

// The first gaze sample ends the poll; another message is dispatched and gives false. Without an
// eyetracker element a sample still returns true, and then only the monitor field of gaze is
// written.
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
    // Set after the assignment above, which replaces the whole record and would overwrite it.
    gaze.monitor = lastGazeMonitor;
    return true;
}

// ---- The responder's input --------------------------------------------------------------------

bool DeviceInput::applySimulatedInput(const SimulatedResponse& response, std::int64_t stamp)
{
    // The time at which the answer was given, if set, counts instead of the time its record was
    // queued, so a delay in the queue doesn't lengthen the response time.
    if (response.answeredAt != 0)
        stamp = response.answeredAt;
    const SimulatedInputEvent& event = response.event;
    // Answers take one of two ways. Keys, joystick moves, port bytes and listener text go straight
    // to where their poll reads them. Buttons, text, speech, gaze and pointer events are posted as
    // messages, so a later read of the queue brings them.
    switch (response.device.kind) {
    case InputKind::Keyboard:
        return insertKeyboardMessage(event.code, stamp);
    case InputKind::Joystick:
        simulateJoystick(event.code);
        // simulateJoystick stamped the move with the present time. The answer's own time replaces
        // it before readJoystick can use it.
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
        // An event without gaze data gives false and no assertion.
        return event.gaze && postGazeSample(*event.gaze, true);
    case InputKind::SurveyPage:
        return true;
    case InputKind::DragDrop:
        return simulateDrag(event.code, platform::pointX(event.position), platform::pointY(event.position),
                            event.monitor, event.target, event.dragged);
    case InputKind::Mouse:
    case InputKind::MouseKey:
    case InputKind::MouseOver:
    case InputKind::TouchScreen:
        return insertMouseMessage(event.code, platform::pointX(event.position), platform::pointY(event.position),
                                  event.monitor);
    case InputKind::Com:
    case InputKind::Xid:
        m_comAnswerStamp = stamp;
        // Only the low byte can go over the line: 0x141 becomes 0x41. The stamp above is what
        // pollCom assigns when it reads this byte.
        return response.device.device && response.device.device->setSimulatedByte(std::uint8_t(event.code & 0xFF));
    case InputKind::Lpt:
    case InputKind::LptData:
        ParallelPort::instance()->setSimulatedByte(std::uint8_t(event.code & 0xFF));
        m_lptAnswerStamp = stamp;
        return true;
    case InputKind::TcpIpListener:
        if (TcpIpListener* listener = TcpIpListener::of(response.device)) {
            listener->simulateMessage(event.text);
            return true;
        }
        // A device with no listener behind it falls through to the assertion below, like an
        // unknown kind.
        break;
    default:
        break;
    }
    return reportAssertion(QStringLiteral("applySimulatedInput(%1) failed").arg(response.device.kind), __LINE__,
                           QString::fromLatin1(kSourceFile));
}

// ---- The responder's events --------------------------------------------------------------------

namespace {

// Puts x in the low 16 bits and y in the next 16. The step through an unsigned 16-bit value keeps
// the sign bits of a negative x out of y's half: x = -1 and y = 2 give 0x0002FFFF.
// applySimulatedInput takes the halves apart with pointX and pointY.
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

// dragged and target matter only for the DragDrop kind, where applySimulatedInput passes them to
// simulateDrag.
void DeviceInput::makeMouseEventEx(Element* event, int x, int y, int monitor, int pointerCode, Stimulus* dragged,
                                   Stimulus* target, SimulatedInputEvent& simulated)
{
    makeMouseEvent(event, x, y, monitor, pointerCode, simulated);
    simulated.dragged = dragged;
    simulated.target = target;
}

void DeviceInput::makeInstructButtonEvent(Element*, int id, SimulatedInputEvent& simulated)
{
    // The id travels as the wParam of the posted message, and pollInstructButton returns it as its
    // code. The code field set below plays no part in that posting.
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

// Presses, contacts and gaze samples are responses; moves and releases aren't. The double-click
// messages belong here because Windows sends one in place of the second press of a quick pair.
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
    // The two subtractions turn an unsigned 32-bit pattern into the negative value of a signed
    // result. 0x8007001E becomes -0x7FF8FFE2, which matches in the lookup below. This needs a long
    // wider than 32 bits.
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
    // Prints the magnitude in hexadecimal behind a minus sign, for instance -7ff8ffe2. The value
    // is widened before it is negated because the smallest 32-bit number has no positive
    // counterpart in 32 bits.
    const QString number = signedResult < 0 ? QStringLiteral("-") + QString::number(-std::int64_t(signedResult), 16)
                                            : QString::number(signedResult, 16);
    // The file name in the message is fixed, so the line passed in has to be one from here.
    postExecutionError(QStringLiteral("DirectX Error %1 (%2): %3. \nLine %4, File %5")
                           .arg(name, number, description, QString::number(line), QString::fromLatin1(kSourceFile)));
}

// Drops waiting input. With a time of 0 or less all of it goes; with a positive time, input
// stamped at or after that time is kept, and the limit stays in force for what the polls read
// later.
void DeviceInput::flush(std::int64_t keepFromTicks)
{
    // The X server stamps input in whole milliseconds and the picture has a fraction: input in the
    // picture's own millisecond may have come after it, and counts as having done so.
    constexpr std::int64_t ticksPerMs = platform::kClockFrequency / 1000;
    // Rounds down to a whole millisecond. If a millisecond had 10,000 ticks, 123,456 would become
    // 120,000. A time within the very first millisecond would become 0, which means dropping
    // everything, so the smallest result is 1.
    if (keepFromTicks > 0)
        keepFromTicks = std::max<std::int64_t>(keepFromTicks - keepFromTicks % ticksPerMs, 1);
    // Captures the limit by value and so has to come after the rounding.
    const auto stale = [keepFromTicks](std::int64_t stamp) { return keepFromTicks <= 0 || stamp < keepFromTicks; };
    m_inputFromTicks = std::max<std::int64_t>(keepFromTicks, 0);
    // Moves the unread entries that are kept to the front of the same array. kept never passes i,
    // so no entry is overwritten before it has been looked at.
    unsigned kept = 0;
    for (unsigned i = m_keyReadPosition; i < m_keyCount; ++i) {
        if (!stale(m_keyBuffer[i].stamp))
            m_keyBuffer[kept++] = m_keyBuffer[i];
    }
    std::fill(m_keyBuffer.begin() + kept, m_keyBuffer.end(), KeyEntry());
    m_keyReadPosition = 0;
    m_keyCount = kept;
    if (keepFromTicks > 0)
        m_keyQueue.clearBefore(keepFromTicks);
    else
        m_keyQueue.clear();
    m_joystickEvents.erase(std::remove_if(m_joystickEvents.begin(), m_joystickEvents.end(),
                                          [&](const JoystickEvent& event) { return stale(event.stamp); }),
                           m_joystickEvents.end());
    platform::RunThreadQueue& queue = platform::RunThreadQueue::instance();
    // A waiting hot key is acted on, not thrown away. If it was accepted, or the run is aborted,
    // the rest of the queue is left as it is. One is taken per flush; a second stays, since the
    // removal below doesn't match its number.
    if (std::optional<platform::QueuedMessage> hotKey = queue.takeFirstInRange(platform::WM_HOTKEY, platform::WM_HOTKEY)) {
        if (isRunAborted() || processHotKey(hotKey->wParam, hotKey->lParam))
            return;
    }
    if (isRunAborted())
        return;
    // Only stale keyboard and mouse messages and open-ended texts go; other messages stay for
    // their handlers. Touch and pen messages lie outside these ranges, and pollMouse tests their
    // time itself.
    queue.removeMatching([&](const platform::QueuedMessage& record) {
        const std::uint32_t message = record.message;
        const bool input = (message >= platform::WM_KEYFIRST && message <= platform::WM_KEYLAST)
            || (message >= platform::WM_MOUSEFIRST && message <= platform::WM_MOUSEWHEEL) || message == WM_OPENENDED_TEXT;
        return input && stale(record.happenedAt());
    });
    // A responder's answer posted for the event that just ended is cancelled with it, not delivered
    // to the next one with a latency of 0; so is one already handed to a port, whose byte the next
    // read would take at once (the ports' flushes drop theirs).
    queue.removeRange(WM_MONKEY_MOUSE, WM_MONKEY_MOUSE);
    ParallelPort::instance()->setSimulatedByte(0);
    if (Manager* manager = Manager::instance()) {
        // Iterating over a const reference keeps Qt from detaching, and so copying, the shared
        // container.
        for (SerialPort* port : qAsConst(manager->devices)) {
            if (port)
                port->flush();
        }
    }
}

bool DeviceInput::registerScriptHotkeys()
{
    // Without a script or its defaults there are no command keys to register, and that counts as
    // success.
    const DefaultsSettings* defaults = currentScript ? currentScript->defaultsSettings() : nullptr;
    if (!defaults)
        return true;
    return registerCommandKeys(defaults->quitCommand(), defaults->skipCommand());
}

bool DeviceInput::unregisterScriptHotkeys()
{
    // The keys are released before the flush, so no new press of theirs can queue up behind it.
    unregisterHotKey(m_quitCommand);
    unregisterHotKey(m_skipCommand);
    flush();
    return true;
}

// The quit key comes first, and its failure keeps the skip key from being registered.
bool DeviceInput::registerCommandKeys(const CommandKey* quitKey, const CommandKey* skipKey)
{
    return registerCommandKey(quitKey, quitCommandHotKeyName, QStringLiteral("quitcommand"), m_quitCommand)
        && registerCommandKey(skipKey, skipCommandHotKeyName, QStringLiteral("skipcommand"), m_skipCommand);
}

// True doesn't promise a registered key: it is also the result when no key is given, or when the
// combination is already taken. False stands for an error that fails the set-up.
bool DeviceInput::registerCommandKey(const CommandKey* given, const char* atomName, const QString& commandName,
                                     RegisteredKey& registered)
{
    if (!given)
        return true;
    // Works on a copy, since a scan code takes precedence and replaces the virtual key; the
    // script's own settings stay as they are.
    CommandKey key = *given;
    if (key.scanCode != 0) {
        key.virtualKey = platform::virtualKeyFromScanCode(key.scanCode);
        // A scan code without a key is the script's error, and the run's failed set-up says so.
        if (key.virtualKey == 0)
            return false;
    } else if (key.virtualKey == 0) {
        return true;
    }
    // The earlier key has to be released first, because the atom assigned below overwrites the
    // only record of it.
    if (registered.atom != 0)
        unregisterHotKey(registered);
    // The atom serves as the id of the hot key. The record is filled in before the attempt, so
    // after a failed registration the atom is still known and unregisterHotKey can release it.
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
    // A combination that is already registered costs only a warning, and the run goes on without
    // this command key.
    if (code == platform::errorHotKeyAlreadyRegistered) {
        postScriptWarning(QStringLiteral("Can't register virtual key %1: %2.").arg(text, systemText));
        return true;
    }
    postExecutionError(QStringLiteral("Can't register virtual key %1. System error: %2: %3\nLine %4, File %5.")
                           .arg(text, QString::number(code), systemText, QString::number(__LINE__),
                                QString::fromLatin1(kSourceFile)));
    return false;
}

// An atom of 0 marks an unused record, and clearing the record makes a second call harmless. The
// hot key goes before the atom that serves as its id.
bool DeviceInput::unregisterHotKey(RegisteredKey& key)
{
    if (key.atom == 0)
        return true;
    platform::unregisterHotKey(key.atom);
    platform::globalDeleteAtom(key.atom);
    key = RegisteredKey();
    return true;
}

// Builds text such as Ctrl+'Q', with the modifiers in the fixed order Alt, Ctrl, Shift, Win.
// Letters and digits show as themselves because their virtual-key codes equal their character
// codes.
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

// ---- Pointer input: mouse, touch and pen messages, their polls, the cursor and drag and drop -----

namespace {

// More pointer ids than this are forgotten, oldest first, unless they still hold a contact.
constexpr int pointerHistoryLimit = 20;
// One past the contact slots 0 to 2, which stand for left, right and middle. It must stay outside
// that range, since slots index arrays of three.
constexpr int noSlot = 3;

bool isKindOf(int kind, std::initializer_list<int> kinds)
{
    for (int k : kinds) {
        if (k == kind)
            return true;
    }
    return false;
}

// The monitor a message reached: its run window's, else the drop target's, else the last one a
// pointer message reached.
int messageMonitor(const platform::QueuedMessage& message)
{
    if (message.window >= 0)
        return message.window;
    if (Stimulus* target = dropTarget(message))
        return target->monitorIndex();
    return lastPointerMonitor;
}

// Without a display the point comes back unconverted.
QPoint canvasPoint(int x, int y, int monitor)
{
    QPoint point(x, y);
    if (GraphicsBase* display = currentGraphics)
        display->windowToCanvas(&point, monitor);
    return point;
}

// The cursor relative to the monitor under it, that monitor, and whether it is one the run uses.
bool cursorOnMonitor(QPoint& point, int& monitor)
{
    GraphicsBase* display = currentGraphics;
    const QPoint global = platform::toDevicePixels(QCursor::pos());
    monitor = display ? display->monitorAt(global.x(), global.y()) : -1;
    // A missing display has already given -1, so the first test also protects the call through
    // display.
    if (monitor < 0 || !display->isMonitorActive(monitor))
        return false;
    const Rect desktop = display->desktopRect(monitor);
    // Desktop coordinates become window coordinates first: with a monitor that starts at x = 1920,
    // a cursor at 2000 gives 80. canvasPoint then converts that for the monitor.
    point = canvasPoint(global.x() - desktop.x, global.y() - desktop.y, monitor);
    return true;
}

} // namespace

// The order of the tests matters. Codes from 20 up are refused and presses accepted for all kinds,
// then moves for all but DragDrop. The wheel is for Mouse alone, and what remains, such as
// releases, goes to Mouse and MouseKey. A TouchScreen response thus gets presses and moves only.
bool isWantedPointerEvent(int code, int deviceKind)
{
    if (code >= 20)
        return false;
    if (isPointerDownCode(code))
        return true;
    if (code == PointerCode::MouseMove)
        return deviceKind != InputKind::DragDrop;
    if (code == PointerCode::MouseWheel)
        return deviceKind == InputKind::Mouse;
    return deviceKind == InputKind::Mouse || deviceKind == InputKind::MouseKey;
}

bool insertMouseMessage(int code, int x, int y, int monitor, std::int64_t stamp)
{
    qDebug().noquote() << QStringLiteral("insertMouseMessage(mouseEvent=%1, x=%2, y=%3, monitor=%4)")
                              .arg(code)
                              .arg(x)
                              .arg(y)
                              .arg(monitor);
    // A monitor without a run window gets no message, and the caller learns it from the false
    // result.
    if (!findRunWindow(monitor))
        return false;
    platform::QueuedMessage record;
    record.message = pointerCodeToMessage(code);
    record.lParam = platform::makeLParam(x, y);
    record.window = monitor;
    // pollMouse copies this into m_takenStamp, so the stamp becomes the time of the response.
    record.inputTime = stamp;
    return platform::RunThreadQueue::instance().post(std::move(record));
}

// ---- Messages to pointer events ----------------------------------------------------------------

bool DeviceInput::mouseEventFromMessage(const platform::QueuedMessage& message, PointerEvent& pointer, bool filter)
{
    const std::uint32_t number = message.message;
    if ((number < platform::WM_MOUSEFIRST || number > platform::WM_MOUSEWHEEL) && number != WM_DRAG_DROP)
        return false;
    const std::int32_t code = messageToPointerCode(number);
    // Touch and pen arrive as pointer messages too; the mouse messages made from them count once.
    if (filter && (message.extraInfo & platform::penOrTouchSignatureMask) == platform::penOrTouchSignature
        && code != PointerCode::LButtonDblClk && code != PointerCode::MButtonDblClk
        && code != PointerCode::RButtonDblClk)
        return false;
    const int monitor = messageMonitor(message);
    if (!findRunWindow(monitor))
        return false;
    // Written only once all tests have passed; on a false result the caller's event is unchanged.
    pointer.event = code;
    pointer.x = platform::pointX(message.lParam);
    pointer.y = platform::pointY(message.lParam);
    pointer.monitor = monitor;
    return true;
}

// Translates touch and pen contacts into mouse codes. A contact holds one of three slots from its
// down message to its up message, and the slot selects left, right or middle. The slots and the
// cursor can change even if the result is false in the end, for instance because the message's
// monitor has no run window.
bool DeviceInput::pointerEventFromMessage(const platform::QueuedMessage& message, PointerEvent& pointer, bool trim)
{
    const std::uint32_t number = message.message;
    if (number != platform::WM_POINTERUPDATE && number != platform::WM_POINTERDOWN && number != platform::WM_POINTERUP)
        return false;
    const int screenX = platform::pointX(message.lParam);
    const int screenY = platform::pointY(message.lParam);
    // The low word of wParam is the pointer's id and the high word its flags. extraInfo holds the
    // pointer type, with 0 read as the generic one.
    const auto id = std::uint16_t(platform::lowWord(platform::MessageLParam(message.wParam)));
    const unsigned flags = platform::highWord(platform::MessageLParam(message.wParam));
    const std::uint32_t type = message.extraInfo ? message.extraInfo : platform::PT_POINTER;
    // A touch not marked as intended, such as a resting palm, is refused before it can take a
    // slot.
    if (type == platform::PT_TOUCH && !(flags & platform::POINTER_FLAG_CONFIDENCE))
        return false;
    // A caller that passes false still gets the history trimmed, unless the current response is
    // for one of the four pointer kinds. Without a current input the kind is None, which trims.
    if (!trim) {
        const int kind = g_input ? g_input->deviceSetting().kind : InputKind::None;
        trim = !isKindOf(kind, {InputKind::Mouse, InputKind::MouseKey, InputKind::MouseOver, InputKind::TouchScreen});
    }
    int slot = m_pointerSlots.value(id, noSlot);
    std::int32_t code = PointerCode::None;
    if (number == platform::WM_POINTERUPDATE) {
        // Only the primary pointer moves the cursor, and only in contact. A hovering pen or a
        // second finger gives no event.
        if (!(flags & platform::POINTER_FLAG_INCONTACT) || !(flags & platform::POINTER_FLAG_PRIMARY))
            return false;
        setCursorPos(screenX, screenY);
        code = PointerCode::MouseMove;
    } else if (number == platform::WM_POINTERDOWN) {
        // A pointer whose contact was freed has no slot any more, though the map still knows it.
        if (slot == noSlot || m_contactSlots[std::size_t(slot)] != int(id)) {
            slot = noSlot;
            if (flags & platform::POINTER_FLAG_SECONDBUTTON) {
                slot = 1;
            } else if (flags & platform::POINTER_FLAG_THIRDBUTTON) {
                slot = 2;
            } else {
                // The first free slot is taken. Fingers 10, 11 and 12 put down in turn give the
                // left, right and middle button; finger 13 gets no slot and no event until it is
                // put down again with a slot free.
                for (int i = 0; i < 3 && slot == noSlot; ++i) {
                    if (m_contactSlots[std::size_t(i)] < 0)
                        slot = i;
                }
            }
            if (slot != noSlot)
                m_contactSlots[std::size_t(slot)] = id;
            // Each id enters the history once, so the list stays in step with the map.
            if (!m_pointerSlots.contains(id))
                m_pointerHistory.append(id);
            m_pointerSlots.insert(id, slot);
        }
        if (trim)
            trimPointerHistory();
        if (slot == noSlot)
            return false;
        code = pointerDownCode(slot);
    } else {
        // slot was looked up before this point, so the release still gets its code although the
        // contact is freed here and the trimming may forget the id.
        for (int& held : m_contactSlots) {
            if (held == int(id))
                held = -1;
        }
        if (trim)
            trimPointerHistory();
        if (slot == noSlot)
            return false;
        // Same order as the codes in pointerDownCode, so a release names the button that its press
        // did.
        static const std::int32_t upCodes[3] = {PointerCode::LButtonUp, PointerCode::RButtonUp, PointerCode::MButtonUp};
        code = upCodes[slot];
    }
    const int monitor = message.window >= 0 ? message.window : lastPointerMonitor;
    RunWindow* window = findRunWindow(monitor);
    if (!window)
        return false;
    // The message gives a screen position; the event needs one relative to the window.
    const QPoint client = window->mapFromGlobal(QPoint(screenX, screenY));
    pointer.event = code;
    pointer.x = client.x();
    pointer.y = client.y();
    pointer.monitor = monitor;
    return true;
}

int DeviceInput::pointerDownCode(int slot) const
{
    static const std::int32_t downCodes[3] = {PointerCode::LButtonDown, PointerCode::RButtonDown,
                                              PointerCode::MButtonDown};
    return slot >= 0 && slot < 3 ? downCodes[slot] : PointerCode::None;
}

// Forgets the oldest ids until 20 are left. An id in contact goes to the end of the list, and the
// next oldest is tried.
void DeviceInput::trimPointerHistory()
{
    while (m_pointerHistory.size() > pointerHistoryLimit) {
        const std::uint16_t oldest = m_pointerHistory.takeFirst();
        bool held = false;
        for (int slot : m_contactSlots)
            held = held || slot == int(oldest);
        if (held)
            m_pointerHistory.append(oldest);
        else
            m_pointerSlots.remove(oldest);
        // At most three ids are held, so the loop reaches one that is not.
    }
}

// ---- Polls ------------------------------------------------------------------------------------

bool DeviceInput::pollMouse(double budgetMs, int deviceKind, PointerEvent& pointer)
{
    platform::QueuedMessage message;
    bool decided = false;
    if (!takePollMessage(budgetMs, message, decided))
        return decided;
    PointerEvent event;
    // The second conversion is tried only if the first fails, so one message gives at most one
    // event.
    const bool converted = mouseEventFromMessage(message, event, true) || pointerEventFromMessage(message, event, true);
    m_takenStamp = message.inputTime;
    message.filtered = true;
    handleRunThreadMessage(message);
    // Age is tested only after the conversion and the dispatch. A stale press or release has then
    // still taken or freed its contact slot, and the slots stay true to the fingers on the screen.
    if (!converted || message.happenedAt() < m_inputFromTicks)
        return false;
    // Records an event even if this kind of device doesn't want it. pointer is filled in that case
    // too, with a false result.
    if (g_input)
        g_input->recordPointerResponse(event);
    pointer = event;
    return isWantedPointerEvent(event.event, deviceKind);
}

bool DeviceInput::pollDragDrop(double budgetMs, PointerEvent& pointer, QString& text)
{
    platform::QueuedMessage message;
    bool decided = false;
    if (!takePollMessage(budgetMs, message, decided))
        return decided;
    PointerEvent event;
    // The filter is off because touch and pen messages aren't converted here: the mouse messages
    // made from them are the only sign of a finger's drag.
    const bool converted = mouseEventFromMessage(message, event, false);
    Stimulus* target = dropTarget(message);
    m_takenStamp = 0;
    message.filtered = true;
    handleRunThreadMessage(message);
    if (!converted)
        return false;
    if (message.message == WM_DRAG_DROP) {
        if (g_input)
            g_input->recordPointerResponse(event);
        pointer = event;
        // A drop without a target is answered with the text 0.
        text = target ? target->name() : QStringLiteral("0");
        return true;
    }
    if (!findRunWindow(event.monitor))
        return false;
    // A release over a valid target makes updateDrag post a drop message. A later poll finds it
    // and returns it through the branch above.
    updateDrag(event);
    if (g_input)
        g_input->recordPointerResponse(event);
    pointer = event;
    // Moves and releases only drive the drag. Of the plain mouse events a press alone ends the
    // poll.
    return isPointerDownCode(event.event);
}

// ---- Cursor and buttons ------------------------------------------------------------------------

bool DeviceInput::getCursorPosition(int& x, int& y, int& monitor)
{
    QPoint point;
    // Off the monitors in use the position is -1, -1. The result is true in both cases, so the
    // caller has to tell them apart by the coordinates.
    if (!cursorOnMonitor(point, monitor)) {
        x = -1;
        y = -1;
        return true;
    }
    x = point.x();
    y = point.y();
    return true;
}

// False means either that the cursor is on no monitor in use, with position 0, 0, or that no
// button is down, with the position valid.
bool DeviceInput::getMouseState(PointerEvent& pointer)
{
    pointer.event = PointerCode::None;
    QPoint point;
    int monitor = -1;
    if (!cursorOnMonitor(point, monitor)) {
        pointer.x = 0;
        pointer.y = 0;
        return false;
    }
    pointer.x = point.x();
    pointer.y = point.y();
    pointer.monitor = monitor;
    // A touch or pen contact comes before the mouse buttons, and the lowest slot before the
    // others.
    for (int slot = 0; slot < 3; ++slot) {
        if (m_contactSlots[std::size_t(slot)] >= 0) {
            pointer.event = pointerDownCode(slot);
            return true;
        }
    }
    const Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
    const struct {
        Qt::MouseButton button;
        std::int32_t code;
    } order[] = {{Qt::LeftButton, PointerCode::LButtonDown},   {Qt::RightButton, PointerCode::RButtonDown},
                 {Qt::MiddleButton, PointerCode::MButtonDown}, {Qt::XButton1, PointerCode::XButton1Down},
                 {Qt::XButton2, PointerCode::XButton2Down}};
    // The first pressed button in this order is the one reported, so left and right held together
    // give the left.
    for (const auto& entry : order) {
        if (buttons & entry.button) {
            pointer.event = entry.code;
            return true;
        }
    }
    return false;
}

bool DeviceInput::isMouseButtonDown() const
{
    for (int slot : m_contactSlots) {
        if (slot >= 0)
            return true;
    }
    return QGuiApplication::mouseButtons()
        & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton | Qt::XButton1 | Qt::XButton2);
}

void DeviceInput::setCursorPos(int x, int y)
{
    QCursor::setPos(x, y);
}

// ---- Drag and drop ----------------------------------------------------------------------------

void DeviceInput::setDragSource(Trial* trial)
{
    // Has to come first: endDrag clears m_dragEvent and would otherwise wipe out the new trial.
    endDrag();
    m_dragEvent = trial;
}

// Refused without a trial set by setDragSource, so a drag in progress has a trial to ask for its
// targets.
bool DeviceInput::beginDrag(VisualStimulus* stimulus, const PointerEvent& pointer)
{
    if (!m_dragEvent || !stimulus || !findRunWindow(pointer.monitor))
        return false;
    // Kept so that the end of the drag can put the cursor back.
    m_savedCursor = RunWindow::cursorShape();
    m_dragging = true;
    m_dragged = stimulus;
    RunWindow::setCursorShape(Qt::PointingHandCursor);
    // The picture under the pointer; a drag whose window cannot be made goes on without one.
    m_dragWindow = std::make_unique<VTDragItemWnd>();
    if (!m_dragWindow->create(stimulus)) {
        m_dragWindow.reset();
        qDebug("VTDragItemWnd::create failed: the drag goes on without a picture");
    }
    return true;
}

namespace {
// Works once: dropOn reads and clears it, so one drop fails its layout and the next runs normally.
bool s_failNextDropLayout = false;
} // namespace

void DeviceInput::failNextDropLayout(bool fail)
{
    s_failNextDropLayout = fail;
}

// Moves the dragged stimulus to the place its target assigns, then lays it out and maps it to the
// screen. Both mouse and simulated drags end here. The trial learns of the drop only after both
// steps succeed; after a failure the new position stays set.
DeviceInput::DropFailure DeviceInput::dropOn(VisualStimulus* dragged, VisualStimulus* target, const PointerEvent& pointer)
{
    VTExtent x;
    VTExtent y;
    target->dropPosition(pointer.x, pointer.y, x, y);
    dragged->hPosition->setExtent(x);
    dragged->vPosition->setExtent(y);
    // Comes before the layout, which then works with the monitor of the drop.
    if (pointer.monitor != dragged->monitorIndex())
        dragged->moveToMonitor(pointer.monitor);
    // The exchange comes first, so the switch is cleared by whichever drop reads it, and a set
    // switch skips updateLayout.
    if (std::exchange(s_failNextDropLayout, false) || !dragged->updateLayout())
        return DropFailure::Layout;
    if (!dragged->mapToScreen())
        return DropFailure::Mapping;
    dragged->setNeedsRedraw(true);
    if (m_dragEvent) {
        m_dragEvent->lastDropSource = dragged;
        m_dragEvent->lastDropTarget = target;
    }
    return DropFailure::None;
}

bool DeviceInput::updateDrag(const PointerEvent& pointer)
{
    if (!isDragging() || (pointer.event != PointerCode::MouseMove && pointer.event != PointerCode::LButtonUp))
        return false;
    if (!findRunWindow(pointer.monitor))
        return false;
    // m_dragEvent can be used untested: beginDrag refuses to start without it, and endDrag clears
    // it together with the dragging flag.
    VisualStimulus* target = m_dragEvent->stimulusAt(pointer.x, pointer.y, pointer.monitor);
    // Letting go where the stimulus already lies over the target is no drop.
    const bool valid = target && m_dragged && !m_dragged->isOver(target);
    if (pointer.event == PointerCode::MouseMove) {
        RunWindow::setCursorShape(valid ? Qt::CrossCursor : Qt::ForbiddenCursor);
        if (m_dragWindow)
            m_dragWindow->moveTo(pointer.x, pointer.y, valid);
        return true;
    }
    RunWindow::setCursorShape(m_savedCursor);
    // The drag window is gone from here on, whatever the drop does: a failed drop below must leave
    // nothing that a later move could reach.
    m_dragWindow.reset();
    if (valid) {
        // A drop whose layout fails stays a drag until the next drop or endDrag.
        if (dropOn(m_dragged, target, pointer) != DropFailure::None)
            return false;
        postDragDrop(target, pointer.x, pointer.y, pointer.monitor);
    }
    // Reached after a good drop and also after a release over no valid target. The latter ends the
    // drag with no message posted.
    m_dragged = nullptr;
    m_dragging = false;
    return true;
}

// Can be called with no drag in progress. It also forgets the trial, so a new drag needs
// setDragSource first.
void DeviceInput::endDrag()
{
    if (m_dragging) {
        RunWindow::setCursorShape(m_savedCursor);
        m_dragWindow.reset();
        m_dragged = nullptr;
        m_savedCursor = 0;
        m_dragging = false;
    }
    m_dragEvent = nullptr;
}

// Carries out the drop directly, with no cursor or drag picture, and then posts the message that a
// real drop would give. Other codes, or a missing target, only post their message.
bool DeviceInput::simulateDrag(int code, int x, int y, int monitor, Stimulus* target, Stimulus* dragged)
{
    if (!findRunWindow(monitor))
        return false;
    auto* targetStimulus = dynamic_cast<VisualStimulus*>(target);
    if (code == PointerCode::DragDrop && target) {
        auto* source = dynamic_cast<VisualStimulus*>(dragged);
        if (!source || !targetStimulus) {
            reportAssertion(QStringLiteral("No valid drag source for selected target %1").arg(target->name()), __LINE__,
                            QString::fromLatin1(kSourceFile));
        } else {
            PointerEvent pointer;
            pointer.event = code;
            pointer.x = x;
            pointer.y = y;
            pointer.monitor = monitor;
            switch (dropOn(source, targetStimulus, pointer)) {
            case DropFailure::Layout:
                reportAssertion(QStringLiteral("Failed to update layout of drag source %1.").arg(source->name()),
                                __LINE__, QString::fromLatin1(kSourceFile));
                break;
            case DropFailure::Mapping:
                reportAssertion(QStringLiteral("Failed to map drag source %1 to new screen coordinates.").arg(source->name()),
                                __LINE__, QString::fromLatin1(kSourceFile));
                break;
            case DropFailure::None:
                break;
            }
        }
    }
    // Posted even if the drop above failed, so that the waiting poll still gets its answer. wParam
    // carries the stimulus's address, so the stimulus must live until the message has been read.
    return platform::RunThreadQueue::instance().post(pointerCodeToMessage(code),
                                                     reinterpret_cast<platform::MessageWParam>(target),
                                                     platform::makeLParam(x, y), nullptr, monitor);
}

} // namespace vortelan
