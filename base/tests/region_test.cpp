/*
 * Checks numbers and spans that compare within a tolerance of 1e-9, and regions, which keep a
 * sorted list of separate spans. The region table is run by building both operands from plain
 * pairs, applying one operator and reading the spans back as doubles, so the final comparison is
 * exact and not tolerant. The last test applies random operations to a region and to a bit set of
 * unit cells side by side, and compares the two after each step.
 */
#include <kestral/region.h>

#include "region_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

using Spans = std::vector<std::pair<double, double>>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Spans are joined one at a time by union, so the result may hold fewer than were given: empty
// ones vanish, and touching or overlapping ones merge.
CKQRegion RegionOfSpans(const Spans& spans)
{
    CKQRegion region;
    for (const auto& [start, stop] : spans)
        region |= CKQSpan(start, stop);
    return region;
}

// Converting the bounds to plain doubles removes the tolerant comparison, so a bound that is off
// by less than 1e-9 still fails a test.
Spans SpansOf(const CKQRegion& region)
{
    Spans spans;
    for (unsigned k = 0; k < region.GetNumSpans(); ++k)
        spans.emplace_back(region.GetSpan(k).GetStart(), region.GetSpan(k).GetStop());
    return spans;
}

// Sorted, non-empty, separated by more than the tolerance, bounding span from
// the first start to the last stop.
void ExpectWellFormed(const CKQRegion& region)
{
    for (unsigned k = 0; k < region.GetNumSpans(); ++k) {
        EXPECT_TRUE(region.GetSpan(k).IsNotEmpty());
        if (k > 0) {
            // A gap no wider than the tolerance should have been merged away, so one found here
            // means that an operation left two spans that count as touching.
            EXPECT_GT(region.GetSpan(k).GetStart() - region.GetSpan(k - 1).GetStop(), CKQDouble::Epsilon);
        }
    }
    // An empty region has no first or last span to compare with, and its bounding span may keep a
    // position from earlier contents. The double conversions make these checks exact.
    if (region.IsNotEmpty()) {
        EXPECT_EQ(double(region.GetBoundingSpan().GetStart()), double(region.GetSpan(0).GetStart()));
        EXPECT_EQ(double(region.GetBoundingSpan().GetStop()),
                  double(region.GetSpan(region.GetNumSpans() - 1).GetStop()));
    }
}

// One pair of numbers with the expected result of each comparison. The result of != is not stored,
// since it must be the opposite of eq.
struct ToleranceRow {
    double v, x;
    bool eq, lt, gt, le, ge;
};

// A difference of 5e-10 counts as equal and one of 2e-9 does not. NaN is neither equal, less nor
// greater, yet <= and >= hold for it, as they do when they are formed by negating > and <.
const ToleranceRow kToleranceTable[] = {
    {1.0, 1.0000000005, true, false, false, true, true},
    {1.0000000005, 1.0, true, false, false, true, true},
    {1.0, 1.000000002, false, true, false, true, false},
    {1.000000002, 1.0, false, false, true, false, true},
    {-3.0, 2.0, false, true, false, true, false},
    {kNaN, 1.0, false, false, false, true, true},
    {kNaN, kNaN, false, false, false, true, true},
};

TEST(TolerantNumbers, CompareWithinOneNanoUnit)
{
    for (const ToleranceRow& row : kToleranceTable) {
        SCOPED_TRACE(testing::Message() << row.v << " vs " << row.x);
        const CKQDouble v(row.v);
        EXPECT_EQ(v == row.x, row.eq);
        EXPECT_EQ(v != row.x, !row.eq);
        EXPECT_EQ(v < row.x, row.lt);
        EXPECT_EQ(v > row.x, row.gt);
        EXPECT_EQ(v <= row.x, row.le);
        EXPECT_EQ(v >= row.x, row.ge);
    }
    // Single precision forms the bound and the difference in floats.
    EXPECT_TRUE(CKQFloat(0.0f) == 5e-10f);
    EXPECT_FALSE(CKQFloat(0.0f) == 2e-9f);
    EXPECT_TRUE(CKQFloat(0.0f) < 2e-9f);
    // Near 1 the neighbouring floats are about 1.2e-7 apart, far more than the tolerance, so
    // equality there is in effect exact. The tolerance matters for floats only close to zero.
    EXPECT_FALSE(CKQFloat(1.0f) == 1.0000001f);
    EXPECT_EQ(CKQFloat::Epsilon, 1e-9f);
    EXPECT_TRUE(CKQFloat::Undefined.IsUndefined());
    EXPECT_TRUE(CKQFloat::Undefined <= 3.0f);
    // Infinity counts as undefined, just as NaN does.
    EXPECT_TRUE(CKQDouble(std::numeric_limits<double>::infinity()).IsUndefined());
    EXPECT_TRUE(CKQDouble(2.0).IsNotUndefined());
}

