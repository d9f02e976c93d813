#pragma once

#include <cstddef>

namespace platform {

// Bytes of the calling thread's stack still free below the caller's frame, or a very large number
// when the thread's stack cannot be told. Cheap enough to ask at every step of a deep walk: the
// stack's bounds are looked up once per thread.
std::size_t stackRoomLeft();

// The size of the calling thread's stack as stackRoomLeft counts it, 0 when it cannot be told. A
// stack without a limit (or with one beyond kLargestStackCounted) counts as kLargestStackCounted:
// it grows only as far as the address space lets it, which may be far less than it claims.
std::size_t stackSize();
constexpr std::size_t kLargestStackCounted = std::size_t(64) * 1024 * 1024;

} // namespace platform
