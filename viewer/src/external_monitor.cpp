/*
 * Renders a viewer's layers into images for a monitor output, on a worker thread paced by a timer.
 * Start opens the output and the worker, SetSource chooses the viewer, and RequestFrame arms the
 * timer whose expiry makes the worker call RenderFrame. The monitor is itself the surface that the
 * layers draw to: the outermost BeginRender fetches an image from the output, and the matching
 * EndRender shows it. One recursive lock guards the output, the source and the shared request
 * record, and is held for a whole frame. Stop must end the worker before the output and source are
 * released.
 */
#include <glaver/box_list.h>
#include <glaver/external_monitor.h>
#include <glaver/viewer_handler.h>
#include <glaver/viewer.h>

#include <corbel/content.h>
#include <corbel/generic_objects.h>
#include <corbel/graph_connections.h>
#include <corbel/running_mode.h>
#include <kestral/threads.h>
#include <kestral/time_value.h>
#include <oskel/oskel.h>
#include <pendra/component.h>

#include <cmath>

// Gives nine tenths of a frame as a relative timer delay, which Windows expects as a negative
// count of 100-nanosecond units. At 0.04 seconds, 40 ms less 4 is 36 ms, so the result is -360000.
// Zero, negative, NaN and lengths of a second or more keep the current value.
LONGLONG VWMonitorDueTime(double frameSeconds, LONGLONG current)
{
    if (!(frameSeconds < 1.0) || frameSeconds <= 0)
        return current;
    const LONGLONG ms = static_cast<LONGLONG>(frameSeconds * 1000);
    return -(ms - ms / 10) * 10000;
}

CVWExternalMonitor::CVWExternalMonitor()
{
    InitializeCriticalSection(&m_lock);
    // An auto-reset timer wakes the worker once per expiry. The stop event is manual-reset and
    // stays set until Start resets it.
    m_timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_request.size = VW_SIZE_KQIMAGESURFACE;
    m_request.kind = VWKIND_KQIMAGESURFACE;
    m_request.written = 1;
}

CVWExternalMonitor::~CVWExternalMonitor()
{
    // The worker uses the lock, the timer and the event, so it has to be gone before they are
    // destroyed.
    Stop();
    if (m_timer)
        CloseHandle(m_timer);
    if (m_stop)
        CloseHandle(m_stop);
    if (m_request.image)
        m_request.image->Release();
    DeleteCriticalSection(&m_lock);
}

STDMETHODIMP CVWExternalMonitor::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IViewerSurface)
        return E_NOINTERFACE;
    *out = static_cast<IViewerSurface*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CVWExternalMonitor::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CVWExternalMonitor::Release()
{
    // The monitor lives inside its owner: the count never deletes it.
    return static_cast<ULONG>(InterlockedDecrement(&m_cRef));
}

STDMETHODIMP CVWExternalMonitor::GetViewport(tagVWVIEWPORT* out)
{
    if (!out)
        return E_POINTER;
    EnterCriticalSection(&m_lock);
    *out = m_request.viewport;
    LeaveCriticalSection(&m_lock);
    return S_OK;
}

// Reports the whole user box as one region, so every frame asks for the full picture. The caller
// receives the list's reference.
STDMETHODIMP CVWExternalMonitor::GetRegion(IEnumVWBOX2D** out)
{
    if (!out)
        return E_POINTER;
    CListVWBOX2D* list = nullptr;
    const HRESULT hr = CListVWBOX2D::CreateInstance(&list);
    if (FAILED(hr))
        return hr;
    EnterCriticalSection(&m_lock);
    const tagVWBOX2D box = m_request.viewport.userBox;
    LeaveCriticalSection(&m_lock);
    list->Union(&box);
    *out = list;
    return S_OK;
}

// The outermost call obtains a new image from the output; nested calls get the record as the last
// EndRender left it. The lock is held only for the call itself, while m_nesting keeps the bracket
// open. Without an output the result is E_POINTER, and an image with no pixels gives E_ABORT.
STDMETHODIMP CVWExternalMonitor::BeginRender(tagVWSURFACEREQUEST* request, DWORD)
{
    if (!request)
        return E_POINTER;
    if (request->kind != VWKIND_KQIMAGESURFACE)
        return E_NOTIMPL;
    EnterCriticalSection(&m_lock);
    if (m_nesting == 0) {
        IUnknown* given = nullptr;
        HRESULT hr = m_output ? m_output->GetImage(&given, 1) : E_POINTER;
        IKQImage* image = nullptr;
        if (SUCCEEDED(hr) && given) {
            // If the object is no image, the pointer stays null and the test below reports E_FAIL.
            given->QueryInterface(IID_IKQImage, reinterpret_cast<void**>(&image));
            given->Release();
        }
        if (FAILED(hr) || !image) {
            LeaveCriticalSection(&m_lock);
            return FAILED(hr) ? hr : E_FAIL;
        }
        LONG w = 0, h = 0;
        image->GetSize(&w, &h);
        if (w == 0 || h == 0) {
            image->Release();
            LeaveCriticalSection(&m_lock);
            return E_ABORT;
        }
        if (m_request.image)
            m_request.image->Release();
        m_request.image = image;
        m_request.viewport.cxPixels = w;
        m_request.viewport.cyPixels = h;
        image->SetAspect(m_request.viewport.frameBox.size.cx, m_request.viewport.frameBox.size.cy);
        m_request.written = 1;
        m_request.overwritable = 0;
        m_request.hasContent = 1;
        m_request.surfaceFlag = 0;
        // Remembered so that EndRender can convert back if a drawer hands in an image of another
        // format.
        image->GetFormat(&m_targetFormat);
    }
    if (!m_request.image) {
        LeaveCriticalSection(&m_lock);
        return E_FAIL;
    }
    // The drawer gets its own reference to the image of the bracket.
    *static_cast<tagVWKQIMAGESURFACE*>(request) = m_request;
    // Without this reference, the release in EndRender would free an image still in use.
    m_request.image->AddRef();
    ++m_nesting;
    LeaveCriticalSection(&m_lock);
    return S_OK;
}

