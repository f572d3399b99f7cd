/*
 * Builds the operator, gives it its COM identity and passes its interface calls on to On...
 * methods that work on one m_container of layered nodes. Many interface methods hold m_lock around
 * the On... call; others, among them those that reach children or the output port, leave locking
 * to the On... method, which can then drop the lock while calling out. m_lock is taken again by
 * the thread that already holds it, so it has to be re-enterable. The graph lives in inner time,
 * and m_start and m_window together give the shift to outer time. Edit braces are counted, and
 * closing the last one sends the dirty notification merged while they were open.
 */
#include "graph/graph_helpers.h"

#include <platform/text.h>

#include <pendra/effects.h>
#include <pendra/me_oper.h>
#include <pendra/module.h>

#include <corbel/enum_unknowns.h>
#include <corbel/graph_connections.h>
#include <corbel/image_effect.h>
#include <corbel/persistence.h>
#include <corbel/stream_helper.h>
#include <corbel/time_manager.h>

#include <cwchar>
#include <vector>

using platform::ComPtr;

using graph_helpers::Face;
using graph_helpers::InCommonTicks;

namespace {

// Gives a zero-length span that still carries the common-ticks format, so m_window, m_dirtySpan
// and the held-back span start out in the format the graph code computes in.
CKQTimeSpan EmptyInnerSpan()
{
    return CKQTimeSpan(KQTF_COMMON_TICKS, 0.0, 0.0);
}

} // namespace

// Opens a chunk and checks that at least need bytes remain before the caller reads a single field.
// A short chunk gives STG_E_READFAULT: with need 40 and 39 bytes left it fails, with exactly 40 it
// succeeds. version is passed straight to ChunkReadOpen, and the callers here pass null.
HRESULT MEOpenChunkCovering(CKQStreamHelper& helper, ULONG id, ULONGLONG need, ULONG* version)
{
    HRESULT hr = helper.ChunkReadOpen(id, version);
    if (FAILED(hr))
        return hr;
    return helper.BytesLeft() < need ? STG_E_READFAULT : S_OK;
}

// ---- construction ----

MEOper::MEOper()
    : m_container(static_cast<IKQNotify*>(this), static_cast<IMEContainer*>(this)),
      m_start(KQTF_COMMON_TICKS, 0.0), m_window(EmptyInnerSpan()), m_dirtySpan(EmptyInnerSpan())
{
    // HoldBack fills in the kind, flags and span of m_pending but not its size, and
    // OnCloseEditBrace sends a copy of the whole structure. The size therefore has to be set once
    // here.
    m_pending.cbSize = KQGRAPHNOTIFICATION_SIZE;
    m_container.SetNotifHandler(static_cast<IKQNotify*>(this));
    m_container.SetLockHandler(static_cast<IKQLock*>(this));
    CreatePortOut(L"ME Output", 0, nullptr);
    AfxOleLockApp();
}

// Copies only the name, the start, the window and the description of the output port. Layers,
// nodes, open braces, the held-back notification and the content stay with the source, so the copy
// begins with an empty graph. The bases are default-constructed, since the interface state belongs
// to each object separately.
MEOper::MEOper(const MEOper& source)
    : IMEContainer(), IKQMediaNode(), IKQRequestData(), IKQNotify(), IKQTimeSpan(), IMFTimeWindow(),
      IKQTimeTranslate(), IMFClone(), IKQLock(), IKqRenderData(), IPersistStream(), IKQChild(), IKQEditBrace(),
      IKQGraphDataAliases(), IKQGenericEvent(), IKQContentAccessor(),
      m_container(static_cast<IKQNotify*>(this), static_cast<IMEContainer*>(this)),
      m_start(KQTF_COMMON_TICKS, 0.0), m_window(EmptyInnerSpan()), m_dirtySpan(EmptyInnerSpan())
{
    m_pending.cbSize = KQGRAPHNOTIFICATION_SIZE;
    m_container.SetNotifHandler(static_cast<IKQNotify*>(this));
    m_container.SetLockHandler(static_cast<IKQLock*>(this));
    {
        // The three values are read under the source's lock, so a concurrent SetStart or
        // SetWindowSpan can't leave the copy with a value that is half written.
        std::lock_guard hold(source.m_lock);
        m_name = source.m_name;
        m_start = source.m_start;
        m_window = source.m_window;
    }
    if (source.m_pPortOut) {
        tagKQMEDIAPORTINFO info;
        HRESULT hr = source.m_pPortOut->GetInfo(&info);
        // KQPORT_OUTPUT is taken out of the flags before the port is made again, which matches the
        // default constructor, where the flags passed are 0. A constructor has no HRESULT to
        // return, so a failure here is thrown.
        if (SUCCEEDED(hr))
            hr = CreatePortOut(info.strName, info.dwFlags & ~KQPORT_OUTPUT, nullptr);
        if (FAILED(hr))
            AfxThrowOleException(hr);
    }
    // The application lock is taken as the last step. If the port above fails and throws, the
    // destructor doesn't run, so a lock taken earlier would have no matching AfxOleUnlockApp.
    AfxOleLockApp();
}

MEOper::~MEOper()
{
    if (m_pContent) {
        m_pContent->Release();
        m_pContent = nullptr;
    }
    // The port was created with this operator as its data source, and other holders may keep the
    // port alive after this Release. Terminate therefore comes first, while the operator still
    // exists.
    if (m_pPortOut) {
        m_pPortOut->Terminate();
        m_pPortOut->Release();
        m_pPortOut = nullptr;
    }
    // The container was given this object as its notify and lock handler. Emptying it in the
    // destructor body means that any call back to those handlers still finds the members of MEOper
    // in place.
    m_container.RemoveAllLayers();
    AfxOleUnlockApp();
}

