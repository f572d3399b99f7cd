// The media table's adapters: adding, moving and removing them, telling
// adapter listeners, and what the table asks of all of them (storages,
// scanning, quality descriptors).
#include "media_table.h"

#include <vusk/channels.h>
#include <vusk/event_log.h>

#include <platform/inproc.h>

#include <algorithm>
#include <string>
#include <type_traits>

namespace vusk {

HRESULT VUSKTable::RegisterListened(IVUSKTableAdapter* adapter)
{
    std::vector<tagVUSKChannel> channels;
    {
        std::lock_guard guard(m_lock);
        for (const auto& entry : AllEntries())
            if (!Listeners(*entry).empty())
                channels.push_back(entry->channel);
        if (!TableListeners().empty())
            channels.push_back(tagVUSKChannel{});
    }
    for (auto& channel : channels) {
        const HRESULT hr = adapter->Register(&channel);
        if (FAILED(hr) && hr != E_NOTIMPL) {
            ULONG rtid = 0;
            adapter->GetRuntimeId(&rtid);
            VUSKLogEvent(kTableLogCategory, static_cast<DWORD>(VUSK_E_REGISTER), std::to_wstring(rtid).c_str(),
                         static_cast<const wchar_t*>(nullptr));
            return hr;
        }
    }
    return S_OK;
}

void VUSKTable::TellAdapterListeners(tagVUSKTableAdapterEventType type, ULONG index, IVUSKTableAdapter* adapter)
{
    std::lock_guard guard(m_adapterListenersLock);
    tagVUSKTableAdapterEvent event{type, index, adapter};
    for (const auto& listener : m_adapterListeners) {
        if (type == VUSKTableAdapterEventTypeAdded)
            listener->TableAdapterAdded(&event);
        else if (type == VUSKTableAdapterEventTypeRemoved)
            listener->TableAdapterRemoved(&event);
        else
            listener->TableAdapterUpdated(&event);
    }
}

HRESULT VUSKTable::InsertAdapter(ULONG index, IVUSKTableAdapter* adapter)
{
    ULONG at = 0;
    {
        std::lock_guard guard(m_lock);
        at = index >= m_adapters.size() ? static_cast<ULONG>(m_adapters.size()) : index;
        m_adapters.insert(m_adapters.begin() + at, platform::ComPtr<IVUSKTableAdapter>(adapter));
        m_dirty = true;
    }
    const HRESULT hr = RegisterListened(adapter);
    if (FAILED(hr)) {
        std::lock_guard guard(m_lock);
        const auto held =
            std::find_if(m_adapters.begin(), m_adapters.end(), [&](const auto& each) { return each.get() == adapter; });
        if (held != m_adapters.end())
            m_adapters.erase(held);
        return hr;
    }
    if (!m_loading)
        TellAdapterListeners(VUSKTableAdapterEventTypeAdded, at, adapter);
    return S_OK;
}

namespace {

AdapterMaker& Maker()
{
    static AdapterMaker maker = nullptr;
    return maker;
}

} // namespace

void SetAdapterMaker(AdapterMaker maker)
{
    Maker() = maker;
}

HRESULT MakeAdapter(REFCLSID clsid, REFIID iid, void** out)
{
    if (AdapterMaker maker = Maker())
        return maker(clsid, iid, out);
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, out);
}

HRESULT VUSKTable::AdoptAdapter(ULONG index, IVUSKTableAdapter* adapter, IStream* stream, ULONG* rtid)
{
    HRESULT hr = S_OK;
    if (stream) {
        platform::ComPtr<IPersistStream> persist;
        hr = adapter->QueryInterface(IID_IPersistStream, persist.put_void());
        if (SUCCEEDED(hr))
            hr = persist->Load(stream);
        if (FAILED(hr))
            return hr;
    }
    ULONG id = 0;
    {
        std::lock_guard guard(m_lock);
        id = ++m_rtidCounter;
    }
    hr = adapter->Init(this, id);
    if (FAILED(hr))
        return hr;
    hr = adapter->GetRuntimeId(rtid);
    if (SUCCEEDED(hr))
        hr = InsertAdapter(index, adapter);
    if (FAILED(hr)) {
        adapter->Term();
        return hr;
    }
    return SaveToCurrentFile();
}