// Takes over the image reference in the request and clears it there, so the caller must not
// release it again. When the outermost bracket closes, the image in that closing request goes to
// the output and the record is left without one.
STDMETHODIMP CVWExternalMonitor::EndRender(tagVWSURFACEREQUEST* request)
{
    if (!request)
        return E_POINTER;
    EnterCriticalSection(&m_lock);
    auto* record = static_cast<tagVWKQIMAGESURFACE*>(request);
    // The drawer may have put another image there; its reference comes back with it.
    IKQImage* previous = m_request.image;
    m_request = *record;
    record->image = nullptr;
    if (previous)
        previous->Release();
    if (m_nesting > 0)
        --m_nesting;
    if (m_nesting == 0 && m_request.image) {
        IKQImage* image = m_request.image;
        m_request.image = nullptr;
        GUID format = GUID_NULL;
        image->GetFormat(&format);
        // If the conversion fails, the image is shown in the format it has.
        if (format != m_targetFormat) {
            IKQImage* converted = nullptr;
            if (SUCCEEDED(qbILConvertImage(image, IID_IKQImage, reinterpret_cast<void**>(&converted), m_targetFormat,
                                           0xFFFFFFFF, 15)) &&
                converted) {
                image->Release();
                image = converted;
            }
        }
        if (m_output && m_output->Query() == 0)
            m_output->Show(image);
        image->Release();
    }
    LeaveCriticalSection(&m_lock);
    return S_OK;
}

// Does nothing, with S_OK, in server mode or when an output is already open. The lock is held
// throughout, so a worker that wakes early cannot render before the viewport is set up.
HRESULT CVWExternalMonitor::Start(IUnknown* argument)
{
    EnterCriticalSection(&m_lock);
    HRESULT hr = S_OK;
    if (KQRunningInServerMode() || m_output) {
        LeaveCriticalSection(&m_lock);
        return S_OK;
    }
    IKQMonitorOutput* output = nullptr;
    if (FAILED(KQQueryGenericObject(CLSID_KQViewerServices, IID_IKQMonitorOutput, reinterpret_cast<void**>(&output))) ||
        !output) {
        LeaveCriticalSection(&m_lock);
        return E_POINTER;
    }
    // The event is still set after an earlier Stop, and a new worker would leave at its first
    // wait.
    ResetEvent(m_stop);
    HANDLE thread = KQCreateThread(&CVWExternalMonitor::Worker, this, static_cast<KQThreadSize>(2), -2,
                                   static_cast<DWORD_PTR>(-1));
    if (!thread) {
        output->Release();
        LeaveCriticalSection(&m_lock);
        return E_UNEXPECTED;
    }
    m_output = output;
    hr = m_output->Open(argument);
    if (FAILED(hr)) {
        m_output->Release();
        m_output = nullptr;
    }
    m_request.viewport.size = VW_SIZE_VIEWPORT;
    m_request.viewport.kind = VWKIND_VIEWPORT;
    VARIANT x, y;
    VariantInit(&x);
    VariantInit(&y);
    // Unless both sizes can be read as numbers, the frame box keeps its previous size.
    if (SUCCEEDED(KQContentGetProperty(L"Project Frame World Size (X)", &x)) &&
        SUCCEEDED(KQContentGetProperty(L"Project Frame World Size (Y)", &y)) &&
        SUCCEEDED(VariantChangeType(&x, &x, 0, VT_R8)) && SUCCEEDED(VariantChangeType(&y, &y, 0, VT_R8)))
        m_request.viewport.frameBox.size = {x.dblVal, y.dblVal};
    VariantClear(&x);
    VariantClear(&y);
    m_request.viewport.userBox = m_request.viewport.frameBox;
    m_nesting = 0;
    InterlockedExchangePointer(const_cast<void**>(reinterpret_cast<void* volatile*>(&m_thread)), thread);
    LeaveCriticalSection(&m_lock);
    return hr;
}

