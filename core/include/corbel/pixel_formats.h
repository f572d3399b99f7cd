// Translation between the picture-layout vocabularies of the system (image
// format GUIDs, hardware pixel-format codes, colour models, DirectDraw pixel
// records, frame setups) and the facts every reader and writer needs: pixel
// size, bits per channel, frame-buffer size, field dominance and topness, and
// the format that matches a rendering precision.
#pragma once

#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <platform/hresult.h>

enum lhPixelFormat : LONG {
    lhPF_None = 0,
    lhPF_RGB = 1,
    lhPF_RGBA = 2,
    lhPF_RGBA2 = 3, // treated exactly as lhPF_RGBA
    lhPF_YUY2_601 = 4,
    lhPF_Mono = 7,
    lhPF_YUY2_709 = 8,
    lhPF_UYVY_601 = 11,
    lhPF_UYVY_709 = 12,
    lhPF_UYVYA_601 = 13,
    lhPF_UYVYA_709 = 14,
};

enum KQColorModel : LONG {
    KQCM_None = 0,
    KQCM_RGB = 1,
    KQCM_Mono = 2,
    KQCM_YCC601 = 64,
    KQCM_YCC709 = 512,
    KQCM_UYVY601 = 1024,
    KQCM_UYVY709 = 2048,
};

enum KQHwVideoFrameSetupDesc : LONG {
    KQFS_None = 0,
    KQFS_SplitFieldsOdd = 1,  // the kind of the _SF_PAL, _SF_ODD and _SF_TFF formats
    KQFS_SplitFieldsEven = 2, // the kind of the _SF_NTSC, _SF_EVEN and _SF_TFL formats
    KQFS_Interleaved = 3,
    KQFS_Progressive = 8,
};

enum KQVideoFieldDominance : LONG {
    KQFD_Odd = 0,
    KQFD_Even = 1,
    KQFD_None = 2,
    KQFD_Unknown = 3,
};

enum KQHwBufferContent : LONG { KQBC_Unknown = 0, KQBC_Fields = 3, KQBC_Frame = 4 };
enum KQHwFieldTopness : LONG { KQFT_Unknown = 0, KQFT_First = 1, KQFT_Second = 2, KQFT_Progressive = 3 };
enum KQRenderingPrecision : LONG { KQRP_8Bit = 0, KQRP_S2_14 = 1, KQRP_Float = 2 };

// The DirectDraw pixel record as the hardware-facing code exchanges it.
struct DDPIXELFORMAT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwFourCC;
    DWORD dwRGBBitCount;
    DWORD dwRBitMask; // also the Y mask
    DWORD dwGBitMask; // also the U mask
    DWORD dwBBitMask; // also the V mask
    DWORD dwRGBAlphaBitMask;
};

constexpr DWORD DDPF_ALPHAPIXELS = 0x1;
constexpr DWORD DDPF_RGB = 0x40;
constexpr DWORD DDPF_YUV = 0x200;
constexpr DWORD DDPF_YUV709 = 0x10000000;
constexpr DWORD DDPF_UYVY601 = 0x20000000;
constexpr DWORD DDPF_UYVY709 = 0x40000000;

HRESULT KQHWGetImageGuidInfo(const GUID& format, KQVideoFieldDominance dominance, lhPixelFormat* pixelFormat,
                             KQHwVideoFrameSetupDesc* frameSetup, KQColorModel* colourModel, DWORD* colourSpace,
                             LONG* components, LONG* bitsPerComponent);
HRESULT KQHWGetImageGuidInfo(const GUID& format, const GUID& compression, ULONG* pixelSize, ULONG* bitsPerChannel,
                             ULONG* channels, vemtChannelType* channelType, vemtColorModel* colourModel,
                             DWORD* colourSpace);
HRESULT KQHWGetImageGuidInfo(const GUID& format, ULONG vcid, ULONG* pixelSize, ULONG* bitsPerChannel, ULONG* channels,
                             vemtChannelType* channelType, vemtColorModel* colourModel, DWORD* colourSpace);

