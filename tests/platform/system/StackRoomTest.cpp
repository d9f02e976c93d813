// The stack still free below the caller, as the expression evaluator asks it before one expression
// nests in another: within the thread's own stack, and less the deeper the caller stands.
#include "platform/system/StackRoom.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstddef>

namespace stackroom {

// Asks again `depth` frames further down, each frame holding a buffer the compiler must keep.
std::size_t roomBelow(int depth)
{
    volatile char frame[1024];
    frame[0] = char(depth);
    if (depth == 0)
        return platform::stackRoomLeft() + std::size_t(frame[0]);
    return roomBelow(depth - 1) + std::size_t(frame[0] - depth);
}

void* roomOnThread(void* out)
{
    *static_cast<std::size_t*>(out) = platform::stackRoomLeft();
    return nullptr;
}

} // namespace stackroom

TEST(StackRoom, ShrinksAsTheCallerGoesDeeper)
{
    const std::size_t here = platform::stackRoomLeft();
    const std::size_t deeper = stackroom::roomBelow(64);
    EXPECT_GT(here, std::size_t(64 * 1024));
    EXPECT_LT(deeper, here);
    EXPECT_GE(here - deeper, std::size_t(64 * 1024));
}

TEST(StackRoom, AThreadsRoomIsWithinItsOwnStack)
{
    constexpr std::size_t size = 1024 * 1024;
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, size), 0);
    std::size_t room = 0;
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, stackroom::roomOnThread, &room), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_LT(room, size);
    EXPECT_GT(room, size / 2);
}
