/*
 * Implements the mixing timeline: it keeps a table of audio tracks and a fixed set of outputs, and
 * answers outside interfaces through small nested faces that forward to the outer object.
 * OnInitialize must succeed before playing or metering, since it fetches the sample rate, the
 * format and the meter server. Edits change the shared tables under the main lock, and the calls
 * that announce them to sinks mostly run after it is released. Output changes gather in
 * m_ulChangeFlags until OutputNotification turns them into one dirty notification. The rest
 * handles saving and loading, the strips' selection with its identifiers, and the nucleus object.
 */
#include "audio_timeline.h"

#include "module_instance.h"
#include "views/view_strings.h"

#include <sonvar/audio_classes.h>
#include <sonvar/audio_graph.h>

#include <corbel/component_hierarchy.h>
#include <corbel/content.h>
#include <corbel/desktop_accessors.h>
#include <corbel/graph_connections.h>
#include <corbel/param_def.h>
#include <corbel/variant.h>
#include <corbel/generic_objects.h>
#include <corbel/media_node.h>
#include <corbel/stream_helper.h>
#include <pendra/connection_point_helper.h>
#include <pendra/prop_tree.h>
#include <platform/com.h>
#include <platform/resource.h>
#include <platform/text.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

namespace sonvar {

namespace {

// Property under which the project stores its layout code. OnInitialize reads it when the timeline
// has no format yet.
inline constexpr const wchar_t* kMixerConfigurationName = L"Project Audio Mixer Configuration";
inline constexpr const wchar_t* kTrackAddedName = L"Audio Timeline Track Added";
inline constexpr const wchar_t* kTrackRemovedName = L"Audio Timeline Track Removed";
inline constexpr const wchar_t* kMixerInputChangeName = L"Audio Mixer input configuration change";

// The meter server of the process.
constexpr const GUID& kMeterServer = CLSID_AudioAnimUpdate;
// {E152EC21-3659-11D0-BA12-00AA0068CF13} and its face {00D52201-371B-11D0-BA13-00AA0068CF13}
const GUID kControlSurface = {0xE152EC21, 0x3659, 0x11D0, {0xBA, 0x12, 0x00, 0xAA, 0x00, 0x68, 0xCF, 0x13}};
const GUID kControlSurfaceFace = {0x00D52201, 0x371B, 0x11D0, {0xBA, 0x13, 0x00, 0xAA, 0x00, 0x68, 0xCF, 0x13}};

// Graph notifications that say nothing about the mix.
const GUID kSwallowed[] = {
    KQGRAPH_BYPASSTOGGLE,
    KQGRAPHNOTIFY_TrackMuteChanged,
    KQGRAPHNOTIFY_TrackSoloChanged,
    KQGRAPHNOTIFY_TrackNameChanged,
};

// Bits of m_ulChangeFlags. The first is set by SetOutputLevel and SetOutputMute, the second by
// OnNotify, in both cases only while no edit brace is open. OutputNotification consumes them, and
// a load or a save that clears the dirty state drops them.
constexpr ULONG kFlagOutputsChanged = 1;
constexpr ULONG kFlagNotifyPending = 2;
constexpr ULONG kDefaultRouting[8] = {1, 2, 4, 8, 16, 32, 64, 128};

// The older streams saved a layout code where the channel count now stands.
CAudioChannelConfig FormatOfLegacyCode(ULONG code)
{
    // The one-argument constructor takes a layout code, the two-argument one a channel count and a
    // speaker mask. So a saved 3 becomes layout code 11 and a saved 8 becomes layout code 9, while
    // an unlisted value such as 5 is taken as a plain count of 5 with no mask.
    switch (code) {
    case 1:
        return CAudioChannelConfig(1);
    case 2:
        return CAudioChannelConfig(2);
    case 3:
        return CAudioChannelConfig(11);
    case 4:
        return CAudioChannelConfig(5);
    case 6:
        return CAudioChannelConfig(6);
    case 7:
        return CAudioChannelConfig(7);
    case 8:
        return CAudioChannelConfig(9);
    default:
        return CAudioChannelConfig(code, 0);
    }
}

// The layout a bare output count stands for.
CAudioChannelConfig FormatOfCount(ULONG count)
{
    // Differs from the legacy table in what the number means: here 4 is four outputs and gives
    // layout code 5, and 3 has no layout of its own, so it falls to the default as three channels
    // with mask 0.
    switch (count) {
    case 1:
        return CAudioChannelConfig(1);
    case 2:
        return CAudioChannelConfig(2);
    case 4:
        return CAudioChannelConfig(5);
    case 6:
        return CAudioChannelConfig(6);
    case 7:
        return CAudioChannelConfig(7);
    case 8:
        return CAudioChannelConfig(9);
    default:
        return CAudioChannelConfig(count, 0);
    }
}

} // namespace

// ---- faces ---------------------------------------------------------------------

class CAudioTimeline::XKqAudioSource final : public MENestedFace<CAudioTimeline, IKQAudioSource> {
public:
    using MENestedFace::MENestedFace;
    STDMETHODIMP GetFormat(CAudioChannelConfig* layout) override
    {
        if (!layout)
            return E_POINTER;
        std::lock_guard hold(m_outer->GetMainLock());
        *layout = m_outer->m_outputFormat;
        return S_OK;
    }
    STDMETHODIMP SetFormat(const CAudioChannelConfig* layout) override
    {
        if (!layout)
            return E_POINTER;
        // The lock is not held here, because SetMixerConfiguration takes it itself and then
        // notifies others outside it. The answer is S_FALSE when the format is already in force.
        return m_outer->SetMixerConfiguration(*layout);
    }
    STDMETHODIMP IsAvailableAtRate(double) override { return S_OK; }
    STDMETHODIMP ConvertToRate(double) override { return E_NOTIMPL; }
    STDMETHODIMP IsWaveformAvailable() override { return E_NOTIMPL; }
    STDMETHODIMP GenerateWaveform() override { return E_NOTIMPL; }
    STDMETHODIMP ReadAudio(double, const tagKQTIME*, IKQAudio**) override { return E_NOTIMPL; }
    // Reports the extent of the clips on the tracks, in audio samples, and not a length of the
    // timeline itself.
    STDMETHODIMP GetSpan(tagKQTIMESPAN* span) override { return m_outer->SpanOfAllClips(span); }
    STDMETHODIMP GetAliases(IKQEnumGraphDataAliases**) override { return E_NOTIMPL; }
};

// Keeps one time warp for the timeline. The stored pointer is the object's IUnknown and carries
// its own reference, which is dropped on replacement here or in OnFinalRelease.
class CAudioTimeline::XMFTimeWarp final : public MENestedFace<CAudioTimeline, IMFTimeWarp> {
public:
    using MENestedFace::MENestedFace;
    STDMETHODIMP SetTimeWarp(IUnknown* warp) override
    {
        IUnknown* identity = nullptr;
        // The query both normalises the pointer to the object's identity and adds the reference
        // that m_pTimeWarp will own. A null argument leaves identity null, so passing null removes
        // the current warp.
        if (warp)
            warp->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
        std::lock_guard hold(m_outer->GetMainLock());
        if (m_outer->m_pTimeWarp)
            m_outer->m_pTimeWarp->Release();
        m_outer->m_pTimeWarp = identity;
        return S_OK;
    }
    STDMETHODIMP GetTimeWarp(REFIID riid, IUnknown** warp) override
    {
        if (!warp)
            return E_POINTER;
        *warp = nullptr;
        std::lock_guard hold(m_outer->GetMainLock());
        if (!m_outer->m_pTimeWarp)
            return S_FALSE;
        // Queried while the lock is held, so that a concurrent SetTimeWarp cannot release the
        // object between the check and the call. The caller gets its own reference.
        return m_outer->m_pTimeWarp->QueryInterface(riid, reinterpret_cast<void**>(warp));
    }
};

// The tracks' property changes, passed on to the timeline's own sinks.
class CAudioTimeline::XPropNotifSink final : public MENestedFace<CAudioTimeline, IPropertyNotifySink> {
public:
    using MENestedFace::MENestedFace;
    STDMETHODIMP OnChanged(DISPID dispid) override { return m_outer->FirePropertyChanged(dispid); }
    STDMETHODIMP OnRequestEdit(DISPID) override { return S_OK; }
};

// Listens for the project's sample rate, for which OnInitialize registers it. Messages with
// another name, no values, or a value that does not convert to a positive integer are ignored, and
// the answer is S_OK even then, so a bad message does not disturb the notifier.
class CAudioTimeline::XKqNotifySink final : public MENestedFace<CAudioTimeline, IKqNotifySink> {
public:
    using MENestedFace::MENestedFace;
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override
    {
        if (!name || std::wcscmp(name, KQPROP_ProjectAudioSampleRate) != 0 || count == 0 || !values)
            return S_OK;
        VARIANT rate;
        VariantInit(&rate);
        if (FAILED(VariantChangeType(&rate, const_cast<VARIANT*>(values), 0, VT_I4)) || rate.lVal <= 0)
            return S_OK;
        bool changed = false;
        {
            std::lock_guard hold(m_outer->GetMainLock());
            // Compared in whole hertz. With 44100 stored, a message of 48000 replaces it and
            // invalidates the nucleus; a repeated 48000 changes nothing and causes no rebuild.
            if (static_cast<LONG>(m_outer->m_dSampleRate) != rate.lVal) {
                m_outer->m_dSampleRate = rate.lVal;
                changed = true;
            }
        }
        // Called after the inner block has released the lock, since the invalidation leaves this
        // object's own data.
        if (changed)
            m_outer->OnInvalidateNucleus(0, nullptr);
        return S_OK;
    }
};

class CAudioTimeline::XConnPtContainer final : public MENestedFace<CAudioTimeline, IConnectionPointContainer> {
public:
    using MENestedFace::MENestedFace;
    // Both bodies stand after XPropNotifConnPt, because turning m_pxConnPt into an
    // IConnectionPoint pointer needs that class to be complete.
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override;
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;
};

// The one connection point of the timeline, for IPropertyNotifySink. It holds no list of its own:
// the sinks are in m_connections of the outer object, which FirePropertyChanged walks.
class CAudioTimeline::XPropNotifConnPt final : public MENestedFace<CAudioTimeline, IConnectionPoint> {
public:
    using MENestedFace::MENestedFace;
    STDMETHODIMP GetConnectionInterface(IID* iid) override
    {
        if (!iid)
            return E_POINTER;
        *iid = IID_IPropertyNotifySink;
        return S_OK;
    }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override
    {
        if (!container)
            return E_POINTER;
        *container = m_outer->m_pxConnPtContainer;
        (*container)->AddRef();
        return S_OK;
    }
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override { return m_outer->Advise(sink, cookie); }
    STDMETHODIMP Unadvise(DWORD cookie) override { return m_outer->Unadvise(cookie); }
    STDMETHODIMP EnumConnections(IEnumConnections** connections) override
    {
        if (!connections)
            return E_POINTER;
        // The lock is kept until the enumerator has been made. The entries copied into data carry
        // no extra reference, and Unadvise can remove and release a sink once the lock is free.
        std::lock_guard hold(m_outer->GetMainLock());
        std::vector<CONNECTDATA> data;
        for (const Connection& c : m_outer->m_connections)
            data.push_back({c.sink, c.cookie});
        return platform::CreateConnectionsEnum(data.data(), static_cast<ULONG>(data.size()), connections);
    }
};

STDMETHODIMP CAudioTimeline::XConnPtContainer::EnumConnectionPoints(IEnumConnectionPoints** points)
{
    if (!points)
        return E_POINTER;
    IConnectionPoint* only = m_outer->m_pxConnPt;
    return platform::CreateConnectionPointsEnum(&only, 1, points);
}

STDMETHODIMP CAudioTimeline::XConnPtContainer::FindConnectionPoint(REFIID iid, IConnectionPoint** point)
{
    if (!point)
        return E_POINTER;
    *point = nullptr;
    // Other interfaces are refused with CONNECT_E_NOCONNECTION and a null result, the standard
    // answer of a container that has no such point.
    if (iid != IID_IPropertyNotifySink)
        return CONNECT_E_NOCONNECTION;
    *point = m_outer->m_pxConnPt;
    (*point)->AddRef();
    return S_OK;
}

// The kind of selection the timeline provides.
constexpr const GUID& kAudioTimelineSelectionKind = KQSELTYPE_AudioTimeline;

// The timeline as the provider of what is selected on the mixer's strips.
class CAudioTimeline::XKQSelectionProvider final : public MENestedFace<CAudioTimeline, IKQSelectionProvider> {
public:
    using MENestedFace::MENestedFace;
    STDMETHODIMP GetSelectionKind(GUID* kind) override
    {
        if (!kind)
            return E_INVALIDARG;
        *kind = kAudioTimelineSelectionKind;
        return S_OK;
    }
    // A playing timeline keeps the current role.
    STDMETHODIMP AcceptActivation(IKQSelectionProvider*) override { return m_outer->m_bPlaying ? S_OK : S_FALSE; }
    // Activation only sets a flag, which IsEnabled reports back. It does not touch what is
    // selected on the strips.
    STDMETHODIMP OnActivated(IKQSelectionProvider*) override
    {
        m_outer->m_bSelectionEnabled = true;
        return S_OK;
    }
    STDMETHODIMP OnDeactivated(IKQSelectionProvider*) override
    {
        m_outer->m_bSelectionEnabled = false;
        return S_OK;
    }
    STDMETHODIMP GetHierarchy(void** hierarchy) override
    {
        // Goes through the outer QueryInterface, which answers with the XKQSelectionHierarchy face
        // and adds the caller's reference.
        return m_outer->QueryInterface(IID_IKQSelectionHierarchy, hierarchy);
    }
    STDMETHODIMP IsEnabled() override { return m_outer->m_bSelectionEnabled ? S_OK : S_FALSE; }
    STDMETHODIMP AdviseConsumer(IKQSelectionConsumer* consumer) override { return m_outer->SetSelectionSink(consumer); }
    STDMETHODIMP UnadviseConsumer(IKQSelectionConsumer* consumer) override
    {
        return m_outer->RemoveSelectionSink(consumer);
    }
    STDMETHODIMP HasSelection() override { return m_outer->HasSelection(); }
    STDMETHODIMP GetSelectedObjects(REFGUID flavour, int, REFGUID iid, ULONG* count, void** objects) override
    {
        return m_outer->GetSelectedObjects(flavour, iid, count, objects);
    }
};

class CAudioTimeline::XAudioAnimUpdate final : public MENestedFace<CAudioTimeline, IKQAnimUpdateSink> {
public:
    using MENestedFace::MENestedFace;
    STDMETHODIMP UpdateAnimation(ULONG state, double* time) override
    {
        if (!time)
            return E_POINTER;
        // The time is both input and output: UpdateMeters receives the caller's variable itself,
        // not a copy.
        return m_outer->UpdateMeters(state, *time);
    }
};

class CAudioTimeline::XPropTree final : public MENestedFace<CAudioTimeline, IKqPropertyTree> {
public:
    using MENestedFace::MENestedFace;
    STDMETHODIMP GetUserName(wchar_t* buffer, ULONG size) override { return m_outer->GetPropertyName(buffer, size); }
    STDMETHODIMP GetTreeData(tagKQPropTreeNode** root, ULONG flags) override
    {
        return m_outer->GetPropertyTree(root, flags);
    }
};

// The timeline animates nothing of its own: removing its animation succeeds
// and it is never animated.
class CAudioTimeline::XKqAnim final : public MENestedFace<CAudioTimeline, IKqAnim> {
public:
    using MENestedFace::MENestedFace;
    STDMETHODIMP SetKey(double, const DISPID*, const double*, ULONG, KQANIMMODE) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveKey(double, const DISPID*, ULONG, KQANIMMODE) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveAnimation(const DISPID*, ULONG) override { return S_OK; }
    STDMETHODIMP Eval(double, const DISPID*, double*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP NextKey(double, const DISPID*, ULONG, double*, KQANIMMODE) override { return E_NOTIMPL; }
    STDMETHODIMP PrevKey(double, const DISPID*, ULONG, double*, KQANIMMODE) override { return E_NOTIMPL; }
    STDMETHODIMP FirstKey(const DISPID*, ULONG, double*) override { return E_NOTIMPL; }
    STDMETHODIMP LastKey(const DISPID*, ULONG, double*) override { return E_NOTIMPL; }
    STDMETHODIMP GetState(double, const DISPID*, ULONG, ULONG*, KQANIMMODE) override { return E_NOTIMPL; }
    STDMETHODIMP SetKeyRecursive() override { return E_NOTIMPL; }
    STDMETHODIMP GetFCurve(const DISPID*, IUnknown**, ULONG, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetGlobalTimeSpan(double*, double*) override { return E_NOTIMPL; }
    STDMETHODIMP SetCurveType(const DISPID*, ULONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP IsAnimated(const DISPID*, ULONG) override { return S_FALSE; }
    STDMETHODIMP GetSource(DISPID, REFIID, void**, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP SetSource(DISPID, IKQMediaNode*) override { return E_NOTIMPL; }
};

// The timeline's place in the selection hierarchy, and the inspector's
// entries for what the strips select: an identifier of a selected object, and
// its description.
class CAudioTimeline::XKQSelectionHierarchy final : public MENestedFace<CAudioTimeline, IKQSelectionHierarchy> {
public:
    using MENestedFace::MENestedFace;
    STDMETHODIMP SetParent(IUnknown* parent) override { return m_outer->SetSelectionParent(parent); }
    STDMETHODIMP GetParent(IUnknown** parent, ULONG* reserved) override
    {
        if (reserved)
            *reserved = 0;
        return m_outer->GetSelectionParent(parent, nullptr);
    }
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved7() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved8() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved9() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved10() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved11() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved14() override { return E_NOTIMPL; }
    // Bridges the generic lookup to GetSelectionIdentifier. The optional arguments are passed as
    // null when absent. A null entry makes that call fail with E_INVALIDARG, so the write through
    // entry after a success cannot meet a null pointer. The flavour found stays in the local
    // variable and is not handed back through kind, which is const.
    STDMETHODIMP FindEntry(IUnknown* object, IUnknown** entry, const GUID* kind) override
    {
        if (entry)
            *entry = nullptr;
        GUID flavour{};
        IKQSelectionIdentifier* id = nullptr;
        const HRESULT hr = m_outer->GetSelectionIdentifier(object, entry ? &id : nullptr, kind ? &flavour : nullptr);
        if (SUCCEEDED(hr))
            *entry = id;
        return hr;
    }
    STDMETHODIMP GetEntryText(IUnknown* entry, int, const GUID*, BSTR* text) override
    {
        return m_outer->GetSelectionDescription(entry, text);
    }
};

class CAudioTimeline::XAudioSelectionProvider final : public MENestedFace<CAudioTimeline, IAudioSelectionProvider> {
public:
    using MENestedFace::MENestedFace;
    STDMETHODIMP SelectionChanged() override { return m_outer->AnnounceSelectionChange(); }
};

class CAudioTimeline::XKqAtVu final : public MENestedFace<CAudioTimeline, IKQAtVu> {
public:
    using MENestedFace::MENestedFace;
    STDMETHODIMP Advise(IKQAtVuNotifySink* sink) override { return m_outer->AddVuSink(sink); }
    STDMETHODIMP Unadvise(IKQAtVuNotifySink* sink) override { return m_outer->RemoveVuSink(sink); }
};

// ---- object ---------------------------------------------------------------------

CAudioTimeline::CAudioTimeline()
    : m_pxAudioSource(new XKqAudioSource(this)), m_pxTimeWarp(new XMFTimeWarp(this)),
      m_pxPropSink(new XPropNotifSink(this)), m_pxNotifySink(new XKqNotifySink(this)),
      m_pxConnPtContainer(new XConnPtContainer(this)), m_pxConnPt(new XPropNotifConnPt(this)),
      m_pxSelection(new XKQSelectionProvider(this)), m_pxAnimUpdate(new XAudioAnimUpdate(this)),
      m_pxPropTree(new XPropTree(this)), m_pxAnim(new XKqAnim(this)), m_pxHierarchy(new XKQSelectionHierarchy(this)),
      m_pxAudioSelection(new XAudioSelectionProvider(this)), m_pxAtVu(new XKqAtVu(this))
{
    // Without the text in the resources the timeline simply stays unnamed; GetPropertyName and
    // GetPropertyTree then show an empty string.
    wchar_t name[260] = {};
    if (LoadStringW(ModuleInstance(), IDS_AUDIO_MIXER, name, 260) > 0)
        SetName(name);
    ObjectCreated();
}

// Used by OnClone. The faces are made anew because each is tied to the object it serves. The
// format is copied into both the current and the saved value, so that a fresh clone does not count
// as having an edited format. Sinks, tracks and the control surface are not taken over here.
CAudioTimeline::CAudioTimeline(const CAudioTimeline& source)
    : CTLOper(source), m_pxAudioSource(new XKqAudioSource(this)), m_pxTimeWarp(new XMFTimeWarp(this)),
      m_pxPropSink(new XPropNotifSink(this)), m_pxNotifySink(new XKqNotifySink(this)),
      m_pxConnPtContainer(new XConnPtContainer(this)), m_pxConnPt(new XPropNotifConnPt(this)),
      m_pxSelection(new XKQSelectionProvider(this)), m_pxAnimUpdate(new XAudioAnimUpdate(this)),
      m_pxPropTree(new XPropTree(this)), m_pxAnim(new XKqAnim(this)), m_pxHierarchy(new XKQSelectionHierarchy(this)),
      m_pxAudioSelection(new XAudioSelectionProvider(this)), m_pxAtVu(new XKqAtVu(this)),
      m_outputFormat(source.m_outputFormat),
      m_savedFormat(source.m_outputFormat)
{
    SetName(source.GetName());
    ObjectCreated();
}

// Deletes the faces and nothing else. References to other objects were already given up in
// OnFinalRelease, which still needs m_pxNotifySink to unregister from the notifier, so the faces
// must outlive that call.
CAudioTimeline::~CAudioTimeline()
{
    delete m_pxAtVu;
    delete m_pxAudioSelection;
    delete m_pxHierarchy;
    delete m_pxAnim;
    delete m_pxPropTree;
    delete m_pxAnimUpdate;
    delete m_pxSelection;
    delete m_pxConnPt;
    delete m_pxConnPtContainer;
    delete m_pxNotifySink;
    delete m_pxPropSink;
    delete m_pxTimeWarp;
    delete m_pxAudioSource;
    ObjectDestroyed();
}

// Undoes the links to other objects while this one is still whole. Meters, surface and views are
// detached first, because the loop below then releases m_pMeterServer and m_pSurface. The notifier
// is unregistered with the same sink and key that OnInitialize registered. The base class comes
// last.
void CAudioTimeline::OnFinalRelease()
{
    RegisterMeters(false);
    ReleaseVuSinks();
    AttachSurface(false);
    LeaveViews();
    if (m_pNotifier) {
        m_pNotifier->Unregister(m_pxNotifySink, KQPROP_ProjectAudioSampleRate);
        m_pNotifier->Release();
        m_pNotifier = nullptr;
    }
    for (IUnknown** held :
         {&m_pSelectionSink, &m_pSelectionParent, &m_pPropertyRoot, &m_pSurface, &m_pTimeWarp, &m_pMeterServer})
        if (*held) {
            (*held)->Release();
            *held = nullptr;
        }
    // ClearTrack drops the references and gain arrays of each used entry. Entries from
    // m_ulTrackCount upwards hold nothing, as OnRemoveTrack blanks the slot it vacates.
    for (ULONG i = 0; i < m_ulTrackCount; ++i)
        ClearTrack(m_tracks[i]);
    m_ulTrackCount = 0;
    for (Connection& c : m_connections)
        c.sink->Release();
    m_connections.clear();
    CTLOper::OnFinalRelease();
}

// Finds the nested face for the interface and leaves unlisted ones to CTLOper. The strip view is a
// plain member, the other faces are separate objects. The result is stored as an IUnknown pointer,
// so a new face must have its interface at the same address as its IUnknown.
STDMETHODIMP CAudioTimeline::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    IUnknown* face = nullptr;
    if (riid == IID_IKQAudioSource)
        face = m_pxAudioSource;
    else if (riid == IID_IMFTimeWarp)
        face = m_pxTimeWarp;
    else if (riid == IID_IPropertyNotifySink)
        face = m_pxPropSink;
    else if (riid == IID_IKqNotifySink)
        face = m_pxNotifySink;
    else if (riid == IID_IConnectionPointContainer)
        face = m_pxConnPtContainer;
    else if (riid == IID_IKQSelectionProvider)
        face = m_pxSelection;
    else if (riid == IID_IKQAnimUpdateSink)
        face = m_pxAnimUpdate;
    else if (riid == IID_IKqPropertyTree)
        face = m_pxPropTree;
    else if (riid == IID_IKqAnim)
        face = m_pxAnim;
    else if (riid == IID_IKQSelectionHierarchy)
        face = m_pxHierarchy;
    else if (riid == IID_IAudioSelectionProvider)
        face = m_pxAudioSelection;
    else if (riid == IID_IKQAtVu)
        face = m_pxAtVu;
    else if (riid == IID_IAudioStripView)
        face = &m_xStripView;
    if (!face)
        return CTLOper::QueryInterface(riid, ppv);
    face->AddRef();
    *ppv = face;
    return S_OK;
}

// Must name the same class as CTLAudioNucleusOper::GetClassID, since this is what ties the
// timeline to its nucleus.
HRESULT CAudioTimeline::OnGetNucleusCLSID(GUID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_TLAudioNucleusOper;
    return S_OK;
}

// The whole time range is claimed, in step with OnGetWindowTime of the nucleus and with OnNotify,
// which widens changes to the same range.
HRESULT CAudioTimeline::OnGetRenderingTime(tagKQTIMESPAN* rendering)
{
    if (!rendering)
        return E_POINTER;
    *rendering = CKQTimeSpan::Days;
    return S_OK;
}

// Sets up rate, notifier, format, tables and meter server, in that order, and a second call after
// success returns S_OK at once. m_bInitialised is set only near the end, so a call that failed
// earlier can be repeated.
HRESULT CAudioTimeline::OnInitialize(void* data)
{
    HRESULT hr = CTLOper::OnInitialize(data);
    if (FAILED(hr))
        return hr;
    std::lock_guard hold(GetMainLock());
    if (m_bInitialised)
        return S_OK;
    VARIANT value;
    VariantInit(&value);
    hr = KQContentGetProperty(KQPROP_ProjectAudioSampleRate, &value);
    if (FAILED(hr))
        return hr;
    VARIANT rate;
    VariantInit(&rate);
    // A property that is absent, does not convert to a double or is not positive leaves the rate
    // the member already has. Only an outright failure of the read ends the initialisation.
    if (hr == S_OK && SUCCEEDED(VariantChangeType(&rate, &value, 0, VT_R8)) && rate.dblVal > 0)
        m_dSampleRate = rate.dblVal;
    VariantClear(&value);

    // The test keeps a repeated call from registering the sink a second time when an earlier
    // attempt got past this point and failed later, for example at the meter server.
    if (!m_pNotifier) {
        hr = KQQueryGenericObject(CLSID_KqNotifier, IID_IKQNotifier, reinterpret_cast<void**>(&m_pNotifier));
        if (FAILED(hr))
            return hr;
        if (!m_pNotifier)
            return E_NOINTERFACE;
        hr = m_pNotifier->Register(m_pxNotifySink, KQPROP_ProjectAudioSampleRate, nullptr);
        if (FAILED(hr))
            return hr;
    }

    // A timeline that already has a format, such as a clone, keeps it. Otherwise the project's
    // layout code decides, and layout code 2 stands in when the property is missing or not a
    // number. The saved format is set as well, so that taking the default is not seen as an edit
    // by OnIsDirty.
    if (m_outputFormat == CAudioChannelConfig()) {
        LONG code = 2;
        VariantInit(&value);
        if (KQContentGetProperty(kMixerConfigurationName, &value) == S_OK) {
            VARIANT number;
            VariantInit(&number);
            if (SUCCEEDED(VariantChangeType(&number, &value, 0, VT_I4)))
                code = number.lVal;
        }
        VariantClear(&value);
        m_outputFormat = CAudioChannelConfig(static_cast<int>(code));
        m_savedFormat = m_outputFormat;
    }
    // The timeline's expressions name a mix (class 3) of the module's timeline class.
    m_exprType = tagKQExprType{};
    m_exprType.ulMode = 1;
    m_exprType.ulClass = 3;
    m_exprType.idType = CLSID_AudioTimeline;
    ClearOutputs();
    for (TimelineTrack& entry : m_tracks)
        entry = TimelineTrack{};
    // Has to follow the steps above, because the meters are sized from the final sample rate and
    // channel count.
    m_levels.Init(static_cast<ULONG>(m_dSampleRate), m_outputFormat.m_channels);

    hr = KQCoCreateInstance(kMeterServer, IID_IKQAnimUpdateServer, reinterpret_cast<void**>(&m_pMeterServer));
    if (FAILED(hr))
        return hr;
    // A control surface is optional; none is installed on most systems.
    KQCoCreateInstance(kControlSurface, kControlSurfaceFace, reinterpret_cast<void**>(&m_pSurface));
    // Set before the surface is attached, so that the timeline already counts as initialised while
    // AttachSurface runs.
    m_bInitialised = true;
    if (m_pSurface)
        AttachSurface(true);
    return S_OK;
}

// Resets the outputs to their defaults and gives each a distinct strip identifier counting down
// from the top: output 0 gets 0x0FFFFFFF, output 1 gets 0x0FFFFFFE and output 7 gets 0x0FFFFFF8.
void CAudioTimeline::ClearOutputs()
{
    for (ULONG i = 0; i < kMaxTimelineOutputs; ++i) {
        m_outputs[i] = TimelineOutput{};
        m_outputs[i].stripId = 0x0FFFFFFF - i;
    }
}

// Gives up what an entry owns: three references and the gain arrays, which must therefore come
// from new[]. The final assignment also wipes the cookie, so a caller that still has to unadvise
// must copy it first, as OnRemoveTrack does.
void CAudioTimeline::ClearTrack(TimelineTrack& entry)
{
    if (entry.request)
        entry.request->Release();
    if (entry.data)
        entry.data->Release();
    if (entry.identity)
        entry.identity->Release();
    for (auto& row : entry.gains)
        for (float*& gains : row) {
            delete[] gains;
            gains = nullptr;
        }
    entry = TimelineTrack{};
}

// Refreshes one entry's format and routing from its strip; both callers hold the main lock. A
// track without the mix interface, or one whose block cannot be read, keeps the values the entry
// had.
void CAudioTimeline::ReadMixInfo(TimelineTrack& entry)
{
    platform::ComPtr<IAudioStripMixInfo> info;
    if (!entry.identity || FAILED(entry.identity->QueryInterface(IID_IAudioStripMixInfo, info.put_void())) || !info)
        return;
    // The strip learns the mix's format before its block is read, so that the routing is read with
    // the current format in force. SetMixerConfiguration relies on this when it runs through the
    // tracks again.
    info->SetOutputFormat(&m_outputFormat);
    TrackRoutingBlock block{};
    if (SUCCEEDED(info->GetRoutingBlock(&block))) {
        entry.format = block.postPan;
        std::copy(std::begin(block.masks), std::end(block.masks), entry.routing);
    }
}

// Records the track in m_tracks, then lets the base class insert it, then connects to its property
// changes. New entries go to the end of the table; index is used by the base class alone. A full
// table is answered with E_OUTOFMEMORY, and a track without IKQRequestData is refused before
// anything is stored.
HRESULT CAudioTimeline::OnInsertTrack(ULONG index, IUnknown* track)
{
    if (!track)
        return E_POINTER;
    HRESULT hr = S_OK;
    {
        std::lock_guard hold(GetMainLock());
        if (m_ulTrackCount >= kMaxTimelineTracks)
            return E_OUTOFMEMORY;
        IKQRequestData* request = nullptr;
        hr = track->QueryInterface(IID_IKQRequestData, reinterpret_cast<void**>(&request));
        if (FAILED(hr))
            return hr;
        TimelineTrack& entry = m_tracks[m_ulTrackCount];
        entry = TimelineTrack{};
        track->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&entry.identity));
        // The reference from the query moves into the entry and is dropped by ClearTrack. The
        // count is raised only after the entry is filled in.
        entry.request = request;
        ReadMixInfo(entry);
        ++m_ulTrackCount;
    }
    hr = CTLOper::OnInsertTrack(index, track);
    if (SUCCEEDED(hr)) {
        DWORD cookie = 0;
        // Advising calls into the track, so it happens without the lock. The table may have
        // shifted meanwhile, which is why the entry is searched for again rather than reached by
        // its old position. Cookie 0 marks an entry that is not yet connected.
        if (SUCCEEDED(CKQConnectionPointHelper::AdviseConnection(*track, m_pxPropSink, cookie))) {
            std::lock_guard hold(GetMainLock());
            for (ULONG i = 0; i < m_ulTrackCount; ++i)
                if (m_tracks[i].request && m_tracks[i].cookie == 0) {
                    platform::ComPtr<IUnknown> identity;
                    track->QueryInterface(IID_IUnknown, identity.put_void());
                    // COM guarantees that an object answers the IUnknown query with the same
                    // pointer each time, so comparing these pointers tells whether two interfaces
                    // belong to one track.
                    if (m_tracks[i].identity == identity.get())
                        m_tracks[i].cookie = cookie;
                }
        }
        // The track was not there when the play event went round, so it is given one of its own to
        // join a timeline that is already playing.
        if (m_bPlaying) {
            platform::ComPtr<IKQGenericEvent> events;
            if (SUCCEEDED(track->QueryInterface(IID_IKQGenericEvent, events.put_void())) && events)
                events->HandleEvent(KQEVENT_AudioPlay, nullptr);
        }
        CKQNotifierHelper().PropertyChanged(kTrackAddedName, track);
    }
    // DISPID -1 is DISPID_UNKNOWN and stands for a change not tied to one property. It is sent
    // even if the base class refused the track.
    FirePropertyChanged(-1);
    return hr;
}

// Takes the track out of the table under the lock, then disconnects and announces it outside the
// lock, and finally lets the base class remove it. The base class is called for an unknown track
// too, so its result is what the caller sees.
HRESULT CAudioTimeline::OnRemoveTrack(IUnknown* track)
{
    if (!track)
        return E_POINTER;
    platform::ComPtr<IUnknown> identity;
    track->QueryInterface(IID_IUnknown, identity.put_void());
    DWORD cookie = 0;
    bool found = false;
    {
        std::lock_guard hold(GetMainLock());
        for (ULONG i = 0; i < m_ulTrackCount; ++i) {
            if (m_tracks[i].identity != identity.get())
                continue;
            // Saved before ClearTrack wipes the entry; the connection itself is ended further
            // down, once the lock is free.
            cookie = m_tracks[i].cookie;
            ClearTrack(m_tracks[i]);
            // Closes the gap so that the used entries stay contiguous. Removing B from A, B, C
            // moves C into slot 1 and blanks slot 2. The copy moves the raw pointers, so the old
            // slot is overwritten without releasing; calling ClearTrack on it would release what
            // slot j - 1 now owns.
            for (ULONG j = i + 1; j < m_ulTrackCount; ++j) {
                m_tracks[j - 1] = m_tracks[j];
                m_tracks[j] = TimelineTrack{};
            }
            --m_ulTrackCount;
            found = true;
            break;
        }
    }
    if (cookie)
        CKQConnectionPointHelper::UnadviseConnection(*track, cookie);
    if (found)
        CKQNotifierHelper().PropertyChanged(kTrackRemovedName, track);
    const HRESULT hr = CTLOper::OnRemoveTrack(track);
    FirePropertyChanged(-1);
    return hr;
}

// Changes the output format, makes the strips recompute their routing and tells the surroundings.
// An equal format returns S_FALSE with no notification. The lock is taken in two short blocks, so
// that the edit brace and the notifications run without it.
HRESULT CAudioTimeline::SetMixerConfiguration(const CAudioChannelConfig& format)
{
    {
        std::lock_guard hold(GetMainLock());
        if (format == m_outputFormat)
            return S_FALSE;
    }
    // While this brace is open OnNotify does not set the pending flag, so the timeline's own dirty
    // notification below is not counted as another change to announce.
    OnOpenEditBrace(0x80000000);
    {
        std::lock_guard hold(GetMainLock());
        m_outputFormat = format;
        for (ULONG i = 0; i < m_ulTrackCount; ++i)
            ReadMixInfo(m_tracks[i]);
    }
    FirePropertyChanged(-1);
    tagKQGRAPHNOTIFICATION notification{};
    KQGraphNotificationInit(&notification, CKQTimeSpan::Days, KQNOTIFY_DIRTY);
    notification.dwFlags |= 0x80000018;
    OnPropagateNotification(&notification);
    OnCloseEditBrace();
    // Comes after the new format is stored and the brace is closed, so whatever adapts to the
    // output count sees the finished state.
    OutputCountChanged();
    CKQNotifierHelper().PropertyChanged(kMixerInputChangeName, static_cast<IUnknown*>(nullptr));
    return S_OK;
}

float CAudioTimeline::GetOutputLevel(ULONG index) const
{
    std::lock_guard hold(GetMainLock());
    // Both limits are needed: the format's channel count can exceed the table or fall short of it.
    // With two channels, index 2 answers 0.0 even though the table has a slot there.
    return index < m_outputFormat.m_channels && index < kMaxTimelineOutputs ? m_outputs[index].level : 0.0f;
}

LONG CAudioTimeline::GetOutputMute(ULONG index) const
{
    std::lock_guard hold(GetMainLock());
    return index < m_outputFormat.m_channels && index < kMaxTimelineOutputs ? m_outputs[index].mute : 0;
}

// fromSurface tells where the change began. A change that came from the surface is not sent back
// to it, which would otherwise echo the fader's own movement.
HRESULT CAudioTimeline::SetOutputLevel(ULONG index, float db, BOOL fromSurface)
{
    // A change made in the mixer reaches the output's surface strips first.
    if (!fromSurface && index < kMaxTimelineOutputs && m_connectors[index].IsConnected())
        m_connectors[index].SetGain(db, KQSURFACE_CALLER_TIMELINE);
    std::lock_guard hold(GetMainLock());
    if (index >= m_outputFormat.m_channels || index >= kMaxTimelineOutputs)
        return E_INVALIDARG;
    // An equal value is accepted with S_OK but leaves no trace. A real change outside an edit
    // brace raises the flag that lets OutputNotification compare the outputs; inside a brace the
    // value is stored without the flag.
    if (m_outputs[index].level != db) {
        m_outputs[index].level = db;
        ULONG braces = 0;
        if (SUCCEEDED(OnGetNumEditBraces(&braces)) && braces == 0)
            m_ulChangeFlags |= kFlagOutputsChanged;
    }
    return S_OK;
}

// Follows the same path as SetOutputLevel. The value is stored as given and compared as a number,
// while the surface and the stream receive it reduced to TRUE or FALSE.
HRESULT CAudioTimeline::SetOutputMute(ULONG index, LONG mute, BOOL fromSurface)
{
    if (!fromSurface && index < kMaxTimelineOutputs && m_connectors[index].IsConnected())
        m_connectors[index].SetMute(mute ? TRUE : FALSE, KQSURFACE_CALLER_TIMELINE);
    std::lock_guard hold(GetMainLock());
    if (index >= m_outputFormat.m_channels || index >= kMaxTimelineOutputs)
        return E_INVALIDARG;
    if (m_outputs[index].mute != mute) {
        m_outputs[index].mute = mute;
        ULONG braces = 0;
        if (SUCCEEDED(OnGetNumEditBraces(&braces)) && braces == 0)
            m_ulChangeFlags |= kFlagOutputsChanged;
    }
    return S_OK;
}

HRESULT CAudioTimeline::GetHwParameter(KQHWPARAM* param)
{
    if (!param || !param->value)
        return E_INVALIDARG;
    std::lock_guard hold(GetMainLock());
    // The identifier is split in two: the upper 16 bits choose the parameter and the lower 16 bits
    // the output. The format and channel parameters do not look at the lower part.
    const ULONG kind = param->id & 0xFFFF0000;
    const ULONG output = param->id & 0xFFFF;
    switch (kind) {
    case KQHWPARAM_FORMAT:
        if (param->type != 3)
            return E_INVALIDARG;
        *static_cast<LONG*>(param->value) = m_outputFormat.GetTrackFormat();
        return S_OK;
    case KQHWPARAM_CHANNELS:
        // The caller's type decides how many bytes are written: 2 writes a SHORT and 3 a 32-bit
        // value. Another type is refused, since the size of the caller's buffer would be unknown.
        if (param->type == 2)
            *static_cast<SHORT*>(param->value) = static_cast<SHORT>(m_outputFormat.m_channels);
        else if (param->type == 3)
            *static_cast<ULONG*>(param->value) = m_outputFormat.m_channels;
        else
            return E_INVALIDARG;
        return S_OK;
    case KQHWPARAM_LEVEL:
    case KQHWPARAM_MUTE:
        if (output >= m_outputFormat.m_channels || output >= kMaxTimelineOutputs)
            return E_INVALIDARG;
        if (kind == KQHWPARAM_LEVEL)
            std::memcpy(param->value, &m_outputs[output].level, sizeof(float));
        else
            *static_cast<LONG*>(param->value) = m_outputs[output].mute;
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

HRESULT CAudioTimeline::SetHwParameter(const KQHWPARAM* param)
{
    if (!param || !param->value)
        return E_INVALIDARG;
    // The mask leaves out bit 0x00800000, so an identifier with that bit set selects the same
    // parameter as one without it. GetHwParameter keeps the bit and treats the two as different.
    const ULONG kind = param->id & 0xFF7F0000;
    const ULONG output = param->id & 0xFFFF;
    switch (kind) {
    case KQHWPARAM_FORMAT: {
        const LONG code = *static_cast<const LONG*>(param->value);
        // Layout codes 1 to 18 are accepted. Setting the format already in force gives S_FALSE
        // inside, which is turned into S_OK for this caller.
        if (code < 1 || code > 18)
            return E_INVALIDARG;
        const HRESULT hr = SetMixerConfiguration(CAudioChannelConfig(static_cast<int>(code)));
        return FAILED(hr) ? hr : S_OK;
    }
    case KQHWPARAM_CHANNELS: {
        ULONG count = 0;
        // Passing through USHORT keeps a negative SHORT from being sign-extended. A value of -1
        // becomes 65535 and is refused by the range check that follows.
        if (param->type == 2)
            count = static_cast<USHORT>(*static_cast<const SHORT*>(param->value));
        else if (param->type == 3)
            count = *static_cast<const ULONG*>(param->value);
        else
            return E_INVALIDARG;
        if (count < 1 || count > kMaxTimelineOutputs)
            return E_INVALIDARG;
        const HRESULT hr = SetMixerConfiguration(FormatOfCount(count));
        return FAILED(hr) ? hr : S_OK;
    }
    case KQHWPARAM_LEVEL:
    case KQHWPARAM_MUTE: {
        // The value goes straight into the table: the surface is not told and no change flag is
        // set, unlike in SetOutputLevel and SetOutputMute. A later OnIsDirty still notices it,
        // because it compares the values themselves.
        std::lock_guard hold(GetMainLock());
        if (output >= m_outputFormat.m_channels || output >= kMaxTimelineOutputs)
            return E_NOINTERFACE;
        if (kind == KQHWPARAM_LEVEL)
            std::memcpy(&m_outputs[output].level, param->value, sizeof(float));
        else
            m_outputs[output].mute = *static_cast<const LONG*>(param->value);
        return S_OK;
    }
    default:
        return E_INVALIDARG;
    }
}

// Keeps the interface obtained from the query, not the pointer passed in. That reference belongs
// to m_connections until Unadvise or OnFinalRelease drops it.
HRESULT CAudioTimeline::Advise(IUnknown* sink, DWORD* cookie)
{
    if (!sink || !cookie)
        return E_POINTER;
    *cookie = 0;
    IPropertyNotifySink* typed = nullptr;
    if (FAILED(sink->QueryInterface(IID_IPropertyNotifySink, reinterpret_cast<void**>(&typed))) || !typed)
        return CONNECT_E_CANNOTCONNECT;
    std::lock_guard hold(GetMainLock());
    *cookie = m_nextCookie++;
    m_connections.push_back({*cookie, typed});
    return S_OK;
}

HRESULT CAudioTimeline::Unadvise(DWORD cookie)
{
    IPropertyNotifySink* sink = nullptr;
    {
        std::lock_guard hold(GetMainLock());
        const auto it = std::find_if(m_connections.begin(), m_connections.end(),
                                     [cookie](const Connection& c) { return c.cookie == cookie; });
        if (it == m_connections.end())
            return CONNECT_E_NOCONNECTION;
        sink = it->sink;
        m_connections.erase(it);
    }
    // Released after the lock, since the last release may run the sink's destructor, which could
    // call back into the timeline.
    sink->Release();
    return S_OK;
}

// Works on a copy of the list in which each sink holds an extra reference. A sink may therefore
// unadvise itself or another one from within OnChanged without upsetting the loop; one removed
// that way is still told this once, and its object lives until its turn is over.
HRESULT CAudioTimeline::FirePropertyChanged(DISPID dispid)
{
    std::vector<IPropertyNotifySink*> sinks;
    {
        std::lock_guard hold(GetMainLock());
        for (const Connection& c : m_connections) {
            c.sink->AddRef();
            sinks.push_back(c.sink);
        }
    }
    // Every sink is told; the first failure is the answer.
    HRESULT result = S_OK;
    for (IPropertyNotifySink* sink : sinks) {
        const HRESULT hr = sink->OnChanged(dispid);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
        sink->Release();
    }
    return result;
}

void CAudioTimeline::SendDirtyNotification()
{
    tagKQGRAPHNOTIFICATION notification{};
    KQGraphNotificationInit(&notification, CKQTimeSpan::Days, KQNOTIFY_DIRTY);
    // The low byte 0x18 contains bit 8, the one OnNotify tests. Should the notification come back
    // there with no brace open, it would be recorded as a new pending change.
    notification.dwFlags |= 0x80000018;
    Notify(Identity(), &notification);
}

// Decides whether anything is worth announcing. Outputs are compared with the values last
// announced, so a level moved from 0 to -3 and back to 0 in between sends nothing, unless a
// notification from below is pending.
void CAudioTimeline::OutputNotification()
{
    bool changed = false;
    {
        std::lock_guard hold(GetMainLock());
        // The loop runs through to the end even after a difference is found, so that the notified
        // values of every changed output are brought up to date.
        if (m_ulChangeFlags & kFlagOutputsChanged)
            for (TimelineOutput& output : m_outputs)
                if (output.level != output.notifiedLevel || output.mute != output.notifiedMute) {
                    output.notifiedLevel = output.level;
                    output.notifiedMute = output.mute;
                    changed = true;
                }
        if (m_ulChangeFlags & kFlagNotifyPending)
            changed = true;
        // Cleared under the lock before the notification goes out, so a change arriving during the
        // sending sets a fresh flag and is not lost.
        m_ulChangeFlags = 0;
    }
    if (changed)
        SendDirtyNotification();
}

// Play sets the state first and registers for meter updates only if MetersWanted says so; stop
// withdraws them in either case. Both then go on to MEOper like other events. m_bPlaying is also
// read by OnInsertTrack and by the selection provider.
HRESULT CAudioTimeline::OnHandleEvent(REFGUID event, void* context)
{
    if (event == KQEVENT_AudioPlay) {
        m_bPlaying = true;
        if (MetersWanted())
            RegisterMeters(true);
    } else if (event == KQEVENT_AudioStop) {
        m_bPlaying = false;
        RegisterMeters(false);
    } else if (event == KQEVENT_AudioOutputsChanged) {
        OnOpenEditBrace(1);
        const HRESULT hr = MEOper::OnHandleEvent(event, context);
        // Announced inside the brace, so that the timeline's own dirty
        // notification is not taken for a new pending change.
        OutputNotification();
        OnCloseEditBrace();
        return hr;
    }
    return MEOper::OnHandleEvent(event, context);
}

// Filters what comes up from the tracks. Notifications in kSwallowed and those of alias trackers
// end here with S_OK, and the rest are passed to CTLOper, with a non-empty span widened first.
HRESULT CAudioTimeline::OnNotify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification)
{
    if (!notification)
        return E_POINTER;
    for (const GUID& kind : kSwallowed)
        if (notification->idNotification == kind)
            return S_OK;
    // The alias trackers' own notifications change nothing of the mix.
    if (notification->idDataType == KQNOTIFYSOURCE_AliasTracker)
        return S_OK;
    if (notification->idNotification == KQNOTIFY_DIRTY && (notification->dwFlags & 8)) {
        ULONG braces = 0;
        // Inside a brace the change already belongs to an edit in progress and is not recorded.
        // The brace count is asked for before the lock is taken.
        if (SUCCEEDED(OnGetNumEditBraces(&braces)) && braces == 0) {
            std::lock_guard hold(GetMainLock());
            m_ulChangeFlags |= kFlagNotifyPending;
        }
    }
    // A change in one part of a track is reported as touching the whole time range, the same one
    // OnGetRenderingTime claims. An empty span stays empty.
    if (CKQTimeSpan(notification->tsSpan).IsNotEmpty())
        notification->tsSpan = CKQTimeSpan::Days;
    return CTLOper::OnNotify(sender, notification);
}

// S_OK means dirty and S_FALSE clean, as in IPersistStream. The timeline's own format and outputs
// are compared with the last saved values, and only if they agree is the base class asked.
HRESULT CAudioTimeline::OnIsDirty()
{
    {
        std::lock_guard hold(GetMainLock());
        if (!(m_outputFormat == m_savedFormat))
            return S_OK;
        for (const TimelineOutput& output : m_outputs)
            if (output.level != output.savedLevel || output.mute != output.savedMute)
                return S_OK;
    }
    return CTLOper::OnIsDirty();
}

HRESULT CAudioTimeline::OnClone(REFIID riid, IUnknown** out)
{
    return CloneAs<CAudioTimeline>(riid, out);
}

// Writes, inside one chunk, the base class's data, the channel count, mute and level for each slot
// of the output table, and last the speaker mask. OnLoad reads in the same order. The number of
// output pairs does not depend on the channel count, so a stereo mix still writes the full table.
HRESULT CAudioTimeline::OnSave(IStream* stream, BOOL clearDirty)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper helper(stream);
    HRESULT hr = helper.ChunkWriteOpen(KQCHUNK_ATLO, KQVERSION_TIMELINE_MASK);
    if (FAILED(hr))
        return hr;
    hr = CTLOper::OnSave(stream, clearDirty);
    std::lock_guard hold(GetMainLock());
    if (SUCCEEDED(hr))
        hr = helper.PutUInt32(m_outputFormat.m_channels);
    for (ULONG i = 0; SUCCEEDED(hr) && i < kMaxTimelineOutputs; ++i) {
        hr = helper.PutBool(m_outputs[i].mute ? TRUE : FALSE);
        if (SUCCEEDED(hr))
            hr = helper.PutFloat(m_outputs[i].level);
    }
    if (SUCCEEDED(hr))
        hr = helper.PutUInt32(m_outputFormat.m_mask);
    if (SUCCEEDED(hr))
        hr = helper.ChunkWriteClose();
    // The saved values follow only when the whole write succeeded and the caller wants the dirty
    // state cleared. After saving a copy without that, OnIsDirty still compares with the earlier
    // save.
    if (SUCCEEDED(hr) && clearDirty) {
        m_savedFormat = m_outputFormat;
        for (TimelineOutput& output : m_outputs) {
            output.savedLevel = output.level;
            output.savedMute = output.mute;
        }
        m_ulChangeFlags = 0;
    }
    return hr;
}

// Reads what OnSave writes and two older forms. Below KQVERSION_TIMELINE_CODE there is only the
// base class's data. From there up to KQVERSION_TIMELINE_MASK the first number is a layout code
// and no mask follows. From the mask version on it is a channel count completed by the mask.
HRESULT CAudioTimeline::OnLoad(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper helper(stream);
    ULONG version = 0;
    HRESULT hr = helper.ChunkReadOpen(KQCHUNK_ATLO, &version);
    if (FAILED(hr))
        return hr;
    hr = CTLOper::OnLoad(stream);
    if (FAILED(hr))
        return hr;
    std::lock_guard hold(GetMainLock());
    if (version >= KQVERSION_TIMELINE_CODE) {
        ULONG count = 0;
        HRESULT read = helper.GetUInt32(&count);
        // The mix has eight outputs; a larger count is not a stream this
        // system wrote, and nothing of it is taken.
        if (SUCCEEDED(read) && count > kMaxTimelineOutputs) {
            helper.ChunkReadClose();
            return E_INVALIDARG;
        }
        // Reading fills a copy that starts from the current outputs. If the stream fails at output
        // 5, outputs 0 to 4 take the loaded values and 5 to 7 keep what they had.
        TimelineOutput outputs[kMaxTimelineOutputs];
        std::copy(std::begin(m_outputs), std::end(m_outputs), outputs);
        // An error inside the output block ends reading there and keeps what was read.
        for (ULONG i = 0; SUCCEEDED(read) && i < kMaxTimelineOutputs; ++i) {
            BOOL mute = FALSE;
            float level = 0.0f;
            read = helper.GetBool(&mute);
            if (SUCCEEDED(read))
                read = helper.GetFloat(&level);
            if (FAILED(read))
                break;
            // Current, saved and notified values are set together, so that a loaded output is
            // neither dirty nor due for announcement.
            outputs[i].mute = outputs[i].savedMute = outputs[i].notifiedMute = mute ? 1 : 0;
            outputs[i].level = outputs[i].savedLevel = outputs[i].notifiedLevel = level;
        }
        std::copy(std::begin(outputs), std::end(outputs), m_outputs);
        CAudioChannelConfig format = m_outputFormat;
        if (SUCCEEDED(read) && version >= KQVERSION_TIMELINE_MASK) {
            ULONG mask = 0;
            read = helper.GetUInt32(&mask);
            if (SUCCEEDED(read))
                format = CAudioChannelConfig(count, mask);
        } else if (SUCCEEDED(read)) {
            // For example, an older stream holding 3 here gives layout code 11, not three
            // channels.
            format = FormatOfLegacyCode(count);
        }
        if (SUCCEEDED(read)) {
            const bool recount = format.m_channels != m_outputFormat.m_channels;
            m_outputFormat = format;
            m_savedFormat = format;
            // Called only when the number of channels differs; a new layout with the same count
            // needs no change in the set of outputs.
            if (recount)
                OutputCountChanged();
        }
    }
    m_ulChangeFlags = 0;
    return helper.ChunkReadClose();
}

// Joins the spans of the clips on every track into one and expresses it in audio samples at the
// project rate. Tracks or clips that cannot be read are passed over. Clips at 0 to 2 s and 5 to 6
// s give 0 to 6 s, which at 48000 Hz is samples 0 to 288000.
HRESULT CAudioTimeline::SpanOfAllClips(tagKQTIMESPAN* span)
{
    if (!span)
        return E_POINTER;
    // Brings the tracks up to date first, since the clip spans are read right after.
    OnSynchronize();
    CKQTimeSpan all;
    bool any = false;
    ULONG tracks = 0;
    OnGetNumTracks(&tracks);
    for (ULONG t = 0; t < tracks; ++t) {
        platform::ComPtr<IMFTrack> track;
        if (FAILED(OnGetTrack(t, IID_IMFTrack, reinterpret_cast<IUnknown**>(track.put()))) || !track)
            continue;
        ULONG clips = 0;
        track->GetNumClips(&clips);
        for (ULONG c = 0; c < clips; ++c) {
            platform::ComPtr<IUnknown> clip;
            if (FAILED(track->GetClip(c, IID_IUnknown, clip.put())) || !clip)
                continue;
            tagKQTIMESPAN clipSpan{};
            if (FAILED(track->GetClipSpan(clip.get(), &clipSpan)))
                continue;
            const CKQTimeSpan one(clipSpan);
            if (one.IsEmpty())
                continue;
            // The first usable span is taken as it is, so that the initial value of all does not
            // enter the union. If none is found the answer is the empty span, still with S_OK.
            all = any ? (all | one) : one;
            any = true;
        }
    }
    CKQTimeSpan result(KQTF_AUDIO_SAMPLES, any ? all : CKQTimeSpan::Empty, m_dSampleRate);
    *span = result;
    return S_OK;
}

// ---- selection ----

namespace {

// Two flavours give the object itself and one its innermost effect.
constexpr const GUID& kFlavourObject = KQSELECTION_KIND_HIERARCHY;
// {57020D0E-BBD1-11D4-B771-00902776CFC8}
const GUID kFlavourObjectToo = {0x57020D0E, 0xBBD1, 0x11D4, {0xB7, 0x71, 0x00, 0x90, 0x27, 0x76, 0xCF, 0xC8}};
constexpr const GUID& kFlavourEffect = KQSELECTION_KIND_EFFECT;

// Turns a selected object into the form asked for. Object flavours are a plain query on the
// object, the effect flavour digs for the innermost effect, and other flavours are left to the
// library.
HRESULT ConvertSelected(IUnknown* object, REFGUID flavour, REFIID iid, void** out)
{
    if (flavour == kFlavourObject || flavour == kFlavourObjectToo)
        return object->QueryInterface(iid, out);
    if (flavour == kFlavourEffect)
        return KQGetInnerMostEffect(object, false, iid, out);
    return KQGetSelectionFlavor(object, flavour, iid, out);
}

} // namespace

HRESULT CAudioTimeline::HasSelection()
{
    std::lock_guard hold(GetMainLock());
    for (ULONG t = 0; t < m_ulTrackCount; ++t) {
        platform::ComPtr<IAudioStripSelection> selection;
        if (m_tracks[t].identity &&
            SUCCEEDED(m_tracks[t].identity->QueryInterface(IID_IAudioStripSelection, selection.put_void())) &&
            selection && selection->GetSelectionCount() > 0)
            return S_OK;
    }
    return S_FALSE;
}

HRESULT CAudioTimeline::SetSelectionSink(IUnknown* sink)
{
    if (!sink)
        return E_INVALIDARG;
    std::lock_guard hold(GetMainLock());
    // One sink at a time: the present one must be removed before another is accepted, even if it
    // is the same.
    if (m_pSelectionSink)
        return E_UNEXPECTED;
    m_pSelectionSink = sink;
    sink->AddRef();
    return S_OK;
}

HRESULT CAudioTimeline::RemoveSelectionSink(IUnknown* sink)
{
    if (!sink)
        return E_INVALIDARG;
    std::lock_guard hold(GetMainLock());
    // The raw pointers are compared, so the caller must pass the same interface pointer it gave to
    // SetSelectionSink. A pointer that does not match is ignored with S_OK.
    if (m_pSelectionSink == sink) {
        m_pSelectionSink->Release();
        m_pSelectionSink = nullptr;
    }
    return S_OK;
}

// Collects the strips' selected objects under the lock, converts them outside it and returns them
// in an array from CoTaskMemAlloc. The caller releases the objects and frees the array. With
// nothing selected, or nothing convertible, the answer is S_FALSE with count 0 and a null array.
HRESULT CAudioTimeline::GetSelectedObjects(REFGUID flavour, REFIID iid, ULONG* count, void** objects)
{
    if (!count || !objects)
        return E_POINTER;
    if (flavour != kFlavourObject && flavour != kFlavourObjectToo && flavour != kFlavourEffect &&
        flavour != KQSELFLAVOR_Host && flavour != KQSELFLAVOR_InnerMost)
        return KQ_E_FLAVOR_NOT_AVAILABLE;
    *count = 0;
    *objects = nullptr;
    std::vector<IUnknown*> selected;
    HRESULT hr = S_OK;
    {
        std::lock_guard hold(GetMainLock());
        for (ULONG t = 0; t < m_ulTrackCount && SUCCEEDED(hr); ++t) {
            platform::ComPtr<IAudioStripSelection> selection;
            if (!m_tracks[t].identity ||
                FAILED(m_tracks[t].identity->QueryInterface(IID_IAudioStripSelection, selection.put_void())) ||
                !selection)
                continue;
            const HRESULT n = selection->GetSelectionCount();
            if (FAILED(n)) {
                hr = n;
                break;
            }
            if (n == 0)
                continue;
            std::vector<IUnknown*> items(static_cast<std::size_t>(n), nullptr);
            hr = selection->GetSelection(items.data(), static_cast<ULONG>(n));
            // Done before the result of GetSelection is acted on, so that objects delivered by a
            // call that then failed are still released with the others.
            for (IUnknown* item : items)
                if (item)
                    selected.push_back(item);
        }
    }
    auto releaseSelected = [&selected] {
        for (IUnknown* item : selected)
            item->Release();
    };
    if (FAILED(hr)) {
        releaseSelected();
        return hr;
    }
    if (selected.empty())
        return S_FALSE;
    auto** array = static_cast<IUnknown**>(CoTaskMemAlloc(selected.size() * sizeof(IUnknown*)));
    if (!array) {
        releaseSelected();
        return E_OUTOFMEMORY;
    }
    // The array has room for every selected object, but the converted ones are packed at its
    // front. With three selected and one lacking the form, count is 2 and the answer is
    // KQ_S_SELECTION_PARTIAL.
    ULONG converted = 0;
    HRESULT failure = S_OK;
    for (IUnknown* item : selected) {
        void* face = nullptr;
        const HRESULT one = ConvertSelected(item, flavour, iid, &face);
        if (SUCCEEDED(one) && face)
            array[converted++] = static_cast<IUnknown*>(face);
        else if (FAILED(one) && one != E_NOINTERFACE && one != KQ_E_FLAVOR_NOT_AVAILABLE && SUCCEEDED(failure))
            failure = one;
    }
    releaseSelected();
    // An object without the asked form is left out; any other failure fails
    // the whole answer, and what was converted is released, not handed out.
    if (FAILED(failure)) {
        for (ULONG i = 0; i < converted; ++i)
            array[i]->Release();
        CoTaskMemFree(array);
        return failure == E_OUTOFMEMORY ? E_OUTOFMEMORY : E_UNEXPECTED;
    }
    if (converted == 0) {
        CoTaskMemFree(array);
        return S_FALSE;
    }
    *count = converted;
    *objects = array;
    return converted == selected.size() ? S_OK : KQ_S_SELECTION_PARTIAL;
}

// ---- property tree ----

HRESULT CAudioTimeline::GetPropertyName(wchar_t* buffer, ULONG length)
{
    if (!buffer)
        return length == 0 ? S_OK : E_POINTER;
    if (length == 0)
        return S_OK;
    std::lock_guard hold(GetMainLock());
    const wchar_t* name = GetName() ? static_cast<const wchar_t*>(GetName()) : L"";
    // A name longer than the buffer is cut to fit rather than refused. A null buffer is an error
    // only when the caller claims it has a length.
    platform::CopyTextToField(name, buffer, length, platform::FieldFit::Cut);
    return S_OK;
}

// Fills in the parts of the node that flags asks for and creates the node only if the caller
// brought none. Either bit of 0x140 asks for the tracks as well, and the same flags go to each
// track, so the request carries on down the tree.
HRESULT CAudioTimeline::GetPropertyTree(tagKQPropTreeNode** node, ULONG flags)
{
    if (!node)
        return E_POINTER;
    CKqPropertyTreeNode root(node);
    if (!*node && FAILED(root.Init(nullptr, nullptr, -1, nullptr, 0, nullptr)))
        return E_OUTOFMEMORY;
    if (flags & 0x1)
        root.SetPropertyName(L"Container");
    if (flags & 0x2)
        root.SetUserName(GetName() ? static_cast<const wchar_t*>(GetName()) : L"");
    if (flags & 0x4)
        root.SetDISPID(2035);
    if (flags & 0x8)
        root.SetValue(Identity());
    if (flags & 0x10)
        root.SetAnimationState(0);
    if (!(flags & 0x140))
        return S_OK;
    std::vector<IUnknown*> tracks;
    {
        std::lock_guard hold(GetMainLock());
        for (ULONG t = 0; t < m_ulTrackCount; ++t)
            if (m_tracks[t].identity) {
                // The references keep the tracks alive after the lock is released, as the calls
                // for their trees run outside it.
                m_tracks[t].identity->AddRef();
                tracks.push_back(m_tracks[t].identity);
            }
    }
    HRESULT hr = S_OK;
    // After a failure the loop goes on without asking for more trees, because the remaining tracks
    // still have to be released. The first failure stays in hr and is returned.
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        platform::ComPtr<IKqPropertyTree> tree;
        if (SUCCEEDED(hr))
            hr = tracks[t]->QueryInterface(IID_IKqPropertyTree, tree.put_void());
        tagKQPropTreeNode* child = nullptr;
        if (SUCCEEDED(hr))
            hr = tree->GetTreeData(&child, flags);
        if (SUCCEEDED(hr) && child) {
            wchar_t name[32];
            // Numbered from 0 in table order, so the first track appears as "Audio Track 0".
            std::swprintf(name, std::size(name), L"Audio Track %d", static_cast<int>(t));
            CKqPropertyTreeNode(&child).SetPropertyName(name);
            hr = root.AddChild(child);
        }
        // The local hold on the child is given up whether or not it was added to the root, so a
        // failed AddChild does not leak it.
        if (child)
            KqReleasePropTreeNode(child);
        tracks[t]->Release();
    }
    return hr;
}

// ---- nucleus ---------------------------------------------------------------------

CTLAudioNucleusOper::CTLAudioNucleusOper()
{
    ObjectCreated();
}

CTLAudioNucleusOper::CTLAudioNucleusOper(const CTLAudioNucleusOper& source) : CTLNucleusOper(source)
{
    ObjectCreated();
}

CTLAudioNucleusOper::~CTLAudioNucleusOper()
{
    ObjectDestroyed();
}

STDMETHODIMP CTLAudioNucleusOper::GetClassID(CLSID* id)
{
    if (!id)
        return E_POINTER;
    *id = CLSID_TLAudioNucleusOper;
    return S_OK;
}

HRESULT CTLAudioNucleusOper::OnClone(REFIID riid, IUnknown** out)
{
    return CloneAs<CTLAudioNucleusOper>(riid, out);
}

// Every request window covers the whole range, matching OnGetRenderingTime of the timeline.
HRESULT CTLAudioNucleusOper::OnGetWindowTime(tagKQTIMESPAN* window)
{
    if (!window)
        return E_POINTER;
    *window = CKQTimeSpan::Days;
    return S_OK;
}

} // namespace sonvar

