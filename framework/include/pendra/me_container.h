// The wiring engine inside every media-engine operator: the operator's child
// nodes in an ordered stack of layers (layer 0 at the bottom), a time span and
// mask per node, a feeder per node input, and from these, per layer and per
// stretch of time, which outputs are visible and which output each node input
// pulls from. Requests that a node input sends are answered by the container,
// which forwards them slice by slice to the outputs the wiring assigns.
//
// The container has no lock of its own: its owner serialises every operation.
#pragma once

#include <pendra/component.h>
#include <pendra/me_records.h>

#include <corbel/node_queries.h>

#include <map>
#include <memory>
#include <vector>

struct IEnumKQTimeSpans;

enum tagTIMEMASKMODE : int32_t {
    TMM_REPLACE = 0,
    TMM_CLEAR = 1,
    TMM_UNION = 2,
    TMM_INTERSECT = 3,
    TMM_SUBTRACT = 4,
};

// The face of every media-engine operator
inline constexpr const GUID& IID_IMEContainer = IID_IKQTimelineContainer;

struct IMEContainer : IUnknown {
    STDMETHOD(GetNumLayers)(ULONG* count) PURE;
    STDMETHOD(InsertLayer)(ULONG at) PURE;
    STDMETHOD(RemoveLayer)(ULONG layer) PURE;
    STDMETHOD(GetNumNodes)(ULONG layer, ULONG* count) PURE;
    STDMETHOD(GetNode)(ULONG layer, ULONG index, REFIID riid, IUnknown** out) PURE;
    STDMETHOD(GetNodeLoc)(IUnknown* node, ULONG* layer, ULONG* index) PURE;
    STDMETHOD(InsertNode)(ULONG layer, ULONG index, IUnknown* node) PURE;
    STDMETHOD(RemoveNode)(IUnknown* node) PURE;
    STDMETHOD(GetNodeSpan)(IUnknown* node, tagKQTIMESPAN* span) PURE;
    STDMETHOD(SetNodeSpan)(IUnknown* node, tagKQTIMESPAN* span) PURE;
    STDMETHOD(GetNodeMask)(IUnknown* node, IEnumKQTimeSpans** out) PURE;
    STDMETHOD(SetNodeMask)(IUnknown* node, tagTIMEMASKMODE mode, ULONG count, const double* pairs) PURE;
    STDMETHOD(SetNodeMask)(IUnknown* node, tagTIMEMASKMODE mode, tagKQTIMESPAN* span) PURE;
    STDMETHOD(GetFeeder)(IUnknown* input, tagMEFEEDERINFO* feeder) PURE;
    STDMETHOD(SetFeeder)(IUnknown* input, tagMEFEEDERINFO* feeder) PURE;
    STDMETHOD(InIsFedBy)(IUnknown* input, IUnknown* output) PURE;
    STDMETHOD(OutIsFedBy)(IUnknown* output, IUnknown* candidate) PURE;
    STDMETHOD(Rebuild)() PURE;
    STDMETHOD(Invalidate)(ULONG layer, tagKQTIMESPAN* span) PURE;
    STDMETHOD(Synchronize)() PURE;
    STDMETHOD_(ULONG, GetRebuildStamp)() PURE;
    STDMETHOD(NeedSynchronization)(ULONG stamp) PURE;
    STDMETHOD(RemoveAllLayers)() PURE;

protected:
    ~IMEContainer() = default;
};

class MEContainer {
public:
    MEContainer(IKQNotify* notifyHandler, IMEContainer* owner);
    MEContainer(const MEContainer&) = delete;
    MEContainer& operator=(const MEContainer&) = delete;
    ~MEContainer();

    HRESULT SetNotifHandler(IKQNotify* handler);
    HRESULT SetLockHandler(IKQLock* lock);
    void Lock() const;
    void Unlock() const;

    ULONG GetNumLayers() const { return static_cast<ULONG>(m_layers.size()); }
    const MEMux& GetMux(ULONG layer) const { return m_layers[layer]->GetMux(); }
    HRESULT InsertLayer(ULONG at);
    HRESULT RemoveLayer(ULONG layer);
    HRESULT RemoveAllLayers();

    ULONG GetNumNodes(ULONG layer) const { return m_layers[layer]->GetNumNodes(); }
    IUnknown* GetNode(ULONG layer, ULONG index, REFIID riid) const;
    HRESULT GetNodeLoc(IUnknown* node, ULONG* layer, ULONG* index) const;
    HRESULT InsertNode(ULONG layer, ULONG index, IUnknown* node);
    HRESULT RemoveNode(IUnknown* node);
    MENodeRecord* GetNodeRecord(IUnknown* node) const;
    CKQTimeSpan GetNodeSpan(IUnknown* node);
    HRESULT SetNodeSpan(IUnknown* node, const CKQTimeSpan& span);
    CKQTimeRegn GetNodeMask(IUnknown* node);
    HRESULT SetNodeMask(IUnknown* node, const CKQTimeRegn& mask);

    // A port of a registered node that has no record yet is registered here.
    MEInRecord* GetInRecord(IUnknown* inputPort) const;
    MEOutRecord* GetOutRecord(IUnknown* outputPort) const;
    MEFeeder GetFeeder(IUnknown* inputPort);
    // E_FAIL for an input or output without a record or a feeder naming no
    // output; E_INVALIDARG for a feeder that would close a cycle. A new
    // feeder of a placed node marks its layer dirty over the node's span.
    HRESULT SetFeeder(IUnknown* inputPort, const MEFeeder& feeder);
    // S_OK when the input's feeder is the output or is fed by it.
    HRESULT InIsFedBy(IUnknown* input, IUnknown* output) const;
    // S_OK when an input of the output's node is fed by the candidate.
    HRESULT OutIsFedBy(IUnknown* output, IUnknown* candidate) const;

