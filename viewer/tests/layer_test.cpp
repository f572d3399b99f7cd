/*
 * Checks how a CVWLayer divides calls between an outer layer and its own child objects, and then
 * how the vw helper functions behave with and without a viewer. A pen event enters the layer, is
 * offered to the outer layer and goes on to the child under the pen when the outer layer answers
 * S_FALSE. Tests in the Layers fixture steer that path through outer.m_answer and read the effect
 * from the child box. The ViewerInfo tests build their own TestViewer and need no outer layer.
 */
#include "test_objects.h"
#include "test_surface.h"

#include <gtest/gtest.h>


// An outer layer that takes every call when told to.
class TestOuterLayer : public IViewerLayer {
public:
    STDMETHODIMP QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // A constant count, because this object is a plain member of the fixture and must not be
    // destroyed by a Release.
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetRegion(ULONG, IEnumVWBOX2D**) override { return m_answer; }
    STDMETHODIMP Render(IViewerSurface*, BYTE value) override
    {
        // Kept so that a test can compare what the layer handed on with what the layer itself was
        // given.
        m_renderValue = value;
        return m_answer;
    }
    STDMETHODIMP PenEvent(tagVWPENEVENT*) override { return m_answer; }
    STDMETHODIMP KeyEvent(tagVWKEYEVENT*) override { return m_answer; }
    STDMETHODIMP CursorEvent(tagVWCURSOREVENT*) override { return m_answer; }
    STDMETHODIMP DropEvent(tagVWDROPEVENT*) override { return m_answer; }
    STDMETHODIMP GenericEvent(tagVWEVENT*) override { return m_answer; }
    STDMETHODIMP CanRenderToSurface(const IViewerSurface*) override { return m_answer; }

    // S_FALSE means "not taken", so by default pen events go on to the layer's objects; a test
    // sets S_OK to stop them here.
    HRESULT m_answer = S_FALSE;
    BYTE m_renderValue = 0;
};




struct Layers : ::testing::Test {
    Layers()
    {
        layer = new CVWLayer(&viewer, &outer);
        // Covers 10 to 20 on both axes: a pen at (15, 15) hits it, one at (50, 50) misses.
        target = new TestBox({10, 10, 10, 10});
        target->m_takesPen = true;
        layer->AppendChild(target);
    }
    ~Layers() override
    {
        // The test gives up its own reference to the box, then the layer. Both go in the
        // destructor's body, while the viewer and outer members that the layer was built with
        // still exist.
        target->Release();
        layer->Release();
    }
    TestViewer viewer;
    TestOuterLayer outer;
    CVWLayer* layer;
    TestBox* target;
};


TEST_F(Layers, PenEventsReachTheObjectUnderThePen)
{
    tagVWPENEVENT over = TestPenAt(VWEVENT_PENDOWN, 15, 15);
    tagVWPENEVENT beside = TestPenAt(VWEVENT_PENDOWN, 50, 50);
    EXPECT_EQ(layer->PenEvent(&over), S_OK);
    EXPECT_EQ(target->m_penDowns, 1);
    EXPECT_EQ(layer->PenEvent(&beside), S_FALSE);
    // A pen-sized record of a kind that is not a pen kind gets E_NOTIMPL, which differs from the
    // S_FALSE of a pen event that nobody took.
    tagVWPENEVENT other = TestPenAt(VWEVENT_CURSOR, 15, 15);
    EXPECT_EQ(layer->PenEvent(&other), E_NOTIMPL);
    EXPECT_EQ(layer->PenEvent(nullptr), E_POINTER);
}

TEST_F(Layers, AnOuterLayerThatTakesThePenKeepsItFromTheObjects)
{
    outer.m_answer = S_OK;
    tagVWPENEVENT over = TestPenAt(VWEVENT_PENDOWN, 15, 15);
    EXPECT_EQ(layer->PenEvent(&over), S_OK);
    EXPECT_EQ(target->m_penDowns, 0);
    TestSurface surface(64, 36, {{0, 0}, {64, 36}});
    EXPECT_EQ(layer->Render(&surface, 3), S_OK);
    // The layer was rendered with 3, yet the outer layer receives 255: the caller's value is not
    // passed through. The field starts at 0, so 255 also proves that the call arrived.
    EXPECT_EQ(outer.m_renderValue, 255);
}

