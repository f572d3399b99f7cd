// The background renderer: its request table, its worker thread and the
// application-state changes it follows.
#include "bg_renderer.h"

#include "module_instance.h"

#include <corbel/cpm_helper.h>
#include <kestral/threads.h>
#include <kestral/time_span.h>
#include <platform/resource.h>
#include <platform/thread.h>
#include <platform/variant.h>

#include <cwchar>
#include <new>
#include <vector>

namespace sonvar {

namespace {

// Entries are stored as plain pointers, so this cast holds only while CATBGRequestSink pointers,
// and not pointers to a derived class, are put in the array.
CATBGRequestSink* SinkAt(const tagATBGRequest& request, int index)
{
    return static_cast<CATBGRequestSink*>(request.sinks.GetAt(index));
}

// Cuts rather than fails: with a capacity of 64 at most 63 characters are copied and the
// terminator takes the last place. The capacity must be at least 1 and the source must not be
// null.
void CopyString(wchar_t* to, const wchar_t* from, size_t capacity)
{
    size_t n = 0;
    for (; n + 1 < capacity && from[n]; ++n)
        to[n] = from[n];
    to[n] = L'\0';
}

// The 16-bit application state carried by a notification's value.
bool StateOfVariant(const VARIANT& value, SHORT& state)
{
    VARIANT converted;
    VariantInit(&converted);
    if (FAILED(VariantChangeType(&converted, &value, 0, VT_I4)))
        return false;
    // Only the low 16 bits count: 0x00010100 gives 0x0100, the active flag. A VT_I4 variant owns
    // nothing, so the converted value needs no clearing.
    state = static_cast<SHORT>(converted.lVal & 0xFFFF);
    return true;
}

} // namespace

// The structure has no initializers of its own, so this must run before the first clear or copy:
// both release whatever the source pointers hold.
void ATBGRequestInit(tagATBGRequest& request)
{
    request.targetRate = 0.0;
    request.start = 0.0;
    request.duration = 0.0;
    request.source = nullptr;
    request.streamSource = nullptr;
    request.sinks.RemoveAll();
    request.mediaSource = GUID_NULL;
    request.channelName[0] = L'\0';
    request.outputPath[0] = L'\0';
    request.speedNumerator = 1;
    request.speedDenominator = 1;
    request.mediaStore = 0;
    request.storageCode = 12;
    request.bitDepth = 24;
    request.status = kRequestPending;
    request.kind = kJobNone;
    request.id = 0;
}

// Setting the kind to kJobNone marks the request as empty, which is what the worker's loop tests.
// The sink entries still stand after their references are given back, so the array must be emptied
// before the request is cleared again.
void ATBGRequestClear(tagATBGRequest& request)
{
    if (request.source)
        request.source->Release();
    request.source = nullptr;
    // The parser interface is only declared in the header, not defined, so the pointer is treated
    // as an IUnknown to reach its reference count.
    if (request.streamSource)
        reinterpret_cast<IUnknown*>(request.streamSource)->Release();
    request.streamSource = nullptr;
    for (int i = 0; i < request.sinks.GetSize(); ++i)
        if (CATBGRequestSink* sink = SinkAt(request, i))
            sink->ExternalRelease();
    request.kind = kJobNone;
    request.speedNumerator = 1;
    request.speedDenominator = 1;
}

// The two requests must be different objects, since the target's sources are released before the
// other's are read. The status is left as it was; AddRequest sets it after the copy.
void ATBGRequestCopy(tagATBGRequest& to, const tagATBGRequest& from)
{
    ATBGRequestClear(to);
    // The sinks' references went with the clear; the copy keeps no sinks.
    to.sinks.RemoveAll();
    to.source = from.source;
    if (to.source)
        to.source->AddRef();
    to.streamSource = from.streamSource;
    if (to.streamSource)
        reinterpret_cast<IUnknown*>(to.streamSource)->AddRef();
    to.targetRate = from.targetRate;
    to.start = from.start;
    to.duration = from.duration;
    to.speedNumerator = from.speedNumerator;
    to.speedDenominator = from.speedDenominator;
    to.mediaSource = from.mediaSource;
    CopyString(to.channelName, from.channelName, std::size(to.channelName));
    CopyString(to.outputPath, from.outputPath, std::size(to.outputPath));
    to.mediaStore = from.mediaStore;
    to.storageCode = from.storageCode;
    to.bitDepth = from.bitDepth;
    to.kind = from.kind;
    to.id = from.id;
}

// Frees what the request holds but not the request itself; a caller that made it with new still
// deletes it.
void ATBGRequestDestroy(tagATBGRequest& request)
{
    ATBGRequestClear(request);
    request.sinks.RemoveAll();
}

CATBGRenderer::CATBGRenderer()
{
    InitializeCriticalSection(&m_lock);
}

CATBGRenderer::~CATBGRenderer()
{
    // The worker uses the lock and the table until its thread ends, so it is stopped before either
    // goes.
    Stop();
    DestroyAll();
    DeleteCriticalSection(&m_lock);
}

STDMETHODIMP CATBGRenderer::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IKqNotifySink)
        return E_NOINTERFACE;
    *ppv = static_cast<IKqNotifySink*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CATBGRenderer::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_refs));
}

