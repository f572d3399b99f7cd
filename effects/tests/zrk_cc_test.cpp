// Colour-correction settings: the default record, every kind of parameter
// identifier, the curve and scale helpers, stored blobs and record comparison.
#include "zrk/cc_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

namespace zrkcc_test {
namespace {

// A constant time makes mod_date predictable. Without it the stamped record would differ from the
// stored golden image on each run.
constexpr std::int64_t kFixedTime = 1767225600;
std::int64_t fixedClock()
{
    return kFixedTime;
}

// Fixture giving a test a default record stamped with the fixed time. Tests either change params
// directly or copy it and use the untouched original as the baseline.
class CC : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock has to be swapped before CCInitParams, because that call stamps mod_date from
        // it. The returned clock is kept so that TearDown can put it back and later tests don't
        // inherit the fixed one.
        m_previous = CCSetClock(fixedClock);
        CCInitParams(&params);
    }
    void TearDown() override { CCSetClock(m_previous); }

    cc_params_t params;

private:
    CCClock m_previous = nullptr;
};

// Exposes the whole object representation, padding and reserved bytes included, so comparing two
// results is stricter than comparing fields. Bit patterns count here: a NaN matches an identical
// NaN, while 0.0 and -0.0 differ.
std::vector<std::uint8_t> bytesOf(const cc_params_t& p)
{
    const auto* b = reinterpret_cast<const std::uint8_t*>(&p);
    return {b, b + sizeof(p)};
}

// ---- The default record -------------------------------------------------

