// The image object over image and direct surfaces, and the OpenGL bitmap
// blitter drawn into an offscreen context and read back.
#include "overlay_helpers.h"

#include <glaver/image_object.h>
#include <glaver/surface_ops.h>

#include <oskelgpu/oskelgpu.h>

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// An image that answers every image call but offers no clone interface.
class NoCloneImage : public IKQImage {
public:
    // The wrapped image is held as a plain pointer with no reference taken, so the caller must
    // keep it alive for as long as this wrapper is used.
    explicit NoCloneImage(IKQImage* inner) : m_inner(inner) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        // Queries are answered here and not passed to the inner image. Otherwise a request for
        // cloning would be met by the inner object and the case under test would vanish.
        if (iid == IID_IUnknown || iid == IID_IKQImage) {
            *out = static_cast<IKQImage*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The count is only bookkeeping: Release does not delete, so an instance can live on the
    // stack, and a test can read from m_refs whether references were given back.
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
// The parameter and argument lists are passed with their own parentheses, so the commas inside
// them do not split the macro's arguments. GetSize with (w, h) thus becomes an override that
// returns m_inner->GetSize(w, h).
#define FORWARD(name, params, args)                                                                                  \
    STDMETHODIMP name params override { return m_inner->name args; }
    FORWARD(GetFormat, (GUID * f), (f))
    FORWARD(SetFormat, (REFGUID f), (f))
    FORWARD(GetSize, (LONG * w, LONG* h), (w, h))
    FORWARD(SetSize, (LONG w, LONG h), (w, h))
    FORWARD(GetAspect, (double* w, double* h), (w, h))
    FORWARD(SetAspect, (double w, double h), (w, h))
    FORWARD(GetPosition, (double* x, double* y), (x, y))
    FORWARD(SetPosition, (double x, double y), (x, y))
    FORWARD(GetAttributes, (DWORD * a), (a))
    FORWARD(SetAttributes, (DWORD a), (a))
    FORWARD(GetChannelArrangement, (LONG * c), (c))
    FORWARD(GetColorModel, (vemtColorModel * m), (m))
    FORWARD(GetBytesPerComponent, (LONG * b), (b))
    FORWARD(GetRowBytes, (LONG * b), (b))
    FORWARD(GetPixelSize, (LONG * b), (b))
    FORWARD(GetPixels, (void** p), (p))
    FORWARD(GetBufferSize, (ULONG * b), (b))
    FORWARD(AttachMemory, (void* m, ULONG b), (m, b))
    FORWARD(Allocate, (LONG w, LONG h), (w, h))
    FORWARD(Free, (), ())
    FORWARD(GetImageFlag, (LONG n, BOOL* v), (n, v))
    FORWARD(SetImageFlag, (LONG n, BOOL v), (n, v))
#undef FORWARD
    ULONG m_refs = 1;

private:
    IKQImage* m_inner;
};

// An image of 100 x 100 units at (0, 0) in a box of the same place.
struct PlacedImage {
    // The object joins the root before it gets its image, so a test has to clear the root's
    // recorded boxes before it checks its own. The checks in here are EXPECT because the ASSERT
    // macros return from the function, which a constructor does not allow.
    PlacedImage()
    {
        auto image = SolidImage(100, 100, 200, 100, 50);
        root->AppendChild(object);
        EXPECT_EQ(object->SetImage(image.get(), 0), S_OK);
    }
    ~PlacedImage()
    {
        // Both objects are reference counted and made with new, so the fixture gives up its
        // references instead of deleting them.
        object->Release();
        root->Release();
    }
    CVWBox2d ImageBox() const { return object->GetImageBox(); }
    // Both member initialisers run before the constructor's body, so root and object exist by the
    // time the body links them.
    RecordingRoot* root = new RecordingRoot();
    CVWImage* object = new CVWImage();
};

} // namespace

