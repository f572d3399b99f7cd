/*
 * Fetches one frame of a graph node or port as an image through the image puller service. Execute
 * resolves the object to a source, fills a request with time span, size and format, and starts the
 * pull, whose cookie marks it as in flight. A synchronous pull waits on the event inside Execute,
 * while an asynchronous one leaves a notify sink on that event and finishes in Notify. Both ways
 * hand the result to Deliver, which converts it and calls OnPulledImage. One event, one cookie and
 * one final format are shared, so a new Execute first cancels a pull still in flight.
 */
#include <corbel/base_child.h>
#include <corbel/generic_objects.h>
#include <corbel/graph_connections.h>
#include <corbel/graph_puller_settings.h>
#include <corbel/image_graph_puller.h>
#include <corbel/node_queries.h>
#include <corbel/time_window.h>

#include <kestral/image_ids.h>
#include <kestral/pixel_format_ids.h>
#include <kestral/threads.h>
#include <platform/sync.h>

#include <cstring>

using platform::ComPtr;

CKQImageGraphPuller::CKQImageGraphPuller() : m_finalFormat(MFIF_RGBA_RAW_32)
{
}

CKQImageGraphPuller::~CKQImageGraphPuller()
{
    // Must come first: cancelling needs the puller, and taking the sink away needs the framework
    // and the open event handle. A sink left behind would point at a destroyed object.
    Interrupt();
    platform::SafeRelease(m_imagePuller);
    platform::SafeRelease(m_framework);
    if (m_event)
        CloseHandle(m_event);
}

HRESULT CKQImageGraphPuller::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != corbel_host::IID_IKQNTEventNotifySync)
        return E_NOINTERFACE;
    *out = static_cast<corbel_host::IKQNTEventNotifySync*>(this);
    AddRef();
    return S_OK;
}

// The pointer is borrowed: the object keeps the one reference and releases it in the destructor.
// After a failure the member stays null and the next call tries again.
IKQImagePuller* CKQImageGraphPuller::GetImagePuller()
{
    if (!m_imagePuller && (FAILED(KQQueryGenericObject(CLSID_KQImagePuller, IID_IKQImagePuller,
                                                       reinterpret_cast<void**>(&m_imagePuller)))))
        m_imagePuller = nullptr;
    return m_imagePuller;
}

HANDLE CKQImageGraphPuller::GetNTEvent()
{
    // Manual-reset and initially unsignalled, so a signal stays until ResetEvent is called, and
    // each new pull has to clear it.
    if (!m_event)
        m_event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    return m_event;
}

// Accepts a port, a node, or a child of a node, and returns a reference that the caller owns, or
// null. For a child its own start is added to offset; a port or node leaves offset alone.
IUnknown* CKQImageGraphPuller::GetPort(IUnknown* object, ULONG index, ULONG flags, double& offset)
{
    ComPtr<IKQMediaPort> port;
    if (FAILED(object->QueryInterface(IID_IKQMediaPort, port.put_void())) || !port) {
        ComPtr<IUnknown> node;
        if (SUCCEEDED(object->QueryInterface(IID_IKQMediaNode, node.put_void())) && node) {
        } else {
            ComPtr<IKQChild> child;
            if (SUCCEEDED(object->QueryInterface(IID_IKQChild, child.put_void())) && child &&
                child->GetParent(IID_IKQMediaNode, node.put()) == S_OK && node) {
                ComPtr<IKQTimeSpan> span;
                double start = 0.0;
                if (SUCCEEDED(object->QueryInterface(IID_IKQTimeSpan, span.put_void())) && span &&
                    SUCCEEDED(span->GetStart(&start)))
                    offset += start;
            }
        }
        if (!node)
            return nullptr;
        // The index counts among the inputs or among the outputs, as the flag says.
        const HRESULT hr =
            (flags & KQPULL_INPUT_PORT)
                ? KQGetInputFromNode(node.get(), index, IID_IKQMediaPort, reinterpret_cast<IUnknown**>(port.put()))
                : KQGetOutputFromNode(node.get(), index, IID_IKQMediaPort, reinterpret_cast<IUnknown**>(port.put()));
        if (FAILED(hr) || !port)
            return nullptr;
    }
    IUnknown* source = nullptr;
    // An interface that can be asked for data is preferred; a port that offers just IKQNotify is
    // returned as such and Execute looks further from there.
    if (FAILED(port->QueryInterface(IID_IKQRequestData, reinterpret_cast<void**>(&source))) || !source)
        port->QueryInterface(IID_IKQNotify, reinterpret_cast<void**>(&source));
    return source;
}

