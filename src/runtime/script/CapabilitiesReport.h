#pragma once

#include <cstdint>

namespace vortelan {

class GraphicsBase;

// The lines that open every build: the timer's resolution and, per monitor, its name, colour depth,
// display mode and refresh rate, then the kind of vertical-blank synchronisation. Lines that name a
// shortcoming are warnings.
void reportSystemCapabilities();
// The same for a given counter frequency (ticks per second) and display (may be null: no monitor and
// no synchronisation lines).
void reportSystemCapabilities(std::int64_t counterFrequency, const GraphicsBase* graphics);

} // namespace vortelan
