#pragma once

#include "platform/system/RunThreadQueue.h"
#include "platform/system/WindowMessages.h"
#include "runtime/display/InputMessageNumbers.h"
#include "runtime/input/ResponseRecord.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace vortelan {

// Event ids of WM_SPEECH_RESULT: a final recognition and a provisional one.
constexpr int speechRecognitionEvent = 38;
constexpr int speechHypothesisEvent = 39;

// The wParam of every WM_OPENENDED_TEXT.
constexpr int openEndedTextId = 6000;

// Window messages name their run window by its monitor index; the primary run window is monitor 0.
constexpr int primaryRunWindowId = 0;

// The pointer event code of a mouse message (and of WM_DRAG_DROP); -1 for any other message.
std::int32_t messageToPointerCode(std::uint32_t message);
// The message of a pointer event code; WM_LBUTTONDBLCLK for 0 and -1, WM_NULL for the extra-button
// codes 11 to 19 and for codes outside the table.
std::uint32_t pointerCodeToMessage(std::int32_t code);

// Posting, from any thread. Every payload is the message's own copy, freed with the message. False
// when the run thread's queue refused the message.
bool postInputMessage(std::uint32_t message, platform::MessageWParam wParam = 0, platform::MessageLParam lParam = 0);
// What one WM_SPEECH_RESULT carries: the text, the latency in ms from the recogniser's start mark,
// and for the responder's answers the clock ticks when it gave them (0 for a real recognition).
struct SpeechResult
{
    QString text;
    std::int64_t latency = 0;
    std::int64_t stamp = 0;
};

// Also sets lastRecognizedText, which the collector copies into the speech response it prepares.
bool postSpeechResult(int speechEventId, const QString& text, std::int64_t latency = 0, std::int64_t stamp = 0);
bool postOpenEndedText(const QString& text);
// WM_MONKEY_CONTROL (survey-page targets only), then WM_MONKEY_MOUSE, both holding the response; it is
// freed when the last of the two messages is.
bool postSimulatedResponse(std::shared_ptr<SimulatedResponse> response);
// A sample of the tracker's, or (fromResponder) the automatic responder's look, which answers the
// response and is no sample of the gaze file.
bool postGazeSample(const EYETRACKERMSG& sample, bool fromResponder = false);
bool postDragDrop(Stimulus* target, int x, int y, int monitor);
bool postKeyboardInsert(int signedScanCode);

// The payloads and parameters of taken messages; null when the message has none of that kind.
const QString* messageText(const platform::QueuedMessage& message);
const SpeechResult* speechResult(const platform::QueuedMessage& message);
std::shared_ptr<SimulatedResponse> simulatedResponse(const platform::QueuedMessage& message);
const EYETRACKERMSG* gazeSample(const platform::QueuedMessage& message);
bool isResponderGaze(const platform::QueuedMessage& message);
Stimulus* dropTarget(const platform::QueuedMessage& message);

struct InsertedKey
{
    int scanCode = 0;
    bool down = false;
};
// The key event of a WM_KEYBOARD_INSERT wParam (-30: scan code 30 came up).
InsertedKey insertedKey(platform::MessageWParam wParam);

// The text of the last speech recognition, process-wide. The collector sets it to "0" when it arms
// input; the speech engine's thread overwrites it, so it is read and written under a lock.
QString lastRecognizedText();
void setLastRecognizedText(const QString& text);

// Applies a simulated response by its device kind on the run thread: sets a port's simulated byte,
// drags, posts the button, text, speech or gaze message, inserts a key, moves the joystick or sends a
// mouse message. stamp is the clock reading of the moment the responder posted it. The caller frees
// the response afterwards, whatever the result.
bool applySimulatedInput(const SimulatedResponse& response, std::int64_t stamp);

} // namespace vortelan
