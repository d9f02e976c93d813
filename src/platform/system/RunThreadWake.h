#pragma once

namespace platform {

// Ends the run thread's wait in RunThreadQueue::waitHandlingEvents early, as a posted record would,
// without a record: for input that reaches the run thread another way than its queue (keys go to a
// key queue of their own). From the run thread itself (inside the wait's event handling) or from any
// other thread.
void interruptRunThreadWait();

} // namespace platform