TEST_F(CC, InitParamsMatchesGoldenImage)
{
    std::ifstream in(TOVALINE_TEST_DATA "/cc_init_params.bin", std::ios::binary);
    ASSERT_TRUE(in);
    // The empty braces stand for a default-constructed iterator, which marks end of stream, so the
    // file is read to its last byte. Binary mode above prevents newline translation from altering
    // the image.
    const std::vector<std::uint8_t> golden{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(golden.size(), 4144u);
    EXPECT_EQ(bytesOf(params), golden);

    // These checks repeat parts of the image comparison field by field, so a mismatch names the
    // field instead of only dumping 4144 bytes. The tag is compared over four bytes, without a
    // terminator.
    EXPECT_EQ(std::memcmp(&params, "GMCC", 4), 0);
    EXPECT_EQ(params.mod_date, kFixedTime);
    EXPECT_EQ(params.mode, 5);
    EXPECT_EQ(params.range_highlights.count, 6);
    EXPECT_EQ(params.range_midtones.count, 7);
    EXPECT_EQ(params.range_shadows.points[5].x, 255.0);
    // The first natural colour (99, 68, 57): hue 11/255 of the circle, mirrored.
    EXPECT_DOUBLE_EQ(params.vector[6].in_hue, 360.0 - 11.0 / 255.0 * 360.0);
    EXPECT_DOUBLE_EQ(params.vector[6].in_sat, 68.0 / 255.0 * 100.0);
    // 78 is the HLS lightness of that colour, the mean of its largest and smallest components: (99
    // + 57) / 2.
    EXPECT_EQ(params.vector[6].in_lum, 78.0);
    EXPECT_EQ(params.vector[6].in_sat_min, 40.0);
}

TEST_F(CC, ClockIsInjected)
{
    CCSetClock([]() -> std::int64_t { return 42; });
    cc_params_t other;
    CCInitParams(&other);
    EXPECT_EQ(other.mod_date, 42);
    CCSetClock(fixedClock);
}

// ---- Identifiers --------------------------------------------------------

bool inAny(int id, std::initializer_list<std::pair<int, int>> ranges)
{
    // Both ends of a range are included, so a single identifier is written as a pair such as {1,
    // 1}.
    for (auto [a, b] : ranges)
        if (id >= a && id <= b)
            return true;
    return false;
}

// Every identifier of a record field reads back what it was given, and every
// unassigned identifier leaves the record alone and reads 0. Picker
// parameters and pick actions have tests of their own (zrk_cc_picker_test).
TEST_F(CC, EveryIdentifierReachesItsFieldOrNothing)
{
    // The loop runs one past 735, the last field identifier. With the two lists below, what
    // remains as unassigned is 0, 8, 692 to 711, and 736.
    for (int id = 0; id <= 736; ++id) {
        const bool pickerOrAction = inAny(id, {{1, 1},
                                               {3, 7},
                                               {9, 15},
                                               {55, 56},
                                               {59, 59},
                                               {74, 74},
                                               {77, 77},
                                               {92, 92},
                                               {95, 95},
                                               {110, 110},
                                               {113, 113},
                                               {214, 214},
                                               {261, 261},
                                               {269, 269},
                                               {277, 277},
                                               {285, 285},
                                               {293, 293},
                                               {301, 302},
                                               {659, 662}});
        if (pickerOrAction)
            continue;
        const bool field = id == 2 || inAny(id, {{16, 54},
                                                 {57, 58},
                                                 {60, 73},
                                                 {75, 76},
                                                 {78, 91},
                                                 {93, 94},
                                                 {96, 109},
                                                 {111, 112},
                                                 {114, 213},
                                                 {215, 260},
                                                 {262, 268},
                                                 {270, 276},
                                                 {278, 284},
                                                 {286, 292},
                                                 {294, 300},
                                                 {303, 466},
                                                 {467, 658},
                                                 {663, 691},
                                                 {712, 735}});
        // A fresh copy for each identifier keeps writes from piling up, so the byte comparison
        // below shows the effect of this one write.
        cc_params_t p = params;
        const double before = CCGetParam(id, &p);
        // Picks a value that differs from the current one yet is valid for flags too: a flag at 1
        // goes to 0, a flag at 0 goes to 1, and a mode of 5 goes to 6. Simply adding 1 to a set
        // flag would read back as 1 and look like no change.
        const double value = (before == 1.0) ? 0.0 : before + 1.0;
        CCSetParam(id, &p, value);
        if (field) {
            EXPECT_EQ(CCGetParam(id, &p), value) << id;
            // Reading back the right value isn't enough; the bytes must have changed too, which
            // proves the value was stored in the record.
            EXPECT_NE(bytesOf(p), bytesOf(params)) << id;
        } else {
            EXPECT_EQ(before, 0.0) << id;
            EXPECT_EQ(CCGetParam(id, &p), 0.0) << id;
            EXPECT_EQ(bytesOf(p), bytesOf(params)) << id;
        }
    }
}

TEST_F(CC, IdentifiersReachTheNamedFields)
{
    struct Case {
        int id;
        double value;
        double* field;
    };
    // The field pointers below point into the fixture's own record, so the setter must be given
    // that same record and not a copy. Curve identifiers run count, sixteen x values, then sixteen
    // y values: with the count at 114, 115 + 15 = 130 is the last x and 131 the first y. Vector
    // identifiers run in blocks of twelve, one per vector, so 503 + 11 is soft of vector 11.
    cc_params_t& p = params;
    const Case cases[] = {
        {30, 1.5, &p.luma_clip_low},
        {42, 2.5, &p.hsl[0].hue},
        {54, 3.5, &p.hsl[0].offset},
        {107, 4.5, &p.hsl[3].gamma},
        {58, 5.5, &p.cast[0].cast_amount},
        {111, 6.5, &p.cast[3].cast_hue},
        {130, 7.5, &p.range_highlights.points[15].x},
        {131, 8.5, &p.range_highlights.points[0].y},
        {212, 9.5, &p.range_shadows.points[15].y},
        {251, 10.5, &p.mix[2][3].percent},
        {436, 11.5, &p.tone[3].points[13].y},
        {503 + 11, 12.5, &p.vector[11].soft},
        {635, 13.5, &p.vector[0].in_lum},
        {658, 14.5, &p.vector[11].out_lum},
        {666, 15.5, &p.solarize_level},
        {683, 16.5, &p.gamma_rgb[3]},
        {691, 17.5, &p.extra_b[3]},
        {735, 18.5, &p.vector[11].invert},
    };
    for (const Case& c : cases) {
        CCSetParam(c.id, &params, c.value);
        EXPECT_EQ(*c.field, c.value) << c.id;
    }
    // These fields aren't doubles, so they can't go through the table's double pointers and are
    // checked one by one.
    CCSetParam(252, &params, 3);
    EXPECT_EQ(params.mix[2][3].source, 3);
    CCSetParam(406, &params, 5);
    EXPECT_EQ(params.tone[3].count, 5);
    CCSetParam(444 + 3, &params, 0x41);
    EXPECT_EQ(params.hsl[3].present, 0x41);
    CCSetParam(451, &params, 9);
    EXPECT_EQ(params.selected_vector, 9);
}

// Flags follow two different rules. Identifier 17 truncates first and then tests for nonzero, so
// 0.7 gives 0 and -1.0 gives 1. Identifier 218 tests for greater than zero, so 0.5 gives 1 and
// -1.0 gives 0. Curve counts are truncated and held within 0 to 16, the size of the point array,
// while plain doubles such as 30 pass through untouched, NaN included.
TEST_F(CC, SetterConvertsByKind)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        int id;
        double value;
        double expected;
    };
    // Integers truncate towards zero, saturate at the 32-bit limits and turn NaN into 0. Narrower
    // fields then keep just the low bits: 70000 - 65536 = 4464 for 16 bits, and 200 - 256 = -56
    // for 8 bits. That is why 1e300 ends up as -1 in them: it saturates to 0x7FFFFFFF, whose low
    // bits are all ones.
    const Case cases[] = {
        {24, 3.9, 3},
        {24, -3.9, -3},
        {24, 1e300, 2147483647.0},
        {24, -1e300, -2147483648.0},
        {24, nan, 0},
        {16, 70000, 4464},
        {16, -1.9, -1},
        {16, 1e300, -1},
        {46, 70000, 4464},
        {46, nan, 0},
        {439, 200, -56},
        {439, -128, -128},
        {439, 1e300, -1},
        {17, 0.5, 0},
        {17, -1.0, 1},
        {17, 0.7, 0},
        {17, nan, 0},
        {17, 1e300, 1},
        {218, -1.0, 0},
        {218, 0.5, 1},
        {218, nan, 0},
        {452, 3, 1},
        {453, -2, 0},
        {114, 20.0, 16},
        {114, 5.9, 5},
        {304, 20.0, 16},
        {372, -3, 0},
        {147, nan, 0},
        {30, nan, nan},
        {30, -1e300, -1e300},
    };
    for (const Case& c : cases) {
        cc_params_t p = params;
        CCSetParam(c.id, &p, c.value);
        const double got = CCGetParam(c.id, &p);
        // NaN compares unequal to itself, so that case needs its own check.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << c.id;
        else
            EXPECT_EQ(got, c.expected) << c.id << " <- " << c.value;
    }
    // Identifier 17 is the top bit, 0x80, and 19 is two places down, 0x20; together they make
    // 0xA0.
    CCSetParam(17, &params, 1);
    CCSetParam(19, &params, 1);
    EXPECT_EQ(params.section_enables, 0xA0); // bits count from the most significant
    // 460 is the sixth enable counted from 455, hence the sixth bit from the top, 0x04. The next
    // identifier moves on to the top bit of the following byte, so a byte takes six enables and
    // its two lowest bits stay out of this sequence.
    CCSetParam(460, &params, 1);
    EXPECT_EQ(params.vector_enables[0], 0x04);
    CCSetParam(461, &params, 1);
    EXPECT_EQ(params.vector_enables[1], 0x80);
}

