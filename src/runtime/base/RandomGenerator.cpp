#include "runtime/base/RandomGenerator.h"

#include "platform/system/Clock.h"
#include "platform/system/LastError.h"
#include "platform/system/SystemRandom.h"
#include "runtime/base/Logger.h"

#include <array>
#include <cmath>
#include <mutex>

namespace vortelan {

namespace {

// Function-local statics: generators may be made during static initialisation or on edge threads, and
// the lock must exist before the first of them.
std::mutex& seedLock()
{
    static std::mutex lock;
    return lock;
}

struct TestSeeds
{
    bool active = false;
    QList<quint32> seeds;
    int position = 0;
};

TestSeeds& testSeeds()
{
    static TestSeeds state;
    return state;
}

// Values of the system's source not handed out yet: one read serves many generators, where a script
// makes a selector for nearly every element.
struct SeedBatch
{
    std::array<std::uint32_t, 64> values;
    std::size_t left = 0;
};

SeedBatch& seedBatch()
{
    static SeedBatch batch;
    return batch;
}

// Used only when the system's source cannot be read: the seeds must still differ between generators
// and between runs, or every counter of every run would select the same order.
quint32 fallbackSeed()
{
    static std::uint64_t counter = 0;
    std::uint64_t z = static_cast<std::uint64_t>(platform::monotonicClockTicks()) + 0x9E3779B97F4A7C15ull * ++counter;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<quint32>(z ^ (z >> 31));
}

constexpr double kTwoTo32 = 4294967296.0;

} // namespace

RandomGenerator::RandomGenerator()
    : m_seed(drawSeed())
{
}

RandomGenerator::RandomGenerator(quint32 seed)
    : m_seed(seed)
{
}

RandomGenerator::RandomGenerator(const RandomGenerator& other)
    : m_seed(other.m_seed)
    , m_engine(other.m_engine ? std::make_unique<std::mt19937>(*other.m_engine) : nullptr)
{
}

RandomGenerator& RandomGenerator::operator=(const RandomGenerator& other)
{
    if (this != &other) {
        m_seed = other.m_seed;
        m_engine = other.m_engine ? std::make_unique<std::mt19937>(*other.m_engine) : nullptr;
    }
    return *this;
}

RandomGenerator::~RandomGenerator() = default;

std::mt19937& RandomGenerator::startEngine()
{
    m_engine = std::make_unique<std::mt19937>(m_seed);
    return *m_engine;
}

quint32 RandomGenerator::drawSeed()
{
    std::lock_guard<std::mutex> guard(seedLock());
    TestSeeds& test = testSeeds();
    if (test.active && !test.seeds.isEmpty()) {
        const quint32 seed = test.seeds.at(test.position);
        test.position = (test.position + 1) % test.seeds.size();
        return seed;
    }
    SeedBatch& batch = seedBatch();
    if (batch.left == 0 && platform::systemRandomBytes(batch.values.data(), sizeof batch.values))
        batch.left = batch.values.size();
    if (batch.left > 0)
        return batch.values[--batch.left];
    const int code = platform::lastError();
    if (Logger* logger = Logger::instance(); logger && logger->enabled)
        logger->writeLine(QStringLiteral("getrandom failed: %1 (Error code: %2)")
                              .arg(platform::lastErrorText(code), QString::number(code)));
    return fallbackSeed();
}

std::int32_t RandomGenerator::uniform(std::int32_t a, std::int32_t b)
{
    if (a == b)
        return a;
    if (a > b)
        std::swap(a, b);
    // r is at most 2^32 (the whole int32 range), so it and the acceptance limit need 64 bits.
    const std::uint64_t r = static_cast<std::uint64_t>(static_cast<std::int64_t>(b) - a) + 1;
    const std::uint64_t limit = (std::uint64_t(1) << 32) - ((std::uint64_t(1) << 32) % r);
    std::uint64_t x = next();
    while (x >= limit)
        x = next();
    return static_cast<std::int32_t>(static_cast<std::int64_t>(a) + static_cast<std::int64_t>(x % r));
}

double RandomGenerator::normal(double mean, double sd)
{
    NormalDistribution distribution(mean, sd);
    return distribution(*this);
}

RandomGenerator::TestSeedScope::TestSeedScope(const QList<quint32>& seeds)
{
    std::lock_guard<std::mutex> guard(seedLock());
    TestSeeds& test = testSeeds();
    test.active = true;
    test.seeds = seeds;
    test.position = 0;
}

RandomGenerator::TestSeedScope::~TestSeedScope()
{
    std::lock_guard<std::mutex> guard(seedLock());
    testSeeds() = TestSeeds();
}

NormalDistribution::NormalDistribution(double mean, double sd)
    : m_mean(mean)
    , m_sd(sd)
{
}

double NormalDistribution::operator()(RandomGenerator& generator, double mean, double sd)
{
    if (m_hasKept) {
        m_hasKept = false;
        return mean + sd * m_kept;
    }
    double u = 0.0;
    double v = 0.0;
    double s = 0.0;
    do {
        u = 2.0 * (generator.next() / kTwoTo32) - 1.0;
        v = 2.0 * (generator.next() / kTwoTo32) - 1.0;
        s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    const double f = std::sqrt(-2.0 * std::log(s) / s);
    m_kept = v * f;
    m_hasKept = true;
    return mean + sd * u * f;
}

} // namespace vortelan
