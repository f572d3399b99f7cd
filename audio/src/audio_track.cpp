/*
 * Keeps one audio track's mix (mute, gain, pan, divergence, LFE and routing) in a TrackMixSet per
 * output format and serves it to COM callers through nested faces that forward to the track.
 * Setters write the current set and its plain member copies, mark the mix changed and pass the
 * value to registered strips. An edit-brace event later compares the mix with the last applied one
 * and, if it differs, sends a dirty notification. In playback, ComputeMixGains turns the mix into
 * channel gains, while UpdateAtTime records keys or shows animated values on the strips. The main
 * lock guards the mix, m_stripLock the strip map.
 */
#include "audio_track.h"

#include "module_instance.h"
#include "pan_law.h"
#include "views/strip_window.h"

#include <platform/text.h>

#include <corbel/anim_undo.h>
#include <corbel/animation_curves.h>
#include <corbel/content.h>
#include <corbel/generic_objects.h>
#include <corbel/media_node.h>
#include <corbel/meta_curve.h>
#include <corbel/transport_helpers.h>
#include <corbel/undo.h>
#include <pendra/prop_tree.h>
#include <sonvar/audio_effect_host.h>
#include <sonvar/audio_graph.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

namespace sonvar {

namespace {

constexpr const GUID& kUndoManager = CLSID_KqUndoManager;
constexpr const GUID& kUndoManagerFace = IID_IKqUndoManager;
constexpr const GUID& kMuteChanged = KQGRAPHNOTIFY_TrackMuteChanged;
constexpr const GUID& kSoloChanged = KQGRAPHNOTIFY_TrackSoloChanged;
constexpr const GUID& kNameChanged = KQGRAPHNOTIFY_TrackNameChanged;
constexpr wchar_t kSoloChangeName[] = L"Audio Track Solo State Change";

// Strip cookies, shared by every track of the process; the first is 18.
std::atomic<LONG> g_stripCookies{17};

// Both property names work as keys by text: ObtainServices registers the notify sink under them,
// OnPropertyChanged tells them apart with wcscmp, and OnFinalRelease unregisters with the same
// names. A change to the text must hold for all three.
constexpr wchar_t kSampleRateName[] = L"Project Audio Sample Rate";
constexpr wchar_t kBusyName[] = L"Busy State Change";
constexpr wchar_t kConfigChangeName[] = L"Audio Track Config Change";

// The huge positive time every variable lasts.
constexpr double kForever = std::numeric_limits<double>::max() / 4;

void PrepareVar(CKqVar& var, LONG dispid)
{
    var.SetDispID(dispid);
    var.SetGlobalStart(0.0);
    // A quarter of the largest double still leaves room to add a start offset to the duration
    // without reaching infinity.
    var.SetDuration(kForever);
}

bool operator!=(const CAudioChannelConfig& a, const CAudioChannelConfig& b)
{
    return !(a == b);
}

} // namespace

// Mute is held in constant segments because it is a switch stored as 0 or 100: readers divide by
// 100 in integers, so a ramp between two keys would read as 0 until it reached 100. The other
// variables interpolate linearly. The constraints are in the variables' own units, which differ
// from the 0 to 1 pan units of the strips.
TrackMixSet::TrackMixSet()
    : mute(KQSEGMENT_CONSTANT), gain(KQSEGMENT_LINEAR), panX(KQSEGMENT_LINEAR), panY(KQSEGMENT_LINEAR),
      divergence(KQSEGMENT_LINEAR), lfe(KQSEGMENT_LINEAR)
{
    PrepareVar(mute, KQTRACK_MUTE);
    mute.SetValConstraint(0, 100);
    PrepareVar(gain, KQTRACK_GAIN);
    gain.SetValConstraint(-145.0f, 20.0f);
    PrepareVar(panX, KQTRACK_PANX);
    panX.SetValConstraint(-100.0f, 100.0f);
    PrepareVar(panY, KQTRACK_PANY);
    panY.SetValConstraint(-100.0f, 100.0f);
    // A stored pan Y of 100 reads back as 0.5 - 100 / 200 = 0, the same Y that GetPanAt reports
    // while panning is off.
    panY.SetVal(100.0f);
    PrepareVar(divergence, KQTRACK_DIVERGENCE);
    divergence.SetValConstraint(0.0f, 100.0f);
    PrepareVar(lfe, KQTRACK_LFE);
    lfe.SetValConstraint(-145.0f, 20.0f);
    // Routing starts as one to one: channel 0 gets mask 1, channel 1 mask 2, and so on up to
    // channel 7 with mask 128.
    for (int i = 0; i < 8; ++i)
        routing.masks[i] = 1u << i;
}

// Copies member by member, so a member added to TrackMixSet must be added here too or a cloned
// track loses it. The variables' change sink is not dealt with here; the copy constructor runs
// ObtainServices afterwards, which points the variables at the new track's own sink.
void TrackMixSet::CopyFrom(const TrackMixSet& other)
{
    mute = other.mute;
    gain = other.gain;
    panX = other.panX;
    panY = other.panY;
    divergence = other.divergence;
    lfe = other.lfe;
    routing = other.routing;
    savedRouting = other.savedRouting;
    savedMute = other.savedMute;
    savedGain = other.savedGain;
    savedX = other.savedX;
    savedY = other.savedY;
    savedDivergence = other.savedDivergence;
    savedLfe = other.savedLfe;
}

// Works out the layout that leaves the pan stage. With pan off it is the source layout. With pan
// on, a two-channel source gives (2, 0x3), and so does a single channel with a non-zero mask. Only
// one channel with mask 0 can spread over a surround format, and it too becomes (2, 0x3) when the
// output is not surround.
CAudioChannelConfig KQPannedLayout(const CAudioChannelConfig& source, BOOL panEnabled, int outputFormat)
{
    if (!panEnabled)
        return source;
    if (source.m_channels != 1 || source.m_mask != 0)
        return CAudioChannelConfig(2, 0x3);
    // A mono source spreads over the surround format's speakers (left,
    // centre and right for code 11).
    if (IsSurroundFormat(outputFormat))
        return CAudioChannelConfig(outputFormat);
    return CAudioChannelConfig(2, 0x3);
}

// ---- the faces ---------------------------------------------------------------

class CAudioTrack::XMixInfo final : public MENestedFace<CAudioTrack, IAudioStripMixInfo> {
public:
    using MENestedFace::MENestedFace;
    STDMETHODIMP SetSourceChannelConfig(const CAudioChannelConfig* layout) override
    {
        return m_outer->SetSourceChannelConfig(layout);
    }
    STDMETHODIMP SetOutputFormat(const CAudioChannelConfig* layout) override
    {
        return m_outer->SetOutputFormat(layout);
    }
    STDMETHODIMP GetRoutingBlock(TrackRoutingBlock* out) override { return m_outer->GetRoutingBlock(out); }
    STDMETHODIMP ComputeMixGains(MixGainRequest* request) override { return m_outer->ComputeMixGains(request); }
    STDMETHODIMP GetSourceChannelConfig(CAudioChannelConfig* out) override
    {
        return m_outer->GetSourceChannelConfig(out);
    }
    STDMETHODIMP AttachToContainer(IUnknown* container) override { return m_outer->AttachToContainer(container); }
};

class CAudioTrack::XNotifySink final : public MENestedFace<CAudioTrack, IKqNotifySink> {
public:
    using MENestedFace::MENestedFace;
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override
    {
        return m_outer->OnPropertyChanged(name, count, values);
    }
};

class CAudioTrack::XPropertyTree final : public MENestedFace<CAudioTrack, IKqPropertyTree> {
public:
    using MENestedFace::MENestedFace;
    STDMETHODIMP GetUserName(wchar_t* buffer, ULONG size) override
    {
        return m_outer->GetName(buffer, static_cast<int>(size));
    }
    STDMETHODIMP GetTreeData(tagKQPropTreeNode** root, ULONG flags) override { return m_outer->GetTree(root, flags); }
};

class CAudioTrack::XAnimNotifySink final : public MENestedFace<CAudioTrack, IKqAnimNotifySink> {
public:
    using MENestedFace::MENestedFace;
    STDMETHODIMP OnAnimChanged(IUnknown* curve, LONG dispid) override { return m_outer->OnAnimChanged(curve, dispid); }
};

// Several getters here carry their value in the HRESULT itself, so a caller must read the number
// and not test for success: GetSolo returns 1 for a soloed track, which is numerically S_FALSE,
// and GetSourceChannelCount returns 2 for stereo. GetMute gives m_sentMute, the state last
// announced, which UpdateAtTime moves along with the animation.
class CAudioTrack::XStripControl final : public MENestedFace<CAudioTrack, IKQHwStripControl> {
public:
    using MENestedFace::MENestedFace;
    STDMETHODIMP GetMute(LONG) override { return m_outer->m_sentMute; }
    STDMETHODIMP GetRecordArm(LONG) override { return m_outer->m_recordArmed; }
    STDMETHODIMP GetSolo(LONG) override { return m_outer->m_solo; }
    STDMETHODIMP GetName(int length, wchar_t* buffer, LONG) override { return m_outer->GetName(buffer, length); }
    STDMETHODIMP GetSourceChannelCount(LONG) override
    {
        return static_cast<HRESULT>(m_outer->m_sourceLayout.m_channels);
    }
    STDMETHODIMP_(float) GetGain(LONG) override { return m_outer->m_gainDb; }
    STDMETHODIMP GetSurroundPan(LONG, float* x, float* y, float* divergence, float* lfeDb) override
    {
        m_outer->CurrentPan(x, y, divergence, lfeDb);
        return S_OK;
    }
    STDMETHODIMP SetMute(BOOL mute, LONG caller) override { return m_outer->SetMute(mute, caller); }
    STDMETHODIMP SetRecordArm(BOOL arm, LONG caller) override { return m_outer->SetRecordArm(arm, caller); }
    STDMETHODIMP SetSolo(BOOL solo, LONG caller) override { return m_outer->SetSolo(solo, caller); }
    STDMETHODIMP SetName(const wchar_t* name, LONG caller) override { return m_outer->SetName(name, caller); }
    STDMETHODIMP SetSourceChannelCount(ULONG count, LONG) override { return m_outer->SetSourceChannelCount(count); }
    STDMETHODIMP SetGain(float db, LONG caller) override { return m_outer->SetGain(db, caller); }
    STDMETHODIMP SetSurroundPan(float x, float y, float divergence, float lfeDb, LONG caller) override
    {
        return m_outer->SetSurroundPan(x, y, divergence, lfeDb, caller);
    }
    STDMETHODIMP SetLevels(const float* levels, ULONG count, LONG caller) override
    {
        return m_outer->SetLevels(levels, count, caller);
    }
    STDMETHODIMP SetUserData(LONG value, LONG) override
    {
        m_outer->m_userData = value;
        return S_OK;
    }
    STDMETHODIMP GetUserData(LONG* value) override
    {
        if (!value)
            return E_POINTER;
        *value = m_outer->m_userData;
        return S_OK;
    }
    // Touch covers fader and pan together. While it is set, GetGainAt and GetPanAt return the set
    // values in place of the curves, and UpdateAtTime does not send gain or pan to the strips, so
    // a control held by the user is not pulled away. Mute takes no notice of touch.
    STDMETHODIMP SetTouched(BOOL touched, LONG) override
    {
        m_outer->m_panTouched = touched;
        m_outer->m_faderTouched = touched;
        return S_OK;
    }
    STDMETHODIMP EnablePan(BOOL enable, LONG caller) override { return m_outer->EnablePan(enable, caller); }
    STDMETHODIMP IsPanEnabled(LONG) override { return m_outer->m_panEnabled; }
    STDMETHODIMP RegisterStrip(IUnknown* strip, LONG* cookie) override { return m_outer->RegisterStrip(strip, cookie); }
    STDMETHODIMP UnregisterStrip(LONG cookie) override { return m_outer->UnregisterStrip(cookie); }
};

// At most one effect is selected at a time, held as an index in m_selectedEffect with -1 for none.
// That is why HasSelection can serve as the count as well, giving 1 or 0.
class CAudioTrack::XStripSelection final : public MENestedFace<CAudioTrack, IAudioStripSelection> {
public:
    using MENestedFace::MENestedFace;
    STDMETHODIMP HasSelection() override { return m_outer->m_selectedEffect >= 0 ? 1 : 0; }
    STDMETHODIMP GetSelection(IUnknown** items, ULONG count) override { return m_outer->GetSelection(items, count); }
    STDMETHODIMP ClearSelection() override { return m_outer->ClearSelection(); }
    STDMETHODIMP Select(ULONG index) override { return m_outer->Select(index); }
    STDMETHODIMP Deselect(ULONG index) override { return m_outer->Deselect(index); }
    STDMETHODIMP GetSelectionCount() override { return HasSelection(); }
    STDMETHODIMP GetSelectedIndices(ULONG* out, ULONG count) override
    {
        return m_outer->GetSelectedIndices(out, count);
    }
};

class CAudioTrack::XMapperConnection final : public MENestedFace<CAudioTrack, IAudioMapperTrackConnection> {
public:
    using MENestedFace::MENestedFace;
    STDMETHODIMP OnMapperConnect(IUnknown*) override { return S_OK; }
    STDMETHODIMP OnMapperDisconnect() override { return S_OK; }
    // Answers S_OK only while panning is on and the pan is not being touched; S_FALSE otherwise.
    STDMETHODIMP IsPanMappable() override
    {
        return m_outer->m_panEnabled && m_outer->m_panTouched != 1 ? S_OK : S_FALSE;
    }
    STDMETHODIMP IsFaderTouched() override { return m_outer->m_faderTouched; }
};

class CAudioTrack::XStripView final : public MENestedFace<CAudioTrack, IAudioStripView> {
public:
    using MENestedFace::MENestedFace;
    // The strip window is created once and then reused: a second call shows the existing window
    // and ignores its parent argument. The track owns the window, and the caller gets just its
    // handle, which is valid until DestroyStripView or OnFinalRelease deletes the window.
    STDMETHODIMP CreateStripView(HWND parent, HWND* out) override
    {
        if (!out)
            return E_POINTER;
        CAudioTrack& track = *m_outer;
        if (!track.m_pStripWindow) {
            track.m_pStripWindow = KQCreateTrackStripWindow(&track, parent);
            if (!track.m_pStripWindow)
                return E_OUTOFMEMORY;
        }
        track.m_pStripWindow->ShowWindow();
        // Busy changes reach only a window that exists at the time, so a window shown now is given
        // the present state here.
        track.m_pStripWindow->SetBusy(track.m_busy0 || track.m_busy1);
        *out = track.m_pStripWindow->Window();
        return S_OK;
    }
    STDMETHODIMP DestroyStripView() override
    {
        delete m_outer->m_pStripWindow;
        m_outer->m_pStripWindow = nullptr;
        return S_OK;
    }
    STDMETHODIMP UpdateAtTime(double time, ULONG state) override { return m_outer->UpdateAtTime(time, state); }
};

class CAudioTrack::XAnimUpdateSink final : public MENestedFace<CAudioTrack, IKQAnimUpdateSink> {
public:
    using MENestedFace::MENestedFace;
    // The animation server's tick arrives here with the state first and the time by pointer, and
    // goes on to UpdateAtTime, the same path that XStripView uses.
    STDMETHODIMP UpdateAnimation(ULONG state, double* time) override
    {
        if (!time)
            return E_POINTER;
        return m_outer->UpdateAtTime(*time, state);
    }
};

// Parameters are named by DISPID, and the work is done in the Anim methods of the track. NextKey
// and PrevKey share AnimFindKey, FirstKey and LastKey share AnimEndKey; the last argument picks
// the direction.
class CAudioTrack::XAnim final : public MENestedFace<CAudioTrack, IKqAnim> {
public:
    using MENestedFace::MENestedFace;
    STDMETHODIMP SetKey(double time, const DISPID* ids, const double* values, ULONG count, KQANIMMODE mode) override
    {
        return m_outer->AnimSetKey(time, ids, values, count, mode);
    }
    STDMETHODIMP RemoveKey(double time, const DISPID* ids, ULONG count, KQANIMMODE mode) override
    {
        return m_outer->AnimRemoveKey(time, ids, count, mode);
    }
    STDMETHODIMP RemoveAnimation(const DISPID* ids, ULONG count) override
    {
        return m_outer->AnimRemoveAnimation(ids, count);
    }
    STDMETHODIMP Eval(double time, const DISPID* ids, double* values, ULONG count) override
    {
        return m_outer->AnimEval(time, ids, values, count);
    }
    STDMETHODIMP NextKey(double time, const DISPID* ids, ULONG count, double* next, KQANIMMODE mode) override
    {
        return m_outer->AnimFindKey(time, ids, count, next, mode, true);
    }
    STDMETHODIMP PrevKey(double time, const DISPID* ids, ULONG count, double* prev, KQANIMMODE mode) override
    {
        return m_outer->AnimFindKey(time, ids, count, prev, mode, false);
    }
    STDMETHODIMP FirstKey(const DISPID* ids, ULONG count, double* first) override
    {
        return m_outer->AnimEndKey(ids, count, first, true);
    }
    STDMETHODIMP LastKey(const DISPID* ids, ULONG count, double* last) override
    {
        return m_outer->AnimEndKey(ids, count, last, false);
    }
    STDMETHODIMP GetState(double time, const DISPID* ids, ULONG count, ULONG* state, KQANIMMODE mode) override
    {
        return m_outer->AnimGetState(time, ids, count, state, mode);
    }
    STDMETHODIMP SetKeyRecursive() override { return E_NOTIMPL; }
    STDMETHODIMP GetFCurve(const DISPID* ids, IUnknown** curves, ULONG count, BOOL) override
    {
        return m_outer->AnimGetFCurve(ids, curves, count);
    }
    STDMETHODIMP GetGlobalTimeSpan(double* start, double* stop) override
    {
        if (!start || !stop)
            return E_POINTER;
        *start = 0;
        *stop = 0;
        return S_OK;
    }
    STDMETHODIMP SetCurveType(const DISPID*, ULONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP IsAnimated(const DISPID* ids, ULONG count) override { return m_outer->AnimIsAnimated(ids, count); }
    STDMETHODIMP GetSource(DISPID id, REFIID iid, void** out, BOOL) override
    {
        CKqVar* var = m_outer->GetParamVar(id);
        if (!var)
            return E_INVALIDARG;
        // Other interfaces come straight from the variable's own curve; only a request for the
        // meta-curve takes the longer path below, which needs the track's property tree and the
        // variable's double-to-double curve.
        if (iid != IID_IKQMetaCurve)
            return var->GetFCurve(iid, out, FALSE);
        // Editors see the parameter through a meta-curve that follows the track's changes.
        if (!out)
            return E_POINTER;
        *out = nullptr;
        platform::ComPtr<IKQVarDoubleToDouble2> curve;
        var->GetFCurve(IID_IKQVarDoubleToDouble2, curve.put_void(), FALSE);
        platform::ComPtr<IKqPropertyTree> tree;
        HRESULT hr = m_outer->QueryInterface(IID_IKqPropertyTree, tree.put_void());
        if (FAILED(hr))
            return hr;
        CKQOleMetaCurve* meta = nullptr;
        hr = CKQOleMetaCurve::CreateInstance(id, tree.get(), curve.get(), &meta);
        if (FAILED(hr))
            return hr;
        hr = meta->QueryInterface(IID_IKQMetaCurve, out);
        // This gives up the method's own reference. After a successful QueryInterface the caller's
        // reference keeps the meta-curve alive; after a failed one nothing here still holds it.
        meta->Release();
        return hr;
    }
    STDMETHODIMP SetSource(DISPID id, IKQMediaNode* node) override
    {
        CKqVar* var = m_outer->GetParamVar(id);
        return var ? var->SetSource(node) : E_INVALIDARG;
    }
};

// Undoable animation edits go to the animation-undo object with the track's
// animation face; only the mix parameters the track animates are passed on.
class CAudioTrack::XAnimUndo final : public MENestedFace<CAudioTrack, IKqAnimUndo> {
public:
    using MENestedFace::MENestedFace;
    STDMETHODIMP Reserved3() override
    {
        IKqAnimUndo* undo = Undo();
        return undo ? undo->Reserved3() : E_UNEXPECTED;
    }
    STDMETHODIMP OpenComplexEvent() override
    {
        IKqAnimUndo* undo = Undo();
        return undo ? undo->OpenComplexEvent() : E_UNEXPECTED;
    }
    STDMETHODIMP CloseComplexEvent() override
    {
        IKqAnimUndo* undo = Undo();
        return undo ? undo->CloseComplexEvent() : E_UNEXPECTED;
    }
    // The object passed in is ignored and the track's own animation face is used. With ids and
    // values given, those that Keyable refuses are dropped, at most six are kept, and S_FALSE
    // tells that none was left. Without them, the keyable parameters are keyed at their present
    // values: gain and mute with pan off, all six with pan on.
    STDMETHODIMP SetKey(IUnknown*, double time, LONG* dispids, double* values, ULONG count, LONG flag) override
    {
        IKqAnimUndo* undo = Undo();
        if (!undo)
            return E_UNEXPECTED;
        CAudioTrack& track = *m_outer;
        LONG ids[6];
        double kept[6];
        ULONG n = 0;
        if (dispids && values && count) {
            // The bound on n protects the six-element arrays when a caller passes more ids than
            // there are parameters, for example the same id repeated.
            for (ULONG i = 0; i < count && n < 6; ++i)
                if (Keyable(dispids[i])) {
                    ids[n] = dispids[i];
                    kept[n++] = values[i];
                }
            if (n == 0)
                return S_FALSE;
        } else {
            for (LONG id : kMixIds)
                if (Keyable(id)) {
                    ids[n] = id;
                    kept[n++] = track.GetParamVar(id)->GetVal();
                }
        }
        return undo->SetKey(track.m_pxAnim, time, ids, kept, n, flag);
    }
    // A null id list with a count of 0 stands for all six mix parameters. No Keyable filter is
    // applied, so pan keys can also be removed while panning is off.
    STDMETHODIMP RemoveKey(IUnknown*, double time, LONG* dispids, ULONG count, LONG flag) override
    {
        IKqAnimUndo* undo = Undo();
        if (!undo)
            return E_UNEXPECTED;
        // The undo interface takes a plain LONG pointer while kMixIds is constant, hence the local
        // copy.
        LONG all[6] = {kMixIds[0], kMixIds[1], kMixIds[2], kMixIds[3], kMixIds[4], kMixIds[5]};
        if (!dispids && count == 0) {
            dispids = all;
            count = 6;
        }
        return undo->RemoveKey(m_outer->m_pxAnim, time, dispids, count, flag);
    }
    STDMETHODIMP RemoveAnimation(IUnknown*, double time, LONG* dispids, ULONG count) override
    {
        if (!m_outer->m_pAnimUndo)
            return E_UNEXPECTED;
        // Removing a whole animation needs the second undo interface, which the stored object is
        // asked for at the time of the call; an object without it makes the method fail with
        // E_UNEXPECTED.
        platform::ComPtr<IKqAnimUndo2> undo;
        if (FAILED(m_outer->m_pAnimUndo->QueryInterface(IID_IKqAnimUndo2, undo.put_void())) || !undo)
            return E_UNEXPECTED;
        LONG all[6] = {kMixIds[0], kMixIds[1], kMixIds[2], kMixIds[3], kMixIds[4], kMixIds[5]};
        if (!dispids && count == 0) {
            dispids = all;
            count = 6;
        }
        return undo->RemoveAnimationClassic(m_outer->m_pxAnim, time, dispids, count);
    }
    STDMETHODIMP AutoSetKey(IUnknown*, double, LONG*, double*, ULONG, LONG, LONG) override { return E_NOTIMPL; }

private:
    static constexpr LONG kMixIds[6] = {KQTRACK_GAIN, KQTRACK_MUTE, KQTRACK_PANX,
                                        KQTRACK_PANY, KQTRACK_DIVERGENCE, KQTRACK_LFE};
    // The member is held as a plain IUnknown pointer, but ObtainServices filled it by asking for
    // IID_IKqAnimUndo, which is what makes this static cast valid. A null result means the service
    // was not obtained, and the callers turn that into E_UNEXPECTED.
    IKqAnimUndo* Undo() const { return static_cast<IKqAnimUndo*>(m_outer->m_pAnimUndo); }
    // Gain and mute can be keyed whatever the pan state, the four pan parameters only while
    // panning is on. The comparison is with bare ids, so an id with a format packed into its upper
    // bits, as GetParamVar accepts, does not pass.
    bool Keyable(LONG id) const
    {
        if (id == KQTRACK_GAIN || id == KQTRACK_MUTE)
            return true;
        return m_outer->m_panEnabled && (id == KQTRACK_PANX || id == KQTRACK_PANY || id == KQTRACK_DIVERGENCE ||
                                          id == KQTRACK_LFE);
    }
};

// ---- construction ------------------------------------------------------------

CAudioTrack::CAudioTrack()
    : m_pxAnim(new XAnim(this)), m_pxAnimUpdateSink(new XAnimUpdateSink(this)),
      m_pxStripSelection(new XStripSelection(this)), m_pxMapperConnection(new XMapperConnection(this)),
      m_pxStripControl(new XStripControl(this)), m_pxMixInfo(new XMixInfo(this)), m_pxNotifySink(new XNotifySink(this)),
      m_pxPropertyTree(new XPropertyTree(this)), m_pxAnimNotifySink(new XAnimNotifySink(this)),
      m_pxStripView(new XStripView(this)), m_pxAnimUndo(new XAnimUndo(this)),
      m_pxUndoClient(NewUndoClient(this))
{
    // The index of a mix set is the track format code itself. Each set is given the layout for its
    // code here, and SetOutputFormat relies on that match when it picks a set by format code.
    for (int code = 0; code < kTrackMixSets; ++code) {
        m_mixSets[code].routing.output = CAudioChannelConfig(code);
        m_mixSets[code].savedRouting = m_mixSets[code].routing;
    }
    // Starts the comparison base of ApplyMixChanges at the routing of set 0.
    m_appliedRouting = m_mixSets[0].routing;
    // The new track reads the project's sample rate, whereas the copy constructor passes false
    // because it takes the rate and the container offset from its source.
    ObtainServices(true);
    ObjectCreated();
}

CAudioTrack::CAudioTrack(const CAudioTrack& source)
    : CTrackOper(source), m_pxAnim(new XAnim(this)), m_pxAnimUpdateSink(new XAnimUpdateSink(this)),
      m_pxStripSelection(new XStripSelection(this)), m_pxMapperConnection(new XMapperConnection(this)),
      m_pxStripControl(new XStripControl(this)), m_pxMixInfo(new XMixInfo(this)), m_pxNotifySink(new XNotifySink(this)),
      m_pxPropertyTree(new XPropertyTree(this)), m_pxAnimNotifySink(new XAnimNotifySink(this)),
      m_pxStripView(new XStripView(this)), m_pxAnimUndo(new XAnimUndo(this)),
      m_pxUndoClient(NewUndoClient(this))
{
    // The source's lock is held while its members are read, so an edit on another thread cannot
    // leave the copy with half of an old mix and half of a new one.
    std::lock_guard hold(source.GetMainLock());
    // The copy carries the source's mix: values, mix sets with their
    // animation, layouts and routing.
    m_sampleRate = source.m_sampleRate;
    m_containerOffset = source.m_containerOffset;
    m_name = source.m_name;
    m_sourceLayout = source.m_sourceLayout;
    m_pannedLayout = source.m_pannedLayout;
    m_outputFormat = source.m_outputFormat;
    m_appliedRouting = source.m_appliedRouting;
    for (int code = 0; code < kTrackMixSets; ++code)
        m_mixSets[code].CopyFrom(source.m_mixSets[code]);
    std::copy(source.m_exprInfo, source.m_exprInfo + 9, m_exprInfo);
    m_gainDb = source.m_gainDb;
    m_panX = source.m_panX;
    m_panY = source.m_panY;
    m_divergence = source.m_divergence;
    m_lfeDb = source.m_lfeDb;
    m_mute = source.m_mute;
    m_solo = source.m_solo;
    m_panEnabled = source.m_panEnabled;
    m_panEnabledSaved = source.m_panEnabledSaved;
    // The check value is taken from the live pan state and not from the source's own check value,
    // so the first ApplyMixChanges of the copy sees no pan switch that did not happen.
    m_checkPanEnabled = source.m_panEnabled;
    m_postFaderMetering = source.m_postFaderMetering;
    // Recorded meter blocks are not taken over; the copy's meter is set up for its own rate and
    // channel count, which is why this follows the copying of both.
    m_levels.Init(static_cast<ULONG>(m_sampleRate), m_sourceLayout.m_channels);
    ObtainServices(false);
    ObjectCreated();
}

// Runs at the end of both constructors. Most services are optional: a failed lookup is not
// reported, and code that uses such a service tests its pointer first. The transport alone is
// required, and since a constructor cannot return a result, its failure is left in m_hrConstruct.
void CAudioTrack::ObtainServices(bool readRate)
{
    KQQueryGenericObject(kUndoManager, kUndoManagerFace, reinterpret_cast<void**>(&m_pUndoManager));
    KQCoCreateInstance(CLSID_AudioAnimUpdate, IID_IKQAnimUpdateServer, reinterpret_cast<void**>(&m_pAnimUpdateServer));
    if (SUCCEEDED(KQQueryGenericObject(CLSID_KqNotifier, IID_IKQNotifier, reinterpret_cast<void**>(&m_pNotifier))) &&
        m_pNotifier) {
        m_pNotifier->Register(m_pxNotifySink, kSampleRateName, nullptr);
        m_pNotifier->Register(m_pxNotifySink, kBusyName, nullptr);
    }
    KQCoCreateInstance(CLSID_KqAnimUndo, IID_IKqAnimUndo, reinterpret_cast<void**>(&m_pAnimUndo));
    // Without the host's transport there is no track.
    m_hrConstruct =
        KQQueryGenericObject(CLSID_KQSyncManager, IID_IKQTransport, reinterpret_cast<void**>(&m_pSyncManager));
    // A lookup that succeeds but yields no pointer is turned into a failure, so m_hrConstruct
    // reports success only together with a usable transport.
    if (SUCCEEDED(m_hrConstruct) && !m_pSyncManager)
        m_hrConstruct = E_NOINTERFACE;
    if (readRate) {
        VARIANT rate;
        VariantInit(&rate);
        // The property is converted in place to a double, and only a positive rate is taken. If it
        // is absent, cannot be converted or is zero, m_sampleRate keeps the value it had, and the
        // container offset is set up with that one.
        if (SUCCEEDED(KQContentGetProperty(kSampleRateName, &rate)) &&
            SUCCEEDED(VariantChangeType(&rate, &rate, 0, VT_R8)) && rate.dblVal > 0)
            m_sampleRate = rate.dblVal;
        VariantClear(&rate);
        m_containerOffset.SetFormat(KQTF_AUDIO_SAMPLES, m_sampleRate);
    }
    // From here on a change to a variable's animation reaches OnAnimChanged, in the sets of
    // formats not in use as well as in the current one.
    for (TrackMixSet& set : m_mixSets)
        for (CKqVar* var :
             {static_cast<CKqVar*>(&set.mute), static_cast<CKqVar*>(&set.gain), static_cast<CKqVar*>(&set.panX),
              static_cast<CKqVar*>(&set.panY), static_cast<CKqVar*>(&set.divergence), static_cast<CKqVar*>(&set.lfe)})
            var->SetOwnerAnimSink(m_pxAnimNotifySink);
}

CAudioTrack::~CAudioTrack()
{
    // Strips still registered hold a reference in the map, which is given back here.
    for (auto& [cookie, strip] : m_strips)
        strip->Release();
    // The variables are members and outlive this destructor body, so they are detached from the
    // change sink before the sink is deleted below. Otherwise they would be left with a pointer to
    // a freed object.
    for (TrackMixSet& set : m_mixSets)
        for (CKqVar* var :
             {static_cast<CKqVar*>(&set.mute), static_cast<CKqVar*>(&set.gain), static_cast<CKqVar*>(&set.panX),
              static_cast<CKqVar*>(&set.panY), static_cast<CKqVar*>(&set.divergence), static_cast<CKqVar*>(&set.lfe)})
            var->SetOwnerAnimSink(nullptr);
    // OnFinalRelease sets this pointer to null after releasing it, so the test prevents a second
    // release.
    if (m_pAnimUpdateServer)
        m_pAnimUpdateServer->Release();
    delete m_pxAnim;
    delete m_pxAnimUpdateSink;
    delete m_pxStripSelection;
    delete m_pxMapperConnection;
    delete m_pxStripControl;
    delete m_pxMixInfo;
    delete m_pxNotifySink;
    delete m_pxPropertyTree;
    delete m_pxAnimNotifySink;
    delete m_pxStripView;
    delete m_pxAnimUndo;
    DeleteUndoClient(m_pxUndoClient);
    if (m_pRequestDelegate)
        m_pRequestDelegate->Release();
    ObjectDestroyed();
}

// Takes the track apart while it is still whole. The window goes first, since it was created with
// a pointer to the track. The sinks are unregistered before the notifier is released and before
// the destructor deletes the sink object. The base call stands last, and no member is touched
// after it.
void CAudioTrack::OnFinalRelease()
{
    delete m_pStripWindow;
    m_pStripWindow = nullptr;
    if (m_pNotifier) {
        m_pNotifier->Unregister(m_pxNotifySink, kSampleRateName);
        m_pNotifier->Unregister(m_pxNotifySink, kBusyName);
    }
    for (IUnknown** service :
         {reinterpret_cast<IUnknown**>(&m_pAnimUpdateServer), &m_pAnimUndo,
          reinterpret_cast<IUnknown**>(&m_pSyncManager), &m_pUndoManager, reinterpret_cast<IUnknown**>(&m_pNotifier)}) {
        if (*service) {
            (*service)->Release();
            *service = nullptr;
        }
    }
    CTrackOper::OnFinalRelease();
}

// Answers for the faces listed here and leaves other interfaces, IUnknown and the effect stack
// among them, to the base class. The identity of the object is therefore the base's, which
// Identity and the effect methods depend on. A new face needs a branch here as well as its
// creation and deletion.
STDMETHODIMP CAudioTrack::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    IUnknown* face = nullptr;
    if (riid == IID_IKQHwStripControl)
        face = m_pxStripControl;
    else if (riid == IID_IAudioStripMixInfo)
        face = m_pxMixInfo;
    else if (riid == IID_IKqNotifySink)
        face = m_pxNotifySink;
    else if (riid == IID_IKqPropertyTree)
        face = m_pxPropertyTree;
    else if (riid == IID_IKqAnimNotifySink)
        face = m_pxAnimNotifySink;
    else if (riid == IID_IKqAnim)
        face = m_pxAnim;
    else if (riid == IID_IKQAnimUpdateSink)
        face = m_pxAnimUpdateSink;
    else if (riid == IID_IAudioStripSelection)
        face = m_pxStripSelection;
    else if (riid == IID_IAudioMapperTrackConnection)
        face = m_pxMapperConnection;
    else if (riid == IID_IAudioStripView)
        face = m_pxStripView;
    else if (riid == IID_IKqAnimUndo)
        face = m_pxAnimUndo;
    else if (riid == IID_IKqUndoClient)
        face = m_pxUndoClient;
    if (!face)
        return CTrackOper::QueryInterface(riid, ppv);
    face->AddRef();
    *ppv = face;
    return S_OK;
}

// ---- values ------------------------------------------------------------------

void CAudioTrack::LoadCurrentValues()
{
    // Converts stored units into the units of the strips. Mute 100 becomes 1. Pan runs the other
    // way round: a stored X of -100 becomes 1, 0 becomes 0.5 and 100 becomes 0. Divergence 0 to
    // 100 becomes 0 to 1, while gain and LFE stay in decibels. SetSurroundPan holds the inverse,
    // and the two must stay matched.
    TrackMixSet& set = CurrentMixSet();
    m_mute = set.mute.GetVal() / 100;
    m_gainDb = set.gain.GetVal();
    m_panX = 0.5f - set.panX.GetVal() / 200.0f;
    m_panY = 0.5f - set.panY.GetVal() / 200.0f;
    m_divergence = set.divergence.GetVal() / 100.0f;
    m_lfeDb = set.lfe.GetVal();
}

// Gives the set values, not the animated ones, for which GetPanAt is used. A null pointer skips
// that value. No lock is taken here.
void CAudioTrack::CurrentPan(float* x, float* y, float* divergence, float* lfeDb) const
{
    if (x)
        *x = m_panX;
    if (y)
        *y = m_panY;
    if (divergence)
        *divergence = m_divergence;
    if (lfeDb)
        *lfeDb = m_lfeDb;
}

// An id below 0x10000 means the current output format. A larger one carries the format code in
// bits 16 to 30 and the parameter in the low 16 bits, so 0x20000 plus the gain id reaches the gain
// of set 2 whatever format is in use. The result points into m_mixSets and carries no reference;
// it is null for an unknown id or a format out of range.
CKqVar* CAudioTrack::GetParamVar(LONG id)
{
    int set = m_outputFormat;
    if (id >= 0x10000) {
        set = static_cast<int>((static_cast<ULONG>(id) >> 16) & 0x7FFF);
        id &= 0xFFFF;
    }
    if (set < 0 || set >= kTrackMixSets)
        return nullptr;
    TrackMixSet& mix = m_mixSets[set];
    switch (id) {
    case KQTRACK_GAIN: return &mix.gain;
    case KQTRACK_MUTE: return &mix.mute;
    case KQTRACK_PANX: return &mix.panX;
    case KQTRACK_PANY: return &mix.panY;
    case KQTRACK_DIVERGENCE: return &mix.divergence;
    case KQTRACK_LFE: return &mix.lfe;
    default: return nullptr;
    }
}

// Called through the sink when a curve changes. It marks the mix, so that ApplyMixChanges will
// invalidate, and inside a BeginAnimEdit bracket also notes which kind of value moved. The values
// themselves are read later, by RefreshAfterEdit, once the outermost bracket closes.
HRESULT CAudioTrack::OnAnimChanged(IUnknown*, LONG dispid)
{
    std::lock_guard hold(GetMainLock());
    m_animChanged = TRUE;
    m_animDirty = TRUE;
    m_mixChanged = TRUE;
    if (m_animEditDepth.load() > 0) {
        if (dispid == KQTRACK_GAIN)
            m_gainRefresh = TRUE;
        else if (dispid == KQTRACK_MUTE)
            m_muteRefresh = TRUE;
        else if (dispid == KQTRACK_PANX || dispid == KQTRACK_PANY || dispid == KQTRACK_DIVERGENCE ||
                 dispid == KQTRACK_LFE)
            m_panRefresh = TRUE;
        m_refreshPending = m_refreshPending || m_gainRefresh || m_muteRefresh || m_panRefresh;
    }
    return S_OK;
}

// Takes a snapshot of the strips, leaving out the one whose cookie is the caller's so that a
// change is not echoed to its sender. Each entry has been given a reference that the receiver of
// the list must release. Because m_stripLock is dropped on return, a strip may register or
// unregister while it is being called.
std::vector<IKQHwStripControl*> CAudioTrack::StripsExcept(LONG caller)
{
    std::vector<IKQHwStripControl*> strips;
    std::lock_guard hold(m_stripLock);
    for (auto& [cookie, strip] : m_strips) {
        if (cookie == caller || strips.size() >= kMaxTrackStrips)
            continue;
        strip->AddRef();
        strips.push_back(strip);
    }
    return strips;
}

void CAudioTrack::SendGraphNotification(REFGUID kind, DWORD flags)
{
    tagKQGRAPHNOTIFICATION notification{};
    // The notification spans the whole timeline, whatever part of it a change really affects.
    KQGraphNotificationInit(&notification, CKQTimeSpan::Huge, kind);
    notification.dwFlags = flags;
    OnPropagateNotification(&notification);
}

// ---- channel configuration ---------------------------------------------------

HRESULT CAudioTrack::SetSourceFormatCode(int code)
{
    const CAudioChannelConfig layout(code);
    return SetSourceChannelConfig(&layout);
}

// Takes a new source layout and brings along what depends on it: pan state, strip window,
// expression info, meter, filters and effects. This follow-up also runs when the layout is
// unchanged. Only a change from an already configured layout is announced; the first assignment is
// silent.
HRESULT CAudioTrack::SetSourceChannelConfig(const CAudioChannelConfig* layout)
{
    if (!layout)
        return E_POINTER;
    bool wasConfigured = false;
    bool changed = false;
    {
        std::lock_guard hold(GetMainLock());
        if (*layout != m_sourceLayout) {
            changed = true;
            wasConfigured = m_sourceLayout.m_channels != 0 || m_sourceLayout.m_mask != 0;
            m_mixChanged = TRUE;
            m_sourceLayout = *layout;
            // A starting value only: EnablePan below recomputes the panned layout from the new
            // source, and m_exprInfo is filled after that because it reads the result.
            m_pannedLayout = *layout;
        }
        // Re-applies the present pan state, which EnablePan turns off if the new source has
        // neither one nor two channels. It takes the main lock that is already held here, so that
        // lock has to be re-entrant.
        EnablePan(m_panEnabled, KQSTRIP_CALLER_TRACK);
        if (m_pStripWindow) {
            m_pStripWindow->SetChannelCount(static_cast<int>(m_sourceLayout.m_channels));
            m_pStripWindow->EnablePanControls(m_panEnabled);
            m_pStripWindow->SetMixInfo(&CurrentMixSet().routing);
        }
        m_exprInfo[2] = m_pannedLayout.m_channels;
        m_exprInfo[6] = static_cast<ULONG>(m_pannedLayout.GetTrackFormat());
        m_levels.Init(static_cast<ULONG>(m_sampleRate), m_sourceLayout.m_channels);
        // The filters and effects follow the source layout.
        const auto tell = [&](IUnknown* node) { TellLayouts(node); };
        ULONG count = OnGetNumFilters();
        for (ULONG i = 0; i < count; ++i) {
            platform::ComPtr<IUnknown> filter;
            if (SUCCEEDED(OnGetFilter(i, IID_IUnknown, filter.put())))
                tell(filter.get());
        }
        platform::ComPtr<IMFEffectStack> effects;
        if (SUCCEEDED(QueryInterface(IID_IMFEffectStack, effects.put_void())) && effects &&
            SUCCEEDED(effects->GetNumEffects(&count))) {
            for (ULONG i = 0; i < count; ++i) {
                platform::ComPtr<IUnknown> effect;
                if (SUCCEEDED(effects->GetEffect(i, IID_IUnknown, effect.put())))
                    tell(effect.get());
            }
        }
    }
    // Sent after the main lock has been released, so that receivers can call back into the track
    // from any thread without waiting on it.
    if (changed && wasConfigured) {
        SendGraphNotification(KQNOTIFY_DIRTY, 0x38);
        CKQNotifierHelper().PropertyChanged(kConfigChangeName, static_cast<IUnknown*>(m_pxMixInfo));
    }
    return S_OK;
}

// The request is a wish: a source with other than one or two channels forces it to off. The
// resulting layout is then written as postPan into the routing of all mix sets, and the window and
// the other strips are told the final state and not the requested one.
HRESULT CAudioTrack::EnablePan(BOOL enable, LONG caller)
{
    std::lock_guard hold(GetMainLock());
    // Only a mono or stereo source can be panned.
    if (m_sourceLayout.m_channels != 1 && m_sourceLayout.m_channels != 2)
        enable = FALSE;
    enable = enable ? TRUE : FALSE;
    const BOOL disabling = m_panEnabled && !enable;
    if (enable != m_panEnabled) {
        m_mixChanged = TRUE;
        m_mixDirty = TRUE;
    }
    m_panEnabled = enable;
    m_pannedLayout = KQPannedLayout(m_sourceLayout, enable, m_outputFormat);
    for (TrackMixSet& set : m_mixSets)
        set.routing.postPan = m_pannedLayout;
    if (m_pStripWindow) {
        // Switching pan off brings the strips back to the neutral position: X 0.5 and zero for Y,
        // divergence and LFE. Under the track's own caller code SetSurroundPan writes the
        // variables but leaves m_panX and its companions as they were.
        if (disabling)
            SetSurroundPan(0.5f, 0.0f, 0.0f, 0.0f, KQSTRIP_CALLER_TRACK);
        m_pStripWindow->SetMixInfo(&CurrentMixSet().routing);
        m_pStripWindow->EnablePanControls(enable);
    }
    for (IKQHwStripControl* strip : StripsExcept(caller)) {
        strip->EnablePan(enable, caller);
        strip->Release();
    }
    return S_OK;
}

// Switches to the mix set of another output format. The same output again returns S_FALSE and does
// nothing. Strips and graph are told only after the lock is released.
HRESULT CAudioTrack::SetOutputFormat(const CAudioChannelConfig* layout)
{
    if (!layout)
        return E_POINTER;
    {
        std::lock_guard hold(GetMainLock());
        if (*layout == CurrentMixSet().routing.output)
            return S_FALSE;
        m_mixChanged = TRUE;
        const int previous = m_outputFormat;
        // The format code is used as an index into m_mixSets from here on, so it is clamped to the
        // valid range. Set 0 then records the exact layout it was given, while the other sets keep
        // the layout built from their code.
        m_outputFormat = std::clamp(layout->GetTrackFormat(), 0, kTrackMixSets - 1);
        if (m_outputFormat == 0)
            m_mixSets[0].routing.output = *layout;
        // Must follow the change of m_outputFormat, so that the plain members come from the set of
        // the new format.
        LoadCurrentValues();
        m_exprInfo[6] = static_cast<ULONG>(m_outputFormat);
        // Leaving a real format counts as a change, so the next ApplyMixChanges invalidates.
        // Coming from format 0, the check values are set equal to the values just loaded, and they
        // do not look like an edit made by the user.
        if (previous != 0) {
            m_animDirty = TRUE;
            m_animChanged = TRUE;
        } else {
            m_checkGain = m_gainDb;
            m_checkPan[0] = m_panX;
            m_checkPan[1] = m_panY;
            m_checkPan[2] = m_divergence;
            m_checkPan[3] = m_lfeDb;
            m_checkMute = m_mute;
            m_appliedRouting = CurrentMixSet().routing;
        }
    }
    for (IKQHwStripControl* strip : StripsExcept(KQSTRIP_CALLER_TRACK)) {
        strip->SetMute(m_mute, KQSTRIP_CALLER_TRACK);
        strip->SetGain(m_gainDb, KQSTRIP_CALLER_TRACK);
        strip->SetSurroundPan(m_panX, m_panY, m_divergence, m_lfeDb, KQSTRIP_CALLER_TRACK);
        strip->EnablePan(m_panEnabled, KQSTRIP_CALLER_TRACK);
        strip->SetRecordArm(FALSE, KQSTRIP_CALLER_TRACK);
        strip->Release();
    }
    SendGraphNotification(KQNOTIFY_DIRTY, 0x38);
    return S_OK;
}

HRESULT CAudioTrack::GetRoutingBlock(TrackRoutingBlock* out)
{
    if (!out)
        return E_POINTER;
    std::lock_guard hold(GetMainLock());
    *out = CurrentMixSet().routing;
    return S_OK;
}

// Replaces the whole block, output and postPan layouts included. ComputeMixGains reads it from the
// next request on; the graph hears of it when ApplyMixChanges finds that it differs from
// m_appliedRouting.
HRESULT CAudioTrack::SetRouting(const TrackRoutingBlock* routing)
{
    if (!routing)
        return E_POINTER;
    std::lock_guard hold(GetMainLock());
    CurrentMixSet().routing = *routing;
    m_mixChanged = TRUE;
    m_mixDirty = TRUE;
    return S_OK;
}

// Returns 0, no state bit set, when there is no transport.
DWORD CAudioTrack::GetTransportState()
{
    DWORD state = 0;
    if (m_pSyncManager)
        m_pSyncManager->GetTransportState(&state);
    return state;
}

HRESULT CAudioTrack::GetSourceChannelConfig(CAudioChannelConfig* out)
{
    if (!out)
        return E_POINTER;
    std::lock_guard hold(GetMainLock());
    *out = m_sourceLayout;
    return S_OK;
}

// ---- notifications -----------------------------------------------------------

HRESULT CAudioTrack::OnPropertyChanged(const wchar_t* name, ULONG count, const VARIANT* values)
{
    // Only the first value counts, read as a 32-bit integer. A missing or unconvertible one is
    // ignored with S_OK. The converted variant holds a plain integer and owns no memory, so there
    // is nothing to clear.
    if (!name || count == 0 || !values)
        return S_OK;
    VARIANT value;
    VariantInit(&value);
    if (FAILED(VariantChangeType(&value, const_cast<VARIANT*>(&values[0]), 0, VT_I4)))
        return S_OK;
    if (std::wcscmp(name, kBusyName) == 0) {
        // The busy value is a pair of bits: 1 sets m_busy0, 2 sets m_busy1 and 3 sets both.
        const BOOL busy0 = (value.lVal & 1) ? TRUE : FALSE;
        const BOOL busy1 = (value.lVal & 2) ? TRUE : FALSE;
        if (busy0 == m_busy0 && busy1 == m_busy1)
            return S_OK;
        // The fall of the first busy bit ends a recording pass. It can be seen only before m_busy0
        // takes the new value below.
        if (!busy0 && m_busy0)
            StopRecording();
        m_busy0 = busy0;
        m_busy1 = busy1;
        if (m_pStripWindow)
            m_pStripWindow->SetBusy(busy0 || busy1);
    } else if (std::wcscmp(name, kSampleRateName) == 0) {
        std::lock_guard hold(GetMainLock());
        const double rate = value.lVal;
        if (rate > 0 && rate != m_sampleRate) {
            m_sampleRate = rate;
            // The container offset is counted in audio samples and so depends on the rate. The
            // output aliases made under the old rate are dropped, and the nucleus is invalidated
            // for the same reason.
            m_containerOffset.SetFormat(KQTF_AUDIO_SAMPLES, rate);
            m_outputAliases.RemoveAllAliases();
            OnInvalidateNucleus(0, nullptr);
        }
    }
    return S_OK;
}

// ---- property tree -----------------------------------------------------------

HRESULT CAudioTrack::GetName(wchar_t* buffer, int length)
{
    // A null buffer is accepted only with length 0, which succeeds without writing. A name longer
    // than the buffer is cut, and a track without a name gives an empty string.
    if (!buffer && length != 0)
        return E_POINTER;
    if (length <= 0)
        return S_OK;
    std::lock_guard hold(GetMainLock());
    const wchar_t* name = m_name ? static_cast<const wchar_t*>(m_name) : L"";
    platform::CopyTextToField(name, buffer, static_cast<std::size_t>(length), platform::FieldFit::Cut);
    return S_OK;
}

HRESULT CAudioTrack::GetTree(tagKQPropTreeNode** node, ULONG flags)
{
    // Fills in just what the flags ask for, and reuses the caller's node if there already is one.
    // Without either bit of 0x140 the track's own node is the whole answer and no children are
    // built.
    if (!node)
        return E_POINTER;
    CKqPropertyTreeNode root(node);
    if (!*node && FAILED(root.Init(nullptr, nullptr, -1, nullptr, 0, nullptr)))
        return E_OUTOFMEMORY;
    std::lock_guard hold(GetMainLock());
    if (flags & 0x2)
        root.SetUserName(m_name ? static_cast<const wchar_t*>(m_name) : L"");
    if (flags & 0x4)
        root.SetDISPID(KQTRACK_TRACK);
    if (flags & 0x8)
        root.SetValue(static_cast<IUnknown*>(m_pxMixInfo));
    if (flags & 0x10)
        root.SetAnimationState(0);
    if (!(flags & 0x140))
        return S_OK;
    struct Child {
        const wchar_t* name;
        LONG dispid;
    };
    std::vector<Child> children = {{L"Gain", KQTRACK_GAIN}, {L"Mute", KQTRACK_MUTE}};
    // Pan is listed only where it has an effect. A single-channel source with mask 0 on a surround
    // output gets four pan entries; format 2 with at most two panned channels gets one, named Pan,
    // which is the X parameter. In other cases gain and mute stand alone.
    if (IsSurroundFormat(m_outputFormat) && m_sourceLayout.m_channels == 1 && m_sourceLayout.m_mask == 0) {
        children.insert(children.end(), {{L"Pan X", KQTRACK_PANX},
                                         {L"Pan Y", KQTRACK_PANY},
                                         {L"Pan Divergence", KQTRACK_DIVERGENCE},
                                         {L"LFE Gain", KQTRACK_LFE}});
    } else if (m_outputFormat == 2 && m_pannedLayout.m_channels <= 2) {
        children.push_back({L"Pan", KQTRACK_PANX});
    }
    for (const Child& child : children) {
        tagKQPropTreeNode* slot = nullptr;
        CKqPropertyTreeNode leaf(&slot);
        leaf.Init(nullptr, nullptr, -1, nullptr, 0, nullptr);
        if (flags & 0x1)
            leaf.SetPropertyName(child.name);
        if (flags & 0x2)
            leaf.SetUserName(child.name);
        if (flags & 0x4)
            leaf.SetDISPID(child.dispid);
        if (flags & 0x8) {
            platform::ComPtr<IUnknown> curve;
            if (CKqVar* var = GetParamVar(child.dispid))
                var->GetFCurve(IID_IUnknown, curve.put_void(), TRUE);
            leaf.SetValue(curve.get());
        }
        if (flags & 0x10)
            leaf.SetAnimationState(1);
        root.AddChild(slot);
        // The leaf has been handed to the root by now, and this gives up the hold that the loop
        // had on it.
        KqReleasePropTreeNode(slot);
    }
    return S_OK;
}

// ---- as a timeline operator ----------------------------------------------------

namespace {

// A cache's completeness, absorbed by the track.
constexpr const GUID& kAbsorbed = KQNOTIFY_CACHECOMPLETE;
// The events the transport sends: the announcement of the outputs is an edit
// brace around a timeline edit; play and stop attach the track to playback and
// detach it; a pending render tells that the container is about to render.
constexpr const GUID& kEditBrace = KQEVENT_AudioOutputsChanged;
constexpr const GUID& kAttached = KQEVENT_AudioPlay;
constexpr const GUID& kDetached = KQEVENT_AudioStop;
constexpr const GUID& kRenderOrder = KQEVENT_AudioRenderPending;

} // namespace

void CAudioTrack::TellLayouts(IUnknown* node)
{
    // A filter or effect hosted on the track processes what the track asks its
    // input for, the source layout; it is handed over as an effect host's
    // channel configuration, the one form every host reads.
    platform::ComPtr<IKQAudioEffectHost> host;
    if (node && SUCCEEDED(node->QueryInterface(IID_IKQAudioEffectHost, host.put_void())) && host)
        host->SetChannelConfig(&m_sourceLayout.m_channels, &m_sourceLayout.m_mask);
}

// The base class handles a request first, and its failure ends the matter. On success the result
// says whether data came out: S_OK with a result object, S_FALSE without one.
HRESULT CAudioTrack::OnRequest(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    HRESULT hr = CTrackOper::OnRequest(param, data);
    if (FAILED(hr))
        return hr;
    if (!param)
        return hr;
    // The execution-mode request opens playback, the reset ends it, and the
    // change poll drops the solo and thins the keys recorded meanwhile.
    if (param->idRequest == KQGRAPHREQ_EXECMODE) {
        std::lock_guard hold(GetMainLock());
        // A repeated execution-mode request during playback must not reset the meter or the
        // continuity gains, so the setup runs only on the change from stopped to playing.
        if (!m_playing) {
            m_levels.Init(static_cast<ULONG>(m_sampleRate), m_sourceLayout.m_channels);
            m_playing = TRUE;
            m_continuityMode = 0;
            if (m_busy1 || !m_pSyncManager) {
                m_lastUpdateTime = param->tsSpan.start.seconds;
            } else {
                // Starting from zero gains makes playback fade in: in mode 1 the first position of
                // the first block takes these zeros, and the block then moves on to its own gains.
                std::fill(std::begin(m_continuityGains), std::end(m_continuityGains), 0.0f);
                tagKQTIME now{};
                if (SUCCEEDED(m_pSyncManager->GetTransportTime(&now)))
                    m_lastUpdateTime = now.seconds;
                DWORD state = 0;
                m_pSyncManager->GetTransportState(&state);
                // Chooses how ComputeMixGains joins neighbouring blocks. Mode 1 is for time
                // running forward and 2 for a negative speed. If the speed cannot be read, forward
                // is assumed, and with none of these state bits the mode stays 0 and edges are
                // left unjoined.
                if (state & (0x4 | 0x8 | 0x200)) {
                    m_continuityMode = 1;
                } else if (state & (0x40 | 0x80)) {
                    platform::ComPtr<corbel_host::IKQSyncPort> speed;
                    if (SUCCEEDED(m_pSyncManager->GetSpeedPort(speed.put())) && speed)
                        m_continuityMode = speed->GetSpeed() < 0 ? 2 : 1;
                    else
                        m_continuityMode = 1;
                }
            }
        }
    } else if (param->idRequest == KQGRAPHREQ_RESET) {
        std::lock_guard hold(GetMainLock());
        if (m_playing) {
            m_playing = FALSE;
            m_continuityMode = 0;
        }
    } else if (param->idRequest == KQGRAPHREQ_CHANGEPOLL) {
        SetSolo(FALSE, KQSTRIP_CALLER_TRACK);
        ThinRecordedKeys();
    }
    return data && data->pUnkResult ? S_OK : S_FALSE;
}

HRESULT CAudioTrack::OnNotify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification)
{
    if (!notification)
        return E_POINTER;
    if (notification->idNotification == kAbsorbed)
        return S_OK;
    return CTrackOper::OnNotify(sender, notification);
}

