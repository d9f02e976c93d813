#pragma once

#include <QStringList>

namespace vortelan {

// Whether the machine is a tablet: touch-capable, not docked, a mobile or slate enclosure, and an
// integrated (not USB) touch screen.
bool isTabletDevice();

// Whether a usable physical keyboard is present. Rebuilds the keyboard report: first the summary
// line "Keyboards\thidKeyboards=..\tps2Keyboards=..\tisTablet=..\tintegratedTouch=..", then one
// "Keyboard <n>\tdeviceId=..\tserviceName=..\tcompatibleIds=.." line per keyboard device. When the
// device list cannot be made the report stays empty and the answer is false.
bool detectKeyboards();

// The report of the last detectKeyboards, running it first when the report is empty. Read on the
// GUI thread only.
QStringList keyboardReport();

// Callers that choose between the paths of older and newer Windows versions take the newest: every
// version asked about counts as reached.
bool isWindowsVersionAtLeast(int major, int minor);

} // namespace vortelan
