// Request dispatch, pass-through and notification forwarding of image operators.
#include <pendra/image_oper.h>
#include <pendra/thumbnails.h>

#include <corbel/generic_objects.h>
#include <corbel/graph_connections.h>
#include <corbel/node_queries.h>
#include <corbel/node_time.h>

#include <platform/inproc.h>
#include <platform/resource.h>

#include <cstring>
#include <cwchar>
#include <new>

// Serves graph requests for image operators, forwards change notifications and keeps the
// interactive tools an operator shows in a viewer. OnRequestData picks a handler by request kind,
// and the default image, bounds and render handlers end in OnRequestPassThrough, which asks the
// inputs in turn. OnNotify separates a change at an input from one in the operator itself, calls
// the matching hook and sends the notification on through the output ports. Tools sit in a map
// from class id to ToolEntry, which holds a tool reference plus the cookie and viewer needed to
// take its context back. The property lock is taken again by nested calls, so it must stay
// re-entrant.
bool KQRequestHasSubRequests(const tagKQGRAPHPARAM* param)
{
    return param && param->plAbort && *param->plAbort != 0;
}

namespace {

bool IsImageRequest(const GUID& kind)
{
    return kind == KQREQUEST_Image || kind == KQREQUEST_Image2;
}

// The notifications that say the output changed over their span.
bool IsChangeNotification(const tagKQGRAPHNOTIFICATION& notification)
{
    // A render-frame notification counts as a change only with the intrinsic flag.
    // SendRenderFrameNotificationUpstream sets that flag, so the operators that receive it treat
    // the frame as changed output.
    return notification.idNotification == KQNOTIFY_DIRTY || notification.idNotification == KQNOTIFY_CurrentFrame ||
           (notification.idNotification == KQNOTIFY_RenderFrame && (notification.dwFlags & KQNOTIFYFLAG_INTRINSIC));
}

HRESULT ImageOperGetSolo(COleComponentEx& self, const DISPPARAMS&, VARIANT& value)
{
    return KQDispPutBool(value, static_cast<CKQBaseImageOper&>(self).GetSolo());
}
HRESULT ImageOperSetSolo(COleComponentEx& self, const VARIANT& value)
{
    // Reads boolVal without looking at the type, so the variant must already hold a VT_BOOL.
    // VARIANT_TRUE is -1; mapping it to TRUE keeps the equality test in SetSolo from seeing a
    // change between -1 and 1.
    static_cast<CKQBaseImageOper&>(self).SetSolo(value.boolVal ? TRUE : FALSE);
    return S_OK;
}
HRESULT ImageOperThumbnail(COleComponentEx& self, const VARIANT* args, UINT, VARIANT& result)
{
    IKQImage* image = nullptr;
    // A null argument, or an object that is no image, leaves the image null, and GetKQThumbnail
    // then answers E_POINTER.
    if (args[0].punkVal)
        args[0].punkVal->QueryInterface(IID_IKQImage, reinterpret_cast<void**>(&image));
    // The outcome travels as an error code inside the result variant. The call itself succeeds
    // even when the thumbnail failed, so callers have to look at scode.
    result.vt = VT_ERROR;
    result.scode = static_cast<CKQBaseImageOper&>(self).GetKQThumbnail(image);
    if (image)
        image->Release();
    return S_OK;
}

const VARTYPE kThumbnailParams[] = {VT_UNKNOWN};

} // namespace

// clang-format off
const KQ_DISPATCH_ENTRY CKQBaseImageOper::m_aKqPropertyEntries[] = {
    KQ_DISP_METHOD(KQDISPID_KQThumbnail, L"KQThumbnail", VT_ERROR, ImageOperThumbnail, kThumbnailParams, 1),
    KQ_DISP_PROPERTY(1008, L"Solo", VT_BOOL, ImageOperGetSolo, ImageOperSetSolo),
    KQ_DISP_END(),
};
// clang-format on
KQ_IMPLEMENT_PROPERTIES_MAP(CKQBaseImageOper, CBaseOper::GetThisKqPropertiesMap)

