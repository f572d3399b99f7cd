// Quality factors to render new media at: the project's render quality, or
// the quality an image request asks for, carrying the properties the video
// caches read back so that the rendered media matches them exactly.
#pragma once

#include <corbel/coord_converter.h>
#include <ovt/quality_factor.h>

class CImgQfxDataSourceCache {
public:
    static HRESULT GetCurrentRenderQuality(IUnknown* content, IOvtQualityFactor** out, BOOL fieldsAsFrames,
                                           BOOL ignorePrecision);
    // The same for the process's current content.
    static HRESULT GetCurrentRenderQuality(IOvtQualityFactor** out, BOOL fieldsAsFrames, BOOL ignorePrecision);
    static HRESULT GetQualityFromRequest(IUnknown* content, tagKQGRAPHIMAGEPARAM* request, IOvtQualityFactor** out,
                                         BOOL fieldsAsFrames, BOOL ignorePrecision);
};
