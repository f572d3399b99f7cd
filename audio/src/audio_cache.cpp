/*
 * Answers graph requests for a window of audio from a reader when its media cover the window, and
 * otherwise reports no data, asks the input or starts a render job. The cache state drives this: a
 * new span, format, sample rate or input identity can set it back to KQCACHE_NOMEDIA, and Evaluate
 * then asks the reader and settles it. One critical section guards the shared fields, while longer
 * calls to the reader and the neighbours run mostly outside it on copies and extra references.
 * Changes raise pending flags, which FlushNotifications turns into graph notifications.
 */
#include "audio_cache.h"

#include "audio_reader.h"
#include "bg_renderer.h"
#include "module_instance.h"

#include <sonvar/audio_graph.h>

#include <corbel/alias_correlator.h>
#include <corbel/alias_enumerator.h>
#include <corbel/generic_objects.h>
#include <corbel/hal.h>
#include <corbel/node_queries.h>
#include <corbel/parser_interfaces.h>
#include <corbel/stream_helper.h>
#include <ovt/model_paths.h>
#include <platform/guid.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <new>

namespace sonvar {

namespace {

// {6B932301-B3A7-11D1-B344-00A02419032E}
constexpr GUID kReaderStartEvent = {0x6B932301, 0xB3A7, 0x11D1, {0xB3, 0x44, 0x00, 0xA0, 0x24, 0x19, 0x03, 0x2E}};
// After the announcement of the outputs the notifications are flushed.
constexpr const GUID& kFlushEvent = KQEVENT_AudioOutputsChanged;

// Null selects CLSID_AudioReader. Attach reads this each time it creates a reader, so a change
// affects later attaches only. The pointer is stored and not the GUID, so the caller's GUID must
// stay alive as long as it is set here.
std::atomic<const GUID*> g_readerClass{nullptr};

} // namespace

void KQSetCacheReaderClass(const GUID* clsid)
{
    g_readerClass.store(clsid);
}

HRESULT KQCreateAudioCache(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* cache = new (std::nothrow) CAudioCache(FALSE);
    if (!cache)
        return E_OUTOFMEMORY;
    HRESULT hr = cache->ConstructionResult();
    if (SUCCEEDED(hr))
        hr = cache->Attach();
    if (SUCCEEDED(hr))
        hr = cache->QueryInterface(riid, out);
    // Gives up the creation reference: after success the caller's interface keeps the cache alive,
    // after a failure nothing does.
    cache->Release();
    return hr;
}

CAudioCache* CAudioCache::XCachePlug::Owner() const
{
    // The part is a member embedded in the cache, so stepping back by the member's offset gives
    // the cache itself. With the part at offset 64 and address 0x1040, the cache is at 0x1000.
    // This holds only for parts that live inside a CAudioCache; the other Owner methods work the
    // same way.
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") return reinterpret_cast<
        CAudioCache*>(reinterpret_cast<std::byte*>(const_cast<XCachePlug*>(this)) - offsetof(CAudioCache, m_xCachePlug));
    _Pragma("GCC diagnostic pop")
}
CAudioCache* CAudioCache::XKqAudioSource::Owner() const
{
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") return reinterpret_cast<
        CAudioCache*>(reinterpret_cast<std::byte*>(const_cast<XKqAudioSource*>(this)) - offsetof(CAudioCache, m_xKqAudioSource));
    _Pragma("GCC diagnostic pop")
}
CAudioCache* CAudioCache::XKqRenderNotify::Owner() const
{
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") return reinterpret_cast<
        CAudioCache*>(reinterpret_cast<std::byte*>(const_cast<XKqRenderNotify*>(this)) - offsetof(CAudioCache, m_xKqRenderNotify));
    _Pragma("GCC diagnostic pop")
}
CAudioCache* CAudioCache::XOvtConsumer::Owner() const
{
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") return reinterpret_cast<
        CAudioCache*>(reinterpret_cast<std::byte*>(const_cast<XOvtConsumer*>(this)) - offsetof(CAudioCache, m_xOvtConsumer));
    _Pragma("GCC diagnostic pop")
}

CAudioCache::CAudioCache(BOOL hardware) : CATMonadicOp(IDS_AUDIO_CACHE_NAME, CLSID_AudioCache), m_bHardware(hardware)
{
    InitializeCriticalSection(&m_lock);
}

CAudioCache::~CAudioCache()
{
    Detach();
    DeleteCriticalSection(&m_lock);
}

void CAudioCache::OnFinalRelease()
{
    // Detach sends an event and unregisters the property, so it runs here while the object is
    // still whole. The destructor's call then finds no reader and returns at once.
    Detach();
    CATMonadicOp::OnFinalRelease();
}

STDMETHODIMP CAudioCache::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    IUnknown* face = nullptr;
    if (riid == IID_IKQAudioCachePlug)
        face = &m_xCachePlug;
    else if (riid == IID_IKQAudioSource)
        face = &m_xKqAudioSource;
    else if (riid == IID_IKQRenderNotify)
        face = &m_xKqRenderNotify;
    else if (riid == IID_IOvtConsumer)
        face = &m_xOvtConsumer;
    if (!face)
        return CATMonadicOp::QueryInterface(riid, ppv);
    // The reference is taken through the part, which is also the pointer the caller will release.
    face->AddRef();
    *ppv = face;
    return S_OK;
}

