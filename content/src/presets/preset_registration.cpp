/*
 * Makes the preset class known to COM and ties the ".Preset" extension to it. Registration writes
 * the class key first, then three default values under HKEY_CLASSES_ROOT, and returns at the first
 * failure with the earlier entries still in place.
 */
#include "presets/preset_registration.h"

#include "module.h"

#include <corbel/ro_string.h>
#include <corbel/selection_helpers.h>

#include <kestral/com_registration.h>

#include <platform/guid.h>
#include <platform/registry.h>

#include <string>

namespace dovrik {

namespace {

LSTATUS SetDefaultText(const wchar_t* key, const std::wstring& text)
{
    HKEY handle = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr);
    if (status != ERROR_SUCCESS)
        return status;
    // The size is in bytes and counts the terminating null that REG_SZ data carries: "KQ.Preset"
    // has 9 characters, so (9 + 1) * sizeof(wchar_t) bytes are written.
    status = RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    return status;
}

} // namespace

HRESULT RegisterPresetClass(HINSTANCE module)
{
    const CKQROString name(module, IDS_PRESET_CLASS);
    HRESULT hr = KSRegisterCOMObject(CLSID_KQPreset, module, name);
    if (FAILED(hr))
        return hr;
    const std::wstring display = static_cast<const wchar_t*>(name);
    // The chain runs from extension to program name to class identifier, each key's default value
    // leading on.
    for (const auto& [key, text] : {std::pair<const wchar_t*, std::wstring>{L".Preset", L"KQ.Preset"},
                                    {L"KQ.Preset", display},
                                    {L"KQ.Preset\\CLSID", platform::GuidToString(CLSID_KQPreset)}}) {
        if (LSTATUS status = SetDefaultText(key, text); status != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(static_cast<DWORD>(status));
    }
    return hr;
}

HRESULT UnregisterPresetClass()
{
    return KSUnregisterCOMObject(CLSID_KQPreset);
}

} // namespace dovrik
