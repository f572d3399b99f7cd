/*
 * Helpers for a graph of COM nodes and ports: they initialise query structures, read node times
 * and names, find ports, and make, undo and test connections. Calls take plain IUnknown pointers
 * and query for the interface they need, reporting a failed HRESULT when it is missing or, in some
 * calls, S_FALSE. A full connection is two one-way links, one made from each port. Cycle checks
 * ask a node's data source whether another node lies upstream, so there S_OK means that a cycle
 * would arise. Moving or listing the consumers of an animation source goes through one shared walk
 * over its output's connections.
 */
#include "corbel/graph_connections.h"

#include "corbel/object_identity.h"
#include "corbel/time_window.h"

#include <platform/persist.h>
#include <platform/text.h>

#include <cwchar>
#include <vector>

using platform::ComPtr;

void KQGraphQueryParamInit(tagKQGRAPHQUERYPARAM* param, REFGUID request)
{
    // The general initialiser runs first, and the size and data type are then overwritten for this
    // larger structure. In the other order the base values would replace them.
    KQGraphParamInit(param, CKQTimeSpan::Empty);
    param->cbSize = KQGRAPHQUERYPARAM_SIZE;
    param->idDataType = KQDATATYPE_GRAPHQUERY;
    param->idRequest = request;
    param->dwFlags = 0;
    param->tTime = CKQTime::Zero;
}

void KQObjectResultInit(tagKQOBJECTRESULT* result, IUnknown* object)
{
    KQGraphDataInit(result);
    result->cbSize = KQOBJECTRESULT_SIZE;
    result->idDataType = KQDATATYPE_OBJECTRESULT;
    // The pointer is stored without an AddRef here, so the object has to outlive the result's use.
    result->pUnkResult = object;
    result->dValue = 0.0;
}

void KQQueryResultInit(tagKQQUERYRESULT* result, IUnknown* object)
{
    // Builds on the object result in the same way: the base call sets the shared fields, then size
    // and type are replaced.
    KQObjectResultInit(result, object);
    result->cbSize = KQQUERYRESULT_SIZE;
    result->idDataType = KQDATATYPE_QUERYRESULT;
    result->bFound = false;
    result->idProperty = GUID_NULL;
}

// ---- Node and port access --------------------------------------------------------

HRESULT KQIsSameObject(IUnknown* a, IUnknown* b)
{
    // COM promises one stable pointer per object just for IID_IUnknown, so both sides are queried
    // for it before comparing. Two null arguments compare as the same object; null and a live
    // object do not.
    ComPtr<IUnknown> identityA;
    ComPtr<IUnknown> identityB;
    if (a)
        a->QueryInterface(IID_IUnknown, identityA.put_void());
    if (b)
        b->QueryInterface(IID_IUnknown, identityB.put_void());
    return identityA.get() == identityB.get() ? S_OK : S_FALSE;
}

HRESULT KQNodeInitialize(IUnknown* node, void*)
{
    if (!node)
        return E_POINTER;
    ComPtr<IKQMediaNode> mediaNode;
    // An object that is not a media node has no defaults to set, which is reported as S_FALSE and
    // not as a failure.
    if (FAILED(node->QueryInterface(IID_IKQMediaNode, mediaNode.put_void())))
        return S_FALSE;
    return mediaNode->SetDefaults();
}

namespace {

// Shared first step of the four start and duration helpers. A null node gives E_POINTER, and an
// object without IKQTimeSpan gives the query's own error.
HRESULT NodeSpan(IUnknown* node, ComPtr<IKQTimeSpan>& span)
{
    if (!node)
        return E_POINTER;
    return node->QueryInterface(IID_IKQTimeSpan, span.put_void());
}

} // namespace

HRESULT KQNodeSetStart(IUnknown* node, double start)
{
    ComPtr<IKQTimeSpan> span;
    HRESULT hr = NodeSpan(node, span);
    return FAILED(hr) ? hr : span->SetStart(start);
}

