/*
 * Implements the operators of an editing graph: timelines hold tracks, tracks hold clips, and a
 * clip holds one source. Timelines and tracks are shells around a second container, the nucleus,
 * which is the first node of the shell's layer 0 and whose own layer 0 holds the tracks or clips.
 * Edits go to the nucleus first and then invalidate the shell, so that whoever uses the shell sees
 * the change. COM callers enter through face objects that forward to the On methods, mostly under
 * the main lock. A shell has to be initialized, or loaded, before its nodes can be used, because
 * the nucleus is null until then.
 */
#include "graph/graph_helpers.h"

#include <pendra/effects.h>
#include <pendra/tl_opers.h>

#include <corbel/generic_objects.h>
#include <corbel/graph_connections.h>
#include <corbel/stream_helper.h>

#include <cfloat>
#include <cwchar>
#include <initializer_list>
#include <utility>

using platform::ComPtr;

using graph_helpers::Face;

namespace {

// A notification with this bit makes the timeline set m_trackSync, so that its next OnSynchronize
// visits the tracks.
constexpr DWORD kFlagTracksChanged = 0x200;
// The notification bits a clip passes on: 0x8000, 0x10, 0x8, 0x2 and 0x1. kFlagTracksChanged,
// 0x200, is not among them, so a clip strips it.
constexpr DWORD kClipFlagsKept = 0x801B;

// Accepts null, for a shell destroyed before its nucleus was built, and clears the pointer so that
// a second call does nothing.
template <class T> void ReleaseAndClear(T*& pointer)
{
    if (pointer) {
        pointer->Release();
        pointer = nullptr;
    }
}

// Answers `riid` with the first of `faces` it names, holding `self`; passes any
// other to `fallback`.
template <class Fallback>
HRESULT QueryFaces(MEOper* self, REFIID riid, void** ppv, std::initializer_list<std::pair<const GUID*, void*>> faces,
                   Fallback fallback)
{
    if (!ppv)
        return E_POINTER;
    for (const auto& [iid, face] : faces) {
        if (riid == *iid) {
            // The faces are members of the operator, so the reference is taken on the operator,
            // whose lifetime they share.
            self->AddRef();
            *ppv = face;
            return S_OK;
        }
    }
    // Nothing has been written to ppv at this point; filling it, on success or failure, is up to
    // the fallback.
    return fallback();
}

// After a successful change `hr` to `node`, the node's span goes to `invalidate`.
template <class Invalidate> HRESULT InvalidateNodeAfter(HRESULT hr, IUnknown* node, Invalidate invalidate)
{
    if (FAILED(hr))
        return hr;
    CKQTimeSpan span;
    // A span that cannot be read is no error: the change stands, nothing is invalidated and hr is
    // returned as it came.
    if (SUCCEEDED(MFGetNodeSpan(node, span))) {
        tagKQTIMESPAN record = span;
        invalidate(&record);
    }
    return hr;
}

// The nucleus's layer invalidated, then the shell's through `shell`.
template <class Shell>
HRESULT InvalidateNucleusThen(IMEContainer* nucleus, ULONG layer, tagKQTIMESPAN* span, Shell shell)
{
    // E_UNEXPECTED is the answer throughout for a shell whose nucleus has not been built yet.
    if (!nucleus)
        return E_UNEXPECTED;
    // The layer number counts in the nucleus. The shell has its own numbering, so the callback
    // gets only the span and chooses the layer itself.
    HRESULT hr = nucleus->Invalidate(layer, span);
    if (FAILED(hr))
        return hr;
    return shell(span);
}

// The count itself; 0 while the stack has no container.
ULONG FilterCount(MEFilterStack& filters)
{
    // The result of GetNumEffects is not looked at, so the starting 0 is what a failed call leaves
    // to return.
    unsigned long count = 0;
    filters.GetNumEffects(&count);
    return static_cast<ULONG>(count);
}

HRESULT EffectCount(MEEffectStack& effects, ULONG* count)
{
    unsigned long n = 0;
    HRESULT hr = effects.GetNumEffects(count ? &n : nullptr);
    if (SUCCEEDED(hr))
        *count = static_cast<ULONG>(n);
    return hr;
}

// On failure the span is a default one and hr tells why. A caller that can do without the span may
// ignore hr, as ChangeNucleusNode does for its first reading.
CKQTimeSpan SpanOf(IMEContainer* container, IUnknown* node, HRESULT& hr)
{
    tagKQTIMESPAN span{};
    hr = container->GetNodeSpan(node, &span);
    return SUCCEEDED(hr) ? CKQTimeSpan(span) : CKQTimeSpan();
}

} // namespace

// ---- the shell ----

MEShellOper::~MEShellOper()
{
    // The interfaces obtained from the nucleus go first, and the reference it was created with
    // goes last.
    ReleaseAndClear(m_pNucleusOutput);
    ReleaseAndClear(m_pNucleusNode);
    ReleaseAndClear(m_pNucleusSpan);
    ReleaseAndClear(m_pNucleus);
}

