/*
 * Translates image format GUIDs to and from the other ways of describing a picture: pixel format
 * with frame setup, colour model, DirectDraw record and colour-space flags. It also computes
 * buffer sizes, bit depths and display texts for them. Known hardware formats are looked up in a
 * constant table, while other questions go to the vemt predicates. No state is kept here; the
 * project's own formats and precision are fetched from the content layer when needed. Several
 * functions write a fallback value even when they report failure, so callers must look at the
 * result code.
 */
#include <corbel/pixel_formats.h>

#include <corbel/content.h>
#include <kestral/pixel_format_association.h>
#include <kestral/video_compression_id.h>
#include <oskel/oskel.h>

#include <cwchar>
#include <limits>
#include <string>

namespace {

// Marks "no format fits": StrictForm returns it and its callers turn it into their own result
// code.
constexpr GUID kNullFormat{};

// ---- Hardware formats ---------------------------------------------------------

// Frame setup 0 in the table stands for "F": interleaved for a field
// dominance of 0 or 1, progressive otherwise.
constexpr LONG kFrameFromDominance = -1;

struct HardwareRow {
    const GUID* format;
    lhPixelFormat pixelFormat;
    // Either a fixed setup or kFrameFromDominance, which KQHWGetImageGuidInfo replaces with the
    // setup derived from the caller's dominance.
    LONG frameSetup;
    KQColorModel model;
    // In the YCC rows the lowest bit is set for the formats with alpha, as in 0x200 and 0x201; the
    // RGB pair uses 0x40 and 0x42 instead.
    DWORD colourSpace;
    // Stays 3 for the YCC rows with alpha; only the RGBA row has 4.
    LONG components;
};

// The split-field rows must agree with the FieldForms constants below: what has setup 1 here is
// the odd member there, and setup 2 the even one. Otherwise a format would not survive conversion
// to a pixel format and back.
const HardwareRow kHardwareRows[] = {
    {&MFIF_YCC_422_16_SF_NTSC, lhPF_YUY2_601, 2, KQCM_YCC601, 0x200, 3},
    {&MFIF_YCC_422_16_SF_PAL, lhPF_YUY2_601, 1, KQCM_YCC601, 0x200, 3},
    {&MFIF_YCC_422_16, lhPF_YUY2_601, kFrameFromDominance, KQCM_YCC601, 0x200, 3},
    {&MFIF_YCCA_24, lhPF_YUY2_601, 3, KQCM_YCC601, 0x201, 3},
    {&MFIF_YCC709_422_16_SF_EVEN, lhPF_YUY2_709, 2, KQCM_YCC709, 0x10000000, 3},
    {&MFIF_YCC709_422_16_SF_ODD, lhPF_YUY2_709, 1, KQCM_YCC709, 0x10000000, 3},
    {&MFIF_YCC709_422_16, lhPF_YUY2_709, kFrameFromDominance, KQCM_YCC709, 0x10000000, 3},
    {&MFIF_YCC709A_24, lhPF_YUY2_709, 3, KQCM_YCC709, 0x10000001, 3},
    {&VEMTUID_CbYCrY_16_SF_TFL, lhPF_UYVY_601, 2, KQCM_UYVY601, 0x20000000, 3},
    {&VEMTUID_CbYCrY_16_SF_TFF, lhPF_UYVY_601, 1, KQCM_UYVY601, 0x20000000, 3},
    {&MFIF_CbYCrY_16, lhPF_UYVY_601, kFrameFromDominance, KQCM_UYVY601, 0x20000000, 3},
    {&MFIF_CbYCrYA_24, lhPF_UYVYA_601, kFrameFromDominance, KQCM_UYVY601, 0x20000001, 3},
    {&VEMTUID_CbYCrY709_16_SF_TFL, lhPF_UYVY_709, 2, KQCM_UYVY709, 0x40000000, 3},
    {&VEMTUID_CbYCrY709_16_SF_TFF, lhPF_UYVY_709, 1, KQCM_UYVY709, 0x40000000, 3},
    {&MFIF_CbYCrY709_16, lhPF_UYVY_709, kFrameFromDominance, KQCM_UYVY709, 0x40000000, 3},
    {&MFIF_CbYCrY709A_24, lhPF_UYVYA_709, kFrameFromDominance, KQCM_UYVY709, 0x40000001, 3},
    {&MFIF_RGBA_RAW_32, lhPF_RGBA, kFrameFromDominance, KQCM_RGB, 0x42, 4},
    {&MFIF_RGB_RAW_24, lhPF_RGB, kFrameFromDominance, KQCM_RGB, 0x40, 3},
};

// A null out pointer means the caller does not want that value. Both arguments deduce T, so a
// literal has to be given the exact type, as in ULONG{0}.
template <typename T> void Put(T* out, T value)
{
    if (out)
        *out = value;
}

// The identifiers of the split-field and full-frame kinds of one layout.
struct FieldForms {
    const GUID* odd;   // frame setup 1
    const GUID* even;  // frame setup 2
    const GUID* frame; // any other
};

// The initialisers run odd, even, frame, that is setup 1, setup 2 and the rest.
const FieldForms kYuy2_601{&MFIF_YCC_422_16_SF_PAL, &MFIF_YCC_422_16_SF_NTSC, &MFIF_YCC_422_16};
const FieldForms kYuy2_709{&MFIF_YCC709_422_16_SF_ODD, &MFIF_YCC709_422_16_SF_EVEN, &MFIF_YCC709_422_16};
const FieldForms kUyvy601{&VEMTUID_CbYCrY_16_SF_TFF, &VEMTUID_CbYCrY_16_SF_TFL, &MFIF_CbYCrY_16};
const FieldForms kUyvy709{&VEMTUID_CbYCrY709_16_SF_TFF, &VEMTUID_CbYCrY709_16_SF_TFL, &MFIF_CbYCrY709_16};

// Frame setups 1, 2, 3 and 8 only; others give the null GUID.
GUID StrictForm(const FieldForms& forms, LONG frameSetup, const GUID* frameForm = nullptr)
{
    switch (frameSetup) {
    case 1: return *forms.odd;
    case 2: return *forms.even;
    // The substitute replaces the full-frame form only, so setups 1 and 2 give the plain
    // split-field formats even when the caller passes an alpha form.
    case 3:
    case 8: return frameForm ? *frameForm : *forms.frame;
    default: return kNullFormat;
    }
}

// Never gives the null GUID: setup 5 yields the full-frame form here, where StrictForm would
// refuse it.
GUID LooseForm(const FieldForms& forms, LONG frameSetup)
{
    return frameSetup == 1 ? *forms.odd : frameSetup == 2 ? *forms.even : *forms.frame;
}

DWORD FourCC(const char (&text)[5])
{
    // The first character lands in the lowest byte, so "YUY2" becomes 0x32595559. The BYTE casts
    // keep a negative char from spreading its sign into the higher bytes.
    return DWORD(BYTE(text[0])) | DWORD(BYTE(text[1])) << 8 | DWORD(BYTE(text[2])) << 16 | DWORD(BYTE(text[3])) << 24;
}

} // namespace