HRESULT KQNodeSetDuration(IUnknown* node, double duration)
{
    ComPtr<IKQTimeSpan> span;
    HRESULT hr = NodeSpan(node, span);
    return FAILED(hr) ? hr : span->SetDuration(duration);
}

// The output is zeroed before the node is looked up, so it holds 0.0 when the node is null or has
// no time span. KQNodeGetDuration does the same.
HRESULT KQNodeGetStart(IUnknown* node, double* start)
{
    if (!start)
        return E_POINTER;
    *start = 0.0;
    ComPtr<IKQTimeSpan> span;
    HRESULT hr = NodeSpan(node, span);
    return FAILED(hr) ? hr : span->GetStart(start);
}

HRESULT KQNodeGetDuration(IUnknown* node, double* duration)
{
    if (!duration)
        return E_POINTER;
    *duration = 0.0;
    ComPtr<IKQTimeSpan> span;
    HRESULT hr = NodeSpan(node, span);
    return FAILED(hr) ? hr : span->GetDuration(duration);
}

HRESULT KQNodeNotify(IUnknown* node, tagKQGRAPHNOTIFICATION* notification)
{
    if (!node)
        return E_POINTER;
    ComPtr<IKQNotify> notify;
    HRESULT hr = node->QueryInterface(IID_IKQNotify, notify.put_void());
    if (FAILED(hr))
        return hr;
    return notify->Notify(nullptr, notification);
}

HRESULT KQGetNodeFromPort(IUnknown* port, REFIID riid, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!port)
        return E_POINTER;
    ComPtr<IKQMediaPort> mediaPort;
    HRESULT hr = port->QueryInterface(IID_IKQMediaPort, mediaPort.put_void());
    if (FAILED(hr))
        return hr;
    hr = mediaPort->GetNode(riid, reinterpret_cast<void**>(out));
    // A port without a node answers S_FALSE, which a FAILED test would let through with a null
    // result, so it becomes E_FAIL.
    return hr == S_FALSE ? E_FAIL : hr;
}

namespace {

// Index counts from 0 among the ports of the requested direction. With two inputs, index 2 skips
// both, finds nothing to fetch, and answers S_FALSE with *out null.
HRESULT PortFromNode(IUnknown* node, ULONG which, UINT index, REFIID riid, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!node)
        return E_POINTER;
    ComPtr<IKQMediaNode> mediaNode;
    HRESULT hr = node->QueryInterface(IID_IKQMediaNode, mediaNode.put_void());
    if (FAILED(hr))
        return hr;
    ComPtr<IEnumUnknown> ports;
    hr = mediaNode->EnumMediaPorts(which, riid, ports.put());
    if (FAILED(hr))
        return hr;
    if (index > 0) {
        hr = ports->Skip(index);
        if (hr != S_OK)
            return hr;
    }
    // Fewer ports than the index answer S_FALSE (nothing found), whether the
    // skip or the fetch runs out first.
    ComPtr<IUnknown> port;
    ULONG fetched = 0;
    hr = ports->Next(1, port.put(), &fetched);
    if (hr == S_FALSE)
        return S_FALSE;
    if (hr != S_OK || !port)
        return E_FAIL;
    // The enumerator hands out IUnknown pointers, so the port is queried for riid again. The
    // reference from that query is the one the caller receives.
    return port->QueryInterface(riid, reinterpret_cast<void**>(out));
}

} // namespace

HRESULT KQGetInputFromNode(IUnknown* node, UINT index, REFIID riid, IUnknown** out)
{
    return PortFromNode(node, KQENUM_INPUTS, index, riid, out);
}

HRESULT KQGetOutputFromNode(IUnknown* node, UINT index, REFIID riid, IUnknown** out)
{
    return PortFromNode(node, KQENUM_OUTPUTS, index, riid, out);
}

HRESULT KQGetPortInfo(IUnknown* port, tagKQMEDIAPORTINFO* info)
{
    if (!port || !info)
        return E_POINTER;
    ComPtr<IKQMediaPort> mediaPort;
    if (FAILED(port->QueryInterface(IID_IKQMediaPort, mediaPort.put_void())))
        return E_NOINTERFACE;
    return mediaPort->GetInfo(info);
}

