/*
 * Finds the format that corresponds to a given one: its RGB, YCC or mono counterpart, the form
 * with or without alpha, the next lower precision, another channel type, or the pair of colour and
 * alpha formats it splits into. Some answers are derived from descriptor bits, others come from
 * fixed tables searched by GUID. The results share one convention: S_OK for a format that was
 * found, S_FALSE when the input is handed back as it is, E_FAIL with VEMTUID_NULL when there is no
 * answer, and E_POINTER for a null output. S_FALSE passes SUCCEEDED, so a caller who cares about
 * the difference must compare the code itself.
 */
#include <kestral/pixel_format_association.h>

#include <kestral/line_planar_formats.h>

#include "pixel_format_table.h"

using namespace kestral::pixel;

namespace {

// A fixed association: `to` null means the input is known to have none.
struct Pair {
    // Tables hold addresses, which are constants, so building them does not depend on the GUIDs'
    // values being set up first.
    const GUID* from;
    // Null is allowed only in tables read through ByListElseAsItIs; the other readers dereference
    // this without a check.
    const GUID* to;
};

// A format with alpha, and the two formats that hold its colour and its alpha when they are stored
// apart.
struct Split {
    const GUID* from;
    const GUID* colour;
    const GUID* alpha;
};

// Several inputs may share one result: the split-field forms lead to the same alpha format as the
// plain one, so the field order is lost on the way.
const Pair kWithAlpha[] = {
    {&VEMTUID_CbYCrY_16, &VEMTUID_CbYCrYA_24},
    {&VEMTUID_CbYCrY_16_SF_TFF, &VEMTUID_CbYCrYA_24},
    {&VEMTUID_CbYCrY_16_SF_TFL, &VEMTUID_CbYCrYA_24},
    {&VEMTUID_CbYCrY_16_FR, &VEMTUID_CbYCrYA_24_FR},
    {&VEMTUID_CbYCrY_10_6, &VEMTUID_CbYCrYA_10_6},
    {&VEMTUID_CbYCrY_10_6_FR, &VEMTUID_CbYCrYA_10_6_FR},
    {&VEMTUID_CbYCrY_20, &VEMTUID_CbYCrYA_30},
    {&VEMTUID_CbYCrY_20_FR, &VEMTUID_CbYCrYA_30_FR},
    {&VEMTUID_CbYCrY_FLOAT, &VEMTUID_CbYCrYA_FLOAT},
    {&VEMTUID_CbYCrY_S2_14, &VEMTUID_CbYCrYA_S2_14},
    {&VEMTUID_CbYCrY_V210, &VEMTUID_CbYCrYA_V210},
    {&VEMTUID_CbYCrY709_16, &VEMTUID_CbYCrY709A_24},
    {&VEMTUID_CbYCrY709_16_SF_TFF, &VEMTUID_CbYCrY709A_24},
    {&VEMTUID_CbYCrY709_16_SF_TFL, &VEMTUID_CbYCrY709A_24},
    {&VEMTUID_CbYCrY709_16_FR, &VEMTUID_CbYCrY709A_24_FR},
    {&VEMTUID_CbYCrY709_10_6, &VEMTUID_CbYCrY709A_10_6},
    {&VEMTUID_CbYCrY709_10_6_FR, &VEMTUID_CbYCrY709A_10_6_FR},
    {&VEMTUID_CbYCrY709_20, &VEMTUID_CbYCrY709A_30},
    {&VEMTUID_CbYCrY709_20_FR, &VEMTUID_CbYCrY709A_30_FR},
    {&VEMTUID_CbYCrY709_FLOAT, &VEMTUID_CbYCrY709A_FLOAT},
    {&VEMTUID_CbYCrY709_S2_14, &VEMTUID_CbYCrY709A_S2_14},
    {&VEMTUID_CbYCrY709_V210, &VEMTUID_CbYCrY709A_V210},
    {&VEMTUID_YCC_422_16, &VEMTUID_YCCA_24},
    {&VEMTUID_YCC_422_16_SF_NTSC, &VEMTUID_YCCA_24},
    {&VEMTUID_YCC_422_16_SF_PAL, &VEMTUID_YCCA_24},
    {&VEMTUID_YCC709_422_16, &VEMTUID_YCC709A_24},
    {&VEMTUID_YCC709_422_16_SF_EVEN, &VEMTUID_YCC709A_24},
    {&VEMTUID_YCC709_422_16_SF_ODD, &VEMTUID_YCC709A_24},
    {&VEMTUID_RGB_RAW_24, &VEMTUID_RGBA_RAW_32},
    {&VEMTUID_RGB_S2_14, &VEMTUID_RGBA_S2_14},
    {&VEMTUID_RGB_FLOAT, &VEMTUID_RGBA_FLOAT},
    {&VEMTUID_RGB_10BE, &VEMTUID_RGBA_10BE},
    {&VEMTUID_RGB_10LE, &VEMTUID_RGBA_10LE},
};

// Not an exact inverse of kWithAlpha. VEMTUID_CbYCrY_16_SF_TFF gains alpha as VEMTUID_CbYCrYA_24,
// which comes back as plain VEMTUID_CbYCrY_16, and VEMTUID_BGRA_S2_14 comes back in RGB order.
const Pair kWithoutAlpha[] = {
    {&VEMTUID_CbYCrYA_24, &VEMTUID_CbYCrY_16},
    {&VEMTUID_CbYCrYA_24_FR, &VEMTUID_CbYCrY_16_FR},
    {&VEMTUID_CbYCrYA_10_6, &VEMTUID_CbYCrY_10_6},
    {&VEMTUID_CbYCrYA_10_6_FR, &VEMTUID_CbYCrY_10_6_FR},
    {&VEMTUID_CbYCrYA_30, &VEMTUID_CbYCrY_20},
    {&VEMTUID_CbYCrYA_30_FR, &VEMTUID_CbYCrY_20_FR},
    {&VEMTUID_CbYCrYA_FLOAT, &VEMTUID_CbYCrY_FLOAT},
    {&VEMTUID_CbYCrYA_S2_14, &VEMTUID_CbYCrY_S2_14},
    {&VEMTUID_CbYCrYA_V210, &VEMTUID_CbYCrY_V210},
    {&VEMTUID_CbYCrY709A_24, &VEMTUID_CbYCrY709_16},
    {&VEMTUID_CbYCrY709A_24_FR, &VEMTUID_CbYCrY709_16_FR},
    {&VEMTUID_CbYCrY709A_10_6, &VEMTUID_CbYCrY709_10_6},
    {&VEMTUID_CbYCrY709A_10_6_FR, &VEMTUID_CbYCrY709_10_6_FR},
    {&VEMTUID_CbYCrY709A_30, &VEMTUID_CbYCrY709_20},
    {&VEMTUID_CbYCrY709A_30_FR, &VEMTUID_CbYCrY709_20_FR},
    {&VEMTUID_CbYCrY709A_FLOAT, &VEMTUID_CbYCrY709_FLOAT},
    {&VEMTUID_CbYCrY709A_S2_14, &VEMTUID_CbYCrY709_S2_14},
    {&VEMTUID_CbYCrY709A_V210, &VEMTUID_CbYCrY709_V210},
    {&VEMTUID_YCCA_24, &VEMTUID_YCC_422_16},
    {&VEMTUID_YCC709A_24, &VEMTUID_YCC709_422_16},
    {&VEMTUID_RGBA_RAW_32, &VEMTUID_RGB_RAW_24},
    {&VEMTUID_RGBA_S2_14, &VEMTUID_RGB_S2_14},
    {&VEMTUID_BGRA_S2_14, &VEMTUID_RGB_S2_14},
    {&VEMTUID_RGBA_FLOAT, &VEMTUID_RGB_FLOAT},
    {&VEMTUID_RGBA_10BE, &VEMTUID_RGB_10BE},
    {&VEMTUID_RGBA_10LE, &VEMTUID_RGB_10LE},
};

// Keeps the field order: NTSC and EVEN become SF_TFL, PAL and ODD become SF_TFF. The two alpha
// formats are listed with null so that they fail instead of being handed back unchanged.
const Pair kAltYUV[] = {
    {&VEMTUID_YCC_422_16, &VEMTUID_CbYCrY_16},
    {&VEMTUID_YCC_422_16_SF_NTSC, &VEMTUID_CbYCrY_16_SF_TFL},
    {&VEMTUID_YCC_422_16_SF_PAL, &VEMTUID_CbYCrY_16_SF_TFF},
    {&VEMTUID_YCC709_422_16, &VEMTUID_CbYCrY709_16},
    {&VEMTUID_YCC709_422_16_SF_EVEN, &VEMTUID_CbYCrY709_16_SF_TFL},
    {&VEMTUID_YCC709_422_16_SF_ODD, &VEMTUID_CbYCrY709_16_SF_TFF},
    {&VEMTUID_YCCA_24, nullptr},
    {&VEMTUID_YCC709A_24, nullptr},
};

// Like kAltYUV, but each split-field form goes to the plain format. That is why the CbYCrY
// split-field formats are inputs here too, though their sample order is already the wanted one.
const Pair kAltYUVNonSF[] = {
    {&VEMTUID_YCC_422_16, &VEMTUID_CbYCrY_16},
    {&VEMTUID_YCC_422_16_SF_NTSC, &VEMTUID_CbYCrY_16},
    {&VEMTUID_YCC_422_16_SF_PAL, &VEMTUID_CbYCrY_16},
    {&VEMTUID_YCC709_422_16, &VEMTUID_CbYCrY709_16},
    {&VEMTUID_YCC709_422_16_SF_EVEN, &VEMTUID_CbYCrY709_16},
    {&VEMTUID_YCC709_422_16_SF_ODD, &VEMTUID_CbYCrY709_16},
    {&VEMTUID_CbYCrY_16_SF_TFF, &VEMTUID_CbYCrY_16},
    {&VEMTUID_CbYCrY_16_SF_TFL, &VEMTUID_CbYCrY_16},
    {&VEMTUID_CbYCrY709_16_SF_TFF, &VEMTUID_CbYCrY709_16},
    {&VEMTUID_CbYCrY709_16_SF_TFL, &VEMTUID_CbYCrY709_16},
    {&VEMTUID_YCCA_24, nullptr},
    {&VEMTUID_YCC709A_24, nullptr},
};

// The packed 2.14 4:2:2 formats and their line-planar forms.
const Pair kLinePlanar[] = {
    {&VEMTUID_CbYCrY_S2_14, &VEMTUID_YCbCr_422_10_LP},
    {&VEMTUID_CbYCrY709_S2_14, &VEMTUID_YCbCr709_422_10_LP},
};

// Each entry goes one step down, so the steps can be chained: VEMTUID_CbYCrY_FLOAT, then
// VEMTUID_CbYCrY_S2_14, then VEMTUID_CbYCrY_16, which has no entry and ends the chain. Keep new
// entries free of cycles. A step may change more than precision: VEMTUID_RGB_10BE leads to a
// format with alpha.
const Pair kLowerPrecision[] = {
    {&VEMTUID_CbYCrY_10_6, &VEMTUID_CbYCrY_16},          {&VEMTUID_CbYCrY_S2_14, &VEMTUID_CbYCrY_16},
    {&VEMTUID_CbYCrY_V210, &VEMTUID_CbYCrY_16},          {&VEMTUID_CbYCrY_FLOAT, &VEMTUID_CbYCrY_S2_14},
    {&VEMTUID_CbYCrYA_10_6, &VEMTUID_CbYCrYA_24},        {&VEMTUID_CbYCrYA_S2_14, &VEMTUID_CbYCrYA_24},
    {&VEMTUID_CbYCrYA_V210, &VEMTUID_CbYCrYA_24},        {&VEMTUID_CbYCrYA_FLOAT, &VEMTUID_CbYCrYA_S2_14},
    {&VEMTUID_CbYCrY709_10_6, &VEMTUID_CbYCrY709_16},    {&VEMTUID_CbYCrY709_S2_14, &VEMTUID_CbYCrY709_16},
    {&VEMTUID_CbYCrY709_V210, &VEMTUID_CbYCrY709_16},    {&VEMTUID_CbYCrY709_FLOAT, &VEMTUID_CbYCrY709_S2_14},
    {&VEMTUID_CbYCrY709A_10_6, &VEMTUID_CbYCrY709A_24},  {&VEMTUID_CbYCrY709A_S2_14, &VEMTUID_CbYCrY709A_24},
    {&VEMTUID_CbYCrY709A_V210, &VEMTUID_CbYCrY709A_24},  {&VEMTUID_CbYCrY709A_FLOAT, &VEMTUID_CbYCrY709A_S2_14},
    {&VEMTUID_CbYCrA_10_6_4444, &VEMTUID_CbYCrA_8_4444}, {&VEMTUID_CbYCr709A_10_6_4444, &VEMTUID_CbYCr709A_8_4444},
    {&VEMTUID_MONO_10BE, &VEMTUID_MONO_RAW_8},           {&VEMTUID_MONO_10LE, &VEMTUID_MONO_RAW_8},
    {&VEMTUID_MONO_V210, &VEMTUID_MONO_RAW_8},           {&VEMTUID_MONO_S2_14, &VEMTUID_MONO_RAW_8},
    {&VEMTUID_MONO_FLOAT, &VEMTUID_MONO_S2_14},          {&VEMTUID_RGBA_S2_14, &VEMTUID_RGBA_RAW_32},
    {&VEMTUID_BGRA_S2_14, &VEMTUID_RGBA_RAW_32},         {&VEMTUID_RGBA_FLOAT, &VEMTUID_RGBA_S2_14},
    {&VEMTUID_RGB_10BE, &VEMTUID_RGBA_RAW_32_VIDEO},     {&VEMTUID_RGB_10LE, &VEMTUID_RGBA_RAW_32_VIDEO},
    {&VEMTUID_RGBA_10BE, &VEMTUID_RGBA_RAW_32_VIDEO},    {&VEMTUID_RGBA_10LE, &VEMTUID_RGBA_RAW_32_VIDEO},
};

// The alpha format follows the sample kind of the colour, so both parts keep the same precision;
// the 8-bit entries use the top-down mono format.
const Split kSplitYCCA[] = {
    {&VEMTUID_CbYCrYA_24, &VEMTUID_CbYCrY_16, &VEMTUID_MONO_RAW_8_TD},
    {&VEMTUID_CbYCrYA_24_FR, &VEMTUID_CbYCrY_16_FR, &VEMTUID_MONO_RAW_8_TD},
    {&VEMTUID_CbYCrYA_10_6, &VEMTUID_CbYCrY_10_6, &VEMTUID_MONO_RAW_16_TD},
    {&VEMTUID_CbYCrYA_10_6_FR, &VEMTUID_CbYCrY_10_6_FR, &VEMTUID_MONO_RAW_16_TD},
    {&VEMTUID_CbYCrYA_30, &VEMTUID_CbYCrY_20, &VEMTUID_MONO_RAW_10},
    {&VEMTUID_CbYCrYA_30_FR, &VEMTUID_CbYCrY_20_FR, &VEMTUID_MONO_RAW_10},
    {&VEMTUID_CbYCrYA_FLOAT, &VEMTUID_CbYCrY_FLOAT, &VEMTUID_MONO_FLOAT},
    {&VEMTUID_CbYCrYA_S2_14, &VEMTUID_CbYCrY_S2_14, &VEMTUID_MONO_S2_14},
    {&VEMTUID_CbYCrYA_V210, &VEMTUID_CbYCrY_V210, &VEMTUID_MONO_V210},
    {&VEMTUID_CbYCrY709A_24, &VEMTUID_CbYCrY709_16, &VEMTUID_MONO_RAW_8_TD},
    {&VEMTUID_CbYCrY709A_24_FR, &VEMTUID_CbYCrY709_16_FR, &VEMTUID_MONO_RAW_8_TD},
    {&VEMTUID_CbYCrY709A_10_6, &VEMTUID_CbYCrY709_10_6, &VEMTUID_MONO_RAW_16_TD},
    {&VEMTUID_CbYCrY709A_10_6_FR, &VEMTUID_CbYCrY709_10_6_FR, &VEMTUID_MONO_RAW_16_TD},
    {&VEMTUID_CbYCrY709A_30, &VEMTUID_CbYCrY709_20, &VEMTUID_MONO_RAW_10},
    {&VEMTUID_CbYCrY709A_30_FR, &VEMTUID_CbYCrY709_20_FR, &VEMTUID_MONO_RAW_10},
    {&VEMTUID_CbYCrY709A_FLOAT, &VEMTUID_CbYCrY709_FLOAT, &VEMTUID_MONO_FLOAT},
    {&VEMTUID_CbYCrY709A_S2_14, &VEMTUID_CbYCrY709_S2_14, &VEMTUID_MONO_S2_14},
    {&VEMTUID_CbYCrY709A_V210, &VEMTUID_CbYCrY709_V210, &VEMTUID_MONO_V210},
    {&VEMTUID_YCCA_24, &VEMTUID_YCC_422_16, &VEMTUID_MONO_RAW_8_TD},
    {&VEMTUID_YCC709A_24, &VEMTUID_YCC709_422_16, &VEMTUID_MONO_RAW_8_TD},
};

// The 8-bit entries use VEMTUID_MONO_RAW_8 here, not the _TD one of kSplitYCCA. The _VIDEO formats
// share their colour result with the plain ones, so the parts no longer tell the two apart.
const Split kSplitRGBA[] = {
    {&VEMTUID_RGBA_RAW_32, &VEMTUID_RGB_RAW_24, &VEMTUID_MONO_RAW_8},
    {&VEMTUID_RGBA_RAW_32_VIDEO, &VEMTUID_RGB_RAW_24, &VEMTUID_MONO_RAW_8},
    {&VEMTUID_BGRA_RAW_32, &VEMTUID_BGR_RAW_24, &VEMTUID_MONO_RAW_8},
    {&VEMTUID_BGRA_RAW_32_VIDEO, &VEMTUID_BGR_RAW_24, &VEMTUID_MONO_RAW_8},
    {&VEMTUID_RGBA_10BE, &VEMTUID_RGB_10BE, &VEMTUID_MONO_10BE},
    {&VEMTUID_RGBA_10LE, &VEMTUID_RGB_10LE, &VEMTUID_MONO_10LE},
    {&VEMTUID_RGBA_FLOAT, &VEMTUID_RGB_FLOAT, &VEMTUID_MONO_FLOAT},
    {&VEMTUID_RGBA_S2_14, &VEMTUID_RGB_S2_14, &VEMTUID_MONO_S2_14},
};

// The YCbCr 4:2:2 formats by sample kind: BT.601, BT.601 with alpha, BT.709,
// BT.709 with alpha.
struct YccForms {
    // The order is part of the contract with Pick, which computes the index: 2 for BT.709 plus 1
    // for alpha.
    const GUID* forms[4];
};
const YccForms kYcc8 = {{&VEMTUID_CbYCrY_16, &VEMTUID_CbYCrYA_24, &VEMTUID_CbYCrY709_16, &VEMTUID_CbYCrY709A_24}};
const YccForms kYccS2_14 = {
    {&VEMTUID_CbYCrY_S2_14, &VEMTUID_CbYCrYA_S2_14, &VEMTUID_CbYCrY709_S2_14, &VEMTUID_CbYCrY709A_S2_14}};
const YccForms kYcc10_6 = {
    {&VEMTUID_CbYCrY_10_6, &VEMTUID_CbYCrYA_10_6, &VEMTUID_CbYCrY709_10_6, &VEMTUID_CbYCrY709A_10_6}};
const YccForms kYccFloat = {
    {&VEMTUID_CbYCrY_FLOAT, &VEMTUID_CbYCrYA_FLOAT, &VEMTUID_CbYCrY709_FLOAT, &VEMTUID_CbYCrY709A_FLOAT}};
const YccForms kYccV210 = {
    {&VEMTUID_CbYCrY_V210, &VEMTUID_CbYCrYA_V210, &VEMTUID_CbYCrY709_V210, &VEMTUID_CbYCrY709A_V210}};

const GUID& Pick(const YccForms& forms, bool bt709, bool alpha)
{
    // BT.709 without alpha gives 2 + 0 = 2, the third entry; with alpha it gives 3, the last.
    return *forms.forms[(bt709 ? 2 : 0) + (alpha ? 1 : 0)];
}

HRESULT Found(const GUID& format, GUID* out)
{
    *out = format;
    return S_OK;
}

// Used where the input already meets the request; S_FALSE tells the caller that no other format is
// needed.
HRESULT AsItIs(const GUID& in, GUID* out)
{
    *out = in;
    return S_FALSE;
}

// The output is cleared as well, so a caller that ignores the result code sees VEMTUID_NULL and
// not a stale format.
HRESULT None(GUID* out)
{
    *out = VEMTUID_NULL;
    return E_FAIL;
}

// Returns the first match, so a second entry for the same `from` would have no effect. A null
// return means "not listed", which differs from a listed entry whose `to` is null.
template <std::size_t N> const Pair* FindPair(const Pair (&table)[N], const GUID& in)
{
    for (const Pair& p : table)
        if (*p.from == in)
            return &p;
    return nullptr;
}

template <std::size_t N> HRESULT SplitBy(const Split (&table)[N], const GUID& in, GUID* colour, GUID* alpha)
{
    // Both outputs are required, even by a caller that wants only one of the parts.
    if (!colour || !alpha)
        return E_POINTER;
    for (const Split& s : table) {
        if (*s.from == in) {
            *colour = *s.colour;
            *alpha = *s.alpha;
            return S_OK;
        }
    }
    *colour = VEMTUID_NULL;
    *alpha = VEMTUID_NULL;
    return E_FAIL;
}

} // namespace

