#include "corbel/file_operations.h"

#include "corbel/file_paths.h"
#include "corbel/message_box.h"
#include "corbel/running_mode.h"
#include "path_text.h"
#include "registry_lookups.h"
#include "text_format.h"

#include <platform/file.h>
#include <platform/text.h>

#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <vector>

using corbel::detail::CopyToBuffer;
using corbel::detail::CorbelString;
using corbel::detail::FormatText;

namespace {

HRESULT lastStorageError()
{
    const DWORD error = GetLastError();
    return STG_FROM_WIN32(error ? error : ERROR_INVALID_FUNCTION);
}

bool isNotFound(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

DWORD attributesAt(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

bool hasFolderBit(DWORD a) { return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY); }
bool hasLinkBit(DWORD a) { return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT); }

std::wstring childOf(const std::wstring& folder, const wchar_t* name)
{
    return platform::JoinPath(folder, name);
}

bool isDots(const wchar_t* name) { return !std::wcscmp(name, L".") || !std::wcscmp(name, L".."); }

// Lists a folder entry by entry, closing the listing at scope exit.
class FolderListing {
public:
    explicit FolderListing(const std::wstring& folder) : m_find(FindFirstFileW(childOf(folder, L"*").c_str(), &m_data))
    {
        m_error = m_find == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    }
    ~FolderListing()
    {
        if (m_find != INVALID_HANDLE_VALUE)
            FindClose(m_find);
    }
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    bool ok() const { return m_find != INVALID_HANDLE_VALUE; }
    DWORD error() const { return m_error; }
    // The current entry; next() moves on and tells whether there was one more.
    const WIN32_FIND_DATAW& entry() const { return m_data; }
    bool next()
    {
        if (FindNextFileW(m_find, &m_data))
            return true;
        m_error = GetLastError() == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : GetLastError();
        return false;
    }

private:
    WIN32_FIND_DATAW m_data{};
    HANDLE m_find;
    DWORD m_error;
};

HRESULT deleteTree(const std::wstring& folder)
{
    FolderListing list(folder);
    if (!list.ok())
        return isNotFound(list.error()) ? S_OK : STG_FROM_WIN32(list.error());
    do {
        const auto& e = list.entry();
        if (isDots(e.cFileName))
            continue;
        const std::wstring child = childOf(folder, e.cFileName);
        if (hasLinkBit(e.dwFileAttributes) || !(e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            // A link goes as a link: what it points to is outside this tree.
            if (!DeleteFileW(child.c_str()))
                return lastStorageError();
            KQShellNotify(SHCNE_DELETE, child.c_str(), TRUE);
            continue;
        }
        const HRESULT hr = deleteTree(child);
        if (FAILED(hr))
            return hr;
    } while (list.next());
    if (list.error() != ERROR_SUCCESS)
        return STG_FROM_WIN32(list.error());
    if (!RemoveDirectoryW(folder.c_str()))
        return lastStorageError();
    KQShellNotify(SHCNE_RMDIR, folder.c_str(), TRUE);
    return S_OK;
}

bool safeToDelete(const std::wstring& path)
{
    const DWORD a = attributesAt(path);
    if (a == INVALID_FILE_ATTRIBUTES)
        return false;
    if (hasLinkBit(a))
        return true; // removing a link leaves its target alone
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
        // Looked at, never opened for writing by its name.
        std::string native;
        DWORD error = ERROR_SUCCESS;
        bool writable = false;
        return platform::ToNativePath(path, native, error) && platform::CanWriteFileAt(native, writable) && writable;
    }
    FolderListing list(path);
    if (!list.ok())
        return false;
    do {
        const auto& e = list.entry();
        if (isDots(e.cFileName))
            continue;
        if ((e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !hasLinkBit(e.dwFileAttributes) &&
            (e.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
            return false;
        if (!safeToDelete(childOf(path, e.cFileName)))
            return false;
    } while (list.next());
    return list.error() == ERROR_SUCCESS;
}

} // namespace

// ---- folder chains ----------------------------------------------------------------

HRESULT KQCreateDirectories(const wchar_t* path, BOOL pathIsFile)
{
    if (!path)
        return E_POINTER;
    wchar_t full[MAX_PATH];
    if (!_wfullpath(full, path, MAX_PATH))
        return STG_FROM_WIN32(ERROR_BAD_PATHNAME);
    std::wstring target = full;
    if (!pathIsFile)
        target = childOf(target, L"dummy");

    // The folders to create are every prefix ending before a separator,
    // outermost first; the last component is the file (or "dummy").
    size_t start = 0;
    if (target.size() >= 2 && platform::IsPathSeparator(target[0]) && platform::IsPathSeparator(target[1])) {
        // A network path: its server and share already exist or cannot be made.
        int seen = 0;
        start = 2;
        while (start < target.size() && seen < 2) {
            if (platform::IsPathSeparator(target[start]))
                ++seen;
            ++start;
        }
    } else if (target.size() >= 2 && target[1] == L':') {
        start = 3;
    } else {
        start = 1;
    }
    const size_t last = platform::LastPathSeparator(target);
    if (last == std::wstring::npos || last < start)
        return S_OK;
    // Each missing folder is made within its parent's descriptor and entered from there, so
    // that a link laid under a name made here is never followed into another folder.
    std::vector<std::wstring> made;
    const BOOL whole = platform::MakeFolders(std::wstring_view(target).substr(0, last), &made);
    for (const std::wstring& folder : made)
        KQShellNotify(SHCNE_MKDIR, folder.c_str(), FALSE);
    return whole ? S_OK : lastStorageError();
}

// ---- deletion -------------------------------------------------------------------------

HRESULT KQRecursiveDelete(const wchar_t* folder)
{
    if (!folder)
        return E_POINTER;
    const std::wstring path = folder;
    const DWORD a = attributesAt(path);
    if (hasLinkBit(a)) {
        // The folder given is a link: only the link goes.
        if (!DeleteFileW(path.c_str()))
            return lastStorageError();
        KQShellNotify(SHCNE_DELETE, path.c_str(), TRUE);
        return S_OK;
    }
    return deleteTree(path);
}

BOOL KQTestSafeToDelete(const wchar_t* path) { return path && safeToDelete(path) ? TRUE : FALSE; }

HRESULT KQSafeRecursiveDelete(const wchar_t* folder)
{
    if (!KQTestSafeToDelete(folder))
        return E_FAIL;
    return KQRecursiveDelete(folder);
}

// ---- shell-style operations ------------------------------------------------------

namespace {

namespace fs = std::filesystem;

bool nativeOf(const wchar_t* path, fs::path& native, DWORD& error)
{
    std::string n;
    if (!platform::ToNativePath(path, n, error))
        return false;
    native = n;
    return true;
}

DWORD errorOf(const std::error_code& ec) { return ec ? Win32ErrorFromErrno(ec.value()) : ERROR_SUCCESS; }

// Copies a file, a link as a link, or a folder with all it holds, to `to`: every file a new one
// of this program's own, written whole and then given its name (over a file there only when
// `replace`), every folder made within its parent's descriptor; nothing laid under a name is
// written through.
void copyTree(const fs::path& from, const fs::path& to, bool replace, std::error_code& ec)
{
    const fs::file_status status = fs::symlink_status(from, ec);
    if (ec)
        return;
    if (fs::is_symlink(status)) {
        fs::copy_symlink(from, to, ec);
    } else if (fs::is_directory(status)) {
        if (!platform::MakeFolder(to.string()) && !(errno == EEXIST && fs::is_directory(fs::symlink_status(to, ec)))) {
            ec.assign(errno == EEXIST ? ENOTDIR : errno, std::generic_category());
            return;
        }
        for (fs::directory_iterator entry(from, ec), end; !ec && entry != end; entry.increment(ec))
            copyTree(entry->path(), to / entry->path().filename(), replace, ec);
    } else if (fs::is_regular_file(status)) {
        struct stat source {};
        if (::stat(from.c_str(), &source) != 0) {
            ec.assign(errno, std::generic_category());
            return;
        }
        platform::WholeFileWriter out(platform::FromNativePath(to.string()), static_cast<int>(source.st_mode & 07777));
        if (!out.CopyFrom(from.string()) || !(replace ? out.Commit() : out.CommitAsNew()))
            ec.assign(out.Failure() ? out.Failure() : errno, std::generic_category());
    } else {
        // A pipe, device or socket is no file to copy.
        ec = std::make_error_code(std::errc::not_supported);
    }
}

DWORD copyOne(const wchar_t* source, const wchar_t* destination)
{
    fs::path from, to;
    DWORD error = ERROR_SUCCESS;
    if (!nativeOf(source, from, error) || !nativeOf(destination, to, error))
        return error;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(from, ec)))
        return ERROR_FILE_NOT_FOUND;
    // Into an existing folder, under the source's own name.
    if (fs::is_directory(to, ec))
        to /= from.filename();
    copyTree(from, to, true, ec);
    return errorOf(ec);
}

DWORD moveOne(const wchar_t* source, const wchar_t* destination, bool intoFolder)
{
    fs::path from, to;
    DWORD error = ERROR_SUCCESS;
    if (!nativeOf(source, from, error) || !nativeOf(destination, to, error))
        return error;
    std::error_code ec;
    if (intoFolder && fs::is_directory(to, ec))
        to /= from.filename();
    if (!platform::RenameEntry(from.string(), to.string(), true))
        ec.assign(errno, std::generic_category());
    if (ec && ec.value() == EXDEV) {
        // Another volume: copy, then remove the source.
        ec.clear();
        copyTree(from, to, false, ec);
        if (!ec)
            fs::remove_all(from, ec);
    }
    return errorOf(ec);
}

} // namespace

int KQSHFileOperation(UINT operation, const wchar_t* const* paths, const wchar_t* destination, UINT count, WORD)
{
    if (operation == FO_DELETE && count == 1 && paths && paths[0] &&
        attributesAt(paths[0]) == INVALID_FILE_ATTRIBUTES)
        return 0;
    if (!paths || ((operation == FO_COPY || operation == FO_MOVE || operation == FO_RENAME) && !destination))
        return -1;
    if (operation < FO_MOVE || operation > FO_RENAME)
        return -1;
    for (UINT i = 0; i < count; ++i) {
        if (!paths[i] || std::wcslen(paths[i]) >= MAX_PATH)
            return -1;
        DWORD error = ERROR_SUCCESS;
        switch (operation) {
        case FO_DELETE: {
            const DWORD a = attributesAt(paths[i]);
            if (a == INVALID_FILE_ATTRIBUTES)
                error = ERROR_FILE_NOT_FOUND;
            else if (hasFolderBit(a) && !hasLinkBit(a))
                error = FAILED(KQRecursiveDelete(paths[i])) ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
            else if (!DeleteFileW(paths[i]))
                error = GetLastError();
            break;
        }
        case FO_COPY: error = copyOne(paths[i], destination); break;
        case FO_MOVE: error = moveOne(paths[i], destination, true); break;
        case FO_RENAME: error = moveOne(paths[i], destination, false); break;
        }
        if (error != ERROR_SUCCESS)
            return static_cast<int>(error);
    }
    return 0;
}

int KQRemoveFileOp(const wchar_t* const* paths, UINT count, WORD flags)
{
    return KQSHFileOperation(FO_DELETE, paths, nullptr, count, flags);
}

int KQCopyFileOp(const wchar_t* source, const wchar_t* destination, WORD flags)
{
    if (!source)
        return -1;
    const wchar_t* paths[] = {source};
    return KQSHFileOperation(FO_COPY, paths, destination, 1, flags);
}

void KQShellNotify(LONG, const wchar_t*, BOOL) {}

// ---- overwrite confirmation ----------------------------------------------------------

bool KQConfirmFileOverwrite(const wchar_t* path, const wchar_t* displayName, BOOL askWhenExists)
{
    if (!path)
        return false;
    const wchar_t* shown = displayName ? displayName : path;
    constexpr UINT kAsk = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;
    const DWORD a = attributesAt(path);
    const bool existed = a != INVALID_FILE_ATTRIBUTES;
    if (existed && (a & FILE_ATTRIBUTE_READONLY)) {
        if (KQMessageBox(FormatText(CorbelString(585).c_str(), shown).c_str(), kAsk) != IDYES)
            return false;
        if (!SetFileAttributesW(path, a & ~FILE_ATTRIBUTE_READONLY)) {
            KQMessageBox(CorbelString(586).c_str(), MB_ICONEXCLAMATION);
            return false;
        }
    } else if (existed && askWhenExists) {
        if (KQMessageBox(FormatText(CorbelString(587).c_str(), shown).c_str(), kAsk) != IDYES)
            return false;
    }
    // Tried without opening the file or making anything under its name.
    std::string native;
    DWORD error = ERROR_SUCCESS;
    bool writable = false;
    if (platform::ToNativePath(path, native, error) && platform::CanWriteFileAt(native, writable) && writable)
        return true;
    KQMessageBox(CorbelString(existed ? 588 : 586).c_str(), MB_ICONEXCLAMATION);
    return false;
}

// ---- free space and writability ---------------------------------------------------

namespace {

// The path without its last component (and the separator before it); empty
// when nothing is left.
bool dropLastComponent(std::wstring& path)
{
    while (!path.empty() && platform::IsPathSeparator(path.back()) && path.size() > 1)
        path.pop_back();
    const auto cut = path.find_last_of(platform::kPathSeparator);
    if (cut == std::wstring::npos) {
        path.clear();
        return false;
    }
    path.resize(cut == 0 ? 1 : cut);
    return true;
}

// The nearest existing folder of a path, or empty.
std::wstring nearestFolder(std::wstring path)
{
    for (;;) {
        if (path.empty())
            return path;
        if (corbel::detail::IsExistingFolder(path))
            return path;
        if (path.size() == 1 && platform::IsPathSeparator(path[0]))
            return std::wstring();
        if (!dropLastComponent(path))
            return path;
    }
}

} // namespace

HRESULT KQCheckDiskSpace(const wchar_t* path, BOOL showMessage, ULONG requiredBytes)
{
    if (!path)
        return E_POINTER;
    std::wstring root = corbel::NormalizePath(path, false);
    if (KQIsNetworkPath(root.c_str())) {
        root = nearestFolder(root);
        if (root.size() <= 2)
            return E_UNEXPECTED;
    } else {
        // This platform has no drives: the volume is that of the nearest existing folder.
        root = nearestFolder(root.empty() ? std::wstring(L".") : root);
        if (root.empty())
            root = std::wstring(1, platform::kPathSeparator);
    }
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(root.c_str(), &available, nullptr, nullptr))
        return lastStorageError();
    if (available.u.HighPart != 0 || available.u.LowPart >= requiredBytes)
        return S_OK;
    if (showMessage) {
        const std::wstring text =
            FormatText(CorbelString(561).c_str(), root.c_str(), static_cast<int>(requiredBytes >> 20));
        KQMessageBox(text.c_str(), CorbelString(544).c_str(), KQGetWarningMessageBoxIcon());
    }
    return STG_E_MEDIUMFULL;
}

