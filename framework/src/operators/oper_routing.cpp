// Requests pulled through the operator and notifications pushed through it:
// to its own processing, or across the proxy graph between its outer time
// and the inner time of the proxied sources (outer minus the start).
#include <pendra/base_oper.h>
#include <pendra/render_controller.h>

#include "operators/proxy_graph.h"

#include <corbel/alias_correlator.h>
#include <corbel/data_alias.h>
#include <corbel/generic_objects.h>
#include <corbel/node_time.h>
#include <corbel/transport_helpers.h>

#include <algorithm>

namespace {

// Both ends move by the same amount, so the span keeps its length; callers undo a shift by
// repeating it with the opposite sign.
void Shift(tagKQTIMESPAN& span, double seconds)
{
    span.start.seconds += seconds;
    span.stop.seconds += seconds;
}

// A start with no positive tick rate counts as having no usable time, and requests carrying such a
// span are routed with their span untouched.
bool HasRate(const tagKQTIMESPAN& span)
{
    return span.start.ticksPerSecond > 0.0;
}

// Clearing the pointer after the release keeps a caller that sees the failed request from
// releasing the same result again.
void ReleaseRoutingResult(tagKQGRAPHDATA* data)
{
    if (data->pUnkResult) {
        data->pUnkResult->Release();
        data->pUnkResult = nullptr;
    }
}

} // namespace

// ---------------------------------------------------------------- requests

HRESULT CBaseOper::HandleRequestData(IUnknown* sender, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (!param || !data)
        return E_POINTER;
    IKQRequestData* inner = nullptr;
    CKQPortIn* outer = nullptr;
    double offset = 0.0;
    PropLock();
    if (m_pProxyGraph) {
        // The start is read once, so the shift and its reversal use the same value even if the
        // operator moves during the call. With a start of 10 s, an outer span at 12 s reaches the
        // inner source as 2 s and reads 12 s again afterwards.
        offset = GetStartTime();
        m_pProxyGraph->GetRequestTarget(sender, &inner, &outer);
        // The inner target already carries a reference, released after the call. The outer port is
        // only borrowed and needs its own AddRef before the lock is dropped.
        if (inner)
            m_pProxyGraph->SynchronizeGraphAliases();
        // The port stays alive for the call: the operator's list holds it.
        if (outer)
            outer->AddRef();
    }
    PropUnLock();

    HRESULT hr;
    if (inner) {
        const bool shift = HasRate(param->tsSpan);
        if (shift)
            Shift(param->tsSpan, -offset);
        hr = inner->RequestData(sender, param, data);
        if (shift)
            Shift(param->tsSpan, offset);
        // Runs after the span has been shifted back, so the image is stamped with the operator's
        // outer start; stamping it earlier would record the inner time. Only the two image
        // requests with a plain S_OK are stamped.
        if (hr == S_OK && (param->idRequest == KQREQUEST_Image || param->idRequest == KQREQUEST_Image2))
            KQRenderControllerSetFrame(data->pUnkResult, static_cast<long long>(CKQTimeSpan(param->tsSpan).GetStart()));
        inner->Release();
    } else if (outer) {
        // The source inside asks in inner time; the node before the proxy
        // input works in the operator's outer time, so the span moves later
        // going out and back when the answer returns.
        const bool shift = HasRate(param->tsSpan);
        if (shift)
            Shift(param->tsSpan, offset);
        hr = outer->RequestData(nullptr, param, data);
        if (shift)
            Shift(param->tsSpan, -offset);
        outer->Release();
    } else {
        hr = OnRequestCachedData(sender, param, data);
    }
    return hr;
}

HRESULT CBaseOper::OnRequestCachedData(IUnknown* sender, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    // No cache is consulted at this level; the request goes straight on to OnRequestData, whose
    // base version answers E_NOTIMPL.
    return OnRequestData(sender, param, data);
}

HRESULT CBaseOper::OnRequestData(IUnknown*, tagKQGRAPHPARAM*, tagKQGRAPHDATA*)
{
    return E_NOTIMPL;
}

HRESULT CBaseOper::RequestInputPort(ULONG index, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    // The lookup returns a counted reference, which keeps the port alive during the request and
    // must be released on the way out. An index without a port gives S_FALSE, so callers have to
    // test for S_OK and not just for success.
    CKQPortIn* port = GetInputPortReference(index);
    if (!port)
        return S_FALSE;
    const HRESULT hr = port->RequestData(nullptr, param, data);
    port->Release();
    return hr;
}

