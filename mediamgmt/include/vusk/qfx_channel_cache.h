// The qualities of one channel of one media source, built from the media
// table (and, for the file models, from the media source itself) and kept
// current as a listener of the table's channel events. The content module
// makes one per video and audio channel it serves and asks it for media.
#pragma once

#include <vusk/audio_qf_cache.h>
#include <vusk/img_qf_cache.h>
#include <vusk/qfx_cache.h>
#include <vusk/table_adapters.h>

#include <ovt/channels.h>
#include <platform/simple_object.h>

#include <atomic>

struct IOvtTCMediaSource;

template <class T> class CQfxDataSourceCacheT : public platform::RefCounted<CQfxDataSourceCache, IVUSKChannelListener> {
public:
    CQfxDataSourceCacheT();
    ~CQfxDataSourceCacheT() override;

    HRESULT Init(IOvtTCMediaSource* source, OVT_CONSUMER* consumer, IUnknown* content);
    HRESULT Clear();
    // Qualities are dropped while media is being changed and rebuilt when the last hand-off ends.
    HRESULT HandsOffData(BOOL take);
    BOOL IsInitialized() const { return m_initialized.load(); }
    const tagVUSKChannel& GetVUSKChannel() const { return m_channel; }
    T& GetQuality(int index) { return static_cast<T&>(*m_qualities[static_cast<std::size_t>(index)]); }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP DataSourceAdded(const tagVUSKChannelEvent& event) override;
    STDMETHODIMP DataSourceRemoved(const tagVUSKChannelEvent& event) override;
    STDMETHODIMP DataSourceUpdated(const tagVUSKChannelEvent& event) override;
    STDMETHODIMP ChannelReset(const tagVUSKChannelEvent& event) override;

protected:
    HRESULT Reinit(IOvtTCMediaSource* source);
    HRESULT InitDataSources(const tagVUSKChannelEvent& event, bool addTimeChannel);
    HRESULT InsertDataSource(const tagVUSKDataSource& source, const tagVUSKQualityDescriptor& quality,
                             bool addTimeChannel);
    HRESULT UpdateDataSource(const tagVUSKDataSource& source, const tagVUSKQualityDescriptor& quality);
    HRESULT ClearDataSources(const tagVUSKChannelEvent& event);
    HRESULT ClearInternal();
    HRESULT AddTimeChannel(IOvtTCMediaSource* source);

private:
    HRESULT AddFromTable(IVUSKTableInspector* table, const GUID& qid, const tagVUSKDataSourceArray& sources);
    HRESULT AddFromMediaSource(IOvtTCMediaSource* source);
    HRESULT RebuildFrom(const tagVUSKChannelEvent& event);
    bool IsModel(const GUID& model) const { return m_sourceId == model; }

    std::atomic<BOOL> m_initialized{FALSE};
    LONG m_handsOff = 0;
    GUID m_sourceId{};
    OVT_CONSUMER m_consumer{};
    tagVUSKChannel m_channel{};
    IUnknown* m_content = nullptr;
};

class CAudioQfxDataSourceCache : public CQfxDataSourceCacheT<CAudioQfDataSourceCache> {
public:
    HRESULT SynchToContent() { return S_OK; }
    // Attaches the ZPW files that now exist to the data sources of every quality.
    HRESULT ReloadZpwFiles();
};

extern template class CQfxDataSourceCacheT<CImgQfDataSourceCache>;
extern template class CQfxDataSourceCacheT<CAudioQfDataSourceCache>;
