/*
 * Answers questions about a graph node by walking its links: up the owner chain through IKQChild,
 * out through output ports to what is connected, or into a nested graph by sending a request. The
 * upward loops show each object to a CKQOwnerChainGuard and return E_UNEXPECTED when it refuses
 * one. ClimbFor does the walking for KQFindParentNodeSupporting, which in turn lets the viewer
 * functions find a node's timeline content and compare it with what each viewer shows. Nothing is
 * kept between calls, so an answer holds only for the graph as it was during the call.
 */
#include "corbel/node_queries.h"

#include "corbel/generic_objects.h"
#include "corbel/pixel_formats.h"
#include "corbel/property_container.h"
#include "owner_chain.h"

#include <kestral/pixel_format.h>
#include <kestral/pixel_format_association.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <platform/persist_stream.h>

using platform::ComPtr;

namespace {

// Sends a KQREQUEST_SELF request over the huge span through `port`; the
// object that answered, or null.
HRESULT AskSelf(IKQRequestData* port, IUnknown* requester, ComPtr<IUnknown>& answer)
{
    tagKQGRAPHPARAM param;
    KQGraphParamInit(&param, CKQTimeSpan::Huge);
    param.idRequest = KQREQUEST_SELF;
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    HRESULT hr = port->RequestData(requester, &param, &data);
    // Passing false makes the ComPtr take over the reference delivered in pUnkResult without
    // adding another. This is done whatever hr says, so an object that arrives with a failure code
    // is still released.
    answer = ComPtr<IUnknown>(data.pUnkResult, false);
    return hr;
}

// Climbs from `start`: S_OK with `out` set by the first object answering
// riid; S_FALSE with `top` the last object when the chain ends.
HRESULT ClimbFor(IUnknown* start, REFIID riid, void** out, ComPtr<IUnknown>& top)
{
    CKQOwnerChainGuard guard;
    ComPtr<IUnknown> current(start);
    for (;;) {
        // This is the one exit that does not depend on how the objects answer, so it has to stay
        // ahead of the calls on `current`.
        if (!guard.Pass(current.get()))
            return E_UNEXPECTED;
        // The start object is tested before its owner, so a node that supports riid is its own
        // answer. E_NOINTERFACE moves the climb on, while any other failure ends it.
        HRESULT hr = current->QueryInterface(riid, out);
        if (hr == S_OK)
            return S_OK;
        if (FAILED(hr) && hr != E_NOINTERFACE)
            return hr;
        ComPtr<IUnknown> owner;
        hr = KQNodeGetOwner(current.get(), IID_IUnknown, owner.put());
        // KQNodeGetOwner gives E_NOINTERFACE for an object without IKQChild. That is a normal end
        // of the chain: `owner` stays null and the object becomes `top`.
        if (FAILED(hr) && hr != E_NOINTERFACE)
            return hr;
        if (!owner) {
            top = current;
            return S_FALSE;
        }
        current = owner;
    }
}

} // namespace

// ---- Ownership -------------------------------------------------------------------

HRESULT KQNodeSetOwner(IUnknown* node, IUnknown* owner)
{
    // Only `node` is checked. The owner goes to SetParent as given, null included.
    if (!node)
        return E_POINTER;
    ComPtr<IKQChild> child;
    if (FAILED(node->QueryInterface(IID_IKQChild, child.put_void())))
        return E_NOINTERFACE;
    return child->SetParent(owner);
}

// Takes one step up the chain and returns the parent as riid. E_NOINTERFACE may mean that the node
// has no IKQChild or that GetParent could not supply riid, so a caller that must tell the two
// apart has to query IKQChild itself.
HRESULT KQNodeGetOwner(IUnknown* node, REFIID riid, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!node)
        return E_POINTER;
    ComPtr<IKQChild> child;
    if (FAILED(node->QueryInterface(IID_IKQChild, child.put_void())))
        return E_NOINTERFACE;
    return child->GetParent(riid, out);
}

