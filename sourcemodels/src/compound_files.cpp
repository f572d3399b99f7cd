// Opening, saving, compacting and backing up the server's document files.
#include <ovt/compound_files.h>

#include <corbel/critical_section.h>
#include <corbel/file_operations.h>
#include <corbel/storage_helpers.h>

#include <platform/debug_output.h>
#include <platform/file.h>
#include <platform/inproc.h>
#include <platform/storage.h>
#include <platform/text.h>
#include <platform/thread.h>

#include <ovt/cfx.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace {

// Held by open-or-create, save and backup for their whole work. Recursive:
// a document's own Save may back itself up.
std::recursive_mutex& StorageLock()
{
    // Built on the first call, and the language makes that thread-safe, so the lock is ready even
    // if another static's initialiser comes here first.
    static std::recursive_mutex lock;
    return lock;
}

// Null selects KQCheckDiskSpace. It is atomic because OvtSetDiskSpaceCheck stores it without
// taking StorageLock, possibly while another thread is saving.
std::atomic<OvtDiskSpaceCheck> g_diskSpaceCheck{nullptr};

HRESULT CheckDiskSpace(const wchar_t* path)
{
    // Read once into a local: with two loads, a concurrent reset to null could fall between the
    // test and the call.
    OvtDiskSpaceCheck check = g_diskSpaceCheck.load();
    return check ? check(path, TRUE, OVT_DOCUMENT_SPACE_RESERVE)
                 : KQCheckDiskSpace(path, TRUE, OVT_DOCUMENT_SPACE_RESERVE);
}

constexpr LONG kShellCreated = 0x2;
constexpr LONG kShellUpdated = 0x2000;

// True for a folder as well as a file. Whatever keeps the attributes from being read counts as
// absence.
bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The marker lies beside the document: "a.doc" gives "a.doc.ToCmprs". Setting and testing the flag
// both build the name here, so they cannot drift apart.
std::wstring FlagName(const wchar_t* path)
{
    return std::wstring(path) + L".ToCmprs";
}

// Saves through IPersistFile, holding the object's own section when it has one.
HRESULT SaveLocked(IUnknown* object, IPersistFile* file, const wchar_t* path, BOOL remember)
{
    // The section is optional. An object that does not offer the interface leaves this null, and
    // both the locking and the unlocking below are skipped.
    IKQCriticalSection* section = nullptr;
    if (FAILED(object->QueryInterface(IID_IKQCriticalSection, reinterpret_cast<void**>(&section))))
        section = nullptr;
    if (section)
        section->LockSection();
    // SaveCompleted follows only a successful Save, and both run inside the section, so no thread
    // that honours the section sees the object between the two.
    HRESULT hr = file->Save(path, remember);
    if (SUCCEEDED(hr))
        hr = file->SaveCompleted(path);
    if (section) {
        section->UnlockSection();
        section->Release();
    }
    return hr;
}

// Owns a name the COM task allocator made.
struct TaskName {
    LPOLESTR text = nullptr;
    // CoTaskMemFree accepts null, so an owner whose text was never filled needs no test.
    ~TaskName() { CoTaskMemFree(text); }
};

struct BackupNames {
    std::wstring folder;
    std::wstring base;
    std::wstring extension;
    // Number 0 is the newest copy and higher numbers are older. With base "Show" and extension
    // ".doc", Generation(2) names "Show_Bak2.doc" in the backup folder.
    std::wstring Generation(int n) const
    {
        return platform::JoinPath(folder, base + L"_Bak" + std::to_wstring(n) + extension);
    }
};

bool SplitBackupNames(const wchar_t* path, BackupNames& names)
{
    wchar_t drive[_MAX_DRIVE];
    wchar_t dir[_MAX_DIR];
    wchar_t base[_MAX_FNAME];
    wchar_t extension[_MAX_EXT];
    if (_wsplitpath_s(path, drive, _MAX_DRIVE, dir, _MAX_DIR, base, _MAX_FNAME, extension, _MAX_EXT) != 0)
        return false;
    // The split directory keeps its trailing separator and the extension its dot, so the parts
    // join without adding either: "/data/Show.doc" gives the folder "/data/backup".
    names.folder = std::wstring(drive) + dir + L"backup";
    names.base = base;
    names.extension = extension;
    return true;
}

