// The audio track's answers as a node of the timeline's graph: its audio
// (from the container it plays in, or from its clips), its expression, the
// rendering of its clips, the aliases of its mix, and the undo events of
// effect edits on its stack.
#include "audio_track.h"

#include "audio_cache.h"

#include "module_instance.h"
#include "pan_law.h"
#include "timeline_requests.h"
#include "views/strip_window.h"

#include <sonvar/audio_graph.h>

#include <corbel/alias_correlator.h>
#include <corbel/alias_enumerator.h>
#include <corbel/animation_aliases.h>
#include <corbel/graph_connections.h>
#include <corbel/kq_audio.h>
#include <corbel/media_node.h>
#include <corbel/meta_curve.h>
#include <corbel/node_time.h>
#include <corbel/undo.h>
#include <pendra/mf_nodes.h>
#include <platform/resource.h>

#include <cmath>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

namespace sonvar {

namespace {

// {8DBC1EA0-AFA9-11CF-A4DD-00A02419032E}: an effect put into or taken out of the track's stack
const GUID kEffectEvent = {0x8DBC1EA0, 0xAFA9, 0x11CF, {0xA4, 0xDD, 0x00, 0xA0, 0x24, 0x19, 0x03, 0x2E}};
constexpr ULONG kEffectInserted = 1;
constexpr ULONG kEffectDeleted = 2;

// The undo event of an effect edit: the shared header, then what was done
// where, and the effect with a reference.
struct TrackEffectEvent : tagKqUndoEvent {
    // Replay combines this with the direction of the replay to choose between inserting and
    // removing.
    ULONG action;
    ULONG index;
    // A counted reference, taken in RecordEffectEvent and dropped in ReleaseEvent, so that a
    // removed effect lives on for as long as its event is kept.
    IUnknown* effect;
};

// The caller owns the copy and frees it with delete[], as ReleaseEvent does. Null when the
// allocation fails.
wchar_t* CopyText(const wchar_t* text)
{
    const std::size_t length = std::wcslen(text);
    auto* copy = new (std::nothrow) wchar_t[length + 1];
    if (copy)
        std::wmemcpy(copy, text, length + 1);
    return copy;
}

// The variable's aliases folded into `aliases`: its curve's when animated,
// else its value's.
void FoldVariable(CKqVar& var, double rate, CKQDataAliasArray& aliases)
{
    // A curve that cannot be fetched is no error: control falls through to the constant alias,
    // built from the value at time 0.
    if (var.IsAnimated()) {
        platform::ComPtr<IUnknown> curve;
        if (SUCCEEDED(var.GetFCurve(IID_IUnknown, curve.put_void(), FALSE)) && curve) {
            KQFoldCurveAliases(curve.get(), rate, aliases);
            return;
        }
    }
    KQFoldConstantAliases(var.Eval(0.0), 0, aliases);
}

} // namespace

// ---- the container ---------------------------------------------------------------

void CAudioTrack::ReleaseRequestDelegate()
{
    // The pointer is taken out under the lock but released after it, so that whatever the last
    // Release sets off does not run inside this function's hold on the main lock.
    IKQRequestData* held = nullptr;
    {
        std::lock_guard hold(GetMainLock());
        held = m_pRequestDelegate;
        m_pRequestDelegate = nullptr;
    }
    if (held)
        held->Release();
}

// The answer holds only at the moment of asking, since the delegate can change once the lock is
// dropped. OnRequestObject therefore takes its own reference instead of relying on this.
bool CAudioTrack::HasRequestDelegate()
{
    std::lock_guard hold(GetMainLock());
    return m_pRequestDelegate != nullptr;
}

// The old delegate goes first. A null container thus simply detaches, and a failure before the new
// delegate is stored leaves the track answering from its clips.
HRESULT CAudioTrack::AttachToContainer(IUnknown* container)
{
    ReleaseRequestDelegate();
    if (!container)
        return S_OK;
    platform::ComPtr<IMFClip> clip;
    HRESULT hr = container->QueryInterface(IID_IMFClip, clip.put_void());
    if (FAILED(hr))
        return hr;
    if (!clip)
        return E_NOINTERFACE;
    // The container's cache answers when it has one; otherwise its source does.
    platform::ComPtr<IUnknown> cache;
    // The result is not checked because only the pointer counts: with no cache, the source itself
    // is asked below.
    clip->GetSource(IID_IKQAudioCachePlug, cache.put());
    platform::ComPtr<IKQRequestData> delegate;
    if (cache)
        hr = cache->QueryInterface(IID_IKQRequestData, delegate.put_void());
    else
        hr = clip->GetSource(IID_IKQRequestData, reinterpret_cast<IUnknown**>(delegate.put()));
    if (FAILED(hr))
        return hr;
    {
        // detach moves the reference into the raw member; ReleaseRequestDelegate gives it back.
        std::lock_guard hold(GetMainLock());
        m_pRequestDelegate = delegate.detach();
    }
    platform::ComPtr<IKQTimeTranslate> translate;
    hr = container->QueryInterface(IID_IKQTimeTranslate, translate.put_void());
    if (FAILED(hr) || !translate)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    double start = 0.0;
    hr = translate->InnerToOuter(0.0, &start);
    // Another success code leaves the offset as it was and is passed on to the caller.
    if (hr == S_OK) {
        std::lock_guard hold(GetMainLock());
        m_containerOffset.SetFormat(KQTF_AUDIO_SAMPLES, m_sampleRate);
        // The start is rounded to a whole sample, so that moving the span in seconds and moving
        // the block in samples agree in OnRequestObject. At 48000 a start of 1.00001 s is 48000.48
        // samples, kept as 48000, which is 1.0 s.
        m_containerOffset.SetSeconds(std::llround(start * m_sampleRate) / m_sampleRate);
    }
    return hr;
}

// ---- requests ----------------------------------------------------------------------

HRESULT CAudioTrack::OnRequestObject(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (!param || !data)
        return E_POINTER;
    // The caller's parameters are copied into the larger audio form, which can carry the source
    // layout while the caller's structure stays untouched.
    tagKQAUDIOGRAPHPARAM request{};
    platform::ComPtr<IKQRequestData> delegate;
    double offsetSeconds = 0.0;
    {
        std::lock_guard hold(GetMainLock());
        static_cast<tagKQGRAPHPARAM&>(request) = *param;
        // Set after the copy, so that the size is that of the audio form whatever the copy
        // brought.
        request.cbSize = KQAUDIOGRAPHPARAM_SIZE;
        request.dwChannels = m_sourceLayout.m_channels;
        request.dwChannelMask = m_sourceLayout.m_mask;
        if (m_pRequestDelegate) {
            // This reference keeps the delegate alive for the request below, which runs without
            // the lock while ReleaseRequestDelegate may drop the member's reference.
            m_pRequestDelegate->AddRef();
            delegate.attach(m_pRequestDelegate);
        }
        offsetSeconds = m_containerOffset.GetSeconds();
    }
    HRESULT hr;
    // With an offset of 2 s, a request for 5 s to 6 s asks the container for 3 s to 4 s. The base
    // class gets the span unmoved.
    if (delegate) {
        // The container counts from its own start.
        request.tsSpan = CKQTimeSpan(param->tsSpan) << CKQTime(offsetSeconds);
        hr = delegate->RequestData(nullptr, &request, data);
    } else {
        hr = CTrackOper::OnRequestObject(&request, data);
    }
    if (FAILED(hr) || !data->pUnkResult)
        return hr;
    // A result that is not audio goes back as it came.
    platform::ComPtr<IKQAudio> block;
    if (FAILED(data->pUnkResult->QueryInterface(IID_IKQAudio, block.put_void())) || !block)
        return hr;
    // The lock was not held while the audio was produced; it is taken again for the layouts, the
    // sample rate and the meters, which are members.
    std::lock_guard hold(GetMainLock());
    // Moves the block back from the container's time to the track's. With an offset of 2 s at
    // 48000, a start of 144000 becomes 240000.
    if (delegate)
        block->SetStart(block->GetStart() + std::llround(offsetSeconds * m_sampleRate));
    // The meters must read the block while it has the source layout, before the panned layout
    // replaces it below. Requests in exec mode skip both steps and only get the panned layout.
    if (!(param->dwFlags & KQGRAPHPARAM_EXECMODE)) {
        block->SetChannelLayout(m_sourceLayout.m_channels, m_sourceLayout.m_mask);
        // The meters read float samples; other sample types pass unmetered.
        void** channels = block->GetChannelBuffers(nullptr);
        if (channels && block->GetFormatTag() == WAVE_FORMAT_IEEE_FLOAT && block->GetCount() > 0)
            m_levels.Analyse(block->GetStart(), block->GetCount(), reinterpret_cast<const float* const*>(channels));
    }
    block->SetChannelLayout(m_pannedLayout.m_channels, m_pannedLayout.m_mask);
    return hr;
}

// The base class builds the expression, and WrapExpression then makes one under this track's
// identity and type. The base's result is released whether or not that works, so on failure the
// data holds null and not a stale pointer.
HRESULT CAudioTrack::OnRequestExpr(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (!param || !data)
        return E_POINTER;
    HRESULT hr = CTrackOper::OnRequestExpr(param, data);
    if (FAILED(hr))
        return hr;
    tagKQExprType type;
    {
        std::lock_guard hold(GetMainLock());
        type = ExprTypeOfWords(m_exprInfo, CLSID_AudioTrack);
    }
    IKQExpression* own = nullptr;
    hr = WrapExpression(Identity().get(), type, data->pUnkResult, &own);
    if (data->pUnkResult) {
        data->pUnkResult->Release();
        data->pUnkResult = nullptr;
    }
    if (FAILED(hr))
        return hr;
    // The reference in `own` passes to the data, so no AddRef is needed.
    data->pUnkResult = own;
    return hr;
}

// The base class renders first, then the clips, both over the span moved by the track's offset. A
// failure of the base ends the call before any clip is fetched.
HRESULT CAudioTrack::OnRenderData(const CKQTimeSpan& span)
{
    const CKQTimeSpan inner = span << CKQTime(Offset());
    HRESULT hr = CTrackOper::OnRenderData(inner);
    if (FAILED(hr))
        return hr;
    ULONG count = 0;
    hr = OnGetNumClips(&count);
    if (FAILED(hr))
        return hr;
    // The clips are gathered with references before any is rendered, so the list stays fixed and
    // its clips alive during rendering. A clip that cannot be fetched is left out and does not
    // fail the call.
    std::vector<platform::ComPtr<IUnknown>> clips;
    for (ULONG i = 0; i < count; ++i) {
        platform::ComPtr<IUnknown> clip;
        if (SUCCEEDED(OnGetClip(i, IID_IUnknown, clip.put())) && clip)
            clips.push_back(std::move(clip));
    }
    return RenderNodesOver(clips, inner);
}

// ---- aliases -----------------------------------------------------------------------

void CAudioTrack::BuildMixAliases()
{
    // The caller holds the main lock. A setting that changes the mix must be streamed or folded
    // here, since one left out would change the sound without changing the aliases.
    TrackMixSet& set = CurrentMixSet();
    CKQSimpleExecutionState state;
    state.StreamDouble(m_sampleRate);
    state.StreamInt32(m_panEnabled);
    state.StreamInt32(m_outputFormat);
    state.StreamUInt32(m_sourceLayout.m_channels);
    state.StreamUInt32(m_sourceLayout.m_mask);
    state.StreamUInt32(set.routing.output.m_channels);
    state.StreamUInt32(set.routing.output.m_mask);
    state.StreamUInt32(set.routing.postPan.m_channels);
    state.StreamUInt32(set.routing.postPan.m_mask);
    // At most eight masks are streamed, whatever the channel count of the layout.
    for (ULONG c = 0; c < set.routing.postPan.m_channels && c < 8; ++c)
        state.StreamUInt32(set.routing.masks[c]);
    AliasOfState(state, m_outputAliases);
    FoldVariable(set.mute, m_sampleRate, m_outputAliases);
    FoldVariable(set.gain, m_sampleRate, m_outputAliases);
    // A variable is folded only while it can affect the sound: moving the pan with panning off
    // leaves the aliases as they were.
    if (m_panEnabled) {
        FoldVariable(set.panX, m_sampleRate, m_outputAliases);
        // Depth, divergence and LFE only steer a mono source across surround speakers.
        if (m_sourceLayout.m_channels == 1 && m_sourceLayout.m_mask == 0 && IsSurroundFormat(m_outputFormat)) {
            FoldVariable(set.panY, m_sampleRate, m_outputAliases);
            FoldVariable(set.divergence, m_sampleRate, m_outputAliases);
            FoldVariable(set.lfe, m_sampleRate, m_outputAliases);
        }
    }
}

HRESULT CAudioTrack::OnGetOutputAliases(IUnknown* port, const CKQSpan& span, IKQEnumGraphDataAliases** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    platform::ComPtr<IKQEnumGraphDataAliases> below;
    HRESULT hr = CTrackOper::OnGetOutputAliases(port, span, below.put());
    if (FAILED(hr))
        return hr;
    CKQDataAliasArray mix;
    {
        std::lock_guard hold(GetMainLock());
        // The mix aliases are built on demand, at the first question or after a change to the mix.
        // They are copied under the lock so that the correlation below can run without it.
        if (m_outputAliases.GetNumAliases() == 0 || m_mixChanged)
            BuildMixAliases();
        mix = m_outputAliases;
    }
    CKQDataAliasArray clips;
    // Without an enumerator from the base class the clips' array stays empty, and the mix is still
    // correlated.
    if (below)
        clips = CKQEnumDataAliases::ArrayOf(below.get());
    CKQDataAliasArray combined;
    CKQDataAliasCorrelator::CorrelateOutputAliases(span, clips, mix, 3, combined);
    return EnumerateAliases(combined, span, 0.0, out);
}

// ---- effect undo -------------------------------------------------------------------

class CAudioTrack::XUndoClient final : public MENestedFace<CAudioTrack, IKqUndoClient> {
public:
    using MENestedFace::MENestedFace;
    STDMETHODIMP Undo(tagKqUndoEvent* event) override { return Replay(event, true); }
    STDMETHODIMP Redo(tagKqUndoEvent* event) override { return Replay(event, false); }
    // Refused, in keeping with the KQUNDO_NOREPEAT flag that RecordEffectEvent sets on its events.
    STDMETHODIMP Repeat(tagKqUndoEvent*) override { return E_NOTIMPL; }
    STDMETHODIMP CloneEvent(tagKqUndoEvent**, tagKqUndoEvent*) override { return E_NOTIMPL; }
    // Undoes the allocations of RecordEffectEvent: the effect's reference, both texts and the
    // event. An event of another kind is left alone and answered with success. A text whose copy
    // failed is null, which delete[] accepts.
    STDMETHODIMP ReleaseEvent(tagKqUndoEvent* event) override
    {
        if (!event)
            return E_INVALIDARG;
        if (!IsEffectEvent(event))
            return S_OK;
        auto* effect = static_cast<TrackEffectEvent*>(event);
        if (effect->effect)
            effect->effect->Release();
        delete[] effect->pszName;
        delete[] effect->pszAltName;
        delete effect;
        return S_OK;
    }
    STDMETHODIMP IsNecessary(tagKqUndoEvent*) override { return S_OK; }

private:
    static bool IsEffectEvent(const tagKqUndoEvent* event)
    {
        // Guards the casts to TrackEffectEvent. The size must stay equal to the one
        // RecordEffectEvent writes, or the track's own events would be neither replayed nor freed.
        return event->cbSize == 44 && event->type == kEffectEvent;
    }
    // Undoing an insertion removes the effect, undoing a removal puts it
    // back at its place; redo does the reverse. The strip window shows the
    // effect put back, or the selected one after a removal.
    HRESULT Replay(tagKqUndoEvent* event, bool undo)
    {
        if (!event)
            return E_INVALIDARG;
        if (!IsEffectEvent(event))
            return S_OK;
        const auto* effect = static_cast<const TrackEffectEvent*>(event);
        // Undoing a deletion gives true == true, an insertion; undoing an insertion gives false ==
        // true, a removal. Redoing an insertion gives false == false, an insertion again.
        const bool insert = (effect->action == kEffectDeleted) == undo;
        const HRESULT hr = insert ? m_outer->InsertEffect(effect->index, effect->effect, 1)
                                  : m_outer->RemoveEffect(effect->index, effect->effect, 1);
        // The track may have no strip window. When it has one, the list is redrawn even if the
        // edit failed, and the edit's result is what is returned.
        if (CTrackStripWindow* window = m_outer->StripWindow())
            window->RedrawEffectList();
        return hr;
    }
};

IKqUndoClient* CAudioTrack::NewUndoClient(CAudioTrack* track)
{
    return new XUndoClient(track);
}

// The client must come from NewUndoClient, because the cast is unchecked.
void CAudioTrack::DeleteUndoClient(IKqUndoClient* client)
{
    delete static_cast<XUndoClient*>(client);
}

// Only records an edit of the stack and does not perform it. `effect` must not be null. Without an
// undo manager the answer is S_FALSE, which is no failure.
HRESULT CAudioTrack::RecordEffectEvent(ULONG action, ULONG index, IUnknown* effect)
{
    platform::ComPtr<IKqUndoManager> undo;
    if (!m_pUndoManager || FAILED(m_pUndoManager->QueryInterface(IID_IKqUndoManager, undo.put_void())) || !undo)
        return S_FALSE;
    wchar_t name[260] = {};
    LoadStringW(ModuleInstance(), action == kEffectInserted ? IDS_INSERT_EFFECT : IDS_DELETE_EFFECT, name, 260);
    // One element longer than the 64 passed on, so the zeroed last one ends the text in any case.
    wchar_t node[65] = {};
    KQNodeGetName(effect, node, 64);
    const std::wstring alternate = std::wstring(name) + L" " + node;

    auto* event = new (std::nothrow) TrackEffectEvent{};
    if (!event)
        return E_OUTOFMEMORY;
    event->cbSize = 44;
    event->type = kEffectEvent;
    event->pszName = CopyText(name);
    event->pszAltName = CopyText(alternate.c_str());
    event->dwFlags = KQUNDO_NOREPEAT;
    event->action = action;
    event->index = index;
    event->effect = effect;
    // Taken before the event is offered, so that ReleaseEvent has a reference to drop if the
    // manager refuses it.
    effect->AddRef();
    const HRESULT hr = undo->AddEvent(m_pxUndoClient, event);
    // A manager that does not keep the event gives it back.
    if (FAILED(hr))
        m_pxUndoClient->ReleaseEvent(event);
    return hr;
}

} // namespace sonvar
