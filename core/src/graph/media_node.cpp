/*
 * Links media nodes into a graph through COM-style input and output ports, and fills the records
 * that pass between them. A notification runs downstream: a node hands it to its output ports, an
 * output port to its consumers, and an input port to the node that owns it. A data request runs
 * the other way, from an input port to its connected source and from an output port to its owning
 * node. Ports forward both after releasing their lock, on pointers they referenced while holding
 * it. A port keeps no reference on its owner, so Terminate has to cut that link before the owner
 * goes.
 */
#include "corbel/media_node.h"

#include "corbel/auto_lock.h"
#include "corbel/enum_unknowns.h"

#include <platform/text.h>

#include <cstring>
#include <cwchar>
#include <new>

// Gives a node record a defined empty state and ignores a null one. Clearing the first character
// is enough for an empty name; the rest of the buffer is left as it was.
void KQMediaNodeInfoInit(tagKQMEDIANODEINFO* info)
{
    if (!info)
        return;
    info->idNode = GUID_NULL;
    info->szName[0] = L'\0';
    info->dwNumInputs = 0;
    info->dwNumOutputs = 0;
}

void KQGraphNotificationInit(tagKQGRAPHNOTIFICATION* notification, const CKQTimeSpan& span, REFGUID kind)
{
    if (!notification)
        return;
    // The Notify methods of the base node and the output port refuse a record whose cbSize is
    // below this value, so a record without it would not travel.
    notification->cbSize = KQGRAPHNOTIFICATION_SIZE;
    notification->idDataType = GUID_NULL;
    notification->idNotification = kind;
    notification->dwFlags = 3;
    notification->tsSpan = span;
}

void KQGraphNotifyDirtyInit(tagKQGRAPHNOTIFICATION* notification, const CKQTimeSpan& span, ULONG flags)
{
    if (!notification)
        return;
    KQGraphNotificationInit(notification, span, KQNOTIFY_DIRTY);
    // Has to follow the general setup, which writes 3 here. With flags of 1 the field goes from 3
    // to 1; in the reverse order it would end as 3.
    notification->dwFlags = flags;
}

void KQGraphParamInit(tagKQGRAPHPARAM* param, const CKQTimeSpan& span)
{
    if (!param)
        return;
    param->cbSize = KQGRAPHPARAM_SIZE;
    param->idDataType = GUID_NULL;
    param->idRequest = GUID_NULL;
    param->plAbort = nullptr;
    param->dwFlags = 3;
    param->tsSpan = span;
}

void KQGraphDataInit(tagKQGRAPHDATA* data)
{
    if (!data)
        return;
    data->cbSize = KQGRAPHDATA_SIZE;
    data->idDataType = GUID_NULL;
    // Null matters to callers that read the result: an input port without an owner or a connection
    // returns S_FALSE and leaves this record untouched.
    data->pUnkResult = nullptr;
}

// ---- CKQBaseMediaNode -----------------------------------------------------------

STDMETHODIMP CKQBaseMediaNode::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    IUnknown* face = nullptr;
    // With several interface bases, each cast yields the address of its own base subobject. The
    // pointer must come from the cast that matches riid, or the caller would use the wrong method
    // table.
    if (riid == IID_IKQCriticalSection)
        face = static_cast<IKQCriticalSection*>(this);
    else if (riid == IID_IKQChild)
        face = static_cast<IKQChild*>(this);
    else if (riid == IID_IKQNotify)
        face = static_cast<IKQNotify*>(this);
    else if (riid == IID_IKQMediaNode)
        face = static_cast<IKQMediaNode*>(this);
    else if (riid == IID_IKQRequestData)
        face = static_cast<IKQRequestData*>(this);
    if (!face) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    face->AddRef();
    *ppv = face;
    return S_OK;
}

// The base node has no lock of its own, and S_FALSE is a success code that tells the caller
// nothing was locked. The methods below still bracket their work with the lock pair, so a subclass
// that overrides both gets its port list guarded.
STDMETHODIMP CKQBaseMediaNode::LockSection()
{
    return S_FALSE;
}

STDMETHODIMP CKQBaseMediaNode::UnlockSection()
{
    return S_FALSE;
}

