/*
 * Checks the helpers that open render brackets on a surface, read its viewport and compute pixel
 * addresses. Each test sets up a TestSurface with the brackets it may open, passes it to a helper
 * and then compares the returned record with the surface's begin, end and refusal counts. A
 * surface given nothing refuses each request, which is how the failure paths are reached.
 */
#include "test_surface.h"

#include <kestral/pixel_format_ids.h>

#include <gtest/gtest.h>

namespace {

// The address of a static gives a handle that is not null and stays the same. There is no GL
// context behind it, so it may be compared but not made current.
HGLRC FakeGLContext()
{
    static int token;
    return reinterpret_cast<HGLRC>(&token);
}

TEST(Surface, RenderHelperOpensWhicheverBracketTheSurfaceGives)
{
    TestSurface gl(640, 480, {{0, 0}, {320, 240}});
    gl.GiveOpenGL(FakeGLContext());
    gl.m_viewport.cxPixels = 641; // tells the OpenGL record's viewport apart
    CVWSurfaceRenderHelper preferGDI(true);
    ASSERT_TRUE(preferGDI.BeginRender(&gl));
    EXPECT_TRUE(preferGDI.IsOpenGL());
    EXPECT_FALSE(preferGDI.IsGDI());
    EXPECT_EQ(preferGDI.Viewport().cxPixels, 641);
    // A helper whose bracket is open refuses a second one, so the single EndRender below leaves
    // exactly one end counted.
    EXPECT_FALSE(preferGDI.BeginRender(&gl));
    preferGDI.EndRender(&gl);
    EXPECT_EQ(gl.m_ends, 1);

    // A GDI answer without a device context counts as refused.
    TestSurface none(640, 480, {{0, 0}, {320, 240}});
    none.m_gdiAnswersWithoutContext = true;
    CVWSurfaceRenderHelper helper(true);
    EXPECT_FALSE(helper.BeginRender(&none));
    // After a refused begin the helper still returns a readable viewport: size and kind are filled
    // in and the rest is zero.
    const tagVWVIEWPORT& nullViewport = helper.Viewport();
    EXPECT_EQ(nullViewport.size, 376u);
    EXPECT_EQ(nullViewport.kind, VWKIND_VIEWPORT);
    EXPECT_EQ(nullViewport.cxPixels, 0);
    EXPECT_EQ(nullViewport.userBox.size.cx, 0.0);
}

TEST(Surface, ViewportQueriesAndPixelAddresses)
{
    TestSurface surface(640, 480, {{0, 0}, {320, 0}});
    tagVWSIZE2D dpu;
    vwSurfaceGetDPU(&surface, &dpu);
    EXPECT_DOUBLE_EQ(dpu.cx, 2);
    // The user box has no height, and the result is the pixel count itself, 480, not a division by
    // zero. Across, 640 / 320 = 2.
    EXPECT_DOUBLE_EQ(dpu.cy, 480);
    tagVWBOX2D user;
    vwSurfaceGetUserBox(&surface, &user);
    EXPECT_DOUBLE_EQ(user.size.cx, 320);

    tagVWDIRECTSURFACE direct{};
    BYTE base = 0;
    direct.bits = &base;
    direct.scanlineSize = 1924;
    direct.bytesPerPixel = 3;
    const POINT p{3, 2};
    // 2 rows of 1924 bytes plus 3 pixels of 3 bytes: 3848 + 9 = 3857. The address is only
    // compared, since base is a single byte.
    EXPECT_EQ(vwDirectGetPixelPointer(&direct, &p), &base + 3857);

    platform::ComPtr<IKQImage> image;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 1920, 2, MFIF_RGBA_RAW_32, 0, image.put_void()), S_OK);
    EXPECT_EQ(vwImageGetScanlineSize(image.get()), 7680);
    const POINT q{1, 1};
    // One row of 1920 * 4 = 7680 bytes plus one pixel of 4 bytes.
    EXPECT_EQ(vwImageGetPixelOffset(image.get(), &q), 7684u);
}

TEST(Surface, ImageBracketRefusesNullArgumentsWithoutCallingTheSurface)
{
    TestSurface surface(4, 2, {{0, 0}, {4, 2}});
    tagVWKQIMAGESURFACE request{};
    EXPECT_EQ(vwSurfaceBeginRenderKQImage(&surface, nullptr), E_POINTER);
    EXPECT_EQ(vwSurfaceBeginRenderKQImage(nullptr, &request), E_POINTER);
    vwSurfaceEndRenderKQImage(&surface, nullptr);
    EXPECT_EQ(surface.m_begins + surface.m_refused + surface.m_ends, 0);
    EXPECT_EQ(vwSurfaceBeginRenderKQImage(&surface, &request), E_FAIL);
    // TestSurface leaves a refused request untouched, so size and kind were written by the helper.
    // They have to be set before the call, because the surface chooses its answer by kind.
    EXPECT_EQ(request.size, 424u);
    EXPECT_EQ(request.kind, VWKIND_KQIMAGESURFACE);
}

} // namespace
