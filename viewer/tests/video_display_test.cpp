// The video display as the video HAL's display node drives it: formats,
// buffers, frames through free, ready and shown, the split of pan and zoom
// and the picture the GPU window shows, read back from the offscreen context.
#include <glaver/geometry.h>
#include <glaver/server.h>
#include <glaver/video_display.h>
#include <glaver/viewer_wnd.h>

#include <corbel/content.h>
#include <kestral/pixel_format_ids.h>
#include <kestral/threads.h>
#include <tovaline_testing/offscreen_app.h>

#include <QApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace {

// The display node's side: counts what the display asks of it.
class SinkDouble : public fennix::IVideoHalViewerDisplaySink {
public:
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The count starts at 1 and never deletes the object, so a test can see whether the display
    // took a reference and gave it back.
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }
    STDMETHODIMP Open() override
    {
        ++opens;
        return S_OK;
    }
    STDMETHODIMP Close(LONG value) override
    {
        ++closes;
        closeValue = value;
        return S_OK;
    }
    STDMETHODIMP UpdateDisplay() override
    {
        ++updates;
        return S_OK;
    }
    STDMETHODIMP RefreshLayers(HWND) override { return S_OK; }
    LONG refs = 1;
    int opens = 0, closes = 0, updates = 0;
    // Stays -1 until the first Close, which tells a Close(0) from no Close.
    LONG closeValue = -1;
};

// A frame of RGBA bytes whose every pixel tells its place.
std::vector<unsigned char> NumberedFrame(LONG width, LONG height, unsigned char blue)
{
    std::vector<unsigned char> bytes(static_cast<size_t>(width) * height * 4);
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            unsigned char* p = &bytes[(static_cast<size_t>(y) * width + x) * 4];
            // For a frame of 64 x 36 the largest values are 63 * 3 = 189 and 35 * 5 = 175. Both
            // fit in a byte, so no two pixels are alike, and blue tells one frame from another.
            p[0] = static_cast<unsigned char>(x * 3);
            p[1] = static_cast<unsigned char>(y * 5);
            p[2] = blue;
            p[3] = 255;
        }
    return bytes;
}

// The window pixel (0x00RRGGBB) that a frame pixel becomes.
DWORD AsWindowPixel(const std::vector<unsigned char>& frame, LONG width, LONG x, LONG y)
{
    // Bytes in RGBA order become red, green and blue from the top down, without alpha. Pixel (20,
    // 7) of a frame with blue 10 holds 60, 35 and 10, which makes 0x3C230A.
    const unsigned char* p = &frame[(static_cast<size_t>(y) * width + x) * 4];
    return (static_cast<DWORD>(p[0]) << 16) | (static_cast<DWORD>(p[1]) << 8) | p[2];
}

// The address of a static serves as the window handle: not null and the same on each call, so
// attaching again does not look like a change of window.
HWND FakeWindow()
{
    static int window;
    return &window;
}

} // namespace

// Each test gets an initialized display and drives it through the face, as the HAL would. As there
// is one display per process, a reference left over from one test would carry its state into the
// next.
class VideoDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(oskelgpu::Initialize(), S_OK) << "Mesa's EGL and DRI drivers are needed";
        IViewerDisplay* made = nullptr;
        ASSERT_EQ(CVWVideoDisplay::CreateInstance(&made), S_OK);
        // CreateInstance is the video display's own, so the object behind the interface is known
        // to be of this class.
        display = static_cast<CVWVideoDisplay*>(made);
        ASSERT_EQ(display->Initialize(0), S_OK);
        // Borrowed from the display and not released in TearDown; it must not be used once the
        // display is gone.
        face = display->VideoHalFace();
    }
    void TearDown() override
    {
        // display is null when SetUp stopped at one of its earlier assertions.
        if (display) {
            display->SetSink(nullptr);
            display->Release();
        }
        // Passes just when the test has released each extra reference it was given.
        EXPECT_EQ(CVWVideoDisplay::Current(), nullptr);
    }
    // A window of 64 x 36 whose frame box covers `output` (window pixels).
    void Attach(const RECT& output)
    {
        // A failed ASSERT in a helper leaves the helper only; the calling test carries on.
        ASSERT_EQ(display->SetWindow(FakeWindow()), S_OK);
        ASSERT_EQ(display->SetSize({64, 36}), S_OK);
        SetOutput(output);
    }
    void SetOutput(const RECT& output)
    {
        // Both transforms are identities, so frameBox alone tells where the picture goes, and it
        // is in window pixels.
        tagVWVIEWPORT viewport{};
        vwLoadIdentityMatrix(&viewport.userToView);
        vwLoadIdentityMatrix(&viewport.viewToUser);
        vwRECTToBox2d(&output, &viewport.frameBox);
        ASSERT_EQ(display->OnViewportChanged(&viewport), S_OK);
    }

    CVWVideoDisplay* display = nullptr;
    fennix::IViewerDisplayForVideoHal* face = nullptr;
};

