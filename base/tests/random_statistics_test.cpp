// Seeded random numbers, descriptive statistics and the in-place sort.
#include <kestral/random_number.h>
#include <kestral/sorting_engine.h>
#include <kestral/statistics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The generator is taken by reference, so a second call goes on where the first one stopped.
std::vector<float> Draw(vemtRandomNumber& g, int n)
{
    std::vector<float> v;
    for (int i = 0; i < n; ++i)
        v.push_back(g.GetNumber());
    return v;
}

std::vector<float> Seeded(LONG seed, int n)
{
    vemtRandomNumber g;
    g.SetFixedSeed(seed);
    return Draw(g, n);
}

// --- random numbers ---------------------------------------------------------------

TEST(RandomNumber, EqualSeedsRepeat)
{
    EXPECT_EQ(Seeded(42, 500), Seeded(42, 500));
    // The sign of a seed does not matter, and seed 0 is replaced by a fixed value, so it gives a
    // repeatable sequence too.
    EXPECT_EQ(Seeded(0, 100), Seeded(-1234569871, 100));
    EXPECT_EQ(Seeded(5, 100), Seeded(-5, 100));
    EXPECT_NE(Seeded(5, 100), Seeded(6, 100));
    vemtRandomNumber fresh;
    // An object that was never seeded holds -1, which by the sign rule draws the same numbers as
    // seed 1.
    EXPECT_EQ(fresh.GetSeed(), -1);
    EXPECT_EQ(Draw(fresh, 100), Seeded(1, 100));

    // Seeding again restarts the sequence.
    vemtRandomNumber g;
    g.SetFixedSeed(42);
    const auto first = Draw(g, 50);
    g.SetFixedSeed(42);
    EXPECT_EQ(Draw(g, 50), first);
}

TEST(RandomNumber, MinimalStandardGeneratorReachesItsCheckValue)
{
    // From seed 1, the 10000th state of 16807·s mod (2^31 − 1) is 1043618065:
    // the table takes 40 steps and each draw one more.
    vemtRandomNumber g;
    g.SetFixedSeed(1);
    for (int i = 0; i < 9960; ++i)
        g.GetNumber();
    EXPECT_EQ(g.GetSeed(), 1043618065);
    // Splitting the modulus as m_lA * m_lQ + m_lR lets a step be computed without the full product
    // overflowing 32 bits: 16807 * 127773 + 2836 = 2147483647.
    EXPECT_EQ(vemtRandomNumber::m_lQ, vemtRandomNumber::m_lM / vemtRandomNumber::m_lA);
    EXPECT_EQ(vemtRandomNumber::m_lR, vemtRandomNumber::m_lM % vemtRandomNumber::m_lA);
    EXPECT_EQ(vemtRandomNumber::m_lDivisors, 1 + (vemtRandomNumber::m_lM - 1) / vemtRandomNumber::m_iTableSize);
    EXPECT_EQ(vemtRandomNumber::m_fMaximum, 0.99999988f);
}

TEST(RandomNumber, UniformDeviatesStayInsideTheirBounds)
{
    vemtRandomNumber g;
    g.SetFixedSeed(7);
    for (float u : Draw(g, 20000)) {
        ASSERT_GT(u, 0.0f);
        ASSERT_LE(u, 0.99999988f);
    }
    // The same generator goes on with a new range. The mean of 20000 draws has a standard error of
    // about 0.01, so the tolerance of 0.1 leaves wide room, and the fixed seed makes the result
    // repeatable.
    g.SetUniform(5, 10);
    double sum = 0;
    for (float u : Draw(g, 20000)) {
        ASSERT_GE(u, 5.0f);
        ASSERT_LE(u, 10.0f);
        sum += u;
    }
    EXPECT_NEAR(sum / 20000, 7.5, 0.1);
}

TEST(RandomNumber, DistributionsUseTheUnitDeviate)
{
    vemtRandomNumber a, b;
    a.SetFixedSeed(99);
    b.SetFixedSeed(99);
    // Only a gets a uniform range first. Equal output from a and b then shows that the Gaussian
    // draws do not pick up the range 5 to 10 left from the earlier call.
    a.SetUniform(5, 10);
    a.SetGaussian(0, 1);
    b.SetGaussian(0, 1);
    const auto gauss = Draw(a, 20001);
    EXPECT_EQ(gauss, Draw(b, 20001));
    double sum = 0, sq = 0;
    for (float v : gauss) {
        sum += v;
        sq += double(v) * v;
    }
    const double mean = sum / gauss.size();
    EXPECT_NEAR(mean, 0, 0.05);
    // The variance is the mean of the squares less the square of the mean, which needs just the
    // two running sums.
    EXPECT_NEAR(std::sqrt(sq / gauss.size() - mean * mean), 1, 0.05);

    vemtRandomNumber e;
    e.SetFixedSeed(3);
    // The parameter is the rate, not the mean: rate 4 gives an expected value of 1/4.
    e.SetExponential(4);
    sum = 0;
    for (float v : Draw(e, 20000)) {
        ASSERT_GT(v, 0.0f);
        sum += v;
    }
    EXPECT_NEAR(sum / 20000, 0.25, 0.01);

    vemtRandomNumber w;
    w.SetFixedSeed(3);
    w.SetWeibull(1, 1); // the exponential distribution of rate 1
    sum = 0;
    for (float v : Draw(w, 20000)) {
        ASSERT_GE(v, 0.0f);
        sum += v;
    }
    EXPECT_NEAR(sum / 20000, 1, 0.04);
}

