// The audio mixer of a sequence: a timeline operator whose tracks are audio
// tracks and whose output is their mix into up to eight output channels, each
// with a level in decibels and a mute. This side keeps the output layout, the
// table of tracks with their routing, the saved output settings, the hardware
// parameter queries and the events; the small nucleus operator sits inside.
#pragma once

#include "level_history.h"
#include "operator_factory.h"
#include "views/surface_connector.h"

#include <sonvar/audio_graph.h>
#include <sonvar/audio_source.h>
#include <sonvar/audio_track.h>
#include <sonvar/audio_views.h>
#include <sonvar/channel_config.h>

#include <corbel/com_object.h>
#include <corbel/kq_anim.h>
#include <corbel/notifier.h>
#include <corbel/desktop_accessors.h>
#include <corbel/selection_consumer.h>
#include <corbel/selection_helpers.h>
#include <pendra/expression.h>
#include <pendra/tl_opers.h>
#include <platform/connection_points.h>

#include <cstddef>
#include <vector>

class QObject;

namespace sonvar {

class CMixerView;

// What shows the timeline's output levels, called on the thread of the Qt
// object it was attached with (the GUI thread for a window).
class TimelineLevelView {
public:
    virtual ~TimelineLevelView() = default;
    // Eight levels in dB, -145 for no signal or no measurement.
    virtual void ShowLevels(ULONG channels, const float* db) = 0;
};

constexpr float kNoMeterLevel = -145.0f;

constexpr ULONG KQCHUNK_ATLO = 0x41544C4F;          // "ATLO"
constexpr ULONG KQVERSION_TIMELINE_CODE = 0x30313031; // the output count was a layout code
constexpr ULONG KQVERSION_TIMELINE_MASK = 0x30313032; // a channel count and a speaker mask

constexpr ULONG kMaxTimelineTracks = 64;
constexpr ULONG kMaxTimelineOutputs = 8;

// {479F0440-AD03-11D5-B79D-00902776CFC8}: what the mixer's strips select
DEFINE_GUID(KQSELTYPE_AudioTimeline, 0x479F0440, 0xAD03, 0x11D5, 0xB7, 0x9D, 0x00, 0x90, 0x27, 0x76, 0xCF, 0xC8);
// Some objects of a selection could not be handed out in the asked form.
constexpr HRESULT KQ_S_SELECTION_PARTIAL = static_cast<HRESULT>(0x562E0004);

// A hardware parameter as the outputs' controllers pass it.
struct KQHWPARAM {
    ULONG cbSize;
    ULONG reserved;
    ULONG id;       // the kind in the upper word, an output index in the lower
    USHORT type;    // 2: 16-bit value, 3: 32-bit value
    USHORT padding;
    ULONG reserved2[2];
    void* value;
};
static_assert(offsetof(KQHWPARAM, id) == 8 && offsetof(KQHWPARAM, type) == 12 && offsetof(KQHWPARAM, value) == 24);

constexpr ULONG KQHWPARAM_FORMAT = 0x100000;
constexpr ULONG KQHWPARAM_CHANNELS = 0xA0000;
constexpr ULONG KQHWPARAM_LEVEL = 0x60000;
constexpr ULONG KQHWPARAM_MUTE = 0x70000;

struct TimelineOutput {
    ULONG stripId = 0;
    float level = 0.0f;
    float appliedGain = 0.0f;
    float savedLevel = 0.0f;
    float notifiedLevel = 0.0f;
    LONG mute = 0;
    LONG savedMute = 0;
    LONG notifiedMute = 0;
};

struct TimelineTrack {
    LONGLONG boundaries[64] = {};
    float* gains[8][8] = {}; // [track channel][output]
    ULONG boundaryCount = 0;
    LONG solo = 0;
    IUnknown* identity = nullptr;
    IKQRequestData* request = nullptr;
    IUnknown* data = nullptr;
    CAudioChannelConfig format;
    ULONG routing[8] = {};
    DWORD cookie = 0;
};

// {C8F94F9B-9070-48E5-965D-A2D6F47A4753}: the kind of the timeline's selection identifiers
DEFINE_GUID(KQSELID_AudioTimeline, 0xC8F94F9B, 0x9070, 0x48E5, 0x96, 0x5D, 0xA2, 0xD6, 0xF4, 0x7A, 0x47, 0x53);

// An object selected on a strip, as the timeline names it to the inspector:
// the object (with a reference) and the track it was found on. Asked for its
// kind's identifier it answers itself.
class CAudioSelectionIdentifier final : public CKQCOMObject, public IKQSelectionIdentifier {
public:
    CAudioSelectionIdentifier(IUnknown* object, ULONG track);
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQCOMObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQCOMObject::Release(); }
    // S_OK for this identifier, S_FALSE for any other.
    HRESULT IsSame(IUnknown* other) const;
    HRESULT IsKindOf(REFGUID type) const;
    // The object asked for `riid`; E_FAIL without one.
    HRESULT GetObject(REFIID riid, void** out) const;
    ULONG TrackIndex() const { return m_track; }

private:
    ~CAudioSelectionIdentifier() override;
    IUnknown* m_object;
    ULONG m_track;
};

