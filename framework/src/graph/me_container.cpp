/*
 * Keeps a stack of layers of media nodes, with a record for each node, input port and output port,
 * and stands between those ports in the graph. Node inputs are wired to m_xRequestData and node
 * outputs to m_xNotify: an input's request reaches HandleRequest, which splits it along the
 * input's connections and sends the pieces to the outputs they drain to, while notifications go on
 * to the handler. Edits gather into one dirty layer and one dirty span. Connections are mirrored
 * on both ports, so they must be cleared while the port records still exist. The functions at the
 * end wrap the IMEContainer interface.
 */
#include "graph/graph_helpers.h"

#include <pendra/graph_codes.h>
#include <pendra/me_container.h>
#include <pendra/ole_exception.h>

#include <corbel/graph_connections.h>
#include <corbel/merge_data.h>
#include <corbel/time_manager.h>
#include <pendra/me_oper.h>
#include <platform/inproc.h>

#include <algorithm>
#include <new>

using platform::ComPtr;

using graph_helpers::Face;
using graph_helpers::InCommonTicks;
using graph_helpers::PortsOf;

namespace {

inline constexpr const GUID& KQREQUEST_Synchronize = KQREQUEST_MESynchronize;
inline constexpr const GUID& KQREQUEST_Invalidate = KQREQUEST_MEInvalidate;
inline constexpr const GUID& KQREQUEST_FlushExpressionCache = KQREQUEST_MEFlushExprCache;

// The covering span of where two regions differ, within `within`.
CKQTimeSpan DiffSpan(const CKQTimeRegn& a, const CKQTimeRegn& b, const CKQTimeSpan& within)
{
    if (within.IsEmpty())
        return CKQTimeSpan();
    // Takes what lies in one region but not the other, clips it, then covers it with a single
    // span. With a as 0-10, b as 3-7 and `within` as 0-20, the differences are 0-3 and 7-10 and
    // the result is 0-10, unchanged middle included; with `within` as 0-5 the result is 0-3.
    CKQTimeRegn onlyA(a), onlyB(b);
    onlyA -= b;
    onlyB -= a;
    onlyA |= onlyB;
    onlyA &= within;
    return onlyA.IsEmpty() ? CKQTimeSpan() : onlyA.GetTimeSpan();
}

// Ports answer both the request and the notify face, so a lookup by face
// alone would take an output for an input: the port's own flags tell.
bool HasDirection(IUnknown* port, DWORD direction)
{
    // A port without IKQMediaPort, or one whose GetInfo fails, counts as having no direction, so
    // the record getters will not register it.
    auto media = Face<IKQMediaPort>(port, IID_IKQMediaPort);
    tagKQMEDIAPORTINFO info;
    return media && SUCCEEDED(media->GetInfo(&info)) && (info.dwFlags & direction);
}

} // namespace

// The dirty span starts at zero length and already in common ticks, the format SetDirtyInfo
// converts to before it unites spans.
MEContainer::MEContainer(IKQNotify* notifyHandler, IMEContainer* owner)
    : m_dirtySpan(KQTF_COMMON_TICKS, 0.0, 0.0), m_pNotifyHandler(notifyHandler), m_pOwner(owner)
{
}

// The map keys are raw interface pointers that hold references, and the ports are connected to
// objects embedded in this container, so destroying the maps is not enough: references must be
// released and ports disconnected first.
MEContainer::~MEContainer()
{
    RemoveAllLayers();
}

HRESULT MEContainer::SetNotifHandler(IKQNotify* handler)
{
    // A null handler is refused and the old one stays. The constructor accepts null, which is why
    // HandleNotify still tests for it.
    if (!handler)
        return E_POINTER;
    m_pNotifyHandler = handler;
    return S_OK;
}

HRESULT MEContainer::SetLockHandler(IKQLock* lock)
{
    // Unlike the notify handler, null is accepted here and turns Lock and Unlock into no-ops.
    m_pLock = lock;
    return S_OK;
}

// Lock and Unlock each look at m_pLock afresh, so the lock handler must not be changed between a
// Lock and its Unlock.
void MEContainer::Lock() const
{
    if (m_pLock)
        m_pLock->Lock();
}

void MEContainer::Unlock() const
{
    if (m_pLock)
        m_pLock->Unlock();
}

// ---- layers ----

