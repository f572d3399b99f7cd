/*
 * Publishes the protocol list as an immutable shared vector: a replacement swaps the pointer under
 * the mutex, and a snapshot taken earlier keeps its old list alive.
 */
#include "protocol_list.h"

#include <algorithm>
#include <mutex>
#include <new>

namespace sonvar {
namespace {

std::mutex g_protocolsLock;
// Starts as an empty list, not null, because the enumerator's snapshot dereferences the pointer
// without a test.
std::shared_ptr<const ProtocolList> g_protocols = std::make_shared<const ProtocolList>();

} // namespace

void ReplaceAudioProtocols(ProtocolList protocols)
{
    auto next = std::make_shared<const ProtocolList>(std::move(protocols));
    std::lock_guard lock(g_protocolsLock);
    g_protocols = std::move(next);
}

void ClearAudioProtocols()
{
    ReplaceAudioProtocols({});
}

std::shared_ptr<const ProtocolList> AudioProtocolsSnapshot()
{
    std::lock_guard lock(g_protocolsLock);
    return g_protocols;
}

HRESULT EnumAudioProtocols(IQBHwEnumAudioProtocols** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* made = new (std::nothrow) CQBEnumAudioProtocols();
    if (!made)
        return E_OUTOFMEMORY;
    const HRESULT hr = made->QueryInterface(IID_IQBHwEnumAudioProtocols, reinterpret_cast<void**>(out));
    made->Release();
    return hr;
}

} // namespace sonvar
