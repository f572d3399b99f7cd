/*
 * Pins down the rules of the viewer's object tree: event records, parent and child links,
 * reference counts, geometry, drawing, hit tests and invalidation. Most tests build a small tree
 * of TestBox objects, act on it and read back counters, boxes or a log. Appending adds a reference
 * for the parent beside the one the test got from new, so each test releases its own objects at
 * the end. Where a layer is involved, the TestViewer is declared first and outlives it. The hover
 * test also depends on static state that Init and Term bracket.
 */
#include "test_objects.h"
#include "test_surface.h"

#include <gtest/gtest.h>

#include <thread>


TEST(ViewerEvents, RecordsHaveTheirAnnouncedSizes)
{
    // The size constants are what VWCheckEventSize is given, so a field added to a record without
    // changing its constant shows up here.
    EXPECT_EQ(sizeof(tagVWPENEVENT), VW_SIZE_PENEVENT);
    EXPECT_EQ(sizeof(tagVWKEYEVENT), VW_SIZE_KEYEVENT);
    EXPECT_EQ(sizeof(tagVWCURSOREVENT), VW_SIZE_CURSOREVENT);
    EXPECT_EQ(sizeof(tagVWVIEWPORTEVENT), VW_SIZE_VIEWPORTEVENT);
    tagVWPENEVENT pen;
    VWInitEvent(&pen, sizeof(pen), VWEVENT_PENMOVE);
    EXPECT_EQ(pen.size, 320u);
    EXPECT_TRUE(pen.kind == VWEVENT_PENMOVE);
    // Fields that VWInitEvent is not told about, such as the button, must read 0 after it.
    EXPECT_EQ(pen.button, 0);
    EXPECT_EQ(VWCheckEventSize(&pen, VW_SIZE_PENEVENT), S_OK);
    pen.size = 319;
    EXPECT_EQ(VWCheckEventSize(&pen, VW_SIZE_PENEVENT), E_INVALIDARG);
    EXPECT_EQ(VWCheckEventSize(nullptr, VW_SIZE_PENEVENT), E_POINTER);
}

TEST(ViewerEvents, KindsAreSortedIntoTheirRoutes)
{
    EXPECT_TRUE(VWIsPenKind(VWEVENT_PENDOWN) && VWIsPenKind(VWEVENT_PENUP) && VWIsPenKind(VWEVENT_PENMOVE));
    EXPECT_FALSE(VWIsPenKind(VWEVENT_CURSOR));
    EXPECT_TRUE(VWIsKeyKind(VWEVENT_KEYDOWN) && VWIsKeyKind(VWEVENT_KEYUP));
    EXPECT_FALSE(VWIsKeyKind(VWEVENT_PENDOWN));
    EXPECT_TRUE(VWIsDropKind(VWEVENT_DROP) && VWIsDropKind(VWEVENT_DRAGENTER));
    EXPECT_FALSE(VWIsDropKind(VWEVENT_FOCUS));
}

TEST(ObjectTree, AppendingTwiceToTheSameParentKeepsOneEntry)
{
    auto* parent = new TestBox({0, 0, 100, 100});
    auto* child = new TestBox({0, 0, 10, 10});
    EXPECT_TRUE(parent->AppendChild(child));
    // The second append still returns true, because the child is where the caller wants it, but it
    // adds neither an entry nor a reference.
    EXPECT_TRUE(parent->AppendChild(child));
    EXPECT_EQ(parent->GetNumChildren(), 1);
    // One reference is the test's and one the parent's.
    EXPECT_EQ(child->RefCount(), 2u);
    child->Release();
    parent->Release();
}

TEST(ObjectTree, MovingBetweenParentsKeepsTheReferenceCount)
{
    auto* a = new TestBox({0, 0, 100, 100});
    auto* b = new TestBox({0, 0, 100, 100});
    auto* child = new TestBox({0, 0, 10, 10});
    a->AppendChild(child);
    const ULONG before = child->RefCount();
    // Appending to b takes the child out of a by itself; no RemoveChild is needed first. The old
    // parent's reference is replaced by the new one's, so the count stays the same.
    b->AppendChild(child);
    EXPECT_EQ(child->RefCount(), before);
    EXPECT_EQ(a->GetNumChildren(), 0);
    EXPECT_EQ(b->ChildPtrToIndex(child), 0);
    CKQVWObject* parent = child->GetParent();
    EXPECT_EQ(parent, b);
    // GetParent returns a counted reference, so the caller must release it.
    parent->Release();
    child->Release();
    a->Release();
    b->Release();
}

