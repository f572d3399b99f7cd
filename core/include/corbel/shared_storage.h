// Where media lives: shared-storage volumes (Orlum, Tessra), network shares
// mounted on this machine, and the optional shared-storage access library.
//
// Volumes are told apart by the filesystem type of their mount ("vornfs" for
// Orlum, "vornfos" for Tessra). Each answer is kept per root folder, for the
// 100 roots asked about last.
#pragma once

#include <platform/hresult.h>
#include <platform/wintypes.h>

// A loader for one shared library, loaded on the first Load and freed on the
// last matching Unload.
class PDLL {
public:
    PDLL() = default;
    explicit PDLL(const char* name);
    virtual ~PDLL();
    PDLL(const PDLL&) = delete;
    PDLL& operator=(const PDLL&) = delete;

    // TRUE when the library is loaded; with `verbose`, a failure is printed.
    virtual BOOL Load(BOOL verbose);
    virtual void Unload();
    // Refused (FALSE) while the library is loaded.
    BOOL SetName(const char* name);
    const char* GetName() const { return m_name; }
    BOOL IsLoaded() const { return m_module != nullptr; }
    HMODULE GetModule() const { return m_module; }

private:
    HMODULE m_module = nullptr;
    char* m_name = nullptr;
    LONG m_loadCount = 0;
};

// The shared-storage access library. It is not installed on this platform,
// so its presence query answers 2 (missing).
class VornSharedStorageAccessDLL : public PDLL {
public:
    static constexpr const char* kLibraryName = "VornSharedStorageAccess.dll";
    VornSharedStorageAccessDLL();
    // 0 when the storage is present, 2 when the library or entry is missing.
    int IsTessraPresent();

private:
    using PresenceFn = int (*)();
    PresenceFn m_isPresent = nullptr;
    int m_isPresentLooked = 0; // 3456 once looked up
};

BOOL KQIsOrlumDrive(const wchar_t* path);
BOOL KQIsTessraDrive(const wchar_t* path);
BOOL KQIsSharedDrive(const wchar_t* path);
// The notification library is not installed here: the first call gives
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) with zeros, later calls S_OK with
// the zeros. E_INVALIDARG for a null output.
HRESULT KQOrlumGetVersion(ULONG* major, ULONG* minor, ULONG* build);
// E_NOINTERFACE (null output) unless the access library is loaded and
// reports the storage present; E_INVALIDARG for a null output.
HRESULT KQGetVornSharedStorageAccess(VornSharedStorageAccessDLL** access);
// Publishing a folder as a share is not supported here:
// HRESULT_FROM_WIN32(ERROR_INVALID_DRIVE) for a root folder,
// HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED) otherwise; nothing is published.
HRESULT KQSharePath(const wchar_t* folder, DWORD permissions, const wchar_t* remark, wchar_t* shareName,
                    UINT shareNameSize);
// S_OK with the network name ("\\server\share") of the mounted share that
// holds `path` (a local path under its mount point, or a path under its
// network name), S_FALSE when none does. `*size` in characters: too small
// (or a null buffer) gets the length + 1 and nothing is copied; otherwise the
// name is copied and `*size` set to its length. E_INVALIDARG for a null path
// or size, or a buffer with a size of 0.
HRESULT KQIsRemoteShareMounted(const wchar_t* path, wchar_t* buffer, LONG* size);

namespace corbel {
// Forgets every kept drive answer.
void ResetSharedDriveCache();
} // namespace corbel
