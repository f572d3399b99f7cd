// Timeline node helpers: thin calls through the node's graph interfaces.
#include <pendra/mf_nodes.h>

#include <corbel/alias_enumerator.h>
#include <corbel/base_child.h>
#include <corbel/content.h>
#include <corbel/graph_connections.h>
#include <corbel/node_queries.h>
#include <corbel/node_time.h>

using platform::ComPtr;

namespace {

// The port of `node` in one direction, as IKQMediaPort.
HRESULT GetPort(IUnknown* node, UINT index, ULONG direction, ComPtr<IKQMediaPort>& port)
{
    ComPtr<IUnknown> found;
    // Any direction other than MF_PORT_INPUT is treated as output.
    HRESULT hr = direction == MF_PORT_INPUT ? KQGetInputFromNode(node, index, IID_IKQMediaPort, found.put())
                                            : KQGetOutputFromNode(node, index, IID_IKQMediaPort, found.put());
    // A success code other than S_OK means that no port was delivered. It becomes E_INVALIDARG so
    // that callers, which test only with FAILED, do not go on with an empty pointer.
    if (hr != S_OK)
        return FAILED(hr) ? hr : E_INVALIDARG;
    // The lookup returns the port through an IUnknown pointer, so it is asked once more to get a
    // properly typed one.
    return found->QueryInterface(IID_IKQMediaPort, port.put_void());
}

// Builds a notification that spans CKQTimeSpan::Huge and delivers it to the target. The target
// must not be null, and one without IKQNotify gives the failure of the query.
HRESULT SendNotification(IUnknown* target, REFGUID event, ULONG extraFlags)
{
    ComPtr<IKQNotify> notify;
    HRESULT hr = target->QueryInterface(IID_IKQNotify, notify.put_void());
    if (FAILED(hr))
        return hr;
    tagKQGRAPHNOTIFICATION notification;
    KQGraphNotificationInit(&notification, CKQTimeSpan::Huge, event);
    // The extra flags are added after the initialisation and combined with OR, so the flags set
    // there are kept.
    notification.dwFlags |= extraFlags;
    return notify->Notify(nullptr, &notification);
}

// The nearest owner above `node` answering `marker`, asked for riid.
HRESULT FindOwnerWith(IUnknown* node, REFIID marker, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!node)
        return E_POINTER;
    // The search starts at the owner, so the node itself is never a match, even if it answers the
    // marker.
    ComPtr<IUnknown> current(node);
    for (;;) {
        ComPtr<IUnknown> owner;
        // Running out of owners is not an error: the result is S_FALSE with *out null. SUCCEEDED
        // alone therefore does not prove that an owner was found.
        if (KQNodeGetOwner(current.get(), IID_IUnknown, owner.put()) != S_OK || !owner)
            return S_FALSE;
        ComPtr<IUnknown> marked;
        // The marker only selects the owner. If that owner does not answer riid, its failure is
        // returned and the climb does not go on to a higher one.
        if (SUCCEEDED(owner->QueryInterface(marker, marked.put_void())))
            return owner->QueryInterface(riid, out);
        // Moving the owner up releases the node below it, so only one link of the chain is held at
        // a time.
        current = std::move(owner);
    }
}

// One of the source window's spans, starting from an empty one.
HRESULT ReadSourceSpan(IUnknown* node, CKQTimeSpan& span,
                       HRESULT (STDMETHODCALLTYPE IKQSourceWindow::*read)(tagKQTIMESPAN*))
{
    if (!node)
        return E_POINTER;
    // The span is emptied before the query, so after a failure the caller sees an empty span and
    // not the one it passed in.
    span = CKQTimeSpan();
    ComPtr<IKQSourceWindow> window;
    HRESULT hr = node->QueryInterface(IID_IKQSourceWindow, window.put_void());
    if (FAILED(hr))
        return hr;
    tagKQTIMESPAN record = span;
    // The getter arrives as a member pointer, which lets the window and rendering spans share this
    // code. It fills a plain record that is copied to the span only on success.
    hr = (window.get()->*read)(&record);
    if (SUCCEEDED(hr))
        span = record;
    return hr;
}

} // namespace

// Both answers are success codes, S_OK for yes and S_FALSE for no. Callers must compare with S_OK,
// since SUCCEEDED is true for either.
HRESULT MFIsInterfaceSupported(IUnknown* node, REFIID riid)
{
    if (!node)
        return E_POINTER;
    ComPtr<IUnknown> answer;
    return SUCCEEDED(node->QueryInterface(riid, answer.put_void())) ? S_OK : S_FALSE;
}

