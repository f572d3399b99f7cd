/*
 * Pulls rendered images out of a graph's output port through an image puller service, either
 * waiting for the result or collecting it when an event is signalled. Execute hands m_request to
 * StartPull and keeps the returned handle; Notify, or the wait in a synchronous Execute, trades
 * that handle for data and a result code, which the getters then serve. The caching variant moves
 * each new result into its own store, so an answer of "no new data" leaves the last picture
 * usable. The asynchronous variant refuses changes of port or parameters during a pull and listens
 * to its event only around a pull. An output port must be set before Execute.
 */
#include <pendra/graph_puller.h>

#include <corbel/generic_objects.h>
#include <corbel/node_queries.h>
#include <kestral/pixel_format_ids.h>
#include <platform/debug_output.h>
#include <platform/sync.h>

#include <cstring>

using platform::SafeRelease;

namespace {

// Shared by both puller classes. An interface id other than these two gives E_NOINTERFACE with
// *out cleared.
HRESULT QuerySelf(corbel_host::IKQNTEventNotifySync* self, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == corbel_host::IID_IKQNTEventNotifySync) {
        *out = self;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT SetPort(tagKQIMAGEPULLREQUEST& request, IUnknown* port)
{
    // The old port goes first, so a port without IKQRequestData leaves the request with no source,
    // and the next Execute returns E_POINTER.
    SafeRelease(request.pSource);
    if (!port)
        return S_OK;
    return port->QueryInterface(IID_IKQRequestData, reinterpret_cast<void**>(&request.pSource));
}

// Creates the service on first use and keeps it in the caller's member. The HRESULT is dropped: a
// null return is the only sign of failure, and the next call tries again.
template <class T> T* Service(T*& cached, REFCLSID clsid, REFIID riid)
{
    if (!cached)
        KQQueryGenericObject(clsid, riid, reinterpret_cast<void**>(&cached));
    return cached;
}

HANDLE EventOf(tagKQIMAGEPULLREQUEST& request)
{
    // An auto-reset event, initially unsignalled: one satisfied wait consumes the signal. It is
    // created on demand, so it exists only once somebody asks for it.
    if (!request.hEvent)
        request.hEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    return request.hEvent;
}

// Request flags 0x2 and 0x40, and the content identifier, as every Execute sets them.
void SetCommonFlags(tagKQIMAGEPULLREQUEST& request, ULONG flags)
{
    // The request structure lives on from one Execute to the next, so this bit has to be cleared
    // as well as set.
    if (flags & KQGP_REQUEST_FLAG2)
        request.dwFlags |= KQPR_FLAG2;
    else
        request.dwFlags &= ~KQPR_FLAG2;
    if (flags & KQGP_KEEP_CONTENT_ID)
        request.dwFlags |= KQPR_KEEP_CONTENT_ID;
    else
        request.idContent = GUID_NULL;
    if (flags & KQGP_REQUEST_FLAG40)
        request.dwFlags |= KQPR_FLAG40;
    else
        request.dwFlags &= ~KQPR_FLAG40;
}

// With no data held, the caller gets the result code of the last pull and a null *out. That code
// can be a success, such as S_FALSE after ReleaseData, so callers must test the pointer too.
HRESULT DataOf(IUnknown* data, HRESULT pullResult, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return data ? data->QueryInterface(riid, out) : pullResult;
}

// Same contract as DataOf, but the data is converted to a 32-bit RGBA image on each call.
HRESULT ImageOf(IUnknown* data, HRESULT pullResult, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return data ? KQGetImageFromRTData(data, riid, MFIF_RGBA_RAW_32, out) : pullResult;
}

} // namespace

// ---- CKQGraphPuller ----

CKQGraphPuller::CKQGraphPuller()
{
    m_request.lPriority = KQGP_PRIORITY_IDLE;
}

CKQGraphPuller::~CKQGraphPuller()
{
    // The order matters: cancelling needs the puller service, and removing the sink needs both the
    // framework and the event handle, so these steps come before the handles are closed and the
    // services released.
    Interrupt();
    SetNotifySink(nullptr);
    SetOutputPort(nullptr);
    if (m_request.hEvent)
        CloseHandle(m_request.hEvent);
    if (m_hSyncEvent)
        CloseHandle(m_hSyncEvent);
    SafeRelease(m_pImagePuller);
    SafeRelease(m_pFramework);
    SafeRelease(m_pData);
    SafeRelease(m_pSink);
}

STDMETHODIMP CKQGraphPuller::QueryInterface(REFIID riid, void** out)
{
    return QuerySelf(this, riid, out);
}

IKQImagePuller* CKQGraphPuller::GetImagePuller()
{
    return Service(m_pImagePuller, CLSID_KQImagePuller, IID_IKQImagePuller);
}

corbel_host::IKqFramework* CKQGraphPuller::GetFramework()
{
    return Service(m_pFramework, CLSID_KQFramework, corbel_host::IID_IKqFramework);
}

HRESULT CKQGraphPuller::SetOutputPort(IUnknown* port)
{
    return SetPort(m_request, port);
}

HRESULT CKQGraphPuller::SetRequestParameters(const tagKQGRAPHIMAGEPARAM* param)
{
    if (!param)
        return E_POINTER;
    m_request.param = *param;
    return S_OK;
}

HRESULT CKQGraphPuller::SetFinalFormat(REFGUID format)
{
    m_request.idFinalFormat = format;
    return S_OK;
}

HRESULT CKQGraphPuller::SetThreadPriority(int priority)
{
    m_request.lPriority = priority;
    return S_OK;
}

HANDLE CKQGraphPuller::GetNTEvent()
{
    return EventOf(m_request);
}

HRESULT CKQGraphPuller::SetNotifySink(IUnknown* sink)
{
    // QueryInterface returns a reference of its own. It either moves into m_pSink below or is
    // released at once when the same sink is already set.
    corbel_host::IKQNTEventNotifySync* notify = nullptr;
    HRESULT hr = S_OK;
    if (sink)
        hr = sink->QueryInterface(corbel_host::IID_IKQNTEventNotifySync, reinterpret_cast<void**>(&notify));
    if (notify == m_pSink) {
        SafeRelease(notify);
        return hr;
    }
    SafeRelease(m_pSink);
    m_pSink = notify;
    corbel_host::IKqFramework* framework = GetFramework();
    if (!framework)
        return E_FAIL;
    // The framework is given this object, not the client's sink. Notify can then fetch the result
    // first and forward the signal afterwards. Without a client sink the registration is removed.
    return framework->SetHandleNotifySink(GetNTEvent(), m_pSink ? static_cast<IUnknown*>(this) : nullptr);
}

void CKQGraphPuller::SetRequestFlags(ULONG flags)
{
    // The three modes exclude each other, so all are cleared and at most one is set. Mode 4 wins
    // over mode 10, and both win over repeat: KQGP_MODE_4 together with KQGP_REPEAT yields just
    // KQPR_MODE_4.
    m_request.dwFlags &= ~(KQPR_MODE_4 | KQPR_REPEAT | KQPR_MODE_10);
    if (flags & KQGP_MODE_4)
        m_request.dwFlags |= KQPR_MODE_4;
    else if (flags & KQGP_MODE_10)
        m_request.dwFlags |= KQPR_MODE_10;
    else if (flags & KQGP_REPEAT)
        m_request.dwFlags |= KQPR_REPEAT;
    SetCommonFlags(m_request, flags);
}

// m_handle changes only when the start succeeds, so a failed start never leaves a handle that
// could be cancelled or queried.
HRESULT CKQGraphPuller::StartPull()
{
    IKQImagePuller* puller = GetImagePuller();
    if (!puller)
        return E_FAIL;
    ULONG handle = 0;
    HRESULT hr = puller->StartPull(&m_request, &handle);
    if (SUCCEEDED(hr))
        m_handle = handle;
    return hr;
}

HRESULT CKQGraphPuller::Execute(ULONG flags)
{
    if (!m_request.pSource)
        return E_POINTER;
    // A running pull's result must not be left in the service, nor share
    // the event with the new one.
    if (IsPulling())
        Interrupt();
    SetRequestFlags(flags);
    if (!(flags & KQGP_SYNCHRONOUS))
        return StartPull();

    // A synchronous pull waits on an event of its own: the puller's event may
    // be watched by the framework for the client sink, which would take the
    // signal first.
    if (!m_hSyncEvent)
        m_hSyncEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    if (!m_hSyncEvent)
        return E_OUTOFMEMORY;
    // GetNTEvent creates the shared event if there is none yet, so a valid handle can be put back
    // after the start.
    HANDLE shared = GetNTEvent();
    m_request.hEvent = m_hSyncEvent;
    HRESULT hr = StartPull();
    // Restored before the result is checked, so a failed start also leaves the request with the
    // shared event.
    m_request.hEvent = shared;
    if (FAILED(hr))
        return hr;
    // If the wait fails, m_handle stays set, and a later Execute or the destructor still cancels
    // the pull.
    if (WaitForSingleObject(m_hSyncEvent, INFINITE) != WAIT_OBJECT_0)
        return E_FAIL;
    SafeRelease(m_pData);
    // The service pointer is known to exist here, because StartPull succeeded through it. The
    // outcome of the pull goes into m_hrPull, while Execute returns the result of the start, so
    // callers learn of a failed render from GetData or GetImage.
    m_hrPull = m_pImagePuller->GetPullResult(m_handle, IID_IUnknown, &m_pData, 0);
    m_handle = 0;
    OnPulledImage();
    return hr;
}

STDMETHODIMP CKQGraphPuller::Notify(void* event)
{
    // A signal can arrive after Interrupt has ended the pull; there is nothing left to collect
    // then.
    if (!IsPulling())
        return S_OK;
    IUnknown* data = nullptr;
    HRESULT hr = m_pImagePuller->GetPullResult(m_handle, IID_IUnknown, &data, 0);
    if (hr == E_INVALIDARG)
        return S_OK; // not there yet
    // Old data is dropped only once the pull has really finished, so the getters keep serving the
    // previous result until then.
    SafeRelease(m_pData);
    m_pData = data;
    m_hrPull = hr;
    // A repeating pull goes on delivering under the same handle, so the handle must survive for
    // the next signal.
    if (!(m_request.dwFlags & KQPR_REPEAT))
        m_handle = 0;
    // Runs after m_pData and m_hrPull are set, because overrides read both, and before the client
    // sink, so a sink that calls GetImage sees the new picture.
    HRESULT result = OnPulledImage();
    if (m_pSink)
        m_pSink->Notify(event);
    // Reported, not shown: this runs on the notification thread.
    if (hr == E_OUTOFMEMORY) {
        OutputDebugStringA("Graph puller: there is insufficient memory to complete the operation.\n");
        return hr;
    }
    return result;
}

HRESULT CKQGraphPuller::Interrupt()
{
    if (!IsPulling())
        return S_FALSE;
    // The handle is forgotten even when the cancel fails, so the object never stays busy with a
    // pull it gave up.
    HRESULT hr = m_pImagePuller->CancelPull(m_handle);
    m_handle = 0;
    return hr;
}

HRESULT CKQGraphPuller::ReleaseData()
{
    Interrupt();
    SafeRelease(m_pData);
    // With the data gone, S_FALSE becomes the answer of GetData and GetImage until another pull
    // finishes.
    m_hrPull = S_FALSE;
    return S_OK;
}

HRESULT CKQGraphPuller::GetData(REFIID riid, void** out)
{
    return DataOf(m_pData, m_hrPull, riid, out);
}

HRESULT CKQGraphPuller::GetImage(REFIID riid, void** out)
{
    return ImageOf(m_pData, m_hrPull, riid, out);
}

HRESULT CKQGraphPuller::RemoveImage(REFIID riid, void** out)
{
    // The image is taken before the data goes. The data is released even if the conversion failed,
    // so a second attempt needs a new pull.
    HRESULT hr = GetImage(riid, out);
    SafeRelease(m_pData);
    return hr;
}

// ---- CKQImagePullerWithCache ----

CKQImagePullerWithCache::~CKQImagePullerWithCache()
{
    SafeRelease(m_pCachedImage);
    SafeRelease(m_pCachedData);
}

HRESULT CKQImagePullerWithCache::SetRequestParameters(const tagKQGRAPHIMAGEPARAM* param)
{
    if (!param)
        return E_POINTER;
    const tagKQGRAPHIMAGEPARAM& old = m_request.param;
    // The stored content id describes a picture made with the old parameters. If size, position,
    // format, precision, compression or flags change, as from a raster width of 1920 to 1280, the
    // id is cleared so that the old picture can't pass as current. A change in the time span alone
    // keeps it.
    const bool looksDifferent =
        param->dwFlags != old.dwFlags || param->fWorldWidth != old.fWorldWidth ||
        param->fWorldHeight != old.fWorldHeight || param->fWorldX != old.fWorldX || param->fWorldY != old.fWorldY ||
        param->lRasterWidth != old.lRasterWidth || param->lRasterHeight != old.lRasterHeight ||
        param->idImageFormat != old.idImageFormat || param->idImageFormatAlpha != old.idImageFormatAlpha ||
        param->lPrecision != old.lPrecision || param->fCompressionRatio != old.fCompressionRatio ||
        param->dwExtra != old.dwExtra || param->dwImageFlags != old.dwImageFlags;
    if (looksDifferent)
        m_request.idContent = GUID_NULL;
    return CKQGraphPuller::SetRequestParameters(param);
}

HRESULT CKQImagePullerWithCache::Execute(ULONG flags)
{
    // With nothing cached, an answer of "no new data" would leave no picture to show, so the id is
    // cleared to ask for a full result.
    if (!m_pCachedData && !m_pCachedImage)
        m_request.idContent = GUID_NULL;
    return CKQGraphPuller::Execute(flags);
}

HRESULT CKQImagePullerWithCache::OnPulledImage()
{
    // After a failure or an unchanged result the cached picture stays in place and GetImage goes
    // on serving it.
    if (FAILED(m_hrPull) || m_hrPull == KQ_S_PULL_NO_NEW_DATA)
        return S_OK;
    // The converted image belongs to the old data, so both go together. The new data then moves
    // from m_pData into the cache, which becomes its only holder here.
    SafeRelease(m_pCachedImage);
    SafeRelease(m_pCachedData);
    if (m_pData)
        m_pData->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&m_pCachedData));
    SafeRelease(m_pData);
    return S_OK;
}

