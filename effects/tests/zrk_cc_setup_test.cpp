// Pipelines compiled from pairs of settings records, run over fixture lines
// and compared with plain floating-point colour maths or hand-worked levels.
#include "zrk/cc_picker.h"
#include "zrk/cc_pipeline.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace zrkccsetup_test {
namespace {

using Rgb = std::array<int, 3>;

// Moderate colours: no channel clips on the way through.
const Rgb kFixture[] = {{120, 100, 80}, {60, 140, 90},  {100, 100, 160}, {128, 128, 128},
                        {170, 90, 90},  {90, 150, 170}, {140, 120, 60},  {75, 80, 110}};

struct Layers {
    cc_params_t l0, l1;
    Layers()
    {
        CCInitParams(&l0);
        CCInitParams(&l1);
    }
};

std::unique_ptr<cc_pipeline_t> compile(const Layers& layers, bool rgb)
{
    auto p = std::make_unique<cc_pipeline_t>();
    CCSetupPipeline(&layers.l0, &layers.l1, p.get(), rgb);
    return p;
}

std::vector<std::uint8_t> rgbLine(const std::vector<Rgb>& colours)
{
    std::vector<std::uint8_t> line;
    for (const Rgb& c : colours)
        line.insert(line.end(), {std::uint8_t(c[0]), std::uint8_t(c[1]), std::uint8_t(c[2]), 0xA5});
    return line;
}

std::vector<Rgb> run(const cc_pipeline_t& p, const std::vector<Rgb>& colours)
{
    std::vector<std::uint8_t> line = rgbLine(colours);
    CCProcessRGBLine(line.data(), static_cast<std::uint16_t>(colours.size()), &p, nullptr);
    std::vector<Rgb> out;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        EXPECT_EQ(line[4 * i + 3], 0xA5);
        out.push_back({line[4 * i], line[4 * i + 1], line[4 * i + 2]});
    }
    return out;
}

// Rotates the chroma of an RGB colour by degrees (and scales it) in floating
// point: Cb' = cos Cb + sin Cr, Cr' = -sin Cb + cos Cr.
Rgb rotated(const Rgb& c, double degrees, double gain = 1.0)
{
    const double r = c[0], g = c[1], b = c[2];
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    const double cb = -0.172588 * r - 0.338827 * g + 0.511416 * b;
    const double cr = 0.511416 * r - 0.428247 * g - 0.083169 * b;
    const double a = degrees * 3.14159265358979323846 / 180.0;
    const double cb2 = gain * (std::cos(a) * cb + std::sin(a) * cr);
    const double cr2 = gain * (-std::sin(a) * cb + std::cos(a) * cr);
    const auto level = [](double v) { return int(std::lround(std::clamp(v, 0.0, 255.0))); };
    return {level(y + 1.3707054 * cr2), level(y - 0.3364547 * cb2 - 0.6981957 * cr2), level(y + 1.7324464 * cb2)};
}

void expectNear(const std::vector<Rgb>& got, const std::vector<Rgb>& want, int tolerance)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got[i][k], want[i][k], tolerance) << "pixel " << i << " channel " << k;
}

void masterHue(cc_params_t& p, double hue)
{
    for (int id : {17, 21, 25, 41})
        CCSetParam(id, &p, 1);
    CCSetParam(42, &p, hue);
}

const std::vector<Rgb> kColours(std::begin(kFixture), std::end(kFixture));