// Output size over image size is divided between two stages. Above 1 it becomes the window's zoom
// with a scale of 1; below 1 it becomes the preparation's scale with a zoom of 1, so magnified
// frames keep small buffers.
TEST(VideoDisplaySplit, PanAndZoomAreSharedBetweenPreparationAndTheGpuWindow)
{
    const RECT client{0, 0, 100, 80};
    struct Case {
        RECT output;
        RECT image;
        double panX, panY, zoomX, zoomY, scaleX, scaleY, offsetX, offsetY;
        LONG targetWidth, targetHeight;
    };
    // panY is counted from the window's bottom: 80 - 30 = 50 in the first row. Where an edge lies
    // outside the window the pan is 0 and the offset takes over: left -20 at zoom 2 gives -10, and
    // bottom 100 gives 80 - 100 = -20. The target is the scaled image, less the offset part, plus
    // 1: 40 - 10 + 1 = 31 wide in the fourth row and 120 * 0.5 - 20 + 1 = 41 high in the fifth.
    const Case cases[] = {
        // The image at the window origin at its own size: below is what the window has under it.
        {{0, 0, 40, 30}, {0, 0, 40, 30}, 0, 50, 1, 1, 1, 1, 0, 0, 41, 31},
        // Twice the image: the GPU window magnifies, the buffers stay image-sized.
        {{10, 0, 90, 60}, {0, 0, 40, 30}, 10, 20, 2, 2, 1, 1, 0, 0, 41, 31},
        // Half the image: preparation shrinks.
        {{0, 0, 20, 15}, {0, 0, 40, 30}, 0, 65, 1, 1, 0.5, 0.5, 0, 0, 21, 16},
        // Left of the window with zoom 2: the source moves by left / 2, the window pan stays 0.
        {{-20, 0, 60, 60}, {0, 0, 40, 30}, 0, 20, 2, 2, 1, 1, -10, 0, 31, 31},
        // Below the window bottom and shrunk: the offset is taken whole.
        {{0, 40, 20, 100}, {0, 0, 40, 120}, 0, 0, 1, 1, 0.5, 0.5, 0, -20, 21, 41},
    };
    for (const Case& c : cases) {
        const auto s = CVWVideoDisplay::SplitPanZoom(c.output, client, c.image);
        // Names the failing row by its edges: an output from 10 to 90 shows as 10090.
        SCOPED_TRACE(c.output.left * 1000 + c.output.right);
        EXPECT_DOUBLE_EQ(s.panX, c.panX);
        EXPECT_DOUBLE_EQ(s.panY, c.panY);
        EXPECT_DOUBLE_EQ(s.zoomX, c.zoomX);
        EXPECT_DOUBLE_EQ(s.zoomY, c.zoomY);
        EXPECT_DOUBLE_EQ(s.scaleX, c.scaleX);
        EXPECT_DOUBLE_EQ(s.scaleY, c.scaleY);
        EXPECT_DOUBLE_EQ(s.offsetX, c.offsetX);
        EXPECT_DOUBLE_EQ(s.offsetY, c.offsetY);
        EXPECT_EQ(s.targetWidth, c.targetWidth);
        EXPECT_EQ(s.targetHeight, c.targetHeight);
    }
}

