#pragma once

namespace vortelan {

// When VORTELAN_FRAME_TIMING_FILE names a file, every frame the trials present is written to it as
// one line: trial name, position, deadline, the stamp of its arrival on the display and the trial's
// t0, the times in monotonic nanoseconds, separated by tabs. For checking a whole run's onsets from
// outside the process; without the variable nothing is installed.
void installFrameTimingFileFromEnvironment();

} // namespace vortelan
