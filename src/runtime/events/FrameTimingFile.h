#pragma once

namespace vortelan {

// When VORTELAN_FRAME_TIMING_FILE names a file, every frame the trials present is written to it as
// one line: trial name, position, deadline, the stamp of its arrival on the display and the trial's
// t0, the times in monotonic nanoseconds, separated by tabs. For checking a whole run's onsets from
// outside the process; without the variable nothing is installed.
// When VORTELAN_AUDIO_TIMING_FILE names a file, the audio output notes every buffer it fills, and at
// the program's end each is written to it as one line: the buffer's device position (the frames
// before it), the monotonic nanoseconds when its filling began and when it ended, and how many pieces
// of sound the filling converted itself. Beside the frames' stamps it places a sound's first sample
// against the hand-over of its picture.
// When VORTELAN_CAPTURE_TIMING_FILE names a file, each capture stream (voice key, speech) notes when
// its first sample was taken, and at the program's end each is written to it as one line, in
// monotonic nanoseconds: beside the frames' stamps it places what a microphone heard against the
// pictures.
void installFrameTimingFileFromEnvironment();

} // namespace vortelan
