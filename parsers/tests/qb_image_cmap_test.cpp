#include "imagefile/qb_image_cmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <tuple>
#include <vector>

namespace {

using namespace harlen::imagefile;
using Colour = std::tuple<int, int, int>;

Colour Entry(QB_ImageMem& image, int i)
{
    std::uint8_t r = 0, g = 0, b = 0;
    image.GetMapEntry(i, &r, &g, &b);
    return {r, g, b};
}

TEST(QBColourMappedImage, ConstructionAndPixelReads)
{
    QB_ImageCMAP image(4, 3, 2);
    EXPECT_EQ(image.GetColourModel(), kQBColourMapped);
    EXPECT_EQ(image.GetChannels(), 1);
    EXPECT_EQ(image.GetBitsPerChannel(), 8);
    EXPECT_EQ(image.GetMapLimit(), 3);
    EXPECT_EQ(Entry(image, 3), Colour(0, 0, 0));
    image.SetMapEntry(2, 0x80, 0x40, 0xFF);
    image.SetIndex(2, 1, 2);
    EXPECT_EQ(image.GetIndex(2, 1), 2);
    EXPECT_EQ(static_cast<const std::uint16_t*>(image.GetData())[5], 2); // element x + y x width
    std::uint8_t r8 = 0, a8 = 0;
    image.GetPixel8(2, 1, &r8, nullptr, nullptr, &a8);
    EXPECT_EQ(r8, 0x80);
    EXPECT_EQ(a8, 255);
    std::uint16_t g16 = 0, a16 = 0;
    image.GetPixel16(2, 1, nullptr, &g16, nullptr, &a16);
    EXPECT_EQ(g16, 0x4040);
    EXPECT_EQ(a16, 65535);
    float b = 0, a = 0;
    image.GetPixelFloat(2, 1, nullptr, nullptr, &b, &a);
    EXPECT_FLOAT_EQ(b, 1.0f);
    EXPECT_FLOAT_EQ(a, 1.0f);
    // An index past the map reads as black rather than past it.
    image.SetIndex(0, 0, 300);
    image.GetPixel8(0, 0, &r8, nullptr, nullptr, nullptr);
    EXPECT_EQ(r8, 0);

    EXPECT_TRUE(image.Resize(5, 5));
    EXPECT_EQ(image.GetWidth(), 5);
    image.SetIndex(4, 4, 1);
    EXPECT_TRUE(image.Resize(0, 5));
    EXPECT_EQ(image.GetData(), nullptr);
    QB_ImageCMAP empty(4, -1, 3);
    EXPECT_EQ(empty.GetData(), nullptr);
}

TEST(QBColourMappedImage, DirectColourMapsToTheNearestEntry)
{
    QB_ImageCMAP image(4, 1, 1); // limit 3: entries 0 to 2 are searched
    image.SetMapEntry(0, 0, 0, 0);
    image.SetMapEntry(1, 8, 0, 0);
    image.SetMapEntry(2, 100, 100, 100);
    image.SetMapEntry(3, 4, 0, 0); // beyond the limit: never chosen
    const struct {
        int r, g, b;
        int index;
    } cases[] = {
        {4, 0, 0, 0},       // equally far from 0 and 1: the lower index
        {7, 0, 0, 0},       // 7 is searched as 4 (top six bits)
        {9, 1, 2, 1},       // 8, 0, 0
        {101, 99, 102, 2},  // 100, 96, 100
        {255, 255, 255, 2}, //
    };
    for (const auto& c : cases) {
        image.SetPixel8(0, 0, static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                        static_cast<std::uint8_t>(c.b), 0);
        EXPECT_EQ(image.GetIndex(0, 0), c.index) << c.r << "," << c.g << "," << c.b;
    }
    // 1027 / 65535 x 255 truncates to 3 (searched as 0), where a shift by 8 would give 4.
    image.SetPixel16(0, 0, 1027, 0, 0, 0);
    EXPECT_EQ(image.GetIndex(0, 0), 0);
    image.SetPixel16(0, 0, 2056, 0, 0, 0); // 8
    EXPECT_EQ(image.GetIndex(0, 0), 1);
    image.SetPixelFloat(0, 0, 8.0f / 255.0f + 0.001f, 0, 0, 0);
    EXPECT_EQ(image.GetIndex(0, 0), 1);
    const std::uint8_t red = 8;
    image.SetIndex(0, 0, 2);
    image.SetPixel(0, 0, &red, nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(image.GetIndex(0, 0), 1);

    // A limit past the map's size searches the map only; a limit of 0 gives index 0.
    image.SetMapLimit(1000);
    image.SetPixel8(0, 0, 4, 0, 0, 0);
    EXPECT_EQ(image.GetIndex(0, 0), 3);
    image.SetMapLimit(0);
    image.SetPixel8(0, 0, 100, 100, 100, 0);
    EXPECT_EQ(image.GetIndex(0, 0), 0);
}

// An 8 x 8 picture of 64 colours spread over the cube.
void Spread(QB_ImageRGBA8& picture)
{
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            picture.SetPixel8(x, y, static_cast<std::uint8_t>(x * 36), static_cast<std::uint8_t>(y * 36),
                              static_cast<std::uint8_t>((x ^ y) * 36), 255);
}

TEST(QBColourMappedImage, RegionCopiesBucketedOrPixelByPixelAgree)
{
    QB_ImageRGBA8 picture(8, 8);
    Spread(picture);
    for (const int entries : {17, 200, 300}) { // the three bucket sizes
        QB_ImageCMAP bucketed(entries, 8, 8);
        for (int i = 0; i < entries - 1; ++i)
            bucketed.SetMapEntry(i, static_cast<std::uint8_t>(i * 37 % 256), static_cast<std::uint8_t>(i * 91 % 256),
                                 static_cast<std::uint8_t>(i * 53 % 256));
        QB_ImageCMAP direct(entries, 8, 8);
        bucketed.CopyMap(0, entries, 0, direct);
        direct.SetSearchMode(0);
        EXPECT_TRUE(bucketed.CopyRegionFrom(0, 0, 8, 8, picture, 0, 0));
        EXPECT_TRUE(direct.CopyRegionFrom(0, 0, 8, 8, picture, 0, 0));
        // A bucket holds only nearby entries, so its nearest is never farther
        // than the full search's, and an exact colour is found either way.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                std::uint8_t r, g, b;
                picture.GetPixel8(x, y, &r, &g, &b, nullptr);
                auto distance = [&](QB_ImageCMAP& image) {
                    const auto [mr, mg, mb] = Entry(image, image.GetIndex(x, y));
                    const int dr = (r & 0xFC) - mr, dg = (g & 0xFC) - mg, db = (b & 0xFC) - mb;
                    return dr * dr + dg * dg + db * db;
                };
                EXPECT_GE(distance(bucketed), distance(direct)) << entries;
                if (distance(direct) == 0) {
                    EXPECT_EQ(distance(bucketed), 0) << entries;
                }
            }
    }
    // Clipped to this image; the clipped part is still mapped.
    QB_ImageCMAP small(3, 2, 2);
    small.SetMapEntry(1, 36, 36, 0);
    EXPECT_FALSE(small.CopyRegionFrom(1, 1, 4, 4, picture, 1, 1));
    EXPECT_EQ(small.GetIndex(1, 1), 1);
    // Any other search mode copies nothing.
    small.SetIndex(0, 0, 0);
    small.SetSearchMode(2);
    EXPECT_TRUE(small.CopyRegionFrom(0, 0, 1, 1, picture, 1, 1));
    EXPECT_EQ(small.GetIndex(0, 0), 0);
    // Out to direct colour through the map.
    QB_ImageRGBA8 out(2, 2);
    EXPECT_TRUE(small.CopyRegionTo(0, 0, 2, 2, out, 0, 0));
    std::uint8_t r = 0;
    out.GetPixel8(1, 1, &r, nullptr, nullptr, nullptr);
    EXPECT_EQ(r, 36);
}

TEST(QBColourMappedImage, MapCopiesStopAtEitherLimit)
{
    QB_ImageCMAP from(8, 1, 1); // limit 7
    for (int i = 0; i < 8; ++i)
        from.SetMapEntry(i, static_cast<std::uint8_t>(i + 1), 0, 0);
    QB_ImageCMAP to(6, 1, 1); // limit 5
    from.CopyMap(2, 100, 1, to);
    // Entries 2 to 6 are this map's, but the destination stops at index 5: 2 to 6 land at 1 to 5.
    EXPECT_EQ(Entry(to, 0), Colour(0, 0, 0));
    EXPECT_EQ(Entry(to, 1), Colour(3, 0, 0));
    EXPECT_EQ(Entry(to, 5), Colour(7, 0, 0));
    QB_ImageCMAP untouched(6, 1, 1);
    from.CopyMap(7, 7, 0, untouched); // first at this map's limit
    from.CopyMap(0, 3, 5, untouched); // destination first at its limit
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Entry(untouched, i), Colour(0, 0, 0));
    from.CopyMap(1, 2, 0, untouched);
    EXPECT_EQ(Entry(untouched, 1), Colour(3, 0, 0));
    EXPECT_EQ(Entry(untouched, 2), Colour(0, 0, 0));
}

