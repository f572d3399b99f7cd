/*
 * Maps each project identifier to the folders where that project was found, and answers lookups in
 * both directions. Records come from three sources: the saved file list, the indexer's manager and
 * a walk of the location folders. AddProjectLocation merges what they bring, by the rule that the
 * folder created first wins. Paths go through ProjectUniversalName before they are compared, so
 * two spellings of one folder meet. The location folders must be loaded before anything else,
 * because the scan and the saved list drop what lies outside them. One recursive mutex guards the
 * shared tables, so a locked method may call another.
 */
#include "project/project_list.h"

#include "path_checks.h"
#include "project/consumer_manager.h"

#include <corbel/file_paths.h>
#include <corbel/os_access_helper.h>
#include <corbel/running_mode.h>
#include <corbel/storage_helpers.h>
#include <corbel/stream_helper.h>

#include <platform/env.h>
#include <platform/file.h>
#include <platform/text.h>
#include <platform/thread.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace dovrik {

namespace {

// Size of a path buffer with its terminator, so the longest path accepted has 259 characters.
constexpr UINT kMaxPath = 260;
constexpr wchar_t kLocationsFile[] = L"projectlocations.txt";
constexpr wchar_t kFileListFile[] = L"kqprojectfilelist";
constexpr wchar_t kFileListStream[] = L"KQPROJECT_FILE_LIST";

// The sizes are compared first because std::equal is given no end for the second range and would
// read past a shorter one.
bool EqualNoCase(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}

// When the file was made (nanoseconds), where the file system keeps it;
// else when its status last changed.
bool CreationTime(const std::wstring& path, LONGLONG& born)
{
    // Fails when the path has no native form or nothing is there. AddProjectLocation reads that
    // failure as "the folder does not exist".
    std::string native;
    DWORD error = 0;
    if (!platform::ToNativePath(path, native, error))
        return false;
    struct statx info {};
    if (statx(AT_FDCWD, native.c_str(), 0, STATX_BTIME | STATX_CTIME, &info) != 0)
        return false;
    // The mask tells which fields the file system really filled in; a birth time missing from it
    // must not be used.
    const struct statx_timestamp& t = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime;
    // Seconds and nanoseconds become one number that can be compared directly: 2 s and 5 ns give
    // 2000000005.
    born = static_cast<LONGLONG>(t.tv_sec) * 1000000000LL + t.tv_nsec;
    return true;
}

// Kinds 1 and 2 both give TRUE. That kind 2 leaves the state of an existing record alone is
// handled in AddProjectLocation, not here.
BOOL StateOfKind(int kind)
{
    return kind == 0 ? FALSE : TRUE;
}

HRESULT SystemRootFile(const wchar_t* name, std::wstring& path)
{
    wchar_t root[kMaxPath];
    // On failure `path` keeps what it held, so callers must test the result before they use it.
    const HRESULT hr = KQIOGetSystemRoot(root, kMaxPath);
    if (FAILED(hr))
        return hr;
    path = platform::JoinPath(root, name);
    return S_OK;
}

// Writes folders, one a line in their POSIX form and UTF-8, under a partial
// name beside `path` and renames the file into place.
HRESULT WriteFolderFile(const std::wstring& path, const std::vector<std::wstring>& lines)
{
    std::string text;
    for (const std::wstring& line : lines)
        text += platform::ToUtf8(platform::PosixPathOf(line)) + '\n';
    platform::WholeFileWriter out(path);
    // Only EINVAL passes the writer's own error on; every other failure to start is reported as
    // denied access.
    if (!out.Good())
        return out.Failure() == EINVAL ? HRESULT_FROM_WIN32(out.Error()) : STG_E_ACCESSDENIED;
    if (!out.Write(text))
        return STG_E_WRITEFAULT;
    if (!out.Commit()) {
        // GetLastError is read straight after Commit, before another call can replace it. Were it
        // 0, the conversion would give S_OK, so E_FAIL is returned in its place.
        const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        return FAILED(hr) ? hr : E_FAIL;
    }
    return S_OK;
}

} // namespace