// The renderer is a static object of the module: its count never deletes it.
STDMETHODIMP_(ULONG) CATBGRenderer::Release()
{
    return static_cast<ULONG>(InterlockedDecrement(&m_refs));
}

// Another notification name gives S_FALSE; a state that is absent or cannot be converted is
// ignored with S_OK. Shutdown outranks the other flags and suspended outranks active: 0x0102
// suspends, 0x0100 resumes, and a value with none of the three changes nothing.
STDMETHODIMP CATBGRenderer::Notify(const wchar_t* name, ULONG count, const VARIANT* values)
{
    if (!name || std::wcscmp(name, kAppStateName) != 0)
        return S_FALSE;
    SHORT state = 0;
    if (count == 0 || !values || !StateOfVariant(values[0], state))
        return S_OK;
    if (state & kAppStateShutdown)
        Stop();
    else if (state & (kAppStateActive | kAppStateSuspended))
        SetSuspended((state & kAppStateSuspended) != 0);
    return S_OK;
}

LONG CATBGRenderer::ReadApplicationState()
{
    SHORT value = static_cast<SHORT>(kAppStateActive);
    CKQCPMHelper().GetAmbientValue(kAppStateName, value);
    // Going through USHORT keeps a set top bit from spreading: 0x8100 stays 0x00008100 instead of
    // becoming 0xFFFF8100.
    return static_cast<LONG>(static_cast<USHORT>(value));
}

// Any kind other than a sample-rate conversion gets the waveform caption. Both are empty until
// Start has loaded them.
const wchar_t* CATBGRenderer::Caption(LONG kind) const
{
    return kind == kJobSampleRate ? m_conversionCaption : m_waveformCaption;
}

// The worker reads the runner without the lock, so it should be set while no worker is running.
void CATBGRenderer::SetJobRunner(JobRunner runner)
{
    m_runner = std::move(runner);
}

bool CATBGRenderer::OnWorkerThread() const
{
    const DWORD worker = m_workerThreadId.load();
    // Zero stands for no worker: the thread stores its id as it begins and Stop puts zero back
    // once it has ended.
    return worker != 0 && worker == GetCurrentThreadId();
}