HRESULT vemtFindAssociateRGBImageFormat(const GUID& in, GUID* out)
{
    if (!out)
        return E_POINTER;
    // The order of the tests decides the result, and the last line catches whatever is left. Once
    // `out` is valid this function therefore cannot fail: a format that matches no test gets
    // VEMTUID_RGBA_RAW_32.
    const ULONG d = vemtIFDHelper::Descriptor(in);
    if (IsRGB(d))
        return AsItIs(in, out);
    if (IsFloat(d))
        return Found(VEMTUID_RGBA_FLOAT, out);
    // 10.6 samples count only for 4:2:2 formats; other 10.6 formats fall through to the 8-bit
    // result.
    if (IsS2_14(d) || (Is10_6(d) && IsYCC422(d)))
        return Found(VEMTUID_RGBA_S2_14, out);
    // Only the ten-bit results depend on alpha: V210 4:2:2 gives VEMTUID_RGB_10LE without alpha
    // and VEMTUID_RGBA_10LE with it. The float, 2.14 and 8-bit results have alpha in any case.
    if ((IsV210(d) && IsYCC422(d)) || Is10LE(d))
        return Found(HasAlpha(d) ? VEMTUID_RGBA_10LE : VEMTUID_RGB_10LE, out);
    if (Is10BE(d))
        return Found(HasAlpha(d) ? VEMTUID_RGBA_10BE : VEMTUID_RGB_10BE, out);
    return Found(VEMTUID_RGBA_RAW_32, out);
}