// Runs when the last reference goes. Braces left open are closed one by one until
// OnGetNumEditBraces stops answering S_OK; the last close may still send a held-back notification,
// which needs a complete object. The deletion comes after that.
void MEOper::OnFinalRelease()
{
    while (OnGetNumEditBraces(nullptr) == S_OK)
        OnCloseEditBrace();
    delete this;
}

// ---- IUnknown ----

STDMETHODIMP MEOper::QueryInterface(REFIID riid, void** ppv)
{
    // IUnknown and IMEContainer share one face, so each query for IUnknown gives the same pointer,
    // as COM identity requires. A new interface needs its own branch with a static_cast to the
    // matching base, because with multiple inheritance the bases lie at different addresses. An
    // unknown id stores null and returns E_NOINTERFACE without taking a reference.
    if (!ppv)
        return E_POINTER;
    void* face = nullptr;
    if (riid == IID_IUnknown || riid == IID_IMEContainer)
        face = static_cast<IMEContainer*>(this);
    else if (riid == IID_IKQMediaNode || riid == IID_IKQMediaNodeOld)
        face = static_cast<IKQMediaNode*>(this);
    else if (riid == IID_IKQRequestData)
        face = static_cast<IKQRequestData*>(this);
    else if (riid == IID_IKQNotify)
        face = static_cast<IKQNotify*>(this);
    else if (riid == IID_IKQTimeSpan)
        face = static_cast<IKQTimeSpan*>(this);
    else if (riid == IID_IMFTimeWindow)
        face = static_cast<IMFTimeWindow*>(this);
    else if (riid == IID_IKQTimeTranslate)
        face = static_cast<IKQTimeTranslate*>(this);
    else if (riid == IID_IMFClone)
        face = static_cast<IMFClone*>(this);
    else if (riid == IID_IKQLock)
        face = static_cast<IKQLock*>(this);
    else if (riid == IID_IKqRenderData)
        face = static_cast<IKqRenderData*>(this);
    else if (riid == IID_IPersistStream || riid == IID_IPersist)
        face = static_cast<IPersistStream*>(this);
    else if (riid == IID_IKQChild)
        face = static_cast<IKQChild*>(this);
    else if (riid == IID_IKQEditBrace)
        face = static_cast<IKQEditBrace*>(this);
    else if (riid == IID_IKQGraphDataAliases)
        face = static_cast<IKQGraphDataAliases*>(this);
    else if (riid == IID_IKQGenericEvent)
        face = static_cast<IKQGenericEvent*>(this);
    else if (riid == IID_IKQContentAccessor)
        face = static_cast<IKQContentAccessor*>(this);
    *ppv = face;
    if (!face)
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) MEOper::AddRef()
{
    return static_cast<ULONG>(++m_refs);
}

// On reaching zero the count is put back to 1 before OnFinalRelease. An AddRef and Release pair
// made during the final notification then goes from 1 to 2 and back to 1, instead of reaching zero
// again and starting a second deletion. Nothing of the object may be touched after OnFinalRelease
// returns.
STDMETHODIMP_(ULONG) MEOper::Release()
{
    LONG left = --m_refs;
    if (left == 0) {
        // Closing the braces may send a notification that takes references.
        m_refs = 1;
        OnFinalRelease();
        return 0;
    }
    return static_cast<ULONG>(left);
}

// ---- the faces ----

#define ME_LOCKED(call)                                                                                                \
    do {                                                                                                               \
        std::lock_guard hold(m_lock);                                                                                  \
        return call;                                                                                                   \
    } while (0)

STDMETHODIMP MEOper::GetNumLayers(ULONG* count)
{
    ME_LOCKED(OnGetNumLayers(count));
}
STDMETHODIMP MEOper::InsertLayer(ULONG at)
{
    ME_LOCKED(OnInsertLayer(at));
}
STDMETHODIMP MEOper::RemoveLayer(ULONG layer)
{
    ME_LOCKED(OnRemoveLayer(layer));
}
STDMETHODIMP MEOper::GetNumNodes(ULONG layer, ULONG* count)
{
    ME_LOCKED(OnGetNumNodes(layer, count));
}
STDMETHODIMP MEOper::GetNode(ULONG layer, ULONG index, REFIID riid, IUnknown** out)
{
    ME_LOCKED(OnGetNode(layer, index, riid, out));
}
STDMETHODIMP MEOper::GetNodeLoc(IUnknown* node, ULONG* layer, ULONG* index)
{
    ME_LOCKED(OnGetNodeLoc(node, layer, index));
}
STDMETHODIMP MEOper::InsertNode(ULONG layer, ULONG index, IUnknown* node)
{
    ME_LOCKED(OnInsertNode(layer, index, node));
}
STDMETHODIMP MEOper::RemoveNode(IUnknown* node)
{
    ME_LOCKED(OnRemoveNode(node));
}
STDMETHODIMP MEOper::GetNodeSpan(IUnknown* node, tagKQTIMESPAN* span)
{
    ME_LOCKED(OnGetNodeSpan(node, span));
}
STDMETHODIMP MEOper::SetNodeSpan(IUnknown* node, tagKQTIMESPAN* span)
{
    ME_LOCKED(OnSetNodeSpan(node, span));
}
STDMETHODIMP MEOper::GetNodeMask(IUnknown* node, IEnumKQTimeSpans** out)
{
    ME_LOCKED(OnGetNodeMask(node, out));
}
STDMETHODIMP MEOper::SetNodeMask(IUnknown* node, tagTIMEMASKMODE mode, ULONG count, const double* pairs)
{
    ME_LOCKED(OnSetNodeMask(node, mode, count, pairs));
}
STDMETHODIMP MEOper::SetNodeMask(IUnknown* node, tagTIMEMASKMODE mode, tagKQTIMESPAN* span)
{
    ME_LOCKED(OnSetNodeMask(node, mode, span));
}
STDMETHODIMP MEOper::GetFeeder(IUnknown* input, tagMEFEEDERINFO* feeder)
{
    ME_LOCKED(OnGetFeeder(input, feeder));
}
STDMETHODIMP MEOper::SetFeeder(IUnknown* input, tagMEFEEDERINFO* feeder)
{
    ME_LOCKED(OnSetFeeder(input, feeder));
}
STDMETHODIMP MEOper::InIsFedBy(IUnknown* input, IUnknown* output)
{
    ME_LOCKED(OnInIsFedBy(input, output));
}
STDMETHODIMP MEOper::OutIsFedBy(IUnknown* output, IUnknown* candidate)
{
    ME_LOCKED(OnOutIsFedBy(output, candidate));
}
STDMETHODIMP MEOper::Rebuild()
{
    return OnRebuild();
}
STDMETHODIMP MEOper::Invalidate(ULONG layer, tagKQTIMESPAN* span)
{
    ME_LOCKED(OnInvalidate(layer, span));
}
STDMETHODIMP MEOper::Synchronize()
{
    // Called without the lock on purpose. OnSynchronize gives up its own hold while it calls the
    // children; if this method held the lock as well, that unlock would drop only one of two
    // levels and the children would run with the operator still locked.
    return OnSynchronize();
}
STDMETHODIMP_(ULONG) MEOper::GetRebuildStamp()
{
    return OnGetRebuildStamp();
}
STDMETHODIMP MEOper::NeedSynchronization(ULONG stamp)
{
    return OnNeedSynchronization(stamp);
}
STDMETHODIMP MEOper::RemoveAllLayers()
{
    // The container's nodes are given up under the lock, since requests on
    // other threads walk them.
    ME_LOCKED(m_container.RemoveAllLayers());
}

