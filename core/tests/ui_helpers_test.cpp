// The drawing helpers read back from the target bitmap, icons from bitmaps,
// dialog sizes from templates, animation times snapped to frames, and the
// helpers that go through the desktop host, with a host double and without one.

#include "generic_objects_fixture.h"
#include <tovaline_testing/desktop_double.h>

#include <corbel/ui_helpers.h>

#include <platform/resource.h>
#include <tovaline_testing/content_stand_in.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- Drawing -------------------------------------------------------------------

constexpr BYTE kBackground = 0x11;

// A 32-bit picture held as rows from the top, made into a bitmap and read back.
struct Picture {
    LONG width;
    LONG height;
    std::vector<DWORD> pixels; // 0x00RRGGBB

    // Rows lie one after another with no padding, so with a width of 64 the pixel (2, 1) is at
    // index 66. Nothing checks the range: an x past the width silently reads the next row.
    DWORD At(LONG x, LONG y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// MakeBitmap and the readbacks with GetDIBits share this layout, so the pixel at index 0 is the
// top left corner both ways. At 32 bits a row needs no padding, which lets a vector of width *
// height values serve as the whole buffer.
BITMAPINFO Describe(LONG width, LONG height)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

HBITMAP MakeBitmap(const Picture& picture)
{
    const BITMAPINFO info = Describe(picture.width, picture.height);
    // CBM_INIT fills the bitmap from the pixels during the call, so the picture may be a
    // temporary. The caller owns the handle.
    return CreateDIBitmap(nullptr, &info.bmiHeader, CBM_INIT, picture.pixels.data(), &info, DIB_RGB_COLORS);
}

// Every source pixel names its place: red = x, green = y, blue = 0x80.
Picture Gradient(LONG width, LONG height)
{
    // Width and height must stay at 256 or below, or a coordinate would spill into the next
    // colour's byte.
    Picture p{width, height, {}};
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x)
            p.pixels.push_back(static_cast<DWORD>(x) << 16 | static_cast<DWORD>(y) << 8 | 0x80);
    return p;
}

// The value Gradient stores at a place, computed without the picture, so that a test can say which
// source pixel it expects: (10, 20) gives 0x0A1480.
DWORD SourceAt(LONG x, LONG y)
{
    return static_cast<DWORD>(x) << 16 | static_cast<DWORD>(y) << 8 | 0x80;
}

// Each test draws through `dc` into a bitmap of 220 by 220 pixels and then compares the bitmap
// with what the source gradient predicts. The fixture owns the target, the DC and every bitmap in
// `sources`.
class Drawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 0x111111 marks a pixel as untouched. Gradient pixels have 0x80 in blue, so none of them
        // can be mistaken for it.
        Picture blank{kTarget, kTarget, std::vector<DWORD>(kTarget * kTarget, 0x111111)};
        target = MakeBitmap(blank);
        dc = CreateCompatibleDC(nullptr);
        ASSERT_NE(target, nullptr);
        previous = SelectObject(dc, target);
    }
    void TearDown() override
    {
        // A bitmap can't be deleted while it is selected into a DC, so the old one goes back
        // before the target is deleted.
        SelectObject(dc, previous);
        DeleteDC(dc);
        DeleteObject(target);
        for (HBITMAP b : sources)
            DeleteObject(b);
    }
    // The handle stays valid until TearDown deletes it; a test must not delete it as well.
    HBITMAP Source(const Picture& p)
    {
        sources.push_back(MakeBitmap(p));
        return sources.back();
    }
    Picture Read()
    {
        Picture p{kTarget, kTarget, std::vector<DWORD>(kTarget * kTarget)};
        BITMAPINFO info = Describe(kTarget, kTarget);
        EXPECT_EQ(GetDIBits(dc, target, 0, kTarget, p.pixels.data(), &info, DIB_RGB_COLORS), kTarget);
        // The top byte of a 32-bit BI_RGB pixel carries no colour and its content isn't defined,
        // so it is cleared before any comparison.
        for (DWORD& v : p.pixels)
            v &= 0xFFFFFF;
        return p;
    }
    // Checks every target pixel: inside `area`, `expected(x, y)`; outside, untouched.
    template <typename Expected> void ExpectOnly(const RECT& area, Expected expected)
    {
        const Picture p = Read();
        int wrong = 0;
        for (LONG y = 0; y < kTarget; ++y) {
            for (LONG x = 0; x < kTarget; ++x) {
                // The right and bottom edges are outside, as GDI has it: {10, 10, 74, 74} covers
                // 64 by 64 pixels.
                const bool inside = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
                const DWORD want = inside ? expected(x, y) : 0x111111;
                // The count goes up for each mismatch, but only the first three are printed; a
                // misplaced blit would otherwise report thousands of pixels.
                if (p.At(x, y) != want && ++wrong <= 3)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << p.At(x, y) << ", not "
                                  << want;
            }
        }
        EXPECT_EQ(wrong, 0);
    }

    static constexpr LONG kTarget = 220;
    HBITMAP target = nullptr;
    HDC dc = nullptr;
    HGDIOBJ previous = nullptr;
    std::vector<HBITMAP> sources;
};

