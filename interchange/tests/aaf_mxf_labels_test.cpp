// Universal labels against AUIDs, and the MXF facets of the header and of properties.
#include "aaf_test_file.h"

#include "tessel/aaf/mxf_labels.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace aaftest;

using UL = std::array<std::uint8_t, 16>;

// The literals are unsigned because they exceed the largest signed 32-bit value; the cast yields
// the negative HRESULT that a failing call returns.
constexpr HRESULT kNullArgument = static_cast<HRESULT>(0x80120164u);
constexpr HRESULT kNoSuchProperty = static_cast<HRESULT>(0x801200D9u);
constexpr HRESULT kNoPropertyExtension = static_cast<HRESULT>(0x801200CBu);

// An AUID's last eight bytes lead the label, and its three leading integers follow with the high
// byte first. In the first case 0x0D010101, 0x0101, 0x4200 become the label bytes 0D 01 01 01 01
// 01 42 00. The exception is byte 5 of a class label, which is 06 in the AUID and 53 in the UL.
TEST(MxfLabels, ULAndAUIDConvertBothWays)
{
    struct Case {
        aafUID_t auid;
        UL ul;
    };
    const Case cases[] = {
        // An AAF class standing for an MXF set: byte 5 is the set registry's 53.
        {{0x0D010101, 0x0101, 0x4200, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x06, 0x01, 0x01}},
         {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x42, 0x00}},
        // The essence data property: nothing rewritten.
        {{0x04070200, 0x0000, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02}},
         {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x04, 0x07, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {{0x0D010301, 0x0201, 0x1001, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01}},
         {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x01, 0x10, 0x01}},
    };
    // Running each pair in both directions shows that the rewrite is undone on the way back: 53
    // has to become 06 again, while the 01 in byte 5 of the other two cases has to stay.
    for (const Case& c : cases) {
        UL ul{};
        ASSERT_EQ(AafMxfAUIDToUL(&c.auid, ul.data()), S_OK);
        EXPECT_EQ(ul, c.ul);
        aafUID_t back{};
        ASSERT_EQ(AafMxfULToAUID(ul.data(), &back), S_OK);
        EXPECT_EQ(back, c.auid);
    }
    // Other labels come back unchanged from a round trip.
    const UL plain = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, 0x00};
    // Byte 5 is 05 here, neither the 53 of a set nor the 06 of a class. The two results are not
    // checked; a call that failed without writing would leave zeros behind and fail the comparison
    // below.
    aafUID_t auid{};
    UL again{};
    AafMxfULToAUID(plain.data(), &auid);
    AafMxfAUIDToUL(&auid, again.data());
    EXPECT_EQ(again, plain);
    EXPECT_EQ(AafMxfAUIDToUL(nullptr, again.data()), kNullArgument);
    EXPECT_EQ(AafMxfULToAUID(plain.data(), nullptr), kNullArgument);
}

TEST(MxfLabels, HeaderTakesPatternAndSchemes)
{
    MemoryFile file;
    ASSERT_EQ(file.Open(), S_OK);
    const UL atom = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x02, 0x0D, 0x01, 0x02, 0x01, 0x10, 0x00, 0x00, 0x00};
    ASSERT_EQ(AafMxfSetOperationalPattern(file.header.get(), atom.data()), S_OK);
    aafUID_t pattern{};
    // The pattern is read back through the toolkit's IAAFHeader2, not through the helper that set
    // it, and then turned into a label so that it can be compared with the input byte for byte.
    ASSERT_EQ(As<IAAFHeader2>(file.header.get())->GetOperationalPattern(&pattern), S_OK);
    UL read{};
    AafMxfAUIDToUL(&pattern, read.data());
    EXPECT_EQ(read, atom);
    const UL scheme = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x04, 0x01, 0x01, 0x01, 0x01, 0x00};
    ASSERT_EQ(AafMxfAddDescriptiveScheme(file.header.get(), scheme.data()), S_OK);
    aafUInt32 count = 0;
    EXPECT_EQ(As<IAAFHeader2>(file.header.get())->CountDescriptiveSchemes(&count), S_OK);
    // A count of one after a single add also shows that the header of a new file starts without a
    // scheme.
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(AafMxfSetOperationalPattern(nullptr, atom.data()), kNullArgument);
    // The header extension belongs to the library's KLV file kind; a build without it answers the query's failure.
    const HRESULT registered = AafMxfRegisterHeaderLabel(file.header.get(), scheme.data());
    EXPECT_TRUE(registered == S_OK || registered == E_NOINTERFACE) << std::hex << registered;
}

