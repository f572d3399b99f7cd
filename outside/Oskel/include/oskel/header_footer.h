// The margins of an image's pixel memory: bytes kept free in front of its
// first row (the header) and after its last (the footer), so that a reader
// can move a whole stored frame, with the bytes around its picture, into the
// image at once.
#pragma once

#include <kestral/image_ids.h>
#include <platform/com.h>

// Every image of the library answers it (IID_IKQImageHeaderFooter). Sizes set
// take effect when the image next allocates memory of its own: that memory
// holds the header, the pixels and the footer, and the pixel address is the
// header size past its start. While the image holds memory of its own the
// getters answer the margins that memory has (what a reader may use), else
// the sizes set; for memory handed in by `AttachMemory` those state what the
// caller keeps free around it. A header and footer that would make the
// memory larger than 4 GiB are refused with E_INVALIDARG.
struct IKQImageHeaderFooter : IUnknown {
    STDMETHOD(GetHeaderSize)(ULONG* bytes) PURE;
    STDMETHOD(SetHeaderSize)(ULONG bytes) PURE;
    STDMETHOD(GetFooterSize)(ULONG* bytes) PURE;
    STDMETHOD(SetFooterSize)(ULONG bytes) PURE;

protected:
    ~IKQImageHeaderFooter() = default;
};
