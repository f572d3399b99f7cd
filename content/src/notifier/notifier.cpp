#include "notifier/notifier.h"

#include "class_table.h"

#include <algorithm>
#include <new>

namespace dovrik {

CKqNotifier::CKqNotifier() : m_moduleLocked(NotifierFactory::LockModule())
{
}

CKqNotifier::~CKqNotifier()
{
    if (m_moduleLocked)
        NotifierFactory::UnlockModule();
}

STDMETHODIMP CKqNotifier::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IKQNotifier)
        *ppv = static_cast<IKQNotifier*>(this);
    else if (riid == IID_IKQGeneric)
        *ppv = static_cast<IKQGeneric*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CKqNotifier::AddRef()
{
    return static_cast<ULONG>(++m_refs);
}

STDMETHODIMP_(ULONG) CKqNotifier::Release()
{
    return NotifierFactory::ReleaseSingle(this, m_refs);
}

STDMETHODIMP CKqNotifier::Register(IKqNotifySink* sink, const wchar_t* name, const tagKqDebugNotifySinkInfo*)
{
    if (!sink || !name)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    try {
        SinkMap& sinks = m_names[name];
        auto it = sinks.find(sink);
        if (it != sinks.end()) {
            if (it->second->pendingRemoval) {
                it->second->pendingRemoval = false;
                SinkRecord* record = it->second.get();
                std::erase_if(m_pending, [record](const Pending& p) { return p.record == record; });
            }
            return S_FALSE;
        }
        sinks.emplace(sink, std::make_unique<SinkRecord>(SinkRecord{sink}));
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

STDMETHODIMP CKqNotifier::Unregister(IKqNotifySink* sink, const wchar_t* name)
{
    if (!sink || !name)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    auto named = m_names.find(name);
    if (named == m_names.end())
        return S_FALSE;
    auto it = named->second.find(sink);
    if (it == named->second.end() || it->second->pendingRemoval)
        return S_FALSE;
    try {
        RemoveLocked(named->first, sink);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP CKqNotifier::QueryRegister(const wchar_t* name)
{
    if (!name)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    auto named = m_names.find(name);
    if (named == m_names.end())
        return S_FALSE;
    bool any = std::any_of(named->second.begin(), named->second.end(),
                           [](const auto& entry) { return !entry.second->pendingRemoval; });
    return any ? S_OK : S_FALSE;
}

STDMETHODIMP CKqNotifier::Notify(const wchar_t* name, ULONG count, const VARIANT* values,
                                 const tagKqDebugNotifySourceInfo*)
{
    if (!name || (!values && count != 0))
        return E_INVALIDARG;
    std::unique_lock hold(m_lock);
    auto named = m_names.find(name);
    if (named == m_names.end())
        return S_FALSE;
    const bool endsAll = count > 0 && values[0].iVal == 8 && named->first == kKQAppStateChange;

    for (Dispatch& running : m_dispatches)
        if (running.name == named->first)
            running.active = false;
    auto self = m_dispatches.insert(m_dispatches.end(), Dispatch{named->first});
    ++m_depth;

    HRESULT result = S_OK;
    SinkMap& sinks = named->second;
    for (auto it = sinks.begin(); it != sinks.end() && self->active; ++it) {
        if (it->second->pendingRemoval)
            continue;
        IKqNotifySink* sink = it->second->sink;
        sink->AddRef();
        hold.unlock();
        HRESULT hr;
        try {
            hr = sink->Notify(name, count, values);
        } catch (...) {
            hr = E_FAIL;
        }
        sink->Release();
        hold.lock();
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }

    m_dispatches.erase(self);
    --m_depth;
    if (endsAll)
        RemoveAllLocked();
    if (m_depth == 0)
        ProcessPendingLocked();
    return result;
}

STDMETHODIMP CKqNotifier::Init()
{
    return S_OK;
}

STDMETHODIMP CKqNotifier::Term()
{
    std::lock_guard hold(m_lock);
    RemoveAllLocked();
    return S_OK;
}

void CKqNotifier::RemoveLocked(const std::wstring& name, IKqNotifySink* sink)
{
    auto named = m_names.find(name);
    if (named == m_names.end())
        return;
    auto it = named->second.find(sink);
    if (it == named->second.end())
        return;
    if (m_depth > 0) {
        if (!it->second->pendingRemoval) {
            m_pending.push_back({it->second.get(), name});
            it->second->pendingRemoval = true;
        }
        return;
    }
    named->second.erase(it);
    if (named->second.empty())
        m_names.erase(named);
}

void CKqNotifier::RemoveAllLocked()
{
    if (m_depth == 0) {
        m_names.clear();
        m_pending.clear();
        return;
    }
    for (auto& [name, sinks] : m_names)
        for (auto& [sink, record] : sinks)
            RemoveLocked(name, sink);
}

void CKqNotifier::ProcessPendingLocked()
{
    std::vector<Pending> pending;
    pending.swap(m_pending);
    for (const Pending& p : pending) {
        auto named = m_names.find(p.name);
        if (named == m_names.end())
            continue;
        auto it = named->second.find(p.record->sink);
        if (it == named->second.end() || it->second.get() != p.record || !p.record->pendingRemoval)
            continue;
        named->second.erase(it);
        if (named->second.empty())
            m_names.erase(named);
    }
}

} // namespace dovrik
