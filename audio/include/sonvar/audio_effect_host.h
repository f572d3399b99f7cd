// What a hosted audio effect reaches of its host: the input it pulls, the
// block size it processes in and the host's channel layout.
#pragma once

#include <corbel/kq_audio.h>
#include <platform/com.h>

// {060760A1-C66B-11D0-83BD-00A024191A84}
DEFINE_GUID(IID_IKQAudioEffectHost, 0x060760A1, 0xC66B, 0x11D0, 0x83, 0xBD, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0x84);

struct IKQAudioEffectHost : IUnknown {
    // Frames [start, start + count) of the input, counted from the host's
    // start; the block is positioned at `start`.
    STDMETHOD(ReadInput)(LONGLONG start, LONGLONG count, IKQAudio** out) PURE;
    // Requests then reach the effect in whole blocks of this many frames.
    STDMETHOD(SetBlockSize)(ULONG frames) PURE;
    STDMETHOD(GetChannelConfig)(ULONG* channels, ULONG* mask) PURE;
    STDMETHOD(SetChannelConfig)(const ULONG* channels, const ULONG* mask) PURE;

protected:
    ~IKQAudioEffectHost() = default;
};

// {B4A18C10-C72E-11D0-83BE-00A024191A84}: "KQ.Audio Time-Based Effect Host"
DEFINE_GUID(CLSID_AudioTBHost, 0xB4A18C10, 0xC72E, 0x11D0, 0x83, 0xBE, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0x84);
// {02A315E0-BE79-11CF-958D-00AA0068D6E9}: "KQ.AudioFilterHost"
DEFINE_GUID(CLSID_AtFilterHost, 0x02A315E0, 0xBE79, 0x11CF, 0x95, 0x8D, 0x00, 0xAA, 0x00, 0x68, 0xD6, 0xE9);

// The effect properties the time-based host relays.
// {EA4A4B72-9D81-11D1-B33B-00A02419032E}: a double, 100 / speed in percent
DEFINE_GUID(KQPROPID_AudioSpeed, 0xEA4A4B72, 0x9D81, 0x11D1, 0xB3, 0x3B, 0x00, 0xA0, 0x24, 0x19, 0x03, 0x2E);
// {EA4A4B71-9D81-11D1-B33B-00A02419032E}: a boolean
DEFINE_GUID(KQPROPID_AudioReverse, 0xEA4A4B71, 0x9D81, 0x11D1, 0xB3, 0x3B, 0x00, 0xA0, 0x24, 0x19, 0x03, 0x2E);
// {F7013C30-0FDC-11D4-B24B-009027BC38BA}: a double, seconds
DEFINE_GUID(KQPROPID_AudioDuration, 0xF7013C30, 0x0FDC, 0x11D4, 0xB2, 0x4B, 0x00, 0x90, 0x27, 0xBC, 0x38, 0xBA);
