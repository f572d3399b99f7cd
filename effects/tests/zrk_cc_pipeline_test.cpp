// Colour-correction matrices and the line routines, checked against values
// computed by hand or with plain floating-point colour maths.
#include "zrk/cc_pipeline.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace zrkccpipe_test {
namespace {

cc_params_t defaults()
{
    cc_params_t p;
    CCInitParams(&p);
    return p;
}

// Applies a 12-bit YCbCr matrix to an RGB colour in floating point.
void applyYCbCrStage(const cc_matrix_t& m, const double rgb[3], double out[3])
{
    double ycc[3], mixed[3];
    for (int r = 0; r < 3; ++r)
        ycc[r] = CCMatrix::kRGBToYCbCr.m[r][0] * rgb[0] + CCMatrix::kRGBToYCbCr.m[r][1] * rgb[1] +
                 CCMatrix::kRGBToYCbCr.m[r][2] * rgb[2];
    for (int r = 0; r < 3; ++r)
        mixed[r] = (m.m[r][0] * ycc[0] + m.m[r][1] * ycc[1] + m.m[r][2] * ycc[2] + m.m[r][3]) / 4096.0;
    for (int r = 0; r < 3; ++r)
        out[r] = CCMatrix::kYCbCrToRGB.m[r][0] * mixed[0] + CCMatrix::kYCbCrToRGB.m[r][1] * mixed[1] +
                 CCMatrix::kYCbCrToRGB.m[r][2] * mixed[2];
}

TEST(CCMatrix, ConversionConstantsComposeToIdentity)
{
    EXPECT_EQ(CCMatrix::kRGBToYCbCr12.m[0][0], 1225);
    EXPECT_EQ(CCMatrix::kRGBToYCbCr12.m[0][1], 2404);
    EXPECT_EQ(CCMatrix::kRGBToYCbCr12.m[0][2], 467);
    // The 12-bit rows are the floating BT.601 rows times 4096, rounded.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(CCMatrix::kRGBToYCbCr12.m[r][c], std::lround(CCMatrix::kRGBToYCbCr.m[r][c] * 4096));
            EXPECT_EQ(CCMatrix::kYCbCrToRGB12.m[r][c], std::lround(CCMatrix::kYCbCrToRGB.m[r][c] * 4096));
            EXPECT_NEAR(CCMatrix::kRGBToYCbCr11.m[r][c], CCMatrix::kRGBToYCbCr.m[r][c] * 2048, 1.0);
        }
    for (int order = 0; order < 2; ++order) {
        cc_matrix_t m = order ? CCMatrix::kRGBToYCbCr12 : CCMatrix::kYCbCrToRGB12;
        CCMatrix::Compose(order ? CCMatrix::kYCbCrToRGB12 : CCMatrix::kRGBToYCbCr12, m, 12);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(m.m[r][c], CCMatrix::kIdentity12.m[r][c], 1) << order << r << c;
    }
    // Offsets compose through the left matrix and round half away from zero.
    cc_matrix_t right{{{4096, 0, 0, 3}, {0, 4096, 0, -3}, {0, 0, 4096, 0}}};
    const cc_matrix_t half{{{2048, 0, 0, 10}, {0, 2048, 0, 0}, {0, 0, 2048, 0}}};
    CCMatrix::Compose(half, right, 12);
    EXPECT_EQ(right.m[0][0], 2048);
    EXPECT_EQ(right.m[0][3], 12); // 10 + 1.5 rounds to 12
    EXPECT_EQ(right.m[1][3], -2); // -1.5 rounds to -2

    cc_matrix_t reduced{{{4097, -4097, 3, -3}, {1, -1, 0, 0}, {0, 0, 0, 0}}};
    CCMatrix::Reduce(reduced, 1);
    const cc_matrix_t expected{{{2049, -2049, 2, -2}, {1, -1, 0, 0}, {0, 0, 0, 0}}};
    EXPECT_EQ(std::memcmp(&reduced, &expected, sizeof expected), 0);
}