HRESULT MEContainer::InsertLayer(ULONG at)
{
    // An index equal to the layer count is valid and appends.
    if (at > m_layers.size())
        return E_INVALIDARG;
    if (m_layers.size() >= 0x7FFFFFFF)
        return E_FAIL;
    auto layer = std::unique_ptr<MELayer>(new (std::nothrow) MELayer);
    if (!layer)
        return E_OUTOFMEMORY;
    // A new layer takes over the mux of the layer just below it; one inserted at 0 keeps the mux
    // it was constructed with.
    if (at > 0)
        layer->Mux() = m_layers[at - 1]->GetMux();
    try {
        // If the vector cannot grow, the unique_ptr still frees the layer.
        m_layers.insert(m_layers.begin() + at, std::move(layer));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // The zero-length span adds no time but can lower the dirty layer: with layer 3 dirty, an
    // insert at 1 makes it 1. On a clean container IsDirty stays 0, as it also needs a span with
    // some length.
    SetDirtyInfo(at, CKQTimeSpan(KQTF_COMMON_TICKS, 0.0, 0.0));
    return S_OK;
}

HRESULT MEContainer::RemoveLayer(ULONG layer)
{
    if (layer >= m_layers.size())
        return E_INVALIDARG;
    // Index 0 is taken each time because a removal moves the later nodes down. S_FALSE means
    // RemoveNode could not locate the node, and without the break the loop would meet the same
    // node forever.
    while (m_layers[layer]->GetNumNodes() > 0) {
        ComPtr<IUnknown> node(m_layers[layer]->GetNode(0, IID_IUnknown), false);
        if (RemoveNode(node.get()) == S_FALSE)
            break;
    }
    // The removed index will no longer stand for this layer, so the mark goes to the layer below.
    // When the last remaining layer goes, there is nothing left to be dirty and the information is
    // reset.
    if (layer > 0)
        SetDirtyInfo(layer - 1, CKQTimeSpan(KQTF_COMMON_TICKS, 0.0, 0.0));
    else if (m_layers.size() == 1)
        ClearDirtyInfo(0, CKQTimeSpan());
    m_layers.erase(m_layers.begin() + layer);
    return S_OK;
}

HRESULT MEContainer::RemoveAllLayers()
{
    // Owners are reset while the layers can still hand out their nodes; after m_layers.clear()
    // there would be no list left to walk.
    for (auto& layer : m_layers) {
        for (ULONG i = 0; i < layer->GetNumNodes(); ++i) {
            ComPtr<IUnknown> node(layer->GetNode(i, IID_IUnknown), false);
            KQNodeSetOwner(node.get(), nullptr);
        }
    }
    // Gives back the reference that RegisterNode left with each key.
    for (auto& [node, record] : m_nodes)
        node->Release();
    m_nodes.clear();
    m_layers.clear();
    // Each port is disconnected before its reference is dropped, since the Release may be the last
    // one and the port pointer is needed for the call.
    for (auto& [port, record] : m_ins) {
        KQDisconnectPorts(port, &m_xRequestData);
        port->Release();
    }
    m_ins.clear();
    for (auto& [port, record] : m_outs) {
        KQDisconnectPorts(port, &m_xNotify);
        port->Release();
    }
    m_outs.clear();
    return S_OK;
}

// ---- nodes ----

IUnknown* MEContainer::GetNode(ULONG layer, ULONG index, REFIID riid) const
{
    if (layer >= m_layers.size())
        return nullptr;
    return m_layers[layer]->GetNode(index, riid);
}

HRESULT MEContainer::GetNodeLoc(IUnknown* node, ULONG* layer, ULONG* index) const
{
    if (!node || !layer || !index)
        return E_POINTER;
    // Searches from the bottom layer upwards. On S_FALSE neither output is written, so callers
    // must test for S_OK before using them.
    for (ULONG i = 0; i < m_layers.size(); ++i) {
        ULONG at = m_layers[i]->FindNode(node);
        if (at != ME_NOTFOUND) {
            *layer = i;
            *index = at;
            return S_OK;
        }
    }
    return S_FALSE;
}

MENodeRecord* MEContainer::GetNodeRecord(IUnknown* node) const
{
    // Records are keyed by the IKQMediaNode face, so a caller may pass whichever interface of the
    // node it has at hand.
    auto media = Face<IKQMediaNode>(node, IID_IKQMediaNode);
    if (!media)
        return nullptr;
    auto it = m_nodes.find(media.get());
    return it == m_nodes.end() ? nullptr : it->second.get();
}

// Adds the node's record under its IKQMediaNode pointer. The reference from QueryInterface passes
// to the map key on success and is released on each failure path; UnregisterNode releases it
// later. A node that already has a record is refused with E_FAIL, so a node sits in the container
// once at most.
HRESULT MEContainer::RegisterNode(IUnknown* node)
{
    IKQMediaNode* media = nullptr;
    HRESULT hr = node->QueryInterface(IID_IKQMediaNode, reinterpret_cast<void**>(&media));
    if (FAILED(hr))
        return hr;
    if (m_nodes.count(media)) {
        media->Release();
        return E_FAIL;
    }
    std::unique_ptr<MENodeRecord> record;
    try {
        record = std::make_unique<MENodeRecord>(node);
    } catch (const COleException& e) {
        media->Release();
        return e.m_sc;
    } catch (const std::bad_alloc&) {
        media->Release();
        return E_OUTOFMEMORY;
    }
    m_nodes.emplace(media, std::move(record));
    return S_OK;
}

void MEContainer::UnregisterNode(IKQMediaNode* media)
{
    auto it = m_nodes.find(media);
    if (it == m_nodes.end())
        return;
    // The key is copied out first because erasing invalidates the iterator, and the pointer is
    // still needed for the Release.
    IKQMediaNode* key = it->first;
    m_nodes.erase(it);
    key->Release();
}

// Callers check beforehand that the port has no record: emplace leaves an existing entry as it is,
// and the returned pointer would then refer to a record already destroyed. The method is const
// because GetInRecord registers ports on demand.
MEInRecord* MEContainer::RegisterInput(IKQNotify* port) const
{
    auto record = std::unique_ptr<MEInRecord>(new (std::nothrow) MEInRecord(port));
    if (!record)
        return nullptr;
    // This reference belongs to the map key; UnregisterInputs or RemoveAllLayers releases it.
    port->AddRef();
    MEInRecord* raw = record.get();
    m_ins.emplace(port, std::move(record));
    // From here on, data requests made by the input arrive at XRequestData::RequestData.
    KQConnectPorts(port, const_cast<XRequestData*>(&m_xRequestData));
    return raw;
}

// The counterpart of RegisterInput, with the same precondition and the same reference held by the
// key. The output is connected to m_xNotify, so its notifications come in through XNotify::Notify.
MEOutRecord* MEContainer::RegisterOutput(IKQRequestData* port) const
{
    auto record = std::unique_ptr<MEOutRecord>(new (std::nothrow) MEOutRecord(port));
    if (!record)
        return nullptr;
    port->AddRef();
    MEOutRecord* raw = record.get();
    m_outs.emplace(port, std::move(record));
    KQConnectPorts(port, const_cast<XNotify*>(&m_xNotify));
    return raw;
}

void MEContainer::RegisterInputs(IUnknown* node) const
{
    for (auto& port : PortsOf<IKQNotify>(node, KQENUM_INPUTS, IID_IKQNotify)) {
        // Ports already known are skipped, which keeps their records, connections and feeders and
        // avoids a second reference.
        if (!m_ins.count(port.get()))
            RegisterInput(port.get());
    }
}

void MEContainer::RegisterOutputs(IUnknown* node) const
{
    for (auto& port : PortsOf<IKQRequestData>(node, KQENUM_OUTPUTS, IID_IKQRequestData)) {
        if (!m_outs.count(port.get()))
            RegisterOutput(port.get());
    }
}

// Marks the time in which the node is active, its mask cut by its span. A mask of 0-4 and 8-12
// with a span of 2-10 leaves 2-4 and 8-10, so 2-10 is marked. A node with no active time marks
// nothing. The node's record must still exist when this is called.
void MEContainer::MarkNodeDirty(IUnknown* node, ULONG layer)
{
    MENodeRecord* record = GetNodeRecord(node);
    if (!record)
        return;
    CKQTimeRegn active = record->GetTimeMask();
    active &= InCommonTicks(record->GetTimeSpan());
    if (active.IsNotEmpty())
        SetDirtyInfo(layer, active.GetTimeSpan());
}

HRESULT MEContainer::InsertNode(ULONG layer, ULONG index, IUnknown* node)
{
    if (layer >= m_layers.size() || index > m_layers[layer]->GetNumNodes())
        return E_INVALIDARG;
    if (!node)
        return E_POINTER;
    if (m_layers.size() >= 0x7FFFFFFF)
        return E_FAIL;
    // Registration comes first since it can refuse a duplicate before the layer is touched; if the
    // layer then refuses the node, the record is taken back out.
    HRESULT hr = RegisterNode(node);
    if (FAILED(hr))
        return hr;
    hr = m_layers[layer]->InsertNode(index, node);
    if (FAILED(hr)) {
        UnregisterNode(Face<IKQMediaNode>(node, IID_IKQMediaNode).get());
        return hr;
    }
    RegisterInputs(node);
    RegisterOutputs(node);
    hr = KQNodeSetOwner(node, m_pOwner);
    // Needs the record made by RegisterNode, and runs whatever KQNodeSetOwner answered.
    MarkNodeDirty(node, layer);
    return hr;
}

HRESULT MEContainer::RemoveNode(IUnknown* node)
{
    if (!node)
        return E_POINTER;
    ULONG layer = 0, index = 0;
    if (GetNodeLoc(node, &layer, &index) != S_OK)
        return S_FALSE;
    // Keeps the node alive until the end, since the steps below drop the container's own
    // references and still use the pointer.
    ComPtr<IUnknown> hold(node);
    // Must come before UnregisterNode, which destroys the record holding the span and mask that
    // are read here.
    MarkNodeDirty(node, layer);
    HRESULT hr = KQNodeSetOwner(node, nullptr);
    UnregisterInputs(node);
    UnregisterOutputs(node);
    UnregisterNode(Face<IKQMediaNode>(node, IID_IKQMediaNode).get());
    m_layers[layer]->RemoveNode(node);
    return hr;
}

void MEContainer::UnregisterInputs(IUnknown* node)
{
    for (auto& port : PortsOf<IKQNotify>(node, KQENUM_INPUTS, IID_IKQNotify)) {
        auto it = m_ins.find(port.get());
        if (it == m_ins.end())
            continue;
        // Clearing comes before the erase: the node is still registered at this point, so a later
        // GetInRecord on this port would create a fresh, empty record and the old connections'
        // mirrors would stay on the outputs.
        ClearInConnections(port.get(), nullptr, CKQTimeSpan::Huge);
        IKQNotify* key = it->first;
        m_ins.erase(it);
        KQDisconnectPorts(key, &m_xRequestData);
        key->Release();
    }
}

void MEContainer::UnregisterOutputs(IUnknown* node)
{
    for (auto& port : PortsOf<IKQRequestData>(node, KQENUM_OUTPUTS, IID_IKQRequestData)) {
        auto it = m_outs.find(port.get());
        if (it == m_outs.end())
            continue;
        // As with the inputs, the connections go while the record exists, which also removes their
        // mirrors from the inputs they drain to.
        ClearOutConnections(port.get(), nullptr, CKQTimeSpan::Huge);
        IKQRequestData* key = it->first;
        m_outs.erase(it);
        // Inputs fed by this output lose their feeder.
        for (auto& [input, record] : m_ins) {
            IUnknown* fed = record->GetFeeder().GetFeeder(IID_IUnknown);
            if (fed && KQIsSameObject(fed, key) == S_OK)
                record->SetFeeder(MEFeeder());
        }
        // The key's reference is held up to this point because the feeder search above compares
        // against the port.
        KQDisconnectPorts(key, &m_xNotify);
        key->Release();
    }
}

CKQTimeSpan MEContainer::GetNodeSpan(IUnknown* node)
{
    MENodeRecord* record = GetNodeRecord(node);
    return record ? record->GetTimeSpan() : CKQTimeSpan();
}

HRESULT MEContainer::SetNodeSpan(IUnknown* node, const CKQTimeSpan& span)
{
    if (!node)
        return E_POINTER;
    MENodeRecord* record = GetNodeRecord(node);
    if (!record)
        return E_FAIL;
    // Both spans are read back from the record and compared in common ticks, so the same time
    // given in another format dirties nothing. A move from 0-5 to 3-8 marks 0-8, covering the
    // place left and the place taken.
    const CKQTimeSpan before = InCommonTicks(record->GetTimeSpan());
    record->SetTimeSpan(span);
    const CKQTimeSpan after = InCommonTicks(record->GetTimeSpan());
    ULONG layer = 0, index = 0;
    if (before != after && GetNodeLoc(node, &layer, &index) == S_OK)
        SetDirtyInfo(layer, before | after);
    return S_OK;
}

CKQTimeRegn MEContainer::GetNodeMask(IUnknown* node)
{
    MENodeRecord* record = GetNodeRecord(node);
    return record ? record->GetTimeMask() : CKQTimeRegn();
}

HRESULT MEContainer::SetNodeMask(IUnknown* node, const CKQTimeRegn& mask)
{
    if (!node)
        return E_POINTER;
    MENodeRecord* record = GetNodeRecord(node);
    if (!record)
        return E_FAIL;
    // The comparison uses copies in common ticks, while the record receives the mask in the
    // caller's format.
    const CKQTimeRegn old(KQTF_COMMON_TICKS, record->GetTimeMask());
    const CKQTimeRegn now(KQTF_COMMON_TICKS, mask);
    record->SetTimeMask(mask);
    if (old == now)
        return S_OK;
    // Mask changes outside the node's span have no effect on its active time: for a span of 0-10,
    // a mask changed just at 12-15 is stored but marks nothing.
    const CKQTimeSpan changed = DiffSpan(old, now, InCommonTicks(record->GetTimeSpan()));
    ULONG layer = 0, index = 0;
    if (changed.IsNotEmpty() && GetNodeLoc(node, &layer, &index) == S_OK)
        SetDirtyInfo(layer, changed);
    return S_OK;
}

// ---- records and feeders ----

MEInRecord* MEContainer::GetInRecord(IUnknown* inputPort) const
{
    auto port = Face<IKQNotify>(inputPort, IID_IKQNotify);
    if (!port)
        return nullptr;
    auto it = m_ins.find(port.get());
    if (it != m_ins.end())
        return it->second.get();
    // A port missing from the map is registered now if it is an input and its node is in the
    // container, which covers ports that appeared after InsertNode. A port of a foreign node gets
    // null.
    ComPtr<IUnknown> node;
    if (!HasDirection(inputPort, KQPORT_INPUT) || KQGetNodeFromPort(inputPort, IID_IUnknown, node.put()) != S_OK ||
        !GetNodeRecord(node.get()))
        return nullptr;
    return RegisterInput(port.get());
}

MEOutRecord* MEContainer::GetOutRecord(IUnknown* outputPort) const
{
    auto port = Face<IKQRequestData>(outputPort, IID_IKQRequestData);
    if (!port)
        return nullptr;
    auto it = m_outs.find(port.get());
    if (it != m_outs.end())
        return it->second.get();
    // Same late registration as in GetInRecord, with the direction test for outputs.
    ComPtr<IUnknown> node;
    if (!HasDirection(outputPort, KQPORT_OUTPUT) || KQGetNodeFromPort(outputPort, IID_IUnknown, node.put()) != S_OK ||
        !GetNodeRecord(node.get()))
        return nullptr;
    return RegisterOutput(port.get());
}

MEFeeder MEContainer::GetFeeder(IUnknown* inputPort)
{
    MEInRecord* record = GetInRecord(inputPort);
    return record ? record->GetFeeder() : MEFeeder();
}

HRESULT MEContainer::SetFeeder(IUnknown* inputPort, const MEFeeder& feeder)
{
    if (!inputPort)
        return E_POINTER;
    MEInRecord* record = GetInRecord(inputPort);
    IUnknown* output = feeder.GetFeeder(IID_IUnknown);
    // Both ends must belong to nodes of this container. A feeder without an output is refused too,
    // so this method cannot be used to remove a feeder.
    if (!record || !output || !GetOutRecord(output))
        return E_FAIL;
    // A feeder fed by the input's own node would close a cycle.
    ComPtr<IUnknown> node;
    if (KQGetNodeFromPort(inputPort, IID_IUnknown, node.put()) == S_OK) {
        ComPtr<IUnknown> feederNode;
        if (KQGetNodeFromPort(output, IID_IUnknown, feederNode.put()) == S_OK &&
            KQIsSameObject(node.get(), feederNode.get()) == S_OK)
            return E_INVALIDARG;
        // Catches longer loops. If B is already fed by A, asking for B's output to feed A's input
        // finds A's output upstream of B and is refused, leaving the old feeder in place.
        for (auto& own : PortsOf<IKQRequestData>(node.get(), KQENUM_OUTPUTS, IID_IKQRequestData)) {
            if (OutIsFedBy(output, own.get()) == S_OK)
                return E_INVALIDARG;
        }
    }
    record->SetFeeder(feeder);
    // The new feeder takes effect at the next rebuild.
    ULONG layer = 0, index = 0;
    if (node && GetNodeLoc(node.get(), &layer, &index) == S_OK)
        MarkNodeDirty(node.get(), layer);
    return S_OK;
}

HRESULT MEContainer::InIsFedBy(IUnknown* input, IUnknown* output) const
{
    std::vector<IUnknown*> visited;
    return InIsFedBy(input, output, visited);
}

HRESULT MEContainer::OutIsFedBy(IUnknown* output, IUnknown* candidate) const
{
    std::vector<IUnknown*> visited;
    return OutIsFedBy(output, candidate, visited);
}

// Tests the direct feeder first, then climbs to the node that owns it and asks about that node's
// inputs in turn. The list of visited nodes is shared by the whole climb.
HRESULT MEContainer::InIsFedBy(IUnknown* input, IUnknown* output, std::vector<IUnknown*>& visited) const
{
    if (!input)
        return E_POINTER;
    if (!output)
        return S_FALSE;
    MEInRecord* record = GetInRecord(input);
    if (!record)
        return E_UNEXPECTED;
    MEFeeder feeder = record->GetFeeder();
    IUnknown* fed = feeder.GetFeeder(IID_IKQRequestData);
    if (!fed)
        return S_FALSE;
    auto face = Face<IKQRequestData>(output, IID_IKQRequestData);
    if (!face)
        return E_NOINTERFACE;
    // Both pointers were obtained as IKQRequestData, so comparing them directly is meaningful.
    if (fed == face.get())
        return S_OK;
    return OutIsFedBy(fed, output, visited) == S_OK ? S_OK : S_FALSE;
}

// Asks whether an input of the output's node is fed by the candidate, directly or further up. With
// no match, the result is that of the last input asked, which may be an error code, so callers
// compare with S_OK and do not use SUCCEEDED.
HRESULT MEContainer::OutIsFedBy(IUnknown* output, IUnknown* candidate, std::vector<IUnknown*>& visited) const
{
    if (!output)
        return E_POINTER;
    if (!candidate)
        return S_FALSE;
    ComPtr<IUnknown> node;
    if (KQGetNodeFromPort(output, IID_IUnknown, node.put()) != S_OK || !node)
        return S_FALSE;
    // Each node's inputs are asked once, so a loop of feeders ends.
    if (std::find(visited.begin(), visited.end(), node.get()) != visited.end())
        return S_FALSE;
    visited.push_back(node.get());
    HRESULT hr = S_FALSE;
    for (auto& input : PortsOf<IKQNotify>(node.get(), KQENUM_INPUTS, IID_IKQNotify)) {
        hr = InIsFedBy(input.get(), candidate, visited);
        if (hr == S_OK)
            break;
    }
    return hr;
}

// ---- dirty information ----

int MEContainer::IsDirty() const
{
    // Dirty takes both a layer index in range and a span longer than zero. ME_NOTFOUND as the
    // layer therefore reads as clean.
    return m_dirtyLayer < m_layers.size() && m_dirtySpan.GetStart() < m_dirtySpan.GetStop() ? 1 : 0;
}

int MEContainer::GetDirtyInfo(ULONG& layer, CKQTimeSpan& span) const
{
    layer = m_dirtyLayer;
    span = m_dirtySpan;
    return IsDirty();
}

// Merges into one lowest layer and one covering span, not a list: layer 2 with 0-5, then layer 1
// with 3-8, gives layer 1 with 0-8. The min relies on ME_NOTFOUND being larger than real layer
// indexes. A layer out of range is ignored.
void MEContainer::SetDirtyInfo(ULONG layer, const CKQTimeSpan& span)
{
    if (layer >= m_layers.size())
        return;
    m_dirtySpan |= InCommonTicks(span);
    m_dirtyLayer = std::min(m_dirtyLayer, layer);
}

// Clears everything or nothing, and the span argument has no influence. With layer 1 dirty,
// clearing from layer 2 changes nothing, while clearing from 0 or 1 resets both layer and span.
void MEContainer::ClearDirtyInfo(ULONG layer, const CKQTimeSpan&)
{
    if (m_dirtyLayer >= layer) {
        m_dirtyLayer = ME_NOTFOUND;
        m_dirtySpan = CKQTimeSpan(KQTF_COMMON_TICKS, 0.0, 0.0);
    }
}

// ---- connections ----

HRESULT MEContainer::ClearInConnections(IUnknown* input, IUnknown* filterOutput, const CKQTimeSpan& span)
{
    return ClearConnections(true, input, filterOutput, span);
}

HRESULT MEContainer::ClearOutConnections(IUnknown* output, IUnknown* filterInput, const CKQTimeSpan& span)
{
    return ClearConnections(false, output, filterInput, span);
}

// Removes the connections of one port that touch the span, optionally limited to those draining to
// filterPort, and calls itself with the sides swapped to remove each mirror. A port without a
// record gives S_FALSE.
HRESULT MEContainer::ClearConnections(bool ofInput, IUnknown* port, IUnknown* filterPort, const CKQTimeSpan& cleared)
{
    // An input's connections drain to outputs, an output's to inputs.
    const IID& drainFace = ofInput ? IID_IKQRequestData : IID_IKQNotify;
    MEInRecord* in = ofInput && port ? GetInRecord(port) : nullptr;
    MEOutRecord* out = !ofInput && port ? GetOutRecord(port) : nullptr;
    if (!in && !out)
        return S_FALSE;
    ComPtr<IUnknown> filter;
    if (filterPort) {
        // The filter is kept as the pointer of the drain's own interface, since the loop compares
        // it by address with what GetDrain returns for that interface.
        filter = Face<IUnknown>(filterPort, drainFace);
        if (!filter)
            return E_NOINTERFACE;
    }
    const CKQTimeSpan span = InCommonTicks(cleared);
    ULONG i = in ? in->FindConnection(span) : out->FindConnection(span);
    while (i != ME_NOTFOUND && i < (in ? in->GetNumConnections() : out->GetNumConnections())) {
        const MEConnectInfo& connection = in ? in->GetConnection(i) : out->GetConnection(i);
        // Stopping at the first connection outside the span relies on the connections being kept
        // in time order.
        if ((connection.GetTimeSpan() & span).IsEmpty())
            break;
        // The index advances just for skipped connections; after a removal the next one has moved
        // into the same place.
        if (filter && connection.GetDrain(drainFace) != filter.get()) {
            ++i;
            continue;
        }
        // The connection goes whole, and so does its mirror on the other side.
        ComPtr<IUnknown> drain(connection.GetDrain(IID_IUnknown));
        if (in)
            in->RemoveConnection(i);
        else
            out->RemoveConnection(i);
        // Removing this side first is what ends the recursion: when the mirror calls back, the
        // entry is no longer there. Clearing 4-6 on a connection of 0-10 takes the whole 0-10 off
        // both ports.
        ClearConnections(!ofInput, drain.get(), port, span);
    }
    return S_OK;
}

// Detaches the node on both sides for the given time, but leaves its port records, feeders and
// place in the layer alone.
void MEContainer::ClearNodeConnections(IUnknown* node, const CKQTimeSpan& span)
{
    for (auto& input : PortsOf<IKQNotify>(node, KQENUM_INPUTS, IID_IKQNotify))
        ClearInConnections(input.get(), nullptr, span);
    for (auto& output : PortsOf<IKQRequestData>(node, KQENUM_OUTPUTS, IID_IKQRequestData))
        ClearOutConnections(output.get(), nullptr, span);
}

// ---- the graph faces ----

HRESULT MEContainer::HandleRequest(IUnknown* port, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (!port || !param || !data)
        return E_POINTER;
    if (param->cbSize < KQGRAPHPARAM_SIZE || data->cbSize < KQGRAPHDATA_SIZE)
        return E_UNEXPECTED;
    // Set early so that the error returns below leave the caller with null and not an old pointer.
    data->pUnkResult = nullptr;
    const GUID& kind = param->idRequest;
    // Requests fall into groups: these kinds synchronize the owner before the connections are
    // read, the next two rebuild it, and the remaining kinds rebuild it first and synchronize
    // after the answers are in. KQREQUEST_SELF is answered by the owner itself when there is one.
    const bool synchronizeFirst = kind == KQREQUEST_Object || kind == KQREQUEST_Object2 ||
                                  kind == KQREQUEST_Expression || kind == KQREQUEST_Synchronize;
    const bool rebuildFirst = kind == KQREQUEST_Invalidate || kind == KQREQUEST_FlushExpressionCache;
    const bool synchronizeAfter = !synchronizeFirst && !rebuildFirst && kind != KQREQUEST_SELF;
    if (m_pOwner) {
        if (kind == KQREQUEST_SELF)
            return m_pOwner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&data->pUnkResult));
        HRESULT hr = synchronizeFirst ? m_pOwner->Synchronize() : m_pOwner->Rebuild();
        if (FAILED(hr))
            return hr;
    }
    const CKQTimeSpan asked(param->tsSpan);
    const CKQTimeSpan wanted = InCommonTicks(asked);
    // Spans handed back keep the requester's time format.
    auto inAskedFormat = [&asked](const CKQTimeSpan& span) {
        return CKQTimeSpan(asked.GetFormat(), span, asked.GetTicksPerSecond());
    };

    MEConnectInfoArray slices;
    HRESULT hr = S_OK;
    // The lock covers just the reading of the record. Matching connections are gathered in
    // `slices`, so the calls to the drains further down run without it.
    Lock();
    MEInRecord* record = GetInRecord(port);
    if (!record) {
        hr = E_UNEXPECTED;
    } else {
        ULONG i = record->FindConnection(wanted);
        if (kind == KQREQUEST_Expression) {
            if (i != ME_NOTFOUND) {
                const MEConnectInfo& first = record->GetConnection(i);
                // An expression request is answered from one connection at most. If the first one
                // starts later than asked, the requester's span is cut to the gap: asked 0-10 with
                // a connection from 4 gives 0-4, no result and S_FALSE.
                if (first.GetTimeSpan().GetStart() > wanted.GetStart()) {
                    CKQTimeSpan shortened = asked;
                    shortened.SetStop(inAskedFormat(first.GetTimeSpan()).GetStart());
                    param->tsSpan = shortened;
                } else
                    hr = slices.AppendConnection(first);
            }
        } else {
            for (; i != ME_NOTFOUND && i < record->GetNumConnections() && SUCCEEDED(hr); ++i) {
                const MEConnectInfo& connection = record->GetConnection(i);
                if (!connection.GetTimeSpan().Overlap(wanted))
                    break;
                hr = slices.AppendConnection(connection);
            }
        }
    }
    Unlock();
    if (FAILED(hr))
        return hr;

    ComPtr<IUnknown> result;
    for (ULONG i = 0; i < slices.GetNumConnections(); ++i) {
        const MEConnectInfo& slice = slices[i];
        // Each drain is asked just for its share: a request for 0-10 over connections 0-6 and 6-12
        // goes out as 0-6 and 6-10. The caller's param is reused, so its span is left at the last
        // slice.
        param->tsSpan = inAskedFormat(wanted & slice.GetTimeSpan());
        tagKQGRAPHDATA part;
        KQGraphDataInit(&part);
        auto* drain = static_cast<IKQRequestData*>(slice.GetDrain(IID_IKQRequestData));
        hr = drain ? drain->RequestData(port, param, &part) : E_UNEXPECTED;
        // Takes over the returned reference before the result is tested, so it is released on the
        // failure path as well.
        ComPtr<IUnknown> answer(part.pUnkResult, false);
        if (FAILED(hr))
            return hr;
        // A drain that succeeds without a result adds nothing and does not stop the rest.
        if (!answer)
            continue;
        if (!result) {
            result = answer;
            continue;
        }
        // Answers are joined in connection order, the first one acting as the joiner. A single
        // answer needs no IMFConcatenateData; from the second on, its absence fails the request.
        auto joiner = Face<IMFConcatenateData>(result.get(), IID_IMFConcatenateData);
        if (!joiner)
            return E_NOINTERFACE;
        ComPtr<IUnknown> joined;
        hr = joiner->Concatenate(answer.get(), joined.put());
        if (FAILED(hr))
            return hr;
        result = joined;
    }
    hr = result ? S_OK : S_FALSE;
    data->pUnkResult = result.detach();
    if (synchronizeAfter && m_pOwner) {
        // A failure here replaces the return code, though the result has already been handed to
        // the caller.
        HRESULT after = m_pOwner->Synchronize();
        if (FAILED(after))
            hr = after;
    }
    return hr;
}

