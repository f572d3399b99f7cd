// The per-channel quality caches: built from the media table and the file
// models' media sources, kept current by the table's channel events.
#include "client_table_access.h"

#include <vusk/channels.h>
#include <vusk/client_tables.h>
#include <vusk/qfx_channel_cache.h>
#include <vusk/records.h>
#include <vusk/render_quality.h>
#include <vusk/source_models.h>

#include <ovt/custom_properties.h>
#include <ovt/enumerators.h>
#include <ovt/media_source.h>
#include <ovt/model_manager.h>
#include <ovt/model_paths.h>
#include <ovt/quality_factor.h>
#include <ovt/server.h>

#include <corbel/generic_objects.h>

#include <cstring>
#include <vector>

namespace vusk {

// Keeps one quality cache per quality identifier for a consumer's channel, in step with the media
// table. Init records the channel and consumer, and Reinit fills the caches from a table lookup,
// adding the media source's own qualities for the file and file-stills models. Channel events then
// change the caches in place, falling back to RebuildFrom, which reads the table again. The event
// handlers hold m_lock while calling helpers and even one another, so the lock has to be
// recursive. Events do nothing while m_initialized is false.
ClientTableGetter& ClientTableAccess()
{
    // Created on the first call and returned by reference, so assigning to the result replaces the
    // way tables are found for every later lookup here.
    static ClientTableGetter getter = [](REFIID iid, void** out) { return VUSKGetClientTable(nullptr, iid, out); };
    return getter;
}

} // namespace vusk

namespace {

// The distinct quality identifiers of data sources, in the order the
// qualities are made: 17 buckets by the identifier's first 32 bits, each
// bucket from its newest key.
std::vector<GUID> DistinctQualities(const tagVUSKDataSourceArray& sources)
{
    // The order decides which quality FindQfCacheAndDataLocation tries first. Identifiers starting
    // with 20 and 3 both fall in bucket 3, as 20 % 17 is 3; if 20 is seen first, 3 is put ahead of
    // it.
    std::vector<std::vector<GUID>> buckets(17);
    for (uint32_t i = 0; i < sources.count; ++i) {
        const GUID& qid = sources.pdsrcs[i].qid;
        auto& bucket = buckets[qid.Data1 % 17];
        bool known = false;
        for (const GUID& g : bucket)
            known = known || g == qid;
        if (!known)
            bucket.insert(bucket.begin(), qid);
    }
    std::vector<GUID> ordered;
    for (const auto& bucket : buckets)
        ordered.insert(ordered.end(), bucket.begin(), bucket.end());
    return ordered;
}

HRESULT Table(platform::ComPtr<IVUSKTableInspector>& table)
{
    const HRESULT hr = vusk::ClientTableAccess()(IID_IVUSKTableInspector, table.put_void());
    // Success without a table is turned into an error, so callers need to test only the result.
    return SUCCEEDED(hr) && !table ? E_NOINTERFACE : hr;
}

bool Listed(const std::vector<GUID>& qids, const GUID& qid)
{
    for (const GUID& g : qids)
        if (g == qid)
            return true;
    return false;
}

} // namespace

template <class T> CQfxDataSourceCacheT<T>::CQfxDataSourceCacheT() = default;

template <class T> CQfxDataSourceCacheT<T>::~CQfxDataSourceCacheT()
{
    // The caches go first, while the content object they were initialised with is still
    // referenced.
    Clear();
    if (m_content)
        m_content->Release();
}

template <class T> STDMETHODIMP CQfxDataSourceCacheT<T>::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IVUSKChannelListener)
        return E_NOINTERFACE;
    *out = static_cast<IVUSKChannelListener*>(this);
    // The caller receives its own reference and has to release it. IID_IUnknown and the listener
    // interface yield the same pointer.
    AddRef();
    return S_OK;
}

