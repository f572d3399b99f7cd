// Finding the consumer manager and the indexing servers, handing out the
// process's consumer manager, and the numbered debug commands.
//
// There is no network discovery here: the workgroup's consumer-manager
// server and the indexing servers come from the configuration, objects are
// made in this process for this machine, and any other host answers "not
// found" (HRESULT_FROM_WIN32(ERROR_BAD_NETPATH)).
#include <vusk/consumer_manager.h>

#include <corbel/cpm.h>
#include <corbel/file_paths.h>
#include <corbel/generic_objects.h>
#include <corbel/notifier.h>
#include <corbel/registry_keys.h>
#include <corbel/running_mode.h>
#include <kestral/threads.h>

#include <platform/env.h>
#include <platform/registry.h>
#include <platform/text.h>
#include <platform/variant.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr const wchar_t* kConsumerManagerService = L"service:kqcm.vorn:dcom";
constexpr const wchar_t* kIndexingService = L"service:vusk.vorn:dcom";

std::mutex g_lock;
platform::ComPtr<IVUSKConsumerManager> g_local;
platform::ComPtr<IVUSKConsumerManager> g_remote;

bool IsThisMachine(const wchar_t* machine)
{
    if (!machine || !*machine)
        return true;
    wchar_t name[256] = {};
    DWORD size = 256;
    if (!GetComputerNameW(name, &size))
        return false;
    return platform::ToLower(machine) == platform::ToLower(name);
}

// A configuration value of media management's family key.
bool ConfigValue(const wchar_t* category, const wchar_t* value, std::wstring& out)
{
    wchar_t family[520] = {};
    if (FAILED(KQConstructVersionRegKey(category, nullptr, family, 520)))
        return false;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, family, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, bytes = 0;
    bool found = RegQueryValueExW(key, value, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS && type == REG_SZ;
    if (found) {
        std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
        found = RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) ==
                ERROR_SUCCESS;
        if (found)
            out.assign(text.data());
    }
    RegCloseKey(key);
    return found;
}

// The host of a service URL "<service>://<host>[:port][/...]"; false for a
// URL of another service or without a host.
bool HostOfUrl(const std::wstring& url, const wchar_t* service, std::wstring& host)
{
    const std::wstring prefix = std::wstring(service) + L"://";
    if (url.size() <= prefix.size() || platform::ToLower(url.substr(0, prefix.size())) != prefix)
        return false;
    const std::wstring rest = url.substr(prefix.size());
    host = rest.substr(0, rest.find_first_of(L":/"));
    return !host.empty();
}

std::vector<std::wstring> Split(const std::wstring& text)
{
    std::vector<std::wstring> parts;
    size_t from = 0;
    while (from <= text.size()) {
        const size_t end = text.find(L';', from);
        const std::wstring part = text.substr(from, end == std::wstring::npos ? std::wstring::npos : end - from);
        if (!part.empty())
            parts.push_back(part);
        if (end == std::wstring::npos)
            break;
        from = end + 1;
    }
    return parts;
}

HRESULT Send(IUnknown* object, ULONG command, std::vector<VARIANT>& params, VARIANT& result)
{
    VariantInit(&result);
    if (!object) {
        for (VARIANT& v : params)
            VariantClear(&v);
        return E_POINTER;
    }
    platform::ComPtr<IVUSKDebug> debug;
    HRESULT hr = object->QueryInterface(IID_IVUSKDebug, debug.put_void());
    if (SUCCEEDED(hr))
        hr = debug->DebugCommand(command, static_cast<ULONG>(params.size()), params.empty() ? nullptr : params.data(),
                                 &result);
    for (VARIANT& v : params)
        VariantClear(&v);
    return hr;
}

VARIANT Long(LONG value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

VARIANT Text(const wchar_t* text)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = text ? SysAllocString(text) : nullptr;
    return v;
}

bool AllTexts(const std::vector<VARIANT>& params, size_t from)
{
    for (size_t i = from; i < params.size(); ++i)
        if (params[i].vt == VT_BSTR && !params[i].bstrVal)
            return false;
    return true;
}

