// What the video HAL's control hands its clients beside the formats: the
// working resolutions, storage bit depths and colour spaces a video format
// allows, the (empty) list of DVE filters, and a real-time blend effect.
#pragma once

#include <corbel/hal_records.h>
#include <corbel/lower_hal.h>
#include <platform/com.h>

#include <cstdint>

// {F84F70A7-C2C4-11D2-98CE-00A0C906816A}
DEFINE_GUID(IID_IKQHwEnumWorkingResolutions, 0xF84F70A7, 0xC2C4, 0x11D2, 0x98, 0xCE, 0x00, 0xA0, 0xC9, 0x06, 0x81,
            0x6A);
// {A959EA1D-24D6-4794-8AAB-6B511955A465}
DEFINE_GUID(IID_IKQHwEnumStorageBitDepths, 0xA959EA1D, 0x24D6, 0x4794, 0x8A, 0xAB, 0x6B, 0x51, 0x19, 0x55, 0xA4, 0x65);
// {712BBD7B-9F92-442E-896B-98F51BCE9AC9}
DEFINE_GUID(IID_IKQHwEnumColorSpaces, 0x712BBD7B, 0x9F92, 0x442E, 0x89, 0x6B, 0x98, 0xF5, 0x1B, 0xCE, 0x9A, 0xC9);
// {A857E672-1ACF-403F-AFF9-8422E89C707E}
DEFINE_GUID(IID_IKQHwEnumDVEFilters, 0xA857E672, 0x1ACF, 0x403F, 0xAF, 0xF9, 0x84, 0x22, 0xE8, 0x9C, 0x70, 0x7E);
// {D9DE2DC2-BF6F-11D1-8FC1-00A024190344}
DEFINE_GUID(IID_IKQRealTimeEffects, 0xD9DE2DC2, 0xBF6F, 0x11D1, 0x8F, 0xC1, 0x00, 0xA0, 0x24, 0x19, 0x03, 0x44);

// One storage bit depth: the image format that carries it.
struct tagKQHwStorageBitDepth {
    GUID idImageFormat;
    ULONG bitsPerChannel;
};

struct IKQHwEnumWorkingResolutions : IUnknown {
    STDMETHOD(Next)(ULONG count, tagKQHwVideoFormat* items, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IKQHwEnumWorkingResolutions** out) PURE;
};
struct IKQHwEnumStorageBitDepths : IUnknown {
    STDMETHOD(Next)(ULONG count, tagKQHwStorageBitDepth* items, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IKQHwEnumStorageBitDepths** out) PURE;
};
struct IKQHwEnumColorSpaces : IUnknown {
    STDMETHOD(Next)(ULONG count, tagKQHwVideoFormat* items, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IKQHwEnumColorSpaces** out) PURE;
};
// No lower HAL here has DVE filters: the items are never filled.
struct IKQHwEnumDVEFilters : IUnknown {
    STDMETHOD(Next)(ULONG count, void* items, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IKQHwEnumDVEFilters** out) PURE;
};

// What an effect says of its output: alpha mode, a value of its own, GPU
// flags (bit 8: it renders on the graphics card) and its working image format.
struct tagKQRealTimeEffectOutput {
    LONG alphaMode;
    LONG value;
    DWORD gpuFlags;
    GUID workingFormat;
};

// The effect's settings as the playback graph builder passes them.
struct tagKQRealTimeEffectDescriptor {
    int64_t t0;
    int64_t t1;
    int64_t t2;
    ULONG inputCount;
    LONG valueA;
    LONG valueB;
};

// One frame to render: the inputs' pictures (their data, or their
// image-processing data on the card's path) and the output's.
struct tagKQRealTimeEffectFrame {
    double time;
    GUID workingFormat;
    LONG reserved0;
    LONG valueA;
    LONG valueB;
    LONG inputCount;
    ULONG inputSize;
    ULONG outputSize;
    ULONG outputAttributes; // written by the effect
    ULONG renderFlags;
    void* const* inputs;
    const ULONG* inputAttributes;
    void* const* output;
    LONG reserved1;
    DWORD gpuFlags;
    LONG reserved2;
};

// A real-time effect. The operations are named by their position where the
// effects of this system do not use them.
struct IKQRealTimeEffects : IUnknown {
    STDMETHOD(Op3)() PURE;
    STDMETHOD(Op4)() PURE;
    STDMETHOD(Describe)(tagKQRealTimeEffectOutput* output) PURE;
    // A non-zero success: the effect did not render.
    STDMETHOD(Render)(tagKQRealTimeEffectFrame* frame) PURE;
    // Keeps the interface, taking over the caller's reference.
    STDMETHOD(SetSource)(IUnknown* source) PURE;
    STDMETHOD(Op8)() PURE;
    STDMETHOD(BeginFrameRange)() PURE;
    STDMETHOD(EndFrameRange)() PURE;
    // Mixes two pictures of 2 bytes a pixel, rows stored one after another:
    // destination = A + (B - A) * factor.
    STDMETHOD(Blend)
    (double factor, ULONG width, ULONG rows, LONG unused1, LONG unused2, const unsigned char* const (&sources)[2],
     unsigned char* destination) PURE;
};

namespace fennix {

// The enumerators over the video formats of the current mode. Without a format
// enumerator, Next answers E_NOINTERFACE, unless the reference format is a
// custom one, whose answers need no enumerator.
HRESULT CreateWorkingResolutions(IKQHwEnumVideoFormats* formats, const tagKQHwVideoFormat& reference, ULONG vcid,
                                 IKQHwEnumWorkingResolutions** out);
HRESULT CreateStorageBitDepths(IKQHwEnumVideoFormats* formats, const tagKQHwVideoFormat& reference,
                               IKQHwEnumStorageBitDepths** out);
HRESULT CreateColorSpaces(IKQHwEnumVideoFormats* formats, const tagKQHwVideoFormat& reference,
                          IKQHwEnumColorSpaces** out);
HRESULT CreateDVEFilters(IKQHwEnumDVEFilters** out);
HRESULT CreateBlendEffect(IKQRealTimeEffects** out);

} // namespace fennix