TEST(ObjectTree, ARefusingChildStaysAndIsSteppedOver)
{
    auto* parent = new TestBox({0, 0, 100, 100});
    auto* stubborn = new TestBox({0, 0, 10, 10});
    auto* plain = new TestBox({20, 20, 10, 10});
    parent->AppendChild(stubborn);
    parent->AppendChild(plain);
    stubborn->m_refuseReparent = true;
    // A null result means that the child refused to leave and is still in the list, as the count
    // of 1 below confirms.
    EXPECT_EQ(parent->RemoveChild(0), nullptr);
    // Must pass over the refusing child at index 0 and still remove the one behind it; retrying
    // index 0 until the list is empty would never end.
    parent->RemoveAllChildren();
    EXPECT_EQ(parent->GetNumChildren(), 1);
    EXPECT_EQ(parent->ChildPtrToIndex(stubborn), 0);
    EXPECT_EQ(plain->RefCount(), 1u);
    // Lifted before the teardown, so that the child no longer refuses when its parent goes away.
    stubborn->m_refuseReparent = false;
    stubborn->Release();
    plain->Release();
    parent->Release();
}

TEST(ObjectTree, IdsAndIndexesLookUpChildren)
{
    auto* parent = new TestBox({0, 0, 100, 100});
    auto* first = new TestBox({0, 0, 10, 10});
    auto* second = new TestBox({0, 0, 10, 10});
    second->SetId(7);
    parent->AppendChild(first);
    parent->AppendChild(second);
    EXPECT_EQ(parent->ChildIdToIndex(7), 1);
    // The first child was never given an id. Id 0 therefore finds nothing instead of matching
    // children without one.
    EXPECT_EQ(parent->ChildIdToIndex(0), -1);
    EXPECT_EQ(parent->ChildIndexToPtr(-1), nullptr);
    EXPECT_EQ(parent->ChildIdToPtr(0), nullptr);
    EXPECT_EQ(parent->ChildIndexToId(1), 7u);
    EXPECT_EQ(parent->ChildPtrToId(nullptr), 0u);
    // Ordering a child to the place it already has reports false, as nothing changed; moving index
    // 1 to 0 below puts the second child in front.
    EXPECT_FALSE(parent->OrderChild(1, 1));
    EXPECT_TRUE(parent->OrderChild(1, 0));
    EXPECT_EQ(parent->ChildPtrToIndex(second), 0);
    // An index past the end gives null, like a refused removal.
    EXPECT_EQ(parent->RemoveChild(5), nullptr);
    first->Release();
    second->Release();
    parent->Release();
}

// Two threads move objects between the same two parents in opposite
// directions; the parents' locks are always taken in one order.
TEST(ObjectTree, MovesBetweenTwoParentsFromTwoThreadsDoNotDeadlock)
{
    auto* a = new TestBox({0, 0, 100, 100});
    auto* b = new TestBox({0, 0, 100, 100});
    auto* one = new TestBox({0, 0, 10, 10});
    auto* two = new TestBox({0, 0, 10, 10});
    a->AppendChild(one);
    b->AppendChild(two);
    // Each round moves the object away and back, so after 300 rounds it sits in its starting
    // parent again, whatever the other thread did in between.
    auto mover = [](CKQVWObject* object, CKQVWObject* from, CKQVWObject* to) {
        for (int i = 0; i < 300; ++i) {
            to->AppendChild(object);
            from->AppendChild(object);
        }
    };
    std::thread first(mover, one, a, b);
    // The same two parents with their roles swapped: one thread moves from a to b while the other
    // moves from b to a. Locks taken in the order old parent, new parent could then block each
    // other for good, and the joins below would not return.
    std::thread second(mover, two, b, a);
    first.join();
    second.join();
    // No object may be lost or listed twice. Each parent has only its own object left, so both are
    // found at index 0.
    EXPECT_EQ(a->GetNumChildren() + b->GetNumChildren(), 2);
    EXPECT_EQ(a->ChildPtrToIndex(one), 0);
    EXPECT_EQ(b->ChildPtrToIndex(two), 0);
    // The test's reference and the parent's: 600 moves have neither leaked nor dropped one.
    EXPECT_EQ(one->RefCount(), 2u);
    one->Release();
    two->Release();
    a->Release();
    b->Release();
}

