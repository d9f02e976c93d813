#pragma once

#include <cstdint>

namespace vortelan {

// How the automatic responder draws its latencies (/latencydistribution).
struct LatencyDistribution
{
    // Index of latencyDistributionNames: 0 constant, 2 normal, 4 uniform.
    std::int32_t kind = 0;
    // constant(meanLatency); normal(meanLatency, sdLatency); uniform(minLatency, maxLatency).
    std::int32_t meanLatency = 0;
    std::int32_t sdLatency = 0;
    std::int32_t minLatency = 0;
    std::int32_t maxLatency = 0;
};

} // namespace vortelan
