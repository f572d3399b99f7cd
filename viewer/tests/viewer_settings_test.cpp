// The viewer's settings through its setters and its dispatch object: the
// order of change notifications, overlays shown and hidden in the object
// tree, the origin, the zoom settings, the viewer LUT and the safe boxes.
#include "layer_double.h"

#include <glaver/alignment.h>
#include <glaver/shapes.h>
#include <glaver/viewer.h>
#include <glaver/viewer_automation.h>
#include <glaver/viewer_layers.h>

#include <kestral/threads.h>

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

// Stands in for a client's property sink. It lives in the fixture or on the stack, so Release
// never deletes it: refs starts at 1 for the test's own hold, and a count back at 1 shows that the
// viewer returned what it took. Each call is logged in seen; sinks that share one order vector
// also leave their name there, which shows who was told first.
class SettingsSink final : public IPropertyNotifySink {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Any other interface is refused with *out already set to null, as COM asks of a failed
        // query.
        if (iid != IID_IUnknown && iid != IID_IPropertyNotifySink)
            return E_NOINTERFACE;
        *out = static_cast<IPropertyNotifySink*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP OnChanged(DISPID dispid) override
    {
        seen.push_back(dispid);
        if (order)
            order->push_back(name);
        // The answer is given after the call has been logged, so a sink that fails still shows up
        // in seen and order.
        return answer;
    }
    STDMETHODIMP OnRequestEdit(DISPID) override { return S_OK; }

    ULONG refs = 1;
    std::vector<DISPID> seen;
    // Optional and not owned. The vector has to stay alive for as long as the viewer can still
    // call this sink.
    std::vector<int>* order = nullptr;
    int name = 0;
    HRESULT answer = S_OK;
};

// A layer that keeps the LUTs and viewport phases announced to it.
class AnnouncedLayer final : public StackLayer {
public:
    // The kind tells which derived struct the event really is, so each cast stands behind its own
    // comparison.
    STDMETHODIMP GenericEvent(tagVWEVENT* event) override
    {
        if (event->kind == VWEVENT_VIEWERLUT)
            luts.push_back(static_cast<tagVWLUTEVENT*>(event)->lut);
        if (event->kind == VWEVENT_VIEWPORTCHANGED)
            phases.push_back(static_cast<tagVWFLAGSEVENT*>(event)->flags);
        return S_FALSE;
    }

    std::vector<GUID> luts;
    std::vector<DWORD> phases;
};

// A viewer on a world of 720 x 486 units and as many pixels, in a 72 x 48 window, with one sink
// connected from the start. There is no object tree until a test calls OnCreate, directly or
// through Overlays; several tests use that gap to see a setter fail first.
struct ViewerSettings : ::testing::Test {
    ViewerSettings()
    {
        // The viewer refuses layer changes from other threads, so the thread that runs the tests
        // is registered before the viewer exists.
        KQInitMainThreadId();
        viewer = new CKQViewer();
        viewer->SetFrameSize({720, 486}, {720, 486});
        viewer->SetSquarePixels(true);
        viewer->Resize({72, 48});
        EXPECT_EQ(viewer->AdviseNotifySink(&sink, &cookie), S_OK);
    }
    ~ViewerSettings() override
    {
        // Disconnecting comes first, so that nothing announced during Detach or Release reaches
        // the sink, whose order pointer may refer to a vector that ended with the test body.
        viewer->UnadviseNotifySink(cookie);
        // Detach also runs for tests that never called OnCreate, and once more for the test that
        // already detached and recreated the viewer.
        viewer->Detach();
        viewer->Release();
    }
    // Creates the viewer and finds the grid and output area it put under its root.
    void Overlays()
    {
        // Fatal assertions need a function that returns void, so these steps can't sit in the
        // constructor. A failure leaves this function only.
        ASSERT_EQ(viewer->OnCreate(), S_OK);
        CKQVWObject* root = viewer->GetRootObject();
        ASSERT_NE(root, nullptr);
        // The class identifier given to the search is what justifies each cast. Both searches hand
        // back a reference, which is given up at the end.
        grid = static_cast<CVWGrid*>(VWFindDescendant(root, CLSID_CVWGrid, -1));
        area = static_cast<CVWOutputArea*>(VWFindDescendant(root, CLSID_CVWOutputArea, -1));
        root->Release();
        ASSERT_NE(grid, nullptr);
        ASSERT_NE(area, nullptr);
        // The root holds both until Detach.
        grid->Release();
        area->Release();
    }