// The reference is added under the lock, so a Detach on another thread cannot free the reader
// while it is being used. The caller must release it; null means the cache is detached.
IKQAudioSource* CAudioCache::Reader()
{
    EnterCriticalSection(&m_lock);
    IKQAudioSource* reader = m_pReader;
    if (reader)
        reader->AddRef();
    LeaveCriticalSection(&m_lock);
    return reader;
}

HRESULT CAudioCache::Attach()
{
    // An attached cache is left as it is, so repeated calls create no second reader.
    if (m_pReader)
        return S_OK;
    if (!m_consumer.sourceName)
        // The cache is the reader's consumer under the cache model's identifier.
        m_consumer.sourceName = SysAllocString(platform::GuidToString(OVT_CACHE_MODEL_ID).c_str());
    const GUID* clsid = g_readerClass.load();
    IKQAudioSource* reader = nullptr;
    const HRESULT hr =
        KQCoCreateInstance(clsid ? *clsid : CLSID_AudioReader, IID_IKQAudioSource, reinterpret_cast<void**>(&reader));
    if (FAILED(hr))
        return hr;
    // The pointer must be in place before the start event, because OnHandleEvent forwards events
    // through m_pReader. The state is not touched here: a detached cache stays so until a
    // KQEVENT_ProjectOpen arrives.
    EnterCriticalSection(&m_lock);
    m_pReader = reader;
    LeaveCriticalSection(&m_lock);
    OnHandleEvent(kReaderStartEvent, nullptr);
    // A failed registration does not fail the attach; the flag only tells Detach whether there is
    // something to undo.
    if (SUCCEEDED(RegisterProperty(kAppStateName)))
        m_bPropertyRegistered = TRUE;
    return S_OK;
}

void CAudioCache::Detach()
{
    if (!m_pReader)
        return;
    if (m_bPropertyRegistered) {
        UnregisterProperty(kAppStateName);
        m_bPropertyRegistered = FALSE;
    }
    // Sent while m_pReader is still set, since otherwise the reader would not get the close event.
    OnHandleEvent(KQEVENT_ProjectClose, nullptr);
    EnterCriticalSection(&m_lock);
    IKQAudioSource* reader = m_pReader;
    m_pReader = nullptr;
    m_state = KQCACHE_DETACHED;
    OvtReleaseConsumer(&m_consumer);
    // The emptied consumer has no source name, which makes the next Attach allocate one again.
    m_consumer = OVT_CONSUMER{};
    LeaveCriticalSection(&m_lock);
    // Released outside the lock, so whatever the reader does as it goes does not run under it.
    reader->Release();
}

LONG CAudioCache::State()
{
    EnterCriticalSection(&m_lock);
    const LONG state = m_state;
    LeaveCriticalSection(&m_lock);
    return state;
}

