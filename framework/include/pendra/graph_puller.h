// Graph pullers: one rendered image out of an output port of a media graph.
// A puller fills a pull request and hands it to the framework's image puller,
// a process-wide service that runs the request through the graph on a thread
// of its own and signals the puller's event when the result is ready; the
// puller then fetches the result (render data) and converts it into an image
// on demand.
//
// The pullers are not reference-counted: their owner makes and destroys them.
// A puller belongs to one client thread; Notify comes on the thread that
// services the framework's event notifications.
#pragma once

#include <pendra/graph_codes.h>

#include <corbel/host_framework.h>
#include <corbel/image_graph_puller.h>

// Flags of Execute.
constexpr ULONG KQGP_SYNCHRONOUS = 0x2;
constexpr ULONG KQGP_INTERRUPT = 0x8;      // the asynchronous puller interrupts a running pull
constexpr ULONG KQGP_REQUEST_FLAG2 = 0x10; // request flag 0x2
constexpr ULONG KQGP_MODE_4 = 0x20;        // request mode 0x4 (wins over the other two)
constexpr ULONG KQGP_REPEAT = 0x40;        // request mode 0x8: results keep coming
constexpr ULONG KQGP_MODE_10 = 0x80;       // request mode 0x10
constexpr ULONG KQGP_KEEP_CONTENT_ID = 0x100;
constexpr ULONG KQGP_REQUEST_FLAG40 = 0x200;

// Request flags of the pull record.
constexpr DWORD KQPR_FLAG2 = 0x2;
constexpr DWORD KQPR_MODE_4 = 0x4;
constexpr DWORD KQPR_REPEAT = 0x8;
constexpr DWORD KQPR_MODE_10 = 0x10;
constexpr DWORD KQPR_KEEP_CONTENT_ID = 0x20;
constexpr DWORD KQPR_FLAG40 = 0x40;

// Idle is the lowest Windows thread priority.
constexpr LONG KQGP_PRIORITY_IDLE = -15;

class CKQGraphPuller : public corbel_host::IKQNTEventNotifySync {
public:
    CKQGraphPuller();
    CKQGraphPuller(const CKQGraphPuller&) = delete;
    CKQGraphPuller& operator=(const CKQGraphPuller&) = delete;
    virtual ~CKQGraphPuller();

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // The framework's call once the pull's event has been signalled.
    STDMETHODIMP Notify(void* event) override;

    HRESULT SetOutputPort(IUnknown* port);
    HRESULT SetRequestParameters(const tagKQGRAPHIMAGEPARAM* param);
    HRESULT SetFinalFormat(REFGUID format);
    HRESULT SetThreadPriority(int priority);
    // The client told of every asynchronous result; null removes it.
    HRESULT SetNotifySink(IUnknown* sink);
    // A pull still running is interrupted first.
    HRESULT Execute(ULONG flags);
    bool IsPulling() const { return m_handle != 0; }
    // S_FALSE when idle.
    HRESULT Interrupt();
    HRESULT ReleaseData();
    // Without data, the pull result (S_FALSE before any pull).
    HRESULT GetData(REFIID riid, void** out);
    HRESULT GetImage(REFIID riid, void** out);
    HRESULT RemoveImage(REFIID riid, void** out);
    HANDLE GetNTEvent();

    const tagKQIMAGEPULLREQUEST& GetRequest() const { return m_request; }

protected:
    virtual HRESULT OnPulledImage() { return S_OK; }
    HRESULT StartPull();
    void SetRequestFlags(ULONG flags);
    IKQImagePuller* GetImagePuller();
    corbel_host::IKqFramework* GetFramework();

    tagKQIMAGEPULLREQUEST m_request{};
    IUnknown* m_pData = nullptr;
    HRESULT m_hrPull = S_FALSE;
    ULONG m_handle = 0;

private:
    corbel_host::IKqFramework* m_pFramework = nullptr;
    IKQImagePuller* m_pImagePuller = nullptr;
    corbel_host::IKQNTEventNotifySync* m_pSink = nullptr;
    HANDLE m_hSyncEvent = nullptr;
};

// Keeps the data of the last successful pull and serves images from it until
// a newer pull succeeds; a failed pull, or one that brought nothing new,
// leaves the cache as it was.
class CKQImagePullerWithCache : public CKQGraphPuller {
public:
    CKQImagePullerWithCache() = default;
    ~CKQImagePullerWithCache() override;

    // A change of what the image looks like (not of its time) drops the
    // content identifier.
    HRESULT SetRequestParameters(const tagKQGRAPHIMAGEPARAM* param);
    HRESULT Execute(ULONG flags);
    HRESULT GetImage(REFIID riid, void** out);
    HRESULT GetData(REFIID riid, void** out);
    HRESULT RemoveImage(REFIID riid, void** out);
    HRESULT ReleaseData();
    HRESULT GetPullResult() const { return m_hrPull; }

protected:
    HRESULT OnPulledImage() override;

private:
    IUnknown* m_pCachedData = nullptr;
    IUnknown* m_pCachedImage = nullptr;
};

// Asynchronous only: refuses a new pull while one runs unless told to
// interrupt it, and reports completion through OnPulledImage.
class CKQAsyncGraphPuller : public corbel_host::IKQNTEventNotifySync {
public:
    CKQAsyncGraphPuller();
    CKQAsyncGraphPuller(const CKQAsyncGraphPuller&) = delete;
    CKQAsyncGraphPuller& operator=(const CKQAsyncGraphPuller&) = delete;
    virtual ~CKQAsyncGraphPuller();

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Notify(void* event) override;

    // KQ_E_GRAPH_BUSY while pulling.
    HRESULT SetOutputPort(IUnknown* port);
    HRESULT SetRequestParameters(const tagKQGRAPHIMAGEPARAM* param);
    HRESULT SetFinalFormat(REFGUID format);
    // KQ_E_GRAPH_BUSY while pulling, unless flags hold KQGP_INTERRUPT.
    HRESULT Execute(ULONG flags);
    bool IsPulling() const { return m_handle != 0; }
    // S_OK when idle.
    HRESULT Interrupt();
    HRESULT ReleaseData();
    HRESULT GetData(REFIID riid, void** out);
    HRESULT GetImage(REFIID riid, void** out);
    HRESULT RemoveImage(REFIID riid, void** out);

    const tagKQIMAGEPULLREQUEST& GetRequest() const { return m_request; }

protected:
    virtual HRESULT OnPulledImage() { return S_OK; }

    tagKQIMAGEPULLREQUEST m_request{};
    IUnknown* m_pData = nullptr;
    HRESULT m_hrPull = S_FALSE;
    ULONG m_handle = 0;

private:
    void RemoveNotifySink();

    corbel_host::IKqFramework* m_pFramework = nullptr;
    IKQImagePuller* m_pImagePuller = nullptr;
};