TEST(ObjectGeometry, ATinyMoveChangesNothing)
{
    auto* object = new TestBox({1, 1, 10, 10});
    const int before = object->m_transformsReceived;
    // A shift of 5e-8 falls below the tolerance of SetPos, so no new transform is sent; the shift
    // by a whole unit further down sends exactly one.
    object->SetPos({1 + 5e-8, 1});
    EXPECT_EQ(object->m_transformsReceived, before);
    object->SetPos({2, 1});
    EXPECT_EQ(object->m_transformsReceived, before + 1);
    object->Release();
}

TEST(ObjectGeometry, ChildrenReceiveTheShiftedTransform)
{
    auto* parent = new TestBox({10, 20, 100, 100});
    auto* child = new TestBox({0, 0, 10, 10});
    parent->AppendChild(child);
    parent->SetUserToView(TestScaleTranslate(2, -2, 100, 300));
    tagVWTRANSFO4 t;
    child->GetUserToView(&t);
    // The parent's position goes through the scale before it joins the offset: 2 * 10 + 100 = 120
    // and -2 * 20 + 300 = 260. The scale itself passes on unchanged.
    EXPECT_DOUBLE_EQ(t.m[12], 120);
    EXPECT_DOUBLE_EQ(t.m[13], 260);
    EXPECT_DOUBLE_EQ(t.m[0], 2);
    const CVWPoint2d global = child->ThisToGlobal({1, 1});
    // Global coordinates add up positions only, (1, 1) + (10, 20), and leave the view's scale out.
    EXPECT_DOUBLE_EQ(global.x(), 11);
    EXPECT_DOUBLE_EQ(global.y(), 21);
    const CVWPoint2d back = child->GlobalToThis({11, 21});
    EXPECT_DOUBLE_EQ(back.x(), 1);
    EXPECT_DOUBLE_EQ(back.y(), 1);
    child->Release();
    parent->Release();
}

TEST(ObjectGeometry, ResizingMovesOrStretchesChildrenByTheirAttachments)
{
    struct Case {
        LONG attachments;
        CVWBox2d expected;
    };
    // The parent grows by 10 in width and 5 in height. Bits 1 and 2 govern x, bits 8 and 4 govern
    // y. Bit 2 alone moves the child by 10, and with bit 1 it widens it by 10 instead; bit 4 alone
    // moves it by 5, and with bit 8 it makes it 5 taller. So 7 gives (5, 25, 20, 10): wider and
    // moved down. Bit 1 or 8 alone changes nothing.
    const Case cases[] = {
        {6, {15, 25, 10, 10}}, {15, {5, 20, 20, 15}}, {1, {5, 20, 10, 10}}, {8, {5, 20, 10, 10}},
        {2, {15, 20, 10, 10}}, {12, {5, 20, 10, 15}}, {7, {5, 25, 20, 10}}, {14, {15, 20, 10, 15}},
    };
    for (const Case& c : cases) {
        auto* parent = new TestBox({0, 0, 100, 50});
        auto* child = new TestBox({5, 20, 10, 10});
        child->SetAttachments(c.attachments);
        parent->AppendChild(child);
        parent->OnResize({110, 55});
        EXPECT_TRUE(child->GetBox() == c.expected.Record()) << "attachments " << c.attachments;
        EXPECT_DOUBLE_EQ(parent->GetSize().cx(), 110);
        child->Release();
        parent->Release();
    }
}

