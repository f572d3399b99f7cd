// An operator's proxy graph: the static graph in which the sources of its
// proxied properties are registered, and the mappings between the
// operator's proxy ports and the ports of those sources.
#pragma once

#include "operators/static_graph.h"

#include <corbel/ro_string.h>
#include <corbel/stream_helper.h>

#include <cstring>
#include <cwchar>
#include <map>
#include <vector>

// Port names compare exactly; a missing name is the empty one.
inline bool KQSamePortName(const CKQROString& a, const wchar_t* b)
{
    const wchar_t* text = a;
    return std::wcscmp(text ? text : L"", b ? b : L"") == 0;
}

struct KQProxyMapping {
    bool bound = false;
    CKQROString operatorPort;
    CKQROString sourcePort;
};

struct KQProxyEntry {
    ULONG cookie = 0;
    std::vector<KQProxyMapping> inputs;
    std::vector<KQProxyMapping> outputs;

    std::vector<KQProxyMapping>& Mappings(bool input) { return input ? inputs : outputs; }
    bool Empty() const { return inputs.empty() && outputs.empty(); }
};

// Properties in the order of their DISPID (the GUID's first word), then the rest.
struct KQGuidLess {
    bool operator()(const GUID& a, const GUID& b) const
    {
        if (a.Data1 != b.Data1)
            return a.Data1 < b.Data1;
        return std::memcmp(&a, &b, sizeof(GUID)) < 0;
    }
};

class CKQProxyGraph : public CKQStaticGraph {
public:
    CKQProxyGraph(IKQRequestData* requestHandler, IKQNotify* notifyHandler);
    ~CKQProxyGraph() override;

    // The property's cookie after registering its source when it has none;
    // 0 when registration failed.
    ULONG RegisterSource(REFGUID property, IUnknown* node);
    // E_INVALIDARG without an entry; E_FAIL for a conflicting mapping.
    HRESULT AddMapping(bool input, const wchar_t* operatorPort, REFGUID property, const wchar_t* sourcePort);
    HRESULT RemoveMapping(bool input, const wchar_t* operatorPort, REFGUID property, const wchar_t* sourcePort);
    // The binding of a deleted proxy port leaves the graph (Unbind is the
    // static graph's result; E_FAIL when no mapping names the port).
    HRESULT RemovePort(bool input, const wchar_t* operatorPort, IUnknown* port);
    // Unregisters the property's source and marks its mappings unbound.
    HRESULT Disconnect(REFGUID property);
    bool HasAnyMapping() const;

    KQProxyEntry* Find(REFGUID property);
    std::map<GUID, KQProxyEntry, KQGuidLess>& Entries() { return m_entries; }

    bool IsDirty() const { return m_bDirty; }
    void SetDirty() { m_bDirty = true; }
    void SetClean() { m_bDirty = false; }
    HRESULT Save(IStream* stream, BOOL clearDirty);
    HRESULT Load(IStream* stream, BOOL clearDirty);

private:
    bool m_bDirty = true;
    ULONG m_ulNextCookie = 1;
    std::map<GUID, KQProxyEntry, KQGuidLess> m_entries;
};
