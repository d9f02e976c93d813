#pragma once

#include "runtime/input/InputDeviceSetting.h"
#include "runtime/base/RandomGenerator.h"
#include "runtime/input/ResponseRecord.h"
#include "runtime/model/Script.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>

namespace vortelan {

class DeviceInputBase;
class Element;
class Response;
class Stimulus;
class Trial;

// Device kinds: indexes of inputDeviceNames, which scripts name and the responder's records carry.
namespace InputKind {
enum : std::int32_t {
    None = -1,
    Com = 0,
    DragDrop = 1,
    EyeTracker = 2,
    Instruct = 3,
    Joystick = 4,
    Keyboard = 5,
    Likert = 6,
    Lpt = 7,
    LptData = 8,
    Mouse = 9,
    MouseKey = 10,
    MouseOver = 11,
    OpenEnded = 12,
    Speech = 13,
    SurveyItem = 14,
    SurveyPage = 15,
    TcpIpListener = 16,
    TouchScreen = 17,
    Voice = 18,
    VoiceKey = 19,
    VoiceRecord = 20,
    Xid = 21,
};
} // namespace InputKind

// Response modes: indexes of responseModeNames.
namespace ResponseMode {
enum : std::int32_t { AnyKey = 0, AnyResponse = 1, Correct = 2, Free = 3, NoResponse = 4, Timeout = 5, Window = 6 };
} // namespace ResponseMode

// The run's one response collector. A trial (or question, or survey page) drives it through one
// response phase: prepare, activate once, poll once per frame and test the time limit while frames
// are shown, wait after the last frame, deactivate, reset. It arms the event's input device, collects
// by the event's response mode, stamps the response and asks the event whether it is valid and
// correct. Everything runs on the run thread; the Manager makes it when a run is prepared and deletes
// it when the run is released.
class Input
{
public:
    static constexpr std::int64_t noTimeout = std::numeric_limits<std::int64_t>::min();

    // Stores itself in g_input.
    Input();
    // Clears g_input and deletes the recognition engines made for the run.
    virtual ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // Takes the event's settings, clears the response values and prepares the device (the on-screen
    // response keyboard). False for kinds that cannot be collected here (instruct, surveypage, none):
    // "Invalid input value" is reported and the event's preparation fails.
    bool prepare(Trial* event);
    // Arms the device and starts the clock; a second call for the same event does nothing. False when
    // the device cannot be armed (input stays unarmed). With fromTicks (monotonic ticks, at most now)
    // the clock counts from that moment, and the input stamped since then is kept as this event's.
    bool activate(std::int64_t fromTicks = 0);
    // One step of collection within budgetMs: true when the response phase is over (a response was
    // taken, the time limit passed, the run was aborted, or there is no response phase).
    bool pollResponse(double budgetMs);
    // Collects until the response phase is over; in the responder's run modes plans the simulated
    // answer first.
    ResponseRecord& waitForResponse();
    // True once the time limit has passed; the time-out response is recorded then.
    bool checkTimeout();
    // Counts the response time (and the time limit) from now, as if input had been armed now; the box
    // and the recogniser time their events from here too. For input held while /playthrough media
    // played. Nothing unless armed.
    void restartResponseClock();
    // Leaves the time between two clock readings (ticks) out of the response time and the time limit:
    // time in which the event showed nothing to respond to, as an html page that was still coming.
    // Only the part after the clock started counts; nothing unless armed.
    void leaveOutOfResponseTime(std::int64_t fromTicks, std::int64_t toTicks);
    // Disarms the device; nothing unless armed.
    void deactivate();
    // After the event: finishes the voice key, resets the devices when the event armed input with
    // its frames, and forgets the event and its response.
    virtual void reset();
    // Drops pending input of every device (and stops the responder in its run modes), but what is
    // stamped at or after keepFromTicks where that is set.
    void resetDevices(std::int64_t keepFromTicks = 0);
    // The audit line "input response <script ms>" when the data element audits.
    virtual void logResponse();
    // The responder's default latency for the current event.
    std::int32_t drawSimulatedLatency();
    // The responder's default latency model, the one place it is kept: by the mode of the response
    // element, around the window centre or just inside the time limit (noTimeout for none).
    static std::int32_t drawDefaultLatency(Response* settings, std::int64_t timeLimit, RandomGenerator& random);
    // The event's response time limit, as the collector counts it; noTimeout for none.
    std::int64_t timeLimit() const { return m_timeout; }
    // Whether the collector is prepared for this event.
    bool collectsFor(const Element* event) const;
    // Pointer and gaze bookkeeping of the device layer and the input hook.
    void recordPointerResponse(const PointerEvent& pointer);
    void recordGazeResponse(const EYETRACKERMSG& gaze);
    InputDeviceSetting deviceSetting() const;
    // Sets the response text (and the event's) to the word of the first abort flag set, "0" without.
    void abortResponseText();
    // Whether a device of the run was lost (abortRunAfterDeviceLoss).
    bool deviceLost() const { return m_deviceLost; }