HRESULT MFGetNodeSpan(IUnknown* node, CKQTimeSpan& span)
{
    if (!node)
        return E_POINTER;
    // Clearing the duration first means that a node without IKQTimeSpan leaves a zero duration
    // behind; the start is not touched in that case.
    span.SetDuration(0.0);
    ComPtr<IKQTimeSpan> timeSpan;
    HRESULT hr = node->QueryInterface(IID_IKQTimeSpan, timeSpan.put_void());
    if (FAILED(hr))
        return hr;
    // Both begin at zero, so a getter that writes nothing contributes zero to the span.
    double start = 0.0;
    double duration = 0.0;
    timeSpan->GetStart(&start);
    timeSpan->GetDuration(&duration);
    span.SetStart(start);
    span.SetDuration(duration);
    return hr;
}

HRESULT MFSetNodeSpan(IUnknown* node, const CKQTimeSpan& span)
{
    if (!node)
        return E_POINTER;
    ComPtr<IKQTimeSpan> timeSpan;
    HRESULT hr = node->QueryInterface(IID_IKQTimeSpan, timeSpan.put_void());
    if (FAILED(hr))
        return hr;
    timeSpan->SetStart(span.GetStart().GetSeconds());
    timeSpan->SetDuration(span.GetDuration().GetSeconds());
    return hr;
}

HRESULT MFSourceGetWindowSpan(IUnknown* node, CKQTimeSpan& span)
{
    return ReadSourceSpan(node, span, &IKQSourceWindow::GetWindowSpan);
}

HRESULT MFSourceSetWindowSpan(IUnknown* node, const CKQTimeSpan& span)
{
    if (!node)
        return E_POINTER;
    ComPtr<IKQSourceWindow> window;
    HRESULT hr = node->QueryInterface(IID_IKQSourceWindow, window.put_void());
    if (FAILED(hr))
        return hr;
    const tagKQTIMESPAN record = span;
    return window->SetWindowSpan(&record);
}

HRESULT MFSourceGetRenderingSpan(IUnknown* node, CKQTimeSpan& span)
{
    return ReadSourceSpan(node, span, &IKQSourceWindow::GetRenderingSpan);
}

// Removes the given span from the node through IKQSpanEditing. The span is passed on as it is,
// without being cut to the node's own range.
HRESULT MFDeleteNode(IUnknown* node, const CKQTimeSpan& span)
{
    if (!node)
        return E_POINTER;
    ComPtr<IKQSpanEditing> editing;
    HRESULT hr = node->QueryInterface(IID_IKQSpanEditing, editing.put_void());
    if (FAILED(hr))
        return hr;
    const tagKQTIMESPAN record = span;
    return editing->DeleteSpan(&record);
}

// Copies the part of the node that lies inside the span. With a node from 0 to 10, a span from 5
// to 15 copies 5 to 10, while a span from 0 to 20 covers the whole node and clones it.
HRESULT MFCopyNode(IUnknown* node, const CKQTimeSpan& span, IUnknown** copy)
{
    if (!node || !copy)
        return E_POINTER;
    *copy = nullptr;
    CKQTimeSpan whole;
    HRESULT hr = MFGetNodeSpan(node, whole);
    if (FAILED(hr))
        return hr;
    CKQTimeSpan part = whole;
    part &= span;
    // No overlap counts as success with a null copy, so callers must test the pointer as well as
    // the result.
    if (part.IsEmpty())
        return S_OK;
    // A full copy goes through the clone interface, so a node can be copied whole without
    // supporting IKQSpanEditing.
    if (part == whole) {
        // The clone face of nodes shares its slot with the master-clip factory.
        ComPtr<IKQMasterClipFactory> clone;
        hr = node->QueryInterface(IID_IKQMasterClipFactory, clone.put_void());
        if (FAILED(hr))
            return hr;
        return clone->CreateContent(IID_IUnknown, reinterpret_cast<void**>(copy));
    }
    ComPtr<IKQSpanEditing> editing;
    hr = node->QueryInterface(IID_IKQSpanEditing, editing.put_void());
    if (FAILED(hr))
        return hr;
    const tagKQTIMESPAN record = part;
    return editing->CopySpan(&record, IID_IUnknown, reinterpret_cast<void**>(copy));
}