// Brings a path to the one spelling under which it is stored. A network path is converted by
// KQGetUniversalName, a local one by the file system. The output is cleared first and stays empty
// on most failures, but a result that grew too long is left in it beside E_INVALIDARG.
HRESULT ProjectUniversalName(const wchar_t* path, std::wstring& universal)
{
    universal.clear();
    if (!path || !*path || std::wcslen(path) >= kMaxPath)
        return E_INVALIDARG;
    if (KQIsNetworkPath(path)) {
        wchar_t buffer[kMaxPath];
        const HRESULT hr = KQGetUniversalName(path, buffer, kMaxPath);
        if (SUCCEEDED(hr))
            universal = buffer;
        return hr;
    }
    std::string native;
    DWORD error = 0;
    if (!platform::ToNativePath(path, native, error))
        return HRESULT_FROM_WIN32(error);
    std::error_code ec;
    // weakly_canonical resolves the part of the path that exists and tidies the rest as text, so a
    // folder that is not made yet, or is gone, still gets a name.
    std::filesystem::path canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(native, ec), ec);
    if (ec)
        return STG_E_PATHNOTFOUND;
    std::string text = canonical.string();
    // Drops trailing separators, so "/a/b/" becomes "/a/b"; the size test keeps the root "/" from
    // becoming empty.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    universal = platform::FromNativePath(text);
    // Resolving links can lengthen a path, so the limit is tested again on the result.
    return universal.size() < kMaxPath ? S_OK : E_INVALIDARG;
}

HRESULT ProjectLocationsFilePath(std::wstring& path)
{
    return SystemRootFile(kLocationsFile, path);
}

HRESULT ProjectFileListPath(std::wstring& path)
{
    return SystemRootFile(kFileListFile, path);
}

// Reads three layouts by version. Below 100 a project is a single record. From 100 on, further
// records follow until a null identifier. From 200 on, each record also carries its state. After a
// failure the vector still holds the records read so far, so callers must look at the result
// before using them.
HRESULT ReadProjectFileList(IStream* stream, std::vector<ProjectFileListRecord>& records)
{
    records.clear();
    if (!stream)
        return E_POINTER;
    CKQStreamHelper helper(stream);
    ULONG version = 0;
    HRESULT hr = helper.ChunkReadOpen(kProjectFileListChunk, &version);
    if (FAILED(hr))
        return hr;
    LONG count = 0;
    if (FAILED(hr = helper.GetInt32(&count)))
        return hr;
    // The smallest project: its identifier, an empty folder, its state and the end mark.
    const ULONGLONG smallest = 16 + 4 + (version >= 200 ? 1 : 0) + (version >= 100 ? 16 : 0);
    // A damaged count is refused before the loop runs. In version 200 a project takes at least 16
    // + 4 + 1 + 16 = 37 bytes, so a count of 1000 needs 37000 bytes left. The product is made in
    // 64 bits and cannot overflow, as the count has only 32.
    if (count < 0 || static_cast<ULONGLONG>(count) * smallest > helper.BytesLeft())
        return STG_E_INVALIDHEADER;
    // Reads what follows an identifier. The identifier itself is left to the loops below, because
    // a null one ends a project instead of starting a record.
    auto readRecord = [&](ProjectFileListRecord& record) {
        BSTR folder = nullptr;
        HRESULT result = helper.GetBSTR(&folder);
        if (SUCCEEDED(result)) {
            // The length comes from the string's own count, not from its terminator, so that a
            // null character inside it is kept and found by the next test.
            record.folder.assign(folder, SysStringLen(folder));
            SysFreeString(folder);
            // The folder is later passed on as a C string, which an inner null would cut short to
            // a different path.
            if (record.folder.size() >= kMaxPath || record.folder.find(L'\0') != std::wstring::npos)
                result = STG_E_INVALIDHEADER;
        }
        // Older versions store no state, so the record keeps TRUE, the default of its type.
        if (SUCCEEDED(result) && version >= 200)
            result = helper.GetBool(&record.state);
        return result;
    };
    for (LONG i = 0; i < count; ++i) {
        ProjectFileListRecord first;
        if (FAILED(hr = helper.GetGUID(&first.projectId)) || FAILED(hr = readRecord(first)))
            return hr;
        const GUID id = first.projectId;
        records.push_back(std::move(first));
        if (version < 100)
            continue;
        for (;;) {
            GUID next{};
            if (FAILED(hr = helper.GetGUID(&next)))
                return hr;
            // The null identifier is the end mark WriteFileList puts after a project's last
            // folder.
            if (next == GUID_NULL)
                break;
            ProjectFileListRecord further;
            further.projectId = next;
            // Lets the loader append this folder to its project rather than have it compete with
            // the first one.
            further.first = false;
            if (FAILED(hr = readRecord(further)))
                return hr;
            records.push_back(std::move(further));
        }
        (void)id;
    }
    return helper.ChunkReadClose();
}

