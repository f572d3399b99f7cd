// What a component asks of the animatable variable that holds one of its
// animatable properties, and the sink through which a variable tells its
// owning component that its animation changed. The variables of the
// framework implement this face; the component keeps them by DISPID.
#pragma once

#include <corbel/fcurve.h>
#include <platform/com.h>
#include <platform/storage.h>
#include <platform/variant.h>

struct IKQMediaNode;

// {554E3451-1D8C-11CF-98E2-00AA005C18EC}
DEFINE_GUID(KQVARTYPE_Double, 0x554E3451, 0x1D8C, 0x11CF, 0x98, 0xE2, 0x00, 0xAA, 0x00, 0x5C, 0x18, 0xEC);
// {554E3452-1D8C-11CF-98E2-00AA005C18EC}
DEFINE_GUID(KQVARTYPE_Long, 0x554E3452, 0x1D8C, 0x11CF, 0x98, 0xE2, 0x00, 0xAA, 0x00, 0x5C, 0x18, 0xEC);
// {554E3453-1D8C-11CF-98E2-00AA005C18EC}
DEFINE_GUID(KQVARTYPE_Float, 0x554E3453, 0x1D8C, 0x11CF, 0x98, 0xE2, 0x00, 0xAA, 0x00, 0x5C, 0x18, 0xEC);

// Times are the variable's local seconds. Key walks answer S_FALSE when
// there is no such key.
class IKqComponentVar {
public:
    virtual ~IKqComponentVar() = default;

    // True for the variable's own type identifier (KQVARTYPE_*).
    virtual BOOL IsA(REFGUID type) const = 0;
    virtual void SetDispID(DISPID id) = 0;
    virtual DISPID GetDispID() = 0;
    // Held without a reference; null clears.
    virtual HRESULT SetOwnerAnimSink(IKqAnimNotifySink* sink) = 0;
    virtual HRESULT SetGlobalStart(double start) = 0;
    virtual HRESULT GetDuration(double* duration) = 0;
    virtual HRESULT SetDuration(double duration) = 0;
    // Mode 1 scales the keys to the new span, other modes move them.
    virtual HRESULT TrimStart(double delta, int mode) = 0;
    virtual HRESULT TrimEnd(double delta, int mode) = 0;

    virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
    virtual HRESULT Load(IStream* stream) = 0;
    virtual HRESULT GetSize(ULARGE_INTEGER* size) = 0;

    virtual BOOL IsAnimated() = 0;
    // S_FALSE and null when not animated and `create` is false.
    virtual HRESULT GetFCurve(REFIID iid, void** out, BOOL create) = 0;
    virtual HRESULT SetSource(IKQMediaNode* source) = 0;
    virtual HRESULT RemoveAnimation() = 0;
    // Drops every key and holds `value` from then on.
    virtual HRESULT ResetAnimation(double value) = 0;

    // The value at a time as a double, whatever the variable's type.
    virtual double Eval(double time) = 0;
    virtual HRESULT SetKey(double time, double value, LONG mode, double tolerance) = 0;
    virtual HRESULT RemoveKey(double time, double tolerance) = 0;
    virtual HRESULT GetFirstKey(double* time) = 0;
    virtual HRESULT GetLastKey(double* time) = 0;
    virtual HRESULT GetPrevKey(double time, double* prev, double tolerance) = 0;
    virtual HRESULT GetNextKey(double time, double* next, double tolerance) = 0;
    virtual HRESULT GetState(double time, ULONG* state, double tolerance) = 0;
    virtual HRESULT SetDefaultSegmentType(int kind) = 0;
};
