// Opening documents with recovery from their rolling backups.
#include <ovt/document_recovery.h>

#include <ovt/cfx.h>
#include <ovt/compound_files.h>

#include <corbel/file_operations.h>
#include <corbel/message_box.h>
#include <corbel/os_access_helper.h>

#include <platform/file.h>
#include <platform/storage.h>

#include <string>

namespace {

// Built like the codes from MoveFailure: the low word 0x70 is 112, the Win32 value of
// ERROR_DISK_FULL, under the storage prefix 0x8003.
constexpr HRESULT kDiskFull = static_cast<HRESULT>(0x80030070);

// The texts of the recovery message.
constexpr wchar_t kMissingRestored[] =
    L"One or more system files in this project appeared to be missing and were replaced by backups.";
constexpr wchar_t kMissingOrDamagedRestored[] = L"One or more system files in this project appeared to be missing or "
                                                L"damaged and were replaced by backups.";
constexpr wchar_t kMissingUnrepairable[] =
    L"One or more system files in this project appear to be missing and cannot be repaired.";
constexpr wchar_t kMissingOrDamagedUnrepairable[] =
    L"One or more system files in this project appear to be missing or damaged and cannot be repaired.";
constexpr wchar_t kDamagedRestored[] =
    L"One or more system files in this project appeared to be damaged and were replaced by backups.";
constexpr wchar_t kRestoreArchive[] =
    L"Please restore an archived version of this project or contact customer support for assistance.";
constexpr wchar_t kMovedTo[] = L"The damaged files were moved to %1.";

// What recovery has found and done so far; TellUser picks its text from it. Either damaged or
// missing is set before a file is touched, the other flags as the work goes on.
struct Outcome {
    bool damaged = false;
    bool missing = false;
    bool restored = false;
    bool moved = false;
    // Falls with the first backup seen on disk, even if that backup then cannot be copied or
    // loaded.
    bool noBackupFound = true;
};

bool PathExists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Backup n of the document base + extension in `backupFolder`.
std::wstring BackupPath(const std::wstring& backupFolder, const wchar_t* base, int n, const wchar_t* extension)
{
    // Base "Reel", n 2 and extension ".doc" give "Reel_Bak2.doc"; the extension brings its own
    // dot.
    return platform::JoinPath(backupFolder, std::wstring(base) + L"_Bak" + std::to_wstring(n) + extension);
}

// Turns the last system error into a storage failure, so it must run before another call changes
// that error. Error 5, access denied, becomes 0x80030005, which is STG_E_ACCESSDENIED.
HRESULT MoveFailure()
{
    return static_cast<HRESULT>(0x80030000u | (GetLastError() & 0xFFFFu));
}

// Moves a damaged file into the damaged folder under `name`, replacing an
// older file of that name.
HRESULT MoveAside(const std::wstring& file, const std::wstring& damagedFolder, const std::wstring& name)
{
    if (!PathExists(damagedFolder)) {
        const HRESULT hr = KQCreateDirectories(damagedFolder.c_str(), FALSE);
        if (FAILED(hr))
            return hr;
    }
    const std::wstring target = platform::JoinPath(damagedFolder, name);
    return platform::RenameEntry(file, target, true) ? S_OK : MoveFailure();
}

// Loads the file with an object of its class.
HRESULT LoadFile(const wchar_t* path, DWORD mode, IPersistFile** out, bool& creationFailed)
{
    creationFailed = false;
    CLSID classId{};
    HRESULT hr = GetClassFile(path, &classId);
    if (FAILED(hr))
        return hr;
    IPersistFile* file = nullptr;
    // creationFailed tells the caller that the object could not be made, which says nothing about
    // the file. Without it, a class that cannot be created would look like damage and the document
    // would be moved away.
    hr = CfxCreateInstance(classId, nullptr, IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (FAILED(hr)) {
        creationFailed = true;
        return hr;
    }
    hr = file->Load(path, mode);
    if (FAILED(hr)) {
        file->Release();
        return hr;
    }
    *out = file;
    return hr;
}

// With missing, restored and moved all set, the document was gone and at least one backup failed
// to load before another took its place, hence the text that names both missing and damaged files.
void TellUser(const Outcome& o, const std::wstring& damagedFolder)
{
    std::wstring moved = kMovedTo;
    moved.replace(moved.find(L"%1"), 2, damagedFolder);
    std::wstring text;
    if (o.missing) {
        if (o.restored)
            text = o.moved ? std::wstring(kMissingOrDamagedRestored) + L" " + moved : std::wstring(kMissingRestored);
        else if (o.noBackupFound)
            text = std::wstring(kMissingUnrepairable) + L" " + kRestoreArchive;
        else
            text =
                std::wstring(kMissingOrDamagedUnrepairable) + L" " + kRestoreArchive + (o.moved ? L" " + moved : L"");
    } else if (o.restored) {
        text = std::wstring(kDamagedRestored) + (o.moved ? L" " + moved : L"");
    } else {
        text = std::wstring(kMissingOrDamagedUnrepairable) + L" " + kRestoreArchive + (o.moved ? L" " + moved : L"");
    }
    KQMessageBox(text.c_str(), KQGetErrorMessageBoxIcon());
}

} // namespace

bool OvtDocumentOrBackupExists(const wchar_t* path)
{
    if (!path)
        return false;
    if (PathExists(path))
        return true;
    wchar_t drive[_MAX_DRIVE];
    wchar_t dir[_MAX_DIR];
    wchar_t base[_MAX_FNAME];
    wchar_t extension[_MAX_EXT];
    if (_wsplitpath_s(path, drive, _MAX_DRIVE, dir, _MAX_DIR, base, _MAX_FNAME, extension, _MAX_EXT) != 0)
        return false;
    // The folder and the seven names, _Bak0 to _Bak6, match those in OvtOpenDocumentWithRecovery,
    // so the two loops must change together. A hit means that a backup exists, not that it loads.
    for (int n = 0; n <= 6; ++n)
        if (PathExists(BackupPath(std::wstring(drive) + dir + L"backup", base, n, extension)))
            return true;
    return false;
}

// Picks out failures that come from the moment and not from the content: another holder, too many
// open files, short memory. Recovery must not start on these, or it would move a good document
// aside. S_OK also answers true.
bool OvtIsTransientOpenFailure(HRESULT hr)
{
    return hr == S_OK || hr == STG_E_ACCESSDENIED || hr == STG_E_SHAREVIOLATION || hr == STG_E_LOCKVIOLATION ||
           hr == STG_E_TOOMANYOPENFILES || hr == STG_E_INSUFFICIENTMEMORY || hr == E_OUTOFMEMORY;
}

// Loads the document and, if that fails for a lasting reason, moves a damaged file aside and
// copies the backups into its place one by one until one loads. On S_OK *out holds a loaded object
// that the caller must release; on failure after the argument check it is null. The user sees a
// message only once recovery has begun.
HRESULT OvtOpenDocumentWithRecovery(const wchar_t* path, DWORD mode, IPersistFile** out)
{
    if (!path || !out)
        return E_INVALIDARG;
    *out = nullptr;
    Outcome o;
    const std::wstring document(path);

    bool creationFailed = false;
    HRESULT result = LoadFile(path, mode, out, creationFailed);
    if (SUCCEEDED(result)) {
        // Backed up only now: a backup is always a generation that loaded.
        BOOL copied = FALSE;
        KQBackupFile(path, nullptr, &copied);
        return S_OK;
    }
    if (creationFailed || OvtIsTransientOpenFailure(result))
        return result;
    // A file that is there but cannot be read as a document is damaged, also
    // when its class cannot be read: it is moved aside, never copied over.
    if (!PathExists(document))
        o.missing = true;
    else
        o.damaged = true;

    wchar_t drive[_MAX_DRIVE];
    wchar_t dir[_MAX_DIR];
    wchar_t base[_MAX_FNAME];
    wchar_t extension[_MAX_EXT];
    if (_wsplitpath_s(path, drive, _MAX_DRIVE, dir, _MAX_DIR, base, _MAX_FNAME, extension, _MAX_EXT) != 0)
        return result;
    // dir keeps its trailing separator, so the folder names can be appended directly. A path
    // without a folder gives plain "backup" and "damaged", relative to the current folder.
    const std::wstring folder = std::wstring(drive) + dir;
    const std::wstring backupFolder = folder + L"backup";
    const std::wstring damagedFolder = folder + L"damaged";

    if (o.damaged) {
        const HRESULT hr = MoveAside(document, damagedFolder, std::wstring(base) + extension);
        if (FAILED(hr)) {
            // The damaged file stays where it is: it may be all there is.
            TellUser(o, damagedFolder);
            return hr;
        }
        o.moved = true;
    }

    if (PathExists(backupFolder)) {
        for (int n = 0; n <= 6; ++n) {
            const std::wstring backup = BackupPath(backupFolder, base, n, extension);
            // Cuts off the folder and one separator to leave the bare file name, so backupFolder
            // must not end in a separator itself.
            const std::wstring name = backup.substr(backupFolder.size() + 1);
            if (!PathExists(backup))
                continue;
            o.noBackupFound = false;
            // The backup stays: a copy of it takes the document's place.
            const int copied = KQCopyFileOp(backup.c_str(), path, FOF_SILENT | FOF_NOCONFIRMATION);
            if (copied == static_cast<int>(ERROR_DISK_FULL)) {
                result = kDiskFull;
                break;
            }
            if (copied != 0)
                continue;
            result = LoadFile(path, mode, out, creationFailed);
            if (creationFailed)
                break;
            // A transient failure ends the loop with the copy left in place: it does not show that
            // the backup is bad, so the backup is not moved aside. Only a real load counts as
            // restored.
            if (OvtIsTransientOpenFailure(result) || SUCCEEDED(result)) {
                o.restored = SUCCEEDED(result);
                break;
            }
            if (SUCCEEDED(MoveAside(backup, damagedFolder, name + extension)))
                o.moved = true;
            // The copy that did not load is removed before the next backup is tried; if it cannot
            // be removed, the loop ends.
            if (!DeleteFileW(path)) {
                result = E_FAIL;
                break;
            }
        }
    }

    if (!o.damaged && !o.missing)
        return result;
    TellUser(o, damagedFolder);
    if (o.restored)
        return S_OK;
    return FAILED(result) ? result : E_FAIL;
}
