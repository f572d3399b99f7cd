#include "ui/histogram_renderer.h"

#include "flat_image.h"

#include <kestral/image_ids.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace harlen;

TEST(HistogramRenderer, RangesBySourceFormat)
{
    struct Case {
        GUID format;
        HistogramRange range;
    };
    const Case cases[] = {
        {MFIF_RGBA_RAW_32_VIDEO, {1.0f / 219, -0.0753425f, 1.0936073f}},
        {MFIF_RGBA_RAW_32, {1.0f / 255, 0.0f, 1.0f}},
        {MFIF_RGBA_S2_14, {1.0f / 1023, -2.0f, 2.0f}},
        {MFIF_RGBA_FLOAT, {1.0f / 1023, -0.2f, 1.2f}},
    };
    for (const Case& c : cases) {
        HistogramRange r = HistogramRangeOf(c.format);
        EXPECT_FLOAT_EQ(r.binWidth, c.range.binWidth);
        EXPECT_FLOAT_EQ(r.start, c.range.start);
        EXPECT_FLOAT_EQ(r.end, c.range.end);
    }
}

TEST(HistogramRenderer, AllChannelsOffLeavesOnlyTheMarkers)
{
    CHistogramRenderer renderer;
    ASSERT_EQ(renderer.SetCanvasSize(200, 50), S_OK);
    Image image = flatImage(MFIF_RGBA_RAW_32, 128);
    renderer.SetSource(image.get());
    renderer.SetChannels(0);
    renderer.SetZoom(2.0f);
    ASSERT_EQ(renderer.Render(), S_OK);
    EXPECT_FLOAT_EQ(renderer.VerticalMax(), 0.5f);
    const auto& canvas = renderer.Canvas();
    // Column 100 holds no marker and stays black; the marker columns are grey-white.
    EXPECT_EQ(canvas[(25 * 200 + 100) * 4 + 2], 0);
    EXPECT_EQ(canvas[(25 * 200 + 0) * 4 + 0], 191);
    EXPECT_EQ(canvas[(25 * 200 + 199) * 4 + 1], 191);
}

TEST(HistogramRenderer, VideoLevelBlackFallsIntoTheBinAtBlack)
{
    CHistogramRenderer renderer;
    ASSERT_EQ(renderer.SetCanvasSize(300, 40), S_OK);
    Image image = flatImage(MFIF_RGBA_RAW_32_VIDEO, 16);
    renderer.SetSource(image.get());
    ASSERT_EQ(renderer.Render(), S_OK);
    const auto& bins = renderer.Bins(0);
    ASSERT_FALSE(bins.empty());
    EXPECT_EQ(bins[16], 64.0); // the bin starting half a code below black holds all 8 x 8 values
    EXPECT_FLOAT_EQ(renderer.VerticalMax(), 64.0f);
    // Zooming in twice shows a quarter of the peak.
    renderer.SetZoom(4.0f);
    renderer.SetZoom(0.0f); // ignored
    ASSERT_EQ(renderer.Render(), S_OK);
    EXPECT_FLOAT_EQ(renderer.VerticalMax(), 16.0f);
}

} // namespace
