#include "platform/system/StackRoom.h"

#include <pthread.h>

#include <cstdint>
#include <limits>

namespace platform {

namespace {

// The lowest address of the thread's stack; 0 when unknown.
std::uintptr_t lowestStackAddress()
{
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return 0;
    void* base = nullptr;
    std::size_t size = 0;
    const bool known = pthread_attr_getstack(&attributes, &base, &size) == 0 && base && size > 0;
    pthread_attr_destroy(&attributes);
    if (!known)
        return 0;
    // For the main thread the size is what its resource limit lets the stack grow to.
    return reinterpret_cast<std::uintptr_t>(base);
}

} // namespace

std::size_t stackRoomLeft()
{
    // Plain values, so that reading them costs no initialisation check after the first call.
    thread_local std::uintptr_t lowest = 0;
    thread_local bool looked = false;
    if (!looked) {
        lowest = lowestStackAddress();
        looked = true;
    }
    if (lowest == 0)
        return std::numeric_limits<std::size_t>::max();
    char probe = 0;
    const auto here = reinterpret_cast<std::uintptr_t>(&probe);
    return here > lowest ? std::size_t(here - lowest) : 0;
}

} // namespace platform
