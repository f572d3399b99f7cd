// The media cache manager: channels, their users and used stretches, plugs,
// and the "CacheInfo" stream.
#include "cache/cache_manager.h"

#include "project/runtime_values.h"

#include <corbel/content.h>
#include <corbel/generic_objects.h>
#include <corbel/node_time.h>
#include <corbel/stream_helper.h>
#include <dovrik/cache_manager.h>
#include <dovrik/notifier.h>
#include <kestral/time_collections.h>
#include <pendra/image_oper_ex.h>
#include <pendra/me_container.h>
#include <pendra/mf_nodes.h>
#include <ovt/channels.h>
#include <ovt/custom_properties.h>
#include <ovt/media_source.h>
#include <ovt/model_manager.h>
#include <ovt/quality_factor.h>
#include <platform/guid.h>
#include <vusk/client_table.h>
#include <vusk/client_tables.h>
#include <vusk/source_models.h>

#include <atomic>
#include <cstring>
#include <new>
#include <string_view>

namespace dovrik {

namespace {

// The callback face a plug is listed by. The plug keeps it alive while it is
// plugged in, so the list holds no reference of its own.
HRESULT CallbackOf(IUnknown* plug, IUnknown** callback)
{
    *callback = nullptr;
    if (!plug)
        return E_POINTER;
    const HRESULT hr = plug->QueryInterface(IID_IAliasManCallback, reinterpret_cast<void**>(callback));
    // AddPlug and RemovePlug compare this pointer, so a plug has to answer with the same callback
    // pointer both times, or its removal finds nothing.
    if (SUCCEEDED(hr))
        (*callback)->Release();
    return hr;
}

// Counted up in the constructor and down in the destructor. It is atomic because managers can come
// and go on different threads and the count is read without a lock.
std::atomic<LONG> g_alive{0};

// At or beyond this request time no cached media can serve.
constexpr double kNoCacheTime = 172800.0;
// Handed back as the second value when there is nothing cached or the match failed: 3 days of
// 86400 seconds, one day beyond the limit above.
constexpr double kNoCacheBound = 259200.0;
// A channel's quality cache covers the first three days of the channel.
constexpr double kConsumerLength = 259200.0;
// The project settings a channel's qualities are judged against.
constexpr const wchar_t* kContentNames[] = {L"Content Properties Changed", L"Project Quarter Resolution HAL setup"};

// Takes a handed-out data-source record into the framework's form and frees it.
void TakeDataSourceInfo(QFDATASOURCEINFO& raw, pendra::CDataSourceInfo* info)
{
    if (info) {
        info->dRate = raw.rate;
        info->idContent = raw.contentId;
        // The pointer is tested along with the count, so a record that names files but has no
        // array is read as empty.
        for (ULONG i = 0; i < raw.fileCount && raw.files; ++i) {
            const QFDATASOURCEFILEINFO& from = raw.files[i];
            tagKQDataSourceFile file;
            // The storage type decides what the payload is: a path for the two file types, an
            // object for a moniker. A file of another type is still added, with its flags but with
            // neither path nor clip.
            if (from.storageType == OVT_DATASTG_FILE || from.storageType == OVT_DATASTG_HARDWAREFILE)
                file.strPath = CKQROString(static_cast<const wchar_t*>(from.payload));
            else if (from.storageType == OVT_DATASTG_MONIKER)
                file.pClip = static_cast<IUnknown*>(from.payload);
            file.ulFlags = from.flags;
            // The sense is turned round: the record says available, the framework's form says
            // unusable.
            file.ulUnusable = from.available ? 0 : 1;
            info->AddFile(file);
        }
    }
    // Runs without `info` as well, so the record of a failed match is freed too. Nothing may read
    // the payloads after this.
    QfReleaseDataSourceInfo(&raw);
}

// The identity comes with a reference that the caller has to release. Null stands both for a null
// object and for one that refuses the query.
IUnknown* IdentityOf(IUnknown* object)
{
    IUnknown* identity = nullptr;
    if (object && SUCCEEDED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) && identity)
        return identity;
    return nullptr;
}

// Media management's inspector of the process's client table; none when media
// management is not running.
IVUSKTableInspector* TableInspector()
{
    // The inspector comes with a reference, which each caller gives back after its one call.
    IVUSKTableInspector* inspector = nullptr;
    if (FAILED(VUSKGetClientTable(nullptr, IID_IVUSKTableInspector, reinterpret_cast<void**>(&inspector))))
        return nullptr;
    return inspector;
}

// The timelines of the top container being saved, each made ready for the
// save, by their identities (one reference each). E_UNEXPECTED when no top
// container is being saved; a timeline that cannot be made ready stops the save.
HRESULT SavedTimelines(std::vector<IUnknown*>& timelines)
{
    VARIANT top;
    VariantInit(&top);
    IKQTLShell* shell = nullptr;
    if (GetAmbientValue(L"Top Content Container Saving", &top) == S_OK && top.vt == VT_UNKNOWN && top.punkVal &&
        FAILED(top.punkVal->QueryInterface(IID_IKQTLShell, reinterpret_cast<void**>(&shell))))
        shell = nullptr;
    // This gives up the variant's hold on the container. The shell has a reference of its own from
    // the query, so it outlives the variant.
    VariantClear(&top);
    if (!shell)
        return E_UNEXPECTED;
    LONG count = 0;
    HRESULT hr = shell->GetTimelineCount(&count);
    // The first failure ends the loop, but the identities collected until then stay in the vector.
    // The caller therefore has to release them after a failure as well.
    for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
        IUnknown* timeline = nullptr;
        hr = shell->GetTimeline(i, &timeline);
        if (SUCCEEDED(hr) && !timeline)
            hr = E_POINTER;
        if (FAILED(hr))
            break;
        IMEContainer* container = nullptr;
        hr = timeline->QueryInterface(IID_IMEContainer, reinterpret_cast<void**>(&container));
        if (SUCCEEDED(hr)) {
            hr = container->Synchronize();
            container->Release();
        }
        // The vector takes over the reference that IdentityOf returns. A timeline without an
        // identity is left out and is no error.
        if (SUCCEEDED(hr))
            if (IUnknown* identity = IdentityOf(timeline))
                timelines.push_back(identity);
        timeline->Release();
    }
    shell->Release();
    return hr;
}

