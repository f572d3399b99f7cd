#include "protocol_list.h"

#include <algorithm>
#include <mutex>
#include <new>

namespace sonvar {
namespace {

std::mutex g_protocolsLock;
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

STDMETHODIMP CQBEnumAudioProtocols::Next(ULONG count, tagSonvarHwProtocol* out, ULONG* fetched)
{
    if (fetched)
        *fetched = 0;
    if (!out)
        return E_POINTER;
    const auto list = AudioProtocolsSnapshot();
    ULONG copied = 0;
    while (copied < count && m_position < list->size())
        out[copied++] = (*list)[m_position++];
    if (fetched)
        *fetched = copied;
    return copied == count ? S_OK : S_FALSE;
}

STDMETHODIMP CQBEnumAudioProtocols::Skip(ULONG count)
{
    const auto size = static_cast<ULONG>(AudioProtocolsSnapshot()->size());
    const ULONG left = m_position < size ? size - m_position : 0;
    const ULONG step = std::min(count, left);
    // A list that shrank under the enumerator leaves it at the new end.
    m_position = std::min(m_position + step, size);
    return step == count ? S_OK : S_FALSE;
}

STDMETHODIMP CQBEnumAudioProtocols::Reset()
{
    m_position = 0;
    return S_OK;
}

STDMETHODIMP CQBEnumAudioProtocols::Clone(IQBHwEnumAudioProtocols** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* clone = new (std::nothrow) CQBEnumAudioProtocols(m_position);
    if (!clone)
        return E_OUTOFMEMORY;
    const HRESULT hr = clone->QueryInterface(IID_IQBHwEnumAudioProtocols, reinterpret_cast<void**>(out));
    clone->Release();
    return hr;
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