// Must not be called on the worker or by a thread already holding m_lock, as the wait below would
// never end. The source is released too, so SetSource is needed again after a restart.
HRESULT CVWExternalMonitor::Stop()
{
    // The worker may be rendering under the lock: the handle is taken under
    // the lock, which is left before waiting for the worker to end.
    EnterCriticalSection(&m_lock);
    HANDLE thread = static_cast<HANDLE>(
        InterlockedExchangePointer(const_cast<void**>(reinterpret_cast<void* volatile*>(&m_thread)), nullptr));
    LeaveCriticalSection(&m_lock);
    if (thread) {
        SetEvent(m_stop);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    EnterCriticalSection(&m_lock);
    if (m_output) {
        m_output->Close();
        m_output->Release();
        m_output = nullptr;
    }
    if (m_source) {
        m_source->Release();
        m_source = nullptr;
    }
    LeaveCriticalSection(&m_lock);
    return S_OK;
}

HRESULT CVWExternalMonitor::SetSource(IUnknown* viewer)
{
    EnterCriticalSection(&m_lock);
    if (KQIsSameObject(viewer, m_source) != S_OK) {
        // The new viewer is referenced before the old one is released. A null viewer just clears
        // the source and requests no frame.
        if (viewer)
            viewer->AddRef();
        if (m_source)
            m_source->Release();
        m_source = viewer;
        if (m_source) {
            VARIANT rate;
            VariantInit(&rate);
            if (SUCCEEDED(KQContentGetProperty(L"Project Frame Rate", &rate)) &&
                SUCCEEDED(VariantChangeType(&rate, &rate, 0, VT_I4))) {
                // One frame at the project's rate, converted to seconds. If the rate cannot be
                // read, the previous delay stays.
                const CKQTime frame(static_cast<tagKQTIMEFORMAT>(rate.lVal), 1.0);
                m_dueTime = VWMonitorDueTime(frame.GetSeconds(), m_dueTime);
            }
            VariantClear(&rate);
            LeaveCriticalSection(&m_lock);
            RequestFrame();
            return S_OK;
        }
    }
    LeaveCriticalSection(&m_lock);
    return S_OK;
}

// Arms a one-shot timer. Setting it again while it runs restarts the delay, so a burst of requests
// leads to one frame after the last of them. Without a worker the call has no effect.
void CVWExternalMonitor::RequestFrame(LONG)
{
    if (!m_thread || !m_timer)
        return;
    LARGE_INTEGER due;
    due.QuadPart = m_dueTime;
    SetWaitableTimer(m_timer, &due, 0, nullptr, nullptr, FALSE);
}

// Returns S_FALSE when there is nothing to render to or from. The bracket opened here encloses
// those the layers open on this surface, so the output is shown once per frame and not once per
// layer.
HRESULT CVWExternalMonitor::RenderFrame()
{
    EnterCriticalSection(&m_lock);
    if (!m_output || !m_source) {
        LeaveCriticalSection(&m_lock);
        return S_FALSE;
    }
    platform::ComPtr<IViewer> viewer;
    platform::ComPtr<IKQLock> lock;
    if (FAILED(m_source->QueryInterface(IID_IViewer, viewer.put_void())) || !viewer ||
        FAILED(m_source->QueryInterface(IID_IKQLock, lock.put_void())) || !lock) {
        LeaveCriticalSection(&m_lock);
        return E_POINTER;
    }
    tagVWKQIMAGESURFACE request = m_request;
    request.image = nullptr;
    HRESULT hr = BeginRender(&request, 0);
    if (FAILED(hr)) {
        LeaveCriticalSection(&m_lock);
        return hr;
    }
    std::vector<IViewerLayer*> layers;
    // The layers are collected under the viewer's lock but drawn after it is released, so drawing
    // does not hold up the viewer. Each reference from GetLayer keeps its layer alive until it has
    // been drawn.
    lock->Lock();
    ULONG count = 0;
    viewer->GetLayerCount(&count);
    for (ULONG i = 0; i < count; ++i) {
        IViewerLayer* layer = nullptr;
        if (SUCCEEDED(viewer->GetLayer(i, IID_IViewerLayer, reinterpret_cast<void**>(&layer))) && layer) {
            if (layer->CanRenderToSurface(this) == S_OK)
                layers.push_back(layer);
            else
                layer->Release();
        }
    }
    lock->Unlock();
    for (IViewerLayer* layer : layers) {
        layer->Render(this, 255);
        layer->Release();
    }
    EndRender(&request);
    LeaveCriticalSection(&m_lock);
    return S_OK;
}

unsigned CVWExternalMonitor::Worker(void* self)
{
    auto* monitor = static_cast<CVWExternalMonitor*>(self);
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 0;
    // The stop event comes first because the wait reports the lowest signalled index: when both
    // are signalled, stopping wins over another frame. A failed wait ends the loop as well.
    const HANDLE waits[2] = {monitor->m_stop, monitor->m_timer};
    while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
        monitor->RenderFrame();
    CoUninitialize();
    return 0;
}