// Creates the nucleus and wires it into the shell. Both OnInitialize methods call this under the
// main lock and only while m_pNucleus is null; a second run would overwrite the held pointers
// without releasing them.
HRESULT MEShellOper::BuildShell(REFCLSID clsid)
{
    IMEContainer* nucleus = nullptr;
    HRESULT hr = KQCoCreateInstance(clsid, IID_IMEContainer, reinterpret_cast<void**>(&nucleus));
    if (FAILED(hr))
        return hr;
    if (!nucleus)
        return E_NOINTERFACE;
    // The nucleus stays in a local until it is initialized. A failure here releases it and leaves
    // m_pNucleus null, so a later OnInitialize can try again.
    hr = KQNodeInitialize(nucleus, nullptr);
    if (FAILED(hr)) {
        nucleus->Release();
        return hr;
    }
    // The member takes over the creation reference; the destructor gives it back.
    m_pNucleus = nucleus;
    // The shell's layer 0 has to exist before the nucleus can go into it. The nucleus then gets a
    // layer 0 of its own, the one NodeCount, NodeAt and InsertNodeAt work on.
    OnInsertLayer(0);
    OnInsertNode(0, 0, nucleus);
    nucleus->InsertLayer(0);
    nucleus->QueryInterface(IID_IKQMediaNode, reinterpret_cast<void**>(&m_pNucleusNode));
    nucleus->QueryInterface(IID_IKQTimeSpan, reinterpret_cast<void**>(&m_pNucleusSpan));
    KQGetOutputFromNode(nucleus, 0, IID_IKQRequestData, reinterpret_cast<IUnknown**>(&m_pNucleusOutput));
    // Base layer 1 keeps both stacks off layer 0, which in the shell holds the nucleus and in the
    // nucleus holds the tracks or clips. Filters therefore apply to the shell and effects live
    // among the nucleus's layers.
    m_filters.SetContainer(Identity());
    m_filters.SetBaseLayer(1);
    m_effects.SetContainer(nucleus);
    m_effects.SetBaseLayer(1);
    return S_OK;
}

// Invalidates the union of the node's spans before and after the change, so that the part it left
// is refreshed too. A node cut from 0-5 s to 0-2 s invalidates 0-5 s; its new span alone would
// miss 2-5 s. The null test also covers the callbacks, which use m_pNucleus unchecked.
HRESULT MEShellOper::ChangeNucleusNode(IUnknown* node, const std::function<HRESULT()>& change)
{
    if (!m_pNucleus)
        return E_UNEXPECTED;
    HRESULT hr = S_OK;
    // The hr of this reading is overwritten by the change: a node whose old span cannot be read
    // counts with a default span.
    const CKQTimeSpan before = SpanOf(m_pNucleus, node, hr);
    hr = change();
    if (FAILED(hr))
        return hr;
    // If this reading fails, the error is returned although the change has been made; nothing is
    // rolled back.
    const CKQTimeSpan after = SpanOf(m_pNucleus, node, hr);
    if (FAILED(hr))
        return hr;
    tagKQTIMESPAN both = before | after;
    // Names the base's method to reach the shell alone. The timeline's own OnInvalidate would go
    // to the nucleus first.
    MEOper::OnInvalidate(0, &both);
    return S_OK;
}

// The caller's layer applies to the nucleus; the shell is invalidated on layer 0, where the
// nucleus sits, and only if the nucleus accepted the call.
HRESULT MEShellOper::NucleusInvalidate(ULONG layer, tagKQTIMESPAN* span)
{
    if (!m_pNucleus)
        return E_UNEXPECTED;
    HRESULT hr = m_pNucleus->Invalidate(layer, span);
    if (FAILED(hr))
        return hr;
    return MEOper::OnInvalidate(0, span);
}

// Without a nucleus nothing is written and the call still succeeds. A nucleus that does not offer
// IPersistStream is an error, not something to skip.
HRESULT MEShellOper::SaveNucleus(IStream* stream, BOOL clearDirty)
{
    if (!m_pNucleus)
        return S_OK;
    auto persist = Face<IPersistStream>(m_pNucleus, IID_IPersistStream);
    return persist ? persist->Save(stream, clearDirty) : E_NOINTERFACE;
}

// The counterpart of SaveNucleus, to be called at the same place in the stream. It loads into the
// nucleus that already exists, so initialization has to come first; with no nucleus the stream is
// not advanced.
HRESULT MEShellOper::LoadNucleus(IStream* stream)
{
    if (!m_pNucleus)
        return S_OK;
    auto persist = Face<IPersistStream>(m_pNucleus, IID_IPersistStream);
    return persist ? persist->Load(stream) : E_NOINTERFACE;
}

namespace {

// The node of the container whose name is `name`; null when none is.
ComPtr<IUnknown> NodeNamed(IMEContainer* container, const wchar_t* name)
{
    ULONG layers = 0;
    if (!container || !name || FAILED(container->GetNumLayers(&layers)))
        return nullptr;
    // Goes through the layers from 0 up and the nodes by index, so of two nodes with the same name
    // the first in that order wins. The search is not limited to layer 0: a node on an effect
    // layer can be found as well.
    for (ULONG l = 0; l < layers; ++l) {
        ULONG nodes = 0;
        container->GetNumNodes(l, &nodes);
        for (ULONG i = 0; i < nodes; ++i) {
            ComPtr<IKQMediaNode> node;
            // A node that cannot be fetched as a media node is passed over and the search goes on.
            if (FAILED(container->GetNode(l, i, IID_IKQMediaNode, reinterpret_cast<IUnknown**>(node.put()))))
                continue;
            tagKQMEDIANODEINFO info{};
            // The comparison is case-sensitive and needs the whole name.
            if (SUCCEEDED(node->GetInfo(&info)) && std::wcscmp(info.szName, name) == 0)
                return ComPtr<IUnknown>(node.get());
        }
    }
    return nullptr;
}

// Feeds `input` of `effect` from the node of `nucleus` named `feeder`.
HRESULT FeedEffectFromNode(MEEffectStack& effects, IMEContainer* nucleus, IUnknown* effect, const wchar_t* input,
                           const wchar_t* feeder)
{
    if (!feeder)
        return E_POINTER;
    ComPtr<IUnknown> node = NodeNamed(nucleus, feeder);
    // Tells the two causes of a null node apart: E_INVALIDARG when the nucleus has no node of that
    // name, E_UNEXPECTED when there is no nucleus to search.
    if (!node)
        return nucleus ? E_INVALIDARG : E_UNEXPECTED;
    return effects.SetEffectFeeder(effect, input, node.get());
}

} // namespace