    // A drawn normal deviate as a latency: rounded half away from zero, a negative result 1.
    static std::int32_t simulatedLatencyOfDeviate(double deviate);
    // The word abortResponseText gives for these flags.
    static QString abortText(const Script::AbortFlags& flags);

    // The response as collected so far.
    const ResponseRecord& record() const { return m_record; }
    ResponseRecord& record() { return m_record; }
    const QString& responseText() const { return m_responseText; }
    std::int64_t latency() const { return m_latency; }
    std::int64_t time() const { return m_time; }
    bool correct() const { return m_correct; }
    std::int64_t dragDuration() const { return m_dragDuration; }
    bool windowHit() const { return m_windowHit; }
    bool isArmed() const { return m_armed; }
    // Clock ticks at which the response time starts (the begin-response picture, or arming).
    std::int64_t clockStartTicks() const { return m_clock.startReading; }
    Trial* event() const { return m_event; }
    std::int64_t timeout() const { return m_timeout; }
    int windowStage() const { return m_windowStage; }
    std::int64_t windowOpenTime() const { return m_windowOpen; }
    std::int64_t windowCloseTime() const { return m_windowClose; }
    std::int64_t hitDisplayTime() const { return m_hitDisplayTime; }
    // Answers planned by the responder for the current event.
    int simulatedAnswers() const { return m_simulatedAnswers; }
    // The /responsemessage stimuli shown since the last correct answer, in the order shown.
    const QList<Stimulus*>& feedbackList() const { return m_feedback; }
    // The event's response settings (its own response element or the one it names); null: none,
    // collected like the time-out modes.
    Response* responseSettings() const { return m_settings; }
    // The response mode of the settings; -1 without.
    std::int32_t responseMode() const;
    // Whether the prepared event expects a response at all.
    bool hasResponsePhase() const;
    // Milliseconds since input was armed, on the collector's clock.
    std::int64_t elapsedMs();

    // The collector's own generator of simulated latencies; tests seed it.
    RandomGenerator& random() { return *m_random; }
    void setRandom(std::unique_ptr<RandomGenerator> generator);

    // The device layer the collector reads: the process's DeviceInput unless a test sets another.
    DeviceInputBase* devices() const;
    void setDevices(DeviceInputBase* devices) { m_devices = devices; }

private:
    // An event whose /datastreams names the eye tracker starts it with its input.
    void activateEyeTrackerByDataStreams();
    enum class Step { Nothing, Over };