HRESULT CAudioTrack::OnHandleEvent(REFGUID event, void* context)
{
    if (event == kEditBrace) {
        // The brace is closed on failure too, but the mix is applied only after the base class has
        // accepted the event. This is the place where mix edits gathered since the last such event
        // turn into one notification.
        OnOpenEditBrace(1);
        OnInvalidateNucleus(0, nullptr);
        const HRESULT hr = CTrackOper::OnHandleEvent(event, context);
        if (SUCCEEDED(hr))
            ApplyMixChanges();
        OnCloseEditBrace();
        return hr;
    }
    if (event == kAttached || event == kDetached || event == kRenderOrder)
        ReleaseRequestDelegate();
    if (event == kAttached) {
        bool wanted;
        {
            // Ticks serve to update strips and to announce animated mute changes, so a track with
            // neither does not register. Since m_attached is set all the same, a strip that
            // arrives later can still register the sink.
            std::lock_guard strips(m_stripLock);
            wanted = !m_strips.empty() || CurrentMixSet().mute.IsAnimated();
        }
        if (m_pAnimUpdateServer && wanted) {
            const HRESULT hr = m_pAnimUpdateServer->RegisterSink(Identity().get());
            if (FAILED(hr))
                return hr;
        }
        m_attached = TRUE;
    } else if (event == kDetached) {
        // A recording pass is thinned and disarmed before the track is marked as detached and
        // leaves the tick server.
        StopRecording();
        m_attached = FALSE;
        if (m_pAnimUpdateServer) {
            const HRESULT hr = m_pAnimUpdateServer->UnregisterSink(Identity().get());
            if (FAILED(hr))
                return hr;
        }
    }
    return CTrackOper::OnHandleEvent(event, context);
}