// Finds the nearest object, from the node itself upwards, that supports riid. When the first chain
// ends without a match, the search makes one hop into the nested graph at its top and climbs once
// more from the node found there.
HRESULT KQFindParentNodeSupporting(IUnknown* node, REFIID riid, void** out)
{
    if (!node || !out)
        return E_POINTER;
    *out = nullptr;
    ComPtr<IUnknown> top;
    HRESULT hr = ClimbFor(node, riid, out, top);
    // S_FALSE means that the chain ran out and `top` is set. S_OK and real failures are already
    // final.
    if (hr != S_FALSE)
        return hr;
    ComPtr<IUnknown> content;
    // The content object itself is not used. A top without content simply ends the search here.
    if (FAILED(KQGetContentFromNode(top.get(), IID_IUnknown, content.put_void())) || !content)
        return E_FAIL;
    // A nested graph's top: continue from the node inside that produces it.
    ComPtr<IKQNestedGraph> nested;
    ComPtr<IUnknown> port;
    // The port is requested as IKQRequestData but held as IUnknown, and the cast in the AskSelf
    // call below relies on that. Asking for another interface here would make the cast wrong.
    if (FAILED(top->QueryInterface(IID_IKQNestedGraph, nested.put_void())) ||
        KQGetOutputFromNode(top.get(), 0, IID_IKQRequestData, port.put()) != S_OK)
        return E_FAIL;
    ComPtr<IUnknown> inner;
    if (AskSelf(static_cast<IKQRequestData*>(port.get()), node, inner) != S_OK || !inner)
        return E_FAIL;
    ComPtr<IUnknown> innerTop;
    hr = ClimbFor(inner.get(), riid, out, innerTop);
    // ClimbFor's S_FALSE must not leak out, because callers test with FAILED and would take it for
    // a hit with a null `out`.
    return hr == S_FALSE ? E_FAIL : hr;
}

// Asks output port 0 of the node, then of each parent in turn, which object stands behind it, and
// returns the first one named. S_FALSE with a null `out` means the chain ended without an answer,
// so callers must compare with S_OK rather than use SUCCEEDED.
HRESULT KQFindSourceEffectParent(IUnknown* node, REFIID riid, void** out)
{
    if (!node || !out)
        return E_POINTER;
    *out = nullptr;
    CKQOwnerChainGuard guard;
    ComPtr<IUnknown> current(node);
    ComPtr<IUnknown> found;
    for (;;) {
        if (!guard.Pass(current.get()))
            return E_UNEXPECTED;
        ComPtr<IUnknown> port;
        if (KQGetOutputFromNode(current.get(), 0, IID_IKQRequestData, port.put()) == S_OK) {
            // The return code is ignored on purpose of the loop: only a delivered object counts,
            // and without one the climb goes on to the parent.
            AskSelf(static_cast<IKQRequestData*>(port.get()), current.get(), found);
            if (found)
                break;
        }
        ComPtr<IKQChild> child;
        if (FAILED(current->QueryInterface(IID_IKQChild, child.put_void())))
            return S_FALSE;
        ComPtr<IUnknown> parent;
        HRESULT hr = child->GetParent(IID_IUnknown, parent.put());
        if (FAILED(hr))
            return hr;
        if (!parent)
            return S_FALSE;
        current = parent;
    }
    return found->QueryInterface(riid, out);
}

