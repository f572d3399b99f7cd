// The faces of the audio module's views: the shell's view face, and the
// output levels of an audio timeline that the meter views follow.
#pragma once

#include <sonvar/audio_track.h>

#include <corbel/kq_view.h>
#include <platform/com.h>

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
