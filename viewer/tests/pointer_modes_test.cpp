// The pan-and-zoom pointer modes: while one is chosen the viewer's own drags
// take the pen before its layers, and the mode shows its cursor.
#include "layer_double.h"

#include <glaver/controller_cmd_map.h>
#include <glaver/pixel_info.h>
#include <glaver/viewer.h>

#include <corbel/generic_objects.h>
#include <kestral/threads.h>
#include <pendra/ui_object.h>
#include <tovaline_testing/fake_cmd_map_server.h>

#include <gtest/gtest.h>

#include <string>

// Counts the pen events that get as far as the layers. A drag the viewer keeps for itself leaves
// the count as it was, so the tests read from it who got the pen.
class PenCountingLayer final : public StackLayer {
public:
    STDMETHODIMP PenEvent(tagVWPENEVENT*) override
    {
        ++pens;
        return S_OK;
    }
    int pens = 0;
};

// A host without a window. It keeps the capture and the last cursor in plain fields, so a test can
// read what the viewer asked for and can also take the capture away by hand.
class ModeHost final : public IVWViewerHost {
public:
    void Redraw(const RECT*, bool) override {}
    void PostPaint() override {}
    void SetMouseCapture(bool on) override { capture = on; }
    bool HasMouseCapture() const override { return capture; }
    POINT CursorPos() const override { return {0, 0}; }
    HWND Window() const override { return nullptr; }
    void SetCursorShape(int shown) override { cursor = shown; }
    bool capture = false;
    // Starts at -1, which none of the expected cursors is, so a cursor that was never set can't
    // pass for the standard cursor 0.
    int cursor = -1;
};

// Builds a viewer whose frame and view are both 64 by 36 with square pixels, so a pen step of 20
// pixels shows up as 20 units of pan. The layer and the host are members of the fixture, and the
// viewer only borrows them.
class PointerModes : public ::testing::Test {
protected:
    void SetUp() override
    {
        KQInitMainThreadId();
        // Ending the generic objects before starting them gives each test a fresh set, whatever an
        // earlier test in the process left.
        KQTermGenericObjects();
        KQInitGenericObjects();
        server = new tovaline_test::FakeCmdMapServer;
        ASSERT_EQ(server->Install(), S_OK);
        viewer = new CKQViewer();
        viewer->SetHost(&host);
        viewer->SetFrameSize({64, 36}, {64, 36});
        viewer->SetSquarePixels(true);
        viewer->Resize({64, 36});
        viewer->OnCreate();
        ASSERT_EQ(viewer->InsertLayer(0, &layer), S_OK);
    }
    void TearDown() override
    {
        // The layer is a member and wasn't made with new, so it has to be out of the viewer before
        // the fixture is destroyed.
        viewer->RemoveLayer(&layer);
        viewer->Detach(); // lets the viewer's own layers go, which hold it
        viewer->SetHost(nullptr);
        viewer->Release();
        KQTermGenericObjects();
        // The command server goes last, after the viewer that asks it for the chosen mode.
        server->Release();
    }
    // State 2 marks the command as chosen. Earlier choices stay defined, so a test that changes
    // modes clears the server's commands first.
    void Choose(REFGUID mode) { server->Define(KQCMDSET_PanZoom, mode).state = 2; }

    tovaline_test::FakeCmdMapServer* server = nullptr;
    CKQViewer* viewer = nullptr;
    ModeHost host;
    PenCountingLayer layer;
};

TEST_F(PointerModes, WithoutAModeTheLayersGetThePen)
{
    viewer->OnPenDown(VW_BUTTON_LEFT, 1, 0, {10, 10}, 1.0);
    viewer->OnPenMove(0, {20, 10}, 1.0);
    viewer->OnPenUp(VW_BUTTON_LEFT, 0, {20, 10}, 1.0);
    EXPECT_EQ(layer.pens, 3);
    EXPECT_EQ(viewer->GetPanZoomMode(), 0);
}

// Follows one drag through the mode's values: 1 after the press, 8 once the pen has moved, 0 after
// the release. The pen goes from x 10 to 30, so the pan's x falls by 20 and its y stays.
TEST_F(PointerModes, ThePanModeDragsTheViewAndTheLayersSeeNothing)
{
    Choose(KQCMD_PanZoomPan);
    const CVWPoint2d before = viewer->GetPan();
    viewer->OnPenDown(VW_BUTTON_LEFT, 1, 0, {10, 10}, 1.0);
    EXPECT_EQ(viewer->GetPanZoomMode(), 1);
    EXPECT_TRUE(host.capture);
    viewer->OnPenMove(0, {30, 10}, 1.0);
    EXPECT_EQ(viewer->GetPanZoomMode(), 8);
    EXPECT_DOUBLE_EQ(viewer->GetPan().x(), before.x() - 20);
    EXPECT_DOUBLE_EQ(viewer->GetPan().y(), before.y());
    viewer->OnPenUp(VW_BUTTON_LEFT, 0, {30, 10}, 1.0);
    EXPECT_EQ(viewer->GetPanZoomMode(), 0);
    EXPECT_FALSE(host.capture);
    EXPECT_EQ(layer.pens, 0);
    // Afterwards a move without a drag goes to the layers again.
    viewer->OnPenMove(0, {31, 10}, 1.0);
    EXPECT_EQ(layer.pens, 1);
}

