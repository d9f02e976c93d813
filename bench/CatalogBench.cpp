// The language catalog's look-ups: building the two lookups (target: at most 1 ms), and the row and flag
// accessors, which must allocate nothing. Prints medians; exits 1 when a target is missed.
#include "BenchFigures.h"

#include "workbench/catalog/LanguageCatalog.h"

#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

namespace {
// Relaxed additions are enough: only the total matters, and no other data is ordered by it.
std::atomic<long> allocations{0};
}

// Replaces the global operator new for the whole program, so allocations made inside the catalog's
// functions count too; a direct malloc does not.
void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for exhausted memory, so a size of 0 asks
    // for 1 byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

// The sized form is replaced as well, so that either kind of delete gives malloc's memory back to
// free.
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

using namespace vortelan::catalog;

namespace {

// Median nanoseconds per call of body over the given calls, and the allocations it made.
template<typename Body>
double nsPerCall(int calls, long* allocated, Body body)
{
    std::vector<double> rounds;
    rounds.reserve(11);
    *allocated = 0;
    // The allocations add up over all 11 rounds, while the time is the median round's, the sixth
    // of the sorted values.
    for (int round = 0; round < 11; ++round) {
        const long before = allocations.load();
        QElapsedTimer timer;
        timer.start();
        body(calls);
        const double ns = double(timer.nsecsElapsed()) / calls;
        *allocated += allocations.load() - before;
        rounds.push_back(ns);
    }
    return median(rounds);
}

} // namespace

int main()
{
    bool ok = true;

    std::vector<double> builds;
    for (int round = 0; round < 101; ++round) {
        // Cleared before the timer starts, so each round times a build from nothing and not the
        // clearing.
        clearLanguageLookups();
        QElapsedTimer timer;
        timer.start();
        buildLanguageLookups();
        builds.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const double build = median(builds);
    std::printf("buildLanguageLookups: median %.3f ms, p90 %.3f ms (target <= 1 ms)\n", build,
                percentile(builds, 0.9));
    ok = ok && build <= 1.0;

    // Each body stores its sum here; the volatile write keeps the compiler from dropping the loops
    // as unused.
    volatile int sink = 0;
    long allocated = 0;
    const double rows = nsPerCall(1000000, &allocated, [&](int calls) {
        int sum = 0;
        // The index runs from -3 to 56, so three of every 60 calls pass a negative one.
        for (int i = 0; i < calls; ++i)
            sum += elementDescriptor(i % 60 - 3).attributeCount;
        sink = sum;
    });
    std::printf("elementDescriptor: median %.2f ns a call, %ld allocations\n", rows, allocated);
    ok = ok && allocated == 0;

    const double flags = nsPerCall(1000000, &allocated, [&](int calls) {
        int sum = 0;
        for (int i = 0; i < calls; ++i) {
            const int t = i % 60 - 3;
            sum += hasNamedInstances(t) + isBuiltInElement(t) + isSingleInstanceElement(t) + hasFreeAttributeNames(t);
        }
        sink = sum;
    });
    std::printf("flag tests (four a call): median %.2f ns a call, %ld allocations\n", flags, allocated);
    ok = ok && allocated == 0;

    const QString words[] = {QStringLiteral("trial"), QStringLiteral("Picture"), QStringLiteral("mouse"),
                             QStringLiteral("items")};
    // Only the time is reported here: the allocation count is neither printed nor part of the exit
    // code.
    const double names = nsPerCall(200000, &allocated, [&](int calls) {
        int sum = 0;
        for (int i = 0; i < calls; ++i)
            sum += isElementName(words[i % 4]) + (attributeKeywordIndex(words[(i + 1) % 4]) >= 0);
        sink = sum;
    });
    std::printf("isElementName + attributeKeywordIndex: median %.2f ns a call\n", names);
    (void)sink;
    return ok ? 0 : 1;
}