// A second CreateInstance returns the existing object with one more reference, so each pointer
// received here is released again.
TEST_F(VideoDisplay, ThereIsOneVideoDisplayAndItAnswersTheHalsFace)
{
    IViewerDisplay* again = nullptr;
    ASSERT_EQ(CVWVideoDisplay::CreateInstance(&again), S_OK);
    EXPECT_EQ(static_cast<CVWVideoDisplay*>(again), display);
    again->Release();
    EXPECT_EQ(CVWVideoDisplay::CreateInstance(nullptr), E_POINTER);

    fennix::IViewerDisplayForVideoHal* asked = nullptr;
    ASSERT_EQ(display->QueryInterface(fennix::IID_IViewerDisplayForVideoHal, reinterpret_cast<void**>(&asked)), S_OK);
    EXPECT_EQ(asked, face);
    asked->Release();
    EXPECT_TRUE(display->IsA(VWDISPLAY_VIDEO));
    EXPECT_TRUE(display->IsA(CLSID_VWVideoDisplay));
    EXPECT_FALSE(display->IsA(VWDISPLAY_DIB));
    EXPECT_EQ(display->GetSurfaceFlag(), 1);
    EXPECT_EQ(display->GetSurfaceType(), 7);
    // Preset to a value that is not null, so that the null read below must have been written by
    // the call. Success without a surface is the expected answer.
    IViewerSurface* surface = reinterpret_cast<IViewerSurface*>(1);
    EXPECT_EQ(display->GetSurface(nullptr, &surface), S_OK);
    EXPECT_EQ(surface, nullptr);

    int64_t link = 0;
    ASSERT_EQ(face->OpenLink(&link), S_OK);
    EXPECT_EQ(link, 111);
    EXPECT_EQ(face->CloseLink(1, 0, link), S_OK);
    EXPECT_EQ(face->Reset(), S_OK);
}

TEST_F(VideoDisplay, TheServersFactoryGivesTheSameDisplayAndRefusesWithoutAGpu)
{
    IClassFactory* factory = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_VWVideoDisplay, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    fennix::IViewerDisplayForVideoHal* made = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, fennix::IID_IViewerDisplayForVideoHal, reinterpret_cast<void**>(&made)),
              S_OK);
    EXPECT_EQ(made, face);
    made->Release();
    IUnknown* outer = reinterpret_cast<IUnknown*>(face);
    // Any pointer that is not null will do here: the check is that a refused creation clears the
    // output.
    void* refused = &made;
    EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, &refused), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE); // the display holds the server

    // The GPU API value is a static shared by the whole process. It is saved, set to 0 to stand
    // for a machine without one, and put back before going on; left at 0 it would make later
    // creations fail.
    CKQImageMemoryUsage::GetGPUAPI();
    const UINT api = CKQImageMemoryUsage::s_uiGPUAPI;
    CKQImageMemoryUsage::s_uiGPUAPI = 0;
    IViewerDisplay* none = reinterpret_cast<IViewerDisplay*>(1);
    // The display already exists at this point and is still refused, so the GPU check comes before
    // the existing object is handed out.
    EXPECT_EQ(CVWVideoDisplay::CreateInstance(&none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, &refused), E_NOINTERFACE);
    CKQImageMemoryUsage::s_uiGPUAPI = api;
    EXPECT_EQ(factory->QueryInterface(IID_IClassFactory, nullptr), E_INVALIDARG);

    // Any true value locks the server (a lock of 2 once unlocked it); the
    // factory's references are the module's lock count.
    const LONG locks = *VWModuleLockCount();
    EXPECT_EQ(factory->LockServer(2), S_OK);
    // The factory keeps no count of its own. From a start of n, LockServer(2) gives n + 1, AddRef
    // n + 2, Release n + 1 and LockServer(FALSE) n again.
    EXPECT_EQ(*VWModuleLockCount(), locks + 1);
    EXPECT_EQ(factory->AddRef(), static_cast<ULONG>(locks + 2));
    EXPECT_EQ(factory->Release(), static_cast<ULONG>(locks + 1));
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(*VWModuleLockCount(), locks);
    factory->Release();
}

