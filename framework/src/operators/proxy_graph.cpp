// The proxy graph's mappings and its "PXMG" chunk.
#include "operators/proxy_graph.h"

#include <pendra/base_oper.h>

#include <cwchar>

namespace {

// The smallest stored entry (GUID and two counts) and mapping (two empty strings).
constexpr ULONGLONG kMinEntryBytes = 16 + 4 + 4;
// Both minimums bound a stored count before anything is allocated for it. With 100 bytes left, at
// most 100 / 24 = 4 entries or 100 / 8 = 12 mappings can be real.
constexpr ULONGLONG kMinMappingBytes = 4 + 4;

// Writes the count, then the operator's and the source's port name for each mapping, the order
// LoadMappings reads. The bound flag isn't stored, since it describes only the live graph.
HRESULT SaveMappings(KQStreamHelper& helper, const std::vector<KQProxyMapping>& mappings)
{
    helper.PutInt32(static_cast<LONG>(mappings.size()));
    for (const KQProxyMapping& mapping : mappings) {
        helper.PutKQROString(mapping.operatorPort);
        helper.PutKQROString(mapping.sourcePort);
    }
    return helper.GetStatus();
}

HRESULT LoadMappings(KQStreamHelper& helper, std::vector<KQProxyMapping>& mappings)
{
    LONG count = 0;
    HRESULT hr = helper.GetInt32(&count);
    if (FAILED(hr))
        return hr;
    // The negative test must come first: cast to unsigned, a count of -1 would turn into a huge
    // number.
    if (count < 0 || static_cast<ULONGLONG>(count) > helper.BytesLeft() / kMinMappingBytes)
        return STG_E_READFAULT;
    // Reads into a separate vector and moves it over at the end, so a failed read leaves the
    // caller's mappings unchanged.
    std::vector<KQProxyMapping> loaded(static_cast<size_t>(count));
    for (KQProxyMapping& mapping : loaded) {
        helper.GetKQROString(mapping.operatorPort);
        if (FAILED(hr = helper.GetKQROString(mapping.sourcePort)))
            return hr;
    }
    mappings = std::move(loaded);
    return S_OK;
}

} // namespace

CKQProxyGraph::CKQProxyGraph(IKQRequestData* requestHandler, IKQNotify* notifyHandler)
{
    SetRequestHandler(requestHandler);
    SetNotifyHandler(notifyHandler);
}

CKQProxyGraph::~CKQProxyGraph()
{
    // Nodes are unregistered while the handlers are still set; the handlers are cleared after
    // that, and the mappings go last.
    UnregisterAllNodes();
    SetRequestHandler(nullptr);
    SetNotifyHandler(nullptr);
    m_entries.clear();
}

KQProxyEntry* CKQProxyGraph::Find(REFGUID property)
{
    auto it = m_entries.find(property);
    return it == m_entries.end() ? nullptr : &it->second;
}

// The entry is created on first use. A cookie other than 0 means a source is already registered,
// and the node passed in is then ignored, so a changed source needs Disconnect first.
ULONG CKQProxyGraph::RegisterSource(REFGUID property, IUnknown* node)
{
    KQProxyEntry& entry = m_entries[property];
    if (entry.cookie == 0) {
        if (FAILED(RegisterNode(m_ulNextCookie, node, 0)))
            return 0;
        // The counter advances only after a successful registration. It starts at 1, which leaves
        // 0 free to mean unregistered.
        entry.cookie = m_ulNextCookie++;
    }
    return entry.cookie;
}

// Within one direction of a property, an operator port and a source port pair one to one. Adding
// the same pair again just marks it bound, which lets loaded or disconnected mappings be bound
// anew; a pair sharing only one of its names is refused with E_FAIL.
HRESULT CKQProxyGraph::AddMapping(bool input, const wchar_t* operatorPort, REFGUID property, const wchar_t* sourcePort)
{
    KQProxyEntry* entry = Find(property);
    if (!entry)
        return E_INVALIDARG;
    std::vector<KQProxyMapping>& mappings = entry->Mappings(input);
    for (KQProxyMapping& mapping : mappings) {
        if (KQSamePortName(mapping.operatorPort, operatorPort)) {
            if (!KQSamePortName(mapping.sourcePort, sourcePort))
                return E_FAIL;
            mapping.bound = true;
            return S_OK;
        }
        if (KQSamePortName(mapping.sourcePort, sourcePort))
            return E_FAIL;
    }
    KQProxyMapping mapping;
    mapping.bound = true;
    mapping.operatorPort = operatorPort;
    mapping.sourcePort = sourcePort;
    mappings.push_back(mapping);
    return S_OK;
}

// Takes out only the mapping. The port's binding, the source's registration and an entry left
// empty all stay. Both names must match.
HRESULT CKQProxyGraph::RemoveMapping(bool input, const wchar_t* operatorPort, REFGUID property,
                                     const wchar_t* sourcePort)
{
    KQProxyEntry* entry = Find(property);
    if (!entry)
        return E_INVALIDARG;
    std::vector<KQProxyMapping>& mappings = entry->Mappings(input);
    for (auto it = mappings.begin(); it != mappings.end(); ++it) {
        if (KQSamePortName(it->operatorPort, operatorPort)) {
            if (!KQSamePortName(it->sourcePort, sourcePort))
                return E_FAIL;
            mappings.erase(it);
            return S_OK;
        }
    }
    return E_FAIL;
}

