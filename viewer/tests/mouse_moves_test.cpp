// Damped pointer moves at the short, middle and long distances, and the auto
// pan that follows a pointer near the edge of a viewer.
#include <glaver/layer.h>
#include <glaver/mouse_moves.h>
#include <glaver/viewer.h>

#include <kestral/threads.h>

#include <gtest/gtest.h>

TEST(ScaledMouseMoves, ShortMovesAreHalvedMiddleOnesRiseAndLongOnesPass)
{
    struct Case {
        double toX, toY;
        double wantX, wantY;
    };
    const Case cases[] = {
        {10, 0, 5, 0},  {30, 0, 550.0 / 27, 0}, {20, 0, 10, 0},  {50, 0, 50, 0},
        {60, 0, 60, 0}, {0, 0, 0, 0},           {0, -12, 0, -6},
    };
    for (const Case& c : cases) {
        const CVWPoint2d got = vwScaleMouseMove(CVWPoint2d(0, 0), CVWPoint2d(c.toX, c.toY));
        EXPECT_NEAR(got.x(), c.wantX, 1e-9) << c.toX << "," << c.toY;
        EXPECT_NEAR(got.y(), c.wantY, 1e-9) << c.toX << "," << c.toY;
    }
    // From elsewhere, along a diagonal: the damping follows the length.
    const CVWPoint2d got = vwScaleMouseMove(CVWPoint2d(100, 100), CVWPoint2d(106, 108));
    EXPECT_NEAR(got.x(), 103, 1e-9);
    EXPECT_NEAR(got.y(), 104, 1e-9);
}

// A window for the viewer that reports a cursor the test places.
class AutoPanHost final : public IVWViewerHost {
public:
    void Redraw(const RECT*, bool) override {}
    void PostPaint() override {}
    void SetMouseCapture(bool) override {}
    bool HasMouseCapture() const override { return false; }
    POINT CursorPos() const override { return cursor; }
    HWND Window() const override { return reinterpret_cast<HWND>(const_cast<AutoPanHost*>(this)); }
    POINT cursor{0, 0};
};

struct AutoPan : ::testing::Test {
    AutoPan()
    {
        KQInitMainThreadId();
        viewer = new CKQViewer();
        viewer->SetFrameSize({64, 36}, {64, 36});
        viewer->SetSquarePixels(true);
        viewer->Resize({64, 36});
        viewer->SetHost(&host);
        viewer->PanTo({0, 0}, FALSE);
    }
    ~AutoPan() override
    {
        vwCancelAutoPanViewer();
        viewer->SetHost(nullptr);
        viewer->Release();
    }
    tagVWBOX2D Visible()
    {
        tagVWVIEWPORTINFO info{};
        EXPECT_EQ(vwGetViewportInfo(viewer, &info), S_OK);
        return info.viewport.userBox;
    }
    ULONG Refs()
    {
        viewer->AddRef();
        return viewer->Release();
    }
    CKQViewer* viewer = nullptr;
    AutoPanHost host;
};

// Defaults without stored settings: pan and zoom on, threshold 1, speed 4 (a step of 0.4).
TEST_F(AutoPan, APointerNearTheRightEdgePansRightAndRepeatsUntilItIsInside)
{
    const tagVWBOX2D before = Visible();
    const double right = before.pos.x + before.size.cx;
    const double middle = before.pos.y + before.size.cy / 2;
    const ULONG refs = Refs();
    ASSERT_EQ(vwAutoPanViewer(viewer, right - 0.5, middle, 2, 0, 1), S_OK);
    EXPECT_NEAR(Visible().pos.x, before.pos.x + 30 * 0.4, 1e-9);
    EXPECT_NEAR(Visible().pos.y, before.pos.y, 1e-9);
    EXPECT_TRUE(vwAutoPanPending());
    EXPECT_EQ(Refs(), refs + 1); // the running auto pan holds its viewer
    // The timer's step reads the pointer again: still within the threshold and
    // margin (1 + 2) of the window's right edge.
    host.cursor = {63, 18};
    vwAutoPanStep();
    EXPECT_NEAR(Visible().pos.x, before.pos.x + 2 * 30 * 0.4, 1e-9);
    EXPECT_TRUE(vwAutoPanPending());
    // Back inside: the auto pan ends by itself and lets the viewer go.
    host.cursor = {32, 18};
    vwAutoPanStep();
    EXPECT_NEAR(Visible().pos.x, before.pos.x + 2 * 30 * 0.4, 1e-9);
    EXPECT_FALSE(vwAutoPanPending());
    EXPECT_EQ(Refs(), refs);
}

TEST_F(AutoPan, ZoomModeZoomsOutByTheSpeed)
{
    const tagVWBOX2D box = Visible();
    ASSERT_EQ(vwAutoPanViewer(viewer, box.pos.x + 0.2, box.pos.y + 0.2, 0, 1, 0), S_OK);
    EXPECT_NEAR(viewer->GetZoom().cx(), (1 - 0.4) * 0.01 + 0.97, 1e-9);
    EXPECT_FALSE(vwAutoPanPending());
}

TEST_F(AutoPan, NothingMovesFarFromTheEdgesOrWithoutAViewer)
{
    const tagVWBOX2D box = Visible();
    EXPECT_EQ(vwAutoPanViewer(viewer, box.pos.x + box.size.cx / 2, box.pos.y + box.size.cy / 2, 0, 0, 1), 1);
    EXPECT_FALSE(vwAutoPanPending());
    EXPECT_NEAR(Visible().pos.x, box.pos.x, 1e-9);
    EXPECT_EQ(vwAutoPanViewer(nullptr, 0, 0, 0, 0, 1), E_INVALIDARG);
    vwCancelAutoPanViewer(); // nothing running: nothing happens
    EXPECT_FALSE(vwAutoPanPending());
}

TEST_F(AutoPan, ClosingTheViewerCancelsItsAutoPan)
{
    const tagVWBOX2D box = Visible();
    const ULONG refs = Refs();
    ASSERT_EQ(vwAutoPanViewer(viewer, box.pos.x + 0.2, box.pos.y + 10, 0, 0, 1), S_OK);
    ASSERT_TRUE(vwAutoPanPending());
    vwCancelAutoPanViewerOf(viewer);
    EXPECT_FALSE(vwAutoPanPending());
    EXPECT_EQ(Refs(), refs);
    // A step after the window went pans no more.
    const tagVWBOX2D now = Visible();
    ASSERT_EQ(vwAutoPanViewer(viewer, now.pos.x + 0.2, now.pos.y + 10, 0, 0, 1), S_OK);
    const double x = Visible().pos.x;
    viewer->SetHost(nullptr);
    vwAutoPanStep();
    EXPECT_FALSE(vwAutoPanPending());
    EXPECT_NEAR(Visible().pos.x, x, 1e-9);
    EXPECT_EQ(Refs(), refs);
}