namespace sonvar {

// ---- selection identifiers and the selection hierarchy ---------------------------

CAudioSelectionIdentifier::CAudioSelectionIdentifier(IUnknown* object, ULONG track) : m_object(object), m_track(track)
{
    if (m_object)
        m_object->AddRef();
}

CAudioSelectionIdentifier::~CAudioSelectionIdentifier()
{
    if (m_object)
        m_object->Release();
}

STDMETHODIMP CAudioSelectionIdentifier::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // The type identifier doubles as a private interface that yields the class itself, which
    // GetSelectionDescription uses to reach TrackIndex. Another object's identifier does not
    // answer to it, and so is recognised as foreign.
    if (riid == IID_IKQSelectionIdentifier) {
        *ppv = static_cast<IKQSelectionIdentifier*>(this);
    } else if (riid == KQSELID_AudioTimeline) {
        // The timeline finds its own identifiers by their type.
        *ppv = this;
    } else {
        return CKQCOMObject::QueryInterface(riid, ppv);
    }
    AddRef();
    return S_OK;
}

HRESULT CAudioSelectionIdentifier::IsSame(IUnknown* other) const
{
    if (!other)
        return E_INVALIDARG;
    platform::ComPtr<IKQSelectionIdentifier> face;
    other->QueryInterface(IID_IKQSelectionIdentifier, face.put_void());
    // Sameness is that of the identifier, not of the object it stands for. Two lookups of one
    // object create two identifiers, and comparing them gives S_FALSE.
    return face.get() == static_cast<const IKQSelectionIdentifier*>(this) ? S_OK : S_FALSE;
}