void CAudioCache::Invalidate(bool force)
{
    EnterCriticalSection(&m_lock);
    // A detached cache stays detached, and a running render is left alone unless force is set.
    // Nothing is looked up here; the next Evaluate does that.
    if (m_state != KQCACHE_DETACHED && (m_state != KQCACHE_RENDERING || force))
        m_state = KQCACHE_NOMEDIA;
    LeaveCriticalSection(&m_lock);
}

// Asks the reader only from KQCACHE_NOMEDIA; in other states, or while suspended, the present
// state is returned. What is needed is copied under the lock and the reader is asked without it. A
// failed query leaves KQCACHE_NOMEDIA, so the next call tries again.
LONG CAudioCache::Evaluate()
{
    EnterCriticalSection(&m_lock);
    if (m_bSuspended || m_state != KQCACHE_NOMEDIA || m_identity == GUID{}) {
        const LONG state = m_state;
        LeaveCriticalSection(&m_lock);
        return state;
    }
    RenderedAudioChannel(m_identity, m_format.m_channels, m_format.m_mask, &m_consumer.channel);
    const CKQTimeSpan span = m_span;
    m_consumer.start = 0.0;
    // The start is fixed at 0, so the length is the span's stop and not its duration, rounded to
    // whole seconds. A span from 2 to 9.6 seconds gives 10.
    m_consumer.length = span.IsEmpty() ? 0.0 : std::round(span.GetStop().GetSeconds());
    const OVT_CONSUMER consumer = m_consumer;
    IKQAudioSource* reader = m_pReader;
    if (reader)
        reader->AddRef();
    const double rate = m_dSampleRate;
    LeaveCriticalSection(&m_lock);

    LONG result = KQCACHE_NOMEDIA;
    // An empty window can have nothing missing, so the reader is not asked.
    if (span.IsEmpty()) {
        result = KQCACHE_COMPLETE;
    } else if (reader) {
        platform::ComPtr<IOvtConsumer> bind;
        platform::ComPtr<IKQSourceWindow> window;
        const tagKQTIMESPAN record = span;
        // The reader must have both the consumer and the window before it is asked about the rate.
        // The chain stops at the first failure and the result stays KQCACHE_NOMEDIA.
        if (SUCCEEDED(reader->QueryInterface(IID_IOvtConsumer, bind.put_void())) &&
            SUCCEEDED(bind->SetConsumer(&consumer)) &&
            SUCCEEDED(reader->QueryInterface(IID_IKQSourceWindow, window.put_void())) &&
            SUCCEEDED(window->SetWindowSpan(&record)))
            // Complete only when the reader's media cover the whole window at the rate.
            result = reader->IsAvailableAtRate(rate) == S_OK ? KQCACHE_COMPLETE : KQCACHE_INCOMPLETE;
    }
    if (reader)
        reader->Release();

    EnterCriticalSection(&m_lock);
    // The lock was free during the query. If a detach or a render changed the state meanwhile,
    // that state wins over the result.
    if (m_state == KQCACHE_NOMEDIA)
        m_state = result;
    const BOOL complete = m_state == KQCACHE_COMPLETE;
    // Only a step into or out of complete raises the flag. Going from no media to incomplete does
    // not, as neither is complete.
    if (complete != m_bLastComplete) {
        m_bCompletePending = 1;
        m_bLastComplete = complete;
    }
    const LONG state = m_state;
    LeaveCriticalSection(&m_lock);
    return state;
}

HRESULT CAudioCache::StartHardwareRender()
{
    platform::ComPtr<IKQAudioRenderManager> control;
    HRESULT hr = KQHWGetHwAudioControl(IID_IKQAudioRenderManager, control.put_void());
    if (FAILED(hr))
        return hr;
    if (!control)
        return E_NOINTERFACE;
    platform::ComPtr<IKQRequestData> input;
    if (m_pInput)
        m_pInput->QueryInterface(IID_IKQRequestData, input.put_void());
    EnterCriticalSection(&m_lock);
    // Copied under the lock so that the job gets a span, format and identity that belong together.
    const tagKQTIMESPAN span = m_span;
    const CAudioChannelConfig format = m_format;
    // The output reference: the content identity, with no time.
    const tagKQRenderOutputRef identity{m_identity, 0.0};
    LeaveCriticalSection(&m_lock);
    const tagKQRenderChannels channels{format.m_channels, format.m_mask};
    platform::ComPtr<IUnknown> self;
    QueryInterface(IID_IUnknown, self.put_void());
    hr = control->AddRenderJob(input.get(), self.get(), &span, &channels, &identity, nullptr);
    if (SUCCEEDED(hr)) {
        EnterCriticalSection(&m_lock);
        // The state changes only once the job is accepted, and a detach that came in between is
        // not undone.
        if (m_state != KQCACHE_DETACHED)
            m_state = KQCACHE_RENDERING;
        LeaveCriticalSection(&m_lock);
    }
    return hr;
}

