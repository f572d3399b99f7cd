// Image operations of the transcode road that are set up and then run with
// Execute (1 on success, -1 on failure), and the integer vector they place with.
#pragma once

#include <oskel/oskel.h>

struct qbILVector2l {
    LONG x;
    LONG y;
};

// A new image with the source's format and size and no pixel memory.
HRESULT qbILCloneImageNoData(IUnknown* source, REFIID iid, void** image);

// Input B's pixels replace the output's in the rectangle B covers, with B's
// bottom-left corner at the offset (buffer rows count from the bottom); what
// lies outside the output is dropped. Input A is copied into the output first
// when it is another image. B is converted into the output's format.
class qbILCopyOverImg {
public:
    void SetInputA(IKQImage* image) { m_a = image; }
    void SetInputB(IKQImage* image) { m_b = image; }
    void SetOutput(IKQImage* image) { m_output = image; }
    void SetDominantInput(IKQImage* image) { m_dominant = image; }
    // 15 processes all four channels; other masks keep the output's channels outside.
    void SetProcessingMode(DWORD mode) { m_mode = mode; }
    void SetInputBOffset(const qbILVector2l& offset) { m_offset = offset; }
    int Execute();

private:
    IKQImage* m_a = nullptr;
    IKQImage* m_b = nullptr;
    IKQImage* m_output = nullptr;
    IKQImage* m_dominant = nullptr;
    DWORD m_mode = QBIL_CHANNELS_ALL;
    qbILVector2l m_offset{0, 0};
};