TEST(TolerantNumbers, RoundingAndDecimals)
{
    // A value within the tolerance of a whole number is taken as that number first: 2.9999999995
    // gives 3, not 2. Ceil does the same from the other side, so 3.0000000005 does not become 4.
    EXPECT_EQ(double(CKQDouble(2.9999999995).Floor()), 3.0);
    EXPECT_EQ(double(CKQDouble(2.5).Floor()), 2.0);
    EXPECT_EQ(double(CKQDouble(3.0000000005).Ceil()), 3.0);
    EXPECT_EQ(double(CKQDouble(3.1).Ceil()), 4.0);
    // Halves round away from zero.
    EXPECT_EQ(double(CKQDouble(2.5).Round()), 3.0);
    EXPECT_EQ(double(CKQDouble(-2.5).Round()), -3.0);
    EXPECT_EQ(double(CKQDouble(0.0).Round()), 0.0);
    EXPECT_EQ(float(CKQFloat(-1.5f).Round()), -2.0f);
    EXPECT_EQ(float(CKQFloat(1.2f).Floor()), 1.0f);

    // Here halves go upwards, unlike in Round: 12.5 + 0.5 gives 13, while -12.5 + 0.5 gives -12,
    // so the two signs are not mirror images.
    EXPECT_DOUBLE_EQ(double(CKQDouble(0.125).RoundToNthDecimal(2)), 0.13);
    EXPECT_DOUBLE_EQ(double(CKQDouble(-0.125).RoundToNthDecimal(2)), -0.12);
    EXPECT_EQ(double(CKQDouble(0.0).RoundToNthDecimal(2)), 0.0);
    // The second constructor argument rounds to that many decimals, and a negative count rounds
    // left of the point, so -2 means hundreds.
    EXPECT_DOUBLE_EQ(double(CKQDouble(1234.5678, -2)), 1200.0);
    EXPECT_DOUBLE_EQ(double(CKQDouble(2.71828, 3)), 2.718);
}

TEST(TolerantNumbers, ArithmeticAndConstants)
{
    CKQDouble v(1.5);
    EXPECT_EQ(double(v + 1.0), 2.5);
    EXPECT_EQ(double(v * 2.0), 3.0);
    EXPECT_EQ(double(v / 3.0), 0.5);
    EXPECT_EQ(double(-v), -1.5);
    EXPECT_EQ(double(v++), 1.5);
    EXPECT_EQ(double(v), 2.5);
    EXPECT_EQ(double(--v), 1.5);
    // The value runs 1.5, 1, 4, 2, 3.
    v -= 0.5;
    v *= 4.0;
    v /= 2.0;
    v += 1.0;
    EXPECT_EQ(double(v), 3.0);
    // The conversion gives the address of the stored number itself, so a write through the pointer
    // changes v.
    double* raw = v;
    *raw = 7.0;
    EXPECT_EQ(double(v), 7.0);

    // The huge bounds are the largest float, not the largest double, even for the double type.
    EXPECT_EQ(double(CKQDouble::HugePositive), 3.4028234663852886e38);
    EXPECT_EQ(double(CKQDouble::HugeNegative), -3.4028234663852886e38);
    EXPECT_EQ(double(CKQDouble::Day), 86400.0);
    EXPECT_TRUE(CKQDouble::Undefined.IsUndefined());
    EXPECT_EQ(double(CKQDouble::Zero), 0.0);
    EXPECT_EQ(CKQSpan::Huge, CKQSpan(-3.4028234663852886e38, 3.4028234663852886e38));
    EXPECT_EQ(CKQSpan::HugePositive, CKQSpan(0, 3.4028234663852886e38));
    EXPECT_EQ(CKQSpan::HugeNegative, CKQSpan(-3.4028234663852886e38, 0));
    EXPECT_EQ(CKQSpan::Day, CKQSpan(0, 86400));
    EXPECT_EQ(CKQSpan::Days, CKQSpan(0, 172800));
    EXPECT_TRUE(CKQSpan::Empty.IsEmpty());
}

