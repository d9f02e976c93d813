#pragma once

#include "runtime/display/ButtonCommand.h"
#include "runtime/input/ResponseRecord.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace vortelan {

class Element;
class ResponseValues;
class SerialPort;
class Stimulus;

// The device layer as the response collector reads it. Every input kind can be read two ways: a
// timed poll, which takes at most one message within its budget (ms) and answers whether a response
// was taken, and a blocking wait, which repeats the poll until it answers true. A poll with nothing
// to take sleeps through its budget until what it waits for wakes the run thread, so that a wait
// leaves the processor to the threads that feed it, even at real-time priority on one core. Both answer true at
// once when an abort flag of the run is set, so every wait ends when the participant or the script
// quits. A poll on a device that can never answer (a kind this build does not read) says so, and the
// wait then ends at once with false rather than polling for ever. The one implementation is
// DeviceInput.
class DeviceInputBase
{
public:
    // The budget of a poll that must not sleep (the message wait truncates it to 0 ms): the last
    // moments before a time limit, and every poll under the test clock.
    static constexpr double waitPollBudgetMs = 0.1;
    // A parallel port's register says nothing when it changes: a wait for it reads it this often
    // (ms), asleep in between rather than keeping the processor from every other thread.
    static constexpr double registerReadMs = 1.0;

    DeviceInputBase();
    virtual ~DeviceInputBase();
    DeviceInputBase(const DeviceInputBase&) = delete;
    DeviceInputBase& operator=(const DeviceInputBase&) = delete;

    // Drops buffered input and the key, mouse and text messages still queued. From keepFromTicks on
    // (monotonic ticks, 0 for none) what is stamped at or after it, or in its millisecond, stays: the
    // input that came with the picture the response counts from; keys, joystick moves and pointer
    // input stamped before it that the run thread gets to only later are dropped then.
    virtual void flush(std::int64_t keepFromTicks = 0) = 0;
    // The on-screen response keyboard for a keyboard event: one key per valid response, then the
    // correct ones missing from them. Always true.
    virtual bool prepareDevice(int deviceKind, ResponseValues* valid, ResponseValues* correct);
    // The script's command keys, registered when a run starts; false keeps the run from starting.
    virtual bool registerScriptHotkeys();
    // When the run ends; also flushes.
    virtual bool unregisterScriptHotkeys();

    virtual bool waitJoystickEvent(std::int32_t& code);
    virtual bool waitKeyboard(std::int32_t& code);
    virtual bool waitMouse(int deviceKind, PointerEvent& pointer);
    virtual bool waitEyeTracker(EYETRACKERMSG& gaze);
    virtual bool waitOpenEndedText(QString& text) = 0;
    // The text, and the latency the recogniser measured (ms from its start mark).
    virtual bool waitSpeech(int speechEventId, QString& text, std::int64_t& latency);
    virtual bool waitVoiceKey(std::int32_t& code);
    virtual bool waitLikertButton(std::int32_t& code) = 0;
    virtual bool waitNavigationButton(std::int32_t& code) = 0;
    virtual bool waitCom(SerialPort* port, std::int32_t& code);
    virtual bool waitLpt(int lptNumber, int registerKind, int mask, std::int32_t& code);
    virtual bool waitDragDrop(PointerEvent& pointer, QString& text);

    // Prepares the devices and registers the built-in hot keys; false fails the run's preparation.
    virtual bool initialize() = 0;

    virtual bool pollKeyboard(double budgetMs, std::int32_t& code) = 0;
    virtual bool pollCom(double budgetMs, SerialPort* port, std::int32_t& code) = 0;
    // Register kind 2 reads the status register, 1 the data register; others answer false unread.
    virtual bool pollLpt(double budgetMs, int lptNumber, int registerKind, int mask, std::int32_t& code) = 0;
    virtual bool pollMouse(double budgetMs, int deviceKind, PointerEvent& pointer) = 0;
    virtual bool pollEyeTracker(double budgetMs, EYETRACKERMSG& gaze) = 0;
    virtual bool pollJoystickEvent(double budgetMs, std::int32_t& code) = 0;
    virtual bool pollOpenEndedText(double budgetMs, QString& text) = 0;
    // Only a WM_SPEECH_RESULT of that event id (38 final, 39 provisional) is an answer.
    virtual bool pollSpeech(double budgetMs, int speechEventId, QString& text, std::int64_t& latency) = 0;
    virtual bool pollLikertButton(double budgetMs, std::int32_t& code) = 0;
    virtual bool pollNavigationButton(double budgetMs, std::int32_t& code) = 0;
    virtual bool pollInstructButton(double budgetMs, std::int32_t& code) = 0;
    // Sleeps up to the budget (ms) until the run thread's next record when nothing has come yet.
    virtual bool pollVoiceKey(std::int32_t& code, double budgetMs = 0);
    virtual bool pollDragDrop(double budgetMs, PointerEvent& pointer, QString& text) = 0;

    // A key event for the keyboard buffer: the scan code, negated for a release.
    virtual bool insertKeyboardMessage(int signedScanCode) = 0;
    // The responder's joystick input: the script's joystick object moves and the next read sees it.
    virtual void simulateJoystick(int code) = 0;

    // The responder's device events, filled for the run thread to apply (applySimulatedInput).
    // Pointer events carry x in the low 16 bits of the position and y in the next 16.
    virtual void makeMouseEvent(Element* event, int x, int y, int monitor, int pointerCode,
                                SimulatedInputEvent& simulated) = 0;
    virtual void makeMouseEventEx(Element* event, int x, int y, int monitor, int pointerCode, Stimulus* dragged,
                                  Stimulus* target, SimulatedInputEvent& simulated) = 0;
    virtual void makeInstructButtonEvent(Element* event, int id, SimulatedInputEvent& simulated) = 0;
    virtual void makeNavigationEvent(Element* event, int id, SimulatedInputEvent& simulated) = 0;
    // A fixation at (x, y) on the monitor, stamped with the script clock.
    virtual void makeGazeEvent(Element* event, int x, int y, int monitor, SimulatedInputEvent& simulated) = 0;
    virtual void makeVoiceKeyEvent(Element* event, SimulatedInputEvent& simulated) = 0;
    // Button presses and gaze samples, which the pointer bookkeeping treats as responses.
    virtual bool isResponseMessage(std::uint32_t message) = 0;
    // Hands a gaze sample to the run thread.
    virtual bool postEyeTrackerSample(const EYETRACKERMSG& sample);

    // Reads the joystick once as the baseline when joystick input is armed.
    virtual bool pollJoystick();

    // The monotonic clock ticks at which the key, joystick or pointer event that the last poll or wait
    // took happened (not when it was read); 0 when that event had no stamp of its own.
    virtual std::int64_t takenEventStamp() const;

    // The keys the primary run window's response keyboard strip shows; none without a strip.
    QList<ButtonCommand> responseKeys() const;
    // Hands the key list to the primary run window's response keyboard strip, when it has one; an
    // empty list leaves no keys. Always true.
    virtual bool showResponseKeyboard(const QList<ButtonCommand>& keys);

protected:
    // Called by a poll whose device cannot deliver: the wait that made it ends with false.
    void pollCannotDeliver() { m_cannotDeliver = true; }

private:
    template <typename Poll>
    bool waitUntil(Poll poll);

    bool m_cannotDeliver = false;
};

} // namespace vortelan
