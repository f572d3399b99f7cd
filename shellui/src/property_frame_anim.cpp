// The property frame's animation commands: the key-page button, the set of
// animation objects of the inspected objects, the "KQANIM_" commands fanned
// out over that set, the key navigation and the seek that stays within the
// inspected objects' span.
#include <tamsk/property_frame.h>

#include "property_frame_anim.h"
#include "property_frame_internal.h"

#include <ctrl/animation_ctrl.h>

#include <corbel/anim_editor.h>
#include <corbel/anim_object.h>
#include <corbel/anim_undo.h>
#include <corbel/graph_connections.h>
#include <corbel/kq_anim.h>
#include <corbel/multi_curve_clip_data.h>
#include <corbel/node_time.h>
#include <corbel/object_identity.h>
#include <corbel/page_controls.h>
#include <corbel/property_container.h>
#include <corbel/shell_transport.h>
#include <corbel/ui_helpers.h>
#include <pendra/effects.h>
#include <pendra/mf_nodes.h>
#include <pendra/prop_tree.h>
#include <platform/inproc.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

using platform::ComPtr;

// This bit and kKeyAtTime are read from the word that AnimState returns. kAutoKeyBit is not read
// from the set; the frame adds it to what it passes on.
constexpr ULONG kStateAnimatable = 0x20;
constexpr ULONG kKeyAtTime = 0x4;
constexpr ULONG kAutoKeyBit = 0x400;
// Any one of the bits 0x800, 0x400, 0x200 or 0x1 is enough. A state of 0x54 shares none of them,
// so UpdateKeyPageState leaves the button as it is.
constexpr ULONG kTransportShowsKeys = 0xE01;
constexpr ULONG kAnimTreeRequest = 0x5D;
// The latest time a seek may reach (the largest float): beyond it a time is a sentinel, never a place.
constexpr double kLatestSeek = 3.4028235e38;


} // namespace

// Frames are counted in the project's format, read with the project settings.
tagKQTIMEFORMAT CKqPropertyFrame::ProjectFormat() const
{
    return static_cast<tagKQTIMEFORMAT>(m_eProjectFrameRate);
}

// The first client of each kind is kept and later ones are ignored, so repeated calls from AnimSet
// are harmless. The arguments are borrowed: the set adds its own reference and the caller still
// releases its own.
void CKqFrameAnimSet::SetUndoClients(IKqAnimUndo* key, IKQAnimationUndo* animation)
{
    if (key && !m_pAnimUndo) {
        key->AddRef();
        m_pAnimUndo = key;
    }
    if (animation && !m_pAnimationUndo) {
        animation->AddRef();
        m_pAnimationUndo = animation;
    }
    // QueryInterface already returns a counted reference, so no AddRef follows. If the interface
    // is missing the pointer stays null and the next call asks again.
    if (animation && !m_pHierarchyUndo)
        animation->QueryInterface(IID_IKQAnimHierarchyUndo, reinterpret_cast<void**>(&m_pHierarchyUndo));
}

// OpenEvent and CloseEvent bracket a group of edits and have to be paired. Without a key undo
// object both do nothing, and the edits go ahead ungrouped.
void CKqFrameAnimSet::OpenEvent()
{
    if (m_pAnimUndo)
        m_pAnimUndo->OpenComplexEvent();
}

void CKqFrameAnimSet::CloseEvent()
{
    if (m_pAnimUndo)
        m_pAnimUndo->CloseComplexEvent();
}

// ---- The key-page button and the animation objects ------------------------------------------

void CKqPropertyFrame::EnableKeyPageButton(UINT id)
{
    m_pKeyPageButton = Control(static_cast<int>(id));
    // The undo objects are created once and kept. The creation results are not reported, and on
    // failure the pointer stays null, which AnimSet and SetUndoClients accept.
    if (!m_pKeyUndo)
        CoCreateInstance(CLSID_KqAnimUndo, nullptr, CLSCTX_INPROC_SERVER, IID_IKqAnimUndo, reinterpret_cast<void**>(&m_pKeyUndo));
    if (!m_pAnimationUndo)
        CoCreateInstance(CLSID_KQAnimationUndo, nullptr, CLSCTX_INPROC_SERVER, IID_IKQAnimationUndo,
                         reinterpret_cast<void**>(&m_pAnimationUndo));
    KQSyncState state = 0;
    if (m_pTransport && SUCCEEDED(m_pTransport->GetState(&state)))
        m_eTransportState = state;
    // Objects are collected only when the frame has its stream and no change is pending.
    if (m_pPersistStream && !m_bChangePending)
        AdviseKeyPageButton(m_nObjects, m_ppObjects);
}