TEST(CCSetup, EverythingOffReproducesTheInput)
{
    Layers layers;
    const auto p = compile(layers, true);
    EXPECT_TRUE(p->first_on && p->second_on);
    EXPECT_FALSE(p->chroma_on || p->tables_on || p->clip_on);
    EXPECT_EQ(p->table_offset, -256);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> level(0, 255);
    std::vector<Rgb> random(64);
    for (Rgb& c : random)
        c = {level(rng), level(rng), level(rng)};
    expectNear(run(*p, random), random, 1);

    const auto q = compile(layers, false);
    std::vector<std::uint8_t> ycc;
    for (int i = 0; i < 32; ++i) // in-gamut pairs made from moderate colours
        for (const Rgb& c : {kFixture[i % 8]}) {
            const double y = 16 + (0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]) * 219.0 / 255.0;
            ycc.insert(ycc.end(), {std::uint8_t(y), std::uint8_t(128 + (i % 5)), std::uint8_t(y + 3),
                                   std::uint8_t(126 - (i % 3))});
        }
    std::vector<std::uint8_t> out = ycc;
    CCProcessYCbCrLine(out.data(), 64, q.get());
    for (std::size_t i = 0; i < ycc.size(); ++i)
        EXPECT_NEAR(out[i], ycc[i], 1) << i;
}

TEST(CCSetup, HueRotationsAddAcrossLayersAndInversionsNegate)
{
    std::vector<Rgb> by30, by180;
    for (const Rgb& c : kColours) {
        by30.push_back(rotated(c, 30));
        by180.push_back(rotated(c, 180));
    }
    Layers sum;
    masterHue(sum.l0, 10);
    masterHue(sum.l1, 20);
    expectNear(run(*compile(sum, true), kColours), by30, 2);

    Layers half;
    masterHue(half.l0, 180);
    expectNear(run(*compile(half, true), kColours), by180, 2);

    // Chroma inversion in one layer negates chroma; in both it cancels.
    Layers one;
    for (int id : {17, 21, 25, 32})
        CCSetParam(id, &one.l0, 1);
    expectNear(run(*compile(one, true), kColours), by180, 2);
    for (int id : {17, 21, 25, 32})
        CCSetParam(id, &one.l1, 1);
    expectNear(run(*compile(one, true), kColours), kColours, 1);

    // A 4:2:2 line with one chroma throughout: Cb and Cr mirror about 128.
    const auto yuv = compile(half, false);
    std::vector<std::uint8_t> line;
    for (int i = 0; i < 8; ++i)
        line.insert(line.end(), {std::uint8_t(60 + 10 * i), 100, std::uint8_t(65 + 10 * i), 150});
    CCProcessYCbCrLine(line.data(), 16, yuv.get());
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(line[4 * i], 60 + 10 * i, 1);
        EXPECT_NEAR(line[4 * i + 1], 156, 2);
        EXPECT_NEAR(line[4 * i + 2], 65 + 10 * i, 1);
        EXPECT_NEAR(line[4 * i + 3], 106, 2);
    }
}

TEST(CCSetup, LumaClipSolarizeAndPosterize)
{
    Layers clip;
    for (int id : {17, 21, 25, 29})
        CCSetParam(id, &clip.l0, 1);
    const auto p = compile(clip, true);
    EXPECT_TRUE(p->clip_on);
    EXPECT_EQ(p->clip_low, 16);
    EXPECT_EQ(p->clip_high, 235);
    const std::vector<Rgb> in = {{255, 255, 255}, {0, 0, 0}, {100, 120, 90}};
    expectNear(run(*p, in), {{235, 235, 235}, {16, 16, 16}, {100, 120, 90}}, 1);

    std::vector<Rgb> greys;
    for (int g = 0; g < 256; ++g)
        greys.push_back({g, g, g});

    Layers solarize;
    CCSetParam(664, &solarize.l0, 1);
    CCSetParam(666, &solarize.l0, 255);
    const auto negative = run(*compile(solarize, true), greys);
    for (int g = 1; g < 256; ++g)
        EXPECT_NEAR(negative[g][0], 255 - g, 1) << g;

    Layers posterize;
    CCSetParam(663, &posterize.l0, 1);
    CCSetParam(665, &posterize.l0, 24);
    const auto poster = run(*compile(posterize, true), greys);
    std::set<int> levels;
    for (const Rgb& c : poster)
        levels.insert(c[0]);
    // Steps of 127 from 0 (the fourth, 381, clips to white).
    EXPECT_EQ(levels, (std::set<int>{0, 127, 254, 255}));
    EXPECT_EQ(poster[84][0], 0);
    EXPECT_EQ(poster[85][0], 127);
    EXPECT_EQ(poster[170][0], 254);
}