// The result is 1 for a supported format and 0 for an unsupported one. Both are success codes, so
// SUCCEEDED cannot tell them apart.
TEST_F(VideoDisplay, FormatsAreAnsweredByTheirKind)
{
    struct Case {
        const GUID* format;
        HRESULT result;
        LONG flag;
    };
    // RGB_10BE shows that the flag is separate from the result: the format is supported and its
    // flag is 0.
    const Case cases[] = {
        {&MFIF_RGBA_RAW_32, 1, 1}, {&MFIF_RGB_10BE, 1, 0},      {&MFIF_CbYCrY709_16, 1, 1},
        {&MFIF_CbYCrY_16, 1, 1},   {&MFIF_CbYCrA_8_4444, 1, 1}, {&MFIF_MONO_RAW_8, 0, 0},
    };
    for (const Case& c : cases) {
        LONG flag = -1;
        EXPECT_EQ(face->IsFormatSupported(*c.format, &flag), c.result);
        EXPECT_EQ(flag, c.flag);
    }
    EXPECT_EQ(display->IsFormatSupported(&MFIF_RGBA_RAW_32, nullptr), E_POINTER);
}

TEST_F(VideoDisplay, AFieldFormatOfSplitFieldsHalvesTheHeight)
{
    Attach({0, 0, 64, 36});
    // The format is announced with 72 lines, which for split fields stands for a picture of 36.
    ASSERT_EQ(face->SetImageFormat(64, 72, MFIF_CbYCrY709_16_SF_TFF, 2, 0), S_OK);
    ASSERT_EQ(face->SetFormat(2, 64, 36, MFIF_RGBA_RAW_32), S_OK);
    // A frame of 64 x 36 lines in that format is read whole and shown.
    std::vector<unsigned char> frame(64 * 36 * 2, 0x80);
    // The buffer holds 64 * 36 * 2 = 4608 bytes. Reading 72 lines would take twice that and run
    // past its end.
    LONG queued = -1;
    int64_t shown = 0;
    EXPECT_EQ(face->Display(frame.data(), 4, 0, 1, 0, &queued, &shown), S_OK);
    EXPECT_EQ(queued, 1);
}

// In the Display calls here the third argument asks for a frame to be shown and the fourth for the
// given frame to be prepared. Without a window, or with both at 0, the call returns 1 and writes
// neither output.
TEST_F(VideoDisplay, NothingHappensWithoutAWindowOrWithoutARequest)
{
    const std::vector<unsigned char> frame = NumberedFrame(64, 36, 9);
    ASSERT_EQ(face->SetImageFormat(64, 36, MFIF_RGBA_RAW_32, 0, 3), S_OK);
    LONG queued = -1;
    int64_t shown = -1;
    // Both requests are made and the format is set, so the missing window is the one reason left
    // for doing nothing.
    EXPECT_EQ(face->Display(frame.data(), 7, 1, 1, 0, &queued, &shown), 1);
    EXPECT_EQ(queued, -1);
    EXPECT_EQ(shown, -1);
    EXPECT_EQ(face->IsActive(), 0);
    Attach({0, 0, 64, 36});
    EXPECT_EQ(face->IsActive(), 1);
    EXPECT_EQ(face->Display(frame.data(), 7, 0, 0, 0, &queued, &shown), 1);
    EXPECT_EQ(queued, -1);
    EXPECT_EQ(display->GetQueuedCount(), 0);
}

// Preparing needs SetImageFormat first. Unlike a call that does nothing, this refusal does write
// the queue length.
TEST_F(VideoDisplay, AFrameBeforeItsFormatIsRefused)
{
    Attach({0, 0, 64, 36});
    const std::vector<unsigned char> frame = NumberedFrame(64, 36, 9);
    LONG queued = -1;
    int64_t shown = 0;
    EXPECT_EQ(face->Display(frame.data(), 3, 0, 1, 0, &queued, &shown), E_UNEXPECTED);
    EXPECT_EQ(queued, 0);
    EXPECT_EQ(display->GetQueuedCount(), 0);
    ASSERT_EQ(face->SetImageFormat(64, 36, MFIF_RGBA_RAW_32, 0, 3), S_OK);
    // A null frame is no error even when preparation is asked for: the call succeeds and the queue
    // stays empty.
    EXPECT_EQ(face->Display(nullptr, 3, 0, 1, 0, &queued, &shown), S_OK); // nothing to prepare
    EXPECT_EQ(display->GetQueuedCount(), 0);
}

