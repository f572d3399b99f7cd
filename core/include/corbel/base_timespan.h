// The span of an object on a timeline (start, duration, trim mode) and the
// mapping between its inner time (0 at its start) and the timeline's outer
// time. The owner supplies locking, dirty state, the variables that mirror
// the start and duration, and property-change notification.
#pragma once

#include <corbel/time_window.h>

// {1ED4F2F3-C90F-11D1-95F2-0000F875C468}
DEFINE_GUID(KQPROPID_StartTime, 0x1ED4F2F3, 0xC90F, 0x11D1, 0x95, 0xF2, 0x00, 0x00, 0xF8, 0x75, 0xC4, 0x68);
// {1ED4F2F4-C90F-11D1-95F2-0000F875C468}
DEFINE_GUID(KQPROPID_Duration, 0x1ED4F2F4, 0xC90F, 0x11D1, 0x95, 0xF2, 0x00, 0x00, 0xF8, 0x75, 0xC4, 0x68);
// {9E8412C1-8F24-11D4-B4A2-00A0243E3665}
DEFINE_GUID(KQPROPID_TrimMode, 0x9E8412C1, 0x8F24, 0x11D4, 0xB4, 0xA2, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x65);

class CKQBaseTimespan {
public:
    CKQBaseTimespan() = default;
    CKQBaseTimespan(const CKQBaseTimespan& other) = default;
    CKQBaseTimespan& operator=(const CKQBaseTimespan& other);
    virtual ~CKQBaseTimespan() = default;

    virtual HRESULT OnGetStartTime(double* start);
    // Marks the owner dirty and notifies only when the start changes; the
    // owner's variables are updated every time and their result returned.
    virtual HRESULT OnSetStartTime(double start);
    virtual HRESULT OnGetDuration(double* duration);
    virtual HRESULT OnSetDuration(double duration);
    virtual HRESULT OnInnerToOuter(double inner, double* outer);
    virtual HRESULT OnOuterToInner(double outer, double* inner);
    // The trims change the span without lock and without notification.
    virtual HRESULT OnTrimStart(double delta);
    virtual HRESULT OnTrimEnd(double delta);
    virtual HRESULT OnRoll(double delta);
    virtual HRESULT OnCutAtTime(double time, int flag);
    virtual HRESULT OnGetTrimMode(tagKQTRIMMODE* mode);
    // E_INVALIDARG unless 1 or 2; every accepted mode is notified.
    virtual HRESULT OnSetTrimMode(tagKQTRIMMODE mode);
    virtual void SetTrimOnResize(short on);
    // -1 when trimmed on resize, else 0.
    virtual short GetTrimOnResize();

    // Supplied by the owner.
    virtual void PropLock() = 0;
    virtual void PropUnLock() = 0;
    virtual HRESULT SetVariableStartTime() = 0;
    virtual void SetVariableDuration() = 0;
    virtual void PropertyChanged(const GUID& property) = 0;
    virtual void SetDirtyState(int dirty) = 0;

protected:
    double m_dStart = 0.0;
    double m_dDuration = 0.0;
    tagKQTRIMMODE m_eTrimMode = KQTRIMMODE_TRIM;
};
