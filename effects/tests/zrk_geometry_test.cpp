// Points, rectangles, colours and regions; region operations are checked
// against a plain pixel set on random rectangle sets.
#include "zrk/color_space.h"
#include "zrk/geometry.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>

namespace zrkgeometry_test {
namespace {

TEST(Geometry, RectangleEdgesAnchorsAndSetOperations)
{
    // ContainsPt counts the right and bottom edges as inside, so (5, 5) is in this rectangle.
    // Overlaps needs shared area: a rectangle starting at x = 5 only touches this one, while one
    // starting at x = 4 shares a column.
    const VrRect r(2, 2, 5, 5);
    EXPECT_TRUE(r.ContainsPt(VrPoint(5, 5)));
    EXPECT_TRUE(r.ContainsPt(VrPoint(2, 2)));
    EXPECT_FALSE(r.ContainsPt(VrPoint(6, 5)));
    EXPECT_FALSE(r.Overlaps(VrRect(5, 0, 9, 9)));
    EXPECT_TRUE(r.Overlaps(VrRect(4, 0, 9, 9)));

    // Halving rounds down, not towards zero: (-3 + 0) / 2 gives -2, and (1 + 4) / 2 gives 2. The
    // floating-point rectangle keeps -1.5.
    EXPECT_EQ(VrRect(-3, 0, 0, 2).Center(), VrPoint(-2, 1));
    EXPECT_EQ(VrRect(1, 0, 4, 2).Center(), VrPoint(2, 1));
    EXPECT_EQ(VrRect(0, 0, 10, 20).BottomRight(), VrPoint(10, 20));
    EXPECT_EQ(VrRect(0, 0, 10, 20).TopCenter(), VrPoint(5, 0));
    EXPECT_EQ(VrRect(0, 0, 10, 20).CenterLeft(), VrPoint(0, 10));
    EXPECT_EQ(VrFRect(-3, 0, 0, 2).Center(), VrFPoint(-1.5, 1.0));

    VrRect a(0, 0, 10, 10);
    EXPECT_TRUE(a.Intersect(VrRect(5, 5, 20, 20)));
    EXPECT_EQ(a, VrRect(5, 5, 10, 10));
    // Without common area the result is set to all zeros, not left inverted as (10, 10, 4, 4), and
    // the return value is false.
    VrRect b(0, 0, 4, 4);
    EXPECT_FALSE(b.Intersect(VrRect(10, 10, 20, 20)));
    EXPECT_EQ(b, VrRect(0, 0, 0, 0));
    // An empty rectangle still counts as a corner here: the origin is pulled into the union, so
    // the result starts at 0 and not at 10. boxOf below has to allow for this.
    VrRect c(0, 0, 0, 0);
    c.Union(VrRect(10, 10, 20, 20));
    EXPECT_EQ(c, VrRect(0, 0, 20, 20));

    // The two-point constructor sorts each axis, so corners may come in any order; the random
    // rectangles below depend on that.
    EXPECT_EQ(VrRect(VrPoint(7, 1), VrPoint(3, 9)), VrRect(3, 1, 7, 9));
    VrRect d(0, 0, 10, 10);
    d.Inset(2, 3);
    EXPECT_EQ(d, VrRect(2, 3, 8, 7));
    VrRect e(0, 0, 10, 10);
    e.Inset(-1, -1);
    EXPECT_EQ(e, VrRect(-1, -1, 11, 11));
    // Zero width alone makes a rectangle empty, whatever its height.
    EXPECT_TRUE(VrFRect(1.5, 0, 1.5, 4).IsEmpty());
    EXPECT_EQ(VrRect(1, 2, 3, 4) + VrPoint(10, 20), VrRect(11, 22, 13, 24));
    const RECT raw = VrRect(1, 2, 3, 4).MakeRECT();
    EXPECT_EQ(VrRect(raw), VrRect(1, 2, 3, 4));
    EXPECT_EQ(-VrPoint(3, -4), VrPoint(-3, 4));
}

TEST(Geometry, ColourChannelsWidenAndNarrow)
{
    // Red sits in the low byte and blue in the third. Widening repeats the byte, so 0x80 becomes
    // 0x8080 and 0xFF reaches the full 0xFFFF.
    const COLORREF ref = 0x00u | 0x80u << 8 | 0xFFu << 16;
    EXPECT_EQ(VrRGBColor(ref), VrRGBColor(0, 0x8080, 0xFFFF));
    EXPECT_EQ(VrRGBColor(0xFFFF, 0x8080, 0).MakeCOLORREF(), 0xFFu | 0x80u << 8);
    EXPECT_EQ(VrRGBColor::White(), VrRGBColor(0xFFFF, 0xFFFF, 0xFFFF));
    EXPECT_EQ(VrRGBColor::Magenta(), VrRGBColor(0xFFFF, 0, 0xFFFF));
    // Every 8-bit level survives the round trip.
    for (COLORREF v = 0; v < 256; ++v)
        EXPECT_EQ(VrRGBColor(v | v << 8 | v << 16).MakeCOLORREF(), v | v << 8 | v << 16);
}

TEST(Region, EmptyValuesAndRectangles)
{
    // A region may have no storage at all, or storage that holds nothing. Both count as empty and
    // must compare equal whichever side they stand on.
    VrRgn none;
    VrRgn stored;
    stored.CreateInternalStorage();
    EXPECT_TRUE(none == stored);
    EXPECT_TRUE(stored == none);
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_TRUE(stored.IsEmpty());
    EXPECT_EQ(none.GetBoundingBox(), VrRect(0, 0, 0, 0));

    VrRgn u;
    u.Union(none, VrRgn(VrRect(0, 0, 10, 10)));
    EXPECT_EQ(u.GetBoundingBox(), VrRect(0, 0, 10, 10));

    const VrRgn square(VrRect(0, 0, 10, 10));
    EXPECT_TRUE(square.ContainsRect(VrRect(2, 2, 4, 4)));
    // The whole rectangle has to be covered; this one shares only the part up to 10 with the
    // square.
    EXPECT_FALSE(square.ContainsRect(VrRect(8, 8, 12, 12)));
    EXPECT_FALSE(none.ContainsRect(VrRect(2, 2, 4, 4)));

    VrRgn shrunk(square);
    shrunk.Inset(1, 1);
    EXPECT_EQ(shrunk, VrRgn(VrRect(1, 1, 9, 9)));
    VrRgn grown(square);
    grown.Inset(-2, -2);
    EXPECT_EQ(grown, VrRgn(VrRect(-2, -2, 12, 12)));
    // An inset along one axis only still works on that axis.
    VrRgn narrow(square);
    narrow.Inset(3, 0);
    EXPECT_EQ(narrow, VrRgn(VrRect(3, 0, 7, 10)));
    VrRgn flat(square);
    flat.Inset(0, -1);
    EXPECT_EQ(flat, VrRgn(VrRect(0, -1, 10, 11)));

    // Operand tables for values without storage.
    VrRgn i(square);
    // Intersecting with a region that has no storage leaves the target without storage as well,
    // not merely empty.
    i.Intersect(none);
    EXPECT_FALSE(i.HasInternalStorage());
    VrRgn s(square);
    s.Subtract(none);
    EXPECT_EQ(s, square);
    VrRgn x;
    x.Xor(square);
    EXPECT_EQ(x, square);
    VrRgn d;
    d.Subtract(square, none);
    EXPECT_EQ(d, square);
    // d still holds the square from the step before, so this also shows that the two-operand form
    // replaces the old contents.
    d.Subtract(none, square);
    EXPECT_FALSE(d.HasInternalStorage());

    VrRgn a(VrRect(0, 0, 2, 2));
    VrRgn b(VrRect(5, 5, 6, 6));
    VrRgn::Exchange(a, b);
    EXPECT_EQ(a.GetBoundingBox(), VrRect(5, 5, 6, 6));
    EXPECT_EQ(b.GetBoundingBox(), VrRect(0, 0, 2, 2));
}

using Pixels = std::set<std::pair<int, int>>;
// Corners are drawn from kLow to kHigh - 1, and right and bottom edges are exclusive. The last
// filled pixel is therefore at 12 at most, and the scan up to 13 would show an area that spills
// one pixel over.
constexpr int kLow = -3;
constexpr int kHigh = 14;

// Right and bottom are exclusive here, so a rectangle of zero width or height adds no pixels.
void addRect(Pixels& p, const VrRect& r)
{
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            p.insert({x, y});
}

// Only pixels inside the scanned window are seen. A caller whose region may have grown or moved
// must pass a margin at least as large as that change; 3 covers the insets and offsets of up to 2
// used below.
Pixels pixelsOf(const VrRgn& r, int margin)
{
    Pixels p;
    for (int y = kLow - margin; y < kHigh + margin; ++y)
        for (int x = kLow - margin; x < kHigh + margin; ++x)
            if (r.ContainsPt(VrPoint(x, y)))
                p.insert({x, y});
    return p;
}

VrRect boxOf(const Pixels& p)
{
    if (p.empty())
        return VrRect();
    // The box starts from a real pixel because a union with an all-zero rectangle would pull in
    // the origin: a single pixel (5, 5) would then give (0, 0, 6, 6).
    VrRect box(p.begin()->first, p.begin()->second, p.begin()->first + 1, p.begin()->second + 1);
    for (const auto& [x, y] : p)
        box.Union(VrRect(x, y, x + 1, y + 1));
    return box;
}

// A pixel of the erosion survives when every neighbour one step along the
// axis is in the area too; the dilation takes in those neighbours.
Pixels insetOracle(Pixels p, int dx, int dy)
{
    // Each step reads p and writes to next, so a pixel added or dropped in this step cannot affect
    // its neighbours. A run from 0 to 3 becomes 1 to 2 for amount 1, and -1 to 4 for amount -1.
    const auto pass = [&p](int amount, int mx, int my) {
        for (int i = 0; i < std::abs(amount); ++i) {
            Pixels next;
            if (amount > 0) {
                for (const auto& [x, y] : p)
                    if (p.count({x - mx, y - my}) && p.count({x + mx, y + my}))
                        next.insert({x, y});
            } else {
                for (const auto& [x, y] : p) {
                    next.insert({x, y});
                    next.insert({x - mx, y - my});
                    next.insert({x + mx, y + my});
                }
            }
            p = std::move(next);
        }
    };
    // The second pass works on the result of the first, so growing a single pixel by one on both
    // axes gives a full 3 x 3 block, not a cross. With mixed signs the order changes the result,
    // so horizontal has to stay first.
    pass(dx, 1, 0);
    pass(dy, 0, 1);
    return p;
}

TEST(Region, MatchesPixelSetOnRandomRectangles)
{
    // The fixed seed repeats the same generator sequence on each run, so a failing round can be
    // reproduced.
    std::mt19937 rng(20261218);
    std::uniform_int_distribution<int> coord(kLow, kHigh - 1);
    // A count of 0 leaves the region as constructed, which brings empty operands into the random
    // rounds.
    std::uniform_int_distribution<int> count(0, 4);
    std::uniform_int_distribution<int> inset(-2, 2);
    // The same rectangle goes into the pixel set and the region, so both describe one area even
    // when rectangles overlap or have no width.
    const auto randomArea = [&](Pixels& p) {
        VrRgn r;
        const int n = count(rng);
        for (int k = 0; k < n; ++k) {
            const VrRect rect(VrPoint(coord(rng), coord(rng)), VrPoint(coord(rng), coord(rng)));
            addRect(p, rect);
            r.Union(VrRgn(rect));
        }
        return r;
    };
    for (int round = 0; round < 300; ++round) {
        Pixels pa, pb;
        const VrRgn a = randomArea(pa);
        const VrRgn b = randomArea(pb);
        // The inputs must agree first; otherwise a mismatch in the operations below would say
        // nothing about those operations.
        ASSERT_EQ(pixelsOf(a, 0), pa);
        ASSERT_EQ(a.GetBoundingBox(), boxOf(pa));

        // One pass over pa splits it in two: pixels also in pb form the intersection, the others
        // the difference.
        Pixels and_, or_, diff, xor_;
        for (const auto& q : pa)
            (pb.count(q) ? and_ : diff).insert(q);
        or_ = pa;
        or_.insert(pb.begin(), pb.end());
        for (const auto& q : or_)
            if (!pa.count(q) || !pb.count(q))
                xor_.insert(q);

        // r is reused without clearing, so each operation has to discard the previous result. It
        // ends up holding the Xor, which the in-place form is then compared with.
        VrRgn r;
        r.Intersect(a, b);
        EXPECT_EQ(pixelsOf(r, 0), and_);
        r.Union(a, b);
        EXPECT_EQ(pixelsOf(r, 0), or_);
        EXPECT_EQ(r.GetBoundingBox(), boxOf(or_));
        r.Subtract(a, b);
        EXPECT_EQ(pixelsOf(r, 0), diff);
        r.Xor(a, b);
        EXPECT_EQ(pixelsOf(r, 0), xor_);
        VrRgn inPlace(a);
        inPlace ^= b;
        EXPECT_EQ(inPlace, r);
        // Equal pixel sets built differently compare equal.
        VrRgn rebuilt;
        rebuilt.Union(b, a);
        // Removing b and adding it again returns to the area of a and b together, but by a path
        // that may cut it into different rectangles.
        rebuilt -= b;
        rebuilt |= b;
        EXPECT_EQ(rebuilt, VrRgn().operator|=(a).operator|=(b));

        const int dx = inset(rng);
        const int dy = inset(rng);
        VrRgn ins(a);
        ins.Inset(dx, dy);
        EXPECT_EQ(pixelsOf(ins, 3), insetOracle(pa, dx, dy)) << "inset " << dx << "," << dy;

        VrRgn moved(a);
        moved.Offset(2, -1);
        Pixels pm;
        for (const auto& [x, y] : pa)
            pm.insert({x + 2, y - 1});
        EXPECT_EQ(pixelsOf(moved, 3), pm);
    }
}

TEST(ColourSpace, HsvAndHlsCornersAndRoundTrips)
{
    // The two conversions scale differently: full level is 255 x 256 = 65280 here, but 255 x 257 =
    // 65535 in the double HLS version.
    EXPECT_EQ(HSV_To_RGB(0, 0, 255), VrRGBColor(65280, 65280, 65280));
    EXPECT_EQ(HLSdouble_To_RGB(0, 255, 0), VrRGBColor(65535, 65535, 65535));
    // Hue 255 is hue 0; a level of 0 is stored as 256 x 0.5.
    EXPECT_EQ(HSV_To_RGB(255, 255, 255), VrRGBColor(65280, 128, 128));
    EXPECT_EQ(HLS_To_RGB(0, 128, 255).red, 65280);      // lightness 128 is a hair above the middle
    EXPECT_NEAR(HLS_To_RGB(0, 128, 255).green, 384, 1); // 256 x (1 + 0.5)
    // Starting at -1 shows whether the outputs are written: a hue of 300, above the 0 to 255
    // scale, must set them to zero, not leave them alone.
    double r = -1, g = -1, b = -1;
    HSVdouble_To_RGB(300, 100, 200, &r, &g, &b);
    EXPECT_EQ(r + g + b, 0.0);
    HSVdouble_To_RGB(85, 255, 255, &r, &g, &b); // 120 degrees: green
    EXPECT_DOUBLE_EQ(g, 255.0);
    EXPECT_NEAR(r, 0.0, 1e-9);

    double h, l, s;
    // Grey has no hue, and both hue and saturation come back as exactly 0.
    RGB_To_HLS(VrRGBColor(30000, 30000, 30000), &h, &l, &s);
    EXPECT_EQ(h, 0.0);
    EXPECT_EQ(s, 0.0);
    RGB_To_HLS(VrRGBColor::Red(), &h, &l, &s);
    EXPECT_EQ(h, 0.0);
    // Lightness is the mean of the largest and smallest channel on the 0 to 255 scale: (255 + 0) /
    // 2.
    EXPECT_DOUBLE_EQ(l, 127.5);
    EXPECT_DOUBLE_EQ(s, 255.0);
    RGB_To_HLS(VrRGBColor::Blue(), &h, &l, &s);
    // Blue lies at 240 of 360 degrees, and 255 x 240 / 360 is 170.
    EXPECT_DOUBLE_EQ(h, 170.0);
    RGB_To_HLS(VrRGBColor(40000, 10000, 20000), &h, &l, &s);
    const VrRGBColor back = HLSdouble_To_RGB(h, l, s);
    EXPECT_NEAR(back.red, 40000, 1);
    EXPECT_NEAR(back.green, 10000, 1);
    EXPECT_NEAR(back.blue, 20000, 1);
    // NaN inputs give a defined colour.
    const VrRGBColor nan = HLSdouble_To_RGB(std::nan(""), std::nan(""), 100);
    EXPECT_EQ(nan, VrRGBColor(0, 0, 0));
}

} // namespace
} // namespace zrkgeometry_test
