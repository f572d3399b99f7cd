// The smallest static graph an operator's proxy ports need: registered inner
// nodes under cookies, and outer ports of the operator bound to ports of
// those nodes. A bound inner input port is wired to the graph's request
// handler and a bound inner output port to its notify handler (both weakly,
// since the handler is the operator that owns the graph), so what the inner
// ports send comes back to the operator, which asks the graph where it goes.
#pragma once

#include <corbel/alias_enumerator.h>
#include <corbel/media_node.h>
#include <kestral/span.h>

#include <map>
#include <mutex>
#include <vector>

class CKQStaticGraph {
public:
    CKQStaticGraph() = default;
    CKQStaticGraph(const CKQStaticGraph&) = delete;
    CKQStaticGraph& operator=(const CKQStaticGraph&) = delete;
    virtual ~CKQStaticGraph();

    // Not referenced: the owner of the graph outlives it.
    void SetRequestHandler(IKQRequestData* handler);
    void SetNotifyHandler(IKQNotify* handler);

    // E_INVALIDARG for cookie 0 or a cookie in use; one reference kept.
    HRESULT RegisterNode(ULONG cookie, IUnknown* node, ULONG flags);
    // Also unbinds the node's bindings; E_FAIL for an unknown cookie.
    HRESULT UnregisterNode(ULONG cookie);
    void UnregisterAllNodes();

    // Binds an outer port to the inner node's port of that index (input kind
    // for an outer input, output kind for an outer output). E_FAIL for an
    // unknown cookie or a missing inner port.
    HRESULT BindExternalInputPort(CKQPortIn* port, ULONG cookie, ULONG index);
    HRESULT BindExternalOutputPort(CKQPortOut* port, ULONG cookie, ULONG index);
    // E_FAIL when the port is not bound.
    HRESULT UnbindExternalInputPort(CKQPortIn* port);
    HRESULT UnbindExternalOutputPort(CKQPortOut* port);

    // Where a request from `sender` goes: an inner port bound to an outer
    // input gives that outer port (no reference); an outer output bound to an
    // inner node gives the inner port's request face (one reference), which
    // hands the request to its node. Otherwise both null.
    void GetRequestTarget(IUnknown* sender, IKQRequestData** inner, CKQPortIn** outer);
    // Where a notification from `sender` goes: an outer input bound to an
    // inner node gives the inner port's notify face (one reference); an inner
    // port bound to an outer output gives that outer port (no reference).
    void GetNotifyTarget(IUnknown* sender, IKQNotify** inner, CKQPortOut** outer);
    // Inner nodes are never connected to each other here, so each one's
    // aliases come straight from what its bound outer ports give it: there
    // is nothing to carry from node to node.
    HRESULT SynchronizeGraphAliases() { return S_OK; }

    // Data aliases across a binding. Those arriving at a bound outer input go
    // to the inner node's bound input (S_OK when the port is not bound or the
    // node keeps no aliases); an outer output's aliases are the bound inner
    // output's (an empty list when the port is not bound, E_NOINTERFACE when
    // the inner node gives none). The inner node is asked outside the lock.
    HRESULT SetInputAliases(CKQPortIn* port, const CKQSpan& span, IKQEnumGraphDataAliases* aliases);
    HRESULT GetOutputAliases(CKQPortOut* port, const CKQSpan& span, IKQEnumGraphDataAliases** out);

    ULONG GetNumBindings();

private:
    struct Binding {
        bool input;          // outer input bound to an inner input
        IUnknown* outerPort; // the operator's port, as its IUnknown (not referenced)
        IUnknown* innerPort; // the inner port, as its IUnknown (one reference)
        ULONG cookie;
    };
    HRESULT Bind(bool input, IUnknown* outer, ULONG cookie, ULONG index);
    HRESULT Unbind(bool input, IUnknown* outer);
    // The inner port bound to an outer port, with one reference (null when unbound).
    IUnknown* BoundInnerPort(bool input, IUnknown* outer);
    // Takes the binding out of the list; the caller unwires it after the lock.
    void Unwire(const Binding& binding);

    std::recursive_mutex m_lock;
    std::map<ULONG, IUnknown*> m_nodes;
    std::vector<Binding> m_bindings;
    IKQRequestData* m_pRequestHandler = nullptr;
    IKQNotify* m_pNotifyHandler = nullptr;
};