STDMETHODIMP CKQBaseMediaNode::SetParent(IUnknown* parent)
{
    CKQAutoLock lock(static_cast<IKQCriticalSection*>(this));
    // No reference is taken, so the node does not keep its parent alive. Whoever owns the parent
    // must pass null here before the parent is destroyed.
    m_pParent = parent;
    return S_OK;
}

STDMETHODIMP CKQBaseMediaNode::GetParent(REFIID riid, IUnknown** parent)
{
    if (!parent)
        return E_POINTER;
    *parent = nullptr;
    CKQAutoLock lock(static_cast<IKQCriticalSection*>(this));
    // S_FALSE passes a SUCCEEDED test, so a caller has to check for S_OK or for a non-null pointer
    // before using the result.
    if (!m_pParent)
        return S_FALSE;
    return m_pParent->QueryInterface(riid, reinterpret_cast<void**>(parent));
}

STDMETHODIMP CKQBaseMediaNode::GetInfo(tagKQMEDIANODEINFO* info)
{
    if (!info)
        return E_POINTER;
    CKQAutoLock lock(static_cast<IKQCriticalSection*>(this));
    GetNodeId(info->idNode);
    info->dwNumInputs = GetNumInputPorts();
    info->dwNumOutputs = GetNumOutputPorts();
    // Emptied first so that a node whose GetName returns null reports an empty name and not
    // whatever the caller's buffer held.
    info->szName[0] = L'\0';
    if (const wchar_t* name = GetName()) {
        platform::CopyTextToField(name, info->szName, platform::FieldFit::Cut);
    }
    return S_OK;
}

STDMETHODIMP CKQBaseMediaNode::FindMediaPort(const wchar_t* name, REFIID riid, void** out)
{
    if (!name || !out)
        return E_POINTER;
    *out = nullptr;
    CKQAutoLock lock(static_cast<IKQCriticalSection*>(this));
    // Compares through GetInfo, which copies the port's fields under the port lock. The lock order
    // here is therefore node first, port second. A null slot in the port array simply does not
    // match.
    auto matches = [&](CKQBasePort* port) {
        tagKQMEDIAPORTINFO info;
        return port && SUCCEEDED(port->GetInfo(&info)) && info.strName == name;
    };
    // Inputs are searched before outputs, so if an input and an output share a name, the input is
    // returned.
    for (ULONG i = 0; i < GetNumInputPorts(); ++i) {
        CKQPortIn* port = GetInputPort(i);
        if (matches(port))
            return port->QueryInterface(riid, out);
    }
    for (ULONG i = 0; i < GetNumOutputPorts(); ++i) {
        CKQPortOut* port = GetOutputPort(i);
        if (matches(port))
            return port->QueryInterface(riid, out);
    }
    return E_FAIL;
}

// Collects the ports into a new enumerator, where the bits of which select the directions and
// inputs come before outputs. With neither bit set the caller gets an empty enumerator, not an
// error. The first failed append stops both loops.
STDMETHODIMP CKQBaseMediaNode::EnumMediaPorts(ULONG which, REFIID riid, IEnumUnknown** out)
{
    if (!out)
        return E_POINTER;
    CKQEnumUnknowns* enumerator = nullptr;
    HRESULT hr = CKQEnumUnknowns::CreateInstance(riid, &enumerator);
    if (FAILED(hr))
        return hr;
    {
        // Empty entries of a port array are passed over.
        CKQAutoLock lock(static_cast<IKQCriticalSection*>(this));
        if (which & KQENUM_INPUTS) {
            for (ULONG i = 0; i < GetNumInputPorts() && SUCCEEDED(hr); ++i) {
                if (CKQPortIn* port = GetInputPort(i))
                    hr = enumerator->AppendUnknown(static_cast<IKQMediaPort*>(port));
            }
        }
        if ((which & KQENUM_OUTPUTS) && SUCCEEDED(hr)) {
            for (ULONG i = 0; i < GetNumOutputPorts() && SUCCEEDED(hr); ++i) {
                if (CKQPortOut* port = GetOutputPort(i))
                    hr = enumerator->AppendUnknown(static_cast<IKQMediaPort*>(port));
            }
        }
    }
    if (FAILED(hr)) {
        // Dropping the only reference held here discards the partly filled enumerator, so a caller
        // never sees an incomplete list as a success.
        enumerator->Release();
        *out = nullptr;
        return hr;
    }
    *out = enumerator;
    return hr;
}