    CKQViewer* viewer = nullptr;
    SettingsSink sink;
    DWORD cookie = 0;
    // Borrowed pointers: null until Overlays has run, and not to be used after Detach.
    CVWGrid* grid = nullptr;
    CVWOutputArea* area = nullptr;
};

TEST_F(ViewerSettings, ShowingTheAlphaOverlayShowsEveryColourAndNotifiesInOrder)
{
    // Two colours are hidden so that the alpha call has something to bring back. Red stays as it
    // was, yet it is announced along with them below.
    viewer->SetDrawGreen(0);
    viewer->SetDrawBlue(0);
    // Drops what the preparation announced, so that seen holds the effects of the next call alone.
    sink.seen.clear();
    EXPECT_EQ(viewer->SetDrawAlpha(64), S_OK);
    EXPECT_EQ(sink.seen, (std::vector<DISPID>{15502, 15503, 15504, 15505}));
    // For a colour, -1 reads as fully shown and 0 as hidden. Alpha keeps the level it was given.
    EXPECT_EQ(viewer->GetDrawGreen(), -1);
    EXPECT_EQ(viewer->GetDrawBlue(), -1);
    EXPECT_EQ(viewer->GetDrawAlpha(), 64);
    sink.seen.clear();
    // Already all shown: the alpha level alone is announced.
    viewer->SetDrawAlpha(-1);
    EXPECT_EQ(sink.seen, (std::vector<DISPID>{15505}));
    EXPECT_TRUE(viewer->GetChannels() & VWCHANNEL_MATTE);
}

TEST_F(ViewerSettings, HidingAColourSwitchesTheAlphaOverlayOff)
{
    viewer->SetDrawAlpha(128);
    sink.seen.clear();
    viewer->SetDrawRed(0);
    // The overlay's own change is announced before the colour that caused it: 15505 for alpha,
    // then 15502 for red.
    EXPECT_EQ(sink.seen, (std::vector<DISPID>{15505, 15502}));
    EXPECT_EQ(viewer->GetDrawRed(), 0);
    EXPECT_EQ(viewer->GetDrawAlpha(), 0);
    EXPECT_FALSE(viewer->GetChannels() & VWCHANNEL_MATTE);
}