// Gives a zero time when the document is missing or cannot be opened. BackupLocked relies on this:
// a zero time differs from a real one, so a missing generation 0 leads to a new copy.
FILETIME ModificationTime(const std::wstring& path)
{
    FILETIME time{};
    IStorage* root = nullptr;
    if (SUCCEEDED(KQGetRootStorageForRead(path.c_str(), &root))) {
        STATSTG stat{};
        if (SUCCEEDED(root->Stat(&stat, STATFLAG_NONAME)))
            time = stat.mtime;
        root->Release();
    }
    return time;
}

// Copies a document with its modification time, which tells later backups
// whether it changed; the copy takes its name only when whole.
bool CopyKeepingTime(const wchar_t* source, const std::wstring& target)
{
    std::string from;
    DWORD error = 0;
    struct stat copied {};
    if (!platform::ToNativePath(source, from, error) || ::stat(from.c_str(), &copied) != 0)
        return false;
    // The copy is made by this program, with the permissions of the document it copies.
    platform::WholeFileWriter out(target, static_cast<int>(copied.st_mode & 07777));
    if (!out.CopyFrom(from))
        return false;
    // The access time is left alone and the modification time is the source's. It is set through
    // the descriptor before Commit, so the copy does not appear under its final name with a wrong
    // time.
    const struct timespec times[2] = {{0, UTIME_OMIT}, copied.st_mtim};
    return ::futimens(out.Descriptor(), times) == 0 && out.Commit();
}

// The caller must hold StorageLock and pass a path or a persistFile. S_FALSE means no backup could
// be made; S_OK with backedUp still FALSE means generation 0 already matches the document.
HRESULT BackupLocked(const wchar_t* path, IPersistFile* persistFile, BOOL* backedUp)
{
    TaskName current;
    if (!path) {
        if (FAILED(persistFile->GetCurFile(&current.text)) || !current.text)
            return S_FALSE;
        path = current.text;
    }
    BackupNames names;
    if (!SplitBackupNames(path, names))
        return S_FALSE;

    // A plain file under the folder's name may be someone's data: it is never
    // deleted, and there is then no backup.
    const DWORD folder = GetFileAttributesW(names.folder.c_str());
    if (folder == INVALID_FILE_ATTRIBUTES) {
        if (!platform::MakeFolder(names.folder))
            return S_FALSE;
    } else if (!(folder & FILE_ATTRIBUTE_DIRECTORY) || (folder & FILE_ATTRIBUTE_READONLY)) {
        return S_FALSE;
    }

    IStorage* document = nullptr;
    if (FAILED(KQGetRootStorageForRead(path, &document)))
        return S_FALSE;
    STATSTG stat{};
    const HRESULT statResult = document->Stat(&stat, STATFLAG_NONAME);
    // Only the time was wanted. The storage is closed before the document is copied as a plain
    // file.
    document->Release();
    if (FAILED(statResult))
        return S_FALSE;
    const FILETIME newest = ModificationTime(names.Generation(0));
    // Tests for equality, not for newer: a document put back to an older state also counts as
    // changed and is backed up.
    if (CompareFileTime(&stat.mtime, &newest) == 0)
        return S_OK;

    DeleteFileW(names.Generation(6).c_str());
    // Counts down so that each name is vacated before the next younger copy moves in: 5 goes to 6,
    // then 4 to 5, down to 0 to 1, leaving 0 free. Counting up would push generation 0 over all
    // the others. A rename that fails, as for a generation not yet made, is passed over.
    for (int n = 6; n >= 1; --n)
        platform::RenameEntry(names.Generation(n - 1), names.Generation(n), true);
    if (!CopyKeepingTime(path, names.Generation(0)))
        return S_FALSE;
    *backedUp = TRUE;
    return S_OK;
}

} // namespace