template <class T> HRESULT CQfxDataSourceCacheT<T>::Init(IOvtTCMediaSource* source, OVT_CONSUMER* consumer, IUnknown* content)
{
    if (!source || !consumer)
        return E_POINTER;
    // Referenced before the old content is released, in case both are the same object.
    if (content)
        content->AddRef();
    if (m_content)
        m_content->Release();
    m_content = content;
    GUID id{};
    HRESULT hr = source->GetID(&id);
    if (FAILED(hr))
        return hr;
    // The peer tells the table where the channel's media comes from: the two file models share one
    // fixed identifier, the cache model has none, and any other model uses its own.
    const GUID peer = id == OVT_FILE_MODEL_ID || id == OVT_FILESTILLS_MODEL_ID ? VUSK_SOURCE_IN_NAME
                      : id == OVT_CACHE_MODEL_ID                                 ? GUID{}
                                                                                 : id;
    tagVUSKChannel channel{};
    if (FAILED(hr = VUSKFromOVT(source, &consumer->channel, &channel)))
        return hr;
    platform::ComPtr<IVUSKTableInspector> table;
    if (FAILED(hr = Table(table)))
        return hr;
    BYTE label[16] = {};
    // A label is fetched only when there is a peer to describe; for the cache model it stays
    // zeroed.
    if (peer != GUID{} && FAILED(hr = source->GetSourceLabel(label)))
        return hr;
    platform::ComPtr<IVUSKTable> writable;
    // Peer information is set through IVUSKTable, a different interface from the inspector used
    // for lookups.
    if (FAILED(hr = table->QueryInterface(IID_IVUSKTable, writable.put_void())))
        return hr;
    if (FAILED(hr = VUSKSetCMDPeerInfo(writable.get(), channel, peer, consumer->channel.name, label)))
        return hr;
    std::lock_guard guard(m_lock);
    // The previous copy is freed before it is overwritten. The consumer, channel and source
    // identifier must all be in place before Reinit, which reads each of them.
    OvtReleaseConsumer(&m_consumer);
    if (FAILED(hr = OvtCopyConsumer(&m_consumer, consumer)))
        return hr;
    m_channel = channel;
    m_sourceId = id;
    return Reinit(source);
}

template <class T> HRESULT CQfxDataSourceCacheT<T>::Clear()
{
    std::lock_guard guard(m_lock);
    ClearInternal();
    m_channel = tagVUSKChannel{};
    OvtReleaseConsumer(&m_consumer);
    // Zeroed after the release, so a second Clear or a later Init doesn't free the old contents
    // again.
    m_consumer = OVT_CONSUMER{};
    m_handsOff = 0;
    return S_OK;
}

template <class T> HRESULT CQfxDataSourceCacheT<T>::ClearInternal()
{
    // Clears the caches but keeps the channel and consumer, so Reinit can fill them again.
    // m_initialized goes first, which makes channel events do nothing until a rebuild succeeds.
    m_initialized = FALSE;
    HRESULT hr = S_OK;
    // The first failing cache stops the clearing and supplies the result, but all caches are
    // dropped from the list regardless.
    for (auto& quality : m_qualities)
        if (quality->IsInitialized() && FAILED(hr = quality->Clear()))
            break;
    m_qualities.clear();
    return hr;
}

template <class T>
HRESULT CQfxDataSourceCacheT<T>::AddFromTable(IVUSKTableInspector* table, const GUID& qid,
                                              const tagVUSKDataSourceArray& sources)
{
    auto quality = std::make_unique<T>();
    const HRESULT hr = quality->Init(table, m_channel, qid, sources, m_consumer.start, m_consumer.length,
                                     m_consumer.channel.name, m_content);
    // A cache joins the list only once its Init has succeeded, so the list never holds a
    // half-built one from here.
    if (FAILED(hr)) {
        quality->Clear();
        return hr;
    }
    m_qualities.push_back(std::move(quality));
    return hr;
}

template <class T> HRESULT CQfxDataSourceCacheT<T>::Reinit(IOvtTCMediaSource* source)
{
    ClearInternal();
    platform::ComPtr<IVUSKTableInspector> table;
    HRESULT hr = Table(table);
    if (FAILED(hr))
        return hr;
    // The window runs from the consumer's start to start + length, for instance 10 to 15 for start
    // 10 and length 5. No single quality is named, so the result is split by identifier below.
    tagVUSKLookupCriteria criteria{m_consumer.start, m_consumer.start + m_consumer.length, 0, 1, GUID{}};
    tagVUSKLookupResult result{};
    hr = table->Lookup(&m_channel, &criteria, &result);
    if (SUCCEEDED(hr)) {
        for (const GUID& qid : DistinctQualities(result.adsrc))
            if (FAILED(hr = AddFromTable(table.get(), qid, result.adsrc)))
                break;
    }
    // Released on failure too, and only after the loop, because the caches are built from the
    // arrays it owns.
    VUSKReleaseLookupResult(result);
    if (FAILED(hr)) {
        ClearInternal();
        return hr;
    }
    m_initialized = TRUE;
    hr = S_OK;
    // This needs a source from the caller, so the rebuild in HandsOffData, which passes null,
    // skips it. A failure here leaves the table's qualities in place, unlike one in the step
    // below.
    if (source && IsModel(OVT_CACHE_MODEL_ID) && FAILED(hr = AddTimeChannel(source)))
        return hr;
    // A failed rebuild leaves no qualities behind.
    if ((IsModel(OVT_FILE_MODEL_ID) || IsModel(OVT_FILESTILLS_MODEL_ID)) && FAILED(hr = AddFromMediaSource(source)))
        ClearInternal();
    return hr;
}

