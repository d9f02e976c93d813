/*
 * Pins down the numbers that a seeded generator and its normal deviates must give, mostly by
 * starting from kReferenceSeed and comparing with known outputs or with std::mt19937. Outputs are
 * consumed in strict order, so several tests ask for the next output after an operation to learn
 * how many it used. Generators made without a seed take one from a source shared by the process,
 * which a TestSeedScope replaces for as long as it lives. The statistical tests use fixed seeds
 * too, so their results repeat from run to run.
 */
#include "runtime/base/RandomGenerator.h"

#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using vortelan::NormalDistribution;
using vortelan::RandomGenerator;

namespace {
constexpr quint32 kReferenceSeed = 5489; // the seed of the published MT19937 reference outputs
} // namespace

TEST(RandomGenerator, KnownSeedGivesTheReferenceSequence)
{
    RandomGenerator generator(kReferenceSeed);
    std::mt19937 reference(kReferenceSeed);
    std::vector<quint32> outputs;
    // Ten thousand outputs carry the 624-word state of MT19937 through sixteen refills, so the
    // refill is checked as well as the seeding.
    for (int i = 0; i < 10000; ++i) {
        outputs.push_back(generator.next());
        ASSERT_EQ(outputs.back(), reference()) << "output " << i + 1;
    }
    // The literals tie the sequence to fixed numbers and not only to the library's engine.
    EXPECT_EQ(outputs[0], 3499211612u);
    EXPECT_EQ(outputs[1], 581869302u);
    EXPECT_EQ(outputs[2], 3890346734u);
    EXPECT_EQ(outputs[9999], 4123659995u);
}

TEST(RandomGenerator, GeneratorsMadeOneAfterTheOtherDiffer)
{
    RandomGenerator first;
    RandomGenerator second;
    std::vector<quint32> a;
    std::vector<quint32> b;
    for (int i = 0; i < 4; ++i) {
        a.push_back(first.next());
        b.push_back(second.next());
    }
    // Whole runs of four are compared, so a single output that agrees by chance does not fail the
    // test.
    EXPECT_NE(a, b);
}

TEST(RandomGenerator, TestSeedsAreHandedOutInOrderThenRepeat)
{
    {
        RandomGenerator::TestSeedScope scope({7, 8, kReferenceSeed});
        EXPECT_EQ(RandomGenerator::drawSeed(), 7u);
        EXPECT_EQ(RandomGenerator::drawSeed(), 8u);
        // The constructor takes the third seed, 5489. That uses up the list, so the next draw
        // starts over at 7.
        RandomGenerator seeded;
        EXPECT_EQ(seeded.next(), 3499211612u);
        EXPECT_EQ(RandomGenerator::drawSeed(), 7u);
    }
    // Back on the system's source: a run of equal or counting seeds would mean the hook leaked.
    const quint32 a = RandomGenerator::drawSeed();
    const quint32 b = RandomGenerator::drawSeed();
    // The last seed handed out in the scope was 7, so a hook still in place would now give 8 and
    // then 5489.
    EXPECT_FALSE(a == 8u && b == kReferenceSeed);
    EXPECT_NE(a, b);
    // The source is read in batches; no value of one may come round again in the next.
    QSet<quint32> many;
    for (int i = 0; i < 1000; ++i)
        many.insert(RandomGenerator::drawSeed());
    // Chance repeats among 1000 random 32-bit values are very rare; the limit still leaves room
    // for nine lost values.
    EXPECT_GT(many.size(), 990);
}

TEST(RandomGenerator, TheSeedIsTakenWhenMadeAndCopiesContinueFromTheSamePoint)
{
    std::unique_ptr<RandomGenerator> made;
    {
        RandomGenerator::TestSeedScope scope({kReferenceSeed});
        made = std::make_unique<RandomGenerator>();
    }
    // The first draw comes after the scope has ended and still belongs to the seed taken in it.
    EXPECT_EQ(made->next(), 3499211612u);

    // The copy takes the state after output 1. Both then give output 2, which shows that drawing
    // from one does not advance the other.
    RandomGenerator copy(*made);
    EXPECT_EQ(copy.next(), 581869302u);
    EXPECT_EQ(made->next(), 581869302u);
    RandomGenerator unstarted(kReferenceSeed);
    RandomGenerator assigned(1);
    // Assignment replaces the whole state: nothing of seed 1 is left, and a source that has not
    // drawn yet passes on its first output. The later assignment from copy, which has used two
    // outputs, continues with the third.
    assigned = unstarted;
    EXPECT_EQ(assigned.next(), 3499211612u);
    assigned = copy;
    EXPECT_EQ(assigned.next(), 3890346734u);
}