// A linear search. The pointer leads into m_projects and is good only until a project is added or
// erased.
CKQProjList::Project* CKQProjList::Find(const GUID& id)
{
    for (Project& project : m_projects)
        if (project.id == id)
            return &project;
    return nullptr;
}

// Keeps the rule that a stored project has at least one location. Lookups take locations.front()
// without a test, so every removal of locations must end with this call.
void CKQProjList::DropEmptyProjects()
{
    std::erase_if(m_projects, [](const Project& p) { return p.locations.empty(); });
}

HRESULT CKQProjList::Initialize(IProjectListOwner* owner)
{
    std::lock_guard hold(m_lock);
    // The owner is stored before the mode is tested, so it is known in the other modes too, where
    // the list starts empty.
    m_owner = owner;
    const KQRunningMode mode = KQGetRunningMode();
    if (mode != KQRUNMODE_INTERACTIVE && mode != KQRUNMODE_NOUI)
        return S_OK;
    IVUSKConsumerManager2* manager = nullptr;
    GetConsumerManager(IID_IVUSKConsumerManager2, reinterpret_cast<void**>(&manager));
    // The location folders come first because both the scan and the file list test each folder
    // against them.
    LoadLocationFolders();
    // The disk is walked only when there is no manager. With one, its projects arrive through
    // MergeManagedProjects at the end of LoadProjectFileList.
    if (!manager)
        ScanLocationFolders(FALSE);
    LoadProjectFileList();
    if (manager)
        manager->Release();
    return S_OK;
}

// Writes nothing to disk, so the list must be saved beforehand if it is to be kept.
HRESULT CKQProjList::Clear()
{
    std::lock_guard hold(m_lock);
    RemoveLocationsByState(2);
    m_locationFolders.clear();
    m_owner = nullptr;
    return S_OK;
}

HRESULT CKQProjList::AddLocationFolder(const wchar_t* folder)
{
    std::lock_guard hold(m_lock);
    std::wstring universal;
    const HRESULT hr = ProjectUniversalName(folder, universal);
    if (FAILED(hr))
        return hr;
    // S_FALSE tells that an entry already covers the folder. The test goes one way only: with "/a"
    // listed, "/a/b" is refused, but with "/a/b" listed, "/a" is added and both stay.
    for (const std::wstring& existing : m_locationFolders)
        if (KQIsDescendentPath(existing.c_str(), universal.c_str()))
            return S_FALSE;
    m_locationFolders.push_back(universal);
    return S_OK;
}

BOOL CKQProjList::IsUnderLocationFolder(const wchar_t* path)
{
    // A path that has no universal form counts as outside, so its failure is not told apart from a
    // plain no.
    std::lock_guard hold(m_lock);
    std::wstring universal;
    if (FAILED(ProjectUniversalName(path, universal)))
        return FALSE;
    for (const std::wstring& existing : m_locationFolders)
        if (KQIsDescendentPath(existing.c_str(), universal.c_str()))
            return TRUE;
    return FALSE;
}

