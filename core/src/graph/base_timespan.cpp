/*
 * Keeps a span's start, duration and trim mode, and converts times between the span's own scale
 * and the outer one. The start and duration setters share one order: compare and write under the
 * property lock, mark the object dirty, unlock, update the variable side, and only then announce
 * the change. Roll and cut are not implemented at this level and return E_NOTIMPL.
 */
#include "corbel/base_timespan.h"

#include "span_trims.h"

namespace {

// NaN on either side counts as a change.
bool Differs(double a, double b)
{
    return !(a == b);
}

} // namespace

// Copies the three values directly, so neither the dirty state nor PropertyChanged is involved.
CKQBaseTimespan& CKQBaseTimespan::operator=(const CKQBaseTimespan& other)
{
    m_dStart = other.m_dStart;
    m_dDuration = other.m_dDuration;
    m_eTrimMode = other.m_eTrimMode;
    return *this;
}

HRESULT CKQBaseTimespan::OnGetStartTime(double* start)
{
    if (!start)
        return E_POINTER;
    PropLock();
    *start = m_dStart;
    PropUnLock();
    return S_OK;
}

HRESULT CKQBaseTimespan::OnSetStartTime(double start)
{
    PropLock();
    const bool changed = Differs(m_dStart, start);
    if (changed) {
        m_dStart = start;
        SetDirtyState(1);
    }
    // The lock is given up before the calls below, so neither runs while this method holds it.
    PropUnLock();
    // Runs even for an unchanged start, and its result is what the caller gets; OnSetDuration
    // ignores its counterpart's result and returns S_OK.
    HRESULT hr = SetVariableStartTime();
    if (changed)
        PropertyChanged(KQPROPID_StartTime);
    return hr;
}

HRESULT CKQBaseTimespan::OnGetDuration(double* duration)
{
    if (!duration)
        return E_POINTER;
    PropLock();
    *duration = m_dDuration;
    PropUnLock();
    return S_OK;
}

HRESULT CKQBaseTimespan::OnSetDuration(double duration)
{
    PropLock();
    const bool changed = Differs(m_dDuration, duration);
    if (changed) {
        m_dDuration = duration;
        SetDirtyState(1);
    }
    PropUnLock();
    SetVariableDuration();
    if (changed)
        PropertyChanged(KQPROPID_Duration);
    return S_OK;
}

HRESULT CKQBaseTimespan::OnInnerToOuter(double inner, double* outer)
{
    if (!outer)
        return E_POINTER;
    // With a start of 10, inner 2.5 becomes outer 12.5. Nothing is clamped to the span, so the
    // inverse below turns outer 4 into inner -6.
    PropLock();
    *outer = m_dStart + inner;
    PropUnLock();
    return S_OK;
}

HRESULT CKQBaseTimespan::OnOuterToInner(double outer, double* inner)
{
    if (!inner)
        return E_POINTER;
    PropLock();
    *inner = outer - m_dStart;
    PropUnLock();
    return S_OK;
}

HRESULT CKQBaseTimespan::OnTrimStart(double delta)
{
    KQTrimSpanStart(m_dStart, m_dDuration, delta);
    return S_OK;
}

HRESULT CKQBaseTimespan::OnTrimEnd(double delta)
{
    KQTrimSpanEnd(m_dDuration, delta);
    return S_OK;
}

HRESULT CKQBaseTimespan::OnRoll(double)
{
    return E_NOTIMPL;
}

HRESULT CKQBaseTimespan::OnCutAtTime(double, int)
{
    return E_NOTIMPL;
}

HRESULT CKQBaseTimespan::OnGetTrimMode(tagKQTRIMMODE* mode)
{
    if (!mode)
        return E_POINTER;
    PropLock();
    *mode = m_eTrimMode;
    PropUnLock();
    return S_OK;
}

HRESULT CKQBaseTimespan::OnSetTrimMode(tagKQTRIMMODE mode)
{
    if (mode != KQTRIMMODE_NOTRIM && mode != KQTRIMMODE_TRIM)
        return E_INVALIDARG;
    PropLock();
    m_eTrimMode = mode;
    PropUnLock();
    // Sent on every accepted call, even when the mode stays the same.
    PropertyChanged(KQPROPID_TrimMode);
    return S_OK;
}

void CKQBaseTimespan::SetTrimOnResize(short on)
{
    OnSetTrimMode(on != 0 ? KQTRIMMODE_TRIM : KQTRIMMODE_NOTRIM);
}

short CKQBaseTimespan::GetTrimOnResize()
{
    // Returns -1 for true, the VARIANT_BOOL convention, so test against 0 and not against 1.
    return m_eTrimMode == KQTRIMMODE_TRIM ? -1 : 0;
}
