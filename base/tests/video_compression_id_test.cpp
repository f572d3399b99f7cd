// Video compression identifier families: every identifier up to past the last
// family against the range table, the composed families against their parts,
// and the boundary cases.
#include <kestral/video_compression_id.h>

#include "video_compression_id_table.h"

#include <gtest/gtest.h>

#include <span>

using namespace kestral::vcid;

namespace {

// One row of the table: a predicate under test and the ranges it must match. The predicate has to
// answer exactly 0 or 1, because the tests compare its result with 1 and FamiliesOf adds it up.
// The span only refers to its table, which must outlive the row.
struct Family {
    const char* name;
    int (*predicate)(ULONG);
    std::span<const Range> ranges;
};

// Rows may overlap: 2007 is both YUVPacked and AlphaPacked. The composed predicates have no row,
// so FamiliesOf doesn't count them. A new row is range-checked at once, but can change the counts
// expected in Boundaries.
const Family kFamilies[] = {
    {"Uncompressed", KSIsVcIDUncompressed, kUncompressed},
    {"YUVPacked", KSIsVcIDYUVPacked, kYUVPacked},
    {"AlphaPacked", KSIsVcIDAlphaPacked, kAlphaPacked},
    {"RGBPacked", KSIsVcIDRGBPacked, kRGBPacked},
    {"VORN_HD", KSIsVcIDVORN_HD, kVornHD},
    {"VORN_HD_X", KSIsVcIDVORN_HD_X, kVornHDX},
    {"VORN_HD_Interlaced", KSIsVcIDVORN_HD_Interlaced, kVornHDInterlaced},
    {"VORN_HD_TR", KSIsVcIDVORN_HD_TR, kVornHDTR},
    {"DV_25", KSIsVcIDDV_25, kDV25},
    {"DV_50", KSIsVcIDDV_50, kDV50},
    {"DV_100", KSIsVcIDDV_100, kDV100},
    {"JFIF", KSIsVcIDJFIF, kJFIF},
    {"MPEGIMX", KSIsVcIDMPEGIMX, kMPEGIMX},
    {"MPEG4", KSIsVcIDMPEG4, kMPEG4},
    {"AVCIntra", KSIsVcIDAVCIntra, kAVCIntra},
    {"SablonRLE", KSIsVcIDSablonRLE, kSablonRLE},
    {"BrevantRLE", KSIsVcIDBrevantRLE, kBrevantRLE},
    {"AlphaOnlyRLE", KSIsVcIDAlphaOnlyRLE, kAlphaOnlyRLE},
    {"RLE16Bit", KSIsVcIDRLE16Bit, kRLE16Bit},
};

// Both ends of a range are inclusive; a family without ranges matches nothing.
bool InAny(const Family& f, ULONG v)
{
    for (const Range& r : f.ranges)
        if (v >= r.first && v <= r.last)
            return true;
    return false;
}

std::vector<ULONG> Sample()
{
    std::vector<ULONG> ids;
    for (ULONG v = 0; v <= 3600; ++v)
        ids.push_back(v);
    // Values far above the table: a predicate that compared as signed 32-bit with just an upper
    // bound would accept 0x80000000 as negative.
    for (ULONG v : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 1u << 16})
        ids.push_back(v);
    return ids;
}

TEST(VideoCompressionId, EachFamilyIsItsRanges)
{
    // ASSERT ends the test at the first mismatch, so one wrong range doesn't print thousands of
    // failures.
    for (ULONG v : Sample())
        for (const Family& f : kFamilies)
            ASSERT_EQ(f.predicate(v), InAny(f, v) ? 1 : 0) << f.name << " of " << v;
}

TEST(VideoCompressionId, ComposedFamilies)
{
    for (ULONG v : Sample()) {
        ASSERT_EQ(KSIsVcIDPacked(v), KSIsVcIDYUVPacked(v) || KSIsVcIDRGBPacked(v)) << v;
        ASSERT_EQ(KSIsVcIDDV(v), KSIsVcIDDV_25(v) || KSIsVcIDDV_50(v) || KSIsVcIDDV_100(v)) << v;
        // Checked against one unbroken span, not a union of table rows: 3049 is in, 3050 is out.
        ASSERT_EQ(KSIsVcIDRLE(v), v >= 3000 && v <= 3049) << v;
        // Of the HD family only the TR part counts here, whereas the aligned check below takes the
        // whole family. The two sets therefore overlap, as at 1244.
        ASSERT_EQ(KSIsVcIDIsSoftwareOnly(v), KSIsVcIDDV(v) || KSIsVcIDJFIF(v) || KSIsVcIDMPEGIMX(v) ||
                                                 KSIsVcIDVORN_HD_TR(v) || KSIsVcIDAVCIntra(v))
            << v;
        ASSERT_EQ(KSIsVcIDStoredAligned(v),
                  KSIsVcIDUncompressed(v) || KSIsVcIDPacked(v) || KSIsVcIDVORN_HD(v) || KSIsVcIDAlphaOnlyRLE(v))
            << v;
        // Sub-families lie inside their family.
        if (KSIsVcIDVORN_HD_X(v) || KSIsVcIDVORN_HD_Interlaced(v) || KSIsVcIDVORN_HD_TR(v)) {
            ASSERT_TRUE(KSIsVcIDVORN_HD(v)) << v;
        }
        if (KSIsVcIDAlphaPacked(v)) {
            ASSERT_TRUE(KSIsVcIDYUVPacked(v)) << v;
        }
        if (KSIsVcIDAlphaOnlyRLE(v) || KSIsVcIDRLE16Bit(v)) {
            ASSERT_TRUE(KSIsVcIDBrevantRLE(v)) << v;
        }
    }
}