void CAudioCache::FlushNotifications()
{
    EnterCriticalSection(&m_lock);
    const BOOL suspended = m_bSuspended;
    LeaveCriticalSection(&m_lock);
    // The flags stay set while suspended or without an output, so their notifications go out with
    // a later flush.
    if (suspended || !m_pOutput)
        return;
    // The exchange clears the flag before the call. Several changes thus merge into one
    // notification, and a change made during Notify is kept for the next flush.
    if (m_bDirtyPending.exchange(0)) {
        tagKQGRAPHNOTIFICATION notification;
        KQGraphNotifyDirtyInit(&notification, CKQTimeSpan::Days, 0x80000018);
        m_pOutput->Notify(nullptr, &notification);
    }
    if (m_bCompletePending.exchange(0)) {
        tagKQGRAPHNOTIFICATION notification;
        KQGraphNotificationInit(&notification, CKQTimeSpan::Days, KQGRAPHNOTIFY_CACHECOMPLETE);
        m_pOutput->Notify(nullptr, &notification);
    }
}

LONG CAudioCache::GetStatus()
{
    EnterCriticalSection(&m_lock);
    const bool empty = m_span.IsEmpty();
    LeaveCriticalSection(&m_lock);
    // Tested first because Evaluate can call an empty span complete, which would give 2 here
    // instead of 1.
    if (empty)
        return 1;
    switch (Evaluate()) {
    case KQCACHE_NOMEDIA:
        return 0;
    case KQCACHE_COMPLETE:
        return 2;
    // Takes in the incomplete, rendering and detached states alike.
    default:
        return m_bHardware ? 8 : 4;
    }
}

HRESULT CAudioCache::SetSpan(const tagKQTIMESPAN* span)
{
    if (!span)
        return E_POINTER;
    CKQTimeSpan given(*span);
    // Brought to seconds before it is compared and stored. An equal span returns S_FALSE and
    // leaves the state alone, so setting the same span again costs no new query.
    given.SetFormat(KQTF_SECONDS);
    EnterCriticalSection(&m_lock);
    const bool same = given == m_span;
    if (!same)
        m_span = given;
    LeaveCriticalSection(&m_lock);
    if (same)
        return S_FALSE;
    Invalidate(false);
    return S_OK;
}

HRESULT CAudioCache::GetFormat(CAudioChannelConfig* layout)
{
    if (!layout)
        return E_POINTER;
    EnterCriticalSection(&m_lock);
    *layout = m_format;
    LeaveCriticalSection(&m_lock);
    return S_OK;
}

HRESULT CAudioCache::SetFormat(const CAudioChannelConfig* layout)
{
    if (!layout)
        return E_POINTER;
    EnterCriticalSection(&m_lock);
    const bool same = *layout == m_format;
    if (!same)
        m_format = *layout;
    LeaveCriticalSection(&m_lock);
    HRESULT hr = S_OK;
    // A new layout goes to the reader before the state is reset, so the next Evaluate asks a
    // reader that already has it. A detached cache just stores the layout.
    if (!same) {
        if (IKQAudioSource* reader = Reader()) {
            hr = reader->SetFormat(layout);
            reader->Release();
        }
        Invalidate(false);
        m_bDirtyPending = 1;
    }
    // Runs for an unchanged layout too, which delivers flags left over from earlier changes.
    FlushNotifications();
    return hr;
}