TEST(CCMatrix, StagesFromSettings)
{
    cc_params_t p = defaults();
    cc_matrix_t m{};
    EXPECT_FALSE(CCMatrix::MasterHueSat(&p, m));
    for (int id : {17, 21, 25, 41, 43})
        CCSetParam(id, &p, 1);
    CCSetParam(42, &p, 180);
    CCSetParam(44, &p, 100);
    ASSERT_TRUE(CCMatrix::MasterHueSat(&p, m));
    const cc_matrix_t rotated{{{4096, 0, 0, 0}, {0, -4096, 0, 0}, {0, 0, -4096, 0}}};
    EXPECT_EQ(std::memcmp(&m, &rotated, sizeof m), 0);

    cc_params_t q = p;
    CCSetParam(32, &p, 1);
    CCSetParam(32, &q, 1);
    EXPECT_FALSE(CCMatrix::ChromaInversion(&p, &q, m));
    CCSetParam(32, &q, 0);
    ASSERT_TRUE(CCMatrix::ChromaInversion(&p, &q, m));
    EXPECT_EQ(std::memcmp(&m, &CCMatrix::kChromaNegation12, sizeof m), 0);

    // A lone inverted red term: R' = 251 - R, green and blue kept.
    cc_params_t mix = defaults();
    CCSetParam(18, &mix, 1);
    CCSetParam(215, &mix, 1);
    CCSetParam(218, &mix, 1);
    ASSERT_TRUE(CCMatrix::ChannelMixer(&mix, false, m));
    for (const auto& rgb : {std::array<double, 3>{200, 100, 50}, std::array<double, 3>{16, 235, 128}}) {
        double out[3];
        applyYCbCrStage(m, rgb.data(), out);
        EXPECT_NEAR(out[0], 251 - rgb[0], 0.3);
        EXPECT_NEAR(out[1], rgb[1], 0.3);
        EXPECT_NEAR(out[2], rgb[2], 0.3);
    }
    CCSetParam(213, &mix, 1);
    EXPECT_FALSE(CCMatrix::ChannelMixer(&mix, true, m));

    // Equal input bounds: slope 0, a constant output.
    cc_params_t levels = defaults();
    CCSetParam(19, &levels, 1);
    CCSetParam(294, &levels, 1);
    CCSetParam(295, &levels, 100);
    CCSetParam(297, &levels, 100);
    levels.levels[5].in_low = levels.levels[5].in_high = 100; // the setter keeps bounds apart
    levels.levels[5].out_low = 20;
    levels.levels[5].out_high = 200;
    std::int32_t low = 0, high = 255;
    ASSERT_TRUE(CCMatrix::LevelsCodeValue(&levels, m, low, high));
    EXPECT_EQ(m.m[0][0], 0);
    EXPECT_EQ(m.m[0][3], 200 * 4096);
    EXPECT_EQ(low, 20);
    EXPECT_EQ(high, 200);
}

std::unique_ptr<cc_pipeline_t> resetPipeline()
{
    auto p = std::make_unique<cc_pipeline_t>();
    CCResetPipeline(p.get());
    return p;
}

TEST(CCLines, ResetClipAndClampStages)
{
    auto p = resetPipeline();
    // Channel tables: the 8-bit value v at 256 + 2v, black 256, white 766.
    EXPECT_EQ(p->range.count, 1024);
    EXPECT_EQ(p->range.span, 511);
    EXPECT_EQ(p->range.black, 256);
    EXPECT_EQ(p->range.low, 256);
    EXPECT_EQ(p->range.high, 766);
    EXPECT_EQ(p->tables[2][700], 700);
    EXPECT_EQ(p->chroma[0][17], 8192);
    EXPECT_EQ(p->chroma[1][17], 0);
    std::vector<std::uint8_t> line = {255, 255, 255, 7, 100, 120, 90, 9, 0, 0, 0, 3};
    const auto original = line;
    CCProcessRGBLine(line.data(), 3, p.get(), nullptr);
    EXPECT_EQ(line, original);

    p->clip_on = 1;
    p->clip_low = 16;
    p->clip_high = 235;
    CCProcessRGBLine(line.data(), 3, p.get(), nullptr);
    EXPECT_EQ(line, (std::vector<std::uint8_t>{235, 235, 235, 7, 100, 120, 90, 9, 16, 16, 16, 3}));

    // A first-matrix result of 1024 or more gives 1023, a negative one 0.
    auto q = resetPipeline();
    q->first_on = q->tables_on = 1;
    q->first = cc_matrix_t{{{0, 0, 0, 1024 * 1024}, {0, 0, 0, -4096}, {0, 0, 0, 2000 * 1024}}};
    for (auto& table : q->tables) {
        std::fill(std::begin(table), std::end(table), 60);
        table[0] = 10;
        table[1023] = 200;
    }
    std::uint8_t px[4] = {1, 2, 3, 4};
    CCProcessRGBLine(px, 1, q.get(), nullptr);
    EXPECT_EQ(px[0], 200);
    EXPECT_EQ(px[1], 10);
    EXPECT_EQ(px[2], 200);
    EXPECT_EQ(px[3], 4);
}

