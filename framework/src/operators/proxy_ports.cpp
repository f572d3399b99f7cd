// Properties exposed as the operator's own ports: a property's source node is
// registered in the proxy graph and the operator's proxy port bound to one
// of the source's ports.
#include <pendra/base_oper.h>

#include "operators/proxy_graph.h"

#include <corbel/animation_curves.h>
#include <corbel/auto_lock.h>
#include <corbel/generic_objects.h>
#include <corbel/graph_connections.h>
#include <corbel/time_window.h>

namespace {

// The proxy flag is what BindProxyPort checks before it accepts a port, so ports created for a
// mapping must carry it.
constexpr DWORD kProxyInputFlags = KQPORT_INPUT | KQPORT_PROXY | KQPORT_MANAGED;
constexpr DWORD kProxyOutputFlags = KQPORT_OUTPUT | KQPORT_PROXY | KQPORT_MANAGED;

// Opens an edit brace of mode 2 for the scope, so the property changes that
// rewiring causes send no invalidations.
class CRewireBrace {
public:
    // OnPropertyChange sends nothing while mode 0x2 is set. The destructor closes the brace on
    // every way out of the scope, early returns included.
    explicit CRewireBrace(CBaseOper& oper) : m_oper(oper) { m_oper.OnOpenEditBrace(0x2); }
    ~CRewireBrace() { m_oper.OnCloseEditBrace(); }
    // A copy would close the brace a second time, so copying is disabled.
    CRewireBrace(const CRewireBrace&) = delete;
    CRewireBrace& operator=(const CRewireBrace&) = delete;

private:
    CBaseOper& m_oper;
};

} // namespace

STDMETHODIMP CBaseOper::XPropertyProxyPorts::MapProperty(REFGUID property, ULONG flags, const wchar_t* sourcePort,
                                                         const wchar_t* operatorPort)
{
    CBaseOper* owner = Owner();
    if (!(flags & (KQPORT_INPUT | KQPORT_OUTPUT)))
        return E_INVALIDARG;
    CRewireBrace brace(*owner);
    // If both direction flags are given, input wins.
    return (flags & KQPORT_INPUT) ? owner->OnMapPropertyToInput(property, sourcePort, operatorPort)
                                  : owner->OnMapPropertyToOutput(property, sourcePort, operatorPort);
}

HRESULT CBaseOper::GetPropertySourceForExpr(REFGUID property, REFIID riid, void** out)
{
    // The first word of a property's GUID is its DISPID, which is how the GUIDs used by the proxy
    // graph lead to the property's source.
    return OnGetSource(static_cast<DISPID>(property.Data1), riid, out, FALSE);
}

bool CBaseOper::HasProxyGraph()
{
    CKQAutoLock lock(GetLock());
    return m_pProxyGraph != nullptr;
}

// Registers the source, records the mapping, then binds the port, in that order because binding
// needs the cookie. It takes no lock itself; its callers hold the operator's lock.
HRESULT CBaseOper::BindProxyPort(bool input, IUnknown* port, REFGUID property, IKQMediaNode* node,
                                 const wchar_t* sourcePort)
{
    if (!port || !node || !sourcePort)
        return E_POINTER;
    if (!m_pProxyGraph)
        return E_UNEXPECTED;
    // The cast is unchecked, so the pointer must come from the port's IKQMediaPort face, as it
    // does in the callers. The same face is later cast to the input or output port class.
    auto* mediaPort = static_cast<IKQMediaPort*>(port);
    tagKQMEDIAPORTINFO info;
    HRESULT hr = mediaPort->GetInfo(&info);
    if (FAILED(hr))
        return hr;
    // Only ports created as proxies may be bound; an ordinary port of the same name is refused
    // before the graph is touched.
    if (!(info.dwFlags & KQPORT_PROXY))
        return E_INVALIDARG;
    // For a property with several mapped ports, the first call registers the node and later ones
    // get the same cookie back.
    const ULONG cookie = m_pProxyGraph->RegisterSource(property, node);
    if (cookie == 0)
        return E_FAIL;
    if (FAILED(hr = m_pProxyGraph->AddMapping(input, info.strName, property, sourcePort)))
        return hr;
    ULONG index = KQPORT_NOTFOUND;
    // The graph binds by index while mappings store names, so the name is resolved against the
    // current source on each binding. A new source may have the same port at another index.
    hr = KQGetPortIndex(node, input ? KQPORT_INPUT : KQPORT_OUTPUT, sourcePort, &index);
    if (SUCCEEDED(hr)) {
        hr = input ? m_pProxyGraph->BindExternalInputPort(static_cast<CKQPortIn*>(mediaPort), cookie, index)
                   : m_pProxyGraph->BindExternalOutputPort(static_cast<CKQPortOut*>(mediaPort), cookie, index);
    }
    if (FAILED(hr)) {
        // The mapping was recorded before the binding was tried, so a failure takes it out again.
        m_pProxyGraph->RemoveMapping(input, info.strName, property, sourcePort);
        return hr;
    }
    m_pProxyGraph->SetDirty();
    return S_OK;
}