HRESULT KQGetPortName(IUnknown* port, wchar_t* buffer, UINT length)
{
    if (!port || !buffer)
        return E_POINTER;
    // With no room even for a terminator, the call succeeds without touching the buffer or the
    // port.
    if (length == 0)
        return S_OK;
    // The buffer is terminated before the lookups, so a failure, or a port with no name, leaves an
    // empty string.
    buffer[0] = L'\0';
    ComPtr<IKQMediaPort> mediaPort;
    HRESULT hr = port->QueryInterface(IID_IKQMediaPort, mediaPort.put_void());
    if (FAILED(hr))
        return hr;
    tagKQMEDIAPORTINFO info;
    hr = mediaPort->GetInfo(&info);
    if (FAILED(hr))
        return hr;
    if (const wchar_t* name = info.strName) {
        platform::CopyTextToField(name, buffer, length, platform::FieldFit::Cut);
    }
    return hr;
}

HRESULT KQGetPortFromName(IUnknown* node, const wchar_t* name, REFIID riid, IUnknown** out)
{
    if (!node || !name || !out)
        return E_POINTER;
    *out = nullptr;
    ComPtr<IKQMediaNode> mediaNode;
    if (FAILED(node->QueryInterface(IID_IKQMediaNode, mediaNode.put_void())))
        return E_NOINTERFACE;
    return mediaNode->FindMediaPort(name, riid, reinterpret_cast<void**>(out));
}

HRESULT KQGetNodeInfo(IUnknown* node, tagKQMEDIANODEINFO* info)
{
    if (!node || !info)
        return E_POINTER;
    ComPtr<IKQMediaNode> mediaNode;
    if (FAILED(node->QueryInterface(IID_IKQMediaNode, mediaNode.put_void())))
        return E_NOINTERFACE;
    return mediaNode->GetInfo(info);
}

HRESULT KQNodeGetName(IUnknown* node, wchar_t* buffer, UINT length)
{
    if (!node)
        return E_POINTER;
    // Unlike KQGetPortName, which returns E_POINTER for a null buffer and S_OK for zero length,
    // this answers S_FALSE for both.
    if (!buffer || length == 0)
        return S_FALSE;
    buffer[0] = L'\0';
    tagKQMEDIANODEINFO info;
    KQMediaNodeInfoInit(&info);
    HRESULT hr = KQGetNodeInfo(node, &info);
    if (SUCCEEDED(hr)) {
        platform::CopyTextToField(platform::TextOfField(info.szName, std::size(info.szName)), buffer, length,
                                  platform::FieldFit::Cut);
    }
    return hr;
}

HRESULT KQEnumPortsFromNode(IUnknown* node, ULONG which, REFIID riid, IEnumUnknown** out)
{
    if (!node || !out)
        return E_POINTER;
    *out = nullptr;
    ComPtr<IKQMediaNode> mediaNode;
    HRESULT hr = node->QueryInterface(IID_IKQMediaNode, mediaNode.put_void());
    if (FAILED(hr))
        return hr;
    return mediaNode->EnumMediaPorts(which, riid, out);
}

HRESULT KQEnumPortsFromPort(IUnknown* port, ULONG which, REFIID riid, IEnumUnknown** out)
{
    if (!port || !out)
        return E_POINTER;
    *out = nullptr;
    ComPtr<IKQMediaPort> mediaPort;
    HRESULT hr = port->QueryInterface(IID_IKQMediaPort, mediaPort.put_void());
    if (FAILED(hr))
        return hr;
    ComPtr<IKQMediaNode> mediaNode;
    hr = mediaPort->GetNode(IID_IKQMediaNode, mediaNode.put_void());
    if (FAILED(hr))
        return hr;
    // GetNode can succeed without giving a node, so the pointer is tested as well as the result.
    if (!mediaNode)
        return E_FAIL;
    return mediaNode->EnumMediaPorts(which, riid, out);
}

