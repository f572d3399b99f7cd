// The alignment system on a real viewer: ruler steps and ticks, guides
// dragged out of a ruler and dropped back on it, locking, and the guide
// positions tools read.
#include "overlay_helpers.h"
#include "test_objects.h"

#include <glaver/alignment.h>
#include <glaver/viewer.h>

#include <kestral/threads.h>

#include <gtest/gtest.h>

namespace {

struct Aligned {
    Aligned()
    {
        KQInitMainThreadId();
        viewer = new CKQViewer();
        viewer->SetFrameSize({128, 72}, {128, 72});
        viewer->SetSquarePixels(true);
        viewer->Resize({128, 72});
        system = new CAlignmentSystem(viewer);
        system->SetColor(0x00FF00);
        // User units on view pixels one to one (no flip), so positions read plainly.
        system->GetLayer()->SetUserToView(TestScaleTranslate(1, 1, 0, 0));
        surface.GiveDirect(32, 0);
    }
    ~Aligned()
    {
        system->Release();
        viewer->Detach();
        viewer->Release();
    }
    HRESULT Pen(REFGUID kind, double x, double y)
    {
        tagVWPENEVENT event = TestPenAt(kind, x, y);
        event.button = kind == VWEVENT_PENMOVE ? 0 : 1;
        return system->GetLayer()->PenEvent(&event);
    }
    std::vector<double> Positions(int kind) const
    {
        tagVWGUIDELINESINFO record{};
        EXPECT_EQ(system->GetGuidePositions(kind, 0, &record), S_OK);
        std::vector<double> out(record.positions, record.positions + record.count);
        EXPECT_NE(record.positions, nullptr);
        CoTaskMemFree(record.positions);
        return out;
    }
    DWORD At(LONG x, LONG y) const { return DirectPixel(surface, x, y); }
    CKQViewer* viewer;
    CAlignmentSystem* system;
    TestSurface surface{128, 72, {{0, 0}, {128, 72}}};
};

} // namespace

TEST(AlignmentRulers, StepsFollowTheScale)
{
    EXPECT_DOUBLE_EQ(CRulerUIObject::MajorStep(40), 54); // 18 * ceil(40 / 18)
    EXPECT_DOUBLE_EQ(CRulerUIObject::MajorStep(5), 18);
    EXPECT_DOUBLE_EQ(CRulerUIObject::MajorStep(18), 18);
    EXPECT_EQ(CRulerUIObject::MinorDivisor(40), 6); // b = 8: minor ticks every 6.67 units
    EXPECT_EQ(CRulerUIObject::MinorDivisor(18), 2);
    EXPECT_EQ(CRulerUIObject::MinorDivisor(100), 18);
    EXPECT_EQ(CRulerUIObject::MinorDivisor(5), 1);
}

TEST(AlignmentRulers, TicksAreXoredAlongTheTopEdge)
{
    Aligned a;
    CRulerUIObject* ruler = a.system->GetRuler(0);
    std::vector<double> major, minor;
    ruler->TickPositions(&major, &minor);
    ASSERT_GE(major.size(), 2u);
    EXPECT_DOUBLE_EQ(major[0] - major[1], 18);
    EXPECT_DOUBLE_EQ(major.back(), 18);
    ASSERT_FALSE(minor.empty());
    EXPECT_DOUBLE_EQ(minor[0], 135); // halfway between the first two major ticks past the edge
    ruler->OnRender(&a.surface);
    EXPECT_EQ(a.At(126, 5), 0x00FF00u);  // a major tick
    EXPECT_EQ(a.At(126, 10), 0x00FF00u);
    EXPECT_EQ(a.At(117, 4), 0x00FF00u);  // a minor tick, shorter
    EXPECT_EQ(a.At(117, 8), 0u);
    EXPECT_EQ(a.At(50, 0), 0x00FF00u);   // the base line
    EXPECT_EQ(a.At(5, 0), 0u);           // not in the corner
    EXPECT_TRUE(ruler->Hit({50, 5}));
    EXPECT_FALSE(ruler->Hit({50, 20}));
    EXPECT_TRUE(a.system->GetRuler(1)->Hit({5, 50}));
}

