#include "corbel/preference_defaults.h"

#include "registry/reg_text.h"

#include <corbel/registry_keys.h>

#include <cstring>
#include <string>

namespace {

// Bytes of a fixed-size type; 0 for a type that is not fixed-size or not allowed.
DWORD FixedWidth(VARTYPE type)
{
    switch (type) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_R4:
    case VT_ERROR: return 4;
    case VT_R8:
    case VT_CY:
    case VT_DATE: return 8;
    default: return 0;
    }
}

void PutLittleEndian(ULONGLONG value, DWORD width, std::vector<BYTE>& bytes)
{
    for (DWORD i = 0; i < width; ++i)
        bytes.push_back(static_cast<BYTE>(value >> (8 * i)));
}

ULONGLONG GetLittleEndian(const BYTE* bytes, DWORD width)
{
    ULONGLONG value = 0;
    for (DWORD i = 0; i < width; ++i)
        value |= static_cast<ULONGLONG>(bytes[i]) << (8 * i);
    return value;
}

HRESULT UserPreferencesKey(HINSTANCE module, const wchar_t* name, std::wstring& key)
{
    wchar_t base[1024];
    if (HRESULT hr = KQResourceConstructRegKey(module, L"User Preferences", base, 1024); FAILED(hr))
        return hr;
    key = std::wstring(base) + L"\\" + name;
    return S_OK;
}

} // namespace

HRESULT KQEncodePreferenceDefault(const VARIANT* value, std::vector<BYTE>& bytes)
{
    if (!value)
        return E_POINTER;
    bytes.clear();
    if (value->vt == VT_BSTR) {
        if (!value->bstrVal)
            return E_POINTER;
        for (wchar_t c : std::wstring(value->bstrVal, SysStringLen(value->bstrVal))) {
            if (c > 0xFFFF) {
                char32_t v = static_cast<char32_t>(c) - 0x10000;
                PutLittleEndian(0xD800 + (v >> 10), 2, bytes);
                PutLittleEndian(0xDC00 + (v & 0x3FF), 2, bytes);
            } else {
                PutLittleEndian(static_cast<ULONGLONG>(c), 2, bytes);
            }
        }
        PutLittleEndian(0, 2, bytes);
        return S_OK;
    }
    const DWORD width = FixedWidth(value->vt);
    if (!width)
        return E_INVALIDARG;
    ULONGLONG raw = 0;
    switch (value->vt) {
    case VT_I1: raw = static_cast<BYTE>(value->cVal); break;
    case VT_UI1: raw = value->bVal; break;
    case VT_I2: raw = static_cast<USHORT>(value->iVal); break;
    case VT_BOOL: raw = static_cast<USHORT>(value->boolVal); break;
    case VT_I4: raw = static_cast<ULONG>(value->lVal); break;
    case VT_ERROR: raw = static_cast<ULONG>(value->scode); break;
    case VT_R4: {
        std::uint32_t bits;
        std::memcpy(&bits, &value->fltVal, 4);
        raw = bits;
        break;
    }
    case VT_R8:
    case VT_DATE: {
        double d = value->vt == VT_R8 ? value->dblVal : value->date;
        std::memcpy(&raw, &d, 8);
        break;
    }
    case VT_CY: raw = static_cast<ULONGLONG>(value->cyVal.int64); break;
    default: return E_INVALIDARG;
    }
    PutLittleEndian(raw, width, bytes);
    return S_OK;
}

HRESULT KQDecodePreferenceDefault(VARTYPE type, const BYTE* bytes, DWORD size, VARIANT* value)
{
    if (!value || (!bytes && size))
        return E_POINTER;
    VariantInit(value);
    if (type == VT_BSTR) {
        if (size % 2)
            return E_INVALIDARG;
        std::wstring text;
        for (DWORD i = 0; i + 1 < size; i += 2) {
            auto unit = static_cast<char32_t>(GetLittleEndian(bytes + i, 2));
            if (unit == 0)
                break;
            if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < size) {
                auto low = static_cast<char32_t>(GetLittleEndian(bytes + i + 2, 2));
                if (low >= 0xDC00 && low < 0xE000) {
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    i += 2;
                }
            }
            text.push_back(static_cast<wchar_t>(unit));
        }
        value->bstrVal = SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()));
        if (!value->bstrVal)
            return E_OUTOFMEMORY;
        value->vt = VT_BSTR;
        return S_OK;
    }
    const DWORD width = FixedWidth(type);
    if (!width || size != width)
        return E_INVALIDARG;
    ULONGLONG raw = GetLittleEndian(bytes, width);
    switch (type) {
    case VT_I1: value->cVal = static_cast<CHAR>(raw); break;
    case VT_UI1: value->bVal = static_cast<BYTE>(raw); break;
    case VT_I2: value->iVal = static_cast<SHORT>(raw); break;
    case VT_BOOL: value->boolVal = static_cast<VARIANT_BOOL>(raw); break;
    case VT_I4: value->lVal = static_cast<LONG>(raw); break;
    case VT_ERROR: value->scode = static_cast<SCODE>(raw); break;
    case VT_R4: {
        auto bits = static_cast<std::uint32_t>(raw);
        std::memcpy(&value->fltVal, &bits, 4);
        break;
    }
    case VT_R8: std::memcpy(&value->dblVal, &raw, 8); break;
    case VT_DATE: std::memcpy(&value->date, &raw, 8); break;
    case VT_CY: value->cyVal.int64 = static_cast<LONGLONG>(raw); break;
    default: return E_INVALIDARG;
    }
    value->vt = type;
    return S_OK;
}

HRESULT KQRegisterPreferenceDefaultValue(const wchar_t* name, const VARIANT* value, unsigned long persistable,
                                         HINSTANCE module, unsigned long propertySetId)
{
    if (!name || !value)
        return E_POINTER;
    std::vector<BYTE> data;
    if (HRESULT hr = KQEncodePreferenceDefault(value, data); FAILED(hr))
        return hr;
    std::wstring path;
    if (HRESULT hr = UserPreferencesKey(module, name, path); FAILED(hr))
        return hr;
    corbel::RegKeyHolder key;
    LSTATUS rc =
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr);
    if (rc != ERROR_SUCCESS)
        return platform::HResultFromRegistry(rc);
    const BYTE type[2] = {static_cast<BYTE>(value->vt & 0xFF), static_cast<BYTE>(value->vt >> 8)};
    rc = RegSetValueExW(key.get(), L"Type", 0, REG_BINARY, type, 2);
    if (rc == ERROR_SUCCESS)
        rc = RegSetValueExW(key.get(), L"Default Value", 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
    if (rc == ERROR_SUCCESS)
        rc = corbel::WriteRegDword(key.get(), L"Persistable", static_cast<DWORD>(persistable));
    if (rc == ERROR_SUCCESS && propertySetId != 0)
        rc = corbel::WriteRegDword(key.get(), L"Property Set ID", static_cast<DWORD>(propertySetId));
    return rc == ERROR_SUCCESS ? S_OK : platform::HResultFromRegistry(rc);
}

HRESULT KQUnRegisterPreferenceDefaultValue(const wchar_t* name, HINSTANCE module)
{
    if (!name)
        return E_POINTER;
    std::wstring path;
    if (HRESULT hr = UserPreferencesKey(module, name, path); FAILED(hr))
        return hr;
    LSTATUS rc = RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
    return rc == ERROR_SUCCESS ? S_OK : platform::HResultFromRegistry(rc);
}
