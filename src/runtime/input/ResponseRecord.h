#pragma once

#include "runtime/input/InputDeviceSetting.h"
#include "runtime/eyetracking/EYETRACKERMSG.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace vortelan {

class Element;
class Stimulus;

// Pointer event codes: indexes into mouseEventNames, which scripts name and data files show, so the
// numbers are fixed.
namespace PointerCode {
enum : std::int32_t {
    None = -1,
    LButtonDblClk = 0,
    LButtonDown = 1,
    LButtonUp = 2,
    MButtonDblClk = 3,
    MButtonDown = 4,
    MButtonUp = 5,
    MouseMove = 6,
    MouseWheel = 7,
    RButtonDblClk = 8,
    RButtonDown = 9,
    RButtonUp = 10,
    XButton1DblClk = 11,
    XButton1Down = 12,
    XButton1Up = 13,
    XButton2DblClk = 14,
    XButton2Down = 15,
    XButton2Up = 16,
    XButtonNDblClk = 17,
    XButtonNDown = 18,
    XButtonNUp = 19,
    DragDrop = 20,
};
} // namespace PointerCode

// A button going down: left, middle, right and the three extra-button codes.
bool isPointerDownCode(std::int32_t code);

// One mouse, touch or drop event, in client pixels of the run window of its monitor.
struct PointerEvent
{
    std::int32_t event = PointerCode::None;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t monitor = 0; // counted from 0

    void clear() { *this = PointerEvent(); }
};

// The response of the current trial or survey page while it is collected. A cleared record has no
// pointer event (-1, because 0 is "lbuttondblclk") and an empty gaze sample (validities 4).
struct ResponseRecord
{
    // Scan code (negative when the key came up), joystick input code, button number, port byte, 1 for
    // the voice key; 0 when none.
    std::int32_t code = 0;
    // Recognised speech, open-ended text, a TCP/IP message, the name of the drop target.
    QString text;
    PointerEvent pointer;
    EYETRACKERMSG gaze;

    void clear() { *this = ResponseRecord(); }
};

// The device event the automatic responder plans and the run thread applies. What it carries is owned
// by it: a gaze sample or a text goes with the event and is freed with it whether or not the event is
// ever applied.
struct SimulatedInputEvent
{
    // Pointer events: x in the low 16 bits, y in the next 16. Posted button, text and speech events:
    // the lParam to post. Else 0.
    std::int64_t position = 0;
    // The wParam to post for button, text and speech events (button id, speech event id); else 0.
    std::int64_t parameter = 0;
    std::int32_t monitor = 0;
    // Pointer event code, signed scan code, joystick input code or port byte; for button, navigation,
    // gaze and voice-key events the message number the event stands for.
    std::int32_t code = 0;
    // Drag events: the dragged stimulus and the drop target. Neither is owned.
    Stimulus* dragged = nullptr;
    Stimulus* target = nullptr;
    // Gaze events: the sample.
    std::unique_ptr<EYETRACKERMSG> gaze;
    // TCP/IP, open-ended and speech events: the text.
    QString text;
};

// One planned response: the event, the response target's element type and the event's input-device
// setting as they were when it was planned (the target may move on before the run thread applies it).
struct SimulatedResponse
{
    static constexpr std::int32_t surveyPageType = 42;

    SimulatedInputEvent event;
    std::int32_t targetType = -1;
    InputDeviceSetting device;
    Element* target = nullptr; // not owned
    // Clock ticks of the moment the responder answers; 0 counts from when its message was posted.
    // A thread that wakes late delivers late, but its answer keeps the latency drawn for it.
    std::int64_t answeredAt = 0;
    // Clock ticks from which the drawn latency counts: the start of the response it answers, so that
    // what came between that start and the plan (a capture device starting, say) is not added to it.
    // 0 counts from the plan.
    std::int64_t plannedFrom = 0;
};

// Whole milliseconds between two readings of the monotonic clock, truncated (1.9999 ms is 1 ms).
// Response latencies and times are measured this way.
std::int64_t elapsedWholeMs(std::int64_t startTicks, std::int64_t nowTicks);

} // namespace vortelan