// A level written past its neighbour is pulled back to a small distance from it, and the neighbour
// isn't pushed away. The first group's results fit neighbours at 288, 512 and 726 with a gap of 4:
// 292 = 288 + 4, 508 = 512 - 4, 516 = 512 + 4 and 722 = 726 - 4. Values already in order, such as
// 300 for 258, are kept.
TEST_F(CC, LevelsKeepTheirOrder)
{
    struct Case {
        int id;
        double value;
        double expected;
    };
    const Case cases[] = {
        {255, 600, 508}, {256, 100, 292}, {256, 800, 722}, {257, 400, 516}, {258, 300, 300},
        {260, 100, 516}, {287, 200, 106}, {288, 500, 500}, {289, -50, -16}, {297, 240, 240},
    };
    for (const Case& c : cases) {
        // The limits depend on the neighbouring levels, so a case must start from the defaults and
        // not from what the previous case wrote.
        cc_params_t p = params;
        CCSetParam(c.id, &p, c.value);
        EXPECT_EQ(CCGetParam(c.id, &p), c.expected) << c.id;
    }
}

// Writing the reserved value to an enable flag resets that vector's colours as a side effect and
// leaves the flag on. Identifier 460 is 455 + 5, which is why vector 5 is the one affected.
TEST_F(CC, VectorEnableRestoresOnTheReservedValue)
{
    CCSetParam(460, &params, 1);
    params.vector[5].in_hue = 7;
    params.vector[5].invert = 1;
    CCSetParam(460, &params, kCCRestoreVectorValue);
    EXPECT_EQ(params.vector[5].in_hue, 180);
    EXPECT_EQ(params.vector[5].invert, 1); // left as it was
    EXPECT_EQ(CCGetParam(460, &params), 1.0);
    CCSetParam(461, &params, 6403376.5);
    // What reads back is the flag, 1.0, and not the number that was written.
    EXPECT_EQ(CCGetParam(461, &params), 1.0);
}