TEST(ImageObject, KeepsACloneAndTakesItsPlacementAsTheBox)
{
    auto image = SolidImage(8, 4, 1, 2, 3);
    // Position and aspect are set on the source before SetImage, because the box is taken from
    // them and not from the 8 x 4 pixels. Position (10, 20) with aspect 100 x 50 gives a box that
    // reaches to (110, 70).
    image->SetPosition(10, 20);
    image->SetAspect(100, 50);
    CVWImage object;
    EXPECT_EQ(object.SetImage(image.get(), 0), S_OK);
    platform::ComPtr<IKQImage> held(object.GetImage(), false);
    ASSERT_TRUE(held);
    // A pointer other than the source's shows that the object holds its own copy.
    EXPECT_NE(held.get(), image.get());
    EXPECT_TRUE(object.GetBox() == CVWBox2d(10, 20, 100, 50).Record());
    EXPECT_TRUE(object.GetRenderBox(3) == CVWBox2d(10, 20, 100, 50).Record());
    // The point (50, 30) lies within 10 to 110 and 20 to 70. The point (5, 30) is left of 10 and
    // misses.
    EXPECT_TRUE(object.Hit({50, 30}));
    EXPECT_FALSE(object.Hit({5, 30}));
    EXPECT_EQ(object.GetOpacity(), 255);
    EXPECT_EQ(object.CanRenderToSurface(nullptr), E_POINTER);
}

TEST(ImageObject, AnImageWithoutACloneInterfaceLeavesTheObjectEmpty)
{
    auto inner = SolidImage(8, 4, 1, 2, 3);
    NoCloneImage image(inner.get());
    CVWImage object;
    // The failed call has to leave a consistent empty state: no image, an empty render box and no
    // hit, not even at the origin.
    EXPECT_NE(object.SetImage(&image, 0), S_OK);
    EXPECT_EQ(object.GetImage(), nullptr);
    EXPECT_TRUE(vwIsBox2dEmpty(object.GetRenderBox(3)));
    EXPECT_FALSE(object.Hit({0, 0}));
    // The count is back at its starting value of one, so a reference taken during the failed
    // attempt must have been released again.
    EXPECT_EQ(image.m_refs, 1u);
}

TEST(ImageObject, WithoutAnImageItHasNoRenderBoxAndDrawsNothing)
{
    RecordingRoot root;
    auto* object = new CVWImage();
    // The box is set before the object has a parent, so this change reaches no root. The list of
    // recorded boxes can then be expected to stay empty up to the refused SetImagePos.
    object->SetBox(CVWBox2d(0, 0, 50, 50).Record());
    root.AppendChild(object);
    // A box alone is not enough. Although it covers 50 x 50 units, the render box is empty and the
    // point (10, 10) inside it is not hit.
    EXPECT_TRUE(vwIsBox2dEmpty(object->GetRenderBox(3)));
    EXPECT_FALSE(object->Hit({10, 10}));
    EXPECT_FALSE(object->SetImagePos({5, 5}, 1, FALSE, VWIMAGEPOS_RELATIVE));
    EXPECT_TRUE(root.m_boxes.empty());
    TestSurface surface(64, 36, {{0, 0}, {64, 36}}, VW_SURFACE_IMAGE);
    surface.GiveImage(SolidImage(64, 36, 0, 0, 0).get());
    object->OnRender(&surface);
    // Drawing must not even be begun on the surface, although the surface has an image to draw on.
    EXPECT_EQ(surface.m_begins, 0);
    object->Release();
}

TEST(ImageObject, SetImageInvalidatesTheOldAndTheNewRenderBoxes)
{
    PlacedImage p;
    // Drops what the fixture's own set-up recorded, so that the two boxes counted below come from
    // the second SetImage alone.
    p.root->Clear();
    auto other = SolidImage(10, 10, 0, 0, 0);
    other->SetPosition(200, 300);
    EXPECT_EQ(p.object->SetImage(other.get(), 1), S_OK);
    // Two separate boxes are expected, the old place first and then the new one, not one box
    // around both. The old area has to be redrawn because nothing covers it after the change.
    ASSERT_EQ(p.root->m_boxes.size(), 2u);
    EXPECT_TRUE(CVWBox2d(p.root->m_boxes[0]) == CVWBox2d(0, 0, 100, 100).Record());
    EXPECT_TRUE(CVWBox2d(p.root->m_boxes[1]) == CVWBox2d(200, 300, 10, 10).Record());
    // The second argument of SetImage arrives at the root as the flags of the invalidation.
    EXPECT_EQ(p.root->m_flags[0], 1u);
}

// Moves of a 100-unit image in a 100-unit box: at least 40 units must stay
// inside on each axis. The move is checked before anything changes.
struct ImageMove {
    // An offset in relative mode, but the new position of the image in absolute mode. Starting
    // from (0, 0) the two give the same numbers.
    tagVWPOINT2D by;
    BOOL keepBox;
    int mode;
    // Also the expected return value. When false, image and box must both be where they started.
    bool applied;
    CVWBox2d image; // where the image ends
    CVWBox2d box;   // where the box ends
};

// An empty fixture: it only ties the parameter type to TEST_P. Each case builds its own
// PlacedImage, so no move builds on an earlier one.
class ImageMoves : public ::testing::TestWithParam<ImageMove> {};