namespace {

// The first connection of the node's output ports, in order, that `accept` takes.
template <class Accept> HRESULT FindAttached(IUnknown* node, void** out, Accept accept)
{
    // E_NOINTERFACE covers a node without output ports as well as one where no connection was
    // accepted. `accept` must fill `out` whenever it returns true, since the search stops there.
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!node)
        return E_POINTER;
    ComPtr<IEnumUnknown> outputs;
    if (FAILED(KQEnumPortsFromNode(node, KQENUM_OUTPUTS, IID_IKQMediaPort, outputs.put())) || !outputs)
        return E_NOINTERFACE;
    for (;;) {
        ComPtr<IUnknown> entry;
        ULONG fetched = 0;
        if (outputs->Next(1, entry.put(), &fetched) != S_OK || !entry)
            return E_NOINTERFACE;
        ComPtr<IEnumUnknown> connections;
        // The ports were enumerated as IKQMediaPort, which is what allows the cast from IUnknown.
        // A port that cannot list its connections is skipped, so later ports still get their turn.
        if (FAILED(static_cast<IKQMediaPort*>(entry.get())->EnumConnections(connections.put())) || !connections)
            continue;
        for (;;) {
            ComPtr<IUnknown> connection;
            if (connections->Next(1, connection.put(), &fetched) != S_OK || !connection)
                break;
            if (accept(connection.get(), out))
                return S_OK;
        }
    }
}

} // namespace

HRESULT KQNodeGetAttachedClient(IUnknown* node, REFIID riid, void** out)
{
    return FindAttached(node, out, [&](IUnknown* connection, void** result) {
        return connection->QueryInterface(riid, result) == S_OK;
    });
}

// Narrows the search to connections whose persisted class is classId. One that matches the class
// but lacks riid is passed over, and a later connection may still be returned.
HRESULT KQNodeGetAttachedObject(IUnknown* node, GUID classId, REFIID riid, void** out)
{
    return FindAttached(node, out, [&](IUnknown* connection, void** result) {
        ComPtr<IPersistStream> persist;
        CLSID clsid = GUID_NULL;
        if (connection->QueryInterface(IID_IPersistStream, persist.put_void()) != S_OK ||
            FAILED(persist->GetClassID(&clsid)) || clsid != classId)
            return false;
        return connection->QueryInterface(riid, result) == S_OK;
    });
}

// ---- Property hierarchy ---------------------------------------------------------

HRESULT KQGetPropertyRoot(IUnknown* object, REFIID riid, void** out)
{
    if (!object || !out)
        return E_POINTER;
    *out = nullptr;
    // The starting object must be an IKQChild itself; otherwise the query's failure is returned
    // and no root is found.
    ComPtr<IKQChild> current;
    HRESULT hr = object->QueryInterface(IID_IKQChild, current.put_void());
    if (FAILED(hr))
        return hr;
    CKQOwnerChainGuard guard;
    for (;;) {
        if (!guard.Pass(current.get()))
            return E_UNEXPECTED;
        ComPtr<IKQChild> parent;
        // GetParent takes an IUnknown** but fills it with the interface named by the IID, hence
        // the cast. Asking for IKQChild finds out in one call whether the parent can be climbed
        // further.
        hr = current->GetParent(IID_IKQChild, reinterpret_cast<IUnknown**>(parent.put()));
        if (hr == S_OK && parent) {
            current = parent;
            continue;
        }
        // A parent exists but is not an IKQChild, so it is the last link. It is fetched again,
        // this time directly as riid.
        if (hr == E_NOINTERFACE)
            return current->GetParent(riid, reinterpret_cast<IUnknown**>(out));
        // There is no parent, so `current` is the top. If it implements IKQPropertyRoot it may
        // name another object as the root; otherwise it is the root itself.
        if (hr == S_FALSE || (hr == S_OK && !parent)) {
            ComPtr<IKQPropertyRoot> root;
            if (current->QueryInterface(IID_IKQPropertyRoot, root.put_void()) == S_OK)
                return root->GetRootObject(riid, out);
            return current->QueryInterface(riid, out);
        }
        return hr;
    }
}

