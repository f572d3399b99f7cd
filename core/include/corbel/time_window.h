// The two interfaces of graph objects that have a place in time: their span
// (start and duration) and the editing operations on it.
#pragma once

#include <platform/com.h>

// How a span reacts to a resize: 1 not trimmed, 2 trimmed (a new object's value).
enum tagKQTRIMMODE : LONG {
    KQTRIMMODE_NOTRIM = 1,
    KQTRIMMODE_TRIM = 2,
};
// The components' name for the same mode.
using tagKQ_TRIMMODE = tagKQTRIMMODE;

// {D3FBDBE1-4D21-11CE-A52E-00AA005FC1F5}
DEFINE_GUID(IID_IKQTimeSpan, 0xD3FBDBE1, 0x4D21, 0x11CE, 0xA5, 0x2E, 0x00, 0xAA, 0x00, 0x5F, 0xC1, 0xF5);
// {8961EE60-55AF-11CF-A048-00A02418CFB9}
DEFINE_GUID(IID_IKQTimeWindow, 0x8961EE60, 0x55AF, 0x11CF, 0xA0, 0x48, 0x00, 0xA0, 0x24, 0x18, 0xCF, 0xB9);

struct IKQTimeSpan : IUnknown {
    STDMETHOD(GetStart)(double* start) PURE;
    STDMETHOD(SetStart)(double start) PURE;
    STDMETHOD(GetDuration)(double* duration) PURE;
    STDMETHOD(SetDuration)(double duration) PURE;

protected:
    ~IKQTimeSpan() = default;
};

struct IKQTimeWindow : IUnknown {
    STDMETHOD(TrimStart)(double delta) PURE;
    STDMETHOD(TrimEnd)(double delta) PURE;
    STDMETHOD(GetTrimMode)(tagKQTRIMMODE* mode) PURE;
    STDMETHOD(SetTrimMode)(tagKQTRIMMODE mode) PURE;
    STDMETHOD(Roll)(double delta) PURE;
    STDMETHOD(CutAtTime)(double time, BOOL flag) PURE;

protected:
    ~IKQTimeWindow() = default;
};
