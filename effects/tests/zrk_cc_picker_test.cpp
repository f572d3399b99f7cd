// The colour pickers: picker parameters, the sample history, the colour-match
// helpers and the pick actions the setter runs.
#include "zrk/cc_picker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace zrkccpick_test {
namespace {

std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return r | g << 8 | b << 16;
}

class Picker : public ::testing::Test {
protected:
    void SetUp() override
    {
        picker = CCPickerState();
        CCInitPicker(picker);
        CCInitParams(&params);
    }
    void TearDown() override { CCInitPicker(picker); }

    // Both colours as grey levels on the doubled scale.
    void pick(double first, double second)
    {
        for (int id : {10, 11, 12})
            CCSetParam(id, &params, first);
        for (int id : {13, 14, 15})
            CCSetParam(id, &params, second);
    }

    cc_picker_t* picker = nullptr;
    cc_params_t params;
};

TEST_F(Picker, ParametersReachThePickerState)
{
    EXPECT_EQ(CCGetParam(3, &params), 1.0);
    EXPECT_EQ(CCGetParam(5, &params), 9.0);
    EXPECT_EQ(CCGetParam(10, &params), 288.0);
    CCSetParam(6, &params, 13.9);
    EXPECT_EQ(picker->hsl_pick, 13);
    CCSetParam(14, &params, 500.5);
    EXPECT_EQ(picker->samples[3][0], 500.5); // second green
    CCSetParam(9, &params, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(CCGetParam(9, &params), 1.0);
    CCSetPickerParam(8, 40);
    EXPECT_EQ(CCGetPickerParam(8), 40.0);
    EXPECT_STREQ(CCObjectName(1), "_CC_PARAM_OBJ_SRC");
    EXPECT_STREQ(CCObjectName(0), "_CC_PARAM_OBJ_PRG");
}

TEST_F(Picker, SampleHistoryKeepsTwoThousand)
{
    for (int i = 0; i < 2000; ++i) {
        PushSample(10);
        CCSetParam(10, &params, i);
    }
    EXPECT_EQ(picker->first_count, 2000);
    EXPECT_EQ(picker->samples[0][1999], 0.0);
    PushSample(10);
    CCSetParam(10, &params, 5000);
    EXPECT_EQ(picker->first_count, 2000);
    EXPECT_EQ(picker->samples[0][0], 5000.0);
    EXPECT_EQ(picker->samples[0][1], 1999.0);
    EXPECT_EQ(picker->samples[0][1999], 1.0); // the oldest (0) dropped
    EXPECT_EQ(picker->second_count, 0);
    ResetSamples(10);
    EXPECT_EQ(picker->first_count, 0);
}

TEST(ColourMatch, DifferencesAndNaturalMatch)
{
    double h, s, l;
    // Greys keep a trace of blue difference (the Cb row sums to 1e-6): below
    // the magnitude floor of 1.
    CCColorDifference(rgb(50, 50, 50), rgb(80, 80, 80), true, &h, &s, &l);
    EXPECT_NEAR(h, 0.0, 1e-9);
    EXPECT_EQ(s, 1.0);
    EXPECT_NEAR(l, 30.0, 1e-9);
    // Chroma magnitudes 5 and 40 (scaled greys cancel): the ratio stops at 4.
    CCColorDifference(rgb(110, 100, 100), rgb(180, 100, 100), true, &h, &s, &l);
    EXPECT_NEAR(h, 0.0, 1e-4);
    EXPECT_EQ(s, 4.0);
    // Red to blue: atan2(Cb, Cr) moves from the red axis to the blue one.
    CCColorDifference(rgb(255, 0, 0), rgb(0, 0, 255), true, &h, &s, &l);
    EXPECT_NEAR(h, std::atan2(0.511416, -0.083169) - std::atan2(-0.172588, 0.511416), 1e-9);

    std::uint8_t out[3];
    CCNaturalMatch(rgb(100, 100, 100), rgb(120, 100, 100), 2, out);
    EXPECT_EQ(out[0], 120);
    CCNaturalMatch(rgb(0, 100, 100), rgb(120, 90, 80), 1, out);
    EXPECT_EQ(rgb(out[0], out[1], out[2]), rgb(120, 90, 80));
    // Type 1 carries the target's channel ratios onto the source: source
    // (100, 50, 150), target (60, 60, 120): red 100 x (60/80) / (100/100).
    CCNaturalMatch(rgb(100, 50, 150), rgb(60, 60, 120), 1, out);
    EXPECT_EQ(out[0], 75);
    EXPECT_EQ(out[1], 75);
    EXPECT_EQ(out[2], 150);

    const std::uint16_t table[5] = {0, 2, 2, 2, 5};
    EXPECT_EQ(CCClosestIndex(0, 2, table, 5), 2);
    EXPECT_EQ(CCClosestIndex(3, 2, table, 3), 9999);
    EXPECT_EQ(CCClosestIndex(0, 4, table, 5), 4);

    // Equal colours: the difference matrix is the identity in percent.
    cc_fmatrix_t m;
    CCDifferenceMatrix(0.0, 1.0, 0.0, 1, &m);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(m.m[r][c], r == c ? 100.0 : 0.0, 0.01) << r << c;
    CCDifferenceMatrix(1.0, 2.0, 10.0, 2, &m); // red only: green and blue rows kept
    EXPECT_EQ(m.m[1][1], 100.0);
    EXPECT_EQ(m.m[2][2], 100.0);
    EXPECT_EQ(m.m[1][0], 0.0);
}

TEST_F(Picker, ToneCurveInversion)
{
    std::uint8_t out[3];
    CCInvertToneCurves(rgb(10, 100, 200), &params, out);
    EXPECT_EQ(rgb(out[0], out[1], out[2]), rgb(10, 100, 200));
    // A red curve that halves (doubled-scale indices): red 100 came from 200;
    // entries 655 and 656 both hold 456 and the run's middle is taken.
    params.tone[1].count = 2;
    params.tone[1].points[1] = curve_point_t{766, 511};
    params.curves_present = 0x40;
    CCInvertToneCurves(rgb(100, 100, 100), &params, out);
    EXPECT_EQ(out[0], 199);
    EXPECT_EQ(out[1], 100);
}

TEST_F(Picker, ColourMatchFillsTheChannelTables)
{
    auto pipe = std::make_unique<cc_pipeline_t>();
    CCResetPipeline(pipe.get());
    pipe->first_on = pipe->clip_on = 1;
    CCColorMatch(picker, pipe.get());
    EXPECT_EQ(pipe->table_offset, -256);
    EXPECT_FALSE(pipe->first_on || pipe->tables_on || pipe->clip_on || pipe->second_on || pipe->chroma_on);

    // First colour grey 512 (128 in 8 bits), second grey 600 (172).
    PushSample(10);
    PushSample(13);
    pick(512, 600);
    CCColorMatch(picker, pipe.get());
    ASSERT_TRUE(pipe->tables_on);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(pipe->tables[c][128], 172) << c;
        EXPECT_EQ(pipe->tables[c][0], 0);
        EXPECT_EQ(pipe->tables[c][255], 255);
    }
    std::uint8_t px[4] = {128, 128, 128, 9};
    CCProcessRGBLine(px, 1, pipe.get(), nullptr);
    EXPECT_EQ(px[0], 172);
    EXPECT_EQ(px[3], 9);
}