HRESULT CKQImagePullerWithCache::GetImage(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    // Converted on first demand and kept as IUnknown, so later calls for any interface reuse one
    // conversion until new data arrives.
    if (!m_pCachedImage) {
        if (!m_pCachedData)
            return m_hrPull;
        HRESULT hr = KQGetImageFromRTData(m_pCachedData, IID_IUnknown, MFIF_RGBA_RAW_32,
                                          reinterpret_cast<void**>(&m_pCachedImage));
        if (FAILED(hr))
            return hr;
    }
    return m_pCachedImage->QueryInterface(riid, out);
}

HRESULT CKQImagePullerWithCache::GetData(REFIID riid, void** out)
{
    return DataOf(m_pCachedData, m_hrPull, riid, out);
}

HRESULT CKQImagePullerWithCache::RemoveImage(REFIID riid, void** out)
{
    // Only the converted image is dropped here; m_pCachedData stays, and GetImage can convert it
    // again.
    SafeRelease(m_pCachedImage);
    return CKQGraphPuller::RemoveImage(riid, out);
}

HRESULT CKQImagePullerWithCache::ReleaseData()
{
    SafeRelease(m_pCachedImage);
    SafeRelease(m_pCachedData);
    return CKQGraphPuller::ReleaseData();
}

// ---- CKQAsyncGraphPuller ----

