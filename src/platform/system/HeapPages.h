#pragma once

#include <cstdint>

namespace platform {

// While a script is built, the heap grows on 2 MiB pages where the system hands them out on request
// (transparent huge pages in "madvise" mode). A build of tens of thousands of elements touches a few
// hundred megabytes of small objects in no order a cache can follow, and with 4 KiB pages nearly every
// such touch also misses the TLB. The first scope of the process sets aside the stretch of address
// space the heap grows into; every scope asks for large pages there, and the last one to end asks for
// normal pages again, so that memory a run touches later never waits for the kernel to assemble a
// large page. Pages already made large stay so. Scopes nest; they belong to the thread that builds.
class LargeHeapPagesScope {
public:
    LargeHeapPagesScope();
    ~LargeHeapPagesScope();
    LargeHeapPagesScope(const LargeHeapPagesScope&) = delete;
    LargeHeapPagesScope& operator=(const LargeHeapPagesScope&) = delete;
};

// The stretch the scopes advise, aligned to 2 MiB; empty (0, 0) until the first scope, and for good
// where the system offers no large pages on request, the heap is not the program's own break (another
// allocator), or the system commits address space strictly.
struct HeapRange {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};
HeapRange largeHeapPagesRange();

} // namespace platform