// Turns any number of mix edits into at most one dirty notification. m_mixChanged is a quick gate,
// and the comparison with the check values decides. If gain goes from 0 to -6 and back to 0 before
// the event, the gate is open but nothing is sent, provided the rest is unchanged too.
void CAudioTrack::ApplyMixChanges()
{
    bool invalidate = false;
    {
        std::lock_guard hold(GetMainLock());
        if (!m_mixChanged)
            return;
        m_mixChanged = FALSE;
        m_outputAliases.RemoveAllAliases();
        TrackMixSet& set = CurrentMixSet();
        // For an animated variable the plain value does not decide what is heard, so a difference
        // there is ignored. Edits of the curve come in through m_animChanged instead.
        const auto differs = [](float value, float checked, CKqVar& var) {
            return value != checked && !var.IsAnimated();
        };
        invalidate = m_animChanged || m_panEnabled != m_checkPanEnabled ||
                     std::memcmp(&set.routing, &m_appliedRouting, sizeof m_appliedRouting) != 0 ||
                     (m_mute != m_checkMute && !set.mute.IsAnimated()) || differs(m_gainDb, m_checkGain, set.gain) ||
                     (m_panEnabled && differs(m_panX, m_checkPan[0], set.panX)) ||
                     differs(m_panY, m_checkPan[1], set.panY) || differs(m_divergence, m_checkPan[2], set.divergence) ||
                     differs(m_lfeDb, m_checkPan[3], set.lfe);
        // The check values move up to the present ones even if nothing is invalidated, so the next
        // comparison starts from what was seen now.
        m_checkGain = m_gainDb;
        m_checkPan[0] = m_panX;
        m_checkPan[1] = m_panY;
        m_checkPan[2] = m_divergence;
        m_checkPan[3] = m_lfeDb;
        m_checkMute = m_mute;
        m_checkPanEnabled = m_panEnabled;
        m_appliedRouting = set.routing;
        m_animChanged = FALSE;
    }
    if (invalidate)
        SendGraphNotification(KQNOTIFY_DIRTY, 0x80000018);
}

