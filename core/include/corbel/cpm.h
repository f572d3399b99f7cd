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
DEFINE_GUID(CLSID_KQTemporaryValueManager, 0x0CDE5460, 0x0448, 0x11D5, 0xB4, 0xE8, 0x00, 0xD0, 0xB7, 0x0F, 0x6E,
            0xD5);
// {1979B2A1-035F-11D5-B4E8-00D0B70F6ED5}
DEFINE_GUID(IID_IKQTemporaryValueManager, 0x1979B2A1, 0x035F, 0x11D5, 0xB4, 0xE8, 0x00, 0xD0, 0xB7, 0x0F, 0x6E,
            0xD5);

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
// the project's identifier and four strings the link owns.
struct tagKQProjectLinkStruct {
    GUID projectId;
    BSTR name;
    BSTR localFolder;
    BSTR universalFolder;
    BSTR reserved;
};

// The project manager's project lock and project links. Lock mode 1 and lock
// mode 2 are the manager's two kinds of lock; each lock hands out a nonzero
// cookie that its unlock takes back. A manager that keeps no project links
// answers their operations with E_NOTIMPL.
struct IKQProjectManager : IUnknown {
    STDMETHOD(LockProjectMode1)(const wchar_t* projectPath, DWORD timeout, DWORD* cookie) PURE;
    STDMETHOD(UnlockProjectMode1)(DWORD cookie) PURE;
    STDMETHOD(LockProjectMode2)(const wchar_t* projectPath, DWORD timeout, DWORD* cookie) PURE;
    STDMETHOD(UnlockProjectMode2)(DWORD cookie) PURE;
    // Frees the link's strings and the link; S_FALSE for null.
    STDMETHOD(FreeProjectLink)(tagKQProjectLinkStruct*) { return E_NOTIMPL; }
    // A copy of the current project's link; E_INVALIDARG for a null output,
    // E_FAIL when no project is current.
    STDMETHOD(GetCurrentProjectLink)(tagKQProjectLinkStruct** link)
    {
        if (link)
            *link = nullptr;
        return E_NOTIMPL;
    }
    // The link's local project folder (the current project's for a null
    // link) as a new string; E_POINTER for a null output, E_UNEXPECTED when
    // the link is null and no project is current.
    STDMETHOD(GetProjectFolder)(const tagKQProjectLinkStruct*, BSTR* folder)
    {
        if (folder)
            *folder = nullptr;
        return E_NOTIMPL;
    }
    // Which project's folder tree holds the file: its folder, its name, the
    // file's path relative to the folder (new strings), whether it is the
    // current project, and the project's state.
    STDMETHOD(GetProjectPathOfFile)
    (const wchar_t*, BSTR* folder, BSTR* name, BSTR* relative, BOOL* isCurrent, LONG* state)
    {
        for (BSTR* out : {folder, name, relative})
            if (out)
                *out = nullptr;
        if (isCurrent)
            *isCurrent = FALSE;
        if (state)
            *state = 0;
        return E_NOTIMPL;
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