// The base node has a fixed set of ports as far as callers are concerned; creating and deleting by
// name both fail unless a subclass overrides them.
STDMETHODIMP CKQBaseMediaNode::CreateMediaPort(const wchar_t*, ULONG, ULONG, void**)
{
    return E_FAIL;
}

STDMETHODIMP CKQBaseMediaNode::DeleteMediaPort(const wchar_t*)
{
    return E_FAIL;
}

// Accepts each new connection. An output port returns this method's result from its own Connect,
// so an override that fails is visible to the code that connected the ports; an input port ignores
// the result.
STDMETHODIMP CKQBaseMediaNode::OnConnectMediaPort(IUnknown*)
{
    return S_OK;
}

STDMETHODIMP CKQBaseMediaNode::OnDisconnectMediaPort(IUnknown*)
{
    return S_OK;
}

STDMETHODIMP CKQBaseMediaNode::Validate()
{
    return S_OK;
}

STDMETHODIMP CKQBaseMediaNode::SetDefaults()
{
    return S_OK;
}

STDMETHODIMP CKQBaseMediaNode::Notify(IUnknown*, tagKQGRAPHNOTIFICATION* notification)
{
    if (!notification)
        return E_POINTER;
    if (notification->cbSize < KQGRAPHNOTIFICATION_SIZE)
        return E_INVALIDARG;
    // Copying reads the whole structure, which is why the size test comes first. The copy is
    // written back before each delivery, so every port starts from the same record whatever an
    // earlier one did to it.
    const tagKQGRAPHNOTIFICATION saved = *notification;
    // The port count is read again before each step: a port may go while the
    // notification travels, and no lock is held while a port delivers it.
    for (ULONG i = 0;; ++i) {
        CKQPortOut* port = nullptr;
        LockSection();
        if (i < GetNumOutputPorts()) {
            port = GetOutputPort(i);
            // The reference is taken while the node is locked, so the port survives its own
            // delivery even if it is removed from the node meanwhile.
            if (port)
                port->AddRef();
        } else {
            UnlockSection();
            break;
        }
        UnlockSection();
        if (!port)
            continue;
        *notification = saved;
        // The result is dropped on purpose of the loop: one port that fails does not keep the
        // notification from the remaining ones, and the node reports S_OK.
        static_cast<IKQNotify*>(port)->Notify(nullptr, notification);
        port->Release();
    }
    return S_OK;
}

// Output ports forward their requests to this method, so a node that produces data has to override
// it; otherwise each pull through its outputs ends in E_NOTIMPL.
STDMETHODIMP CKQBaseMediaNode::RequestData(IUnknown*, tagKQGRAPHPARAM*, tagKQGRAPHDATA*)
{
    return E_NOTIMPL;
}

// ---- CKQBasePort ----------------------------------------------------------------

CKQBasePort::CKQBasePort() : RefCounted(0)
{
    InitializeCriticalSection(&m_cs);
}

CKQBasePort::~CKQBasePort()
{
    // Runs after the derived destructors, whose Terminate call still enters this critical section.
    // Moving that call into this destructor would be too late for the derived members.
    DeleteCriticalSection(&m_cs);
}