HRESULT CAudioTrack::OnInsertFilter(ULONG index, IUnknown* filter)
{
    if (!filter)
        return E_POINTER;
    // The filter is told the source layout only after the base class has accepted it.
    const HRESULT hr = CTrackOper::OnInsertFilter(index, filter);
    if (SUCCEEDED(hr))
        TellLayouts(filter);
    return hr;
}

HRESULT CAudioTrack::OnRemoveFilter(IUnknown* filter)
{
    return CTrackOper::OnRemoveFilter(filter);
}

HRESULT CAudioTrack::OnClone(REFIID riid, IUnknown** out)
{
    return CloneAs<CAudioTrack>(riid, out);
}

HRESULT CAudioTrack::GetNumEffects(ULONG* count)
{
    if (!count)
        return E_POINTER;
    *count = NumEffects();
    return S_OK;
}

HRESULT CAudioTrack::GetEffect(ULONG index, REFIID riid, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    platform::ComPtr<IMFEffectStack> effects;
    HRESULT hr = QueryInterface(IID_IMFEffectStack, effects.put_void());
    return SUCCEEDED(hr) ? effects->GetEffect(index, riid, out) : hr;
}

// Flag bit 1 rebuilds and notifies the graph, bit 2 marks the effects as dirty and records an
// event; a flags value of 3 does both. A new effect is given the whole timeline as its span and
// then told the source layout.
HRESULT CAudioTrack::InsertEffect(ULONG index, IUnknown* effect, ULONG flags)
{
    if (!effect)
        return E_POINTER;
    platform::ComPtr<IMFEffectStack> effects;
    HRESULT hr = QueryInterface(IID_IMFEffectStack, effects.put_void());
    if (SUCCEEDED(hr))
        hr = effects->InsertEffect(index, effect);
    if (FAILED(hr))
        return hr;
    tagKQTIMESPAN always = CKQTimeSpan::Huge;
    effects->SetEffectSpan(effect, &always);
    if (flags & 1) {
        OnRebuild();
        SendGraphNotification(KQNOTIFY_DIRTY, 0x478);
    }
    if (flags & 2) {
        m_effectsDirty = TRUE;
        RecordEffectEvent(1, index, effect);
    }
    TellLayouts(effect);
    return hr;
}