CKQAsyncGraphPuller::CKQAsyncGraphPuller() = default;

CKQAsyncGraphPuller::~CKQAsyncGraphPuller()
{
    // Interrupt also unregisters the event from the framework, which has to happen before the
    // handle is closed.
    Interrupt();
    SetPort(m_request, nullptr);
    if (m_request.hEvent)
        CloseHandle(m_request.hEvent);
    SafeRelease(m_pImagePuller);
    SafeRelease(m_pFramework);
    SafeRelease(m_pData);
}

STDMETHODIMP CKQAsyncGraphPuller::QueryInterface(REFIID riid, void** out)
{
    return QuerySelf(this, riid, out);
}

HRESULT CKQAsyncGraphPuller::SetOutputPort(IUnknown* port)
{
    // The request must not change under a running pull. Callers interrupt first, or wait for
    // Notify.
    if (IsPulling())
        return KQ_E_GRAPH_BUSY;
    return SetPort(m_request, port);
}

HRESULT CKQAsyncGraphPuller::SetRequestParameters(const tagKQGRAPHIMAGEPARAM* param)
{
    if (!param)
        return E_POINTER;
    if (IsPulling())
        return KQ_E_GRAPH_BUSY;
    m_request.param = *param;
    return S_OK;
}

HRESULT CKQAsyncGraphPuller::SetFinalFormat(REFGUID format)
{
    m_request.idFinalFormat = format;
    return S_OK;
}

