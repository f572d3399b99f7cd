// HAL keys below the family key: registration, removal and plain lookups.
#include <corbel/hal.h>

#include "this_module.h"

#include <corbel/os_access_helper.h>
#include <corbel/registry_keys.h>
#include <kestral/com_registration.h>
#include <platform/com.h>

#include <cstring>
#include <cwchar>
#include <string>

namespace {

// Counted in characters, not bytes, as the path functions below expect.
constexpr UINT kHalKeyLength = 1024;

std::wstring GuidText(const GUID& guid)
{
    // The braced text form of a GUID takes 38 characters and a terminator, so 40 is enough.
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

LSTATUS SetString(HKEY key, const wchar_t* name, const std::wstring& value)
{
    // The registry wants the size in bytes with the terminator included. Two characters are stored
    // as 3 * sizeof(wchar_t) bytes.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// The family key of a module with "<kind>\<name>" below it.
bool HalKeyPath(HINSTANCE module, const wchar_t* kind, const wchar_t* name, std::wstring& path)
{
    wchar_t family[kHalKeyLength] = {};
    wchar_t sub[kHalKeyLength] = {};
    std::swprintf(sub, kHalKeyLength, L"%ls\\%ls", kind, name);
    if (FAILED(KQResourceConstructRegKey(module, sub, family, kHalKeyLength)))
        return false;
    path = family;
    return true;
}

// Registers the COM class first, then creates the HAL key and fills it in. On success the open key
// is returned and the caller must close it. Null stands for every kind of failure.
HKEY RegisterHal(const wchar_t* kind, const wchar_t* name, const GUID* clsid, HINSTANCE module, DWORD active,
                 bool withConfig)
{
    if (!name || !clsid)
        return nullptr;
    if (FAILED(KSRegisterCOMObject(*clsid, module, name)))
        return nullptr;
    std::wstring path;
    // The COM class is registered for the HAL's own module, but the key path comes from corbel's
    // module. A HAL in another library therefore still lands below corbel's key, where
    // UnregisterHal looks for it.
    if (!HalKeyPath(corbel::ThisModule(), kind, name, path))
        return nullptr;
    HKEY key = nullptr;
    // An existing key is opened rather than replaced, so registering again keeps its other values.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return nullptr;
    // An existing "Active" of the right type is the user's choice and survives re-registration.
    bool ok = SetString(key, L"Clsid", GuidText(*clsid)) == ERROR_SUCCESS &&
              KqRegConditionalSetValue(key, L"Active", REG_DWORD, reinterpret_cast<const BYTE*>(&active),
                                       sizeof active) == ERROR_SUCCESS;
    // The subkey is only made to exist here and gets no values. KQReadExternalDeviceConfig later
    // reads from the same place.
    if (ok && withConfig) {
        HKEY config = nullptr;
        ok = RegCreateKeyExW(key, L"Config", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_SET_VALUE, nullptr,
                             &config, nullptr) == ERROR_SUCCESS;
        if (config)
            RegCloseKey(config);
    }
    // A half-written key is not left behind. Its handle is closed before the key is deleted.
    if (!ok) {
        RegCloseKey(key);
        KQRegDeleteKey(HKEY_LOCAL_MACHINE, path.c_str());
        return nullptr;
    }
    // The process's list of active keys was read before this HAL existed.
    KQHWEmptyActiveHalKeyCache();
    return key;
}

HRESULT UnregisterHal(const wchar_t* kind, const wchar_t* name, const GUID* clsid, HINSTANCE module)
{
    if (!name)
        return E_POINTER;
    if (!clsid)
        return E_INVALIDARG;
    // If the COM class cannot be unregistered, the function stops here and the HAL key stays.
    const HRESULT hr = KSUnregisterCOMObject(*clsid);
    if (FAILED(hr))
        return hr;
    std::wstring path;
    // The key lies where registration made it: below corbel's own versioned key.
    if (!HalKeyPath(corbel::ThisModule(), kind, name, path))
        return E_FAIL;
    const LSTATUS status = KQRegDeleteKey(HKEY_LOCAL_MACHINE, path.c_str());
    // A key that is already missing counts as removed.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && status != ERROR_PATH_NOT_FOUND)
        return HRESULT_FROM_WIN32(status);
    KqRegCleanKey(HKEY_LOCAL_MACHINE, path.c_str());
    KQHWEmptyActiveHalKeyCache(); // a removed HAL must not be offered again
    return S_OK;
}

// The running installation's family key with a subkey.
bool FamilyPath(const wchar_t* sub, std::wstring& path)
{
    wchar_t family[kHalKeyLength] = {};
    if (FAILED(KQConstructVersionRegKey(sub, nullptr, family, kHalKeyLength)))
        return false;
    path = family;
    return true;
}

} // namespace

// The wrappers differ in the branch they pass on. Each branch string must match the one in the
// corresponding unregister function, and the video and audio branches must also match the lookups
// further down.
HKEY KQRegisterVideoHAL(const wchar_t* name, const GUID* clsid, HINSTANCE module, DWORD active)
{
    return RegisterHal(L"Hardware\\Video", name, clsid, module, active, false);
}

HKEY KQRegisterAudioHAL(const wchar_t* name, const GUID* clsid, HINSTANCE module, DWORD active)
{
    return RegisterHal(L"Hardware\\Audio", name, clsid, module, active, false);
}

HKEY KQRegisterLowerVideoHAL(const wchar_t* name, const GUID* clsid, HINSTANCE module, DWORD active)
{
    return RegisterHal(L"Hardware\\Lower Video", name, clsid, module, active, false);
}

// These entries lie two levels below the audio branch. KQGetActiveHalVendorName looks only at
// direct children, so it does not see them.
HKEY KQRegisterLowerAudioHAL(const wchar_t* name, const GUID* clsid, HINSTANCE module, DWORD active)
{
    return RegisterHal(L"Hardware\\Audio\\QB Audio Hal\\Hardware", name, clsid, module, active, false);
}

// This is the one kind of HAL that gets a "Config" subkey.
HKEY KQRegisterExternalDeviceHAL(const wchar_t* name, const GUID* clsid, HINSTANCE module, DWORD active)
{
    return RegisterHal(L"Hardware\\ExternalDevice", name, clsid, module, active, true);
}

HKEY KQRegisterUIDevice(const wchar_t* name, const GUID* clsid, HINSTANCE module, BOOL active)
{
    // The BOOL is stored as a DWORD without normalizing, so TRUE becomes 1.
    return RegisterHal(L"Hardware\\UIDevice", name, clsid, module, static_cast<DWORD>(active), false);
}

// A branch string that differs from the registering one would go unnoticed, because UnregisterHal
// treats a missing key as success.
HRESULT KQUnregisterVideoHAL(const wchar_t* name, const GUID* clsid, HINSTANCE module)
{
    return UnregisterHal(L"Hardware\\Video", name, clsid, module);
}

HRESULT KQUnregisterAudioHAL(const wchar_t* name, const GUID* clsid, HINSTANCE module)
{
    return UnregisterHal(L"Hardware\\Audio", name, clsid, module);
}

HRESULT KQUnregisterLowerVideoHAL(const wchar_t* name, const GUID* clsid, HINSTANCE module)
{
    return UnregisterHal(L"Hardware\\Lower Video", name, clsid, module);
}

HRESULT KQUnregisterLowerAudioHAL(const wchar_t* name, const GUID* clsid, HINSTANCE module)
{
    return UnregisterHal(L"Hardware\\Audio\\QB Audio Hal\\Hardware", name, clsid, module);
}

HRESULT KQUnregisterExternalDeviceHAL(const wchar_t* name, const GUID* clsid, HINSTANCE module)
{
    return UnregisterHal(L"Hardware\\ExternalDevice", name, clsid, module);
}

HRESULT KQUnregisterUIDevice(const wchar_t* name, const GUID* clsid, HINSTANCE module)
{
    return UnregisterHal(L"Hardware\\UIDevice", name, clsid, module);
}

// Returns the key name of the first HAL marked active. The name is allocated with CoTaskMemAlloc,
// and the caller frees it with CoTaskMemFree. S_OK with a null name means that no active HAL was
// found.
HRESULT KQGetActiveHalVendorName(LONG kind, REGSAM access, wchar_t** name)
{
    if (!name)
        return E_POINTER;
    *name = nullptr;
    // The same access mask opens the parent for enumeration and each child for reading its value,
    // so both rights are required. Further bits, such as a registry view flag, are passed on.
    if ((access & KEY_QUERY_VALUE) != KEY_QUERY_VALUE || (access & KEY_ENUMERATE_SUB_KEYS) != KEY_ENUMERATE_SUB_KEYS)
        return E_INVALIDARG;
    // Kind 1 is video and kind 2 is audio. Other kinds have no active entry to look up.
    const wchar_t* sub = kind == 1 ? L"Hardware\\Video" : kind == 2 ? L"Hardware\\Audio" : nullptr;
    if (!sub)
        return E_FAIL;
    std::wstring path;
    if (!FamilyPath(sub, path))
        return E_FAIL;
    HKEY parent = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &parent) != ERROR_SUCCESS)
        return S_OK; // nothing registered: no active HAL
    HRESULT hr = S_OK;
    // The registry's enumeration order decides between several active HALs. An enumeration error
    // ends the search just as the end of the list does.
    for (DWORD index = 0;; ++index) {
        wchar_t child[256] = {};
        // RegEnumKeyExW overwrites the length with that of the name it found, so it must be set
        // afresh for each child. Key names have at most 255 characters, which leaves room for the
        // terminator.
        DWORD length = 256;
        if (RegEnumKeyExW(parent, index, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY key = nullptr;
        // A child that cannot be opened is skipped, so it does not hide an active one after it.
        if (RegOpenKeyExW(parent, child, 0, access, &key) != ERROR_SUCCESS)
            continue;
        DWORD type = 0, value = 0, size = sizeof value;
        // Only a DWORD of exactly 1 counts as active. A missing value, another type or another
        // number does not.
        const bool active =
            RegQueryValueExW(key, L"Active", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
            type == REG_DWORD && value == 1;
        RegCloseKey(key);
        if (!active)
            continue;
        const size_t bytes = (std::wcslen(child) + 1) * sizeof(wchar_t);
        *name = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
        if (!*name)
            hr = E_OUTOFMEMORY;
        else
            std::memcpy(*name, child, bytes);
        // The search also ends when the allocation failed, with hr carrying the error past the
        // cleanup.
        break;
    }
    RegCloseKey(parent);
    return hr;
}

// For kinds 1 and 2 the text is a HAL name below the video or audio branch. For any other kind it
// is taken as a path below the family key. The caller closes the returned key.
HRESULT KQOpenHALRegKey(LONG kind, const wchar_t* keyOrName, REGSAM access, HKEY* key)
{
    if (!keyOrName || !key)
        return E_POINTER;
    *key = nullptr;
    std::wstring sub = keyOrName;
    if (kind == 1)
        sub = L"Hardware\\Video\\" + sub;
    else if (kind == 2)
        sub = L"Hardware\\Audio\\" + sub;
    std::wstring path;
    if (!FamilyPath(sub.c_str(), path))
        return E_FAIL;
    // ERROR_SUCCESS converts to S_OK, so this covers both outcomes.
    return HRESULT_FROM_WIN32(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, key));
}

HRESULT KQReadExternalDeviceConfig(const wchar_t* name, const wchar_t* valueName, DWORD* value)
{
    if (!name || !valueName || !value)
        return E_POINTER;
    wchar_t sub[kHalKeyLength] = {};
    std::swprintf(sub, kHalKeyLength, L"%ls\\%ls\\%ls", L"Hardware\\ExternalDevice", name, L"Config");
    std::wstring path;
    if (!FamilyPath(sub, path))
        return E_FAIL;
    DWORD type = 0, size = sizeof(DWORD);
    // The flag makes the call fail for a value that is not a DWORD, so no other type is written
    // into the caller's variable.
    const LSTATUS status =
        RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), valueName, RRF_RT_REG_DWORD, &type, value, &size);
    return HRESULT_FROM_WIN32(status);
}