class CAudioTimeline : public CTLOper {
public:
    CAudioTimeline();
    CAudioTimeline(const CAudioTimeline& source);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    HRESULT OnInitialize(void* data) override;
    HRESULT OnGetNucleusCLSID(GUID* clsid) override;
    HRESULT OnInsertTrack(ULONG index, IUnknown* track) override;
    HRESULT OnRemoveTrack(IUnknown* track) override;
    HRESULT OnNotify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification) override;
    HRESULT OnHandleEvent(REFGUID event, void* context) override;
    HRESULT OnGetRenderingTime(tagKQTIMESPAN* rendering) override;
    HRESULT OnIsDirty() override;
    HRESULT OnClone(REFIID riid, IUnknown** out) override;
    HRESULT OnLoad(IStream* stream) override;
    HRESULT OnSave(IStream* stream, BOOL clearDirty) override;
    // The mix of all tracks over the asked span, and the streaming set-up.
    HRESULT OnRequestObject(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;
    HRESULT OnRequest(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;
    // The timeline's expression over the part of the span every track
    // answers alike, with each track's layout taken from what it answered.
    HRESULT OnRequestExpr(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;
    HRESULT OnRenderData(const CKQTimeSpan& span) override;
    // One content over the timeline: the mix settings and every track's aliases.
    HRESULT OnGetOutputAliases(IUnknown* port, const CKQSpan& span, IKQEnumGraphDataAliases** out) override;

    // The mixer configuration: S_FALSE when it is already the current one.
    HRESULT SetMixerConfiguration(const CAudioChannelConfig& format);
    const CAudioChannelConfig& OutputFormat() const { return m_outputFormat; }
    double SampleRate() const { return m_dSampleRate; }
    const wchar_t* DisplayName() const { return GetName(); }

    // The outputs as strips and surface connectors use them.
    float GetOutputLevel(ULONG index) const;
    LONG GetOutputMute(ULONG index) const;
    HRESULT SetOutputLevel(ULONG index, float db, BOOL fromSurface);
    HRESULT SetOutputMute(ULONG index, LONG mute, BOOL fromSurface);
    const TimelineOutput& Output(ULONG index) const { return m_outputs[index]; }
    // The output layout: {channel count, speaker mask}.
    HRESULT GetOutputConfig(int out[2]) const;

    // The mixer view of the output strips, made through the strip-view face;
    // a view attaches itself to the timeline it shows and leaves as it goes.
    void SetMixerView(CMixerView* view);
    CMixerView* MixerView() const;
    // The control-surface connector of output `index` (below 8).
    CATExtSurfaceConnector& Connector(ULONG index) { return m_connectors[index]; }
    // With a control surface the connectors of the current outputs are
    // connected and the others disconnected; without one all are.
    void AttachSurface(bool attach);

    HRESULT GetHwParameter(KQHWPARAM* param);
    HRESULT SetHwParameter(const KQHWPARAM* param);

    ULONG TrackCount() const { return m_ulTrackCount; }
    const TimelineTrack& Track(ULONG index) const { return m_tracks[index]; }
    bool Playing() const { return m_bPlaying; }
    bool StreamingPrepared() const { return m_bStreaming; }
    const LevelHistory& Levels() const { return m_levels; }
    ULONG ChangeFlags() const { return m_ulChangeFlags; }

    // The selected objects of all tracks in the asked form: S_FALSE and a null
    // array when none is left, KQ_S_SELECTION_PARTIAL when some were left out.
    HRESULT GetSelectedObjects(REFGUID flavour, REFIID iid, ULONG* count, void** objects);
    HRESULT HasSelection();
    // The property inspector's tree: "Container" with one child per track.
    HRESULT GetPropertyName(wchar_t* buffer, ULONG length);
    HRESULT GetPropertyTree(tagKQPropTreeNode** node, ULONG flags);
    HRESULT SetSelectionSink(IUnknown* sink);
    HRESULT RemoveSelectionSink(IUnknown* sink);
    // The sink hears that the selection changed.
    HRESULT AnnounceSelectionChange();
    // One parent at a time: S_FALSE for the current one, E_UNEXPECTED for a
    // second; clearing it tells the sink that the provider was detached.
    HRESULT SetSelectionParent(IUnknown* parent);
    HRESULT GetSelectionParent(IUnknown** parent, IUnknown** second);
    // An identifier of `object` when a strip has it selected (as itself, its
    // innermost effect or one of its flavours), with the flavour matched.
    HRESULT GetSelectionIdentifier(IUnknown* object, IKQSelectionIdentifier** id, GUID* flavour);
    // "|object| on strip track" for an identifier this timeline made.
    HRESULT GetSelectionDescription(IUnknown* id, BSTR* text);
    // The property inspector's root, kept as given.
    HRESULT SetPropertyRoot(IUnknown* root);
    HRESULT GetPropertyRoot(REFIID riid, void** root);

    // The output view: `view` is called through `context`, whose thread it
    // lives on; a context that goes away drops the updates still queued.
    void SetLevelView(TimelineLevelView* view, QObject* context);
    // The sinks told of the output levels; one entry per sink.
    HRESULT AddVuSink(IUnknown* sink);
    HRESULT RemoveVuSink(IUnknown* sink);
    std::size_t VuSinkCount() const { return m_vuSinks.size(); }
    // Reads the output levels at `time` and hands them to the view and the sinks.
    HRESULT UpdateMeters(ULONG flags, double time);

    // The sinks advised on the timeline's own property connection point.
    HRESULT FirePropertyChanged(DISPID dispid);

protected:
    ~CAudioTimeline() override;
    void OnFinalRelease() override;

private:
    class XKqAudioSource;
    class XMFTimeWarp;
    class XPropNotifSink;
    class XKqNotifySink;
    class XConnPtContainer;
    class XPropNotifConnPt;
    class XKQSelectionProvider;
    class XAudioAnimUpdate;
    class XPropTree;
    class XKqAnim;
    class XKQSelectionHierarchy;
    class XAudioSelectionProvider;
    class XKqAtVu;
    class XKqAudioStripView final : public IAudioStripView {
    public:
        explicit XKqAudioStripView(CAudioTimeline* outer) : m_outer(outer) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP CreateStripView(HWND parent, HWND* out) override;
        STDMETHODIMP DestroyStripView() override;
        STDMETHODIMP UpdateAtTime(double, ULONG) override { return S_OK; }

    private:
        CAudioTimeline* m_outer;
    };
    // Whether anything shows the meters' levels.
    bool MetersWanted() const;
    // The outputs changed their count: the mixer view and the connectors follow.
    void OutputCountChanged();
    // The meters' levels for the mixer view's strips, on the view's thread.
    void ShowMixerLevels(ULONG channels, const float* db);
    // The mixer view and the output monitors are let go.
    void LeaveViews();

    void ClearOutputs();
    void ClearTrack(TimelineTrack& entry);
    void ReadMixInfo(TimelineTrack& entry);
    void SendDirtyNotification();
    void OutputNotification();
    HRESULT SpanOfAllClips(tagKQTIMESPAN* span);
    HRESULT Advise(IUnknown* sink, DWORD* cookie);
    HRESULT Unadvise(DWORD cookie);
    void PrepareStreaming();
    void EndStreaming();
    HRESULT PullTracks(LONGLONG start, LONGLONG length, const tagKQGRAPHPARAM& asked,
                       std::vector<std::vector<float>>* buffers);
    HRESULT MixBlocks(LONGLONG start, LONGLONG length, LONGLONG offset, std::vector<std::vector<float>>* buffers,
                      float* const* outputs);

    XKqAudioSource* m_pxAudioSource;
    XMFTimeWarp* m_pxTimeWarp;
    XPropNotifSink* m_pxPropSink;
    XKqNotifySink* m_pxNotifySink;
    XConnPtContainer* m_pxConnPtContainer;
    XPropNotifConnPt* m_pxConnPt;
    XKQSelectionProvider* m_pxSelection;
    XAudioAnimUpdate* m_pxAnimUpdate;
    XPropTree* m_pxPropTree;
    XKqAnim* m_pxAnim;
    XKQSelectionHierarchy* m_pxHierarchy;
    XAudioSelectionProvider* m_pxAudioSelection;
    XKqAtVu* m_pxAtVu;
    IUnknown* m_pSelectionParent = nullptr;
    IUnknown* m_pPropertyRoot = nullptr;
    XKqAudioStripView m_xStripView{this};
    CMixerView* m_pMixerView = nullptr;
    CATExtSurfaceConnector m_connectors[kMaxTimelineOutputs];
    bool m_bSurfaceAttached = false;
    TimelineLevelView* m_pLevelView = nullptr;
    QObject* m_pLevelContext = nullptr;
    bool m_bMeterRegistered = false;
    HRESULT RegisterMeters(bool on);
    void ReleaseVuSinks();
    std::vector<IKQAtVuNotifySink*> m_vuSinks; // one reference each
    bool m_bSelectionEnabled = false;
    IUnknown* m_pSelectionSink = nullptr;

    CAudioChannelConfig m_outputFormat;
    CAudioChannelConfig m_savedFormat;
    TimelineOutput m_outputs[kMaxTimelineOutputs];
    ULONG m_ulTrackCount = 0;
    TimelineTrack m_tracks[kMaxTimelineTracks];
    double m_dSampleRate = 48000.0;
    tagKQExprType m_exprType{};
    IKQNotifier* m_pNotifier = nullptr;
    IUnknown* m_pTimeWarp = nullptr;
    IUnknown* m_pMeterServer = nullptr;
    IUnknown* m_pSurface = nullptr;
    bool m_bPlaying = false;
    bool m_bStreaming = false;
    bool m_bSoloActive = false;
    LevelHistory m_levels;
    bool m_bInitialised = false;
    ULONG m_ulChangeFlags = 0; // 1: output settings changed, 2: a notification is pending
    struct Connection {
        DWORD cookie;
        IPropertyNotifySink* sink;
    };
    std::vector<Connection> m_connections;
    DWORD m_nextCookie = 1;
};

class CAudioTimelineFactory final : public COperatorFactory {
public:
    CAudioTimelineFactory() : COperatorFactory(&KQCreateOperator<CAudioTimeline>) {}
};

// The nucleus of the audio timeline: the default nucleus, kept by this module
// and spanning two days.
class CTLAudioNucleusOper final : public CTLNucleusOper {
public:
    CTLAudioNucleusOper();
    CTLAudioNucleusOper(const CTLAudioNucleusOper& source);

    STDMETHODIMP GetClassID(CLSID* id) override;
    HRESULT OnClone(REFIID riid, IUnknown** out) override;
    HRESULT OnGetWindowTime(tagKQTIMESPAN* window) override;

protected:
    ~CTLAudioNucleusOper() override;
};

class CTLAudioNucleusOperFactory final : public COperatorFactory {
public:
    CTLAudioNucleusOperFactory() : COperatorFactory(&KQCreateOperator<CTLAudioNucleusOper>) {}
};

} // namespace sonvar
