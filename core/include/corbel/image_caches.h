// The image stores behind the interactive render cache and the render
// controller that wraps a cached image for the graph: components created by
// class identifier, which no module of the system provides (a host does).
#pragma once

#include <corbel/data_alias.h>
#include <corbel/media_node.h>
#include <corbel/node_queries.h>

struct IKQImage;

// {603AD170-C231-11CF-B0B6-00A02429B9E8}
DEFINE_GUID(CLSID_KQLRUImageCache, 0x603AD170, 0xC231, 0x11CF, 0xB0, 0xB6, 0x00, 0xA0, 0x24, 0x29, 0xB9, 0xE8);
// {603AD171-C231-11CF-B0B6-00A02429B9E8}
DEFINE_GUID(IID_IKQLRUImageCache, 0x603AD171, 0xC231, 0x11CF, 0xB0, 0xB6, 0x00, 0xA0, 0x24, 0x29, 0xB9, 0xE8);
// {0444EBD5-4BE5-11D2-AD93-00A024191B70}
DEFINE_GUID(CLSID_KQAliasImageCache, 0x0444EBD5, 0x4BE5, 0x11D2, 0xAD, 0x93, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);
// {71242821-4BEA-11D2-AD93-00A024191B70}
DEFINE_GUID(IID_IKQAliasImageCache, 0x71242821, 0x4BEA, 0x11D2, 0xAD, 0x93, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);
// {EA88B2C2-C3EA-11CF-82E6-00A024191BAD}: the render controller class
DEFINE_GUID(CLSID_KQRenderController, 0xEA88B2C2, 0xC3EA, 0x11CF, 0x82, 0xE6, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0xAD);

// Images keyed by a request's start time and its parameters, least recently
// used first out once the memory budget is spent.
struct IKQLRUImageCache : IUnknown {
    // The store keeps a reference to the image.
    STDMETHOD(Add)(const tagKQTIME* time, const tagKQGRAPHPARAM* param, IKQImage* image) PURE;
    // Non-zero when an image of a time inside the span is held.
    STDMETHOD_(BOOL, Contains)(const tagKQTIMESPAN* span) PURE;
    // Drops the images of times inside the span.
    STDMETHOD(Invalidate)(const tagKQTIMESPAN* span) PURE;
    STDMETHOD(SetMemoryBudget)(ULONGLONG bytes) PURE;
    STDMETHOD(GetNumImages)(ULONG* count) PURE;
    // S_OK and a new reference on a hit, S_FALSE and null otherwise.
    STDMETHOD(Fetch)(const tagKQTIME* time, const tagKQGRAPHPARAM* param, IKQImage** image) PURE;
    // Any image of a time inside the span made for the same parameters.
    STDMETHOD(FetchAny)(const tagKQTIMESPAN* span, const tagKQGRAPHPARAM* param, IKQImage** image) PURE;
    STDMETHOD(GetMemoryUsed)(ULONGLONG* bytes) PURE;
    STDMETHOD(Clear)() PURE;
    STDMETHOD(FlushRam)() PURE;

protected:
    ~IKQLRUImageCache() = default;
};

// Images keyed by the content identity (data alias) of what was rendered, so
// that they never go stale by time.
struct IKQAliasImageCache : IUnknown {
    STDMETHOD(Add)(const tagKQTIME* time, const tagKQGRAPHDATAALIAS* alias, const tagKQGRAPHPARAM* param,
                   IKQImage* image) PURE;
    STDMETHOD(GetNumImages)(ULONG* count) PURE;
    STDMETHOD(Fetch)(const tagKQTIME* time, const tagKQGRAPHDATAALIAS* alias, const tagKQGRAPHPARAM* param,
                     IKQImage** image) PURE;
    STDMETHOD(SetMemoryBudget)(ULONGLONG bytes) PURE;
    STDMETHOD(GetMemoryUsed)(ULONGLONG* bytes) PURE;
    STDMETHOD(Clear)() PURE;
    STDMETHOD(FlushRam)() PURE;

protected:
    ~IKQAliasImageCache() = default;
};