// Cuts the node at a time: the node keeps the front and the caller receives a new node with the
// rest. Splitting 0 to 10 at 4 leaves 0 to 4 in the node and returns a copy of 4 to 10.
HRESULT MFSplitNode(IUnknown* node, const CKQTime& time, IUnknown** tail)
{
    if (!node || !tail)
        return E_POINTER;
    *tail = nullptr;
    CKQTimeSpan whole;
    HRESULT hr = MFGetNodeSpan(node, whole);
    if (FAILED(hr))
        return hr;
    const CKQTimeSpan before(whole.GetStart(), time);
    const CKQTimeSpan after(time, whole.GetStop());
    // A cut on either edge would leave one side empty, so nothing is changed and *tail stays null.
    if (before.IsEmpty() || after.IsEmpty())
        return S_FALSE;
    ComPtr<IUnknown> copy;
    // The copy has to come before the deletion, which takes this same material out of the node. If
    // the deletion fails, the copy is released with its smart pointer and *tail stays null.
    hr = MFCopyNode(node, after, copy.put());
    if (FAILED(hr))
        return hr;
    hr = MFDeleteNode(node, after);
    if (FAILED(hr))
        return hr;
    *tail = copy.detach();
    return hr;
}

// Takes a span out of the node. A tail is produced only when material remains on both sides of the
// span; otherwise *tail is null although the call succeeded.
HRESULT MFSplitNode(IUnknown* node, const CKQTimeSpan& span, IUnknown** tail)
{
    if (!node || !tail)
        return E_POINTER;
    *tail = nullptr;
    CKQTimeSpan whole;
    HRESULT hr = MFGetNodeSpan(node, whole);
    if (FAILED(hr))
        return hr;
    const CKQTimeSpan before(whole.GetStart(), span.GetStart());
    const CKQTimeSpan after(span.GetStop(), whole.GetStop());
    ComPtr<IUnknown> copy;
    CKQTimeSpan removed = span;
    if (before.IsNotEmpty() && after.IsNotEmpty()) {
        hr = MFCopyNode(node, after, copy.put());
        if (FAILED(hr))
            return hr;
        // The back part now lives in the copy, so it is removed together with the span. For a node
        // from 0 to 10 and a span from 4 to 6, the copy holds 6 to 10, the range 4 to 10 is
        // deleted and the node keeps 0 to 4.
        removed |= after;
    } else if (before.IsNotEmpty()) {
        removed |= after;
    } else if (after.IsNotEmpty()) {
        removed |= before;
    }
    hr = MFDeleteNode(node, removed);
    if (FAILED(hr))
        return hr;
    *tail = copy.detach();
    return hr;
}

HRESULT KqRenderData(IUnknown* node, const CKQTimeSpan& span)
{
    // Tested before the node, so an empty span succeeds even with a null node.
    if (span.IsEmpty())
        return S_OK;
    if (!node)
        return E_POINTER;
    ComPtr<IKqRenderData> render;
    // A node that cannot render is reported as S_FALSE, which lets a caller pass any node without
    // handling an error.
    if (FAILED(node->QueryInterface(IID_IKqRenderData, render.put_void())))
        return S_FALSE;
    const tagKQTIMESPAN record = span;
    return render->RenderData(&record);
}

HRESULT MFGetOutputFromClipSource(IMFClip* clip, UINT index, REFIID riid, IUnknown** out)
{
    if (!clip || !out)
        return E_POINTER;
    *out = nullptr;
    ComPtr<IUnknown> source;
    HRESULT hr = clip->GetSource(IID_IUnknown, source.put());
    if (FAILED(hr))
        return hr;
    // A clip with no source is a normal state and gives S_FALSE, with *out already null.
    if (!source)
        return S_FALSE;
    hr = KQGetOutputFromNode(source.get(), index, riid, out);
    if (FAILED(hr))
        return hr;
    // The result is rebuilt from the pointer, so S_OK here means that an output was delivered.
    return *out ? S_OK : S_FALSE;
}

HRESULT MFGetPortFriendlyName(CKQROString& name, IUnknown* node, UINT index, ULONG direction)
{
    if (!node)
        return E_POINTER;
    ComPtr<IKQMediaPort> port;
    HRESULT hr = GetPort(node, index, direction, port);
    if (FAILED(hr))
        return hr;
    tagKQMEDIAPORTINFO info;
    hr = port->GetInfo(&info);
    if (SUCCEEDED(hr))
        name = info.strUserName;
    return hr;
}

// Renames the port first and then tells the node, so that a listener asking for the name gets the
// new one. Nodes without IKQPortNameListener are accepted; where there is one, its answer becomes
// the result of the call, although the port has already been renamed.
HRESULT MFSetPortFriendlyName(const wchar_t* name, IUnknown* node, UINT index, ULONG direction)
{
    if (!node)
        return E_INVALIDARG;
    ComPtr<IKQMediaPort> port;
    HRESULT hr = GetPort(node, index, direction, port);
    if (FAILED(hr))
        return hr;
    hr = port->SetUserName(name);
    if (FAILED(hr))
        return hr;
    ComPtr<IKQPortNameListener> listener;
    if (SUCCEEDED(node->QueryInterface(IID_IKQPortNameListener, listener.put_void())))
        hr = listener->PortNameChanged(index, direction);
    return hr;
}