TEST(Spans, EmptinessAndTests)
{
    // A span is empty unless its duration exceeds the tolerance, which also covers inverted ones.
    // GetDuration does not clamp: from 5 to 3 it is -2.
    EXPECT_TRUE(CKQSpan(0, 1e-10).IsEmpty());
    EXPECT_TRUE(CKQSpan(5, 5).IsEmpty());
    EXPECT_TRUE(CKQSpan(5, 4).IsEmpty());
    EXPECT_TRUE(CKQSpan(0, 2e-9).IsNotEmpty());
    EXPECT_EQ(CKQSpan(5, 3).GetDuration(), -2.0);

    const CKQSpan s(0, 10);
    // Spans are half-open, and the tolerance moves both edges the same way: a point 5e-10 before
    // the start is inside, and one 5e-10 before the stop is already outside.
    EXPECT_FALSE(s.Hit(10 - 5e-10));
    EXPECT_TRUE(s.Hit(-5e-10));
    EXPECT_TRUE(s.Hit(9.99));
    EXPECT_FALSE(s.Hit(-2e-9));
    EXPECT_TRUE(s.Overlap(CKQSpan(9, 20)));
    // The common part is just 5e-10 long, which counts as empty.
    EXPECT_FALSE(s.Overlap(CKQSpan(10 - 5e-10, 20)));
    EXPECT_FALSE(s.Overlap(CKQSpan(5, 5)));
    // A split point must leave a non-empty part on both sides, so points at an edge, or within the
    // tolerance of one, do not split.
    EXPECT_TRUE(s.SplitBy(5));
    EXPECT_FALSE(s.SplitBy(5e-10));
    EXPECT_FALSE(s.SplitBy(10));

    CKQSpan q(0.03, 0.97);
    // At 25 steps per unit the grid is 0.04. The start moves down and the stop moves up: 0.03 goes
    // to 0, and 0.97, which is 24.25 steps, goes to 25 steps or 1.
    q.QuantizeInPlace(25);
    EXPECT_DOUBLE_EQ(double(q.GetStart()), 0.0);
    EXPECT_DOUBLE_EQ(double(q.GetStop()), 1.0);
    // The stop is 2.000000000025 steps, which the tolerance treats as 2. Without it, the rounding
    // up would add a whole step and give 0.12.
    CKQSpan exact(0.04, 0.08 + 1e-12);
    exact.QuantizeInPlace(25);
    EXPECT_DOUBLE_EQ(double(exact.GetStop()), 0.08);

    CKQSpan d(2, 3);
    // The start stays and the stop moves, 2 + 5 = 7.
    d.SetDuration(5);
    EXPECT_EQ(double(d.GetStop()), 7.0);
    d.SetSpan(1, 2);
    d >>= 3;
    EXPECT_EQ(d, CKQSpan(4, 5));
    EXPECT_EQ(d << 4.0, CKQSpan(0, 1));
    const double* bounds = d;
    EXPECT_EQ(bounds[0], 4.0);
}

TEST(Spans, UnionCoversAndIntersectionKeepsTheCommonPart)
{
    // The union of two single spans is one covering span, so the gap from 1 to 5 is filled.
    // Regions are what keep gaps.
    EXPECT_EQ(CKQSpan(0, 1) | CKQSpan(5, 6), CKQSpan(0, 6));
    EXPECT_EQ(CKQSpan(3, 3) | CKQSpan(5, 4), CKQSpan(5, 4)); // an empty span takes the other, even empty
    EXPECT_EQ(CKQSpan(0, 1) | CKQSpan(5, 5), CKQSpan(0, 1));
    EXPECT_EQ(CKQSpan(0, 10) & CKQSpan(5, 20), CKQSpan(5, 10));
    // The result takes the later start and the earlier stop. For spans that lie apart this gives
    // an inverted span, here 5 to 1, which counts as empty.
    CKQSpan apart = CKQSpan(0, 1) & CKQSpan(5, 6);
    EXPECT_TRUE(apart.IsEmpty());
    EXPECT_EQ(apart, CKQSpan(5, 1));
    // An empty right operand collapses the span to its own start, not to 9, and an empty left
    // operand stays as it is.
    EXPECT_EQ(CKQSpan(2, 8) & CKQSpan(9, 9), CKQSpan(2, 2));
    EXPECT_EQ(CKQSpan(4, 4) & CKQSpan(0, 9), CKQSpan(4, 4));
    EXPECT_EQ(CKQSpan(1, 2), CKQSpan(1 + 5e-10, 2 - 5e-10));
    EXPECT_NE(CKQSpan(1, 2), CKQSpan(1, 2.1));
}