// The effect is removed by pointer, not by index. The index only serves the recorded event, as a
// fallback if the effect is not found in the stack.
HRESULT CAudioTrack::RemoveEffect(ULONG index, IUnknown* effect, ULONG flags)
{
    if (!effect)
        return E_POINTER;
    platform::ComPtr<IMFEffectStack> effects;
    HRESULT hr = QueryInterface(IID_IMFEffectStack, effects.put_void());
    // The event puts the effect back where it stood in the stack.
    ULONG place = index;
    // The place has to be looked up before the removal, since afterwards it is lost. The
    // comparison goes through IUnknown because COM promises a stable pointer per object for that
    // interface alone.
    if (SUCCEEDED(hr) && (flags & 2)) {
        platform::ComPtr<IUnknown> identity;
        effect->QueryInterface(IID_IUnknown, identity.put_void());
        ULONG count = 0;
        effects->GetNumEffects(&count);
        for (ULONG i = 0; i < count; ++i) {
            platform::ComPtr<IUnknown> at;
            if (SUCCEEDED(effects->GetEffect(i, IID_IUnknown, at.put())) && at.get() == identity.get()) {
                place = i;
                break;
            }
        }
    }
    if (SUCCEEDED(hr))
        hr = effects->RemoveEffect(effect);
    if (FAILED(hr))
        return hr;
    if (flags & 1) {
        OnRebuild();
        SendGraphNotification(KQNOTIFY_DIRTY, 0x8B8);
    }
    if (flags & 2) {
        m_effectsDirty = TRUE;
        RecordEffectEvent(2, place, effect);
    }
    return hr;
}

