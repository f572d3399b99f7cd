// Searches and span edits of data-alias arrays.
#include <corbel/alias_enumerator.h>
#include <corbel/data_alias.h>
#include <corbel/frame_rate_conversion.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace data_alias_edits_test {

// Marks an alias without a source time. NaN compares unequal even to itself, so checks need
// std::isnan instead of an equality test.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// {C0DE0110-0000-4000-8000-000000000001}
DEFINE_GUID(kData, 0xC0DE0110, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
// {C0DE0110-0000-4000-8000-000000000002}
DEFINE_GUID(kOther, 0xC0DE0110, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);

// Aliases go in one at a time through AddAlias, which joins contiguous neighbours, so the array
// can hold fewer entries than the list given.
CKQDataAliasArray Of(std::initializer_list<tagKQGRAPHDATAALIAS> aliases)
{
    CKQDataAliasArray out;
    for (const auto& a : aliases)
        out.AddAlias(a);
    return out;
}

// start, stop, source (NaN for none)
struct Expect {
    double start, stop, source;
};

// Compares times and sources but not content ids; tests that care about content check idContent
// themselves.
void ExpectAliases(const CKQDataAliasArray& got, const std::vector<Expect>& want)
{
    // A wrong count leaves this helper at once, so the loop does not index past the shorter list.
    // The calling test still goes on.
    ASSERT_EQ(got.GetNumAliases(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const tagKQGRAPHDATAALIAS& a = got.GetAlias(static_cast<ULONG>(i));
        EXPECT_NEAR(a.dStart, want[i].start, 1e-12) << i;
        EXPECT_NEAR(a.dStop, want[i].stop, 1e-12) << i;
        // EXPECT_NEAR fails whenever NaN is involved, so a missing source needs its own branch.
        if (std::isnan(want[i].source))
            EXPECT_TRUE(std::isnan(a.dSource)) << i;
        else
            EXPECT_NEAR(a.dSource, want[i].source, 1e-12) << i;
    }
}

TEST(DataAliasEdits, ClearingASpanCutsAndMovesSourceTimes)
{
    struct Case {
        double source;
        CKQSpan clear;
        std::vector<Expect> want;
    };
    // Each case starts from one alias over [0, 4). Clearing [1, 2) with source 10 leaves a right
    // piece that starts at 2, two seconds in, so its source becomes 10 + 2 = 12. Without a source
    // there is nothing to move, and NaN stays.
    const Case cases[] = {
        {10, CKQSpan(1, 2), {{0, 1, 10}, {2, 4, 12}}},
        {kNaN, CKQSpan(1, 2), {{0, 1, kNaN}, {2, 4, kNaN}}},
        {10, CKQSpan(-1, 1), {{1, 4, 11}}},
        {10, CKQSpan(3, 9), {{0, 3, 10}}},
        {10, CKQSpan(-1, 9), {}},
        {10, CKQSpan(2, 2), {{0, 4, 10}}}, // an empty span clears nothing
    };
    for (const Case& c : cases) {
        CKQDataAliasArray array = Of({{0, 4, c.source, kData}});
        // The twin shares the array's list at this point, so the last check of the loop would fail
        // if ClearAliases edited that list in place.
        const CKQDataAliasArray twin(array);
        array.ClearAliases(c.clear);
        ExpectAliases(array, c.want);
        ExpectAliases(twin, {{0, 4, c.source}}); // a shared list is copied before the change
    }
}

TEST(DataAliasEdits, FillsOnlyTheGaps)
{
    CKQDataAliasArray array = Of({{1, 2, kNaN, kOther}});
    // The new source counts from the start of the fill span, not from each gap: the gap at 0 gets
    // source 0 and the gap at 2 gets source 2.
    ASSERT_EQ(array.FillWithNewAlias(CKQSpan(0, 4), 1), S_OK);
    ExpectAliases(array, {{0, 1, 0}, {1, 2, kNaN}, {2, 4, 2}});
    // Both gaps receive the same new content id, which differs from the existing alias and from
    // GUID_NULL.
    EXPECT_EQ(array.GetAlias(0).idContent, array.GetAlias(2).idContent);
    EXPECT_NE(array.GetAlias(0).idContent, kOther);
    EXPECT_NE(array.GetAlias(0).idContent, GUID_NULL);
    EXPECT_EQ(array.GetAlias(1).idContent, kOther);

    // A gap beside a continuing alias merges with it.
    CKQDataAliasArray grows = Of({{0, 1, 0, kData}});
    // This alias maps each time to itself, so the gap from 1 to 3 is filled with source 1. That is
    // where [0, 1) with source 0 leaves off, hence one alias over [0, 3).
    const tagKQGRAPHDATAALIAS same{0, 1, 0, kData};
    ASSERT_EQ(grows.FillWithAlias(CKQSpan(0, 3), &same), S_OK);
    ExpectAliases(grows, {{0, 3, 0}});
    EXPECT_EQ(grows.FillWithAlias(CKQSpan(0, 3), nullptr), E_POINTER);
    // The empty alias carries GUID_NULL, so it can't merge with the kData alias before it and
    // becomes entry 1.
    ASSERT_EQ(grows.FillWithEmptyAlias(CKQSpan(3, 4)), S_OK);
    EXPECT_EQ(grows.GetAlias(1).idContent, GUID_NULL);
}

TEST(DataAliasEdits, ReplacingASpanSplicesTheOthersAliases)
{
    CKQDataAliasArray array = Of({{0, 10, 0, kData}});
    // Source 100 belongs to time -5, so the piece cut at time 2 has source 100 + 7 = 107. The
    // original's right remainder likewise starts at 4 with source 4.
    const CKQDataAliasArray other = Of({{-5, 20, 100, kOther}});
    array.ReplaceAliases(CKQSpan(2, 4), other);
    ExpectAliases(array, {{0, 2, 0}, {2, 4, 107}, {4, 10, 4}});
    // Putting the original back merges the seams again.
    array.ReplaceAliases(CKQSpan(2, 4), Of({{0, 10, 0, kData}}));
    // The restored middle has source 2 at time 2, so both seams run on in time, content and
    // source, and three entries become one.
    ExpectAliases(array, {{0, 10, 0}});
    // A span over everything shares the other's whole list.
    array.ReplaceAliases(CKQSpan(-1, 11), other);
    ExpectAliases(array, {{-5, 20, 100}});
    // Replacing with an empty array just clears the span, leaving the part before 0.
    array.ReplaceAliases(CKQSpan(0, 30), CKQDataAliasArray());
    ExpectAliases(array, {{-5, 0, 100}});
    // The array shared this list after the full replacement, so the later edit must have worked on
    // a copy.
    ExpectAliases(other, {{-5, 20, 100}});
}

TEST(DataAliasEdits, SearchesAndSpans)
{
    const CKQDataAliasArray array = Of({{0, 1, kNaN, kData}, {2, 3, kNaN, kOther}});
    // The result is the first alias that ends after the time. A time in the gap gives the alias
    // behind it, and a time past the end gives the count, 2, which is not a valid index.
    EXPECT_EQ(array.FindIndexFromTime(-1), 0u);
    EXPECT_EQ(array.FindIndexFromTime(0.5), 0u);
    EXPECT_EQ(array.FindIndexFromTime(1.5), 1u);
    EXPECT_EQ(array.FindIndexFromTime(9), 2u);
    EXPECT_EQ(array.FindAlias(0.5), 0u);
    // FindAlias, unlike FindIndexFromTime, reports a gap as not found, with 0xFFFFFFFF.
    EXPECT_EQ(array.FindAlias(1.5), 0xFFFFFFFFu);
    // With a span, the first alias that overlaps it is returned.
    EXPECT_EQ(array.FindAlias(CKQSpan(0.5, 2.5)), 0u);
    EXPECT_EQ(array.FindAlias(CKQSpan(1.2, 1.8)), 0xFFFFFFFFu);
    // The probe lies at quite another time, yet it matches entry 1: without source times, equal
    // content is enough.
    const tagKQGRAPHDATAALIAS probe{9, 10, kNaN, kOther};
    EXPECT_EQ(array.FindAlias(&probe), 1u);
    EXPECT_EQ(array.FindAlias(static_cast<const tagKQGRAPHDATAALIAS*>(nullptr)), 0xFFFFFFFFu);
    // The covering span runs from first start to last stop and includes the gap.
    EXPECT_EQ(array.GetAliasesSpan(), CKQSpan(0, 3));
    CKQDataAliasArray named;
    EXPECT_EQ(array.GetAliases(kOther, named), S_OK);
    ExpectAliases(named, {{2, 3, kNaN}});
    EXPECT_EQ(array.GetAliases(GUID_NULL, named), S_FALSE);
    CKQDataAliasArray cut;
    // Aliases that reach over the span's edges are clipped to it.
    array.GetAliases(CKQSpan(0.5, 2.5), cut);
    ExpectAliases(cut, {{0.5, 1, kNaN}, {2, 2.5, kNaN}});
}

TEST(DataAliasEdits, SnapsMovesAndScales)
{
    CKQDataAliasArray array = Of({{0.01, 0.5, 1.0, kData}, {0.5, 0.99, 3.0, kOther}});
    // At 25 per second the grid step is 0.04. The shared edge 0.5 is 12.5 steps and goes to 13, or
    // 0.52, for both aliases, so they still touch. Sources move with their starts: 1.0 - 0.01 =
    // 0.99 and 3.0 + 0.02 = 3.02.
    array.SnapToBoundaries(25);
    ExpectAliases(array, {{0, 0.52, 0.99}, {0.52, 1.0, 3.02}});
    // Offsetting and scaling change starts and stops but leave the source times as they are.
    array.OffsetAliases(2);
    ExpectAliases(array, {{2, 2.52, 0.99}, {2.52, 3.0, 3.02}});
    // Scale first, then offset: 2.52 * 2 - 4 = 1.04.
    array.TransformAliasSpans(2, -4);
    ExpectAliases(array, {{0, 1.04, 0.99}, {1.04, 2.0, 3.02}});
}

TEST(DataAliasEdits, SingleAliasRelations)
{
    tagKQGRAPHDATAALIAS out{};
    // At time 2, a has reached source 12, which agrees with b, so they share data over [2, 4). The
    // shifted alias says 13 there, so it has no common data despite the same content and times.
    const tagKQGRAPHDATAALIAS a{0, 4, 10, kData}, b{2, 6, 12, kData}, shifted{2, 6, 13, kData};
    ASSERT_TRUE(KQGraphDataAliasesIntersect(&a, &b, &out));
    EXPECT_EQ(out.dStart, 2.0);
    EXPECT_EQ(out.dStop, 4.0);
    EXPECT_EQ(out.dSource, 12.0);
    EXPECT_FALSE(KQGraphDataAliasesIntersect(&a, &shifted, nullptr));
    const tagKQGRAPHDATAALIAS still{0, 4, kNaN, kData};
    // A missing source does not match a defined one.
    EXPECT_FALSE(KQGraphDataAliasesIntersect(&a, &still, nullptr));

    // Constant means a single content with no source times. Gaps are allowed, and an empty array
    // qualifies.
    EXPECT_TRUE(KQGraphDataAliasesAreConstant(CKQDataAliasArray()));
    EXPECT_TRUE(KQGraphDataAliasesAreConstant(Of({{0, 1, kNaN, kData}, {2, 3, kNaN, kData}})));
    EXPECT_FALSE(KQGraphDataAliasesAreConstant(Of({{0, 1, kNaN, kData}, {2, 3, kNaN, kOther}})));
    EXPECT_FALSE(KQGraphDataAliasesAreConstant(Of({{0, 1, 0, kData}})));

    // The old source time 1 becomes the start, the length of 2 is kept and the source becomes 0.
    // Without a source, the start simply becomes 0.
    CKQGraphDataAlias moved(5, 7, 1, kData);
    moved.Normalize();
    EXPECT_TRUE((moved == tagKQGRAPHDATAALIAS{1, 3, 0, kData}));
    CKQGraphDataAlias timeless(5, 7, kNaN, kData);
    timeless.Normalize();
    // The comparison must treat two missing sources as equal, which a plain == on the doubles
    // would not.
    EXPECT_TRUE((timeless == tagKQGRAPHDATAALIAS{0, 2, kNaN, kData}));
    EXPECT_TRUE((timeless != tagKQGRAPHDATAALIAS{0, 2, 0, kData}));
}

TEST(DataAliasEdits, EnumeratorsWalkAndShareTheirList)
{
    // Created with one reference, which the last Release of the test gives back.
    auto* e = new CKQEnumDataAliases(Of({{0, 1, kNaN, kData}, {2, 3, kNaN, kOther}, {4, 5, kNaN, kData}}));
    tagKQGRAPHDATAALIAS got[3] = {};
    ULONG fetched = 0;
    EXPECT_EQ(e->Next(2, got, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(got[1].idContent, kOther);
    // One alias is left for a request of two, so it is delivered and counted, but the result is
    // S_FALSE.
    EXPECT_EQ(e->Next(2, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(got[0].dStart, 4.0);
    // The fetched count may be left out only when a single alias is asked for; with two, the
    // caller couldn't tell how many arrived.
    EXPECT_EQ(e->Next(2, got, nullptr), E_POINTER);
    EXPECT_EQ(e->Next(1, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(e->Reset(), S_OK);
    EXPECT_EQ(e->Skip(0), S_OK);
    // The cursor now stands on the third alias, the one starting at 4, which the clone should
    // return next.
    EXPECT_EQ(e->Skip(2), S_OK);
    IKQEnumGraphDataAliases* clone = nullptr;
    ASSERT_EQ(e->Clone(&clone), S_OK);
    EXPECT_EQ(clone->Next(1, got, nullptr), S_OK); // the clone keeps the cursor
    EXPECT_EQ(got[0].dStart, 4.0);
    EXPECT_EQ(e->Skip(5), S_FALSE);
    EXPECT_EQ(e->Clone(nullptr), E_POINTER);

    // Offsetting one enumerator leaves the shared list of the other alone.
    ASSERT_EQ(clone->Offset(10), S_OK);
    // Both arrays are read from index 0, whatever the cursors of the enumerators are.
    const CKQDataAliasArray fromClone = CKQEnumDataAliases::ArrayOf(clone);
    const CKQDataAliasArray fromFirst = CKQEnumDataAliases::ArrayOf(e);
    EXPECT_EQ(fromClone.GetAlias(0).dStart, 10.0);
    EXPECT_EQ(fromFirst.GetAlias(0).dStart, 0.0);
    EXPECT_TRUE(fromFirst.SharesBlockWith(*e));
    EXPECT_EQ(CKQEnumDataAliases::ArrayOf(nullptr).GetNumAliases(), 0u);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(clone->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    // The remaining 1 is the clone's own reference, which shows that both pointers count on the
    // same object.
    EXPECT_EQ(unknown->Release(), 1u);
    EXPECT_EQ(clone->Release(), 0u);
    EXPECT_EQ(e->Release(), 0u);
}

TEST(DataAliasEdits, RegionsTriggerMaskAndCompare)
{
    // A region over half of [0, 4) and a gap beyond: the half gets new content, the gap stays.
    CKQDataAliasArray array = Of({{0, 4, 0, kData}});
    CKQRegion region(CKQSpan(2, 6));
    // The triggered half gets source 0 at time 2, where the old alias had source 2, along with a
    // new content id.
    ASSERT_EQ(array.TriggerNewAliases(region, 1), S_OK);
    ExpectAliases(array, {{0, 2, 0}, {2, 4, 0}});
    EXPECT_EQ(array.GetAlias(0).idContent, kData);
    EXPECT_NE(array.GetAlias(1).idContent, kData);
    CKQRegion covered;
    array.GetAliasesRgn(CKQSpan(-1, 10), covered);
    // The region records coverage, not content, so the two touching aliases form one span.
    EXPECT_TRUE(covered == CKQSpan(0, 4));

    // Masking keeps only what the region covers inside the span.
    CKQDataAliasArray masked = Of({{0, 10, kNaN, kData}});
    CKQRegion keep(CKQSpan(1, 2));
    keep |= CKQSpan(5, 6);
    // The mask acts within [0, 8), so the tail from 8 to 10 survives although the region does not
    // cover it.
    masked.MaskAliases(CKQSpan(0, 8), keep);
    ExpectAliases(masked, {{1, 2, kNaN}, {5, 6, kNaN}, {8, 10, kNaN}});
    CKQRegion snapped;
    // Snapping takes in whole aliases: [1.5, 5.5) touches [1, 2) and [5, 6), and both are returned
    // at full length.
    masked.GetSnappedAliasesRgn(CKQRegion(CKQSpan(1.5, 5.5)), snapped);
    EXPECT_EQ(snapped.GetNumSpans(), 2u);
    EXPECT_EQ(snapped.GetBoundingSpan(), CKQSpan(1, 6));

    // The same data split differently agrees; a changed piece is found.
    const CKQDataAliasArray whole = Of({{0, 10, 0, kData}});
    CKQDataAliasArray split;
    // The second piece continues the first in time, content and source, so AddAlias would have
    // joined them; AddAliases keeps the pieces as given.
    const tagKQGRAPHDATAALIAS pieces[] = {{0, 3, 0, kData}, {3, 10, 3, kData}};
    ASSERT_EQ(split.AddAliases(pieces, 2), S_OK);
    EXPECT_EQ(split.GetNumAliases(), 2u); // not merged
    CKQSpan diff;
    // Diff compares what data each time maps to, not the entries, so the extra seam at 3 is no
    // difference.
    EXPECT_EQ(whole.Diff(split, CKQSpan(0, 10), diff), S_OK);
    EXPECT_TRUE(diff.IsEmpty());
    // This copy shares the list of whole until ReplaceAliases changes it, so whole stays fit for
    // the comparison.
    CKQDataAliasArray edited = whole;
    const tagKQGRAPHDATAALIAS other{4, 6, kNaN, kOther};
    edited.ReplaceAliases(CKQSpan(4, 6), &other);
    whole.Diff(edited, CKQSpan(0, 10), diff);
    EXPECT_EQ(diff, CKQSpan(4, 6));
    CKQRegion where;
    whole.Diff(edited, CKQSpan(0, 10), where);
    EXPECT_TRUE(where == CKQSpan(4, 6));
    // Only one side has aliases: its aliases, not clipped to the span.
    whole.Diff(CKQDataAliasArray(), CKQSpan(2, 3), diff);
    EXPECT_EQ(diff, CKQSpan(0, 10));

    // Adding an array that says all this one does shares its list.
    CKQDataAliasArray part = Of({{2, 3, 2, kData}});
    // The part has source 2 at time 2, just as whole does, so it adds nothing and the larger list
    // can be taken over.
    ASSERT_EQ(part.AddAliases(whole), S_OK);
    EXPECT_TRUE(part.SharesBlockWith(whole));
    EXPECT_EQ(split.AddAliases(nullptr, 1), E_POINTER);
    // The count is refused before the two-element array could be read past its end.
    EXPECT_EQ(split.AddAliases(pieces, 0x80000000u), E_FAIL);
}

TEST(DataAliasEdits, FrameRateConversionsRoundTrip)
{
    const CKQTime film(KQTF_USER_UNITS, 0.0, 24.0);
    CKQDataAliasArray array = Of({{0, 1, 0.5, kData}, {1, 2, kNaN, kOther}});
    const CKQDataAliasArray before = array;
    // One second at 24 per second is 24 frames, or 24 / 25 = 0.96 seconds at 25. Starts and stops
    // are scaled and then moved by 10, giving 10.96 and 11.92; sources are just scaled, 0.5 to
    // 0.48.
    ASSERT_EQ(array.ConvertToDestFR(KQFRCNV_KEEP_UNITS, CKQTime::Zero, film, 25.0, 10.0), S_OK);
    ExpectAliases(array, {{10, 10.96, 0.48}, {10.96, 11.92, kNaN}});
    // The way back takes off the offset before scaling: (10.96 - 10) * 25 / 24 = 1.
    ASSERT_EQ(array.ConvertToSrcFR(KQFRCNV_KEEP_UNITS, CKQTime::Zero, film, 25.0, 10.0), S_OK);
    ExpectAliases(array, {{0, 1, 0.5}, {1, 2, kNaN}});
    // A rate that is not a positive number changes nothing.
    EXPECT_EQ(array.ConvertToDestFR(KQFRCNV_KEEP_UNITS, CKQTime::Zero, film, 0.0, 1.0), E_INVALIDARG);
    ExpectAliases(array, {{0, 1, 0.5}, {1, 2, kNaN}});
    // This copy was taken before the conversions and must not have followed them.
    ExpectAliases(before, {{0, 1, 0.5}, {1, 2, kNaN}});
}

} // namespace data_alias_edits_test
