#include <kestral/collections/ptr_array.h>
#include <kestral/zmb_console_host.h>

#include <platform/library_file.h>
#include <platform/module.h>
#include <platform/registry.h>
#include <platform/sync.h>
#include <platform/text.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kWarningLevel = 2;
constexpr const wchar_t* kHostName = L"Vorn Bramel";
constexpr const wchar_t* kHostVendor = L"Vorn Technology";
constexpr const wchar_t* kRightsNotice = L"Copyright (c) Vorn Technology. All rights reserved.";
constexpr const wchar_t* kVersionText = L"10.5";
constexpr const char* kSerialNumber = "1050000001";
constexpr const char* kLanguage = "en";
constexpr const wchar_t* kDebugLevelKey = L"SOFTWARE\\Vorn Technology\\QVT Plug-Ins";
constexpr const wchar_t* kDebugLevelValue = L"QVT2DebugLevel";

// The current host and the plug-in libraries it loaded, in load order.
std::recursive_mutex g_hostLock;
CKSZMBConsoleHost* g_currentHost = nullptr;
CKQPtrArray& loadedLibraries()
{
    static CKQPtrArray libraries;
    return libraries;
}

std::u16string utf16(const std::wstring& text)
{
    return platform::ToUtf16(text);
}

struct AttributeValue {
    _zmbUID type;
    std::vector<unsigned char> bytes; // with the terminator for texts
};

template <typename Char> std::vector<unsigned char> textBytes(const std::basic_string<Char>& text)
{
    std::vector<unsigned char> bytes((text.size() + 1) * sizeof(Char), 0);
    std::memcpy(bytes.data(), text.c_str(), text.size() * sizeof(Char));
    return bytes;
}

std::vector<unsigned char> numberBytes(std::uint32_t value)
{
    std::vector<unsigned char> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// The library files of a folder tree, in name order within each folder;
// entries named exactly as an exclusion are left out at any depth, and files
// that are no shared library are reported and passed over.
void collectLibraries(CKSZMBConsoleHost& host, const fs::path& folder, char** exclusions,
                      std::vector<std::string>& libraries)
{
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    if (ec) {
        host.WriteFormattedMessage(kWarningLevel, "plug-in folder %s cannot be read: %s\n", folder.c_str(),
                                   ec.message().c_str());
        return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    for (const fs::directory_entry& entry : entries) {
        std::string name = entry.path().filename().string();
        bool excluded = false;
        for (char** exclusion = exclusions; *exclusion && !excluded; ++exclusion)
            excluded = name == *exclusion;
        if (excluded)
            continue;
        if (entry.is_directory(ec) && !entry.is_symlink(ec))
            collectLibraries(host, entry.path(), exclusions, libraries);
        else if (const std::string fault = platform::SharedLibraryFault(entry.path().string()); fault.empty())
            libraries.push_back(entry.path().string());
        else
            host.WriteFormattedMessage(kWarningLevel, "%s %s; it is passed over\n", entry.path().c_str(),
                                       fault.c_str());
    }
}

// The framework's unknown seen as a COM unknown, for callers that hold COM pointers.
class ComUnknownAdapter final : public platform::RefCounted<IUnknown> {
public:
    explicit ComUnknownAdapter(IZMBUnknown* inner) : m_inner(inner) { m_inner->AddRef(); }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return m_inner->QueryInterface(ZMBFromGUID(riid), ppv);
    }

private:
    ~ComUnknownAdapter() override { m_inner->Release(); }
    IZMBUnknown* m_inner;
};

} // namespace

CKSZMBConsoleHost::CKSZMBConsoleHost() = default;

CKSZMBConsoleHost::~CKSZMBConsoleHost()
{
    // The reference keeps callbacks from the plug-in host from ending this object again.
    AddRef();
    QVT2PluginHostTerminate(this);
    if (m_pluginHost)
        m_pluginHost->Release();
    if (m_pluginHostObject)
        m_pluginHostObject->Release();
    std::lock_guard lock(g_hostLock);
    if (g_currentHost == this)
        g_currentHost = nullptr;
}

