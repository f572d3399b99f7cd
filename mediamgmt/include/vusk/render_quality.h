// Quality factors to render new media at: the project's render quality, or
// the quality an image request asks for, carrying the properties the video
// caches read back so that the rendered media matches them exactly.
#pragma once

#include <vusk/qfx_channel_cache.h>

#include <corbel/coord_converter.h>
#include <ovt/quality_factor.h>

// The qualities of one video channel; the render-quality builders are its statics.
class CImgQfxDataSourceCache : public CQfxDataSourceCacheT<CImgQfDataSourceCache> {
public:
    // The project's settings changed: every quality compares itself with them again.
    HRESULT SynchToContent();

    static HRESULT GetCurrentRenderQuality(IUnknown* content, IOvtQualityFactor** out, BOOL fieldsAsFrames,
                                           BOOL ignorePrecision);
    // The same for the process's current content.
    static HRESULT GetCurrentRenderQuality(IOvtQualityFactor** out, BOOL fieldsAsFrames, BOOL ignorePrecision);
    static HRESULT GetQualityFromRequest(IUnknown* content, tagKQGRAPHIMAGEPARAM* request, IOvtQualityFactor** out,
                                         BOOL fieldsAsFrames, BOOL ignorePrecision);
};
