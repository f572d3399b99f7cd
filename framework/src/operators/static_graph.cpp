// Inner nodes and the outer ports bound to them.
#include "operators/static_graph.h"

#include <corbel/graph_connections.h>
#include <platform/com.h>

#include <new>

namespace {

// The object's own IUnknown, used only for identity (the reference is dropped).
IUnknown* Identity(IUnknown* object)
{
    if (!object)
        return nullptr;
    // COM gives the same IUnknown pointer for one object whichever interface is asked, so a port
    // reached through two interfaces still compares equal. An object that refuses the query is
    // identified by the pointer passed in.
    IUnknown* unknown = nullptr;
    if (FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown))) || !unknown)
        return object;
    // The result stays valid only as long as someone else holds the object.
    unknown->Release();
    return unknown;
}

} // namespace

// The bindings are unwired here through the stored handler pointers, so each handler must still be
// alive or have been set to null.
CKQStaticGraph::~CKQStaticGraph()
{
    UnregisterAllNodes();
}

// Set this before the first input is bound and keep it until the last is unbound: Bind connects to
// the handler current at that moment, and Unwire disconnects from the one current later. The
// notify handler follows the same rule for outputs.
void CKQStaticGraph::SetRequestHandler(IKQRequestData* handler)
{
    std::lock_guard lock(m_lock);
    m_pRequestHandler = handler;
}

void CKQStaticGraph::SetNotifyHandler(IKQNotify* handler)
{
    std::lock_guard lock(m_lock);
    m_pNotifyHandler = handler;
}

HRESULT CKQStaticGraph::RegisterNode(ULONG cookie, IUnknown* node, ULONG)
{
    if (!node)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    if (cookie == 0 || m_nodes.count(cookie))
        return E_INVALIDARG;
    node->AddRef();
    m_nodes[cookie] = node;
    return S_OK;
}

// Undoes what Bind did: disconnects the handler for that direction, then drops the binding's
// reference. With no handler set the disconnect is skipped, but the reference still goes. Callers
// erase the entry from m_bindings first and hold m_lock; the lock is recursive, so a port that
// calls back on this thread can enter the graph and no longer finds the binding.
void CKQStaticGraph::Unwire(const Binding& binding)
{
    if (binding.input) {
        platform::ComPtr<IKQMediaPort> port;
        if (SUCCEEDED(binding.innerPort->QueryInterface(IID_IKQMediaPort, port.put_void())) && m_pRequestHandler)
            port->Disconnect(m_pRequestHandler);
    } else {
        platform::ComPtr<IKQMediaPort> port;
        if (SUCCEEDED(binding.innerPort->QueryInterface(IID_IKQMediaPort, port.put_void())) && m_pNotifyHandler)
            port->Disconnect(m_pNotifyHandler);
    }
    binding.innerPort->Release();
}

HRESULT CKQStaticGraph::UnregisterNode(ULONG cookie)
{
    std::vector<Binding> dropped;
    IUnknown* node = nullptr;
    {
        std::lock_guard lock(m_lock);
        auto it = m_nodes.find(cookie);
        if (it == m_nodes.end())
            return E_FAIL;
        node = it->second;
        m_nodes.erase(it);
        for (auto at = m_bindings.begin(); at != m_bindings.end();) {
            if (at->cookie == cookie) {
                dropped.push_back(*at);
                // erase returns the next entry, so the iterator advances only in the other branch.
                at = m_bindings.erase(at);
            } else {
                ++at;
            }
        }
        // Unwiring waits until the scan is over, because a call back into the graph could
        // otherwise change m_bindings under the iterator.
        for (const Binding& binding : dropped)
            Unwire(binding);
    }
    // This may be the last reference and run the node's destructor, so it comes after its ports
    // are unwired and the lock scope has ended.
    node->Release();
    return S_OK;
}

void CKQStaticGraph::UnregisterAllNodes()
{
    // UnregisterNode erases from m_nodes, which would invalidate a loop running over the map, so
    // the cookies are copied first. A cookie that another thread removes in between only yields an
    // ignored E_FAIL.
    std::vector<ULONG> cookies;
    {
        std::lock_guard lock(m_lock);
        for (const auto& [cookie, node] : m_nodes)
            cookies.push_back(cookie);
    }
    for (ULONG cookie : cookies)
        UnregisterNode(cookie);
}

