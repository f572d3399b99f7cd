// Edit braces of property containers, and the expression connections a
// container keeps across a reload of its animation.
#include "corbel/property_container.h"
#include "corbel/variables.h"

#include <corbel/anim_hierarchy.h>
#include <corbel/expression_links.h>
#include <corbel/generic_objects.h>
#include <corbel/graph_connections.h>
#include <corbel/media_node.h>

using platform::ComPtr;

// ---------------------------------------------------------------- braces

STDMETHODIMP CKQBasePropertyContainer::GetNumBraces(ULONG* count)
{
    // Counts the braces of all threads together, so the result tells whether the container is
    // braced at all, not whether the caller is. A null count is allowed, and the return value
    // alone then tells zero (S_FALSE) from some (S_OK).
    m_Lock.Lock();
    ULONG total = 0;
    for (const auto& [thread, stack] : m_BraceStacks)
        total += static_cast<ULONG>(stack.size());
    m_Lock.Unlock();
    if (count)
        *count = total;
    return total ? S_OK : S_FALSE;
}

// The top of a stack is enough for its thread, because OpenBrace folds the outer modes into each
// new entry.
STDMETHODIMP_(ULONG) CKQBasePropertyContainer::GetBraceModes()
{
    m_Lock.Lock();
    ULONG modes = 0;
    for (const auto& [thread, stack] : m_BraceStacks)
        if (!stack.empty())
            modes |= stack.back();
    m_Lock.Unlock();
    return modes;
}

// What holds a notification back is the calling thread's own braces: the
// thread that closes them is the one that sends what they held.
HRESULT CKQBasePropertyContainer::GetBraceModes(ULONG* modes)
{
    if (!modes)
        return E_POINTER;
    m_Lock.Lock();
    // Looked up with find, since operator[] would leave an empty stack behind for a thread that
    // only asks.
    auto it = m_BraceStacks.find(std::this_thread::get_id());
    *modes = it != m_BraceStacks.end() && !it->second.empty() ? it->second.back() : 0;
    m_Lock.Unlock();
    return S_OK;
}

STDMETHODIMP CKQBasePropertyContainer::OpenBrace(ULONG modes)
{
    m_Lock.Lock();
    std::vector<ULONG>& stack = m_BraceStacks[std::this_thread::get_id()];
    // Entries are cumulative: opening 2 inside a brace of 1 stores 3, and closing it brings back
    // 1. CloseBrace can therefore just pop, with nothing to recompute.
    stack.push_back(modes | (stack.empty() ? 0 : stack.back()));
    m_Lock.Unlock();
    return S_OK;
}

// Affects the calling thread's innermost brace only; without one, nothing changes. The result
// covers the whole container: S_FALSE while some thread still has a brace open, S_OK once none
// has.
STDMETHODIMP CKQBasePropertyContainer::CloseBrace()
{
    m_Lock.Lock();
    auto it = m_BraceStacks.find(std::this_thread::get_id());
    if (it != m_BraceStacks.end() && !it->second.empty()) {
        const ULONG top = it->second.back();
        it->second.pop_back();
        // Read before the erase below, which invalidates the iterator.
        const ULONG next = it->second.empty() ? 0 : it->second.back();
        if (it->second.empty())
            m_BraceStacks.erase(it);
        // The held notification goes out when the thread's outermost deferring brace closes. With
        // two deferring braces nested, the first close still finds the bit in next and sends
        // nothing. The flag is cleared before the call, so a change that is deferred during it
        // stays pending instead of being wiped afterwards.
        if ((top & KQBRACE_DEFER) == KQBRACE_DEFER && (next & KQBRACE_DEFER) != KQBRACE_DEFER &&
            m_bPendingNotification) {
            m_bPendingNotification = false;
            OnPropertyChanged(KQPROPID_AllProperties, nullptr, nullptr, nullptr, 0, 0x8000);
        }
    }
    m_Lock.Unlock();
    return GetNumBraces(nullptr) == S_OK ? S_FALSE : S_OK;
}

// ---------------------------------------------------------------- expression connections