CKQBaseImageOper::CKQBaseImageOper(const CKQBaseImageOper& other) : CBaseOper(other)
{
}

CKQBaseImageOper::~CKQBaseImageOper()
{
    // Pushed contexts stay: only UnInstallAllTools takes them back.
    for (auto& [clsid, entry] : ToolEntries())
        FreeToolEntry(entry);
    m_mapTools.RemoveAll();
}

STDMETHODIMP CKQBaseImageOper::QueryInterface(REFIID riid, void** ppv)
{
    // The tool interface is an embedded member without a life of its own: the reference is counted
    // on the operator, which keeps the member alive as long as the caller holds the pointer.
    if (ppv && riid == IID_IKQManageInteractiveTool) {
        *ppv = static_cast<IKQManageInteractiveTool*>(&m_xKQManageInteractiveTool);
        AddRef();
        return S_OK;
    }
    return CBaseOper::QueryInterface(riid, ppv);
}

// Steps back from the embedded member to the operator around it by the member's offset. This holds
// only while the object really is the m_xKQManageInteractiveTool member of an operator; a
// free-standing instance would yield a wild pointer.
CKQBaseImageOper* CKQBaseImageOper::XKQManageInteractiveTool::Owner() const
{
    _Pragma("GCC diagnostic push")
        _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") return reinterpret_cast<CKQBaseImageOper*>(
            reinterpret_cast<char*>(const_cast<XKQManageInteractiveTool*>(this)) -
            offsetof(CKQBaseImageOper, m_xKQManageInteractiveTool));
    _Pragma("GCC diagnostic pop")
}

// ---------------------------------------------------------------- requests

HRESULT CKQBaseImageOper::OnRequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (!param || !data)
        return E_POINTER;
    const GUID& kind = param->idRequest;
    // A raised plAbort value turns expression and image requests away before their handlers run.
    // Render and bounds requests skip this test here and meet it in the pass-through loop, once
    // there is an input to ask.
    if (kind == KQREQUEST_Expression)
        return KQRequestHasSubRequests(param) ? KQ_E_NOTSERVEDHERE : OnRequestExpression(param, data);
    if (IsImageRequest(kind)) {
        if (KQRequestHasSubRequests(param))
            return KQ_E_NOTSERVEDHERE;
        const HRESULT hr = OnRequestImage(param, data);
        // Having no image is not an error for the graph. S_FALSE lets a pass-through loop further
        // along go on to its next input, where the failure code would have ended the loop.
        return hr == KQ_E_NOIMAGE ? S_FALSE : hr;
    }
    if (kind == KQREQUEST_RenderStart || kind == KQREQUEST_RenderEnd)
        return OnRequestRender(param, data);
    if (kind == KQGRAPHREQUEST_BOUNDS)
        return OnRequestBounds(param, data);
    return OnRequestPassThrough(param, data);
}

HRESULT CKQBaseImageOper::OnRequestExpression(tagKQGRAPHPARAM*, tagKQGRAPHDATA*)
{
    return E_NOTIMPL;
}

HRESULT CKQBaseImageOper::OnRequestImage(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    return OnRequestPassThrough(param, data);
}

HRESULT CKQBaseImageOper::OnRequestBounds(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    return OnRequestPassThrough(param, data);
}

HRESULT CKQBaseImageOper::OnRequestRender(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    // Temporary values are dropped before the start request reaches the inputs; the end request
    // passes through without touching them.
    if (param->idRequest == KQREQUEST_RenderStart)
        FlushAllTempValues();
    return OnRequestPassThrough(param, data);
}