// Opens the brace on the nucleus as well, since that is where tracks, clips and effects are
// edited. The result returned is the shell's; the nucleus's is not looked at.
HRESULT MEShellOper::OnOpenEditBrace(ULONG modes)
{
    if (m_pNucleus)
        KQOpenEditBrace(m_pNucleus, modes);
    return MEOper::OnOpenEditBrace(modes);
}

// Has to mirror OnOpenEditBrace. A nucleus opened there and left out here would keep its brace
// open.
HRESULT MEShellOper::OnCloseEditBrace()
{
    if (m_pNucleus)
        KQCloseEditBrace(m_pNucleus);
    return MEOper::OnCloseEditBrace();
}

// ---- the nucleus's nodes (tracks of a timeline, clips of a track) ----

HRESULT MEShellOper::NodeCount(ULONG* count)
{
    // Counts layer 0 only, so effects on the nucleus's higher layers are not included.
    return m_pNucleus ? m_pNucleus->GetNumNodes(0, count) : E_UNEXPECTED;
}

HRESULT MEShellOper::NodeAt(ULONG index, REFIID riid, IUnknown** node)
{
    return m_pNucleus ? m_pNucleus->GetNode(0, index, riid, node) : E_UNEXPECTED;
}

// The node goes into the nucleus, but the invalidation is sent to the shell through
// OnInvalidateShell, which the timeline and the track each define in their own way.
HRESULT MEShellOper::InsertNodeAt(ULONG index, IUnknown* node)
{
    if (!m_pNucleus)
        return E_UNEXPECTED;
    return InvalidateNodeAfter(m_pNucleus->InsertNode(0, index, node), node,
                               [this](tagKQTIMESPAN* span) { OnInvalidateShell(0, span); });
}

HRESULT MEShellOper::RemoveNodeOf(IUnknown* node)
{
    if (!m_pNucleus)
        return E_UNEXPECTED;
    return InvalidateNodeAfter(m_pNucleus->RemoveNode(node), node,
                               [this](tagKQTIMESPAN* span) { OnInvalidateShell(0, span); });
}

HRESULT MEShellOper::NodeSpan(IUnknown* node, tagKQTIMESPAN* span)
{
    return m_pNucleus ? m_pNucleus->GetNodeSpan(node, span) : E_UNEXPECTED;
}

// Goes through ChangeNucleusNode because both the old and the new place of the node have to be
// refreshed.
HRESULT MEShellOper::SetNodeSpanOf(IUnknown* node, tagKQTIMESPAN* span)
{
    return ChangeNucleusNode(node, [&] { return m_pNucleus->SetNodeSpan(node, span); });
}

HRESULT MEShellOper::NodeMask(IUnknown* node, IEnumKQTimeSpans** spans)
{
    return m_pNucleus ? m_pNucleus->GetNodeMask(node, spans) : E_UNEXPECTED;
}

HRESULT MEShellOper::SetNodeMaskOf(IUnknown* node, tagTIMEMASKMODE mode, ULONG count, const double* pairs)
{
    return m_pNucleus ? m_pNucleus->SetNodeMask(node, mode, count, pairs) : E_UNEXPECTED;
}

HRESULT MEShellOper::SetNodeMaskOf(IUnknown* node, tagTIMEMASKMODE mode, tagKQTIMESPAN* span)
{
    return ChangeNucleusNode(node, [&] { return m_pNucleus->SetNodeMask(node, mode, span); });
}

// ---- the filter and effect stacks ----

ULONG MEShellOper::OnGetNumFilters()
{
    return FilterCount(m_filters);
}

HRESULT MEShellOper::OnGetFilter(ULONG index, REFIID riid, IUnknown** filter)
{
    return m_filters.GetEffect(index, riid, filter);
}

HRESULT MEShellOper::OnInsertFilter(ULONG index, IUnknown* filter)
{
    return m_filters.InsertEffect(index, filter, false);
}

HRESULT MEShellOper::OnRemoveFilter(IUnknown* filter)
{
    return m_filters.RemoveEffect(filter);
}

HRESULT MEShellOper::OnGetNumEffects(ULONG* count)
{
    return EffectCount(m_effects, count);
}

HRESULT MEShellOper::OnGetEffect(ULONG index, REFIID riid, IUnknown** effect)
{
    return m_effects.GetEffect(index, riid, effect);
}

HRESULT MEShellOper::OnInsertEffect(ULONG index, IUnknown* effect)
{
    return m_effects.InsertEffect(index, effect, false);
}

HRESULT MEShellOper::OnRemoveEffect(IUnknown* effect)
{
    return m_effects.RemoveEffect(effect);
}

HRESULT MEShellOper::OnGetEffectSpan(IUnknown* effect, tagKQTIMESPAN* span)
{
    return m_effects.GetEffectSpan(effect, span);
}

HRESULT MEShellOper::OnSetEffectSpan(IUnknown* effect, tagKQTIMESPAN* span)
{
    return m_effects.SetEffectSpan(effect, span);
}

HRESULT MEShellOper::OnGetEffectFeeder(IUnknown* effect, const wchar_t* input, REFIID riid, IUnknown** feeder)
{
    return m_effects.GetEffectFeeder(effect, input, riid, feeder);
}

// Takes the feeder by name, whereas OnGetEffectFeeder hands it out as an object. The name is
// looked up in the nucleus at the time of the call, so the feeder has to be there already.
HRESULT MEShellOper::OnSetEffectFeeder(IUnknown* effect, const wchar_t* input, const wchar_t* feeder)
{
    return FeedEffectFromNode(m_effects, m_pNucleus, effect, input, feeder);
}

