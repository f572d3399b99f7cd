/*
 * Routes requests and notifications between the ports of registered nodes and the host. Ports are
 * connected to the graph's own faces, not to each other, and four tables say where a call goes
 * next: a request from an input goes to its feeder or the host, a notification from an output to
 * the inputs it feeds and, where needed, the host. Rewiring marks the data aliases dirty, and the
 * next request updates them first. Nodes must be registered before their ports can be wired.
 * m_lock must be re-entrant, because methods holding it call others that take it.
 */
#include "graph/graph_helpers.h"

#include <pendra/graph_codes.h>
#include <pendra/static_graph.h>

#include <pendra/base_oper.h>

#include <corbel/graph_connections.h>

#include <functional>

using platform::ComPtr;

namespace pendra {

using graph_helpers::Face;
using graph_helpers::PortsOf;

namespace {

// Keys of the port tables: the object's own IUnknown, so that any face of a
// port finds it.
IUnknown* Identity(IUnknown* object)
{
    if (!object)
        return nullptr;
    // The reference is given back at once, so the key is valid only while something else holds the
    // port. An object that refuses IID_IUnknown stands for itself, which leaves null as the answer
    // to null input alone.
    IUnknown* unknown = nullptr;
    if (FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown))) || !unknown)
        return object;
    unknown->Release();
    return unknown;
}

// Empty when the port's node has no alias interface, so callers must test the result. The cast is
// valid because the node was asked for exactly this interface.
ComPtr<IKQGraphDataAliases> AliasesOfPortNode(IUnknown* port)
{
    ComPtr<IUnknown> node;
    if (KQGetNodeFromPort(port, IID_IKQGraphDataAliases, node.put()) != S_OK || !node)
        return {};
    return ComPtr<IKQGraphDataAliases>(static_cast<IKQGraphDataAliases*>(node.get()));
}

// Only image requests for an object or an expression can be broken off; for other requests the
// abort flag is not looked at.
bool IsInterruptible(const tagKQGRAPHPARAM* param)
{
    return param->idDataType == KQDATATYPE_ImageParam &&
           (param->idRequest == KQREQUEST_Object || param->idRequest == KQREQUEST_Object2 ||
            param->idRequest == KQREQUEST_Expression);
}

// The requester sets its flag from another thread.
bool IsInterrupted(const tagKQGRAPHPARAM* param)
{
    return param->plAbort && std::atomic_ref<LONG>(*param->plAbort).load() != 0;
}

// The binding whose inner port is the caller; its external port is handed out.
template <class Bindings, class External>
bool FindByInner(const Bindings& bindings, IUnknown* caller, External** external)
{
    // Both sides are reduced to their identity, so the caller may arrive through another interface
    // than the stored one. The external port is handed out without an added reference.
    IUnknown* key = Identity(caller);
    for (const auto& binding : bindings) {
        if (Identity(binding.inner.get()) == key) {
            if (external)
                *external = binding.external;
            return true;
        }
    }
    return false;
}

// The binding whose external port is the caller; its inner port is handed out held.
template <class Bindings, class Inner> bool FindByExternal(const Bindings& bindings, IUnknown* caller, Inner** inner)
{
    for (const auto& binding : bindings) {
        auto* external = static_cast<Inner*>(binding.external);
        // The pointer comparison comes first and spares the call when the caller is that very
        // interface.
        if (external == caller || KQIsSameObject(external, caller) == S_OK) {
            if (inner) {
                *inner = binding.inner.get();
                (*inner)->AddRef();
            }
            return true;
        }
    }
    return false;
}

} // namespace

CKQStaticGraph::CKQStaticGraph() = default;

// Registered ports are still connected to faces embedded in this object, so they must be
// disconnected before the members go.
CKQStaticGraph::~CKQStaticGraph()
{
    UnregisterAllNodes();
}

// Hands out the nested faces only. IID_IUnknown is refused here and answered by each face in
// NestedQuery.
HRESULT CKQStaticGraph::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    IUnknown* face = nullptr;
    if (riid == IID_IKQNotify)
        face = &m_xNotify;
    else if (riid == IID_IKQRequestData)
        face = &m_xRequestData;
    else if (riid == IID_IKQContentAccessor)
        face = &m_xContentAccessor;
    if (!face)
        return E_NOINTERFACE;
    face->AddRef();
    *out = face;
    return S_OK;
}

// Passes nothing on to nodes registered earlier; RegisterNode uses the handler that is current
// when it runs, so set it before registering nodes that need an owner.
HRESULT CKQStaticGraph::SetRequestHandler(IKQRequestData* handler)
{
    Lock lock(m_lock);
    m_pRequestHandler = handler;
    return S_OK;
}

// HandleNotify and GetContent read the handler under the lock but call it afterwards without
// taking a reference, so it must stay alive while such calls can run.
HRESULT CKQStaticGraph::SetNotifyHandler(IKQNotify* handler)
{
    Lock lock(m_lock);
    m_pNotifyHandler = handler;
    return S_OK;
}

// The node is returned held, so it survives being unregistered by another thread once the lock is
// released.
ComPtr<IKQMediaNode> CKQStaticGraph::FindNode(ULONG cookie)
{
    Lock lock(m_lock);
    auto it = m_nodes.find(cookie);
    return it == m_nodes.end() ? ComPtr<IKQMediaNode>() : it->second;
}