// The predicates return 1 or 0, and the cases sit on the edges of their ranges: 15 against 16, and
// 634 against 635. The cast identifiers come in pairs 18 apart, one pair per colour group. Gamma
// covers one identifier in each of those groups plus every second one from 677 to 683.
TEST(CCPredicates, ClassifyIdentifiers)
{
    EXPECT_EQ(IsInertParam(15), 1);
    EXPECT_EQ(IsInertParam(-4), 1);
    EXPECT_EQ(IsInertParam(16), 0);
    EXPECT_EQ(IsSecondaryVectorParam(467), 1);
    EXPECT_EQ(IsSecondaryVectorParam(634), 1);
    EXPECT_EQ(IsSecondaryVectorParam(635), 0);
    for (int id : {57, 58, 75, 76, 93, 94, 111, 112})
        EXPECT_EQ(IsCastRemovalParam(id), 1);
    EXPECT_EQ(IsCastRemovalParam(59), 0);
    for (int id : {52, 71, 89, 107, 677, 679, 681, 683})
        EXPECT_EQ(IsGammaParam(id), 1);
    EXPECT_EQ(IsGammaParam(53), 0);
    // A null record reads as 0.0, the same answer an unassigned identifier gives, so callers can't
    // tell the two apart by the value.
    EXPECT_EQ(CCGetParam(30, nullptr), 0.0);
    CCSetParam(30, nullptr, 1.0); // nothing to write
}

// ---- Curves, vectors and scales ------------------------------------------

TEST(CCCurves, AddPointMergesWithinThree)
{
    curve_points_t curve{};
    curve.count = 2;
    curve.points[0] = {98, 40};
    curve.points[1] = {200, 60};
    // 100 is two away from the point at 98, so no point is added: the old x stays and y becomes
    // the mean, (40 + 50) / 2 = 45. The return value is the index of the point affected.
    EXPECT_EQ(CCAddCurvePoint(&curve, 100, 50, 1), 0);
    EXPECT_EQ(curve.points[0].x, 98);
    EXPECT_EQ(curve.points[0].y, 45);
    EXPECT_EQ(CCAddCurvePoint(&curve, 200, 10, 1), 1); // exact x replaces
    EXPECT_EQ(curve.points[1].y, 10);
    // 150 is too far from both points to merge, so it goes between them and the point at 200 moves
    // up to index 2.
    EXPECT_EQ(CCAddCurvePoint(&curve, 150, 1, 1), 1); // sorted into place
    EXPECT_EQ(curve.points[2].x, 200);
    // With sorting off, the new point lands at index 3 although its x is the smallest. The curve
    // is then no longer ordered by x.
    EXPECT_EQ(CCAddCurvePoint(&curve, 10, 1, 0), 3); // unsorted goes last
    EXPECT_EQ(curve.count, 4);

    curve_points_t highlights;
    CCInitHighlightCurve(&highlights);
    EXPECT_EQ(CCAddCurvePoint(&highlights, 1, 20, 1), 0);
    EXPECT_EQ(highlights.points[0].y, 20); // an end on the diagonal takes the value whole

    curve_points_t full{};
    // The points are all zero, so x 0 would match an existing one exactly. The expected -1 shows
    // that a full curve is refused before any merging is tried, and the comparison shows that
    // nothing was written.
    full.count = 16;
    const curve_points_t copy = full;
    EXPECT_EQ(CCAddCurvePoint(&full, 0, 5, 1), -1);
    EXPECT_EQ(std::memcmp(&full, &copy, sizeof(full)), 0);
    curve_points_t negative{};
    // A negative count is refused as well; used as an index it would reach in front of the point
    // array.
    negative.count = -3;
    EXPECT_EQ(CCAddCurvePoint(&negative, 0, 5, 1), -1);
}

TEST(CCCurves, DefaultVectors)
{
    cc_params_t p{};
    CCDefaultVector(2, &p);
    EXPECT_EQ(p.vector[2].in_hue, 0.0);
    CCDefaultVector(0, &p);
    EXPECT_EQ(p.vector[0].in_hue, 240.0);
    EXPECT_EQ(p.vector[0].in_sat, 50.0);
    EXPECT_EQ(p.vector[0].in_lum, 128.0);
    EXPECT_EQ(p.vector[0].in_sat_min, 10.0);
    // There are twelve vectors, 0 to 11. Indexes on either side of that range must leave the whole
    // record untouched.
    const cc_params_t before = p;
    CCDefaultVector(12, &p);
    CCDefaultVector(-1, &p);
    EXPECT_EQ(std::memcmp(&p, &before, sizeof(p)), 0);
    CCDefaultVector(10, &p); // (118, 112, 159)
    EXPECT_DOUBLE_EQ(p.vector[10].out_hue, 360.0 - 175.0 / 255.0 * 360.0);
    // The mean of the largest and smallest components is (159 + 112) / 2 = 135.5, and the expected
    // value drops the fraction.
    EXPECT_EQ(p.vector[10].out_lum, 135.0);
}

