#include <kestral/com_registration.h>

#include <platform/env.h>
#include <platform/guid.h>
#include <platform/module.h>
#include <platform/registry.h>
#include <platform/sync.h>
#include <platform/text.h>
#include <platform/version.h>

#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr const wchar_t* kLocationsKey = L"Software\\Vorn\\ComServerLocations\\";

std::wstring classKey(const GUID& clsid)
{
    return L"CLSID\\" + platform::GuidToString(clsid);
}
std::wstring locationKey(const GUID& clsid)
{
    return kLocationsKey + platform::GuidToString(clsid);
}

void copyBounded(const std::wstring& text, wchar_t* out, std::size_t size)
{
    if (!out || size == 0)
        return;
    std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::wmemcpy(out, text.data(), n);
    out[n] = L'\0';
}

std::wstring modulePath(HINSTANCE module)
{
    wchar_t buffer[4096];
    DWORD n = GetModuleFileNameW(module, buffer, 4096);
    if (n == 0 || n >= 4096)
        return {};
    return std::wstring(buffer, n);
}

std::wstring folderOf(const std::wstring& path)
{
    auto slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

LSTATUS setString(HKEY key, const wchar_t* name, const std::wstring& text, DWORD type)
{
    return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

} // namespace

HRESULT KSGetModuleFileName(HINSTANCE module, wchar_t* buffer, DWORD size)
{
    std::wstring path = modulePath(module);
    if (path.empty()) {
        DWORD error = GetLastError();
        return platform::HResultFromRegistry(error ? error : ERROR_MOD_NOT_FOUND);
    }
    auto slash = path.find_last_of(L'/');
    copyBounded(slash == std::wstring::npos ? path : path.substr(slash + 1), buffer, size);
    return S_OK;
}

HRESULT KSGetEnvPathFromDLL(wchar_t* name, HINSTANCE module)
{
    if (name)
        name[0] = L'\0';
    std::wstring value;
    if (!name || modulePath(module).empty() || !platform::VersionString(module, L"DllPathEnvVar", value))
        return E_FAIL;
    copyBounded(value, name, MAX_PATH);
    return S_OK;
}

HRESULT KSGetExpandanbleValueAndPath(HINSTANCE module, wchar_t* name, wchar_t* folder, unsigned count)
{
    if (!name || !folder)
        return E_POINTER;
    if (FAILED(KSGetEnvPathFromDLL(name, module)))
        return E_FAIL;
    auto value = platform::GetEnv(name);
    if (!value)
        return E_FAIL;
    copyBounded(*value, folder, count);
    std::wstring moduleFolder = folderOf(modulePath(module));
    if (moduleFolder.empty())
        return E_FAIL;
    std::wstring variableFolder = *value;
    if (variableFolder.size() > 1 && variableFolder.back() == L'/')
        variableFolder.pop_back();
    if (platform::CompareNoCase(moduleFolder, variableFolder) == 0)
        return S_OK;
    copyBounded(moduleFolder, folder, count);
    name[0] = L'\0';
    return KS_S_NOTHING_DONE;
}

HRESULT KSRegisterCOMObject(const GUID& clsid, HINSTANCE module, const wchar_t* description)
{
    if (clsid == GUID_NULL)
        return E_INVALIDARG;
    wchar_t fileName[MAX_PATH];
    if (HRESULT hr = KSGetModuleFileName(module, fileName, MAX_PATH); FAILED(hr))
        return hr;

    wchar_t variable[MAX_PATH] = {};
    wchar_t folder[MAX_PATH] = {};
    std::wstring serverPath = fileName;
    DWORD serverType = REG_SZ;
    HRESULT placed = KSGetExpandanbleValueAndPath(module, variable, folder, MAX_PATH);
    if (placed == S_OK) {
        serverPath = L"%" + std::wstring(variable) + L"%/" + fileName;
        serverType = REG_EXPAND_SZ;
    } else if (FAILED(placed)) {
        // Without the path variable the module's own folder is the one to list.
        copyBounded(folderOf(modulePath(module)), folder, MAX_PATH);
    }

    std::wstring key = classKey(clsid);
    HKEY classHandle = nullptr;
    LSTATUS rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                 nullptr, &classHandle, nullptr);
    if (rc != ERROR_SUCCESS)
        return platform::HResultFromRegistry(rc);
    HKEY serverHandle = nullptr;
    rc = RegCreateKeyExW(classHandle, L"InprocServer32", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                         &serverHandle, nullptr);
    if (rc == ERROR_SUCCESS) {
        rc = setString(serverHandle, nullptr, serverPath, serverType);
        if (rc == ERROR_SUCCESS)
            rc = setString(serverHandle, L"ThreadingModel", L"Both", REG_SZ);
        RegCloseKey(serverHandle);
    }
    if (rc == ERROR_SUCCESS && description)
        rc = setString(classHandle, nullptr, description, REG_SZ);
    RegCloseKey(classHandle);
    if (rc != ERROR_SUCCESS) {
        // A registration that fails part way leaves no half class key.
        RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
        return platform::HResultFromRegistry(rc);
    }
    KSAddToComServerLocations(clsid, folder);
    return S_OK;
}