// Shared path for inputs and outputs: finds the property's source, finds or creates the operator's
// port, creates the proxy graph on first use, and binds. The lock is held throughout, so the index
// stays valid until the port is fetched.
HRESULT CBaseOper::MapPropertyToPort(bool input, REFGUID property, const wchar_t* sourcePort,
                                     const wchar_t* operatorPort)
{
    CKQAutoLock lock(GetLock());
    platform::ComPtr<IKQMediaNode> source;
    HRESULT hr = GetPropertySourceForExpr(property, IID_IKQMediaNode, source.put_void());
    if (FAILED(hr))
        return hr;
    // The lookup can succeed without giving a source, and there is nothing to bind then.
    if (!source)
        return E_FAIL;

    // A port that already exists under the name is reused; whether it is a proxy is checked later
    // in BindProxyPort.
    ULONG index = input ? FindInputPort(operatorPort) : FindOutputPort(operatorPort);
    bool created = false;
    if (index == KQPORT_NOTFOUND) {
        platform::ComPtr<IKQMediaPort> sourcePortFace;
        if (FAILED(hr = source->FindMediaPort(operatorPort, IID_IKQMediaPort, sourcePortFace.put_void())))
            return hr;
        if (!sourcePortFace)
            return E_FAIL;
        tagKQMEDIAPORTINFO info;
        if (FAILED(hr = sourcePortFace->GetInfo(&info)))
            return hr;
        hr = input ? CreatePortIn(operatorPort, info.dwDataType, nullptr, nullptr, kProxyInputFlags, TRUE, &index)
                   : CreatePortOut(operatorPort, info.dwDataType, nullptr, nullptr, kProxyOutputFlags, TRUE, &index);
        if (FAILED(hr))
            return hr;
        created = true;
    }
    IUnknown* port = input ? static_cast<IUnknown*>(static_cast<IKQMediaPort*>(GetInputPort(index)))
                           : static_cast<IUnknown*>(static_cast<IKQMediaPort*>(GetOutputPort(index)));
    if (!port)
        return E_UNEXPECTED;
    // The graph exists only once a property has been mapped, so other methods treat a null graph
    // as nothing proxied. It gets the operator's own request and notify handlers, through which
    // calls from the inner sources come back.
    if (!m_pProxyGraph)
        m_pProxyGraph = new CKQProxyGraph(&m_xRequestData, &m_xNotify);
    hr = BindProxyPort(input, port, property, source.get(), sourcePort);
    // Only a port created by this call is deleted on failure; one that existed before stays.
    if (FAILED(hr) && created) {
        if (input)
            DeletePortIn(operatorPort, TRUE);
        else
            DeletePortOut(operatorPort, TRUE);
    }
    return hr;
}

HRESULT CBaseOper::OnMapPropertyToInput(REFGUID property, const wchar_t* sourcePort, const wchar_t* operatorPort)
{
    return MapPropertyToPort(true, property, sourcePort, operatorPort);
}