// Only the node lookup takes the lock; the node is asked for its port after it. An unknown cookie
// and an index the node does not have both end in an empty pointer.
ComPtr<IKQNotify> CKQStaticGraph::FindInput(ULONG cookie, ULONG index)
{
    ComPtr<IKQMediaNode> node = FindNode(cookie);
    ComPtr<IUnknown> port;
    if (!node || KQGetInputFromNode(node.get(), index, IID_IKQNotify, port.put()) != S_OK || !port)
        return {};
    return ComPtr<IKQNotify>(static_cast<IKQNotify*>(port.get()));
}

ComPtr<IKQRequestData> CKQStaticGraph::FindOutput(ULONG cookie, ULONG index)
{
    ComPtr<IKQMediaNode> node = FindNode(cookie);
    ComPtr<IUnknown> port;
    if (!node || KQGetOutputFromNode(node.get(), index, IID_IKQRequestData, port.put()) != S_OK || !port)
        return {};
    return ComPtr<IKQRequestData>(static_cast<IKQRequestData*>(port.get()));
}

// Lets callers visit the nodes without holding m_lock. The copies hold references, so a node
// unregistered meanwhile stays valid until the visit is over.
std::vector<ComPtr<IKQMediaNode>> CKQStaticGraph::CopyNodes()
{
    Lock lock(m_lock);
    std::vector<ComPtr<IKQMediaNode>> nodes;
    nodes.reserve(m_nodes.size());
    for (const auto& [cookie, node] : m_nodes)
        nodes.push_back(node);
    return nodes;
}

// Cookie 0 is refused because GetCookieFromNode returns it for an unknown node. With a node
// registered as 5, registering it again as 5 gives S_OK and changes nothing, registering it as 6
// fails, and so does registering another node as 5.
HRESULT CKQStaticGraph::RegisterNode(ULONG cookie, IUnknown* node, ULONG setOwner)
{
    if (cookie == 0)
        return E_INVALIDARG;
    if (!node)
        return E_POINTER;
    ComPtr<IKQMediaNode> media = Face<IKQMediaNode>(node, IID_IKQMediaNode);
    IKQRequestData* owner = nullptr;
    {
        Lock lock(m_lock);
        if (ULONG existing = GetCookieFromNode(node))
            return existing == cookie ? S_OK : E_FAIL;
        if (m_nodes.count(cookie))
            return E_FAIL;
        if (!media)
            return E_INVALIDARG;
        m_nodes.emplace(cookie, media);
        RegisterPorts(media.get());
        if (!setOwner)
            return S_OK;
        owner = m_pRequestHandler;
        HRESULT hr = KQNodeSetOwner(node, owner);
        // A node that refuses its owner is taken out again, ports first, so that a failed call
        // leaves no entry behind.
        if (FAILED(hr)) {
            UnregisterPorts(media.get());
            m_nodes.erase(cookie);
        }
        return hr;
    }
}

// Inputs are tied to the request face and outputs to the notify face, whatever is wired later.
// Connecting two nodes therefore changes only the tables and not the ports.
void CKQStaticGraph::RegisterPorts(IKQMediaNode* node)
{
    for (auto& input : PortsOf<IKQNotify>(node, KQENUM_INPUTS, IID_IKQNotify))
        KQConnectPorts(input.get(), &m_xRequestData);
    for (auto& output : PortsOf<IKQRequestData>(node, KQENUM_OUTPUTS, IID_IKQRequestData))
        KQConnectPorts(output.get(), &m_xNotify);
}

// Each port leaves the routing tables first and is then disconnected from the graph's face. The
// caller holds m_lock, which the two table methods take once more.
void CKQStaticGraph::UnregisterPorts(IKQMediaNode* node)
{
    for (auto& input : PortsOf<IKQNotify>(node, KQENUM_INPUTS, IID_IKQNotify)) {
        UnregisterInputPort(input.get());
        KQDisconnectPorts(input.get(), &m_xRequestData);
    }
    for (auto& output : PortsOf<IKQRequestData>(node, KQENUM_OUTPUTS, IID_IKQRequestData)) {
        UnregisterOutputPort(output.get());
        KQDisconnectPorts(output.get(), &m_xNotify);
    }
}

// An input can be bound to an external port, fed by an output and listed in a fan-out. All three
// places are cleaned, since each holds a reference and could still route to the port.
HRESULT CKQStaticGraph::UnregisterInputPort(IKQNotify* input)
{
    if (!input)
        return E_POINTER;
    IUnknown* key = Identity(input);
    Lock lock(m_lock);
    for (auto it = m_inBindings.begin(); it != m_inBindings.end(); ++it) {
        if (Identity(it->inner.get()) == key) {
            m_inBindings.erase(it);
            break;
        }
    }
    m_feeds.erase(key);
    for (auto it = m_fanOuts.begin(); it != m_fanOuts.end();) {
        auto& inputs = it->second.inputs;
        for (auto in = inputs.begin(); in != inputs.end(); ++in) {
            if (Identity(in->get()) == key) {
                inputs.erase(in);
                break;
            }
        }
        // An emptied fan-out has to go too: IsRootNode and HandleNotify take the mere presence of
        // an entry as an inner connection.
        it = inputs.empty() ? m_fanOuts.erase(it) : std::next(it);
    }
    MarkGraphAliasesAsDirty();
    return S_OK;
}

