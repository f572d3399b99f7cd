// Secondary colour vectors: compiled chroma tables, isolation, the cost
// estimate, vector picks and reshapes, and tables that stay with their set.
#include "zrk/cc_vectors.h"
#include "zrk/color_space.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace zrkccvec_test {
namespace {

struct Plane {
    double cr, cb;
};

// The chroma of an HLS colour (0..255 scales) with the BT.601 rows.
Plane chromaOf(double hue, double lightness, double saturation)
{
    const VrRGBColor c = HLSdouble_To_RGB(hue, lightness, saturation);
    const double r = c.red / 257.0, g = c.green / 257.0, b = c.blue / 257.0;
    return {0.511416 * r - 0.428247 * g - 0.083169 * b, -0.172588 * r - 0.338827 * g + 0.511416 * b};
}

double unmirrorForTest(double stored)
{
    return stored == 0 ? 0 : 360 - stored;
}

const std::uint8_t* entry(const std::uint8_t* table, int cr, int cb)
{
    return table + (cr + 128) * 512 + (cb + 128) * 2;
}

class Vectors : public ::testing::Test {
protected:
    void SetUp() override
    {
        CCInitParams(&params);
        CCInitPicker(CCPickerState());
    }
    void TearDown() override { CCInitPicker(CCPickerState()); }

    // Vector v: input hue (degrees), saturation and lightness, width, minimum
    // saturation, output hue and saturation; everything marked present.
    void setVector(int v, double inHue, double inSat, double soft, double minSat, double outHue, double outSat)
    {
        CCSetParam(454, &params, 1);
        CCSetParam(455 + v, &params, 1);
        CCSetParam(479 + v, &params, inHue == 0 ? 0 : 360 - inHue);
        CCSetParam(527 + v, &params, inSat);
        CCSetParam(635 + v, &params, 128);
        CCSetParam(503 + v, &params, soft);
        CCSetParam(551 + v, &params, minSat);
        CCSetParam(575 + v, &params, 40);
        CCSetParam(599 + v, &params, outHue == 0 ? 0 : 360 - outHue);
        CCSetParam(623 + v, &params, outSat);
        CCSetParam(647 + v, &params, 128);
        for (int base : {467, 491, 515, 539, 563, 587, 611})
            CCSetParam(base + v, &params, 1);
    }