// The symbols '|', '&' and '-' use just the first pair on the right as a single span. The letters
// 'R', 'D' and 'U' use the whole right side as a region, for intersection, difference and union.
struct RegionCase {
    const char* name;
    Spans left;
    char op; // '|', '&' or '-' with the span or region on the right
    Spans right;
    Spans expected;
};

// In the row with many spans on both sides, one left span can yield several pieces: 6 to 10 meets
// 2 to 7 and 9 to 13, giving 6 to 7 and 9 to 10. A gap of 5e-10 merges, and spans that merely
// touch have no intersection.
const RegionCase kRegionCases[] = {
    {"touching spans merge", {{0, 1}, {2, 3}}, '|', {{1, 2}}, {{0, 3}}},
    {"a span in a gap", {{0, 1}, {2, 3}}, '|', {{1.5, 1.6}}, {{0, 1}, {1.5, 1.6}, {2, 3}}},
    {"merge within tolerance", {{0, 1}}, '|', {{1 + 5e-10, 2}}, {{0, 2}}},
    {"covering many", {{0, 1}, {2, 3}, {4, 5}, {6, 7}}, '|', {{0.5, 6.5}}, {{0, 7}}},
    {"appended", {{0, 1}}, '|', {{5, 6}}, {{0, 1}, {5, 6}}},
    {"before all", {{5, 6}}, '|', {{0, 1}}, {{0, 1}, {5, 6}}},
    {"empty changes nothing", {{0, 1}}, '|', {{3, 3}}, {{0, 1}}},
    {"hole", {{0, 10}}, '-', {{3, 4}}, {{0, 3}, {4, 10}}},
    {"cover clears", {{0, 10}}, '-', {{-1, 11}}, {}},
    {"across a gap", {{0, 10}, {20, 30}}, '-', {{5, 25}}, {{0, 5}, {25, 30}}},
    {"left part", {{0, 10}}, '-', {{-5, 4}}, {{4, 10}}},
    {"right part", {{0, 10}}, '-', {{6, 15}}, {{0, 6}}},
    {"whole inner spans", {{0, 1}, {2, 3}, {4, 5}}, '-', {{1.5, 3.5}}, {{0, 1}, {4, 5}}},
    {"outside", {{0, 10}}, '-', {{20, 30}}, {{0, 10}}},
    {"a gap", {{0, 1}, {2, 3}}, '-', {{1.2, 1.8}}, {{0, 1}, {2, 3}}},
    {"common part", {{0, 10}}, '&', {{5, 20}}, {{5, 10}}},
    {"inside one", {{0, 10}, {20, 30}}, '&', {{22, 25}}, {{22, 25}}},
    {"across spans", {{0, 10}, {20, 30}, {40, 50}}, '&', {{5, 45}}, {{5, 10}, {20, 30}, {40, 45}}},
    {"into a gap", {{0, 10}, {20, 30}}, '&', {{12, 18}}, {}},
    {"touching only", {{0, 10}}, '&', {{10, 20}}, {}},
    {"region and region", {{0, 10}}, 'R', {{5, 20}}, {{5, 10}}},
    {"touching regions", {{0, 10}}, 'R', {{10, 20}}, {}},
    {"regions of many spans", {{0, 4}, {6, 10}, {12, 20}}, 'R', {{2, 7}, {9, 13}}, {{2, 4}, {6, 7}, {9, 10}, {12, 13}}},
    {"region difference", {{0, 20}}, 'D', {{2, 3}, {5, 6}, {30, 40}}, {{0, 2}, {3, 5}, {6, 20}}},
    {"region union", {{0, 2}}, 'U', {{1, 3}, {5, 6}}, {{0, 3}, {5, 6}}},
};