void CKQImageGraphPuller::InstallNotifySink(bool install)
{
    // The framework is fetched when a sink is first installed. Removal without one returns at
    // once, so Interrupt costs nothing before the first asynchronous pull.
    if (!m_framework && install &&
        FAILED(KQQueryGenericObject(CLSID_KQFramework, corbel_host::IID_IKqFramework,
                                    reinterpret_cast<void**>(&m_framework))))
        m_framework = nullptr;
    if (!m_framework)
        return;
    HANDLE event = GetNTEvent();
    // The event is cleared on removal but not on installing, since the pull may already have
    // signalled it by then.
    if (!install)
        ResetEvent(event);
    // Off the main thread the sink is left as it is. Execute refuses asynchronous pulls there, so
    // installing does not reach this test from another thread.
    if (KQIsMainThread())
        m_framework->SetHandleNotifySink(event,
                                         install ? static_cast<corbel_host::IKQNTEventNotifySync*>(this) : nullptr);
}

void CKQImageGraphPuller::Interrupt()
{
    if (m_cookie != 0) {
        if (m_imagePuller)
            m_imagePuller->CancelPull(m_cookie);
        m_cookie = 0;
    }
    InstallNotifySink(false);
}

// OnPulledImage runs for failures too, and then or after a failed conversion the image can be
// null. The reference is released on return, so a receiver that keeps the image has to take its
// own.
void CKQImageGraphPuller::Deliver(HRESULT result, IUnknown* object)
{
    IUnknown* image = nullptr;
    if (object)
        KQGetImageFromRTData(object, IID_IKQImage, m_finalFormat, reinterpret_cast<void**>(&image));
    OnPulledImage(result, image);
    platform::SafeRelease(image);
}

void CKQImageGraphPuller::OnPulledImage(HRESULT, IUnknown*)
{
}

HRESULT CKQImageGraphPuller::Notify(void*)
{
    // A signal with no pull in flight is stale, for example after a cancel, and just takes the
    // sink away.
    if (m_cookie == 0 || !m_imagePuller) {
        InstallNotifySink(false);
        return S_OK;
    }
    ComPtr<IUnknown> result;
    const HRESULT hr = m_imagePuller->GetPullResult(m_cookie, IID_IUnknown, result.put(), 0);
    if (hr == E_INVALIDARG)
        return S_OK; // not finished yet
    // Sink and cookie are cleared before the delivery, so that OnPulledImage can start the next
    // pull. Clearing them afterwards would cut that new pull off.
    InstallNotifySink(false);
    m_cookie = 0;
    Deliver(hr, result.get());
    return S_OK;
}

