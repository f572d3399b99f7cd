// What the consumer manager's files share: the property sets and event codes it
// uses, the facts of a file, and the small helpers over paths, variants and projects.
#pragma once

#include "consumers/consumer_manager.h"

#include "consumers/import_worker.h"

#include "aggregate.h"

#include <vusk/event_log.h>
#include <vusk/media_roots.h>
#include <vusk/source_models.h>

#include <corbel/content.h>
#include <corbel/file_paths.h>
#include <corbel/running_mode.h>
#include <corbel/storage_helpers.h>
#include <corbel/user_identity.h>
#include <kestral/threads.h>
#include <ovt/clip_properties.h>

#include <platform/file.h>
#include <platform/text.h>
#include <platform/thread.h>
#include <platform/variant.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>

namespace vusk_consumers {

namespace {

// A clip file's clip properties.
constexpr FMTID kClipSet = FMTID_KQClipProperties;
// Its second set: the document's project properties.
constexpr const FMTID& kSecondSet = FMTID_KQProjectProperties;
constexpr ULONG kCopiedProperty = 1061;
constexpr ULONG kSourceProperty = 8620;
constexpr ULONG kChannelCountProperty = 8616;
constexpr const wchar_t* kSourceModelPath = L"Timeline|TLClip|SourceModel|Path";
constexpr DWORD kEventInit = 0x60001, kEventTerm = 0x60002, kEventRootInstalled = 0x60003, kEventRootRemoved = 0x60004,
                kEventMonitorError = 0xC0040010, kEventIndexFailed = 0x8006000F, kEventRootRefused = 0xC0060005;
constexpr uint64_t kTimerWorkerPollMs = 4000;
constexpr uint64_t kSweepPeriodMs = 60000;
constexpr uint64_t kWorkerJoinMs = 10000;

inline void Log(DWORD id, const wchar_t* first = nullptr, const wchar_t* second = nullptr,
                const wchar_t* third = nullptr)
{
    VUSKLogEvent(0, id, first, second, third, static_cast<const wchar_t*>(nullptr));
}

inline bool RunningModeIsIndexing()
{
    return static_cast<LONG>(KQGetRunningMode()) == kIndexingMode;
}

struct FileFacts {
    bool exists = false;
    bool folder = false;
    uint64_t lastWrite = 0; // 100-ns units since 1970
    uint64_t created = 0;
};

inline FileFacts FactsOf(const std::wstring& path)
{
    FileFacts facts;
    std::string native;
    DWORD error = 0;
    if (!platform::ToNativePath(path, native, error))
        return facts;
    struct statx st {};
    if (::statx(AT_FDCWD, native.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return facts;
    facts.exists = true;
    facts.folder = S_ISDIR(st.stx_mode);
    auto units = [](const statx_timestamp& t) {
        return static_cast<uint64_t>(t.tv_sec) * 10000000u + static_cast<uint64_t>(t.tv_nsec) / 100u;
    };
    facts.lastWrite = units(st.stx_mtime);
    facts.created = (st.stx_mask & STATX_BTIME) ? units(st.stx_btime) : units(st.stx_ctime);
    return facts;
}

inline std::wstring Braced(REFGUID id)
{
    return platform::GuidToString(id);
}

inline bool GuidOfVariant(const CKQVariant& value, GUID& id)
{
    const KQVARIANT& v = value.Get();
    return v.vt == VT_BSTR && v.bstrVal && platform::GuidFromString(std::wstring_view(v.bstrVal), id) &&
           id != GUID_NULL;
}

inline std::wstring TextOf(const CKQVariant& value)
{
    const KQVARIANT& v = value.Get();
    return v.vt == VT_BSTR && v.bstrVal ? std::wstring(v.bstrVal) : std::wstring();
}

// The file name without folder and extension.
inline std::wstring BaseName(const std::wstring& path)
{
    size_t slash = path.find_last_of(platform::kPathSeparator);
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of(L'.');
    return dot == std::wstring::npos ? name : name.substr(0, dot);
}

inline bool EndsWithNoCase(const std::wstring& text, const std::wstring& tail)
{
    return text.size() >= tail.size() &&
           platform::ToLower(text.substr(text.size() - tail.size())) == platform::ToLower(tail);
}

inline bool NotFound(HRESULT hr)
{
    return hr == STG_E_FILENOTFOUND || hr == STG_E_PATHNOTFOUND || hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
           hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

// The universal form of a root: its network name, or for a local folder
// (which has none here) its absolute local name.
inline HRESULT UniversalOf(const wchar_t* path, std::wstring& out)
{
    wchar_t buffer[MAX_PATH];
    HRESULT hr = KQGetUniversalName(path, buffer, MAX_PATH);
    if (hr == STG_E_PATHNOTFOUND)
        hr = KQGetLocalPathName(path, buffer, MAX_PATH);
    if (FAILED(hr))
        return hr;
    out = NormalisedPath(buffer);
    return S_OK;
}

// The project that holds a path: its folder, and whether it is usable; with
// `kind`, the second text the project manager answers, which tells the kind
// of project.
inline HRESULT ProjectOfPath(IKQProjectManager* manager, const std::wstring& path, std::wstring& folder, LONG& status,
                             std::wstring* kind = nullptr)
{
    BSTR root = nullptr;
    BSTR kindText = nullptr;
    status = 0;
    HRESULT hr = manager->GetProjectRoot(path.c_str(), &root, kind ? &kindText : nullptr, nullptr, nullptr, &status);
    if (SUCCEEDED(hr)) {
        folder = root ? NormalisedPath(root) : std::wstring();
        if (kind)
            *kind = kindText ? kindText : L"";
    }
    SysFreeString(root);
    SysFreeString(kindText);
    return hr;
}

// The kind of project whose files are not indexed: only its imported
// sequences go to its import worker.
inline bool IsUnindexedProjectKind(const std::wstring& kind)
{
    return platform::CompareNoCase(kind, L"DE Zuvad Udariva") == 0;
}

inline HRESULT CommitRoot(IStorage* storage)
{
    return storage->Commit(STGC_DEFAULT);
}

// Records in an imported file the project it now belongs to ("Project GUID"
// of its second set), when the project the file names is the one that holds it.
inline HRESULT StampWithProject(IKQProjectManager* manager, const std::wstring& path)
{
    GUID fileProject{};
    HRESULT hr = manager->GetProjectGUIDFromFile(path.c_str(), &fileProject);
    if (FAILED(hr))
        return hr;
    std::wstring folder;
    LONG status = 0;
    hr = ProjectOfPath(manager, path, folder, status);
    if (FAILED(hr))
        return hr;
    tagKQProjectLinkStruct* link = nullptr;
    int linkStatus = 0;
    hr = manager->GetProjectLinkFromPath(folder.c_str(), &link, &linkStatus);
    if (FAILED(hr) || !link)
        return FAILED(hr) ? hr : E_FAIL;
    const GUID linked = link->projectId;
    manager->FreeProjectLink(link);
    if (linked != fileProject)
        return S_FALSE;
    platform::ComPtr<IStorage> storage;
    hr = KQGetRootStorageForWrite(path.c_str(), GUID_NULL, storage.put());
    if (FAILED(hr))
        return hr;
    CKQDictionary stamp;
    stamp.SetProperty(L"Project GUID", CKQVariant(platform::GuidToString(linked).c_str(), VT_BSTR));
    hr = KQSavePropertySet(storage.get(), kSecondSet, stamp);
    return FAILED(hr) ? hr : CommitRoot(storage.get());
}

} // namespace

} // namespace vusk_consumers
