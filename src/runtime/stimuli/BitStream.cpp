/*
 * Builds a number bit by bit after checking that the range lies inside the buffer.
 */
#include "runtime/stimuli/BitStream.h"

namespace vortelan {

BitStream::~BitStream() = default;

bool BitStream::readBits(std::uint32_t position, std::uint32_t count, std::uint32_t& value) const
{
    value = 0;
    // Counted in 64 bits, as length * 8 could wrap in 32.
    const std::uint64_t bits = std::uint64_t(length) * 8;
    if (count > 32 || std::uint64_t(position) >= bits || (count > 0 && std::uint64_t(position) + count > bits))
        return false;
    std::uint32_t result = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t bit = position + i;
        // Bit 10 is in byte 1, shifted down by 5.
        result = (result << 1) | ((data[bit / 8] >> (7 - bit % 8)) & 1u);
    }
    value = result;
    return true;
}

} // namespace vortelan
