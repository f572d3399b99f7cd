// The media-engine operator: the base of every operator that holds other
// operators laid out in layers over time (timelines, tracks, clips and their
// nuclei). It is one media node with a single output port, "ME Output", and an
// embedded media-engine container that keeps its children's layers, spans,
// masks and feeders. One object answers sixteen faces with one reference
// count; each face is a thin entry that, where the operation asks for it,
// takes the operator's main lock and calls the virtual operation named On
// followed by the operation, so that derived operators change behaviour by
// overriding the virtual operation.
//
// The main lock is re-entrant. It is left before every call into a child and,
// once taken again, the operator checks whether the graph changed meanwhile
// (NeedSynchronizationSince and the change counter); a request that ran over
// such a change answers KQ_E_GRAPH_INTERRUPTED.
#pragma once

#include <pendra/base_oper.h>
#include <pendra/component.h>
#include <pendra/graph_codes.h>
#include <pendra/me_container.h>
#include <pendra/me_records.h>
#include <pendra/mf_nodes.h>
#include <pendra/render_controller.h>

#include <corbel/alias_enumerator.h>
#include <corbel/base_child.h>
#include <corbel/coord_converter.h>
#include <corbel/media_node.h>
#include <corbel/merge_data.h>
#include <corbel/node_queries.h>
#include <corbel/node_time.h>
#include <corbel/property_container.h>
#include <corbel/time_window.h>
#include <kestral/time_region.h>
#include <kestral/time_span.h>
#include <platform/persist_stream.h>

#include <pendra/ole_exception.h>

#include <atomic>
#include <mutex>
#include <new>
#include <unordered_map>

// A source's time window: the part of its inner time that it shows.
using IMFTimeWindow = IKQSourceWindow;
inline constexpr const GUID& IID_IMFTimeWindow = IID_IKQSourceWindow;

// An operator was deactivated: the kind every operator sends when it leaves its content.
inline constexpr const GUID& KQNOTIFY_MEDeactivated = KQNOTIFY_ContentDetached;
// {DC408C1A-C9FF-4752-BBA5-41F6F71ECC82}: the span's expression caches are stale
DEFINE_GUID(KQNOTIFY_StaleExpressions, 0xDC408C1A, 0xC9FF, 0x4752, 0xBB, 0xA5, 0x41, 0xF6, 0xF7, 0x1E, 0xCC, 0x82);
// Handled like a dirty notification
inline constexpr const GUID& KQNOTIFY_DirtyToo = KQNOTIFY_CurrentFrame;
// Synchronise, then route: the kind of a bounds request, which an operator
// answers by synchronising first.
inline constexpr const GUID& KQREQUEST_MESynchronize = KQGRAPHREQUEST_BOUNDS;
// {4501B890-45A1-11D0-9D08-00A0243E367C}: record the span as dirty, then route
DEFINE_GUID(KQREQUEST_MEInvalidate, 0x4501B890, 0x45A1, 0x11D0, 0x9D, 0x08, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x7C);
// {F4AD4331-B884-4694-81F9-9A5B28530151}: flush the span's stale expression caches
DEFINE_GUID(KQREQUEST_MEFlushExprCache, 0xF4AD4331, 0xB884, 0x4694, 0x81, 0xF9, 0x9A, 0x5B, 0x28, 0x53, 0x01, 0x51);
// Notification flags: any of the kinds with any of the scope bits says that
// the span's expressions are stale (marked with the stale bit on the way up).
constexpr DWORD ME_FLAGS_EXPRESSION_KINDS = 0x60C0;
constexpr DWORD ME_FLAGS_EXPRESSION_SCOPE = 0x3;
constexpr DWORD ME_FLAG_EXPRESSIONS_STALE = 0x10;

// Edit-brace modes that hold data requests and dirty notifications back.
constexpr ULONG ME_BLOCKING_BRACES = 0x80000003u;