TEST(CCSetup, LevelsAndToneCurves)
{
    // A master tone curve that halves: grey 200 becomes 100.
    Layers tone;
    CCSetParam(20, &tone.l0, 1);
    CCSetParam(303, &tone.l0, 1);
    tone.l0.tone[0].points[1] = curve_point_t{766, 511};
    const auto halved = run(*compile(tone, true), {{200, 200, 200}, {40, 80, 120}});
    expectNear(halved, {{100, 100, 100}, {20, 40, 60}}, 1);

    // Levels record 0 with a square law between black and white (doubled
    // scale 288..726, middle 507 sent to a quarter of the way).
    Layers levels;
    CCSetParam(19, &levels.l0, 1);
    CCSetParam(254, &levels.l0, 1);
    levels.l0.levels[0] = cc_levels_t{288, 288, 507, 288 + 438 * 0.25, 726, 726};
    const auto bent = run(*compile(levels, true), {{126, 126, 126}, {16, 16, 16}, {235, 235, 235}});
    const double expected = 16 + 219 * std::pow(110.0 / 219.0, 2.0);
    EXPECT_NEAR(bent[0][0], expected, 1.0);
    EXPECT_NEAR(bent[1][0], 16, 1);
    EXPECT_NEAR(bent[2][0], 235, 1);

    // The code-value levels stage: input 16..235 to output 32..200 on luma,
    // which also narrows the clip to 32..200.
    Layers code;
    CCSetParam(19, &code.l1, 1);
    CCSetParam(294, &code.l1, 1);
    code.l1.levels[5] = cc_levels_t{16, 32, 0, 0, 235, 200};
    const auto p = compile(code, true);
    EXPECT_TRUE(p->clip_on);
    EXPECT_EQ(p->clip_low, 32);
    EXPECT_EQ(p->clip_high, 200);
    const auto squeezed = run(*p, {{16, 16, 16}, {235, 235, 235}, {126, 126, 126}});
    EXPECT_NEAR(squeezed[0][0], 32, 1);
    EXPECT_NEAR(squeezed[1][0], 200, 1);
    EXPECT_NEAR(squeezed[2][0], 32 + (126 - 16) * 168.0 / 219.0, 1);
}

TEST(CCSetup, GroupGainsAndCasts)
{
    // Gain 50 pivots on black: v' = 16 + (v - 16) / 2.
    Layers master;
    for (int id : {17, 21, 25, 49})
        CCSetParam(id, &master.l0, 1);
    CCSetParam(50, &master.l0, 50);
    expectNear(run(*compile(master, true), {{200, 200, 200}, {16, 16, 16}, {100, 60, 140}}),
               {{108, 108, 108}, {16, 16, 16}, {58, 38, 78}}, 1);

    // The same gain on the highlights only: bright greys as above, dark ones
    // (all shadow) left alone.
    Layers highlights;
    for (int id : {17, 21, 26, 60 + 8})
        CCSetParam(id, &highlights.l0, 1);
    CCSetParam(60 + 9, &highlights.l0, 50);
    expectNear(run(*compile(highlights, true), {{240, 240, 240}, {10, 10, 10}, {20, 20, 20}}),
               {{128, 128, 128}, {10, 10, 10}, {20, 20, 20}}, 1);

    // A highlights hue of 90 degrees turns the chroma of bright pixels
    // through the per-luma chroma tables and leaves shadows alone.
    Layers hue;
    for (int id : {17, 21, 26, 60})
        CCSetParam(id, &hue.l0, 1);
    CCSetParam(61, &hue.l0, 90);
    const Rgb bright = {250, 235, 215}, dark = {30, 20, 10};
    const auto p = compile(hue, true);
    EXPECT_TRUE(p->chroma_on);
    expectNear(run(*p, {bright, dark}), {rotated(bright, 90), dark}, 2);

    // A master cast of hue 0, amount 20: HLS (0, 127.5, 51) minus grey is
    // (+6553, -6554, -6554) in 16 bits, about +25.5 and -25 code values.
    Layers cast;
    for (int id : {17, 22, 34})
        CCSetParam(id, &cast.l0, 1);
    CCSetParam(57, &cast.l0, 0);
    CCSetParam(58, &cast.l0, 20);
    const auto shifted = run(*compile(cast, true), {{100, 100, 100}});
    EXPECT_NEAR(shifted[0][0], 125.5, 1.0);
    EXPECT_NEAR(shifted[0][1], 75, 1);
    EXPECT_NEAR(shifted[0][2], 75, 1);
}