TEST(QBColourMappedImage, AMapOfFewColoursIsThoseColours)
{
    QB_ImageRGBA8 picture(5, 2);
    const Colour colours[10] = {{200, 4, 8}, {0, 0, 0},    {255, 255, 255}, {3, 0, 0},   {64, 64, 64},
                                {200, 4, 8}, {12, 13, 14}, {128, 0, 255},   {1, 2, 250}, {77, 88, 99}};
    std::set<Colour> expected;
    for (int i = 0; i < 10; ++i) {
        const auto [r, g, b] = colours[i];
        picture.SetPixel8(i % 5, i / 5, static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                          static_cast<std::uint8_t>(b), 255);
        expected.insert({(r >> 2) * 4, (g >> 2) * 4, (b >> 2) * 4});
    }
    expected.insert({64, 64, 64}); // one more distinct colour than the table lists twice
    QB_ImageCMAP image(256, 1, 1);
    image.SetMapEntry(100, 9, 9, 9);
    image.BuildMap(picture);
    std::vector<Colour> built;
    for (int i = 0; i < static_cast<int>(expected.size()); ++i)
        built.push_back(Entry(image, i));
    // In order of red, then green, then blue cell.
    EXPECT_EQ(built, std::vector<Colour>(expected.begin(), expected.end()));
    EXPECT_EQ(Entry(image, static_cast<int>(expected.size())), Colour(0, 0, 0));
    EXPECT_EQ(Entry(image, 100), Colour(9, 9, 9));
}