template <class T> HRESULT CQfxDataSourceCacheT<T>::AddFromMediaSource(IOvtTCMediaSource* given)
{
    platform::ComPtr<IOvtTCMediaSource> source;
    if (given) {
        // attach takes over a reference without adding one, so the caller's source gets an extra
        // one for the smart pointer to release.
        given->AddRef();
        source.attach(given);
    } else {
        // Without a source from the caller, the model manager is asked for the model with the
        // stored source identifier. If any step fails, source stays null and is caught below.
        platform::ComPtr<IOvtSourceModelMgr> manager;
        platform::ComPtr<IOvtTCSourceModel> model;
        if (SUCCEEDED(KQQueryGenericObject(CLSID_OvtSourceModelMgr, IID_IOvtSourceModelMgr, manager.put_void())) &&
            manager && SUCCEEDED(manager->GetSourceModel(nullptr, m_sourceId, model.put())) && model)
            model->QueryInterface(IID_IOvtTCMediaSource, source.put_void());
    }
    if (!source)
        return E_UNEXPECTED;
    platform::ComPtr<IOvtEnumIDispatch> factors;
    HRESULT hr = source->EnumChannelQualityFactors(&m_consumer.channel, m_consumer.start, m_consumer.length, 0,
                                                   factors.put());
    // A media source with no qualities in this range is normal, and the table's qualities remain
    // as they are.
    if (hr == KQ_S_QF_NODATA)
        return S_OK;
    if (FAILED(hr))
        return hr;
    if (!factors)
        return S_OK;
    // The media source's own qualities that are not on hardware storage.
    const wchar_t* onHal = m_channel.type == KQ_MT_IMAGE ? L"On Video HAL Storage" : L"On Audio HAL Storage";
    // All factors are gathered before any cache is built, so an error while reading them adds
    // nothing. ids and kept run in parallel, with index i meaning the same factor in both.
    std::vector<GUID> ids;
    std::vector<platform::ComPtr<IDispatch>> kept;
    for (;;) {
        IDispatch* factor = nullptr;
        ULONG fetched = 0;
        if (factors->Next(1, &factor, &fetched) != S_OK || fetched != 1 || !factor)
            break;
        platform::ComPtr<IDispatch> held;
        held.attach(factor);
        // Starts at 1 so that only a factor that explicitly says 0 is used; one whose property
        // can't be read is skipped like one on hardware.
        LONG hardware = 1;
        if (FAILED(OvtGetPropertyInt(factor, onHal, &hardware)) || hardware != 0)
            continue;
        platform::ComPtr<IOvtQualityFactor> face;
        GUID id{};
        if (FAILED(hr = factor->QueryInterface(IID_IOvtQualityFactor, face.put_void())) ||
            FAILED(hr = face->GetID(&id)))
            return hr;
        ids.push_back(id);
        kept.push_back(std::move(held));
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto quality = std::make_unique<T>();
        hr = quality->Init(1, ids[i], kept[i].get(), source.get(), &m_consumer.channel, m_consumer.start,
                           m_consumer.length, m_content);
        // Caches added earlier in this loop stay in the list; Reinit clears them all when it sees
        // the failure.
        if (FAILED(hr)) {
            quality->Clear();
            return hr;
        }
        m_qualities.push_back(std::move(quality));
    }
    m_initialized = TRUE;
    return S_OK;
}

template <class T>
HRESULT CQfxDataSourceCacheT<T>::InitDataSources(const tagVUSKChannelEvent& event, bool addTimeChannel)
{
    if (event.adsrc.count == 0)
        return S_OK;
    platform::ComPtr<IVUSKTableInspector> table;
    HRESULT hr = Table(table);
    if (FAILED(hr))
        return hr;
    for (const GUID& qid : DistinctQualities(event.adsrc)) {
        // Each quality named by the event is looked up again over the consumer's whole range, so
        // its cache receives everything the table now holds and not just the event's sources.
        tagVUSKLookupCriteria criteria{m_consumer.start, m_consumer.start + m_consumer.length, 0, 1, qid};
        tagVUSKLookupResult result{};
        hr = table->Lookup(&m_channel, &criteria, &result);
        // A quality with no sources left gets no cache, which is how removed qualities disappear.
        if (SUCCEEDED(hr) && result.adsrc.count)
            hr = AddFromTable(table.get(), qid, result.adsrc);
        VUSKReleaseLookupResult(result);
        if (FAILED(hr))
            ClearDataSources(event);
    }
    if (SUCCEEDED(hr)) {
        m_initialized = TRUE;
        if (addTimeChannel && IsModel(OVT_CACHE_MODEL_ID))
            return AddTimeChannel(nullptr);
    }
    return hr;
}

