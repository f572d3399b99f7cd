// Request dispatch, pass-through and notification forwarding of image operators.
#include <pendra/image_oper.h>

#include <corbel/generic_objects.h>
#include <corbel/graph_connections.h>
#include <corbel/node_time.h>

#include <cstring>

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
    return notification.idNotification == KQNOTIFY_DIRTY || notification.idNotification == KQNOTIFY_CurrentFrame ||
           (notification.idNotification == KQNOTIFY_RenderFrame && (notification.dwFlags & KQNOTIFYFLAG_INTRINSIC));
}

} // namespace

CKQBaseImageOper::CKQBaseImageOper(const CKQBaseImageOper& other) : CBaseOper(other)
{
}

CKQBaseImageOper::~CKQBaseImageOper() = default;

// ---------------------------------------------------------------- requests

HRESULT CKQBaseImageOper::OnRequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (!param || !data)
        return E_POINTER;
    const GUID& kind = param->idRequest;
    if (kind == KQREQUEST_Expression)
        return KQRequestHasSubRequests(param) ? KQ_E_NOTSERVEDHERE : OnRequestExpression(param, data);
    if (IsImageRequest(kind)) {
        if (KQRequestHasSubRequests(param))
            return KQ_E_NOTSERVEDHERE;
        const HRESULT hr = OnRequestImage(param, data);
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
    if (param->idRequest == KQREQUEST_RenderStart)
        FlushAllTempValues();
    return OnRequestPassThrough(param, data);
}

HRESULT CKQBaseImageOper::OnRequestPassThrough(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    // Each input sees the base request as it came in: an earlier input may
    // have narrowed its span.
    const tagKQGRAPHPARAM saved = *param;
    HRESULT hr = S_FALSE;
    for (ULONG index = 0; SUCCEEDED(hr); ++index) {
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
    const double start = GetStartTime();
    return CKQSpan(span.start.seconds - start, span.stop.seconds - start);
}

HRESULT CKQBaseImageOper::OnNotify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification)
{
    if (!notification)
        return E_POINTER;
    const bool forwardable = !(notification->dwFlags & KQNOTIFYFLAG_NOFORWARD);
    if (sender) {
        PropLock();
        const ULONG index = MapAnonymousToInputPort(sender);
        CKQPortIn* port = index == KQPORT_NOTFOUND ? nullptr : GetInputPortReference(index);
        PropUnLock();
        if (port) {
            const HRESULT hr = OnInputPortNotify(port, notification);
            port->Release();
            if (hr == S_OK && forwardable)
                NotifyAllOutputPorts(notification);
            return S_OK;
        }
    }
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
    if (rate == 0.0)
        return;
    double seconds = time + GetStartTime();
    if (FAILED(KQTranslateCurrentTimelineToLocal(GetControllingUnknown(), &seconds)))
        return;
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