// Searches all properties for the first mapping of the operator's port. Erasing invalidates the
// iterators, so the function returns from inside the loop.
HRESULT CKQProxyGraph::RemovePort(bool input, const wchar_t* operatorPort, IUnknown* port)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        std::vector<KQProxyMapping>& mappings = it->second.Mappings(input);
        for (auto at = mappings.begin(); at != mappings.end(); ++at) {
            if (!KQSamePortName(at->operatorPort, operatorPort))
                continue;
            mappings.erase(at);
            // The casts step down from IUnknown without a query, so the caller must pass the
            // pointer of the port's own IKQMediaPort face, and the direction must match the port.
            const HRESULT hr =
                input ? UnbindExternalInputPort(static_cast<CKQPortIn*>(static_cast<IKQMediaPort*>(port)))
                      : UnbindExternalOutputPort(static_cast<CKQPortOut*>(static_cast<IKQMediaPort*>(port)));
            if (SUCCEEDED(hr)) {
                // Once its last mapping is gone, the property no longer needs its source in the
                // graph, so the node is unregistered before the entry holding its cookie is
                // erased.
                if (it->second.Empty()) {
                    UnregisterNode(it->second.cookie);
                    m_entries.erase(it);
                }
                m_bDirty = true;
            }
            return hr;
        }
    }
    return E_FAIL;
}

// Mappings are kept and only marked unbound, so the same ports can be bound to the next source. If
// unregistering fails, the entry is left as it was.
HRESULT CKQProxyGraph::Disconnect(REFGUID property)
{
    KQProxyEntry* entry = Find(property);
    if (!entry)
        return S_FALSE;
    if (entry->cookie) {
        const HRESULT hr = UnregisterNode(entry->cookie);
        if (FAILED(hr))
            return hr;
    }
    entry->cookie = 0;
    for (KQProxyMapping& mapping : entry->inputs)
        mapping.bound = false;
    for (KQProxyMapping& mapping : entry->outputs)
        mapping.bound = false;
    m_bDirty = true;
    return S_OK;
}

// Entries can exist without mappings, for instance after RemoveMapping took the last one, so the
// size of the map isn't enough.
bool CKQProxyGraph::HasAnyMapping() const
{
    for (const auto& [property, entry] : m_entries)
        if (!entry.Empty())
            return true;
    return false;
}

HRESULT CKQProxyGraph::Save(IStream* stream, BOOL clearDirty)
{
    KQStreamHelper helper(stream);
    HRESULT hr = helper.ChunkWriteOpen(KQCHUNK_PXMG, KQVERSION_0100);
    if (FAILED(hr))
        return hr;
    // The chunk holds the entry count, then for each property its GUID, input mappings and output
    // mappings. Load depends on this order.
    helper.PutInt32(static_cast<LONG>(m_entries.size()));
    for (const auto& [property, entry] : m_entries) {
        helper.PutGUID(property);
        SaveMappings(helper, entry.inputs);
        if (FAILED(hr = SaveMappings(helper, entry.outputs)))
            return hr;
    }
    if (FAILED(hr = helper.ChunkWriteClose()))
        return hr;
    // The dirty flag is cleared only after the chunk has closed successfully, so a failed save
    // leaves the graph marked as changed.
    if (clearDirty)
        m_bDirty = false;
    return S_OK;
}

HRESULT CKQProxyGraph::Load(IStream* stream, BOOL clearDirty)
{
    KQStreamHelper helper(stream);
    ULONG version = 0;
    HRESULT hr = helper.ChunkReadOpen(KQCHUNK_PXMG, &version);
    if (FAILED(hr))
        return hr;
    m_ulNextCookie = 1;
    LONG count = 0;
    if (FAILED(hr = helper.GetInt32(&count)))
        return hr;
    if (count < 0 || static_cast<ULONGLONG>(count) > helper.BytesLeft() / kMinEntryBytes)
        return STG_E_READFAULT;
    for (LONG i = 0; i < count; ++i) {
        GUID property = GUID_NULL;
        if (FAILED(hr = helper.GetGUID(&property)))
            return hr;
        KQProxyEntry& entry = m_entries[property];
        // Cookies aren't stored. A loaded entry starts unregistered with unbound mappings, and its
        // source is registered when the ports are bound again.
        entry.cookie = 0;
        hr = LoadMappings(helper, entry.inputs);
        if (SUCCEEDED(hr))
            hr = LoadMappings(helper, entry.outputs);
        if (FAILED(hr)) {
            if (property != GUID_NULL)
                m_entries.erase(property);
            return hr;
        }
        for (KQProxyMapping& mapping : entry.inputs)
            mapping.bound = false;
        for (KQProxyMapping& mapping : entry.outputs)
            mapping.bound = false;
    }
    if (FAILED(hr = helper.ChunkReadClose()))
        return hr;
    if (clearDirty)
        m_bDirty = false;
    return S_OK;
}