void CKQBasePropertyContainer::FreeOutgoingConnectionData()
{
    // The records own one counted reference per consumer, detached from smart pointers when
    // recorded, so these are released by hand before the vector goes.
    if (!m_pOutgoing)
        return;
    for (OutgoingConnection& record : *m_pOutgoing)
        for (IUnknown* consumer : record.consumers)
            consumer->Release();
    delete m_pOutgoing;
    m_pOutgoing = nullptr;
}

// Run this while the old animation is still in place and RestoreExpressionConnections after the
// reload. Earlier records are thrown away first. A variable is passed over when its property is
// unknown here, or when it yields no source or no consumers.
void CKQBasePropertyContainer::RecordExpressionConnections()
{
    FreeOutgoingConnectionData();
    if (!m_pAnimationMap)
        return;
    for (const auto& [key, variable] : *m_pAnimationMap) {
        GUID id = KQPROPID_NoProperty;
        variable->GetGUID(&id);
        CKQPropertiesMapEntry* row = GetPropertyEntry(id, nullptr);
        if (!row)
            continue;
        ComPtr<IUnknown> source;
        if (variable->GetSource(IID_IKQMediaNode, source.put()) != S_OK || !source)
            continue;
        std::vector<ComPtr<IUnknown>> consumers;
        if (KQGetExpressionConsumers(source.get(), consumers) != S_OK)
            continue;
        // 0xFFFFFFFF means no index and is what a row that is not dynamic keeps; the restore asks
        // for component 0 in that case.
        ULONG index = 0xFFFFFFFFu;
        if (row->IsDynamic() && FAILED(GetIndexFromAnimationMapKey(row, key, &index)))
            continue;
        // Created on first need, so a null pointer means there is nothing to restore. It comes
        // before the detach loop: if the allocation fails, the smart pointers still release their
        // consumers.
        if (!m_pOutgoing && !(m_pOutgoing = new (std::nothrow) std::vector<OutgoingConnection>))
            return;
        OutgoingConnection record{id, index, {}};
        for (auto& consumer : consumers)
            record.consumers.push_back(consumer.detach());
        m_pOutgoing->push_back(std::move(record));
    }
}

void CKQBasePropertyContainer::RestoreExpressionConnections()
{
    if (!m_pOutgoing)
        return;
    ComPtr<IKQPropertiesManager> manager;
    bool askedManager = false;
    for (const OutgoingConnection& record : *m_pOutgoing) {
        CKQIndexParam at(record.index);
        ComPtr<IKQMediaNode> source;
        const HRESULT found = GetSource(record.id, at, IID_IKQMediaNode, source.put_void());
        if (FAILED(found))
            continue;
        // A property the stream no longer animates gets a fresh curve made
        // from its component, so that its readers keep reading.
        if (!source) {
            tagKQComponent component{};
            ComPtr<IKQMediaNode> fresh;
            if (FAILED(GetComponent(record.id, record.index == 0xFFFFFFFFu ? 0 : record.index, &component)) ||
                FAILED(KQCreateCurveFromHierarchy(static_cast<IKQComponentHierarchy*>(this), component,
                                                  IID_IKQMediaNode, fresh.put_void())) ||
                !fresh || FAILED(SetSource(record.id, at, fresh.get())))
                continue;
            // Taken as the source only after SetSource accepted it, so consumers are not wired to
            // a curve the container refused.
            source = std::move(fresh);
        }
        // Asked for once, at the first record that gets this far. Without a manager the
        // registration is skipped, but the ports are still connected.
        if (!askedManager) {
            askedManager = true;
            KQQueryGenericObject(CLSID_KQPropertiesManager, IID_IKQPropertiesManager, manager.put_void());
        }
        if (manager)
            manager->AddAnimationSource(source.get());
        ComPtr<IKQMediaPort> port;
        if (FAILED(source->FindMediaPort(kKQAnimationOutputPort, IID_IKQMediaPort, port.put_void())) || !port)
            continue;
        for (IUnknown* consumer : record.consumers)
            KQFullyConnectPorts(consumer, port.get());
    }
    // Skipped records are dropped as well, so a second restore does nothing until connections are
    // recorded again.
    FreeOutgoingConnectionData();
}