// ---------------------------------------------------------------- notifications

HRESULT CBaseOper::HandleNotify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification)
{
    if (!notification)
        return E_POINTER;
    IKQNotify* inner = nullptr;
    CKQPortOut* outer = nullptr;
    double offset = 0.0;
    PropLock();
    // Without a sender there is nothing to look up in the proxy graph, so the notification falls
    // through to the operator's own OnNotify.
    if (m_pProxyGraph && sender) {
        offset = GetStartTime();
        m_pProxyGraph->GetNotifyTarget(sender, &inner, &outer);
        if (outer)
            outer->AddRef();
    }
    PropUnLock();

    HRESULT hr;
    if (inner) {
        // Going inward subtracts the start: with a start of 10 s, a span of 12 to 15 s is
        // delivered as 2 to 5 s. The outward branch adds it instead.
        Shift(notification->tsSpan, -offset);
        hr = inner->Notify(sender, notification);
        Shift(notification->tsSpan, offset);
        inner->Release();
    } else if (outer) {
        Shift(notification->tsSpan, offset);
        hr = outer->Notify(nullptr, notification);
        Shift(notification->tsSpan, -offset);
        outer->Release();
    } else {
        hr = OnNotify(sender, notification);
    }
    return hr;
}

HRESULT CBaseOper::OnNotify(IUnknown*, tagKQGRAPHNOTIFICATION*)
{
    return E_NOTIMPL;
}

void CBaseOper::NotifyOutputPort(ULONG index, tagKQGRAPHNOTIFICATION* notification)
{
    // A missing port is silently ignored, and the counted reference is released once the port has
    // been notified.
    CKQPortOut* port = GetOutputPortReference(index);
    if (!port)
        return;
    port->Notify(nullptr, notification);
    port->Release();
}

// Walks the indices until no port is found, skipping proxy outputs. With a proxy at index 1
// between ordinary ports 0 and 2, ports 0 and 2 are notified and index 3 ends the loop.
void CBaseOper::NotifyAllOutputPorts(tagKQGRAPHNOTIFICATION* notification)
{
    for (ULONG index = 0;; ++index) {
        CKQPortOut* port = nullptr;
        {
            PropLock();
            // The proxy test and the port lookup share one lock, so both describe the same port
            // list. The flag is needed because a skipped proxy also leaves the port null, which
            // would otherwise read as the end of the list.
            const bool proxy = IsProxyOutput(index);
            if (!proxy)
                port = GetOutputPortReference(index);
            PropUnLock();
            if (proxy)
                continue;
        }
        if (!port)
            return;
        // The port is notified with the lock released; the reference taken above keeps it valid if
        // the list changes meanwhile.
        port->Notify(nullptr, notification);
        port->Release();
    }
}

void CBaseOper::SendDirtyNotificationUpstream()
{
    tagKQGRAPHNOTIFICATION notification;
    // The notification covers the operator's whole time span, so everything it produces counts as
    // dirty.
    KQGraphNotificationInit(&notification, GetTimeSpan(), KQNOTIFY_DIRTY);
    notification.dwFlags |= 0x8;
    NotifyAllOutputPorts(&notification);
}

// Returns 0.0 when the transport or its context can't be had, which callers can't tell from a
// timeline standing at zero.
double CBaseOper::GetCurrentTimelineTime()
{
    platform::ComPtr<IKQTransport> transport;
    if (FAILED(KQQueryGenericObject(CLSID_KQSyncManager, IID_IKQTransport, transport.put_void())) || !transport)
        return 0.0;
    KQTransportContext context{};
    context.cbSize = sizeof(context);
    if (FAILED(transport->GetContext(&context)))
        return 0.0;
    return context.tCurrent.seconds;
}

