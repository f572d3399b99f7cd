// The guides page's colour chip: it shows the guide colour and writes what
// the user gives it, and only a value change writes.
#include <glaver/prop_ctrl.h>
#include <glaver/server.h>
#include <glaver/viewer.h>
#include <glaver/viewer_pages.h>

#include <kestral/threads.h>
#include <tovaline_testing/offscreen_app.h>
#include <wickel/colour_chip.h>
#include <wickel/faces.h>
#include <wickel/windows.h>

#include <QWidget>

#include <gtest/gtest.h>

class GuideColourChip : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        KQInitMainThreadId();
        viewer = new CKQViewer();
        viewer->SetFrameSize({64, 36}, {64, 36});
        viewer->Resize({64, 36});
        viewer->SetToolPreferredColor(0x204060); // blue 0x20, green 0x40, red 0x60
        control = new CVWPropCtrl(viewer, nullptr);
        IClassFactory* factory = nullptr;
        ASSERT_EQ(DllGetClassObject(CLSID_KqViewerPPG2, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPropertyPage, reinterpret_cast<void**>(&page)), S_OK);
        factory->Release();
        IUnknown* objects[] = {static_cast<IDispatch*>(control)};
        ASSERT_EQ(page->SetObjects(1, objects), S_OK);
        const RECT rect{0, 0, 400, 400};
        ASSERT_EQ(page->Activate(nullptr, &rect, FALSE), S_OK);
    }
    void TearDown() override
    {
        if (page) {
            page->Deactivate();
            page->SetObjects(0, nullptr);
            page->Release();
        }
        control->Release();
        viewer->Release();
        OffscreenApplicationTest::TearDown();
    }
    CVWViewerPage* Page() { return static_cast<CVWViewerPage*>(page); }

    CKQViewer* viewer = nullptr;
    CVWPropCtrl* control = nullptr;
    IPropertyPage* page = nullptr;
};

TEST_F(GuideColourChip, ShowsTheGuideColourAndWritesTheColourGivenToIt)
{
    QWidget* widget = Page()->Control(2972);
    ASSERT_NE(widget, nullptr);
    auto* chip = dynamic_cast<CKQColorChipCtrl*>(CKqBase::FromHandle(KQCtlFindWindow(widget)));
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(CKQColorChipCtrl::Packed(chip->Color()), 0x204060u);

    // A colour dropped on the chip is a value change: its red, green and blue are written.
    ASSERT_TRUE(chip->Drop(KQColorChipMakeBlock(1.0, 128 / 255.0, 0.0, 1.0)));
    EXPECT_EQ(viewer->GetToolPreferredColor(), 0x0080FFu);
    CVWPropCtrlData data;
    control->GetValues(&data, VWPC1_TOOL_COLOUR, 0);
    EXPECT_EQ(data.toolColour, 0x0080FF);

    // Other notification codes write nothing.
    viewer->SetToolPreferredColor(0x010203);
    HWND dialog = KQCtlFindWindow(static_cast<QWidget*>(Page()->GetHDialog()));
    ASSERT_NE(dialog, nullptr);
    KQCtlSendMessage(dialog, KQCtlNotifyMessage(), 2972, KQCTLN_ENDSCRUB);
    EXPECT_EQ(Page()->OnControlNotify(2972, KQCTLN_BEGINSCRUB), S_OK);
    EXPECT_EQ(viewer->GetToolPreferredColor(), 0x010203u);
    // A refresh brings the chip up to date.
    EXPECT_EQ(Page()->DisplayPage(), S_OK);
    EXPECT_EQ(CKQColorChipCtrl::Packed(chip->Color()), 0x010203u);
}