HRESULT CAudioCache::IsAvailableAtRate(double rate)
{
    platform::ComPtr<IKQAudioSource> reader;
    reader.attach(Reader());
    if (!reader)
        return S_FALSE;
    // A rate of zero or less accepts whatever rate the cache has; a positive one must match
    // exactly. With a cache at 48000, asking for 44100 gives S_FALSE even when the media are
    // complete.
    const bool rateFits = rate <= 0.0 || rate == GetSampleRate();
    return rateFits && Evaluate() == KQCACHE_COMPLETE ? S_OK : S_FALSE;
}

HRESULT CAudioCache::IsWaveformAvailable()
{
    platform::ComPtr<IKQAudioSource> reader;
    reader.attach(Reader());
    return reader && Evaluate() == KQCACHE_COMPLETE ? reader->IsWaveformAvailable() : S_FALSE;
}

HRESULT CAudioCache::GenerateWaveform()
{
    const LONG state = Evaluate();
    // S_FALSE tells the caller that a render is still running; E_FAIL covers the other states
    // without complete media.
    if (state == KQCACHE_RENDERING)
        return S_FALSE;
    if (state != KQCACHE_COMPLETE)
        return E_FAIL;
    platform::ComPtr<IKQAudioSource> reader;
    reader.attach(Reader());
    return reader ? reader->GenerateWaveform() : E_FAIL;
}

HRESULT CAudioCache::ReadAudio(double ratio, const tagKQTIME* times, IKQAudio** out)
{
    // Reads the stored state without evaluating it, so after an invalidation this answers S_FALSE
    // until another call has run Evaluate.
    if (State() != KQCACHE_COMPLETE)
        return S_FALSE;
    platform::ComPtr<IKQAudioSource> reader;
    reader.attach(Reader());
    return reader ? reader->ReadAudio(ratio, times, out) : S_FALSE;
}

HRESULT CAudioCache::GetSpan(tagKQTIMESPAN* span)
{
    if (!span)
        return E_POINTER;
    EnterCriticalSection(&m_lock);
    *span = m_span;
    LeaveCriticalSection(&m_lock);
    return S_OK;
}

HRESULT CAudioCache::GetAliases(IKQEnumGraphDataAliases** aliases)
{
    const LONG state = Evaluate();
    platform::ComPtr<IKQAudioSource> reader;
    reader.attach(Reader());
    // Incomplete media are enough for aliases, whereas ReadAudio needs complete ones.
    if (reader && (state == KQCACHE_COMPLETE || state == KQCACHE_INCOMPLETE))
        return reader->GetAliases(aliases);
    return S_FALSE;
}

STDMETHODIMP CAudioCache::XOvtConsumer::GetConsumer(OVT_CONSUMER* consumer)
{
    platform::ComPtr<IKQAudioSource> reader;
    reader.attach(Owner()->Reader());
    platform::ComPtr<IOvtConsumer> face;
    // The answer comes from the reader's own consumer interface, so a detached cache fails in the
    // same way as a null argument.
    if (!reader || !consumer || FAILED(reader->QueryInterface(IID_IOvtConsumer, face.put_void())))
        return E_POINTER;
    return face->GetConsumer(consumer);
}

STDMETHODIMP CAudioCache::XOvtConsumer::GetMediaSource(IOvtTCMediaSource** source)
{
    platform::ComPtr<IKQAudioSource> reader;
    reader.attach(Owner()->Reader());
    platform::ComPtr<IOvtConsumer> face;
    if (!reader || !source || FAILED(reader->QueryInterface(IID_IOvtConsumer, face.put_void())))
        return E_POINTER;
    return face->GetMediaSource(source);
}

HRESULT CAudioCache::OnGetOutputAliases(IUnknown*, const CKQSpan& span, IKQEnumGraphDataAliases** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* within = new (std::nothrow) CKQEnumDataAliases;
    if (!within)
        return E_OUTOFMEMORY;
    EnterCriticalSection(&m_lock);
    // The output aliases are the stored input aliases unchanged, with no time shift. On success
    // the caller owns the new enumerator.
    const HRESULT hr = m_inputAliases.GetAliases(span, *within);
    LeaveCriticalSection(&m_lock);
    if (FAILED(hr)) {
        within->Release();
        return hr;
    }
    *out = within;
    return S_OK;
}

