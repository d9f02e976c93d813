/*
 * Checks that the system's random source fills buffers to both ends and yields 32-bit values that
 * vary in every bit.
 */
#include "platform/system/SystemRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

TEST(PlatformSystemRandom, FillsLargeBuffersCompletely)
{
    // Reads above 256 bytes may come back in pieces; the tail must still be filled.
    std::vector<unsigned char> buffer(1 << 20, 0);
    ASSERT_TRUE(platform::systemRandomBytes(buffer.data(), buffer.size()));
    const auto tail = buffer.end() - 4096;
    EXPECT_FALSE(std::all_of(tail, buffer.end(), [](unsigned char c) { return c == 0; }));
    const auto head = buffer.begin() + 4096;
    EXPECT_FALSE(std::all_of(buffer.begin(), head, [](unsigned char c) { return c == 0; }));
    // Asking for nothing is a success.
    EXPECT_TRUE(platform::systemRandomBytes(buffer.data(), 0));
}

TEST(PlatformSystemRandom, ValuesUseEveryBitAndDiffer)
{
    std::uint32_t any = 0;
    std::uint32_t all = 0xFFFFFFFFu;
    std::vector<std::uint32_t> values;
    for (int i = 0; i < 1000; ++i) {
        std::uint32_t value = 0;
        ASSERT_TRUE(platform::systemRandom32(value));
        any |= value;
        all &= value;
        values.push_back(value);
    }
    // A bit stuck at 0 would be missing from any, and one stuck at 1 would survive in all.
    EXPECT_EQ(any, 0xFFFFFFFFu);
    EXPECT_EQ(all, 0u);
    std::sort(values.begin(), values.end());
    // std::unique drops only neighbouring duplicates, hence the sort. Among 1000 draws from 2^32
    // values even one repeat is rare.
    EXPECT_GT(std::unique(values.begin(), values.end()) - values.begin(), 990);
}