// One output may feed several inputs, and m_feeds is keyed by input, so the whole table is
// searched for feeds that come from this output.
HRESULT CKQStaticGraph::UnregisterOutputPort(IKQRequestData* output)
{
    if (!output)
        return E_POINTER;
    IUnknown* key = Identity(output);
    Lock lock(m_lock);
    for (auto it = m_outBindings.begin(); it != m_outBindings.end(); ++it) {
        if (Identity(it->inner.get()) == key) {
            m_outBindings.erase(it);
            break;
        }
    }
    m_fanOuts.erase(key);
    for (auto it = m_feeds.begin(); it != m_feeds.end();)
        it = Identity(it->second.output.get()) == key ? m_feeds.erase(it) : std::next(it);
    MarkGraphAliasesAsDirty();
    return S_OK;
}

// An unknown cookie gives S_FALSE rather than an error. The local pointer keeps the node alive
// after its entry is erased, for the owner step below.
HRESULT CKQStaticGraph::UnregisterNode(ULONG cookie)
{
    if (cookie == 0)
        return E_INVALIDARG;
    ComPtr<IKQMediaNode> node;
    IKQRequestData* handler = nullptr;
    {
        Lock lock(m_lock);
        auto it = m_nodes.find(cookie);
        if (it == m_nodes.end())
            return S_FALSE;
        node = it->second;
        UnregisterPorts(node.get());
        m_nodes.erase(it);
        handler = m_pRequestHandler;
    }
    // The owner is cleared only while it is still the graph's request handler, so a node that was
    // given another owner since then keeps it.
    if (handler) {
        ComPtr<IUnknown> owner;
        KQNodeGetOwner(node.get(), IID_IKQRequestData, owner.put());
        if (owner && owner.get() == handler)
            KQNodeSetOwner(node.get(), nullptr);
    }
    return S_OK;
}

// Unlike UnregisterNode, this clears the owner whoever it is. That step works on a copy without
// the lock; the tables are emptied under it afterwards.
HRESULT CKQStaticGraph::UnregisterAllNodes()
{
    std::vector<ComPtr<IKQMediaNode>> nodes = CopyNodes();
    for (auto& node : nodes)
        KQNodeSetOwner(node.get(), nullptr);
    Lock lock(m_lock);
    for (auto& [cookie, node] : m_nodes)
        UnregisterPorts(node.get());
    m_nodes.clear();
    return S_OK;
}

HRESULT CKQStaticGraph::GetNodeFromCookie(ULONG cookie, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    ComPtr<IKQMediaNode> node = FindNode(cookie);
    if (!node)
        return E_INVALIDARG;
    return node->QueryInterface(riid, out);
}

// The table is keyed by cookie, so it is searched from end to end. KQIsSameObject also finds a
// node that is passed through another of its interfaces.
ULONG CKQStaticGraph::GetCookieFromNode(IUnknown* node)
{
    if (!node)
        return 0;
    Lock lock(m_lock);
    for (const auto& [cookie, registered] : m_nodes) {
        if (registered.get() == node || KQIsSameObject(registered.get(), node) == S_OK)
            return cookie;
    }
    return 0;
}

// RegisterNode connects the ports a node has at that moment; this connects a single port
// afterwards.
HRESULT CKQStaticGraph::RegisterInputPort(ULONG cookie, ULONG index)
{
    if (cookie == 0)
        return E_INVALIDARG;
    ComPtr<IKQNotify> input = FindInput(cookie, index);
    return input ? KQConnectPorts(input.get(), &m_xRequestData) : E_FAIL;
}

HRESULT CKQStaticGraph::RegisterOutputPort(ULONG cookie, ULONG index)
{
    if (cookie == 0)
        return E_INVALIDARG;
    ComPtr<IKQRequestData> output = FindOutput(cookie, index);
    return output ? KQConnectPorts(output.get(), &m_xNotify) : E_FAIL;
}

// The method spelled UnregisterInputPort cleans only the tables. This one finds the port by cookie
// and index and also disconnects it from the graph's face.
HRESULT CKQStaticGraph::UnRegisterInputPort(ULONG cookie, ULONG index)
{
    if (cookie == 0)
        return E_INVALIDARG;
    ComPtr<IKQNotify> input = FindInput(cookie, index);
    if (!input)
        return E_FAIL;
    UnregisterInputPort(input.get());
    KQDisconnectPorts(input.get(), &m_xRequestData);
    return S_OK;
}

HRESULT CKQStaticGraph::UnRegisterOutputPort(ULONG cookie, ULONG index)
{
    if (cookie == 0)
        return E_INVALIDARG;
    ComPtr<IKQRequestData> output = FindOutput(cookie, index);
    if (!output)
        return E_FAIL;
    UnregisterOutputPort(output.get());
    KQDisconnectPorts(output.get(), &m_xNotify);
    return S_OK;
}

// Takes no lock, so the caller must hold m_lock, as ConnectOutputPort does.
bool CKQStaticGraph::DoesOutputPortConnectionExist(IKQRequestData* output, IKQNotify* input)
{
    auto it = m_fanOuts.find(Identity(output));
    if (it == m_fanOuts.end())
        return false;
    IUnknown* key = Identity(input);
    for (const auto& in : it->second.inputs) {
        if (Identity(in.get()) == key)
            return true;
    }
    return false;
}