zmbResult CKSZMBConsoleHost::queryInterface(const _zmbUID& iid, void** out)
{
    if (!out)
        return ZMB_E_INVALIDARG;
    *out = nullptr;
    try {
        if (iid == IID_IZMBDefinition || iid == IID_IZMBUnknown) {
            *out = static_cast<IZMBDefinition*>(this);
        } else if (iid == IID_IZMBConsole) {
            *out = static_cast<IZMBConsole*>(this);
        } else if (m_pluginHostObject) {
            return m_pluginHostObject->QueryInterface(iid, out);
        } else {
            return ZMB_E_NOINTERFACE;
        }
        AddRef();
        return ZMB_OK;
    } catch (zmbResult r) {
        return r;
    } catch (...) {
        return ZMB_E_UNEXPECTED;
    }
}

zmbResult CKSZMBConsoleHost::QueryInterface(const _zmbUID& iid, void** out)
{
    return queryInterface(iid, out);
}

zmbResult CKSZMBConsoleHost::QueryInterface(const GUID& iid, void** out)
{
    return queryInterface(ZMBFromGUID(iid), out);
}

zmbResult CKSZMBConsoleHost::DefineAttribute(const _zmbUID&, const _zmbUID&, const void*, std::uint32_t)
{
    return ZMB_E_ACCESSDENIED;
}

namespace {

bool hostAttribute(const CKSZMBConsoleHost& host, const _zmbUID& attribute, AttributeValue& value)
{
    if (attribute == ZMB_ATTR_HOST_NAME)
        value = {ZMB_TYPE_WSTRING, textBytes(utf16(host.GetHostName()))};
    else if (attribute == ZMB_ATTR_HOST_DESCRIPTION)
        value = {ZMB_TYPE_WSTRING, textBytes(utf16(host.GetHostDescription()))};
    else if (attribute == ZMB_ATTR_HOST_VENDOR)
        value = {ZMB_TYPE_WSTRING, textBytes(utf16(host.GetHostVendor()))};
    else if (attribute == ZMB_ATTR_HOST_SERIAL)
        value = {ZMB_TYPE_STRING, textBytes(host.GetHostSerialNumber())};
    else if (attribute == ZMB_ATTR_HOST_LANGUAGE)
        value = {ZMB_TYPE_STRING, textBytes(host.GetHostLanguage())};
    else if (attribute == ZMB_ATTR_HOST_MAJOR_VERSION)
        value = {ZMB_TYPE_UINT32, numberBytes(static_cast<std::uint32_t>(host.GetMajorVersion()))};
    else if (attribute == ZMB_ATTR_HOST_MINOR_VERSION)
        value = {ZMB_TYPE_UINT32, numberBytes(static_cast<std::uint32_t>(host.GetMinorVersion()))};
    else
        return false;
    return true;
}

} // namespace

zmbResult CKSZMBConsoleHost::GetAttributeInfo(const _zmbUID& attribute, _zmbUID* type, std::uint32_t* size)
{
    if (!type || !size)
        return ZMB_E_POINTER;
    AttributeValue value;
    if (!hostAttribute(*this, attribute, value))
        return ZMB_E_UNKNOWNATTRIBUTE;
    *type = value.type;
    *size = static_cast<std::uint32_t>(value.bytes.size());
    return ZMB_OK;
}

zmbResult CKSZMBConsoleHost::CopyAttribute(const _zmbUID& attribute, const _zmbUID& type, void* buffer,
                                           std::uint32_t size)
{
    if (!buffer)
        return ZMB_E_POINTER;
    _zmbUID storedType{};
    std::uint32_t needed = 0;
    if (zmbResult r = GetAttributeInfo(attribute, &storedType, &needed); ZMBFailed(r))
        return r;
    if (!(storedType == type))
        return ZMB_E_ATTRIBUTETYPE;
    if (size < needed)
        return ZMB_E_BUFFERTOOSMALL;
    AttributeValue value;
    hostAttribute(*this, attribute, value);
    std::memcpy(buffer, value.bytes.data(), value.bytes.size());
    return ZMB_OK;
}

