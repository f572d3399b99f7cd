// The face of the mob-chain server's KLV storage class as the MXF audio parser
// calls it: the file of an MXF container, opened lazily for reading or created
// for writing, whose main handle the parser's chunk file writes the samples
// through. Slots in the class's order.
#pragma once

#include <platform/com.h>

struct IKQMxfKlvStorage : IUnknown {
    STDMETHOD(SetFileForLazyOpen)(const wchar_t* path, ULONG flags) PURE;
    STDMETHOD(OpenExisting)(const wchar_t* path, ULONG flags) PURE;
    STDMETHOD(CreateNew)(const wchar_t* path, ULONG flags, BOOL writeThrough) PURE;
    STDMETHOD(Close)() PURE;
    STDMETHOD(GetHandleB)(void** out) PURE;
    STDMETHOD(GetHandleA)(void** out) PURE;
    STDMETHOD(GetEssenceContainerCount)(ULONG* out) PURE;
    STDMETHOD(GetEssenceContainers)(GUID* labels, ULONG capacity) PURE;

protected:
    ~IKQMxfKlvStorage() = default;
};
