#pragma once

#include "platform/input/Joystick.h"
#include "platform/input/KeyEvents.h"
#include "runtime/input/DeviceInputBase.h"

#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>

namespace platform {
struct QueuedMessage;
} // namespace platform

namespace vortelan {

struct CommandKey;
class Joystick;
struct SimulatedResponse;
class Trial;
class VisualStimulus;
class VTDragItemWnd;

// The process's device input, made by the Manager when a run is prepared and deleted after it.
// It owns the script's quit and skip keys as hot keys for the run; the built-in hot keys live from
// initialize to the destructor.
//
// Keys come from the run windows while the run holds the keyboard: each is stamped when it happened
// and waits in the platform's key queue until a poll refills the ten-entry keyboard buffer from it.
// The joystick is read by the platform's reader thread; each change of its state is detected here
// as the script's joystick words, stamped with the moment the reader saw it.
class DeviceInput : public DeviceInputBase
{
public:
    // A command key as it was registered: its atom (0 when not registered) and the combination that
    // WM_HOTKEY must carry to count as the key.
    struct RegisteredKey
    {
        std::uint16_t atom = 0;
        unsigned modifiers = 0;
        unsigned virtualKey = 0;
    };

    DeviceInput();
    ~DeviceInput() override;

    // The one device input, or null.
    static DeviceInput* instance();

    void flush(std::int64_t keepFromTicks = 0) override;
    // The current Script's /quitcommand and /skipcommand (registerCommandKeys).
    bool registerScriptHotkeys() override;
    bool unregisterScriptHotkeys() override;
    bool initialize() override;
    bool insertKeyboardMessage(int signedScanCode) override;
    // As above, for an event that happened at stamp (monotonic ticks): the responder's input counts
    // from when it was posted.
    bool insertKeyboardMessage(int signedScanCode, std::int64_t stamp);

    bool waitOpenEndedText(QString& text) override;
    bool waitLikertButton(std::int32_t& code) override;
    bool waitNavigationButton(std::int32_t& code) override;

    bool pollKeyboard(double budgetMs, std::int32_t& code) override;
    bool pollCom(double budgetMs, SerialPort* port, std::int32_t& code) override;
    bool pollLpt(double budgetMs, int lptNumber, int registerKind, int mask, std::int32_t& code) override;
    bool pollMouse(double budgetMs, int deviceKind, PointerEvent& pointer) override;
    bool pollEyeTracker(double budgetMs, EYETRACKERMSG& gaze) override;
    bool pollJoystickEvent(double budgetMs, std::int32_t& code) override;
    bool pollOpenEndedText(double budgetMs, QString& text) override;
    bool pollSpeech(double budgetMs, int speechEventId, QString& text, std::int64_t& latency) override;
    bool pollLikertButton(double budgetMs, std::int32_t& code) override;
    bool pollNavigationButton(double budgetMs, std::int32_t& code) override;
    bool pollInstructButton(double budgetMs, std::int32_t& code) override;
    bool pollDragDrop(double budgetMs, PointerEvent& pointer, QString& text) override;
    void simulateJoystick(int code) override;
    void makeMouseEvent(Element* event, int x, int y, int monitor, int pointerCode,
                        SimulatedInputEvent& simulated) override;
    void makeMouseEventEx(Element* event, int x, int y, int monitor, int pointerCode, Stimulus* dragged,
                          Stimulus* target, SimulatedInputEvent& simulated) override;
    void makeInstructButtonEvent(Element* event, int id, SimulatedInputEvent& simulated) override;
    void makeNavigationEvent(Element* event, int id, SimulatedInputEvent& simulated) override;
    void makeGazeEvent(Element* event, int x, int y, int monitor, SimulatedInputEvent& simulated) override;
    void makeVoiceKeyEvent(Element* event, SimulatedInputEvent& simulated) override;
    bool isResponseMessage(std::uint32_t message) override;
    bool pollJoystick() override;
    std::int64_t takenEventStamp() const override { return m_takenStamp; }

    // The responder's planned input, applied by its device kind on the run thread; posted at stamp.
    bool applySimulatedInput(const SimulatedResponse& response, std::int64_t stamp);