HRESULT ChannelCommand(IUnknown* object, ULONG command, const tagVUSKChannel& channel, VARIANT& result)
{
    std::vector<VARIANT> params{Long(static_cast<LONG>(channel.type)), Text(platform::GuidToString(channel.id).c_str())};
    if (!AllTexts(params, 1)) {
        for (VARIANT& v : params)
            VariantClear(&v);
        return E_OUTOFMEMORY;
    }
    return Send(object, command, params, result);
}

// The current project's folder, added as a root of a consumer manager.
void AddCurrentProject(IVUSKConsumerManager* manager)
{
    platform::ComPtr<IKQProjectManager> projects;
    if (!manager || FAILED(KQGetIKQProjectManager(projects.put())) || !projects)
        return;
    tagKQProjectLinkStruct* link = nullptr;
    if (FAILED(projects->GetCurrentProjectLink(&link)) || !link)
        return;
    if (link->universalFolder && *link->universalFolder) {
        // The folder itself, without the separators it may end with.
        std::wstring folder = corbel::NormalizePath(link->universalFolder, false);
        BSTR root = SysAllocString(folder.c_str());
        manager->AddMonitorRoot(root);
        SysFreeString(root);
    }
    projects->FreeProjectLink(link);
}

} // namespace

HRESULT VUSKGetDCOMObject(const wchar_t* machine, REFCLSID clsid, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!IsThisMachine(machine))
        return HRESULT_FROM_WIN32(ERROR_BAD_NETPATH);
    return KQCoCreateInstance(clsid, iid, out);
}

HRESULT VUSKGetServer(const wchar_t* machine, REFIID iid, void** out)
{
    return VUSKGetDCOMObject(machine, CLSID_VUSKServer, iid, out);
}

HRESULT VUSKGetConsumerManagerMachineName(wchar_t* buffer, UINT size)
{
    if (!buffer)
        return E_POINTER;
    if (size > 0)
        buffer[0] = L'\0';
    if (size < 16)
        return E_INVALIDARG;
    std::wstring url, host;
    if (!ConfigValue(L"vusk\\ConsumerManager", L"Server", url) || !HostOfUrl(url, kConsumerManagerService, host))
        return VUSK_E_NO_CONSUMER_MANAGER_MACHINE;
    // A host name that does not fit is refused, never cut into another name.
    if (host.size() >= size)
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    platform::CopyTextToField(host, buffer, size, platform::FieldFit::Cut);
    return S_OK;
}

HRESULT VUSKGetServerMachineNames(wchar_t** names)
{
    if (!names)
        return E_POINTER;
    *names = nullptr;
    std::wstring list, text;
    if (ConfigValue(L"vusk\\Servers", L"Machines", list)) {
        for (const std::wstring& url : Split(list)) {
            std::wstring host;
            if (HostOfUrl(url, kIndexingService, host))
                text += L";" + host;
        }
    }
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!copy)
        return E_OUTOFMEMORY;
    wmemcpy(copy, text.c_str(), text.size() + 1);
    *names = copy;
    return S_OK;
}

HRESULT VUSKGetConsumerManager(const wchar_t* machine, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    platform::ComPtr<IConsumerManagerServer> server;
    HRESULT hr = VUSKGetDCOMObject(machine, CLSID_ConsumerManagerServer, IID_IConsumerManagerServer,
                                   server.put_void());
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IUnknown> manager;
    hr = server->GetConsumerManager(iid, manager.put());
    if (FAILED(hr))
        return hr;
    *out = manager.detach();
    return S_OK;
}