// Finds a port's position by walking the ports of one direction. The index stays 0xFFFFFFFF unless
// the port is found, and running off the end gives E_FAIL.
HRESULT KQGetPortIndex(IKQMediaNode* node, ULONG which, IKQMediaPort* port, ULONG* index)
{
    if (!index)
        return E_POINTER;
    *index = 0xFFFFFFFF;
    if (!node || !port)
        return E_POINTER;
    ComPtr<IEnumUnknown> ports;
    HRESULT hr = node->EnumMediaPorts(which, IID_IKQMediaPort, ports.put());
    if (FAILED(hr))
        return hr;
    ULONG position = 0;
    for (;;) {
        ComPtr<IUnknown> entry;
        ULONG fetched = 0;
        if (ports->Next(1, entry.put(), &fetched) != S_OK || !entry)
            return E_FAIL;
        // The enumerator holds what each port answered for IKQMediaPort.
        if (entry.get() == static_cast<IUnknown*>(port)) {
            *index = position;
            return S_OK;
        }
        ++position;
    }
}

// The name lookup takes no direction, but the position does. Naming an output while asking for
// inputs finds the port, then fails in the walk with E_FAIL.
HRESULT KQGetPortIndex(IKQMediaNode* node, ULONG which, const wchar_t* name, ULONG* index)
{
    if (!index)
        return E_POINTER;
    *index = 0xFFFFFFFF;
    if (!node || !name)
        return E_POINTER;
    ComPtr<IKQMediaPort> port;
    HRESULT hr = node->FindMediaPort(name, IID_IKQMediaPort, port.put_void());
    if (FAILED(hr))
        return hr;
    return KQGetPortIndex(node, which, port.get(), index);
}

// ---- Connections ---------------------------------------------------------------

HRESULT KQConnectPorts(IUnknown* a, IUnknown* b)
{
    if (!a || !b)
        return E_POINTER;
    ComPtr<IKQMediaPort> port;
    HRESULT hr = a->QueryInterface(IID_IKQMediaPort, port.put_void());
    if (FAILED(hr))
        return hr;
    // Makes one side of the link, by telling a about b. KQFullyConnectPorts calls this twice with
    // the arguments swapped.
    return port->Connect(b, 0);
}

HRESULT KQDisconnectPorts(IUnknown* a, IUnknown* b)
{
    if (!a)
        return E_POINTER;
    ComPtr<IKQMediaPort> port;
    HRESULT hr = a->QueryInterface(IID_IKQMediaPort, port.put_void());
    if (FAILED(hr))
        return hr;
    return port->Disconnect(b);
}

HRESULT KQFullyConnectPorts(IUnknown* a, IUnknown* b)
{
    HRESULT hr = KQConnectPorts(a, b);
    if (FAILED(hr))
        return hr;
    hr = KQConnectPorts(b, a);
    // A failed second half takes the first half back, so the ports are not left linked on one
    // side. The error returned is that of the connection, not of the undo.
    if (FAILED(hr))
        KQDisconnectPorts(a, b);
    return hr;
}

HRESULT KQFullyDisconnectPorts(IUnknown* a, IUnknown* b)
{
    // Both directions are attempted even when the first fails, so that as much of the link as
    // possible goes. The first failure takes precedence in the result.
    HRESULT first = KQDisconnectPorts(a, b);
    HRESULT second = KQDisconnectPorts(b, a);
    return FAILED(first) ? first : second;
}

HRESULT KQFullyConnectPortsNoCycle(IUnknown* a, IUnknown* b)
{
    HRESULT hr = KQPortsConnectionWouldCreateCycle(a, b);
    if (FAILED(hr))
        return hr;
    // S_OK from the check means yes, a cycle would arise, so here it is the refusal. A query that
    // fails also stops the connection; S_FALSE alone lets it go ahead.
    if (hr == S_OK)
        return E_FAIL;
    return KQFullyConnectPorts(a, b);
}