TEST_F(Layers, ShortRecordsAreRefused)
{
    tagVWPENEVENT pen = TestPenAt(VWEVENT_PENDOWN, 15, 15);
    // One byte less than the full 320 of a pen record. The point lies over the target, so only the
    // size check can keep the pen from it.
    pen.size = 319;
    EXPECT_EQ(layer->PenEvent(&pen), E_INVALIDARG);
    EXPECT_EQ(target->m_penDowns, 0);
    tagVWCURSOREVENT cursor;
    VWInitEvent(&cursor, sizeof(cursor), VWEVENT_CURSOR);
    EXPECT_EQ(layer->CursorEvent(&cursor), S_FALSE);
    cursor.size = 303;
    EXPECT_EQ(layer->CursorEvent(&cursor), E_INVALIDARG);
    tagVWKEYEVENT key;
    VWInitEvent(&key, sizeof(key), VWEVENT_KEYDOWN);
    EXPECT_EQ(layer->KeyEvent(&key), S_FALSE);
    // The size is still right here, so the answer comes from the kind: a cursor kind sent down the
    // key route is not implemented rather than invalid.
    key.kind = VWEVENT_CURSOR;
    EXPECT_EQ(layer->KeyEvent(&key), E_NOTIMPL);
}

TEST_F(Layers, RegionsHoldTheChildrensRenderBoxesWhenAsked)
{
    auto* far = new TestBox({40, 5, 4, 4});
    layer->AppendChild(far);
    // Moves the layer after its children are in place, to show that the region stays in the
    // layer's own coordinates.
    layer->SetPos({100, 100});
    IEnumVWBOX2D* region = nullptr;
    ASSERT_EQ(layer->GetRegion(1, &region), S_OK);
    tagVWBOX2D box;
    ULONG fetched = 0;
    // Flag 1 does not ask for the children's boxes: the call succeeds with a region, but the
    // region has no box to fetch.
    EXPECT_EQ(region->Next(1, &box, &fetched), S_FALSE);
    region->Release();
    ASSERT_EQ(layer->GetRegion(2, &region), S_OK);
    region->GetBoundingBox(&box);
    // The union of (10, 10, 10, 10) and (40, 5, 4, 4) runs from x 10 to 44 and from y 5 to 20,
    // hence a size of 34 by 15.
    EXPECT_TRUE(CVWBox2d(box) == CVWBox2d(10, 5, 34, 15).Record()); // not moved by the layer's position
    region->Release();
    far->Release();
}

TEST_F(Layers, AViewChangeReachesTheObjectsEvenWhenTheOuterLayerTakesIt)
{
    // With this answer a pen event would stop at the outer layer; the new transform must still get
    // through, or the objects would go on using the old view.
    outer.m_answer = S_OK;
    tagVWVIEWPORTEVENT change;
    VWInitEvent(&change, sizeof(change), VWEVENT_VIEWPORT);
    change.viewport.userToView = TestScaleTranslate(2, -2, 0, 100);
    EXPECT_EQ(layer->GenericEvent(&change), S_OK);
    tagVWTRANSFO4 t;
    target->GetUserToView(&t);
    EXPECT_DOUBLE_EQ(t.m[0], 2);
    EXPECT_DOUBLE_EQ(t.m[13], 100);
    outer.m_answer = S_FALSE;
    tagVWEVENT focus;
    VWInitEvent(&focus, sizeof(focus), VWEVENT_FOCUS);
    // With the outer layer declining and no object taking the focus event, the layer reports it as
    // not taken.
    EXPECT_EQ(layer->GenericEvent(&focus), S_FALSE);
}

TEST_F(Layers, AnswersItsInterfacesAndClass)
{
    IViewerLayer* face = nullptr;
    ASSERT_EQ(layer->QueryInterface(IID_IViewerLayer, reinterpret_cast<void**>(&face)), S_OK);
    EXPECT_EQ(face, static_cast<IViewerLayer*>(layer));
    // QueryInterface handed out a counted reference, which is given back here; the fixture keeps
    // its own.
    face->Release();
    EXPECT_TRUE(layer->IsA(CLSID_CKQVWLayer));
    EXPECT_TRUE(layer->IsA(CLSID_CKQVWObject));
    EXPECT_FALSE(target->IsA(CLSID_CKQVWLayer));
    IViewer* found = nullptr;
    EXPECT_EQ(layer->GetViewer(IID_IViewer, reinterpret_cast<void**>(&found)), S_OK);
    EXPECT_EQ(found, &viewer);
    found->Release();
    auto* orphan = new CVWLayer(nullptr, nullptr);
    EXPECT_EQ(orphan->GetViewer(IID_IViewer, reinterpret_cast<void**>(&found)), E_FAIL);
    // found still held the viewer from the call above, so this shows that a failing GetViewer
    // clears the pointer.
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(orphan->GetViewer(IID_IViewer, nullptr), E_POINTER);
    orphan->InvalidateBox(CVWBox2d(0, 0, 1, 1).Record(), 1); // no viewer: nothing
    orphan->Release();
}

