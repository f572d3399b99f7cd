// The value classes in which a media-engine container keeps its state:
// connections between ports over time, the feeder of an input, the data-alias
// trackers of ports, the records of ports and nodes, the path (what is visible
// over a stretch of time), the mux (a time-ordered list of paths) and the
// layer. Every stored interface pointer holds one reference; copies add their
// own. None of these classes locks: the container's owner lock guards them.
//
// An accessor that takes an interface identifier gives a borrowed answer: the
// stored pointer for IUnknown; otherwise the stored object's face, valid only
// while the record holds its own reference; null when there is none.
#pragma once

#include <corbel/alias_enumerator.h>
#include <corbel/media_node.h>
#include <corbel/ro_string.h>
#include <corbel/time_window.h>
#include <kestral/region.h>
#include <kestral/time_region.h>
#include <kestral/time_span.h>

#include <vector>

// {63CF7FB0-E75D-11D0-8CDC-00A0C92444EF}: the source of the alias trackers' notifications
DEFINE_GUID(KQNOTIFYSOURCE_AliasTracker, 0x63CF7FB0, 0xE75D, 0x11D0, 0x8C, 0xDC, 0x00, 0xA0, 0xC9, 0x24, 0x44, 0xEF);

constexpr ULONG ME_NOTFOUND = 0xFFFFFFFFu;

// One connection between an input and an output over a span (time format 0).
// On an input's record the source is the input and the drain the output that
// feeds it; on an output's record the other way round.
class MEConnectInfo {
public:
    MEConnectInfo();
    MEConnectInfo(const CKQTimeSpan& span, IUnknown* source, IUnknown* drain, const wchar_t* name);
    MEConnectInfo(const MEConnectInfo& other);
    MEConnectInfo& operator=(const MEConnectInfo& other);
    ~MEConnectInfo();

    const CKQTimeSpan& GetTimeSpan() const { return m_span; }
    void SetTimeSpan(const CKQTimeSpan& span) { m_span = span; }
    IUnknown* GetSource(REFIID riid) const;
    IUnknown* GetDrain(REFIID riid) const;
    void SetSource(IUnknown* source);
    void SetDrain(IUnknown* drain);
    const CKQROString& GetName() const { return m_name; }

private:
    CKQTimeSpan m_span;
    IUnknown* m_pSource = nullptr;
    IUnknown* m_pDrain = nullptr;
    CKQROString m_name;
};

// Connections kept in order of their stop times by AddConnection.
class MEConnectInfoArray {
public:
    ULONG GetNumConnections() const { return static_cast<ULONG>(m_items.size()); }
    const MEConnectInfo& GetConnectionAt(ULONG i) const { return m_items[i]; }
    const MEConnectInfo& GetConnection(ULONG i) const { return m_items[i]; }
    const MEConnectInfo& operator[](ULONG i) const { return m_items[i]; }
    MEConnectInfo& ConnectionAt(ULONG i) { return m_items[i]; }
    MEConnectInfo& operator[](ULONG i) { return m_items[i]; }

    // The first index from `first` whose connection stops after t; first +
    // count when none does.
    ULONG FindIndexFromTime(const CKQTime& t, ULONG first, ULONG count) const;
    // ME_NOTFOUND for an empty span or one no connection at its place overlaps.
    ULONG FindConnection(const CKQTimeSpan& span) const;
    HRESULT AddConnection(const MEConnectInfo& connection);
    HRESULT AppendConnection(const MEConnectInfo& connection);
    // E_INVALIDARG past the end.
    HRESULT RemoveConnection(ULONG i);
    void RemoveAllConnections() { m_items.clear(); }

private:
    HRESULT InsertAt(size_t index, const MEConnectInfo& connection);
    std::vector<MEConnectInfo> m_items;
};

enum tagMEFEEDERMODE : int32_t {
    MEFM_NONE = 0,
    MEFM_DIRECT = 1,  // the input is connected to the feeder's own output
    MEFM_CONSUME = 2, // to the output visible below, which is hidden above
    MEFM_SHARE = 3,   // to the output visible below, which stays visible
};

// Carries no reference.
struct tagMEFEEDERINFO {
    IUnknown* pOutput;
    tagMEFEEDERMODE mode;
};

// The feeder of one input: an output held by its request face, and a mode.
class MEFeeder {
public:
    MEFeeder() = default;
    // A part that fails keeps its empty value.
    MEFeeder(IUnknown* output, tagMEFEEDERMODE mode);
    explicit MEFeeder(const tagMEFEEDERINFO& info) : MEFeeder(info.pOutput, info.mode) {}
    MEFeeder(const MEFeeder& other);
    MEFeeder& operator=(const MEFeeder& other);
    ~MEFeeder();