namespace {

// Asks `source` whether `node` is the node behind it or lies upstream of it:
// S_OK yes, S_FALSE no. A query that fails is returned, since a graph that
// cannot answer may already hold the loop.
HRESULT AskFindNode(IKQRequestData* source, IUnknown* node)
{
    ComPtr<IUnknown> identity;
    // The query carries the node's IUnknown identity, the pointer COM keeps stable for comparison.
    // The ComPtr holds it until RequestData has returned.
    node->QueryInterface(IID_IUnknown, identity.put_void());
    tagKQGRAPHQUERYPARAM param;
    KQGraphQueryParamInit(&param, KQREQUEST_FINDNODE);
    tagKQQUERYRESULT result;
    KQQueryResultInit(&result, identity.get());
    HRESULT hr = source->RequestData(nullptr, &param, &result);
    if (FAILED(hr))
        return hr;
    return result.bFound ? S_OK : S_FALSE;
}

} // namespace

// Asks the producer whether the consumer already lies upstream of it. If A feeds B and B feeds C,
// making A consume C asks C about A; the answer is found, so S_OK reports the cycle.
HRESULT KQNodesConnectionWouldCreateCycle(IUnknown* consumer, IUnknown* producer)
{
    if (!consumer || !producer)
        return E_POINTER;
    ComPtr<IKQRequestData> source;
    if (FAILED(producer->QueryInterface(IID_IKQRequestData, source.put_void())))
        return E_INVALIDARG;
    return AskFindNode(source.get(), consumer);
}

namespace {

// The node behind a port as its IUnknown identity; S_FALSE for none.
HRESULT PortNode(IUnknown* port, ComPtr<IUnknown>& node)
{
    ComPtr<IKQMediaPort> mediaPort;
    if (FAILED(port->QueryInterface(IID_IKQMediaPort, mediaPort.put_void())))
        return S_FALSE;
    // Success without a node counts as none. Callers here test for S_OK, so a port whose node
    // cannot be obtained is treated as having none.
    HRESULT hr = mediaPort->GetNode(IID_IUnknown, node.put_void());
    return hr == S_OK && node ? S_OK : S_FALSE;
}

} // namespace

HRESULT KQPortsConnectionWouldCreateCycle(IUnknown* a, IUnknown* b)
{
    if (!a || !b)
        return E_POINTER;
    ComPtr<IKQRequestData> sourceA;
    if (FAILED(a->QueryInterface(IID_IKQRequestData, sourceA.put_void())))
        return E_INVALIDARG;
    ComPtr<IUnknown> nodeB;
    // A port with no node behind it cannot close a loop through one, so the answer is no.
    if (PortNode(b, nodeB) != S_OK)
        return S_FALSE;
    HRESULT hr = AskFindNode(sourceA.get(), nodeB.get());
    // Either port could be the producing one, so the question is asked both ways round. Just a
    // clear no goes on to the second query; a yes or a failure is final.
    if (hr != S_FALSE)
        return hr;
    ComPtr<IKQRequestData> sourceB;
    if (FAILED(b->QueryInterface(IID_IKQRequestData, sourceB.put_void())))
        return E_INVALIDARG;
    ComPtr<IUnknown> nodeA;
    if (PortNode(a, nodeA) != S_OK)
        return S_FALSE;
    return AskFindNode(sourceB.get(), nodeA.get());
}