// The set is created on first use and gets the undo clients on every call, so clients created
// after the set still reach it. Code that only reads, such as AnimState, tests m_mapAnim instead
// and does not create a set.
CKqFrameAnimSet& CKqPropertyFrame::AnimSet()
{
    if (!m_mapAnim)
        m_mapAnim = std::make_unique<CKqFrameAnimSet>();
    IKQAnimationUndo* animation = nullptr;
    if (m_pAnimationUndo)
        m_pAnimationUndo->QueryInterface(IID_IKQAnimationUndo, reinterpret_cast<void**>(&animation));
    m_mapAnim->SetUndoClients(m_pKeyUndo, animation);
    // The set has taken its own reference by now, so the one from QueryInterface is given back
    // here.
    tamsk_frame::SafeRelease(animation);
    return *m_mapAnim;
}

void CKqPropertyFrame::AdviseKeyPageButton(ULONG count, IUnknown** objects)
{
    if (!m_pKeyPageButton || m_bChangePending)
        return;
    CKqFrameAnimSet& set = AnimSet();
    // The set is rebuilt from nothing, so objects of the previous selection do not receive later
    // key commands.
    set.ClearAnimObjects();
    for (ULONG i = 0; objects && i < count; ++i) {
        IUnknown* object = objects[i];
        if (!object)
            continue;
        ComPtr<IKQObjectWrapper> wrapper;
        // A wrapped object is examined through what it wraps: its animation object if it has one,
        // otherwise its properties. It is finished here either way, and the property tree route
        // below is not tried for it.
        if (KqGetInnermostEffectOperator(object, IID_IKQObjectWrapper, wrapper.put_void()) == S_OK && wrapper) {
            ComPtr<IKQAnimObject> anim;
            ComPtr<IKQProperties> properties;
            if (SUCCEEDED(wrapper->GetInnerObject(IID_IKQAnimObject, anim.put_void())) && anim)
                set.Store(new CKQProxyAnimObject(anim.get()));
            else if (SUCCEEDED(wrapper->GetInnerObject(IID_IKQProperties, properties.put_void())) && properties)
                AddTreeToList(properties.get());
            continue;
        }
        ComPtr<IKqPropertyTree> tree;
        ComPtr<IKQProperties> properties;
        if (SUCCEEDED(object->QueryInterface(IID_IKqPropertyTree, tree.put_void())) && tree) {
            tagKQPropTreeNode* root = nullptr;
            if (SUCCEEDED(tree->GetTreeData(&root, kAnimTreeRequest)) && root) {
                // Parent links are set before the nodes are added, and the tree obtained from
                // GetTreeData is released once the set has read it.
                KqSetPropTreeNodeParent(root);
                AddTreeToList(root);
                KqReleasePropTreeNode(root);
            }
        } else if (SUCCEEDED(object->QueryInterface(IID_IKQProperties, properties.put_void())) && properties)
            AddTreeToList(properties.get());
    }
    UpdateKeyPageState();
}

void CKqPropertyFrame::AddTreeToList(IKQProperties* properties)
{
    if (properties)
        AnimSet().AddProperties(properties);
}

void CKqPropertyFrame::AddTreeToList(tagKQPropTreeNode* node)
{
    if (node)
        AnimSet().AddProperties(node);
}

ULONG CKqPropertyFrame::AnimState(double t)
{
    ULONG state = 0;
    // Without a set the state is 0, which reads as neither animatable nor on a key.
    if (m_mapAnim)
        m_mapAnim->GetState(t, &state);
    return state;
}

