/*
 * Picks colours at screen points and checks whether they come from the viewer's image or from the
 * screen itself. KQPickColorAtPoint asks the registered controller for the viewer at the point,
 * takes the window record, zoom and pan from its window object, and maps the point to a pixel of
 * the image from its cache. The doubles here play those roles, and tests steer them through public
 * fields. A point off the image, no viewer, or S_FALSE from the cache leads to the screen; a
 * failure code is passed back to the caller.
 */
#include "generic_objects_fixture.h"

#include <corbel/color_picker.h>
#include <corbel/content.h>

#include <kestral/colour.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>

#include <tovaline_testing/content_stand_in.h>
#include <tovaline_testing/viewer_handler_double.h>
#include <tovaline_testing/offscreen_app.h>

#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using platform::ComPtr;
using tovaline_test::OwnedDouble;

// The frame is 720 x 486 in a world of 720 x 540. Without square pixels its width is corrected to
// 720 * 486 / 540 = 648, and this corrected size is then scaled as a whole, keeping its
// proportions.
TEST(ColorPickerFit, FramesFitTheWindowAsTheViewerFitsThem)
{
    struct Case {
        const char* what;
        bool square;
        double windowWidth, windowHeight;
        double width, height;
    } cases[] = {
        {"non-square 720 x 486 in a 720 x 540 world", false, 648, 486, 648, 486},
        {"square", true, 720, 486, 720, 486},
        {"twice as wide, three times as high", false, 1296, 1458, 1296, 972},
        {"twice both ways: not enlarged", false, 1296, 972, 648, 486},
        {"narrower: reduced by the width", false, 324, 486, 324, 243},
        {"lower: reduced by the height", false, 648, 243, 324, 243},
    };
    for (const Case& c : cases) {
        double w = 0, h = 0;
        corbel::detail::FitFrameToWindow(720, 486, 720, 540, c.square, c.windowWidth, c.windowHeight, &w, &h);
        EXPECT_DOUBLE_EQ(w, c.width) << c.what;
        EXPECT_DOUBLE_EQ(h, c.height) << c.what;
    }
}

// A float image of 4 x 3 pixels whose pixel (x, y) is (x / 10, y / 10, 0.5, 0.25).
ComPtr<IKQImage> PickImage()
{
    ComPtr<IKQImage> image;
    // A failure is recorded but does not stop the function, because a fatal assertion cannot be
    // used in a function that returns a value.
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 4, 3, MFIF_RGBA_FLOAT, 0, image.put_void()), S_OK);
    void* pixels = nullptr;
    image->GetPixels(&pixels);
    auto* f = static_cast<float*>(pixels);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            // Rows follow each other without padding, four floats to a pixel: pixel (3, 1) starts
            // at float (1 * 4 + 3) * 4 = 28.
            float* p = f + (y * 4 + x) * 4;
            // Red and green encode the position, so a picked colour tells which pixel was read:
            // 0.3 and 0.1 mean (3, 1). Alpha 0.25 sets the image apart from the screen, whose
            // alpha is 1.
            p[0] = x / 10.0f;
            p[1] = y / 10.0f;
            p[2] = 0.5f;
            p[3] = 0.25f;
        }
    return image;
}

// Image cache whose answers a test sets through its fields. It is a member of Viewer, so it lives
// as long as the fixture and must never be deleted through its reference count.
class Cache final : public OwnedDouble<IKQImageCache> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQImageCache)
            return E_NOINTERFACE;
        *out = static_cast<IKQImageCache*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return OwnedDouble::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return OwnedDouble::Release(); }
    STDMETHODIMP GetImage(REFGUID format, REFIID riid, void** out, HANDLE ready, LONG) override
    {
        // Pending answers are counted too, which is how a test sees that the picker asked twice.
        ++calls;
        EXPECT_EQ(format, MFIF_RGBA_FLOAT);
        // The flag clears itself, so the second request gets the image. The event is signalled
        // before returning; otherwise a caller waiting on it would not be woken.
        if (pendingOnce) {
            pendingOnce = false;
            SetEvent(ready);
            return KQ_S_IMAGE_PENDING;
        }
        // The output is left alone here. S_OK without an image imitates a cache that claims
        // success but delivers nothing.
        if (answer != S_OK || !image)
            return answer;
        return image->QueryInterface(riid, out);
    }
    STDMETHODIMP SetSource(IUnknown*, BOOL) override { return E_NOTIMPL; }
    ComPtr<IKQImage> image;
    HRESULT answer = S_OK;
    bool pendingOnce = false;
    int calls = 0;
};