TEST(ObjectGeometry, AttributesReportTheBitsThatChanged)
{
    auto* object = new TestBox({0, 0, 1, 1});
    // The result is the set of bits that changed, not the new attributes: setting the hidden bit
    // gives 4, and setting it again gives 0.
    EXPECT_EQ(object->SetAttributes(VWATTR_HIDDEN, 1), 4u);
    EXPECT_EQ(object->SetAttributes(VWATTR_HIDDEN, 1), 0u);
    EXPECT_EQ(object->SetAttributes(VWATTR_HIDDEN, 0), 4u);
    EXPECT_EQ(object->SetAttributes(3, 2), 3u);
    EXPECT_EQ(object->GetAttributes(0xFF), 3u);
    // Mode 3 replaces the whole set: 3 becomes 1, so bit 2 is the one that changed. The unknown
    // mode 9 below changes nothing and returns 0.
    EXPECT_EQ(object->SetAttributes(1, 3), 2u);
    EXPECT_EQ(object->SetAttributes(1, 9), 0u);
    EXPECT_EQ(object->GetAttributes(0xFF), 1u);
    object->Release();
}

TEST(ObjectRendering, ChildrenDrawInOrderAndHiddenOnesAreSkipped)
{
    std::vector<std::string> log;
    auto* parent = new TestBox({0, 0, 100, 100}, 1, &log, "parent");
    auto* first = new TestBox({0, 0, 10, 10}, 1, &log, "first");
    auto* hidden = new TestBox({0, 0, 10, 10}, 1, &log, "hidden");
    auto* last = new TestBox({0, 0, 10, 10}, 1, &log, "last");
    parent->AppendChild(first);
    parent->AppendChild(hidden);
    parent->AppendChild(last);
    hidden->SetAttributes(VWATTR_HIDDEN, 1);
    TestSurface surface(64, 36, {{0, 0}, {64, 36}});
    parent->OnRender(&surface);
    // The parent draws before its children and they follow in the order of appending, so later
    // ones lie on top. Hit tests rely on the same order in reverse.
    EXPECT_EQ(log, (std::vector<std::string>{"parent", "first", "last"}));
    for (auto* o : {first, hidden, last})
        o->Release();
    parent->Release();
}

TEST(ObjectRendering, RenderBoxesUniteChildrenMovedByThePosition)
{
    auto* parent = new TestBox({10, 10, 5, 5});
    auto* child = new TestBox({0, 0, 20, 30});
    parent->AppendChild(child);
    // The child's box is relative to its parent: (0, 0, 20, 30) moves to (10, 10, 20, 30), which
    // already covers the parent's own (10, 10, 5, 5).
    EXPECT_TRUE(parent->GetRenderBox(0) == CVWBox2d(10, 10, 20, 30).Record());
    EXPECT_TRUE(parent->GetRenderBox(VWRENDER_SELF_ONLY) == CVWBox2d(10, 10, 5, 5).Record());
    IEnumVWBOX2D* region = parent->GetRenderRgn(0);
    ASSERT_NE(region, nullptr);
    tagVWBOX2D bounds;
    region->GetBoundingBox(&bounds);
    // The child's region moved by the parent's position, snapped outward.
    EXPECT_LE(bounds.pos.x, 10.0);
    EXPECT_GE(bounds.pos.x + bounds.size.cx, 30.0);
    EXPECT_GE(bounds.pos.y + bounds.size.cy, 40.0);
    region->Release();
    child->Release();
    parent->Release();
}

TEST(ObjectHits, TheTopmostChildAnswers)
{
    auto* parent = new TestBox({100, 100, 50, 50});
    auto* lower = new TestBox({0, 0, 20, 20});
    auto* upper = new TestBox({10, 10, 20, 20});
    parent->AppendChild(lower);
    parent->AppendChild(upper);
    // The children cover 100 to 120 and 110 to 130 on both axes. (115, 115) lies in both and the
    // later one wins; (105, 105) lies only in the lower one; (145, 145) is inside the parent but
    // on no child.
    EXPECT_EQ(parent->HitChild({115, 115}), 1);
    EXPECT_EQ(parent->HitChild({105, 105}), 0);
    EXPECT_EQ(parent->HitChild({145, 145}), -1);
    CKQVWObject* found = VWObjectFromPoint(parent, {115, 115}, 1);
    EXPECT_EQ(found, upper);
    found->Release();
    // A last argument of 0 stops at the root, while 1 goes down to the children. Either way the
    // object found comes with a reference to release.
    found = VWObjectFromPoint(parent, {115, 115}, 0);
    EXPECT_EQ(found, parent);
    found->Release();
    upper->SetAttributes(VWATTR_HIDDEN, 1);
    // Hiding takes the upper child out of the hit test too, so the one beneath it answers.
    EXPECT_EQ(parent->HitChild({115, 115}), 0);
    lower->Release();
    upper->Release();
    parent->Release();
}

