// The quality cache of one video quality of a channel: the quality's video
// attributes, its comparison with the project's video settings and with a
// request, and the translators that read its media (a hardware clip, or a
// software parser with its image stream).
#pragma once

#include <vusk/content_properties.h>
#include <vusk/qf_cache.h>

#include <corbel/coord_converter.h>
#include <corbel/file_parsers.h>

#include <mutex>

// The image-sequence parser class, which the hardware video storage also
// opens as a clip.
inline constexpr const GUID& CLSID_QfImageSequenceParser = CLSID_KQDPXFileParser;

// The path under which media management keeps media of its own: always read in real time.
inline constexpr const wchar_t* QF_INTERNAL_PATH = L"VUSK_INTERNAL";

class CImgQfDataSourceCache : public CQfDataSourceCache {
public:
    CImgQfDataSourceCache();
    CImgQfDataSourceCache(const CImgQfDataSourceCache& other);
    CImgQfDataSourceCache& operator=(const CImgQfDataSourceCache& other);
    ~CImgQfDataSourceCache() override;

    HRESULT Init(IVUSKTableInspector* inspector, const tagVUSKChannel& channel, const GUID& qid,
                 const tagVUSKDataSourceArray& sources, double start, double length, const wchar_t* name,
                 IUnknown* content) override;
    HRESULT Init(QF_PREF preference, const GUID& qid, IDispatch* quality, IOvtTCMediaSource* source,
                 const OVT_CHANNEL* channel, double start, double length, IUnknown* content) override;
    HRESULT Clear() override;
    HRESULT OnPrepareDsInfo(CDataSourceInfo* info) override;
    HRESULT OnInitDsInfo(CDataSourceInfo* info) override;
    HRESULT OnClearDsInfo(CDataSourceInfo* info) override;
    // The request is a tagKQGRAPHIMAGEPARAM.
    HRESULT IsExactQualityMatch(tagKQGRAPHPARAM* request) override;
    HRESULT IsCloserQualityMatch(CQfDataSourceCache& other, tagKQGRAPHPARAM* request) override;
    HRESULT IsCloseEnoughQualityMatch(tagKQGRAPHPARAM* request) override;
    HRESULT FindDataLocation(CDataSourceInfo*& info, double& position, double& remaining, double t,
                             OVT_CHANNELTYPE type, bool checkLut) override;

    HRESULT LoadFileTranslator(CDataSourceInfo* info, unsigned long index);
    HRESULT LoadHwTranslator(CDataSourceInfo* info, unsigned long index);
    HRESULT UnloadFileTranslator(CDataSourceInfo* info, unsigned long index);
    // The comparison with the project is made again on its next use.
    void MarkDirty();
    BOOL IsDirty();

    ULONG CapturedWidth() const { return m_width; }
    ULONG CapturedHeight() const { return m_height; }
    double WorldX() const { return m_worldX; }
    double WorldY() const { return m_worldY; }
    ULONG CompressionType() const { return m_compression; }
    double CompressionRatio() const { return m_ratio; }
    double SampleRate() const { return m_sampleRate; }
    BOOL OnHardwareStorage() const { return m_onHardware; }
    BOOL IsUsable() const { return m_usable; }
    LONG FieldDominance() const { return m_fieldDominance; }
    const GUID& ImageFormat() const { return m_imageFormat; }
    const GUID& AlphaFormat() const { return m_alphaFormat; }
    ULONG BitDepth() const { return m_bitDepth; }
    LONG RenderingPrecision() const { return m_precision; }
    LONG PrecisionMatchingMode() const { return m_matchingMode; }
    BOOL HasEssence() const { return m_essenceValid; }

    // How many video caches hold a path in the process's real-time map, and its answer.
    static int RealTimeUses(const wchar_t* path, BOOL* realTime = nullptr);

protected:
    BOOL IsResolutionCompatible();
    USHORT CodecMatchWithContent();
    ULONG NeedsConversion(tagKQGRAPHPARAM* request);
    BOOL IsExactMatchWithContent();
    BOOL IsCloseEnoughToContent(BOOL loose);

private:
    void CopyFrom(const CImgQfDataSourceCache& other);
    void UpdateWithContent();
    ULONG ConversionBits() const { return m_conversion; }
    HRESULT PathOf(const QFDATASOURCEFILEINFO& file, wchar_t* path, ULONG size) const;

    ULONG m_width = 0;
    ULONG m_height = 0;
    double m_worldX = 0;
    double m_worldY = 0;
    ULONG m_compression = 1;
    double m_ratio = 0;
    double m_sampleRate = 0;
    BOOL m_onHardware = FALSE;
    BOOL m_usable = TRUE;
    LONG m_fieldDominance = 3;
    GUID m_imageFormat{};
    GUID m_alphaFormat{};

    // The essence the owner text of a media-table data source describes.
    LONG m_essenceConfig = 0;
    LONG m_essenceGeometry[3] = {};
    LONG m_essenceDominance = 3;
    GUID m_essenceId{};
    BOOL m_essenceValid = FALSE;
    ULONG m_essenceWidth = 0;
    ULONG m_essenceHeight = 0;
    ULONG m_essenceCompression = 0;

    ULONG m_bitDepth = 8;
    LONG m_precision = 0;
    LONG m_matchingMode = 0;

    // The comparison with the project, made again when dirty.
    BOOL m_resolutionCompatible = FALSE;
    BOOL m_exactWithContent = FALSE;
    BOOL m_closeEnough = FALSE;
    BOOL m_closeEnoughLoose = FALSE;
    ULONG m_conversion = 15;
    USHORT m_codecLevel = 0;
    BOOL m_dirty = TRUE;

    std::recursive_mutex m_lock;
    CContentProperties m_project;
};

// The conversion bits of a comparison as a result code: all four set S_OK,
// then CONVERT4, CONVERT2 and CLOSEMATCH.
HRESULT QfConversionResult(ULONG bits);
