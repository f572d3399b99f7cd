// The project manager: the layout of a project folder, the current project,
// the known project locations (through its project list) and the project
// locks. A generic object of the content module (CLSID_KQProjectManager).
//
// Project folder P:
//   P\system                       the project's system folder
//   P\system\kqprojectinfo         project information and project settings;
//                                  its presence makes P a project
//   P\system\kqarchiveinfo         alone, makes P an archived project
//   P\system\LUTManager\LUTManager the LUT manager's state (stream "LUTManager")
//   P\LUT, P\RLX                   the user's LUT files; an empty folder
#pragma once

#include "owned_face.h"
#include "project/project_list.h"

#include <corbel/com_object.h>
#include <corbel/cpm.h>
#include <corbel/dictionary.h>
#include <corbel/generic_objects.h>
#include <dovrik/content.h>
#include <platform/persist_stream.h>
#include <vusk/client_table.h>

#include <map>
#include <mutex>
#include <string>

namespace dovrik {

// Statuses of a project folder.
constexpr int KQ_PROJECT_STATUS_PROJECT = 1;
constexpr int KQ_PROJECT_STATUS_ARCHIVE = 3;
constexpr int KQ_PROJECT_STATUS_NONE = 5;
constexpr int KQ_PROJECT_STATUS_OTHER_WORKGROUP = 6;

enum class ProjectFolderKind { Neither, Project, Archive };
// By the two system files: one of them alone decides; both or none: neither.
ProjectFolderKind ClassifyProjectFolder(const std::wstring& folder);
// "P\system\<name>".
std::wstring ProjectSystemPath(const std::wstring& folder, const wchar_t* name);

class CKQProjMgr : public CKQCOMObject, public IProjectListOwner {
    KQ_DECLARE_INTERFACE_MAP()

public:
    CKQProjMgr();
    ~CKQProjMgr() override;
    CKQProjMgr(const CKQProjMgr&) = delete;
    CKQProjMgr& operator=(const CKQProjMgr&) = delete;

    virtual HRESULT CreateAggregated() { return CLASS_E_NOAGGREGATION; }

    // IProjectListOwner
    HRESULT ReadFolderInfo(const wchar_t* folder, ProjectFolderInfo& info) override;
    HRESULT MakeRegistration(const GUID& projectId, const wchar_t* server, const wchar_t* folder,
                             const wchar_t* workgroup, tagKQProjectRegistration** record) override;

    CKQProjList& ProjectList() { return m_list; }

private:
    template <class Interface, const IID& kIid> using CFace = COwnedFace<CKQProjMgr, Interface, kIid>;

