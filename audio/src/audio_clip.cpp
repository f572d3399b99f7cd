/*
 * Plays a source's audio inside a clip, moved to the clip's start, with caches between source and
 * filters when the source is itself a timeline. OnSetSource builds that stack as internal nodes
 * below the filters: cache A, then the time warp if there is one, then cache B; an event adds the
 * hardware cache C in a layer of its own. Requests go down through the base class and audio blocks
 * come back with shifted sample positions, while the IKQAudioSource face reads from cache B, cache
 * A or the source. OnRebuild hands the caches their spans before the base class rebuilds. A layout
 * of (0, 0) means not known yet.
 */
#include "audio_clip.h"

#include "bg_renderer.h"

#include <sonvar/audio_classes.h>
#include <sonvar/audio_effect_host.h>
#include <sonvar/audio_graph.h>

#include <corbel/content.h>
#include <corbel/cpm_helper.h>
#include <corbel/generic_objects.h>
#include <corbel/graph_connections.h>
#include <corbel/kq_audio.h>
#include <corbel/media_node.h>
#include <corbel/node_queries.h>
#include <corbel/persistence.h>
#include <corbel/stream_helper.h>
#include <pendra/base_oper.h>
#include <pendra/effects.h>
#include <pendra/me_records.h>
#include <pendra/mf_nodes.h>
#include <platform/persist_stream.h>

#include <cmath>
#include <mutex>
#include <cwchar>
#include <new>

namespace sonvar {

namespace {

// The older clips saved a layout code where the channel count now stands.
CAudioChannelConfig FormatOfLayoutCode(ULONG code)
{
    // The code is not the channel count throughout: 4 gives 5 channels and 8 gives 9, while 1, 2,
    // 6 and 7 give the count of the same number.
    switch (code) {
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
        // A code without a case gives the empty layout, so a later GetFormat asks the source
        // instead.
        return CAudioChannelConfig(0, 0);
    }
}

// An embedded cache of an older clip: its state is read and dropped.
HRESULT SkipEmbeddedCache(CKQStreamHelper& helper, IStream* stream)
{
    BOOL present = FALSE;
    HRESULT hr = helper.GetBool(&present);
    // With the flag clear nothing follows it, and the stream already stands at the next field of
    // the clip.
    if (FAILED(hr) || !present)
        return hr;
    // The length of the cache's state is not known here, so a temporary cache loads it, which
    // moves the stream to the field behind it. It is not attached, so no reader is made for it.
    auto* cache = new (std::nothrow) CAudioCache(FALSE);
    if (!cache)
        return E_OUTOFMEMORY;
    platform::ComPtr<IPersistStream> persist;
    hr = cache->QueryInterface(IID_IPersistStream, persist.put_void());
    if (SUCCEEDED(hr))
        hr = persist->Load(stream);
    persist = {};
    cache->Release();
    return hr;
}

} // namespace

CAudioClip::CAudioClip()
{
    Listen();
}

// Copies the base part only: the members of this class, such as layout, caches and warp, start
// from their initial values, and the copy registers a sink of its own.
CAudioClip::CAudioClip(const CAudioClip& source) : CClipOper(source)
{
    Listen();
}

// Shared by the constructors: takes the current sample rate and application state first, then
// registers for changes to both, which arrive in OnPropertyNotify.
void CAudioClip::Listen()
{
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(KQContentGetProperty(KQPROP_ProjectAudioSampleRate, &value))) {
        VARIANT rate;
        VariantInit(&rate);
        // A rate that is missing, not convertible to an integer or not positive leaves
        // m_dSampleRate as it was, which keeps zero out of the divisions by it in OnRenderData and
        // SpanCaches.
        if (SUCCEEDED(VariantChangeType(&rate, &value, 0, VT_I4)) && rate.lVal > 0)
            m_dSampleRate = rate.lVal;
    }
    VariantClear(&value);
    // Preset with the active bit, so a lookup that leaves the variable alone makes the clip count
    // the application as active.
    SHORT state = 0x100;
    CKQCPMHelper().GetAmbientValue(kAppStateName, state);
    m_bAppActive = (state & 0x100) ? TRUE : FALSE;
    // The outcome is kept because the destructor unregisters only after a successful registration,
    // with the same sink and the same two names.
    m_bListening =
        SUCCEEDED(CKQNotifierHelper().Register(&m_xNotifySink, nullptr, 2, KQPROP_ProjectAudioSampleRate, kAppStateName));
}

HRESULT CAudioClip::OnClone(REFIID riid, IUnknown** out)
{
    return CloneAs<CAudioClip>(riid, out);
}

CAudioClip::~CAudioClip()
{
    if (m_bListening)
        CKQNotifierHelper().Unregister(&m_xNotifySink, 2, KQPROP_ProjectAudioSampleRate, kAppStateName);
    // The clip owns one reference to each of these nodes; the pointers are cleared as they are
    // released.
    for (IUnknown** held : {&m_pTimeWarp, &m_pCacheC, &m_pCacheB, &m_pCacheA})
        if (*held) {
            (*held)->Release();
            *held = nullptr;
        }
}

// Answers for the clip's own three faces and leaves other identifiers to the base class. The face
// gets its reference before the pointer is handed out.
STDMETHODIMP CAudioClip::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    IUnknown* face = nullptr;
    if (riid == IID_IKQAudioSource)
        face = &m_xKqAudioSource;
    else if (riid == IID_IKQAudioCachePlug)
        face = &m_xCachePlug;
    else if (riid == IID_IKqNotifySink)
        face = &m_xNotifySink;
    if (!face)
        return CClipOper::QueryInterface(riid, ppv);
    face->AddRef();
    *ppv = face;
    return S_OK;
}