template <class T>
HRESULT CQfxDataSourceCacheT<T>::InsertDataSource(const tagVUSKDataSource& source,
                                                  const tagVUSKQualityDescriptor& quality, bool addTimeChannel)
{
    for (auto& q : m_qualities) {
        GUID qid{};
        q->GetQFID(qid);
        // A quality that already has a cache merges the source there; a second cache for the same
        // identifier would split its sources.
        if (q->IsInitialized() && qid == source.qid)
            return q->InsertDataSource(source, quality);
    }
    // Read before the new cache is added, since the time channel is announced only along with the
    // first quality.
    const bool wasEmpty = m_qualities.empty();
    platform::ComPtr<IVUSKTableInspector> table;
    HRESULT hr = Table(table);
    if (FAILED(hr))
        return hr;
    tagVUSKDataSource copy = source;
    // A one-element array on the stack lets a single source go through the same path as a table
    // lookup.
    const tagVUSKDataSourceArray one{1, &copy};
    if (FAILED(hr = AddFromTable(table.get(), source.qid, one)))
        return hr;
    m_initialized = TRUE;
    if (wasEmpty && addTimeChannel && IsModel(OVT_CACHE_MODEL_ID))
        return AddTimeChannel(nullptr);
    return hr;
}

template <class T>
HRESULT CQfxDataSourceCacheT<T>::UpdateDataSource(const tagVUSKDataSource& source,
                                                  const tagVUSKQualityDescriptor& quality)
{
    for (auto& q : m_qualities) {
        GUID qid{};
        q->GetQFID(qid);
        if (q->IsInitialized() && qid == source.qid)
            return q->UpdateDataSource(source, quality);
    }
    // An update for a quality without a cache is ignored; nothing is created here.
    return S_OK;
}

template <class T> HRESULT CQfxDataSourceCacheT<T>::ClearDataSources(const tagVUSKChannelEvent& event)
{
    const std::vector<GUID> qids = DistinctQualities(event.adsrc);
    for (auto it = m_qualities.begin(); it != m_qualities.end();) {
        GUID qid{};
        (*it)->GetQFID(qid);
        // Only qualities named in the event are dropped; the others keep their caches and their
        // order.
        if ((*it)->IsInitialized() && Listed(qids, qid)) {
            const HRESULT hr = (*it)->Clear();
            if (FAILED(hr))
                return hr;
            // erase returns the following element, so the iterator must not be advanced as well.
            it = m_qualities.erase(it);
        } else {
            ++it;
        }
    }
    return S_OK;
}

template <class T> HRESULT CQfxDataSourceCacheT<T>::AddTimeChannel(IOvtTCMediaSource* source)
{
    // The channel is added only for the cache model and only once there is at least one quality to
    // serve.
    if (m_qualities.empty() || !IsModel(OVT_CACHE_MODEL_ID))
        return S_OK;
    platform::ComPtr<IOvtTCSourceModel> model;
    if (source) {
        source->QueryInterface(IID_IOvtTCSourceModel, model.put_void());
    } else {
        platform::ComPtr<IOvtSourceModelMgr> manager;
        if (SUCCEEDED(KQQueryGenericObject(CLSID_OvtSourceModelMgr, IID_IOvtSourceModelMgr, manager.put_void())) &&
            manager)
            manager->GetSourceModel(nullptr, m_sourceId, model.put());
    }
    // Finding no model counts as success, so the qualities stay usable without the time channel.
    return model ? model->AddChannel(&m_consumer.channel) : S_OK;
}

template <class T> HRESULT CQfxDataSourceCacheT<T>::RebuildFrom(const tagVUSKChannelEvent& event)
{
    // Clearing has to come first: InitDataSources only appends, and would otherwise leave two
    // caches for the same quality.
    HRESULT hr = ClearDataSources(event);
    if (SUCCEEDED(hr))
        hr = InitDataSources(event, true);
    return hr;
}

