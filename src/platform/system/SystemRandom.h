#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The operating system's cryptographic random source (getrandom, or /dev/urandom on a kernel without
// it). Safe to call from any thread. Returns false with the thread's last error set when the source
// cannot be read; the buffer is then left in an unspecified state.
bool systemRandomBytes(void* buffer, std::size_t size);

// One 32-bit value from the same source.
bool systemRandom32(std::uint32_t& value);

} // namespace platform