// An unknown project is added as it is. For a known one, `append` adds a further folder or updates
// its record, while without it the new folder competes with the first one by age. Results of the
// saves at the end are not passed on.
HRESULT CKQProjList::AddProjectLocation(const GUID& projectId, const wchar_t* folder, int kind, BOOL save, BOOL append)
{
    if (!folder)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    std::wstring universal;
    HRESULT hr = ProjectUniversalName(folder, universal);
    if (FAILED(hr)) {
        // A folder that cannot be converted, say because it is out of reach, is still remembered
        // under the spelling given. Only one that is too long is refused.
        if (std::wcslen(folder) >= kMaxPath)
            return hr;
        universal = folder;
        hr = S_OK;
    }
    bool changed = false;
    Project* project = Find(projectId);
    if (!project) {
        m_projects.push_back(Project{projectId, {Location{universal, StateOfKind(kind)}}});
        changed = true;
    } else if (append) {
        // A folder the project already has is not stored twice. Its state is updated instead,
        // except under kind 2.
        auto same = std::find_if(project->locations.begin(), project->locations.end(), [&](const Location& l) {
            return KQArePathsEqual(l.folder.c_str(), universal.c_str());
        });
        if (same == project->locations.end())
            project->locations.push_back(Location{universal, StateOfKind(kind)});
        else if (kind != 2)
            same->state = StateOfKind(kind);
        changed = true;
    } else {
        // Only the first location takes part in the comparison, since it stands for the project's
        // folder.
        const Location& first = project->locations.front();
        if (!KQArePathsEqual(first.folder.c_str(), universal.c_str())) {
            LONGLONG newBorn = 0;
            LONGLONG oldBorn = 0;
            const bool newExists = CreationTime(universal, newBorn);
            const bool oldExists = CreationTime(first.folder, oldBorn);
            // Of two folders with one identifier the older is kept, as a copied project is created
            // later than its source. With creation times 100 for the new and 200 for the old
            // folder, the new one takes over; equal times change nothing. A new folder that does
            // not exist never wins, and an old one that is gone always loses to one that exists.
            if (newExists && (!oldExists || newBorn < oldBorn)) {
                // The state is copied out before assign runs, because assign overwrites the
                // element `first` refers to.
                const BOOL state = kind == 2 ? first.state : StateOfKind(kind);
                // Replaces the whole vector, so further folders appended earlier go as well.
                project->locations.assign(1, Location{universal, state});
                changed = true;
            }
        }
    }
    if (changed && save) {
        SaveProjectLocations();
        SaveProjectFileList();
    }
    return hr;
}

// Forgets each location that lies under the folder, whichever project it belongs to. A location
// folder is dropped only when it equals the path. The result is S_OK also when nothing matched.
HRESULT CKQProjList::RemoveProjectLocation(const wchar_t* folder)
{
    std::lock_guard hold(m_lock);
    std::wstring universal;
    const HRESULT hr = ProjectUniversalName(folder, universal);
    if (FAILED(hr))
        return hr;
    for (Project& project : m_projects)
        std::erase_if(project.locations,
                      [&](const Location& l) { return KQIsDescendentPath(universal.c_str(), l.folder.c_str()); });
    DropEmptyProjects();
    auto it = std::find_if(m_locationFolders.begin(), m_locationFolders.end(),
                           [&](const std::wstring& f) { return KQArePathsEqual(f.c_str(), universal.c_str()); });
    if (it != m_locationFolders.end())
        m_locationFolders.erase(it);
    return hr;
}

HRESULT CKQProjList::RemoveLocationsByState(int selector)
{
    std::lock_guard hold(m_lock);
    // Selectors other than 0, 1 and 2 match nothing and leave the list as it was.
    for (Project& project : m_projects)
        std::erase_if(project.locations, [&](const Location& l) {
            return selector == 2 || (selector == 1 && l.state) || (selector == 0 && !l.state);
        });
    DropEmptyProjects();
    return S_OK;
}

HRESULT CKQProjList::GetProjectPath(const GUID& projectId, std::wstring& folder)
{
    std::lock_guard hold(m_lock);
    folder.clear();
    Project* project = Find(projectId);
    if (!project)
        return E_FAIL;
    Location& first = project->locations.front();
    // A location that was only remembered is checked on disk when first asked for, and stays
    // confirmed once it is found. One already confirmed is not checked again here.
    if (!first.state && IsFolder(first.folder))
        first.state = TRUE;
    if (!first.state)
        return E_FAIL;
    folder = first.folder;
    return S_OK;
}

HRESULT CKQProjList::GetProjectIDFromPath(const wchar_t* folder, GUID* projectId)
{
    if (!projectId)
        return E_INVALIDARG;
    std::lock_guard hold(m_lock);
    std::wstring universal;
    const HRESULT hr = ProjectUniversalName(folder, universal);
    if (FAILED(hr))
        return hr;
    for (Project& project : m_projects)
        for (Location& location : project.locations) {
            // The state of a matching location is refreshed from disk in both directions. If its
            // folder is gone the search goes on, because another project may be recorded at the
            // same path.
            if (!KQArePathsEqual(location.folder.c_str(), universal.c_str()))
                continue;
            location.state = IsFolder(location.folder) ? TRUE : FALSE;
            if (location.state) {
                *projectId = project.id;
                return S_OK;
            }
        }
    *projectId = GUID_NULL;
    // This is a success code, so callers must compare with S_OK or 1; SUCCEEDED does not tell
    // whether a project was found.
    return 1;
}

