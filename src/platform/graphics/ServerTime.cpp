/*
 * Finds out when the X server had handled the requests sent so far, as a tick of our own clock.
 * serverRoundTripStamp() makes one round trip: it reads the server's time counter where clockOf()
 * has found one, and otherwise asks for something trivial and stamps the reply's arrival.
 * boundByServerTime() then pulls a late stamp back to what the server's time allows. The counter
 * is looked up once and kept in g_clock, which has no lock, so calls belong on one thread.
 */
#include "platform/graphics/ServerTime.h"

#include "platform/system/Clock.h"

#include <xcb/sync.h>
#include <xcb/xcb.h>

#include <sys/socket.h>

#include <ctime>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr std::int64_t kTicksPerMs = kClockFrequency / 1000;

struct ServerClock {
    xcb_connection_t* connection = nullptr;
    xcb_sync_counter_t counter = 0; // 0: none to read
};

// Looked up once per connection; runs on the thread that presents.
ServerClock g_clock;

bool isLocal(xcb_connection_t* connection)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // A Unix domain socket is the sign of a server on this machine; a TCP connection, even to the
    // local host, does not count.
    return getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr*>(&address), &length) == 0
        && address.ss_family == AF_UNIX;
}

xcb_sync_counter_t findServerTimeCounter(xcb_connection_t* connection)
{
    // Only a server on this machine reads the clock we read.
    if (!isLocal(connection))
        return 0;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_sync_id);
    if (!extension || !extension->present)
        return 0;
    // The SYNC protocol wants this version exchange before any other of its requests.
    xcb_sync_initialize_reply_t* version =
        xcb_sync_initialize_reply(connection, xcb_sync_initialize(connection, 3, 1), nullptr);
    if (!version)
        return 0;
    std::free(version);
    xcb_sync_list_system_counters_reply_t* list =
        xcb_sync_list_system_counters_reply(connection, xcb_sync_list_system_counters(connection), nullptr);
    if (!list)
        return 0;
    // Read by hand: libxcb's iterator steps over the names' padding wrongly. Each entry is the
    // counter (4 bytes), its resolution (8), the name's length (2) and the name, padded to 4.
    xcb_sync_counter_t found = 0;
    const auto* entry = reinterpret_cast<const std::uint8_t*>(list + 1);
    const std::uint8_t* end = entry + std::size_t(list->length) * 4;
    // 14 bytes are an entry's fixed part, checked before it is read; the name's length is checked
    // once known, so a short reply ends the search.
    for (std::uint32_t i = 0; i < list->counters_len && entry + 14 <= end; ++i) {
        std::uint32_t counter = 0;
        std::uint16_t nameLength = 0;
        std::memcpy(&counter, entry, 4);
        std::memcpy(&nameLength, entry + 12, 2);
        if (entry + 14 + nameLength > end)
            break;
        if (nameLength == 10 && std::memcmp(entry + 14, "SERVERTIME", 10) == 0) {
            found = counter;
            break;
        }
        // An 8-character name takes 22 bytes and is rounded up to 24; a 10-character one takes
        // exactly 24.
        entry += (14 + nameLength + 3) & ~std::size_t(3);
    }
    std::free(list);
    return found;
}

const ServerClock& clockOf(xcb_connection_t* connection)
{
    // A result of 0 is kept as well, so a server without the counter is not searched again at
    // every stamp.
    if (g_clock.connection != connection) {
        g_clock.connection = connection;
        g_clock.counter = findServerTimeCounter(connection);
    }
    return g_clock;
}

} // namespace

std::int64_t boundByServerTime(std::int64_t serverMs, std::int64_t nowTicks, int slackMs)
{
    // Servers keep 32-bit ms and carry them on: compared in 32 bits, the start of their count does
    // not matter.
    const std::int64_t nowMs = nowTicks / kTicksPerMs;
    // Unsigned subtraction survives the wrap: with nowMs at 2^32 + 5 and serverMs at 2^32 - 6 the
    // difference is 11.
    const auto behind = std::int32_t(std::uint32_t(nowMs) - std::uint32_t(serverMs));
    if (behind < 0 || behind > 1000)
        return nowTicks;
    // At 5000.7 ms with a slack of 2, a server time of 4998 gives a bound of 5000 and lowers the
    // stamp; 4999 gives 5001 and leaves it alone.
    return std::min(nowTicks, (nowMs - behind + slackMs) * kTicksPerMs);
}

int serverClockSlackMs()
{
    static const int slack = [] {
        timespec resolution{};
        const bool coarse = clock_getres(CLOCK_MONOTONIC_COARSE, &resolution) == 0 && resolution.tv_sec == 0
            && resolution.tv_nsec <= 1'000'000;
        return coarse ? 2 : 1;
    }();
    return slack;
}

std::int64_t serverTimeMs(xcb_connection_t* connection)
{
    if (!connection || xcb_connection_has_error(connection))
        return -1;
    const ServerClock& clock = clockOf(connection);
    if (!clock.counter)
        return -1;
    xcb_sync_query_counter_reply_t* reply =
        xcb_sync_query_counter_reply(connection, xcb_sync_query_counter(connection, clock.counter), nullptr);
    if (!reply)
        return -1;
    // The high half is signed in the protocol's struct; going through 32 unsigned bits keeps its
    // sign from spreading before the shift.
    const auto ms = std::int64_t((std::uint64_t(std::uint32_t(reply->counter_value.hi)) << 32) | reply->counter_value.lo);
    std::free(reply);
    return ms;
}

std::int64_t serverRoundTripStamp(xcb_connection_t* connection)
{
    if (!connection || xcb_connection_has_error(connection))
        return 0;
    if (!clockOf(connection).counter) {
        // Only the reply's arrival matters: the server answers in order, so everything sent
        // earlier has been handled. Its content is freed unread.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        return clockTicks();
    }
    const std::int64_t serverMs = serverTimeMs(connection);
    // Read after the reply, so that it cannot lie before the moment the server answered.
    const std::int64_t now = clockTicks();
    // A test clock has no relation to the server's time, so its ticks are passed on unbounded.
    if (serverMs < 0 || isTestClockSet())
        return now;
    return boundByServerTime(serverMs, now, serverClockSlackMs());
}

} // namespace platform
