#include <kestral/video_compression_id.h>

#include "video_compression_id_table.h"

using namespace kestral::vcid;

// clang-format off
int KSIsVcIDUncompressed(ULONG v) { return InRanges(kUncompressed, v); }
int KSIsVcIDYUVPacked(ULONG v) { return InRanges(kYUVPacked, v); }
int KSIsVcIDAlphaPacked(ULONG v) { return InRanges(kAlphaPacked, v); }
int KSIsVcIDRGBPacked(ULONG v) { return InRanges(kRGBPacked, v); }
int KSIsVcIDPacked(ULONG v) { return KSIsVcIDYUVPacked(v) || KSIsVcIDRGBPacked(v); }
int KSIsVcIDVORN_HD(ULONG v) { return InRanges(kVornHD, v); }
int KSIsVcIDVORN_HD_X(ULONG v) { return InRanges(kVornHDX, v); }
int KSIsVcIDVORN_HD_Interlaced(ULONG v) { return InRanges(kVornHDInterlaced, v); }
int KSIsVcIDVORN_HD_TR(ULONG v) { return InRanges(kVornHDTR, v); }
int KSIsVcIDDV_25(ULONG v) { return InRanges(kDV25, v); }
int KSIsVcIDDV_50(ULONG v) { return InRanges(kDV50, v); }
int KSIsVcIDDV_100(ULONG v) { return InRanges(kDV100, v); }
int KSIsVcIDDV(ULONG v) { return KSIsVcIDDV_25(v) || KSIsVcIDDV_50(v) || KSIsVcIDDV_100(v); }
int KSIsVcIDJFIF(ULONG v) { return InRanges(kJFIF, v); }
int KSIsVcIDMPEGIMX(ULONG v) { return InRanges(kMPEGIMX, v); }
int KSIsVcIDMPEG4(ULONG v) { return InRanges(kMPEG4, v); }
int KSIsVcIDAVCIntra(ULONG v) { return InRanges(kAVCIntra, v); }
int KSIsVcIDSablonRLE(ULONG v) { return InRanges(kSablonRLE, v); }
int KSIsVcIDBrevantRLE(ULONG v) { return InRanges(kBrevantRLE, v); }
int KSIsVcIDRLE(ULONG v) { return KSIsVcIDSablonRLE(v) || KSIsVcIDBrevantRLE(v); }
int KSIsVcIDAlphaOnlyRLE(ULONG v) { return InRanges(kAlphaOnlyRLE, v); }
int KSIsVcIDRLE16Bit(ULONG v) { return InRanges(kRLE16Bit, v); }
// clang-format on

int KSIsVcIDIsSoftwareOnly(ULONG v)
{
    return KSIsVcIDDV(v) || KSIsVcIDJFIF(v) || KSIsVcIDMPEGIMX(v) || KSIsVcIDVORN_HD_TR(v) || KSIsVcIDAVCIntra(v);
}

int KSIsVcIDStoredAligned(ULONG v)
{
    return KSIsVcIDUncompressed(v) || KSIsVcIDPacked(v) || KSIsVcIDVORN_HD(v) || KSIsVcIDAlphaOnlyRLE(v);
}

GUID KSGuidFromVcID(ULONG vcid)
{
    GUID g{};
    g.Data1 = vcid;
    return g;
}

ULONG KSVcIDFromGuid(const GUID& guid)
{
    return guid.Data1;
}

int KSIsGuidCodecPacked(const GUID& guid)
{
    return KSIsVcIDPacked(KSVcIDFromGuid(guid));
}
