// The software lower HAL's output has no screen: it keeps the last frames it
// showed so that a program (or a test) can read back what was shown. The
// face is answered by the output's IKQLHwVideoOut object.
#pragma once

#include <platform/com.h>

#include <cstdint>

// {19910818-CF73-4D57-83F4-C5F5EB100C18}
DEFINE_GUID(IID_IKQLHwShownFrames, 0x19910818, 0xCF73, 0x4D57, 0x83, 0xF4, 0xC5, 0xF5, 0xEB, 0x10, 0x0C, 0x18);

// One kept frame: its picture's format and size, the bytes of its image,
// the sample time it was sent with and its number among all the frames the
// output let go (1 the first). The kept frames move on while the output
// shows: consecutive numbers tell a reader that nothing was let go between
// the frames it read.
struct tagKQLHwShownFrame {
    GUID idImageFormat;
    DWORD dwWidth;
    DWORD dwHeight;
    ULONG cbImage;
    int64_t time;
    uint64_t number;
};

struct IKQLHwShownFrames : IUnknown {
    // Keeps the last `count` frames shown from now on (0, the default: none);
    // frames kept beyond a smaller count are let go, the oldest first.
    STDMETHOD(KeepShownFrames)(DWORD count) PURE;
    STDMETHOD(GetShownFrameCount)(DWORD* count) PURE;
    // Kept frame `index`, 0 the oldest. With no data buffer only the record
    // is filled; a buffer smaller than the image answers
    // ERROR_INSUFFICIENT_BUFFER with the record filled and nothing copied.
    STDMETHOD(GetShownFrame)(DWORD index, tagKQLHwShownFrame* frame, unsigned char* data, ULONG capacity) PURE;
    STDMETHOD(ClearShownFrames)() PURE;
};
