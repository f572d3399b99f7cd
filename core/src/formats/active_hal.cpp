// The active HAL of each kind (with the process's cache of active keys), the
// video and audio controls, and the questions answered through them.
#include <corbel/hal.h>

#include "video_control.h"

#include <corbel/cpm.h>
#include <corbel/generic_objects.h>
#include <corbel/registry_keys.h>
#include <corbel/running_mode.h>
#include <platform/debug_output.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr UINT kPathLength = 1024;
constexpr HRESULT kNoMoreActiveKeys = 259; // the positive "no more items" answer
constexpr ULONG kMaxActiveKeys = 6;

struct CachedHal {
    std::wstring name; // lower case, at most 64 characters
    bool active = false;
};

std::mutex g_activeLock;
std::map<std::wstring, std::vector<CachedHal>> g_activeKeys;

std::wstring Lower(std::wstring text, size_t limit)
{
    if (text.size() > limit)
        text.resize(limit);
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

bool ReadActive(HKEY parent, const wchar_t* child)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, child, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, value = 0, size = sizeof value;
    const bool active =
        RegQueryValueExW(key, L"Active", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
        type == REG_DWORD && value == 1;
    RegCloseKey(key);
    return active;
}

// Fills the cache entry of a lower-case key path once; called under the lock.
HRESULT FillCache(const std::wstring& path, bool readActivity)
{
    if (g_activeKeys.count(path))
        return S_OK;
    std::vector<CachedHal>& entries = g_activeKeys[path];
    HKEY parent = nullptr;
    const LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &parent);
    if (status != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(status);
    for (DWORD index = 0;; ++index) {
        wchar_t child[256] = {};
        DWORD length = 256;
        if (RegEnumKeyExW(parent, index, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        entries.push_back({Lower(child, 64), readActivity && ReadActive(parent, child)});
    }
    RegCloseKey(parent);
    return S_OK;
}

// The key of the first active HAL at or after `position`, opened for reading.
HRESULT NextActiveKey(const std::wstring& versionedPath, size_t& position, HKEY* key)
{
    const std::wstring path = Lower(versionedPath, 256);
    std::wstring name;
    {
        std::lock_guard lock(g_activeLock);
        const HRESULT hr = FillCache(path, true);
        if (FAILED(hr))
            return hr;
        const std::vector<CachedHal>& entries = g_activeKeys[path];
        while (position < entries.size() && !entries[position].active)
            ++position;
        if (position >= entries.size())
            return kNoMoreActiveKeys;
        name = entries[position++].name;
    }
    const std::wstring full = path + L"\\" + name;
    return HRESULT_FROM_WIN32(RegOpenKeyExW(HKEY_LOCAL_MACHINE, full.c_str(), 0, KEY_READ, key));
}

bool VersionedPath(const wchar_t* sub, bool mostRecent, std::wstring& path)
{
    wchar_t family[kPathLength] = {};
    const HRESULT hr = mostRecent ? KQConstructMostRecentVersionRegKey(sub, nullptr, family, kPathLength)
                                  : KQConstructVersionRegKey(sub, nullptr, family, kPathLength);
    if (FAILED(hr))
        return false;
    path = family;
    return true;
}

// Collects up to six active keys of a kind.
HRESULT CollectActiveKeys(const wchar_t* sub, bool mostRecent, std::vector<HKEY>& keys)
{
    std::wstring path;
    if (!VersionedPath(sub, mostRecent, path))
        return E_FAIL;
    size_t position = 0;
    HRESULT last = kNoMoreActiveKeys;
    while (keys.size() < kMaxActiveKeys) {
        HKEY key = nullptr;
        last = NextActiveKey(path, position, &key);
        if (last != S_OK)
            break;
        keys.push_back(key);
    }
    return keys.empty() ? last : S_OK;
}

bool ReadClsid(HKEY key, GUID* clsid)
{
    wchar_t text[64] = {};
    DWORD type = 0, size = sizeof text - sizeof(wchar_t);
    if (RegQueryValueExW(key, L"Clsid", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    return SUCCEEDED(CLSIDFromString(text, clsid));
}

// The video HAL's class, looked up once. A failed creation clears both so
// that a HAL that could not start may be tried again later.
std::mutex g_videoLock;
GUID g_videoClass{};
std::atomic<LONG> g_videoLookedUp{0};

HRESULT ReadAmbient(const wchar_t* name, LONG* value)
{
    platform::ComPtr<IKqCurrentProperties> cpm;
    HRESULT hr = KQQueryGenericObject(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, cpm.put_void());
    if (FAILED(hr) || !cpm)
        return FAILED(hr) ? hr : E_FAIL;
    VARIANT raw, converted;
    VariantInit(&raw);
    VariantInit(&converted);
    hr = cpm->GetValue(name, &raw);
    if (hr == S_OK)
        hr = VariantChangeType(&converted, &raw, 0, VT_I4);
    else if (SUCCEEDED(hr))
        hr = E_FAIL; // the value is not held
    if (SUCCEEDED(hr))
        *value = converted.lVal;
    VariantClear(&raw);
    VariantClear(&converted);
    return hr;
}

HRESULT FlagOf(DWORD bit, BOOL* supported)
{
    if (!supported)
        return E_POINTER;
    DWORD flags = 0;
    const HRESULT hr = KQHWGetRTFXSupport(&flags);
    *supported = (flags & bit) ? TRUE : FALSE;
    return hr;
}

} // namespace

void KQHWEmptyActiveHalKeyCache()
{
    {
        std::lock_guard lock(g_activeLock);
        g_activeKeys.clear();
    }
    std::lock_guard lock(g_videoLock);
    g_videoClass = GUID{};
    g_videoLookedUp.store(0);
}

HRESULT KQHWSetHalActiveState(LONG kind, const wchar_t* name, LONG)
{
    const wchar_t* sub = kind == 1   ? L"Hardware\\Lower Video"
                         : kind == 2 ? L"Hardware\\Audio\\QB Audio Hal\\Hardware"
                                     : nullptr;
    if (!sub || !name)
        return E_INVALIDARG;
    std::wstring versioned;
    if (!VersionedPath(sub, false, versioned))
        return E_FAIL;
    const std::wstring path = Lower(versioned, 256);
    const std::wstring wanted = Lower(name, 64);
    std::lock_guard lock(g_activeLock);
    FillCache(path, false);
    for (CachedHal& entry : g_activeKeys[path])
        if (entry.name == wanted) {
            entry.active = true; // in memory only: the registry keeps its choice
            return S_OK;
        }
    return E_INVALIDARG;
}

HRESULT KQHWGetActiveHalKey(const wchar_t* keyPath, HKEY* key)
{
    if (!keyPath || !key)
        return E_POINTER;
    *key = nullptr;
    std::wstring path;
    if (!VersionedPath(keyPath, false, path))
        return E_FAIL;
    const LONG mode = KQGetRunningMode();
    if (mode != 0 && mode != 1 && std::wstring(keyPath) == L"Hardware\\Lower Video") {
        const std::wstring software = path + L"\\SW";
        return RegOpenKeyExW(HKEY_LOCAL_MACHINE, software.c_str(), 0, KEY_READ, key) == ERROR_SUCCESS ? S_OK
                                                                                                      : E_NOINTERFACE;
    }
    size_t position = 0;
    return NextActiveKey(path, position, key);
}

HRESULT KQHWGetActiveHalsKeys(const wchar_t* keyPath, HKEY* keys, ULONG* count, BOOL mostRecentVersion)
{
    if (!keyPath || !keys || !count)
        return E_POINTER;
    std::vector<HKEY> found;
    const HRESULT hr = CollectActiveKeys(keyPath, mostRecentVersion != FALSE, found);
    if (hr != S_OK)
        return hr;
    const ULONG copied = std::min<ULONG>(*count, static_cast<ULONG>(found.size()));
    for (ULONG i = 0; i < found.size(); ++i) {
        if (i < copied)
            keys[i] = found[i];
        else
            RegCloseKey(found[i]); // keys the caller has no room for are not leaked
    }
    *count = copied;
    return S_OK;
}

HRESULT KQHWGetLowerVideoHALCLSIDs(GUID* clsids, ULONG* count)
{
    if (!clsids || !count)
        return E_POINTER;
    std::vector<HKEY> found;
    const HRESULT hr = CollectActiveKeys(L"Hardware\\Lower Video", false, found);
    ULONG stored = 0;
    for (HKEY key : found) {
        GUID clsid{};
        if (stored < *count && ReadClsid(key, &clsid))
            clsids[stored++] = clsid;
        RegCloseKey(key);
    }
    *count = stored;
    return hr == kNoMoreActiveKeys ? S_OK : hr;
}

HRESULT KQHWGetHwVideoControl(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    GUID clsid{};
    {
        std::lock_guard lock(g_videoLock);
        if (!g_videoLookedUp.load()) {
            g_videoClass = GUID{};
            HKEY key = nullptr;
            if (KQHWGetActiveHalKey(L"Hardware\\Video", &key) == S_OK) {
                ReadClsid(key, &g_videoClass);
                RegCloseKey(key);
            }
            g_videoLookedUp.store(1);
        }
        clsid = g_videoClass;
    }
    if (clsid == GUID{})
        return E_NOINTERFACE;
    platform::ComPtr<IUnknown> hal;
    const HRESULT hr = KQCoCreateInstance(clsid, IID_IUnknown, hal.put_void());
    if (hr == KQHW_S_STARTUP_ERROR || FAILED(hr) || !hal) {
        HRESULT answer = FAILED(hr) ? hr : E_FAIL;
        if (hr == KQHW_S_STARTUP_ERROR && hal) {
            // The HAL's own message goes to the debug output; library code shows no dialog.
            platform::ComPtr<IKQHwErrorInfo> error;
            if (SUCCEEDED(hal->QueryInterface(IID_IKQHwErrorInfo, error.put_void())) && error) {
                const HRESULT code = error->GetErrorCode();
                if (FAILED(code))
                    answer = code;
                wchar_t* text = nullptr;
                if (SUCCEEDED(error->GetErrorText(&text)) && text) {
                    std::string narrow;
                    for (const wchar_t* c = text; *c; ++c)
                        narrow += *c < 128 ? static_cast<char>(*c) : '?';
                    OutputDebugStringA(narrow.c_str());
                    CoTaskMemFree(text);
                }
            }
        }
        std::lock_guard lock(g_videoLock);
        g_videoClass = GUID{};
        g_videoLookedUp.store(0);
        return answer;
    }
    return hal->QueryInterface(iid, out);
}

HRESULT KQHWGetHwAudioControl(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return KQQueryGenericObject(CLSID_KQHwAudioControl, iid, out);
}

BOOL KQHWIsVideoHALInstantiated()
{
    return g_videoLookedUp.load() ? TRUE : FALSE;
}

HRESULT KQHWGetActiveHALName(LONG mediaType, ULONG, wchar_t* name)
{
    if (!name)
        return E_POINTER;
    name[0] = L'\0';
    tagKQHwInfo info{};
    HRESULT hr = E_UNEXPECTED;
    if (mediaType == 1) {
        platform::ComPtr<IKQHwVideoControl> video;
        hr = KQHWGetHwVideoControl(IID_IKQHwVideoControl, video.put_void());
        if (SUCCEEDED(hr))
            hr = video->GetInfo(&info);
    } else if (mediaType == 2) {
        platform::ComPtr<IKQHwAudioControl> audio;
        hr = KQHWGetHwAudioControl(IID_IKQHwAudioControl, audio.put_void());
        if (SUCCEEDED(hr) && !audio)
            hr = E_NOINTERFACE;
        tagKQHwAudioInfo audioInfo{};
        if (SUCCEEDED(hr))
            hr = audio->GetHwInfo(&audioInfo);
        if (SUCCEEDED(hr))
            info = KQHwInfoFromAudioInfo(audioInfo);
    }
    if (SUCCEEDED(hr)) {
        info.szName[63] = L'\0';
        std::wcscpy(name, info.szName);
    }
    return hr;
}

HRESULT KQHWGetRTFXSupport(DWORD* flags)
{
    if (!flags)
        return E_POINTER;
    *flags = 0;
    LONG support = 0;
    HRESULT hr = ReadAmbient(L"Real-Time Effect Support", &support);
    if (FAILED(hr))
        return hr;
    DWORD value = static_cast<DWORD>(support);
    if (value & KQRTFX_GPU) {
        LONG useGpu = 0;
        if (FAILED(ReadAmbient(L"Use GPU for VEMT Sw Rt Effects", &useGpu)) || useGpu == 0)
            value &= ~KQRTFX_GPU;
    }
    *flags = value;
    return S_OK;
}

HRESULT KQHWGetRTSWFXSupportedFlag(BOOL* supported)
{
    return FlagOf(KQRTFX_SOFTWARE, supported);
}

HRESULT KQHWGetRTHWFXSupportedFlag(BOOL* supported)
{
    return FlagOf(KQRTFX_HARDWARE, supported);
}

HRESULT KQHWGetRTGPUFXSupportedFlag(BOOL* supported)
{
    return FlagOf(KQRTFX_GPU, supported);
}

HRESULT KQHWIsHalInCaptureMode(BOOL* capturing, IKQHwVideoControl* control)
{
    if (!capturing)
        return E_POINTER;
    *capturing = FALSE;
    platform::ComPtr<IKQHwVideoControl> video;
    const HRESULT hr = corbel::VideoControlOf(control, video);
    return hr != S_OK ? hr : video->IsHalInCaptureMode(capturing, nullptr);
}

HRESULT KQHWGetHwAudioHighestSupportedSampleRate(DWORD* rate)
{
    if (!rate)
        return E_POINTER;
    *rate = 0;
    platform::ComPtr<IKQHwAudioControl> audio;
    HRESULT hr = KQHWGetHwAudioControl(IID_IKQHwAudioControl, audio.put_void());
    if (FAILED(hr))
        return hr;
    if (!audio)
        return E_NOINTERFACE;
    tagKQHwAudioFormat format{};
    format.size = sizeof format;
    hr = audio->GetHwFormat(&format);
    if (FAILED(hr))
        return hr;
    static const struct {
        DWORD flag, hertz;
    } kRates[] = {{0x40000, 48000}, {0x20000, 44100}, {0x10000, 32000}, {0x8000, 29400},
                  {0x4000, 24000},  {0x2000, 22050},  {0x1000, 16000},  {0x800, 14700},
                  {0x400, 12000},   {0x200, 11025},   {0x100, 8000}};
    for (const auto& r : kRates)
        if (format.caps & r.flag) {
            *rate = r.hertz;
            return S_OK;
        }
    return E_UNEXPECTED;
}

BOOL KQHWIsLHALUsingSecondaryMonitor()
{
    DWORD type = 0, value = 0, size = sizeof value;
    return RegGetValueW(HKEY_CLASSES_ROOT, L"Ostrand\\LowerHAL Display Config", L"Secondary Monitor", RRF_RT_REG_DWORD,
                        &type, &value, &size) == ERROR_SUCCESS &&
                   value == 1
               ? TRUE
               : FALSE;
}