TEST_F(Drawing, ABlitPaintsTheBitmapAtTheRectanglesCornerAndNothingElse)
{
    const HBITMAP bitmap = Source(Gradient(64, 64));
    const SIZE size{64, 64};
    const RECT rect{10, 10, 200, 200};
    ASSERT_TRUE(KQUIBlitBitmapToRect(dc, bitmap, &size, &rect, SRCCOPY));
    // The rectangle is 190 pixels wide and the bitmap 64, so painting ends at 74: the blit neither
    // stretches nor repeats the bitmap.
    ExpectOnly({10, 10, 74, 74}, [](LONG x, LONG y) { return SourceAt(x - 10, y - 10); });

    // The clip box cuts it further; the source point follows the cut.
    IntersectClipRect(dc, 40, 50, 220, 220);
    const RECT moved{30, 30, 60, 60};
    ASSERT_TRUE(KQUIBlitBitmapToRect(dc, bitmap, &size, &moved, SRCCOPY));
    const Picture p = Read();
    // The rectangle starts at (30, 30), but the clip box only lets pixels from (40, 50) through.
    // That first visible pixel must be source pixel (10, 20), not (0, 0).
    EXPECT_EQ(p.At(40, 50), SourceAt(10, 20));
    EXPECT_EQ(p.At(59, 59), SourceAt(29, 29));
    // Just past the second rectangle's exclusive corner, so the first blit still shows: 60 - 10 =
    // 50. The next check lies left of the clip box and keeps the first blit for the same reason.
    EXPECT_EQ(p.At(60, 60), SourceAt(50, 50)); // from the first blit
    EXPECT_EQ(p.At(39, 55), SourceAt(29, 45));
}

TEST_F(Drawing, NothingToDrawIsNoFailureAndMissingHandlesAre)
{
    const HBITMAP bitmap = Source(Gradient(8, 8));
    const SIZE size{8, 8};
    const SIZE none{0, 0};
    const RECT rect{0, 0, 8, 8};
    const RECT empty{5, 5, 5, 9};
    const RECT away{500, 500, 510, 510};
    // A missing DC, bitmap or tile rectangle gives FALSE. An empty size, an empty rectangle, one
    // off the target or an empty clip box gives TRUE, since there was just nothing to paint.
    EXPECT_FALSE(KQUIBlitBitmapToRect(nullptr, bitmap, &size, &rect, SRCCOPY));
    EXPECT_FALSE(KQUIBlitBitmapToRect(dc, nullptr, &size, &rect, SRCCOPY));
    EXPECT_FALSE(KQUIStretchBitmapToRect(dc, nullptr, &size, &rect, SRCCOPY));
    EXPECT_FALSE(KQUITileBitmapToRect(dc, bitmap, nullptr, &rect, SRCCOPY));
    EXPECT_TRUE(KQUIBlitBitmapToRect(dc, bitmap, &none, &rect, SRCCOPY));
    EXPECT_TRUE(KQUIBlitBitmapToRect(dc, bitmap, &size, &empty, SRCCOPY));
    EXPECT_TRUE(KQUIBlitBitmapToRect(dc, bitmap, &size, &away, SRCCOPY));
    EXPECT_TRUE(KQUIStretchBitmapToRect(dc, bitmap, &size, &away, SRCCOPY));
    EXPECT_TRUE(KQUITileBitmapToRect(dc, bitmap, &rect, &away, SRCCOPY));
    IntersectClipRect(dc, 0, 0, 0, 0);
    EXPECT_TRUE(KQUIBlitBitmapToRect(dc, bitmap, &size, &rect, SRCCOPY));
    // The area is empty, so the lambda is never called and the whole target must still be 0x111111
    // after all the calls above.
    ExpectOnly({0, 0, 0, 0}, [](LONG, LONG) { return 0u; });

    SIZE read{1, 1};
    EXPECT_TRUE(KQUIGetBitmapSize(bitmap, &read));
    EXPECT_EQ(read.cx, 8);
    // `read` holds 8 from the call before, so the zeros checked next show that a failure clears
    // the size instead of leaving the old one.
    EXPECT_FALSE(KQUIGetBitmapSize(nullptr, &read));
    EXPECT_EQ(read.cx, 0);
    EXPECT_EQ(read.cy, 0);

    BYTE header[44] = {};
    // A size of 44 bytes is accepted and 43 refused, which pins the limit from both sides.
    EXPECT_TRUE(KQUITranslatePlatformBitmap(header, 44, nullptr, FALSE));
    EXPECT_FALSE(KQUITranslatePlatformBitmap(header, 43, nullptr, FALSE));
    EXPECT_FALSE(KQUITranslatePlatformBitmap(nullptr, 44, nullptr, FALSE));
}

