// The operator as a graph node: its ordered ports, the media-node faces,
// the effect type record and the defaults derived operators replace.
#include <pendra/base_oper.h>

#include "operators/node_info.h"
#include "operators/proxy_graph.h"

#include <corbel/auto_lock.h>
#include <corbel/enum_unknowns.h>
#include <corbel/graph_connections.h>
#include <corbel/property_frame.h>

#include <platform/property_pages.h>
#include <platform/variant.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace {

constexpr DISPID kOnPropertiesDispid = 10000;
// "Render" takes its DISPID from its place in the table, as automation
// tables without explicit identifiers do: second row, one level below the root.
constexpr DISPID kRenderDispid = 0x00010002;
constexpr DISPID kRenderFrameDispid = 1009;
constexpr DISPID kCurrentFrameTimeDispid = 1010;

// Both two-argument methods share this list. Their handlers read dblVal without looking at vt, so
// the entries must go on declaring VT_R8 for each argument.
const VARTYPE kTwoDoubles[] = {VT_R8, VT_R8};

// The frame's answer is the user's; automation sees no result.
HRESULT DispatchOnProperties(COleComponentEx& self, const VARIANT*, UINT, VARIANT&)
{
    // The cast holds because these handlers are listed only in the table of CBaseOper; an entry
    // for another class cannot reuse them.
    static_cast<CBaseOper&>(self).OnProperties();
    return S_OK;
}
HRESULT DispatchRender(COleComponentEx& self, const VARIANT*, UINT, VARIANT& result)
{
    // The operator's own HRESULT travels inside the result as a VT_ERROR, while the handler
    // returns S_OK for the call. With the default OnRender, a script call succeeds and its result
    // carries E_NOTIMPL.
    result.vt = VT_ERROR;
    result.scode = static_cast<CBaseOper&>(self).Render();
    return S_OK;
}
HRESULT DispatchRenderFrame(COleComponentEx& self, const VARIANT* args, UINT, VARIANT& result)
{
    result.vt = VT_ERROR;
    result.scode = static_cast<CBaseOper&>(self).RenderFrameXXX(args[0].dblVal, args[1].dblVal);
    return S_OK;
}
HRESULT DispatchCurrentFrameTime(COleComponentEx& self, const VARIANT* args, UINT, VARIANT& result)
{
    result.vt = VT_ERROR;
    result.scode = static_cast<CBaseOper&>(self).CurrentFrameTime(args[0].dblVal, args[1].dblVal);
    return S_OK;
}

// A port's information, or false when it cannot be read.
bool ReadInfo(CKQBasePort* port, tagKQMEDIAPORTINFO& info)
{
    // A null port counts as unreadable, so the list scans below pass over empty entries instead of
    // dereferencing them.
    return port && SUCCEEDED(port->GetInfo(&info));
}

// The unnamed pointer is never read. Its type alone picks the overload, which lets the InsertPort
// template create either kind: inputs are wired to the notify face, outputs to the request face.
HRESULT CreatePort(CBaseOper& oper, CKQPortIn*, tagKQMEDIAPORTINFO* info, CKQPortIn** out)
{
    return CKQPortIn::CreateInstance(oper.GetNotifyFace(), info, out);
}
HRESULT CreatePort(CBaseOper& oper, CKQPortOut*, tagKQMEDIAPORTINFO* info, CKQPortOut** out)
{
    return CKQPortOut::CreateInstance(oper.GetRequestFace(), info, out);
}

// Gives the position just past the last port without KQPORT_MANAGED, or 0 if there is none. For
// the flags unmanaged, unmanaged, managed, the scan from the back skips index 2, stops at index 1
// and returns 2. It takes no lock, so the caller must hold one.
template <class Port> ULONG NextUnmanaged(const std::vector<Port*>& list)
{
    // The test reads i before decrementing it, so the unsigned counter stops at zero and an empty
    // list never enters the loop.
    for (size_t i = list.size(); i-- > 0;) {
        tagKQMEDIAPORTINFO info;
        if (ReadInfo(list[i], info) && !(info.dwFlags & KQPORT_MANAGED))
            return static_cast<ULONG>(i + 1);
    }
    return 0;
}

// The first match in port order wins; a later port with an equal name cannot be reached by name.
// Callers compare the answer with KQPORT_NOTFOUND before using it as an index.
template <class Port> ULONG FindByName(const std::vector<Port*>& list, const wchar_t* name)
{
    for (size_t i = 0; i < list.size(); ++i) {
        tagKQMEDIAPORTINFO info;
        if (ReadInfo(list[i], info) && KQSamePortName(info.strName, name))
            return static_cast<ULONG>(i);
    }
    return KQPORT_NOTFOUND;
}

