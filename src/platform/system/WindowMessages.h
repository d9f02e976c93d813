#pragma once

#include <cstdint>

namespace platform {

// The run thread's messages keep the numbers the runtime was written against: pumps, filters and
// hot keys compare ranges of them, and the private input messages are counted up from WM_USER.
using MessageWParam = std::uintptr_t;
using MessageLParam = std::intptr_t;

constexpr std::uint32_t WM_NULL = 0x0000;

constexpr std::uint32_t WM_KEYFIRST = 0x0100;
constexpr std::uint32_t WM_KEYDOWN = 0x0100;
constexpr std::uint32_t WM_KEYUP = 0x0101;
constexpr std::uint32_t WM_CHAR = 0x0102;
constexpr std::uint32_t WM_DEADCHAR = 0x0103;
constexpr std::uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr std::uint32_t WM_SYSKEYUP = 0x0105;
constexpr std::uint32_t WM_SYSCHAR = 0x0106;
constexpr std::uint32_t WM_SYSDEADCHAR = 0x0107;
constexpr std::uint32_t WM_UNICHAR = 0x0109;
constexpr std::uint32_t WM_KEYLAST = 0x0109;

constexpr std::uint32_t WM_MOUSEFIRST = 0x0200;
constexpr std::uint32_t WM_MOUSEMOVE = 0x0200;
constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr std::uint32_t WM_LBUTTONUP = 0x0202;
constexpr std::uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr std::uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr std::uint32_t WM_RBUTTONUP = 0x0205;
constexpr std::uint32_t WM_RBUTTONDBLCLK = 0x0206;
constexpr std::uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr std::uint32_t WM_MBUTTONUP = 0x0208;
constexpr std::uint32_t WM_MBUTTONDBLCLK = 0x0209;
constexpr std::uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr std::uint32_t WM_XBUTTONDOWN = 0x020B;
constexpr std::uint32_t WM_XBUTTONUP = 0x020C;
constexpr std::uint32_t WM_XBUTTONDBLCLK = 0x020D;
constexpr std::uint32_t WM_MOUSEHWHEEL = 0x020E;
constexpr std::uint32_t WM_MOUSELAST = 0x020E;

constexpr std::uint32_t WM_POINTERUPDATE = 0x0245;
constexpr std::uint32_t WM_POINTERDOWN = 0x0246;
constexpr std::uint32_t WM_POINTERUP = 0x0247;

constexpr std::uint32_t WM_HOTKEY = 0x0312;
constexpr std::uint32_t MM_WIM_DATA = 0x03C0;
constexpr std::uint32_t WM_USER = 0x0400;

// Key states in the wParam of mouse messages; the extra button of an X-button message is the high
// word (1 or 2).
constexpr unsigned MK_LBUTTON = 0x0001;
constexpr unsigned MK_RBUTTON = 0x0002;
constexpr unsigned MK_SHIFT = 0x0004;
constexpr unsigned MK_CONTROL = 0x0008;
constexpr unsigned MK_MBUTTON = 0x0010;
constexpr unsigned MK_XBUTTON1 = 0x0020;
constexpr unsigned MK_XBUTTON2 = 0x0040;

// The extra information of a mouse message that a touch or a pen made: the signature in the upper
// 24 bits, 0x80 set for touch.
constexpr std::uint32_t penOrTouchSignature = 0xFF515700u;
constexpr std::uint32_t penOrTouchSignatureMask = 0xFFFFFF00u;
constexpr std::uint32_t touchMouseExtraInfo = penOrTouchSignature | 0x80u;

// Touch and pen messages: the pointer id in the low word of wParam, these flags in its high word, the
// screen point in lParam; the record's extra information is the pointer's type.
constexpr unsigned POINTER_FLAG_PRIMARY = 0x2000;
constexpr unsigned POINTER_FLAG_CONFIDENCE = 0x4000;
constexpr unsigned POINTER_FLAG_INCONTACT = 0x0004;
constexpr unsigned POINTER_FLAG_SECONDBUTTON = 0x0020;
constexpr unsigned POINTER_FLAG_THIRDBUTTON = 0x0040;
constexpr std::uint32_t PT_POINTER = 1;
constexpr std::uint32_t PT_TOUCH = 2;
constexpr std::uint32_t PT_PEN = 3;

// Two 16-bit halves in one parameter: a point (x low, y high), a hot key (modifiers low, key high).
// The value is zero-extended from 32 bits, so a negative half never spills into the upper bits.
constexpr MessageLParam makeLParam(int low, int high)
{
    return static_cast<MessageLParam>((static_cast<std::uint32_t>(low) & 0xFFFFu)
                                      | ((static_cast<std::uint32_t>(high) & 0xFFFFu) << 16));
}
constexpr unsigned lowWord(MessageLParam value) { return static_cast<unsigned>(value) & 0xFFFFu; }
constexpr unsigned highWord(MessageLParam value) { return (static_cast<unsigned>(value) >> 16) & 0xFFFFu; }

// Point coordinates are signed: a captured pointer left of or above a window has negative ones.
constexpr int pointX(MessageLParam value) { return static_cast<std::int16_t>(lowWord(value)); }
constexpr int pointY(MessageLParam value) { return static_cast<std::int16_t>(highWord(value)); }

} // namespace platform
