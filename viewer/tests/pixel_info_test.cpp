// The pixel-information readout: its text in the chosen colour space, its
// place in the viewer's lower right corner, the pixel it reads from the
// image cache (and what it does when the cache has no image), its XOR text.
#include "overlay_helpers.h"
#include "test_objects.h"

#include <glaver/layer.h>
#include <glaver/pixel_info.h>

#include <corbel/color_display_mode.h>
#include <tovaline_testing/offscreen_app.h>

#include <gtest/gtest.h>

#include <string>

// A viewer whose viewport is 64 x 36 pixels.
class SizedViewer : public TestViewer {
public:
    STDMETHODIMP GetInfo(REFGUID kind, tagVWEVENT** out) override
    {
        // The base class builds the whole block; only the pixel size is replaced afterwards, so
        // its other values stay as the base set them. Other kinds of information pass through
        // untouched.
        const HRESULT hr = TestViewer::GetInfo(kind, out);
        if (SUCCEEDED(hr) && kind == VWINFO_VIEWPORT && *out) {
            auto* block = static_cast<tagVWVIEWPORTINFO*>(*out);
            block->viewport.cxPixels = m_cx;
            block->viewport.cyPixels = m_cy;
        }
        return hr;
    }
    LONG m_cx = 64, m_cy = 36;
};

// A cache that hands out one image, nothing, or "still being made".
class TestCache : public IKQImageCache {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IKQImageCache) {
            *out = static_cast<IKQImageCache*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    // Only counts and never deletes, because the cache is a member of the fixture and not a heap
    // object.
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    STDMETHODIMP GetImage(REFGUID, REFIID, void** image, HANDLE, LONG) override
    {
        // Counted before the answer is chosen, so failed and pending requests are included.
        ++m_asked;
        *image = nullptr;
        // Any answer other than S_OK goes out with a null image, even when one is set.
        if (m_answer != S_OK)
            return m_answer;
        if (m_image) {
            // The caller receives a reference of its own and has to release it.
            m_image->AddRef();
            *image = m_image.get();
        }
        return m_image ? S_OK : E_FAIL;
    }
    STDMETHODIMP SetSource(IUnknown*, BOOL) override { return S_OK; }
    platform::ComPtr<IKQImage> m_image;
    HRESULT m_answer = S_OK;
    ULONG m_refs = 1;
    int m_asked = 0;
};

namespace {

std::wstring Line(const wchar_t* text, int n)
{
    std::wstring all(text ? text : L"");
    size_t start = 0;
    // Each pass steps over one line break, so start ends at the first character of line n, counted
    // from 0.
    for (int i = 0; i < n; ++i)
        start = all.find(L'\n', start) + 1;
    // The last line may have no line break after it; the length is then larger than what is left
    // and substr stops at the end of the text.
    return all.substr(start, all.find(L'\n', start) - start);
}

} // namespace

// Sets up a readout in a layer of a 64 x 36 viewer, with user units equal to pixels in both the
// viewer and the readout. The viewer and the cache are members, so they are still there when
// TearDown releases the objects that use them.
struct Readout : tovaline_test::OffscreenApplicationTest {
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        viewer.m_userToView = TestScaleTranslate(1, 1, 0, 0);
        layer = new CVWLayer(&viewer, nullptr);
        info = new CVWDebugInfo();
        layer->AppendChild(info);
        info->SetUserToView(TestScaleTranslate(1, 1, 0, 0));
    }
    void TearDown() override
    {
        // The layer holds a reference of its own to the readout; this gives back the one from new.
        // Both objects go before the offscreen application is taken down.
        info->Release();
        layer->Release();
        OffscreenApplicationTest::TearDown();
    }
    SizedViewer viewer;
    TestCache cache; // outlives the readout, which holds it
    CVWLayer* layer = nullptr;
    CVWDebugInfo* info = nullptr;
};