TEST_F(Picker, LevelsAndGroupPicks)
{
    pick(300, 200);
    CCSetParam(261, &params, 0); // levels pick, record 0, grey point
    EXPECT_EQ(params.levels[0].in_mid, 300.0);
    EXPECT_EQ(params.levels[0].out_mid, 292.0);
    EXPECT_EQ(picker->result[0], 1);

    const cc_params_t before = params;
    CCLevelsPick(&params, 4, picker);
    EXPECT_EQ(std::memcmp(&before, &params, sizeof params), 0);

    picker->hsl_pick = 20;
    params.hsl[0].present = 0xFF;
    CCSetParam(55, &params, 0);
    EXPECT_EQ(params.hsl[0].present, 0);
    EXPECT_EQ(params.hsl[0].hue, before.hsl[0].hue);
    EXPECT_EQ(params.hsl[0].offset, before.hsl[0].offset);

    picker->hsl_pick = 11;
    pick(500, 500);
    CCSetParam(74, &params, 0);
    EXPECT_EQ(params.hsl[1].present, 0x80 | 0x40 | 0x02);
    EXPECT_EQ(params.hsl[1].hue, 0.0);
    EXPECT_EQ(params.hsl[1].saturation, 100.0);
    EXPECT_EQ(params.hsl[1].offset, 0.0);
    picker->hsl_pick = 14;
    pick(288, 726); // black to white: the full luma swing
    CCSetParam(92, &params, 0);
    EXPECT_EQ(params.hsl[2].present, 0x02);
    EXPECT_NEAR(params.hsl[2].offset, 219.0, 1e-3);
}

TEST_F(Picker, CastAndMixerPicks)
{
    pick(500, 500);
    CCSetParam(59, &params, 0);
    EXPECT_EQ(params.cast[0].cast_amount, 0.0);
    // The second colour redder than the first: a red cast.
    pick(500, 500);
    CCSetParam(13, &params, 600);
    picker->cast_group = 19;
    params.cast_present = 0;
    CCSetParam(56, &params, 0);
    EXPECT_EQ(params.cast_present, 0x40);
    EXPECT_GT(params.cast[1].cast_amount, 0.0);
    EXPECT_NEAR(params.cast[1].cast_hue, 0.0, 1e-9);

    pick(400, 400);
    CCSetParam(214, &params, 0);
    EXPECT_EQ(params.mix_rows_present, 0xE0);
    for (int r = 0; r < 3; ++r)
        for (int t = 0; t < 4; ++t) {
            EXPECT_NEAR(params.mix[r][t].percent, r == t ? 100.0 : 0.0, 0.01);
            EXPECT_EQ(params.mix[r][t].source, t < 3 ? t + 1 : 7);
        }
    EXPECT_EQ(picker->result[0], -1);
}

TEST_F(Picker, CurvePicks)
{
    pick(400, 500);
    picker->channels = 2; // red only
    CCSetParam(302, &params, 0);
    EXPECT_EQ(params.curves_present, 0x40);
    EXPECT_EQ(params.tone[1].count, 3);
    EXPECT_EQ(picker->result[1], 1);
    EXPECT_EQ(params.tone[1].points[1].x, 400.0); // no curve yet: the first colour as picked
    EXPECT_EQ(params.tone[1].points[1].y, 500.0);
    EXPECT_EQ(picker->samples[0][0], 400.0); // restored after the pick

    // A full curve refuses the point and keeps its presence bit clear.
    cc_params_t full;
    CCInitParams(&full);
    full.tone[2].count = 16;
    for (int k = 0; k < 16; ++k)
        full.tone[2].points[k] = curve_point_t{256.0 + 30 * k, 256.0 + 30 * k};
    picker->channels = 3;
    picker->keep_first = 1;
    pick(300, 320);
    CCSetParam(302, &full, 0);
    EXPECT_EQ(picker->result[2], -1);
    EXPECT_EQ(full.curves_present & 0x20, 0);
}

} // namespace
} // namespace zrkccpick_test