HRESULT CAudioSelectionIdentifier::IsKindOf(REFGUID type) const
{
    return type == KQSELID_AudioTimeline ? S_OK : S_FALSE;
}

HRESULT CAudioSelectionIdentifier::GetObject(REFIID riid, void** out) const
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_object)
        return E_FAIL;
    // The query goes through the object's identity, so asking for IUnknown gives the pointer by
    // which COM objects are compared.
    platform::ComPtr<IUnknown> identity;
    if (FAILED(m_object->QueryInterface(IID_IUnknown, identity.put_void())) || !identity)
        return E_FAIL;
    return identity->QueryInterface(riid, out);
}

HRESULT CAudioTimeline::AnnounceSelectionChange()
{
    platform::ComPtr<IKQSelectionConsumer> sink;
    {
        std::lock_guard hold(GetMainLock());
        // The consumer is fetched under the lock, with a reference of its own, and called after
        // it. The sink may then remove itself or ask for the selection during the call.
        if (m_pSelectionSink)
            m_pSelectionSink->QueryInterface(IID_IKQSelectionConsumer, sink.put_void());
    }
    if (!sink)
        return S_OK;
    return sink->OnSelectionChanged(m_pxSelection, 0, nullptr);
}

// A parent can be set or cleared but not exchanged directly: a second one is refused with
// E_UNEXPECTED until null has been passed. Giving the present value again, including null when
// there is none, returns S_FALSE.
HRESULT CAudioTimeline::SetSelectionParent(IUnknown* parent)
{
    platform::ComPtr<IKQSelectionConsumer> sink;
    {
        std::lock_guard hold(GetMainLock());
        if (parent == m_pSelectionParent)
            return S_FALSE;
        if (parent && m_pSelectionParent)
            return E_UNEXPECTED;
        const bool cleared = m_pSelectionParent && !parent;
        if (m_pSelectionParent)
            m_pSelectionParent->Release();
        m_pSelectionParent = parent;
        if (parent)
            parent->AddRef();
        // Only the step from a parent to none tells the consumer that the provider is detached.
        // The call itself waits until the lock is free.
        if (cleared && m_pSelectionSink)
            m_pSelectionSink->QueryInterface(IID_IKQSelectionConsumer, sink.put_void());
    }
    if (sink)
        sink->OnProviderDetached(m_pxSelection);
    return S_OK;
}