TEST(RandomGenerator, SeedDrawsFromManyThreadsAreEachHandedOutOnce)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    // 4 * 2000 = 8000 distinct seeds, exactly as many as there are draws. The list therefore never
    // starts over, and a value seen twice means that two draws got the same entry.
    QList<quint32> seeds;
    for (int i = 0; i < kThreads * kPerThread; ++i)
        seeds.append(static_cast<quint32>(i));
    RandomGenerator::TestSeedScope scope(seeds);

    std::vector<std::vector<quint32>> drawn(kThreads);
    std::vector<std::thread> threads;
    // Each thread appends only to its own inner vector, and the outer one already has its full
    // size, so the test needs no lock of its own. The results are read after the joins.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&drawn, t] {
            for (int i = 0; i < kPerThread; ++i)
                drawn[t].push_back(RandomGenerator::drawSeed());
        });
    for (auto& thread : threads)
        thread.join();

    QSet<quint32> seen;
    for (const auto& list : drawn) {
        // Seeds go out in rising order over all threads, so one thread's share must rise too, with
        // gaps where the others drew.
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        for (const quint32 seed : list)
            seen.insert(seed);
    }
    EXPECT_EQ(seen.size(), kThreads * kPerThread);
}

TEST(RandomGenerator, UniformFromTheReferenceSeed)
{
    RandomGenerator generator(kReferenceSeed);
    // The range has 32768 values, which divides 2^32 evenly, so no output has to be rejected and
    // the result is the remainder: 3499211612 % 32768 = 15196.
    EXPECT_EQ(generator.uniform(0, 32767), 15196);
    EXPECT_EQ(generator.uniform(0, 32767), 7926);
    EXPECT_EQ(generator.uniform(0, 32767), 31470);
}

TEST(RandomGenerator, UniformOverOneValueAnswersItWithoutDrawing)
{
    RandomGenerator generator(kReferenceSeed);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(generator.uniform(5, 5), 5);
    EXPECT_EQ(generator.uniform(INT_MIN, INT_MIN), INT_MIN);
    // Still the first output of the seed, so none of the calls above consumed one.
    EXPECT_EQ(generator.next(), 3499211612u);
}

TEST(RandomGenerator, UniformRejectsTheBiasedTailAndHandlesWideRanges)
{
    // Outputs of seed 5489: 3499211612, 581869302, 3890346734, …
    struct Case {
        std::int32_t a;
        std::int32_t b;
        std::int32_t expected;
    };
    // The first case skips 3499211612 because it is not below 3 * 2^30 = 3221225472. The whole
    // range has 2^32 values, one more than 32 bits can count, and gives 1351727964. In the third
    // case the remainder is 1, so the result is -2.
    const Case cases[] = {
        // 3 * 2^30 values: outputs from 3 * 2^30 on are rejected, so the first one is skipped.
        {INT_MIN, 1073741823, INT_MIN + 581869302},
        // The whole range: every output is accepted as it is.
        {INT_MIN, INT_MAX, static_cast<std::int32_t>(static_cast<std::int64_t>(INT_MIN) + 3499211612LL)},
        {-3, 3, -3 + static_cast<std::int32_t>(3499211612u % 7)},
        // Bounds in the wrong order are the same range.
        {32767, 0, 15196},
    };
    for (const Case& c : cases) {
        // Made anew for each case, because every expected value counts from the first output.
        RandomGenerator generator(kReferenceSeed);
        EXPECT_EQ(generator.uniform(c.a, c.b), c.expected) << c.a << ".." << c.b;
    }
}

TEST(RandomGenerator, UniformCoversItsRangeEvenly)
{
    RandomGenerator generator(12345);
    int counts[3] = {0, 0, 0};
    bool sawBinary[2] = {false, false};
    for (int i = 0; i < 30000; ++i) {
        const int value = generator.uniform(0, 2);
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 2);
        ++counts[value];
        sawBinary[generator.uniform(0, 1)] = true;
    }
    // Each value is expected 10000 times with a standard deviation of about 82, so 300 leaves more
    // than three deviations of room.
    for (const int count : counts)
        EXPECT_NEAR(count, 10000, 300);
    EXPECT_TRUE(sawBinary[0]);
    EXPECT_TRUE(sawBinary[1]);
}