// Compares and replaces aliases within the given span only, then reduces those inside the cache
// window to one identity. The cached content is given up only when that identity changes. With a
// window of 0 to 10 seconds, an alias at 20 seconds is stored but does not enter the identity.
HRESULT CAudioCache::OnSetInputAliases(IUnknown*, const CKQSpan& span, IKQEnumGraphDataAliases* aliases)
{
    if (!aliases)
        return E_POINTER;
    CKQEnumDataAliases read(aliases);
    CKQDataAliasArray incoming(read);
    bool evaluate = false;
    EnterCriticalSection(&m_lock);
    CKQDataAliasArray stored;
    m_inputAliases.GetAliases(span, stored);
    CKQDataAliasArray given;
    incoming.GetAliases(span, given);
    if (stored != given) {
        m_inputAliases.ReplaceAliases(span, given);
        CKQDataAliasArray cached;
        m_inputAliases.GetAliases(CKQSpan(m_span.GetStart().GetSeconds(), m_span.GetStop().GetSeconds()), cached);
        GUID identity{};
        CKQDataAliasCorrelator::CorrelateOutputAlias(cached, identity);
        if (identity != m_identity) {
            // Unlike Invalidate(false) this also ends the rendering state, because the running job
            // was given the old identity.
            if (m_state != KQCACHE_DETACHED)
                m_state = KQCACHE_NOMEDIA;
            m_identity = identity;
            m_bDirtyPending = 1;
            // With the lowest brace mode bit set, the query is left to a later Evaluate.
            evaluate = (OnGetEditBraceModes() & 1) == 0;
        }
    }
    LeaveCriticalSection(&m_lock);
    // Evaluate calls the reader and the flush calls the output, so both wait until the lock is
    // released.
    if (evaluate)
        Evaluate();
    FlushNotifications();
    return S_OK;
}