// Compares the roots by object identity. A null argument and a failed lookup both count as having
// no root, so two objects without roots give TRUE, and one with a root against one without gives
// FALSE.
BOOL KQPropertiesShareSameRoot(IUnknown* a, IUnknown* b)
{
    ComPtr<IUnknown> rootA;
    ComPtr<IUnknown> rootB;
    if (a)
        KQGetPropertyRoot(a, IID_IUnknown, rootA.put_void());
    if (b)
        KQGetPropertyRoot(b, IID_IUnknown, rootB.put_void());
    if (!rootA && !rootB)
        return TRUE;
    if (!rootA || !rootB)
        return FALSE;
    return KQIsSameObject(rootA.get(), rootB.get()) == S_OK ? TRUE : FALSE;
}

namespace {

// Sends a request straight to the node instead of through a port. `result` works in both
// directions: the setters below put their input in it and the getters read the answer from it.
HRESULT SendQuery(IUnknown* node, REFGUID request, tagKQGRAPHDATA* result)
{
    ComPtr<IKQRequestData> source;
    HRESULT hr = node->QueryInterface(IID_IKQRequestData, source.put_void());
    if (FAILED(hr))
        return hr;
    tagKQGRAPHQUERYPARAM param;
    KQGraphQueryParamInit(&param, request);
    return source->RequestData(nullptr, &param, result);
}

} // namespace

HRESULT KQGetPropertyID(IUnknown* node, GUID* id)
{
    if (!node || !id)
        return E_POINTER;
    ComPtr<IKQRequestData> source;
    HRESULT hr = node->QueryInterface(IID_IKQRequestData, source.put_void());
    if (FAILED(hr))
        return hr;
    tagKQQUERYRESULT result;
    KQQueryResultInit(&result, nullptr);
    // Once the request has been sent, a failure stores GUID_NULL. If the node has no
    // IKQRequestData, the function has already returned and *id keeps its old value.
    hr = SendQuery(node, KQREQUEST_GETPROPERTYID, &result);
    *id = FAILED(hr) ? GUID_NULL : result.idProperty;
    return hr;
}

HRESULT KQSetPropertyID(IUnknown* node, REFGUID id)
{
    if (!node)
        return E_POINTER;
    tagKQQUERYRESULT result;
    KQQueryResultInit(&result, nullptr);
    result.idProperty = id;
    return SendQuery(node, KQREQUEST_SETPROPERTYID, &result);
}

HRESULT KQGetInnermostPropertyNodeIfReversible(IUnknown* node, REFIID riid, void** out)
{
    if (!node || !out)
        return E_POINTER;
    *out = nullptr;
    tagKQOBJECTRESULT result;
    KQObjectResultInit(&result, nullptr);
    HRESULT hr = SendQuery(node, KQREQUEST_GETINNERMOSTPROPERTYNODE, &result);
    ComPtr<IUnknown> innermost(result.pUnkResult, false);
    // A request may succeed without delivering a node. The success code is then returned with a
    // null `out`, so callers need to test the pointer as well.
    if (FAILED(hr) || !innermost)
        return hr;
    return innermost->QueryInterface(riid, out);
}

HRESULT KQReplaceInnermostPropertyNode(IUnknown* node, IUnknown* replacement)
{
    if (!node || !replacement)
        return E_POINTER;
    tagKQOBJECTRESULT result;
    KQObjectResultInit(&result, replacement); // lent, not counted
    return SendQuery(node, KQREQUEST_REPLACEINNERMOSTPROPERTYNODE, &result);
}

// ---- Paint, activation and images -------------------------------------------------