template <class Port> ULONG CountMatching(const std::vector<Port*>& list, ULONG typeMask, ULONG flagMask)
{
    ULONG count = 0;
    for (Port* port : list) {
        tagKQMEDIAPORTINFO info;
        if (!ReadInfo(port, info))
            continue;
        // A port must have all bits of the mask, not just one: with typeMask 3, a port of type 1
        // gives 1 & 3 = 1 and is not counted. An all-ones mask accepts any type, and a zero mask
        // does so too because 0 == 0.
        const bool typeOk = typeMask == 0xFFFFFFFFu || (info.dwDataType & typeMask) == typeMask;
        if (typeOk && (info.dwFlags & flagMask) == flagMask)
            ++count;
    }
    return count;
}

template <class Port> bool IsProxy(const std::vector<Port*>& list, ULONG index)
{
    tagKQMEDIAPORTINFO info;
    // An index past the end answers false rather than failing, so callers may ask without checking
    // the count first.
    return index < list.size() && ReadInfo(list[index], info) && (info.dwFlags & KQPORT_PROXY);
}

} // namespace

// clang-format off
const KQ_DISPATCH_ENTRY CBaseOper::m_aKqPropertyEntries[] = {
    KQ_DISP_METHOD(kOnPropertiesDispid, L"OnProperties", VT_EMPTY, DispatchOnProperties, nullptr, 0),
    KQ_DISP_METHOD(kRenderDispid, L"Render", VT_ERROR, DispatchRender, nullptr, 0),
    KQ_DISP_METHOD(kRenderFrameDispid, L"RenderFrame", VT_ERROR, DispatchRenderFrame, kTwoDoubles, 2),
    KQ_DISP_METHOD(kCurrentFrameTimeDispid, L"CurrentFrameTime", VT_ERROR, DispatchCurrentFrameTime, kTwoDoubles, 2),
    KQ_DISP_END(),
};
// clang-format on
KQ_IMPLEMENT_PROPERTIES_MAP(CBaseOper, COleComponentEx::GetThisKqPropertiesMap)

KQ_BEGIN_INTERFACE_MAP(CBaseOper, COleComponentEx)
KQ_END_INTERFACE_MAP()

// The faces of deriving classes' maps first, then the operator's, then the
// component's.
STDMETHODIMP CBaseOper::QueryInterface(REFIID riid, void** ppv)
{
    // The lookup has three stages: the interface maps, the embedded faces below, then the
    // component. Only E_NOINTERFACE moves on from the first stage; any other result, success or
    // failure, is final.
    if (!ppv)
        return E_POINTER;
    const HRESULT hr = CKQCOMObject::QueryInterface(riid, ppv);
    if (hr != E_NOINTERFACE)
        return hr;
    IUnknown* face = nullptr;
    // Three identifiers share one face, so its method table has to serve callers of each of them.
    if (riid == IID_IKQMediaNodeOld || riid == IID_IKQMediaNode || riid == IID_IKQMediaNodeEx)
        face = &m_xMediaNode;
    else if (riid == IID_IKQPropertyProxyPorts)
        face = &m_xPropertyProxyPorts;
    else if (riid == IID_IKQNotify)
        face = &m_xNotify;
    else if (riid == IID_IKQRequestData)
        face = &m_xRequestData;
    else if (riid == IID_IMFClone)
        face = &m_xClone;
    else if (riid == IID_IKqCapabilities)
        face = &m_xCapabilities;
    else if (riid == IID_IKqGetEffectType)
        face = &m_xGetEffectType;
    else if (riid == IID_IMFTimeSpanTransformation)
        face = &m_xTimeSpanTransformation;
    else if (riid == IID_IKqNotifySink)
        face = &m_xPropNotifySink;
    else if (riid == IID_IKQRenderFrame)
        face = &m_xRenderFrame;
    else if (riid == IID_ICompareAliases)
        face = &m_xCompareAliases;
    if (!face)
        return COleComponentEx::QueryInterface(riid, ppv);
    // The reference is counted on the operator, because the faces are members and live exactly as
    // long as it does.
    AddRef();
    *ppv = face;
    return S_OK;
}

// ---------------------------------------------------------------- life cycle

CBaseOper::CBaseOper()
{
    m_ExprType.ulMode = 1;
    m_ExprType.ulFlags = 1;
}

// Copies the times, names, dirty state and effect type, but no ports: the base is
// default-constructed and nothing here walks the source's lists. The const_cast is needed because
// the getters are not const.
CBaseOper::CBaseOper(const CBaseOper& other) : COleComponentEx()
{
    auto& source = const_cast<CBaseOper&>(other);
    m_dStart = source.GetStartTime();
    m_dDuration = source.GetDuration();
    SetDirtyState(source.OnIsDirty() == S_OK);
    m_strNodeName = other.m_strNodeName;
    m_strStgPath = other.m_strStgPath;
    m_strPresetName = other.m_strPresetName;
    m_ExprType = other.m_ExprType;
    // The record was copied bit by bit, so pValue still refers to the source's data. A path is
    // pointed at this object's own string, which must already be assigned; an interface gets its
    // own reference, since both destructors will release one.
    if (m_ExprType.ulKind == KQEXPRTYPE_KIND_PATH)
        m_ExprType.pValue = const_cast<wchar_t*>(static_cast<const wchar_t*>(m_strStgPath));
    else if (KQExprTypeHoldsInterface(m_ExprType) && m_ExprType.pValue)
        static_cast<IUnknown*>(m_ExprType.pValue)->AddRef();
}