    cc_params_t params;
};

TEST_F(Vectors, NoVectorsAndIsolation)
{
    EXPECT_EQ(CCCompileVectors(&params, &params), nullptr);
    EXPECT_EQ(CCVectorCost(&params, &params), 20000);

    // A vector whose width is 0 is ignored.
    setVector(0, 0, 50, 0, 10, 60, 50);
    EXPECT_EQ(CCCompileVectors(&params, nullptr), nullptr);

    // Isolation with nothing compiled: every colour turns grey.
    CCSetParam(452, &params, 1);
    const auto grey = CCCompileVectors(&params, nullptr);
    ASSERT_TRUE(grey);
    for (int i = 0; i < kCCChromaTableBytes; ++i)
        ASSERT_EQ(grey->Table()[i], 128) << i;
    auto p = std::make_unique<cc_pipeline_t>();
    CCResetPipeline(p.get());
    std::uint8_t px[4] = {200, 40, 90, 7};
    CCProcessRGBLine(px, 1, p.get(), grey->Table());
    EXPECT_EQ(px[0], px[1]);
    EXPECT_EQ(px[1], px[2]);
    EXPECT_NEAR(px[0], 0.299 * 200 + 0.587 * 40 + 0.114 * 90, 1.0);

    cc_params_t three = params;
    CCSetParam(456, &three, 1);
    CCSetParam(463, &three, 1);
    EXPECT_EQ(CCVectorCost(&three, nullptr), 187500);
}

TEST_F(Vectors, SectorCarriesItsColourAndLeavesOthers)
{
    setVector(2, 0, 60, 40, 20, 60, 60); // reds become yellows
    const auto set = CCCompileVectors(&params, nullptr);
    ASSERT_TRUE(set);
    const Plane in = chromaOf(0, 128, 60 * 2.55);
    const Plane out = chromaOf(60 * 255.0 / 360.0, 128, 60 * 2.55);
    const int x = int(std::lround(in.cr)), y = int(std::lround(in.cb));
    EXPECT_EQ(set->Weight(0, 2, x, y), 1.0);
    const std::uint8_t* e = entry(set->Table(), x, y);
    EXPECT_NEAR(e[0] - 128, out.cr + (x - in.cr), 1.5);
    EXPECT_NEAR(e[1] - 128, out.cb + (y - in.cb), 1.5);
    // The opposite hue and the origin are left alone.
    const Plane cyan = chromaOf(127.5, 128, 60 * 2.55);
    const int cx = int(std::lround(cyan.cr)), cy = int(std::lround(cyan.cb));
    EXPECT_EQ(entry(set->Table(), cx, cy)[0], cx + 128);
    EXPECT_EQ(entry(set->Table(), cx, cy)[1], cy + 128);
    EXPECT_EQ(entry(set->Table(), 0, 0)[0], 128);
    EXPECT_EQ(entry(set->Table(), 0, 0)[1], 128);

    // Isolation: the vector's colours still move, the rest turn grey.
    CCSetParam(452, &params, 1);
    const auto isolated = CCCompileVectors(&params, nullptr);
    ASSERT_TRUE(isolated);
    EXPECT_EQ(std::memcmp(entry(isolated->Table(), x, y), e, 2), 0);
    EXPECT_EQ(entry(isolated->Table(), cx, cy)[0], 128);
    EXPECT_EQ(entry(isolated->Table(), cx, cy)[1], 128);
}

TEST_F(Vectors, EllipseCarriesItsCentreWithFullWeight)
{
    setVector(7, 200, 50, 40, 30, 100, 40);
    const auto set = CCCompileVectors(&params, nullptr);
    ASSERT_TRUE(set);
    const Plane in = chromaOf(200 * 255.0 / 360.0, 128, 50 * 2.55);
    const Plane out = chromaOf(100 * 255.0 / 360.0, 128, 40 * 2.55);
    EXPECT_EQ(set->Weight(0, 7, in.cr, in.cb), 1.0);
    const int x = int(std::lround(in.cr)), y = int(std::lround(in.cb));
    const std::uint8_t* e = entry(set->Table(), x, y);
    // Output radius below the input's: rotated and scaled, no offset.
    const double scale = std::hypot(out.cr, out.cb) / std::hypot(in.cr, in.cb);
    const double turn = std::atan2(out.cb, out.cr) - std::atan2(in.cb, in.cr);
    EXPECT_NEAR(e[0] - 128, scale * (std::cos(turn) * x - std::sin(turn) * y), 1.5);
    EXPECT_NEAR(e[1] - 128, scale * (std::sin(turn) * x + std::cos(turn) * y), 1.5);
    EXPECT_EQ(set->Weight(0, 7, -in.cr, -in.cb), 0.0);
}

TEST_F(Vectors, ToolStateLimitsAndSwitchesOff)
{
    setVector(1, 60, 50, 40, 10, 120, 50);
    setVector(4, 240, 50, 40, 10, 300, 50);
    std::int16_t* tool = CCToolState();
    // The vector tool showing the vectors below the selected one.
    tool[0] = 5;
    tool[2] = 2;
    params.selected_vector = 3;
    const auto limited = CCCompileVectors(&params, nullptr);
    // A range preview (other than the record's default 2) switches the
    // secondary correction off.
    CCSetParam(24, &params, 1);
    tool[0] = 1;
    tool[1] = 3;
    tool[2] = 0;
    const auto off = CCCompileVectors(&params, nullptr);
    tool[0] = tool[1] = 0;
    ASSERT_TRUE(limited);
    EXPECT_GE(limited->Weight(0, 1, 0, 0), 0.0);
    EXPECT_EQ(limited->Weight(0, 4, 0, 0), -1.0);
    EXPECT_EQ(off, nullptr);
    CCSetParam(24, &params, 2);
    const auto both = CCCompileVectors(&params, nullptr);
    ASSERT_TRUE(both);
    EXPECT_GE(both->Weight(0, 4, 0, 0), 0.0);
}

TEST_F(Vectors, EachSetKeepsItsTableWhileAnotherCompiles)
{
    setVector(2, 0, 60, 40, 20, 60, 60);
    const auto first = CCCompileVectors(&params, nullptr);
    ASSERT_TRUE(first);
    const std::vector<std::uint8_t> before(first->Table(), first->Table() + kCCChromaTableBytes);
    auto pipe = std::make_unique<cc_pipeline_t>();
    CCResetPipeline(pipe.get());
    std::atomic<bool> stop{false};
    std::thread runner([&] {
        std::vector<std::uint8_t> line(4 * 256);
        while (!stop.load()) {
            for (int i = 0; i < 256; ++i)
                line[4 * i] = static_cast<std::uint8_t>(i), line[4 * i + 1] = 80, line[4 * i + 2] = 60;
            CCProcessRGBLine(line.data(), 256, pipe.get(), first->Table());
        }
    });
    cc_params_t other = params;
    CCSetParam(452, &other, 1);
    const auto second = CCCompileVectors(&other, nullptr);
    const auto third = CCCompileVectors(&params, &other);
    stop = true;
    runner.join();
    ASSERT_TRUE(second && third);
    EXPECT_NE(second->Table(), first->Table());
    EXPECT_EQ(std::memcmp(before.data(), first->Table(), kCCChromaTableBytes), 0);
}

TEST_F(Vectors, FindVectorAndPicks)
{
    // Vector 3 disabled but matching exactly; vector 4 enabled nearby.
    setVector(3, 90, 40, 60, 10, 90, 40);
    CCSetParam(455 + 3, &params, 0);
    EXPECT_EQ(CCFindVector(false, &params, 90 * 255.0 / 360.0, 40 * 2.55, 128), 3);
    // With nothing enabled in the half, the disabled vector of nearest hue.
    cc_params_t none;
    CCInitParams(&none);
    const double hue = unmirrorForTest(none.vector[4].in_hue);
    EXPECT_EQ(CCFindVector(false, &none, hue * 255.0 / 360.0 + 3, 0, 0), 4);

    // A pick into a vector: the picked colour becomes the centre of an
    // enabled vector, with full weight there.
    cc_picker_t* picker = CCPickerState();
    PushSample(10);
    const double red[3] = {600, 420, 380}; // doubled scale
    for (int c = 0; c < 3; ++c)
        CCSetParam(10 + c, &params, red[c]);
    CCSetParam(659, &params, 0);
    const int v = params.selected_vector;
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 5);
    EXPECT_TRUE(CCParamIsSet(455 + v, &params));
    const auto set = CCCompileVectors(&params, nullptr);
    ASSERT_TRUE(set);
    const auto level = [](double d) { return 16 + (d - 288) * 219.0 / 438.0; };
    const double r = level(red[0]), g = level(red[1]), b = level(red[2]);
    const double cr = 0.511416 * r - 0.428247 * g - 0.083169 * b;
    const double cb = -0.172588 * r - 0.338827 * g + 0.511416 * b;
    EXPECT_EQ(set->Weight(0, v, cr, cb), 1.0);