HRESULT CBaseOper::OnMapPropertyToOutput(REFGUID property, const wchar_t* sourcePort, const wchar_t* operatorPort)
{
    return MapPropertyToPort(false, property, sourcePort, operatorPort);
}

// Translates a source's port name into the operator's port name, then looks up that port. S_FALSE
// means the property or port isn't mapped, and out is null then.
HRESULT CBaseOper::OnFindPortForProperty(REFGUID property, ULONG flags, const wchar_t* sourcePort, REFIID riid,
                                         void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    CKQROString name;
    {
        // The lock covers only the search. The name is copied out because the mapping may be gone
        // once the lock is released, and OnFindPort runs outside it.
        CKQAutoLock lock(GetLock());
        if (!m_pProxyGraph)
            return S_FALSE;
        if (!(flags & (KQPORT_INPUT | KQPORT_OUTPUT)))
            return E_FAIL;
        KQProxyEntry* entry = m_pProxyGraph->Find(property);
        if (!entry)
            return S_FALSE;
        const bool found = [&] {
            for (const KQProxyMapping& mapping : entry->Mappings(flags & KQPORT_INPUT))
                if (mapping.sourcePort == sourcePort) {
                    name = mapping.operatorPort;
                    return true;
                }
            return false;
        }();
        if (!found)
            return S_FALSE;
    }
    return OnFindPort(name, riid, out);
}

HRESULT CBaseOper::OnListMappedPropertyPorts(ULONG flags, std::vector<tagPropertyPortID>& list)
{
    CKQAutoLock lock(GetLock());
    if (!m_pProxyGraph)
        return S_FALSE;
    if (!(flags & (KQPORT_INPUT | KQPORT_OUTPUT)))
        return E_INVALIDARG;
    // With both flags given, only inputs are listed. Results are appended, so whatever the
    // caller's list already holds stays in it.
    const bool input = flags & KQPORT_INPUT;
    for (auto& [property, entry] : m_pProxyGraph->Entries())
        for (const KQProxyMapping& mapping : entry.Mappings(input))
            list.push_back({property, mapping.sourcePort});
    return S_OK;
}

void CBaseOper::RemoveProxyBinding(bool input, IKQMediaPort* port)
{
    CKQAutoLock lock(GetLock());
    if (!m_pProxyGraph)
        return;
    tagKQMEDIAPORTINFO info;
    if (FAILED(port->GetInfo(&info)))
        return;
    // RemovePort finds the mapping by the operator's port name and also drops the source when this
    // was its last mapping.
    m_pProxyGraph->RemovePort(input, info.strName, port);
    // The graph goes away with its last mapping. Code that can delete ports must therefore read
    // m_pProxyGraph again afterwards and not keep a pointer to it or its entries.
    if (!m_pProxyGraph->HasAnyMapping()) {
        delete m_pProxyGraph;
        m_pProxyGraph = nullptr;
    }
}

HRESULT CBaseOper::DisconnectProxiesPreSetSource(REFGUID property)
{
    CKQAutoLock lock(GetLock());
    if (!m_pProxyGraph)
        return S_FALSE;
    // The mappings survive this call, which is what lets ReconnectProxiesPostSetSource bind them
    // to the new source.
    return m_pProxyGraph->Disconnect(property);
}

bool CBaseOper::HasProxiedOutput(REFGUID property)
{
    CKQAutoLock lock(GetLock());
    if (!m_pProxyGraph)
        return false;
    KQProxyEntry* entry = m_pProxyGraph->Find(property);
    // Also true after Disconnect, since unbound mappings still count. OnSetSource relies on this
    // when it asks after disconnecting.
    return entry && !entry->outputs.empty();
}