TEST(Regions, SetOperationsGiveTheDocumentedSpans)
{
    for (const RegionCase& c : kRegionCases) {
        SCOPED_TRACE(c.name);
        CKQRegion region = RegionOfSpans(c.left);
        const CKQRegion other = RegionOfSpans(c.right);
        // The span is formed for the region operations too, where it goes unused, so the check for
        // an empty list guards the access to element 0.
        const CKQSpan span = c.right.empty() ? CKQSpan() : CKQSpan(c.right[0].first, c.right[0].second);
        switch (c.op) {
        case '|': region |= span; break;
        case '&': region &= span; break;
        case '-': region -= span; break;
        case 'R': region &= other; break;
        case 'D': region -= other; break;
        case 'U': region |= other; break;
        }
        ExpectWellFormed(region);
        EXPECT_EQ(SpansOf(region), c.expected);
        if (c.expected.empty()) {
            EXPECT_TRUE(region.IsEmpty());
            EXPECT_TRUE(region.GetBoundingSpan().IsEmpty()); // collapsed
        }
    }
}

TEST(Regions, BoundingSpanFollowsTheSpans)
{
    CKQRegion r = RegionOfSpans({{0, 10}, {20, 30}});
    // This cuts the middle out and leaves 0 to 5 and 25 to 30, so the outer bounds stay. The next
    // cut removes the whole first span, and the bounding start has to move to 25.
    r -= CKQSpan(5, 25);
    EXPECT_EQ(r.GetBoundingSpan(), CKQSpan(0, 30));
    r -= CKQSpan(-1, 7);
    EXPECT_EQ(r.GetBoundingSpan(), CKQSpan(25, 30));
    r.Clear();
    EXPECT_TRUE(r.IsEmpty());
    // Clear collapses the bounding span to its start and does not reset it to zero, so the old
    // position 25 remains.
    EXPECT_EQ(double(r.GetBoundingSpan().GetStop()), 25.0);
    // Assigning an empty span stores no span but keeps its position, which is why the region still
    // equals the span at 3.
    r = CKQSpan(3, 3);
    EXPECT_TRUE(r.IsEmpty());
    EXPECT_EQ(r, CKQSpan(3, 3));
    r = CKQSpan(1, 4);
    EXPECT_EQ(r, CKQSpan(1, 4));
    EXPECT_EQ(r.GetNumSpans(), 1u);
}

TEST(Regions, LookupsBySearch)
{
    const CKQRegion r = RegionOfSpans({{0, 5}, {5.5, 6}});
    // The stop is excluded, so 5.0 belongs to no span, while the start 5.5 belongs to span 1.
    EXPECT_EQ(r.FindSpan(5.0), CKQRegion::NotFound);
    EXPECT_EQ(r.FindSpan(5.5), 1u);
    EXPECT_EQ(r.FindSpan(4.9), 0u);
    EXPECT_EQ(r.FindSpan(-1.0), CKQRegion::NotFound);
    EXPECT_EQ(r.FindSpan(6.0), CKQRegion::NotFound);
    EXPECT_TRUE(r.Hit(5.7));
    EXPECT_FALSE(r.Hit(5.2));
    // The span from 4 to 5.6 overlaps both entries, and the lowest index is returned.
    EXPECT_EQ(r.FindSpan(CKQSpan(4, 5.6)), 0u);
    EXPECT_EQ(r.FindSpan(CKQSpan(5.1, 5.6)), 1u);
    EXPECT_EQ(r.FindSpan(CKQSpan(5.1, 5.4)), CKQRegion::NotFound);
    EXPECT_EQ(r.FindSpan(CKQSpan(6, 7)), CKQRegion::NotFound);
    EXPECT_TRUE(r.Overlap(CKQSpan(5.9, 9)));

    const CKQRegion many = RegionOfSpans({{0, 1}, {2, 3}, {4, 5}, {6, 7}});
    // The last two arguments are a first index and a count. The result is the first index in that
    // range whose stop is not below the value, or first + count if there is none: with first 1 and
    // count 2, the value 9 gives 3. A count of 0 returns first.
    EXPECT_EQ(many.FindIndexFromValue(4.5, 0, 4), 2u);
    EXPECT_EQ(many.FindIndexFromValue(3.0, 0, 4), 1u); // a stop equal to x counts
    EXPECT_EQ(many.FindIndexFromValue(9.0, 0, 4), 4u);
    EXPECT_EQ(many.FindIndexFromValue(0.5, 2, 2), 2u);
    EXPECT_EQ(many.FindIndexFromValue(9.0, 1, 2), 3u);
    EXPECT_EQ(many.FindIndexFromValue(9.0, 3, 0), 3u);
    // The spans are seen as one flat array of start and stop pairs, so element 6 is the start of
    // span 3. An empty region gives a null pointer, which must not be indexed.
    const double* bounds = many;
    EXPECT_EQ(bounds[6], 6.0);
    EXPECT_EQ(static_cast<const double*>(CKQRegion()), nullptr);
}