// ---- timeline ----

CTLOper::CTLOper() = default;

CTLOper::CTLOper(const CTLOper& source) : MEShellOper(source) {}

// The casts choose the exact interface pointer before it becomes a void*, since no adjustment is
// possible after that. An interface not listed here goes to the base.
STDMETHODIMP CTLOper::QueryInterface(REFIID riid, void** ppv)
{
    return QueryFaces(this, riid, ppv,
                      {{&IID_IMFTimeline, static_cast<IMFTimeline*>(&m_xTimeline)},
                       {&IID_IMFFilterStack, static_cast<IMFFilterStack*>(&m_xFilterStack)},
                       {&IID_IMFEffectStack, static_cast<IMFEffectStack*>(&m_xEffectStack)}},
                      [&] { return MEOper::QueryInterface(riid, ppv); });
}

// Has to name the base's OnInvalidate. A plain call would enter the timeline's own, which leads
// through the nucleus back to here without end.
HRESULT CTLOper::OnInvalidateShell(ULONG layer, tagKQTIMESPAN* span)
{
    return MEOper::OnInvalidate(layer, span);
}

HRESULT CTLOper::OnInvalidateNucleus(ULONG layer, tagKQTIMESPAN* span)
{
    return InvalidateNucleusThen(m_pNucleus, layer, span,
                                 [this](tagKQTIMESPAN* shell) { return OnInvalidateShell(0, shell); });
}

// Asked by OnInitialize just before BuildShell, so the answer matters only while there is no
// nucleus yet.
HRESULT CTLOper::OnGetNucleusCLSID(GUID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_MEContainerDefault;
    return S_OK;
}

// Sends an invalidation of the timeline to the nucleus first; from there it comes back through
// OnInvalidateShell and ends in the base.
HRESULT CTLOper::OnInvalidate(ULONG layer, tagKQTIMESPAN* span)
{
    return OnInvalidateNucleus(layer, span);
}

HRESULT CTLOper::OnSynchronize()
{
    // The exchange reads and clears the mark in one step, so a notification that arrives during
    // the pass below sets it again for the next call. With no mark set, the tracks are left alone
    // and only the base synchronizes.
    if (m_trackSync.exchange(0) == 0)
        return MEOper::OnSynchronize();
    HRESULT hr = S_OK;
    ULONG tracks = 0;
    hr = OnGetNumTracks(&tracks);
    // Stops at the first track that fails, and the base is then not synchronized either.
    for (ULONG i = 0; SUCCEEDED(hr) && i < tracks; ++i) {
        ComPtr<IMEContainer> track;
        hr = OnGetTrack(i, IID_IMEContainer, reinterpret_cast<IUnknown**>(track.put()));
        if (SUCCEEDED(hr))
            hr = track->Synchronize();
    }
    if (SUCCEEDED(hr))
        hr = MEOper::OnSynchronize();
    // Sets the mark again, so that the next call retries the tracks instead of taking the short
    // way out.
    if (FAILED(hr))
        m_trackSync = 1;
    return hr;
}

// May be called repeatedly: once the nucleus exists, the part after the base's initialization does
// nothing. Both OnLoad methods of the timeline classes count on that.
HRESULT CTLOper::OnInitialize(void* data)
{
    HRESULT hr = MEOper::OnInitialize(data);
    if (FAILED(hr))
        return hr;
    // The lock covers the test and the build together; otherwise two threads could both find
    // m_pNucleus null and each build one.
    std::lock_guard hold(GetMainLock());
    if (m_pNucleus)
        return S_OK;
    GUID clsid{};
    hr = OnGetNucleusCLSID(&clsid);
    if (FAILED(hr))
        return hr;
    return BuildShell(clsid);
}

HRESULT CTLOper::OnNotify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification)
{
    if (!notification)
        return E_POINTER;
    // Needs at least one kind bit and at least one scope bit. The mark is added to the sender's
    // own record, so the base's OnNotify sees it.
    if ((notification->dwFlags & ME_FLAGS_EXPRESSION_KINDS) && (notification->dwFlags & ME_FLAGS_EXPRESSION_SCOPE))
        notification->dwFlags |= ME_FLAG_EXPRESSIONS_STALE;
    if (notification->dwFlags & kFlagTracksChanged)
        m_trackSync = 1;
    return MEOper::OnNotify(sender, notification);
}

// The timeline does not take a duration from outside. S_FALSE is a success code, so a caller that
// tests with SUCCEEDED carries on although nothing was set.
HRESULT CTLOper::OnSetDuration(double)
{
    return S_FALSE;
}

// The window is not stored: it is the rendering time, asked for afresh, which is why
// OnSetWindowTime ignores its argument.
HRESULT CTLOper::OnGetWindowTime(tagKQTIMESPAN* window)
{
    return OnGetRenderingTime(window);
}

HRESULT CTLOper::OnSetWindowTime(tagKQTIMESPAN*)
{
    return S_FALSE;
}

HRESULT CTLOper::OnClone(REFIID riid, IUnknown** out)
{
    return CloneAs<CTLOper>(riid, out);
}

// Inside the chunk the base's part comes first and the nucleus's second, and OnLoad reads them in
// that order. Version 0101 tells OnLoad that the nucleus's part is there.
HRESULT CTLOper::OnSave(IStream* stream, BOOL clearDirty)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper helper(stream);
    HRESULT hr = helper.ChunkWriteOpen(ME_CHUNK_TIMELINE, ME_CHUNK_VERSION_0101);
    if (FAILED(hr))
        return hr;
    hr = SaveBase(stream);
    if (SUCCEEDED(hr))
        hr = SaveNucleus(stream, clearDirty);
    if (FAILED(hr))
        return hr;
    return helper.ChunkWriteClose();
}

