#include <pendra/component.h>
#include <pendra/effects.h>
#include <pendra/me_stacks.h>

#include <corbel/graph_connections.h>
#include <corbel/node_queries.h>

using platform::ComPtr;

namespace {

// Holds the stack's lock for a scope.
class CStackLock {
public:
    explicit CStackLock(IKQLock* lock) : m_lock(lock)
    {
        if (m_lock)
            m_lock->Lock();
    }
    ~CStackLock()
    {
        if (m_lock)
            m_lock->Unlock();
    }
    CStackLock(const CStackLock&) = delete;
    CStackLock& operator=(const CStackLock&) = delete;

private:
    IKQLock* m_lock;
};

} // namespace

void MEEffectStack::Lock() const
{
    if (m_pLock)
        m_pLock->Lock();
}

void MEEffectStack::Unlock() const
{
    if (m_pLock)
        m_pLock->Unlock();
}

HRESULT MEEffectStack::SetContainer(IUnknown* owner)
{
    if (!owner)
        return E_POINTER;
    // The owner outlives the stack: the pointers hold no reference.
    m_pContainer = nullptr;
    HRESULT hr = owner->QueryInterface(IID_IMEContainer, reinterpret_cast<void**>(&m_pContainer));
    if (m_pContainer)
        m_pContainer->Release();
    if (FAILED(hr))
        return hr;
    m_pLock = nullptr;
    hr = owner->QueryInterface(IID_IKQLock, reinterpret_cast<void**>(&m_pLock));
    if (m_pLock)
        m_pLock->Release();
    return FAILED(hr) ? hr : S_OK;
}

HRESULT MEEffectStack::GetNumEffects(unsigned long* count)
{
    if (!count || !m_pContainer)
        return E_POINTER;
    CStackLock hold(m_pLock);
    *count = m_effectCount;
    return S_OK;
}

HRESULT MEEffectStack::InsertEffect(unsigned long index, IUnknown* effect, bool newLayer)
{
    if (!m_pContainer)
        return E_POINTER;
    const ULONG layer = m_baseLayer + static_cast<ULONG>(index);
    CStackLock hold(m_pLock);
    bool added = false;
    if (index >= m_layerCount || newLayer) {
        HRESULT hr = m_pContainer->InsertLayer(layer);
        if (FAILED(hr))
            return hr;
        ++m_layerCount;
        added = true;
    }
    HRESULT hr = m_pContainer->InsertNode(layer, 0, effect);
    if (FAILED(hr)) {
        if (added) {
            m_pContainer->RemoveLayer(layer);
            --m_layerCount;
        }
        return hr;
    }
    ++m_effectCount;
    KQNodeActivate(effect, true);
    return hr;
}

HRESULT MEEffectStack::RemoveEffect(IUnknown* effect)
{
    if (!m_pContainer || !effect)
        return E_POINTER;
    CStackLock hold(m_pLock);
    ULONG layer = 0, index = 0;
    HRESULT hr = m_pContainer->GetNodeLoc(effect, &layer, &index);
    if (hr != S_OK || layer == 0)
        return hr;
    m_pContainer->RemoveNode(effect);
    // The layer goes only when it is known to be empty.
    ULONG left = 1;
    if (SUCCEEDED(m_pContainer->GetNumNodes(layer, &left)) && left == 0) {
        m_pContainer->RemoveLayer(layer);
        --m_layerCount;
    }
    --m_effectCount;
    hr = KQCollapseFilterOperator(effect);
    KQNodeActivate(effect, false);
    return hr;
}

HRESULT MEEffectStack::GetEffect(unsigned long index, REFIID riid, IUnknown** effect)
{
    if (!m_pContainer)
        return E_POINTER;
    CStackLock hold(m_pLock);
    ULONG before = 0, i = 0;
    for (; i < m_layerCount; ++i) {
        ULONG nodes = 0;
        m_pContainer->GetNumNodes(m_baseLayer + i, &nodes);
        if (index < before + nodes)
            break;
        before += nodes;
    }
    return m_pContainer->GetNode(m_baseLayer + i, static_cast<ULONG>(index) - before, riid, effect);
}

HRESULT MEEffectStack::GetEffectSpan(IUnknown* effect, tagKQTIMESPAN* span)
{
    if (!m_pContainer)
        return E_POINTER;
    CStackLock hold(m_pLock);
    return m_pContainer->GetNodeSpan(effect, span);
}

HRESULT MEEffectStack::SetEffectSpan(IUnknown* effect, tagKQTIMESPAN* span)
{
    if (!m_pContainer)
        return E_POINTER;
    CStackLock hold(m_pLock);
    return m_pContainer->SetNodeSpan(effect, span);
}

HRESULT MEEffectStack::GetEffectFeeder(IUnknown* effect, const wchar_t* inputName, REFIID riid, IUnknown** feeder)
{
    if (!m_pContainer || !effect || !inputName || !feeder)
        return E_POINTER;
    CStackLock hold(m_pLock);
    *feeder = nullptr;
    ComPtr<IUnknown> input;
    HRESULT hr = KQGetPortFromName(effect, inputName, IID_IUnknown, input.put());
    if (FAILED(hr))
        return hr;
    tagMEFEEDERINFO info{};
    hr = m_pContainer->GetFeeder(input.get(), &info);
    if (FAILED(hr))
        return hr;
    if (info.pOutput)
        KQGetNodeFromPort(info.pOutput, riid, feeder);
    return *feeder ? S_OK : S_FALSE;
}

HRESULT MEEffectStack::SetEffectFeeder(IUnknown* effect, const wchar_t* inputName, IUnknown* feederNode)
{
    if (!m_pContainer || !effect || !inputName || !feederNode)
        return E_POINTER;
    CStackLock hold(m_pLock);
    ComPtr<IUnknown> output;
    HRESULT hr = KQGetOutputFromNode(feederNode, 0, IID_IUnknown, output.put());
    if (FAILED(hr))
        return hr;
    if (!output)
        return E_FAIL;
    ComPtr<IUnknown> input;
    hr = KQGetPortFromName(effect, inputName, IID_IUnknown, input.put());
    if (FAILED(hr))
        return hr;
    tagMEFEEDERINFO info{output.get(), MEFM_CONSUME};
    return m_pContainer->SetFeeder(input.get(), &info);
}

HRESULT MEEffectStack::Invalidate(unsigned long, tagKQTIMESPAN*)
{
    return E_NOTIMPL;
}

HRESULT MEFilterStack::InsertEffect(unsigned long index, IUnknown* filter, bool newLayer)
{
    if (!m_pContainer)
        return E_POINTER;
    CStackLock hold(m_pLock);
    ComPtr<IUnknown> input, below, output;
    HRESULT hr = KQGetInputFromNode(filter, 0, IID_IKQNotify, input.put());
    if (FAILED(hr))
        return hr;
    if (m_baseLayer > 0) {
        hr = m_pContainer->GetNode(m_baseLayer - 1, 0, IID_IUnknown, below.put());
        if (FAILED(hr))
            return hr;
    }
    hr = KQGetOutputFromNode(below.get(), 0, IID_IKQRequestData, output.put());
    if (FAILED(hr))
        return hr;
    hr = MEEffectStack::InsertEffect(index, filter, newLayer);
    if (FAILED(hr))
        return hr;
    tagMEFEEDERINFO info{output.get(), MEFM_CONSUME};
    hr = m_pContainer->SetFeeder(input.get(), &info);
    // A filter that cannot be fed does not stay in the stack.
    if (FAILED(hr))
        RemoveEffect(filter);
    return hr;
}