    int IsDirty() const;
    int GetDirtyInfo(ULONG& layer, CKQTimeSpan& span) const;
    void SetDirtyInfo(ULONG layer, const CKQTimeSpan& span);
    void ClearDirtyInfo(ULONG layer, const CKQTimeSpan& span);

    // KQ_E_GRAPH_INTERRUPTED when the application state refuses it.
    HRESULT Rebuild(ULONG fromLayer, const CKQTimeSpan& span);
    void QuantizeSpan(const MEMux& mux, CKQTimeSpan& span, bool takeAbutting) const;

    IKQRequestData* GetRequestFace() { return &m_xRequestData; }
    IKQNotify* GetNotifyFace() { return &m_xNotify; }

    class XNotify final : public IKQNotify {
    public:
        explicit XNotify(MEContainer* container) : m_container(container) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override { return 1; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
        STDMETHODIMP Notify(IUnknown* port, tagKQGRAPHNOTIFICATION* notification) override;

    private:
        MEContainer* m_container;
    };
    class XRequestData final : public IKQRequestData {
    public:
        explicit XRequestData(MEContainer* container) : m_container(container) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override { return 1; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
        STDMETHODIMP RequestData(IUnknown* port, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;

    private:
        MEContainer* m_container;
    };

private:
    using NodeMap = std::map<IKQMediaNode*, std::unique_ptr<MENodeRecord>>;
    using InMap = std::map<IKQNotify*, std::unique_ptr<MEInRecord>>;
    using OutMap = std::map<IKQRequestData*, std::unique_ptr<MEOutRecord>>;

    HRESULT RegisterNode(IUnknown* node);
    void UnregisterNode(IKQMediaNode* node);
    void RegisterInputs(IUnknown* node) const;
    void RegisterOutputs(IUnknown* node) const;
    MEInRecord* RegisterInput(IKQNotify* port) const;
    MEOutRecord* RegisterOutput(IKQRequestData* port) const;
    void UnregisterInputs(IUnknown* node);
    void UnregisterOutputs(IUnknown* node);
    void MarkNodeDirty(IUnknown* node, ULONG layer);
    HRESULT ClearInConnections(IUnknown* input, IUnknown* filterOutput, const CKQTimeSpan& span);
    HRESULT ClearOutConnections(IUnknown* output, IUnknown* filterInput, const CKQTimeSpan& span);
    HRESULT ClearConnections(bool ofInput, IUnknown* port, IUnknown* filterPort, const CKQTimeSpan& span);
    void ClearNodeConnections(IUnknown* node, const CKQTimeSpan& span);
    HRESULT InIsFedBy(IUnknown* input, IUnknown* output, std::vector<IUnknown*>& visited) const;
    HRESULT OutIsFedBy(IUnknown* output, IUnknown* candidate, std::vector<IUnknown*>& visited) const;

    void MergeMuxWithPath(const MEPath& path, MEMux& mux);
    void StackMuxOverPath(const MEPath& path, MEMux& mux);
    void OverlayPath(const MEPath& path, MEMux& mux, bool stack);
    void StackMuxOverMux(const MEMux& lower, MEMux& upper, const CKQTimeSpan& span);
    MEPath MergePath(const MEPath& a, const MEPath& b) const;
    MEPath StackPath(const MEPath& upper, const MEPath& lower);

    HRESULT HandleRequest(IUnknown* port, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    HRESULT HandleNotify(IUnknown* port, tagKQGRAPHNOTIFICATION* notification);

    std::vector<std::unique_ptr<MELayer>> m_layers;
    NodeMap m_nodes;
    mutable InMap m_ins;
    mutable OutMap m_outs;
    XNotify m_xNotify{this};
    XRequestData m_xRequestData{this};
    CKQTimeSpan m_dirtySpan;
    ULONG m_dirtyLayer = ME_NOTFOUND;
    IKQNotify* m_pNotifyHandler = nullptr;
    IMEContainer* m_pOwner = nullptr;
    IKQLock* m_pLock = nullptr;
};

// {FC2BE670-5EE4-11CE-A52E-00AA005FC1F5}: the default media-engine container class
DEFINE_GUID(CLSID_MEContainerDefault, 0xFC2BE670, 0x5EE4, 0x11CE, 0xA5, 0x2E, 0x00, 0xAA, 0x00, 0x5F, 0xC1, 0xF5);

// Drive any operator's container through its IMEContainer face.
// An instance of the default container class, asked for `riid`.
HRESULT MEOperCreateInstance(REFIID riid, void** out);
// The union of the spans the container's mask enumerator yields; the empty
// region when the container refuses.
CKQTimeRegn MEGetNodeMask(IMEContainer* container, IUnknown* node);
// An empty region clears the mask; otherwise the first span replaces it and
// each further span is added, up to the first failure.
HRESULT MESetNodeMask(IMEContainer* container, IUnknown* node, const CKQTimeRegn& mask);
HRESULT MESetFeeder(IMEContainer* container, IUnknown* input, const MEFeeder& feeder);
// E_INVALIDARG for any null argument; the failure of finding either port.
HRESULT MESetFeederFromName(IMEContainer* container, IUnknown* inputNode, const wchar_t* inputName,
                            IUnknown* outputNode, const wchar_t* outputName, tagMEFEEDERMODE mode);
HRESULT MERebuild(IMEContainer* container);
