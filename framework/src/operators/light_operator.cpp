// The light operator: a media node on one critical section.
#include <pendra/filter_oper.h>

#include "operators/node_info.h"

#include <corbel/auto_lock.h>
#include <corbel/enum_unknowns.h>
#include <corbel/stream_helper.h>

#include <algorithm>
#include <cwchar>

CKQLightOperator::CKQLightOperator()
{
    InitializeCriticalSection(&m_cs);
}

CKQLightOperator::~CKQLightOperator()
{
    if (m_pContent)
        m_pContent->Release();
    for (CKQPortIn* port : m_aInputs) {
        if (port) {
            port->Terminate();
            port->Release();
        }
    }
    for (CKQPortOut* port : m_aOutputs) {
        if (port) {
            port->Terminate();
            port->Release();
        }
    }
    DeleteCriticalSection(&m_cs);
}

STDMETHODIMP CKQLightOperator::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    IUnknown* face = nullptr;
    if (riid == IID_IUnknown || riid == IID_IKQMediaNode)
        face = static_cast<IKQMediaNode*>(this);
    else if (riid == IID_IKQRequestData)
        face = static_cast<IKQRequestData*>(this);
    else if (riid == IID_IKQNotify)
        face = static_cast<IKQNotify*>(this);
    else if (riid == IID_IKQTimeSpan)
        face = static_cast<IKQTimeSpan*>(this);
    else if (riid == IID_IKQEditBrace)
        face = static_cast<IKQEditBrace*>(this);
    else if (riid == IID_IKQLock)
        face = static_cast<IKQLock*>(this);
    else if (riid == IID_IPersist || riid == IID_IPersistStream)
        face = static_cast<IPersistStream*>(this);
    else if (riid == IID_IKQChild)
        face = static_cast<IKQChild*>(this);
    else if (riid == IID_IKQGenericEvent)
        face = static_cast<IKQGenericEvent*>(this);
    else if (riid == IID_IKQContentAccessor)
        face = static_cast<IKQContentAccessor*>(this);
    if (!face) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    face->AddRef();
    *ppv = face;
    return S_OK;
}

HRESULT CKQLightOperator::OnLock()
{
    EnterCriticalSection(&m_cs);
    return S_OK;
}

HRESULT CKQLightOperator::OnUnlock()
{
    LeaveCriticalSection(&m_cs);
    return S_OK;
}

void CKQLightOperator::SetName(const wchar_t* name)
{
    CKQAutoLock lock(&m_cs);
    m_strName = name ? name : L"";
}

// ---------------------------------------------------------------- ports

HRESULT CKQLightOperator::CreatePortIn(ULONG index, const wchar_t* name, ULONG flags)
{
    if (index > GetNumInputPortsLocked())
        return E_INVALIDARG;
    tagKQMEDIAPORTINFO info;
    if (name)
        info.strName = name;
    info.dwFlags = flags;
    CKQPortIn* port = nullptr;
    CKQPortIn::CreateInstance(static_cast<IKQNotify*>(this), &info, &port);
    if (!port)
        return E_OUTOFMEMORY;
    CKQAutoLock lock(&m_cs);
    m_aInputs.insert(m_aInputs.begin() + std::min<size_t>(index, m_aInputs.size()), port);
    return S_OK;
}

HRESULT CKQLightOperator::CreatePortOut(ULONG index, const wchar_t* name, ULONG flags)
{
    if (index > GetNumOutputPortsLocked())
        return E_INVALIDARG;
    tagKQMEDIAPORTINFO info;
    if (name)
        info.strName = name;
    info.dwFlags = flags;
    CKQPortOut* port = nullptr;
    CKQPortOut::CreateInstance(static_cast<IKQRequestData*>(this), &info, &port);
    if (!port)
        return E_OUTOFMEMORY;
    CKQAutoLock lock(&m_cs);
    m_aOutputs.insert(m_aOutputs.begin() + std::min<size_t>(index, m_aOutputs.size()), port);
    return S_OK;
}

ULONG CKQLightOperator::GetNumInputPortsLocked()
{
    CKQAutoLock lock(&m_cs);
    return static_cast<ULONG>(m_aInputs.size());
}

ULONG CKQLightOperator::GetNumOutputPortsLocked()
{
    CKQAutoLock lock(&m_cs);
    return static_cast<ULONG>(m_aOutputs.size());
}

