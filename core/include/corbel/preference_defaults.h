// Registered defaults of the current properties: one key per property name
// below a module's "User Preferences" key, with "Type" (REG_BINARY, the
// 2-byte VARTYPE, little-endian), "Default Value" (REG_BINARY, the value's
// bytes little-endian: 1 for VT_I1/VT_UI1, 2 for VT_I2/VT_BOOL, 4 for
// VT_I4/VT_R4/VT_ERROR, 8 for VT_R8/VT_CY/VT_DATE, for VT_BSTR the UTF-16LE
// characters with their terminating zero), "Persistable" (REG_DWORD) and,
// when not 0, "Property Set ID" (REG_DWORD).
#pragma once

#include <platform/variant.h>

#include <vector>

// E_POINTER for a null name or value (or a null BSTR); E_INVALIDARG for a
// type outside the list above.
HRESULT KQRegisterPreferenceDefaultValue(const wchar_t* name, const VARIANT* value, unsigned long persistable,
                                         HINSTANCE module, unsigned long propertySetId);
HRESULT KQUnRegisterPreferenceDefaultValue(const wchar_t* name, HINSTANCE module);

// The "Default Value" bytes of a value; E_INVALIDARG for a type outside the list.
HRESULT KQEncodePreferenceDefault(const VARIANT* value, std::vector<BYTE>& bytes);
// The value of "Default Value" bytes of a type. A VT_BSTR keeps the text up
// to its first zero. E_INVALIDARG for a type outside the list or bytes that
// do not fit it.
HRESULT KQDecodePreferenceDefault(VARTYPE type, const BYTE* bytes, DWORD size, VARIANT* value);