CBaseOper::~CBaseOper()
{
    // Ports go from the back without notifying the parent. Each pass removes one entry, even a
    // null one for which DeletePort reports E_FAIL, so the loop ends. Derived parts are already
    // destroyed here, so virtual hooks resolve to this class's versions and not to a derived
    // override.
    while (!m_aInputs.empty())
        DeletePortIn(static_cast<ULONG>(m_aInputs.size() - 1), FALSE);
    while (!m_aOutputs.empty())
        DeletePortOut(static_cast<ULONG>(m_aOutputs.size() - 1), FALSE);
    // The proxy graph outlives the ports because DeletePort calls RemoveProxyBinding for each
    // proxy port; deleting it earlier would have those calls run after the graph is gone.
    delete m_pProxyGraph;
    m_pProxyGraph = nullptr;
    if (KQExprTypeHoldsInterface(m_ExprType) && m_ExprType.pValue)
        static_cast<IUnknown*>(m_ExprType.pValue)->Release();
    m_ExprType.pValue = nullptr;
}

void CBaseOper::OnFinalRelease()
{
    COleComponentEx::OnFinalRelease();
}

const GUID* CBaseOper::GetPropPageIDs(ULONG& count)
{
    // The count is cleared along with the null return, so a caller looping over the identifiers
    // does nothing.
    count = 0;
    return nullptr;
}

// ---------------------------------------------------------------- lookup

ULONG CBaseOper::GetNumInputPorts()
{
    CKQAutoLock lock(GetLock());
    return static_cast<ULONG>(m_aInputs.size());
}

ULONG CBaseOper::GetNumOutputPorts()
{
    CKQAutoLock lock(GetLock());
    return static_cast<ULONG>(m_aOutputs.size());
}

ULONG CBaseOper::GetNumInputPorts(ULONG typeMask, ULONG flagMask)
{
    CKQAutoLock lock(GetLock());
    return CountMatching(m_aInputs, typeMask, flagMask);
}

ULONG CBaseOper::GetNumOutputPorts(ULONG typeMask, ULONG flagMask)
{
    CKQAutoLock lock(GetLock());
    return CountMatching(m_aOutputs, typeMask, flagMask);
}

// Returns the list's own pointer without a reference, or null past the end. It is good only while
// the port stays in the operator; use GetInputPortReference to hold on to it.
CKQPortIn* CBaseOper::GetInputPort(ULONG index)
{
    CKQAutoLock lock(GetLock());
    return index < m_aInputs.size() ? m_aInputs[index] : nullptr;
}

CKQPortOut* CBaseOper::GetOutputPort(ULONG index)
{
    CKQAutoLock lock(GetLock());
    return index < m_aOutputs.size() ? m_aOutputs[index] : nullptr;
}

// The added reference belongs to the caller, who must release it. It keeps the object alive after
// DeletePort, although the port has been terminated by then.
CKQPortIn* CBaseOper::GetInputPortReference(ULONG index)
{
    CKQAutoLock lock(GetLock());
    CKQPortIn* port = index < m_aInputs.size() ? m_aInputs[index] : nullptr;
    if (port)
        port->AddRef();
    return port;
}

CKQPortOut* CBaseOper::GetOutputPortReference(ULONG index)
{
    CKQAutoLock lock(GetLock());
    CKQPortOut* port = index < m_aOutputs.size() ? m_aOutputs[index] : nullptr;
    if (port)
        port->AddRef();
    return port;
}

ULONG CBaseOper::FindInputPort(const wchar_t* name)
{
    CKQAutoLock lock(GetLock());
    return FindByName(m_aInputs, name);
}

ULONG CBaseOper::FindOutputPort(const wchar_t* name)
{
    CKQAutoLock lock(GetLock());
    return FindByName(m_aOutputs, name);
}

ULONG CBaseOper::GetNextUnmanagedInputIndex()
{
    CKQAutoLock lock(GetLock());
    return NextUnmanaged(m_aInputs);
}

ULONG CBaseOper::GetNextUnmanagedOutputIndex()
{
    CKQAutoLock lock(GetLock());
    return NextUnmanaged(m_aOutputs);
}

BOOL CBaseOper::IsProxyInput(ULONG index)
{
    CKQAutoLock lock(GetLock());
    return IsProxy(m_aInputs, index);
}

BOOL CBaseOper::IsProxyOutput(ULONG index)
{
    CKQAutoLock lock(GetLock());
    return IsProxy(m_aOutputs, index);
}

// ---------------------------------------------------------------- port management