TEST_P(ImageMoves, MoveOnlyWhileFortyUnitsStayInside)
{
    const ImageMove& m = GetParam();
    PlacedImage p;
    p.root->Clear();
    EXPECT_EQ(p.object->SetImagePos(m.by, 1, m.keepBox, m.mode), m.applied ? TRUE : FALSE);
    EXPECT_TRUE(p.ImageBox() == m.image.Record());
    EXPECT_TRUE(p.object->GetBox() == m.box.Record());
    // With the box kept, the area to redraw must not grow past the box: after a move by 55 the
    // image reaches 155, yet the union stays 0 to 100. With the box moved by (300, 10), it spans
    // (0, 0) to (400, 110).
    if (m.applied) {
        // Exactly the union of the old and the new render boxes.
        EXPECT_TRUE(p.root->Union() == (CVWBox2d(0, 0, 100, 100) | m.box.Record()).Record());
    } else {
        // A refused move must not cause a redraw either.
        EXPECT_TRUE(p.root->m_boxes.empty());
    }
}

// The limit holds in each direction. A move by -65 down the other axis leaves the image at -65 to
// 35, which is 35 units inside, and -70 leaves 30, so both are refused. Where the box moves along,
// the overlap stays at 100 units, so even a move to 500 is accepted.
INSTANTIATE_TEST_SUITE_P(
    ImageObject, ImageMoves,
    ::testing::Values(
        // Relative, the box kept: the left edge 45 units left of the box's right edge moves, 35 does not.
        ImageMove{{55, 0}, TRUE, VWIMAGEPOS_RELATIVE, true, CVWBox2d(55, 0, 100, 100), CVWBox2d(0, 0, 100, 100)},
        ImageMove{{65, 0}, TRUE, VWIMAGEPOS_RELATIVE, false, CVWBox2d(0, 0, 100, 100), CVWBox2d(0, 0, 100, 100)},
        ImageMove{{0, -65}, TRUE, VWIMAGEPOS_RELATIVE, false, CVWBox2d(0, 0, 100, 100), CVWBox2d(0, 0, 100, 100)},
        // Relative with the box: both move together.
        ImageMove{{300, 10}, FALSE, VWIMAGEPOS_RELATIVE, true, CVWBox2d(300, 10, 100, 100),
                  CVWBox2d(300, 10, 100, 100)},
        // Absolute with the box kept: only the image moves.
        ImageMove{{30, 20}, TRUE, VWIMAGEPOS_ABSOLUTE, true, CVWBox2d(30, 20, 100, 100), CVWBox2d(0, 0, 100, 100)},
        ImageMove{{-70, 0}, TRUE, VWIMAGEPOS_ABSOLUTE, false, CVWBox2d(0, 0, 100, 100), CVWBox2d(0, 0, 100, 100)},
        // Absolute with the box: the box keeps its offset to the image.
        ImageMove{{500, 500}, FALSE, VWIMAGEPOS_ABSOLUTE, true, CVWBox2d(500, 500, 100, 100),
                  CVWBox2d(500, 500, 100, 100)}));

TEST(ImageObject, FitAndClipTheBoxToTheImage)
{
    PlacedImage p;
    // This box spans -20 to 180 across and 50 to 80 down. Clipping to the image cuts only the
    // first axis, to 0 to 100, and leaves the height of 30 alone.
    p.object->SetBox(CVWBox2d(-20, 50, 200, 30).Record());
    p.object->ClipBoxToImage();
    EXPECT_TRUE(p.object->GetBox() == CVWBox2d(0, 50, 100, 30).Record());
    // Fitting takes the image's whole box, so it also grows a box that clipping had made smaller.
    p.object->FitBoxToImage();
    EXPECT_TRUE(p.object->GetBox() == CVWBox2d(0, 0, 100, 100).Record());
}