HRESULT CAudioTimeline::GetSelectionParent(IUnknown** parent, IUnknown** second)
{
    if (!parent)
        return E_POINTER;
    if (second)
        *second = nullptr;
    std::lock_guard hold(GetMainLock());
    *parent = m_pSelectionParent;
    if (!m_pSelectionParent)
        return S_FALSE;
    m_pSelectionParent->AddRef();
    return S_OK;
}

namespace {

// The selected objects of each track, in track order, each with a reference.
std::vector<std::vector<IUnknown*>> SelectedByTrack(const std::vector<platform::ComPtr<IUnknown>>& tracks)
{
    // The outer list has a slot for each track, left empty when nothing is selected there, so that
    // its index is also the track index stored in the identifier. The caller must release the
    // objects.
    std::vector<std::vector<IUnknown*>> selected(tracks.size());
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        platform::ComPtr<IAudioStripSelection> selection;
        if (!tracks[t] || FAILED(tracks[t]->QueryInterface(IID_IAudioStripSelection, selection.put_void())) ||
            !selection)
            continue;
        const HRESULT n = selection->GetSelectionCount();
        if (n <= 0)
            continue;
        std::vector<IUnknown*> items(static_cast<std::size_t>(n), nullptr);
        selection->GetSelection(items.data(), static_cast<ULONG>(n));
        for (IUnknown* item : items)
            if (item)
                selected[t].push_back(item);
    }
    return selected;
}

