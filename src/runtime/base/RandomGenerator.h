#pragma once

#include <QList>
#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <random>

namespace vortelan {

// A 32-bit Mersenne Twister (MT19937) seeded, per instance, from the system's cryptographic random
// source. Selectors and the input collector own one for their lifetime, so their draws form one stream
// per run; other users make a fresh one per decision. An instance belongs to one thread; only the seed
// source is shared, behind its own lock.
//
// The seed is taken when the generator is made and the engine's state (2.5 KB) from it at the first
// draw: many selectors of a script never draw, and every element would otherwise carry that state.
//
// Draws are specified down to which engine outputs they consume (uniform and normal below), so that a
// fixed seed gives the same selections with every toolchain. The standard library's distributions are
// not used for that reason.
class RandomGenerator
{
public:
    // Usable wherever a uniform random bit generator is expected.
    using result_type = std::uint32_t;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0xFFFFFFFFu; }

    // Seeded with drawSeed().
    RandomGenerator();
    // A known seed, for tests: seed 5489 yields the reference MT19937 sequence.
    explicit RandomGenerator(quint32 seed);
    // A copy continues from the same point as its original.
    RandomGenerator(const RandomGenerator& other);
    RandomGenerator& operator=(const RandomGenerator& other);
    virtual ~RandomGenerator();

    // One value of the system's random source, drawn under the process-wide seed lock. The source is
    // read a batch of values at a time; each value is handed out once.
    static quint32 drawSeed();

    // The next engine output.
    quint32 next() { return engine()(); }
    result_type operator()() { return engine()(); }

    // A value in [a, b], both bounds included, every value equally likely. Bounds given in the wrong
    // order are taken as the range between them. a == b answers a without drawing.
    std::int32_t uniform(std::int32_t a, std::int32_t b);

    // One normal deviate with that mean and standard deviation from a distribution made for this call;
    // the second deviate of the pair is dropped with it.
    double normal(double mean, double sd);

    // Test-only: while a scope lives, drawSeed() hands out the given seeds in order (starting over
    // after the last) instead of reading the system's source. Scopes do not nest.
    class TestSeedScope
    {
    public:
        explicit TestSeedScope(const QList<quint32>& seeds);
        ~TestSeedScope();
        TestSeedScope(const TestSeedScope&) = delete;
        TestSeedScope& operator=(const TestSeedScope&) = delete;
    };

private:
    std::mt19937& engine() { return m_engine ? *m_engine : startEngine(); }
    std::mt19937& startEngine();

    quint32 m_seed;
    std::unique_ptr<std::mt19937> m_engine;
};

// Normal deviates by Marsaglia's polar method. Each attempt takes u and then v from one engine output
// each; an accepted pair gives two deviates, and the object keeps the second for its next call.
class NormalDistribution
{
public:
    explicit NormalDistribution(double mean = 0.0, double sd = 1.0);

    double operator()(RandomGenerator& generator) { return (*this)(generator, m_mean, m_sd); }
    double operator()(RandomGenerator& generator, double mean, double sd);

    // Forgets the kept deviate.
    void reset() { m_hasKept = false; }

    double mean() const { return m_mean; }
    double sd() const { return m_sd; }

private:
    double m_mean;
    double m_sd;
    double m_kept = 0.0;
    bool m_hasKept = false;
};

} // namespace vortelan
