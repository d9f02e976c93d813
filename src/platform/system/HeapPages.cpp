#include "platform/system/HeapPages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

namespace {

constexpr std::uintptr_t largePage = std::uintptr_t(2) << 20;
// The heap is carved from the break in blocks below glibc's largest threshold for mapping a block
// of its own (32 MiB), so that each comes from the top of the heap.
constexpr std::size_t blockSize = std::size_t(30) << 20;
constexpr int blockCount = 34; // about 1 GiB of address space; only what is touched is ever memory
// Above the stretch, so that freeing the blocks (and any build later) never hands it back.
constexpr int trimThreshold = int(std::size_t(blockSize) * blockCount + (std::size_t(64) << 20));

std::mutex g_mutex;
bool g_prepared = false;
HeapRange g_range;
int g_depth = 0;

// The first line of a small system file, or empty.
std::string firstLine(const char* path)
{
    std::string line;
    if (FILE* file = std::fopen(path, "re")) {
        char buffer[256];
        if (std::fgets(buffer, sizeof buffer, file))
            line = buffer;
        std::fclose(file);
    }
    return line;
}

bool largePagesOnRequest()
{
    // "always [madvise] never": with [always] every heap page may be large already, with [never] none.
    if (firstLine("/sys/kernel/mm/transparent_hugepage/enabled").find("[madvise]") == std::string::npos)
        return false;
    // In strict accounting the stretch would be charged in full although it is never touched.
    return firstLine("/proc/sys/vm/overcommit_memory").compare(0, 1, "2") != 0;
}

HeapRange setAside()
{
    if (!largePagesOnRequest())
        return {};
    // Blocks taken from the top of the heap one after another raise the break by the whole stretch
    // while touching only their headers; freed, they merge back into the top, which the raised trim
    // threshold keeps. Blocks that do not follow each other at the break (another allocator, or the
    // break could not grow) leave the heap as it is.
    mallopt(M_MMAP_THRESHOLD, int(std::size_t(32) << 20));
    mallopt(M_TRIM_THRESHOLD, trimThreshold);
    std::vector<char*> blocks;
    blocks.reserve(blockCount);
    bool adjoining = true;
    for (int i = 0; i < blockCount && adjoining; ++i) {
        char* block = static_cast<char*>(std::malloc(blockSize));
        if (!block)
            break;
        adjoining = blocks.empty() || (block > blocks.back() && block - blocks.back() < std::ptrdiff_t(blockSize + 4096));
        blocks.push_back(block);
    }
    const char* brk = static_cast<const char*>(sbrk(0));
    HeapRange range;
    if (adjoining && int(blocks.size()) == blockCount && blocks.back() + blockSize <= brk) {
        range.begin = (reinterpret_cast<std::uintptr_t>(blocks.front()) + largePage - 1) & ~(largePage - 1);
        range.end = (reinterpret_cast<std::uintptr_t>(blocks.back()) + blockSize) & ~(largePage - 1);
    }
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
        std::free(*it);
    return range.end > range.begin ? range : HeapRange{};
}

void advise(int advice)
{
    if (g_range.end > g_range.begin)
        madvise(reinterpret_cast<void*>(g_range.begin), g_range.end - g_range.begin, advice);
}

} // namespace

LargeHeapPagesScope::LargeHeapPagesScope()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_prepared) {
        g_prepared = true;
        g_range = setAside();
    }
    if (g_depth++ == 0)
        advise(MADV_HUGEPAGE);
}

LargeHeapPagesScope::~LargeHeapPagesScope()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (--g_depth == 0)
        advise(MADV_NOHUGEPAGE);
}

HeapRange largeHeapPagesRange()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_range;
}

} // namespace platform