IKQPortChangeSink* CBaseOper::GetPortChangeSink()
{
    // Without a parent, or with one that does not offer the sink interface, the answer is null and
    // notification is simply skipped. Otherwise the caller owns the reference from QueryInterface.
    if (!m_pParent)
        return nullptr;
    IKQPortChangeSink* sink = nullptr;
    if (FAILED(m_pParent->QueryInterface(IID_IKQPortChangeSink, reinterpret_cast<void**>(&sink))))
        return nullptr;
    return sink;
}

// Consumes the sink reference obtained from GetPortChangeSink, so the caller must not use or
// release the sink afterwards. A null sink is accepted and does nothing.
void CBaseOper::NotifyPortChange(bool inserted, ULONG index, IKQPortChangeSink* sink)
{
    if (!sink)
        return;
    IUnknown* self = GetControllingUnknown();
    if (inserted)
        sink->PortInserted(self, index);
    else
        sink->PortRemoved(self, index);
    sink->Release();
}

// Shared by inputs and outputs. The range check, creation and insertion happen under one lock, so
// the index cannot go stale between them; the hook, the parent's sink and the dirty mark follow
// once the lock is released.
template <class Port>
HRESULT CBaseOper::InsertPort(std::vector<Port*>& list, ULONG index, const wchar_t* name, ULONG type, Port** out,
                              const wchar_t* userName, ULONG flags, BOOL notify)
{
    PropLock();
    const ULONG unmanaged = NextUnmanaged(list);
    // Unmanaged ports come first and managed ones after them. With two unmanaged ports and one
    // managed, unmanaged is 2 and the size 3: a new unmanaged port may go to 0, 1 or 2, a managed
    // one to 2 or 3. Anything else would mix the groups and break the index NextUnmanaged gives.
    const bool fits = (flags & KQPORT_MANAGED) ? (index >= unmanaged && index <= list.size()) : index <= unmanaged;
    if (!fits) {
        PropUnLock();
        return E_UNEXPECTED;
    }
    tagKQMEDIAPORTINFO info;
    if (name)
        info.strName = name;
    if (userName)
        info.strUserName = userName;
    info.dwDataType = type;
    info.dwFlags = flags;
    // Success is judged by the pointer, so any creation that yields no port is reported as
    // E_OUTOFMEMORY. The list has not been touched yet and stays as it was.
    Port* port = nullptr;
    CreatePort(*this, static_cast<Port*>(nullptr), &info, &port);
    if (!port) {
        PropUnLock();
        return E_OUTOFMEMORY;
    }
    // The list keeps the pointer that creation handed over, and DeletePort gives up that reference
    // with its final Release. The pointer passed back through out is borrowed.
    list.insert(list.begin() + index, port);
    IKQPortChangeSink* sink = notify ? GetPortChangeSink() : nullptr;
    PropUnLock();

    // The port is already in the list when the hook runs, and the hook runs before the parent
    // hears of it, so a derived operator can finish setting the port up first.
    if constexpr (std::is_same_v<Port, CKQPortIn>)
        OnInputPortCreated(port);
    else
        OnOutputPortCreated(port);
    NotifyPortChange(true, index, sink);
    if (out)
        *out = port;
    SetDirtyState(TRUE);
    return S_OK;
}

// The order matters: hook, parent's sink, proxy binding, Terminate, removal, Release. The port is
// still listed and alive while the hook and the sink run, so both can look it up; the lock taken
// here is released around them.
template <class Port> HRESULT CBaseOper::DeletePort(std::vector<Port*>& list, ULONG index, BOOL notify)
{
    constexpr bool input = std::is_same_v<Port, CKQPortIn>;
    PropLock();
    if (index >= list.size()) {
        PropUnLock();
        return E_FAIL;
    }
    Port* port = list[index];
    // An empty entry is dropped although the call reports failure, which is what lets the
    // destructor's loops make progress.
    if (!port) {
        list.erase(list.begin() + index);
        PropUnLock();
        return E_FAIL;
    }
    PropUnLock();

    if constexpr (input)
        OnDeleteInputPort(port);
    else
        OnDeleteOutputPort(port);
    if (notify) {
        PropLock();
        IKQPortChangeSink* sink = GetPortChangeSink();
        PropUnLock();
        NotifyPortChange(false, index, sink);
    }
    // The flags are read before Terminate, while the port can still describe itself.
    tagKQMEDIAPORTINFO info;
    if (ReadInfo(port, info) && (info.dwFlags & KQPORT_PROXY))
        RemoveProxyBinding(input, port);

    port->Terminate();
    PropLock();
    // The hooks may have moved the list; the port is removed where it stands now.
    auto at = std::find(list.begin(), list.end(), port);
    if (at != list.end())
        list.erase(at);
    PropUnLock();
    // Gives up the list's reference. The object survives if someone else still holds one, so this
    // need not destroy it.
    port->Release();
    SetDirtyState(TRUE);
    return S_OK;
}