void CKqPropertyFrame::UpdateKeyPageState()
{
    if (!m_pKeyPageButton || m_bChangePending || (m_eTransportState & kTransportShowsKeys) == 0)
        return;
    ULONG state = AnimState(GetTickCount());
    const bool animatable = (state & kStateAnimatable) != 0;
    // The button is touched only when its enabled state really changes, because this method runs
    // after nearly every key command.
    if (m_pKeyPageButton->isEnabled() != animatable)
        m_pKeyPageButton->setEnabled(animatable);
    // The auto-key bit joins after the animatable test, so it does not enable the button. An
    // animatable object standing on a key gives 0x24, and with auto-key on the control receives
    // 0x424.
    if (m_bAutoKeyMode)
        state |= kAutoKeyBit;
    IUnknown* face = KQGetControlIface(m_pKeyPageButton);
    // The key button's animation face, whose first operation takes its state bits.
    ComPtr<IKQAnimationUI> control;
    if (face && SUCCEEDED(face->QueryInterface(IID_IKQAnimationUI, control.put_void())) && control)
        control->SetAnimState(state);
}

// ---- The commands ----------------------------------------------------------------------------

HRESULT CKqPropertyFrame::OnAnimationSetKey(UINT type)
{
    tamsk_frame::WaitCursor wait;
    // The key is set at the transport's current time on every object in the set. The message
    // handlers below differ only in the type they pass: 1, 2 or 3.
    AnimSet().SetKey(GetTickCount(), static_cast<tagKQAnim_SetKeyType>(type));
    UpdateKeyPageState();
    return S_OK;
}

LRESULT CKqPropertyFrame::OnAnimationSetKey(WPARAM, LPARAM)
{
    OnAnimationSetKey(1u);
    return 0;
}

LRESULT CKqPropertyFrame::OnAnimationSetTempKey(WPARAM, LPARAM)
{
    OnAnimationSetKey(2u);
    return 0;
}

LRESULT CKqPropertyFrame::OnAnimationSetAllKey(WPARAM, LPARAM)
{
    OnAnimationSetKey(3u);
    return 0;
}

LRESULT CKqPropertyFrame::OnAnimationRemoveKey(WPARAM, LPARAM)
{
    tamsk_frame::WaitCursor wait;
    // Locked keys are asked about first; Cancel leaves every key in place.
    AnimSet().RemoveKey(GetTickCount());
    UpdateKeyPageState();
    return 0;
}

LRESULT CKqPropertyFrame::OnAnimationRemoveAnim(WPARAM, LPARAM)
{
    tamsk_frame::WaitCursor wait;
    AnimSet().RemoveAnimation(GetTickCount());
    UpdateKeyPageState();
    return 0;
}

LRESULT CKqPropertyFrame::OnAnimationRemoveExpression(WPARAM, LPARAM)
{
    tamsk_frame::WaitCursor wait;
    AnimSet().RemoveExpression(GetTickCount());
    UpdateKeyPageState();
    return 0;
}

void CKqPropertyFrame::SetCurveOfAll(unsigned type)
{
    tamsk_frame::WaitCursor wait;
    // Unlike the key commands, this takes no time: the curve type goes to the set as a whole.
    AnimSet().SetCurveType(type);
    UpdateKeyPageState();
}

LRESULT CKqPropertyFrame::OnAnimationConstantCurve(WPARAM, LPARAM)
{
    SetCurveOfAll(1);
    return 0;
}

LRESULT CKqPropertyFrame::OnAnimationLinearCurve(WPARAM, LPARAM)
{
    SetCurveOfAll(2);
    return 0;
}

LRESULT CKqPropertyFrame::OnAnimationBezierCurve(WPARAM, LPARAM)
{
    SetCurveOfAll(3);
    return 0;
}

LRESULT CKqPropertyFrame::OnAnimationCut(WPARAM, LPARAM)
{
    tamsk_frame::WaitCursor wait;
    AnimSet().Cut(GetTickCount());
    // Cutting changes the keys at the current time, so the button is refreshed; copying leaves
    // them alone and needs no refresh.
    UpdateKeyPageState();
    return 0;
}

LRESULT CKqPropertyFrame::OnAnimationCopy(WPARAM, LPARAM)
{
    tamsk_frame::WaitCursor wait;
    AnimSet().Copy(GetTickCount());
    return 0;
}