CKQPortIn* CKQLightOperator::GetPortIn(ULONG index)
{
    CKQAutoLock lock(&m_cs);
    return index < m_aInputs.size() ? m_aInputs[index] : nullptr;
}

CKQPortOut* CKQLightOperator::GetPortOut(ULONG index)
{
    CKQAutoLock lock(&m_cs);
    return index < m_aOutputs.size() ? m_aOutputs[index] : nullptr;
}

HRESULT CKQLightOperator::OnGetInfo(tagKQMEDIANODEINFO* info)
{
    if (!info)
        return E_POINTER;
    CKQAutoLock lock(&m_cs);
    KQFillNodeInfo(info, m_strName, m_aInputs.size(), m_aOutputs.size());
    return S_OK;
}

HRESULT CKQLightOperator::OnFindPort(const wchar_t* name, REFIID riid, void** out)
{
    if (!name || !out)
        return E_POINTER;
    *out = nullptr;
    CKQBasePort* found = nullptr;
    {
        CKQAutoLock lock(&m_cs);
        auto match = [&](CKQBasePort* port) {
            tagKQMEDIAPORTINFO info;
            return port && SUCCEEDED(port->GetInfo(&info)) && info.strName == name;
        };
        for (CKQPortIn* port : m_aInputs)
            if (!found && match(port))
                found = port;
        for (CKQPortOut* port : m_aOutputs)
            if (!found && match(port))
                found = port;
        if (found)
            found->AddRef();
    }
    if (!found)
        return E_FAIL;
    const HRESULT hr = found->QueryInterface(riid, out);
    found->Release();
    return hr;
}

HRESULT CKQLightOperator::OnEnumPorts(ULONG flags, REFIID riid, IEnumUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CKQEnumUnknowns* enumerator = nullptr;
    const HRESULT hr = CKQEnumUnknowns::CreateInstance(riid, &enumerator);
    if (FAILED(hr))
        return hr;
    {
        CKQAutoLock lock(&m_cs);
        if (flags & KQPORT_INPUT)
            for (CKQPortIn* port : m_aInputs)
                if (port)
                    enumerator->AppendUnknown(static_cast<IKQMediaPort*>(port));
        if (flags & KQPORT_OUTPUT)
            for (CKQPortOut* port : m_aOutputs)
                if (port)
                    enumerator->AppendUnknown(static_cast<IKQMediaPort*>(port));
    }
    *out = enumerator;
    return S_OK;
}

HRESULT CKQLightOperator::OnInitialize(void* data)
{
    return data ? E_POINTER : S_OK;
}

HRESULT CKQLightOperator::OnGetOwner(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    CKQAutoLock lock(&m_cs);
    *out = nullptr;
    return m_pOwner ? m_pOwner->QueryInterface(riid, out) : S_FALSE;
}

HRESULT CKQLightOperator::OnSetOwner(IUnknown* owner)
{
    CKQAutoLock lock(&m_cs);
    m_pOwner = owner;
    return S_OK;
}

HRESULT CKQLightOperator::OnRequestData(IUnknown*, tagKQGRAPHPARAM*, tagKQGRAPHDATA*)
{
    return S_OK;
}

HRESULT CKQLightOperator::OnNotify(IUnknown*, tagKQGRAPHNOTIFICATION*)
{
    return S_OK;
}

// ---------------------------------------------------------------- time span

HRESULT CKQLightOperator::OnGetStart(double* start)
{
    if (!start)
        return E_POINTER;
    CKQAutoLock lock(&m_cs);
    *start = m_span.GetStart().GetSeconds();
    return S_OK;
}

HRESULT CKQLightOperator::OnGetDuration(double* duration)
{
    if (!duration)
        return E_POINTER;
    CKQAutoLock lock(&m_cs);
    *duration = std::max(0.0, m_span.GetStop().GetSeconds() - m_span.GetStart().GetSeconds());
    return S_OK;
}

HRESULT CKQLightOperator::OnSetStart(double start)
{
    CKQAutoLock lock(&m_cs);
    if (m_span.GetStart() == CKQTime(start))
        return S_FALSE;
    const double delta = start - m_span.GetStart().GetSeconds();
    m_span.GetStart().SetSeconds(start);
    m_span.GetStop().SetSeconds(m_span.GetStop().GetSeconds() + delta);
    m_bDirty = true;
    return S_OK;
}