TEST(Regions, OverlapOfRegionsNeedsACommonPart)
{
    const CKQRegion gapped = RegionOfSpans({{0, 1}, {5, 6}});
    // The span 2 to 3 lies inside the bounding span 0 to 6 but in its gap, so a test of the bounds
    // alone would be wrong. Both operand orders are tried.
    EXPECT_FALSE(gapped.Overlap(RegionOfSpans({{2, 3}})));
    EXPECT_FALSE(RegionOfSpans({{2, 3}}).Overlap(gapped));
    EXPECT_TRUE(gapped.Overlap(RegionOfSpans({{2, 3}, {5.5, 9}})));
    EXPECT_TRUE(gapped.Overlap(RegionOfSpans({{0.5, 0.7}})));
    EXPECT_FALSE(gapped.Overlap(RegionOfSpans({{7, 9}})));
    EXPECT_FALSE(gapped.Overlap(CKQRegion()));
}

TEST(Regions, EqualityCopiesAndShifts)
{
    const CKQRegion r = RegionOfSpans({{0, 1}, {2, 3}});
    CKQRegion copy(r);
    EXPECT_EQ(copy, r);
    // The reference makes source and destination the same object, and the assignment must not
    // clear the spans before reading them.
    const CKQRegion& sameCopy = copy;
    copy = sameCopy;
    EXPECT_EQ(copy, r);
    EXPECT_EQ(copy, RegionOfSpans({{0, 1 + 5e-10}, {2, 3}}));
    EXPECT_NE(copy, RegionOfSpans({{0, 1}, {2, 3.5}}));
    EXPECT_NE(copy, RegionOfSpans({{0, 3}}));
    // The region's bounding span is 0 to 3, but a region equals a span only when it has no gap.
    EXPECT_NE(r, CKQSpan(0, 3));
    EXPECT_EQ(RegionOfSpans({{0, 3}}), CKQSpan(0, 3));
    EXPECT_EQ(SpansOf(r >> 10.0), (Spans{{10, 11}, {12, 13}}));
    EXPECT_EQ((r >> 10.0).GetBoundingSpan(), CKQSpan(10, 13));
    EXPECT_EQ(SpansOf(r << 1.0), (Spans{{-1, 0}, {1, 2}}));

    EXPECT_EQ(SpansOf(r | CKQSpan(1, 2)), (Spans{{0, 3}}));
    EXPECT_EQ(SpansOf(r & RegionOfSpans({{0.5, 2.5}})), (Spans{{0.5, 1}, {2, 2.5}}));
    EXPECT_EQ(SpansOf(r - r), Spans{});
    // Each operator reads the right side while changing the left, and here both are one object.
    // Union and intersection must leave it as it was, and difference must empty it.
    CKQRegion self = r;
    const CKQRegion& same = self;
    self |= same;
    self &= same;
    EXPECT_EQ(self, r);
    self -= same;
    EXPECT_TRUE(self.IsEmpty());
}

// Random sequences of operations on integer spans agree with a model of unit cells.
TEST(Regions, RandomOperationsAgreeWithACellModel)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        CKQRegion region;
        regiontest::Cells model;
        for (const regiontest::Step& s : regiontest::RandomSteps(seed, 60)) {
            // Some steps carry inverted or empty spans, so the operators and the constructor from
            // a span also meet those inputs.
            const CKQSpan a(s.start, s.stop);
            CKQRegion other(a);
            other |= CKQSpan(s.start2, s.stop2);
            regiontest::ApplyToRegion(region, s, a, other);
            model = regiontest::Apply(model, s);
            // A mismatch ends the test at once, since the later steps build on this state and
            // would fail as well.
            ASSERT_EQ(SpansOf(region), regiontest::ExpectedSpans(model));
            ExpectWellFormed(region);
            // Points are taken at the middle of the cells, far from the edges where the tolerance
            // decides.
            for (int x = 0; x < regiontest::kCells; ++x)
                ASSERT_EQ(region.Hit(x + 0.5), model.test(static_cast<std::size_t>(x))) << x;
        }
    }
}

} // namespace
