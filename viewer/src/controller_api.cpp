// The exported context functions of the viewer controller.
#include <glaver/controller_api.h>

#include <glaver/layer.h>

#include <corbel/generic_objects.h>
#include <corbel/graph_connections.h>

#include <QWidget>

using platform::ComPtr;

namespace {

// As a LONG this is -1, the number under which GetViewer is asked for the main viewer.
constexpr ULONG kMainHandler = 0xFFFFFFFF;

// A query that succeeds but brings no object is turned into E_POINTER, so after success the
// callers can use the pointer without testing it.
HRESULT Controller(ComPtr<IViewerController2>& controller)
{
    const HRESULT hr = KQQueryGenericObject(CLSID_KQViewerController, IID_IViewerController2, controller.put_void());
    if (FAILED(hr))
        return hr;
    return controller ? S_OK : E_POINTER;
}

// Fields that have no parameter here, such as display and view, stay zero.
tagVWCONTROLLER Record(DWORD flags, IUnknown* content, IUnknown* focus, IUnknown* port, IUnknown* tool,
                       double timeOffset)
{
    tagVWCONTROLLER record{};
    record.flags = flags;
    record.content = content;
    record.focus = focus;
    record.port = port;
    record.tool = tool;
    record.timeOffset = timeOffset;
    return record;
}

HRESULT MainContexts(ComPtr<IViewerController>& main)
{
    // The returned code is dropped and the pointer alone decides, so every failure reaches the
    // callers as E_POINTER.
    VWGetMainHandler(IID_IViewerController, main.put_void());
    return main ? S_OK : E_POINTER;
}

} // namespace

extern "C" HRESULT VWGetMainHandler(REFIID riid, void** out)
{
    ComPtr<IViewerController2> controller;
    if (FAILED(Controller(controller)))
        return E_POINTER;
    return controller->GetViewer(static_cast<LONG>(kMainHandler), riid, out);
}

// Also called with context ids: the change and remove functions below pass theirs to find the
// viewer that holds the context.
extern "C" HRESULT VWControllerGetHandler(ULONG id, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    ComPtr<IViewerController2> controller;
    if (FAILED(Controller(controller)))
        return E_POINTER;
    return controller->GetViewer(static_cast<LONG>(id), riid, out);
}

extern "C" HRESULT VWControllerGetCurrentContext(tagVWCONTROLLER* out)
{
    ComPtr<IViewerController> main;
    if (FAILED(MainContexts(main)))
        return E_POINTER;
    return main->GetView(out);
}

// Goes straight to the main viewer; unlike VWControllerPushContext, it asks no node for a
// suggestion.
extern "C" HRESULT VWControllerSetContext(DWORD flags, IUnknown* content, IUnknown* focus, IUnknown* port,
                                          IUnknown* tool, double timeOffset, ULONG* id)
{
    ComPtr<IViewerController> main;
    if (FAILED(MainContexts(main)))
        return E_POINTER;
    const tagVWCONTROLLER record = Record(flags, content, focus, port, tool, timeOffset);
    return main->SetContext(&record, id);
}

extern "C" HRESULT VWControllerPushContextEx(DWORD flags, IUnknown* content, IUnknown* focus, IUnknown* port,
                                             IUnknown* tool, double timeOffset, REFGUID display, ULONG* id)
{
    ComPtr<IViewerController> main;
    if (FAILED(MainContexts(main)))
        return E_POINTER;
    tagVWCONTROLLER record = Record(flags, content, focus, port, tool, timeOffset);
    // The display is the one field Record does not take, so it is added before the push.
    record.display = display;
    return main->PushContext(&record, id);
}

extern "C" HRESULT VWControllerPushContext(DWORD flags, IUnknown* content, IUnknown* focus, IUnknown* port,
                                           IUnknown* tool, double timeOffset, ULONG* id)
{
    // The node that the focus (or the port's owner) stands for chooses the
    // viewer; the record keeps the arguments as given.
    ComPtr<IUnknown> node(focus);
    // The port is looked at only when there is no focus; with neither, the node stays null.
    if (!focus && port)
        KQGetNodeFromPort(port, IID_IUnknown, node.put());
    // The main viewer is the choice unless a suggested viewer is found and also tells its number.
    ULONG handlerId = kMainHandler;
    ComPtr<IViewerHandler> suggested;
    if (SUCCEEDED(KQNodeGetSuggestedViewer(node.get(), IID_IViewerHandler, suggested.put_void())) && suggested) {
        LONG number = 0;
        if (SUCCEEDED(suggested->GetViewerNumber(&number)))
            handlerId = static_cast<ULONG>(number);
    }
    ComPtr<IViewerController2> controller;
    if (FAILED(Controller(controller)))
        return E_POINTER;
    ComPtr<IViewerController> handler;
    controller->GetViewer(static_cast<LONG>(handlerId), IID_IViewerController, handler.put_void());
    // There is no second try with the main viewer: if the chosen number brings no handler, the
    // push fails.
    if (!handler)
        return E_POINTER;
    const tagVWCONTROLLER record = Record(flags, content, focus, port, tool, timeOffset);
    return handler->PushContext(&record, id);
}

// The id serves twice, first to find the viewer and then to name the context within it.
extern "C" HRESULT VWControllerChangeContext(ULONG id, DWORD flags, IUnknown* content, IUnknown* focus, IUnknown* port,
                                             IUnknown* tool, double timeOffset)
{
    ComPtr<IViewerController> handler;
    VWControllerGetHandler(id, IID_IViewerController, handler.put_void());
    if (!handler)
        return E_POINTER;
    // No view can be passed in and the record's stays zero, so the flag for it is cleared whatever
    // the caller set.
    const tagVWCONTROLLER record = Record(flags & ~VWCONTROLLER_VIEW, content, focus, port, tool, timeOffset);
    return handler->ChangeContext(id, &record);
}

extern "C" HRESULT VWControllerRemoveContext(ULONG id)
{
    ComPtr<IViewerController> handler;
    VWControllerGetHandler(id, IID_IViewerController, handler.put_void());
    if (!handler)
        return S_FALSE;
    return handler->RemoveContext(id);
}

extern "C" HRESULT VWControllerGiveFocus()
{
    ComPtr<IViewerController> main;
    if (FAILED(MainContexts(main)))
        return E_POINTER;
    tagVWCONTROLLER record{};
    const HRESULT hr = main->GetView(&record);
    // Without a view there is no window to start from, and the focus stays where it is.
    if (SUCCEEDED(hr) && record.view) {
        // The viewer's window sits in a frame inside its host: the host takes the focus.
        auto* window = static_cast<QWidget*>(vwGetWindow(record.view));
        // Each step up allows for a missing parent. The result is GetView's either way, so success
        // does not tell that the focus moved.
        QWidget* frame = window ? window->parentWidget() : nullptr;
        QWidget* host = frame ? frame->parentWidget() : nullptr;
        if (host)
            host->setFocus();
    }
    return hr;
}

extern "C" HRESULT VWControllerSetPreferredHwDisplay(REFGUID display)
{
    ComPtr<IViewerController2> controller;
    const HRESULT hr = Controller(controller);
    // The controller's own error code is passed on here, not replaced by E_POINTER as in most
    // functions above.
    if (FAILED(hr))
        return hr;
    return controller->SetPreferredHwDisplay(display);
}