TEST_F(Drawing, AStretchCoversTheRectangleAndOneOfTheSameSizeIsABlit)
{
    const HBITMAP bitmap = Source(Gradient(32, 32));
    const SIZE size{32, 32};
    const RECT doubled{0, 0, 64, 64};
    ASSERT_TRUE(KQUIStretchBitmapToRect(dc, bitmap, &size, &doubled, SRCCOPY));
    // The helper leaves this mode set on the DC. COLORONCOLOR doesn't blend neighbouring pixels,
    // which is why exact source values can be expected: target pixel (63, 10) is source pixel (31,
    // 5).
    EXPECT_EQ(GetStretchBltMode(dc), COLORONCOLOR);
    ExpectOnly(doubled, [](LONG x, LONG y) { return SourceAt(x / 2, y / 2); });

    IntersectClipRect(dc, 100, 100, 120, 120);
    // 32 by 32 like the bitmap, so nothing is scaled. The clip box from 100 to 120 cuts all four
    // sides: (100, 100) shows source (10, 10), while (120, 120) and (99, 110) lie in the rectangle
    // but outside the box.
    const RECT same{90, 90, 122, 122};
    ASSERT_TRUE(KQUIStretchBitmapToRect(dc, bitmap, &size, &same, SRCCOPY));
    const Picture p = Read();
    EXPECT_EQ(p.At(100, 100), SourceAt(10, 10));
    EXPECT_EQ(p.At(119, 119), SourceAt(29, 29));
    EXPECT_EQ(p.At(120, 120), 0x111111u);
    EXPECT_EQ(p.At(99, 110), 0x111111u);
}

TEST_F(Drawing, AMaskedBlitCopiesOnlyWhereTheMaskIsSet)
{
    const HBITMAP bitmap = Source(Gradient(16, 16));
    Picture half{16, 16, {}};
    for (LONG y = 0; y < 16; ++y)
        for (LONG x = 0; x < 16; ++x)
            half.pixels.push_back(x < 8 ? 0xFFFFFF : 0);
    const HBITMAP mask = Source(half);
    const SIZE size{16, 16};
    const RECT rect{20, 20, 36, 36};
    // The first operation applies where the mask is white and the second, which keeps the target,
    // where it is black. Only the left 8 columns are white, so the painted area ends at 28 rather
    // than 36.
    ASSERT_TRUE(KQUITransparentBlitBitmapToRect(dc, bitmap, mask, &size, &rect, MAKEROP4(SRCCOPY, KQ_DSTCOPY)));
    ExpectOnly({20, 20, 28, 36}, [](LONG x, LONG y) { return SourceAt(x - 20, y - 20); });
}