// Whether a plug belongs to one of the timelines being saved.
bool UnderOneOf(IUnknown* plug, const std::vector<IUnknown*>& timelines)
{
    IUnknown* root = nullptr;
    // The root is asked for as IUnknown so that its pointer can be compared with the identities
    // SavedTimelines collected. A plug that has no root owner belongs to none of them.
    if (FAILED(MFNodeGetRootOwner(plug, IID_IUnknown, reinterpret_cast<void**>(&root))) || !root)
        return false;
    const bool under = std::find(timelines.begin(), timelines.end(), root) != timelines.end();
    root->Release();
    return under;
}

} // namespace

bool CacheChannelLess::operator()(const tagVUSKChannel& a, const tagVUSKChannel& b) const
{
    // The type comes first, so a video and an audio channel with the same id are two entries in
    // the table. Nothing but the type and the id counts as the key.
    if (a.type != b.type)
        return a.type < b.type;
    return std::memcmp(&a.id, &b.id, sizeof a.id) < 0;
}

LONG CacheManagersAlive()
{
    return g_alive.load();
}

// ---- channel records -----------------------------------------------------------

CChannelInfo::~CChannelInfo()
{
    // The table holds one reference per user, however often that user registered, so one Release
    // each is right whatever the count says.
    for (auto& [user, count] : m_users)
        user->Release();
}