// Picks the object that answers the IKQAudioSource face, and returns a reference the caller must
// release, or null. Cache B comes first because it holds the audio after the warp; cache A serves
// when there is no warp. Cache C is not considered here.
IKQAudioSource* CAudioClip::AudioTarget()
{
    IUnknown* cache = m_pCacheB ? m_pCacheB : m_pCacheA;
    IKQAudioSource* target = nullptr;
    if (cache) {
        // A cache that lacks the interface gives null; the source is not tried in its place.
        cache->QueryInterface(IID_IKQAudioSource, reinterpret_cast<void**>(&target));
        return target;
    }
    IUnknown* source = nullptr;
    // The pointer comes back typed as IUnknown but is the interface asked for, hence the cast
    // through void* instead of another query.
    if (SUCCEEDED(OnGetSource(IID_IKQAudioSource, &source)) && source)
        target = static_cast<IKQAudioSource*>(static_cast<void*>(source));
    return target;
}

// Finds the layout on first use and remembers it, passing it on to the caches so that they agree
// with the clip. If the source has no answer, the call still returns S_OK with the (0, 0) layout,
// and the next call asks again.
HRESULT CAudioClip::GetFormat(CAudioChannelConfig* layout)
{
    if (!layout)
        return E_POINTER;
    if (m_format == CAudioChannelConfig(0, 0)) {
        IUnknown* source = nullptr;
        if (SUCCEEDED(OnGetSource(IID_IKQAudioSource, &source)) && source) {
            auto* audio = static_cast<IKQAudioSource*>(static_cast<void*>(source));
            CAudioChannelConfig asked;
            // Only S_OK counts as an answer; another success code leaves the layout unknown.
            if (audio->GetFormat(&asked) == S_OK) {
                m_format = asked;
                for (IUnknown* cache : {m_pCacheA, m_pCacheB, m_pCacheC}) {
                    platform::ComPtr<IKQAudioSource> face;
                    if (cache && SUCCEEDED(cache->QueryInterface(IID_IKQAudioSource, face.put_void())))
                        face->SetFormat(&m_format);
                }
            }
            audio->Release();
        }
    }
    *layout = m_format;
    return S_OK;
}

// Accepts null alone, which forgets the layout so that the next GetFormat asks the source. A
// clip's layout follows its source and cannot be imposed, so a real layout is refused.
HRESULT CAudioClip::SetFormat(const CAudioChannelConfig* layout)
{
    if (layout)
        return E_NOTIMPL;
    m_format = CAudioChannelConfig(0, 0);
    return S_OK;
}

// Sums up the caches in the numbers of IKQAudioCachePlug::GetStatus. A clip without caches reports
// 2, complete. An incomplete A or B decides at once with 4; otherwise the last cache that answers
// decides, so A at 2, B at 2 and C at 8 give 8.
LONG CAudioClip::GetCacheStatus()
{
    if (!m_pCacheA && !m_pCacheB && !m_pCacheC)
        return 2;
    LONG status = 2;
    for (IUnknown* cache : {m_pCacheA, m_pCacheB, m_pCacheC}) {
        platform::ComPtr<IKQAudioCachePlug> plug;
        if (!cache || FAILED(cache->QueryInterface(IID_IKQAudioCachePlug, plug.put_void())))
            continue;
        status = plug->GetStatus();
        if (status == 4 && cache != m_pCacheC)
            return 4;
    }
    return status;
}

// Body of the forwarding methods: takes a counted target from AudioTarget, makes the call and
// releases the target before returning its result. It declares locals and ends in a return without
// a semicolon, so it has to be the whole body of a method.
#define KQ_CLIP_FORWARD(method, call)                                                                                   \
    IKQAudioSource* target = m_outer->AudioTarget();                                                                   \
    if (!target)                                                                                                       \
        return E_NOINTERFACE;                                                                                          \
    const HRESULT hr = target->call;                                                                                   \
    target->Release();                                                                                                 \
    return hr

STDMETHODIMP CAudioClip::XKqAudioSource::IsAvailableAtRate(double rate)
{
    KQ_CLIP_FORWARD(IsAvailableAtRate, IsAvailableAtRate(rate));
}
STDMETHODIMP CAudioClip::XKqAudioSource::ConvertToRate(double rate)
{
    KQ_CLIP_FORWARD(ConvertToRate, ConvertToRate(rate));
}
STDMETHODIMP CAudioClip::XKqAudioSource::IsWaveformAvailable()
{
    KQ_CLIP_FORWARD(IsWaveformAvailable, IsWaveformAvailable());
}
STDMETHODIMP CAudioClip::XKqAudioSource::GenerateWaveform()
{
    KQ_CLIP_FORWARD(GenerateWaveform, GenerateWaveform());
}
// Ratio and times reach the target unchanged; the clip's offset, which OnRequestData adds to its
// blocks, is not applied on this path.
STDMETHODIMP CAudioClip::XKqAudioSource::ReadAudio(double ratio, const tagKQTIME* times, IKQAudio** out)
{
    KQ_CLIP_FORWARD(ReadAudio, ReadAudio(ratio, times, out));
}
STDMETHODIMP CAudioClip::XKqAudioSource::GetSpan(tagKQTIMESPAN* span)
{
    KQ_CLIP_FORWARD(GetSpan, GetSpan(span));
}

#undef KQ_CLIP_FORWARD