TEST(ObjectHits, PenDownGoesToTheHitChild)
{
    auto* parent = new TestBox({0, 0, 50, 50});
    auto* child = new TestBox({10, 10, 10, 10});
    child->m_takesPen = true;
    parent->AppendChild(child);
    tagVWPENEVENT over = TestPenAt(VWEVENT_PENDOWN, 15, 15);
    tagVWPENEVENT beside = TestPenAt(VWEVENT_PENDOWN, 40, 40);
    EXPECT_TRUE(CKQVWObject::ManagePenDown(parent, &over));
    EXPECT_EQ(child->m_penDowns, 1);
    // (40, 40) is inside the parent but beside the child, and the parent does not take the pen, so
    // the event counts as unhandled.
    EXPECT_FALSE(CKQVWObject::ManagePenDown(parent, &beside));
    EXPECT_FALSE(CKQVWObject::ManagePenDown(nullptr, &over));
    child->Release();
    parent->Release();
}

TEST(ObjectHits, TheHoverSlotNeverKeepsAnObjectAlive)
{
    CKQVWObject::Init();
    int destroyed = 0;
    auto* parent = new TestBox({0, 0, 50, 50});
    auto* child = new CountedBox({10, 10, 10, 10}, &destroyed);
    parent->AppendChild(child);
    tagVWPENEVENT move = TestPenAt(VWEVENT_PENDOWN, 15, 15);
    move.kind = VWEVENT_PENMOVE;
    // Hovering puts the child into the static slot with a reference of its own: the count is now
    // 3, for the test, the parent and the slot.
    CKQVWObject::ManagePenMove(parent, &move);
    EXPECT_EQ(CKQVWObject::MouseLocation(), child);
    // RemoveChild hands the parent's reference to the caller, so the count stays at 3 and the
    // result has to be released as well.
    CKQVWObject* removed = parent->RemoveChild(0);
    child->Release(); // the test's own reference
    EXPECT_EQ(destroyed, 0);
    removed->Release(); // 2 -> 1, the slot's reference alone: gone
    EXPECT_EQ(destroyed, 1);
    // The slot must be emptied as the object goes, or it would point to freed memory.
    EXPECT_EQ(CKQVWObject::MouseLocation(), nullptr);
    parent->Release();
    EXPECT_TRUE(CKQVWObject::Term());
}

TEST(ObjectSurfaces, CapabilitiesFollowTheMasks)
{
    TestViewer viewer;
    TestSurface opengl(64, 36, {{0, 0}, {64, 36}}, VW_SURFACE_OPENGL);
    auto* layer = new CVWLayer(&viewer, nullptr);
    // A layer without children declines the surface; once it has some, the visible ones decide.
    EXPECT_EQ(layer->CanRenderToSurface(&opengl), S_FALSE);
    EXPECT_EQ(layer->CKQVWObject::CanRenderToSurface(nullptr), E_POINTER);
    auto* grid = new TestBox({0, 0, 1, 1}, 3);
    auto* label = new TestBox({0, 0, 1, 1}, 1);
    // The qualified name calls the base class version directly, past any override. Of the two
    // boxes, the one with mask 3 accepts OpenGL and the one with mask 1 does not.
    EXPECT_EQ(grid->CKQVWObject::CanRenderToSurface(&opengl), S_OK);
    EXPECT_EQ(label->CKQVWObject::CanRenderToSurface(&opengl), S_FALSE);
    layer->AppendChild(grid);
    EXPECT_EQ(layer->CanRenderToSurface(&opengl), S_OK);
    layer->AppendChild(label);
    // One visible child that cannot draw on the surface is enough to make the layer decline;
    // hiding it below lifts the refusal.
    EXPECT_EQ(layer->CanRenderToSurface(&opengl), S_FALSE);
    label->SetAttributes(VWATTR_HIDDEN, 1);
    EXPECT_EQ(layer->CanRenderToSurface(&opengl), S_OK);
    grid->Release();
    label->Release();
    layer->Release();
}

