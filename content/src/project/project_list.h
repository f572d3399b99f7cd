// The project list: for every project identifier the folders at which that
// project has been found, and the location folders under which projects are
// looked for. The project manager embeds one and is its owner.
//
// Files in the system root: "projectlocations.txt" (the location folders,
// one a line, UTF-8) and the compound file "kqprojectfilelist" whose stream
// "KQPROJECT_FILE_LIST" holds the 'PROL' chunk of the known locations.
#pragma once

#include <corbel/cpm.h>

#include <platform/guid.h>
#include <platform/storage.h>

#include <mutex>
#include <string>
#include <vector>

struct IVUSKConsumerManager2;

namespace dovrik {

// No known project folder holds the path; also a project reached through
// more than one share.
constexpr HRESULT KQ_E_PROJECT_NOT_FOUND = static_cast<HRESULT>(0xD62E3C05u);

constexpr ULONG kProjectFileListChunk = 0x50524F4C; // 'P' 'R' 'O' 'L'
constexpr ULONG kProjectFileListVersion = 200;

// The universal form of a path, by which project paths are stored and
// compared: network paths as they are, local ones absolute with their links
// resolved as far as the path exists. E_INVALIDARG for a null, empty or too
// long path.
HRESULT ProjectUniversalName(const wchar_t* path, std::wstring& universal);

// The workgroup of this machine. Workgroups have no meaning here: every
// machine's is empty, so every project counts as this machine's.
inline std::wstring ProjectWorkgroup()
{
    return std::wstring();
}

// What the owner reads from a folder's system files.
struct ProjectFolderInfo {
    GUID projectId{};
    bool isProject = false; // else an archive
    std::wstring workgroup;
};

class IProjectListOwner {
public:
    // S_OK with the information when the folder holds a project or an
    // archive; STG_E_OLDFORMAT for a project of a newer version; else a failure.
    virtual HRESULT ReadFolderInfo(const wchar_t* folder, ProjectFolderInfo& info) = 0;
    // A registration record of one project location (CoTaskMemAlloc).
    virtual HRESULT MakeRegistration(const GUID& projectId, const wchar_t* server, const wchar_t* folder,
                                     const wchar_t* workgroup, tagKQProjectRegistration** record) = 0;

protected:
    ~IProjectListOwner() = default;
};

// One record of the file list as a reader takes it.
struct ProjectFileListRecord {
    GUID projectId{};
    std::wstring folder;
    BOOL state = TRUE;
    bool first = true; // the first record of its project
};

// Reads the 'PROL' chunk of a "KQPROJECT_FILE_LIST" stream. Every count and
// string is checked against the bytes left before it is used.
HRESULT ReadProjectFileList(IStream* stream, std::vector<ProjectFileListRecord>& records);

class CKQProjList {
public:
    CKQProjList() = default;
    virtual ~CKQProjList() = default;
    CKQProjList(const CKQProjList&) = delete;
    CKQProjList& operator=(const CKQProjList&) = delete;

    HRESULT Initialize(IProjectListOwner* owner);
    HRESULT Clear();

    // Kind 0: remembered, not confirmed; 1: confirmed; 2: confirmed, a
    // replaced record keeps its state. `append` adds a further folder of a
    // known project instead of replacing its folder.
    HRESULT AddProjectLocation(const GUID& projectId, const wchar_t* folder, int kind, BOOL save, BOOL append);
    HRESULT RemoveProjectLocation(const wchar_t* folder);
    // 2 every record, 1 the confirmed ones, 0 the unconfirmed ones.
    HRESULT RemoveLocationsByState(int selector);
    HRESULT GetProjectPath(const GUID& projectId, std::wstring& folder);
    // S_OK and the identifier of a confirmed project folder; 1 and GUID_NULL when none.
    HRESULT GetProjectIDFromPath(const wchar_t* folder, GUID* projectId);
    HRESULT GetProjectFolderOfPath(const wchar_t* path, std::wstring& folder);
    HRESULT SetLocationOffline(const wchar_t* folder);
    HRESULT SetLocationsOfflineUnder(const wchar_t* folder);
    HRESULT SetAllLocationStates(BOOL state);
    // 1 when a project was found at or under the folder, else 0. Links are
    // not followed and a folder met twice is walked once; nothing is written.
    HRESULT ScanFolder(const wchar_t* folder, int kind, int& counter);
    HRESULT ScanLocationFolders(BOOL save);
    HRESULT MergeManagedProjects();
    HRESULT RegisterProjects(int* count, tagKQProjectRegistration*** records);
    HRESULT SaveProjectLocations();
    HRESULT SaveProjectFileList();
    HRESULT LoadProjectFileList();
    HRESULT LoadLocationFolders();
    HRESULT ExportLocations(const wchar_t* path);
    BOOL IsUnderLocationFolder(const wchar_t* path);
    HRESULT AddLocationFolder(const wchar_t* folder);
    std::wstring GetFolderServerName(const wchar_t* folder);

    // What the tests and the owner look at.
    std::vector<std::wstring> LocationFolders();
    struct Location {
        std::wstring folder;
        BOOL state = FALSE;
    };
    std::vector<Location> LocationsOf(const GUID& projectId);
    size_t ProjectCount();

private:
    struct Project {
        GUID id{};
        std::vector<Location> locations; // the first is the project's folder
    };

    Project* Find(const GUID& id);
    void DropEmptyProjects();
    HRESULT ScanFolderLocked(const std::wstring& folder, int kind, int& counter,
                             std::vector<std::pair<ULONGLONG, ULONGLONG>>& visited);
    HRESULT WriteFileList(IStream* stream);

    std::recursive_mutex m_lock;
    IProjectListOwner* m_owner = nullptr;
    std::vector<Project> m_projects;
    std::vector<std::wstring> m_locationFolders;
};

// The system root's files of the list.
HRESULT ProjectLocationsFilePath(std::wstring& path);
HRESULT ProjectFileListPath(std::wstring& path);

} // namespace dovrik