// After ReleaseResources the display is inactive and has no buffers, so a new window has to be
// attached before frames are taken again.
TEST_F(VideoDisplay, ReleasingTheResourcesForgetsWindowBuffersAndFormat)
{
    EXPECT_EQ(display->OnViewportChanged(nullptr), E_POINTER);
    Attach({0, 0, 64, 36});
    ASSERT_EQ(face->SetImageFormat(64, 36, MFIF_RGBA_RAW_32, 0, 3), S_OK);
    ASSERT_EQ(face->SetFormat(3, 64, 36, MFIF_RGBA_RAW_32), S_OK);
    ASSERT_EQ(face->GetFreeImageCount(), 3);
    ASSERT_EQ(display->ReleaseResources(), S_OK);
    EXPECT_EQ(face->GetFreeImageCount(), 0);
    EXPECT_EQ(face->IsActive(), 0);
    const std::vector<unsigned char> frame = NumberedFrame(64, 36, 9);
    LONG queued = 0;
    int64_t shown = 0;
    EXPECT_EQ(face->Display(frame.data(), 1, 1, 1, 0, &queued, &shown), 1); // no window now
}

// An empty size or a null format still succeeds, but the pool goes from 4 buffers to none. Success
// alone therefore does not mean that there are buffers.
TEST_F(VideoDisplay, BuffersAreMadeOnlyForASizeAndAFormat)
{
    Attach({0, 0, 64, 36});
    EXPECT_EQ(face->SetFormat(4, 64, 36, MFIF_RGBA_RAW_32), S_OK);
    EXPECT_EQ(face->GetFreeImageCount(), 4);
    EXPECT_EQ(face->SetFormat(4, 0, 1080, MFIF_RGBA_RAW_32), S_OK);
    EXPECT_EQ(face->GetFreeImageCount(), 0);
    EXPECT_EQ(face->SetFormat(4, 64, 36, GUID_NULL), S_OK);
    EXPECT_EQ(face->GetFreeImageCount(), 0);
}

// The pool has two buffers, so the counts can be followed: two frames queued leave 0 free, and
// each show moves one back. Frames come out in the order in which they were queued.
TEST_F(VideoDisplay, FramesGoFreeReadyShownAndFreeInOrder)
{
    Attach({0, 0, 64, 36});
    ASSERT_EQ(face->SetImageFormat(64, 36, MFIF_RGBA_RAW_32, 0, 3), S_OK);
    ASSERT_EQ(face->SetFormat(2, 64, 36, MFIF_RGBA_RAW_32), S_OK);
    const std::vector<unsigned char> first = NumberedFrame(64, 36, 10);
    const std::vector<unsigned char> second = NumberedFrame(64, 36, 200);
    LONG queued = -1;
    int64_t shown = 0;
    ASSERT_EQ(face->Display(first.data(), 100, 0, 1, 0, &queued, &shown), S_OK);
    EXPECT_EQ(queued, 1);
    ASSERT_EQ(face->Display(second.data(), 102, 0, 1, 0, &queued, &shown), S_OK);
    EXPECT_EQ(queued, 2);
    EXPECT_EQ(face->GetFreeImageCount(), 0);
    // Queued frames are ready but not shown, and the window can present only a frame that some
    // Display call has shown.
    EXPECT_FALSE(display->PresentShown()); // nothing shown yet

    // Showing takes the oldest frame and gives its buffer back.
    ASSERT_EQ(face->Display(nullptr, 0, 1, 0, 0, &queued, &shown), S_OK);
    EXPECT_EQ(shown, 100);
    EXPECT_EQ(queued, 1);
    // The buffer is free again as soon as its frame is shown, before PresentShown runs, so
    // presenting does not depend on that buffer staying untouched.
    EXPECT_EQ(face->GetFreeImageCount(), 1);
    ASSERT_TRUE(display->PresentShown());
    // Two opposite corners and one point inside would reveal a flipped or shifted picture, since
    // each pixel encodes its own position.
    EXPECT_EQ(display->WindowPixel(0, 0), AsWindowPixel(first, 64, 0, 0));
    EXPECT_EQ(display->WindowPixel(63, 35), AsWindowPixel(first, 64, 63, 35));
    EXPECT_EQ(display->WindowPixel(20, 7), AsWindowPixel(first, 64, 20, 7));

    ASSERT_EQ(face->Display(nullptr, 0, 1, 0, 0, &queued, &shown), S_OK);
    EXPECT_EQ(shown, 102);
    EXPECT_EQ(queued, 0);
    ASSERT_TRUE(display->PresentShown());
    EXPECT_EQ(display->WindowPixel(33, 17), AsWindowPixel(second, 64, 33, 17));
    // An empty queue and no frame: nothing shown.
    EXPECT_EQ(face->Display(nullptr, 5, 1, 0, 0, &queued, &shown), S_OK);
    // With nothing in the queue the position passed in, 5, comes back as the shown one.
    EXPECT_EQ(shown, 5);
    EXPECT_EQ(face->GetFreeImageCount(), 2);
}