// ---- animation, recording and the animation tick -------------------------------

namespace {

// Calls a function for each id that names a variable and passes over the others. The index handed
// on is the one in the id list, so it also fits a parallel array of values. The result is S_FALSE
// if no id matched, otherwise that of the last call. The first failure stops the loop, and
// variables handled before it stay changed.
template <class Each> HRESULT ForEachVar(CAudioTrack& track, const DISPID* ids, ULONG count, Each each)
{
    HRESULT hr = S_FALSE;
    for (ULONG i = 0; ids && i < count; ++i) {
        CKqVar* var = track.GetParamVar(ids[i]);
        if (!var)
            continue;
        hr = each(*var, i);
        if (FAILED(hr))
            break;
    }
    return hr;
}

} // namespace

double CAudioTrack::KeyTolerance(LONG flag)
{
    return flag ? 0.05 - 2 * 0.0001 : 0.01 - 2 * 0.0001;
}

// Opens a bracket around curve edits. Brackets nest: only the end of the outermost one refreshes
// the plain values, so a change to several parameters leads to one refresh.
void CAudioTrack::BeginAnimEdit()
{
    ++m_animEditDepth;
}

void CAudioTrack::EndAnimEdit()
{
    LONG left = --m_animEditDepth;
    // A close without a matching open would leave the depth negative and make later brackets look
    // closed, so it is put back to 0.
    if (left < 0) {
        m_animEditDepth = 0;
        left = 0;
    }
    if (left == 0 && m_refreshPending)
        RefreshAfterEdit();
}

// After curve edits, brings the plain values and strips to what the curves give at the transport's
// time. It holds back while playing, inside an edit brace with mode bit 1, or in some transport
// states. The refresh flags then stay set, and the next EndAnimEdit tries again.
void CAudioTrack::RefreshAfterEdit()
{
    std::lock_guard hold(GetMainLock());
    DWORD state = 0;
    if (m_playing || !m_pSyncManager || (OnGetEditBraceModes() & 1) ||
        (SUCCEEDED(m_pSyncManager->GetTransportState(&state)) && (state & 0x54)))
        return;
    tagKQTIME now{};
    m_pSyncManager->GetTransportTime(&now);
    const double t = now.seconds;
    // The animation caller code differs from the track's own, so the setters also store the
    // evaluated value in the plain members.
    if (m_muteRefresh)
        SetMute(GetMuteAt(t), KQSTRIP_CALLER_ANIMATION);
    if (m_gainRefresh)
        SetGain(GetGainAt(t), KQSTRIP_CALLER_ANIMATION);
    if (m_panRefresh) {
        float x, y, divergence, lfe;
        GetPanAt(t, &x, &y, &divergence, &lfe);
        SetSurroundPan(x, y, divergence, lfe, KQSTRIP_CALLER_ANIMATION);
    }
    m_muteRefresh = m_gainRefresh = m_panRefresh = FALSE;
    if (m_pStripWindow)
        m_pStripWindow->UpdateAnimationState(FALSE);
    m_refreshPending = FALSE;
}

// Sets one key per known id at the same time. The lock scope ends before EndAnimEdit, so the
// refresh and its calls to strips do not start under this method's hold on the lock.
HRESULT CAudioTrack::AnimSetKey(double time, const DISPID* ids, const double* values, ULONG count, LONG mode)
{
    if (!values && count)
        return E_POINTER;
    BeginAnimEdit();
    HRESULT hr;
    {
        std::lock_guard hold(GetMainLock());
        hr = ForEachVar(*this, ids, count, [&](CKqVar& var, ULONG i) {
            return var.SetKey(time, values[i], mode, KeyTolerance(mode & 1) * 0.5);
        });
    }
    EndAnimEdit();
    return hr;
}

HRESULT CAudioTrack::AnimRemoveKey(double time, const DISPID* ids, ULONG count, LONG mode)
{
    BeginAnimEdit();
    HRESULT hr;
    {
        std::lock_guard hold(GetMainLock());
        hr = ForEachVar(*this, ids, count,
                        [&](CKqVar& var, ULONG) { return var.RemoveKey(time, KeyTolerance(mode & 1)); });
    }
    EndAnimEdit();
    return hr;
}

// Ids without a variable, and failures of single variables, are not reported; the result is S_OK
// either way.
HRESULT CAudioTrack::AnimRemoveAnimation(const DISPID* ids, ULONG count)
{
    BeginAnimEdit();
    {
        std::lock_guard hold(GetMainLock());
        ForEachVar(*this, ids, count, [&](CKqVar& var, ULONG) { return var.RemoveAnimation(); });
    }
    EndAnimEdit();
    return S_OK;
}

HRESULT CAudioTrack::AnimEval(double time, const DISPID* ids, double* values, ULONG count)
{
    if ((!ids || !values) && count)
        return E_POINTER;
    std::lock_guard hold(GetMainLock());
    // Solo has no variable behind it and is answered from the member as 1 or 0. For an unknown id
    // the entry in values is left as the caller had it.
    for (ULONG i = 0; i < count; ++i) {
        if (ids[i] == KQTRACK_SOLO)
            values[i] = m_solo ? 1.0 : 0.0;
        else if (CKqVar* var = GetParamVar(ids[i]))
            values[i] = var->Eval(time);
    }
    return S_FALSE;
}

// Finds the nearest key after or before a time across several parameters: the smallest candidate
// for next, the largest for previous. Keys are searched relative to the track's start. With a
// start of 10 and a time of 12 the search begins at 2, and keys at 3 and 5 give 13. With no key
// the result is S_FALSE and the output is not written.
HRESULT CAudioTrack::AnimFindKey(double time, const DISPID* ids, ULONG count, double* out, LONG mode, bool next)
{
    if (count == 0)
        return E_INVALIDARG;
    if (!out)
        return E_POINTER;
    std::lock_guard hold(GetMainLock());
    double start = 0;
    OnGetStart(&start);
    bool found = false;
    double best = 0;
    for (ULONG i = 0; ids && i < count; ++i) {
        CKqVar* var = GetParamVar(ids[i]);
        if (!var)
            continue;
        double key = 0;
        const HRESULT hr = next ? var->GetNextKey(time - start, &key, KeyTolerance(mode & 1))
                                : var->GetPrevKey(time - start, &key, KeyTolerance(mode & 1));
        if (FAILED(hr))
            return hr;
        if (hr == S_OK && (!found || (next ? key < best : key > best))) {
            best = key;
            found = true;
        }
    }
    if (!found)
        return S_FALSE;
    *out = start + best;
    return S_OK;
}

// Finds the earliest or latest key over the given parameters and returns it with the track's start
// added. Unlike in AnimFindKey, a variable that fails is just passed over.
HRESULT CAudioTrack::AnimEndKey(const DISPID* ids, ULONG count, double* out, bool first)
{
    if (!out)
        return E_POINTER;
    std::lock_guard hold(GetMainLock());
    double start = 0;
    OnGetStart(&start);
    bool found = false;
    double best = 0;
    for (ULONG i = 0; ids && i < count; ++i) {
        CKqVar* var = GetParamVar(ids[i]);
        double key = 0;
        if (var && (first ? var->GetFirstKey(&key) : var->GetLastKey(&key)) == S_OK &&
            (!found || (first ? key < best : key > best))) {
            best = key;
            found = true;
        }
    }
    if (!found)
        return S_FALSE;
    *out = start + best;
    return S_OK;
}

// The states of the parameters are combined with OR, so a set bit means that at least one of them
// has it, not which one.
HRESULT CAudioTrack::AnimGetState(double time, const DISPID* ids, ULONG count, ULONG* state, LONG mode)
{
    if (!state)
        return E_POINTER;
    std::lock_guard hold(GetMainLock());
    *state = 0;
    return ForEachVar(*this, ids, count, [&](CKqVar& var, ULONG) {
        ULONG one = 0;
        const HRESULT hr = var.GetState(time, &one, KeyTolerance(mode & 1));
        *state |= one;
        return hr;
    });
}

// Gives one entry per id: a curve, or null if the id is unknown or has no curve. The call still
// returns S_OK, so a caller must test each entry.
HRESULT CAudioTrack::AnimGetFCurve(const DISPID* ids, IUnknown** curves, ULONG count)
{
    if ((!ids || !curves) && count)
        return E_POINTER;
    std::lock_guard hold(GetMainLock());
    for (ULONG i = 0; i < count; ++i) {
        curves[i] = nullptr;
        CKqVar* var = GetParamVar(ids[i]);
        if (var && FAILED(var->GetFCurve(IID_IFCurve, reinterpret_cast<void**>(&curves[i]), FALSE)))
            curves[i] = nullptr;
    }
    return S_OK;
}

HRESULT CAudioTrack::AnimIsAnimated(const DISPID* ids, ULONG count)
{
    if (!ids || count == 0)
        return E_INVALIDARG;
    std::lock_guard hold(GetMainLock());
    // While a pass is recording, the track counts as animated whatever ids were asked for, even if
    // no key has been written yet.
    if (m_busy0 && m_recordArmed && (m_recordFader || m_recordPan || m_recordMute))
        return S_OK;
    TrackMixSet& set = CurrentMixSet();
    // The single id -1 asks about the whole current mix set.
    if (count == 1 && ids[0] == -1) {
        for (CKqVar* var :
             {static_cast<CKqVar*>(&set.mute), static_cast<CKqVar*>(&set.gain), static_cast<CKqVar*>(&set.panX),
              static_cast<CKqVar*>(&set.panY), static_cast<CKqVar*>(&set.divergence), static_cast<CKqVar*>(&set.lfe)})
            if (var->IsAnimated())
                return S_OK;
        return S_FALSE;
    }
    for (ULONG i = 0; i < count; ++i)
        if (CKqVar* var = GetParamVar(ids[i]); var && var->IsAnimated())
            return S_OK;
    return S_FALSE;
}