STDMETHODIMP CKQBasePort::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // The three identifiers share one pointer, and both port classes fall back to this method for
    // IUnknown. That keeps one IUnknown address per port, which COM callers rely on when they
    // compare identities.
    if (riid == IID_IUnknown || riid == IID_IKQMediaPort || riid == IID_IKQMediaPortEx) {
        *ppv = static_cast<IKQMediaPortEx*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// Loads the port's state from a record without setting m_bDirty, so taking over stored values does
// not count as a change. The connection count in the record is not read.
HRESULT CKQBasePort::Initialize(tagKQMEDIAPORTINFO* info)
{
    if (!info)
        return E_POINTER;
    CKQAutoLock lock(&m_cs);
    m_strName = info->strName;
    m_strUserName = info->strUserName;
    m_dwDataType = info->dwDataType;
    m_dwFlags = info->dwFlags;
    m_bNeedToPersist = info->bNeedToPersist;
    return S_OK;
}

STDMETHODIMP CKQBasePort::GetInfo(tagKQMEDIAPORTINFO* info)
{
    if (!info)
        return E_POINTER;
    CKQAutoLock lock(&m_cs);
    info->dwDataType = m_dwDataType;
    info->strName = m_strName;
    info->strUserName = m_strUserName;
    info->dwFlags = m_dwFlags;
    info->bNeedToPersist = m_bNeedToPersist;
    // For an output port this enters the same critical section again. A Windows critical section
    // may be re-entered by the thread that owns it, so the nested lock does not block.
    info->dwNumConnections = GetNumConnections();
    return S_OK;
}

STDMETHODIMP CKQBasePort::SetUserName(const wchar_t* name)
{
    CKQAutoLock lock(&m_cs);
    // Only a real change marks the port; setting the name it already has leaves both the dirty and
    // the persist mark alone.
    if (m_strUserName != name) {
        m_strUserName = name;
        m_bDirty = true;
        m_bNeedToPersist = true;
    }
    return S_OK;
}

STDMETHODIMP CKQBasePort::SetPortFlags(ULONG flags)
{
    CKQAutoLock lock(&m_cs);
    if (m_dwFlags != flags) {
        m_dwFlags = flags;
        m_bDirty = true;
        m_bNeedToPersist = true;
    }
    return S_OK;
}

// Marks the port dirty when the persist setting flips in either direction, so clearing it is
// recorded as a change too.
void CKQBasePort::SetNeedToPersist(bool needToPersist)
{
    CKQAutoLock lock(&m_cs);
    if (m_bNeedToPersist != needToPersist) {
        m_bNeedToPersist = needToPersist;
        m_bDirty = true;
    }
}

// ---- CKQPortIn ------------------------------------------------------------------

namespace {

// Builds a port of one direction for its node: the direction is added to the
// caller's record and the port comes with one reference.
template <class Port, class Owner, class Make>
HRESULT NewPort(Owner* owner, tagKQMEDIAPORTINFO* info, Port** out, DWORD direction, Owner* Port::*ownerMember,
                Make make)
{
    if (!owner || !info || !out)
        return E_POINTER;
    *out = nullptr;
    Port* port = make();
    if (!port)
        return E_OUTOFMEMORY;
    // The direction bit is written into the caller's own record and remains there after the call,
    // so a record reused for a port of the other direction would carry both bits.
    info->dwFlags |= direction;
    // The member pointer lets one template fill m_pOwner of either port class. The owner gets no
    // AddRef, which avoids a reference cycle between a node and its ports.
    port->*ownerMember = owner;
    port->Initialize(info);
    // A port is constructed with a count of zero, so this brings it to the one reference that the
    // caller owns and must release.
    port->AddRef();
    *out = port;
    return S_OK;
}

// The port's node asked for an interface, under the port lock.
template <class Owner> HRESULT QueryNode(CRITICAL_SECTION* lock, Owner* const& owner, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The owner arrives as a reference to the member, so it is read only after this lock is taken.
    // Passed by value, it would be read before the lock and could be outdated by a Terminate on
    // another thread.
    CKQAutoLock guard(lock);
    if (!owner)
        return S_FALSE;
    return owner->QueryInterface(riid, out);
}

} // namespace

HRESULT CKQPortIn::CreateInstance(IKQNotify* owner, tagKQMEDIAPORTINFO* info, CKQPortIn** out)
{
    return NewPort(owner, info, out, KQPORT_INPUT, &CKQPortIn::m_pOwner, [] { return new (std::nothrow) CKQPortIn; });
}

CKQPortIn::~CKQPortIn()
{
    Terminate();
}

STDMETHODIMP CKQPortIn::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    IUnknown* face = nullptr;
    if (riid == IID_IKQNotify)
        face = static_cast<IKQNotify*>(this);
    else if (riid == IID_IKQRequestData)
        face = static_cast<IKQRequestData*>(this);
    else if (riid == IID_IKQDelegateRequest)
        face = static_cast<IKQDelegateRequest*>(this);
    // Whatever this class does not answer goes to the base, which does its own AddRef; adding one
    // here as well would leak a reference.
    if (!face)
        return CKQBasePort::QueryInterface(riid, ppv);
    AddRef();
    *ppv = face;
    return S_OK;
}

STDMETHODIMP CKQPortIn::GetNode(REFIID riid, void** out)
{
    return QueryNode(&m_cs, m_pOwner, riid, out);
}

