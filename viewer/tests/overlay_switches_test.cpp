/*
 * Checks the flag word and marker geometry of a material overlay, and the viewer's switch for its
 * pixel readout. The flag test hangs an overlay in a layer of a TestViewer and counts the entries
 * of that viewer's m_invalidations, while the marker test calls static functions and needs no
 * object. The switch test runs on a real CKQViewer, which must go through OnCreate before the
 * switch has an effect, and ends by taking the readout out of the tree. Within the flag and switch
 * tests each call builds on the state left by the one before, so their order matters.
 */
#include "test_objects.h"

#include <glaver/overlay_switches.h>
#include <glaver/viewer.h>
#include <glaver/viewer_layers.h>

#include <kestral/threads.h>

#include <gtest/gtest.h>

// Opens the protected marker boxes to the tests.
class MaterialOverlay : public CVWVornMaterialInfoUI {
public:
    using CVWVornMaterialInfoUI::GetClipMarkerBoxInVCS;
    using CVWVornMaterialInfoUI::GetGlobalMarkerBoxInVCS;
    using CVWVornMaterialInfoUI::GetLeftMarkBoxInVCS;
    using CVWVornMaterialInfoUI::GetLeftMostMarkBoxInVCS;
    using CVWVornMaterialInfoUI::GetLeftTeethBoxInVCS;
    using CVWVornMaterialInfoUI::GetRightMarkBoxInVCS;
    using CVWVornMaterialInfoUI::GetRightMostMarkBoxInVCS;
    using CVWVornMaterialInfoUI::GetRightTeethBoxInVCS;
    using CVWVornMaterialInfoUI::GetTLMarkerBoxInVCS;
};

TEST(MaterialOverlayFlags, TheRequestBitRedrawsWithoutBeingStored)
{
    TestViewer viewer;
    auto* layer = new CVWLayer(&viewer, nullptr);
    auto* overlay = new MaterialOverlay();
    overlay->SetBox(CVWBox2d(0, 0, 100, 50).Record());
    layer->AppendChild(overlay);
    EXPECT_TRUE(overlay->SetFlags(0x5, 1, 2, 3));
    // Taken after the first SetFlags, so the invalidations of the setup are not counted.
    const size_t before = viewer.m_invalidations.size();
    EXPECT_TRUE(overlay->SetFlags(0x5 | VWMATERIAL_FLAG_REDRAW, 1, 2, 3));
    EXPECT_EQ(overlay->GetFlags(), 0x5u);
    EXPECT_EQ(viewer.m_invalidations.size(), before + 1);
    // The same flags and values as stored, this time without the request bit: no change is
    // reported and nothing is redrawn.
    EXPECT_FALSE(overlay->SetFlags(0x5, 1, 2, 3));
    EXPECT_EQ(viewer.m_invalidations.size(), before + 1);
    // Bits turned off are collected and stay collected.
    overlay->SetFlags(0x1, 1, 2, 3);
    // Going from 0x5 to 0x1 drops bit 0x4, which is collected; setting 0x5 again does not take it
    // back out.
    EXPECT_EQ(overlay->GetClearedBits(), 0x4u);
    overlay->SetFlags(0x5, 1, 2, 3);
    EXPECT_EQ(overlay->GetClearedBits(), 0x4u);
    // The flags are equal here and only the last value differs, so the values count as a change
    // too.
    EXPECT_TRUE(overlay->SetFlags(0x5, 1, 2, 4));
    overlay->Release();
    layer->Release();
}

TEST(MaterialOverlayFlags, MarkerBoxesFollowTheSize)
{
    const CVWBox2d box(7, 9, 720, 486); // the position does not count
    struct Case {
        CVWBox2d (*get)(const CVWBox2d&);
        CVWBox2d expected;
    };
    // The boxes are left, bottom, width and height. Left and right mirror each other in the width
    // of 720: the right teeth start at 720 - 20 = 700, the right mark at 720 - 15 - 15 = 690. The
    // last three stand 25 apart, the middle one centred on 355 + 5 = 360, half the width.
    const Case cases[] = {
        {&MaterialOverlay::GetLeftTeethBoxInVCS, {0, 40, 20, 406}},
        {&MaterialOverlay::GetRightTeethBoxInVCS, {700, 40, 20, 406}},
        {&MaterialOverlay::GetLeftMarkBoxInVCS, {15, 433, 15, 15}},
        {&MaterialOverlay::GetRightMarkBoxInVCS, {690, 433, 15, 15}},
        {&MaterialOverlay::GetLeftMostMarkBoxInVCS, {12, 433, 3, 15}},
        {&MaterialOverlay::GetRightMostMarkBoxInVCS, {705, 433, 3, 15}},
        {&MaterialOverlay::GetGlobalMarkerBoxInVCS, {330, 446, 10, 20}},
        {&MaterialOverlay::GetTLMarkerBoxInVCS, {355, 446, 10, 20}},
        {&MaterialOverlay::GetClipMarkerBoxInVCS, {380, 446, 10, 20}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.get(box) == c.expected.Record());
}

TEST(PixelInformationSwitch, ShowsTheDebugInformationOfACreatedViewer)
{
    KQInitMainThreadId();
    auto* viewer = new CKQViewer();
    EXPECT_FALSE(viewer->SetDisplayPixelInfo(true)); // not created: nothing
    EXPECT_FALSE(viewer->GetDisplayPixelInfo());
    viewer->Resize({64, 36});
    ASSERT_EQ(viewer->OnCreate(), S_OK);
    EXPECT_TRUE(viewer->IsCreated());
    ULONG count = 0;
    viewer->GetTopLayerCount(&count);
    EXPECT_EQ(count, 3u); // the tools layer, the alignment rulers and the comparison image's outline
    viewer->GetLayerCount(&count);
    EXPECT_EQ(count, 3u); // onion skin, comparison image, then the LUT layer above them
    // The root and the readout found below it each come with a reference, which the end of the
    // test gives back.
    CKQVWObject* root = viewer->GetRootObject();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->IsA(CLSID_CVWToolsLayer));
    // The viewer's own readout, hidden while the switch is off.
    CKQVWObject* info = VWFindDescendant(root, CLSID_CVWDebugInfo, -1);
    ASSERT_NE(info, nullptr);
    CKQVWObject* parent = info->GetParent();
    EXPECT_EQ(parent, root);
    if (parent)
        parent->Release();
    EXPECT_EQ(info->GetAttributes(VWATTR_HIDDEN), VWATTR_HIDDEN);
    EXPECT_TRUE(viewer->SetDisplayPixelInfo(true));
    EXPECT_EQ(info->GetAttributes(VWATTR_HIDDEN), 0u);
    EXPECT_TRUE(viewer->GetDisplayPixelInfo());
    // The result is the state after the call and not a sign of success: switching off works and
    // returns false.
    EXPECT_FALSE(viewer->SetDisplayPixelInfo(false));
    EXPECT_EQ(info->GetAttributes(VWATTR_HIDDEN), VWATTR_HIDDEN);
    // Without the readout in the tree the switch has nothing to show.
    CKQVWObject* removed = root->RemoveChild(root->ChildPtrToIndex(info));
    ASSERT_EQ(removed, info);
    removed->Release();
    EXPECT_FALSE(viewer->SetDisplayPixelInfo(true));
    EXPECT_FALSE(viewer->GetDisplayPixelInfo());
    info->Release();
    root->Release();
    viewer->Detach();
    viewer->Release();
}