// Writes the fields in the order OnLoad reads them: base state, channel count, cache flag, warp
// flag with class and state, second cache flag, speaker mask. Once a step fails the rest are
// skipped, so a change of order or number here needs the same change and a version test in OnLoad.
HRESULT CAudioClip::OnSave(IStream* stream, BOOL clearDirty)
{
    CKQStreamHelper helper(stream);
    HRESULT hr = helper.ChunkWriteOpen(KQCHUNK_ACLP, KQVERSION_1030_CLIP);
    if (SUCCEEDED(hr))
        hr = CClipOper::OnSave(stream, clearDirty);
    if (SUCCEEDED(hr))
        hr = helper.PutUInt32(m_format.m_channels);
    // Keeps the place of an embedded cache that older clips stored here; SkipEmbeddedCache reads
    // FALSE as none present. The caches are rebuilt from the source, not saved.
    if (SUCCEEDED(hr))
        hr = helper.PutBool(FALSE);
    platform::ComPtr<IPersistStream> warp;
    // A warp that cannot persist itself leaves this pointer empty and is saved as absent.
    if (m_pTimeWarp)
        m_pTimeWarp->QueryInterface(IID_IPersistStream, warp.put_void());
    if (SUCCEEDED(hr))
        hr = helper.PutBool(warp ? TRUE : FALSE);
    if (SUCCEEDED(hr) && warp) {
        CLSID clsid{};
        // The class goes ahead of the state because OnLoad has to create the object before it can
        // load it.
        hr = warp->GetClassID(&clsid);
        if (SUCCEEDED(hr))
            hr = KQSaveGUID(helper, clsid);
        if (SUCCEEDED(hr))
            hr = warp->Save(stream, clearDirty);
    }
    if (SUCCEEDED(hr))
        hr = helper.PutBool(FALSE);
    // The speaker mask, which the layout code of the older form could not carry.
    if (SUCCEEDED(hr))
        hr = helper.PutUInt32(m_format.m_mask);
    if (SUCCEEDED(hr))
        hr = helper.ChunkWriteClose();
    return hr;
}

// Reads older and current forms, each version test adding the fields that came with it. Results go
// into locals first and reach the members after the chunk is closed, so a failure halfway does not
// leave a mix of old and new.
HRESULT CAudioClip::OnLoad(IStream* stream)
{
    CKQStreamHelper helper(stream);
    ULONG version = 0;
    HRESULT hr = helper.ChunkReadOpen(KQCHUNK_ACLP, &version);
    if (FAILED(hr))
        return hr;
    HRESULT distinguished = S_OK;
    hr = CClipOper::OnLoad(stream);
    // Remembered apart, since the next read overwrites hr; this special success code has to
    // survive to the final return.
    if (hr == KQ_S_LOADED_SPECIAL)
        distinguished = hr;
    CAudioChannelConfig format;
    IUnknown* warpObject = nullptr;
    if (SUCCEEDED(hr) && version >= KQVERSION_1010) {
        ULONG value = 0;
        hr = helper.GetUInt32(&value);
        // From KQVERSION_1030_CLIP on the value is the channel count itself, and the mask follows
        // at the end of the chunk. Before that it is a layout code: a stored 4 means 5 channels.
        if (SUCCEEDED(hr))
            format = version >= KQVERSION_1030_CLIP ? CAudioChannelConfig(value, 0) : FormatOfLayoutCode(value);
        if (SUCCEEDED(hr))
            hr = SkipEmbeddedCache(helper, stream);
    }
    if (SUCCEEDED(hr) && version >= KQVERSION_1020) {
        BOOL hasWarp = FALSE;
        hr = helper.GetBool(&hasWarp);
        if (SUCCEEDED(hr) && hasWarp) {
            GUID clsid{};
            hr = KQLoadGUID(helper, clsid);
            if (SUCCEEDED(hr))
                hr = KQCoCreateInstance(clsid, IID_IMFTimeSpanTransformation, reinterpret_cast<void**>(&warpObject));
            platform::ComPtr<IPersistStream> persist;
            if (SUCCEEDED(hr))
                hr = warpObject->QueryInterface(IID_IPersistStream, persist.put_void());
            if (SUCCEEDED(hr)) {
                hr = persist->Load(stream);
                if (hr == KQ_S_LOADED_SPECIAL)
                    distinguished = hr;
            }
        }
        if (SUCCEEDED(hr))
            hr = SkipEmbeddedCache(helper, stream);
    }
    if (SUCCEEDED(hr) && version >= KQVERSION_1030_CLIP) {
        ULONG mask = 0;
        hr = helper.GetUInt32(&mask);
        if (SUCCEEDED(hr))
            format.m_mask = mask;
    }
    // Closed even after a failed read, but the result of closing matters only if the reading went
    // well, so the first error is the one reported.
    const HRESULT closed = helper.ChunkReadClose();
    if (SUCCEEDED(hr))
        hr = closed;
    if (FAILED(hr)) {
        // A failed load keeps what the clip had.
        if (warpObject)
            warpObject->Release();
        return hr;
    }
    m_format = format;
    // The reference from creation passes to the member. A stream without a warp leaves a warp
    // already held in place. The warp is not yet a node of the clip; OnSetSource places it.
    if (warpObject) {
        if (m_pTimeWarp)
            m_pTimeWarp->Release();
        m_pTimeWarp = warpObject;
    }
    return distinguished;
}

} // namespace sonvar