LRESULT CKqPropertyFrame::OnAnimationPaste(WPARAM, LPARAM)
{
    tamsk_frame::WaitCursor wait;
    AnimSet().Paste(GetTickCount());
    return 0;
}

LRESULT CKqPropertyFrame::OnAnimationGetContextState(WPARAM wParam, LPARAM)
{
    // The message carries the address of the caller's flag word in wParam. Bits are only added to
    // it, so whatever the caller set beforehand survives.
    auto* flags = reinterpret_cast<ULONG*>(wParam);
    if (!flags)
        return 0;
    if (m_bAutoKeyMode)
        *flags |= kAutoKeyBit;
    const double t = GetTickCount();
    CReadMultiCurveClipData data;
    GUID tested = GUID_NULL;
    AnimSet().ForEach([&](CKqBaseAnimObject* object) {
        GUID effect = GUID_NULL;
        object->GetEffectCLSID(&effect);
        // The clipboard is tested once for a run of neighbouring objects with the same effect, and
        // no more once paste is known to be possible. Because tested starts as GUID_NULL, a
        // leading object without an effect class is not tested.
        if (effect != tested && !(*flags & KQANIMMGR_CONTEXT_PASTE)) {
            tested = effect;
            if (data.PasteAvailableForEffect(effect, 1, 0))
                *flags |= KQANIMMGR_CONTEXT_PASTE;
        }
        // Cut and copy are offered for a single inspected object only, and one animation object
        // that allows them is enough.
        if (m_nObjects < 2 && !(*flags & KQANIMMGR_CONTEXT_CUTCOPY) && object->IsCutCopyEnabled(t))
            *flags |= KQANIMMGR_CONTEXT_CUTCOPY;
    });
    return 0;
}

LRESULT CKqPropertyFrame::OnAnimationEditFCurve(WPARAM, LPARAM)
{
    KQLaunchAnimEditorView(m_nObjects, m_ppObjects, 0, 0, 0);
    return 0;
}

LRESULT CKqPropertyFrame::OnAnimationNext(WPARAM, LPARAM)
{
    tamsk_frame::WaitCursor wait;
    // DBL_MAX means there is no later key. SeekWithinBounderyTime reads it as a request for the
    // end of the objects' span.
    double key = DBL_MAX;
    GetNextKey(GetTickCount(), &key);
    SeekWithinBounderyTime(key);
    return 0;
}

LRESULT CKqPropertyFrame::OnAnimationPrevious(WPARAM, LPARAM)
{
    tamsk_frame::WaitCursor wait;
    // The opposite extreme means there is no earlier key, and the seek then raises it to an
    // object's start.
    double key = -DBL_MAX;
    GetPreviousKey(GetTickCount(), &key);
    SeekWithinBounderyTime(key);
    return 0;
}

LRESULT CKqPropertyFrame::OnAnimationFirst(WPARAM, LPARAM)
{
    tamsk_frame::WaitCursor wait;
    double key = -DBL_MAX;
    // The sentinel is written again on failure, so a value left behind by an unsuccessful call is
    // not taken for a key.
    if (AnimSet().GetFirstKey(&key) != S_OK)
        key = -DBL_MAX;
    SeekWithinBounderyTime(key);
    return 0;
}

LRESULT CKqPropertyFrame::OnAnimationLast(WPARAM, LPARAM)
{
    tamsk_frame::WaitCursor wait;
    double key = DBL_MAX;
    if (AnimSet().GetLastKey(&key) != S_OK)
        key = DBL_MAX;
    SeekWithinBounderyTime(key);
    return 0;
}

// ---- Key navigation ---------------------------------------------------------------------------

HRESULT CKqPropertyFrame::IsKey(double t)
{
    // Both answers are success codes, so callers have to compare with S_OK; SUCCEEDED would be
    // true for a time without a key.
    return (AnimState(t) & kKeyAtTime) ? S_OK : S_FALSE;
}