// Takes a snapshot under the lock, then serves the request by its kind from the reader, the input
// or neither. The covered span is the part of the request inside the window: 5 to 15 asked of a
// window 0 to 10 gives 5 to 10. The copy in kept goes to the reader, while param carries a changed
// span back to the caller for expressions.
HRESULT CAudioCache::OnRequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (!param)
        return E_INVALIDARG;
    tagKQGRAPHPARAM kept = *param;
    EnterCriticalSection(&m_lock);
    const CKQTimeSpan requested(param->tsSpan);
    const CKQTimeSpan covered = requested & m_span;
    const CKQTimeSpan cached = m_span;
    const LONG state = m_state;
    platform::ComPtr<IKQRequestData> reader;
    if (state != KQCACHE_DETACHED && m_pReader)
        m_pReader->QueryInterface(IID_IKQRequestData, reader.put_void());
    // Set before the early returns, so the mode changes even if the request itself gets no data.
    // Evaluation and notifications then rest until a reset request.
    if (param->idRequest == KQGRAPHREQ_EXECMODE)
        m_bSuspended = TRUE;
    const bool reset = param->idRequest == KQGRAPHREQ_RESET;
    if (reset)
        m_bSuspended = FALSE;
    LeaveCriticalSection(&m_lock);
    // The returns below all pass through here. A reset sends what was held back while suspended,
    // and a failure leaves no result object in data. S_FALSE is not a failure, so it clears
    // nothing here.
    auto finish = [&](HRESULT hr) {
        if (reset)
            FlushNotifications();
        if (FAILED(hr) && data && data->pUnkResult) {
            data->pUnkResult->Release();
            data->pUnkResult = nullptr;
        }
        return hr;
    };
    auto toInput = [&](tagKQGRAPHPARAM* request) {
        return m_pInput ? m_pInput->RequestData(nullptr, request, data) : E_UNEXPECTED;
    };
    // The reader is also null for a detached cache, since the query above is skipped then.
    if (!reader || covered.IsEmpty()) {
        if (data && data->pUnkResult) {
            data->pUnkResult->Release();
            data->pUnkResult = nullptr;
        }
        return finish(S_FALSE);
    }
    if (param->idRequest == KQGRAPHREQ_CHANGEPOLL) {
        const tagKQTIMESPAN asked = param->tsSpan;
        // The input is polled over the whole cache window and not just the asked span; the
        // caller's span is put back afterwards.
        param->tsSpan = cached;
        HRESULT hr = toInput(param);
        param->tsSpan = asked;
        // While the renderer reports such requests, the caller is told to come back and no
        // hardware job is started.
        if ((m_pRenderer ? *m_pRenderer : ATBGRenderer()).HasRequestsOfKind(2) == S_OK)
            return finish(KQ_E_NO_DATA_NOW);
        // A job is started for incomplete media. Complete media need none and a rendering cache
        // already has one, so in both cases the input's result is returned.
        const LONG now = Evaluate();
        if (now == KQCACHE_NOMEDIA)
            hr = KQ_E_NO_DATA_NOW;
        else if (now != KQCACHE_RENDERING && now != KQCACHE_COMPLETE)
            hr = StartHardwareRender();
        return finish(hr);
    }
    if (param->idRequest == KQGRAPHREQ_DROPALIASES) {
        // Both sides get this request: the input over the whole window, with its result ignored,
        // and the reader over the span as asked, whose result is returned.
        Invalidate(false);
        const tagKQTIMESPAN asked = param->tsSpan;
        param->tsSpan = cached;
        toInput(param);
        param->tsSpan = asked;
        return finish(reader->RequestData(nullptr, &kept, data));
    }
    if (param->idRequest == KQGRAPHREQ_EXPRESSION) {
        if (Evaluate() == KQCACHE_NOMEDIA)
            return finish(KQ_E_NO_DATA_NOW);
        // The window begins after the request does, so the caller gets the uncovered lead back in
        // tsSpan. Asked for 0 to 10 with a window from 4, it gets S_FALSE and 0 to 4.
        if (covered.GetStart() > requested.GetStart()) {
            CKQTimeSpan cut = requested;
            cut.SetStop(covered.GetStart());
            param->tsSpan = cut;
            return finish(S_FALSE);
        }
        IKQExpression* expression = nullptr;
        HRESULT hr = CreateExpression(&expression);
        // The data takes over the new expression's reference in place of the old result. Without
        // data to hold it, the expression is released.
        if (SUCCEEDED(hr) && data) {
            if (data->pUnkResult)
                data->pUnkResult->Release();
            data->pUnkResult = expression;
        } else if (expression) {
            expression->Release();
        }
        param->tsSpan = covered;
        return finish(hr);
    }
    const bool objectRequest =
        param->idRequest == KQGRAPHREQ_OBJECT || param->idRequest == KQGRAPHREQ_OBJECTVARIANT;
    kept.tsSpan = covered;
    // With complete media the reader gets the request cut to the window. Object requests end
    // there; other kinds go on to the input as well, with the caller's own span.
    if (m_bHardware) {
        if (Evaluate() == KQCACHE_COMPLETE) {
            const HRESULT hr = reader->RequestData(nullptr, &kept, data);
            if (objectRequest)
                return finish(hr);
        }
        return finish(toInput(param));
    }
    // Only object requests need complete media here. The other kinds go to the reader whatever the
    // state.
    if (Evaluate() != KQCACHE_COMPLETE && objectRequest) {
        if (data && data->pUnkResult) {
            data->pUnkResult->Release();
            data->pUnkResult = nullptr;
        }
        return finish(S_FALSE);
    }
    return finish(reader->RequestData(nullptr, &kept, data));
}

HRESULT CAudioCache::OnHandleEvent(REFGUID eventId, void* data)
{
    // An activation without a content (the cache re-attaching on its own
    // keeps the content it has) only connects the reader.
    if (data || eventId != KQEVENT_ProjectOpen) {
        const HRESULT hr = CATMonadicOp::OnHandleEvent(eventId, data);
        if (FAILED(hr))
            return hr;
    }
    platform::ComPtr<IKQGenericEvent> events;
    EnterCriticalSection(&m_lock);
    // The state moves before the reader hears of the event. Only an open event leaves the detached
    // state, and only with a reader that takes events.
    if (m_pReader && SUCCEEDED(m_pReader->QueryInterface(IID_IKQGenericEvent, events.put_void()))) {
        if (m_state == KQCACHE_DETACHED && eventId == KQEVENT_ProjectOpen) {
            m_state = KQCACHE_NOMEDIA;
        } else if (eventId == KQEVENT_ProjectClose) {
            m_state = KQCACHE_DETACHED;
        }
    }
    LeaveCriticalSection(&m_lock);
    if (events)
        events->HandleEvent(eventId, data);
    // Flags raised while no output was connected have been waiting for this.
    if (eventId == kFlushEvent)
        FlushNotifications();
    return S_OK;
}

