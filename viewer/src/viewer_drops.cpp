/*
 * Turns drag-and-drop calls on a viewer into event records and offers them to the viewer's layers.
 * Enter, over and drop go from the top layer down and stop at the first that answers S_OK, while a
 * leave reaches every layer. Each call builds a fresh record and a fresh list of layers, so no
 * drag state is kept here between calls.
 */
#include <glaver/layer.h>
#include <glaver/viewer_drops.h>

#include <vector>

namespace {

tagVWDROPEVENT DropRecord(CKQViewer& viewer, REFGUID kind, const QMimeData* data, DWORD keyState, const POINT* point)
{
    tagVWDROPEVENT event{};
    VWInitEvent(&event, sizeof(tagVWDROPEVENT), kind);
    event.windowToWorld = viewer.WindowToWorld();
    event.worldToWindow = viewer.WorldToWindow();
    // A leave passes no point, so its key state, points and data stay zero.
    if (point) {
        event.keyState = keyState;
        event.windowPoint = *point;
        event.worldPoint = viewer.WindowToWorldPoint(*point).Record();
        event.mimeData = data;
    }
    return event;
}

// The layers, bottom first, with a reference each; events go out with no lock held.
std::vector<IViewerLayer*> DropLayers(CKQViewer& viewer)
{
    std::vector<IViewerLayer*> layers;
    ULONG count = 0;
    viewer.GetLayerCount(&count);
    for (ULONG i = 0; i < count; ++i) {
        IViewerLayer* layer = nullptr;
        // The pointer comes with a reference that the caller of DropLayers must release; a layer
        // that fails or comes back null is skipped.
        if (SUCCEEDED(viewer.GetLayer(i, IID_IViewerLayer, reinterpret_cast<void**>(&layer))) && layer)
            layers.push_back(layer);
    }
    return layers;
}

// Offers the event from the top down; true when a layer took it.
bool OfferTopDown(CKQViewer& viewer, tagVWDROPEVENT& event)
{
    std::vector<IViewerLayer*> layers = DropLayers(viewer);
    bool taken = false;
    for (auto it = layers.rbegin(); it != layers.rend(); ++it)
        if (!taken && (*it)->DropEvent(&event) == S_OK)
            taken = true;
    // All gathered layers are released, also those below the taker that never saw the event.
    for (IViewerLayer* layer : layers)
        layer->Release();
    return taken;
}

DWORD DragStep(CKQViewer& viewer, REFGUID kind, const QMimeData* data, DWORD keyState, const POINT& point)
{
    tagVWDROPEVENT event = DropRecord(viewer, kind, data, keyState, &point);
    // An effect that a layer wrote without answering S_OK is dropped.
    return OfferTopDown(viewer, event) ? event.effect : VWDROPEFFECT_NONE;
}

} // namespace

DWORD VWViewerDragEnter(CKQViewer& viewer, const QMimeData* data, DWORD keyState, const POINT& point)
{
    return DragStep(viewer, VWEVENT_DRAGENTER, data, keyState, point);
}

DWORD VWViewerDragOver(CKQViewer& viewer, const QMimeData* data, DWORD keyState, const POINT& point)
{
    return DragStep(viewer, VWEVENT_DRAGOVER, data, keyState, point);
}

HRESULT VWViewerDragLeave(CKQViewer& viewer)
{
    tagVWDROPEVENT event = DropRecord(viewer, VWEVENT_DRAGLEAVE, nullptr, 0, nullptr);
    std::vector<IViewerLayer*> layers = DropLayers(viewer);
    HRESULT answer = S_OK;
    for (auto it = layers.rbegin(); it != layers.rend(); ++it)
        answer = (*it)->DropEvent(&event);
    for (IViewerLayer* layer : layers)
        layer->Release();
    // Each layer overwrote the answer, so the result is the bottom layer's; with no layers it is
    // 0.
    return layers.empty() ? 0 : answer;
}

BOOL VWViewerDrop(CKQViewer& viewer, const QMimeData* data, DWORD effect, const POINT& point)
{
    tagVWDROPEVENT event = DropRecord(viewer, VWEVENT_DROP, data, 0, &point);
    event.effect = effect;
    return OfferTopDown(viewer, event) ? TRUE : FALSE;
}

DWORD VWViewerDragScroll(CKQViewer&, DWORD, const POINT&)
{
    return 0;
}