HRESULT VUSKValidateConsumerManager(tagVUSKValidateAction action)
{
    if (action < VUSK_VALIDATE_CHECK || action > VUSK_VALIDATE_RELEASE)
        return E_INVALIDARG;
    if (action == VUSK_VALIDATE_RELEASE) {
        platform::ComPtr<IVUSKConsumerManager> local, remote;
        {
            std::lock_guard<std::mutex> hold(g_lock);
            local = std::move(g_local);
            remote = std::move(g_remote);
        }
        platform::ComPtr<IKQGeneric> generic;
        if (local && SUCCEEDED(local->QueryInterface(IID_IKQGeneric, generic.put_void())))
            generic->Term();
        return S_OK;
    }
    platform::ComPtr<IVUSKConsumerManager> remote;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        remote = g_remote;
    }
    if (remote) {
        VARIANT result;
        std::vector<VARIANT> none;
        const HRESULT hr = Send(remote.get(), 5, none, result);
        const bool alive = SUCCEEDED(hr) && result.vt == VT_BOOL && result.boolVal != VARIANT_FALSE;
        VariantClear(&result);
        if (alive)
            return S_OK;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    if (remote && g_remote.get() == remote.get())
        g_remote.reset();
    return g_local ? S_FALSE : E_NOINTERFACE;
}

HRESULT VUSKGetConsumerManager(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    bool changed = false;
    if (VUSKValidateConsumerManager(VUSK_VALIDATE_CHECK_REMOTE) != S_OK && KQIsMainThread()) {
        wchar_t machine[256];
        platform::ComPtr<IVUSKConsumerManager> remote;
        if (SUCCEEDED(VUSKGetConsumerManagerMachineName(machine, 256)) &&
            SUCCEEDED(VUSKGetConsumerManager(machine, IID_IVUSKConsumerManager, remote.put_void()))) {
            platform::ComPtr<IVUSKConsumerManager> local;
            {
                std::lock_guard<std::mutex> hold(g_lock);
                g_remote = remote;
                local = std::move(g_local);
            }
            platform::ComPtr<IKQGeneric> generic;
            if (local && SUCCEEDED(local->QueryInterface(IID_IKQGeneric, generic.put_void())))
                generic->Term();
            changed = true;
        }
    }
    platform::ComPtr<IVUSKConsumerManager> held;
    bool remote = false;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        remote = static_cast<bool>(g_remote);
        held = remote ? g_remote : g_local;
    }
    const LONG mode = static_cast<LONG>(KQGetRunningMode());
    if (!held && (mode == KQRUNMODE_INTERACTIVE || mode == KQRUNMODE_NOUI)) {
        platform::ComPtr<IVUSKConsumerManager> made;
        if (SUCCEEDED(VUSKCreateConsumerManager(IID_IVUSKConsumerManager, made.put_void()))) {
            platform::ComPtr<IKQGeneric> generic;
            if (SUCCEEDED(made->QueryInterface(IID_IKQGeneric, generic.put_void())))
                generic->Init();
            std::lock_guard<std::mutex> hold(g_lock);
            if (!g_local)
                g_local = made;
            held = g_local;
        }
        changed = true;
        AddCurrentProject(held.get());
    }
    if (changed)
        CKQNotifierHelper().PropertyChanged(L"Project Indexer Changed", static_cast<LONG>(remote ? 1 : 0));
    if (!held)
        return E_NOINTERFACE;
    const HRESULT hr = held->QueryInterface(iid, out);
    if (FAILED(hr))
        return hr;
    return remote ? S_OK : S_FALSE;
}

HRESULT VUSKWaitForIndexing(const wchar_t** paths, unsigned count, unsigned milliseconds)
{
    if (!paths || count == 0)
        return E_INVALIDARG;
    platform::ComPtr<IVUSKConsumerManager> manager;
    HRESULT hr = VUSKGetConsumerManager(IID_IVUSKConsumerManager, manager.put_void());
    if (FAILED(hr))
        return hr;
    std::vector<BSTR> texts(count, nullptr);
    for (unsigned i = 0; i < count; ++i) {
        if (!paths[i])
            continue;
        wchar_t universal[MAX_PATH];
        HRESULT named = KQGetUniversalName(paths[i], universal, MAX_PATH);
        if (named == STG_E_PATHNOTFOUND) // a local folder is its own universal form
            named = KQGetLocalPathName(paths[i], universal, MAX_PATH);
        if (FAILED(named))
            continue;
        texts[i] = SysAllocString(universal);
        if (!texts[i]) {
            for (BSTR text : texts)
                SysFreeString(text);
            return E_OUTOFMEMORY;
        }
    }
    hr = manager->WaitForIndexing(texts.data(), count, milliseconds);
    for (BSTR text : texts)
        SysFreeString(text);
    return hr;
}