// Appends within the port's group: with two unmanaged ports and one managed, a managed port goes
// to 3 and an unmanaged one to 2. The position is worked out before InsertPort takes its lock, and
// InsertPort checks it again.
HRESULT CBaseOper::CreatePortIn(const wchar_t* name, ULONG type, CKQPortIn** out, const wchar_t* userName, ULONG flags,
                                BOOL notify, ULONG* index)
{
    const ULONG at = (flags & KQPORT_MANAGED) ? GetNumInputPorts() : GetNextUnmanagedInputIndex();
    const HRESULT hr = InsertPortIn(at, name, type, out, userName, flags, notify);
    // The intended position is written even when the insertion failed, so callers must check the
    // result before using it.
    if (index)
        *index = at;
    return hr;
}

HRESULT CBaseOper::InsertPortIn(ULONG index, const wchar_t* name, ULONG type, CKQPortIn** out, const wchar_t* userName,
                                ULONG flags, BOOL notify)
{
    return InsertPort(m_aInputs, index, name, type, out, userName, flags, notify);
}

HRESULT CBaseOper::DeletePortIn(ULONG index, BOOL notify)
{
    return DeletePort(m_aInputs, index, notify);
}

HRESULT CBaseOper::DeletePortIn(const wchar_t* name, BOOL notify)
{
    const ULONG index = FindInputPort(name);
    return index == KQPORT_NOTFOUND ? E_FAIL : DeletePortIn(index, notify);
}

HRESULT CBaseOper::CreatePortOut(const wchar_t* name, ULONG type, CKQPortOut** out, const wchar_t* userName,
                                 ULONG flags, BOOL notify, ULONG* index)
{
    const ULONG at = (flags & KQPORT_MANAGED) ? GetNumOutputPorts() : GetNextUnmanagedOutputIndex();
    const HRESULT hr = InsertPortOut(at, name, type, out, userName, flags, notify);
    if (index)
        *index = at;
    return hr;
}

HRESULT CBaseOper::InsertPortOut(ULONG index, const wchar_t* name, ULONG type, CKQPortOut** out,
                                 const wchar_t* userName, ULONG flags, BOOL notify)
{
    return InsertPort(m_aOutputs, index, name, type, out, userName, flags, notify);
}

HRESULT CBaseOper::DeletePortOut(ULONG index, BOOL notify)
{
    return DeletePort(m_aOutputs, index, notify);
}

HRESULT CBaseOper::DeletePortOut(const wchar_t* name, BOOL notify)
{
    const ULONG index = FindOutputPort(name);
    return index == KQPORT_NOTFOUND ? E_FAIL : DeletePortOut(index, notify);
}

void CBaseOper::OnInputPortCreated(CKQPortIn*)
{
}
void CBaseOper::OnOutputPortCreated(CKQPortOut*)
{
}
void CBaseOper::OnDeleteInputPort(CKQPortIn*)
{
}
void CBaseOper::OnDeleteOutputPort(CKQPortOut*)
{
}

// ---------------------------------------------------------------- media node

HRESULT CBaseOper::OnGetInfo(tagKQMEDIANODEINFO* info)
{
    if (!info)
        return E_POINTER;
    CKQAutoLock lock(GetLock());
    KQFillNodeInfo(info, m_strNodeName, m_aInputs.size(), m_aOutputs.size());
    return S_OK;
}

// Inputs are searched before outputs, so an output that shares its name with an input is not found
// this way.
HRESULT CBaseOper::OnFindPort(const wchar_t* name, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CKQBasePort* port = nullptr;
    {
        CKQAutoLock lock(GetLock());
        ULONG index = FindByName(m_aInputs, name);
        if (index != KQPORT_NOTFOUND)
            port = m_aInputs[index];
        else if ((index = FindByName(m_aOutputs, name)) != KQPORT_NOTFOUND)
            port = m_aOutputs[index];
        // The reference is taken under the lock and keeps the port alive for the QueryInterface
        // call, which is made after the lock is gone. On success the caller's reference comes from
        // QueryInterface; this one is dropped again.
        if (port)
            port->AddRef();
    }
    if (!port)
        return E_FAIL;
    const HRESULT hr = port->QueryInterface(riid, out);
    port->Release();
    return hr;
}

// The index counts within one direction. KQPORT_INPUT wins when both direction flags are set, and
// an index past the end gives E_FAIL.
HRESULT CBaseOper::OnFindPort(ULONG index, ULONG flags, REFIID riid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    CKQBasePort* port = nullptr;
    {
        CKQAutoLock lock(GetLock());
        if (flags & KQPORT_INPUT) {
            if (index < m_aInputs.size())
                port = m_aInputs[index];
        } else if (flags & KQPORT_OUTPUT) {
            if (index < m_aOutputs.size())
                port = m_aOutputs[index];
        } else {
            // With no direction there is nothing to search. S_FALSE passes a SUCCEEDED test while
            // the out pointer is null, so callers should compare with S_OK, as the clone code
            // below does.
            return S_FALSE;
        }
        if (port)
            port->AddRef();
    }
    if (!port)
        return E_FAIL;
    const HRESULT hr = port->QueryInterface(riid, out);
    port->Release();
    return hr;
}