// Looks the format up in kHardwareRows first and asks the library about mono formats second. The
// outputs are written even when the result is E_FAIL, and then hold the defaults of the initial
// row.
HRESULT KQHWGetImageGuidInfo(const GUID& format, KQVideoFieldDominance dominance, lhPixelFormat* pixelFormat,
                             KQHwVideoFrameSetupDesc* frameSetup, KQColorModel* colourModel, DWORD* colourSpace,
                             LONG* components, LONG* bitsPerComponent)
{
    const LONG frame = dominance == KQFD_Odd || dominance == KQFD_Even ? KQFS_Interleaved : KQFS_Progressive;
    // These defaults are what MFIF_GENERIC reports with S_OK and an unknown format with E_FAIL.
    HardwareRow row{nullptr, lhPF_None, 0, KQCM_None, 0, 3};
    HRESULT hr = S_OK;
    bool found = false;
    for (const HardwareRow& r : kHardwareRows)
        if (*r.format == format) {
            row = r;
            found = true;
            break;
        }
    if (!found && format != MFIF_GENERIC && vemtIsFormatMono(format)) {
        row = {nullptr, lhPF_Mono, kFrameFromDominance, KQCM_Mono, 0x2, 1};
        found = true;
    }
    if (!found && format != MFIF_GENERIC)
        hr = E_FAIL;
    Put(pixelFormat, row.pixelFormat);
    // Only the marker is replaced by the dominance result; fixed setups from the table pass
    // through unchanged.
    Put(frameSetup,
        static_cast<KQHwVideoFrameSetupDesc>(row.frameSetup == kFrameFromDominance ? frame : row.frameSetup));
    Put(colourModel, row.model);
    Put(colourSpace, row.colourSpace);
    Put(components, row.components);
    Put(bitsPerComponent, LONG{8});
    return hr;
}