// The viewer's window object: the window record and the display properties.
class WindowObject final : public OwnedDouble<IKQViewerWindowObject, IDispatch> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        // Both bases derive from IUnknown, so one of them has to be chosen, and always the same
        // one: COM compares objects by this pointer.
        if (riid == IID_IUnknown)
            *out = static_cast<IKQViewerWindowObject*>(this);
        else if (riid == IID_IDispatch)
            *out = static_cast<IDispatch*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return OwnedDouble::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return OwnedDouble::Release(); }
    STDMETHODIMP GetRecord(REFGUID id, void** record) override
    {
        if (id != KQGUID_ViewerWindowRecord)
            return E_INVALIDARG;
        // The record comes from the COM task allocator, and the caller takes it over and has to
        // free it with CoTaskMemFree.
        auto* fields = static_cast<DWORD*>(CoTaskMemAlloc(8 * sizeof(DWORD)));
        std::memset(fields, 0, 8 * sizeof(DWORD));
        // The window handle sits in the sixth DWORD; the rest stay zero.
        fields[5] = handle;
        *record = fields;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override
    {
        // The result starts as a double, which suits zoom and pan; the square pixel property
        // switches the type to VT_BOOL, where true is VARIANT_TRUE, that is -1.
        VariantInit(result);
        result->vt = VT_R8;
        if (member == KQDISPID_ZoomFactor)
            result->dblVal = zoom;
        else if (member == KQDISPID_SquarePixels) {
            result->vt = VT_BOOL;
            result->boolVal = square ? VARIANT_TRUE : VARIANT_FALSE;
        } else if (member == KQDISPID_PanX || member == KQDISPID_PanY)
            result->dblVal = 0.0;
        else
            return DISP_E_MEMBERNOTFOUND;
        return S_OK;
    }
    DWORD handle = 0;
    double zoom = 1.0;
    bool square = true;
};