ULONG CChannelInfo::Release()
{
    // The channel table holds one reference. Calls that use a record outside the manager's lock
    // take another, so a record dropped from the table lives until the last such call is done.
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

bool CChannelInfo::Save(const GUID& channel, CacheInfoEntry& entry) const
{
    // A channel of which nothing was used gives no entry at all, and `entry` stays untouched.
    if (m_region.IsEmpty())
        return false;
    entry.kind = Kind();
    entry.ownModel = m_ownSourceModel;
    entry.channel = channel;
    entry.spans.clear();
    for (unsigned i = 0; i < m_region.GetNumSpans(); ++i) {
        const CKQSpan& span = m_region.GetSpan(i);
        entry.spans.push_back({static_cast<double>(span.GetStart()), static_cast<double>(span.GetStop())});
    }
    return true;
}

template <class Cache>
HRESULT CQualityChannelInfo<Cache>::MatchRequestToData(tagKQGRAPHPARAM* request, double time,
                                                       pendra::CDataSourceInfo* info, double* first, double* second,
                                                       GUID* id)
{
    // RegisterChannel turns away a record whose cache could not be made; this test answers the
    // same case with the same error.
    if (!m_cache)
        return E_OUTOFMEMORY;
    QFDATASOURCEINFO raw{};
    // Locals take the cache's answers because both outputs are optional for the caller. They start
    // at 0, and that is what a caller sees when the cache fails without setting them.
    double position = 0, validFor = 0;
    const HRESULT hr = m_cache->MatchRequestToData(request, time, &raw, position, validFor, id);
    if (first)
        *first = position;
    if (second)
        *second = validFor;
    // After a failure null is passed in place of `info`, which frees the record without filling
    // anything in.
    TakeDataSourceInfo(raw, SUCCEEDED(hr) ? info : nullptr);
    return hr;
}

// The member above is defined in this source file, so it has to be instantiated here for both
// caches that the channel records use.
template class CQualityChannelInfo<CImgQfxDataSourceCache>;
template class CQualityChannelInfo<CAudioQfxDataSourceCache>;

// ---- the manager ---------------------------------------------------------------

KQ_BEGIN_INTERFACE_MAP(CCacheManager, CKQCOMObject)
KQ_INTERFACE_PART(CCacheManager, IID_IAliasManager, m_xAliasManager)
KQ_INTERFACE_PART(CCacheManager, IID_IPersistStream, m_xPersistStream)
KQ_INTERFACE_PART(CCacheManager, IID_IKQGeneric, m_xGeneric)
KQ_INTERFACE_PART(CCacheManager, IID_IKqNotifySink, m_xNotifySink)
KQ_INTERFACE_PART(CCacheManager, IID_IVUSKChannelListener, m_xChannelListener)
KQ_INTERFACE_PART(CCacheManager, IID_IVUSKChannelListener2, m_xChannelListener2)
KQ_END_INTERFACE_MAP()

CCacheManager::CCacheManager()
    : m_xAliasManager(this), m_xPersistStream(this), m_xGeneric(this), m_xNotifySink(this), m_xChannelListener(this),
      m_xChannelListener2(this), m_xEnumPlugs(this), m_listenerId(VUSKCreateListenerId(L" CacheManager"))
{
    // Paired with the decrement at the end of the destructor.
    ++g_alive;
}

CCacheManager::~CCacheManager()
{
    // After a Term the table is already empty. Otherwise the records go here without a reset being
    // sent to their users.
    for (auto& [key, record] : m_channels)
        if (record)
            record->Release();
    for (auto& [model, source] : m_advised)
        source->Release();
    if (m_cacheSourceModel)
        m_cacheSourceModel->Release();
    VUSKDestroyListenerId(m_listenerId);
    --g_alive;
}

HRESULT MakeCacheManager(REFIID iid, void** out, IUnknown** identity)
{
    if (!out || !identity)
        return E_POINTER;
    *out = nullptr;
    *identity = nullptr;
    CCacheManager* manager = new (std::nothrow) CCacheManager;
    if (!manager)
        return E_OUTOFMEMORY;
    // The query comes before the creation reference is dropped, so that on success the reference
    // in `out` is the one that keeps the manager alive.
    const HRESULT hr = manager->QueryInterface(iid, out);
    if (FAILED(hr)) {
        manager->Release();
        // Whatever code the query gave, the caller sees E_NOINTERFACE. The release above has ended
        // the manager, and both outputs are then no use to the caller.
        return E_NOINTERFACE;
    }
    *identity = static_cast<IUnknown*>(manager);
    // From here `identity` is valid only for as long as someone holds the manager, since it
    // carries no reference.
    manager->Release();
    return S_OK;
}

HRESULT CCacheManager::ChannelOf(IOvtTCMediaSource* source, const OVT_CHANNEL* channel, tagVUSKChannel& out)
{
    out = {};
    if (!channel)
        return E_POINTER;
    // With a source, media management translates the name into its own channel; the text is not
    // looked at here.
    if (source)
        return VUSKFromOVT(source, channel, &out);
    // Without a source the name itself has to be the text of a GUID. The length is bounded by the
    // array, because a name that fills it has no terminator.
    const std::wstring_view text(channel->name, wcsnlen(channel->name, std::size(channel->name)));
    if (!platform::GuidFromString(text, out.id))
        return E_INVALIDARG;
    out.type = static_cast<KQMediaType>(channel->type);
    return S_OK;
}

// The caller holds m_lock, because the user table is read here. Nothing is sent yet: the events
// are gathered per user, in the order in which they are added, for Deliver to send once the lock
// is released.
void CCacheManager::AddEventLocked(CChannelInfo& record, const tagVUSKChannelEvent& event, PendingEvents& pending)
{
    for (auto& [user, count] : record.m_users) {
        auto [at, added] = pending.try_emplace(user);
        // One reference per user, not per event: three events for one user make one entry and one
        // AddRef, which Deliver balances with one Release.
        if (added)
            user->AddRef();
        at->second.push_back(event);
    }
}

void CCacheManager::AddResetLocked(CChannelInfo& record, const tagVUSKChannel& channel, PendingEvents& pending)
{
    AddEventLocked(record, {VUSKChannelEventTypeReset, channel, {}, {}}, pending);
}

// Must be called without m_lock held, because the listeners may call straight back into the
// manager. Anything gathered has to pass through here, as this is where the users' references are
// given back.
void CCacheManager::Deliver(PendingEvents& pending)
{
    for (auto& [user, events] : pending) {
        IVUSKChannelListener2* listener = nullptr;
        // A user that does not listen for events is passed over, but its reference is still
        // released below.
        if (SUCCEEDED(user->QueryInterface(IID_IVUSKChannelListener2, reinterpret_cast<void**>(&listener))) &&
            listener) {
            listener->ChannelEvents(static_cast<ULONG>(events.size()), events.data());
            listener->Release();
        }
        user->Release();
    }
    pending.clear();
}

HRESULT CCacheManager::ListenToChannel(const tagVUSKChannel& channel)
{
    IVUSKTableInspector* inspector = TableInspector();
    // Without media management nothing changes the channel's media to be heard.
    if (!inspector)
        return S_OK;
    // The inspector takes a pointer to a channel that is not const, so it gets a copy and the
    // table's key cannot be changed.
    tagVUSKChannel asked = channel;
    const HRESULT hr = inspector->AddChannelListener(&asked, FALSE, m_listenerId, &m_xChannelListener);
    inspector->Release();
    return hr;
}

void CCacheManager::StopListeningLocked(const tagVUSKChannel& channel)
{
    IVUSKTableInspector* inspector = TableInspector();
    if (!inspector)
        return;
    // The same listener id and face as in ListenToChannel; that is how the inspector can tell
    // which listener to take off.
    tagVUSKChannel asked = channel;
    inspector->RemoveChannelListener(&asked, m_listenerId, &m_xChannelListener);
    inspector->Release();
}

HRESULT CCacheManager::Flush()
{
    PendingEvents pending;
    {
        std::lock_guard hold(m_lock);
        for (auto& [key, record] : m_channels) {
            if (!record)
                continue;
            // This has to come before the record's release, since the record owns the table of
            // users the event is addressed to.
            AddResetLocked(*record, key, pending);
            StopListeningLocked(key);
            record->Release();
        }
        m_channels.clear();
        m_plugs.clear();
    }
    // The users hear of the reset when the channels are already gone. One that asks again at once
    // is told that nothing is cached.
    Deliver(pending);
    std::lock_guard hold(m_lock);
    for (auto& [model, source] : m_advised) {
        // The subscription is ended first, while the reference taken in AdviseLocked still holds
        // the source.
        source->Unadvise(&m_xNotifySink, OVT_MEDIA_CHANGED, 0);
        source->Release();
    }
    m_advised.clear();
    m_usedRangeCount = 0;
    return S_OK;
}

HRESULT CCacheManager::AddUsedRange(const tagVUSKChannel& channel, double start, double duration)
{
    std::lock_guard hold(m_lock);
    // A stretch for a channel that nobody registered is ignored and counts as success, so a plug
    // can report without asking first.
    const auto found = m_channels.find(channel);
    if (found == m_channels.end())
        return S_OK;
    if (!found->second)
        return E_FAIL;
    CChannelInfo& record = *found->second;
    // Counts channels and not stretches: two stretches on one channel raise it once, at the first.
    if (record.m_region.IsEmpty())
        ++m_usedRangeCount;
    // The second argument is a length while the span wants an end: start 10 with duration 5 gives
    // 10 to 15.
    record.m_region |= CKQSpan(start, start + duration);
    return S_OK;
}

HRESULT CCacheManager::MatchRequestToData(const tagVUSKChannel& channel, tagKQGRAPHPARAM* request, double time,
                                          pendra::CDataSourceInfo* info, double* first, double* second, GUID* id)
{
    // Cleared before any early return, so that files from an earlier request are not taken for
    // this answer.
    if (info)
        info->Clear();
    CChannelInfo* record = nullptr;
    {
        std::lock_guard hold(m_lock);
        const auto found = m_channels.find(channel);
        // A late request, an unknown channel and a record without a cache all get the same answer.
        // It is a success code, so callers have to compare with it and cannot rely on FAILED.
        // `first` is not written on this path.
        if (time >= kNoCacheTime || found == m_channels.end() || (found->second && !found->second->HasCache())) {
            if (second)
                *second = kNoCacheBound;
            return KQ_S_NOCACHEDDATA;
        }
        if (!found->second) {
            if (second)
                *second = kNoCacheBound;
            return E_FAIL;
        }
        record = found->second;
        // This reference keeps the record alive once the lock is released, even if
        // UnregisterChannel or Flush drops the channel meanwhile.
        record->AddRef();
    }
    // The cache answers outside the lock: media management may be calling in meanwhile.
    const HRESULT hr = record->MatchRequestToData(request, time, info, first, second, id);
    record->Release();
    // After a failure the record's second value is replaced with the fixed bound; after a success
    // it stays as the cache gave it.
    if (FAILED(hr) && second)
        *second = kNoCacheBound;
    return hr;
}

HRESULT CCacheManager::GetCacheSourceModel(IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::lock_guard hold(m_lock);
    // Obtained at the first need and kept until Init or Term drops it. A failure is not
    // remembered, so the next call tries again.
    if (!m_cacheSourceModel) {
        const HRESULT hr = OvtGetCacheSourceModel(IID_IOvtTCMediaSource, reinterpret_cast<void**>(&m_cacheSourceModel));
        if (FAILED(hr))
            return hr;
        if (!m_cacheSourceModel)
            return E_UNEXPECTED;
    }
    // The IUnknown is returned so that InitChannel can compare it with a source's identity by
    // pointer.
    return m_cacheSourceModel->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
}

HRESULT CCacheManager::AdviseLocked(IOvtTCMediaSource* source, const OVT_CHANNEL& named)
{
    // A source that names its media itself reports no changes of its own.
    IUnknown* naming = nullptr;
    if (SUCCEEDED(source->QueryInterface(IID_IOvtSourceNaming, reinterpret_cast<void**>(&naming))) && naming) {
        naming->Release();
        return S_OK;
    }
    GUID model{};
    HRESULT hr = source->GetID(&model);
    if (FAILED(hr))
        return hr;
    // One subscription per source model is enough, as it covers all of its channels. Registering a
    // second channel of the same source ends here.
    for (const auto& [known, held] : m_advised)
        if (known == model)
            return S_OK;
    // Every change of any channel of the source in the first two days.
    OVT_MEDIACHANGE filter{};
    filter.size = OVT_MEDIACHANGE_SIZE;
    filter.version = 1;
    filter.kind = OVT_CHANGE_ANY;
    filter.channel = named;
    // The copied channel is that of one registration; overwriting its type widens the filter to
    // the whole source.
    filter.channel.type = OVT_ANY_CHANNEL;
    filter.start = 0;
    filter.duration = kNoCacheTime;
    if (FAILED(hr = source->Advise(&m_xNotifySink, OVT_MEDIA_CHANGED, &filter)))
        return hr;
    // Taken only after Advise succeeded. Flush ends the subscription and gives this reference
    // back.
    source->AddRef();
    m_advised.emplace_back(model, source);
    return S_OK;
}

HRESULT CCacheManager::MediaChanged(ULONG count, const VARIANT* values)
{
    // The change arrives as a raw pointer in the first value, and both of these variant types are
    // accepted for it.
    if (count < 1 || !values || (values[0].vt != VT_PTR && values[0].vt != VT_VOID) || !values[0].byref)
        return E_INVALIDARG;
    const auto& change = *static_cast<const OVT_MEDIACHANGE*>(values[0].byref);
    // Size and version are tested before any other field is used, against the same values that
    // AdviseLocked puts into its filter.
    if (change.size != OVT_MEDIACHANGE_SIZE || change.version != 1)
        return E_INVALIDARG;
    IOvtTCMediaSource* source = nullptr;
    {
        std::lock_guard hold(m_lock);
        for (const auto& [known, held] : m_advised)
            if (known == change.mediaSourceId) {
                source = held;
                // The source is used after the lock is released, and a Flush on another thread may
                // give up the list's reference in the meantime.
                source->AddRef();
                break;
            }
    }
    // A change from a source that is no longer advised is ignored.
    if (!source)
        return S_OK;
    // Only media that lives on ordinary storage is this cache's concern.
    LONG onHardware = 1;
    // The value starts at 1 and goes back to 1 when the property cannot be read. Only a property
    // that plainly says 0 lets the change through; a source without a quality factor or without
    // properties is passed over.
    IOvtQualityFactor* factor = nullptr;
    if (SUCCEEDED(source->GetQualityFactor(change.qualityFactorId, &factor)) && factor) {
        IDispatch* properties = nullptr;
        if (SUCCEEDED(factor->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&properties))) && properties) {
            const wchar_t* name =
                change.channel.type == OVT_CHANNELTYPE_VIDEO ? L"On Video HAL Storage" : L"On Audio HAL Storage";
            if (FAILED(OvtGetPropertyInt(properties, name, &onHardware)))
                onHardware = 1;
            properties->Release();
        }
        factor->Release();
    }
    HRESULT hr = S_OK;
    if ((change.flag & 1) && onHardware == 0) {
        tagVUSKChannel channel{};
        // The channel's cache is built again before its users are told, so that what they ask for
        // on hearing the event comes from the new state.
        if (SUCCEEDED(hr = VUSKFromOVT(source, &change.channel, &channel)) &&
            SUCCEEDED(hr = InitChannel(channel, source, &change.channel))) {
            tagVUSKChannelEventType type = VUSKChannelEventTypeReset;
            // Both kinds of removal become one event, and a kind that is not listed stays a reset.
            switch (change.kind) {
            case OVT_CHANGE_ADDED: type = VUSKChannelEventTypeAdded; break;
            case OVT_CHANGE_REMOVED_ONLY:
            case OVT_CHANGE_REMOVED: type = VUSKChannelEventTypeRemoved; break;
            case OVT_CHANGE_REPLACED: type = VUSKChannelEventTypeUpdated; break;
            default: break;
            }
            PendingEvents pending;
            {
                std::lock_guard hold(m_lock);
                // Looked up again, because the channel may have been unregistered while
                // InitChannel ran outside the lock.
                const auto found = m_channels.find(channel);
                if (found != m_channels.end() && found->second)
                    AddEventLocked(*found->second, {type, channel, {}, {}}, pending);
            }
            Deliver(pending);
            // InitChannel may have answered S_FALSE; the source sees plain success.
            hr = S_OK;
        }
    }
    source->Release();
    return hr;
}