HRESULT CBaseOper::OnFindPort(const wchar_t* name, ULONG flags, ULONG* index)
{
    if (!index)
        return E_INVALIDARG;
    *index = KQPORT_NOTFOUND;
    CKQAutoLock lock(GetLock());
    if (flags & KQPORT_INPUT)
        *index = FindByName(m_aInputs, name);
    // Outputs are tried when inputs were not asked for or had no match. With both flags set, the
    // index alone does not tell which list it belongs to.
    if (*index == KQPORT_NOTFOUND && (flags & KQPORT_OUTPUT))
        *index = FindByName(m_aOutputs, name);
    return *index == KQPORT_NOTFOUND ? S_FALSE : S_OK;
}

HRESULT CBaseOper::OnEnumPorts(ULONG typeMask, ULONG flags, REFIID riid, IEnumUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CKQEnumUnknowns* enumerator = nullptr;
    const HRESULT hr = CKQEnumUnknowns::CreateInstance(riid, &enumerator);
    if (FAILED(hr))
        return hr;
    auto append = [&](auto& list) {
        for (auto* port : list) {
            tagKQMEDIAPORTINFO info;
            // One shared bit is enough here, unlike in CountMatching: typeMask 3 does take a port
            // of type 1. The same flags value both selects the lists and is tested against each
            // port's flags, and a zero typeMask yields an empty enumerator.
            if (ReadInfo(port, info) && (info.dwDataType & typeMask) && (info.dwFlags & flags))
                enumerator->AppendUnknown(static_cast<IKQMediaPort*>(port));
        }
    };
    {
        CKQAutoLock lock(GetLock());
        if (flags & KQPORT_INPUT)
            append(m_aInputs);
        if (flags & KQPORT_OUTPUT)
            append(m_aOutputs);
    }
    *out = enumerator;
    return S_OK;
}

// Both out and index are optional here, whereas OnInsertPort insists on out. KQPORT_INPUT wins if
// both directions are given, and the parent is always notified.
HRESULT CBaseOper::OnCreatePort(const wchar_t* name, const wchar_t* userName, ULONG type, ULONG flags, ULONG* index,
                                void** out)
{
    if (out)
        *out = nullptr;
    CKQBasePort* port = nullptr;
    HRESULT hr = E_FAIL;
    if (flags & KQPORT_INPUT) {
        CKQPortIn* in = nullptr;
        hr = CreatePortIn(name, type, &in, userName, flags, TRUE, index);
        port = in;
    } else if (flags & KQPORT_OUTPUT) {
        CKQPortOut* portOut = nullptr;
        hr = CreatePortOut(name, type, &portOut, userName, flags, TRUE, index);
        port = portOut;
    } else {
        return E_FAIL;
    }
    // Callers of the node interface see one failure code: the E_UNEXPECTED and E_OUTOFMEMORY of
    // InsertPort both become E_FAIL.
    if (FAILED(hr) || !port)
        return E_FAIL;
    // The port pointer is borrowed from the list, so QueryInterface supplies the reference that
    // the caller owns.
    return out ? port->QueryInterface(IID_IUnknown, out) : hr;
}

HRESULT CBaseOper::OnInsertPort(ULONG index, const wchar_t* name, const wchar_t* userName, ULONG type, ULONG flags,
                                void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CKQBasePort* port = nullptr;
    HRESULT hr = E_FAIL;
    if (flags & KQPORT_INPUT) {
        CKQPortIn* in = nullptr;
        hr = InsertPortIn(index, name, type, &in, userName, flags, TRUE);
        port = in;
    } else if (flags & KQPORT_OUTPUT) {
        CKQPortOut* portOut = nullptr;
        hr = InsertPortOut(index, name, type, &portOut, userName, flags, TRUE);
        port = portOut;
    } else {
        return E_FAIL;
    }
    if (FAILED(hr) || !port)
        return E_FAIL;
    return port->QueryInterface(IID_IUnknown, out);
}

HRESULT CBaseOper::OnDeletePort(const wchar_t* name)
{
    // Only one port goes per call. If an input and an output share the name, the input is deleted
    // and the output stays until the next call.
    const HRESULT hr = DeletePortIn(name, TRUE);
    return FAILED(hr) ? DeletePortOut(name, TRUE) : hr;
}

HRESULT CBaseOper::OnConnectPort(IUnknown*)
{
    return S_OK;
}

HRESULT CBaseOper::OnDisconnectPort(IUnknown*)
{
    return S_OK;
}

HRESULT CBaseOper::OnValidate()
{
    return E_NOTIMPL;
}

HRESULT CBaseOper::OnInitialize(void*)
{
    // The argument is ignored; initialising a plain operator means only resetting it to its
    // defaults.
    return SetDefaults(0);
}

STDMETHODIMP CBaseOper::XMediaNode::CreateMediaPortEx(const tagKQMEDIAPORTDESC* desc, ULONG* index, void** out)
{
    if (!desc)
        return E_POINTER;
    return Owner()->OnCreatePort(desc->pszName, desc->pszUserName, desc->dwDataType, desc->dwFlags, index, out);
}

