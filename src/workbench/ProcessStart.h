#pragma once

#include <cstdint>

// The monotonic clock reading at the top of main, for the start-up figures in the debug log.
void stampProcessStart();
std::int64_t processStartTicks();