HRESULT CKQProjList::GetProjectFolderOfPath(const wchar_t* path, std::wstring& folder)
{
    std::lock_guard hold(m_lock);
    folder.clear();
    std::wstring universal;
    const HRESULT hr = ProjectUniversalName(path, universal);
    if (FAILED(hr))
        return hr;
    if (!IsUnderLocationFolder(universal.c_str()))
        return KQ_E_PROJECT_NOT_FOUND;
    // Takes the first confirmed match in list order. Locations are not compared by depth.
    for (const Project& project : m_projects)
        for (const Location& location : project.locations)
            if (location.state && KQIsDescendentPath(location.folder.c_str(), universal.c_str())) {
                folder = location.folder;
                return S_OK;
            }
    return KQ_E_PROJECT_NOT_FOUND;
}

HRESULT CKQProjList::SetLocationOffline(const wchar_t* folder)
{
    std::lock_guard hold(m_lock);
    std::wstring universal;
    const HRESULT hr = ProjectUniversalName(folder, universal);
    if (FAILED(hr))
        return hr;
    // Only the first matching location is changed, and S_OK is returned also when there is none.
    for (Project& project : m_projects)
        for (Location& location : project.locations)
            if (KQArePathsEqual(location.folder.c_str(), universal.c_str())) {
                location.state = FALSE;
                return hr;
            }
    return hr;
}

HRESULT CKQProjList::SetLocationsOfflineUnder(const wchar_t* folder)
{
    std::lock_guard hold(m_lock);
    std::wstring universal;
    const HRESULT hr = ProjectUniversalName(folder, universal);
    if (FAILED(hr))
        return hr;
    for (Project& project : m_projects) {
        // The first location decides for the whole project: when it lies elsewhere, further
        // locations under the folder keep their state.
        if (!KQIsDescendentPath(universal.c_str(), project.locations.front().folder.c_str()))
            continue;
        for (Location& location : project.locations)
            if (KQIsDescendentPath(universal.c_str(), location.folder.c_str()))
                location.state = FALSE;
    }
    return hr;
}

HRESULT CKQProjList::SetAllLocationStates(BOOL state)
{
    std::lock_guard hold(m_lock);
    for (Project& project : m_projects)
        for (Location& location : project.locations)
            location.state = state;
    return S_OK;
}

HRESULT CKQProjList::ScanFolder(const wchar_t* folder, int kind, int& counter)
{
    if (!folder)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    // Starts an empty record of visited folders for this one walk. The counter belongs to the
    // caller and goes on from its value.
    std::vector<std::pair<ULONGLONG, ULONGLONG>> visited;
    std::wstring universal;
    const HRESULT hr = ProjectUniversalName(folder, universal);
    if (FAILED(hr))
        return hr;
    return ScanFolderLocked(universal, kind, counter, visited);
}