// The levels are passed as input and output pairs for black, grey and white. Gamma is the log of
// the output fraction over the log of the input fraction: grey 50 to 25 on a 0 to 100 scale gives
// ln 0.25 / ln 0.5 = 2. CalcGrayOut and CalcGrayIn apply that power and its inverse.
TEST(CCCurves, GammaAndGrey)
{
    EXPECT_NEAR(CalcGamma(288, 288, 512, 512, 726, 726), 1.0, 1e-12);
    // Grey input equal to black input makes the input fraction 0, which has no usable logarithm;
    // the result is then the neutral 1.0.
    EXPECT_EQ(CalcGamma(288, 288, 288, 512, 726, 726), 1.0);
    EXPECT_NEAR(CalcGamma(0, 0, 50, 25, 100, 100), 2.0, 1e-12);
    EXPECT_FLOAT_EQ(CalcGrayOut(2.0, 0, 0, 50, 100, 100), 25.0f);
    EXPECT_FLOAT_EQ(CalcGrayIn(2.0, 0, 0, 25, 100, 100), 50.0f);
    // Input 5 lies below black input 10 and gives black output 20; input 150 lies above white
    // input 100 and gives white output 200. The curve isn't extended beyond its ends.
    EXPECT_EQ(CalcGrayOut(2.0, 10, 20, 5, 100, 200), 20.0f);
    EXPECT_EQ(CalcGrayOut(2.0, 10, 20, 150, 100, 200), 200.0f);
}

// The second argument picks the direction: true converts as the function name reads, false
// converts back. For example, 512 becomes 16 + (512 - 288) * 219 / 438 = 128, and 235 goes back to
// 288 + 219 * 2 = 726.
TEST(CCScales, ConversionsAndLabels)
{
    EXPECT_EQ(CCScale::DoubledToMillivolts(288, true), 53.57142857142858);
    EXPECT_EQ(CCScale::DoubledToMillivolts(726, true), 714.2857142857143);
    EXPECT_EQ(CCScale::PercentToMillivolts(714.2857142857143, false), 100.0);
    EXPECT_EQ(CCScale::DoubledTo8Bit(512, true), 16 + 219.0 / 438.0 * 224.0);
    EXPECT_EQ(CCScale::DoubledTo8Bit(235, false), 726.0);
    EXPECT_EQ(CCScale::EightBitToPercent(200, false), 255.0); // clamped on the way back
    EXPECT_EQ(CCScale::OffsetToPercent(-200, false), -255.0);
    EXPECT_EQ(CCScale::DegreesToByte(180, true), 127.5);
    double black = 0, white = 0;
    CCScale::MillivoltRange(&black, &white);
    EXPECT_EQ(black, 53.57142857142858);
    EXPECT_EQ(white, 714.2857142857143);
    // True folds a hue into the signed range, false unfolds it to 0 to 360. Both -180 and 180
    // would unfold to exactly 180, so they land slightly to either side of it and remain
    // distinguishable.
    EXPECT_EQ(CCScale::Hue(270, true), -90);
    EXPECT_EQ(CCScale::Hue(-90, false), 270);
    EXPECT_EQ(CCScale::Hue(-180, false), 180.0000001);
    EXPECT_EQ(CCScale::Hue(180, false), 179.9999999);
    EXPECT_EQ(CCScale::FixedMinus230(5, true), -230);

    const char* expected[] = {"10 Bit", "8 Bit", "%", "IRE", "mVolts", "Deg.", "B/C", "Gamma", "Gamma"};
    for (std::int16_t i = 0; i < 9; ++i)
        EXPECT_STREQ(CCUnitLabel(&i), expected[i]);
    // Indexes past the end of the list share the last label, while a negative index or a null
    // pointer gives no label at all, so callers must be ready for null.
    const std::int16_t negative = -1, large = 300;
    EXPECT_STREQ(CCUnitLabel(&large), "Gamma");
    EXPECT_EQ(CCUnitLabel(&negative), nullptr);
    EXPECT_EQ(CCUnitLabel(nullptr), nullptr);
}

// ---- Blobs ----------------------------------------------------------------

// The blob table as the format defines it: blob identifier -> (parameter, type).
struct Row {
    int param;
    int type; // 1 boolean, 2 f64, 3 i16, 4 byte
};