TEST(RandomNumber, CopiesCarryTheWholeStateAndOwnTheirTable)
{
    vemtRandomNumber g;
    g.SetFixedSeed(11);
    g.SetGaussian(2, 3);
    Draw(g, 7); // leaves a spare deviate held
    // Both copies are made while g holds a spare deviate, and g draws before they do. A lost spare
    // would shift their sequences, and a table shared with g would already have been altered by
    // its 100 draws.
    vemtRandomNumber copy(g);
    vemtRandomNumber assigned;
    assigned = g;
    const auto next = Draw(g, 100);
    EXPECT_EQ(Draw(copy, 100), next);
    EXPECT_EQ(Draw(assigned, 100), next);
}

TEST(RandomNumber, AnySeedGivesUnitDeviates)
{
    // These seeds lie at the edges of the range. The minimum has no positive counterpart in a
    // LONG, so dropping its sign needs care, and 2147483647 equals the modulus, so it would reduce
    // to state 0, which multiplication never leaves.
    for (LONG seed : {std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max(), -2147483647, 1}) {
        vemtRandomNumber g;
        g.SetFixedSeed(seed);
        const auto v = Draw(g, 200);
        EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](float u) { return u > 0 && u < 1; })) << seed;
        // A generator stuck in one state could still pass the range check, but its first and last
        // numbers would be equal.
        EXPECT_NE(v.front(), v.back()) << seed;
    }
    vemtRandomNumber r;
    r.SetRandomSeed();
    // The seed is still negative here because no number has been drawn yet.
    EXPECT_LT(r.GetSeed(), 0);
    const float u = r.GetNumber();
    EXPECT_TRUE(u > 0 && u < 1);
}

// --- statistics ---------------------------------------------------------------------------