HRESULT KQValidateWriteDestination(const wchar_t* path, ULONGLONG requiredBytes, BOOL* enoughSpace, BOOL* writable)
{
    if (!path || !enoughSpace || !writable)
        return E_POINTER;
    *enoughSpace = FALSE;
    *writable = FALSE;
    if (std::wcslen(path) > 259)
        return E_INVALIDARG;
    const std::wstring folder = nearestFolder(corbel::NormalizePath(path, false));
    if (folder.empty())
        return E_FAIL;

    ULARGE_INTEGER available{};
    if (GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr))
        *enoughSpace = available.QuadPart >= requiredBytes ? TRUE : FALSE;

    wchar_t probe[MAX_PATH];
    // The name reserved is a file made new there, which says the folder takes files; it is
    // removed at once, never opened again by its name.
    if (GetTempFileNameW(folder.c_str(), L"kq$", 0, probe) != 0) {
        *writable = TRUE;
        DeleteFileW(probe);
    } else if (GetLastError() == ERROR_DISK_FULL) {
        *enoughSpace = FALSE;
        *writable = TRUE;
    }
    return S_OK;
}

// ---- folder statistics ------------------------------------------------------------

namespace {

HRESULT countFolder(const std::wstring& folder, ULONG& files, ULONG& folders, ULONGLONG& bytes, bool recursive)
{
    const std::wstring pattern = FormatText(L"%s/%s", folder.c_str(), L"*");
    if (pattern.size() >= MAX_PATH)
        return E_FAIL;
    FolderListing list(folder);
    if (!list.ok())
        return E_FAIL;
    do {
        const auto& e = list.entry();
        if (isDots(e.cFileName))
            continue;
        const std::wstring child = FormatText(L"%s/%s", folder.c_str(), e.cFileName);
        if (child.size() >= MAX_PATH)
            continue;
        bytes += (static_cast<ULONGLONG>(e.nFileSizeHigh) << 32) | e.nFileSizeLow;
        if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ++folders;
            // Links are counted, never entered: they may lead out of the tree or round in a circle.
            if (recursive && !hasLinkBit(e.dwFileAttributes)) {
                const HRESULT hr = countFolder(child, files, folders, bytes, recursive);
                if (FAILED(hr))
                    return hr;
            }
        } else {
            ++files;
        }
    } while (list.next());
    return list.error() == ERROR_SUCCESS ? S_OK : E_FAIL;
}

} // namespace