// A row's position in the vector is its blob identifier, so the order of insertion is the format
// itself. Moving one line shifts every later identifier. Useful anchors: 40 is parameter 114, 73
// is 147, 106 is 180, 211 is 304 and 343 is 439.
std::vector<Row> blobTable()
{
    std::vector<Row> t;
    auto run = [&](int a, int b, int type) {
        for (int id = a; id <= b; ++id)
            t.push_back({id, type});
    };
    t.insert(t.end(), {{30, 2}, {31, 2}, {32, 1}, {33, 1}});
    for (int base : {41, 60, 78, 96}) {
        const int types[] = {2, 2, 3, 3, 2, 2, 2};
        for (int k = 0; k < 7; ++k)
            t.push_back({base + 2 * k + 1, types[k]});
    }
    // The casts follow each group in the stored order.
    std::vector<Row> groups(t.begin() + 4, t.end());
    // The groups were copied out first because a vector can't insert a range of its own elements.
    // The table is cut back to its first four rows and the groups return one at a time with their
    // casts, nine rows per group.
    t.resize(4);
    const int cast[] = {57, 75, 93, 111};
    for (int g = 0; g < 4; ++g) {
        t.insert(t.end(), groups.begin() + 7 * g, groups.begin() + 7 * g + 7);
        t.insert(t.end(), {{cast[g], 2}, {cast[g] + 1, 2}});
    }
    // The first curve's count, 114, travels as a double, unlike the counts at 147 and 180, which
    // are shorts.
    run(114, 146, 2);
    t.push_back({147, 3}), run(148, 179, 2);
    t.push_back({180, 3}), run(181, 212, 2);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k)
            t.insert(t.end(), {{216 + 13 * r + 3 * k, 2}, {217 + 13 * r + 3 * k, 3}, {218 + 13 * r + 3 * k, 1}});
    for (int l = 0; l < 6; ++l)
        run(255 + 8 * l, 260 + 8 * l, 2);
    for (int c : {304, 338, 372, 406})
        t.push_back({c, 3}), run(c + 1, c + 32, 2);
    run(439, 450, 4);
    t.push_back({451, 3});
    t.push_back({453, 1}), t.push_back({454, 1}), run(455, 478, 1);
    // From 479 to 622 the blocks of twelve alternate between doubles and booleans: 479 to 490 are
    // doubles, 491 to 502 booleans, 503 to 514 doubles again. From 623 on there are just doubles.
    for (int id = 479; id <= 658; ++id)
        t.push_back({id, (id < 623 && ((id - 479) / 12) % 2 == 1) ? 1 : 2});
    // 452 is stored here, after the vectors, and not next to 451 and 453, so the rows can't be
    // built as one ascending run.
    t.push_back({452, 1});
    t.push_back({709, 3});
    run(711, 723, 1);
    run(724, 735, 2);
    return t;
}

// Builds a packed blob: an 8-byte header of entry count, mode and date, then entries made of a
// 2-byte identifier and a value of 1, 2 or 8 bytes, with no padding.
class Blob {
public:
    // The count is whatever the caller claims and isn't tied to the entries added, which lets
    // tests promise more entries than they supply.
    Blob(std::int16_t num, std::int16_t mode, std::int32_t modDate) { put(&num, 2), put(&mode, 2), put(&modDate, 4); }
    // The type sets how many bytes are written and isn't checked against the table. A wrong type
    // for an identifier would shift everything after it.
    Blob& entry(std::uint16_t id, int type, double value)
    {
        put(&id, 2);
        if (type == 1) {
            const auto v = static_cast<std::uint8_t>(value);
            put(&v, 1);
        } else if (type == 2) {
            put(&value, 8);
        } else if (type == 3) {
            const auto v = static_cast<std::int16_t>(value);
            put(&v, 2);
        } else {
            const auto v = static_cast<std::int8_t>(value);
            put(&v, 1);
        }
        return *this;
    }
    Blob& raw(std::vector<std::uint8_t> more)
    {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    // Decodes from an allocation of exactly `length` bytes, so a read past it is caught.
    long decodeInto(ZRKCCParams& target, std::size_t length) const
    {
        auto exact = std::make_unique<std::uint8_t[]>(length ? length : 1);
        std::memcpy(exact.get(), bytes.data(), length);
        return target.InitializeFromBuffer(exact.get(), static_cast<short>(length));
    }
    long decodeInto(ZRKCCParams& target) const { return decodeInto(target, bytes.size()); }

    std::vector<std::uint8_t> bytes;

private:
    void put(const void* p, std::size_t n)
    {
        const auto* b = static_cast<const std::uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n); // the test host is little-endian, as the format is
    }
};