TEST_F(Drawing, TilesStartWhereTheTileRectangleScrollsThePattern)
{
    const HBITMAP bitmap = Source(Gradient(32, 32));
    // Columns at -5, 27, 59 and 91 in one row at -5, cut to the destination.
    const RECT tile{5, 5, 37, 37};
    const RECT dest{0, 0, 100, 20};
    ASSERT_TRUE(KQUITileBitmapToRect(dc, bitmap, &tile, &dest, SRCCOPY));
    // The tile's corner acts as a scroll offset and not as a position. Target (0, 0) shows source
    // (5, 5), and at x = 27 the sum reaches 32, so the next column starts there.
    ExpectOnly(dest, [](LONG x, LONG y) { return SourceAt((x + 5) % 32, (y + 5) % 32); });
}

TEST_F(Drawing, AnAbsoluteTileStartsAtTheDestinationsCorner)
{
    const HBITMAP bitmap = Source(Gradient(32, 32));
    const SIZE size{32, 32};
    const RECT dest{10, 10, 100, 40};
    ASSERT_TRUE(KQUITileBitmapToRectAbsolute(dc, bitmap, &size, &dest, SRCCOPY));
    // The pattern is anchored at (10, 10) this time. The width of 90 holds two whole tiles and 26
    // pixels of a third; the height of 30 cuts the single row.
    ExpectOnly(dest, [](LONG x, LONG y) { return SourceAt((x - 10) % 32, (y - 10) % 32); });
}