    bool armKind();
    void disarmKind();
    // Starts the response clock, and the box's and the recogniser's, now; the response clock counts
    // from fromTicks where that is set.
    void startClock(std::int64_t fromTicks = 0);
    // One timed poll of the kind's device into the record; true when it took something (or an abort).
    bool pollDevice(double budgetMs);
    // The blocking wait of the kind's device.
    void waitDevice();
    void takeResponse();
    // The response text from the pointer: its event's word, the valid stimulus under it.
    void pointerEventName();
    void stimulusUnderPointer();
    void stampResponse(std::int64_t stampTicks);
    // Whole ms from the clock's start to a stamp (clock ticks); 0 for a stamp before it.
    std::int64_t elapsedFromStart(std::int64_t stampTicks) const;
    // A response box's time of the response, or the computer's (m_time) where the box's cannot be.
    std::int64_t plausibleBoxTime(std::int32_t boxMs, std::int64_t lineQuietTicks);
    void recordResponse();
    // Whether the event takes the response; a listener's message it does not take is refused.
    bool judgeValid();
    // The listener's message that ended nothing is closed without a reply.
    void refuseMessage();
    bool judgeCorrect();
    void recordTimeout();
    // The time limit has passed, and no planned answer of the responder's is still to be taken.
    bool timedOut();
    // Past the time limit: whether the polls still look for the responder's answer planned before it.
    bool looksForPlannedAnswer();
    bool isMonkeyMode() const;
    bool anyAbort() const;

    Step stepDefault(double budgetMs);
    Step stepAnyResponse(double budgetMs);
    void waitDefault();
    void waitAnyResponse();
    // With a time-out, a wait is a loop of short polls of the mode's step until it ends the phase or
    // the time-out is recorded.
    void pollUntilOverOrTimedOut(Step (Input::*step)(double));
    void waitNoResponse();
    void endPhase();

    // The feedback modes (InputResponseModes.cpp).
    void computeWindowTimes();
    Step stepCorrect(double budgetMs);
    void waitCorrect();
    Step stepWindow(double budgetMs);
    void waitWindow();
    void showFeedback();
    void eraseFeedback();
    // Holds the screen for the hit display time on the collector's clock, taking messages meanwhile
    // so that an abort ends it.
    void holdHitDisplay();

    QString m_responseText;
    ResponseRecord m_record;
    std::recursive_mutex m_lock;
    int m_windowStage = 0;
    Stopwatch m_clock;
    Response* m_settings = nullptr;
    bool m_correct = false;
    std::int64_t m_latency = 0;
    // The latency the recogniser measured for the speech answer taken last.
    std::int64_t m_speechLatency = 0;
    std::int64_t m_time = 0;
    std::int64_t m_dragDuration = 0;
    std::int64_t m_dragStart = 0;
    bool m_windowHit = false;
    Trial* m_event = nullptr;
    Element* m_parent = nullptr;
    bool m_firstAnswer = true;
    InputDeviceSetting m_device;
    std::int64_t m_timeout = noTimeout;
    std::int64_t m_windowClose = 0;
    std::int64_t m_windowOpen = 0;
    std::int64_t m_hitDisplayTime = 0;
    bool m_armed = false;
    QString m_auditLine;
    bool m_dragArmed = false;
    int m_simulatedAnswers = 0;
    // Past the time limit, the polls left that look for the responder's answer planned before it; and
    // whether the limit has been looked at with the plan yet.
    int m_lateLooks = 0;
    bool m_lateLooksGiven = false;
    QList<Stimulus*> m_feedback;
    std::unique_ptr<RandomGenerator> m_random;
    DeviceInputBase* m_devices = nullptr;
    // Set once a device of the run is lost: the trial it cut short records "devicelost", not the
    // quit word of the abort that ends the run.
    bool m_deviceLost = false;
    // Set once a response box time that cannot be was replaced by the computer's: the log says so once a run.
    bool m_boxTimeReplaced = false;

    friend void markRunDeviceLost();
};

// The run's collector, or null outside a run.
extern Input* g_input;

// When a run is prepared: the speech engine and the voice key, as far as the script uses them.
bool createRecognitionEngines();

// A device the run reads answers from has gone (a serial line closed, an eye tracker's connection
// broke): waiting on would leave the participant at a dead trial, or fill the data with misses. The
// run ends here, failed (an abort), and the trial it cut short records "devicelost" as its response.
// Run thread only; nothing outside a run.
void abortRunAfterDeviceLoss(const QString& device);

// The same end without the log's line, for a loss the caller names in its own words (the display's).
void markRunDeviceLost();

} // namespace vortelan
