// The interfaces through which the AAF library hands out the editing system's
// project and bin objects once its class-extension plug-in is loaded. This
// layer only reads through them.
#pragma once

#include <aafsdk/aaf_interfaces.h>

AAF_IID(IAAFZRKProject, 0x7AFD6B0B, 0x9ED7, 0x11D3, 0xBF, 0xF9, 0x00, 0x10, 0x4B, 0xC9, 0x15, 0x6D);
AAF_IID(IAAFZRKBin, 0x7AFD6B0A, 0x9ED7, 0x11D3, 0xBF, 0xF9, 0x00, 0x10, 0x4B, 0xC9, 0x15, 0x6D);
AAF_IID(IAAFZRKBinElement, 0x7AFD6B1A, 0x9ED7, 0x11D3, 0xBF, 0xF9, 0x00, 0x10, 0x4B, 0xC9, 0x15, 0x6D);
AAF_IID(IAAFZRKXGBinInfo, 0x7AFD6B2A, 0x9ED7, 0x11D3, 0xBF, 0xF9, 0x00, 0x10, 0x4B, 0xC9, 0x15, 0x6D);

// The project: its bins, in the order of its bin list.
struct IAAFZRKProject : IUnknown {
    STDMETHOD(CountBins)(aafUInt32* pCount) PURE;
    // E_INVALIDARG for an index that is not below the count.
    STDMETHOD(GetBinAt)(aafUInt32 index, IAAFZRKBin** ppBin) PURE;
};

// One bin: its information object and its entries.
struct IAAFZRKBin : IUnknown {
    STDMETHOD(GetBinInfo)(IAAFZRKXGBinInfo** ppInfo) PURE;
    STDMETHOD(CountElements)(aafUInt32* pCount) PURE;
    STDMETHOD(GetElementAt)(aafUInt32 index, IAAFZRKBinElement** ppElement) PURE;
};
