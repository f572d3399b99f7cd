// The face through which the shell drives the audio module's views: it makes
// a view inside one of its windows, shows (state 4) and hides (state 3) it.
#pragma once

#include <platform/com.h>

// {7F878C20-FFF0-11CE-B9E7-00AA004A7916}
DEFINE_GUID(IID_IKQView, 0x7F878C20, 0xFFF0, 0x11CE, 0xB9, 0xE7, 0x00, 0xAA, 0x00, 0x4A, 0x79, 0x16);

constexpr ULONG KQVIEW_HIDDEN = 3;
constexpr ULONG KQVIEW_SHOWN = 4;

struct IKQView : IUnknown {
    STDMETHOD(Create)(HWND parent, ULONG reserved) PURE;
    STDMETHOD(Destroy)() PURE;
    STDMETHOD(Activate)(ULONG state) PURE;
    STDMETHOD(Reserved6)(ULONG_PTR, ULONG_PTR) PURE;
    STDMETHOD(Reserved7)(ULONG_PTR, ULONG_PTR) PURE;

protected:
    ~IKQView() = default;
};

// {36E401FC-FC13-11D2-8A2C-00A0C982DE3B}
DEFINE_GUID(IID_IKQAtVuNotifySink, 0x36E401FC, 0xFC13, 0x11D2, 0x8A, 0x2C, 0x00, 0xA0, 0xC9, 0x82, 0xDE, 0x3B);
// {36E401FB-FC13-11D2-8A2C-00A0C982DE3B}
DEFINE_GUID(IID_IKQAtVu, 0x36E401FB, 0xFC13, 0x11D2, 0x8A, 0x2C, 0x00, 0xA0, 0xC9, 0x82, 0xDE, 0x3B);

// Told of the output levels of an audio timeline, one per output channel, in dB.
struct IKQAtVuNotifySink : IUnknown {
    STDMETHOD(LevelsChanged)(ULONG count, const float* levels) PURE;

protected:
    ~IKQAtVuNotifySink() = default;
};

// An audio timeline's output levels for the sinks advised on it.
struct IKQAtVu : IUnknown {
    STDMETHOD(Advise)(IKQAtVuNotifySink* sink) PURE;
    STDMETHOD(Unadvise)(IKQAtVuNotifySink* sink) PURE;

protected:
    ~IKQAtVu() = default;
};