HRESULT CCacheManager::InitChannel(const tagVUSKChannel& channel, IOvtTCMediaSource* source, const OVT_CHANNEL* named)
{
    if (!named)
        return E_POINTER;
    // Without media management there are no qualities to cache: the channel is
    // still counted, and every request is answered as not cached.
    IVUSKTableInspector* inspector = TableInspector();
    if (!inspector)
        return S_FALSE;
    inspector->Release();
    IOvtTCMediaSource* held = nullptr;
    USHORT own = 0;
    // `own` comes out as 1 when no source is given or when the given one is the cache's own source
    // model, and as 0 for any other source. Either way `held` ends up with one reference, which is
    // released at the end.
    if (!source) {
        // A channel named without a source is one of the cache's own source model;
        // with no current project there is none, and nothing is cached.
        IUnknown* model = nullptr;
        if (FAILED(GetCacheSourceModel(&model)) || !model)
            return S_FALSE;
        const HRESULT hr = model->QueryInterface(IID_IOvtTCMediaSource, reinterpret_cast<void**>(&held));
        model->Release();
        if (FAILED(hr) || !held)
            return FAILED(hr) ? hr : E_POINTER;
        own = 1;
    } else {
        source->AddRef();
        held = source;
        IUnknown* model = nullptr;
        if (SUCCEEDED(GetCacheSourceModel(&model)) && model) {
            // Compared by identity, since two interface pointers to one object may differ.
            IUnknown* given = IdentityOf(source);
            own = given == model ? 1 : 0;
            if (given)
                given->Release();
            model->Release();
        }
    }
    CChannelInfo* record = nullptr;
    IUnknown* content = nullptr;
    {
        std::lock_guard hold(m_lock);
        // The cache's own source model is not subscribed to; every other source is, before its
        // record is built.
        HRESULT advised = own ? S_OK : AdviseLocked(held, *named);
        if (FAILED(advised)) {
            held->Release();
            return advised;
        }
        content = m_content;
        const auto found = m_channels.find(channel);
        if (found != m_channels.end() && found->second) {
            record = found->second;
            // Init runs outside the lock, so the record needs a reference of its own. When the
            // channel is not in the table, no record is built and the call succeeds.
            record->AddRef();
        }
    }
    HRESULT hr = S_OK;
    if (record) {
        OVT_CONSUMER consumer{};
        consumer.start = 0;
        consumer.length = kConsumerLength;
        consumer.channel = *named;
        // MediaChanged comes here for channels that are already set up, so the old state is
        // cleared before Init fills the record again.
        record->Clear();
        record->m_ownSourceModel = own;
        hr = record->Init(held, &consumer, content);
        OvtReleaseConsumer(&consumer);
        record->Release();
    }
    held->Release();
    return hr;
}

