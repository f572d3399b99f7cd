// The component's time span, trims and edit braces: the bases' own
// behaviour, with the animated variables kept in step and the changes
// notified.
#include <pendra/component.h>

// ---------------------------------------------------------------- pages and braces

const GUID* COleComponentEx::GetPropPageIDs(ULONG& count)
{
    return m_child.Ex().CKQComponentEx::GetPropPageIDs(count);
}

BOOL COleComponentEx::OnIsIntrinsicallyDynamic()
{
    return m_child.Ex().CKQComponentEx::OnIsIntrinsicallyDynamic();
}

HRESULT COleComponentEx::OnGetPages(CAUUID* pages)
{
    return m_child.Ex().CKQComponentEx::OnGetPages(pages);
}

HRESULT COleComponentEx::OnGetNumEditBraces(ULONG* count)
{
    return m_child.Ex().CKQComponentEx::OnGetNumEditBraces(count);
}

HRESULT COleComponentEx::OnOpenEditBrace(ULONG mode)
{
    return m_child.Ex().CKQComponentEx::OnOpenEditBrace(mode);
}

HRESULT COleComponentEx::OnCloseEditBrace()
{
    return m_child.Ex().CKQComponentEx::OnCloseEditBrace();
}

ULONG COleComponentEx::OnGetEditBraceModes()
{
    return m_child.Ex().CKQComponentEx::OnGetEditBraceModes();
}

HRESULT COleComponentEx::OnNotifyInvalidateProperty(ULONG flags)
{
    return m_child.Ex().CKQComponentEx::OnNotifyInvalidateProperty(flags);
}

// ---------------------------------------------------------------- span

HRESULT COleComponentEx::OnGetStartTime(double* start)
{
    return m_child.Span().CKQBaseTimespan::OnGetStartTime(start);
}

HRESULT COleComponentEx::OnSetStartTime(double start)
{
    return m_child.Span().CKQBaseTimespan::OnSetStartTime(start);
}

HRESULT COleComponentEx::OnGetDuration(double* duration)
{
    return m_child.Span().CKQBaseTimespan::OnGetDuration(duration);
}

HRESULT COleComponentEx::OnSetDuration(double duration)
{
    return m_child.Span().CKQBaseTimespan::OnSetDuration(duration);
}

HRESULT COleComponentEx::OnInnerToOuter(double inner, double* outer)
{
    return m_child.Span().CKQBaseTimespan::OnInnerToOuter(inner, outer);
}

HRESULT COleComponentEx::OnOuterToInner(double outer, double* inner)
{
    return m_child.Span().CKQBaseTimespan::OnOuterToInner(outer, inner);
}

HRESULT COleComponentEx::OnGetTrimMode(tagKQTRIMMODE* mode)
{
    return m_child.Span().CKQBaseTimespan::OnGetTrimMode(mode);
}

HRESULT COleComponentEx::OnSetTrimMode(tagKQTRIMMODE mode)
{
    return m_child.Span().CKQBaseTimespan::OnSetTrimMode(mode);
}

void COleComponentEx::SetTrimOnResize(short on)
{
    m_child.Span().CKQBaseTimespan::SetTrimOnResize(on);
}

short COleComponentEx::GetTrimOnResize()
{
    return m_child.Span().CKQBaseTimespan::GetTrimOnResize();
}

HRESULT COleComponentEx::OnRoll(double delta)
{
    return m_child.Span().CKQBaseTimespan::OnRoll(delta);
}

HRESULT COleComponentEx::OnCutAtTime(double time, BOOL flag)
{
    return m_child.Span().CKQBaseTimespan::OnCutAtTime(time, flag);
}

HRESULT COleComponentEx::OnTrimStart(double delta)
{
    const HRESULT hr = m_child.Span().CKQBaseTimespan::OnTrimStart(delta);
    const int mode = m_eTrimMode == KQTRIMMODE_TRIM ? 1 : 0;
    for (auto& [dispid, variable] : m_mapVariables)
        variable->TrimStart(delta, mode);
    OnPropertyChange(KQDISPID_STARTTIME, KQCHANGE_FLAGS);
    OnPropertyChange(KQDISPID_DURATION, KQCHANGE_FLAGS);
    return hr;
}

HRESULT COleComponentEx::OnTrimEnd(double delta)
{
    m_child.Span().CKQBaseTimespan::OnTrimEnd(delta);
    const int mode = m_eTrimMode == KQTRIMMODE_TRIM ? 1 : 0;
    for (auto& [dispid, variable] : m_mapVariables)
        variable->TrimEnd(delta, mode);
    OnPropertyChange(KQDISPID_DURATION, KQCHANGE_FLAGS);
    return S_OK;
}

// ---------------------------------------------------------------- timeline translation

HRESULT COleComponentEx::ConvertToTimelineTime(double time, double* timeline)
{
    if (!timeline)
        return E_POINTER;
    *timeline = time;
    return KQTranslateLocalToCurrentTimeline(GetControllingUnknown(), timeline);
}

HRESULT COleComponentEx::ConvertToLocalTime(double time, double* local)
{
    if (!local)
        return E_POINTER;
    *local = time;
    return KQTranslateCurrentTimelineToLocal(GetControllingUnknown(), local);
}

HRESULT COleComponentEx::OnGetGlobalTimeSpan(double* start, double* duration)
{
    if (start) {
        double zero = 0.0;
        if (KQTranslateLocalToCurrentTimeline(GetControllingUnknown(), &zero) != S_OK)
            zero = 0.0;
        *start = zero;
    }
    if (duration)
        OnGetDuration(duration);
    return S_OK;
}

// ---------------------------------------------------------------- dispatch accessors

double COleComponentEx::DispGetStartTime()
{
    double start = 0.0;
    if (FAILED(OnGetStartTime(&start)))
        throw CKQDispatchException{0, L"GetStart failed"};
    return start;
}

void COleComponentEx::DispSetStartTime(double start)
{
    if (FAILED(OnSetStartTime(start)))
        throw CKQDispatchException{0, L"SetStart failed"};
}

double COleComponentEx::DispGetDuration()
{
    double duration = 0.0;
    if (FAILED(OnGetDuration(&duration)))
        throw CKQDispatchException{0, L"GetDuration failed"};
    return duration;
}

void COleComponentEx::DispSetDuration(double duration)
{
    if (FAILED(OnSetDuration(duration)))
        throw CKQDispatchException{0, L"SetDuration failed"};
}
