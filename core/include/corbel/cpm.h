// The process-wide managers that the content module serves as generic
// objects, as corbel reaches them: the current-properties manager (CPM) with
// its CPM file, the project manager with its project lock, and the
// temporary-value manager.
//
// CPM file: a compound file whose root holds one stream "CPM": the manager's
// class identifier, then the manager's own IPersistStream data.
#pragma once

#include <platform/persist_stream.h>
#include <platform/variant.h>

// {FFC19E31-13A8-11CF-86A1-00AA006297D6}
DEFINE_GUID(CLSID_KQCurrentProperties, 0xFFC19E31, 0x13A8, 0x11CF, 0x86, 0xA1, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6);
// {FFC19E30-13A8-11CF-86A1-00AA006297D6}
DEFINE_GUID(IID_IKqCurrentProperties, 0xFFC19E30, 0x13A8, 0x11CF, 0x86, 0xA1, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6);
// {C3F804C1-DC41-11D0-912A-00A02429B9E8}
DEFINE_GUID(CLSID_KQProjectManager, 0xC3F804C1, 0xDC41, 0x11D0, 0x91, 0x2A, 0x00, 0xA0, 0x24, 0x29, 0xB9, 0xE8);
// {202DDD80-BB36-11D0-B9EA-00A024191B70}
DEFINE_GUID(IID_IKQProjectManager, 0x202DDD80, 0xBB36, 0x11D0, 0xB9, 0xEA, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);
// {0CDE5460-0448-11D5-B4E8-00D0B70F6ED5}
DEFINE_GUID(CLSID_KQTemporaryValueManager, 0x0CDE5460, 0x0448, 0x11D5, 0xB4, 0xE8, 0x00, 0xD0, 0xB7, 0x0F, 0x6E, 0xD5);
// {1979B2A1-035F-11D5-B4E8-00D0B70F6ED5}
DEFINE_GUID(IID_IKQTemporaryValueManager, 0x1979B2A1, 0x035F, 0x11D5, 0xB4, 0xE8, 0x00, 0xD0, 0xB7, 0x0F, 0x6E, 0xD5);

// {FFC19E32-13A8-11CF-86A1-00AA006297D6}
DEFINE_GUID(IID_IKqEnumPropertyNames, 0xFFC19E32, 0x13A8, 0x11CF, 0x86, 0xA1, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6);

// The names of the current properties, one enumerator per thread.
struct IKqEnumPropertyNames : IUnknown {
    STDMETHOD(Reset)() PURE;
    // Names in CoTaskMemAlloc memory that the caller frees; S_FALSE when
    // fewer than `count` were left. `fetched` may be null only for a count of 1.
    STDMETHOD(Next)(ULONG count, wchar_t** names, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Clone)(IKqEnumPropertyNames** out) PURE;

protected:
    ~IKqEnumPropertyNames() = default;
};

// The current-properties manager: named values, persisted through its
// IPersistStream. A name keeps the VARIANT type of its first value; setting
// VT_EMPTY removes it.
struct IKqCurrentProperties : IUnknown {
    // Stores its own copy of the value as persistable; S_FALSE for a new name.
    STDMETHOD(SetValue)(const wchar_t* name, const VARIANT* value) PURE;
    // S_FALSE, with an empty VARIANT, for a name it does not hold.
    STDMETHOD(GetAmbientValue)(const wchar_t* name, VARIANT* value) PURE;
    STDMETHOD(EnumPropertyNames)(IKqEnumPropertyNames** out) PURE;
    // S_OK when the name is held, S_FALSE when not.
    STDMETHOD(QueryProperty)(const wchar_t* name) PURE;
    // As SetValue, for a value that lives only for this run.
    STDMETHOD(SetRuntimeValue)(const wchar_t* name, const VARIANT* value) PURE;

    // Other names of the operations above.
    HRESULT GetValue(const wchar_t* name, VARIANT* value) { return GetAmbientValue(name, value); }

protected:
    ~IKqCurrentProperties() = default;
};