// Finds the inner port by node and index, connects it to the handler for its direction, and
// records the pair only once the connection has succeeded. A failure leaves m_bindings unchanged.
HRESULT CKQStaticGraph::Bind(bool input, IUnknown* outer, ULONG cookie, ULONG index)
{
    if (!outer)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    auto it = m_nodes.find(cookie);
    if (it == m_nodes.end())
        return E_FAIL;
    IUnknown* outerId = Identity(outer);
    // An outer port has at most one binding per direction. Binding it again to the same cookie
    // succeeds without a second Connect; moving it to another cookie needs an unbind first.
    for (const Binding& binding : m_bindings)
        if (binding.input == input && binding.outerPort == outerId)
            return binding.cookie == cookie ? S_OK : E_FAIL;
    IUnknown* inner = nullptr;
    HRESULT hr = input ? KQGetInputFromNode(it->second, index, IID_IKQMediaPort, &inner)
                       : KQGetOutputFromNode(it->second, index, IID_IKQMediaPort, &inner);
    if (FAILED(hr) || !inner)
        return FAILED(hr) ? hr : E_FAIL;
    // The cast is valid because the port was requested as IID_IKQMediaPort.
    auto* innerPort = static_cast<IKQMediaPort*>(inner);
    // Without a handler nothing would receive the port's calls, so binding then fails with
    // E_UNEXPECTED.
    IUnknown* handler = input ? static_cast<IUnknown*>(m_pRequestHandler) : static_cast<IUnknown*>(m_pNotifyHandler);
    hr = handler ? innerPort->Connect(handler, KQCONNECT_WEAK) : E_UNEXPECTED;
    if (FAILED(hr)) {
        inner->Release();
        return hr;
    }
    IUnknown* innerId = Identity(inner);
    // The stored reference is taken before the one from the lookup is dropped, so the port's count
    // cannot reach zero between them.
    innerId->AddRef();
    inner->Release();
    // The outer port is held by bare pointer, so it has to be unbound before it is destroyed.
    m_bindings.push_back({input, outerId, innerId, cookie});
    return S_OK;
}

