// The custom property set: named, typed values that quality factors and
// other media-management objects carry. Callers reach them through
// IDispatch: each property is a dispatch member with get and put, found by
// its name (exact, with case); dispatch identifier -1 adds a property
// (arguments: rgvarg[1] the name as VT_LPWSTR, rgvarg[0] the value) and -2
// removes one (rgvarg[0] the name). ITypeInfo describes the set as a dispatch
// interface with a get and a put function for every entry, removed ones
// included. A property never changes its type: a put converts to it.
//
// A VT_LPWSTR value travels in a VARIANT's `byref` as memory of the COM task
// allocator; a get hands out a copy that the caller frees with CoTaskMemFree.
//
// Stream (IPersistStream), little-endian, no chunk header: UInt16 version 1,
// UInt32 count of live properties, then per property: Int32 dispatch
// identifier, UInt32 byte length of the name with its terminator, the name in
// UTF-16 with the terminator, UInt16 VARTYPE and the value (I2, BOOL, UI2: 2
// bytes; I4, R4, UI4: 4; R8, CY, DATE, I8, UI8: 8; UI1: 1; BSTR and LPWSTR:
// UInt32 byte length with the terminator, then UTF-16 with the terminator).
// Load replaces the set; a damaged or duplicate record loads nothing.
#pragma once

#include <platform/propvariant.h>
#include <platform/typeinfo.h>

// {486EAC91-DA9E-11CE-AD5E-00AA002CBB7B}
DEFINE_GUID(CLSID_OvtCustomProperties, 0x486EAC91, 0xDA9E, 0x11CE, 0xAD, 0x5E, 0x00, 0xAA, 0x00, 0x2C, 0xBB, 0x7B);

constexpr DISPID OVT_DISPID_ADD_PROPERTY = -1;
constexpr DISPID OVT_DISPID_REMOVE_PROPERTY = -2;
// A live property of that name exists already.
constexpr HRESULT OVT_E_PROPERTY_EXISTS = static_cast<HRESULT>(0x802B0006);

// A new, empty set aggregated in `outer` (may be null); the non-delegating
// interface `iid`. E_OUTOFMEMORY when it cannot be made.
HRESULT OvtCreateCustomProperties(IUnknown* outer, REFIID iid, void** out);

// ---- functions on any dispatch that follows the set's convention ----

// `text` as a value of `type`: VT_LPWSTR gives a copy of the text from the
// COM task allocator; other types convert it with VariantChangeType.
HRESULT OvtStringToPropVariant(PROPVARIANT* out, const wchar_t* text, VARTYPE type);
// Add a property (a string as BSTR, a double as VT_R8, an int as VT_I4, a
// GUID as its registry form or "GUID_NULL"). The add's answer, such as
// OVT_E_PROPERTY_EXISTS; E_INVALIDARG for a null dispatch or name.
HRESULT OvtAddPropertyString(IDispatch* dispatch, const wchar_t* name, const wchar_t* text);
HRESULT OvtAddPropertyDouble(IDispatch* dispatch, const wchar_t* name, double value);
HRESULT OvtAddPropertyInt(IDispatch* dispatch, const wchar_t* name, LONG value);
HRESULT OvtAddPropertyGUID(IDispatch* dispatch, const wchar_t* name, GUID value);
HRESULT OvtRemoveProperty(IDispatch* dispatch, const wchar_t* name);
// The value of a property of that type; E_INVALIDARG, `value` unchanged,
// when the property has another type; DISP_E_UNKNOWNNAME when it is missing.
HRESULT OvtGetPropertyInt(IDispatch* dispatch, const wchar_t* name, LONG* value);
HRESULT OvtGetPropertyDouble(IDispatch* dispatch, const wchar_t* name, double* value);
HRESULT OvtGetPropertyGUID(IDispatch* dispatch, const wchar_t* name, GUID* value);

// S_OK when every property of `pattern` exists in `candidate` with an equal
// value (same type; texts compared without case when `caseless` is set),
// S_FALSE when not, a failure code otherwise.
HRESULT OvtWildcardPropertyMatch(IDispatch* pattern, IDispatch* candidate, BOOL caseless);
// The wildcard match, and every property of `candidate` has a dispatch
// identifier that one of the pattern's has. Failures other than
// E_OUTOFMEMORY and E_INVALIDARG come back as E_FAIL.
HRESULT OvtExactPropertyMatch(IDispatch* pattern, IDispatch* candidate, BOOL caseless);

// Brings the properties of a video quality factor to the current vocabulary:
// adds "Rendering Precision" 0, "Precision Matching Mode" 2 and "On Video
// HAL Storage" 1 when missing, works out a "Field Dominance" of 3 from the
// rate, turns the older aspect and colour-space properties into "SizeX",
// "SizeY", "Field Dominance" and "Image Format", and moves the image format
// to its associate without alpha (and, on hardware storage, its alternative
// YUV format without split fields). `progressive` forces dominance 2. Values
// the project does not give (no current content) count as 0.
HRESULT OvtUpdateQualityFactor(IDispatch* dispatch, BOOL progressive);
