// Data aliases: the covering span, contiguity, snapping to the tolerance
// grid, the persisted block and equality of blocks.
#include "stream_test_support.h"

#include <corbel/data_alias.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using corbel_test::Bytes;
using platform::ComPtr;

namespace {

// An alias with this source time has none. It equals nothing, itself included, so the tests look
// for it with std::isnan.
constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();
// The two ids differ in their first field alone, so telling them apart depends on that field being
// compared.
const GUID kRed = {0x11111111, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
const GUID kBlue = {0x22222222, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

tagKQGRAPHDATAALIAS Alias(double start, double stop, double source, const GUID& content)
{
    return {start, stop, source, content};
}

// The aliases go in out of time order so that tests can check the sorting. The two kRed ones have
// a gap between them and stay separate, leaving three entries: [0, 1.5), [2, 3) and [4, 5).
CKQDataAliasArray Three()
{
    CKQDataAliasArray array;
    // EXPECT is used because the fatal ASSERT macros of GoogleTest need a function that returns
    // void.
    EXPECT_EQ(array.AddAlias(Alias(4.0, 5.0, kUndefined, kRed)), S_OK);
    EXPECT_EQ(array.AddAlias(Alias(0.0, 1.5, 10.0, kBlue)), S_OK);
    EXPECT_EQ(array.AddAlias(Alias(2.0, 3.0, kUndefined, kRed)), S_OK);
    return array;
}

TEST(DataAliases, SpanOfTheAliases)
{
    CKQDataAliasArray empty;
    // Starting from a non-empty span proves that GetSpan writes its result for an empty array too,
    // instead of leaving the argument alone.
    CKQSpan span(7.0, 8.0);
    empty.GetSpan(&span);
    EXPECT_EQ(span.GetStart(), 0.0);
    EXPECT_EQ(span.GetStop(), 0.0);

    CKQDataAliasArray one;
    ASSERT_EQ(one.AddAlias(Alias(1.25, 2.5, kUndefined, kRed)), S_OK);
    one.GetSpan(&span);
    EXPECT_EQ(static_cast<double>(span.GetStart()), 1.25);
    EXPECT_EQ(static_cast<double>(span.GetStop()), 2.5);

    const CKQDataAliasArray three = Three();
    ASSERT_EQ(three.GetNumAliases(), 3u);
    three.GetSpan(&span);
    // The span runs from the first start to the last stop, across the gaps.
    EXPECT_EQ(static_cast<double>(span.GetStart()), 0.0);
    EXPECT_EQ(static_cast<double>(span.GetStop()), 5.0);
    EXPECT_EQ(three.GetAlias(1).dStart, 2.0); // kept in start order

    // Past the end, and on an empty array, comes the empty alias, never memory
    // behind the list.
    const CKQDataAliasArray* arrays[] = {&three, &empty};
    for (const CKQDataAliasArray* array : arrays) {
        // The count used as an index is one past the last entry, and for the empty array it is
        // index 0.
        const tagKQGRAPHDATAALIAS& none = array->GetAlias(array->GetNumAliases());
        EXPECT_EQ(none.idContent, GUID_NULL);
        EXPECT_EQ(none.dStart, none.dStop);
        EXPECT_TRUE(std::isnan(none.dSource));
    }
}

TEST(DataAliases, Contiguity)
{
    struct Case {
        tagKQGRAPHDATAALIAS first, second;
        bool contiguous;
    };
    // Two aliases are contiguous when content matches, the edges meet within a tolerance and the
    // source runs on. A gap of 0.5e-9 still counts as meeting, 2e-9 does not. With source 5 over
    // one second the next must start at 6; 5 again would repeat data.
    const Case cases[] = {
        {Alias(0, 1, kUndefined, kRed), Alias(1, 2, kUndefined, kRed), true},
        {Alias(0, 1, kUndefined, kRed), Alias(1 + 0.5e-9, 2, kUndefined, kRed), true},
        {Alias(0, 1, kUndefined, kRed), Alias(1 + 2e-9, 2, kUndefined, kRed), false}, // a gap
        {Alias(0, 1, kUndefined, kRed), Alias(1, 2, kUndefined, kBlue), false},       // other content
        {Alias(0, 1, 5.0, kRed), Alias(1, 2, kUndefined, kRed), false},               // source on one side only
        {Alias(0, 1, kUndefined, kRed), Alias(1, 2, 6.0, kRed), false},
        {Alias(0, 1, 5.0, kRed), Alias(1, 2, 6.0, kRed), true}, // the source runs on
        {Alias(0, 1, 5.0, kRed), Alias(1, 2, 5.0, kRed), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KQAreDataAliasesContiguous(&c.first, &c.second), c.contiguous)
            << c.first.dStop << " " << c.second.dStart << " " << c.first.dSource << " " << c.second.dSource;
}

TEST(DataAliases, AddingExtendsAndJoinsNeighbours)
{
    CKQDataAliasArray array;
    ASSERT_EQ(array.AddAlias(Alias(0, 1, kUndefined, kRed)), S_OK);
    ASSERT_EQ(array.AddAlias(Alias(2, 3, kUndefined, kRed)), S_OK);
    const CKQDataAliasArray before = array;
    // Copying shares the block; the two part when one of them is changed.
    EXPECT_TRUE(before.SharesBlockWith(array));
    // The missing piece bridges the two into one.
    ASSERT_EQ(array.AddAlias(Alias(1, 2, kUndefined, kRed)), S_OK);
    // The new piece touches both neighbours, so it must join on both sides; joining on one side
    // would leave two entries.
    ASSERT_EQ(array.GetNumAliases(), 1u);
    EXPECT_EQ(array.GetAlias(0).dStop, 3.0);
    // The copy kept its own aliases.
    EXPECT_FALSE(before.SharesBlockWith(array));
    EXPECT_EQ(before.GetNumAliases(), 2u);
    // Emptying one array must not reach the list held by the other.
    array.RemoveAllAliases();
    EXPECT_EQ(array.GetNumAliases(), 0u);
    EXPECT_EQ(before.GetNumAliases(), 2u);
}

TEST(DataAliases, TheBlocksRegionFollowsItsAliases)
{
    // The block is used directly here, on the heap and with its own reference count. The final
    // Release must return 0.
    auto* block = new CKQInternalAliasArray;
    ASSERT_TRUE(block->AddAlias(Alias(0, 1, kUndefined, kRed)));
    ASSERT_TRUE(block->AddAlias(Alias(2, 3, kUndefined, kRed)));
    // This call also builds the cached region, so the next AddAlias has something stale to drop.
    // Without it the test would not exercise the cache.
    ASSERT_EQ(block->GetRegion().GetNumSpans(), 2u);
    EXPECT_EQ(static_cast<double>(block->GetRegion().GetSpan(1).GetStart()), 2.0);
    // A change drops the cached region, so the next one covers the bridge.
    ASSERT_TRUE(block->AddAlias(Alias(1, 2, kUndefined, kBlue)));
    // The kBlue alias can't merge with its kRed neighbours, so there are three aliases but one
    // unbroken span of covered time.
    ASSERT_EQ(block->GetRegion().GetNumSpans(), 1u);
    EXPECT_EQ(static_cast<double>(block->GetRegion().GetSpan(0).GetStop()), 3.0);
    // Dropping the cache by hand loses nothing: the region is rebuilt from the aliases at the next
    // request.
    block->ResetRegion();
    EXPECT_EQ(block->GetRegion().GetNumSpans(), 1u);
    block->RemoveAllAliases();
    EXPECT_TRUE(block->GetRegion().IsEmpty());
    EXPECT_EQ(block->Release(), 0u);
}

TEST(DataAliases, SnappingToTheToleranceGrid)
{
    const double negativeZero = KQSnapDoubleToEpsilon(-0.0);
    EXPECT_EQ(negativeZero, 0.0);
    // -0.0 compares equal to 0.0, so the check above can't tell them apart; the sign bit can. Two
    // zeros with different bits would break any bytewise comparison or hash.
    EXPECT_FALSE(std::signbit(negativeZero));
    for (double tiny : {1e-9, -1e-9, 4e-10, -4e-10, 1e-300})
        EXPECT_FALSE(std::signbit(KQSnapDoubleToEpsilon(tiny))) << tiny;
    // Around zero even a full 1e-9 in either direction becomes 0.
    for (double tiny : {1e-9, -1e-9, 4e-10})
        EXPECT_EQ(KQSnapDoubleToEpsilon(tiny), 0.0) << tiny;
    // Whole numbers must come through exactly, so these are compared without a tolerance.
    for (double whole : {1.0, -3.0, 86400.0})
        EXPECT_EQ(KQSnapDoubleToEpsilon(whole), whole);
    // Values closer than the tolerance get one identity.
    EXPECT_EQ(KQSnapDoubleToEpsilon(0.5 + 0.2e-9), KQSnapDoubleToEpsilon(0.5 - 0.2e-9));
    EXPECT_EQ(KQSnapDoubleToEpsilon(-2.25 + 0.3e-9), KQSnapDoubleToEpsilon(-2.25 - 0.3e-9));
    // Rounding goes to the nearest step of 1e-9: 3.4 steps become 3 here, and 3.6 steps below -0.4
    // become 4. The 1e-15 allows for floating-point error.
    EXPECT_NEAR(KQSnapDoubleToEpsilon(0.4 + 3.4e-9), 0.4 + 3e-9, 1e-15);
    EXPECT_NEAR(KQSnapDoubleToEpsilon(-0.4 - 3.6e-9), -0.4 - 4e-9, 1e-15);
}

TEST(DataAliases, ABlockSavesItsChunkAndLoadsBackEqual)
{
    const CKQDataAliasArray three = Three();
    ULARGE_INTEGER size{};
    ASSERT_EQ(three.GetSizeMax(&size), S_OK);
    // A header of 16 bytes, then 40 per alias: three doubles (24) and a GUID (16). Three aliases
    // make 136.
    EXPECT_EQ(size.QuadPart, 16u + 3u * 40u);

    ComPtr<IStream> stream(corbel_test::MakeStream(), false);
    CKQDataAliasArray saving = three;
    ASSERT_EQ(saving.Save(stream.get(), TRUE), S_OK);
    const Bytes bytes = corbel_test::StreamBytes(stream.get());
    // The maximum is exact here. The body size stored in the header, 0x7C = 124, covers what
    // follows the first 12 bytes: the count (4) and the aliases (120).
    ASSERT_EQ(bytes.size(), size.QuadPart);
    // "DALS", "0100", the body size and the count, little-endian.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 16), corbel_test::Hex("534C4144 30303130 7C000000 03000000"));
    // The first alias: start 0.0, stop 1.5, source 10.0.
    EXPECT_EQ(Bytes(bytes.begin() + 16, bytes.begin() + 40),
              corbel_test::Hex("0000000000000000 000000000000F83F 0000000000002440"));

    ComPtr<IStream> reading(corbel_test::MakeStream(bytes), false);
    CKQDataAliasArray loaded;
    ASSERT_EQ(loaded.Load(reading.get()), S_OK);
    // Equality accepts two missing sources as the same, so the next check looks at the NaN itself,
    // in the alias at [2, 3).
    EXPECT_TRUE(loaded == three);
    EXPECT_TRUE(std::isnan(loaded.GetAlias(1).dSource));

    // Skipping passes the whole chunk.
    ComPtr<IStream> skipping(corbel_test::MakeStream(bytes), false);
    // Skip leaves the stream right behind the chunk, so whatever follows can be read without
    // loading the aliases.
    EXPECT_EQ(CKQInternalAliasArray::Skip(skipping.get()), S_OK);
    EXPECT_EQ(corbel_test::StreamPosition(skipping.get()), bytes.size());
    EXPECT_EQ(CKQInternalAliasArray::Skip(nullptr), E_POINTER);
    EXPECT_EQ(saving.Save(nullptr, TRUE), E_POINTER);
    EXPECT_EQ(three.GetSizeMax(nullptr), E_POINTER);
}

TEST(DataAliases, BadBlocksAreRefusedAndChangeNothing)
{
    ComPtr<IStream> stream(corbel_test::MakeStream(), false);
    CKQDataAliasArray three = Three();
    ASSERT_EQ(three.Save(stream.get(), TRUE), S_OK);
    const Bytes good = corbel_test::StreamBytes(stream.get());

    // Five bytes short, so the header is complete but the last alias is cut off within its GUID.
    Bytes truncated(good.begin(), good.end() - 5);
    Bytes hugeCount = good;
    // Bytes 12 to 15 hold the count, lowest byte first. Setting two of them to 0xFF claims 65535
    // aliases where the body has room for 3.
    hugeCount[12] = 0xFF; // a count the chunk cannot hold
    hugeCount[13] = 0xFF;
    Bytes otherVersion = good;
    // Byte 4 is the first of the version, and byte 0, changed below, the first of the chunk tag.
    otherVersion[4] = '9';
    Bytes otherChunk = good;
    otherChunk[0] = 'X';
    for (const Bytes* bad : {&truncated, &hugeCount, &otherVersion, &otherChunk}) {
        ComPtr<IStream> reading(corbel_test::MakeStream(*bad), false);
        CKQDataAliasArray kept;
        // The array is filled beforehand so that a failed Load can be shown to leave the old alias
        // in place.
        ASSERT_EQ(kept.AddAlias(Alias(7, 8, kUndefined, kBlue)), S_OK);
        EXPECT_TRUE(FAILED(kept.Load(reading.get())));
        ASSERT_EQ(kept.GetNumAliases(), 1u);
        EXPECT_EQ(kept.GetAlias(0).dStart, 7.0);
    }
}

TEST(DataAliases, EqualityIsSymmetricInUndefinedSourceTimes)
{
    const CKQDataAliasArray three = Three();
    // This holds although two of the aliases have NaN sources, so the comparison can't rely on ==
    // for doubles.
    EXPECT_TRUE(three == three);

    CKQDataAliasArray undefinedSource;
    CKQDataAliasArray definedSource;
    ASSERT_EQ(undefinedSource.AddAlias(Alias(0, 1, kUndefined, kRed)), S_OK);
    ASSERT_EQ(definedSource.AddAlias(Alias(0, 1, 3.0, kRed)), S_OK);
    // Tested in both orders, because a comparison that looks for a missing source on just one side
    // would pass one of them.
    EXPECT_FALSE(undefinedSource == definedSource);
    EXPECT_FALSE(definedSource == undefinedSource);

    CKQDataAliasArray nearly;
    // Both edges are off by 0.5e-9, within the tolerance, so the arrays count as equal.
    ASSERT_EQ(nearly.AddAlias(Alias(0.5e-9, 1 - 0.5e-9, kUndefined, kRed)), S_OK);
    EXPECT_TRUE(nearly == undefinedSource);
    CKQDataAliasArray otherContent;
    ASSERT_EQ(otherContent.AddAlias(Alias(0, 1, kUndefined, kBlue)), S_OK);
    EXPECT_TRUE(otherContent != undefinedSource);
    // An empty array differs from a filled one and equals another empty one.
    EXPECT_TRUE(CKQDataAliasArray() != undefinedSource);
    EXPECT_TRUE(CKQDataAliasArray() == CKQDataAliasArray());
}

} // namespace