// Values are chosen to survive the trip through their stored type and to vary between rows, so
// that swapped rows show up. Blob identifier 40 gets 20.0 on purpose, to exceed the sixteen points
// a curve can hold.
double sampleValue(int blobId, const Row& row)
{
    switch (row.type) {
    case 1: return blobId % 3 == 0 ? 0 : 1;
    case 3: return (row.param >= 147) ? 7 : -(blobId % 200); // counts stay small
    case 4: return -128 + blobId % 5;
    default: return blobId == 40 ? 20.0 : 300.0 + blobId * 0.5;
    }
}

TEST_F(CC, BlobOfEveryRowDecodes)
{
    const std::vector<Row> table = blobTable();
    ASSERT_EQ(table.size(), 589u);
    // Negative mode and date check that both header fields are read as signed.
    Blob blob(589, -3, -7);
    cc_params_t expected = params;
    expected.mode = -3;
    expected.mod_date = -7;
    for (int id = 0; id < 589; ++id) {
        const double value = sampleValue(id, table[id]);
        blob.entry(static_cast<std::uint16_t>(id), table[id].type, value);
        // The expected record is built with the same setter, in the same order as the entries.
        // Order matters because the limits on a level depend on the levels already written.
        CCSetParam(table[id].param, &expected, value);
    }
    ZRKCCParams decoded;
    ASSERT_EQ(blob.decodeInto(decoded), kZRKResultOK);
    EXPECT_EQ(bytesOf(*decoded.GetCCParams()), bytesOf(expected));
    EXPECT_EQ(decoded.GetRawParam(114), 16.0); // the double count of 20 is clamped
    EXPECT_EQ(decoded.GetRawParam(147), 7.0);
    EXPECT_EQ(decoded.GetRawParam(30), 300.0);
}

TEST_F(CC, BlobQuirks)
{
    ZRKCCParams target;
    // num 0: the header only.
    ASSERT_EQ(Blob(0, 9, 123456).decodeInto(target), kZRKResultOK);
    cc_params_t expected = params;
    expected.mode = 9;
    expected.mod_date = 123456;
    EXPECT_EQ(bytesOf(*target.GetCCParams()), bytesOf(expected));

    // 709 and 711 are read and dropped; a later entry for the same field wins.
    Blob dropped(4, 5, 0);
    // Identifiers 563 and 564 are the rows for 709 and 711. Identifier 0 is parameter 30,
    // luma_clip_low, given twice so that 4.5 must replace 3.5.
    dropped.entry(563, 3, 77).entry(564, 1, 1).entry(0, 2, 3.5).entry(0, 2, 4.5);
    ASSERT_EQ(dropped.decodeInto(target), kZRKResultOK);
    expected = params;
    expected.mod_date = 0;
    expected.luma_clip_low = 4.5;
    EXPECT_EQ(bytesOf(*target.GetCCParams()), bytesOf(expected));

    // An identifier past the table ends decoding quietly, whatever follows.
    Blob later(3, 5, 0);
    // The raw pair is 0x024D in little-endian order, or 589, the first identifier past the table.
    // The stray byte and the third promised entry are ignored, yet the entry before them has taken
    // effect: -128 in a signed byte is 0x80.
    later.entry(343, 4, -128).raw({0x4D, 0x02}).raw({0xFF});
    ASSERT_EQ(later.decodeInto(target), kZRKResultOK);
    EXPECT_EQ(target.GetCCParams()->section_enables, 0x80);

    // Counts: 73 and 106 carry shorts; a tone-curve count of 20 stays inside the curve.
    Blob counts(3, 5, 0);
    counts.entry(73, 3, 3).entry(106, 3, 4).entry(211, 3, 20);
    ASSERT_EQ(counts.decodeInto(target), kZRKResultOK);
    EXPECT_EQ(target.GetCCParams()->range_midtones.count, 3);
    EXPECT_EQ(target.GetCCParams()->range_shadows.count, 4);
    EXPECT_EQ(target.GetCCParams()->tone[0].count, 16);

    // A negative num stops after the header.
    ASSERT_EQ(Blob(-1, 6, 1).decodeInto(target), kZRKResultOK);
    // Parameter 16 is the mode, so the header was applied although no entries were read.
    EXPECT_EQ(target.GetRawParam(16), 6.0);
}

