// The viewer's context menu, its commands, its lock and what it does when the
// project's frame or field settings change.
#include "graph_context_double.h"
#include "layer_double.h"

#include <glaver/server.h>
#include <glaver/viewer.h>
#include <glaver/viewer_menu.h>

#include <kestral/threads.h>

#include <gtest/gtest.h>

#include <vector>

// A layer that keeps the viewport phases announced to it.
class PhaseLayer final : public StackLayer {
public:
    // The cast to the flags event is valid only for this kind, so the kind is tested first. Every
    // event gets S_FALSE, whether recorded or not.
    STDMETHODIMP GenericEvent(tagVWEVENT* event) override
    {
        if (event->kind == VWEVENT_VIEWPORTCHANGED)
            phases.push_back(static_cast<tagVWFLAGSEVENT*>(event)->flags);
        return S_FALSE;
    }
    std::vector<DWORD> phases;
};

// Builds a 64 by 36 viewer with square pixels, a recording layer at the bottom and a graph context
// to pull images from. Setup sits in the constructor, where gtest's ASSERT macros cannot be used,
// hence the EXPECT.
struct ViewerMenu : ::testing::Test {
    ViewerMenu()
    {
        KQInitMainThreadId();
        // Ending the generic objects before starting them again gives each test a new set,
        // whatever an earlier test left behind.
        KQTermGenericObjects();
        KQInitGenericObjects();
        graph.Install();
        viewer = new CKQViewer();
        viewer->SetFrameSize({64, 36}, {64, 36});
        viewer->SetSquarePixels(true);
        viewer->Resize({64, 36});
        EXPECT_EQ(viewer->OnCreate(), S_OK);
        viewer->InsertLayer(0, &layer);
        // The onion skin pulls from the context the bottom layer shows.
        graph.Show(viewer, 64, 36);
    }
    ~ViewerMenu() override
    {
        graph.Hide(viewer);
        // The layer is a member of the fixture and not a counted heap object, so it has to leave
        // the viewer before the viewer is detached and the members are destroyed.
        viewer->RemoveLayer(&layer);
        viewer->Detach();
        viewer->Release();
        KQTermGenericObjects();
    }
    // GetMenuState returns 0xFFFFFFFF for a command the menu does not contain, which is how a test
    // can tell a missing entry from an unchecked one.
    UINT State(UINT command) { return GetMenuState(viewer->Options().contextMenu.GetSafeHmenu(), command, MF_BYCOMMAND); }
    bool Checked(UINT command) { return (State(command) & MF_CHECKED) != 0; }

    glaver_test::GraphContext graph;
    CKQViewer* viewer = nullptr;
    PhaseLayer layer;
};

