#include "platform/inproc.h"
#include "platform/env.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <map>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace {

// Servers stay loaded for the life of the process, as the system's COM runtime keeps them.
std::mutex g_serversLock;
std::map<std::wstring, HMODULE>& loadedServers()
{
    static std::map<std::wstring, HMODULE> servers;
    return servers;
}

bool isFile(const std::wstring& path)
{
    struct stat st {};
    return stat(platform::ToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::wstring folderOf(const std::wstring& path)
{
    auto slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// The registered text of the class's server, expanded; empty when there is none.
std::wstring registeredServer(REFCLSID clsid)
{
    std::wstring key = L"CLSID\\" + platform::GuidToString(clsid) + L"\\InprocServer32";
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS)
        return {};
    DWORD type = 0;
    DWORD size = 0;
    std::wstring text;
    if (RegQueryValueExW(handle, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size >= sizeof(wchar_t)) {
        std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
        if (RegQueryValueExW(handle, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) ==
            ERROR_SUCCESS)
            text = buffer.data();
    }
    RegCloseKey(handle);
    return type == REG_EXPAND_SZ ? platform::ExpandEnv(text) : text;
}

} // namespace

namespace platform {

std::wstring InprocServerPath(REFCLSID clsid)
{
    std::wstring server = registeredServer(clsid);
    if (server.empty() || server.find(L'/') != std::wstring::npos)
        return server;
    if (auto family = GetEnv(L"BRAMELPATH"); family && !family->empty()) {
        std::wstring candidate = *family + L"/" + server;
        if (isFile(candidate))
            return candidate;
    }
    std::wstring beside = folderOf(ExecutablePath()) + L"/" + server;
    if (isFile(beside))
        return beside;
    return server;
}

} // namespace platform

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    if (!(context & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    std::wstring path = platform::InprocServerPath(clsid);
    if (path.empty())
        return REGDB_E_CLASSNOTREG;

    HMODULE module = nullptr;
    {
        std::lock_guard lock(g_serversLock);
        auto& servers = loadedServers();
        auto it = servers.find(path);
        if (it != servers.end()) {
            module = it->second;
        } else {
            module = LoadLibraryW(path.c_str());
            if (!module)
                return HRESULT_FROM_WIN32(GetLastError());
            servers.emplace(path, module);
        }
    }
    auto getClassObject = platform::ProcAs<PFN_DllGetClassObject>(module, "DllGetClassObject");
    if (!getClassObject)
        return CO_E_ERRORINDLL;
    return getClassObject(clsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    hr = factory->CreateInstance(outer, riid, ppv);
    factory->Release();
    return hr;
}