STDMETHODIMP CBaseOper::XMediaNode::InsertMediaPortEx(ULONG index, const tagKQMEDIAPORTDESC* desc, void** out)
{
    if (!desc)
        return E_POINTER;
    return Owner()->OnInsertPort(index, desc->pszName, desc->pszUserName, desc->dwDataType, desc->dwFlags, out);
}

// ---------------------------------------------------------------- defaults

HRESULT CBaseOper::OnQueryCapability(REFGUID)
{
    return E_NOTIMPL;
}

HRESULT CBaseOper::OnQueryAllCapabilities(ULONG*, GUID*)
{
    return E_NOTIMPL;
}

HRESULT CBaseOper::OnQueryCapabilityName(REFGUID, wchar_t*, ULONG)
{
    return E_NOTIMPL;
}

// Hands out the address of the member, not a copy. The caller must not free it, and it sees later
// changes made through the SetFx methods.
HRESULT CBaseOper::OnGetEffectType(tagKQExprType** type)
{
    if (!type)
        return E_POINTER;
    *type = &m_ExprType;
    return S_OK;
}

HRESULT CBaseOper::OnSetEffectType(const tagKQExprType*)
{
    return E_NOTIMPL;
}

HRESULT CBaseOper::OnGetExpr(REFIID, void**)
{
    return E_NOTIMPL;
}

HRESULT CBaseOper::OnClone(REFIID, IUnknown**)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBaseOper::XClone::Clone(REFIID riid, IUnknown** out)
{
    CBaseOper* owner = Owner();
    HRESULT hr = owner->OnClone(riid, out);
    if (FAILED(hr) || !out || !*out)
        return hr;
    // The clone's inputs take the user names of ours, pairwise, until
    // either list ends or a step fails.
    for (ULONG i = 0;; ++i) {
        // Declared inside the loop so that both references are released at the end of each pass,
        // including a pass that breaks out.
        platform::ComPtr<IKQMediaPort> mine;
        platform::ComPtr<IKQMediaPort> theirs;
        // Running out of ports is the normal end and is not stored in hr: with two inputs, i = 2
        // gives E_FAIL here and Clone still returns the last success. Only a failing GetInfo or
        // SetUserName changes the result.
        if (owner->OnFindPort(i, KQPORT_INPUT, IID_IKQMediaPort, mine.put_void()) != S_OK)
            break;
        if (KQGetInputFromNode(*out, i, IID_IKQMediaPort, reinterpret_cast<IUnknown**>(theirs.put())) != S_OK)
            break;
        tagKQMEDIAPORTINFO info;
        if (FAILED(hr = mine->GetInfo(&info)) || FAILED(hr = theirs->SetUserName(info.strUserName)))
            break;
    }
    return hr;
}

HRESULT CBaseOper::OnTransformToInputTimeSpan(ULONG, tagKQTIMESPAN*)
{
    // Success with the span untouched makes the default an identity mapping: operator time and
    // input time are the same until a derived class says otherwise. The three transforms that
    // follow work alike.
    return S_OK;
}

HRESULT CBaseOper::OnTransformToOutputTimeSpan(ULONG, tagKQTIMESPAN*)
{
    return S_OK;
}

HRESULT CBaseOper::OnTransformToInputTime(ULONG, tagKQTIME*)
{
    return S_OK;
}

HRESULT CBaseOper::OnTransformToOutputTime(ULONG, tagKQTIME*)
{
    return S_OK;
}

HRESULT CBaseOper::OnGetInputTimeSpan(ULONG, tagKQTIMESPAN*)
{
    // Nothing is written, so the span keeps whatever the caller put there; fill it in before
    // asking.
    return S_OK;
}

HRESULT CBaseOper::OnGetOutputTimeSpan(tagKQTIMESPAN*)
{
    return S_OK;
}

HRESULT CBaseOper::OnPropertyChanged(const wchar_t*, ULONG, const VARIANT*)
{
    return S_FALSE;
}

HRESULT CBaseOper::RegisterProperty(const wchar_t* name)
{
    return m_notifier.Register(&m_xPropNotifySink, nullptr, 1, name);
}

HRESULT CBaseOper::UnregisterProperty(const wchar_t* name)
{
    return m_notifier.Unregister(&m_xPropNotifySink, 1, name);
}

HRESULT CBaseOper::OnRender()
{
    return E_NOTIMPL;
}

HRESULT CBaseOper::OnRenderFrame(double, double)
{
    return E_NOTIMPL;
}

HRESULT CBaseOper::OnSetCurrentFrameTime(double, double)
{
    return E_NOTIMPL;
}

