/*
 * Drives a viewer with the calls a window would make and checks what comes out at its two ends:
 * the layers that receive events and the host asked to repaint or capture the mouse. No real
 * window is involved. The layers write to one shared log, so the order of delivery across layers
 * can be compared as a list of strings, and the host double counts requests and plays back a
 * cursor and capture state that tests set. Layers are mostly locals, so they have to leave the
 * viewer before their scope ends.
 */
#include "layer_double.h"
#include "test_objects.h"

#include <glaver/viewer.h>

#include <kestral/threads.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <thread>

// A layer that logs the kinds it receives and answers pen and key events as told.
class LogLayer : public StackLayer {
public:
    // The log is borrowed and may be null, in which case nothing is written. Layers that share one
    // log show their order relative to each other.
    explicit LogLayer(std::vector<std::string>* log, std::string name) : m_log(log), m_name(std::move(name)) {}

    STDMETHODIMP PenEvent(tagVWPENEVENT* event) override
    {
        Log(event, "pen");
        // Copies the event, so a test can look at it after the call has returned.
        m_lastPen = *event;
        return m_answer;
    }
    STDMETHODIMP KeyEvent(tagVWKEYEVENT* event) override
    {
        Log(event, "key");
        m_lastKey = *event;
        return m_answer;
    }
    STDMETHODIMP CursorEvent(tagVWCURSOREVENT* event) override
    {
        Log(event, "cursor");
        return m_answer;
    }
    // Answers S_FALSE whatever m_answer says, so a layer told to consume input doesn't consume
    // notices.
    STDMETHODIMP GenericEvent(tagVWEVENT* event) override
    {
        Log(event, "generic");
        if (event->kind == VWEVENT_LAYERADDED)
            m_addedIndex = static_cast<tagVWLAYEREVENT*>(event)->index;
        return S_FALSE;
    }

    HRESULT m_answer = S_FALSE;
    // No test inserts at 99, so this value means that no added event has come in.
    ULONG m_addedIndex = 99;
    tagVWPENEVENT m_lastPen{};
    tagVWKEYEVENT m_lastKey{};

private:
    // Writes entries of the form name:route:kind, such as "upper:pen:down". The route is the
    // method the viewer called, so an event sent to the wrong method shows up even when its kind
    // is right.
    void Log(const tagVWEVENT* event, const char* route)
    {
        const GUID& k = event->kind;
        // Kinds outside the list are logged as "other" rather than dropped, so an unexpected event
        // still breaks an exact comparison.
        const char* kind = k == VWEVENT_LAYERADDED       ? "added"
                           : k == VWEVENT_LAYERREMOVED   ? "removed"
                           : k == VWEVENT_VIEWPORT       ? "viewport"
                           : k == VWEVENT_ACTIVATION     ? "activation"
                           : k == VWEVENT_ENDINTERACTION ? "end"
                           : k == VWEVENT_PENDOWN        ? "down"
                           : k == VWEVENT_PENUP          ? "up"
                           : k == VWEVENT_PENMOVE        ? "move"
                           : k == VWEVENT_KEYDOWN        ? "keydown"
                           : k == VWEVENT_KEYUP          ? "keyup"
                           : k == VWEVENT_CURSOR         ? "cursor"
                           : k == VWEVENT_MOUSEENTER     ? "enter"
                           : k == VWEVENT_VIEWPORTCHANGED ? "changed"
                                                         : "other";
        if (m_log)
            m_log->push_back(m_name + ":" + route + ":" + kind);
    }
    std::vector<std::string>* m_log;
    std::string m_name;
};

class TestHost : public IVWViewerHost {
public:
    // Counts immediate and deferred repaint requests apart and ignores the rectangle; tests read
    // the area from the viewer's pending region.
    void Redraw(const RECT*, bool now) override { now ? ++m_redrawsNow : ++m_redrawsLater; }
    void PostPaint() override { ++m_posted; }
    // Capture is just a remembered flag. A test clears it by hand to act as a window that has lost
    // the mouse.
    void SetMouseCapture(bool capture) override { m_capture = capture; }
    bool HasMouseCapture() const override { return m_capture; }
    // Key events and zoom steps carry no position of their own, so the viewer asks for it here.
    POINT CursorPos() const override { return m_cursor; }
    HWND Window() const override { return nullptr; }