TEST(CCLines, ChromaReplacementAndYCbCrPairs)
{
    auto p = resetPipeline();
    std::vector<std::uint8_t> grey(kCCChromaTableBytes, 128);
    std::uint8_t px[8] = {200, 100, 50, 1, 0, 255, 0, 2};
    CCProcessRGBLine(px, 2, p.get(), grey.data());
    // Grey at the rounded luma of each pixel: 124.2 and 149.7.
    EXPECT_EQ(px[0], 124);
    EXPECT_EQ(px[1], 124);
    EXPECT_EQ(px[2], 124);
    EXPECT_EQ(px[3], 1);
    EXPECT_EQ(px[4], 150);
    EXPECT_EQ(px[5], 150);
    EXPECT_EQ(px[6], 150);

    // Luma out = Y + (Cr - 128) shows which chroma each pixel used: the second
    // pixel of a pair takes the mean of its pair's and the next pair's; the
    // last pair uses its own. Cb and Cr pass through.
    auto q = resetPipeline();
    q->first_on = q->tables_on = q->second_on = 1;
    q->first = cc_matrix_t{{{2048, 0, 2048, 256 * 1024}, {0, 2048, 0, 512 * 1024}, {0, 0, 2048, 512 * 1024}}};
    q->second = cc_matrix_t{{{2048, 0, 0, 0}, {0, 2048, 0, -256 * 2048}, {0, 0, 2048, -256 * 2048}}};
    q->table_offset = -256;
    std::uint8_t ycc[8] = {50, 100, 60, 140, 70, 110, 80, 150};
    CCProcessYCbCrLine(ycc, 4, q.get());
    const std::uint8_t expected[8] = {62, 100, 77, 140, 92, 110, 102, 150};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(ycc[i], expected[i]) << i;

    // An odd count: the lone last pixel (Y and Cb) takes the Cr before it and
    // nothing past the line is read or written (the sanitizer watches the
    // heap buffer).
    auto odd = std::make_unique<std::uint8_t[]>(6);
    const std::uint8_t oddLine[6] = {50, 100, 60, 140, 70, 110};
    std::memcpy(odd.get(), oddLine, 6);
    CCProcessYCbCrLine(odd.get(), 3, q.get());
    const std::uint8_t oddExpected[6] = {62, 100, 72, 140, 82, 110};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(odd[i], oddExpected[i]) << i;
    // The Cr it borrows is the one read, not the corrected one.
    auto shifted = resetPipeline();
    *shifted = *q;
    shifted->second.m[2][3] += 20 * 4096; // corrected Cr 20 higher
    const std::uint8_t shiftedLine[6] = {50, 100, 60, 140, 70, 110};
    std::memcpy(odd.get(), shiftedLine, 6);
    CCProcessYCbCrLine(odd.get(), 3, shifted.get());
    EXPECT_EQ(odd[3], 160);
    EXPECT_EQ(odd[4], 82);
}

constexpr cc_table_range_t kVideo8{256, 220, 16, 16, 235};

TEST(CCTable, GroupToneCases)
{
    cc_params_t p = defaults();
    CCTable::Table t;
    const CCTable::GroupIds master = CCTable::GroupIdsOf(41, true);
    EXPECT_FALSE(CCTable::GroupTone(kVideo8, &p, master, t));
    for (int i = 16; i < 256; ++i) // below black the sampling truncates towards zero
        ASSERT_EQ(t[i], i);

    CCSetParam(47, &p, 1); // contrast present
    CCSetParam(48, &p, 100);
    EXPECT_TRUE(CCTable::GroupTone(kVideo8, &p, master, t));
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(t[i], i < 126 ? 16 : 235) << i;

    cc_params_t g = defaults();
    CCSetParam(49, &g, 1);
    CCSetParam(50, &g, 0); // gain 0
    CCSetParam(45, &g, 1);
    CCSetParam(46, &g, 10); // brightness 10 x 1.175
    EXPECT_TRUE(CCTable::GroupTone(kVideo8, &g, master, t));
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(t[i], 44) << i; // 16 + 16 + 11.75, rounded
    // A switched-off group reads nothing.
    EXPECT_FALSE(CCTable::GroupTone(kVideo8, &g, CCTable::GroupIdsOf(41, false), t));

    // Gamma 2 bends the line through its ends: the middle of 16..235 goes
    // to 16 + 219 x 0.5^0.5.
    cc_params_t gamma = defaults();
    CCSetParam(51, &gamma, 1);
    CCSetParam(52, &gamma, 2.0);
    CCTable::GroupTone(kVideo8, &gamma, master, t);
    EXPECT_EQ(t[16], 16);
    EXPECT_NEAR(t[125], 16 + 219 * std::sqrt(109.0 / 219.0), 1.0);
    EXPECT_EQ(t[235], 235);
}