HRESULT KQIsObjectOwnedByPaint(IUnknown* object)
{
    if (!object)
        return E_FAIL;
    ComPtr<IUnknown> properties;
    HRESULT hr = object->QueryInterface(IID_IKQProperties, properties.put_void());
    // A property object is judged by its direct parent alone, which must be a CLSID_KQPaintEffect.
    // Other objects take the climb below, where any ancestor may decide.
    if (hr == S_OK) {
        ComPtr<IKQChild> child;
        if (FAILED(object->QueryInterface(IID_IKQChild, child.put_void())))
            return S_FALSE;
        ComPtr<IPersist> parent;
        if (child->GetParent(IID_IPersist, reinterpret_cast<IUnknown**>(parent.put())) != S_OK || !parent)
            return S_FALSE;
        CLSID clsid = GUID_NULL;
        hr = parent->GetClassID(&clsid);
        if (FAILED(hr))
            return hr;
        return clsid == CLSID_KQPaintEffect ? S_OK : S_FALSE;
    }
    if (hr != E_NOINTERFACE)
        return hr;

    ComPtr<IUnknown> paintRoot;
    // The result is not checked. Without a paint root the identity test in the loop is skipped and
    // the class test alone decides.
    KQQueryGenericObject(CLSID_KQPaintRoot, IID_IUnknown, paintRoot.put_void());
    CKQOwnerChainGuard guard;
    ComPtr<IUnknown> current;
    object->QueryInterface(IID_IUnknown, current.put_void());
    for (;;) {
        // `current` becomes null when GetParent succeeds without delivering a parent, which is the
        // ordinary end of the chain.
        if (!current)
            return S_FALSE;
        if (!guard.Pass(current.get()))
            return E_UNEXPECTED;
        if (paintRoot && KQIsSameObject(current.get(), paintRoot.get()) == S_OK)
            return S_OK;
        ComPtr<IPersist> persist;
        // Lacking IPersist does not rule an object out; the climb just continues to its parent. A
        // different error stops it.
        hr = current->QueryInterface(IID_IPersist, persist.put_void());
        if (hr == S_OK) {
            CLSID clsid = GUID_NULL;
            hr = persist->GetClassID(&clsid);
            if (FAILED(hr))
                return hr;
            if (clsid == CLSID_KQPaint)
                return S_OK;
        } else if (hr != E_NOINTERFACE) {
            return hr;
        }
        ComPtr<IKQChild> child;
        if (FAILED(current->QueryInterface(IID_IKQChild, child.put_void())))
            return S_FALSE;
        ComPtr<IUnknown> parent;
        hr = child->GetParent(IID_IUnknown, parent.put());
        if (FAILED(hr))
            return hr;
        current = parent;
    }
}

// Tells a node that it is being switched on or off. Nodes that do not handle events are left alone
// and S_OK is returned. Switching off needs no context, but switching on needs a parent with a
// content accessor, and the event is not sent while that parent has no content.
HRESULT KQNodeActivate(IUnknown* node, bool activate)
{
    if (!node)
        return E_POINTER;
    ComPtr<IKQGenericEvent> events;
    if (FAILED(node->QueryInterface(IID_IKQGenericEvent, events.put_void())))
        return S_OK;
    if (!activate)
        return events->HandleEvent(KQEVENT_DEACTIVATE, nullptr);
    ComPtr<IKQChild> child;
    HRESULT hr = node->QueryInterface(IID_IKQChild, child.put_void());
    if (FAILED(hr))
        return hr;
    ComPtr<IKQContentAccessor> accessor;
    if (child->GetParent(IID_IKQContentAccessor, reinterpret_cast<IUnknown**>(accessor.put())) != S_OK || !accessor)
        return E_POINTER;
    ComPtr<IUnknown> content;
    accessor->GetContent(IID_IUnknown, content.put_void());
    if (!content)
        return S_OK;
    return events->HandleEvent(KQEVENT_ACTIVATE, content.get());
}