// Asks the inputs in index order until one answers S_OK or fails. S_FALSE means "nothing here" and
// moves on to the next input, so with answers S_FALSE, S_OK the second input's data is returned
// and a third is not asked. An operator without inputs returns S_FALSE.
HRESULT CKQBaseImageOper::OnRequestPassThrough(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    // Each input sees the base request as it came in: an earlier input may
    // have narrowed its span.
    const tagKQGRAPHPARAM saved = *param;
    HRESULT hr = S_FALSE;
    for (ULONG index = 0; SUCCEEDED(hr); ++index) {
        // The lock covers only the lookup. The port comes back with a reference, released below,
        // so the request can run unlocked even if the port is removed meanwhile.
        PropLock();
        CKQPortIn* port = GetInputPortReference(index);
        PropUnLock();
        if (!port)
            break;
        if (KQRequestHasSubRequests(param)) {
            hr = KQ_E_NOTSERVEDHERE;
        } else {
            std::memcpy(static_cast<void*>(param), &saved, sizeof saved);
            hr = port->RequestData(nullptr, param, data);
        }
        port->Release();
        if (hr == S_OK)
            break;
    }
    return hr;
}

// ---------------------------------------------------------------- notifications

CKQSpan CKQBaseImageOper::ToLocalSpan(const tagKQTIMESPAN& span)
{
    // Notification spans are in the time of the surrounding timeline, while the hooks expect
    // operator time. With a start time of 10, a span of 12 to 15 becomes 2 to 5.
    const double start = GetStartTime();
    return CKQSpan(span.start.seconds - start, span.stop.seconds - start);
}

HRESULT CKQBaseImageOper::OnNotify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification)
{
    if (!notification)
        return E_POINTER;
    const bool forwardable = !(notification->dwFlags & KQNOTIFYFLAG_NOFORWARD);
    if (sender) {
        // Mapping the sender and fetching the port happen under one lock, since an index found
        // earlier could name another port after an insertion or deletion.
        PropLock();
        const ULONG index = MapAnonymousToInputPort(sender);
        CKQPortIn* port = index == KQPORT_NOTFOUND ? nullptr : GetInputPortReference(index);
        PropUnLock();
        if (port) {
            const HRESULT hr = OnInputPortNotify(port, notification);
            port->Release();
            // The hook can stop the forwarding by returning anything but S_OK. The sender still
            // gets S_OK, so a hook's failure does not travel back through the graph.
            if (hr == S_OK && forwardable)
                NotifyAllOutputPorts(notification);
            return S_OK;
        }
    }
    // Reached without a sender, or with one that is not an input port: the operator itself is then
    // taken as the source of the change.
    HRESULT hr = S_OK;
    if (IsChangeNotification(*notification))
        hr = OnIntrinsicStateChanged(ToLocalSpan(notification->tsSpan));
    if (hr == S_OK && forwardable)
        NotifyAllOutputPorts(notification);
    return S_OK;
}

HRESULT CKQBaseImageOper::OnInputPortNotify(CKQPortIn* port, tagKQGRAPHNOTIFICATION* notification)
{
    if (!IsChangeNotification(*notification))
        return S_OK;
    return OnInputPortDataChanged(port, CKQRegion(ToLocalSpan(notification->tsSpan)));
}

HRESULT CKQBaseImageOper::OnInputPortDataChanged(CKQPortIn*, const CKQRegion&)
{
    return S_OK;
}

HRESULT CKQBaseImageOper::OnIntrinsicStateChanged(const CKQSpan&)
{
    return S_OK;
}

BOOL CKQBaseImageOper::OnIsDynamic()
{
    return OnArePropertiesAnimated() != 1;
}

HRESULT CKQBaseImageOper::OnRenderFrame(double time, double)
{
    SendRenderFrameNotificationUpstream(time);
    return S_OK;
}

void CKQBaseImageOper::SendRenderFrameNotificationUpstream(double time)
{
    const double rate = GetTicksPerSecond();
    // Without a rate no frame length can be worked out, so nothing is sent.
    if (rate == 0.0)
        return;
    // The reverse of ToLocalSpan: operator time is moved out by the start time before it is
    // translated for the controlling object.
    double seconds = time + GetStartTime();
    if (FAILED(KQTranslateCurrentTimelineToLocal(GetControllingUnknown(), &seconds)))
        return;
    // The span counts in video frames, so adding 1.0 to its start makes it one frame long: at 25
    // ticks per second that is 0.04 seconds.
    CKQTimeSpan span(KQTF_VIDEO_FRAMES, 0.0, 0.0, rate);
    span.GetStart().SetSeconds(seconds);
    span.SetStop(span.GetStart() + 1.0);
    tagKQGRAPHNOTIFICATION notification;
    KQGraphNotificationInit(&notification, span, KQNOTIFY_RenderFrame);
    notification.dwFlags |= KQNOTIFYFLAG_INTRINSIC;
    NotifyAllOutputPorts(&notification);
}