    // Pumps one message within the budget: true at once when an abort flag is set, or when the
    // message was a hot key that set one; other messages are dispatched.
    bool pumpAndCheckAbort(double budgetMs);
    // Reads the joystick's queued changes and appends the words they give to the event list.
    void readJoystick();
    // Opens the joystick (the last one attached) when the script uses one; false with the error
    // posted when there is none.
    bool createJoystick();

    // The platform's queue of stamped keys; tests and the run windows push into it.
    platform::KeyQueue& keyQueue() { return m_keyQueue; }
    // The joystick object the state goes to: the one set here, else the current Script's, else one of
    // device input's own.
    Joystick* joystickObject() const;
    void setJoystickObject(Joystick* joystick) { m_joystickObject = joystick; }
    // Lets the run windows' keys in (initialize does it for the run windows that exist).
    void watchRunWindowKeys();
    const platform::JoystickState& lastJoystickState() const { return m_lastJoystickState; }
    platform::JoystickReader* joystickReader() const { return m_joystick.get(); }

    // "DirectX Error %1 (%2): %3. \nLine %4, File %5" for the result code.
    static void reportDirectXError(long result, int line);
    // The result codes reported here.
    static constexpr long diBufferOverflow = 1;       // S_FALSE
    static constexpr long eFail = long(0x80004005u) - 0x100000000L;

    // The quit key, then the skip key; null for one the script does not give. A key given by scan
    // code takes the virtual key of that code and fails quietly without one; a key that matches a
    // built-in hot key or cannot be registered for another reason than being registered already
    // fails with an execution error; a key registered already is a warning and the run goes on.
    bool registerCommandKeys(const CommandKey* quitKey, const CommandKey* skipKey);
    // Unregisters the hot key of a nonzero atom, deletes the atom and clears it; true.
    bool unregisterHotKey(RegisteredKey& key);

    const RegisteredKey& quitCommand() const { return m_quitCommand; }
    const RegisteredKey& skipCommand() const { return m_skipCommand; }

    // "Ctrl+'Q'": the modifier prefixes Alt+, Ctrl+, Shift+, Win+ and the virtual key as a character.
    static QString hotKeyText(const CommandKey& key);

    // ---- Pointer input: mouse, touch and pen, drag and drop ----
    // A mouse message (and WM_DRAG_DROP) as a pointer event in its run window's client pixels; with
    // the filter on, mouse messages made from touch or pen pass only as double clicks.
    bool mouseEventFromMessage(const platform::QueuedMessage& message, PointerEvent& pointer, bool filter);
    // A touch or pen message through the three contact slots, which act as the left, right and
    // middle buttons. With trim on, the pointer history is kept to its last 20 ids.
    bool pointerEventFromMessage(const platform::QueuedMessage& message, PointerEvent& pointer, bool trim);
    // The cursor in canvas pixels of the active monitor under it; -1, -1 elsewhere.
    bool getCursorPosition(int& x, int& y, int& monitor);
    // The cursor's canvas point and the down code of the first contact or button held.
    bool getMouseState(PointerEvent& pointer);
    bool isMouseButtonDown() const;
    void setCursorPos(int x, int y);

    // The trial whose drag-and-drop input is under way; a drag under way ends first.
    void setDragSource(Trial* trial);
    bool beginDrag(VisualStimulus* stimulus, const PointerEvent& pointer);
    // Follows a drag: a move sets the cursor by the target under it, a release drops.
    bool updateDrag(const PointerEvent& pointer);
    void endDrag();
    bool isDragging() const { return m_dragEvent && m_dragging; }
    VisualStimulus* draggedStimulus() const { return m_dragged; }
    // The window that shows the dragged stimulus under the pointer, when one could be made.
    bool hasDragWindow() const { return m_dragWindow != nullptr; }
    const VTDragItemWnd* dragWindow() const { return m_dragWindow.get(); }
    // The responder's drag: code 20 with a target drops the dragged stimulus there; every code posts
    // its mouse message with the target.
    bool simulateDrag(int code, int x, int y, int monitor, Stimulus* target, Stimulus* dragged);
    // Test hook: the next drop's layout update fails, as a stimulus's own layout can.
    static void failNextDropLayout(bool fail);

private:
    // Where a drop puts the dragged stimulus; false (the internal error posted by the caller's text)
    // when its layout cannot follow.
    enum class DropFailure { None, Layout, Mapping };
    DropFailure dropOn(VisualStimulus* dragged, VisualStimulus* target, const PointerEvent& pointer);
    void trimPointerHistory();
    int pointerDownCode(int slot) const;