HRESULT CBaseOper::OnNotifyInvalidateProperty(ULONG flags)
{
    tagKQGRAPHNOTIFICATION notification;
    // Only the low two bits choose the event. 0x1 and 0x11 announce just the current frame, while
    // 0x2, 0x12 and 0x3 mark the whole span dirty.
    if ((flags & 0x3) == 0x1) {
        double seconds = GetCurrentTimelineTime() + GetStartTime();
        const HRESULT translated = KQTranslateCurrentTimelineToLocal(GetControllingUnknown(), &seconds);
        CKQTimeSpan span(KQTF_VIDEO_FRAMES, 0.0, 0.0, GetTicksPerSecond());
        // If the timeline time can't be translated, the current-frame event falls back to the
        // operator's whole span. Otherwise the span starts at the translated time and is one video
        // frame long.
        if (FAILED(translated)) {
            span = GetTimeSpan();
        } else {
            span.GetStart().SetSeconds(seconds);
            span.SetStop(span.GetStart() + 1.0);
        }
        KQGraphNotificationInit(&notification, span, KQNOTIFY_CurrentFrame);
    } else {
        KQGraphNotificationInit(&notification, GetTimeSpan(), KQNOTIFY_DIRTY);
    }
    // Bit 0x10, which OnPropertyChange sets for properties that affect expressions, is carried
    // into the notification whichever event was chosen.
    notification.dwFlags |= 0x8 | (flags & 0x10);
    return OnNotify(nullptr, &notification);
}

// The listed properties cause no invalidation; OnPropertyChange then only calls the base class. A
// DISPID not listed counts as changing the state.
BOOL CBaseOper::ChangesState(DISPID dispid)
{
    switch (dispid) {
    case 1003:
    case 1008:
    case 1018:
    case 5000:
    case 5303:
    case 10262: return FALSE;
    default: return TRUE;
    }
}

BOOL CBaseOper::PropertyChangeAffectsExpressions(DISPID dispid)
{
    switch (dispid) {
    case 1004:
    case 1007:
    case 1024:
    case 3015:
    case 3374:
    case 3375:
    case 3376:
    case 3377:
    case 3378: return TRUE;
    default: return FALSE;
    }
}

// Turns a property change into an invalidation as the open edit brace allows, then passes it to
// the base class in every case. The change is 0x12 for a property that affects expressions and 0x2
// for others.
HRESULT CBaseOper::OnPropertyChange(DISPID dispid, ULONG flags)
{
    if (ChangesState(dispid)) {
        const ULONG modes = OnGetEditBraceModes();
        const ULONG change = PropertyChangeAffectsExpressions(dispid) ? 0x12 : 0x2;
        if (!(modes & (0x1 | 0x2 | 0x80000000u))) {
            OnNotifyInvalidateProperty(change);
        } else if (modes & 0x2) {
            // Held back entirely while the brace is open.
        } else if (modes & KQEDITBRACE_HOLD_INVALIDATION) {
            PropLock();
            // Changes are gathered in the pending mask, and only the first one sends anything: a
            // refresh of the current frame. A first change of 0x12 goes out as 0x11; a later 0x2
            // only joins the mask. Test and update share the lock, so two threads can't both be
            // first.
            const bool first = m_ulPendingInvalidation == 0;
            m_ulPendingInvalidation |= change;
            PropUnLock();
            if (first)
                OnNotifyInvalidateProperty((change & 0x10) | 0x1);
        } else {
            OnNotifyInvalidateProperty(change);
        }
    }
    return COleComponentEx::OnPropertyChange(dispid, flags);
}

HRESULT CBaseOper::OnHandleEvent(REFGUID eventId, void* data)
{
    // The base class handles the event first, and output ports hear of the detached content only
    // if it returned exactly S_OK.
    const HRESULT hr = COleComponentEx::OnHandleEvent(eventId, data);
    if (hr == S_OK && eventId == KQEVENT_ContentDetach) {
        tagKQGRAPHNOTIFICATION notification;
        KQGraphNotificationInit(&notification, GetTimeSpan(), KQNOTIFY_ContentDetached);
        NotifyAllOutputPorts(&notification);
    }
    return hr;
}

// ---------------------------------------------------------------- aliases

bool CBaseOper::OnCompareStateAliases(GUID other)
{
    CKQDataAliasArray aliases;
    OnGenerateStateAliases(aliases);
    GUID identity = GUID_NULL;
    CKQDataAliasCorrelator::CorrelateOutputAlias(aliases, identity);
    return identity == other;
}