// The second parameter is ignored. The size counts characters, including the terminator.
HRESULT KQGetHalBitmapFilePath(LONG bitmapKind, LONG, wchar_t* path, UINT size)
{
    static const wchar_t* const kFiles[] = {L"nmpal.bmp",     L"mnfpal.bmp",   L"ncpal.bmp",  L"nrpal.bmp",
                                            L"nroverlay.bmp", L"invplist.bmp", L"novidin.bmp"};
    if (!path)
        return E_POINTER;
    // The upper bound is the last index of kFiles and must be raised when a name is added.
    if (bitmapKind < 0 || bitmapKind > 6 || size == 0)
        return E_INVALIDARG;
    wchar_t root[kHalKeyLength] = {};
    const HRESULT hr = KQIOGetSystemRoot(root, kHalKeyLength);
    if (FAILED(hr))
        return hr;
    const std::wstring full = std::wstring(root) + L"/VideoBitmaps/" + kFiles[bitmapKind];
    // The terminator needs a place too. A root of 6 characters with "/VideoBitmaps/" and
    // "nmpal.bmp" makes 6 + 14 + 9 = 29, so the buffer must hold 30.
    if (full.size() + 1 > size)
        return E_INVALIDARG; // never a cut path
    std::wmemcpy(path, full.c_str(), full.size() + 1);
    return S_OK;
}