namespace sonvar {

// The position of the source's time zero in the clip's outer time, as a whole number of samples.
// If inner zero maps to 1.5 seconds and the rate is 48000, the result is 72000.
LONGLONG CAudioClip::OffsetSamples()
{
    double start = 0.0;
    CClipOper::OnInnerToOuter(0.0, &start);
    return std::llround(start * m_dSampleRate);
}

// Blocks carry positions that depend on the start, so the clip is invalidated here, whatever the
// base class returned.
HRESULT CAudioClip::OnSetStart(double start)
{
    const HRESULT hr = CClipOper::OnSetStart(start);
    OnInvalidateClip(nullptr);
    return hr;
}

HRESULT CAudioClip::OnSetWindowTime(tagKQTIMESPAN* window)
{
    const HRESULT hr = CClipOper::OnSetWindowTime(window);
    OnInvalidateClip(nullptr);
    return hr;
}

// A request for the cache plug gets the topmost cache, C before B before A; other interfaces come
// from the real source. The first cache present decides, even when its query fails.
HRESULT CAudioClip::OnGetSource(REFIID riid, IUnknown** source)
{
    if (riid != IID_IKQAudioCachePlug)
        return CClipOper::OnGetSource(riid, source);
    if (!source)
        return E_POINTER;
    *source = nullptr;
    std::lock_guard hold(GetMainLock());
    for (IUnknown* cache : {m_pCacheC, m_pCacheB, m_pCacheA})
        if (cache)
            return cache->QueryInterface(riid, reinterpret_cast<void**>(source));
    return E_NOINTERFACE;
}

// Places a node directly above the internal nodes already there and gives it the span of the whole
// timeline. It calls the base class by name, because this class's OnInsertFilter would add the
// internal count a second time.
HRESULT CAudioClip::InsertInternal(IUnknown* node)
{
    HRESULT hr = CClipOper::OnInsertFilter(m_ulInternalNodes, node);
    if (FAILED(hr))
        return hr;
    // The count is both the next free internal index and the shift for outside filters: with cache
    // A, warp and cache B at 0, 1 and 2 it is 3, and a caller's filter 0 lands at 3.
    ++m_ulInternalNodes;
    tagKQTIMESPAN always = CKQTimeSpan::Days;
    CClipOper::OnSetFilterSpan(node, &always);
    return S_OK;
}

// Makes a software cache, attaches its reader, initializes it as a node and inserts it, in that
// order. The caller's pointer is written on success only and then owns a reference.
HRESULT CAudioClip::InsertCache(IUnknown** cache)
{
    auto* made = new (std::nothrow) CAudioCache(FALSE);
    if (!made)
        return E_OUTOFMEMORY;
    platform::ComPtr<IUnknown> node;
    made->QueryInterface(IID_IUnknown, node.put_void());
    // The cache reads what it keeps through a reader of its own.
    HRESULT hr = made->Attach();
    // Drops the reference from creation; from here node alone keeps the cache alive, so the
    // failure return below frees what is not held elsewhere.
    made->Release();
    if (SUCCEEDED(hr))
        hr = KQNodeInitialize(node.get(), nullptr);
    if (SUCCEEDED(hr))
        hr = InsertInternal(node.get());
    if (FAILED(hr))
        return hr;
    // An unknown layout is not passed on; GetFormat or OnNotify hands it over once the source has
    // told it.
    platform::ComPtr<IKQAudioSource> audio;
    if (!(m_format == CAudioChannelConfig(0, 0)) &&
        SUCCEEDED(node->QueryInterface(IID_IKQAudioSource, audio.put_void())) && audio)
        audio->SetFormat(&m_format);
    *cache = node.detach();
    return S_OK;
}

// Takes an internal node out and clears the caller's pointer; null is accepted. The count goes
// down only if the base class removed the node, but the reference is given up either way.
void CAudioClip::RemoveInternal(IUnknown** node)
{
    if (!*node)
        return;
    if (SUCCEEDED(CClipOper::OnRemoveFilter(*node)) && m_ulInternalNodes > 0)
        --m_ulInternalNodes;
    (*node)->Release();
    *node = nullptr;
}

// Sets the source and fits the internal nodes to it. A timeline gets cache A, and above it the
// warp and cache B if there is a warp. Another kind of source, or null, removes them. When cache A
// exists already, a new timeline keeps the nodes that are there. The edit brace stays open until
// the single return, so it is closed on failure too.
HRESULT CAudioClip::OnSetSource(IUnknown* source)
{
    OnOpenEditBrace(1);
    HRESULT hr = CClipOper::OnSetSource(source);
    if (SUCCEEDED(hr) && source) {
        platform::ComPtr<IKQAudioSource> audio;
        CAudioChannelConfig format;
        if (SUCCEEDED(source->QueryInterface(IID_IKQAudioSource, audio.put_void())) && audio &&
            audio->GetFormat(&format) == S_OK)
            m_format = format;
    }
    platform::ComPtr<IUnknown> nested;
    const bool timeline =
        SUCCEEDED(hr) && source && source->QueryInterface(IID_IMFTimeline, nested.put_void()) == S_OK;
    if (SUCCEEDED(hr) && timeline && !m_pCacheA) {
        hr = InsertCache(&m_pCacheA);
        platform::ComPtr<IMFTimeWarp> warpFace;
        HRESULT warpHr = E_NOINTERFACE;
        if (SUCCEEDED(hr) && SUCCEEDED(source->QueryInterface(IID_IMFTimeWarp, warpFace.put_void())) && warpFace) {
            // A warp the clip kept (as loaded) goes to the timeline; else the timeline's is taken.
            if (m_pTimeWarp) {
                warpHr = warpFace->SetTimeWarp(m_pTimeWarp);
            } else {
                IUnknown* taken = nullptr;
                // The reference that comes back is kept by the clip. Without an S_OK and a warp
                // object, the stack ends at cache A.
                warpHr = warpFace->GetTimeWarp(IID_IMFTimeSpanTransformation, &taken);
                m_pTimeWarp = taken;
            }
        }
        // Cache B goes above the warp, so it keeps warped audio while cache A keeps the nested
        // timeline's own.
        if (SUCCEEDED(hr) && warpHr == S_OK && m_pTimeWarp) {
            hr = InsertInternal(m_pTimeWarp);
            if (SUCCEEDED(hr))
                hr = InsertCache(&m_pCacheB);
        }
        OnInvalidateClip(nullptr);
    } else if (SUCCEEDED(hr) && !timeline) {
        // Without a source there is no layout to report. With a source that is not a timeline, the
        // layout taken from it above stays.
        if (!source)
            m_format = CAudioChannelConfig(0, 0);
        RemoveInternal(&m_pCacheA);
        if (m_pTimeWarp && SUCCEEDED(CClipOper::OnRemoveFilter(m_pTimeWarp)) && m_ulInternalNodes > 0)
            --m_ulInternalNodes;
        if (m_pTimeWarp) {
            m_pTimeWarp->Release();
            m_pTimeWarp = nullptr;
        }
        RemoveInternal(&m_pCacheB);
        m_ulInternalNodes = 0;
    }
    OnCloseEditBrace();
    return hr;
}

// Callers count filters from 0 and know nothing of the internal nodes below, so the index is
// shifted past them. A new effect host learns the clip's layout at once; later changes reach it
// through OnNotify.
HRESULT CAudioClip::OnInsertFilter(ULONG index, IUnknown* filter)
{
    const HRESULT hr = CClipOper::OnInsertFilter(index + m_ulInternalNodes, filter);
    if (FAILED(hr) || !filter)
        return hr;
    platform::ComPtr<IKQAudioEffectHost> host;
    if (SUCCEEDED(filter->QueryInterface(IID_IKQAudioEffectHost, host.put_void())) && host)
        host->SetChannelConfig(&m_format.m_channels, &m_format.m_mask);
    return hr;
}

// Lets the base class answer, then moves returned audio from the source's time to the clip's.
HRESULT CAudioClip::OnRequestData(IUnknown* requester, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (!param || !data)
        return E_POINTER;
    LONGLONG offset = 0;
    {
        // The offset is read under the lock because OnPropertyNotify changes the sample rate under
        // it. The lock is let go before the request goes on, so it is not held here while audio is
        // rendered.
        std::lock_guard hold(GetMainLock());
        offset = OffsetSamples();
    }
    HRESULT hr = CClipOper::OnRequestData(requester, param, data);
    // A failing request must not leave an object behind in the data, so a result set on the way is
    // released and cleared.
    if (FAILED(hr)) {
        if (data->pUnkResult) {
            data->pUnkResult->Release();
            data->pUnkResult = nullptr;
        }
        return hr;
    }
    // Bit 1 records that the clip has been polled, which makes OnHandleEvent ignore the next
    // playback start. The assignment also clears bit 2, the render still owed.
    if (param->idRequest == KQGRAPHREQ_CHANGEPOLL)
        m_ulRenderFlags = 1;
    if (param->idRequest == KQGRAPHREQ_OBJECT && hr == S_OK && data->pUnkResult) {
        platform::ComPtr<IKQAudio> block;
        // With an offset of 72000, a block starting at sample 4800 is moved to 76800. A result
        // that is not audio or refuses the new start is dropped and the request fails, since its
        // position would be wrong.
        if (FAILED(data->pUnkResult->QueryInterface(IID_IKQAudio, block.put_void())) || !block ||
            FAILED(block->SetStart(block->GetStart() + offset))) {
            data->pUnkResult->Release();
            data->pUnkResult = nullptr;
            return E_NOINTERFACE;
        }
    }
    return hr;
}

// Renders the span and then polls the topmost cache. Without a cache, the base class's work is the
// whole of it.
HRESULT CAudioClip::OnRenderData(const CKQTimeSpan& span)
{
    // Uses the rounded sample offset turned back into seconds, so the span is shifted by the same
    // amount as the blocks in OnRequestData.
    const CKQTimeSpan inner = span << CKQTime(OffsetSamples() / m_dSampleRate);
    HRESULT hr = CClipOper::OnRenderData(inner);
    if (FAILED(hr))
        return hr;
    IUnknown* cache = m_pCacheC ? m_pCacheC : m_pCacheB ? m_pCacheB : m_pCacheA;
    platform::ComPtr<IKQRequestData> request;
    if (!cache || FAILED(cache->QueryInterface(IID_IKQRequestData, request.put_void())) || !request)
        return S_OK;
    OnSynchronize();
    // The cache learns that what lies below it may have changed.
    tagKQGRAPHPARAM param{};
    KQGraphParamInit(&param, inner);
    param.idRequest = KQGRAPHREQ_CHANGEPOLL;
    tagKQGRAPHDATA data{};
    KQGraphDataInit(&data);
    hr = request->RequestData(Identity(), &param, &data);
    // The poll is made for its effect on the cache; an object it returns is not used, but still
    // has to be released.
    if (data.pUnkResult)
        data.pUnkResult->Release();
    return hr;
}

} // namespace sonvar