TEST_F(CC, BadBlobsLeaveTheRecordWhole)
{
    ZRKCCParams target;
    Blob good(1, 5, 0);
    // This sets parameter 31, so the record differs from a default one. A failed decode that
    // merely reset the record would therefore be noticed.
    good.entry(1, 2, 200.0);
    ASSERT_EQ(good.decodeInto(target), kZRKResultOK);
    const std::vector<std::uint8_t> before = bytesOf(*target.GetCCParams());

    Blob cutValue(1, 5, 0);
    cutValue.entry(0, 2, 3.5);
    // Three entries are promised and one is supplied. That one is valid, so a decoder writing
    // straight into the target would leave 3.5 behind when it fails.
    Blob missingEntries(3, 5, 0);
    missingEntries.entry(0, 2, 3.5);
    struct Case {
        const Blob* blob;
        std::size_t length;
    };
    // cutValue is 18 bytes long: 8 of header, 2 of identifier, 8 of value. Length 14 stops halfway
    // through the value and length 9 after one byte of the identifier.
    const Case cases[] = {
        {&cutValue, 5},                         // header cut
        {&cutValue, 0},                         // nothing at all
        {&cutValue, cutValue.bytes.size() - 4}, // value cut
        {&cutValue, 9},                         // identifier cut
        {&missingEntries, missingEntries.bytes.size()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.blob->decodeInto(target, c.length), kZRKResultUnexpected) << c.length;
        EXPECT_EQ(bytesOf(*target.GetCCParams()), before);
    }
    // A negative length and a null buffer are reported with different codes, and neither may touch
    // the record.
    EXPECT_EQ(target.InitializeFromBuffer(good.bytes.data(), -1), kZRKResultInvalidArg);
    EXPECT_EQ(target.InitializeFromBuffer(nullptr, 20), kZRKResultUnexpected);
    EXPECT_EQ(bytesOf(*target.GetCCParams()), before);

    // NaN and huge values for a count travelling as a double.
    Blob nan(1, 5, 0);
    // The double count follows the setter's rules: NaN becomes 0 and 1e300 is held at 16, so the
    // count stays within the point array.
    nan.entry(40, 2, std::numeric_limits<double>::quiet_NaN());
    ASSERT_EQ(nan.decodeInto(target), kZRKResultOK);
    EXPECT_EQ(target.GetRawParam(114), 0.0);
    Blob huge(1, 5, 0);
    huge.entry(40, 2, 1e300);
    ASSERT_EQ(huge.decodeInto(target), kZRKResultOK);
    EXPECT_EQ(target.GetRawParam(114), 16.0);
}

TEST_F(CC, IsEqualComparesWhatTravels)
{
    CCParamObject object;
    cc_params_t other = object.params();
    EXPECT_TRUE(object.IsEqual(&other));
    EXPECT_FALSE(object.IsEqual(nullptr));
    // The date is carried in the blob header and not by a row, and a difference in it doesn't make
    // two records unequal.
    other.mod_date += 1000;
    other.aux_short = 3;       // reached by no blob row
    other.range_preview = 1;   // reached by no blob row
    other.reserved0[0] = 0xEE; // reserved
    EXPECT_TRUE(object.IsEqual(&other));
    // soft of vector 3 is parameter 506, which has a row, so this single change is enough to make
    // the records differ.
    other.vector[3].soft = 31;
    EXPECT_FALSE(object.IsEqual(&other));
    // Start again from an equal record; otherwise the changed soft value alone would explain the
    // next result.
    other = object.params();
    other.luma_clip_low = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(object.IsEqual(&other));
}

TEST_F(CC, WrapperCopiesWholeRecords)
{
    ZRKCCParams wrapper;
    EXPECT_EQ(wrapper.GetRawParam(16), 5.0);
    EXPECT_EQ(wrapper.GetRawParam(44), 100.0);
    EXPECT_EQ(wrapper.GetRawParam(213), 7.0);
    EXPECT_EQ(bytesOf(*wrapper.GetCCParams()), bytesOf(params));
    // The record sits at the very start of the wrapper, so both addresses are the same. A virtual
    // function or a member placed before it would break this.
    EXPECT_EQ(static_cast<const void*>(&wrapper), static_cast<const void*>(wrapper.GetCCParams()));

    cc_params_t changed = params;
    CCSetParam(30, &changed, 2.0);
    wrapper = changed;
    EXPECT_EQ(bytesOf(*wrapper.GetCCParams()), bytesOf(changed));
    ZRKCCParams copy(wrapper);
    EXPECT_EQ(copy.GetRawParam(30), 2.0);
    // Self-assignment must leave the contents as they were.
    copy = copy;
    EXPECT_EQ(copy.GetRawParam(30), 2.0);
}

} // namespace
} // namespace zrkcc_test