// One lookup is enough, because an input has at most one feed. As above, m_lock is left to the
// caller.
bool CKQStaticGraph::DoesInputPortConnectionExist(IKQNotify* input, IKQRequestData* output)
{
    auto it = m_feeds.find(Identity(input));
    return it != m_feeds.end() && Identity(it->second.output.get()) == Identity(output);
}

// Records only the path of notifications; ConnectInputPort records that of requests, and
// ConnectPorts does both. A node cannot be wired to itself, and a pair is refused the second time
// because the input would otherwise be notified twice.
HRESULT CKQStaticGraph::ConnectOutputPort(ULONG srcCookie, ULONG output, ULONG dstCookie, ULONG input)
{
    if (srcCookie == dstCookie)
        return E_INVALIDARG;
    ComPtr<IKQRequestData> out = FindOutput(srcCookie, output);
    ComPtr<IKQNotify> in = FindInput(dstCookie, input);
    if (!out || !in)
        return E_FAIL;
    Lock lock(m_lock);
    if (DoesOutputPortConnectionExist(out.get(), in.get()))
        return E_FAIL;
    FanOut& fanOut = m_fanOuts[Identity(out.get())];
    // The key is a bare pointer, so the entry holds the output itself to keep that address from
    // being reused while the entry exists.
    fanOut.output = out;
    fanOut.inputs.push_back(in);
    MarkGraphAliasesAsDirty();
    return S_OK;
}

HRESULT CKQStaticGraph::ConnectInputPort(ULONG dstCookie, ULONG input, ULONG srcCookie, ULONG output)
{
    if (srcCookie == dstCookie)
        return E_INVALIDARG;
    ComPtr<IKQRequestData> out = FindOutput(srcCookie, output);
    ComPtr<IKQNotify> in = FindInput(dstCookie, input);
    if (!out || !in)
        return E_FAIL;
    IUnknown* key = Identity(in.get());
    Lock lock(m_lock);
    // An input has a single source, either a feed or an external binding, so both tables are
    // checked. BindExternalInputPort keeps the same rule from its side.
    if (m_feeds.count(key))
        return E_FAIL;
    for (const auto& binding : m_inBindings) {
        if (Identity(binding.inner.get()) == key)
            return E_FAIL;
    }
    m_feeds.emplace(key, Feed{in, out});
    MarkGraphAliasesAsDirty();
    return S_OK;
}

// Wires both directions or neither: if the input already has a source, the fan-out entry just made
// is taken back.
HRESULT CKQStaticGraph::ConnectPorts(ULONG srcCookie, ULONG output, ULONG dstCookie, ULONG input)
{
    HRESULT hr = ConnectOutputPort(srcCookie, output, dstCookie, input);
    if (FAILED(hr))
        return hr;
    hr = ConnectInputPort(dstCookie, input, srcCookie, output);
    if (FAILED(hr))
        DisconnectOutputPort(srcCookie, output, dstCookie, input);
    return hr;
}

// Gives S_OK whenever both ports exist, even if they were not connected, so success does not prove
// that a connection was removed.
HRESULT CKQStaticGraph::DisconnectOutputPort(ULONG srcCookie, ULONG output, ULONG dstCookie, ULONG input)
{
    ComPtr<IKQRequestData> out = FindOutput(srcCookie, output);
    ComPtr<IKQNotify> in = FindInput(dstCookie, input);
    HRESULT hr = E_FAIL;
    if (out && in) {
        Lock lock(m_lock);
        auto it = m_fanOuts.find(Identity(out.get()));
        if (it != m_fanOuts.end()) {
            IUnknown* key = Identity(in.get());
            auto& inputs = it->second.inputs;
            for (auto entry = inputs.begin(); entry != inputs.end(); ++entry) {
                if (Identity(entry->get()) == key) {
                    inputs.erase(entry);
                    break;
                }
            }
            if (inputs.empty())
                m_fanOuts.erase(it);
        }
        MarkGraphAliasesAsDirty();
        hr = S_OK;
    }
    // Done after the lock is released, since it calls into the node. Without it the input would
    // keep aliases that came from an output it is no longer wired to.
    if (in)
        ClearInputAliases(in.get());
    return hr;
}

// An unknown node is an error, but a missing port is not, as there is then nothing to disconnect.
HRESULT CKQStaticGraph::DisconnectInputPort(ULONG dstCookie, ULONG input)
{
    if (!FindNode(dstCookie))
        return E_INVALIDARG;
    ComPtr<IKQNotify> in = FindInput(dstCookie, input);
    if (!in)
        return S_OK;
    {
        Lock lock(m_lock);
        m_feeds.erase(Identity(in.get()));
        MarkGraphAliasesAsDirty();
    }
    ClearInputAliases(in.get());
    return S_OK;
}

// The input side drops whatever feed it has without comparing it with the given source, so callers
// should name a pair that is really connected.
void CKQStaticGraph::DisconnectPorts(ULONG srcCookie, ULONG output, ULONG dstCookie, ULONG input)
{
    DisconnectOutputPort(srcCookie, output, dstCookie, input);
    DisconnectInputPort(dstCookie, input);
}

