// The line-planar 10-bit YCbCr 4:2:2 formats: each line holds its Y samples,
// then its Cb samples, then its Cr samples, one sample a little-endian 16-bit
// word with the code in its low ten bits, at video levels. A codec takes such
// a frame as three planes lying a line's bytes apart, without unpacking it.
// The codes are those the 2.14 fixed-point 4:2:2 twin of each format holds,
// rounded to 10 bits, so that a frame coded from either gives the same bytes.
#pragma once

#include <kestral/pixel_format_ids.h>
#include <platform/hresult.h>

extern const GUID VEMTUID_YCbCr_422_10_LP, MFIF_YCbCr_422_10_LP;
extern const GUID VEMTUID_YCbCr709_422_10_LP, MFIF_YCbCr709_422_10_LP;

// The line-planar form of a packed 2.14 CbYCrY 4:2:2 format without alpha:
// S_OK with it, or E_FAIL and the null GUID for any other input; E_POINTER
// for a null output.
HRESULT vemtFindAssociateLinePlanarFormat(const GUID& in, GUID* out);
// Whether the format is one of the line-planar formats (1) or not (0).
LONG vemtIsFormatLinePlanar(const GUID& format);