// Answers from the library's predicates instead of the table. The requested values are filled in
// parameter order and the first failure returns, so the ones before it are already written and the
// ones after it are untouched.
HRESULT KQHWGetImageGuidInfo(const GUID& format, const GUID& compression, ULONG* pixelSize, ULONG* bitsPerChannel,
                             ULONG* channels, vemtChannelType* channelType, vemtColorModel* colourModel,
                             DWORD* colourSpace)
{
    // The generic format reports zeros and S_FALSE here, although KQHWGetPixelSize on its own
    // gives 3 bytes for it.
    if (format == MFIF_GENERIC) {
        Put(pixelSize, ULONG{0});
        Put(bitsPerChannel, ULONG{0});
        Put(channels, ULONG{0});
        Put(channelType, VEMT_CT_NONE);
        Put(colourModel, VEMT_CM_NONE);
        Put(colourSpace, DWORD{0});
        return S_FALSE;
    }
    if (pixelSize)
        if (const HRESULT hr = KQHWGetPixelSize(format, pixelSize); FAILED(hr))
            return hr;
    if (bitsPerChannel)
        if (const HRESULT hr = KQHWGetNumOfBitsPerChannel(format, compression, bitsPerChannel); FAILED(hr))
            return hr;
    if (channels && (*channels = vemtGetNumOfChannelsFromFormat(format)) == 0)
        return E_INVALIDARG;
    if (channelType && (*channelType = vemtGetChannelTypeFromFormat(format)) == VEMT_CT_NONE)
        return E_INVALIDARG;
    if (colourModel && (*colourModel = vemtGetColorModelFromFormat(format)) == VEMT_CM_NONE)
        return E_INVALIDARG;
    if (colourSpace) {
        const bool alpha = vemtIsFormatWithAlpha(format) != 0;
        const bool alternate = vemtIsFormatAlternateYUV(format) != 0;
        if (vemtIsFormatRGB(format))
            *colourSpace = alpha ? 0x42 : 0x40;
        else if (vemtIsFormatYCC(format)) {
            // The standard and the component order choose the base value and alpha adds the lowest
            // bit: an alternate-order 601 format with alpha gives 0x20000000 | 0x1 = 0x20000001,
            // the value kHardwareRows has for MFIF_CbYCrYA_24.
            if (vemtIsFormat601(format))
                *colourSpace = alternate ? 0x20000000 : 0x200;
            else if (vemtIsFormat709(format))
                *colourSpace = alternate ? 0x40000000 : 0x10000000;
            else
                return E_INVALIDARG;
            if (alpha)
                *colourSpace |= 0x1;
        } else if (vemtIsFormatMono(format))
            *colourSpace = 0x2;
        else
            return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT KQHWGetImageGuidInfo(const GUID& format, ULONG vcid, ULONG* pixelSize, ULONG* bitsPerChannel, ULONG* channels,
                             vemtChannelType* channelType, vemtColorModel* colourModel, DWORD* colourSpace)
{
    // The identifier travels as a GUID; KQHWGetNumOfBitsPerChannel turns it back into an
    // identifier before testing the codec.
    return KQHWGetImageGuidInfo(format, KSGuidFromVcID(vcid), pixelSize, bitsPerChannel, channels, channelType,
                                colourModel, colourSpace);
}

// Fails only on a null pointer. A pixel format without a case gives MFIF_GENERIC, and an unusual
// frame setup falls back to the full-frame form through LooseForm.
HRESULT KQHWVideoPixelFormatToImageGuid(lhPixelFormat pixelFormat, KQHwVideoFrameSetupDesc frameSetup, GUID* format)
{
    if (!format)
        return E_POINTER;
    switch (pixelFormat) {
    case lhPF_RGB: *format = MFIF_RGB_RAW_24; break;
    case lhPF_RGBA:
    case lhPF_RGBA2: *format = MFIF_RGBA_RAW_32; break;
    case lhPF_YUY2_601: *format = LooseForm(kYuy2_601, frameSetup); break;
    case lhPF_YUY2_709: *format = LooseForm(kYuy2_709, frameSetup); break;
    case lhPF_UYVY_601: *format = LooseForm(kUyvy601, frameSetup); break;
    case lhPF_UYVY_709: *format = LooseForm(kUyvy709, frameSetup); break;
    // The alpha layouts have one identifier each, so the frame setup plays no part.
    case lhPF_UYVYA_601: *format = MFIF_CbYCrYA_24; break;
    case lhPF_UYVYA_709: *format = MFIF_CbYCrY709A_24; break;
    default: *format = MFIF_GENERIC; break;
    }
    return S_OK;
}

// Stricter about the frame setup than the pixel format conversion above: a YCC model without alpha
// and with setup 4, for example, ends in E_FAIL.
HRESULT KQHWColorModelToImageGuid(KQColorModel model, BOOL alpha, KQHwVideoFrameSetupDesc frameSetup, GUID* format)
{
    if (!format)
        return E_POINTER;
    switch (model) {
    case KQCM_RGB: *format = alpha ? MFIF_RGBA_RAW_32 : MFIF_RGB_RAW_24; break;
    // For the two YCC models alpha overrides the frame setup; for the two UYVY models below it
    // matters only with setups 3 and 8.
    case KQCM_YCC601: *format = alpha ? MFIF_YCCA_24 : StrictForm(kYuy2_601, frameSetup); break;
    case KQCM_YCC709: *format = alpha ? MFIF_YCC709A_24 : StrictForm(kYuy2_709, frameSetup); break;
    case KQCM_UYVY601: *format = StrictForm(kUyvy601, frameSetup, alpha ? &MFIF_CbYCrYA_24 : nullptr); break;
    case KQCM_UYVY709: *format = StrictForm(kUyvy709, frameSetup, alpha ? &MFIF_CbYCrY709A_24 : nullptr); break;
    default: *format = MFIF_GENERIC; break;
    }
    return *format == kNullFormat ? E_FAIL : S_OK;
}

HRESULT KQDDPixelFormatToVideoPixelFormat(const DDPIXELFORMAT* record, lhPixelFormat* pixelFormat)
{
    if (!record || !pixelFormat)
        return E_INVALIDARG;
    const DWORD f = record->dwFlags;
    // Only records with red in the lowest byte are taken as RGB; a red mask of 0xFF0000 has an
    // empty low byte and is refused.
    const bool redLow = (record->dwRBitMask & 0xFF) == 0xFF;
    *pixelFormat = lhPF_None;
    // The alpha flag and the alpha mask must agree: the flag needs a full top byte, and its
    // absence needs an empty one. An RGB record that fails both tests goes on to the YUV flags and
    // ends in E_FAIL if none is set.
    if ((f & DDPF_RGB) && (f & DDPF_ALPHAPIXELS) && redLow && record->dwRGBAlphaBitMask >= 0xFF000000)
        *pixelFormat = lhPF_RGBA;
    else if ((f & DDPF_RGB) && !(f & DDPF_ALPHAPIXELS) && redLow && record->dwRGBAlphaBitMask < 0x01000000)
        *pixelFormat = lhPF_RGB;
    else if (f & DDPF_UYVY601)
        *pixelFormat = lhPF_UYVY_601;
    else if (f & DDPF_UYVY709)
        *pixelFormat = lhPF_UYVY_709;
    else if (f & DDPF_YUV)
        *pixelFormat = lhPF_YUY2_601;
    else if (f & DDPF_YUV709)
        *pixelFormat = lhPF_YUY2_709;
    else
        return E_FAIL;
    return S_OK;
}

HRESULT KQVideoPixelFormatToDDPixelFormat(lhPixelFormat pixelFormat, DDPIXELFORMAT* record)
{
    if (!record)
        return E_POINTER;
    const DWORD yuy2 = FourCC("YUY2"), uyvy = FourCC("UYVY");
    HRESULT hr = S_OK;
    switch (pixelFormat) {
    // The fields are size, flags, four-character code, bit count, then the red, green, blue and
    // alpha masks. For the YUV records the masks stand for Y, U and V and span the four bytes of a
    // pixel pair, while the bit count of 16 is per pixel.
    case lhPF_RGB: *record = {32, 0x40, 0, 24, 0xFF, 0xFF00, 0xFF0000, 0}; break;
    case lhPF_RGBA:
    case lhPF_RGBA2: *record = {32, 0x41, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000}; break;
    case lhPF_YUY2_709: *record = {32, 0x10000000, yuy2, 16, 0xFF00FF, 0xFF00, 0xFF000000, 0}; break;
    case lhPF_UYVY_601: *record = {32, 0x20000000, uyvy, 16, 0xFF00FF00, 0xFF, 0xFF0000, 0}; break;
    case lhPF_UYVY_709: *record = {32, 0x40000000, uyvy, 16, 0xFF00FF00, 0xFF, 0xFF0000, 0}; break;
    // An unsupported format still gets the YUY2 601 record, along with E_FAIL; the fall-through
    // into the next case is needed for that.
    default: hr = E_FAIL; [[fallthrough]];
    case lhPF_YUY2_601: *record = {32, 0x200, yuy2, 16, 0xFF00FF, 0xFF00, 0xFF000000, 0}; break;
    }
    return hr;
}

HRESULT KQVideoPixelFormatToDMColorSpace(lhPixelFormat pixelFormat, DWORD* colourSpace)
{
    if (!colourSpace)
        return E_INVALIDARG;
    switch (pixelFormat) {
    case lhPF_RGB: *colourSpace = 0x40; return S_OK;
    case lhPF_RGBA:
    case lhPF_RGBA2: *colourSpace = 0x42; return S_OK;
    case lhPF_YUY2_601: *colourSpace = 0x200; return S_OK;
    case lhPF_YUY2_709: *colourSpace = 0x10000000; return S_OK;
    case lhPF_UYVY_601: *colourSpace = 0x20000000; return S_OK;
    case lhPF_UYVY_709: *colourSpace = 0x40000000; return S_OK;
    // The fallback is the lhPF_YUY2_601 value, matching the fallback record in
    // KQVideoPixelFormatToDDPixelFormat.
    default: *colourSpace = 0x200; return E_FAIL;
    }
}

HRESULT KQHWDDPixelFormatToImageGuid(const DDPIXELFORMAT* record, KQHwVideoFrameSetupDesc frameSetup, GUID* format)
{
    if (!record || !format)
        return E_POINTER;
    const DWORD f = record->dwFlags;
    const bool alpha = (f & DDPF_ALPHAPIXELS) != 0;
    // The project's own alpha format wins for an alternate-order record with alpha.
    auto projectAlpha = [&](const GUID& wanted) {
        // If the project formats cannot be fetched, the answer is no and the caller uses the form
        // given by the frame setup.
        GUID image{}, withAlpha{};
        return alpha && SUCCEEDED(KQContentGetImageFormat(&image, &withAlpha)) && withAlpha == wanted;
    };
    // The bit count alone decides between the RGB formats; masks and the alpha flag are not
    // consulted, and a depth such as 16 gives the null GUID.
    if (f & DDPF_RGB)
        *format = record->dwRGBBitCount == 24   ? MFIF_RGB_RAW_24
                  : record->dwRGBBitCount == 32 ? MFIF_RGBA_RAW_32
                                                : kNullFormat;
    else if (f & DDPF_UYVY601)
        *format = projectAlpha(MFIF_CbYCrYA_24) ? MFIF_CbYCrYA_24 : StrictForm(kUyvy601, frameSetup);
    else if (f & DDPF_UYVY709)
        *format = projectAlpha(MFIF_CbYCrY709A_24) ? MFIF_CbYCrY709A_24 : StrictForm(kUyvy709, frameSetup);
    else if (f & DDPF_YUV)
        *format = alpha ? MFIF_YCCA_24 : StrictForm(kYuy2_601, frameSetup);
    else if (f & DDPF_YUV709)
        *format = alpha ? MFIF_YCC709A_24 : StrictForm(kYuy2_709, frameSetup);
    else if (alpha && record->dwRGBBitCount == 8)
        *format = MFIF_MONO_RAW_8_TD;
    else
        *format = MFIF_GENERIC;
    // The 1 for a null GUID is not a failure code, so SUCCEEDED() holds for both results; compare
    // with 0 to tell them apart.
    return *format == kNullFormat ? 1 : 0;
}

// Setup 1 gives KQFD_Even and setup 2 KQFD_Odd, which the next function maps to KQFT_First and
// KQFT_Second. Setups 3 to 8 are progressive, and anything else is unknown but still returns S_OK.
HRESULT KQHWGetFieldDominance(KQHwVideoFrameSetupDesc frameSetup, KQVideoFieldDominance* dominance)
{
    KQVideoFieldDominance d = KQFD_Unknown;
    if (frameSetup == 1)
        d = KQFD_Even;
    else if (frameSetup == 2)
        d = KQFD_Odd;
    else if (frameSetup >= 3 && frameSetup <= 8)
        d = KQFD_None;
    Put(dominance, d);
    return S_OK;
}

// An unknown dominance still writes both outputs and returns S_FALSE, which passes a SUCCEEDED()
// check.
HRESULT KQHWGetContentAndTopnessFromDominance(KQVideoFieldDominance dominance, KQHwBufferContent* content,
                                              KQHwFieldTopness* topness)
{
    if (!content || !topness)
        return E_POINTER;
    switch (dominance) {
    case KQFD_None:
        *content = KQBC_Frame;
        *topness = KQFT_Progressive;
        return S_OK;
    case KQFD_Even:
        *content = KQBC_Fields;
        *topness = KQFT_First;
        return S_OK;
    case KQFD_Odd:
        *content = KQBC_Fields;
        *topness = KQFT_Second;
        return S_OK;
    default:
        *content = KQBC_Unknown;
        *topness = KQFT_Unknown;
        return S_FALSE;
    }
}

// Inverts the topness half of the mapping above, so the two switches have to change together.
HRESULT KQHWGetDominanceFromTopness(KQHwFieldTopness topness, KQVideoFieldDominance* dominance)
{
    if (!dominance)
        return E_POINTER;
    switch (topness) {
    case KQFT_First: *dominance = KQFD_Even; return S_OK;
    case KQFT_Second: *dominance = KQFD_Odd; return S_OK;
    case KQFT_Progressive: *dominance = KQFD_None; return S_OK;
    default: *dominance = KQFD_Unknown; return S_FALSE;
    }
}

KQVideoFieldDominance KQHWGetCorrectedCapturedFieldDominance(KQVideoFieldDominance captured,
                                                             KQVideoFieldDominance other)
{
    // A progressive value on either side leaves the captured one standing. Otherwise the other
    // value wins, even when it is unknown: captured odd with other even gives even, captured odd
    // with other none stays odd.
    if (captured == KQFD_None || other == KQFD_None)
        return captured;
    return other;
}

// Works in 64 bits and narrows only at the end. The size is set to 0 first, so it stays 0 on each
// failure after the null check.
HRESULT KQHWComputeBufferSize(LONG width, LONG height, LONG ancillaryLines, GUID format, BOOL packTo10Bits, ULONG* size)
{
    if (!size)
        return E_FAIL;
    *size = 0;
    // A null format needs no memory and succeeds before the dimensions are looked at.
    if (format == kNullFormat)
        return S_OK;
    if (width <= 0 || height <= 0 || ancillaryLines < 0)
        return E_INVALIDARG;
    ULONG pixel = 0;
    if (FAILED(KQHWGetPixelSize(format, &pixel)))
        return E_INVALIDARG; // no size is guessed for a format the library does not know
    std::uint64_t align = GetPixelSizeAlignmentFromFormat(format);
    // An alignment of 0 would divide by zero below, so it counts as 1.
    if (align == 0)
        align = 1;
    const std::uint64_t lines = std::uint64_t(height) + std::uint64_t(ancillaryLines);
    std::uint64_t w = std::uint64_t(width);
    std::uint64_t padding = 0;
    if (vemtIsFormatV210(format)) {
        // V210 lines are sized in whole groups of 48 pixels: a width of 1280 becomes 1296, while
        // 720 is already a multiple.
        w = (w + 47) / 48 * 48;
    } else if ((format == MFIF_MONO_10BE || format == MFIF_MONO_10LE || format == MFIF_RGBA_10BE ||
                format == MFIF_RGBA_10LE) &&
               w % 3 != 0) {
        // These 10-bit formats get a few extra bytes per line when the width is not a multiple of
        // three: 1280 leaves 2, so each line adds 1.
        padding = lines * (3 - w % 3);
    }
    std::uint64_t row = w * pixel;
    // With an alignment above 1 the pixel size covers that many pixels, so the row is divided and
    // rounded up. A width of 1280, a pixel size of 8 and an alignment of 3 would give (10240 + 2)
    // / 3 = 3414.
    if (align != 1)
        row = (row + align - 1) / align;
    const std::uint64_t limit = std::numeric_limits<ULONG>::max();
    // Dividing the limit instead of multiplying the row keeps the test itself from overflowing;
    // lines is at least 1 because height is positive.
    if (row > limit / lines)
        return E_INVALIDARG;
    std::uint64_t total = row * lines + padding;
    // Packing 16-bit values into 10 bits keeps 10/16 of the bytes: 8294400 becomes 5184000.
    // Formats that are already 10-bit packed must not shrink a second time.
    if (packTo10Bits && !KQHW10BitsWithoutPacker(format))
        total = (total * 10) >> 4;
    // The padding was not part of the earlier limit check, so the total is tested again before it
    // is narrowed.
    if (total > limit)
        return E_INVALIDARG;
    *size = static_cast<ULONG>(total);
    return S_OK;
}

HRESULT KQHWComputeBufferSize(LONG width, LONG height, GUID format, ULONG* size)
{
    return KQHWComputeBufferSize(width, height, 0, format, FALSE, size);
}

LONG KQHWGetAncillaryDataHeight(LONG videoConfig)
{
    return videoConfig == 2 ? 10 : videoConfig == 4 ? 16 : 0;
}

LONG KQHWGetAncillaryDataHeight(LONG width, LONG height, const GUID& format)
{
    if (width != 720 || !vemtIsFormatYCC(format))
        return 0;
    // Only these two heights carry extra lines: 486 gets 10 and 576 gets 16, which makes 496 and
    // 592 lines when passed on as ancillaryLines.
    return height == 486 ? KQHWGetAncillaryDataHeight(2) : height == 576 ? KQHWGetAncillaryDataHeight(4) : 0;
}

// A size of 0 from the library means the format is unknown and becomes E_FAIL, which
// KQHWComputeBufferSize relies on to reject it.
HRESULT KQHWGetPixelSize(const GUID& format, ULONG* bytes)
{
    if (!bytes)
        return E_INVALIDARG;
    *bytes = format == MFIF_GENERIC ? 3 : vemtGetPixelSizeFromFormat(format);
    return *bytes ? S_OK : E_FAIL;
}

HRESULT KQHWGetNumOfBitsPerChannel(const GUID& format, ULONG vcid, ULONG* bits)
{
    if (format == kNullFormat || !bits)
        return E_INVALIDARG;
    const ULONG channelSize = vemtGetChannelSizeFromFormat(format);
    // Some codecs store only 10 bits of a two-byte channel. Such a channel reports 10 with one of
    // these codecs and 16 with others, while a one-byte channel reports 8 with either, unless the
    // format itself is 10-bit.
    const bool tenBitCodec =
        KSIsVcIDPacked(vcid) || KSIsVcIDVORN_HD_X(vcid) || KSIsVcIDDV_100(vcid) || KSIsVcIDAVCIntra(vcid);
    *bits = (channelSize == 2 && tenBitCodec) || KQHW10BitsWithoutPacker(format) ? 10 : channelSize * 8;
    return S_OK;
}

HRESULT KQHWGetNumOfBitsPerChannel(const GUID& format, const GUID& compression, ULONG* bits)
{
    return KQHWGetNumOfBitsPerChannel(format, KSVcIDFromGuid(compression), bits);
}

// Builds the text from the format's traits; a 601 split-field format with alpha in the
// non-alternate order reads "YCbCr 4:2:2 ITU 601 + A, SF, QB". An unrecognised format yields
// "Unknown" with S_FALSE.
HRESULT KQHWGetPixelFormatDescription(const GUID& format, ULONG size, wchar_t* text)
{
    std::wstring description;
    HRESULT hr = S_OK;
    if (vemtIsFormatYCC(format)) {
        description = L"YCbCr 4:2:2 ITU";
        description += vemtIsFormat601(format) ? L" 601" : L" 709";
        if (vemtIsFormatWithAlpha(format))
            description += L" + A";
        if (vemtIsFormatSplitField(format))
            description += L", SF";
        if (!vemtIsFormatAlternateYUV(format))
            description += L", QB";
    } else if (vemtIsFormatRGB(format)) {
        description = L"RGBA";
    } else if (vemtIsFormatMono(format)) {
        description = L"ALPHA";
    } else {
        description = L"Unknown";
        hr = S_FALSE;
    }
    // The size counts wide characters including the terminator, so a text of 19 needs 20. A buffer
    // that is too small is left untouched, not given a shortened text.
    if (!text || size < description.size() + 1)
        return E_FAIL;
    std::wmemcpy(text, description.c_str(), description.size() + 1);
    return hr;
}

// Picks the format of the same family at another precision: 0 selects the 8-bit column, 1 the
// S2_14 column and 2 the float column. The output is cleared before the input is examined, so out
// must not point at format itself.
HRESULT KQConvertFormatBasedOnPrecision(const GUID& format, LONG precision, GUID* out)
{
    if (!out)
        return E_POINTER;
    *out = kNullFormat;
    if (precision < 0 || precision > 2)
        return E_FAIL;
    const GUID* row[3];
    auto pick = [&](const GUID& a, const GUID& b, const GUID& c) {
        row[0] = &a;
        row[1] = &b;
        row[2] = &c;
    };
    const bool is601 = vemtIsFormat601(format) != 0;
    const bool alpha = vemtIsFormatYCCA(format) != 0;
    // The order of the tests matters: the 4444 layouts come before the plain alpha ones, so they
    // keep their own rows even if the alpha test accepts them too. Whatever is neither RGB nor 601
    // ends in a 709 row.
    if (vemtIsFormatRGB(format))
        pick(MFIF_RGBA_RAW_32, MFIF_RGBA_S2_14, MFIF_RGBA_FLOAT);
    else if (vemtIsFormatYCCA4444(format) && is601)
        pick(MFIF_CbYCrA_8_4444, MFIF_CbYCrA_S2_14_4444, MFIF_CbYCrA_FLOAT_4444);
    else if (vemtIsFormatYCCA4444(format))
        pick(MFIF_CbYCr709A_8_4444, MFIF_CbYCr709A_S2_14_4444, MFIF_CbYCr709A_FLOAT_4444);
    else if (is601 && alpha)
        pick(MFIF_CbYCrYA_24, MFIF_CbYCrYA_S2_14, MFIF_CbYCrYA_FLOAT);
    else if (is601)
        pick(MFIF_CbYCrY_16, MFIF_CbYCrY_S2_14, MFIF_CbYCrY_FLOAT);
    else if (alpha)
        pick(MFIF_CbYCrY709A_24, MFIF_CbYCrY709A_S2_14, MFIF_CbYCrY709A_FLOAT);
    else
        pick(MFIF_CbYCrY709_16, MFIF_CbYCrY709_S2_14, MFIF_CbYCrY709_FLOAT);
    *out = *row[precision];
    return S_OK;
}

// Fetches the project's precision and formats, then converts the requested ones; either pointer
// may be null.
HRESULT KQContentGetImageFormatBasedOnPrecision(GUID* format, GUID* formatWithAlpha)
{
    LONG precision = 0;
    GUID image{}, withAlpha{};
    HRESULT hr = KQContentGetRenderingPrecision(&precision);
    if (SUCCEEDED(hr))
        hr = KQContentGetImageFormat(&image, &withAlpha);
    if (SUCCEEDED(hr) && format)
        hr = KQConvertFormatBasedOnPrecision(image, precision, format);
    if (SUCCEEDED(hr) && formatWithAlpha)
        hr = KQConvertFormatBasedOnPrecision(withAlpha, precision, formatWithAlpha);
    // Both outputs are cleared on failure, so a caller never sees one converted format beside a
    // stale one.
    if (FAILED(hr)) {
        Put(format, kNullFormat);
        Put(formatWithAlpha, kNullFormat);
    }
    return hr;
}

// The buffer must hold at least the bytes that KQHWComputeBufferSize gives for these dimensions
// without ancillary lines; its real size cannot be checked here.
HRESULT KQHWFillBufferWithOpaque(const GUID& format, void* buffer, LONG width, LONG height)
{
    if (!buffer)
        return E_POINTER;
    platform::ComPtr<IKQImage> image;
    HRESULT hr = qbILCreateImage(IID_IKQImage, image.put_void());
    if (FAILED(hr))
        return hr;
    ULONG size = 0;
    hr = KQHWComputeBufferSize(width, height, format, &size);
    if (FAILED(hr))
        return hr;
    image->SetFormat(format);
    image->SetSize(width, height);
    hr = image->AttachMemory(buffer, size);
    if (FAILED(hr))
        return hr;
    vemtColorModel model = VEMT_CM_NONE;
    image->GetColorModel(&model);
    // A mono image is filled with 1.0 in its single channel. Other images become black with an
    // alpha of 1.0, and mask 15 adds the fourth channel to the three of mask 7 when the format has
    // alpha.
    if (model == VEMT_CM_MONO)
        qbILFillImageWithColor(image.get(), qbILColor(1.0, 1.0, 1.0, 1.0), QBIL_CHANNEL_SINGLE, nullptr, nullptr);
    else
        qbILFillImageWithColor(image.get(), qbILColor(0.0, 0.0, 0.0, 1.0), vemtIsFormatWithAlpha(format) ? 15 : 7,
                               nullptr, nullptr);
    return S_OK;
}

// This lookup and the three below it reject a null out pointer before calling the library and
// otherwise return the library's own result.
HRESULT KQHWFindAssociateImageFormatWithAlpha(const GUID& format, GUID* out)
{
    return out ? vemtFindAssociateImageFormatWithAlpha(format, out) : E_POINTER;
}

HRESULT KQHWFindAssociateImageFormatWithoutAlpha(const GUID& format, GUID* out)
{
    return out ? vemtFindAssociateImageFormatWithoutAlpha(format, out) : E_POINTER;
}

HRESULT KQHWFindAssociateAltYUVImageFormat(const GUID& format, GUID* out)
{
    return out ? vemtFindAssociateAltYUVImageFormat(format, out) : E_POINTER;
}

HRESULT KQHWFindAssociateAltYUVNonSFImageFormat(const GUID& format, GUID* out)
{
    return out ? vemtFindAssociateAltYUVNonSFImageFormat(format, out) : E_POINTER;
}

BOOL KQHWIsFormatWithSeparateAlpha(const GUID& format, const GUID& compression)
{
    // An RGB-packed codec decides the answer by itself, whatever the format says.
    if (KSIsVcIDRGBPacked(KSVcIDFromGuid(compression)))
        return TRUE;
    return vemtIsFormatWithSeparateAlpha(format) ? TRUE : FALSE;
}

// Names the layouts that are stored as 10 bits already: KQHWComputeBufferSize does not scale them
// down again, and KQHWGetNumOfBitsPerChannel reports 10 for them with any codec.
BOOL KQHW10BitsWithoutPacker(const GUID& format)
{
    return vemtIsFormat10BE(format) || vemtIsFormat10LE(format) || vemtIsFormatV210(format);
}

BOOL KQHWIsColorManaged(const GUID& format)
{
    return vemtIsFormatRGB10(format) ? TRUE : FALSE;
}

BOOL KQHWIsUsingViewerLUT(const GUID& format)
{
    return vemtIsFormatRGB(format) ? TRUE : FALSE;
}

KQColorModel KQHWGetParentYCCColorModel()
{
    GUID image{}, withAlpha{};
    KQContentGetImageFormat(&image, &withAlpha);
    // There are only two answers: a project image format that the 601 test rejects counts as 709,
    // whatever its family.
    return vemtIsFormat601(image) ? KQCM_YCC601 : KQCM_YCC709;
}