TEST_F(Readout, ThePositionAndFourChannelsInTheChosenColourSpace)
{
    info->UpdateMouseValue({10, 5}, 0);
    EXPECT_EQ(Line(info->GetText(), 0), L"X = 10.00 Y = 5.00 ");
    EXPECT_EQ(Line(info->GetText(), 1).substr(0, 4), L"R = ");
    EXPECT_EQ(Line(info->GetText(), 2).substr(0, 4), L"G = ");
    EXPECT_EQ(Line(info->GetText(), 3).substr(0, 4), L"B = ");
    EXPECT_EQ(Line(info->GetText(), 4).substr(0, 4), L"A = ");
    EXPECT_EQ(Line(info->GetText(), 1), L"R = 0.000 "); // width 6, 3 decimals

    wchar_t name[128];
    ASSERT_GT(KQColorDisplayMode::GetColorSpacePropertyName(name, 128), 0);
    LONG mode = 0;
    // Writes the colour space into the mode word, which then travels as a 32-bit integer in the
    // VARIANT.
    KQColorDisplayMode::SetMode(KQColorDisplayMode::HSV, mode);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = mode;
    // Notify rebuilds the text at once, without a new mouse position.
    EXPECT_EQ(info->Notify(name, 1, &value), S_OK);
    EXPECT_EQ(Line(info->GetText(), 1).substr(0, 4), L"H = ");
    EXPECT_EQ(Line(info->GetText(), 2).substr(0, 4), L"S = ");
    EXPECT_EQ(Line(info->GetText(), 3).substr(0, 4), L"V = ");
    EXPECT_EQ(Line(info->GetText(), 4).substr(0, 4), L"A = ");
    // Another property is ignored.
    value.lVal = 0;
    EXPECT_EQ(info->Notify(L"Some Other Property", 1, &value), S_OK);
    EXPECT_EQ(Line(info->GetText(), 1).substr(0, 4), L"H = ");
}

TEST_F(Readout, ThePixelUnderTheMouseComesFromTheCacheAndLargeValuesTakeExponents)
{
    platform::ComPtr<IKQImage> image;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 4, 4, MFIF_RGBA_FLOAT, 0, image.put_void()), S_OK);
    void* pixels = nullptr;
    image->GetPixels(&pixels);
    auto* f = static_cast<float*>(pixels);
    for (int i = 0; i < 16; ++i) {
        f[i * 4] = 0.5f;
        f[i * 4 + 1] = 0.25f;
        f[i * 4 + 2] = 0;
        f[i * 4 + 3] = 1;
    }
    // Row 2 of 4 columns plus column 1 is pixel 9, whose red is float 36.
    f[(2 * 4 + 1) * 4] = 200000; // red of the pixel at (1, 2)
    // An aspect of 4 x 4 for 4 x 4 pixels gives one pixel per user unit, so (0.5, 0.5) lies in
    // pixel (0, 0) and (1.5, 2.5) in pixel (1, 2).
    image->SetAspect(4, 4);
    cache.m_image = image;
    info->SetImageCache(&cache);
    info->UpdateMouseValue({0.5, 0.5}, 0);
    // UpdateMouseValue sets the place and UpdateRGBAValue then reads the pixel there, so they are
    // called in this order.
    info->UpdateRGBAValue();
    EXPECT_DOUBLE_EQ(info->GetPixelColor().GetRed(), 0.5);
    EXPECT_EQ(Line(info->GetText(), 1), L"R = 0.500 ");
    EXPECT_EQ(Line(info->GetText(), 2), L"G = 0.250 ");
    info->UpdateMouseValue({1.5, 2.5}, 0);
    info->UpdateRGBAValue();
    // The exponent form has nine characters, more than the width of 6, so no padding space follows
    // as it does after 0.500.
    EXPECT_EQ(Line(info->GetText(), 1), L"R = 2.000E+05");
    // Outside the picture the colour is zero.
    info->UpdateMouseValue({10, 10}, 0);
    info->UpdateRGBAValue();
    EXPECT_DOUBLE_EQ(info->GetPixelColor().GetRed(), 0);
}