HRESULT CTLOper::OnLoad(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    // The nucleus has to exist before LoadNucleus can restore its state.
    HRESULT hr = OnInitialize(nullptr);
    if (FAILED(hr))
        return hr;
    CKQStreamHelper helper(stream);
    ULONG version = 0;
    hr = MEOpenChunkCovering(helper, ME_CHUNK_TIMELINE, ME_CHUNK_OPERATOR_BYTES, &version);
    if (FAILED(hr))
        return hr;
    hr = LoadBase(stream);
    // A chunk of an earlier version is taken to end after the base's part. The nucleus then stays
    // as OnInitialize built it.
    if (SUCCEEDED(hr) && version >= ME_CHUNK_VERSION_0101)
        hr = LoadNucleus(stream);
    if (FAILED(hr))
        return hr;
    return helper.ChunkReadClose();
}

// The faces take the lock around the structure operations, as the base's do.
#define TL_LOCKED(outer, call)                                                                                         \
    do {                                                                                                               \
        std::lock_guard hold(outer->GetMainLock());                                                                    \
        return outer->call;                                                                                            \
    } while (0)

// The shell's structure methods, such as InsertNodeAt and ChangeNucleusNode, take no lock
// themselves. The methods of this face hold the main lock for the whole call; code that goes
// around the face has to hold it too.
STDMETHODIMP CTLOper::XMFTimeline::GetNumTracks(ULONG* count)
{
    TL_LOCKED(m_outer, OnGetNumTracks(count));
}
STDMETHODIMP CTLOper::XMFTimeline::GetTrack(ULONG index, REFIID riid, IUnknown** track)
{
    TL_LOCKED(m_outer, OnGetTrack(index, riid, track));
}
STDMETHODIMP CTLOper::XMFTimeline::InsertTrack(ULONG index, IUnknown* track)
{
    TL_LOCKED(m_outer, OnInsertTrack(index, track));
}
STDMETHODIMP CTLOper::XMFTimeline::RemoveTrack(IUnknown* track)
{
    TL_LOCKED(m_outer, OnRemoveTrack(track));
}
STDMETHODIMP CTLOper::XMFTimeline::GetTrackSpan(IUnknown* track, tagKQTIMESPAN* span)
{
    TL_LOCKED(m_outer, OnGetTrackSpan(track, span));
}
STDMETHODIMP CTLOper::XMFTimeline::SetTrackSpan(IUnknown* track, tagKQTIMESPAN* span)
{
    TL_LOCKED(m_outer, OnSetTrackSpan(track, span));
}
STDMETHODIMP CTLOper::XMFTimeline::GetTrackMask(IUnknown* track, IEnumKQTimeSpans** spans)
{
    TL_LOCKED(m_outer, OnGetTrackMask(track, spans));
}
STDMETHODIMP CTLOper::XMFTimeline::SetTrackMask(IUnknown* track, tagTIMEMASKMODE mode, ULONG count,
                                              const double* pairs)
{
    TL_LOCKED(m_outer, OnSetTrackMask(track, mode, count, pairs));
}
STDMETHODIMP CTLOper::XMFTimeline::SetTrackMask(IUnknown* track, tagTIMEMASKMODE mode, tagKQTIMESPAN* span)
{
    TL_LOCKED(m_outer, OnSetTrackMask(track, mode, span));
}
STDMETHODIMP CTLOper::XMFTimeline::Invalidate(ULONG layer, tagKQTIMESPAN* span)
{
    TL_LOCKED(m_outer, OnInvalidate(layer, span));
}

// ---- track ----

CTrackOper::CTrackOper() = default;

CTrackOper::CTrackOper(const CTrackOper& source) : MEShellOper(source) {}

STDMETHODIMP CTrackOper::QueryInterface(REFIID riid, void** ppv)
{
    return QueryFaces(this, riid, ppv,
                      {{&IID_IMFTrack, static_cast<IMFTrack*>(&m_xTrack)},
                       {&IID_IMFFilterStack, static_cast<IMFFilterStack*>(&m_xFilterStack)},
                       {&IID_IMFEffectStack, static_cast<IMFEffectStack*>(&m_xEffectStack)}},
                      [&] { return MEOper::QueryInterface(riid, ppv); });
}

// On a track the plain OnInvalidate stands for the shell, so it must not be redirected to the
// nucleus the way the timeline's is: the two would call each other without end.
HRESULT CTrackOper::OnInvalidateShell(ULONG layer, tagKQTIMESPAN* span)
{
    return OnInvalidate(layer, span);
}

HRESULT CTrackOper::OnGetFilterSpan(IUnknown* filter, tagKQTIMESPAN* span)
{
    return m_filters.GetEffectSpan(filter, span);
}

HRESULT CTrackOper::OnSetFilterSpan(IUnknown* filter, tagKQTIMESPAN* span)
{
    return m_filters.SetEffectSpan(filter, span);
}

HRESULT CTrackOper::OnInvalidateNucleus(ULONG layer, tagKQTIMESPAN* span)
{
    return InvalidateNucleusThen(m_pNucleus, layer, span,
                                 [this](tagKQTIMESPAN* shell) { return OnInvalidateShell(0, shell); });
}

// The argument is not used, and the base gets null in its place. As on the timeline, a repeated
// call leaves an existing nucleus alone.
HRESULT CTrackOper::OnInitialize(void*)
{
    HRESULT hr = MEOper::OnInitialize(nullptr);
    if (FAILED(hr))
        return hr;
    std::lock_guard hold(GetMainLock());
    if (m_pNucleus)
        return S_OK;
    // The class of the nucleus is fixed here; a track has no counterpart to the timeline's
    // OnGetNucleusCLSID.
    return BuildShell(CLSID_MEContainerDefault);
}

