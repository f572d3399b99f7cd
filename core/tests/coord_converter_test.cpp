/*
 * Checks the conversion between world, raster, film-scaled and user coordinates, with converters
 * whose factors come from the constructor, from an image request or from the project's content.
 * The first tests give all four factors, the pixel pair before the user pair, and compare exact
 * rounding results. The later ones cover refused factors and the pending state, in which a
 * converter works with 1 until the content supplies a usable pair. Tests with a content fixture
 * change project values between calls to show when a converter reads them.
 */
#include <tovaline_testing/content_stand_in.h>

#include <corbel/coord_converter.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Holds one result so that the four numbers are compared at once. The stream operator below lets
// gtest print both regions when they differ.
struct Region {
    LONG x, y, w, h;
    bool operator==(const Region&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Region& r)
{
    return os << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

TEST(CoordConverter, RoundingRulesOfRasterRegions)
{
    const KQCoordConverter c(1.0, 1.0, 1.0, 1.0);
    struct Case {
        double x, y, w, h;
        Region region, out, in;
    };
    // With factor 1, 2.5 to 5.5 touches pixels 2 to 5, giving width 4, while only pixels 3 and 4
    // lie wholly inside, so snapping in gives 2. From 2 to 6 the far edge falls on a pixel
    // boundary: the plain region and snapping in stop at pixel 5, but snapping out also takes
    // pixel 6 and gives 5.
    const Case cases[] = {
        {2.5, 2.5, 3, 3, {2, 2, 4, 4}, {2, 2, 4, 4}, {3, 3, 2, 2}},
        {2, 2, 4, 4, {2, 2, 4, 4}, {2, 2, 5, 5}, {2, 2, 4, 4}},
    };
    for (const Case& k : cases) {
        Region r{}, o{}, i{};
        c.W2RRegion(k.x, k.y, k.w, k.h, &r.x, &r.y, &r.w, &r.h);
        c.W2RRegionSnapOut(k.x, k.y, k.w, k.h, &o.x, &o.y, &o.w, &o.h);
        c.W2RRegionSnapIn(k.x, k.y, k.w, k.h, &i.x, &i.y, &i.w, &i.h);
        EXPECT_EQ(r, k.region);
        EXPECT_EQ(o, k.out);
        EXPECT_EQ(i, k.in);
    }
    // Rounds down and not towards zero, which would give 0 here. The way back returns the centre
    // of the pixel, hence 0.5 for pixel 0.
    EXPECT_EQ(c.W2RPointX(-0.5), -1);
    EXPECT_EQ(c.R2WPointX(0), 0.5);
    LONG w = 0, h = 0;
    // Sizes go to the nearest whole number with halves going up: 2.5 gives 3, and so does 3.49.
    c.W2RResolution(2.5, 3.49, &w, &h);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 3);
}

TEST(CoordConverter, BackIntoWorldSpace)
{
    const KQCoordConverter c(1.0, 1.0, 1.0, 1.0);
    double x, y, w, h;
    // The plain region runs between pixel centres: pixels 2 to 5 span 2.5 to 5.5, width 3. Snapped
    // out, it runs between the outer edges, 2.0 to 6.0, width 4.
    c.R2WRegion(2, 2, 4, 4, &x, &y, &w, &h);
    EXPECT_EQ(x, 2.5);
    EXPECT_EQ(w, 3.0);
    c.R2WRegionSnapOut(2, 2, 4, 4, &x, &y, &w, &h);
    EXPECT_EQ(x, 2.0);
    EXPECT_EQ(h, 4.0);
    const KQCoordConverter half(0.5, 0.25, 1.0, 1.0);
    EXPECT_EQ(half.R2WPointX(0), 1.0);
    EXPECT_EQ(half.R2WSizeY(2), 8.0);
    // At factor 0.5, a size of 5 is 2.5 pixels, cut to 2 pixels or 4 world units. A point at 5
    // falls in pixel 2, whose centre 2.5 maps back to 5.
    EXPECT_EQ(half.WSizeXSnap(5, 1), 4.0);
    EXPECT_EQ(half.WPointXSnap(5, 1), 5.0);
}

TEST(CoordConverter, SnapRegionOnPixels)
{
    struct Case {
        double factor, x, y, w, h;
        double ox, oy, ow, oh;
        LONG rw, rh;
    };
    // Each row lists the factor and world region, then the snapped world region and its raster
    // size. A tiny region still gets one pixel. From 2.5 to 3.5 two pixels are touched, so the
    // width becomes 2. At factor 0.5 the world size 720 by 540 stays as it is and the raster size
    // is 360 by 270.
    const Case cases[] = {
        {1.0, 2, 2, 4, 4, 2, 2, 4, 4, 4, 4},
        {1.0, 2, 2, 0.001, 0.001, 2, 2, 1, 1, 1, 1},
        {1.0, 2.5, 2, 1, 1, 2, 2, 2, 1, 2, 1},
        {0.5, 0, 0, 720, 540, 0, 0, 720, 540, 360, 270},
    };
    for (const Case& k : cases) {
        const KQCoordConverter c(k.factor, k.factor, 1.0, 1.0);
        double ox, oy, ow, oh;
        LONG rw, rh;
        c.SnapRegionOnPixels(k.x, k.y, k.w, k.h, &ox, &oy, &ow, &oh, &rw, &rh);
        EXPECT_DOUBLE_EQ(ox, k.ox);
        EXPECT_DOUBLE_EQ(oy, k.oy);
        EXPECT_DOUBLE_EQ(ow, k.ow);
        EXPECT_DOUBLE_EQ(oh, k.oh);
        EXPECT_EQ(rw, k.rw);
        EXPECT_EQ(rh, k.rh);
    }
}

TEST(CoordConverter, TransformsScaleByTheFactorsOrLeaveTheTransformAlone)
{
    RaskTransfo4 rotation;
    rotation.m[0][1] = 1;
    rotation.m[1][0] = -1;
    rotation.m[0][0] = rotation.m[1][1] = 0;
    const RaskTransfo4 before = rotation;
    const KQCoordConverter unit(1.0, 1.0, 1.0, 1.0);
    // Unit factors leave the matrix as it was; they do not reset it to identity, so a caller's
    // rotation survives.
    unit.SetToW2F(rotation);
    EXPECT_TRUE(rotation == before);
    const KQCoordConverter half(0.5, 0.25, 2.0, 2.0);
    // Other factors overwrite the matrix: the diagonal becomes 1/0.5 = 2 and 1/0.25 = 4, and the
    // rotation terms are cleared instead of being multiplied in.
    half.SetToF2W(rotation);
    EXPECT_EQ(rotation.m[0][0], 2.0);
    EXPECT_EQ(rotation.m[1][1], 4.0);
    EXPECT_EQ(rotation.m[0][1], 0.0);
    RaskShape2f shape({{8, 8}});
    // Shapes are changed in place, so the steps add up: 8, 8 becomes 4, 2, and dividing by the
    // user factor 2 then brings x to 2.
    half.W2FShape(&shape);
    EXPECT_FLOAT_EQ(shape.Points()[0].x, 4.0f);
    EXPECT_FLOAT_EQ(shape.Points()[0].y, 2.0f);
    half.U2WShape(&shape);
    EXPECT_FLOAT_EQ(shape.Points()[0].x, 2.0f);
}

TEST(CoordConverter, TolerancePredicates)
{
    // A difference of 0.00005 still counts as equal and 0.0002 does not. Sizes have a wider
    // tolerance, accepting 0.0009. NaN fails the sign test, and smallness is judged by magnitude,
    // so -5e-8 passes.
    EXPECT_FALSE(kqriIsSmallerDPU(1.0, 1.00005));
    EXPECT_TRUE(kqriIsSmallerDPU(1.0, 1.0002));
    EXPECT_TRUE(kqriIsPositiveOrNull(-0.0));
    EXPECT_FALSE(kqriIsPositiveOrNull(std::nan("")));
    EXPECT_TRUE(kqriIsVerySmall(-5e-8));
    EXPECT_FALSE(kqriIsPositiveAndNotSmall(1e-7));
    EXPECT_TRUE(kqriIsSameSize(1.0, 1.0009));
    EXPECT_TRUE(kqriIsSameDPU(1.0, 1.00009));
}

TEST(CoordConverter, ZeroNegativeAndNonFiniteFactorsAreRefused)
{
    // Without content there is no project to supply factors, so the fallback to 1 is what gets
    // tested.
    KQContentSetContent(nullptr);
    for (double bad : {0.0, -2.0, std::nan(""), double(INFINITY)}) {
        // One bad factor rejects the pair: y reads 1 although 2.0 was a usable value.
        KQCoordConverter c(bad, 2.0, 1.0, 1.0);
        double x = 0, y = 0;
        c.GetPixelFactor(&x, &y);
        EXPECT_EQ(x, 1.0);
        EXPECT_EQ(y, 1.0);
        EXPECT_TRUE(std::isfinite(c.F2WPointX(3.0)));
        c.Init(4.0, 2.0);
        // The refused zero must leave a usable x factor behind: it still reads 4, and 8 / 4 gives
        // 2.
        c.Init(4.0, 0.0);
        c.GetPixelFactor(&x, &y);
        EXPECT_EQ(x, 4.0);
        EXPECT_EQ(c.F2WPointX(8.0), 2.0);
    }
    tagKQGRAPHIMAGEPARAM param{};
    param.lRasterWidth = 100;
    param.lRasterHeight = 50;
    const KQCoordConverter fromEmpty(&param, nullptr); // world size 0: no factor from it
    double x = 0, y = 0;
    fromEmpty.GetPixelFactor(&x, &y);
    EXPECT_EQ(x, 1.0);
}

using CoordConverterWithContent = tovaline_test::ContentFixture;

TEST_F(CoordConverterWithContent, PendingFactorsAreReadOnceFromTheProject)
{
    // The converter is const, yet its first use reads the factors and keeps them. Setting the
    // project's factor to 7 afterwards does not change the 1920/720 already taken.
    const KQCoordConverter c;
    double x = 0, y = 0;
    c.GetPixelFactor(&x, &y);
    EXPECT_DOUBLE_EQ(x, 1920.0 / 720.0);
    EXPECT_DOUBLE_EQ(y, 2.0);
    content->Set(L"Project Working W2F Factor (X)", 7.0);
    c.GetPixelFactor(&x, &y);
    EXPECT_DOUBLE_EQ(x, 1920.0 / 720.0); // a snapshot at first use
    // Without the user factors in the project the pair stays pending at 1.
    c.GetUPixelFactor(&x, &y);
    EXPECT_EQ(x, 1.0);
    // The user pair is resolved apart from the pixel pair. While it is pending it reads as 1 and
    // is looked up again on the next use, which then finds 3 for y.
    content->Set(L"Project W2U Factor (X)", 2.0);
    content->Set(L"Project W2U Factor (Y)", 3.0);
    EXPECT_EQ(c.W2UPointY(1.0), 3.0);
}

TEST_F(CoordConverterWithContent, RequestFixesThePixelRatioButReadsUserFactors)
{
    content->Set(L"Project W2U Factor (X)", 2.0);
    content->Set(L"Project W2U Factor (Y)", 2.0);
    tagKQGRAPHIMAGEPARAM param{};
    param.fWorldWidth = 720;
    param.fWorldHeight = 540;
    param.lRasterWidth = 360;
    param.lRasterHeight = 540;
    // The pixel pair comes from raster size over world size: 360/720 = 0.5 and 540/540 = 1. The
    // user pair is not in the request and is read from the content.
    const KQCoordConverter c(&param, nullptr);
    double x = 0, y = 0;
    c.GetPixelFactor(&x, &y);
    EXPECT_EQ(x, 0.5);
    EXPECT_EQ(y, 1.0);
    c.GetUPixelFactor(&x, &y);
    EXPECT_EQ(x, 2.0);
    KQCoordConverter copy(1.0, 1.0, 1.0, 1.0);
    copy = c;
    EXPECT_TRUE(copy == c);
}

TEST_F(CoordConverterWithContent, ZeroFactorsInTheProjectLeaveThePairPending)
{
    content->Set(L"Project Working W2F Factor (X)", 0.0);
    const KQCoordConverter c;
    // Dividing by the stored zero would give infinity. The converter works with 1 for now and does
    // not keep that value, so the 4 set next is picked up and 8 becomes 2.
    EXPECT_TRUE(std::isfinite(c.F2WPointX(1.0)));
    content->Set(L"Project Working W2F Factor (X)", 4.0);
    EXPECT_EQ(c.F2WPointX(8.0), 2.0);
}

TEST_F(CoordConverterWithContent, VisibleWorldIsCentredAndFinite)
{
    double x, y, w, h;
    ASSERT_EQ(KQContentGetVisibleWorld(&x, &y, &w, &h), S_OK);
    EXPECT_TRUE(std::isfinite(w) && std::isfinite(h));
    EXPECT_GT(w, 0);
    // Half of what is left of the 720 by 540 world lies on each side: a visible width of 640 would
    // give x = 40. A width above 720 gives a negative x.
    EXPECT_DOUBLE_EQ(x, (720 - w) * 0.5);
    EXPECT_DOUBLE_EQ(y, (540 - h) * 0.5);
    content->Set(L"Project Frame User Size (X)", 0.0);
    EXPECT_EQ(KQContentGetVisibleWorld(&x, &y, &w, &h), E_UNEXPECTED);
    // The frame size is still zero here, so E_POINTER shows that the null argument is refused
    // ahead of the content's error.
    EXPECT_EQ(KQContentGetVisibleWorld(nullptr, &y, &w, &h), E_POINTER);
}

} // namespace
