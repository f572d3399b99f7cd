#include <ovt/process_rot.h>

#include <algorithm>

namespace {

constexpr DWORD kRotBuckets = 1997;

CProcROT g_table;

DWORD BucketOf(IMoniker* moniker)
{
    DWORD hash = 0;
    moniker->Hash(&hash);
    return hash % kRotBuckets;
}

} // namespace

CProcROT& CProcROT::Get()
{
    return g_table;
}

CProcROT::~CProcROT()
{
    for (Registration& r : m_registrations) {
        r.moniker->Release();
        if (r.keepAlive && r.object)
            r.object->Release();
    }
}

HRESULT CProcROT::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IRunningObjectTable) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    *ppv = static_cast<IRunningObjectTable*>(this);
    AddRef();
    return S_OK;
}

ULONG CProcROT::AddRef()
{
    return static_cast<ULONG>(++m_refCount);
}

ULONG CProcROT::Release()
{
    return static_cast<ULONG>(--m_refCount);
}

std::vector<CProcROT::Registration>::iterator CProcROT::ByCookie(DWORD cookie)
{
    return std::find_if(m_registrations.begin(), m_registrations.end(),
                        [cookie](const Registration& r) { return r.cookie == cookie; });
}

DWORD CProcROT::FindLocked(IMoniker* name, DWORD bucket, std::unique_lock<std::mutex>& lock)
{
    for (;;) {
        lock.lock();
        const unsigned long generation = m_generation;
        std::vector<std::pair<DWORD, IMoniker*>> candidates;
        for (const Registration& r : m_registrations) {
            if (r.moniker == name)
                return r.cookie;
            if (r.bucket == bucket) {
                r.moniker->AddRef();
                candidates.emplace_back(r.cookie, r.moniker);
            }
        }
        if (candidates.empty())
            return 0;
        lock.unlock();
        DWORD found = 0;
        for (const auto& [cookie, moniker] : candidates) {
            if (!found && moniker->IsEqual(name) == S_OK)
                found = cookie;
            moniker->Release();
        }
        lock.lock();
        if (generation == m_generation)
            return found;
        // Registrations came or went while comparing: look again.
        lock.unlock();
    }
}

HRESULT CProcROT::Register(DWORD flags, IUnknown* object, IMoniker* name, DWORD* cookie)
{
    if (!object || !name || !cookie || flags > ROTFLAGS_REGISTRATIONKEEPSALIVE)
        return E_INVALIDARG;
    const DWORD bucket = BucketOf(name);
    std::unique_lock lock(m_lock, std::defer_lock);
    if (FindLocked(name, bucket, lock))
        return MK_S_MONIKERALREADYREGISTERED;
    const bool keepAlive = flags == ROTFLAGS_REGISTRATIONKEEPSALIVE;
    if (keepAlive)
        object->AddRef();
    name->AddRef();
    m_registrations.push_back({name, object, m_nextCookie, keepAlive, bucket});
    *cookie = m_nextCookie++;
    ++m_generation;
    return S_OK;
}

HRESULT CProcROT::Revoke(DWORD cookie)
{
    Registration gone{};
    {
        std::lock_guard lock(m_lock);
        auto it = ByCookie(cookie);
        if (it == m_registrations.end())
            return E_INVALIDARG;
        gone = *it;
        m_registrations.erase(it);
        ++m_generation;
    }
    // Released outside the lock: a last release may come back to the table.
    gone.moniker->Release();
    if (gone.keepAlive && gone.object)
        gone.object->Release();
    return S_OK;
}

HRESULT CProcROT::IsRunning(IMoniker* name)
{
    if (!name)
        return E_INVALIDARG;
    const DWORD bucket = BucketOf(name);
    std::unique_lock lock(m_lock, std::defer_lock);
    return FindLocked(name, bucket, lock) ? S_OK : S_FALSE;
}

HRESULT CProcROT::GetObject(IMoniker* name, IUnknown** object)
{
    if (!name || !object)
        return E_INVALIDARG;
    *object = nullptr;
    const DWORD bucket = BucketOf(name);
    std::unique_lock lock(m_lock, std::defer_lock);
    const DWORD cookie = FindLocked(name, bucket, lock);
    if (!cookie)
        return MK_E_UNAVAILABLE;
    auto it = ByCookie(cookie);
    if (it->object) {
        it->object->AddRef();
        *object = it->object;
    }
    return S_OK;
}

HRESULT CProcROT::NoteChangeTime(DWORD, FILETIME*)
{
    return E_NOTIMPL;
}

HRESULT CProcROT::GetTimeOfLastChange(IMoniker*, FILETIME*)
{
    return E_NOTIMPL;
}

HRESULT CProcROT::EnumRunning(IEnumMoniker**)
{
    return E_NOTIMPL;
}