platform::ComPtr<IUnknown> IdentityOf(IUnknown* object)
{
    platform::ComPtr<IUnknown> identity;
    if (object)
        object->QueryInterface(IID_IUnknown, identity.put_void());
    return identity;
}

// Whether `object` is what `selected` stands for in `flavour`.
bool StandsFor(IUnknown* selected, REFGUID flavour, IUnknown* object)
{
    // The form is asked for as IUnknown, so object has to be an identity pointer too, as
    // IdentityOf returns; another interface of the same object might not compare equal.
    platform::ComPtr<IUnknown> form;
    if (FAILED(ConvertSelected(selected, flavour, IID_IUnknown, form.put_void())) || !form)
        return false;
    return form.get() == object;
}

} // namespace

// Searches the selected objects in track order for one that object stands for, and wraps the
// selected object itself, not the form passed in. An object that is not found gives E_INVALIDARG.
HRESULT CAudioTimeline::GetSelectionIdentifier(IUnknown* object, IKQSelectionIdentifier** id, GUID* flavour)
{
    if (!object || !id)
        return E_INVALIDARG;
    *id = nullptr;
    const platform::ComPtr<IUnknown> wanted = IdentityOf(object);
    std::vector<platform::ComPtr<IUnknown>> tracks;
    {
        std::lock_guard hold(GetMainLock());
        // The copies hold references, so the strips can be questioned after the lock is released.
        for (ULONG t = 0; t < m_ulTrackCount; ++t)
            tracks.emplace_back(m_tracks[t].identity);
    }
    std::vector<std::vector<IUnknown*>> selected = SelectedByTrack(tracks);
    // Tried in this order and the first match wins. An object that is its own innermost effect is
    // therefore reported with the object flavour.
    const GUID* const forms[] = {&kFlavourObject, &kFlavourEffect, &KQSELFLAVOR_InnerMost, &KQSELFLAVOR_Host};
    // Also serves as the mark for still searching: the outer loop goes on while hr has this value
    // and stops at a find or when memory runs out.
    HRESULT hr = E_INVALIDARG;
    for (std::size_t t = 0; t < selected.size() && hr == E_INVALIDARG; ++t)
        for (IUnknown* item : selected[t]) {
            const platform::ComPtr<IUnknown> itself = IdentityOf(item);
            if (!itself)
                break;
            const GUID* matched = nullptr;
            for (const GUID* form : forms)
                if (StandsFor(item, *form, wanted.get())) {
                    matched = form;
                    break;
                }
            if (!matched)
                continue;
            auto* made = new (std::nothrow) CAudioSelectionIdentifier(item, static_cast<ULONG>(t));
            if (!made) {
                hr = E_OUTOFMEMORY;
                break;
            }
            *id = made;
            if (flavour)
                *flavour = *matched;
            hr = S_OK;
            break;
        }
    // SelectedByTrack added these references. The identifier took its own in its constructor and
    // is not affected.
    for (auto& items : selected)
        for (IUnknown* item : items)
            item->Release();
    return hr;
}

