#pragma once

namespace vortelan {

// A stop signal asks the whole program to end, not only the run under way (which the caller ends as on
// Ctrl+Q): the run's interrupted trial is recorded and its data files closed, and then no further
// script of a batch runs. Ctrl+Q itself ends only the script it quits. Called on the run thread.
void requestProgramEnd();
bool programEndRequested();

} // namespace vortelan