HRESULT KQHWVideoPixelFormatToImageGuid(lhPixelFormat pixelFormat, KQHwVideoFrameSetupDesc frameSetup, GUID* format);
HRESULT KQHWColorModelToImageGuid(KQColorModel model, BOOL alpha, KQHwVideoFrameSetupDesc frameSetup, GUID* format);
HRESULT KQHWDDPixelFormatToImageGuid(const DDPIXELFORMAT* record, KQHwVideoFrameSetupDesc frameSetup, GUID* format);
HRESULT KQDDPixelFormatToVideoPixelFormat(const DDPIXELFORMAT* record, lhPixelFormat* pixelFormat);
HRESULT KQVideoPixelFormatToDDPixelFormat(lhPixelFormat pixelFormat, DDPIXELFORMAT* record);
HRESULT KQVideoPixelFormatToDMColorSpace(lhPixelFormat pixelFormat, DWORD* colourSpace);

HRESULT KQHWGetFieldDominance(KQHwVideoFrameSetupDesc frameSetup, KQVideoFieldDominance* dominance);
HRESULT KQHWGetContentAndTopnessFromDominance(KQVideoFieldDominance dominance, KQHwBufferContent* content,
                                              KQHwFieldTopness* topness);
HRESULT KQHWGetDominanceFromTopness(KQHwFieldTopness topness, KQVideoFieldDominance* dominance);
KQVideoFieldDominance KQHWGetCorrectedCapturedFieldDominance(KQVideoFieldDominance captured,
                                                             KQVideoFieldDominance other);

// Bytes of a frame buffer with its ancillary lines, optionally packed to 10
// bits. Computed in 64 bits; a size beyond 32 bits, a negative or zero raster
// and a format of unknown pixel size are refused with E_INVALIDARG.
HRESULT KQHWComputeBufferSize(LONG width, LONG height, LONG ancillaryLines, GUID format, BOOL packTo10Bits,
                              ULONG* size);
HRESULT KQHWComputeBufferSize(LONG width, LONG height, GUID format, ULONG* size);

LONG KQHWGetAncillaryDataHeight(LONG videoConfig);
LONG KQHWGetAncillaryDataHeight(LONG width, LONG height, const GUID& format);

HRESULT KQHWGetPixelSize(const GUID& format, ULONG* bytes);
HRESULT KQHWGetNumOfBitsPerChannel(const GUID& format, ULONG vcid, ULONG* bits);
HRESULT KQHWGetNumOfBitsPerChannel(const GUID& format, const GUID& compression, ULONG* bits);

HRESULT KQHWGetPixelFormatDescription(const GUID& format, ULONG size, wchar_t* text);

HRESULT KQConvertFormatBasedOnPrecision(const GUID& format, LONG precision, GUID* out);
HRESULT KQContentGetImageFormatBasedOnPrecision(GUID* format, GUID* formatWithAlpha);

HRESULT KQHWFillBufferWithOpaque(const GUID& format, void* buffer, LONG width, LONG height);

HRESULT KQHWFindAssociateImageFormatWithAlpha(const GUID& format, GUID* out);
HRESULT KQHWFindAssociateImageFormatWithoutAlpha(const GUID& format, GUID* out);
HRESULT KQHWFindAssociateAltYUVImageFormat(const GUID& format, GUID* out);
HRESULT KQHWFindAssociateAltYUVNonSFImageFormat(const GUID& format, GUID* out);

BOOL KQHWIsFormatWithSeparateAlpha(const GUID& format, const GUID& compression);
BOOL KQHW10BitsWithoutPacker(const GUID& format);
BOOL KQHWIsColorManaged(const GUID& format);
BOOL KQHWIsUsingViewerLUT(const GUID& format);
KQColorModel KQHWGetParentYCCColorModel();