    // 660 keeps the selection when the pick names a vector; 661 and 662 do
    // nothing without a selected vector.
    CCSetParam(660, &params, 0);
    EXPECT_EQ(params.selected_vector, v);
    cc_params_t unselected = params;
    unselected.selected_vector = 12;
    const cc_params_t copy = unselected;
    CCSetParam(661, &unselected, 0);
    CCSetParam(662, &unselected, 0);
    EXPECT_EQ(std::memcmp(&copy, &unselected, sizeof copy), 0);

    // Reshaping takes in a point outside the vector with full weight.
    for (int c = 0; c < 3; ++c)
        CCSetParam(10 + c, &params, red[c] + (c == 1 ? 200 : 0)); // towards yellow
    const double g2 = level(red[1] + 200);
    const double cr2 = 0.511416 * r - 0.428247 * g2 - 0.083169 * b;
    const double cb2 = -0.172588 * r - 0.338827 * g2 + 0.511416 * b;
    const double beforeWeight = CCCompileVectors(&params, nullptr)->Weight(0, v, std::round(cr2), std::round(cb2));
    CCSetParam(662, &params, 0);
    const auto reshaped = CCCompileVectors(&params, nullptr);
    ASSERT_TRUE(reshaped);
    EXPECT_LT(beforeWeight, 1.0);
    EXPECT_EQ(reshaped->Weight(0, v, std::round(cr2), std::round(cb2)), 1.0);

    // An ellipse keeps its shape while it grows to a more saturated point.
    setVector(8, 200, 40, 20, 20, 200, 40);
    params.selected_vector = 8;
    const VrRGBColor vivid = HLSdouble_To_RGB(200 * 255.0 / 360.0, 128, 75 * 2.55);
    const double rgb8[3] = {vivid.red / 257.0, vivid.green / 257.0, vivid.blue / 257.0};
    for (int c = 0; c < 3; ++c)
        picker->samples[2 * c][0] = 288 + (rgb8[c] - 16) * 2;
    const double pcr = 0.511416 * rgb8[0] - 0.428247 * rgb8[1] - 0.083169 * rgb8[2];
    const double pcb = -0.172588 * rgb8[0] - 0.338827 * rgb8[1] + 0.511416 * rgb8[2];
    const double ratio = params.vector[8].soft / params.vector[8].in_sat_min;
    EXPECT_LT(CCCompileVectors(&params, nullptr)->Weight(0, 8, std::round(pcr), std::round(pcb)), 1.0);
    CCSetParam(661, &params, 0);
    EXPECT_EQ(CCCompileVectors(&params, nullptr)->Weight(0, 8, std::round(pcr), std::round(pcb)), 1.0);
    EXPECT_NEAR(params.vector[8].soft / params.vector[8].in_sat_min, ratio, 0.05 * ratio);
}

} // namespace
} // namespace zrkccvec_test