HRESULT VUSKSetCMDPeerInfo(IUnknown* object, const tagVUSKChannel& channel, REFGUID source, const wchar_t* name,
                           const BYTE* label)
{
    if (!object)
        return E_POINTER;
    GUID labelText{};
    if (source != GUID_NULL) {
        if (!label)
            return E_POINTER;
        labelText = platform::GuidFromBytes(label);
    }
    std::vector<VARIANT> params{Long(static_cast<LONG>(channel.type)),
                                Text(platform::GuidToString(channel.id).c_str()),
                                Text(platform::GuidToString(source).c_str()), Text(name),
                                Text(platform::GuidToString(labelText).c_str())};
    if (!params[1].bstrVal || !params[2].bstrVal || (name && !params[3].bstrVal) || !params[4].bstrVal) {
        for (VARIANT& v : params)
            VariantClear(&v);
        return E_OUTOFMEMORY;
    }
    VARIANT result;
    const HRESULT hr = Send(object, 0, params, result);
    VariantClear(&result);
    return hr;
}

HRESULT VUSKIsProcessedEffectChannel(IUnknown* object, const tagVUSKChannel& channel)
{
    VARIANT result;
    HRESULT hr = ChannelCommand(object, 3, channel, result);
    if (SUCCEEDED(hr))
        hr = result.vt == VT_BOOL && result.boolVal != VARIANT_FALSE ? S_OK : S_FALSE;
    VariantClear(&result);
    return hr;
}

HRESULT VUSKGetIdentity(IUnknown* object, BSTR* identity)
{
    if (!identity)
        return E_POINTER;
    *identity = nullptr;
    VARIANT result;
    std::vector<VARIANT> none;
    HRESULT hr = Send(object, 4, none, result);
    if (SUCCEEDED(hr) && result.vt == VT_BSTR) {
        *identity = result.bstrVal;
        return hr;
    }
    VariantClear(&result);
    return FAILED(hr) ? hr : E_UNEXPECTED;
}

namespace {

HRESULT PlainCommand(IUnknown* object, ULONG command, std::vector<VARIANT> params)
{
    VARIANT result;
    const HRESULT hr = Send(object, command, params, result);
    VariantClear(&result);
    return hr;
}

VARIANT Unsigned(ULONG value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UI4;
    v.ulVal = value;
    return v;
}

} // namespace

HRESULT VUSKCompact(IUnknown* object) { return PlainCommand(object, 6, {}); }

HRESULT VUSKScanStarted(IUnknown* object, ULONG scan)
{
    return scan == 0 ? E_INVALIDARG : PlainCommand(object, 7, {Unsigned(scan)});
}

HRESULT VUSKScanEnded(IUnknown* object, ULONG scan)
{
    return scan == 0 ? E_INVALIDARG : PlainCommand(object, 8, {Unsigned(scan)});
}

HRESULT VUSKIsScanning(IUnknown* object) { return PlainCommand(object, 15, {}); }

HRESULT VUSKClipnameToStoragePaths(IUnknown* object, uint32_t mediaType, const wchar_t* clip, BSTR* paths)
{
    if (!paths)
        return E_POINTER;
    *paths = nullptr;
    std::vector<VARIANT> params{Long(static_cast<LONG>(mediaType)), Text(clip)};
    if (clip && !params[1].bstrVal) {
        VariantClear(&params[1]);
        return E_OUTOFMEMORY;
    }
    VARIANT result;
    HRESULT hr = Send(object, 9, params, result);
    if (FAILED(hr))
        return hr;
    if (result.vt != VT_BSTR) {
        VariantClear(&result);
        return E_UNEXPECTED;
    }
    *paths = result.bstrVal;
    return *paths ? S_OK : S_FALSE;
}