HRESULT CKQBaseImageOper::CreateNewRenderController(IUnknown** out)
{
    const HRESULT hr =
        KQCoCreateInstance(CLSID_KQImageRenderController, IID_IKQImageRenderController, reinterpret_cast<void**>(out));
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CKQBaseImageOper::CreateNewImage(IKQImage** out)
{
    return qbILCreateImage(IID_IKQImage, reinterpret_cast<void**>(out));
}

HRESULT CKQBaseImageOper::CreateNewImage(const GUID& format, LONG width, LONG height, IKQImage** out)
{
    HRESULT hr = CreateNewImage(out);
    if (FAILED(hr))
        return hr;
    hr = (*out)->SetFormat(format);
    if (SUCCEEDED(hr))
        hr = (*out)->SetSize(width, height);
    return FAILED(hr) ? hr : S_OK;
}

// ---------------------------------------------------------------- thumbnails and names

HRESULT CKQBaseImageOper::GetKQThumbnail(IKQImage* image)
{
    if (!image)
        return E_POINTER;
    return OnGetKQThumbnail(image);
}

HRESULT CKQBaseImageOper::OnGetKQThumbnail(IKQImage* image)
{
    const UINT id = OnGetThumbnailResourceId();
    // Resource id 0 means that the operator has no thumbnail of its own.
    if (!id)
        return E_NOTIMPL;
    return KQReadResourceBitmap(GetResourceInstance(), id, image, TRUE, 1);
}

HRESULT CKQBaseImageOper::GetUserNameW(wchar_t** name)
{
    if (!name)
        return E_POINTER;
    const UINT id = OnGetUserNameResourceId();
    if (!id)
        return CBaseOper::GetUserNameW(name);
    // The buffer starts zeroed, so a string that cannot be loaded gives an empty name rather than
    // an error. The caller gets a copy from CoTaskMemAlloc, including the terminator, and must
    // free it with CoTaskMemFree.
    wchar_t text[KQUSERNAME_CAPACITY] = {};
    LoadStringW(GetResourceInstance(), id, text, KQUSERNAME_CAPACITY);
    const std::size_t length = std::wcslen(text);
    *name = static_cast<wchar_t*>(CoTaskMemAlloc((length + 1) * sizeof(wchar_t)));
    if (!*name)
        return E_OUTOFMEMORY;
    std::wmemcpy(*name, text, length + 1);
    return S_OK;
}

// ---------------------------------------------------------------- solo

BOOL CKQBaseImageOper::GetSolo()
{
    PropLock();
    const BOOL solo = m_bSolo;
    PropUnLock();
    return solo;
}

void CKQBaseImageOper::SetSolo(BOOL solo)
{
    PropLock();
    // Setting the present value again neither marks the operator dirty nor raises a change. The
    // flag and the dirty state change under the lock; the notification follows after it is
    // released.
    if (solo == m_bSolo) {
        PropUnLock();
        return;
    }
    m_bSolo = solo;
    SetDirtyState(1);
    PropUnLock();
    OnPropertyChange(1008, 14);
}

// ---------------------------------------------------------------- ports

ULONG CKQBaseImageOper::CreateInputPort(const wchar_t* name, ULONG type, ULONG flags, const wchar_t* userName)
{
    ULONG index = KQPORT_NOTFOUND;
    // The direction bits are forced, so a caller's KQPORT_OUTPUT is cleared and KQPORT_INPUT
    // added. The result code is dropped: unless the call writes an index, the caller sees
    // KQPORT_NOTFOUND.
    CreatePortIn(name, type, nullptr, userName, (flags & ~KQPORT_OUTPUT) | KQPORT_INPUT, FALSE, &index);
    return index;
}

ULONG CKQBaseImageOper::CreateOutputPort(const wchar_t* name, ULONG type, ULONG flags, const wchar_t* userName)
{
    ULONG index = KQPORT_NOTFOUND;
    CreatePortOut(name, type, nullptr, userName, (flags & ~KQPORT_INPUT) | KQPORT_OUTPUT, FALSE, &index);
    return index;
}

ULONG CKQBaseImageOper::MapAnonymousToInputPort(IUnknown* sender)
{
    if (!sender)
        return KQPORT_NOTFOUND;
    PropLock();
    ULONG found = KQPORT_NOTFOUND;
    for (ULONG index = 0; index < m_aInputs.size(); ++index) {
        // Compares object identity rather than pointers, as the sender may arrive through another
        // interface of the same port.
        if (KQIsSameObject(static_cast<IKQMediaPort*>(m_aInputs[index]), sender) == S_OK) {
            found = index;
            break;
        }
    }
    PropUnLock();
    return found;
}

ULONG CKQBaseImageOper::MapAnonymousToOutputPort(IUnknown* sender)
{
    if (!sender)
        return KQPORT_NOTFOUND;
    PropLock();
    ULONG found = KQPORT_NOTFOUND;
    for (ULONG index = 0; index < m_aOutputs.size(); ++index) {
        if (KQIsSameObject(static_cast<IKQMediaPort*>(m_aOutputs[index]), sender) == S_OK) {
            found = index;
            break;
        }
    }
    PropUnLock();
    return found;
}

// ---------------------------------------------------------------- viewer contexts

namespace {

// The context stack of the viewer with identifier `viewer`; null when the
// controller has no such viewer. E_POINTER without a controller.
HRESULT ViewerContexts(ULONG viewer, IViewerController** out)
{
    *out = nullptr;
    IViewerController2* controller = nullptr;
    if (FAILED(KQQueryGenericObject(CLSID_KQViewerController, IID_IViewerController2,
                                    reinterpret_cast<void**>(&controller))) ||
        !controller)
        return E_POINTER;
    controller->GetViewer(static_cast<LONG>(viewer), IID_IViewerController, reinterpret_cast<void**>(out));
    controller->Release();
    return S_OK;
}

} // namespace

HRESULT CKQBaseImageOper::PushContext(ULONG kind, IUnknown* tool, IUnknown* oper, IUnknown* third, IUnknown* fourth,
                                      double time, ULONG* cookie, ULONG* viewer)
{
    // The main viewer is the fallback when the node suggests no viewer or the suggested one cannot
    // tell its number.
    ULONG viewerId = KQVIEWER_MAIN;
    IViewerHandler* handler = nullptr;
    if (SUCCEEDED(KQNodeGetSuggestedViewer(oper, IID_IViewerHandler, reinterpret_cast<void**>(&handler))) &&
        handler) {
        LONG number = 0;
        if (SUCCEEDED(handler->GetViewerNumber(&number)))
            viewerId = static_cast<ULONG>(number);
        handler->Release();
    }
    IViewerController* contexts = nullptr;
    const HRESULT found = ViewerContexts(viewerId, &contexts);
    if (FAILED(found))
        return found;
    // A push needs a viewer to go to, so a missing one is an error here, whereas RemoveContext
    // accepts it.
    if (!contexts)
        return E_POINTER;
    tagVWCONTROLLER record{};
    record.flags = kind;
    record.tool = tool;
    record.content = oper;
    record.focus = third;
    record.port = fourth;
    record.timeOffset = time;
    const HRESULT hr = contexts->PushContext(&record, cookie);
    contexts->Release();
    // The viewer id goes back with the cookie because RemoveContext needs both to find the context
    // again.
    if (viewer)
        *viewer = viewerId;
    return hr;
}

HRESULT CKQBaseImageOper::RemoveContext(ULONG viewer, ULONG cookie)
{
    IViewerController* contexts = nullptr;
    const HRESULT found = ViewerContexts(viewer, &contexts);
    if (FAILED(found))
        return found;
    // Without the viewer there is no context stack left to remove from, so this counts as done and
    // lets InstallTool and UnInstallAllTools carry on.
    if (!contexts)
        return S_OK;
    const HRESULT hr = contexts->RemoveContext(cookie);
    contexts->Release();
    return hr;
}

// ---------------------------------------------------------------- interactive tools

void CKQBaseImageOper::FreeToolEntry(ToolEntry* entry)
{
    // Frees the entry and its tool reference only. The entry must already be out of the map, or
    // the map must be emptied straight after, and a context still pushed is not removed here.
    if (!entry)
        return;
    if (entry->tool)
        entry->tool->Release();
    delete entry;
}

// Returns a copy of the map's pairs, so that callers such as UnInstallAllTools can remove keys
// while they loop. The entries themselves are not copied and still belong to the map.
std::vector<std::pair<GUID, CKQBaseImageOper::ToolEntry*>> CKQBaseImageOper::ToolEntries() const
{
    std::vector<std::pair<GUID, ToolEntry*>> entries;
    for (KQPOSITION position = m_mapTools.GetStartPosition(); position;) {
        GUID clsid;
        void* entry = nullptr;
        m_mapTools.GetNextAssoc(position, clsid, entry);
        entries.emplace_back(clsid, static_cast<ToolEntry*>(entry));
    }
    return entries;
}

HRESULT CKQBaseImageOper::GetToolGUID(GUID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = GUID_NULL;
    return S_OK;
}

BOOL CKQBaseImageOper::IsToolSupported()
{
    GUID clsid = GUID_NULL;
    // The base GetToolGUID yields GUID_NULL, so an operator supports a tool only once it overrides
    // that method with a real class id.
    return SUCCEEDED(GetToolGUID(&clsid)) && clsid != GUID_NULL;
}

// Hands out a reference that InstallTool releases after the push, so an override must add one as
// well. It may return null, which InstallTool allows for.
IUnknown* CKQBaseImageOper::GetOperatorAssociatedWithTool(const GUID&)
{
    IUnknown* self = GetControllingUnknown();
    self->AddRef();
    return self;
}

// Makes sure the tool has a context in a viewer. A null class id stands for the operator's own
// tool, and having none is no error. A known tool is reused: if it was switched off but still has
// cookie 7, context 7 is removed and a new one pushed for the same tool object.
HRESULT CKQBaseImageOper::InstallTool(const GUID& requested)
{
    if (!m_pContent)
        return S_FALSE;
    GUID clsid = requested;
    if (clsid == GUID_NULL) {
        GetToolGUID(&clsid);
        if (clsid == GUID_NULL)
            return S_OK;
    }
    void* found = nullptr;
    ToolEntry* entry = nullptr;
    if (m_mapTools.Lookup(clsid, found)) {
        entry = static_cast<ToolEntry*>(found);
        if (entry->active && entry->cookie)
            return S_OK;
        // The entry leaves the map before its context is touched, so the failure paths below can
        // free it without leaving a dangling pointer behind.
        m_mapTools.RemoveKey(clsid);
        if (entry->cookie) {
            const HRESULT removed = RemoveContext(entry->viewer, entry->cookie);
            if (FAILED(removed)) {
                FreeToolEntry(entry);
                return removed;
            }
        }
    } else {
        entry = new (std::nothrow) ToolEntry;
        if (!entry)
            return E_OUTOFMEMORY;
        const HRESULT made = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                              reinterpret_cast<void**>(&entry->tool));
        if (FAILED(made) || !entry->tool) {
            FreeToolEntry(entry);
            return FAILED(made) ? made : E_FAIL;
        }
    }
    entry->active = FALSE;
    entry->cookie = 0;
    IUnknown* oper = GetOperatorAssociatedWithTool(clsid);
    const HRESULT pushed =
        PushContext(KQTOOLCONTEXT_KIND, entry->tool, oper, nullptr, nullptr, 0.0, &entry->cookie, &entry->viewer);
    if (oper)
        oper->Release();
    // The entry is not in the map at this point and is owned here alone. For a reused tool a
    // failed push therefore also drops the tool, and the next install creates a new one.
    if (FAILED(pushed)) {
        FreeToolEntry(entry);
        return pushed;
    }
    m_mapTools.SetAt(clsid, entry);
    entry->active = TRUE;
    OnPropertyChange(KQDISPID_Tools, 14);
    return S_OK;
}