TEST(CCTable, FixedTablesAndArithmetic)
{
    CCTable::Table t;
    const cc_table_range_t one{256, 1, 0, 0, 0};
    std::fill(std::begin(t), std::end(t), 7);
    CCTable::Identity(kCCChannelRange, t);
    CCTable::Doubling(one, t);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[1], 1);

    // Index 256 + 2v: doubling takes v to 2v, inversion swaps 16 and 235.
    CCTable::Doubling(kCCChannelRange, t);
    EXPECT_EQ(t[256 + 2 * 100], 256 + 4 * 100);
    EXPECT_EQ(t[256], 256);
    CCTable::Inversion(kCCChannelRange, t);
    EXPECT_EQ(t[256 + 32], 256 + 470);
    EXPECT_EQ(t[256 + 470], 256 + 32);
    EXPECT_EQ(t[256 + 2 * 128], 256 + 2 * 123); // 251 - 128

    cc_levels_t levels{288, 288, 512, 512, 726, 726};
    CCTable::Levels(kCCChannelRange, levels, t);
    for (int i = 288; i <= 726; ++i)
        ASSERT_EQ(t[i], i);
    // The middle of 288..726 sent to a quarter: a square law.
    levels.in_mid = 507;
    levels.out_mid = 288 + 438 * 0.25;
    CCTable::Levels(kCCChannelRange, levels, t);
    EXPECT_NEAR(t[507], 397.5, 0.5);
    EXPECT_NEAR(t[398], 288 + 438 * (110.0 / 438) * (110.0 / 438), 1.0);
    EXPECT_EQ(t[726], 726);

    CCTable::Table w, sum;
    std::int32_t acc[kCCTableSize] = {};
    std::fill(std::begin(w), std::end(w), 0);
    acc[100] = 400;
    CCTable::Combine(kVideo8, acc, w, sum);
    EXPECT_EQ(sum[100], 102); // identity plus 400 / 200
    EXPECT_EQ(sum[50], 50);

    std::int32_t off[3];
    EXPECT_FALSE(CCTable::CastOffsets(false, 0, 100, off));
    ASSERT_TRUE(CCTable::CastOffsets(true, 0, 100, off));
    EXPECT_EQ(off[0], 65535 - 32768);
    EXPECT_EQ(off[1], -32768);
    EXPECT_EQ(off[2], -32768);
    CCTable::Table r, g, b;
    CCTable::Identity(kCCChannelRange, r);
    CCTable::Identity(kCCChannelRange, g);
    CCTable::Identity(kCCChannelRange, b);
    CCTable::OffsetsOntoTables(kCCChannelRange, off, r, g, b);
    EXPECT_EQ(r[400], 400 + 255);
    EXPECT_EQ(g[400], 400 - 254); // -255 + 0.5 truncates towards zero
    EXPECT_EQ(r[1000], 1023);
    EXPECT_EQ(g[100], 0);

    CCTable::Table dst, src;
    for (int i = 0; i < kCCTableSize; ++i) {
        dst[i] = static_cast<std::uint16_t>(kCCTableSize - 1 - i);
        src[i] = static_cast<std::uint16_t>(i / 2);
    }
    dst[0] = 5000; // out of range: the last entry
    CCTable::Compose(kCCChannelRange, dst, src);
    EXPECT_EQ(dst[0], 511);
    EXPECT_EQ(dst[1], 511);
    EXPECT_EQ(dst[1023], 0);
}

TEST(CCTable, CurvesWithTooManyPointsStayInTheRecord)
{
    curve_points_t curve{};
    curve.count = 200; // more than the record holds
    for (int k = 0; k < 16; ++k)
        curve.points[k] = curve_point_t{256.0 + 34 * k, 256.0 + 34 * k};
    CCTable::Table t;
    CCTable::ToneCurve(kCCChannelRange, curve, t);
    EXPECT_EQ(t[256 + 34 * 5], 256 + 34 * 5);
}

} // namespace
} // namespace zrkccpipe_test
