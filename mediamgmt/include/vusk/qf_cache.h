// The data sources of one quality of one channel, ordered by channel time:
// where the media for a time lies, until when that answer holds, and the
// list kept current as data sources are inserted and updated. The audio and
// video caches derive from it and add the quality's attributes, its match
// predicates and the translators that read the media.
#pragma once

#include <vusk/client_table.h>
#include <vusk/data_source_info.h>

#include <ovt/channels.h>

#include <vector>

struct IOvtTCMediaSource;
struct tagKQGRAPHPARAM;

// Success codes of the caches.
constexpr HRESULT KQ_S_QF_NODATA = 0x002B0205;
constexpr HRESULT KQ_S_QF_DATAABSENT = 0x002B0207;
constexpr HRESULT KQ_S_QF_CLOSEMATCH = 0x002B0208;
constexpr HRESULT KQ_S_QF_NOTRANSLATOR = 0x002B020C;
constexpr HRESULT KQ_S_QF_CONVERT4 = 0x002B020D;
constexpr HRESULT KQ_S_QF_CONVERT2 = 0x002B020E;

using QF_PREF = ULONG;

class CQfDataSourceCache {
public:
    CQfDataSourceCache();
    CQfDataSourceCache(const CQfDataSourceCache& other);
    CQfDataSourceCache& operator=(const CQfDataSourceCache& other);
    virtual ~CQfDataSourceCache();

    BOOL IsInitialized() const { return m_initialized; }
    HRESULT GetQFID(GUID& qid) const
    {
        qid = m_qid;
        return S_OK;
    }

    // From a media table: the data sources of quality `qid` in `sources`,
    // their holes over [start, start + length) filled with empty pieces.
    virtual HRESULT Init(IVUSKTableInspector* inspector, const tagVUSKChannel& channel, const GUID& qid,
                         const tagVUSKDataSourceArray& sources, double start, double length, const wchar_t* name,
                         IUnknown* content);
    // From a media source: its data sources on `channel` for quality `qid`;
    // the quality identifier becomes that of the first one's descriptor.
    virtual HRESULT Init(QF_PREF preference, const GUID& qid, IDispatch* quality, IOvtTCMediaSource* source,
                         const OVT_CHANNEL* channel, double start, double length, IUnknown* content);
    virtual HRESULT Clear();
    virtual HRESULT OnPrepareDsInfo(CDataSourceInfo*) { return S_OK; }
    virtual HRESULT OnInitDsInfo(CDataSourceInfo*) { return S_OK; }
    virtual HRESULT OnClearDsInfo(CDataSourceInfo*) { return S_OK; }
    virtual HRESULT IsExactQualityMatch(tagKQGRAPHPARAM* request) = 0;
    virtual HRESULT IsCloserQualityMatch(CQfDataSourceCache& other, tagKQGRAPHPARAM* request) = 0;
    virtual HRESULT IsCloseEnoughQualityMatch(tagKQGRAPHPARAM* request) = 0;
    // The data source at `t`, the time inside its media and what is left of
    // it; a success code tells whether its media can be read.
    virtual HRESULT FindDataLocation(CDataSourceInfo*& info, double& position, double& remaining, double t,
                                     OVT_CHANNELTYPE type, bool checkLut);
    // 1 when the data source went in, 0 when it was hidden; hook failures.
    virtual HRESULT InsertDataSource(const tagVUSKDataSource& source, const tagVUSKQualityDescriptor& quality);
    virtual HRESULT UpdateDataSource(const tagVUSKDataSource& source, const tagVUSKQualityDescriptor& quality);

    // The next time after `t` at which the answer changes; `last` when no
    // data source follows. S_FALSE for a time before the first data source.
    HRESULT GetNextDataTransition(double t, double& next, bool& last);

    int GetCount() const { return static_cast<int>(m_sources.size()); }
    CDataSourceInfo& GetAt(int index) { return m_sources[static_cast<std::size_t>(index)]; }

protected:
    std::vector<CDataSourceInfo> m_sources;

private:
    int FindDataSourceThatCoversTime(double t);
    GUID CurrentLut() const;

    BOOL m_initialized = FALSE;
    IDispatch* m_quality = nullptr;
    GUID m_qid{};
    QF_PREF m_preference = 0;
    IUnknown* m_lutManager = nullptr;
    int m_lastHit = -1;
};