HRESULT CKQBaseImageOper::UnInstallAllTools()
{
    if (m_mapTools.IsEmpty())
        return S_OK;
    HRESULT result = S_OK;
    bool wasActive = false;
    for (auto& [clsid, entry] : ToolEntries()) {
        m_mapTools.RemoveKey(clsid);
        if (entry->active) {
            IViewerEventSink* sink = nullptr;
            if (SUCCEEDED(entry->tool->QueryInterface(IID_IViewerEventSink, reinterpret_cast<void**>(&sink))) &&
                sink) {
                // The tool lets go of viewer and operator while its context still exists; the
                // context is removed afterwards.
                sink->SetViewer(nullptr);
                sink->SetOperator(nullptr);
                sink->Release();
            }
            wasActive = true;
        }
        if (entry->cookie) {
            const HRESULT removed = RemoveContext(entry->viewer, entry->cookie);
            // A failed removal does not stop the loop. The remaining tools are still taken down,
            // and the last failure is what the caller gets.
            if (FAILED(removed))
                result = removed;
        }
        FreeToolEntry(entry);
    }
    // One change notification covers the whole sweep, and it is left out when no removed tool was
    // active.
    if (wasActive)
        OnPropertyChange(KQDISPID_Tools, 14);
    return result;
}

HRESULT CKQBaseImageOper::SetToolState(const GUID& clsid, BOOL active)
{
    void* found = nullptr;
    if (!m_mapTools.Lookup(clsid, found))
        return E_FAIL;
    auto* entry = static_cast<ToolEntry*>(found);
    // Reduced to TRUE or FALSE first, so that another non-zero value does not look like a change.
    // Only the flag moves; the context stays as it is.
    const BOOL state = active ? TRUE : FALSE;
    if (entry->active != state) {
        entry->active = state;
        OnPropertyChange(KQDISPID_Tools, 14);
    }
    return S_OK;
}

