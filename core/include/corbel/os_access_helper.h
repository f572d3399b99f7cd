// Where the application keeps its system data, presets, scripts, preferences,
// command maps and temporary files.
//
// The process-wide helper computes each folder once and keeps it. Folders use
// '\' only. Two layouts exist:
//  - per-user and shared data (CWinVistaAccessHelper, the one this platform
//    uses): per-user data in LOCALAPPDATA, else XDG_DATA_HOME, else
//    <home>\.local\share; shared data in PUBLIC, else the first absolute
//    folder of XDG_DATA_DIRS ("/usr/local/share" when that is unset or empty;
//    none when it is set but holds no absolute folder); each below the
//    version sub-path "Vorn\KQ_v<major>.<minor>";
//  - everything beside the application (CWinXPAccessHelper): shared data is
//    the application folder, per-user data in APPDATA, else XDG_CONFIG_HOME,
//    else <home>\.config, below the version sub-path.
// The home folder is USERPROFILE when set, else HOME, else the account's.
#pragma once

#include <platform/com.h>

#include <mutex>
#include <string>

class COSAccessHelper {
public:
    virtual ~COSAccessHelper() = default;

    // The folder of the corbel library.
    virtual HRESULT GetApplicationPath(std::wstring& path);
    // Subfolders of the shared data root.
    virtual HRESULT GetKQSystemPath(std::wstring& path);   // "KQSystem"
    virtual HRESULT GetScriptsPath(std::wstring& path);    // "Scripts"
    // "KQPresets": a missing folder is still returned, once with S_FALSE after telling the user.
    virtual HRESULT GetKQPresetsPath(std::wstring& path);
    virtual HRESULT GetSPDLPath(std::wstring& path);       // "spdl"
    virtual HRESULT GetEDMPath(std::wstring& path);        // "Edm"
    // Registered root locations "ArchivesRoot", "MainRoot", "ScriptsRoot": S_FALSE when not registered.
    virtual HRESULT GetArchivesPath(std::wstring& path);
    virtual HRESULT GetMainProjectsPath(std::wstring& path);
    virtual HRESULT GetKQScriptsPath(std::wstring& path);
    virtual HRESULT GetUserDataPath(std::wstring& path) = 0;
    virtual HRESULT GetCommonDataPath(std::wstring& path) = 0;
    virtual HRESULT GetCommonPreferencesPath(std::wstring& path) = 0;
    virtual HRESULT GetUserPreferencesPath(std::wstring& path) = 0;
    virtual HRESULT GetCommandMapsPath(std::wstring& path, BOOL common) = 0;

    HRESULT GetRootLocationFromRegistry(std::wstring& path, const wchar_t* valueName);

protected:
    virtual HRESULT GetUserRoot(std::wstring& path);
    virtual std::wstring GetAppVersionSubPath();

    // Runs `compute` into `cache` unless it already holds a folder; a failure caches nothing.
    template <typename Fn>
    HRESULT Cached(std::wstring& cache, std::wstring& path, Fn compute);
    HRESULT CommonSubfolder(std::wstring& cache, const wchar_t* name, std::wstring& path);
    // The per-user data root: `variable` when set, else `xdgVariable`, else
    // `homeFolder` below the home folder; the version sub-path below it.
    HRESULT UserDataBelow(const char* variable, const char* xdgVariable, const wchar_t* homeFolder,
                          std::wstring& path);

    std::recursive_mutex m_lock;
    std::wstring m_applicationPath;
    std::wstring m_commonDataRoot;
    std::wstring m_mainProjectsRoot;
    std::wstring m_archivesRoot;
    std::wstring m_kqScriptsRoot;
    std::wstring m_commonPreferences;
    std::wstring m_userPreferences;
    std::wstring m_kqSystemPath;
    std::wstring m_scriptsPath;
    std::wstring m_kqPresetsPath;
    std::wstring m_spdlPath;
    std::wstring m_edmPath;
    std::wstring m_userDataRoot;
    std::wstring m_appVersionSubPath;
};