namespace sonvar {

namespace {

// {A9D3856A-AF5B-4091-BA0D-6B7742F19FB0}: playback starts (as does the transport's play event)
const GUID kPlaybackStarts = {0xA9D3856A, 0xAF5B, 0x4091, {0xBA, 0x0D, 0x6B, 0x77, 0x42, 0xF1, 0x9F, 0xB0}};
// {CE77CD1C-9A06-41C8-914B-E0C49803CC55}: nothing is left to render
const GUID kRenderCleared = {0xCE77CD1C, 0x9A06, 0x41C8, {0x91, 0x4B, 0xE0, 0xC4, 0x98, 0x03, 0xCC, 0x55}};

// {0905DE8F-87BB-11D1-B640-00A0C906817C} and {0905DE8E-...}: the hardware cache is made and removed
const GUID kMakeHardwareCache = {0x0905DE8F, 0x87BB, 0x11D1, {0xB6, 0x40, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x7C}};
const GUID kRemoveHardwareCache = {0x0905DE8E, 0x87BB, 0x11D1, {0xB6, 0x40, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x7C}};

// The top bit is set, so FAILED holds for this code; the cast is needed because the literal does
// not fit a signed HRESULT.
constexpr HRESULT KQ_E_PROJECT_NOT_LOADED = static_cast<HRESULT>(0xD62E0C02);

} // namespace

// Puts a node into a layer shared by the cross-fade nodes and feeds it straight from the clip's
// source, past the filters. The first user makes the layer and the last one takes it away. A
// failure undoes the steps already taken.
HRESULT CAudioClip::InsertCrossFadeNode(IUnknown* node)
{
    if (!node)
        return E_POINTER;
    std::lock_guard hold(GetMainLock());
    const ULONG layer = m_filters.GetNumLayers() + 1;
    HRESULT hr = S_OK;
    bool madeLayer = false;
    // Counted before the outcome is known; the failure branch below takes it back.
    if (m_ulCrossFadeUsers++ == 0) {
        hr = OnInsertLayer(layer);
        madeLayer = SUCCEEDED(hr);
    }
    if (SUCCEEDED(hr))
        hr = OnInsertNode(layer, 0, node);
    platform::ComPtr<IUnknown> source, output, input;
    bool placed = SUCCEEDED(hr);
    if (SUCCEEDED(hr))
        hr = CClipOper::OnGetSource(IID_IUnknown, source.put());
    // The base class may succeed without a source, which leaves nothing to feed the node from.
    if (SUCCEEDED(hr) && !source)
        hr = E_UNEXPECTED;
    if (SUCCEEDED(hr))
        hr = KQGetOutputFromNode(source.get(), 0, IID_IKQRequestData, output.put());
    if (SUCCEEDED(hr))
        hr = KQGetInputFromNode(node, 0, IID_IKQNotify, input.put());
    if (SUCCEEDED(hr)) {
        tagMEFEEDERINFO feeder{output.get(), MEFM_CONSUME};
        hr = OnSetFeeder(input.get(), &feeder);
    }
    if (FAILED(hr)) {
        if (placed)
            OnRemoveNode(node);
        --m_ulCrossFadeUsers;
        // Preset to 1, so a failed count reads as not empty and the layer stays. A layer made by
        // this call goes regardless.
        ULONG left = 1;
        if (madeLayer || (SUCCEEDED(OnGetNumNodes(layer, &left)) && left == 0 && m_ulCrossFadeUsers == 0))
            OnRemoveLayer(layer);
    }
    return hr;
}

HRESULT CAudioClip::RemoveCrossFadeNode(IUnknown* node)
{
    if (!node)
        return E_POINTER;
    std::lock_guard hold(GetMainLock());
    ULONG layer = 0, index = 0;
    HRESULT hr = OnGetNodeLoc(node, &layer, &index);
    // A success code other than S_OK means the node has no place in this clip, and is turned into
    // an error for the caller.
    if (hr != S_OK)
        return FAILED(hr) ? hr : E_INVALIDARG;
    hr = OnRemoveNode(node);
    if (FAILED(hr))
        return hr;
    // Layer removal waits for the last user, as the other cross-fade nodes still live in it.
    if (m_ulCrossFadeUsers > 0 && --m_ulCrossFadeUsers == 0)
        OnRemoveLayer(layer);
    KQCollapseFilterOperator(node);
    return S_OK;
}

// Adds the hardware cache in a new layer at the index after the last one, so it does not count
// among the internal nodes and does not shift filter indices. A second call finds it there and
// changes nothing.
HRESULT CAudioClip::MakeHardwareCache()
{
    if (m_pCacheC)
        return S_OK;
    OnOpenEditBrace(1);
    auto* made = new (std::nothrow) CAudioCache(TRUE);
    if (!made) {
        OnCloseEditBrace();
        return E_OUTOFMEMORY;
    }
    platform::ComPtr<IUnknown> node;
    made->QueryInterface(IID_IUnknown, node.put_void());
    HRESULT hr = made->Attach();
    made->Release();
    if (SUCCEEDED(hr))
        hr = KQNodeInitialize(node.get(), nullptr);
    ULONG layers = 0;
    if (SUCCEEDED(hr))
        hr = OnGetNumLayers(&layers);
    if (SUCCEEDED(hr))
        hr = OnInsertLayer(layers);
    if (SUCCEEDED(hr)) {
        // If the node does not go in, the empty layer is removed here, because the cleanup below
        // finds the layer through the node.
        hr = OnInsertNode(layers, 0, node.get());
        if (FAILED(hr))
            OnRemoveLayer(layers);
    }
    // Fed from what the source gives at the bottom of the clip.
    platform::ComPtr<IUnknown> bottom, output, input;
    if (SUCCEEDED(hr))
        hr = OnGetNode(0, 0, IID_IUnknown, bottom.put());
    if (SUCCEEDED(hr))
        hr = KQGetOutputFromNode(bottom.get(), 0, IID_IKQRequestData, output.put());
    if (SUCCEEDED(hr))
        hr = KQGetInputFromNode(node.get(), 0, IID_IKQNotify, input.put());
    if (SUCCEEDED(hr)) {
        tagMEFEEDERINFO feeder{output.get(), MEFM_CONSUME};
        hr = OnSetFeeder(input.get(), &feeder);
    }
    // The node's location is looked up again to learn whether it was placed; node and layer are
    // removed together, and the brace is closed before leaving.
    if (FAILED(hr)) {
        ULONG layer = 0, index = 0;
        if (SUCCEEDED(OnGetNodeLoc(node.get(), &layer, &index))) {
            OnRemoveNode(node.get());
            OnRemoveLayer(layer);
        }
        OnCloseEditBrace();
        return hr;
    }
    tagKQTIMESPAN always = CKQTimeSpan::Days;
    OnSetNodeSpan(node.get(), &always);
    platform::ComPtr<IKQAudioSource> audio;
    if (!(m_format == CAudioChannelConfig(0, 0)) &&
        SUCCEEDED(node->QueryInterface(IID_IKQAudioSource, audio.put_void())) && audio)
        audio->SetFormat(&m_format);
    // Activated after it is placed and fed; the member then takes over the reference held by node.
    KQNodeActivate(node.get(), true);
    m_pCacheC = node.detach();
    tagKQGRAPHNOTIFICATION notification{};
    // Marks the whole timeline as changed, so that what was read before the cache was there is
    // asked for again.
    KQGraphNotifyDirtyInit(&notification, CKQTimeSpan::Days, 0x478);
    OnNotify(Identity(), &notification);
    OnCloseEditBrace();
    return S_OK;
}

// Reverses MakeHardwareCache: deactivates the node, takes it out with its layer and marks
// everything changed. Returns S_FALSE when there is no such cache. The reference is dropped even
// if the node's place is not found.
HRESULT CAudioClip::RemoveHardwareCache()
{
    if (!m_pCacheC)
        return S_FALSE;
    OnOpenEditBrace(1);
    KQNodeActivate(m_pCacheC, false);
    ULONG layer = 0, index = 0;
    const HRESULT hr = OnGetNodeLoc(m_pCacheC, &layer, &index);
    if (SUCCEEDED(hr)) {
        OnRemoveNode(m_pCacheC);
        OnRemoveLayer(layer);
    }
    m_pCacheC->Release();
    m_pCacheC = nullptr;
    // The layer beneath now gives the clip's output, so it is invalidated as well. The test for
    // zero keeps the unsigned subtraction from wrapping around.
    if (SUCCEEDED(hr) && layer > 0) {
        tagKQTIMESPAN always = CKQTimeSpan::Days;
        OnInvalidate(layer - 1, &always);
    }
    tagKQGRAPHNOTIFICATION notification{};
    KQGraphNotifyDirtyInit(&notification, CKQTimeSpan::Days, 0x8B8);
    OnNotify(Identity(), &notification);
    OnCloseEditBrace();
    return hr;
}

// Handles the two properties registered in Listen, reading the first value as an integer. Missing
// or unconvertible values are passed over with S_OK.
HRESULT CAudioClip::OnPropertyNotify(const wchar_t* name, ULONG count, const VARIANT* values)
{
    if (!name || count == 0 || !values)
        return S_OK;
    VARIANT value;
    VariantInit(&value);
    if (FAILED(VariantChangeType(&value, const_cast<VARIANT*>(&values[0]), 0, VT_I4)))
        return S_OK;
    if (std::wcscmp(name, KQPROP_ProjectAudioSampleRate) == 0) {
        bool changed = false;
        {
            std::lock_guard hold(GetMainLock());
            // A repeated notification with the same rate is ignored, which spares the clip an
            // invalidation.
            if (value.lVal > 0 && value.lVal != static_cast<LONG>(m_dSampleRate)) {
                m_dSampleRate = value.lVal;
                changed = true;
            }
        }
        // Invalidation comes after the lock has been released.
        if (changed)
            OnInvalidateClip(nullptr);
    } else if (std::wcscmp(name, kAppStateName) == 0) {
        m_bAppActive = (value.lVal & 0x100) ? TRUE : FALSE;
    }
    return S_OK;
}

// Derives the span of each cache from the source, following the audio upward: the source's span
// for A, then the warped span for B and C. Missing caches are skipped by setSpan. If the source
// gives no span, the caches keep the ones they have.
void CAudioClip::SpanCaches()
{
    IUnknown* source = nullptr;
    if (FAILED(CClipOper::OnGetSource(IID_IKQAudioSource, &source)) || !source)
        return;
    auto* audio = static_cast<IKQAudioSource*>(static_cast<void*>(source));
    tagKQTIMESPAN given{};
    const HRESULT hr = audio->GetSpan(&given);
    audio->Release();
    if (FAILED(hr))
        return;
    // Whole samples at the clip's rate, within the two days a timeline spans.
    CKQTimeSpan span(given);
    // Rounds the start down and the stop up, so no part of the source is cut off. At 48000, a stop
    // of 1.00001 seconds is sample 48000.48 and becomes 48001.
    span = CKQTimeSpan(std::floor(span.GetStart().GetSeconds() * m_dSampleRate) / m_dSampleRate,
                       std::ceil(span.GetStop().GetSeconds() * m_dSampleRate) / m_dSampleRate);
    span &= CKQTimeSpan::Days;
    auto setSpan = [](IUnknown* cache, const CKQTimeSpan& part) {
        platform::ComPtr<IKQAudioCachePlug> plug;
        const tagKQTIMESPAN record = part;
        if (cache && SUCCEEDED(cache->QueryInterface(IID_IKQAudioCachePlug, plug.put_void())) && plug)
            plug->SetSpan(&record);
    };
    setSpan(m_pCacheA, span);
    if (m_pTimeWarp) {
        // The warp maps the nested timeline's span, counted from its start.
        span = CKQTimeSpan(0.0, span.GetDuration().GetSeconds());
        // The warp needs its input span before it is asked for the output span. If it cannot map
        // it, B and C are left with their earlier spans.
        MFSetNodeSpan(m_pTimeWarp, span);
        platform::ComPtr<IMFTimeSpanTransformation> warp;
        tagKQTIMESPAN warped = span;
        if (FAILED(m_pTimeWarp->QueryInterface(IID_IMFTimeSpanTransformation, warp.put_void())) || !warp ||
            FAILED(warp->TransformToOutputTimeSpan(0, &warped)))
            return;
        span = CKQTimeSpan(warped);
    }
    setSpan(m_pCacheB, span);
    if (m_pCacheC) {
        // Cache C gets the span twice: as a node in the clip, and as the range it caches.
        MFSetNodeSpan(m_pCacheC, span);
        setSpan(m_pCacheC, span);
    }
}

HRESULT CAudioClip::OnRebuild()
{
    // Before the project has loaded there is nothing to build from.
    if (!m_bAppActive) {
        VARIANT loaded;
        VariantInit(&loaded);
        const bool known = CKQCPMHelper().GetAmbientValue(L"Project Load State", loaded) == S_OK &&
                           SUCCEEDED(VariantChangeType(&loaded, &loaded, 0, VT_I4));
        // A load state that cannot be read counts as not loaded, and the rebuild is refused.
        const bool done = known && loaded.lVal != 0;
        VariantClear(&loaded);
        if (!done)
            return KQ_E_PROJECT_NOT_LOADED;
    }
    std::lock_guard hold(GetMainLock());
    // Spans are worked out only when a rebuild is due, and before the base class runs, so that it
    // builds with the new ones.
    if (IsRebuildPending())
        SpanCaches();
    return CClipOper::OnRebuild();
}

HRESULT CAudioClip::OnIsDirty()
{
    const HRESULT hr = CClipOper::OnIsDirty();
    // S_FALSE is the clean answer of IPersistStream::IsDirty; a dirty result or an error needs no
    // look at the warp.
    if (hr != S_FALSE || !m_pTimeWarp)
        return hr;
    // A clean clip is still dirty when its warp is.
    platform::ComPtr<IPersistStream> warp;
    if (SUCCEEDED(m_pTimeWarp->QueryInterface(IID_IPersistStream, warp.put_void())) && warp)
        return warp->IsDirty();
    return hr;
}

// Follows layout changes of the source, then widens change notifications before the base class
// sees them.
HRESULT CAudioClip::OnNotify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification)
{
    if (!notification)
        return E_POINTER;
    if (notification->dwFlags & 0x80000000) {
        // The source may have changed its layout: the clip, its caches and its effects follow.
        OnInvalidateClip(nullptr);
        IUnknown* source = nullptr;
        CAudioChannelConfig format;
        bool changed = false;
        if (SUCCEEDED(CClipOper::OnGetSource(IID_IKQAudioSource, &source)) && source) {
            auto* audio = static_cast<IKQAudioSource*>(static_cast<void*>(source));
            // Without an S_OK answer the known layout stays. An unchanged layout is not sent out
            // again.
            changed = audio->GetFormat(&format) == S_OK && !(format == m_format);
            audio->Release();
        }
        if (changed) {
            m_format = format;
            for (IUnknown* cache : {m_pCacheA, m_pCacheB, m_pCacheC}) {
                platform::ComPtr<IKQAudioSource> face;
                if (cache && SUCCEEDED(cache->QueryInterface(IID_IKQAudioSource, face.put_void())))
                    face->SetFormat(&m_format);
            }
            // Brings effects already in the clip to the new layout, as OnInsertFilter does for a
            // new one; filters without the host interface are passed over.
            const ULONG filters = OnGetNumFilters();
            for (ULONG i = 0; i < filters; ++i) {
                platform::ComPtr<IKQAudioEffectHost> host;
                if (SUCCEEDED(OnGetFilter(i, IID_IKQAudioEffectHost, reinterpret_cast<IUnknown**>(host.put()))) && host)
                    host->SetChannelConfig(&m_format.m_channels, &m_format.m_mask);
            }
        }
    }
    // The current-frame notification, and a change with flag 8
    static const GUID kReshaped = KQNOTIFY_CurrentFrame;
    static constexpr const GUID& kChanged = KQNOTIFY_Change;
    // The span is widened in the sender's own structure: a dirty range from 2 to 3 seconds leaves
    // here as CKQTimeSpan::Days. An empty span stays empty, as it reports no change.
    const bool widen = notification->idNotification == KQGRAPHNOTIFY_DIRTY ||
                       notification->idNotification == kReshaped ||
                       ((notification->dwFlags & 8) && notification->idNotification == kChanged);
    // Audio is rendered through caches that span all time: a change anywhere reaches all of it.
    if (widen && CKQTimeSpan(notification->tsSpan).IsNotEmpty())
        notification->tsSpan = CKQTimeSpan::Days;
    return CClipOper::OnNotify(sender, notification);
}