HRESULT vemtFindAssociateYCCImageFormat(const GUID& in, GUID* out, vemtColorModel model)
{
    if (!out)
        return E_POINTER;
    const ULONG d = vemtIFDHelper::Descriptor(in);
    // The matrix comes from `model` alone, not from the input: VEMT_CM_YCC and -1 select BT.601,
    // and any other value, even an RGB model, selects BT.709. A BT.709 input passed with -1 thus
    // gets a BT.601 result.
    const bool bt709 = !(model == VEMT_CM_YCC || static_cast<int>(model) == -1);
    const bool alpha = HasAlpha(d);
    // Float and half (7 and 9) share the float forms, and the three packed ten-bit kinds (11 to
    // 13) share V210. Sample types not listed end up as 8-bit. An input that is already the right
    // format is still answered with S_OK.
    switch (SampleType(d)) {
    case 7:
    case 9: return Found(Pick(kYccFloat, bt709, alpha), out);
    case 11:
    case 12:
    case 13: return Found(Pick(kYccV210, bt709, alpha), out);
    case 14: return Found(Pick(kYccS2_14, bt709, alpha), out);
    case 15: return Found(Pick(kYcc10_6, bt709, alpha), out);
    default: return Found(Pick(kYcc8, bt709, alpha), out);
    }
}

