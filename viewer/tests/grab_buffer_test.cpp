// The comparison image: names kept inside the comparison folder, the search
// for a free name, the window dragged by its edges and the opacity.
#include <glaver/grab_buffer.h>
#include <glaver/viewer_options.h>
#include <glaver/viewer.h>

#include <kestral/threads.h>
#include <oskel/oskel.h>
#include <platform/text.h>

#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <tiffio.h>

#include <corbel/generic_objects.h>
#include <platform/registry.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// Puts a single byte in the file: enough to occupy a name, and not a readable image.
void Touch(const std::filesystem::path& path)
{
    std::ofstream(path).put('x');
}

// The number of the name the next search would give first.
LONG NextNumber()
{
    // The search uses the number up even when no file is made of it: the next search starts one
    // higher. Tests therefore work relative to the number returned and never assume a start value.
    std::wstring path, name;
    EXPECT_EQ(VWNextComparisonImage(path, name), S_OK);
    // Skips the six characters of "Image "; stol stops by itself at the dot of the extension.
    return std::stol(name.substr(6));
}

} // namespace

// Gives each test a viewer with an attached grab buffer and a comparison folder of its own. The
// folder setting is not a member of either object, so it is set anew for each test.
struct GrabBuffer : ::testing::Test {
    GrabBuffer()
    {
        KQInitMainThreadId();
        folder = tovaline_test::MakeTempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        viewer = new CKQViewer();
        // A 320 x 240 frame with square pixels, so that the zone widths and drag limits below are
        // measured under a known view.
        viewer->SetFrameSize({320, 240}, {320, 240});
        viewer->SetSquarePixels(true);
        viewer->Resize({320, 240});
        grab = new CGrabBuffer(viewer);
        VWSetCompareFolder(platform::FromUtf8(folder.string()));
        EXPECT_EQ(grab->Attach(), S_OK);
    }
    ~GrabBuffer() override
    {
        // The grab buffer was built on the viewer, so it is detached and released before the
        // viewer's own reference is dropped.
        grab->Detach();
        grab->Release();
        viewer->Release();
        std::filesystem::remove_all(folder);
    }
    // A 200 x 100 picture over the user box (0, 0, 200, 100).
    platform::ComPtr<IKQImage> Picture()
    {
        platform::ComPtr<IKQImage> image;
        EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 200, 100, MFIF_RGBA_RAW_32, 0, image.put_void()), S_OK);
        // One pixel per user unit, which makes pen positions and box edges in the tests easy to
        // compare.
        image->SetAspect(200, 100);
        image->SetPosition(0, 0);
        return image;
    }
    // A single left click in world coordinates, the units of the picture's box, not in frame
    // pixels. The structure states its own size.
    tagVWPENEVENT Pen(double x, double y)
    {
        tagVWPENEVENT event{};
        event.size = sizeof(event);
        event.button = VW_BUTTON_LEFT;
        event.clicks = 1;
        event.worldPoint = {x, y};
        return event;
    }

    std::filesystem::path folder;
    // Both objects are reference counted: the fixture holds the reference that came with new and
    // gives it back with Release, never delete.
    CKQViewer* viewer = nullptr;
    CGrabBuffer* grab = nullptr;
};

TEST(GrabBufferNames, OnlyPlainNamesOfTheFolderAreTaken)
{
    EXPECT_TRUE(VWIsComparisonImageName(L"Image 3.tiff"));
    // Both kinds of separator are refused, and so is ".." inside an otherwise plain name such as
    // a..b.tiff.
    for (const wchar_t* bad : {L"", L"..", L"../Image 3.tiff", L"sub/Image.tiff", L"sub\\Image.tiff", L"a..b.tiff"})
        EXPECT_FALSE(VWIsComparisonImageName(bad)) << platform::ToUtf8(bad);
    EXPECT_FALSE(VWIsComparisonImageName(nullptr));
    // A percentage is multiplied by 2.55 and rounded to the nearest whole number: 33.3 gives
    // 84.915, so 85.
    EXPECT_EQ(VWGrabOpacity(100), 255);
    EXPECT_EQ(VWGrabOpacity(0), 0);
    EXPECT_EQ(VWGrabOpacity(50), 127); // 50 * 2.55 is just below 127.5 in binary floating point
    EXPECT_EQ(VWGrabOpacity(33.3), 85);
}

