/*
 * Checks the region class by comparing its results with pixel sets and rectangle lists worked out
 * independently. Regions are read back in two ways, by hit-testing each pixel of a 12 x 12 grid
 * and by collecting the rectangles in sorted order, so that a test depends on the covered area and
 * not on the order of the parts. The tests go from set operations to null and empty regions, then
 * to moving, hit-testing and passing raw handles in and out.
 */
#include <pendra/ui_region.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

namespace {

using Rects = std::vector<std::tuple<LONG, LONG, LONG, LONG>>;

// The region's rectangles as a set (decompositions differ in order).
Rects RectSet(const CUIRgn& r)
{
    Rects all;
    for (int i = 0; i < r.GetNumRects(); ++i) {
        const RECT x = r.GetRect(i);
        all.emplace_back(x.left, x.top, x.right, x.bottom);
    }
    std::sort(all.begin(), all.end());
    return all;
}

// Every pixel of a small grid that the region covers.
std::vector<std::pair<int, int>> Pixels(const CUIRgn& r)
{
    std::vector<std::pair<int, int>> inside;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            if (r.Hit(POINT{x, y}))
                inside.emplace_back(x, y);
    return inside;
}

TEST(UIRegion, SetOperationsCoverTheRightPixels)
{
    const CUIRgn a(RECT{0, 0, 6, 6}), b(RECT{4, 4, 10, 10});
    struct Case {
        CUIRgn result;
        bool (*in)(int, int);
    };
    auto inA = [](int x, int y) { return x < 6 && y < 6; };
    auto inB = [](int x, int y) { return x >= 4 && y >= 4 && x < 10 && y < 10; };
    // The predicates in Case are plain function pointers, and only lambdas without captures
    // convert to those. Statics can be used in such a lambda without being captured, locals like
    // inA cannot.
    static bool (*sa)(int, int) = +inA;
    static bool (*sb)(int, int) = +inB;
    const Case cases[] = {
        {a | b, [](int x, int y) { return sa(x, y) || sb(x, y); }},
        {a & b, [](int x, int y) { return sa(x, y) && sb(x, y); }},
        {a - b, [](int x, int y) { return sa(x, y) && !sb(x, y); }},
        {a ^ b, [](int x, int y) { return sa(x, y) != sb(x, y); }},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<int, int>> expected;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x)
                if (c.in(x, y))
                    expected.emplace_back(x, y);
        EXPECT_EQ(Pixels(c.result), expected);
        long area = 0;
        for (const auto& [l, t, r, btm] : RectSet(c.result))
            area += (r - l) * (btm - t);
        // The rectangles of a region do not overlap, so their areas add up to the pixel count. For
        // the union that is 36 + 36 - 4 = 68.
        EXPECT_EQ(c.result.GetRgnArea(), area);
        EXPECT_EQ(area, static_cast<long>(expected.size()));
    }
    EXPECT_EQ(RectSet(a & b), (Rects{{4, 4, 6, 6}}));
    // The four pixels of the overlap are cut from the lower right corner: a 6 x 4 band above and a
    // 4 x 2 band below leave 24 + 8 = 32 = 36 - 4.
    EXPECT_EQ(RectSet(a - b), (Rects{{0, 0, 6, 4}, {0, 4, 4, 6}}));

    CUIRgn inPlace(a);
    inPlace |= b;
    EXPECT_TRUE(inPlace == (a | b));
    // Each step works on the result of the one before. Taking b from the union leaves a - b, and
    // the exclusive or with a then leaves just what was missing from it, a & b.
    inPlace -= b;
    EXPECT_TRUE(inPlace == (a - b));
    inPlace ^= a;
    EXPECT_TRUE(inPlace == (a & b));
    inPlace &= CUIRgn(RECT{5, 5, 6, 6});
    EXPECT_TRUE(inPlace == (RECT{5, 5, 6, 6}));
}

