// The media cache manager: channels, their users and used stretches, plugs,
// and the "CacheInfo" stream.
#include "cache/cache_manager.h"

#include <corbel/content.h>
#include <corbel/generic_objects.h>
#include <corbel/stream_helper.h>
#include <dovrik/cache_manager.h>
#include <kestral/time_collections.h>
#include <pendra/image_oper_ex.h>
#include <platform/guid.h>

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
    if (SUCCEEDED(hr))
        (*callback)->Release();
    return hr;
}

std::atomic<LONG> g_alive{0};

// At or beyond this request time no cached media can serve.
constexpr double kNoCacheTime = 172800.0;
constexpr double kNoCacheBound = 259200.0;
// A reset covers every frame of the channel.
constexpr tagVUSKChangedRange kWholeChannel{0, LONGLONG{1} << 52};

IUnknown* IdentityOf(IUnknown* object)
{
    IUnknown* identity = nullptr;
    if (object && SUCCEEDED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) && identity)
        return identity;
    return nullptr;
}

} // namespace

bool CacheChannelLess::operator()(const CacheChannelKey& a, const CacheChannelKey& b) const
{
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
    for (auto& [user, count] : m_users)
        user->Release();
}

ULONG CChannelInfo::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

bool CChannelInfo::Save(const GUID& channel, CacheInfoEntry& entry) const
{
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

// ---- the manager ---------------------------------------------------------------

KQ_BEGIN_INTERFACE_MAP(CCacheManager, CKQCOMObject)
KQ_INTERFACE_PART(CCacheManager, IID_IAliasManager, m_xAliasManager)
KQ_INTERFACE_PART(CCacheManager, IID_IPersistStream, m_xPersistStream)
KQ_INTERFACE_PART(CCacheManager, IID_IKQCacheManagerControl, m_xControl)
KQ_INTERFACE_PART(CCacheManager, IID_IKQGeneric, m_xGeneric)
KQ_END_INTERFACE_MAP()

CCacheManager::CCacheManager() : m_xAliasManager(this), m_xPersistStream(this), m_xControl(this), m_xGeneric(this)
{
    ++g_alive;
}

CCacheManager::~CCacheManager()
{
    for (auto& [key, record] : m_channels)
        if (record)
            record->Release();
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
    const HRESULT hr = manager->QueryInterface(iid, out);
    if (FAILED(hr)) {
        manager->Release();
        return E_NOINTERFACE;
    }
    *identity = static_cast<IUnknown*>(manager);
    manager->Release();
    return S_OK;
}

bool CCacheManager::KeyOf(const tagVUSKChannel* channel, CacheChannelKey& key)
{
    if (!channel)
        return false;
    const std::wstring_view text(channel->szText, wcsnlen(channel->szText, std::size(channel->szText)));
    if (!platform::GuidFromString(text, key.id))
        return false;
    key.type = channel->lKind;
    return true;
}

void CCacheManager::AddResetLocked(CChannelInfo& record, const GUID& channel, PendingEvents& pending)
{
    for (auto& [user, count] : record.m_users) {
        auto [at, added] = pending.try_emplace(user);
        if (added)
            user->AddRef();
        at->second.push_back(channel);
    }
}

void CCacheManager::Deliver(PendingEvents& pending)
{
    for (auto& [user, channels] : pending) {
        std::vector<tagVUSKChannelEvent> events;
        for (const GUID& channel : channels)
            events.push_back({channel, 1, &kWholeChannel});
        IVUSKChannelListener2* listener = nullptr;
        if (SUCCEEDED(user->QueryInterface(IID_IVUSKChannelListener2, reinterpret_cast<void**>(&listener))) &&
            listener) {
            listener->ChannelEvents(static_cast<ULONG>(events.size()), events.data());
            listener->Release();
        }
        user->Release();
    }
    pending.clear();
}

HRESULT CCacheManager::Flush()
{
    PendingEvents pending;
    {
        std::lock_guard hold(m_lock);
        for (auto& [key, record] : m_channels) {
            if (!record)
                continue;
            AddResetLocked(*record, key.id, pending);
            record->Release();
        }
        m_channels.clear();
        m_plugs.clear();
    }
    Deliver(pending);
    std::lock_guard hold(m_lock);
    m_usedRangeCount = 0;
    return S_OK;
}

HRESULT CCacheManager::AddUsedRange(const CacheChannelKey& channel, double start, double duration)
{
    std::lock_guard hold(m_lock);
    const auto found = m_channels.find(channel);
    if (found == m_channels.end())
        return S_OK;
    if (!found->second)
        return E_FAIL;
    CChannelInfo& record = *found->second;
    if (record.m_region.IsEmpty())
        ++m_usedRangeCount;
    record.m_region |= CKQSpan(start, start + duration);
    return S_OK;
}

HRESULT CCacheManager::MatchRequestToData(const CacheChannelKey& channel, tagKQGRAPHPARAM*, double time,
                                          pendra::CDataSourceInfo* info, double*, double* second, GUID*)
{
    if (info)
        info->Clear();
    if (info)
        info->dRate = 0.0;
    std::lock_guard hold(m_lock);
    const auto found = m_channels.find(channel);
    if (second)
        *second = kNoCacheBound;
    if (time >= kNoCacheTime || found == m_channels.end())
        return KQ_S_NOCACHEDDATA;
    if (!found->second)
        return E_FAIL;
    // The channel holds no quality cache of rendered media here, so nothing serves the request.
    return KQ_S_NOCACHEDDATA;
}

HRESULT CCacheManager::ReloadAudioChannel(const CacheChannelKey& channel, BOOL notifyUsers)
{
    if (channel.type != 2)
        return E_INVALIDARG;
    PendingEvents pending;
    HRESULT hr = S_OK;
    {
        std::lock_guard hold(m_lock);
        const auto found = m_channels.find(channel);
        if (found == m_channels.end() || !found->second)
            return E_UNEXPECTED;
        hr = found->second->ReloadZpwFiles();
        if (notifyUsers)
            AddResetLocked(*found->second, channel.id, pending);
    }
    Deliver(pending);
    return hr;
}

HRESULT CCacheManager::RegisterChannel(const CacheChannelKey& channel, IUnknown* user)
{
    IUnknown* identity = user ? IdentityOf(user) : nullptr;
    if (user && !identity)
        return E_NOINTERFACE;
    std::lock_guard hold(m_lock);
    auto found = m_channels.find(channel);
    if (found == m_channels.end()) {
        CChannelInfo* record = nullptr;
        if (channel.type == 1)
            record = new (std::nothrow) CVideoChannelInfo;
        else
            record = new (std::nothrow) CAudioChannelInfo;
        if (!record) {
            if (identity)
                identity->Release();
            return E_OUTOFMEMORY;
        }
        found = m_channels.emplace(channel, record).first;
    }
    if (!identity)
        return S_OK;
    auto [at, added] = found->second->m_users.try_emplace(identity, 0);
    ++at->second;
    if (!added)
        identity->Release(); // the table already holds its reference
    return S_OK;
}

HRESULT CCacheManager::UnregisterChannel(const CacheChannelKey& channel, IUnknown* user)
{
    IUnknown* identity = IdentityOf(user);
    if (!identity)
        return S_OK;
    std::lock_guard hold(m_lock);
    const auto found = m_channels.find(channel);
    if (found != m_channels.end() && found->second) {
        auto& users = found->second->m_users;
        const auto at = users.find(identity);
        if (at != users.end() && --at->second <= 0) {
            at->first->Release();
            users.erase(at);
            if (users.empty()) {
                found->second->Release();
                m_channels.erase(found);
            }
        }
    }
    identity->Release();
    return S_OK;
}

HRESULT CCacheManager::AddPlug(IUnknown* plug)
{
    IUnknown* callback = nullptr;
    const HRESULT hr = CallbackOf(plug, &callback);
    if (FAILED(hr))
        return hr;
    std::lock_guard hold(m_lock);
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
    std::erase(m_plugs, callback);
    return hr;
}

HRESULT CCacheManager::HandsOffData(BOOL, ULONG, ULONG)
{
    std::vector<IUnknown*> plugs;
    {
        std::lock_guard hold(m_lock);
        plugs = m_plugs;
        for (IUnknown* plug : plugs)
            plug->AddRef();
    }
    // Renders cached before the hand-off may no longer be there.
    for (IUnknown* plug : plugs) {
        ICachePlug* cache = nullptr;
        if (SUCCEEDED(plug->QueryInterface(IID_ICachePlug, reinterpret_cast<void**>(&cache))) && cache) {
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
    std::lock_guard hold(m_lock);
    m_content = content;
    return S_OK;
}

void CCacheManager::OnFinalRelease()
{
    if (!m_termed.load())
        ForgetCacheManager(static_cast<IUnknown*>(this));
    CKQCOMObject::OnFinalRelease();
}

HRESULT CCacheManager::Term()
{
    m_termed.store(true);
    Flush();
    {
        std::lock_guard hold(m_lock);
        m_content = nullptr;
    }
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
    // The plugs report what they use through AddUsedRange; they are called outside the lock.
    std::vector<IUnknown*> plugs;
    {
        std::lock_guard hold(m_lock);
        m_usedRangeCount = 0;
        plugs = m_plugs;
        for (IUnknown* plug : plugs)
            plug->AddRef();
    }
    for (IUnknown* plug : plugs) {
        IAliasManCallback* callback = nullptr;
        if (SUCCEEDED(plug->QueryInterface(IID_IAliasManCallback, reinterpret_cast<void**>(&callback))) &&
            callback) {
            callback->CommitAliases();
            callback->Release();
        }
        plug->Release();
    }

    std::lock_guard hold(m_lock);
    std::vector<CacheInfoEntry> entries;
    for (const auto& [key, record] : m_channels) {
        CacheInfoEntry entry;
        if (record && record->Save(key.id, entry))
            entries.push_back(std::move(entry));
    }
    CKQStreamHelper helper(stream);
    const HRESULT hr = WriteCacheInfo(helper, entries);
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

STDMETHODIMP CCacheManager::XAliasManager::AddChannel(ULONG, const tagVUSKChannel* channel, IUnknown* listener)
{
    CacheChannelKey key{};
    if (!channel)
        return E_POINTER;
    if (!KeyOf(channel, key))
        return E_INVALIDARG;
    return m_owner->RegisterChannel(key, listener);
}

STDMETHODIMP CCacheManager::XAliasManager::RemoveChannel(ULONG, const tagVUSKChannel* channel, IUnknown* listener)
{
    CacheChannelKey key{};
    if (!channel)
        return E_POINTER;
    if (!KeyOf(channel, key))
        return E_INVALIDARG;
    return m_owner->UnregisterChannel(key, listener);
}

STDMETHODIMP CCacheManager::XAliasManager::CommitAlias(const tagVUSKChannelRecord* channel, double source,
                                                       double length)
{
    if (!channel)
        return E_POINTER;
    return m_owner->AddUsedRange({channel->idContent, channel->lKind}, source, length);
}

STDMETHODIMP CCacheManager::XAliasManager::AttachCallback(IUnknown* callback)
{
    return m_owner->AddPlug(callback);
}

STDMETHODIMP CCacheManager::XAliasManager::DetachCallback(IUnknown* callback)
{
    return m_owner->RemovePlug(callback);
}

STDMETHODIMP CCacheManager::XAliasManager::LookupData(const tagVUSKChannelRecord* channel, tagKQGRAPHPARAM* request,
                                                      double position, pendra::CDataSourceInfo* info,
                                                      double* positionOut, double* length, GUID* format)
{
    if (!channel)
        return E_POINTER;
    return m_owner->MatchRequestToData({channel->idContent, channel->lKind}, request, position, info, positionOut,
                                       length, format);
}

STDMETHODIMP CCacheManager::XPersistStream::GetClassID(CLSID* classId)
{
    return m_owner->GetClassID(classId);
}

STDMETHODIMP CCacheManager::XPersistStream::Save(IStream* stream, BOOL clearDirty)
{
    return m_owner->Save(stream, clearDirty);
}

STDMETHODIMP CCacheManager::XControl::HandsOffData(BOOL handsOff, ULONG second, ULONG third)
{
    return m_owner->HandsOffData(handsOff, second, third);
}

STDMETHODIMP CCacheManager::XControl::ReloadAudioChannel(const CacheChannelKey* channel, BOOL notifyUsers)
{
    if (!channel)
        return E_POINTER;
    return m_owner->ReloadAudioChannel(*channel, notifyUsers);
}

STDMETHODIMP CCacheManager::XControl::Init(IUnknown* content)
{
    return m_owner->Init(content);
}

STDMETHODIMP CCacheManager::XControl::Term()
{
    return m_owner->Term();
}

} // namespace dovrik
