// Video compression identifiers (VcIDs): 32-bit numbers that media files, HAL
// formats, the codec framework and interchange metadata share to name a video
// compression. The predicates sort them into families; each answers 1 or 0.
#pragma once

#include <platform/guid.h>

int KSIsVcIDUncompressed(ULONG vcid);
int KSIsVcIDYUVPacked(ULONG vcid);
int KSIsVcIDAlphaPacked(ULONG vcid);
int KSIsVcIDRGBPacked(ULONG vcid);
int KSIsVcIDPacked(ULONG vcid);  // YUV or RGB packed
int KSIsVcIDVORN_HD(ULONG vcid); // the maker's HD codec family
int KSIsVcIDVORN_HD_X(ULONG vcid);
int KSIsVcIDVORN_HD_Interlaced(ULONG vcid);
int KSIsVcIDVORN_HD_TR(ULONG vcid);
int KSIsVcIDDV_25(ULONG vcid);
int KSIsVcIDDV_50(ULONG vcid);
int KSIsVcIDDV_100(ULONG vcid);
int KSIsVcIDDV(ULONG vcid); // DV 25, 50 or 100
int KSIsVcIDJFIF(ULONG vcid);
int KSIsVcIDMPEGIMX(ULONG vcid);
int KSIsVcIDMPEG4(ULONG vcid);
int KSIsVcIDAVCIntra(ULONG vcid);
int KSIsVcIDSablonRLE(ULONG vcid);
int KSIsVcIDBrevantRLE(ULONG vcid);
int KSIsVcIDRLE(ULONG vcid); // Sablon or Brevant RLE
int KSIsVcIDAlphaOnlyRLE(ULONG vcid);
int KSIsVcIDRLE16Bit(ULONG vcid);
// DV, JFIF, MPEG IMX, HD TR or AVC-Intra.
int KSIsVcIDIsSoftwareOnly(ULONG vcid);
// Uncompressed, packed, HD or alpha-only RLE.
int KSIsVcIDStoredAligned(ULONG vcid);

// The GUID form of a VcID: Data1 holds the number, every other byte is zero.
GUID KSGuidFromVcID(ULONG vcid);
// Data1 of the GUID; the other fields are ignored.
ULONG KSVcIDFromGuid(const GUID& guid);
int KSIsGuidCodecPacked(const GUID& guid);