TEST(UIRegion, NullAndEmptyRegions)
{
    const CUIRgn a(RECT{0, 0, 4, 4});
    const CUIRgn none;
    // An operation with nothing left answers a null handle, not an empty region.
    EXPECT_EQ(static_cast<HRGN>(a - a), nullptr);
    EXPECT_EQ(static_cast<HRGN>(a & none), nullptr);
    const CUIRgn copy = a | none;
    // A union with a null region must still be a region of its own. Sharing a's handle would leave
    // two owners for one object.
    EXPECT_NE(static_cast<HRGN>(copy), static_cast<HRGN>(a));
    EXPECT_TRUE(copy == a);
    EXPECT_TRUE((none ^ a) == a);

    // An empty rectangle: a region that is empty but not null; assigned, null.
    const CUIRgn empty(RECT{3, 3, 3, 3});
    EXPECT_NE(static_cast<HRGN>(empty), nullptr);
    EXPECT_TRUE(empty.IsEmpty());
    CUIRgn assigned(RECT{0, 0, 1, 1});
    assigned = RECT{3, 3, 3, 3};
    EXPECT_EQ(static_cast<HRGN>(assigned), nullptr);
    EXPECT_TRUE(assigned.IsEmpty());
    // Equality tells the two kinds of empty apart, although IsEmpty is true for both.
    EXPECT_FALSE(empty == assigned);

    CUIRgn self(a);
    // The operand is also the target here, so the operator must not destroy its handle before the
    // subtraction has read it.
    self -= self;
    EXPECT_EQ(static_cast<HRGN>(self), nullptr);
    CUIRgn grown;
    grown |= a;
    EXPECT_TRUE(grown == a);
    grown &= none;
    EXPECT_EQ(static_cast<HRGN>(grown), nullptr);
    EXPECT_EQ(none.GetNumRects(), 0);
    // Index 0 is already out of range for a null region, and the answer is a rectangle whose right
    // edge is zero.
    EXPECT_EQ(none.GetRect(0).right, 0);
    EXPECT_EQ(UIGetRgnData(nullptr), nullptr);
}

TEST(UIRegion, MovesHitsAndHandles)
{
    CUIRgn r(RECT{0, 0, 4, 2});
    EXPECT_EQ(r.GetRect(0).right, 4);
    r += POINT{10, 5};
    EXPECT_EQ(RectSet(r), (Rects{{10, 5, 14, 7}}));
    r.Offset(-10, 0);
    EXPECT_EQ(RectSet(r), (Rects{{0, 5, 4, 7}}));
    // Subtracting a SIZE gives a moved copy. r itself stays at {0, 5, 4, 7}, which the hit tests
    // below depend on.
    EXPECT_EQ(RectSet(r - SIZE{0, 5}), (Rects{{0, 0, 4, 2}}));
    EXPECT_EQ(r.GetBoxArea(), 8);

    EXPECT_TRUE(r.Hit(RECT{3, 6, 8, 8}));
    // Right edges are exclusive: column 4 is the first one outside r, so rectangles that merely
    // touch do not hit.
    EXPECT_FALSE(r.Hit(RECT{4, 5, 8, 8}));
    const CUIRgn l = CUIRgn(RECT{0, 0, 2, 2}) | CUIRgn(RECT{0, 2, 10, 4});
    EXPECT_FALSE(l.Hit(CUIRgn(RECT{5, 0, 8, 2}))); // inside the boxes, outside the region
    // One row further down than the case before, the rectangle reaches y 2, where the lower bar
    // extends to x 10.
    EXPECT_TRUE(l.Hit(CUIRgn(RECT{5, 0, 8, 3})));
    EXPECT_FALSE(l.Hit(CUIRgn()));

    HRGN handle = CreateRectRgn(1, 1, 2, 2);
    CUIRgn wrapped;
    wrapped.Wrap(handle);
    EXPECT_EQ(static_cast<HRGN>(static_cast<const CUIRgn&>(wrapped)), handle);
    // Unwrap gives up ownership and leaves the wrapper null, so the test has to delete the handle
    // itself at the end.
    HRGN back = wrapped.Unwrap();
    EXPECT_EQ(back, handle);
    EXPECT_EQ(static_cast<HRGN>(static_cast<const CUIRgn&>(wrapped)), nullptr);
    RGNDATA* data = UIGetRgnData(back);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->rdh.nCount, 1u);
    EXPECT_EQ(data->Buffer[0].right, 2);
    UIFreeRgnData(data);
    DeleteRgn(back);
}

} // namespace