TEST(CCSetup, RangePreviewShowsThreeLevels)
{
    std::int16_t* tool = CCToolState();
    tool[0] = 1;
    tool[1] = 3;
    Layers layers;
    CCSetParam(24, &layers.l0, 1);
    EXPECT_EQ(CCLayerMode(&layers.l0, 0), 2);
    const auto out = run(*compile(layers, true), {{10, 10, 10}, {125, 125, 125}, {240, 240, 240}, {20, 200, 20}});
    tool[0] = tool[1] = 0;
    expectNear(out, {{0, 0, 0}, {128, 128, 128}, {255, 255, 255}, {128, 128, 128}}, 1);
    EXPECT_EQ(CCLayerMode(&layers.l0, 0), 1);

    // The channel preview shows one channel as grey: 0 red, 2 blue; 3 bypasses.
    tool[0] = 2;
    Layers preview;
    CCSetParam(213, &preview.l0, 0);
    const auto red = run(*compile(preview, true), {{200, 100, 50}});
    CCSetParam(213, &preview.l0, 2);
    const auto blue = run(*compile(preview, true), {{200, 100, 50}});
    CCSetParam(213, &preview.l0, 3);
    EXPECT_EQ(CCLayerMode(&preview.l0, 0), 0);
    const auto bypass = run(*compile(preview, true), {{200, 100, 50}});
    tool[0] = 0;
    expectNear(red, {{200, 200, 200}}, 1);
    expectNear(blue, {{50, 50, 50}}, 1);
    expectNear(bypass, {{200, 100, 50}}, 1);
}

TEST(CCSetup, BadSettingsGiveDefinedPipelines)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN hue and gain store a zero rotation: chroma goes, luma stays.
    Layers grey;
    masterHue(grey.l0, nan);
    CCSetParam(43, &grey.l0, 1);
    CCSetParam(44, &grey.l0, nan);
    const auto flat = run(*compile(grey, true), kColours);
    for (std::size_t i = 0; i < kColours.size(); ++i) {
        const Rgb& c = kColours[i];
        const double y = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(flat[i][k], y, 1.5) << i;
    }

    // Every stage fed NaN, huge values and a curve count past its points:
    // the set-up finishes and the same settings give the same pixels.
    Layers bad;
    for (int id : {17, 18, 19, 20, 21, 22, 23, 25, 26, 29, 34, 35, 38, 41, 43, 49, 254, 286, 294, 303, 663, 664})
        CCSetParam(id, &bad.l0, 1);
    for (int id : {42, 44, 50, 30, 31, 57, 58, 75, 665, 666, 216})
        CCSetParam(id, &bad.l0, nan);
    bad.l0.levels[0].in_mid = nan;
    bad.l0.levels[5].out_high = 1e300;
    bad.l0.tone[0].count = 300;
    bad.l0.range_highlights.count = -5;
    bad.l0.tone[0].points[2] = curve_point_t{nan, 1e308};
    bad.l1 = bad.l0;
    const auto first = run(*compile(bad, true), kColours);
    EXPECT_EQ(run(*compile(bad, true), kColours), first);
    std::vector<std::uint8_t> ycc(63 * 2, 128);
    CCProcessYCbCrLine(ycc.data(), 63, compile(bad, false).get());
    std::vector<std::uint8_t> again(63 * 2, 128);
    CCProcessYCbCrLine(again.data(), 63, compile(bad, false).get());
    EXPECT_EQ(ycc, again);
}

} // namespace
} // namespace zrkccsetup_test