TEST_F(Drawing, AnIconMakesTheBitmapsBlackPixelsTransparent)
{
    // Two pixels are pure black, at indexes 0 and 4. The 0x000001 at index 2 is nearly black and
    // must stay opaque, so only an exact match counts as transparent.
    Picture p{3, 2, {0x000000, 0xFF0000, 0x000001, 0x00FF00, 0x000000, 0x0000FF}};
    const HBITMAP bitmap = Source(p);
    HICON icon = nullptr;
    ASSERT_TRUE(KQCreateIconFromBitmap(dc, bitmap, &icon));
    ASSERT_NE(icon, nullptr);
    ICONINFO parts{};
    ASSERT_TRUE(GetIconInfo(icon, &parts));
    BITMAPINFO info = Describe(3, 2);
    std::vector<DWORD> mask(6);
    ASSERT_EQ(GetDIBits(dc, parts.hbmMask, 0, 2, mask.data(), &info, DIB_RGB_COLORS), 2);
    for (DWORD& v : mask)
        v &= 0xFFFFFF;
    // White in an icon's mask means transparent, so it appears at just the two places that were
    // pure black.
    EXPECT_EQ(mask, (std::vector<DWORD>{0xFFFFFF, 0, 0, 0, 0xFFFFFF, 0}));
    std::vector<DWORD> color(6);
    ASSERT_EQ(GetDIBits(dc, parts.hbmColor, 0, 2, color.data(), &info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(color[1] & 0xFFFFFF, 0xFF0000u);
    // GetIconInfo hands out new bitmaps that the caller owns; destroying the icon doesn't free
    // them.
    DeleteObject(parts.hbmMask);
    DeleteObject(parts.hbmColor);
    EXPECT_TRUE(DestroyIcon(icon));

    // Bitmaps of other depths are refused before their pixels are read.
    const HBITMAP eightBit = CreateBitmap(4, 4, 1, 8, nullptr);
    sources.push_back(eightBit);
    // A marker that is never used as an icon: any address will do, as it only has to come back
    // unchanged from the refused calls.
    HICON untouched = reinterpret_cast<HICON>(&p);
    EXPECT_FALSE(KQCreateIconFromBitmap(dc, eightBit, &untouched));
    EXPECT_EQ(untouched, reinterpret_cast<HICON>(&p));
    EXPECT_FALSE(KQCreateIconFromBitmap(dc, nullptr, &untouched));
    EXPECT_FALSE(KQCreateIconFromBitmap(dc, bitmap, nullptr));
}

// ---- Dialog sizes -------------------------------------------------------------

TEST(DialogSize, TheTemplatesSizeInDialogUnitsBecomesPixels)
{
    const HINSTANCE module = reinterpret_cast<HINSTANCE>(0x5150);
    // Classic: style, extended style, item count, x, y, cx (byte 14), cy (byte 16).
    const BYTE classic[18] = {0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 50, 0};
    // Extended: 1, 0xFFFF, help id, extended style, style, item count, x, y, cx (byte 22), cy (byte 24).
    BYTE extended[26] = {1, 0, 0xFF, 0xFF};
    // The fields are 16-bit with the low byte first. The high bytes stay zero, so these two lines
    // set a size of 40 by 24.
    extended[22] = 40;
    extended[24] = 24;
    platform::RegisterDialogTemplate(module, 7, classic, sizeof classic);
    platform::RegisterDialogTemplate(module, 8, extended, sizeof extended);
    // 24 bytes end right after the width, so the height can't be read and the template is refused
    // with E_INVALIDARG, unlike an unknown id, which gives E_FAIL.
    platform::RegisterDialogTemplate(module, 9, extended, 24); // cut before its size
    long width = 0, height = 0;
    ASSERT_EQ(KQGetDialogSize(module, 7, &width, &height), S_OK);
    // The low word is the width and the high word the height of an average character; a horizontal
    // unit is a quarter of the one, a vertical unit an eighth of the other. With 8 by 16, 100 by
    // 50 units would be 200 by 100 pixels.
    const LONG base = GetDialogBaseUnits();
    EXPECT_EQ(width, 100 * (base & 0xFFFF) / 4);
    EXPECT_EQ(height, 50 * (base >> 16) / 8);
    ASSERT_EQ(KQGetDialogSize(module, 8, &width, &height), S_OK);
    EXPECT_EQ(width, 40 * (base & 0xFFFF) / 4);
    EXPECT_EQ(height, 24 * (base >> 16) / 8);
    // Set to -1 so that the check after the two failing calls can tell that the width wasn't
    // written.
    width = height = -1;
    EXPECT_EQ(KQGetDialogSize(module, 9, &width, &height), E_INVALIDARG);
    EXPECT_EQ(KQGetDialogSize(module, 10, &width, &height), E_FAIL);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(KQGetDialogSize(module, 7, nullptr, &height), E_POINTER);
    platform::UnregisterDialogTemplates(module);
    EXPECT_EQ(KQGetDialogSize(module, 7, &width, &height), E_FAIL);
}

// ---- Animation times ------------------------------------------------------------

TEST(AnimationTime, TimesSnapToTheNearestFrameWithAHalfFrameWindow)
{
    // Each row gives an input time and format, then the expected frame time and its window. At 25
    // frames, 0.0199 * 25 = 0.4975 rounds to frame 0, whose window starts below zero and isn't
    // clamped. In the last row, 10 * 30 / 1.001 is about 299.7, so frame 300 is chosen, at 10.01
    // seconds.
    struct Case {
        double t;
        tagKQTIMEFORMAT format;
        double time, low, high;
    } cases[] = {
        {0.02, KQTF_SMPTE_PAL_25, 0.04, 0.02, 0.06}, // exactly half a frame: the later frame
        {0.0199, KQTF_SMPTE_PAL_25, 0.0, -0.02, 0.02},
        {0.041, KQTF_SMPTE_PAL_25, 0.04, 0.02, 0.06},
        {1.0, KQTF_SMPTE_FILM_24, 1.0, 23.5 / 24, 24.5 / 24},
        {0.5 / 24, KQTF_SMPTE_FILM_24, 1.0 / 24, 0.5 / 24, 1.5 / 24},
        {10.0, KQTF_HD_2997_P_NDF, 300 * 1.001 / 30, 299.5 * 1.001 / 30, 300.5 * 1.001 / 30},
    };
    for (const Case& c : cases) {
        double time = -1, low = -1, high = -1;
        ASSERT_EQ(KQGetAnimationTimeAndBounds(c.t, &time, &low, &high, c.format), S_OK) << c.t;
        EXPECT_NEAR(time, c.time, 1e-9) << c.t;
        EXPECT_NEAR(low, c.low, 1e-9) << c.t;
        EXPECT_NEAR(high, c.high, 1e-9) << c.t;
    }
    double time = 0, low = 0, high = 0;
    // Formats that don't count frames can't be snapped. The call fails, yet it still writes the
    // input time to all three outputs.
    EXPECT_EQ(KQGetAnimationTimeAndBounds(0.123, &time, &low, &high, KQTF_MILLISECONDS), E_UNEXPECTED);
    EXPECT_EQ(time, 0.123);
    EXPECT_EQ(low, 0.123);
    EXPECT_EQ(high, 0.123);
    EXPECT_EQ(KQGetAnimationTimeAndBounds(0.5, &time, &low, &high, static_cast<tagKQTIMEFORMAT>(34)), E_UNEXPECTED);

    // 0.05 * 25 = 1.25, so the nearest frame is 1, at 0.04.
    EXPECT_EQ(KQRoundFrameBoundery(0.05, &time, KQTF_SMPTE_PAL_25), S_OK);
    EXPECT_NEAR(time, 0.04, 1e-12);
    EXPECT_EQ(KQRoundFrameBoundery(0.05, &time, KQTF_SECONDS), E_UNEXPECTED);
    EXPECT_EQ(time, 0.05);
}

TEST(AnimationTime, TheContentFormsTakeTheProjectFrameRate)
{
    auto* content = new tovaline_test::StandInContent();
    VARIANT rate;
    VariantInit(&rate);
    rate.vt = VT_I4;
    rate.lVal = KQTF_SMPTE_PAL_25;
    // The overloads that take a content get the format from this property, so the same 25 frames
    // apply without being passed: 0.07 * 25 = 1.75 gives frame 2, at 0.08.
    content->SetProperty(L"Project Frame Rate", &rate);
    double time = 0, low = 0, high = 0;
    ASSERT_EQ(KQGetAnimationTimeAndBounds(0.05, &time, &low, &high, content), S_OK);
    EXPECT_NEAR(time, 0.04, 1e-12);
    ASSERT_EQ(KQRoundFrameBoundery(0.07, &time, content), S_OK);
    EXPECT_NEAR(time, 0.08, 1e-12);
    content->Release();

    // Without a content open, the lookup's failure.
    EXPECT_TRUE(FAILED(KQRoundFrameBoundery(0.07, &time, static_cast<IKQContent*>(nullptr))));
}

// ---- The desktop host -------------------------------------------------------------

using tovaline_test::DesktopDouble;

constexpr GUID kMap = {0x3A900001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kCmd = {0x3A900002, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

// Puts a desktop double in place as the generic desktop object, so the helpers under test reach it
// by their normal lookup. `host` stays usable in a test for setting answers and reading the
// recorded calls.
class DesktopHost : public corbel_test::GenericObjectsTest {
protected:
    void SetUp() override
    {
        corbel_test::GenericObjectsTest::SetUp();
        host = new DesktopDouble();
        ASSERT_EQ(KQSetGenericObject(CLSID_KQDesktop, FALSE, static_cast<IKQGeneric*>(host)), S_OK);
    }
    void TearDown() override
    {
        // Drops the reference the test got from `new` before the base class cleans up; `host` must
        // not be used after this.
        host->Release();
        corbel_test::GenericObjectsTest::TearDown();
    }
    DesktopDouble* host = nullptr;
};

TEST_F(DesktopHost, AShortcutIsAppendedOnceAndNeverWhenUndefined)
{
    CString text(L"Open");
    EXPECT_EQ(KQAppendCommandMappingToString(text, kMap, kCmd), S_OK);
    EXPECT_EQ(text, L"Open\tCtrl+K");
    EXPECT_EQ(KQAppendCommandMappingToString(text, kMap, kCmd), S_OK);
    EXPECT_EQ(text, L"Open\tCtrl+K");
    // The helper asked the host for at most 30 characters, the limit that the last case below runs
    // into.
    EXPECT_EQ(host->calls[0], "shortcut 30");

    host->shortcut = L"\tUndefined";
    CString other(L"Close");
    EXPECT_EQ(KQAppendCommandMappingToString(other, kMap, kCmd), S_OK);
    EXPECT_EQ(other, L"Close");
    host->shortcut = L"\tCtrl+L";
    // 1 is a success code but not S_OK. The shortcut is then ignored, although the helper itself
    // still answers S_OK.
    host->shortcutResult = 1;
    EXPECT_EQ(KQAppendCommandMappingToString(other, kMap, kCmd), S_OK);
    EXPECT_EQ(other, L"Close");

    // A host that fills the whole capacity: the text is cut at 30 characters.
    host->shortcutResult = 0;
    host->shortcut = std::wstring(45, L'x');
    EXPECT_EQ(KQAppendCommandMappingToString(other, kMap, kCmd), S_OK);
    EXPECT_EQ(other, L"Close" + std::wstring(30, L'x'));
}

TEST_F(DesktopHost, AMenuItemIsRewrittenWithItsShortcut)
{
    CKqMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    CKqMenu inner;
    ASSERT_TRUE(inner.CreatePopupMenu());
    ASSERT_TRUE(inner.AppendMenu(MF_STRING, 41, L"Save"));
    ASSERT_TRUE(menu.AppendMenu(MF_STRING, 40, L"Open"));
    ASSERT_TRUE(menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(inner.GetSafeHmenu()), L"More"));
    inner.m_hMenu = nullptr; // the outer menu owns it now

    // Item 41 sits in the submenu, yet it is found by its command id through the outer menu. The
    // second call shows that the shortcut isn't added twice.
    EXPECT_EQ(KQAppendCommandMapShortcutToMenuItem(menu, 41, kMap, kCmd), S_OK);
    EXPECT_EQ(KQAppendCommandMapShortcutToMenuItem(menu, 41, kMap, kCmd), S_OK);
    CString text;
    // 4 characters for "Save", 1 for the tab and 6 for "Ctrl+K" make 11.
    EXPECT_EQ(menu.GetMenuString(41, text, MF_BYCOMMAND), 11);
    EXPECT_EQ(text, L"Save\tCtrl+K");
    menu.GetMenuString(40, text, MF_BYCOMMAND);
    EXPECT_EQ(text, L"Open");
    EXPECT_EQ(menu.GetMenuItemCount(), 2u);
    // An id no item has: nothing to rewrite.
    EXPECT_EQ(KQAppendCommandMapShortcutToMenuItem(menu, 99, kMap, kCmd), S_OK);
    EXPECT_EQ(menu.GetMenuItemCount(), 2u);
}

TEST_F(DesktopHost, LoopsAndTheWaitCursorGoToTheHost)
{
    // Only its address is used, as a window handle that isn't null.
    int window = 0;
    EXPECT_EQ(KQRunSubMessageLoop(3), 0x00040010);
    EXPECT_EQ(KQRunSubMessageLoopforCapture(5, reinterpret_cast<HWND>(&window)), 0x00040011);
    {
        // The constructor begins the wait and the destructor ends it, so the inner block decides
        // when "end wait" is recorded.
        CKQWaitCursor wait;
        EXPECT_EQ(host->calls.back(), "begin wait");
    }
    EXPECT_EQ(host->calls, (std::vector<std::string>{"loop 3", "capture 5 window", "begin wait", "end wait"}));
}

class NoDesktopHost : public corbel_test::GenericObjectsTest {
protected:
    void SetUp() override
    {
        corbel_test::GenericObjectsTest::SetUp();
        // Registers null for the desktop, so a lookup of the host fails in these tests.
        ASSERT_EQ(KQSetGenericObject(CLSID_KQDesktop, FALSE, nullptr), S_OK);
    }
};

TEST_F(NoDesktopHost, EveryHostHelperAnswersTheLookupsFailureAndChangesNothing)
{
    void* probe = nullptr;
    // The lookup's own failure code is kept and compared with each helper's answer, so the test
    // doesn't depend on which code it is.
    const HRESULT lookup = KQQueryGenericObject(CLSID_KQDesktop, IID_IKQDesktop, &probe);
    ASSERT_TRUE(FAILED(lookup));
    CString text(L"Open");
    EXPECT_EQ(KQAppendCommandMappingToString(text, kMap, kCmd), lookup);
    EXPECT_EQ(text, L"Open");
    EXPECT_EQ(KQRunSubMessageLoop(0), lookup);
    // The menu item is rewritten with its text unchanged.
    CKqMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    ASSERT_TRUE(menu.AppendMenu(MF_STRING, 7, L"Open"));
    // Here the failed lookup isn't passed on: the item gets its old text back and the answer is
    // S_OK, unlike the direct append above.
    EXPECT_EQ(KQAppendCommandMapShortcutToMenuItem(menu, 7, kMap, kCmd), S_OK);
    CString item;
    menu.GetMenuString(7, item, MF_BYCOMMAND);
    EXPECT_EQ(item, L"Open");
    EXPECT_EQ(KQRunSubMessageLoopforCapture(0, nullptr), lookup);
    CKQWaitCursor wait; // shows nothing and ends without a host
}

} // namespace
