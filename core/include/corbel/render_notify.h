// The client face of a render job: whoever asked for a clip to be rendered
// into a media file hears here when the job ended, with the clip's name, its
// storage values, the span rendered and the clip itself.
#pragma once

#include <kestral/time_span.h>
#include <platform/com.h>
#include <platform/guid.h>

struct IKQHwClip;

// {FBFA6EF2-C4C0-11CF-8308-00A024191A84}
DEFINE_GUID(IID_IKQRenderNotify, 0xFBFA6EF2, 0xC4C0, 0x11CF, 0x83, 0x08, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0x84);

struct IKQRenderNotify : IUnknown {
    // The client's state; both low bits set means it gave the job up.
    STDMETHOD(First)(ULONG) PURE;
    STDMETHOD(Second)(int* out) PURE;
    STDMETHOD(Third)(GUID* out) PURE;
    // The job ended: its status, the clip's name, two values naming where it
    // was stored (the second the storage's index), the rendered span and the
    // clip (null when the job failed).
    STDMETHOD(ClipRendered)(HRESULT result, const wchar_t* name, ULONG value1, ULONG value2, const tagKQTIMESPAN* span,
                            IKQHwClip* clip) PURE;

protected:
    ~IKQRenderNotify() = default;
};
