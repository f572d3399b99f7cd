// File-level services used before and after writing media and documents:
// folder chains, safe tree deletion, shell-style file operations, overwrite
// confirmation, free space and writability checks, folder statistics,
// temporary folders and unique names of abstract media.
//
// Failures from the file system come back as the storage facility OR the
// Win32 error (STG_FROM_WIN32) unless said otherwise.
#pragma once

#include <platform/file.h>

// Shell change events and operations, as callers name them.
constexpr LONG SHCNE_DELETE = 0x00000004;
constexpr LONG SHCNE_MKDIR = 0x00000008;
constexpr LONG SHCNE_RMDIR = 0x00000010;
constexpr LONG SHCNE_UPDATEITEM = 0x00002000;
constexpr UINT FO_MOVE = 0x1;
constexpr UINT FO_COPY = 0x2;
constexpr UINT FO_DELETE = 0x3;
constexpr UINT FO_RENAME = 0x4;
constexpr WORD FOF_SILENT = 0x4;
constexpr WORD FOF_NOCONFIRMATION = 0x10;
constexpr WORD FOF_ALLOWUNDO = 0x40;

// Creates every missing folder of `path`; with `pathIsFile` the last
// component is a file name and is not created. Paths of 260 characters or
// more give STG_FROM_WIN32(ERROR_BAD_PATHNAME). The server and share of a
// network path are never created.
HRESULT KQCreateDirectories(const wchar_t* path, BOOL pathIsFile);

// Deletes a folder with everything in it. A missing folder is S_OK. Symbolic
// links met in the tree (or given as the folder) are removed as links; what
// they point to is never touched. The first failure stops the walk and is returned.
HRESULT KQRecursiveDelete(const wchar_t* folder);
// As KQRecursiveDelete, but only after KQTestSafeToDelete agreed (else E_FAIL).
HRESULT KQSafeRecursiveDelete(const wchar_t* folder);
// TRUE when the path exists, every file below it can be opened for reading and
// writing, every folder can be listed and none is read-only. Links count as safe.
BOOL KQTestSafeToDelete(const wchar_t* path);

// Copies, moves, renames or deletes files and folders: `paths` holds `count`
// paths, `destination` the target of a copy, move or rename. Deleting exactly
// one missing path succeeds at once. Returns 0 on success, -1 for bad
// arguments, else the Win32 error of the first failure.
int KQSHFileOperation(UINT operation, const wchar_t* const* paths, const wchar_t* destination, UINT count,
                      WORD flags);
int KQRemoveFileOp(const wchar_t* const* paths, UINT count, WORD flags);
// -1 for a null source.
int KQCopyFileOp(const wchar_t* source, const wchar_t* destination, WORD flags);

// Tells the desktop about a change. File managers here watch the file system
// themselves, so there is nothing to announce; kept for its callers.
void KQShellNotify(LONG event, const wchar_t* path, BOOL flush);

// True when the caller may write the file: an existing read-only file is
// replaced only when the user agrees (and its read-only flag can be cleared);
// an existing file is confirmed when `askWhenExists` is set; then the file
// must open for writing (a new file is tried and removed again). The user is
// told why when false.
bool KQConfirmFileOverwrite(const wchar_t* path, const wchar_t* displayName, BOOL askWhenExists);

// S_OK when the volume holding `path` (its nearest existing folder) has at
// least `requiredBytes` available, or 4 GiB or more; STG_E_MEDIUMFULL
// otherwise (told to the user when `showMessage` is set); E_UNEXPECTED when no
// folder of a network path exists; E_POINTER for a null path.
HRESULT KQCheckDiskSpace(const wchar_t* path, BOOL showMessage, ULONG requiredBytes);
// Finds the nearest existing folder of `path` and tells whether it has the
// room (`enoughSpace`) and can be written (`writable`, tested with a
// temporary file that is removed again). S_OK once a folder was found;
// E_INVALIDARG for a path over 259 characters, E_FAIL when no folder exists,
// E_POINTER for null arguments.
HRESULT KQValidateWriteDestination(const wchar_t* path, ULONGLONG requiredBytes, BOOL* enoughSpace, BOOL* writable);
// Counts the files and folders of a folder (entering subfolders when
// `recursive`, never through links) and adds up their sizes.
HRESULT KQGetDirectoryStatistics(const wchar_t* folder, ULONG* files, ULONG* folders, ULONGLONG* bytes,
                                 BOOL recursive);

// "KQ Media Temporary Files" at the root of the volume that holds the
// registered interactive cache; E_FAIL when there is none or it does not fit.
HRESULT KQGetTemporaryMediaFilesPathName(wchar_t* buffer, UINT size);
// The media folder's "Graphics" subfolder, else "KQ Graphics Temporary Files"
// in TEMP, TMP or TMPDIR; E_FAIL when none is set or it does not fit.
HRESULT KQGetTemporaryGraphicsFilesPathName(wchar_t* buffer, UINT size);

// Media kinds of abstract clip names.
constexpr ULONG KQ_ABSTRACT_VIDEO = 1;
constexpr ULONG KQ_ABSTRACT_AUDIO = 2;
constexpr ULONG KQ_ABSTRACT_3D = 4;
constexpr ULONG KQ_ABSTRACT_MIDI = 8;
constexpr ULONG KQ_ABSTRACT_TEXT = 16;
// A unique name "<project id>\<kind><Cache|Clip><8 hex digits>" (without the
// project part unless `projectRelative`). The buffer must hold 104 characters
// for a project-relative name, else 24 (E_INVALIDARG). Concurrent callers
// never receive the same stamp.
HRESULT KQGenerateAbstractClipName(ULONG kind, BOOL projectRelative, BOOL clip, wchar_t* buffer, UINT size);