HRESULT CKqPropertyFrame::GetNextKey(double t, double* key)
{
    if (!key)
        return E_POINTER;
    double next = DBL_MAX;
    if (!m_mapAnim || m_mapAnim->GetNextKey(t, &next) != S_OK) {
        *key = DBL_MAX;
        return S_FALSE;
    }
    // All three start as t, so if the helper leaves them untouched the current frame shrinks to
    // the single instant t.
    double time = t;
    double low = t;
    double high = t;
    KQGetAnimationTimeAndBounds(t, &time, &low, &high, ProjectFormat());
    // A key inside the current frame is passed by a hundredth of a second, never landed on.
    if (next <= high || next - high < 1e-9) {
        *key = next + 0.01;
        return S_OK;
    }
    // The frame boundary nearest the key is preferred, but only if the key is still found there.
    // Otherwise a point just before the key is tried, then one just after it.
    double rounded = next;
    if (SUCCEEDED(KQRoundFrameBoundery(next, &rounded, ProjectFormat())) && IsKey(rounded) == S_OK) {
        *key = rounded;
        return S_OK;
    }
    // The earlier point must still lie beyond the current frame, or the seek would not advance.
    // With high at 2.0 and a key at 2.005 that is not on a boundary, 1.995 fails the test and the
    // target becomes 2.015.
    if (next - 0.01 > high && IsKey(next - 0.01) == S_OK) {
        *key = next - 0.01;
        return S_OK;
    }
    *key = next + 0.01;
    return S_OK;
}

HRESULT CKqPropertyFrame::GetPreviousKey(double t, double* key)
{
    if (!key)
        return E_POINTER;
    double previous = -DBL_MAX;
    if (!m_mapAnim || m_mapAnim->GetPrevKey(t, &previous) != S_OK) {
        *key = -DBL_MAX;
        return S_FALSE;
    }
    double time = t;
    double low = t;
    double high = t;
    KQGetAnimationTimeAndBounds(t, &time, &low, &high, ProjectFormat());
    // This mirrors GetNextKey. A key inside the current frame or on its lower bound is passed
    // backwards: with low and the key both at 2.0 the target is 1.99.
    if (previous >= low || low - previous < 1e-9) {
        *key = previous - 0.01;
        return S_OK;
    }
    double rounded = previous;
    if (SUCCEEDED(KQRoundFrameBoundery(previous, &rounded, ProjectFormat())) &&
        IsKey(rounded) == S_OK) {
        *key = rounded;
        return S_OK;
    }
    // The point just after the key must still lie before the current frame. With low at 2.0 and a
    // key at 1.995, 2.005 fails and the target becomes 1.985.
    if (previous + 0.01 < low && IsKey(previous + 0.01) == S_OK) {
        *key = previous + 0.01;
        return S_OK;
    }
    *key = previous - 0.01;
    return S_OK;
}

HRESULT CKqPropertyFrame::GetIKqAnim(int index, IKqAnim** anim)
{
    if (!anim)
        return E_POINTER;
    *anim = nullptr;
    // The sign is tested before the cast, since a negative index would turn into a huge unsigned
    // number. On success the caller owns the returned reference.
    if (index < 0 || static_cast<ULONG>(index) >= m_nObjects || !m_ppObjects || !m_ppObjects[index])
        return E_INVALIDARG;
    return m_ppObjects[index]->QueryInterface(IID_IKqAnim, reinterpret_cast<void**>(anim));
}

