// Typed setters and getters over the image-processing library's named values,
// shared by the front's files.
#pragma once

#include <corbel/vemt_helper.h>

#include <platform/com.h>

namespace corbel_vemt {

using platform::ComPtr;

// In these setters the byte count beside each type tag must equal the size of the C++ parameter,
// because the value travels as an untyped address that only the tag and count describe.
inline HRESULT SetInt(VEMT::IACContextInitialize* c, const char* name, std::int32_t v)
{
    return c->SetValue(name, VEMT::AC_PARAM_INT32, &v, 4);
}
inline HRESULT SetDouble(VEMT::IACContextInitialize* c, const char* name, double v)
{
    return c->SetValue(name, VEMT::AC_PARAM_DOUBLE, &v, 8);
}
inline HRESULT SetFloat(VEMT::IACContextInitialize* c, const char* name, float v)
{
    return c->SetValue(name, VEMT::AC_PARAM_FLOAT, &v, 4);
}
inline HRESULT SetDataInt(VEMT::IACData* d, const char* name, std::int32_t v)
{
    return d->SetParameter(name, VEMT::AC_PARAM_INT32, &v, 4);
}
inline HRESULT SetDataUInt(VEMT::IACData* d, const char* name, std::uint32_t v)
{
    return d->SetParameter(name, VEMT::AC_PARAM_UINT32, &v, 4);
}
inline HRESULT SetDataDouble(VEMT::IACData* d, const char* name, double v)
{
    return d->SetParameter(name, VEMT::AC_PARAM_DOUBLE, &v, 8);
}
inline HRESULT SetDataFloat(VEMT::IACData* d, const char* name, float v)
{
    return d->SetParameter(name, VEMT::AC_PARAM_FLOAT, &v, 4);
}
// Reads into a value preset by the caller; the result of the read.
template <class T> HRESULT GetDataValue(VEMT::IACData* d, const char* name, T& v)
{
    // The tag is chosen from T at compile time. A type other than float, double or std::uint32_t
    // falls through to AC_PARAM_INT32, so T must be one of those three or a 32-bit signed integer;
    // a 64-bit integer would pair that tag with a size of 8.
    constexpr VEMT::ACParameterType type = std::is_same_v<T, float>           ? VEMT::AC_PARAM_FLOAT
                                           : std::is_same_v<T, double>        ? VEMT::AC_PARAM_DOUBLE
                                           : std::is_same_v<T, std::uint32_t> ? VEMT::AC_PARAM_UINT32
                                                                              : VEMT::AC_PARAM_INT32;
    return d->GetParameter(name, type, &v, sizeof v);
}

// The result is empty both for null data and for an object without the image interface, so callers
// need a single test.
inline ComPtr<VEMT::IACImageData> ImageFace(VEMT::IACData* d)
{
    ComPtr<VEMT::IACImageData> face;
    if (d)
        d->QueryInterface(VEMT::IID_IACImageData, reinterpret_cast<void**>(face.put()));
    return face;
}

// Null data, or data whose descriptor cannot be read, counts as outside the domain.
inline bool InDomain(VEMT::IACData* d, const _zmbUID& domain)
{
    VEMT::ACDataDescriptor descriptor{};
    return d && VEMTGetDescriptor(d, descriptor) >= 0 && descriptor.domain == domain;
}

// The full bounds of a data object as (left, top, width, height).
inline HRESULT Bounds(VEMT::IACData* d, long box[4])
{
    auto face = ImageFace(d);
    if (!face)
        return E_NOINTERFACE;
    std::int32_t l = 0, t = 0, r = 0, b = 0;
    HRESULT hr = face->GetBounds(&l, &t, &r, &b);
    if (FAILED(hr))
        return hr;
    // Right and bottom edges are taken as inclusive, hence the added one: l = 10 and r = 109 give
    // a width of 100. The box is written only on success, so presets survive a failure.
    box[0] = l, box[1] = t, box[2] = r - l + 1, box[3] = b - t + 1;
    return S_OK;
}

// A processing unit with its context, released together.
struct UnitRun {
    // Declared before the context so that the context is destroyed first, members being destroyed
    // in reverse order.
    ComPtr<VEMT::IPU> unit;
    ComPtr<VEMT::IACContextInitialize> context;

    HRESULT Create(CVEMTHelper& front, const _zmbUID& unitId)
    {
        return front.CreateVEMTPU(unitId, unit.put(), context.put());
    }
};

} // namespace corbel_vemt