HRESULT vemtFindAssociatedMonoImageFormat(const GUID& in, GUID* out)
{
    if (!out)
        return E_POINTER;
    const ULONG d = vemtIFDHelper::Descriptor(in);
    if (IsMono(d))
        return AsItIs(in, out);
    // Unlike the YCC lookup, this keeps the three packed ten-bit kinds apart, since each has a
    // mono format of its own. Half again becomes float.
    switch (SampleType(d)) {
    case 7:
    case 9: return Found(VEMTUID_MONO_FLOAT, out);
    case 11: return Found(VEMTUID_MONO_V210, out);
    case 12: return Found(VEMTUID_MONO_10BE, out);
    case 13: return Found(VEMTUID_MONO_10LE, out);
    case 14: return Found(VEMTUID_MONO_S2_14, out);
    case 15: return Found(VEMTUID_MONO_RAW_16_TD, out);
    // RGB gets the plain 8-bit format and others the top-down one, the same choice as in
    // kSplitRGBA and kSplitYCCA.
    default: return Found(IsRGB(d) ? VEMTUID_MONO_RAW_8 : VEMTUID_MONO_RAW_8_TD, out);
    }
}

HRESULT vemtFindAssociateImageFormatWithAlpha(const GUID& in, GUID* out)
{
    if (!out)
        return E_POINTER;
    // Checked before the table, which lists only formats without alpha; otherwise a format that
    // has alpha already would fail instead of being handed back.
    if (HasAlpha(vemtIFDHelper::Descriptor(in)))
        return AsItIs(in, out);
    const Pair* p = FindPair(kWithAlpha, in);
    return p ? Found(*p->to, out) : None(out);
}