HRESULT CKQPortIn::GetConnection(ULONG index, REFIID riid, void** out) const
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // An input port has at most one source, so index 0 is the only valid one. An empty port gives
    // E_FAIL instead.
    if (index != 0)
        return E_INVALIDARG;
    CKQAutoLock lock(&m_cs);
    if (!m_pConnection)
        return E_FAIL;
    return m_pConnection->QueryInterface(riid, out);
}

// Makes peer the single source of this port, replacing an existing one. A strong connection keeps
// the reference that QueryInterface returned, while a weak one gives it back and stores the bare
// pointer, so the peer must then disconnect before it is destroyed.
STDMETHODIMP CKQPortIn::Connect(IUnknown* peer, ULONG flags)
{
    if (!peer)
        return E_POINTER;
    IKQRequestData* source = nullptr;
    // Success codes other than S_OK are refused too, and since such a call may still have returned
    // a pointer, that pointer is released first.
    if (peer->QueryInterface(IID_IKQRequestData, reinterpret_cast<void**>(&source)) != S_OK) {
        if (source)
            source->Release();
        return E_NOINTERFACE;
    }
    IKQMediaNode* node = nullptr;
    {
        CKQAutoLock lock(&m_cs);
        // Reconnecting the same source is covered: the new reference was taken above, so this
        // release cannot be the last one.
        if (m_pConnection && !(m_dwConnectionFlags & KQCONNECT_WEAK))
            m_pConnection->Release();
        m_pConnection = source;
        m_dwConnectionFlags = flags & KQCONNECT_MASK;
        if (m_dwConnectionFlags & KQCONNECT_WEAK)
            source->Release();
        if (m_pOwner)
            m_pOwner->QueryInterface(IID_IKQMediaNode, reinterpret_cast<void**>(&node));
    }
    // The node is called after the port lock is released. FindMediaPort locks the node and then
    // the port, so a node that locks itself in this callback would otherwise take the two in the
    // opposite order and could deadlock.
    if (node) {
        node->OnConnectMediaPort(Self());
        node->Release();
    }
    return S_OK;
}

// Drops the source if peer is null or is that source. A different peer leaves the connection in
// place and still yields S_OK, as does a port that has no connection.
STDMETHODIMP CKQPortIn::Disconnect(IUnknown* peer)
{
    IKQRequestData* source = nullptr;
    IKQMediaNode* node = nullptr;
    bool dropped = false;
    {
        CKQAutoLock lock(&m_cs);
        if (!m_pConnection)
            return S_OK;
        if (peer && FAILED(peer->QueryInterface(IID_IKQRequestData, reinterpret_cast<void**>(&source))))
            return E_NOINTERFACE;
        // Comparing pointers works because both sides were obtained as IKQRequestData; the raw
        // peer pointer may be another interface of the same object with a different address.
        if (!peer || source == m_pConnection) {
            if (!(m_dwConnectionFlags & KQCONNECT_WEAK))
                m_pConnection->Release();
            m_pConnection = nullptr;
            m_dwConnectionFlags = 0;
            dropped = true;
            if (m_pOwner)
                m_pOwner->QueryInterface(IID_IKQMediaNode, reinterpret_cast<void**>(&node));
        }
    }
    if (node) {
        if (dropped)
            node->OnDisconnectMediaPort(Self());
        node->Release();
    }
    if (source)
        source->Release();
    return S_OK;
}

// The resulting list holds one element or none; an unconnected port gives an empty enumerator and
// not an error.
STDMETHODIMP CKQPortIn::EnumConnections(IEnumUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CKQEnumUnknowns* enumerator = nullptr;
    HRESULT hr = CKQEnumUnknowns::CreateInstance(IID_IUnknown, &enumerator);
    if (FAILED(hr))
        return hr;
    {
        CKQAutoLock lock(&m_cs);
        if (m_pConnection)
            hr = enumerator->AppendUnknown(m_pConnection);
    }
    if (FAILED(hr)) {
        enumerator->Release();
        return hr;
    }
    *out = enumerator;
    return hr;
}