STDMETHODIMP MEOper::GetInfo(tagKQMEDIANODEINFO* info)
{
    ME_LOCKED(OnGetInfo(info));
}
STDMETHODIMP MEOper::FindMediaPort(const wchar_t* name, REFIID riid, void** out)
{
    ME_LOCKED(OnFindPort(name, riid, out));
}
STDMETHODIMP MEOper::EnumMediaPorts(ULONG which, REFIID riid, IEnumUnknown** out)
{
    ME_LOCKED(OnEnumPorts(which, riid, out));
}
STDMETHODIMP MEOper::CreateMediaPort(const wchar_t*, ULONG, ULONG, void**)
{
    return E_NOTIMPL;
}
STDMETHODIMP MEOper::DeleteMediaPort(const wchar_t*)
{
    return E_NOTIMPL;
}
STDMETHODIMP MEOper::OnConnectMediaPort(IUnknown*)
{
    return S_OK;
}
STDMETHODIMP MEOper::OnDisconnectMediaPort(IUnknown*)
{
    return S_OK;
}
STDMETHODIMP MEOper::Validate()
{
    return S_OK;
}
STDMETHODIMP MEOper::SetDefaults()
{
    ME_LOCKED(OnInitialize(nullptr));
}

STDMETHODIMP MEOper::GetStart(double* start)
{
    ME_LOCKED(OnGetStart(start));
}
STDMETHODIMP MEOper::SetStart(double start)
{
    ME_LOCKED(OnSetStart(start));
}
STDMETHODIMP MEOper::GetDuration(double* duration)
{
    ME_LOCKED(OnGetDuration(duration));
}
STDMETHODIMP MEOper::SetDuration(double duration)
{
    ME_LOCKED(OnSetDuration(duration));
}

STDMETHODIMP MEOper::GetWindowSpan(tagKQTIMESPAN* span)
{
    return OnGetWindowTime(span);
}
STDMETHODIMP MEOper::SetWindowSpan(const tagKQTIMESPAN* span)
{
    if (!span)
        return E_POINTER;
    // OnSetWindowTime takes a pointer to a span it may write to, so the caller's const span is
    // copied first.
    tagKQTIMESPAN copy = *span;
    return OnSetWindowTime(&copy);
}
STDMETHODIMP MEOper::GetRenderingSpan(tagKQTIMESPAN* span)
{
    return OnGetRenderingTime(span);
}

STDMETHODIMP MEOper::InnerToOuter(double inner, double* outer)
{
    return OnInnerToOuter(inner, outer);
}
STDMETHODIMP MEOper::OuterToInner(double outer, double* inner)
{
    return OnOuterToInner(outer, inner);
}

STDMETHODIMP MEOper::Clone(REFIID riid, IUnknown** out)
{
    ME_LOCKED(OnClone(riid, out));
}

STDMETHODIMP MEOper::Lock()
{
    OnLock();
    return S_OK;
}
STDMETHODIMP MEOper::Unlock()
{
    OnUnlock();
    return S_OK;
}

STDMETHODIMP MEOper::RenderData(const tagKQTIMESPAN* span)
{
    if (!span)
        return E_POINTER;
    return OnRenderData(CKQTimeSpan(*span));
}

STDMETHODIMP MEOper::GetClassID(CLSID* id)
{
    if (!id)
        return E_POINTER;
    *id = GUID_NULL;
    return S_OK;
}
STDMETHODIMP MEOper::IsDirty()
{
    return OnIsDirty();
}
STDMETHODIMP MEOper::Load(IStream* stream)
{
    // Held across both steps, so no other thread sees the loaded values together with the old
    // m_modified. The mark is cleared only when loading succeeded.
    std::lock_guard hold(m_lock);
    HRESULT hr = OnLoad(stream);
    if (SUCCEEDED(hr))
        m_modified = false;
    return hr;
}
STDMETHODIMP MEOper::Save(IStream* stream, BOOL clearDirty)
{
    std::lock_guard hold(m_lock);
    HRESULT hr = OnSave(stream, clearDirty);
    // The mark goes only when the save succeeded and the caller asked for it. A save made with
    // clearDirty false leaves the operator as dirty as it was.
    if (SUCCEEDED(hr) && clearDirty)
        m_modified = false;
    return hr;
}
STDMETHODIMP MEOper::GetSizeMax(ULARGE_INTEGER*)
{
    return E_NOTIMPL;
}

