// One track of an audio timeline: a track operator holding its clips and
// effects, and the track's mix (mute, gain, stereo or surround pan, LFE, solo
// and routing), kept per output format in 19 mix sets of animatable
// variables. Strips and the timeline drive the mix through the strip faces.
#pragma once

#include "level_history.h"

#include <sonvar/audio_classes.h>
#include <sonvar/audio_track.h>

#include <corbel/data_alias.h>
#include <corbel/fcurve.h>
#include <corbel/kq_anim.h>
#include <corbel/notifier.h>
#include <corbel/ro_string.h>
#include <kestral/time_value.h>
#include <pendra/kq_var.h>
#include <pendra/tl_opers.h>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

struct IKQTransport;
struct IKqUndoClient;

namespace sonvar {

// Identifiers of the track's mix parameters; one of 0x10000 or more names a
// mix set in bits 16 to 30 and the parameter in its low 16 bits.
enum : LONG {
    KQTRACK_GAIN = 2001,
    KQTRACK_MUTE = 2031,
    KQTRACK_SOLO = 2032,
    KQTRACK_PANX = 2033,
    KQTRACK_TRACK = 2034,
    KQTRACK_PANY = 2036,
    KQTRACK_DIVERGENCE = 2037,
    KQTRACK_LFE = 2038,
};

constexpr int kTrackMixSets = 19;
constexpr std::size_t kMaxTrackStrips = 128;

// The mix of one output format code: the animatable values, the routing,
// and the values and routing last loaded or saved.
struct TrackMixSet {
    TrackMixSet();
    // The values, animation and routing of another set.
    void CopyFrom(const TrackMixSet& other);
    CKqLongVar mute;
    CKqFloatVar gain;
    CKqFloatVar panX;
    CKqFloatVar panY;
    CKqFloatVar divergence;
    CKqFloatVar lfe;
    TrackRoutingBlock routing{};
    TrackRoutingBlock savedRouting{};
    LONG savedMute = 0;
    float savedGain = 0, savedX = 0.5f, savedY = 0, savedDivergence = 0, savedLfe = 0;
};

class CAudioTrack : public CTrackOper {
public:
    CAudioTrack();
    // A clone: the source's values, mix sets and animation, with services of its own.
    CAudioTrack(const CAudioTrack& source);
    ~CAudioTrack() override;
    CAudioTrack& operator=(const CAudioTrack&) = delete;