HRESULT CCacheManager::ReloadAudioChannel(const tagVUSKChannel& channel, BOOL notifyUsers)
{
    if (channel.type != KQ_MT_AUDIO)
        return E_INVALIDARG;
    PendingEvents pending;
    HRESULT hr = S_OK;
    {
        std::lock_guard hold(m_lock);
        const auto found = m_channels.find(channel);
        // The directory's broadcast relies on this: a manager without the channel must not answer
        // S_OK.
        if (found == m_channels.end() || !found->second)
            return E_UNEXPECTED;
        hr = found->second->ReloadZpwFiles();
        // The users are told of the reset even when the reload failed; the caller learns of the
        // failure from the result.
        if (notifyUsers)
            AddResetLocked(*found->second, channel, pending);
    }
    Deliver(pending);
    return hr;
}

HRESULT CCacheManager::RegisterChannel(IOvtTCMediaSource* source, const OVT_CHANNEL* named, IUnknown* user)
{
    tagVUSKChannel channel{};
    HRESULT hr = ChannelOf(source, named, channel);
    if (FAILED(hr))
        return hr;
    // A null user is allowed: the channel is then entered without anyone to notify. A user that
    // gives no identity is refused before the table is touched.
    IUnknown* identity = user ? IdentityOf(user) : nullptr;
    if (user && !identity)
        return E_NOINTERFACE;
    bool firstUser = false;
    bool isNew = false;
    {
        std::lock_guard hold(m_lock);
        auto found = m_channels.find(channel);
        if (found == m_channels.end()) {
            CChannelInfo* record = nullptr;
            // Only the image type gets a video record; any other type is treated as audio.
            if (channel.type == KQ_MT_IMAGE)
                record = new (std::nothrow) CVideoChannelInfo;
            else
                record = new (std::nothrow) CAudioChannelInfo;
            // A record that could not get its cache is treated like one that could not be
            // allocated, so the table is never given a record without one.
            if (record && !record->HasCache()) {
                record->Release();
                record = nullptr;
            }
            if (!record) {
                if (identity)
                    identity->Release();
                return E_OUTOFMEMORY;
            }
            found = m_channels.emplace(channel, record).first;
            isNew = true;
        }
        if (identity) {
            auto& users = found->second->m_users;
            // Read before the insertion below, which would otherwise make it false every time.
            firstUser = users.empty();
            // A user who registers twice has one entry with a count of 2 and one reference, and
            // has to unregister twice to leave.
            auto [at, added] = users.try_emplace(identity, 0);
            ++at->second;
            if (!added)
                identity->Release(); // the table already holds its reference
        }
    }
    hr = S_OK;
    bool listening = false;
    // Listening starts with the first user of a channel and is shared by later ones. It is done
    // outside the lock because it calls into media management.
    if (firstUser)
        listening = SUCCEEDED(hr = ListenToChannel(channel));
    // Only a newly entered channel is built; for a known one the record is already there. S_FALSE
    // from InitChannel counts as success, so a channel without anything to cache stays registered.
    if (SUCCEEDED(hr) && isNew)
        hr = InitChannel(channel, source, named);
    if (SUCCEEDED(hr))
        return S_OK;
    {
        // Half registered is not registered: the channel goes again.
        std::lock_guard hold(m_lock);
        const auto found = m_channels.find(channel);
        if (found != m_channels.end()) {
            // Listening is undone only if it was begun in this call, while the record goes in
            // either case. Releasing it gives back the users' references once nobody else holds
            // it.
            if (listening)
                StopListeningLocked(channel);
            if (found->second)
                found->second->Release();
            m_channels.erase(found);
        }
    }
    return hr;
}