// Render data is given a pixel format first and then asked for its image, while an object that is
// already an image is converted if need be. With GUID_NULL, render data gets a format derived from
// its controller and an image is returned as it is.
HRESULT KQGetImageFromRTData(IUnknown* rtData, REFIID riid, REFGUID format, void** out)
{
    if (!rtData || !out)
        return E_POINTER;
    *out = nullptr;
    ComPtr<IKQRTData> data;
    if (rtData->QueryInterface(IID_IKQRTData, data.put_void()) == S_OK) {
        ComPtr<IKQRenderController> controller;
        HRESULT hr = rtData->QueryInterface(IID_IKQRenderController, controller.put_void());
        if (FAILED(hr))
            return hr;
        if (format != GUID_NULL) {
            controller->SetFormat(format);
        } else {
            LONG filled = 0;
            GUID chosen = GUID_NULL;
            controller->GetFilledAlpha(&filled);
            controller->GetFormat(&chosen);
            // Example: `filled` 0 swaps the controller's format for the associated one with alpha,
            // if there is one, while `filled` 1 keeps it. The RGB10 test comes afterwards because
            // it has to look at the format that will really be used.
            if (!filled) {
                GUID withAlpha = GUID_NULL;
                if (SUCCEEDED(vemtFindAssociateImageFormatWithAlpha(chosen, &withAlpha)))
                    chosen = withAlpha;
            }
            if (vemtIsFormatRGB10(chosen)) {
                LONG precision = 0;
                KQContentGetRenderingPrecision(&precision);
                GUID converted = GUID_NULL;
                // A failed conversion leaves `chosen` alone, so SetFormat still receives a usable
                // choice.
                if (SUCCEEDED(KQConvertFormatBasedOnPrecision(chosen, precision, &converted)))
                    chosen = converted;
            }
            controller->SetFormat(chosen);
        }
        // GetData must follow SetFormat, since the format is set on the controller and is not
        // passed along with this call.
        return data->GetData(nullptr, riid, out);
    }
    if (format == GUID_NULL)
        return rtData->QueryInterface(riid, out);
    ComPtr<IKQImage> image;
    HRESULT hr = rtData->QueryInterface(IID_IKQImage, image.put_void());
    if (FAILED(hr))
        return hr;
    ComPtr<IUnknown> converted;
    hr = qbILConvertImage(image.get(), IID_IKQImage, converted.put_void(), format, qbILGetAllFlags(), 15);
    if (FAILED(hr))
        return hr;
    return converted->QueryInterface(riid, out);
}

HRESULT KQGetImageFromRTData(IUnknown* rtData, REFIID riid, void** out)
{
    return KQGetImageFromRTData(rtData, riid, MFIF_RGBA_RAW_32, out);
}

// ---- Viewers ---------------------------------------------------------------------

namespace {

// The content of the nearest timeline or track above `node`.
HRESULT TimelineContent(IUnknown* node, ComPtr<IUnknown>& content)
{
    ComPtr<IUnknown> container;
    HRESULT hr = KQFindParentNodeSupporting(node, IID_IKQTimelineContainer, container.put_void());
    if (FAILED(hr))
        return hr;
    ComPtr<IKQContentAccessor> accessor;
    hr = container->QueryInterface(IID_IKQContentAccessor, accessor.put_void());
    if (FAILED(hr))
        return hr;
    // Success does not promise an object, which is why KQNodeGetSuggestedViewer also tests the
    // pointer.
    return accessor->GetContent(IID_IUnknown, content.put_void());
}

// The content a viewer shows, through the input port it pulls from.
HRESULT ShownContent(IUnknown* viewer, ComPtr<IUnknown>& content)
{
    ComPtr<IViewerController> controller;
    if (FAILED(viewer->QueryInterface(IID_IViewerController, controller.put_void())))
        return E_POINTER;
    // The view starts zeroed, so if GetView writes nothing the port is null and the function ends
    // with E_FAIL.
    tagKQVIEWERVIEW view = {};
    controller->GetView(&view);
    if (!view.port)
        return E_FAIL;
    ComPtr<IUnknown> node;
    if (FAILED(KQGetNodeFromPort(view.port, IID_IUnknown, node.put())) || !node)
        return E_FAIL;
    return TimelineContent(node.get(), content);
}

} // namespace