TEST(ViewerInfo, PenCaptureGoesThroughTheViewer)
{
    TestViewer viewer;
    auto* layer = new CVWLayer(&viewer, nullptr);
    IUnknown* face = static_cast<IViewerLayer*>(layer);
    EXPECT_FALSE(vwPenCaptured(&viewer, face));
    // The helper returns whether the capture succeeded; the state is then read back through the
    // viewer for the same IUnknown.
    EXPECT_TRUE(vwCapturePen(&viewer, face, 0));
    EXPECT_TRUE(vwPenCaptured(&viewer, face));
    EXPECT_TRUE(vwReleasePen(&viewer, face));
    EXPECT_FALSE(vwPenCaptured(&viewer, face));
    EXPECT_FALSE(vwCapturePen(nullptr, face, 0));
    EXPECT_FALSE(vwCapturePen(&viewer, nullptr, 0));
    layer->Release();
}

TEST(ViewerInfo, PointsMapThroughTheViewport)
{
    TestViewer viewer;
    viewer.m_userToView = TestScaleTranslate(2, -2, 5, 300);
    // Set by hand as the inverse of the matrix above, since the double keeps the two directions as
    // separate fields.
    viewer.m_viewToUser = TestScaleTranslate(0.5, -0.5, -2.5, 150);
    const tagVWPOINT2D p{10, 10};
    const tagVWPOINT2D view = vwMapPoint(&viewer, 0, &p);
    // Direction 0 goes from user to view: 2 * 10 + 5 = 25 and -2 * 10 + 300 = 280. Direction 1
    // below uses the other matrix: 0.5 * 25 - 2.5 = 10 and -0.5 * 280 + 150 = 10.
    EXPECT_DOUBLE_EQ(view.x, 25);
    EXPECT_DOUBLE_EQ(view.y, 280);
    const tagVWPOINT2D back = vwMapPoint(&viewer, 1, &view);
    EXPECT_DOUBLE_EQ(back.x, 10);
    EXPECT_DOUBLE_EQ(back.y, 10);
    const tagVWPOINT2D none = vwMapPoint(nullptr, 0, &p);
    EXPECT_EQ(none.x, 0);
    tagVWVIEWPORTINFO info;
    ASSERT_EQ(vwGetViewportInfo(&viewer, &info), S_OK);
    EXPECT_EQ(info.size, 400u);
    // The nested viewport record carries a size and kind of its own, apart from the 400 of the
    // record around it.
    EXPECT_EQ(info.viewport.size, 376u);
    EXPECT_TRUE(info.viewport.kind == VWKIND_VIEWPORT);
    EXPECT_EQ(vwGetViewportInfo(&viewer, nullptr), E_POINTER);
}

TEST(ViewerInfo, MissingBlocksGiveNeutralResults)
{
    TestViewer viewer;
    // Any non-null value will do, as it is never followed; it lets the test see that the call
    // overwrites the pointer with null.
    IEnumVWBOX2D* region = reinterpret_cast<IEnumVWBOX2D*>(&viewer);
    EXPECT_EQ(vwGetVisibility(&viewer, &region), S_OK);
    EXPECT_EQ(region, nullptr);
    EXPECT_EQ(vwGetVisibility(nullptr, &region), E_POINTER);
    EXPECT_EQ(vwGetWindow(&viewer), nullptr); // the double has no window block
    EXPECT_EQ(vwGetInfo(&viewer, VWINFO_STATE), nullptr);
    vwReleaseInfo(nullptr);
    tagVWBOX2D action, title;
    VWSafeBoxes({720, 486}, &action, &title);
    // The action box leaves 5% on each side (720 * 0.05 = 36, 486 * 0.05 = 24.3) and the title box
    // 10% (72 and 48.6).
    EXPECT_TRUE(CVWBox2d(action) == CVWBox2d(36, 24.3, 648, 437.4).Record());
    EXPECT_TRUE(CVWBox2d(title) == CVWBox2d(72, 48.6, 576, 388.8).Record());
}