TEST(ImageObject, OnAnImageSurfaceItBlendsByItsOpacityAsTheSurfaceOperationDoes)
{
    auto source = SolidImage(64, 36, 200, 100, 0);
    CVWImage object;
    ASSERT_EQ(object.SetImage(source.get(), 0), S_OK);
    object.SetOpacity(128);

    TestSurface drawn(64, 36, {{0, 0}, {64, 36}}, VW_SURFACE_IMAGE);
    drawn.GiveImage(SolidImage(64, 36, 0, 100, 200).get(), 0, 1);
    object.OnRender(&drawn);

    // The reference picture: the same backdrop on a second surface, blended by calling the surface
    // operation directly with the same box and opacity.
    TestSurface expected(64, 36, {{0, 0}, {64, 36}}, VW_SURFACE_IMAGE);
    expected.GiveImage(SolidImage(64, 36, 0, 100, 200).get(), 0, 1);
    vwOperateImageBoxFieldWithKQImageSurface(&expected, source.get(), CVWBox2d(0, 0, 64, 36), 0, 128);

    ASSERT_TRUE(drawn.m_image && expected.m_image);
    // Corners, edges and the middle are sampled. Three bytes of each pixel are compared and the
    // fourth is left out.
    for (LONG y : {0, 17, 35}) {
        for (LONG x : {0, 31, 63}) {
            const BYTE* a = ImagePixel(drawn.m_image.get(), x, y);
            const BYTE* b = ImagePixel(expected.m_image.get(), x, y);
            EXPECT_EQ(std::memcmp(a, b, 3), 0) << x << "," << y;
        }
    }
    // About halfway between the two pictures.
    const BYTE* mid = ImagePixel(drawn.m_image.get(), 10, 10);
    // At opacity 128 of 255 the first component is about 200 * 128 / 255 = 100, and the third
    // about 200 * 127 / 255 = 100. The tolerance of 2 leaves room for rounding.
    EXPECT_NEAR(mid[0], 100, 2);
    EXPECT_NEAR(mid[2], 100, 2);
}

TEST(ImageObject, OnOtherSurfacesItHandsOverAPictureOfItsBoxOnDarkGrey)
{
    auto source = SolidImage(20, 10, 250, 0, 0);
    source->SetPosition(0, 0);
    CVWImage object;
    ASSERT_EQ(object.SetImage(source.get(), 0), S_OK);
    // The box is wider than the image: the rest stays the dark grey.
    object.SetBox(CVWBox2d(0, 0, 30, 10).Record());
    TestSurface surface(64, 36, {{0, 0}, {64, 36}}, VW_SURFACE_DIB);
    surface.GiveImage(SolidImage(64, 36, 0, 0, 0).get());
    object.OnRender(&surface);
    ASSERT_EQ(surface.m_ends, 1);
    ASSERT_TRUE(surface.m_image);
    LONG w = 0, h = 0;
    surface.m_image->GetSize(&w, &h);
    // The surface was given a 64 x 36 image, so a size of 30 x 10 shows that it now holds the
    // picture handed over, cut to the object's box.
    EXPECT_EQ(w, 30);
    EXPECT_EQ(h, 10);
    EXPECT_EQ(ImagePixel(surface.m_image.get(), 5, 5)[0], 250);
    // Column 25 is past the 20 columns of the image but inside the box of 30, so the background
    // shows.
    EXPECT_EQ(ImagePixel(surface.m_image.get(), 25, 5)[0], 0x47);
    EXPECT_EQ(ImagePixel(surface.m_image.get(), 25, 5)[1], 0x47);
}

// ---- The blitter -------------------------------------------------------------

namespace {

// A bitmap of 32-bit pixels (blue, green, red, fourth byte) from the top.
HBITMAP ColourBitmap(LONG w, LONG h, const std::vector<DWORD>& pixels)
{
    // CreateBitmap gets no length, so pixels must hold at least w * h values. The caller owns the
    // handle and has to free it with DeleteObject.
    return CreateBitmap(w, h, 1, 32, pixels.data());
}

} // namespace

TEST(OpenGLBitmapBlitter, RefusesAnythingButThirtyTwoBitsAndConvertsAPairOnce)
{
    CKQVWOpenGLBitmapBlitter blitter;
    EXPECT_TRUE(blitter.Init(nullptr, nullptr));
    // Created without pixel data, as the depth alone decides the refusal.
    const HBITMAP deep24 = CreateBitmap(4, 2, 1, 24, nullptr);
    EXPECT_FALSE(blitter.Init(deep24, nullptr));
    EXPECT_EQ(blitter.GetBits(deep24, nullptr), nullptr);

    const HBITMAP colour = ColourBitmap(2, 2, {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF});
    const BYTE* bits = blitter.GetBits(colour, nullptr);
    ASSERT_NE(bits, nullptr);
    // The same pair gives back the same pointer and the count stays at one, so the second call
    // reuses the stored result. The refused 24-bit bitmap was not counted as a conversion.
    EXPECT_EQ(blitter.GetBits(colour, nullptr), bits);
    EXPECT_EQ(blitter.Conversions(), 1);
    // The first bitmap row is the last OpenGL row; red, green, blue, opaque.
    const BYTE expected[16] = {0, 0, 255, 255, 255, 255, 255, 255, 255, 0, 0, 255, 0, 255, 0, 255};
    // The top row is red, green and the bottom row blue, white. Flipped, the bytes begin with blue
    // as 0, 0, 255, 255, then white, and only then red and green.
    EXPECT_EQ(std::memcmp(bits, expected, 16), 0);
    DeleteObject(colour);
    DeleteObject(deep24);
}