    class XManager final : public CFace<IKQProjectManager, IID_IKQProjectManager> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP CreateProject(const wchar_t* path, GUID* projectId) override;
        STDMETHODIMP DeleteProject(const wchar_t* path, BOOL notifyIndexer) override;
        STDMETHODIMP OpenProject(const wchar_t* path, int* status) override;
        STDMETHODIMP CloseProject() override;
        STDMETHODIMP CreateProjectLink(const GUID* projectId, const wchar_t* userPath, const wchar_t* path,
                                       const wchar_t* workgroup, tagKQProjectLinkStruct** link) override;
        STDMETHODIMP FreeProjectLink(tagKQProjectLinkStruct* link) override;
        STDMETHODIMP CompareProjectLinks(const tagKQProjectLinkStruct* a, const tagKQProjectLinkStruct* b) override;
        STDMETHODIMP CopyProjectLink(tagKQProjectLinkStruct** copy, const tagKQProjectLinkStruct* link) override;
        STDMETHODIMP SaveProjectLink(IStream* stream, const tagKQProjectLinkStruct* link) override;
        STDMETHODIMP LoadProjectLink(IStream* stream, tagKQProjectLinkStruct** link) override;
        STDMETHODIMP GetProjectLinkSizeMax(const tagKQProjectLinkStruct* link, ULARGE_INTEGER* size) override;
        STDMETHODIMP GetCurrentProjectLink(tagKQProjectLinkStruct** link) override;
        STDMETHODIMP GetProjectGUIDString(BSTR* text) override;
        STDMETHODIMP GetProjectLinkFromPath(const wchar_t* path, tagKQProjectLinkStruct** link, int* status) override;
        STDMETHODIMP GetProjectPath(const tagKQProjectLinkStruct* link, BSTR* folder) override;
        STDMETHODIMP GetProjectLocation(const GUID* projectId, BSTR* folder) override;
        STDMETHODIMP IsCurrentProject(const wchar_t* path, int* sameProject, int* insideCurrent) override;
        STDMETHODIMP RescanProjectFolders() override;
        STDMETHODIMP SetLocationsValid(BOOL valid) override;
        STDMETHODIMP GetProjectRoot(const wchar_t* path, BSTR* root, BSTR* name, BSTR* relative, BOOL* isCurrent,
                                    LONG* status) override;
        STDMETHODIMP EnumerateProjects(int* count, tagKQProjectRegistration*** records) override;
        STDMETHODIMP GetMediaFolders(const GUID* projectId, DWORD flags, BOOL all, int* count,
                                     BSTR** folders) override;
        STDMETHODIMP CheckProjectPath(const wchar_t* path, DWORD flags, int* kind, int* action) override;
        STDMETHODIMP GetProjectGUIDFromFile(const wchar_t* file, GUID* projectId) override;
        STDMETHODIMP SetProjectSetting(const wchar_t* name, const VARIANT* value) override;
        STDMETHODIMP GetProjectSetting(const wchar_t* name, VARIANT* value) override;
        STDMETHODIMP SaveProjectSettings() override;
        STDMETHODIMP AddProjectFolder(const wchar_t* path) override;
        STDMETHODIMP LoadProjectLocationsFile(const wchar_t* file) override;
        STDMETHODIMP WriteProjectLocationsFile(const wchar_t* file) override;
        STDMETHODIMP ForgetProjectLocation(const wchar_t* path) override;
        STDMETHODIMP PurgeProjectLocations() override;
        STDMETHODIMP AddProject(const wchar_t* path) override;
        STDMETHODIMP LockProjectShared(const wchar_t* path, DWORD timeout, DWORD* cookie) override;
        STDMETHODIMP UnlockProjectShared(DWORD cookie) override;
        STDMETHODIMP LockProjectExclusive(const wchar_t* path, DWORD timeout, DWORD* cookie) override;
        STDMETHODIMP UnlockProjectExclusive(DWORD cookie) override;
        STDMETHODIMP RemoveProjectLocation(const wchar_t* path) override;
        STDMETHODIMP InvalidateLocationsBelow(const wchar_t* path) override;
        STDMETHODIMP WriteProjectInfo(const wchar_t* path, const GUID* projectId) override;
        STDMETHODIMP ImportIndexedProjects() override;
        STDMETHODIMP ReadProjectInfo(const wchar_t* path, IStorage* storage, tagKQProjectLinkStruct** link, BOOL check,
                                     wchar_t* versionText, UINT length) override;
        STDMETHODIMP WriteApplicationVersion(IStorage* storage, const wchar_t* version) override;
        STDMETHODIMP SaveLUTManagerState() override;
        STDMETHODIMP LoadLUTManagerState() override;
        STDMETHODIMP EnableLUTManagerSave(BOOL enable) override;
    };
    class XGeneric final : public CFace<IKQGeneric, IID_IKQGeneric> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP Init() override;
        STDMETHODIMP Term() override;
    };
    class XDebug final : public CFace<IVUSKDebug, IID_IVUSKDebug> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP DebugCommand(ULONG command, ULONG count, VARIANT* params, VARIANT* result) override;
    };
    friend class XManager;
    friend class XGeneric;
    friend class XDebug;

    HRESULT Lock(const wchar_t* path, unsigned mode, DWORD timeout, DWORD* cookie);
    HRESULT Unlock(DWORD cookie);
    HRESULT CurrentUniversal(std::wstring& universal) const;
    HRESULT ReadLinkFromFolder(const std::wstring& folder, tagKQProjectLinkStruct** link, int* status);
    HRESULT RegisterWithIndexer(const std::wstring& folder, bool messages);
    HRESULT LoadProjectSettings();
    // The second RGB LUT of the LUT manager: the default for 10-bit RGB at the settings' raster.
    void SetDefaultRgbLut();
    HRESULT FindProjectRoot(const std::wstring& universal, std::wstring& root, ProjectFolderKind& kind);
    bool ProjectBelow(const std::wstring& folder, int depth);
    void SetRuntimeState(LONG state);

    BOOL m_moduleLocked;
    tagKQProjectLinkStruct* m_current = nullptr;
    IPersistStream* m_lutPersist = nullptr;
    CKQProjList m_list;
    CKQDictionary m_settings;
    BOOL m_initialised = FALSE;
    BOOL m_saveLutState = TRUE;

    // Locks this process holds when no consumer manager arbitrates them: by
    // cookie, the universal path and whether it is exclusive.
    std::mutex m_localLocksLock;
    std::map<DWORD, std::pair<std::wstring, bool>> m_localLocks;
    DWORD m_nextLocalCookie = 0x7F000000;
    std::map<DWORD, bool> m_managerCookies;

    XManager m_xManager;
    XGeneric m_xGeneric;
    XDebug m_xDebug;
};

} // namespace dovrik