// Makes an inner output visible as an output of the graph. It can have one external port at most
// but may feed inner inputs as well, so m_fanOuts is not consulted.
HRESULT CKQStaticGraph::BindExternalOutputPort(CKQPortOut* port, ULONG cookie, ULONG output)
{
    if (!port)
        return E_POINTER;
    if (!FindNode(cookie))
        return E_INVALIDARG;
    // A port the node does not have cannot carry anything: refused.
    ComPtr<IKQRequestData> inner = FindOutput(cookie, output);
    if (!inner)
        return E_FAIL;
    IUnknown* key = Identity(inner.get());
    Lock lock(m_lock);
    for (const auto& binding : m_outBindings) {
        if (Identity(binding.inner.get()) == key)
            return E_FAIL;
    }
    m_outBindings.push_back({inner, port});
    MarkGraphAliasesAsDirty();
    return S_OK;
}

HRESULT CKQStaticGraph::BindExternalInputPort(CKQPortIn* port, ULONG cookie, ULONG input)
{
    if (!port)
        return E_POINTER;
    if (!FindNode(cookie))
        return E_INVALIDARG;
    ComPtr<IKQNotify> inner = FindInput(cookie, input);
    if (!inner)
        return E_FAIL;
    IUnknown* key = Identity(inner.get());
    Lock lock(m_lock);
    // Here, unlike with outputs, an inner connection rules out a binding: the input would have two
    // sources, and HandleRequest would follow the feed only.
    if (m_feeds.count(key))
        return E_FAIL;
    for (const auto& binding : m_inBindings) {
        if (Identity(binding.inner.get()) == key)
            return E_FAIL;
    }
    m_inBindings.push_back({inner, port});
    MarkGraphAliasesAsDirty();
    return S_OK;
}

// A port that is not bound gives S_OK too, so unbinding twice does no harm.
HRESULT CKQStaticGraph::UnbindExternalOutputPort(CKQPortOut* port)
{
    if (!port)
        return E_POINTER;
    Lock lock(m_lock);
    for (auto it = m_outBindings.begin(); it != m_outBindings.end(); ++it) {
        if (it->external == port) {
            m_outBindings.erase(it);
            break;
        }
    }
    MarkGraphAliasesAsDirty();
    return S_OK;
}

// The local pointer outlives the erased binding, so that the aliases of the inner input can be
// emptied once the lock is released.
HRESULT CKQStaticGraph::UnbindExternalInputPort(CKQPortIn* port)
{
    if (!port)
        return E_POINTER;
    ComPtr<IKQNotify> inner;
    {
        Lock lock(m_lock);
        for (auto it = m_inBindings.begin(); it != m_inBindings.end(); ++it) {
            if (it->external == port) {
                inner = it->inner;
                m_inBindings.erase(it);
                break;
            }
        }
        MarkGraphAliasesAsDirty();
    }
    if (inner)
        ClearInputAliases(inner.get());
    return S_OK;
}

// S_OK means that the caller is an inner input bound to an external port. With S_FALSE the
// external argument is left untouched.
HRESULT CKQStaticGraph::IsInternalRequest(IUnknown* caller, CKQPortIn** external)
{
    if (!caller)
        return E_POINTER;
    Lock lock(m_lock);
    return FindByInner(m_inBindings, caller, external) ? S_OK : S_FALSE;
}

// The opposite direction: the caller is an external output port, and inner receives the output
// bound to it with a reference that the receiver must release.
HRESULT CKQStaticGraph::IsExternalRequest(IUnknown* caller, IKQRequestData** inner)
{
    if (!caller)
        return E_POINTER;
    Lock lock(m_lock);
    return FindByExternal(m_outBindings, caller, inner) ? S_OK : S_FALSE;
}

// A null caller is a plain no here, where the two request tests report E_POINTER. external may be
// null when only the answer matters, as in HandleNotify.
HRESULT CKQStaticGraph::IsInternalNotify(IUnknown* caller, CKQPortOut** external)
{
    if (!caller)
        return S_FALSE;
    Lock lock(m_lock);
    return FindByInner(m_outBindings, caller, external) ? S_OK : S_FALSE;
}

// On S_OK inner carries a reference that the receiver must release; GetNotifyTarget shows both
// ways of dealing with it.
HRESULT CKQStaticGraph::IsExternalNotify(IUnknown* caller, IKQNotify** inner)
{
    if (!caller)
        return S_FALSE;
    Lock lock(m_lock);
    return FindByExternal(m_inBindings, caller, inner) ? S_OK : S_FALSE;
}

// A request from a bound inner input leaves the graph: external is set and inner becomes null.
// Otherwise external becomes null and the caller is looked up as an external output port, whose
// inner port is returned held.
void CKQStaticGraph::GetRequestTarget(IUnknown* caller, IKQRequestData** inner, CKQPortIn** external)
{
    Lock lock(m_lock);
    CKQPortIn* port = nullptr;
    if (caller && IsInternalRequest(caller, &port) == S_OK) {
        if (external)
            *external = port;
        if (inner)
            *inner = nullptr;
        return;
    }
    if (external)
        *external = nullptr;
    if (caller)
        IsExternalRequest(caller, inner);
}

void CKQStaticGraph::GetNotifyTarget(IUnknown* caller, IKQNotify** inner, CKQPortOut** external)
{
    // Held across both lookups so that they see the same bindings; the methods called below take
    // the lock again.
    Lock lock(m_lock);
    IKQNotify* target = nullptr;
    // target arrives with a reference, which passes on through inner or is given back when no
    // inner was asked for.
    if (IsExternalNotify(caller, &target) == S_OK) {
        if (inner)
            *inner = target;
        else
            target->Release();
        if (external)
            *external = nullptr;
        return;
    }
    if (inner)
        *inner = nullptr;
    IsInternalNotify(caller, external);
}