HRESULT CKQImageGraphPuller::Execute(IUnknown* object, ULONG portIndex, double time, ULONG flags, LONG width,
                                     LONG height, GUID finalFormat)
{
    const bool synchronous = (flags & KQPULL_SYNCHRONOUS) != 0;
    // An asynchronous pull depends on the notify sink, which is set on the main thread alone.
    if (!KQIsMainThread() && !synchronous)
        return E_UNEXPECTED;
    // One pull at a time: an earlier one still in flight would lose its
    // result to this one's cookie.
    if (m_cookie != 0)
        Interrupt();
    IKQImagePuller* puller = GetImagePuller();
    if (!puller)
        return E_FAIL;

    tagKQIMAGEPULLREQUEST request{};
    double offset = 0.0;
    ComPtr<IUnknown> source;
    if (object)
        source.attach(GetPort(object, portIndex, flags, offset));
    if (!source)
        return E_POINTER;

    // The request-data interface to call: a notify-only port asks its first connection.
    ComPtr<IKQRequestData> requestData;
    ComPtr<IKQNotify> notify;
    if (SUCCEEDED(source->QueryInterface(IID_IKQNotify, notify.put_void())) && notify) {
        ComPtr<IKQMediaPort> port;
        ComPtr<IEnumUnknown> connections;
        ComPtr<IUnknown> connection;
        if (SUCCEEDED(source->QueryInterface(IID_IKQMediaPort, port.put_void())) && port &&
            SUCCEEDED(port->EnumConnections(connections.put())) && connections) {
            connections->Reset();
            // Just the first connection is asked, even if the port has several.
            if (connections->Next(1, connection.put(), nullptr) == S_OK && connection)
                connection->QueryInterface(IID_IKQRequestData, requestData.put_void());
        }
        // An unconnected port falls back on the hierarchy: the object's parent must itself be a
        // child of something that offers IKQRequestSource. The interface obtained there replaces
        // source, and so also becomes request.pSource.
        if (!connection) {
            ComPtr<IKQChild> child;
            ComPtr<IUnknown> parent;
            ComPtr<IUnknown> grandParent;
            ComPtr<IKQChild> parentChild;
            if (SUCCEEDED(object->QueryInterface(IID_IKQChild, child.put_void())) && child &&
                child->GetParent(IID_IKQChild, parent.put()) == S_OK && parent &&
                SUCCEEDED(parent->QueryInterface(IID_IKQChild, parentChild.put_void())) && parentChild &&
                parentChild->GetParent(IID_IKQRequestSource, grandParent.put()) == S_OK && grandParent) {
                ComPtr<IKQRequestSource> requestSource;
                ComPtr<IUnknown> replacement;
                if (SUCCEEDED(grandParent->QueryInterface(IID_IKQRequestSource, requestSource.put_void())) &&
                    SUCCEEDED(requestSource->GetRequestInterface(1, IID_IKQRequestData, replacement.put_void())) &&
                    replacement)
                    source = replacement;
            }
        }
    }
    // Reached without a usable connection, or with a connection that cannot be asked for data; the
    // source itself is then tried.
    if (!requestData)
        source->QueryInterface(IID_IKQRequestData, requestData.put_void());
    ComPtr<IKQContent> content;
    KQGetContentFromNode(object, IID_IKQContent, content.put_void());
    if (!requestData || !content)
        return E_POINTER;

    if (flags & KQPULL_ADD_NODE_START) {
        ComPtr<IKQMediaPort> port;
        ComPtr<IKQTimeSpan> node;
        double start = 0.0;
        // This start adds to one that GetPort may have added: a child at 2 in a node at 5 gives an
        // offset of 7.
        if (SUCCEEDED(source->QueryInterface(IID_IKQMediaPort, port.put_void())) && port &&
            SUCCEEDED(port->GetNode(IID_IKQTimeSpan, node.put_void())) && node && SUCCEEDED(node->GetStart(&start)))
            offset += start;
    }

    HANDLE event = GetNTEvent();
    if (!event)
        return E_OUTOFMEMORY;
    // A signal left from an earlier pull would end the wait below before this pull has a result.
    ResetEvent(event);
    request.pSource = source.get();
    request.hEvent = event;
    if (!synchronous && !(flags & KQPULL_NO_PREFETCH))
        request.dwFlags |= 0x2;
    if (flags & KQPULL_REQUEST_FLAG_40)
        request.dwFlags |= 0x40;

    CKQGraphPullerSettings settings(content.get());

    // One frame of the project rate, from the offset plus the time.
    CKQTimeSpan span(settings.GetFrameRate(), 0.0, 0.0, 1.0);
    span.SetStart(CKQTime(offset));
    if (flags & KQPULL_TIME_IN_FRAMES)
        span.SetStart(span.GetStart() + time);
    else
        span.SetStart(span.GetStart() + CKQTime(time));
    // The start goes down to a whole frame, 62.5 to 62, and the length is set to exactly one frame
    // again.
    span.SetStart(span.GetStart().Floor());
    span.SetDuration(1.0);

    settings.GetImageParams(request.param);
    // Written after GetImageParams, so the computed span stands whatever that call put there.
    request.param.tsSpan = static_cast<tagKQTIMESPAN>(span);

    KQCoordConverter converter(content.get());
    float worldWidth = static_cast<float>(settings.GetFrameWorldSizeX());
    float worldHeight = static_cast<float>(settings.GetFrameWorldSizeY());
    float worldX = 0.0f;
    float worldY = 0.0f;

    if (flags & KQPULL_SOURCE_BOUNDS) {
        // A copy carries the bounds query, so its request id does not leak into the real request.
        // If the query fails, the full frame size at position 0, 0 stands.
        tagKQGRAPHIMAGEPARAM bounds = request.param;
        bounds.idRequest = KQGRAPHREQUEST_BOUNDS;
        bounds.dwImageFlags = 0;
        tagKQGRAPHDATA data{};
        data.cbSize = KQGRAPHDATA_SIZE;
        if (requestData->RequestData(source.get(), &bounds, &data) == S_OK && data.pUnkResult) {
            ComPtr<IKQBounds> answer;
            if (SUCCEEDED(data.pUnkResult->QueryInterface(IID_IKQBounds, answer.put_void())) && answer) {
                answer->GetSize(&worldWidth, &worldHeight);
                answer->GetPos(&worldX, &worldY);
            }
        }
        platform::SafeRelease(data.pUnkResult);
        request.param.dwImageFlags = 0;
    } else {
        request.param.dwImageFlags = 8;
    }
    requestData.reset();

    // A wanted size gives pixels per world unit: 960 pixels for a world width of 1920 is a factor
    // of 0.5. Both sizes must be positive; otherwise the working factors are used on request, or
    // else the converter keeps what the content gave it.
    if (width > 0 && height > 0)
        converter.Init(width / static_cast<double>(worldWidth), height / static_cast<double>(worldHeight));
    else if (flags & KQPULL_WORKING_FACTORS)
        converter.Init(settings.GetWorkingW2FFactorX(), settings.GetWorkingW2FFactorY());

    double x = 0, y = 0, w = 0, h = 0;
    // The request takes the snapped world rectangle, not the original one, so that it matches the
    // raster size returned by the same call.
    converter.SnapRegionOnPixels(worldX, worldY, worldWidth, worldHeight, &x, &y, &w, &h, &request.param.lRasterWidth,
                                 &request.param.lRasterHeight);
    request.param.fWorldWidth = static_cast<float>(w);
    request.param.fWorldHeight = static_cast<float>(h);
    request.param.fWorldX = static_cast<float>(x);
    request.param.fWorldY = static_cast<float>(y);

    m_finalFormat = finalFormat;
    request.idFinalFormat = finalFormat;
    HRESULT hr = puller->StartPull(&request, &m_cookie);
    if (FAILED(hr)) {
        // No pull is running, so nothing may be left for Interrupt to cancel or Notify to collect.
        m_cookie = 0;
        return hr;
    }

    if (synchronous) {
        const DWORD wait = WaitForSingleObject(event, m_syncTimeout);
        if (wait == WAIT_TIMEOUT) {
            // The service did not answer in time: the pull is given up.
            puller->CancelPull(m_cookie);
            m_cookie = 0;
            hr = E_ABORT;
        } else if (wait != WAIT_OBJECT_0) {
            // The cookie stays set, so the next Execute, Interrupt or the destructor cancels this
            // pull.
            hr = E_FAIL;
        } else {
            ComPtr<IUnknown> result;
            const HRESULT pulled = puller->GetPullResult(m_cookie, IID_IUnknown, result.put(), 0);
            if (pulled != E_INVALIDARG) {
                m_cookie = 0;
                // OnPulledImage therefore runs before Execute returns, on the calling thread. A
                // failed pull is delivered as well as returned.
                Deliver(pulled, result.get());
            }
            if (FAILED(pulled))
                hr = pulled;
        }
        ResetEvent(event);
    } else {
        // Set after the start because it needs a valid cookie. A signal raised in between is not
        // lost, as the event stays set until it is reset.
        InstallNotifySink(true);
    }
    return hr;
}