HRESULT CKQBaseImageOper::SetActiveTool(const GUID& clsid, IUnknown* tool, BOOL activate)
{
    void* found = nullptr;
    const bool known = m_mapTools.Lookup(clsid, found);
    auto* entry = static_cast<ToolEntry*>(found);
    if (activate) {
        if (known) {
            entry->active = TRUE;
            return S_OK;
        }
        if (!tool)
            return E_INVALIDARG;
        entry = new (std::nothrow) ToolEntry;
        if (!entry)
            return E_OUTOFMEMORY;
        // The entry takes its own reference, which FreeToolEntry gives back later; the caller
        // keeps the one it came with.
        tool->AddRef();
        entry->tool = tool;
        entry->active = TRUE;
        m_mapTools.SetAt(clsid, entry);
        OnPropertyChange(KQDISPID_Tools, 14);
        return S_OK;
    }
    if (!known)
        return E_FAIL;
    m_mapTools.RemoveKey(clsid);
    FreeToolEntry(entry);
    OnPropertyChange(KQDISPID_Tools, 14);
    return S_OK;
}

HRESULT CKQBaseImageOper::GetActiveTool(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Several tools may be active at once; the first one in map order wins, and its answer is
    // final even if it lacks the requested interface.
    for (auto& [clsid, entry] : ToolEntries()) {
        if (entry->active)
            return entry->tool->QueryInterface(iid, out);
    }
    return E_FAIL;
}

HRESULT CKQBaseImageOper::GetTool(const GUID& clsid, const GUID& iid, void** out, BOOL* active)
{
    if (!out || !active)
        return E_POINTER;
    *out = nullptr;
    void* found = nullptr;
    if (!m_mapTools.Lookup(clsid, found))
        return E_FAIL;
    auto* entry = static_cast<ToolEntry*>(found);
    *active = entry->active;
    return entry->tool->QueryInterface(iid, out);
}