HRESULT CCacheManager::UnregisterChannel(IOvtTCMediaSource* source, const OVT_CHANNEL* named, IUnknown* user)
{
    tagVUSKChannel channel{};
    // A channel or a user that cannot be identified was never registered, so leaving is treated as
    // done already.
    if (FAILED(ChannelOf(source, named, channel)))
        return S_OK;
    IUnknown* identity = IdentityOf(user);
    if (!identity)
        return S_OK;
    std::lock_guard hold(m_lock);
    const auto found = m_channels.find(channel);
    if (found != m_channels.end() && found->second) {
        auto& users = found->second->m_users;
        const auto at = users.find(identity);
        // With a count of 2 the first call only lowers it to 1. The second removes the user, and
        // the table's reference goes with the entry.
        if (at != users.end() && --at->second <= 0) {
            at->first->Release();
            users.erase(at);
            // The channel goes with its last user, and any stretch recorded since the last save
            // goes with it. A channel whose table was empty all along is not removed here; it
            // stays until Flush.
            if (users.empty()) {
                StopListeningLocked(channel);
                found->second->Release();
                m_channels.erase(found);
            }
        }
    }
    identity->Release();
    return S_OK;
}

HRESULT CCacheManager::ProcessChannelEvents(ULONG count, const tagVUSKChannelEvent* events)
{
    // A null array is accepted when the count is 0.
    if (!events)
        return count ? E_POINTER : S_OK;
    // Each channel's quality cache hears the event first, so its users read the media as it now is.
    for (ULONG i = 0; i < count; ++i) {
        // Types beyond the reset are kept from the quality cache, but the second pass below still
        // hands them to the users.
        if (events[i].type > VUSKChannelEventTypeReset)
            continue;
        IVUSKChannelListener* listener = nullptr;
        {
            // The listener is fetched under the lock and called outside it; the reference from the
            // query bridges the gap.
            std::lock_guard hold(m_lock);
            const auto found = m_channels.find(events[i].channel);
            if (found == m_channels.end() || !found->second ||
                FAILED(found->second->QueryListener(IID_IVUSKChannelListener, reinterpret_cast<void**>(&listener))))
                listener = nullptr;
        }
        if (!listener)
            continue;
        switch (events[i].type) {
        case VUSKChannelEventTypeAdded:
            listener->DataSourceAdded(events[i]);
            break;
        case VUSKChannelEventTypeRemoved:
            listener->DataSourceRemoved(events[i]);
            break;
        case VUSKChannelEventTypeUpdated:
            listener->DataSourceUpdated(events[i]);
            break;
        // Larger types were skipped above, so this is the reset.
        default:
            listener->ChannelReset(events[i]);
            break;
        }
        listener->Release();
    }
    PendingEvents pending;
    {
        std::lock_guard hold(m_lock);
        // One pass over all events gathers them per user, so a user of several channels gets a
        // single call with its events in their original order.
        for (ULONG i = 0; i < count; ++i) {
            const auto found = m_channels.find(events[i].channel);
            if (found != m_channels.end() && found->second)
                AddEventLocked(*found->second, events[i], pending);
        }
    }
    Deliver(pending);
    return S_OK;
}

HRESULT CCacheManager::OnNotify(const wchar_t* name, ULONG count, const VARIANT* values)
{
    if (!name)
        return S_OK;
    // One sink serves three kinds of notification: changes of media, the busy state, and
    // everything else, which is taken for the name of a content setting.
    if (std::wstring_view(name) == OVT_MEDIA_CHANGED)
        return MediaChanged(count, values);
    if (std::wstring_view(name) != kKQBusyStateChange)
        return SynchIfContentChanged(name);
    // Stays 0, meaning not busy, when no value came or when it cannot be converted to a number.
    LONG state = 0;
    if (count > 0 && values) {
        VARIANT value;
        VariantInit(&value);
        if (SUCCEEDED(VariantChangeType(&value, const_cast<VARIANT*>(&values[0]), 0, VT_I4)))
            state = value.lVal;
        VariantClear(&value);
    }
    {
        std::lock_guard hold(m_lock);
        // Only the lowest bit counts. Going from 1 to 3 changes nothing and leaves the stored
        // state at 1, while 1 to 2 counts as no longer busy and turns scanning on again.
        if ((state & 1) == (m_busyState & 1))
            return S_OK;
        m_busyState = state;
    }
    // Media storages are not scanned while the application is busy.
    IVUSKTable* table = nullptr;
    if (FAILED(VUSKGetClientTable(nullptr, IID_IVUSKTable, reinterpret_cast<void**>(&table))) || !table)
        return S_OK;
    // Called after the lock is released, with 0 while busy and 1 when idle.
    const HRESULT hr = table->StorageScanning((state & 1) ? 0 : 1);
    table->Release();
    return hr;
}

HRESULT CCacheManager::SynchIfContentChanged(const wchar_t* name)
{
    std::lock_guard hold(m_lock);
    bool ours = false;
    // Init registers each setting twice, under its plain name and under a name scoped to this
    // content, so either form has to match. The scoped form can match only while a content is set.
    for (const wchar_t* setting : kContentNames)
        ours = ours || std::wstring_view(name) == setting ||
               (m_content && KQCompareContentPropertyID(m_content, setting, name));
    if (!ours)
        return S_OK;
    for (auto& [key, record] : m_channels) {
        if (!record)
            return E_FAIL;
        record->SynchToContent();
    }
    return S_OK;
}