HRESULT CAudioCache::OnNotify(IUnknown*, tagKQGRAPHNOTIFICATION* notification)
{
    // A dirty input voids the cached result but not a running render. The notification itself is
    // passed on in either case.
    if (notification && notification->idNotification == KQGRAPHNOTIFY_DIRTY)
        Invalidate(false);
    return m_pOutput ? m_pOutput->Notify(nullptr, notification) : E_UNEXPECTED;
}

HRESULT CAudioCache::OnNewSampleRate()
{
    EnterCriticalSection(&m_lock);
    const HRESULT hr = CATMonadicOp::OnNewSampleRate();
    m_span.SetFormat(KQTF_AUDIO_SAMPLES, m_dSampleRate);
    // The same rule as Invalidate(false). Both flags are only raised here and go out with the next
    // flush.
    if (m_state != KQCACHE_DETACHED && m_state != KQCACHE_RENDERING)
        m_state = KQCACHE_NOMEDIA;
    m_bDirtyPending = 1;
    m_bCompletePending = 1;
    LeaveCriticalSection(&m_lock);
    return hr;
}

HRESULT CAudioCache::OnPropertyChanged(const wchar_t* name, ULONG count, const VARIANT* values)
{
    if (name && std::wcscmp(name, kAppStateName) == 0 && count >= 1 && values) {
        VARIANT state;
        VariantInit(&state);
        // A VT_I4 value owns nothing, so the converted variant needs no clearing. A value that
        // cannot be converted is ignored.
        if (SUCCEEDED(VariantChangeType(&state, &values[0], 0, VT_I4))) {
            // Bit 2 is tested first and wins: a value of 6 only detaches, and one with neither bit
            // does nothing.
            if (state.lVal & 2) {
                Detach();
            } else if (state.lVal & 4) {
                // Leaving the suspended state: attach again and look at the media afresh.
                if (SUCCEEDED(Attach()))
                    OnHandleEvent(KQEVENT_ProjectOpen, nullptr);
            }
        }
        return S_OK;
    }
    return CATMonadicOp::OnPropertyChanged(name, count, values);
}

HRESULT CAudioCache::OnLoadState(IStream* stream)
{
    CKQStreamHelper helper(stream);
    ULONG id = 0, version = 0;
    HRESULT hr = helper.ChunkPeekHeader(&id, &version);
    // A stream that does not begin with this chunk, or whose header cannot be read, goes straight
    // to the base class.
    const bool enclosed = SUCCEEDED(hr) && id == KQCHUNK_ACHO;
    if (enclosed)
        hr = helper.ChunkReadOpen(KQCHUNK_ACHO, &version);
    else
        hr = S_OK;
    if (SUCCEEDED(hr))
        hr = CATMonadicOp::OnLoadState(stream);
    EnterCriticalSection(&m_lock);
    // The window is reset even when loading failed; it does not come from the stream and has to be
    // set again through SetSpan.
    m_span = CKQTimeSpan();
    LeaveCriticalSection(&m_lock);
    // Streams older than KQVERSION_1010 get the start and length of CKQSpan::Days in place of what
    // the base class loaded.
    if (SUCCEEDED(hr) && enclosed && version < KQVERSION_1010) {
        OnSetStartTime(CKQSpan::Days.GetStart());
        OnSetDuration(CKQSpan::Days.GetStop() - CKQSpan::Days.GetStart());
    }
    if (enclosed) {
        // The chunk is closed after a failed load too, but the earlier error is the one returned.
        const HRESULT closed = helper.ChunkReadClose();
        if (SUCCEEDED(hr))
            hr = closed;
    }
    Invalidate(false);
    return hr;
}

} // namespace sonvar
