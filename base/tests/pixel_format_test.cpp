// Pixel-format identifiers, descriptors and the queries on one format. The
// table of known formats drives the sweeps; the expected answers come from the
// rules on descriptor fields and from spot values of the format list.
#include <kestral/colour.h>
#include <kestral/image_ids.h>
#include <kestral/pixel_format.h>

#include "pixel_format_table.h"

#include <platform/com.h>
#include <platform/guid.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using kestral::pixel::FormatRow;
using kestral::pixel::vemtIFDHelper;

namespace {

// Stands for an identifier that the library does not know; the queries must give it the same empty
// answers as VEMTUID_NULL.
constexpr GUID kUnknownFormat = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

// Collects the addresses of the exported constants, not the GUID copies in the rows, so the sweeps
// query the same objects that callers use. Three identifiers with descriptor 0 are added to cover
// the empty case.
std::vector<const GUID*> AllFormatIdentifiers()
{
    std::vector<const GUID*> ids;
    for (const FormatRow& row : vemtIFDHelper::Rows())
        ids.push_back(row.vemtuid);
    ids.push_back(&VEMTUID_NULL);
    ids.push_back(&VEMTUID_RGB_JPEG_24);
    ids.push_back(&kUnknownFormat);
    return ids;
}

std::string FormatNameOf(const GUID& id)
{
    const FormatRow* row = vemtIFDHelper::Find(id);
    return row ? row->name : platform::GuidToNarrowString(id);
}

// --- the identifiers ---------------------------------------------------------------

TEST(PixelFormatIdentifiers, EachRowIsExportedUnderBothNamesAndFoundByItsGuid)
{
    // Pins the size of the table, so adding or dropping a format has to be deliberate and needs
    // this number changed as well.
    EXPECT_EQ(vemtIFDHelper::Rows().size(), 99u);
    for (const FormatRow& row : vemtIFDHelper::Rows()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(*row.vemtuid, row.id);
        // Must stop the test, since the next line reads through the pointer.
        ASSERT_NE(row.mfif, nullptr);
        EXPECT_EQ(*row.mfif, row.id);
        // Compares addresses, not contents. If two rows shared one GUID, Find could return just
        // one of them and the other would fail here.
        EXPECT_EQ(vemtIFDHelper::Find(row.id), &row);
        // The mask covers bits 4 to 6 and 28 to 31. Bits 12 to 18 are left out on purpose of the
        // check, since known formats do set some: 0x02202101 has bit 13.
        EXPECT_EQ(row.descriptor & 0xF0000070u, 0u) << "reserved descriptor bits are set";
    }
}

TEST(PixelFormatIdentifiers, GuidsReadAsRegistered)
{
    struct Case {
        const GUID* id;
        const char* text;
    };
    // The test above compares the constants with the table and so would miss an error made in
    // both. Literal text anchors them to fixed values, and pairs such as VEMTUID_RGBA_RAW_32 and
    // MFIF_RGBA_RAW_32 show that both names carry one GUID.
    const Case cases[] = {
        {&VEMTUID_NULL, "{00000000-0000-0000-0000-000000000000}"},
        {&VEMTUID_RGBA_RAW_32, "{0CB9135C-5A29-11CE-BABC-00AA00629284}"},
        {&MFIF_RGBA_RAW_32, "{0CB9135C-5A29-11CE-BABC-00AA00629284}"},
        {&VEMTUID_CbYCrY709_16_SF_TFL, "{DE438CF6-E948-11D3-901A-00A024190344}"},
        {&MFIF_CbYCr709A_S2_14_4444, "{6E122004-4E0C-4B23-ABA8-EB6A1EE273A3}"},
        {&VEMTUID_GENERIC, "{0CB91362-5A29-11CE-BABC-00AA00629284}"},
        {&VEMTUID_RGB_JPEG_24, "{0CB91366-5A29-11CE-BABC-00AA00629284}"},
        {&MFIF_RGB_JPEG_24, "{0CB91366-5A29-11CE-BABC-00AA00629284}"},
        {&IID_IKQImage, "{26C0E591-63A1-11CE-BABC-00AA00629284}"},
        {&IID_IKQImage2, "{FC81CC12-3D59-4299-AEA7-23ED38C19BCD}"},
        {&IID_IKQImageHeaderFooter, "{2C28E4A1-261D-11D1-8FA3-00A024190344}"},
        {&IID_IKQImageClone, "{7880CFF1-3FE0-11D1-8FA4-00A024190344}"},
        {&CLSID_VEMTImage, "{EA8409B2-63B3-11CE-BABC-00AA00629284}"},
        {&IID_vemtIUnknown, "{00000000-0000-0000-C000-000000000046}"},
        {&MFI_PERSISTENCE_VERSION_2, "{02FF0966-A481-43A0-87F2-CE64E294334C}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::GuidToNarrowString(*c.id), c.text);
    // The library's own name has to equal the platform's IUnknown identifier, or a QueryInterface
    // call made with one would not match code that compares with the other.
    EXPECT_EQ(IID_vemtIUnknown, IID_IUnknown);
}

// --- descriptors -----------------------------------------------------------------

TEST(PixelFormatDescriptors, SpotValuesOfTheFormatList)
{
    struct Case {
        const GUID* id;
        ULONG descriptor;
    };
    // Fields as the tests below read them: bits 0-3 family, 7 alpha, 8-11 range, 19 separate
    // alpha, 20-23 line order, 24-27 sample type. For RGBA_RAW_32, 0x02110181 gives family 1,
    // alpha set, range 1, no separate alpha, line order 1 and sample type 2.
    const Case cases[] = {
        {&VEMTUID_DIB_RAW_32, 0x02110182},
        {&VEMTUID_BGRA_RAW_32, 0x02210182},
        {&VEMTUID_RGBA_RAW_32, 0x02110181},
        {&VEMTUID_MONO_RAW_8, 0x02100109},
        {&VEMTUID_MONO_RAW_8_TD, 0x02200109},
        {&VEMTUID_CbYCrYA_24, 0x02290283},
        {&VEMTUID_CbYCrYA_24_FR, 0x02290183},
        {&VEMTUID_HLSA_RAW_32, 0x0211018A},
        {&VEMTUID_HLSA_RAW_64, 0x0411018A},
        {&VEMTUID_CbYCrY709_16_SF_TFL, 0x02230204},
        {&VEMTUID_RGB_JPEG_32_T2K_KQ, 0x02202101},
        {&VEMTUID_YCCA_RAW_64, 0x04110283},
        {&VEMTUID_NULL, 0},
        {&VEMTUID_GENERIC, 0},
        {&VEMTUID_RGB_JPEG_24, 0},
        {&kUnknownFormat, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vemtIFDHelper::Descriptor(*c.id), c.descriptor) << FormatNameOf(*c.id);

    // Bottom-up against top-down, and separate alpha at video or full range.
    EXPECT_EQ(vemtIsFormatTopDown(VEMTUID_MONO_RAW_8), 0);
    // The two mono descriptors differ in the line-order field alone, 1 in 0x02100109 and 2 in
    // 0x02200109.
    EXPECT_EQ(vemtIsFormatTopDown(VEMTUID_MONO_RAW_8_TD), 1);
    EXPECT_EQ(vemtIsFormatWithSeparateAlpha(VEMTUID_CbYCrYA_24), 1);
    EXPECT_EQ(vemtIsFormatVideoLevels(VEMTUID_CbYCrYA_24), 1);
    EXPECT_EQ(vemtIsFormatWithSeparateAlpha(VEMTUID_CbYCrYA_24_FR), 1);
    // The FR form differs from CbYCrYA_24 just in the range field, 1 instead of 2; bit 19 stays
    // set in both, so separate alpha must not depend on the range.
    EXPECT_EQ(vemtIsFormatVideoLevels(VEMTUID_CbYCrYA_24_FR), 0);
    EXPECT_EQ(vemtGetColorModelFromFormat(VEMTUID_HLSA_RAW_32), VEMT_CM_HLS);
    EXPECT_EQ(vemtIsFormat8Bit(VEMTUID_HLSA_RAW_32), 1);
    EXPECT_EQ(vemtGetChannelTypeFromFormat(VEMTUID_HLSA_RAW_64), VEMT_CT_U16);
}

// --- predicates on the descriptor -----------------------------------------------

using Predicate = LONG (*)(const GUID&);

// Pairs a predicate with an independent statement of when it holds. The rule gets the decoded
// fields, not the GUID, so it cannot lean on the code under test beyond the descriptor itself.
struct PredicateRule {
    const char* name;
    Predicate predicate;
    bool (*rule)(ULONG family, bool alpha, ULONG range, ULONG lineOrder, ULONG type, bool separateAlpha);
};

// The expression is pasted into a lambda and may use its parameter names. It captures nothing,
// which is what lets it convert to the plain function pointer in PredicateRule; the void casts
// quiet warnings for parameters a rule leaves unused.
#define RULE(fn, expr)                                                                                                 \
    PredicateRule                                                                                                      \
    {                                                                                                                  \
#fn, fn, [](ULONG family, bool alpha, ULONG range, ULONG lineOrder, ULONG type, bool separateAlpha) -> bool { \
            (void)family, (void)alpha, (void)range, (void)lineOrder, (void)type, (void)separateAlpha;                \
            return expr;                                                                                             \
        }        \
    }

// Families read from these rules: 1 and 2 are RGB, with 2 also DIB; 3 to 8 are YCbCr, odd for 601
// and even for 709; 7 and 8 are the 4444 forms; 9 is mono. Split fields are absent because they
// are tested by name further down.
const PredicateRule kRules[] = {
    RULE(vemtIsFormatMono, family == 9),
    RULE(vemtIsFormatRGB, family == 1 || family == 2),
    RULE(vemtIsFormatDIB, family == 2),
    RULE(vemtIsFormatYCC, family >= 3 && family <= 8),
    RULE(vemtIsFormatYCC422, family >= 3 && family <= 6),
    RULE(vemtIsFormatYCCA, family >= 3 && family <= 8 && alpha),
    RULE(vemtIsFormatYCCA4444, (family == 7 || family == 8) && alpha),
    RULE(vemtIsFormatAlternateYUV, family == 3 || family == 4 || family == 7 || family == 8),
    RULE(vemtIsFormat601, family == 3 || family == 5 || family == 7),
    RULE(vemtIsFormat709, family == 4 || family == 6 || family == 8),
    RULE(vemtIsFormatWithAlpha, alpha),
    RULE(vemtIsFormatWithSeparateAlpha, separateAlpha),
    RULE(vemtIsFormatVideoLevels, range == 2),
    RULE(vemtIsFormatTopDown, lineOrder == 2),
    RULE(vemtIsFormat8Bit, type == 1 || type == 2),
    RULE(vemtIsFormatS2_14, type == 14),
    RULE(vemtIsFormatFloat, type == 7 || type == 9),
    RULE(vemtIsFormat10_6, type == 15),
    RULE(vemtIsFormatV210, type == 11),
    RULE(vemtIsFormat10BE, type == 12),
    RULE(vemtIsFormat10LE, type == 13),
    RULE(vemtIsFormat8BitYCC422, (type == 1 || type == 2) && family >= 3 && family <= 6),
    RULE(vemtIsFormatS2_14YCC422, type == 14 && family >= 3 && family <= 6),
    RULE(vemtIsFormatFloatYCC422, (type == 7 || type == 9) && family >= 3 && family <= 6),
    RULE(vemtIsFormat10_6YCC422, type == 15 && family >= 3 && family <= 6),
    RULE(vemtIsFormatV210YCC422, type == 11 && family >= 3 && family <= 6),
    RULE(vemtIsFormat8BitRGBA, (type == 1 || type == 2) && (family == 1 || family == 2)),
    RULE(vemtIsFormatRGB10, (family == 1 || family == 2) && (type == 12 || type == 13)),
};
#undef RULE

TEST(PixelFormatPredicates, FollowTheDescriptorFieldsForEveryIdentifier)
{
    for (const GUID* id : AllFormatIdentifiers()) {
        // Unknown identifiers give 0, for which every rule is false, so they need no special case
        // in this sweep.
        const ULONG d = vemtIFDHelper::Descriptor(*id);
        for (const PredicateRule& r : kRules) {
            const bool expected =
                r.rule(d & 0xF, (d >> 7) & 1, (d >> 8) & 0xF, (d >> 20) & 0xF, (d >> 24) & 0xF, (d >> 19) & 1);
            // Predicates must return exactly 1 for true; another nonzero value would fail.
            EXPECT_EQ(r.predicate(*id), expected ? 1 : 0) << r.name << " of " << FormatNameOf(*id);
        }
    }
}

TEST(PixelFormatPredicates, NamedCasesOfTheRules)
{
    EXPECT_EQ(vemtIsFormat8BitRGBA(VEMTUID_RGB_RAW_24), 1); // 8-bit RGB counts without alpha too
    EXPECT_EQ(vemtIsFormatRGB10(VEMTUID_RGB_10BE), 1);
    EXPECT_EQ(vemtIsFormat8BitRGBA(VEMTUID_RGB_10BE), 0);
    EXPECT_EQ(vemtIsFormatV210YCC422(VEMTUID_CbYCrY_V210), 1);
    // Mono V210 has the V210 sample type but family 9, so the combined predicate must look at both
    // fields.
    EXPECT_EQ(vemtIsFormatV210YCC422(VEMTUID_MONO_V210), 0);
    // The packed 10-bit formats have no sizes but answer from their descriptors.
    EXPECT_EQ(vemtIsFormatYCC(VEMTUID_CbYCrYA_30), 1);
    EXPECT_EQ(vemtIsFormatWithAlpha(VEMTUID_CbYCrYA_30), 1);
    EXPECT_EQ(vemtIsFormat709(VEMTUID_CbYCrY709_20), 1);
    EXPECT_EQ(vemtIsFormatMono(VEMTUID_MONO_RAW_10), 1);
}

TEST(PixelFormatPredicates, SplitFieldsAreTheEightNamedFormats)
{
    // The lists separate the formats by the answer of vemtIsFormatSplitFieldEven: the NTSC, EVEN
    // and TFL names are even, the PAL, ODD and TFF names are not.
    const GUID* even[] = {&VEMTUID_YCC_422_16_SF_NTSC, &VEMTUID_YCC709_422_16_SF_EVEN, &VEMTUID_CbYCrY_16_SF_TFL,
                          &VEMTUID_CbYCrY709_16_SF_TFL};
    const GUID* odd[] = {&VEMTUID_YCC_422_16_SF_PAL, &VEMTUID_YCC709_422_16_SF_ODD, &VEMTUID_CbYCrY_16_SF_TFF,
                         &VEMTUID_CbYCrY709_16_SF_TFF};
    int split = 0;
    for (const GUID* id : AllFormatIdentifiers())
        split += vemtIsFormatSplitField(*id);
    // Adds up the answers over all identifiers. Together with the eight checks below, a total of 8
    // means that no further format claims to be split.
    EXPECT_EQ(split, 8);
    for (const GUID* id : even) {
        EXPECT_EQ(vemtIsFormatSplitField(*id), 1) << FormatNameOf(*id);
        EXPECT_EQ(vemtIsFormatSplitFieldEven(*id), 1) << FormatNameOf(*id);
    }
    for (const GUID* id : odd) {
        EXPECT_EQ(vemtIsFormatSplitField(*id), 1) << FormatNameOf(*id);
        EXPECT_EQ(vemtIsFormatSplitFieldEven(*id), 0) << FormatNameOf(*id);
    }
}

// --- sizes, channel type, colour model ---------------------------------------------

TEST(PixelFormatSizes, EveryIdentifierAnswersItsRow)
{
    // Channel size is not compared with the row here; it follows from the sample type and has its
    // own sweep below.
    for (const FormatRow& row : vemtIFDHelper::Rows()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(vemtGetPixelSizeFromFormat(row.id), row.pixelSize);
        EXPECT_EQ(GetPixelSizeAlignmentFromFormat(row.id), row.pixelAlignment);
        EXPECT_EQ(GetChannelSizeAlignmentFromFormat(row.id), row.channelAlignment);
        EXPECT_EQ(vemtGetNumOfChannelsFromFormat(row.id), row.channels);
    }
}

TEST(PixelFormatSizes, OneFormatOfEachSizeGroup)
{
    // A size is to be divided by its alignment. V210 has pixel size 8 and alignment 3, thus 8/3
    // bytes per pixel, and channel size 4 with alignment 3, thus 4/3 bytes per sample.
    struct Case {
        const GUID* id;
        ULONG pixelSize, pixelAlignment, channelSize, channelAlignment, channels;
    };
    // Channels times channel size need not equal the pixel size. CbYCrY_FLOAT has three channels
    // of 4 bytes but 8 bytes per pixel, because in 4:2:2 two pixels share their chroma. Some
    // formats answer 0 for pixel size or channels, and callers must expect that.
    const Case cases[] = {
        {&VEMTUID_CbYCrY_20, 0, 1, 0, 1, 0},
        {&VEMTUID_MONO_RAW_10, 0, 1, 0, 1, 0},
        {&VEMTUID_MONO_JPEG_8, 0, 1, 1, 1, 0},
        {&VEMTUID_MONO_RAW_8_TD, 1, 1, 1, 1, 1},
        {&VEMTUID_RGB_RAW_INDEX_8, 1, 1, 1, 1, 1},
        {&VEMTUID_MONO_S2_14, 2, 1, 2, 1, 1},
        {&VEMTUID_YCC_422_16_SF_PAL, 2, 1, 1, 1, 3},
        {&VEMTUID_DIB_RAW_24, 3, 1, 1, 1, 0},
        {&VEMTUID_BGR_RAW_24, 3, 1, 1, 1, 3},
        {&VEMTUID_YCC709A_24, 3, 1, 1, 1, 4},
        {&VEMTUID_RGB_JPEG_32_T2K_KQ, 4, 1, 1, 1, 1},
        {&VEMTUID_MONO_RAW_32, 4, 1, 4, 1, 1},
        {&VEMTUID_CbYCrY709_10_6_FR, 4, 1, 2, 1, 3},
        {&VEMTUID_HLSA_RAW_32, 4, 1, 1, 1, 4},
        {&VEMTUID_RGB_10LE, 4, 1, 4, 3, 3},
        {&VEMTUID_MONO_V210, 4, 3, 4, 3, 1},
        {&VEMTUID_RGB_S2_14, 6, 1, 2, 1, 3},
        {&VEMTUID_CbYCrY709A_S2_14, 6, 1, 2, 1, 4},
        {&VEMTUID_CbYCrY_FLOAT, 8, 1, 4, 1, 3},
        {&VEMTUID_BGRA_HALF, 8, 1, 2, 1, 4},
        {&VEMTUID_CbYCrY_V210, 8, 3, 4, 3, 3},
        {&VEMTUID_RGB_FLOAT, 12, 1, 4, 1, 3},
        {&VEMTUID_CbYCrY709A_FLOAT, 12, 1, 4, 1, 4},
        {&VEMTUID_CbYCrYA_V210, 12, 3, 4, 3, 4},
        {&VEMTUID_CbYCr709A_FLOAT_4444, 16, 1, 4, 1, 4},
        {&VEMTUID_RGBA_10BE, 16, 3, 4, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FormatNameOf(*c.id));
        EXPECT_EQ(vemtGetPixelSizeFromFormat(*c.id), c.pixelSize);
        EXPECT_EQ(GetPixelSizeAlignmentFromFormat(*c.id), c.pixelAlignment);
        EXPECT_EQ(vemtGetChannelSizeFromFormat(*c.id), c.channelSize);
        EXPECT_EQ(GetChannelSizeAlignmentFromFormat(*c.id), c.channelAlignment);
        EXPECT_EQ(vemtGetNumOfChannelsFromFormat(*c.id), c.channels);
    }
}

TEST(PixelFormatSizes, ChannelSizeAndTypeFollowTheSampleType)
{
    struct ByType {
        ULONG channelSize;
        vemtChannelType type;
    };
    // Indexed by the 4-bit sample type, so 16 entries cover every possible value. Types 14 and 15
    // report plain S16 and U16, which means the channel type alone cannot tell S2.14 or 10.6
    // samples from ordinary 16-bit ones. Types 0, 8 and 10 answer nothing.
    const ByType byType[16] = {
        {0, VEMT_CT_NONE}, {1, VEMT_CT_S8},   {1, VEMT_CT_U8},   {2, VEMT_CT_S16},
        {2, VEMT_CT_U16},  {4, VEMT_CT_S32},  {4, VEMT_CT_U32},  {4, VEMT_CT_FLOAT},
        {0, VEMT_CT_NONE}, {2, VEMT_CT_HALF}, {0, VEMT_CT_NONE}, {4, VEMT_CT_V210},
        {4, VEMT_CT_10BE}, {4, VEMT_CT_10LE}, {2, VEMT_CT_S16},  {2, VEMT_CT_U16},
    };
    for (const GUID* id : AllFormatIdentifiers()) {
        const ULONG type = (vemtIFDHelper::Descriptor(*id) >> 24) & 0xF;
        EXPECT_EQ(vemtGetChannelSizeFromFormat(*id), byType[type].channelSize) << FormatNameOf(*id);
        EXPECT_EQ(vemtGetChannelTypeFromFormat(*id), byType[type].type) << FormatNameOf(*id);
    }
}

TEST(PixelFormatSizes, ColourModelFollowsTheFamilyAndRange)
{
    for (const GUID* id : AllFormatIdentifiers()) {
        const ULONG d = vemtIFDHelper::Descriptor(*id);
        vemtColorModel expected = VEMT_CM_NONE;
        switch (d & 0xF) {
        case 1:
        // Range decides the model for RGB alone: value 2 selects the video model. YCbCr families
        // report the same model at either range.
        case 2: expected = ((d >> 8) & 0xF) == 2 ? VEMT_CM_RGB_VIDEO : VEMT_CM_RGB; break;
        case 3:
        case 5:
        case 7: expected = VEMT_CM_YCC; break;
        case 4:
        case 6:
        case 8: expected = VEMT_CM_YCC709; break;
        case 9: expected = VEMT_CM_MONO; break;
        case 10: expected = VEMT_CM_HLS; break;
        default: break;
        }
        EXPECT_EQ(vemtGetColorModelFromFormat(*id), expected) << FormatNameOf(*id);
    }
    EXPECT_EQ(vemtGetColorModelFromFormat(VEMTUID_RGBA_RAW_32_VIDEO), VEMT_CM_RGB_VIDEO);
    // RGBA_10_6 counts as video RGB although its name does not say so; the range field in its
    // descriptor decides.
    EXPECT_EQ(vemtGetColorModelFromFormat(VEMTUID_RGBA_10_6), VEMT_CM_RGB_VIDEO);
    EXPECT_EQ(vemtGetColorModelFromFormat(VEMTUID_RGBA_RAW_32), VEMT_CM_RGB);
}

TEST(PixelFormatSizes, UnknownIdentifiersAnswerNothing)
{
    for (const GUID* id : {&VEMTUID_NULL, &VEMTUID_GENERIC, &VEMTUID_RGB_JPEG_24, &kUnknownFormat}) {
        SCOPED_TRACE(FormatNameOf(*id));
        for (const PredicateRule& r : kRules)
            EXPECT_EQ(r.predicate(*id), 0) << r.name;
        EXPECT_EQ(vemtIsFormatSplitField(*id), 0);
        EXPECT_EQ(vemtGetPixelSizeFromFormat(*id), 0u);
        // Alignments fall back to 1 and not 0, so a size divided by its alignment stays defined
        // for unknown formats.
        EXPECT_EQ(GetPixelSizeAlignmentFromFormat(*id), 1u);
        EXPECT_EQ(vemtGetChannelSizeFromFormat(*id), 0u);
        EXPECT_EQ(GetChannelSizeAlignmentFromFormat(*id), 1u);
        EXPECT_EQ(vemtGetNumOfChannelsFromFormat(*id), 0u);
        EXPECT_EQ(vemtGetChannelTypeFromFormat(*id), VEMT_CT_NONE);
        EXPECT_EQ(vemtGetColorModelFromFormat(*id), VEMT_CM_NONE);
    }
}

TEST(PixelFormatSizes, PrecisionComparesBytesPerSample)
{
    EXPECT_EQ(vemtIsLowerPrecisionFormat(VEMTUID_CbYCrY_16, VEMTUID_CbYCrY_V210), 1); // 1·3 < 1·4
    EXPECT_EQ(vemtIsLowerPrecisionFormat(VEMTUID_CbYCrY_V210, VEMTUID_CbYCrY_16), 0);
    EXPECT_EQ(vemtIsEqualPrecisionFormat(VEMTUID_MONO_S2_14, VEMTUID_RGBA_10_6), 1);
    EXPECT_EQ(vemtIsEqualPrecisionFormat(VEMTUID_RGB_10BE, VEMTUID_MONO_V210), 1); // 4 bytes over 3 samples each
    // 4/3 bytes per sample against 4, compared without division as 4·1 < 4·3.
    EXPECT_EQ(vemtIsLowerPrecisionFormat(VEMTUID_RGB_10BE, VEMTUID_RGBA_FLOAT), 1);
    // Two unknown formats both have 0 bytes over alignment 1, so they compare as equal and not as
    // an error.
    EXPECT_EQ(vemtIsEqualPrecisionFormat(VEMTUID_NULL, kUnknownFormat), 1);
}

// --- one colour in a format's layout --------------------------------------------------

// The bytes a call changes: filled twice with different patterns, so a byte
// that happens to equal the pattern is still seen.
template <typename Write> std::vector<bool> TouchedBytes(Write write)
{
    // Room beyond the longest expected write, five 4-byte samples or 20 bytes, so that an overrun
    // shows up as touched bytes instead of damaging the stack.
    unsigned char a[64], b[64];
    std::memset(a, 0xAB, sizeof a);
    // 0x54 is the bitwise complement of 0xAB. A call that writes 0xAB leaves the first buffer
    // looking untouched, but the second then differs.
    std::memset(b, 0x54, sizeof b);
    write(a);
    write(b);
    std::vector<bool> touched(64);
    for (int i = 0; i < 64; ++i)
        touched[i] = a[i] != 0xAB || b[i] != 0x54;
    return touched;
}

// Gives the number of touched bytes when they start at offset 0 without a break, and 0 when
// nothing was touched. A gap gives the largest size_t, which no expected length can equal.
std::size_t PrefixLength(const std::vector<bool>& touched)
{
    std::size_t n = 0;
    while (n < touched.size() && touched[n])
        ++n;
    for (std::size_t i = n; i < touched.size(); ++i)
        if (touched[i])
            return static_cast<std::size_t>(-1); // a gap: not a prefix
    return n;
}

TEST(ColourInFormat, WritesExactlyTheSamplesOfTheLayout)
{
    using kestral::pixel::Layout;
    const qbILColor colour(0.2, 0.6, 0.9, 0.5);
    for (const FormatRow& row : vemtIFDHelper::Rows()) {
        SCOPED_TRACE(row.name);
        const std::size_t n = vemtGetChannelSizeFromFormat(row.id);
        std::size_t expected = 0;
        switch (row.layout) {
        // A 4:2:2 layout is written as a pair of pixels: two luma, two chroma and one alpha
        // sample, whether or not the format has alpha. With 1-byte samples that is 5 bytes, with
        // floats 20.
        case Layout::Pair422: expected = 5 * n; break;
        case Layout::Quad4444:
        case Layout::Bgra: expected = 4 * n; break;
        case Layout::Direct: expected = row.channels * n; break;
        case Layout::None: expected = 0; break;
        }
        // A row that names a layout but has no channel size or count would expect 0 bytes and pass
        // without testing anything; this catches it.
        if (row.layout != Layout::None) {
            EXPECT_GT(expected, 0u);
        }
        const auto touched = TouchedBytes([&](unsigned char* p) { vemtGetColorInFormat(colour, row.id, p); });
        EXPECT_EQ(PrefixLength(touched), expected);
    }
}

TEST(ColourInFormat, OrdersTheSamplesOfEachLayout)
{
    const qbILColor red(1, 0, 0, 1); // Y 81, Cb 90, Cr 240 at video levels
    unsigned char b[8] = {};
    vemtGetColorInFormat(red, VEMTUID_CbYCrY_16, b);
    // Order is Cb, Y, Cr, Y, alpha; YCC_422_16 below puts luma first instead. The same luma is
    // stored twice because one colour fills both pixels, so callers need a buffer for five
    // samples.
    EXPECT_EQ(std::vector<int>(b, b + 5), (std::vector<int>{90, 81, 240, 81, 255}));
    vemtGetColorInFormat(red, VEMTUID_YCC_422_16, b);
    EXPECT_EQ(std::vector<int>(b, b + 5), (std::vector<int>{81, 90, 81, 240, 255}));
    vemtGetColorInFormat(red, VEMTUID_CbYCrA_8_4444, b);
    EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{90, 81, 240, 255}));

    // Four different components, so any swap shows. In 8 bits 0.5 gives 127.5, rounded to 128, and
    // 0.25 gives 63.75, rounded to 64.
    const qbILColor orange(1, 0.5, 0, 0.25);
    vemtGetColorInFormat(orange, VEMTUID_BGRA_RAW_32, b);
    EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{0, 128, 255, 64}));
    vemtGetColorInFormat(orange, VEMTUID_RGBA_RAW_32, b);
    EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{255, 128, 0, 64}));

    float f[5] = {};
    vemtGetColorInFormat(orange, VEMTUID_RGBA_FLOAT, f);
    EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{1.0f, 0.5f, 0.0f, 0.25f}));
    // A 4:2:2 float format without alpha still receives the alpha sample.
    const qbILColor grey(0.5, 0.5, 0.5, 0.75);
    // Float chroma is centred on 0, so grey gives 0 for both chroma samples and its own level,
    // 0.5, for luma.
    vemtGetColorInFormat(grey, VEMTUID_CbYCrY_FLOAT, f);
    EXPECT_NEAR(f[0], 0.0f, 1e-6);
    EXPECT_NEAR(f[1], 0.5f, 1e-6);
    EXPECT_NEAR(f[2], 0.0f, 1e-6);
    EXPECT_EQ(f[3], f[1]);
    EXPECT_EQ(f[4], 0.75f);
}

