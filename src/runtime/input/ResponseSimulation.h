#pragma once

namespace vortelan {

struct SimulatedInputEvent;

// The automatic responder's simulated input, as the response sets (ResponseValues) choose it from their
// values and the responder (Monkey) from a /monkeyresponse list: both write it the same way.

// A pointer event (its code) at a point of a monitor's run window.
void fillPointer(SimulatedInputEvent& simulated, int code, int x, int y, int monitor);
// A gaze sample at a point, as an eye tracker posts it.
void fillGaze(SimulatedInputEvent& simulated, int x, int y, int monitor);
// A point of monitor 0's run window, both bounds included.
void randomWindowPoint(int& x, int& y);

} // namespace vortelan