BOOL CKqPropertyFrame::SeekWithinBounderyTime(double time)
{
    if (m_bChangePending)
        return FALSE;
    // The wish to go to the end is noted now, because the loop replaces v with a real time.
    const bool toEnd = time == DBL_MAX;
    double v = time;
    // The time is fitted to each object's span in turn, each step starting from the result of the
    // last. For one object from 2 to 7 seconds, -DBL_MAX becomes 2, 9 becomes 7 and 4 stays 4.
    for (ULONG i = 0; m_ppObjects && i < m_nObjects; ++i) {
        double start = 0.0;
        double duration = 0.0;
        // An object that cannot be translated to the current timeline is asked for its global span
        // instead. If that fails too, it places no limit on the time.
        if (FAILED(KQTranslateLocalSpanToCurrentTimeline(m_ppObjects[i], &start, &duration))) {
            ComPtr<IKqAnim> anim;
            if (FAILED(GetIKqAnim(static_cast<int>(i), anim.put())) || !anim ||
                FAILED(anim->GetGlobalTimeSpan(&start, &duration)))
                continue;
        }
        if (start > v)
            v = start;
        const double later = std::max(start, v);
        // An object with zero duration does not pull an ordinary time back: with start 2 and time
        // 5 the result stays 5. Only the DBL_MAX request is brought down to its start.
        if (start + duration < later && (duration != 0.0 || later == DBL_MAX))
            v = start + duration;
        else
            v = later;
    }
    // The end of a span is the first moment after it, so the seek steps back one tick to stay
    // inside. At 25 ticks per second an end of 7 becomes 6.96. A last key lying exactly on the end
    // is kept as the target.
    if (toEnd) {
        bool onLastKey = false;
        if (m_mapAnim)
            m_mapAnim->ForEach([&](CKqBaseAnimObject* object) {
                // The times are compared as CKQTime values rather than raw doubles.
                double last = 0.0;
                if (object->GetLastKey(&last) && CKQTime(last) == CKQTime(v))
                    onLastKey = true;
            });
        if (!onLastKey)
            v -= 1.0 / CKQTime(ProjectFormat(), 0.0).GetTicksPerSecond();
    }
    // Only a place on the timeline is sought: the extreme doubles of "no key" stay where they are.
    if (std::isfinite(v) && v >= 0.0 && v < kLatestSeek)
        SeekTransport(v);
    // TRUE means the request was handled, not that the transport moved: a time outside the range,
    // or a failed seek, gives TRUE as well. FALSE is returned only while a change is pending.
    return TRUE;
}

HRESULT CKqPropertyFrame::SeekTransport(double seconds)
{
    return m_pTransport ? m_pTransport->CmdSeek(seconds, 1) : E_UNEXPECTED;
}

HRESULT CKqPropertyFrame::GetSpan(tagKQTIMESPAN* span)
{
    if (!span)
        return E_POINTER;
    // E_ABORT tells a caller that the object list is in transition, while E_FAIL means that
    // nothing is inspected. The span is written only at the end, so a failure leaves the caller's
    // value untouched.
    if (m_bChangePending)
        return E_ABORT;
    if (m_nObjects == 0 || !m_ppObjects)
        return E_FAIL;
    const auto format = ProjectFormat();
    // The span covers every inspected object: from the earliest start to the latest end.
    double first = DBL_MAX;
    // The two extremes start reversed so that the first object sets both. Objects at 2 to 5 and 4
    // to 9 seconds give 2 and 9; with a preroll and postroll of 1 second the span becomes 1 to 10
    // before rounding.
    double last = -DBL_MAX;
    HRESULT hr = S_OK;
    for (ULONG i = 0; i < m_nObjects; ++i) {
        // The time starts at the object's own zero and is converted in place to its position on
        // the timeline.
        CKQTime start(format, 0.0);
        hr = MFNodeTranslateToTimelineTime(m_ppObjects[i], start);
        // A single object that cannot be placed or measured fails the whole span, so the result
        // does not silently cover only part of the selection.
        if (FAILED(hr))
            return hr;
        double duration = 0.0;
        hr = KQNodeGetDuration(m_ppObjects[i], &duration);
        if (FAILED(hr))
            return hr;
        first = std::min(first, start.GetSeconds());
        last = std::max(last, start.GetSeconds() + duration);
    }
    // Both ends fall on whole units of the project's format; the start is never before 0.
    CKQTime stop(format, CKQTime(last + m_dPostroll).GetTimeAndRound(format));
    CKQTime begin(format, CKQTime(first - m_dPreroll).GetTimeAndRound(format));
    // A preroll longer than the lead-in would give a negative start: 2 seconds less a preroll of 3
    // is -1, which becomes 0.
    if (begin.GetSeconds() < 0.0)
        begin = CKQTime(format, 0.0);
    span->start = begin;
    span->stop = stop;
    return hr;
}

int CKqPropertyFrame::AnimObjectCount() const
{
    // The method is const and cannot create the set through AnimSet, so a set that does not exist
    // yet counts as 0 objects.
    return m_mapAnim ? m_mapAnim->Count() : 0;
}