TEST(ColourInFormat, NullDestinationAndUnknownFormatsWriteNothing)
{
    const qbILColor colour(1, 1, 1, 1);
    // These two calls have no result to check; they pass by returning without writing through the
    // null pointer.
    vemtGetColorInFormat(colour, VEMTUID_RGBA_RAW_32, nullptr);
    vemtGetColorAsType(colour, VEMTUID_RGBA_RAW_32, nullptr);
    // CbYCrY_V210 and HLSA_RAW_32 are known formats with valid descriptors, yet neither function
    // writes anything for them, so callers must not take the buffer as filled for every known
    // format.
    for (const GUID* id : {&VEMTUID_NULL, &VEMTUID_GENERIC, &VEMTUID_RGB_JPEG_24, &kUnknownFormat, &VEMTUID_CbYCrY_V210,
                           &VEMTUID_HLSA_RAW_32}) {
        EXPECT_EQ(PrefixLength(TouchedBytes([&](unsigned char* p) { vemtGetColorInFormat(colour, *id, p); })), 0u)
            << FormatNameOf(*id);
        EXPECT_EQ(PrefixLength(TouchedBytes([&](unsigned char* p) { vemtGetColorAsType(colour, *id, p); })), 0u)
            << FormatNameOf(*id);
    }
}

