/*
 * Implements the operators of the graph, in one family that keeps its ports in arrays and another,
 * the filters, that holds one input and one output. Ports are created with the operator itself as
 * their sink or source, and are terminated before being released. The array family stores a port
 * as it creates it, while the filter family hands it to the caller, and CreateInOutPorts does the
 * storing. The QueryInterface overrides try one base after another, and LockSection and
 * UnlockSection wrap a critical section owned by the object.
 */
#include "corbel/operator.h"

#include "corbel/auto_lock.h"

// ---- CKQBaseOperator00 ---------------------------------------------------------

CKQBaseOperator00::CKQBaseOperator00(const CKQBaseOperator00& other) : CKQBaseMediaNode(other)
{
    // Each operator frees its own name in the destructor, so the copy needs a string of its own;
    // sharing the pointer would free it twice.
    if (other.m_bstrName)
        m_bstrName = SysAllocString(other.m_bstrName);
}

CKQBaseOperator00::~CKQBaseOperator00()
{
    // SysFreeString accepts null, so an operator without a name needs no test.
    SysFreeString(m_bstrName);
}

void CKQBaseOperator00::SetName(const wchar_t* name)
{
    // An empty name is stored as null, so there is just one way of having no name.
    if (!name || !*name) {
        SysFreeString(m_bstrName);
        m_bstrName = nullptr;
    } else if (m_bstrName) {
        SysReAllocString(&m_bstrName, name);
    } else {
        m_bstrName = SysAllocString(name);
    }
}

// ---- CKQBaseOperator -----------------------------------------------------------

namespace {

// The array holds void pointers, so Port must be exactly the type that was stored. Null slots are
// skipped. Terminate comes before Release because the release may destroy the port.
template <class Port> void TerminateAll(CKQPtrArray& ports)
{
    for (int i = 0; i < ports.GetSize(); ++i) {
        if (auto* port = static_cast<Port*>(ports[i])) {
            port->Terminate();
            port->Release();
        }
    }
    ports.RemoveAll();
}

// The port information every new port of an operator starts from.
tagKQMEDIAPORTINFO PortInfo(const wchar_t* name, ULONG dataType, DWORD direction)
{
    tagKQMEDIAPORTINFO info;
    if (name)
        info.strName = name;
    info.dwDataType = dataType;
    info.dwFlags = direction;
    return info;
}

// With two ports, index 2 or higher goes to SetAtGrow and index 1 to InsertAt. No reference is
// added: on success the array owns the caller's one, which the operator's destructor later
// releases. On failure it stays with the caller.
HRESULT InsertPortAt(CKQPtrArray& ports, ULONG index, void* port)
{
    bool done;
    if (index >= static_cast<ULONG>(ports.GetSize()))
        done = ports.SetAtGrow(static_cast<int>(index), port);
    else
        done = ports.InsertAt(static_cast<int>(index), port);
    return done ? S_OK : E_OUTOFMEMORY;
}

} // namespace

CKQBaseOperator::~CKQBaseOperator()
{
    TerminateAll<CKQPortIn>(m_aInputs);
    TerminateAll<CKQPortOut>(m_aOutputs);
}

// The pointer is borrowed from the array without a new reference. An index past the end gives
// null.
CKQPortIn* CKQBaseOperator::GetInputPort(ULONG index) const
{
    if (index >= static_cast<ULONG>(m_aInputs.GetSize()))
        return nullptr;
    return static_cast<CKQPortIn*>(m_aInputs[static_cast<int>(index)]);
}

CKQPortOut* CKQBaseOperator::GetOutputPort(ULONG index) const
{
    if (index >= static_cast<ULONG>(m_aOutputs.GetSize()))
        return nullptr;
    return static_cast<CKQPortOut*>(m_aOutputs[static_cast<int>(index)]);
}