    // ---- as a timeline operator ----
    HRESULT OnRequest(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;
    // The track's audio: from the container it was attached to when there is
    // one, else from its clips; metered in the source layout, handed on in
    // the post-pan layout.
    HRESULT OnRequestObject(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;
    // The expression below, wrapped in one of the track's own.
    HRESULT OnRequestExpr(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;
    HRESULT OnRenderData(const CKQTimeSpan& span) override;
    // The clips' aliases combined with the aliases of the track's mix.
    HRESULT OnGetOutputAliases(IUnknown* port, const CKQSpan& span, IKQEnumGraphDataAliases** out) override;
    // Takes the request face of the container's cache (or of its source)
    // and the container's start; null lets go of them.
    HRESULT AttachToContainer(IUnknown* container);
    bool HasRequestDelegate();
    const CKQDataAliasArray& MixAliases() const { return m_outputAliases; }
    HRESULT OnNotify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification) override;
    HRESULT OnHandleEvent(REFGUID event, void* context) override;
    HRESULT OnInsertFilter(ULONG index, IUnknown* filter) override;
    HRESULT OnRemoveFilter(IUnknown* filter) override;
    HRESULT OnClone(REFIID riid, IUnknown** out) override;
    // Effects of the track's stack. Flag 1 rebuilds and notifies; flag 2 (a
    // user's edit) marks the effects dirty.
    HRESULT GetNumEffects(ULONG* count);
    HRESULT GetEffect(ULONG index, REFIID riid, IUnknown** out);
    HRESULT InsertEffect(ULONG index, IUnknown* effect, ULONG flags);
    HRESULT RemoveEffect(ULONG index, IUnknown* effect, ULONG flags);
    // ---- persistence ----
    HRESULT OnSave(IStream* stream, BOOL clearDirty) override;
    HRESULT OnLoad(IStream* stream) override;
    HRESULT OnIsDirty() override;
    // Effects whose class this system cannot make, kept as their chunks.
    std::size_t KeptEffectCount() const { return m_keptEffects.size(); }

    // After an edit brace: whether rendering must be invalidated for the mix.
    void ApplyMixChanges();
    BOOL Playing() const { return m_playing; }
    BOOL Attached() const { return m_attached; }
    LONG ContinuityMode() const { return m_continuityMode; }
    double LastUpdateTime() const { return m_lastUpdateTime; }
    BOOL EffectsDirty() const { return m_effectsDirty; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    void OnFinalRelease() override;
    // The failure of construction: without the sync manager there is no track.
    HRESULT ConstructionResult() const { return m_hrConstruct; }

    // ---- channel configuration ----
    HRESULT SetSourceChannelConfig(const CAudioChannelConfig* layout);
    HRESULT SetSourceFormatCode(int code);
    HRESULT SetOutputFormat(const CAudioChannelConfig* layout);
    HRESULT EnablePan(BOOL enable, LONG caller);
    HRESULT GetRoutingBlock(TrackRoutingBlock* out);
    HRESULT GetSourceChannelConfig(CAudioChannelConfig* out);

    // ---- animation, recording and the animation tick ----
    // 0.0498 s with `flag`, else 0.0098 s.
    static double KeyTolerance(LONG flag);
    // The tick: records moves as keys while writing, else plays the
    // animation back to the strips, with the meters.
    HRESULT UpdateAtTime(double time, ULONG state);
    // Reduces the keys of the recorded groups; S_OK when any were reduced.
    HRESULT ThinRecordedKeys();
    HRESULT StopRecording();
    void BeginAnimEdit();
    // The last end of nested edits refreshes the strips when an edit asked for it.
    void EndAnimEdit();
    // Strips show the edited animation at the transport's time.
    void RefreshAfterEdit();
    void SetRecordFlags(BOOL fader, BOOL pan, BOOL mute)
    {
        m_recordFader = fader;
        m_recordPan = pan;
        m_recordMute = mute;
    }
    // The IKqAnim operations.
    HRESULT AnimSetKey(double time, const DISPID* ids, const double* values, ULONG count, LONG mode);
    HRESULT AnimRemoveKey(double time, const DISPID* ids, ULONG count, LONG mode);
    HRESULT AnimRemoveAnimation(const DISPID* ids, ULONG count);
    HRESULT AnimEval(double time, const DISPID* ids, double* values, ULONG count);
    HRESULT AnimFindKey(double time, const DISPID* ids, ULONG count, double* out, LONG mode, bool next);
    HRESULT AnimEndKey(const DISPID* ids, ULONG count, double* out, bool first);
    HRESULT AnimGetState(double time, const DISPID* ids, ULONG count, ULONG* state, LONG mode);
    HRESULT AnimGetFCurve(const DISPID* ids, IUnknown** curves, ULONG count);
    HRESULT AnimIsAnimated(const DISPID* ids, ULONG count);

    // ---- the pan and gain law ----
    HRESULT ComputeMixGains(MixGainRequest* request);
    // The mix at a time: the animation when it plays back, else the current values.
    LONG GetMuteAt(double seconds);
    float GetGainAt(double seconds);
    void GetPanAt(double seconds, float* x, float* y, float* divergence, float* lfeDb);
    // 0 none, 1 forward play, 2 reverse play: block edges keep their gains.
    void SetContinuityMode(LONG mode) { m_continuityMode = mode; }
    void SetPlaying(BOOL playing) { m_playing = playing; }
    void SetTouchedFlags(BOOL fader, BOOL pan)
    {
        m_faderTouched = fader;
        m_panTouched = pan;
    }

    // ---- the strip protocol ----
    HRESULT SetMute(BOOL mute, LONG caller);
    HRESULT SetRecordArm(BOOL arm, LONG caller);
    HRESULT SetSolo(BOOL solo, LONG caller);
    HRESULT SetName(const wchar_t* name, LONG caller);
    HRESULT SetSourceChannelCount(ULONG count);
    HRESULT SetGain(float db, LONG caller);
    HRESULT SetSurroundPan(float x, float y, float divergence, float lfeDb, LONG caller);
    HRESULT SetLevels(const float* levels, ULONG count, LONG caller);
    HRESULT RegisterStrip(IUnknown* strip, LONG* cookie);
    HRESULT UnregisterStrip(LONG cookie);
    std::size_t StripCount();

    // ---- effect selection ----
    ULONG NumEffects();
    HRESULT GetSelection(IUnknown** items, ULONG count);
    HRESULT ClearSelection();
    HRESULT Select(ULONG index);
    HRESULT Deselect(ULONG index);
    HRESULT GetSelectedIndices(ULONG* out, ULONG count);
    LONG SelectedEffect() const { return m_selectedEffect; }

    // ---- notifications of the notification manager ----
    HRESULT OnPropertyChanged(const wchar_t* name, ULONG count, const VARIANT* values);

    // ---- property tree ----
    HRESULT GetName(wchar_t* buffer, int length);
    HRESULT GetTree(tagKQPropTreeNode** node, ULONG flags);

    // The variable of a parameter identifier (see KQTRACK_*); null for none.
    CKqVar* GetParamVar(LONG id);
    TrackMixSet& CurrentMixSet() { return m_mixSets[m_outputFormat]; }
    TrackMixSet& MixSet(int code) { return m_mixSets[code]; }

    // Read-outs for strips and tests.
    int OutputFormat() const { return m_outputFormat; }
    const CAudioChannelConfig& SourceLayout() const { return m_sourceLayout; }
    const CAudioChannelConfig& PannedLayout() const { return m_pannedLayout; }
    double SampleRate() const { return m_sampleRate; }
    BOOL PanEnabled() const { return m_panEnabled; }
    float GainDb() const { return m_gainDb; }
    LONG Mute() const { return m_mute; }
    LONG Solo() const { return m_solo; }
    BOOL RecordArmed() const { return m_recordArmed; }
    BOOL RecordsAll() const { return m_recordMute && m_recordPan && m_recordFader; }
    void CurrentPan(float* x, float* y, float* divergence, float* lfeDb) const;
    const ULONG* ExprInfo() const { return m_exprInfo; }
    BOOL Busy(int bit) const { return bit == 0 ? m_busy0 : m_busy1; }
    const CKQTime& ContainerOffset() const { return m_containerOffset; }
    LevelHistory& Levels() { return m_levels; }

    // ---- the track's own strip window ----
    BOOL PostFaderMetering() const { return m_postFaderMetering; }
    void SetPostFaderMetering(BOOL on) { m_postFaderMetering = on ? TRUE : FALSE; }
    BOOL RecordsFader() const { return m_recordFader; }
    BOOL RecordsPan() const { return m_recordPan; }
    BOOL RecordsMute() const { return m_recordMute; }
    BOOL FaderAnimEnabled() const { return m_faderAnimEnabled; }
    BOOL PanAnimEnabled() const { return m_panAnimEnabled; }
    BOOL MuteAnimEnabled() const { return m_muteAnimEnabled; }
    void SetAnimEnabled(BOOL fader, BOOL pan, BOOL mute)
    {
        m_faderAnimEnabled = fader;
        m_panAnimEnabled = pan;
        m_muteAnimEnabled = mute;
    }
    void SetFaderTouched(BOOL touched) { m_faderTouched = touched; }
    void SetPanTouched(BOOL touched) { m_panTouched = touched; }
    // The current mix set's routing.
    HRESULT SetRouting(const TrackRoutingBlock* routing);
    // The sync manager's transport state; 0 without one.
    DWORD GetTransportState();
    class CTrackStripWindow* StripWindow() const { return m_pStripWindow; }
    // The strip window ended with the window it lived in.
    void StripWindowGone(const class CTrackStripWindow* window)
    {
        if (m_pStripWindow == window)
            m_pStripWindow = nullptr;
    }

protected:
    // The services a track asks for (undo, update server, notifier, animation
    // undo, sync manager); a new track also reads the project rate.
    void ObtainServices(bool readRate);
    // Every variable reports its animation changes to the track.
    void BindVariables();
    // Tells a filter or effect that answers as an effect host the source layout.
    void TellLayouts(IUnknown* node);
    // Loads the current values from the current mix set's variables.
    void LoadCurrentValues();
    // The registered strips other than `caller`, each with a reference.
    std::vector<IKQHwStripControl*> StripsExcept(LONG caller);
    void SendGraphNotification(REFGUID kind, DWORD flags);
    // The track's own IUnknown, with a reference.
    platform::ComPtr<IUnknown> Identity();
    HRESULT OnAnimChanged(IUnknown* curve, LONG dispid);

    class XStripControl;
    class XMixInfo;
    class XNotifySink;
    class XPropertyTree;
    class XAnimNotifySink;
    class XStripSelection;
    class XAnim;
    class XAnimUpdateSink;
    XAnim* m_pxAnim;
    XAnimUpdateSink* m_pxAnimUpdateSink;
    class XMapperConnection;
    XStripSelection* m_pxStripSelection;
    XMapperConnection* m_pxMapperConnection;
    XStripControl* m_pxStripControl;
    XMixInfo* m_pxMixInfo;
    XNotifySink* m_pxNotifySink;
    XPropertyTree* m_pxPropertyTree;
    XAnimNotifySink* m_pxAnimNotifySink;
    class XStripView;
    XStripView* m_pxStripView;
    class XAnimUndo;
    XAnimUndo* m_pxAnimUndo;
    class XUndoClient;
    static IKqUndoClient* NewUndoClient(CAudioTrack* track);
    static void DeleteUndoClient(IKqUndoClient* client);
    IKqUndoClient* m_pxUndoClient;
    // An effect's insertion (1) or removal (2) at `index`, recorded as one undo event.
    HRESULT RecordEffectEvent(ULONG action, ULONG index, IUnknown* effect);
    void ReleaseRequestDelegate();
    // The aliases of the mix (its state, then its variables), rebuilt under the lock.
    void BuildMixAliases();
    IKQRequestData* m_pRequestDelegate = nullptr;
    CKQDataAliasArray m_outputAliases;
    class CTrackStripWindow* m_pStripWindow = nullptr;

    HRESULT m_hrConstruct = S_OK;
    double m_sampleRate = 48000.0;
    double m_lastUpdateTime = 0.0;
    CKQTime m_containerOffset;
    IUnknown* m_pUndoManager = nullptr;
    IKQNotifier* m_pNotifier = nullptr;
    IKQTransport* m_pSyncManager = nullptr;
    IUnknown* m_pAnimUndo = nullptr;
    IKQAnimUpdateServer* m_pAnimUpdateServer = nullptr;
    CKQROString m_name;
    CAudioChannelConfig m_sourceLayout;
    CAudioChannelConfig m_pannedLayout;
    BOOL m_attached = FALSE;
    int m_outputFormat = 0;
    TrackRoutingBlock m_appliedRouting{};
    TrackMixSet m_mixSets[kTrackMixSets];
    LevelHistory m_levels;
    LONG m_selectedEffect = -1;
    ULONG m_exprInfo[9] = {0, 0, 1, 0, 1, 2, 0, 0, 0};
    float m_gainDb = 0, m_panX = 0.5f, m_panY = 0, m_divergence = 0, m_lfeDb = 0;
    LONG m_mute = 0, m_solo = 0;
    BOOL m_panEnabled = FALSE;
    // Announced to strips by the animation tick; and at the last render check.
    float m_sentGain = 0, m_sentPan[4] = {0.5f, 0, 0, 0};
    LONG m_sentMute = 0;
    float m_checkGain = 0, m_checkPan[4] = {0.5f, 0, 0, 0};
    LONG m_checkMute = 0;
    BOOL m_checkPanEnabled = FALSE;
    LONG m_userData = -1;
    BOOL m_mixChanged = FALSE, m_playing = FALSE, m_mixDirty = FALSE, m_animDirty = FALSE, m_animChanged = FALSE;
    BOOL m_busy0 = FALSE, m_busy1 = FALSE;
    BOOL m_effectsDirty = FALSE;
    std::atomic<LONG> m_animEditDepth{0};
    BOOL m_refreshPending = FALSE, m_muteRefresh = FALSE, m_gainRefresh = FALSE, m_panRefresh = FALSE;
    BOOL m_postFaderMetering = FALSE;
    BOOL m_soloSaved = FALSE;
    std::vector<std::vector<BYTE>> m_keptEffects;
    BOOL m_panEnabledSaved = FALSE;
    BOOL m_recordArmed = FALSE, m_recordMute = FALSE, m_recordPan = FALSE, m_recordFader = FALSE;
    BOOL m_panTouched = FALSE, m_faderTouched = FALSE;
    BOOL m_muteAnimEnabled = TRUE, m_faderAnimEnabled = TRUE, m_panAnimEnabled = TRUE;
    LONG m_continuityMode = 0;
    float m_continuityGains[8] = {};
    // The registered strips by cookie, under their own lock (taken after the
    // operator lock, never before it).
    std::map<LONG, IKQHwStripControl*> m_strips;
    std::recursive_mutex m_stripLock;
};

// The pan stage's output for a source, a pan switch and an output format.
CAudioChannelConfig KQPannedLayout(const CAudioChannelConfig& source, BOOL panEnabled, int outputFormat);

} // namespace sonvar
