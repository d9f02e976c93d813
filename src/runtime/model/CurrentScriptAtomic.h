#pragma once

#include <atomic>

namespace vortelan {

class Script;

// currentScript (Script.h) for other threads, set wherever currentScript is: they may ask whether a
// script is loading or running, and never touch it.
extern std::atomic<Script*> currentScriptAtomic;

} // namespace vortelan