HRESULT CATBGRenderer::Start()
{
    if (m_bStarted)
        return S_OK;
    LoadStringW(ModuleInstance(), IDS_SAMPLE_RATE_CONVERSION, m_conversionCaption,
                static_cast<int>(std::size(m_conversionCaption)));
    LoadStringW(ModuleInstance(), IDS_WAVEFORM_GENERATION, m_waveformCaption,
                static_cast<int>(std::size(m_waveformCaption)));
    const LONG app = ReadApplicationState();
    if (app & kAppStateShutdown) {
        m_state.exchange(kRendererStopped);
        return E_ABORT;
    }
    // The state is set before the thread is made, because the worker's loop runs only while it is
    // not kRendererStopped.
    m_state.exchange((app & kAppStateActive) ? kRendererActive : kRendererSuspended);
    CKQNotifierHelper().Register(this, nullptr, 1, kAppStateName);
    // Auto-reset: one wait uses up the signal, and several signals before that wait count as one.
    // The worker therefore works through the whole table at each wake instead of taking one job
    // per signal.
    if (!m_hWork)
        m_hWork = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Manual-reset and signalled from the start, so a suspend that comes before any work returns
    // at once. It stays set until the worker begins a pass.
    if (!m_hIdle)
        m_hIdle = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    EnterCriticalSection(&m_lock);
    m_nextId = 1;
    LeaveCriticalSection(&m_lock);
    if (m_hWork && m_hIdle && !m_hThread)
        m_hThread = KQCreateThread(&CATBGRenderer::WorkerMain, this, KQ_THREAD_SIZE_MEDIUM,
                                   KQGetThreadPriority(KQ_IMAGE_PLAYER_THREAD),
                                   KQGetThreadAffinity(KQ_IMAGE_PLAYER_THREAD));
    // After a failure the events that were made are kept, and the next Start uses them again.
    m_bStarted = m_hWork && m_hIdle && m_hThread;
    if (!m_bStarted) {
        CKQNotifierHelper().Unregister(this, 1, kAppStateName);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CATBGRenderer::Stop()
{
    if (!m_bStarted)
        return S_OK;
    // The worker cannot wait for its own end: it stops at its next check and
    // a stop from another thread finishes the work.
    if (OnWorkerThread()) {
        // Only the state changes here. m_bStarted stays set, so a later Stop from another thread
        // still waits for the worker and closes the handles.
        m_state.exchange(kRendererStopped);
        SetEvent(m_hWork);
        return KQ_E_RENDERER_OWN_THREAD;
    }
    CKQNotifierHelper().Unregister(this, 1, kAppStateName);
    m_state.exchange(kRendererStopped);
    SetEvent(m_hIdle);
    // The worker looks at the state only after its wait ends, so the state is changed first and
    // the wake follows. The lock must not be held during the wait below, as the worker needs it to
    // finish its pass.
    SetEvent(m_hWork);
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    m_workerThreadId.store(0);
    CloseHandle(m_hWork);
    CloseHandle(m_hIdle);
    m_hWork = nullptr;
    m_hIdle = nullptr;
    // Done after the thread has ended, so no job can still be writing a status into the table.
    DestroyAll();
    m_bStarted = FALSE;
    return S_OK;
}

// Sinks lose their references here without being told that their job is gone.
void CATBGRenderer::DestroyAll()
{
    EnterCriticalSection(&m_lock);
    for (int i = 0; i < m_requests.GetSize(); ++i) {
        auto* request = static_cast<tagATBGRequest*>(m_requests.GetAt(i));
        ATBGRequestDestroy(*request);
        delete request;
    }
    m_requests.RemoveAll();
    LeaveCriticalSection(&m_lock);
}

// A suspend returns only when the worker's pass is over, so a job already running is waited for;
// pending requests stay in the table. A resume takes effect only if the application itself reports
// the active flag. After a stop neither does anything.
HRESULT CATBGRenderer::SetSuspended(BOOL suspend)
{
    if (m_state.load() == kRendererStopped)
        return S_OK;
    if (suspend) {
        if (OnWorkerThread())
            return KQ_E_RENDERER_OWN_THREAD;
        m_state.exchange(kRendererSuspended);
        if (!m_bStarted)
            return S_OK;
        SetEvent(m_hWork);
        WaitForSingleObject(m_hIdle, INFINITE);
        return S_OK;
    }
    if (ReadApplicationState() & kAppStateActive) {
        m_state.exchange(kRendererActive);
        // Requests left pending by the suspension are taken up at once.
        if (m_bStarted)
            SetEvent(m_hWork);
    }
    return S_OK;
}

// Gives the first match in order of arrival, and a null name matches an empty one. The asked span
// must lie inside the request's: a request from 10 for 20 seconds covers 10 to 30, so a query from
// 12 for 5 seconds, 12 to 17, is answered by it.
HRESULT CATBGRenderer::FindCoveringRequest(const wchar_t* name, double start, double duration, LONG kind,
                                           tagATBGRequest** found, bool skipFailed)
{
    const CKQTimeSpan query(start, start + duration);
    for (int i = 0; i < m_requests.GetSize(); ++i) {
        auto* request = static_cast<tagATBGRequest*>(m_requests.GetAt(i));
        if (request->kind != kind || std::wcscmp(request->channelName, name ? name : L"") != 0)
            continue;
        if (skipFailed && request->status != kRequestPending && FAILED(request->status))
            continue;
        if (!CKQTimeSpan(request->start, request->start + request->duration).Contains(query))
            continue;
        if (found)
            *found = request;
        return S_OK;
    }
    return S_FALSE;
}

// The pointer and index hold only while the lock is kept and no entry is removed.
tagATBGRequest* CATBGRenderer::FindById(ULONG id, int* index)
{
    for (int i = 0; i < m_requests.GetSize(); ++i) {
        auto* request = static_cast<tagATBGRequest*>(m_requests.GetAt(i));
        if (request->id == id) {
            if (index)
                *index = i;
            return request;
        }
    }
    return nullptr;
}

// Joins the sink to a request that already covers the span, or queues a copy; the caller keeps its
// own references and gets the id back in its request. Only channel name, span and kind decide
// whether an existing request serves.
HRESULT CATBGRenderer::AddRequest(CATBGRequestSink* sink, tagATBGRequest* request)
{
    if (!request)
        return E_POINTER;
    EnterCriticalSection(&m_lock);
    if (m_state.load() != kRendererActive) {
        LeaveCriticalSection(&m_lock);
        return E_ACCESSDENIED;
    }
    tagATBGRequest* found = nullptr;
    // A job that finished with a failure is asked for again rather than
    // answering its old failure for ever.
    FindCoveringRequest(request->channelName, request->start, request->duration, request->kind, &found, true);
    if (!found) {
        found = new (std::nothrow) tagATBGRequest;
        if (!found) {
            LeaveCriticalSection(&m_lock);
            return E_OUTOFMEMORY;
        }
        ATBGRequestInit(*found);
        ATBGRequestCopy(*found, *request);
        found->status = kRequestPending;
        found->id = m_nextId;
        // Zero is skipped when the counter wraps: after 0xFFFFFFFF comes 1.
        m_nextId = m_nextId == 0xFFFFFFFFu ? 1 : m_nextId + 1;
        if (!m_requests.Add(found)) {
            ATBGRequestDestroy(*found);
            delete found;
            LeaveCriticalSection(&m_lock);
            return E_OUTOFMEMORY;
        }
        SetEvent(m_hWork);
    }
    if (sink) {
        sink->ExternalAddRef();
        if (!found->sinks.Add(sink))
            sink->ExternalRelease();
    }
    request->id = found->id;
    LeaveCriticalSection(&m_lock);
    return S_OK;
}

// With a sink, takes one of its entries off the request, so a sink added twice must be released
// twice. With null, tells all waiting sinks instead and leaves them in place. S_FALSE means that
// the id is unknown or the sink was not waiting.
HRESULT CATBGRenderer::ReleaseRequest(ULONG id, CATBGRequestSink* sink)
{
    std::vector<CATBGRequestSink*> told;
    HRESULT hr = S_OK;
    EnterCriticalSection(&m_lock);
    int index = 0;
    tagATBGRequest* request = FindById(id, &index);
    if (!request) {
        LeaveCriticalSection(&m_lock);
        return S_FALSE;
    }
    if (sink) {
        hr = S_FALSE;
        for (int i = 0; i < request->sinks.GetSize(); ++i)
            if (SinkAt(*request, i) == sink) {
                request->sinks.RemoveAt(i);
                sink->ExternalRelease();
                hr = S_OK;
                break;
            }
    } else {
        for (int i = 0; i < request->sinks.GetSize(); ++i) {
            CATBGRequestSink* each = SinkAt(*request, i);
            // The extra reference keeps the sink alive until it has been told, even if it leaves
            // the request once the lock is free.
            each->ExternalAddRef();
            told.push_back(each);
        }
    }
    // A request nobody waits on goes, even while its job runs: the worker has its own copy and
    // looks the id up again afterwards.
    if (request->sinks.GetSize() == 0) {
        m_requests.RemoveAt(index);
        ATBGRequestDestroy(*request);
        delete request;
    }
    LeaveCriticalSection(&m_lock);
    // Sinks are called outside the lock, so that one may call back into the renderer or wait for
    // another thread that needs it.
    for (CATBGRequestSink* each : told) {
        each->NotifyOutputChanged(TRUE);
        each->ExternalRelease();
    }
    return hr;
}

HRESULT CATBGRenderer::GetRequestStatus(ULONG id, LONG* kind)
{
    if (kind)
        *kind = kJobNone;
    EnterCriticalSection(&m_lock);
    const tagATBGRequest* request = FindById(id, nullptr);
    HRESULT hr = E_UNEXPECTED;
    if (request) {
        // A pending request answers 259, which passes SUCCEEDED, so callers must compare with
        // kRequestPending before taking the job as done.
        hr = request->status;
        if (kind)
            *kind = request->kind;
    }
    LeaveCriticalSection(&m_lock);
    return hr;
}

// Finished requests count too, for as long as a sink keeps them in the table.
HRESULT CATBGRenderer::HasRequestsOfKind(LONG kind)
{
    EnterCriticalSection(&m_lock);
    HRESULT hr = S_FALSE;
    for (int i = 0; i < m_requests.GetSize() && hr == S_FALSE; ++i)
        if (static_cast<tagATBGRequest*>(m_requests.GetAt(i))->kind == kind)
            hr = S_OK;
    LeaveCriticalSection(&m_lock);
    return hr;
}

HRESULT CATBGRenderer::FindRequest(const wchar_t* channelName, double start, double duration, LONG kind)
{
    EnterCriticalSection(&m_lock);
    // Unlike AddRequest, this also finds requests whose job has failed.
    const HRESULT hr = FindCoveringRequest(channelName, start, duration, kind, nullptr);
    LeaveCriticalSection(&m_lock);
    return hr;
}

unsigned CATBGRenderer::WorkerMain(void* self)
{
    auto* renderer = static_cast<CATBGRenderer*>(self);
    renderer->m_workerThreadId.store(GetCurrentThreadId());
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    renderer->WorkerLoop();
    CoUninitialize();
    return 0;
}

HRESULT CATBGRenderer::RunJob(tagATBGRequest& job)
{
    if (m_runner)
        return m_runner(*this, job);
    switch (job.kind) {
    case kJobWaveform:
        return RenderWaveform(*this, job);
    case kJobSampleRate:
        return ConvertSampleRate(*this, job);
    // An unknown kind still gets a failure result. Its request thus stops being pending and is not
    // picked again.
    default:
        return KQ_E_RENDERER_LEFT;
    }
}

void CATBGRenderer::WorkerLoop()
{
    tagATBGRequest job;
    ATBGRequestInit(job);
    // Runs under the lock. The request itself stays marked pending while its copy is worked on,
    // and with nothing pending the job keeps kJobNone, which ends the inner loop.
    auto takeFirstPending = [&] {
        for (int i = 0; i < m_requests.GetSize(); ++i) {
            auto* request = static_cast<tagATBGRequest*>(m_requests.GetAt(i));
            if (request->status == kRequestPending) {
                ATBGRequestCopy(job, *request);
                return;
            }
        }
    };
    while (m_state.load() != kRendererStopped) {
        WaitForSingleObject(m_hWork, INFINITE);
        // Must come before the state is read. If the worker still sees active, the idle event is
        // already reset, and a suspend that changes the state after that waits for this pass.
        ResetEvent(m_hIdle);
        if (m_state.load() == kRendererActive) {
            EnterCriticalSection(&m_lock);
            takeFirstPending();
            LeaveCriticalSection(&m_lock);
        }
        while (job.kind != kJobNone) {
            const HRESULT result = RunJob(job);
            const ULONG id = job.id;
            EnterCriticalSection(&m_lock);
            // The request may have been released during the job, hence the new lookup. The result
            // must be stored before the next take, and must not be 259, or the same request would
            // be taken again.
            if (tagATBGRequest* request = FindById(id, nullptr))
                request->status = result;
            ATBGRequestClear(job);
            LeaveCriticalSection(&m_lock);
            ReleaseRequest(id, nullptr);
            // Each job answers for itself: a cancelled or failed job leaves
            // the others pending, and they run while the renderer is active.
            if (m_state.load() == kRendererActive) {
                EnterCriticalSection(&m_lock);
                takeFirstPending();
                LeaveCriticalSection(&m_lock);
            }
        }
        // Requests that ended but still have sinks are told once more at the end of each pass.
        // Their ids are gathered first because ReleaseRequest can remove entries and calls the
        // sinks without the lock.
        std::vector<ULONG> finished;
        EnterCriticalSection(&m_lock);
        ATBGRequestClear(job);
        for (int i = 0; i < m_requests.GetSize(); ++i) {
            auto* request = static_cast<tagATBGRequest*>(m_requests.GetAt(i));
            if (request->status != kRequestPending)
                finished.push_back(request->id);
        }
        LeaveCriticalSection(&m_lock);
        for (ULONG id : finished)
            ReleaseRequest(id, nullptr);
        SetEvent(m_hIdle);
    }
    ATBGRequestDestroy(job);
}

CATBGRenderer& ATBGRenderer()
{
    static CATBGRenderer renderer;
    return renderer;
}

} // namespace sonvar