// Null restores the default check. A save already past its own load of the pointer finishes with
// the old check, which must therefore stay callable.
void OvtSetDiskSpaceCheck(OvtDiskSpaceCheck check)
{
    g_diskSpaceCheck.store(check);
}

// S_OK means an existing document was loaded, S_FALSE that a new one was made; both are successes.
// The mode matters only for loading, where 0 becomes exclusive read and write.
HRESULT KQOpenOrCreateCompoundFile(const wchar_t* path, DWORD mode, CLSID classId, IID iid, void** out)
{
    if (!path || !out)
        return E_INVALIDARG;
    *out = nullptr;
    if (mode == 0)
        mode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    // Taken before the existence test, so two threads asking for the same missing path cannot both
    // find it absent and both create it.
    std::lock_guard<std::recursive_mutex> lock(StorageLock());

    IPersistFile* file = nullptr;
    bool created = false;
    HRESULT hr;
    if (!Exists(path)) {
        hr = CheckDiskSpace(path);
        if (FAILED(hr))
            return hr;
        hr = CfxCreateInstance(classId, nullptr, IID_IPersistFile, reinterpret_cast<void**>(&file));
        if (FAILED(hr))
            return hr;
        // The new object is written out at once, with remember TRUE so that path becomes its
        // current file; the document thus exists on disk before the caller gets it.
        hr = SaveLocked(file, file, path, TRUE);
        created = true;
    } else {
        hr = CfxCreateInstance(classId, nullptr, IID_IPersistFile, reinterpret_cast<void**>(&file));
        if (FAILED(hr))
            return hr;
        hr = file->Load(path, mode);
    }
    if (SUCCEEDED(hr))
        hr = file->QueryInterface(iid, out);
    // On success the caller's interface holds its own reference. On failure this gives up the
    // reference taken at creation.
    file->Release();
    if (FAILED(hr))
        return hr;
    if (created) {
        KQShellNotify(kShellCreated, path, FALSE);
        return S_FALSE;
    }
    return S_OK;
}

HRESULT KQSaveCompoundFile(IUnknown* object, const wchar_t* path, BOOL remember)
{
    if (!object)
        return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> lock(StorageLock());
    IPersistFile* file = nullptr;
    HRESULT hr = object->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (FAILED(hr))
        return hr;
    // A private copy of the name, needed even when path is null, because the space check and the
    // notification must be told which file is meant.
    TaskName target;
    if (path) {
        // Counts the terminator and scales by the character size: for "ab" with 4-byte characters
        // this is (2 + 1) * 4 = 12 bytes.
        const std::size_t bytes = (std::wcslen(path) + 1) * sizeof(wchar_t);
        target.text = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        if (!target.text)
            hr = E_OUTOFMEMORY;
        else
            std::memcpy(target.text, path, bytes);
    } else {
        hr = file->GetCurFile(&target.text);
        if (SUCCEEDED(hr) && !target.text)
            hr = E_FAIL;
    }
    if (SUCCEEDED(hr))
        hr = CheckDiskSpace(target.text);
    if (SUCCEEDED(hr)) {
        // Passes path rather than target.text: a null path asks IPersistFile to save to its
        // current file, which is not the same request as naming that file.
        hr = SaveLocked(object, file, path, remember);
        KQShellNotify(kShellUpdated, target.text, FALSE);
    }
    file->Release();
    return hr;
}

