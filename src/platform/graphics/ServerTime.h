#pragma once

#include <cstdint>

struct xcb_connection_t;

namespace platform {

// Waits until the X server has handled every request sent before on the connection, and answers
// our clock's ticks at that moment. The answer that proves it carries the server's own clock (the
// SYNC extension's SERVERTIME counter, whole ms of the monotonic clock) where the server is local
// and offers it: a thread that takes the answer late is then held to the server's time. Otherwise
// the stamp is when the answer arrived. 0 when the connection is broken.
std::int64_t serverRoundTripStamp(xcb_connection_t* connection);

// The server's clock in ms, read in a round trip; -1 where serverRoundTripStamp cannot use it.
std::int64_t serverTimeMs(xcb_connection_t* connection);

// `nowTicks`, or the latest moment at which a server that read `serverMs` can have answered when
// that is earlier: `slackMs` after it (serverClockSlackMs()). A server time that cannot be ours
// (ahead of now, or more than a second behind) leaves `nowTicks` as it is.
std::int64_t boundByServerTime(std::int64_t serverMs, std::int64_t nowTicks, int slackMs);

// How far past its whole ms a local X server's clock can be: 1 ms, as it cuts the ms, and 1 ms more
// where it reads the coarse monotonic clock, which servers do when that clock ticks at least every ms.
int serverClockSlackMs();

} // namespace platform
