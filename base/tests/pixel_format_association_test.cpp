// Associated pixel formats: named cases of the lists, and the properties each
// association keeps over every known identifier.
#include <kestral/pixel_format_association.h>

#include "pixel_format_table.h"

#include <platform/guid.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kestral::pixel::FormatRow;
using kestral::pixel::vemtIFDHelper;

namespace {

// Plays two parts: an identifier the associations do not know, fed to the sweeps, and a sentinel
// put in output variables. A failed lookup must store VEMTUID_NULL, so an output that still holds
// this value shows that nothing was written.
constexpr GUID kUnknown = {0x0BADF00D, 0x1234, 0x5678, {9, 9, 9, 9, 9, 9, 9, 9}};
// The value of E_FAIL; the literal does not fit a signed 32-bit integer, hence the cast. It must
// stay distinct from S_FALSE: kNone means there is no associated format and the output is
// VEMTUID_NULL, while S_FALSE means the input already has the wanted form and comes back
// unchanged.
constexpr HRESULT kNone = static_cast<HRESULT>(0x80004005u);

// Input of the sweeps: the whole format table plus three identifiers that have no usable
// descriptor, so that the properties are also checked where a lookup has nothing to work from.
std::vector<GUID> AllIdentifiers()
{
    std::vector<GUID> ids;
    for (const FormatRow& row : vemtIFDHelper::Rows())
        ids.push_back(row.id);
    ids.push_back(VEMTUID_NULL);
    ids.push_back(VEMTUID_RGB_JPEG_24);
    ids.push_back(kUnknown);
    return ids;
}

std::string NameOf(const GUID& id)
{
    // Without a row the message shows the GUID text, so a failure on an identifier outside the
    // table can still be told from the others.
    const FormatRow* row = vemtIFDHelper::Find(id);
    return row ? row->name : platform::GuidToNarrowString(id);
}

// Which kind of colour a format holds, for the properties below.
int Kind(const GUID& id)
{
    if (vemtIsFormatRGB(id))
        return 1;
    // YCbCr is split by matrix, 3 for 709 and 2 for the rest, so comparing two kinds also catches
    // an association that silently moves a format from one matrix to the other.
    if (vemtIsFormatYCC(id))
        return vemtIsFormat709(id) ? 3 : 2;
    if (vemtIsFormatMono(id))
        return 4;
    // HLS formats and identifiers without a descriptor end here. They share the value 0, so equal
    // kinds prove nothing about two such formats.
    return 0;
}

using Associate = HRESULT (*)(const GUID&, GUID*);

// One call and its full outcome. Input and answer are held by address, so building the table reads
// no GUID value, and fnName exists because a function pointer would say nothing in a failure
// message.
struct Expectation {
    Associate fn;
    const char* fnName;
    const GUID* in;
    HRESULT result;
    const GUID* out;
};

// The input is given without its VEMTUID_ prefix, which is pasted on here, but the expected answer
// is not pasted and has to be wrapped in TO. The name for messages comes from the same token as
// the pointer, so the two cannot drift apart.
#define CASE(fn, in, result, out)                                                                                      \
    Expectation                                                                                                        \
    {                                                                                                                  \
        fn, #fn, &VEMTUID_##in, result, out                                                                            \
    }
// The operand of ## is not macro-expanded, which is why TO(NULL) yields VEMTUID_NULL. Passing the
// name through one more macro layer would first replace NULL by the null constant and break those
// rows.
#define TO(name) &VEMTUID_##name

// S_FALSE rows repeat their input as the answer and kNone rows name NULL. Split-field rows show
// that field order survives: YCC_422_16_SF_PAL becomes CbYCrY_16_SF_TFF, both odd, while the NonSF
// lookup drops the fields and gives CbYCrY_16. The separate-alpha lookup answers S_OK even where
// it returns its own input, as for MONO_RAW_8.
const Expectation kNamedCases[] = {
    CASE(vemtFindAssociateRGBImageFormat, CbYCrY_V210, S_OK, TO(RGB_10LE)),
    CASE(vemtFindAssociateRGBImageFormat, CbYCrYA_V210, S_OK, TO(RGBA_10LE)),
    CASE(vemtFindAssociateRGBImageFormat, MONO_V210, S_OK, TO(RGBA_RAW_32)), // not a 4:2:2 format
    CASE(vemtFindAssociateRGBImageFormat, MONO_10BE, S_OK, TO(RGB_10BE)),
    CASE(vemtFindAssociateRGBImageFormat, CbYCrY_10_6, S_OK, TO(RGBA_S2_14)),
    CASE(vemtFindAssociateRGBImageFormat, CbYCrA_FLOAT_4444, S_OK, TO(RGBA_FLOAT)),
    CASE(vemtFindAssociateRGBImageFormat, BGRA_HALF, S_FALSE, TO(BGRA_HALF)),
    CASE(vemtFindAssociateRGBImageFormat, HLSA_RAW_32, S_OK, TO(RGBA_RAW_32)),
    CASE(vemtFindAssociatedMonoImageFormat, BGR_RAW_24, S_OK, TO(MONO_RAW_8)),
    CASE(vemtFindAssociatedMonoImageFormat, YCC_422_16, S_OK, TO(MONO_RAW_8_TD)),
    CASE(vemtFindAssociatedMonoImageFormat, CbYCrY_10_6, S_OK, TO(MONO_RAW_16_TD)),
    CASE(vemtFindAssociatedMonoImageFormat, RGBA_HALF, S_OK, TO(MONO_FLOAT)),
    CASE(vemtFindAssociatedMonoImageFormat, MONO_RAW_32, S_FALSE, TO(MONO_RAW_32)),
    CASE(vemtFindAssociatedMonoImageFormat, NULL, S_OK, TO(MONO_RAW_8_TD)),
    CASE(vemtFindAssociateImageFormatWithAlpha, CbYCrY_16_SF_TFL, S_OK, TO(CbYCrYA_24)),
    CASE(vemtFindAssociateImageFormatWithAlpha, CbYCrY709_20_FR, S_OK, TO(CbYCrY709A_30_FR)),
    CASE(vemtFindAssociateImageFormatWithAlpha, YCC709_422_16_SF_ODD, S_OK, TO(YCC709A_24)),
    CASE(vemtFindAssociateImageFormatWithAlpha, RGB_10LE, S_OK, TO(RGBA_10LE)),
    CASE(vemtFindAssociateImageFormatWithAlpha, RGBA_HALF, S_FALSE, TO(RGBA_HALF)),
    CASE(vemtFindAssociateImageFormatWithAlpha, BGR_RAW_24, kNone, TO(NULL)),
    CASE(vemtFindAssociateImageFormatWithAlpha, MONO_RAW_8, kNone, TO(NULL)),
    CASE(vemtFindAssociateImageFormatWithAlpha, GENERIC, kNone, TO(NULL)),
    CASE(vemtFindAssociateImageFormatWithoutAlpha, RGBA_RAW_32, S_OK, TO(RGB_RAW_24)),
    CASE(vemtFindAssociateImageFormatWithoutAlpha, RGBA_RAW_32_VIDEO, kNone, TO(NULL)),
    CASE(vemtFindAssociateImageFormatWithoutAlpha, BGRA_S2_14, S_OK, TO(RGB_S2_14)),
    CASE(vemtFindAssociateImageFormatWithoutAlpha, CbYCrY709A_V210, S_OK, TO(CbYCrY709_V210)),
    CASE(vemtFindAssociateImageFormatWithoutAlpha, YCCA_24, S_OK, TO(YCC_422_16)),
    CASE(vemtFindAssociateImageFormatWithoutAlpha, CbYCrA_8_4444, kNone, TO(NULL)),
    CASE(vemtFindAssociateImageFormatWithoutAlpha, YCC_422_16, S_FALSE, TO(YCC_422_16)),
    CASE(vemtFindAssociateAltYUVImageFormat, YCC_422_16_SF_NTSC, S_OK, TO(CbYCrY_16_SF_TFL)),
    CASE(vemtFindAssociateAltYUVImageFormat, YCC_422_16_SF_PAL, S_OK, TO(CbYCrY_16_SF_TFF)),
    CASE(vemtFindAssociateAltYUVImageFormat, YCC709_422_16_SF_EVEN, S_OK, TO(CbYCrY709_16_SF_TFL)),
    CASE(vemtFindAssociateAltYUVImageFormat, YCCA_24, kNone, TO(NULL)),
    CASE(vemtFindAssociateAltYUVImageFormat, RGBA_RAW_32, S_FALSE, TO(RGBA_RAW_32)),
    CASE(vemtFindAssociateAltYUVNonSFImageFormat, YCC_422_16_SF_PAL, S_OK, TO(CbYCrY_16)),
    CASE(vemtFindAssociateAltYUVNonSFImageFormat, CbYCrY709_16_SF_TFF, S_OK, TO(CbYCrY709_16)),
    CASE(vemtFindAssociateAltYUVNonSFImageFormat, YCC709A_24, kNone, TO(NULL)),
    CASE(vemtFindAssociateAltYUVNonSFImageFormat, CbYCrY_16, S_FALSE, TO(CbYCrY_16)),
    CASE(vemtFindAssociateImageFormatWithLowerPrecision, CbYCrY_10_6, S_OK, TO(CbYCrY_16)),
    CASE(vemtFindAssociateImageFormatWithLowerPrecision, CbYCrY_10_6_FR, kNone, TO(NULL)),
    CASE(vemtFindAssociateImageFormatWithLowerPrecision, CbYCrY709A_FLOAT, S_OK, TO(CbYCrY709A_S2_14)),
    CASE(vemtFindAssociateImageFormatWithLowerPrecision, RGB_10BE, S_OK, TO(RGBA_RAW_32_VIDEO)),
    CASE(vemtFindAssociateImageFormatWithLowerPrecision, MONO_FLOAT, S_OK, TO(MONO_S2_14)),
    CASE(vemtFindAssociateImageFormatWithLowerPrecision, RGB_FLOAT, kNone, TO(NULL)),
    CASE(vemtFindAssociateImageFormatWithLowerPrecision, RGBA_RAW_32, kNone, TO(NULL)),
    CASE(vemtFindAssociateSeparateAlphaFormat, RGB_RAW_24, S_OK, TO(MONO_RAW_8)),
    CASE(vemtFindAssociateSeparateAlphaFormat, CbYCrY_10_6, S_OK, TO(MONO_RAW_16_TD)),
    CASE(vemtFindAssociateSeparateAlphaFormat, CbYCrY_20, S_OK, TO(MONO_RAW_10)),
    CASE(vemtFindAssociateSeparateAlphaFormat, BGRA_RAW_32, S_OK, TO(MONO_RAW_8)),
    CASE(vemtFindAssociateSeparateAlphaFormat, YCC709_422_16_SF_EVEN, S_OK, TO(MONO_RAW_8_TD)),
    CASE(vemtFindAssociateSeparateAlphaFormat, MONO_RAW_8, S_OK, TO(MONO_RAW_8)),
    CASE(vemtFindAssociateSeparateAlphaFormat, HLSA_RAW_32, kNone, TO(NULL)),
    CASE(vemtFindAssociateSeparateAlphaFormat, DIB_RAW_24, kNone, TO(NULL)),
    CASE(vemtFindAssociateSeparateAlphaFormat, BGRA_10_6, kNone, TO(NULL)),
    CASE(vemtFindAssociateSeparateAlphaFormat, CbYCr709A_8_4444, kNone, TO(NULL)),
    CASE(vemtFindAssociateSeparateAlphaFormat, YCCA_RAW_64, kNone, TO(NULL)),
    CASE(vemtFindAssociateSeparateAlphaFormat, GENERIC, kNone, TO(NULL)),
};

#undef CASE

TEST(PixelFormatAssociation, NamedCases)
{
    for (const Expectation& e : kNamedCases) {
        // Set afresh for every row, so the answer of the previous row cannot satisfy this one.
        GUID out = kUnknown;
        EXPECT_EQ(e.fn(*e.in, &out), e.result) << e.fnName << "(" << NameOf(*e.in) << ")";
        // Compared after failures too: a kNone row passes only if the function has replaced the
        // sentinel by VEMTUID_NULL.
        EXPECT_EQ(out, *e.out) << e.fnName << "(" << NameOf(*e.in) << ") gave " << NameOf(out);
    }
}

TEST(PixelFormatAssociation, YCbCrFormsFollowTheModelAndAlpha)
{
    GUID out;
    EXPECT_EQ(vemtFindAssociateYCCImageFormat(VEMTUID_RGBA_RAW_64, &out, VEMT_CM_YCC), S_OK);
    EXPECT_EQ(out, VEMTUID_CbYCrYA_24); // 16-bit samples fall to the 8-bit form
    // A model that is not YCbCr is accepted and leads to the 709 form, whereas the -1 passed below
    // leads to the form without 709.
    EXPECT_EQ(vemtFindAssociateYCCImageFormat(VEMTUID_RGBA_RAW_64, &out, VEMT_CM_RGB), S_OK);
    EXPECT_EQ(out, VEMTUID_CbYCrY709A_24);
    EXPECT_EQ(vemtFindAssociateYCCImageFormat(VEMTUID_RGB_10BE, &out, static_cast<vemtColorModel>(-1)), S_OK);
    EXPECT_EQ(out, VEMTUID_CbYCrY_V210);
    // Already YCbCr: still an answer of 0, in the model asked for.
    EXPECT_EQ(vemtFindAssociateYCCImageFormat(VEMTUID_CbYCrY_16, &out, VEMT_CM_YCC709), S_OK);
    EXPECT_EQ(out, VEMTUID_CbYCrY709_16);

    // This lookup has no failure for a valid output pointer: even VEMTUID_NULL and the unknown
    // identifier must get a YCbCr answer in both models.
    for (const GUID& id : AllIdentifiers())
        for (vemtColorModel model : {VEMT_CM_YCC, VEMT_CM_YCC709}) {
            // An assertion rather than an expectation, because the checks below read out, which
            // would hold an old answer or no defined value after a failure.
            ASSERT_EQ(vemtFindAssociateYCCImageFormat(id, &out, model), S_OK);
            // The two predicates together leave descriptor families 3 and 4 alone: 4:2:2 admits 3
            // to 6, and the alternate order admits 3, 4, 7 and 8.
            EXPECT_TRUE(vemtIsFormatYCC422(out) && vemtIsFormatAlternateYUV(out)) << NameOf(id);
            EXPECT_EQ(vemtIsFormat709(out), model == VEMT_CM_YCC709 ? 1 : 0) << NameOf(id);
            // Alpha is carried over in both directions, so a format without it must not gain a
            // plane.
            EXPECT_EQ(vemtIsFormatWithAlpha(out), vemtIsFormatWithAlpha(id)) << NameOf(id);
        }
}

TEST(PixelFormatAssociation, EveryAnswerHasTheWantedForm)
{
    for (const GUID& id : AllIdentifiers()) {
        SCOPED_TRACE(NameOf(id));
        GUID out = kUnknown;

        HRESULT hr = vemtFindAssociateRGBImageFormat(id, &out);
        // RGB and mono lookups have a fallback for anything, so S_OK is expected even for
        // identifiers without a descriptor. DIB formats count as RGB here and come back with
        // S_FALSE.
        EXPECT_EQ(hr, vemtIsFormatRGB(id) ? S_FALSE : S_OK);
        EXPECT_EQ(vemtIsFormatRGB(out), 1);

        hr = vemtFindAssociatedMonoImageFormat(id, &out);
        EXPECT_EQ(hr, vemtIsFormatMono(id) ? S_FALSE : S_OK);
        EXPECT_EQ(vemtIsFormatMono(out), 1);

        hr = vemtFindAssociateImageFormatWithAlpha(id, &out);
        if (vemtIsFormatWithAlpha(id)) {
            EXPECT_EQ(hr, S_FALSE);
            EXPECT_EQ(out, id);
        } else if (hr == S_OK) {
            // Adding alpha may change nothing else that these checks see: RGB_10LE has to become
            // RGBA_10LE and not an 8-bit format with alpha. Where no such partner exists, as for
            // BGR_RAW_24, the lookup must fail instead of choosing a near match.
            EXPECT_EQ(vemtIsFormatWithAlpha(out), 1) << NameOf(out);
            EXPECT_EQ(Kind(out), Kind(id)) << NameOf(out);
            EXPECT_EQ(vemtGetChannelTypeFromFormat(out), vemtGetChannelTypeFromFormat(id)) << NameOf(out);
        } else {
            EXPECT_EQ(hr, kNone);
            EXPECT_EQ(out, VEMTUID_NULL);
        }

        hr = vemtFindAssociateImageFormatWithoutAlpha(id, &out);
        // The mirror of the block above. Identifiers without a descriptor report no alpha, so they
        // take this branch and are returned as they are with S_FALSE.
        if (!vemtIsFormatWithAlpha(id)) {
            EXPECT_EQ(hr, S_FALSE);
            EXPECT_EQ(out, id);
        } else if (hr == S_OK) {
            EXPECT_EQ(vemtIsFormatWithAlpha(out), 0) << NameOf(out);
            EXPECT_EQ(Kind(out), Kind(id)) << NameOf(out);
            EXPECT_EQ(vemtGetChannelTypeFromFormat(out), vemtGetChannelTypeFromFormat(id)) << NameOf(out);
        } else {
            EXPECT_EQ(hr, kNone);
            EXPECT_EQ(out, VEMTUID_NULL);
        }

        for (Associate alt : {vemtFindAssociateAltYUVImageFormat, vemtFindAssociateAltYUVNonSFImageFormat}) {
            hr = alt(id, &out);
            // Kind(out) is 2 or 3 for an alternate YUV format, so the second check also demands
            // that the input was YCbCr of the same matrix.
            if (hr == S_OK) {
                EXPECT_EQ(vemtIsFormatAlternateYUV(out), 1) << NameOf(out);
                EXPECT_EQ(Kind(out), Kind(id)) << NameOf(out);
            } else if (hr == S_FALSE) {
                EXPECT_EQ(out, id);
            } else {
                EXPECT_EQ(out, VEMTUID_NULL);
            }
        }
        // The loop above runs both lookups under shared rules; the ban on split fields holds for
        // this one alone, since the other keeps them.
        if (vemtFindAssociateAltYUVNonSFImageFormat(id, &out) == S_OK) {
            EXPECT_EQ(vemtIsFormatSplitField(out), 0) << NameOf(out);
        }

        hr = vemtFindAssociateImageFormatWithLowerPrecision(id, &out);
        // No format is of lower precision than itself, so returning the input with S_FALSE would
        // make no sense here.
        EXPECT_NE(hr, S_FALSE);
        if (hr == S_OK) {
            // Argument order matters: the predicate asks whether the first format has fewer bytes
            // per sample. For MONO_FLOAT the answer MONO_S2_14 goes from 4 bytes to 2.
            EXPECT_EQ(vemtIsLowerPrecisionFormat(out, id), 1) << NameOf(out);
            EXPECT_EQ(Kind(out), Kind(id)) << NameOf(out);
        } else {
            EXPECT_EQ(out, VEMTUID_NULL);
        }

        hr = vemtFindAssociateSeparateAlphaFormat(id, &out);
        if (hr == S_OK) {
            EXPECT_EQ(vemtIsFormatMono(out), 1) << NameOf(out);
        } else {
            EXPECT_EQ(out, VEMTUID_NULL);
        }
    }
}

TEST(PixelFormatAssociation, SplitsGiveTheColourWithoutAlphaAndAMonoPlane)
{
    int ycca = 0, rgba = 0;
    for (const GUID& id : AllIdentifiers()) {
        SCOPED_TRACE(NameOf(id));
        GUID colour = kUnknown, alpha = kUnknown;
        HRESULT hr = vemtSplitYCCAImageFormat(id, &colour, &alpha);
        if (hr == S_OK) {
            ++ycca;
            GUID withoutAlpha;
            // The split has to agree with the plain lookup, so changing the list behind one of
            // them without the other fails here.
            EXPECT_EQ(vemtFindAssociateImageFormatWithoutAlpha(id, &withoutAlpha), S_OK);
            EXPECT_EQ(colour, withoutAlpha) << NameOf(colour);
            EXPECT_EQ(vemtIsFormatMono(alpha), 1) << NameOf(alpha);
        } else {
            EXPECT_EQ(hr, kNone);
            EXPECT_EQ(colour, VEMTUID_NULL);
            EXPECT_EQ(alpha, VEMTUID_NULL);
        }
        hr = qbILSplitRGBAImageFormat(id, &colour, &alpha);
        if (hr == S_OK) {
            ++rgba;
            // RGB splits are held to properties and not to the answer of
            // vemtFindAssociateImageFormatWithoutAlpha. BGRA_RAW_32_VIDEO, for one, has to give
            // plain BGR_RAW_24.
            EXPECT_EQ(vemtIsFormatRGB(colour), 1) << NameOf(colour);
            EXPECT_EQ(vemtIsFormatWithAlpha(colour), 0) << NameOf(colour);
            EXPECT_EQ(vemtIsFormatMono(alpha), 1) << NameOf(alpha);
            // Colour and alpha must use equally many bytes per sample, as BGR_RAW_24 and
            // MONO_RAW_8 do with one each.
            EXPECT_EQ(vemtIsEqualPrecisionFormat(colour, alpha), 1) << NameOf(alpha);
        } else {
            EXPECT_EQ(hr, kNone);
            EXPECT_EQ(colour, VEMTUID_NULL);
            EXPECT_EQ(alpha, VEMTUID_NULL);
        }
    }
    // The failure branches alone would pass if no format could be split, so the totals pin how
    // many can. A new format with a split changes them.
    EXPECT_EQ(ycca, 20);
    EXPECT_EQ(rgba, 8);

    GUID colour, alpha;
    EXPECT_EQ(vemtSplitYCCAImageFormat(VEMTUID_CbYCrY709A_30_FR, &colour, &alpha), S_OK);
    EXPECT_EQ(colour, VEMTUID_CbYCrY709_20_FR);
    EXPECT_EQ(alpha, VEMTUID_MONO_RAW_10);
    EXPECT_EQ(qbILSplitRGBAImageFormat(VEMTUID_BGRA_RAW_32_VIDEO, &colour, &alpha), S_OK);
    EXPECT_EQ(colour, VEMTUID_BGR_RAW_24);
    EXPECT_EQ(alpha, VEMTUID_MONO_RAW_8);
}

TEST(PixelFormatAssociation, ChannelTypeConversionGivesThatChannelType)
{
    const vemtChannelType types[] = {VEMT_CT_NONE, VEMT_CT_S8,   VEMT_CT_U8,   VEMT_CT_S16,
                                     VEMT_CT_U16,  VEMT_CT_S32,  VEMT_CT_U32,  VEMT_CT_FLOAT,
                                     VEMT_CT_HALF, VEMT_CT_V210, VEMT_CT_10BE, VEMT_CT_10LE};
    int found = 0;
    for (const GUID& id : AllIdentifiers())
        for (vemtChannelType type : types) {
            // Reset for every pair of format and type, so a failure that leaves the output alone
            // is seen.
            GUID out = kUnknown;
            const HRESULT hr = vemtConvertFormatBasedOnChannelType(id, type, &out);
            if (hr == S_OK) {
                ++found;
                EXPECT_EQ(vemtGetChannelTypeFromFormat(out), type) << NameOf(id) << " → " << NameOf(out);
                EXPECT_EQ(Kind(out), Kind(id)) << NameOf(id) << " → " << NameOf(out);
            } else {
                EXPECT_EQ(hr, kNone) << NameOf(id);
                EXPECT_EQ(out, VEMTUID_NULL) << NameOf(id);
                // A failure is allowed for a format of kind 0 or for a target other than U8. In
                // other words, every RGB, YCbCr and mono format must have an unsigned 8-bit form.
                EXPECT_TRUE(Kind(id) == 0 || type != VEMT_CT_U8) << NameOf(id);
            }
        }
    EXPECT_GT(found, 0);

    GUID out;
    EXPECT_EQ(vemtConvertFormatBasedOnChannelType(VEMTUID_MONO_RAW_8, VEMT_CT_U16, &out), S_OK);
    EXPECT_EQ(out, VEMTUID_MONO_RAW_16_TD);
    // RGB without alpha has no U16 form, and the conversion must not add alpha to find one.
    EXPECT_EQ(vemtConvertFormatBasedOnChannelType(VEMTUID_RGB_RAW_24, VEMT_CT_U16, &out), kNone);
    EXPECT_EQ(vemtConvertFormatBasedOnChannelType(VEMTUID_BGR_RAW_24, VEMT_CT_10BE, &out), S_OK);
    EXPECT_EQ(out, VEMTUID_RGB_10BE);
    // The 10.6 sample type reports VEMT_CT_U16, so a 10.6 format is a valid answer for U16, and
    // the 4444 arrangement is kept.
    EXPECT_EQ(vemtConvertFormatBasedOnChannelType(VEMTUID_CbYCr709A_8_4444, VEMT_CT_U16, &out), S_OK);
    EXPECT_EQ(out, VEMTUID_CbYCr709A_10_6_4444);
    EXPECT_EQ(vemtConvertFormatBasedOnChannelType(VEMTUID_YCC709A_24, VEMT_CT_V210, &out), S_OK);
    EXPECT_EQ(out, VEMTUID_CbYCrY709A_V210);
    // HLSA_RAW_32 already has U8 samples, yet it is refused: the conversion covers RGB, YCbCr and
    // mono, not HLS.
    EXPECT_EQ(vemtConvertFormatBasedOnChannelType(VEMTUID_HLSA_RAW_32, VEMT_CT_U8, &out), kNone);
}

TEST(PixelFormatAssociation, NullOutputsAreRefusedWithoutWriting)
{
    GUID out = kUnknown;
    EXPECT_EQ(vemtFindAssociateRGBImageFormat(VEMTUID_CbYCrY_16, nullptr), E_POINTER);
    EXPECT_EQ(vemtFindAssociateYCCImageFormat(VEMTUID_RGBA_RAW_32, nullptr, VEMT_CM_YCC), E_POINTER);
    EXPECT_EQ(vemtFindAssociateSeparateAlphaFormat(VEMTUID_RGB_RAW_24, nullptr), E_POINTER);
    EXPECT_EQ(vemtConvertFormatBasedOnChannelType(VEMTUID_RGB_RAW_24, VEMT_CT_U8, nullptr), E_POINTER);
    // With two outputs, both pointers have to be checked before either is written. The valid one
    // is passed second here and first in the next call's place, and the sentinel must survive
    // both.
    EXPECT_EQ(vemtSplitYCCAImageFormat(VEMTUID_CbYCrYA_24, &out, nullptr), E_POINTER);
    EXPECT_EQ(qbILSplitRGBAImageFormat(VEMTUID_RGBA_RAW_32, nullptr, &out), E_POINTER);
    EXPECT_EQ(out, kUnknown);
}

} // namespace