STDMETHODIMP CKQPortIn::Notify(IUnknown*, tagKQGRAPHNOTIFICATION* notification)
{
    IKQNotify* owner = nullptr;
    {
        CKQAutoLock lock(&m_cs);
        if (!m_pOwner)
            return S_FALSE;
        // Referenced under the lock because the port itself holds no reference; the node then
        // stays alive for the call that follows the unlock.
        owner = m_pOwner;
        owner->AddRef();
    }
    // The port passes itself as the sender, so the node can tell which of its inputs the
    // notification came through.
    HRESULT hr = owner->Notify(static_cast<IKQMediaPort*>(this), notification);
    owner->Release();
    return hr;
}

STDMETHODIMP CKQPortIn::RequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    IKQRequestData* source = nullptr;
    {
        CKQAutoLock lock(&m_cs);
        // A terminated port no longer pulls data even if a connection is still set; S_FALSE marks
        // that nothing was asked.
        if (!m_pOwner || !m_pConnection)
            return S_FALSE;
        source = m_pConnection;
        source->AddRef();
    }
    HRESULT hr = source->RequestData(static_cast<IKQMediaPort*>(this), param, data);
    source->Release();
    return hr;
}

// Redirects this port's requests to delegate, which takes the place of an ordinary connection and
// is not restored when the delegate is removed. Passing null clears only a delegated link, so an
// ordinary connection survives that call.
STDMETHODIMP CKQPortIn::DelegateRequest(IKQRequestData* delegate)
{
    CKQAutoLock lock(&m_cs);
    if (delegate) {
        if (m_pConnection && !(m_dwConnectionFlags & KQCONNECT_WEAK))
            m_pConnection->Release();
        m_pConnection = delegate;
        // Marked weak because no reference is taken here; without that flag a later Disconnect
        // would release a reference the port never had.
        m_dwConnectionFlags = KQCONNECT_WEAK | KQCONNECT_DELEGATED;
    } else if (m_dwConnectionFlags & KQCONNECT_DELEGATED) {
        m_pConnection = nullptr;
        m_dwConnectionFlags = 0;
    }
    return S_OK;
}

STDMETHODIMP CKQPortIn::GetDelegator(IKQRequestData** out)
{
    if (!out)
        return E_POINTER;
    CKQAutoLock lock(&m_cs);
    *out = nullptr;
    // S_OK is returned in either case, so the caller learns from the pointer whether there is a
    // delegate, and releases it if so.
    if (m_pConnection && (m_dwConnectionFlags & KQCONNECT_DELEGATED)) {
        *out = m_pConnection;
        m_pConnection->AddRef();
    }
    return S_OK;
}

void CKQPortIn::Terminate()
{
    CKQAutoLock lock(&m_cs);
    // Cleared before Disconnect, which then finds no owner to query and does not call back into a
    // node that may be shutting down. The nested lock in Disconnect is taken by the same thread
    // and passes.
    m_pOwner = nullptr;
    Disconnect(nullptr);
}

// ---- CKQPortOut -----------------------------------------------------------------

HRESULT CKQPortOut::CreateInstance(IKQRequestData* owner, tagKQMEDIAPORTINFO* info, CKQPortOut** out)
{
    return NewPort(owner, info, out, KQPORT_OUTPUT, &CKQPortOut::m_pOwner,
                   [] { return new (std::nothrow) CKQPortOut; });
}

CKQPortOut::~CKQPortOut()
{
    Terminate();
}

STDMETHODIMP CKQPortOut::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    IUnknown* face = nullptr;
    if (riid == IID_IKQRequestData)
        face = static_cast<IKQRequestData*>(this);
    else if (riid == IID_IKQNotify)
        face = static_cast<IKQNotify*>(this);
    else if (riid == IID_IKQDelegateNotify)
        face = static_cast<IKQDelegateNotify*>(this);
    if (!face)
        return CKQBasePort::QueryInterface(riid, ppv);
    AddRef();
    *ppv = face;
    return S_OK;
}

STDMETHODIMP CKQPortOut::GetNode(REFIID riid, void** out)
{
    return QueryNode(&m_cs, m_pOwner, riid, out);
}

// Counts the delegated entry along with the ordinary connections, since both live in the same
// list.
ULONG CKQPortOut::GetNumConnections() const
{
    CKQAutoLock lock(&m_cs);
    return static_cast<ULONG>(m_aConnections.size());
}

