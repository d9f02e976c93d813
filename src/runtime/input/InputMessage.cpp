/*
 * Turns input events into messages on the run thread's queue and reads them back on the other
 * side. Small values travel in wParam and lParam, while larger ones travel as a typed payload that
 * the message owns. Each packing rule has its counterpart among the readers further down, so a
 * change to one side must be matched on the other. The latest recognised text is also kept outside
 * the queue, behind a mutex, and simulated input can reach the device layer directly without being
 * queued.
 */
#include "runtime/input/InputMessage.h"

#include "runtime/base/MessagePosting.h"
#include "runtime/input/DeviceInput.h"

#include <mutex>
#include <utility>

namespace vortelan {

namespace {

const char kSourceName[] = "win/InputMessage";

using platform::RunThreadQueue;

struct PointerPair
{
    std::uint32_t message;
    std::int32_t code;
};

// Both directions of the translation read this one table.
constexpr PointerPair pointerPairs[] = {
    {platform::WM_LBUTTONDBLCLK, PointerCode::LButtonDblClk},
    {platform::WM_LBUTTONDOWN, PointerCode::LButtonDown},
    {platform::WM_LBUTTONUP, PointerCode::LButtonUp},
    {platform::WM_MBUTTONDBLCLK, PointerCode::MButtonDblClk},
    {platform::WM_MBUTTONDOWN, PointerCode::MButtonDown},
    {platform::WM_MBUTTONUP, PointerCode::MButtonUp},
    {platform::WM_MOUSEMOVE, PointerCode::MouseMove},
    {platform::WM_MOUSEWHEEL, PointerCode::MouseWheel},
    {platform::WM_RBUTTONDBLCLK, PointerCode::RButtonDblClk},
    {platform::WM_RBUTTONDOWN, PointerCode::RButtonDown},
    {platform::WM_RBUTTONUP, PointerCode::RButtonUp},
    {WM_DRAG_DROP, PointerCode::DragDrop},
};

// The mutex and the text it guards are function-local statics, built on first use, so a call made
// during static initialisation still finds them ready.
std::mutex& recognizedTextMutex()
{
    static std::mutex mutex;
    return mutex;
}

QString& recognizedText()
{
    // Until something is recognised, readers get "0".
    static QString text = QStringLiteral("0");
    return text;
}

bool postOwned(std::uint32_t message, platform::MessageWParam wParam, platform::MessageLParam lParam,
               std::unique_ptr<platform::MessagePayload> payload, int window = platform::QueuedMessage::noWindow)
{
    return RunThreadQueue::instance().post(message, wParam, lParam, std::move(payload), window);
}

} // namespace

std::int32_t messageToPointerCode(std::uint32_t message)
{
    for (const PointerPair& pair : pointerPairs) {
        if (pair.message == message)
            return pair.code;
    }
    return PointerCode::None;
}

// Reverse lookup, with two fallbacks: None gives the left double click, and a code missing from
// the table gives WM_NULL. The None case means the two translations are not exact inverses.
std::uint32_t pointerCodeToMessage(std::int32_t code)
{
    if (code == PointerCode::None)
        return platform::WM_LBUTTONDBLCLK;
    for (const PointerPair& pair : pointerPairs) {
        if (pair.code == code)
            return pair.message;
    }
    return platform::WM_NULL;
}

bool postInputMessage(std::uint32_t message, platform::MessageWParam wParam, platform::MessageLParam lParam)
{
    return RunThreadQueue::instance().post(message, wParam, lParam);
}

bool postSpeechResult(int speechEventId, const QString& text, std::int64_t latency, std::int64_t stamp)
{
    // Stored before the post, so the shared text is already current when the run thread takes the
    // message, and it changes even when the post fails.
    setLastRecognizedText(text);
    // The message carries its own copy: a second recognition before the run thread reads the first
    // must not change what the first one said.
    return postOwned(WM_SPEECH_RESULT, platform::MessageWParam(speechEventId), 0,
                     platform::makePayload<SpeechResult>(SpeechResult{text, latency, stamp}), primaryRunWindowId);
}

bool postOpenEndedText(const QString& text)
{
    // Its own copy, because the question that owns the text may be gone when the message is read.
    return postOwned(WM_OPENENDED_TEXT, openEndedTextId, 0, platform::makePayload<QString>(text));
}

bool postSimulatedResponse(std::shared_ptr<SimulatedResponse> response)
{
    if (!response)
        return false;
    // A survey page response is queued twice, the control message first, and both payloads share
    // one response object. If the first post fails, the second is not tried.
    if (response->targetType == SimulatedResponse::surveyPageType
        && !postOwned(WM_MONKEY_CONTROL, 0, 0, platform::makePayload<std::shared_ptr<SimulatedResponse>>(response)))
        return false;
    return postOwned(WM_MONKEY_MOUSE, 0, 0,
                     platform::makePayload<std::shared_ptr<SimulatedResponse>>(std::move(response)));
}

bool postGazeSample(const EYETRACKERMSG& sample, bool fromResponder)
{
    return postOwned(WM_EYETRACKER_SAMPLE, fromResponder ? 1 : 0, 0, platform::makePayload<EYETRACKERMSG>(sample));
}

// The target crosses the queue as a bare pointer in wParam, which does not keep it alive: the
// stimulus must outlive the message. The monitor takes the place of the message's window.
bool postDragDrop(Stimulus* target, int x, int y, int monitor)
{
    return RunThreadQueue::instance().post(WM_DRAG_DROP, reinterpret_cast<platform::MessageWParam>(target),
                                           platform::makeLParam(x, y), nullptr, monitor);
}

bool postKeyboardInsert(int signedScanCode)
{
    // Widening through intptr_t keeps the sign, which carries the key's direction: -30 comes back
    // as -30 in insertedKey.
    return postInputMessage(WM_KEYBOARD_INSERT, static_cast<platform::MessageWParam>(static_cast<std::intptr_t>(signedScanCode)));
}

const QString* messageText(const platform::QueuedMessage& message)
{
    // Text arrives in two payload types: speech wraps it in a SpeechResult, open-ended answers are
    // a plain QString. The pointer leads into the message's payload, so copy the text to keep it
    // longer than the message.
    if (const SpeechResult* result = speechResult(message))
        return &result->text;
    return message.payloadAs<QString>();
}

const SpeechResult* speechResult(const platform::QueuedMessage& message)
{
    return message.payloadAs<SpeechResult>();
}

std::shared_ptr<SimulatedResponse> simulatedResponse(const platform::QueuedMessage& message)
{
    // Returns a shared copy, so the response can outlive the message that brought it.
    if (auto* response = message.payloadAs<std::shared_ptr<SimulatedResponse>>())
        return *response;
    return nullptr;
}

const EYETRACKERMSG* gazeSample(const platform::QueuedMessage& message)
{
    return message.payloadAs<EYETRACKERMSG>();
}

bool isResponderGaze(const platform::QueuedMessage& message)
{
    return message.message == WM_EYETRACKER_SAMPLE && message.wParam == 1;
}

Stimulus* dropTarget(const platform::QueuedMessage& message)
{
    // wParam means something else in other messages, so the type is checked before it is read as a
    // pointer.
    if (message.message != WM_DRAG_DROP)
        return nullptr;
    return reinterpret_cast<Stimulus*>(message.wParam);
}

InsertedKey insertedKey(platform::MessageWParam wParam)
{
    const int code = static_cast<int>(static_cast<std::intptr_t>(wParam));
    InsertedKey key;
    // A positive code is a press and a negative one a release: 30 gives down with scan code 30,
    // -30 gives up with scan code 30. Zero reads as a release of scan code 0.
    key.down = code > 0;
    key.scanCode = code < 0 ? -code : code;
    return key;
}

QString lastRecognizedText()
{
    std::lock_guard<std::mutex> lock(recognizedTextMutex());
    // The returned copy is made while the lock is still held.
    return recognizedText();
}

void setLastRecognizedText(const QString& text)
{
    std::lock_guard<std::mutex> lock(recognizedTextMutex());
    recognizedText() = text;
}

bool applySimulatedInput(const SimulatedResponse& response, std::int64_t stamp)
{
    // Outside a prepared run there is no device layer for the response to reach; the responder only
    // answers during runs, so this is a fault worth hearing about.
    if (DeviceInput* input = DeviceInput::instance())
        return input->applySimulatedInput(response, stamp);
    return reportAssertion(QStringLiteral("applySimulatedInput failed"), __LINE__, QString::fromLatin1(kSourceName));
}

} // namespace vortelan