TEST_F(Readout, WithoutAnImageThePixelIsNotReadAndNothingFaults)
{
    info->SetImageCache(&cache);
    info->UpdateRGBAValue(); // the cache has no image
    EXPECT_DOUBLE_EQ(info->GetPixelColor().GetRed(), 0);
    EXPECT_EQ(Line(info->GetText(), 1), L"R = 0.000 ");
    cache.m_answer = KQ_S_IMAGE_PENDING;
    // While the image is pending, and likewise after the failure below, the readout keeps the text
    // it had.
    const std::wstring before = info->GetText();
    info->UpdateRGBAValue();
    EXPECT_EQ(std::wstring(info->GetText()), before);
    cache.m_answer = E_ABORT;
    info->UpdateRGBAValue();
    EXPECT_EQ(std::wstring(info->GetText()), before);
    info->SetImageCache(nullptr); // no change
    info->UpdateRGBAValue();
    // Without an image, pending, aborted and after the null call: four requests. The last one
    // shows that passing null left the earlier cache in place.
    EXPECT_EQ(cache.m_asked, 4);
}

TEST_F(Readout, ItSitsInTheLowerRightCorner)
{
    RECT narrow = CVWDebugInfo::TextRect(SIZE{100, 40}, 640, 360);
    // The left edge is the text width plus 20 from the right side, but never nearer than 147: a
    // width of 100 would give 120 and is held at 147, while 200 gives 220.
    EXPECT_EQ(narrow.left, 640 - 147);
    EXPECT_EQ(narrow.top, 320);
    RECT wide = CVWDebugInfo::TextRect(SIZE{200, 40}, 640, 360);
    EXPECT_EQ(wide.left, 640 - 220);
    EXPECT_EQ(wide.right, 620);
    const SIZE size = info->GetStrInfoSize();
    EXPECT_GT(size.cy, 4 * 10); // five lines
    const CVWBox2d box = info->GetRenderBox(3);
    // The text is higher than the 36 pixels of the viewport, so this edge is negative: the box is
    // not cut to the window.
    EXPECT_DOUBLE_EQ(box.GetBottom(), 36 - size.cy);
    EXPECT_DOUBLE_EQ(box.Record().size.cx, size.cx);
}

TEST_F(Readout, AMoveOfLessThanTheToleranceRebuildsNothing)
{
    info->UpdateMouseValue({3, 4}, 0);
    viewer.m_invalidations.clear();
    info->UpdateMouseValue({3 + 1e-8, 4}, 1);
    EXPECT_TRUE(viewer.m_invalidations.empty());
    info->UpdateMouseValue({13, 4}, 1);
    // A real move makes two requests.
    EXPECT_EQ(viewer.m_invalidations.size(), 2u);
}

TEST_F(Readout, TheTextIsXoredIntoTheCorner)
{
    // The usual 64 x 36 viewport is too small for five lines. The viewer and the surface must have
    // the same size, since the text is placed by the viewport.
    viewer.m_cx = 320;
    viewer.m_cy = 120;
    TestSurface surface(320, 120, {{0, 0}, {320, 120}});
    surface.GiveDirect(32, 0);
    info->SetTextColor(0xFFFFFF);
    info->UpdateMouseValue({1, 2}, 0);
    info->OnRender(&surface);
    const RECT r = CVWDebugInfo::TextRect(info->GetStrInfoSize(), 320, 120);
    int inside = 0, lit = 0;
    for (LONG y = 0; y < 120; ++y) {
        for (LONG x = 0; x < 320; ++x) {
            if (!DirectPixel(surface, x, y))
                continue;
            ++lit;
            inside += x >= r.left && x < r.right && y >= r.top && y < r.bottom;
        }
    }
    // Guards the next check, which would also hold if nothing had been drawn at all.
    EXPECT_GT(lit, 20);
    EXPECT_EQ(inside, lit); // nothing outside the text's box
    // A second XOR with the same text at the same place restores the black surface.
    info->OnRender(&surface);
    EXPECT_TRUE(std::all_of(surface.m_bits.begin(), surface.m_bits.end(), [](BYTE b) { return b == 0; }));
}