TEST(QBColourMappedImage, AMedianCutFindsEachCluster)
{
    // Four clusters of 64 colours each, two apart in red and two in green:
    // the first cut parts red, the second green.
    const Colour centres[4] = {{32, 32, 32}, {220, 32, 32}, {32, 220, 32}, {220, 220, 32}};
    QB_ImageRGBA8 picture(64, 4);
    for (int c = 0; c < 4; ++c) {
        const auto [r, g, b] = centres[c];
        for (int i = 0; i < 64; ++i)
            picture.SetPixel8(i, c, static_cast<std::uint8_t>(r - 8 + (i & 3) * 4),
                              static_cast<std::uint8_t>(g - 8 + ((i >> 2) & 3) * 4),
                              static_cast<std::uint8_t>(b - 8 + (i >> 4) * 4), 255);
    }
    QB_ImageCMAP image(5, 64, 4); // limit 4
    image.BuildMap(picture);
    std::vector<bool> found(4, false);
    for (int j = 0; j < 4; ++j) {
        const auto [r, g, b] = Entry(image, j);
        for (int c = 0; c < 4; ++c) {
            const auto [cr, cg, cb] = centres[c];
            if (std::abs(r - cr) <= 12 && std::abs(g - cg) <= 12 && std::abs(b - cb) <= 12)
                found[c] = true;
        }
    }
    EXPECT_EQ(found, std::vector<bool>(4, true));
    // Every pixel then maps into its own cluster.
    ASSERT_TRUE(image.CopyRegionFrom(0, 0, 64, 4, picture, 0, 0));
    for (int c = 0; c < 4; ++c) {
        const auto [cr, cg, cb] = centres[c];
        for (int i = 0; i < 64; i += 7) {
            const auto [r, g, b] = Entry(image, image.GetIndex(i, c));
            EXPECT_LE(std::abs(r - cr) + std::abs(g - cg) + std::abs(b - cb), 36) << c << " " << i;
        }
    }
}

} // namespace