zmbResult CKSZMBConsoleHost::SetCKSConsoleHostInfo()
{
    m_hostName = kHostName;
    m_hostVendor = kHostVendor;
    m_hostDescription = std::wstring(kHostVendor) + L", " + kHostName + L", " + kRightsNotice + L", " + kVersionText;
    m_hostSerialNumber = kSerialNumber;
    m_hostLanguage = kLanguage;
    std::wstring version = kVersionText;
    auto dot = version.find(L'.');
    if (dot == std::wstring::npos || dot == 0 || dot + 1 >= version.size())
        return ZMB_FALSE;
    m_majorVersion = std::wcstoul(version.substr(0, dot).c_str(), nullptr, 10);
    m_minorVersion = std::wcstoul(version.substr(dot + 1).c_str(), nullptr, 10);
    return ZMB_OK;
}

void CKSZMBConsoleHost::WriteMessage(std::int32_t level, const char* text)
{
    if (level <= 0) {
        WriteFormattedMessage(2, "Debug level %d is invalid\n", level);
        WriteMessage(8, text);
        return;
    }
    if (text && (static_cast<_zmbDebugLevel>(level) & m_debugLevel)) {
        std::printf("%s", text);
        std::fflush(stdout);
    }
}

void CKSZMBConsoleHost::WriteMessage(std::int32_t, const wchar_t*)
{
}

void CKSZMBConsoleHost::WriteFormattedMessage(std::int32_t level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteFormattedMessageArgList(level, format, args);
    va_end(args);
}

void CKSZMBConsoleHost::WriteFormattedMessage(std::int32_t, const wchar_t*, ...)
{
}

void CKSZMBConsoleHost::WriteFormattedMessageArgList(std::int32_t level, const char* format, va_list args)
{
    if (level <= 0) {
        WriteFormattedMessage(2, "Debug level %d is invalid\n", level);
        WriteFormattedMessageArgList(8, format, args);
        return;
    }
    if (format && (static_cast<_zmbDebugLevel>(level) & m_debugLevel)) {
        std::vprintf(format, args);
        std::fflush(stdout);
    }
}

void CKSZMBConsoleHost::WriteFormattedMessageArgList(std::int32_t, const wchar_t*, va_list)
{
}

zmbResult CKSZMBConsoleHost::InitializeInstance(char** folders, char** exclusions)
{
    if (m_initialized)
        return ZMB_OK;
    try {
        SetCKSConsoleHostInfo();

        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDebugLevelKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            DWORD level = 0;
            DWORD type = 0;
            DWORD size = sizeof level;
            if (RegQueryValueExW(key, kDebugLevelValue, nullptr, &type, reinterpret_cast<BYTE*>(&level), &size) ==
                    ERROR_SUCCESS &&
                type == REG_DWORD && size == sizeof level && level != m_debugLevel) {
                WriteFormattedMessage(2,
                                      L"The default debug level of 0x%x has been overridden by the "
                                      L"HKEY_LOCAL_MACHINE\\%s\\%s registry value:0x%x.",
                                      m_debugLevel, kDebugLevelKey, kDebugLevelValue, level);
                m_debugLevel = level;
            }
            RegCloseKey(key);
        }

        if (zmbResult r = QVT2PluginHostCreate(this, &m_pluginHostObject); ZMBFailed(r))
            return r;
        if (zmbResult r =
                m_pluginHostObject->QueryInterface(IID_IZMBPluginHost, reinterpret_cast<void**>(&m_pluginHost));
            ZMBFailed(r))
            return r;
        if (zmbResult r = m_pluginHost->Initialize(); ZMBFailed(r))
            return r;
        if (zmbResult r = RegisterPlugIns(folders, exclusions); ZMBFailed(r))
            return r;
        m_initialized = true;
        return ZMB_OK;
    } catch (zmbResult r) {
        return r;
    } catch (...) {
        return ZMB_E_UNEXPECTED;
    }
}