TEST(RandomGenerator, NormalPairFromTheReferenceSeed)
{
    RandomGenerator generator(kReferenceSeed);
    NormalDistribution distribution(0.0, 1.0);
    // Outputs 1 and 2 map to u = 0.629 and v = -0.729, whose s = u * u + v * v is about 0.928.
    // That is inside the unit circle, so the pair is used: the first call returns u * f, the
    // second v * f, with f = sqrt(-2 * ln(s) / s), about 0.402.
    EXPECT_DOUBLE_EQ(distribution(generator), 0.2531608189579669);
    EXPECT_DOUBLE_EQ(distribution(generator), -0.2932189172389584);
    // The kept deviate took no output: the third output is next.
    EXPECT_EQ(generator.next(), 3890346734u);

    // A kept deviate is scaled by the parameters of the call that returns it.
    RandomGenerator again(kReferenceSeed);
    NormalDistribution scaled;
    EXPECT_DOUBLE_EQ(scaled(again, 10.0, 2.0), 10.0 + 2.0 * 0.2531608189579669);
    EXPECT_DOUBLE_EQ(scaled(again, -1.0, 3.0), -1.0 + 3.0 * -0.2932189172389584);
    scaled.reset();
    EXPECT_NE(scaled(again), -0.2932189172389584);
}

TEST(RandomGenerator, NormalOfOneCallDropsTheSecondDeviate)
{
    RandomGenerator generator(kReferenceSeed);
    EXPECT_DOUBLE_EQ(generator.normal(0.0, 1.0), 0.2531608189579669);
    // The one call above used outputs 1 and 2 and kept nothing, so the next one must match a fresh
    // distribution that starts at output 3.
    RandomGenerator fromThird(kReferenceSeed);
    fromThird.next();
    fromThird.next();
    NormalDistribution fresh;
    EXPECT_DOUBLE_EQ(generator.normal(0.0, 1.0), fresh(fromThird));
}

TEST(RandomGenerator, NormalWithZeroDeviationIsTheMean)
{
    for (const quint32 seed : {1u, 2u, kReferenceSeed}) {
        RandomGenerator generator(seed);
        NormalDistribution distribution;
        // Three means in a row let the distribution return a new deviate, a kept one and a new one
        // again. The comparison is exact, since a deviate times zero adds nothing.
        for (const double mean : {0.0, 500.0, -12.25}) {
            EXPECT_EQ(distribution(generator, mean, 0.0), mean);
            EXPECT_EQ(generator.normal(mean, 0.0), mean);
        }
    }
}

TEST(RandomGenerator, NormalRetriesAPairOutsideTheUnitCircle)
{
    // Find a seed whose first pair falls outside the circle; the deviate must then come from the
    // second pair, outputs 3 and 4.
    auto unit = [](quint32 x) { return 2.0 * (x / 4294967296.0) - 1.0; };
    quint32 seed = 1;
    // About one pair in five lies outside the circle (1 - pi / 4 = 0.21), so the search ends after
    // a few seeds.
    for (;; ++seed) {
        std::mt19937 probe(seed);
        const double u = unit(probe());
        const double v = unit(probe());
        if (u * u + v * v >= 1.0)
            break;
    }
    // Starts over with the seed found and steps past the rejected pair, leaving outputs 3 and 4 to
    // work out the expected deviates by hand.
    std::mt19937 probe(seed);
    probe();
    probe();
    const double u = unit(probe());
    const double v = unit(probe());
    const double s = u * u + v * v;
    ASSERT_LT(s, 1.0) << "seed " << seed;
    const double f = std::sqrt(-2.0 * std::log(s) / s);

    RandomGenerator generator(seed);
    NormalDistribution distribution;
    EXPECT_DOUBLE_EQ(distribution(generator), u * f);
    EXPECT_DOUBLE_EQ(distribution(generator), v * f);
}

TEST(RandomGenerator, NormalDeviatesHaveTheirMeanAndDeviation)
{
    RandomGenerator generator(2024);
    NormalDistribution distribution(400.0, 50.0);
    constexpr int kCount = 40000;
    double sum = 0.0;
    double squares = 0.0;
    int withinOneSd = 0;
    for (int i = 0; i < kCount; ++i) {
        const double x = distribution(generator);
        sum += x;
        squares += x * x;
        if (std::fabs(x - 400.0) < 50.0)
            ++withinOneSd;
    }
    const double mean = sum / kCount;
    const double sd = std::sqrt((squares - kCount * mean * mean) / (kCount - 1));
    // The standard error of the mean is 50 / sqrt(40000) = 0.25, so the tolerance is four of them.
    // For a normal distribution about 68.27 percent of the values lie within one deviation, which
    // the last check uses.
    EXPECT_NEAR(mean, 400.0, 1.0);
    EXPECT_NEAR(sd, 50.0, 1.0);
    EXPECT_NEAR(withinOneSd / double(kCount), 0.6827, 0.01);
}