    bool registerCommandKey(const CommandKey* key, const char* atomName, const QString& commandName,
                            RegisteredKey& registered);

    // One entry of the keyboard buffer: the scan code, 0x80 for a key that went down, and when.
    struct KeyEntry
    {
        int scanCode = 0;
        std::uint8_t data = 0;
        std::int64_t stamp = 0;
    };
    struct JoystickEvent
    {
        int code = 0;
        std::int64_t stamp = 0;
    };
    static constexpr unsigned keyBufferSize = 10;

    void refillKeyboardBuffer();
    bool isMonkeyMode() const;
    // Appends the words of a state (re-arm flags as they stand), then "change".
    void detectJoystickEvents(const platform::JoystickState& state, std::int64_t stamp);
    void setRearmFlagsFrom(const platform::JoystickState& state);
    void applyJoystickState(const platform::JoystickState& state, std::int64_t stamp);
    // The common shape of the message polls.
    bool pollMessage(double budgetMs, std::uint32_t wanted, int speechEventId, std::int32_t* code, QString* text,
                     std::int64_t* latency = nullptr);
    bool waitMessage(std::uint32_t wanted, bool handlerTakes, std::int32_t* code, QString* text);
    void takeSimulatedInput();
    bool nextMessage(platform::QueuedMessage& message, double budgetMs);
    // The next message for a poll to look at. False when the poll is decided without one, its answer
    // then in result: false when nothing came, true when the run was aborted or a hot key took it.
    bool takePollMessage(double budgetMs, platform::QueuedMessage& message, bool& result);

    RegisteredKey m_quitCommand;
    RegisteredKey m_skipCommand;

    std::array<KeyEntry, keyBufferSize> m_keyBuffer{};
    unsigned m_keyReadPosition = 0;
    unsigned m_keyCount = 0;
    platform::KeyQueue m_keyQueue;
    std::unique_ptr<platform::KeyEventSource> m_keySource;
    bool m_overflowReported = false;

    std::unique_ptr<platform::JoystickReader> m_joystick;
    platform::JoystickState m_lastJoystickState;
    std::array<std::uint8_t, sizeof(platform::JoystickState)> m_rearm;
    std::deque<JoystickEvent> m_joystickEvents;
    Joystick* m_joystickObject = nullptr;
    mutable std::unique_ptr<Joystick> m_ownJoystick;
    std::int64_t m_simulatedJoystickStamp = 0;

    std::int64_t m_takenStamp = 0;
    // Set by a flush that keeps the input from a moment on: keys and pointer input that happened
    // before it are not the response's when the run thread gets to them only later (monotonic ticks;
    // 0 for none).
    std::int64_t m_inputFromTicks = 0;
    // When the responder set the parallel port's simulated byte, and a serial line's.
    std::int64_t m_lptAnswerStamp = 0;
    std::int64_t m_comAnswerStamp = 0;

    Trial* m_dragEvent = nullptr;
    VisualStimulus* m_dragged = nullptr;
    std::unique_ptr<VTDragItemWnd> m_dragWindow;
    int m_savedCursor = 0; // a Qt::CursorShape
    bool m_dragging = false;
    // The touch contact slots: the pointer id of each, -1 when free (ids may be 0 here).
    std::array<int, 3> m_contactSlots{{-1, -1, -1}};
    QHash<std::uint16_t, int> m_pointerSlots;
    QList<std::uint16_t> m_pointerHistory;
};

// Whether a pointer event code answers the device kind.
bool isWantedPointerEvent(int code, int deviceKind);
// Posts the mouse message of the code to the run window of the monitor, as the responder's click;
// with a stamp (monotonic ticks), as a click the window system stamped then.
bool insertMouseMessage(int code, int x, int y, int monitor, std::int64_t stamp = 0);

} // namespace vortelan