// Builds the inspector's title from an identifier that GetSelectionIdentifier made: the object's
// name and the strip's name are put into a text from the resources. The caller frees the result
// with SysFreeString.
HRESULT CAudioTimeline::GetSelectionDescription(IUnknown* id, BSTR* text)
{
    if (!text || !id)
        return E_INVALIDARG;
    *text = nullptr;
    CAudioSelectionIdentifier* own = nullptr;
    if (FAILED(id->QueryInterface(KQSELID_AudioTimeline, reinterpret_cast<void**>(&own))) || !own)
        return E_INVALIDARG;
    // The false adopts the reference that the query above added, so it is released once on each
    // way out.
    platform::ComPtr<IUnknown> held(static_cast<IKQSelectionIdentifier*>(own), false);
    platform::ComPtr<IUnknown> object;
    if (FAILED(own->GetObject(IID_IUnknown, object.put_void())) || !object)
        return E_INVALIDARG;

    wchar_t objectName[65] = {};
    platform::ComPtr<IKQComponentHierarchy> hierarchy;
    // A component hierarchy names itself through the short name of its root; other objects are
    // asked for their node name. If no name is found, the text stays empty and the title is still
    // built.
    if (SUCCEEDED(object->QueryInterface(IID_IKQComponentHierarchy, hierarchy.put_void())) && hierarchy) {
        tagKQComponent root{};
        CKQVariant value;
        if (SUCCEEDED(hierarchy->GetRootComponent(&root)) &&
            SUCCEEDED(hierarchy->GetComponentAttribute(root, KQATTR_ShortName, value)) &&
            value.GetType() == VT_BSTR && value.Get().bstrVal)
            platform::CopyTextToField(value.Get().bstrVal, objectName, platform::FieldFit::Cut);
    } else {
        KQNodeGetName(object.get(), objectName, 64);
    }

    platform::ComPtr<IUnknown> track;
    {
        std::lock_guard hold(GetMainLock());
        // Tracks may have been removed since the identifier was made. An index past the end leaves
        // track null, which is answered with E_UNEXPECTED below.
        if (own->TrackIndex() < m_ulTrackCount)
            track = platform::ComPtr<IUnknown>(m_tracks[own->TrackIndex()].identity);
    }
    platform::ComPtr<IAudioStripSelection> selection;
    if (!track || FAILED(track->QueryInterface(IID_IAudioStripSelection, selection.put_void())) || !selection)
        return E_UNEXPECTED;
    wchar_t stripName[65] = {};
    platform::ComPtr<IKQHwStripControl> strip;
    if (SUCCEEDED(track->QueryInterface(IID_IKQHwStripControl, strip.put_void())) && strip)
        strip->GetName(64, stripName, KQSTRIP_CALLER_TIMELINE);

    wchar_t format[64] = {};
    LoadStringW(ModuleInstance(), IDS_INSPECTOR_TITLE, format, 64);
    // The table's text has two "%s" places: the object, then the strip.
    std::wstring line(format);
    // Fills the places from left to right. A text such as "%s on %s" with the names Pan and Voice
    // becomes "Pan on Voice". A text with fewer places takes the names it has room for.
    for (const wchar_t* part : {static_cast<const wchar_t*>(objectName), static_cast<const wchar_t*>(stripName)}) {
        const std::size_t at = line.find(L"%s");
        if (at == std::wstring::npos)
            break;
        line.replace(at, 2, part);
    }
    *text = SysAllocString(line.c_str());
    return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT CAudioTimeline::SetPropertyRoot(IUnknown* root)
{
    std::lock_guard hold(GetMainLock());
    // The new root gets its reference before the old one is released, so that setting the same
    // root again cannot destroy it in between. Null removes the root.
    if (root)
        root->AddRef();
    if (m_pPropertyRoot)
        m_pPropertyRoot->Release();
    m_pPropertyRoot = root;
    return S_OK;
}

HRESULT CAudioTimeline::GetPropertyRoot(REFIID riid, void** root)
{
    if (!root)
        return E_POINTER;
    *root = nullptr;
    std::lock_guard hold(GetMainLock());
    if (!m_pPropertyRoot)
        return S_FALSE;
    // Queried under the lock so that SetPropertyRoot cannot release the object during the call.
    // With no root set, the caller gets S_FALSE and a null pointer.
    return m_pPropertyRoot->QueryInterface(riid, root);
}

} // namespace sonvar