// A feed inside the graph takes precedence, and an input without one asks the host. With neither,
// the answer is S_FALSE and data stays as it was. Aliases are brought up to date before the
// request is routed.
HRESULT CKQStaticGraph::HandleRequest(IUnknown* caller, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (!caller || !param || !data)
        return E_POINTER;
    if (param->cbSize < KQGRAPHPARAM_SIZE || data->cbSize < KQGRAPHDATA_SIZE)
        return E_UNEXPECTED;
    const bool interruptible = IsInterruptible(param);
    if (interruptible && IsInterrupted(param))
        return KQ_E_GRAPH_INTERRUPTED;
    HRESULT hr = SynchronizeGraphAliases();
    if (FAILED(hr))
        return hr;
    ComPtr<IKQRequestData> feeder;
    IKQRequestData* handler = nullptr; // the host, which outlives the graph
    {
        // Only the lookup is locked. feeder holds its port, so the port stays valid if another
        // thread disconnects it while the request runs.
        Lock lock(m_lock);
        auto it = m_feeds.find(Identity(caller));
        if (it != m_feeds.end())
            feeder = it->second.output;
        else
            handler = m_pRequestHandler;
    }
    if (feeder)
        hr = feeder->RequestData(caller, param, data);
    else if (handler)
        hr = handler->RequestData(caller, param, data);
    else
        return S_FALSE;
    // The abort flag may have been set during the work. The finished result is then released here,
    // because a caller that sees a failure code is not expected to take it over.
    if (SUCCEEDED(hr) && interruptible && IsInterrupted(param)) {
        if (data->pUnkResult) {
            data->pUnkResult->Release();
            data->pUnkResult = nullptr;
        }
        return KQ_E_GRAPH_INTERRUPTED;
    }
    return hr;
}

HRESULT CKQStaticGraph::HandleNotify(IUnknown* caller, tagKQGRAPHNOTIFICATION* notification)
{
    if (!caller || !notification)
        return E_POINTER;
    if (notification->cbSize < KQGRAPHNOTIFICATION_SIZE)
        return E_INVALIDARG;
    const GUID& kind = notification->idNotification;
    // These three kinds end here: neither inner nodes nor the host hear of them.
    if (kind == KQNOTIFY_ContentDetached || kind == KQNOTIFY_PortBuildStart || kind == KQNOTIFY_PortBuildEnd)
        return S_OK;
    // Other kinds, and a change without this flag bit, are passed on without costing a new alias
    // walk.
    if (kind == KQNOTIFY_DIRTY || kind == KQNOTIFY_CurrentFrame ||
        (kind == KQNOTIFY_Change && (notification->dwFlags & 0x8)))
        MarkGraphAliasesAsDirty();

    std::vector<ComPtr<IKQNotify>> inputs;
    bool fedInside = false;
    {
        // The inputs are copied with their references, so the loop below can call into nodes
        // without the lock and is not disturbed by rewiring.
        Lock lock(m_lock);
        auto it = m_fanOuts.find(Identity(caller));
        if (it != m_fanOuts.end()) {
            inputs = it->second.inputs;
            fedInside = true;
        }
    }
    // Down the inner graph node by node: each downstream node's outputs pass
    // the notification on to their own connections, the graph among them.
    for (auto& input : inputs) {
        ComPtr<IUnknown> node;
        if (KQGetNodeFromPort(input.get(), IID_IUnknown, node.put()) != S_OK || !node)
            continue;
        for (auto& output : PortsOf<IKQNotify>(node.get(), KQENUM_OUTPUTS, IID_IKQNotify))
            output->Notify(nullptr, notification);
    }
    IKQNotify* handler = nullptr;
    {
        Lock lock(m_lock);
        handler = m_pNotifyHandler;
        if (!handler)
            return S_FALSE;
        // An output wired only inside has been served by the loop and stays hidden from the host.
        // One that is also bound to an external port, or that feeds nothing inside, is reported.
        if (fedInside && IsInternalNotify(caller, nullptr) != S_OK)
            return S_OK;
    }
    return handler->Notify(caller, notification);
}

// A root feeds no inner input, so the alias walk can start there and go upstream; a node without
// outputs counts as one too. m_fanOuts is read without locking, so the caller must hold m_lock.
bool CKQStaticGraph::IsRootNode(IKQMediaNode* node)
{
    for (auto& output : PortsOf<IKQRequestData>(node, KQENUM_OUTPUTS, IID_IKQRequestData)) {
        if (m_fanOuts.count(Identity(output.get())))
            return false;
    }
    return true;
}

namespace {
constexpr ULONG kVisitRoot = 1;
constexpr ULONG kVisitDone = 2;
// Guards the walk against a loop of inner connections.
constexpr ULONG kVisitActive = 4;
} // namespace

