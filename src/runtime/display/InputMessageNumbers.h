#pragma once

#include "platform/system/WindowMessages.h"

#include <cstdint>

namespace vortelan {

// The private messages through which devices, controls and other threads hand input to the run
// thread. The numbers are counted from WM_USER as the pumps, filters and the dialog navigation
// expect; WM_USER + 103 is not used and WM_USER + 111 belongs to the video player's own window. The
// numbers live with the display because its run windows and controls post and sort them as well;
// posting and reading them with their payloads is input's (input/InputMessage.h).
enum InputMessage : std::uint32_t {
    // Speech recognition (window message to the primary run window). wParam: the recogniser's event id;
    // payload: the recognised text (QString), "0" when nothing was recognised.
    WM_SPEECH_RESULT = platform::WM_USER + 100,
    // A Likert scale button. wParam: the button number.
    WM_LIKERT_BUTTON = platform::WM_USER + 101,
    // An open-ended question's answer. wParam: openEndedTextId; payload: the text (QString).
    WM_OPENENDED_TEXT = platform::WM_USER + 102,
    // An instruction page's button. wParam: the control id.
    WM_INSTRUCT_BUTTON = platform::WM_USER + 104,
    // A survey page's navigation button. wParam: the control id (5005 next, 5006 back).
    WM_NAVIGATION_BUTTON = platform::WM_USER + 105,
    // The automatic responder's planned input. Payload: std::shared_ptr<SimulatedResponse>.
    WM_MONKEY_MOUSE = platform::WM_USER + 106,
    // Sent before WM_MONKEY_MOUSE when the target is a survey page, sharing its SimulatedResponse.
    WM_MONKEY_CONTROL = platform::WM_USER + 107,
    // A gaze sample. Payload: the record's own copy (EYETRACKERMSG).
    WM_EYETRACKER_SAMPLE = platform::WM_USER + 108,
    // A stimulus dropped on a valid target (window message to the run window of the monitor).
    // wParam: the target stimulus (may be null); lParam: x low, y high, in client pixels.
    WM_DRAG_DROP = platform::WM_USER + 109,
    // A key of the on-screen response keyboard. wParam: the scan code, negated on release.
    WM_KEYBOARD_INSERT = platform::WM_USER + 110,
};

constexpr std::uint32_t firstInputMessage = WM_SPEECH_RESULT;
constexpr std::uint32_t lastInputMessage = WM_KEYBOARD_INSERT;

} // namespace vortelan
