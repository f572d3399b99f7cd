// A path as the user gave it, resolved on demand through the link table of
// moved media (Jornal), with the parts of the resolved path, its network
// form, access tests, structured-storage access, and persistence as a chunk.
//
// Stream form: chunk 0x70FC6230 version "1000" (0x30303031): the user path
// (Unicode string; its network form when it has a drive letter), the last
// resolved path (Unicode string), the cookie (Int8). Absent texts have count 0.
#pragma once

#include <corbel/com_object.h>
#include <corbel/persistence.h>

#include <platform/storage.h>

// {70FC6230-A963-11D1-AC15-00A02485CECB}
DEFINE_GUID(CLSID_KQFilePath, 0x70FC6230, 0xA963, 0x11D1, 0xAC, 0x15, 0x00, 0xA0, 0x24, 0x85, 0xCE, 0xCB);

enum tagEKQFilePathType {
    KQFILEPATH_UNKNOWN = 0,
    KQFILEPATH_RELATIVE = 2, // not yet resolved, or neither of the next two
    KQFILEPATH_DRIVE = 4,    // "c:..."
    KQFILEPATH_UNC = 5,      // "\\server\share..."
    KQFILEPATH_COMPOUND = 6, // an existing structured-storage file
    KQFILEPATH_FILE = 7,     // another existing file
};

class CKQFilePath : public CKQCOMObject {
    KQ_DECLARE_INTERFACE_MAP()

public:
    explicit CKQFilePath(const wchar_t* path = nullptr);
    explicit CKQFilePath(IStream* stream);
    ~CKQFilePath() override;
    CKQFilePath(const CKQFilePath&) = delete;
    CKQFilePath& operator=(const CKQFilePath&) = delete;

    // The user path (null when none).
    operator const wchar_t*() const { return m_userPath; }
    operator wchar_t*() { return m_userPath; }

    // Parts of the resolved path, malloc'ed for the caller to free().
    virtual HRESULT GetBaseName(wchar_t** out);
    virtual HRESULT GetExtName(wchar_t** out);
    virtual HRESULT GetFileName(wchar_t** out);
    virtual HRESULT GetPathName(wchar_t** out);
    // Appends with exactly one separator between folder and name.
    virtual HRESULT Concat(const wchar_t* more);
    CKQFilePath& operator+=(const wchar_t* more)
    {
        Concat(more);
        return *this;
    }
    // S_FALSE for null, keeping the old path.
    virtual HRESULT SetUserPath(const wchar_t* path);
    virtual HRESULT GetUserPath(wchar_t** out);
    // S_OK when resolved to an existing file, S_FALSE otherwise (the text is
    // still handed out when there is one).
    virtual HRESULT GetResolvedPath(wchar_t** out);
    virtual HRESULT GetUNCPath(wchar_t** out);
    virtual HRESULT GetPathType(tagEKQFilePathType* type);
    virtual HRESULT GetFileType(tagEKQFilePathType* type);
    virtual HRESULT SetCookie(BYTE cookie);
    virtual HRESULT GetCookie(BYTE* cookie);
    // A structured-storage file is opened read-only; any other file is never
    // turned into one (STG_E_FILENOTFOUND), so the user's file stays as it is.
    virtual HRESULT GetStorage(IStorage** storage);
    virtual HRESULT GetStream(const wchar_t* name, IStorage** storage, IStream** stream);
    virtual HRESULT IsCompoundDoc();
    virtual HRESULT IsFilenameExist();
    virtual HRESULT IsPathExist();
    virtual HRESULT IsReadable();
    virtual HRESULT IsWriteable();
    virtual HRESULT AddJornalEntry(const wchar_t* oldPath, const wchar_t* newPath);
    virtual HRESULT GetJornalEntry(ULONG* index, wchar_t** oldPath, wchar_t** newPath);

    // Exact comparison of the two resolved paths.
    BOOL IsEqual(CKQFilePath* other);

    // Persistence (also served as IPersistStream and IKQPresetPersistStream).
    HRESULT GetClassID(CLSID* classId);
    HRESULT IsDirty();
    HRESULT Load(IStream* stream);
    // The object is clean afterwards only when the save succeeded.
    HRESULT Save(IStream* stream, BOOL clearDirty);
    HRESULT GetSizeMax(ULARGE_INTEGER* size);

    // The number of living objects (the link table lives while it is above 0).
    static LONG LivingObjects();

protected:
    // Resolves when needed and returns the cached resolved path (or null).
    const wchar_t* GetResolvedPath();

private:
    class Persist : public IKQPresetPersistStream {
    public:
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP GetClassID(CLSID* classId) override;
        STDMETHODIMP IsDirty() override;
        STDMETHODIMP Load(IStream* stream) override;
        STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
        STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
        STDMETHODIMP IsPresetDirty() override;
        STDMETHODIMP LoadPreset(IStream* stream, ULONG flags) override;
        STDMETHODIMP SavePreset(IStream* stream, BOOL clearDirty, ULONG flags) override;
        STDMETHODIMP GetPresetSizeMax(ULARGE_INTEGER* size) override;

    private:
        CKQFilePath* owner();
    };

    void Reset(bool keepUserPath);
    // One part of the resolved path through the link table's splitter.
    HRESULT PartOfResolved(int (*part)(const wchar_t*, wchar_t**), wchar_t** out);
    HRESULT AccessTest(int mode);

    tagEKQFilePathType m_pathType = KQFILEPATH_RELATIVE;
    tagEKQFilePathType m_fileType = KQFILEPATH_UNKNOWN;
    wchar_t* m_userPath = nullptr;
    wchar_t* m_resolvedPath = nullptr;
    DWORD m_flags = 1;
    BYTE m_cookie = 0;

public:
    Persist m_persist;
};