// Copies the names of input ports only, pairing them by index, and stops at the first index that
// either node lacks. With 3 inputs on the source and 2 on the target, ports 0 and 1 are copied. A
// failure part way leaves the names copied so far in place.
HRESULT MFClonePortFriendlyNames(IUnknown* source, IUnknown* target)
{
    if (!source || !target)
        return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT index = 0;; ++index) {
        ComPtr<IUnknown> from;
        ComPtr<IUnknown> to;
        // This is the only regular way out of the loop. It returns the result of the last rename,
        // or S_OK if there was no pair at all.
        if (KQGetInputFromNode(source, index, IID_IKQMediaPort, from.put()) != S_OK ||
            KQGetInputFromNode(target, index, IID_IKQMediaPort, to.put()) != S_OK)
            return hr;
        CKQROString name;
        hr = MFGetPortFriendlyName(name, source, index, MF_PORT_INPUT);
        if (FAILED(hr))
            return hr;
        hr = MFSetPortFriendlyName(name, target, index, MF_PORT_INPUT);
        if (FAILED(hr))
            return hr;
    }
}

HRESULT MFGetPortHiddenState(IUnknown* node, UINT index, ULONG direction, int* hidden)
{
    if (!node || !hidden)
        return E_INVALIDARG;
    ComPtr<IKQMediaPort> port;
    HRESULT hr = GetPort(node, index, direction, port);
    if (FAILED(hr))
        return hr;
    tagKQMEDIAPORTINFO info;
    hr = port->GetInfo(&info);
    // The flag bit is reduced to 0 or 1, so callers do not depend on its position.
    if (SUCCEEDED(hr))
        *hidden = (info.dwFlags & KQPORT_HIDDEN) != 0;
    return hr;
}

HRESULT MFSetPortHiddenState(int hidden, IUnknown* node, UINT index, ULONG direction)
{
    if (!node)
        return E_INVALIDARG;
    ComPtr<IKQMediaPort> port;
    HRESULT hr = GetPort(node, index, direction, port);
    if (FAILED(hr))
        return hr;
    tagKQMEDIAPORTINFO info;
    hr = port->GetInfo(&info);
    if (FAILED(hr))
        return hr;
    // Both sides are reduced to a truth value first, so a hidden argument of 5 matches a port that
    // is already hidden. An unchanged state gives S_FALSE before IKQMediaPortEx is needed.
    if (((info.dwFlags & KQPORT_HIDDEN) != 0) == (hidden != 0))
        return S_FALSE;
    // SetPortFlags receives the complete set of flags, so the other bits are carried over from the
    // port's current info.
    const ULONG flags = hidden ? (info.dwFlags | KQPORT_HIDDEN) : (info.dwFlags & ~KQPORT_HIDDEN);
    ComPtr<IKQMediaPortEx> portEx;
    hr = port->QueryInterface(IID_IKQMediaPortEx, portEx.put_void());
    if (FAILED(hr))
        return hr;
    return portEx->SetPortFlags(flags);
}

// Points an input port at the request interface of another node, or removes that link when
// delegate is false. The delegate node may be null only for removal. In both cases the port is
// marked dirty at the end, after the new routing is in place.
HRESULT MFDelegateToInputPort(IUnknown* delegateNode, IUnknown* node, IUnknown* port, BOOL delegate)
{
    if (!node || !port || (delegate && !delegateNode))
        return E_INVALIDARG;
    ComPtr<IKQDelegateRequest> delegator;
    HRESULT hr = port->QueryInterface(IID_IKQDelegateRequest, delegator.put_void());
    if (FAILED(hr))
        return hr;
    if (delegate) {
        ComPtr<IKQRequestData> request;
        hr = delegateNode->QueryInterface(IID_IKQRequestData, request.put_void());
        if (FAILED(hr))
            return hr;
        hr = delegator->DelegateRequest(request.get());
        if (FAILED(hr))
            return hr;
        // Sent only after the port has accepted the delegation. If the notice fails, the call
        // returns its error and the delegation stays set.
        hr = SendNotification(delegateNode, KQNOTIFY_DELEGATED, 0);
        if (FAILED(hr))
            return hr;
    } else {
        // A null request is how the delegation is cleared.
        hr = delegator->DelegateRequest(nullptr);
        if (FAILED(hr))
            return hr;
        // Removal also replaces the port's input aliases with an empty enumerator over the whole
        // of CKQTimeSpan::Huge. A node without the alias interface skips this step.
        ComPtr<IKQGraphDataAliases> aliases;
        if (SUCCEEDED(node->QueryInterface(IID_IKQGraphDataAliases, aliases.put_void()))) {
            ComPtr<CKQEnumDataAliases> none(new CKQEnumDataAliases, false);
            hr = aliases->SetInputAliases(port, CKQTimeSpan::Huge.GetStart().GetSeconds(),
                                          CKQTimeSpan::Huge.GetStop().GetSeconds(), none.get());
            if (FAILED(hr))
                return hr;
        }
    }
    return SendNotification(port, KQNOTIFY_DIRTY, 0xB);
}

