/*
 * Sorts image format GUIDs into colour-model and pixel-layout classes, and goes back from such
 * classes to a concrete GUID. The second half prepares a hardware buffer for uncompressed
 * pictures: SetAlignedUncImageParameters clears the codec, sets the format, then has
 * SetHeadroomFromAlign size the head room. Nothing here keeps state between calls; results travel
 * through return values, out pointers and the buffer itself.
 */
#include <vintrel/attributes.h>
#include <vintrel/hal_buffer.h>

#include <kestral/pixel_format_association.h>

#include <cstdint>

AttrColorModel GetAttrColorModel(GUID format)
{
    if (vemtIsFormatYCC(format))
        return AttrCM_YCC;
    if (vemtIsFormatRGB(format))
        return AttrCM_RGB;
    if (vemtIsFormatMono(format))
        return AttrCM_Mono;
    return AttrCM_Unknown;
}

AttrPixelFormat GetAttrPixelFormat(GUID format)
{
    // Tested ahead of the general YCC check, so a 4444 format gets the four-component class even
    // if it also counts as YCC.
    if (vemtIsFormatYCCA4444(format))
        return AttrPF_FourWithAlpha;
    if (vemtIsFormatYCC(format))
        return vemtIsFormatWithAlpha(format) ? AttrPF_YCC422Alpha : AttrPF_YCC422;
    if (vemtIsFormatRGB(format))
        return vemtIsFormatWithAlpha(format) ? AttrPF_FourWithAlpha : AttrPF_RGB;
    if (vemtIsFormatMono(format))
        return AttrPF_Mono;
    return AttrPF_Unknown;
}

// Picks an 8-bit base GUID from model and layout, then lets vemtConvertFormatBasedOnChannelType
// adapt it to the component type. Combinations refused here leave *out untouched. is709 matters
// for YCC alone, and mono ignores pixelFormat too.
HRESULT FindImageGuidFromAttributes(AttrColorModel model, AttrPixelFormat pixelFormat,
                                    AttrComponentFormat componentFormat, int is709, GUID* out)
{
    if (!out)
        return E_POINTER;
    const GUID* base = nullptr;
    switch (model) {
    case AttrCM_YCC:
        if (pixelFormat == AttrPF_FourWithAlpha) {
            if (componentFormat == VEMT_CT_V210)
                return E_FAIL;
            base = is709 ? &MFIF_CbYCr709A_8_4444 : &MFIF_CbYCrA_8_4444;
        } else if (pixelFormat == AttrPF_YCC422Alpha) {
            base = is709 ? &MFIF_CbYCrY709A_24 : &MFIF_CbYCrYA_24;
        } else if (pixelFormat == AttrPF_YCC422) {
            base = is709 ? &MFIF_CbYCrY709_16 : &MFIF_CbYCrY_16;
        } else {
            return E_FAIL;
        }
        break;
    case AttrCM_RGB:
        if (componentFormat == VEMT_CT_U16 || componentFormat == VEMT_CT_V210)
            return E_FAIL;
        if (pixelFormat == AttrPF_FourWithAlpha)
            base = &MFIF_RGBA_RAW_32;
        else if (pixelFormat == AttrPF_RGB)
            base = &MFIF_RGB_RAW_24;
        else
            return E_FAIL;
        break;
    case AttrCM_Mono: base = &MFIF_MONO_RAW_8_TD; break;
    default: return E_FAIL;
    }
    return vemtConvertFormatBasedOnChannelType(*base, componentFormat, out);
}

// Rounds an address up to a multiple of n, which need not be a power of two but must not be zero,
// as it divides. With n = 8192, address 8193 gives 16384 and 8192 stays 8192.
unsigned char* RoundUp(unsigned char* p, int n)
{
    const auto value = reinterpret_cast<std::uintptr_t>(p);
    const auto step = static_cast<std::uintptr_t>(static_cast<unsigned>(n));
    return reinterpret_cast<unsigned char*>((value + step - 1) / step * step);
}

HRESULT SetHeadroomFromAlign(IKQLHwBuffer* buffer)
{
    if (!buffer)
        return E_POINTER;
    // A picture in GPU memory or in a pixel-buffer object is held alone: there
    // is no head room to move it by.
    const GUID domain = buffer->GetVEMTDomain();
    if (domain == KQHW_VEMT_DOMAIN_GPU)
        return S_OK;
    // Cleared before measuring, so a buffer with no data, or whose data cannot be read, is left
    // with zero head room.
    HRESULT hr = buffer->SetHeadroomSize(0);
    if (FAILED(hr) || domain == KQHW_VEMT_DOMAIN_PBO)
        return hr;
    unsigned char* p = nullptr;
    ULONG n = 0;
    hr = buffer->GetCompositeData(&p, &n);
    if (FAILED(hr) || n == 0)
        return hr;
    unsigned char* end = p + n;
    // The head room is the gap from the data's end to the next 8192 boundary: an end at 10000
    // gives 6384, an aligned end gives 0.
    return buffer->SetHeadroomSize(static_cast<ULONG>(RoundUp(end, 8192) - end));
}

HRESULT SetAlignedUncImageParameters(GUID format, KQVideoFieldDominance dominance, ULONG width, ULONG height,
                                     IKQLHwBuffer* buffer)
{
    if (!buffer)
        return E_POINTER;
    HRESULT hr = buffer->SetCodec(GUID_NULL, 0);
    if (FAILED(hr))
        return hr;
    KQHwBufferContent content = KQBC_Unknown;
    KQHwFieldTopness topness = KQFT_Unknown;
    // An unmapped dominance is not an error; both values are reset in case the failed call wrote
    // one of them.
    if (FAILED(KQHWGetContentAndTopnessFromDominance(dominance, &content, &topness))) {
        content = KQBC_Unknown;
        topness = KQFT_Unknown;
    }
    hr = buffer->SetImageFormat(format, content, topness, width, height);
    if (FAILED(hr))
        return hr;
    return SetHeadroomFromAlign(buffer);
}
