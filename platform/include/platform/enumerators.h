// The standard COM enumerator interfaces the modules hand out.
#pragma once

#include "platform/com.h"

// {00000100-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IEnumUnknown, 0x00000100, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// {0002E000-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IEnumGUID, 0x0002E000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

struct IEnumUnknown : IUnknown {
    STDMETHOD(Next)(ULONG count, IUnknown** elements, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumUnknown** clone) PURE;

protected:
    ~IEnumUnknown() = default;
};

struct IEnumGUID : IUnknown {
    STDMETHOD(Next)(ULONG count, GUID* elements, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumGUID** clone) PURE;

protected:
    ~IEnumGUID() = default;
};
using LPENUMGUID = IEnumGUID*;
