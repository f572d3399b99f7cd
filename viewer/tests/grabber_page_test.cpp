// The image grabber page: renaming and clearing stored comparison images only
// inside an existing folder, and the page's controls over the viewer's settings.
#include <glaver/grab_buffer.h>
#include <glaver/grabber_page.h>
#include <glaver/onion_skin.h>
#include <glaver/prop_ctrl.h>
#include <glaver/viewer_pages.h>

#include <corbel/page_controls.h>
#include <kestral/threads.h>
#include <platform/text.h>

#include <tovaline_testing/offscreen_app.h>
#include <tovaline_testing/temp_folder.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

void TouchFile(const std::filesystem::path& path)
{
    std::ofstream(path) << "x";
}

// Goes through UTF-8, the narrow form that platform::FromUtf8 expects.
std::wstring W(const std::filesystem::path& path)
{
    return platform::FromUtf8(path.string());
}

} // namespace

// These tests need only a folder: the functions under test take it as an argument, so no viewer or
// folder setting is involved.
struct ComparisonFiles : ::testing::Test {
    ComparisonFiles()
    {
        folder = tovaline_test::MakeTempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    ~ComparisonFiles() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

TEST_F(ComparisonFiles, ARenameAppendsTheExtensionAndNeverReplacesAFile)
{
    TouchFile(folder / "Image 1.tiff");
    TouchFile(folder / "Kept.tiff");
    std::wstring renamed;
    // The answer is the name actually used, extension included, and the old name is gone
    // afterwards.
    ASSERT_EQ(VWRenameComparisonImage(W(folder), L"Image 1.tiff", L"Shot", renamed), S_OK);
    EXPECT_EQ(renamed, L"Shot.tiff");
    EXPECT_TRUE(std::filesystem::exists(folder / "Shot.tiff"));
    EXPECT_FALSE(std::filesystem::exists(folder / "Image 1.tiff"));
    // A name holding ".tiff" anywhere gets nothing appended.
    ASSERT_EQ(VWRenameComparisonImage(W(folder), L"Shot.tiff", L"a.tiff.old", renamed), S_OK);
    EXPECT_EQ(renamed, L"a.tiff.old");
    // An existing target is refused and both files stay.
    EXPECT_EQ(VWRenameComparisonImage(W(folder), L"a.tiff.old", L"Kept", renamed),
              HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
    // It still held a.tiff.old from the rename before, so a refused rename has to clear it.
    EXPECT_TRUE(renamed.empty());
    EXPECT_TRUE(std::filesystem::exists(folder / "a.tiff.old"));
    // Names that would leave the folder, and a missing folder, are refused.
    for (const wchar_t* typed : {L"../out", L"sub/x", L"..\\x"})
        EXPECT_EQ(VWRenameComparisonImage(W(folder), L"Kept.tiff", typed, renamed), E_INVALIDARG);
    // An unusable folder answers E_FAIL, a bad name E_INVALIDARG. The typed name x is acceptable,
    // so the folder alone causes this refusal.
    EXPECT_EQ(VWRenameComparisonImage(W(folder / "missing"), L"Kept.tiff", L"x", renamed), E_FAIL);
    EXPECT_EQ(VWRenameComparisonImage(L"", L"Kept.tiff", L"x", renamed), E_FAIL);
    // The source of all the refused renames is still in place.
    EXPECT_TRUE(std::filesystem::exists(folder / "Kept.tiff"));
}

TEST_F(ComparisonFiles, ClearingDeletesOnlyTheFoldersTiffFiles)
{
    TouchFile(folder / "Image 0.tiff");
    TouchFile(folder / "Image 1.tiff");
    TouchFile(folder / "notes.txt");
    std::filesystem::create_directories(folder / "sub");
    // A TIFF one level down, which neither listing nor clearing may reach: both stay in the folder
    // itself.
    TouchFile(folder / "sub" / "Deep.tiff");
    std::vector<std::wstring> names;
    ASSERT_EQ(VWListComparisonImages(W(folder), names), S_OK);
    // Names come without the folder, ready to be passed to the rename or load functions, and the
    // comparison fixes their order too.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Image 0.tiff", L"Image 1.tiff"}));
    ULONG deleted = 0;
    ASSERT_EQ(VWClearComparisonImages(W(folder), &deleted), S_OK);
    EXPECT_EQ(deleted, 2u);
    EXPECT_TRUE(std::filesystem::exists(folder / "notes.txt"));
    EXPECT_TRUE(std::filesystem::exists(folder / "sub" / "Deep.tiff"));
    EXPECT_EQ(VWClearComparisonImages(L"", &deleted), E_FAIL);
    EXPECT_EQ(VWClearComparisonImages(W(folder / "missing"), &deleted), E_FAIL);
    // The count was 2 from the successful call, so a refused call resets it.
    EXPECT_EQ(deleted, 0u);
}

// Builds the chain the page works through: a viewer with an attached grab buffer, a property
// control over that viewer, and the page, activated with the control as its object. Tests then act
// on the real widgets and look at the viewer's options, the grab buffer and the files.
class GrabberPage : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        // Comes first because the page creates Qt widgets, and those need a running application
        // object.
        OffscreenApplicationTest::SetUp();
        KQInitMainThreadId();
        folder = tovaline_test::MakeTempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        viewer = new CKQViewer();
        grab = new CGrabBuffer(viewer);
        // Set before the page is activated, so its list of images reads this test's folder.
        VWSetCompareFolder(W(folder));
        grab->Attach();
        control = new CVWPropCtrl(viewer, nullptr);
        ASSERT_EQ(VWCreateImageGrabberPage(IID_IPropertyPage, reinterpret_cast<void**>(&page)), S_OK);
        // The control reaches IUnknown through a chosen interface; the cast to IDispatch names
        // which one.
        IUnknown* objects[] = {static_cast<IDispatch*>(control)};
        // The page gets its object before it is activated, so its controls can show the viewer's
        // settings as soon as they exist.
        ASSERT_EQ(page->SetObjects(1, objects), S_OK);
        const RECT rect{0, 0, 300, 260};
        ASSERT_EQ(page->Activate(nullptr, &rect, FALSE), S_OK);
        // A downcast without a check: it relies on the factory above having created exactly this
        // class.
        grabber = static_cast<CKqVwrImgGrabberPPG*>(page);
    }
    void TearDown() override
    {
        // Takes the chain apart from its far end: the page lets go of its window and then of its
        // object, and only then are control, grab buffer and viewer released.
        page->Deactivate();
        page->SetObjects(0, nullptr);
        page->Release();
        control->Release();
        grab->Detach();
        grab->Release();
        viewer->Release();
        std::filesystem::remove_all(folder);
        OffscreenApplicationTest::TearDown();
    }
    // Window handles are widgets here, so a control found by its identifier can be cast to its Qt
    // class.
    QWidget* Control(LONG id) { return static_cast<QWidget*>(grabber->GetHwndControl(id)); }

    std::filesystem::path folder;
    CKQViewer* viewer = nullptr;
    CGrabBuffer* grab = nullptr;
    CVWPropCtrl* control = nullptr;
    IPropertyPage* page = nullptr;
    CKqVwrImgGrabberPPG* grabber = nullptr;
};

// The viewer, its onion skin and its pages count alike: each step answers the
// count after it, and a null out-pointer gets E_POINTER.
TEST_F(GrabberPage, TheViewerItsLayerAndItsPagesCountTheirReferences)
{
    // Both objects start with one reference held by this test, given back at its end; the viewer
    // and the fixture's page belong to TearDown.
    auto* skin = new CKQVWOnionSkin();
    auto* display = new CVWViewerPage(0);
    // Each object is listed under the interface its identifier names, so the pointer
    // QueryInterface returns can be compared directly with the one stored here.
    const struct {
        IUnknown* object;
        const IID& iid;
    } cases[] = {{static_cast<IViewer*>(viewer), IID_IViewer},
                 {static_cast<IViewerLayer*>(skin), IID_IViewerLayer},
                 {static_cast<IPropertyPage*>(display), IID_IPropertyPage},
                 {page, IID_IPropertyPage}};
    for (const auto& c : cases) {
        // At least 2: the reference the test or fixture already holds, plus this one.
        const ULONG held = c.object->AddRef();
        EXPECT_GE(held, 2u);
        EXPECT_EQ(c.object->Release(), held - 1);
        EXPECT_EQ(c.object->QueryInterface(c.iid, nullptr), E_POINTER);
        void* face = nullptr;
        ASSERT_EQ(c.object->QueryInterface(c.iid, &face), S_OK);
        EXPECT_EQ(face, c.object);
        // QueryInterface added a reference of its own; releasing it brings the count back to where
        // it was before the AddRef.
        EXPECT_EQ(static_cast<IUnknown*>(face)->Release(), held - 1);
    }
    void* face = nullptr;
    ASSERT_EQ(display->QueryInterface(IID_IVWViewerPropPage, &face), S_OK);
    // A second interface of the same object can sit at another address, so the comparison needs
    // the matching cast.
    EXPECT_EQ(face, static_cast<IVWViewerPropPage*>(display));
    EXPECT_EQ(static_cast<IVWViewerPropPage*>(face)->Release(), 1u);
    // Zero shows that no reference was leaked by the calls above; the object must not be used
    // after this.
    EXPECT_EQ(static_cast<IViewerLayer*>(skin)->Release(), 0u);
    EXPECT_EQ(static_cast<IPropertyPage*>(display)->Release(), 0u);
}

TEST_F(GrabberPage, TheControlsFollowTheComparisonSwitch)
{
    auto* use = static_cast<QCheckBox*>(Control(IDC_VW_GRAB_USE));
    ASSERT_NE(use, nullptr);
    EXPECT_FALSE(use->isChecked());
    // These four act on a comparison image on show, so they are disabled while the switch is off.
    for (LONG id : {IDC_VW_GRAB_OPACITY, IDC_VW_GRAB_IMAGES, IDC_VW_GRAB_RESET_CROP, IDC_VW_GRAB_RESET_POSITION})
        EXPECT_FALSE(Control(id)->isEnabled()) << id;
    // Grabbing, clearing and choosing the folder work without the comparison view and stay
    // enabled.
    for (LONG id : {IDC_VW_GRAB_GRAB, IDC_VW_GRAB_CLEAR_ALL, IDC_VW_GRAB_ROOT})
        EXPECT_TRUE(Control(id)->isEnabled()) << id;
    // A click, unlike a call to the viewer, sends the signal that makes the page write the
    // setting.
    use->click();
    EXPECT_TRUE(viewer->Options().viewGrabbedImage);
    // The viewer's change refreshes the page through its property control.
    EXPECT_TRUE(use->isChecked());
    EXPECT_TRUE(Control(IDC_VW_GRAB_OPACITY)->isEnabled());
    // The spin box reports the new value by signal, which takes it through the viewer's options to
    // the image on show.
    static_cast<QDoubleSpinBox*>(Control(IDC_VW_GRAB_OPACITY))->setValue(35);
    EXPECT_DOUBLE_EQ(viewer->Options().grabbedImageOpacity, 35.0);
    // 35 * 2.55 = 89.25, so the image gets 89.
    EXPECT_EQ(grab->GetImageObject()->GetOpacity(), VWGrabOpacity(35));
}

TEST_F(GrabberPage, ClearAllEmptiesTheFolderAndTheListButNeedsAFolder)
{
    TouchFile(folder / "Image 0.tiff");
    TouchFile(folder / "other.txt");
    // The files were made after SetUp activated the page, so the list has to be read again.
    grabber->DisplayPage();
    auto* images = static_cast<QComboBox*>(Control(IDC_VW_GRAB_IMAGES));
    // Only the TIFF file is listed; other.txt is not.
    EXPECT_EQ(images->count(), 1);
    // The same entry the button uses, called without a click.
    grabber->OnCommand(IDC_VW_GRAB_CLEAR_ALL);
    EXPECT_FALSE(std::filesystem::exists(folder / "Image 0.tiff"));
    EXPECT_TRUE(std::filesystem::exists(folder / "other.txt"));
    EXPECT_EQ(images->count(), 0);
    // A folder chooser that was cancelled changes nothing; a chosen folder is taken.
    grabber->OnRootChosen(E_ABORT, L"/elsewhere");
    // The path that came with E_ABORT is ignored: the result code decides, not the text.
    EXPECT_EQ(VWGetCompareFolder(), W(folder));
    std::filesystem::create_directories(folder / "other");
    TouchFile(folder / "other" / "Image 9.tiff");
    grabber->OnRootChosen(S_OK, W(folder / "other").c_str());
    EXPECT_EQ(VWGetCompareFolder(), W(folder / "other"));
    // Taking a new folder also refreshes the list, which now holds Image 9.tiff instead of being
    // empty.
    EXPECT_EQ(images->count(), 1);
    // The setting accepts a folder that does not exist; it is the clearing that refuses it.
    VWSetCompareFolder(W(folder / "missing"));
    grabber->OnCommand(IDC_VW_GRAB_CLEAR_ALL);
    // Nothing falls back to the folder used before, so its file survives.
    EXPECT_TRUE(std::filesystem::exists(folder / "other" / "Image 9.tiff"));
}