HRESULT VUSKTable::CreateAdapter(ULONG index, GUID* clsid, IStream* stream, ULONG* rtid)
{
    if (!rtid)
        return E_POINTER;
    if (clsid) {
        platform::ComPtr<IVUSKTableAdapter> adapter;
        const HRESULT hr = MakeAdapter(*clsid, IID_IVUSKTableAdapter, adapter.put_void());
        if (FAILED(hr))
            return hr;
        return AdoptAdapter(index, adapter.get(), stream, rtid);
    }
    if (*rtid == 0)
        return E_INVALIDARG;
    platform::ComPtr<IVUSKTableAdapter> adapter;
    size_t formerIndex = 0;
    {
        std::lock_guard guard(m_lock);
        for (size_t i = 0; i < m_adapters.size(); ++i) {
            ULONG id = 0;
            if (SUCCEEDED(m_adapters[i]->GetRuntimeId(&id)) && id == *rtid) {
                adapter = m_adapters[i];
                formerIndex = i;
                m_adapters.erase(m_adapters.begin() + i);
                break;
            }
        }
    }
    if (!adapter)
        return E_INVALIDARG;
    HRESULT hr = adapter->Init(this, *rtid);
    if (SUCCEEDED(hr))
        hr = InsertAdapter(index, adapter.get());
    if (FAILED(hr)) {
        // An adapter that cannot move keeps its place rather than vanishing.
        std::lock_guard guard(m_lock);
        m_adapters.insert(m_adapters.begin() + std::min(formerIndex, m_adapters.size()), adapter);
        return hr;
    }
    return SaveToCurrentFile();
}

HRESULT VUSKTable::RemoveAdapter(ULONG rtid)
{
    platform::ComPtr<IVUSKTableAdapter> adapter;
    ULONG index = 0;
    {
        std::lock_guard guard(m_lock);
        for (size_t i = 0; i < m_adapters.size(); ++i) {
            ULONG id = 0;
            if (SUCCEEDED(m_adapters[i]->GetRuntimeId(&id)) && id == rtid) {
                adapter = m_adapters[i];
                index = static_cast<ULONG>(i);
                m_adapters.erase(m_adapters.begin() + i);
                m_dirty = true;
                break;
            }
        }
    }
    if (!adapter)
        return E_INVALIDARG;
    // The adapter is gone from the table whatever its Term says: its data
    // sources go with it and the table is saved without it.
    const HRESULT terminated = adapter->Term();
    Purge(rtid, false);
    TellAdapterListeners(VUSKTableAdapterEventTypeRemoved, index, adapter.get());
    const HRESULT saved = SaveToCurrentFile();
    if (FAILED(terminated))
        return terminated;
    return FAILED(saved) ? saved : S_OK;
}

HRESULT VUSKTable::GetAdapter(ULONG rtid, GUID* iid, void** out)
{
    if (!out || !iid)
        return E_POINTER;
    *out = nullptr;
    std::lock_guard guard(m_lock);
    for (const auto& adapter : m_adapters) {
        ULONG id = 0;
        if (SUCCEEDED(adapter->GetRuntimeId(&id)) && id == rtid)
            return adapter->QueryInterface(*iid, out);
    }
    return E_INVALIDARG;
}

HRESULT VUSKTable::GetAdapterCount(ULONG* count)
{
    if (!count)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    *count = static_cast<ULONG>(m_adapters.size());
    return S_OK;
}

HRESULT VUSKTable::GetAdapterAt(ULONG index, GUID* iid, void** out)
{
    if (!out || !iid)
        return E_POINTER;
    *out = nullptr;
    std::lock_guard guard(m_lock);
    if (index >= m_adapters.size())
        return E_INVALIDARG;
    return m_adapters[index]->QueryInterface(*iid, out);
}

HRESULT VUSKTable::AddTableAdapterListener(IVUSKTableAdapterListener* listener)
{
    if (!listener)
        return E_POINTER;
    std::lock_guard guard(m_adapterListenersLock);
    m_adapterListeners.emplace_back(listener);
    return S_OK;
}

HRESULT VUSKTable::RemoveTableAdapterListener(IVUSKTableAdapterListener* listener)
{
    std::lock_guard guard(m_adapterListenersLock);
    const auto held = std::find_if(m_adapterListeners.begin(), m_adapterListeners.end(),
                                   [&](const auto& each) { return each.get() == listener; });
    if (held != m_adapterListeners.end())
        m_adapterListeners.erase(held);
    return S_OK;
}

HRESULT VUSKTable::FireTableAdapterUpdated(IVUSKTableAdapter* adapter, long reregister)
{
    if (m_loading)
        return S_OK;
    if (!adapter)
        return E_POINTER;
    ULONG rtid = 0;
    const HRESULT hr = adapter->GetRuntimeId(&rtid);
    if (FAILED(hr))
        return hr;
    if (reregister)
        RegisterListened(adapter);
    TellAdapterListeners(VUSKTableAdapterEventTypeUpdated, 0xFFFFFFFFu, adapter);
    return S_OK;
}