// Walks upstream from the roots and passes aliases down on the way back. If A feeds B and B feeds
// C, only C is a root: A's aliases are handed to B, then B's to C, and C's own are queried last.
HRESULT CKQStaticGraph::SynchronizeGraphAliases()
{
    // The flag is cleared before the walk, so that a change marked while it runs is not lost but
    // picked up by the next call.
    if (m_aliasesDirty.exchange(0) == 0)
        return S_OK;
    std::map<IUnknown*, ULONG> visits;
    std::vector<ComPtr<IKQMediaNode>> roots;
    {
        Lock lock(m_lock);
        for (const auto& [cookie, node] : m_nodes) {
            bool root = IsRootNode(node.get());
            visits[Identity(node.get())] = root ? kVisitRoot : 0;
            if (root)
                roots.push_back(node);
        }
    }
    HRESULT hr = S_OK;
    for (auto& root : roots) {
        hr = SynchronizeNodeAliases(root.get(), visits);
        if (FAILED(hr))
            break;
        // The root's own aliases, so that it settles what it puts out.
        ComPtr<IKQGraphDataAliases> aliases = Face<IKQGraphDataAliases>(root.get(), IID_IKQGraphDataAliases);
        if (aliases) {
            ComPtr<IKQEnumGraphDataAliases> out;
            hr = aliases->GetOutputAliases(nullptr, CKQSpan::Huge.GetStart(), CKQSpan::Huge.GetStop(), out.put());
            if (FAILED(hr))
                break;
        }
        hr = S_OK;
    }
    // A walk that stopped halfway must not pass for an up-to-date state, so the next request tries
    // again.
    if (FAILED(hr))
        MarkGraphAliasesAsDirty();
    return hr;
}

// Works depth first: the inputs are settled before the node counts as done. A node reached by two
// paths is handled once, and one that is still active is skipped, which ends a loop. After a
// failure the node is not marked done.
HRESULT CKQStaticGraph::SynchronizeNodeAliases(IKQMediaNode* node, std::map<IUnknown*, ULONG>& visits)
{
    ULONG& state = visits[Identity(node)];
    if (state & (kVisitDone | kVisitActive))
        return S_OK;
    state |= kVisitActive;
    HRESULT hr = S_OK;
    for (auto& input : PortsOf<IKQNotify>(node, KQENUM_INPUTS, IID_IKQNotify)) {
        hr = SynchronizeInputAliases(input.get(), visits);
        if (FAILED(hr))
            break;
    }
    ULONG& after = visits[Identity(node)];
    after &= ~kVisitActive;
    if (SUCCEEDED(hr))
        after |= kVisitDone;
    return hr;
}

HRESULT CKQStaticGraph::SynchronizeInputAliases(IKQNotify* input, std::map<IUnknown*, ULONG>& visits)
{
    ComPtr<IKQRequestData> output;
    {
        Lock lock(m_lock);
        auto it = m_feeds.find(Identity(input));
        // Without a feed the input keeps the aliases it has, which may have come through
        // SetInputAliases from an external port.
        if (it == m_feeds.end())
            return S_OK;
        output = it->second.output;
    }
    // The upstream node goes first, so that the aliases queried from it below already reflect its
    // own inputs.
    ComPtr<IUnknown> upstream;
    if (KQGetNodeFromPort(output.get(), IID_IKQMediaNode, upstream.put()) == S_OK && upstream) {
        HRESULT hr = SynchronizeNodeAliases(static_cast<IKQMediaNode*>(upstream.get()), visits);
        if (FAILED(hr))
            return hr;
    }
    ComPtr<IKQGraphDataAliases> source = AliasesOfPortNode(output.get());
    ComPtr<IKQEnumGraphDataAliases> aliases;
    // A feeder whose aliases cannot be obtained stops the whole walk, while a receiving node
    // without the alias interface is merely passed over.
    if (!source ||
        FAILED(
            source->GetOutputAliases(output.get(), CKQSpan::Huge.GetStart(), CKQSpan::Huge.GetStop(), aliases.put())) ||
        !aliases)
        return KQ_E_GRAPH_INTERRUPTED;
    if (ComPtr<IKQGraphDataAliases> target = AliasesOfPortNode(input))
        target->SetInputAliases(input, CKQSpan::Huge.GetStart(), CKQSpan::Huge.GetStop(), aliases.get());
    return S_OK;
}

// Carries aliases from an external port to the inner input bound to it. An unbound port and a node
// without the alias interface give S_OK with nothing done; only a change the node accepts marks
// the graph dirty.
HRESULT CKQStaticGraph::SetInputAliases(CKQPortIn* external, const CKQSpan& span, IKQEnumGraphDataAliases* aliases)
{
    if (!external || !aliases)
        return E_POINTER;
    ComPtr<IKQNotify> inner;
    {
        Lock lock(m_lock);
        for (const auto& binding : m_inBindings) {
            if (binding.external == external) {
                inner = binding.inner;
                break;
            }
        }
    }
    if (!inner)
        return S_OK;
    ComPtr<IKQGraphDataAliases> target = AliasesOfPortNode(inner.get());
    if (!target)
        return S_OK;
    HRESULT hr = target->SetInputAliases(inner.get(), span.GetStart(), span.GetStop(), aliases);
    if (SUCCEEDED(hr))
        MarkGraphAliasesAsDirty();
    return hr;
}

