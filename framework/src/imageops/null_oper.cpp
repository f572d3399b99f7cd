// Delegating and pass-through image operators, and the bounds object.
#include <pendra/null_image_oper.h>

#include <corbel/graph_connections.h>

#include <new>

// ---------------------------------------------------------------- delegating operators

void CKQBaseDelegatingImageOperEx::MapInputToAliasEntries(IUnknown* sender, std::vector<CKQPortIn*>& ports)
{
    // Without a sender the list stays empty, and OnSetInputAliases then answers S_OK without
    // setting anything.
    if (!sender)
        return;
    PropLock();
    for (ULONG index = 0; index < m_aInputs.size(); ++index) {
        CKQPortIn* port = m_aInputs[index];
        // A sender that is one of the operator's own ports ends the scan. Ports matched earlier
        // through their delegator stay in the list.
        if (KQIsSameObject(static_cast<IKQMediaPort*>(port), sender) == S_OK) {
            // The list holds counted references, so whoever called this must release each port it
            // finds there.
            ports.push_back(GetInputPortReference(index));
            break;
        }
        IKQDelegateRequest* delegating = nullptr;
        if (FAILED(port->QueryInterface(IID_IKQDelegateRequest, reinterpret_cast<void**>(&delegating))) || !delegating)
            continue;
        IKQRequestData* delegator = nullptr;
        delegating->GetDelegator(&delegator);
        delegating->Release();
        if (delegator) {
            // There is no break here: several inputs may delegate to the same sender, and each of
            // them is added.
            if (KQIsSameObject(delegator, sender) == S_OK)
                ports.push_back(GetInputPortReference(index));
            delegator->Release();
        }
    }
    PropUnLock();
}

// The sender may be an outer object that the base class does not know as a port. It is mapped to
// the matching inputs first, and the base then runs once for each with that port as the sender.
HRESULT CKQBaseDelegatingImageOperEx::OnSetInputAliases(IUnknown* sender, const CKQSpan& span,
                                                        IKQEnumGraphDataAliases* aliases)
{
    if (!aliases)
        return E_POINTER;
    std::vector<CKQPortIn*> ports;
    MapInputToAliasEntries(sender, ports);
    for (CKQPortIn* port : ports) {
        // All the ports share one enumerator, so it is rewound before each of them; otherwise a
        // second port could start where the first one stopped.
        aliases->Reset();
        CKQBaseImageOperEx::OnSetInputAliases(static_cast<IKQMediaPort*>(port), span, aliases);
        port->Release();
    }
    return S_OK;
}

// ---------------------------------------------------------------- the pass-through operator

CKQNullImageOperEx::CKQNullImageOperEx()
{
    CreateInputPort(L"PortIn", 1, 0, nullptr);
    CreateOutputPort(L"PortOut", 1, 0, nullptr);
}

HRESULT CKQNullImageOperEx::CreateInstance(IUnknown** out)
{
    if (!out)
        return E_POINTER;
    auto* oper = new (std::nothrow) CKQNullImageOperEx;
    *out = oper ? oper->GetControllingUnknown() : nullptr;
    return oper ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKQNullImageOperEx::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_KQNullImageOper;
    return S_OK;
}

HRESULT CKQNullImageOperEx::OnGenerateStateAliases(CKQDataAliasArray& aliases)
{
    // The operator has no state that changes the picture, so it contributes no alias of its own.
    aliases.RemoveAllAliases();
    return S_OK;
}

HRESULT CKQNullImageOperEx::OnRequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    // The lock covers just the fetching of the port. The counted reference keeps the port alive
    // while the request runs upstream without the lock.
    PropLock();
    CKQPortIn* port = GetInputPortReference(0);
    PropUnLock();
    if (!port)
        return S_FALSE;
    const HRESULT hr = port->RequestData(nullptr, param, data);
    port->Release();
    return hr;
}

HRESULT CKQNullImageOperEx::OnGenerateOutputAliases(const CKQSpan& span)
{
    // The span is emptied before the copy, so old aliases do not mix with the new ones. Without
    // inputs it simply stays empty.
    m_outputAliases.ClearAliases(span);
    if (!m_inputAliases.empty())
        m_inputAliases[0].aliases.GetAliases(span, m_outputAliases);
    return S_OK;
}

// ---------------------------------------------------------------- bounds

HRESULT CKQBounds::CreateInstance(float width, float height, float x, float y, CKQBounds** out)
{
    if (!out)
        return E_POINTER;
    *out = new (std::nothrow) CKQBounds(width, height, x, y);
    return *out ? S_OK : E_OUTOFMEMORY;
}

void CKQBounds::DeleteInstance(CKQBounds* bounds)
{
    delete bounds;
}

STDMETHODIMP CKQBounds::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IKQBounds) {
        *ppv = static_cast<IKQBounds*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CKQBounds::GetSize(float* width, float* height)
{
    // Both pointers are checked before either is written, so a failing call leaves no half result.
    if (!width || !height)
        return E_POINTER;
    *width = m_width;
    *height = m_height;
    return S_OK;
}

STDMETHODIMP CKQBounds::GetPos(float* x, float* y)
{
    if (!x || !y)
        return E_POINTER;
    *x = m_x;
    *y = m_y;
    return S_OK;
}

HRESULT CKQBounds::SetSize(float width, float height)
{
    m_width = width;
    m_height = height;
    return S_OK;
}

HRESULT CKQBounds::SetPos(float x, float y)
{
    m_x = x;
    m_y = y;
    return S_OK;
}