// Creates an input port that reports to this operator through IKQNotify and appends it to the
// array. The array keeps the creation reference, so the pointer in `out` is borrowed and the
// caller must not release it.
HRESULT CKQBaseOperator::CreatePortIn(const wchar_t* name, ULONG dataType, CKQPortIn** out)
{
    if (out)
        *out = nullptr;
    tagKQMEDIAPORTINFO info = PortInfo(name, dataType, KQPORT_INPUT);
    CKQPortIn* port = nullptr;
    HRESULT hr = CKQPortIn::CreateInstance(static_cast<IKQNotify*>(this), &info, &port);
    if (FAILED(hr))
        return hr;
    // A port that could not be stored would have no owner, so it is shut down and released here,
    // and `out` remains null.
    if (!m_aInputs.Add(port)) {
        port->Terminate();
        port->Release();
        return E_OUTOFMEMORY;
    }
    if (out)
        *out = port;
    return hr;
}

HRESULT CKQBaseOperator::CreatePortOut(const wchar_t* name, ULONG dataType, CKQPortOut** out)
{
    if (out)
        *out = nullptr;
    tagKQMEDIAPORTINFO info = PortInfo(name, dataType, KQPORT_OUTPUT);
    CKQPortOut* port = nullptr;
    HRESULT hr = CKQPortOut::CreateInstance(static_cast<IKQRequestData*>(this), &info, &port);
    if (FAILED(hr))
        return hr;
    if (!m_aOutputs.Add(port)) {
        port->Terminate();
        port->Release();
        return E_OUTOFMEMORY;
    }
    if (out)
        *out = port;
    return hr;
}

HRESULT CKQBaseOperator::InsertInputPortAt(ULONG index, CKQPortIn* port)
{
    return InsertPortAt(m_aInputs, index, port);
}

HRESULT CKQBaseOperator::InsertOutputPortAt(ULONG index, CKQPortOut* port)
{
    return InsertPortAt(m_aOutputs, index, port);
}

// Only the slot is removed, without Terminate or Release. A caller should get the port first and
// take over its reference. An index out of range is ignored.
void CKQBaseOperator::RemoveInputPortAt(ULONG index)
{
    if (index < static_cast<ULONG>(m_aInputs.GetSize()))
        m_aInputs.RemoveAt(static_cast<int>(index));
}

void CKQBaseOperator::RemoveOutputPortAt(ULONG index)
{
    if (index < static_cast<ULONG>(m_aOutputs.GetSize()))
        m_aOutputs.RemoveAt(static_cast<int>(index));
}

// ---- CKQLeanOperator -----------------------------------------------------------

CKQLeanOperator::~CKQLeanOperator()
{
    DeleteCriticalSection(&m_cs);
}

STDMETHODIMP CKQLeanOperator::QueryInterface(REFIID riid, void** ppv)
{
    // Only E_NOINTERFACE passes the question on to the next base; success or another error is
    // final.
    HRESULT hr = CKQBaseMediaNode::QueryInterface(riid, ppv);
    if (hr != E_NOINTERFACE)
        return hr;
    return CKQCOMObject::QueryInterface(riid, ppv);
}

STDMETHODIMP CKQLeanOperator::LockSection()
{
    // A critical section can be entered again by the thread that holds it, but each LockSection
    // needs its own UnlockSection.
    EnterCriticalSection(&m_cs);
    return S_OK;
}

STDMETHODIMP CKQLeanOperator::UnlockSection()
{
    LeaveCriticalSection(&m_cs);
    return S_OK;
}

// ---- CKQBaseFilterOperator -----------------------------------------------------

CKQBaseFilterOperator::CKQBaseFilterOperator(const CKQBaseFilterOperator& other)
    : CKQBaseOperator00(other), CKQBaseTimeBasedObject(other), m_dwFlags(other.m_dwFlags)
{
    // A lock cannot be copied, so the new object sets up its own. Name, time data and flags come
    // from `other`, but its ports are not taken over here.
    InitializeCriticalSection(&m_cs);
}