// Viewer double that owns its cache and window object as members, so all three share one lifetime.
class Viewer final : public OwnedDouble<tovaline_test::ViewerHandlerStub> {
public:
    STDMETHODIMP GetWindowObject(IUnknown** out) override
    {
        *out = static_cast<IKQViewerWindowObject*>(&window);
        // The caller receives a counted reference, as COM requires for an output interface
        // pointer.
        window.AddRef();
        return S_OK;
    }
    STDMETHODIMP GetViewerNumber(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetImageSource(REFIID riid, void** out, LONG) override
    {
        *out = nullptr;
        // Without a cache the answer is E_NOINTERFACE with a null output, which the picker has to
        // pass on.
        return hasCache ? cache.QueryInterface(riid, out) : E_NOINTERFACE;
    }
    STDMETHODIMP GetSyncPortName(wchar_t*, ULONG) override { return E_NOTIMPL; }

    Cache cache;
    WindowObject window;
    bool hasCache = true;
};

// Controller double in which GetViewerAtPoint does the work; the other controller methods answer
// E_NOTIMPL.
class Controller final : public tovaline_test::GenericObjectDouble<IViewerController2, IID_IViewerController2> {
public:
    STDMETHODIMP SetActiveHandler(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryActiveHandler(REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP RearmMonitorRefresh(IUnknown*, LONG, double, double, double, double) override { return E_NOTIMPL; }
    STDMETHODIMP ApplyHwDisplay() override { return E_NOTIMPL; }
    STDMETHODIMP AddHandler(IUnknown*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveHandler(IUnknown*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetViewer(LONG, REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP BringHandlerToFront(IUnknown*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetPreferredHwDisplay(REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP GetViewerAtPoint(const tagKQSCREENPOINT* point, REFIID riid, void** out) override
    {
        // The point is noted before the viewer is looked at, so a test can read it even when the
        // lookup fails.
        last = *point;
        if (!viewer)
            return E_FAIL; // leaves *out as it was
        return viewer->QueryInterface(riid, out);
    }
    // Not owned. Null means that no viewer lies at the point, which is the state in tests that use
    // ColorPicker directly.
    Viewer* viewer = nullptr;
    tagKQSCREENPOINT last{};
};

// An HD project in a window of 960 x 540 at (100, 50): square pixels show
// the 1920 x 1080 frame halved, so each window pixel is 0.75 world units
// across and one down; the 4 x 3 image covers the window's bottom-left corner.
class ColorPicker : public corbel_test::GenericObjectsTest {
protected:
    void SetUp() override
    {
        GenericObjectsTest::SetUp();
        tovaline_test::InstallHDContent();
        viewer.cache.image = PickImage();
        // Registration comes after the base class's SetUp, and the picker finds the controller
        // under this class id.
        ASSERT_EQ(KQSetGenericObject(CLSID_KQViewerController, FALSE, static_cast<IKQGeneric*>(&controller)), S_OK);
    }
    void TearDown() override
    {
        KQContentSetContent(nullptr);
        GenericObjectsTest::TearDown();
    }
    // As members of the test object both outlive TearDown, so they are still valid while the base
    // class cleans up.
    Controller controller;
    Viewer viewer;
};

// Adds a running application and a native window, and puts the viewer at the end of the
// controller's lookup.
class ColorPickerOnScreen : public ColorPicker {
protected:
    void SetUp() override
    {
        // Qt reads the platform name while QApplication is being constructed, so it must be set
        // first.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps a reference to argc and uses argv for its whole life; static storage
        // keeps both valid after SetUp returns.
        static int argc = 1;
        static char name[] = "tovaline_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        ColorPicker::SetUp();
        m_window = std::make_unique<QWidget>();
        // The window's origin is what turns a screen point into a client point: (101, 589) less
        // (100, 50) is (1, 539).
        m_window->setGeometry(100, 50, 960, 540);
        viewer.window.handle = static_cast<DWORD>(m_window->winId());
        controller.viewer = &viewer;
    }
    void TearDown() override
    {
        ColorPicker::TearDown();
        // The window has to go before the application, since a QWidget must not outlive its
        // QApplication.
        m_window.reset();
        m_app.reset();
    }
    std::unique_ptr<QApplication> m_app;
    std::unique_ptr<QWidget> m_window;
};

TEST_F(ColorPickerOnScreen, TakesThePixelOfTheViewersImage)
{
    // Client (1, 539): world (0.75, 1), image pixel (2, 2).
    float r = -1, g = -1, b = -1, a = -1;
    // The frame has 1920 / 720 pixels to a world unit across and 1080 / 540 down, so world (0.75,
    // 1) is pixel (2, 2), with world y counted up from the window's bottom edge.
    ASSERT_EQ(KQPickColorAtPoint(POINT{101, 589}, r, g, b, a), S_OK);
    EXPECT_FLOAT_EQ(r, 0.2f);
    EXPECT_FLOAT_EQ(g, 0.2f);
    EXPECT_FLOAT_EQ(b, 0.5f);
    EXPECT_FLOAT_EQ(a, 0.25f);
    // The controller is asked with the screen coordinate, not the client one.
    EXPECT_EQ(controller.last.x, 101);

    // A pending image is waited for and asked once more.
    viewer.cache.pendingOnce = true;
    viewer.cache.calls = 0;
    qbILColor colour;
    ASSERT_EQ(KQPickColorAtPoint(POINT{100, 589}, colour), S_OK);
    EXPECT_EQ(viewer.cache.calls, 2);
    EXPECT_DOUBLE_EQ(colour.GetRed(), 0.0);
    EXPECT_FLOAT_EQ(static_cast<float>(colour.GetAlpha()), 0.25f);

    // Zoomed in twice: the same client point is half as far into the world.
    viewer.window.zoom = 2.0;
    // Client x 3 would be world 2.25 at zoom 1; at zoom 2 it is 1.125, and 1.125 * 1920 / 720 = 3.
    ASSERT_EQ(KQPickColorAtPoint(POINT{103, 589}, r, g, b, a), S_OK);
    EXPECT_FLOAT_EQ(r, 0.3f); // world (1.125, 0.5): pixel (3, 1)
    EXPECT_FLOAT_EQ(g, 0.1f);
}

TEST_F(ColorPickerOnScreen, PointsOffTheImageReadTheScreen)
{
    float r = -1, g = -1, b = -1, a = -1;
    // Client x 2 maps to image x 4, the image's width: outside.
    const HRESULT hr = KQPickColorAtPoint(POINT{102, 589}, r, g, b, a);
    // Whether the offscreen platform lets the screen be read is left open; either way alpha
    // becomes 1, and the later fallbacks must give the same result.
    EXPECT_TRUE(hr == S_OK || hr == E_INVALIDARG);
    EXPECT_FLOAT_EQ(a, 1.0f); // the screen's alpha, not the image's 0.25

    // S_FALSE is a success code, so the picker falls back to the screen rather than returning it.
    viewer.cache.answer = S_FALSE; // no image ready in floats
    EXPECT_EQ(KQPickColorAtPoint(POINT{101, 589}, r, g, b, a), hr);
    EXPECT_FLOAT_EQ(a, 1.0f);

    controller.viewer = nullptr; // no viewer there
    // Resetting alpha ensures that the 1.0 checked next was written by this call.
    a = -1;
    EXPECT_EQ(KQPickColorAtPoint(POINT{101, 589}, r, g, b, a), hr);
    EXPECT_FLOAT_EQ(a, 1.0f);
}

// A failure code, unlike S_FALSE, ends the pick: it is returned as it is and the screen is not
// tried.
TEST_F(ColorPickerOnScreen, FailuresOfTheViewerComeBackUnchanged)
{
    viewer.cache.answer = E_ACCESSDENIED;
    qbILColor colour(0.1, 0.2, 0.3, 0.4);
    EXPECT_EQ(KQPickColorAtPoint(POINT{101, 589}, colour), E_ACCESSDENIED);
    EXPECT_DOUBLE_EQ(colour.GetRed(), 0.1); // untouched on failure
    EXPECT_DOUBLE_EQ(colour.GetAlpha(), 0.4);

    viewer.cache.answer = S_OK;
    // Success without an image is turned into E_UNEXPECTED, and the four floats keep their values.
    viewer.cache.image.reset();
    float r = -1, g = -1, b = -1, a = -1;
    EXPECT_EQ(KQPickColorAtPoint(POINT{101, 589}, r, g, b, a), E_UNEXPECTED);
    EXPECT_FLOAT_EQ(a, -1.0f);

    viewer.hasCache = false;
    EXPECT_EQ(KQPickColorAtPoint(POINT{101, 589}, r, g, b, a), E_NOINTERFACE);
}

// Uses the fixture without a QApplication and with no viewer set, so the pick goes straight to the
// screen and fails there.
TEST_F(ColorPicker, AnUnreadableScreenGivesOpaqueBlack)
{
    // No application: the screen cannot be read.
    float r = -1, g = -1, b = -1, a = -1;
    // The overload with four floats writes opaque black even though it reports an error; the one
    // taking a qbILColor leaves its argument as it was.
    EXPECT_EQ(KQPickColorAtPoint(POINT{10, 10}, r, g, b, a), E_INVALIDARG);
    EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(g, 0.0f);
    EXPECT_EQ(b, 0.0f);
    EXPECT_EQ(a, 1.0f);
    qbILColor colour(0.1, 0.2, 0.3, 0.4);
    EXPECT_EQ(KQPickColorAtPoint(POINT{10, 10}, colour), E_INVALIDARG);
    EXPECT_DOUBLE_EQ(colour.GetRed(), 0.1);

    KQTermGenericObjects(); // no viewer controller at all
    // Any failure code will do here; the test does not fix which one a missing controller gives.
    EXPECT_TRUE(FAILED(KQPickColorAtPoint(POINT{10, 10}, r, g, b, a)));
}

} // namespace