HRESULT CCacheManager::AddPlug(IUnknown* plug)
{
    IUnknown* callback = nullptr;
    const HRESULT hr = CallbackOf(plug, &callback);
    if (FAILED(hr))
        return hr;
    std::lock_guard hold(m_lock);
    // A plug is listed once however often it is added, so a single RemovePlug takes it out again.
    if (std::find(m_plugs.begin(), m_plugs.end(), callback) == m_plugs.end())
        m_plugs.push_back(callback);
    return hr;
}

HRESULT CCacheManager::RemovePlug(IUnknown* plug)
{
    IUnknown* callback = nullptr;
    const HRESULT hr = CallbackOf(plug, &callback);
    if (FAILED(hr))
        return hr;
    std::lock_guard hold(m_lock);
    // Removing a plug that is not listed changes nothing and still succeeds.
    std::erase(m_plugs, callback);
    return hr;
}

HRESULT CCacheManager::HandsOffData(BOOL handsOff, ULONG, ULONG)
{
    // Both lists are copied with references under the lock. The records and the plugs are then
    // called without it, and none of them can vanish during the walk.
    std::vector<IUnknown*> plugs;
    std::vector<CChannelInfo*> records;
    {
        std::lock_guard hold(m_lock);
        plugs = m_plugs;
        for (IUnknown* plug : plugs)
            plug->AddRef();
        for (auto& [key, record] : m_channels)
            if (record) {
                record->AddRef();
                records.push_back(record);
            }
    }
    for (CChannelInfo* record : records) {
        record->HandsOffData(handsOff);
        record->Release();
    }
    // Renders cached before the hand-off may no longer be there.
    for (IUnknown* plug : plugs) {
        ICachePlug* cache = nullptr;
        if (SUCCEEDED(plug->QueryInterface(IID_ICachePlug, reinterpret_cast<void**>(&cache))) && cache) {
            // The whole time range is invalidated, and that for handsOff FALSE as well as TRUE, so
            // a full hand-off and return invalidates each plug twice.
            const tagKQTIMESPAN huge = CKQTimeSpan::Huge;
            cache->Invalidate(&huge);
            cache->Release();
        }
        plug->Release();
    }
    return S_OK;
}

HRESULT CCacheManager::Init(IUnknown* content)
{
    if (!content)
        return E_POINTER;
    // The content owns its cache manager and ends it before it goes; a
    // reference back would keep both alive.
    {
        std::lock_guard hold(m_lock);
        m_content = content;
    }
    CKQNotifierHelper notifier;
    HRESULT hr = S_OK;
    for (const wchar_t* setting : kContentNames) {
        // Both names are registered, since a change may be announced for this content or for all.
        // When one registration fails the earlier ones stay; m_content is already set, so Term can
        // take them back.
        const CKQROString scoped = KQMakeContentPropertyID(content, setting);
        if (FAILED(hr = notifier.Register(&m_xNotifySink, nullptr, 1, static_cast<const wchar_t*>(scoped))) ||
            FAILED(hr = notifier.Register(&m_xNotifySink, nullptr, 1, setting)))
            return hr;
    }
    if (FAILED(hr = notifier.Register(&m_xNotifySink, nullptr, 1, kKQBusyStateChange)))
        return hr;
    // A content outside any project (the console, a new document) has no cache
    // source model yet; it is obtained again when a channel first needs it.
    std::lock_guard hold(m_lock);
    // A second Init may find another project current, so a source model from before is not kept.
    if (m_cacheSourceModel) {
        m_cacheSourceModel->Release();
        m_cacheSourceModel = nullptr;
    }
    OvtGetCacheSourceModel(IID_IOvtTCMediaSource, reinterpret_cast<void**>(&m_cacheSourceModel));
    return hr;
}

void CCacheManager::OnFinalRelease()
{
    // A manager that went through Term has already left the directory. One that did not is still
    // listed there without a reference and has to be taken out before its memory goes.
    if (!m_termed.load())
        ForgetCacheManager(static_cast<IUnknown*>(this));
    CKQCOMObject::OnFinalRelease();
}

HRESULT CCacheManager::Term()
{
    // Set before anything else, so that a final release during or after this call does not go to
    // the directory a second time.
    m_termed.store(true);
    Flush();
    CKQNotifierHelper notifier;
    notifier.Unregister(&m_xNotifySink, 1, kKQBusyStateChange);
    IUnknown* content = nullptr;
    {
        std::lock_guard hold(m_lock);
        // The scoped names are made from the content, so the pointer is cleared only after they
        // have been unregistered.
        content = m_content;
    }
    if (content)
        for (const wchar_t* setting : kContentNames) {
            const CKQROString scoped = KQMakeContentPropertyID(content, setting);
            notifier.Unregister(&m_xNotifySink, 1, static_cast<const wchar_t*>(scoped));
            notifier.Unregister(&m_xNotifySink, 1, setting);
        }
    {
        std::lock_guard hold(m_lock);
        m_content = nullptr;
        if (m_cacheSourceModel) {
            m_cacheSourceModel->Release();
            m_cacheSourceModel = nullptr;
        }
    }
    // Without a directory the result is E_POINTER, whatever the query gave, but by then the
    // channels, the registrations and the source model are already gone.
    IKQCacheMgrDirectoryFace* directory = nullptr;
    if (FAILED(KQQueryGenericObject(CLSID_KQCacheMgrDirectory, IID_IKQCacheMgrDirectoryFace,
                                    reinterpret_cast<void**>(&directory))) ||
        !directory)
        return E_POINTER;
    directory->RemoveCacheManager(static_cast<IUnknown*>(this));
    directory->Release();
    return S_OK;
}