    IUnknown* GetFeeder(REFIID riid) const;
    // Null clears; E_NOINTERFACE for an object that is no output.
    HRESULT SetFeeder(IUnknown* output);
    tagMEFEEDERMODE GetMode() const { return m_mode; }
    // E_INVALIDARG above 3.
    HRESULT SetMode(tagMEFEEDERMODE mode);
    operator tagMEFEEDERINFO() const { return {m_pOutput, m_mode}; }

private:
    IUnknown* m_pOutput = nullptr; // the IKQRequestData face
    tagMEFEEDERMODE m_mode = MEFM_NONE;
};

// What the input and output trackers share: the port, its node's span and
// alias service, and the aliases the tracker keeps itself.
class MEDataAliases {
public:
    // True when the node has no alias service, so that the tracker generates
    // and keeps the port's aliases.
    bool ExternallyGenerated() const { return m_pNodeAliases == nullptr; }

protected:
    MEDataAliases() = default;
    MEDataAliases(IUnknown* port, REFIID face);
    MEDataAliases(const MEDataAliases& other);
    MEDataAliases& operator=(const MEDataAliases& other);
    ~MEDataAliases();

    // Moves the kept aliases with the node when its start and stop both moved.
    void SynchronizeAliasesWithNode();
    CKQEnumDataAliases* Cache();

    IUnknown* m_pPort = nullptr;
    IKQTimeSpan* m_pNodeSpan = nullptr;
    IKQGraphDataAliases* m_pNodeAliases = nullptr;
    CKQEnumDataAliases* m_pCache = nullptr;
    double m_lastStart = 0.0;
    double m_lastStop = 0.0;
};

class MEOutputDataAliases : public MEDataAliases {
public:
    MEOutputDataAliases() = default;
    explicit MEOutputDataAliases(IUnknown* port) : MEDataAliases(port, IID_IKQRequestData) {}

    // Appends the output's aliases over the span to `out`; a tracker that
    // generates them gives new aliases only inside the node's span.
    HRESULT GetOutputAliases(const CKQSpan& span, CKQDataAliasArray& out);
    // The next GetOutputAliases gives the region new aliases.
    void MarkAsDirty(const CKQRegion& region);
};

class MEInputDataAliases : public MEDataAliases {
public:
    MEInputDataAliases() = default;
    explicit MEInputDataAliases(IUnknown* port) : MEDataAliases(port, IID_IKQNotify) {}

    HRESULT SetInputAliases(const CKQSpan& span, const CKQDataAliasArray& aliases);
    // Where the kept aliases and `aliases` differ within the span.
    HRESULT DiffInputAliases(const CKQDataAliasArray& aliases, const CKQSpan& span, CKQRegion& diff);
    void ClearInputAliases();
    // One dirty notification to the port for each span of the region, in order.
    HRESULT NotifyDirty(const CKQRegion& region);
};

class MEInRecord {
public:
    explicit MEInRecord(IUnknown* port);
    MEInRecord(const MEInRecord& other);
    MEInRecord& operator=(const MEInRecord&) = delete;
    ~MEInRecord();

    IUnknown* GetPort(REFIID riid) const;
    IUnknown* GetNode(REFIID riid) const;
    MEFeeder GetFeeder() const { return m_feeder; }
    HRESULT SetFeeder(const MEFeeder& feeder)
    {
        m_feeder = feeder;
        return S_OK;
    }
    ULONG GetNumConnections() const { return m_connections.GetNumConnections(); }
    const MEConnectInfo& GetConnection(ULONG i) const { return m_connections.GetConnection(i); }
    ULONG FindConnection(const CKQTimeSpan& span) const { return m_connections.FindConnection(span); }
    HRESULT AddConnection(const MEConnectInfo& connection) { return m_connections.AddConnection(connection); }
    HRESULT RemoveConnection(ULONG i) { return m_connections.RemoveConnection(i); }
    void RemoveAllConnections() { m_connections.RemoveAllConnections(); }
    MEInputDataAliases& GetAbstractedInputAliases() { return m_aliases; }
    void SetAbstractedInputAliases(const MEInputDataAliases& aliases) { m_aliases = aliases; }
    void ClearAbstractedInputAliases() { m_aliases.ClearInputAliases(); }

private:
    MEConnectInfoArray m_connections;
    MEFeeder m_feeder;
    MEInputDataAliases m_aliases;
    IUnknown* m_pPort = nullptr;
};

class MEOutRecord {
public:
    explicit MEOutRecord(IUnknown* port);
    MEOutRecord(const MEOutRecord& other);
    MEOutRecord& operator=(const MEOutRecord&) = delete;
    ~MEOutRecord();