void CKQAsyncGraphPuller::RemoveNotifySink()
{
    // Tests the members directly instead of going through Service or EventOf, so clean-up never
    // creates a framework or an event just to unregister it.
    if (m_pFramework && m_request.hEvent)
        m_pFramework->SetHandleNotifySink(m_request.hEvent, nullptr);
}

HRESULT CKQAsyncGraphPuller::Execute(ULONG flags)
{
    if (!m_request.pSource)
        return E_POINTER;
    if (IsPulling()) {
        // Unlike CKQGraphPuller, which always replaces a running pull, this class does so only
        // when KQGP_INTERRUPT is given.
        if (!(flags & KQGP_INTERRUPT))
            return KQ_E_GRAPH_BUSY;
        Interrupt();
    }
    // A cancelled or earlier pull may have left the event signalled, and that signal would be
    // taken for the new pull's.
    ResetEvent(EventOf(m_request));
    SetCommonFlags(m_request, flags);
    // Registered before the start, so that a pull which finishes at once still reaches Notify. A
    // failed start takes the registration back below.
    if (auto* framework = Service(m_pFramework, CLSID_KQFramework, corbel_host::IID_IKqFramework))
        framework->SetHandleNotifySink(m_request.hEvent, static_cast<IUnknown*>(this));
    IKQImagePuller* puller = Service(m_pImagePuller, CLSID_KQImagePuller, IID_IKQImagePuller);
    HRESULT hr = E_FAIL;
    ULONG handle = 0;
    if (puller)
        hr = puller->StartPull(&m_request, &handle);
    if (FAILED(hr))
        RemoveNotifySink();
    else
        m_handle = handle;
    return hr;
}

