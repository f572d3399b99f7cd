// Numbered DPX and Cineon frame files read as one clip: the sequence interface
// a player asks to preload frames through, and the manager object whose
// preload threads open upcoming frame files ahead of playback.
#pragma once

#include <platform/com.h>

// {3AFE2861-1E1D-11D0-82EE-00A024191BAD}
DEFINE_GUID(IID_IFENNIXFileSequence, 0x3AFE2861, 0x1E1D, 0x11D0, 0x82, 0xEE, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0xAD);
// {DD71FBA3-680B-44B3-A7EF-93AF809E67CD}
DEFINE_GUID(IID_IFENNIXFileSeqsMngr, 0xDD71FBA3, 0x680B, 0x44B3, 0xA7, 0xEF, 0x93, 0xAF, 0x80, 0x9E, 0x67, 0xCD);

// The availability states QueryFrames reports.
constexpr LONG KQ_FRAMES_PRESENT = 3; // present, or not checked yet
constexpr LONG KQ_FRAMES_MISSING = 5;
constexpr LONG KQ_FRAMES_UNKNOWN = -1;

struct IFENNIXFileSequence : IUnknown {
    // Frames first .. first + count - 1 are checked and opened ahead; E_INVALIDARG for no frames.
    STDMETHOD(PreloadFrames)(DWORD first, DWORD count) PURE;
    // How many frames from `frame` on share one availability state, and the state.
    STDMETHOD(QueryFrames)(DWORD frame, LONG* count, LONG* state) PURE;

protected:
    ~IFENNIXFileSequence() = default;
};

struct IFENNIXFileSeqsMngr : IUnknown {
    STDMETHOD(ResumePreloading)() PURE;
    STDMETHOD(SuspendPreloading)() PURE;

protected:
    ~IFENNIXFileSeqsMngr() = default;
};
