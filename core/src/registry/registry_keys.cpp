#include <corbel/registry_keys.h>

#include "registry/reg_text.h"
#include "this_module.h"

#include <platform/module.h>
#include <platform/text.h>
#include <platform/version.h>

#include <mutex>

using corbel::CopyBounded;
using corbel::ReadRegString;
using corbel::RegKeyHolder;

namespace {

constexpr std::size_t kCoexistenceRoom = 260; // characters of one cached text
constexpr std::size_t kSubkeyNameRoom = 512;

std::wstring moduleFileName(HMODULE module)
{
    wchar_t buffer[4096];
    DWORD n = GetModuleFileNameW(module, buffer, 4096);
    if (n == 0 || n >= 4096)
        return {};
    return std::wstring(buffer, n);
}

// "UsedBy", else "ProductName", of the module's version block.
HRESULT productText(HMODULE module, std::wstring& product)
{
    if (!platform::HasVersionBlock(module))
        return E_FAIL;
    if (platform::VersionString(module, L"UsedBy", product) && !product.empty())
        return S_OK;
    if (platform::VersionString(module, L"ProductName", product) && !product.empty())
        return S_OK;
    return E_FAIL;
}

std::wstring join(std::initializer_list<std::wstring_view> parts)
{
    std::wstring out;
    for (auto part : parts) {
        if (!out.empty())
            out += L'\\';
        out += part;
    }
    return out;
}

std::wstring coexistenceKeyOf(const std::wstring& barFolder)
{
    return join({kKQCoexistenceKey, barFolder});
}

// The process-wide copy of corbel's coexistence record.
struct CoexistenceCache {
    std::mutex lock;
    bool filled = false;
    std::wstring texts[6]; // AppName, AppDllPath, AppVersion, DllPathEnvVar, BramelPath, BramelVersion
};

CoexistenceCache& cache()
{
    static CoexistenceCache c;
    return c;
}

constexpr const wchar_t* kRecordValues[6] = {L"AppName",       L"AppDllPath", L"AppVersion",
                                             L"DllPathEnvVar", L"BramelPath", L"BramelVersion"};

// Reads the two folders of corbel's record afresh, as the version keys need them.
HRESULT readRecordFolders(std::wstring& appDllPath, std::wstring& bramelPath)
{
    RegKeyHolder key;
    std::wstring path = coexistenceKeyOf(corbel::BarForm(corbel::ThisModulePath()));
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return E_FAIL;
    if (ReadRegString(key.get(), L"AppDllPath", kCoexistenceRoom, appDllPath) != ERROR_SUCCESS ||
        ReadRegString(key.get(), L"BramelPath", kCoexistenceRoom, bramelPath) != ERROR_SUCCESS)
        return E_FAIL;
    return S_OK;
}

void printKeys(const wchar_t* category, std::wstring_view product, std::wstring_view appFolder,
               std::wstring_view familyFolder, wchar_t* appKey, wchar_t* familyKey, UINT size)
{
    if (appKey)
        CopyBounded(join({kKQVendorKey, product, appFolder, category}), appKey, size);
    if (familyKey)
        CopyBounded(join({kKQVendorKey, kKQFamilyProduct, familyFolder, category}), familyKey, size);
}

// The newest installation of `product` among the coexistence records under `root`.
HRESULT newestInstallation(HKEY root, std::wstring_view product, std::wstring& appFolder, std::wstring& familyFolder)
{
    RegKeyHolder records;
    LSTATUS rc = RegOpenKeyExW(root, kKQCoexistenceKey, 0, KEY_READ, records.put());
    if (rc != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(rc);
    std::wstring best;
    bool found = false;
    for (DWORD index = 0;; ++index) {
        wchar_t name[kSubkeyNameRoom];
        DWORD nameSize = kSubkeyNameRoom;
        rc = RegEnumKeyExW(records.get(), index, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(rc);
        RegKeyHolder record;
        std::wstring appName;
        std::wstring version;
        if ((rc = RegOpenKeyExW(records.get(), name, 0, KEY_READ, record.put())) != ERROR_SUCCESS ||
            (rc = ReadRegString(record.get(), L"AppName", kCoexistenceRoom, appName)) != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(rc);
        if (platform::CompareNoCase(appName, product) != 0)
            continue;
        if ((rc = ReadRegString(record.get(), L"AppVersion", kCoexistenceRoom, version)) != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(rc);
        // An earlier record keeps its place against a later one of the same version.
        if (found && KQCompareStringVersion(version.c_str(), best.c_str()) <= 0)
            continue;
        if ((rc = ReadRegString(record.get(), L"AppDllPath", kCoexistenceRoom, appFolder)) != ERROR_SUCCESS ||
            (rc = ReadRegString(record.get(), L"BramelPath", kCoexistenceRoom, familyFolder)) != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(rc);
        best = version;
        found = true;
    }
    return found ? S_OK : E_FAIL;
}

} // namespace

namespace {

HRESULT cachedAppName(std::wstring& name)
{
    wchar_t buffer[kCoexistenceRoom];
    HRESULT hr = KQGetCoexistenceInfo(buffer, nullptr, nullptr, nullptr, nullptr, nullptr, kCoexistenceRoom);
    if (SUCCEEDED(hr))
        name = buffer;
    return hr;
}

} // namespace

namespace corbel {

std::wstring BarForm(std::wstring_view moduleFileName)
{
    std::wstring bar(moduleFileName);
    for (auto& c : bar)
        if (c == L'\\' || c == L'/')
            c = L'|';
    auto last = bar.find_last_of(L'|');
    return last == std::wstring::npos ? std::wstring() : bar.substr(0, last);
}

std::wstring FromBarForm(std::wstring_view bar)
{
    std::wstring path(bar);
    for (auto& c : path)
        if (c == L'|')
            c = L'/';
    return path;
}

} // namespace corbel

HRESULT KQResourceConstructRegKey(HINSTANCE module, const wchar_t* category, wchar_t* key, UINT size)
{
    if (!key || !category)
        return E_POINTER;
    std::wstring product;
    if (HRESULT hr = productText(module, product); FAILED(hr))
        return hr;
    std::wstring file = moduleFileName(module);
    if (file.empty())
        return E_FAIL;
    CopyBounded(join({kKQVendorKey, product, corbel::BarForm(file), category}), key, size);
    return S_OK;
}

HRESULT KQConstructBramelRegKey(const wchar_t* category, wchar_t* key, UINT size)
{
    return KQResourceConstructRegKey(corbel::ThisModule(), category, key, size);
}

HRESULT KQResGetProductVersionInfo(HINSTANCE module, wchar_t* product, wchar_t* version, UINT size)
{
    std::wstring productValue;
    if (HRESULT hr = productText(module, productValue); FAILED(hr))
        return hr;
    if (product)
        CopyBounded(productValue, product, size);
    if (version) {
        std::wstring versionValue;
        platform::VersionString(module, L"ProductVersion", versionValue);
        CopyBounded(versionValue, version, size);
    }
    return S_OK;
}

HRESULT KQGetCoexistenceInfo(wchar_t* appName, wchar_t* appDllPath, wchar_t* appVersion, wchar_t* dllPathEnvVar,
                             wchar_t* bramelPath, wchar_t* bramelVersion, UINT size)
{
    CoexistenceCache& c = cache();
    std::lock_guard lock(c.lock);
    if (!c.filled) {
        RegKeyHolder key;
        std::wstring path = coexistenceKeyOf(corbel::BarForm(corbel::ThisModulePath()));
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
            return E_FAIL;
        std::wstring read[6];
        for (int i = 0; i < 6; ++i)
            if (ReadRegString(key.get(), kRecordValues[i], kCoexistenceRoom, read[i]) != ERROR_SUCCESS)
                return E_FAIL;
        for (int i = 0; i < 6; ++i)
            c.texts[i] = std::move(read[i]);
        c.filled = true;
    }
    wchar_t* outputs[6] = {appName, appDllPath, appVersion, dllPathEnvVar, bramelPath, bramelVersion};
    for (int i = 0; i < 6; ++i)
        CopyBounded(c.texts[i], outputs[i], size);
    return S_OK;
}

HRESULT KQRegGetAppVersionInfo(wchar_t* appName, wchar_t* appVersion, wchar_t* bramelVersion, UINT size)
{
    return KQGetCoexistenceInfo(appName, nullptr, appVersion, nullptr, nullptr, bramelVersion, size);
}

HRESULT KQRegAppVersionInfoExists()
{
    RegKeyHolder key;
    std::wstring path = coexistenceKeyOf(corbel::BarForm(platform::ExecutablePath()));
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS ? S_OK : S_FALSE;
}

HRESULT KQGetBramelPath(wchar_t* buffer, UINT size)
{
    if (!buffer)
        return E_POINTER;
    std::wstring appFolder;
    std::wstring familyFolder;
    if (FAILED(readRecordFolders(appFolder, familyFolder)))
        return E_FAIL;
    CopyBounded(corbel::FromBarForm(familyFolder), buffer, size);
    return S_OK;
}

HRESULT KQGetRegistryRootName(wchar_t* buffer, DWORD* size)
{
    if (!buffer || !size || *size == 0)
        return E_FAIL;
    CopyBounded(L"Ostrand", buffer, *size);
    return S_OK;
}

HRESULT KQGetRegistryPrefsName(wchar_t* buffer, DWORD* size)
{
    if (!buffer || !size || *size == 0)
        return E_FAIL;
    return KQConstructVersionRegKey(L"Preferences", nullptr, buffer, *size);
}

HRESULT KQConstructVersionRegKey(const wchar_t* category, wchar_t* appKey, wchar_t* familyKey, UINT size)
{
    if (!category)
        return E_POINTER;
    std::wstring appName;
    std::wstring appFolder;
    std::wstring familyFolder;
    if (HRESULT hr = cachedAppName(appName); FAILED(hr))
        return hr;
    if (HRESULT hr = readRecordFolders(appFolder, familyFolder); FAILED(hr))
        return hr;
    printKeys(category, appName, appFolder, familyFolder, appKey, familyKey, size);
    return S_OK;
}

HRESULT KQConstructMostRecentVersionRegKey(const wchar_t* category, wchar_t* appKey, wchar_t* familyKey, UINT size)
{
    if (!category)
        return E_POINTER;
    std::wstring appFolder;
    std::wstring familyFolder;
    if (HRESULT hr = newestInstallation(HKEY_LOCAL_MACHINE, kKQApplicationProduct, appFolder, familyFolder); FAILED(hr))
        return hr;
    printKeys(category, kKQApplicationProduct, appFolder, familyFolder, appKey, familyKey, size);
    return S_OK;
}

HRESULT KQConstructRemoteVersionRegKey(HKEY root, const wchar_t* category, wchar_t* appKey, wchar_t* familyKey,
                                       UINT size)
{
    if (!category)
        return E_POINTER;
    std::wstring appName;
    std::wstring appFolder;
    std::wstring familyFolder;
    if (HRESULT hr = cachedAppName(appName); FAILED(hr))
        return hr;
    // Versions compare as numbers here too: as texts, 10.5 would beat 10.10.
    if (HRESULT hr = newestInstallation(root, appName, appFolder, familyFolder); FAILED(hr))
        return hr;
    printKeys(category, appName, appFolder, familyFolder, appKey, familyKey, size);
    return S_OK;
}

HRESULT KQRegisterProductInfo(const wchar_t* name, const wchar_t* value, HINSTANCE module)
{
    if (!name || !value)
        return E_FAIL;
    wchar_t path[1024];
    if (HRESULT hr = KQResourceConstructRegKey(module, L"ProductInfo", path, 1024); FAILED(hr))
        return hr;
    RegKeyHolder key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, key.put()) != ERROR_SUCCESS &&
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        key.put(), nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    return corbel::WriteRegString(key.get(), name, value) == ERROR_SUCCESS ? S_OK : E_FAIL;
}

HRESULT KQUnRegisterProductInfo(const wchar_t* name, HINSTANCE module)
{
    if (!name)
        return E_FAIL;
    wchar_t path[1024];
    if (HRESULT hr = KQResourceConstructRegKey(module, L"ProductInfo", path, 1024); FAILED(hr))
        return hr;
    return KQRegDeleteValueEx(path, name, FALSE) == ERROR_SUCCESS ? S_OK : S_FALSE;
}

HRESULT KQGetProductInfo(wchar_t* buffer, const wchar_t* name, UINT size)
{
    if (!buffer || !name)
        return E_FAIL;
    wchar_t path[1024];
    if (FAILED(KQConstructVersionRegKey(L"ProductInfo", path, nullptr, 1024)))
        return E_FAIL;
    RegKeyHolder key;
    std::wstring value;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, key.put()) != ERROR_SUCCESS ||
        ReadRegString(key.get(), name, size, value) != ERROR_SUCCESS)
        return E_FAIL;
    CopyBounded(value, buffer, size);
    return S_OK;
}

HRESULT KQGetRendrelExePath(wchar_t* buffer, UINT size)
{
    if (!buffer)
        return E_FAIL;
    RegKeyHolder key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                      L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Rendrel Client.exe", 0, KEY_READ,
                      key.put()) != ERROR_SUCCESS)
        return S_FALSE;
    std::wstring path;
    if (ReadRegString(key.get(), L"Path", size, path) != ERROR_SUCCESS)
        return E_FAIL;
    CopyBounded(corbel::FromBarForm(path), buffer, size);
    return S_OK;
}