TEST_F(GrabBuffer, TakenNamesAreSkippedAndNoneIsOverwritten)
{
    // This uses up n, so the next search starts at n + 1; with three names taken from there, n + 4
    // is the first free one.
    const LONG n = NextNumber();
    for (LONG k = n + 1; k <= n + 3; ++k)
        Touch(folder / ("Image " + std::to_string(k) + ".tiff"));
    std::wstring path, name;
    ASSERT_EQ(VWNextComparisonImage(path, name), S_OK);
    EXPECT_EQ(name, L"Image " + std::to_wstring(n + 4) + L".tiff");
    EXPECT_EQ(path, platform::FromUtf8((folder / platform::ToUtf8(name)).string()));
    // When the name and all 1000 after it are taken the search ends with none.
    const LONG m = NextNumber() + 1;
    // Both ends are included, which makes 1001 files: the first name tried and the 1000 after it.
    for (LONG k = m; k <= m + 1000; ++k)
        Touch(folder / ("Image " + std::to_string(k) + ".tiff"));
    EXPECT_EQ(VWNextComparisonImage(path, name), HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
    // Path and name still held the earlier result, so a failed search must clear them.
    EXPECT_TRUE(path.empty());
    EXPECT_TRUE(name.empty());
}

TEST_F(GrabBuffer, WithoutAFolderNothingIsGrabbedOrLoaded)
{
    // An empty folder setting means there is no folder, not the current directory.
    VWSetCompareFolder(L"");
    std::wstring path, name;
    EXPECT_EQ(VWNextComparisonImage(path, name), E_FAIL);
    auto image = Picture();
    EXPECT_EQ(grab->GrabImage(image.get()), E_FAIL);
    // A grab that fails must not switch the comparison view on.
    EXPECT_FALSE(grab->GetView());
    EXPECT_TRUE(FAILED(grab->LoadComparisonImage(L"Image 0.tiff")));
    EXPECT_TRUE(grab->GetComparisonImageName().empty());
}

TEST_F(GrabBuffer, ANameOutsideTheFolderOrAnUnreadableFileShowsNothing)
{
    // The folder exists so that sub/../broken.tiff is a path the file system could resolve to a
    // real file.
    std::filesystem::create_directories(folder / "sub");
    Touch(folder / "broken.tiff");
    // The first two are not plain names; the last is, but its one byte is no TIFF image. All three
    // must leave the name empty and no image shown.
    for (const wchar_t* name : {L"../broken.tiff", L"sub/../broken.tiff", L"broken.tiff"}) {
        EXPECT_TRUE(FAILED(grab->LoadComparisonImage(name))) << platform::ToUtf8(name);
        EXPECT_TRUE(grab->GetComparisonImageName().empty());
        // GetImage hands over a reference, which is why a non-null result is released even on the
        // failing path.
        IKQImage* shown = grab->GetImageObject()->GetImage();
        EXPECT_EQ(shown, nullptr);
        if (shown)
            shown->Release();
    }
    // An empty name clears the selection.
    EXPECT_EQ(grab->LoadComparisonImage(L""), S_OK);
}

TEST_F(GrabBuffer, TheWindowsEdgesStopShortOfTheOppositeEdgeAndAtTheImage)
{
    auto image = Picture();
    ASSERT_TRUE(grab->SetComparisonImage(image.get()));
    // A newly set image gets a window over its whole user box, here x 0 to 200 and y 0 to 100.
    const CVWBox2d window = grab->GetImageObject()->GetBox();
    EXPECT_DOUBLE_EQ(window.GetLeft(), 0);
    EXPECT_DOUBLE_EQ(window.GetRight(), 200);
    // Strips 6 units wide at zoom 1 pick the edges; the rest moves.
    EXPECT_EQ(grab->HitZone({2, 50}), VWGRAB_LEFT);
    EXPECT_EQ(grab->HitZone({198, 50}), VWGRAB_RIGHT);
    // y grows upwards: a small y is the bottom edge and a large one the top.
    EXPECT_EQ(grab->HitZone({100, 2}), VWGRAB_BOTTOM);
    EXPECT_EQ(grab->HitZone({100, 98}), VWGRAB_TOP);
    EXPECT_EQ(grab->HitZone({100, 50}), VWGRAB_MOVE);
    // Outside the window no zone is hit and the answer is 0.
    EXPECT_EQ(grab->HitZone({300, 50}), 0);
    // The left edge dragged past the right one stops 40 units before it.
    tagVWPENEVENT down = Pen(2, 50);
    // The press at x = 2 lies in the left strip, and that edge stays the one dragged until the pen
    // goes up, wherever the pen moves.
    ASSERT_TRUE(grab->OnPenDown(&down));
    tagVWPENEVENT move = Pen(190, 50);
    grab->OnPenMove(&move);
    // At least 40 units of width remain, so the left edge stops at 200 - 40 = 160.
    EXPECT_DOUBLE_EQ(grab->GetImageObject()->GetBox().GetLeft(), 160);
    EXPECT_DOUBLE_EQ(grab->GetImageObject()->GetBox().GetRight(), 200);
    // Beyond the image it stops at the image's side.
    move = Pen(-50, 50);
    // Still the same drag, without a new press: the edge goes back from 160 and ends at the
    // image's left side, 0.
    grab->OnPenMove(&move);
    EXPECT_DOUBLE_EQ(grab->GetImageObject()->GetBox().GetLeft(), 0);
    tagVWPENEVENT up = Pen(-50, 50);
    EXPECT_TRUE(grab->OnPenUp(&up));
    // The top edge likewise: 40 units above the bottom at least.
    down = Pen(100, 98);
    ASSERT_TRUE(grab->OnPenDown(&down));
    move = Pen(100, 10);
    grab->OnPenMove(&move);
    // The bottom is at 0, so the top cannot go below 40 although the pen went to 10.
    EXPECT_DOUBLE_EQ(grab->GetImageObject()->GetBox().GetTop(), 40);
    up = Pen(100, 10);
    grab->OnPenUp(&up);
}

TEST_F(GrabBuffer, TheOpacityFollowsTheViewersSetting)
{
    auto image = Picture();
    grab->SetComparisonImage(image.get());
    grab->OnOpacityChanged(100);
    EXPECT_EQ(grab->GetImageObject()->GetOpacity(), 255);
    grab->OnOpacityChanged(20);
    // 20 * 2.55 = 51.
    EXPECT_EQ(grab->GetImageObject()->GetOpacity(), 51);
    // The viewer's settings reach the grab buffer, which is one of its layers.
    EXPECT_EQ(viewer->Options().grabBuffer, grab);
    // The cast picks the interface under which the layer is looked up.
    EXPECT_GE(viewer->FindLayer(static_cast<IViewerLayer*>(grab)), 0);
    // A change of the setting reaches it through the viewer's change notification.
    VARIANT percent;
    VariantInit(&percent);
    percent.vt = VT_R8;
    percent.dblVal = 60;
    EXPECT_EQ(VWPutViewerOption(*viewer, 15036, percent), S_OK);
    // 60 * 2.55 = 153, reached this time through the viewer's option instead of a direct call.
    EXPECT_EQ(grab->GetImageObject()->GetOpacity(), 153);
    // Detached, it follows no more.
    grab->Detach();
    percent.dblVal = 10;
    EXPECT_EQ(VWPutViewerOption(*viewer, 15036, percent), S_OK);
    EXPECT_EQ(grab->GetImageObject()->GetOpacity(), 153);
    grab->Attach();
    // Attaching reads the current setting, so the change missed while detached is caught up: 10 *
    // 2.55 = 25.5, rounded to 26.
    EXPECT_EQ(grab->GetImageObject()->GetOpacity(), 26);
}

// A grab through the registered parsers writes a TIFF file that libtiff reads.
class GrabToFile : public GrabBuffer {
protected:
    // gtest calls this after the fixture's constructor, so the folder for the registry file exists
    // already.
    void SetUp() override
    {
        const std::string bin = TOVALINE_BIN_DIR;
        const std::filesystem::path db = folder / "registry.db";
        // Set to the same file the command below writes, so this process sees what the command
        // registers.
        platform::SetRegistryPath(W(db));
        // The single quotes keep paths with spaces whole in the shell.
        const std::string command = "'" + bin + "/tvregsvr' --registry '" + db.string() + "' install '" + bin +
                                    "' register '" + bin + "/libharlen.so' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        // The generic objects are shut down and started again only after the registration, so that
        // they start with the new registry in place.
        KQTermGenericObjects();
        ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
    }
    // Runs before the fixture's destructor removes the folder, so the objects end while
    // registry.db is still there.
    void TearDown() override { KQTermGenericObjects(); }
    static std::wstring W(const std::filesystem::path& p) { return platform::FromUtf8(p.string()); }
};

TEST_F(GrabToFile, AGrabWritesTheNextImageAndShowsIt)
{
    platform::ComPtr<IKQImage> image;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 8, 4, MFIF_RGBA_RAW_32, 0, image.put_void()), S_OK);
    void* bits = nullptr;
    image->GetPixels(&bits);
    // 8 x 4 pixels of four bytes: 128 bytes of one mid value.
    std::memset(bits, 0x80, 8 * 4 * 4);
    image->SetAspect(8, 4);
    // Asking for the number uses it up, so the grab is expected to take the one after it.
    const LONG n = NextNumber() + 1;
    ASSERT_EQ(grab->GrabImage(image.get()), S_OK);
    const std::wstring name = L"Image " + std::to_wstring(n) + L".tiff";
    EXPECT_EQ(grab->GetComparisonImageName(), name);
    EXPECT_TRUE(grab->GetView());
    const std::filesystem::path file = folder / platform::ToUtf8(name);
    ASSERT_TRUE(std::filesystem::exists(file));
    // Reading the file with libtiff directly checks it independently of the code that loads
    // comparison images.
    TIFF* tiff = TIFFOpen(file.string().c_str(), "r");
    // An ASSERT, because the calls below need an open file.
    ASSERT_NE(tiff, nullptr);
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFClose(tiff);
    EXPECT_EQ(width, 8u);
    EXPECT_EQ(height, 4u);
    // The grabbed image is also on show, in its original pixel size; the reference from GetImage
    // is released once the size is read.
    IKQImage* shown = grab->GetImageObject()->GetImage();
    ASSERT_NE(shown, nullptr);
    LONG w = 0, h = 0;
    shown->GetSize(&w, &h);
    shown->Release();
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 4);
}
