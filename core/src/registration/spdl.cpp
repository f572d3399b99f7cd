#include "corbel/spdl.h"

#include "registry/reg_text.h"

#include <corbel/os_access_helper.h>
#include <corbel/registry_keys.h>

#include <platform/file.h>
#include <platform/guid.h>
#include <platform/inproc.h>
#include <platform/text.h>

#include <string>
#include <vector>

using corbel::RegKeyHolder;

namespace {

// Below this a file's size fits the request's 32-bit field with the two zero bytes.
constexpr ULONGLONG kLargestSpdlFile = 0xFFFFFFFFull - 2;

HRESULT BramelKey(const wchar_t* category, std::wstring& key)
{
    wchar_t text[1024];
    if (FAILED(KQConstructBramelRegKey(category, text, 1024)))
        return E_FAIL;
    key = text;
    return S_OK;
}

// The whole file into `bytes`, followed by two zero bytes.
HRESULT ReadWholeFile(const wchar_t* path, std::vector<BYTE>& bytes, DWORD& size)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return E_FAIL;
    LARGE_INTEGER length{};
    HRESULT hr = S_OK;
    if (!GetFileSizeEx(file, &length) || length.QuadPart < 0 ||
        static_cast<ULONGLONG>(length.QuadPart) > kLargestSpdlFile)
        hr = E_FAIL;
    if (SUCCEEDED(hr)) {
        size = static_cast<DWORD>(length.QuadPart);
        bytes.assign(static_cast<std::size_t>(size) + 2, 0);
        DWORD read = 0;
        if (size && (!ReadFile(file, bytes.data(), size, &read, nullptr) || read != size))
            hr = E_FAIL;
    }
    CloseHandle(file);
    return hr;
}

class CompilerHolder {
public:
    ~CompilerHolder()
    {
        if (m_compiler)
            m_compiler->Release();
    }
    HRESULT Create()
    {
        IClassFactory* factory = nullptr;
        HRESULT hr = CoGetClassObject(CLSID_KQSPDLCompiler, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                      reinterpret_cast<void**>(&factory));
        if (FAILED(hr))
            return hr;
        hr = factory->CreateInstance(nullptr, IID_IKQSPDLCompiler, reinterpret_cast<void**>(&m_compiler));
        factory->Release();
        if (SUCCEEDED(hr) && !m_compiler)
            hr = E_NOINTERFACE;
        return hr;
    }
    IKQSPDLCompiler* get() const { return m_compiler; }

private:
    IKQSPDLCompiler* m_compiler = nullptr;
};

} // namespace

HRESULT KQGpiRegisterPSetSPDL(const GUID& pset, HINSTANCE, const wchar_t* name, const wchar_t* file)
{
    if (pset == GUID_NULL || !file)
        return E_INVALIDARG;
    std::wstring key;
    if (FAILED(BramelKey(L"SPDL", key)))
        return E_FAIL;
    RegKeyHolder entry;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (key + L"\\" + platform::GuidToString(pset)).c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, entry.put(),
                        nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    LSTATUS rc = ERROR_SUCCESS;
    if (name)
        rc = corbel::WriteRegString(entry.get(), L"Name", name);
    if (rc == ERROR_SUCCESS)
        rc = corbel::WriteRegString(entry.get(), nullptr, file);
    return platform::HResultFromRegistry(rc);
}

HRESULT KQGpiUnregisterPSetSPDL(const GUID& pset)
{
    std::wstring key;
    if (FAILED(BramelKey(L"SPDL", key)))
        return E_FAIL;
    RegKeyHolder spdl;
    if (LSTATUS rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, spdl.put()); rc != ERROR_SUCCESS)
        return platform::HResultFromRegistry(rc);
    const LSTATUS rc = RegDeleteTreeW(spdl.get(), platform::GuidToString(pset).c_str());
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND ? S_OK : platform::HResultFromRegistry(rc);
}