zmbResult CKSZMBConsoleHost::RegisterPlugIns(char** folders, char** exclusions)
{
    // Only the want of memory fails the start; a library that is not a plug-in
    // or cannot be loaded for another reason is named and passed over.
    const auto lackedMemory = [](zmbResult r) { return r == ZMB_E_OUTOFMEMORY ? r : ZMB_OK; };
    if (!folders)
        return lackedMemory(m_pluginHost->RegisterDefaultPlugIns());
    if (!exclusions) {
        for (char** folder = folders; *folder; ++folder)
            if (zmbResult r = lackedMemory(m_pluginHost->RegisterPlugInFolder(*folder)); ZMBFailed(r))
                return r;
        return ZMB_OK;
    }
    std::vector<std::string> libraries;
    for (char** folder = folders; *folder; ++folder)
        collectLibraries(*this, *folder, exclusions, libraries);
    for (const std::string& path : libraries) {
        HMODULE module = LoadLibraryW(platform::FromUtf8(path).c_str());
        if (!module) {
            const bool noRoom = GetLastError() == ERROR_NOT_ENOUGH_MEMORY;
            WriteFormattedMessage(kWarningLevel, "plug-in library %s cannot be loaded: %s\n", path.c_str(),
                                  platform::LastLoadError().c_str());
            if (noRoom)
                return ZMB_E_OUTOFMEMORY;
            continue;
        }
        {
            std::lock_guard lock(g_hostLock);
            loadedLibraries().Add(module);
        }
        if (zmbResult r = lackedMemory(m_pluginHost->RegisterPlugInLibrary(path.c_str())); ZMBFailed(r))
            return r;
    }
    return ZMB_OK;
}

zmbResult CKSZMBConsoleHost::CreateInstance(char** folders, char** exclusions)
{
    std::lock_guard lock(g_hostLock);
    DeleteInstance();
    auto* host = new (std::nothrow) CKSZMBConsoleHost();
    if (!host)
        return ZMB_E_OUTOFMEMORY;
    zmbResult r = host->InitializeInstance(folders, exclusions);
    if (ZMBFailed(r)) {
        delete host;
        return r;
    }
    g_currentHost = host;
    return r;
}

CKSZMBConsoleHost* CKSZMBConsoleHost::GetInstance()
{
    std::lock_guard lock(g_hostLock);
    if (g_currentHost)
        return g_currentHost;
    auto* host = new (std::nothrow) CKSZMBConsoleHost();
    if (!host)
        return nullptr;
    if (ZMBFailed(host->InitializeInstance(nullptr, nullptr))) {
        delete host;
        return nullptr;
    }
    g_currentHost = host;
    return host;
}

zmbResult CKSZMBConsoleHost::GetInstance(const _zmbUID& iid, void** out)
{
    CKSZMBConsoleHost* host = GetInstance();
    if (!host) {
        if (out)
            *out = nullptr;
        return ZMB_E_NOINTERFACE;
    }
    return host->QueryInterface(iid, out);
}

IZMBPluginHost* CKSZMBConsoleHost::GetPluginHost()
{
    std::lock_guard lock(g_hostLock);
    return g_currentHost ? g_currentHost->m_pluginHost : nullptr;
}

bool CKSZMBConsoleHost::CanCleanupZMBComponent()
{
    std::lock_guard lock(g_hostLock);
    return g_currentHost != nullptr;
}

void CKSZMBConsoleHost::DeleteInstance()
{
    std::lock_guard lock(g_hostLock);
    if (CKSZMBConsoleHost* host = g_currentHost) {
        if (host->m_pluginHost)
            host->m_pluginHost->Shutdown();
        QVT2PluginHostTerminate(host);
        delete host;
        g_currentHost = nullptr;
    }
    CKQPtrArray& libraries = loadedLibraries();
    for (int i = 0; i < libraries.GetSize(); ++i)
        FreeLibrary(static_cast<HMODULE>(libraries.GetAt(i)));
    libraries.RemoveAll();
}

HRESULT GetZMBConsoleHostInstance(IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    IZMBUnknown* factory = nullptr;
    zmbResult r = CKSZMBConsoleHost::GetInstance(IID_IZMBComponentFactory, reinterpret_cast<void**>(&factory));
    if (!factory)
        return r;
    auto* adapter = new (std::nothrow) ComUnknownAdapter(factory);
    factory->Release();
    if (!adapter)
        return E_OUTOFMEMORY;
    *out = adapter;
    return S_OK;
}
