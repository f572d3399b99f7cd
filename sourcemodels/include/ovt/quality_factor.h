// A quality factor names one quality at which a source's media exist: a GUID
// identifier and a custom property set (aggregated inside it, so the
// factor's IDispatch is the set's) that describes the quality.
//
// Stream: UInt16 version 1, the identifier (16 bytes), then the custom
// property set's own record.
#pragma once

#include <ovt/cfx.h>
#include <ovt/server.h>

#include <platform/persist_stream.h>

// {D4D49D25-05B3-11CF-A4F5-00AA00A70F41}
DEFINE_GUID(IID_IOvtQualityFactor, 0xD4D49D25, 0x05B3, 0x11CF, 0xA4, 0xF5, 0x00, 0xAA, 0x00, 0xA7, 0x0F, 0x41);

struct IOvtQualityFactor : IUnknown {
    // E_INVALIDARG for a null pointer.
    STDMETHOD(GetID)(GUID* id) PURE;

protected:
    ~IOvtQualityFactor() = default;
};

// The class factory's creation function: a new quality factor with a fresh
// identifier and an empty property set; null when it cannot be made.
CCfxObject* OvtNewQualityFactor(IUnknown* outer);