template <class T> STDMETHODIMP CQfxDataSourceCacheT<T>::DataSourceAdded(const tagVUSKChannelEvent& event)
{
    std::lock_guard guard(m_lock);
    if (!m_initialized)
        return S_OK;
    // The event's descriptors are stored first because the loop below looks them up by identifier.
    for (uint32_t i = 0; i < event.aqual.count; ++i) {
        GUID ignored{};
        VUSKStoreQualityDescriptor(&event.aqual.pquals[i], &ignored);
    }
    for (uint32_t i = 0; i < event.adsrc.count; ++i) {
        const tagVUSKDataSource& d = event.adsrc.pdsrcs[i];
        tagVUSKQualityDescriptor quality{};
        VUSKGetQualityDescriptor(event.channel.type, d.qid, &quality);
        // If merging one source fails, all qualities of the event are read again from the table,
        // and the loop then carries on with the remaining sources.
        if (FAILED(InsertDataSource(d, quality, true))) {
            const HRESULT hr = RebuildFrom(event);
            if (FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

template <class T> STDMETHODIMP CQfxDataSourceCacheT<T>::DataSourceRemoved(const tagVUSKChannelEvent& event)
{
    std::lock_guard guard(m_lock);
    if (!m_initialized)
        return S_OK;
    // The quality caches have no way to remove a single source, so the affected ones are rebuilt
    // from what the table still holds.
    const HRESULT hr = RebuildFrom(event);
    return FAILED(hr) ? hr : S_OK;
}

template <class T> STDMETHODIMP CQfxDataSourceCacheT<T>::DataSourceUpdated(const tagVUSKChannelEvent& event)
{
    std::lock_guard guard(m_lock);
    if (!m_initialized)
        return S_OK;
    for (uint32_t i = 0; i < event.adsrc.count; ++i) {
        const tagVUSKDataSource& d = event.adsrc.pdsrcs[i];
        tagVUSKQualityDescriptor quality{};
        VUSKGetQualityDescriptor(event.channel.type, d.qid, &quality);
        // As with added sources, a failed update in place falls back to rebuilding the event's
        // qualities.
        if (FAILED(UpdateDataSource(d, quality))) {
            const HRESULT hr = RebuildFrom(event);
            if (FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

template <class T> STDMETHODIMP CQfxDataSourceCacheT<T>::ChannelReset(const tagVUSKChannelEvent& event)
{
    std::lock_guard guard(m_lock);
    if (!m_initialized)
        return S_OK;
    const HRESULT hr = ClearDataSources(event);
    if (FAILED(hr))
        return hr;
    // Clearing the event's qualities leaves m_initialized set, so this call gets past its own
    // check and adds the event's sources to fresh caches.
    return DataSourceAdded(event);
}

template <class T> HRESULT CQfxDataSourceCacheT<T>::HandsOffData(BOOL take)
{
    std::lock_guard guard(m_lock);
    // Counts nested requests: two takes clear on the first and reach 2, the first release does
    // nothing, and the second reaches 0 and rebuilds.
    m_handsOff += take ? 1 : -1;
    if (take && m_handsOff == 1)
        return ClearInternal();
    // There is no media source at hand here, so for the file models AddFromMediaSource finds one
    // through the model manager.
    if (!take && m_handsOff == 0)
        return Reinit(nullptr);
    // A release without a matching take is brought back to 0, so the next take clears again as it
    // should.
    if (m_handsOff < 0)
        m_handsOff = 0;
    return S_OK;
}

// The template bodies live in this source file, so each quality cache type used elsewhere needs an
// instantiation here or linking fails.
template class CQfxDataSourceCacheT<CImgQfDataSourceCache>;
template class CQfxDataSourceCacheT<CAudioQfDataSourceCache>;

HRESULT CImgQfxDataSourceCache::SynchToContent()
{
    std::lock_guard guard(m_lock);
    // The caches are only marked here, and their contents stay in place.
    for (int i = 0; i < GetQualityCount(); ++i)
        GetQuality(i).MarkDirty();
    return S_OK;
}

HRESULT CAudioQfxDataSourceCache::ReloadZpwFiles()
{
    std::lock_guard guard(m_lock);
    bool any = false;
    // Every initialised cache gets its turn, even after one has reloaded; S_FALSE means that none
    // of them did.
    for (int i = 0; i < GetQualityCount(); ++i)
        if (GetQuality(i).IsInitialized() && GetQuality(i).ReloadZpwFiles() == S_OK)
            any = true;
    return any ? S_OK : S_FALSE;
}
