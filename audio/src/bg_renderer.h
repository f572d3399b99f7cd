// The module's background renderer: one worker thread that carries out long
// audio jobs (waveform files, sample-rate conversions) one at a time in the
// order they were asked for, follows the application's state and tells the
// objects waiting on a job when it ends.
#pragma once

#include <corbel/notifier.h>
#include <kestral/collections/ptr_array.h>
#include <platform/com.h>
#include <platform/sync.h>

#include <atomic>
#include <functional>

struct IKQAudioStreamParser;

namespace sonvar {

// Module results shared by the audio objects.
constexpr HRESULT KQ_S_JOB_PENDING = static_cast<HRESULT>(0x562E3001);
constexpr HRESULT KQ_E_NO_DATA_NOW = static_cast<HRESULT>(0xD62E0C01);
constexpr HRESULT KQ_E_PROJECT_LOADING = static_cast<HRESULT>(0xD62E0C02);
constexpr HRESULT KQ_E_NEEDS_WAVEFORM = static_cast<HRESULT>(0xD62E3001);
constexpr HRESULT KQ_E_RENDERER_LEFT = static_cast<HRESULT>(0xD62E3005);
constexpr HRESULT KQ_E_JOB_CANCELLED = static_cast<HRESULT>(0xD62E3006);
// A stop or suspend asked for on the worker thread itself, which would wait on itself.
constexpr HRESULT KQ_E_RENDERER_OWN_THREAD = static_cast<HRESULT>(0x80070469);

constexpr HRESULT kRequestPending = 259;
constexpr LONG kJobNone = 0;
constexpr LONG kJobWaveform = 1;
constexpr LONG kJobSampleRate = 2;

// Renderer states (the application-state flags they follow).
constexpr LONG kRendererNew = 128;
constexpr LONG kRendererSuspended = 2;
constexpr LONG kRendererActive = 256;
constexpr LONG kRendererStopped = 8;

inline constexpr wchar_t kAppStateName[] = L"KQAPP_STATE_CHANGE";
constexpr SHORT kAppStateSuspended = 2;
constexpr SHORT kAppStateShutdown = 8;
constexpr SHORT kAppStateActive = 0x100;

// The object told when a job it waits on ends (the audio reader). The
// renderer holds one external reference to it while it is in a request.
class CATBGRequestSink {
public:
    virtual ULONG ExternalAddRef() = 0;
    virtual ULONG ExternalRelease() = 0;
    virtual HRESULT NotifyOutputChanged(BOOL invalidate) = 0;

protected:
    ~CATBGRequestSink() = default;
};

// A background request, filled by the caller and copied by the renderer.
struct tagATBGRequest {
    double targetRate;
    double start;    // seconds
    double duration; // seconds
    IUnknown* source;
    IKQAudioStreamParser* streamSource;
    CKQPtrArray sinks; // CATBGRequestSink*, each with one external reference
    ULONG speedNumerator;
    ULONG speedDenominator;
    GUID mediaSource;
    wchar_t channelName[64];
    wchar_t outputPath[260];
    ULONG mediaStore; // from 1; 0 is the first usable store
    LONG storageCode;
    ULONG bitDepth;
    HRESULT status; // 259 while pending
    LONG kind;
    ULONG id;
};

void ATBGRequestInit(tagATBGRequest& request);
// Releases both sources and every sink's reference (the entries stay).
void ATBGRequestClear(tagATBGRequest& request);
// Everything but the sinks and the status; the sources get their own references.
void ATBGRequestCopy(tagATBGRequest& to, const tagATBGRequest& from);
void ATBGRequestDestroy(tagATBGRequest& request);

// The progress display of a job (the desktop's progress service). Without
// one, the jobs run without a display.
class CATBGProgress {
public:
    virtual HRESULT Begin(const wchar_t* caption, ULONG reserved, ULONG_PTR* handle) = 0;
    virtual HRESULT SetRange(ULONG_PTR handle, LONG low, LONG high) = 0;
    virtual HRESULT SetPosition(ULONG_PTR handle, LONG value, ULONG reserved) = 0;
    // Nonzero when the user cancelled.
    virtual BOOL IsCancelled(ULONG_PTR handle) = 0;
    virtual HRESULT End(ULONG_PTR handle) = 0;

protected:
    ~CATBGProgress() = default;
};

// A waveform job whose file is complete but whose announcement to the
// caches could not be made (no media source for the request): the file is
// kept and the job counts as done.
constexpr HRESULT KQ_S_WAVEFORM_UNANNOUNCED = static_cast<HRESULT>(0x062E3007);

class CATBGRenderer final : public IKqNotifySink {
public:
    // Runs one job on the worker thread, outside the lock.
    using JobRunner = std::function<HRESULT(CATBGRenderer& renderer, tagATBGRequest& job)>;

    CATBGRenderer();
    ~CATBGRenderer();
    CATBGRenderer(const CATBGRenderer&) = delete;
    CATBGRenderer& operator=(const CATBGRenderer&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;

    HRESULT Start();
    HRESULT Stop();
    HRESULT SetSuspended(BOOL suspend);
    HRESULT AddRequest(CATBGRequestSink* sink, tagATBGRequest* request);
    HRESULT ReleaseRequest(ULONG id, CATBGRequestSink* sink);
    HRESULT GetRequestStatus(ULONG id, LONG* kind);
    HRESULT HasRequestsOfKind(LONG kind);
    HRESULT FindRequest(const wchar_t* channelName, double start, double duration, LONG kind);

    LONG GetState() const { return m_state.load(); }
    BOOL IsStarted() const { return m_bStarted; }
    const wchar_t* Caption(LONG kind) const;
    // Replaces the jobs (null restores the module's own).
    void SetJobRunner(JobRunner runner);
    // The jobs' progress display; null for none. The renderer holds no reference.
    void SetProgress(CATBGProgress* progress) { m_progress.store(progress); }
    CATBGProgress* Progress() const { return m_progress.load(); }

private:
    static unsigned WorkerMain(void* self);
    void WorkerLoop();
    HRESULT RunJob(tagATBGRequest& job);
    // Caller holds the lock.
    HRESULT FindCoveringRequest(const wchar_t* name, double start, double duration, LONG kind,
                                tagATBGRequest** found, bool skipFailed = false);
    tagATBGRequest* FindById(ULONG id, int* index);
    void DestroyAll();
    bool OnWorkerThread() const;
    LONG ReadApplicationState();

    CKQPtrArray m_requests; // tagATBGRequest*, in order of arrival
    CRITICAL_SECTION m_lock;
    volatile LONG m_refs = 1;
    HANDLE m_hThread = nullptr;
    HANDLE m_hWork = nullptr;
    HANDLE m_hIdle = nullptr;
    BOOL m_bStarted = FALSE;
    std::atomic<LONG> m_state{kRendererNew};
    ULONG m_nextId = 1;
    std::atomic<DWORD> m_workerThreadId{0};
    wchar_t m_conversionCaption[64] = {};
    wchar_t m_waveformCaption[64] = {};
    JobRunner m_runner;
    std::atomic<CATBGProgress*> m_progress{nullptr};
};

// The module's one renderer.
CATBGRenderer& ATBGRenderer();

// The module's own jobs.
HRESULT RenderWaveform(CATBGRenderer& renderer, tagATBGRequest& job);
HRESULT ConvertSampleRate(CATBGRenderer& renderer, tagATBGRequest& job);

} // namespace sonvar
