// The pixel format of the same image in another form: RGB, YCbCr or mono,
// with or without alpha, in the other 4:2:2 component order, at a lower
// precision, split into colour and alpha planes, or with another sample type.
//
// Every function answers
//   0 (S_OK)          the output holds the associated format;
//   1 (S_FALSE)       the input already has the wanted form and is copied out;
//   0x80004005 (E_FAIL) there is no associated format: the output (both
//                     outputs of a split) is the null GUID;
//   E_POINTER         an output pointer is null; nothing is written.
#pragma once

#include <kestral/pixel_format.h>
#include <platform/hresult.h>

HRESULT vemtFindAssociateRGBImageFormat(const GUID& in, GUID* out);
// The BT.601 forms for VEMT_CM_YCC or -1, the BT.709 forms for any other model.
HRESULT vemtFindAssociateYCCImageFormat(const GUID& in, GUID* out, vemtColorModel model);
HRESULT vemtFindAssociatedMonoImageFormat(const GUID& in, GUID* out);
HRESULT vemtFindAssociateImageFormatWithAlpha(const GUID& in, GUID* out);
HRESULT vemtFindAssociateImageFormatWithoutAlpha(const GUID& in, GUID* out);
// The CbYCrY component order of a 4:2:2 format, keeping split fields...
HRESULT vemtFindAssociateAltYUVImageFormat(const GUID& in, GUID* out);
// ...and without them.
HRESULT vemtFindAssociateAltYUVNonSFImageFormat(const GUID& in, GUID* out);
HRESULT vemtFindAssociateImageFormatWithLowerPrecision(const GUID& in, GUID* out);
// The colour format and the alpha-plane format of a YCbCrA or RGBA format.
HRESULT vemtSplitYCCAImageFormat(const GUID& in, GUID* colour, GUID* alpha);
HRESULT qbILSplitRGBAImageFormat(const GUID& in, GUID* colour, GUID* alpha);
// The format of a separate alpha plane for the input.
HRESULT vemtFindAssociateSeparateAlphaFormat(const GUID& in, GUID* out);
// The input's form with another kind of sample.
HRESULT vemtConvertFormatBasedOnChannelType(const GUID& in, vemtChannelType type, GUID* out);
