// The colour-model conversions: HSV both ways with its sector and rounding
// rules, CMYK both ways, the packed forms.
#include <wickel/colour_models.h>

#include <gtest/gtest.h>

namespace {

// A COLORREF holds red in its low byte, so 0x0000FF is red and 0xFF0000 is blue. Hue is a fraction
// of a full turn: blue at 240 of 360 degrees gives 2/3. Black and grey have no hue of their own
// and are expected to report 0.
TEST(ColourModels, RgbToHsvOfThePrimariesBlackAndGrey)
{
    const struct {
        COLORREF colour;
        float h, s, v;
    } cases[] = {{0x0000FF, 0, 1, 1},
                 {0xFF0000, 2.0f / 3.0f, 1, 1},
                 {0x00FF00, 1.0f / 3.0f, 1, 1},
                 {0x000000, 0, 0, 0},
                 {0x808080, 0, 0, 128.0f / 255.0f},
                 {0xFF00FF, 5.0f / 6.0f, 1, 1}};
    for (const auto& c : cases) {
        // The fields start at -1, which none of the cases expects, so a field left unwritten fails
        // its check.
        KQHSV hsv{-1, -1, -1};
        RgbToHsv(hsv, c.colour);
        EXPECT_FLOAT_EQ(hsv.hue, c.h) << std::hex << c.colour;
        EXPECT_FLOAT_EQ(hsv.saturation, c.s) << std::hex << c.colour;
        EXPECT_FLOAT_EQ(hsv.value, c.v) << std::hex << c.colour;
    }
}

TEST(ColourModels, HsvToColorrefFollowsTheSectorsAndRefusesHuesOutsideThem)
{
    EXPECT_EQ(HsvToColorref(0, 1, 1), 0x0000FFu);
    EXPECT_EQ(HsvToColorref(1.0f, 1, 1), 0x0000FFu); // sector 6 is red again
    EXPECT_EQ(HsvToColorref(2.0f / 3.0f, 1, 1), 0xFF0000u);
    EXPECT_EQ(HsvToColorref(1.0f / 6.0f, 1, 1), 0x00FFFFu);
    EXPECT_EQ(HsvToColorref(-0.1f, 1, 1), 0u);
    // Hue times 6 picks the sector. 1.0 gives 6, while 7/6 + 0.01 gives 7.06 and so lies past the
    // last accepted one. The answer for a refused hue is 0, the same value as black.
    EXPECT_EQ(HsvToColorref(7.0f / 6.0f + 0.01f, 1, 1), 0u);
    EXPECT_EQ(HsvToColorref(0.5f, 0, 0.5f), 0x808080u); // 127.5 rounds to 128
}

TEST(ColourModels, HalvesRoundToTheEvenNeighbour)
{
    EXPECT_EQ(KQColourRound(127.5), 128);
    EXPECT_EQ(KQColourRound(126.5), 126);
    // Evenness matters only on an exact half: 126.51 is past it and goes up to the odd 127.
    EXPECT_EQ(KQColourRound(126.51), 127);
    EXPECT_EQ(KQColourRound(0.5), 0);
    EXPECT_EQ(KQColourRound(254.5), 254);
}

TEST(ColourModels, HsvToPixelPutsRedHigh)
{
    EXPECT_EQ(HsvToPixel(0, 1, 1), 0xFF0000u);
    EXPECT_EQ(HsvToPixel(2.0f / 3.0f, 1, 1), 0x0000FFu);
    EXPECT_EQ(HsvToPixel(1.0f / 3.0f, 1, 1), 0x00FF00u);
    EXPECT_EQ(HsvToPixel(-0.2f, 1, 1), 0u);
    // The pixel must equal the COLORREF with its outer bytes swapped and green left in the middle.
    // This colour has about three quarters red, full green and half blue, so all three bytes
    // differ and a wrong swap shows.
    EXPECT_EQ(HsvToPixel(0.25f, 0.5f, 1), HsvToColorref(0.25f, 0.5f, 1) >> 16 | (HsvToColorref(0.25f, 0.5f, 1) & 0xFF00) |
                                              (HsvToColorref(0.25f, 0.5f, 1) & 0xFF) << 16);
}

TEST(ColourModels, CmykOfBlackWhiteAndAColourAndBack)
{
    double c = -1, m = -1, y = -1, k = -1;
    // Black has k = 1, where dividing by 1 - k would divide by zero; the other three inks must
    // come out as 0.
    ColorToCmyk(qbILColor(0, 0, 0, 1), &c, &m, &y, &k);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(m, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(k, 1);
    ColorToCmyk(qbILColor(1, 1, 1, 1), &c, &m, &y, &k);
    EXPECT_EQ(c + m + y + k, 0);
    // k is 1 minus the largest channel, here 0.5. Then m = (1 - 0.25 - 0.5) / 0.5 = 0.5, and y =
    // (1 - 0 - 0.5) / 0.5 = 1.
    ColorToCmyk(qbILColor(0.5, 0.25, 0.0, 1), &c, &m, &y, &k);
    EXPECT_DOUBLE_EQ(k, 0.5);
    EXPECT_DOUBLE_EQ(c, 0);
    EXPECT_DOUBLE_EQ(m, 0.5);
    EXPECT_DOUBLE_EQ(y, 1);
    qbILColor back(0.3, 0.3, 0.3, 1);
    CmykToColor(back, &c, &m, &y, &k);
    EXPECT_DOUBLE_EQ(back.GetRed(), 0.5);
    EXPECT_DOUBLE_EQ(back.GetGreen(), 0.25);
    EXPECT_DOUBLE_EQ(back.GetBlue(), 0);
    EXPECT_EQ(back.GetAlpha(), 0); // whatever it held before
    const double below = -0.5, none = 0;
    CmykToColor(back, &below, &none, &none, &none);
    EXPECT_DOUBLE_EQ(back.GetRed(), 1.5); // no lower limit
}

TEST(ColourModels, PackedFormsClampAndTruncate)
{
    // The packed form cuts the fraction off: 0.5 * 255 = 127.5 becomes 127, where the HSV
    // conversions round the same half to 128.
    EXPECT_EQ(ColorToColorref(qbILColor(1.2, -0.1, 0.5, 1)), RGB(255, 0, 127));
    EXPECT_EQ(KQColourByte(0.999), 254);
    EXPECT_EQ(KQColourByte(1.2), 255);
    EXPECT_EQ(KQColourByte(-0.1), 0);
    qbILColor c;
    // The name is set first so that the check below proves the conversion drops it; a null or an
    // empty name both count as dropped.
    c.SetName(L"old");
    ColorrefToColor(c, RGB(255, 128, 0), 0.25);
    EXPECT_DOUBLE_EQ(c.GetRed(), 1);
    EXPECT_DOUBLE_EQ(c.GetGreen(), 128 / 255.0);
    EXPECT_DOUBLE_EQ(c.GetBlue(), 0);
    EXPECT_DOUBLE_EQ(c.GetAlpha(), 0.25);
    EXPECT_TRUE(c.GetName() == nullptr || *c.GetName() == 0);
    EXPECT_FLOAT_EQ(RoundTo4Decimals(0.123456), 0.1235f);
    EXPECT_FLOAT_EQ(RoundTo4Decimals(-0.00004), 0.0f);
}

} // namespace