TEST_F(ViewerSettings, SinksAreToldLastConnectedFirstAndTheFirstFailureIsTheAnswer)
{
    std::vector<int> order;
    SettingsSink second;
    // The fixture's sink outlives this local vector, so nothing may notify it once the test body
    // has ended.
    sink.order = &order;
    sink.name = 1;
    second.order = &order;
    second.name = 2;
    second.answer = E_FAIL;
    DWORD secondCookie = 0;
    ASSERT_EQ(viewer->AdviseNotifySink(&second, &secondCookie), S_OK);
    // The second sink is called first and fails, but the call carries on to the other one. The
    // failure comes back only after both have been told.
    EXPECT_EQ(viewer->FireChanged(15506, FALSE), E_FAIL);
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
    EXPECT_EQ(viewer->UnadviseNotifySink(secondCookie), S_OK);
    // A cookie is good for one disconnection; using it again is reported and changes nothing.
    EXPECT_EQ(viewer->UnadviseNotifySink(secondCookie), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(second.refs, 1u);
}

TEST_F(ViewerSettings, TheFieldDisplayFollowsModeAndDominance)
{
    struct Case {
        LONG display, dominance;
        WORD bits;
    };
    // With both values in 0 and 1, differing values select field 1 and equal ones field 2: 0 with
    // 1 gives field 1, 1 with 1 gives field 2. A 2 in either place selects no field, so both are
    // shown as a whole frame.
    const Case cases[] = {
        {0, 1, VWCHANNEL_FIELD1},
        {1, 0, VWCHANNEL_FIELD1},
        {0, 0, VWCHANNEL_FIELD2},
        {1, 1, VWCHANNEL_FIELD2},
        {2, 1, 0},
        {0, 2, 0},
    };
    for (const Case& c : cases) {
        viewer->SetFieldDisplay(c.display, c.dominance);
        // Both bits are kept in the mask, so a case also fails when the other field's bit is left
        // set from the case before.
        EXPECT_EQ(viewer->GetChannels() & (VWCHANNEL_FIELD1 | VWCHANNEL_FIELD2), c.bits)
            << c.display << "/" << c.dominance;
    }
}

TEST_F(ViewerSettings, GridAndSafeAreaShowAndHideTheirObjectsAndReadBackWhatWasWritten)
{
    // Without the tree the refresh fails, yet the value is kept.
    EXPECT_EQ(viewer->SetDisplayGrid(1), E_UNEXPECTED);
    EXPECT_EQ(viewer->GetDisplayGrid(), 1);
    // The tree is built with the grid flag already at 1, so the switch to 0 that follows is a real
    // change.
    Overlays();
    EXPECT_EQ(viewer->SetDisplayGrid(0), S_OK);
    EXPECT_TRUE(grid->GetAttributes(VWATTR_HIDDEN));
    EXPECT_EQ(viewer->GetDisplayGrid(), 0);
    EXPECT_EQ(viewer->SetDisplayGrid(1), S_OK);
    EXPECT_FALSE(grid->GetAttributes(VWATTR_HIDDEN));
    EXPECT_EQ(viewer->GetDisplayGrid(), 1);
    EXPECT_EQ(viewer->SetDisplaySafeArea(0), S_OK);
    EXPECT_TRUE(area->GetAttributes(VWATTR_HIDDEN));
    EXPECT_EQ(viewer->GetDisplaySafeArea(), 0);
    // Any value other than 0 counts as on and reads back as 1, here 5.
    EXPECT_EQ(viewer->SetDisplaySafeArea(5), S_OK);
    EXPECT_FALSE(area->GetAttributes(VWATTR_HIDDEN));
    EXPECT_EQ(viewer->GetDisplaySafeArea(), 1);
}

TEST_F(ViewerSettings, GridAndSafeAreaValuesGoToTheirObjects)
{
    // Without a grid object the getter answers 0.0 and the setter reports failure. The step
    // belongs to the grid and not to the viewer.
    EXPECT_EQ(viewer->GetGridStepX(), 0.0);
    EXPECT_EQ(viewer->SetGridStepX(8), E_UNEXPECTED);
    Overlays();
    EXPECT_EQ(viewer->SetGridStepX(8), S_OK);
    EXPECT_EQ(viewer->SetGridStepY(6), S_OK);
    // Read from the grid itself, which proves that the setters reached the object.
    EXPECT_EQ(grid->GetStep().cx(), 8.0);
    EXPECT_EQ(grid->GetStep().cy(), 6.0);
    EXPECT_EQ(viewer->SetGridOffsetX(3), S_OK);
    // A negative offset is ignored and the 3 written before stays in place.
    viewer->SetGridOffsetX(-1);
    EXPECT_EQ(viewer->GetGridOffsetX(), 3.0);
    viewer->SetDisplayGridOutImage(TRUE);
    EXPECT_TRUE(viewer->GetDisplayGridOutImage());
    viewer->SetDisplaySafeTitle(FALSE);
    viewer->SetSafeAreaOutside(TRUE);
    viewer->SetSafeAreaAspectRatio(1.5);
    EXPECT_FALSE(area->GetDisplaySafeTitle());
    EXPECT_TRUE(viewer->GetSafeAreaOutside());
    EXPECT_EQ(viewer->GetSafeAreaAspectRatio(), 1.5);
    // One colour serves the viewer and the grid, so it is read back from both.
    viewer->SetToolPreferredColor(0x0000FF);
    EXPECT_EQ(grid->GetGridColor(), 0x0000FFu);
    EXPECT_EQ(viewer->GetToolPreferredColor(), 0x0000FFu);
}

TEST_F(ViewerSettings, ACreatedViewerBuildsItsOwnOverlaysAndItsGridAndSafeAreaSettersTakeEffect)
{
    // Set before any overlay exists; the grid and the alignment system must pick the colour up
    // when they are made.
    viewer->SetToolPreferredColor(0x00FF00);
    ASSERT_EQ(viewer->OnCreate(), S_OK);
    CKQVWObject* root = viewer->GetRootObject();
    ASSERT_NE(root, nullptr);
    // Output area, grid, frame, pixel readout and alignment system, in that order.
    const GUID order[] = {CLSID_CVWOutputArea, CLSID_CVWGrid, CLSID_CKQVWFrame, CLSID_CVWDebugInfo,
                          CLSID_CAlignmentSystem};
    std::vector<CKQVWObject*> made;
    // The size of made doubles as the index of the next class expected. Children of other classes
    // may lie in between, but a wrong order leaves the list short: with the grid ahead of the
    // output area, the grid is passed over and never matched, and the size check fails.
    for (int i = 0; i < root->GetNumChildren(); ++i) {
        CKQVWObject* child = root->ChildIndexToPtr(i);
        ASSERT_NE(child, nullptr);
        if (made.size() < std::size(order) && child->IsA(order[made.size()]))
            made.push_back(child);
        // Gives up the reference ChildIndexToPtr returned. The pointers kept in made stay good
        // because the root still holds its children.
        child->Release();
    }
    root->Release();
    ASSERT_EQ(made.size(), std::size(order));
    // These locals hide the fixture's members of the same names, which stay null here because
    // Overlays isn't called.
    auto* area = static_cast<CVWOutputArea*>(made[0]);
    auto* grid = static_cast<CVWGrid*>(made[1]);
    const LONG allSides = VWATTACH_LEFT | VWATTACH_RIGHT | VWATTACH_UPPER | VWATTACH_LOWER;
    EXPECT_EQ(area->GetAttachments(), allSides);
    EXPECT_EQ(grid->GetAttachments(), allSides);
    // The pixel readout and the alignment system are tied to the lower left corner, while the
    // output area and the grid follow all four sides.
    EXPECT_EQ(made[3]->GetAttachments(), VWATTACH_LEFT | VWATTACH_LOWER);
    EXPECT_EQ(made[4]->GetAttachments(), VWATTACH_LEFT | VWATTACH_LOWER);
    EXPECT_TRUE(area->GetBox() == CVWBox2d(0, 0, 720, 486).Record());
    // Everything starts hidden while its display flag is off; the grid steps a fortieth of the world.
    EXPECT_TRUE(area->GetAttributes(VWATTR_HIDDEN));
    EXPECT_TRUE(grid->GetAttributes(VWATTR_HIDDEN));
    EXPECT_TRUE(made[2]->GetAttributes(VWATTR_HIDDEN));
    EXPECT_TRUE(made[3]->GetAttributes(VWATTR_HIDDEN));
    // 720 / 40 is 18 and 486 / 40 is 12.15, so the default cells aren't square.
    EXPECT_EQ(viewer->GetGridStepX(), 18.0);
    EXPECT_EQ(viewer->GetGridStepY(), 486.0 / 40);
    EXPECT_EQ(grid->GetGridColor(), 0x00FF00u);
    EXPECT_EQ(static_cast<CAlignmentSystem*>(made[4])->GetColor(), 0x00FF00u);
    // The alignment system is hidden through the layer it owns, not through the hidden attribute
    // the other objects use.
    EXPECT_FALSE(static_cast<CAlignmentSystem*>(made[4])->GetLayer()->IsVisible());

    // From here on the setters must act on the very objects found above, so the results are read
    // from those pointers.
    EXPECT_EQ(viewer->SetDisplayGrid(1), S_OK);
    EXPECT_FALSE(grid->GetAttributes(VWATTR_HIDDEN));
    EXPECT_EQ(viewer->SetGridStepX(8), S_OK);
    EXPECT_EQ(viewer->SetGridOffsetY(2), S_OK);
    EXPECT_EQ(grid->GetStep().cx(), 8.0);
    EXPECT_EQ(grid->GetOffset().cy(), 2.0);
    EXPECT_EQ(viewer->SetDisplaySafeArea(1), S_OK);
    EXPECT_FALSE(area->GetAttributes(VWATTR_HIDDEN));
    EXPECT_EQ(viewer->SetDisplaySafeAction(FALSE), S_OK);
    EXPECT_EQ(viewer->SetSafeAreaAspectRatio(2.0), S_OK);
    EXPECT_FALSE(area->GetDisplaySafeAction());
    EXPECT_EQ(area->GetSafeAreaAspectRatio(), 2.0);
    EXPECT_EQ(viewer->SetDisplaySafeArea(0), S_OK);
    EXPECT_TRUE(area->GetAttributes(VWATTR_HIDDEN));
}

TEST_F(ViewerSettings, ARecreatedViewerStartsFromItsFlagsWithOneSetOfOverlays)
{
    // Both flags are set while there is no tree. The calls can't refresh anything yet, but the
    // values are kept and OnCreate applies them.
    viewer->SetDisplayGrid(1);
    viewer->SetDisplaySafeArea(1);
    ASSERT_EQ(viewer->OnCreate(), S_OK);
    // Detach takes the first tree away. If it left anything behind, the counts below would come to
    // 2.
    viewer->Detach();
    ASSERT_EQ(viewer->OnCreate(), S_OK);
    CKQVWObject* root = viewer->GetRootObject();
    ASSERT_NE(root, nullptr);
    int grids = 0, areas = 0;
    for (int i = 0; i < root->GetNumChildren(); ++i) {
        CKQVWObject* child = root->ChildIndexToPtr(i);
        ASSERT_NE(child, nullptr);
        if (child->IsA(CLSID_CVWGrid)) {
            ++grids;
            // The flags also survive Detach: the new grid is visible without another call to
            // SetDisplayGrid.
            EXPECT_FALSE(child->GetAttributes(VWATTR_HIDDEN));
        }
        if (child->IsA(CLSID_CVWOutputArea)) {
            ++areas;
            EXPECT_FALSE(child->GetAttributes(VWATTR_HIDDEN));
        }
        child->Release();
    }
    root->Release();
    EXPECT_EQ(grids, 1);
    EXPECT_EQ(areas, 1);
}

TEST_F(ViewerSettings, TheOriginMovesInUserUnitsOrWindowPixels)
{
    AnnouncedLayer layer;
    ASSERT_EQ(viewer->InsertLayer(0, &layer), S_OK);
    viewer->SetOrigin(0, 1, 1);
    // A drag reports 1 on its first event and 2 on its last. A move done in one step sends a
    // single event with both bits, 1 | 2 = 3.
    EXPECT_EQ(layer.phases, (std::vector<DWORD>{3}));
    // The layer is a local object and has to leave the viewer before it goes out of scope.
    viewer->RemoveLayer(&layer);
    viewer->SetOrigin(0, 100, 50);
    EXPECT_EQ(viewer->GetPanX(), 100.0);
    EXPECT_EQ(viewer->GetPanY(), 50.0);
    // Mode 1 adds to the present origin, 100 + 10 and 50 + 0, where mode 0 replaces it.
    viewer->SetOrigin(1, 10, 0);
    EXPECT_EQ(viewer->GetPanX(), 110.0);
    EXPECT_EQ(viewer->GetPanY(), 50.0);
    sink.seen.clear();
    viewer->SetPanY(72);
    EXPECT_EQ(viewer->GetPanX(), 110.0);
    EXPECT_EQ(viewer->GetPanY(), 72.0);
    // Writing one coordinate announces both, although X keeps its value.
    EXPECT_EQ(sink.seen, (std::vector<DISPID>{15520, 15521}));
    // Relative window pixels: the same move done in pixels and mapped back.
    const CVWPoint2d before = viewer->GetPan();
    tagVWPOINT2D origin = before.Record(), view, back;
    vwTransformPoint2d(&origin, &viewer->WorldToWindow(), &view);
    view.x += 4;
    // Window rows count downwards, so the 2 passed to SetOrigin below, which means up, is taken
    // away here.
    view.y -= 2;
    vwTransformPoint2d(&view, &viewer->WindowToWorld(), &back);
    viewer->SetOrigin(3, 4, 2);
    // The expected point has been through two matrices, so only a rounding difference is allowed.
    EXPECT_NEAR(viewer->GetPanX(), back.x, 1e-6);
    EXPECT_NEAR(viewer->GetPanY(), back.y, 1e-6);
}

TEST_F(ViewerSettings, ZoomSettingsHaveDefaultsAndQuickZoomIsAtLeastOne)
{
    EXPECT_EQ(viewer->GetMouseZoomStepProperty(), 2);
    EXPECT_EQ(viewer->GetQuickZoomLevelProperty(), 300.0);
    sink.seen.clear();
    // Quick zoom is written first, and so 15546 is expected ahead of 15545.
    viewer->SetQuickZoomLevelProperty(0.5);
    viewer->SetMouseZoomStepProperty(3);
    EXPECT_EQ(sink.seen, (std::vector<DISPID>{15546, 15545}));
}

TEST_F(ViewerSettings, TheViewerLutAppliesOnlyWhileEnabled)
{
    static const GUID lut = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
    // The viewer may have no display state before OnCreate, so it is created only when needed.
    // Either way the state comes with a reference that is released at the end.
    CVWDisplay* display = viewer->GetDisplayState();
    if (!display) {
        ASSERT_EQ(viewer->OnCreate(), S_OK);
        display = viewer->GetDisplayState();
    }
    ASSERT_NE(display, nullptr);
    AnnouncedLayer layer;
    ASSERT_EQ(viewer->InsertLayer(0, &layer), S_OK);
    viewer->SetViewerLUT(lut);
    EXPECT_EQ(display->GetImageFormat(), lut);
    sink.seen.clear();
    EXPECT_EQ(viewer->SetDisableViewerLUT(TRUE), S_OK);
    // Disabling puts a null identifier in the display but keeps the chosen LUT in the viewer,
    // which is how enabling it again can restore it.
    EXPECT_EQ(display->GetImageFormat(), GUID_NULL);
    EXPECT_EQ(sink.seen, (std::vector<DISPID>{15605}));
    // No change, no notification.
    viewer->SetDisableViewerLUT(TRUE);
    EXPECT_EQ(sink.seen.size(), 1u);
    viewer->SetDisableViewerLUT(FALSE);
    EXPECT_EQ(display->GetImageFormat(), lut);
    EXPECT_EQ(viewer->GetViewerLUT(), lut);
    // One entry for each real change: set, disabled, enabled. The repeated call with TRUE adds
    // none, and inserting the layer sent none.
    EXPECT_EQ(layer.luts, (std::vector<GUID>{lut, GUID_NULL, lut}));
    viewer->RemoveLayer(&layer);
    display->Release();
}

TEST_F(ViewerSettings, SafeBoxesKeepTheirMargins)
{
    const CVWBox2d title = viewer->GetSafeTitleBox();
    // The title box leaves a tenth of the frame free on each side: 720 / 10 = 72 and 486 / 10 =
    // 48.6, which leaves 576 x 388.8.
    EXPECT_NEAR(title.Record().pos.x, 72, 1e-9);
    EXPECT_NEAR(title.Record().pos.y, 48.6, 1e-9);
    EXPECT_NEAR(title.Record().size.cx, 576, 1e-9);
    EXPECT_NEAR(title.Record().size.cy, 388.8, 1e-9);
    const CVWBox2d action = viewer->GetSafeActionBox();
    // The action box leaves a twentieth: 720 / 20 = 36 on the left, and nine tenths of 486, or
    // 437.4, in height.
    EXPECT_NEAR(action.Record().pos.x, 36, 1e-9);
    EXPECT_NEAR(action.Record().size.cy, 437.4, 1e-9);
}

TEST_F(ViewerSettings, TheDispatchObjectReadsAndWritesByNameAndIdentifier)
{
    auto* automation = new CKQViewerAutomation(viewer);
    struct Name {
        const wchar_t* name;
        DISPID id;
    };
    // The lower-case drawalpha has to resolve as well, since names are matched without regard to
    // case.
    const Name names[] = {{L"DrawRed", 15502}, {L"drawalpha", 15505},        {L"DisplayGrid", 15507},
                          {L"PanX", 15520},    {L"DisableViewerLUT", 15605}, {L"SetOrigin", 15500}};
    for (const Name& n : names) {
        LPOLESTR name = const_cast<LPOLESTR>(n.name);
        DISPID id = 0;
        EXPECT_EQ(automation->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
        EXPECT_EQ(id, n.id);
    }
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = 64;
    // The value goes in as a plain positional argument, without the named DISPID_PROPERTYPUT that
    // callers usually add, and Invoke has to accept it that way.
    DISPPARAMS put{&arg, nullptr, 1, 0};
    sink.seen.clear();
    // Blue is hidden so that the alpha written through Invoke has to show it again; the property
    // get further down reads it back as -1.
    viewer->SetDrawBlue(0);
    sink.seen.clear();
    EXPECT_EQ(automation->Invoke(15505, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(sink.seen, (std::vector<DISPID>{15502, 15503, 15504, 15505}));
    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(automation->Invoke(15504, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    // The result is a 16-bit integer, even though the write used VT_I4.
    EXPECT_EQ(result.vt, VT_I2);
    EXPECT_EQ(result.iVal, -1);
    // SetOrigin(1, 10, 0): written first to last, passed last first.
    VARIANT args[3];
    for (VARIANT& v : args)
        VariantInit(&v);
    // COM stores arguments in reverse, so args[2] is the mode 0, args[1] is x = 10 and args[0] is
    // y = 20. The call reads SetOrigin(0, 10, 20) and mixes integer and floating-point variants.
    args[2].vt = VT_I4;
    args[2].lVal = 0;
    args[1].vt = VT_R8;
    args[1].dblVal = 10;
    args[0].vt = VT_R8;
    args[0].dblVal = 20;
    DISPPARAMS call{args, nullptr, 3, 0};
    EXPECT_EQ(automation->Invoke(15500, IID_NULL, 0, DISPATCH_METHOD, &call, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(viewer->GetPanX(), 10.0);
    EXPECT_EQ(viewer->GetPanY(), 20.0);
    EXPECT_EQ(automation->Invoke(15999, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    automation->Release();
}

TEST_F(ViewerSettings, TheAlignmentSystemIsAttachedWhenFirstShownAndFollowsLockAndColour)
{
    // Without the object tree there is nothing to show it in.
    EXPECT_EQ(viewer->SetDisplayAligSystem(TRUE), E_UNEXPECTED);
    ASSERT_EQ(viewer->OnCreate(), S_OK);
    // Colour and lock are set before the system is shown, and it must carry both once it is
    // visible.
    viewer->SetToolPreferredColor(0x00FF00);
    viewer->SetLockGuidelines(TRUE);
    sink.seen.clear();
    EXPECT_EQ(viewer->SetDisplayAligSystem(TRUE), S_OK);
    // The call that shows the system announces 15508 and nothing else.
    EXPECT_EQ(sink.seen, (std::vector<DISPID>{15508}));
    CKQVWObject* root = viewer->GetRootObject();
    ASSERT_NE(root, nullptr);
    auto* system = static_cast<CAlignmentSystem*>(VWFindDescendant(root, CLSID_CAlignmentSystem, -1));
    root->Release();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->GetColor(), 0x00FF00u);
    EXPECT_TRUE(system->GetLayer()->IsLocked());
    EXPECT_TRUE(system->GetLayer()->IsVisible());
    viewer->SetLockGuidelines(FALSE);
    EXPECT_FALSE(system->GetLayer()->IsLocked());
    viewer->SetDisplayAligSystem(FALSE);
    EXPECT_FALSE(system->GetLayer()->IsVisible());
    EXPECT_FALSE(viewer->GetDisplayAligSystem());
    // A hidden system still follows the colour, so it is right when it is shown again.
    viewer->SetToolPreferredColor(0x0000FF);
    EXPECT_EQ(system->GetColor(), 0x0000FFu);
    system->Release();
}

TEST_F(ViewerSettings, ChangingThePixelShapeKeepsTheCentreOfTheView)
{
    // 720 units over 640 pixels make each frame pixel 1.125 units wide and 1 high. With square
    // pixels the shape would make no difference to the view.
    viewer->SetFrameSize({720, 486}, {640, 486});
    viewer->SetPan({100, 60});
    const SIZE size = viewer->GetWindowSize();
    // The world point in the middle of the window is the one that has to stay put, and it is
    // measured through the mapping in force before the change.
    const CVWPoint2d before = viewer->WindowToWorldPoint({size.cx / 2, size.cy / 2});
    sink.seen.clear();
    EXPECT_EQ(viewer->SetSquarePixelsProperty(FALSE), S_OK);
    EXPECT_FALSE(viewer->GetSquarePixelsProperty());
    const CVWPoint2d after = viewer->WindowToWorldPoint({size.cx / 2, size.cy / 2});
    EXPECT_NEAR(after.x(), before.x(), 1.0);
    EXPECT_NEAR(after.y(), before.y(), 1.0);
    EXPECT_EQ(sink.seen, (std::vector<DISPID>{15506}));
    // The same shape again changes nothing.
    viewer->SetSquarePixelsProperty(FALSE);
    EXPECT_EQ(sink.seen.size(), 1u);
}

// A frame shown one frame pixel on one window pixel, for drags counted in pixels.
struct PanZoomDrags : ::testing::Test {
    PanZoomDrags()
    {
        KQInitMainThreadId();
        viewer = new CKQViewer();
        viewer->SetFrameSize({64, 36}, {64, 36});
        viewer->SetSquarePixels(true);
        viewer->Resize({64, 36});
        EXPECT_EQ(viewer->OnCreate(), S_OK);
        EXPECT_EQ(viewer->InsertLayer(0, &layer), S_OK);
    }
    ~PanZoomDrags() override
    {
        viewer->RemoveLayer(&layer);
        viewer->Detach();
        viewer->Release();
    }
    // Maps through the view as it is at the moment of the call. After a pan or zoom the same pixel
    // gives another world point, so tests take their points before the move that uses them.
    CVWPoint2d At(LONG x, LONG y) const { return viewer->WindowToWorldPoint({x, y}); }

    CKQViewer* viewer = nullptr;
    AnnouncedLayer layer;
};

TEST_F(PanZoomDrags, APanDragKeepsTheGrabbedPointUnderThePointer)
{
    // The first flag selects panning and the second the zoom box; a drag begun with 1 follows that
    // selection.
    viewer->SetPanZoomSelection(true, false);
    const CVWPoint2d start = At(10, 10);
    ASSERT_EQ(viewer->BeginPanZoomDrag(1, start.Record()), S_OK);
    const CVWPoint2d to = At(40, 10);
    viewer->MovePanZoomDrag(to.Record());
    // The mode reads 8 while the view is being panned and goes back to 0 when the drag ends.
    EXPECT_EQ(viewer->GetPanZoomMode(), 8);
    // The image point grabbed at the start is now under the pointer's pixel.
    const CVWPoint2d under = At(40, 10);
    EXPECT_NEAR(under.x(), start.x(), 1.0);
    EXPECT_NEAR(under.y(), start.y(), 1.0);
    viewer->EndPanZoomDrag(TRUE);
    EXPECT_EQ(viewer->GetPanZoomMode(), 0);
    EXPECT_TRUE(viewer->MovedByUser());
    // The first event opens the movement and the last one closes it. How many come between them is
    // left open.
    ASSERT_GE(layer.phases.size(), 2u);
    EXPECT_EQ(layer.phases.front(), 1u);
    EXPECT_EQ(layer.phases.back(), 2u);
}

TEST_F(PanZoomDrags, AClickWithPanSelectedCentresTheFrameAgain)
{
    viewer->SetPanZoomSelection(true, false);
    viewer->ResetPan();
    const CVWPoint2d centred = viewer->GetPan();
    // Moves the view off centre, so that the click has something to undo.
    viewer->SetOrigin(0, 5, 5);
    viewer->BeginPanZoomDrag(1, At(10, 10).Record());
    viewer->MovePanZoomDrag(At(15, 12).Record());
    // A move of 5 by 2 pixels is too short to become a pan. The mode stays at 1, and ending the
    // drag then counts as a click.
    EXPECT_EQ(viewer->GetPanZoomMode(), 1);
    viewer->EndPanZoomDrag(TRUE);
    EXPECT_NEAR(viewer->GetPan().x(), centred.x(), 1e-9);
    EXPECT_NEAR(viewer->GetPan().y(), centred.y(), 1e-9);
}

TEST_F(PanZoomDrags, MovingUpAHundredPixelsZoomsByHalf)
{
    const CVWPoint2d start = At(32, 18);
    viewer->BeginPanZoomDrag(64, start.Record());
    // From row 18 to row -82 is 100 pixels up, which takes the zoom from 1 to 1.5. The row lies
    // outside the window, but the mapping is linear and still gives a usable point.
    viewer->MovePanZoomDrag(At(32, -82).Record());
    EXPECT_NEAR(viewer->GetZoom().cx(), 1.5, 1e-9);
    EXPECT_NEAR(viewer->GetZoom().cy(), 1.5, 1e-9);
    viewer->EndPanZoomDrag(TRUE);
}

TEST_F(PanZoomDrags, AZoomBoxZoomsAndATinyOneIsIgnored)
{
    viewer->SetPanZoomSelection(false, true);
    const CVWPoint2d start = At(32, 18);
    viewer->BeginPanZoomDrag(1, start.Record());
    viewer->MovePanZoomDrag(At(60, 30).Record());
    EXPECT_EQ(viewer->GetPanZoomMode(), 32);
    // The frame is there while the box is being drawn, and it comes with a reference that must be
    // released.
    CKQVWFrame* frame = viewer->GetZoomFrame();
    ASSERT_NE(frame, nullptr);
    frame->Release();
    // Back at the start: the box has no size, so the zoom stays as it was.
    viewer->MovePanZoomDrag(start.Record());
    const CVWSize2d before = viewer->GetZoom();
    viewer->EndPanZoomDrag(TRUE);
    EXPECT_EQ(viewer->GetZoom().cx(), before.cx());
    EXPECT_EQ(viewer->GetZoom().cy(), before.cy());
    EXPECT_EQ(viewer->GetZoomFrame(), nullptr);

    viewer->BeginPanZoomDrag(1, start.Record());
    viewer->MovePanZoomDrag(At(60, 30).Record());
    // The last move sets the size. The box is centred on the start, so 16 by 9 pixels away from it
    // makes a box of 32 x 18, half of the 64 x 36 view.
    viewer->MovePanZoomDrag(At(48, 27).Record());
    ASSERT_EQ(viewer->GetPanZoomMode(), 32);
    viewer->EndPanZoomDrag(TRUE);
    // A box half the view on each side doubles the zoom and centres on the start.
    EXPECT_NEAR(viewer->GetZoom().cx(), 2 * before.cx(), 0.05);
    const CVWPoint2d centre = At(32, 18);
    EXPECT_NEAR(centre.x(), start.x(), 1.0);
    EXPECT_NEAR(centre.y(), start.y(), 1.0);
}