TEST(AlignmentGuides, AGuideDraggedOutOfARulerIsRecordedAndDroppedBackIsRemoved)
{
    Aligned a;
    EXPECT_EQ(a.Pen(VWEVENT_PENDOWN, 50, 5), S_OK); // on the horizontal ruler
    ASSERT_EQ(a.system->GetGuideCount(VWGUIDE_HORIZONTAL), 1);
    EXPECT_TRUE(a.system->GetLayer()->IsDragging());
    CGuideLineUIObject* guide = a.system->GetGuide(VWGUIDE_HORIZONTAL, 0);
    EXPECT_EQ(guide->GetCursor({0, 0}), VWSystemCursor(VW_IDC_SIZENS));
    a.Pen(VWEVENT_PENMOVE, 50, 40);
    EXPECT_DOUBLE_EQ(guide->GetPosition(), 40);
    EXPECT_TRUE((guide->GetFrom() == tagVWPOINT2D{0, 40}));
    EXPECT_TRUE((guide->GetTo() == tagVWPOINT2D{128, 40}));
    a.Pen(VWEVENT_PENUP, 50, 40);
    EXPECT_FALSE(a.system->GetLayer()->IsDragging());
    EXPECT_EQ(a.Positions(VWGUIDE_HORIZONTAL), std::vector<double>{40});

    // Drawn as an XOR line across the view.
    guide->OnRender(&a.surface);
    EXPECT_EQ(a.At(64, 40), 0x00FF00u);

    // Dropped on the vertical ruler it stays; on its own ruler it goes.
    a.Pen(VWEVENT_PENDOWN, 64, 40);
    a.Pen(VWEVENT_PENMOVE, 5, 50);
    a.Pen(VWEVENT_PENUP, 5, 50);
    EXPECT_EQ(a.system->GetGuideCount(VWGUIDE_HORIZONTAL), 1);
    a.Pen(VWEVENT_PENDOWN, 64, 50);
    a.Pen(VWEVENT_PENMOVE, 64, 4);
    a.Pen(VWEVENT_PENUP, 64, 4);
    EXPECT_EQ(a.system->GetGuideCount(VWGUIDE_HORIZONTAL), 0);
    EXPECT_TRUE(a.Positions(VWGUIDE_HORIZONTAL).empty()); // a valid, empty array
    EXPECT_EQ(a.system->GetLayer()->GetNumChildren(), 2);  // the rulers
}

TEST(AlignmentGuides, LockedGuidesStartNoDragAndKeepTheirCursor)
{
    Aligned a;
    CGuideLineUIObject* made = a.system->CreateGuide(30, VWGUIDE_VERTICAL);
    ASSERT_NE(made, nullptr);
    made->Release();
    CGuideLineUIObject* guide = a.system->GetGuide(VWGUIDE_VERTICAL, 0);
    EXPECT_TRUE((guide->GetFrom() == tagVWPOINT2D{30, 72}));
    a.system->Lock(TRUE);
    EXPECT_EQ(a.Pen(VWEVENT_PENDOWN, 30, 40), S_FALSE);
    EXPECT_FALSE(a.system->GetLayer()->IsDragging());
    EXPECT_EQ(guide->GetCursor({30, 40}), nullptr);
    a.system->Lock(FALSE);
    EXPECT_EQ(a.Pen(VWEVENT_PENDOWN, 30, 40), S_OK);
    EXPECT_EQ(guide->GetCursor({30, 40}), VWSystemCursor(VW_IDC_SIZEWE));
    a.Pen(VWEVENT_PENMOVE, 70, 40);
    a.Pen(VWEVENT_PENUP, 70, 40);
    EXPECT_EQ(a.Positions(VWGUIDE_VERTICAL), std::vector<double>{70});
}