    int m_redrawsNow = 0;
    int m_redrawsLater = 0;
    int m_posted = 0;
    bool m_capture = false;
    POINT m_cursor{0, 0};
};

class ViewerFixture : public ::testing::Test {
protected:
    ViewerFixture()
    {
        // Registers this thread as the main one; layer and capture calls from another thread are
        // refused.
        KQInitMainThreadId();
        viewer = new CKQViewer();
        viewer->SetHost(&host);
        // World, frame and window all measure 64 x 36, so one world unit is one window pixel at
        // zoom 1 and expected values can be worked out by hand.
        viewer->SetFrameSize({64, 36}, {64, 36});
        viewer->SetSquarePixels(true);
        viewer->Resize({64, 36});
    }
    ~ViewerFixture() override
    {
        // The host is a member of the fixture, so the viewer lets go of it before the last
        // Release.
        viewer->SetHost(nullptr);
        viewer->Release();
    }
    CKQViewer* viewer;
    TestHost host;
    std::vector<std::string> log;
};

using ViewerLayers = ViewerFixture;
using ViewerInput = ViewerFixture;
using ViewerInvalidation = ViewerFixture;

TEST_F(ViewerLayers, TopLayersGoAboveTheOrdinaryOnes)
{
    LogLayer tools(&log, "tools"), image(&log, "image");
    // An index may be at most the number of layers in the group, and 1 is too high while it is
    // empty.
    EXPECT_EQ(viewer->InsertLayer(1, &image), E_INVALIDARG);
    EXPECT_EQ(viewer->InsertTopLayer(0, &tools), S_OK);
    // Starts at a wrong value, to show that the call writes the result.
    ULONG count = 9;
    viewer->GetTopLayerCount(&count);
    EXPECT_EQ(count, 1u);
    viewer->GetLayerCount(&count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(viewer->InsertLayer(0, &image), S_OK);
    viewer->GetAllLayerCount(&count);
    EXPECT_EQ(count, 2u);
    // Positions run through the ordinary layers first and then the top ones. The later insertion
    // of image therefore moves tools from 0 to 1.
    EXPECT_EQ(viewer->FindLayer(&image), 0);
    EXPECT_EQ(viewer->FindLayer(&tools), 1);
    EXPECT_EQ(image.m_addedIndex, 0u);
    EXPECT_EQ(viewer->GetLayerCount(nullptr), E_POINTER);
    EXPECT_EQ(viewer->GetTopLayerCount(nullptr), E_POINTER);
    EXPECT_EQ(viewer->GetAllLayerCount(nullptr), E_POINTER);
    void* out = nullptr;
    // There are two layers, so 2 is the first index past the end.
    EXPECT_EQ(viewer->GetLayer(2, IID_IViewerLayer, &out), E_INVALIDARG);
    EXPECT_EQ(viewer->GetLayer(0, IID_IViewerLayer, nullptr), E_POINTER);
    ASSERT_EQ(viewer->GetLayer(1, IID_IViewerLayer, &out), S_OK);
    EXPECT_EQ(out, static_cast<IViewerLayer*>(&tools));
    // Gives back the reference GetLayer added; without this the count at the end would be 2.
    tools.Release();
    EXPECT_EQ(viewer->RemoveLayer(&tools), S_OK);
    viewer->GetTopLayerCount(&count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(viewer->RemoveLayer(&tools), S_OK); // no longer there
    viewer->RemoveLayer(&image);
    EXPECT_EQ(tools.refs, 1u);
    EXPECT_EQ(image.refs, 1u);
}

TEST_F(ViewerLayers, InsertionSendsAddedViewportAndActivation)
{
    LogLayer a(&log, "a");
    viewer->InsertLayer(0, &a);
    EXPECT_EQ(log, (std::vector<std::string>{"a:generic:added", "a:generic:viewport", "a:generic:activation"}));
    log.clear();
    EXPECT_EQ(viewer->InsertLayer(0, &a), S_OK); // at its own index: nothing
    EXPECT_TRUE(log.empty());
    LogLayer b(&log, "b");
    viewer->InsertLayer(1, &b);
    log.clear();
    // The index applies after the layer has been taken out: b drops to 0 and a lands at 1. The
    // move is reported as a removal followed by an addition.
    EXPECT_EQ(viewer->InsertLayer(1, &a), S_OK); // moved above b
    EXPECT_EQ(log.front(), "a:generic:removed");
    EXPECT_EQ(log[1], "a:generic:added");
    EXPECT_EQ(viewer->FindLayer(&a), 1);
    viewer->RemoveLayer(&a);
    viewer->RemoveLayer(&b);
    EXPECT_EQ(a.refs, 1u);
}

TEST_F(ViewerLayers, ChangesOffTheMainThreadAreRefused)
{
    LogLayer a(&log, "a");
    viewer->InsertLayer(0, &a);
    // All three start as S_OK, so a call that never ran can't pass for a refusal.
    HRESULT removed = S_OK, captured = S_OK, inserted = S_OK;
    std::thread other([&] {
        removed = viewer->RemoveLayer(&a);
        captured = viewer->CapturePen(0, &a, 0);
        inserted = viewer->InsertLayer(0, &a);
    });
    // The results are written by the other thread through references and may be read only after
    // the join.
    other.join();
    EXPECT_EQ(removed, E_UNEXPECTED);
    EXPECT_EQ(captured, E_UNEXPECTED);
    EXPECT_EQ(inserted, E_UNEXPECTED);
    // The refused calls left the layer where it was.
    EXPECT_EQ(viewer->FindLayer(&a), 0);
    viewer->RemoveLayer(&a);
}

TEST_F(ViewerLayers, ALayerMayRemoveItselfFromInsideAnEvent)
{
    // Events are delivered from a snapshot, without the layers lock held.
    class SelfRemoving : public LogLayer {
    public:
        // Keeps a plain pointer to the viewer, which the fixture owns and which outlives this
        // layer.
        SelfRemoving(CKQViewer* viewer) : LogLayer(nullptr, "self"), m_viewer(viewer) {}
        STDMETHODIMP PenEvent(tagVWPENEVENT*) override
        {
            // Takes the layer out while the viewer is still inside its call. Holding the layers
            // lock or walking the live list at this point would block or upset the delivery.
            m_viewer->RemoveLayer(this);
            return S_OK;
        }
        CKQViewer* m_viewer;
    } layer(viewer);
    viewer->InsertLayer(0, &layer);
    EXPECT_EQ(viewer->OnPenDown(VW_BUTTON_LEFT, 1, 0, {5, 5}, 1.0), S_OK);
    EXPECT_EQ(viewer->FindLayer(&layer), -1);
    // The viewer has given up its references too, which matters for an object on the stack.
    EXPECT_EQ(layer.refs, 1u);
}

TEST_F(ViewerInput, PenEventsGoTopDownUntilOneAnswers)
{
    EXPECT_EQ(viewer->OnPenDown(VW_BUTTON_LEFT, 1, 0, {1, 1}, 1.0), S_FALSE); // no layers
    LogLayer lower(&log, "lower"), upper(&log, "upper");
    viewer->InsertLayer(0, &lower);
    viewer->InsertLayer(1, &upper);
    log.clear();
    // Upper keeps answering S_FALSE and passes the event on; lower ends the search with S_OK, and
    // that becomes the viewer's answer.
    lower.m_answer = S_OK;
    EXPECT_EQ(viewer->OnPenDown(VW_BUTTON_LEFT, 2, 0, {10, 6}, 0.5), S_OK);
    EXPECT_EQ(log, (std::vector<std::string>{"upper:pen:down", "lower:pen:down"}));
    EXPECT_EQ(lower.m_lastPen.size, 320u);
    EXPECT_EQ(lower.m_lastPen.clicks, 2);
    EXPECT_DOUBLE_EQ(lower.m_lastPen.pressure, 0.5);
    // 64 x 36 world on a 64 x 36 window: y turns upwards.
    EXPECT_DOUBLE_EQ(lower.m_lastPen.worldPoint.x, 10);
    // Window row 6 on a height of 36 is world y 36 - 6 = 30.
    EXPECT_DOUBLE_EQ(lower.m_lastPen.worldPoint.y, 30);
    log.clear();
    // Now the upper layer answers, so the lower one must not see the move at all.
    upper.m_answer = S_OK;
    viewer->OnPenMove(0, {3, 3}, 1.0);
    EXPECT_EQ(log, (std::vector<std::string>{"upper:pen:move"}));
    viewer->RemoveLayer(&lower);
    viewer->RemoveLayer(&upper);
}

TEST_F(ViewerInput, KeysThatTypeArriveAsCharacters)
{
    LogLayer layer(&log, "l");
    viewer->InsertLayer(0, &layer);
    log.clear();
    host.m_cursor = {4, 6};
    // A key that types is accepted but held back. OnChar then delivers one event that carries both
    // the virtual key and the character, so the layers don't see the same stroke twice.
    EXPECT_EQ(viewer->OnKeyDown('A', 1, 0), S_OK);
    EXPECT_TRUE(log.empty());
    viewer->OnChar(L'a', 1, 0);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(layer.m_lastKey.virtualKey, 'A');
    EXPECT_EQ(layer.m_lastKey.character, u'a');
    // The position comes from the host's cursor: row 6 gives 36 - 6 = 30.
    EXPECT_DOUBLE_EQ(layer.m_lastKey.worldPoint.y, 30);
    // An arrow key types nothing, so it is delivered at once with character 0.
    viewer->OnKeyDown(0x25, 1, 0); // left arrow
    EXPECT_EQ(log.back(), "l:key:keydown");
    EXPECT_EQ(layer.m_lastKey.character, 0);
    viewer->OnKeyUp('A', 1, 0);
    EXPECT_EQ(log.back(), "l:key:keyup");
    viewer->OnSetCursor({1, 1});
    EXPECT_EQ(log.back(), "l:cursor:cursor");
    viewer->OnMouseEnter();
    // Entering the window arrives by the pen route, not the cursor route.
    EXPECT_EQ(log.back(), "l:pen:enter");
    viewer->RemoveLayer(&layer);
}

TEST_F(ViewerInput, TheLayerHoldingThePenAloneGetsIt)
{
    LogLayer lower(&log, "lower"), upper(&log, "upper");
    viewer->InsertLayer(0, &lower);
    viewer->InsertLayer(1, &upper);
    LogLayer stranger(&log, "stranger");
    // The pen goes only to a layer that is in the viewer, and stranger was never inserted.
    EXPECT_EQ(viewer->CapturePen(0, &stranger, 0), E_FAIL);
    EXPECT_EQ(viewer->CapturePen(0, nullptr, 0), E_POINTER);
    ASSERT_EQ(viewer->CapturePen(0, &lower, 0), S_OK);
    EXPECT_TRUE(host.m_capture);
    EXPECT_TRUE(vwPenCaptured(viewer, &lower));
    log.clear();
    viewer->OnPenMove(0, {2, 2}, 1.0);
    EXPECT_EQ(log, (std::vector<std::string>{"lower:pen:move"}));
    // Capturing for another layer ends the first one's interaction.
    log.clear();
    viewer->CapturePen(0, &upper, 0);
    // Only the layer that loses the pen is told; upper hears nothing about gaining it.
    EXPECT_EQ(log, (std::vector<std::string>{"lower:generic:end"}));
    // The window lost the mouse: the pen is taken back and the layers share the event.
    host.m_capture = false;
    log.clear();
    viewer->OnPenMove(0, {2, 2}, 1.0);
    // The old holder's interaction ends before the move is delivered, and the move then goes from
    // the top down as usual.
    EXPECT_EQ(log, (std::vector<std::string>{"upper:generic:end", "upper:pen:move", "lower:pen:move"}));
    EXPECT_EQ(viewer->PenHolder(), nullptr);
    viewer->CapturePen(0, &upper, 0);
    viewer->RemoveLayer(&upper); // removing the holder takes the pen back
    EXPECT_EQ(viewer->PenHolder(), nullptr);
    EXPECT_FALSE(host.m_capture);
    viewer->RemoveLayer(&lower);
    EXPECT_EQ(upper.refs, 1u);
    EXPECT_EQ(lower.refs, 1u);
}

TEST(ViewerTransform, WindowPointsMapToWorldPointsUnderPanAndZoom)
{
    KQInitMainThreadId();
    auto* viewer = new CKQViewer();
    // 4 world units over 64 pixels make one pixel 1/16 of a unit.
    viewer->SetFrameSize({4, 3}, {64, 48});
    viewer->SetSquarePixels(true);
    viewer->Resize({64, 48});
    const double scale = 4.0 / 64;
    EXPECT_DOUBLE_EQ(viewer->GetPixelScale().cx(), scale);
    viewer->SetZoom({2, 2}, FALSE);
    // The pan is set after the zoom because a zoom keeps the visible centre, which shifts the pan.
    viewer->SetPan({1, 0.5});
    const tagVWTRANSFO4& t = viewer->WorldToWindow();
    EXPECT_DOUBLE_EQ(t.m[0], 2 / scale);
    // Zoom 2 at 1/16 unit per pixel is 32 pixels per unit, negative here because world y points up
    // and window rows run down.
    EXPECT_DOUBLE_EQ(t.m[5], -2 / scale);
    EXPECT_DOUBLE_EQ(t.m[12], -1 * t.m[0]);
    // With the pan at 0.5 this is 48 + 16 = 64: the world origin lies 16 pixels below the bottom
    // edge.
    EXPECT_DOUBLE_EQ(t.m[13], 48 - 0.5 * t.m[5]);
    const CVWPoint2d world = viewer->WindowToWorldPoint({16, 8});
    // 16 pixels are half a unit at this zoom, so x is 1.5. In y, row 8 is 40 pixels above the
    // bottom, 1.25 units, which gives 1.75.
    EXPECT_NEAR(world.x(), 1 + 16 * scale / 2, 1e-9);
    EXPECT_NEAR(world.y(), 0.5 + (48 - 8) * scale / 2, 1e-9);
    viewer->SetZoom({1000, 0.0001}, FALSE);
    // Each axis is limited on its own, so one can stop at the maximum and the other at the
    // minimum.
    EXPECT_DOUBLE_EQ(viewer->GetZoom().cx(), VW_ZOOM_MAX);
    EXPECT_DOUBLE_EQ(viewer->GetZoom().cy(), VW_ZOOM_MIN);
    viewer->Release();
}

TEST(ViewerTransform, ZoomKeepsTheVisibleCentre)
{
    KQInitMainThreadId();
    auto* viewer = new CKQViewer();
    viewer->SetFrameSize({64, 36}, {64, 36});
    viewer->SetSquarePixels(true);
    viewer->Resize({64, 36});
    const CVWPoint2d before = viewer->WindowToWorldPoint({32, 18});
    viewer->SetZoom({4, 4}, FALSE);
    const CVWPoint2d after = viewer->WindowToWorldPoint({32, 18});
    EXPECT_NEAR(after.x(), before.x(), 1e-9);
    EXPECT_NEAR(after.y(), before.y(), 1e-9);
    viewer->Release();
}

TEST(ViewerPixelScale, FramesShowAtWholeMultiplesThatFit)
{
    struct Case {
        bool square;
        SIZE window;
        double shownX, shownY;
    };
    // For square pixels the smaller whole multiple counts. A 1600 x 1500 window holds 720 x 486
    // twice across and three times down, so the frame shows at 1440 x 972. A frame that doesn't
    // fit is divided instead: 360 / 720 gives a half. Without square pixels each axis is fitted to
    // the window by itself.
    const Case cases[] = {
        {false, {640, 480}, 640, 480},  // slightly too big: scaled down to the window
        {true, {1600, 1500}, 1440, 972}, // 2 across, 3 down: twice
        {true, {1600, 1200}, 1440, 972}, // 2 both ways: twice
        {true, {720, 486}, 720, 486},
        {true, {360, 486}, 360, 243},   // too narrow: halved
    };
    KQInitMainThreadId();
    for (const Case& c : cases) {
        // Each case gets a new viewer, so no zoom or pan carries over from the one before.
        auto* viewer = new CKQViewer();
        viewer->SetFrameSize({4, 3}, {720, 486});
        viewer->SetSquarePixels(c.square);
        viewer->Resize(c.window);
        // The pixel scale is world size over shown size, for instance 4 / 1440 across in the
        // second case.
        EXPECT_NEAR(viewer->GetPixelScale().cx(), 4 / c.shownX, 1e-12) << c.window.cx << "x" << c.window.cy;
        EXPECT_NEAR(viewer->GetPixelScale().cy(), 3 / c.shownY, 1e-12) << c.window.cx << "x" << c.window.cy;
        viewer->Release();
    }
}

TEST_F(ViewerInvalidation, BoxesBecomeWindowRectangles)
{
    EXPECT_EQ(viewer->Invalidate(nullptr, 12, nullptr), E_INVALIDARG);
    const CVWBox2d box(8, 6, 16, 10);
    // A valid shape without ADD or NOW is accepted but leaves no trace; the single redraw counted
    // below belongs to the next call.
    EXPECT_EQ(viewer->Invalidate(nullptr, VW_UPDATE_BOX, box), S_OK); // neither add nor now
    EXPECT_TRUE(viewer->PendingRegion().IsEmpty() || viewer->PendingRegion().GetNumRects() == 0);
    EXPECT_EQ(viewer->Invalidate(nullptr, VW_UPDATE_BOX | VW_UPDATE_ADD, box), S_OK);
    // World y up on a 36-pixel-high window: (8, 6)-(24, 16) covers rows 20 to 30.
    EXPECT_TRUE(viewer->PendingRegion() == RECT({8, 20, 24, 30}));
    EXPECT_EQ(host.m_redrawsLater, 1);
    // Taking the region also empties it, so the same area isn't painted twice.
    const CUIRgn taken = viewer->TakePendingRegion();
    EXPECT_TRUE(taken == RECT({8, 20, 24, 30}));
    EXPECT_EQ(viewer->PendingRegion().GetNumRects(), 0);
    viewer->Invalidate(nullptr, VW_UPDATE_NOW, nullptr);
    // A null box stands for the whole window.
    EXPECT_TRUE(viewer->PendingRegion() == RECT({0, 0, 64, 36}));
    EXPECT_EQ(host.m_redrawsNow, 1);
}

TEST_F(ViewerInvalidation, RegionsOffTheMainThreadArePosted)
{
    CListVWBOX2D* list = nullptr;
    CListVWBOX2D::CreateInstance(&list);
    // The two boxes don't touch, so they stay separate rectangles and their areas can simply be
    // added.
    list->Union(CVWBox2d(0, 0, 8, 6));
    list->Union(CVWBox2d(40, 20, 8, 6));
    std::thread other([&] { viewer->Invalidate(nullptr, VW_UPDATE_REGION | VW_UPDATE_ADD, list); });
    other.join();
    // One post for each box and no direct redraw: off the main thread the viewer records the area
    // and leaves the repainting to a posted message.
    EXPECT_EQ(host.m_posted, 2);
    EXPECT_EQ(host.m_redrawsLater, 0);
    // Each box is 8 x 6 = 48 pixels at one unit per pixel.
    EXPECT_EQ(viewer->PendingRegion().GetRgnArea(), 2 * 48);
    list->Release();
}

TEST_F(ViewerInvalidation, AZeroSizeWindowRecordsNothing)
{
    viewer->Resize({0, 0});
    viewer->Invalidate(nullptr, VW_UPDATE_ADD, nullptr);
    EXPECT_EQ(viewer->PendingRegion().GetNumRects(), 0);
    EXPECT_EQ(host.m_redrawsLater, 0);
}

TEST_F(ViewerInvalidation, ObjectsInvalidateThroughTheirLayer)
{
    auto* layer = new CVWLayer(viewer, nullptr);
    // The interface is named in the cast, and the same cast is used for the removal, so the viewer
    // sees one and the same pointer.
    viewer->InsertLayer(0, static_cast<IViewerLayer*>(layer));
    auto* box = new TestBox({8, 6, 16, 10});
    VWAppendChild(layer, box, 0);
    VWShowObject(box, FALSE, 1);
    // The box's render region, snapped outward to the region's pixel grid, covers its rectangle.
    const RECT bounds = viewer->PendingRegion().BoundingBox();
    EXPECT_LE(bounds.left, 8);
    EXPECT_LE(bounds.top, 20);
    EXPECT_GE(bounds.right, 24);
    EXPECT_GE(bounds.bottom, 30);
    tagVWTRANSFO4 t;
    box->GetUserToView(&t);
    // At zoom 1 and one unit per pixel the y factor is just the flip, -1.
    EXPECT_DOUBLE_EQ(t.m[5], -1); // the viewport event reached the objects
    viewer->RemoveLayer(static_cast<IViewerLayer*>(layer));
    // Both objects were made with new, and these calls give up the test's own references once the
    // layer is out of the viewer.
    box->Release();
    layer->Release();
}

TEST_F(ViewerInput, ViewerInformationDescribesTheView)
{
    tagVWVIEWPORTINFO info;
    ASSERT_EQ(vwGetViewportInfo(viewer, &info), S_OK);
    EXPECT_EQ(info.viewport.cxPixels, 64);
    EXPECT_EQ(info.viewport.cyPixels, 36);
    const tagVWPOINT2D world{10, 10};
    const tagVWPOINT2D window = vwMapPoint(viewer, 0, &world);
    // x stays 10, while y turns over to 36 - 10 = 26.
    EXPECT_DOUBLE_EQ(window.x, 10);
    EXPECT_DOUBLE_EQ(window.y, 26);
    // Serves as a recognisable address only. The check after the failed call compares the pointer
    // and reads nothing through it.
    tagVWEVENT* block = reinterpret_cast<tagVWEVENT*>(&info);
    EXPECT_EQ(viewer->GetInfo(VWINFO_STATE, &block), E_NOTIMPL);
    EXPECT_EQ(block, reinterpret_cast<tagVWEVENT*>(&info)); // left untouched
    EXPECT_EQ(viewer->GetInfo(VWINFO_STATE, nullptr), E_POINTER);
    tagVWEVENT event;
    VWInitEvent(&event, sizeof(event), VWEVENT_FOCUS);
    // Sending to no one in particular succeeds even with no layer inserted.
    EXPECT_EQ(viewer->SendEvent(nullptr, &event), S_OK);
    EXPECT_EQ(viewer->SendEvent(nullptr, nullptr), E_POINTER);
}

TEST_F(ViewerInput, ZoomStepsStopAtTheLimits)
{
    EXPECT_EQ(viewer->ZoomStep(TRUE), S_OK);
    EXPECT_DOUBLE_EQ(viewer->GetZoom().cx(), 1.25);
    for (int i = 0; i < 40; ++i)
        viewer->ZoomStep(TRUE);
    EXPECT_DOUBLE_EQ(viewer->GetZoom().cx(), VW_ZOOM_MAX);
    // More steps than on the way up, because this run goes from the maximum past the starting zoom
    // and down to the minimum.
    for (int i = 0; i < 80; ++i)
        viewer->ZoomStep(FALSE);
    EXPECT_DOUBLE_EQ(viewer->GetZoom().cy(), VW_ZOOM_MIN);
}

TEST_F(ViewerInput, ZoomAboutTheCursorKeepsThePointUnderIt)
{
    // Well away from the centre at (32, 18), so a zoom about the centre would fail this test.
    host.m_cursor = {10, 5};
    const CVWPoint2d before = viewer->WindowToWorldPoint(host.m_cursor);
    viewer->ZoomStep(TRUE);
    const CVWPoint2d after = viewer->WindowToWorldPoint(host.m_cursor);
    EXPECT_NEAR(after.x(), before.x(), 1e-9);
    EXPECT_NEAR(after.y(), before.y(), 1e-9);
}

TEST_F(ViewerInput, QuickZoomTogglesBackToWhereItStarted)
{
    // A start other than 1 shows that the second toggle goes back to the saved zoom and not to a
    // fixed one.
    viewer->SetZoom({1.5, 1.5}, FALSE);
    viewer->ToggleQuickZoom();
    EXPECT_TRUE(viewer->IsQuickZoom());
    EXPECT_DOUBLE_EQ(viewer->GetZoom().cx(), 3.0); // the default level, 300 %
    viewer->ToggleQuickZoom();
    EXPECT_FALSE(viewer->IsQuickZoom());
    EXPECT_DOUBLE_EQ(viewer->GetZoom().cx(), 1.5);
    // Any zoom setting ends quick zoom.
    viewer->ToggleQuickZoom();
    viewer->SetZoom({2, 2}, FALSE);
    EXPECT_FALSE(viewer->IsQuickZoom());
    // Levels are percentages, so 200 is the zoom of 2 that is already set.
    viewer->SetQuickZoomLevel(200, 200);
    viewer->ToggleQuickZoom(); // already there: the state flips, nothing moves
    EXPECT_TRUE(viewer->IsQuickZoom());
    EXPECT_DOUBLE_EQ(viewer->GetZoom().cx(), 2.0);
}

TEST_F(ViewerInput, AnUnchangedZoomNeitherInvalidatesNorNotifies)
{
    LogLayer layer(&log, "l");
    viewer->InsertLayer(0, &layer);
    // Inserting the layer may have left an area to paint; it is taken out so that the check for an
    // empty region means something.
    viewer->TakePendingRegion();
    log.clear();
    // A difference of 5e-8 counts as no change, which keeps rounding from causing repaints.
    viewer->SetZoom({1 + 5e-8, 1}, TRUE);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(viewer->PendingRegion().GetNumRects(), 0);
    viewer->SetZoom({2, 2}, TRUE);
    EXPECT_EQ(log.back(), "l:generic:changed");
    EXPECT_EQ(viewer->PendingRegion().GetNumRects(), 1);
    viewer->RemoveLayer(&layer);
}

TEST_F(ViewerInput, OneToOneShowsAFramePixelOnAWindowPixel)
{
    viewer->SetFrameSize({4, 3}, {64, 48});
    // The window has room for the frame at twice its size, where 64 window pixels would span 2
    // units. One to one has to bring that back to the full 4.
    viewer->Resize({200, 100});
    viewer->ZoomOneToOne();
    const CVWPoint2d a = viewer->WindowToWorldPoint({0, 0});
    const CVWPoint2d b = viewer->WindowToWorldPoint({64, 0});
    EXPECT_NEAR(b.x() - a.x(), 4.0, 1e-9);
}

TEST_F(ViewerInput, CaptionsNameTheViewerAndItsSuffix)
{
    EXPECT_EQ(viewer->SetCaption(L"Player"), S_OK);
    wchar_t buffer[64] = {};
    // With no buffer the call just reports the length, without the terminator.
    const ULONG length = viewer->GetCaption(nullptr, 0);
    EXPECT_EQ(length, std::wcslen(L"Floating Viewer on Player"));
    EXPECT_EQ(viewer->GetCaption(buffer, 64), length);
    EXPECT_STREQ(buffer, L"Floating Viewer on Player");
    wchar_t shortBuffer[9] = {};
    // Room for 8 characters cuts the caption to "Floating". The array has a ninth element, already
    // zero, so the comparison below finds an end to the string.
    EXPECT_EQ(viewer->GetCaption(shortBuffer, 8), 8u);
    EXPECT_STREQ(shortBuffer, L"Floating");
    viewer->SetCaption(nullptr);
    EXPECT_EQ(viewer->GetCaption(nullptr, 0), std::wcslen(L"Floating Viewer"));
    // Any value but 0 is stored as 1.
    viewer->SetFlag(7);
    EXPECT_EQ(viewer->GetFlag(), 1);
    viewer->SetFlag(FALSE);
    EXPECT_EQ(viewer->GetFlag(), 0);
}

using ViewerClipBoxes = ViewerFixture;

TEST_F(ViewerClipBoxes, TheClipBoxIsTheWindowInWorldUnits)
{
    IEnumVWBOX2D* boxes = nullptr;
    EXPECT_EQ(viewer->GetClipBoxes(nullptr), E_POINTER);
    ASSERT_EQ(viewer->GetClipBoxes(&boxes), S_OK);
    tagVWBOX2D box{};
    ULONG fetched = 0;
    // The call succeeds without a display and hands out an enumerator with nothing in it, so
    // callers need no special case.
    EXPECT_EQ(boxes->Next(1, &box, &fetched), S_FALSE); // no display yet: none
    // Released before the same pointer is filled again below.
    boxes->Release();
    ASSERT_EQ(viewer->SetDisplay(VWDISPLAY_DIB, 0), S_OK);
    viewer->SetZoom({2, 2}, FALSE);
    ASSERT_EQ(viewer->GetClipBoxes(&boxes), S_OK);
    ASSERT_EQ(boxes->Next(1, &box, &fetched), S_OK);
    EXPECT_NEAR(box.size.cx, 32, 1e-9); // the 64-pixel window shows 32 world units at zoom 2
    EXPECT_NEAR(box.size.cy, 18, 1e-9);
    // The whole window is one box, so the second request finds the end.
    EXPECT_EQ(boxes->Next(1, &box, &fetched), S_FALSE);
    boxes->Release();
}