TEST(ColourAsType, WritesOneValueInTheFormatsSampleType)
{
    const qbILColor colour(1, 0.5, 0, 0.25);
    // BGR-ordered formats receive red, green, blue as the model orders them.
    unsigned char b[4] = {};
    vemtGetColorAsType(colour, VEMTUID_BGRA_RAW_32, b);
    // Same colour and format as in the layout test above, where the bytes were 0, 128, 255, 64.
    // This function converts the sample type but leaves the order red, green, blue, alpha.
    EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{255, 128, 0, 64}));
    WORD w[4] = {};
    vemtGetColorAsType(colour, VEMTUID_RGBA_RAW_64, w);
    // Scaled by 65535: 0.5 gives 32767.5, rounded up to 32768, and 0.25 gives 16383.75, rounded to
    // 16384.
    EXPECT_EQ(std::vector<int>(w, w + 4), (std::vector<int>{65535, 32768, 0, 16384}));
    vemtGetColorAsType(colour, VEMTUID_MONO_RAW_16_TD, w);
    // Full scale for a colour with green 0.5 and blue 0 shows that mono takes the first component
    // as it is and not a weighted sum of the three.
    EXPECT_EQ(w[0], 65535);
    SHORT s[4] = {};
    vemtGetColorAsType(colour, VEMTUID_RGBA_S2_14, s);
    // In S2.14 the value 1.0 is 16384, which leaves headroom above it in a SHORT; 0.5 is 8192 and
    // 0.25 is 4096.
    EXPECT_EQ(std::vector<int>(s, s + 4), (std::vector<int>{16384, 8192, 0, 4096}));
    // 10.6 of RGB at video levels: code 64 + 876·x, six fraction bits.
    vemtGetColorAsType(colour, VEMTUID_BGRA_10_6, w);
    // Red is (64 + 876)·64 = 60160, green (64 + 438)·64 = 32128 and blue 64·64 = 4096. Alpha does
    // not use the video scale, which would give 283·64 = 18112; it is a quarter of the full 16-bit
    // range, 16384.
    EXPECT_EQ(std::vector<int>(w, w + 4), (std::vector<int>{60160, 32128, 4096, 16384}));
}

} // namespace
