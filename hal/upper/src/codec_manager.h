// The upper HAL's bridge to the software codecs: a codec manager that is also
// the last converter mill of a graph (a decoder or an encoder where the two
// ends disagree on compression), the per-codec property flags of the active
// lower HAL, and the enumerator of the compression formats a format allows.
#pragma once

#include <corbel/hal_records.h>
#include <corbel/lower_hal.h>
#include <kestral/pixel_format.h>
#include <pendra/codec_manager.h>
#include <vintrel/node_mill.h>

#include <map>
#include <mutex>

namespace fennix {

// Codec property flags read from the active lower HAL's settings.
constexpr ULONG kCodecEncodingAllowed = 1;
constexpr ULONG kCodecDecodingAllowed = 2;
constexpr ULONG kCodecFurtherCapability = 4;
// Graph modes: playback checks decoding, capture checks encoding.
constexpr LONG kCodecModePlay = 0;
constexpr LONG kCodecModeCapture = 1;

class UHALCodecManager final : public nodeMill, public SWCodecManager {
public:
    UHALCodecManager();

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override { return SWCodecManager::AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return SWCodecManager::Release(); }
    STDMETHOD_(void*, ClassCast)(const GUID& classId) override;

    bool Cvtr(AttrTypeDomain&, ExecNode*, ExecNode*, int) override { return false; }
    // Curves are not the codecs' business: nothing to repair.
    bool Cvtr(AttrTypeLookUpTable&, ExecNode*, ExecNode*, int) override { return true; }
    bool Cvtr(AttrTypePixelFormat&, ExecNode*, ExecNode*, int) override { return false; }
    bool Cvtr(AttrTypeColorCompression&, ExecNode* upstream, ExecNode* downstream, int input) override;

    // The codecs, then the property flags of the active lower HAL.
    HRESULT Initialize();
    HRESULT SetStorageFormat(const tagKQHwVideoStorageFormat* format);
    tagKQHwVideoStorageFormat StorageFormat();
    void SetMode(LONG mode) { m_mode = mode; }
    LONG Mode() const { return m_mode; }
    void SetNoHdCodecs(LONG none) { m_noHdCodecs = none; }
    // 0 for a compression the settings do not name.
    ULONG CodecFlags(ULONG vcid);
    HRESULT EnumCompressionFormats(const tagKQHwVideoFormat* format, IKQHwEnumVideoCompressionFormats** out,
                                   double frameRate, BOOL reportRawRates, BOOL allowDv100AndAvcIntra);

private:
    ~UHALCodecManager() override;

    LONG m_mode = -1;
    std::map<ULONG, ULONG> m_codecFlags;
    tagKQHwVideoStorageFormat m_storage{};
    LONG m_noHdCodecs = 0;
    std::mutex m_lock;
};

// The raster class of a video format, as the compressed formats name theirs.
LONG RasterClassOf(const tagKQHwVideoFormat& format);

// Which compressed formats an enumeration for a video format offers.
struct CompressionFilter {
    bool noVideoFormat = false;
    LONG rasterClass = 1;
    LONG channelType = VEMT_CT_U8;
    double frameRate = 0;
    LONG noHdCodecs = 0;
    BOOL allowDv100AndAvcIntra = FALSE;
};
bool PassesCompressionFilter(const CompressionFilter& filter, IDataFormat* format);

} // namespace fennix