STDMETHODIMP MEOper::SetParent(IUnknown* parent)
{
    std::lock_guard hold(m_lock);
    m_pParent = parent;
    return S_OK;
}
STDMETHODIMP MEOper::GetParent(REFIID riid, IUnknown** parent)
{
    if (!parent)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    *parent = nullptr;
    // Having no parent is not an error: the answer is S_FALSE with *parent null, so a caller that
    // tests only with SUCCEEDED must also check the pointer.
    if (!m_pParent)
        return S_FALSE;
    return m_pParent->QueryInterface(riid, reinterpret_cast<void**>(parent));
}

STDMETHODIMP MEOper::GetNumBraces(ULONG* count)
{
    return OnGetNumEditBraces(count);
}
STDMETHODIMP_(ULONG) MEOper::GetBraceModes()
{
    return OnGetEditBraceModes();
}
STDMETHODIMP MEOper::OpenBrace(ULONG modes)
{
    return OnOpenEditBrace(modes);
}
STDMETHODIMP MEOper::CloseBrace()
{
    // Not wrapped in the lock, because closing the last brace can send a notification through the
    // output port, and that has to happen with the lock free.
    return OnCloseEditBrace();
}

STDMETHODIMP MEOper::GetOutputAliases(IUnknown* port, double start, double stop, IKQEnumGraphDataAliases** out)
{
    return OnGetOutputAliases(port, CKQSpan(start, stop), out);
}
STDMETHODIMP MEOper::SetInputAliases(IUnknown* port, double start, double stop, IKQEnumGraphDataAliases* aliases)
{
    return OnSetInputAliases(port, CKQSpan(start, stop), aliases);
}

STDMETHODIMP MEOper::HandleEvent(REFGUID event, void* context)
{
    return OnHandleEvent(event, context);
}

STDMETHODIMP MEOper::GetContent(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    *out = nullptr;
    if (!m_pContent)
        return E_UNEXPECTED;
    // The pointer handed out carries a reference of its own, so it stays usable after a detach
    // event has dropped m_pContent.
    return m_pContent->QueryInterface(riid, out);
}

#undef ME_LOCKED

// ---- helpers ----

bool MEOper::NeedSynchronizationSince(ULONG stamp) const
{
    return m_rebuildPending.load() || m_container.IsDirty() || stamp != m_rebuildStamp.load();
}

CKQTimeSpan MEOper::GetDirtySpan() const
{
    std::lock_guard hold(m_lock);
    return m_dirtySpan;
}

CKQTimeSpan MEOper::GetTimeWindow() const
{
    std::lock_guard hold(m_lock);
    return m_window;
}

// The mux of the last layer describes what leaves the graph, so its span is the span of the whole
// graph. Without layers there is no mux to ask and a default span is returned.
CKQTimeSpan MEOper::GetGraphSpan() const
{
    ULONG layers = m_container.GetNumLayers();
    return layers ? m_container.GetMux(layers - 1).GetTimeSpan() : CKQTimeSpan();
}

ULONG MEOper::GetNumGraphPaths() const
{
    ULONG layers = m_container.GetNumLayers();
    return layers ? m_container.GetMux(layers - 1).GetNumPaths() : 0;
}

// Needs at least one layer, since GetNumLayers() - 1 would wrap round at zero; callers first check
// an index against GetNumGraphPaths or get it from FindGraphPath. The result refers into the
// container, so it must be copied before m_lock is given up, as a rebuild may replace the paths.
const MEPath& MEOper::GetGraphPath(unsigned index) const
{
    return m_container.GetMux(m_container.GetNumLayers() - 1).GetPath(index);
}

// The span is in inner time and is brought to common ticks before the search. ME_NOTFOUND covers
// both a graph without layers and a search that finds nothing.
ULONG MEOper::FindGraphPath(const CKQTimeSpan& span) const
{
    ULONG layers = m_container.GetNumLayers();
    return layers ? m_container.GetMux(layers - 1).FindPath(InCommonTicks(span)) : ME_NOTFOUND;
}

// The new port is made before the old one is touched, so on failure the operator keeps the port it
// had. m_pPortOut holds the reference that comes from CreateInstance; *out is the same pointer
// without a reference of its own, so the caller must not release it.
HRESULT MEOper::CreatePortOut(const wchar_t* name, ULONG flags, CKQPortOut** out)
{
    if (out)
        *out = nullptr;
    tagKQMEDIAPORTINFO info;
    info.dwFlags = flags;
    info.strName = name ? name : L"";
    CKQPortOut* port = nullptr;
    HRESULT hr = CKQPortOut::CreateInstance(static_cast<IKQRequestData*>(this), &info, &port);
    if (FAILED(hr))
        return hr;
    if (m_pPortOut) {
        m_pPortOut->Terminate();
        m_pPortOut->Release();
    }
    m_pPortOut = port;
    if (out)
        *out = port;
    return S_OK;
}

// There is one output port, so index 0 is the only valid one. The pointer is lent: no reference is
// added and the caller must not release it.
HRESULT MEOper::GetPortOut(unsigned index, CKQPortOut** out) const
{
    if (index != 0 || !m_pPortOut)
        return E_INVALIDARG;
    if (!out)
        return E_POINTER;
    *out = m_pPortOut;
    return S_OK;
}

// Gives the shift from inner to outer time by translating inner 0. With start 10 and a window
// beginning at 2 the result is 8, so inner 5 is outer 13. Code that moves whole spans by this
// value relies on the translation being a constant shift.
double MEOper::Offset()
{
    double offset = 0.0;
    OnInnerToOuter(0.0, &offset);
    return offset;
}

