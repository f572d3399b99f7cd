// The metadata blob of a media file's mob chain. The values are asked of the
// chain in the order the blob needs them; a chain without video is asked for
// none of the picture values.
#pragma once

#include <tessel/source_record.h>

#include <platform/guid.h>
#include <platform/wintypes.h>

#include <vector>

namespace vusk {

class MetadataChain {
public:
    virtual ~MetadataChain() = default;
    virtual HRESULT GetChunks(std::vector<HJ::SourceRecord>& chunks) = 0;
    virtual HRESULT GetDropFrame(bool& dropFrame) = 0;
    virtual bool HasVideo() = 0;
    virtual bool HasAudio() = 0;
    // H of the picture descriptor (1 or 2) and G of the chain (1, 2 or 3).
    virtual HRESULT GetPictureDominance(LONG& h) = 0;
    virtual HRESULT GetFieldOrder(LONG& g) = 0;
    virtual HRESULT GetStill(bool& still) = 0;
    virtual HRESULT GetWorldSize(double& width, double& height) = 0;
    struct PlaneLayout {
        bool compressed = false;
        LONG layoutFirst = 0;
        LONG layoutSecond = 0;
        LONG alpha = 0;
        LONG videoChannelValue = 0;
    };
    virtual HRESULT GetPlaneLayout(PlaneLayout& layout) = 0;
    virtual HRESULT GetCarriedAttribute(bool& set) = 0;
    virtual HRESULT GetRGBLUTId(GUID& id) = 0;
    virtual HRESULT GetEditRate(double& rate) = 0;
    // present false: the chain keeps no rendering precision.
    virtual HRESULT GetPrecision(bool& present, LONG& precision, LONG& matching) = 0;
};

constexpr HRESULT VUSK_E_METADATA = static_cast<HRESULT>(0xD62E0008u);

HRESULT WriteMetadata(MetadataChain& chain, BYTE** blob, ULONG* size, int legacyFlag);

} // namespace vusk