TEST(Statistics, DescriptiveValues)
{
    double data[] = {1, 2, 3, 4};
    const vemtStatistics s(data, 4);
    EXPECT_DOUBLE_EQ(s.GetMean(), 2.5);
    // With no mean given, the data's own mean is used: 2.25 + 0.25 + 0.25 + 2.25 = 5, divided by n
    // - 1 = 3.
    EXPECT_DOUBLE_EQ(s.GetVariance(nullptr), 5.0 / 3);
    const double mean = 2;
    // A supplied mean replaces 2.5, giving 1 + 0 + 1 + 4 = 6, but the divisor stays n - 1.
    EXPECT_DOUBLE_EQ(s.GetVariance(&mean), 6.0 / 3);
    EXPECT_DOUBLE_EQ(s.GetStandardDeviation(nullptr), std::sqrt(5.0 / 3));
    EXPECT_DOUBLE_EQ(s.GetMedian(), 2.5);
    EXPECT_EQ(std::vector<double>(data, data + 4), (std::vector<double>{1, 2, 3, 4})); // the median sorts a copy

    double odd[] = {3, 1, 2};
    EXPECT_DOUBLE_EQ(vemtStatistics(odd, 3).GetMedian(), 2);
    EXPECT_EQ(odd[0], 3);

    double limits[2];
    // At least 75 % of the values lie within k deviations when 1 - 1/k² = 0.75, so k = 2. Null
    // pointers mean that the mean and deviation come from the data.
    s.GetChebyshevLimits(0.75, limits, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(limits[0], 2.5 - 2 * std::sqrt(5.0 / 3));
    EXPECT_DOUBLE_EQ(limits[1], 2.5 + 2 * std::sqrt(5.0 / 3));
    const double sd = 1;
    s.GetChebyshevLimits(0.75, limits, &mean, &sd);
    EXPECT_DOUBLE_EQ(limits[0], 0);
    EXPECT_DOUBLE_EQ(limits[1], 4);

    // Having no data at all and having a pointer with a count of zero both give NaN instead of a
    // division or a read of the first element.
    vemtStatistics empty;
    EXPECT_TRUE(std::isnan(empty.GetMean()));
    EXPECT_TRUE(std::isnan(empty.GetMedian()));
    double none[1] = {5};
    empty.SetData(none, 0);
    EXPECT_TRUE(std::isnan(empty.GetMean()));
    EXPECT_TRUE(std::isnan(empty.GetMedian()));
}

TEST(Statistics, SmoothingUsesTheValuesBeforeSmoothing)
{
    double data[] = {0, 3, 0, 3, 0};
    vemtStatistics s(data, 5);
    // Each inner value becomes the average of itself and its two neighbours, while the end values
    // stay. The middle is (3 + 0 + 3) / 3 = 2; had the new left neighbour 1 been used, it would be
    // 4/3.
    s.SmoothData(nullptr, nullptr);
    EXPECT_EQ(std::vector<double>(data, data + 5), (std::vector<double>{0, 1, 2, 1, 0}));

    double part[] = {9, 0, 3, 0, 9};
    vemtStatistics p(part, 5);
    // Both bounds are inclusive and count as end values, so only index 2 changes, to (0 + 3 + 0) /
    // 3 = 1. The nines outside the range take no part.
    const LONG first = 1, last = 3;
    p.SmoothData(&first, &last);
    EXPECT_EQ(std::vector<double>(part, part + 5), (std::vector<double>{9, 0, 1, 0, 9}));
    // Index 5 is one past the last value. A range that leaves the data is ignored as a whole, not
    // clipped.
    const LONG outside = 5;
    p.SmoothData(&first, &outside);
    const LONG negative = -1;
    p.SmoothData(&negative, nullptr);
    EXPECT_EQ(std::vector<double>(part, part + 5), (std::vector<double>{9, 0, 1, 0, 9}));
}

// --- sorting ------------------------------------------------------------------------------

TEST(SortingEngine, SortsAscendingInPlace)
{
    double data[] = {3, 1, 2, 1};
    vemtSortingEngine(data, 4, VEMT_SORT_QUICKSORT).Sort(nullptr, nullptr);
    EXPECT_EQ(std::vector<double>(data, data + 4), (std::vector<double>{1, 1, 2, 3}));

    double kept[] = {3, 1, 2, 1};
    // The value 1 is not the quicksort constant, and sorting with it leaves the data as it was.
    vemtSortingEngine other(kept, 4, static_cast<vemtSortingAlgorithm>(1));
    other.Sort(nullptr, nullptr);
    EXPECT_EQ(std::vector<double>(kept, kept + 4), (std::vector<double>{3, 1, 2, 1}));
    other.SetAlgorithm(VEMT_SORT_QUICKSORT);
    // The last index is inclusive: 1, 2, 1 in places 1 to 3 become 1, 1, 2, and the 3 in front
    // stays.
    const LONG first = 1, last = 3;
    other.Sort(&first, &last);
    EXPECT_EQ(std::vector<double>(kept, kept + 4), (std::vector<double>{3, 1, 1, 2}));
    // A last index equal to the count is refused. Clipping it to 3 would have sorted the whole
    // array and moved the leading 3.
    const LONG beyond = 4;
    other.Sort(nullptr, &beyond);
    EXPECT_EQ(std::vector<double>(kept, kept + 4), (std::vector<double>{3, 1, 1, 2}));
}

TEST(SortingEngine, LargeAndAdversarialInputs)
{
    const LONG n = 20000;
    // Sorted, reversed, equal and peaked inputs are the usual ways to drive a simple quicksort
    // into quadratic time or deep recursion. The last input has at most 1009 different values
    // among 20000, so equal keys are frequent.
    std::vector<std::vector<double>> inputs(5, std::vector<double>(n));
    for (LONG i = 0; i < n; ++i) {
        inputs[0][i] = i;                                       // sorted
        inputs[1][i] = n - i;                                   // reversed
        inputs[2][i] = 7;                                       // all equal
        inputs[3][i] = i < n / 2 ? i : n - i;                   // organ pipe
        inputs[4][i] = static_cast<double>((i * 7919L) % 1009); // many repeats
    }
    for (auto& v : inputs) {
        auto expected = v;
        std::sort(expected.begin(), expected.end());
        vemtSortingEngine(v.data(), n, VEMT_SORT_QUICKSORT).Sort(nullptr, nullptr);
        EXPECT_EQ(v, expected);
    }
    // Comparisons with NaN are false, so no ascending order is defined and none is checked. A scan
    // that relies on meeting a larger or smaller element could run past the array here.
    double withNan[] = {2, std::nan(""), 1, 3};
    vemtSortingEngine(withNan, 4, VEMT_SORT_QUICKSORT).Sort(nullptr, nullptr); // must simply end
}

} // namespace