// A project's link, as the project manager hands it out (CoTaskMemAlloc):
// the project's identifier and four strings the link owns. Copies, saves and
// sizes of a link cover the identifier and the first three strings only.
struct tagKQProjectLinkStruct {
    GUID projectId;
    BSTR name;            // the path as the caller gave it
    BSTR localFolder;     // the local form of the project folder
    BSTR universalFolder; // the universal form, which paths are compared by
    BSTR workgroup;       // the workgroup of the machine that owns the project
};

// A known project location as the project list registers it (CoTaskMemAlloc,
// its strings BSTRs).
struct tagKQProjectRegistration {
    GUID projectId;
    BSTR server;
    BSTR folder;
    BSTR workgroup;
};

// The project manager: the project folder layout, the current project, the
// known project locations and the project locks. Every operation has a body
// answering E_NOTIMPL so that a stand-in overrides only what its callers use.
// Paths are wide strings; a "status" is 1 for a project, 3 for an archive, 5
// when nothing was found and 6 for another workgroup's project.
struct IKQProjectManager : IUnknown {
    STDMETHOD(CreateProject)(const wchar_t* /*path*/, GUID* /*projectId*/) { return E_NOTIMPL; }
    STDMETHOD(DeleteProject)(const wchar_t* /*path*/, BOOL /*notifyIndexer*/) { return E_NOTIMPL; }
    STDMETHOD(OpenProject)(const wchar_t* /*path*/, int* /*status*/) { return E_NOTIMPL; }
    STDMETHOD(CloseProject)() { return E_NOTIMPL; }
    STDMETHOD(CreateProjectLink)
    (const GUID* /*projectId*/, const wchar_t* /*userPath*/, const wchar_t* /*path*/, const wchar_t* /*workgroup*/,
     tagKQProjectLinkStruct** /*link*/)
    {
        return E_NOTIMPL;
    }
    // Frees the link's strings and the link; S_FALSE for null.
    STDMETHOD(FreeProjectLink)(tagKQProjectLinkStruct*) { return E_NOTIMPL; }
    STDMETHOD(CompareProjectLinks)(const tagKQProjectLinkStruct*, const tagKQProjectLinkStruct*) { return E_NOTIMPL; }
    STDMETHOD(CopyProjectLink)(tagKQProjectLinkStruct** /*copy*/, const tagKQProjectLinkStruct*) { return E_NOTIMPL; }
    STDMETHOD(SaveProjectLink)(IStream*, const tagKQProjectLinkStruct*) { return E_NOTIMPL; }
    STDMETHOD(LoadProjectLink)(IStream*, tagKQProjectLinkStruct** /*link*/) { return E_NOTIMPL; }
    STDMETHOD(GetProjectLinkSizeMax)(const tagKQProjectLinkStruct*, ULARGE_INTEGER* /*size*/) { return E_NOTIMPL; }
    // A copy of the current project's link; E_INVALIDARG for a null output,
    // E_FAIL when no project is current.
    STDMETHOD(GetCurrentProjectLink)(tagKQProjectLinkStruct** link)
    {
        if (link)
            *link = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(GetProjectGUIDString)(BSTR* /*text*/) { return E_NOTIMPL; }
    STDMETHOD(GetProjectLinkFromPath)(const wchar_t* /*path*/, tagKQProjectLinkStruct** /*link*/, int* /*status*/)
    {
        return E_NOTIMPL;
    }
    // The link's local project folder (the current project's for a null
    // link) as a new string; E_POINTER for a null output, E_UNEXPECTED when
    // the link is null and no project is current.
    STDMETHOD(GetProjectPath)(const tagKQProjectLinkStruct*, BSTR* folder)
    {
        if (folder)
            *folder = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(GetProjectLocation)(const GUID* /*projectId*/, BSTR* /*folder*/) { return E_NOTIMPL; }
    STDMETHOD(IsCurrentProject)(const wchar_t* /*path*/, int* /*sameProject*/, int* /*insideCurrent*/)
    {
        return E_NOTIMPL;
    }
    STDMETHOD(RescanProjectFolders)() { return E_NOTIMPL; }
    STDMETHOD(SetLocationsValid)(BOOL) { return E_NOTIMPL; }
    // Which project's folder tree holds the path: its folder, its name, the
    // path relative to the folder (new strings), whether it is the current
    // project, and the project's status.
    STDMETHOD(GetProjectRoot)
    (const wchar_t*, BSTR* folder, BSTR* name, BSTR* relative, BOOL* isCurrent, LONG* status)
    {
        for (BSTR* out : {folder, name, relative})
            if (out)
                *out = nullptr;
        if (isCurrent)
            *isCurrent = FALSE;
        if (status)
            *status = 0;
        return E_NOTIMPL;
    }
    STDMETHOD(EnumerateProjects)(int* /*count*/, tagKQProjectRegistration*** /*records*/) { return E_NOTIMPL; }
    STDMETHOD(GetMediaFolders)
    (const GUID* /*projectId*/, DWORD /*flags*/, BOOL /*all*/, int* /*count*/, BSTR** /*folders*/) { return E_NOTIMPL; }
    STDMETHOD(CheckProjectPath)(const wchar_t* /*path*/, DWORD /*flags*/, int* /*kind*/, int* /*action*/)
    {
        return E_NOTIMPL;
    }
    STDMETHOD(GetProjectGUIDFromFile)(const wchar_t* /*file*/, GUID* /*projectId*/) { return E_NOTIMPL; }
    STDMETHOD(SetProjectSetting)(const wchar_t* /*name*/, const VARIANT* /*value*/) { return E_NOTIMPL; }
    STDMETHOD(GetProjectSetting)(const wchar_t* /*name*/, VARIANT* /*value*/) { return E_NOTIMPL; }
    STDMETHOD(SaveProjectSettings)() { return E_NOTIMPL; }
    STDMETHOD(AddProjectFolder)(const wchar_t* /*path*/) { return E_NOTIMPL; }
    STDMETHOD(LoadProjectLocationsFile)(const wchar_t* /*file*/) { return E_NOTIMPL; }
    STDMETHOD(WriteProjectLocationsFile)(const wchar_t* /*file*/) { return E_NOTIMPL; }
    STDMETHOD(ForgetProjectLocation)(const wchar_t* /*path*/) { return E_NOTIMPL; }
    STDMETHOD(PurgeProjectLocations)() { return E_NOTIMPL; }
    STDMETHOD(AddProject)(const wchar_t* /*path*/) { return E_NOTIMPL; }
    // The project locks: shared (readers) and exclusive (writers). Each lock
    // hands out a nonzero cookie that its unlock takes back.
    STDMETHOD(LockProjectShared)(const wchar_t* /*path*/, DWORD /*timeout*/, DWORD* /*cookie*/) { return E_NOTIMPL; }
    STDMETHOD(UnlockProjectShared)(DWORD /*cookie*/) { return E_NOTIMPL; }
    STDMETHOD(LockProjectExclusive)(const wchar_t* /*path*/, DWORD /*timeout*/, DWORD* /*cookie*/) { return E_NOTIMPL; }
    STDMETHOD(UnlockProjectExclusive)(DWORD /*cookie*/) { return E_NOTIMPL; }
    STDMETHOD(RemoveProjectLocation)(const wchar_t* /*path*/) { return E_NOTIMPL; }
    STDMETHOD(InvalidateLocationsBelow)(const wchar_t* /*path*/) { return E_NOTIMPL; }
    STDMETHOD(WriteProjectInfo)(const wchar_t* /*path*/, const GUID* /*projectId*/) { return E_NOTIMPL; }
    STDMETHOD(ImportIndexedProjects)() { return E_NOTIMPL; }
    // Reads and checks the project information of `storage` (the root of
    // "system\kqprojectinfo"); the application version text goes to
    // `versionText` (`length` characters).
    STDMETHOD(ReadProjectInfo)
    (const wchar_t* /*path*/, IStorage* /*storage*/, tagKQProjectLinkStruct** /*link*/, BOOL /*check*/,
     wchar_t* /*versionText*/, UINT /*length*/)
    {
        return E_NOTIMPL;
    }
    STDMETHOD(WriteApplicationVersion)(IStorage*, const wchar_t* /*version*/) { return E_NOTIMPL; }
    STDMETHOD(SaveLUTManagerState)() { return E_NOTIMPL; }
    STDMETHOD(LoadLUTManagerState)() { return E_NOTIMPL; }
    STDMETHOD(EnableLUTManagerSave)(BOOL) { return E_NOTIMPL; }

    // Other names of the operations above, as their callers say them.
    HRESULT LockProjectMode1(const wchar_t* path, DWORD timeout, DWORD* cookie)
    {
        return LockProjectShared(path, timeout, cookie);
    }
    HRESULT UnlockProjectMode1(DWORD cookie) { return UnlockProjectShared(cookie); }
    HRESULT LockProjectMode2(const wchar_t* path, DWORD timeout, DWORD* cookie)
    {
        return LockProjectExclusive(path, timeout, cookie);
    }
    HRESULT UnlockProjectMode2(DWORD cookie) { return UnlockProjectExclusive(cookie); }
    HRESULT GetProjectFolder(const tagKQProjectLinkStruct* link, BSTR* folder) { return GetProjectPath(link, folder); }
    HRESULT GetCurrentProjectID(BSTR* text) { return GetProjectGUIDString(text); }
    HRESULT GetProjectPathOfFile(const wchar_t* path, BSTR* folder, BSTR* name, BSTR* relative, BOOL* isCurrent,
                                 LONG* status)
    {
        return GetProjectRoot(path, folder, name, relative, isCurrent, status);
    }

protected:
    ~IKQProjectManager() = default;
};

HRESULT KQGetIKQProjectManager(IKQProjectManager** manager);

// Locks a project through the project manager for the life of the guard;
// a refused lock is told to the user when bit 0 of the report flags is set,
// and is not retried.
class CKQProjectManagerLockHelper {
public:
    static const DWORD DEFAULT_TIMEOUT;

    CKQProjectManagerLockHelper(const wchar_t* projectPath, BOOL kind, DWORD timeout, DWORD reportFlags);
    virtual ~CKQProjectManagerLockHelper();
    CKQProjectManagerLockHelper(const CKQProjectManagerLockHelper&) = delete;
    CKQProjectManagerLockHelper& operator=(const CKQProjectManagerLockHelper&) = delete;

    HRESULT GetResult() const { return m_result; }
    bool IsLocked() const { return m_cookie != 0; }

protected:
    void Init(const wchar_t* projectPath, BOOL kind, DWORD timeout);
    // Tells the user (when asked) and gives the manager up; true: no retry.
    bool HandleError();

private:
    IKQProjectManager* m_manager = nullptr;
    DWORD m_cookie = 0;
    HRESULT m_result = S_OK;
    DWORD m_reportFlags;
    BOOL m_kind = TRUE;
};

// The last write time of the project's "system\kqprojectinfo" (or, without
// it, "system\kqarchiveinfo"); E_FAIL when neither opens.
HRESULT KQGetProjectLastModifiedTime(const wchar_t* projectPath, FILETIME& lastWrite);

HRESULT KQGetTemporaryValueManager(void** manager);

// Creates the CPM, registers it as a generic object and loads its state from
// the CPM file (or the default CPM file when the user has none). S_OK after a
// full load; S_FALSE when the stream could not be read (the manager keeps its
// defaults); the open error when the file or its stream is missing.
HRESULT KQInitCPM(IKqCurrentProperties** cpm);
// Saves the CPM's state into the CPM file and releases the caller's
// reference. The file is written anew beside the old one and replaces it only
// when the whole save worked; a failure is returned and the old file stays.
HRESULT KQTermCPM(IKqCurrentProperties* cpm);

// The same two steps on a named CPM file (the first file that exists of
// `path` and `fallback` is read; `fallback` may be null).
HRESULT KQLoadCPMFile(IKqCurrentProperties* cpm, const wchar_t* path, const wchar_t* fallback);
HRESULT KQSaveCPMFile(IKqCurrentProperties* cpm, const wchar_t* path);