// Runs the render flags and the hardware cache events. From 0, a playback start sets 3; the next
// pending event renders and leaves 1; further starts then do nothing until the cleared event sets
// 0 again.
HRESULT CAudioClip::OnHandleEvent(REFGUID event, void* context)
{
    if (event == KQEVENT_AudioRenderPending) {
        // Bit 2 means a render is owed. It is cleared afterwards whatever the render returned, so
        // a failure is not repeated at the next pending event.
        if (m_ulRenderFlags & 2)
            OnRenderData(CKQTimeSpan::HugePositive);
        m_ulRenderFlags &= ~2u;
        return S_OK;
    }
    if (event == kPlaybackStarts || event == KQEVENT_AudioPlay) {
        if (!(m_ulRenderFlags & 1))
            m_ulRenderFlags = 3;
        return S_OK;
    }
    if (event == kRenderCleared) {
        m_ulRenderFlags = 0;
        return S_OK;
    }
    if (event == kMakeHardwareCache)
        return MakeHardwareCache();
    if (event == kRemoveHardwareCache)
        return RemoveHardwareCache();
    if (event == KQEVENT_AudioOutputsChanged) {
        OnOpenEditBrace(1);
        OnInvalidateClip(nullptr);
        // An active application is not asked about again; an inactive one may have changed since
        // the last notification.
        if (!m_bAppActive) {
            SHORT state = 0x100;
            CKQCPMHelper().GetAmbientValue(kAppStateName, state);
            m_bAppActive = (state & 0x100) ? TRUE : FALSE;
        }
        const HRESULT hr = CClipOper::OnHandleEvent(event, context);
        OnCloseEditBrace();
        return hr;
    }
    return CClipOper::OnHandleEvent(event, context);
}

} // namespace sonvar