HRESULT KQGetDirectoryStatistics(const wchar_t* folder, ULONG* files, ULONG* folders, ULONGLONG* bytes,
                                 BOOL recursive)
{
    if (!folder || !files || !folders || !bytes)
        return E_POINTER;
    const DWORD a = attributesAt(folder);
    if (a == INVALID_FILE_ATTRIBUTES)
        return lastStorageError();
    if (!(a & FILE_ATTRIBUTE_DIRECTORY))
        return E_INVALIDARG;
    *files = *folders = 0;
    *bytes = 0;
    return countFolder(folder, *files, *folders, *bytes, recursive != FALSE);
}

// ---- temporary folders ---------------------------------------------------------------

namespace {

// The root of the volume holding `path` (the mount point of its nearest
// existing folder), the stand-in for a drive here.
std::wstring volumeRootOf(const std::wstring& path)
{
    std::wstring folder = nearestFolder(corbel::NormalizePath(path, false));
    std::string native;
    DWORD error = 0;
    if (folder.empty() || !platform::ToNativePath(folder, native, error))
        return std::wstring();
    std::error_code ec;
    fs::path current = fs::absolute(native, ec);
    struct stat st{};
    if (ec || stat(current.c_str(), &st) != 0)
        return std::wstring();
    const dev_t device = st.st_dev;
    while (current.has_parent_path() && current.parent_path() != current) {
        struct stat up{};
        if (stat(current.parent_path().c_str(), &up) != 0 || up.st_dev != device)
            break;
        current = current.parent_path();
    }
    std::wstring root = platform::FromNativePath(current.string());
    while (root.size() > 1 && platform::IsPathSeparator(root.back()))
        root.pop_back();
    return root;
}

} // namespace