// SetFormat is not called, so the display has to supply the buffers itself. One call prepares the
// frame and shows it at once, which leaves the queue empty.
TEST_F(VideoDisplay, AShowWithAnEmptyQueuePreparesAndShowsTheFrameItGets)
{
    Attach({0, 0, 64, 36});
    ASSERT_EQ(face->SetImageFormat(64, 36, MFIF_RGBA_RAW_32, 0, 3), S_OK);
    const std::vector<unsigned char> frame = NumberedFrame(64, 36, 77);
    LONG queued = -1;
    int64_t shown = 0;
    ASSERT_EQ(face->Display(frame.data(), 40, 1, 1, 0, &queued, &shown), S_OK);
    EXPECT_EQ(shown, 40);
    EXPECT_EQ(queued, 0);
    ASSERT_TRUE(display->PresentShown());
    EXPECT_EQ(display->WindowPixel(5, 30), AsWindowPixel(frame, 64, 5, 30));
    // Flush gives every ready buffer back.
    face->Display(frame.data(), 41, 0, 1, 0, &queued, &shown);
    // Neither of these frames is shown, so both wait in the queue until the flush. Their two
    // buffers are then the two free ones.
    face->Display(frame.data(), 42, 0, 1, 0, &queued, &shown);
    EXPECT_EQ(face->GetPendingImageCount(), 2);
    EXPECT_EQ(face->FlushPending(), 1);
    EXPECT_EQ(face->GetPendingImageCount(), 0);
    EXPECT_EQ(face->GetFreeImageCount(), 2);
}

TEST_F(VideoDisplay, AMovedOutputShowsTheFrameThereOnTheBackground)
{
    // The frame box sits at (8, 4), half the frame's size: preparation shrinks, the window places it.
    Attach({8, 4, 40, 22});
    ASSERT_EQ(face->SetImageFormat(64, 36, MFIF_RGBA_RAW_32, 0, 3), S_OK);
    std::vector<unsigned char> frame(64 * 36 * 4);
    // The frame has a single colour, so shrinking cannot blend it with another one and a wrong
    // pixel means a wrong place.
    for (size_t i = 0; i < frame.size(); i += 4) {
        frame[i] = 250;
        frame[i + 1] = 20;
        frame[i + 2] = 30;
        frame[i + 3] = 255;
    }
    LONG queued = 0;
    int64_t shown = 0;
    ASSERT_EQ(face->Display(frame.data(), 1, 1, 1, 0, &queued, &shown), S_OK);
    ASSERT_TRUE(display->PresentShown());
    auto near = [](DWORD got, DWORD want) {
        // Compares the three colour bytes one by one and allows a difference of 2 in each, which
        // leaves room for rounding when the frame is scaled and drawn.
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > 2)
                return false;
        return true;
    };
    EXPECT_PRED2(near, display->WindowPixel(20, 12), 0xFA141Eu);
    // The output covers x from 8 to 39 and y from 4 to 21. This point and the next lie one pixel
    // inside opposite corners.
    EXPECT_PRED2(near, display->WindowPixel(9, 5), 0xFA141Eu);
    EXPECT_PRED2(near, display->WindowPixel(38, 20), 0xFA141Eu);
    // The last four points lie left of the output, right of it, below it and above it, and must
    // show the window's background.
    EXPECT_PRED2(near, display->WindowPixel(4, 12), 0x474747u);
    EXPECT_PRED2(near, display->WindowPixel(50, 12), 0x474747u);
    EXPECT_PRED2(near, display->WindowPixel(20, 30), 0x474747u);
    EXPECT_PRED2(near, display->WindowPixel(20, 1), 0x474747u);
}

