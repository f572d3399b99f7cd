/*
 * Checks the two box collections behind IEnumVWBOX2D: a list that keeps boxes as given, and a
 * region set that widens them to whole cells and merges them. Each test makes its collections by
 * class id through Make and reads them back with AllBoxes. Since reading moves the enumeration
 * position, the test of Next, Skip and Clone uses those calls directly before it reads whole
 * lists.
 */
#include <glaver/box_list.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

namespace {

using BoxTuple = std::tuple<double, double, double, double>;

// Rewinds first, so the result does not depend on earlier reads, and leaves the position at the
// end. Boxes are fetched singly, so the first answer other than S_OK ends the loop with nothing
// left over.
std::vector<BoxTuple> AllBoxes(IEnumVWBOX2D* boxes)
{
    std::vector<BoxTuple> all;
    boxes->Reset();
    tagVWBOX2D b;
    ULONG fetched = 0;
    while (boxes->Next(1, &b, &fetched) == S_OK)
        all.emplace_back(b.pos.x, b.pos.y, b.size.cx, b.size.cy);
    return all;
}

// Takes a copy, so sorting does not touch the caller's vector.
std::vector<BoxTuple> Sorted(std::vector<BoxTuple> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

platform::ComPtr<IEnumVWBOX2D> Make(REFCLSID clsid)
{
    platform::ComPtr<IEnumVWBOX2D> boxes;
    EXPECT_EQ(VWCreateEnumVWBOX2D(clsid, boxes.put()), S_OK);
    return boxes;
}

TEST(BoxList, ListKeepsBoxesAsAddedAndRegionSetSnapsToItsQuantum)
{
    const tagVWBOX2D a{{0.5, 0.5}, {1, 1}}, b{{1, 1}, {2, 2}};
    auto list = Make(CLSID_CListVWBOX2D);
    auto set = Make(CLSID_CEnumVWBOX2D);
    for (IEnumVWBOX2D* boxes : {list.get(), set.get()}) {
        EXPECT_EQ(boxes->AddBox(&a), S_OK);
        EXPECT_EQ(boxes->AddBox(&b), S_OK);
    }
    EXPECT_EQ(AllBoxes(list.get()), (std::vector<BoxTuple>{{0.5, 0.5, 1, 1}, {1, 1, 2, 2}}));
    // Both fall into the same 8-pixel cell.
    EXPECT_EQ(AllBoxes(set.get()), (std::vector<BoxTuple>{{0, 0, 8, 8}}));

    // Two disjoint cells and one overlapping them: compared as sets.
    auto cells = Make(CLSID_CEnumVWBOX2D);
    // The boxes span x 1 to 3 and 17 to 19, which widen to the cells 0 to 8 and 16 to 24. The gap
    // keeps them apart, and sorting keeps the check free of the order they come in.
    for (const tagVWBOX2D& box : {tagVWBOX2D{{1, 1}, {2, 2}}, tagVWBOX2D{{17, 1}, {2, 2}}})
        cells->AddBox(&box);
    EXPECT_EQ(Sorted(AllBoxes(cells.get())), (std::vector<BoxTuple>{{0, 0, 8, 8}, {16, 0, 8, 8}}));
    // Spans x 9 to 11 and so fills the cell 8 to 16, which joins the other two into one box 24
    // wide.
    const tagVWBOX2D bridge{{9, 1}, {2, 2}};
    cells->AddBox(&bridge);
    EXPECT_EQ(AllBoxes(cells.get()), (std::vector<BoxTuple>{{0, 0, 24, 8}}));
    tagVWBOX2D bounds;
    EXPECT_EQ(cells->GetBoundingBox(&bounds), S_OK);
    EXPECT_EQ(BoxTuple(bounds.pos.x, bounds.pos.y, bounds.size.cx, bounds.size.cy), BoxTuple(0, 0, 24, 8));
}

TEST(BoxList, RegionSetSnapsInPixelsAtItsPixelsPerUnit)
{
    CEnumVWBOX2D* raw = nullptr;
    ASSERT_EQ(CEnumVWBOX2D::CreateInstance(&raw), S_OK);
    platform::ComPtr<IEnumVWBOX2D> set;
    // Takes over the reference from CreateInstance without adding one; raw stays usable for the
    // calls the interface lacks as long as set lives.
    set.attach(raw);
    // The negative scale counts by its size: the expected box has positive coordinates, worked out
    // with 4 pixels per unit.
    raw->SetPixelsPerUnit({-4, 2});
    raw->SetQuantize({8, 8});
    // x: 1.1 units = 4.4 px -> [0, 8) px = [0, 2) units; y: 3 units = 6 px -> [0, 8) px -> [0, 4).
    const tagVWBOX2D box{{1.1, 3}, {0.5, 0.5}};
    raw->Union(&box);
    EXPECT_EQ(AllBoxes(set.get()), (std::vector<BoxTuple>{{0, 0, 2, 4}}));
    EXPECT_EQ(raw->GetNumBoxes(), 1);

    // Beyond the region's range the coordinates clamp instead of wrapping.
    raw->RemoveAllBoxes();
    raw->SetPixelsPerUnit({1, 1});
    const tagVWBOX2D huge{{-1e12, 0}, {2e12, 8}};
    raw->Union(&huge);
    EXPECT_EQ(AllBoxes(set.get()), (std::vector<BoxTuple>{{-134217728, 0, 134217727.0 + 134217728.0, 8}}));
}

TEST(BoxList, OffsetMovesEveryBoxOfBothClasses)
{
    const tagVWBOX2D box{{0, 0}, {8, 8}};
    // The shift is not a multiple of the 8-pixel cell, so an expected x of 10 also shows that the
    // region set does not snap again after a move.
    const tagVWSIZE2D shift{10, 0};
    for (const CLSID& clsid : {CLSID_CListVWBOX2D, CLSID_CEnumVWBOX2D}) {
        auto boxes = Make(clsid);
        boxes->AddBox(&box);
        EXPECT_EQ(boxes->Offset(&shift), S_OK);
        EXPECT_EQ(AllBoxes(boxes.get()).front(), BoxTuple(10, 0, 8, 8));
    }
    // A box added after the offset comes back where it was added.
    auto list = Make(CLSID_CListVWBOX2D);
    list->Offset(&shift);
    list->AddBox(&box);
    EXPECT_EQ(AllBoxes(list.get()), (std::vector<BoxTuple>{{0, 0, 8, 8}}));
    tagVWBOX2D bounds;
    auto empty = Make(CLSID_CListVWBOX2D);
    // The offset is kept even with no boxes: the empty bounds below lie at x 10.
    empty->Offset(&shift);
    empty->GetBoundingBox(&bounds);
    EXPECT_EQ(BoxTuple(bounds.pos.x, bounds.pos.y, bounds.size.cx, bounds.size.cy), BoxTuple(10, 0, 0, 0));
}

TEST(BoxList, EnumerationAnswersAndArguments)
{
    auto list = Make(CLSID_CListVWBOX2D);
    tagVWBOX2D boxes[3];
    ULONG fetched = 99;
    EXPECT_EQ(list->Next(2, boxes, nullptr), E_INVALIDARG);
    EXPECT_EQ(list->Next(0, boxes, &fetched), E_INVALIDARG);
    EXPECT_EQ(list->Next(1, nullptr, &fetched), E_INVALIDARG);
    // The count may be left out only when a single box is asked for. This call passes the argument
    // check and answers S_FALSE because the list is empty.
    EXPECT_EQ(list->Next(1, boxes, nullptr), S_FALSE);
    EXPECT_EQ(list->AddBox(nullptr), E_POINTER);
    EXPECT_EQ(list->Offset(nullptr), E_POINTER);
    EXPECT_EQ(list->GetBoundingBox(nullptr), E_POINTER);
    EXPECT_EQ(list->Clone(nullptr), E_POINTER);

    for (double x : {0.0, 1.0, 2.0}) {
        const tagVWBOX2D b{{x, 0}, {1, 1}};
        list->AddBox(&b);
    }
    EXPECT_EQ(list->Skip(0), S_OK);
    // Passes the box at x 0. The clone made next starts from the same position, so its request for
    // three boxes finds only those at 1 and 2.
    EXPECT_EQ(list->Skip(1), S_OK);
    platform::ComPtr<IEnumVWBOX2D> clone;
    ASSERT_EQ(list->Clone(clone.put()), S_OK);
    EXPECT_EQ(clone->Next(3, boxes, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(boxes[0].pos.x, 1.0);
    // Reading the clone did not move the list, which still has two boxes ahead. Skipping five runs
    // to the end, so the following Next fetches none.
    EXPECT_EQ(list->Skip(5), S_FALSE);
    EXPECT_EQ(list->Next(1, boxes, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    // An empty box is ignored; a list copies another's boxes as they come.
    const tagVWBOX2D empty{{5, 5}, {0, 3}};
    EXPECT_EQ(list->AddBox(&empty), S_OK);
    auto copy = Make(CLSID_CListVWBOX2D);
    EXPECT_EQ(copy->AddRgn(list.get()), S_OK);
    EXPECT_EQ(AllBoxes(copy.get()), (std::vector<BoxTuple>{{0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1}}));
    // The index counts from 0, so this takes out the box at x 1. The cast holds because copy was
    // made with the list's class id.
    static_cast<CListVWBOX2D*>(copy.get())->RemoveBox(1);
    EXPECT_EQ(AllBoxes(copy.get()), (std::vector<BoxTuple>{{0, 0, 1, 1}, {2, 0, 1, 1}}));

    // Starts as a non-null pointer so that the check below can see it cleared on failure. It holds
    // no reference of its own, so none is lost.
    IEnumVWBOX2D* out = list.get();
    EXPECT_EQ(VWCreateEnumVWBOX2D(IID_IEnumVWBOX2D, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(VWCreateEnumVWBOX2D(CLSID_CListVWBOX2D, nullptr), E_POINTER);
}

} // namespace