HRESULT KQGetTemporaryMediaFilesPathName(wchar_t* buffer, UINT size)
{
    if (!buffer || size == 0)
        return E_FAIL;
    *buffer = 0;
    std::wstring cache;
    if (corbel::detail::ReadVersionKeyString(L"Interactive Cache", L"FullFileName", cache) != S_OK || cache.empty())
        return E_FAIL;
    const std::wstring root = volumeRootOf(cache);
    if (root.empty())
        return E_FAIL;
    const std::wstring folder = platform::JoinPath(root, L"KQ Media Temporary Files");
    return CopyToBuffer(folder, buffer, size) ? S_OK : E_FAIL;
}

HRESULT KQGetTemporaryGraphicsFilesPathName(wchar_t* buffer, UINT size)
{
    if (!buffer || size == 0)
        return E_FAIL;
    std::vector<wchar_t> media(MAX_PATH);
    std::wstring folder;
    if (SUCCEEDED(KQGetTemporaryMediaFilesPathName(media.data(), MAX_PATH))) {
        folder = platform::JoinPath(media.data(), L"Graphics");
    } else {
        const char* temp = std::getenv("TEMP");
        if (!temp || !*temp)
            temp = std::getenv("TMP");
        if (!temp || !*temp)
            temp = std::getenv("TMPDIR");
        if (!temp || !*temp) {
            *buffer = 0;
            return E_FAIL;
        }
        folder = platform::JoinPath(platform::FromNativePath(temp), L"KQ Graphics Temporary Files");
    }
    *buffer = 0;
    return CopyToBuffer(folder, buffer, size) ? S_OK : E_FAIL;
}