namespace {

HRESULT AnimationOutput(IUnknown* source, ComPtr<IKQMediaPort>& port)
{
    ComPtr<IKQMediaNode> node;
    HRESULT hr = source->QueryInterface(IID_IKQMediaNode, node.put_void());
    if (FAILED(hr))
        return hr;
    // The port is found by this fixed name, so a node without a port of that name is not treated
    // as an animation source.
    return node->FindMediaPort(L"Animation Output", IID_IKQMediaPort, port.put_void());
}

// Goes from the connected port to its node, reads the node's class id and asks for that class's
// preferred family. A failure at any step means the consumer is not counted.
bool IsExpressionConsumer(IUnknown* consumer, IKQFamiliesManager* families)
{
    ComPtr<IKQMediaPort> port;
    if (FAILED(consumer->QueryInterface(IID_IKQMediaPort, port.put_void())))
        return false;
    ComPtr<IPersist> node;
    if (port->GetNode(IID_IPersist, node.put_void()) != S_OK || !node)
        return false;
    CLSID clsid = GUID_NULL;
    if (FAILED(node->GetClassID(&clsid)) || !families)
        return false;
    GUID family = GUID_NULL;
    return SUCCEEDED(families->GetPreferredFamily(clsid, &family)) && family == KQFAMILY_Expressions;
}

// Calls `visit` with each expression consumer connected to an "Animation
// Output" port until it answers false; the enumeration's failure, else S_OK.
template <class Visit> HRESULT ForEachExpressionConsumer(IKQMediaPort* port, Visit visit)
{
    ComPtr<IEnumUnknown> connections;
    const HRESULT hr = port->EnumConnections(connections.put());
    if (FAILED(hr))
        return hr;
    ComPtr<IKQFamiliesManager> families;
    // Without a families manager IsExpressionConsumer answers false, so the walk visits nobody and
    // still returns S_OK.
    KQGetFamiliesManager(families.put());
    for (;;) {
        ComPtr<IUnknown> consumer;
        ULONG fetched = 0;
        if (connections->Next(1, consumer.put(), &fetched) != S_OK || !consumer)
            break;
        // The order matters: the visitor runs just for expression consumers, and other connections
        // are passed over without ending the walk.
        if (IsExpressionConsumer(consumer.get(), families.get()) && !visit(consumer.get()))
            break;
    }
    return S_OK;
}

} // namespace

HRESULT KQTransferAllConsumersOfSource(IUnknown* oldSource, IUnknown* newSource)
{
    if (!oldSource || !newSource)
        return E_POINTER;
    ComPtr<IKQMediaPort> oldPort;
    HRESULT hr = AnimationOutput(oldSource, oldPort);
    if (FAILED(hr))
        return hr;
    ComPtr<IKQMediaPort> newPort;
    hr = AnimationOutput(newSource, newPort);
    if (FAILED(hr))
        return hr;
    // The consumers are listed before any link changes, so the walk never
    // runs over connections that it is itself removing.
    std::vector<ComPtr<IUnknown>> consumers;
    hr = KQGetExpressionConsumers(oldSource, consumers);
    if (FAILED(hr))
        return hr;
    bool moved = false;
    for (auto& consumer : consumers) {
        // The new link is made before the old one is dropped. A consumer that cannot be connected
        // keeps its old source and the loop goes on with the next.
        if (FAILED(KQFullyConnectPorts(consumer.get(), newPort.get())))
            continue;
        // The consumer now takes its data from the new source only, so the old
        // one stops notifying it.
        KQDisconnectPorts(oldPort.get(), consumer.get());
        moved = true;
    }
    // S_FALSE covers both a source without expression consumers and one where none could be moved.
    return moved ? S_OK : S_FALSE;
}

namespace {

// Visits the expression consumers of an animation source's output until
// `visit` answers false: S_OK when there was one, S_FALSE when none.
template <class Visit> HRESULT VisitSourceConsumers(IUnknown* source, Visit visit)
{
    if (!source)
        return E_POINTER;
    ComPtr<IKQMediaPort> port;
    HRESULT hr = AnimationOutput(source, port);
    if (FAILED(hr))
        return hr;
    if (!port)
        return E_FAIL;
    bool found = false;
    hr = ForEachExpressionConsumer(port.get(), [&](IUnknown* consumer) {
        // Set before the visitor is called, so a visitor that stops at once still counts as a
        // find. KQDoesSourceHaveConsumers depends on this.
        found = true;
        return visit(consumer);
    });
    if (FAILED(hr))
        return hr;
    return found ? S_OK : S_FALSE;
}

} // namespace

HRESULT KQGetExpressionConsumers(IUnknown* source, std::vector<ComPtr<IUnknown>>& consumers)
{
    // Earlier contents are dropped first, so even a failed lookup leaves the list empty rather
    // than stale.
    consumers.clear();
    return VisitSourceConsumers(source, [&](IUnknown* consumer) {
        consumers.emplace_back(consumer);
        return true;
    });
}