// The animation tick. For mute, pan and gain it either writes a key, while that parameter is being
// recorded, or reads the value at this time and notes whether the strips must hear of it. Meter
// levels are read as well. Decisions are made under the main lock, and the calls to strips follow
// after it.
HRESULT CAudioTrack::UpdateAtTime(double time, ULONG state)
{
    // Time is cut to whole milliseconds, so 1.23456 becomes 1.234.
    const double t = std::floor(time * 1000.0) / 1000.0;
    float levels[8];
    std::fill(std::begin(levels), std::end(levels), -145.0f);
    // Done before the lock is taken, because disarming sends a message to the strips.
    if ((state & 0x10) && m_recordArmed)
        SetRecordArm(FALSE, KQSTRIP_CALLER_TRACK);
    bool announceGain = false, announcePan = false, announceMute = false;
    {
        std::lock_guard hold(GetMainLock());
        // The window for a new key stays just short of the gap since the last tick. Ticks at 1.000
        // and 1.040 give 0.0399. A shorter gap, or a jump backwards, gives 0.0099.
        const double window = std::max(t - m_lastUpdateTime, 0.01) - 0.0001;
        m_lastUpdateTime = t;
        const bool writing = (state & 0x4) && m_recordArmed && !m_busy1;
        TrackMixSet& set = CurrentMixSet();
        if (writing && m_recordMute && m_muteAnimEnabled) {
            set.mute.SetKey(t, m_mute * 100.0, 0, window);
        } else {
            const LONG m = GetMuteAt(t);
            if (m != m_sentMute) {
                m_sentMute = m;
                announceMute = true;
            }
        }
        if (m_panEnabled) {
            if (writing && m_recordPan && m_panAnimEnabled) {
                // Keys are written in stored units: a strip X of 0.25 becomes (0.25 - 0.5) * -200
                // = 50, and LoadCurrentValues turns 50 back into 0.25.
                set.panX.SetKey(t, (m_sentPan[0] - 0.5) * -200.0, 0, window);
                set.panY.SetKey(t, (m_sentPan[1] - 0.5) * -200.0, 0, window);
                set.divergence.SetKey(t, m_sentPan[2] * 100.0, 0, window);
                set.lfe.SetKey(t, m_sentPan[3], 0, window);
            } else {
                float pan[4];
                GetPanAt(t, &pan[0], &pan[1], &pan[2], &pan[3]);
                // A touched pan is not sent out, but m_sentPan still follows, so it matches what
                // GetPanAt gives when the touch ends.
                if (!m_panTouched && !std::equal(pan, pan + 4, m_sentPan))
                    announcePan = true;
                std::copy(pan, pan + 4, m_sentPan);
            }
        }
        if (writing && m_recordFader && m_faderAnimEnabled) {
            set.gain.SetKey(t, m_sentGain, 0, window);
        } else {
            const float g = GetGainAt(t);
            if (!m_faderTouched && g != m_sentGain)
                announceGain = true;
            m_sentGain = g;
        }
        // Levels start at -145, the lower limit of the gain, and stay there when nothing plays, no
        // strip is listening or no meter block is found. The state bits choose between the block
        // at the position and the nearest one.
        if (m_playing && StripCount() > 0) {
            const auto position = static_cast<LONGLONG>(t * m_sampleRate);
            int index = -1;
            if (state & 0x14)
                index = m_levels.FindBlock(position);
            else if (state & 0x10640)
                index = m_levels.FindNearestBlock(position);
            if (index >= 0)
                m_levels.ReadLevels(index, levels);
        }
    }
    // Issued cookies are above 16, so a caller of 0 matches none and the tick leaves no strip out
    // as its sender.
    for (IKQHwStripControl* strip : StripsExcept(0)) {
        if (announceGain)
            strip->SetGain(m_sentGain, KQSTRIP_CALLER_TRACK);
        if (announcePan)
            strip->SetSurroundPan(m_sentPan[0], m_sentPan[1], m_sentPan[2], m_sentPan[3], KQSTRIP_CALLER_TRACK);
        if (announceMute)
            strip->SetMute(m_sentMute, KQSTRIP_CALLER_TRACK);
        strip->SetLevels(levels, m_sourceLayout.m_channels, KQSTRIP_CALLER_TRACK);
        strip->Release();
    }
    if (announceMute)
        SendGraphNotification(kMuteChanged, 3);
    return S_OK;
}

// Reduces the keys of the parameters chosen for recording, and only if some curve has changed
// since the last applied mix. As in GetPanAt, pan X alone decides whether the pan is animated.
// Returns S_OK only if keys were really removed.
HRESULT CAudioTrack::ThinRecordedKeys()
{
    struct Thin {
        CKqVar* var;
        double tolerance;
    };
    std::vector<Thin> noted;
    {
        std::lock_guard hold(GetMainLock());
        if (!m_animChanged)
            return S_FALSE;
        TrackMixSet& set = CurrentMixSet();
        // The tolerances are in the variables' own units: 25 on the mute scale of 0 to 100, 0.5
        // for gain, and 2 on the pan scale of -100 to 100, which is 0.01 in strip units.
        if (m_recordMute && m_muteAnimEnabled && set.mute.IsAnimated())
            noted.push_back({&set.mute, 25.0});
        if (m_recordFader && m_faderAnimEnabled && set.gain.IsAnimated())
            noted.push_back({&set.gain, 0.5});
        if (m_panEnabled && m_recordPan && m_panAnimEnabled && set.panX.IsAnimated()) {
            noted.push_back({&set.panX, 2.0});
            noted.push_back({&set.panY, 2.0});
            noted.push_back({&set.divergence, 0.5});
            noted.push_back({&set.lfe, 0.5});
        }
    }
    BeginAnimEdit();
    bool reduced = false;
    {
        std::lock_guard hold(GetMainLock());
        // The call stands to the left of the OR on purpose: the other way round, the first success
        // would keep the remaining variables from being thinned.
        for (const Thin& thin : noted)
            reduced = thin.var->ReduceNumKeys(thin.tolerance) || reduced;
    }
    EndAnimEdit();
    return reduced ? S_OK : S_FALSE;
}

HRESULT CAudioTrack::StopRecording()
{
    ThinRecordedKeys();
    return SetRecordArm(FALSE, KQSTRIP_CALLER_TRACK);
}

// ---- the pan and gain law ----------------------------------------------------

LONG CAudioTrack::GetMuteAt(double seconds)
{
    // While mute is being recorded in playback, the set value wins over the curve, because the
    // curve is just being written. Stopped, an armed track still follows its curve. Integer
    // division makes only a full 100 count as muted. No lock is taken here: UpdateAtTime,
    // RefreshAfterEdit and ComputeMixGains already hold the main lock.
    const bool written = !m_busy1 && m_recordArmed && m_recordMute;
    CKqLongVar& var = CurrentMixSet().mute;
    if (!(written && m_playing) && m_muteAnimEnabled && var.IsAnimated())
        return var.Eval(seconds, 1) / 100;
    return m_mute;
}

float CAudioTrack::GetGainAt(double seconds)
{
    // Follows the same rule as GetMuteAt, with one addition: a touched fader also wins over the
    // curve.
    const bool written = !m_busy1 && m_recordArmed && m_recordFader;
    CKqFloatVar& var = CurrentMixSet().gain;
    if (!(written && m_playing) && m_faderAnimEnabled && !m_faderTouched && var.IsAnimated())
        return var.Eval(seconds, 1);
    return m_gainDb;
}

void CAudioTrack::GetPanAt(double seconds, float* x, float* y, float* divergence, float* lfeDb)
{
    // With pan off the answer is this neutral position, whatever the curves hold. Values are
    // returned in strip units, and null pointers are skipped.
    float values[4] = {0.5f, 0.0f, 0.0f, 0.0f};
    if (m_panEnabled) {
        const bool written = !m_busy1 && m_recordArmed && m_recordPan;
        TrackMixSet& set = CurrentMixSet();
        // Pan X alone decides whether the pan is animated.
        if (!(written && m_playing) && m_panAnimEnabled && !m_panTouched && set.panX.IsAnimated()) {
            values[0] = set.panX.Eval(seconds, 1) / -200.0f + 0.5f;
            values[1] = set.panY.Eval(seconds, 1) / -200.0f + 0.5f;
            values[2] = set.divergence.Eval(seconds, 1) / 100.0f;
            values[3] = set.lfe.Eval(seconds, 1);
        } else {
            CurrentPan(&values[0], &values[1], &values[2], &values[3]);
        }
    }
    if (x)
        *x = values[0];
    if (y)
        *y = values[1];
    if (divergence)
        *divergence = values[2];
    if (lfeDb)
        *lfeDb = values[3];
}

// Fills the caller's gain arrays for a block of sample positions, at most 64 of them. Each
// position is turned into seconds, 24000 at a rate of 48000 being 0.5, and the mix at that time is
// turned into up to eight channel gains. Edges are then matched to the neighbouring block and the
// gains spread by the routing masks.
HRESULT CAudioTrack::ComputeMixGains(MixGainRequest* request)
{
    if (!request)
        return E_POINTER;
    std::lock_guard hold(GetMainLock());
    const TrackRoutingBlock& routing = CurrentMixSet().routing;
    const ULONG count = std::min<ULONG>(routing.postPan.m_channels, 8);
    const bool surround = m_panEnabled && m_sourceLayout.m_channels == 1 && m_sourceLayout.m_mask == 0 &&
                          IsSurroundFormat(m_outputFormat);
    const ULONG positions = std::min<ULONG>(request->count, 64);
    // In reverse play a block ends where the block before it (later in time)
    // began: the gains that block stored, not this block's own first ones.
    float previous[8];
    // The copy is needed because mode 2 overwrites m_continuityGains at the first position, before
    // the last position asks for the older values.
    std::copy(m_continuityGains, m_continuityGains + 8, previous);
    for (ULONG i = 0; i < positions; ++i) {
        const double t = static_cast<double>(request->positions[i]) / m_sampleRate;
        MixPoint point{};
        point.mute = GetMuteAt(t);
        point.gainDb = GetGainAt(t);
        point.panEnabled = m_panEnabled;
        GetPanAt(t, &point.x, &point.y, &point.divergence, &point.lfeDb);
        float gains[8];
        ComputeChannelGains(point, routing, surround, m_outputFormat, gains);
        // Block edges: a block starts with the gains the previous one ended with.
        const bool first = i == 0;
        // A block with a single position counts as first only, so in mode 1 it takes the stored
        // gains and leaves them as they are.
        const bool last = positions > 1 && i == positions - 1;
        if (m_continuityMode == 1) {
            if (first)
                std::copy(m_continuityGains, m_continuityGains + 8, gains);
            else if (last)
                std::copy(gains, gains + 8, m_continuityGains);
        } else if (m_continuityMode == 2) {
            if (first)
                std::copy(gains, gains + 8, m_continuityGains);
            else if (last)
                std::copy(previous, previous + 8, gains);
        }
        // Index k is the panned channel, j the output and i the position. A channel's gain is
        // written only for outputs in its mask and only where the caller gave an array; other
        // entries stay untouched. With one-to-one masks only the pairs with k equal to j are
        // filled.
        for (ULONG k = 0; k < count; ++k)
            for (ULONG j = 0; j < 8; ++j)
                if ((routing.masks[k] & (1u << j)) && request->gainArrays[k][j])
                    request->gainArrays[k][j][i] = gains[k];
    }
    request->soloOut = m_solo;
    return S_OK;
}

// ---- the strip protocol ------------------------------------------------------

namespace {

// Takes over the references that StripsExcept added and releases each one after its call, so the
// list must not be used again.
template <class Call> void Broadcast(std::vector<IKQHwStripControl*> strips, Call call)
{
    for (IKQHwStripControl* strip : strips) {
        call(strip);
        strip->Release();
    }
}

} // namespace

// Two comparisons do two jobs. The one with m_gainDb decides whether the mix changes, the one with
// m_sentGain whether strips need telling. They can differ because UpdateAtTime moves m_sentGain
// with the curve: setting the stored gain again still reaches strips that the animation has moved.
// The track's own caller code writes the variable but not m_gainDb.
HRESULT CAudioTrack::SetGain(float db, LONG caller)
{
    {
        std::lock_guard hold(GetMainLock());
        if (db != m_gainDb) {
            CurrentMixSet().gain.SetVal(db);
            if (caller != KQSTRIP_CALLER_TRACK) {
                m_gainDb = db;
                m_mixChanged = TRUE;
                m_mixDirty = TRUE;
            }
        }
        if (db == m_sentGain)
            return S_OK;
        m_sentGain = db;
    }
    Broadcast(StripsExcept(caller), [&](IKQHwStripControl* strip) { strip->SetGain(db, caller); });
    return S_OK;
}

