#pragma once

#include <cstddef>

namespace platform {

// Bytes of the calling thread's stack still free below the caller's frame, or a very large number
// when the thread's stack cannot be told. Cheap enough to ask at every step of a deep walk: the
// stack's bounds are looked up once per thread.
std::size_t stackRoomLeft();

} // namespace platform