HRESULT KQListSourceConsumers(IUnknown* source,
                              CKQArray<IUnknown*, IUnknown*, CKQDefaultAllocator<IUnknown*>>& consumers)
{
    // The visitor can only say stop, so a failed add is carried out of the walk in this variable.
    // Entries added before it stay in the array with their references.
    HRESULT kept = S_OK;
    const HRESULT hr = VisitSourceConsumers(source, [&](IUnknown* consumer) {
        if (!consumers.Add(consumer)) {
            kept = E_OUTOFMEMORY;
            return false;
        }
        // The reference is taken after the add succeeds, so a failed add leaves none behind. The
        // caller has to release each pointer added. Unlike KQGetExpressionConsumers, the array is
        // not cleared first.
        consumer->AddRef();
        return true;
    });
    // A failed walk is reported first, then a failed add, then whether a consumer was found.
    return FAILED(hr) ? hr : FAILED(kept) ? kept : hr;
}

HRESULT KQDoesSourceHaveConsumers(IUnknown* source)
{
    // Stopping at the first match is enough: S_OK for at least one consumer, S_FALSE for none.
    return VisitSourceConsumers(source, [](IUnknown*) { return false; });
}

// Looks for a direct link by following each output of the producer to the nodes at its far ends.
// The first match ends the search, so with several links between the two nodes the port details
// describe the first one met. Both info pointers are optional.
HRESULT KQAreNodesDirectlyConnected(IUnknown* producer, IUnknown* consumer, tagKQMEDIAPORTINFO* outInfo,
                                    tagKQMEDIAPORTINFO* inInfo)
{
    if (!producer || !consumer)
        return E_INVALIDARG;
    ComPtr<IKQMediaNode> producerNode;
    HRESULT hr = producer->QueryInterface(IID_IKQMediaNode, producerNode.put_void());
    if (FAILED(hr))
        return hr;
    ComPtr<IKQMediaNode> consumerNode;
    hr = consumer->QueryInterface(IID_IKQMediaNode, consumerNode.put_void());
    if (FAILED(hr))
        return hr;
    ComPtr<IEnumUnknown> outputs;
    hr = producerNode->EnumMediaPorts(KQENUM_OUTPUTS, IID_IKQMediaPort, outputs.put());
    if (FAILED(hr))
        return hr;
    for (;;) {
        ComPtr<IUnknown> entry;
        ULONG fetched = 0;
        if (outputs->Next(1, entry.put(), &fetched) != S_OK || !entry)
            return S_FALSE;
        // The enumeration was opened for IID_IKQMediaPort, so the entries are used as that
        // interface without another query.
        auto* output = static_cast<IKQMediaPort*>(entry.get());
        ComPtr<IEnumUnknown> connections;
        hr = output->EnumConnections(connections.put());
        if (FAILED(hr))
            return hr;
        for (;;) {
            ComPtr<IUnknown> connection;
            if (connections->Next(1, connection.put(), &fetched) != S_OK || !connection)
                break;
            ComPtr<IUnknown> node;
            // A connected port without a node comes back as E_FAIL and ends the whole search,
            // rather than being skipped.
            hr = KQGetNodeFromPort(connection.get(), IID_IKQMediaNode, node.put());
            if (FAILED(hr))
                return hr;
            // Both pointers were obtained for IKQMediaNode, so the same interface is compared on
            // each side.
            if (node.get() != static_cast<IUnknown*>(consumerNode.get()))
                continue;
            if (outInfo) {
                hr = output->GetInfo(outInfo);
                if (FAILED(hr))
                    return hr;
            }
            // By now outInfo may already be filled, so after a failure here its contents do not
            // mean that the call succeeded.
            if (inInfo) {
                ComPtr<IKQMediaPort> input;
                hr = connection->QueryInterface(IID_IKQMediaPort, input.put_void());
                if (FAILED(hr))
                    return hr;
                hr = input->GetInfo(inInfo);
                if (FAILED(hr))
                    return hr;
            }
            return S_OK;
        }
    }
}