HRESULT CTrackOper::OnSetDuration(double)
{
    return S_FALSE;
}

// Reports the constant CKQTimeSpan::Days whatever clips the track holds. OnSetWindowTime matches
// this by ignoring its argument and returning S_FALSE.
HRESULT CTrackOper::OnGetWindowTime(tagKQTIMESPAN* window)
{
    if (!window)
        return E_POINTER;
    *window = CKQTimeSpan::Days;
    return S_OK;
}

HRESULT CTrackOper::OnSetWindowTime(tagKQTIMESPAN*)
{
    return S_FALSE;
}

HRESULT CTrackOper::OnClone(REFIID riid, IUnknown** out)
{
    return CloneAs<CTrackOper>(riid, out);
}

HRESULT CTrackOper::OnSave(IStream* stream, BOOL)
{
    return SaveBaseChunk(stream, ME_CHUNK_TRACK);
}

// Initialization comes first so that the nucleus is in place by the time the chunk is read.
HRESULT CTrackOper::OnLoad(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    HRESULT hr = OnInitialize(nullptr);
    if (FAILED(hr))
        return hr;
    return LoadBaseChunk(stream, ME_CHUNK_TRACK);
}

STDMETHODIMP CTrackOper::XMFTrack::GetNumClips(ULONG* count)
{
    TL_LOCKED(m_outer, OnGetNumClips(count));
}
STDMETHODIMP CTrackOper::XMFTrack::GetClip(ULONG index, REFIID riid, IUnknown** clip)
{
    TL_LOCKED(m_outer, OnGetClip(index, riid, clip));
}
STDMETHODIMP CTrackOper::XMFTrack::InsertClip(ULONG index, IUnknown* clip)
{
    TL_LOCKED(m_outer, OnInsertClip(index, clip));
}
STDMETHODIMP CTrackOper::XMFTrack::RemoveClip(IUnknown* clip)
{
    TL_LOCKED(m_outer, OnRemoveClip(clip));
}
STDMETHODIMP CTrackOper::XMFTrack::GetClipSpan(IUnknown* clip, tagKQTIMESPAN* span)
{
    TL_LOCKED(m_outer, OnGetClipSpan(clip, span));
}
STDMETHODIMP CTrackOper::XMFTrack::SetClipSpan(IUnknown* clip, tagKQTIMESPAN* span)
{
    TL_LOCKED(m_outer, OnSetClipSpan(clip, span));
}
STDMETHODIMP CTrackOper::XMFTrack::GetClipMask(IUnknown* clip, IEnumKQTimeSpans** spans)
{
    TL_LOCKED(m_outer, OnGetClipMask(clip, spans));
}
STDMETHODIMP CTrackOper::XMFTrack::SetClipMask(IUnknown* clip, tagTIMEMASKMODE mode, ULONG count, const double* pairs)
{
    TL_LOCKED(m_outer, OnSetClipMask(clip, mode, count, pairs));
}
STDMETHODIMP CTrackOper::XMFTrack::SetClipMask(IUnknown* clip, tagTIMEMASKMODE mode, tagKQTIMESPAN* span)
{
    TL_LOCKED(m_outer, OnSetClipMask(clip, mode, span));
}
// Calls OnInvalidateNucleus by name where the timeline's face calls OnInvalidate, because on a
// track OnInvalidate is the shell's half only and the nucleus would be missed.
STDMETHODIMP CTrackOper::XMFTrack::Invalidate(ULONG layer, tagKQTIMESPAN* span)
{
    TL_LOCKED(m_outer, OnInvalidateNucleus(layer, span));
}
STDMETHODIMP CTrackOper::XMFTrack::SetName(const wchar_t* name)
{
    m_outer->SetName(name);
    return S_OK;
}

// ---- clip ----

CClipOper::CClipOper()
{
    // Layer 0 is for the source and the filters start at layer 1 above it. OnSetSource relies on
    // this layer and answers E_UNEXPECTED when there is none.
    OnInsertLayer(0);
    m_filters.SetBaseLayer(1);
    m_filters.SetContainer(Identity());
}

CClipOper::CClipOper(const CClipOper& source) : MEOper(source)
{
    // A constructor has no result to return, so a failure leaves as an MFC OLE exception.
    HRESULT hr = OnInsertLayer(0);
    if (FAILED(hr))
        AfxThrowOleException(hr);
    m_filters.SetBaseLayer(1);
    m_filters.SetContainer(Identity());
}

STDMETHODIMP CClipOper::QueryInterface(REFIID riid, void** ppv)
{
    return QueryFaces(this, riid, ppv,
                      {{&IID_IMFClip, static_cast<IMFClip*>(&m_xClip)},
                       {&IID_IMFFilterStack, static_cast<IMFFilterStack*>(&m_xFilterStack)}},
                      [&] { return MEOper::QueryInterface(riid, ppv); });
}

// Returns S_OK with the source, or S_FALSE and null when the clip is empty. Callers have to
// compare with S_OK: SUCCEEDED also accepts S_FALSE and would let the null pointer through.
HRESULT CClipOper::OnGetSource(REFIID riid, IUnknown** source)
{
    if (!source)
        return E_POINTER;
    // The lock is taken here because the face's GetSource takes none. SetSource already holds it
    // when OnSetWindowTime leads back to this method, so the main lock has to be re-entrant.
    std::lock_guard hold(GetMainLock());
    *source = nullptr;
    ULONG layers = 0, nodes = 0;
    OnGetNumLayers(&layers);
    if (layers > 0 && SUCCEEDED(OnGetNumNodes(0, &nodes)) && nodes > 0) {
        HRESULT hr = OnGetNode(0, 0, riid, source);
        if (FAILED(hr))
            return hr;
    }
    return *source ? S_OK : S_FALSE;
}

