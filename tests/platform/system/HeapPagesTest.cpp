/*
 * Checks that a stretch of the heap is advised for large pages while a LargeHeapPagesScope lives.
 * The evidence is the kernel's own: the range the platform reports is looked up in
 * /proc/self/smaps and the flags of its mapping are read. Blocks allocated inside nested scopes
 * are kept until both have ended, so their contents also show that the heap survives the change
 * back.
 */
#include "platform/system/HeapPages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The VmFlags line of the mapping that holds the address, from /proc/self/smaps; empty when none does.
std::string flagsOfMappingAt(std::uintptr_t address)
{
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream header(line);
        // A mapping's header starts with two hexadecimal addresses joined by a dash, and its first
        // space comes before any colon. Detail lines such as "VmFlags: rd wr" have the colon
        // first, so they leave the current mapping in force.
        if (header >> std::hex >> begin >> dash >> end && dash == '-' && line.find(':') > line.find(' ')) {
            inside = address >= begin && address < end;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return std::string();
}

bool hasFlag(const std::string& flags, const char* flag)
{
    // Spaces around both sides match whole flags only, and the added one lets the last flag on the
    // line match.
    return (flags + ' ').find(std::string(" ") + flag + ' ') != std::string::npos;
}

std::string firstLine(const char* path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

} // namespace

// Large pages while the outermost scope lasts, normal pages after it, and the heap keeps working
// through all of it.
TEST(HeapPages, TheHeapIsAdvisedForLargePagesWhileAScopeLasts)
{
    std::vector<char*> blocks;
    {
        platform::LargeHeapPagesScope outer;
        const platform::HeapRange range = platform::largeHeapPagesRange();
        // An empty range is excused unless the kernel offers large pages by madvise and overcommit
        // is not in its strict mode, 2.
        if (range.end == range.begin) {
            const bool offered = firstLine("/sys/kernel/mm/transparent_hugepage/enabled").find("[madvise]") != std::string::npos;
            EXPECT_FALSE(offered && firstLine("/proc/sys/vm/overcommit_memory") != "2")
                << "large pages are offered on request, yet no heap range was set aside";
            GTEST_SKIP() << "this system offers no large pages on request";
        }
        // The range starts on a 2 MiB boundary and spans at least 512 MiB.
        EXPECT_EQ(range.begin % (std::uintptr_t(2) << 20), 0u);
        EXPECT_GE(range.end - range.begin, std::uintptr_t(512) << 20);
        EXPECT_TRUE(hasFlag(flagsOfMappingAt(range.begin), "hg")) << flagsOfMappingAt(range.begin);
        {
            platform::LargeHeapPagesScope inner;
            for (int i = 0; i < 64; ++i) {
                blocks.push_back(static_cast<char*>(std::malloc(1 << 20)));
                ASSERT_NE(blocks.back(), nullptr);
                // Each 1 MiB block is filled with its own number, so a lost or mixed-up page shows
                // in the later comparison.
                std::memset(blocks.back(), i, 1 << 20);
            }
        }
        EXPECT_TRUE(hasFlag(flagsOfMappingAt(range.begin), "hg")) << "the inner scope ended the outer one's pages";
    }
    const platform::HeapRange range = platform::largeHeapPagesRange();
    const std::string after = flagsOfMappingAt(range.begin);
    EXPECT_FALSE(hasFlag(after, "hg")) << after;
    // The smaps flag hg marks memory advised for huge pages, nh memory advised against them.
    EXPECT_TRUE(hasFlag(after, "nh")) << after;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i][0], char(i));
        EXPECT_EQ(blocks[i][(1 << 20) - 1], char(i));
        std::free(blocks[i]);
    }
    // A second scope finds the same stretch.
    platform::LargeHeapPagesScope again;
    EXPECT_EQ(platform::largeHeapPagesRange().begin, range.begin);
    EXPECT_TRUE(hasFlag(flagsOfMappingAt(range.begin), "hg"));
}