TEST_F(VideoDisplay, TheSinkStartsStopsAndRefreshesOutsideTheVideoLock)
{
    SinkDouble sink;
    ASSERT_EQ(face->SetSink(&sink), S_OK);
    // The display holds a reference to its sink, so the sink must be taken off again before this
    // local object goes out of scope.
    EXPECT_EQ(sink.refs, 2);
    Attach({0, 0, 64, 36});
    ASSERT_EQ(display->Activate(TRUE), S_OK);
    EXPECT_EQ(sink.opens, 1);
    const CUIRgn all(RECT{0, 0, 64, 36});
    // One BeginPaint and EndPaint pair leads to one UpdateDisplay, and releasing the surface leads
    // to another.
    ASSERT_EQ(display->BeginPaint(nullptr, all, 1), S_OK);
    ASSERT_EQ(display->EndPaint(), S_OK);
    EXPECT_EQ(sink.updates, 1);
    ASSERT_EQ(display->ReleaseSurface(0, nullptr), S_OK);
    EXPECT_EQ(sink.updates, 2);
    // Another window: the display stops for the old one first.
    static int other;
    // The address of other differs from the fake window's, so this counts as a real change. The
    // sink is closed with 0 for the old window, and closed again when the window is taken away.
    ASSERT_EQ(display->SetWindow(&other), S_OK);
    EXPECT_EQ(sink.closes, 1);
    EXPECT_EQ(sink.closeValue, 0);
    ASSERT_EQ(display->SetWindow(nullptr), S_OK);
    EXPECT_EQ(sink.closes, 2);
    // Without a window a paint asks for no refresh.
    ASSERT_EQ(display->BeginPaint(nullptr, all, 1), S_OK);
    ASSERT_EQ(display->EndPaint(), S_OK);
    // Still 2 after another full paint: with no window there is nothing to refresh.
    EXPECT_EQ(sink.updates, 2);
    ASSERT_EQ(face->SetSink(nullptr), S_OK);
    EXPECT_EQ(sink.refs, 1);
}

class VideoInAWindow : public tovaline_test::OffscreenApplicationTest {};