// Answers with the aliases of the inner output behind the external port. A null port works with
// exactly one binding; with two it would be ambiguous and gives E_FAIL. A graph without output
// bindings returns an empty enumeration, which the caller must release.
HRESULT CKQStaticGraph::GetOutputAliases(CKQPortOut* external, const CKQSpan& span, IKQEnumGraphDataAliases** out)
{
    if (!out)
        return E_POINTER;
    HRESULT hr = SynchronizeGraphAliases();
    if (FAILED(hr))
        return hr;
    // The binding is copied under the lock and the bound node asked after it,
    // so that a node calling back into the graph cannot deadlock against a
    // thread that rewires it.
    ComPtr<IKQRequestData> inner;
    {
        Lock lock(m_lock);
        if (m_outBindings.empty()) {
            auto* empty = new (std::nothrow) CKQEnumDataAliases;
            if (!empty)
                return E_OUTOFMEMORY;
            *out = empty;
            return S_OK;
        }
        if (!external) {
            if (m_outBindings.size() > 1)
                return E_FAIL;
            inner = m_outBindings.front().inner;
        } else {
            for (const auto& binding : m_outBindings) {
                if (binding.external == external) {
                    inner = binding.inner;
                    break;
                }
            }
        }
    }
    if (!inner)
        return hr;
    ComPtr<IKQGraphDataAliases> source = AliasesOfPortNode(inner.get());
    if (!source)
        return E_NOINTERFACE;
    return source->GetOutputAliases(inner.get(), span.GetStart(), span.GetStop(), out);
}

// Puts an empty list over the whole span, so that an input that lost its source does not go on
// with old aliases.
HRESULT CKQStaticGraph::ClearInputAliases(IKQNotify* input)
{
    auto* empty = new (std::nothrow) CKQEnumDataAliases;
    if (!empty)
        return E_OUTOFMEMORY;
    HRESULT hr = S_OK;
    if (input) {
        if (ComPtr<IKQGraphDataAliases> target = AliasesOfPortNode(input))
            hr = target->SetInputAliases(input, CKQSpan::Huge.GetStart(), CKQSpan::Huge.GetStop(), empty);
    }
    // Drops the reference held since creation, whether or not the node accepted the list.
    empty->Release();
    return hr;
}

// A node that refuses the value does not keep the others from getting it, so after a failure the
// nodes may differ.
HRESULT CKQStaticGraph::SetGraphStartTime(double start)
{
    return ForEachNode([start](IKQMediaNode* node) { return KQNodeSetStart(node, start); });
}

HRESULT CKQStaticGraph::SetGraphDuration(double duration)
{
    return ForEachNode([duration](IKQMediaNode* node) { return KQNodeSetDuration(node, duration); });
}

HRESULT CKQStaticGraph::PropagateEvent(REFGUID event, void* data)
{
    // A node without the event interface counts as S_OK and does not spoil the result. Capturing
    // event by reference works because ForEachNode makes its calls before it returns.
    return ForEachNode([&event, data](IKQMediaNode* node) {
        auto handler = Face<IKQGenericEvent>(node, IID_IKQGenericEvent);
        return handler ? handler->HandleEvent(event, data) : S_OK;
    });
}

HRESULT CKQStaticGraph::ForEachNode(const std::function<HRESULT(IKQMediaNode*)>& call)
{
    // Every node is called, outside the lock; the last failure is the answer.
    HRESULT result = S_OK;
    for (auto& node : CopyNodes()) {
        HRESULT hr = call(node.get());
        if (FAILED(hr))
            result = hr;
    }
    return result;
}

// The nested faces.

namespace {
// A face answers IID_IUnknown with itself and not with the graph, so each face has an identity of
// its own. Any other interface is left to the graph, through which one face leads to the others.
template <class Face> HRESULT NestedQuery(Face* face, REFIID own, CKQStaticGraph* graph, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown || riid == own) {
        face->AddRef();
        *out = face;
        return S_OK;
    }
    return graph->QueryInterface(riid, out);
}
} // namespace

STDMETHODIMP CKQStaticGraph::XNotify::QueryInterface(REFIID riid, void** out)
{
    return NestedQuery(this, IID_IKQNotify, m_graph, riid, out);
}

STDMETHODIMP CKQStaticGraph::XNotify::Notify(IUnknown* caller, tagKQGRAPHNOTIFICATION* notification)
{
    return m_graph->HandleNotify(caller, notification);
}

STDMETHODIMP CKQStaticGraph::XRequestData::QueryInterface(REFIID riid, void** out)
{
    return NestedQuery(this, IID_IKQRequestData, m_graph, riid, out);
}

STDMETHODIMP CKQStaticGraph::XRequestData::RequestData(IUnknown* caller, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    return m_graph->HandleRequest(caller, param, data);
}

STDMETHODIMP CKQStaticGraph::XContentAccessor::QueryInterface(REFIID riid, void** out)
{
    return NestedQuery(this, IID_IKQContentAccessor, m_graph, riid, out);
}

// The graph has no content of its own and asks the accessor of its notify handler. Without a
// handler the answer is E_FAIL, and with a handler that has no accessor it is E_POINTER, so the
// two cases can be told apart.
STDMETHODIMP CKQStaticGraph::XContentAccessor::GetContent(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    IKQNotify* handler = nullptr;
    {
        Lock lock(m_graph->m_lock);
        handler = m_graph->m_pNotifyHandler;
    }
    if (!handler)
        return E_FAIL;
    auto accessor = Face<IKQContentAccessor>(handler, IID_IKQContentAccessor);
    if (!accessor)
        return E_POINTER;
    return accessor->GetContent(riid, out);
}

} // namespace pendra
