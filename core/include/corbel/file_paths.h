// Comparing, normalising, validating and translating file paths.
//
// Paths are the system's wide paths: either separator is accepted and the
// normalised form uses '\'. Buffers are sized in characters. There are no
// drive letters, network shares or short names on this platform: the calls
// that translate them give their "not found" answers.
#pragma once

#include <platform/file.h>
#include <platform/moniker.h>
#include <platform/storage.h>

#include <string>
#include <string_view>

// Normalises `source` into `destination` (at most size - 1 characters, always
// terminated when size > 0): leading separators become at most two '\' (so a
// network prefix survives), every other run of separators one '\', trailing
// separators are dropped except after ':' (c:\ keeps its backslash).
// `lowerCase` folds every character to lower case. E_POINTER for a null
// source or destination.
HRESULT KQFilePathNormalizeEx(const wchar_t* source, wchar_t* destination, UINT size, BOOL lowerCase);
HRESULT KQFilePathNormalize(const wchar_t* source, wchar_t* destination, UINT size);

// TRUE when the lower-case normalised forms are identical (whole paths, however long).
BOOL KQArePathsEqual(const wchar_t* first, const wchar_t* second);
// S_OK when both paths open and name the same file (device and inode),
// S_FALSE otherwise; E_POINTER for a null path.
HRESULT KQFilePathsAreEquivalent(const wchar_t* first, const wchar_t* second);
// TRUE when `candidate` is `ancestor` or lies under it (case-insensitive; a
// bare drive as ancestor accepts every path on that drive).
BOOL KQIsDescendentPath(const wchar_t* ancestor, const wchar_t* candidate);
// Appends `more` to the path in `buffer`, with one separator between them.
// FALSE (buffer unchanged) when either is null or empty or the result does not fit.
BOOL KQPathAppend_s(wchar_t* buffer, size_t size, const wchar_t* more);
// TRUE for a network path (starting with two separators); paths with a drive
// letter are never remote here.
BOOL KQIsNetworkPath(const wchar_t* path);
// TRUE for a root folder: a lone separator or a bare drive.
BOOL KQIsRootDir(const wchar_t* path);

// The network name of a path: a network path comes back normalised (S_OK);
// a local path has none here (STG_E_PATHNOTFOUND). E_INVALIDARG for a null
// path, a null destination or size 0.
HRESULT KQGetUniversalName(const wchar_t* path, wchar_t* destination, UINT size);
// The local name of a path: a local path made absolute (normalised, its case
// kept); a network path has none here (STG_E_PATHNOTFOUND). E_INVALIDARG for
// null arguments or a size below 3.
HRESULT KQGetLocalPathName(const wchar_t* path, wchar_t* destination, UINT size);
// The long name of an existing path (names have no short form here, so it is
// the path itself): S_OK, or HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) when the
// path is missing, empty, 260 characters or longer, or does not fit;
// E_INVALIDARG for null arguments.
HRESULT KQGetLongPathName(const wchar_t* path, wchar_t* destination, UINT size);
// Substituted drives do not exist here: always FALSE.
BOOL IsDriveOrPathSubstituted(const wchar_t* path);

// TRUE when `name` (folder and extension allowed) is acceptable as a file
// name chosen by a user: shorter than 260 characters, a base name that is
// neither empty, all spaces, a reserved device name, nor "File",
// "FileStills" or "Cache", and no control, wildcard or other forbidden character.
BOOL KQIsValidFileName(const wchar_t* name);
// Replaces every control character and each of " * / : < > ? \ | by '_'.
void KQCleanWin32FileName(wchar_t* name);
// The extension, with its period, of the system's segment (sequence) files:
// ".Segment". Cut to size - 1 characters; E_POINTER for a null buffer,
// E_INVALIDARG for size 0.
HRESULT KQGetSegmentFileExtension(wchar_t* buffer, UINT size);

// CreateFileW and GetFileAttributesW with the long-path prefix "\\?\" put in
// front (unless present). A null path sets ERROR_INVALID_PARAMETER.
HANDLE KQCreateFile(const wchar_t* path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                    DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
DWORD KQGetFileAttributes(const wchar_t* path);

// A file moniker of `path` (CreateFileMoniker's answer); E_POINTER for a null
// out-pointer.
HRESULT KQCreateFileMoniker(const wchar_t* path, IMoniker** moniker);
// Binds `moniker` to its storage for reading while others may not write: a
// new bind context with the share-deny-write mode, handed out with the
// storage. On failure both outputs are null; E_POINTER for null arguments.
HRESULT KQGetStorageOfMonikerForRead(IMoniker* moniker, IBindCtx** context, IStorage** storage);
// The display name of the moniker's first part (the moniker itself when it is
// not composite) into `destination`; E_INVALIDARG when it does not fit with
// its terminator, E_POINTER for null arguments.
HRESULT KQGetFilePathFromMoniker(IMoniker* moniker, wchar_t* destination, UINT size);

namespace corbel {

// The normalised form of a whole path, as KQFilePathNormalizeEx writes it
// without a size limit.
std::wstring NormalizePath(std::wstring_view path, bool lowerCase);
// Drops the trailing separators of a normalised path as the normalisation does.
void StripTrailingSeparators(std::wstring& path);

} // namespace corbel