// Runs the whole path: a second thread hands over a frame as the HAL would, and the window's own
// thread draws it. The picture is read from the grabbed widget and not through WindowPixel.
TEST_F(VideoInAWindow, AFrameShownOnTheHalsThreadAppearsInTheViewerWindow)
{
    ASSERT_EQ(oskelgpu::Initialize(), S_OK);
    KQInitMainThreadId();
    auto* viewer = new CKQViewer();
    viewer->SetFrameSize({64, 36}, {64, 36});
    viewer->SetSquarePixels(true);
    {
        // The inner scope destroys the window before the viewer's last reference is released.
        CViewerWnd window;
        window.resize(64, 36);
        window.SetViewer(viewer);
        ASSERT_EQ(viewer->SetDisplay(VWDISPLAY_VIDEO, 0), S_OK);
        CVWDisplay* display = viewer->GetDisplayState();
        ASSERT_TRUE(display && display->IsA(VWDISPLAY_VIDEO));
        auto* video = static_cast<CVWVideoDisplay*>(display);
        window.show();
        // The window is painted and its events handled once before the frame comes, because the
        // display is active only after it has been given a window.
        window.grab();
        QApplication::processEvents();
        fennix::IViewerDisplayForVideoHal* face = video->VideoHalFace();
        ASSERT_EQ(face->IsActive(), 1);
        const std::vector<unsigned char> frame = NumberedFrame(64, 36, 99);
        HRESULT shown = E_FAIL;
        // The thread only stores its result; it is read after join, so the two threads never touch
        // it at the same time.
        std::thread hal([&] {
            face->SetImageFormat(64, 36, MFIF_RGBA_RAW_32, 0, 3);
            LONG queued = 0;
            int64_t position = 0;
            shown = face->Display(frame.data(), 8, 1, 1, 0, &queued, &position);
        });
        hal.join();
        ASSERT_EQ(shown, S_OK);
        QApplication::processEvents(); // the window presents on its own thread
        const QImage image = window.grab().toImage();
        // The mask removes alpha from the grabbed pixel so that it compares with 0x00RRGGBB.
        EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, AsWindowPixel(frame, 64, 0, 0));
        EXPECT_EQ(image.pixel(40, 30) & 0xFFFFFF, AsWindowPixel(frame, 64, 40, 30));
        EXPECT_EQ(image.pixel(63, 35) & 0xFFFFFF, AsWindowPixel(frame, 64, 63, 35));
        // Gives back the reference that came with GetDisplayState. Without this the display would
        // outlive the viewer and the final check for null would fail.
        display->Release();
        window.SetViewer(nullptr);
    }
    viewer->Release();
    EXPECT_EQ(CVWVideoDisplay::Current(), nullptr);
}

// A frame of four coloured quarters: red, green above; blue, white below.
static std::vector<unsigned char> QuarteredFrame(LONG width, LONG height)
{
    std::vector<unsigned char> bytes(static_cast<size_t>(width) * height * 4);
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            unsigned char* p = &bytes[(static_cast<size_t>(y) * width + x) * 4];
            // The right and lower halves start at half the size: column 16 and row 9 for a frame
            // of 32 x 18.
            const bool right = x >= width / 2, low = y >= height / 2;
            const DWORD rgb = low ? (right ? 0xFFFFFF : 0x0000FF) : (right ? 0x00FF00 : 0xFF0000);
            p[0] = static_cast<unsigned char>(rgb >> 16);
            p[1] = static_cast<unsigned char>(rgb >> 8);
            p[2] = static_cast<unsigned char>(rgb);
            p[3] = 255;
        }
    return bytes;
}

TEST_F(VideoDisplay, MagnifiedAndShrunkFramesShowTheirPictureOverTheWindow)
{
    // A small frame magnified by the GPU window, and a large one shrunk on the CPU first.
    const SIZE sizes[] = {{32, 18}, {128, 72}};
    // Both sizes use the same display one after the other, so the second pass also checks that a
    // new image format replaces the old one. 32 x 18 is shown at zoom 2, 128 x 72 is prepared at a
    // scale of 0.5.
    for (const SIZE& size : sizes) {
        Attach({0, 0, 64, 36});
        ASSERT_EQ(face->SetImageFormat(size.cx, size.cy, MFIF_RGBA_RAW_32, 0, 3), S_OK);
        const std::vector<unsigned char> frame = QuarteredFrame(size.cx, size.cy);
        LONG queued = 0;
        int64_t shown = 0;
        ASSERT_EQ(face->Display(frame.data(), 1, 1, 1, 0, &queued, &shown), S_OK) << size.cx;
        ASSERT_TRUE(display->PresentShown());
        // The four points lie well inside their quarters, away from the seams at x = 32 and y = 18
        // where scaling mixes neighbouring colours, so exact values can be expected.
        EXPECT_EQ(display->WindowPixel(8, 4), 0xFF0000u) << size.cx;
        EXPECT_EQ(display->WindowPixel(56, 4), 0x00FF00u) << size.cx;
        EXPECT_EQ(display->WindowPixel(8, 31), 0x0000FFu) << size.cx;
        EXPECT_EQ(display->WindowPixel(56, 31), 0xFFFFFFu) << size.cx;
    }
}
