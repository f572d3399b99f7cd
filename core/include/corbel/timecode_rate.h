// The frame rate a file's timecode runs at where the file counts its start in
// samples: a Broadcast Wave file's time reference counts samples since midnight,
// and its iXML chunk may name the rate (TIMECODE_RATE) and the counting
// (TIMECODE_FLAG, "DF" or "NDF") of the production's timecode.
#pragma once

#include <platform/com.h>

// {7C1D4E92-3B6A-4F0E-A8C5-5E2F90B4D613}
DEFINE_GUID(IID_IKQTimecodeRate, 0x7C1D4E92, 0x3B6A, 0x4F0E, 0xA8, 0xC5, 0x5E, 0x2F, 0x90, 0xB4, 0xD6, 0x13);

struct IKQTimecodeRate : IUnknown {
    // The rate as a fraction (24000/1001) and whether it counts drop frame;
    // S_FALSE, and 0/0, where the file names none.
    STDMETHOD(GetTimecodeRate)(LONG* numerator, LONG* denominator, BYTE* dropFrame) PURE;

protected:
    ~IKQTimecodeRate() = default;
};