void MEOper::SetName(const wchar_t* name)
{
    std::lock_guard hold(m_lock);
    m_name = name ? name : L"";
}

// Widens span by what nodes in the layers above layer add through their time dependency. Take span
// 4 to 5, before 1 and after 2: the wanted stretch is 3 to 7, a node lying at 0 to 6 cuts it to 3
// to 6, and span becomes 3 to 6. The widened span is the starting point for the next node, so
// going upwards layer by layer matters. An invalid layer leaves span untouched.
HRESULT MEOper::GetLayerDependencySpan(ULONG layer, CKQTimeSpan& span)
{
    std::lock_guard hold(m_lock);
    const ULONG layers = m_container.GetNumLayers();
    if (layer >= layers)
        return E_INVALIDARG;
    for (ULONG l = layer + 1; l < layers; ++l) {
        for (ULONG i = 0; i < m_container.GetNumNodes(l); ++i) {
            // GetNode hands over a reference, and false makes the smart pointer adopt it rather
            // than add another.
            ComPtr<IUnknown> node(m_container.GetNode(l, i, IID_IUnknown), false);
            auto dependency = Face<IKQTimeDependency>(node.get(), IID_IKQTimeDependency);
            if (!dependency)
                continue;
            double after = 0.0, before = 0.0;
            dependency->GetTimeDependency(&after, &before);
            // With both values zero the wanted stretch equals span, so nothing could be added;
            // skipping the node saves looking up its span.
            if (after == 0.0 && before == 0.0)
                continue;
            CKQTimeSpan wanted(span.GetStart().GetSeconds() - before, span.GetStop().GetSeconds() + after);
            CKQTimeSpan reached = InCommonTicks(m_container.GetNodeSpan(node.get())) & wanted;
            if (reached.IsNotEmpty())
                span |= reached;
        }
    }
    return S_OK;
}

// ---- structure ----

HRESULT MEOper::OnGetNumLayers(ULONG* count)
{
    if (!count)
        return E_POINTER;
    *count = m_container.GetNumLayers();
    return S_OK;
}

HRESULT MEOper::OnInsertLayer(ULONG at)
{
    return m_container.InsertLayer(at);
}

HRESULT MEOper::OnRemoveLayer(ULONG layer)
{
    return m_container.RemoveLayer(layer);
}

HRESULT MEOper::OnGetNumNodes(ULONG layer, ULONG* count)
{
    if (layer >= m_container.GetNumLayers())
        return E_INVALIDARG;
    if (!count)
        return E_POINTER;
    *count = m_container.GetNumNodes(layer);
    return S_OK;
}

HRESULT MEOper::OnGetNode(ULONG layer, ULONG index, REFIID riid, IUnknown** out)
{
    // The layer is tested first, because GetNumNodes may only be asked about a layer that exists.
    if (layer >= m_container.GetNumLayers() || index >= m_container.GetNumNodes(layer))
        return E_INVALIDARG;
    if (!out)
        return E_POINTER;
    *out = m_container.GetNode(layer, index, riid);
    return *out ? S_OK : E_NOINTERFACE;
}

HRESULT MEOper::OnGetNodeLoc(IUnknown* node, ULONG* layer, ULONG* index)
{
    if (!layer || !index)
        return E_POINTER;
    *layer = ME_NOTFOUND;
    *index = ME_NOTFOUND;
    return m_container.GetNodeLoc(node, layer, index);
}

// A node that already has an owner is refused with E_FAIL, so a node is not put into a second
// place while it still belongs somewhere. It has to be removed there first.
HRESULT MEOper::OnInsertNode(ULONG layer, ULONG index, IUnknown* node)
{
    ComPtr<IUnknown> owner;
    HRESULT hr = KQNodeGetOwner(node, IID_IUnknown, owner.put());
    if (FAILED(hr))
        return hr;
    if (owner)
        return E_FAIL;
    return m_container.InsertNode(layer, index, node);
}

HRESULT MEOper::OnRemoveNode(IUnknown* node)
{
    return m_container.RemoveNode(node);
}

HRESULT MEOper::OnGetNodeSpan(IUnknown* node, tagKQTIMESPAN* span)
{
    if (!node || !span)
        return E_POINTER;
    MENodeRecord* record = m_container.GetNodeRecord(node);
    if (!record)
        return E_FAIL;
    *span = record->GetTimeSpan();
    return S_OK;
}

HRESULT MEOper::OnSetNodeSpan(IUnknown* node, tagKQTIMESPAN* span)
{
    if (!node || !span)
        return E_POINTER;
    // The result of SetNodeSpan isn't passed on, so a node the container doesn't know has to be
    // caught here for the caller to hear of it.
    if (!m_container.GetNodeRecord(node))
        return E_FAIL;
    m_container.SetNodeSpan(node, CKQTimeSpan(*span));
    return S_OK;
}

HRESULT MEOper::OnGetNodeMask(IUnknown* node, IEnumKQTimeSpans** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!node)
        return E_POINTER;
    MENodeRecord* record = m_container.GetNodeRecord(node);
    if (!record)
        return E_FAIL;
    CEnumKQTimeSpans* spans = nullptr;
    HRESULT hr = CEnumKQTimeSpans::CreateInstance(record->GetTimeMask(), &spans);
    if (FAILED(hr))
        return hr;
    *out = spans;
    return S_OK;
}