HRESULT KQGpiRegisterType(const wchar_t* type, const GUID& clsid, const wchar_t* description)
{
    if (!type || !*type || clsid == GUID_NULL)
        return E_INVALIDARG;
    std::wstring key;
    if (FAILED(BramelKey((std::wstring(L"GPI\\Types\\") + type).c_str(), key)))
        return E_FAIL;
    RegKeyHolder entry;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        entry.put(), nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    LSTATUS rc = ERROR_SUCCESS;
    if (description)
        rc = corbel::WriteRegString(entry.get(), L"Description", description);
    if (rc == ERROR_SUCCESS)
        rc = corbel::WriteRegString(entry.get(), nullptr, type);
    if (rc == ERROR_SUCCESS)
        rc = corbel::WriteRegString(entry.get(), L"CLSID", platform::GuidToString(clsid));
    return platform::HResultFromRegistry(rc);
}

HRESULT KQGpiUnregisterType(const wchar_t* type)
{
    if (!type || !*type)
        return E_INVALIDARG;
    std::wstring key;
    if (FAILED(BramelKey(L"GPI\\Types", key)))
        return E_FAIL;
    RegKeyHolder types;
    if (LSTATUS rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, types.put());
        rc != ERROR_SUCCESS)
        return platform::HResultFromRegistry(rc);
    const LSTATUS rc = RegDeleteTreeW(types.get(), type);
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND ? S_OK : platform::HResultFromRegistry(rc);
}

HRESULT KQGpiGetSPDLPathFromPSet(const GUID& pset, BSTR* path)
{
    if (!path)
        return E_POINTER;
    *path = nullptr;
    wchar_t familyKey[1024];
    if (FAILED(KQConstructVersionRegKey((L"SPDL\\" + platform::GuidToString(pset)).c_str(), nullptr, familyKey, 1024)))
        return E_FAIL;
    RegKeyHolder entry;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, familyKey, 0, KEY_READ, entry.put()) != ERROR_SUCCESS)
        return E_FAIL;
    std::wstring file;
    if (corbel::ReadRegString(entry.get(), nullptr, 260, file) != ERROR_SUCCESS || file.empty())
        return E_FAIL;
    COSAccessHelper* helper = nullptr;
    if (FAILED(KQGetOSAccessHelper(&helper)) || !helper)
        return E_POINTER;
    std::wstring folder;
    if (HRESULT hr = helper->GetSPDLPath(folder); FAILED(hr))
        return hr;
    const std::wstring full = folder + L"\\" + file;
    *path = SysAllocStringLen(full.data(), static_cast<UINT>(full.size()));
    return *path ? S_OK : E_OUTOFMEMORY;
}

HRESULT KQCompileSPDLEx(const GUID& pset, IUnknown*, const wchar_t* file)
{
    CompilerHolder compiler;
    if (HRESULT hr = compiler.Create(); FAILED(hr))
        return hr;
    std::wstring path;
    if (file) {
        path = file;
    } else {
        BSTR found = nullptr;
        const HRESULT hr = KQGpiGetSPDLPathFromPSet(pset, &found);
        if (hr != S_OK) {
            SysFreeString(found);
            return hr;
        }
        path.assign(found, SysStringLen(found));
        SysFreeString(found);
    }
    std::vector<BYTE> bytes;
    DWORD size = 0;
    if (HRESULT hr = ReadWholeFile(path.c_str(), bytes, size); FAILED(hr))
        return hr;

    KQSPDLCOMPILEREQUEST request{};
    request.pset = pset;
    request.path = path.c_str();
    std::string converted;
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        // UTF-16 with its mark: the text up to its first null, as 8-bit text.
        std::size_t units = 0;
        while (2 + 2 * units + 1 < size + 2 && (bytes[2 + 2 * units] || bytes[3 + 2 * units]))
            ++units;
        converted = platform::ToUtf8(platform::FromUtf16LE(bytes.data() + 2, 2 * units));
        request.text = converted.c_str();
        request.size = size - 2;
    } else {
        request.text = reinterpret_cast<const char*>(bytes.data());
        request.size = size;
    }
    return compiler.get()->Compile(&request);
}

HRESULT KQGpiCompileSPDL(const GUID& pset, const wchar_t* file)
{
    return KQCompileSPDLEx(pset, nullptr, file);
}