// ---- abstract clip names --------------------------------------------------------------

namespace {

// A 32-bit stamp of the clock that differs from the one handed out last.
DWORD nextStamp()
{
    static std::mutex lock;
    static DWORD last = 0;
    std::lock_guard<std::mutex> hold(lock);
    for (;;) {
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        const DWORD stamp = (now.dwHighDateTime << 20) + now.dwLowDateTime;
        if (stamp != last) {
            last = stamp;
            return stamp;
        }
    }
}

const wchar_t* kindWord(ULONG kind)
{
    switch (kind) {
    case KQ_ABSTRACT_VIDEO: return L"Vid";
    case KQ_ABSTRACT_AUDIO: return L"Aud";
    case KQ_ABSTRACT_3D: return L"3d";
    case KQ_ABSTRACT_MIDI: return L"Mid";
    case KQ_ABSTRACT_TEXT: return L"Txt";
    default: return L"Unk";
    }
}

} // namespace

HRESULT KQGenerateAbstractClipName(ULONG kind, BOOL projectRelative, BOOL clip, wchar_t* buffer, UINT size)
{
    if (!buffer || size < (projectRelative ? 104u : 24u))
        return E_INVALIDARG;
    std::wstring prefix;
    if (projectRelative) {
        const HRESULT hr = corbel::detail::CurrentProjectIdentifier(KQRunningInServerMode() != FALSE, prefix);
        if (FAILED(hr))
            return hr;
        prefix += platform::kPathSeparator;
    }
    const std::wstring name =
        FormatText(L"%s%s%s%08x", prefix.c_str(), kindWord(kind), clip ? L"Clip" : L"Cache", nextStamp());
    return CopyToBuffer(name, buffer, size) ? S_OK : E_INVALIDARG;
}