// Takes out the old source, puts in the new one and, if the clip has no window yet, gives it one
// from the source. Null as the source just empties the clip and leaves its window as it was. A
// failure after the removal goes through undo, which brings the old source back.
HRESULT CClipOper::OnSetSource(IUnknown* source)
{
    ULONG layers = 0;
    HRESULT hr = OnGetNumLayers(&layers);
    if (FAILED(hr))
        return hr;
    if (!layers)
        return E_UNEXPECTED;
    ULONG nodes = 0;
    hr = OnGetNumNodes(0, &nodes);
    if (FAILED(hr))
        return hr;
    ComPtr<IUnknown> old;
    bool removed = false, inserted = false;
    // Works backwards: the new source leaves index 0 before the old one returns to it. The two
    // flags limit it to steps that were really done.
    auto undo = [&](HRESULT failure) {
        if (inserted)
            OnRemoveNode(source);
        if (removed)
            OnInsertNode(0, 0, old.get());
        return failure;
    };
    if (nodes > 0) {
        // Holding the old source here keeps it alive after its removal, so that undo can insert it
        // again.
        hr = OnGetNode(0, 0, IID_IUnknown, old.put());
        if (FAILED(hr))
            return hr;
        hr = OnRemoveNode(old.get());
        if (FAILED(hr))
            return hr;
        removed = true;
    }
    if (source) {
        hr = OnInsertNode(0, 0, source);
        if (FAILED(hr))
            return undo(hr);
        inserted = true;
    }
    // A window the clip already has is kept, so exchanging the source does not alter it. Only an
    // empty window is filled in from the new source.
    CKQTimeSpan window;
    MFSourceGetWindowSpan(Identity(), window);
    if (!source || window.IsNotEmpty())
        return S_OK;
    // A source without a window of its own offers its whole duration.
    CKQTimeSpan offered;
    MFSourceGetWindowSpan(source, offered);
    if (offered.IsEmpty()) {
        double duration = 0.0;
        hr = KQNodeGetDuration(source, &duration);
        if (FAILED(hr))
            return undo(hr);
        // A duration this large does not describe a usable length, so the clip gets 1 second
        // instead.
        if (duration >= static_cast<double>(FLT_MAX))
            duration = 1.0;
        // Keeps the start the source reported and adds the duration: a start of 2 s and a duration
        // of 5 s give a window of 2-7 s.
        offered = CKQTimeSpan(offered.GetStart().GetSeconds(), offered.GetStart().GetSeconds() + duration);
    }
    tagKQTIMESPAN record = offered;
    // The new source is already inserted, so OnSetWindowTime finds it and passes the window on to
    // it.
    hr = OnSetWindowTime(&record);
    return FAILED(hr) ? undo(hr) : S_OK;
}

HRESULT CClipOper::OnInvalidateClip(tagKQTIMESPAN* span)
{
    return OnInvalidate(0, span);
}

ULONG CClipOper::OnGetNumFilters()
{
    return FilterCount(m_filters);
}

HRESULT CClipOper::OnGetFilter(ULONG index, REFIID riid, IUnknown** filter)
{
    return m_filters.GetEffect(index, riid, filter);
}

HRESULT CClipOper::OnInsertFilter(ULONG index, IUnknown* filter)
{
    return m_filters.InsertEffect(index, filter, false);
}

HRESULT CClipOper::OnRemoveFilter(IUnknown* filter)
{
    return m_filters.RemoveEffect(filter);
}

HRESULT CClipOper::OnGetFilterSpan(IUnknown* filter, tagKQTIMESPAN* span)
{
    return m_filters.GetEffectSpan(filter, span);
}

HRESULT CClipOper::OnSetFilterSpan(IUnknown* filter, tagKQTIMESPAN* span)
{
    return m_filters.SetEffectSpan(filter, span);
}

HRESULT CClipOper::OnInvalidateStack(ULONG layer, tagKQTIMESPAN* span)
{
    return OnInvalidate(layer, span);
}

HRESULT CClipOper::OnPropagateNotification(tagKQGRAPHNOTIFICATION* notification)
{
    if (!notification)
        return E_POINTER;
    // Limits the report to the clip's window, as nothing outside it concerns the operators above:
    // a change at 0-10 s under a window of 2-5 s goes on as 2-5 s. The caller's record is changed
    // in place.
    notification->tsSpan = CKQTimeSpan(notification->tsSpan) & GetTimeWindow();
    DWORD flags = notification->dwFlags;
    // This test has to come before the mask below, which may strip the very bits it looks at.
    if ((flags & ME_FLAGS_EXPRESSION_KINDS) && (flags & ME_FLAGS_EXPRESSION_SCOPE))
        flags |= ME_FLAG_EXPRESSIONS_STALE;
    notification->dwFlags = flags & kClipFlagsKept;
    return MEOper::OnPropagateNotification(notification);
}

HRESULT CClipOper::OnSetWindowTime(tagKQTIMESPAN* window)
{
    MEOper::OnSetWindowTime(window);
    tagKQTIMESPAN now{};
    // The window is read back instead of reusing the argument, so the source gets what the base
    // actually holds now.
    HRESULT hr = OnGetWindowTime(&now);
    ComPtr<IMFTimeWindow> source;
    if (SUCCEEDED(hr) && OnGetSource(IID_IMFTimeWindow, reinterpret_cast<IUnknown**>(source.put())) == S_OK)
        source->SetWindowSpan(&now);
    return hr;
}