TEST_F(PointerModes, EachModeAndButtonStartsItsDrag)
{
    struct Case {
        const GUID* mode;
        LONG button;
        // What GetPanZoomMode must answer after the press. With 0 the viewer starts no drag, and
        // the press must reach the layer instead.
        int drag;
    };
    const Case cases[] = {
        {&KQCMD_PanZoomZoom, VW_BUTTON_LEFT, 1},    {&KQCMD_PanZoomZoom, VW_BUTTON_RIGHT, 64},
        {&KQCMD_PanZoomCentre, VW_BUTTON_LEFT, 4},  {&KQCMD_PanZoomPan, VW_BUTTON_RIGHT, 0}, // the layers' pen
        {&KQCMD_PanZoomCentre, VW_BUTTON_RIGHT, 0},
    };
    for (const Case& c : cases) {
        server->commands.clear();
        Choose(*c.mode);
        // The counter runs on through the whole table, and a case without a drag adds its release
        // as well, so each case compares with its own starting count.
        const int pens = layer.pens;
        viewer->OnPenDown(c.button, 1, 0, {12, 12}, 1.0);
        EXPECT_EQ(viewer->GetPanZoomMode(), c.drag) << c.button;
        EXPECT_EQ(layer.pens - pens, c.drag ? 0 : 1);
        viewer->OnPenUp(c.button, 0, {12, 12}, 1.0);
        EXPECT_EQ(viewer->GetPanZoomMode(), 0);
    }
}

TEST_F(PointerModes, ADragWhoseWindowLostTheMouseEndsAndTheLayersGetTheMove)
{
    Choose(KQCMD_PanZoomPan);
    viewer->OnPenDown(VW_BUTTON_LEFT, 1, 0, {10, 10}, 1.0);
    ASSERT_EQ(viewer->GetPanZoomMode(), 1);
    // Drops the capture without a pen-up, as when another window takes the mouse. The next move
    // must notice this itself: the press went to the drag, so the single event the layer counts is
    // that move.
    host.capture = false;
    viewer->OnPenMove(0, {30, 10}, 1.0);
    EXPECT_EQ(viewer->GetPanZoomMode(), 0);
    EXPECT_EQ(layer.pens, 1);
}

TEST_F(PointerModes, TheModesShowTheirCursors)
{
    viewer->OnSetCursor({5, 5});
    EXPECT_EQ(host.cursor, 0); // no layer chose one: the standard cursor
    Choose(KQCMD_PanZoomZoom);
    // Puts the marker back so that the next check can't pass on the cursor left by the previous
    // call.
    host.cursor = -1;
    viewer->OnSetCursor({5, 5});
    EXPECT_EQ(host.cursor, UILoadStdKQCursor(5));
    server->commands.clear();
    Choose(KQCMD_PanZoomPan);
    host.cursor = -1;
    viewer->OnSetCursor({5, 5});
    EXPECT_EQ(host.cursor, UILoadStdKQCursor(0));
}

TEST_F(PointerModes, ThePixelReadoutFollowsThePen)
{
    // The viewer's own readout, hidden until the readout is asked for.
    CKQVWObject* root = viewer->GetRootObject();
    ASSERT_NE(root, nullptr);
    auto* info = static_cast<CVWDebugInfo*>(VWFindDescendant(root, CLSID_CVWDebugInfo, -1));
    // The root was handed out with a reference of its own. The readout found below it holds
    // another, which is released at the end of the test.
    root->Release();
    ASSERT_NE(info, nullptr);
    EXPECT_NE(info->GetAttributes(VWATTR_HIDDEN), 0u);
    viewer->SetDisplayPixelInfo(true);
    viewer->OnPenMove(0, {10, 10}, 1.0);
    // The text pointer can be null while there is nothing to show, and a wide string must not be
    // built from null. The copy also keeps the first text for comparison after the next move.
    const std::wstring first = info->GetText() ? info->GetText() : L"";
    viewer->OnPenMove(0, {40, 20}, 1.0);
    const std::wstring second = info->GetText() ? info->GetText() : L"";
    EXPECT_FALSE(first.empty());
    EXPECT_NE(first, second);
    EXPECT_EQ(layer.pens, 2); // the layers still get the moves
    // Hidden, it is no longer told.
    viewer->SetDisplayPixelInfo(false);
    viewer->OnPenMove(0, {5, 30}, 1.0);
    EXPECT_EQ(std::wstring(info->GetText() ? info->GetText() : L""), second);
    info->Release();
}