namespace {

// Every adapter's descriptors in one block; an adapter that cannot answer is
// logged and makes the answer S_FALSE.
template <class Array, class Ask>
HRESULT Gather(const std::vector<platform::ComPtr<IVUSKTableAdapter>>& adapters, Array* out, Ask ask)
{
    using Element = std::remove_pointer_t<decltype(out->pstgdesc)>;
    out->count = 0;
    out->pstgdesc = nullptr;
    std::vector<Element> all;
    HRESULT result = S_OK;
    for (size_t i = 0; i < adapters.size(); ++i) {
        Array mine{};
        if (FAILED(ask(adapters[i].get(), &mine))) {
            VUSKLogEvent(kTableLogCategory, L"Failed while getting storage descriptors adapter (index) %ld",
                         static_cast<long>(i));
            result = S_FALSE;
            continue;
        }
        if (mine.pstgdesc)
            all.insert(all.end(), mine.pstgdesc, mine.pstgdesc + mine.count);
        CoTaskMemFree(mine.pstgdesc);
    }
    if (all.empty())
        return result;
    auto* block = static_cast<Element*>(CoTaskMemAlloc(all.size() * sizeof(Element)));
    if (!block) {
        for (auto& element : all) {
            if constexpr (std::is_same_v<Array, tagVUSKStorageDescriptorArray>)
                VUSKReleaseStorageDescriptor(element);
            else
                VUSKReleaseStorageDescriptor2(element);
        }
        return E_OUTOFMEMORY;
    }
    std::copy(all.begin(), all.end(), block);
    out->count = static_cast<uint32_t>(all.size());
    out->pstgdesc = block;
    return result;
}

} // namespace

HRESULT VUSKTable::GetStorageDescriptors(tagVUSKStorageDescriptorArray* descriptors)
{
    if (!descriptors)
        return E_POINTER;
    return Gather(Adapters(), descriptors, [](IVUSKTableAdapter* adapter, tagVUSKStorageDescriptorArray* mine) {
        return adapter->GetStorageDescriptors(mine);
    });
}

HRESULT VUSKTable::GetStorageDescriptors2(tagVUSKStorageDescriptorArray2* descriptors)
{
    if (!descriptors)
        return E_POINTER;
    return Gather(Adapters(), descriptors, [](IVUSKTableAdapter* adapter, tagVUSKStorageDescriptorArray2* mine) {
        platform::ComPtr<IVUSKTableAdapter2> second;
        const HRESULT hr = adapter->QueryInterface(IID_IVUSKTableAdapter2, second.put_void());
        return FAILED(hr) ? hr : second->GetStorageDescriptors2(mine);
    });
}

HRESULT VUSKTable::StorageScanning(long enable)
{
    HRESULT result = S_OK;
    for (const auto& adapter : Adapters()) {
        result = adapter->StorageScanning(enable);
        if (FAILED(result)) {
            VUSKLogEvent(kTableLogCategory, enable ? L"Failed while activating storage scanning"
                                                   : L"Failed while deactivating storage scanning");
            result = S_FALSE;
        }
    }
    return result;
}

HRESULT VUSKTable::GetQualityDescriptor(KQMediaType type, GUID* qid, tagVUSKQualityDescriptor* quality)
{
    if (!quality || !qid)
        return E_POINTER;
    HRESULT hr = VUSKGetQualityDescriptor(type, *qid, quality);
    if (SUCCEEDED(hr))
        return hr;
    const AdapterList adapters = Adapters();
    if (adapters.empty())
        return VUSK_E_NOQUALITY;
    // No adapter that serves the type is no answer either.
    hr = VUSK_E_NOQUALITY;
    for (const auto& adapter : adapters) {
        if (adapter->SupportsMediaType(type) != S_OK)
            continue;
        platform::ComPtr<IVUSKTableInspector> inspector;
        if (FAILED(adapter->QueryInterface(IID_IVUSKTableInspector, inspector.put_void())))
            continue;
        GUID asked = *qid;
        hr = inspector->GetQualityDescriptor(type, &asked, quality);
        if (SUCCEEDED(hr)) {
            GUID stored{};
            return VUSKStoreQualityDescriptor(quality, &stored);
        }
    }
    return hr;
}

} // namespace vusk