// The four characters packed with the first in the high byte.
constexpr ULONG MEChunkId(char a, char b, char c, char d)
{
    return (static_cast<ULONG>(static_cast<unsigned char>(a)) << 24) |
           (static_cast<ULONG>(static_cast<unsigned char>(b)) << 16) |
           (static_cast<ULONG>(static_cast<unsigned char>(c)) << 8) | static_cast<ULONG>(static_cast<unsigned char>(d));
}
constexpr ULONG ME_CHUNK_OPERATOR = MEChunkId('M', 'E', 'O', 'P');
constexpr ULONG ME_CHUNK_VERSION_0100 = MEChunkId('0', '1', '0', '0');
constexpr ULONG ME_CHUNK_VERSION_0101 = MEChunkId('0', '1', '0', '1');
// What the base operator's chunk takes, header included.
constexpr ULONG ME_CHUNK_OPERATOR_BYTES = 36;

class CKQStreamHelper;
// Opens a chunk for reading and checks that what it declares holds at least
// `need` bytes: STG_E_READFAULT, before anything is read, when it does not.
HRESULT MEOpenChunkCovering(CKQStreamHelper& helper, ULONG id, ULONGLONG need, ULONG* version);

// The aliases that the outputs of lower layers computed for the inputs they
// feed, for one synchronisation.
using MEInvalidationMap = std::unordered_map<IKQNotify*, CKQDataAliasArray>;