HRESULT CClipOper::OnGetRenderingTime(tagKQTIMESPAN* rendering)
{
    if (!rendering)
        return E_POINTER;
    *rendering = CKQTimeSpan();
    ComPtr<IMFTimeWindow> source;
    HRESULT hr = OnGetSource(IID_IMFTimeWindow, reinterpret_cast<IUnknown**>(source.put()));
    if (hr != S_OK)
        return hr;
    return source->GetRenderingSpan(rendering);
}

HRESULT CClipOper::OnClone(REFIID riid, IUnknown** out)
{
    return CloneAs<CClipOper>(riid, out);
}

HRESULT CClipOper::OnSave(IStream* stream, BOOL)
{
    return SaveBaseChunk(stream, ME_CHUNK_CLIP);
}

HRESULT CClipOper::OnLoad(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    // A clip has no nucleus to build, so the base's initialization is enough; its layer 0 dates
    // from the constructor.
    HRESULT hr = MEOper::OnInitialize(nullptr);
    if (FAILED(hr))
        return hr;
    return LoadBaseChunk(stream, ME_CHUNK_CLIP);
}

STDMETHODIMP CClipOper::XMFClip::GetSource(REFIID riid, IUnknown** source)
{
    return m_outer->OnGetSource(riid, source);
}
STDMETHODIMP CClipOper::XMFClip::SetSource(IUnknown* source)
{
    TL_LOCKED(m_outer, OnSetSource(source));
}
STDMETHODIMP CClipOper::XMFClip::InvalidateClip(tagKQTIMESPAN* span)
{
    TL_LOCKED(m_outer, OnInvalidateClip(span));
}

// ---- time-warp timeline ----

STDMETHODIMP CTLWarpOper::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // Only the time-warp face is added here. The timeline, filter and effect faces still come from
    // CTLOper.
    if (riid != IID_IMFTimeWarp)
        return CTLOper::QueryInterface(riid, ppv);
    AddRef();
    *ppv = static_cast<IMFTimeWarp*>(&m_xTimeWarp);
    return S_OK;
}

// The warp is not kept in this class. It is handed to the nucleus, which has to offer IMFTimeWarp
// itself; if it does not, the error of that query is returned. OnGetTimeWarp takes the same route.
HRESULT CTLWarpOper::OnSetTimeWarp(IUnknown* warp)
{
    if (!m_pNucleus)
        return E_UNEXPECTED;
    ComPtr<IMFTimeWarp> nucleus;
    HRESULT hr = m_pNucleus->QueryInterface(IID_IMFTimeWarp, nucleus.put_void());
    if (FAILED(hr))
        return hr;
    return nucleus->SetTimeWarp(warp);
}

HRESULT CTLWarpOper::OnGetTimeWarp(REFIID riid, IUnknown** warp)
{
    if (!m_pNucleus)
        return E_UNEXPECTED;
    ComPtr<IMFTimeWarp> nucleus;
    HRESULT hr = m_pNucleus->QueryInterface(IID_IMFTimeWarp, nucleus.put_void());
    if (FAILED(hr))
        return hr;
    return nucleus->GetTimeWarp(riid, warp);
}

// Answers with a constant instead of a span worked out from the track.
HRESULT CTLWarpOper::OnGetRenderingTime(tagKQTIMESPAN* rendering)
{
    if (!rendering)
        return E_POINTER;
    *rendering = CKQTimeSpan::Days;
    return S_OK;
}

HRESULT CTLWarpOper::OnInsertTrack(ULONG index, IUnknown* track)
{
    ULONG tracks = 0;
    HRESULT hr = OnGetNumTracks(&tracks);
    if (FAILED(hr))
        return hr;
    // A time-warp timeline holds at most one track: with none the insertion goes on to CTLOper,
    // with one it fails and the present track stays.
    if (tracks > 0)
        return E_FAIL;
    return CTLOper::OnInsertTrack(index, track);
}

HRESULT CTLWarpOper::OnInsertEffect(ULONG, IUnknown*)
{
    return E_NOTIMPL;
}

HRESULT CTLWarpOper::OnRemoveEffect(IUnknown*)
{
    return E_NOTIMPL;
}

HRESULT CTLWarpOper::OnClone(REFIID riid, IUnknown** out)
{
    return CloneAs<CTLWarpOper>(riid, out);
}

// Wraps the complete timeline chunk, with its own header and version, in a time-warp chunk. A
// change to CTLOper's format therefore needs no change here.
HRESULT CTLWarpOper::OnSave(IStream* stream, BOOL clearDirty)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper helper(stream);
    HRESULT hr = helper.ChunkWriteOpen(ME_CHUNK_TIMEWARP, ME_CHUNK_VERSION_0100);
    if (FAILED(hr))
        return hr;
    hr = CTLOper::OnSave(stream, clearDirty);
    if (FAILED(hr))
        return hr;
    return helper.ChunkWriteClose();
}

HRESULT CTLWarpOper::OnLoad(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    // CTLOper::OnLoad below initializes once more; by then the nucleus exists, so it is not built
    // twice.
    HRESULT hr = OnInitialize(nullptr);
    if (FAILED(hr))
        return hr;
    CKQStreamHelper helper(stream);
    hr = MEOpenChunkCovering(helper, ME_CHUNK_TIMEWARP, 12 + ME_CHUNK_OPERATOR_BYTES, nullptr);
    if (FAILED(hr))
        return hr;
    hr = CTLOper::OnLoad(stream);
    if (FAILED(hr))
        return hr;
    return helper.ChunkReadClose();
}

STDMETHODIMP CTLWarpOper::XMFTimeWarp::SetTimeWarp(IUnknown* warp)
{
    return m_outer->OnSetTimeWarp(warp);
}

STDMETHODIMP CTLWarpOper::XMFTimeWarp::GetTimeWarp(REFIID riid, IUnknown** warp)
{
    return m_outer->OnGetTimeWarp(riid, warp);
}

#undef TL_LOCKED