// Works like SetGain, with the four pan values taken as one unit: a change in any of them writes
// and sends all four. The variables hold -100 to 100 with the direction reversed, so an X of 1 is
// stored as -100.
HRESULT CAudioTrack::SetSurroundPan(float x, float y, float divergence, float lfeDb, LONG caller)
{
    {
        std::lock_guard hold(GetMainLock());
        if (x != m_panX || y != m_panY || divergence != m_divergence || lfeDb != m_lfeDb) {
            TrackMixSet& set = CurrentMixSet();
            set.panX.SetVal((x - 0.5f) * -200.0f);
            set.panY.SetVal((y - 0.5f) * -200.0f);
            set.divergence.SetVal(divergence * 100.0f);
            set.lfe.SetVal(lfeDb);
            if (caller != KQSTRIP_CALLER_TRACK) {
                m_panX = x;
                m_panY = y;
                m_divergence = divergence;
                m_lfeDb = lfeDb;
                m_mixChanged = TRUE;
                m_mixDirty = TRUE;
            }
        }
        if (x == m_sentPan[0] && y == m_sentPan[1] && divergence == m_sentPan[2] && lfeDb == m_sentPan[3])
            return S_OK;
        m_sentPan[0] = x;
        m_sentPan[1] = y;
        m_sentPan[2] = divergence;
        m_sentPan[3] = lfeDb;
    }
    Broadcast(StripsExcept(caller),
              [&](IKQHwStripControl* strip) { strip->SetSurroundPan(x, y, divergence, lfeDb, caller); });
    return S_OK;
}

// Any non-zero value becomes 1 and is stored as 100. The quiet caller code holds back the graph
// notification, but the other strips are still told.
HRESULT CAudioTrack::SetMute(BOOL mute, LONG caller)
{
    const LONG value = mute ? 1 : 0;
    {
        std::lock_guard hold(GetMainLock());
        if (value != m_mute) {
            CurrentMixSet().mute.SetVal(value * 100);
            if (caller != KQSTRIP_CALLER_TRACK) {
                m_mute = value;
                m_mixChanged = TRUE;
                m_mixDirty = TRUE;
            }
        }
        if (value == m_sentMute)
            return S_OK;
        m_sentMute = value;
    }
    Broadcast(StripsExcept(caller), [&](IKQHwStripControl* strip) { strip->SetMute(value, caller); });
    if (caller != KQSTRIP_CALLER_QUIET) {
        {
            std::lock_guard hold(GetMainLock());
            m_mixDirty = TRUE;
        }
        SendGraphNotification(kMuteChanged, 3);
    }
    return S_OK;
}

// Solo is not a variable and cannot be animated; it reaches the mixer through soloOut in
// ComputeMixGains. The quiet caller code suppresses the graph notification only, and the
// process-wide property change is sent regardless. Without a notifier the result is S_OK.
HRESULT CAudioTrack::SetSolo(BOOL solo, LONG caller)
{
    const LONG value = solo ? 1 : 0;
    {
        std::lock_guard hold(GetMainLock());
        if (value == m_solo)
            return S_OK;
        m_solo = value;
    }
    Broadcast(StripsExcept(caller), [&](IKQHwStripControl* strip) { strip->SetSolo(value, caller); });
    if (caller != KQSTRIP_CALLER_QUIET)
        SendGraphNotification(kSoloChanged, 3);
    return m_pNotifier ? m_pNotifier->Notify(kSoloChangeName, 0, nullptr, nullptr) : S_OK;
}

HRESULT CAudioTrack::SetName(const wchar_t* name, LONG caller)
{
    // The strips are called after the lock is released, when m_name may already change again, so
    // they are given this copy.
    CKQROString stored;
    {
        std::lock_guard hold(GetMainLock());
        const wchar_t* text = name ? name : L"";
        if (m_name && std::wcscmp(m_name, text) == 0)
            return S_OK;
        m_name = text;
        stored = m_name;
    }
    // Only a rename from the track's own view notifies the graph; other callers reach just the
    // strips. A null name is stored as an empty one, and an unchanged name ends the call early.
    if (caller == KQSTRIP_CALLER_OWN_VIEW)
        SendGraphNotification(kNameChanged, 3);
    Broadcast(StripsExcept(caller), [&](IKQHwStripControl* strip) { strip->SetName(stored, caller); });
    return S_OK;
}

HRESULT CAudioTrack::SetRecordArm(BOOL arm, LONG caller)
{
    const BOOL value = arm ? TRUE : FALSE;
    {
        std::lock_guard hold(GetMainLock());
        if (value != m_recordArmed) {
            m_recordArmed = value;
            // Arming with nothing chosen records everything.
            if (value && !m_recordMute && !m_recordPan && !m_recordFader)
                m_recordMute = m_recordPan = m_recordFader = TRUE;
        }
    }
    // Sent even if the state did not change, so strips can be brought back in line by repeating
    // the call.
    Broadcast(StripsExcept(caller), [&](IKQHwStripControl* strip) { strip->SetRecordArm(value, caller); });
    return S_OK;
}

// Maps a bare channel count to a layout: 4 becomes format 5, 6 and 7 keep their number, and 8
// becomes format 9. Counts without an entry, such as 3 or 5, keep the count with mask 0. One
// channel also needs mask 0, since KQPannedLayout spreads only such a source over a surround
// format.
HRESULT CAudioTrack::SetSourceChannelCount(ULONG count)
{
    CAudioChannelConfig layout(count, 0);
    switch (count) {
    case 1: layout = CAudioChannelConfig(1, 0); break;
    case 2: layout = CAudioChannelConfig(2); break;
    case 4: layout = CAudioChannelConfig(5); break;
    case 6: layout = CAudioChannelConfig(6); break;
    case 7: layout = CAudioChannelConfig(7); break;
    case 8: layout = CAudioChannelConfig(9); break;
    default: break;
    }
    return SetSourceChannelConfig(&layout);
}

// Levels are passed straight on to the other strips, and the track keeps no copy of them.
HRESULT CAudioTrack::SetLevels(const float* levels, ULONG count, LONG caller)
{
    if (!levels)
        return E_POINTER;
    Broadcast(StripsExcept(caller), [&](IKQHwStripControl* strip) { strip->SetLevels(levels, count, caller); });
    return S_OK;
}

// Adds a strip and hands back the cookie that identifies it, both for UnregisterStrip and as the
// caller code of its later calls. The output is 0 unless registration succeeds, and a full table
// gives E_UNEXPECTED.
HRESULT CAudioTrack::RegisterStrip(IUnknown* strip, LONG* cookie)
{
    if (!strip || !cookie)
        return E_POINTER;
    *cookie = 0;
    IKQHwStripControl* control = nullptr;
    LONG issued = 0;
    {
        std::lock_guard hold(m_stripLock);
        if (m_strips.size() >= kMaxTrackStrips)
            return E_UNEXPECTED;
        HRESULT hr = strip->QueryInterface(IID_IKQHwStripControl, reinterpret_cast<void**>(&control));
        if (FAILED(hr))
            return hr;
        if (!control)
            return E_NOINTERFACE;
        // The counter is shared by the process, so it is raised again if the cookie is taken in
        // this track. When it wraps round, it restarts at 17, which keeps values up to 16 from
        // ever being issued as cookies.
        do {
            issued = ++g_stripCookies;
            if (issued <= 16) {
                g_stripCookies = 17;
                issued = 17;
            }
        } while (m_strips.count(issued));
        m_strips[issued] = control;
        // Two references exist from here: one belongs to the map, the other keeps the strip alive
        // for the calls made after the lock is released. That is why the failure path below
        // releases twice.
        control->AddRef();
        // If playback has already started, the play event is over and the tick must be asked for
        // here.
        if (m_attached && m_pAnimUpdateServer && !m_strips.empty()) {
            hr = m_pAnimUpdateServer->RegisterSink(Identity().get());
            if (FAILED(hr)) {
                m_strips.erase(issued);
                control->Release();
                control->Release();
                return hr;
            }
        }
        *cookie = issued;
    }
    // The new strip learns the whole state at once.
    float x, y, divergence, lfe;
    CurrentPan(&x, &y, &divergence, &lfe);
    control->SetMute(m_mute, KQSTRIP_CALLER_TRACK);
    control->SetSolo(m_solo, KQSTRIP_CALLER_TRACK);
    control->SetGain(m_gainDb, KQSTRIP_CALLER_TRACK);
    control->SetSurroundPan(x, y, divergence, lfe, KQSTRIP_CALLER_TRACK);
    control->SetName(m_name ? static_cast<const wchar_t*>(m_name) : L"", KQSTRIP_CALLER_TRACK);
    control->Release();
    return S_OK;
}

// An unknown cookie is no error, only 0 is refused. When the last strip leaves during playback,
// the tick sink is unregistered, and a failure of that is returned although the strip has gone.
HRESULT CAudioTrack::UnregisterStrip(LONG cookie)
{
    if (cookie == 0)
        return E_INVALIDARG;
    IKQHwStripControl* removed = nullptr;
    HRESULT hr = S_OK;
    {
        std::lock_guard hold(m_stripLock);
        auto found = m_strips.find(cookie);
        if (found != m_strips.end()) {
            removed = found->second;
            m_strips.erase(found);
        }
        if (m_attached && m_pAnimUpdateServer && m_strips.empty())
            hr = m_pAnimUpdateServer->UnregisterSink(Identity().get());
    }
    // Released outside the lock, because this may be the last reference and the strip's own
    // cleanup could call back into the track.
    if (removed)
        removed->Release();
    return hr;
}

// Gives the track's IUnknown, which COM keeps the same for an object's lifetime, so the tick
// server sees the same pointer when the sink is registered and unregistered. The temporary holds
// its reference until the call that uses it has returned.
platform::ComPtr<IUnknown> CAudioTrack::Identity()
{
    platform::ComPtr<IUnknown> identity;
    QueryInterface(IID_IUnknown, identity.put_void());
    return identity;
}

std::size_t CAudioTrack::StripCount()
{
    std::lock_guard hold(m_stripLock);
    return m_strips.size();
}

// ---- effect selection --------------------------------------------------------

ULONG CAudioTrack::NumEffects()
{
    // A track whose effect stack cannot be reached counts as having no effects, which makes Select
    // refuse any index.
    platform::ComPtr<IMFEffectStack> effects;
    ULONG count = 0;
    if (SUCCEEDED(QueryInterface(IID_IMFEffectStack, effects.put_void())) && effects)
        effects->GetNumEffects(&count);
    return count;
}

// Gives the selected effect in the first entry, or null there if nothing is selected. A count of 0
// is answered with ERROR_MORE_DATA, since even the single possible entry has no room.
HRESULT CAudioTrack::GetSelection(IUnknown** items, ULONG count)
{
    if (!items)
        return E_INVALIDARG;
    if (count == 0)
        return HRESULT_FROM_WIN32(ERROR_MORE_DATA);
    items[0] = nullptr;
    if (m_selectedEffect < 0)
        return S_OK;
    platform::ComPtr<IMFEffectStack> effects;
    HRESULT hr = QueryInterface(IID_IMFEffectStack, effects.put_void());
    if (SUCCEEDED(hr))
        hr = effects->GetEffect(static_cast<ULONG>(m_selectedEffect), IID_IUnknown, &items[0]);
    return hr;
}

// With nothing selected this returns early and spares the window a redraw.
HRESULT CAudioTrack::ClearSelection()
{
    if (m_selectedEffect < 0)
        return S_OK;
    m_selectedEffect = -1;
    if (m_pStripWindow)
        m_pStripWindow->RedrawEffectList();
    return S_OK;
}

// Replaces the earlier selection instead of adding to it. The index must lie within the present
// effect stack, and selecting the same effect again changes nothing.
HRESULT CAudioTrack::Select(ULONG index)
{
    if (index >= NumEffects())
        return E_INVALIDARG;
    if (m_selectedEffect == static_cast<LONG>(index))
        return S_OK;
    m_selectedEffect = static_cast<LONG>(index);
    if (m_pStripWindow)
        m_pStripWindow->RedrawEffectList();
    return S_OK;
}

// Clears the selection only if the given index is the selected one; any other index is accepted
// without effect.
HRESULT CAudioTrack::Deselect(ULONG index)
{
    if (m_selectedEffect >= 0 && static_cast<ULONG>(m_selectedEffect) == index)
        m_selectedEffect = -1;
    return S_OK;
}

HRESULT CAudioTrack::GetSelectedIndices(ULONG* out, ULONG count)
{
    if (!out)
        return E_INVALIDARG;
    if (count == 0)
        return HRESULT_FROM_WIN32(ERROR_MORE_DATA);
    // With no selection the stored -1 comes out as 0xFFFFFFFF, so callers should ask HasSelection
    // first.
    out[0] = static_cast<ULONG>(m_selectedEffect);
    return S_OK;
}

void CAudioTrack::BindVariables()
{
    // Points the variables of all mix sets at the change sink, as ObtainServices does during
    // construction. A variable without this sink would change its curve without OnAnimChanged
    // marking the mix.
    for (TrackMixSet& set : m_mixSets)
        for (CKqVar* var :
             {static_cast<CKqVar*>(&set.mute), static_cast<CKqVar*>(&set.gain), static_cast<CKqVar*>(&set.panX),
              static_cast<CKqVar*>(&set.panY), static_cast<CKqVar*>(&set.divergence), static_cast<CKqVar*>(&set.lfe)})
            var->SetOwnerAnimSink(m_pxAnimNotifySink);
}

} // namespace sonvar
