// The quality cache of one audio quality of a channel: the quality's audio
// attributes, the predicates that match it against a request, and the
// translators that read its media. Also the rules that name and find the
// ZPW display files kept beside the audio.
#pragma once

#include <vusk/qf_cache.h>

#include <corbel/media_node.h>

// An audio request of the media graph: what the audio predicates read.
struct tagQFAUDIOREQUEST : tagKQGRAPHPARAM {
    double sampleRate;
    ULONG bitsPerSample;
    ULONG videoFormat; // the time format of the video the audio belongs to
};

class CAudioQfDataSourceCache : public CQfDataSourceCache {
public:
    CAudioQfDataSourceCache() = default;
    CAudioQfDataSourceCache(const CAudioQfDataSourceCache&) = default;
    CAudioQfDataSourceCache& operator=(const CAudioQfDataSourceCache&) = default;
    ~CAudioQfDataSourceCache() override = default;
    // Equal in sample rate, parser class, bits, storage and capture format.
    bool operator==(const CAudioQfDataSourceCache& other) const;

    HRESULT Init(IVUSKTableInspector* inspector, const tagVUSKChannel& channel, const GUID& qid,
                 const tagVUSKDataSourceArray& sources, double start, double length, const wchar_t* name,
                 IUnknown* content) override;
    HRESULT Init(QF_PREF preference, const GUID& qid, IDispatch* quality, IOvtTCMediaSource* source,
                 const OVT_CHANNEL* channel, double start, double length, IUnknown* content) override;
    HRESULT Clear() override;
    HRESULT OnPrepareDsInfo(CDataSourceInfo* info) override;
    HRESULT OnInitDsInfo(CDataSourceInfo* info) override;
    HRESULT OnClearDsInfo(CDataSourceInfo* info) override;
    // The request is a tagQFAUDIOREQUEST.
    HRESULT IsExactQualityMatch(tagKQGRAPHPARAM* request) override;
    HRESULT IsCloserQualityMatch(CQfDataSourceCache& other, tagKQGRAPHPARAM* request) override;
    HRESULT IsCloseEnoughQualityMatch(tagKQGRAPHPARAM* request) override;
    HRESULT FindDataLocation(CDataSourceInfo*& info, double& position, double& remaining, double t,
                             OVT_CHANNELTYPE type, bool checkLut) override;

    HRESULT LoadFileTranslator(CDataSourceInfo* info);
    // Opens the clip of a hardware audio storage that holds `path`.
    HRESULT LoadHwClipFromPath(const wchar_t* path, ULONG storageId, CDataSourceInfo* info, IUnknown*& clip);
    HRESULT UnloadFileTranslator(CDataSourceInfo* info);
    // Attaches the data source's ZPW file as its second file once it exists.
    HRESULT ReloadZpwFiles(CDataSourceInfo* info);
    HRESULT ReloadZpwFiles();

    double SampleRate() const { return m_sampleRate; }
    ULONG BitsPerSample() const { return m_bits; }
    ULONG ChannelCount() const { return m_channels; }
    ULONG ByteRate() const { return m_byteRate; }
    ULONG CaptureVideoFormat() const { return m_captureFormat; }
    BOOL OnHardwareStorage() const { return m_onHardware; }

    // Fills `entries` with the audio streams of a parser: one (`index` >= 0)
    // or all of them sorted by descending key (-1).
    static HRESULT LoadStreams(IUnknown* parser, QFAUDIOSTREAMENTRY*& entries, LONG index);

private:
    HRESULT LoadStreamsFromPath(const wchar_t* path, LONG index, const GUID& parserClass, QFAUDIOSTREAMENTRY*& entries);

    double m_sampleRate = 0;
    GUID m_parserClass = CLSID_QfNoParser;
    ULONG m_bits = 0;
    BOOL m_onHardware = TRUE;
    ULONG m_captureFormat = 12;
    ULONG m_channels = 0;
    ULONG m_byteRate = 0;
};

// Whether two time formats belong to one rate family (24 and 48, 25 and 50, …).
bool VUSKSameTimeFormatFamily(ULONG first, ULONG second);

// The ZPW folder is looked up again on its next use (the project changed).
void InvalidateZpwRootPath();
// The ZPW file of a data source and the media it displays; both buffers
// hold 260 characters.
HRESULT KQResolveToZpwPath(const QFDATASOURCEINFO& info, wchar_t* zpwPath, wchar_t* sourcePath);