// Works out the new mask from the current one and then stores it as a whole. With a current mask
// of 0 to 10 and given 4 to 6, union leaves 0 to 10, intersect leaves 4 to 6, and subtract leaves
// 0 to 4 and 6 to 10. A mode without a case of its own leaves mask empty. The callers check the
// mode's range beforehand.
HRESULT MEOper::SetMask(IUnknown* node, tagTIMEMASKMODE mode, const CKQTimeRegn& given)
{
    CKQTimeRegn mask;
    const CKQTimeRegn current = m_container.GetNodeMask(node);
    switch (mode) {
    case TMM_REPLACE:
        mask = given;
        break;
    case TMM_UNION:
        mask = current;
        mask |= given;
        break;
    case TMM_INTERSECT:
        mask = current;
        mask &= given;
        break;
    case TMM_SUBTRACT:
        mask = current;
        mask -= given;
        break;
    default:
        break;
    }
    return m_container.SetNodeMask(node, mask);
}

HRESULT MEOper::OnSetNodeMask(IUnknown* node, tagTIMEMASKMODE mode, tagKQTIMESPAN* span)
{
    if (!node || (!span && mode != TMM_CLEAR))
        return E_POINTER;
    if (mode < TMM_REPLACE || mode > TMM_SUBTRACT)
        return E_INVALIDARG;
    if (!m_container.GetNodeRecord(node))
        return E_FAIL;
    CKQTimeRegn given;
    if (span)
        given = CKQTimeSpan(*span);
    SetMask(node, mode, given);
    return S_OK;
}

HRESULT MEOper::OnSetNodeMask(IUnknown* node, tagTIMEMASKMODE mode, ULONG count, const double* pairs)
{
    if (!node || (count && !pairs))
        return E_POINTER;
    // The same modes as the span form: a mode that is none of them changes nothing.
    if (mode < TMM_REPLACE || mode > TMM_SUBTRACT)
        return E_INVALIDARG;
    // pairs holds 2 * count numbers, a start and a stop in seconds for each stretch. With count 2
    // and the values 0, 1, 3, 4 the region is 0 to 1 and 3 to 4. Overlapping stretches join in the
    // region, and a count of 0 gives an empty one.
    CKQTimeRegn given;
    for (ULONG k = 0; k < count; ++k)
        given |= CKQTimeSpan(pairs[2 * k], pairs[2 * k + 1]);
    return SetMask(node, mode, given);
}

HRESULT MEOper::OnGetFeeder(IUnknown* input, tagMEFEEDERINFO* info)
{
    if (!input || !info)
        return E_POINTER;
    if (!m_container.GetInRecord(input))
        return E_INVALIDARG;
    MEFeeder feeder = m_container.GetFeeder(input);
    info->pOutput = feeder.GetFeeder(IID_IUnknown);
    info->mode = feeder.GetMode();
    return S_OK;
}

HRESULT MEOper::OnSetFeeder(IUnknown* input, tagMEFEEDERINFO* info)
{
    if (!input || !info)
        return E_POINTER;
    if (!m_container.GetInRecord(input))
        return E_INVALIDARG;
    // A null pOutput is let through without a lookup. One that is given must be an output the
    // container knows, otherwise the container would be asked to connect an input to something
    // outside this graph.
    if (info->pOutput && !m_container.GetOutRecord(info->pOutput))
        return E_FAIL;
    // A feeder the container refuses (one closing a cycle) is reported.
    return m_container.SetFeeder(input, MEFeeder(*info));
}

HRESULT MEOper::OnInIsFedBy(IUnknown* input, IUnknown* output)
{
    return m_container.InIsFedBy(input, output);
}

HRESULT MEOper::OnOutIsFedBy(IUnknown* output, IUnknown* candidate)
{
    return m_container.OutIsFedBy(output, candidate);
}

// ---- node and port information ----

HRESULT MEOper::OnGetInfo(tagKQMEDIANODEINFO* info)
{
    if (!info)
        return E_POINTER;
    info->idNode = GUID_NULL;
    const wchar_t* name = m_name;
    platform::CopyTextToField(name ? name : L"", info->szName, platform::FieldFit::Cut);
    info->dwNumInputs = 0;
    info->dwNumOutputs = m_pPortOut ? 1 : 0;
    return S_OK;
}

HRESULT MEOper::OnFindPort(const wchar_t* name, REFIID riid, void** out)
{
    if (!name || !out)
        return E_POINTER;
    *out = nullptr;
    if (!m_pPortOut)
        return E_FAIL;
    tagKQMEDIAPORTINFO info;
    if (SUCCEEDED(m_pPortOut->GetInfo(&info)) && info.strName == name)
        return static_cast<IKQRequestData*>(m_pPortOut)->QueryInterface(riid, out);
    return E_FAIL;
}

HRESULT MEOper::OnEnumPorts(ULONG flags, REFIID riid, IEnumUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CKQEnumUnknowns* ports = nullptr;
    HRESULT hr = CKQEnumUnknowns::CreateInstance(riid, &ports);
    if (FAILED(hr))
        return hr;
    // Only outputs exist here. Asking for inputs alone still succeeds, with an enumerator that
    // holds nothing.
    if ((flags & KQENUM_OUTPUTS) && m_pPortOut)
        ports->AppendUnknown(static_cast<IKQRequestData*>(m_pPortOut));
    *out = ports;
    return hr;
}

HRESULT MEOper::OnInitialize(void* data)
{
    return data ? E_POINTER : S_OK;
}

// ---- time ----

HRESULT MEOper::OnGetStart(double* start)
{
    if (!start)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    *start = m_start.GetSeconds();
    return S_OK;
}

// Setting the same start again gives S_FALSE, so callers can tell that nothing moved. A new start
// needs no invalidation of the graph, which is kept in inner time; it changes only the shift
// between inner and outer time.
HRESULT MEOper::OnSetStart(double seconds)
{
    std::lock_guard hold(m_lock);
    if (m_start == CKQTime(seconds))
        return S_FALSE;
    m_start.SetSeconds(seconds);
    return S_OK;
}

HRESULT MEOper::OnGetDuration(double* duration)
{
    if (!duration)
        return E_POINTER;
    tagKQTIMESPAN window{};
    HRESULT hr = OnGetWindowTime(&window);
    if (FAILED(hr))
        return hr;
    *duration = CKQTimeSpan(window).GetDuration().GetSeconds();
    return S_OK;
}

