#include "corbel/shared_storage.h"

#include "corbel/file_paths.h"

#include <platform/file.h>
#include <platform/module.h>
#include <platform/mount_table.h>
#include <platform/text.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

constexpr std::size_t kMaxCachedRoots = 100;
constexpr int kLookedUp = 3456;

struct DriveCaches {
    std::mutex lock;
    std::unordered_map<std::wstring, int> answers[2]; // 0 Orlum, 1 Tessra
    std::list<std::wstring> recent;                   // oldest first, shared by both
};

DriveCaches& driveCaches()
{
    static DriveCaches c;
    return c;
}

// The root folder a drive question is asked of: the drive root when there
// is a drive, else the folder of the path, with a trailing separator.
std::wstring rootOf(const wchar_t* path)
{
    std::wstring p = std::wstring(path).substr(0, MAX_PATH - 1);
    std::wstring root;
    if (p.size() >= 2 && p[1] == L':') {
        root = p.substr(0, 2) + L"\\";
    } else {
        const auto slash = p.find_last_of(platform::kPathSeparator);
        root = slash == std::wstring::npos ? std::wstring() : p.substr(0, slash);
    }
    root = corbel::NormalizePath(root, false);
    if (root.empty() || !platform::IsPathSeparator(root.back()))
        root += platform::kPathSeparator;
    return root;
}

// The filesystem type of the mount that holds `root`; empty when unknown.
std::string fileSystemOf(const std::wstring& root)
{
    std::string native;
    DWORD error = 0;
    if (!platform::ToNativePath(root, native, error))
        return {};
    const auto table = platform::ReadMountTable();
    const platform::MountEntry* mount = platform::FindMount(table, native);
    return mount ? mount->type : std::string();
}

BOOL isDriveOfKind(const wchar_t* path, int index, const char* fileSystem)
{
    if (!path || std::wcslen(path) < 2)
        return FALSE;
    const std::wstring root = rootOf(path);
    DriveCaches& c = driveCaches();
    {
        std::lock_guard<std::mutex> hold(c.lock);
        const auto hit = c.answers[index].find(root);
        if (hit != c.answers[index].end()) {
            for (auto it = c.recent.begin(); it != c.recent.end(); ++it)
                if (*it == root) {
                    c.recent.splice(c.recent.end(), c.recent, it);
                    break;
                }
            return hit->second;
        }
    }
    // The volume is asked outside the lock.
    const std::string type = fileSystemOf(root);
    const int answer =
        !type.empty() && platform::CompareNoCase(platform::FromUtf8(type), platform::FromUtf8(fileSystem)) == 0;
    std::lock_guard<std::mutex> hold(c.lock);
    c.answers[index][root] = answer;
    c.recent.push_back(root);
    while (c.recent.size() > kMaxCachedRoots) {
        c.answers[index].erase(c.recent.front());
        c.recent.pop_front();
    }
    return answer;
}

} // namespace

namespace corbel {
void ResetSharedDriveCache()
{
    DriveCaches& c = driveCaches();
    std::lock_guard<std::mutex> hold(c.lock);
    c.answers[0].clear();
    c.answers[1].clear();
    c.recent.clear();
}
} // namespace corbel

BOOL KQIsOrlumDrive(const wchar_t* path)
{
    return isDriveOfKind(path, 0, "vornfs");
}
BOOL KQIsTessraDrive(const wchar_t* path)
{
    return isDriveOfKind(path, 1, "vornfos");
}
BOOL KQIsSharedDrive(const wchar_t* path)
{
    return KQIsOrlumDrive(path) || KQIsTessraDrive(path);
}

HRESULT KQOrlumGetVersion(ULONG* major, ULONG* minor, ULONG* build)
{
    if (!major || !minor || !build)
        return E_INVALIDARG;
    static bool firstCall = true;
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    *major = *minor = *build = 0;
    if (firstCall) {
        firstCall = false;
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    return S_OK;
}

// ---- library loader -----------------------------------------------------------

PDLL::PDLL(const char* name)
{
    SetName(name);
}

PDLL::~PDLL()
{
    if (m_module)
        FreeLibrary(m_module);
    std::free(m_name);
}

BOOL PDLL::SetName(const char* name)
{
    if (m_module)
        return FALSE;
    std::free(m_name);
    m_name = name ? strdup(name) : nullptr;
    return TRUE;
}

BOOL PDLL::Load(BOOL verbose)
{
    if (m_loadCount++ == 0 && m_name) {
        m_module = LoadLibraryW(platform::FromUtf8(m_name).c_str());
        if (!m_module && verbose)
            std::printf("Could not load DLL %s\n", m_name);
    }
    return m_module ? TRUE : FALSE;
}

void PDLL::Unload()
{
    if (m_loadCount == 0)
        return;
    if (--m_loadCount == 0 && m_module) {
        FreeLibrary(m_module);
        m_module = nullptr;
    }
}

VornSharedStorageAccessDLL::VornSharedStorageAccessDLL() : PDLL(kLibraryName)
{
    Load(FALSE);
}

int VornSharedStorageAccessDLL::IsTessraPresent()
{
    if (m_isPresentLooked != kLookedUp) {
        m_isPresentLooked = kLookedUp;
        if (IsLoaded())
            m_isPresent = reinterpret_cast<PresenceFn>(GetProcAddress(GetModule(), "QYIsTessraPresent"));
    }
    return m_isPresent ? m_isPresent() : 2;
}

HRESULT KQGetVornSharedStorageAccess(VornSharedStorageAccessDLL** access)
{
    if (!access)
        return E_INVALIDARG;
    *access = nullptr;
    static std::unique_ptr<VornSharedStorageAccessDLL> holder;
    if (!holder)
        holder = std::make_unique<VornSharedStorageAccessDLL>();
    if (holder->IsLoaded() && holder->IsTessraPresent() == 0) {
        *access = holder.get();
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT KQSharePath(const wchar_t* folder, DWORD, const wchar_t*, wchar_t*, UINT)
{
    if (!folder || !*folder)
        return E_INVALIDARG;
    if (KQIsRootDir(folder) || (std::wcslen(folder) <= 3 && folder[0] && folder[1] == L':'))
        return HRESULT_FROM_WIN32(ERROR_INVALID_DRIVE);
    return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
}

HRESULT KQIsRemoteShareMounted(const wchar_t* path, wchar_t* buffer, LONG* size)
{
    if (!path || !size || (buffer && *size <= 0))
        return E_INVALIDARG;
    std::string native;
    DWORD error = 0;
    const bool local = platform::ToNativePath(path, native, error);
    for (const auto& mount : platform::ReadMountTable()) {
        const std::wstring remote = platform::NetworkShareOf(mount);
        if (remote.empty())
            continue;
        const std::vector<platform::MountEntry> one{mount};
        const bool below = KQIsDescendentPath(remote.c_str(), path) ||
                           (local && !KQIsNetworkPath(path) && platform::FindMount(one, native) != nullptr);
        if (!below)
            continue;
        const LONG needed = static_cast<LONG>(remote.size()) + 1;
        if (!buffer || *size < needed) {
            *size = needed;
            return S_OK;
        }
        std::wmemcpy(buffer, remote.c_str(), remote.size() + 1);
        *size = needed - 1;
        return S_OK;
    }
    return S_FALSE;
}