HRESULT vemtFindAssociateImageFormatWithoutAlpha(const GUID& in, GUID* out)
{
    if (!out)
        return E_POINTER;
    if (!HasAlpha(vemtIFDHelper::Descriptor(in)))
        return AsItIs(in, out);
    const Pair* p = FindPair(kWithoutAlpha, in);
    return p ? Found(*p->to, out) : None(out);
}

namespace {

// For tables that list exceptions: a format not listed is its own answer with S_FALSE, a listed
// one gives its `to` with S_OK, and a listed one with null `to` fails.
template <std::size_t N> HRESULT ByListElseAsItIs(const Pair (&table)[N], const GUID& in, GUID* out)
{
    if (!out)
        return E_POINTER;
    const Pair* p = FindPair(table, in);
    if (!p)
        return AsItIs(in, out);
    return p->to ? Found(*p->to, out) : None(out);
}

} // namespace

HRESULT vemtFindAssociateAltYUVImageFormat(const GUID& in, GUID* out)
{
    // Keeps split-field formats split: VEMTUID_YCC_422_16_SF_PAL becomes VEMTUID_CbYCrY_16_SF_TFF,
    // and a CbYCrY input comes back unchanged with S_FALSE.
    return ByListElseAsItIs(kAltYUV, in, out);
}