// Compacts by writing the document afresh: pending changes are saved, the object lets go of its
// storage, the old file is moved aside, and a full save under the old name replaces it. The old
// file is deleted only after that save succeeds.
HRESULT KQDefragCompoundFileObj(IUnknown* object, BOOL saveIfDirty, DWORD)
{
    if (!object)
        return E_POINTER;
    IPersistFile* file = nullptr;
    IPersistStorage* storage = nullptr;
    // The results need no check here: the pointers are tested together below, and the local struct
    // releases whichever was obtained on every return.
    object->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    object->QueryInterface(IID_IPersistStorage, reinterpret_cast<void**>(&storage));
    struct Release {
        IUnknown* a;
        IUnknown* b;
        ~Release()
        {
            if (a)
                a->Release();
            if (b)
                b->Release();
        }
    } release{file, storage};
    if (!file || !storage)
        return E_FAIL;

    // IsDirty gives S_OK for unsaved changes and S_FALSE for none, so SUCCEEDED would not tell
    // them apart.
    if (file->IsDirty() == S_OK) {
        if (!saveIfDirty)
            return E_FAIL;
        HRESULT hr = KQSaveCompoundFile(object, nullptr, FALSE);
        if (FAILED(hr))
            return hr;
    }
    // The object must release its hold on the file before the file is renamed under it.
    HRESULT hr = storage->HandsOffStorage();
    if (FAILED(hr))
        return hr;
    TaskName name;
    hr = file->GetCurFile(&name.text);
    if (FAILED(hr))
        return hr;
    if (!name.text)
        return E_FAIL;
    // The suffix goes after the extension, giving "a.doc_Bak", which cannot be confused with a
    // backup generation such as "a_Bak0.doc".
    const std::wstring kept = std::wstring(name.text) + L"_Bak";
    // The system error goes into the low word of a storage-facility HRESULT: access denied, 5,
    // becomes 0x80030005, which is STG_E_ACCESSDENIED.
    if (!platform::RenameEntry(name.text, kept, false))
        return static_cast<HRESULT>(0x80030000u | (GetLastError() & 0xFFFFu));

    hr = KQSaveCompoundFile(object, name.text, TRUE);
    if (SUCCEEDED(hr)) {
        DeleteFileW(kept.c_str());
        // Called to remove the marker, now that the compaction it asked for is done; whether there
        // was one does not matter.
        KQIsFileFlaggedForCompression(name.text, TRUE);
    } else if (!platform::RenameEntry(kept, name.text, true)) {
        // The document now lives only under the "_Bak" name, where opening
        // recovers it from: say so rather than leave it unnoticed.
        const std::string line = "compaction failed and the document could not be renamed back; it is kept as " +
                                 platform::ToUtf8(kept) + "\n";
        OutputDebugStringA(line.c_str());
    }
    return hr;
}

// A given path wins; persistFile is asked for its current file only when path is null. backedUp is
// cleared first, so TRUE can come only from a copy made by this call.
HRESULT KQBackupFile(const wchar_t* path, IPersistFile* persistFile, BOOL* backedUp)
{
    if (!path && !persistFile)
        return E_FAIL;
    if (!backedUp)
        return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> lock(StorageLock());
    *backedUp = FALSE;
    return BackupLocked(path, persistFile, backedUp);
}

HRESULT KQFlagFileForCompression(const wchar_t* path)
{
    if (!path)
        return E_POINTER;
    // The flag is an empty file of this program's own making: whatever was laid under its
    // name is replaced, never opened.
    return platform::WriteWholeFile(FlagName(path), std::string_view()) ? S_OK : E_FAIL;
}

// S_OK means flagged and S_FALSE not flagged. Both pass SUCCEEDED, so callers must compare with
// S_OK.
HRESULT KQIsFileFlaggedForCompression(const wchar_t* path, BOOL remove)
{
    if (!path)
        return E_POINTER;
    const std::wstring flag = FlagName(path);
    const DWORD attributes = GetFileAttributesW(flag.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return S_FALSE;
    if (remove) {
        // DeleteFileW refuses a read-only file, so that attribute is cleared first.
        if (attributes & FILE_ATTRIBUTE_READONLY)
            SetFileAttributesW(flag.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
        DeleteFileW(flag.c_str());
    }
    return S_OK;
}
