// Objects that name the property pages that edit them.
#pragma once

#include "platform/com.h"

// A counted array of GUIDs allocated with CoTaskMemAlloc; the receiver frees pElems.
struct CAUUID {
    ULONG cElems;
    GUID* pElems;
};

// {B196B28B-BAB4-101A-B69C-00AA00341D07}
DEFINE_GUID(IID_ISpecifyPropertyPages, 0xB196B28B, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);

struct ISpecifyPropertyPages : IUnknown {
    STDMETHOD(GetPages)(CAUUID* pages) PURE;

protected:
    ~ISpecifyPropertyPages() = default;
};
