// Image attributes that the nodes of a HAL graph match on every edge, the
// empty tag types that select an overload of Match and Cvtr, and helpers that
// describe image formats by attribute and lay out uncompressed buffers.
#pragma once

#include <corbel/pixel_formats.h>
#include <platform/com.h>

struct IKQLHwBuffer;

enum AttrColorModel : LONG { AttrCM_YCC = 0, AttrCM_RGB = 1, AttrCM_Mono = 2, AttrCM_Unknown = -1 };
enum AttrPixelFormat : LONG {
    AttrPF_YCC422 = 0,
    AttrPF_YCC422Alpha = 1,
    AttrPF_RGB = 3,
    AttrPF_FourWithAlpha = 5,
    AttrPF_Mono = 6,
    AttrPF_Unknown = -1,
};
using AttrComponentFormat = vemtChannelType;
enum AttrAncillaryData : LONG { AttrAD_None = 0, AttrAD_Present = 1 };
enum AttrDomain : LONG {};

// All zero: uncompressed, no LUT.
struct AttrColorCompression {
    GUID value;
};
struct AttrAlphaCompression {
    GUID value;
};
struct AttrLookUpTable {
    GUID value;
};

class AttrTypeColorCompression {};
class AttrTypeAlphaCompression {};
class AttrTypeAncillaryData {};
class AttrTypeLookUpTable {};
class AttrTypeColorModel {};
class AttrTypeComponentFormat {};
class AttrTypePixelFormat {};
class AttrTypeDomain {};

AttrColorModel GetAttrColorModel(GUID format);
AttrPixelFormat GetAttrPixelFormat(GUID format);
HRESULT FindImageGuidFromAttributes(AttrColorModel model, AttrPixelFormat pixelFormat,
                                    AttrComponentFormat componentFormat, int is709, GUID* out);

// Clears the codec, describes the picture and moves the composite so that its
// end falls on an 8192-byte boundary. Returns the first failure.
HRESULT SetAlignedUncImageParameters(GUID format, KQVideoFieldDominance dominance, ULONG width, ULONG height,
                                     IKQLHwBuffer* buffer);
// The first failure of setting the head room or reading the composite.
HRESULT SetHeadroomFromAlign(IKQLHwBuffer* buffer);
unsigned char* RoundUp(unsigned char* p, int n);