TEST(MxfLabels, PropertyFacets)
{
    MemoryFile file;
    ASSERT_EQ(file.Open(), S_OK);
    auto mob = file.Create<IAAFObject>(kAAFClassID_MasterMob);
    const UL label = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x00};
    std::uint32_t count = 0;
    std::uint64_t items[1] = {};
    std::int32_t extended[1] = {};
    std::uint32_t read = 0;
    // A property the class does not define: nothing to set, nothing to read.
    EXPECT_EQ(AafMxfSetPropertyNumber(mob.get(), kAAFPropID_EssenceData_Data, 8192), S_OK);
    // Setting and reading differ for an undefined property: the setters answer S_OK, so a caller
    // cannot tell from the result that nothing was stored, while the count query fails with
    // kNoSuchProperty.
    EXPECT_EQ(AafMxfSetPropertyLabel(mob.get(), kAAFPropID_EssenceData_Data, label.data()), S_OK);
    EXPECT_EQ(AafMxfGetPropertyCount(mob.get(), kAAFPropID_EssenceData_Data, &count), kNoSuchProperty);
    EXPECT_EQ(AafMxfGetPropertyCount(mob.get(), kAAFPropID_Mob_Name, nullptr), kNullArgument);
    EXPECT_EQ(AafMxfReadPropertyItems(mob.get(), kAAFPropID_Mob_Name, nullptr, 1, &read), kNullArgument);
    // An optional property not yet carried is made present before its facet is asked for.
    ComPtr<IAAFClassDef> classDef;
    ComPtr<IAAFPropertyDef> nameDef;
    ASSERT_EQ(mob->GetDefinition(classDef.put()), S_OK);
    ASSERT_EQ(classDef->LookupPropertyDef(kAAFPropID_Mob_Name, nameDef.put()), S_OK);
    aafBoolean_t present = 1;
    ASSERT_EQ(mob->IsPropertyPresent(nameDef.get(), &present), S_OK);
    ASSERT_FALSE(present);
    // The name is added before the extension is needed, so it stays present even when the result
    // is kNoPropertyExtension. The result is kept because it decides which answers the later calls
    // must give.
    const HRESULT set = AafMxfSetPropertyNumber(mob.get(), kAAFPropID_Mob_Name, 512);
    EXPECT_TRUE(set == S_OK || set == kNoPropertyExtension) << std::hex << set;
    ASSERT_EQ(mob->IsPropertyPresent(nameDef.get(), &present), S_OK);
    EXPECT_TRUE(present);
    // A library build without the stream-property extension answers the extension failure everywhere.
    if (set == kNoPropertyExtension) {
        EXPECT_EQ(AafMxfGetPropertyCount(mob.get(), kAAFPropID_Mob_Name, &count), kNoPropertyExtension);
        EXPECT_EQ(AafMxfReadPropertyItems(mob.get(), kAAFPropID_Mob_Name, items, 1, &read), kNoPropertyExtension);
        EXPECT_EQ(AafMxfReadPropertyItemsEx(mob.get(), kAAFPropID_Mob_Name, extended, 1, &read), kNoPropertyExtension);
        EXPECT_EQ(AafMxfSetPropertyLabel(mob.get(), kAAFPropID_Mob_Name, label.data()), kNoPropertyExtension);
    } else {
        EXPECT_EQ(AafMxfGetPropertyCount(mob.get(), kAAFPropID_Mob_Name, &count), S_OK);
        EXPECT_EQ(AafMxfSetPropertyLabel(mob.get(), kAAFPropID_Mob_Name, label.data()), S_OK);
    }
}

} // namespace