class MEOper : public IMEContainer,
               public IKQMediaNode,
               public IKQRequestData,
               public IKQNotify,
               public IKQTimeSpan,
               public IMFTimeWindow,
               public IKQTimeTranslate,
               public IMFClone,
               public IKQLock,
               public IKqRenderData,
               public IPersistStream,
               public IKQChild,
               public IKQEditBrace,
               public IKQGraphDataAliases,
               public IKQGenericEvent,
               public IKQContentAccessor {
public:
    MEOper& operator=(const MEOper&) = delete;

    // IUnknown: one count for every face.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IMEContainer
    STDMETHODIMP GetNumLayers(ULONG* count) override;
    STDMETHODIMP InsertLayer(ULONG at) override;
    STDMETHODIMP RemoveLayer(ULONG layer) override;
    STDMETHODIMP GetNumNodes(ULONG layer, ULONG* count) override;
    STDMETHODIMP GetNode(ULONG layer, ULONG index, REFIID riid, IUnknown** out) override;
    STDMETHODIMP GetNodeLoc(IUnknown* node, ULONG* layer, ULONG* index) override;
    STDMETHODIMP InsertNode(ULONG layer, ULONG index, IUnknown* node) override;
    STDMETHODIMP RemoveNode(IUnknown* node) override;
    STDMETHODIMP GetNodeSpan(IUnknown* node, tagKQTIMESPAN* span) override;
    STDMETHODIMP SetNodeSpan(IUnknown* node, tagKQTIMESPAN* span) override;
    STDMETHODIMP GetNodeMask(IUnknown* node, IEnumKQTimeSpans** out) override;
    STDMETHODIMP SetNodeMask(IUnknown* node, tagTIMEMASKMODE mode, ULONG count, const double* pairs) override;
    STDMETHODIMP SetNodeMask(IUnknown* node, tagTIMEMASKMODE mode, tagKQTIMESPAN* span) override;
    STDMETHODIMP GetFeeder(IUnknown* input, tagMEFEEDERINFO* feeder) override;
    STDMETHODIMP SetFeeder(IUnknown* input, tagMEFEEDERINFO* feeder) override;
    STDMETHODIMP InIsFedBy(IUnknown* input, IUnknown* output) override;
    STDMETHODIMP OutIsFedBy(IUnknown* output, IUnknown* candidate) override;
    STDMETHODIMP Rebuild() override;
    STDMETHODIMP Invalidate(ULONG layer, tagKQTIMESPAN* span) override;
    STDMETHODIMP Synchronize() override;
    STDMETHODIMP_(ULONG) GetRebuildStamp() override;
    STDMETHODIMP NeedSynchronization(ULONG stamp) override;
    STDMETHODIMP RemoveAllLayers() override;

    // IKQMediaNode
    STDMETHODIMP GetInfo(tagKQMEDIANODEINFO* info) override;
    STDMETHODIMP FindMediaPort(const wchar_t* name, REFIID riid, void** out) override;
    STDMETHODIMP EnumMediaPorts(ULONG which, REFIID riid, IEnumUnknown** out) override;
    STDMETHODIMP CreateMediaPort(const wchar_t* name, ULONG a, ULONG b, void** out) override;
    STDMETHODIMP DeleteMediaPort(const wchar_t* name) override;
    STDMETHODIMP OnConnectMediaPort(IUnknown* port) override;
    STDMETHODIMP OnDisconnectMediaPort(IUnknown* port) override;
    STDMETHODIMP Validate() override;
    STDMETHODIMP SetDefaults() override;

    // IKQRequestData, IKQNotify
    STDMETHODIMP RequestData(IUnknown* requester, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;
    STDMETHODIMP Notify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification) override;

    // IKQTimeSpan
    STDMETHODIMP GetStart(double* start) override;
    STDMETHODIMP SetStart(double start) override;
    STDMETHODIMP GetDuration(double* duration) override;
    STDMETHODIMP SetDuration(double duration) override;

    // IMFTimeWindow
    STDMETHODIMP GetWindowSpan(tagKQTIMESPAN* span) override;
    STDMETHODIMP SetWindowSpan(const tagKQTIMESPAN* span) override;
    STDMETHODIMP GetRenderingSpan(tagKQTIMESPAN* span) override;

    // IKQTimeTranslate
    STDMETHODIMP InnerToOuter(double inner, double* outer) override;
    STDMETHODIMP OuterToInner(double outer, double* inner) override;

    // IMFClone
    STDMETHODIMP Clone(REFIID riid, IUnknown** out) override;

    // IKQLock
    STDMETHODIMP Lock() override;
    STDMETHODIMP Unlock() override;

    // IKqRenderData
    STDMETHODIMP RenderData(const tagKQTIMESPAN* span) override;

    // IPersistStream
    STDMETHODIMP GetClassID(CLSID* id) override;
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(IStream* stream) override;
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;

    // IKQChild
    STDMETHODIMP SetParent(IUnknown* parent) override;
    STDMETHODIMP GetParent(REFIID riid, IUnknown** parent) override;

    // IKQEditBrace
    STDMETHODIMP GetNumBraces(ULONG* count) override;
    STDMETHODIMP_(ULONG) GetBraceModes() override;
    STDMETHODIMP OpenBrace(ULONG modes) override;
    STDMETHODIMP CloseBrace() override;

    // IKQGraphDataAliases
    STDMETHODIMP GetOutputAliases(IUnknown* port, double start, double stop, IKQEnumGraphDataAliases** out) override;
    STDMETHODIMP SetInputAliases(IUnknown* port, double start, double stop, IKQEnumGraphDataAliases* aliases) override;

    // IKQGenericEvent, IKQContentAccessor
    STDMETHODIMP HandleEvent(REFGUID event, void* context) override;
    STDMETHODIMP GetContent(REFIID riid, void** out) override;

    // ---- the virtual operations ----

    virtual HRESULT OnGetNumLayers(ULONG* count);
    virtual HRESULT OnInsertLayer(ULONG at);
    virtual HRESULT OnRemoveLayer(ULONG layer);
    virtual HRESULT OnGetNumNodes(ULONG layer, ULONG* count);
    virtual HRESULT OnGetNode(ULONG layer, ULONG index, REFIID riid, IUnknown** out);
    virtual HRESULT OnGetNodeLoc(IUnknown* node, ULONG* layer, ULONG* index);
    virtual HRESULT OnInsertNode(ULONG layer, ULONG index, IUnknown* node);
    virtual HRESULT OnRemoveNode(IUnknown* node);
    virtual HRESULT OnGetNodeSpan(IUnknown* node, tagKQTIMESPAN* span);
    virtual HRESULT OnSetNodeSpan(IUnknown* node, tagKQTIMESPAN* span);
    virtual HRESULT OnGetNodeMask(IUnknown* node, IEnumKQTimeSpans** out);
    virtual HRESULT OnSetNodeMask(IUnknown* node, tagTIMEMASKMODE mode, ULONG count, const double* pairs);
    virtual HRESULT OnSetNodeMask(IUnknown* node, tagTIMEMASKMODE mode, tagKQTIMESPAN* span);
    virtual HRESULT OnGetFeeder(IUnknown* input, tagMEFEEDERINFO* feeder);
    virtual HRESULT OnSetFeeder(IUnknown* input, tagMEFEEDERINFO* feeder);
    virtual HRESULT OnInIsFedBy(IUnknown* input, IUnknown* output);
    virtual HRESULT OnOutIsFedBy(IUnknown* output, IUnknown* candidate);
    virtual HRESULT OnRebuild();
    virtual HRESULT OnInvalidate(ULONG layer, tagKQTIMESPAN* span);
    virtual HRESULT OnSynchronize();
    virtual ULONG OnGetRebuildStamp();
    virtual HRESULT OnNeedSynchronization(ULONG stamp);
    virtual HRESULT OnGetInfo(tagKQMEDIANODEINFO* info);
    virtual HRESULT OnFindPort(const wchar_t* name, REFIID riid, void** out);
    virtual HRESULT OnEnumPorts(ULONG flags, REFIID riid, IEnumUnknown** out);
    virtual HRESULT OnInitialize(void* data);
    virtual HRESULT OnRequestData(IUnknown* requester, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    virtual HRESULT OnRequestObject(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    virtual HRESULT OnRequestExpr(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    virtual HRESULT OnRequest(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    virtual HRESULT OnNotify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification);
    virtual HRESULT OnPropagateNotification(tagKQGRAPHNOTIFICATION* notification);
    virtual HRESULT OnGetStart(double* start);
    virtual HRESULT OnSetStart(double start);
    virtual HRESULT OnGetDuration(double* duration);
    virtual HRESULT OnSetDuration(double duration);
    virtual HRESULT OnGetWindowTime(tagKQTIMESPAN* window);
    virtual HRESULT OnSetWindowTime(tagKQTIMESPAN* window);
    virtual HRESULT OnGetRenderingTime(tagKQTIMESPAN* rendering);
    virtual HRESULT OnInnerToOuter(double inner, double* outer);
    virtual HRESULT OnOuterToInner(double outer, double* inner);
    virtual HRESULT OnClone(REFIID riid, IUnknown** out);
    virtual HRESULT OnRenderData(const CKQTimeSpan& span);
    virtual HRESULT OnIsDirty();
    virtual HRESULT OnLoad(IStream* stream);
    virtual HRESULT OnSave(IStream* stream, BOOL clearDirty);
    virtual HRESULT OnGetNumEditBraces(ULONG* count);
    virtual ULONG OnGetEditBraceModes();
    virtual HRESULT OnOpenEditBrace(ULONG modes);
    virtual HRESULT OnCloseEditBrace();
    virtual HRESULT OnGetOutputAliases(IUnknown* port, const CKQSpan& span, IKQEnumGraphDataAliases** out);
    virtual HRESULT OnSetInputAliases(IUnknown* port, const CKQSpan& span, IKQEnumGraphDataAliases* aliases);
    virtual HRESULT OnHandleEvent(REFGUID event, void* context);

    // Widens `span` (inner time) by the time dependencies of the nodes in
    // the layers above `layer`.
    HRESULT GetLayerDependencySpan(ULONG layer, CKQTimeSpan& span);

    // The operator's own state, for derived operators and their tests.
    void OnLock() const { m_lock.lock(); }
    void OnUnlock() const { m_lock.unlock(); }
    std::recursive_mutex& GetMainLock() const { return m_lock; }
    std::recursive_mutex& GetLock() const { return m_lock; }
    // The rebuild is pending, the container is dirty, or a rebuild happened
    // since `stamp` was taken. Read without the lock.
    bool NeedSynchronizationSince(ULONG stamp) const;
    ULONG RebuildStampValue() const { return m_rebuildStamp.load(); }
    CKQTimeSpan GetDirtySpan() const;
    CKQTimeSpan GetTimeWindow() const;
    CKQTimeSpan GetGraphSpan() const;
    ULONG GetNumGraphPaths() const;
    const MEPath& GetGraphPath(unsigned index) const;
    ULONG FindGraphPath(const CKQTimeSpan& span) const;
    HRESULT CreatePortOut(const wchar_t* name, ULONG flags, CKQPortOut** out);
    HRESULT GetPortOut(unsigned index, CKQPortOut** out) const;
    LONG GetChangeCounter() const { return m_changeCounter.load(); }
    bool IsRebuildPending() const { return m_rebuildPending.load(); }
    // For tests of the stamp's wrap-around.
    void SetRebuildStampForTest(ULONG stamp) { m_rebuildStamp = stamp; }

protected:
    MEOper();
    // Copies the name, start, window and the output port's name and flags;
    // throws a COleException when the port cannot be made.
    MEOper(const MEOper& source);
    virtual ~MEOper();
    // Closes the open braces, then deletes the object.
    virtual void OnFinalRelease();

    // Turns a clone made with `make` into the answer of OnClone: the source's
    // OnInitialize, then the query for `riid`; failures leave no object.
    template <class T> HRESULT CloneAs(REFIID riid, IUnknown** out);
    HRESULT FinishClone(MEOper* clone, REFIID riid, IUnknown** out);

    // The base operator's persistence, for derived operators.
    HRESULT SaveBase(IStream* stream);
    HRESULT LoadBase(IStream* stream);
    // The base operator's state alone, wrapped in a version 0100 chunk of `id`.
    HRESULT SaveBaseChunk(IStream* stream, ULONG id);
    // Reads what SaveBaseChunk wrote; the caller has initialised the operator.
    HRESULT LoadBaseChunk(IStream* stream, ULONG id);

    // Sets the name under the lock.
    void SetName(const wchar_t* name);
    const CKQROString& GetName() const { return m_name; }

    HRESULT OnFlushExprCache(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    HRESULT RealizeNodeInvalidations(IUnknown* node, MEInvalidationMap& map);
    HRESULT RealizeInputInvalidations(IUnknown* node, MEInvalidationMap& map);
    HRESULT RealizeOutputInvalidations(IUnknown* output, MEInvalidationMap& map);

    MEContainer& Container() { return m_container; }
    const MEContainer& Container() const { return m_container; }
    IUnknown* Identity() { return static_cast<IMEContainer*>(this); }
    double Offset();

private:
    HRESULT SetMask(IUnknown* node, tagTIMEMASKMODE mode, const CKQTimeRegn& given);
    void HoldBack(const tagKQGRAPHNOTIFICATION& notification, const CKQTimeSpan& span);

    std::atomic<LONG> m_refs{1};
    CKQROString m_name;
    MEContainer m_container;
    CKQPortOut* m_pPortOut = nullptr;
    std::atomic<bool> m_rebuildPending{true};
    mutable std::recursive_mutex m_lock;
    CKQTime m_start;
    CKQTimeSpan m_window;
    CKQTimeSpan m_dirtySpan;
    CKQTimeRegn m_staleExpressions;
    tagKQGRAPHNOTIFICATION m_pending{};
    IUnknown* m_pParent = nullptr;
    IUnknown* m_pContent = nullptr;
    ULONG m_braceCount = 0;
    ULONG m_braceModes = 0;
    std::atomic<LONG> m_changeCounter{0};
    std::atomic<ULONG> m_rebuildStamp{1};
    bool m_modified = false;
};

template <class T> HRESULT MEOper::CloneAs(REFIID riid, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    T* clone = nullptr;
    try {
        clone = new T(static_cast<const T&>(*this));
    } catch (const COleException& e) {
        return e.m_sc;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return FinishClone(clone, riid, out);
}

// The nucleus: the inner operator that a timeline or track creates by class
// to hold its tracks or clips. Its window is its rendering time and cannot be
// set from outside. It serves the default media-engine container class.
class CTLNucleusOper : public MEOper {
public:
    CTLNucleusOper() = default;
    CTLNucleusOper(const CTLNucleusOper& source) = default;

    STDMETHODIMP GetClassID(CLSID* id) override;
    HRESULT OnSetDuration(double duration) override;
    HRESULT OnGetWindowTime(tagKQTIMESPAN* window) override;
    HRESULT OnSetWindowTime(tagKQTIMESPAN* window) override;
    HRESULT OnClone(REFIID riid, IUnknown** out) override;
    HRESULT OnLoad(IStream* stream) override;
    HRESULT OnSave(IStream* stream, BOOL clearDirty) override;

    // A new nucleus, asked for `riid`.
    static HRESULT CreateInstance(REFIID riid, void** out);
};

constexpr ULONG ME_CHUNK_NUCLEUS = MEChunkId('T', 'R', 'N', 'U');