HRESULT CBaseOper::SendPortBuildNotification(IKQMediaNode* node, REFGUID event)
{
    if (!node)
        return S_FALSE;
    platform::ComPtr<IKQNotify> notify;
    if (FAILED(node->QueryInterface(IID_IKQNotify, notify.put_void())) || !notify)
        return S_FALSE;
    // A node that reports no time span of its own gets the broad default span. One that does gets
    // its real extent: a start of 2 and a duration of 3 give 2 to 5.
    CKQTimeSpan span = CKQTimeSpan::Days;
    platform::ComPtr<IKQTimeSpan> timeSpan;
    if (SUCCEEDED(node->QueryInterface(IID_IKQTimeSpan, timeSpan.put_void())) && timeSpan) {
        double start = 0.0;
        double duration = 0.0;
        timeSpan->GetStart(&start);
        timeSpan->GetDuration(&duration);
        span = CKQTimeSpan(start, start + duration);
    }
    tagKQGRAPHNOTIFICATION notification;
    KQGraphNotificationInit(&notification, span, event);
    return notify->Notify(nullptr, &notification);
}

// Binds a property's kept mappings to its new source and deletes the operator's ports that the
// source can't serve. A null node has no ports, so all the property's proxy ports go.
HRESULT CBaseOper::ReconnectProxiesPostSetSource(REFGUID property, IKQMediaNode* node)
{
    std::vector<KQProxyMapping> inputs;
    std::vector<KQProxyMapping> outputs;
    {
        CKQAutoLock lock(GetLock());
        KQProxyEntry* entry = m_pProxyGraph ? m_pProxyGraph->Find(property) : nullptr;
        if (!entry || entry->Empty())
            return S_FALSE;
        // Copies are taken because binding and deleting ports can change the entry, or remove it,
        // while the mappings are being walked.
        inputs = entry->inputs;
        outputs = entry->outputs;
    }
    auto* self = static_cast<IKQMediaNode*>(&m_xMediaNode);
    // The start and end notifications enclose the rewiring and are both sent with this function's
    // lock released, so receivers can call back into the operator.
    SendPortBuildNotification(self, KQNOTIFY_PortBuildStart);

    HRESULT result = S_OK;
    {
        // The brace is declared before the lock and so destroyed after it: the lock is released
        // first, and whatever closing the brace sets off runs without it.
        CRewireBrace brace(*this);
        CKQAutoLock lock(GetLock());
        tagKQMEDIANODEINFO info;
        KQMediaNodeInfoInit(&info);
        if (node)
            node->GetInfo(&info);
        auto rewire = [&](bool input, const std::vector<KQProxyMapping>& mappings, DWORD portCount) {
            for (const KQProxyMapping& mapping : mappings) {
                platform::ComPtr<IUnknown> sourcePort;
                const bool sourceHasPort =
                    portCount && node &&
                    SUCCEEDED(node->FindMediaPort(mapping.sourcePort, IID_IUnknown, sourcePort.put_void()));
                // A port of the source in the other direction does not count.
                const ULONG index = input ? FindInputPort(mapping.operatorPort) : FindOutputPort(mapping.operatorPort);
                // Both sides must still have the port. The source is asked by its own port name,
                // the operator by the mapped one, and the two may differ.
                if (sourceHasPort && index != KQPORT_NOTFOUND) {
                    IUnknown* port = input ? static_cast<IUnknown*>(static_cast<IKQMediaPort*>(GetInputPort(index)))
                                           : static_cast<IUnknown*>(static_cast<IKQMediaPort*>(GetOutputPort(index)));
                    result = BindProxyPort(input, port, property, node, mapping.sourcePort);
                } else if (input) {
                    DeletePortIn(mapping.operatorPort, FALSE);
                } else {
                    DeletePortOut(mapping.operatorPort, FALSE);
                }
            }
        };
        // Each direction gets its own port count; a source with no outputs, for example, loses all
        // its mapped output ports without being searched.
        rewire(true, inputs, info.dwNumInputs);
        rewire(false, outputs, info.dwNumOutputs);
    }
    SendPortBuildNotification(self, KQNOTIFY_PortBuildEnd);
    return result;
}