HRESULT CBaseOper::OnProperties()
{
    ISpecifyPropertyPages* specify = nullptr;
    // An operator without property pages is not an error; S_FALSE says that no frame was shown.
    if (FAILED(QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify))) || !specify)
        return S_FALSE;
    IUnknown* self = nullptr;
    // Zeroed so that the CoTaskMemFree below receives null, which it ignores, when GetPages was
    // not reached.
    CAUUID pages{};
    HRESULT hr = QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self));
    if (SUCCEEDED(hr))
        hr = specify->GetPages(&pages);
    if (SUCCEEDED(hr)) {
        IUnknown* objects[] = {self};
        // The frame is modal, so the call returns only after the user closes it. The references to
        // self and specify are held until then.
        hr = OleCreatePropertyFrame(nullptr, 50, 50, L"Operator", 1, objects, pages.cElems, pages.pElems,
                                    LOCALE_SYSTEM_DEFAULT, 0, nullptr);
    }
    CoTaskMemFree(pages.pElems);
    if (self)
        self->Release();
    specify->Release();
    return hr;
}

HRESULT CBaseOper::Render()
{
    // Callers come in through this fixed entry, and derived operators supply the work in OnRender.
    // The two frame methods below split the same way.
    return OnRender();
}

HRESULT CBaseOper::RenderFrameXXX(double time, double other)
{
    return OnRenderFrame(time, other);
}

HRESULT CBaseOper::CurrentFrameTime(double time, double other)
{
    return OnSetCurrentFrameTime(time, other);
}

HRESULT CBaseOper::OnXThreadNotify(DISPID dispid, void* userData)
{
    return COleComponentEx::OnXThreadNotify(dispid, userData);
}

// ---------------------------------------------------------------- effect type

ULONG CBaseOper::GetFxMode()
{
    return m_ExprType.ulMode;
}

HRESULT CBaseOper::SetFxMode(ULONG mode)
{
    m_ExprType.ulMode = mode;
    return S_OK;
}

ULONG CBaseOper::GetFxClass()
{
    return m_ExprType.ulClass;
}

HRESULT CBaseOper::SetFxClass(ULONG fxClass)
{
    m_ExprType.ulClass = fxClass;
    return S_OK;
}

GUID CBaseOper::GetFxId()
{
    return m_ExprType.idType;
}

HRESULT CBaseOper::SetFxId(REFGUID id)
{
    m_ExprType.idType = id;
    return S_OK;
}

const CKQROString& CBaseOper::GetFxStgPath()
{
    return m_strStgPath;
}

HRESULT CBaseOper::SetFxStgPath(const wchar_t* path)
{
    // The old interface must be released before pValue is overwritten, or its reference would be
    // lost. Afterwards the kind is set to path, so that the destructor does not release the string
    // as if it were an interface.
    if (KQExprTypeHoldsInterface(m_ExprType) && m_ExprType.pValue)
        static_cast<IUnknown*>(m_ExprType.pValue)->Release();
    m_strStgPath = path ? path : L"";
    // Fetched after the assignment because assigning may move the string's buffer. Any other
    // change to m_strStgPath has to refresh this pointer too.
    m_ExprType.pValue = const_cast<wchar_t*>(static_cast<const wchar_t*>(m_strStgPath));
    m_ExprType.ulKind = KQEXPRTYPE_KIND_PATH;
    return S_OK;
}

ULONG CBaseOper::GetFxStgOffSet()
{
    return m_ExprType.ulStgOffset;
}

HRESULT CBaseOper::SetFxStgOffSet(ULONG offset)
{
    m_ExprType.ulStgOffset = offset;
    return S_OK;
}

// ---------------------------------------------------------------- time

double CBaseOper::GetStartTime()
{
    // Preset because the result of OnGetStartTime is not examined: if it writes nothing, the start
    // is 0.
    double start = 0.0;
    OnGetStartTime(&start);
    return start;
}

double CBaseOper::GetDuration()
{
    double duration = 0.0;
    OnGetDuration(&duration);
    return duration;
}

CKQTimeSpan CBaseOper::GetTimeSpan()
{
    const double start = GetStartTime();
    // The second value is an end, not a length: a start of 2.0 and a duration of 3.0 give 2.0 to
    // 5.0. GetNormalizedSpan gives 0.0 to 3.0 for the same operator.
    return CKQTimeSpan(start, start + GetDuration());
}

CKQSpan CBaseOper::GetSpan()
{
    const double start = GetStartTime();
    return CKQSpan(start, start + GetDuration());
}

CKQSpan CBaseOper::GetNormalizedSpan()
{
    return CKQSpan(0.0, GetDuration());
}

BOOL CBaseOper::GetModifiedFlag()
{
    // Compared with S_OK because S_FALSE, the usual answer for an unmodified object, would also
    // pass a SUCCEEDED test.
    return OnIsDirty() == S_OK;
}

// Packs a DISPID into the first field of an otherwise zero GUID, so distinct DISPIDs give distinct
// keys: 1009 becomes Data1 = 0x3F1. Negative identifiers wrap to large unsigned values, -1 to
// 0xFFFFFFFF, and stay distinct.
GUID CBaseOper::PropertyKey(DISPID dispid)
{
    GUID key = GUID_NULL;
    key.Data1 = static_cast<ULONG>(dispid);
    return key;
}