// Adds peer to the consumers, or changes the flags of its entry if it is already listed. A
// repeated connect therefore adds no second entry and does not call the node.
STDMETHODIMP CKQPortOut::Connect(IUnknown* peer, ULONG flags)
{
    if (!peer)
        return E_POINTER;
    IKQNotify* consumer = nullptr;
    if (peer->QueryInterface(IID_IKQNotify, reinterpret_cast<void**>(&consumer)) != S_OK) {
        if (consumer)
            consumer->Release();
        return E_NOINTERFACE;
    }
    flags &= KQCONNECT_MASK;
    IKQMediaNode* node = nullptr;
    bool added = false;
    HRESULT hr = S_OK;
    {
        CKQAutoLock lock(&m_cs);
        Connection* found = nullptr;
        for (Connection& entry : m_aConnections) {
            if (entry.consumer == consumer) {
                found = &entry;
                break;
            }
        }
        if (found) {
            if (found->flags != flags) {
                const bool wasWeak = found->flags & KQCONNECT_WEAK;
                const bool isWeak = flags & KQCONNECT_WEAK;
                // Changing between strong and weak has to move the reference count with it. Going
                // to weak gives back the entry's reference while the one from QueryInterface still
                // protects the consumer; going to strong adds one.
                if (isWeak && !wasWeak)
                    consumer->Release();
                else if (!isWeak && wasWeak)
                    consumer->AddRef();
                found->flags = flags;
            }
        } else {
            // The list may have to grow, and an exception must not leave a COM method, so failure
            // becomes a result code. No reference has been added for the entry at that point.
            try {
                m_aConnections.push_back({consumer, flags});
            } catch (const std::bad_alloc&) {
                hr = E_OUTOFMEMORY;
            }
            if (SUCCEEDED(hr)) {
                added = true;
                // The entry needs a reference of its own because the one from QueryInterface is
                // returned at the end. A strong consumer goes up by 1, then 2, and ends at 1; a
                // weak one goes up by 1 and ends at 0.
                if (!(flags & KQCONNECT_WEAK))
                    consumer->AddRef();
                if (m_pOwner)
                    m_pOwner->QueryInterface(IID_IKQMediaNode, reinterpret_cast<void**>(&node));
            }
        }
    }
    if (node) {
        if (added)
            hr = node->OnConnectMediaPort(Self());
        node->Release();
    }
    consumer->Release();
    return hr;
}

// Removes one consumer, or all of them if peer is null. Only the removal of a single consumer
// calls OnDisconnectMediaPort; clearing the list leaves node null. A peer that is not listed still
// gives S_OK.
STDMETHODIMP CKQPortOut::Disconnect(IUnknown* peer)
{
    IKQNotify* consumer = nullptr;
    if (peer && FAILED(peer->QueryInterface(IID_IKQNotify, reinterpret_cast<void**>(&consumer))))
        return E_NOINTERFACE;
    IKQMediaNode* node = nullptr;
    bool removed = false;
    {
        CKQAutoLock lock(&m_cs);
        if (!peer) {
            // Taken out of the list before the references go, so that a
            // consumer released here finds the list already empty.
            std::vector<Connection> dropped;
            dropped.swap(m_aConnections);
            for (const Connection& entry : dropped) {
                if (!(entry.flags & KQCONNECT_WEAK))
                    entry.consumer->Release();
            }
        } else {
            for (auto it = m_aConnections.begin(); it != m_aConnections.end(); ++it) {
                if (it->consumer == consumer) {
                    // Copied because erase invalidates the iterator, and the flags are still
                    // needed to decide whether a reference must be released.
                    const Connection entry = *it;
                    m_aConnections.erase(it);
                    if (!(entry.flags & KQCONNECT_WEAK))
                        entry.consumer->Release();
                    removed = true;
                    if (m_pOwner)
                        m_pOwner->QueryInterface(IID_IKQMediaNode, reinterpret_cast<void**>(&node));
                    break;
                }
            }
            // Returns the reference taken by QueryInterface above. It is held past the entry's own
            // release, so that one cannot destroy the consumer while the search is still in the
            // loop.
            consumer->Release();
        }
    }
    if (node) {
        if (removed)
            node->OnDisconnectMediaPort(Self());
        node->Release();
    }
    return S_OK;
}