// Keeps the window's start and moves its stop: a window from 2 to 8 with a duration of 3 becomes 2
// to 5. The change goes through OnSetWindowTime, so an unchanged duration gives S_FALSE and a
// changed one invalidates the graph.
HRESULT MEOper::OnSetDuration(double seconds)
{
    tagKQTIMESPAN window{};
    HRESULT hr = OnGetWindowTime(&window);
    if (FAILED(hr))
        return hr;
    CKQTimeSpan changed(window);
    changed.SetStop(CKQTime(changed.GetStart().GetSeconds() + seconds));
    window = changed;
    return OnSetWindowTime(&window);
}

HRESULT MEOper::OnGetWindowTime(tagKQTIMESPAN* window)
{
    if (!window)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    *window = m_window;
    return S_OK;
}

HRESULT MEOper::OnSetWindowTime(tagKQTIMESPAN* window)
{
    if (!window)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    const CKQTimeSpan wanted(*window);
    if (m_window == wanted)
        return S_FALSE;
    m_window = wanted;
    // The result is deliberately not returned. An operator without layers answers E_INVALIDARG
    // here because there is nothing to invalidate, yet the new window has been set.
    OnInvalidate(0, window);
    return S_OK;
}

HRESULT MEOper::OnGetRenderingTime(tagKQTIMESPAN* rendering)
{
    if (!rendering)
        return E_POINTER;
    // The span is read from the last mux, which is current only after a rebuild. The answer starts
    // at 0 whatever the first path's start is: a graph lying at 3 to 9 gives 0 to 9.
    OnRebuild();
    std::lock_guard hold(m_lock);
    *rendering = CKQTimeSpan(0.0, GetGraphSpan().GetStop().GetSeconds());
    return S_OK;
}

// The start and the window are read under the lock: another thread may set
// them while a request translates its time.
HRESULT MEOper::OnInnerToOuter(double inner, double* outer)
{
    if (!outer)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    *outer = m_start.GetSeconds() + inner - m_window.GetStart().GetSeconds();
    return S_OK;
}

HRESULT MEOper::OnOuterToInner(double outer, double* inner)
{
    if (!inner)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    *inner = outer - m_start.GetSeconds() + m_window.GetStart().GetSeconds();
    return S_OK;
}

// ---- cloning, rendering, persistence ----

HRESULT MEOper::FinishClone(MEOper* clone, REFIID riid, IUnknown** out)
{
    if (!clone)
        return E_OUTOFMEMORY;
    // The clone is initialised, so that it answers at once.
    HRESULT hr = clone->OnInitialize(nullptr);
    if (SUCCEEDED(hr))
        hr = clone->QueryInterface(riid, reinterpret_cast<void**>(out));
    // Drops the creation reference. After a successful query the caller's reference keeps the
    // clone alive; after a failure this Release destroys it.
    clone->Release();
    if (FAILED(hr) && *out) {
        (*out)->Release();
        *out = nullptr;
    }
    return hr;
}

namespace {
// The base operator is made only by derived classes and by cloning.
class CMEOperCopy final : public MEOper {
public:
    explicit CMEOperCopy(const MEOper& source) : MEOper(source) {}
};
} // namespace

HRESULT MEOper::OnClone(REFIID riid, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    MEOper* clone = nullptr;
    try {
        clone = new CMEOperCopy(*this);
    } catch (const COleException& e) {
        return e.m_sc;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return FinishClone(clone, riid, out);
}

// The span isn't used: the whole dirty span is synchronised, whichever part was asked for.
HRESULT MEOper::OnRenderData(const CKQTimeSpan&)
{
    return OnSynchronize();
}

HRESULT MEOper::OnIsDirty()
{
    std::lock_guard hold(m_lock);
    return m_modified ? S_OK : S_FALSE;
}

HRESULT MEOper::SaveBase(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    CKQStreamHelper helper(stream);
    helper.ChunkWriteOpen(ME_CHUNK_OPERATOR, ME_CHUNK_VERSION_0100);
    KQPutTime(helper, m_start);
    KQPutTimeSpan(helper, m_window);
    // The results of the puts aren't tested one by one; the helper's status is looked at once
    // before the chunk is closed.
    HRESULT hr = helper.GetStatus();
    if (FAILED(hr))
        return hr;
    return helper.ChunkWriteClose();
}

HRESULT MEOper::LoadBase(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    CKQStreamHelper helper(stream);
    HRESULT hr = MEOpenChunkCovering(helper, ME_CHUNK_OPERATOR, ME_CHUNK_OPERATOR_BYTES - 12, nullptr);
    if (FAILED(hr))
        return hr;
    // Both values are read into locals that start from the current state. A read that fails
    // returns before the members are assigned, so a start from the stream is never paired with an
    // old window.
    CKQTime start = m_start;
    CKQTimeSpan window = m_window;
    KQGetTime(helper, start);
    KQGetTimeSpan(helper, window);
    hr = helper.GetStatus();
    if (FAILED(hr))
        return hr;
    m_start = start;
    m_window = window;
    return helper.ChunkReadClose();
}

// Wraps the base chunk in an outer chunk named id. The base is written between opening and closing
// the outer chunk, and LoadBaseChunk reads in the same nesting, so the two must be changed
// together.
HRESULT MEOper::SaveBaseChunk(IStream* stream, ULONG id)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper helper(stream);
    HRESULT hr = helper.ChunkWriteOpen(id, ME_CHUNK_VERSION_0100);
    if (FAILED(hr))
        return hr;
    hr = SaveBase(stream);
    if (FAILED(hr))
        return hr;
    return helper.ChunkWriteClose();
}