HRESULT vemtFindAssociateAltYUVNonSFImageFormat(const GUID& in, GUID* out)
{
    // Here the same VEMTUID_YCC_422_16_SF_PAL becomes plain VEMTUID_CbYCrY_16.
    return ByListElseAsItIs(kAltYUVNonSF, in, out);
}

HRESULT vemtFindAssociateImageFormatWithLowerPrecision(const GUID& in, GUID* out)
{
    if (!out)
        return E_POINTER;
    // An unlisted format fails rather than being returned as it is, so a loop that keeps lowering
    // the precision comes to an end.
    const Pair* p = FindPair(kLowerPrecision, in);
    return p ? Found(*p->to, out) : None(out);
}

HRESULT vemtSplitYCCAImageFormat(const GUID& in, GUID* colour, GUID* alpha)
{
    return SplitBy(kSplitYCCA, in, colour, alpha);
}

HRESULT qbILSplitRGBAImageFormat(const GUID& in, GUID* colour, GUID* alpha)
{
    return SplitBy(kSplitRGBA, in, colour, alpha);
}

HRESULT vemtFindAssociateSeparateAlphaFormat(const GUID& in, GUID* out)
{
    if (!out)
        return E_POINTER;
    *out = VEMTUID_NULL;
    // `in` is a reference and *out has just been cleared, so the two must not be the same object.
    const ULONG d = vemtIFDHelper::Descriptor(in);
    // Both split functions have the same signature, so the colour family picks the table here and
    // the steps below are shared. Mono is its own alpha format and returns at once.
    HRESULT (*split)(const GUID&, GUID*, GUID*) = nullptr;
    if (IsYCC(d))
        split = vemtSplitYCCAImageFormat;
    else if (IsRGB(d))
        split = qbILSplitRGBAImageFormat;
    else if (IsMono(d))
        return Found(in, out);
    else
        return E_FAIL;
    // Alpha is added first, so a format without it still finds the alpha format that would go with
    // it: VEMTUID_CbYCrY_16 becomes VEMTUID_CbYCrYA_24, which splits off VEMTUID_MONO_RAW_8_TD. A
    // format that already has alpha passes with S_FALSE, which FAILED does not catch.
    GUID withAlpha = VEMTUID_NULL;
    const HRESULT hr = vemtFindAssociateImageFormatWithAlpha(in, &withAlpha);
    if (FAILED(hr) || withAlpha == VEMTUID_NULL)
        return hr;
    // Not used afterwards, but SplitBy rejects a null colour pointer.
    GUID colour;
    return split(withAlpha, &colour, out);
}