bool CBaseOper::OnCompareStateAliases(IUnknown* other)
{
    if (!other)
        return false;
    platform::ComPtr<ICompareAliases> compare;
    // An object that doesn't offer ICompareAliases counts as different, as does null; in both
    // cases no aliases are generated.
    if (FAILED(other->QueryInterface(IID_ICompareAliases, compare.put_void())) || !compare)
        return false;
    CKQDataAliasArray aliases;
    OnGenerateStateAliases(aliases);
    GUID identity = GUID_NULL;
    CKQDataAliasCorrelator::CorrelateOutputAlias(aliases, identity);
    return compare->CompareAliases(identity);
}

// ---------------------------------------------------------------- expressions

HRESULT CBaseOper::CreateExpression(IKQExpression** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CKQExpression* made = nullptr;
    const HRESULT hr = CKQExpression::CreateInstance(GetControllingUnknown(), m_ExprType, &made);
    *out = made;
    return hr;
}

HRESULT CBaseOper::RequestExpression(CKQPortIn* port, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (!port || !param || !data)
        return E_POINTER;
    // The time is fitted first, and anything but S_OK ends here, so S_FALSE means no expression
    // was requested and the data was left alone.
    HRESULT hr = AdjustParamTimeForExpr(param);
    if (hr != S_OK)
        return hr;
    hr = port->RequestData(nullptr, param, data);
    // Success codes other than S_OK also count as no result, so whatever the port left in the data
    // is released before returning.
    if (hr != S_OK) {
        ReleaseRoutingResult(data);
        return hr;
    }
    IUnknown* expression = nullptr;
    hr = data->pUnkResult ? data->pUnkResult->QueryInterface(IID_IKQExpression, reinterpret_cast<void**>(&expression))
                          : E_NOINTERFACE;
    if (FAILED(hr)) {
        ReleaseRoutingResult(data);
        return hr;
    }
    // The query only proves that the result is an expression. Its extra reference is dropped, and
    // the caller still owns the one in pUnkResult.
    expression->Release();
    return S_OK;
}

HRESULT CBaseOper::AddSubExpression(IUnknown* expression, IUnknown* sub)
{
    if (!expression || !sub)
        return E_POINTER;
    // Both objects are queried before Add, so the target isn't touched when either one is no
    // expression.
    platform::ComPtr<IKQExpression> subExpression;
    HRESULT hr = sub->QueryInterface(IID_IKQExpression, subExpression.put_void());
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IKQExpression> target;
    if (FAILED(hr = expression->QueryInterface(IID_IKQExpression, target.put_void())))
        return hr;
    return target->Add(subExpression.get());
}

// Clips the span to the operator's own time. With a start of 10 and a duration of 5, a request for
// 8 to 12 becomes 10 to 12 and returns S_OK. A request for 1 to 3 returns S_FALSE with the span
// already altered to 10 to 3, so it must not be used then.
HRESULT CBaseOper::AdjustParamTime(tagKQGRAPHPARAM* param)
{
    if (!param)
        return E_POINTER;
    const double start = GetStartTime();
    const double stop = start + GetDuration();
    param->tsSpan.start.seconds = std::max(param->tsSpan.start.seconds, start);
    param->tsSpan.stop.seconds = std::min(param->tsSpan.stop.seconds, stop);
    return param->tsSpan.start.seconds < param->tsSpan.stop.seconds ? S_OK : S_FALSE;
}

HRESULT CBaseOper::AdjustParamTimeForExpr(tagKQGRAPHPARAM* param)
{
    if (!param)
        return E_POINTER;
    const double start = GetStartTime();
    const double stop = start + GetDuration();
    tagKQTIMESPAN& span = param->tsSpan;
    // A request that begins before the operator and reaches into it isn't clipped to the overlap
    // but cut to the part in front. With a start of 10, a request for 8 to 12 becomes 8 to 10 with
    // S_FALSE, telling the caller how long there is no expression.
    if (span.start.seconds < start && span.stop.seconds > start) {
        span.stop.seconds = start;
        return S_FALSE;
    }
    const double from = std::max(span.start.seconds, start);
    const double to = std::min(span.stop.seconds, stop);
    // Written as a negated comparison so that a NaN bound also counts as empty. The span is
    // written only after this test and stays as it was when nothing overlaps.
    if (!(from < to))
        return S_FALSE;
    span.start.seconds = from;
    span.stop.seconds = to;
    return S_OK;
}