// Picks a viewer for a node: the main one if it shows the node's timeline content, else the first
// other viewer that does, else the main one again. A null node, or one without timeline content,
// also gets the main viewer, so success does not mean that the node is being shown.
HRESULT KQNodeGetSuggestedViewer(IUnknown* node, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ComPtr<IViewerController2> viewers;
    if (FAILED(KQQueryGenericObject(CLSID_KQViewerController, IID_IViewerController2, viewers.put_void())) || !viewers)
        return E_POINTER;
    ComPtr<IUnknown> mainViewer;
    HRESULT hr = viewers->GetViewer(-1, IID_IViewerController, mainViewer.put_void());
    if (FAILED(hr))
        return hr;
    ComPtr<IUnknown> nodeContent;
    if (!node || FAILED(TimelineContent(node, nodeContent)) || !nodeContent)
        return mainViewer->QueryInterface(riid, out);
    ComPtr<IUnknown> shown;
    if (SUCCEEDED(ShownContent(mainViewer.get(), shown)) && KQIsSameObject(shown.get(), nodeContent.get()) == S_OK)
        return mainViewer->QueryInterface(riid, out);
    // The other viewers, numbered in steps of 0x100000 until the controller
    // says there are no more; the index stays within a LONG.
    for (LONG step = 1; step <= 0x7FF; ++step) {
        ComPtr<IUnknown> viewer;
        // Step 1 asks for 0x100000 and step 0x7FF for 0x7FF00000; step 0x800 would no longer fit
        // in a LONG. E_INVALIDARG ends the numbering, while another failure skips just that one
        // number.
        hr = viewers->GetViewer(step * 0x100000, IID_IViewerController, viewer.put_void());
        if (hr == E_INVALIDARG)
            break;
        if (FAILED(hr) || !viewer)
            continue;
        shown.reset();
        if (SUCCEEDED(ShownContent(viewer.get(), shown)) && KQIsSameObject(shown.get(), nodeContent.get()) == S_OK)
            return viewer->QueryInterface(riid, out);
    }
    return mainViewer->QueryInterface(riid, out);
}

HRESULT KQNodeGetSuggestedSyncportName(IUnknown* node, wchar_t* buffer, ULONG length)
{
    ComPtr<IViewerHandler> handler;
    HRESULT hr = KQNodeGetSuggestedViewer(node, IID_IViewerHandler, handler.put_void());
    if (FAILED(hr))
        return hr;
    return handler->GetSyncPortName(buffer, length);
}

// Compares the number of the suggested viewer with that of the main viewer. Because the suggestion
// falls back to the main viewer, TRUE also covers a node whose content no viewer shows.
BOOL KQNodeIsInMainViewer(IUnknown* node)
{
    if (!node)
        return FALSE;
    ComPtr<IUnknown> content;
    // Without this test a node lacking content could be given the main viewer as a fallback and be
    // reported as shown there.
    if (FAILED(KQGetContentFromNode(node, IID_IUnknown, content.put_void())) || !content)
        return FALSE;
    ComPtr<IViewerController2> viewers;
    if (FAILED(KQQueryGenericObject(CLSID_KQViewerController, IID_IViewerController2, viewers.put_void())) || !viewers)
        return FALSE;
    ComPtr<IViewerHandler> mainHandler;
    ComPtr<IViewerHandler> suggested;
    LONG mainNumber = 0;
    LONG suggestedNumber = 0;
    if (FAILED(viewers->GetViewer(-1, IID_IViewerHandler, mainHandler.put_void())) || !mainHandler ||
        FAILED(mainHandler->GetViewerNumber(&mainNumber)))
        return FALSE;
    if (FAILED(KQNodeGetSuggestedViewer(node, IID_IViewerHandler, suggested.put_void())) || !suggested ||
        FAILED(suggested->GetViewerNumber(&suggestedNumber)))
        return FALSE;
    return mainNumber == suggestedNumber ? TRUE : FALSE;
}