HRESULT MEOper::LoadBaseChunk(IStream* stream, ULONG id)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper helper(stream);
    HRESULT hr = MEOpenChunkCovering(helper, id, ME_CHUNK_OPERATOR_BYTES, nullptr);
    if (FAILED(hr))
        return hr;
    hr = LoadBase(stream);
    if (FAILED(hr))
        return hr;
    return helper.ChunkReadClose();
}

HRESULT MEOper::OnSave(IStream* stream, BOOL)
{
    return SaveBase(stream);
}

HRESULT MEOper::OnLoad(IStream* stream)
{
    return LoadBase(stream);
}

// ---- edit braces ----

HRESULT MEOper::OnGetNumEditBraces(ULONG* count)
{
    std::lock_guard hold(m_lock);
    if (count)
        *count = m_braceCount;
    return m_braceCount ? S_OK : S_FALSE;
}

ULONG MEOper::OnGetEditBraceModes()
{
    std::lock_guard hold(m_lock);
    return m_braceCount ? m_braceModes : 0;
}

HRESULT MEOper::OnOpenEditBrace(ULONG modes)
{
    std::lock_guard hold(m_lock);
    // Modes pile up over nested braces and are not taken back one at a time. Opening with 1 and
    // then with 4 gives 5, and it stays 5 after one close, until the last brace is closed.
    m_braceModes |= modes;
    ++m_braceCount;
    return S_OK;
}

// S_OK means that other braces are still open. S_FALSE means that none is open now, whether this
// call closed the last one or there was none to close.
HRESULT MEOper::OnCloseEditBrace()
{
    tagKQGRAPHNOTIFICATION held{};
    bool send = false;
    {
        std::lock_guard hold(m_lock);
        if (!m_braceCount)
            return S_FALSE;
        if (--m_braceCount)
            return S_OK;
        m_braceModes = 0;
        if (m_pending.idNotification == KQNOTIFY_DIRTY) {
            // The notification is copied out and m_pending is reset under the lock, so it is sent
            // once even if two threads close braces at the same time, and one arriving later
            // starts a fresh span. By the time it is sent the modes are 0, so a receiver that
            // requests data at once isn't turned away as busy.
            held = m_pending;
            send = true;
            m_pending.idNotification = GUID_NULL;
            m_pending.dwFlags = 0;
            m_pending.tsSpan = EmptyInnerSpan();
        }
    }
    // Sent after leaving the lock, as every call out of the operator.
    if (send)
        OnPropagateNotification(&held);
    return S_FALSE;
}

// Merges a notification into the single pending one: spans 2 to 3 and 7 to 8 become 2 to 8, and
// the flags are combined. The old span counts only while the pending kind is KQNOTIFY_DIRTY. Spans
// here are in inner time; the shift to outer time comes when the notification is sent. The caller
// must hold m_lock.
void MEOper::HoldBack(const tagKQGRAPHNOTIFICATION& notification, const CKQTimeSpan& span)
{
    CKQTimeSpan merged = span;
    if (m_pending.idNotification == KQNOTIFY_DIRTY)
        merged |= CKQTimeSpan(m_pending.tsSpan);
    m_pending.idNotification = KQNOTIFY_DIRTY;
    m_pending.dwFlags |= notification.dwFlags;
    m_pending.tsSpan = merged;
}

// ---- aliases and events ----

HRESULT MEOper::OnSetInputAliases(IUnknown* port, const CKQSpan&, IKQEnumGraphDataAliases* aliases)
{
    return port && aliases ? S_OK : E_POINTER;
}

HRESULT MEOper::OnHandleEvent(REFGUID event, void* context)
{
    const bool activation = event == KQEVENT_ContentAttach;
    const bool deactivation = event == KQEVENT_ContentDetach;
    std::vector<ComPtr<IUnknown>> nodes;
    {
        std::lock_guard hold(m_lock);
        // A second attach, or a detach with no content, returns before the children are reached.
        // Other events pass this test and go to the children each time.
        if ((activation && m_pContent) || (deactivation && !m_pContent))
            return S_OK;
        if (activation) {
            m_dirtySpan = InCommonTicks(CKQTimeSpan::Days);
            auto* content = static_cast<IUnknown*>(context);
            if (content)
                content->AddRef();
            if (m_pContent)
                m_pContent->Release();
            m_pContent = content;
        }
        // The children are gathered with a reference each while the lock is held and called after
        // it is released. They may call back into the operator or be removed meanwhile without
        // upsetting the loop.
        for (ULONG l = 0; l < m_container.GetNumLayers(); ++l)
            for (ULONG i = 0; i < m_container.GetNumNodes(l); ++i)
                nodes.emplace_back(m_container.GetNode(l, i, IID_IUnknown), false);
    }
    for (auto& node : nodes) {
        if (auto events = Face<IKQGenericEvent>(node.get(), IID_IKQGenericEvent))
            events->HandleEvent(event, context);
        if (deactivation)
            KQCollapseFilterOperator(node.get());
    }
    // With brace modes in force the synchronisation is left out. m_dirtySpan keeps the extent set
    // on attach, so a later OnSynchronize still covers it.
    if (activation && OnGetEditBraceModes() == 0)
        OnSynchronize();
    if (deactivation) {
        double start = 0.0, duration = 0.0;
        OnGetStart(&start);
        OnGetDuration(&duration);
        tagKQGRAPHNOTIFICATION gone{};
        KQGraphNotificationInit(&gone, CKQTimeSpan(start, start + duration), KQNOTIFY_MEDeactivated);
        OnPropagateNotification(&gone);
        std::lock_guard hold(m_lock);
        // The content goes last, so GetContent still answers while the children and the output
        // port deal with the detach. The pointer is tested again because the lock was free in
        // between.
        if (m_pContent) {
            m_pContent->Release();
            m_pContent = nullptr;
        }
    }
    return S_OK;
}