HRESULT vemtConvertFormatBasedOnChannelType(const GUID& in, vemtChannelType type, GUID* out)
{
    if (!out)
        return E_POINTER;
    // The input supplies the colour family, and where needed the matrix and alpha; the rest
    // follows from `type`. Field order and the _FR variants are not carried over. A format that
    // already has the requested type is answered with S_OK, never S_FALSE.
    const ULONG d = vemtIFDHelper::Descriptor(in);
    const bool alpha = HasAlpha(d);
    if (IsRGB(d)) {
        // Only the ten-bit results respect a missing alpha; the others are RGBA regardless, so
        // VEMTUID_RGB_RAW_24 with VEMT_CT_S16 gives VEMTUID_RGBA_S2_14.
        switch (type) {
        case VEMT_CT_U8: return Found(VEMTUID_RGBA_RAW_32, out);
        case VEMT_CT_S16: return Found(VEMTUID_RGBA_S2_14, out);
        case VEMT_CT_FLOAT: return Found(VEMTUID_RGBA_FLOAT, out);
        case VEMT_CT_HALF: return Found(VEMTUID_RGBA_HALF, out);
        case VEMT_CT_10BE: return Found(alpha ? VEMTUID_RGBA_10BE : VEMTUID_RGB_10BE, out);
        case VEMT_CT_10LE: return Found(alpha ? VEMTUID_RGBA_10LE : VEMTUID_RGB_10LE, out);
        default: return None(out);
        }
    }
    if (IsYCCA4444(d)) {
        const bool bt709 = Is709(d);
        // `alpha` plays no part, as the 4:4:4:4 results all carry it; only the matrix is kept.
        switch (type) {
        case VEMT_CT_U8: return Found(bt709 ? VEMTUID_CbYCr709A_8_4444 : VEMTUID_CbYCrA_8_4444, out);
        case VEMT_CT_S16: return Found(bt709 ? VEMTUID_CbYCr709A_S2_14_4444 : VEMTUID_CbYCrA_S2_14_4444, out);
        case VEMT_CT_U16: return Found(bt709 ? VEMTUID_CbYCr709A_10_6_4444 : VEMTUID_CbYCrA_10_6_4444, out);
        case VEMT_CT_FLOAT: return Found(bt709 ? VEMTUID_CbYCr709A_FLOAT_4444 : VEMTUID_CbYCrA_FLOAT_4444, out);
        default: return None(out);
        }
    }
    if (IsYCC422(d)) {
        const bool bt709 = Is709(d);
        // Matrix and alpha both survive through Pick. The result is in CbYCrY order whatever order
        // the input had, and the 10BE, 10LE and half types have no 4:2:2 form here.
        switch (type) {
        case VEMT_CT_U8: return Found(Pick(kYcc8, bt709, alpha), out);
        case VEMT_CT_S16: return Found(Pick(kYccS2_14, bt709, alpha), out);
        case VEMT_CT_U16: return Found(Pick(kYcc10_6, bt709, alpha), out);
        case VEMT_CT_FLOAT: return Found(Pick(kYccFloat, bt709, alpha), out);
        case VEMT_CT_V210: return Found(Pick(kYccV210, bt709, alpha), out);
        default: return None(out);
        }
    }
    if (IsMono(d)) {
        // The one family with a 32-bit integer result; half fails here.
        switch (type) {
        case VEMT_CT_U8: return Found(VEMTUID_MONO_RAW_8_TD, out);
        case VEMT_CT_S16: return Found(VEMTUID_MONO_S2_14, out);
        case VEMT_CT_U16: return Found(VEMTUID_MONO_RAW_16_TD, out);
        case VEMT_CT_U32: return Found(VEMTUID_MONO_RAW_32, out);
        case VEMT_CT_FLOAT: return Found(VEMTUID_MONO_FLOAT, out);
        case VEMT_CT_V210: return Found(VEMTUID_MONO_V210, out);
        case VEMT_CT_10BE: return Found(VEMTUID_MONO_10BE, out);
        case VEMT_CT_10LE: return Found(VEMTUID_MONO_10LE, out);
        default: return None(out);
        }
    }
    return None(out);
}

HRESULT vemtFindAssociateLinePlanarFormat(const GUID& in, GUID* out)
{
    if (!out)
        return E_POINTER;
    // Only the packed 2.14 forms are accepted; a format that is line-planar already is not in the
    // `from` column and fails.
    const Pair* p = FindPair(kLinePlanar, in);
    return p ? Found(*p->to, out) : None(out);
}

LONG vemtIsFormatLinePlanar(const GUID& format)
{
    // Looks at the `to` column only, so the packed partner of a line-planar format answers 0. A
    // new pair in kLinePlanar is recognised here without further changes, provided its `to` is not
    // null.
    for (const Pair& p : kLinePlanar)
        if (*p.to == format)
            return 1;
    return 0;
}
