// The DVE filters of a video HAL, as its control enumerates them. Only the
// third field is read here: a project's default DVE quality depends on
// whether some filter has it at 0.
#pragma once

#include <platform/com.h>

struct tagKQHwDVEFilter {
    DWORD dwSize; // the caller presets it, as with every HAL record
    DWORD dwValue2;
    DWORD dwValue3;
};

// Records one at a time: S_OK while records remain, S_FALSE at the end.
struct IKQHwEnumDVEFilters : IUnknown {
    STDMETHOD(Next)(ULONG count, tagKQHwDVEFilter* records, ULONG* fetched) PURE;

protected:
    ~IKQHwEnumDVEFilters() = default;
};