class CWinVistaAccessHelper : public COSAccessHelper {
public:
    HRESULT GetUserDataPath(std::wstring& path) override;
    HRESULT GetCommonDataPath(std::wstring& path) override;
    HRESULT GetCommonPreferencesPath(std::wstring& path) override;
    HRESULT GetUserPreferencesPath(std::wstring& path) override;
    HRESULT GetCommandMapsPath(std::wstring& path, BOOL common) override;

private:
    std::wstring m_commonCommandMaps;
    std::wstring m_userCommandMaps;
};

class CWinXPAccessHelper : public COSAccessHelper {
public:
    HRESULT GetUserDataPath(std::wstring& path) override;
    HRESULT GetCommonDataPath(std::wstring& path) override;
    HRESULT GetCommonPreferencesPath(std::wstring& path) override;
    HRESULT GetUserPreferencesPath(std::wstring& path) override;
    HRESULT GetCommandMapsPath(std::wstring& path, BOOL common) override;

private:
    std::wstring m_commandMaps;
};

class COSAccessCreator {
public:
    // The process-wide helper of the running system (never freed by callers).
    static COSAccessHelper* Create();
};

// The process-wide helper; null only when none could be made. Always S_OK
// (E_POINTER for a null output).
HRESULT KQGetOSAccessHelper(COSAccessHelper** helper);

// Root functions: `buffer` of `size` characters is emptied first; E_POINTER
// for a null buffer or no helper, E_INVALIDARG for size 0; the folder is
// copied only when shorter than `size`, else E_FAIL. A folder the helper
// cannot give returns its failure (E_FAIL for the system root).
HRESULT KQIOGetSystemRoot(wchar_t* buffer, UINT size);
HRESULT KQIOGetCommonRoot(wchar_t* buffer, UINT size); // the presets folder
HRESULT KQIOGetMainRoot(wchar_t* buffer, UINT size);
HRESULT KQIOGetArchivesRoot(wchar_t* buffer, UINT size);
HRESULT KQIOGetScriptsRoot(wchar_t* buffer, UINT size);
// The per-user folder (common 0) is created first; S_FALSE when the folder does not exist.
HRESULT KQIOGetCommandMapsRoot(wchar_t* buffer, UINT size, BOOL common);
// System root\DataManagement, created when missing.
HRESULT KQIOGetDataManagementRoot(wchar_t* buffer, UINT size);
// System root\XGConformPresets, which must exist (else STG_E_PATHNOTFOUND).
HRESULT KQGetXGConformRoot(wchar_t* buffer, UINT size);
// Per-user data root\temp, created when missing. The buffer is left empty
// when the folder cannot be had or does not fit (a file of that name is never
// removed).
void KQGetTempRoot(wchar_t* buffer, UINT size);
// The render-processor root: "\\<server>\kq_renderer" for a server, else system root\renderer.
HRESULT KQIOGetRPRoot(const wchar_t* server, wchar_t* buffer, UINT size);
// The render-processor root\inbox.
HRESULT KQIOGetRPInbox(const wchar_t* server, wchar_t* buffer, UINT size);
// Asked of the desktop host; its failure when there is none.
HRESULT KQIOGetUserPreferences(wchar_t* buffer, UINT size);

// corbel's folder\Help\<file> into a buffer of MAX_PATH characters;
// HRESULT_FROM_WIN32(ERROR_MORE_DATA) when it does not fit.
HRESULT KQGetHelpPath(wchar_t* buffer, const wchar_t* helpFile);
// Opens a help file: a ".chm" file (exactly that extension) with the system's
// viewer (S_OK once started); any other help engine is not available here
// (E_UNEXPECTED).
HRESULT KQDisplayHelp(HWND window, const wchar_t* helpFile, UINT command, DWORD context);
// Opens "kq.chm" of corbel's help folder.
HRESULT KQDisplayHelp(HWND window, DWORD context, UINT command);