STDMETHODIMP CKQPortOut::EnumConnections(IEnumUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CKQEnumUnknowns* enumerator = nullptr;
    if (FAILED(CKQEnumUnknowns::CreateInstance(IID_IUnknown, &enumerator)))
        return E_FAIL;
    HRESULT hr = S_OK;
    {
        CKQAutoLock lock(&m_cs);
        for (const Connection& entry : m_aConnections) {
            hr = enumerator->AppendUnknown(entry.consumer);
            if (FAILED(hr))
                break;
        }
    }
    // Unlike the input port, which passes on the specific error, this one turns any failure into
    // E_FAIL.
    if (FAILED(hr)) {
        enumerator->Release();
        return E_FAIL;
    }
    *out = enumerator;
    return S_OK;
}

// Hands the request to the owning node with this port as the sender, so a node with several
// outputs can tell which one is being asked.
STDMETHODIMP CKQPortOut::RequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    IKQRequestData* owner = nullptr;
    {
        CKQAutoLock lock(&m_cs);
        owner = m_pOwner;
        if (owner)
            owner->AddRef();
    }
    if (!owner) {
        // A terminated port clears the result, so a caller that treats S_FALSE as success finds
        // null and no leftover pointer.
        if (data)
            data->pUnkResult = nullptr;
        return S_FALSE;
    }
    HRESULT hr = owner->RequestData(static_cast<IKQMediaPort*>(this), param, data);
    owner->Release();
    return hr;
}

STDMETHODIMP CKQPortOut::Notify(IUnknown*, tagKQGRAPHNOTIFICATION* notification)
{
    if (!notification)
        return E_POINTER;
    if (notification->cbSize < KQGRAPHNOTIFICATION_SIZE)
        return E_INVALIDARG;
    // A snapshot taken under the lock and delivered after it, so that a
    // consumer may rewire this port from inside its Notify.
    constexpr size_t kLocal = 8;
    IKQNotify* local[kLocal];
    std::vector<IKQNotify*> more;
    IKQNotify** consumers = local;
    size_t count = 0;
    {
        CKQAutoLock lock(&m_cs);
        if (!m_pOwner)
            return S_FALSE;
        count = m_aConnections.size();
        // Up to 8 consumers fit in the stack array; a ninth makes the vector take over for all of
        // them. The allocation comes before the first AddRef, so its failure leaves no references
        // to undo.
        if (count > kLocal) {
            try {
                more.resize(count);
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
            consumers = more.data();
        }
        for (size_t i = 0; i < count; ++i) {
            consumers[i] = m_aConnections[i].consumer;
            // Weak and delegated consumers are referenced too, since after the unlock nothing else
            // here would keep them alive until their turn.
            consumers[i]->AddRef();
        }
    }
    for (size_t i = 0; i < count; ++i) {
        // Each consumer gets its own copy, so changes it makes reach neither the next consumer nor
        // the caller's record. Results are ignored, and a failing consumer does not stop the rest.
        tagKQGRAPHNOTIFICATION copy = *notification;
        consumers[i]->Notify(static_cast<IKQMediaPort*>(this), &copy);
        consumers[i]->Release();
    }
    return S_OK;
}

// Installs a consumer that is served next to the ordinary connections, not instead of them. An
// existing delegated entry is overwritten in place, and null removes it; neither path releases
// anything, because the entry is stored without a reference.
STDMETHODIMP CKQPortOut::DelegateNotify(IKQNotify* delegate)
{
    CKQAutoLock lock(&m_cs);
    for (auto it = m_aConnections.begin(); it != m_aConnections.end(); ++it) {
        if (it->flags & KQCONNECT_DELEGATED) {
            if (delegate)
                it->consumer = delegate;
            else
                m_aConnections.erase(it);
            return S_OK;
        }
    }
    if (delegate) {
        try {
            m_aConnections.push_back({delegate, KQCONNECT_WEAK | KQCONNECT_DELEGATED});
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

// Detaches the port from its node and drops its consumers. With the owner gone, GetNode,
// RequestData and Notify answer S_FALSE, so code that still holds the port can call it without
// reaching the node.
void CKQPortOut::Terminate()
{
    CKQAutoLock lock(&m_cs);
    m_pOwner = nullptr;
    Disconnect(nullptr);
}