HRESULT MEContainer::HandleNotify(IUnknown* port, tagKQGRAPHNOTIFICATION* notification)
{
    if (!port || !notification)
        return E_POINTER;
    if (notification->cbSize < KQGRAPHNOTIFICATION_SIZE)
        return E_INVALIDARG;
    // With no handler set the notification is dropped with S_FALSE, which is still a success code.
    return m_pNotifyHandler ? m_pNotifyHandler->Notify(port, notification) : S_FALSE;
}

STDMETHODIMP MEContainer::XNotify::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    // No AddRef is made: the object is a member of the container and lives as long as it does,
    // which is why ports have to be disconnected before the container goes.
    if (riid == IID_IUnknown || riid == IID_IKQNotify) {
        *out = this;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP MEContainer::XNotify::Notify(IUnknown* port, tagKQGRAPHNOTIFICATION* notification)
{
    return m_container->HandleNotify(port, notification);
}

STDMETHODIMP MEContainer::XRequestData::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    // The same rule as in XNotify: the pointer is handed out without a reference and is valid
    // while the container exists.
    if (riid == IID_IUnknown || riid == IID_IKQRequestData) {
        *out = this;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP MEContainer::XRequestData::RequestData(IUnknown* port, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    return m_container->HandleRequest(port, param, data);
}

// ---- the exported functions ----

HRESULT MEOperCreateInstance(REFIID riid, void** out)
{
    HRESULT hr = CoCreateInstance(CLSID_MEContainerDefault, nullptr, CLSCTX_INPROC_SERVER, riid, out);
    // Folds other success codes into S_OK, so callers may compare with S_OK directly.
    return FAILED(hr) ? hr : S_OK;
}

CKQTimeRegn MEGetNodeMask(IMEContainer* container, IUnknown* node)
{
    CKQTimeRegn mask;
    IEnumKQTimeSpans* spans = nullptr;
    // A failure gives the same empty mask as a node whose enumeration has no spans; callers cannot
    // tell the two apart.
    if (!container || FAILED(container->GetNodeMask(node, &spans)) || !spans)
        return mask;
    tagKQTIMESPAN span{};
    while (spans->Next(1, &span, nullptr) == S_OK)
        mask |= CKQTimeSpan(span);
    spans->Release();
    return mask;
}

HRESULT MESetNodeMask(IMEContainer* container, IUnknown* node, const CKQTimeRegn& mask)
{
    if (!container)
        return E_POINTER;
    if (mask.IsEmpty()) {
        // An empty mask has no spans for the loop below to send, so it needs its own clear call;
        // the span passed is a placeholder.
        tagKQTIMESPAN none = CKQTimeSpan();
        return container->SetNodeMask(node, TMM_CLEAR, &none);
    }
    HRESULT hr = S_OK;
    for (int i = 0; i < mask.GetNumSpans() && SUCCEEDED(hr); ++i) {
        tagKQTIMESPAN span = mask.GetTimeSpan(i);
        // The first span replaces the old mask and later ones are added, so three spans go out as
        // replace, union, union. A failure stops the loop with the earlier spans already sent.
        hr = container->SetNodeMask(node, i == 0 ? TMM_REPLACE : TMM_UNION, &span);
    }
    return hr;
}

HRESULT MESetFeederFromName(IMEContainer* container, IUnknown* inputNode, const wchar_t* inputName,
                            IUnknown* outputNode, const wchar_t* outputName, tagMEFEEDERMODE mode)
{
    if (!container || !inputNode || !inputName || !outputNode || !outputName)
        return E_INVALIDARG;
    ComPtr<IKQMediaNode> in, out;
    HRESULT hr = inputNode->QueryInterface(IID_IKQMediaNode, in.put_void());
    if (FAILED(hr))
        return hr;
    hr = outputNode->QueryInterface(IID_IKQMediaNode, out.put_void());
    if (FAILED(hr))
        return hr;
    ComPtr<IUnknown> input, output;
    // The input is looked up as IKQNotify and the output as IKQRequestData, the same faces under
    // which the container keeps its port records.
    hr = in->FindMediaPort(inputName, IID_IKQNotify, input.put_void());
    if (FAILED(hr))
        return hr;
    hr = out->FindMediaPort(outputName, IID_IKQRequestData, output.put_void());
    if (FAILED(hr))
        return hr;
    // The MEFeeder is a temporary; `output` holds its own reference to the port until SetFeeder
    // has returned.
    tagMEFEEDERINFO info = MEFeeder(output.get(), mode);
    return container->SetFeeder(input.get(), &info);
}

HRESULT MESetFeeder(IMEContainer* container, IUnknown* input, const MEFeeder& feeder)
{
    if (!container)
        return E_POINTER;
    tagMEFEEDERINFO info = feeder;
    return container->SetFeeder(input, &info);
}

HRESULT MERebuild(IMEContainer* container)
{
    return container ? container->Rebuild() : E_POINTER;
}