HRESULT CCacheManager::GetClassID(CLSID* classId)
{
    if (!classId)
        return E_POINTER;
    *classId = CLSID_KQCacheManager;
    return S_OK;
}

HRESULT CCacheManager::Save(IStream* stream, BOOL)
{
    if (!stream)
        return E_POINTER;
    {
        std::lock_guard hold(m_lock);
        m_usedRangeCount = 0;
    }
    // Only the plugs of the timelines being saved report what they use.
    std::vector<IUnknown*> timelines;
    HRESULT hr = SavedTimelines(timelines);
    // The plugs report through AddUsedRange; they are called outside the lock.
    std::vector<IUnknown*> plugs;
    // After a failure the list of plugs stays empty and the loop below does nothing, but the
    // timelines collected so far are still released.
    if (SUCCEEDED(hr)) {
        std::lock_guard hold(m_lock);
        plugs = m_plugs;
        for (IUnknown* plug : plugs)
            plug->AddRef();
    }
    for (IUnknown* plug : plugs) {
        IAliasManCallback* callback = nullptr;
        // The owner is tested first, so a plug from another timeline is not even asked for its
        // callback and adds nothing to the stream.
        if (UnderOneOf(plug, timelines) &&
            SUCCEEDED(plug->QueryInterface(IID_IAliasManCallback, reinterpret_cast<void**>(&callback))) &&
            callback) {
            // The plug answers by calling AddUsedRange, which fills the regions that are written
            // below.
            callback->CommitAliases();
            callback->Release();
        }
        plug->Release();
    }
    // Comes before the test of the result, because SavedTimelines can fail with references already
    // in the vector.
    for (IUnknown* timeline : timelines)
        timeline->Release();
    if (FAILED(hr))
        return hr;

    std::lock_guard hold(m_lock);
    std::vector<CacheInfoEntry> entries;
    for (const auto& [key, record] : m_channels) {
        CacheInfoEntry entry;
        // Only the id of the key is passed on, as the record itself knows the kind. Channels
        // without a used stretch are left out.
        if (record && record->Save(key.id, entry))
            entries.push_back(std::move(entry));
    }
    CKQStreamHelper helper(stream);
    hr = WriteCacheInfo(helper, entries);
    // After a failed write the regions are kept, so the next save still has these stretches.
    if (FAILED(hr))
        return hr;
    // The stretches are written; the next save records only what is used from now on.
    for (auto& [key, record] : m_channels)
        if (record)
            record->m_region.Clear();
    m_usedRangeCount = 0;
    return S_OK;
}

// ---- faces ---------------------------------------------------------------------

STDMETHODIMP CCacheManager::XAliasManager::AddUsedRange(const tagVUSKChannel* channel, double start, double duration)
{
    // The manager's method takes a reference, so a null pointer has to be stopped here.
    // MatchRequestToData and ReloadAudioChannel do the same.
    if (!channel)
        return E_POINTER;
    return m_owner->AddUsedRange(*channel, start, duration);
}

STDMETHODIMP CCacheManager::XAliasManager::MatchRequestToData(const tagVUSKChannel* channel,
                                                              tagKQGRAPHPARAM* request, double time,
                                                              pendra::CDataSourceInfo* info, double* first,
                                                              double* second, GUID* id)
{
    if (!channel)
        return E_POINTER;
    return m_owner->MatchRequestToData(*channel, request, time, info, first, second, id);
}

STDMETHODIMP CCacheManager::XAliasManager::RegisterChannel(IOvtTCMediaSource* source, const OVT_CHANNEL* channel,
                                                           IUnknown* user)
{
    return m_owner->RegisterChannel(source, channel, user);
}

STDMETHODIMP CCacheManager::XAliasManager::UnregisterChannel(IOvtTCMediaSource* source, const OVT_CHANNEL* channel,
                                                             IUnknown* user)
{
    return m_owner->UnregisterChannel(source, channel, user);
}

STDMETHODIMP CCacheManager::XAliasManager::ReloadAudioChannel(const tagVUSKChannel* channel, BOOL notifyUsers)
{
    if (!channel)
        return E_POINTER;
    return m_owner->ReloadAudioChannel(*channel, notifyUsers);
}

IEnumPlugs* CCacheManager::EnumPlugs()
{
    // The enumerator is a member of the manager, so every caller gets the same one with the same
    // cursor, and the cursor is not put back here. A walk from the beginning needs a Reset first.
    m_xEnumPlugs.AddRef();
    return &m_xEnumPlugs;
}

STDMETHODIMP CCacheManager::XEnumPlugs::Next(ULONG count, IUnknown** plugs, ULONG* fetched)
{
    if (count && !plugs)
        return E_POINTER;
    ULONG handed = 0;
    {
        std::lock_guard hold(m_owner->m_lock);
        auto& cursor = m_owner->m_plugCursor;
        // The cursor carries on where the last call stopped. With 3 plugs, asking for 2 gives 2
        // and S_OK, and asking again gives 1 and S_FALSE. Each plug handed out carries a reference
        // for the caller.
        while (handed < count && cursor < m_owner->m_plugs.size()) {
            plugs[handed] = m_owner->m_plugs[cursor++];
            plugs[handed]->AddRef();
            ++handed;
        }
    }
    // The count is optional; without it the caller has only S_OK or S_FALSE to go by.
    if (fetched)
        *fetched = handed;
    return handed == count ? S_OK : S_FALSE;
}

STDMETHODIMP CCacheManager::XEnumPlugs::Reset()
{
    std::lock_guard hold(m_owner->m_lock);
    m_owner->m_plugCursor = 0;
    return S_OK;
}

STDMETHODIMP CCacheManager::XPersistStream::GetClassID(CLSID* classId)
{
    return m_owner->GetClassID(classId);
}

STDMETHODIMP CCacheManager::XPersistStream::Save(IStream* stream, BOOL clearDirty)
{
    // The flag is passed along, but the manager's Save ignores it and clears the used stretches
    // after every successful write.
    return m_owner->Save(stream, clearDirty);
}

} // namespace dovrik