// Counts matching rows, so an id in a sub-family scores for its parent too: 1244 gives at least 3,
// from VORN_HD, Interlaced and TR.
int FamiliesOf(ULONG v)
{
    int n = 0;
    for (const Family& f : kFamilies)
        n += f.predicate(v);
    return n;
}

TEST(VideoCompressionId, Boundaries)
{
    EXPECT_EQ(FamiliesOf(0), 0);
    EXPECT_EQ(KSIsVcIDUncompressed(1), 1);
    EXPECT_EQ(KSIsVcIDStoredAligned(1), 1);
    EXPECT_EQ(KSIsVcIDPacked(1), 0);
    EXPECT_EQ(KSIsVcIDYUVPacked(2007), 1);
    EXPECT_EQ(KSIsVcIDAlphaPacked(2007), 1);
    EXPECT_EQ(FamiliesOf(2025), 0);
    EXPECT_EQ(FamiliesOf(2499), 0);
    EXPECT_EQ(KSIsVcIDRGBPacked(2588), 1);
    EXPECT_EQ(KSIsVcIDRGBPacked(2589), 0);
    // 3028 is alpha-only RLE but not 16-bit: the 16-bit ranges start again at 3035.
    EXPECT_EQ(KSIsVcIDBrevantRLE(3028), 1);
    EXPECT_EQ(KSIsVcIDAlphaOnlyRLE(3028), 1);
    EXPECT_EQ(KSIsVcIDRLE16Bit(3028), 0);
    EXPECT_EQ(KSIsVcIDRLE16Bit(3035), 1);
    // The count of 1 shows that BrevantRLE is the only row matching these ids, so neither of its
    // sub-families does.
    for (ULONG v = 3042; v <= 3045; ++v) {
        EXPECT_EQ(KSIsVcIDBrevantRLE(v), 1);
        EXPECT_EQ(KSIsVcIDRLE(v), 1);
        EXPECT_EQ(FamiliesOf(v), 1) << v;
    }
    EXPECT_EQ(FamiliesOf(3050), 0);
    EXPECT_EQ(KSIsVcIDRLE(3050), 0);
    EXPECT_EQ(KSIsVcIDVORN_HD(1244), 1);
    EXPECT_EQ(KSIsVcIDVORN_HD_Interlaced(1244), 1);
    EXPECT_EQ(KSIsVcIDVORN_HD_TR(1244), 1);
    EXPECT_EQ(KSIsVcIDIsSoftwareOnly(1244), 1);
    EXPECT_EQ(KSIsVcIDStoredAligned(1244), 1);
    // The HD family is the whole range 1235 to 1253, 1240 included.
    EXPECT_EQ(KSIsVcIDVORN_HD(1240), 1);
    EXPECT_EQ(KSIsVcIDVORN_HD(1234), 0);
    EXPECT_EQ(KSIsVcIDVORN_HD(1254), 0);
}

TEST(VideoCompressionId, GuidForm)
{
    const GUID g = KSGuidFromVcID(2010);
    // The extra parentheses keep the macro from splitting the braced initializer at its commas.
    EXPECT_EQ(g, (GUID{2010, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(KSVcIDFromGuid(g), 2010u);
    // Only the first GUID field carries the id; nonzero values in the rest must not change the
    // answers.
    const GUID noisy = {2010, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(KSVcIDFromGuid(noisy), 2010u);
    EXPECT_EQ(KSIsGuidCodecPacked(noisy), 1);
    EXPECT_EQ(KSIsGuidCodecPacked(KSGuidFromVcID(2499)), 0);
    EXPECT_EQ(KSIsGuidCodecPacked(KSGuidFromVcID(2500)), 1);
}

} // namespace