    IUnknown* GetPort(REFIID riid) const;
    IUnknown* GetNode(REFIID riid) const;
    ULONG GetNumConnections() const { return m_connections.GetNumConnections(); }
    const MEConnectInfo& GetConnection(ULONG i) const { return m_connections.GetConnection(i); }
    ULONG FindConnection(const CKQTimeSpan& span) const { return m_connections.FindConnection(span); }
    HRESULT AddConnection(const MEConnectInfo& connection) { return m_connections.AddConnection(connection); }
    HRESULT RemoveConnection(ULONG i) { return m_connections.RemoveConnection(i); }
    void RemoveAllConnections() { m_connections.RemoveAllConnections(); }
    MEOutputDataAliases& GetAbstractedOutputAliases() { return m_aliases; }
    void SetAbstractedOutputAliases(const MEOutputDataAliases& aliases) { m_aliases = aliases; }

private:
    MEConnectInfoArray m_connections;
    MEOutputDataAliases m_aliases;
    IUnknown* m_pPort = nullptr;
};

// What is visible during one stretch of time: outputs held by their request
// faces, each at most once.
class MEPath {
public:
    MEPath() : m_span(KQTF_COMMON_TICKS, 0.0, 0.0) {}
    MEPath(const MEPath& other);
    MEPath& operator=(const MEPath& other);
    ~MEPath() { RemoveAllOutputs(); }

    const CKQTimeSpan& GetTimeSpan() const { return m_span; }
    void SetTimeSpan(const CKQTimeSpan& span) { m_span = span; }
    ULONG GetNumOutputs() const { return static_cast<ULONG>(m_outputs.size()); }
    IUnknown* GetOutput(ULONG i, REFIID riid) const;
    ULONG FindOutput(IUnknown* output) const;
    HRESULT InsertOutput(ULONG at, IUnknown* output);
    HRESULT RemoveOutput(IUnknown* output);
    void RemoveAllOutputs();

private:
    CKQTimeSpan m_span;
    std::vector<IKQRequestData*> m_outputs;
};

// Paths sorted by time, non-empty and pairwise disjoint (a path may end where
// the next begins).
class MEMux {
public:
    ULONG GetNumPaths() const { return static_cast<ULONG>(m_paths.size()); }
    const MEPath& GetPath(ULONG i) const { return m_paths[i]; }
    // The first index from `first` whose path stops after t.
    ULONG FindIndexFromTime(const CKQTime& t, ULONG first, ULONG count) const;
    ULONG FindPath(const CKQTimeSpan& span) const;
    // E_INVALIDARG for an empty path or an index past the end; E_FAIL for a
    // path that overlaps its neighbours.
    HRESULT InsertPath(ULONG at, const MEPath& path);
    HRESULT AddPath(const MEPath& path);
    HRESULT RemovePath(ULONG i);
    void RemoveAllPaths() { m_paths.clear(); }
    // Removes the span, splitting and trimming the paths it cuts.
    HRESULT ClearPaths(const CKQTimeSpan& span);
    // Removes, whole, the paths from the span's start on that overlap it.
    HRESULT InvalidatePaths(const CKQTimeSpan& span);
    CKQTimeSpan GetTimeSpan() const;
    CKQTimeRegn GetTimeRegion() const;

private:
    std::vector<MEPath> m_paths;
};

class MELayer {
public:
    MELayer() = default;
    MELayer(const MELayer& other);
    MELayer& operator=(const MELayer& other);
    ~MELayer();

    ULONG GetNumNodes() const { return static_cast<ULONG>(m_nodes.size()); }
    const MEMux& GetMux() const { return m_mux; }
    MEMux& Mux() { return m_mux; }
    // A new reference, which the caller releases; null past the end.
    IUnknown* GetNode(ULONG i, REFIID riid) const;
    ULONG FindNode(IUnknown* node) const;
    // E_INVALIDARG past the end; E_NOINTERFACE for an object that is no node.
    HRESULT InsertNode(ULONG at, IUnknown* node);
    HRESULT RemoveNode(IUnknown* node);

private:
    void Copy(const MELayer& other);
    MEMux m_mux;
    std::vector<IKQMediaNode*> m_nodes;
};

// A node, where it lives in time (read from and written to the node) and
// where it is active (its mask, the whole time line at first).
class MENodeRecord {
public:
    // Raises an OLE exception for a null node or one without a time span.
    explicit MENodeRecord(IUnknown* node);
    MENodeRecord(const MENodeRecord&) = delete;
    MENodeRecord& operator=(const MENodeRecord&) = delete;
    ~MENodeRecord();

    IUnknown* GetNode(REFIID riid) const;
    CKQTimeSpan GetTimeSpan() const;
    void SetTimeSpan(const CKQTimeSpan& span);
    CKQTimeRegn GetTimeMask() const { return m_mask; }
    void SetTimeMask(const CKQTimeRegn& mask) { m_mask = mask; }

private:
    IUnknown* m_pNode = nullptr;
    IKQTimeSpan* m_pSpan = nullptr;
    CKQTimeRegn m_mask;
};