TEST(AlignmentGuides, RemovingAllKeepsTheRulersAndColoursFollowTheSystem)
{
    Aligned a;
    for (double y : {20.0, 30.0}) {
        CGuideLineUIObject* g = a.system->CreateGuide(y, VWGUIDE_HORIZONTAL);
        ASSERT_NE(g, nullptr);
        g->Release();
    }
    EXPECT_EQ(a.system->CreateGuide(5, 7), nullptr); // no such kind
    EXPECT_EQ(a.Positions(VWGUIDE_HORIZONTAL), (std::vector<double>{20, 30}));
    a.system->SetColor(0x0000FF);
    a.system->GetGuide(VWGUIDE_HORIZONTAL, 1)->OnRender(&a.surface);
    EXPECT_EQ(a.At(64, 30), 0xFF0000u);
    a.system->RemoveAllGuides();
    EXPECT_EQ(a.system->GetGuideCount(VWGUIDE_HORIZONTAL), 0);
    EXPECT_EQ(a.system->GetLayer()->GetNumChildren(), 2);
    a.system->Show(FALSE);
    EXPECT_TRUE(a.system->GetLayer()->GetAttributes(VWATTR_HIDDEN));
    EXPECT_EQ(a.Pen(VWEVENT_PENDOWN, 50, 5), S_FALSE); // hidden: no guide comes out
    EXPECT_EQ(a.system->GetGuideCount(VWGUIDE_HORIZONTAL), 0);
}

TEST(AlignmentGuides, WithoutAViewerTheSystemIsInert)
{
    CAlignmentSystem system(nullptr);
    EXPECT_EQ(system.GetLayer(), nullptr);
    EXPECT_EQ(system.CreateGuide(10, VWGUIDE_HORIZONTAL), nullptr);
    tagVWGUIDELINESINFO record{};
    EXPECT_EQ(system.GetGuidePositions(VWGUIDE_HORIZONTAL, 1, &record), S_OK);
    EXPECT_EQ(record.count, 0u);
    EXPECT_EQ(record.flag, 1u);
    CoTaskMemFree(record.positions);
    system.AddRef(); // a stack object: never the last release
}

TEST(AlignmentGuides, TheViewerHandsTheGuidePositionsToTools)
{
    Aligned a;
    // Without an alignment system under the root: an empty answer.
    tagVWINFO* none = vwGetInfo(a.viewer, VWINFO_GUIDELINES1);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(static_cast<tagVWGUIDELINESINFO*>(none)->count, 0u);
    vwReleaseInfo(none);
    ASSERT_EQ(a.viewer->OnCreate(), S_OK);
    CKQVWObject* root = a.viewer->GetRootObject();
    ASSERT_NE(root, nullptr);
    // The guides of the system the viewer built under its root.
    auto* own = static_cast<CAlignmentSystem*>(VWFindDescendant(root, CLSID_CAlignmentSystem, -1));
    root->Release();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, a.system);
    CGuideLineUIObject* guide = own->CreateGuide(12.5, VWGUIDE_VERTICAL);
    ASSERT_NE(guide, nullptr);
    guide->Release();
    // A system outside the tree is not asked.
    CGuideLineUIObject* stray = a.system->CreateGuide(40, VWGUIDE_VERTICAL);
    ASSERT_NE(stray, nullptr);
    stray->Release();
    tagVWINFO* block = vwGetInfo(a.viewer, VWINFO_GUIDELINES2);
    ASSERT_NE(block, nullptr);
    auto* lines = static_cast<tagVWGUIDELINESINFO*>(block);
    EXPECT_EQ(lines->count, 1u);
    if (lines->count == 1) {
        EXPECT_DOUBLE_EQ(lines->positions[0], 12.5);
    }
    vwReleaseInfo(block);
    own->Release();
}