HRESULT MFDelegateToInputPort(IUnknown* delegateNode, IUnknown* node, UINT index, BOOL delegate)
{
    if (!node)
        return E_INVALIDARG;
    ComPtr<IUnknown> port;
    HRESULT hr = KQGetInputFromNode(node, index, IID_IUnknown, port.put());
    // As in GetPort, a missing port reported with a success code becomes E_INVALIDARG.
    if (hr != S_OK)
        return FAILED(hr) ? hr : E_INVALIDARG;
    return MFDelegateToInputPort(delegateNode, node, port.get(), delegate);
}

HRESULT MFDelegateToInputPort(IUnknown* delegateNode, IUnknown* node, const wchar_t* portName, BOOL delegate)
{
    if (!node || !portName)
        return E_INVALIDARG;
    ComPtr<IKQMediaNode> mediaNode;
    HRESULT hr = node->QueryInterface(IID_IKQMediaNode, mediaNode.put_void());
    if (FAILED(hr))
        return hr;
    ComPtr<IUnknown> port;
    hr = mediaNode->FindMediaPort(portName, IID_IUnknown, port.put_void());
    if (FAILED(hr))
        return hr;
    // A lookup that succeeds without a port is still caught, because the overload called here
    // rejects a null port.
    return MFDelegateToInputPort(delegateNode, node, port.get(), delegate);
}

// Climbs as long as an owner can be had as riid and returns the last one reached. A node without
// such an owner is its own root, so success always delivers an object.
HRESULT MFNodeGetRootOwner(IUnknown* node, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!node)
        return E_POINTER;
    ComPtr<IUnknown> current;
    // The variable is typed IUnknown but holds the pointer that was requested as riid, here and
    // for each owner below. That is why it can be handed out at the end without another query.
    HRESULT hr = node->QueryInterface(riid, current.put_void());
    if (FAILED(hr))
        return hr;
    for (;;) {
        ComPtr<IUnknown> owner;
        if (KQNodeGetOwner(current.get(), riid, owner.put()) != S_OK || !owner)
            break;
        current = std::move(owner);
    }
    *out = current.detach();
    return S_OK;
}

HRESULT MFNodeGetParentTimeline(IUnknown* node, REFIID riid, void** out)
{
    return FindOwnerWith(node, IID_IMFTimeline, riid, out);
}

HRESULT MFNodeGetParentMEContainer(IUnknown* node, REFIID riid, void** out)
{
    return FindOwnerWith(node, IID_IKQTimelineContainer, riid, out);
}

// Unlike MFNodeGetParentMEContainer, this also accepts the node itself. A node that is a container
// but does not answer riid returns that failure, and its owners are not tried.
HRESULT MFNodeGetNearestMEContainer(IUnknown* node, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!node)
        return E_POINTER;
    if (MFIsInterfaceSupported(node, IID_IKQTimelineContainer) == S_OK)
        return node->QueryInterface(riid, out);
    return MFNodeGetParentMEContainer(node, riid, out);
}

HRESULT MFNodeTranslateToTimelineTime(IUnknown* node, CKQTime& time)
{
    if (!node)
        return E_POINTER;
    ComPtr<IUnknown> timeline;
    // Without a timeline above the node there is nothing to translate to, so the time stays as it
    // is and the call succeeds.
    if (FAILED(KQFindParentNodeSupporting(node, IID_IMFTimeline, timeline.put_void())) || !timeline)
        return S_OK;
    // The translation works on a local, so the caller's time changes only if it succeeds.
    double seconds = time.GetSeconds();
    const HRESULT hr = KQNodeTranslateTime(node, timeline.get(), &seconds);
    if (SUCCEEDED(hr))
        time.SetSeconds(seconds);
    return hr;
}