HRESULT KSUnregisterCOMObject(const GUID& clsid)
{
    if (clsid == GUID_NULL)
        return E_INVALIDARG;
    wchar_t server[4096];
    if (KSGetServerPathFromCLSID(clsid, server, 4096) == S_OK) {
        std::wstring path = server;
        auto slash = path.find_last_of(L'/');
        std::wstring folder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
        // A bare file name names no installation folder: leave the class alone.
        if (folder.size() <= 1)
            return KS_S_NOTHING_DONE;
        folder.pop_back();
        KSRemoveFromComServerLocations(clsid, folder.c_str());
        if (KSEnumComServerLocation(clsid) > 0)
            return KS_S_NOTHING_DONE;
    }
    LSTATUS rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, classKey(clsid).c_str());
    if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND)
        return S_OK;
    return platform::HResultFromRegistry(rc);
}

HRESULT KSGetServerPathFromCLSID(const GUID& clsid, wchar_t* buffer, unsigned size)
{
    if (!buffer || size == 0)
        return E_POINTER;
    HKEY handle = nullptr;
    std::wstring key = classKey(clsid) + L"\\InprocServer32";
    LSTATUS rc = RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle);
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND)
        return KS_S_NOTHING_DONE;
    if (rc != ERROR_SUCCESS)
        return E_FAIL;
    std::vector<wchar_t> raw(size + 1, L'\0');
    DWORD bytes = size * sizeof(wchar_t);
    DWORD type = 0;
    rc = RegQueryValueExW(handle, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(raw.data()), &bytes);
    RegCloseKey(handle);
    if (rc != ERROR_SUCCESS)
        return E_FAIL;
    copyBounded(platform::ExpandEnv(raw.data()), buffer, size);
    return S_OK;
}

HRESULT KSAddToComServerLocations(const GUID& clsid, const wchar_t* folder)
{
    if (!folder)
        return E_POINTER;
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, locationKey(clsid).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                        nullptr, &handle, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    DWORD zero = 0;
    RegSetValueExW(handle, folder, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), sizeof zero);
    RegCloseKey(handle);
    return S_OK;
}

HRESULT KSRemoveFromComServerLocations(const GUID& clsid, const wchar_t* folder)
{
    std::wstring key = locationKey(clsid);
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_WRITE, &handle) != ERROR_SUCCESS)
        return KS_S_NOTHING_DONE;
    RegDeleteValueW(handle, folder);
    RegCloseKey(handle);
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_WRITE, &handle) == ERROR_SUCCESS) {
        RegDeleteValueW(handle, folder);
        RegCloseKey(handle);
    }
    if (KSEnumComServerLocation(clsid) == 0) {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    }
    return S_OK;
}

unsigned long KSEnumComServerLocation(const GUID& clsid)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, locationKey(clsid).c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return 0;
    DWORD values = 0;
    LSTATUS rc = RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                                  nullptr, nullptr, nullptr);
    RegCloseKey(handle);
    return rc == ERROR_SUCCESS ? values : 0;
}

HRESULT KSGenerateOMFGuid(GUID* id)
{
    if (!id)
        return E_INVALIDARG;
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    id->Data1 = (static_cast<DWORD>(utc.tm_year) << 26) | ((static_cast<DWORD>(utc.tm_yday) & 0x1FF) << 17) |
                ((static_cast<DWORD>(utc.tm_hour) & 0x1F) << 12) | ((static_cast<DWORD>(utc.tm_min) & 0x3F) << 6) |
                (static_cast<DWORD>(utc.tm_sec) & 0x3F);
    // The part below the time stamp must differ between processes started in the
    // same second, so it comes from the platform's generator, not from rand().
    GUID random{};
    HRESULT hr = CoCreateGuid(&random);
    if (FAILED(hr))
        return hr;
    id->Data2 = random.Data2;
    id->Data3 = random.Data3;
    const BYTE tail[8] = {0x06, 0x0E, 0x2B, 0x34, 0x7F, 0x7F, 0x2A, 0x80};
    for (int i = 0; i < 8; ++i)
        id->Data4[i] = tail[i];
    return S_OK;
}

HRESULT KSFileIsStillImageExt(const wchar_t* name, int* isStill)
{
    static constexpr const wchar_t* kStillExtensions[] = {
        L".DPX", L".PICT", L".PCT", L".PIC", L".ALS", L".BMP", L".CHR", L".CIN",  L".FS", L".IFF",
        L".JPG", L".PSD",  L".PXR", L".PNG", L".DBW", L".6RN", L".TIF", L".TIFF", L".RGB"};
    if (!isStill)
        return S_OK;
    *isStill = 0;
    if (!name)
        return S_OK;
    std::wstring_view text(name);
    // A dot in the first place only begins a hidden name; it is no extension.
    auto dot = text.find_last_of(L'.');
    if (dot == std::wstring_view::npos || dot == 0)
        return S_OK;
    std::wstring_view extension = text.substr(dot);
    for (const wchar_t* candidate : kStillExtensions) {
        if (platform::CompareNoCase(extension, candidate) == 0) {
            *isStill = 1;
            break;
        }
    }
    return S_OK;
}