HRESULT CKQLightOperator::OnSetDuration(double duration)
{
    CKQAutoLock lock(&m_cs);
    const double current = std::max(0.0, m_span.GetStop().GetSeconds() - m_span.GetStart().GetSeconds());
    if (CKQTime(current) == CKQTime(duration))
        return S_FALSE;
    m_span.GetStop().SetSeconds(m_span.GetStart().GetSeconds() + duration);
    m_bDirty = true;
    return S_OK;
}

// ---------------------------------------------------------------- edit braces

HRESULT CKQLightOperator::OnGetNumEditBraces(ULONG* count)
{
    return m_braces.CKQComponentEx::OnGetNumEditBraces(count);
}

ULONG CKQLightOperator::OnGetEditBraceModes()
{
    return m_braces.CKQComponentEx::OnGetEditBraceModes();
}

HRESULT CKQLightOperator::OnOpenEditBrace(ULONG mode)
{
    return m_braces.CKQComponentEx::OnOpenEditBrace(mode);
}

HRESULT CKQLightOperator::OnCloseEditBrace()
{
    // No pending invalidation is kept here, so closing only pops.
    return m_braces.CKQComponentEx::OnCloseEditBrace();
}

// ---------------------------------------------------------------- persistence

STDMETHODIMP CKQLightOperator::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = GUID_NULL;
    return S_OK;
}

STDMETHODIMP CKQLightOperator::IsDirty()
{
    CKQAutoLock lock(&m_cs);
    return m_bDirty ? S_OK : S_FALSE;
}

HRESULT CKQLightOperator::OnSave(IStream* stream, BOOL clearDirty)
{
    if (!stream)
        return E_POINTER;
    CKQAutoLock lock(&m_cs);
    KQStreamHelper helper(stream);
    HRESULT hr = helper.ChunkWriteOpen(KQCHUNK_KQOP, KQVERSION_0100);
    if (SUCCEEDED(hr))
        hr = helper.PutDouble(m_span.GetStart().GetSeconds());
    if (SUCCEEDED(hr))
        hr = helper.PutDouble(m_span.GetStop().GetSeconds());
    if (SUCCEEDED(hr))
        hr = helper.ChunkWriteClose();
    if (FAILED(hr))
        return hr;
    if (clearDirty)
        m_bDirty = false;
    return S_OK;
}

HRESULT CKQLightOperator::OnLoad(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    CKQAutoLock lock(&m_cs);
    KQStreamHelper helper(stream);
    ULONG version = 0;
    HRESULT hr = helper.ChunkReadOpen(KQCHUNK_KQOP, &version);
    if (FAILED(hr))
        return hr;
    double start = 0.0;
    double stop = 0.0;
    helper.GetDouble(&start);
    hr = helper.GetDouble(&stop);
    const HRESULT closed = helper.ChunkReadClose();
    if (FAILED(hr) || FAILED(hr = closed))
        return hr;
    if (m_span.GetStart().GetSeconds() != start || m_span.GetStop().GetSeconds() != stop) {
        m_span.GetStart().SetSeconds(start);
        m_span.GetStop().SetSeconds(stop);
        m_bDirty = true;
    }
    return S_OK;
}

HRESULT CKQLightOperator::OnGetSizeMax(ULARGE_INTEGER* size)
{
    if (!size)
        return E_POINTER;
    size->QuadPart = KQLIGHTOP_SIZE;
    return S_OK;
}

// ---------------------------------------------------------------- content

STDMETHODIMP CKQLightOperator::HandleEvent(REFGUID event, void* data)
{
    if (event == KQEVENT_ContentAttach) {
        if (!data)
            return E_POINTER;
        auto* content = static_cast<IUnknown*>(data);
        content->AddRef();
        CKQAutoLock lock(&m_cs);
        if (m_pContent)
            m_pContent->Release();
        m_pContent = content;
    } else if (event == KQEVENT_ContentDetach) {
        CKQAutoLock lock(&m_cs);
        if (m_pContent)
            m_pContent->Release();
        m_pContent = nullptr;
    }
    return S_OK;
}

STDMETHODIMP CKQLightOperator::GetContent(REFIID riid, void** out)
{
    IUnknown* content = nullptr;
    {
        CKQAutoLock lock(&m_cs);
        content = m_pContent;
        if (content)
            content->AddRef();
    }
    if (!content)
        return E_FAIL;
    const HRESULT hr = content->QueryInterface(riid, out);
    content->Release();
    return hr;
}
