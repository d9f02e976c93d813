#pragma once

namespace platform {

// The desktop's short notice sound, for a refused keystroke or an answer that is not accepted.
void beep();

// How many notices were given since the process started; tests compare it before and after.
int beepCount();

} // namespace platform