TEST_F(ViewerMenu, TheMenuIsLoadedOnceAndItsChecksFollowTheState)
{
    ASSERT_EQ(VWCreateContextMenu(*viewer), TRUE);
    const HMENU first = viewer->Options().contextMenu.GetSafeHmenu();
    // A second call succeeds but keeps the loaded menu, as the unchanged handle shows.
    ASSERT_EQ(VWCreateContextMenu(*viewer), TRUE);
    EXPECT_EQ(viewer->Options().contextMenu.GetSafeHmenu(), first);
    // A factor of 1.5 is 150 %, which matches none of the preset entries, so no zoom entry may be
    // checked. The factor 2 set further down matches the 200 % entry exactly.
    viewer->SetZoom({1.5, 1.5}, FALSE);
    VWUpdateContextMenu(*viewer);
    for (UINT zoom : {VWCMD_ZOOM_25, VWCMD_ZOOM_50, VWCMD_ZOOM_100, VWCMD_ZOOM_200, VWCMD_ZOOM_400, VWCMD_ZOOM_800})
        EXPECT_FALSE(Checked(zoom)) << zoom;
    viewer->SetZoom({2, 2}, FALSE);
    viewer->SetDrawGreen(0);
    // The order matters: this follows SetDrawGreen(0), so the green check below depends on what
    // the alpha call does to the colours.
    viewer->SetDrawAlpha(128);
    viewer->SetDisplaySafeArea(1);
    VWUpdateContextMenu(*viewer);
    EXPECT_TRUE(Checked(VWCMD_ZOOM_200));
    EXPECT_FALSE(Checked(VWCMD_ZOOM_100));
    EXPECT_TRUE(Checked(VWCMD_RED));
    EXPECT_TRUE(Checked(VWCMD_GREEN)); // showing the alpha overlay showed every colour
    EXPECT_TRUE(Checked(VWCMD_ALPHA_50));
    EXPECT_FALSE(Checked(VWCMD_ALPHA_OFF));
    EXPECT_TRUE(Checked(VWCMD_SAFE_AREA));
    EXPECT_TRUE(Checked(VWCMD_SQUARE_PIXELS));
    EXPECT_EQ(State(VWCMD_DISPLAY_DIB), 0xFFFFFFFFu); // only the second resource lists the displays
    CKqMenu withDisplays;
    ASSERT_EQ(UICreatePopupMenu(GlaverInstance(), IDR_VW_CONTEXT_MENU_DISPLAYS, 0, withDisplays), TRUE);
    // Passing a menu updates that one in place of the viewer's own, so the same viewer state can
    // be shown in either resource.
    VWUpdateContextMenu(*viewer, &withDisplays);
    EXPECT_TRUE(GetMenuState(withDisplays.GetSafeHmenu(), VWCMD_DISPLAY_DIB, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_FALSE(GetMenuState(withDisplays.GetSafeHmenu(), VWCMD_DISPLAY_OPENGL, MF_BYCOMMAND) & MF_CHECKED);
    // Without a comparison image in use its resets are grey.
    EXPECT_TRUE(State(VWCMD_RESET_CROP) & MF_GRAYED);
    EXPECT_FALSE(State(VWCMD_GRAB) & MF_GRAYED);
}

TEST_F(ViewerMenu, CommandsChangeTheSettingsTheyName)
{
    // Drops the phases announced while the fixture was set up, so that back() below refers to the
    // zoom command.
    layer.phases.clear();
    VWOnViewerCommand(*viewer, VWCMD_ZOOM_400);
    EXPECT_NEAR(viewer->GetZoom().cx(), 4, 1e-9);
    EXPECT_EQ(layer.phases.back(), 3u);
    VWOnViewerCommand(*viewer, VWCMD_ZOOM_100);
    EXPECT_NEAR(viewer->GetZoom().cx(), 1, 1e-9);
    // Colour switches use -1 for shown and 0 for hidden. Red starts at -1, the first command takes
    // it to 0 and the second brings it back.
    VWOnViewerCommand(*viewer, VWCMD_RED);
    EXPECT_EQ(viewer->GetDrawRed(), 0);
    VWOnViewerCommand(*viewer, VWCMD_RED);
    EXPECT_EQ(viewer->GetDrawRed(), -1);
    VWOnViewerCommand(*viewer, VWCMD_ALPHA_MATTE);
    EXPECT_EQ(viewer->GetDrawAlpha(), -1);
    VWOnViewerCommand(*viewer, VWCMD_ALPHA_OFF);
    EXPECT_EQ(viewer->GetDrawAlpha(), 0);
    // The fixture turned square pixels on, so a single toggle ends at FALSE.
    VWOnViewerCommand(*viewer, VWCMD_SQUARE_PIXELS);
    EXPECT_EQ(viewer->GetSquarePixelsProperty(), FALSE);
    VWOnViewerCommand(*viewer, VWCMD_SNAP_TO_GRID);
    EXPECT_TRUE(viewer->Options().snapToGrid);
    VWOnViewerCommand(*viewer, VWCMD_COMPARE);
    EXPECT_TRUE(viewer->Options().viewGrabbedImage);
    // Onion skinning and the comparison image exclude each other: switching this on clears the
    // viewGrabbedImage flag set by the command before.
    VWOnViewerCommand(*viewer, VWCMD_ONION_SKIN);
    EXPECT_TRUE(viewer->Options().onionUsed);
    EXPECT_FALSE(viewer->Options().viewGrabbedImage);
    VWOnViewerCommand(*viewer, VWCMD_GUIDELINES);
    EXPECT_EQ(viewer->GetDisplayAligSystem(), TRUE);
    // A number that is not the viewer's goes on to the window that holds it.
    std::vector<UINT> forwarded;
    // The callback holds a reference to the local vector, and the viewer lives on into the
    // fixture's destructor. It is therefore cleared before the test returns.
    viewer->Options().forwardCommand = [&](UINT command) { forwarded.push_back(command); };
    VWOnViewerCommand(*viewer, 41007);
    // This one is neither carried out nor forwarded, so 41007 stays the sole entry.
    VWOnViewerCommand(*viewer, VWCMD_NOTHING);
    EXPECT_EQ(forwarded, std::vector<UINT>{41007});
    viewer->Options().forwardCommand = nullptr;
}

TEST_F(ViewerMenu, TheLockHoldsTheUpdateSectionAndTheLayers)
{
    IKQLock* lock = nullptr;
    // The caller owns the returned lock and releases it. A null place for the result is refused
    // with E_POINTER.
    ASSERT_EQ(VWCreateViewerLock(viewer, &lock), S_OK);
    EXPECT_EQ(lock->Lock(), S_OK);
    // Held by this thread, both sections can be entered again here.
    viewer->Lock();
    viewer->Unlock();
    EXPECT_EQ(lock->Unlock(), S_OK);
    lock->Release();
    EXPECT_EQ(VWCreateViewerLock(viewer, nullptr), E_POINTER);
}

TEST_F(ViewerMenu, ProjectChangesReachTheFrameAndTheFieldDisplay)
{
    IKqNotifySink* sink = nullptr;
    ASSERT_EQ(VWCreateContentSink(viewer, &sink), S_OK);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R8;
    value.dblVal = 128;
    // The notification names X alone, so the width goes from 64 to 128 while the height keeps the
    // fixture's 36.
    EXPECT_EQ(sink->Notify(L"Project Frame World Size (X)", 1, &value), S_OK);
    EXPECT_DOUBLE_EQ(viewer->GetFrameWorldSize().cx, 128);
    EXPECT_DOUBLE_EQ(viewer->GetFrameWorldSize().cy, 36);
    // Without flags nothing happens.
    value.dblVal = 256;
    EXPECT_EQ(sink->Notify(L"Project Frame World Size (X)", 0, &value), S_OK);
    EXPECT_DOUBLE_EQ(viewer->GetFrameWorldSize().cx, 128);
    // Display 1 without a project dominance shows field 1 alone.
    VARIANT mode;
    VariantInit(&mode);
    mode.vt = VT_I2;
    mode.iVal = 1;
    EXPECT_EQ(sink->Notify(L"KQViewer Fields Display", 1, &mode), S_OK);
    // The mask leaves out the other channel bits, which the field setting is not being tested for.
    // Mode 1 leaves just the field 1 bit, and mode 2 below leaves neither.
    EXPECT_EQ(viewer->GetChannels() & (VWCHANNEL_FIELD1 | VWCHANNEL_FIELD2), VWCHANNEL_FIELD1);
    mode.iVal = 2;
    sink->Notify(L"KQViewer Fields Display", 1, &mode);
    EXPECT_EQ(viewer->GetChannels() & (VWCHANNEL_FIELD1 | VWCHANNEL_FIELD2), 0);
    sink->Release();
}