CKQBaseFilterOperator::~CKQBaseFilterOperator()
{
    // The ports go before the critical section is deleted, so a call back into the operator during
    // Terminate would still find a valid lock.
    if (m_pInput) {
        m_pInput->Terminate();
        m_pInput->Release();
        m_pInput = nullptr;
    }
    if (m_pOutput) {
        m_pOutput->Terminate();
        m_pOutput->Release();
        m_pOutput = nullptr;
    }
    DeleteCriticalSection(&m_cs);
}

STDMETHODIMP CKQBaseFilterOperator::QueryInterface(REFIID riid, void** ppv)
{
    HRESULT hr = CKQBaseTimeBasedObject::QueryInterface(riid, ppv);
    if (hr != E_NOINTERFACE)
        return hr;
    return CKQBaseMediaNode::QueryInterface(riid, ppv);
}

STDMETHODIMP CKQBaseFilterOperator::LockSection()
{
    EnterCriticalSection(&m_cs);
    return S_OK;
}

STDMETHODIMP CKQBaseFilterOperator::UnlockSection()
{
    LeaveCriticalSection(&m_cs);
    return S_OK;
}

STDMETHODIMP CKQBaseFilterOperator::SetDefaults()
{
    CKQAutoLock lock(GetCriticalSection());
    SetFlags(0);
    return S_OK;
}

CKQPortIn* CKQBaseFilterOperator::GetInputPort(ULONG index) const
{
    // The count decides whether the port is visible, and every index within it yields the same
    // single port, borrowed without a reference.
    return index < GetNumInputPorts() ? m_pInput : nullptr;
}

CKQPortOut* CKQBaseFilterOperator::GetOutputPort(ULONG index) const
{
    return index < GetNumOutputPorts() ? m_pOutput : nullptr;
}

// Unlike the version in CKQBaseOperator, this one does not store the port. The reference belongs
// to the caller, as CreateInOutPorts shows by keeping it in m_pInput.
HRESULT CKQBaseFilterOperator::CreatePortIn(const wchar_t* name, ULONG dataType, CKQPortIn** out)
{
    if (out)
        *out = nullptr;
    tagKQMEDIAPORTINFO info = PortInfo(name, dataType, KQPORT_INPUT);
    return CKQPortIn::CreateInstance(static_cast<IKQNotify*>(this), &info, out);
}

HRESULT CKQBaseFilterOperator::CreatePortOut(const wchar_t* name, ULONG dataType, CKQPortOut** out)
{
    if (out)
        *out = nullptr;
    tagKQMEDIAPORTINFO info = PortInfo(name, dataType, KQPORT_OUTPUT);
    return CKQPortOut::CreateInstance(static_cast<IKQRequestData*>(this), &info, out);
}

HRESULT CKQBaseFilterOperator::CreateInOutPorts(const wchar_t* inName, const wchar_t* outName, ULONG dataType)
{
    CKQPortIn* input = nullptr;
    HRESULT hr = CreatePortIn(inName, dataType, &input);
    if (FAILED(hr))
        return hr;
    // The old port is given up only after its replacement exists, so a failed creation leaves it
    // in place. If creating the output fails, the new input is kept along with the previous
    // output.
    if (m_pInput) {
        m_pInput->Terminate();
        m_pInput->Release();
    }
    m_pInput = input;
    CKQPortOut* output = nullptr;
    hr = CreatePortOut(outName, dataType, &output);
    if (FAILED(hr))
        return hr;
    if (m_pOutput) {
        m_pOutput->Terminate();
        m_pOutput->Release();
    }
    m_pOutput = output;
    return S_OK;
}

// ---- CKQLeanFilterOperator -----------------------------------------------------

STDMETHODIMP CKQLeanFilterOperator::QueryInterface(REFIID riid, void** ppv)
{
    // The filter's bases are asked first, time-based object and then media node, and CKQCOMObject
    // only when both answer E_NOINTERFACE.
    HRESULT hr = CKQBaseFilterOperator::QueryInterface(riid, ppv);
    if (hr != E_NOINTERFACE)
        return hr;
    return CKQCOMObject::QueryInterface(riid, ppv);
}