HRESULT CBaseOper::CreateDefaultSource(IKQMediaNode** out)
{
    *out = nullptr;
    platform::ComPtr<IKQMediaNode> node;
    HRESULT hr = KQCoCreateInstance(CLSID_KQVarDoubleToDouble, IID_IKQMediaNode, node.put_void());
    if (FAILED(hr) || !node)
        return FAILED(hr) ? hr : E_FAIL;
    platform::ComPtr<IKQVarDoubleToDouble> curve;
    // The standard curve is optional: a node without this interface is still returned as it was
    // created.
    if (SUCCEEDED(node->QueryInterface(IID_IKQVarDoubleToDouble2, curve.put_void())) && curve)
        curve->CreateStdCurve(0.0, 3, L"Bezier");
    *out = node.detach();
    return S_OK;
}

HRESULT CBaseOper::OnSetSource(DISPID dispid, IKQMediaNode* node)
{
    const GUID key = PropertyKey(dispid);
    // This has to come before the source changes. RegisterSource ignores a new node while the old
    // cookie stands, so the ports would stay tied to the old source.
    DisconnectProxiesPreSetSource(key);
    platform::ComPtr<IKQMediaNode> fallback;
    // Clearing the source of a property with proxied outputs puts a default curve in its place, so
    // those ports aren't lost merely for want of a source. The local pointer keeps the curve alive
    // until the reconnect is done.
    if (!node && HasProxiedOutput(key) && SUCCEEDED(CreateDefaultSource(fallback.put())) && fallback)
        node = fallback.get();
    const HRESULT hr = COleComponentEx::OnSetSource(dispid, node);
    ReconnectProxiesPostSetSource(key, node);
    return hr;
}

// Binds the graph's stored mappings to the sources the properties have now. A property without a
// source, or a mapping whose operator port doesn't exist, is skipped and keeps its entry for a
// later attempt.
HRESULT CBaseOper::RestoreProxyConnections()
{
    CKQAutoLock lock(GetLock());
    if (!m_pProxyGraph)
        return S_FALSE;
    // The keys are copied first because the loop looks each entry up afresh instead of holding a
    // map iterator across the bindings.
    std::vector<GUID> properties;
    for (const auto& [property, entry] : m_pProxyGraph->Entries())
        properties.push_back(property);
    // Binding what was loaded again is no change of the operator: a clean
    // graph stays clean unless a mapping had to be dropped.
    const bool wasDirty = m_pProxyGraph->IsDirty();
    bool dropped = false;
    CRewireBrace brace(*this);
    for (const GUID& property : properties) {
        platform::ComPtr<IKQMediaNode> source;
        if (FAILED(GetPropertySourceForExpr(property, IID_IKQMediaNode, source.put_void())) || !source)
            continue;
        for (const bool input : {true, false}) {
            // Binding may drop a mapping that fails, so each pass works on a copy.
            KQProxyEntry* entry = m_pProxyGraph ? m_pProxyGraph->Find(property) : nullptr;
            // The entry may have vanished during the input pass, so it is looked up again before
            // the outputs.
            if (!entry)
                break;
            const std::vector<KQProxyMapping> mappings = entry->Mappings(input);
            for (const KQProxyMapping& mapping : mappings) {
                const ULONG index = input ? FindInputPort(mapping.operatorPort) : FindOutputPort(mapping.operatorPort);
                if (index == KQPORT_NOTFOUND)
                    continue;
                IUnknown* port = input ? static_cast<IUnknown*>(static_cast<IKQMediaPort*>(GetInputPort(index)))
                                       : static_cast<IUnknown*>(static_cast<IKQMediaPort*>(GetOutputPort(index)));
                if (FAILED(BindProxyPort(input, port, property, source.get(), mapping.sourcePort)))
                    dropped = true;
            }
        }
    }
    // Each successful binding marks the graph dirty, so a graph that was clean before has to be
    // reset here. One that was already dirty, or lost a mapping, stays dirty and will be saved.
    if (m_pProxyGraph && !wasDirty && !dropped)
        m_pProxyGraph->SetClean();
    return S_OK;
}

HRESULT CBaseOper::AdjustAnimatedVariable(ULONG flags)
{
    // The base class goes first, so the sources are looked up after its adjustments. The outcome
    // of the restore doesn't affect the result, which is the base class's.
    const HRESULT hr = COleComponentEx::AdjustAnimatedVariable(flags);
    RestoreProxyConnections();
    return hr;
}