TEST(OpenGLBitmapBlitter, AMaskByteOf0x80KeepsOnlyTheFirstPixelOpaque)
{
    std::vector<DWORD> pixels(8, 0x00808080);
    const HBITMAP colour = ColourBitmap(8, 1, pixels);
    // The highest bit of a mask byte belongs to the leftmost pixel. CreateBitmap wants rows padded
    // to 16 bits, hence a second byte for only eight pixels.
    const BYTE maskRow[2] = {0x80, 0x00};
    const HBITMAP mask = CreateBitmap(8, 1, 1, 1, maskRow);
    CKQVWOpenGLBitmapBlitter blitter;
    const BYTE* bits = blitter.GetBits(colour, mask);
    ASSERT_NE(bits, nullptr);
    // Each pixel takes four bytes with opacity last, so pixel x has its opacity at x * 4 + 3.
    EXPECT_EQ(bits[3], 255);
    for (int x = 1; x < 8; ++x)
        EXPECT_EQ(bits[x * 4 + 3], 0) << x;
    // A mask of another size is not taken: every pixel is opaque.
    const HBITMAP wrong = CreateBitmap(4, 1, 1, 1, maskRow);
    bits = blitter.GetBits(colour, wrong);
    ASSERT_NE(bits, nullptr);
    // This is the opacity of the second pixel, which the first mask had made 0. The value 255
    // shows that the changed mask led to a new conversion.
    EXPECT_EQ(bits[7], 255);
    DeleteObject(colour);
    DeleteObject(mask);
    DeleteObject(wrong);
}

TEST(OpenGLBitmapBlitter, ABitmapWithMaskReadsBackAsTheBitmapDrawsOverItsBackground)
{
    std::unique_ptr<oskelgpu::DrawTarget> target;
    if (oskelgpu::DrawTarget::Create(8, 2, &target) != S_OK)
        GTEST_SKIP() << "no OpenGL driver";
    std::vector<DWORD> pixels(16);
    // Each pixel gets its own colour, so a shifted or mirrored result cannot pass. The last one is
    // 0x001F3E5D; no component overflows into its neighbour.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<DWORD>(0x00102030 + i * 0x00010203);
    const HBITMAP colour = ColourBitmap(8, 2, pixels);
    const BYTE maskRows[4] = {0xF0, 0x00, 0x0F, 0x00}; // top row: left half, bottom row: right half
    const HBITMAP mask = CreateBitmap(8, 2, 1, 1, maskRows);
    // The clear has to come before the blit. Its blue is what must remain where the mask bit is 0,
    // and it matches the 0x000000FF expected below.
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Blit takes no position, so the current raster position decides where the bitmap lands.
    glRasterPos2i(0, 0);
    CKQVWOpenGLBitmapBlitter blitter;
    blitter.Blit(colour, mask);
    std::vector<BYTE> read(8 * 2 * 4);
    ASSERT_EQ(target->ReadPixels(read.data(), static_cast<uint32_t>(read.size())), S_OK);
    for (LONG y = 0; y < 2; ++y) {
        for (LONG x = 0; x < 8; ++x) {
            // The bitmap's row y is OpenGL row 1 - y.
            const BYTE* got = read.data() + ((1 - y) * 8 + x) * 4;
            // Two mask bytes make a row, so row y starts at y * 2. For x = 3 the tested bit is
            // 0x10, set in 0xF0 but not in 0x0F.
            const bool set = (maskRows[y * 2] & (0x80 >> x)) != 0;
            const DWORD want = set ? pixels[static_cast<size_t>(y * 8 + x)] : 0x000000FF;
            // The bitmap value has red in bits 16 to 23, while the pixels read back have red in
            // the first byte, hence the shifts.
            EXPECT_EQ(got[0], (want >> 16) & 0xFF) << x << "," << y;
            EXPECT_EQ(got[1], (want >> 8) & 0xFF) << x << "," << y;
            EXPECT_EQ(got[2], want & 0xFF) << x << "," << y;
        }
    }
    DeleteObject(colour);
    DeleteObject(mask);
}
