#pragma once

#include <cstdint>

namespace vortelan {

// A read-only view of bytes, read as a run of bits, most significant bit of byte 0 first. The bytes
// are not owned and must outlive the view.
class BitStream
{
public:
    BitStream(const std::uint8_t* data, std::uint32_t length) : data(data), length(length) {}
    virtual ~BitStream();

    // value = the count bits (at most 32) from the bit position on. When the first or the last bit
    // asked for lies past the end, value is 0 and the result false.
    bool readBits(std::uint32_t position, std::uint32_t count, std::uint32_t& value) const;

    const std::uint8_t* data;
    std::uint32_t length;
};

} // namespace vortelan