TEST(ObjectInvalidation, ShowingAndRemovingInvalidateTheRenderRegion)
{
    TestViewer viewer;
    auto* layer = new CVWLayer(&viewer, nullptr);
    auto* group = new TestBox({10, 10, 50, 50});
    auto* child = new TestBox({5, 5, 10, 10});
    layer->AppendChild(group);
    // With flags 0 the append is silent, so the list of invalidations is still empty for the
    // checks that follow.
    VWAppendChild(group, child, 0);
    EXPECT_TRUE(viewer.m_invalidations.empty());
    VWShowObject(child, TRUE, 3); // already visible
    EXPECT_TRUE(viewer.m_invalidations.empty());
    VWShowObject(child, FALSE, 1);
    // An ASSERT rather than an EXPECT, because the next lines index into the vector.
    ASSERT_EQ(viewer.m_invalidations.size(), 1u);
    EXPECT_EQ(viewer.m_invalidations[0].flags, VW_UPDATE_ADD | VW_UPDATE_REGION);
    // The child's box (5, 5) inside the group at (10, 10) lies at (15, 15) in the layer.
    EXPECT_LE(viewer.m_invalidations[0].bounds.GetLeft(), 15.0);
    EXPECT_GE(viewer.m_invalidations[0].bounds.GetRight(), 25.0);
    child->InvalidateBox(CVWBox2d(1, 2, 3, 4).Record(), 2);
    ASSERT_EQ(viewer.m_invalidations.size(), 2u);
    EXPECT_EQ(viewer.m_invalidations[1].flags, VW_UPDATE_NOW | VW_UPDATE_BOX);
    // The box is read in the coordinates of the group that holds the child: (1, 2) + (10, 10) =
    // (11, 12). The child's own position (5, 5) is not added.
    EXPECT_TRUE(viewer.m_invalidations[1].bounds == CVWBox2d(11, 12, 3, 4).Record());
    VWRemoveChild(group, child, 1);
    EXPECT_EQ(group->GetNumChildren(), 0);
    // Removal adds one more invalidation, even though the child was already hidden.
    EXPECT_EQ(viewer.m_invalidations.size(), 3u);
    child->Release();
    group->Release();
    layer->Release();
}

TEST(ObjectTree, FindersWalkTheTree)
{
    TestViewer viewer;
    auto* layer = new CVWLayer(&viewer, nullptr);
    auto* group = new TestBox({0, 0, 50, 50});
    layer->AppendChild(group);
    CKQVWObject* found = VWFindDescendant(group, CLSID_CKQVWLayer, -1);
    EXPECT_EQ(found, nullptr);
    // The last argument limits how far the search goes: 1 reaches the parent, while 0 looks at the
    // starting object alone. So the same search with 0 finds nothing, and a search from the layer
    // with 0 finds the layer itself.
    found = VWFindAncestor(group, CLSID_CKQVWLayer, 1);
    EXPECT_EQ(found, layer);
    found->Release();
    EXPECT_EQ(VWFindAncestor(group, CLSID_CKQVWLayer, 0), nullptr);
    found = VWFindDescendant(layer, CLSID_CKQVWObject, 0);
    EXPECT_EQ(found, layer);
    found->Release();
    IViewer* face = nullptr;
    EXPECT_EQ(VWViewerFromObject(group, IID_IViewer, reinterpret_cast<void**>(&face)), S_OK);
    EXPECT_EQ(face, &viewer);
    face->Release();
    auto* loose = new TestBox({0, 0, 1, 1});
    EXPECT_EQ(VWViewerFromObject(loose, IID_IViewer, reinterpret_cast<void**>(&face)), E_FAIL);
    // face still held the viewer from the earlier call; a failed lookup must clear it, so that no
    // caller goes on with a stale pointer.
    EXPECT_EQ(face, nullptr);
    loose->Release();
    group->Release();
    layer->Release();
}