STDMETHODIMP CKQAsyncGraphPuller::Notify(void*)
{
    if (IsPulling()) {
        IUnknown* data = nullptr;
        HRESULT hr = m_pImagePuller->GetPullResult(m_handle, IID_IUnknown, &data, 0);
        if (hr != E_INVALIDARG) {
            SafeRelease(m_pData);
            m_pData = data;
            m_hrPull = hr;
            m_handle = 0;
            OnPulledImage();
        }
    }
    RemoveNotifySink();
    return S_OK;
}

HRESULT CKQAsyncGraphPuller::Interrupt()
{
    HRESULT hr = S_OK;
    if (IsPulling()) {
        hr = m_pImagePuller->CancelPull(m_handle);
        m_handle = 0;
    }
    // Done even when no pull is running, so the destructor can rely on Interrupt to remove the
    // registration.
    RemoveNotifySink();
    return hr;
}

HRESULT CKQAsyncGraphPuller::ReleaseData()
{
    Interrupt();
    SafeRelease(m_pData);
    m_hrPull = S_FALSE;
    return S_OK;
}

HRESULT CKQAsyncGraphPuller::GetData(REFIID riid, void** out)
{
    return DataOf(m_pData, m_hrPull, riid, out);
}

HRESULT CKQAsyncGraphPuller::GetImage(REFIID riid, void** out)
{
    return ImageOf(m_pData, m_hrPull, riid, out);
}

HRESULT CKQAsyncGraphPuller::RemoveImage(REFIID riid, void** out)
{
    HRESULT hr = GetImage(riid, out);
    SafeRelease(m_pData);
    return hr;
}
