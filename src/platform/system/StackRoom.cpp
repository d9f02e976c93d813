#include "platform/system/StackRoom.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace platform {

namespace {

struct StackBounds
{
    // The lowest address counted; 0 when unknown.
    std::uintptr_t lowest = 0;
    std::size_t size = 0;
};

StackBounds threadStackBounds()
{
    StackBounds bounds;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return bounds;
    void* base = nullptr;
    std::size_t size = 0;
    const bool known = pthread_attr_getstack(&attributes, &base, &size) == 0 && base && size > 0;
    pthread_attr_destroy(&attributes);
    if (!known)
        return bounds;
    // For the main thread the size is what its resource limit lets the stack grow to; without a limit,
    // all the room up to the mapping below it.
    const std::uintptr_t top = reinterpret_cast<std::uintptr_t>(base) + size;
    bounds.size = std::min(size, kLargestStackCounted);
    bounds.lowest = top - bounds.size;
    return bounds;
}

const StackBounds& bounds()
{
    // Plain values, so that reading them costs no initialisation check after the first call.
    thread_local StackBounds known;
    thread_local bool looked = false;
    if (!looked) {
        known = threadStackBounds();
        looked = true;
    }
    return known;
}

} // namespace

std::size_t stackRoomLeft()
{
    const std::uintptr_t lowest = bounds().lowest;
    if (lowest == 0)
        return std::numeric_limits<std::size_t>::max();
    char probe = 0;
    const auto here = reinterpret_cast<std::uintptr_t>(&probe);
    return here > lowest ? std::size_t(here - lowest) : 0;
}

std::size_t stackSize()
{
    return bounds().size;
}

} // namespace platform