HRESULT CKQStaticGraph::Unbind(bool input, IUnknown* outer)
{
    std::lock_guard lock(m_lock);
    // A null port gives a null identity, which matches no binding and ends in E_FAIL.
    IUnknown* outerId = Identity(outer);
    for (auto at = m_bindings.begin(); at != m_bindings.end(); ++at) {
        if (at->input == input && at->outerPort == outerId) {
            // Copied because erase invalidates the iterator, while Unwire still needs the values.
            const Binding binding = *at;
            m_bindings.erase(at);
            Unwire(binding);
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT CKQStaticGraph::BindExternalInputPort(CKQPortIn* port, ULONG cookie, ULONG index)
{
    return Bind(true, static_cast<IKQMediaPort*>(port), cookie, index);
}

HRESULT CKQStaticGraph::BindExternalOutputPort(CKQPortOut* port, ULONG cookie, ULONG index)
{
    return Bind(false, static_cast<IKQMediaPort*>(port), cookie, index);
}

HRESULT CKQStaticGraph::UnbindExternalInputPort(CKQPortIn* port)
{
    return Unbind(true, static_cast<IKQMediaPort*>(port));
}

HRESULT CKQStaticGraph::UnbindExternalOutputPort(CKQPortOut* port)
{
    return Unbind(false, static_cast<IKQMediaPort*>(port));
}

void CKQStaticGraph::GetRequestTarget(IUnknown* sender, IKQRequestData** inner, CKQPortIn** outer)
{
    *inner = nullptr;
    *outer = nullptr;
    if (!sender)
        return;
    // The sender is queried before the lock is taken, so its QueryInterface does not run under it.
    IUnknown* id = Identity(sender);
    std::lock_guard lock(m_lock);
    for (const Binding& binding : m_bindings) {
        if (binding.input && binding.innerPort == id) {
            *outer = static_cast<CKQPortIn*>(reinterpret_cast<IKQMediaPort*>(binding.outerPort));
            return;
        }
    }
    // The opposite direction: a request arriving at an outer output goes inward. A sender found in
    // neither pass leaves both results null.
    for (const Binding& binding : m_bindings) {
        if (!binding.input && binding.outerPort == id) {
            binding.innerPort->QueryInterface(IID_IKQRequestData, reinterpret_cast<void**>(inner));
            return;
        }
    }
}

void CKQStaticGraph::GetNotifyTarget(IUnknown* sender, IKQNotify** inner, CKQPortOut** outer)
{
    *inner = nullptr;
    *outer = nullptr;
    if (!sender)
        return;
    IUnknown* id = Identity(sender);
    std::lock_guard lock(m_lock);
    // Mirror image of GetRequestTarget: notifications travel inward through inputs and outward
    // through outputs.
    for (const Binding& binding : m_bindings) {
        if (binding.input && binding.outerPort == id) {
            binding.innerPort->QueryInterface(IID_IKQNotify, reinterpret_cast<void**>(inner));
            return;
        }
    }
    for (const Binding& binding : m_bindings) {
        if (!binding.input && binding.innerPort == id) {
            *outer = static_cast<CKQPortOut*>(reinterpret_cast<IKQMediaPort*>(binding.outerPort));
            return;
        }
    }
}

ULONG CKQStaticGraph::GetNumBindings()
{
    std::lock_guard lock(m_lock);
    return static_cast<ULONG>(m_bindings.size());
}

IUnknown* CKQStaticGraph::BoundInnerPort(bool input, IUnknown* outer)
{
    IUnknown* outerId = Identity(outer);
    std::lock_guard lock(m_lock);
    for (const Binding& binding : m_bindings) {
        if (binding.input == input && binding.outerPort == outerId) {
            // Added under the lock, so an unbind on another thread cannot free the port before the
            // caller uses it.
            binding.innerPort->AddRef();
            return binding.innerPort;
        }
    }
    return nullptr;
}

HRESULT CKQStaticGraph::SetInputAliases(CKQPortIn* port, const CKQSpan& span, IKQEnumGraphDataAliases* aliases)
{
    if (!port || !aliases)
        return E_POINTER;
    // The lock is already released; this reference keeps the inner port alive during the calls
    // below.
    platform::ComPtr<IUnknown> inner(BoundInnerPort(true, static_cast<IKQMediaPort*>(port)), false);
    if (!inner)
        return S_OK;
    platform::ComPtr<IUnknown> node;
    // Compared with S_OK itself, so other success codes also count as a node without aliases.
    if (KQGetNodeFromPort(inner.get(), IID_IKQGraphDataAliases, node.put()) != S_OK || !node)
        return S_OK;
    return static_cast<IKQGraphDataAliases*>(node.get())
        ->SetInputAliases(inner.get(), span.GetStart(), span.GetStop(), aliases);
}

HRESULT CKQStaticGraph::GetOutputAliases(CKQPortOut* port, const CKQSpan& span, IKQEnumGraphDataAliases** out)
{
    // The result pointer is checked and cleared before the port is looked at, so the later error
    // returns in this method start from a null result.
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!port)
        return E_POINTER;
    platform::ComPtr<IUnknown> inner(BoundInnerPort(false, static_cast<IKQMediaPort*>(port)), false);
    if (!inner) {
        // The nothrow form turns a failed allocation into an HRESULT instead of an exception.
        auto* empty = new (std::nothrow) CKQEnumDataAliases;
        if (!empty)
            return E_OUTOFMEMORY;
        *out = empty;
        return S_OK;
    }
    platform::ComPtr<IUnknown> node;
    if (KQGetNodeFromPort(inner.get(), IID_IKQGraphDataAliases, node.put()) != S_OK || !node)
        return E_NOINTERFACE;
    return static_cast<IKQGraphDataAliases*>(node.get())
        ->GetOutputAliases(inner.get(), span.GetStart(), span.GetStop(), out);
}