// Walks down from the folder and records the projects it meets. The answer is 1 or 0, never a
// failure, so a folder that cannot be read counts as holding nothing. The caller holds the lock
// and passes the same `visited` to the whole recursion.
HRESULT CKQProjList::ScanFolderLocked(const std::wstring& folder, int kind, int& counter,
                                      std::vector<std::pair<ULONGLONG, ULONGLONG>>& visited)
{
    if (!IsUnderLocationFolder(folder.c_str()))
        return 0;
    std::string native;
    DWORD error = 0;
    if (!platform::ToNativePath(folder, native, error))
        return 0;
    // A folder is walked once, however many ways lead to it.
    struct stat info {};
    // lstat does not follow a link, so a link to a folder fails the directory test here.
    if (lstat(native.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return 0;
    // Device and inode together name a folder independently of its path.
    const std::pair<ULONGLONG, ULONGLONG> key{static_cast<ULONGLONG>(info.st_dev), static_cast<ULONGLONG>(info.st_ino)};
    if (std::find(visited.begin(), visited.end(), key) != visited.end())
        return 0;
    visited.push_back(key);

    if (m_owner) {
        ProjectFolderInfo project;
        const HRESULT read = m_owner->ReadFolderInfo(folder.c_str(), project);
        // Readable information ends the descent, so nothing inside a project or an archive is
        // searched. The answer is 1 also for an archive, although only projects of this workgroup
        // are recorded.
        if (SUCCEEDED(read)) {
            // Nothing is saved here; a caller that wants the result on disk saves once after the
            // walk.
            if (project.isProject && EqualNoCase(project.workgroup, ProjectWorkgroup()))
                AddProjectLocation(project.projectId, folder.c_str(), kind, FALSE, FALSE);
            return 1;
        }
        // A project of a format that cannot be read also ends the descent, but counts as not
        // found. Other failures mean an ordinary folder, whose subfolders are searched.
        if (read == STG_E_OLDFORMAT)
            return 0;
    }
    std::error_code ec;
    std::filesystem::directory_iterator entries(native, ec);
    if (ec)
        return 0;
    HRESULT found = 0;
    for (const std::filesystem::directory_entry& entry : entries) {
        if (++counter > 20)
            counter = 0;
        const std::string name = entry.path().filename().string();
        std::error_code statError;
        // Hidden folders and links are passed over, and an entry whose type cannot be read fails
        // the directory test as well.
        if (name.empty() || name[0] == '.' || !entry.is_directory(statError) || entry.is_symlink(statError))
            continue;
        // The loop goes on after a hit, because the aim is to record every project and not just to
        // find one.
        if (ScanFolderLocked(platform::FromNativePath(entry.path().string()), kind, counter, visited) == 1)
            found = 1;
    }
    return found;
}

HRESULT CKQProjList::ScanLocationFolders(BOOL save)
{
    std::lock_guard hold(m_lock);
    // The walk calls out to the owner, so it runs over a copy that no change to the member can
    // disturb.
    const std::vector<std::wstring> folders = m_locationFolders;
    for (const std::wstring& folder : folders) {
        int counter = 0;
        std::vector<std::pair<ULONGLONG, ULONGLONG>> visited;
        // Kind 2 lets a folder that replaces a known one take over its state.
        ScanFolderLocked(folder, 2, counter, visited);
    }
    if (save) {
        SaveProjectLocations();
        SaveProjectFileList();
    }
    return S_OK;
}

// Takes the indexer's projects into the list, after reloading the location folders. Without an
// indexer the failure is returned, but the folders have been reloaded all the same.
HRESULT CKQProjList::MergeManagedProjects()
{
    std::lock_guard hold(m_lock);
    LoadLocationFolders();
    IVUSKConsumerManager2* manager = nullptr;
    HRESULT hr = GetConsumerManager(IID_IVUSKConsumerManager2, reinterpret_cast<void**>(&manager));
    if (FAILED(hr))
        return hr;
    tagVUSKProjectInfoArray projects{};
    hr = manager->GetProjectInfos(&projects);
    if (SUCCEEDED(hr)) {
        // The arrays come from outside, so a missing array or a null path is skipped rather than
        // read.
        for (uint32_t i = 0; i < projects.count; ++i)
            if (projects.ppaths && projects.pids && projects.ppaths[i])
                AddProjectLocation(projects.pids[i], projects.ppaths[i], 2, FALSE, FALSE);
        VUSKReleaseProjectInfoArray(projects);
    }
    manager->Release();
    return hr;
}

// Builds the records in two passes, one to size the array and one to fill it. The array comes from
// CoTaskMemAlloc and goes over to the caller. When the owner refuses every location it is not null
// although the count is 0, and it still has to be freed.
HRESULT CKQProjList::RegisterProjects(int* count, tagKQProjectRegistration*** records)
{
    if (!count || !records)
        return E_POINTER;
    *count = 0;
    *records = nullptr;
    std::lock_guard hold(m_lock);
    // The result is ignored: without an indexer the projects already known are still registered.
    MergeManagedProjects();
    const std::wstring workgroup = ProjectWorkgroup();

    std::vector<std::wstring> stale;
    int total = 0;
    for (const Project& project : m_projects)
        for (size_t i = 0; i < project.locations.size(); ++i) {
            const Location& location = project.locations[i];
            // An unconfirmed first folder is passed over without being counted or dropped, so the
            // project stays known.
            if (i == 0 && !location.state)
                continue;
            if (IsUnderLocationFolder(location.folder.c_str()))
                ++total;
            else
                stale.push_back(location.folder);
        }
    HRESULT hr = S_OK;
    if (total > 0) {
        auto** array = static_cast<tagKQProjectRegistration**>(CoTaskMemAlloc(sizeof(void*) * total));
        if (!array)
            return E_OUTOFMEMORY;
        int filled = 0;
        for (const Project& project : m_projects)
            for (const Location& location : project.locations) {
                // This pass chooses by state alone and may meet more locations than were counted,
                // so the array's size is the limit.
                if (filled == total)
                    break;
                if (!location.state)
                    continue;
                tagKQProjectRegistration* record = nullptr;
                const std::wstring server = GetFolderServerName(location.folder.c_str());
                if (m_owner &&
                    SUCCEEDED(m_owner->MakeRegistration(project.id, server.c_str(), location.folder.c_str(),
                                                        workgroup.c_str(), &record)) &&
                    record)
                    array[filled++] = record;
                else
                    stale.push_back(location.folder);
            }
        *records = array;
        *count = filled;
    }
    // Removal waits until both passes are over, as it erases from the vectors they walk through.
    for (const std::wstring& folder : stale)
        RemoveProjectLocation(folder.c_str());
    return hr;
}

HRESULT CKQProjList::SaveProjectLocations()
{
    std::lock_guard hold(m_lock);
    // An empty list leaves the file as it is, so folders saved earlier are not wiped out.
    if (m_locationFolders.empty())
        return S_OK;
    std::wstring path;
    const HRESULT hr = ProjectLocationsFilePath(path);
    if (FAILED(hr))
        return hr;
    return WriteFolderFile(path, m_locationFolders);
}

// Writes the number of projects, then for each project its records and a null identifier. One
// project with two folders gives identifier, folder, state, identifier, folder, state, null
// identifier. ReadProjectFileList depends on this order.
HRESULT CKQProjList::WriteFileList(IStream* stream)
{
    CKQStreamHelper helper(stream);
    HRESULT hr = helper.ChunkWriteOpen(kProjectFileListChunk, kProjectFileListVersion);
    if (FAILED(hr))
        return hr;
    helper.PutInt32(static_cast<LONG>(m_projects.size()));
    for (const Project& project : m_projects) {
        for (const Location& location : project.locations) {
            KQSaveGUID(helper, project.id);
            helper.PutUnicodeString(location.folder.c_str(), static_cast<LONG>(location.folder.size()));
            helper.PutBool(location.state);
        }
        KQSaveGUID(helper, GUID_NULL);
    }
    helper.ChunkWriteClose();
    // The single writes are not tested; the helper's status speaks for all of them.
    return helper.GetStatus();
}

HRESULT CKQProjList::SaveProjectFileList()
{
    std::lock_guard hold(m_lock);
    const KQRunningMode mode = KQGetRunningMode();
    if (mode != KQRUNMODE_INTERACTIVE && mode != KQRUNMODE_NOUI)
        return S_OK;
    std::wstring path;
    HRESULT hr = ProjectFileListPath(path);
    if (FAILED(hr))
        return hr;
    // The list is written whole beside the old one and then takes its name.
    platform::WholeFileWriter out(path);
    if (!out.Good())
        return STG_FROM_WIN32(out.Error());
    IStorage* storage = nullptr;
    // The storage is made under the writer's partial name, so the old list stays whole if anything
    // below fails.
    if (FAILED(hr = KQCreateFileForWrite(out.PartialPath().c_str(), GUID_NULL, &storage)))
        return hr;
    // With no projects the file is written without the stream. LoadProjectFileList then finds no
    // stream and adds nothing.
    if (!m_projects.empty()) {
        IStream* stream = nullptr;
        hr = storage->CreateStream(kFileListStream, STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, 0, &stream);
        if (SUCCEEDED(hr)) {
            hr = WriteFileList(stream);
            stream->Release();
        }
    }
    if (SUCCEEDED(hr))
        hr = storage->Commit(STGC_DEFAULT);
    // The storage is committed and released before the file takes its final name, so the name is
    // never given to a list still being written.
    storage->Release();
    if (SUCCEEDED(hr) && !out.Commit())
        hr = STG_E_WRITEFAULT;
    return hr;
}

// Takes the saved list first and the indexer's projects after it. The result is that of the merge,
// so it is a failure without an indexer even when the file was read.
HRESULT CKQProjList::LoadProjectFileList()
{
    std::lock_guard hold(m_lock);
    std::wstring path;
    HRESULT hr = ProjectFileListPath(path);
    if (FAILED(hr))
        return hr;
    IStorage* storage = nullptr;
    if (SUCCEEDED(KQGetRootStorageForRead(path.c_str(), &storage))) {
        IStream* stream = nullptr;
        if (SUCCEEDED(storage->OpenStream(kFileListStream, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream))) {
            std::vector<ProjectFileListRecord> records;
            // A damaged list adds nothing: the scan and the indexer find the projects again.
            if (SUCCEEDED(ReadProjectFileList(stream, records)))
                for (const ProjectFileListRecord& record : records)
                    if (!record.state && IsUnderLocationFolder(record.folder.c_str()))
                        AddProjectLocation(record.projectId, record.folder.c_str(), 0, FALSE,
                                           record.first ? FALSE : TRUE);
            stream->Release();
        }
        storage->Release();
    }
    return MergeManagedProjects();
}

// The indexer's roots come first, and the text file is read only when they yield no folder. Every
// path returns S_OK, so an empty list is the only sign that nothing was found.
HRESULT CKQProjList::LoadLocationFolders()
{
    std::lock_guard hold(m_lock);
    m_locationFolders.clear();
    IVUSKConsumerManager* manager = nullptr;
    if (SUCCEEDED(GetConsumerManager(IID_IVUSKConsumerManager, reinterpret_cast<void**>(&manager)))) {
        tagVUSKMonitorRootArray roots{};
        if (SUCCEEDED(manager->GetRoots(&roots))) {
            for (uint32_t i = 0; i < roots.count; ++i)
                if (roots.proots && roots.proots[i])
                    AddLocationFolder(roots.proots[i]);
            VUSKReleaseMonitorRootArray(roots);
        }
        manager->Release();
        if (!m_locationFolders.empty())
            return S_OK;
    }
    std::wstring path;
    if (FAILED(ProjectLocationsFilePath(path)))
        return S_OK;
    std::string native;
    DWORD error = 0;
    if (!platform::ToNativePath(path, native, error))
        return S_OK;
    std::ifstream in(native, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // The file is opened in binary mode, so the carriage return of a Windows line end is still
        // there and has to go.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::wstring folder = platform::FromUtf8(line);
        if (folder.empty() || folder.size() >= kMaxPath)
            continue;
        // Normalised with its case kept: names differing in case are different folders here.
        AddLocationFolder(corbel::NormalizePath(folder, false).c_str());
    }
    return S_OK;
}

HRESULT CKQProjList::ExportLocations(const wchar_t* path)
{
    if (!path)
        return S_FALSE;
    std::lock_guard hold(m_lock);
    std::vector<std::wstring> lines;
    for (const Project& project : m_projects)
        for (const Location& location : project.locations)
            if (location.state)
                lines.push_back(location.folder);
    // Failures come back as S_FALSE, which FAILED does not catch; callers must compare with S_OK.
    return SUCCEEDED(WriteFolderFile(path, lines)) ? S_OK : S_FALSE;
}

std::wstring CKQProjList::GetFolderServerName(const wchar_t* folder)
{
    // A folder a project list of a Windows system names by its server counts as the POSIX spelling does.
    const std::wstring posix = folder ? platform::PosixPathOf(folder) : std::wstring();
    if (platform::IsNetworkPath(posix)) {
        // For "//server/share/x" the rest is "server/share/x" and the answer "server". A network
        // path with nothing after the server name gives an empty text.
        const std::wstring rest = posix.substr(2);
        const size_t end = rest.find(platform::kPathSeparator);
        return end == std::wstring::npos ? std::wstring() : rest.substr(0, end);
    }
    // Room for a computer name of 15 characters and its terminator. If the call fails the answer
    // is empty.
    wchar_t name[16] = {};
    DWORD size = 16;
    if (!GetComputerNameW(name, &size))
        name[0] = 0;
    return name;
}

std::vector<std::wstring> CKQProjList::LocationFolders()
{
    // The caller gets a copy, which it can read after the lock is gone.
    std::lock_guard hold(m_lock);
    return m_locationFolders;
}

std::vector<CKQProjList::Location> CKQProjList::LocationsOf(const GUID& projectId)
{
    std::lock_guard hold(m_lock);
    Project* project = Find(projectId);
    // An unknown project gives an empty vector, as no stored project is without a location.
    return project ? project->locations : std::vector<Location>{};
}

size_t CKQProjList::ProjectCount()
{
    std::lock_guard hold(m_lock);
    return m_projects.size();
}

} // namespace dovrik
